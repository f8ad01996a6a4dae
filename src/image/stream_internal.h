// Copies to destinations larger than the caches with stores that bypass them, so that the
// processor does not first read every destination line it is about to overwrite.
#pragma once
#include <cstddef>

namespace qzimage {

// Destinations of at least this many bytes are written this way.
constexpr size_t kStreamBytes = size_t(8) << 20;

void stream_copy(void *dest, const void *src, size_t bytes);
// Orders the streamed stores before anything that follows; call once after the last copy.
void stream_fence();

} // namespace qzimage
