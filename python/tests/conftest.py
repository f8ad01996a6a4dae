"""Shared fixtures: the package under test and the same shared library loaded with ctypes, so
each wrapper is compared with a direct call of the C API."""

import ctypes as C
import os

import numpy as np
import pytest

import qzgui


class Rect(C.Structure):
    _fields_ = [("top", C.c_int32), ("left", C.c_int32), ("bottom", C.c_int32), ("right", C.c_int32)]


class PolyRec(C.Structure):
    _fields_ = [("vertices", C.POINTER(C.c_int16)), ("count", C.c_int32)]


class ColorVector(C.Structure):
    _fields_ = [("length", C.c_int32), ("data", C.POINTER(C.c_double))]


class GeoPoint(C.Structure):
    _fields_ = [("h", C.c_int16), ("v", C.c_int16)]


def ptr(a, ctype):
    return a.ctypes.data_as(C.POINTER(ctype))


@pytest.fixture(scope="session")
def clib():
    path = os.environ.get("QZGUI_LIBRARY")
    if not path:
        pytest.skip("QZGUI_LIBRARY is not set (CTest sets it to the built libqzgui)")
    lib = C.CDLL(path)
    P = C.c_void_p
    lib.vmquant_wrapper.argtypes = [P, P, P, C.c_int32, C.c_int32, P, C.POINTER(ColorVector)]
    lib.create_ColortablePtr.restype = P
    lib.destroy_ColortablePtr.argtypes = [P]
    lib.set_ColortablePtr_colormap_data.argtypes = [P, C.POINTER(ColorVector)]
    lib.dither_wrapper.argtypes = [P, C.c_int32, C.c_int32, P, P, P]
    lib.InterpolateImage.argtypes = [P, C.c_int32, C.c_uint32, C.c_uint32, P, P, C.c_uint32, P, P]
    lib.InterpolateImage32to32.argtypes = [P, C.c_int32, C.c_uint32, C.c_uint32, P, P, C.c_uint32, P]
    lib.InterpolateImage32to16.argtypes = [P, C.c_uint32, C.c_uint32, P, P, C.c_uint32, P]
    lib.InterpolateImage32to8.argtypes = [P, C.c_uint32, C.c_uint32, P, P, C.c_uint32, P]
    lib.FillInterpPoly.argtypes = [C.POINTER(PolyRec), P, C.POINTER(Rect), C.c_int32, P, P]
    lib.DrawInterpPoly.argtypes = [C.POINTER(PolyRec), P, C.POINTER(Rect), C.c_int32, P, P]
    lib.WarpTriangle.argtypes = [C.POINTER(PolyRec), C.POINTER(Rect), C.c_int32, C.c_uint32, C.c_uint32,
                                 P, P, C.c_int32, P, P]
    lib.guiAfmStringWidth.argtypes = [C.c_char_p, C.c_int, C.c_int]
    lib.guiAfmStringKerning.argtypes = [C.c_char_p, C.c_int]
    lib.guiStringWidthPoints.argtypes = [C.c_char_p, C.c_int, C.c_int, C.c_double]
    lib.guiStringWidthPoints.restype = C.c_uint32
    lib.ExtractSubMatrixAndInterpolateIntoPixmap.argtypes = [P, P, C.c_uint32, C.c_int32, C.c_uint32, C.c_uint32, P,
                                                             C.c_int32, C.c_int, C.c_int, C.c_uint32, C.c_uint32,
                                                             C.c_int32, C.c_int32, P, P]
    lib.geoGetMarkerPoly.argtypes = [C.c_int32, C.c_int16, GeoPoint, C.POINTER(PolyRec)]
    return lib


class PixelInfo(C.Structure):
    _fields_ = [("driverData", C.c_ubyte * 8), ("redMax", C.c_double), ("greenMax", C.c_double),
                ("blueMax", C.c_double), ("redShift", C.c_int32), ("greenShift", C.c_int32),
                ("blueShift", C.c_int32)]


INFO_FN = C.CFUNCTYPE(None, C.c_void_p, C.POINTER(PixelInfo))


@pytest.fixture(scope="session")
def c_window(clib):
    """A bare C window whose driver reports 0x00RRGGBB pixels, like the raster canvas."""
    def info(_w, out):
        out[0].redMax = out[0].greenMax = out[0].blueMax = 255.0
        out[0].redShift, out[0].greenShift, out[0].blueShift = 16, 8, 0

    fn = INFO_FN(info)
    clib.wm_Create.restype = C.c_void_p
    clib.wr_Create.restype = C.c_void_p
    clib.swm_GetTrueColorPixelInfo.argtypes = [C.c_void_p, INFO_FN]
    clib.swr_winMethods.argtypes = [C.c_void_p, C.c_void_p]
    clib.wr_Destroy.argtypes = [C.c_void_p]
    clib.wm_Destroy.argtypes = [C.c_void_p]
    m = clib.wm_Create()
    clib.swm_GetTrueColorPixelInfo(m, fn)
    w = clib.wr_Create()
    clib.swr_winMethods(w, m)
    yield w
    clib.wr_Destroy(w)
    clib.wm_Destroy(m)


@pytest.fixture
def rng():
    return np.random.default_rng(20)


def c_table(lib, colormap):
    """A ColortablePtr made with the C API from an (n, 3) colormap."""
    planes = np.asfortranarray(colormap, dtype=np.float64).ravel(order="F").copy()
    t = lib.create_ColortablePtr()
    v = ColorVector(len(planes), ptr(planes, C.c_double))
    lib.set_ColortablePtr_colormap_data(t, C.byref(v))
    return t


@pytest.fixture(autouse=True)
def clean_host():
    """Every test starts with no registered functions, no kept error and the default modes."""
    qzgui.clear_functions()
    qzgui.clear_callback_error()
    qzgui.set_run_mode(False, False)
    qzgui.set_terminated(False)
    yield
    qzgui.clear_functions()
    qzgui.clear_callback_error()
    qzgui.set_callback_object(None)
