// A test driver that installs every operation of the method table and records each call as
// text, e.g. "MoveTo(w, 7, 20)". Results of value-returning operations are configurable.
#pragma once
#include "qzgui/qzgui.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qztest {

// Formatting used in recorded calls, exposed so tests can build expected strings.
std::string fmt(WindowRec w);
std::string fmt(const char *text);
std::string fmt(const Rect *rect);
// A non-const rectangle is an output the driver fills: recorded by address, not contents.
std::string fmt(Rect *rect);
std::string fmt(const PolyRec *poly);
std::string fmt(const ColorSpec *spec);
std::string fmt(ColorPtr color);
std::string fmt(ColortablePtr table);
std::string fmt(const void *pointer);
std::string fmt(double value);
std::string fmt(int16_t value);
std::string fmt(int32_t value);
std::string fmt(int64_t value);
std::string fmt(uint8_t value);
std::string fmt(const ColorPtr *colors);

class RecordingDriver {
public:
    // Creates a method table with every operation installed and a window that uses it.
    RecordingDriver();
    ~RecordingDriver();
    RecordingDriver(const RecordingDriver &) = delete;
    RecordingDriver &operator=(const RecordingDriver &) = delete;

    WindowRec window = nullptr;
    MethodRec methods = nullptr;
    std::vector<std::string> calls;

    // Value returned by the named operation (0 unless set).
    void set_result(const std::string &slot, double value) { results_[slot] = value; }
    double result(const std::string &slot) const;
    void clear() { calls.clear(); }
    // The recorded calls whose operation name is one of names, in order.
    std::vector<std::string> only(const std::vector<std::string> &names) const;
    // Adds a call made by a replacement function a test installed itself.
    void record(std::string call) { calls.push_back(std::move(call)); }

    // The recorder currently alive (one at a time).
    static RecordingDriver *active();

    // Text recorded for a pointer instead of its address, so that a record does not depend on
    // where things were allocated. With symbolic set, pointers without a name record as "ptr1",
    // "ptr2", ... in the order they first appear after the last forget_unnamed().
    void name(const void *pointer, std::string label) { names_[pointer] = std::move(label); }
    bool symbolic = false;
    std::string pointer_text(const void *pointer);
    void forget_unnamed() { unnamed_.clear(); }

private:
    std::map<std::string, double> results_;
    std::map<const void *, std::string> names_;
    std::map<const void *, std::string> unnamed_;
};

} // namespace qztest
