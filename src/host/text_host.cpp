// Default graphics-host text services: inert text operations and no class names.
#include "qzgui/host.h"

namespace {
// Forwards text-edit, bounds and class-name calls to a table of host callbacks. The defaults do
// nothing, and the default class name is null, so callers of utGetClassName must allow for that.
// The forwarders read the table at each call, so a newly installed host takes effect from the next
// one.
void default_finish(void *, intptr_t) {}
void default_info(void *, intptr_t) {}
void default_bounds(void *, intptr_t, intptr_t) {}
const char *default_class_name(int32_t) { return nullptr; }

const qzTextHost kDefaults = {default_finish, default_info, default_bounds, default_class_name};
qzTextHost g_host = kDefaults;

template <class F> void pick(F &dst, F src, F fallback) { dst = src ? src : fallback; }
} // namespace

extern "C" {

int32_t TEXT_object = QZ_TEXT_OBJECT_DEFAULT;

void qz_text_set_host(const qzTextHost *host)
{
    if (!host) {
        g_host = kDefaults;
        return;
    }
    // A null field goes back to the default, not to the callback installed before, so nothing
    // carries over from an earlier host.
    pick(g_host.TextEditFinishFcn, host->TextEditFinishFcn, kDefaults.TextEditFinishFcn);
    pick(g_host.TextEditInfoFcn, host->TextEditInfoFcn, kDefaults.TextEditInfoFcn);
    pick(g_host.text_ComputeBounds, host->text_ComputeBounds, kDefaults.text_ComputeBounds);
    pick(g_host.utGetClassName, host->utGetClassName, kDefaults.utGetClassName);
}

void qz_text_get_host(qzTextHost *out) { *out = g_host; }

void TextEditFinishFcn(void *object, intptr_t arg) { g_host.TextEditFinishFcn(object, arg); }
void TextEditInfoFcn(void *object, intptr_t arg) { g_host.TextEditInfoFcn(object, arg); }
void text_ComputeBounds(void *object, intptr_t a, intptr_t b) { g_host.text_ComputeBounds(object, a, b); }
const char *utGetClassName(int32_t tag) { return g_host.utGetClassName(tag); }

} // extern "C"
