// Installing a replaceable service table: each null entry of the given table takes the default.
#pragma once
#include <cstring>

namespace qzhost {

// Tables are plain C structs made only of function pointers, so they are walked slot by slot.
template <class Table> void install_layer(Table &current, const Table &defaults, const Table *given)
{
    using Slot = void (*)();
    static_assert(sizeof(Table) % sizeof(Slot) == 0, "a service table holds function pointers only");
    if (!given) {
        current = defaults;
        return;
    }
    const char *src = reinterpret_cast<const char *>(given);
    const char *fallback = reinterpret_cast<const char *>(&defaults);
    char *dst = reinterpret_cast<char *>(&current);
    for (size_t at = 0; at < sizeof(Table); at += sizeof(Slot)) {
        Slot slot;
        std::memcpy(&slot, src + at, sizeof slot);
        if (!slot) std::memcpy(&slot, fallback + at, sizeof slot);
        std::memcpy(dst + at, &slot, sizeof slot);
    }
}

} // namespace qzhost
