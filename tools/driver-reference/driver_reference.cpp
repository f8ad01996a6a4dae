// Writes docs/driver-reference.md: every host-level call run on the recording driver with the
// driver operations it reached, the slots of the method table with their defaults and what the
// library passes them, the font record's codes and the units of length fields.
//
//   driver_reference <output.md>
#include "scenarios.h"
#include "slot_notes.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using driver_reference::Scenario;
using qztest::RecordingDriver;

namespace {

struct Run {
    const Scenario *scenario;
    std::vector<std::string> calls;
};

std::vector<Run> run_all(const std::vector<Scenario> &list)
{
    std::vector<Run> runs;
    for (const Scenario &s : list) {
        RecordingDriver rec;
        rec.symbolic = true;
        rec.set_result("PixelWidthPerIn", 72.0);
        rec.set_result("PixelHeightPerIn", 72.0);
        rec.set_result("PixelsPerPoint", 1.0);
        driver_reference::name_records(rec);
        if (s.setup) s.setup(rec);
        rec.clear();
        rec.forget_unnamed();
        s.run(rec);
        runs.push_back({&s, rec.calls});
        uiDestroyDeviceFontCache(wm_GetFontCache(rec.window));
        wm_SetFontCache(rec.window, nullptr);
    }
    return runs;
}

std::string op_name(const std::string &call) { return call.substr(0, call.find('(')); }
std::string host_name(const std::string &call) { return call.substr(0, call.find_first_of("(;")); }

std::string code(const std::string &s) { return "`" + s + "`"; }

std::string joined(const std::vector<std::string> &calls)
{
    if (calls.empty()) return "(none)";
    std::string out;
    for (size_t i = 0; i < calls.size(); ++i) out += (i ? "<br>" : "") + std::to_string(i + 1) + ". " + code(calls[i]);
    return out;
}

void host_calls(std::ostream &o, const std::vector<Run> &runs)
{
    o << "## Host calls and the driver operations they reach\n\n"
         "Each call ran on a fresh recording driver: a window `w` whose method table has every slot installed, "
         "72 pixels per inch, 1 pixel per point. `fg`, `fill`, `frame` and `edge` are ColorPtr records, `font` a "
         "Helvetica 12 pt font record, `table` a color table of 2 colors, `poly` a 4-vertex polygon; `ptr1`, `ptr2`, "
         "... are records the library made itself (a device font, a local Rect). Rectangles passed by value show "
         "their fields; `spec(face=kind:value,edge=kind:value,args=polyArg,faceArg,edgeArg)` is a ColorSpec.\n";
    std::string group;
    for (const Run &r : runs) {
        if (r.scenario->group != group) {
            group = r.scenario->group;
            o << "\n### " << group << "\n\n| Host call | Setting | Driver operations, in order |\n|---|---|---|\n";
        }
        o << "| " << code(r.scenario->call) << " | " << r.scenario->note << " | " << joined(r.calls) << " |\n";
    }
    o << "\n";
}

std::string params_text(std::string p)
{
    auto replace = [&](const std::string &from, const std::string &to) {
        for (size_t at; (at = p.find(from)) != std::string::npos;) p.replace(at, from.size(), to);
    };
    replace("QZ_WM_W", "WindowRec w");
    replace("QZ_WM_A4", "intptr_t a, intptr_t b, intptr_t c, intptr_t d");
    replace("struct FontRec_tag", "FontRec");
    replace("struct TrueColorPixelInfo", "TrueColorPixelInfo");
    return p;
}

std::string empty_slot(const std::string &policy, const std::string &dispatch, const std::string &ret, const std::string &name)
{
    if (policy == "NOOP") return ret == "void" ? "does nothing" : "does nothing, returns 0";
    if (policy == "ZERO") return ret.find('*') != std::string::npos ? "returns null" : "returns 0";
    if (policy == "DZERO") return "returns 0.0";
    if (dispatch == "FWD") return "stays null; `wm_" + name + "` then does nothing and returns 0";
    return "stays null; `wm_" + name + "` tests it and does nothing or returns 0";
}

void slots(std::ostream &o, const std::vector<Run> &runs)
{
    struct Slot {
        std::string name, ret, params, policy, dispatch;
    };
    std::vector<Slot> list;
#define QZ_REF_SLOT(name, ret, params, args, nullp, disp) list.push_back({#name, #ret, #params, #nullp, #disp});
    QZ_WM_SLOTS(QZ_REF_SLOT)
#undef QZ_REF_SLOT
    // Which host-level calls of the library reached each slot, with the first call seen.
    std::map<std::string, std::set<std::string>> callers;
    std::map<std::string, std::string> example;
    for (const Run &r : runs) {
        if (!r.scenario->library_calls_itself) continue;
        for (const std::string &c : r.calls) {
            callers[op_name(c)].insert(host_name(r.scenario->call));
            example.emplace(op_name(c), c);
        }
    }
    const auto &notes = driver_reference::argument_notes();
    o << "## Slots\n\n"
         "Every slot of `QZ_WM_SLOTS` (include/qzgui/wm.h), in table order. *Empty slot* is what the slot does when "
         "the driver installs null or never installs it: the installer's default. *Reached from* lists the library's "
         "own functions that called it in the runs above (besides its `wm_` dispatcher, which passes the host's "
         "arguments unchanged, window first); *Arguments* says what they carry.\n\n"
         "| Slot | Driver parameters | Returns | Empty slot | Reached from | Arguments |\n|---|---|---|---|---|---|\n";
    for (const Slot &s : list) {
        std::string reached;
        for (const std::string &c : callers[s.name]) reached += (reached.empty() ? "" : ", ") + code(c);
        std::string args;
        auto n = notes.find(s.name);
        if (n != notes.end()) args = n->second;
        if (example.count(s.name)) args += (args.empty() ? "" : " ") + std::string("E.g. ") + code(example[s.name]) + ".";
        o << "| `" << s.name << "` | `" << params_text(s.params) << "` | `" << s.ret << "` | "
          << empty_slot(s.policy, s.dispatch, s.ret, s.name) << " | " << (reached.empty() ? "host only" : reached)
          << " | " << args << " |\n";
    }
    // Dispatchers with fallbacks of their own, answered by a table where nothing was installed.
    MethodRec m = wm_Create();
    WindowRec w = wr_Create();
    swr_winMethods(w, m);
    const double ppp = wm_PixelsPerPoint(w);
    o << "\nFallbacks measured on a method table where nothing was installed: `wm_PixelsPerPoint` answers "
      << qztest::fmt(ppp)
      << (ppp == ws_GetScreenPixelsPerPoint() ? " (the screen's pixels per point, `ws_GetScreenPixelsPerPoint`); "
                                              : " (the slot's default); ")
      << "`wm_LineSpacing` answers " << wm_LineSpacing(w) << " (`StringHeight` + `StringDescent`); `wm_GetDriverType` "
      << wm_GetDriverType(w) << "; `wm_get_event_char` " << wm_get_event_char(w, 1) << ".\n\n";
    wr_Destroy(w);
    wm_Destroy(m);
}

void font_codes(std::ostream &o)
{
    o << "## Font record codes\n\n"
         "How `weight` and `angle` of a `FontRec` choose the AFM metric set (`guiDetermineAFMindex` on the name "
         "Helvetica). Drivers receive the record and may read the codes themselves; the AFM index is "
         "4 x family + style.\n\n| weight \\\\ angle |";
    for (int a = 0; a <= 3; ++a) o << " " << a << " |";
    o << "\n|---|---|---|---|---|\n";
    for (int wgt = 0; wgt <= 4; ++wgt) {
        o << "| " << wgt << " |";
        for (int a = 0; a <= 3; ++a) {
            FontRec *f = create_font();
            font_set_name(f, "Helvetica");
            font_set_weight(f, wgt);
            font_set_angle(f, a);
            int index = 0;
            guiDetermineAFMindex(f, &index);
            o << " " << index << " " << guiGetAfmFontName(index) << " |";
            destroy_font(f);
        }
        o << "\n";
    }
    o << "\nThe default record (`create_font`) has weight 1 and angle 0.\n\n";
}

void units(std::ostream &o)
{
    ColortablePtr t = create_ColortablePtr();
    double data[9] = {0, 0.5, 1, 0, 0.5, 1, 0, 0.5, 1};
    ColorVector v{9, data};
    set_ColortablePtr_colormap_data(t, &v);
    FontRec *f = create_font();
    int index = 0;
    guiDetermineAFMindex(f, &index);
    o << "## Units of length fields\n\n| Field | Unit | Measured |\n|---|---|---|\n"
      << "| `ColorVector.length` | doubles: 3 per color (planar reds, greens, blues) | a vector of length 9 gives "
         "`get_ColortablePtr_colormap_length` "
      << get_ColortablePtr_colormap_length(t) << " |\n"
      << "| `get_ColortablePtr_colormap_length`, `dithermap_length`, `combined_map_length`, `fixed_length` | colors | "
         "combined map of that table: "
      << get_ColortablePtr_combined_map_length(t) << " colors |\n"
      << "| `PolyRec.count` | vertices (pairs of 16-bit coordinates, horizontal first) | |\n"
      << "| `Rect` fields | pixels, 32-bit; vertical grows downward | |\n"
      << "| `FontRec.size` | the record's `units` (3 points, the default; device fonts are always in points) | "
         "default size "
      << font_get_size(f) << " in units " << font_get_units(f) << " |\n"
      << "| `MarkerSize` (`wm_SetMarkerSize`) | points; pixels = `PixelWidthPerIn` / 72 x size | |\n"
      << "| AFM widths, kerning (`guiAfmStringWidth`, `guiAfmStringKerning`) | 1/1000 of the font size | \"A\" in "
      << guiGetAfmFontName(index) << ": " << guiAfmStringWidth("A", 1, index) << " |\n"
      << "| `guiString...DPI` results | pixels at the given dots per inch | \"A\" at 12 pt, 72 dpi: "
      << guiStringWidthDPI("A", 1, index, 12.0, 72.0) << " |\n"
      << "| `PixelWidthPerIn`, `PixelHeightPerIn` | pixels per inch | |\n"
      << "| `PixelsPerPoint` | pixels per point (1/72 inch) | |\n"
      << "| `TrueColorPixelInfo` maxima and shifts | largest channel value (255 for 8 bits); bit positions | |\n"
      << "| `ExtractSubMatrixAndInterpolateIntoPixmap` `pixelSize`, `destStride` | bytes per pixel; pixels per row "
         "(-1: width) | |\n\n";
    destroy_font(f);
    destroy_ColortablePtr(t);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: driver_reference <output.md>\n");
        return 2;
    }
    std::ostringstream o;
    o << "# Driver reference\n\n"
         "Generated by `tools/driver-reference` from runs on the recording driver (tests/support): do not edit. "
         "Regenerate with `cmake --build build/default --target driver-reference`.\n\n"
         "What each host-level call asks of a driver, what every slot receives and what an empty slot does. "
         "[Writing a driver](drivers.md) walks through a complete driver.\n\n";
    auto list = driver_reference::scenarios();
    auto runs = run_all(list);
    host_calls(o, runs);
    slots(o, runs);
    font_codes(o);
    units(o);
    driver_reference::release_records();
    std::ofstream out(argv[1], std::ios::binary);
    out << o.str();
    return out.good() ? 0 : 1;
}
