// The block-chain walks that hosts compile inline through the typed layer
// (trelm/typed.h), and that the library runs too: slot and link access, the
// append into a free slot, rewind, step, the index walk and the cursor-free
// walk. Not part of the public interface. What only the library runs
// (obtaining, linking and releasing blocks, moves, scans, copies) lives in
// its own sources.
//
// Frozen like the fields: this code is compiled into host binaries, so the
// rules it encodes are part of the binary interface and change only with
// the soname. They are
//   - the block layout: `blocksize` slots of `width` bytes back to back from
//     the block's first byte, then one link pointer at byte offset
//     width * blocksize, which need not be aligned and so is only ever read
//     and written with a byte copy;
//   - slot addressing: element i is in block i / blocksize (counting from
//     the first block) at slot i % blocksize;
//   - the cursor rule: curpos is the index the next step returns and
//     curblock the block holding it, or null; reading a block's last slot
//     moves curblock to that block's link as it is at that moment;
//   - publication: an append writes the element, and a new block's link,
//     before it stores the new count with release semantics, so that a
//     reader on another thread that loads the count with acquire semantics
//     sees every element below it completely written (see snapshot).
//
// A list is any class with the chain fields blocksize, elemcount, head,
// tail, curpos, curblock and source (objlist and reflist; the named lists
// are objlists). The walks see an element only as a slot of `width` bytes,
// which the calling list passes in: its element size, or the width of a
// pointer. What a slot holds and what a list hands back is the list's own
// business.

#ifndef TRELM_DETAIL_CHAIN_H
#define TRELM_DETAIL_CHAIN_H

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "trelm/trelm.h"

namespace trelm {
namespace detail {

struct chain {
  // The width of a pointer: a block's link, a pointer list's slot and a
  // named pointer list's object.
  static constexpr int kPointerBytes = static_cast<int>(sizeof(void*));

  // Byte offset of a block's link: just behind its last slot.
  static std::size_t link_offset(int width, int blocksize) noexcept {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(blocksize);
  }

  // A pointer stored at any address, aligned or not: links, pointer slots
  // and the objects of named pointer lists.
  static void* load_pointer(const void* at) noexcept {
    void* p;
    std::memcpy(&p, at, sizeof p);
    return p;
  }
  static void store_pointer(void* at, void* p) noexcept { std::memcpy(at, &p, sizeof p); }
  // The pointer stored at `at`, or null when `at` is null (no element).
  static void* pointer_at(const void* at) noexcept { return at == nullptr ? nullptr : load_pointer(at); }

  static void* link(const void* block, std::size_t offset) noexcept {
    return load_pointer(static_cast<const unsigned char*>(block) + offset);
  }

  static unsigned char* slot(void* block, int width, int index) noexcept {
    return static_cast<unsigned char*>(block) +
           static_cast<std::size_t>(width) * static_cast<std::size_t>(index);
  }

  // Slot number of element `pos` within its block: a mask for the usual
  // power-of-two block sizes, a division otherwise.
  static int slot_of(int pos, int blocksize) noexcept {
    const bool mask = (blocksize & (blocksize - 1)) == 0;
#if defined(__GNUC__)
    if (__builtin_expect(mask, 1)) return pos & (blocksize - 1);
#else
    if (mask) return pos & (blocksize - 1);
#endif
    return pos % blocksize;
  }

  // The block the cursor holds after reading slot `index` of `block`: the
  // same block, or its link after the last slot. The one cursor rule that
  // step, scan and the end of a walk share.
  static void* block_after(void* block, int index, int blocksize, std::size_t offset) noexcept {
    return index >= blocksize - 1 ? link(block, offset) : block;
  }

  // The count is the one field that readers on other threads read, so it
  // is stored with release and loaded with acquire semantics (plain moves
  // on x86). Everything else a reader touches was written before the count
  // that made it visible and is not written again while readers run.
  static void publish(int& count, int n) noexcept {
#if defined(__GNUC__)
    __atomic_store_n(&count, n, __ATOMIC_RELEASE);
#else
    std::atomic_thread_fence(std::memory_order_release);
    *static_cast<volatile int*>(&count) = n;
#endif
  }
  static int published(const int& count) noexcept {
#if defined(__GNUC__)
    return __atomic_load_n(&count, __ATOMIC_ACQUIRE);
#else
    const int n = *static_cast<const volatile int*>(&count);
    std::atomic_thread_fence(std::memory_order_acquire);
    return n;
#endif
  }

  // The free slot of the tail that element number elemcount goes into, not
  // yet counted; null when a block is needed or the list can take no more.
  // A count from 1 to INT_MAX - 1 means a tail, which exists only once the
  // sizes have been checked, and room to count one more: one unsigned
  // compare on the count, then the slot. The caller writes the element,
  // then commits it.
  template <class List>
  static unsigned char* free_slot(const List& l, int width) noexcept {
    const int count = l.elemcount;
    if (static_cast<unsigned>(count) - 1u >= static_cast<unsigned>(INT_MAX) - 1u) return nullptr;
    const int index = slot_of(count, l.blocksize);
    return index != 0 ? slot(l.tail, width, index) : nullptr;
  }

  // Counts the element just written into the slot that free_slot() (or the
  // library's reservation) gave, and so publishes it. `index` is the
  // element's number, the count read before the slot was taken: passing it
  // saves reloading the count after the element's bytes were stored.
  template <class List>
  static void commit(List& l, int index) noexcept {
    publish(l.elemcount, index + 1);
  }

  // The append into a free slot of the tail: write(slot) stores the
  // element, then the new count publishes it. The slot, or null with
  // nothing written when a block is needed or the list can take no more.
  template <class List, class Write>
  static unsigned char* append_free(List& l, int width, Write&& write) noexcept {
    const int index = l.elemcount;
    unsigned char* s = free_slot(l, width);
    if (s != nullptr) {
      write(s);
      commit(l, index);
    }
    return s;
  }

  // Puts the cursor on element 0 of the chain as it is now.
  template <class List>
  static void rewind(List& l) noexcept {
    l.curpos = 0;
    l.curblock = l.head;
  }

  // Returns the slot under the cursor and advances it; null at the end
  // (cursor unchanged) or when the cursor holds no block (position advanced).
  template <class List>
  static unsigned char* step(List& l, int width) noexcept {
    if (l.curpos >= l.elemcount) return nullptr;
    const int index = slot_of(l.curpos, l.blocksize);
    ++l.curpos;
    if (l.curblock == nullptr) return nullptr;
    unsigned char* s = slot(l.curblock, width, index);
    l.curblock = block_after(l.curblock, index, l.blocksize, link_offset(width, l.blocksize));
    return s;
  }

  // A step of a named list, whose slots hold a `namesize`-byte name field
  // and then the object: the object's address, or null when the step gives
  // none; the element's name (null when none) goes to *name if `name` is set.
  template <class List>
  static unsigned char* step_named(List& l, int width, int namesize, char** name) noexcept {
    unsigned char* e = step(l, width);
    if (name != nullptr) *name = reinterpret_cast<char*>(e);
    return e == nullptr ? nullptr : e + namesize;
  }

  // The slot of element i, or null when i is out of range. Touches nothing.
  // The walk starts from the last block when i is in it, from the cursor's
  // block when i is at or after it, and otherwise from the first block, and
  // follows one link per `blocksize` elements: the same slot in every case.
  template <class List>
  static unsigned char* at(const List& l, int width, int i) noexcept {
    if (i < 0 || i >= l.elemcount) return nullptr;
    const int last = l.elemcount - 1;
    const int tailstart = last - slot_of(last, l.blocksize);
    if (i >= tailstart) return slot(l.tail, width, i - tailstart);
    void* block = l.head;
    if (l.curblock != nullptr && l.curpos <= l.elemcount) {
      // A cursor that holds a block holds the block of element curpos.
      const int cursorstart = l.curpos - slot_of(l.curpos, l.blocksize);
      if (i >= cursorstart) {
        block = l.curblock;
        i -= cursorstart;
      }
    }
    const std::size_t offset = link_offset(width, l.blocksize);
    while (i >= l.blocksize) {
      block = link(block, offset);
      i -= l.blocksize;
    }
    return slot(block, width, i);
  }

  // The object of element i of a named list, or null (see at()).
  template <class List>
  static unsigned char* at_named(const List& l, int width, int namesize, int i) noexcept {
    unsigned char* e = at(l, width, i);
    return e == nullptr ? nullptr : e + namesize;
  }

  // Where search() found its match: the slot, its block and its index.
  struct hit {
    unsigned char* slot;
    void* block;
    int index;
  };

  // The first of the `count` elements from `head` whose slot `match`
  // accepts, in order, or a hit with a null slot. Reads the blocks alone:
  // no cursor and no field is touched. Four slots per test while no match
  // is in sight (`match` must have no effects).
  template <class Match>
  static hit search(void* head, int count, int width, int blocksize, Match match) noexcept {
    const std::size_t offset = link_offset(width, blocksize);
    void* block = head;
    for (int pos = 0; pos < count; pos += blocksize) {
      const int n = count - pos < blocksize ? count - pos : blocksize;
      unsigned char* s = static_cast<unsigned char*>(block);
      int k = 0;
      for (; k + 4 <= n; k += 4, s += 4 * static_cast<std::size_t>(width)) {
        if ((static_cast<int>(match(s)) | static_cast<int>(match(s + width)) |
             static_cast<int>(match(s + 2 * width)) | static_cast<int>(match(s + 3 * width))) != 0) {
          break;
        }
      }
      for (; k < n; ++k, s += width) {
        if (match(s)) return hit{s, block, pos + k};
      }
      if (n == blocksize && pos + n < count) block = link(block, offset);
    }
    return hit{nullptr, nullptr, count};
  }

  // Exact name comparison for the named lists. A stored name is its
  // field's bytes up to the first zero; what a host left after that zero is
  // not part of it, so a field equals a key of keylen bytes when its first
  // keylen + 1 bytes are the key and its terminator, all inside the field
  // (keylen < namesize; longer keys match no field). For fields of eight
  // bytes or more one word rejects almost every element.
  struct long_key {  // keylen >= 7: the first word is all key
    std::uint64_t head;
    const char* key;
    std::size_t restlen;
    bool operator()(const unsigned char* field) const noexcept {
      std::uint64_t word;
      std::memcpy(&word, field, sizeof word);
      return word == head && (restlen == 0 || std::memcmp(field + 8, key + 8, restlen) == 0);
    }
  };
  struct short_key {  // keylen < 7 in a field of eight bytes or more
    std::uint64_t head;
    std::uint64_t mask;
    bool operator()(const unsigned char* field) const noexcept {
      std::uint64_t word;
      std::memcpy(&word, field, sizeof word);
      return (word & mask) == head;
    }
  };
  struct narrow_field {  // fields narrower than a word
    const char* key;
    std::size_t span;
    bool operator()(const unsigned char* field) const noexcept { return std::memcmp(field, key, span) == 0; }
  };

  // Calls f with the matcher for `key` in fields of `namesize` bytes and
  // returns its result; `key` is keylen bytes long, keylen < namesize.
  template <class F>
  static auto by_name(const char* key, std::size_t keylen, int namesize, F f) noexcept
      -> decltype(f(narrow_field{key, 0})) {
    const std::size_t span = keylen + 1;
    if (namesize < 8) return f(narrow_field{key, span});
    std::uint64_t head = 0;
    std::memcpy(&head, key, span < 8 ? span : 8);
    if (span >= 8) return f(long_key{head, key, span - 8});
    std::uint64_t mask = 0;
    std::memset(&mask, 0xFF, span);
    return f(short_key{head, mask});
  }

  // Whether a key of keylen bytes can equal a name in fields of `namesize`
  // bytes at all.
  static bool name_fits(std::size_t keylen, int namesize) noexcept {
    return namesize >= 1 && keylen < static_cast<std::size_t>(namesize);
  }

  // A position in the chain for an iterator, kept by reading the blocks
  // alone: no cursor and no field but the list's first-block field is
  // touched. It is on the slot of an element, or on the slot where the next
  // element will go: the free slot after the last element, or, when there
  // is none, it is parked (slot null) on the link that will point to that
  // element's block, or on the list's first-block field when the list was
  // empty. A parked walker reads that link or field only once the element
  // exists, so a link is read only once another element is known to
  // follow the block's last slot.
  struct walker {
    unsigned char* slot = nullptr;      // the slot it is on; null when parked
    unsigned char* blockend = nullptr;  // end of that block's slots: its link; null: parked on `head`
    void* const* head = nullptr;        // the list's first-block field
    std::size_t width = 0;
    std::size_t span = 0;  // bytes of a block's slots

    // The slot it is on; for a parked walker, that of the element that
    // has been appended there since.
    unsigned char* here() const noexcept {
      if (slot != nullptr) return slot;
      return static_cast<unsigned char*>(blockend != nullptr ? load_pointer(blockend) : *head);
    }

    // Moves to the next position; `exists` says whether an element is
    // there, and so whether a link may be followed to reach it.
    void advance(bool exists) noexcept {
      if (slot == nullptr) {
        slot = here();
        blockend = slot + span;
      }
      slot += width;
      if (slot == blockend) slot = exists ? enter(load_pointer(blockend)) : nullptr;
    }

    unsigned char* enter(void* block) noexcept {
      auto* first = static_cast<unsigned char*>(block);
      blockend = first + span;
      return first;
    }
  };

  // A walker on element 0 of the chain that starts at `head`, parked on
  // `*field` when the chain is empty (head null).
  static walker walk_from(void* head, void* const* field, int width, int blocksize) noexcept {
    walker w;
    w.head = field;
    w.width = static_cast<std::size_t>(width);
    w.span = link_offset(width, blocksize);
    if (head != nullptr) w.slot = w.enter(head);
    return w;
  }

  // A walker on the position after a list's last element.
  template <class List>
  static walker walk_end(const List& l, int width) noexcept {
    walker w = walk_from(nullptr, &l.head, width, l.blocksize);
    if (l.elemcount > 0) {
      auto* tail = static_cast<unsigned char*>(l.tail);
      w.blockend = tail + w.span;
      const int index = slot_of(l.elemcount, l.blocksize);
      if (index != 0) w.slot = slot(tail, width, index);
    }
    return w;
  }

  // The first and the past-the-end iterators of type It over a list: It is
  // built from a walker, its position, the list's count (read at each step,
  // so that an iterator walks on into elements appended after it was
  // taken), a fixed count (unused then) and the reader of its slots. Every
  // position stays valid across appends: once an element is appended
  // there, an iterator on it (end() included) yields that element.
  template <class It, class List>
  static It first_of(const List& l, int width, typename It::reader read = {}) noexcept {
    return It(walk_from(l.elemcount > 0 ? l.head : nullptr, &l.head, width, l.blocksize), 0, &l.elemcount, 0,
              read);
  }
  template <class It, class List>
  static It end_of(const List& l, int width, typename It::reader read = {}) noexcept {
    return It(walk_end(l, width), l.elemcount, &l.elemcount, 0, read);
  }

  // A read view of a list for threads other than the appender's: the first
  // block and the count as published when the view was taken. It shows
  // exactly the elements below that count, each completely written and at
  // its address, and reads nothing of the list but its blocks afterwards.
  // Valid until the list is reset, moved or destroyed.
  struct snapshot {
    void* head = nullptr;
    int count = 0;
    int width = 0;
    int blocksize = 0;

    // The slot of element i, or null when i is out of the view. Cost: i /
    // blocksize links from the first block.
    unsigned char* at(int i) const noexcept {
      if (i < 0 || i >= count) return nullptr;
      const std::size_t offset = link_offset(width, blocksize);
      void* block = head;
      for (; i >= blocksize; i -= blocksize) block = link(block, offset);
      return slot(block, width, i);
    }

    // A walker on the first element. Advanced with `exists` false at the
    // view's end, it never reads the link behind the view's last block,
    // which the appender may be writing.
    walker walk() const noexcept { return walk_from(count > 0 ? head : nullptr, nullptr, width, blocksize); }
  };

  // Takes a view: one acquire load of the count, then the fields that were
  // written before that count was published and do not change while
  // readers run.
  template <class List>
  static snapshot snap(const List& l, int width) noexcept {
    snapshot v;
    v.count = published(l.elemcount);
    v.width = width;
    v.blocksize = l.blocksize;
    if (v.count > 0) v.head = l.head;
    return v;
  }
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_CHAIN_H
