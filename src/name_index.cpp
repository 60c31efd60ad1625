// SPDX-License-Identifier: MIT
// The typed named lists' name indexes (trelm/detail/name_index.h): what
// needs the allocater, and the walks over every name that building a table
// takes.

#include <cstdlib>

#include "store.h"
#include "trelm/detail/name_index.h"
#include "trelm/detail/names.h"

namespace trelm {
namespace detail {

namespace {

// The slot of element `pos`, which exists.
unsigned char* slot_of_element(const namedobjlist& l, const block_table& blocks, int pos) noexcept {
  const int bs = store::blocksize(l);
  void* const head = store::head(l);
  return blocks.element(pos, &head, store::width(l), bs, chain::shift_of(bs));
}

// A table with `slots` slots, no entry, which remembers the table it
// replaces; null when none could be had. The first table fixes the seed.
unsigned char* new_table(allocater* source, std::uint32_t slots, name_index& x, unsigned char* replaced) noexcept {
  const std::size_t bytes = name_index::bytes_for(slots);
  if (bytes > static_cast<std::size_t>(INT_MAX)) return nullptr;
  void* a = source != nullptr ? source->alloc(static_cast<int>(bytes), kIndexTag) : std::malloc(bytes);
  if (a == nullptr) return nullptr;
  const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(a) + 7) & ~static_cast<std::uintptr_t>(7);
  auto* t = static_cast<unsigned char*>(a) + (at - reinterpret_cast<std::uintptr_t>(a));
  std::memset(t, 0, name_index::kHeader + sizeof(name_index::slot) * slots);
  chain::store_pointer(t, a);
  chain::store_pointer(t + 8, replaced);
  std::memcpy(t + 16, &slots, sizeof slots);
  if (x.seed == 0) x.seed = name_index::fold(static_cast<std::uint64_t>(at) ^ 0x9e3779b97f4a7c15ull, 0xd1b54a32d192ed03ull) | 1;
  std::memcpy(t + 24, &x.seed, sizeof x.seed);
  return t;
}

// Gives back table `t` and every table it replaced.
void give_back_tables(allocater* source, unsigned char* t) noexcept {
  while (t != nullptr) {
    auto* replaced = static_cast<unsigned char*>(chain::load_pointer(t + 8));
    store::give_back(source, chain::load_pointer(t));
    t = replaced;
  }
}

// The slots (a power of two: `from` grown fourfold at a time, sixteen at
// least) that hold `entries` entries at most three quarters full; 0 when
// that is too many.
std::uint32_t slots_for(long long entries, std::uint32_t from) noexcept {
  std::uint32_t slots = from < name_index::kFirstSlots ? name_index::kFirstSlots : from;
  while (4 * entries > 3LL * slots) {
    if (slots >= (1u << 28)) return 0;
    slots *= name_index::kGrowth;
  }
  return slots;
}

// Moves every entry of table `from` into the empty table `to`, by the
// hashes they keep: no name is read.
void move_entries(unsigned char* from, unsigned char* to) noexcept {
  const std::uint32_t n = name_index::slots_of(from), mask = name_index::slots_of(to) - 1;
  const name_index::slot* old = name_index::slots(from);
  name_index::slot* s = name_index::slots(to);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (old[i].hash == 0) continue;
    std::uint32_t j = old[i].hash & mask;
    while (s[j].hash != 0) j = (j + 1) & mask;
    s[j] = old[i];
  }
}

// Indexes elements first to last - 1 of the list into x.table (which has
// room): each whose field holds a name, unless an earlier element has it.
void index_elements(const namedobjlist& l, const block_table& blocks, name_index& x, int first, int last) noexcept {
  if (first >= last) return;
  const int width = store::width(l), bs = store::blocksize(l), field = store::namesize(l);
  unsigned char* start = slot_of_element(l, blocks, first);
  void* block = start - static_cast<std::size_t>(chain::slot_of(first, bs)) * static_cast<std::size_t>(width);
  chain::each_block_from(block, chain::slot_of(first, bs), last - first, width, bs, [&](unsigned char* s, int n, int pos) {
    for (int k = 0; k < n; ++k, s += width) {
      const auto* name = static_cast<const unsigned char*>(s);
      const std::size_t len = names::length(name, static_cast<std::size_t>(field));
      if (len == static_cast<std::size_t>(field)) continue;  // no name: nothing finds it
      const std::uint32_t h = name_index::kept(name_index::hash(name, len, x.seed));
      std::uint32_t empty = 0;
      const int found = name_index::probe(x.table, h, [&](int p) {
        return name_index::holds(slot_of_element(l, blocks, p), reinterpret_cast<const char*>(name), len);
      }, &empty);
      if (found < 0) x.put(empty, h, first + pos + k);
    }
    return true;
  });
}

// A new table holding every element of the list, with room for one more
// entry, remembering `replaced`; null when none could be had. Its entries
// go to *used.
unsigned char* build(const namedobjlist& l, const block_table& blocks, name_index& x, unsigned char* replaced,
                     int* used) noexcept {
  const int count = store::count(l);
  const std::uint32_t slots = slots_for(static_cast<long long>(count) + 1, 0);
  if (slots == 0) return nullptr;
  name_index built;
  built.table = new_table(store::source(l), slots, x, replaced);
  if (built.table == nullptr) return nullptr;
  built.seed = x.seed;
  index_elements(l, blocks, built, 0, count);
  *used = built.used;
  return built.table;
}

}  // namespace

bool prepare_index(namedobjlist& list, const block_table& blocks, name_index& index) noexcept {
  const int count = store::count(list);
  const long long need = static_cast<long long>(index.used) + (count - index.indexed) + 1;
  if (index.table == nullptr) {
    int used = 0;
    unsigned char* t = build(list, blocks, index, nullptr, &used);
    if (t == nullptr) return false;
    index.used = used;
    chain::publish(index.table, t);
  } else if (4 * need > 3LL * name_index::slots_of(index.table)) {
    // A bigger table, its entries moved in by their hashes and published
    // whole; the one it replaces stays for readers that may still probe it.
    const std::uint32_t slots = slots_for(need, name_index::slots_of(index.table));
    unsigned char* t = slots == 0 ? nullptr : new_table(store::source(list), slots, index, index.table);
    if (t == nullptr) return false;
    move_entries(index.table, t);
    chain::publish(index.table, t);
  }
  index_elements(list, blocks, index, index.indexed, count);
  chain::publish(index.indexed, count);
  return true;
}

bool rebuild_index(namedobjlist& list, const block_table& blocks, name_index& index) noexcept {
  // No reader runs while names are rewritten, so the old tables go at once.
  int used = 0;
  unsigned char* t = build(list, blocks, index, nullptr, &used);
  give_back_tables(store::source(list), index.table);
  index.used = t != nullptr ? used : 0;
  chain::publish(index.table, t);
  chain::publish(index.indexed, t != nullptr ? store::count(list) : 0);
  return t != nullptr;
}

void release_index(namedobjlist& list, name_index& index) noexcept {
  give_back_tables(store::source(list), index.table);
  index = name_index();
}

}  // namespace detail
}  // namespace trelm
