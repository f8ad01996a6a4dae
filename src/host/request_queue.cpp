// Default request queue and OEM-callback flag.
#include "qzgui/host.h"
#include "host/layer.h"

namespace {

// Keeps a count of pending requests, a total of reported ones and a flag for an active OEM
// callback. The mn calls reach the defaults through a replaceable table, while the post, count,
// flag query and reset calls use this state directly, whichever table is installed.
bool g_oem_active = false;
long g_pending = 0, g_reported = 0;

int d_set_oem(int active)
{
    int previous = g_oem_active ? 1 : 0;
    g_oem_active = active != 0;
    return previous;
}
int d_available() { return g_pending > 0 ? 1 : 0; }
void d_report()
{
    // Pending requests are reported as one batch: after three posts, one call adds 3 and leaves
    // none available.
    g_reported += g_pending;
    g_pending = 0;
}

const qzRequestQueueServices kDefaults = {d_set_oem, d_available, d_report};
qzRequestQueueServices g_s = kDefaults;

} // namespace

extern "C" {

void qz_request_set_services(const qzRequestQueueServices *s)
{
    qzhost::install_layer(g_s, kDefaults, s);
}

void qz_request_get_services(qzRequestQueueServices *out) { *out = g_s; }
void qz_request_default_services(qzRequestQueueServices *out) { *out = kDefaults; }

int mnSetOEMCallbackActive(int active) { return g_s.mnSetOEMCallbackActive(active); }
int mnIqmIsRequestAvailable(void) { return g_s.mnIqmIsRequestAvailable(); }
void mnIqmReportRequest(void) { g_s.mnIqmReportRequest(); }

void qz_request_post(void) { ++g_pending; }
long qz_request_reported_count(void) { return g_reported; }
int qz_request_oem_callback_active(void) { return g_oem_active ? 1 : 0; }
void qz_request_reset(void)
{
    g_oem_active = false;
    g_pending = 0;
    g_reported = 0;
}

} // extern "C"
