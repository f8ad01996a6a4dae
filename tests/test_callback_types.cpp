// The data type that holds saved arguments: looked up while the repository has none, then kept.
#include "qzgui/callback.h"

#include <gtest/gtest.h>

namespace {

int g_lookups = 0;
bool g_answer = false;
int g_made = 0, g_returned = 0, g_copied = 0, g_destroyed = 0;

void *made(const UDDataType *, const nyArray *a)
{
    ++g_made;
    UDDataType *b = qz_objtype_builtin_array_type();
    return b->converter->valueFromArray(b, a);
}
nyArray *returned(const UDDataType *, const void *v)
{
    ++g_returned;
    UDDataType *b = qz_objtype_builtin_array_type();
    return b->converter->arrayFromValue(b, v);
}
void *copied(const UDDataType *, const void *v)
{
    ++g_copied;
    UDDataType *b = qz_objtype_builtin_array_type();
    return b->copyValue(b, v);
}
void destroyed(const UDDataType *, void *v)
{
    ++g_destroyed;
    UDDataType *b = qz_objtype_builtin_array_type();
    b->destroyValue(b, v);
}

const UDConverter kConverter = {made, returned};
UDDataType g_type = {"KESTAL array", &kConverter, copied, destroyed, nullptr};

UDDataType *lookup(const char *name)
{
    ++g_lookups;
    EXPECT_STREQ(name, "KESTAL array");
    return g_answer ? &g_type : nullptr;
}

nyArray *with_args()
{
    nyArray *c = nyCreateCellMatrix(1, 3);
    nySetCell(c, 0, nyCreateString("f"));
    nySetCell(c, 1, nyCreateDoubleScalar(1));
    nySetCell(c, 2, nyCreateString("x"));
    return c;
}

// One test only: the type, once found, stays for the life of the process.
TEST(CallbackDataType, LookedUpUntilFoundThenKept)
{
    const long arrays = qz_array_live_count();
    qzObjectTypeServices s = {lookup};
    qz_objtype_set_services(&s);

    // No lookup for callbacks without saved arguments.
    MCallback *plain = StringToMCallback("cmd");
    DestroyMCallback(plain);
    EXPECT_EQ(g_lookups, 0);

    // Without the type, the library's own array values stand in; each need asks again.
    nyArray *value = with_args();
    // Each stored value is a need of its own.
    MCallback *early = MatrixToMCallback(value);
    EXPECT_EQ(g_lookups, 2);
    MCallback *copy = CopyMCallback(early);
    EXPECT_EQ(g_lookups, 4);
    nyDestroyArray(MCallbackToMatrix(copy));
    EXPECT_EQ(g_lookups, 6);
    EXPECT_EQ(CompareMCallback(early, copy), 1);
    EXPECT_EQ(g_made + g_returned + g_copied + g_destroyed, 0);

    // Once the repository answers, the type is used and never asked for again.
    g_answer = true;
    DestroyMCallback(copy); // two values destroyed, one lookup
    EXPECT_EQ(g_lookups, 7);
    EXPECT_EQ(g_destroyed, 2);
    MCallback *late = MatrixToMCallback(value);
    EXPECT_EQ(g_made, 2);
    nyDestroyArray(MCallbackToMatrix(late));
    EXPECT_EQ(g_returned, 2);
    MCallback *lateCopy = CopyMCallback(late);
    EXPECT_EQ(g_copied, 2);
    EXPECT_EQ(ExecuteMCallback(lateCopy, nullptr, nullptr), 1); // "f" is not a known function
    EXPECT_EQ(g_returned, 4);
    DestroyMCallback(late);
    DestroyMCallback(lateCopy);
    DestroyMCallback(early);
    EXPECT_EQ(g_destroyed, 8);
    EXPECT_EQ(g_lookups, 7);
    g_answer = false;
    DestroyMCallback(MatrixToMCallback(value));
    EXPECT_EQ(g_lookups, 7);
    EXPECT_EQ(g_made, 4);

    nyDestroyArray(value);
    qz_objtype_set_services(nullptr);
    EXPECT_EQ(qz_array_live_count(), arrays);
}

} // namespace
