// Default run-mode queries: an interactive session unless told otherwise.
#include "qzgui/host.h"
#include "host/layer.h"

namespace {

// Answers whether the session is in runtime or standalone mode. The sv calls go through a
// replaceable table whose defaults read two flags, both false at start. qz_runmode_set changes the
// flags and not the table, so entries supplied by a host need not follow it.
bool g_runtime = false, g_standalone = false;

int d_runtime() { return g_runtime ? 1 : 0; }
int d_standalone() { return g_standalone ? 1 : 0; }

const qzRunModeServices kDefaults = {d_runtime, d_standalone};
qzRunModeServices g_s = kDefaults;

} // namespace

extern "C" {

void qz_runmode_set_services(const qzRunModeServices *s)
{
    qzhost::install_layer(g_s, kDefaults, s);
}

void qz_runmode_get_services(qzRunModeServices *out) { *out = g_s; }
void qz_runmode_default_services(qzRunModeServices *out) { *out = kDefaults; }

int svIsRuntimeMode(void) { return g_s.svIsRuntimeMode(); }
int svIsStandaloneMode(void) { return g_s.svIsStandaloneMode(); }

void qz_runmode_set(int runtime, int standalone)
{
    g_runtime = runtime != 0;
    g_standalone = standalone != 0;
}

} // extern "C"
