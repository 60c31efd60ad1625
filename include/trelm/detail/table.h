// SPDX-License-Identifier: MIT
// The table of blocks a typed list keeps, so that element i is reached in
// constant time: block k = i / blocksize is entry k of the table, as in a
// deque's map. Not part of the public interface; compiled into hosts, and
// written and read only here: the library never sees it.
//
// The table is one array of entries (eight at first), obtained through the
// list's allocater (tag "trelm::table") or from the heap, and read with a
// byte copy (a host allocater need not align it). When a block does not fit
// it doubles: the entries are copied into a new array, which is published
// whole; the arrays it outgrew stay, each remembered by the next, because
// a reader on another thread may still be reading one, and all go back with
// the list's blocks. [i] is then a shift, the entry and the element: the
// array's address and the entry are the only loads on the way.
//
// Memory: one pointer per block, the array's room and the outgrown arrays
// included at most four times over once a list has 9 blocks: at most 32
// bytes a block on 64-bit targets (16 on 32-bit ones), and 72 bytes in all
// up to 8 blocks.
//
// A host allocater is asked for at most INT_MAX bytes at a time, so with
// one the table stops at INT_MAX / sizeof(void*) - 1 entries: 268,435,454
// blocks on 64-bit targets (536,870,910 on 32-bit ones), which limits only
// lists of 8 elements a block or fewer (see max_blocks()). From the heap
// it numbers every block a list of INT_MAX elements can have.
//
// Beyond the blocks of the chain, the table may hold blocks obtained ahead
// (by reserve(), the rest of a run of blocks from the heap, or for an
// append whose element's constructor threw): the next appends link them
// into the chain in order, and release gives them back after the chain's.
//
// Publication, by the rule at the top of trelm/detail/chain.h: entries
// and a grown array are written before the count that shows their
// blocks; a reader acquires the array after the count (acquired()), the
// appender's thread reads it plainly (owned()).

#ifndef TRELM_DETAIL_TABLE_H
#define TRELM_DETAIL_TABLE_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "trelm/detail/chain.h"
#include "trelm/detail/memory.h"
#include "trelm/trelm.h"

namespace trelm {
namespace detail {

class block_table {
 public:
  static constexpr int kFirst = 8;  // the entries of the first array

  // The tag of an array's request.
  static constexpr const char* kTag = "trelm::table";

  block_table() noexcept = default;
  block_table(const block_table&) = delete;
  block_table& operator=(const block_table&) = delete;

  // Takes over `other`'s arrays and entries, leaving it empty; the arrays
  // this table holds must have been given back.
  block_table(block_table&& other) noexcept { take(other); }
  block_table& operator=(block_table&& other) noexcept {
    if (this != &other) take(other);
    return *this;
  }

  // The blocks recorded: the chain's, then those obtained ahead; and the
  // entries there is room for.
  int recorded() const noexcept { return recorded_; }
  long long capacity() const noexcept { return capacity_; }

  // The entries as one reader has them: block k, for k below the blocks
  // of the count that reader holds, is an entry's byte copy.
  class reader {
   public:
    reader() noexcept = default;
    void* block(int k) const noexcept {
      return chain::load_pointer(entries_ + static_cast<std::size_t>(k) * sizeof(void*));
    }

   private:
    friend class block_table;
    explicit reader(const unsigned char* entries) noexcept : entries_(entries) {}
    const unsigned char* entries_ = nullptr;
  };

  // For a reader that acquired the count: the array, acquired after it.
  // It holds every entry below that count until the list is reset, so a
  // reader may keep it (a view does) and read it as plain memory.
  reader acquired() const noexcept { return reader(chain::published(entries_)); }
  // For the list's own thread, which wrote the entries: a plain load, which
  // a loop of [i] keeps in a register.
  reader owned() const noexcept { return reader(entries_); }

  // The most blocks the table can number with a host allocater (true) or
  // from the heap (false).
  static long long max_blocks(bool allocater) noexcept {
    return allocater ? static_cast<long long>(INT_MAX) / chain::kPointerBytes - 1 : 1LL + INT_MAX;
  }

  // Makes room for `need` entries: a new array (doubling, or to `need` at
  // least), the recorded entries copied, published whole. True when there
  // is room; false, with the table as it was, when none could be had.
  bool make_room(allocater* source, long long need) noexcept {
    if (need <= capacity_) return true;
    room r = prepare(source, need);
    if (r.entries == nullptr) return false;
    install(r);
    return true;
  }

  // make_room() in two steps, for a caller that must obtain everything it
  // needs before it changes anything: prepare() obtains and fills the new
  // array without publishing it (entries null when there is none to be
  // had, or none is needed: then `needed` is false), install() publishes
  // it, discard() gives it back. Nothing may be recorded in between.
  struct room {
    unsigned char* entries;
    long long capacity;
    bool needed;
  };
  room prepare(allocater* source, long long need) const noexcept {
    if (need <= capacity_) return {nullptr, capacity_, false};
    const long long most = max_blocks(source != nullptr);
    if (need > most) return {nullptr, 0, true};
    long long capacity = capacity_ < kFirst ? kFirst : 2LL * capacity_;
    if (capacity < need) capacity = need;
    if (capacity > most) capacity = most;
    const unsigned long long bytes = (static_cast<unsigned long long>(capacity) + 1) * sizeof(void*);
    auto* a = static_cast<unsigned char*>(obtain(source, bytes, kTag, 1));
    if (a == nullptr) return {nullptr, 0, true};
    chain::store_pointer(a, allocation());  // the array it outgrows
    unsigned char* entries = a + sizeof(void*);
    if (recorded_ > 0) std::memcpy(entries, entries_, static_cast<std::size_t>(recorded_) * sizeof(void*));
    return {entries, capacity, true};
  }
  void install(const room& r) noexcept {
    if (r.entries == nullptr) return;
    chain::publish(entries_, r.entries);
    capacity_ = r.capacity;
  }
  static void discard(allocater* source, const room& r) noexcept {
    if (r.entries != nullptr) give_back(source, r.entries - sizeof(void*), 1);
  }

  // Records block number recorded() (the next), growing the array when it
  // is full. False, with nothing changed, when it could not grow.
  bool record(allocater* source, void* block) noexcept {
    if (!make_room(source, recorded_ + 1LL)) return false;
    chain::store_pointer(entries_ + static_cast<std::size_t>(recorded_) * sizeof(void*), block);
    ++recorded_;
    return true;
  }

  // Forgets the blocks recorded from number n on (which the caller gives
  // back); the arrays stay.
  void forget(int n) noexcept { recorded_ = n; }

  // Gives back every array; the table is then empty.
  void release(allocater* source) noexcept {
    void* a = allocation();
    while (a != nullptr) {
      void* older = chain::load_pointer(a);
      give_back(source, a, 1);
      a = older;
    }
    entries_ = nullptr;
    capacity_ = 0;
    recorded_ = 0;
  }

 private:
  // The allocation that holds the entries: a pointer to the one it
  // outgrew, then the entries.
  void* allocation() const noexcept { return entries_ == nullptr ? nullptr : entries_ - sizeof(void*); }

  void take(block_table& other) noexcept {
    entries_ = other.entries_;
    capacity_ = other.capacity_;
    recorded_ = other.recorded_;
    other.entries_ = nullptr;
    other.capacity_ = 0;
    other.recorded_ = 0;
  }

  unsigned char* entries_ = nullptr;  // entry k (a pointer, read with a byte copy) is block k; published
  long long capacity_ = 0;            // the entries there is room for
  int recorded_ = 0;                  // entries 0 to recorded_ - 1 hold blocks
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_TABLE_H
