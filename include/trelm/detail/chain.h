// The block-chain walks shared by every list: obtain and link a block,
// append, rewind, step, index walk, scan, walk without the cursor, release.
// Not part of the public interface: the library and its typed layer
// (trelm/typed.h) include it so that these walks exist once. The members
// declared without a body here (obtain, giveback) live inside libtrelmdll;
// only the library itself calls them and the walks that use them.
//
// A list is any class with the chain fields blocksize, elemcount, head, tail,
// curpos, curblock and source (objlist and reflist; the named lists are
// objlists). The walks see an element only as a slot of `width` bytes, which
// the calling list passes in: its element size, or the width of a pointer.
// What a slot holds and what a list hands back is the list's own business.
//
// All raw-byte work on blocks lives here: slot addressing, the block's byte
// size and the link behind the last slot, which may be unaligned and so is
// only ever read and written with a byte copy.

#ifndef TRELM_DETAIL_CHAIN_H
#define TRELM_DETAIL_CHAIN_H

#include <climits>
#include <cstddef>
#include <cstring>
#include <cstdint>

#include "trelm/trelm.h"

// Keeps rarely taken paths out of the callers' fast paths.
#if defined(__GNUC__)
#define TRELM_COLD __attribute__((noinline, cold))
#else
#define TRELM_COLD
#endif

namespace trelm {
namespace detail {

struct chain {
  static constexpr int kLinkBytes = static_cast<int>(sizeof(void*));

  // Byte offset of a block's link: just behind its last slot.
  static std::size_t linkoffset(int width, int blocksize) noexcept {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(blocksize);
  }

  static void* link(const void* block, std::size_t offset) noexcept {
    void* next;
    std::memcpy(&next, static_cast<const unsigned char*>(block) + offset,
                sizeof next);
    return next;
  }

  static void setlink(void* block, std::size_t offset, void* next) noexcept {
    std::memcpy(static_cast<unsigned char*>(block) + offset, &next,
                sizeof next);
  }

  static unsigned char* slot(void* block, int width, int index) noexcept {
    return static_cast<unsigned char*>(block) +
           static_cast<std::size_t>(width) * static_cast<std::size_t>(index);
  }

  // Copies an element's bytes into its slot. Up to 64 bytes go as 8-byte
  // word moves, overlapping where the size is not a multiple of the span
  // (cheaper than a call for a size known only at run time); larger ones
  // use memcpy.
  static void copy(unsigned char* to, const void* from, int n) noexcept {
    const unsigned char* f = static_cast<const unsigned char*>(from);
    if (n >= 8 && n <= 16) {
      copywords<1>(to, f, n);
    } else if (n > 16 && n <= 32) {
      copywords<2>(to, f, n);
    } else if (n > 32 && n <= 64) {
      copywide(to, f, n);
    } else {
      std::memcpy(to, from, static_cast<std::size_t>(n));
    }
  }

  // 33 to 64 bytes, kept apart so that its eight words do not cost the
  // smaller sizes a stack frame. Out of line but not cold: a cold callee
  // would mark every path that reaches it as rarely taken, and an append
  // of such an element is the common path, not the rare one.
#if defined(__GNUC__)
  __attribute__((noinline))
#endif
  static void copywide(unsigned char* to, const unsigned char* f, int n) noexcept {
    copywords<4>(to, f, n);
  }

  // The first and the last W words of n bytes, 8 * W <= n <= 16 * W: all
  // loads before any store.
  template <std::size_t W>
  static void copywords(unsigned char* to, const unsigned char* f, int bytes) noexcept {
    const std::size_t n = static_cast<std::size_t>(bytes);
    std::uint64_t head[W], tail[W];
    for (std::size_t i = 0; i < W; ++i) std::memcpy(&head[i], f + 8 * i, 8);
    for (std::size_t i = 0; i < W; ++i) std::memcpy(&tail[i], f + n - 8 * (W - i), 8);
    for (std::size_t i = 0; i < W; ++i) std::memcpy(to + 8 * i, &head[i], 8);
    for (std::size_t i = 0; i < W; ++i) std::memcpy(to + n - 8 * (W - i), &tail[i], 8);
  }

  // A new block with a null link, from `source` or malloc; null when the
  // sizes make no block possible or none could be had.
  static void* obtain(allocater* source, const char* tag, int width,
                      int blocksize) noexcept;

  // Gives one block back to where it came from.
  static void giveback(allocater* source, void* block) noexcept;

  // Slot number of element `pos` within its block: a mask for the usual
  // power-of-two block sizes, a division otherwise.
  static int slotof(int pos, int blocksize) noexcept {
    const bool mask = (blocksize & (blocksize - 1)) == 0;
#if defined(__GNUC__)
    if (__builtin_expect(mask, 1)) return pos & (blocksize - 1);
#else
    if (mask) return pos & (blocksize - 1);
#endif
    return pos % blocksize;
  }

  // Reserves the slot for element number elemcount and counts it: links a
  // new block behind the tail when the tail is full or there is none.
  // Returns the slot for the caller to fill, or null with the list unchanged
  // (sizes that cannot work, count at INT_MAX, no block to be had).
  template <class List>
  static unsigned char* append(List& l, int width, const char* tag) noexcept {
    unsigned char* s = appendfree(l, width);
    return s != nullptr ? s : appendblock(l, width, tag);
  }

  // The append into a free slot of the tail: the slot, counted, or null
  // when a block is needed or the list can take no more. A free slot means
  // a count that is not a multiple of blocksize, so a count above zero and
  // a tail, which exists only once the sizes have been checked (an empty
  // list has count 0, slot 0, for any blocksize): no other test is needed.
  template <class List>
  static unsigned char* appendfree(List& l, int width) noexcept {
    const int count = l.elemcount;
    const int index = slotof(count, l.blocksize);
    if (index != 0 && count != INT_MAX) {
      l.elemcount = count + 1;
      return slot(l.tail, width, index);
    }
    return nullptr;
  }

  // The append that needs a new block (or refuses).
  template <class List>
  TRELM_COLD static unsigned char* appendblock(List& l, int width, const char* tag) noexcept {
    if (width < 1 || l.blocksize < 1 || l.elemcount == INT_MAX) return nullptr;
    void* block = obtain(l.source, tag, width, l.blocksize);
    if (block == nullptr) return nullptr;
    if (l.head == nullptr) l.head = block;
    if (l.tail != nullptr) setlink(l.tail, linkoffset(width, l.blocksize), block);
    l.tail = block;
    ++l.elemcount;
    return static_cast<unsigned char*>(block);
  }

  // Puts the cursor on element 0 of the chain as it is now.
  template <class List>
  static void rewind(List& l) noexcept {
    l.curpos = 0;
    l.curblock = l.head;
  }

  // Returns the slot under the cursor and advances it; null at the end
  // (cursor unchanged) or when the cursor holds no block (position advanced).
  // Reading a block's last slot moves the cursor to that block's link.
  template <class List>
  static unsigned char* step(List& l, int width) noexcept {
    if (l.curpos >= l.elemcount) return nullptr;
    const int index = slotof(l.curpos, l.blocksize);
    ++l.curpos;
    if (l.curblock == nullptr) return nullptr;
    unsigned char* s = slot(l.curblock, width, index);
    if (index >= l.blocksize - 1) {
      l.curblock = link(l.curblock, linkoffset(width, l.blocksize));
    }
    return s;
  }

  // A step of a named list, whose slots hold a `namesize`-byte name field
  // and then the object: the object's address, or null when the step gives
  // none; the element's name (null when none) goes to *name if `name` is set.
  template <class List>
  static unsigned char* stepnamed(List& l, int width, int namesize, char** name) noexcept {
    unsigned char* e = step(l, width);
    if (name != nullptr) *name = reinterpret_cast<char*>(e);
    return e == nullptr ? nullptr : e + namesize;
  }

  // The object of element i of a named list, or null (see at()).
  template <class List>
  static unsigned char* atnamed(const List& l, int width, int namesize, int i) noexcept {
    unsigned char* e = at(l, width, i);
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
    const int tailstart = last - slotof(last, l.blocksize);
    if (i >= tailstart) return slot(l.tail, width, i - tailstart);
    void* block = l.head;
    if (l.curblock != nullptr && l.curpos <= l.elemcount) {
      // A cursor that holds a block holds the block of element curpos.
      const int cursorstart = l.curpos - slotof(l.curpos, l.blocksize);
      if (i >= cursorstart) {
        block = l.curblock;
        i -= cursorstart;
      }
    }
    const std::size_t offset = linkoffset(width, l.blocksize);
    while (i >= l.blocksize) {
      block = link(block, offset);
      i -= l.blocksize;
    }
    return slot(block, width, i);
  }

  // Rewinds and steps until `match` accepts a slot, and returns that slot,
  // or null when none does; the cursor ends exactly where those steps leave
  // it (after the match, or at the end of the list). Walks block by block
  // rather than step by step.
  template <class List, class Match>
  static unsigned char* scan(List& l, int width, Match match) noexcept {
    const int blocksize = l.blocksize;
    const std::size_t offset = linkoffset(width, blocksize);
    void* block = l.head;
    int pos = 0;
    while (pos < l.elemcount) {
      const int n = l.elemcount - pos < blocksize ? l.elemcount - pos : blocksize;
      unsigned char* s = static_cast<unsigned char*>(block);
      int k = 0;
      // Four slots per test while no match is in sight; the loop below
      // then finds the first match among them (`match` has no effects).
      for (; k + 4 <= n; k += 4, s += 4 * static_cast<std::size_t>(width)) {
        if ((static_cast<int>(match(s)) | static_cast<int>(match(s + width)) |
             static_cast<int>(match(s + 2 * width)) | static_cast<int>(match(s + 3 * width))) != 0) {
          break;
        }
      }
      for (; k < n; ++k, s += width) {
        if (match(s)) {
          l.curpos = pos + k + 1;
          l.curblock = k == blocksize - 1 ? link(block, offset) : block;
          return s;
        }
      }
      pos += n;
      if (n == blocksize) block = link(block, offset);  // a partial tail keeps the cursor
    }
    l.curpos = pos;
    l.curblock = block;
    return nullptr;
  }

  // The first slot, in insertion order, that `match` accepts, or null; the
  // same block-by-block test as scan(), but neither the cursor nor any
  // field is touched, so it works on a const list.
  template <class List, class Match>
  static unsigned char* search(const List& l, int width, Match match) noexcept {
    const int blocksize = l.blocksize;
    const std::size_t offset = linkoffset(width, blocksize);
    const std::size_t w = static_cast<std::size_t>(width);
    void* block = l.head;
    for (int left = l.elemcount; left > 0;) {
      const int n = left < blocksize ? left : blocksize;
      unsigned char* s = static_cast<unsigned char*>(block);
      int k = 0;
      for (; k + 4 <= n; k += 4, s += 4 * w) {
        if ((static_cast<int>(match(s)) | static_cast<int>(match(s + w)) |
             static_cast<int>(match(s + 2 * w)) | static_cast<int>(match(s + 3 * w))) != 0) {
          break;
        }
      }
      for (; k < n; ++k, s += w) {
        if (match(s)) return s;
      }
      left -= n;
      if (left > 0) block = link(block, offset);
    }
    return nullptr;
  }

  // Calls visit(first slot, n) once per block, in chain order, with the n
  // elements the block holds among those present when the walk starts.
  // Touches neither the cursor nor any field. Within a block the slots are
  // `width` bytes apart, so a caller's loop over them is a plain array loop
  // that the compiler can unroll and vectorise. Not noexcept: `visit` is
  // the caller's, and what it throws goes through.
  template <class List, class Visit>
  static void eachblock(const List& l, int width, Visit&& visit) {
    const std::size_t offset = linkoffset(width, l.blocksize);
    void* block = l.head;
    for (int left = l.elemcount; left > 0;) {
      const int n = left < l.blocksize ? left : l.blocksize;
      visit(static_cast<unsigned char*>(block), n);
      left -= n;
      if (left > 0) block = link(block, offset);
    }
  }

  // Undoes an append that obtained a new block for its one element: the
  // block is unlinked from `before`, the previous tail (null when the list
  // was empty), and the count goes back. Returns the block for the caller
  // to give back. The cursor cannot hold that block (a step reads a link
  // only once its block is full) and no walk reaches it.
  template <class List>
  static void* unlinktail(List& l, int width, void* before) noexcept {
    void* block = l.tail;
    --l.elemcount;
    l.tail = before;
    if (before == nullptr) {
      l.head = nullptr;
    } else {
      setlink(before, linkoffset(width, l.blocksize), nullptr);
    }
    return block;
  }

  // Puts the cursor where stepping through every element leaves it.
  template <class List>
  static void toend(List& l) noexcept {
    l.curpos = l.elemcount;
    l.curblock = l.elemcount > 0 && slotof(l.elemcount, l.blocksize) != 0 ? l.tail : nullptr;
  }

  // A forward walk over the chain that reads the blocks alone: no cursor
  // and no field is touched. A walk ends at the slot just after the last
  // element present when its end was taken (see walkend).
  struct walker {
    unsigned char* slot = nullptr;      // the current element; null when empty
    unsigned char* blockend = nullptr;  // end of its block's slots: the link
    unsigned char* last = nullptr;      // where the walk ends
    std::size_t width = 0;
    std::size_t span = 0;               // bytes of a block's slots

    void advance() noexcept {
      slot += width;
      if (slot == blockend && slot != last) {
        slot = static_cast<unsigned char*>(link(blockend, 0));
        blockend = slot + span;
      }
    }
  };

  // The walk from the first element to the end as the list is now.
  template <class List>
  static walker walk(const List& l, int width) noexcept {
    walker w = walkend(l, width);
    if (l.elemcount > 0) {
      w.slot = static_cast<unsigned char*>(l.head);
      w.blockend = w.slot + w.span;
    }
    return w;
  }

  // The walk's end: just after the last element as the list is now.
  template <class List>
  static walker walkend(const List& l, int width) noexcept {
    walker w;
    if (l.elemcount > 0) {
      w.width = static_cast<std::size_t>(width);
      w.span = linkoffset(width, l.blocksize);
      w.last = slot(l.tail, width, slotof(l.elemcount - 1, l.blocksize) + 1);
      w.slot = w.last;
    }
    return w;
  }

  // Gives every block back in chain order, reading each link before the
  // block goes; leaves the list empty. The cursor keeps its position but
  // drops its block, so no later step can read a released block.
  template <class List>
  static void release(List& l, int width) noexcept {
    const std::size_t offset = linkoffset(width, l.blocksize);
    void* block = l.head;
    while (block != nullptr) {
      void* next = link(block, offset);
      giveback(l.source, block);
      block = next;
    }
    l.head = nullptr;
    l.tail = nullptr;
    l.elemcount = 0;
    l.curblock = nullptr;
  }

  // Hands `from`'s chain, cursor, sizes and allocater to `to` and leaves
  // `from` empty, with its sizes and allocater. `to` must own no block.
  template <class List>
  static void handover(List& to, List& from) noexcept {
    to.blocksize = from.blocksize;
    to.elemcount = from.elemcount;
    to.head = from.head;
    to.tail = from.tail;
    to.curpos = from.curpos;
    to.curblock = from.curblock;
    to.source = from.source;
    from.elemcount = 0;
    from.head = nullptr;
    from.tail = nullptr;
    from.curpos = 0;
    from.curblock = nullptr;
  }
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_CHAIN_H
