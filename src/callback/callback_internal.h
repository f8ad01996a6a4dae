// Process-wide state of the callback class shared with the plain-function interface.
#pragma once
#include "qzgui/callback.h"

namespace qzcallback {
void set_get_object_fcn(MCallbackGetCallbackObjectFcn fcn);
void set_set_object_fcn(MCallbackSetCallbackObjectFcn fcn);
} // namespace qzcallback
