"""Resampling, sub-matrix extraction, polygon fill and triangle warping against the C API."""

import ctypes as C

import numpy as np
import pytest

import qzgui
from conftest import PolyRec, Rect, c_table, c_window, ptr  # noqa: F401


@pytest.mark.parametrize("bits", [32, 16, 8])
@pytest.mark.parametrize("rect,size", [((0, 0, 40, 30), (17, 11)), ((3.5, 2.25, 9.0, 29.0), (64, 50)),
                                        ((39, 29, 0, 0), (8, 8))])
def test_resample_matches_c(clib, rng, bits, rect, size):
    src = rng.integers(0, 1 << 32, size=(30, 40), dtype=np.uint32)
    w, h = size
    got = qzgui.resample(src, rect, w, h, bits=bits)
    r = np.array(rect, np.float64)
    dtype = {32: np.uint32, 16: np.uint16, 8: np.uint8}[bits]
    ref = np.zeros((h, w), dtype)
    if bits == 32:
        clib.InterpolateImage32to32(ref.ctypes.data, -1, w, h, src.ctypes.data, None, 40, r.ctypes.data)
    elif bits == 16:
        clib.InterpolateImage32to16(ref.ctypes.data, w, h, src.ctypes.data, None, 40, r.ctypes.data)
    else:
        clib.InterpolateImage32to8(ref.ctypes.data, w, h, src.ctypes.data, None, 40, r.ctypes.data)
    assert got.dtype == dtype and np.array_equal(got, ref)


def test_resample_indexed_keeps_pixels_past_the_colormap(clib, rng):
    src = rng.integers(0, 12, size=(10, 10), dtype=np.uint32)
    cmap = rng.random((8, 3))
    out = np.full((20, 20), 77, np.uint32)
    got = qzgui.resample(src, (0, 0, 10, 10), 20, 20, table=qzgui.ColorTable(cmap), out=out.copy())
    ref = out.copy()
    t = c_table(clib, cmap)
    r = np.array([0, 0, 10, 10], np.float64)
    clib.InterpolateImage(ref.ctypes.data, -1, 20, 20, src.ctypes.data, None, 10, r.ctypes.data, t)
    clib.destroy_ColortablePtr(t)
    assert np.array_equal(got, ref) and (got == 77).any()


@pytest.mark.parametrize("rect", [(-3, 0, 10, 10), (0, 0, 12, 10), (0, 0, 10, 12), (0, np.nan, 1, 1)])
def test_resample_refuses_rectangles_outside_the_source(rect):
    with pytest.raises(ValueError):
        qzgui.resample(np.zeros((10, 10), np.uint32), rect, 4, 4)


@pytest.mark.parametrize("dtype", [np.float64, np.uint8, np.uint16])
def test_extract_submatrix_matches_pack_of_the_sampled_elements(rng, dtype):
    # An RGB image sampled 1:1 gives each element packed as the raster driver packs it.
    m, n = 6, 9
    if dtype == np.float64:
        img = rng.integers(0, 256, size=(m, n, 3)) / 255.0
        expect = (np.round(img * 255).astype(np.uint32) * [1 << 16, 1 << 8, 1]).sum(axis=2)
    else:
        img = rng.integers(0, 256, size=(m, n, 3)).astype(dtype)
        if dtype == np.uint16:
            img = img * 257
        expect = ((img.astype(np.uint32) >> (8 if dtype == np.uint16 else 0)) * [1 << 16, 1 << 8, 1]).sum(axis=2)
    got = qzgui.extract_submatrix(np.asfortranarray(img), (0, 0, n, m), n, m)
    assert np.array_equal(got, expect.astype(np.uint32))


@pytest.mark.parametrize("dtype", [np.float64, np.uint8, np.uint16])
@pytest.mark.parametrize("rgb", [False, True])
@pytest.mark.parametrize("flip_x,top_down", [(False, True), (True, False)])
def test_extract_submatrix_matches_c(clib, c_window, rng, dtype, rgb, flip_x, top_down):
    m, n = 23, 31
    shape = (m, n, 3) if rgb else (m, n)
    if dtype == np.float64:
        img = rng.random(shape) if rgb else rng.integers(0, 30, size=shape) + rng.random(shape)
    else:
        img = rng.integers(0, np.iinfo(dtype).max, size=shape, dtype=dtype)
    img = np.asfortranarray(img.astype(dtype))
    cmap = rng.random((20, 3))
    table = None if rgb else qzgui.ColorTable(cmap)
    rect, w, h = (2.5, 1.0, 29.0, 22.5), 40, 17
    got = qzgui.extract_submatrix(img, rect, w, h, table=table, flip_x=flip_x, top_down=top_down)
    ref = np.zeros((h, w), np.uint32)
    t = None if rgb else c_table(clib, cmap)
    r = np.array(rect, np.float64)
    cls = {np.float64: 0, np.uint8: 1, np.uint16: 2}[dtype]
    clib.ExtractSubMatrixAndInterpolateIntoPixmap(c_window, ref.ctypes.data, 4, -1, w, h, img.ctypes.data, cls,
                                                  int(rgb), 1, m, n, int(flip_x), int(top_down), r.ctypes.data, t)
    if t:
        clib.destroy_ColortablePtr(t)
    assert np.array_equal(got, ref)


@pytest.mark.parametrize("dtype", [np.float64, np.uint8, np.uint16])
@pytest.mark.parametrize("pixel_size,with_table", [(1, True), (2, False), (4, True)])
def test_extract_submatrix_index_path_matches_c(clib, c_window, rng, dtype, pixel_size, with_table):
    m, n = 11, 14
    img = np.asfortranarray((rng.random((m, n)) * 300).astype(dtype))
    cmap = rng.random((40, 3))
    rect, w, h = (0.0, 0.5, 14.0, 11.0), 9, 25
    got = qzgui.extract_submatrix(img, rect, w, h, table=qzgui.ColorTable(cmap) if with_table else None,
                                  pixel_size=pixel_size)
    ref = np.zeros((h, w), got.dtype)
    t = c_table(clib, cmap) if with_table else None
    r = np.array(rect, np.float64)
    cls = {np.float64: 0, np.uint8: 1, np.uint16: 2}[dtype]
    clib.ExtractSubMatrixAndInterpolateIntoPixmap(c_window, ref.ctypes.data, pixel_size, -1, w, h, img.ctypes.data,
                                                  cls, 0, 0, m, n, 0, 1, r.ctypes.data, t)
    if t:
        clib.destroy_ColortablePtr(t)
    assert got.itemsize == pixel_size and np.array_equal(got, ref)


@pytest.mark.parametrize("flip", [False, True])
def test_pack_image_matches_c(clib, c_window, rng, flip):
    m, n = 13, 21
    img = rng.random((m, n, 3))
    got = qzgui.pack_image(img, flip=flip)
    planes = np.asfortranarray(img)
    P = C.c_void_p
    clib.uiTrueColorImageMatrixToUint_32.argtypes = [P, P, C.c_int32, C.c_int32, C.c_int32, C.c_int32, C.c_int32,
                                                     C.c_int32, C.c_int32, C.c_int32]
    clib.uiTrueColorImageMatrixToUint_32.restype = C.POINTER(C.c_uint32)
    clib.nyFree.argtypes = [P]
    base, direction = (m - 1, 0) if flip else (0, 1)
    block = clib.uiTrueColorImageMatrixToUint_32(c_window, planes.ctypes.data, m, n, base, direction, 0, m, 0, n)
    ref = np.ctypeslib.as_array(block, shape=(m, n)).copy()
    clib.nyFree(C.cast(block, P))
    assert np.array_equal(got, ref)
    with pytest.raises(ValueError):
        qzgui.pack_image(img - 0.5)


def test_extract_submatrix_flips_and_turns():
    img = np.asfortranarray(np.arange(12, dtype=np.uint8).reshape(3, 4))
    t = qzgui.ColorTable(np.linspace(0, 1, 36).reshape(12, 3))
    base = qzgui.extract_submatrix(img, (0, 0, 4, 3), 4, 3, table=t)
    assert np.array_equal(qzgui.extract_submatrix(img, (0, 0, 4, 3), 4, 3, table=t, flip_x=True), base[:, ::-1])
    assert np.array_equal(qzgui.extract_submatrix(img, (0, 0, 4, 3), 4, 3, table=t, top_down=False), base[::-1])


def c_poly(fn, lib, vertices, values, rect):
    v = np.ascontiguousarray(vertices, np.int16)
    vals = np.ascontiguousarray(values, np.float64)
    top, left, bottom, right = rect
    planes = np.zeros((bottom - top + 1, right - left + 1), np.uint32)
    mask = np.zeros(planes.shape, np.uint8)
    poly = PolyRec(ptr(v, C.c_int16), len(v))
    r = Rect(top, left, bottom, right)
    fn(C.byref(poly), vals.ctypes.data, C.byref(r), 0, planes.ctypes.data, mask.ctypes.data)
    return planes, mask


@pytest.mark.parametrize("name", ["fill_interp_poly", "draw_interp_poly"])
@pytest.mark.parametrize("n", [3, 5, 9])
def test_interp_poly_matches_c(clib, rng, name, n):
    vertices = rng.integers(-20, 60, size=(n, 2))
    values = rng.random(n) * 1000
    rect, planes, mask = getattr(qzgui, name)(vertices, values)
    cfn = clib.FillInterpPoly if name == "fill_interp_poly" else clib.DrawInterpPoly
    ref_planes, ref_mask = c_poly(cfn, clib, vertices, values, rect)
    assert np.array_equal(planes, ref_planes) and np.array_equal(mask, ref_mask) and mask.any()


def test_interp_poly_into_given_planes_and_without_usable_vertices():
    values = np.zeros((11, 11), np.uint32)
    mask = np.zeros((11, 11), np.uint8)
    qzgui.fill_interp_poly([[0, 0], [10, 0], [10, 10]], [1, 2, 3], rect=(0, 0, 10, 10), values=values, mask=mask)
    assert mask.any()
    rect, v, m = qzgui.fill_interp_poly([[-32768, -32768]] * 3, [1, 2, 3])
    assert rect == (0, 0, 0, 0) and v.size == 0 and m.size == 0
    with pytest.raises(ValueError):
        qzgui.fill_interp_poly([[0, 0], [1, 1], [2, 0]], [1, 2, 3], rect=(0, 0, 10, 10),
                               values=np.zeros((5, 5), np.uint32), mask=np.zeros((5, 5), np.uint8))


def test_warp_triangle_matches_c(clib, rng):
    tri = np.array([[2, 3], [40, 8], [15, 35]])
    tex = rng.integers(0, 300, size=(16, 20), dtype=np.uint32)
    uv = np.array([[0, 0], [20, 0], [10, 16]], np.float64)
    rect, values, mask = qzgui.warp_triangle(tri, uv, tex, 256)
    top, left, bottom, right = rect
    ref_v = np.zeros_like(values)
    ref_m = np.zeros_like(mask)
    t16 = np.ascontiguousarray(tri, np.int16)
    poly = PolyRec(ptr(t16, C.c_int16), 3)
    r = Rect(top, left, bottom, right)
    clib.WarpTriangle(C.byref(poly), C.byref(r), 0, 16, 20, uv.ctypes.data, tex.ctypes.data, 256,
                      ref_v.ctypes.data, ref_m.ctypes.data)
    assert np.array_equal(values, ref_v) and np.array_equal(mask, ref_m) and values.max() <= 255


@pytest.mark.parametrize("kwargs,text", [
    (dict(tex_coords=[[0, 0], [21, 0], [0, 1]]), "tex_coords"),
    (dict(tex_coords=[[0, 0], [-1, 0], [0, 1]]), "tex_coords"),
    (dict(color_count=0), "color_count"),
    (dict(texture=np.zeros((0, 4), np.uint32)), "empty"),
    (dict(texture=np.zeros((4, 4), np.int32)), "uint32"),
    (dict(triangle=[[0, 0], [1, 1]]), "triangle"),
    (dict(triangle=[[0, 0], [1, 1], [70000, 0]]), "-32768 to 32767"),
])
def test_warp_triangle_bad_arguments(kwargs, text):
    args = dict(triangle=[[0, 0], [10, 0], [0, 10]], tex_coords=[[0, 0], [4, 0], [0, 4]],
                texture=np.zeros((16, 20), np.uint32), color_count=4)
    args.update(kwargs)
    with pytest.raises((ValueError, TypeError)) as info:
        qzgui.warp_triangle(**args)
    assert text in str(info.value)
