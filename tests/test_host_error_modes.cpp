// The error cases of the expose trap, callbacks, color tables, the font cache and the quantiser,
// run once with thrown errors and once with a host whose errors long-jump: the error reaches the
// host's own error-return point with its number and message, every trap frame on the way has
// put the host's trap state back, records are whole and nothing leaks.
#include "fault_injection.h"

#include "qzgui/qzgui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using qztest::ErrorMode;
using qztest::HostOutcome;

const char kUnsupported[] =
    "Value must be a string, a function handle, or a cell array containing string or function handle";

utExceptionFcn g_fcn_in_driver = nullptr;

void raise_repaint(WindowRec)
{
    g_fcn_in_driver = utGetExceptionFcn();
    nyErrMsgTxt("repaint failed");
}

double raise_resolution(WindowRec) { nyErrMsgTxt("no resolution"); return 0.0; }

int failing_function(void *, int, nyArray **, int, nyArray **) { nyErrMsgTxt("callback failed"); return 0; }

// Makes its result, then fails: the interpreter must destroy the result on the way out.
int failing_with_result(void *, int, nyArray **result, int, nyArray **)
{
    *result = nyCreateDoubleScalar(1.0);
    nyErrMsgTxt("callback failed after making its result");
    return 0;
}

void expect_error(const HostOutcome &o, int number, const std::string &message)
{
    EXPECT_TRUE(o.raised);
    EXPECT_EQ(o.number, number);
    EXPECT_EQ(o.message, message);
    EXPECT_TRUE(o.trap_state_restored);
}

// ---- the cases ------------------------------------------------------------------------------

void repaint(qztest::AllocationFaults &)
{
    MethodRec m = wm_Create();
    WindowRec w = wr_Create();
    swr_winMethods(w, m);
    swm_ExposeFcn(m, raise_repaint);
    wm_SetExposePending(w, 1);
    g_fcn_in_driver = nullptr;
    expect_error(qztest::run_host_op([&] { wm_ExposeFcn(w); }), 0, "repaint failed");
    EXPECT_EQ(g_fcn_in_driver, &utLongjmpFcn);
    EXPECT_EQ(wm_IsExposePending(w), 0);
    wr_Destroy(w);
    wm_Destroy(m);
}

// The host state execute must put back, read at the call.
std::string host_state()
{
    std::string s(static_cast<const char *>(utGetSetjmpData()), UT_SETJMP_DATA_SIZE);
    s += std::to_string(reinterpret_cast<uintptr_t>(utGetExceptionFcn())) + " " +
         std::to_string(ut_cleanup_boundary_depth(utGetErrorContext())) + " " +
         std::to_string(qz_array_error_mode()) + " " + std::to_string(qz_array_current_alloc_list_context()) +
         " " + std::to_string(qz_array_current_array_list_context()) + " " +
         std::to_string(reinterpret_cast<uintptr_t>(qz_io_current_capture()));
    const int interrupts = utSetInterruptEnabled(1);
    utSetInterruptEnabled(interrupts);
    return s + " " + std::to_string(interrupts);
}

void callbacks(qztest::AllocationFaults &)
{
    qz_interp_register_function("failing", failing_function, nullptr);
    qz_interp_register_function("failing_with_result", failing_with_result, nullptr);
    nyArray *cell = nyCreateCellMatrix(1, 2);
    nySetCell(cell, 0, nyCreateString("failing"));
    nySetCell(cell, 1, nyCreateDoubleScalar(2.0));
    MCallback *with_args = MatrixToMCallback(cell);
    MCallback *command = StringToMCallback("failing");
    // Errors of the interpreter itself: a name longer than any short-string buffer that names no
    // function, and a function that fails holding its result.
    MCallback *undefined = StringToMCallback("a_command_name_that_no_function_registered_has");
    MCallback *with_result = StringToMCallback("failing_with_result");
    nyDestroyArray(cell);
    for (MCallback *cb : {with_args, command, undefined, with_result}) {
        int failed = -1;
        std::string before, after;
        const HostOutcome o = qztest::run_host_op([&] {
            before = host_state();
            failed = ExecuteMCallback(cb, nullptr, nullptr);
            after = host_state();
        });
        EXPECT_FALSE(o.raised) << o.message; // contained: reported as the result
        EXPECT_EQ(failed, 1);
        EXPECT_EQ(after, before);
    }
    DestroyMCallback(with_args);
    DestroyMCallback(command);
    DestroyMCallback(undefined);
    DestroyMCallback(with_result);
    qz_interp_register_function("failing", nullptr, nullptr);
    qz_interp_register_function("failing_with_result", nullptr, nullptr);

    nyArray *number = nyCreateDoubleScalar(1.0);
    MCallback *made = nullptr;
    expect_error(qztest::run_host_op([&] { made = MatrixToMCallback(number); }), 0, kUnsupported);
    EXPECT_EQ(made, nullptr);
    nyDestroyArray(number);
}

void color_table(qztest::AllocationFaults &)
{
    ColortablePtr t = create_ColortablePtr();
    double values[6] = {0.0, 0.5, 1.0, 0.25, 1.5, 0.0};
    ColorVector v = {6, values};
    const int interrupts = utSetInterruptEnabled(1);
    const HostOutcome o = qztest::run_host_op([&] { set_ColortablePtr_colormap_data(t, &v); });
    EXPECT_TRUE(o.raised);
    EXPECT_EQ(o.message.rfind("Colormap element out of range.", 0), 0u) << o.message;
    EXPECT_TRUE(o.trap_state_restored);
    EXPECT_EQ(get_ColortablePtr_colormap_length(t), 0);
    EXPECT_EQ(utSetInterruptEnabled(interrupts), 1);
    destroy_ColortablePtr(t);
}

// An allocator that posts the user's interrupt at its second call (the combined map, made
// while the update runs with interrupts disabled), as if it arrived then.
qzHostServices g_chained;
int g_calls_to_post = 0;
void *posting_malloc(size_t n)
{
    if (g_calls_to_post > 0 && --g_calls_to_post == 0) qz_host_post_interrupt(); // held
    return g_chained.ut_malloc(n);
}

void interrupted_map_update(qztest::AllocationFaults &)
{
    ColortablePtr t = create_ColortablePtr();
    double values[6] = {0.0, 0.5, 1.0, 0.25, 0.75, 0.0};
    ColorVector v = {6, values};
    qz_host_get_services(&g_chained);
    qzHostServices posting = g_chained;
    posting.ut_malloc = posting_malloc;
    qz_host_set_services(&posting);
    const int interrupts = utSetInterruptEnabled(1);
    g_calls_to_post = 2;
    const HostOutcome o = qztest::run_host_op([&] { set_ColortablePtr_colormap_data(t, &v); });
    qz_host_set_services(&g_chained);
    expect_error(o, QZ_ERR_INTERRUPT, "Interrupted.");
    // The interrupt unwinds only once the table is whole, and the setting is back.
    EXPECT_EQ(get_ColortablePtr_colormap_length(t), 2);
    EXPECT_EQ(utSetInterruptEnabled(interrupts), 1);
    EXPECT_EQ(qz_host_interrupt_pending(), 0);
    destroy_ColortablePtr(t);
}

void font_cache(qztest::AllocationFaults &)
{
    MethodRec m = wm_Create();
    WindowRec w = wr_Create();
    swr_winMethods(w, m);
    swm_PixelsPerPoint(m, raise_resolution);
    FontRec *font = create_font();
    font_set_name(font, "Helvetica");
    font_set_size(font, 12.0);
    expect_error(qztest::run_host_op([&] { uiGetDeviceFont(w, font); }), 0, "no resolution");
    DeviceFontCache cache = wm_GetFontCache(w);
    EXPECT_EQ(utGetNextSetElement(cache, nullptr), nullptr); // no half-fitted entry
    uiDestroyDeviceFontCache(cache);
    set_current_Window(nullptr);
    destroy_font(font);
    wr_Destroy(w);
    wm_Destroy(m);
}

void quantiser(qztest::AllocationFaults &faults)
{
    const double red[4] = {0.0, 1.0, 0.5, 0.25}, green[4] = {0.0, 0.0, 1.0, 0.5}, blue[4] = {1.0, 0.0, 0.5, 0.75};
    int32_t indices[4] = {7, 7, 7, 7};
    double mapData[6] = {0};
    ColorVector map = {6, mapData};
    faults.fail_at(1);
    const HostOutcome o = qztest::run_host_op([&] { vmquant_wrapper(red, green, blue, 2, 2, indices, &map); });
    faults.disarm();
    EXPECT_TRUE(o.raised);
    EXPECT_EQ(o.message.rfind("Out of memory", 0), 0u) << o.message;
    EXPECT_TRUE(o.trap_state_restored);
    EXPECT_EQ(map.length, 6);
}

const struct {
    const char *what;
    void (*run)(qztest::AllocationFaults &);
} kCases[] = {
    {"an error in a repaint", repaint},
    {"errors in and around callbacks", callbacks},
    {"a color table range error", color_table},
    {"an interrupt held during a color map update", interrupted_map_update},
    {"an error while fitting a device font", font_cache},
    {"the quantiser out of memory", quantiser},
};

TEST(HostErrorModes, ErrorCasesKeepTheirPromisesWhetherErrorsThrowOrJump)
{
    for (ErrorMode mode : {ErrorMode::Throw, ErrorMode::Jump}) {
        std::unique_ptr<qztest::JumpingHost> host;
        if (mode == ErrorMode::Jump) host.reset(new qztest::JumpingHost);
        for (const auto &c : kCases) {
            SCOPED_TRACE(std::string(qztest::error_mode_name(mode)) + ": " + c.what);
            qztest::AllocationFaults faults;
            c.run(faults);
            EXPECT_EQ(faults.live_ut(), 0);
            EXPECT_EQ(faults.live_ny(), 0);
        }
    }
}

TEST(HostErrorModes, CppHostsThrowByDefaultAndKnowTheLastError)
{
    EXPECT_EQ(qz_host_get_error_mode(), QZ_ERROR_MODE_EXCEPTION);
    const HostOutcome o = qztest::run_host_op([] { nyErrMsg(QZ_ERR_OUT_OF_MEMORY); });
    expect_error(o, QZ_ERR_OUT_OF_MEMORY, "Out of memory.");
    EXPECT_EQ(qz_host_error_number(), QZ_ERR_OUT_OF_MEMORY);
    EXPECT_STREQ(qz_host_error_message(), "Out of memory.");
}

// The default for a host that can catch nothing: jump to its error-return point, or, without
// one, say what the error was and abort.
TEST(HostErrorModesDeathTest, WithoutAnErrorReturnPointALongjmpHostAborts)
{
    EXPECT_DEATH(
        {
            qz_host_set_error_mode(QZ_ERROR_MODE_LONGJMP);
            std::memset(utGetSetjmpData(), 0, UT_SETJMP_DATA_SIZE);
            nyErrMsgTxt("nowhere to go");
        },
        "libqzgui: unhandled host error 0: nowhere to go");
}

TEST(HostErrorModes, TheLongjmpDefaultReachesTheErrorReturnPoint)
{
    const int previous = qz_host_set_error_mode(QZ_ERROR_MODE_LONGJMP);
    unsigned char saved[UT_SETJMP_DATA_SIZE];
    std::memcpy(saved, utGetSetjmpData(), sizeof saved);
    volatile int arrivals = 0;
    if (sigsetjmp(*static_cast<sigjmp_buf *>(utGetSetjmpData()), 1) == 0) {
        nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    } else {
        arrivals = arrivals + 1;
    }
    std::memcpy(utGetSetjmpData(), saved, sizeof saved);
    qz_host_set_error_mode(previous);
    EXPECT_EQ(arrivals, 1);
    EXPECT_EQ(qz_host_error_number(), QZ_ERR_OUT_OF_MEMORY);
    EXPECT_STREQ(qz_host_error_message(), "Out of memory.");
}

} // namespace
