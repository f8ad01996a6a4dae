// Host services for tests: counts live blocks of both allocators and fails a chosen allocation.
#pragma once
#include "qzgui/host.h"

#include <functional>
#include <string>

namespace qztest {

// While alive, replaces the allocators. fail_at = n makes the n-th allocation (1-based, both
// families counted together) return null; 0 never fails.
class AllocationFaults {
public:
    explicit AllocationFaults(long fail_at = 0);
    ~AllocationFaults();
    AllocationFaults(const AllocationFaults &) = delete;
    AllocationFaults &operator=(const AllocationFaults &) = delete;

    void fail_at(long n);           // re-arm, counting from now
    long allocations() const;       // attempts since construction or the last fail_at
    long live_ut() const;           // ut blocks allocated and not yet freed
    long live_ny() const;
    bool failed() const;            // the armed failure has happened
    void disarm();                  // no further failure; counting and tracking go on
    // Refuses (returns null for) every request above bytes, as a host with a bounded heap
    // would; 0, the default, refuses nothing. Lets tests pass absurd sizes safely.
    void refuse_above(size_t bytes);
    long refused() const;           // requests refused by that limit

private:
    qzHostServices previous_;
};

// A host whose raise functions jump to the current error-return point, as a C host's do, instead
// of throwing; while alive it replaces them. The last error is kept for the code at the point.
class JumpingHost {
public:
    JumpingHost();
    ~JumpingHost();
    JumpingHost(const JumpingHost &) = delete;
    JumpingHost &operator=(const JumpingHost &) = delete;

private:
    qzHostServices previous_;
};

// How a host error ended an operation run by run_host_op.
struct HostOutcome {
    bool raised = false;
    int number = 0;      // QZ_ERR_OUT_OF_MEMORY, 0 for a text error
    std::string message;
    // When the error arrived, the exception function and the cleanup boundaries were those in
    // force when op was called: every trap frame it crossed had put its own back.
    bool trap_state_restored = true;
};

// Runs op and reports the host error it raised: caught as qzgui::HostError, or, under a
// JumpingHost, received at an error-return point set here with the host's protocol (utLongjmpFcn
// as the exception function). op must hold nothing that needs destruction when it calls the
// library, since a jump skips its frame.
HostOutcome run_host_op(const std::function<void()> &op);

// How the sweeps raise: thrown errors, or jumped ones under a JumpingHost when the environment
// holds QZTEST_ERROR_MODE=jump (CTest runs the sweep programs once in each mode).
enum class ErrorMode { Throw, Jump };
const char *error_mode_name(ErrorMode mode);

// Runs op with the first, second, ... allocation failing until op completes without hitting
// the failure, in the error mode the environment selects. op is called with the
// failing index and returns normally or raises the host's error; check is called after each
// attempt with (index, raised).
void sweep_allocations(const std::function<void()> &op,
                       const std::function<void(long index, bool threw)> &check, long limit = 10000);

// One attempt of sweep_allocations_checked.
struct SweepAttempt {
    long index = 0;        // the allocation made to fail
    bool failed = false;   // it was reached; false for the final, complete run
    ErrorMode mode = ErrorMode::Throw;
    bool threw = false;    // op raised a host error (thrown or jumped, as mode says)
    int number = 0;        // its number (QZ_ERR_OUT_OF_MEMORY, 0 for a text error)
    std::string message;   // its message
    long live_ut = 0;      // blocks made during the attempt and still allocated after op
    long live_ny = 0;
};

// As sweep_allocations, and stricter: check runs while the allocators are still tracked (with
// no further failure) and may release what op made; after it, every block made during a failed
// attempt must be freed again, in both families, or the attempt is reported as a leak. What the
// final, complete run keeps (live_ut, live_ny) is for check to judge. Returns the number of
// allocations of the complete run.
long sweep_allocations_checked(const std::function<void()> &op,
                               const std::function<void(const SweepAttempt &)> &check,
                               long limit = 10000);

} // namespace qztest
