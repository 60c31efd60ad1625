// SPDX-License-Identifier: MIT
// The name index of the typed named lists (named<T>, directory<T>): a hash
// table from a name to the first element stored under it, so that find()
// takes expected constant time. Not part of the public interface;
// compiled into hosts, and written and read only here: the library never
// sees it, and its layout and hash are no part of the binary interface.
//
// The table. Open addressing over a power-of-two number of groups, probed
// at triangular steps (1, 2, 3, ... groups on: every group in turn). A
// group is sixteen bytes of metadata, fifteen tags and an overflow byte,
// and fifteen 4-byte positions kept apart, in an array of their own, so
// that a probe reads the small metadata array alone until a tag matches:
// a miss among a million names touches one line of about 2 MB of tags.
// A tag is the top byte of the name's hash (0: an empty slot; a hash whose
// top byte is 0 takes 1); a group fills its slots in order, nothing ever
// leaves it, and an add whose probe passes a full group sets one of eight
// bits (chosen by three more bits of the hash) in its overflow byte. A
// probe compares the sixteen bytes with the tag at once (SSE2 on x86-64, a
// word at a time elsewhere), checks the name of each match, and stops at
// the first group whose overflow byte lacks its bit: almost always the
// first. At most seven eighths of the slots are used (about 13 names a
// group); an entry that would make it fuller doubles the table (two
// groups at first) and moves every entry, hashing each name again from
// its element through name_at(): a position keeps no hash (four bytes
// more a slot would take the index past 12 bytes a name at its fullest).
// The tables it outgrew stay, for the readers on other threads that may
// still be probing them, until reset.
// Each table is one allocation through the list's allocater (tag
// "trelm::index") or from the heap, whatever its alignment; it holds its
// own header (the seed, the mask, the table it replaced, the allocation).
// Memory, 76 bytes for fifteen slots plus a header of 24 bytes (and up to
// 7 to align it) a table, the outgrown tables included: 11.6 bytes a name
// at the index's fullest (just before it doubles) and 23.2 just after it
// doubled, as test/name_index_test.cpp measures (5.8 and 11.6 in the
// table in use).
//
// Limits. Positions and counts are ints; from the heap a table grows to
// 2^28 groups, enough for INT_MAX names. A host allocater is asked for at
// most INT_MAX bytes, so with one a table stops at 2^24 groups:
// max_names() names, after which a name not yet stored cannot be added
// (namesakes still can).
//
// The hash. A name's bytes (without its zero), sixteen at a time, each pair
// of words folded into the running state by one 64 x 64 -> 128-bit
// multiply whose two halves are xored; both operands of every multiply hold
// a secret (the seed, or a state derived from it), so no input can zero
// one without knowing the seed, and the seed reaches every bit of the
// result. The low bits pick the group, the top byte is the tag, bits 53 to
// 55 the overflow bit. Seeded per list from the address of its first
// table, so that which names collide is not known before the list exists.
//
// The guard. Should names pile into one run of groups all the same (a seed
// guessed, or a weakness not foreseen), an add whose probe passes more
// than kLongRun full groups rebuilds the table under a new seed; at most
// once per doubling of the names since the last rebuild, so that rebuilds
// cost constant time per add however often they are asked for.
//
// What it holds. Every element below the count is either in the table or
// a namesake of an earlier element that is; a name field with no zero in
// it holds no name and is not in it.
//
// Publication: the rule at the top of trelm/detail/chain.h, applied to
// the index. The metadata are words (eight bytes, four
// on 32-bit targets), and a word is only ever stored whole, with release
// semantics, and loaded whole, with acquire; positions and headers are
// plain memory, written before the word or the table pointer that shows
// them. An add sets the overflow bits of the full groups it passes (each a
// word store), writes its position, then stores the word that holds its
// tag, all before the count that shows its element. A grown or rebuilt
// table is written whole, then published by the table pointer (release);
// after that only adds write it. A reader acquires the count n, then the
// table pointer, then each metadata word it probes, and reads a position
// only behind a tag it loaded, so every position it reads was written
// before the word it loaded. While an add fills a group a reader sees the
// word before it (the slot empty: the new element is at or past n, not
// the reader's) or after it; while the table grows it probes the table it
// loaded, old or new, each of which holds every element below n. An entry
// whose position is at or past n is passed over, its name unread; so is
// an overflow bit not yet seen, which only an element past n can need.

#ifndef TRELM_DETAIL_NAME_INDEX_H
#define TRELM_DETAIL_NAME_INDEX_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if (defined(__SSE2__) || defined(_M_X64)) && (defined(__x86_64__) || defined(_M_X64))
#include <emmintrin.h>
#define TRELM_INDEX_SSE2 1
#else
#define TRELM_INDEX_SSE2 0
#endif

#include "trelm/detail/chain.h"
#include "trelm/detail/memory.h"
#include "trelm/detail/names.h"
#include "trelm/trelm.h"

namespace trelm {
namespace detail {

class name_index {
  struct table;  // one table of groups, and its header (below)

 public:
  static constexpr const char* kTag = "trelm::index";
  static constexpr std::size_t kGroupSlots = 15;  // entries a group holds
  static constexpr std::size_t kFirstGroups = 2;
  static constexpr int kLongRun = 32;  // full groups passed: a probe this long asks for a new seed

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
    const unsigned long long names = capacity(max_groups(allocater));
    return names < static_cast<unsigned long long>(INT_MAX) ? static_cast<long long>(names) : INT_MAX;
  }

  // ---- readers --------------------------------------------------------------

  // The position of the first of the first n elements named exactly `key`
  // (which must fit a field), or -1 (also when `key` holds a zero byte).
  // name_at(p) is the name field of element p < n. Safe beside the
  // appender for n up to the published count.
  template <class NameAt>
  int find(std::string_view key, int n, NameAt&& name_at) const noexcept {
    int pos = -1;
    (void)find_field(key, n, name_at, &pos);
    return pos;
  }

  // find(), giving that element's name field as name_at() gave it (null
  // on a miss), so that a hit ends at the field it compared rather than
  // at a second walk from its position; *pos, when given, is set to the
  // position on a hit.
  template <class NameAt>
  auto find_field(std::string_view key, int n, NameAt&& name_at, int* pos = nullptr) const noexcept
      -> decltype(name_at(0)) {
    const table* t = chain::published(table_);
    if (t == nullptr) return nullptr;
    const std::uint64_t h = hash(key.data(), key.size(), t->seed);
    const unsigned tag = tag_of(h), flag = flag_of(h);
    const std::size_t mask = t->mask;
    std::size_t g = home(h, mask);
    // The home group's positions are fetched while its tags are compared:
    // a hit then waits for one of the two, not both in turn.
    fetch(t->positions(g));
    for (std::size_t step = 1;; g = (g + step++) & mask) {
      const group l = load(t->tags(g));
      for (unsigned m = match(l, tag); m != 0; m &= m - 1) {
        const int p = t->positions(g)[lowest(m)];
        if (p >= n) continue;
        const auto field = name_at(p);
        if (names::equal(field, key.data(), key.size())) {
          if (pos != nullptr) *pos = p;
          return field;
        }
      }
      if ((overflow(l) & flag) == 0 || step > mask) return nullptr;
    }
  }

  // ---- the appender -----------------------------------------------------------

  // Where an add of a name goes: the first element already under it
  // (found >= 0), or the empty slot its entry takes (group and slot) and
  // the hash that placed it.
  struct spot {
    int found;
    std::uint64_t hash;
    std::size_t group;
    unsigned slot;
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
      if (!full(used_ + 1LL)) {
        if (run_ > kLongRun && used_ >= reseed_at_) {
          // A run this long is no accident: a new seed, if a table can be had.
          if (rebuild(source, table_->mask + std::size_t{1}, fresh_seed(), name_at)) *out = probe(table_, key, name_at);
        }
        return true;
      }
    }
    if (!grow(source, static_cast<long long>(used_) + 1, name_at)) return false;
    *out = probe(table_, key, name_at);
    return true;
  }

  // Files element `pos` under the name prepare() found absent: the
  // overflow bits of the full groups its probe passed, its position, then
  // its tag (see the publication rule above).
  void insert(const spot& at, int pos) noexcept {
    table* t = table_;
    const std::size_t mask = t->mask;
    const unsigned flag = flag_of(at.hash);
    for (std::size_t g = home(at.hash, mask), step = 1; g != at.group; g = (g + step++) & mask) {
      if ((overflow(load(t->tags(g))) & flag) == 0) put(t->tags(g), kGroupSlots, flag, true);
    }
    t->positions(at.group)[at.slot] = pos;
    put(t->tags(at.group), at.slot, tag_of(at.hash), true);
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
    const unsigned long long groups = groups_for(need);
    if (groups == 0) return {nullptr, true};
    return {filled(source, static_cast<std::size_t>(groups), table_ != nullptr ? table_->seed : 0, name_at), true};
  }
  void install(const grown& g) noexcept {
    if (g.t != nullptr) chain::publish(table_, g.t);
  }
  static void discard(allocater* source, const grown& g) noexcept {
    if (g.t != nullptr) give_back(source, g.t->allocation(), 1);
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
      give_back(source, t->allocation(), 1);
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

  // What of a hash the index uses: the low bits pick the group (home()
  // under a mask), the top byte is the tag (never 0, which marks an empty
  // slot), and bits 53 to 55 choose the overflow bit.
  static std::size_t home(std::uint64_t h, std::size_t mask) noexcept { return static_cast<std::uint32_t>(h) & mask; }
  static unsigned tag_of(std::uint64_t h) noexcept {
    const auto t = static_cast<unsigned>(h >> 56);
    return t != 0 ? t : 1;
  }
  static unsigned flag_of(std::uint64_t h) noexcept { return 1u << static_cast<unsigned>((h >> 53) & 7); }

  // The sixteen metadata bytes of a group as loaded: slot j's tag is byte
  // j, the overflow byte is byte 15. Byte j is bits 8 (j % W) up of word
  // j / W, W the bytes of a word, whatever the byte order.
#if UINTPTR_MAX > 0xffffffffu
  using word = std::uint64_t;
#else
  using word = std::uint32_t;
#endif
  static constexpr std::size_t kWordBytes = sizeof(word);
  static constexpr std::size_t kGroupWords = 16 / sizeof(word);
  struct group {
    word w[kGroupWords];
  };

  // The slots of group l whose tag is `tag` (0: the empty ones), a bit
  // each (bit j: slot j), the overflow byte left out.
  static unsigned match(const group& l, unsigned tag) noexcept {
#if TRELM_INDEX_SSE2
    const __m128i bytes = _mm_set_epi64x(static_cast<long long>(l.w[1]), static_cast<long long>(l.w[0]));
    const __m128i same = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(tag)));
    return static_cast<unsigned>(_mm_movemask_epi8(same)) & 0x7fffu;
#else
    return match_words(l, tag);
#endif
  }

  // match() a word at a time, exactly: a byte's high bit, after it is
  // xored with the tag, says whether any of its bits is left, the low
  // seven added up without a carry into the next byte; one multiply
  // gathers the high bits of the bytes.
  static unsigned match_words(const group& l, unsigned tag) noexcept {
    const word ones = ~word{0} / 0xffu;  // 0x01 in every byte
    const word low7 = ones * 0x7fu;
    const word wanted = ones * tag;
    unsigned m = 0;
    for (std::size_t k = 0; k < kGroupWords; ++k) {
      const word x = l.w[k] ^ wanted;
      const word zero = ~(((x & low7) + low7) | x | low7);  // 0x80 in each byte that is 0
      m |= gather(zero) << (k * kWordBytes);
    }
    return m & 0x7fffu;
  }

  // The overflow byte of group l.
  static unsigned overflow(const group& l) noexcept {
    return static_cast<unsigned>(l.w[kGroupWords - 1] >> (8 * (kWordBytes - 1))) & 0xffu;
  }

  // For tests: the seed of the table in use (0 before the first), how
  // many entries it holds, and how many groups it has.
  std::uint64_t seed() const noexcept { return table_ != nullptr ? table_->seed : 0; }
  int size() const noexcept { return used_; }
  std::size_t groups() const noexcept { return table_ != nullptr ? table_->mask + std::size_t{1} : 0; }

 private:
  struct table {
    std::uint64_t seed;
    table* replaced;       // the table this one outgrew, or null
    std::uint32_t mask;    // groups - 1
    std::uint32_t offset;  // of the table from the start of its allocation
    word* tags(std::size_t g) noexcept { return reinterpret_cast<word*>(this + 1) + g * kGroupWords; }
    const word* tags(std::size_t g) const noexcept {
      return reinterpret_cast<const word*>(this + 1) + g * kGroupWords;
    }
    std::int32_t* positions(std::size_t g) noexcept {
      return reinterpret_cast<std::int32_t*>(tags(mask + std::size_t{1})) + g * kGroupSlots;
    }
    const std::int32_t* positions(std::size_t g) const noexcept {
      return reinterpret_cast<const std::int32_t*>(tags(mask + std::size_t{1})) + g * kGroupSlots;
    }
    void* allocation() noexcept { return reinterpret_cast<unsigned char*>(this) - offset; }
  };
  static constexpr std::size_t kGroupBytes = 16 + kGroupSlots * sizeof(std::int32_t);

  static unsigned long long bytes_for(unsigned long long groups) noexcept {
    return sizeof(table) + kGroupBytes * groups + alignof(table) - 1;
  }
  // The names a table of `groups` groups holds: seven eighths of its slots.
  static unsigned long long capacity(unsigned long long groups) noexcept { return groups * kGroupSlots * 7 / 8; }

  // The most groups a table may have: a power of two whose bytes an
  // allocater's int (or the heap's ptrdiff_t) holds, and at most 2^28,
  // which hold more than INT_MAX names.
  static unsigned long long max_groups(bool allocater) noexcept {
    const unsigned long long limit =
        allocater ? static_cast<unsigned long long>(INT_MAX) : static_cast<unsigned long long>(PTRDIFF_MAX);
    unsigned long long groups = kFirstGroups;
    while (groups < (1ull << 28) && bytes_for(groups * 2) <= limit) groups *= 2;
    return groups;
  }

  // The bits set in the high bit of each byte of z, a bit a byte.
  static unsigned gather(word z) noexcept {
#if UINTPTR_MAX > 0xffffffffu
    return static_cast<unsigned>(((z >> 7) * 0x0102040810204080ull) >> 56);
#else
    return static_cast<unsigned>(static_cast<std::uint32_t>((z >> 7) * 0x10204080u) >> 28);
#endif
  }

  // The lowest bit set in m (not 0).
  static unsigned lowest(unsigned m) noexcept {
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctz(m));
#else
    unsigned i = 0;
    for (; (m & 1u) == 0; m >>= 1) ++i;
    return i;
#endif
  }

  // A group's metadata words, each loaded whole with acquire semantics.
  static group load(const word* g) noexcept {
    group l;
    for (std::size_t k = 0; k < kGroupWords; ++k) l.w[k] = chain::published(g[k]);
    return l;
  }

  // Ors `bits` into byte j of a group (a tag into an empty slot, or an
  // overflow bit into byte 15) by storing its word whole: published, with
  // release semantics, in a table readers may see.
  static void put(word* g, std::size_t j, unsigned bits, bool publish) noexcept {
    word& w = g[j / kWordBytes];
    const word now = w | (word{bits} << (8 * (j % kWordBytes)));
    if (publish) {
      chain::publish(w, now);
    } else {
      w = now;
    }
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

  // Whether `entries` entries make the table fuller than seven eighths.
  bool full(long long entries) const noexcept {
    return static_cast<unsigned long long>(entries) > capacity(table_->mask + 1ull);
  }

  // Probes table t for `key`: the first element under it or, when there is
  // none, the first empty slot along its probe (in the first group that is
  // not full: a group with room has no overflow bit, so the search ends
  // there at the latest); notes how many full groups the probe passed.
  template <class NameAt>
  spot probe(const table* t, std::string_view key, NameAt& name_at) noexcept {
    const std::uint64_t h = hash(key.data(), key.size(), t->seed);
    const unsigned tag = tag_of(h), flag = flag_of(h);
    const std::size_t mask = t->mask;
    bool searching = true;
    int run = 0;
    std::size_t g = home(h, mask);
    for (std::size_t step = 1;; g = (g + step++) & mask, ++run) {
      const group l = load(t->tags(g));
      if (searching) {
        for (unsigned m = match(l, tag); m != 0; m &= m - 1) {
          const unsigned j = lowest(m);
          const int pos = t->positions(g)[j];
          if (names::equal(name_at(pos), key.data(), key.size())) {
            run_ = run;
            return spot{pos, h, g, j};
          }
        }
        searching = (overflow(l) & flag) != 0;
      }
      const unsigned empty = match(l, 0);
      if (empty != 0) {
        run_ = run;
        return spot{-1, h, g, lowest(empty)};
      }
    }
  }

  // Files element `pos` of hash h in table t, which no reader sees yet.
  static void place(table* t, std::uint64_t h, int pos) noexcept {
    const std::size_t mask = t->mask;
    const unsigned flag = flag_of(h);
    std::size_t g = home(h, mask);
    for (std::size_t step = 1;; g = (g + step++) & mask) {
      word* tags = t->tags(g);
      const unsigned empty = match(load(tags), 0);
      if (empty != 0) {
        const unsigned j = lowest(empty);
        t->positions(g)[j] = pos;
        put(tags, j, tag_of(h), false);
        return;
      }
      put(tags, kGroupSlots, flag, false);
    }
  }

  // A table of `groups` groups and no entry, under `seed`, remembering the
  // table in use; null when none could be had.
  table* new_table(allocater* source, std::size_t groups, std::uint64_t seed) noexcept {
    void* a = obtain(source, bytes_for(groups), kTag, 1);
    if (a == nullptr) return nullptr;
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(a) + alignof(table) - 1) & ~(alignof(table) - 1);
    auto* t = reinterpret_cast<table*>(at);
    t->offset = static_cast<std::uint32_t>(at - reinterpret_cast<std::uintptr_t>(a));
    t->replaced = table_;
    t->seed = seed != 0 ? seed : (fold(static_cast<std::uint64_t>(at) ^ 0x9e3779b97f4a7c15ull, 0xd1b54a32d192ed03ull) | 1);
    t->mask = static_cast<std::uint32_t>(groups - 1);
    std::memset(static_cast<void*>(t->tags(0)), 0, 16 * groups);
    return t;
  }

  // A seed for a rebuild: the one in use, stirred with where this index is.
  std::uint64_t fresh_seed() const noexcept {
    return fold(table_->seed ^ reinterpret_cast<std::uintptr_t>(table_), 0xa0761d6478bd642full) | 1;
  }

  // The groups (a power of two, doubling from the table in use or two)
  // that hold `entries` entries at most seven eighths full; 0 when that is
  // more than a table may have.
  unsigned long long groups_for(long long entries) const noexcept {
    if (entries > max_names(false)) return 0;
    unsigned long long groups = table_ != nullptr ? table_->mask + 1ull : kFirstGroups;
    while (static_cast<unsigned long long>(entries) > capacity(groups)) groups *= 2;
    return groups;
  }

  // Moves to a table that holds `entries` entries at most seven eighths
  // full, under the seed in use. False, with nothing changed, when none
  // could be had or none can be that large.
  template <class NameAt>
  bool grow(allocater* source, long long entries, NameAt& name_at) noexcept {
    if (entries > max_names(source != nullptr)) return false;
    const unsigned long long groups = groups_for(entries);
    if (groups == 0 || groups > max_groups(source != nullptr)) return false;
    if (table_ != nullptr && groups == table_->mask + 1ull) return true;
    return rebuild(source, static_cast<std::size_t>(groups), table_ != nullptr ? table_->seed : 0, name_at);
  }

  // Moves every entry into a new table of `groups` groups under `seed` (0:
  // the first table's own), published whole; the old one stays for readers.
  template <class NameAt>
  bool rebuild(allocater* source, std::size_t groups, std::uint64_t seed, NameAt& name_at) noexcept {
    table* t = filled(source, groups, seed, name_at);
    if (t == nullptr) return false;
    if (table_ != nullptr && t->seed != table_->seed) reseed_at_ = 2 * used_ + 1;
    chain::publish(table_, t);
    return true;
  }

  // A new table of `groups` groups under `seed` holding every entry of the
  // table in use, not published; null when none could be had or none can
  // be that large. Each entry's name is read from its element and hashed
  // again; the names of the next group's entries are fetched ahead, since
  // the positions of a group are scattered over the blocks.
  template <class NameAt>
  table* filled(allocater* source, std::size_t groups, std::uint64_t seed, NameAt& name_at) noexcept {
    if (groups > max_groups(source != nullptr)) return nullptr;
    table* t = new_table(source, groups, seed);
    if (t == nullptr || table_ == nullptr) return t;
    const table* from = table_;
    const std::size_t old_groups = from->mask + std::size_t{1};
    for (std::size_t g = 0; g < old_groups; ++g) {
      if (g + 1 < old_groups) fetch_names(from, g + 1, name_at);
      const std::int32_t* positions = from->positions(g);
      for (unsigned m = ~match(load(from->tags(g)), 0) & 0x7fffu; m != 0; m &= m - 1) {
        const int pos = positions[lowest(m)];
        const unsigned char* field = name_at(pos);
        place(t, hash(field, std::strlen(reinterpret_cast<const char*>(field)), t->seed), pos);
      }
    }
    return t;
  }

  // Asks the processor to fetch the line at p (where the compiler can).
  static void fetch(const void* p) noexcept {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
  }

  // Asks the processor to fetch the names of group g's entries.
  template <class NameAt>
  static void fetch_names(const table* from, std::size_t g, NameAt& name_at) noexcept {
    const std::int32_t* positions = from->positions(g);
    for (unsigned m = ~match(load(from->tags(g)), 0) & 0x7fffu; m != 0; m &= m - 1) fetch(name_at(positions[lowest(m)]));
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
  int run_ = 0;             // the full groups the last probe passed
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_NAME_INDEX_H
