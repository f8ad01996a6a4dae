// Output capture in Python: while a capture record is current, sys.stdout is a writer that
// collects the text into the record (up to its limit, echoing it on when asked); deleting the
// record puts back the stream it replaced.
#include <cstring>
#include <memory>
#include <string>

#include "binding.h"

namespace {

struct Collected {
    std::string text;
    long limit = -1;
    bool echo = false;
    bool open = true;
    py::object next; // the stream this capture replaced, written through when echoing or closed
};

// The object installed as sys.stdout; it outlives its record safely.
struct Writer {
    std::shared_ptr<Collected> c;
    long write(const std::string &s)
    {
        if (!c->open) return c->next.is_none() ? 0 : c->next.attr("write")(s).cast<long>();
        if (c->limit < 0)
            c->text += s;
        else if (c->text.size() < static_cast<size_t>(c->limit))
            c->text += s.substr(0, static_cast<size_t>(c->limit) - c->text.size());
        if (c->echo && !c->next.is_none()) c->next.attr("write")(s);
        return static_cast<long>(s.size());
    }
    void flush()
    {
        if (!c->next.is_none() && (c->echo || !c->open)) c->next.attr("flush")();
    }
};

struct Record {
    char *buffer;
    size_t size;
    std::shared_ptr<Collected> c;
    Record *previous = nullptr;
    bool installed = false;
};

Record *g_current = nullptr;

ioCaptureRec s_create(char *buffer, size_t size, int echo, int, int, int limit)
{
    Record *r = new (std::nothrow) Record{buffer, size, std::make_shared<Collected>()};
    if (!r) return nullptr;
    r->c->limit = limit;
    r->c->echo = echo != 0;
    return reinterpret_cast<ioCaptureRec>(r);
}

void s_set(ioCaptureRec rec, int)
{
    Record *r = reinterpret_cast<Record *>(rec);
    if (!r || r->installed) return;
    py::gil_scoped_acquire gil;
    py::module_ sys = py::module_::import("sys");
    r->c->next = sys.attr("stdout");
    sys.attr("stdout") = py::cast(Writer{r->c});
    r->previous = g_current;
    r->installed = true;
    g_current = r;
}

void s_delete(ioCaptureRec rec)
{
    Record *r = reinterpret_cast<Record *>(rec);
    if (!r) return;
    py::gil_scoped_acquire gil;
    if (r->installed) {
        if (g_current == r) {
            py::module_::import("sys").attr("stdout") = r->c->next;
            g_current = r->previous;
        } else {
            // Deleted out of order: the record above it now restores what this one replaced.
            for (Record *p = g_current; p; p = p->previous)
                if (p->previous == r) {
                    p->previous = r->previous;
                    p->c->next = r->c->next;
                    break;
                }
        }
    }
    r->c->open = false;
    if (r->buffer && r->size) {
        size_t n = r->c->text.size() < r->size - 1 ? r->c->text.size() : r->size - 1;
        std::memcpy(r->buffer, r->c->text.data(), n);
        r->buffer[n] = '\0';
    }
    // A limit may cut a character in two: the text is decoded leniently.
    PyObject *text = PyUnicode_DecodeUTF8(r->c->text.data(), static_cast<Py_ssize_t>(r->c->text.size()), "replace");
    delete r;
    if (!text) throw py::error_already_set();
    qzpy::thread_state().attr("output") = py::reinterpret_steal<py::object>(text);
}

const qzCaptureServices kServices = {s_create, s_set, s_delete};

} // namespace

namespace qzpy {

void register_capture(py::module_ &m)
{
    py::class_<Writer>(m, "_CaptureWriter")
        .def("write", &Writer::write)
        .def("flush", &Writer::flush)
        .def("isatty", [](const Writer &) { return false; })
        .def_property_readonly("encoding", [](const Writer &) { return "utf-8"; });
    qz_capture_set_services(&kServices);
    m.def("last_callback_output", [] { return py::getattr(qzpy::thread_state(), "output", py::str("")); },
          "The text the last callback of this thread printed; callback output is captured, not shown.");
    m.def("_capture_depth", [] {
        int n = 0;
        for (Record *r = g_current; r; r = r->previous) ++n;
        return n;
    });
}

} // namespace qzpy
