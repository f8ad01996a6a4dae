// Argument checks of the NumPy wrappers: every bad dtype, shape or size is reported as a Python
// TypeError or ValueError before the library sees the buffer.
#ifndef QZGUI_PY_NDARRAY_H
#define QZGUI_PY_NDARRAY_H

#include <cmath>
#include <cstdint>
#include <string>

#include "binding.h"

namespace qzpy {

inline std::string dtype_name(const py::array &a) { return py::str(a.dtype()).cast<std::string>(); }

// An ndarray of exactly dtype T and ndim dimensions. Layout is not checked here.
template <class T> py::array checked_array(py::handle obj, const char *what, int ndim)
{
    if (!py::isinstance<py::array>(obj))
        throw py::type_error(std::string(what) + " must be a numpy.ndarray, got " +
                             std::string(py::str(py::type::of(obj).attr("__name__"))));
    py::array a = py::reinterpret_borrow<py::array>(obj);
    if (!a.dtype().is(py::dtype::of<T>()) && !a.dtype().equal(py::dtype::of<T>()))
        throw py::type_error(std::string(what) + " must have dtype " +
                             std::string(py::str(py::dtype::of<T>())) + ", got " + dtype_name(a));
    if (a.ndim() != ndim)
        throw py::value_error(std::string(what) + " must have " + std::to_string(ndim) +
                              " dimensions, got " + std::to_string(a.ndim()));
    return a;
}

// The same array when it is C-contiguous (row-major), else a row-major copy.
template <class T> py::array_t<T, py::array::c_style> c_order(const py::array &a)
{
    return py::array_t<T, py::array::c_style>::ensure(a);
}
// The same array when it is Fortran-contiguous (column-major), else a column-major copy.
template <class T> py::array_t<T, py::array::f_style> f_order(const py::array &a)
{
    return py::array_t<T, py::array::f_style>::ensure(a);
}

// Small numeric arguments (points, rectangles, values) accept anything NumPy converts.
template <class T> py::array_t<T, py::array::c_style | py::array::forcecast> small_array(py::handle obj)
{
    auto a = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(obj);
    if (!a) throw py::error_already_set();
    return a;
}

inline int32_t checked_int32(py::ssize_t v, const char *what)
{
    if (v < 0 || v > INT32_MAX) throw py::value_error(std::string(what) + " must lie in 0 to 2147483647");
    return static_cast<int32_t>(v);
}

inline int16_t checked_coord(double v, const char *what)
{
    if (!(v >= -32768.0 && v <= 32767.0) || v != std::trunc(v))
        throw py::value_error(std::string(what) + " must be whole numbers in -32768 to 32767");
    return static_cast<int16_t>(v);
}

// Vertices as an (n, 2) array of 16-bit pairs, horizontal first.
inline py::array_t<int16_t, py::array::c_style> checked_vertices(py::handle obj, const char *what,
                                                                 py::ssize_t minimum)
{
    auto d = small_array<double>(obj);
    if (d.ndim() != 2 || d.shape(1) != 2)
        throw py::value_error(std::string(what) + " must have shape (n, 2)");
    if (d.shape(0) < minimum)
        throw py::value_error(std::string(what) + " needs at least " + std::to_string(minimum) + " vertices");
    if (d.shape(0) > INT32_MAX) throw py::value_error(std::string(what) + " has too many vertices");
    py::array_t<int16_t, py::array::c_style> out({d.shape(0), py::ssize_t(2)});
    auto src = d.unchecked<2>();
    auto dst = out.mutable_unchecked<2>();
    for (py::ssize_t i = 0; i < d.shape(0); ++i)
        for (py::ssize_t k = 0; k < 2; ++k) dst(i, k) = checked_coord(src(i, k), what);
    return out;
}

// Four doubles of a sampling rectangle {x0, y0, x1, y1}; all must be finite.
inline void checked_rect4(py::handle obj, double out[4], const char *what)
{
    auto d = small_array<double>(obj);
    if (d.size() != 4) throw py::value_error(std::string(what) + " must hold four numbers (x0, y0, x1, y1)");
    for (int k = 0; k < 4; ++k) {
        out[k] = d.data()[k];
        if (!std::isfinite(out[k])) throw py::value_error(std::string(what) + " must be finite");
    }
}

// An inclusive Rect given as (top, left, bottom, right).
inline Rect checked_rect(py::handle obj, const char *what)
{
    auto d = small_array<double>(obj);
    if (d.size() != 4) throw py::value_error(std::string(what) + " must hold (top, left, bottom, right)");
    double v[4];
    for (int k = 0; k < 4; ++k) {
        v[k] = d.data()[k];
        if (!(v[k] >= -32768.0 && v[k] <= 32767.0) || v[k] != std::trunc(v[k]))
            throw py::value_error(std::string(what) + " must be whole numbers in -32768 to 32767");
    }
    Rect r;
    r.top = static_cast<int32_t>(v[0]);
    r.left = static_cast<int32_t>(v[1]);
    r.bottom = static_cast<int32_t>(v[2]);
    r.right = static_cast<int32_t>(v[3]);
    if (r.bottom < r.top || r.right < r.left)
        throw py::value_error(std::string(what) + " must have bottom >= top and right >= left");
    return r;
}

// Text for the library's 8-bit strings: bytes as they are, str encoded as ISO Latin-1.
inline std::string latin1(py::handle text)
{
    std::string s;
    if (py::isinstance<py::bytes>(text)) {
        s = text.cast<std::string>();
    } else if (py::isinstance<py::str>(text)) {
        PyObject *b = PyUnicode_AsLatin1String(text.ptr());
        if (!b) {
            PyErr_Clear();
            throw py::value_error("text must be encodable as ISO Latin-1");
        }
        s = py::reinterpret_steal<py::bytes>(b).cast<std::string>();
    } else {
        throw py::type_error("text must be str or bytes");
    }
    if (s.find('\0') != std::string::npos) throw py::value_error("text must not contain NUL characters");
    return s;
}

inline py::tuple rect_tuple(const Rect &r) { return py::make_tuple(r.top, r.left, r.bottom, r.right); }

// True when every value lies in 0 to 1 (no NaN). One branch-free pass: it runs at memory speed.
inline bool all_in_unit_range(const double *d, size_t n)
{
    bool bad = false;
    for (size_t i = 0; i < n; ++i) bad |= !(d[i] >= 0.0 && d[i] <= 1.0);
    return !bad;
}

} // namespace qzpy

#endif
