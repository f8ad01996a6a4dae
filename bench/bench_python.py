"""Cost of the Python wrappers against direct calls of the C API on a 1024 x 1024 image.

    PYTHONPATH=build/default/python QZGUI_LIBRARY=build/default/libqzgui.so \
        /usr/bin/python3 bench/bench_python.py

Each case is timed as the best of many alternating repetitions, the wrapper (which checks its arguments
and makes its output array) against the same C function called through ctypes on buffers made
beforehand. The goal is a ratio of at most 1.05: no copies on the hot path.
"""

import ctypes as C
import os
import sys
import time

import numpy as np

import qzgui

N = 1024


def best_pair(a, b, repeat):
    """Best times of a and b, run alternately so both see the same machine load."""
    ta, tb = [], []
    for _ in range(repeat):
        for fn, times in ((a, ta), (b, tb)):
            t = time.perf_counter()
            fn()
            times.append(time.perf_counter() - t)
    return min(ta), min(tb)


def main():
    lib = C.CDLL(os.environ.get("QZGUI_LIBRARY", "build/default/libqzgui.so"))
    P = C.c_void_p
    lib.InterpolateImage32to32.argtypes = [P, C.c_int32, C.c_uint32, C.c_uint32, P, P, C.c_uint32, P]
    lib.InterpolateImage32to8.argtypes = [P, C.c_uint32, C.c_uint32, P, P, C.c_uint32, P]
    lib.vmquant_wrapper.argtypes = [P, P, P, C.c_int32, C.c_int32, P, P]

    class ColorVector(C.Structure):
        _fields_ = [("length", C.c_int32), ("data", P)]

    rng = np.random.default_rng(7)
    src = rng.integers(0, 1 << 24, size=(N, N), dtype=np.uint32)
    rect = np.array([0, 0, N, N], np.float64)
    out32 = np.empty((N, N), np.uint32)
    out8 = np.empty((N, N), np.uint8)
    image = np.asfortranarray(rng.random((N, N, 3)))
    planes = [np.ascontiguousarray(image[:, :, k].ravel(order="F")) for k in range(3)]
    idx = np.empty(N * N, np.int32)
    cmap = np.zeros(3 * 64)

    def c_vmquant():
        cmap[:] = 0
        v = ColorVector(3 * 64, cmap.ctypes.data)
        lib.vmquant_wrapper(planes[0].ctypes.data, planes[1].ctypes.data, planes[2].ctypes.data, N, N,
                            idx.ctypes.data, C.byref(v))

    # Dithering onto 64 colors needs a window for the pixel layout: the wrapper's default raster
    # window on one side, a bare C window reporting the same layout on the other.
    class PixelInfo(C.Structure):
        _fields_ = [("driverData", C.c_ubyte * 8), ("redMax", C.c_double), ("greenMax", C.c_double),
                    ("blueMax", C.c_double), ("redShift", C.c_int32), ("greenShift", C.c_int32),
                    ("blueShift", C.c_int32)]

    info_fn = C.CFUNCTYPE(None, P, C.POINTER(PixelInfo))

    def fill_info(_w, out):
        out[0].redMax = out[0].greenMax = out[0].blueMax = 255.0
        out[0].redShift, out[0].greenShift, out[0].blueShift = 16, 8, 0

    keep = info_fn(fill_info)
    lib.wm_Create.restype = P
    lib.wr_Create.restype = P
    lib.swm_GetTrueColorPixelInfo.argtypes = [P, info_fn]
    lib.swr_winMethods.argtypes = [P, P]
    lib.create_ColortablePtr.restype = P
    lib.set_ColortablePtr_colormap_data.argtypes = [P, P]
    lib.dither_wrapper.argtypes = [P, C.c_int32, C.c_int32, P, P, P]
    methods = lib.wm_Create()
    lib.swm_GetTrueColorPixelInfo(methods, keep)
    window = lib.wr_Create()
    lib.swr_winMethods(window, methods)
    colors = rng.random((64, 3))
    table = qzgui.ColorTable(colors)
    planar = np.ascontiguousarray(colors.ravel(order="F"))
    ctable = lib.create_ColortablePtr()
    lib.set_ColortablePtr_colormap_data(ctable, C.byref(ColorVector(len(planar), planar.ctypes.data)))
    dithered = np.empty((N, N), np.uint32)

    cases = [
        ("dither 64 colors", lambda: qzgui.dither(src, table),
         lambda: lib.dither_wrapper(window, N, N, src.ctypes.data, dithered.ctypes.data, ctable), 15),
        ("resample 32-bit", lambda: qzgui.resample(src, rect, N, N),
         lambda: lib.InterpolateImage32to32(out32.ctypes.data, -1, N, N, src.ctypes.data, None, N, rect.ctypes.data), 200),
        ("resample 32-bit into out", lambda: qzgui.resample(src, rect, N, N, out=out32),
         lambda: lib.InterpolateImage32to32(out32.ctypes.data, -1, N, N, src.ctypes.data, None, N, rect.ctypes.data), 200),
        ("resample 8-bit into out", lambda: qzgui.resample(src, rect, N, N, bits=8, out=out8),
         lambda: lib.InterpolateImage32to8(out8.ctypes.data, N, N, src.ctypes.data, None, N, rect.ctypes.data), 200),
        ("vmquant 64 colors", lambda: qzgui.vmquant(image, 64), c_vmquant, 7),
    ]
    worst = 0.0
    for name, wrapper, direct, repeat in cases:
        wrapper(), direct()
        tw, tc = best_pair(wrapper, direct, repeat)
        worst = max(worst, tw / tc)
        print(f"{name:28s} wrapper {tw * 1e3:9.3f} ms   C {tc * 1e3:9.3f} ms   ratio {tw / tc:5.3f}")
    print(f"worst ratio {worst:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
