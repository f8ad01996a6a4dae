/*
 * Swaps functions in the host's service table so that tests can make a chosen allocation fail and
 * receive host errors as plain values. AllocationFaults and JumpingHost each save the table,
 * install their own entries and put the saved table back on destruction, so nested objects must
 * end in reverse order. The installed functions carry no object, so their counters, block sets and
 * last error are shared file-level state. The sweeps combine both: each attempt arms one failure,
 * runs the operation through run_host_op and hands the result to a check.
 */
#include "fault_injection.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <execinfo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <setjmp.h>
#include <set>

namespace qztest {
namespace {
// g_fail_at is 0 when nothing is armed. g_count takes in every attempt, including those that fail
// or are refused.
long g_fail_at = 0, g_count = 0;
bool g_failed = false;
// Live blocks of each family; both are null while no AllocationFaults exists. Their nodes come
// from operator new, not from the host services, so tracking does not disturb the count.
std::set<void *> *g_ut = nullptr, *g_ny = nullptr;

// With QZTEST_FAILED_SITES naming a file, every injected failure appends one line: the test,
// then the call stack as module+offset pairs (tools/count-alloc-sites.sh resolves them).
void record_failed_site()
{
    static const char *path = std::getenv("QZTEST_FAILED_SITES");
    if (!path || !*path) return;
    void *frames[24];
    int n = backtrace(frames, 24);
    FILE *out = std::fopen(path, "a");
    if (!out) return;
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(out, "%s.%s", test ? test->test_suite_name() : "?", test ? test->name() : "?");
    // Frame 0 is this function itself, so the walk starts at its caller.
    for (int i = 1; i < n; ++i) {
        Dl_info info;
        if (dladdr(frames[i], &info) && info.dli_fname) {
            // The return address minus one lies inside the call instruction.
            unsigned long offset = static_cast<unsigned long>(static_cast<char *>(frames[i]) -
                                                              static_cast<char *>(info.dli_fbase)) - 1;
            std::fprintf(out, " %s+0x%lx", info.dli_fname, offset);
        }
    }
    std::fputc('\n', out);
    std::fclose(out);
}

size_t g_limit = 0;
long g_refused = 0;

bool too_big(size_t count, size_t size)
{
    // Dividing avoids the wrapped product: with count 2, a size above SIZE_MAX / 2 is rejected. A
    // zero count skips the division. This path leaves g_refused alone, since that counts only
    // requests over the limit; a product equal to the limit passes.
    if (count != 0 && size > SIZE_MAX / count) return true; // the product itself overflows
    if (g_limit == 0 || count * size <= g_limit) return false;
    ++g_refused;
    return true;
}

bool should_fail()
{
    // The count goes on after the failure and is compared for equality, so one arming fails
    // exactly one attempt and later ones go through.
    ++g_count;
    if (g_fail_at != 0 && g_count == g_fail_at) {
        g_failed = true;
        record_failed_site();
        return true;
    }
    return false;
}
void *track(std::set<void *> *s, void *p)
{
    if (p && s) s->insert(p);
    return p;
}
// should_fail comes first so that a request refused for its size is still counted. Zero bytes
// become one, because malloc(0) may return null and the caller would take that for a failure.
void *ut_malloc(size_t n) { return should_fail() || too_big(1, n) ? nullptr : track(g_ut, std::malloc(n ? n : 1)); }
void *ut_calloc(size_t c, size_t n)
{
    return should_fail() || too_big(c, n) ? nullptr : track(g_ut, std::calloc(c ? c : 1, n ? n : 1));
}
void ut_free(void *p) { if (g_ut) g_ut->erase(p); std::free(p); }
void *ny_malloc(size_t n) { return should_fail() || too_big(1, n) ? nullptr : track(g_ny, std::malloc(n ? n : 1)); }
void *ny_calloc(size_t c, size_t n)
{
    return should_fail() || too_big(c, n) ? nullptr : track(g_ny, std::calloc(c ? c : 1, n ? n : 1));
}
void ny_free(void *p) { if (g_ny) g_ny->erase(p); std::free(p); }
} // namespace

AllocationFaults::AllocationFaults(long fail_at)
{
    qz_host_get_services(&previous_);
    g_ut = new std::set<void *>;
    g_ny = new std::set<void *>;
    // Starting from a copy keeps the other services, the raise functions included, so this works
    // inside a JumpingHost. The sets above must exist before the table goes in, because the new
    // allocators use them.
    qzHostServices s = previous_;
    s.ut_malloc = ut_malloc;
    s.ut_calloc = ut_calloc;
    s.ut_free = ut_free;
    s.ny_malloc = ny_malloc;
    s.ny_calloc = ny_calloc;
    s.ny_free = ny_free;
    qz_host_set_services(&s);
    // The parameter hides the method of the same name, hence the explicit this.
    this->fail_at(fail_at);
}

AllocationFaults::~AllocationFaults()
{
    // The old table returns before the sets are deleted, so no host allocation reaches a deleted
    // set.
    qz_host_set_services(&previous_);
    delete g_ut;
    delete g_ny;
    g_ut = g_ny = nullptr;
    g_fail_at = 0;
    g_limit = 0;
    g_refused = 0;
}

void AllocationFaults::fail_at(long n)
{
    // Only the failure and the count start again; blocks already tracked stay in the live totals.
    g_fail_at = n;
    g_count = 0;
    g_failed = false;
}
long AllocationFaults::allocations() const { return g_count; }
long AllocationFaults::live_ut() const { return static_cast<long>(g_ut->size()); }
long AllocationFaults::live_ny() const { return static_cast<long>(g_ny->size()); }
bool AllocationFaults::failed() const { return g_failed; }
void AllocationFaults::disarm() { g_fail_at = 0; }
void AllocationFaults::refuse_above(size_t bytes) { g_limit = bytes; }
long AllocationFaults::refused() const { return g_refused; }

namespace {
// Kept outside the stack because the jump abandons the frames between the raise and the
// error-return point.
HostOutcome g_jumped;

[[noreturn]] void jump_to_error_return()
{
    siglongjmp(*static_cast<sigjmp_buf *>(utGetSetjmpData()), 1);
}
void jumping_raise_text(const char *message)
{
    g_jumped.number = 0;
    g_jumped.message = message ? message : "";
    jump_to_error_return();
}
void jumping_raise_number(int number)
{
    g_jumped.number = number;
    // The temporary strings are gone at the end of this statement, before the jump, which would
    // skip their destructors.
    g_jumped.message = number == QZ_ERR_OUT_OF_MEMORY ? "Out of memory."
                       : number == QZ_ERR_INTERRUPT   ? "Interrupted."
                                                      : "Error " + std::to_string(number) + ".";
    jump_to_error_return();
}
bool g_jumping = false;

// The frame that sigsetjmp marks must stay live while op runs and hold nothing of its own.
__attribute__((noinline)) bool call_at_error_return(const std::function<void()> &op)
{
    // The direct call returns 0 and goes on to op. A raise lands here again with 1, which reports
    // the error; the second argument makes the jump restore the signal mask too.
    if (sigsetjmp(*static_cast<sigjmp_buf *>(utGetSetjmpData()), 1) != 0) return true;
    op();
    return false;
}
} // namespace

JumpingHost::JumpingHost()
{
    qz_host_get_services(&previous_);
    qzHostServices s = previous_;
    s.raise_text = jumping_raise_text;
    s.raise_number = jumping_raise_number;
    qz_host_set_services(&s);
    g_jumping = true;
}

JumpingHost::~JumpingHost()
{
    qz_host_set_services(&previous_);
    g_jumping = false;
}

// Only HostError is turned into an outcome; other exceptions pass through to the caller. The
// boundary depth is read before op so that both branches can tell whether op left the trap state
// as it found it.
HostOutcome run_host_op(const std::function<void()> &op)
{
    HostOutcome outcome;
    const int depth = ut_cleanup_boundary_depth(utGetErrorContext());
    if (!g_jumping) {
        const utExceptionFcn fcn = utGetExceptionFcn();
        try {
            op();
        } catch (const qzgui::HostError &e) {
            outcome.raised = true;
            outcome.number = e.number();
            outcome.message = e.message();
            outcome.trap_state_restored =
                utGetExceptionFcn() == fcn && ut_cleanup_boundary_depth(utGetErrorContext()) == depth;
        }
        return outcome;
    }
    unsigned char saved[UT_SETJMP_DATA_SIZE];
    // The host has one jump buffer, which sigsetjmp overwrites. Saving and restoring its bytes
    // keeps an enclosing error-return point usable after this call.
    std::memcpy(saved, utGetSetjmpData(), sizeof saved);
    utExceptionFcn previous = utSetExceptionFcn(utLongjmpFcn);
    g_jumped = HostOutcome();
    const bool jumped = call_at_error_return(op);
    // Must be read before the previous exception function goes back in, or it would no longer show
    // what op left behind.
    const bool restored =
        utGetExceptionFcn() == &utLongjmpFcn && ut_cleanup_boundary_depth(utGetErrorContext()) == depth;
    utSetExceptionFcn(previous);
    std::memcpy(utGetSetjmpData(), saved, sizeof saved);
    if (jumped) {
        outcome = g_jumped;
        outcome.raised = true;
        outcome.trap_state_restored = restored;
    }
    return outcome;
}

const char *error_mode_name(ErrorMode mode) { return mode == ErrorMode::Throw ? "thrown errors" : "jumped errors"; }

namespace {
// The sweeps run with errors thrown, or, with QZTEST_ERROR_MODE=jump in the environment (a
// second CTest run of the same programs), under a JumpingHost.
ErrorMode sweep_mode()
{
    const char *mode = std::getenv("QZTEST_ERROR_MODE");
    return mode && std::strcmp(mode, "jump") == 0 ? ErrorMode::Jump : ErrorMode::Throw;
}

template <class Body> void in_sweep_mode(Body body)
{
    const ErrorMode mode = sweep_mode();
    SCOPED_TRACE(error_mode_name(mode));
    if (mode == ErrorMode::Jump) {
        JumpingHost host;
        body(mode);
    } else {
        body(mode);
    }
}
} // namespace

void sweep_allocations(const std::function<void()> &op, const std::function<void(long, bool)> &check,
                       long limit)
{
    // An operation with three allocations runs four times: attempts 1 to 3 fail, and attempt 4
    // finds nothing to fail and ends the sweep. The inner block ends first, so check runs with the
    // former allocators back in place; hit therefore has to be read inside it.
    in_sweep_mode([&](ErrorMode) {
        for (long i = 1; i <= limit; ++i) {
            bool threw;
            bool hit;
            {
                AllocationFaults faults(i);
                threw = run_host_op(op).raised;
                hit = faults.failed();
            }
            check(i, threw);
            if (!hit) return;
        }
    });
}

long sweep_allocations_checked(const std::function<void()> &op,
                               const std::function<void(const SweepAttempt &)> &check, long limit)
{
    long made_in_full = -1;
    in_sweep_mode([&](ErrorMode mode) {
        for (long i = 1; i <= limit; ++i) {
            SweepAttempt a;
            a.index = i;
            a.mode = mode;
            AllocationFaults faults(i);
            const HostOutcome outcome = run_host_op(op);
            a.threw = outcome.raised;
            a.number = outcome.number;
            a.message = outcome.message;
            a.failed = faults.failed();
            // Taken before check, whose own allocations would add to the count.
            const long made = faults.allocations();
            // Without this, check could trigger the failure itself: if op makes three allocations,
            // attempt 4 is still armed and the first allocation in check would be the fourth.
            faults.disarm();
            a.live_ut = faults.live_ut();
            a.live_ny = faults.live_ny();
            check(a);
            if (!a.failed) {
                made_in_full = made; // what a complete run keeps is for check to judge
                return;
            }
            // Counted afresh, since check may have released blocks after a.live_ut and a.live_ny
            // were taken.
            EXPECT_EQ(faults.live_ut(), 0) << "utMalloc blocks leaked when allocation " << i << " failed";
            EXPECT_EQ(faults.live_ny(), 0) << "nyMalloc blocks leaked when allocation " << i << " failed";
        }
        ADD_FAILURE() << "operation still failing after " << limit << " allocations";
        made_in_full = limit;
    });
    return made_in_full;
}

} // namespace qztest
