// SPDX-License-Identifier: MIT
// Memory for blocks and tables (trelm/detail/memory.h): the allocater, or
// the heap, aligned as asked.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "trelm/detail/memory.h"

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace trelm {
namespace detail {

namespace {

// What malloc's results are aligned to already.
constexpr std::size_t kHeapAlign = alignof(std::max_align_t);

// For a power-of-two align, masking the low bits tests divisibility: 0x1008 & 15 is 8, so not
// 16-aligned.
bool aligned(const void* p, std::size_t align) noexcept {
  return (reinterpret_cast<std::uintptr_t>(p) & (align - 1)) == 0;
}

void* heap_obtain(unsigned long long bytes, std::size_t align) noexcept {
  // Sizes past PTRDIFF_MAX are refused before narrowing to size_t.
  if (bytes > static_cast<unsigned long long>(PTRDIFF_MAX)) return nullptr;
  const auto n = static_cast<std::size_t>(bytes);
  // malloc already meets alignments up to max_align_t; only larger ones need the aligned
  // allocators.
  if (align <= kHeapAlign) return std::malloc(n);
#if defined(_WIN32)
  return _aligned_malloc(n, align);
#else
  void* p = nullptr;
  // posix_memalign returns zero on success only, so any failure yields null.
  return posix_memalign(&p, align, n) == 0 ? p : nullptr;
#endif
}

void heap_give_back(void* p, std::size_t align) noexcept {
#if defined(_WIN32)
  // Blocks from _aligned_malloc must go to _aligned_free, chosen by the same threshold heap_obtain
  // used.
  if (align > kHeapAlign) {
    _aligned_free(p);
    return;
  }
#else
  (void)align;
#endif
  std::free(p);
}

}  // namespace

void* obtain(allocater* source, unsigned long long bytes, const char* tag, unsigned align) noexcept {
  if (bytes == 0) return nullptr;
  // An alignment of 0 becomes 1, whose mask is 0, so any pointer passes.
  if (align == 0) align = 1;
  if (source == nullptr) return heap_obtain(bytes, align);
  // An allocater takes an int byte count, so larger requests fail rather than truncate.
  if (bytes > static_cast<std::size_t>(INT_MAX)) return nullptr;
  void* p = source->alloc(static_cast<int>(bytes), tag);
  if (p == nullptr) return nullptr;
  // An allocater cannot be asked for alignment; a misaligned block is released at once and the
  // request fails.
  if (!aligned(p, align)) {
    source->release(p);
    return nullptr;
  }
  return p;
}

void give_back(allocater* source, void* p, unsigned align) noexcept {
  if (p == nullptr) return;
  if (source != nullptr) {
    source->release(p);
  } else {
    // align must be what obtain was given, since on Windows it picks the free.
    heap_give_back(p, align);
  }
}

}  // namespace detail
}  // namespace trelm
