"""No Python object or host array is leaked by repeated callback execution."""

import sys
import tracemalloc

import numpy as np

import qzgui

RUNS = 100_000


def test_many_executions_leak_nothing():
    def fn(obj, ev, a, b):
        return a

    arg = np.ones((3, 3))
    obj, ev = object(), {"x": 1}
    cb = qzgui.Callback([fn, arg, "saved"])
    failing = qzgui.Callback(lambda o, e: 1 / 0)
    for _ in range(100):
        cb.execute(obj, ev)
        failing.execute(obj, ev)
    counts = [sys.getrefcount(x) for x in (fn, arg, obj, ev)]
    live = qzgui._qzgui._live_arrays()
    tracemalloc.start()
    start = tracemalloc.get_traced_memory()[0]
    for i in range(RUNS):
        assert cb.execute(obj, ev) is False
        if i % 10 == 0:
            assert failing.execute(obj, ev) is True
    grown = tracemalloc.get_traced_memory()[0] - start
    tracemalloc.stop()
    assert [sys.getrefcount(x) for x in (fn, arg, obj, ev)] == counts
    assert qzgui._qzgui._live_arrays() == live
    assert grown < 64 * 1024
