// Bumps, object types and object text, toolbar records, file-selection filters.
#include "qzgui/support.h"

#include "fault_injection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Checks bump maps, the names and text operations of tagged objects, toolbar records and the
// file-selection filter tables. The text tests replace the library's host callbacks with ones that
// log each call, and their fixture takes them out again afterwards. Where memory matters,
// AllocationFaults either just counts live blocks or, given a number n, makes the nth allocation
// fail. Failure tests then expect null from bumps and an exception from toolbars, with no block
// left over.
TEST(Bump, CreateReadsZeroWithSizeAndOffsets)
{
    Bump *b = CreateBump(3, 2, 5, 7);
    ASSERT_NE(b, nullptr);
    int32_t w = 0, h = 0, x = 0, y = 0;
    GetBumpSize(b, &w, &h);
    GetBumpOffsets(b, &x, &y);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 7);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(GetBumpBit(b, r, c), 0);
    // The cells hold height rows of width + 1 bytes, all zero.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(GetBumpData(b)[k], 0);
    SetBumpOffsets(b, -4, 9);
    GetBumpOffsets(b, &x, &y);
    EXPECT_EQ(x, -4);
    EXPECT_EQ(y, 9);
    DestroyBump(b);
}

TEST(Bump, BitsKeepLowByteAtStrideWidth)
{
    Bump *b = CreateBump(3, 2, 0, 0);
    ASSERT_NE(b, nullptr);
    struct Case {
        // Only the low eight bits are stored: 300 - 256 = 44, 256 becomes 0 and -1 becomes 255.
        int row, column, value, stored;
    } cases[] = {{1, 2, 300, 44}, {0, 0, 255, 255}, {0, 1, 256, 0}, {1, 0, -1, 255}, {0, 2, 0x1234, 0x34}};
    for (const Case &c : cases) {
        SetBumpBit(b, c.row, c.column, c.value);
        EXPECT_EQ(GetBumpBit(b, c.row, c.column), c.stored);
        // Cells are addressed with a stride of the width, not of width + 1, so row 1, column 2 is
        // byte 1 x 3 + 2 = 5.
        EXPECT_EQ(GetBumpData(b)[c.row * 3 + c.column], c.stored);
    }
    ClearBump(b);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(GetBumpData(b)[k], 0);
    DestroyBump(b);

    // Only the written cell changes.
    b = CreateBump(3, 2, 0, 0);
    SetBumpBit(b, 1, 2, 300);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(GetBumpBit(b, r, c), r == 1 && c == 2 ? 44 : 0);
    DestroyBump(b);
    // Both calls accept null and do nothing.
    ClearBump(nullptr);
    DestroyBump(nullptr);
}

TEST(Bump, EmptyAndRefusedSizes)
{
    // Zero by zero is a valid size that yields a real bump, which still has to be destroyed; only
    // negative sizes are refused.
    Bump *b = CreateBump(0, 0, 1, 1);
    ASSERT_NE(b, nullptr);
    ClearBump(b);
    DestroyBump(b);
    for (auto wh : {std::pair<int, int>{-1, 2}, {2, -1}, {-5, -5}}) {
        qztest::AllocationFaults faults;
        EXPECT_EQ(CreateBump(wh.first, wh.second, 0, 0), nullptr);
        EXPECT_EQ(faults.live_ut(), 0);
    }
}

TEST(Bump, AllocationFailureReturnsNull)
{
    // A bump takes two allocations. Failing the second is the harder case, because the first block
    // has to be given back before null is returned.
    for (long n : {1L, 2L}) {
        qztest::AllocationFaults faults(n);
        EXPECT_EQ(CreateBump(3, 2, 5, 7), nullptr);
        EXPECT_TRUE(faults.failed());
        EXPECT_EQ(faults.live_ut(), 0);
    }
    // The third allocation is never asked for, so creation succeeds and leaves its two blocks
    // live.
    qztest::AllocationFaults faults(3);
    Bump *b = CreateBump(3, 2, 5, 7);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(faults.live_ut(), 2);
    DestroyBump(b);
    EXPECT_EQ(faults.live_ut(), 0);
}

namespace {
struct Call {
    std::string what;
    void *object;
    intptr_t a, b;
};
// The host callbacks are plain function pointers and cannot capture, so what they record has to
// live in globals that SetUp clears.
std::vector<Call> g_calls;
const char *g_class_name = nullptr;
int32_t g_asked_tag = 0;

// The tests derived from this fixture may change the text tag and the host's answers freely, since
// both are set up afresh for each test.
struct TextHostFixture : ::testing::Test {
    void SetUp() override
    {
        g_calls.clear();
        g_class_name = nullptr;
        // The text tag is a library global that the tests overwrite, so its value is kept for
        // TearDown.
        saved_tag = TEXT_object;
        qzTextHost h = {};
        // Finish and info take one argument, so they log 0 as the second; bounds logs both.
        h.TextEditFinishFcn = [](void *o, intptr_t a) { g_calls.push_back({"finish", o, a, 0}); };
        h.TextEditInfoFcn = [](void *o, intptr_t a) { g_calls.push_back({"info", o, a, 0}); };
        h.text_ComputeBounds = [](void *o, intptr_t a, intptr_t b) { g_calls.push_back({"bounds", o, a, b}); };
        h.utGetClassName = [](int32_t tag) -> const char * {
            g_asked_tag = tag;
            return g_class_name;
        };
        qz_text_set_host(&h);
    }
    void TearDown() override
    {
        // A null host removes the recording callbacks, so later tests do not append to the log.
        qz_text_set_host(nullptr);
        TEXT_object = saved_tag;
    }
    int32_t saved_tag = 0;
};
} // namespace

TEST(ObjectType, NamesOfTheFixedTags)
{
    const char *names[] = {"uninitialized QZObject", "command_window", "root_window", "figure", "model",
                           "parameter dialog window", "block_diagram", "graph", "block", "line", "port",
                           "annotation", "line", "node"};
    // The position in the list is the tag itself, so the order of the names matters. Tags 9 and 12
    // share the name line.
    for (int32_t tag = 0; tag < 14; ++tag) EXPECT_STREQ(type_to_string(tag), names[tag]) << tag;
    EXPECT_STREQ(type_to_string(12), type_to_string(9));
    // The default host knows no other names.
    for (int32_t tag : {-1, 14, 1000, INT32_MIN}) EXPECT_STREQ(type_to_string(tag), "[object type out of range]");

    // The type is the first 32-bit field of any object; reading the wrong field would give 99.
    struct { int32_t tag; int32_t pad; } obj = {7, 99};
    EXPECT_EQ(get_any_object_type(&obj), 7);
}

TEST_F(TextHostFixture, OtherTagsAskTheHost)
{
    // The host is asked but its name is still null, and a null answer turns into the out-of-range
    // text.
    EXPECT_STREQ(type_to_string(-1), "[object type out of range]");
    EXPECT_EQ(g_asked_tag, -1);
    g_class_name = "uicontrol";
    EXPECT_STREQ(type_to_string(42), "uicontrol");
    EXPECT_EQ(g_asked_tag, 42);
    // Resetting the tag makes a later call to the host visible, since it would store 13.
    g_asked_tag = 0;
    EXPECT_STREQ(type_to_string(13), "node");
    EXPECT_EQ(g_asked_tag, 0); // named tags never reach the host
}

TEST_F(TextHostFixture, TextObjectsPassThrough)
{
    TEXT_object = 23;
    // An array whose first element is the tag is enough to stand in for an object here.
    int32_t text[2] = {23, 0};
    UpdateObjectText(text, 5);
    GetObjectTextInfo(text, -6);
    GetObjectTextBounds(text, 7, 8);
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[0].what, "finish");
    EXPECT_EQ(g_calls[0].object, text);
    EXPECT_EQ(g_calls[0].a, 5);
    EXPECT_EQ(g_calls[1].what, "info");
    EXPECT_EQ(g_calls[1].a, -6);
    EXPECT_EQ(g_calls[2].what, "bounds");
    EXPECT_EQ(g_calls[2].a, 7);
    EXPECT_EQ(g_calls[2].b, 8);

    // The tag is read at each call.
    TEXT_object = 3;
    int32_t figure[2] = {3, 0};
    GetObjectTextBounds(figure, 1, 2);
    // With the text tag now 3, an object of type 3 counts as text and produces a fourth call. A
    // tag cached from the earlier calls would have raised an error.
    EXPECT_EQ(g_calls.size(), 4u);
}

TEST_F(TextHostFixture, OtherObjectsRaiseTheSameError)
{
    TEXT_object = 23;
    int32_t figure[2] = {3, 0};
    using Op = void (*)(void *);
    const Op ops[] = {
        [](void *o) { UpdateObjectText(o, 1); },
        [](void *o) { GetObjectTextInfo(o, 1); },
        [](void *o) { GetObjectTextBounds(o, 1, 2); },
    };
    // The message names UpdateObjectText for all three operations, so its wording does not tell
    // which one was called.
    for (Op op : ops) {
        try {
            op(figure);
            ADD_FAILURE() << "no error";
        } catch (const qzgui::HostError &e) {
            EXPECT_EQ(e.number(), 0);
            EXPECT_EQ(e.message(), "Internal Error: unexpect object type in UpdateObjectText");
        }
    }
    // The type is checked before the host is reached, so a refused object leaves no trace in the
    // log.
    EXPECT_TRUE(g_calls.empty());
}

TEST(ObjectType, DefaultTextHostIsInert)
{
    qzTextHost h;
    qz_text_get_host(&h);
    ASSERT_NE(h.TextEditFinishFcn, nullptr);
    ASSERT_NE(h.utGetClassName, nullptr);
    EXPECT_EQ(utGetClassName(5), nullptr);
    // Using the current tag gets the object past the type check, so the three calls do reach the
    // default callbacks.
    int32_t text[1] = {TEXT_object};
    UpdateObjectText(text, 0);
    GetObjectTextInfo(text, 0);
    GetObjectTextBounds(text, 0, 0);
}

namespace {
// Takes the byte sizes of a record's two blocks, where a second size of 0 means that driverData
// must be null. Fresh blocks have to read as zero.
template <class R> void expect_blocks(R *r, size_t first, size_t second)
{
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->hostData, nullptr);
    std::vector<uint8_t> zeros(first, 0);
    EXPECT_EQ(std::memcmp(r->hostData, zeros.data(), first), 0);
    if (second) {
        ASSERT_NE(r->driverData, nullptr);
        // The zero buffer is only as long as the first block, so the comparison is cut to the
        // shorter of the two lengths.
        EXPECT_EQ(std::memcmp(r->driverData, zeros.data(), std::min(first, second)), 0);
    } else {
        EXPECT_EQ(r->driverData, nullptr);
    }
    EXPECT_EQ(r->userData, nullptr);
}
} // namespace

TEST(Toolbar, RecordsAndTheirBlocks)
{
    static_assert(sizeof(QZ_PushbuttonTool) == 3 * sizeof(void *), "three pointer fields");
    static_assert(sizeof(QZ_Toolbar) == 3 * sizeof(void *), "three pointer fields");
    qztest::AllocationFaults faults;
    QZ_PushbuttonTool *p = AllocateQZ_PushbuttonTool();
    expect_blocks(p, 28, 8);
    // One pushbutton record costs three allocations: the record itself and its two blocks.
    EXPECT_EQ(faults.live_ut(), 3);
    QZ_TogglebuttonTool *t = AllocateQZ_TogglebuttonTool();
    expect_blocks(t, 36, 8);
    QZ_Toolbar *bar = AllocateQZ_Toolbar();
    expect_blocks(bar, 36, 0);
    // Three for each tool and two for the toolbar, which has no second block, add up to 8.
    EXPECT_EQ(faults.live_ut(), 8);
    // The third field is not the deallocator's to free.
    int user = 0;
    // The pointer refers to a local variable, so a deallocator that freed it would go wrong here.
    p->userData = &user;
    DeallocateQZ_PushbuttonTool(p);
    DeallocateQZ_TogglebuttonTool(t);
    // The two blocks still live are the toolbar record and its host data.
    EXPECT_EQ(faults.live_ut(), 2);
    DeallocateQZ_Toolbar(bar);
    EXPECT_EQ(faults.live_ut(), 0);
    DeallocateQZ_PushbuttonTool(nullptr);
    DeallocateQZ_TogglebuttonTool(nullptr);
    DeallocateQZ_Toolbar(nullptr);
}

TEST(Toolbar, AllocationFailureRaisesErrorEighteen)
{
    struct Case {
        const char *name;
        void (*op)();
        long allocations;
    } cases[] = {
        {"push", [] { DeallocateQZ_PushbuttonTool(AllocateQZ_PushbuttonTool()); }, 3},
        {"toggle", [] { DeallocateQZ_TogglebuttonTool(AllocateQZ_TogglebuttonTool()); }, 3},
        {"toolbar", [] { DeallocateQZ_Toolbar(AllocateQZ_Toolbar()); }, 2},
    };
    for (const Case &c : cases) {
        long last = 0;
        // The sweep fails one allocation after another until a run completes. With three
        // allocations, runs 1 to 3 throw and run 4 does not, so the last index is 4.
        qztest::sweep_allocations(c.op, [&](long index, bool threw) {
            last = index;
            EXPECT_EQ(threw, index <= c.allocations) << c.name << " " << index;
        });
        EXPECT_EQ(last, c.allocations + 1) << c.name;
        // A second pass looks at what the sweep does not: the error number, and that blocks
        // obtained before the failure are released again.
        for (long n = 1; n <= c.allocations; ++n) {
            qztest::AllocationFaults faults(n);
            try {
                c.op();
                ADD_FAILURE() << c.name;
            } catch (const qzgui::HostError &e) {
                EXPECT_EQ(e.number(), 18);
            }
            EXPECT_EQ(faults.live_ut(), 0) << c.name << " " << n;
        }
    }
}

namespace {
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    // The loop runs one step past the last character so that the final piece is stored too: "a;b"
    // gives "a" and "b", and an empty string gives one empty piece.
    for (size_t k = 0; k <= s.size(); ++k)
        if (k == s.size() || s[k] == sep) {
            out.push_back(s.substr(start, k - start));
            start = k + 1;
        }
    return out;
}
} // namespace

TEST(FsbFilters, ShapeOfTheRows)
{
    // The loops below index nine rows, so a different count has to stop the test here.
    ASSERT_EQ(uiNumFsbDefaultFilters(), 9);
    const char *const *desc = uiFsbDefaultFilterStrings();
    const char *const *pats = uiFsbDefaultFilterValues();
    EXPECT_STREQ(desc[8], "All Files (*.*)");
    EXPECT_STREQ(pats[8], "*.*");

    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 9; ++i) {
        ASSERT_NE(desc[i], nullptr);
        ASSERT_NE(pats[i], nullptr);
        rows.push_back(split(pats[i], ';'));
        for (const std::string &p : rows.back()) {
            EXPECT_GE(p.size(), 3u) << i;
            EXPECT_EQ(p.compare(0, 2, "*."), 0) << p;
            // The search begins after the leading "*." and rejects further wildcards, separators
            // and spaces. "*.*" has a star at that position and needs its exception.
            EXPECT_EQ(p.find_first_of("*;, ", 2) == std::string::npos || p == "*.*", true) << p;
        }
        // Row 0 combines other rows and its description carries no pattern list, so it is checked
        // separately below.
        if (i >= 1) {
            // The description ends with the row's patterns in parentheses, comma-separated.
            std::string joined;
            for (size_t k = 0; k < rows.back().size(); ++k) joined += (k ? "," : "") + rows.back()[k];
            const std::string d = desc[i], tail = "(" + joined + ")";
            // The description must be at least as long as the tail, or the subtraction in the next
            // check would wrap around.
            ASSERT_GE(d.size(), tail.size());
            EXPECT_EQ(d.substr(d.size() - tail.size()), tail) << i;
        }
    }
    EXPECT_EQ(std::string(desc[0]).find('('), std::string::npos);
    // The first entry is a filler that the loop skips; row 0 is compared with the combined list
    // instead.
    const size_t counts[] = {0, 1, 1, 1, 1, 1, 7, 1, 1};
    for (int i = 1; i < 9; ++i) EXPECT_EQ(rows[i].size(), counts[i]) << i;

    // Row 0: rows 1 to 7 in order, of row 6 its first three patterns.
    std::vector<std::string> all;
    for (int i = 1; i <= 7; ++i)
        for (size_t k = 0; k < rows[i].size() && (i != 6 || k < 3); ++k) all.push_back(rows[i][k]);
    // Rows 1 to 5 and row 7 give one pattern each and row 6 gives three of its seven, so row 0
    // holds nine patterns.
    EXPECT_EQ(rows[0], all);
    EXPECT_EQ(uiFsbDefaultFilterStrings(), desc); // the same static arrays each time
    EXPECT_EQ(uiFsbDefaultFilterValues(), pats);
}
