// The host services in effect, shared by the parts of the default host layer.
#pragma once
#include "qzgui/host.h"

namespace qzhost {
const qzHostServices &services();
} // namespace qzhost
