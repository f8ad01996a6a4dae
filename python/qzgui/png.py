"""A minimal PNG writer (8-bit RGBA, no filtering) on zlib, so saving a figure needs no library."""

import struct
import zlib

import numpy as np


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, rgba):
    """Writes an (height, width, 4) uint8 array as a PNG file."""
    a = np.asarray(rgba)
    if a.dtype != np.uint8 or a.ndim != 3 or a.shape[2] != 4:
        raise ValueError("rgba must be a (height, width, 4) uint8 array")
    h, w = a.shape[0], a.shape[1]
    rows = np.zeros((h, 1 + 4 * w), dtype=np.uint8)  # filter byte 0 before each row
    rows[:, 1:] = a.reshape(h, 4 * w)
    header = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(_chunk(b"IHDR", header))
        f.write(_chunk(b"IDAT", zlib.compress(rows.tobytes(), 6)))
        f.write(_chunk(b"IEND", b""))
