// The lock that keeps Python threads from entering the library together.
#include "binding.h"

namespace qzpy {

std::recursive_mutex &library_mutex()
{
    static std::recursive_mutex m;
    return m;
}

LibraryLock::LibraryLock()
{
    if (library_mutex().try_lock()) return;
    // Another thread is inside: wait without the GIL, which that thread may need to finish.
    py::gil_scoped_release release;
    library_mutex().lock();
}

LibraryLock::~LibraryLock() { library_mutex().unlock(); }

void register_nogil(py::module_ &m)
{
    m.def("_library_busy", [] {
        std::unique_lock<std::recursive_mutex> lock(library_mutex(), std::try_to_lock);
        return !lock.owns_lock();
    }, "Whether another thread is inside the library.");
}

} // namespace qzpy
