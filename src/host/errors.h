// How the default host layer raises and unwinds errors, shared with the library's trap frames.
#pragma once

namespace qzhost {
// The default raise functions of the service table.
[[noreturn]] void default_raise_text(const char *message);
[[noreturn]] void default_raise_number(int number);
// True while the block at utGetSetjmpData() holds an error-return point.
bool error_return_set();
// Unwinds the error last raised to the current error-return point, or, without one, the way the
// error mode says.
[[noreturn]] void unwind_last_error();
} // namespace qzhost
