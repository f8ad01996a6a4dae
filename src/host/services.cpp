// Default host services (allocators, interrupts) and the table through which a real host
// replaces them.
#include "host/services.h"
#include "host/layer.h"
#include "host/errors.h"

#include <cstdlib>
#include <cstring>

namespace {

// Routes memory allocation, error raising and interrupt control through one table, which starts
// with the defaults and can be replaced entry by entry. The ut and ny wrappers call what is
// installed at that moment, and the WithCheck forms raise an out-of-memory error where the plain
// ones return null. A posted interrupt raises at once while interrupts are enabled; otherwise it
// stays pending until the poll raises it.
void *default_malloc(size_t size) { return std::malloc(size ? size : 1); }
void *default_calloc(size_t count, size_t size)
{
    // A zero-size calloc may return null, which utCallocWithCheck would take for lack of memory,
    // so one byte is allocated.
    if (count == 0 || size == 0) return std::calloc(1, 1);
    return std::calloc(count, size);
}
void default_free(void *ptr) { std::free(ptr); }

bool g_interrupt_enabled = true;
bool g_interrupt_pending = false;

int default_set_interrupt_enabled(int flag)
{
    int previous = g_interrupt_enabled ? 1 : 0;
    // Enabling does not raise an interrupt that is already pending; that waits for the poll.
    g_interrupt_enabled = flag != 0;
    return previous;
}

void default_longjmp_if_interrupt_pending()
{
    if (g_interrupt_pending) {
        // Cleared before raising, since the error leaves this frame and a flag still set would
        // raise again at the next poll.
        g_interrupt_pending = false;
        nyErrMsg(QZ_ERR_INTERRUPT);
    }
}

const qzHostServices kDefaults = {
    default_malloc, default_calloc, default_free,
    default_malloc, default_calloc, default_free,
    qzhost::default_raise_text, qzhost::default_raise_number,
    default_set_interrupt_enabled, default_longjmp_if_interrupt_pending,
};
qzHostServices g_services = kDefaults;

} // namespace

const qzHostServices &qzhost::services() { return g_services; }

extern "C" {

void qz_host_set_services(const qzHostServices *s)
{
    // Blocks already handed out will be freed through the new table, so its free entries must
    // accept memory from the earlier allocators.
    qzhost::install_layer(g_services, kDefaults, s);
}

void qz_host_get_services(qzHostServices *out) { *out = g_services; }
void qz_host_default_services(qzHostServices *out) { *out = kDefaults; }

void qz_host_post_interrupt(void)
{
    if (g_interrupt_enabled) {
        // An interrupt left pending from a disabled period is merged into this one, so one error
        // stands for both.
        g_interrupt_pending = false;
        nyErrMsg(QZ_ERR_INTERRUPT);
    }
    g_interrupt_pending = true;
}

int qz_host_interrupt_pending(void) { return g_interrupt_pending ? 1 : 0; }

void *utMalloc(size_t size) { return g_services.ut_malloc(size); }
void *utCalloc(size_t count, size_t size) { return g_services.ut_calloc(count, size); }

void *utMallocWithCheck(size_t size)
{
    void *p = g_services.ut_malloc(size);
    if (!p) nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    return p;
}

void *utCallocWithCheck(size_t count, size_t size)
{
    void *p = g_services.ut_calloc(count, size);
    if (!p) nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    return p;
}

void utFree(void *ptr)
{
    if (ptr) g_services.ut_free(ptr);
}

char *utStrdup(const char *text)
{
    if (!text) return nullptr;
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(utMalloc(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

void *nyMalloc(size_t size) { return g_services.ny_malloc(size); }
void *nyCalloc(size_t count, size_t size) { return g_services.ny_calloc(count, size); }
void nyFree(void *ptr)
{
    if (ptr) g_services.ny_free(ptr);
}

int utSetInterruptEnabled(int flag) { return g_services.set_interrupt_enabled(flag); }
void utLongjmpIfInterruptPending(void) { g_services.longjmp_if_interrupt_pending(); }

} // extern "C"
