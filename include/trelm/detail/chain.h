// SPDX-License-Identifier: MIT
// The block-chain walks, in one place: slot and link access, the append into
// a free slot, rewind, step, the index walk and the block-wise loop. The
// library runs them for the untyped lists and hosts compile them inline
// through the typed layer (trelm/typed.h). Not part of the public interface.
// What only the library runs (obtaining, linking and releasing blocks,
// moves, the cursor-moving seek) is in its own sources.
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
//     sees every element below it completely written (see trelm/views.h).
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

  // ---- bytes ------------------------------------------------------------

  // A pointer stored at any address, aligned or not: links, pointer slots
  // and the objects of named pointer lists.
  static void* load_pointer(const void* at) noexcept {
    void* p;
    std::memcpy(&p, at, sizeof p);
    return p;
  }
  static void store_pointer(void* at, const void* p) noexcept { std::memcpy(at, &p, sizeof p); }

  // The pointer stored at `at`, or null when `at` is null (no element).
  static void* pointer_at(const void* at) noexcept { return at == nullptr ? nullptr : load_pointer(at); }

  // Byte offset of a block's link: just behind its last slot.
  static std::size_t link_offset(int width, int blocksize) noexcept {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(blocksize);
  }

  static void* link(const void* block, std::size_t offset) noexcept {
    return load_pointer(static_cast<const unsigned char*>(block) + offset);
  }

  static unsigned char* slot(void* block, int width, int index) noexcept {
    return static_cast<unsigned char*>(block) + static_cast<std::size_t>(width) * static_cast<std::size_t>(index);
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

  // log2(blocksize) for block sizes that are powers of two, so that an
  // element's block is a shift of its number; -1 for the others (and for
  // sizes below 1), whose blocks take a division.
  static int shift_of(int blocksize) noexcept {
    if (blocksize < 1 || (blocksize & (blocksize - 1)) != 0) return -1;
    int n = 0;
    while ((1 << n) < blocksize) ++n;
    return n;
  }

  // The slot of a list's last element; the list must not be empty.
  template <class List>
  static unsigned char* last_slot(const List& l, int width) noexcept {
    return slot(l.tail, width, slot_of(l.elemcount - 1, l.blocksize));
  }

  // The block the cursor holds after reading slot `index` of `block`: the
  // same block, or its link after the last slot. The one cursor rule that
  // step, seek and the end of a walk share.
  static void* block_after(void* block, int index, int blocksize, std::size_t offset) noexcept {
    return index >= blocksize - 1 ? link(block, offset) : block;
  }

  // ---- publication --------------------------------------------------------

  // The count is the one field that readers on other threads read while it
  // changes (with, in a typed list, the table of blocks: trelm/detail/
  // table.h), so it is stored with release and loaded with acquire
  // semantics (plain moves on x86). Everything else a reader touches was
  // written before the count that made it visible and is not written again
  // while readers run.
  template <class T>
  static void publish(T& field, T value) noexcept {
#if defined(__GNUC__)
    __atomic_store_n(&field, value, __ATOMIC_RELEASE);
#else
    std::atomic_thread_fence(std::memory_order_release);
    *static_cast<volatile T*>(&field) = value;
#endif
  }
  template <class T>
  static T published(const T& field) noexcept {
#if defined(__GNUC__)
    return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
#else
    const T value = *static_cast<const volatile T*>(&field);
    std::atomic_thread_fence(std::memory_order_acquire);
    return value;
#endif
  }

  // ---- append -------------------------------------------------------------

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

  // Counts the element just written into the slot that free_slot() (or a
  // new block) gave, and so publishes it. `index` is the element's number,
  // the count read before the slot was taken: passing it saves reloading
  // the count after the element's bytes were stored.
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

  // ---- the cursor ---------------------------------------------------------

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

  // ---- the index walk -----------------------------------------------------

  // The slot of element i among the `count` elements from `block`, following
  // one link per `blocksize` elements; i must be below count.
  static unsigned char* walk_to(void* block, int width, int blocksize, int i) noexcept {
    const std::size_t offset = link_offset(width, blocksize);
    for (; i >= blocksize; i -= blocksize) block = link(block, offset);
    return slot(block, width, i);
  }

  // The slot of element i, or null when i is out of range. Touches nothing.
  // The walk starts from the block that holds i soonest of three: the last
  // block when i is in it, the cursor's block when i is at or after it, and
  // otherwise the first block; from there it follows one link per
  // `blocksize` elements, and finds the same slot in every case.
  template <class List>
  static unsigned char* at(const List& l, int width, int i) noexcept {
    if (i < 0 || i >= l.elemcount) return nullptr;
    const int last = l.elemcount - 1;
    const int tailstart = last - slot_of(last, l.blocksize);
    if (i >= tailstart) return slot(l.tail, width, i - tailstart);
    if (l.curblock != nullptr && l.curpos <= l.elemcount) {
      // A cursor that holds a block holds the block of element curpos.
      const int cursorstart = l.curpos - slot_of(l.curpos, l.blocksize);
      if (i >= cursorstart) return walk_to(l.curblock, width, l.blocksize, i - cursorstart);
    }
    return walk_to(l.head, width, l.blocksize, i);
  }

  // ---- the block-wise loop ------------------------------------------------

  // Calls visit(first slot, n, pos) once per block, in chain order, with
  // the n elements it holds among the `count` from `head`, pos being the
  // number of the block's first element, until visit returns false. Reads
  // the blocks alone: no cursor and no field. Within a block the slots are
  // `width` bytes apart, so the caller's loop over them is a plain array
  // loop. A link is read only when another element follows the block. What
  // `visit` throws goes through. Whether visit stopped the loop.
  template <class Visit>
  static bool each_block(void* head, int count, int width, int blocksize, Visit&& visit) {
    return each_block_from(head, 0, count, width, blocksize, visit);
  }

  // each_block() over the `count` elements from slot `first` of `block` on;
  // pos counts from that slot, and the first visit gets only the slots from
  // it to the block's end.
  template <class Visit>
  static bool each_block_from(void* block, int first, int count, int width, int blocksize, Visit&& visit) {
    const std::size_t offset = link_offset(width, blocksize);
    unsigned char* s = slot(block, width, first);
    int room = blocksize - first;
    for (int pos = 0; pos < count;) {
      const int n = count - pos < room ? count - pos : room;
      if (!visit(s, n, pos)) return true;
      pos += n;
      if (pos < count) {
        block = link(block, offset);
        s = static_cast<unsigned char*>(block);
        room = blocksize;
      }
    }
    return false;
  }

  // Where search() found its match: the slot, its block and its index.
  struct hit {
    unsigned char* slot;
    void* block;
    int index;
  };

  // The first of the `count` elements from `head` whose slot `match`
  // accepts, in order, or a hit with a null slot and index `count`. Reads
  // the blocks alone (each_block). Four slots per test while no match is in
  // sight (`match` must have no effects).
  template <class Match>
  static hit search(void* head, int count, int width, int blocksize, Match match) noexcept {
    return search_from(head, 0, count, width, blocksize, match);
  }

  // search() over the `count` elements from slot `first` of `block` on;
  // the index counts from that slot.
  template <class Match>
  static hit search_from(void* block, int first, int count, int width, int blocksize, Match match) noexcept {
    hit h{nullptr, nullptr, count};
    const std::size_t w = static_cast<std::size_t>(width);
    void* current = block;  // the block being searched
    each_block_from(block, first, count, width, blocksize, [&](unsigned char* s, int n, int pos) noexcept {
      if (pos > 0) current = s;
      int k = 0;
      for (; k + 4 <= n; k += 4, s += 4 * w) {
        if ((static_cast<int>(match(s)) | static_cast<int>(match(s + w)) | static_cast<int>(match(s + 2 * w)) |
             static_cast<int>(match(s + 3 * w))) != 0) {
          break;
        }
      }
      for (; k < n; ++k, s += w) {
        if (match(s)) {
          h = hit{s, current, pos + k};
          return false;
        }
      }
      return true;
    });
    return h;
  }
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_CHAIN_H
