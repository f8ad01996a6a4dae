// Allocation-failure sweep of color reduction and image rendering: every scratch and result
// allocation fails in turn. A failed operation raises its out-of-memory error (or, where nothing
// is reported, draws nothing), frees all it took and leaves the caller's buffers as they were.
#include "fault_injection.h"
#include "recording_driver.h"

#include "qzgui/qzgui.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using qztest::SweepAttempt;

// In this layout a pixel of 0x010203 holds red 1, green 2 and blue 3, each channel running from 0
// to 255.
TrueColorPixelInfo rgb888()
{
    TrueColorPixelInfo info;
    // Clears the whole record first, so fields not assigned below read as zero instead of stack
    // garbage.
    std::memset(&info, 0, sizeof info);
    info.redMax = info.greenMax = info.blueMax = 255.0;
    info.redShift = 16;
    info.greenShift = 8;
    info.blueShift = 0;
    return info;
}

// The window argument is ignored, so every window that uses this callback reports the same layout.
void fill_rgb888(WindowRec, struct TrueColorPixelInfo *info) { *info = rgb888(); }

// A window of the recording driver that reports an 8-8-8 true-color layout.
struct TrueColorWindow {
    qztest::RecordingDriver rec;
    // The callback goes into the driver's method table at construction, before a test hands
    // rec.window to the library.
    TrueColorWindow() { swm_GetTrueColorPixelInfo(rec.methods, fill_rgb888); }
};

// A table with a colormap of n gray levels and, as fixed colors, white and black.
ColortablePtr gray_table(int n)
{
    ColortablePtr t = create_ColortablePtr();
    // The channels lie one after another: n reds, then n greens, then n blues.
    std::vector<double> cmap(3 * static_cast<size_t>(n));
    // For n = 4 the levels are 0, 1/3, 2/3 and 1, and level i is stored at i, 4 + i and 8 + i. A
    // single level takes 0.5, which avoids dividing zero by zero.
    for (int i = 0; i < n; ++i) cmap[i] = cmap[n + i] = cmap[2 * n + i] = n > 1 ? i / double(n - 1) : 0.5;
    ColorVector v = {3 * n, cmap.data()};
    set_ColortablePtr_colormap_data(t, &v);
    ColorPtr white = create_ColorPtrFromRGB(1.0, 1.0, 1.0), black = create_ColorPtrFromRGB(0.0, 0.0, 0.0);
    add_ColorPtr_to_fixed_data(white, t);
    add_ColorPtr_to_fixed_data(black, t);
    // The local color handles are released once both are added. The table itself passes to the
    // caller, who must end it with destroy_ColortablePtr.
    destroy_ColorPtr(white);
    destroy_ColorPtr(black);
    return t;
}

// A failed attempt raised the given text error or the numbered out-of-memory error.
void expect_raised(const SweepAttempt &a, const char *text)
{
    // An attempt in which no allocation failed must complete without an error, and has nothing
    // more to check here.
    if (!a.failed) {
        EXPECT_FALSE(a.threw) << a.message;
        return;
    }
    EXPECT_TRUE(a.threw) << "allocation " << a.index << " failed silently";
    // A non-null text selects the comparison by message, and the error number is then not looked
    // at. A null text selects the comparison by number.
    if (text)
        EXPECT_EQ(a.message, text);
    else
        EXPECT_EQ(a.number, QZ_ERR_OUT_OF_MEMORY) << a.message;
}

// ---- color reduction --------------------------------------------------------------------

TEST(AllocSweepColorReduction, FastQuantizeLeavesTheBufferAsItWas)
{
    const TrueColorPixelInfo info = rgb888();
    for (int distinct : {3, 30}) { // 30 colors take an allocated fixed-color list
        SCOPED_TRACE(distinct);
        TrueColorWindow d;
        std::vector<uint32_t> original(200);
        // 7 shares no factor with 3 or 30, so the 200 pixels run through every one of the distinct
        // values. Value k becomes red k, green 2k and blue 3k; the largest, k = 29, gives blue 87,
        // so no channel carries into the next.
        for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint32_t>((i * 7) % distinct) * 0x010203u;
        std::vector<uint32_t> pixels = original;
        ColorPtr *colors = reinterpret_cast<ColorPtr *>(&d); // must be overwritten
        // A negative count cannot be a result, so reading 0 after the first failure shows that the
        // call set it.
        int32_t ncolors = -5;
        int32_t status = -1;
        long n = qztest::sweep_allocations_checked(
            [&] {
                // Every attempt starts from the same pixels, so a change made by one attempt
                // cannot hide or imitate a change in the next.
                pixels = original;
                // If the call throws, its assignment to status never happens. The reset keeps an
                // earlier attempt's value from being taken for this one's.
                status = -1;
                status = fast_quantize(20, 10, pixels.data(), &colors, &ncolors, d.rec.window, 0, &info);
            },
            [&](const SweepAttempt &a) {
                expect_raised(a, nullptr);
                if (a.failed) {
                    EXPECT_EQ(pixels, original);
                    EXPECT_EQ(colors, nullptr);
                    EXPECT_EQ(ncolors, 0);
                } else {
                    EXPECT_EQ(status, 0);
                    ASSERT_EQ(ncolors, distinct);
                    // On success the caller owns both the colors and the array that lists them.
                    // The colors go first, because the loop still reads the array.
                    for (int32_t i = 0; i < ncolors; ++i) destroy_ColorPtr(colors[i]);
                    utFree(colors);
                }
            });
        // The array, one record per color, and the driver's list beyond 20 colors.
        EXPECT_EQ(n, 1 + distinct + (distinct > 20 ? 1 : 0));
    }
}

TEST(AllocSweepColorReduction, VarianceQuantizerRaisesItsMessages)
{
    const int m = 8, n = 5;
    std::vector<double> red(m * n), green(m * n), blue(m * n);
    for (int i = 0; i < m * n; ++i) {
        // The channels repeat after 7, 3 and 5 pixels, so a combination would recur only after
        // 105. All 40 pixels therefore differ in color, far more than the 8 colors the map can
        // hold, and the quantizer has to merge some.
        red[i] = (i % 7) / 6.0;
        green[i] = (i % 3) / 2.0;
        blue[i] = (i % 5) / 4.0;
    }
    std::vector<int32_t> indices(m * n, -1);
    std::vector<double> data(3 * 8, 0.0);
    // The length counts doubles, not colors: 24 is room for 8 colors of three components. It is
    // the capacity going in and the used size coming out.
    ColorVector map = {3 * 8, data.data()};
    qztest::sweep_allocations_checked(
        [&] {
            // The call may lower the length, so the full capacity is restored before each attempt.
            map.length = 3 * 8;
            vmquant_wrapper(red.data(), green.data(), blue.data(), m, n, indices.data(), &map);
        },
        [&](const SweepAttempt &a) {
            if (a.failed) {
                // Two different texts are acceptable here, depending on which allocation failed,
                // so expect_raised with its single text does not fit.
                EXPECT_TRUE(a.threw);
                // The working tables come first, the per-pixel channels after the split.
                EXPECT_TRUE(a.message == "Out of memory.  Try reducing dimensions of [Qr Qg Qb]" ||
                            a.message == "Out of memory")
                    << a.message;
                EXPECT_EQ(map.length, 3 * 8); // no output written
            } else {
                EXPECT_FALSE(a.threw) << a.message;
                EXPECT_GT(map.length, 0);
                EXPECT_LE(map.length, 3 * 8);
            }
        });
}

TEST(AllocSweepColorReduction, DitherersRaiseAndFreeTheirScratch)
{
    ColortablePtr t = gray_table(16);
    std::vector<uint32_t> original(12 * 7);
    // The values 0 to 15 stay within the 16 gray levels of the table.
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint32_t>(i % 16);
    std::vector<uint32_t> pixels = original;
    // The first call makes the ditherer's process-wide scratch color, which it keeps.
    DitherPixMap(pixels.data(), 12, 7, t);
    qztest::sweep_allocations_checked(
        [&] {
            // The ditherer works in place, so its input has to be put back before each attempt.
            pixels = original;
            DitherPixMap(pixels.data(), 12, 7, t);
        },
        [&](const SweepAttempt &a) {
            expect_raised(a, "Out of memory");
            // The scratch is taken before the first pixel is written.
            if (a.failed) { EXPECT_EQ(pixels, original); }
        });

    TrueColorWindow d;
    std::vector<uint32_t> rgb(12 * 7);
    // Spreads the colors over the 24-bit range: the last pixel is 83 * 0x030507 = 16425285, just
    // below 2^24, and the top byte is zero throughout.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint32_t>(i * 0x030507u) & 0xFFFFFFu;
    // The fill value lies far outside a 16-level colormap, so an index written by the ditherer
    // stands out from an untouched entry.
    const std::vector<uint32_t> unset(rgb.size(), 0xDEADBEEFu);
    std::vector<uint32_t> indices;
    qztest::sweep_allocations_checked(
        [&] {
            indices = unset;
            // The sizes go in as 7 and then 12, the reverse of the order DitherPixMap takes. Input
            // and output are separate buffers here, so only the output needs resetting.
            dither_wrapper(d.rec.window, 7, 12, rgb.data(), indices.data(), t);
        },
        [&](const SweepAttempt &a) {
            expect_raised(a, "Out of memory");
            if (a.failed) { EXPECT_EQ(indices, unset); }
        });
    // Both sweeps share the table, so it is released only after the second.
    destroy_ColortablePtr(t);
}

// ---- image rendering --------------------------------------------------------------------

TEST(AllocSweepImage, TrueColorPackingGivesNullWithoutMemory)
{
    TrueColorWindow d;
    // Three planes of 4 x 5 values, 60 doubles in all.
    std::vector<double> image(3 * 4 * 5, 0.5);
    uint32_t *out = nullptr;
    long n = qztest::sweep_allocations_checked(
        [&] { out = uiTrueColorImageMatrixToUint_32(d.rec.window, image.data(), 4, 5, 0, 1, 0, 4, 0, 5); },
        [&](const SweepAttempt &a) {
            EXPECT_FALSE(a.threw);
            // The null result is the sole sign of failure, so it must appear exactly when an
            // allocation failed and at no other time.
            EXPECT_EQ(out == nullptr, a.failed);
            // Each successful result belongs to the caller and is released before the next
            // attempt, so it does not count as left behind.
            nyFree(out);
            out = nullptr;
        });
    // The only allocation is the returned pixel block itself; the packing takes no scratch.
    EXPECT_EQ(n, 1);
}

TEST(AllocSweepImage, ResamplersDrawNothingWithoutTheirColumnTable)
{
    std::vector<uint32_t> src(6 * 4);
    // The source pixels are 1 to 24, all different and none zero.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint32_t>(i + 1);
    // The rectangle takes in the whole 6 x 4 source, which the 12 x 8 target enlarges twice in
    // each direction.
    const double rect[4] = {0.0, 0.0, 6.0, 4.0};
    // The lambdas capture nothing, so they convert to plain function pointers and the four
    // resamplers can share one loop despite their different parameter lists.
    const struct {
        const char *what;
        void (*draw)(std::vector<uint32_t> &, const std::vector<uint32_t> &, const double *);
    } cases[] = {
        {"InterpolateImage",
         [](std::vector<uint32_t> &dst, const std::vector<uint32_t> &s, const double *r) {
             InterpolateImage(dst.data(), -1, 12, 8, s.data(), nullptr, 6, r, nullptr);
         }},
        {"InterpolateImage32to32",
         [](std::vector<uint32_t> &dst, const std::vector<uint32_t> &s, const double *r) {
             InterpolateImage32to32(dst.data(), -1, 12, 8, s.data(), nullptr, 6, r);
         }},
        {"InterpolateImage32to16",
         [](std::vector<uint32_t> &dst, const std::vector<uint32_t> &s, const double *r) {
             // The 16-bit and 8-bit resamplers draw into the same 384-byte buffer, of which 12 x 8
             // pixels need only 192 and 96 bytes. The rest keeps the fill pattern, which does no
             // harm, since one changed pixel is enough to tell a drawn buffer from a blank one.
             InterpolateImage32to16(reinterpret_cast<uint16_t *>(dst.data()), 12, 8, s.data(), nullptr, 6, r);
         }},
        {"InterpolateImage32to8",
         [](std::vector<uint32_t> &dst, const std::vector<uint32_t> &s, const double *r) {
             InterpolateImage32to8(reinterpret_cast<uint8_t *>(dst.data()), 12, 8, s.data(), nullptr, 6, r);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint32_t> blank(12 * 8, 0xA5A5A5A5u);
        std::vector<uint32_t> dst;
        long n = qztest::sweep_allocations_checked(
            [&] {
                dst = blank;
                c.draw(dst, src, rect);
            },
            [&](const SweepAttempt &a) {
                EXPECT_FALSE(a.threw) << a.message;
                // This checks both directions: a failed attempt may not change a single byte, and
                // a successful one must change something.
                EXPECT_EQ(dst == blank, a.failed);
            });
        EXPECT_EQ(n, 1);
    }
}

TEST(AllocSweepImage, SubMatrixExtractionDrawsNothingOrRaises)
{
    TrueColorWindow d;
    ColortablePtr t = gray_table(4);
    std::vector<double> indexed(6 * 5);
    // Indices in double data count from 1, so the values 1 to 4 name the four gray levels.
    for (size_t i = 0; i < indexed.size(); ++i) indexed[i] = 1.0 + static_cast<double>(i % 4);
    std::vector<double> rgb(3 * 6 * 5, 0.25);
    // The rectangle gives left, top, right and bottom in source pixels: 5 columns across and 6
    // rows down, the whole matrix.
    const double rect[4] = {0.0, 0.0, 5.0, 6.0};
    // The cases differ in which tables the call has to allocate, and so in how a failure can show:
    // as an error or as an untouched pixmap.
    const struct {
        const char *what;
        const double *data;
        int rgb, trueColor;
    } cases[] = {
        {"indexed on a colormap", indexed.data(), 0, 0},
        {"RGB on true color", rgb.data(), 1, 1},
        {"indexed on true color (color look-up table)", indexed.data(), 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint32_t> blank(40 * 30, 0x5A5A5A5Au);
        std::vector<uint32_t> dst;
        qztest::sweep_allocations_checked(
            [&] {
                dst = blank;
                ExtractSubMatrixAndInterpolateIntoPixmap(d.rec.window, dst.data(), 4, -1, 40, 30, c.data,
                                                         QZ_IMAGE_DOUBLE, c.rgb, c.trueColor, 6, 5, 0, 1, rect, t);
            },
            [&](const SweepAttempt &a) {
                // A throwing attempt also counts as failed, so it has to be sorted out first. What
                // remains is either a silent failure or a success.
                if (a.threw) {
                    EXPECT_EQ(a.number, QZ_ERR_OUT_OF_MEMORY) << a.message;
                } else if (a.failed) {
                    EXPECT_EQ(dst, blank); // the column table: nothing is drawn, nothing reported
                } else {
                    EXPECT_NE(dst, blank);
                }
            });
    }
    destroy_ColortablePtr(t);
}

// Narrow pixels on rows 4 KiB apart are assembled in a band block first; when that block cannot
// be had, the same pixels are written without it. Only the column table's failure draws nothing.
TEST(AllocSweepImage, SubMatrixBandFailureStillDraws)
{
    TrueColorWindow d;
    ColortablePtr t = gray_table(200);
    // With one byte per pixel, a target row of N = 4096 pixels takes exactly 4 KiB, which is what
    // brings the band block into play.
    const uint32_t M = 80, N = 4096, height = 64;
    std::vector<uint8_t> indices(static_cast<size_t>(M) * N);
    // The bytes run over 0 to 250, past the 200 gray levels, so the draw also meets indices beyond
    // the colormap.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i * 7 % 251);
    // Takes rows 3 to 67 of the 80, so 64 source rows meet 64 target rows and 4096 columns meet
    // 4096: the scale is one to one.
    const double rect[4] = {0.0, 3.0, static_cast<double>(N), 3.0 + height};
    const std::vector<uint8_t> blank(static_cast<size_t>(N) * height, 0x5A);
    std::vector<uint8_t> dst;
    const auto draw = [&] {
        dst = blank;
        ExtractSubMatrixAndInterpolateIntoPixmap(d.rec.window, dst.data(), 1, -1, N, height, indices.data(),
                                                 QZ_IMAGE_UINT8, 0, 0, M, N, 0, 1, rect, t);
    };
    // A run outside the sweep, with no failing allocation, supplies the reference picture for the
    // attempts below.
    draw();
    const std::vector<uint8_t> full = dst;
    // If the reference equalled the blank buffer, drawing nothing and drawing everything could not
    // be told apart, so the test stops here.
    ASSERT_NE(full, blank);
    int drewAnyway = 0;
    const long n = qztest::sweep_allocations_checked(draw, [&](const SweepAttempt &a) {
        EXPECT_FALSE(a.threw) << a.message;
        if (a.failed && dst == full) ++drewAnyway;
        // A half-drawn pixmap is never acceptable: after a failure the buffer is either blank or
        // identical to the reference.
        if (a.failed) EXPECT_TRUE(dst == blank || dst == full) << "allocation " << a.index;
        else EXPECT_EQ(dst, full);
    });
    EXPECT_EQ(n, 2); // the column table, then the band
    // Of the two failures exactly one, the band's, still gives the full picture; the other leaves
    // the buffer blank.
    EXPECT_EQ(drewAnyway, 1);
    destroy_ColortablePtr(t);
}

TEST(AllocSweepImage, WarpedImagesRaiseBeforeDrawing)
{
    ColortablePtr t = gray_table(64);
    std::vector<uint32_t> src(10 * 10);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint32_t>(i % 64);
    // The corners form an upright square from 0 to 9, the same as rect below. The warp therefore
    // maps each of the 10 x 10 pixels onto itself, and success can be checked as dst == src.
    const int16_t quad[8] = {0, 0, 0, 9, 9, 9, 9, 0};
    Rect rect;
    guiSetRect(&rect, 0, 0, 9, 9);
    const double sampling[4] = {0.0, 0.0, 10.0, 10.0};
    // 999 cannot occur in the source, whose values stop at 63, so any written pixel shows.
    const std::vector<uint32_t> blank(100, 999u);
    std::vector<uint32_t> dst;
    long n = qztest::sweep_allocations_checked(
        [&] {
            dst = blank;
            InterpolateImageWarped(dst.data(), &rect, quad, src.data(), nullptr, 10, sampling, t);
        },
        [&](const SweepAttempt &a) {
            expect_raised(a, nullptr);
            if (a.failed) {
                EXPECT_EQ(dst, blank);
            } else {
                EXPECT_EQ(dst, src);
            }
        });
    EXPECT_EQ(n, 6); // the six columns of the row table
    destroy_ColortablePtr(t);
}

// ---- polygon pixmaps -------------------------------------------------------------------

TEST(AllocSweepPolygon, PixmapsRaiseWithNothingWritten)
{
    // The vertices are coordinate pairs, and the first is not repeated at the end.
    int16_t square[] = {0, 0, 30, 0, 30, 20, 0, 20};
    PolyRec poly = {square, 4};
    Rect rect = {-1, -1, -1, -1};
    uint32_t *values = reinterpret_cast<uint32_t *>(&rect); // must stay untouched on failure
    uint8_t *mask = reinterpret_cast<uint8_t *>(&rect);
    // The lambda does not reset rect, values or mask. The checks for failed attempts therefore
    // rely on those attempts coming before the successful one, which overwrites all three.
    long n = qztest::sweep_allocations_checked(
        [&] { AllocatePolygonPixmap(&poly, &rect, &values, &mask); },
        [&](const SweepAttempt &a) {
            expect_raised(a, nullptr);
            if (a.failed) {
                EXPECT_EQ(rect.top, -1);
                EXPECT_EQ(rect.right, -1);
                EXPECT_EQ(values, reinterpret_cast<uint32_t *>(&rect));
                EXPECT_EQ(mask, reinterpret_cast<uint8_t *>(&rect));
            } else {
                EXPECT_EQ(rect.right, 30);
                EXPECT_EQ(rect.bottom, 20);
                // Both blocks belong to the caller after success and are released separately.
                nyFree(values);
                nyFree(mask);
            }
        });
    // One allocation for the values and one for the mask.
    EXPECT_EQ(n, 2);
}

TEST(AllocSweepPolygon, FillAndWarpRaiseBeforeDrawing)
{
    // A polygon of more vertices, and a triangle of more rows, than the stack scratch holds.
    std::vector<int16_t> ring;
    std::vector<double> shades;
    for (int k = 0; k < 40; ++k) {
        const double a = 6.283185307179586 * k / 40;
        // The points lie on an ellipse around (100, 150), truncated to whole pixels: k = 0 gives
        // (190, 150) and k = 10 gives (100, 290).
        ring.push_back(static_cast<int16_t>(100 + 90 * std::cos(a)));
        ring.push_back(static_cast<int16_t>(150 + 140 * std::sin(a)));
        shades.push_back(k * 10.0);
    }
    PolyRec poly = {ring.data(), 40};
    Rect rect;
    uint32_t *values = nullptr;
    uint8_t *mask = nullptr;
    AllocatePolygonPixmap(&poly, &rect, &values, &mask);
    // The bounds are inclusive, hence the + 1: a rectangle from (0, 0) to (30, 20) has 31 * 21 =
    // 651 pixels.
    const size_t count = static_cast<size_t>(rect.bottom - rect.top + 1) * (rect.right - rect.left + 1);
    // A copy of the mask as allocated, before anything is drawn; both sweeps below compare against
    // it.
    const std::vector<uint8_t> untouched(mask, mask + count);
    long n = qztest::sweep_allocations_checked(
        [&] { FillInterpPoly(&poly, shades.data(), &rect, 0, values, mask); },
        [&](const SweepAttempt &a) {
            expect_raised(a, nullptr);
            if (a.failed) { EXPECT_TRUE(std::equal(untouched.begin(), untouched.end(), mask)); }
        });
    EXPECT_EQ(n, 2);

    // A right triangle over the upper left half of rect. It reaches from the top row to the bottom
    // one, so it has as many rows as the ellipse.
    int16_t tri[] = {int16_t(rect.left), int16_t(rect.top), int16_t(rect.right), int16_t(rect.top), int16_t(rect.left), int16_t(rect.bottom)};
    PolyRec triangle = {tri, 3};
    // One texture position per vertex, in the same order: (0, 0), (4, 0) and (0, 4) span half of
    // the 4 x 4 texture.
    const double coords[6] = {0, 0, 4, 0, 0, 4};
    std::vector<uint32_t> texture(16);
    for (size_t i = 0; i < texture.size(); ++i) texture[i] = static_cast<uint32_t>(i);
    // The fill above may have marked the mask, so it is cleared before the second sweep. The
    // comparison with untouched then depends on AllocatePolygonPixmap having returned a mask of
    // zeros.
    std::fill(mask, mask + count, 0);
    n = qztest::sweep_allocations_checked(
        [&] { WarpTriangle(&triangle, &rect, 0, 4, 4, coords, texture.data(), 256, values, mask); },
        [&](const SweepAttempt &a) {
            expect_raised(a, nullptr);
            if (a.failed) { EXPECT_TRUE(std::equal(untouched.begin(), untouched.end(), mask)); }
        });
    EXPECT_EQ(n, 1);
    // The pixmap serves both sweeps and can be released only now.
    nyFree(values);
    nyFree(mask);
}

// ---- BMP pixels, bumps and toolbar records ----------------------------------------------

TEST(AllocSweepSupport, BmpPixelsAreNullAndNothingIsLeft)
{
    // A 3 x 2 image of 8 bits per pixel: rows of 3 bytes and one padding byte.
    const unsigned char rows[] = {1, 2, 3, 0, 4, 5, 6, 0};
    uint8_t **pixels = nullptr;
    long n = qztest::sweep_allocations_checked(
        [&] {
            // Reading uses up the stream, so each attempt opens a fresh one at the first byte.
            // Opened for reading, it does not write to the array, so casting away const is
            // harmless.
            FILE *fp = fmemopen(const_cast<unsigned char *>(rows), sizeof rows, "rb");
            uint32_t offset = 0;
            // The buffer holds pixels without any headers, so both the current offset and the
            // offset of the pixels are 0.
            pixels = BMPreadbits(fp, &offset, 0, 3, 2, 8);
            std::fclose(fp);
        },
        [&](const SweepAttempt &a) {
            EXPECT_FALSE(a.threw);
            EXPECT_EQ(pixels == nullptr, a.failed);
            if (pixels) {
                EXPECT_EQ(pixels[0][0], 4); // the last row stored is the top row
                BMPfreepixels(pixels);
            }
            pixels = nullptr;
        });
    EXPECT_EQ(n, 2);
}

TEST(AllocSweepSupport, BmpTopDownPipeIsNullOrWholeAndNothingIsLeft)
{
    // A pipe cannot be read again at its pixels, so its top-down header is noted first: the
    // note, the row array and the block each fail in turn.
    const unsigned char file[] = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                // file header
                                  40, 0, 0, 0, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 32, 0, // 1 x -2, 32 bits
                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t **pixels = nullptr;
    long n = qztest::sweep_allocations_checked(
        [&] {
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            // The 62 bytes fit in the pipe's buffer, so the write completes although nobody is
            // reading yet.
            ASSERT_EQ(write(fds[1], file, sizeof file), static_cast<ssize_t>(sizeof file));
            // With the write end closed, a read past the last byte meets end of file instead of
            // waiting forever.
            close(fds[1]);
            // The stream takes over the descriptor, so the fclose below closes the read end too.
            FILE *fp = fdopen(fds[0], "rb");
            // The offset is handed from one reader to the next and keeps count of the bytes
            // consumed, so the three calls must run in file order: 14 bytes of file header, 40 of
            // info header, then the pixels at 54.
            uint32_t offset = 0, off_bits = 0, width = 0, height = 0, count = 0;
            uint16_t bits = 0;
            int32_t type = 0;
            BMPreadfileheader(fp, &offset, &off_bits);
            BMPreadinfoheader(fp, &offset, &width, &height, &bits, &type, &count);
            pixels = BMPreadbits(fp, &offset, off_bits, width, height, bits);
            std::fclose(fp);
        },
        [&](const SweepAttempt &a) {
            EXPECT_FALSE(a.threw);
            EXPECT_EQ(pixels == nullptr, a.failed);
            if (pixels) {
                EXPECT_EQ(pixels[0][0], 1); // stored top line first, returned first
                // A row is one 4-byte pixel, so the second line starts with the fifth stored byte.
                EXPECT_EQ(pixels[1][0], 5);
                BMPfreepixels(pixels);
            }
            pixels = nullptr;
        });
    EXPECT_EQ(n, 3);
}

TEST(AllocSweepSupport, BumpsAreNullAndNothingIsLeft)
{
    Bump *b = nullptr;
    long n = qztest::sweep_allocations_checked([&] { b = CreateBump(3, 2, 5, 7); },
                                               [&](const SweepAttempt &a) {
                                                   EXPECT_FALSE(a.threw);
                                                   EXPECT_EQ(b == nullptr, a.failed);
                                                   // This also runs after failed attempts, so
                                                   // DestroyBump is given null there.
                                                   DestroyBump(b);
                                                   b = nullptr;
                                               });
    EXPECT_EQ(n, 2);
}

TEST(AllocSweepSupport, ToolRecordsRaiseErrorEighteen)
{
    // The records pass through void pointers so that one loop can handle all three types. Each
    // release function must cast back to the very type its make function returned.
    const struct {
        const char *what;
        void *(*make)();
        void (*release)(void *);
        long allocations;
    } cases[] = {
        {"push button", [] { return static_cast<void *>(AllocateQZ_PushbuttonTool()); },
         [](void *p) { DeallocateQZ_PushbuttonTool(static_cast<QZ_PushbuttonTool *>(p)); }, 3},
        {"toggle button", [] { return static_cast<void *>(AllocateQZ_TogglebuttonTool()); },
         [](void *p) { DeallocateQZ_TogglebuttonTool(static_cast<QZ_TogglebuttonTool *>(p)); }, 3},
        {"toolbar", [] { return static_cast<void *>(AllocateQZ_Toolbar()); },
         [](void *p) { DeallocateQZ_Toolbar(static_cast<QZ_Toolbar *>(p)); }, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        void *record = nullptr;
        long n = qztest::sweep_allocations_checked([&] { record = c.make(); },
                                                   [&](const SweepAttempt &a) {
                                                       expect_raised(a, nullptr);
                                                       EXPECT_EQ(record == nullptr, a.failed);
                                                       if (record) c.release(record);
                                                       // When make throws, record is not assigned. Without
                                                       // this reset the pointer released in an earlier
                                                       // attempt would look like a result and be released
                                                       // again.
                                                       record = nullptr;
                                                   });
        EXPECT_EQ(n, c.allocations);
    }
}

} // namespace
