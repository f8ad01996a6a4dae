// String comparison of the host layer: null is a value of its own, equal only to null.
#include "qzgui/qzgui.h"

#include <gtest/gtest.h>

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

TEST(HostStrings, NullDiffersFromEveryStringAndEqualsOnlyNull)
{
    const struct {
        const char *a, *b;
        int expected; // sign of utStrcmp(a, b)
    } cases[] = {
        {nullptr, nullptr, 0}, {nullptr, "", -1}, {"", nullptr, 1},  {nullptr, "a", -1},
        {"a", nullptr, 1},     {"", "", 0},       {"abc", "abc", 0}, {"abc", "abd", -1},
        {"b", "a", 1},         {"ab", "abc", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)"));
        EXPECT_EQ(sign(utStrcmp(c.a, c.b)), c.expected);
    }
}

// Callback equality compares optional strings through utStrcmp: the empty callback (an empty
// command) is not a callback without a command.
TEST(HostStrings, AnEmptyCommandIsNotAMissingOne)
{
    MCallback *empty = StringToMCallback("");
    MCallback *alsoEmpty = MatrixToMCallback(nullptr);
    nyArray *cell = nyCreateCellMatrix(1, 1);
    nySetCell(cell, 0, nyCreateString("f"));
    MCallback *byName = MatrixToMCallback(cell);
    nyDestroyArray(cell);
    EXPECT_EQ(CompareMCallback(empty, alsoEmpty), 1);
    EXPECT_EQ(CompareMCallback(empty, byName), 0);
    EXPECT_EQ(CompareMCallback(byName, empty), 0);
    DestroyMCallback(empty);
    DestroyMCallback(alsoEmpty);
    DestroyMCallback(byName);
}

} // namespace
