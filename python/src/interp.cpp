// The host interpreter in Python: functions are callables registered by name (or handed over
// directly as function handles), command text runs as Python source in one workspace dict, and
// a Python exception inside either becomes a host error of the call.
#include <string>

#include "binding.h"

namespace {

// Owned by the module object (attributes), so they die with the interpreter, not after it.
PyObject *g_functions = nullptr;
PyObject *g_workspace = nullptr;
PyObject *g_thread_state = nullptr;
bool g_terminated = false;

py::dict functions() { return py::reinterpret_borrow<py::dict>(g_functions); }

std::string describe(py::error_already_set &e)
{
    std::string type = py::str(e.type().attr("__name__"));
    std::string text = py::str(e.value());
    return text.empty() ? type : type + ": " + text;
}

// Runs body; a Python exception is kept for last_callback_error and raised as a host error
// once every Python object of the attempt is released.
template <class F> void run_python(F body)
{
    std::string message;
    bool failed = false;
    {
        try {
            body();
        } catch (py::error_already_set &e) {
            message = describe(e);
            qzpy::remember_callback_error(e.value());
            failed = true;
        } catch (py::builtin_exception &e) {
            e.set_error();
            py::error_already_set err;
            message = describe(err);
            qzpy::remember_callback_error(err.value());
            failed = true;
        }
    }
    if (failed) nyErrMsgTxt(message.c_str());
}

py::object lookup(const std::string &name)
{
    py::dict f = functions();
    py::str key(name);
    if (!f.contains(key)) throw py::value_error("Undefined function '" + name + "'.");
    return f[key];
}

void store_result(int nargout, nyArray **result, py::handle value)
{
    if (!result || value.is_none()) return;
    if (nargout < 1) {
        // Nobody asked for the value: keep it when the host can hold it, else drop it.
        try {
            result[0] = qzpy::to_ny(value);
        } catch (py::error_already_set &) {
        } catch (py::builtin_exception &) {
        }
        return;
    }
    if (nargout == 1) {
        result[0] = qzpy::to_ny(value);
        return;
    }
    py::tuple values = py::reinterpret_borrow<py::object>(value).cast<py::tuple>();
    for (int i = 0; i < nargout && i < static_cast<int>(values.size()); ++i) result[i] = qzpy::to_ny(values[i]);
}

int feval(int nargout, nyArray **result, int argc, nyArray **argv)
{
    py::gil_scoped_acquire gil;
    if (argc < 1) nyErrMsgTxt("Not enough input arguments.");
    run_python([&] {
        py::object fn;
        if (nyIsChar(argv[0]))
            fn = lookup(nyGetChars(argv[0]));
        else
            fn = qzpy::to_py(argv[0]);
        if (!PyCallable_Check(fn.ptr())) throw py::type_error("'" + std::string(py::str(fn)) + "' is not callable");
        py::tuple args(argc - 1);
        for (int i = 1; i < argc; ++i) args[static_cast<size_t>(i - 1)] = qzpy::to_py(argv[i]);
        py::object value = fn(*args);
        store_result(nargout, result, value);
    });
    return 0;
}

std::string strip_command(const std::string &text)
{
    size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = text.find_last_not_of(" \t\r\n;");
    return e == std::string::npos || e < b ? "" : text.substr(b, e - b + 1);
}

int eval_command(const char *command, int nargout, int, nyArray **result)
{
    py::gil_scoped_acquire gil;
    std::string text = command ? command : "";
    run_python([&] {
        std::string name = strip_command(text);
        py::dict f = functions();
        if (!name.empty() && f.contains(py::str(name))) {
            store_result(nargout, result, f[py::str(name)]());
            return;
        }
        py::object code = py::module_::import("builtins").attr("compile")(text, "<callback>", "exec");
        py::dict ws = py::reinterpret_borrow<py::dict>(g_workspace);
        PyObject *r = PyEval_EvalCode(code.ptr(), ws.ptr(), ws.ptr());
        if (!r) throw py::error_already_set();
        Py_DECREF(r);
    });
    return 0;
}

int is_terminated() { return g_terminated || _Py_IsFinalizing() ? 1 : 0; }

const qzInterpreterServices kServices = {eval_command, feval, is_terminated};

} // namespace

namespace qzpy {

py::object thread_state() { return py::reinterpret_borrow<py::object>(g_thread_state); }

void remember_callback_error(py::handle exception)
{
    // Without the traceback: its frames would keep every argument of the failed call alive.
    PyException_SetTraceback(exception.ptr(), Py_None);
    thread_state().attr("error") = exception;
}

void register_interp(py::module_ &m)
{
    py::dict fns, ws;
    m.attr("_functions") = fns;
    m.attr("_workspace") = ws;
    g_functions = fns.ptr();
    g_workspace = ws.ptr();
    py::object local = py::module_::import("threading").attr("local")();
    m.attr("_thread_state") = local;
    g_thread_state = local.ptr();
    qz_interp_set_services(&kServices);

    m.def("register_function", [](const std::string &name, py::object fn) {
        if (fn.is_none()) {
            functions().attr("pop")(name, py::none());
            return;
        }
        if (!PyCallable_Check(fn.ptr())) throw py::type_error("fn must be callable");
        functions()[py::str(name)] = fn;
    }, py::arg("name"), py::arg("fn"), "Registers fn under name for callbacks that name it (None removes it).");
    m.def("clear_functions", [] { functions().clear(); }, "Forgets every registered function.");
    m.def("_lookup_function", [](const std::string &name) -> py::object {
        py::dict f = functions();
        if (f.contains(py::str(name))) return f[py::str(name)];
        return py::str(name);
    });
    m.def("workspace", [] { return py::reinterpret_borrow<py::dict>(g_workspace); },
          "The dict in which command-text callbacks run.");
    m.def("set_terminated", [](bool t) { g_terminated = t; }, py::arg("terminated"),
          "While set, the interpreter counts as shutting down and no callback runs.");
    m.def("last_callback_error", [] { return py::getattr(thread_state(), "error", py::none()); },
          "The exception raised by the last callback of this thread that failed, or None.");
    m.def("clear_callback_error", [] { thread_state().attr("error") = py::none(); });
}

} // namespace qzpy
