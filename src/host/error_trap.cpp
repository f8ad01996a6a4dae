// The host's error trap state: the exception function, the cleanup boundaries of the error
// context, and the error-return point.
#include "qzgui/host.h"
#include "host/errors.h"

#include <csetjmp>
#include <setjmp.h>

static_assert(UT_SETJMP_DATA_SIZE == sizeof(sigjmp_buf), "the error-return block is a sigjmp_buf");

struct utErrorContext_tag {
    void *boundaries[256];
    int depth;
};

namespace {
utExceptionFcn g_exception_fcn = nullptr;
utErrorContext_tag g_error_context = {{nullptr}, 0};
// All zero while no error-return point is set.
sigjmp_buf g_setjmp_data;
} // namespace

extern "C" {

void utLongjmpFcn(void) { qzhost::unwind_last_error(); }

utExceptionFcn utSetExceptionFcn(utExceptionFcn fn)
{
    utExceptionFcn previous = g_exception_fcn;
    g_exception_fcn = fn;
    return previous;
}

utExceptionFcn utGetExceptionFcn(void) { return g_exception_fcn; }

utErrorContext utGetErrorContext(void) { return &g_error_context; }

void ut_prevent_further_cleanup_fcn(utErrorContext context, void *record)
{
    if (context->depth < 256) context->boundaries[context->depth] = record;
    ++context->depth;
}

void ut_allow_further_cleanup_fcn(utErrorContext context, void *record)
{
    // Boundaries are lifted innermost first; a mismatched record still lifts the innermost.
    (void)record;
    if (context->depth > 0) --context->depth;
}

int ut_cleanup_boundary_depth(utErrorContext context) { return context->depth; }

void *ut_cleanup_boundary(utErrorContext context, int depth)
{
    int index = context->depth - 1 - depth;
    if (index < 0 || index >= context->depth || index >= 256) return nullptr;
    return context->boundaries[index];
}

void *utGetSetjmpData(void) { return g_setjmp_data; }

} // extern "C"
