// SPDX-License-Identifier: MIT
// What every typed list has, written once: size, iteration, the block-wise
// walk, the cursor walks, [i] and get(i), front and back, read views, the
// typed append, reserve, reset, the hand-over of an untyped list, and the
// structures beside the chain: the block supply with its table of blocks
// (trelm/detail/supply.h), and what a kind of list keeps beside them
// (beside_chain below: nothing for values<T> and pointers<T>, the name
// index for the named lists, trelm/detail/named_list.h).
// values<T>, pointers<T>, named<T> and directory<T> derive from it and hold
// only what differs; their slot policy, the parameter Slots
// (trelm/detail/slots.h), says what their slots hold.
//
// The typed list is the one writer of its chain, its table and what it
// keeps beside them: untyped() hands the untyped list out read-only, and
// an untyped list comes in only whole, through adopt(). Not part of the
// public interface; compiled into hosts.

#ifndef TRELM_DETAIL_TYPED_LIST_H
#define TRELM_DETAIL_TYPED_LIST_H

#include <cassert>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <type_traits>
#include <utility>

#include "trelm/detail/chain.h"
#include "trelm/detail/iterator.h"
#include "trelm/detail/memory.h"
#include "trelm/detail/slots.h"
#include "trelm/detail/supply.h"
#include "trelm/detail/table.h"
#include "trelm/trelm.h"

namespace trelm {
namespace detail {

template <class Slots>
class view;

// What a list of the kind Slots keeps beside its chain and its block
// supply, and the list's calls into it, each at one point of the list's
// own work. slot_at(p) is the slot of element p (its first byte).
//
//   grown prepare(source, more, slot_at)  reserve(): obtains, without
//       publishing it, what `more` further appends will need; ready(g) says
//       whether it was had. Called inside the supply's reserve, so that its
//       blocks and table are obtained too before anything is published.
//   void install(g) / static void discard(source, g)  then publishes it, or
//       gives it back on a refusal.
//   bool build(source, count, slots, slot_at)  adopt(): made afresh for the
//       first `count` elements of a list being taken over, before anything
//       of it is taken; false, with nothing kept, when it could not be.
//   void release(source)  reset() and the destructor: gives back what it
//       holds, after the chain's blocks and the supply's tables.
//   void check(count, slots, slot_at) const  check_invariants(), debug
//       builds.
//
// Moves take it over as they take the chain. A list without names keeps
// nothing: this empty struct, whose one byte sits where the list has
// padding anyway. The named lists keep their name index:
// trelm/detail/named_list.h defines beside_chain<Slots, true> ahead of
// the named lists, and a named list comes only from there.
template <class Slots, bool = Slots::named>
struct beside_chain;

template <class Slots>
struct beside_chain<Slots, false> {
  struct grown {};
  static grown none() noexcept { return {}; }
  template <class SlotAt>
  grown prepare(allocater*, long long, SlotAt&&) const noexcept {
    return {};
  }
  static bool ready(grown) noexcept { return true; }
  static void discard(allocater*, grown) noexcept {}
  void install(grown) noexcept {}
  template <class SlotAt>
  bool build(allocater*, int, const Slots&, SlotAt&&) noexcept {
    return true;
  }
  void release(allocater*) noexcept {}
  template <class SlotAt>
  void check(int, const Slots&, SlotAt&&) const noexcept {}
};

// How two lists' elements compare: the values as T's == and < compare
// them, the pointer values by address (std::less, a total order), and for
// the named lists the names first, byte by byte, then the values.
template <class V>
bool element_equal(const V& a, const V& b) {
  return std::equal_to<>()(a, b);  // T's ==, as a standard container's == calls it
}
template <class T>
bool element_equal(T* a, T* b) noexcept {
  return a == b;
}
template <class R>
bool element_equal(const named_entry<R>& a, const named_entry<R>& b) {
  return std::strcmp(a.name, b.name) == 0 && element_equal(a.value, b.value);
}
template <class V>
bool element_less(const V& a, const V& b) {
  return a < b;
}
template <class T>
bool element_less(T* a, T* b) noexcept {
  return std::less<T*>()(a, b);
}
template <class R>
bool element_less(const named_entry<R>& a, const named_entry<R>& b) {
  const int c = std::strcmp(a.name, b.name);
  return c != 0 ? c < 0 : element_less(a.value, b.value);
}

#if defined(__cpp_impl_three_way_comparison) && defined(__cpp_lib_three_way_comparison)
// The same as a three-way result: T's <=> where T has one, else an order
// made of its <, as the standard containers order theirs.
template <class V>
auto element_order(const V& a, const V& b) {
  if constexpr (std::three_way_comparable<V>) {
    return a <=> b;
  } else {
    return a < b ? std::weak_ordering::less : b < a ? std::weak_ordering::greater : std::weak_ordering::equivalent;
  }
}
template <class T>
std::strong_ordering element_order(T* a, T* b) noexcept {
  return std::compare_three_way()(a, b);
}
template <class R>
auto element_order(const named_entry<R>& a, const named_entry<R>& b)
    -> std::common_comparison_category_t<std::strong_ordering, decltype(element_order(a.value, b.value))> {
  const int c = std::strcmp(a.name, b.name);
  if (c != 0) return c <=> 0;
  return element_order(a.value, b.value);
}
#endif

template <class Slots>
class typed_list {
  using untyped_type = typename Slots::untyped;
  using held = typename Slots::held;
  using beside_type = beside_chain<Slots>;

 public:
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using iterator = chain_iterator<Slots, false>;
  using const_iterator = chain_iterator<Slots, true>;
  using reference = typename held::reference;
  using const_reference = typename held::const_reference;
  using pointer = typename held::pointer;
  using const_pointer = typename held::const_pointer;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  // Destroys every element, then gives every block and table back, as
  // reset() does.
  ~typed_list() { release(); }

  // Takes over `other`'s elements, blocks, tables and cursor: no element is
  // moved or copied. `other` is left empty and usable, with its sizes and
  // allocater. Assignment first empties this list as reset() does.
  // Iterators and views of either list end. Constant.
  typed_list(typed_list&& other) noexcept
      : list_(static_cast<untyped_type&&>(other.list_)),
        supply_(static_cast<block_supply&&>(other.supply_)),
        beside_(static_cast<beside_type&&>(other.beside_)),
        shift_(other.shift_) {}
  typed_list& operator=(typed_list&& other) noexcept {
    if (this != &other) {
      release();
      list_ = static_cast<untyped_type&&>(other.list_);
      supply_ = static_cast<block_supply&&>(other.supply_);
      beside_ = static_cast<beside_type&&>(other.beside_);
      shift_ = other.shift_;
    }
    return *this;
  }

  // The number of elements, and whether there are none. Constant; the
  // cursor is not touched.
  size_type size() const noexcept { return static_cast<size_type>(list_.elemcount); }
  bool empty() const noexcept { return list_.elemcount == 0; }

  // The number of elements, as an int.
  int count() const noexcept { return list_.elemcount; }

  // The most elements the list can hold: INT_MAX, but 0 when it was built
  // with sizes that cannot work (a block size below 1, a block whose bytes
  // do not fit an int, a name field that holds no name or makes an element
  // wider than 1024 bytes), and, for a list whose blocks come from a host
  // allocater and hold 8 elements or fewer, blocksize x 268,435,454 on
  // 64-bit targets (x 536,870,910 on 32-bit ones: the blocks its table can
  // number, trelm/detail/table.h). Every add() fails
  // for a list whose max_size() is 0, and at a count of max_size().
  // What it cannot know is a host allocater's alignment: for a T aligned
  // beyond the blocks a host allocater hands out, every add() fails (each
  // block is given back) while max_size() says as above. The allocater of
  // trelm/pmr.h aligns its blocks for T; other host allocaters must align
  // blocks to alignof(T) themselves.
  // Constant.
  size_type max_size() const noexcept {
    if (block_bytes() == 0) return 0;
    const long long most = block_table::max_blocks(list_.source != nullptr) * list_.blocksize;
    return static_cast<size_type>(most < INT_MAX ? most : INT_MAX);
  }

  // Makes sure that the next n appends obtain nothing from the allocater:
  // obtains the blocks they need (aligned as appends obtain them), the
  // room in the table of blocks for them and, for the named lists, room
  // in the name index for n new names, now. True when they are there (at
  // once when n is 0 or they are there already); false, with nothing
  // obtained and nothing changed, when any could not be had or when
  // size() + n exceeds max_size(). Blocks obtained and not used go back
  // with reset(), clear() and the destructor. The one request an append
  // may still make after it: a new table for the name index, should a run
  // of names as long as an attack's ask for a new seed (its refusal makes
  // no add fail). Cursor: not touched. Cost: one request per block (from
  // the heap, one for all of them) and per table.
  [[nodiscard]] bool reserve(size_type n) noexcept {
    if (n == 0) return true;
    if (n > max_size() || size() > max_size() - n) return false;
    const long long bs = list_.blocksize;
    const long long need = (list_.elemcount + static_cast<long long>(n) + bs - 1) / bs;
    // Everything is obtained before anything is published, and given back
    // on a refusal: the blocks and the grown table of blocks (the
    // supply's), what is kept beside them (the named lists' grown index).
    auto grown = beside_type::none();
    const bool ok = supply_.reserve(shape(), need, [&]() noexcept {
      grown = beside_.prepare(list_.source, static_cast<long long>(n), reader_slots());
      return beside_type::ready(grown);
    });
    if (!ok) {
      beside_type::discard(list_.source, grown);
      return false;
    }
    beside_.install(grown);
    return true;
  }

  // Debug builds: asserts that the list's fields, its chain, its table of
  // blocks, the blocks obtained ahead, its runs and its free room agree
  // (trelm/detail/supply.h lists how), and, for the named lists, that the
  // name index finds each element's name at the first element stored
  // under it and holds one entry a name. A failed assertion names the
  // relation broken. Release builds (NDEBUG): nothing. Not while an append
  // of this list is under way. Cursor: not touched. Cost: quadratic in the
  // blocks, linear in the names: for tests.
  void check_invariants() const noexcept {
#ifndef NDEBUG
    supply_.check(list_.head, list_.tail, list_.elemcount, shape());
    beside_.check(list_.elemcount, slots(), [this](int p) -> const unsigned char* { return owner_slot(p); });
#endif
  }

  // Destroys every element, in the order they were appended, then gives
  // everything back: to a host allocater every block in chain order, then
  // the blocks reserve() got ahead, then the tables (of blocks, of names);
  // to the heap the blocks adopt() took, in chain order, then the table
  // of blocks, then the other blocks a run at a time, oldest first, then
  // the tables of names. The list is then empty and
  // usable, its cursor without a block. Iterators and views of the list
  // end. Cost: one destructor call per element (none for a trivially
  // destructible T), one release per block (from the heap, per run of
  // blocks) and per table.
  void reset() noexcept { release(); }
  void clear() noexcept { reset(); }  // as reset()

  // With n <= 0 rewinds the cursor; with n > 0 does nothing at all.
  void start(int n) noexcept { list_.start(n); }

  // Element i: T& (const T& on a const list) for the value lists, the
  // stored T* for the pointer lists. i < size() is the caller's to keep
  // (asserted in debug builds); get(i) checks it. Cursor: not touched.
  // Constant: the table of blocks holds block i / blocksize.
  reference operator[](size_type i) noexcept {
    assert(i < size());
    return held::read(object(owner_slot(as_int(i))));
  }
  const_reference operator[](size_type i) const noexcept {
    assert(i < size());
    return held::read_const(object(owner_slot(as_int(i))));
  }

  // Element i as a pointer: the object's address for the value lists, the
  // stored pointer for the pointer lists; null when i >= size() (and, for
  // the pointer lists, when null is stored there). Cursor: not touched.
  // Constant.
  [[nodiscard]] pointer get(size_type i) noexcept {
    return i < size() ? held::get(object(owner_slot(as_int(i)))) : nullptr;
  }
  [[nodiscard]] const_pointer get(size_type i) const noexcept {
    return i < size() ? held::get_const(object(owner_slot(as_int(i)))) : nullptr;
  }

  // The first and the last element, as [i] gives them. The list must not
  // be empty (asserted in debug builds). Cursor: not touched. Constant.
  reference front() noexcept { return (*this)[0]; }
  const_reference front() const noexcept { return (*this)[0]; }
  reference back() noexcept { return (*this)[size() - 1]; }
  const_reference back() const noexcept { return (*this)[size() - 1]; }

  // The cursor walks: first() rewinds the cursor and steps, next() steps;
  // each returns the element under the cursor (as get(i) does), null at
  // the end or when the cursor holds no block (see trelm.h). Move the
  // cursor. Constant.
  pointer first() noexcept {
    chain::rewind(list_);
    return next();
  }
  pointer next() noexcept { return to_pointer(step()); }

  // Iteration over the elements present when end() is called, with
  // random-access iterators (trelm/detail/iterator.h); touches no field and
  // not the cursor. begin() is on the first element (for a list that has
  // one): a load of its block's entry. end() is the position after the
  // last element, and stays there as elements are appended: it yields
  // nothing (a new end() marks the new end). Constant per step and per
  // jump.
  iterator begin() noexcept { return iterator(this, 0, list_.elemcount, supply_.table().owned(), shift_); }
  iterator end() noexcept { return iterator(this, list_.elemcount, list_.elemcount, supply_.table().owned(), shift_); }
  const_iterator begin() const noexcept { return cbegin(); }
  const_iterator end() const noexcept { return cend(); }
  const_iterator cbegin() const noexcept { return const_iterator(this, 0, list_.elemcount, supply_.table().owned(), shift_); }
  const_iterator cend() const noexcept {
    return const_iterator(this, list_.elemcount, list_.elemcount, supply_.table().owned(), shift_);
  }

  // Iteration backwards, from the last element present when rbegin() is
  // called to the first: std::reverse_iterator over end() and begin().
  // Touches no field and not the cursor. Constant per step.
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return crbegin(); }
  const_reverse_iterator rend() const noexcept { return crend(); }
  const_reverse_iterator crbegin() const noexcept { return const_reverse_iterator(cend()); }
  const_reverse_iterator crend() const noexcept { return const_reverse_iterator(cbegin()); }

  // Exchanges the two lists' elements, blocks, tables, sizes, allocaters
  // and cursors: no element is moved or copied, nothing is obtained, and
  // an element's address stays valid, in the other list. Iterators and
  // views of either list end, as with a move. Cannot fail. Cursor: each
  // list's goes with its elements. Constant. The free swap(a, b) of each
  // list, found by argument-dependent lookup, calls it.
  void swap(typed_list& other) noexcept {
    if (this == &other) return;
    typed_list held_aside(static_cast<typed_list&&>(other));
    other = static_cast<typed_list&&>(*this);
    *this = static_cast<typed_list&&>(held_aside);
  }

  // The allocater the list's blocks and tables come from: the one it was
  // built with (or took over with adopt()), null for the heap. A copy of
  // the list obtains its blocks from the same one. Touches nothing.
  // Constant.
  allocater* get_allocator() const noexcept { return list_.source; }

  // Lists of the same kind compare element by element: == when they have
  // the same size and each element equals the other's; <, <=, >, >= (and
  // in C++20 <=>) in lexicographic order, as the standard containers
  // compare. Values compare with T's == and < (or <=>); the pointer lists'
  // stored pointers by address (std::less); the named lists' elements by
  // name first, byte by byte, then by value. Block sizes, name field widths
  // and allocaters play no part. Cannot fail; what T's operators throw goes
  // through. Cursor: not touched. Linear: at most min(size()) element
  // comparisons (== first compares the sizes).
  friend bool operator==(const typed_list& a, const typed_list& b) {
    if (a.size() != b.size()) return false;
    auto j = b.begin();
    for (auto i = a.begin(); i != a.end(); ++i, ++j) {
      if (!element_equal(*i, *j)) return false;
    }
    return true;
  }
#if defined(__cpp_impl_three_way_comparison) && defined(__cpp_lib_three_way_comparison)
  friend auto operator<=>(const typed_list& a, const typed_list& b) {
    auto i = a.begin(), j = b.begin();
    using order = decltype(element_order(*i, *j));
    for (; i != a.end() && j != b.end(); ++i, ++j) {
      const order c = element_order(*i, *j);
      if (std::is_neq(c)) return c;
    }
    return static_cast<order>(a.size() <=> b.size());
  }
#else
  friend bool operator!=(const typed_list& a, const typed_list& b) { return !(a == b); }
  friend bool operator<(const typed_list& a, const typed_list& b) {
    auto j = b.begin();
    for (auto i = a.begin(); i != a.end(); ++i, ++j) {
      if (j == b.end() || element_less(*j, *i)) return false;
      if (element_less(*i, *j)) return true;
    }
    return j != b.end();
  }
  friend bool operator>(const typed_list& a, const typed_list& b) { return b < a; }
  friend bool operator<=(const typed_list& a, const typed_list& b) { return !(b < a); }
  friend bool operator>=(const typed_list& a, const typed_list& b) { return !(a < b); }
#endif

  // Calls f for each element present when it starts, in order, a block at
  // a time: f(element) for the plain lists, f(name, element) for the named
  // ones, the element as iteration reads it. Within a block the elements
  // are adjacent, so the loop over them can be unrolled and vectorised.
  // Touches no field and not the cursor. One call of f per element; what f
  // throws goes through.
  template <class F>
  void for_each(F&& f) noexcept(Slots::template nothrow_visit<F>()) {
    each(list_.elemcount, [&f, k = slots()](unsigned char* s) { k.visit(f, s); });
  }
  template <class F>
  void for_each(F&& f) const noexcept(Slots::template nothrow_visit_const<F>()) {
    each(list_.elemcount, [&f, k = slots()](unsigned char* s) { k.visit_const(f, s); });
  }

  // A read view for other threads (trelm/views.h): an acquire load of the
  // count, then of the table of blocks. Cursor: not touched. Constant.
  view<Slots> snapshot() const noexcept {
    const int n = chain::published(list_.elemcount);
    return view<Slots>(this, n, supply_.table().acquired());
  }

  // The untyped list, read-only, for code written against trelm.h: count()
  // and obj(i) (the cursor walks and find() of the untyped lists move the
  // cursor, so they are not to be had through a const list). This list is
  // the one writer of its chain; untyped code hands a list over whole with
  // adopt().
  const untyped_type& untyped() const noexcept { return list_; }

  // Takes over `list`, built and filled by untyped code, in place of this
  // list's own elements (destroyed, and their blocks and tables given back,
  // as by reset()): its blocks, its count, its cursor, its block size and
  // allocater, with the table of its blocks recorded and, for the named
  // lists, its names indexed. `list` is left empty, as after a move. Only
  // for trivially copyable T, whose stored bytes are its objects.
  // False, with both lists as they were, when `list`'s element does not
  // hold a T (its element size, and for the named lists a name field that
  // is a multiple of alignof(T)), when one of its blocks is not aligned for
  // T, when a T aligned beyond std::max_align_t would have blocks from the
  // heap (only a host allocater's are taken then), or when the table or
  // the index could not be had. Cost: one pass over the blocks, and over
  // the names for the named lists.
  [[nodiscard]] bool adopt(untyped_type&& list) noexcept {
    static_assert(held::adoptable, "adopt: an untyped list's bytes are T objects only for a trivially copyable T");
    if (&list == &list_) return true;
    if (!Slots::holds(width_of(list), namesize_of(list))) return false;
    const Slots k = Slots::of(width_of(list), namesize_of(list));
    if (k.block_bytes(list.blocksize) == 0) return false;
    if (held::align > alignof(std::max_align_t) && list.source == nullptr) return false;
    block_table table;
    const std::size_t offset = chain::link_offset(k.width(), list.blocksize);
    for (void* b = list.head; b != nullptr; b = chain::link(b, offset)) {
      if ((reinterpret_cast<std::uintptr_t>(b) & (held::align - 1)) != 0 || !table.record(list.source, b)) {
        table.release(list.source);
        return false;
      }
    }
    const int shift = chain::shift_of(list.blocksize);
    beside_type beside;
    if (!beside.build(list.source, list.elemcount, k, [&](int p) -> const unsigned char* {
          return slot_via(table.owned(), p, k.width(), list.blocksize, shift);
        })) {
      table.release(list.source);
      return false;
    }
    release();
    list_ = static_cast<untyped_type&&>(list);
    beside_ = static_cast<beside_type&&>(beside);
    shift_ = shift;
    supply_.adopt(static_cast<block_table&&>(table), list_.tail, list_.elemcount, k.width(), list_.blocksize);
    return true;
  }

 protected:
  template <class... Args>
  explicit typed_list(Args... args) noexcept : list_(args...), shift_(chain::shift_of(list_.blocksize)) {}

  // The copy assignment of each list: a copy of `from` made aside, then
  // swapped in. False, with `to` as it was, when the copy could not get
  // its blocks; what T's copy constructor throws goes through, with `to`
  // as it was and the copy destroyed.
  template <class List>
  static bool assign_copy(List& to, const List& from) {
    if (&to == &from) return true;
    List copy(from);
    if (copy.size() != from.size()) return false;
    to.swap(copy);
    return true;
  }

  // What every append_range() does, all-or-nothing: counts the forward
  // range (a range longer than a list can be is refused), asks
  // admit(element) of each element first (a name that cannot be stored:
  // false), obtains what the appends need as reserve() does, then calls
  // add(element) for each, in order, each element as the range's iterator
  // yields it. False, with nothing appended, when anything is refused
  // before the first add; an add that fails (none should, after reserve)
  // stops it. What an add throws goes through, the elements before it
  // appended.
  template <class Range, class Admit, class Add>
  bool append_all(Range&& range, Admit&& admit, Add&& add) {
    using It = decltype(std::begin(range));
    static_assert(std::is_base_of<std::forward_iterator_tag,
                                  typename std::iterator_traits<It>::iterator_category>::value,
                  "append_range counts its range before it appends: it takes a forward range");
    const It first = std::begin(range);
    const auto n = std::distance(first, std::end(range));
    if (n == 0) return true;
    if (n < 0 || static_cast<unsigned long long>(n) > static_cast<unsigned long long>(INT_MAX)) return false;
    It it = first;
    for (auto k = n; k > 0; --k, ++it) {
      if (!admit(*it)) return false;
    }
    if (!reserve(static_cast<size_type>(n))) return false;
    it = first;
    for (auto k = n; k > 0; --k, ++it) {
      if (!add(*it)) return false;
    }
    return true;
  }
  static constexpr auto admit_all = [](auto&&) noexcept { return true; };

  // The slot policy of this list (Slots, with this list's widths): what a
  // slot holds, where the object sits in it and how wide it is.
  Slots slots() const noexcept { return Slots::of(width_of(list_), namesize_of(list_)); }

  // The block size and the allocater.
  int chain_blocksize() const noexcept { return list_.blocksize; }
  allocater* source() const noexcept { return list_.source; }

  // Appends an element: construct(slot) makes it (the name field, then the
  // object, for the named lists) in the last block's free slot, or in the
  // first slot of a block obtained for it, then the new count publishes
  // it. The slot, or null with nothing stored. What construct throws goes
  // through and the list is as it was; a block obtained for the element
  // stays recorded, for the next append.
  //
  // The free slots of the last block are known from the append that linked
  // it: element n, for n below full_at_, goes to base_ + n * width. That is
  // one compare on the count and no field but the count to reload after
  // the element is made.
  //
  // One appender at a time (trelm.h): in debug builds an append that
  // starts while another is under way on the same list, on another thread
  // or from within the element's constructor, fails an assertion that says
  // so (see appending below). `marked` is for a caller that marked the
  // list itself, around more than the append (add_named()).
  template <bool marked = false, class Construct>
  unsigned char* append(Construct&& construct) {
#ifndef NDEBUG
    const appending one(supply_.adopted_blocks_, !marked);
#endif
    const int n = list_.elemcount;
    if (n < supply_.full_at_) {
      auto* s = reinterpret_cast<unsigned char*>(supply_.base_ + static_cast<std::uintptr_t>(n) *
                                                             static_cast<std::uintptr_t>(slots().width()));
      block_supply::unpoison(s, static_cast<std::size_t>(slots().width()));
      construct(s);
      chain::commit(list_, n);
      return s;
    }
    return append_block(construct);
  }

#ifndef NDEBUG
  // Debug builds check the one-appender rule without a field of their own,
  // so that a list's layout is the same in every build: while an append
  // runs, adopted_blocks_ (never negative otherwise, and read by nothing an
  // append does) holds its complement. An append that finds it negative
  // overlaps another append of the same list, and fails the assertion.
  // Marking and unmarking are atomic, so the check itself races with
  // nothing; release builds have none of it.
  class appending {
   public:
    appending(int& mark, bool claim) noexcept : mark_(claim ? &mark : nullptr) {
      if (mark_ == nullptr) return;
#if defined(__GNUC__)
      int was = __atomic_load_n(mark_, __ATOMIC_RELAXED);
      const bool alone =
          was >= 0 && __atomic_compare_exchange_n(mark_, &was, ~was, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
#else
      const int was = *mark_;
      const bool alone = was >= 0;
      if (alone) *mark_ = ~was;
#endif
      assert(alone &&
             "trelm: two appends to one list at once. A list has one appender at a time; other threads read it "
             "through views (snapshot()), and an element's constructor does not append to its own list");
      if (!alone) mark_ = nullptr;
    }
    ~appending() {
      if (mark_ == nullptr) return;
#if defined(__GNUC__)
      __atomic_store_n(mark_, ~__atomic_load_n(mark_, __ATOMIC_RELAXED), __ATOMIC_RELEASE);
#else
      *mark_ = ~*mark_;
#endif
    }
    appending(const appending&) = delete;
    appending& operator=(const appending&) = delete;

   private:
    int* mark_;
  };

  // The mark of an append, for a caller that holds it around more than
  // the append.
  appending mark_appending() noexcept { return appending(supply_.adopted_blocks_, true); }
#endif

  // The slot of element i, named for how it reads the table of blocks
  // (the publication rule: trelm/detail/chain.h). Element i must exist:
  // below the count the caller acquired, or wrote.
  //
  // reader_slot(): on any thread, a reader's or the list's own; acquires
  // the table's array. With `blockend` and `first`, also the end of the
  // block's slots (where its link is) and the position of its first
  // element.
  unsigned char* reader_slot(int i) const noexcept {
    return slot_via(supply_.table().acquired(), i, slots().width(), list_.blocksize, shift_);
  }
  unsigned char* reader_slot(int i, unsigned char** blockend, int* first) const noexcept {
    return slot_via(supply_.table().acquired(), i, slots().width(), list_.blocksize, shift_, blockend, first);
  }
  // slot_via(): through entries the caller holds already, those a view
  // acquired with its count or the list's own.
  unsigned char* slot_via(block_table::reader entries, int i) const noexcept {
    return slot_via(entries, i, slots().width(), list_.blocksize, shift_);
  }
  // owner_slot(): on the list's own thread alone, the one that appends
  // ([i], get(i)): the array read plainly, which a loop of [i] keeps in a
  // register.
  unsigned char* owner_slot(int i) const noexcept { return slot_via(supply_.table().owned(), i); }

  unsigned char* object(unsigned char* slot) const noexcept { return slot + slots().offset(); }
  pointer to_pointer(unsigned char* slot) noexcept { return slot == nullptr ? nullptr : held::get(object(slot)); }
  const_pointer to_pointer(unsigned char* slot) const noexcept {
    return slot == nullptr ? nullptr : held::get_const(object(slot));
  }

  // The slot under the cursor, which then advances (chain::step).
  unsigned char* step() noexcept { return chain::step(list_, slots().width()); }

  // What this list keeps beside its chain (beside_chain above).
  beside_type& beside() noexcept { return beside_; }
  const beside_type& beside() const noexcept { return beside_; }

  // reader_slot(), as the slot_at(p) that beside_chain's calls take.
  auto reader_slots() const noexcept {
    return [this](int p) -> const unsigned char* { return reader_slot(p); };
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
  friend class view<Slots>;

  static int as_int(size_type i) noexcept { return static_cast<int>(i); }

  // An untyped list's element width and name field (0 without names).
  static int width_of(const objlist& l) noexcept { return l.elemsize; }
  static int width_of(const reflist&) noexcept { return chain::kPointerBytes; }
  static int namesize_of(const objlist&) noexcept { return 0; }
  static int namesize_of(const reflist&) noexcept { return 0; }
  static int namesize_of(const namedobjlist& l) noexcept { return l.namesize; }

  // The slot of element i among blocks of `blocksize` slots of `width`
  // bytes numbered by `entries`; `shift` is log2(blocksize), or -1.
  // With `blockend` and `first`, also the end of the block's slots (where
  // its link is) and the position of the block's first element.
  static unsigned char* slot_via(block_table::reader entries, int i, int width, int blocksize, int shift,
                                unsigned char** blockend = nullptr, int* first = nullptr) noexcept {
    const int k = shift >= 0 ? i >> shift : i / blocksize;
    const int j = shift >= 0 ? i & (blocksize - 1) : i % blocksize;
    void* block = entries.block(k);
    if (blockend != nullptr) *blockend = chain::slot(block, width, blocksize);
    if (first != nullptr) *first = i - j;
    return chain::slot(block, width, j);
  }

  long long block_bytes() const noexcept { return slots().block_bytes(list_.blocksize); }

  // What iterators ask: whether element i exists (0 <= i < the count as
  // published).
  bool exists(int i) const noexcept {
    return static_cast<unsigned>(i) < static_cast<unsigned>(chain::published(list_.elemcount));
  }

  // What this list's blocks are, for the supply.
  block_shape shape() const noexcept {
    return {list_.source, Slots::tag(), block_bytes(), slots().width(), list_.blocksize, held::align};
  }

  // The append the free slots above do not take: the tail is full, or
  // there is none. The next block comes from the supply (block_supply::
  // block(): one recorded ahead, or one obtained now); the element is made
  // in its first slot, and only then is the block linked, its free room
  // opened and the element counted. Out of line and cold, so that the
  // common path needs no frame.
  template <class Construct>
  [[gnu::noinline, gnu::cold]] unsigned char* append_block(Construct& construct) {
    const int n = list_.elemcount;
    const block_shape bs = shape();
    if (n == INT_MAX || bs.bytes == 0) return nullptr;
    auto* s = static_cast<unsigned char*>(supply_.block(bs, shift_ >= 0 ? n >> shift_ : n / bs.blocksize));
    if (s == nullptr) return nullptr;
    block_supply::unpoison(s, static_cast<std::size_t>(bs.width));
    construct(s);
    chain::link_block(list_, bs.width, s);
    supply_.open(s, n, bs.width, bs.blocksize);
    chain::commit(list_, n);
    return s;
  }

  // Destroys the elements, then gives back the blocks of the chain, those
  // recorded ahead, the runs, the table's arrays (block_supply::release()),
  // and then what is kept beside them (the named lists' index tables): the
  // order trelm.h documents for a host allocater (allocater::release()).
  // Here, in the base, so that the order holds in the destructor too.
  void release() noexcept {
    if constexpr (!held::trivially_destructible) {
      const Slots k = slots();
      each(list_.elemcount, [k](unsigned char* s) { held::destroy(s + k.offset()); });
    }
    supply_.release(list_, shape(), list_.elemcount);
    beside_.release(list_.source);
  }

  untyped_type list_;    // the list itself: its fields and its chain (first: untyped() is the list's address)
  block_supply supply_;  // where its blocks come from, and its table of blocks (trelm/detail/supply.h)
  beside_type beside_;   // what its kind keeps beside them: nothing, or the named lists' name index
  int shift_ = -1;       // chain::shift_of(the block size), kept for the slot arithmetic (slot_via())
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_TYPED_LIST_H
