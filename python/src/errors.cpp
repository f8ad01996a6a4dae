// Host errors as Python exceptions. The library raises through the host's raise functions; ours
// throw qzgui::HostError, which unwinds to the binding and becomes qzgui.HostError with the
// message and number of the error.
#include <cstdio>
#include <string>

#include "binding.h"

namespace {

PyObject *g_host_error = nullptr;

[[noreturn]] void raise_text(const char *message) { throw qzgui::HostError(0, message ? message : ""); }

[[noreturn]] void raise_number(int number)
{
    if (number == QZ_ERR_OUT_OF_MEMORY) throw qzgui::HostError(number, "Out of memory.");
    if (number == QZ_ERR_INTERRUPT) throw qzgui::HostError(number, "Interrupted.");
    char text[32];
    std::snprintf(text, sizeof text, "Error %d.", number);
    throw qzgui::HostError(number, text);
}

void set_host_error(const qzgui::HostError &e)
{
    py::object type = py::reinterpret_borrow<py::object>(g_host_error);
    py::object exc = type(e.message());
    exc.attr("number") = e.number();
    exc.attr("message") = e.message();
    PyErr_SetObject(g_host_error, exc.ptr());
}

} // namespace

namespace qzpy {

void register_errors(py::module_ &m)
{
    py::dict body;
    body["__doc__"] = "An error raised by the library through the host (message and number).";
    body["number"] = 0;
    body["message"] = "";
    g_host_error = PyErr_NewException("qzgui.HostError", PyExc_RuntimeError, body.ptr());
    if (!g_host_error) throw py::error_already_set();
    m.add_object("HostError", py::handle(g_host_error));

    // Errors unwind as exceptions here, also those raised by the library's own defaults.
    qz_host_set_error_mode(QZ_ERROR_MODE_EXCEPTION);
    qzHostServices services;
    qz_host_get_services(&services);
    services.raise_text = raise_text;
    services.raise_number = raise_number;
    qz_host_set_services(&services);

    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const qzgui::HostError &e) {
            set_host_error(e);
        }
    });
}

} // namespace qzpy
