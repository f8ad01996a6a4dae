// The host's arrays over Python objects: text is str, numbers are column-major float64 NumPy
// arrays (shared, not copied, when they already have that layout), cells are lists, function
// handles are callables, and any other object travels through the library untouched.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "binding.h"

namespace {

// What a host array is made of on this side; the library sees it only as an opaque nyArray.
struct PyArray {
    // Selects which of the fields below carry meaning. Code in this file tests it before touching
    // text, data or cells through a service.
    nyClassID cls = NY_CLASS_UNKNOWN;
    // For text, cols counts characters rather than bytes. An empty string is 0 by 0 and any other
    // is 1 by n.
    size_t rows = 0, cols = 0;
    std::string text;            // character arrays: UTF-8
    // Holds one owned reference, which s_destroy gives back under the GIL.
    PyObject *object = nullptr;  // numbers: the ndarray; handles: the callable (or null); other: the object
    // Points into object's buffer and is valid only while that reference is held, so the two are
    // set and copied together.
    double *data = nullptr;      // numbers: the ndarray's elements
    char scalar = 0;             // numbers: 'f' or 'i' when made from a Python float or int, given back as such
    std::string name;            // handles: the function's name
    // Each element is owned by this array, and a null element stands for None.
    std::vector<nyArray *> cells; // cells: the elements, column-major
};

// Raised in new_array and lowered in s_destroy, the two places where a PyArray is born and dies,
// so a leak shows as a count that does not return to its earlier value.
long g_live = 0;

// Null passes through unchanged, so callers test the result. The const is dropped so that readers
// and writers can share one helper.
PyArray *of(const nyArray *a) { return reinterpret_cast<PyArray *>(const_cast<nyArray *>(a)); }
nyArray *as_ny(PyArray *a) { return reinterpret_cast<nyArray *>(a); }

// Every PyArray must be made here, or s_destroy would lower g_live for an array that was never
// counted.
PyArray *new_array(nyClassID cls, size_t rows, size_t cols)
{
    PyArray *a = new PyArray;
    a->cls = cls;
    a->rows = rows;
    a->cols = cols;
    ++g_live;
    return a;
}

// Takes the reference of a column-major 2-D float64 array.
nyArray *wrap_matrix(py::array_t<double, py::array::f_style> m)
{
    PyArray *a = new_array(NY_CLASS_DOUBLE, static_cast<size_t>(m.shape(0)), static_cast<size_t>(m.shape(1)));
    // Read-only arrays are shared too: nothing writes through a host array's elements here.
    a->data = const_cast<double *>(m.data());
    // The reference moves from m to the host array without a change in its count. After release m
    // is empty, so shape and data have to be read before this line.
    a->object = m.release().ptr();
    return as_ny(a);
}

// Counts code points by skipping UTF-8 continuation bytes, which have the form 10xxxxxx. For "é",
// stored as C3 A9, only C3 is counted and the result is 1.
size_t char_count(const std::string &utf8)
{
    size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Null text is treated as the empty string. The size is worked out before t is moved into the
// array, since the move leaves t unspecified.
nyArray *make_string(const char *text)
{
    std::string t = text ? text : "";
    PyArray *a = new_array(NY_CLASS_CHAR, t.empty() ? 0 : 1, char_count(t));
    a->text = std::move(t);
    return as_ny(a);
}

nyArray *s_create_string(const char *text) { return make_string(text); }

nyArray *s_create_double(size_t rows, size_t cols)
{
    py::gil_scoped_acquire gil;
    py::array_t<double, py::array::f_style> m({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(cols)});
    // A new NumPy array holds whatever was in memory, so the elements are zeroed here. An array
    // with a zero dimension has nothing to clear.
    if (m.size()) std::memset(m.mutable_data(), 0, sizeof(double) * static_cast<size_t>(m.size()));
    return wrap_matrix(std::move(m));
}

nyArray *s_create_cell(size_t rows, size_t cols)
{
    PyArray *a = new_array(NY_CLASS_CELL, rows, cols);
    // Every slot starts as null, so a partly filled cell can be destroyed or converted at any
    // moment and its unset elements read as None.
    a->cells.assign(rows * cols, nullptr);
    return as_ny(a);
}

// Makes a handle known by name only. Its object stays null, and to_py looks the name up when the
// handle is converted.
nyArray *s_create_function(const char *name)
{
    PyArray *a = new_array(NY_CLASS_FUNCTION, 1, 1);
    a->name = name ? name : "";
    return as_ny(a);
}

// Frees the elements first, by recursion, then the Python reference, then the structure. Null is
// accepted, which the recursion relies on for empty cell slots.
void s_destroy(nyArray *array)
{
    PyArray *a = of(array);
    if (!a) return;
    for (nyArray *c : a->cells) s_destroy(c);
    if (a->object) {
        // The library may call this from code running without the GIL, and dropping a reference
        // can run Python finalizers. Arrays without an object, such as text, skip the cost.
        py::gil_scoped_acquire gil;
        Py_DECREF(a->object);
    }
    delete a;
    --g_live;
}

// Shares the Python objects (numbers included) and copies the structure around them.
nyArray *shared_copy(const nyArray *array)
{
    const PyArray *a = of(array);
    if (!a) return nullptr;
    PyArray *c = new_array(a->cls, a->rows, a->cols);
    c->text = a->text;
    c->name = a->name;
    // Valid in the copy because it holds its own reference to the same ndarray. Writing through
    // either array's data is therefore seen by both; deep_copy is the way to separate them.
    c->data = a->data;
    c->scalar = a->scalar;
    if (a->object) {
        py::gil_scoped_acquire gil;
        Py_INCREF(a->object);
        c->object = a->object;
    }
    c->cells.reserve(a->cells.size());
    // The structure is copied at every level, so replacing an element in the copy leaves the
    // original's cells alone. Null elements stay null.
    for (nyArray *e : a->cells) c->cells.push_back(shared_copy(e));
    return as_ny(c);
}

nyClassID s_class(const nyArray *a) { return a ? of(a)->cls : NY_CLASS_UNKNOWN; }
size_t s_rows(const nyArray *a) { return a ? of(a)->rows : 0; }
size_t s_cols(const nyArray *a) { return a ? of(a)->cols : 0; }

// Returns a new utMalloc block that belongs to the caller, terminator included, or null when the
// array is not text. s_chars gives the same bytes without a copy, but they live only as long as
// the array.
char *s_to_string(const nyArray *array)
{
    const PyArray *a = of(array);
    if (!a || a->cls != NY_CLASS_CHAR) return nullptr;
    char *copy = static_cast<char *>(utMalloc(a->text.size() + 1));
    if (copy) std::memcpy(copy, a->text.c_str(), a->text.size() + 1);
    return copy;
}

const char *s_chars(const nyArray *a) { return a && of(a)->cls == NY_CLASS_CHAR ? of(a)->text.c_str() : nullptr; }
double *s_pr(const nyArray *a) { return a && of(a)->cls == NY_CLASS_DOUBLE ? of(a)->data : nullptr; }

// Gives direct access to the slots. The vector keeps its size once the cell is built, so the
// pointer holds until the cell is destroyed.
nyArray **s_cells(const nyArray *a)
{
    if (!a || of(a)->cls != NY_CLASS_CELL) return nullptr;
    return of(a)->cells.data();
}

// Takes ownership of value and destroys the element it replaces, so the caller must not destroy
// either.
void s_set_cell(nyArray *cell, size_t index, nyArray *value)
{
    PyArray *c = of(cell);
    if (!c || c->cls != NY_CLASS_CELL || index >= c->cells.size()) {
        // The cell owns value from the call on, even when the store is refused, so it is freed
        // before the error is reported.
        s_destroy(value);
        nyErrMsgTxt("Index exceeds cell array dimensions.");
    }
    s_destroy(c->cells[index]);
    c->cells[index] = value;
}

const char *s_function_name(const nyArray *a)
{
    return a && of(a)->cls == NY_CLASS_FUNCTION ? of(a)->name.c_str() : nullptr;
}

// Class and shape must match before contents are compared, which lets the loops below index both
// arrays with one bound. The scalar mark is not compared, so an int 1 equals a float 1.0.
bool equal(const PyArray *a, const PyArray *b, bool nan_equal)
{
    // Two nulls are equal, and a null never equals an array. Null cell elements reach this test
    // through the recursion.
    if (!a || !b) return a == b;
    if (a->cls != b->cls || a->rows != b->rows || a->cols != b->cols) return false;
    switch (a->cls) {
    case NY_CLASS_CHAR:
        return a->text == b->text;
    case NY_CLASS_DOUBLE:
        for (size_t i = 0; i < a->rows * a->cols; ++i) {
            double x = a->data[i], y = b->data[i];
            // Comes before the NaN test, so 0.0 and -0.0 count as equal. NaN never passes here and
            // is equal to NaN only when nan_equal is set.
            if (x == y) continue;
            if (nan_equal && std::isnan(x) && std::isnan(y)) continue;
            return false;
        }
        return true;
    case NY_CLASS_CELL:
        for (size_t i = 0; i < a->cells.size(); ++i)
            if (!equal(of(a->cells[i]), of(b->cells[i]), nan_equal)) return false;
        return true;
    case NY_CLASS_FUNCTION:
        // Callables are matched by identity, not by Python's ==. Two handles made by name alone
        // both have a null object, so their names decide.
        return a->object == b->object && a->name == b->name;
    default: {
        if (a->object == b->object) return true;
        py::gil_scoped_acquire gil;
        int r = PyObject_RichCompareBool(a->object, b->object, Py_EQ);
        // A comparison that raises counts as unequal. The error must be cleared, or it would
        // surface later in an unrelated Python call.
        if (r < 0) PyErr_Clear();
        return r == 1;
    }
    }
}

int s_equal(const nyArray *a, const nyArray *b, int nan_equal) { return equal(of(a), of(b), nan_equal != 0) ? 1 : 0; }

// Prefers the qualified name, then the plain one. A callable with neither, such as a
// functools.partial object, is named by its repr.
std::string function_name(py::handle f)
{
    for (const char *attr : {"__qualname__", "__name__"})
        if (py::hasattr(f, attr)) return py::str(f.attr(attr));
    return py::repr(f);
}

// Nesting is bounded by Python's recursion limit, which also bounds every walk over the cells.
struct RecursionGuard {
    RecursionGuard()
    {
        if (Py_EnterRecursiveCall(" while converting a value to a host array")) throw py::error_already_set();
    }
    ~RecursionGuard() { Py_LeaveRecursiveCall(); }
};

// Builds the cell in the order the sequence yields, so the caller must supply column-major order.
// Items go back through to_ny, which is how nested lists become cells inside cells.
nyArray *from_sequence(py::handle seq, size_t rows, size_t cols)
{
    RecursionGuard guard;
    // ArrayPtr owns the cell until release, so an item that cannot be converted frees the elements
    // already made as the exception leaves.
    qzpy::ArrayPtr cell(s_create_cell(rows, cols));
    size_t i = 0;
    std::vector<nyArray *> &cells = of(cell.get())->cells;
    for (py::handle item : seq) {
        if (i == cells.size()) break; // a sequence that grew while it was read
        cells[i++] = qzpy::to_ny(item);
    }
    return cell.release();
}

// Object arrays become cells, real numeric and boolean arrays become float64 matrices, and other
// dtypes, complex and string among them, are refused.
nyArray *from_ndarray(py::array a)
{
    if (a.ndim() > 2) throw py::value_error("host arrays have at most 2 dimensions, got " + std::to_string(a.ndim()));
    char kind = a.dtype().kind();
    if (kind == 'O') {
        // Raises 0-D arrays to 1 by 1 and 1-D arrays of n elements to 1 by n, so both shape
        // indexes below exist.
        py::array f = py::module_::import("numpy").attr("atleast_2d")(a);
        size_t rows = static_cast<size_t>(f.shape(0)), cols = static_cast<size_t>(f.shape(1));
        // Column-major element order, as the host stores cells.
        return from_sequence(f.attr("ravel")("F"), rows, cols);
    }
    if (kind != 'f' && kind != 'i' && kind != 'u' && kind != 'b')
        throw py::type_error("cannot pass an array of dtype " + std::string(py::str(a.dtype())) + " to the host");
    py::object np = py::module_::import("numpy");
    // Gives the same row orientation as in the object branch. The next step returns the array
    // itself when it is already column-major float64 and a converted copy otherwise, so sharing
    // depends on dtype and layout.
    py::object two = np.attr("atleast_2d")(a);
    auto m = py::array_t<double, py::array::f_style | py::array::forcecast>::ensure(two);
    if (!m) throw py::error_already_set();
    return wrap_matrix(std::move(m));
}

// A marked scalar comes back as a plain Python number: 5 goes in as a 1 by 1 matrix and returns as
// 5, not as an array. The mark is set only on 1 by 1 matrices and their copies, so data[0] exists.
py::object matrix_to_py(const PyArray *a)
{
    if (a->scalar == 'i') return py::int_(static_cast<long long>(a->data[0]));
    if (a->scalar == 'f') return py::float_(a->data[0]);
    return py::reinterpret_borrow<py::object>(a->object);
}

// The entries are positional and must follow the field order of qzArrayServices. shared_copy fills
// two slots, so both kinds of copy share the numeric data.
const qzArrayServices kServices = {
    s_create_string, s_create_double, s_create_cell, s_create_function, shared_copy, shared_copy,
    s_destroy,       s_class,         s_rows,        s_cols,            s_to_string, s_chars,
    s_pr,            s_cells,         s_set_cell,    s_function_name,   s_equal,
};

} // namespace

namespace qzpy {

// The order of the tests matters. Python bools are ints and take the number branch, so True
// returns as 1; numpy.float64 is a Python float and does the same. Lists and tuples are tested
// before callables. The caller owns the result.
nyArray *to_ny(py::handle v)
{
    if (v.is_none()) return nullptr;
    if (py::isinstance<py::str>(v)) return make_string(v.cast<std::string>().c_str());
    if (py::isinstance<py::array>(v)) return from_ndarray(py::reinterpret_borrow<py::array>(v));
    if (PyFloat_Check(v.ptr()) || PyLong_Check(v.ptr())) {
        double d = v.cast<double>();
        py::array_t<double, py::array::f_style> m({py::ssize_t(1), py::ssize_t(1)});
        m.mutable_data()[0] = d;
        nyArray *s = wrap_matrix(std::move(m));
        // Ints that a double holds exactly come back as ints.
        of(s)->scalar = PyLong_Check(v.ptr()) && std::fabs(d) <= 9007199254740992.0 ? 'i' : 'f';
        return s;
    }
    if (py::isinstance<py::list>(v) || py::isinstance<py::tuple>(v)) {
        size_t n = static_cast<size_t>(py::len(v));
        // An empty sequence becomes a 0 by 0 cell and any other a 1 by n cell. Tuples come back as
        // lists, since the cell does not record which it was.
        return from_sequence(v, n ? 1 : 0, n);
    }
    PyArray *a;
    if (PyCallable_Check(v.ptr())) {
        a = new_array(NY_CLASS_FUNCTION, 1, 1);
        a->name = function_name(v);
    } else {
        a = new_array(NY_CLASS_UNKNOWN, 1, 1);
    }
    // The host array keeps its own reference, which s_destroy releases. The object itself comes
    // back from to_py, not a copy.
    a->object = v.inc_ref().ptr();
    return as_ny(a);
}

py::object to_py(const nyArray *array)
{
    const PyArray *a = of(array);
    if (!a) return py::none();
    switch (a->cls) {
    case NY_CLASS_CHAR:
        return py::str(a->text);
    case NY_CLASS_DOUBLE:
        return matrix_to_py(a);
    case NY_CLASS_CELL: {
        // Only a true grid becomes an object array. Row and column cells both become flat lists,
        // so an n by 1 cell returns to the host as 1 by n.
        if (a->rows > 1 && a->cols > 1) {
            py::array out(py::dtype("O"), {static_cast<py::ssize_t>(a->rows), static_cast<py::ssize_t>(a->cols)});
            for (size_t r = 0; r < a->rows; ++r)
                for (size_t c = 0; c < a->cols; ++c)
                    out.attr("__setitem__")(py::make_tuple(r, c), to_py(a->cells[r + c * a->rows]));
            return out;
        }
        py::list out;
        for (nyArray *e : a->cells) out.append(to_py(e));
        return out;
    }
    case NY_CLASS_FUNCTION:
        if (a->object) return py::reinterpret_borrow<py::object>(a->object);
        // A handle without a callable is resolved by name at each conversion, so it follows
        // whatever the name is bound to at that time.
        return py::module_::import("qzgui._qzgui").attr("_lookup_function")(a->name);
    default:
        return a->object ? py::reinterpret_borrow<py::object>(a->object) : py::none();
    }
}

nyArray *deep_copy(const nyArray *array)
{
    const PyArray *a = of(array);
    if (!a) return nullptr;
    if (a->cls == NY_CLASS_DOUBLE) {
        py::gil_scoped_acquire gil;
        py::array_t<double, py::array::f_style> m({static_cast<py::ssize_t>(a->rows), static_cast<py::ssize_t>(a->cols)});
        // One block copy is enough because both buffers are contiguous and column-major, which
        // wrap_matrix's parameter type ensures.
        if (m.size()) std::memcpy(m.mutable_data(), a->data, sizeof(double) * a->rows * a->cols);
        nyArray *c = wrap_matrix(std::move(m));
        of(c)->scalar = a->scalar;
        return c;
    }
    if (a->cls == NY_CLASS_CELL) {
        ArrayPtr cell(s_create_cell(a->rows, a->cols));
        // Numbers nested at any depth get their own memory too, which shared_copy would not give
        // them.
        for (size_t i = 0; i < a->cells.size(); ++i) of(cell.get())->cells[i] = deep_copy(a->cells[i]);
        return cell.release();
    }
    // Text is duplicated by shared_copy anyway. Callables and other objects stay the same Python
    // objects, so a change to a mutable one is seen through both copies.
    return shared_copy(array);
}

void register_arrays(py::module_ &m)
{
    qz_array_set_services(&kServices);
    m.def("_live_arrays", [] { return g_live; }, "Host arrays of the Python array layer now alive.");
    m.def("_roundtrip", [](py::handle v) {
        // ArrayPtr frees the host array after to_py has built the result. A returned ndarray stays
        // alive because to_py takes its own reference.
        ArrayPtr a(to_ny(v));
        return to_py(a.get());
    }, "A value converted to a host array and back.");
}

} // namespace qzpy
