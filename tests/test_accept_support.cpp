// Acceptance checks of callbacks and the support records, through the public headers only.
#include "byte_stream.h"
#include "qzgui/qzgui.h"

#include "fault_injection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Compared as a whole with HostError::message(), so a changed word or added prefix in the raised
// text fails the check.
const char kUnsupported[] =
    "Value must be a string, a function handle, or a cell array containing string or function handle";
// All three object text calls are expected to raise this one text, GetObjectTextInfo and
// GetObjectTextBounds included, although it names UpdateObjectText. It is matched character for
// character.
const char kNotText[] = "Internal Error: unexpect object type in UpdateObjectText";

// =============================================================================================
// Callbacks
// =============================================================================================

// A small recording host: the interpreter and capture calls, and the current callback object.
std::vector<std::string> g_calls;
// Both tables are filled at the start of SetUp. The rec_ functions log or count and then forward
// through them, so a callback under test really reaches the registered user function.
qzInterpreterServices g_interp_defaults;
qzCaptureServices g_capture_defaults;
// Owned here: set_object destroys the old array and stores a copy. SetUp resets the pointer
// without destroying anything, which works because TearDown has already emptied it through
// set_object(nullptr).
nyArray *g_current_object = nullptr; // the host's own copy of its current object
int g_created_captures = 0;

// The entry is logged before forwarding, so a command that raises still leaves its trace in
// g_calls.
int rec_eval(const char *command, int nargout, int options, nyArray **result)
{
    g_calls.push_back(std::string("eval:") + command);
    return g_interp_defaults.inEvalExpInWS(command, nargout, options, result);
}
// argc counts the function as well as its arguments: a callback with two saved arguments logs
// "feval:5", for function, object, event and the two saved values.
int rec_feval(int nargout, nyArray **result, int argc, nyArray **argv)
{
    g_calls.push_back("feval:" + std::to_string(argc));
    return g_interp_defaults.inFullFevalFcn(nargout, result, argc, argv);
}
// Not logged, so a test that finds g_calls empty has shown that no eval or feval took place,
// whatever was asked about termination.
int rec_terminated() { return g_interp_defaults.inIsTerminated(); }
// Counts the captures made. The tests use the count to show that a callback that does not run
// creates none, and that one that runs creates exactly one.
ioCaptureRec rec_create_capture(char *b, size_t n, int echo, int flags, int mode, int limit)
{
    ++g_created_captures;
    return g_capture_defaults.ioCreateCaptureRec(b, n, echo, flags, mode, limit);
}

nyArray *get_object() { return g_current_object; }
// The copy is made before the old array is destroyed, so passing in the array held at the moment
// still works. A null object must leave g_current_object null; the tests and TearDown rely on that
// to mean "no current object".
void set_object(nyArray *object)
{
    nyArray *copy = nyCreateSharedCopyNotOnArrayList(object);
    nyDestroyArray(g_current_object);
    g_current_object = copy;
}

// What the interpreter function saw on its last call.
struct Seen {
    // Stays -1 until user_function has been called, which keeps "not called" apart from "called
    // with no arguments".
    int nargin = -1;
    std::vector<std::string> texts; // character arguments; "#" + value for a double; "?" otherwise
    std::string currentObject; // describe() of the host's current object during the call
};
Seen g_seen;
bool g_raise = false;
int g_status = 0;

// Turns an array into a short text, so that argument lists can be compared as string vectors. Null
// is tested first because absent object and event arguments arrive as null pointers. A double is
// cut to an integer, so 2.0 gives "#2", and 2.5 would as well; test values should be whole
// numbers. Function handles and cells give "?".
std::string describe(const nyArray *a)
{
    if (!a) return "null";
    if (nyIsChar(a)) return nyGetChars(a) ? nyGetChars(a) : "";
    if (nyIsDouble(a) && nyGetNumberOfElements(a) == 1) return "#" + std::to_string(static_cast<int>(nyGetPr(a)[0]));
    return "?";
}

// Registered as "userfn". It takes its snapshot of arguments and current object before it may
// raise, so g_seen is valid in the error cases too. With g_raise set, the error leaves the
// function and g_status is not returned.
int user_function(void *, int, nyArray **, int nargin, nyArray **argv)
{
    g_seen.nargin = nargin;
    g_seen.texts.clear();
    for (int i = 0; i < nargin; ++i) g_seen.texts.push_back(describe(argv[i]));
    g_seen.currentObject = describe(g_current_object);
    if (g_raise) nyErrMsgTxt("user error");
    return g_status;
}

// Hands the elements over to the new cell: destroying the cell releases them too, so a caller must
// not destroy them itself. rows x cols must be at least the number of elements.
nyArray *cell(std::vector<nyArray *> elements, size_t rows, size_t cols)
{
    nyArray *c = nyCreateCellMatrix(rows, cols);
    for (size_t i = 0; i < elements.size(); ++i) nySetCell(c, i, elements[i]);
    return c;
}

// Destroys the input right after the conversion, so the callback must hold its own copies or
// references of whatever it keeps. If the conversion raises, the input is not destroyed; the test
// of unsupported values therefore calls MatrixToMCallback directly.
MCallback *from(nyArray *value)
{
    MCallback *cb = MatrixToMCallback(value);
    nyDestroyArray(value);
    return cb;
}

// Installs the recording host around each test and checks at the end that no array is left. A test
// must therefore release each callback and array it makes, including those built for a table of
// cases.
class AcceptCallback : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The defaults are fetched first because the recorders installed below forward through
        // these tables.
        qz_interp_default_services(&g_interp_defaults);
        qz_capture_default_services(&g_capture_defaults);
        qzInterpreterServices i = {rec_eval, rec_feval, rec_terminated};
        qz_interp_set_services(&i);
        qzCaptureServices c = {rec_create_capture, nullptr, nullptr};
        qz_capture_set_services(&c);
        qz_interp_register_function("userfn", user_function, nullptr);
        MCallbackRegisterGetCallbackObjectFcn(get_object);
        MCallbackRegisterSetCallbackObjectFcn(set_object);
        g_calls.clear();
        g_seen = Seen();
        g_raise = false;
        g_status = 0;
        g_created_captures = 0;
        g_current_object = nullptr;
        // Taken last, so that arrays created by the setup itself belong to the baseline and are
        // not reported as left behind.
        arrays_ = qz_array_live_count();
    }
    void TearDown() override
    {
        // The host functions are unhooked before the held object is dropped. set_object(nullptr)
        // has to come before the final count, since the copy in g_current_object would otherwise
        // show up as a leftover array.
        MCallbackRegisterGetCallbackObjectFcn(nullptr);
        MCallbackRegisterSetCallbackObjectFcn(nullptr);
        set_object(nullptr);
        qz_interp_clear_functions();
        qz_interp_set_terminated(0);
        qz_interp_set_services(nullptr);
        qz_capture_set_services(nullptr);
        EXPECT_EQ(qz_array_live_count(), arrays_) << "arrays left behind";
    }
    long arrays_ = 0;
};

// A null pointer, a 0x0 double, an empty string and a 0x0 cell must all become the same callback:
// an empty command string with the function fields unset. The makers are functions, so each array
// is built inside its own loop turn and consumed there by from().
TEST_F(AcceptCallback, EmptyValuesGiveTheEmptyCallbackThatNeverRuns)
{
    const std::vector<std::function<nyArray *()>> values = {
        [] { return nullptr; },
        [] { return nyCreateDoubleMatrix(0, 0); },
        [] { return nyCreateString(""); },
        [] { return nyCreateCellMatrix(0, 0); },
    };
    for (size_t k = 0; k < values.size(); ++k) {
        SCOPED_TRACE(k);
        MCallback *cb = from(values[k]());
        ASSERT_NE(cb, nullptr);
        EXPECT_EQ(cb->refCount, 1);
        // The text is an allocated empty string rather than null. A set cmdString marks a command,
        // so the empty callback counts as a command without text.
        ASSERT_NE(cb->cmdString, nullptr);
        EXPECT_STREQ(cb->cmdString, "");
        EXPECT_EQ(cb->fcnName, nullptr);
        EXPECT_EQ(cb->fcnHandle, nullptr);
        EXPECT_EQ(cb->savedArgs, nullptr);
        EXPECT_EQ(cb->numSavedArgs, 0);
        nyArray *back = MCallbackToMatrix(cb);
        EXPECT_TRUE(nyIsChar(back));
        EXPECT_TRUE(nyIsEmpty(back));
        nyDestroyArray(back);
        EXPECT_EQ(IsMCallbackExecutable(cb), 0);
        // Having nothing to run is not a failure: the result is 0, the same as for a successful
        // run. The two checks after it show that neither the interpreter nor the output capture
        // was touched.
        EXPECT_EQ(ExecuteMCallback(cb, nullptr, nullptr), 0);
        EXPECT_TRUE(g_calls.empty());
        EXPECT_EQ(g_created_captures, 0);
        DestroyMCallback(cb);
    }
}

// Converts a value to a callback and back, and compares class, size and content. The result need
// not have the shape of the input, as the table shows for rows and for a cell that holds just a
// handle.
TEST_F(AcceptCallback, ConversionBackKeepsTheShapeOfEachKind)
{
    struct Case {
        const char *what;
        std::function<nyArray *()> make;
        nyClassID backClass;
        size_t rows, cols;
        std::vector<std::string> elements; // describe() of the cell elements; the text otherwise
    };
    // A cell with only a handle comes back as the bare handle, whereas a cell with only a name
    // stays a 1x1 cell: as a plain string it would read as a command. With saved arguments the
    // result is a column, so a 1x3 row returns as 3x1.
    const std::vector<Case> cases = {
        {"command", [] { return nyCreateString("userfn"); }, NY_CLASS_CHAR, 1, 6, {"userfn"}},
        {"bare handle", [] { return nyCreateFunctionHandle("userfn"); }, NY_CLASS_FUNCTION, 1, 1, {}},
        {"cell of only a handle", [] { return cell({nyCreateFunctionHandle("userfn")}, 1, 1); }, NY_CLASS_FUNCTION, 1,
         1, {}},
        {"cell of only a name", [] { return cell({nyCreateString("userfn")}, 1, 1); }, NY_CLASS_CELL, 1, 1,
         {"userfn"}},
        {"row of handle and two arguments",
         [] { return cell({nyCreateFunctionHandle("userfn"), nyCreateDoubleScalar(4), nyCreateString("b")}, 1, 3); },
         NY_CLASS_CELL, 3, 1, {"?", "#4", "b"}},
        {"name and two arguments in a column",
         [] { return cell({nyCreateString("userfn"), nyCreateString("a"), nyCreateDoubleScalar(9)}, 3, 1); },
         NY_CLASS_CELL, 3, 1, {"userfn", "a", "#9"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MCallback *cb = from(c.make());
        ASSERT_NE(cb, nullptr);
        nyArray *back = MCallbackToMatrix(cb);
        EXPECT_EQ(nyGetClassID(back), c.backClass);
        EXPECT_EQ(nyGetM(back), c.rows);
        EXPECT_EQ(nyGetN(back), c.cols);
        if (c.backClass == NY_CLASS_CELL) {
            ASSERT_EQ(nyGetNumberOfElements(back), c.elements.size());
            for (size_t i = 0; i < c.elements.size(); ++i) EXPECT_EQ(describe(nyGetCell(back, i)), c.elements[i]) << i;
            // describe() gives "?" for a handle as for other kinds it has no text for, so the
            // class and the function name need checks of their own.
            if (c.elements[0] == "?") {
                EXPECT_TRUE(nyIsFunctionHandle(nyGetCell(back, 0)));
                EXPECT_STREQ(nyGetFunctionHandleName(nyGetCell(back, 0)), "userfn");
            }
        } else if (c.backClass == NY_CLASS_FUNCTION) {
            EXPECT_STREQ(nyGetFunctionHandleName(back), "userfn");
        } else {
            EXPECT_EQ(describe(back), c.elements[0]);
        }
        nyDestroyArray(back);
        DestroyMCallback(cb);
    }
}

// Covers a number, a cell whose first element is neither text nor handle, and a cell nested in a
// cell. In the second case the elements after the first would be valid saved arguments, so the
// first element alone must cause the rejection.
TEST_F(AcceptCallback, UnsupportedValuesRaiseTheMessageAndLeaveNothing)
{
    const std::vector<std::function<nyArray *()>> values = {
        [] { return nyCreateDoubleScalar(1); },
        [] { return cell({nyCreateDoubleScalar(1), nyCreateString("saved"), nyCreateString("too")}, 1, 3); },
        [] { return cell({cell({nyCreateString("userfn")}, 1, 1)}, 1, 1); },
    };
    for (size_t k = 0; k < values.size(); ++k) {
        SCOPED_TRACE(k);
        nyArray *value = values[k]();
        // Counted after the value exists, so an equal count afterwards means two things: the
        // failed conversion left no array of its own and did not destroy the caller's value.
        const long arrays = qz_array_live_count();
        qztest::AllocationFaults counting;
        try {
            MatrixToMCallback(value);
            ADD_FAILURE() << "no error";
        } catch (const qzgui::HostError &e) {
            EXPECT_EQ(e.message(), kUnsupported);
        }
        EXPECT_EQ(counting.live_ut(), 0);
        EXPECT_EQ(qz_array_live_count(), arrays); // saved arguments went with the object
        // A failed conversion does not take the value over, so it is still the caller's to
        // destroy.
        nyDestroyArray(value);
    }
}

// Two callbacks are equal when they are of the same kind, with the same text or handle and the
// same saved arguments. Each pair is compared in both directions, and a copy of the first must
// relate to the second just as the first does.
TEST_F(AcceptCallback, Equality)
{
    auto cmd = [](const char *t) { return StringToMCallback(t); };
    // Puts the function name in front of the arguments and wraps them in a row cell. The cell
    // matters even without arguments: it makes "userfn" a function name, while the plain string
    // would be a command.
    auto name = [](std::vector<nyArray *> args) {
        args.insert(args.begin(), nyCreateString("userfn"));
        return from(cell(args, 1, args.size()));
    };
    auto hnd = [](const char *f, std::vector<nyArray *> args) {
        args.insert(args.begin(), nyCreateFunctionHandle(f));
        return from(cell(args, 1, args.size()));
    };
    struct Case {
        const char *what;
        std::function<MCallback *()> a, b;
        int equal;
    };
    // The same word "userfn" as command, name and handle gives three unequal callbacks. Command
    // text is compared exactly, so one trailing space is a difference. A cell with just a handle
    // equals the bare handle. Arguments are varied in first and last place, so a comparison that
    // stops early or skips an end would be noticed.
    const std::vector<Case> cases = {
        {"same command text", [&] { return cmd("userfn"); }, [&] { return from(nyCreateString("userfn")); }, 1},
        {"other command text", [&] { return cmd("userfn"); }, [&] { return cmd("userfn "); }, 0},
        {"command and function name", [&] { return cmd("userfn"); }, [&] { return name({}); }, 0},
        {"command and function handle", [&] { return cmd("userfn"); }, [&] { return hnd("userfn", {}); }, 0},
        {"name and handle", [&] { return name({}); }, [&] { return hnd("userfn", {}); }, 0},
        {"equal handles", [&] { return hnd("userfn", {}); }, [&] { return from(nyCreateFunctionHandle("userfn")); }, 1},
        {"equal handles, other argument counts", [&] { return hnd("userfn", {}); },
         [&] { return hnd("userfn", {nyCreateDoubleScalar(1)}); }, 0},
        {"other handles", [&] { return hnd("userfn", {}); }, [&] { return hnd("other", {}); }, 0},
        {"equal arguments", [&] { return name({nyCreateDoubleScalar(1), nyCreateString("x")}); },
         [&] { return name({nyCreateDoubleScalar(1), nyCreateString("x")}); }, 1},
        {"first argument differs", [&] { return name({nyCreateDoubleScalar(2), nyCreateString("x")}); },
         [&] { return name({nyCreateDoubleScalar(1), nyCreateString("x")}); }, 0},
        {"last argument differs", [&] { return name({nyCreateDoubleScalar(1), nyCreateString("x")}); },
         [&] { return name({nyCreateDoubleScalar(1), nyCreateString("y")}); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MCallback *a = c.a(), *b = c.b();
        EXPECT_EQ(CompareMCallback(a, b), c.equal);
        EXPECT_EQ(CompareMCallback(b, a), c.equal);
        EXPECT_EQ(a->isEqual(b), c.equal == 1);
        EXPECT_EQ(CompareMCallback(a, nullptr), 0);
        EXPECT_EQ(CompareMCallback(nullptr, b), 0);
        MCallback *copy = CopyMCallback(a);
        EXPECT_EQ(CompareMCallback(copy, a), 1);
        EXPECT_EQ(CompareMCallback(copy, b), c.equal);
        DestroyMCallback(copy);
        DestroyMCallback(a);
        DestroyMCallback(b);
    }
    // Null equals null, whereas the loop above expects 0 for null against a callback.
    EXPECT_EQ(CompareMCallback(nullptr, nullptr), 1);
}

// The function receives object, event and then the saved arguments in their stored order, whether
// it was given by name or by handle. Execution borrows object and event, so the caller still has
// to destroy them.
TEST_F(AcceptCallback, FunctionCallbacksPassFunctionObjectEventAndSavedArguments)
{
    struct Case {
        const char *what;
        nyArray *first;
    };
    // These two arrays are created once with the table and consumed by from(cell(...)) in the
    // loop, so each entry can be used for one pass only.
    const Case cases[] = {{"by name", nyCreateString("userfn")}, {"by handle", nyCreateFunctionHandle("userfn")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MCallback *cb = from(cell({c.first, nyCreateString("s1"), nyCreateDoubleScalar(2)}, 1, 3));
        nyArray *object = nyCreateString("obj"), *event = nyCreateString("evt");
        g_calls.clear();
        EXPECT_EQ(ExecuteMCallback(cb, object, event), 0);
        // Five values go to the interpreter, but user_function sees four: the function itself is
        // the first of the five and is not passed on to it.
        EXPECT_EQ(g_calls, (std::vector<std::string>{"feval:5"}));
        EXPECT_EQ(g_seen.nargin, 4);
        EXPECT_EQ(g_seen.texts, (std::vector<std::string>{"obj", "evt", "s1", "#2"}));
        EXPECT_EQ(g_seen.currentObject, "obj");   // current while it runs
        EXPECT_EQ(g_current_object, nullptr);    // and the previous one (none) afterwards
        // Neither argument is taken over.
        EXPECT_STREQ(nyGetChars(object), "obj");
        EXPECT_STREQ(nyGetChars(event), "evt");
        nyDestroyArray(object);
        nyDestroyArray(event);
        DestroyMCallback(cb);
    }
}

// Checks the result of ExecuteMCallback and that it puts back the state it changes: current
// object, interrupt flag, array error mode, exception handler, cleanup depth and error return
// data. The same checks follow runs that raise, where an early exit could skip the restoring.
TEST_F(AcceptCallback, OutcomesAndTheObjectCurrentBefore)
{
    struct Case {
        const char *what;
        bool command;
        bool raise;
        int status;
        int expected;
    };
    // A raised error gives 1 for both kinds. A status of 3 gives 1 for a command but 0 for a
    // function, because the status of the function call is not looked at.
    const Case cases[] = {
        {"command runs", true, false, 0, 0},
        {"command raises", true, true, 0, 1},
        {"command reports a failing status", true, false, 3, 1},
        {"function runs", false, false, 0, 0},
        {"function raises", false, true, 0, 1},
        {"function status is not examined", false, false, 3, 0},
    };
    nyArray *before = nyCreateString("previous");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MCallback *cb = c.command ? StringToMCallback("userfn") : from(nyCreateFunctionHandle("userfn"));
        nyArray *object = nyCreateString("obj");
        g_raise = c.raise;
        g_status = c.status;
        // The host keeps its own copy, so "before" still belongs to the test and is destroyed
        // after the loop.
        set_object(before);
        // Switches interrupts off and keeps the earlier setting. Starting from the off state shows
        // that the execution restores the value it found instead of simply switching interrupts
        // on.
        const int interrupts = utSetInterruptEnabled(0);
        const int mode = qz_array_error_mode();
        const utExceptionFcn handler = utGetExceptionFcn();
        const int depth = ut_cleanup_boundary_depth(utGetErrorContext());
        // Copied byte for byte with an explicit length, because the data may hold zero bytes at
        // which an ordinary C string would end.
        const std::string errorReturn(static_cast<const char *>(utGetSetjmpData()), UT_SETJMP_DATA_SIZE);
        EXPECT_EQ(ExecuteMCallback(cb, object, nullptr), c.expected);
        EXPECT_EQ(g_seen.currentObject, "obj");
        // The current object is again "previous", also after an error.
        ASSERT_NE(g_current_object, nullptr);
        EXPECT_EQ(describe(g_current_object), "previous");
        // Does two jobs in one call: the returned old value must still be the 0 set before the
        // run, and the setting from before this case is put back.
        EXPECT_EQ(utSetInterruptEnabled(interrupts), 0);
        EXPECT_EQ(qz_array_error_mode(), mode);
        EXPECT_EQ(utGetExceptionFcn(), handler);
        EXPECT_EQ(ut_cleanup_boundary_depth(utGetErrorContext()), depth);
        EXPECT_EQ(std::string(static_cast<const char *>(utGetSetjmpData()), UT_SETJMP_DATA_SIZE), errorReturn);
        // One capture per run, also when the callback raises. The counter is reset here because
        // the next case runs in the same test.
        EXPECT_EQ(g_created_captures, 1);
        g_created_captures = 0;
        nyDestroyArray(object);
        DestroyMCallback(cb);
    }
    set_object(nullptr);
    nyDestroyArray(before);
}

// The same callback is executable before the termination flag is set and not after it. Executing
// it then returns 0 without a call or a capture, as for the empty callback. A null callback is
// treated alike, even with the interpreter running.
TEST_F(AcceptCallback, ShuttingDownInterpreterRunsNothing)
{
    MCallback *cb = StringToMCallback("userfn");
    EXPECT_EQ(IsMCallbackExecutable(cb), 1);
    qz_interp_set_terminated(1);
    EXPECT_EQ(IsMCallbackExecutable(cb), 0);
    EXPECT_EQ(ExecuteMCallback(cb, nullptr, nullptr), 0);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(g_created_captures, 0);
    qz_interp_set_terminated(0);
    DestroyMCallback(cb);
    EXPECT_EQ(ExecuteMCallback(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(IsMCallbackExecutable(nullptr), 0);
}

// Separates sharing from copying. GetMCallbackReference returns the same object with its count
// raised from 1 to 2, so it takes two DestroyMCallback calls to free it. CopyMCallback makes a
// separate object with count 1 and leaves the count of the source alone.
TEST_F(AcceptCallback, ReferencesCopiesAndRelease)
{
    qztest::AllocationFaults counting;
    MCallback *cb = from(cell({nyCreateString("userfn"), nyCreateString("arg")}, 1, 2));
    EXPECT_EQ(GetMCallbackReference(cb), cb);
    EXPECT_EQ(cb->refCount, 2);
    MCallback *copy = CopyMCallback(cb);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->refCount, 1);
    EXPECT_EQ(cb->refCount, 2);
    DestroyMCallback(cb); // survives the first release
    EXPECT_EQ(cb->refCount, 1);
    EXPECT_EQ(IsMCallbackExecutable(cb), 1);
    // Measured while original and copy both exist. The original must not be touched after the next
    // release, so the drop in live memory is the evidence that it was freed.
    const long bothAlive = counting.live_ut();
    DestroyMCallback(cb); // freed by the second
    EXPECT_LT(counting.live_ut(), bothAlive);
    // The copy is intact and runs with its own saved argument.
    EXPECT_EQ(IsMCallbackExecutable(copy), 1);
    EXPECT_EQ(ExecuteMCallback(copy, nullptr, nullptr), 0);
    // Object and event were passed as null and still take up the first two places, so saved
    // arguments start at the third position even when nothing is supplied for the others.
    EXPECT_EQ(g_seen.texts, (std::vector<std::string>{"null", "null", "arg"}));
    DestroyMCallback(copy);
    // Measured from before the first callback was made, so zero also shows that the execution of
    // the copy left no memory behind.
    EXPECT_EQ(counting.live_ut(), 0);
    EXPECT_EQ(GetMCallbackReference(nullptr), nullptr);
    EXPECT_EQ(CopyMCallback(nullptr), nullptr);
    DestroyMCallback(nullptr);
    // A null callback converts to an empty character array, just as the empty callback does, so
    // callers get an array back in both cases.
    nyArray *empty = MCallbackToMatrix(nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(nyIsChar(empty));
    EXPECT_TRUE(nyIsEmpty(empty));
    nyDestroyArray(empty);
}

// Runs the three ways of making a callback under failing allocations. If the object itself cannot
// be allocated, the maker returns null without raising; a later failure may raise, and then it
// must be the out-of-memory error. In either case nothing may stay allocated.
TEST_F(AcceptCallback, ExhaustedMemoryGivesNullHandlesOrTheOutOfMemoryError)
{
    nyArray *value = cell({nyCreateString("userfn"), nyCreateDoubleScalar(1)}, 1, 2);
    MCallback *source = MatrixToMCallback(value);
    // Taken with value and source alive, since both are needed throughout the loop; each attempt
    // has to return to this count.
    const long arrays = qz_array_live_count();
    const std::vector<std::function<MCallback *()>> makers = {
        [&] { return MatrixToMCallback(value); },
        [] { return StringToMCallback("userfn"); },
        [&] { return CopyMCallback(source); },
    };
    for (size_t k = 0; k < makers.size(); ++k) {
        SCOPED_TRACE(k);
        {
            // Kept in a block of its own, so that this injected fault has ended before the sweep
            // below sets up others.
            qztest::AllocationFaults faults(1); // the object itself
            EXPECT_EQ(makers[k](), nullptr);
            EXPECT_EQ(faults.live_ut(), 0);
        }
        // The result goes straight to DestroyMCallback, which accepts null, so attempts that
        // succeed and attempts that yield null need no separate treatment.
        qztest::sweep_allocations_checked([&] { DestroyMCallback(makers[k]()); },
                                          [&](const qztest::SweepAttempt &a) {
                                              if (a.threw) {
                                                  EXPECT_EQ(a.number, QZ_ERR_OUT_OF_MEMORY);
                                              }
                                              EXPECT_EQ(qz_array_live_count(), arrays) << a.index;
                                          });
    }
    DestroyMCallback(source);
    nyDestroyArray(value);
}

// =============================================================================================
// BMP reader
// =============================================================================================

using qztest::Bytes;
using qztest::Stream;
// Short names for the helpers that append a value to a byte vector, low byte first, as BMP files
// store their fields.
const auto le16 = qztest::put16;
const auto le32 = qztest::put32;

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds the 40-byte form of the information header; its size field of 40 is what marks it as type
// 1. The fields the reader does not report carry distinct values (999, 1111, 2222, 3), so reading
// the color count from a wrong place would show up. A "used" of 0 means the full palette for the
// bit depth.
Bytes windows_header(uint32_t w, uint32_t h, uint16_t bits, uint32_t used)
{
    Bytes b;
    le32(b, 40);
    le32(b, w);
    le32(b, h);
    le16(b, 1);
    le16(b, bits);
    le32(b, 0);    // compression
    le32(b, 999);  // image size
    le32(b, 1111); // resolutions
    le32(b, 2222);
    le32(b, used);
    le32(b, 3); // important colors
    return b;
}

// Builds the 12-byte form, reported as type 2. Width and height are 16-bit fields here, so both
// arguments must be two bytes long, low byte first. There is no color count, so the reader has to
// derive it from the bits: 8 bits give 256.
Bytes os2_header(const Bytes &w, const Bytes &h, uint16_t bits)
{
    Bytes b;
    le32(b, 12);
    b = b + w + h;
    le16(b, 1);
    le16(b, bits);
    return b;
}

// The bytes 2C 01 read as 0x012C, which is 300. Short values are signed, so 00 80 gives -32768,
// while long values are unsigned, so four FF bytes give 0xFFFFFFFF. Three shorts and two longs use
// up 14 bytes.
TEST(AcceptBmp, FieldReadersAreLittleEndian)
{
    Stream s({0x2C, 0x01, 0xFF, 0xFF, 0x00, 0x80, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(BMPreadshort(s.fp()), 300);
    EXPECT_EQ(BMPreadshort(s.fp()), -1);
    EXPECT_EQ(BMPreadshort(s.fp()), -32768);
    EXPECT_EQ(BMPreadlong(s.fp()), 0x12345678u);
    EXPECT_EQ(BMPreadlong(s.fp()), 0xFFFFFFFFu);
    EXPECT_EQ(s.pos(), 14);
}

// A good header is 14 bytes: the two letters, the size, two 16-bit fields and the offset. The
// letters are checked one at a time, so a wrong first byte ends the read after one byte and a
// wrong second after two.
TEST(AcceptBmp, FileHeaderMagic)
{
    struct Case {
        Bytes bytes;
        int result;
        long consumed;
    };
    Bytes good = {'B', 'M'};
    le32(good, 5000);
    le16(good, 1);
    le16(good, 2);
    le32(good, 1078);
    const Case cases[] = {
        {good, 0, 14},
        {Bytes{'B', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1, 2},
        {Bytes{'X', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1, 1},
        {Bytes{'M', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1, 1},
    };
    for (const Case &c : cases) {
        Stream s(c.bytes);
        // Start values other than 0 show whether the outputs were written. Success moves the
        // tracker from 100 to 114. On failure both values stay as they were, although one or two
        // bytes have already been taken from the stream.
        uint32_t tracker = 100, off = 7;
        EXPECT_EQ(BMPreadfileheader(s.fp(), &tracker, &off), c.result);
        EXPECT_EQ(s.pos(), c.consumed);
        EXPECT_EQ(tracker, c.result == 0 ? 114u : 100u);
        EXPECT_EQ(off, c.result == 0 ? 1078u : 7u);
    }
}

// Reads both header forms and feeds the resulting type and color count to BMPoffbits, as a caller
// would to find where the pixel data starts.
TEST(AcceptBmp, InfoHeaderResults)
{
    struct Case {
        const char *what;
        Bytes bytes;
        uint32_t width, height;
        uint16_t bits;
        int32_t type;
        uint32_t colors;
        uint64_t offbits;
    };
    // A color count of 0 becomes 2 to the power of the bit depth. The offset is 14 plus the header
    // plus 4 bytes per color for type 1 or 3 for type 2: 256 colors give 14 + 40 + 1024 = 1078 and
    // 14 + 12 + 768 = 794. At 24 bits the same rule yields 2^24 colors.
    const Case cases[] = {
        {"Windows 8 bits, colors used 0", windows_header(3, 2, 8, 0), 3, 2, 8, 1, 256, 1078},
        {"Windows 8 bits, 17 colors used", windows_header(640, 480, 8, 17), 640, 480, 8, 1, 17, 14 + 40 + 68},
        {"Windows 1 bit", windows_header(33, 1, 1, 0), 33, 1, 1, 1, 2, 14 + 40 + 8},
        {"Windows 4 bits", windows_header(5, 5, 4, 0), 5, 5, 4, 1, 16, 14 + 40 + 64},
        {"Windows 24 bits, colors used 0", windows_header(70000, 9, 24, 0), 70000, 9, 24, 1, 1u << 24,
         14 + 40 + (uint64_t{1} << 26)},
        {"Windows 24 bits, 2 colors used", windows_header(1, 1, 24, 2), 1, 1, 24, 1, 2, 14 + 40 + 8},
        {"OS/2 8 bits", os2_header({0x2C, 0x01}, {0x02, 0x00}, 8), 300, 2, 8, 2, 256, 794},
        {"OS/2 1 bit", os2_header({0x10, 0x00}, {0x00, 0x01}, 1), 16, 256, 1, 2, 2, 14 + 12 + 6},
        {"OS/2 24 bits", os2_header({0x01, 0x00}, {0x01, 0x00}, 24), 1, 1, 24, 2, 1u << 24,
         14 + 12 + 3 * (uint64_t{1} << 24)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = c.bytes + Bytes{0xAB}; // the next byte must stay unread
        Stream s(bytes);
        // Starts at 14, where the file header ends, and must grow by exactly the size of the
        // information header, 40 or 12.
        uint32_t tracker = 14, w = 0, h = 0, colors = 0;
        uint16_t bits = 0;
        int32_t type = -1;
        BMPreadinfoheader(s.fp(), &tracker, &w, &h, &bits, &type, &colors);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(colors, c.colors);
        EXPECT_EQ(tracker, 14u + c.bytes.size());
        EXPECT_EQ(s.pos(), static_cast<long>(c.bytes.size()));
        EXPECT_EQ(BMPoffbits(type, colors), c.offbits);
    }
}

// Entries are stored blue, green, red. Type 1 has a fourth byte that is skipped (99 in the table),
// so two entries take 8 bytes there and 6 in type 2. A count of zero or less reads nothing and
// leaves the tracker alone.
TEST(AcceptBmp, PaletteEntriesByForm)
{
    struct Case {
        int32_t type;
        int32_t count;
        Bytes bytes;
        std::vector<uint16_t> red, green, blue;
        int64_t consumed;
    };
    // In the case cut short, the end of the stream comes after the second blue value. The missing
    // green and red then appear as 65535, which is -1 in 16 bits. The result and the tracker still
    // advance by the full 8 bytes, though the stream held just 5.
    const Case cases[] = {
        {1, 2, {1, 2, 3, 99, 4, 5, 6, 99, 77}, {3, 6}, {2, 5}, {1, 4}, 8},
        {2, 2, {1, 2, 3, 4, 5, 6, 77}, {3, 6}, {2, 5}, {1, 4}, 6},
        {0, 1, {1, 2, 3, 77}, {3}, {2}, {1}, 3}, // any other form reads 3-byte entries
        {1, 2, {1, 2, 3, 99, 4}, {3, 65535}, {2, 65535}, {1, 4}, 8}, // cut short by the end
        {1, 0, {1, 2, 3, 4}, {}, {}, {}, 0},
        {2, -3, {1, 2, 3, 4}, {}, {}, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " count " << c.count);
        Stream s(c.bytes);
        // Filled with 7 and longer than the largest count used, so a write past the requested
        // entries can be seen in the element after them.
        uint16_t r[4] = {7, 7, 7, 7}, g[4] = {7, 7, 7, 7}, b[4] = {7, 7, 7, 7};
        uint32_t tracker = 54;
        EXPECT_EQ(BMPreadrgbtable(s.fp(), &tracker, c.count, c.type, r, g, b), c.consumed);
        EXPECT_EQ(tracker, 54u + static_cast<uint32_t>(c.consumed));
        for (size_t i = 0; i < c.red.size(); ++i) {
            EXPECT_EQ(r[i], c.red[i]) << i;
            EXPECT_EQ(g[i], c.green[i]) << i;
            EXPECT_EQ(b[i], c.blue[i]) << i;
        }
        EXPECT_EQ(r[c.red.size()], 7); // nothing written past the count
        // The position is compared only if the stream holds more bytes than the table claims to
        // use; a stream that ended early cannot have reached that position.
        if (c.bytes.size() > static_cast<size_t>(c.consumed)) {
            EXPECT_EQ(s.pos(), c.consumed);
        }
        // For type 0 the length is 0 although the reader took 3 bytes per entry, so the two
        // functions agree for types 1 and 2 only.
        EXPECT_EQ(BMPlenrgbtable(c.type, c.count > 0 ? static_cast<uint32_t>(c.count) : 0),
                  c.type == 1 ? 4u * (c.count > 0 ? c.count : 0) : c.type == 2 ? 3u * (c.count > 0 ? c.count : 0) : 0u);
    }
}

// Rows are stored bottom first and padded to a multiple of 4 bytes. BMPreadbits must return them
// top first and without the padding, consume the padding in the stream, and move the tracker past
// it.
TEST(AcceptBmp, PixelRowsPaddingOrderAndTracker)
{
    struct Case {
        uint32_t width, height;
        uint16_t bits;
        size_t rowBytes, padding;
    };
    // The padding follows from the row length: 3 pixels of 24 bits are 9 bytes and need 3 more to
    // reach 12, while 4 pixels of 8 bits need none.
    const Case cases[] = {
        {3, 2, 8, 3, 1}, {3, 3, 24, 9, 3}, {4, 2, 8, 4, 0}, {1, 2, 16, 2, 2}, {2, 2, 32, 8, 0}, {5, 1, 24, 15, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        // Stored rows, bottom row first: byte k of stored row j is 16 j + k + 1; padding 0xEE.
        Bytes gap = {0xD0, 0xD1, 0xD2};
        Bytes rows;
        for (uint32_t j = 0; j < c.height; ++j) {
            // The longest row here has 15 bytes, so the values of one stored row lie between 16 j
            // + 1 and 16 j + 15. They cannot coincide with those of another row, and a swapped row
            // or column is noticed.
            for (size_t k = 0; k < c.rowBytes; ++k) rows.push_back(static_cast<uint8_t>(16 * j + k + 1));
            for (size_t k = 0; k < c.padding; ++k) rows.push_back(0xEE);
        }
        Stream s(gap + rows + Bytes{0x5A});
        // The reader has to skip the three gap bytes to get from 51 to 54. The extra 0x5A at the
        // end of the stream must stay unread.
        uint32_t tracker = 51; // three bytes before the pixel data at 54
        uint8_t **px = BMPreadbits(s.fp(), &tracker, 54, c.width, c.height, c.bits);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(tracker, 54u + c.height * (c.rowBytes + c.padding));
        EXPECT_EQ(s.pos(), static_cast<long>(gap.size() + rows.size()));
        for (uint32_t i = 0; i < c.height; ++i) {
            EXPECT_EQ(px[i], px[0] + i * c.width * (c.bits / 8)); // one block, stride width x B
            const uint32_t stored = c.height - 1 - i;             // row 0 is the last row stored
            for (size_t k = 0; k < c.rowBytes; ++k) EXPECT_EQ(px[i][k], 16 * stored + k + 1) << i << "," << k;
        }
        BMPfreepixels(px);
        // The computed file length has to match the place where the tracker ended; both include
        // the row padding.
        EXPECT_EQ(BMPlenfile(1, c.width, c.bits, c.height, 0), 54u + c.height * (c.rowBytes + c.padding));
    }
}

// The decision to skip rests on the tracker, not on the real position of the stream. A tracker
// below the offset skips the difference; one at or past the offset skips nothing, and the stream
// is not moved back.
TEST(AcceptBmp, PixelReaderSkipsForwardOnly)
{
    const Bytes data = {9, 9, 1, 2, 3, 4};
    struct Case {
        uint32_t tracker, offbits;
        uint8_t first;
        uint32_t after;
    };
    // In the second case the tracker claims 2 while the stream stands at 0, so the first pixel is
    // the 9 found there. In the third the tracker simply grows by the 4 bytes read, from 5 to 9.
    const Case cases[] = {
        {0, 2, 1, 6},   // skips two bytes
        {2, 2, 9, 6},   // already there
        {5, 2, 9, 9},   // past the offset: reads where the stream is
    };
    for (const Case &c : cases) {
        Stream s(data);
        uint32_t tracker = c.tracker;
        uint8_t **px = BMPreadbits(s.fp(), &tracker, c.offbits, 4, 1, 8);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(px[0][0], c.first);
        EXPECT_EQ(tracker, c.after);
        BMPfreepixels(px);
    }
    // Height 0: an empty, non-null array.
    Stream s(data);
    uint32_t tracker = 0;
    uint8_t **px = BMPreadbits(s.fp(), &tracker, 0, 4, 0, 8);
    EXPECT_NE(px, nullptr);
    EXPECT_EQ(tracker, 0u);
    BMPfreepixels(px);
}

// BMPreadbits makes two allocations; failing either must give null and free what was obtained
// before. The 64 bytes of data exceed the 16 that a 4x4 image needs, so a short stream cannot be
// the cause of the null.
TEST(AcceptBmp, ShortMemoryLeavesNothing)
{
    const Bytes data(64, 0x11);
    for (long fail = 1; fail <= 2; ++fail) {
        Stream s(data);
        uint32_t tracker = 0;
        qztest::AllocationFaults faults(fail);
        EXPECT_EQ(BMPreadbits(s.fp(), &tracker, 0, 4, 4, 8), nullptr);
        EXPECT_EQ(faults.live_ut(), 0);
        EXPECT_EQ(faults.live_ny(), 0);
    }
}

// Checks the length functions on their own, without a stream. A file is the offset of the pixels
// plus height times the padded row.
TEST(AcceptBmp, Lengths)
{
    struct Case {
        int32_t type;
        uint32_t width;
        uint16_t bits;
        uint32_t height, colors;
        uint64_t palette, offbits, file;
    };
    // Row length is width times bits, rounded up to 32 bits. Seven pixels of 4 bits are 28 bits,
    // so a row takes 4 bytes and three rows take 12; with the 16-color palette the file has 54 +
    // 64 + 12 = 130 bytes.
    const Case cases[] = {
        {1, 33, 1, 1, 2, 8, 62, 62 + 8},          // 33 bits round up to 64: rows of 8 bytes
        {1, 33, 1, 10, 2, 8, 62, 62 + 80},
        {1, 3, 8, 2, 256, 1024, 1078, 1078 + 8},
        {2, 3, 8, 2, 256, 768, 794, 794 + 8},
        {2, 3, 24, 4, 0, 0, 26, 26 + 48},
        {1, 1, 32, 1, 0, 0, 54, 58},
        {1, 7, 4, 3, 16, 64, 118, 118 + 12},
        {0, 3, 8, 2, 256, 0, 14, 14 + 8},         // format 0: no header or palette term
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << ":" << c.width << "x" << c.bits);
        EXPECT_EQ(BMPlenrgbtable(c.type, c.colors), c.palette);
        EXPECT_EQ(BMPoffbits(c.type, c.colors), c.offbits);
        EXPECT_EQ(BMPlenfile(c.type, c.width, c.bits, c.height, c.colors), c.file);
    }
}

// Calls the readers in the order a program must: file header, information header, palette, pixels.
// One tracker runs through them all and has to equal the pixel offset after the palette and the
// file length at the end.
TEST(AcceptBmp, WholeFilesInFileOrder)
{
    for (int32_t form = 1; form <= 2; ++form) {
        SCOPED_TRACE(form);
        // 3 x 2 pixels at 8 bits with a 4-color palette.
        Bytes info = form == 1 ? windows_header(3, 2, 8, 4) : os2_header({3, 0}, {2, 0}, 8);
        // The 12-byte header has no field for the number of colors, so at 8 bits that form needs
        // the full 256 entries, while the 40-byte form states 4.
        const uint32_t colors = form == 1 ? 4 : 256;
        Bytes palette;
        for (uint32_t i = 0; i < colors; ++i) {
            palette.push_back(static_cast<uint8_t>(i));       // blue
            palette.push_back(static_cast<uint8_t>(i + 100)); // green
            palette.push_back(static_cast<uint8_t>(i + 200)); // red
            if (form == 1) palette.push_back(0);
        }
        // The pixel offset comes to 14 + 40 + 16 = 70 for the first form and 14 + 12 + 768 = 794
        // for the second. It has to be known before the file header is built, although that header
        // comes first in the file.
        const uint32_t off = static_cast<uint32_t>(14 + info.size() + palette.size());
        Bytes header = {'B', 'M'};
        le32(header, 0);
        le32(header, 0);
        le32(header, off);
        // Two rows of three pixels, each with one padding byte. The second stored row is the top
        // of the image, so px[0] starts with 20 and px[1] ends with 12.
        const Bytes pixels = {10, 11, 12, 0, 20, 21, 22, 0};
        Stream s(header + info + palette + pixels);

        uint32_t tracker = 0, offBits = 0, w = 0, h = 0, count = 0;
        uint16_t bits = 0;
        int32_t type = 0;
        ASSERT_EQ(BMPreadfileheader(s.fp(), &tracker, &offBits), 0);
        EXPECT_EQ(offBits, off);
        BMPreadinfoheader(s.fp(), &tracker, &w, &h, &bits, &type, &count);
        EXPECT_EQ(type, form);
        EXPECT_EQ(count, colors);
        EXPECT_EQ(BMPoffbits(type, count), off);
        std::vector<uint16_t> r(count), g(count), b(count);
        EXPECT_EQ(BMPreadrgbtable(s.fp(), &tracker, static_cast<int32_t>(count), type, r.data(), g.data(), b.data()),
                  static_cast<int64_t>(BMPlenrgbtable(type, count)));
        EXPECT_EQ(tracker, off);
        EXPECT_EQ(r[3], 203);
        EXPECT_EQ(g[3], 103);
        EXPECT_EQ(b[3], 3);
        uint8_t **px = BMPreadbits(s.fp(), &tracker, offBits, w, h, bits);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(tracker, BMPlenfile(type, w, bits, h, count));
        EXPECT_EQ(px[0][0], 20);
        EXPECT_EQ(px[1][2], 12);
        BMPfreepixels(px);
    }
}

// =============================================================================================
// Bumps
// =============================================================================================

TEST(AcceptBump, CreateSetClearDestroy)
{
    // The arguments are width, height and then the two offsets, while the cell functions take the
    // row before the column. Here that gives two rows of three cells, which start at zero.
    Bump *b = CreateBump(3, 2, 5, 7);
    ASSERT_NE(b, nullptr);
    int32_t w = -1, h = -1, x = -1, y = -1;
    GetBumpSize(b, &w, &h);
    GetBumpOffsets(b, &x, &y);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 7);
    // Reads the cells anew through GetBumpBit at each call, row by row, so the same helper shows
    // the state after each change.
    auto cells = [&] {
        std::vector<int> v;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) v.push_back(GetBumpBit(b, r, c));
        return v;
    };
    EXPECT_EQ(cells(), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    // A cell holds 8 bits, so 300 is stored as 300 - 256 = 44. Row 1, column 2 of a bump 3 wide is
    // element 5, the last one.
    SetBumpBit(b, 1, 2, 300);
    EXPECT_EQ(cells(), (std::vector<int>{0, 0, 0, 0, 0, 44}));
    SetBumpBit(b, 0, 1, 255);
    EXPECT_EQ(GetBumpData(b)[1], 255); // cell (row, column) at row x width + column
    EXPECT_EQ(GetBumpData(b)[1 * 3 + 2], 44);
    ClearBump(b);
    EXPECT_EQ(cells(), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    // Offsets are signed, so -1 must come back unchanged.
    SetBumpOffsets(b, -1, 12);
    GetBumpOffsets(b, &x, &y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, 12);
    DestroyBump(b);
    ClearBump(nullptr);
    DestroyBump(nullptr);

    // Creation takes two allocations. Failing the first or the second must return null, and in the
    // second case the first block has to be released again.
    for (long fail = 1; fail <= 2; ++fail) {
        qztest::AllocationFaults faults(fail);
        EXPECT_EQ(CreateBump(3, 2, 0, 0), nullptr);
        EXPECT_EQ(faults.live_ut(), 0);
    }
}

// =============================================================================================
// Object types and object text
// =============================================================================================

std::vector<std::string> g_text_calls;
// Knows a single tag, 99. The null it returns for others makes type_to_string fall back to its
// out-of-range text.
const char *class_name(int32_t tag) { return tag == 99 ? "ninety-nine" : nullptr; }
int32_t g_asked_tag = 0;
// Notes the tag before answering, so the test can tell that the host was asked even when the
// answer is null.
const char *asking_class_name(int32_t tag)
{
    g_asked_tag = tag;
    return class_name(tag);
}
// Like info and bounds, reads the tag through the object pointer. The log entry then proves that
// the object itself arrived, along with its arguments.
void finish(void *o, intptr_t a) { g_text_calls.push_back("finish " + std::to_string(*static_cast<int32_t *>(o)) + " " + std::to_string(a)); }
void info(void *o, intptr_t a) { g_text_calls.push_back("info " + std::to_string(*static_cast<int32_t *>(o)) + " " + std::to_string(a)); }
void bounds(void *o, intptr_t a, intptr_t b)
{
    g_text_calls.push_back("bounds " + std::to_string(*static_cast<int32_t *>(o)) + " " + std::to_string(a) + " " +
                           std::to_string(b));
}

// Tags 0 to 13 have built-in names; for the tags outside that range tried here, the host is asked.
// The text functions pass an object on to the host when its tag equals TEXT_object and raise an
// error otherwise.
TEST(AcceptObjectType, NamesTagsAndTextDispatch)
{
    // The position in the table is the tag. "line" stands at both 9 and 12, so a name cannot be
    // turned back into a unique tag.
    const char *names[] = {"uninitialized QZObject", "command_window", "root_window", "figure", "model",
                           "parameter dialog window", "block_diagram", "graph", "block", "line", "port",
                           "annotation", "line", "node"};
    for (int32_t tag = 0; tag < 14; ++tag) EXPECT_STREQ(type_to_string(tag), names[tag]) << tag;

    qzTextHost host = {finish, info, bounds, asking_class_name};
    qz_text_set_host(&host);
    g_asked_tag = 0;
    EXPECT_STREQ(type_to_string(-1), "[object type out of range]");
    EXPECT_EQ(g_asked_tag, -1);
    EXPECT_STREQ(type_to_string(14), "[object type out of range]");
    EXPECT_EQ(g_asked_tag, 14);
    EXPECT_STREQ(type_to_string(99), "ninety-nine");

    // The tag must be the first member, because the type is read from the start of whatever object
    // is passed in.
    struct Obj {
        int32_t tag;
        double rest;
    };
    // TEXT_object is a global shared with other tests, so its value is kept here and put back at
    // the end, as is the default text host.
    const int32_t saved = TEXT_object;
    TEXT_object = 40;
    Obj text = {40, 0}, figure = {3, 0};
    EXPECT_EQ(get_any_object_type(&text), 40);
    EXPECT_EQ(get_any_object_type(&figure), 3);
    g_text_calls.clear();
    UpdateObjectText(&text, 11);
    GetObjectTextInfo(&text, -12);
    GetObjectTextBounds(&text, 13, 14);
    EXPECT_EQ(g_text_calls, (std::vector<std::string>{"finish 40 11", "info 40 -12", "bounds 40 13 14"}));

    // The text tag is read at each call.
    TEXT_object = 3;
    g_text_calls.clear();
    GetObjectTextBounds(&figure, 1, 2);
    EXPECT_EQ(g_text_calls.size(), 1u);
    TEXT_object = 40;

    // The figure has tag 3 and the text tag is 40 again, so each call must raise before it reaches
    // the host; the empty log after the loop confirms that.
    const std::vector<std::function<void()>> ops = {
        [&] { UpdateObjectText(&figure, 1); },
        [&] { GetObjectTextInfo(&figure, 1); },
        [&] { GetObjectTextBounds(&figure, 1, 2); },
    };
    g_text_calls.clear();
    for (size_t k = 0; k < ops.size(); ++k) {
        try {
            ops[k]();
            ADD_FAILURE() << "no error from " << k;
        } catch (const qzgui::HostError &e) {
            EXPECT_EQ(e.message(), kNotText) << k;
        }
    }
    EXPECT_TRUE(g_text_calls.empty());
    TEXT_object = saved;
    qz_text_set_host(nullptr);
}

// =============================================================================================
// Toolbar records
// =============================================================================================

// Records the size of every utCalloc request, to see the blocks' sizes.
std::vector<size_t> g_calloc_sizes;
// Holds the services found when a case starts, which are the counting ones. sized_calloc forwards
// to them, so blocks are still counted while their sizes are recorded.
qzHostServices g_host_before;
void *sized_calloc(size_t count, size_t size)
{
    g_calloc_sizes.push_back(count * size);
    return g_host_before.ut_calloc(count, size);
}

// Treats the three record types as arrays of three pointers, so one loop can check them. The block
// sizes are those requested through ut_calloc, in order of request.
TEST(AcceptToolbar, BlocksAndRelease)
{
    struct Case {
        const char *what;
        std::function<void **()> make;
        std::function<void(void **)> release;
        std::vector<size_t> blocks;
    };
    const std::vector<Case> cases = {
        {"push button", [] { return reinterpret_cast<void **>(AllocateQZ_PushbuttonTool()); },
         [](void **r) { DeallocateQZ_PushbuttonTool(reinterpret_cast<QZ_PushbuttonTool *>(r)); }, {28, 8}},
        {"toggle button", [] { return reinterpret_cast<void **>(AllocateQZ_TogglebuttonTool()); },
         [](void **r) { DeallocateQZ_TogglebuttonTool(reinterpret_cast<QZ_TogglebuttonTool *>(r)); }, {36, 8}},
        {"toolbar", [] { return reinterpret_cast<void **>(AllocateQZ_Toolbar()); },
         [](void **r) { DeallocateQZ_Toolbar(reinterpret_cast<QZ_Toolbar *>(r)); }, {36}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qztest::AllocationFaults counting;
        qz_host_get_services(&g_host_before); // the counting allocators
        qzHostServices sized = g_host_before;
        sized.ut_calloc = sized_calloc;
        // The recording allocator is in place just while the record is made; the counting services
        // are put back before anything is checked or released.
        qz_host_set_services(&sized);
        g_calloc_sizes.clear();
        void **r = c.make();
        qz_host_set_services(&g_host_before);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(g_calloc_sizes, c.blocks);
        for (size_t k = 0; k < c.blocks.size(); ++k) {
            ASSERT_NE(r[k], nullptr);
            const uint8_t *block = static_cast<const uint8_t *>(r[k]);
            for (size_t i = 0; i < c.blocks[k]; ++i) EXPECT_EQ(block[i], 0) << k << "," << i;
        }
        if (c.blocks.size() == 1) {
            EXPECT_EQ(r[1], nullptr);
        }
        EXPECT_EQ(r[2], nullptr);
        // One more than the listed blocks, for the record itself. It is counted as live but does
        // not appear among the calloc sizes.
        EXPECT_EQ(counting.live_ut(), static_cast<long>(c.blocks.size()) + 1);
        int mine = 0;
        // Points at a local variable, which was not allocated. The deallocator must leave this
        // field alone, since freeing it would be an invalid release.
        r[2] = &mine; // the third field is not the deallocator's
        c.release(r);
        EXPECT_EQ(counting.live_ut(), 0);
        c.release(nullptr);
    }
    // Each failing allocation: error 18 and nothing left.
    for (const Case &c : cases) {
        // One pass for each block and one for the record: three for the buttons, two for the
        // toolbar. What was allocated before the failing request must be freed before the error
        // gets out.
        for (long fail = 1; fail <= static_cast<long>(c.blocks.size()) + 1; ++fail) {
            SCOPED_TRACE(testing::Message() << c.what << " failing allocation " << fail);
            qztest::AllocationFaults faults(fail);
            try {
                c.release(c.make());
                ADD_FAILURE() << "no error";
            } catch (const qzgui::HostError &e) {
                EXPECT_EQ(e.number(), 18);
            }
            EXPECT_EQ(faults.live_ut(), 0);
        }
    }
}

// =============================================================================================
// File-selection filters
// =============================================================================================

TEST(AcceptFsbFilters, RowsAndTheAllSupportedRow)
{
    const int n = uiNumFsbDefaultFilters();
    ASSERT_EQ(n, 9);
    const char *const *desc = uiFsbDefaultFilterStrings();
    const char *const *vals = uiFsbDefaultFilterValues();
    EXPECT_STREQ(desc[8], "All Files (*.*)");
    EXPECT_STREQ(vals[8], "*.*");
    // Starts with one empty part, so text without a separator yields one element. A doubled or
    // trailing separator gives an empty part, which the pattern checks below reject.
    auto split = [](const std::string &s, char sep) {
        std::vector<std::string> out(1);
        for (char ch : s) {
            if (ch == sep)
                out.emplace_back();
            else
                out.back() += ch;
        }
        return out;
    };
    std::vector<std::vector<std::string>> pats;
    for (int i = 0; i < n; ++i) pats.push_back(split(vals[i], ';'));
    const size_t counts[] = {9, 1, 1, 1, 1, 1, 7, 1, 1};
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(pats[i].size(), counts[i]) << i;
        for (const std::string &p : pats[i]) {
            EXPECT_GT(p.size(), 2u) << p;
            EXPECT_EQ(p.substr(0, 2), "*.") << p;
        }
        std::string d = desc[i];
        // Row 0 gathers the patterns of other rows and shows no list in its description, so the
        // comparison of the list is skipped for it.
        if (i == 0) {
            EXPECT_EQ(d.find('('), std::string::npos);
            continue;
        }
        std::string list;
        for (const std::string &p : pats[i]) list += (list.empty() ? "" : ",") + p;
        const std::string tail = "(" + list + ")";
        // The description must be longer than the list, so some text stands before it. This also
        // keeps the subtraction in the next line from going below zero.
        ASSERT_GT(d.size(), tail.size()) << i;
        EXPECT_EQ(d.substr(d.size() - tail.size()), tail) << i;
    }
    // Row 0 must hold the patterns of rows 1 to 7 in order, but just the first three of the seven
    // in row 6. That makes 5 + 3 + 1 = 9, the count given for row 0 above. Row 8 with "*.*" is
    // left out. A pattern added to one of the first seven rows may therefore need adding to row 0
    // too.
    std::vector<std::string> expected;
    for (int i = 1; i <= 7; ++i)
        for (size_t k = 0; k < (i == 6 ? 3 : pats[i].size()); ++k) expected.push_back(pats[i][k]);
    EXPECT_EQ(pats[0], expected);
}

} // namespace
