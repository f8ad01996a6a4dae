"""AFM text metrics and markers against the C API."""

import ctypes as C

import numpy as np
import pytest

import qzgui
from conftest import GeoPoint, PolyRec, c_window, ptr  # noqa: F401

TEXTS = ["", "AVATAR", "To be, or not to be", "Wa\xefve caf\xe9 \xc5ngstr\xf6m", "LT P. Ty"]


@pytest.mark.parametrize("font", [0, 5, 17, 43])
@pytest.mark.parametrize("encoding", [0, 1])
def test_widths_and_kerning_match_c(clib, font, encoding):
    for text in TEXTS:
        raw = text.encode("latin-1")
        assert qzgui.string_width(text, font, encoding) == clib.guiAfmStringWidth(raw, encoding, font)
        assert qzgui.string_kerning(text, font) == clib.guiAfmStringKerning(raw, font)
        assert qzgui.string_width_points(text, font, 12.5, encoding) == clib.guiStringWidthPoints(raw, encoding, font, 12.5)
        assert qzgui.string_width(raw, font, encoding) == qzgui.string_width(text, font, encoding)


def test_font_names_and_indices():
    assert qzgui.afm_font_index(qzgui.afm_font_name(17)) in range(44)
    names = {qzgui.afm_font_name(i) for i in range(44)}
    assert "Helvetica" in names and "Times-Roman" in names


@pytest.mark.parametrize("call,exc", [
    (lambda: qzgui.string_width("x", 44), ValueError),
    (lambda: qzgui.string_width("\u20ac", 0), ValueError),
    (lambda: qzgui.string_width("a\0b", 0), ValueError),
    (lambda: qzgui.string_width(5, 0), TypeError),
    (lambda: qzgui.string_width_points("x", 0, -1.0), ValueError),
    (lambda: qzgui.marker_outline(5, -1), ValueError),
    (lambda: qzgui.marker_hit((0, 0), 5, 10, 0, (40000, 0)), ValueError),
])
def test_bad_text_and_marker_arguments(call, exc):
    with pytest.raises(exc):
        call()


@pytest.mark.parametrize("type_", range(0, 14))
@pytest.mark.parametrize("size", [1, 9, 40])
def test_marker_outlines_match_c(clib, type_, size):
    got = qzgui.marker_outline(type_, size, (100, -50))
    buf = np.zeros(2 * 13, np.int16)
    poly = PolyRec(ptr(buf, C.c_int16), 0)
    clib.geoGetMarkerPoly(type_, size, GeoPoint(100, -50), C.byref(poly))
    assert got.shape == (poly.count, 2)
    assert np.array_equal(got.ravel(), buf[: 2 * poly.count])
    assert (poly.count > 0) is (5 <= type_ <= 12)


def test_marker_hits_match_c(clib, c_window, rng):
    # Both windows have one pixel per point: the default raster window at 72 dpi, and a window
    # whose driver has no resolution of its own.
    clib.geoIsPtInMarkerTerritory.argtypes = [C.c_void_p, GeoPoint, C.c_int32, C.c_int16, C.c_int32, GeoPoint]
    for _ in range(400):
        h, v = (int(x) for x in rng.integers(-30, 30, size=2))
        type_, size, tol = int(rng.integers(0, 14)), int(rng.integers(1, 40)), int(rng.integers(0, 6))
        got = qzgui.marker_hit((h, v), type_, size, tol, (0, 0))
        assert got == bool(clib.geoIsPtInMarkerTerritory(c_window, GeoPoint(h, v), type_, size, tol, GeoPoint(0, 0)))


def test_marker_hits_depend_on_size_and_tolerance():
    square = qzgui.MARKER_SQUARE
    assert qzgui.marker_hit((103, 100), square, 10, 0, (100, 100))
    assert not qzgui.marker_hit((120, 100), square, 10, 0, (100, 100))
    assert not qzgui.marker_hit((100, 100), qzgui.MARKER_NONE, 10, 5, (100, 100))
    fine = qzgui.Window(10, 10, dpi=288.0)  # 4 pixels per point: the same marker is larger
    assert qzgui.marker_hit((115, 100), square, 10, 0, (100, 100), window=fine)
