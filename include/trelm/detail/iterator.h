// SPDX-License-Identifier: MIT
// The iterator of every typed list and of every read view. Not part of the
// public interface; compiled into hosts.

#ifndef TRELM_DETAIL_ITERATOR_H
#define TRELM_DETAIL_ITERATOR_H

#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>

#include "trelm/detail/chain.h"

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
      : list_(it.list_), index_(it.index_), slot_(it.slot_), blockend_(it.blockend_) {}

  reference operator*() const noexcept {
    unsigned char* s = slot_ != blockend_ ? slot_ : slot_at(list_, index_);
    const Kind k = list_->kind();
    if constexpr (Const) {
      return k.read_const(s);
    } else {
      return k.read(s);
    }
  }
  pointer operator->() const noexcept { return pointer{**this}; }
  reference operator[](difference_type n) const noexcept { return *(*this + n); }

  // Within a block a step is an add and a compare; leaving a block, or
  // stepping from a position that holds no slot, is out of line. A step
  // back is a jump by -1.
  chain_iterator& operator++() noexcept {
    ++index_;
    if (slot_ != blockend_) {
      slot_ += list_->kind().width();
      if (slot_ == blockend_) *this = place(next_block(list_, index_, blockend_));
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
  chain_iterator& operator--() noexcept { return *this += -1; }
  chain_iterator operator--(int) noexcept {
    chain_iterator before = *this;
    --*this;
    return before;
  }

  // A jump within the block is an add and two compares; one out of it
  // finds the block in the table.
  chain_iterator& operator+=(difference_type n) noexcept {
    index_ = static_cast<int>(index_ + n);
    if (slot_ != blockend_) {
      const std::ptrdiff_t width = list_->kind().width();
      unsigned char* first = blockend_ - width * list_->chain_blocksize();
      const std::ptrdiff_t to = (slot_ - first) + n * width;
      if (to >= 0 && to < blockend_ - first) {
        slot_ = first + to;
        return *this;
      }
    }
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

 private:
  friend list_type;
  friend class view<Kind>;
  friend class chain_iterator<Kind, !Const>;

  // Element `index` of `list`: on its slot when the element exists.
  chain_iterator(const list_type* list, int index) noexcept : list_(list), index_(index) { settle(); }

  // Where an iterator stands: its slot (null for none) and the end of the
  // block's slots. The helpers below take and return it by value, out of
  // line, so that an iterator in a loop stays in registers.
  struct where {
    unsigned char* slot;
    unsigned char* blockend;
  };
  chain_iterator& place(where w) noexcept {
    slot_ = w.slot;
    blockend_ = w.blockend;
    return *this;
  }

  // From the end of a block to the first slot of the next, when element
  // `index` exists; otherwise held at the block's end.
  [[gnu::noinline]] static where next_block(const list_type* list, int index, unsigned char* blockend) noexcept {
    if (!list->exists(index)) return {blockend, blockend};
    auto* first = static_cast<unsigned char*>(chain::load_pointer(blockend));
    return {first, first + chain::link_offset(list->kind().width(), list->chain_blocksize())};
  }

  // The slot of element `index`, for an iterator that holds none.
  [[gnu::noinline, gnu::cold]] static unsigned char* slot_at(const list_type* list, int index) noexcept {
    return list->slot_at(index);
  }

  // The slot of element `index` through the table of blocks, when it
  // exists; otherwise none. Inline: a jump is a compare with the count,
  // the block's entry and an add, as a deque's is.
  static where locate(const list_type* list, int index) noexcept {
    if (index < 0 || !list->exists(index)) return {nullptr, nullptr};
    unsigned char* end = nullptr;
    unsigned char* s = list->slot_at(index, &end);
    return {s, end};
  }
  void settle() noexcept { place(locate(list_, index_)); }

  const list_type* list_ = nullptr;
  int index_ = 0;
  // The element's slot and the end of its block's slots (the block's
  // link); the two are equal (null, or at a block's end) while the slot is
  // not known, and the element is then found by its position.
  unsigned char* slot_ = nullptr;
  unsigned char* blockend_ = nullptr;
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_ITERATOR_H
