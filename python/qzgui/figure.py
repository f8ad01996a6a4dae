"""A figure small enough for a script: a raster window with a toolbar, saved as PNG."""

from . import _qzgui
from .png import write_png


class Figure(_qzgui.Window):
    """A raster window with a toolbar. Drawing goes through the library's method table; button
    callbacks run as fn(figure, event, *extra) with their errors kept inside the callback."""

    def __init__(self, width=640, height=480, dpi=72.0, background=(1.0, 1.0, 1.0), driver="raster", path=""):
        super().__init__(width, height, dpi, driver, path)
        self.toolbar = _qzgui.Toolbar()
        self.set_color(background)
        self.fill_rect((0, 0, width, height))
        self.set_color((0.0, 0.0, 0.0))

    def add_button(self, label, callback, toggle=False):
        """Adds a toolbar button; callback is any value qzgui.Callback accepts."""
        return self.toolbar.add_button(label, callback, toggle)

    def press(self, button):
        """Presses a button by index or label; True when its callback failed."""
        if isinstance(button, str):
            button = self.toolbar.labels.index(button)
        return self.toolbar.press(button, self)

    def line(self, xs, ys, color=None, width=1, type=0):
        """A polyline through the points (xs[i], ys[i]) in window pixels."""
        import numpy as np

        if color is not None:
            self.set_color(color)
        self.set_line(width, type)
        # Window coordinates are whole pixels: the points are rounded to the nearest.
        self.polyline(np.rint(np.column_stack([np.asarray(xs, float), np.asarray(ys, float)])))
        self.set_line(1, 0)

    def image(self, pixels, x=0, y=0, mask=None):
        """Blits (h, w) uint32 0x00RRGGBB pixels, or an (h, w, 3) float64 image in 0 to 1, at
        (x, y)."""
        if getattr(pixels, "ndim", 2) == 3:
            pixels = _qzgui.pack_image(pixels, self)
        self.blit(pixels, x, y, mask)

    def save(self, path):
        """Writes the canvas as a PNG file (pixel drivers; a pdf or svg figure is finished instead)."""
        write_png(path, self.rgba())
