// Default allocation-list and array-list contexts and the array library's error mode. The
// default library keeps no temporaries, so a context is just a token that nests.
#include "qzgui/host.h"
#include "host/layer.h"

namespace {

// Hands out numbered tokens for two independent kinds of context and remembers one error mode.
// Entering makes a fresh token current and returns the one before it, which the caller must pass
// back on leaving, innermost first. Public calls go through the replaceable table g_s.
nyAllocListContext g_alloc_current = 0, g_alloc_next = 0;
nyArrayListContext g_array_current = 0, g_array_next = 0;
int g_error_mode = 0;

// The first call returns 0 and makes 1 current; a nested one returns 1 and makes 2 current.
// Restoring 1 does not rewind g_alloc_next, so the next entry gets 3 and no token is reused.
nyAllocListContext d_enter_alloc()
{
    nyAllocListContext previous = g_alloc_current;
    g_alloc_current = ++g_alloc_next;
    return previous;
}
void d_restore_alloc(nyAllocListContext previous) { g_alloc_current = previous; }

nyArrayListContext d_enter_array()
{
    nyArrayListContext previous = g_array_current;
    g_array_current = ++g_array_next;
    return previous;
}
// The list of arrays to keep is ignored, as there are no temporaries to release.
void d_exit_array(nyArrayListContext previous, int, nyArray **, int) { g_array_current = previous; }

int d_set_error_mode(int mode)
{
    int previous = g_error_mode;
    g_error_mode = mode;
    return previous;
}

const qzArrayContextServices kDefaults = {d_enter_alloc, d_restore_alloc, d_enter_array,
                                          d_exit_array, d_set_error_mode};
qzArrayContextServices g_s = kDefaults;

} // namespace

extern "C" {

void qz_array_context_set_services(const qzArrayContextServices *s)
{
    qzhost::install_layer(g_s, kDefaults, s);
}

void qz_array_context_get_services(qzArrayContextServices *out) { *out = g_s; }
void qz_array_context_default_services(qzArrayContextServices *out) { *out = kDefaults; }

nyAllocListContext nyEnterNewAllocListContext(void) { return g_s.nyEnterNewAllocListContext(); }
void nyRestorePreviousAllocListContext(nyAllocListContext previous) { g_s.nyRestorePreviousAllocListContext(previous); }
nyArrayListContext nyEnterNewArrayListContext(void) { return g_s.nyEnterNewArrayListContext(); }
void nyExitArrayListContext(nyArrayListContext previous, int numKeep, nyArray **keep, int discard)
{
    g_s.nyExitArrayListContext(previous, numKeep, keep, discard);
}
int nySetErrorMode(int mode) { return g_s.nySetErrorMode(mode); }

// These queries read the default layer's state directly, so a replacement's contexts do not show
// here.
nyAllocListContext qz_array_current_alloc_list_context(void) { return g_alloc_current; }
nyArrayListContext qz_array_current_array_list_context(void) { return g_array_current; }
int qz_array_error_mode(void) { return g_error_mode; }

} // extern "C"
