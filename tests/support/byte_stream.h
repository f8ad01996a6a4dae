// Byte streams for reader tests: little-endian builders and a temporary FILE holding them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

namespace qztest {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes &b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

inline void put32(Bytes &b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A temporary stream holding the given bytes, positioned at the start.
class Stream {
public:
    explicit Stream(const Bytes &bytes) : fp_(std::tmpfile())
    {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), fp_);
        std::rewind(fp_);
    }
    ~Stream() { std::fclose(fp_); }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    FILE *fp() const { return fp_; }
    long pos() const { return std::ftell(fp_); }

private:
    FILE *fp_;
};

} // namespace qztest
