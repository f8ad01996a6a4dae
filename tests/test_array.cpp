// The array, interpreter, capture, run-mode, request-queue and object-type services.
#include "qzgui/host.h"

#include "fault_injection.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Lets unique_ptr release arrays through the host, so they are freed even when an ASSERT or an
// exception leaves the test early.
struct ArrayDeleter {
    void operator()(nyArray *a) const { nyDestroyArray(a); }
};
using Arr = std::unique_ptr<nyArray, ArrayDeleter>;

// Fills by linear index and hands the elements over to the cell. There may be at most rows * cols
// of them, since nySetCell raises past the end; places not filled stay null.
nyArray *cell_of(std::vector<nyArray *> elements, size_t rows, size_t cols)
{
    nyArray *c = nyCreateCellMatrix(rows, cols);
    for (size_t i = 0; i < elements.size(); ++i) nySetCell(c, i, elements[i]);
    return c;
}

// Writes straight into the data with no bounds check, so values must not hold more than rows *
// cols numbers. With fewer, the rest stay 0.
nyArray *matrix(size_t rows, size_t cols, std::vector<double> values)
{
    nyArray *a = nyCreateDoubleMatrix(rows, cols);
    for (size_t i = 0; i < values.size(); ++i) nyGetPr(a)[i] = values[i];
    return a;
}

// Compares the number of live arrays before and after the test body. Arr locals are gone by the
// time TearDown runs, so what it finds was not released.
class ArrayTest : public ::testing::Test {
protected:
    void SetUp() override { live_ = qz_array_live_count(); }
    void TearDown() override { EXPECT_EQ(qz_array_live_count(), live_) << "arrays leaked"; }
    long live_ = 0;
};

TEST_F(ArrayTest, ClassesAndSizes)
{
    struct Case {
        const char *what;
        // A function and not an array, so the array is made inside the loop and owned by Arr from
        // the start.
        nyArray *(*make)();
        nyClassID cls;
        size_t rows, cols;
    };
    const Case cases[] = {
        {"empty string", [] { return nyCreateString(""); }, NY_CLASS_CHAR, 0, 0},
        {"null string", [] { return nyCreateString(nullptr); }, NY_CLASS_CHAR, 0, 0},
        {"text", [] { return nyCreateString("plot(x)"); }, NY_CLASS_CHAR, 1, 7},
        {"matrix", [] { return nyCreateDoubleMatrix(2, 3); }, NY_CLASS_DOUBLE, 2, 3},
        {"empty matrix", [] { return nyCreateDoubleMatrix(0, 0); }, NY_CLASS_DOUBLE, 0, 0},
        {"0-by-4 matrix", [] { return nyCreateDoubleMatrix(0, 4); }, NY_CLASS_DOUBLE, 0, 4},
        {"scalar", [] { return nyCreateDoubleScalar(2.5); }, NY_CLASS_DOUBLE, 1, 1},
        {"cell", [] { return nyCreateCellMatrix(1, 3); }, NY_CLASS_CELL, 1, 3},
        {"empty cell", [] { return nyCreateCellMatrix(0, 0); }, NY_CLASS_CELL, 0, 0},
        {"handle", [] { return nyCreateFunctionHandle("f"); }, NY_CLASS_FUNCTION, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Arr a(c.make());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(nyGetClassID(a.get()), c.cls);
        EXPECT_EQ(nyGetM(a.get()), c.rows);
        EXPECT_EQ(nyGetN(a.get()), c.cols);
        // For the 0-by-4 matrix this is 0 * 4 = 0, so it counts as empty although it has four
        // columns.
        EXPECT_EQ(nyGetNumberOfElements(a.get()), c.rows * c.cols);
        EXPECT_EQ(nyIsEmpty(a.get()), c.rows * c.cols == 0 ? 1 : 0);
        EXPECT_EQ(nyIsChar(a.get()), c.cls == NY_CLASS_CHAR);
        EXPECT_EQ(nyIsCell(a.get()), c.cls == NY_CLASS_CELL);
        EXPECT_EQ(nyIsDouble(a.get()), c.cls == NY_CLASS_DOUBLE);
        EXPECT_EQ(nyIsFunctionHandle(a.get()), c.cls == NY_CLASS_FUNCTION);
        // Each data accessor answers for its own class and gives null for the others. Empty arrays
        // are no exception: "" still has a text pointer and a 0-by-0 matrix a data pointer.
        EXPECT_EQ(nyGetChars(a.get()) != nullptr, c.cls == NY_CLASS_CHAR);
        EXPECT_EQ(nyGetPr(a.get()) != nullptr, c.cls == NY_CLASS_DOUBLE);
        EXPECT_EQ(nyGetCells(a.get()) != nullptr, c.cls == NY_CLASS_CELL);
        EXPECT_EQ(nyGetFunctionHandleName(a.get()) != nullptr, c.cls == NY_CLASS_FUNCTION);
    }
    // Null is an unknown, empty array to every query.
    EXPECT_EQ(nyGetClassID(nullptr), NY_CLASS_UNKNOWN);
    EXPECT_EQ(nyIsEmpty(nullptr), 1);
    EXPECT_EQ(nyGetNumberOfElements(nullptr), 0u);
    EXPECT_EQ(nyArrayToString(nullptr), nullptr);
    EXPECT_EQ(nyGetCell(nullptr, 0), nullptr);
    nyDestroyArray(nullptr);
}

TEST_F(ArrayTest, TextAndContents)
{
    Arr s(nyCreateString("ab c"));
    // The result belongs to the caller and is released with utFree, not with nyDestroyArray.
    char *text = nyArrayToString(s.get());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "ab c");
    EXPECT_NE(text, nyGetChars(s.get())); // a copy of its own
    utFree(text);
    Arr empty(nyCreateString(""));
    text = nyArrayToString(empty.get());
    // Empty text gives an allocated "", so null is left to mean that the array is not text.
    EXPECT_STREQ(text, "");
    utFree(text);
    Arr m(nyCreateDoubleMatrix(1, 1));
    EXPECT_EQ(nyArrayToString(m.get()), nullptr);
    EXPECT_EQ(nyGetPr(m.get())[0], 0.0); // zero-filled
    Arr h(nyCreateFunctionHandle("onClick"));
    EXPECT_STREQ(nyGetFunctionHandleName(h.get()), "onClick");
    // A handle is not text even though it has a name; the name is read through
    // nyGetFunctionHandleName.
    EXPECT_EQ(nyArrayToString(h.get()), nullptr);
    Arr scalar(nyCreateDoubleScalar(-3.25));
    EXPECT_EQ(nyGetPr(scalar.get())[0], -3.25);
}

TEST_F(ArrayTest, CellsOwnTheirElements)
{
    Arr c(nyCreateCellMatrix(2, 1));
    EXPECT_EQ(nyGetCell(c.get(), 0), nullptr); // unset elements are null
    // The cell owns the string from here on, so the test does not destroy it.
    nySetCell(c.get(), 0, nyCreateString("a"));
    nySetCell(c.get(), 1, nyCreateDoubleScalar(1));
    EXPECT_STREQ(nyGetChars(nyGetCell(c.get(), 0)), "a");
    EXPECT_EQ(nyGetCells(c.get())[1], nyGetCell(c.get(), 1));
    nySetCell(c.get(), 0, nyCreateString("b")); // the replaced element is destroyed
    EXPECT_STREQ(nyGetChars(nyGetCell(c.get(), 0)), "b");
    // Replacing destroys the old element, so this case must be told apart: otherwise the element
    // would be freed and then stored again.
    nySetCell(c.get(), 0, nyGetCell(c.get(), 0)); // storing the same element again keeps it
    EXPECT_STREQ(nyGetChars(nyGetCell(c.get(), 0)), "b");
    // Index 2 is one past the end of a 2-by-1 cell. Reading there gives null, while writing there
    // raises, as the next step shows.
    EXPECT_EQ(nyGetCell(c.get(), 2), nullptr);

    Arr element(nyCreateDoubleScalar(5));
    // A call that raises must not take the element over. Arr still owns it and would otherwise
    // free it a second time.
    EXPECT_THROW(nySetCell(c.get(), 2, element.get()), qzgui::HostError);
    Arr notCell(nyCreateDoubleScalar(5));
    EXPECT_THROW(nySetCell(notCell.get(), 0, element.get()), qzgui::HostError);
}

TEST_F(ArrayTest, CopiesAreEqualAndIndependent)
{
    // Both copy functions are held to the same contract: a deep copy that does not depend on its
    // source.
    nyArray *(*const copiers[])(const nyArray *) = {nyCreateSharedCopyNotOnArrayList, nyCreateSharedDataCopy};
    for (auto copier : copiers) {
        // A raw pointer because it is destroyed halfway through. The 2-by-2 cell mixes text, a
        // NaN, a nested cell and a null element, so copying has to recurse and cope with null.
        nyArray *original = cell_of({nyCreateString("f"), matrix(1, 2, {1, std::nan("")}),
                                     cell_of({nyCreateFunctionHandle("g")}, 1, 1), nullptr},
                                    2, 2);
        Arr copy(copier(original));
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy.get(), original);
        // The last argument decides whether NaN equals NaN. With 0, the single NaN inside element
        // 1 makes the whole cells unequal.
        EXPECT_EQ(nyAreMatricesEqualNanOptional(copy.get(), original, 1), 1);
        EXPECT_EQ(nyAreMatricesEqualNanOptional(copy.get(), original, 0), 0); // the NaN
        // From here on the copy has to stand alone; anything still shared with the original and
        // freed along with it would show below.
        nyDestroyArray(original);
        EXPECT_STREQ(nyGetChars(nyGetCell(copy.get(), 0)), "f");
        EXPECT_EQ(nyGetCell(copy.get(), 3), nullptr);
        EXPECT_STREQ(nyGetFunctionHandleName(nyGetCell(nyGetCell(copy.get(), 2), 0)), "g");
        EXPECT_EQ(copier(nullptr), nullptr);
    }
}

TEST_F(ArrayTest, Equality)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *what;
        nyArray *a, *b;
        int nanEqual, expected;
    };
    // The pairs are made up front and destroyed in the loop. In "text and number", 120 is the
    // character code of 'x', so the values agree and the class alone makes the arrays unequal.
    std::vector<Case> cases = {
        {"same text", nyCreateString("x"), nyCreateString("x"), 0, 1},
        {"other text", nyCreateString("x"), nyCreateString("y"), 0, 0},
        {"empty texts", nyCreateString(""), nyCreateString(nullptr), 0, 1},
        {"text and number", nyCreateString("x"), nyCreateDoubleScalar(120), 0, 0},
        {"empty of two classes", nyCreateString(""), nyCreateDoubleMatrix(0, 0), 0, 0},
        {"same numbers", matrix(1, 2, {1, 2}), matrix(1, 2, {1, 2}), 0, 1},
        {"other shape", matrix(1, 2, {1, 2}), matrix(2, 1, {1, 2}), 0, 0},
        {"other number", matrix(1, 2, {1, 2}), matrix(1, 2, {1, 3}), 0, 0},
        {"signed zeros", nyCreateDoubleScalar(0.0), nyCreateDoubleScalar(-0.0), 0, 1},
        {"NaN unequal", nyCreateDoubleScalar(nan), nyCreateDoubleScalar(nan), 0, 0},
        {"NaN equal", nyCreateDoubleScalar(nan), nyCreateDoubleScalar(nan), 1, 1},
        {"NaN and number", nyCreateDoubleScalar(nan), nyCreateDoubleScalar(1), 1, 0},
        {"same handle", nyCreateFunctionHandle("f"), nyCreateFunctionHandle("f"), 0, 1},
        {"other handle", nyCreateFunctionHandle("f"), nyCreateFunctionHandle("g"), 0, 0},
        {"handle and name", nyCreateFunctionHandle("f"), nyCreateString("f"), 0, 0},
        {"same cells", cell_of({nyCreateString("a"), nullptr}, 1, 2), cell_of({nyCreateString("a"), nullptr}, 1, 2), 0, 1},
        {"null element", cell_of({nyCreateString("a"), nullptr}, 1, 2),
         cell_of({nyCreateString("a"), nyCreateString("")}, 1, 2), 0, 0},
        {"nested NaN", cell_of({nyCreateDoubleScalar(nan)}, 1, 1), cell_of({nyCreateDoubleScalar(nan)}, 1, 1), 1, 1},
        {"array and null", nyCreateString(""), nullptr, 0, 0},
        {"two nulls", nullptr, nullptr, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Checked in both orders, because the result must not depend on which side holds the null,
        // the NaN or the other class.
        EXPECT_EQ(nyAreMatricesEqualNanOptional(c.a, c.b, c.nanEqual), c.expected);
        EXPECT_EQ(nyAreMatricesEqualNanOptional(c.b, c.a, c.nanEqual), c.expected);
        nyDestroyArray(c.a);
        nyDestroyArray(c.b);
    }
}

TEST_F(ArrayTest, ImpossibleSizesRaise)
{
    // The first two calls overflow the element count: huge * 2 and (huge / 4) squared do not fit
    // in size_t. The third has a count that fits, but at 8 bytes per double it needs about twice
    // huge.
    const size_t huge = std::numeric_limits<size_t>::max();
    EXPECT_THROW(nyCreateDoubleMatrix(huge, 2), qzgui::HostError);
    EXPECT_THROW(nyCreateCellMatrix(huge / 4, huge / 4), qzgui::HostError);
    EXPECT_THROW(nyCreateDoubleMatrix(huge / 4, 1), qzgui::HostError); // bytes overflow
}

TEST_F(ArrayTest, ExhaustedMemoryRaisesAndLeavesNothing)
{
    // Built before any failure is injected. Its nesting makes the copy below allocate many times,
    // so that failures also strike when part of the copy exists.
    Arr source(cell_of({nyCreateString("a"), nyCreateDoubleMatrix(2, 2),
                        cell_of({nyCreateFunctionHandle("h")}, 1, 1)},
                       3, 1));
    const long baseline = qz_array_live_count();
    // Each operation releases what it makes, so the live count returns to the baseline whether or
    // not an allocation failed. In the string conversion, the temporary Arr lasts to the end of
    // the expression and is destroyed on an error too.
    std::vector<std::function<void()>> ops = {
        [] { nyDestroyArray(nyCreateString("abc")); },
        [] { nyDestroyArray(nyCreateDoubleMatrix(3, 3)); },
        [] { nyDestroyArray(nyCreateFunctionHandle("f")); },
        [] { utFree(nyArrayToString(Arr(nyCreateString("abc")).get())); },
        [&] { nyDestroyArray(nyCreateSharedCopyNotOnArrayList(source.get())); },
    };
    for (size_t k = 0; k < ops.size(); ++k) {
        SCOPED_TRACE(k);
        // This form of the sweep reports just the index and whether an error was raised; the count
        // is what matters here, so threw is not used.
        qztest::sweep_allocations(ops[k], [&](long index, bool threw) {
            (void)threw;
            EXPECT_EQ(qz_array_live_count(), baseline) << "failing allocation " << index;
        });
    }
    // The error is the host's out-of-memory error.
    qztest::AllocationFaults faults(1);
    // The first allocation is set to fail, so the call must raise and there is no array to keep or
    // destroy.
    try {
        nyCreateString("x");
        ADD_FAILURE() << "no error";
    } catch (const qzgui::HostError &e) {
        EXPECT_EQ(e.number(), QZ_ERR_OUT_OF_MEMORY);
    }
    // No block may be left from the creation that was abandoned.
    EXPECT_EQ(faults.live_ny(), 0);
}

// --- contexts and error mode ---------------------------------------------------------------

TEST(ArrayContexts, NestAndRestore)
{
    // Read first, so the test makes no assumption about which contexts are in force when it
    // starts.
    nyAllocListContext outerAlloc = qz_array_current_alloc_list_context();
    nyArrayListContext outerArray = qz_array_current_array_list_context();
    // Entering installs a new context and returns the one it replaced, which is the value to hand
    // back when restoring.
    nyAllocListContext a1 = nyEnterNewAllocListContext();
    EXPECT_EQ(a1, outerAlloc);
    nyAllocListContext inner = qz_array_current_alloc_list_context();
    EXPECT_NE(inner, outerAlloc);
    nyAllocListContext a2 = nyEnterNewAllocListContext();
    EXPECT_EQ(a2, inner);
    EXPECT_NE(qz_array_current_alloc_list_context(), inner);
    // Unwound in reverse order: a2 brings back inner, then a1 brings back the outer context.
    nyRestorePreviousAllocListContext(a2);
    EXPECT_EQ(qz_array_current_alloc_list_context(), inner);
    nyRestorePreviousAllocListContext(a1);
    EXPECT_EQ(qz_array_current_alloc_list_context(), outerAlloc);

    nyArrayListContext l1 = nyEnterNewArrayListContext();
    EXPECT_EQ(l1, outerArray);
    EXPECT_NE(qz_array_current_array_list_context(), outerArray);
    nyExitArrayListContext(l1, 0, nullptr, 1);
    EXPECT_EQ(qz_array_current_array_list_context(), outerArray);

    int start = qz_array_error_mode();
    // The setter returns the mode it replaces, so the starting mode can be put back two steps
    // later.
    EXPECT_EQ(nySetErrorMode(1), start);
    EXPECT_EQ(qz_array_error_mode(), 1);
    EXPECT_EQ(nySetErrorMode(start), 1);
    EXPECT_EQ(qz_array_error_mode(), start);
}

// --- interpreter ---------------------------------------------------------------------------

struct Calls {
    // Adds up over all calls, whereas nargout and args describe the latest call.
    int count = 0;
    // Starts at -1 so that a call made with 0 outputs can be told from no call at all.
    int nargout = -1;
    std::vector<std::string> args;
};

// Stores what it was called with in the Calls object registered as its user pointer, then gives a
// text result and a status.
int record_call(void *user, int nargout, nyArray **result, int nargin, nyArray **argv)
{
    Calls *c = static_cast<Calls *>(user);
    ++c->count;
    c->nargout = nargout;
    c->args.clear();
    for (int i = 0; i < nargin; ++i) {
        const char *t = nyGetChars(argv[i]);
        // An argument that is not text has no character pointer and is recorded as "?".
        c->args.push_back(t ? t : "?");
    }
    *result = nyCreateString("answer");
    // A nonzero status shows that the interpreter passes the function's own return value through.
    return 7;
}

int raise_error(void *, int, nyArray **result, int, nyArray **)
{
    *result = nyCreateString("dropped"); // an error makes any result the function's to lose
    // Raises a HostError, so the return below is not reached and the result set above is left to
    // the interpreter to destroy.
    nyErrMsgTxt("boom");
    return 0;
}

class Interpreter : public ::testing::Test {
protected:
    void SetUp() override
    {
        live_ = qz_array_live_count();
        // The registration points into this fixture object, so TearDown has to clear it before the
        // object goes away.
        qz_interp_register_function("rec", record_call, &calls_);
        qz_interp_register_function("bad", raise_error, nullptr);
    }
    void TearDown() override
    {
        qz_interp_clear_functions();
        qz_interp_set_terminated(0);
        qz_interp_set_services(nullptr);
        // Catches a result that the interpreter dropped without destroying it, such as those from
        // calls that raise or have no output slot.
        EXPECT_EQ(qz_array_live_count(), live_);
    }
    Calls calls_;
    long live_ = 0;
};

TEST_F(Interpreter, FevalByNameAndHandle)
{
    nyArray *targets[] = {nyCreateString("rec"), nyCreateFunctionHandle("rec")};
    for (nyArray *target : targets) {
        // The first argument names the function and is not passed on: a count of 3 gives the
        // function two arguments, "a" and "b".
        nyArray *argv[] = {target, nyCreateString("a"), nyCreateString("b")};
        nyArray *result = nullptr;
        EXPECT_EQ(inFullFevalFcn(0, &result, 3, argv), 7);
        EXPECT_EQ(calls_.nargout, 0);
        EXPECT_EQ(calls_.args, (std::vector<std::string>{"a", "b"}));
        ASSERT_NE(result, nullptr);
        EXPECT_STREQ(nyGetChars(result), "answer");
        nyDestroyArray(result);
        // record_call writes through its result pointer without a check, so the interpreter has to
        // supply a slot of its own here.
        EXPECT_EQ(inFullFevalFcn(0, nullptr, 1, argv), 7); // no slot: the result is dropped
        // The arguments still belong to the caller after both calls; this loop also destroys the
        // target, which is argv[0].
        for (nyArray *a : argv) nyDestroyArray(a);
    }
    // Two targets with two calls each.
    EXPECT_EQ(calls_.count, 4);
}

TEST_F(Interpreter, FevalErrors)
{
    Arr unknown(nyCreateString("nosuch"));
    Arr number(nyCreateDoubleScalar(1));
    Arr bad(nyCreateFunctionHandle("bad"));
    struct Case {
        // With 0, the count has to be checked before argv[0] is read, because that entry is null.
        int argc;
        nyArray *first;
        const char *message;
    };
    const Case cases[] = {
        {1, unknown.get(), "Undefined function 'nosuch'."},
        {1, number.get(), "Argument must contain a string or function handle."},
        {0, nullptr, "Not enough input arguments."},
        {1, bad.get(), "boom"},
    };
    for (const Case &c : cases) {
        nyArray *argv[] = {c.first};
        nyArray *result = nullptr;
        try {
            inFullFevalFcn(0, &result, c.argc, argv);
            ADD_FAILURE() << c.message;
        } catch (const qzgui::HostError &e) {
            EXPECT_EQ(e.message(), c.message);
        }
        // This matters most for "bad", which sets a result before it raises: the caller must not
        // see it, and TearDown checks that it was destroyed.
        EXPECT_EQ(result, nullptr);
    }
}

TEST_F(Interpreter, EvalTakesTheCommandAsAFunctionName)
{
    // Surrounding white space and a closing semicolon are stripped. In "  rec ;" the blank before
    // the semicolon has to go too, or the name would be "rec ".
    const char *commands[] = {"rec", "  rec ;", "rec;", "\trec\n"};
    for (const char *command : commands) {
        SCOPED_TRACE(command);
        nyArray *result = nullptr;
        EXPECT_EQ(inEvalExpInWS(command, 0, 0, &result), 7);
        EXPECT_TRUE(calls_.args.empty());
        nyDestroyArray(result);
    }
    nyArray *result = nullptr;
    try {
        // Nothing is parsed as an assignment: the whole text is looked up as one name and quoted
        // in the error, whose wording differs from that of a failed feval.
        inEvalExpInWS("x = 1", 0, 0, &result);
        ADD_FAILURE();
    } catch (const qzgui::HostError &e) {
        EXPECT_EQ(e.message(), "Undefined function or variable 'x = 1'.");
    }
    // The function sets a result before raising, yet the caller's slot must stay null.
    EXPECT_THROW(inEvalExpInWS("bad", 0, 0, &result), qzgui::HostError);
    EXPECT_EQ(result, nullptr);

    qz_interp_register_function("rec", nullptr, nullptr); // removal
    EXPECT_THROW(inEvalExpInWS("rec", 0, 0, &result), qzgui::HostError);
}

TEST_F(Interpreter, TerminationAndReplacement)
{
    EXPECT_EQ(inIsTerminated(), 0);
    qz_interp_set_terminated(1);
    EXPECT_EQ(inIsTerminated(), 1);
    qz_interp_set_terminated(0);

    // All entries start as null; just the one set below replaces a default.
    qzInterpreterServices s = {};
    s.inEvalExpInWS = [](const char *, int, int, nyArray **) { return 42; };
    qz_interp_set_services(&s);
    EXPECT_EQ(inEvalExpInWS("anything", 0, 0, nullptr), 42);
    EXPECT_EQ(inIsTerminated(), 0); // null entries keep the defaults
    qzInterpreterServices now, defaults;
    // Reports the table in force with the defaults filled in, so the entry left null compares
    // equal to the default function.
    qz_interp_get_services(&now);
    qz_interp_default_services(&defaults);
    EXPECT_EQ(now.inFullFevalFcn, defaults.inFullFevalFcn);
    EXPECT_NE(now.inEvalExpInWS, defaults.inEvalExpInWS);
}

// --- output capture ------------------------------------------------------------------------

TEST(OutputCapture, RecordsNestAndRestore)
{
    // An assertion, because the later checks assume that no record is installed at the start.
    ASSERT_EQ(qz_io_current_capture(), nullptr);
    // The last argument limits the number of characters kept; -1 sets no limit.
    ioCaptureRec outer = ioCreateCaptureRec(nullptr, 0, 0, 0, 0, -1);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(qz_io_current_capture(), nullptr); // creating does not install
    // Installing remembers the record that was current before, and deleting this one brings that
    // back.
    ioSetCapture(outer, 0);
    EXPECT_EQ(qz_io_current_capture(), outer);
    qz_io_write("one ");

    // Six bytes hold the four permitted characters and the terminator, so it is the limit and not
    // the buffer size that cuts "two three" to "two ".
    char buffer[6];
    ioCaptureRec inner = ioCreateCaptureRec(buffer, sizeof buffer, 1, 0, 0, 4);
    ioSetCapture(inner, 0);
    qz_io_write("two three");
    EXPECT_STREQ(qz_io_capture_text(inner), "two "); // limit of 4 characters
    EXPECT_STREQ(buffer, "two ");
    EXPECT_STREQ(qz_io_capture_text(outer), "one two three"); // echoed on in full
    ioDeleteCaptureRec(inner);
    EXPECT_EQ(qz_io_current_capture(), outer);
    qz_io_write("four");
    // The pieces are joined as written: "one " plus "two three" plus "four", with no separator
    // added.
    EXPECT_STREQ(qz_io_capture_text(outer), "one two threefour");
    ioDeleteCaptureRec(outer);
    EXPECT_EQ(qz_io_current_capture(), nullptr);
    ioDeleteCaptureRec(nullptr);
    EXPECT_STREQ(qz_io_capture_text(nullptr), "");
}

TEST(OutputCapture, OutOfOrderDeleteUnlinks)
{
    ioCaptureRec a = ioCreateCaptureRec(nullptr, 0, 0, 0, 0, -1);
    ioCaptureRec b = ioCreateCaptureRec(nullptr, 0, 0, 0, 0, -1);
    ioSetCapture(a, 0);
    ioSetCapture(b, 0);
    // Record a lies beneath b, so b stays current but its link to a has to be removed. Otherwise
    // deleting b would make the freed a current again.
    ioDeleteCaptureRec(a);
    EXPECT_EQ(qz_io_current_capture(), b);
    ioDeleteCaptureRec(b);
    EXPECT_EQ(qz_io_current_capture(), nullptr);
}

TEST(OutputCapture, ExhaustedMemory)
{
    qztest::AllocationFaults faults(1);
    // The record itself is the first allocation; when it fails the result is null and no error is
    // raised.
    EXPECT_EQ(ioCreateCaptureRec(nullptr, 0, 0, 0, 0, -1), nullptr);
    faults.fail_at(2); // the text buffer
    // Creation uses the first allocation and succeeds. The text buffer is allocated on the first
    // write, which is where the second one fails.
    ioCaptureRec rec = ioCreateCaptureRec(nullptr, 0, 0, 0, 0, -1);
    ioSetCapture(rec, 0);
    EXPECT_THROW(qz_io_write("x"), qzgui::HostError);
    // The failed write leaves a valid record that reads as empty text and can still be deleted.
    EXPECT_STREQ(qz_io_capture_text(rec), "");
    ioDeleteCaptureRec(rec);
    EXPECT_EQ(faults.live_ut(), 0);
}

// --- run modes, request queue --------------------------------------------------------------

TEST(RunModesAndRequests, Defaults)
{
    EXPECT_EQ(svIsRuntimeMode(), 0);
    EXPECT_EQ(svIsStandaloneMode(), 0);
    // The two modes are independent flags, passed as runtime first and stand-alone second.
    qz_runmode_set(1, 0);
    EXPECT_EQ(svIsRuntimeMode(), 1);
    EXPECT_EQ(svIsStandaloneMode(), 0);
    qz_runmode_set(0, 1);
    EXPECT_EQ(svIsRuntimeMode(), 0);
    EXPECT_EQ(svIsStandaloneMode(), 1);
    qz_runmode_set(0, 0);

    // Clears requests, counts and the active flag that earlier tests may have left.
    qz_request_reset();
    // Returns the previous flag, so setting 1 gives 0 and the later call with 0 gives 1.
    EXPECT_EQ(mnSetOEMCallbackActive(1), 0);
    EXPECT_EQ(qz_request_oem_callback_active(), 1);
    EXPECT_EQ(mnSetOEMCallbackActive(0), 1);
    EXPECT_EQ(mnIqmIsRequestAvailable(), 0);
    qz_request_post();
    qz_request_post();
    // Answers yes or no, not how many: two posted requests still give 1. Reporting then takes both
    // at once, which is why the reported count is 2.
    EXPECT_EQ(mnIqmIsRequestAvailable(), 1);
    mnIqmReportRequest();
    EXPECT_EQ(mnIqmIsRequestAvailable(), 0);
    EXPECT_EQ(qz_request_reported_count(), 2);
    qz_request_reset();
}

// --- object types and exceptions ------------------------------------------------------------

TEST_F(ArrayTest, ArrayDataType)
{
    UDDataType *t = UDTypeRepository::getType("KESTAL array");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t, qz_objtype_builtin_array_type());
    EXPECT_STREQ(t->name, "KESTAL array");
    // Lookup is case-sensitive, and an unknown or null name gives null without an error.
    EXPECT_EQ(UDTypeRepository::getType("kestal array"), nullptr);
    EXPECT_EQ(UDTypeRepository::getType(nullptr), nullptr);

    Arr original(nyCreateString("arg"));
    void *value = t->converter->valueFromArray(t, original.get());
    original.reset(); // the value is a persistent copy of its own
    void *copy = t->copyValue(t, value);
    // Gives a new array that the caller owns, apart from the stored value. Both are therefore
    // released below, the array by nyDestroyArray and the value by destroyValue.
    nyArray *back = t->converter->arrayFromValue(t, copy);
    EXPECT_STREQ(nyGetChars(back), "arg");
    EXPECT_NE(static_cast<void *>(back), copy);
    nyDestroyArray(back);
    t->destroyValue(t, value);
    t->destroyValue(t, copy);

    // The replacement lookup knows no types, so even the built-in one disappears until a null
    // table brings the default back with the same type object.
    qzObjectTypeServices s = {[](const char *) -> UDDataType * { return nullptr; }};
    qz_objtype_set_services(&s);
    EXPECT_EQ(UDTypeRepository::getType("KESTAL array"), nullptr);
    qz_objtype_set_services(nullptr);
    EXPECT_EQ(UDTypeRepository::getType("KESTAL array"), t);
}

TEST(HostExceptions, MessageOutlivesTheException)
{
    Exception *e = new GenericException("it failed");
    EXPECT_STREQ(e->getMessage(), "it failed");
    // This pointer must stay valid after the delete, so the text cannot live inside the exception
    // object.
    const char *text = e->getTempStaticMessage();
    delete e;
    EXPECT_STREQ(text, "it failed");
    // A null message reads as empty text and not as a null pointer.
    Exception plain(nullptr);
    EXPECT_STREQ(plain.getMessage(), "");
}

// --- service tables ------------------------------------------------------------------------

TEST_F(ArrayTest, ServiceTablesKeepDefaultsForNullEntries)
{
    // Static, because the lambda has to convert to a plain function pointer and so cannot capture
    // a local.
    static int destroyed = 0;
    qzArrayServices s = {};
    // Counts the call and then forwards to the default function. Calling nyDestroyArray here would
    // lead straight back into this replacement.
    s.nyDestroyArray = [](nyArray *a) {
        ++destroyed;
        qzArrayServices d;
        qz_array_default_services(&d);
        d.nyDestroyArray(a);
    };
    qz_array_set_services(&s);
    nyDestroyArray(nyCreateString("x"));
    EXPECT_EQ(destroyed, 1);
    // A null table restores all defaults, so the next destroy no longer reaches the counter.
    qz_array_set_services(nullptr);
    nyDestroyArray(nyCreateString("x"));
    EXPECT_EQ(destroyed, 1);

    qzArrayContextServices c = {};
    c.nySetErrorMode = [](int) { return 99; };
    qz_array_context_set_services(&c);
    // The replacement answers without touching the real error mode, so there is nothing to put
    // back afterwards.
    EXPECT_EQ(nySetErrorMode(1), 99);
    // Both context entries were left null, so entering and restoring still work through the
    // defaults.
    nyRestorePreviousAllocListContext(nyEnterNewAllocListContext());
    qz_array_context_set_services(nullptr);

    // Replaces the runtime query alone; the stand-alone query falls back to the default and still
    // gives 0.
    qzRunModeServices r = {[] { return 1; }, nullptr};
    qz_runmode_set_services(&r);
    EXPECT_EQ(svIsRuntimeMode(), 1);
    EXPECT_EQ(svIsStandaloneMode(), 0);
    qz_runmode_set_services(nullptr);
    EXPECT_EQ(svIsRuntimeMode(), 0);

    // Just the middle entry, the availability query, is replaced, so it reports a request although
    // none was posted.
    qzRequestQueueServices q = {nullptr, [] { return 1; }, nullptr};
    qz_request_set_services(&q);
    EXPECT_EQ(mnIqmIsRequestAvailable(), 1);
    qz_request_set_services(nullptr);
    EXPECT_EQ(mnIqmIsRequestAvailable(), 0);

    // Record creation now gives null with no allocation failing, which callers have to accept as
    // having no capture.
    qzCaptureServices k = {[](char *, size_t, int, int, int, int) -> ioCaptureRec { return nullptr; },
                           nullptr, nullptr};
    qz_capture_set_services(&k);
    EXPECT_EQ(ioCreateCaptureRec(nullptr, 0, 0, 0, 0, -1), nullptr);
    qz_capture_set_services(nullptr);
}

} // namespace
