// SPDX-License-Identifier: MIT
// The index of the many-appender lists (trelm/concurrent.h): the order in
// which readers see their elements. It offers
//   - room: ensure(n) makes entries 0 .. n-1 exist, obtaining segments as
//     needed, from any thread at once with others;
//   - numbering: number(slot) gives an element, already made in its slot,
//     the next position and stores the slot's address in its entry;
//   - publication: visible() is the number of leading entries that are all
//     written (a prefix with no hole), and entry(i) / at(i) read them;
//   - release: the entries below claimed(), for the list's destruction, and
//     give_back() of every segment.
// It holds slot addresses and knows nothing of what a slot holds, so the
// value list and the named list share it. Not part of the public
// interface; compiled into hosts.
//
// Layout. A fixed top array (in the object) of kSegments segment pointers;
// segment 0 holds kFirst entries and segment s >= 1 holds kFirst << (s - 1),
// so that segment s starts at position kFirst << (s - 1) and ends where
// segment s + 1 starts: the segment of a position is its highest set bit.
// A segment is obtained once, its entries zeroed, and installed with a
// compare-and-swap (a thread that loses gives its own back); it never
// moves, so an entry's address holds until release. An entry costs 8 bytes
// (4 on 32-bit targets); just after a segment is added the index holds up
// to twice the entries in use.
//
// Memory orders. The list keeps the index's room at least the slots of
// every block it hands out (it calls ensure() before counting a block), so
// a position claimed for an element always has its entry, and a claim
// never fails. A claim is an acq_rel fetch_add on the claimed count: since
// every operation on it is such an add, each claim happens after every
// earlier one, and so after the ensure() that made room for any of them.
// The entry is stored with release after the element is made; whoever
// loads it with acquire and finds it non-null sees the element whole. The
// visible count moves forward by compare-and-swap (acq_rel) from a scan of
// those entries, so a reader that loads it with acquire sees every element
// below it made, and may read their entries with relaxed loads.

#ifndef TRELM_DETAIL_POSITIONS_H
#define TRELM_DETAIL_POSITIONS_H

#include <atomic>
#include <cassert>
#include <climits>
#include <cstddef>
#include <new>

#include "trelm/detail/memory.h"
#include "trelm/trelm.h"

namespace trelm {
namespace detail {

class positions {
 public:
  using entry_type = std::atomic<unsigned char*>;

  // The tag with which segments are requested from a host allocater.
  static constexpr const char kTag[] = "trelm::concurrent_index";
  // log2 of the entries of segment 0: 512 entries, 4 KiB on 64-bit targets.
  static constexpr int kFirstShift = 9;
  static constexpr std::size_t kFirst = std::size_t(1) << kFirstShift;
  // Segments enough for 2^31 positions (INT_MAX elements and one).
  static constexpr int kSegments = 31 - kFirstShift + 1;
  static constexpr std::size_t kCapacity = std::size_t(1) << 31;

  explicit positions(allocater* source) noexcept : source_(source) {
    for (auto& s : segments_) s.store(nullptr, std::memory_order_relaxed);
  }
  positions(const positions&) = delete;
  positions& operator=(const positions&) = delete;

  // ---- geometry -------------------------------------------------------

  // The segment of position i and i's place in it.
  static int segment_of(std::size_t i) noexcept { return top_bit(i | (kFirst - 1)) - kFirstShift + 1; }
  static std::size_t segment_start(int s) noexcept { return s == 0 ? 0 : kFirst << (s - 1); }
  static std::size_t segment_length(int s) noexcept { return s == 0 ? kFirst : kFirst << (s - 1); }

  // ---- room: any thread ---------------------------------------------------

  // Makes entries 0 .. n-1 exist: obtains and installs every segment below
  // n not there yet. True when they exist; false when n passes kCapacity or
  // a segment could not be had (the ones obtained so far stay, and count
  // for the next call). Lock-free; a request per missing segment.
  [[nodiscard]] bool ensure(std::size_t n) noexcept {
    if (n > kCapacity) return false;
    if (n == 0) return true;
    const int last = segment_of(n - 1);
    for (int s = 0; s <= last; ++s) {
      if (segments_[s].load(std::memory_order_acquire) != nullptr) continue;
      const std::size_t length = segment_length(s);
      void* p = obtain(source_, length * sizeof(entry_type), kTag, alignof(entry_type));
      if (p == nullptr) return false;
      entry_type* fresh = static_cast<entry_type*>(p);
      // Zeroed entries (a loop of stores the compiler makes a memset).
      for (std::size_t k = 0; k < length; ++k) ::new (static_cast<void*>(fresh + k)) entry_type(nullptr);
      entry_type* expected = nullptr;
      if (!segments_[s].compare_exchange_strong(expected, fresh, std::memory_order_acq_rel,
                                                std::memory_order_acquire)) {
        give_back(source_, p, alignof(entry_type));
      }
    }
    return true;
  }

  // ---- numbering: any thread --------------------------------------------

  // Gives the element made in `slot` the next position and publishes it:
  // the position's entry holds `slot` from then on. The position's entry
  // must exist (see the top of this file). Returns the position. Two
  // atomic operations: the claim (contended by every appender) and the
  // entry's store.
  std::size_t number(unsigned char* slot) noexcept {
    const std::size_t pos = claimed_.fetch_add(1, std::memory_order_acq_rel);
    entry_type* e = locate(pos, std::memory_order_acquire);
    e->store(slot, std::memory_order_release);
    return pos;
  }

  // The positions claimed so far; with the appenders stopped, every one of
  // them has its slot stored.
  std::size_t claimed() const noexcept { return claimed_.load(std::memory_order_acquire); }

  // ---- publication and reads: any thread -----------------------------------

  // The number of leading entries that are all written: every element
  // below it was made before this returns, and a later call returns at
  // least as many. Scans forward from the last such number anyone found,
  // and moves it on. Amortized constant: each entry is scanned about once.
  std::size_t visible() const noexcept {
    std::size_t seen = visible_.load(std::memory_order_acquire);
    const std::size_t claimed = claimed_.load(std::memory_order_acquire);
    std::size_t p = seen;
    while (p < claimed) {
      const int s = segment_of(p);
      entry_type* seg = segments_[s].load(std::memory_order_acquire);
      assert(seg != nullptr);
      const std::size_t start = segment_start(s);
      const std::size_t end = start + segment_length(s) < claimed ? start + segment_length(s) : claimed;
      while (p < end && seg[p - start].load(std::memory_order_acquire) != nullptr) ++p;
      if (p < end) break;
    }
    while (seen < p) {
      if (visible_.compare_exchange_weak(seen, p, std::memory_order_acq_rel, std::memory_order_acquire)) return p;
    }
    return seen;
  }

  // The entry of position i, which must be below a visible() the caller
  // read (or claimed(), with the appenders stopped): its segment exists and
  // its slot is stored. Relaxed loads are enough: visible()'s acquire
  // ordered the element and its entry before this.
  const entry_type* entry(std::size_t i) const noexcept { return locate(i, std::memory_order_relaxed); }
  unsigned char* at(std::size_t i) const noexcept { return entry(i)->load(std::memory_order_relaxed); }

  // The end of the entries from entry(i) on that are in i's segment and
  // below `limit` (a visible count above i): where a walk along the
  // entries must look again.
  const entry_type* run_end(std::size_t i, std::size_t limit) const noexcept {
    const int s = segment_of(i);
    const std::size_t start = segment_start(s);
    const std::size_t end = limit - start < segment_length(s) ? limit - start : segment_length(s);
    return segments_[s].load(std::memory_order_relaxed) + end;
  }

  // Calls visit(slot) for the slots of positions 0 .. count-1 in order, a
  // segment at a time; count must be below a visible() the caller read (or
  // claimed(), with the appenders stopped). What visit throws goes through.
  template <class Visit>
  void each(std::size_t count, Visit&& visit) const {
    for (int s = 0; segment_start(s) < count; ++s) {
      const entry_type* e = segments_[s].load(std::memory_order_relaxed);
      const std::size_t start = segment_start(s);
      const std::size_t n = count - start < segment_length(s) ? count - start : segment_length(s);
      for (std::size_t k = 0; k < n; ++k) visit(e[k].load(std::memory_order_relaxed));
    }
  }

  // ---- release: the appenders stopped ---------------------------------------

  // Gives every segment back and leaves the index empty (segments in
  // position order).
  void release() noexcept {
    for (auto& s : segments_) {
      entry_type* seg = s.load(std::memory_order_relaxed);
      if (seg != nullptr) give_back(source_, seg, alignof(entry_type));
      s.store(nullptr, std::memory_order_relaxed);
    }
    claimed_.store(0, std::memory_order_relaxed);
    visible_.store(0, std::memory_order_relaxed);
  }

  // Takes over `other`'s segments and counts, leaving it empty; this index
  // must hold none. Both with the appenders stopped.
  void take(positions& other) noexcept {
    source_ = other.source_;
    for (int s = 0; s < kSegments; ++s) {
      segments_[s].store(other.segments_[s].load(std::memory_order_relaxed), std::memory_order_relaxed);
      other.segments_[s].store(nullptr, std::memory_order_relaxed);
    }
    claimed_.store(other.claimed_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    visible_.store(other.visible_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    other.claimed_.store(0, std::memory_order_relaxed);
    other.visible_.store(0, std::memory_order_relaxed);
  }

  allocater* source() const noexcept { return source_; }

 private:
  static int top_bit(std::size_t v) noexcept {
#if defined(__GNUC__)
    return static_cast<int>(sizeof(unsigned long long) * CHAR_BIT) - 1 -
           __builtin_clzll(static_cast<unsigned long long>(v));
#else
    int n = -1;
    while (v != 0) {
      v >>= 1;
      ++n;
    }
    return n;
#endif
  }

  entry_type* locate(std::size_t i, std::memory_order order) const noexcept {
    const int s = segment_of(i);
    entry_type* seg = segments_[s].load(order);
    assert(seg != nullptr);
    return seg + (i - segment_start(s));
  }

  // The two counts each on a cache line of its own (padded rather than
  // aligned, so that the list is not an over-aligned type): every append
  // adds to the first, and readers move the second forward.
  [[maybe_unused]] unsigned char pad0_[64];
  // The positions claimed (numbered or being numbered).
  std::atomic<std::size_t> claimed_{0};
  [[maybe_unused]] unsigned char pad1_[64 - sizeof(std::atomic<std::size_t>)];
  // The visible count as last found, a hint that only moves forward.
  mutable std::atomic<std::size_t> visible_{0};
  [[maybe_unused]] unsigned char pad2_[64 - sizeof(std::atomic<std::size_t>)];
  std::atomic<entry_type*> segments_[kSegments];
  allocater* source_;
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_POSITIONS_H
