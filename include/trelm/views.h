// SPDX-License-Identifier: MIT
// trelm/views.h: read views of the typed lists, for threads other than the
// appender's. Included by trelm/typed.h; C++17.
//
// One thread appends to a list (through add() of the untyped class or of
// the typed templates); any number of other threads may read it at the
// same time through views taken with snapshot(), with no lock and no cost
// to the appender:
//
//   trelm::values<point> points;                      // appended to by one thread
//   trelm::values_view<point> v = points.snapshot();  // on any other thread
//   for (const point& p : v) use(p);                  // v.size() elements
//
// A view holds the list and its count as published when the view was
// taken: it shows exactly the elements below that count, each completely
// written before the view was taken and at the address it will keep; a view
// taken later shows at least as many. Views iterate, index, walk block by
// block (for_each) and look names up, all without touching the cursor.
// Besides the blocks, a view reads only the list's count (once, in
// snapshot()) and fields that do not change while the list is in use.
//
// The appender must not reset(), move or destroy the list while any view of
// it, or any iterator from one, is in use; the cursor walks (first(),
// next(), start(), and find() of the untyped lists) stay for one thread at
// a time, as on every list. A view's iterators belong to the list, not to
// the view: they stay valid when the view is gone.

#ifndef TRELM_VIEWS_H
#define TRELM_VIEWS_H

#include <cstddef>
#include <string_view>

#include "trelm/detail/iterator.h"
#include "trelm/detail/named_list.h"
#include "trelm/detail/slots.h"
#include "trelm/detail/typed_list.h"

namespace trelm {
namespace detail {

// What every view has: its size, iteration, [i] and the block-wise walk.
template <class Kind>
class view_base {
 public:
  using iterator = chain_iterator<Kind, true>;
  using const_iterator = iterator;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using const_handle = typename Kind::held::const_handle;

  // An empty view of no list.
  view_base() noexcept = default;

  // The number of elements the view shows, and whether it shows none.
  size_type size() const noexcept { return static_cast<size_type>(count_); }
  bool empty() const noexcept { return count_ == 0; }

  // Iteration over the view's elements, as the list's const iteration
  // reads them; constant per step.
  iterator begin() const noexcept { return count_ == 0 ? iterator() : iterator(list_, 0); }
  iterator end() const noexcept { return count_ == 0 ? iterator() : iterator(list_, count_); }
  iterator cbegin() const noexcept { return begin(); }
  iterator cend() const noexcept { return end(); }

  // Element i as the list's const [i] gives it, or null when i is not
  // below size(). Cost: up to i / blocksize links.
  [[nodiscard]] const_handle operator[](size_type i) const noexcept {
    return i < size() ? Kind::held::get_const(list_->object(list_->slot_at(static_cast<int>(i)))) : nullptr;
  }

  // Calls f for every element in order, as the list's const for_each does,
  // a block at a time.
  template <class F>
  void for_each(F&& f) const noexcept(Kind::template nothrow_visit_const<F>()) {
    if (count_ == 0) return;
    list_->each(count_, [&f, k = list_->slots()](unsigned char* s) { k.visit_const(f, s); });
  }

 protected:
  view_base(const typed_list<Kind>* list, int count) noexcept : list_(list), count_(count) {}

  const typed_list<Kind>* list_ = nullptr;
  int count_ = 0;
};

// What the views of the named lists add: lookup by name.
template <class Kind>
class named_view_base : public view_base<Kind> {
 public:
  using typename view_base<Kind>::const_handle;

  named_view_base() noexcept = default;

  // The element of the first of the view's elements whose name is exactly
  // `key` (the comparison of the list's find()), or null, also for a null
  // key. Cost: a scan of the names up to the first hit.
  [[nodiscard]] const_handle find(std::string_view key) const noexcept {
    if (this->count_ == 0) return nullptr;
    const auto* list = static_cast<const named_list<Kind>*>(this->list_);
    return list->get_const(list->find_slot(key, this->count_));
  }
  [[nodiscard]] const_handle find(const char* key) const noexcept {
    return key == nullptr ? nullptr : find(std::string_view(key));
  }

 protected:
  named_view_base(const typed_list<Kind>* list, int count) noexcept : view_base<Kind>(list, count) {}
};

}  // namespace detail

// A view of a values<T>: const T& elements; [i] gives const T*.
template <class T>
class values_view : public detail::view_base<detail::value_slots<T>> {
 public:
  values_view() noexcept = default;

 private:
  friend class detail::typed_list<detail::value_slots<T>>;
  values_view(const detail::typed_list<detail::value_slots<T>>* list, int count) noexcept
      : detail::view_base<detail::value_slots<T>>(list, count) {}
};

// A view of a pointers<T>: the stored T* values.
template <class T>
class pointers_view : public detail::view_base<detail::pointer_slots<T>> {
 public:
  pointers_view() noexcept = default;

 private:
  friend class detail::typed_list<detail::pointer_slots<T>>;
  pointers_view(const detail::typed_list<detail::pointer_slots<T>>* list, int count) noexcept
      : detail::view_base<detail::pointer_slots<T>>(list, count) {}
};

// A view of a named<T>: {name, const T&} entries; [i] and find() give
// const T*.
template <class T>
class named_view : public detail::named_view_base<detail::named_value_slots<T>> {
 public:
  named_view() noexcept = default;

 private:
  friend class detail::typed_list<detail::named_value_slots<T>>;
  named_view(const detail::typed_list<detail::named_value_slots<T>>* list, int count) noexcept
      : detail::named_view_base<detail::named_value_slots<T>>(list, count) {}
};

// A view of a directory<T>: {name, T*} entries; [i] and find() give the
// stored T*.
template <class T>
class directory_view : public detail::named_view_base<detail::named_pointer_slots<T>> {
 public:
  directory_view() noexcept = default;

 private:
  friend class detail::typed_list<detail::named_pointer_slots<T>>;
  directory_view(const detail::typed_list<detail::named_pointer_slots<T>>* list, int count) noexcept
      : detail::named_view_base<detail::named_pointer_slots<T>>(list, count) {}
};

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
template <class T>
inline constexpr bool enable_view<trelm::values_view<T>> = true;
template <class T>
inline constexpr bool enable_view<trelm::pointers_view<T>> = true;
template <class T>
inline constexpr bool enable_view<trelm::named_view<T>> = true;
template <class T>
inline constexpr bool enable_view<trelm::directory_view<T>> = true;
template <class T>
inline constexpr bool enable_borrowed_range<trelm::values_view<T>> = true;
template <class T>
inline constexpr bool enable_borrowed_range<trelm::pointers_view<T>> = true;
template <class T>
inline constexpr bool enable_borrowed_range<trelm::named_view<T>> = true;
template <class T>
inline constexpr bool enable_borrowed_range<trelm::directory_view<T>> = true;
}  // namespace ranges
}  // namespace std
#endif
#endif
#endif

#endif  // TRELM_VIEWS_H
