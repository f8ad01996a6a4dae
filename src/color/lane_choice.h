// The choice between a 256-bit path and its narrower twin: made once from the processor, and
// changed only by tests that compare the two.
#pragma once

namespace qzcolor {

struct LaneChoice {
    bool supported;
    bool wide;
    // Asks for the wide path (granted only where the processor has it); returns the previous choice.
    bool set(bool on)
    {
        const bool was = wide;
        wide = on && supported;
        return was;
    }
};

inline LaneChoice avx2_lanes()
{
#if defined(__x86_64__) && defined(__GNUC__)
    const bool s = __builtin_cpu_supports("avx2");
    return {s, s};
#else
    return {false, false};
#endif
}

} // namespace qzcolor
