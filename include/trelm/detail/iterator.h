// SPDX-License-Identifier: MIT
// The iterator of every typed list and of every read view. Not part of the
// public interface; compiled into hosts.

#ifndef TRELM_DETAIL_ITERATOR_H
#define TRELM_DETAIL_ITERATOR_H

#include <cassert>
#include <climits>
#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>

#include "trelm/detail/chain.h"
#include "trelm/detail/table.h"

#if defined(__cpp_impl_three_way_comparison) && defined(__has_include)
#if __has_include(<compare>)
#include <compare>
#endif
#endif

namespace trelm {
namespace detail {

template <class Slots>
class typed_list;
template <class Slots>
class view;

// A position in a typed list: the list, the element's number and, while it
// is placed, the element's slot and the numbers that bound its block. It
// yields what the list's slots read as (Slots::entry, or Slots::const_entry
// when Const): T& for values<T>, the stored T* for the pointer lists, a
// named_entry {name, value} by value for the named lists.
//
// A random-access iterator: ++, --, +, -, +=, -=, [n], differences and
// ordering, each in constant time. ++ and -- are an add and a compare
// within a block; a step into the next or the previous block, a jump and
// [n] find the block in the table of blocks the iterator carries, as a
// deque's step and jump read its map. Those of values<T> meet
// every C++17 requirement of a random-access iterator; those of the other
// lists yield values rather than references (as std::vector<bool>'s do),
// so they meet every one but that `reference` is a reference, and satisfy
// C++20's std::random_access_iterator. iterator converts to
// const_iterator; value-initialized iterators compare equal.
//
// Iterators compare by position. An iterator depends on the list, not on
// the view it came from: it stays valid across appends and ends with the
// list's reset(), a move or its destruction. An iterator to an element
// walks on into the elements appended after it. The table it carries
// numbers the blocks of the count its list or view had when it was taken;
// a step out of a block past that count follows the block's link when the
// list's count, as published, says an element follows, and a jump past
// it reads the count as published and the table acquired after it. So an
// iterator reads a link or a table entry only once the count shows an
// element behind it, never one an appender on another thread may be
// writing (the rule: the top of trelm/detail/chain.h).
//
// A position at or past the end (end(), begin() of an empty list, an
// iterator stepped or moved there) is a position and no more: it compares
// and subtracts as that position, and -- or a jump back takes it to the
// elements before it, but it yields nothing, not even an element appended
// there later. Dereferencing it is undefined, as for any end iterator
// (debug builds assert); to read an element appended since, take the
// iterator again: begin() + i, or a new end() minus one. That leaves
// operator* a plain load through the slot the iterator holds.
//
// The states, for the steps that keep to a block: placed (first_ <=
// index_ < limit_, slot_ the element's slot), at a block's end (index_ ==
// limit_, slot_ at the end of the block's slots, where its link is) when
// the step out of it found no element to go to, and unplaced (first_
// INT_MAX, limit_ INT_MIN, no slot), from which every ++ and -- goes
// through the table, as a jump does.
template <class Slots, bool Const>
class chain_iterator {
  using list_type = typed_list<Slots>;
  using entry = std::conditional_t<Const, typename Slots::const_entry, typename Slots::entry>;

 public:
  using iterator_category = std::random_access_iterator_tag;
  using iterator_concept = std::random_access_iterator_tag;
  using value_type = std::remove_cv_t<std::remove_reference_t<entry>>;
  using difference_type = std::ptrdiff_t;
  using reference = entry;
  // What operator-> returns, for every list alike: a small holder of the
  // value whose own -> reaches it, so it->member works whether the value
  // is an lvalue (T&) or not (a named_entry, a T*); it is not a T*.
  struct pointer {
    entry v;
    std::remove_reference_t<entry>* operator->() noexcept { return std::addressof(v); }
  };

  chain_iterator() = default;

  // An iterator converts to the const_iterator of its list.
  template <bool C = Const, class = std::enable_if_t<C>>
  chain_iterator(const chain_iterator<Slots, false>& it) noexcept  // NOLINT: implicit, as for containers
      : list_(it.list_),
        entries_(it.entries_),
        slot_(it.slot_),
        index_(it.index_),
        first_(it.first_),
        limit_(it.limit_),
        known_(it.known_),
        shift_(it.shift_) {}

  // The element: a load through the slot the iterator holds. The iterator
  // must be on an element (asserted in debug builds).
  reference operator*() const noexcept {
    assert(placed() && list_->exists(index_));
    return read(slot_);
  }
  pointer operator->() const noexcept { return pointer{**this}; }
  // Element index + n, which must exist (asserted in debug builds): its
  // block's entry in the table the iterator carries, as the list's [i].
  reference operator[](difference_type n) const noexcept {
    assert(list_ != nullptr && list_->exists(static_cast<int>(index_ + n)));
    return read(slot_of(static_cast<int>(index_ + n)));
  }

  // Within a block a step is a compare and an add. Into the next block,
  // among the elements the iterator's table numbers, it is that block's
  // entry, inline, as a deque's step to its next node: no call, and the
  // step stays out of the loop's hot path. Past them, for a block size
  // that is not a power of two, or from a position that holds no slot
  // outside them, it is out of line.
  chain_iterator& operator++() noexcept {
    ++index_;
#if defined(__GNUC__)
    if (__builtin_expect(index_ < limit_, 1)) {
#else
    if (index_ < limit_) {
#endif
      slot_ += list_->slots().width();
    } else if (static_cast<unsigned>(index_) < static_cast<unsigned>(known_) && shift_ >= 0) {
      put(in_block(list_, entries_, index_, shift_));
    } else {
      const place p = step_out(list_, index_, slot_, first_, limit_);
      slot_ = p.slot;
      first_ = p.first;
      limit_ = p.limit;
    }
    return *this;
  }
  chain_iterator operator++(int) noexcept {
    chain_iterator before = *this;
    ++*this;
    return before;
  }
  // A step back within the block (or from its end) is a compare and a
  // subtract; into the block before, or from a position that holds no
  // slot, it is a jump by -1: inline among the elements the iterator's
  // table numbers (for block sizes that are powers of two), out of line
  // otherwise.
  chain_iterator& operator--() noexcept {
    --index_;
#if defined(__GNUC__)
    if (__builtin_expect(index_ >= first_, 1)) {
#else
    if (index_ >= first_) {
#endif
      slot_ -= list_->slots().width();
    } else if (static_cast<unsigned>(index_) < static_cast<unsigned>(known_) && shift_ >= 0) {
      put(in_block(list_, entries_, index_, shift_));
    } else {
      put(step_back(list_, entries_, index_, known_, shift_));
    }
    return *this;
  }
  chain_iterator operator--(int) noexcept {
    chain_iterator before = *this;
    --*this;
    return before;
  }

  // A jump finds its block in the table the iterator carries: a compare,
  // the block's entry and an add, as a deque's jump is. It reads the
  // list's count and table, out of line, only to reach past what that
  // table numbers.
  chain_iterator& operator+=(difference_type n) noexcept {
    index_ = static_cast<int>(index_ + n);
    settle();
    return *this;
  }
  chain_iterator& operator-=(difference_type n) noexcept { return *this += -n; }
  friend chain_iterator operator+(chain_iterator it, difference_type n) noexcept { return it += n; }
  friend chain_iterator operator+(difference_type n, chain_iterator it) noexcept { return it += n; }
  friend chain_iterator operator-(chain_iterator it, difference_type n) noexcept { return it -= n; }
  friend difference_type operator-(const chain_iterator& a, const chain_iterator& b) noexcept {
    return static_cast<difference_type>(a.index_) - b.index_;
  }

  friend bool operator==(const chain_iterator& a, const chain_iterator& b) noexcept { return a.index_ == b.index_; }
  friend bool operator!=(const chain_iterator& a, const chain_iterator& b) noexcept { return a.index_ != b.index_; }
  friend bool operator<(const chain_iterator& a, const chain_iterator& b) noexcept { return a.index_ < b.index_; }
  friend bool operator>(const chain_iterator& a, const chain_iterator& b) noexcept { return a.index_ > b.index_; }
  friend bool operator<=(const chain_iterator& a, const chain_iterator& b) noexcept { return a.index_ <= b.index_; }
  friend bool operator>=(const chain_iterator& a, const chain_iterator& b) noexcept { return a.index_ >= b.index_; }
#if defined(__cpp_impl_three_way_comparison) && defined(__cpp_lib_three_way_comparison)
  friend std::strong_ordering operator<=>(const chain_iterator& a, const chain_iterator& b) noexcept {
    return a.index_ <=> b.index_;
  }
#endif

 private:
  friend list_type;
  friend class view<Slots>;
  friend class chain_iterator<Slots, !Const>;

  // Element `index` of `list`, whose first `known` elements `entries`
  // numbers (the list's own table on its thread, or the one a view
  // acquired with its count), `shift` being the list's log2(block size) or
  // -1: placed on the element when index < known, otherwise unplaced. What
  // begin() and end() hand out.
  chain_iterator(const list_type* list, int index, int known, block_table::reader entries, int shift) noexcept
      : list_(list), entries_(entries), index_(index), known_(known), shift_(shift) {
    if (index < known) put(in_block(list, entries, index, shift));
  }

  reference read(unsigned char* slot) const noexcept {
    if constexpr (Const) {
      return list_->slots().read_const(slot);
    } else {
      return list_->slots().read(slot);
    }
  }

  // Whether the iterator holds a slot in a block, and is not at its end.
  bool placed() const noexcept { return index_ >= first_ && index_ < limit_; }

  // A slot and the numbers that bound its block: what the out-of-line
  // steps return, by value in two registers, so that an iterator in a loop
  // stays in registers.
  struct place {
    unsigned char* slot;
    int first;
    int limit;
  };
  static constexpr place nowhere() noexcept { return {nullptr, INT_MAX, INT_MIN}; }
  void put(const place& p) noexcept {
    slot_ = p.slot;
    first_ = p.first;
    limit_ = p.limit;
  }

  // Element `index`, numbered by `entries`: its slot, its block's first
  // element and the one after the block's last (at most INT_MAX). With
  // `shift` (blocks of 1 << shift elements) a shift and a mask, reading
  // nothing through the list but, for the named lists, the element's
  // width; otherwise a division by the list's block size.
  static place in_block(const list_type* list, block_table::reader entries, int index, int shift) noexcept {
    if (shift >= 0) {
      // In unsigned arithmetic (every caller has found index in [0, the
      // count)), so that the slot's offset widens with no sign extension.
      const unsigned at = static_cast<unsigned>(index);
      const unsigned k = at >> shift;
      const int first = static_cast<int>(k << shift);
      const int blocksize = 1 << shift;
      const std::size_t offset =
          static_cast<std::size_t>(at - (k << shift)) * static_cast<std::size_t>(list->slots().width());
      unsigned char* slot = static_cast<unsigned char*>(entries.block(static_cast<int>(k))) + offset;
      return {slot, first, first > INT_MAX - blocksize ? INT_MAX : first + blocksize};
    }
    const int blocksize = list->chain_blocksize();
    int first = 0;
    unsigned char* slot =
        list_type::slot_via(entries, index, list->slots().width(), blocksize, -1, nullptr, &first);
    return {slot, first, first > INT_MAX - blocksize ? INT_MAX : first + blocksize};
  }

  // ++ past the block's bounds, where the iterator's table does not reach
  // (or the block size is not a power of two). From the block's last slot
  // (index == limit) to the first slot of the next block, through the
  // link, when element `index` exists; otherwise to the block's end, from
  // which -- and jumps still work. From the end of a block or from no
  // slot, a jump.
  [[gnu::noinline]] static place step_out(const list_type* list, int index, unsigned char* slot, int first,
                                          int limit) noexcept {
    if (index != limit) return locate(list, index);
    unsigned char* end = slot + list->slots().width();
    if (!list->exists(index)) return {end, first, limit};
    const int blocksize = list->chain_blocksize();
    return {static_cast<unsigned char*>(chain::load_pointer(end)), index,
            index > INT_MAX - blocksize ? INT_MAX : index + blocksize};
  }

  // Element `index` through the list's table as published, or nowhere
  // when the list has no such element.
  [[gnu::noinline, gnu::cold]] static place locate(const list_type* list, int index) noexcept {
    if (list == nullptr || !list->exists(index)) return nowhere();
    return in_block(list, list->supply_.table().acquired(), index, list->shift_);
  }

  // -- out of the block, where the inline step does not reach: element
  // `index` as a jump finds it. Out of line and by value, so that an
  // iterator in a loop stays in registers.
  [[gnu::noinline]] static place step_back(const list_type* list, block_table::reader entries, int index, int known,
                                           int shift) noexcept {
    return static_cast<unsigned>(index) < static_cast<unsigned>(known) ? in_block(list, entries, index, shift)
                                                                       : locate(list, index);
  }

  // The slot of element `index`, which exists: through the table the
  // iterator carries, or the list's as published past it.
  unsigned char* slot_of(int index) const noexcept {
    return static_cast<unsigned>(index) < static_cast<unsigned>(known_) ? in_block(list_, entries_, index, shift_).slot
                                                                        : locate(list_, index).slot;
  }

  // On element index_ when it exists, otherwise unplaced. Inline while the
  // iterator's table numbers it: a compare, the block's entry and an add,
  // as a deque's jump is. Always inline: a call that took the iterator's
  // address would keep every iterator of the caller's loop in memory.
  [[gnu::always_inline]] void settle() noexcept {
    if (static_cast<unsigned>(index_) < static_cast<unsigned>(known_)) {
      put(in_block(list_, entries_, index_, shift_));
    } else {
      put(locate(list_, index_));
    }
  }

  const list_type* list_ = nullptr;
  // The list's table of blocks as the iterator's origin had it: it
  // numbers the blocks of the first known_ elements, so that a jump among
  // them reads no field of the list that changes.
  block_table::reader entries_;
  // The element's slot while placed; the end of its block's slots at a
  // block's end; null while unplaced.
  unsigned char* slot_ = nullptr;
  int index_ = 0;
  // The position of the first element of the slot's block and the one
  // after its last (INT_MAX at most); INT_MAX and INT_MIN while unplaced.
  int first_ = INT_MAX;
  int limit_ = INT_MIN;
  int known_ = 0;
  // The list's log2(block size), or -1 for block sizes that are not a
  // power of two: carried, so that a jump reads nothing through list_.
  int shift_ = -1;
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_ITERATOR_H
