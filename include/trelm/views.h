// SPDX-License-Identifier: MIT
// trelm/views.h: read views of the typed lists, for threads other than the
// appender's. Included by trelm/typed.h; C++17.
//
// One thread appends to a list; any number of other threads may read it at the
// same time through views taken with snapshot(), with no lock and no cost
// to the appender:
//
//   trelm::values<point> points;                      // appended to by one thread
//   trelm::values_view<point> v = points.snapshot();  // on any other thread
//   for (const point& p : v) use(p);                  // v.size() elements
//
// A view holds the list, its count as published when the view was taken and
// the list's table of blocks as it was then: it shows exactly the elements
// below that count, each completely made (its constructor returned) before
// the view was taken and at the address it will keep; a view taken later
// shows at least as many. Views iterate, index, walk block by block
// (for_each) and look names up, all without touching the cursor, each at
// the cost of the list's own member. A view reads the count once, in
// snapshot(); its iterators, which belong to the list, read the published
// count again to know whether an element follows (see
// trelm/detail/iterator.h). How the appender publishes and what a reader
// may read: the top of trelm/detail/chain.h.
//
// The appender must not reset(), adopt(), move or destroy the list while
// any view of it, or any iterator from one, is in use; the cursor walks
// (first(), next(), start()) stay for one thread at a time, as on every
// list. Writing an element in place (through a T&, replace(),
// insert_or_assign()) is the host's write to that element: it orders such
// writes with the readers of that element itself. A view's iterators
// belong to the list, not to the view: they stay valid when the view is
// gone.

#ifndef TRELM_VIEWS_H
#define TRELM_VIEWS_H

#include <cassert>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <type_traits>

#include "trelm/detail/iterator.h"
#include "trelm/detail/named_list.h"
#include "trelm/detail/slots.h"
#include "trelm/detail/typed_list.h"

namespace trelm {
namespace detail {

// The read view of every typed list: what the list's const members give,
// for the elements below the view's count.
template <class Slots>
class view {
  using held = typename Slots::held;

 public:
  using iterator = chain_iterator<Slots, true>;
  using const_iterator = iterator;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = reverse_iterator;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using const_reference = typename held::const_reference;
  using const_pointer = typename held::const_pointer;

  // An empty view of no list.
  view() noexcept = default;

  // The number of elements the view shows, and whether it shows none.
  size_type size() const noexcept { return static_cast<size_type>(count_); }
  bool empty() const noexcept { return count_ == 0; }

  // Iteration over the view's elements, as the list's const iteration
  // reads them; constant per step. The iterators are the list's, and
  // carry the view's count and table of blocks, so that a jump among the
  // view's elements reads nothing through the list that changes. begin()
  // is on the first element; end(), the position after the last, yields
  // nothing, and begin() of a view of an empty list is that position: an
  // element appended there later is read through a later view.
  // (A view of no list has a count of 0: its begin() and end() are
  // value-initialized iterators.)
  iterator begin() const noexcept { return iterator(list_, 0, count_, entries_, shift_); }
  iterator end() const noexcept { return iterator(list_, count_, count_, entries_, shift_); }
  iterator cbegin() const noexcept { return begin(); }
  iterator cend() const noexcept { return end(); }

  // Iteration backwards over the view's elements, from its last to its
  // first: std::reverse_iterator over end() and begin(). Touches no
  // cursor. Constant per step.
  reverse_iterator rbegin() const noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() const noexcept { return reverse_iterator(begin()); }
  reverse_iterator crbegin() const noexcept { return rbegin(); }
  reverse_iterator crend() const noexcept { return rend(); }

  // Element i as the list's const [i] gives it; i < size() is the caller's
  // to keep (asserted in debug builds). Constant.
  const_reference operator[](size_type i) const noexcept {
    assert(i < size());
    return held::read_const(list_->object(list_->slot_via(entries_, static_cast<int>(i))));
  }

  // Element i as the list's const get(i) gives it, or null when i is not
  // below size(). Constant.
  [[nodiscard]] const_pointer get(size_type i) const noexcept {
    return i < size() ? held::get_const(list_->object(list_->slot_via(entries_, static_cast<int>(i)))) : nullptr;
  }

  // The first and the last element the view shows; it must show one
  // (asserted in debug builds). Constant.
  const_reference front() const noexcept { return (*this)[0]; }
  const_reference back() const noexcept { return (*this)[size() - 1]; }

  // Calls f for every element in order, as the list's const for_each does,
  // a block at a time.
  template <class F>
  void for_each(F&& f) const noexcept(Slots::template nothrow_visit_const<F>()) {
    if (count_ == 0) return;
    list_->each(count_, [&f, k = list_->slots()](unsigned char* s) { k.visit_const(f, s); });
  }

  // Named lists: the first of the view's elements named exactly `key`, as
  // the list's find() gives it, or null (also for a null key). Expected
  // constant, through the list's name index. A view of a named kind is
  // only ever taken of a named list, whose index it reads: the cast is to
  // the class the list is, at the same address.
  template <class K = Slots, std::enable_if_t<K::named, int> = 0>
  [[nodiscard]] const_pointer find(std::string_view key) const noexcept {
    return count_ == 0 ? nullptr
                       : list_->to_pointer(static_cast<const named_list<K>*>(list_)->find_slot(key, count_));
  }
  template <class K = Slots, std::enable_if_t<K::named, int> = 0>
  [[nodiscard]] const_pointer find(const char* key) const noexcept {
    return key == nullptr ? nullptr : find(std::string_view(key));
  }

 private:
  friend class typed_list<Slots>;
  view(const typed_list<Slots>* list, int count, block_table::reader entries) noexcept
      : list_(list), count_(count), entries_(entries), shift_(list->shift_) {}

  const typed_list<Slots>* list_ = nullptr;
  int count_ = 0;
  // The list's table of blocks as acquired after the count: it numbers
  // every block below count_, so [i] reads it with no atomic load.
  block_table::reader entries_;
  // The list's log2(block size), or -1, for the iterators: a jump among
  // the view's elements then reads the view alone, and the block's entry.
  int shift_ = -1;
};

}  // namespace detail

// The views of the four lists. Iteration yields const T& for values_view,
// the stored T* for pointers_view, {name, const T&} for named_view and
// {name, T*} for directory_view; [i] and front()/back() give the element
// as the list's const [i] does, get(i) and find() a pointer.
template <class T>
using values_view = detail::view<detail::value_slots<T>>;
template <class T>
using pointers_view = detail::view<detail::pointer_slots<T>>;
template <class T>
using named_view = detail::view<detail::named_value_slots<T>>;
template <class T>
using directory_view = detail::view<detail::named_pointer_slots<T>>;

}  // namespace trelm

// In C++20 a view is a std::ranges::view and a borrowed range: its
// iterators belong to the list, not to the view object, so an algorithm may
// return one from a view that is gone.
#if defined(__has_include)
#if __cplusplus >= 202002L && __has_include(<ranges>)
#include <ranges>
#if defined(__cpp_lib_ranges)
namespace std {
namespace ranges {
template <class Slots>
inline constexpr bool enable_view<trelm::detail::view<Slots>> = true;
template <class Slots>
inline constexpr bool enable_borrowed_range<trelm::detail::view<Slots>> = true;
}  // namespace ranges
}  // namespace std
#endif
#endif
#endif

#endif  // TRELM_VIEWS_H
