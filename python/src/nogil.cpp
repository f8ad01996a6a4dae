// The lock that serialises the library calls made without the GIL.
#include "binding.h"

namespace qzpy {

std::mutex &library_mutex()
{
    static std::mutex m;
    return m;
}

} // namespace qzpy
