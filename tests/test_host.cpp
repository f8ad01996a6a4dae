// The default host services and their replacement.
#include "qzgui/host.h"

#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
std::vector<std::string> g_raised;
// Throws an int rather than a HostError, so a test can tell this handler from the default one.
[[noreturn]] void record_and_throw(const char *message)
{
    g_raised.push_back(message);
    throw 42;
}
} // namespace

TEST(HostServices, PartialTablesKeepDefaultsAndNullRestoresAll)
{
    // Null entries in a table mean keep the default, so s replaces raise_text alone.
    qzHostServices defaults, s = {};
    qz_host_default_services(&defaults);
    s.raise_text = record_and_throw;
    qz_host_set_services(&s);
    qzHostServices now;
    qz_host_get_services(&now);
    EXPECT_EQ(now.ut_malloc, defaults.ut_malloc);
    EXPECT_EQ(now.raise_number, defaults.raise_number);
    EXPECT_EQ(now.raise_text, &record_and_throw);
    EXPECT_THROW(nyErrMsgTxt("replaced"), int);
    EXPECT_EQ(g_raised, std::vector<std::string>({"replaced"}));
    qz_host_set_services(nullptr);
    qz_host_get_services(&now);
    EXPECT_EQ(now.raise_text, defaults.raise_text);
    try {
        nyErrorReturn("default again");
        FAIL();
    } catch (const qzgui::HostError &e) {
        EXPECT_EQ(e.number(), 0);
        EXPECT_EQ(e.message(), "default again");
    }
}

TEST(HostServices, CheckedAllocatorsRaiseOutOfMemory)
{
    qzHostServices s = {};
    // The unchecked calls hand this null back to the caller; the WithCheck variants turn it into
    // an error.
    s.ut_malloc = [](size_t) -> void * { return nullptr; };
    s.ut_calloc = [](size_t, size_t) -> void * { return nullptr; };
    qz_host_set_services(&s);
    EXPECT_EQ(utMalloc(8), nullptr);
    EXPECT_EQ(utStrdup("x"), nullptr);
    for (int which = 0; which < 2; ++which) {
        try {
            if (which == 0)
                utMallocWithCheck(8);
            else
                utCallocWithCheck(2, 8);
            FAIL();
        } catch (const qzgui::HostError &e) {
            EXPECT_EQ(e.number(), QZ_ERR_OUT_OF_MEMORY);
        }
    }
    // The default allocator has to be back before the utStrdup below, which would return null
    // under the failing one.
    qz_host_set_services(nullptr);
    utFree(nullptr);
    nyFree(nullptr);
    char *copy = utStrdup("text");
    EXPECT_STREQ(copy, "text");
    utFree(copy);
    EXPECT_EQ(utStrdup(nullptr), nullptr);
}

TEST(HostServices, Numbers)
{
    // Halves round away from zero. The last input is the largest double below 0.5: adding 0.5 and
    // taking the floor would give 1, because the sum itself rounds up to 1.
    struct { double in, out; } rounds[] = {{0.5, 1.0}, {-0.5, -1.0}, {1.5, 2.0}, {2.5, 3.0}, {-2.4, -2.0}, {0.49999999999999994, 0.0}};
    for (auto r : rounds) EXPECT_EQ(utRound(r.in), r.out) << r.in;
    EXPECT_EQ(utGetEps(), DBL_EPSILON);
    EXPECT_TRUE(std::isinf(utGetInf()) && utGetInf() > 0);
    // The two sides differ by about 5.6e-17, below DBL_EPSILON at about 2.2e-16.
    EXPECT_TRUE(utEqualWithinEps(0.1 + 0.2, 0.3));
    EXPECT_FALSE(utEqualWithinEps(1.0, 1.0 + 1e-9));
    EXPECT_FALSE(utEqualWithinEps(NAN, NAN));
}

TEST(HostServices, Strings)
{
    EXPECT_EQ(utStrcmp("abc", "abc"), 0);
    EXPECT_NE(utStrcmp("abc", "ABC"), 0);
    EXPECT_EQ(utStrcmpi("Helvetica", "hELVETICA"), 0);
    EXPECT_NE(utStrcmpi("Helvetica", "Helvetic"), 0);
    EXPECT_EQ(utStrncmpi("Times-Roman", "TIMES", 5), 0);
    // The shorter string ends at the fourth position, where the other has an e, so the limit of 5
    // still takes in the difference.
    EXPECT_NE(utStrncmpi("Times", "Tim", 5), 0);
}

TEST(HostServices, InterruptsUnwindOnlyWhenEnabled)
{
    // The setter returns the previous setting, so this also requires that interrupts were enabled
    // on entry.
    EXPECT_EQ(utSetInterruptEnabled(0), 1);
    qz_host_post_interrupt(); // held
    EXPECT_EQ(qz_host_interrupt_pending(), 1);
    try {
        // The explicit check raises a held interrupt even while interrupts are disabled, and
        // consumes it, so the second check returns.
        utLongjmpIfInterruptPending();
        FAIL();
    } catch (const qzgui::HostError &e) {
        EXPECT_EQ(e.number(), QZ_ERR_INTERRUPT);
    }
    EXPECT_EQ(qz_host_interrupt_pending(), 0);
    utLongjmpIfInterruptPending(); // nothing pending: returns
    EXPECT_EQ(utSetInterruptEnabled(1), 0);
    EXPECT_THROW(qz_host_post_interrupt(), qzgui::HostError);
    EXPECT_EQ(qz_host_interrupt_pending(), 0);
}

TEST(HostServices, PointerSetWalk)
{
    utSet set = utCreateSet();
    int a, b, c;
    EXPECT_EQ(utGetNextSetElement(set, nullptr), nullptr);
    utAddElementToSet(set, &a);
    utAddElementToSet(set, &b);
    utAddElementToSet(set, &a); // already there
    utAddElementToSet(set, &c);
    std::vector<void *> seen;
    // Null starts the walk, each element is the key to the next, and a null result marks the end.
    for (void *e = utGetNextSetElement(set, nullptr); e; e = utGetNextSetElement(set, e)) seen.push_back(e);
    EXPECT_EQ(seen.size(), 3u);
    utRemoveElementFromSet(set, &b);
    utRemoveElementFromSet(set, &b);
    seen.clear();
    for (void *e = utGetNextSetElement(set, nullptr); e; e = utGetNextSetElement(set, e)) seen.push_back(e);
    // Comparing whole vectors checks the order too: the remaining elements come back in the order
    // they were added.
    EXPECT_EQ(seen, std::vector<void *>({&a, &c}));
    utDestroySet(set);
    utDestroySet(nullptr);
}

TEST(ErrorTrap, BoundariesAndExceptionFunction)
{
    utErrorContext ctx = utGetErrorContext();
    // Depths are compared with this starting value, so boundaries already in place do not matter.
    // Index 0 is the innermost boundary, and the two are released in the reverse order of their
    // setting.
    int depth = ut_cleanup_boundary_depth(ctx);
    int r1, r2;
    ut_prevent_further_cleanup_fcn(ctx, &r1);
    ut_prevent_further_cleanup_fcn(ctx, &r2);
    EXPECT_EQ(ut_cleanup_boundary_depth(ctx), depth + 2);
    EXPECT_EQ(ut_cleanup_boundary(ctx, 0), &r2);
    EXPECT_EQ(ut_cleanup_boundary(ctx, 1), &r1);
    ut_allow_further_cleanup_fcn(ctx, &r2);
    ut_allow_further_cleanup_fcn(ctx, &r1);
    EXPECT_EQ(ut_cleanup_boundary_depth(ctx), depth);
    utExceptionFcn before = utSetExceptionFcn(utLongjmpFcn);
    EXPECT_EQ(utGetExceptionFcn(), &utLongjmpFcn);
    EXPECT_EQ(utSetExceptionFcn(before), &utLongjmpFcn);
    EXPECT_NE(utGetSetjmpData(), nullptr);
}
