// The lock that serialises the library calls made without the GIL.
#include "binding.h"

namespace qzpy {

std::mutex &library_mutex()
{
    static std::mutex m;
    return m;
}

void register_nogil(py::module_ &m)
{
    m.def("_library_busy", [] {
        std::unique_lock<std::mutex> lock(library_mutex(), std::try_to_lock);
        return !lock.owns_lock();
    }, "Whether another thread is inside a call made without the GIL.");
}

} // namespace qzpy
