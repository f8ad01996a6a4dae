// The host-level calls the reference runs on the recording driver, grouped as the document
// lists them.
#pragma once
#include "recording_driver.h"

#include <functional>
#include <string>
#include <vector>

namespace driver_reference {

struct Scenario {
    std::string group;    // section of the document
    std::string call;     // the host's call, as the document shows it
    std::string note;     // what the setting is, when the call alone does not say
    std::function<void(qztest::RecordingDriver &)> setup; // not recorded
    std::function<void(qztest::RecordingDriver &)> run;   // recorded
    bool library_calls_itself = true; // false: the call is a slot's own dispatcher
};

// Makes fresh records for one run (colors, a font, a table) and names them on the recorder.
void name_records(qztest::RecordingDriver &rec);
void release_records();

std::vector<Scenario> scenarios();

} // namespace driver_reference
