"""Callbacks that run Python: returning, raising, printing, nesting; host state restored after
every run; host errors as qzgui.HostError."""

import numpy as np
import pytest

import qzgui

UNSUPPORTED = "Value must be a string, a function handle, or a cell array containing string or function handle"


def test_function_callback_receives_object_event_and_saved_arguments():
    seen = []
    cb = qzgui.Callback([lambda obj, ev, a, b: seen.append((obj, ev, a, b)), "text", np.ones((2, 3))])
    assert cb.execute("fig", {"k": 1}) is False
    obj, ev, a, b = seen[0]
    assert obj == "fig" and ev == {"k": 1} and a == "text"
    assert b.dtype == np.float64 and b.shape == (2, 3) and b.flags.f_contiguous


def test_saved_arguments_are_copies():
    arg = np.zeros((1, 2))
    seen = []
    cb = qzgui.Callback([lambda o, e, a: seen.append(a.copy()), arg])
    arg[0, 0] = 5.0
    cb.execute()
    assert seen[0][0, 0] == 0.0


@pytest.mark.parametrize("body,failed", [
    ("return", False), ("raise", True), ("print", False), ("host error", True),
])
def test_outcomes_of_a_function_callback(body, failed):
    def fn(obj, ev):
        if body == "raise":
            raise KeyError("missing")
        if body == "print":
            print("from the callback")
        if body == "host error":
            qzgui.Callback(1.0)
        return 42

    assert qzgui.Callback(fn).execute() is failed
    err = qzgui.last_callback_error()
    if body == "raise":
        assert isinstance(err, KeyError) and err.__traceback__ is None
    elif body == "host error":
        assert isinstance(err, qzgui.HostError) and err.message == UNSUPPORTED
    else:
        assert err is None
    assert qzgui.last_callback_output() == ("from the callback\n" if body == "print" else "")


def test_a_value_the_host_cannot_hold_is_dropped_not_failed():
    assert qzgui.Callback(lambda o, e: np.zeros(2, np.complex128)).execute() is False
    assert qzgui.Callback(lambda o, e: np.zeros((2, 2, 2))).execute() is False


def test_output_is_captured_and_stdout_restored(capsys):
    import sys

    before = sys.stdout
    qzgui.Callback(lambda o, e: print("hidden")).execute()
    assert sys.stdout is before
    print("shown")
    assert capsys.readouterr().out == "shown\n"


def test_command_text_runs_in_the_workspace_or_calls_a_registered_function():
    calls = []
    qzgui.register_function("on_click", lambda: calls.append("named"))
    assert qzgui.Callback("on_click;").execute() is False
    assert qzgui.Callback("total = 6 * 7").execute() is False
    assert qzgui.workspace()["total"] == 42
    assert qzgui.Callback("1/0").execute() is True
    assert isinstance(qzgui.last_callback_error(), ZeroDivisionError)
    assert qzgui.Callback(["on_click_missing"]).execute() is True
    assert "Undefined function 'on_click_missing'" in str(qzgui.last_callback_error())
    assert calls == ["named"]


def test_function_named_in_a_cell_gets_its_arguments():
    got = []
    qzgui.register_function("cb", lambda o, e, x: got.append((o, e, x)))
    assert qzgui.Callback(["cb", 3]).execute("o", None) is False
    assert got == [("o", None, 3)] and type(got[0][2]) is int


def test_nested_callbacks_restore_the_callback_object_and_output():
    trace = []

    def inner(obj, ev):
        trace.append(("inner", qzgui.callback_object()))
        print("inner")
        raise RuntimeError("inner fails")

    def outer(obj, ev):
        trace.append(("outer", qzgui.callback_object()))
        print("outer")
        assert qzgui.Callback(inner).execute("B") is True
        trace.append(("after", qzgui.callback_object()))
        print("outer again")

    qzgui.set_callback_object("before")
    assert qzgui.Callback(outer).execute("A") is False
    assert trace == [("outer", "A"), ("inner", "B"), ("after", "A")]
    assert qzgui.callback_object() == "before"
    assert qzgui.last_callback_output() == "outer\nouter again\n"


@pytest.mark.parametrize("runtime,standalone", [(False, False), (True, False), (True, True)])
@pytest.mark.parametrize("raises", [False, True])
def test_host_state_is_put_back(runtime, standalone, raises):
    qzgui.set_run_mode(runtime, standalone)
    inside = {}

    def fn(o, e):
        inside.update(qzgui.host_state())
        if raises:
            raise ValueError

    before = qzgui.host_state()
    qzgui.post_request()
    assert qzgui.Callback(fn).execute() is raises
    after = qzgui.host_state()
    assert inside["error_mode"] == 1
    assert inside["oem_callback_active"] == (1 if runtime else 0)
    assert (inside["array_context"] != before["array_context"]) is (not standalone)
    for key in ("error_mode", "oem_callback_active", "alloc_context", "array_context"):
        assert after[key] == before[key]
    assert after["requests_pending"] == 0 and after["requests_reported"] == before["requests_reported"] + 1


@pytest.mark.parametrize("value,executable,back", [
    (None, False, ""), ("", False, ""), ("x = 1", True, "x = 1"), (print, True, print), ([print], True, print),
    (["name"], True, ["name"]), ([print, 1.0, "a"], True, [print, 1.0, "a"]),
])
def test_construction_and_conversion_back(value, executable, back):
    cb = qzgui.Callback(value)
    assert cb.executable is executable
    assert cb.value == back


@pytest.mark.parametrize("value", [1.0, np.zeros((2, 2)), [3.0, "x"], {"a": 1}])
def test_unsupported_values_raise_the_host_error(value):
    live = qzgui._qzgui._live_arrays()
    with pytest.raises(qzgui.HostError) as info:
        qzgui.Callback(value)
    assert info.value.message == UNSUPPORTED and info.value.number == 0 and str(info.value) == UNSUPPORTED
    assert qzgui._qzgui._live_arrays() == live


def test_equality_copies_and_references():
    a, b = qzgui.Callback("x = 1"), qzgui.Callback("x = 1")
    assert a == b and a != qzgui.Callback(print) and qzgui.Callback([print, 1.0]) != qzgui.Callback(print)
    ref = a.reference()
    assert a.refcount == 2 and ref == a
    del ref
    assert a.refcount == 1
    c = a.copy()
    del a
    assert c.refcount == 1 and c.executable and c.execute() is False


@pytest.mark.parametrize("value", [None, "", np.zeros((0, 0)), []])
def test_an_empty_callback_runs_nothing_and_captures_nothing(value):
    qzgui.Callback(lambda o, e: print("earlier")).execute()
    cb = qzgui.Callback(value)
    assert cb.execute() is False and cb.value == ""
    assert qzgui.last_callback_output() == "earlier\n"


def test_a_terminated_interpreter_runs_nothing():
    calls = []
    cb = qzgui.Callback(lambda o, e: calls.append(1))
    qzgui.set_terminated(True)
    assert cb.executable is False and cb.execute() is False
    qzgui.set_terminated(False)
    assert cb.execute() is False and calls == [1]


def test_values_round_trip_through_host_arrays():
    f = np.asfortranarray(np.arange(6.0).reshape(2, 3))
    assert qzgui._qzgui._roundtrip(f) is f  # already in the host's layout: shared, not copied
    c = qzgui._qzgui._roundtrip(np.arange(6.0).reshape(2, 3))
    assert c.flags.f_contiguous and np.array_equal(c, np.arange(6.0).reshape(2, 3))
    assert np.array_equal(qzgui._qzgui._roundtrip(np.arange(3, dtype=np.int32)), [[0.0, 1.0, 2.0]])
    assert qzgui._qzgui._roundtrip(["a", 2, 2.5, [print]]) == ["a", 2, 2.5, [print]]
    assert [type(x) for x in qzgui._qzgui._roundtrip([2, 2.0, 2**60])] == [int, float, float]
    obj = np.empty((2, 2), dtype=object)
    obj[:] = [["a", "b"], ["c", "d"]]
    assert (qzgui._qzgui._roundtrip(obj) == obj).all()
    ro = np.asfortranarray(np.ones((2, 2)))
    ro.flags.writeable = False
    assert qzgui._qzgui._roundtrip(ro) is ro
    with pytest.raises(TypeError):
        qzgui._qzgui._roundtrip(np.zeros(2, np.complex128))
    with pytest.raises(ValueError):
        qzgui._qzgui._roundtrip(np.zeros((1, 1, 1)))
    deep = []
    for _ in range(100_000):
        deep = [deep]
    live = qzgui._qzgui._live_arrays()
    with pytest.raises(RecursionError):
        qzgui.Callback([print, deep])
    assert qzgui._qzgui._live_arrays() == live
