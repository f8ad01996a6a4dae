/*
 * Supplies explanatory text for driver slots: what the arguments carry, in which ranges and units,
 * and what a slot is expected to return. It is a read-only table keyed by slot name with no logic
 * of its own, so a caller looks a name up and shows the text. Several statements describe behavior
 * that the scenarios also exercise, such as the 16-bit pen coordinates and the line types that
 * arrive as 0. When that behavior changes, the text here has to be changed by hand, because
 * nothing checks one against the other.
 */
#include "slot_notes.h"

namespace driver_reference {

// Returns a reference to a single shared map, so calls after the first cost nothing and nobody
// receives a copy. Not every slot has an entry: SetWindowTitle and ShowWindow, for example, are
// absent. A caller must therefore allow for a missing key, using find or count, since at() throws
// and operator[] is not available on a const map. Keys are the slot names without the wm_ prefix
// and are case-sensitive, as in "get_event_char" beside "GetTextExtent".
const std::map<std::string, std::string> &argument_notes()
{
    // Built on the first call, which C++ guarantees happens once even with several threads. If a
    // key is listed twice, the map keeps the first text and silently drops the second, so search
    // for a name before adding it. Iteration follows byte order, not the order below: capitals
    // sort before small letters, which puts "get_event_char" after "WinSysBitBlit". Neighboring
    // string literals are joined without a separator, so a text continued on the next line needs
    // its own space at the break. Entries such as "as PaintArc." rely on another entry, so
    // rewording that one changes both.
    static const std::map<std::string, std::string> notes = {
        {"BlitTrue32", "a, b: never read by the library. In-tree drivers: a = const block pointer (pixels 0x00RRGGBB, "
                       "optional mask, width, height, stride), b = const Rect * placing the first pixel at left, top."},
        {"FillInterpPoly", "a, b, c: never read by the library; the library's own FillInterpPoly (poly.h) writes polygon "
                           "pixmaps that the host blits with BlitTrue32."},
        {"DrawInterpPoly", "a, b, c: never read by the library (see FillInterpPoly)."},
        {"WarpImage", "a to i: never read by the library; InterpolateImageWarped (image.h) writes the warped pixels that "
                      "the host blits with BlitTrue32."},
        {"WarpImageTrueColor", "a to i: never read by the library (see WarpImage)."},
        {"WarpTriangle", "a to f: never read by the library; the library's WarpTriangle (poly.h) fills polygon pixmaps."},
        {"TilbTib", "a, b, c: never read by the library."},
        {"WinSysBitBlit", "a, b: never read by the library."},
        {"CreateWinSysBitData32", "a, b: passed through; flag reduced to its low 8 bits. Returns the driver's handle."},
        {"CreateWinSysBitData", "a to d: passed through. Returns the driver's handle."},
        {"SetLineWidth", "a, b: never set by the library. In-tree drivers: a = width in pixels (below 1 draws 1), b unused."},
        {"SetLineJoin", "join: the library passes 0 before each polygon marker. In-tree: 0 miter, 1 round, 2 bevel."},
        {"SetLineCap", "cap: never set by the library. In-tree: 0 butt, 1 round, 2 square."},
        {"SetLineType", "type: always 0 to 3 (other values arrive as 0); 4 is kept by the library, which then skips "
                        "LineTo, PolyLine and PolyLineRP3. In-tree: 0 solid, 1 dashed, 2 dotted, 3 dash-dot."},
        {"PaintArc", "a = start angle, b = arc angle, both passed through. In-tree: whole degrees, 0 at 12 o'clock, "
                     "clockwise."},
        {"FrameArc", "as PaintArc."},
        {"PaintRoundRect", "a, b: passed through. In-tree: corner oval width and height in pixels."},
        {"FrameRoundRect", "as PaintRoundRect."},
        {"PaintPoly", "a = the ColorSpec's faceArg, b = its polyArg when drRenderPoly calls it; else the host's values."},
        {"DrawPoly", "a = the ColorSpec's edgeArg, b = its polyArg when drRenderPoly calls it; else the host's values."},
        {"RenderPoly", "poly: a static 13-vertex PolyRec for markers (vertex pairs, horizontal first); colorSpec: the "
                       "window's marker ColorSpec (face = fill, edge = frame; kind 0 none, 1 index, 2 ColorPtr)."},
        {"SetTextAlignment", "a, b: passed through. In-tree: a horizontal 0 left, 1 centre, 2 right; b vertical 0 "
                             "baseline, 1 top, 2 middle, 3 bottom."},
        {"SetTextRotation", "rotation: the host's double. In-tree: degrees counter-clockwise."},
        {"SetFGColor", "color: the host's value. In-tree: packed 0x00RRGGBB."},
        {"SetBGColor", "as SetFGColor."},
        {"SetFGColormapIndex", "index: a colorspace index of the installed table (combined map, then fixed colors); "
                               "marker drawing passes the marker ColorSpec's index."},
        {"SetFGColorPtr", "color: a ColorPtr (red, green, blue doubles 0 to 1), not owned; it stays recorded as the "
                          "current color."},
        {"SetUnadjWindowFont", "font: the device font uiGetDeviceFont fitted, owned by the window's cache (size in "
                               "points, may be fractional)."},
        {"SetWindowFont", "font: the host's font record."},
        {"GetDeviceFontExtent", "the device font being fitted, the 52-letter alphabet, dpi = PixelsPerPoint x 72, and a "
                                "Rect to fill: right - left is the width in pixels, which must grow with the size. Never "
                                "installed: the library measures with SetUnadjWindowFont(w, font) then "
                                "GetTextExtent(w, text, extent) instead (dpi unused, the window keeps that font); "
                                "installed as null it does nothing."},
        {"GetTextExtent", "a Rect to fill with the text's box in the window's font (right - left: width); also how "
                          "wm_GetDeviceFontExtent measures when GetDeviceFontExtent was never installed."},
        {"GetTrueColorPixelInfo", "info: zeroed by the library; fill channel maxima and bit shifts of a 32-bit pixel."},
        {"AllocateFixedColors", "colors: only those whose gotten flag is 0, count of them, arg as given (fast_quantize "
                                "passes its allocArg)."},
        {"DeallocateFixedColors", "colors: only those whose gotten flag is 1, count of them, arg as given."},
        {"Point", "h, v: trunc of the marker's point, 32-bit."},
        {"PaintDot", "rect: the dot around the marker point, radius px / 6 (2 when that is 1)."},
        {"PaintOval", "rect: circle markers, left trunc(x - half) ... right trunc(x + half)."},
        {"FrameOval", "as PaintOval."},
        {"MoveTo", "h, v: 16-bit (the library keeps the low 16 bits)."},
        {"LineTo", "as MoveTo."},
        {"PolyLine", "points: count vertex pairs, horizontal first; arg as given."},
        {"GetImageTrueColor", "a, b: passed through. In-tree: a = const Rect *, b = uint32_t * of rows of its width; "
                              "returns 1 when read."},
        {"InstallWindowColormap", "table: the window's table; the library then records it as installed."},
        {"SetDrawMode", "mode: passed through; in mode 1 the library holds the foreground at the mode's color."},
        {"PixelWidthPerIn", "Expected back: pixels per inch; marker sizes (points) are converted with it."},
        {"PixelHeightPerIn", "Expected back: pixels per inch, vertically."},
        {"PixelsPerPoint", "Expected back: pixels per point; device fonts are fitted at 72 x this and hit-testing "
                           "converts marker sizes with it."},
        {"StringWidth", "Expected back: the width in pixels of the text in the window's font."},
        {"StringHeight", "Expected back: the font's height above the baseline in pixels; wm_LineSpacing adds "
                         "StringDescent when there is no LineSpacing."},
        {"StringDescent", "Expected back: the depth below the baseline in pixels, positive."},
        {"LineSpacing", "Expected back: the distance between baselines in pixels."},
        {"GetDriverType", "Expected back: the driver's type code (0 when the slot is null)."},
        {"IsWindowTrueColor", "Expected back: 1 for a true-color window, 0 for a colormapped one."},
        {"GetScreenDepth", "Expected back: bits per pixel; used when the root object has no ScreenDepth."},
        {"GetVisualType", "Expected back: the driver's visual code (the library answers 2 for no window)."},
        {"GetClipRegion", "Expected back: the region in force (a layer handle) or null."},
        {"DrawStringIntoBitmap", "Expected back: the driver's handle; never called with an empty text."},
        {"DrawString", "text: never empty or null; drawn at the pen, which stays where it is."},
        {"get_event_char", "Expected back: the character in the low 8 bits; the library sign-extends them."},
        {"get_event_shift_key", "Expected back: the modifier bits in the low 8 bits (0 to 255)."},
        {"ExposeFcn", "May raise a host error: the library traps it, clears the pending flag, restores the host's "
                      "error state and raises it again."},
        {"InvalRect", "rect: the host's; the library then marks an expose pending."},
        {"CauseExpose", "Called only when no expose is pending."},
        {"ResizeFcn", "Called only while SkipResize is 0."},
        {"SetClipRegion", "region: a handle of the window-system layer (ws_CreateClipRegion) or null; recorded first."},
    };
    // The map has static storage, so the reference, and pointers to the texts inside it, stay
    // valid until the program's statics are destroyed at exit. Nothing modifies it after
    // construction, so it can be read from several places without locking. Code that runs during
    // static destruction should not rely on it.
    return notes;
}

} // namespace driver_reference
