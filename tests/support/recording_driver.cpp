/*
 * Fills a method table with functions that write each call down as text and return a configured
 * number. The table holds plain function pointers, so every installed function finds its recorder
 * through g_active, which the constructor sets and the destructor clears. A call is formatted by
 * the fmt overloads, appended to calls, and then answered from the results set for that operation.
 * Pointers pass through pointer_text, which can replace addresses with stable labels.
 */
#include "recording_driver.h"

#include <cstdio>
#include <type_traits>

namespace qztest {
namespace {
RecordingDriver *g_active = nullptr;

std::string hex(const void *p)
{
    if (!p) return "null";
    if (g_active) return g_active->pointer_text(p);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// Results are stored as double and converted to the operation's own type. Pointers go through an
// integer, so a result of 1 becomes a non-null pointer with address 1, fit for comparison but not
// for dereferencing.
template <class R> R result_for(const char *slot)
{
    if constexpr (std::is_void_v<R>) {
        return;
    } else {
        double v = g_active ? g_active->result(slot) : 0.0;
        if constexpr (std::is_pointer_v<R>)
            return reinterpret_cast<R>(static_cast<intptr_t>(v));
        else
            return static_cast<R>(v);
    }
}

template <class... A> std::string call_text(const char *name, A... args)
{
    std::string s = name;
    s += "(";
    bool first = true;
    ((s += (first ? "" : ", ") + fmt(args), first = false), ...);
    s += ")";
    return s;
}
} // namespace

std::string fmt(WindowRec w)
{
    if (g_active && w == g_active->window) return "w";
    return w ? "window@" + hex(w) : "null";
}
std::string fmt(const char *text) { return text ? "\"" + std::string(text) + "\"" : "null"; }
std::string fmt(const Rect *r)
{
    if (!r) return "null";
    char buf[96];
    std::snprintf(buf, sizeof buf, "rect(l=%d,t=%d,r=%d,b=%d)", r->left, r->top, r->right, r->bottom);
    return buf;
}
std::string fmt(Rect *r) { return r ? "rect@" + hex(r) : "null"; }
std::string fmt(const PolyRec *p)
{
    if (!p) return "null";
    std::string s = "poly[" + std::to_string(p->count) + ":";
    // Points are parted by spaces: (1,2) and (3,4) give "poly[2:1,2 3,4]". With null vertices the
    // count is still shown, but no points.
    for (int32_t i = 0; i < p->count && p->vertices; ++i)
        s += (i ? " " : "") + std::to_string(p->vertices[2 * i]) + "," + std::to_string(p->vertices[2 * i + 1]);
    return s + "]";
}
std::string fmt(const ColorSpec *c)
{
    if (!c) return "null";
    char buf[160];
    if (g_active && g_active->symbolic) {
        // ColorPtr colors by name, indices as numbers.
        auto color = [](int16_t kind, intptr_t value) {
            return kind == ColorKindPtr ? fmt(reinterpret_cast<ColorPtr>(value)) : std::to_string(value);
        };
        // The strings returned by color live until the end of this full statement, so their
        // c_str() pointers stay valid during the call.
        std::snprintf(buf, sizeof buf, "spec(face=%d:%s,edge=%d:%s,args=%d,%d,%d)", c->faceKind,
                      color(c->faceKind, c->faceColor).c_str(), c->edgeKind, color(c->edgeKind, c->edgeColor).c_str(),
                      c->polyArg, c->faceArg, c->edgeArg);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "spec(face=%d:%lld,edge=%d:%lld,args=%d,%d,%d)", c->faceKind,
                  static_cast<long long>(c->faceColor), c->edgeKind, static_cast<long long>(c->edgeColor),
                  c->polyArg, c->faceArg, c->edgeArg);
    return buf;
}
std::string fmt(ColorPtr c) { return c ? "color@" + hex(c) : "null"; }
std::string fmt(ColortablePtr t) { return t ? "table@" + hex(t) : "null"; }
std::string fmt(const void *p) { return hex(p); }
std::string fmt(double v)
{
    char buf[40];
    // Seventeen significant digits tell any two different finite doubles apart, at the price of
    // texts such as 0.10000000000000001 for 0.1.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}
std::string fmt(int16_t v) { return std::to_string(v); }
std::string fmt(int32_t v) { return std::to_string(v); }
std::string fmt(int64_t v) { return std::to_string(v); }
std::string fmt(uint8_t v) { return std::to_string(unsigned(v)); }
std::string fmt(const ColorPtr *colors) { return colors ? "colors@" + hex(colors) : "null"; }
namespace {
template <class F> struct Slot;
// Takes the return and argument types out of the function pointer type, so call has exactly the
// signature the table expects. Name as a template argument makes a separate function for each
// operation.
template <class R, class... A> struct Slot<R (*)(A...)> {
    template <const char *Name> static R call(A... args)
    {
        if (g_active) g_active->record(call_text(Name, args...));
        return result_for<R>(Name);
    }
};

// A string literal cannot be a template argument, so each operation name gets a constant array
// with static storage.
#define QZ_SLOT_NAME(name, ret, params, args, nullp, disp) constexpr char name_##name[] = #name;
QZ_WM_SLOTS(QZ_SLOT_NAME)
#undef QZ_SLOT_NAME
} // namespace

RecordingDriver::RecordingDriver()
{
    // Set before anything is created, so operations called during construction are recorded as
    // well.
    g_active = this;
    methods = wm_Create();
#define QZ_INSTALL(name, ret, params, args, nullp, disp) \
    swm_##name(methods, &Slot<wm_##name##_fn>::call<name_##name>);
    QZ_WM_SLOTS(QZ_INSTALL)
#undef QZ_INSTALL
    window = wr_Create();
    swr_winMethods(window, methods);
    swr_winSysData(window, this); // a realised window
}

RecordingDriver::~RecordingDriver()
{
    // Otherwise the library would keep a destroyed window as its current one. The window goes
    // before the table it uses, and g_active is cleared last, so calls made during the teardown
    // still find the recorder.
    if (get_current_Window() == window) set_current_Window(nullptr);
    wr_Destroy(window);
    wm_Destroy(methods);
    // A recorder created later may have taken over; it must stay active.
    if (g_active == this) g_active = nullptr;
}

double RecordingDriver::result(const std::string &slot) const
{
    auto it = results_.find(slot);
    return it == results_.end() ? 0.0 : it->second;
}

std::vector<std::string> RecordingDriver::only(const std::vector<std::string> &names) const
{
    std::vector<std::string> out;
    for (const std::string &c : calls) {
        // The whole name before the parenthesis is compared, so "Line" does not select
        // "LineTo(...)". The break keeps a call from appearing twice when names holds duplicates.
        std::string op = c.substr(0, c.find('('));
        for (const std::string &n : names)
            if (op == n) {
                out.push_back(c);
                break;
            }
    }
    return out;
}

RecordingDriver *RecordingDriver::active() { return g_active; }

std::string RecordingDriver::pointer_text(const void *pointer)
{
    // A given label wins even when symbolic is set; the address is the last resort.
    auto it = names_.find(pointer);
    if (it != names_.end()) return it->second;
    if (symbolic) {
        auto u = unnamed_.find(pointer);
        // The size is read before the insertion, so with two pointers already numbered the next
        // becomes "ptr3".
        if (u == unnamed_.end()) u = unnamed_.emplace(pointer, "ptr" + std::to_string(unnamed_.size() + 1)).first;
        return u->second;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", pointer);
    return buf;
}

} // namespace qztest
