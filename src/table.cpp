// SPDX-License-Identifier: MIT
// The typed lists' tables of blocks (trelm/detail/table.h): what needs the
// allocater. A table is one allocation: a pointer to the allocation it
// replaced, then the entries, all read and written with a byte copy.

#include <cstdlib>

#include "store.h"
#include "trelm/detail/table.h"

namespace trelm {
namespace detail {

namespace {

constexpr int kFirstCapacity = 8;

void* entry(const block_table& t, int k) noexcept { return block_table::entry(t.entries, k); }
void set_entry(unsigned char* entries, int k, void* block) noexcept {
  chain::store_pointer(entries + static_cast<std::size_t>(k) * sizeof(void*), block);
}

// The allocation behind a table's entries: its first pointer is the
// allocation of the table it replaced.
unsigned char* allocation(unsigned char* entries) noexcept { return entries - sizeof(void*); }

// Entries for `capacity` blocks, the first `keep` copied from `from`, in an
// allocation that holds `from`'s; null when the size does not fit an int
// or none could be had. Not yet the table's.
unsigned char* grown(allocater* source, const block_table& from, int capacity, int keep) noexcept {
  const long long bytes = (static_cast<long long>(capacity) + 1) * chain::kPointerBytes;
  if (bytes > INT_MAX) return nullptr;
  void* a = source != nullptr ? source->alloc(static_cast<int>(bytes), kTableTag)
                              : std::malloc(static_cast<std::size_t>(bytes));
  if (a == nullptr) return nullptr;
  auto* entries = static_cast<unsigned char*>(a) + sizeof(void*);
  chain::store_pointer(a, from.entries == nullptr ? nullptr : allocation(from.entries));
  if (keep > 0) std::memcpy(entries, from.entries, static_cast<std::size_t>(keep) * sizeof(void*));
  return entries;
}

// The capacity a table grows to, to hold `need` entries.
int grown_capacity(const block_table& t, int need) noexcept {
  long long c = t.capacity < kFirstCapacity ? kFirstCapacity : 2LL * t.capacity;
  if (c < need) c = need;
  return c > INT_MAX ? INT_MAX : static_cast<int>(c);
}

// Makes `entries` (from grown()) the table. Written whole before it is
// published: a reader that finds it finds its entries.
void install(block_table& t, unsigned char* entries, int capacity) noexcept {
  chain::publish(t.entries, entries);
  t.capacity = capacity;
}

// Room in the table for `need` entries: true when there is, growing it if
// need be; false, with the table as it was, when it cannot grow.
bool make_room(allocater* source, block_table& t, int need) noexcept {
  if (need <= t.capacity) return true;
  const int capacity = grown_capacity(t, need);
  unsigned char* entries = grown(source, t, capacity, t.known);
  if (entries == nullptr) return false;
  install(t, entries, capacity);
  return true;
}

}  // namespace

// The typed lists' tables, with access to the untyped lists' fields.
struct tables {
  // The blocks of the chain the table does not hold (those that appends
  // through the untyped list linked): the first of them, or null, and
  // their number in *n.
  template <class List>
  static void* unrecorded(const List& l, const block_table& t, int width, int* n) noexcept {
    *n = 0;
    const std::size_t offset = chain::link_offset(width, l.blocksize);
    void* last = t.known > 0 ? entry(t, t.known - 1) : nullptr;
    if (last == l.tail) return nullptr;  // every block recorded, or none to record
    void* first = last != nullptr ? chain::link(last, offset) : l.head;
    int k = 1;
    for (void* b = first; b != l.tail; b = chain::link(b, offset)) ++k;
    *n = k;
    return first;
  }

  // Records `n` blocks from `first` on, in chain order; the table has room.
  template <class List>
  static void record(const List& l, block_table& t, int width, void* first, int n) noexcept {
    void* b = first;
    for (int k = 0; k < n; ++k) {
      set_entry(t.entries, t.known + k, b);
      if (k + 1 < n) b = chain::link(b, chain::link_offset(width, l.blocksize));
    }
    chain::publish(t.known, t.known + n);
  }

  // A block reserve() obtained, with a null link, or null when there is none.
  // Spare blocks are kept in a list of their own through their links.
  static void* take_spare(block_table& t, int width, int blocksize) noexcept {
    void* b = t.spare;
    if (b == nullptr) return nullptr;
    unsigned char* link = chain::slot(b, width, blocksize);
    t.spare = chain::load_pointer(link);
    --t.spares;
    chain::store_pointer(link, nullptr);
    return b;
  }

  // Records the blocks that appends through the untyped list linked, and
  // makes room in the table for one more. False, with the table still true
  // to the chain as far as it goes, when the table cannot grow.
  template <class List>
  [[gnu::noinline]] static bool catch_up(const List& l, block_table& t, int width) noexcept {
    int missing = 0;
    void* first = unrecorded(l, t, width, &missing);
    if (static_cast<long long>(t.known) + missing + 1 > INT_MAX) return false;
    if (!make_room(l.source, t, t.known + missing + 1)) return false;
    if (missing > 0) record(l, t, width, first, missing);
    return true;
  }

  // Most appends that need a block find the table holding every block of
  // the chain, with room for one more: then one compare says so, and the
  // block is obtained, linked and recorded straight away.
  template <class List>
  static void* append_block_to(List& l, block_table& t, int width, const char* tag, std::size_t align) noexcept {
    if (!store::can_grow(l, width)) return nullptr;
    const bool whole = t.known > 0 ? entry(t, t.known - 1) == l.tail : l.head == nullptr;
    if ((!whole || t.known >= t.capacity) && !catch_up(l, t, width)) return nullptr;
    void* block = t.spare != nullptr ? take_spare(t, width, l.blocksize)
                                     : store::obtain(l.source, tag, width, l.blocksize, align);
    if (block == nullptr) return nullptr;
    store::link(l, width, block);
    set_entry(t.entries, t.known, block);
    chain::publish(t.known, t.known + 1);
    return block;
  }

  template <class List>
  static bool reserve_for(List& l, block_table& t, int width, const char* tag, std::size_t align, int n) noexcept {
    if (n <= 0) return true;
    if (width < 1 || l.blocksize < 1 || static_cast<long long>(l.elemcount) + n > INT_MAX) return false;
    const long long bs = l.blocksize;
    const long long chained = (l.elemcount + bs - 1) / bs;
    const long long need = (l.elemcount + n + bs - 1) / bs;  // blocks for the next n elements too
    int missing = 0;
    void* first = unrecorded(l, t, width, &missing);

    // Everything is obtained first and given back on any refusal, so that a
    // false leaves the list and its table as they were.
    unsigned char* entries = nullptr;
    int capacity = t.capacity;
    if (need > t.capacity) {
      capacity = grown_capacity(t, static_cast<int>(need));
      entries = grown(l.source, t, capacity, t.known);
      if (entries == nullptr) return false;
    }
    // The new spares, in the order they were obtained, so that appends use
    // them in that order; linked through their links, after the spares
    // there are already.
    const std::size_t offset = chain::link_offset(width, l.blocksize);
    void* got = nullptr;
    void* last = nullptr;
    int gotten = 0;
    for (long long k = chained + t.spares; k < need; ++k, ++gotten) {
      void* b = store::obtain(l.source, tag, width, l.blocksize, align);
      if (b == nullptr) {
        while (got != nullptr) {
          void* next = chain::link(got, offset);
          store::give_back(l.source, got);
          got = next;
        }
        if (entries != nullptr) store::give_back(l.source, allocation(entries));
        return false;
      }
      if (last != nullptr) chain::store_pointer(static_cast<unsigned char*>(last) + offset, b);
      if (got == nullptr) got = b;
      last = b;
    }

    if (entries != nullptr) install(t, entries, capacity);
    if (missing > 0) record(l, t, width, first, missing);
    if (got != nullptr) {
      if (t.spare == nullptr) {
        t.spare = got;
      } else {
        void* end = t.spare;
        for (void* next = chain::link(end, offset); next != nullptr; next = chain::link(end, offset)) end = next;
        chain::store_pointer(static_cast<unsigned char*>(end) + offset, got);
      }
    }
    t.spares += gotten;
    return true;
  }

  template <class List>
  static void release_with(List& l, block_table& t, int width) noexcept {
    const std::size_t offset = chain::link_offset(width, l.blocksize);
    // The blocks in chain order: from the table while it holds them (no
    // block is read to find the next), then through the links of the rest.
    if (t.known > 0 && l.head != nullptr) {
      void* last = entry(t, t.known - 1);
      void* rest = last == l.tail ? nullptr : chain::link(last, offset);
      for (int k = 0; k < t.known; ++k) store::give_back(l.source, entry(t, k));
      l.head = rest;
    }
    store::release_all(l, width);
    while (t.spare != nullptr) {
      void* next = chain::link(t.spare, offset);
      store::give_back(l.source, t.spare);
      t.spare = next;
    }
    if (t.entries != nullptr) {
      void* a = allocation(t.entries);
      while (a != nullptr) {
        void* older = chain::load_pointer(a);
        store::give_back(l.source, a);
        a = older;
      }
    }
    t = block_table();
  }
};

namespace {

std::size_t alignment(int align) noexcept { return align < 1 ? 1 : static_cast<std::size_t>(align); }

}  // namespace

void* append_block(objlist& list, block_table& table, int align) noexcept {
  return tables::append_block_to(list, table, store::width(list), kBlockTag, alignment(align));
}

void* append_block(reflist& list, block_table& table) noexcept {
  return tables::append_block_to(list, table, chain::kPointerBytes, nullptr, 1);
}

bool reserve(objlist& list, block_table& table, int align, int n) noexcept {
  return tables::reserve_for(list, table, store::width(list), kBlockTag, alignment(align), n);
}

bool reserve(reflist& list, block_table& table, int n) noexcept {
  return tables::reserve_for(list, table, chain::kPointerBytes, nullptr, 1, n);
}

void release(objlist& list, block_table& table) noexcept { tables::release_with(list, table, store::width(list)); }

void release(reflist& list, block_table& table) noexcept { tables::release_with(list, table, chain::kPointerBytes); }

}  // namespace detail
}  // namespace trelm
