// SPDX-License-Identifier: MIT
// The name index of the typed named lists (named<T>, directory<T>): a hash
// table from a name to the first element stored under it, so that find()
// takes expected constant time. Not part of the public interface; compiled
// into hosts and handed to the library by the calls declared here, so its
// layout and its hash are frozen with the soname like the untyped lists'
// fields.
//
// The table. Open addressing with linear probing over a power-of-two number
// of slots, at most three quarters full: a slot is 32 bits of the name's
// hash (0: empty; a hash whose 32 bits are 0 is stored as 1) and the
// element's 32-bit position, 8 bytes a slot. It grows fourfold (sixteen
// slots at first) when an entry would make it fuller than three quarters,
// moving the entries by their stored hashes without reading a name, and
// keeps the tables it outgrew, which a reader on another thread may still
// be probing, until reset(). At its fullest the index costs 10.7 bytes a
// name, and the tables it outgrew a third of that again: 14.2 bytes a name
// in all (at most 16 on 32-bit targets, whose table header is the same).
// Each table is one allocation through the list's allocater (tag
// "trelm::index") or from malloc, and it holds its own header: the
// allocation, the table it replaced, its number of slots and the hash
// seed.
//
// The hash. A name's bytes up to its terminator, sixteen at a time, each
// pair of words folded into the running state by one 64 x 64 -> 128-bit
// multiply (the two halves of the product xored), as wyhash does, then
// folded once more with the length: two multiplies for a name of up to 16
// bytes, one more per 16 bytes after that, and every bit of the result
// depends on every byte, so that both the slot (low bits) and the tag
// (the whole 32 bits kept) are well spread. Seeded per list from the address of its
// first table, so that which names collide is not known before the list
// exists. Keys that collide under the seed still
// find their element (a probe compares the name whenever the tag agrees);
// the worst case, every name in one run of slots, is a probe through them
// all, as in any hash table.
//
// What it holds. Each element below `indexed` whose name field holds a
// name (a zero inside the field) is either in the table or a namesake of
// an earlier element that is: a probe for a name finds the first element
// stored under it among them. Elements from `indexed` on (appended through
// the untyped list) are not in it, and a lookup scans them by name; the
// next typed append indexes them. A name rewritten in place (through the
// untyped list) leaves the index stale until rebuilt.
//
// Publication. An append publishes its element (the count) before the
// entry that points to it: the entry's position, then its hash with
// release semantics, then `indexed`. A grown or rebuilt table is written
// whole before it is published. A reader acquires `indexed`, then the
// table, then each slot's hash it probes; an entry it finds points to a
// published element unless the element is past the reader's own count
// (then no earlier element has the name, and the reader misses).

#ifndef TRELM_DETAIL_NAME_INDEX_H
#define TRELM_DETAIL_NAME_INDEX_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "trelm/detail/chain.h"
#include "trelm/detail/table.h"
#include "trelm/trelm.h"

namespace trelm {
namespace detail {

struct name_index {
  unsigned char* table = nullptr;  // the table (its header first), or null
  int indexed = 0;                 // elements below it are indexed
  int used = 0;                    // slots holding an entry
  std::uint64_t seed = 0;          // the hash seed, fixed by the first table

  // ---- the table's layout ---------------------------------------------------

  // Header: the allocation (8 bytes), the table it replaced (8), the number
  // of slots (4, then 4 unused) and the seed (8); then the slots, each a
  // hash and a position. The table starts on an 8-byte boundary inside its
  // allocation, whatever the allocater's alignment.
  static constexpr std::size_t kHeader = 32;
  static constexpr std::uint32_t kFirstSlots = 16;
  static constexpr std::uint32_t kGrowth = 4;

  struct slot {
    std::uint32_t hash;  // 32 bits of the name's hash; 0: empty
    std::int32_t pos;    // the element's position
  };

  static std::size_t bytes_for(std::uint32_t slots) noexcept { return kHeader + sizeof(slot) * slots + 8; }
  static std::uint32_t slots_of(const unsigned char* t) noexcept {
    std::uint32_t n;
    std::memcpy(&n, t + 16, sizeof n);
    return n;
  }
  static std::uint64_t seed_of(const unsigned char* t) noexcept {
    std::uint64_t s;
    std::memcpy(&s, t + 24, sizeof s);
    return s;
  }
  static slot* slots(unsigned char* t) noexcept { return static_cast<slot*>(static_cast<void*>(t + kHeader)); }

  // Whether one more entry would make the table fuller than three quarters.
  bool full() const noexcept { return table == nullptr || 4ull * static_cast<unsigned>(used + 1) > 3ull * slots_of(table); }

  // ---- the hash ---------------------------------------------------------------

  static std::uint64_t load8(const unsigned char* p) noexcept {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  static std::uint64_t load4(const unsigned char* p) noexcept {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  }

  // The 128-bit product of a and b, its two halves folded together: one
  // multiply where the compiler has a 128-bit type, four 32-bit ones where
  // it has not (fold_halves(), the same result).
  static std::uint64_t fold(std::uint64_t a, std::uint64_t b) noexcept {
#if defined(__SIZEOF_INT128__)
    __extension__ typedef unsigned __int128 wide;
    const wide r = static_cast<wide>(a) * b;
    return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
#else
    return fold_halves(a, b);
#endif
  }
  static std::uint64_t fold_halves(std::uint64_t a, std::uint64_t b) noexcept {
    const std::uint64_t ah = a >> 32, al = a & 0xffffffffu, bh = b >> 32, bl = b & 0xffffffffu;
    const std::uint64_t hh = ah * bh, hl = ah * bl, lh = al * bh, ll = al * bl;
    const std::uint64_t mid = (ll >> 32) + (hl & 0xffffffffu) + (lh & 0xffffffffu);
    const std::uint64_t lo = (mid << 32) | (ll & 0xffffffffu);
    const std::uint64_t hi = hh + (hl >> 32) + (lh >> 32) + (mid >> 32);
    return lo ^ hi;
  }

  // The hash of the n bytes at p (a name without its terminator): the
  // bytes taken sixteen at a time (the first and the last eight, which
  // overlap when n is below 16) into folded 128-bit products.
  static std::uint64_t hash(const void* p, std::size_t n, std::uint64_t seed) noexcept {
    constexpr std::uint64_t k0 = 0xa0761d6478bd642full, k1 = 0xe7037ed1a0b428dbull, k2 = 0x8ebc6af09c88c6e3ull;
    const auto* b = static_cast<const unsigned char*>(p);
    const std::uint64_t length = n;
    std::uint64_t s = seed ^ k0, x = 0, y = 0;
    if (n <= 16) {
      if (n >= 8) {
        x = load8(b);
        y = load8(b + n - 8);
      } else if (n >= 4) {
        x = load4(b);
        y = load4(b + n - 4);
      } else if (n > 0) {
        x = (static_cast<std::uint64_t>(b[0]) << 16) | (static_cast<std::uint64_t>(b[n >> 1]) << 8) | b[n - 1];
      }
    } else {
      for (; n > 16; n -= 16, b += 16) s = fold(load8(b) ^ k1, load8(b + 8) ^ s);
      x = load8(b + n - 16);
      y = load8(b + n - 8);
    }
    return fold(k2 ^ length, fold(x ^ k1, y ^ s));
  }

  // The 32 bits of a hash a slot keeps: never 0.
  static std::uint32_t kept(std::uint64_t h) noexcept {
    const auto k = static_cast<std::uint32_t>(h ^ (h >> 32));
    return k != 0 ? k : 1;
  }

  // Whether `field` (a name field, with at least n + 1 bytes) holds exactly
  // the name of n bytes at `key`: the key, then its terminator.
  static bool holds(const unsigned char* field, const char* key, std::size_t n) noexcept {
    const auto* k = reinterpret_cast<const unsigned char*>(key);
    if (n >= 8) {
      for (std::size_t i = 0; i + 8 <= n; i += 8) {
        if (load8(field + i) != load8(k + i)) return false;
      }
      if (load8(field + n - 8) != load8(k + n - 8)) return false;
    } else if (n >= 4) {
      if (load4(field) != load4(k) || load4(field + n - 4) != load4(k + n - 4)) return false;
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        if (field[i] != k[i]) return false;
      }
    }
    return field[n] == 0;
  }

  // ---- probing ------------------------------------------------------------------

  // Probes table `t` for a name whose kept hash is k: the position of an
  // entry with that hash whose element's name equals it (same(pos) says
  // whether it does), or -1; *empty is the slot where the probe ended (the
  // first empty one). Reads each slot's hash with acquire semantics.
  template <class Same>
  static int probe(unsigned char* t, std::uint32_t k, Same same, std::uint32_t* empty) noexcept {
    const std::uint32_t mask = slots_of(t) - 1;
    slot* s = slots(t);
    for (std::uint32_t i = k & mask;; i = (i + 1) & mask) {
      const std::uint32_t h = chain::published(s[i].hash);
      if (h == 0) {
        *empty = i;
        return -1;
      }
      if (h == k && same(s[i].pos)) return s[i].pos;
    }
  }

  // Asks for the cache line of the slot a probe for kept hash k starts at.
  void prefetch(std::uint32_t k) const noexcept {
#if defined(__GNUC__)
    __builtin_prefetch(slots(table) + (k & (slots_of(table) - 1)));
#else
    (void)k;
#endif
  }

  // Puts an entry for element `pos` with kept hash k into slot i of the
  // table, which an unsuccessful probe for it ended at: the position, then
  // the hash that makes the entry visible.
  void put(std::uint32_t i, std::uint32_t k, int pos) noexcept {
    slot* s = slots(table);
    s[i].pos = pos;
    chain::publish(s[i].hash, k);
    ++used;
  }
};

// What the library does for the name index. Each takes the named list
// (named<T>'s or directory<T>'s untyped list), its table of blocks (to
// reach an element by position) and its index.

// Makes the index hold every element of the list (indexing those that
// appends through the untyped list added) with room for one more entry,
// growing the table (or obtaining the first) as need be. True when it
// does; false, with the index still true to the list as far as it goes,
// when no table could be had.
TRELM_API bool prepare_index(namedobjlist& list, const block_table& blocks, name_index& index) noexcept;

// Builds the index afresh from the names as they are now (after names were
// rewritten in place), giving the old tables back. True when it is built;
// false when no table could be had: the index is then empty (lookups scan
// the names) until the next typed append or rebuild builds it.
TRELM_API bool rebuild_index(namedobjlist& list, const block_table& blocks, name_index& index) noexcept;

// Gives every table of the index back; the index is then empty.
TRELM_API void release_index(namedobjlist& list, name_index& index) noexcept;

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_NAME_INDEX_H
