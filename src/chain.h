// The block-chain walks only the library runs: obtaining and linking a
// block, the reservation that needs one, release, the hand-over of a move,
// the cursor-moving scan behind find(), and the element copies. The walks hosts also compile
// inline are in trelm/detail/chain.h; together they are all the raw-byte
// work on blocks.

#ifndef TRELM_SRC_CHAIN_H
#define TRELM_SRC_CHAIN_H

#include <cstdint>

#include "trelm/detail/chain.h"

// Keeps rarely taken paths out of the callers' fast paths.
#if defined(__GNUC__)
#define TRELM_COLD __attribute__((noinline, cold))
#else
#define TRELM_COLD
#endif

namespace trelm {
namespace detail {

// The tag with which value lists (and so the named lists) request blocks.
extern const char kBlockTag[];

// The widest element a named list assembles.
constexpr int kScratchBytes = 1024;

struct chain_impl : chain {
  // A new block with a null link, from `source` or malloc; null when the
  // sizes make no block possible or none could be had.
  static void* obtain(allocater* source, const char* tag, int width, int blocksize) noexcept;

  // Gives one block back to where it came from.
  static void give_back(allocater* source, void* block) noexcept;

  // The slot for element number elemcount, not yet counted: a free slot of
  // the tail, or the first of a new block linked behind it. The caller
  // writes the element and then commits it (chain::commit), so that the
  // element is complete before the count that shows it. Null, with the
  // list unchanged, for sizes that cannot work, a count at INT_MAX, or no
  // block to be had.
  template <class List>
  static unsigned char* reserve(List& l, int width, const char* tag) noexcept {
    unsigned char* s = free_slot(l, width);
    return s != nullptr ? s : reserve_block(l, width, tag);
  }

  // The append every list runs: reserves the slot (a new block when
  // needed), write(slot) stores the element, then the new count publishes
  // it. The slot, or null with the list unchanged and nothing written.
  template <class List, class Write>
  static unsigned char* append(List& l, int width, const char* tag, Write&& write) noexcept {
    const int index = l.elemcount;
    unsigned char* s = reserve(l, width, tag);
    if (s != nullptr) {
      write(s);
      commit(l, index);
    }
    return s;
  }

  // The reservation that needs a new block (or refuses). The new block's
  // link is null and the tail's link points to it before any count does.
  template <class List>
  TRELM_COLD static unsigned char* reserve_block(List& l, int width, const char* tag) noexcept {
    if (width < 1 || l.blocksize < 1 || l.elemcount == INT_MAX) return nullptr;
    void* block = obtain(l.source, tag, width, l.blocksize);
    if (block == nullptr) return nullptr;
    if (l.head == nullptr) l.head = block;
    if (l.tail != nullptr) store_pointer(static_cast<unsigned char*>(l.tail) + link_offset(width, l.blocksize), block);
    l.tail = block;
    return static_cast<unsigned char*>(block);
  }

  // Rewinds and steps until `match` accepts a slot, and returns that slot,
  // or null when none does; the cursor ends exactly where those steps leave
  // it (after the match, or at the end of the list). Walks block by block
  // rather than step by step (chain::search).
  template <class List, class Match>
  static unsigned char* scan(List& l, int width, Match match) noexcept {
    const hit h = search(l.head, l.elemcount, width, l.blocksize, match);
    if (h.slot == nullptr) {
      to_end(l, width);
      return nullptr;
    }
    l.curpos = h.index + 1;
    l.curblock = block_after(h.block, slot_of(h.index, l.blocksize), l.blocksize, link_offset(width, l.blocksize));
    return h.slot;
  }

  // Puts the cursor where stepping through every element leaves it.
  template <class List>
  static void to_end(List& l, int width) noexcept {
    l.curpos = l.elemcount;
    l.curblock = l.elemcount == 0 ? nullptr
                                  : block_after(l.tail, slot_of(l.elemcount - 1, l.blocksize), l.blocksize,
                                                link_offset(width, l.blocksize));
  }

  // Gives every block back in chain order, reading each link before the
  // block goes; leaves the list empty. The cursor keeps its position but
  // drops its block, so no later step can read a released block.
  template <class List>
  static void release(List& l, int width) noexcept {
    const std::size_t offset = link_offset(width, l.blocksize);
    void* block = l.head;
    while (block != nullptr) {
      void* next = link(block, offset);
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

  // Copies an element's bytes into its slot. Up to 64 bytes go as 8-byte
  // word moves, overlapping where the size is not a multiple of the span
  // (cheaper than a call for a size known only at run time); larger ones
  // use memcpy.
  static void copy(unsigned char* to, const void* from, int n) noexcept {
    const unsigned char* f = static_cast<const unsigned char*>(from);
    if (n >= 8 && n <= 16) {
      copy_words<1>(to, f, n);
    } else if (n > 16 && n <= 32) {
      copy_words<2>(to, f, n);
    } else if (n > 32 && n <= 64) {
      copy_wide(to, f, n);
    } else {
      std::memcpy(to, from, static_cast<std::size_t>(n));
    }
  }

  // 33 to 64 bytes, kept apart so that its eight words do not cost the
  // smaller sizes a stack frame. Out of line but not cold: a cold callee
  // marks every path that reaches it as rarely taken, and an append of
  // such an element is the common path, not the rare one.
#if defined(__GNUC__)
  __attribute__((noinline))
#endif
  static void copy_wide(unsigned char* to, const unsigned char* f, int n) noexcept {
    copy_words<4>(to, f, n);
  }

  // The first and the last W words of n bytes, 8 * W <= n <= 16 * W: all
  // loads before any store.
  template <int W>
  static void copy_words(unsigned char* to, const unsigned char* f, int n) noexcept {
    std::uint64_t head[W], tail[W];
    for (int i = 0; i < W; ++i) std::memcpy(&head[i], f + 8 * i, 8);
    for (int i = 0; i < W; ++i) std::memcpy(&tail[i], f + n - 8 * (W - i), 8);
    for (int i = 0; i < W; ++i) std::memcpy(to + 8 * i, &head[i], 8);
    for (int i = 0; i < W; ++i) std::memcpy(to + n - 8 * (W - i), &tail[i], 8);
  }
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_SRC_CHAIN_H
