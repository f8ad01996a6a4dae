// Pointer sets: a small growable array, enough for the handful of fonts a cache holds.
#include "qzgui/host.h"

#include <cstring>

// Holds distinct pointers in a growable array, in the order they were added. Adding scans for the
// pointer first and doubles a full array, from 8 slots to 16 and so on. A walk starts with a null
// prev and continues by passing back the element last returned. The set owns the array but not the
// elements, which utDestroySet leaves alone.
struct utSet_tag {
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

void utAddElementToSet(utSet set, void *element)
{
    for (size_t i = 0; i < set->count; ++i)
        if (set->items[i] == element) return;
    if (set->count == set->capacity) {
        size_t cap = set->capacity ? set->capacity * 2 : 8;
        void **items = static_cast<void **>(utMallocWithCheck(cap * sizeof(void *)));
        if (set->count) std::memcpy(items, set->items, set->count * sizeof(void *));
        utFree(set->items);
        set->items = items;
        set->capacity = cap;
    }
    set->items[set->count++] = element;
}

void *utGetNextSetElement(utSet set, void *prev)
{
    if (!set || set->count == 0) return nullptr;
    if (!prev) return set->items[0];
    // The position is found again from prev, so fetch the next element before removing prev, or
    // the walk ends early.
    for (size_t i = 0; i + 1 < set->count; ++i)
        if (set->items[i] == prev) return set->items[i + 1];
    return nullptr;
}

void utRemoveElementFromSet(utSet set, void *element)
{
    for (size_t i = 0; i < set->count; ++i) {
        if (set->items[i] == element) {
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
