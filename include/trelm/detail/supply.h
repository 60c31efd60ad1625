// SPDX-License-Identifier: MIT
// Where a typed list's blocks come from, and what it keeps of them beside
// the chain: the table of blocks (trelm/detail/table.h), the runs in which
// blocks come from the heap, the blocks obtained ahead of the chain, the
// blocks adopt() took, and the free room of the last block, where the
// list's inline append writes. A typed list (trelm/detail/typed_list.h)
// holds one and asks it for one thing when its last block is full:
// block(k), the block the chain takes next. Not part of the public
// interface; compiled into hosts.
//
// Runs. The blocks a list takes from the heap come in runs: one allocation
// holding n blocks back to back, each `stride` bytes apart (the block's
// bytes rounded up to the element's alignment, so every block is aligned),
// then a trailer of two pointers: the allocation, and the trailer of the
// run obtained after it, the newest run's pointing back to the oldest's
// (the runs form a ring, entered at the newest, which the supply keeps).
// One request and one release then serve n blocks. A run holds half of
// the blocks the list has recorded, at least one, at most kMostBlocks and
// at most kMostBytes of blocks (but always one): a list's first blocks
// come one at a time, and appends never leave more than a third of its
// blocks unused beyond the one in use, nor more than kMostBytes of them.
// reserve() obtains the blocks it is asked for as one run of that many. A
// host allocater's blocks never come in runs: a host sees one request a
// block, tagged as the block's.
//
// What holds between the fields, which check() asserts in debug builds:
//   - the table numbers the chain: entry k is the chain's block k for k
//     below the blocks of the count, and the chain ends at the tail;
//   - the entries past the chain are the blocks obtained ahead, each
//     recorded once, none in the chain; a host allocater's are unlinked
//     (their links null). A run's blocks get their null link only when
//     block() hands them to the chain: a block's last line is then first
//     touched as the chain takes it, and a run's blocks that no append
//     reaches are not touched at all (their pages never faulted in);
//   - from the heap, the blocks recorded after the first adopted_blocks_
//     are the blocks of the runs kept, run by run round the ring from the
//     oldest, each run's in order; a host allocater's list keeps no run;
//   - the free room: full_at_ is the count at which the last block is full
//     (0 with no block), and while it exceeds the count, base_ + count x
//     width is the last block's first free slot.
//
// Under AddressSanitizer the slots no element holds are poisoned: those of
// every block obtained ahead, and the free slots of the last block, each
// unpoisoned just before an element is made in it, and every block
// unpoisoned before it is given back. So a read past size() through a
// pointer into a block is reported. The link behind a block's last slot
// stays readable (ASan poisons whole 8-byte granules only, so the bytes of
// a granule shared with the link stay readable too). The blocks adopt()
// took are not poisoned: untyped code filled them.

#ifndef TRELM_DETAIL_SUPPLY_H
#define TRELM_DETAIL_SUPPLY_H

#include <cassert>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "trelm/detail/chain.h"
#include "trelm/detail/memory.h"
#include "trelm/detail/table.h"
#include "trelm/trelm.h"

#if defined(__SANITIZE_ADDRESS__)
#define TRELM_DETAIL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRELM_DETAIL_POISON 1
#endif
#endif
#if defined(TRELM_DETAIL_POISON)
#include <sanitizer/asan_interface.h>
#endif

namespace trelm {
namespace detail {

// What the blocks of one list are: where they come from and how they are
// laid out.
struct block_shape {
  allocater* source;  // the list's allocater, null for the heap
  const char* tag;    // the tag of a block's request
  long long bytes;    // a block's bytes, its link included; 0 when no block can be had
  int width;          // a slot's bytes
  int blocksize;      // the slots of a block
  unsigned align;     // the element's alignment, which every block has

  // The byte offset of a block's link: the end of its slots.
  std::size_t link() const noexcept { return chain::link_offset(width, blocksize); }
};

class block_supply {
 public:
  static constexpr int kMostBlocks = 8;
  static constexpr long long kMostBytes = 64 * 1024;
  static constexpr std::size_t kTrailer = 2 * sizeof(void*);

  block_supply() noexcept = default;
  block_supply(const block_supply&) = delete;
  block_supply& operator=(const block_supply&) = delete;

  // Takes over `other`'s blocks, runs, table and free room, leaving it
  // none; what this one held must have been given back (release()).
  block_supply(block_supply&& other) noexcept
      : table_(static_cast<block_table&&>(other.table_)),
        runs_(other.runs_),
        base_(other.base_),
        adopted_blocks_(other.adopted_blocks_),
        full_at_(other.full_at_) {
    other.forget_all();
  }
  block_supply& operator=(block_supply&& other) noexcept {
    if (this != &other) {
      table_ = static_cast<block_table&&>(other.table_);
      runs_ = other.runs_;
      adopted_blocks_ = other.adopted_blocks_;
      base_ = other.base_;
      full_at_ = other.full_at_;
      other.forget_all();
    }
    return *this;
  }

  // ---- poisoning ------------------------------------------------------------

  // Marks `n` bytes at `p` unreadable, and readable again, under
  // AddressSanitizer; nothing otherwise.
  static void poison(const void* p, std::size_t n) noexcept {
#if defined(TRELM_DETAIL_POISON)
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
  }
  static void unpoison(const void* p, std::size_t n) noexcept {
#if defined(TRELM_DETAIL_POISON)
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
  }

  // The table of blocks: the chain's, then those obtained ahead.
  const block_table& table() const noexcept { return table_; }

  // ---- getting a block --------------------------------------------------------

  // Block number k of the chain, for an append that needs it (k at most
  // recorded(): the chain's blocks so far): the block recorded ahead, or
  // else one obtained and recorded now (from a host allocater alone; from
  // the heap with the rest of its run, or alone when a run cannot be had).
  // Its link is null, written here (a run leaves its blocks' links
  // unwritten), and its slots poisoned (ASan). Null, with nothing changed
  // but the table's room, when none could be had.
  void* block(const block_shape& s, int k) noexcept {
    assert(k <= table_.recorded());
    if (k >= table_.recorded() && !obtain_next(s)) return nullptr;
    void* b = table_.owned().block(k);
    chain::store_pointer(static_cast<unsigned char*>(b) + s.link(), nullptr);
    return b;
  }

  // The block just linked as the last holds elements `first` on: its free
  // room, to the count at which it is full.
  void open(void* last, int first, int width, int blocksize) noexcept {
    const long long full = static_cast<long long>(first) + blocksize;
    base_ = reinterpret_cast<std::uintptr_t>(last) -
            static_cast<std::uintptr_t>(first) * static_cast<std::uintptr_t>(width);
    full_at_ = full < INT_MAX ? static_cast<int>(full) : INT_MAX;
  }

  // Makes sure the table records `need` blocks: obtains those missing (from
  // the heap one run of them, from a host allocater one request each) and
  // room in the table for them, then calls also(), which obtains what the
  // caller needs beside them and says whether it could. Only when all was
  // had is anything recorded; otherwise everything obtained goes back and
  // the result is false.
  template <class Also>
  bool reserve(const block_shape& s, long long need, Also&& also) noexcept {
    allocater* source = s.source;
    const std::size_t offset = s.link();
    void* got = nullptr;   // a host's new blocks in the order obtained, linked through their links
    void* last = nullptr;  // the one obtained last
    bool ok = true;
    const long long stride = stride_of(s);
    const long long fresh = need - table_.recorded();
    run r{nullptr, nullptr};
    if (source == nullptr && fresh > 0) {
      r = new_run(s, fresh, stride);
      ok = r.first != nullptr;
    }
    for (long long k = table_.recorded(); source != nullptr && k < need; ++k) {
      void* b = chain::obtain_block(source, s.tag, s.bytes, s.width, s.blocksize, s.align);
      if (b == nullptr) {
        ok = false;
        break;
      }
      if (last != nullptr) chain::store_pointer(static_cast<unsigned char*>(last) + offset, b);
      if (got == nullptr) got = b;
      last = b;
    }
    const block_table::room room = ok ? table_.prepare(source, need) : block_table::room{nullptr, 0, false};
    ok = ok && (room.entries != nullptr || !room.needed) && also();
    if (!ok) {
      block_table::discard(source, room);
      if (r.first != nullptr) give_back(nullptr, r.first, s.align);
      while (got != nullptr) {
        void* next = chain::link(got, offset);
        give_back(source, got, s.align);
        got = next;
      }
      return false;
    }
    table_.install(room);
    if (r.first != nullptr) keep(s, r, fresh, stride);
    while (got != nullptr) {  // the array has room: recording obtains nothing
      void* next = chain::link(got, offset);
      chain::store_pointer(static_cast<unsigned char*>(got) + offset, nullptr);
      poison(got, offset);
      (void)table_.record(source, got);
      got = next;
    }
    return true;
  }

  // Takes the blocks of an adopted chain, numbered by `table`, whose last
  // block `tail` holds elements up to count n: the table becomes this
  // one's, every block counts as adopted (given back one at a time), and
  // the tail's free slots are the free room. What this supply held must
  // have been given back.
  void adopt(block_table&& table, void* tail, int n, int width, int blocksize) noexcept {
    table_ = static_cast<block_table&&>(table);
    adopted_blocks_ = table_.recorded();
    full_at_ = 0;
    if (n > 0) open(tail, n - 1 - chain::slot_of(n - 1, blocksize), width, blocksize);
  }

  // Gives back every block of list `l`, which holds `count` elements, and
  // leaves the list empty, its chain's fields reset by chain::release().
  // A host allocater's: the chain's blocks in chain order, then the blocks
  // obtained ahead, then the table's arrays, one release each, as trelm.h
  // documents (allocater::release()). The heap's: the adopted blocks in
  // chain order (no other block is read), then the table's arrays, then
  // the runs, oldest first (release_runs() says why in that order). The
  // supply then holds nothing, with no free room. Cost: one release per
  // block from a host allocater, per adopted block, per run and per array;
  // besides, a read of each link of the blocks given back one at a time.
  template <class List>
  void release(List& l, const block_shape& s, int count) noexcept {
#if defined(TRELM_DETAIL_POISON)
    for (int k = 0; k < table_.recorded(); ++k) unpoison(table_.owned().block(k), s.link());
#endif
    allocater* source = s.source;
    const unsigned align = s.align;
    chain::release(
        l, s.width, [source, align](void* b) { give_back(source, b, align); },
        source != nullptr ? INT_MAX : adopted_blocks_);
    if (source != nullptr) {
      const long long bs = s.blocksize;
      const int chained = bs > 0 ? static_cast<int>((count + bs - 1) / bs) : 0;
      for (int k = chained; k < table_.recorded(); ++k) give_back(source, table_.owned().block(k), align);
    }
    // The heap's arrays go before the runs: each array lies between the
    // runs obtained before and after it, and given back after them it
    // would keep the free memory below it from the heap's top until it
    // went too, a trim for each (see release_runs()).
    table_.release(source);
    release_runs(align);
    adopted_blocks_ = 0;
    full_at_ = 0;
  }

#if !defined(NDEBUG)
  // Asserts every relation the header comment lists, between this supply
  // and the chain from `head` to `tail` of the list whose blocks it keeps,
  // which holds n elements. Debug builds only. Cost: a pass over the
  // chain, and a pass over the recorded blocks for each recorded block.
  void check(void* head, void* tail, int n, const block_shape& s) const noexcept {
    const int bs = s.blocksize;
    const int recorded = table_.recorded();
    const block_table::reader entries = table_.owned();
    assert(recorded >= 0 && recorded <= table_.capacity() &&
           "trelm invariant: the table records more blocks than it has room for");
    int chained = 0;
    void* last = nullptr;
    for (void* b = head; b != nullptr; b = chain::link(b, s.link()), ++chained) {
      assert(chained < recorded && "trelm invariant: a block of the chain is not in the table of blocks");
      assert(entries.block(chained) == b && "trelm invariant: table entry k is not the chain's block k");
      last = b;
    }
    assert(tail == last && "trelm invariant: the chain does not end at the tail");
    assert(chained == (bs > 0 ? (static_cast<long long>(n) + bs - 1) / bs : 0) &&
           "trelm invariant: the chain's blocks do not hold the count");
    for (int k = 0; k < recorded; ++k) {
      void* b = entries.block(k);
      assert(b != nullptr && (reinterpret_cast<std::uintptr_t>(b) & (s.align - 1)) == 0 &&
             "trelm invariant: a recorded block is null or not aligned for the element");
      assert((k < chained || s.source == nullptr || chain::link(b, s.link()) == nullptr) &&
             "trelm invariant: a block obtained ahead is linked");
      for (int j = 0; j < k; ++j) {
        assert(entries.block(j) != b && "trelm invariant: a block is recorded twice");
      }
    }
    if (chained == 0) {
      assert(full_at_ == 0 && "trelm invariant: free room with no block");
    } else {
      const long long first = static_cast<long long>(chained - 1) * bs;
      const long long full = first + bs < INT_MAX ? first + bs : INT_MAX;
      assert(full_at_ == full && "trelm invariant: the free room does not end with the last block");
      assert((full_at_ <= n || base_ + static_cast<std::uintptr_t>(n) * static_cast<std::uintptr_t>(s.width) ==
                                reinterpret_cast<std::uintptr_t>(chain::slot(tail, s.width, static_cast<int>(n - first)))) &&
             "trelm invariant: the free room's next slot is not the last block's first free slot");
    }
    assert(adopted_blocks_ >= 0 && adopted_blocks_ <= chained && "trelm invariant: more adopted blocks than chained");
    assert((s.source == nullptr || runs_ == nullptr) && "trelm invariant: a host allocater's list keeps runs");
    const long long stride = stride_of(s);
    long long in_runs = 0;
    int runs = 0;
    // The ring from the oldest run (the newest's next) round to the newest.
    const unsigned char* t = runs_ == nullptr ? nullptr : next_run(runs_);
    for (; t != nullptr; t = t == runs_ ? nullptr : next_run(t)) {
      ++runs;
      assert(runs <= recorded - adopted_blocks_ &&
             "trelm invariant: more runs kept than blocks from the heap, or the runs' ring does not close");
      const auto* a = static_cast<const unsigned char*>(chain::load_pointer(t));
      assert(a < t && (t - a) % stride == 0 && "trelm invariant: a run's trailer does not close its blocks");
      for (const unsigned char* b = a; b < t; b += stride, ++in_runs) {
        assert(adopted_blocks_ + in_runs < recorded && entries.block(static_cast<int>(adopted_blocks_ + in_runs)) == b &&
               "trelm invariant: the runs' blocks are not the blocks recorded after the adopted ones, in the ring's order");
      }
    }
    assert((s.source != nullptr || in_runs == recorded - adopted_blocks_) &&
           "trelm invariant: a block from the heap is in no run kept");
  }
#endif

 private:
  // The list's inline append reads the free room, and marks an append
  // under way in adopted_blocks_ (debug builds, see typed_list::appending).
  template <class Slots>
  friend class typed_list;

  block_table table_;              // the blocks by number: the chain's, then those obtained ahead
  unsigned char* runs_ = nullptr;  // the trailer of the newest run kept: the ring's entry
  std::uintptr_t base_ = 0;        // element n < full_at_ goes to base_ + n * width
  // The number of the chain's first blocks that adopt() took, given back
  // one at a time. In debug builds it is also the mark of an append under
  // way: while one runs it holds its complement, which is negative
  // (typed_list::appending, mark_appending()), so that no build adds a field.
  int adopted_blocks_ = 0;
  int full_at_ = 0;                // the count at which the last block is full; 0 with no block

  struct run {
    unsigned char* first;
    unsigned char* trailer;
  };

  void forget_all() noexcept {
    runs_ = nullptr;
    adopted_blocks_ = 0;
    full_at_ = 0;
  }

  // The distance between the blocks of a run.
  static long long stride_of(const block_shape& s) noexcept {
    const long long a = s.align == 0 ? 1 : s.align;
    return (s.bytes + a - 1) / a * a;
  }

  // The blocks of the next run of a list that has `have` blocks recorded.
  static int next_size(int have, long long stride) noexcept {
    int n = have / 2;
    if (n > kMostBlocks) n = kMostBlocks;
    if (stride > 0 && n > kMostBytes / stride) n = static_cast<int>(kMostBytes / stride);
    return n < 1 ? 1 : n;
  }

  // The trailer of the run obtained after the one whose trailer is `t`:
  // for the newest run, the oldest's.
  static unsigned char* next_run(const unsigned char* t) noexcept {
    return static_cast<unsigned char*>(chain::load_pointer(t + sizeof(void*)));
  }

  // A run of n blocks from the heap, not yet kept: its first block (null
  // when none could be had) and its trailer. The blocks' links and the
  // trailer's ring pointer are left to keep().
  static run new_run(const block_shape& s, long long n, long long stride) noexcept {
    if (n < 1 || stride < 1) return {nullptr, nullptr};
    const unsigned long long blocks = static_cast<unsigned long long>(n) * static_cast<unsigned long long>(stride);
    auto* a = static_cast<unsigned char*>(obtain(nullptr, blocks + kTrailer, s.tag, s.align));
    if (a == nullptr) return {nullptr, nullptr};
    unsigned char* trailer = a + blocks;
    chain::store_pointer(trailer, a);
    return {a, trailer};
  }

  // Keeps run `r` of n blocks, to be given back by release_runs(): the
  // newest, between the one before it and the oldest in the ring. Records
  // each block, its slots poisoned, in order (its link is left to
  // block()); the table must have room for them.
  void keep(const block_shape& s, run r, long long n, long long stride) noexcept {
    if (runs_ == nullptr) {
      chain::store_pointer(r.trailer + sizeof(void*), r.trailer);
    } else {
      chain::store_pointer(r.trailer + sizeof(void*), next_run(runs_));
      chain::store_pointer(runs_ + sizeof(void*), r.trailer);
    }
    runs_ = r.trailer;
    const std::size_t offset = s.link();
    for (long long i = 0; i < n; ++i) {
      unsigned char* b = r.first + i * stride;
      poison(b, offset);
      (void)table_.record(nullptr, b);  // the table has room: recording obtains nothing
    }
  }

  // Obtains the next block (number recorded()) and records it: from a host
  // allocater alone, from the heap with the rest of its run. False, with
  // nothing changed but the table's room, when none could be had.
  bool obtain_next(const block_shape& s) noexcept {
    if (s.source != nullptr) {
      void* b = chain::obtain_block(s.source, s.tag, s.bytes, s.width, s.blocksize, s.align);
      if (b == nullptr) return false;
      if (!table_.record(s.source, b)) {
        give_back(s.source, b, s.align);
        return false;
      }
      poison(b, s.link());
      return true;
    }
    if (s.bytes <= 0) return false;
    const long long stride = stride_of(s);
    int n = next_size(table_.recorded(), stride);
    if (!table_.make_room(nullptr, table_.recorded() + static_cast<long long>(n))) return false;
    run r = new_run(s, n, stride);
    if (r.first == nullptr && n > 1) r = new_run(s, n = 1, stride);
    if (r.first == nullptr) return false;
    keep(s, r, n, stride);
    return true;
  }

  // Gives back every run kept, oldest first, round the ring from the
  // newest's next; then there are none. A heap that grows upwards hands
  // out a list's runs at rising addresses: oldest first, each run joins
  // the free memory below it and only the last meets the top of the heap,
  // so a heap that gives back what lies free at its top (glibc's, at its
  // default settings) does so once, not after nearly every run as newest
  // first would. Cost: one pass over the runs' trailers, one release per
  // run.
  void release_runs(unsigned align) noexcept {
    if (runs_ == nullptr) return;
    const unsigned char* newest = runs_;
    unsigned char* t = next_run(newest);
    runs_ = nullptr;
    for (;;) {
      const bool last = t == newest;
      unsigned char* after = next_run(t);
      give_back(nullptr, chain::load_pointer(t), align);
      if (last) return;
      t = after;
    }
  }
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_SUPPLY_H
