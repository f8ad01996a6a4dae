// Default object-type repository with the one data type the library stores values in.
#include "qzgui/host.h"

#include <cstring>

namespace {

// Serves object data types by name. One built-in type wraps host arrays: its callbacks turn an
// array into a stored value, back again or into a second value through the shared-copy calls, and
// destroy a value as an array. A lookup goes from UDTypeRepository::getType through
// qz_objtype_get_type to the installed table, whose default finds the built-in type and answers
// null for other names.
void *array_value_from_array(const UDDataType *, const nyArray *array)
{
    return nyCreateSharedCopyNotOnArrayList(array);
}

nyArray *array_from_value(const UDDataType *, const void *value)
{
    return nyCreateSharedDataCopy(static_cast<const nyArray *>(value));
}

void *array_copy_value(const UDDataType *, const void *value)
{
    return nyCreateSharedCopyNotOnArrayList(static_cast<const nyArray *>(value));
}

void array_destroy_value(const UDDataType *, void *value) { nyDestroyArray(static_cast<nyArray *>(value)); }

const UDConverter kArrayConverter = {array_value_from_array, array_from_value};
UDDataType g_array_type = {"KESTAL array", &kArrayConverter, array_copy_value, array_destroy_value, nullptr};

UDDataType *d_get_type(const char *name)
{
    if (name && std::strcmp(name, g_array_type.name) == 0) return &g_array_type;
    return nullptr;
}

const qzObjectTypeServices kDefaults = {d_get_type};
qzObjectTypeServices g_s = kDefaults;

} // namespace

extern "C" {

void qz_objtype_set_services(const qzObjectTypeServices *s)
{
    // The table has a single slot, so a null table and a null getType both come down to the
    // default.
    g_s.getType = s && s->getType ? s->getType : kDefaults.getType;
}

void qz_objtype_get_services(qzObjectTypeServices *out) { *out = g_s; }
void qz_objtype_default_services(qzObjectTypeServices *out) { *out = kDefaults; }

UDDataType *qz_objtype_get_type(const char *name) { return g_s.getType(name); }
UDDataType *qz_objtype_builtin_array_type(void) { return &g_array_type; }

} // extern "C"

UDDataType *UDTypeRepository::getType(const char *name) { return qz_objtype_get_type(name); }
