// String comparison of the host's utility library.
#include "qzgui/host.h"

#include <cctype>
#include <cstring>

namespace {
const char *str_or_empty(const char *s) { return s ? s : ""; }
} // namespace

extern "C" {

// Callers compare optional strings (callback fields, font names): two nulls are equal, and a
// null sorts before every string, the empty one included.
int utStrcmp(const char *a, const char *b)
{
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    return std::strcmp(a, b);
}

// The case-insensitive forms compare a null as the empty string.
int utStrcmpi(const char *a, const char *b)
{
    a = str_or_empty(a);
    b = str_or_empty(b);
    for (;; ++a, ++b) {
        int ca = std::tolower(static_cast<unsigned char>(*a));
        int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb) return ca - cb;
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
        if (ca == 0) return 0;
    }
    return 0;
}

} // extern "C"
