// Device font cache: per-window device fonts fitted to the AFM width of a reference alphabet.
#include "font/font_internal.h"
#include "host/trap.h"

#include <cmath>
#include <cstdint>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

double extent_width(const Rect &extent)
{
    return static_cast<double>(static_cast<int64_t>(extent.right) - static_cast<int64_t>(extent.left));
}

void destroy_entry(DeviceFontEntry *entry)
{
    if (entry->key) destroy_font(entry->key);
    if (entry->device) destroy_font(entry->device);
    utFree(entry);
}

// Adjusts the size of device until the driver's width of the alphabet at dpi is within 1.2% of
// target: at most 9 size changes and 10 measurements.
void fit_device_font(WindowRec window, FontRec *device, double target, double dpi)
{
    // Nothing to fit against, or nothing measured: the nominal size stays.
    if (target == 0.0) return;
    const double nominal = font_get_size(device);

    int remaining = 9;
    bool first = true;
    double prevDiff = 0.0;
    double damping = 1.0;
    double progressDamping = 1.0;
    double prevSize = font_get_size(device);
    for (;;) {
        Rect extent = {0, 0, 0, 0};
        wm_GetDeviceFontExtent(window, device, kAlphabet, dpi, &extent);
        double width = extent_width(extent);
        if (width == 0.0) {
            font_set_size(device, nominal);
            return;
        }
        double diff = width - target;
        if (!first) {
            if (std::fabs(diff) / target < 0.012) return;
            if (std::fabs(diff) > std::fabs(prevDiff)) {
                // The last step made the fit worse: undo it and retry with less damping.
                damping = damping * 0.6;
                font_set_size(device, prevSize);
                diff = prevDiff;
            } else {
                if (std::fabs((diff - prevDiff) / (std::fabs(diff) + std::fabs(prevDiff))) <= 10.0 * utGetEps())
                    return;
                progressDamping = progressDamping * 0.85;
                damping = progressDamping;
            }
        }
        first = false;
        if (remaining == 0) return;
        double size = font_get_size(device);
        prevDiff = diff;
        remaining = remaining - 1;
        font_set_size(device, size * (1.0 - damping * diff / (target + diff)));
        prevSize = size;
    }
}

} // namespace

extern "C" {

void uiEmptyDeviceFontCache(DeviceFontCache cache)
{
    if (!cache) return;
    while (void *element = utGetNextSetElement(cache, nullptr)) {
        DeviceFontEntry *entry = static_cast<DeviceFontEntry *>(element);
        destroy_font(entry->key);
        destroy_font(entry->device);
        utRemoveElementFromSet(cache, entry);
        utFree(entry);
    }
}

void uiDestroyDeviceFontCache(DeviceFontCache cache)
{
    if (!cache) return;
    uiEmptyDeviceFontCache(cache);
    DeviceFontCache current = uiSetDeviceFontCache(nullptr);
    if (current != cache) uiSetDeviceFontCache(current);
    utDestroySet(cache);
}

FontRec *uiGetDeviceFont(WindowRec window, FontRec *font)
{
    set_current_Window(window);

    const char *name = font_get_name(font);
    int points = font_get_pointsize(font);
    int weight = font_get_weight(font);
    int angle = font_get_angle(font);

    DeviceFontCache cache = wm_GetFontCache(window);
    if (cache) {
        for (void *e = utGetNextSetElement(cache, nullptr); e; e = utGetNextSetElement(cache, e)) {
            DeviceFontEntry *entry = static_cast<DeviceFontEntry *>(e);
            if (font_get_pointsize(entry->key) == points && utStrcmpi(font_get_name(entry->key), name) == 0 &&
                font_get_weight(entry->key) == weight && font_get_angle(entry->key) == angle)
                return entry->device;
        }
    } else {
        cache = utCreateSet();
        wm_SetFontCache(window, cache);
    }

    // A failed allocation leaves the cache as it was.
    DeviceFontEntry *entry = static_cast<DeviceFontEntry *>(utCallocWithCheck(1, sizeof(DeviceFontEntry)));
    auto make = [&] {
        entry->key = copy_font(font);
        entry->device = copy_font(font);
        font_set_units(entry->device, QZ_UNITS_POINTS);
        font_set_size(entry->device, static_cast<double>(points));
        utAddElementToSet(cache, entry);
    };
    std::exception_ptr error;
    if (qzhost::guarded(make, error)) {
        destroy_entry(entry);
        qzhost::reraise(error);
    }
    FontRec *device = entry->device;

    // An error before the fit is done (the metrics lookup may allocate, the driver may raise)
    // takes the entry out again, so no unfitted device font is ever found in the cache.
    auto fit = [&] {
        double dpi = wm_PixelsPerPoint(window) * 72.0;
        double target;
        int index = 0;
        if (guiDetermineAFMindex(font, &index)) {
            target = static_cast<double>(guiStringWidthDPI(kAlphabet, 1, index, static_cast<double>(points), dpi));
        } else {
            Rect extent = {0, 0, 0, 0};
            wm_GetDeviceFontExtent(window, device, kAlphabet, 72.0, &extent);
            target = extent_width(extent) * wm_PixelsPerPoint(window);
        }
        fit_device_font(window, device, target, dpi);
    };
    if (qzhost::guarded(fit, error)) {
        utRemoveElementFromSet(cache, entry);
        destroy_entry(entry);
        qzhost::reraise(error);
    }
    return device;
}

void uiSetWindowFont(WindowRec window, FontRec *font) { wm_SetUnadjWindowFont(window, uiGetDeviceFont(window, font)); }

} // extern "C"
