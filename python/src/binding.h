// Declarations shared by the extension's files: the registration function of each part of the
// module and the conversions between Python objects and host arrays.
#ifndef QZGUI_PY_BINDING_H
#define QZGUI_PY_BINDING_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>

#include "qzgui/qzgui.h"

namespace py = pybind11;

namespace qzpy {

void register_errors(py::module_ &m);
void register_arrays(py::module_ &m);
void register_interp(py::module_ &m);
void register_capture(py::module_ &m);
void register_host_state(py::module_ &m);
void register_callbacks(py::module_ &m);
void register_color(py::module_ &m);
void register_image(py::module_ &m);
void register_poly(py::module_ &m);
void register_text(py::module_ &m);
void register_markers(py::module_ &m);
void register_bmp(py::module_ &m);
void register_window(py::module_ &m);
void register_nogil(py::module_ &m);
void register_x11(py::module_ &m);

// Host arrays made from Python values and back. A null array is None.
nyArray *to_ny(py::handle value);
py::object to_py(const nyArray *array);
// A full copy whose numeric data no longer shares memory with the original.
nyArray *deep_copy(const nyArray *array);

struct ArrayDeleter {
    void operator()(nyArray *a) const { nyDestroyArray(a); }
};
using ArrayPtr = std::unique_ptr<nyArray, ArrayDeleter>;

// The window of a qzgui.Window, or for None a small raster window (0x00RRGGBB pixels, 72 dpi)
// that the wrappers needing a driver use.
WindowRec window_of(py::handle window);
// The ColortablePtr of a qzgui.ColorTable.
ColortablePtr table_of(py::handle table);

// The library is single-threaded: every binding that reaches it holds this lock, so Python
// threads take turns inside it. The lock is recursive (callbacks call the library again) and is
// only ever waited for without the GIL, so the two locks never wait on each other.
std::recursive_mutex &library_mutex();
struct LibraryLock {
    LibraryLock();
    ~LibraryLock();
    LibraryLock(const LibraryLock &) = delete;
    LibraryLock &operator=(const LibraryLock &) = delete;
};
// The bindings' call guard.
using locked = py::call_guard<LibraryLock>;
// Heavy C calls run without the GIL but keep the lock, so other Python threads run meanwhile.
struct NoGil {
    py::gil_scoped_release release;
    std::lock_guard<std::recursive_mutex> lock{library_mutex()};
};

// Keeps the Python exception of the last failed callback for qzgui.last_callback_error().
void remember_callback_error(py::handle exception);
// Per-thread results of the last callback (a threading.local): each Python thread sees its own.
py::object thread_state();

} // namespace qzpy

#endif
