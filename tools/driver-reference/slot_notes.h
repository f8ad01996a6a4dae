// What the arguments the library passes through without reading mean between the host and the
// drivers in this tree, and the fallbacks of dispatchers with rules of their own.
#pragma once
#include <map>
#include <string>

namespace driver_reference {

// Per slot: the meaning of its arguments, as the library uses them or (for pass-through values)
// as drivers/raster and drivers/cairo take them.
const std::map<std::string, std::string> &argument_notes();

} // namespace driver_reference
