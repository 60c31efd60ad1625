// SPDX-License-Identifier: MIT
// The iterator of every typed list and of every read view. Not part of the
// public interface; compiled into hosts.

#ifndef TRELM_DETAIL_ITERATOR_H
#define TRELM_DETAIL_ITERATOR_H

#include <climits>
#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>

#include "trelm/detail/chain.h"

#if defined(__cpp_impl_three_way_comparison) && defined(__has_include)
#if __has_include(<compare>)
#include <compare>
#endif
#endif

namespace trelm {
namespace detail {

template <class Kind>
class typed_list;
template <class Kind>
class view;

// A position in a typed list: the list, the element's number and, while it
// is known, the element's slot and the end of its block's slots (where the
// block's link is). It yields what the list's slots read as (Kind::entry,
// or Kind::const_entry when Const): T& for values<T>, the stored T* for the
// pointer lists, a named_entry {name, value} by value for the named lists.
//
// A random-access iterator: ++, --, +, -, +=, -=, [n], differences and
// ordering, each in constant time (a jump finds its block in the list's
// table of blocks). Those of values<T> meet every C++17 requirement of a
// random-access iterator; those of the other lists yield values rather
// than references (as std::vector<bool>'s do), so they meet every one but
// that `reference` is a reference, and satisfy C++20's
// std::random_access_iterator. iterator converts to const_iterator.
//
// Iterators compare by position. An iterator depends on the list, not on
// the view it came from: it stays valid across appends and ends with the
// list's reset(), a move or its destruction. A position at or past the
// list's last element holds no slot; once an element is appended there,
// the iterator yields it and walks on from it. Stepping out of a block
// follows the block's link only when the list's count, as published, says
// an element follows, so an iterator never reads a link (or a table entry)
// that an appender on another thread may be writing.
template <class Kind, bool Const>
class chain_iterator {
  using list_type = typed_list<Kind>;
  using entry = std::conditional_t<Const, typename Kind::const_entry, typename Kind::entry>;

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
  chain_iterator(const chain_iterator<Kind, false>& it) noexcept  // NOLINT: implicit, as for containers
      : list_(it.list_), index_(it.index_), first_(it.first_), slot_(it.slot_), blockend_(it.blockend_) {}

  reference operator*() const noexcept { return read(slot_ != blockend_ ? slot_ : slot_at(list_, index_)); }
  pointer operator->() const noexcept { return pointer{**this}; }
  // Within the block a compare and an add; out of it the table of blocks,
  // as the list's [i]: the element must exist.
  reference operator[](difference_type n) const noexcept {
    const long long bytes = static_cast<long long>(n) * list_->kind().width();
    return read(within(n, bytes) ? slot_ + bytes : list_->slot_at(static_cast<int>(index_ + n)));
  }

  // Within a block a step is an add and a compare; leaving a block, or
  // stepping from a position that holds no slot, is out of line.
  chain_iterator& operator++() noexcept {
    ++index_;
    if (slot_ != blockend_) {
      slot_ += list_->kind().width();
      if (slot_ == blockend_) step_block();
    } else {
      settle();
    }
    return *this;
  }
  chain_iterator operator++(int) noexcept {
    chain_iterator before = *this;
    ++*this;
    return before;
  }
  // A step back within the block is a compare and a subtract; out of it,
  // or from a position that holds no slot, it is a jump by -1.
  chain_iterator& operator--() noexcept {
    if (index_ > first_) {
      --index_;
      slot_ -= list_->kind().width();
#if defined(__GNUC__)
      if (slot_ >= blockend_) __builtin_unreachable();  // as in settle()
#endif
      return *this;
    }
    return *this += -1;
  }
  chain_iterator operator--(int) noexcept {
    chain_iterator before = *this;
    --*this;
    return before;
  }

  // A jump within the block is a compare and an add, on the iterator's
  // own fields; one out of it finds the block in the table.
  chain_iterator& operator+=(difference_type n) noexcept {
    const int to = static_cast<int>(index_ + n);
    const long long bytes = static_cast<long long>(n) * list_->kind().width();
    if (within(n, bytes)) {
      slot_ += bytes;
      index_ = to;
      return *this;
    }
    index_ = to;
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
  friend class view<Kind>;
  friend class chain_iterator<Kind, !Const>;

  // Element `index` of `list`, its slot not looked up: what begin() and
  // end() hand out, for nothing. The first dereference or step looks it up
  // (a jump from begin() looks up only the element it lands on).
  struct unplaced {};
  chain_iterator(const list_type* list, int index, unplaced) noexcept : list_(list), index_(index) {}

  reference read(unsigned char* slot) const noexcept {
    if constexpr (Const) {
      return list_->kind().read_const(slot);
    } else {
      return list_->kind().read(slot);
    }
  }

  // Whether element index_ + n is in the block the iterator stands in,
  // `bytes` being n slots' width: a compare on the iterator's own fields.
  bool within(difference_type n, long long bytes) const noexcept {
    return n >= 0 ? bytes < blockend_ - slot_ : index_ + n >= first_;
  }

  // A slot (null for none) and the end of its block's slots: what the
  // out-of-line step returns, by value in two registers, so that an
  // iterator in a loop stays in registers.
  struct where {
    unsigned char* slot;
    unsigned char* blockend;
  };

  // From the end of a block to the first slot of the next, when element
  // `index` exists; otherwise held at the block's end.
  [[gnu::noinline]] static where next_block(const list_type* list, int index, unsigned char* blockend) noexcept {
    if (!list->exists(index)) return {blockend, blockend};
    auto* slot = static_cast<unsigned char*>(chain::load_pointer(blockend));
    return {slot, slot + chain::link_offset(list->kind().width(), list->chain_blocksize())};
  }
  void step_block() noexcept {
    const where w = next_block(list_, index_, blockend_);
    if (w.slot != blockend_) first_ = index_;
    slot_ = w.slot;
    blockend_ = w.blockend;
  }

  // The slot of element `index`, for an iterator that holds none.
  [[gnu::noinline, gnu::cold]] static unsigned char* slot_at(const list_type* list, int index) noexcept {
    return list->slot_at(index);
  }

  // On the slot of element index_ through the table of blocks, when it
  // exists; otherwise on none. Inline: a jump is a compare with the count,
  // the block's entry and an add, as a deque's is.
  void settle() noexcept {
    if (list_->exists(index_)) {
      slot_ = list_->slot_at(index_, &blockend_, &first_);
#if defined(__GNUC__)
      // A slot lies before its block's end, so a dereference that follows
      // needs no test.
      if (slot_ >= blockend_) __builtin_unreachable();
#endif
    } else {
      slot_ = blockend_ = nullptr;
      first_ = INT_MAX;
    }
  }

  const list_type* list_ = nullptr;
  int index_ = 0;
  // The position of the first element of the block whose slots end at
  // blockend_; INT_MAX while no block is known.
  int first_ = INT_MAX;
  // The element's slot and the end of its block's slots (the block's
  // link); the two are equal (null, or at a block's end) while the slot is
  // not known, and the element is then found by its position.
  unsigned char* slot_ = nullptr;
  unsigned char* blockend_ = nullptr;
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_ITERATOR_H
