// Sizes, counts and indices at their extremes for color reduction, image rendering and the
// support records. Buffers are sized exactly, so the sanitizer build catches any access outside
// them; absurd sizes run against a host heap that refuses large requests.
#include "fault_injection.h"
#include "recording_driver.h"

#include "qzgui/qzgui.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// Each of these leaves an image without pixels, whatever the other side is.
const int32_t kNoSizes[] = {0, -1, -100, INT32_MIN};
// 64 shifted left by 20 bits is 67108864 bytes, or 64 MiB. Requests above this size fail without
// the test machine having to hold them.
const size_t kHeap = size_t{64} << 20; // the refusing host's largest block

// Builds a channel layout with the same maximum for all three colors. The record is zeroed first,
// so every field not set here has a known value.
TrueColorPixelInfo layout(double max, int32_t rs, int32_t gs, int32_t bs)
{
    TrueColorPixelInfo info;
    std::memset(&info, 0, sizeof info);
    info.redMax = info.greenMax = info.blueMax = max;
    info.redShift = rs;
    info.greenShift = gs;
    info.blueShift = bs;
    return info;
}

// The driver hook receives only a window and the record to fill, so the layout it reports is
// passed through this global. A test sets it before the drawing call that asks for it.
TrueColorPixelInfo g_layout;
void fill_layout(WindowRec, struct TrueColorPixelInfo *info) { *info = g_layout; }

// Makes a table whose intensities run through 0, 1/6, up to 6/6 and start over. The first color is
// (0, 1/6, 2/6) and the third (1, 0, 1/6). As 7 and 3 share no factor, colors repeat only after
// seven entries.
ColortablePtr table_of(int colors)
{
    ColortablePtr t = create_ColortablePtr();
    std::vector<double> cmap(3 * static_cast<size_t>(colors));
    for (size_t i = 0; i < cmap.size(); ++i) cmap[i] = static_cast<double>(i % 7) / 6.0;
    ColorVector v = {3 * colors, cmap.data()};
    set_ColortablePtr_colormap_data(t, &v);
    return t;
}

// ---- color reduction --------------------------------------------------------------------

TEST(BadInputColorReduction, FastQuantizeOfNoPixelsAndOddLayouts)
{
    qztest::RecordingDriver rec;
    uint32_t pixel = 0x123456;
    for (int32_t w : kNoSizes) {
        // Both sides have to be tested on their own: -1 by -1 multiplies to 1 and would pass for
        // one pixel, and INT32_MIN by -1 overflows.
        for (int32_t h : {0, 1, -1, INT32_MAX}) {
            ColorPtr *colors = nullptr;
            // Starting at -1 shows that the count is set to 0 even when there is nothing to
            // reduce.
            int32_t n = -1;
            TrueColorPixelInfo info = layout(255.0, 16, 8, 0);
            EXPECT_EQ(fast_quantize(w, h, &pixel, &colors, &n, rec.window, 0, &info), 0);
            EXPECT_EQ(n, 0);
            utFree(colors);
            EXPECT_EQ(pixel, 0x123456u);
        }
    }
    EXPECT_TRUE(rec.only({"AllocateFixedColors"}).empty());

    // Channel layouts no driver would report still decode to some defined color.
    const TrueColorPixelInfo layouts[] = {layout(0.0, 16, 8, 0), layout(-1.0, 0, 0, 0), layout(kNaN, 1, 2, 3),
                                          layout(kInf, 0, 8, 16), layout(1e300, 31, 32, -1),
                                          layout(255.0, INT32_MAX, INT32_MIN, 40)};
    for (const TrueColorPixelInfo &info : layouts) {
        std::vector<uint32_t> pixels = {0xFFFFFFFFu, 0u, 0x80808080u, 0xFFFFFFFFu};
        ColorPtr *colors = nullptr;
        int32_t n = 0;
        ASSERT_EQ(fast_quantize(2, 2, pixels.data(), &colors, &n, rec.window, 0, &info), 0);
        // Four pixels hold three different words, as the first and last are equal. The count is 3
        // under every layout, so pixels are told apart by their raw word and not by the color it
        // decodes to.
        EXPECT_EQ(n, 3);
        // Each color is an object of its own and is destroyed before the array that lists them is
        // freed.
        for (int32_t i = 0; i < n; ++i) destroy_ColorPtr(colors[i]);
        utFree(colors);
    }
}

TEST(BadInputColorReduction, VarianceQuantizerOfOddSizesAndIntensities)
{
    // The same plane serves as red, green and blue, so each of the four pixels is a gray that is
    // in range, not a number, or below it.
    double plane[4] = {0.0, 1.0, kNaN, -5.0};
    int32_t indices[4] = {-1, -1, -1, -1};
    double data[3 * 4] = {0};
    // No pixels: nothing is written, not even the length.
    for (int32_t m : kNoSizes) {
        for (int32_t n : {0, 2, -2, INT32_MAX}) {
            ColorVector map = {12, data};
            // The sizes are passed both ways round, so that an empty first side and an empty
            // second side are each tried against a huge other one.
            vmquant_wrapper(plane, plane, plane, m, n, indices, &map);
            EXPECT_EQ(map.length, 12);
            vmquant_wrapper(plane, plane, plane, n, m, indices, &map);
            EXPECT_EQ(map.length, 12);
        }
    }
    EXPECT_EQ(indices[0], -1);
    // Room for no color at all: none is made.
    for (int32_t length : {0, 1, 2, -3, INT32_MIN}) {
        ColorVector map = {length, data};
        vmquant_wrapper(plane, plane, plane, 2, 2, indices, &map);
        EXPECT_EQ(map.length, 0);
    }
    // Intensities outside 0..1 and NaNs still give each pixel one of the colors made.
    ColorVector map = {12, data};
    // On entry the length is the room available, 12 doubles or four colors. On return it is what
    // was used, so one to four colors are accepted and every index must lie below a third of it.
    vmquant_wrapper(plane, plane, plane, 2, 2, indices, &map);
    ASSERT_GE(map.length, 3);
    ASSERT_LE(map.length, 12);
    for (int32_t i : indices) {
        EXPECT_GE(i, 0);
        EXPECT_LT(i, map.length / 3);
    }
}

TEST(BadInputColorReduction, DitherersOfOddSizesTablesAndLayouts)
{
    ColortablePtr empty = create_ColortablePtr();
    ColortablePtr t = table_of(5);
    // The values 0 to 4 are valid in the five-color table, and the last one is far outside it.
    uint32_t pixels[6] = {0, 1, 2, 3, 4, 0xFFFFFFFFu};
    uint32_t indices[6];
    qztest::RecordingDriver rec;
    // With this hook in place dither_wrapper learns the channel layout from the window, so
    // assigning g_layout changes how the same pixels are read.
    swm_GetTrueColorPixelInfo(rec.methods, fill_layout);
    g_layout = layout(255.0, 16, 8, 0);
    for (int32_t w : kNoSizes) {
        for (int32_t h : {0, 1, -1, INT32_MAX}) {
            // DitherPixMap writes its result over its input, so it is given a copy and the
            // original pixels stay available for comparison.
            uint32_t copy[6];
            std::memcpy(copy, pixels, sizeof copy);
            DitherPixMap(copy, w, h, t);
            DitherPixMap(copy, h, w, t);
            EXPECT_EQ(std::memcmp(copy, pixels, sizeof copy), 0);
            // Filling with the byte 0xEE gives the word 0xEEEEEEEE, which is no index into a small
            // table, so any write would show.
            std::memset(indices, 0xEE, sizeof indices);
            dither_wrapper(rec.window, h, w, pixels, indices, t);
            dither_wrapper(rec.window, w, h, pixels, indices, t);
            EXPECT_EQ(indices[0], 0xEEEEEEEEu);
        }
    }
    // Indices past the table, and a table without colors, still give a two-level image.
    for (ColortablePtr table : {t, empty}) {
        uint32_t copy[6];
        std::memcpy(copy, pixels, sizeof copy);
        DitherPixMap(copy, 3, 2, table);
        for (uint32_t v : copy) EXPECT_TRUE(v == 0 || v == 1);
    }
    // Onto an empty map nothing is written.
    std::memset(indices, 0xEE, sizeof indices);
    dither_wrapper(rec.window, 2, 3, pixels, indices, empty);
    EXPECT_EQ(indices[5], 0xEEEEEEEEu);
    // Channel maxima of 1 and below, and shifts outside the word: indices stay in the map.
    for (const TrueColorPixelInfo &info : {layout(1.0, 16, 8, 0), layout(0.0, 0, 0, 0), layout(-7.0, 40, -3, 31),
                                           layout(kNaN, 16, 8, 0), layout(kInf, 16, 8, 0)}) {
        // The hook copies g_layout when it is called, so the new layout must be in place before
        // the dithering starts.
        g_layout = info;
        dither_wrapper(rec.window, 2, 3, pixels, indices, t);
        for (uint32_t i : indices) EXPECT_LT(i, 5u);
    }
    // Averaging: no indices give NaNs; positions outside the map add nothing.
    double result[3];
    avgRGBColor(nullptr, 0, t, result);
    // The mean of no entries is 0 divided by 0, hence NaN in all three channels.
    EXPECT_TRUE(std::isnan(result[0]) && std::isnan(result[1]) && std::isnan(result[2]));
    // Positions count from 0, so 5.0 is the first one past a five-color table. 4294967296.0 is
    // 2^32 and would wrap to position 0 if it were cut to 32 bits.
    const double odd[] = {-1.0, 5.0, 1e300, -1e300, kNaN, kInf, 4294967296.0};
    avgRGBColor(odd, 7, t, result);
    // The sum is divided by all seven entries, not just by those inside the map. That makes it 0 /
    // 7 = 0 here and not the NaN of an empty list.
    EXPECT_EQ(result[0], 0.0);
    destroy_ColortablePtr(t);
    destroy_ColortablePtr(empty);
}

// ---- image rendering --------------------------------------------------------------------

TEST(BadInputImage, ResamplingToNoPixels)
{
    const uint32_t src[4] = {1, 2, 3, 4};
    uint32_t dst[4] = {9, 9, 9, 9};
    const double rect[4] = {0.0, 0.0, 2.0, 2.0};
    for (uint32_t w : {0u, 1u}) {
        const uint32_t h = 1 - w; // one of the two is 0
        InterpolateImage(dst, -1, w, h, src, nullptr, 2, rect, nullptr);
        InterpolateImage32to32(dst, -1, w, h, src, nullptr, 2, rect);
        // The narrower versions write into the same array, so one check at the end covers stray
        // writes of every pixel width.
        InterpolateImage32to16(reinterpret_cast<uint16_t *>(dst), w, h, src, nullptr, 2, rect);
        InterpolateImage32to8(reinterpret_cast<uint8_t *>(dst), w, h, src, nullptr, 2, rect);
    }
    for (uint32_t v : dst) EXPECT_EQ(v, 9u);

    // Inverted row or column ranges have no block to return.
    qztest::RecordingDriver rec;
    const double image[3] = {0.5, 0.5, 0.5};
    EXPECT_EQ(uiTrueColorImageMatrixToUint_32(rec.window, image, 1, 1, 0, 1, 1, 0, 0, 1), nullptr);
    EXPECT_EQ(uiTrueColorImageMatrixToUint_32(rec.window, image, 1, 1, 0, 1, 0, 1, 1, 0), nullptr);
    // INT32_MIN - INT32_MAX wraps to 1 in 32 bits and would look like a range of one row. The ends
    // have to be compared, not subtracted.
    EXPECT_EQ(uiTrueColorImageMatrixToUint_32(rec.window, image, 1, 1, 0, 1, INT32_MAX, INT32_MIN, 0, 1), nullptr);
    // Sizes the heap cannot give: null, nothing left behind.
    {
        // The inner scope ends the heap limit before the next request is made.
        qztest::AllocationFaults faults;
        faults.refuse_above(kHeap);
        // Each side is 2^32 - 1 long. The pixel count just fits 64 bits, but at four bytes per
        // pixel the byte count does not, so the size must be checked before it is multiplied out.
        uint32_t *block = uiTrueColorImageMatrixToUint_32(rec.window, image, 1, 1, 0, 1, INT32_MIN, INT32_MAX,
                                                          INT32_MIN, INT32_MAX);
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(faults.live_ny(), 0);
    }
    // An empty range gives an empty block.
    uint32_t *none = uiTrueColorImageMatrixToUint_32(rec.window, image, 1, 1, 0, 1, 3, 3, 0, 1);
    // This block belongs to the allocator that live_ny counts above, so it goes back through
    // nyFree and not utFree.
    nyFree(none);
}

TEST(BadInputImage, SubMatrixOfOddPixelSizesAndClasses)
{
    qztest::RecordingDriver rec;
    swm_GetTrueColorPixelInfo(rec.methods, fill_layout);
    g_layout = layout(255.0, 16, 8, 0);
    ColortablePtr t = table_of(4);
    // Twelve values serve both readings of a 2 x 2 image: three planes of four for a color image,
    // or just the first four as indices.
    const double data[3 * 4] = {1, 2, 3, 4, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8};
    const double rect[4] = {0.0, 0.0, 2.0, 2.0};
    uint32_t dst[16];
    const uint32_t blank = 0x77777777u;
    // Pixel sizes other than 1, 2 and 4, and unknown element classes, draw nothing.
    for (uint32_t pixelSize : {0u, 3u, 5u, 8u, 0xFFFFFFFFu}) {
        std::fill(dst, dst + 16, blank);
        ExtractSubMatrixAndInterpolateIntoPixmap(rec.window, dst, pixelSize, -1, 4, 4, data, QZ_IMAGE_DOUBLE, 0,
                                                 0, 2, 2, 0, 1, rect, t);
        for (uint32_t v : dst) EXPECT_EQ(v, blank) << pixelSize;
    }
    for (int32_t cls : {-1, 3, INT32_MAX, INT32_MIN}) {
        // Color and indexed images are each tried for both kinds of window, so an unknown class
        // has to be refused on all four combinations.
        for (int rgb : {0, 1}) {
            for (int tc : {0, 1}) {
                std::fill(dst, dst + 16, blank);
                ExtractSubMatrixAndInterpolateIntoPixmap(rec.window, dst, 4, -1, 4, 4, data, cls, rgb, tc, 2, 2, 0, 1,
                                                         rect, t);
                for (uint32_t v : dst) EXPECT_EQ(v, blank) << cls;
            }
        }
    }
    // No pixels to write.
    std::fill(dst, dst + 16, blank);
    ExtractSubMatrixAndInterpolateIntoPixmap(rec.window, dst, 4, -1, 0, 4, data, 0, 0, 0, 2, 2, 0, 1, rect, t);
    ExtractSubMatrixAndInterpolateIntoPixmap(rec.window, dst, 4, -1, 4, 0, data, 0, 0, 0, 2, 2, 0, 1, rect, t);
    for (uint32_t v : dst) EXPECT_EQ(v, blank);
    // Index values of every kind land inside the colormap (or the combined map).
    const double odd[4] = {kNaN, -1e300, 1e300, -kInf};
    ExtractSubMatrixAndInterpolateIntoPixmap(rec.window, dst, 4, -1, 4, 4, odd, 0, 0, 0, 2, 2, 0, 1, rect, t);
    // The table holds four colors, so even NaN and the infinities must be brought to an index from
    // 0 to 3.
    for (uint32_t v : dst) EXPECT_LT(v, 4u);
    // In a true-color window the words written are pixels and not indices, so there is no range to
    // check. The call is made for the table lookups on the way.
    ExtractSubMatrixAndInterpolateIntoPixmap(rec.window, dst, 4, -1, 4, 4, odd, 0, 0, 1, 2, 2, 0, 1, rect, t);
    // A true-color window with an indexed image and no colors draws nothing.
    ColortablePtr empty = create_ColortablePtr();
    std::fill(dst, dst + 16, blank);
    ExtractSubMatrixAndInterpolateIntoPixmap(rec.window, dst, 4, -1, 4, 4, data, 0, 0, 1, 2, 2, 0, 1, rect, empty);
    // A null table has to be treated like an empty one.
    ExtractSubMatrixAndInterpolateIntoPixmap(rec.window, dst, 4, -1, 4, 4, data, 0, 0, 1, 2, 2, 0, 1, rect, nullptr);
    for (uint32_t v : dst) EXPECT_EQ(v, blank);
    destroy_ColortablePtr(empty);
    destroy_ColortablePtr(t);
}

TEST(BadInputImage, WarpedImagesOfDegenerateShapesStayInsideTheSource)
{
    ColortablePtr t = table_of(255);
    const struct {
        const char *what;
        int16_t quad[8];
        int32_t left, top, right, bottom;
        double sampling[4];
        uint32_t srcSide;
    } cases[] = {
        // The walk can step one texel past the sampled range (20 of a 20-wide source).
        {"overshooting walk", {0, 0, 0, 9, 9, 9, 9, 0}, 0, 0, 9, 9, {0, 0, 20, 20}, 20},
        // One-pixel spans that cover many texels: a denominator of 0.
        {"one-pixel spans", {0, 0, 0, 9, 0, 9, 0, 0}, 0, 0, 0, 9, {0, 0, 10, 10}, 10},
        {"all one point", {3, 3, 3, 3, 3, 3, 3, 3}, 3, 3, 3, 3, {0, 0, 10, 10}, 10},
        {"a horizontal line", {0, 5, 0, 5, 9, 5, 9, 5}, 0, 5, 9, 5, {0, 0, 10, 10}, 10},
        {"self-intersecting", {0, 0, 9, 9, 0, 9, 9, 0}, 0, 0, 9, 9, {0, 0, 10, 10}, 10},
        {"mirrored sampling", {0, 0, 0, 9, 9, 9, 9, 0}, 0, 0, 9, 9, {10, 10, 0, 0}, 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> src(static_cast<size_t>(c.srcSide) * c.srcSide);
        // The source values stay below 200, apart from the 999 that marks an untouched pixel.
        // Anything else in the result must have been read from outside the source.
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint32_t>(i % 200);
        Rect rect;
        guiSetRect(&rect, c.left, c.top, c.right, c.bottom);
        // Both edges belong to the rectangle, so 0 to 9 takes ten pixels per side, and the single
        // point at 3 takes one. One row or column too many would leave the buffer.
        std::vector<uint32_t> dst(static_cast<size_t>(c.right - c.left + 1) * (c.bottom - c.top + 1), 999u);
        InterpolateImageWarped(dst.data(), &rect, c.quad, src.data(), nullptr, c.srcSide, c.sampling, t);
        for (uint32_t v : dst) EXPECT_TRUE(v == 999u || v < 200u);
    }
    // A rectangle turned inside out has no rows to draw.
    Rect inverted;
    guiSetRect(&inverted, 5, 5, 0, 0);
    const int16_t quad[8] = {0, 0, 0, 5, 5, 5, 5, 0};
    // A single word is both source and destination, so any pixel drawn would have nowhere else to
    // go.
    uint32_t one = 7;
    const double sampling[4] = {0, 0, 1, 1};
    InterpolateImageWarped(&one, &inverted, quad, &one, nullptr, 1, sampling, t);
    EXPECT_EQ(one, 7u);
    destroy_ColortablePtr(t);
}

// ---- polygon pixmaps -------------------------------------------------------------------

TEST(BadInputPolygon, PixmapsOfNoVerticesAndOfTheWholeRange)
{
    // The lowest 16-bit value marks a vertex that is not there. A polygon with a count of 1 and
    // just this vertex therefore gets the same empty result as one with no vertices.
    int16_t none[2] = {-32768, -32768};
    for (int32_t count : {0, -1, INT32_MIN, 1}) {
        PolyRec poly = {none, count};
        // The rectangle starts with nonzero edges, so the zeros checked below must have been
        // written by the call.
        Rect rect = {5, 5, 5, 5};
        uint32_t *values = nullptr;
        uint8_t *mask = nullptr;
        AllocatePolygonPixmap(&poly, &rect, &values, &mask);
        EXPECT_EQ(values, nullptr);
        EXPECT_EQ(mask, nullptr);
        EXPECT_EQ(rect.top, 0);
        EXPECT_EQ(rect.right, 0);
    }
    // The full 16-bit square asks for 2^32 pixels; a bounded heap refuses it with the host's
    // out-of-memory error and nothing written.
    int16_t corners[] = {-32767, -32767, 32767, 32767};
    PolyRec big = {corners, 2};
    qztest::AllocationFaults faults;
    faults.refuse_above(kHeap);
    Rect rect = {1, 2, 3, 4};
    uint32_t *values = nullptr;
    uint8_t *mask = nullptr;
    // Running out of memory is reported by throwing, not by a return value, so getting past the
    // call without an exception is itself a failure.
    try {
        AllocatePolygonPixmap(&big, &rect, &values, &mask);
        ADD_FAILURE() << "no error";
    } catch (const qzgui::HostError &e) {
        EXPECT_EQ(e.number(), QZ_ERR_OUT_OF_MEMORY);
    }
    // The outputs are only set once the memory has been obtained. A Rect lists top first, unlike
    // the arguments of guiSetRect, so an untouched rectangle still has 1 there.
    EXPECT_EQ(rect.top, 1);
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(faults.live_ny(), 0);
}

TEST(BadInputPolygon, FillDrawAndWarpStayInsideThePixmap)
{
    // A pixmap of 4 x 3 pixels, and polygons reaching far outside it.
    Rect rect;
    // Both edges are included: 10 to 13 is four columns and 10 to 12 is three rows, which matches
    // the 12 entries of the two buffers exactly.
    guiSetRect(&rect, 10, 10, 13, 12);
    std::vector<uint32_t> values(12, 0);
    std::vector<uint8_t> mask(12, 0);
    int16_t wide[] = {-32767, -32767, 32767, -32767, 32767, 32767, -32767, 32767};
    // Two of the three vertices have one coordinate at the marker value, so half a vertex missing
    // is tried as well.
    int16_t missing[] = {-32768, 11, 12, -32768, 11, 11};
    // There is one value per vertex, enough for the largest polygon below. Most of them cannot be
    // held in 16 bits and some not even in 32.
    const double shades[4] = {0.0, 1e300, -1e300, 70000.5};
    const double odd[4] = {-32768.0, 4294967296.0, -1.0, 2147483648.0};
    for (const PolyRec &poly : {PolyRec{wide, 4}, PolyRec{missing, 3}, PolyRec{wide, 0}, PolyRec{wide, -5},
                                PolyRec{wide, 1}}) {
        for (const double *v : {shades, odd}) {
            FillInterpPoly(&poly, v, &rect, 0, values.data(), mask.data());
            DrawInterpPoly(&poly, v, &rect, 0, values.data(), mask.data());
        }
        const double coords[6] = {0, 0, 1e300, -1e300, 4.0, 4.0};
        const uint32_t texture[4] = {0, 1, 2, 0xFFFFFFFFu};
        // The color count limits the texture values, one of which is 0xFFFFFFFF. With a count of 0
        // or less there is no highest valid index, and INT32_MIN - 1 would overflow.
        for (int32_t colors : {0, -1, INT32_MIN, 1, INT32_MAX}) {
            WarpTriangle(&poly, &rect, 0, 2, 2, coords, texture, colors, values.data(), mask.data());
        }
    }
    // The pixel values depend on how the odd shades are converted, so only the mask is checked,
    // which must hold nothing but 0 and 1.
    for (uint8_t m : mask) EXPECT_TRUE(m == 0 || m == 1);
}

// ---- support records --------------------------------------------------------------------

TEST(BadInputSupport, BumpsOfNoAndAbsurdSizes)
{
    for (int32_t w : {0, -1, INT32_MIN}) {
        for (int32_t h : {0, -1, INT32_MIN}) {
            Bump *b = CreateBump(w, h, 0, 0);
            // Zero and negative sizes are told apart: 0 x 0 gives a real record with no cells,
            // while one negative side is enough for null.
            if (w < 0 || h < 0) {
                EXPECT_EQ(b, nullptr) << w << " x " << h;
            } else {
                ASSERT_NE(b, nullptr);
                // Clearing a bump without cells must not write anything, as there is no storage
                // behind it.
                ClearBump(b);
                int32_t gw = -1, gh = -1;
                GetBumpSize(b, &gw, &gh);
                EXPECT_EQ(gw, 0);
                EXPECT_EQ(gh, 0);
            }
            // Null results are passed on as well, so DestroyBump has to accept null.
            DestroyBump(b);
        }
    }
    qztest::AllocationFaults faults;
    faults.refuse_above(kHeap);
    // Even at one bit per cell the smallest of these, 1 x INT32_MAX, needs about 256 MiB, four
    // times the limit.
    for (auto size : {std::pair<int32_t, int32_t>{INT32_MAX, INT32_MAX}, {INT32_MAX, 2}, {1, INT32_MAX}}) {
        Bump *b = CreateBump(size.first, size.second, 0, 0);
        EXPECT_EQ(b, nullptr);
        DestroyBump(b);
    }
    // A refused request proves that the failure came from the allocator and not from an earlier
    // check on the size. The next check shows that whatever was allocated before it was freed
    // again.
    EXPECT_GT(faults.refused(), 0);
    EXPECT_EQ(faults.live_ut(), 0);
}

TEST(BadInputSupport, BmpLengthsAndPalettesOfOddCounts)
{
    for (int32_t type : {0, 1, 2, 3, -1, INT32_MAX}) {
        for (uint32_t count : {0u, 1u, 256u, 0xFFFFFFFFu}) {
            const uint64_t table = BMPlenrgbtable(type, count);
            // The type-dependent terms are 0 for type 0; the file header stays.
            const uint64_t header = type == 1 ? 40u : type == 2 ? 12u : 0u;
            // For type 1 with 256 colors this is 14 + 40 + 256 x 4 = 1078. Other type codes are
            // only run, not compared.
            if (type >= 0 && type <= 2) { EXPECT_EQ(BMPoffbits(type, count), 14 + header + table); }
            if (type == 0) { EXPECT_EQ(table, 0u); }
            for (uint32_t width : {0u, 1u, 33u, 0xFFFFFFFFu}) {
                for (uint16_t bits : {uint16_t{0}, uint16_t{1}, uint16_t{24}, uint16_t{32}, uint16_t{65535}}) {
                    // With the largest width, depth and height the true length is far beyond 64
                    // bits, so no value is expected; the arithmetic only has to be defined.
                    BMPlenfile(type, width, bits, 0xFFFFFFFFu, count);
                }
            }
        }
    }
    // The result is 17179869180, which shows that the count is widened to 64 bits before it is
    // multiplied by the four bytes of an entry.
    EXPECT_EQ(BMPlenrgbtable(1, 0xFFFFFFFFu), 0xFFFFFFFFull * 4);
    // Palettes of no colors read nothing.
    const unsigned char bytes[] = {1, 2, 3, 4};
    uint16_t r[1] = {7}, g[1] = {7}, b[1] = {7};
    for (int32_t count : {0, -1, INT32_MIN}) {
        // Opening the array as a stream allows the read position to be checked without a file on
        // disk. The cast drops const only for the function's signature, as the mode is read-only.
        FILE *fp = fmemopen(const_cast<unsigned char *>(bytes), sizeof bytes, "rb");
        uint32_t offset = 0;
        EXPECT_EQ(BMPreadrgbtable(fp, &offset, count, 1, r, g, b), 0);
        EXPECT_EQ(offset, 0u);
        // The caller's offset and the position of the stream have to agree, so neither may move
        // when nothing is read.
        EXPECT_EQ(std::ftell(fp), 0);
        std::fclose(fp);
    }
    EXPECT_EQ(r[0], 7);
    // Pixel blocks the heap cannot hold: null and nothing left.
    qztest::AllocationFaults faults;
    faults.refuse_above(kHeap);
    // 0x10000 x 0x10000 is 2^32, which would wrap to 0 in 32 bits and pass for an image without
    // pixels.
    for (auto size : {std::pair<uint32_t, uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu}, {0x10000u, 0x10000u}, {1u, 0xFFFFFFFFu}}) {
        for (uint16_t bits : {uint16_t{8}, uint16_t{24}, uint16_t{32}}) {
            uint32_t offset = 0;
            // The stream is null, so the allocation has to fail before the first read is tried.
            uint8_t **pixels = BMPreadbits(nullptr, &offset, 0, size.first, size.second, bits);
            EXPECT_EQ(pixels, nullptr);
            BMPfreepixels(pixels);
        }
    }
    EXPECT_EQ(faults.live_ut(), 0);
}

TEST(BadInputSupport, ObjectTypeNamesOfAnyTag)
{
    for (int32_t tag : {-1, 14, 100, INT32_MAX, INT32_MIN}) {
        const char *name = type_to_string(tag);
        // The null check has to come first, because EXPECT_STRNE treats null as different from an
        // empty string and would pass.
        ASSERT_NE(name, nullptr);
        EXPECT_STRNE(name, "");
    }
    // A known tag is checked too, so a function that gave every tag the same fallback name would
    // fail.
    EXPECT_STREQ(type_to_string(12), "line");
}

} // namespace
