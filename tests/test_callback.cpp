// Callback objects and their plain-function interface.
#include "qzgui/callback.h"

#include "fault_injection.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Compared character for character, both with the message of HostError and with that of the
// GenericException the class throws, so a change of wording there has to be made here too.
const char kUnsupported[] =
    "Value must be a string, a function handle, or a cell array containing string or function handle";

// ---------------------------------------------------------------------------------------------
// A recording host. Every service group is wrapped; arrays get readable labels so logged calls
// can be compared with the documented order.

qzArrayServices g_arrays;          // defaults, used by the test host itself without logging
// SetUp fills these tables with the default implementations. The r_ wrappers below forward to
// them, so a recorded call still has its real effect.
qzArrayContextServices g_contexts;
qzInterpreterServices g_interp;
qzCaptureServices g_capture;
qzRunModeServices g_runmode;
qzRequestQueueServices g_requests;
// Unlike the tables above, this one is read from the host services in force when SetUp runs.
// TearDown installs it again, and tests use it to switch interrupts without leaving a log entry.
qzHostServices g_host;

// Off except around the call under test. Building arrays, taking a HostState and destroying
// fixtures go through the same wrappers and would otherwise mix their entries into the compared
// sequence.
bool g_logging = false;
std::vector<std::string> g_log;
// Keyed by address, for arrays and capture records alike. Addresses are reused, so r_destroy drops
// an entry with its array. An array destroyed directly through g_arrays keeps its entry until the
// address is named again or TearDown clears the map.
std::map<const void *, std::string> g_labels;

void log(const std::string &entry)
{
    if (g_logging) g_log.push_back(entry);
}

// Null and unlabelled pointers give fixed texts, so an expected log can be written without real
// addresses. A "?" in a log means that something reached the host which no wrapper or test had
// named.
std::string label(const void *p)
{
    if (!p) return "null";
    auto it = g_labels.find(p);
    return it == g_labels.end() ? "?" : it->second;
}

// Overwrites an earlier label for the same address, which is what makes reused addresses harmless
// here. It returns its argument so that a test can label an array inside an expression.
nyArray *named(nyArray *a, const std::string &name)
{
    g_labels[a] = name;
    return a;
}

std::string quoted(const char *text) { return std::string("'") + (text ? text : "") + "'"; }

// The label is the quoted text itself, so the name string built for a call to cbfn shows up later
// as 'cbfn' in the feval and destroy entries.
nyArray *r_create_string(const char *text)
{
    log("nyCreateString(" + quoted(text) + ")");
    return named(g_arrays.nyCreateString(text), quoted(text));
}
// Labels nest: copying the array labelled a1 gives copy(a1), and a data copy of that gives
// data(copy(a1)). An expected log can therefore tell which generation of an argument was passed on
// or destroyed.
nyArray *r_shared_copy(const nyArray *a)
{
    log("nyCreateSharedCopyNotOnArrayList(" + label(a) + ")");
    nyArray *copy = g_arrays.nyCreateSharedCopyNotOnArrayList(a);
    return copy ? named(copy, "copy(" + label(a) + ")") : nullptr;
}
nyArray *r_data_copy(const nyArray *a)
{
    log("nyCreateSharedDataCopy(" + label(a) + ")");
    nyArray *copy = g_arrays.nyCreateSharedDataCopy(a);
    return copy ? named(copy, "data(" + label(a) + ")") : nullptr;
}
nyArray *r_create_cell(size_t rows, size_t cols)
{
    log("nyCreateCellMatrix(" + std::to_string(rows) + "," + std::to_string(cols) + ")");
    return named(g_arrays.nyCreateCellMatrix(rows, cols), "cell");
}
// The label is logged and erased before the array goes. Once the memory is released, the next
// allocation may get the same address and would inherit a stale name.
void r_destroy(nyArray *a)
{
    log("nyDestroyArray(" + label(a) + ")");
    g_labels.erase(a);
    g_arrays.nyDestroyArray(a);
}

nyAllocListContext r_enter_alloc()
{
    log("nyEnterNewAllocListContext");
    return g_contexts.nyEnterNewAllocListContext();
}
void r_restore_alloc(nyAllocListContext c)
{
    log("nyRestorePreviousAllocListContext(" + std::to_string(c) + ")");
    g_contexts.nyRestorePreviousAllocListContext(c);
}
nyArrayListContext r_enter_array()
{
    log("nyEnterNewArrayListContext");
    return g_contexts.nyEnterNewArrayListContext();
}
// The keep pointer is logged by label as well. The expected logs have null there with a count of
// 0, meaning that no array is carried out of the context.
void r_exit_array(nyArrayListContext c, int n, nyArray **keep, int discard)
{
    log("nyExitArrayListContext(" + std::to_string(c) + "," + std::to_string(n) + "," + label(keep) + "," +
        std::to_string(discard) + ")");
    g_contexts.nyExitArrayListContext(c, n, keep, discard);
}
int r_set_error_mode(int mode)
{
    log("nySetErrorMode(" + std::to_string(mode) + ")");
    return g_contexts.nySetErrorMode(mode);
}

// The result pointer is logged as slot or null, because its address is a local of the caller and
// differs from run to run.
int r_eval(const char *command, int nargout, int options, nyArray **result)
{
    log("inEvalExpInWS(" + quoted(command) + "," + std::to_string(nargout) + "," + std::to_string(options) + "," +
        (result ? "slot" : "null") + ")");
    return g_interp.inEvalExpInWS(command, nargout, options, result);
}
// The argument count comes before the colon and the labels after it. A call by name with an
// object, no event and one saved argument logs
// inFullFevalFcn(0,slot,4:'cbfn',obj,null,data(copy(a1))).
int r_feval(int nargout, nyArray **result, int argc, nyArray **argv)
{
    std::string e = "inFullFevalFcn(" + std::to_string(nargout) + "," + (result ? "slot" : "null") + "," +
                    std::to_string(argc) + ":";
    for (int i = 0; i < argc; ++i) e += (i ? "," : "") + label(argv[i]);
    log(e + ")");
    return g_interp.inFullFevalFcn(nargout, result, argc, argv);
}
int r_terminated()
{
    log("inIsTerminated");
    return g_interp.inIsTerminated();
}

// The record can be labelled only after it exists, so the creation entry shows just the
// parameters. Later entries refer to it as capture.
ioCaptureRec r_create_capture(char *buffer, size_t size, int echo, int flags, int mode, int limit)
{
    log("ioCreateCaptureRec(" + label(buffer) + "," + std::to_string(size) + "," + std::to_string(echo) + "," +
        std::to_string(flags) + "," + std::to_string(mode) + "," + std::to_string(limit) + ")");
    ioCaptureRec rec = g_capture.ioCreateCaptureRec(buffer, size, echo, flags, mode, limit);
    if (rec) g_labels[rec] = "capture";
    return rec;
}
void r_set_capture(ioCaptureRec rec, int flags)
{
    log("ioSetCapture(" + label(rec) + "," + std::to_string(flags) + ")");
    g_capture.ioSetCapture(rec, flags);
}
void r_delete_capture(ioCaptureRec rec)
{
    log("ioDeleteCaptureRec(" + label(rec) + ")");
    g_capture.ioDeleteCaptureRec(rec);
}

int r_runtime()
{
    log("svIsRuntimeMode");
    return g_runmode.svIsRuntimeMode();
}
int r_standalone()
{
    log("svIsStandaloneMode");
    return g_runmode.svIsStandaloneMode();
}

int r_set_oem(int active)
{
    log("mnSetOEMCallbackActive(" + std::to_string(active) + ")");
    return g_requests.mnSetOEMCallbackActive(active);
}
int r_available()
{
    log("mnIqmIsRequestAvailable");
    return g_requests.mnIqmIsRequestAvailable();
}
void r_report()
{
    log("mnIqmReportRequest");
    g_requests.mnIqmReportRequest();
}

// The return value has to be passed through: it is the previous setting, which a caller needs in
// order to put the old one back.
int r_set_interrupt(int flag)
{
    log("utSetInterruptEnabled(" + std::to_string(flag) + ")");
    return g_host.set_interrupt_enabled(flag);
}

// The host's current callback object: the host keeps its own copy of what it is given.
nyArray *g_current = nullptr;

// Hands out the host's own array and keeps ownership. The code under test takes a shared copy of
// it and later destroys that copy, as the expected logs show.
nyArray *host_get_object()
{
    log("getCallbackObject");
    return g_current;
}
void host_set_object(nyArray *object)
{
    log("setCallbackObject(" + label(object) + ")");
    // The new copy is taken before the old object is destroyed, so the call also works when the
    // argument is the current object itself. Both calls use g_arrays directly and so leave no log
    // entry.
    nyArray *copy = g_arrays.nyCreateSharedCopyNotOnArrayList(object);
    g_arrays.nyDestroyArray(g_current);
    g_current = copy;
    // A copy of a copy is the same object to the host.
    std::string name = label(object);
    while (name.compare(0, 5, "copy(") == 0 && name.back() == ')') name = name.substr(5, name.size() - 6);
    // When execute restores the object it passes copy(outer). The loop strips that to outer: the
    // name has 11 characters, and substr(5, 5) keeps the middle. Without this the label after a
    // run would differ from the one before, and HostState comparisons would fail.
    if (copy) g_labels[copy] = name;
}

// There is no plain getter in use here, so the setting is read by switching interrupts on, taking
// the previous value that call returns, and setting it back. Going through g_host keeps both calls
// out of the log.
int interrupt_setting()
{
    int v = g_host.set_interrupt_enabled(1);
    g_host.set_interrupt_enabled(v);
    return v;
}

// Everything execute promises to put back, as the test host sees it.
struct HostState {
    // The label rather than the pointer, because host_set_object stores a new copy at each call.
    // After a correct restore the address may differ while the label is the same.
    std::string currentObject;
    int interrupt;
    utExceptionFcn exceptionFcn;
    // Number of cleanup boundaries open in the error context. A running callback sees one more
    // than its caller, and a callback nested in it sees two more.
    int cleanupDepth;
    // The raw bytes of the jump buffer, copied with an explicit length so that zero bytes inside
    // it take part in the comparison instead of ending the string.
    std::string errorReturn;
    int errorMode;
    nyAllocListContext allocContext;
    nyArrayListContext arrayContext;
    ioCaptureRec capture;
    int oem;

    // The values are given by position, so their order has to follow the declaration order of the
    // fields above. Several neighbours are plain integers, and swapping two of them would still
    // compile.
    static HostState now()
    {
        return HostState{label(g_current),
                         interrupt_setting(),
                         utGetExceptionFcn(),
                         ut_cleanup_boundary_depth(utGetErrorContext()),
                         std::string(static_cast<const char *>(utGetSetjmpData()), UT_SETJMP_DATA_SIZE),
                         qz_array_error_mode(),
                         qz_array_current_alloc_list_context(),
                         qz_array_current_array_list_context(),
                         qz_io_current_capture(),
                         qz_request_oem_callback_active()};
    }
    // Used alone when an error leaves ExecuteMCallback: the trap, the contexts and the capture
    // must be back even then, while the current object may still be the one set for the callback.
    bool sameExceptObject(const HostState &o) const
    {
        return interrupt == o.interrupt && exceptionFcn == o.exceptionFcn && cleanupDepth == o.cleanupDepth &&
               errorReturn == o.errorReturn && errorMode == o.errorMode && allocContext == o.allocContext &&
               arrayContext == o.arrayContext && capture == o.capture && oem == o.oem;
    }
    bool operator==(const HostState &o) const { return currentObject == o.currentObject && sameExceptObject(o); }
};

// Google Test prints this when a comparison fails. The exception function and the jump buffer
// bytes are left out, so two states that print alike but compare unequal differ in one of those.
std::ostream &operator<<(std::ostream &os, const HostState &s)
{
    return os << "{object " << s.currentObject << ", interrupt " << s.interrupt << ", depth " << s.cleanupDepth
              << ", mode " << s.errorMode << ", alloc " << s.allocContext << ", array " << s.arrayContext
              << ", capture " << s.capture << ", oem " << s.oem << "}";
}

// ---------------------------------------------------------------------------------------------
// The interpreter function callbacks call. What it does is set per test.

enum class Action { Succeed, Raise, FailStatus, ReturnResult, Scribble, Nested, Interrupt };

// A snapshot taken inside the callback. Labels and texts are copied out as strings because the
// argument copies are destroyed before ExecuteMCallback returns, so pointers to them could not be
// examined afterwards.
struct Invocation {
    std::vector<std::string> args; // labels
    std::vector<std::string> texts;
    HostState state;
};

Action g_action = Action::Succeed;
std::vector<Invocation> g_invocations;
MCallback *g_inner = nullptr;
// Starts at -1, which is neither of the two results a test expects, so an inner callback that was
// not reached cannot pass for one that succeeded or failed.
int g_inner_result = -1;
HostState g_inner_before, g_inner_after;

// Registered both as cbfn and as cmd, so the function path and the command path run the same code.
// The invocation is recorded before the action is taken, since several actions leave without
// returning.
int callback_function(void *, int, nyArray **result, int nargin, nyArray **argv)
{
    Invocation inv;
    for (int i = 0; i < nargin; ++i) {
        inv.args.push_back(label(argv[i]));
        const char *t = nyGetChars(argv[i]);
        // Arguments that hold no text, such as numbers or a null event, are recorded as an empty
        // string so that the positions in texts still match those in args.
        inv.texts.push_back(t ? t : "");
    }
    inv.state = HostState::now();
    g_invocations.push_back(inv);
    switch (g_action) {
    case Action::Succeed:
        return 0;
    case Action::Raise:
        // This raises an error that unwinds to the trap around the callback, so the return below
        // it is not reached. That is why a raising function counts as failed although function
        // status codes are not looked at.
        nyErrMsgTxt("callback failed");
        return 0;
    case Action::FailStatus:
        // A failing status without an error. The command path reports it as a failure, while the
        // function path ignores it, and the Outcomes table holds both cases.
        return 1;
    case Action::ReturnResult:
        *result = nyCreateString("ret");
        return 0;
    case Action::Scribble:
        // A callback that disturbs the trap state before failing.
        std::memset(utGetSetjmpData(), 0x5a, UT_SETJMP_DATA_SIZE);
        // The handler, error mode, interrupt flag and jump buffer are all disturbed before the
        // error is raised. The error must still find its way back to execute, so the trap may not
        // depend on the contents of the shared jump buffer at that moment.
        utSetExceptionFcn(nullptr);
        nySetErrorMode(7);
        utSetInterruptEnabled(0);
        nyErrMsgTxt("scribbled");
        return 0;
    case Action::Interrupt:
        qz_host_post_interrupt(); // interrupts are enabled while a callback runs: unwinds now
        return 0;
    case Action::Nested: {
        // Both inner snapshots are taken while the outer callback is running, so they compare the
        // inner run with the state of the outer callback and not with that of the idle host.
        g_inner_before = HostState::now();
        nyArray *innerObject = named(g_arrays.nyCreateString("inner object"), "innerObj");
        // The inner callback ends up in this same function. Without the switch to Raise it would
        // take the Nested branch again and recurse without end. The action is put back afterwards.
        g_action = Action::Raise;
        g_inner_result = ExecuteMCallback(g_inner, innerObject, nullptr);
        g_action = Action::Nested;
        g_inner_after = HostState::now();
        g_arrays.nyDestroyArray(innerObject);
        return 0;
    }
    }
    return 0;
}

// Goes through the installed services, so destruction is recorded when logging is on and the label
// is dropped with the array.
struct ArrayDeleter {
    void operator()(nyArray *a) const { nyDestroyArray(a); }
};
using Arr = std::unique_ptr<nyArray, ArrayDeleter>;

// Gives up one reference and does not force the object away, so a test that took further
// references has to release those itself.
struct CallbackDeleter {
    void operator()(MCallback *c) const { DestroyMCallback(c); }
};
using Cb = std::unique_ptr<MCallback, CallbackDeleter>;

// The elements belong to the cell from here on and are destroyed with it, so callers must not wrap
// them in an Arr as well. They are stored by linear index, and a null element leaves that position
// empty.
nyArray *cell_of(std::vector<nyArray *> elements, size_t rows, size_t cols)
{
    nyArray *c = g_arrays.nyCreateCellMatrix(rows, cols);
    for (size_t i = 0; i < elements.size(); ++i) g_arrays.nySetCell(c, i, elements[i]);
    return c;
}
// Built through g_arrays, so these strings are neither logged nor labelled until a test names
// them.
nyArray *str(const char *t) { return g_arrays.nyCreateString(t); }
nyArray *num(double v) { return nyCreateDoubleScalar(v); }
nyArray *handle(const char *f) { return g_arrays.nyCreateFunctionHandle(f); }

class CallbackTest : public ::testing::Test {
protected:
    // The order matters: the default tables must be filled before the wrappers go in, since a
    // wrapper called earlier would forward through an empty table. The live count is taken at the
    // very end so that it includes the outer object.
    void SetUp() override
    {
        qz_array_default_services(&g_arrays);
        qz_array_context_default_services(&g_contexts);
        qz_interp_default_services(&g_interp);
        qz_capture_default_services(&g_capture);
        qz_runmode_default_services(&g_runmode);
        qz_request_default_services(&g_requests);
        qz_host_get_services(&g_host);

        // Value-initialised so that the entries not listed below are null and not indeterminate.
        qzArrayServices a = {};
        a.nyCreateString = r_create_string;
        a.nyCreateSharedCopyNotOnArrayList = r_shared_copy;
        a.nyCreateSharedDataCopy = r_data_copy;
        a.nyCreateCellMatrix = r_create_cell;
        a.nyDestroyArray = r_destroy;
        qz_array_set_services(&a);
        // Filled by position, so the wrappers have to stand in the order in which the service
        // struct declares its members. The same holds for the tables below that use braces.
        qzArrayContextServices c = {r_enter_alloc, r_restore_alloc, r_enter_array, r_exit_array, r_set_error_mode};
        qz_array_context_set_services(&c);
        qzInterpreterServices i = {r_eval, r_feval, r_terminated};
        qz_interp_set_services(&i);
        qzCaptureServices k = {r_create_capture, r_set_capture, r_delete_capture};
        qz_capture_set_services(&k);
        qzRunModeServices m = {r_runtime, r_standalone};
        qz_runmode_set_services(&m);
        qzRequestQueueServices q = {r_set_oem, r_available, r_report};
        qz_request_set_services(&q);
        // Starts from a copy of the current table, because one entry is replaced and the other
        // host services have to stay as they are.
        qzHostServices h = g_host;
        h.set_interrupt_enabled = r_set_interrupt;
        qz_host_set_services(&h);

        qz_interp_register_function("cbfn", callback_function, nullptr);
        qz_interp_register_function("cmd", callback_function, nullptr);
        MCallbackRegisterGetCallbackObjectFcn(host_get_object);
        MCallbackRegisterSetCallbackObjectFcn(host_set_object);
        // The current object before each run. Its label, outer, is what the tests expect to find
        // again afterwards.
        g_current = named(g_arrays.nyCreateString("outer object"), "outer");
        g_action = Action::Succeed;
        g_invocations.clear();
        g_log.clear();
        g_logging = false;
        qz_runmode_set(0, 0);
        qz_request_reset();
        live_ = qz_array_live_count();
    }

    // Puts the shared host back so that tests do not depend on their order. The outer object is
    // destroyed first, while the saved tables are still filled.
    void TearDown() override
    {
        g_logging = false;
        g_arrays.nyDestroyArray(g_current);
        g_current = nullptr;
        MCallbackRegisterGetCallbackObjectFcn(nullptr);
        MCallbackRegisterSetCallbackObjectFcn(nullptr);
        qz_interp_clear_functions();
        qz_interp_set_terminated(0);
        qz_array_set_services(nullptr);
        qz_array_context_set_services(nullptr);
        qz_interp_set_services(nullptr);
        qz_capture_set_services(nullptr);
        qz_runmode_set_services(nullptr);
        qz_request_set_services(nullptr);
        // The saved table goes back before interrupts are switched on a few lines below, so that
        // call reaches the host's own function and not the recorder.
        qz_host_set_services(&g_host);
        qz_runmode_set(0, 0);
        qz_request_reset();
        utSetInterruptEnabled(1);
        // SetUp counted the outer object in live_ and it has just been destroyed, hence one fewer.
        // A test that leaves a single array behind would give live_ here, one too many.
        EXPECT_EQ(qz_array_live_count(), live_ - 1) << "arrays leaked"; // the outer object is gone
        // The addresses may be handed out again in the next test, where old labels would show up
        // as wrong names.
        g_labels.clear();
    }

    long live_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Construction and conversion back.

enum class Kind { Command, Handle, Name, None };

TEST_F(CallbackTest, ConstructionAndConversionBack)
{
    struct Case {
        const char *what;
        // A factory and not an array, so that ownership begins where an Arr takes the result and a
        // failed assertion leaves no unused arrays behind.
        std::function<nyArray *()> make;
        Kind kind;
        // Null for handles, where no text is compared.
        const char *text;      // command or function name
        int savedArgs;
        // Not the same as having text: an empty command cannot be executed, but an empty function
        // name still counts as executable.
        bool executable;
        std::function<nyArray *()> back; // expected conversion
    };
    // Null, an empty matrix, a cell without elements and empty text all become the empty command.
    // A cell with just a handle converts back to the bare handle, but one with just a name stays a
    // 1 by 1 cell, since bare text would be read as a command. With arguments the result is a
    // column: the 1 by 3 row comes back as 3 by 1.
    const std::vector<Case> cases = {
        {"null", [] { return nullptr; }, Kind::Command, "", 0, false, [] { return str(""); }},
        {"empty matrix", [] { return nyCreateDoubleMatrix(0, 0); }, Kind::Command, "", 0, false, [] { return str(""); }},
        {"empty cell", [] { return nyCreateCellMatrix(0, 3); }, Kind::Command, "", 0, false, [] { return str(""); }},
        {"empty text", [] { return str(""); }, Kind::Command, "", 0, false, [] { return str(""); }},
        {"command", [] { return str("cmd"); }, Kind::Command, "cmd", 0, true, [] { return str("cmd"); }},
        {"handle", [] { return handle("cbfn"); }, Kind::Handle, nullptr, 0, true, [] { return handle("cbfn"); }},
        {"cell of a handle", [] { return cell_of({handle("cbfn")}, 1, 1); }, Kind::Handle, nullptr, 0, true,
         [] { return handle("cbfn"); }},
        {"cell of a name", [] { return cell_of({str("cbfn")}, 1, 1); }, Kind::Name, "cbfn", 0, true,
         [] { return cell_of({str("cbfn")}, 1, 1); }},
        {"row of handle and two args", [] { return cell_of({handle("cbfn"), num(1), str("x")}, 1, 3); }, Kind::Handle,
         nullptr, 2, true, [] { return cell_of({handle("cbfn"), num(1), str("x")}, 3, 1); }},
        {"name and an arg", [] { return cell_of({str("cbfn"), cell_of({num(2)}, 1, 1)}, 2, 1); }, Kind::Name, "cbfn", 1,
         true, [] { return cell_of({str("cbfn"), cell_of({num(2)}, 1, 1)}, 2, 1); }},
        {"empty name", [] { return cell_of({str("")}, 1, 1); }, Kind::Name, "", 0, true,
         [] { return cell_of({str("")}, 1, 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Arr value(c.make());
        Cb cb(MatrixToMCallback(value.get()));
        ASSERT_NE(cb, nullptr);
        value.reset(); // the callback keeps nothing of the caller's array
        EXPECT_EQ(cb->refCount, 1);
        EXPECT_EQ(cb->numSavedArgs, c.savedArgs);
        // The array pointer must be null when there are no arguments, and not point to an empty
        // block.
        EXPECT_EQ(cb->savedArgs != nullptr, c.savedArgs > 0);
        switch (c.kind) {
        case Kind::Command:
            ASSERT_NE(cb->cmdString, nullptr);
            EXPECT_STREQ(cb->cmdString, c.text);
            EXPECT_EQ(cb->fcnName, nullptr);
            EXPECT_EQ(cb->fcnHandle, nullptr);
            break;
        case Kind::Handle:
            EXPECT_EQ(cb->cmdString, nullptr);
            EXPECT_EQ(cb->fcnName, nullptr);
            EXPECT_NE(cb->fcnHandle, nullptr);
            break;
        case Kind::Name:
            EXPECT_EQ(cb->cmdString, nullptr);
            ASSERT_NE(cb->fcnName, nullptr);
            EXPECT_STREQ(cb->fcnName, c.text);
            EXPECT_EQ(cb->fcnHandle, nullptr);
            break;
        case Kind::None:
            break;
        }
        EXPECT_EQ(IsMCallbackExecutable(cb.get()), c.executable ? 1 : 0);
        Arr back(MCallbackToMatrix(cb.get()));
        Arr expected(c.back());
        EXPECT_EQ(nyAreMatricesEqualNanOptional(back.get(), expected.get(), 0), 1);
        // The shape is checked by itself, because a callback does not remember whether its cell
        // was a row or a column and builds a column.
        EXPECT_EQ(nyGetM(back.get()), nyGetM(expected.get()));
        EXPECT_EQ(nyGetClassID(back.get()), nyGetClassID(expected.get()));
        // Converting twice gives two independent arrays.
        Arr again(cb->convertToKestalArray());
        EXPECT_NE(again.get(), back.get());
    }
}

TEST_F(CallbackTest, TextThatDoesNotConvertGivesACallbackOfNoKind)
{
    qzArrayServices s;
    // Reads the current table first, so that the recording wrappers stay in place and just the
    // text conversion is replaced.
    qz_array_get_services(&s);
    // Stands for a conversion that yields no text. The callback must then exist without a command,
    // name or handle, which is different from holding an empty command.
    s.nyArrayToString = [](const nyArray *) -> char * { return nullptr; };
    qz_array_set_services(&s);
    Arr text(str("cmd"));
    Arr named_cell(cell_of({str("cbfn"), num(1)}, 1, 2));
    Cb fromText(MatrixToMCallback(text.get()));
    Cb fromCell(MatrixToMCallback(named_cell.get()));
    qz_array_get_services(&s);
    qz_array_default_services(&s);
    s.nyCreateString = r_create_string; // keep the recording wrappers, drop the replacement
    s.nyCreateSharedCopyNotOnArrayList = r_shared_copy;
    s.nyCreateSharedDataCopy = r_data_copy;
    s.nyCreateCellMatrix = r_create_cell;
    s.nyDestroyArray = r_destroy;
    qz_array_set_services(&s);

    // Neither object may reach the host at all: the empty log shows that the kind is tested even
    // before the interpreter is asked whether it has terminated.
    for (MCallback *cb : {fromText.get(), fromCell.get()}) {
        EXPECT_EQ(cb->cmdString, nullptr);
        EXPECT_EQ(cb->fcnName, nullptr);
        EXPECT_EQ(cb->fcnHandle, nullptr);
        EXPECT_EQ(IsMCallbackExecutable(cb), 0);
        g_logging = true;
        g_log.clear();
        EXPECT_EQ(ExecuteMCallback(cb, nullptr, nullptr), 0);
        g_logging = false;
        EXPECT_TRUE(g_log.empty());
    }
    EXPECT_EQ(fromCell->numSavedArgs, 1); // the arguments are still saved
    Arr back(MCallbackToMatrix(fromText.get()));
    EXPECT_EQ(nyIsChar(back.get()), 1);
    EXPECT_EQ(nyIsEmpty(back.get()), 1);
    Arr cellBack(MCallbackToMatrix(fromCell.get()));
    // The name is missing but its place is kept. The cell of one null element and one argument has
    // two rows, so the argument is not moved into the position of the function.
    EXPECT_EQ(nyGetM(cellBack.get()), 2u);
    EXPECT_EQ(nyGetCell(cellBack.get(), 0), nullptr);
}

TEST_F(CallbackTest, CommandsFromText)
{
    Cb cb(StringToMCallback("cmd"));
    ASSERT_NE(cb, nullptr);
    EXPECT_STREQ(cb->cmdString, "cmd");
    EXPECT_EQ(cb->refCount, 1);
    // A null text and an empty text are told apart. The first leaves cmdString null, the second
    // stores an empty command, and the two do not compare equal.
    Cb none(StringToMCallback(nullptr)); // no text: a callback of no kind
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->cmdString, nullptr);
    EXPECT_EQ(IsMCallbackExecutable(none.get()), 0);
    Arr back(MCallbackToMatrix(none.get()));
    EXPECT_EQ(nyIsChar(back.get()), 1);
    EXPECT_EQ(nyIsEmpty(back.get()), 1);

    // A null callback also converts to a new empty text array that the caller owns, so callers
    // need no null check before converting back.
    Arr nullBack(MCallbackToMatrix(nullptr));
    ASSERT_NE(nullBack, nullptr);
    EXPECT_EQ(nyIsChar(nullBack.get()), 1);
    EXPECT_EQ(nyIsEmpty(nullBack.get()), 1);
}

TEST_F(CallbackTest, UnsupportedValuesRaiseAndLeaveNothing)
{
    // A plain number, a number as first element with arguments after it, a cell as first element,
    // and a missing first element. The second and fourth have already saved arguments when they
    // are rejected, so they also test the release.
    const std::vector<std::function<nyArray *()>> values = {
        [] { return num(3); },
        [] { return cell_of({num(1), str("saved"), cell_of({str("deep")}, 1, 1)}, 1, 3); },
        [] { return cell_of({cell_of({str("cbfn")}, 1, 1)}, 1, 1); },
        [] { return cell_of({nullptr, str("a")}, 1, 2); },
    };
    for (size_t k = 0; k < values.size(); ++k) {
        SCOPED_TRACE(k);
        Arr value(values[k]());
        const long arrays = qz_array_live_count();
        {
            // Created after the value, so its counters cover just what the conversion allocates
            // and can be compared with 0.
            qztest::AllocationFaults faults; // counts blocks only
            try {
                MatrixToMCallback(value.get());
                ADD_FAILURE() << "no error";
            } catch (const qzgui::HostError &e) {
                // Number 0 sets this error apart from an exhausted memory error, which carries
                // QZ_ERR_OUT_OF_MEMORY.
                EXPECT_EQ(e.number(), 0);
                EXPECT_EQ(e.message(), kUnsupported);
            }
            EXPECT_EQ(faults.live_ut(), 0);
            EXPECT_EQ(faults.live_ny(), 0);
        }
        EXPECT_EQ(qz_array_live_count(), arrays);

        // The class itself throws the host exception as a pointer.
        try {
            // The constructor throws, so the delete is not reached and the language releases the
            // storage of the object. The arguments saved so far must have been released by the
            // class, which the array count below checks.
            delete new MCallback(value.get());
            ADD_FAILURE() << "no exception";
        } catch (GenericException *e) {
            EXPECT_STREQ(e->getMessage(), kUnsupported);
            // The exception was thrown as a pointer, so whoever catches it has to delete it.
            delete e;
        }
        EXPECT_EQ(qz_array_live_count(), arrays);
    }
}

TEST_F(CallbackTest, ArgumentsSavedBeforeAFailureAreDestroyedWithTheObject)
{
    Arr value(cell_of({num(1), named(str("a"), "a"), named(str("b"), "b")}, 1, 3));
    g_logging = true;
    EXPECT_THROW(MatrixToMCallback(value.get()), qzgui::HostError);
    g_logging = false;
    // The arguments are copied before the first element is examined, which is why a cell starting
    // with a number has two copies to give back. They are destroyed in the order in which they
    // were saved.
    const std::vector<std::string> expected = {
        "nyCreateSharedCopyNotOnArrayList(a)", // the saved arguments (no init for a number)
        "nyCreateSharedCopyNotOnArrayList(b)",
        "nyDestroyArray(null)",                   // the release as the exception leaves
        "nyDestroyArray(copy(a))",
        "nyDestroyArray(copy(b))",
    };
    EXPECT_EQ(g_log, expected);
}

// ---------------------------------------------------------------------------------------------
// Equality, copies and references.

TEST_F(CallbackTest, Equality)
{
    const double nan = std::nan("");
    using Make = std::function<MCallback *()>;
    // Turns an array factory into a callback factory. The array dies when the inner lambda
    // returns, so the comparisons work on what the callbacks kept for themselves.
    auto fromValue = [](std::function<nyArray *()> make) -> Make {
        return [make] {
            Arr v(make());
            return MatrixToMCallback(v.get());
        };
    };
    struct Case {
        const char *what;
        Make a, b;
        int expected;
    };
    // Callbacks are equal when their kind, their text or handle and their arguments in order
    // agree. The shape of the cell does not count: the same three elements as 1 by 3 and as 3 by 1
    // are equal, and so are a bare handle and a one-element cell holding it.
    const std::vector<Case> cases = {
        {"same command", [] { return StringToMCallback("plot"); }, fromValue([] { return str("plot"); }), 1},
        {"other command", [] { return StringToMCallback("plot"); }, [] { return StringToMCallback("plot2"); }, 0},
        {"command and name", [] { return StringToMCallback("f"); }, fromValue([] { return cell_of({str("f")}, 1, 1); }), 0},
        {"command and handle", [] { return StringToMCallback("f"); }, fromValue([] { return handle("f"); }), 0},
        {"name and handle", fromValue([] { return cell_of({str("f")}, 1, 1); }), fromValue([] { return handle("f"); }), 0},
        {"same handle", fromValue([] { return handle("f"); }), fromValue([] { return cell_of({handle("f")}, 1, 1); }), 1},
        {"other handle", fromValue([] { return handle("f"); }), fromValue([] { return handle("g"); }), 0},
        {"handle and handle with an arg", fromValue([] { return handle("f"); }),
         fromValue([] { return cell_of({handle("f"), num(1)}, 1, 2); }), 0},
        {"same args", fromValue([] { return cell_of({handle("f"), num(1), str("x")}, 1, 3); }),
         fromValue([] { return cell_of({handle("f"), num(1), str("x")}, 3, 1); }), 1},
        {"other first arg", fromValue([] { return cell_of({str("f"), num(1), str("x")}, 1, 3); }),
         fromValue([] { return cell_of({str("f"), num(2), str("x")}, 1, 3); }), 0},
        {"other last arg", fromValue([] { return cell_of({str("f"), num(1), str("x")}, 1, 3); }),
         fromValue([] { return cell_of({str("f"), num(1), str("y")}, 1, 3); }), 0},
        {"NaN args differ", fromValue([=] { return cell_of({str("f"), num(nan)}, 1, 2); }),
         fromValue([=] { return cell_of({str("f"), num(nan)}, 1, 2); }), 0},
        {"empty callbacks", fromValue([] { return nullptr; }), fromValue([] { return nyCreateDoubleMatrix(0, 0); }), 1},
        {"empty and empty text", fromValue([] { return nullptr; }), [] { return StringToMCallback(""); }, 1},
        {"no kind and empty", [] { return StringToMCallback(nullptr); }, [] { return StringToMCallback(""); }, 0},
        {"two of no kind", [] { return StringToMCallback(nullptr); }, [] { return StringToMCallback(nullptr); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Cb a(c.a()), b(c.b());
        EXPECT_EQ(CompareMCallback(a.get(), b.get()), c.expected);
        // Compared in both directions, since callers may pass the two callbacks in either order.
        EXPECT_EQ(CompareMCallback(b.get(), a.get()), c.expected);
        EXPECT_EQ(a->isEqual(b.get()), c.expected == 1);
        // The callback with a NaN argument is not even equal to itself. A shortcut that returns 1
        // for identical pointers would break this case.
        EXPECT_EQ(CompareMCallback(a.get(), a.get()), c.what == std::string("NaN args differ") ? 0 : 1);
        EXPECT_EQ(CompareMCallback(a.get(), nullptr), 0);
        EXPECT_EQ(CompareMCallback(nullptr, b.get()), 0);
        Cb copy(CopyMCallback(a.get()));
        // A copy has to behave like its source in comparisons, including the cases where the
        // source has no kind or holds an empty command.
        EXPECT_EQ(CompareMCallback(copy.get(), b.get()), c.expected);
    }
    // Two null pointers are equal, while a null pointer and a callback are not, as checked in the
    // loop.
    EXPECT_EQ(CompareMCallback(nullptr, nullptr), 1);
}

TEST_F(CallbackTest, CopiesAreIndependent)
{
    Arr value(cell_of({str("cbfn"), named(str("arg"), "arg")}, 1, 2));
    MCallback *source = MatrixToMCallback(value.get());
    // Raises the source to two references, so that the check below can tell a copy that starts at
    // 1 from one that took over the count.
    GetMCallbackReference(source);
    MCallback *copy = CopyMCallback(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->refCount, 1);
    EXPECT_EQ(source->refCount, 2);
    // The name and the argument arrays must be separate storage. A shared pointer would be
    // released with the source and leave the copy with a dangling one.
    EXPECT_NE(copy->fcnName, source->fcnName);
    EXPECT_NE(copy->savedArgs[0], source->savedArgs[0]);
    // Two calls because the source holds two references. After the second one it is gone and must
    // not be touched.
    DestroyMCallback(source);
    DestroyMCallback(source);
    // The copy survives its source and still runs with its own arguments.
    EXPECT_EQ(IsMCallbackExecutable(copy), 1);
    Arr object(named(str("obj"), "obj"));
    EXPECT_EQ(ExecuteMCallback(copy, object.get(), nullptr), 0);
    ASSERT_EQ(g_invocations.size(), 1u);
    // The saved argument comes last, after the object and the event, which are passed even when
    // the event is null.
    EXPECT_EQ(g_invocations[0].texts.back(), "arg");
    DestroyMCallback(copy);
    EXPECT_EQ(CopyMCallback(nullptr), nullptr);
}

TEST_F(CallbackTest, ReferencesReleaseWithTheLast)
{
    qztest::AllocationFaults faults; // counts live blocks
    Arr value(cell_of({handle("cbfn"), num(4)}, 1, 2));
    // The baselines are taken after the test value exists, so what is measured from here on
    // belongs to the callback.
    const long ut = faults.live_ut(), arrays = qz_array_live_count();
    MCallback *cb = MatrixToMCallback(value.get());
    ASSERT_NE(cb, nullptr);
    EXPECT_GT(faults.live_ut(), ut);
    EXPECT_EQ(GetMCallbackReference(cb), cb);
    EXPECT_EQ(GetMCallbackReference(cb), cb);
    EXPECT_EQ(cb->refCount, 3);
    DestroyMCallback(cb);
    DestroyMCallback(cb);
    // Three references less two releases leave one, so the object may still be read. After the
    // next release it may not, and the counts are compared with the baselines instead.
    EXPECT_EQ(cb->refCount, 1);
    EXPECT_EQ(IsMCallbackExecutable(cb), 1);
    EXPECT_GT(faults.live_ut(), ut);
    DestroyMCallback(cb);
    EXPECT_EQ(faults.live_ut(), ut);
    EXPECT_EQ(qz_array_live_count(), arrays);

    EXPECT_EQ(GetMCallbackReference(nullptr), nullptr);
    DestroyMCallback(nullptr);
    // delete of a class pointer goes through the same release.
    MCallback *direct = new MCallback("cmd");
    MCallback *alias = GetMCallbackReference(direct);
    // Two references exist, so this delete gives up one and the object lives on under alias. The
    // count of 1 below shows it, and the second delete releases the storage.
    delete direct;
    EXPECT_EQ(IsMCallbackExecutable(alias), 1);
    EXPECT_EQ(alias->refCount, 1);
    delete alias;
    EXPECT_EQ(faults.live_ut(), ut);
}

// ---------------------------------------------------------------------------------------------
// Running.

TEST_F(CallbackTest, FunctionCallbacksReceiveObjectEventAndSavedArgs)
{
    struct Case {
        const char *what;
        std::function<nyArray *()> make;
        // A callback by name gets a string built for the call, hence 'cbfn'. A callback by handle
        // passes its saved copy, hence copy(h).
        const char *first; // label of what inFullFevalFcn receives first
    };
    const std::vector<Case> cases = {
        {"by name", [] { return cell_of({str("cbfn"), named(str("a1"), "a1"), named(str("a2"), "a2")}, 1, 3); },
         "'cbfn'"},
        {"by handle", [] { return cell_of({named(handle("cbfn"), "h"), named(str("a1"), "a1"), named(str("a2"), "a2")}, 3, 1); },
         "copy(h)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_invocations.clear();
        Arr value(c.make());
        Cb cb(MatrixToMCallback(value.get()));
        Arr object(named(str("obj"), "obj")), event(named(str("evt"), "evt"));
        g_logging = true;
        g_log.clear();
        EXPECT_EQ(ExecuteMCallback(cb.get(), object.get(), event.get()), 0);
        g_logging = false;
        // Five arguments: the function, the object, the event and the two saved ones. The saved
        // ones were copied once when the callback was made, and a data copy of that is passed on
        // at each run, so the callback gets arrays apart from the saved ones.
        const std::string feval = std::string("inFullFevalFcn(0,slot,5:") + c.first +
                                  ",obj,evt,data(copy(a1)),data(copy(a2)))";
        EXPECT_EQ(std::count(g_log.begin(), g_log.end(), feval), 1) << feval;
        ASSERT_EQ(g_invocations.size(), 1u);
        // The function itself is not among its own arguments, so the callback sees four where the
        // interpreter received five.
        EXPECT_EQ(g_invocations[0].args,
                  (std::vector<std::string>{"obj", "evt", "data(copy(a1))", "data(copy(a2))"}));
        EXPECT_EQ(g_invocations[0].texts, (std::vector<std::string>{"obj", "evt", "a1", "a2"}));
    }
}

TEST_F(CallbackTest, Outcomes)
{
    struct Case {
        const char *what;
        std::function<MCallback *()> make;
        Action action;
        int expected;
    };
    auto fromValue = [](std::function<nyArray *()> make) {
        return [make] {
            Arr v(make());
            return MatrixToMCallback(v.get());
        };
    };
    // The two paths differ in one outcome: a failing status makes a command fail with 1, whereas a
    // function with the same status gives 0. Raising, being interrupted or not being known fails
    // on both paths.
    const std::vector<Case> cases = {
        {"command runs", [] { return StringToMCallback("cmd"); }, Action::Succeed, 0},
        {"command with a result", [] { return StringToMCallback("cmd;"); }, Action::ReturnResult, 0},
        {"command raises", [] { return StringToMCallback("cmd"); }, Action::Raise, 1},
        {"command reports a failing status", [] { return StringToMCallback("cmd"); }, Action::FailStatus, 1},
        {"unknown command", [] { return StringToMCallback("nosuch"); }, Action::Succeed, 1},
        {"function runs", fromValue([] { return cell_of({str("cbfn")}, 1, 1); }), Action::Succeed, 0},
        {"function with a result", fromValue([] { return handle("cbfn"); }), Action::ReturnResult, 0},
        {"function raises", fromValue([] { return cell_of({str("cbfn"), num(1)}, 1, 2); }), Action::Raise, 1},
        {"function status is not examined", fromValue([] { return handle("cbfn"); }), Action::FailStatus, 0},
        {"unknown function", fromValue([] { return handle("nosuch"); }), Action::Succeed, 1},
        {"scribbling callback", fromValue([] { return handle("cbfn"); }), Action::Scribble, 1},
        {"interrupted function", fromValue([] { return handle("cbfn"); }), Action::Interrupt, 1},
        {"interrupted command", [] { return StringToMCallback("cmd"); }, Action::Interrupt, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Cb cb(c.make());
        g_action = c.action;
        Arr object(named(str("obj"), "obj"));
        // With interrupts off and on before the run. The callback runs with them enabled in both
        // cases, and the old setting has to come back.
        for (int interrupts = 0; interrupts < 2; ++interrupts) {
            utSetInterruptEnabled(interrupts);
            const HostState before = HostState::now();
            EXPECT_EQ(ExecuteMCallback(cb.get(), object.get(), nullptr), c.expected);
            // The method and the plain function agree in sense: true and 1 both mean failure.
            // Calling both runs each case twice per setting, four times in total, which also shows
            // that a failure does not spoil the next run.
            EXPECT_EQ(cb->execute(object.get(), nullptr), c.expected == 1);
            EXPECT_EQ(HostState::now(), before);
            // An interrupt that ended the callback is used up. Left pending, it would strike some
            // later, unrelated code.
            EXPECT_EQ(qz_host_interrupt_pending(), 0);
        }
    }
    EXPECT_EQ(ExecuteMCallback(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(IsMCallbackExecutable(nullptr), 0);
}

TEST_F(CallbackTest, HostStateIsRestoredAfterAnError)
{
    const std::vector<Action> actions = {Action::Succeed, Action::Raise, Action::FailStatus, Action::Scribble};
    // The null entry stands for the function path, so the loops cover 2 x 2 x 2 x 2 x 4 = 64
    // combinations.
    const char *commands[] = {"cmd", nullptr};
    for (int runtime = 0; runtime < 2; ++runtime)
        for (int standalone = 0; standalone < 2; ++standalone)
            for (int interrupts = 0; interrupts < 2; ++interrupts)
                for (const char *command : commands)
                    for (Action action : actions) {
                        SCOPED_TRACE(testing::Message() << "runtime " << runtime << " standalone " << standalone
                                                        << " interrupts " << interrupts << " command "
                                                        << (command ? command : "-") << " action "
                                                        << static_cast<int>(action));
                        qz_runmode_set(runtime, standalone);
                        utSetInterruptEnabled(interrupts);
                        // Gives the host a capture before the run, so that the check afterwards
                        // looks for this very record and not just for the absence of one.
                        ioCaptureRec outerCapture = ioCreateCaptureRec(nullptr, 0, 0, 0, 0, -1);
                        ioSetCapture(outerCapture, 0);
                        // A mode that is neither the 1 used during the callback nor the 0 of an
                        // idle host. Code that simply reset the mode to 0 would fail here.
                        nySetErrorMode(3);
                        // Fills the jump buffer with a known pattern, 0x11 or 0x12, which differs
                        // from the 0x5a written by Scribble. A buffer that was not restored is
                        // therefore noticed.
                        std::memset(utGetSetjmpData(), 0x11 + interrupts, UT_SETJMP_DATA_SIZE);
                        Arr value(command ? str(command) : cell_of({str("cbfn"), num(1)}, 1, 2));
                        Cb cb(MatrixToMCallback(value.get()));
                        Arr object(named(str("obj"), "obj"));
                        g_action = action;
                        g_invocations.clear();

                        const HostState before = HostState::now();
                        const int failed = ExecuteMCallback(cb.get(), object.get(), nullptr);
                        const HostState after = HostState::now();
                        // The conditional binds more loosely than the two tests before it, so the
                        // expected value is 0 when either holds. FailStatus gives 0 for the
                        // function path and 1 for the command.
                        EXPECT_EQ(failed, action == Action::Succeed || (action == Action::FailStatus && !command) ? 0 : 1);
                        EXPECT_EQ(after, before);
                        EXPECT_EQ(after.currentObject, "outer");

                        // While it ran, the callback saw the trap set up around it.
                        ASSERT_EQ(g_invocations.size(), 1u);
                        const HostState &during = g_invocations[0].state;
                        EXPECT_EQ(during.currentObject, "obj");
                        EXPECT_EQ(during.interrupt, 1);
                        EXPECT_EQ(during.exceptionFcn, &utLongjmpFcn);
                        // One boundary for the run. Cleanups registered by the caller lie below it
                        // and must not be triggered by an error in the callback.
                        EXPECT_EQ(during.cleanupDepth, before.cleanupDepth + 1);
                        EXPECT_NE(during.errorReturn, before.errorReturn); // execute's frame
                        EXPECT_EQ(during.errorMode, 1);
                        // New allocation and array contexts are entered just when the host is not
                        // standalone. In standalone mode the callback shares those of its caller.
                        EXPECT_EQ(during.allocContext != before.allocContext, standalone == 0);
                        EXPECT_EQ(during.arrayContext != before.arrayContext, standalone == 0);
                        EXPECT_NE(during.capture, nullptr);
                        EXPECT_NE(during.capture, outerCapture);
                        // The flag is raised for runtime mode alone, so during the run it equals
                        // the loop variable.
                        EXPECT_EQ(during.oem, runtime);

                        ioDeleteCaptureRec(outerCapture);
                        // TearDown does not reset the error mode, and the expected call sequences
                        // further down count on finding mode 0.
                        nySetErrorMode(0);
                    }
}

TEST_F(CallbackTest, ACallbackCanRunAnotherCallback)
{
    Arr innerValue(cell_of({str("cbfn"), num(2)}, 1, 2));
    Cb inner(MatrixToMCallback(innerValue.get()));
    Cb outer(StringToMCallback("cmd"));
    // A plain pointer to an object owned by this test, so it is cleared at the end, before inner
    // is destroyed.
    g_inner = inner.get();
    g_action = Action::Nested;
    Arr object(named(str("obj"), "obj"));
    const HostState before = HostState::now();
    EXPECT_EQ(ExecuteMCallback(outer.get(), object.get(), nullptr), 0);
    EXPECT_EQ(HostState::now(), before);
    EXPECT_EQ(g_inner_result, 1); // the inner one raised, the outer one went on
    EXPECT_EQ(g_inner_after, g_inner_before);
    // The inner run set innerObj and had to bring back the object of the outer callback, not the
    // one the host held at the start.
    EXPECT_EQ(g_inner_after.currentObject, "obj");
    ASSERT_EQ(g_invocations.size(), 2u);
    // The outer invocation is recorded first, before its action starts the inner one, so index 1
    // is the inner callback.
    EXPECT_EQ(g_invocations[1].state.currentObject, "innerObj");
    EXPECT_EQ(g_invocations[1].state.cleanupDepth, before.cleanupDepth + 2);
    g_inner = nullptr;
}

TEST_F(CallbackTest, NothingRunsWhenNotExecutable)
{
    Cb empty(MatrixToMCallback(nullptr));
    g_logging = true;
    EXPECT_EQ(ExecuteMCallback(empty.get(), nullptr, nullptr), 0);
    EXPECT_EQ(IsMCallbackExecutable(empty.get()), 0);
    // The streamed message is evaluated just when the check fails, so front is not called on an
    // empty log.
    EXPECT_TRUE(g_log.empty()) << g_log.front(); // not even a capture record

    Cb cmd(StringToMCallback("cmd"));
    qz_interp_set_terminated(1);
    g_log.clear();
    EXPECT_EQ(ExecuteMCallback(cmd.get(), nullptr, nullptr), 0);
    EXPECT_EQ(IsMCallbackExecutable(cmd.get()), 0);
    g_logging = false;
    // One question to the interpreter per call, and nothing after it: a terminated interpreter
    // stops the run before a capture record is made.
    EXPECT_EQ(g_log, (std::vector<std::string>{"inIsTerminated", "inIsTerminated"}));
    EXPECT_TRUE(g_invocations.empty());
    qz_interp_set_terminated(0);
    // The answer is asked for again at each call and not remembered in the callback, so it becomes
    // executable once the flag is cleared.
    EXPECT_EQ(IsMCallbackExecutable(cmd.get()), 1);
}

TEST_F(CallbackTest, RunsWithoutRegisteredObjectFunctions)
{
    MCallbackRegisterGetCallbackObjectFcn(nullptr);
    MCallbackRegisterSetCallbackObjectFcn(nullptr);
    EXPECT_EQ(MCallback::getCallbackObject(), nullptr);
    // With no function registered this must do nothing. The getter above returns null in the same
    // situation.
    MCallback::setCallbackObject(nullptr);
    Cb cb(StringToMCallback("cmd"));
    Arr object(named(str("obj"), "obj"));
    EXPECT_EQ(ExecuteMCallback(cb.get(), object.get(), nullptr), 0);
    ASSERT_EQ(g_invocations.size(), 1u);
    EXPECT_EQ(g_invocations[0].state.currentObject, "outer"); // nothing was set
    MCallbackRegisterGetCallbackObjectFcn(host_get_object);
    EXPECT_EQ(MCallback::getCallbackObject(), g_current);
}

TEST_F(CallbackTest, OutputIsCapturedAndPendingRequestsReported)
{
    // Static because the lambda below has to convert to a plain function pointer and so cannot
    // capture locals.
    static std::string seen;
    qz_interp_register_function(
        "talk",
        [](void *, int, nyArray **, int, nyArray **) {
            qz_io_write("hello");
            seen = qz_io_capture_text(qz_io_current_capture());
            // Posted while the callback is running, so it is found by the check that execute makes
            // after the run.
            qz_request_post();
            return 0;
        },
        nullptr);
    ioCaptureRec outer = ioCreateCaptureRec(nullptr, 0, 0, 0, 0, -1);
    ioSetCapture(outer, 0);
    Cb cb(StringToMCallback("talk"));
    EXPECT_EQ(ExecuteMCallback(cb.get(), nullptr, nullptr), 0);
    EXPECT_EQ(seen, "hello");
    EXPECT_STREQ(qz_io_capture_text(outer), ""); // the callback's own capture kept it
    EXPECT_EQ(qz_io_current_capture(), outer);
    // Reported once and then no longer available, so the same request is not reported again by a
    // later run.
    EXPECT_EQ(qz_request_reported_count(), 1);
    EXPECT_EQ(mnIqmIsRequestAvailable(), 0);
    ioDeleteCaptureRec(outer);
}

// ---------------------------------------------------------------------------------------------
// The order of the host calls, written out from the documented steps.

struct Scenario {
    const char *what;
    bool command;     // else a function name with two saved arguments
    // Looked at only when command is false.
    bool handle;      // function given as a handle
    Action action;
    int runtime, standalone;
    bool request;
};

// Builds the sequence for one scenario. The context numbers are those in force before the run,
// since entering a context returns the previous one and that is what gets restored. Among the
// actions just ReturnResult changes the sequence: a callback that raises or returns a failing
// status makes the same host calls as one that succeeds.
std::vector<std::string> expected_calls(const Scenario &s, nyAllocListContext alloc, nyArrayListContext array)
{
    std::vector<std::string> e;
    const bool raises = s.action == Action::Raise;
    const std::string a = std::to_string(alloc), l = std::to_string(array);
    // Taken by both paths: remember the current object, then open the contexts unless the host is
    // standalone, then set the error mode.
    auto enter = [&] {
        e.push_back("getCallbackObject");
        e.push_back("nyCreateSharedCopyNotOnArrayList(outer)");
        e.push_back("svIsStandaloneMode");
        if (!s.standalone) {
            e.push_back("nyEnterNewAllocListContext");
            e.push_back("nyEnterNewArrayListContext");
        }
        e.push_back("nySetErrorMode(1)");
    };
    // Undoes the steps of enter. The mode returns to 0 because that was in force before, the
    // standalone mode is asked for again, and the object is restored last, after the contexts have
    // been left, before its copy is destroyed.
    auto leave = [&] {
        e.push_back("nySetErrorMode(0)");
        e.push_back("svIsStandaloneMode");
        if (!s.standalone) {
            e.push_back("nyRestorePreviousAllocListContext(" + a + ")");
            e.push_back("nyExitArrayListContext(" + l + ",0,null,1)");
        }
        e.push_back("setCallbackObject(copy(outer))");
        e.push_back("nyDestroyArray(copy(outer))");
    };
    e.push_back("inIsTerminated");
    e.push_back("ioCreateCaptureRec(null,0,0,0,0,-1)");
    e.push_back("ioSetCapture(capture,0)");
    e.push_back("svIsRuntimeMode");
    if (s.runtime) e.push_back("mnSetOEMCallbackActive(1)");
    if (s.command) {
        enter();
        // On the command path interrupts are enabled before the object is set. The function path
        // below does it the other way round, and the exact comparison of the logs fixes both
        // orders.
        e.push_back("utSetInterruptEnabled(1)");
        e.push_back("setCallbackObject(obj)");
        e.push_back("inEvalExpInWS('cmd',0,0,slot)");
        if (s.action == Action::ReturnResult) e.push_back("nyCreateString('ret')");
        e.push_back("utSetInterruptEnabled(0)");
        // The result is destroyed after interrupts are off again and before the contexts are left.
        if (s.action == Action::ReturnResult) e.push_back("nyDestroyArray('ret')");
        leave();
    } else {
        const std::string first = s.handle ? "copy(h)" : "'cbfn'";
        // The name string and the data copies are made before the contexts are entered, and for
        // that reason they are destroyed after those have been left. Leaving a context discards
        // what was made inside it.
        if (!s.handle) e.push_back("nyCreateString('cbfn')");
        e.push_back("nyCreateSharedDataCopy(copy(a1))");
        e.push_back("nyCreateSharedDataCopy(copy(a2))");
        enter();
        e.push_back("setCallbackObject(obj)");
        e.push_back("utSetInterruptEnabled(1)");
        e.push_back("inFullFevalFcn(0,slot,5:" + first + ",obj,evt,data(copy(a1)),data(copy(a2)))");
        if (s.action == Action::ReturnResult) e.push_back("nyCreateString('ret')");
        e.push_back("utSetInterruptEnabled(0)"); // after the call, or on the error
        if (s.action == Action::ReturnResult) e.push_back("nyDestroyArray('ret')");
        leave();
        // A string made for this call. The handle is not destroyed here because it belongs to the
        // callback and is needed for the next run.
        if (!s.handle) e.push_back("nyDestroyArray('cbfn')");
        e.push_back("nyDestroyArray(data(copy(a1)))");
        e.push_back("nyDestroyArray(data(copy(a2)))");
    }
    (void)raises;
    e.push_back("svIsRuntimeMode");
    if (s.runtime) e.push_back("mnSetOEMCallbackActive(0)");
    // No call switches the capture back beforehand: deleting the record is what brings back the
    // capture that was in force before the run.
    e.push_back("ioDeleteCaptureRec(capture)");
    // Asked after the capture is gone and regardless of the outcome, so a request is reported even
    // when the callback failed.
    e.push_back("mnIqmIsRequestAvailable");
    if (s.request) e.push_back("mnIqmReportRequest");
    return e;
}

TEST_F(CallbackTest, HostCallsFollowTheDocumentedOrder)
{
    const Scenario scenarios[] = {
        {"function by name", false, false, Action::Succeed, 0, 0, false},
        {"function by name, result", false, false, Action::ReturnResult, 0, 0, false},
        {"function by name raises", false, false, Action::Raise, 0, 0, false},
        {"function by handle", false, true, Action::Succeed, 0, 0, true},
        {"function by handle raises, runtime", false, true, Action::Raise, 1, 0, false},
        {"function, standalone runtime", false, false, Action::Succeed, 1, 1, true},
        {"command", true, false, Action::Succeed, 0, 0, false},
        {"command with result", true, false, Action::ReturnResult, 0, 0, true},
        {"command raises", true, false, Action::Raise, 0, 0, false},
        {"command failing status, runtime", true, false, Action::FailStatus, 1, 0, false},
        {"command, standalone", true, false, Action::Raise, 0, 1, false},
    };
    for (const Scenario &s : scenarios) {
        SCOPED_TRACE(s.what);
        qz_runmode_set(s.runtime, s.standalone);
        qz_request_reset();
        // Posted before the run, so the scenario also covers a request that was waiting already
        // and was not made by the callback.
        if (s.request) qz_request_post();
        Arr value(s.command ? str("cmd")
                            : cell_of({s.handle ? named(handle("cbfn"), "h") : str("cbfn"), named(str("a1"), "a1"),
                                       named(str("a2"), "a2")},
                                      1, 3));
        Cb cb(MatrixToMCallback(value.get()));
        Arr object(named(str("obj"), "obj")), event(named(str("evt"), "evt"));
        g_action = s.action;
        // Switched off through g_host, which leaves no entry. It makes the restored value 0, so
        // switching on for the callback and restoring afterwards give different entries in the
        // log.
        g_host.set_interrupt_enabled(0);
        // Computed before the run, because the expected numbers are those of the contexts in force
        // at this point.
        const std::vector<std::string> expected = expected_calls(s, qz_array_current_alloc_list_context(),
                                                                 qz_array_current_array_list_context());
        g_log.clear();
        g_logging = true;
        const int failed = ExecuteMCallback(cb.get(), object.get(), event.get());
        g_logging = false;
        EXPECT_EQ(failed, s.action == Action::Raise || (s.command && s.action == Action::FailStatus) ? 1 : 0);
        EXPECT_EQ(g_log, expected);
        g_host.set_interrupt_enabled(1);
    }
}

TEST_F(CallbackTest, OneRunSpelledOut)
{
    // The function path once more, literally, as a check on the table's generator.
    Arr value(cell_of({str("cbfn"), named(str("a1"), "a1")}, 1, 2));
    Cb cb(MatrixToMCallback(value.get()));
    Arr object(named(str("obj"), "obj"));
    g_host.set_interrupt_enabled(0);
    // Read before logging starts, for the same reason as in the table: these are the contexts to
    // which the run must return.
    const std::string a = std::to_string(qz_array_current_alloc_list_context());
    const std::string l = std::to_string(qz_array_current_array_list_context());
    g_logging = true;
    EXPECT_EQ(ExecuteMCallback(cb.get(), object.get(), nullptr), 0);
    g_logging = false;
    g_host.set_interrupt_enabled(1);
    const std::vector<std::string> expected = {
        "inIsTerminated",
        "ioCreateCaptureRec(null,0,0,0,0,-1)",
        "ioSetCapture(capture,0)",
        "svIsRuntimeMode",
        "nyCreateString('cbfn')",
        "nyCreateSharedDataCopy(copy(a1))",
        "getCallbackObject",
        "nyCreateSharedCopyNotOnArrayList(outer)",
        "svIsStandaloneMode",
        "nyEnterNewAllocListContext",
        "nyEnterNewArrayListContext",
        "nySetErrorMode(1)",
        "setCallbackObject(obj)",
        "utSetInterruptEnabled(1)",
        "inFullFevalFcn(0,slot,4:'cbfn',obj,null,data(copy(a1)))",
        "utSetInterruptEnabled(0)",
        "nySetErrorMode(0)",
        "svIsStandaloneMode",
        "nyRestorePreviousAllocListContext(" + a + ")",
        "nyExitArrayListContext(" + l + ",0,null,1)",
        "setCallbackObject(copy(outer))",
        "nyDestroyArray(copy(outer))",
        "nyDestroyArray('cbfn')",
        "nyDestroyArray(data(copy(a1)))",
        "svIsRuntimeMode",
        "ioDeleteCaptureRec(capture)",
        "mnIqmIsRequestAvailable",
    };
    EXPECT_EQ(g_log, expected);
}

// ---------------------------------------------------------------------------------------------
// Exhausted memory on every allocation of every path.

// checkArrayBlocks: off where the test host keeps a copy of its current object made meanwhile
// (arrays are then checked by count instead).
template <class Op> void each_failing_allocation(Op op, bool checkArrayBlocks = true)
{
    for (long i = 1; i < 10000; ++i) {
        // A new object for each round, so the failure position and the block counts start afresh.
        // The op must release all it allocated before it returns, since both counts are compared
        // with 0.
        qztest::AllocationFaults faults(i);
        op(i);
        EXPECT_EQ(faults.live_ut(), 0) << "failing allocation " << i;
        if (checkArrayBlocks) {
            EXPECT_EQ(faults.live_ny(), 0) << "failing allocation " << i;
        }
        // Placed after the leak checks, so the run without a failure is checked as well before the
        // loop ends.
        if (!faults.failed()) return;
    }
    // Reached only when the bound runs out, which means that the op still had allocations failing
    // in its last round.
    ADD_FAILURE() << "no run without a failure";
}

TEST_F(CallbackTest, CreationUnderExhaustedMemory)
{
    // The three values are built before a fault object exists, so their own allocations neither
    // fail nor count as leaks. They cover saved arguments, rejection after saving, and the command
    // path.
    Arr good(cell_of({str("cbfn"), num(1), cell_of({str("x")}, 1, 1)}, 1, 3));
    Arr bad(cell_of({num(1), str("a"), str("b")}, 1, 3));
    Arr text(str("cmd"));
    const nyArray *values[] = {good.get(), bad.get(), text.get()};
    const long arrays = qz_array_live_count();
    for (const nyArray *value : values) {
        each_failing_allocation([&](long i) {
            try {
                MCallback *cb = MatrixToMCallback(value);
                // The first allocation is the callback object, and its failure is reported by a
                // null result. Later ones happen while the object is being filled and leave as a
                // HostError.
                if (i == 1) {
                    EXPECT_EQ(cb, nullptr); // the object itself: null, no error
                }
                DestroyMCallback(cb);
            } catch (const qzgui::HostError &e) {
                // The rejected value can end either way: an early allocation fails first, or the
                // value is reached and reported as unsupported.
                EXPECT_TRUE(e.number() == QZ_ERR_OUT_OF_MEMORY || e.message() == kUnsupported) << e.message();
            }
            EXPECT_EQ(qz_array_live_count(), arrays);
        });
    }
    each_failing_allocation([&](long) {
        try {
            DestroyMCallback(StringToMCallback("cmd"));
        } catch (const qzgui::HostError &e) {
            EXPECT_EQ(e.number(), QZ_ERR_OUT_OF_MEMORY);
        }
    });
    Cb source(MatrixToMCallback(good.get()));
    // The source holds arrays of its own, so the earlier count no longer fits and a new baseline
    // is needed.
    const long withSource = qz_array_live_count();
    each_failing_allocation([&](long) {
        try {
            // If the copy throws, the destroy call is not reached, so the copy has to release its
            // half-filled object itself. The source must come through unharmed, as it is used
            // again in the next round.
            DestroyMCallback(CopyMCallback(source.get()));
        } catch (const qzgui::HostError &e) {
            EXPECT_EQ(e.number(), QZ_ERR_OUT_OF_MEMORY);
        }
        EXPECT_EQ(qz_array_live_count(), withSource);
    });
    each_failing_allocation([&](long) {
        try {
            nyDestroyArray(MCallbackToMatrix(source.get()));
        } catch (const qzgui::HostError &e) {
            EXPECT_EQ(e.number(), QZ_ERR_OUT_OF_MEMORY);
        }
        EXPECT_EQ(qz_array_live_count(), withSource);
    });
}

TEST_F(CallbackTest, ExecutionUnderExhaustedMemory)
{
    Arr byName(cell_of({str("cbfn"), num(1), str("x")}, 1, 3));
    Arr command(str("cmd"));
    // ReturnResult adds a result array that has to be released, and Raise adds the way out through
    // the trap.
    const Action actions[] = {Action::ReturnResult, Action::Raise};
    for (const nyArray *value : {byName.get(), command.get()})
        for (Action action : actions) {
            Cb cb(MatrixToMCallback(value));
            Arr object(named(str("obj"), "obj"));
            const long arrays = qz_array_live_count();
            g_action = action;
            const HostState before = HostState::now();
            each_failing_allocation([&](long i) {
                bool threw = false;
                try {
                    // The result is not examined: a failed allocation inside the callback is
                    // caught by the trap and reported like an error, while one outside it leaves
                    // as a HostError.
                    ExecuteMCallback(cb.get(), object.get(), nullptr);
                } catch (const qzgui::HostError &e) {
                    EXPECT_EQ(e.number(), QZ_ERR_OUT_OF_MEMORY);
                    threw = true;
                }
                const HostState after = HostState::now();
                // An error outside the callback goes on to the caller; the host's own object
                // function may then have been left where the callback put it.
                EXPECT_TRUE(threw ? after.sameExceptObject(before) : after == before) << "allocation " << i;
                // Counted before the object is replaced below. The host holds one current object
                // whichever it is, so the number stays the same even if the callback's object was
                // left in place.
                EXPECT_EQ(qz_array_live_count(), arrays) << "allocation " << i;
                // Put the test host's current object back for the next round.
                if (g_current == nullptr || label(g_current) != "outer") {
                    // Replaces one array by one, so the live count for the next round is unchanged
                    // while the label is outer again, as the comparison with the earlier state
                    // requires.
                    g_arrays.nyDestroyArray(g_current);
                    g_current = named(g_arrays.nyCreateString("outer object"), "outer");
                }
            }, false);
        }
}

} // namespace
