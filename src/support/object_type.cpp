// Object type names and the text-object entry points of the window-system side.
#include "qzgui/support.h"

#include <cstring>

namespace {
// The index into this table is the tag itself, so order matters: tag 3 gives "figure", and "line"
// stands at both 9 and 12. A new name goes at the end.
const char *const kTypeNames[] = {
    "uninitialized QZObject", "command_window", "root_window", "figure", "model",
    "parameter dialog window", "block_diagram", "graph", "block", "line", "port", "annotation",
    "line", "node",
};
constexpr int32_t kNamedTypes = static_cast<int32_t>(sizeof kTypeNames / sizeof kTypeNames[0]);

void require_text_object(void *object)
{
    if (get_any_object_type(object) != TEXT_object)
        nyErrMsgTxt("Internal Error: unexpect object type in UpdateObjectText");
}
} // namespace

extern "C" {

int32_t get_any_object_type(const void *object)
{
    int32_t tag;
    // Copies the object's first four bytes as the tag, which needs no alignment or known type; the
    // object must be non-null, because nothing here tests it.
    std::memcpy(&tag, object, sizeof tag);
    return tag;
}

const char *type_to_string(int32_t tag)
{
    // Tags 0 to 13 are answered from the table; 14 or -1 goes to the class-name lookup, and a null
    // from that yields the fixed text.
    if (tag >= 0 && tag < kNamedTypes) return kTypeNames[tag];
    const char *name = utGetClassName(tag);
    return name ? name : "[object type out of range]";
}

void UpdateObjectText(void *object, intptr_t arg)
{
    require_text_object(object);
    TextEditFinishFcn(object, arg);
}

void GetObjectTextInfo(void *object, intptr_t arg)
{
    require_text_object(object);
    TextEditInfoFcn(object, arg);
}

void GetObjectTextBounds(void *object, intptr_t a, intptr_t b)
{
    require_text_object(object);
    text_ComputeBounds(object, a, b);
}

} // extern "C"
