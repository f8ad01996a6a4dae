// Host services for tests: counts live blocks of both allocators and fails a chosen allocation.
#pragma once
#include "qzgui/host.h"

#include <functional>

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

private:
    qzHostServices previous_;
};

// Runs op with the first, second, ... allocation failing until op completes without hitting
// the failure. op is called with the failing index and returns normally or throws
// qzgui::HostError; check is called after each attempt with (index, threw).
void sweep_allocations(const std::function<void()> &op,
                       const std::function<void(long index, bool threw)> &check, long limit = 10000);

} // namespace qztest
