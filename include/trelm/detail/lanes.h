// SPDX-License-Identifier: MIT
// The storage of the many-appender lists (trelm/concurrent.h): where their
// elements are made. It offers
//   - claim(): a free slot for the calling thread, from any thread at once
//     with others, lock-free while the thread's block has room;
//   - the block count and the hook by which the list's index keeps room
//     for every slot handed out (the `room` argument of claim());
//   - release(): every block given back, with the appenders stopped.
// It knows a slot only as `width` bytes aligned for the object it holds
// (the slot policy Slots, trelm/detail/slots.h), so the value list and the
// named list share it. Not part of the public interface; compiled into
// hosts.
//
// Blocks. A block is a header of kHeader bytes (its own cache line, or
// the object's alignment when that is wider) and then `blocksize` slots of
// `width` bytes. The header holds an atomic count of slots claimed (it
// passes blocksize when the block is full, as threads keep asking) and the
// block obtained before it, so that release() walks every block. Blocks
// come from obtain() (the heap or the host allocater, tag
// "trelm::concurrent_block"), on whichever thread needs one.
//
// Lanes. A lane holds the block its threads claim slots from. There are
// kOwned lanes that each belong to one thread, and kShared lanes for the
// threads that find none free; lanes are 64 bytes apart. A thread looks
// for its own lane from the one its std::thread::id hashes to, over up
// to kProbes lanes (no thread_local: the library keeps no global state):
// a lane it owns, or a free one it takes with a compare-and-swap. On its
// own lane a thread claims a slot with a plain load and store, with no
// atomic read-modify-write; the lane stays its own for the list's life
// (a thread that later gets the same id takes it over). A thread with no
// lane of its own takes the shared lane its id hashes to, where the claim
// is an atomic add; two threads there are correct, only slower. A thread
// that finds a shared lane's block full takes the lane's spare or obtains
// a block, and swaps it in with a compare-and-swap; when another thread
// swapped one in first, the loser's block becomes the lane's spare, or,
// when the lane has one already, stays unused until release (a block's
// memory, for that race alone). The lane array is obtained with the first
// block (tag "trelm::concurrent_lanes").

#ifndef TRELM_DETAIL_LANES_H
#define TRELM_DETAIL_LANES_H

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <thread>

#include "trelm/detail/memory.h"
#include "trelm/trelm.h"

namespace trelm {
namespace detail {

template <class Slots>
class lanes {
 public:
  static constexpr const char kBlockTag[] = "trelm::concurrent_block";
  static constexpr const char kLanesTag[] = "trelm::concurrent_lanes";
  static constexpr int kOwned = 32;   // lanes of one thread each (a power of two)
  static constexpr int kShared = 8;   // lanes for the threads beyond (a power of two)
  static constexpr int kProbes = 4;   // owned lanes a thread looks at for its own
  static constexpr int kLanes = kOwned + kShared;
  static constexpr unsigned kAlign = Slots::held::align > alignof(void*) ? Slots::held::align : alignof(void*);
  static constexpr std::size_t kHeader = kAlign > 64 ? kAlign : 64;

  // Slots of `slots`' width, `blocksize` to a block, from `source` (null:
  // the heap). Obtains nothing.
  lanes(Slots slots, int blocksize, allocater* source) noexcept
      : slots_(slots), blocksize_(blocksize), source_(source) {}
  lanes(const lanes&) = delete;
  lanes& operator=(const lanes&) = delete;

  // The bytes of one block, header and slots; 0 when the sizes cannot
  // work: a block size or width below 1, or a block over INT_MAX bytes.
  long long block_bytes() const noexcept {
    const long long width = slots_.width();
    if (width < 1 || blocksize_ < 1) return 0;
    const long long bytes = static_cast<long long>(kHeader) + width * blocksize_;
    return bytes <= INT_MAX ? bytes : 0;
  }

  // The most slots the blocks may hold together: whole blocks up to
  // `limit` slots; 0 when the sizes cannot work.
  std::size_t max_slots(std::size_t limit) const noexcept {
    if (block_bytes() == 0) return 0;
    return limit / static_cast<std::size_t>(blocksize_) * static_cast<std::size_t>(blocksize_);
  }

  // A free slot for the calling thread, not yet holding anything; null
  // when no block (or no lane array) could be had, or when another block
  // would take the slots past `limit`. Before a block is counted,
  // room(n) is called with the slots of every block counted so far and of
  // the new one; its false refuses the block. Any thread, at once with
  // others. Constant: two atomic operations on the lane and its block while
  // the block has room; a request for a block (and, the first time, the
  // lane array) when it has not.
  template <class Room>
  unsigned char* claim(std::size_t limit, Room&& room) noexcept {
    lane* all = lanes_.load(std::memory_order_acquire);
    if (all == nullptr && (all = make_lanes()) == nullptr) return nullptr;
    const std::thread::id me = std::this_thread::get_id();
    const unsigned h = hash(me);
    for (int k = 0; k < kProbes; ++k) {
      lane& l = all[(h + static_cast<unsigned>(k)) & (kOwned - 1)];
      std::thread::id who = l.owner.load(std::memory_order_relaxed);
      if (who == me ||
          (who == std::thread::id() &&
           l.owner.compare_exchange_strong(who, me, std::memory_order_acquire, std::memory_order_relaxed))) {
        return claim_owned(l, limit, room);
      }
    }
    lane& shared = all[kOwned + static_cast<int>(h & (kShared - 1))];
    for (;;) {
      header* b = shared.current.load(std::memory_order_acquire);
      if (b != nullptr) {
        const std::size_t s = b->claimed.fetch_add(1, std::memory_order_relaxed);
        if (s < static_cast<std::size_t>(blocksize_)) return slot(b, s);
      }
      if (!refill(shared, b, limit, room)) return nullptr;
    }
  }

  // The blocks counted so far (those obtained and kept).
  std::size_t blocks() const noexcept { return blocks_.load(std::memory_order_acquire); }
  int blocksize() const noexcept { return blocksize_; }
  allocater* source() const noexcept { return source_; }
  const Slots& slots() const noexcept { return slots_; }

  // Gives every block back, oldest first (the order the heap takes back
  // best: it trims once, at the end), then the lane array, and leaves the
  // storage empty. The appenders stopped; what the slots hold is the
  // caller's to destroy first. One release per block.
  void release() noexcept {
    header* newest = newest_.load(std::memory_order_relaxed);
    header* oldest = nullptr;
    while (newest != nullptr) {  // reverse the chain in place
      header* older = newest->older;
      newest->older = oldest;
      oldest = newest;
      newest = older;
    }
    while (oldest != nullptr) {
      header* newer = oldest->older;
      oldest->~header();
      give_back(source_, oldest, kAlign);
      oldest = newer;
    }
    if (lane* all = lanes_.load(std::memory_order_relaxed)) {
      for (int i = 0; i < kLanes; ++i) all[i].~lane();
      give_back(source_, all, alignof(lane));
    }
    newest_.store(nullptr, std::memory_order_relaxed);
    lanes_.store(nullptr, std::memory_order_relaxed);
    blocks_.store(0, std::memory_order_relaxed);
  }

  // Takes over `other`'s blocks and lanes, leaving it empty; this storage
  // must hold none. Both with the appenders stopped.
  void take(lanes& other) noexcept {
    slots_ = other.slots_;
    blocksize_ = other.blocksize_;
    source_ = other.source_;
    newest_.store(other.newest_.exchange(nullptr, std::memory_order_relaxed), std::memory_order_relaxed);
    lanes_.store(other.lanes_.exchange(nullptr, std::memory_order_relaxed), std::memory_order_relaxed);
    blocks_.store(other.blocks_.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
  }

 private:
  struct header {
    std::atomic<std::size_t> claimed{0};  // slots handed out, and the asks past the last
    header* older = nullptr;              // the block counted before this one
  };
  // 64 bytes, so that no two lanes' fields share a cache line wherever
  // the array starts (a host allocater need not align it to a line).
  // 64 bytes, so that no two lanes' fields share a cache line wherever
  // the array starts (a host allocater need not align it to a line).
  struct lane {
    std::atomic<header*> current{nullptr};
    std::atomic<header*> spare{nullptr};          // shared lanes: a block for the next swap
    std::atomic<std::thread::id> owner{std::thread::id()};  // owned lanes: the thread, or none yet
    unsigned char pad[64 - 2 * sizeof(std::atomic<header*>) - sizeof(std::atomic<std::thread::id>)];
  };
  static_assert(sizeof(header) <= kHeader, "a block's header fits its line");

  unsigned char* slot(header* b, std::size_t s) const noexcept {
    return reinterpret_cast<unsigned char*>(b) + kHeader + s * static_cast<std::size_t>(slots_.width());
  }

  // A thread's id hashed: the top bits of a multiplicative mix.
  static unsigned hash(std::thread::id id) noexcept {
    std::uint64_t h = std::hash<std::thread::id>{}(id);  // size_t, widened on 32-bit targets
    h ^= h >> 29;
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<unsigned>(h >> 32);
  }

  // A slot of the calling thread's own lane `l`: a plain load and store of
  // the block's count while it has room, else a new block put in place.
  template <class Room>
  unsigned char* claim_owned(lane& l, std::size_t limit, Room& room) noexcept {
    header* b = l.current.load(std::memory_order_relaxed);
    if (b != nullptr) {
      const std::size_t s = b->claimed.load(std::memory_order_relaxed);
      if (s < static_cast<std::size_t>(blocksize_)) {
        b->claimed.store(s + 1, std::memory_order_relaxed);
        return slot(b, s);
      }
    }
    header* fresh = make_block(limit, room);
    if (fresh == nullptr) return nullptr;
    fresh->claimed.store(1, std::memory_order_relaxed);
    l.current.store(fresh, std::memory_order_relaxed);
    return slot(fresh, 0);
  }

  lane* make_lanes() noexcept {
    void* p = obtain(source_, sizeof(lane) * kLanes, kLanesTag, alignof(lane));
    if (p == nullptr) return nullptr;
    lane* fresh = static_cast<lane*>(p);
    for (int i = 0; i < kLanes; ++i) ::new (static_cast<void*>(fresh + i)) lane();
    lane* expected = nullptr;
    if (lanes_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) {
      return fresh;
    }
    for (int i = 0; i < kLanes; ++i) fresh[i].~lane();
    give_back(source_, p, alignof(lane));
    return expected;
  }

  // Puts a block with room in `mine` in place of `full` (the block found
  // full, or null): the lane's spare or a new block. True when the lane
  // has a block to try again (this thread's or another's).
  template <class Room>
  bool refill(lane& mine, header* full, std::size_t limit, Room& room) noexcept {
    if (mine.current.load(std::memory_order_acquire) != full) return true;  // refilled meanwhile
    header* fresh = mine.spare.exchange(nullptr, std::memory_order_acq_rel);
    if (fresh == nullptr && (fresh = make_block(limit, room)) == nullptr) return false;
    header* expected = full;
    if (!mine.current.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
      header* none = nullptr;
      (void)mine.spare.compare_exchange_strong(none, fresh, std::memory_order_acq_rel, std::memory_order_relaxed);
    }
    return true;
  }

  // A new block, counted and in the chain of blocks: room is made for its
  // slots first, then it is obtained, then counted. Null when the room,
  // the block or the count (past `limit` slots) is refused.
  template <class Room>
  header* make_block(std::size_t limit, Room& room) noexcept {
    const long long bytes = block_bytes();
    if (bytes == 0) return nullptr;
    const std::size_t bs = static_cast<std::size_t>(blocksize_);
    std::size_t n = blocks_.load(std::memory_order_acquire);
    if ((n + 1) > limit / bs || !room((n + 1) * bs)) return nullptr;
    void* p = obtain(source_, static_cast<unsigned long long>(bytes), kBlockTag, kAlign);
    if (p == nullptr) return nullptr;
    while (!blocks_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
      if ((n + 1) > limit / bs || !room((n + 1) * bs)) {
        give_back(source_, p, kAlign);
        return nullptr;
      }
    }
    header* b = ::new (p) header();
    header* older = newest_.load(std::memory_order_relaxed);
    do {
      b->older = older;
    } while (!newest_.compare_exchange_weak(older, b, std::memory_order_release, std::memory_order_relaxed));
    return b;
  }

  Slots slots_;
  int blocksize_;
  allocater* source_;
  std::atomic<lane*> lanes_{nullptr};
  std::atomic<header*> newest_{nullptr};  // the chain of every block, newest first
  std::atomic<std::size_t> blocks_{0};
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_LANES_H
