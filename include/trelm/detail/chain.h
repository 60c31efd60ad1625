// SPDX-License-Identifier: MIT
// The block-chain walks that hosts compile inline through the typed layer
// (trelm/typed.h), and that the library runs for the untyped lists too:
// slot and link access, the sizes that work, obtaining and linking a new block, the
// cursor's rewind and step, the block-wise loop and the release walk. Not
// part of the public interface. What only the library runs (the index walk
// along the links, the append into a free slot of an untyped list, the
// search behind the untyped find(), moves) is in its own sources.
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
//   - publication, as the next paragraph sets it out.
//
// Publication: how readers on other threads see a list while it grows.
// This is the one statement of the rule; the headers that apply it (the
// table of blocks, the name index, the iterator, the views) point here.
//   - One thread at a time appends (the appender); it alone writes the
//     chain, the count and, in a typed list, the table of blocks and the
//     name index. Readers on other threads only load.
//   - The count is the point of publication. An append writes the element
//     and everything that leads to it (a new block's link, the block's
//     entry in the table, the element's entry in the name index) and only
//     then stores the new count, with release semantics (publish()).
//   - A reader loads the count with acquire semantics (published()) and
//     reads nothing at or past it: not the element, its link or its entry,
//     which the appender may be writing. The elements, links and table
//     entries below the count were written before that store and are not
//     written again until reset (the name index, whose words later adds
//     do change, says how it keeps to the rule).
//   - What the appender replaces whole (the table's array when it grows,
//     the name index's table when it grows or is rebuilt) is written
//     first, then published by storing its pointer with release; a reader
//     acquires that pointer after the count. The one replaced stays, for
//     readers still reading it, until reset.
//   - On the appender's own thread a plain read is enough: it wrote what
//     it reads, and program order is all it needs. A typed list's names
//     say which read each path makes: owner_slot() and
//     block_table::owned() read plainly, for the appender's thread alone;
//     reader_slot() and block_table::acquired() acquire, for any thread.
//     The lookups by name take the acquiring path on every thread.
//   - Reset, adopt, moves and destruction publish nothing: no reader may
//     run across them. A host that writes an element in place orders that
//     write with its readers itself.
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

#include "trelm/detail/memory.h"
#include "trelm/trelm.h"

namespace trelm {
namespace detail {

struct chain {
  // The width of a pointer: a block's link, a pointer list's slot and a
  // named pointer list's object.
  static constexpr int kPointerBytes = static_cast<int>(sizeof(void*));

  // The tag with which value lists (and so the named lists) request their
  // blocks; pointer lists pass none.
  static constexpr const char kBlockTag[] = "objlist::block";

  // The widest element of a named list, name field and object together:
  // the library's add() assembles an element in a scratch area this wide.
  static constexpr int kNamedElementMax = 1024;

  // ---- bytes ------------------------------------------------------------

  // A pointer stored at any address, aligned or not: links, pointer slots
  // and the objects of named pointer lists.
  static void* load_pointer(const void* at) noexcept {
    void* p;
    std::memcpy(&p, at, sizeof p);
    return p;
  }
  static void store_pointer(void* at, const void* p) noexcept { std::memcpy(at, &p, sizeof p); }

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

  // ---- the sizes that work ------------------------------------------------

  // The one rule for the sizes a list is built with. The bytes of one block
  // of `blocksize` slots of `width` bytes and its link; 0 when no block can
  // be had: a width or block size below 1, or a block whose byte count does
  // not fit the int an allocater takes. A list whose block_bytes() is 0
  // stores nothing.
  static long long block_bytes(int width, int blocksize) noexcept {
    if (width < 1 || blocksize < 1) return 0;
    const long long bytes = static_cast<long long>(width) * blocksize + kPointerBytes;
    return bytes <= INT_MAX ? bytes : 0;
  }

  // The same for a named list, whose `width`-byte elements start with a
  // name field of `namesize` bytes: also 0 when the field holds no name
  // (below 1 byte), is wider than the element, or the element is wider
  // than kNamedElementMax.
  static long long named_block_bytes(int width, int blocksize, int namesize) noexcept {
    if (namesize < 1 || namesize > width || width > kNamedElementMax) return 0;
    return block_bytes(width, blocksize);
  }

  // ---- publication --------------------------------------------------------

  // The store and the load of the rule at the top of this file, for the
  // count and for each pointer that publishes a structure whole: release
  // and acquire (plain moves on x86).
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

  // A new block of `bytes` bytes (block_bytes(), 0 when the sizes make no
  // block possible) aligned to `align`, its link at `width` * blocksize
  // null, from `source` or the heap (trelm/detail/memory.h); null when
  // none could be had. The untyped lists obtain every block so, a typed
  // list each block from a host allocater; a typed list's blocks from the
  // heap come in runs (trelm/detail/runs.h).
  static void* obtain_block(allocater* source, const char* tag, long long bytes, int width, int blocksize,
                            unsigned align) noexcept {
    if (bytes <= 0) return nullptr;
    void* block = obtain(source, static_cast<unsigned long long>(bytes), tag, align);
    if (block != nullptr) store_pointer(slot(block, width, blocksize), nullptr);
    return block;
  }

  // Links `block`, whose link is null, behind the tail: it becomes the tail
  // (and the head of an empty list). The tail's link is written before any
  // count shows an element in the new block.
  template <class List>
  static void link_block(List& l, int width, void* block) noexcept {
    if (l.head == nullptr) l.head = block;
    if (l.tail != nullptr) store_pointer(static_cast<unsigned char*>(l.tail) + link_offset(width, l.blocksize), block);
    l.tail = block;
  }

  // Counts the element just written into slot number `index` (the count
  // read before the slot was taken), and so publishes it.
  template <class List>
  static void commit(List& l, int index) noexcept {
    publish(l.elemcount, index + 1);
  }

  // ---- the cursor ---------------------------------------------------------

  // Puts the cursor on element 0 of the chain as it is now.
  template <class List>
  static void rewind(List& l) noexcept {
    l.curpos = 0;
    l.curblock = l.head;
  }

  // The block the cursor holds after reading slot `index` of `block`: the
  // same block, or its link after the last slot. The one cursor rule that
  // step, seek and the end of a walk share.
  static void* block_after(void* block, int index, int blocksize, std::size_t offset) noexcept {
    return index >= blocksize - 1 ? link(block, offset) : block;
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

  // ---- release --------------------------------------------------------------

  // Gives the chain's first `blocks` blocks (every block by default) back
  // in chain order through give_back(block), reading each one's link
  // before it goes, and no block after them; then leaves the list empty,
  // whoever gives the rest back (a typed list's runs from the heap). The
  // cursor keeps its position but drops its block, so no later step can
  // read a released block.
  template <class List, class GiveBack>
  static void release(List& l, int width, GiveBack&& give_back, int blocks = INT_MAX) noexcept {
    const std::size_t offset = link_offset(width, l.blocksize);
    void* block = l.head;
    for (; block != nullptr && blocks > 0; --blocks) {
      void* next = link(block, offset);
      give_back(block);
      block = next;
    }
    l.head = nullptr;
    l.tail = nullptr;
    l.elemcount = 0;
    l.curblock = nullptr;
  }
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_CHAIN_H
