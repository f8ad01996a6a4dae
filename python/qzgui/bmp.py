"""BMP files read by the library's reader, as NumPy arrays."""

from dataclasses import dataclass

import numpy as np

from . import _qzgui


@dataclass
class BmpImage:
    """What the reader returns: the header values, the palette as (k, 3) uint16 and the stored
    bytes of each row, top row first, as (height, row bytes) uint8."""

    width: int
    height: int
    bits: int
    format: int
    palette: np.ndarray
    rows: np.ndarray

    def to_rgb(self):
        """The image as (height, width, 3) uint8 for 1-, 2-, 4-, 8-, 24- and 32-bit files."""
        w, h, b = self.width, self.height, self.bits
        if b in (24, 32):
            px = self.rows[:, : w * (b // 8)].reshape(h, w, b // 8)
            return np.ascontiguousarray(px[:, :, 2::-1])
        if b in (1, 2, 4, 8):
            bits = np.unpackbits(self.rows, axis=1).reshape(h, -1, b) if b < 8 else None
            if bits is None:
                idx = self.rows[:, :w].astype(np.intp)
            else:
                weights = 1 << np.arange(b - 1, -1, -1)
                idx = (bits * weights).sum(axis=2)[:, :w].astype(np.intp)
            if len(self.palette) == 0:
                raise ValueError("indexed BMP without a palette")
            idx = np.minimum(idx, len(self.palette) - 1)
            return np.minimum(self.palette[idx], 255).astype(np.uint8)
        raise ValueError(f"{b}-bit BMP files are not decoded to RGB")


def read_bmp(path):
    """Reads an uncompressed BMP file (Windows or OS/2 form) with the library's reader."""
    d = _qzgui._read_bmp(path)
    return BmpImage(**d)
