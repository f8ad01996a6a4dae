"""A figure with a toolbar whose buttons are Python callables, run headless: each button is
pressed in turn, one of them raises, and the figure is saved as PNG.

    python3 toolbar_demo.py [out.png [driver]]

driver is "raster" (the default) or, when the cairo driver is built, "cairo".
"""

import sys

import numpy as np

import qzgui


def main(path, driver="raster"):
    fig = qzgui.Figure(320, 200, driver=driver)
    xs = np.linspace(10, 310, 30)
    ys = 100 - 60 * np.sin(xs / 40.0)

    def plot(figure, event):
        figure.line(xs, ys, color=(0.1, 0.3, 0.8), width=2)
        print("plotted", len(xs), "points")

    def markers(figure, event, kind):
        figure.markers(np.column_stack([xs, ys]), kind, 6, face=(1.0, 0.6, 0.0))

    def broken(figure, event):
        raise RuntimeError("this button is broken")

    def label(figure, event):
        width = qzgui.string_width_points("sin(x)", qzgui.afm_font_index("Helvetica"), 14)
        print(f"label {width} points wide")
        figure.set_color((0, 0, 0))
        figure.text(310, 190, "sin(x)", size=14, halign=2)

    fig.add_button("plot", plot)
    fig.add_button("markers", [markers, qzgui.MARKER_DIAMOND])
    fig.add_button("broken", broken)
    fig.add_button("label", label)
    for name in fig.toolbar.labels:
        failed = fig.press(name)
        if failed:
            print(f"{name}: failed ({qzgui.last_callback_error()!r})")
        else:
            print(f"{name}: ok, printed {qzgui.last_callback_output()!r}")
    fig.save(path)
    print("wrote", path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "toolbar.png", *sys.argv[2:3])
