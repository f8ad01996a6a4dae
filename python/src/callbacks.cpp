// qzgui.Callback: a callback object of the library made from a Python value (command text, a
// callable, or a list of a function name or callable and extra arguments), run through the
// Python interpreter services with its errors isolated.
#include "binding.h"

namespace {

// Each object owns one handle on a library callback and gives it back in its destructor. Copying
// is deleted because two owners of one handle would destroy it twice; copy and reference obtain a
// handle of their own instead.
class Callback {
public:
    explicit Callback(MCallback *cb) : cb_(cb)
    {
        // A null result from any of the library's makers ends here, so cb_ is never null in a
        // finished object.
        if (!cb_) throw std::bad_alloc();
    }
    Callback(const Callback &) = delete;
    Callback &operator=(const Callback &) = delete;
    ~Callback()
    {
        // Python runs the destructor when the last reference goes, outside any binding's call
        // guard, so it takes the lock itself. The lock is recursive, so this also works inside a
        // call that already holds it.
        qzpy::LibraryLock lock;
        DestroyMCallback(cb_);
    }

    // The host array is only a stepping stone and is freed on return. The new object is handed to
    // pybind11, which owns it from then on.
    static Callback *from_value(py::handle value)
    {
        qzpy::ArrayPtr a(qzpy::to_ny(value));
        return new Callback(MatrixToMCallback(a.get()));
    }
    // Goes straight from text to a callback without to_ny.
    static Callback *from_command(const std::string &text) { return new Callback(StringToMCallback(text.c_str())); }

    bool execute(py::handle object, py::handle event) const
    {
        // None becomes a null array for either argument. Both arrays are freed after the callback
        // has run.
        qzpy::ArrayPtr o(qzpy::to_ny(object)), e(qzpy::to_ny(event));
        return ExecuteMCallback(cb_, o.get(), e.get()) != 0;
    }
    // Asks the library for a fresh host array and converts it, so a callable comes back as the
    // same Python object if the library kept its handle.
    py::object value() const
    {
        qzpy::ArrayPtr a(MCallbackToMatrix(cb_));
        return qzpy::to_py(a.get());
    }
    bool executable() const { return IsMCallbackExecutable(cb_) != 0; }
    Callback *copy() const { return new Callback(CopyMCallback(cb_)); }
    // Unlike copy, the new wrapper is on the same callback object, whose reference count covers
    // both wrappers. Each still destroys its own handle.
    Callback *reference() const { return new Callback(GetMCallbackReference(cb_)); }
    // The library decides equality. The Python hash is 0 for every callback, which keeps hashing
    // consistent with whatever this comparison finds equal, at the price of slow large sets and
    // dicts.
    bool equals(const Callback &other) const { return CompareMCallback(cb_, other.cb_) != 0; }
    int refcount() const { return cb_->refCount; }
    MCallback *get() const { return cb_; }

private:
    MCallback *cb_;
};

} // namespace

namespace qzpy {

void register_callbacks(py::module_ &m)
{
    py::class_<Callback>(m, "Callback", R"(A callback as a user writes it.

Callback(value): value is command text (run as Python source in qzgui.workspace(), or the name
of a registered function), a callable, or a list whose first element is a function name or a
callable and whose further elements are extra arguments. A callable runs as
fn(obj, event, *extra). Any other value raises qzgui.HostError.)")
        .def(py::init(&Callback::from_value), py::arg("value"), qzpy::locked())
        .def_static("from_command", &Callback::from_command, py::arg("text"),
                    "A command callback holding text exactly.", qzpy::locked())
        .def("execute", &Callback::execute, py::arg("obj") = py::none(), py::arg("event") = py::none(),
             "Runs the callback; True when it raised an error (the error goes no further, see "
             "qzgui.last_callback_error()).", qzpy::locked())
        .def_property_readonly("executable", py::cpp_function(&Callback::executable, qzpy::locked()))
        .def_property_readonly("value", py::cpp_function(&Callback::value, qzpy::locked()), "The callback as a Python value again.")
        .def_property_readonly("refcount", py::cpp_function(&Callback::refcount, qzpy::locked()), "References the library counts.")
        .def("copy", &Callback::copy, "An independent copy.", qzpy::locked())
        .def("reference", &Callback::reference, "Another handle on the same callback object.", qzpy::locked())
        .def("__eq__", [](const Callback &a, py::handle b) {
            // Comparing with any other type gives False instead of a cast error.
            if (!py::isinstance<Callback>(b)) return false;
            return a.equals(b.cast<const Callback &>());
        }, qzpy::locked())
        .def("__hash__", [](const Callback &) -> py::ssize_t { return 0; }, qzpy::locked())
        .def("__repr__", [](const Callback &c) { return "<qzgui.Callback " + std::string(py::repr(c.value())) + ">"; }, qzpy::locked());
    // Exposes the address as an integer, by which two wrappers on one callback object can be told
    // from two equal copies.
    m.def("_callback_pointer", [](const Callback &c) { return reinterpret_cast<uintptr_t>(c.get()); }, qzpy::locked());
}

} // namespace qzpy
