// Raising host errors: the record of the last error, the error mode, and the defaults that
// throw, jump to the host's error-return point, or report and abort.
#include "qzgui/host.h"
#include "host/errors.h"
#include "host/services.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <setjmp.h>

namespace {

int g_mode = QZ_ERROR_MODE_LONGJMP;
bool g_mode_chosen = false;

// The last error, kept so a host whose errors jump can read it at its error-return point.
int g_number = 0;
char g_message[1024] = "";

void record(int number, const char *message)
{
    g_number = number;
    if (message == g_message) return; // re-raising the recorded error
    std::snprintf(g_message, sizeof g_message, "%s", message ? message : "");
}

void record_number(int number)
{
    if (number == QZ_ERR_OUT_OF_MEMORY) {
        record(number, "Out of memory.");
    } else if (number == QZ_ERR_INTERRUPT) {
        record(number, "Interrupted.");
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "Error %d.", number);
        record(number, text);
    }
}

// A host that can catch nothing and set no error-return point: the error ends the process,
// told plainly rather than through the C++ runtime.
[[noreturn]] void report_and_abort()
{
    std::fprintf(stderr, "libqzgui: unhandled host error %d: %s\n", g_number, g_message);
    std::fflush(stderr);
    std::abort();
}

[[noreturn]] void jump_or_abort()
{
    if (qzhost::error_return_set()) siglongjmp(*static_cast<sigjmp_buf *>(utGetSetjmpData()), 1);
    report_and_abort();
}

} // namespace

bool qzhost::error_return_set()
{
    const unsigned char *p = static_cast<const unsigned char *>(utGetSetjmpData());
    for (size_t i = 0; i < UT_SETJMP_DATA_SIZE; ++i)
        if (p[i]) return true;
    return false;
}

void qzhost::default_raise_text(const char *message)
{
    if (g_mode == QZ_ERROR_MODE_EXCEPTION) throw qzgui::HostError(0, message ? message : "");
    record(0, message);
    jump_or_abort();
}

void qzhost::default_raise_number(int number)
{
    record_number(number);
    if (g_mode == QZ_ERROR_MODE_EXCEPTION) throw qzgui::HostError(number, g_message);
    jump_or_abort();
}

void qzhost::unwind_last_error()
{
    if (error_return_set()) siglongjmp(*static_cast<sigjmp_buf *>(utGetSetjmpData()), 1);
    if (g_mode == QZ_ERROR_MODE_EXCEPTION) throw qzgui::HostError(g_number, g_message);
    report_and_abort();
}

extern "C" {

int qz_host_set_error_mode(int mode)
{
    int previous = g_mode;
    g_mode = mode == QZ_ERROR_MODE_EXCEPTION ? QZ_ERROR_MODE_EXCEPTION : QZ_ERROR_MODE_LONGJMP;
    g_mode_chosen = true;
    return previous;
}

int qz_host_get_error_mode(void) { return g_mode; }

int qz_host_cxx_host_present(void)
{
    if (!g_mode_chosen) g_mode = QZ_ERROR_MODE_EXCEPTION;
    return g_mode;
}

int qz_host_error_number(void) { return g_number; }
const char *qz_host_error_message(void) { return g_message; }

void nyErrMsgTxt(const char *text)
{
    record(0, text);
    qzhost::services().raise_text(text);
    std::abort(); // a replacement that returns breaks the contract
}

void nyErrorReturn(const char *text)
{
    record(0, text);
    qzhost::services().raise_text(text);
    std::abort();
}

void nyErrMsg(int number)
{
    record_number(number);
    qzhost::services().raise_number(number);
    std::abort();
}

} // extern "C"
