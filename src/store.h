// SPDX-License-Identifier: MIT
// What only the library does to a chain: obtaining, linking and giving back
// blocks, the append that may need a block, release, the hand-over of a
// move, the cursor-moving seek behind find(), and the element copies. The
// walks that hosts also compile inline are in trelm/detail/chain.h;
// together they are all the raw-byte work on blocks.

#ifndef TRELM_SRC_STORE_H
#define TRELM_SRC_STORE_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "trelm/detail/chain.h"

namespace trelm {
namespace detail {

// The tag with which value lists (and so the named lists) request blocks.
extern const char kBlockTag[];

// The tag with which the typed lists request their tables of blocks.
extern const char kTableTag[];

// The tag with which the typed named lists request their name indexes.
extern const char kIndexTag[];




struct store {
  // A value list's element width (the named lists are value lists).
  static int width(const objlist& l) noexcept { return l.elemsize; }

  // What the typed lists' tables and indexes read of a list's fields.
  template <class List>
  static void* head(const List& l) noexcept {
    return l.head;
  }
  template <class List>
  static int count(const List& l) noexcept {
    return l.elemcount;
  }
  template <class List>
  static int blocksize(const List& l) noexcept {
    return l.blocksize;
  }
  template <class List>
  static allocater* source(const List& l) noexcept {
    return l.source;
  }
  static int namesize(const namedobjlist& l) noexcept { return l.namesize; }

  // A new block with a null link, from `source` or malloc; null when the
  // sizes make no block possible or none could be had. A block that is not
  // aligned to `align` bytes (a power of two) goes straight back and counts
  // as none.
  static void* obtain(allocater* source, const char* tag, int width, int blocksize,
                      std::size_t align = 1) noexcept {
    // Computed wide: the byte count handed to an allocater is an int.
    const long long bytes = static_cast<long long>(width) * blocksize + chain::kPointerBytes;
    if (width < 1 || blocksize < 1 || bytes > INT_MAX) return nullptr;
    void* block = source != nullptr ? source->alloc(static_cast<int>(bytes), tag)
                                    : std::malloc(static_cast<std::size_t>(bytes));
    if (block == nullptr) return nullptr;
    if ((reinterpret_cast<std::uintptr_t>(block) & (align - 1)) != 0) {
      give_back(source, block);
      return nullptr;
    }
    chain::store_pointer(chain::slot(block, width, blocksize), nullptr);
    return block;
  }

  // Gives one block back to where it came from.
  static void give_back(allocater* source, void* block) noexcept {
    if (source != nullptr) {
      source->release(block);
    } else {
      std::free(block);
    }
  }

  // The append every untyped list runs: write(slot) stores the element into
  // the tail's free slot, or the first of a new block linked behind it,
  // then the new count publishes it. The slot, or null with the list
  // unchanged and nothing written (sizes that cannot work, a count at
  // INT_MAX, or no block to be had).
  //
  // The path that needs a block finishes the append out of line, so the
  // common path makes no call it has to come back from and needs no saved
  // registers.
  template <class List, class Write>
  static unsigned char* append(List& l, int width, const char* tag, Write&& write) noexcept {
    unsigned char* s = chain::append_free(l, width, write);
    return s != nullptr ? s : append_block(l, width, tag, static_cast<Write&&>(write));
  }

  // append() into a new block.
  template <class List, class Write>
  [[gnu::noinline, gnu::cold]] static unsigned char* append_block(List& l, int width, const char* tag, Write write) noexcept {
    const int index = l.elemcount;
    unsigned char* s = link_block(l, width, tag);
    if (s != nullptr) {
      write(s);
      chain::commit(l, index);
    }
    return s;
  }

  // Obtains a new block (aligned to `align` bytes) and links it behind the
  // tail, for element number elemcount; the block's link is null and the
  // tail's link points to it before any count does. Its first slot, or null
  // with the list unchanged.
  template <class List>
  static unsigned char* link_block(List& l, int width, const char* tag, std::size_t align = 1) noexcept {
    if (!can_grow(l, width)) return nullptr;
    void* block = obtain(l.source, tag, width, l.blocksize, align);
    if (block == nullptr) return nullptr;
    link(l, width, block);
    return static_cast<unsigned char*>(block);
  }

  // Whether the list can take another block: sizes that work and a count
  // below INT_MAX.
  template <class List>
  static bool can_grow(const List& l, int width) noexcept {
    return width >= 1 && l.blocksize >= 1 && l.elemcount != INT_MAX;
  }

  // Links `block`, whose link is null, behind the tail: it becomes the tail
  // (and the head of an empty list).
  template <class List>
  static void link(List& l, int width, void* block) noexcept {
    if (l.head == nullptr) l.head = block;
    if (l.tail != nullptr) {
      chain::store_pointer(static_cast<unsigned char*>(l.tail) + chain::link_offset(width, l.blocksize), block);
    }
    l.tail = block;
  }

  // Moves the cursor as rewinding and stepping until `match` accepts a slot
  // would, and returns that slot, or null when none does; the cursor ends
  // exactly where those steps leave it (after the match, or at the end of
  // the list). Walks block by block rather than step by step: the
  // cursor-free chain::search, then the cursor is set once.
  template <class List, class Match>
  static unsigned char* seek(List& l, int width, Match match) noexcept {
    const chain::hit h = chain::search(l.head, l.elemcount, width, l.blocksize, match);
    if (h.slot == nullptr) {
      to_end(l, width);
      return nullptr;
    }
    l.curpos = h.index + 1;
    l.curblock = chain::block_after(h.block, chain::slot_of(h.index, l.blocksize), l.blocksize,
                                    chain::link_offset(width, l.blocksize));
    return h.slot;
  }

  // Puts the cursor where stepping through every element leaves it.
  template <class List>
  static void to_end(List& l, int width) noexcept {
    l.curpos = l.elemcount;
    l.curblock = l.elemcount == 0 ? nullptr
                                  : chain::block_after(l.tail, chain::slot_of(l.elemcount - 1, l.blocksize),
                                                       l.blocksize, chain::link_offset(width, l.blocksize));
  }

  // Gives every block of the chain back in chain order, reading each link
  // before the block goes; leaves the list empty. The cursor keeps its
  // position but drops its block, so no later step can read a released
  // block.
  template <class List>
  static void release_all(List& l, int width) noexcept {
    const std::size_t offset = chain::link_offset(width, l.blocksize);
    void* block = l.head;
    while (block != nullptr) {
      void* next = chain::link(block, offset);
      give_back(l.source, block);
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
  static void hand_over(List& to, List& from) noexcept {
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

  // The largest element copy_short() moves.
  static constexpr int kShortCopy = 256;

  // Copies an element of at most kShortCopy bytes into its slot without a
  // call: from 8 bytes up as word moves, overlapping where the size is not
  // a multiple of the span. Cheaper than memcpy for a size known only at
  // run time, and it leaves the caller free of a frame.
  static void copy_short(unsigned char* to, const void* from, int n) noexcept {
    const unsigned char* f = static_cast<const unsigned char*>(from);
    if (n >= 8 && n <= 16) {
      copy_words<1>(to, f, n);
    } else if (n > 16 && n <= 32) {
      copy_words<2>(to, f, n);
    } else if (n > 32 && n <= 64) {
      copy_words<4>(to, f, n);
    } else if (n > 64) {
      for (int i = 0; i + 64 < n; i += 64) std::memcpy(to + i, f + i, 64);
      std::memcpy(to + n - 64, f + n - 64, 64);
    } else {
      for (int i = 0; i < n; ++i) to[i] = f[i];
    }
  }

  // The first and the last W words of n bytes, 8 * W <= n <= 16 * W: all
  // loads before any store.
  template <int W>
  static void copy_words(unsigned char* to, const unsigned char* f, int n) noexcept {
    unsigned char head[8 * W], tail[8 * W];
    std::memcpy(head, f, sizeof head);
    std::memcpy(tail, f + n - 8 * W, sizeof tail);
    std::memcpy(to, head, sizeof head);
    std::memcpy(to + n - 8 * W, tail, sizeof tail);
  }
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_SRC_STORE_H
