// Trap frames over the host's error-return point.
#include "host/trap.h"
#include "host/errors.h"

#include <csetjmp>
#include <cstring>
#include <setjmp.h>

namespace {

// Runs a step so that a thrown exception and a jump to the host's error-return point both come
// back as a true result. The run functions save the shared jump buffer, let call_at_error_return
// overwrite it, and restore it afterwards, so traps can nest. reraise then rethrows a kept
// exception or, when there is none, unwinds the last host error.
struct Saved {
    utExceptionFcn previous;
    utErrorContext context;
    unsigned char errorReturn[UT_SETJMP_DATA_SIZE];
};

// Kept out of line so the frame that calls sigsetjmp holds nothing the jump could disturb.
__attribute__((noinline)) bool call_at_error_return(void (*body)(void *), void *data, std::exception_ptr &error)
{
    // Zero means the return point has just been set; a host error later jumps back here with a
    // nonzero value.
    if (sigsetjmp(*static_cast<sigjmp_buf *>(utGetSetjmpData()), 1) != 0) return true;
    try {
        body(data);
    } catch (...) {
        error = std::current_exception();
        return true;
    }
    return false;
}

} // namespace

bool qzhost::run_trapped(void (*body)(void *), void *data, std::exception_ptr &error)
{
    Saved s;
    s.previous = utSetExceptionFcn(utLongjmpFcn);
    s.context = utGetErrorContext();
    ut_prevent_further_cleanup_fcn(s.context, &s);
    // This copy must come before call_at_error_return, which overwrites the same bytes; otherwise
    // an enclosing trap would lose its return point.
    std::memcpy(s.errorReturn, utGetSetjmpData(), UT_SETJMP_DATA_SIZE);

    const bool failed = call_at_error_return(body, data, error);

    utSetExceptionFcn(s.previous);
    ut_allow_further_cleanup_fcn(s.context, &s);
    std::memcpy(utGetSetjmpData(), s.errorReturn, UT_SETJMP_DATA_SIZE);
    return failed;
}

bool qzhost::run_guarded(void (*body)(void *), void *data, std::exception_ptr &error)
{
    unsigned char errorReturn[UT_SETJMP_DATA_SIZE];
    std::memcpy(errorReturn, utGetSetjmpData(), UT_SETJMP_DATA_SIZE);
    const bool failed = call_at_error_return(body, data, error);
    std::memcpy(utGetSetjmpData(), errorReturn, UT_SETJMP_DATA_SIZE);
    return failed;
}

void qzhost::reraise(std::exception_ptr &error)
{
    if (error) {
        std::exception_ptr e = error;
        error = nullptr;
        std::rethrow_exception(e);
    }
    unwind_last_error();
}
