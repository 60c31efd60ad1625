// SPDX-License-Identifier: MIT
// What every typed list has, written once: size, iteration, the block-wise
// walk, the cursor walks, [i], front and back, read views, the typed append,
// the table of blocks and the way to the untyped list. values<T>,
// pointers<T>, named<T> and directory<T> derive from it and hold only what
// differs; a slot policy (trelm/detail/slots.h) says what their slots hold.
// Not part of the public interface; compiled into hosts.

#ifndef TRELM_DETAIL_TYPED_LIST_H
#define TRELM_DETAIL_TYPED_LIST_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "trelm/detail/chain.h"
#include "trelm/detail/iterator.h"
#include "trelm/detail/names.h"
#include "trelm/detail/slots.h"
#include "trelm/detail/table.h"
#include "trelm/trelm.h"

namespace trelm {
namespace detail {

template <class Kind>
class typed_list {
  using untyped_type = typename Kind::untyped;
  using held = typename Kind::held;
  static constexpr bool pointer_slots = std::is_same<untyped_type, reflist>::value;

 public:
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using iterator = chain_iterator<Kind, false>;
  using const_iterator = chain_iterator<Kind, true>;
  using handle = typename held::handle;
  using const_handle = typename held::const_handle;

  // Gives every block back, as reset() does.
  ~typed_list() { release(list_, table_); }

  // Takes over `other`'s chain, table and cursor; `other` is left empty and
  // usable, with its sizes and allocater. Assignment first gives this
  // list's own blocks back. Iterators and views of either list end.
  typed_list(typed_list&& other) noexcept
      : list_(static_cast<untyped_type&&>(other.list_)),
        table_(other.table_),
        base_(other.base_),
        room_(other.room_),
        shift_(other.shift_) {
    other.table_ = block_table();
    other.room_ = 0;
  }
  typed_list& operator=(typed_list&& other) noexcept {
    if (this != &other) {
      release(list_, table_);
      list_ = static_cast<untyped_type&&>(other.list_);
      table_ = other.table_;
      base_ = other.base_;
      room_ = other.room_;
      shift_ = other.shift_;
      other.table_ = block_table();
      other.room_ = 0;
    }
    return *this;
  }

  // The number of elements, and whether there are none. Constant; the
  // cursor is not touched.
  size_type size() const noexcept { return static_cast<size_type>(list_.elemcount); }
  bool empty() const noexcept { return list_.elemcount == 0; }

  // The number of elements, as an int.
  int count() const noexcept { return list_.elemcount; }

  // The most elements the list can hold: INT_MAX, or 0 when it was built
  // with sizes that cannot work (a block size below 1, a block too large
  // for the allocater's int, a name field that holds no name or makes an
  // element wider than 1024 bytes): every add() of such a list fails.
  size_type max_size() const noexcept {
    const int width = slots().width();
    const long long bytes = static_cast<long long>(width) * list_.blocksize + chain::kPointerBytes;
    bool works = width >= 1 && list_.blocksize >= 1 && bytes <= INT_MAX;
    if constexpr (Kind::named) works = works && name_width() >= 1 && width <= names::kElementMax;
    return works ? static_cast<size_type>(INT_MAX) : 0;
  }

  // Makes sure that the next n appends obtain nothing from the allocater:
  // obtains the blocks they need (aligned as appends obtain them) and the
  // room in the table of blocks for them now. True when they are there
  // (at once when n is 0 or they are there already); false, with nothing
  // obtained and nothing changed, when any could not be had, when
  // size() + n exceeds max_size(). Blocks obtained and not used go back
  // with reset(), clear() and the destructor, to the allocater that gave
  // them. Cursor: not touched.
  [[nodiscard]] bool reserve(size_type n) noexcept {
    if (n > static_cast<size_type>(INT_MAX)) return false;
    if constexpr (pointer_slots) {
      return detail::reserve(list_, table_, static_cast<int>(n));
    } else {
      return detail::reserve(list_, table_, static_cast<int>(held::align), static_cast<int>(n));
    }
  }

  // Gives every block back, in chain order, then the blocks reserve() got
  // ahead and the table of blocks; the list is then empty and usable, its
  // cursor without a block. Iterators and views of the list end. Cost: one
  // release per block and per table.
  void reset() noexcept {
    release(list_, table_);
    room_ = 0;
  }
  void clear() noexcept { reset(); }  // as reset()

  // With n <= 0 rewinds the cursor; with n > 0 does nothing at all.
  void start(int n) noexcept { list_.start(n); }

  // Element i: the object's address for the value lists, the stored
  // pointer for the pointer lists; null when i >= size(). Cursor: not
  // touched. Constant: the table of blocks holds block i / blocksize.
  [[nodiscard]] handle operator[](size_type i) noexcept {
    return i < size() ? held::get(object(slot_at(as_int(i)))) : nullptr;
  }
  [[nodiscard]] const_handle operator[](size_type i) const noexcept {
    return i < size() ? held::get_const(object(slot_at(as_int(i)))) : nullptr;
  }

  // The first and the last element: T& (const T& on a const list) for the
  // value lists, the stored T* for the pointer lists. The list must not be
  // empty. Cursor: not touched. Constant.
  typename held::value front() noexcept { return held::read(object(first_slot())); }
  typename held::const_value front() const noexcept { return held::read_const(object(first_slot())); }
  typename held::value back() noexcept { return held::read(object(last_slot())); }
  typename held::const_value back() const noexcept { return held::read_const(object(last_slot())); }

  // The cursor walks: first() rewinds the cursor and steps, next() steps;
  // each returns the element under the cursor (as [i] does), null at the
  // end or when the cursor holds no block (see trelm.h). Move the cursor.
  // Constant.
  handle first() noexcept {
    chain::rewind(list_);
    return next();
  }
  handle next() noexcept { return get(chain::step(list_, slots().width())); }

  // Iteration over the elements present when begin() is called, with
  // random-access iterators (trelm/detail/iterator.h); touches no field and
  // not the cursor. Constant per step and per jump.
  iterator begin() noexcept { return iterator(this, 0); }
  iterator end() noexcept { return iterator(this, list_.elemcount); }
  const_iterator begin() const noexcept { return cbegin(); }
  const_iterator end() const noexcept { return cend(); }
  const_iterator cbegin() const noexcept { return const_iterator(this, 0); }
  const_iterator cend() const noexcept { return const_iterator(this, list_.elemcount); }

  // Calls f for each element present when it starts, in order, a block at
  // a time: f(element) for the plain lists, f(name, element) for the named
  // ones, the element as iteration reads it. Within a block the elements
  // are adjacent, so the loop over them can be unrolled and vectorised.
  // Touches no field and not the cursor. One call of f per element.
  template <class F>
  void for_each(F&& f) noexcept(Kind::template nothrow_visit<F>()) {
    each(list_.elemcount, [&f, k = slots()](unsigned char* s) { k.visit(f, s); });
  }
  template <class F>
  void for_each(F&& f) const noexcept(Kind::template nothrow_visit_const<F>()) {
    each(list_.elemcount, [&f, k = slots()](unsigned char* s) { k.visit_const(f, s); });
  }

  // A read view for other threads (trelm/views.h): one acquire load of the
  // count. Cursor: not touched. Constant.
  typename Kind::view snapshot() const noexcept {
    return typename Kind::view(this, chain::published(list_.elemcount));
  }

  // The untyped list, for code written against trelm.h. Such code may
  // append, walk and look up through it, but it bypasses the typed checks
  // (alignment, names that fit) and must not reset it, assign to it or
  // move from it (use this list's own reset(), clear() and moves): the
  // typed list keeps a table of its blocks that only its own members give
  // back. What it appends is reached by position through the links behind
  // the last block the table holds until the next typed append that needs
  // a block records it.
  untyped_type& untyped() noexcept { return list_; }
  const untyped_type& untyped() const noexcept { return list_; }

 protected:
  template <class... Args>
  explicit typed_list(Args... args) noexcept : list_(args...), shift_(chain::shift_of(list_.blocksize)) {}

  // The fields the derived lists read: the first block, the block size and
  // (named lists) the name field's width.
  void* chain_head() const noexcept { return list_.head; }
  const block_table& blocks() const noexcept { return table_; }
  int chain_blocksize() const noexcept { return list_.blocksize; }
  int name_width() const noexcept { return list_.namesize; }

  // The slot policy of this list.
  Kind slots() const noexcept {
    if constexpr (Kind::named) {
      return Kind{list_.namesize, list_.elemsize};
    } else {
      return Kind{};
    }
  }

  // Appends an element: write(slot) stores it into the last block's free
  // slot, or into the first slot of a new block, then the new count
  // publishes it. The slot, or null with nothing stored.
  //
  // The free slots of the last block are known from the last append that
  // needed a block: element n, for n below room_, goes to base_ + n *
  // width. That is one compare on the count and no field but the count to
  // reload after the element's bytes are written. Appends through
  // untyped() keep it true (their elements take the slots it would give
  // them, and once the block is full n reaches room_).
  template <class Write>
  unsigned char* append(Write&& write) noexcept {
    const int n = list_.elemcount;
    if (n < room_) {
      auto* s = reinterpret_cast<unsigned char*>(base_ + static_cast<std::uintptr_t>(n) *
                                                             static_cast<std::uintptr_t>(slots().width()));
      write(s);
      chain::commit(list_, n);
      return s;
    }
    return append_slow(write);
  }

  // The slot of element i, which must exist (below the count as published):
  // through the table of blocks.
  unsigned char* slot_at(int i) const noexcept {
    return table_.element(i, &list_.head, slots().width(), list_.blocksize, shift_);
  }

  unsigned char* object(unsigned char* slot) const noexcept { return slot + slots().offset(); }
  handle get(unsigned char* slot) noexcept { return slot == nullptr ? nullptr : held::get(object(slot)); }
  const_handle get_const(unsigned char* slot) const noexcept {
    return slot == nullptr ? nullptr : held::get_const(object(slot));
  }

  // Calls visit(slot) for the first `n` elements, in order, a block at a
  // time.
  template <class Visit>
  void each(int n, Visit&& visit) const {
    const int width = slots().width();
    chain::each_block(list_.head, n, width, list_.blocksize, [&](unsigned char* s, int k, int) {
      for (int j = 0; j < k; ++j, s += width) visit(s);
      return true;
    });
  }

 private:
  friend iterator;
  friend const_iterator;
  friend typename Kind::view;
  template <class>
  friend class view_base;

  static int as_int(size_type i) noexcept { return static_cast<int>(i); }

  unsigned char* first_slot() const noexcept { return static_cast<unsigned char*>(list_.head); }
  unsigned char* last_slot() const noexcept { return chain::last_slot(list_, slots().width()); }

  // What iterators ask: whether element i exists, by the count as
  // published.
  bool exists(int i) const noexcept { return i < chain::published(list_.elemcount); }

  untyped_type list_;        // the list itself: its fields and its chain
  block_table table_;        // its blocks by number (trelm/detail/table.h)
  std::uintptr_t base_ = 0;  // element n < room_ goes to base_ + n * width
  int room_ = 0;             // the count at which the last block is full; 0: unknown
  int shift_ = -1;           // chain::shift_of(the block size), kept for slot_at()

  // The append the free slots above do not take: a free slot they did not
  // know of (after appends through untyped(), say), or else one call into
  // the library for a new block, recorded in the table. Then the same write
  // and commit, and the free slots are known again. Out of line and cold,
  // so that the common path needs no frame.
  template <class Write>
  [[gnu::noinline, gnu::cold]] unsigned char* append_slow(Write write) noexcept {
    const int n = list_.elemcount;
    const int width = slots().width();
    // Sizes that cannot work store nothing here, whatever the untyped list
    // accepted (a named list's element over 1024 bytes, say); the common
    // path is only taken after this one.
    if (max_size() == 0) return nullptr;
    unsigned char* s = chain::free_slot(list_, width);
    if (s == nullptr) {
      if constexpr (pointer_slots) {
        s = static_cast<unsigned char*>(append_block(list_, table_));
      } else {
        s = static_cast<unsigned char*>(append_block(list_, table_, static_cast<int>(held::align)));
      }
      if (s == nullptr) return nullptr;
    }
    const long long full = static_cast<long long>(n) - chain::slot_of(n, list_.blocksize) + list_.blocksize;
    base_ = reinterpret_cast<std::uintptr_t>(s) - static_cast<std::uintptr_t>(n) * static_cast<std::uintptr_t>(width);
    room_ = full < INT_MAX ? static_cast<int>(full) : INT_MAX;
    write(s);
    chain::commit(list_, n);
    return s;
  }
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_TYPED_LIST_H
