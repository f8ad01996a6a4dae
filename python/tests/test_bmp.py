"""The BMP reader from Python: the library's bytes for every sample file, decoded to RGB."""

import ctypes as C
import glob
import os

import numpy as np
import pytest

import qzgui

DATA = os.environ.get("QZ_TESTDATA", os.path.join(os.path.dirname(__file__), "..", "..", "tests", "data"))
FILES = sorted(glob.glob(os.path.join(DATA, "bmp", "*.bmp")))


@pytest.mark.parametrize("path", FILES, ids=os.path.basename)
def test_reader_matches_c(clib, path):
    libc = C.CDLL(None)
    libc.fopen.restype = C.c_void_p
    libc.fopen.argtypes = [C.c_char_p, C.c_char_p]
    libc.fclose.argtypes = [C.c_void_p]
    P = C.c_void_p
    clib.BMPreadfileheader.argtypes = [P, P, P]
    clib.BMPreadinfoheader.argtypes = [P, P, P, P, P, P, P]
    clib.BMPreadrgbtable.argtypes = [P, P, C.c_int32, C.c_int32, P, P, P]
    clib.BMPreadbits.argtypes = [P, P, C.c_uint32, C.c_uint32, C.c_uint32, C.c_uint16]
    clib.BMPreadbits.restype = C.POINTER(C.POINTER(C.c_uint8))
    clib.BMPfreepixels.argtypes = [P]
    fp = libc.fopen(path.encode(), b"rb")
    off, offbits, w, h, n = (C.c_uint32() for _ in range(5))
    bits, fmt = C.c_uint16(), C.c_int32()
    assert clib.BMPreadfileheader(fp, C.byref(off), C.byref(offbits)) == 0
    clib.BMPreadinfoheader(fp, C.byref(off), C.byref(w), C.byref(h), C.byref(bits), C.byref(fmt), C.byref(n))
    try:
        img = qzgui.read_bmp(path)
    except ValueError:
        # Only what the library itself refuses (compressed pixels) may be refused.
        if bits.value <= 8:
            pal = np.zeros((3, max(n.value, 1)), np.uint16)
            clib.BMPreadrgbtable(fp, C.byref(off), n.value, fmt.value, pal[0].ctypes.data, pal[1].ctypes.data,
                                 pal[2].ctypes.data)
        rows = clib.BMPreadbits(fp, C.byref(off), offbits.value, w.value, h.value, bits.value)
        libc.fclose(fp)
        assert not rows
        return
    assert (img.width, img.height, img.bits, img.format) == (w.value, h.value, bits.value, fmt.value)
    if bits.value <= 8:
        pal = np.zeros((3, n.value), np.uint16)
        clib.BMPreadrgbtable(fp, C.byref(off), n.value, fmt.value, pal[0].ctypes.data, pal[1].ctypes.data,
                             pal[2].ctypes.data)
        assert np.array_equal(img.palette, pal.T)
    rows = clib.BMPreadbits(fp, C.byref(off), offbits.value, w.value, h.value, bits.value)
    libc.fclose(fp)
    if rows:
        block = np.ctypeslib.as_array(rows[0], shape=img.rows.shape).copy()
        clib.BMPfreepixels(rows)
        assert np.array_equal(img.rows, block)


@pytest.mark.parametrize("depth", [1, 4, 8, 24])
def test_files_of_the_same_image_decode_alike(depth):
    names = ["im5", "netpbm-win", "netpbm-os2"] + (["pil"] if depth in (1, 8, 24) else [])
    images = [qzgui.read_bmp(os.path.join(DATA, "bmp", f"{n}-{depth}.bmp")).to_rgb() for n in names]
    assert images[0].dtype == np.uint8 and images[0].ndim == 3
    for other in images[1:]:
        assert np.array_equal(images[0], other)


def test_errors(tmp_path):
    with pytest.raises(OSError):
        qzgui.read_bmp(tmp_path / "missing.bmp")
    junk = tmp_path / "junk.bmp"
    junk.write_bytes(b"PK\x03\x04" + bytes(60))
    with pytest.raises(ValueError, match="not a BMP file"):
        qzgui.read_bmp(junk)
