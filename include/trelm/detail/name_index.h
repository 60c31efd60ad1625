// SPDX-License-Identifier: MIT
// The name index of the typed named lists (named<T>, directory<T>): a hash
// table from a name to the first element stored under it, so that find()
// takes expected constant time. Not part of the public interface;
// compiled into hosts, and written and read only here: the library never
// sees it, and its layout and hash are no part of the binary interface.
//
// The table. Open addressing over a power-of-two number of slots, probed
// at triangular steps (1, 2, 3, ... slots on: every slot in turn, and runs
// that stay short), at most three quarters full: a slot is 32 bits of the name's
// hash (0: empty; a hash whose 32 bits are 0 is kept as 1) and the
// element's position, 8 bytes a slot. It doubles (sixteen slots at first)
// when an entry would make it fuller than three quarters, moving the
// entries by their kept hashes without reading a name, and keeps the tables
// it outgrew, which a reader on another thread may still be probing, until
// reset. Each table is one allocation through the list's allocater (tag
// "trelm::index") or from the heap, whatever its alignment; it holds its
// own header (the allocation, the table it replaced, the seed, the mask).
// Memory, the outgrown tables included: 21.7 bytes a name at the index's
// fullest (just before it doubles) and 43 just after it doubled, as
// test/name_index_test.cpp measures (10.7 and 21.3 in the table in use).
//
// Limits. Positions and counts are ints; from the heap a table grows to
// 2^32 slots, enough for INT_MAX names. A host allocater is asked for at
// most INT_MAX bytes, so with one a table stops at 2^27 slots (2^28 on
// 32-bit targets, whose header is smaller too): max_names() names, after
// which a name not yet stored cannot be added (namesakes still can).
//
// The hash. A name's bytes (without its zero), sixteen at a time, each pair
// of words folded into the running state by one 64 x 64 -> 128-bit
// multiply whose two halves are xored; both operands of every multiply hold
// a secret (the seed, or a state derived from it), so no input can zero
// one without knowing the seed, and the seed reaches every bit of the
// result. Seeded per list from the address of its first table, so that
// which names collide is not known before the list exists.
//
// The guard. Should names pile into one run of slots all the same (a seed
// guessed, or a weakness not foreseen), an add whose probe runs past
// kLongRun slots rebuilds the table under a new seed; at most once per
// doubling of the names since the last rebuild, so that rebuilds cost
// constant time per add however often they are asked for.
//
// What it holds. Every element below the count is either in the table or
// a namesake of an earlier element that is; a name field with no zero in
// it holds no name and is not in it. Publication: an add writes its entry
// (the position, then the hash with release semantics) before the count
// that shows its element; a grown or rebuilt table is written whole before
// it is published. A reader acquires the count, then the table, then each
// hash it probes; an entry for an element at or past the reader's count is
// not yet the reader's to see, and is passed over unread.

#ifndef TRELM_DETAIL_NAME_INDEX_H
#define TRELM_DETAIL_NAME_INDEX_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>


#include "trelm/detail/chain.h"
#include "trelm/detail/memory.h"
#include "trelm/detail/names.h"
#include "trelm/trelm.h"

namespace trelm {
namespace detail {

class name_index {
  struct table;  // one table of slots, and its header (below)

 public:
  static constexpr const char* kTag = "trelm::index";
  static constexpr std::size_t kFirstSlots = 16;
  static constexpr int kLongRun = 64;  // a probe this long asks for a new seed

  name_index() noexcept = default;
  name_index(const name_index&) = delete;
  name_index& operator=(const name_index&) = delete;
  name_index(name_index&& other) noexcept { take(other); }
  name_index& operator=(name_index&& other) noexcept {
    if (this != &other) take(other);
    return *this;
  }

  // The most distinct names the index can hold with a host allocater
  // (true) or the heap (false).
  static long long max_names(bool allocater) noexcept {
    const unsigned long long names = max_slots(allocater) / 4 * 3;
    return names < static_cast<unsigned long long>(INT_MAX) ? static_cast<long long>(names) : INT_MAX;
  }

  // ---- readers --------------------------------------------------------------

  // The position of the first of the first n elements named exactly `key`
  // (which must be findable()), or -1. name_at(p) is the name field of
  // element p < n. Safe beside the appender for n up to the published
  // count.
  template <class NameAt>
  int find(std::string_view key, int n, NameAt&& name_at) const noexcept {
    const table* t = chain::published(table_);
    if (t == nullptr) return -1;
    const std::uint32_t k = kept(hash(key.data(), key.size(), t->seed));
    const slot* s = t->slots();
    for (std::size_t i = k & t->mask, step = 1;; i = (i + step++) & t->mask) {
      const std::uint32_t h = chain::published(s[i].hash);
      if (h == 0) return -1;
      if (h == k && s[i].pos < n && names::equal(name_at(s[i].pos), key.data(), key.size())) return s[i].pos;
    }
  }

  // ---- the appender -----------------------------------------------------------

  // Where an add of a name goes: the first element already under it
  // (found >= 0), or the empty slot its entry takes.
  struct spot {
    int found;
    std::uint32_t hash;
    std::size_t slot;
  };

  // Looks `key` up among the elements and, when it is not there, makes
  // room for its entry (obtaining or growing the table through `source`).
  // name_at(q) is the name field of element q. False, with
  // the index as it was, when the name is new and no room could be had.
  template <class NameAt>
  bool prepare(allocater* source, std::string_view key, NameAt&& name_at, spot* out) noexcept {
    if (table_ != nullptr) {
      *out = probe(table_, key, name_at);
      if (out->found >= 0) return true;
      if (!full(used_ + 1)) {
        if (run_ > kLongRun && used_ >= reseed_at_) {
          // A run this long is no accident: a new seed, if a table can be had.
          if (rebuild(source, table_->mask + 1, fresh_seed(), name_at)) *out = probe(table_, key, name_at);
        }
        return true;
      }
    }
    if (!grow(source, static_cast<long long>(used_) + 1, name_at)) return false;
    *out = probe(table_, key, name_at);
    return true;
  }

  // Files element `pos` under the name prepare() found absent.
  void insert(const spot& at, int pos) noexcept {
    slot* s = table_->slots();
    s[at.slot].pos = pos;
    chain::publish(s[at.slot].hash, at.hash);
    ++used_;
  }

  // Room for `more` entries beyond those there are, so that adds of that
  // many new names obtain no table, in the steps of a caller that must
  // obtain everything before it changes anything: prepare() obtains and
  // fills the grown table without publishing it (ready() false when none
  // could be had), install() publishes it, discard() gives it back. Nothing
  // may be added in between.
  struct grown {
    table* t;     // the grown table, or null
    bool needed;  // whether the table must grow
  };
  static grown none() noexcept { return {nullptr, false}; }
  static bool ready(const grown& g) noexcept { return g.t != nullptr || !g.needed; }
  template <class NameAt>
  grown prepare(allocater* source, long long more, NameAt&& name_at) noexcept {
    const long long need = static_cast<long long>(used_) + more;
    if (table_ != nullptr && !full(need)) return none();
    const unsigned long long slots = slots_for(need);
    if (slots == 0) return {nullptr, true};
    return {filled(source, static_cast<std::size_t>(slots), table_ != nullptr ? table_->seed : 0, name_at), true};
  }
  void install(const grown& g) noexcept {
    if (g.t != nullptr) chain::publish(table_, g.t);
  }
  static void discard(allocater* source, const grown& g) noexcept {
    if (g.t != nullptr) give_back(source, g.t->allocation, 1);
  }

  // Indexes the first `count` elements afresh (a list handed over by
  // untyped code): each whose field holds a name, unless an earlier one
  // has it. `namesize` is the field's width. False, with the index as it
  // was, when no table could be had.
  template <class NameAt>
  bool build(allocater* source, int count, int namesize, NameAt&& name_at) noexcept {
    if (!grow(source, count + 1LL, name_at)) return false;
    for (int p = 0; p < count; ++p) {
      const unsigned char* field = name_at(p);
      const std::size_t len = names::length(field, static_cast<std::size_t>(namesize));
      if (len == static_cast<std::size_t>(namesize)) continue;  // no zero: no name
      const std::string_view key(reinterpret_cast<const char*>(field), len);
      const spot at = probe(table_, key, name_at);
      if (at.found < 0) insert(at, p);
    }
    return true;
  }

  // Gives back every table; the index is then empty.
  void release(allocater* source) noexcept {
    table* t = table_;
    while (t != nullptr) {
      table* older = t->replaced;
      give_back(source, t->allocation, 1);
      t = older;
    }
    table_ = nullptr;
    used_ = 0;
    reseed_at_ = 0;
    run_ = 0;
  }

  // ---- the hash ---------------------------------------------------------------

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

  // The hash of the n bytes at p (a name without its zero) under `seed`:
  // the bytes sixteen at a time (the first and the last eight, which
  // overlap when n is below 16) into folded products whose operands are
  // each xored with a secret: the seed-derived s1 on one side, the running
  // state (the seed at first) on the other.
  static std::uint64_t hash(const void* p, std::size_t n, std::uint64_t seed) noexcept {
    constexpr std::uint64_t k1 = 0xe7037ed1a0b428dbull, k2 = 0x8ebc6af09c88c6e3ull;
    const auto* b = static_cast<const unsigned char*>(p);
    const std::uint64_t length = n;
    const std::uint64_t s1 = seed ^ k1;
    std::uint64_t s = seed, x = 0, y = 0;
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
      for (; n > 16; n -= 16, b += 16) s = fold(load8(b) ^ s1, load8(b + 8) ^ s);
      x = load8(b + n - 16);
      y = load8(b + n - 8);
    }
    return fold(fold(x ^ s1, y ^ s) ^ length, seed ^ k2);
  }

  // The 32 bits of a hash a slot keeps: never 0.
  static std::uint32_t kept(std::uint64_t h) noexcept {
    const auto k = static_cast<std::uint32_t>(h ^ (h >> 32));
    return k != 0 ? k : 1;
  }

  // For tests: the seed of the table in use (0 before the first), and how
  // many entries it holds.
  std::uint64_t seed() const noexcept { return table_ != nullptr ? table_->seed : 0; }
  int size() const noexcept { return used_; }

 private:
  struct slot {
    std::uint32_t hash;  // the kept hash; 0: empty
    std::int32_t pos;    // the element's position
  };

  struct table {
    void* allocation;  // what obtain() gave, which the table starts in
    table* replaced;   // the table this one outgrew, or null
    std::uint64_t seed;
    std::size_t mask;  // slots - 1
    slot* slots() noexcept { return reinterpret_cast<slot*>(this + 1); }
    const slot* slots() const noexcept { return reinterpret_cast<const slot*>(this + 1); }
  };

  static std::size_t bytes_for(std::size_t slots) noexcept {
    return sizeof(table) + sizeof(slot) * slots + alignof(table) - 1;
  }

  // The most slots a table may have: a power of two whose bytes an
  // allocater's int (or the heap's ptrdiff_t) holds, and at most 2^32,
  // which the kept hashes address.
  static unsigned long long max_slots(bool allocater) noexcept {
    const unsigned long long limit =
        allocater ? static_cast<unsigned long long>(INT_MAX) : static_cast<unsigned long long>(PTRDIFF_MAX);
    unsigned long long slots = kFirstSlots;
    while (slots < (1ull << 32) && sizeof(table) + sizeof(slot) * (slots * 2) + alignof(table) - 1 <= limit) slots *= 2;
    return slots;
  }

  // A word of a name, which hash() reads only where the name has it. g++
  // inlines hash() into calls with a name of known length and, at -O3,
  // warns about the reads of the branches that length rules out: the
  // warning is turned off here, for these two reads alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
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
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

  // Whether `entries` entries make the table fuller than three quarters.
  bool full(long long entries) const noexcept {
    return 4 * static_cast<unsigned long long>(entries) > 3 * (static_cast<unsigned long long>(table_->mask) + 1);
  }

  // Probes table t for `key`: the first element under it, or the empty
  // slot where its entry goes; notes the run's length.
  template <class NameAt>
  spot probe(const table* t, std::string_view key, NameAt& name_at) noexcept {
    const std::uint32_t k = kept(hash(key.data(), key.size(), t->seed));
    const slot* s = t->slots();
    int run = 0;
    for (std::size_t i = k & t->mask, step = 1;; i = (i + step++) & t->mask, ++run) {
      if (s[i].hash == 0) {
        run_ = run;
        return spot{-1, k, i};
      }
      if (s[i].hash == k && names::equal(name_at(s[i].pos), key.data(), key.size())) {
        run_ = run;
        return spot{s[i].pos, k, i};
      }
    }
  }

  // A table of `slots` slots and no entry, under `seed`, remembering the
  // table in use; null when none could be had.
  table* new_table(allocater* source, std::size_t slots, std::uint64_t seed) noexcept {
    const std::size_t bytes = bytes_for(slots);
    void* a = obtain(source, bytes, kTag, 1);
    if (a == nullptr) return nullptr;
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(a) + alignof(table) - 1) & ~(alignof(table) - 1);
    auto* t = reinterpret_cast<table*>(at);
    t->allocation = a;
    t->replaced = table_;
    t->seed = seed != 0 ? seed : (fold(static_cast<std::uint64_t>(at) ^ 0x9e3779b97f4a7c15ull, 0xd1b54a32d192ed03ull) | 1);
    t->mask = slots - 1;
    std::memset(static_cast<void*>(t->slots()), 0, sizeof(slot) * slots);
    return t;
  }

  // A seed for a rebuild: the one in use, stirred with where this index is.
  std::uint64_t fresh_seed() const noexcept {
    return fold(table_->seed ^ reinterpret_cast<std::uintptr_t>(table_), 0xa0761d6478bd642full) | 1;
  }

  // The slots (a power of two, doubling from the table in use or sixteen)
  // that hold `entries` entries at most three quarters full; 0 when that is
  // more than a table may have.
  unsigned long long slots_for(long long entries) const noexcept {
    if (entries > max_names(false)) return 0;
    unsigned long long slots = table_ != nullptr ? table_->mask + 1ull : kFirstSlots;
    while (4 * static_cast<unsigned long long>(entries) > 3ull * slots) slots *= 2;
    return slots;
  }

  // Moves to a table that holds `entries` entries at most three quarters
  // full, under the seed in use. False, with nothing changed, when none
  // could be had or none can be that large.
  template <class NameAt>
  bool grow(allocater* source, long long entries, NameAt& name_at) noexcept {
    if (entries > max_names(source != nullptr)) return false;
    const unsigned long long slots = slots_for(entries);
    if (slots == 0 || slots > max_slots(source != nullptr)) return false;
    if (table_ != nullptr && slots == table_->mask + 1) return true;
    return rebuild(source, static_cast<std::size_t>(slots), table_ != nullptr ? table_->seed : 0, name_at);
  }

  // Moves every entry into a new table of `slots` slots under `seed` (0:
  // the first table's own), published whole; the old one stays for readers.
  template <class NameAt>
  bool rebuild(allocater* source, std::size_t slots, std::uint64_t seed, NameAt& name_at) noexcept {
    table* t = filled(source, slots, seed, name_at);
    if (t == nullptr) return false;
    if (table_ != nullptr && t->seed != table_->seed) reseed_at_ = 2 * used_ + 1;
    chain::publish(table_, t);
    return true;
  }

  // A new table of `slots` slots under `seed` holding every entry of the
  // table in use, not published; null when none could be had or none can
  // be that large. Entries move by their kept hashes under the same seed,
  // and are hashed afresh from their names under a new one.
  template <class NameAt>
  table* filled(allocater* source, std::size_t slots, std::uint64_t seed, NameAt& name_at) noexcept {
    if (slots > max_slots(source != nullptr)) return nullptr;
    table* t = new_table(source, slots, seed);
    if (t == nullptr || table_ == nullptr) return t;
    const bool rehash = t->seed != table_->seed;
    const slot* from = table_->slots();
    slot* to = t->slots();
    for (std::size_t i = 0; i <= table_->mask; ++i) {
      if (from[i].hash == 0) continue;
      std::uint32_t k = from[i].hash;
      if (rehash) {
        const unsigned char* field = name_at(from[i].pos);
        k = kept(hash(field, std::strlen(reinterpret_cast<const char*>(field)), t->seed));
      }
      std::size_t j = k & t->mask;
      for (std::size_t step = 1; to[j].hash != 0; ++step) j = (j + step) & t->mask;
      to[j].hash = k;
      to[j].pos = from[i].pos;
    }
    return t;
  }

  void take(name_index& other) noexcept {
    table_ = other.table_;
    used_ = other.used_;
    reseed_at_ = other.reseed_at_;
    run_ = 0;
    other.table_ = nullptr;
    other.used_ = 0;
    other.reseed_at_ = 0;
  }

  table* table_ = nullptr;  // the table in use (published), or null
  int used_ = 0;            // entries in it
  int reseed_at_ = 0;       // the entries from which a long run may ask for a new seed
  int run_ = 0;             // the length of the last probe's run
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_NAME_INDEX_H
