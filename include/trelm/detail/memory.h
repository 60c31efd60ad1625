// SPDX-License-Identifier: MIT
// Where every block and every table of a list comes from: the list's
// allocater, or the heap when it has none. The library owns this, for the
// untyped lists and for the typed lists' blocks and tables alike, so that
// what one obtained is always given back the same way. Not part of the
// public interface; the two calls below are what the typed layer, inline in
// hosts, asks of the library for memory (beside the untyped list each
// typed list holds), and their meaning is frozen with the soname.

#ifndef TRELM_DETAIL_MEMORY_H
#define TRELM_DETAIL_MEMORY_H

#include <cstddef>

#include "trelm/trelm.h"

namespace trelm {
namespace detail {

// `bytes` of memory aligned to `align` (a power of two), from
// source->alloc(bytes, tag) or, when `source` is null, from the heap
// (aligned as asked, beyond what malloc gives too). Null when there is
// none to be had: bytes is 0, an allocater is asked for more than INT_MAX
// bytes (its size is an int), it refuses, or it hands out memory not
// aligned to `align` (given straight back with release()).
TRELM_API void* obtain(allocater* source, unsigned long long bytes, const char* tag, unsigned align) noexcept;

// Gives back what obtain() handed out for the same source and alignment.
TRELM_API void give_back(allocater* source, void* p, unsigned align) noexcept;

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_MEMORY_H
