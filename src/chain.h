// The block-chain walks shared by every list: obtain and link a block,
// append, rewind, step, index walk and release.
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

#ifndef TRELM_SRC_CHAIN_H
#define TRELM_SRC_CHAIN_H

#include <climits>
#include <cstddef>
#include <cstring>

#include "trelm/trelm.h"

namespace trelm {
namespace detail {

// The tag with which value lists (and so the named lists) request blocks.
extern const char kBlockTag[];

// The widest element a named list assembles.
constexpr int kScratchBytes = 1024;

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

  // A new block with a null link, from `source` or malloc; null when the
  // sizes make no block possible or none could be had.
  static void* obtain(allocater* source, const char* tag, int width,
                      int blocksize) noexcept;

  // Gives one block back to where it came from.
  static void giveback(allocater* source, void* block) noexcept;

  // Reserves the slot for element number elemcount and counts it: links a
  // new block behind the tail when the tail is full or there is none.
  // Returns the slot for the caller to fill, or null with the list unchanged
  // (sizes that cannot work, count at INT_MAX, no block to be had).
  template <class List>
  static unsigned char* append(List& l, int width, const char* tag) noexcept {
    if (width < 1 || l.blocksize < 1 || l.elemcount == INT_MAX) return nullptr;
    const int index = l.elemcount % l.blocksize;
    if (l.tail == nullptr || index == 0) {
      void* block = obtain(l.source, tag, width, l.blocksize);
      if (block == nullptr) return nullptr;
      if (l.head == nullptr) l.head = block;
      if (l.tail != nullptr) setlink(l.tail, linkoffset(width, l.blocksize), block);
      l.tail = block;
    }
    ++l.elemcount;
    return slot(l.tail, width, index);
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
    const int index = l.curpos % l.blocksize;
    ++l.curpos;
    if (l.curblock == nullptr) return nullptr;
    unsigned char* s = slot(l.curblock, width, index);
    if (index >= l.blocksize - 1) {
      l.curblock = link(l.curblock, linkoffset(width, l.blocksize));
    }
    return s;
  }

  // The slot of element i, following one link per `blocksize` elements from
  // the first block; null when i is out of range. Touches nothing.
  template <class List>
  static unsigned char* at(const List& l, int width, int i) noexcept {
    if (i < 0 || i >= l.elemcount) return nullptr;
    void* block = l.head;
    const std::size_t offset = linkoffset(width, l.blocksize);
    while (i >= l.blocksize) {
      block = link(block, offset);
      i -= l.blocksize;
    }
    return slot(block, width, i);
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

#endif  // TRELM_SRC_CHAIN_H
