// SPDX-License-Identifier: MIT
// The blocks a typed list takes from the heap come in runs: one allocation
// holding n blocks back to back, each `stride` bytes apart (the block's
// bytes rounded up to the element's alignment, so every block is aligned),
// then a trailer of two pointers: the allocation, and the trailer of the
// run obtained before it. One request and one release then serve n
// blocks. The list records each block of a run in its table of blocks, as
// any other (those not yet in the chain are blocks obtained ahead), and
// gives its runs back together, oldest first, when it is reset. Not part
// of the public interface; compiled into hosts.
//
// A host allocater's blocks never come in runs: a host sees one request a
// block, tagged as the block's.
//
// How many blocks a run holds when an append needs a block: half of the
// blocks the list has recorded, at least one, at most kMostBlocks and at
// most kMostBytes of blocks (but always one). So a list's first blocks
// come one at a time, and appends never leave more than a third of its
// blocks unused beyond the one in use, nor more than kMostBytes of them.
// reserve() obtains the blocks it is asked for as one run of that many.

#ifndef TRELM_DETAIL_RUNS_H
#define TRELM_DETAIL_RUNS_H

#include <cstddef>

#include "trelm/detail/chain.h"
#include "trelm/detail/memory.h"

namespace trelm {
namespace detail {

class block_runs {
 public:
  static constexpr int kMostBlocks = 8;
  static constexpr long long kMostBytes = 64 * 1024;
  static constexpr std::size_t kTrailer = 2 * sizeof(void*);

  block_runs() noexcept = default;
  block_runs(const block_runs&) = delete;
  block_runs& operator=(const block_runs&) = delete;

  // Takes over `other`'s runs, leaving it none; the runs this one holds
  // must have been given back.
  block_runs(block_runs&& other) noexcept : last_(other.last_) { other.last_ = nullptr; }
  block_runs& operator=(block_runs&& other) noexcept {
    if (this != &other) {
      last_ = other.last_;
      other.last_ = nullptr;
    }
    return *this;
  }

  // The distance between blocks of `bytes` bytes aligned to `align`.
  static long long stride(long long bytes, unsigned align) noexcept {
    const long long a = align == 0 ? 1 : align;
    return (bytes + a - 1) / a * a;
  }

  // The blocks of the next run of a list that has `have` blocks recorded.
  static int next_size(int have, long long stride) noexcept {
    int n = have / 2;
    if (n > kMostBlocks) n = kMostBlocks;
    if (stride > 0 && n > kMostBytes / stride) n = static_cast<int>(kMostBytes / stride);
    return n < 1 ? 1 : n;
  }

  // A run of n blocks `stride` bytes apart, aligned to `align`, from the
  // heap (tag `tag`), not yet kept: its first block (null when none could
  // be had) and its trailer. Each block's link is left to the caller.
  struct run {
    unsigned char* first;
    unsigned char* trailer;
  };
  static run obtain(const char* tag, long long n, long long stride, unsigned align) noexcept {
    if (n < 1 || stride < 1) return {nullptr, nullptr};
    const unsigned long long blocks = static_cast<unsigned long long>(n) * static_cast<unsigned long long>(stride);
    auto* a = static_cast<unsigned char*>(detail::obtain(nullptr, blocks + kTrailer, tag, align));
    if (a == nullptr) return {nullptr, nullptr};
    unsigned char* trailer = a + blocks;
    chain::store_pointer(trailer, a);
    chain::store_pointer(trailer + sizeof(void*), nullptr);
    return {a, trailer};
  }

  // Gives back a run that obtain() handed out and keep() did not take.
  static void discard(run r, unsigned align) noexcept {
    if (r.first != nullptr) give_back(nullptr, r.first, align);
  }

  // Keeps `r`, to be given back by release().
  void keep(run r) noexcept {
    chain::store_pointer(r.trailer + sizeof(void*), last_);
    last_ = r.trailer;
  }

  // Gives back every run kept, oldest first; then there are none. The
  // runs are linked newest first, so the links are turned around before
  // anything is given back. A heap that grows upwards hands out a list's
  // runs at rising addresses: oldest first, each run joins the free memory
  // below it and only the last meets the top of the heap, so a heap that
  // gives back what lies free at its top (glibc's, at its default
  // settings) does so once, not after nearly every run as newest first.
  // Cost: two passes over the runs, one release per run.
  void release(unsigned align) noexcept {
    unsigned char* first = nullptr;
    while (last_ != nullptr) {
      auto* before = static_cast<unsigned char*>(chain::load_pointer(last_ + sizeof(void*)));
      chain::store_pointer(last_ + sizeof(void*), first);
      first = last_;
      last_ = before;
    }
    while (first != nullptr) {
      void* a = chain::load_pointer(first);
      auto* after = static_cast<unsigned char*>(chain::load_pointer(first + sizeof(void*)));
      give_back(nullptr, a, align);
      first = after;
    }
  }

 private:
  unsigned char* last_ = nullptr;  // the trailer of the newest run kept
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_RUNS_H
