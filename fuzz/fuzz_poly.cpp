// libFuzzer target: polygon fill, outline and triangle warping on arbitrary vertices, values,
// texture coordinates and pixmap rectangles. The planes are sized exactly from the rectangle, so
// the address checks catch any pixel written outside it, and any texel read outside the texture.
#include "qzgui/poly.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok) std::abort();
}

// Reads the input front to back; past its end every value is 0.
struct Bytes {
    const uint8_t *data;
    size_t size, pos = 0;
    template <class T> T take()
    {
        T v{};
        const size_t n = size - pos < sizeof v ? size - pos : sizeof v;
        std::memcpy(&v, data + pos, n);
        pos += n;
        return v;
    }
};

// Most coordinates land near the pixmap so that the walks have work; the rest are raw and reach
// the ends of the 16-bit range, including the missing-vertex mark.
int16_t coordinate(Bytes &in, int32_t near)
{
    const uint8_t how = in.take<uint8_t>();
    if (how < 192) return static_cast<int16_t>(near + static_cast<int8_t>(in.take<uint8_t>()));
    return in.take<int16_t>();
}

// Small values, ends of the integer ranges, and raw bit patterns (NaN and infinities among them).
double value(Bytes &in)
{
    const uint8_t how = in.take<uint8_t>();
    switch (how % 4) {
    case 0: return static_cast<double>(in.take<int8_t>()) / 4.0;
    case 1: return static_cast<double>(in.take<int32_t>());
    case 2: return static_cast<double>(in.take<uint32_t>()) * 2.0;
    default: return in.take<double>();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Bytes in{data, size};
    const uint8_t shape = in.take<uint8_t>();
    const int32_t count = shape & 15;
    const bool negativeCount = (shape & 16) != 0;

    // The pixmap: up to 48 x 48 pixels anywhere in the 16-bit range, sometimes turned inside out.
    Rect rect;
    rect.left = in.take<int16_t>() / 2;
    rect.top = in.take<int16_t>() / 2;
    rect.right = rect.left + static_cast<int8_t>(in.take<uint8_t>()) % 48;
    rect.bottom = rect.top + static_cast<int8_t>(in.take<uint8_t>()) % 48;
    const size_t w = rect.right >= rect.left ? static_cast<size_t>(rect.right - rect.left + 1) : 0;
    const size_t h = rect.bottom >= rect.top ? static_cast<size_t>(rect.bottom - rect.top + 1) : 0;
    std::vector<uint32_t> values(w * h);
    std::vector<uint8_t> mask(w * h);

    // At least three vertices of storage: the warp always reads three.
    std::vector<int16_t> vertices(2 * static_cast<size_t>(count < 3 ? 3 : count));
    std::vector<double> shades(vertices.size() / 2);
    for (size_t k = 0; k < shades.size(); ++k) {
        vertices[2 * k] = coordinate(in, rect.left);
        vertices[2 * k + 1] = coordinate(in, rect.top);
        shades[k] = value(in);
    }
    const PolyRec poly{vertices.data(), negativeCount ? -count : count};

    const uint8_t which = in.take<uint8_t>();
    if (which & 1) FillInterpPoly(&poly, shades.data(), &rect, 0, values.data(), mask.data());
    if (which & 2) DrawInterpPoly(&poly, shades.data(), &rect, 0, values.data(), mask.data());
    if (which & 4) {
        const uint32_t texH = in.take<uint8_t>() % 17, texW = in.take<uint8_t>() % 17;
        std::vector<uint32_t> texture(static_cast<size_t>(texH) * texW);
        for (auto &t : texture) t = in.take<uint8_t>();
        double coords[6];
        for (double &c : coords) c = value(in);
        const int32_t colors = in.take<int32_t>();
        WarpTriangle(&poly, &rect, 0, texH, texW, coords, texture.empty() ? nullptr : texture.data(), colors,
                     values.data(), mask.data());
    }
    for (uint8_t m : mask) check(m <= 1);
    return 0;
}
