// Default host services and the indirection through which a real host replaces them.
#include "qzgui/host.h"
#include "host/layer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <cfloat>
#include <new>

namespace {

// Supplies the default memory, error and interrupt services, and the public functions that reach
// them through the replaceable table g_services. A zero-size allocation still gets a real block,
// so a null result means that memory ran out. Raising an error never returns to the caller: the
// default throws, and a replacement that does return runs into abort. Number and string helpers, a
// pointer set and the error trap state build on the same base.
void *default_malloc(size_t size) { return std::malloc(size ? size : 1); }
void *default_calloc(size_t count, size_t size)
{
    if (count == 0 || size == 0) return std::calloc(1, 1);
    return std::calloc(count, size);
}
void default_free(void *ptr) { std::free(ptr); }

[[noreturn]] void default_raise_text(const char *message)
{
    throw qzgui::HostError(0, message ? message : "");
}

[[noreturn]] void default_raise_number(int number)
{
    if (number == QZ_ERR_OUT_OF_MEMORY) throw qzgui::HostError(number, "Out of memory.");
    if (number == QZ_ERR_INTERRUPT) throw qzgui::HostError(number, "Interrupted.");
    char text[32];
    std::snprintf(text, sizeof text, "Error %d.", number);
    throw qzgui::HostError(number, text);
}

bool g_interrupt_enabled = true;
bool g_interrupt_pending = false;

// Returns the old setting as 1 or 0 so a caller can put it back. Enabling does not deliver an
// interrupt that is already pending; that waits for the next poll.
int default_set_interrupt_enabled(int flag)
{
    int previous = g_interrupt_enabled ? 1 : 0;
    g_interrupt_enabled = flag != 0;
    return previous;
}

void default_longjmp_if_interrupt_pending()
{
    if (g_interrupt_pending) {
        // Cleared before raising because nyErrMsg does not return; otherwise the next poll would
        // raise the same interrupt again.
        g_interrupt_pending = false;
        nyErrMsg(QZ_ERR_INTERRUPT);
    }
}

// Entries are matched by position. The ut and ny families share the same functions here but are
// separate slots that a host can replace independently, so a block must go back through its own
// family.
const qzHostServices kDefaults = {
    default_malloc, default_calloc, default_free,
    default_malloc, default_calloc, default_free,
    default_raise_text, default_raise_number,
    default_set_interrupt_enabled, default_longjmp_if_interrupt_pending,
};

qzHostServices g_services = kDefaults;


} // namespace

extern "C" {

void qz_host_set_services(const qzHostServices *s)
{
    qzhost::install_layer(g_services, kDefaults, s);
}

void qz_host_get_services(qzHostServices *out) { *out = g_services; }
void qz_host_default_services(qzHostServices *out) { *out = kDefaults; }

// While interrupts are enabled this raises at once, out of the caller. While they are disabled it
// only sets a flag, so several posts merge into one interrupt for the next poll.
void qz_host_post_interrupt(void)
{
    if (g_interrupt_enabled) {
        g_interrupt_pending = false;
        nyErrMsg(QZ_ERR_INTERRUPT);
    }
    g_interrupt_pending = true;
}

int qz_host_interrupt_pending(void) { return g_interrupt_pending ? 1 : 0; }

void *utMalloc(size_t size) { return g_services.ut_malloc(size); }
void *utCalloc(size_t count, size_t size) { return g_services.ut_calloc(count, size); }

// Raises on failure, so the result needs no null test, unlike that of utMalloc.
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

// The copy comes from utMalloc and is released with utFree. Null in gives null out, and so does a
// failed allocation.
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

void nyErrMsgTxt(const char *text)
{
    g_services.raise_text(text);
    std::abort(); // a replacement that returns breaks the contract
}

void nyErrorReturn(const char *text)
{
    g_services.raise_text(text);
    std::abort();
}

void nyErrMsg(int number)
{
    g_services.raise_number(number);
    std::abort();
}

double utGetInf(void) { return HUGE_VAL; }
double utGetEps(void) { return DBL_EPSILON; }
// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
double utRound(double x) { return std::round(x); }

// The tolerance is relative to the larger magnitude. 1.0 and 1.0 + DBL_EPSILON match, but 0 and
// 1e-20 do not, because the allowed difference shrinks with the values.
int utEqualWithinEps(double a, double b)
{
    // Needed for two equal infinities, whose difference is NaN and would fail the test below.
    if (a == b) return 1;
    double diff = std::fabs(a - b);
    double scale = std::fmax(std::fabs(a), std::fabs(b));
    return diff <= DBL_EPSILON * scale ? 1 : 0;
}

// Null strings compare as empty: callers compare optional names.
static const char *str_or_empty(const char *s) { return s ? s : ""; }

int utStrcmp(const char *a, const char *b) { return std::strcmp(str_or_empty(a), str_or_empty(b)); }

int utStrcmpi(const char *a, const char *b)
{
    a = str_or_empty(a);
    b = str_or_empty(b);
    for (;; ++a, ++b) {
        // The cast matters because tolower is undefined for negative values, which a plain char
        // can hold.
        int ca = std::tolower(static_cast<unsigned char>(*a));
        int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb) return ca - cb;
        // Reached only when both characters match, so a 0 here means both strings end together. If
        // one ends first, the line above has already returned: "ab" sorts before "abc".
        if (ca == 0) return 0;
    }
}

int utStrncmpi(const char *a, const char *b, size_t n)
{
    a = str_or_empty(a);
    b = str_or_empty(b);
    for (size_t i = 0; i < n; ++i) {
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca - cb;
        // Stops at a shared terminator, so n may be larger than either string.
        if (ca == 0) return 0;
    }
    return 0;
}

int utSetInterruptEnabled(int flag) { return g_services.set_interrupt_enabled(flag); }
void utLongjmpIfInterruptPending(void) { g_services.longjmp_if_interrupt_pending(); }

} // extern "C"

// ------------------------------------------------------------------------------------------
// Pointer sets: a small growable array, enough for the handful of fonts a cache holds.
struct utSet_tag {
    // Elements in insertion order, without duplicates. The set owns this block but not what the
    // elements point to.
    void **items;
    size_t count;
    size_t capacity;
};

extern "C" {

utSet utCreateSet(void)
{
    utSet set = static_cast<utSet>(utCallocWithCheck(1, sizeof(utSet_tag)));
    return set;
}

// Adding an element that is already present does nothing. The block grows from 8 to 16 to 32 and
// so on.
void utAddElementToSet(utSet set, void *element)
{
    for (size_t i = 0; i < set->count; ++i)
        if (set->items[i] == element) return;
    if (set->count == set->capacity) {
        size_t cap = set->capacity ? set->capacity * 2 : 8;
        // The new block is obtained before the old one is freed, so if this raises, the set is
        // still intact.
        void **items = static_cast<void **>(utMallocWithCheck(cap * sizeof(void *)));
        if (set->count) std::memcpy(items, set->items, set->count * sizeof(void *));
        utFree(set->items);
        set->items = items;
        set->capacity = cap;
    }
    set->items[set->count++] = element;
}

// Start with a null prev and pass back each result to walk the set. A prev that is no longer in
// the set ends the walk, so fetch the next element before removing the current one.
void *utGetNextSetElement(utSet set, void *prev)
{
    if (!set || set->count == 0) return nullptr;
    if (!prev) return set->items[0];
    for (size_t i = 0; i + 1 < set->count; ++i)
        if (set->items[i] == prev) return set->items[i + 1];
    return nullptr;
}

void utRemoveElementFromSet(utSet set, void *element)
{
    for (size_t i = 0; i < set->count; ++i) {
        if (set->items[i] == element) {
            // Closes the gap and keeps the order; the ranges overlap, hence memmove. Removing
            // index 1 of 4 moves two pointers.
            std::memmove(set->items + i, set->items + i + 1, (set->count - i - 1) * sizeof(void *));
            --set->count;
            return;
        }
    }
}

void utDestroySet(utSet set)
{
    if (!set) return;
    utFree(set->items);
    utFree(set);
}

} // extern "C"

// ------------------------------------------------------------------------------------------
// Error trap state. Errors unwind as C++ exceptions, so the jump buffer is only bookkeeping:
// trap frames save and restore it byte for byte, which keeps that contract observable.
struct utErrorContext_tag {
    void *boundaries[256];
    // May exceed 256: deeper boundaries are counted but not stored.
    int depth;
};
namespace {
utExceptionFcn g_exception_fcn = nullptr;
utErrorContext_tag g_error_context = {{nullptr}, 0};
unsigned char g_setjmp_data[UT_SETJMP_DATA_SIZE];
} // namespace

extern "C" {

void utLongjmpFcn(void) { nyErrMsgTxt(""); }

utExceptionFcn utSetExceptionFcn(utExceptionFcn fn)
{
    utExceptionFcn previous = g_exception_fcn;
    g_exception_fcn = fn;
    return previous;
}

utExceptionFcn utGetExceptionFcn(void) { return g_exception_fcn; }

utErrorContext utGetErrorContext(void) { return &g_error_context; }

// The depth rises even when the record does not fit, so each later lift still pairs with its own
// entry.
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

// Counts from the innermost boundary: with three set, depth 0 reads index 2 and depth 2 reads
// index 0. Depths out of range, and boundaries too deep to have been stored, give null.
void *ut_cleanup_boundary(utErrorContext context, int depth)
{
    int index = context->depth - 1 - depth;
    if (index < 0 || index >= context->depth || index >= 256) return nullptr;
    return context->boundaries[index];
}

void *utGetSetjmpData(void) { return g_setjmp_data; }

} // extern "C"
