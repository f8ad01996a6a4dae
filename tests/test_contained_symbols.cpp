// A host that defines functions with the library's own names does not change what the
// library's internal calls reach: they bind to the library's definitions. The replaceable
// tables stay the one way to replace host services.
#include "qzgui/qzgui.h"

#include <gtest/gtest.h>

namespace {
int g_host_calls = 0;
} // namespace

// Same-named host functions, each of which would break the library if it reached them.
extern "C" {
void *utCallocWithCheck(size_t, size_t)
{
    ++g_host_calls;
    return nullptr;
}
int utStrcmp(const char *, const char *)
{
    ++g_host_calls;
    return 0;
}
void nyErrMsgTxt(const char *) { ++g_host_calls; }
}

namespace {

TEST(ContainedSymbols, TheLibraryCallsItsOwnDefinitions)
{
    g_host_calls = 0;
    MethodRec m = wm_Create(); // allocates with utCallocWithCheck
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(wm_GetScale(nullptr), 0.0);
    wm_Destroy(m);

    FontRec *a = create_font();
    FontRec *b = create_font();
    font_set_name(a, "Helvetica");
    font_set_name(b, "Courier");
    EXPECT_EQ(font_compare(a, b), 0); // compares the names with utStrcmp
    destroy_font(a);
    destroy_font(b);

    nyArray *number = nyCreateDoubleScalar(1.0);
    EXPECT_THROW(MatrixToMCallback(number), qzgui::HostError); // raised through nyErrMsgTxt
    nyDestroyArray(number);
    EXPECT_EQ(g_host_calls, 0);
}

} // namespace
