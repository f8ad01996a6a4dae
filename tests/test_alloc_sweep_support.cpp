// Allocation-failure sweep of the callback objects and the support records: each allocation of
// an operation fails in turn; the operation must give its null result or the host's
// out-of-memory error, leak neither blocks nor host arrays, and put back all host state.
#include "fault_injection.h"

#include "qzgui/qzgui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using qztest::SweepAttempt;

// ---- callbacks -------------------------------------------------------------------------

// The host's current callback object, switched between two arrays the test owns, so the
// host side allocates nothing of its own.
nyArray *g_before = nullptr;   // current before a callback runs
nyArray *g_argument = nullptr; // the object handed to the callback
// Aliases g_before or g_argument, or is null. It owns nothing, so it must not be destroyed on its
// own.
nyArray *g_current = nullptr;
nyArray *get_object() { return g_current; }
// Matches by content, not by address, so a copy handed in by the host still maps back to an array
// the test owns. "before" and "argument" differ, so a match is unambiguous. Keeping the incoming
// pointer instead could leave g_current dangling once that copy is destroyed.
void set_object(nyArray *object)
{
    if (!object)
        g_current = nullptr;
    else if (nyAreMatricesEqualNanOptional(object, g_before, 0))
        g_current = g_before;
    else if (nyAreMatricesEqualNanOptional(object, g_argument, 0))
        g_current = g_argument;
    else
        ADD_FAILURE() << "unknown callback object";
}

// Completed runs of callback_function in the current attempt; the execution sweep sets it back to
// 0 before each call.
int g_runs = 0;
// Allocates while it runs, so failures inside the callback itself are swept too.
int callback_function(void *, int, nyArray **, int, nyArray **)
{
    // Created and destroyed before the next call that can raise, so an error from either call
    // leaves no array behind.
    nyArray *scratch = nyCreateString("scratch");
    nyDestroyArray(scratch);
    qz_io_write("callback output\n"); // goes into the capture record execute makes
    // Counted last: a run cut short by a failed allocation above leaves g_runs at 0.
    ++g_runs;
    return 0;
}

// Everything a running callback changes and must put back.
struct HostState {
    utExceptionFcn handler;
    int boundaries;
    // The bytes themselves, not the pointer, because a buffer changed in place would keep its
    // address.
    std::vector<unsigned char> error_return;
    int error_mode;
    nyAllocListContext alloc_context;
    nyArrayListContext array_context;
    ioCaptureRec capture;
    int oem;
    int interrupts;
    nyArray *object;

    // Takes the snapshot by reading the host's current values. Two of these are compared around a
    // call, so taking one must itself leave the host as it was.
    HostState()
        : handler(utGetExceptionFcn()), boundaries(ut_cleanup_boundary_depth(utGetErrorContext())),
          error_mode(qz_array_error_mode()), alloc_context(qz_array_current_alloc_list_context()),
          array_context(qz_array_current_array_list_context()), capture(qz_io_current_capture()),
          oem(qz_request_oem_callback_active()), object(g_current)
    {
        const unsigned char *p = static_cast<const unsigned char *>(utGetSetjmpData());
        error_return.assign(p, p + UT_SETJMP_DATA_SIZE);
        // The setter returns the previous value, which is how the flag is read here. With 0 in
        // force, this call returns 0 and sets 1, and the next call puts 0 back.
        interrupts = utSetInterruptEnabled(1);
        utSetInterruptEnabled(interrupts);
    }
    // Covers all ten fields. A field added to the struct must be added here as well, or a change
    // to it goes unnoticed.
    bool operator==(const HostState &o) const
    {
        return handler == o.handler && boundaries == o.boundaries && error_return == o.error_return &&
               error_mode == o.error_mode && alloc_context == o.alloc_context &&
               array_context == o.array_context && capture == o.capture && oem == o.oem &&
               interrupts == o.interrupts && object == o.object;
    }
};

// Registers "cbfn", routes the host's callback object through get_object and set_object, and
// checks that a test ends with as many live arrays as it started with.
class CallbackSweep : public ::testing::Test {
protected:
    void SetUp() override
    {
        qz_interp_register_function("cbfn", callback_function, nullptr);
        MCallbackRegisterGetCallbackObjectFcn(get_object);
        MCallbackRegisterSetCallbackObjectFcn(set_object);
        g_before = nyCreateString("before");
        g_argument = nyCreateString("argument");
        g_current = g_before;
        // Taken after the two fixture arrays exist, so they are part of the baseline.
        arrays_ = qz_array_live_count();
    }
    void TearDown() override
    {
        // Must come before g_before and g_argument are destroyed, because the baseline includes
        // them.
        EXPECT_EQ(qz_array_live_count(), arrays_) << "host arrays leaked";
        // The hooks go first, so the host has no way to reach g_current once its array is gone.
        MCallbackRegisterGetCallbackObjectFcn(nullptr);
        MCallbackRegisterSetCallbackObjectFcn(nullptr);
        qz_interp_clear_functions();
        qz_runmode_set(0, 0);
        nyDestroyArray(g_before);
        nyDestroyArray(g_argument);
        g_current = g_before = g_argument = nullptr;
    }
    // The values a callback is built from, one of each kind with saved arguments.
    static nyArray *cell(std::vector<nyArray *> elements)
    {
        // The 1-by-n cell takes over the elements, so destroying the cell releases them too and
        // callers keep no pointer to them.
        nyArray *c = nyCreateCellMatrix(1, elements.size());
        for (size_t i = 0; i < elements.size(); ++i) nySetCell(c, i, elements[i]);
        return c;
    }
    long arrays_ = 0;
};

// Sweeps creation from each kind of value. The first allocation is the callback object itself and
// gives a null handle; a later failure must raise.
TEST_F(CallbackSweep, CreationGivesNullOrOutOfMemory)
{
    const char *kUnsupported =
        "Value must be a string, a function handle, or a cell array containing string or function handle";
    // The values are built here, outside the sweeps, so their own allocations are not made to
    // fail.
    const struct {
        const char *what;
        nyArray *value;
        bool supported;
    } cases[] = {
        {"command text", nyCreateString("cbfn"), true},
        {"function handle", nyCreateFunctionHandle("cbfn"), true},
        {"name and arguments", cell({nyCreateString("cbfn"), nyCreateDoubleScalar(2.5), nyCreateString("x")}), true},
        {"handle and argument", cell({nyCreateFunctionHandle("cbfn"), cell({nyCreateString("y")})}), true},
        {"number first", cell({nyCreateDoubleScalar(1.0), nyCreateString("a"), nyCreateString("b")}), false},
        {"empty", nullptr, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Includes the values of this case and of those still to come; earlier ones are already
        // destroyed.
        const long arrays = qz_array_live_count();
        MCallback *cb = nullptr;
        // The first lambda is the operation under test, the second judges the attempt. An attempt
        // with a.failed false ran without an injected failure and shows the normal result.
        qztest::sweep_allocations_checked(
            [&] { cb = MatrixToMCallback(c.value); },
            [&](const SweepAttempt &a) {
                if (a.failed && a.index == 1) {
                    // No memory for the object itself: a null handle and no error.
                    EXPECT_FALSE(a.threw) << a.message;
                    EXPECT_EQ(cb, nullptr);
                } else if (a.failed) {
                    EXPECT_TRUE(a.threw);
                    // An unsupported value may end in either error, depending on which allocation
                    // fails. A supported one has just the out-of-memory error to give.
                    EXPECT_TRUE(a.number == QZ_ERR_OUT_OF_MEMORY || (!c.supported && a.message == kUnsupported))
                        << a.message;
                } else if (c.supported) {
                    EXPECT_FALSE(a.threw) << a.message;
                    EXPECT_NE(cb, nullptr);
                } else {
                    EXPECT_EQ(a.message, kUnsupported);
                }
                // After an error nothing was assigned, so there is nothing to release. A failed
                // first allocation also passes null here, so DestroyMCallback has to accept it.
                DestroyMCallback(a.threw ? nullptr : cb);
                // Without the reset, a later attempt that raises or returns early could be judged
                // by a handle already destroyed.
                cb = nullptr;
                // Checked after the callback is gone, so arrays it held for its arguments count as
                // leaks if they outlive it.
                EXPECT_EQ(qz_array_live_count(), arrays);
            });
        // Creating a callback leaves the value with the caller. For the "empty" case this is a
        // null pointer.
        nyDestroyArray(c.value);
    }

    MCallback *cb = nullptr;
    qztest::sweep_allocations_checked([&] { cb = StringToMCallback("cbfn"); },
                                      [&](const SweepAttempt &a) {
                                          if (a.failed && a.index == 1) {
                                              EXPECT_FALSE(a.threw);
                                              EXPECT_EQ(cb, nullptr);
                                          } else {
                                              // Past the first allocation, a failure must surface
                                              // as an error and an attempt without one must
                                              // succeed; text has no unsupported case.
                                              EXPECT_EQ(a.threw, a.failed);
                                              if (a.threw) { EXPECT_EQ(a.number, QZ_ERR_OUT_OF_MEMORY); }
                                          }
                                          DestroyMCallback(a.threw ? nullptr : cb);
                                          cb = nullptr;
                                      });
}

TEST_F(CallbackSweep, CopyAndConversionGiveNullOrOutOfMemory)
{
    nyArray *value = cell({nyCreateString("cbfn"), nyCreateDoubleScalar(2.5), nyCreateString("x")});
    nyArray *handle = cell({nyCreateFunctionHandle("cbfn"), nyCreateDoubleScalar(1.0)});
    nyArray *bare = nyCreateFunctionHandle("cbfn");
    // One callback per form: name with arguments, handle with argument, bare handle and command
    // text.
    MCallback *sources[] = {MatrixToMCallback(value), MatrixToMCallback(handle), MatrixToMCallback(bare),
                            StringToMCallback("cbfn")};
    // Counted once the sources exist, so the arrays they hold belong to the baseline.
    const long arrays = qz_array_live_count();
    for (MCallback *source : sources) {
        MCallback *copy = nullptr;
        qztest::sweep_allocations_checked(
            [&] { copy = CopyMCallback(source); },
            [&](const SweepAttempt &a) {
                if (a.failed && a.index == 1) {
                    EXPECT_FALSE(a.threw);
                    EXPECT_EQ(copy, nullptr);
                } else {
                    EXPECT_EQ(a.threw, a.failed);
                    if (a.threw) { EXPECT_EQ(a.number, QZ_ERR_OUT_OF_MEMORY); }
                    // A copy that was returned without an error must be complete, so it has to
                    // compare equal to its source.
                    if (!a.threw) { EXPECT_EQ(CompareMCallback(copy, source), 1); }
                }
                DestroyMCallback(a.threw ? nullptr : copy);
                copy = nullptr;
                EXPECT_EQ(qz_array_live_count(), arrays);
            });

        nyArray *back = nullptr;
        // Unlike copying, conversion has no null result for a failed first allocation: here a
        // failure at any index must raise.
        qztest::sweep_allocations_checked([&] { back = MCallbackToMatrix(source); },
                                          [&](const SweepAttempt &a) {
                                              EXPECT_EQ(a.threw, a.failed);
                                              if (a.threw) { EXPECT_EQ(a.number, QZ_ERR_OUT_OF_MEMORY); }
                                              // Holds on an error because back is set to null
                                              // after each attempt and the assignment is not
                                              // reached.
                                              EXPECT_EQ(back == nullptr, a.threw);
                                              nyDestroyArray(a.threw ? nullptr : back);
                                              back = nullptr;
                                              EXPECT_EQ(qz_array_live_count(), arrays);
                                          });
    }
    for (MCallback *source : sources) DestroyMCallback(source);
    nyDestroyArray(value);
    nyDestroyArray(handle);
    nyDestroyArray(bare);
}

// Runs the callback in several forms and run modes, and after each attempt compares the host state
// with one snapshot taken before the sweep.
TEST_F(CallbackSweep, ExecutionPutsBackEveryHostStateItChanges)
{
    nyArray *value = cell({nyCreateString("cbfn"), nyCreateDoubleScalar(2.5), nyCreateString("x")});
    nyArray *handle = nyCreateFunctionHandle("cbfn");
    // The semicolon makes this command text and not a bare name; it must still end in one run of
    // cbfn.
    nyArray *command = nyCreateString("cbfn;");
    const struct {
        const char *what;
        nyArray *value;
        int runtime, standalone;
    } cases[] = {
        {"function name with arguments", value, 0, 0},
        {"function handle", handle, 0, 0},
        {"command", command, 0, 0},
        {"function name, runtime mode", value, 1, 0},
        {"command, stand-alone mode", command, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the callback is created and kept for the whole sweep of the case.
        qz_runmode_set(c.runtime, c.standalone);
        MCallback *cb = MatrixToMCallback(c.value);
        const long arrays = qz_array_live_count();
        // One snapshot serves the whole sweep, so a change left by one attempt also shows in the
        // ones after it.
        const HostState before;
        int result = -1;
        long total = qztest::sweep_allocations_checked(
            [&] {
                g_runs = 0;
                // If ExecuteMCallback raises, result keeps this -1, which no accepted outcome
                // uses, so an old 0 cannot pass for success.
                result = -1;
                result = ExecuteMCallback(cb, g_argument, nullptr);
            },
            [&](const SweepAttempt &a) {
                EXPECT_TRUE(HostState() == before);
                EXPECT_EQ(qz_array_live_count(), arrays);
                // Three outcomes are allowed: an error before the callback starts, a result of 1
                // for an error inside it, and 0 for a full run.
                if (a.threw) {
                    // Memory for the call itself ran out before the callback ran.
                    EXPECT_EQ(a.number, QZ_ERR_OUT_OF_MEMORY);
                    EXPECT_EQ(g_runs, 0);
                } else if (result == 1) {
                    EXPECT_TRUE(a.failed); // an error inside the callback, kept from the caller
                } else {
                    EXPECT_EQ(result, 0);
                    EXPECT_EQ(g_runs, 1); // only the optional output capture may be missing
                }
                // Rules out both other outcomes when nothing failed: an error would leave -1 and a
                // failure inside the callback would give 1.
                if (!a.failed) { EXPECT_EQ(result, 0); }
            });
        // Guards against a sweep that met no allocation and so proved nothing.
        EXPECT_GT(total, 0);
        DestroyMCallback(cb);
    }
    qz_runmode_set(0, 0);
    nyDestroyArray(value);
    nyDestroyArray(handle);
    nyDestroyArray(command);
}

} // namespace
