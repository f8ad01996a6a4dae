"""Quantisation and dithering wrappers: bit-identical to the C API, and checked arguments."""

import ctypes as C

import numpy as np
import pytest

import qzgui
from conftest import ColorVector, c_table, c_window, ptr  # noqa: F401


def c_vmquant(lib, image, k):
    m, n = image.shape[:2]
    planes = np.asfortranarray(image)
    red, green, blue = (np.ascontiguousarray(planes[:, :, c].ravel(order="F")) for c in range(3))
    idx = np.zeros(m * n, np.int32)
    data = np.zeros(3 * k)
    v = ColorVector(3 * k, ptr(data, C.c_double))
    lib.vmquant_wrapper(red.ctypes.data, green.ctypes.data, blue.ctypes.data, m, n, idx.ctypes.data, C.byref(v))
    made = v.length // 3
    return idx, data[: 3 * made]


@pytest.mark.parametrize("shape,k,order", [((37, 23), 16, "C"), ((64, 64), 256, "F"), ((5, 7), 1, "F"),
                                           ((1, 200), 7, "C"), ((0, 4), 3, "F")])
def test_vmquant_matches_c(clib, rng, shape, k, order):
    image = np.asarray(rng.random(shape + (3,)), order=order)
    idx, cmap = qzgui.vmquant(image, k)
    ref_idx, ref_map = c_vmquant(clib, image, k)
    assert idx.shape == shape and idx.dtype == np.int32 and cmap.shape[1] == 3
    assert np.array_equal(idx.ravel(order="F"), ref_idx)
    if idx.size == 0:
        # The C call writes nothing for an empty image, not even the count: no colors were made.
        assert cmap.shape == (0, 3)
    else:
        assert cmap.ravel(order="F").tobytes() == ref_map.tobytes()


def test_vmquant_out_of_range_intensities_behave_as_in_c(clib, rng):
    image = np.asfortranarray(rng.random((12, 9, 3)) * 3 - 1)
    image[0, 0, 0] = np.nan
    idx, cmap = qzgui.vmquant(image, 6)
    ref_idx, ref_map = c_vmquant(clib, image, 6)
    assert np.array_equal(idx.ravel(order="F"), ref_idx) and cmap.ravel(order="F").tobytes() == ref_map.tobytes()


def test_vmquant_reads_fortran_images_in_place(rng):
    image = np.asfortranarray(rng.random((16, 16, 3)))
    before = image.copy()
    qzgui.vmquant(image, 8)
    assert np.array_equal(image, before)


@pytest.mark.parametrize("shape,k", [((40, 30), 16), ((9, 200), 5), ((1, 1), 3), ((0, 3), 2)])
def test_dither_matches_c(clib, c_window, rng, shape, k):
    cmap = rng.random((k, 3))
    pixels = rng.integers(0, 1 << 24, size=shape, dtype=np.uint32)
    got = qzgui.dither(pixels, qzgui.ColorTable(cmap))
    t = c_table(clib, cmap)
    ref = np.zeros(shape, np.uint32)
    clib.dither_wrapper(c_window, shape[0], shape[1], pixels.ctypes.data, ref.ctypes.data, t)
    clib.destroy_ColortablePtr(t)
    assert np.array_equal(got, ref)


def test_fast_quantize_numbers_colors_by_first_appearance():
    pixels = np.array([[0xFF8000, 0x000000], [0xFF8000, 0x0000FF]], np.uint32)
    out, colors = qzgui.fast_quantize(pixels)
    assert np.allclose(colors, [[1.0, 128 / 255, 0.0], [0, 0, 0], [0, 0, 1.0]])
    # The raster driver's device pixel of a color is its packed value.
    assert np.array_equal(out, pixels)
    assert pixels[0, 0] == 0xFF8000


def test_fast_quantize_of_an_empty_buffer():
    out, colors = qzgui.fast_quantize(np.zeros((0, 5), np.uint32))
    assert out.shape == (0, 5) and colors.shape == (0, 3)


def test_fast_quantize_gives_up_past_64_values():
    pixels = np.arange(65, dtype=np.uint32).reshape(5, 13)
    before = pixels.copy()
    assert qzgui.fast_quantize(pixels, inplace=True) is None
    assert np.array_equal(pixels, before)
    assert qzgui.fast_quantize(pixels[:, :12].copy()) is not None


def test_color_table_rejects_out_of_range_through_host_error():
    t = qzgui.ColorTable([[0, 0, 0], [1, 1, 1]])
    with pytest.raises(qzgui.HostError):
        t.colormap = [[2.0, 0, 0]]
    assert np.array_equal(t.colormap, [[0, 0, 0], [1, 1, 1]])


@pytest.mark.parametrize("call,exc,text", [
    (lambda: qzgui.vmquant(np.zeros((4, 4, 3), np.float32), 4), TypeError, "float64"),
    (lambda: qzgui.vmquant([[[0.0, 0.0, 0.0]]], 4), TypeError, "numpy.ndarray"),
    (lambda: qzgui.vmquant(np.zeros((4, 4)), 4), ValueError, "3 dimensions"),
    (lambda: qzgui.vmquant(np.zeros((4, 4, 4)), 4), ValueError, "(m, n, 3)"),
    (lambda: qzgui.vmquant(np.zeros((4, 4, 3)), 0), ValueError, "ncolors"),
    (lambda: qzgui.dither(np.zeros((4, 4), np.int64), qzgui.ColorTable([[0, 0, 0]])), TypeError, "uint32"),
    (lambda: qzgui.dither(np.zeros((4, 4), np.uint32), [[0, 0, 0]]), TypeError, "ColorTable"),
    (lambda: qzgui.dither(np.zeros((4, 4), np.uint32), qzgui.ColorTable(np.zeros((0, 3)))), ValueError, "no colors"),
    (lambda: qzgui.ColorTable([1, 2, 3]), ValueError, "(n, 3)"),
    (lambda: qzgui.fast_quantize(np.zeros((2, 2), np.uint32)[:, ::2], inplace=True), ValueError, "C-contiguous"),
])
def test_bad_arguments(call, exc, text):
    with pytest.raises(exc, match=None) as info:
        call()
    assert text in str(info.value)
