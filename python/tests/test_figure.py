"""Figures through the raster driver's method table, toolbar callbacks, PNG output, the GIL."""

import os
import subprocess
import sys
import threading
import zlib

import numpy as np
import pytest

import qzgui

EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "examples", "toolbar_demo.py")


def png_pixels(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    w, h = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
    idat = data.index(b"IDAT")
    n = int.from_bytes(data[idat - 4: idat], "big")
    rows = np.frombuffer(zlib.decompress(data[idat + 4: idat + 4 + n]), np.uint8).reshape(h, 1 + 4 * w)
    return rows[:, 1:].reshape(h, w, 4)


PIXEL_DRIVERS = [d for d in ("raster", "cairo") if d in qzgui.drivers()]
needs_cairo = pytest.mark.skipif("cairo" not in qzgui.drivers(), reason="the cairo driver is not built")


@pytest.mark.parametrize("driver", PIXEL_DRIVERS)
def test_drawing_reaches_the_canvas_and_the_png(tmp_path, driver):
    fig = qzgui.Figure(120, 80, driver=driver)
    assert (fig.pixels() == 0xFFFFFF).all()
    fig.set_color((1, 0, 0))
    fig.fill_rect((10, 10, 20, 20))
    assert fig.pixels()[15, 15] == 0xFF0000 and fig.pixels()[25, 25] == 0xFFFFFF
    fig.line([0, 119], [79, 79], color=(0, 0, 1))
    assert fig.pixels()[79, 60] == 0x0000FF
    fig.markers([[60, 30]], qzgui.MARKER_SQUARE, 8, face=(0, 1, 0), edge=(0, 0, 0))
    assert fig.pixels()[30, 60] == 0x00FF00
    before = fig.pixels()
    fig.set_color((0, 0, 0))
    fig.text(5, 70, "Ab", size=12)
    assert (fig.pixels() != before).any()
    block = np.full((4, 5), 0x123456, np.uint32)
    mask = np.ones((4, 5), np.uint8)
    mask[0, 0] = 0
    fig.image(block, 100, 0, mask)
    assert fig.pixels()[1, 101] == 0x123456 and fig.pixels()[0, 100] == 0xFFFFFF
    fig.image(np.ones((2, 2, 3)) * [1.0, 0.0, 1.0], 0, 60)
    assert fig.pixels()[61, 1] == 0xFF00FF
    path = tmp_path / "fig.png"
    fig.save(path)
    assert np.array_equal(png_pixels(path), fig.rgba())


@needs_cairo
@pytest.mark.parametrize("driver,magic", [("pdf", b"%PDF"), ("svg", b"<?xml")])
def test_vector_figures_are_written_when_finished(tmp_path, driver, magic):
    path = tmp_path / f"figure.{driver}"
    fig = qzgui.Figure(100, 60, driver=driver, path=str(path))
    fig.line([0, 99], [0, 59], color=(0, 0, 1))
    fig.text(5, 50, "Vector", size=12)
    assert fig.finish() is True
    assert path.read_bytes().startswith(magic)
    with pytest.raises(ValueError, match="no pixels"):
        fig.pixels()


@pytest.mark.parametrize("kwargs,text", [
    (dict(driver="gdi"), "one of raster"), (dict(driver="pdf"), "need a path"),
    (dict(driver="raster", path="x.png"), "only pdf and svg"), (dict(width=0), "width"),
])
def test_window_arguments(kwargs, text):
    args = dict(width=10, height=10, dpi=72.0)
    args.update(kwargs)
    with pytest.raises(ValueError) as info:
        qzgui.Window(**args)
    assert text in str(info.value) or "not built" in str(info.value)


def test_toolbar_buttons_run_python_and_isolate_errors():
    fig = qzgui.Figure(50, 50)
    pressed = []

    def boom(obj, event):
        raise RuntimeError("button failed")

    fig.add_button("record", "recorded = True")
    fig.add_button("tagged", [lambda obj, ev, tag: pressed.append((obj is fig, ev["button"], tag)), "t"])
    fig.add_button("boom", boom)
    fig.add_button("grid", lambda obj, ev: pressed.append(ev["state"]), toggle=True)
    assert fig.press("tagged") is False
    assert fig.press("boom") is True and str(qzgui.last_callback_error()) == "button failed"
    assert fig.press("grid") is False and fig.press("grid") is False
    assert pressed == [(True, "tagged", "t"), True, False]
    assert fig.toolbar.labels == ["record", "tagged", "boom", "grid"]
    with pytest.raises(IndexError):
        fig.press(9)
    with pytest.raises(qzgui.HostError):
        fig.add_button("bad", 3.0)


def test_example_runs_headless(tmp_path):
    out = tmp_path / "toolbar.png"
    r = subprocess.run([sys.executable, EXAMPLE, str(out)], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    lines = [line.split(":")[0] + ":" + line.split(":")[1].split(",")[0] for line in r.stdout.splitlines()[:4]]
    assert lines == ["plot: ok", "markers: ok", "broken: failed (RuntimeError('this button is broken'))", "label: ok"]
    assert out.exists()


def test_heavy_calls_let_other_threads_run():
    # This thread runs Python while the worker is inside the library: possible only when the
    # worker's call released the GIL.
    image = np.asfortranarray(np.random.default_rng(1).random((512, 512, 3)))
    seen, done = threading.Event(), threading.Event()

    def work():
        for _ in range(50):
            qzgui.vmquant(image, 256)
            if seen.is_set():
                break
        done.set()

    t = threading.Thread(target=work)
    t.start()
    while not done.is_set():
        if qzgui._qzgui._library_busy():
            seen.set()
    t.join()
    assert seen.is_set()


def test_callbacks_run_from_another_thread():
    got = []
    t = threading.Thread(target=lambda: got.append(qzgui.Callback(lambda o, e: got.append(o)).execute("x")))
    t.start()
    t.join()
    assert got == ["x", False]


def test_threads_take_turns_inside_the_library():
    # Each callback must see its own callback object and capture its own output even while the
    # interpreter switches threads inside it.
    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    errors = []

    def body(obj, event):
        total = 0
        for i in range(200):
            total += i
        print(id(obj))
        if qzgui.callback_object() is not obj:
            errors.append("callback object of another thread")

    def run():
        mine = object()
        cb = qzgui.Callback(body)
        for _ in range(300):
            if cb.execute(mine) or qzgui.last_callback_output() != f"{id(mine)}\n":
                errors.append("failed or mixed output")

    threads = [threading.Thread(target=run) for _ in range(4)]
    try:
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        sys.setswitchinterval(old)
    assert errors == []
