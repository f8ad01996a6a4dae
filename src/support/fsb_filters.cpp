// Default filters of the host's file-selection box.
#include "qzgui/support.h"

namespace {
// Row 0 gathers rows 1 to 7; of row 6 only its first three patterns.
const char *const kDescriptions[] = {
    "All Supported Files",
    "Scripts (*.kst)",
    "Figures (*.kfg)",
    "Data Files (*.kdt)",
    "Block Diagram Models (*.kbd)",
    "Report Templates (*.krt)",
    "Generated Code (*.kgc,*.kgh,*.kgm,*.kgb,*.kgl,*.kgs,*.kgx)",
    "Toolbox Packages (*.kpk)",
    "All Files (*.*)",
};
const char *const kPatterns[] = {
    "*.kst;*.kfg;*.kdt;*.kbd;*.krt;*.kgc;*.kgh;*.kgm;*.kpk",
    "*.kst",
    "*.kfg",
    "*.kdt",
    "*.kbd",
    "*.krt",
    "*.kgc;*.kgh;*.kgm;*.kgb;*.kgl;*.kgs;*.kgx",
    "*.kpk",
    "*.*",
};
static_assert(sizeof kDescriptions == sizeof kPatterns, "one pattern list per description");
} // namespace

extern "C" {

int uiNumFsbDefaultFilters(void) { return static_cast<int>(sizeof kDescriptions / sizeof kDescriptions[0]); }
const char *const *uiFsbDefaultFilterStrings(void) { return kDescriptions; }
const char *const *uiFsbDefaultFilterValues(void) { return kPatterns; }

} // extern "C"
