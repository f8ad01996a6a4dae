// Fast quantisation: a true-color buffer of at most 64 distinct values becomes fixed colors.
#include "color/color_internal.h"
#include "qzgui/image.h"
#include "qzgui/wm.h"
#include "host/trap.h"

#include <cmath>

namespace {

const int kMaxColors = 64;

// Integer part of a channel maximum; values no unsigned 32-bit integer holds saturate.
uint32_t channel_max(double max)
{
    if (!(max >= 0.0)) return 0;
    if (max >= 4294967296.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(max);
}

// A shift outside the word selects no bits.
uint32_t channel_mask(double max, int32_t shift)
{
    if (shift < 0 || shift > 31) return 0;
    return channel_max(max) << shift;
}

uint32_t channel_value(uint32_t v, uint32_t mask, int32_t shift)
{
    return mask == 0 ? 0 : (v & mask) >> shift;
}

void restore(uint32_t *pixels, size_t count, const uint32_t *table)
{
    for (size_t i = 0; i < count; ++i) pixels[i] = table[pixels[i]];
}

} // namespace

extern "C" {

int32_t fast_quantize(int32_t width, int32_t height, uint32_t *pixels, ColorPtr **colors, int32_t *ncolors,
                      WindowRec window, intptr_t allocArg, const TrueColorPixelInfo *info)
{
    const uint32_t rmask = channel_mask(info->redMax, info->redShift);
    const uint32_t gmask = channel_mask(info->greenMax, info->greenShift);
    const uint32_t bmask = channel_mask(info->blueMax, info->blueShift);
    const size_t count = width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;

    uint32_t table[kMaxColors];
    int32_t k = 0;
    // The value just seen is tried first: a hit there is the same position the linear search
    // from the start would find, since the table holds distinct values.
    uint32_t last_value = 0;
    int32_t last_pos = -1;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = pixels[i];
        if (last_pos >= 0 && v == last_value) {
            pixels[i] = static_cast<uint32_t>(last_pos);
            continue;
        }
        int32_t j = 0;
        while (j < k && table[j] != v) ++j;
        if (j == k) {
            if (k == kMaxColors) {
                restore(pixels, i, table);
                *colors = nullptr;
                *ncolors = 0;
                return 1;
            }
            table[k++] = v;
        }
        pixels[i] = static_cast<uint32_t>(j);
        last_value = v;
        last_pos = j;
    }

    ColorPtr *list = static_cast<ColorPtr *>(utMalloc(static_cast<size_t>(k) * sizeof(ColorPtr)));
    if (!list && k > 0) {
        restore(pixels, count, table);
        *colors = nullptr;
        *ncolors = 0;
        nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    }
    *colors = list;
    *ncolors = k;
    int32_t made = 0;
    qzhost::undo_on_error(
        [&] {
            for (; made < k; ++made) {
                const uint32_t v = table[made];
                list[made] = create_ColorPtrFromRGB(
                    static_cast<double>(channel_value(v, rmask, info->redShift)) / info->redMax,
                    static_cast<double>(channel_value(v, gmask, info->greenShift)) / info->greenMax,
                    static_cast<double>(channel_value(v, bmask, info->blueShift)) / info->blueMax);
            }
            wm_AllocateFixedColors(window, list, k, allocArg);
        },
        [&] {
            // Nothing survives a failure: the records and the array go, the buffer comes back.
            for (int32_t j = 0; j < made; ++j) destroy_ColorPtr(list[j]);
            utFree(list);
            restore(pixels, count, table);
            *colors = nullptr;
            *ncolors = 0;
        });
    for (size_t i = 0; i < count; ++i) pixels[i] = static_cast<uint32_t>(list[pixels[i]]->pixel);
    return 0;
}

} // extern "C"
