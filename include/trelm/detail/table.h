// SPDX-License-Identifier: MIT
// The table of blocks a typed list keeps, so that element i is reached in
// constant time: block k = i / blocksize is entry k of the table, as in a
// deque's map. Not part of the public interface; compiled into hosts, and
// written and read only here: the library never sees it.
//
// The table is kept in segments that never move, as concurrent vectors
// keep their elements: segment s holds 8 << s entries, for blocks
// 8 * (2^s - 1) to 8 * (2^(s+1) - 1) - 1, so 29 segments number every
// block a list of INT_MAX elements can have. A segment is obtained the
// first time a block falls in it (through the list's allocater, tag
// "trelm::table", or from the heap) and stays until the list is reset: no
// table is ever copied, replaced or republished, and a reader on another
// thread never finds an entry it read moved. The table costs one pointer
// per block, the segments' room included at most 2.67 times over: 64
// bytes in all up to 8 blocks, then at most 21.3 bytes a block on 64-bit
// targets (9 blocks in 24 entries), nearing 8 to 16 as the list grows;
// and the 29 segment pointers in the list object.
//
// A host allocater is asked for at most INT_MAX bytes at a time, so with
// one the table stops at the segment of 2^27 entries (2^26 on 32-bit
// targets): 268,435,448 blocks (536,870,904), which limits only lists of
// fewer than 8 elements a block (see max_blocks()).
//
// Beyond the blocks of the chain, the table may hold blocks obtained ahead
// (by reserve(), or for an append whose element's constructor threw): the
// next appends link them into the chain in order, and release gives them
// back after the chain's.
//
// Publication. An entry, and its segment, are written before the count
// that shows the first element of its block, and never written again
// until reset: a reader that acquired the count reads them as plain
// memory.

#ifndef TRELM_DETAIL_TABLE_H
#define TRELM_DETAIL_TABLE_H

#include <climits>
#include <cstddef>
#include <cstdint>

#include "trelm/detail/chain.h"
#include "trelm/detail/memory.h"
#include "trelm/trelm.h"

namespace trelm {
namespace detail {

class block_table {
 public:
  static constexpr int kSegments = 29;
  static constexpr unsigned kFirst = 8;  // entries of segment 0

  block_table() noexcept = default;
  block_table(const block_table&) = delete;
  block_table& operator=(const block_table&) = delete;

  // Takes over `other`'s segments and entries, leaving it empty.
  block_table(block_table&& other) noexcept { take(other); }
  block_table& operator=(block_table&& other) noexcept {
    if (this != &other) take(other);
    return *this;
  }

  // The blocks recorded: the chain's, then those obtained ahead.
  int recorded() const noexcept { return recorded_; }

  // Block k, which must be recorded. Two loads: the segment (from the list
  // object), then the entry.
  void* block(int k) const noexcept {
    const unsigned u = static_cast<unsigned>(k) + kFirst;
    const int s = segment_of(u);
    return chain::load_pointer(segments_[s] + (u - (kFirst << s)) * sizeof(void*));
  }

  // The most blocks the table can number: every block of a list of
  // INT_MAX elements from the heap; with a host allocater, up to the last
  // segment whose bytes fit its int.
  static long long max_blocks(bool allocater) noexcept {
    int s = kSegments;
    if (allocater) {
      s = 0;
      while (s < kSegments && (static_cast<long long>(kFirst) << s) * chain::kPointerBytes <= INT_MAX) ++s;
    }
    return static_cast<long long>(kFirst) * ((1LL << s) - 1);
  }

  // Records block number recorded() (the next), obtaining its segment
  // first when need be. False, with nothing changed, when the segment could
  // not be had.
  bool record(allocater* source, void* block) noexcept {
    const unsigned u = static_cast<unsigned>(recorded_) + kFirst;
    const int s = segment_of(u);
    if (segments_[s] == nullptr) {
      if (static_cast<long long>(recorded_) >= max_blocks(source != nullptr)) return false;
      const std::size_t bytes = (static_cast<std::size_t>(kFirst) << s) * sizeof(void*);
      auto* seg = static_cast<unsigned char*>(obtain(source, bytes, kTag, 1));
      if (seg == nullptr) return false;
      segments_[s] = seg;
    }
    chain::store_pointer(segments_[s] + (u - (kFirst << s)) * sizeof(void*), block);
    ++recorded_;
    return true;
  }

  // Forgets the blocks recorded from number n on (which the caller gives
  // back), and gives back the segments that then hold none.
  void forget(allocater* source, int n) noexcept {
    recorded_ = n;
    const int keep = n == 0 ? 0 : segment_of(static_cast<unsigned>(n - 1) + kFirst) + 1;
    for (int s = keep; s < kSegments && segments_[s] != nullptr; ++s) {
      give_back(source, segments_[s], 1);
      segments_[s] = nullptr;
    }
  }

  // The tag of a segment's request.
  static constexpr const char* kTag = "trelm::table";

 private:
  // The segment that entry u - kFirst is in: u has s + 4 significant bits.
  static int segment_of(unsigned u) noexcept {
#if defined(__GNUC__)
    return static_cast<int>(sizeof(unsigned) * CHAR_BIT) - 4 - __builtin_clz(u);
#else
    int s = -4;
    for (; u != 0; u >>= 1) ++s;
    return s;
#endif
  }

  void take(block_table& other) noexcept {
    for (int s = 0; s < kSegments; ++s) {
      segments_[s] = other.segments_[s];
      other.segments_[s] = nullptr;
    }
    recorded_ = other.recorded_;
    other.recorded_ = 0;
  }

  unsigned char* segments_[kSegments] = {};  // segment s: 8 << s entries, each a block (a byte copy)
  int recorded_ = 0;                         // entries 0 to recorded_ - 1 hold blocks
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_TABLE_H
