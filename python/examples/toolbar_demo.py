"""A figure with a toolbar whose buttons are Python callables; one of them raises, and the error
stays inside its callback.

Headless (the default): each button is pressed in turn and the figure is saved as PNG.

    python3 toolbar_demo.py [--driver raster|cairo] [out.png]

Interactive, with the X11 driver: the figure is shown in an X window under its toolbar; click
the buttons, close with Ctrl-C. --clicks presses every button by a synthetic click instead and
ends, which is how the test runs it.

    python3 toolbar_demo.py --x11 [--clicks] [out.png]
"""

import argparse
import time

import numpy as np

import qzgui


def make_figure(driver):
    fig = qzgui.Figure(360, 200, driver=driver)
    xs = np.linspace(10, 350, 30)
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
        figure.text(350, 190, "sin(x)", size=14, halign=2)

    fig.add_button("plot", plot)
    fig.add_button("markers", [markers, qzgui.MARKER_DIAMOND])
    fig.add_button("broken", broken)
    fig.add_button("label", label)
    return fig


def report(name, failed):
    if failed:
        print(f"{name}: failed ({qzgui.last_callback_error()!r})")
    else:
        print(f"{name}: ok, printed {qzgui.last_callback_output()!r}")


def headless(fig):
    for name in fig.toolbar.labels:
        report(name, fig.press(name))


def on_screen(fig, clicks):
    view = qzgui.X11View(fig, "qzgui toolbar demo")
    strip, button = qzgui._qzgui.TOOLBAR_STRIP, qzgui._qzgui.TOOLBAR_BUTTON
    if clicks:
        for i in range(len(fig.toolbar)):
            view.click(i * button + button // 2, strip // 2)
    seen = 0
    try:
        while not clicks or seen < len(fig.toolbar):
            view.process()
            for index, failed in view.presses[seen:]:
                report(fig.toolbar.labels[index], failed)
            seen = len(view.presses)
            time.sleep(0.02)
    except KeyboardInterrupt:
        pass
    finally:
        view.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", nargs="?", default="toolbar.png")
    parser.add_argument("--driver", default="raster", choices=qzgui.drivers()[:2])
    parser.add_argument("--x11", action="store_true", help="show the figure through the X11 driver")
    parser.add_argument("--clicks", action="store_true", help="with --x11: click every button and end")
    args = parser.parse_args()
    fig = make_figure(args.driver)
    if args.x11:
        if not hasattr(qzgui, "X11View"):
            parser.error("this build has no X11 driver")
        on_screen(fig, args.clicks)
    else:
        headless(fig)
    fig.save(args.out)
    print("wrote", args.out)


if __name__ == "__main__":
    main()
