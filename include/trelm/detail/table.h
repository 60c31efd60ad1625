// SPDX-License-Identifier: MIT
// The table of blocks a typed list keeps, so that element i is reached in
// constant time: block i / blocksize is entry i / blocksize of the table,
// as a deque's map or a segmented vector's segment table. Not part of the
// public interface; compiled into hosts, and handed to the library by the
// calls declared here, so its layout is frozen with the soname like the
// untyped lists' fields.
//
// The table is an array obtained through the list's allocater (tag
// "trelm::table") or from malloc: one pointer for each block, behind one
// pointer to the table it replaced. It grows by doubling (eight entries at
// first) when a new block does not fit; the tables it replaced are kept,
// each holding the one before, so that a reader still holding one reads
// valid memory, and all are given back by reset() and the destructor. The
// table costs a pointer per block at most twice over (capacity is below
// twice the blocks) and the older tables as much again: 8 to 32 bytes per
// block on 64-bit targets, 4 to 16 on 32-bit ones.
//
// Publication. An append records a new block (its entry, then the number
// of entries with release semantics) before it publishes the first element
// in it; a grown table is written whole before it is published. A reader
// that has acquired the count, then acquires the number of entries and
// the table, finds every block below that count either in the table or,
// for blocks appended through the untyped list and not yet recorded,
// behind the last recorded block's links, which were written before the
// count.

#ifndef TRELM_DETAIL_TABLE_H
#define TRELM_DETAIL_TABLE_H

#include "trelm/detail/chain.h"
#include "trelm/trelm.h"

namespace trelm {
namespace detail {

struct block_table {
  unsigned char* entries = nullptr;  // entry k (a pointer at entries + k * its width) is block k
  int known = 0;                     // the blocks recorded: entries 0 to known - 1
  int capacity = 0;                  // the entries there is room for
  void* spare = nullptr;             // blocks reserve() obtained that no append used yet,
                                     // each linked to the next through its link
  int spares = 0;                    // how many

  // Entry k, read with a byte copy: a host allocater need not align the
  // table.
  static void* entry(const unsigned char* entries, int k) noexcept {
    return chain::load_pointer(entries + static_cast<std::size_t>(k) * sizeof(void*));
  }

  // What a reader of the table reads, in this order: the number of blocks
  // recorded, then the table (both published), then its entries below that
  // number, which never change. Block k below recorded() is
  // recorded_block(k); blocks appended through the untyped list and not
  // yet recorded lie behind the last recorded block's links.
  int recorded() const noexcept { return chain::published(known); }
  void* recorded_block(int k) const noexcept { return entry(chain::published(entries), k); }

  // The slot of element i (which must exist, below the count as published)
  // of a chain of `width`-byte slots, `blocksize` to a block: block
  // i / blocksize from the table (`shift` is log2(blocksize) for a power of
  // two, chain::shift_of(), else -1), or, for a block appended through the
  // untyped list and not yet recorded, the index walk from the last
  // recorded block, or from the first block *head (out of line; the head
  // is read only there, so that the common way keeps no register for it).
  unsigned char* element(int i, void* const* head, int width, int blocksize, int shift) const noexcept {
    const int k = shift >= 0 ? i >> shift : i / blocksize;
    const int n = recorded();
#if defined(__GNUC__)
    if (__builtin_expect(k < n, 1)) {
#else
    if (k < n) {
#endif
      return chain::slot(recorded_block(k), width, shift >= 0 ? i & (blocksize - 1) : i % blocksize);
    }
    return unrecorded(i, n, head, width, blocksize);
  }

  [[gnu::noinline, gnu::cold]] unsigned char* unrecorded(int i, int n, void* const* head, int width,
                                                         int blocksize) const noexcept {
    if (n == 0) return chain::walk_to(*head, width, blocksize, i);
    return chain::walk_to(recorded_block(n - 1), width, blocksize, i - (n - 1) * blocksize);
  }
};

// What the library does for the typed lists' tables. Each takes the
// untyped list and its table; `align` is the alignment a block must have
// (a power of two); a list of pointers needs none.

// The append that needs a new block: records in the table any block that
// appends through the untyped list linked since, makes room in the table
// for one more (growing it), takes a block reserve() obtained or else
// obtains one aligned to `align` through the list's allocater (or malloc),
// links it behind the last block and records it. Its first slot, where the
// caller writes the element and then commits it (chain::commit); null, with
// the list unchanged, when the table cannot grow or no block could be had
// (sizes that cannot work, a count at INT_MAX, a refusal, or a block not
// aligned to `align`, given straight back).
TRELM_API void* append_block(objlist& list, block_table& table, int align) noexcept;
TRELM_API void* append_block(reflist& list, block_table& table) noexcept;

// Makes sure that the next n appends need no block and no room in the
// table from the allocater: obtains the blocks they will need and the room
// to record them. True when they are there; false, with nothing obtained
// and nothing changed, when any could not be had.
TRELM_API bool reserve(objlist& list, block_table& table, int align, int n) noexcept;
TRELM_API bool reserve(reflist& list, block_table& table, int n) noexcept;

// Gives back every block of the list in chain order, then the blocks
// reserve() obtained, then the tables; the list and the table are then
// empty and usable.
TRELM_API void release(objlist& list, block_table& table) noexcept;
TRELM_API void release(reflist& list, block_table& table) noexcept;

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_TABLE_H
