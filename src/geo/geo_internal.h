// Integer conversions shared by the geometry, marker and drawing code.
#pragma once

#include <cstdint>
#include <cstring>

namespace qzgeo {

// Double to 32-bit integer, truncating toward zero. Values beyond the range go to the nearest
// limit; NaN goes to the largest value when its sign bit is clear, the most negative when set.
inline int32_t trunc32(double value)
{
    if (value != value) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return (bits >> 63) ? INT32_MIN : INT32_MAX;
    }
    if (value >= 2147483648.0)
        return INT32_MAX;
    if (value <= -2147483649.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The low 16 bits of a 32-bit value, as a signed value.
inline int16_t low16(int32_t value)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
}
inline int16_t low16(int64_t value)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFFu));
}

// trunc32 with only the low 16 bits kept.
inline int16_t t16(double value) { return low16(trunc32(value)); }

// Two's-complement 32-bit sum and difference without signed overflow.
inline int32_t add32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t sub32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

} // namespace qzgeo
