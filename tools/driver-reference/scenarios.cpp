/*
 * Builds the list of host calls that a recording driver is run against, each a Scenario with
 * display text, an optional setup and a run callback. The add_ functions append one group each and
 * scenarios() fixes their order. Building the list touches no color, font or table: the callbacks
 * read the file-level records only when they execute. name_records must therefore come before a
 * scenario's setup and run, and it replaces the records of the previous run. The call and note
 * texts are written by hand beside the code they describe, so a change to one needs the same
 * change to the other.
 */
#include "scenarios.h"

#include <cmath>

using qztest::fmt;
using qztest::RecordingDriver;

namespace driver_reference {
namespace {

// fg_color doubles as the flag that the records exist: release_records tests it alone, so it must
// be null whenever the others are not live.
ColorPtr fg_color = nullptr, fill_color, frame_color, edge_color;
FontRec *font;
ColortablePtr table;
// Horizontal, vertical pairs: (0,0), (8,0), (8,6), (0,6), an 8 by 6 rectangle. The 4 in poly
// counts pairs, not the eight numbers.
int16_t poly_vertices[8] = {0, 0, 8, 0, 8, 6, 0, 6};
PolyRec poly{poly_vertices, 4};
// The marker call texts spell these coordinates out, so they have to change together.
const double marker_point[3] = {10.0, 20.0, 0.0};

// Indexed by marker type, 0 to 13. add_markers also asks for type 14, which is why marker_note
// checks the range before it reads an entry.
const char *marker_names[] = {"plus",      "circle",    "asterisk",  "point",      "cross",
                              "square",    "diamond",   "tri down",  "tri up",     "tri right",
                              "tri left",  "pentagram", "hexagram",  "none"};

// Fits device fonts as a driver whose faces have the AFM widths: the fit stops at once.
void afm_extent(WindowRec w, FontRec *f, const char *text, double dpi, Rect *extent)
{
    // 12 is the index used for measuring if guiDetermineAFMindex leaves the variable as it is.
    int index = 12;
    guiDetermineAFMindex(f, &index);
    // Left is 0, so right - left is the measured width, with any fraction dropped by the
    // conversion to int32_t. The vertical bounds stay -10 and 3 at every size; only the width
    // responds to the font.
    guiSetRect(extent, 0, -10, int32_t(guiStringWidthDPI(text, 1, index, font_get_size(f), dpi)), 3);
    // This function takes the place of the driver's own slot, so it has to log the call itself,
    // and as it is passed no recorder it asks for the active one. The cast makes fmt treat the
    // font as a plain pointer.
    RecordingDriver::active()->record("GetDeviceFontExtent(" + fmt(w) + ", " + fmt(static_cast<const void *>(f)) +
                                      ", " + fmt(text) + ", " + fmt(dpi) + ", " + fmt(extent) + ")");
}

// Types outside 0 to 13 get a fixed text instead of an array read. The 72 pixels per inch is
// literal text, not a measurement; at that resolution points and pixels are equal, so 8 pt is 8
// pixels.
std::string marker_note(int type, double size, const char *colors)
{
    return "type " + std::to_string(type) + " (" + (type >= 0 && type <= 13 ? marker_names[type] : "outside 0-13") +
           "), " + fmt(size) + " pt at 72 pixels per inch, " + colors;
}

// The state every marker call starts from: a ColorPtr foreground, line type 1, fill index 5 and
// a ColorPtr frame.
void marker_state(RecordingDriver &rec, int type, double size, bool fill, bool frame)
{
    // Every setting is assigned on each call, including the absent ones, so a marker scenario does
    // not depend on what the window held before.
    wm_SetFGColorPtr(rec.window, fg_color);
    wm_SetLineType(rec.window, 1);
    wm_SetLineMarker(rec.window, type);
    wm_SetMarkerSize(rec.window, size);
    // -1 stands for no fill and a null pointer for no frame, which gives the "frame ColorPtr only"
    // and "fill index 5 only" scenarios.
    wm_SetLineMarkerFillColorIndex(rec.window, fill ? 5 : -1);
    wm_SetLineMarkerFrameColor(rec.window, frame ? frame_color : nullptr);
}

// Appends 32 scenarios: 15 types at 8 points, type 3 at 6 points, four types at 1 point, one point
// marker at 6.5, four types with each color left out in turn (8), and three single cases.
void add_markers(std::vector<Scenario> &out)
{
    const char *call = "wm_DrawMarkers(w, {10, 20, 0}, 1)";
    // Captures nothing, so each scenario can keep its own copy after this function has returned.
    auto draw = [](RecordingDriver &rec) { wm_DrawMarkers(rec.window, marker_point, 1); };
    // Size classes: a whole size of at most 1 pixel, a point marker of at most 6 pixels, larger.
    for (double size : {8.0, 6.0, 1.0})
        for (int type = 0; type <= 14; ++type) {
            // A point marker of 6 pixels is small; at 1 pixel every type is (shown for a few).
            if (size == 6.0 && type != 3) continue;
            // Comparing doubles with == is exact here because size takes its values straight from
            // the literals in the loop header.
            if (size == 1.0 && type != 0 && type != 1 && type != 5 && type != 13) continue;
            // type and size are captured by value because the setup runs long after the loop has
            // ended. The colors are globals, so marker_state sees those of the current run.
            out.push_back({"Markers", call, marker_note(type, size, "fill index 5, frame ColorPtr"),
                           [=](RecordingDriver &rec) { marker_state(rec, type, size, true, true); }, draw});
        }
    // Just over the limit for small point markers: 6.5 points at 72 pixels per inch is 6.5 pixels,
    // while the 6.0 scenario above still counts as small.
    out.push_back({"Markers", call, marker_note(3, 6.5, "fill index 5, frame ColorPtr"),
                   [](RecordingDriver &rec) { marker_state(rec, 3, 6.5, true, true); }, draw});
    // Leaves out one color at a time, so that the fill calls and the frame calls can be told apart
    // in the recordings.
    for (int type : {0, 1, 3, 5}) {
        out.push_back({"Markers", call, marker_note(type, 8.0, "frame ColorPtr only"),
                       [=](RecordingDriver &rec) { marker_state(rec, type, 8.0, false, true); }, draw});
        out.push_back({"Markers", call, marker_note(type, 8.0, "fill index 5 only"),
                       [=](RecordingDriver &rec) { marker_state(rec, type, 8.0, true, false); }, draw});
    }
    out.push_back({"Markers", call, marker_note(5, 1.0, "fill index 5 only"),
                   [](RecordingDriver &rec) { marker_state(rec, 5, 1.0, true, false); }, draw});
    // Same setup as the type 5, 8 point scenario above, so the two recordings differ only by what
    // drawing the point itself adds.
    out.push_back({"Markers", "wm_DrawMarkers(w, points, 0)", marker_note(5, 8.0, "no points: colors and line type are still set and restored"),
                   [](RecordingDriver &rec) { marker_state(rec, 5, 8.0, true, true); },
                   [](RecordingDriver &rec) { wm_DrawMarkers(rec.window, marker_point, 0); }});
    // Takes the coordinates directly instead of an array; 10, 20 is the same place as
    // marker_point.
    out.push_back({"Markers", "wm_DrawMarker(w, 10, 20)", marker_note(1, 8.0, "fill index 5, frame ColorPtr"),
                   [](RecordingDriver &rec) { marker_state(rec, 1, 8.0, true, true); },
                   [](RecordingDriver &rec) { wm_DrawMarker(rec.window, 10, 20); }});
}

// Each scenario here ends in false, as it calls the dispatcher of a slot directly.
void add_pen(std::vector<Scenario> &out)
{
    // Static, so that a lambda without captures can use it after this function has returned.
    static const int16_t points[6] = {0, 0, 5, 5, 9, 2};
    // 65541 is 65536 + 5 and does not fit in 16 bits. The library keeps the low 16 bits, so the
    // driver should see 5.
    out.push_back({"Pen and lines", "wm_MoveTo(w, 65541, 20)", "", nullptr,
                   [](RecordingDriver &rec) { wm_MoveTo(rec.window, 65541, 20); }, false});
    out.push_back({"Pen and lines", "wm_LineTo(w, 30, 40)", "line type 1", [](RecordingDriver &rec) { wm_SetLineType(rec.window, 1); },
                   [](RecordingDriver &rec) { wm_LineTo(rec.window, 30, 40); }, false});
    out.push_back({"Pen and lines", "wm_LineTo(w, 30, 40)", "line type 4: the pen moves, nothing is drawn",
                   [](RecordingDriver &rec) { wm_SetLineType(rec.window, 4); },
                   [](RecordingDriver &rec) { wm_LineTo(rec.window, 30, 40); }, false});
    // 3 counts vertex pairs, not the six numbers; 7 is an argument handed on as given.
    out.push_back({"Pen and lines", "wm_PolyLine(w, {0,0, 5,5, 9,2}, 3, 7)", "", nullptr,
                   [](RecordingDriver &rec) { wm_PolyLine(rec.window, points, 3, 7); }, false});
    // Line type 4 is the value at which the library skips the line slots, so this shows
    // PolyLineRP3 being held back.
    out.push_back({"Pen and lines", "wm_PolyLineRP3(w, 1, 2)", "line type 4", [](RecordingDriver &rec) { wm_SetLineType(rec.window, 4); },
                   [](RecordingDriver &rec) { wm_PolyLineRP3(rec.window, 1, 2); }, false});
}

void add_text(std::vector<Scenario> &out)
{
    // Static because the lambdas use it after add_text has returned. The scenarios share it, and
    // each that passes it names it on its own recorder first.
    static Rect extent;
    // Needed wherever the library fits a device font: afm_extent replaces the driver's measuring
    // slot, so the widths agree with the AFM target. Scenarios that call the measuring slot itself
    // leave this out, to keep the recorder's own version in place.
    auto fit = [](RecordingDriver &rec) {
        swm_GetDeviceFontExtent(rec.methods, afm_extent);
        rec.name(&extent, "extent");
    };
    // The 12 points come from name_records, which sets a size but no font name.
    out.push_back({"Text", "uiSetWindowFont(w, font)", "Helvetica 12 pt; the driver's faces measure the AFM widths", fit,
                   [](RecordingDriver &rec) { uiSetWindowFont(rec.window, font); }});
    out.push_back({"Text", "uiSetWindowFont(w, font)", "the same font again: found in the window's cache", fit,
                   [](RecordingDriver &rec) {
                       // The first call only fills the window's cache. Clearing the recorder then
                       // drops its calls, so what remains is what the second, cached request does.
                       uiSetWindowFont(rec.window, font);
                       rec.clear();
                       uiSetWindowFont(rec.window, font);
                   }});
    // Captures fit by value, because that local is gone when the setup runs.
    out.push_back({"Text", "uiSetWindowFont(w, font)", "a name the AFM tables do not know: the target is the device font's own width at 72 dpi",
                   [=](RecordingDriver &rec) {
                       fit(rec);
                       // Changes the shared font record. Later scenarios are unaffected only
                       // because name_records creates a new font for every run.
                       font_set_name(font, "NoSuchFont");
                   },
                   [](RecordingDriver &rec) { uiSetWindowFont(rec.window, font); }});
    out.push_back({"Text", "uiGetDeviceFont(w, font)", "", fit,
                   [](RecordingDriver &rec) { uiGetDeviceFont(rec.window, font); }});
    out.push_back({"Text", "wm_SetWindowFont(w, font)", "", nullptr,
                   [](RecordingDriver &rec) { wm_SetWindowFont(rec.window, font); }, false});
    out.push_back({"Text", "wm_SetTextAlignment(w, 1, 2)", "", nullptr,
                   [](RecordingDriver &rec) { wm_SetTextAlignment(rec.window, 1, 2); }, false});
    out.push_back({"Text", "wm_SetTextRotation(w, 90)", "", nullptr,
                   [](RecordingDriver &rec) { wm_SetTextRotation(rec.window, 90.0); }, false});
    out.push_back({"Text", "wm_DrawString(w, \"Hi\")", "", nullptr,
                   [](RecordingDriver &rec) { wm_DrawString(rec.window, "Hi"); }, false});
    out.push_back({"Text", "wm_DrawString(w, \"\")", "empty and null texts draw nothing", nullptr,
                   [](RecordingDriver &rec) { wm_DrawString(rec.window, ""); }, false});
    out.push_back({"Text", "wm_DrawStringIntoBitmap(w, \"Hi\", 7)", "", nullptr,
                   [](RecordingDriver &rec) { wm_DrawStringIntoBitmap(rec.window, "Hi", 7); }, false});
    out.push_back({"Text", "wm_GetTextExtent(w, null, &extent)", "", [](RecordingDriver &rec) { rec.name(&extent, "extent"); },
                   [](RecordingDriver &rec) { wm_GetTextExtent(rec.window, nullptr, &extent); }, false});
    // Setup names the rectangle but does not use fit, so the driver's own GetDeviceFontExtent
    // receives the call.
    out.push_back({"Text", "wm_GetDeviceFontExtent(w, font, \"Hi\", 144, &extent)", "",
                   [](RecordingDriver &rec) { rec.name(&extent, "extent"); },
                   [](RecordingDriver &rec) { wm_GetDeviceFontExtent(rec.window, font, "Hi", 144.0, &extent); }, false});
    out.push_back({"Text", "wm_GetDeviceFontExtent(w, font, \"Hi\", 144, &extent)", "GetDeviceFontExtent installed as null: the no-op default",
                   [](RecordingDriver &rec) {
                       rec.name(&extent, "extent");
                       // Installing null differs from never installing the slot: a slot never
                       // installed makes the library measure through SetUnadjWindowFont and
                       // GetTextExtent, while null does nothing.
                       swm_GetDeviceFontExtent(rec.methods, nullptr);
                   },
                   [](RecordingDriver &rec) { wm_GetDeviceFontExtent(rec.window, font, "Hi", 144.0, &extent); }});
    out.push_back({"Text", "wm_StringWidth(w, null)", "", nullptr,
                   [](RecordingDriver &rec) { wm_StringWidth(rec.window, nullptr); }, false});
    out.push_back({"Text", "wm_LineSpacing(w)", "", nullptr, [](RecordingDriver &rec) { wm_LineSpacing(rec.window); }, false});
    // With this slot null, wm_LineSpacing has to work from StringHeight and StringDescent, so the
    // library calls other slots and library_calls_itself keeps its default of true.
    out.push_back({"Text", "wm_LineSpacing(w)", "LineSpacing installed as null: it stays null",
                   [](RecordingDriver &rec) { swm_LineSpacing(rec.methods, nullptr); },
                   [](RecordingDriver &rec) { wm_LineSpacing(rec.window); }});
}

void add_images(std::vector<Scenario> &out)
{
    out.push_back({"Images and colors", "ExtractSubMatrixAndInterpolateIntoPixmap(w, dest, 4, -1, 2, 2, rgb, 0, 1, 1, 2, 2, 0, 1, rect, null)",
                   "a true-color RGB image", nullptr, [](RecordingDriver &rec) {
                       // 2 by 2 pixels with 3 channels each make 12 values. dest needs one 32-bit
                       // entry per pixel, hence 4; its contents are dropped, since only the driver
                       // calls matter.
                       static const double rgb[12] = {0, 0.5, 1, 0.25, 0, 0.5, 1, 0.25, 0, 0.5, 1, 0.25};
                       static const double rect[4] = {0, 0, 2, 2};
                       uint32_t dest[4];
                       ExtractSubMatrixAndInterpolateIntoPixmap(rec.window, dest, 4, -1, 2, 2, rgb, QZ_IMAGE_DOUBLE, 1, 1, 2, 2,
                                                                0, 1, rect, nullptr);
                   }});
    out.push_back({"Images and colors", "uiTrueColorImageMatrixToUint_32(w, rgb, 2, 2, 0, 1, 0, 2, 0, 2)", "", nullptr,
                   [](RecordingDriver &rec) {
                       static const double rgb[12] = {0, 0.5, 1, 0.25, 0, 0.5, 1, 0.25, 0, 0.5, 1, 0.25};
                       // The returned pixels belong to the caller. They are released with nyFree,
                       // unlike the array from fast_quantize below, which goes to utFree.
                       nyFree(uiTrueColorImageMatrixToUint_32(rec.window, rgb, 2, 2, 0, 1, 0, 2, 0, 2));
                   }});
    out.push_back({"Images and colors", "dither_wrapper(w, 1, 2, pixels, indices, table)", "", nullptr,
                   [](RecordingDriver &rec) {
                       // One by two pixels, so both pixels and indices hold two entries.
                       static const uint32_t pixels[2] = {0x00FF0000u, 0x000000FFu};
                       uint32_t indices[2];
                       dither_wrapper(rec.window, 1, 2, pixels, indices, table);
                   }});
    out.push_back({"Images and colors", "fast_quantize(2, 1, pixels, &colors, &n, w, 7, info)",
                   "two distinct pixels become two fixed colors", nullptr, [](RecordingDriver &rec) {
                       uint32_t pixels[2] = {0x00FF0000u, 0x000000FFu};
                       // Describes pixels laid out as 0x00RRGGBB. The braces zero the remaining
                       // fields, so blueShift stays 0: 0x00FF0000 shifted right by 16 is 255, full
                       // red, and 0x000000FF is full blue.
                       TrueColorPixelInfo info{};
                       info.redMax = info.greenMax = info.blueMax = 255.0;
                       info.redShift = 16;
                       info.greenShift = 8;
                       ColorPtr *colors = nullptr;
                       int32_t n = 0;
                       fast_quantize(2, 1, pixels, &colors, &n, rec.window, 7, &info);
                       // The caller owns both the colors and the array holding them. The colors go
                       // first, because their pointers are read from that array.
                       for (int32_t i = 0; i < n; ++i) destroy_ColorPtr(colors[i]);
                       utFree(colors);
                   }});
    out.push_back({"Images and colors", "wm_InstallWindowColormap(w, table)", "", nullptr,
                   [](RecordingDriver &rec) { wm_InstallWindowColormap(rec.window, table); }, false});
    out.push_back({"Images and colors", "set_ColortablePtr_UseDithermap(w, table, 1)", "the flag changes", nullptr,
                   [](RecordingDriver &rec) {
                       // Counts as a change only because the table is new for each run; asking
                       // again on the same table would find the flag already set.
                       set_ColortablePtr_UseDithermap(rec.window, table, 1);
                   }});
    // The library passes on only colors whose gotten flag is 0. With neither registered, both
    // should arrive, with a count of 2.
    out.push_back({"Images and colors", "wm_AllocateFixedColors(w, {fill, frame}, 2, 9)", "neither color registered yet", nullptr,
                   [](RecordingDriver &rec) {
                       ColorPtr two[2] = {fill_color, frame_color};
                       wm_AllocateFixedColors(rec.window, two, 2, 9);
                   }, false});
    // Only fill is registered, so the two colors differ: the driver is given just those whose
    // gotten flag is 1, and the count is reduced to match.
    out.push_back({"Images and colors", "wm_DeallocateFixedColors(w, {fill, frame}, 2, 9)", "fill registered in table", 
                   [](RecordingDriver &) { add_ColorPtr_to_fixed_data(fill_color, table); },
                   [](RecordingDriver &rec) {
                       ColorPtr two[2] = {fill_color, frame_color};
                       wm_DeallocateFixedColors(rec.window, two, 2, 9);
                       // Takes the registration back within the run, because release_records
                       // destroys fill_color before the table.
                       remove_ColorPtr_from_fixed_data(fill_color, table);
                   }, false});
    // Plain numbers serve where an in-tree driver expects pointers, since the library never reads
    // these arguments.
    out.push_back({"Images and colors", "wm_BlitTrue32(w, a, b)", "forwarded as given", nullptr,
                   [](RecordingDriver &rec) { wm_BlitTrue32(rec.window, 11, 12); }, false});
}

void add_polygons(std::vector<Scenario> &out)
{
    static ColorSpec spec;
    auto setup = [](RecordingDriver &rec) {
        // Filled in during setup, not while the list is built, because edge_color gets a new
        // address in every run. The edge kind is ColorKindPtr, so its value field carries that
        // pointer as an integer, while the face value 4 is an index. By the argument notes
        // PaintPoly then receives 2, 1 (faceArg, polyArg) and DrawPoly 3, 1 (edgeArg, polyArg).
        spec = ColorSpec{ColorKindIndex, ColorKindPtr, 4, reinterpret_cast<intptr_t>(edge_color), 1, 2, 3};
        rec.name(&spec, "spec");
    };
    out.push_back({"Polygons", "drRenderPoly(w, poly, spec)", "spec: face index 4, edge ColorPtr, polyArg 1, faceArg 2, edgeArg 3",
                   setup, [](RecordingDriver &rec) { drRenderPoly(rec.window, &poly, &spec); }});
    out.push_back({"Polygons", "drRenderPoly(w, poly, spec)", "the same in draw mode 1: the colors are not selected",
                   [=](RecordingDriver &rec) {
                       setup(rec);
                       // In draw mode 1 the library holds the foreground at the mode's color, here
                       // fg_color, which is why the spec's colors are not selected.
                       wm_SetDrawMode(rec.window, 1, fg_color);
                   },
                   [](RecordingDriver &rec) { drRenderPoly(rec.window, &poly, &spec); }});
    // Hands the same spec to the driver's RenderPoly slot, whereas drRenderPoly above makes the
    // library issue the separate polygon calls.
    out.push_back({"Polygons", "wm_RenderPoly(w, poly, spec)", "", setup,
                   [](RecordingDriver &rec) { wm_RenderPoly(rec.window, &poly, &spec); }, false});
    out.push_back({"Polygons", "wm_FillInterpPoly(w, a, b, c)", "forwarded as given", nullptr,
                   [](RecordingDriver &rec) { wm_FillInterpPoly(rec.window, 1, 2, 3); }, false});
    // Nine different values, so an argument passed in the wrong position would show in the
    // recording.
    out.push_back({"Polygons", "wm_WarpImage(w, 1, 2, 3, 4, 5, 6, 7, 8, 9)", "forwarded as given", nullptr,
                   [](RecordingDriver &rec) { wm_WarpImage(rec.window, 1, 2, 3, 4, 5, 6, 7, 8, 9); }, false});
}

void add_state(std::vector<Scenario> &out)
{
    const char *g = "Drawing state";
    out.push_back({g, "wm_SetFGColorPtr(w, fg)", "", nullptr, [](RecordingDriver &rec) { wm_SetFGColorPtr(rec.window, fg_color); }, false});
    out.push_back({g, "wm_SetFGColorPtr(w, null)", "records no color; calls nothing", nullptr,
                   [](RecordingDriver &rec) { wm_SetFGColorPtr(rec.window, nullptr); }, false});
    out.push_back({g, "wm_SetFGColormapIndex(w, 5)", "", nullptr, [](RecordingDriver &rec) { wm_SetFGColormapIndex(rec.window, 5); }, false});
    out.push_back({g, "wm_SetDrawMode(w, 1, fg)", "from draw mode 0", nullptr,
                   [](RecordingDriver &rec) { wm_SetDrawMode(rec.window, 1, fg_color); }, false});
    // The mode change sits in setup and is therefore not recorded; only the effect of setting the
    // index is shown.
    out.push_back({g, "wm_SetFGColormapIndex(w, 5)", "in draw mode 1: recorded, not passed on",
                   [](RecordingDriver &rec) { wm_SetDrawMode(rec.window, 1, fg_color); },
                   [](RecordingDriver &rec) { wm_SetFGColormapIndex(rec.window, 5); }, false});
    // The driver only ever receives types 0 to 3, so 7 should arrive as 0. Type 4 in the next
    // scenario is the one the library keeps to itself.
    out.push_back({g, "wm_SetLineType(w, 7)", "", nullptr, [](RecordingDriver &rec) { wm_SetLineType(rec.window, 7); }, false});
    out.push_back({g, "wm_SetLineType(w, 4)", "", nullptr, [](RecordingDriver &rec) { wm_SetLineType(rec.window, 4); }, false});
    out.push_back({g, "wm_SetLineWidth(w, 3, 0)", "", nullptr, [](RecordingDriver &rec) { wm_SetLineWidth(rec.window, 3, 0); }, false});
    out.push_back({g, "wm_SetLineJoin(w, 1)", "", nullptr, [](RecordingDriver &rec) { wm_SetLineJoin(rec.window, 1); }, false});
    out.push_back({g, "wm_PixelsPerPoint(w)", "", nullptr, [](RecordingDriver &rec) { wm_PixelsPerPoint(rec.window); }, false});
    out.push_back({g, "wm_GetScreenDepth(w)", "no root object", nullptr, [](RecordingDriver &rec) { wm_GetScreenDepth(rec.window); }, false});
    out.push_back({g, "geoIsPtInMarkerTerritory(w, {10, 20}, 5, 8, 1, {10, 20})", "", nullptr,
                   [](RecordingDriver &rec) {
                       // The same point serves as the tested position and as the marker's
                       // position, so the distance between them is zero.
                       GeoPoint p{10, 20};
                       geoIsPtInMarkerTerritory(rec.window, p, 5, 8, 1, p);
                   }});
}

void add_windows(std::vector<Scenario> &out)
{
    const char *g = "Windows, expose and events";
    // Static for the lambdas that run later. It is named "rect" in one scenario and "region" in
    // another, which works because each run names it for itself.
    static Rect rect;
    auto named = [](RecordingDriver &rec) { rec.name(&rect, "rect"); };
    out.push_back({g, "wm_SetWindowTitle(w, null)", "", nullptr, [](RecordingDriver &rec) { wm_SetWindowTitle(rec.window, nullptr); }, false});
    out.push_back({g, "wm_GetWindowOuterRect(w, &rect)", "the driver receives the rectangle preset", named,
                   [](RecordingDriver &rec) { wm_GetWindowOuterRect(rec.window, &rect); }, false});
    out.push_back({g, "wm_ShowWindow(w)", "", nullptr, [](RecordingDriver &rec) { wm_ShowWindow(rec.window); }, false});
    out.push_back({g, "wm_DestroyWindow(w)", "winSysData is null afterwards", nullptr,
                   [](RecordingDriver &rec) {
                       wm_DestroyWindow(rec.window);
                       // Destroying the window leaves winSysData null, so the recorder is put back
                       // for whatever still uses the window after this run.
                       swr_winSysData(rec.window, &rec);
                   }, false});
    out.push_back({g, "wm_InvalRect(w, rect)", "", nullptr,
                   [](RecordingDriver &rec) {
                       Rect r;
                       guiSetRect(&r, 1, 2, 3, 4);
                       wm_InvalRect(rec.window, &r);
                   }, false});
    out.push_back({g, "wm_CauseExpose(w); wm_CauseExpose(w)", "the second waits for the expose", nullptr,
                   [](RecordingDriver &rec) {
                       // The first call marks an expose as pending, and the driver is called only
                       // when none is, so it should see CauseExpose once.
                       wm_CauseExpose(rec.window);
                       wm_CauseExpose(rec.window);
                   }, false});
    out.push_back({g, "wm_ExposeFcn(w)", "", nullptr, [](RecordingDriver &rec) { wm_ExposeFcn(rec.window); }, false});
    out.push_back({g, "wm_SkipResize(w, 1); wm_ResizeFcn(w)", "resizes suppressed", nullptr,
                   [](RecordingDriver &rec) {
                       // ResizeFcn reaches the driver only while SkipResize is 0. The last line
                       // sets it back to 0, so the suppression ends with the scenario.
                       wm_SkipResize(rec.window, 1);
                       wm_ResizeFcn(rec.window);
                       wm_SkipResize(rec.window, 0);
                   }, false});
    using Handler = void (*)(WindowRec, intptr_t);
    // Pairs each name with its function, so the shown call, such as "wm_KeyupFcn(w, 42)", is
    // derived from the entry that runs.
    const std::pair<const char *, Handler> handlers[] = {{"wm_KeydownFcn", wm_KeydownFcn}, {"wm_KeyupFcn", wm_KeyupFcn},
                                                         {"wm_ButtondownFcn", wm_ButtondownFcn},
                                                         {"wm_ButtonmotionFcn", wm_ButtonmotionFcn},
                                                         {"wm_ButtonupFcn", wm_ButtonupFcn}};
    for (const auto &h : handlers) {
        // Copies the function pointer for the lambda. The array and the loop reference are local
        // and no longer exist when the scenario runs.
        Handler f = h.second;
        out.push_back({g, std::string(h.first) + "(w, 42)", "", nullptr, [f](RecordingDriver &rec) { f(rec.window, 42); }, false});
    }
    using Accessor = int32_t (*)(WindowRec, intptr_t);
    // These return an int32_t, hence the separate pointer type; the results are dropped.
    // wm_copy_event is in the list because it has the same signature.
    const std::pair<const char *, Accessor> accessors[] = {
        {"wm_get_event_button", wm_get_event_button}, {"wm_get_event_type", wm_get_event_type},
        {"wm_get_event_point", wm_get_event_point}, {"wm_get_event_local_point", wm_get_event_local_point},
        {"wm_get_event_screen_point", wm_get_event_screen_point}, {"wm_get_event_char", wm_get_event_char},
        {"wm_get_event_time", wm_get_event_time}, {"wm_get_event_shift_key", wm_get_event_shift_key},
        {"wm_get_event_select_type", wm_get_event_select_type}, {"wm_copy_event", wm_copy_event}};
    for (const auto &a : accessors) {
        Accessor f = a.second;
        out.push_back({g, std::string(a.first) + "(w, 42)", "the driver receives the event alone", nullptr,
                       [f](RecordingDriver &rec) { f(rec.window, 42); }, false});
    }
    out.push_back({g, "wm_PaintWindowNow(w)", "", nullptr, [](RecordingDriver &rec) { wm_PaintWindowNow(rec.window); }, false});
    // Unlike wm_ExposeFcn above, which traps host errors and clears the pending flag, this calls
    // the expose through the given methods directly.
    out.push_back({g, "CallExposeFromMethodRec(w, methods)", "no error trap; the pending flag is left alone", nullptr,
                   [](RecordingDriver &rec) { CallExposeFromMethodRec(rec.window, rec.methods); }});
    // A region is an opaque handle here, so the address of any object with a name will do.
    out.push_back({g, "wm_SetClipRegion(w, region)", "", [](RecordingDriver &rec) { rec.name(&rect, "region"); },
                   [](RecordingDriver &rec) { wm_SetClipRegion(rec.window, &rect); }, false});
    // 257 is 256 + 1, too large for 8 bits; a cut to the low byte would show up as 1.
    out.push_back({g, "wm_SetOffscreenDrawing(w, 257)", "", nullptr, [](RecordingDriver &rec) { wm_SetOffscreenDrawing(rec.window, 257); }, false});
}

} // namespace

// Call this for each recorder before any setup or run. The names belong to addresses, and the
// addresses change whenever the records are made again.
void name_records(RecordingDriver &rec)
{
    // Also keeps repeated calls from leaking the previous set. On the first call fg_color is null
    // and nothing is released.
    release_records(); // every run starts from fresh records
    {
        fg_color = create_ColorPtrFromRGB(0.0, 0.0, 0.0);
        fill_color = create_ColorPtrFromRGB(1.0, 0.5, 0.0);
        frame_color = create_ColorPtrFromRGB(0.1, 0.1, 0.1);
        edge_color = create_ColorPtrFromRGB(0.2, 0.2, 0.2);
        font = create_font();
        font_set_size(font, 12.0);
        table = create_ColortablePtr();
        // Six numbers at three channels a color make a map of two colors.
        double data[6] = {0.0, 1.0, 0.0, 1.0, 0.0, 1.0};
        ColorVector v{6, data};
        set_ColortablePtr_colormap_data(table, &v);
    }
    // The names match the ones used in the call texts, and they let a recording show "fg" where an
    // address would differ from run to run.
    rec.name(fg_color, "fg");
    rec.name(fill_color, "fill");
    rec.name(frame_color, "frame");
    rec.name(edge_color, "edge");
    rec.name(font, "font");
    rec.name(table, "table");
    // The polygon itself is static and is not made again, but each recorder still has to be told
    // its name.
    rec.name(&poly, "poly");
}

void release_records()
{
    // Makes a call before the first name_records, or a second call in a row, do nothing.
    if (!fg_color) return;
    destroy_ColorPtr(fg_color);
    destroy_ColorPtr(fill_color);
    destroy_ColorPtr(frame_color);
    destroy_ColorPtr(edge_color);
    destroy_font(font);
    destroy_ColortablePtr(table);
    // Marks the whole set as gone. The other pointers keep their old values and must not be used
    // until name_records has run again.
    fg_color = nullptr;
}

std::vector<Scenario> scenarios()
{
    // The order of these calls is the order of the groups in the result. The callbacks refer only
    // to globals, statics and captured values, so the list may be copied and kept after this
    // returns.
    std::vector<Scenario> out;
    add_markers(out);
    add_pen(out);
    add_text(out);
    add_images(out);
    add_polygons(out);
    add_state(out);
    add_windows(out);
    return out;
}

} // namespace driver_reference
