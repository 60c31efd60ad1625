// SPDX-License-Identifier: MIT
// What only the library does to a chain: the append of the untyped lists,
// obtaining a block for it, the index walk along the links, the
// cursor-moving seek behind find(), the hand-over of a move and the
// element copies. The walks that hosts also compile inline are in
// trelm/detail/chain.h, and memory comes from trelm/detail/memory.h;
// together they are all the raw-byte work on blocks.

#ifndef TRELM_SRC_STORE_H
#define TRELM_SRC_STORE_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "trelm/detail/chain.h"
#include "trelm/detail/memory.h"

namespace trelm {
namespace detail {

struct store {
  // Gives back every block of an untyped list (all from chain::obtain_block()).
  template <class List>
  static void release_all(List& l, int width) noexcept {
    allocater* source = l.source;
    chain::release(l, width, [source](void* block) { give_back(source, block, 1); });
  }

  // The free slot of the tail that element number elemcount goes into, not
  // yet counted; null when a block is needed or the list can take no more.
  // A count from 1 to INT_MAX - 1 means a tail, which exists only once the
  // sizes have been checked, and room to count one more: one unsigned
  // compare on the count, then the slot.
  template <class List>
  static unsigned char* free_slot(const List& l, int width) noexcept {
    const int count = l.elemcount;
    if (static_cast<unsigned>(count) - 1u >= static_cast<unsigned>(INT_MAX) - 1u) return nullptr;
    const int index = chain::slot_of(count, l.blocksize);
    return index != 0 ? chain::slot(l.tail, width, index) : nullptr;
  }

  // The append every untyped list runs: write(slot) stores the element into
  // the tail's free slot, or the first of a new block linked behind it,
  // then the new count publishes it. `bytes` is the list's
  // chain::block_bytes() (or named_block_bytes()). The slot, or null with
  // the list unchanged and nothing written (sizes that cannot work, a count
  // at INT_MAX, or no block to be had).
  //
  // The path that needs a block finishes the append out of line, so the
  // common path makes no call it has to come back from and needs no saved
  // registers.
  template <class List, class Write>
  static unsigned char* append(List& l, int width, const char* tag, long long bytes, Write&& write) noexcept {
    const int index = l.elemcount;
    unsigned char* s = free_slot(l, width);
    if (s == nullptr) return append_block(l, width, tag, bytes, static_cast<Write&&>(write));
    write(s);
    chain::commit(l, index);
    return s;
  }

  // append() into a new block.
  template <class List, class Write>
  [[gnu::noinline, gnu::cold]] static unsigned char* append_block(List& l, int width, const char* tag, long long bytes,
                                                                  Write write) noexcept {
    const int index = l.elemcount;
    if (index == INT_MAX) return nullptr;
    void* block = chain::obtain_block(l.source, tag, bytes, width, l.blocksize, 1);
    if (block == nullptr) return nullptr;
    chain::link_block(l, width, block);
    auto* s = static_cast<unsigned char*>(block);
    write(s);
    chain::commit(l, index);
    return s;
  }

  // The stored pointer at `at`, or null when `at` is null (no element).
  static void* pointer_at(const void* at) noexcept { return at == nullptr ? nullptr : chain::load_pointer(at); }

  // The slot of element i among the elements from `block`, following one
  // link per `blocksize` elements; i must be below their count.
  static unsigned char* walk_to(void* block, int width, int blocksize, int i) noexcept {
    const std::size_t offset = chain::link_offset(width, blocksize);
    for (; i >= blocksize; i -= blocksize) block = chain::link(block, offset);
    return chain::slot(block, width, i);
  }

  // The index walk: the slot of element i, or null when i is out of range.
  // Touches nothing. The walk starts from the block that holds i soonest of
  // three: the last block when i is in it, the cursor's block when i is at
  // or after it, and otherwise the first block; from there it follows one
  // link per `blocksize` elements, and finds the same slot in every case.
  template <class List>
  static unsigned char* at(const List& l, int width, int i) noexcept {
    if (i < 0 || i >= l.elemcount) return nullptr;
    const int last = l.elemcount - 1;
    const int tailstart = last - chain::slot_of(last, l.blocksize);
    if (i >= tailstart) return chain::slot(l.tail, width, i - tailstart);
    if (l.curblock != nullptr && l.curpos <= l.elemcount) {
      // A cursor that holds a block holds the block of element curpos.
      const int cursorstart = l.curpos - chain::slot_of(l.curpos, l.blocksize);
      if (i >= cursorstart) return walk_to(l.curblock, width, l.blocksize, i - cursorstart);
    }
    return walk_to(l.head, width, l.blocksize, i);
  }

  // Where search() found its match: the slot, its block and its index.
  struct hit {
    unsigned char* slot;
    void* block;
    int index;
  };

  // The first of the `count` elements from `head` whose slot `match`
  // accepts, in order, or a hit with a null slot and index `count`. Reads
  // the blocks alone (chain::each_block). Four slots per test while no
  // match is in sight (`match` must have no effects).
  template <class Match>
  static hit search(void* head, int count, int width, int blocksize, Match match) noexcept {
    hit h{nullptr, nullptr, count};
    const std::size_t w = static_cast<std::size_t>(width);
    void* current = head;  // the block being searched
    chain::each_block(head, count, width, blocksize, [&](unsigned char* s, int n, int pos) noexcept {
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

  // Moves the cursor as rewinding and stepping until `match` accepts a slot
  // would, and returns that slot, or null when none does; the cursor ends
  // exactly where those steps leave it (after the match, or at the end of
  // the list). Walks block by block rather than step by step: the
  // cursor-free search(), then the cursor is set once.
  template <class List, class Match>
  static unsigned char* seek(List& l, int width, Match match) noexcept {
    const hit h = search(l.head, l.elemcount, width, l.blocksize, match);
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
