"""The figure and its toolbar on screen through the X11 driver, under a private Xvfb."""

import os
import shutil
import subprocess
import sys
import time

import numpy as np
import pytest

import qzgui

pytestmark = pytest.mark.skipif(not hasattr(qzgui, "X11View"), reason="the X11 driver is not built")


@pytest.fixture(scope="module")
def display():
    if not shutil.which("Xvfb"):
        pytest.skip("Xvfb not installed (xvfb package)")
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                               "-noreset"],
                              pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    with os.fdopen(read, "rb") as f:
        number = f.readline().strip()  # written once the server accepts connections
    if not number:
        server.kill()
        server.wait()
        pytest.skip("Xvfb did not start")
    old = os.environ.get("DISPLAY")
    os.environ["DISPLAY"] = ":" + number.decode()
    views = []

    def open_view(*args):
        views.append(qzgui.X11View(*args))
        return views[-1]

    yield open_view
    # Every connection goes before the server does: Xlib ends the process when its server dies.
    for v in views:
        v.close()
    if old is None:
        del os.environ["DISPLAY"]
    else:
        os.environ["DISPLAY"] = old
    server.terminate()
    server.wait()


def settle(view, rounds=50):
    for _ in range(rounds):
        view.process()
        time.sleep(0.01)


def test_toolbar_clicks_run_the_callbacks_on_screen(display):
    fig = qzgui.Figure(200, 100)
    fig.add_button("red", lambda f, e: (f.set_color((1, 0, 0)), f.fill_rect((0, 0, 200, 100))))
    fig.add_button("broken", lambda f, e: 1 / 0)
    view = display(fig, "test")
    settle(view, 10)
    strip, button = qzgui._qzgui.TOOLBAR_STRIP, qzgui._qzgui.TOOLBAR_BUTTON
    assert (view.pixels()[strip:] == fig.pixels()).all()
    view.click(button // 2, strip // 2)
    view.click(button + button // 2, strip // 2)
    view.click(5 * button, strip // 2)  # no button there
    view.click(10, strip + 10)  # the figure itself
    for _ in range(100):
        view.process()
        if len(view.presses) == 2:
            break
        time.sleep(0.01)
    assert view.presses == [(0, False), (1, True)]
    assert isinstance(qzgui.last_callback_error(), ZeroDivisionError)
    shown = view.pixels()[strip:]
    assert (shown == 0xFF0000).all() and (fig.pixels() == 0xFF0000).all()
    view.close()
    assert not view.open
    with pytest.raises(ValueError):
        view.process()


def test_an_error_of_the_figure_reaches_process(display):
    class Broken(qzgui.Figure):
        def press(self, button):
            raise KeyError("press")

    fig = Broken(100, 50)
    fig.add_button("b", "x = 1")
    view = display(fig)
    view.click(10, 10)
    with pytest.raises(KeyError):
        for _ in range(100):
            view.process()
            time.sleep(0.01)
    view.close()


def test_example_runs_on_screen(display, tmp_path):
    example = os.path.join(os.path.dirname(__file__), "..", "examples", "toolbar_demo.py")
    out = tmp_path / "shown.png"
    r = subprocess.run([sys.executable, example, "--x11", "--clicks", str(out)], capture_output=True, text=True,
                       timeout=120)
    assert r.returncode == 0, r.stderr
    names = [line.split(":")[0] for line in r.stdout.splitlines()[:4]]
    assert names == ["plot", "markers", "broken", "label"] and "broken: failed" in r.stdout
    assert out.exists()


def test_without_a_display_the_view_cannot_open(monkeypatch):
    monkeypatch.setenv("DISPLAY", ":9999")
    with pytest.raises(ValueError, match="X display"):
        qzgui.X11View(qzgui.Figure(10, 10))
