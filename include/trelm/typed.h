// SPDX-License-Identifier: MIT
// trelm/typed.h: the lists with types, iterators and inline fast paths, for
// C++17 hosts that compile against this header.
//
//   trelm::values<point> points;              // 4 KiB blocks of points
//   point* p = points.add({1, 2});            // null when nothing was stored
//   for (point& q : points) q.x += 1;         // no call into the library
//   point& third = points[2];                 // constant time; get(2): a pointer or null
//
//   trelm::values<std::string> log;           // any object a std::deque holds
//   auto* s = log.emplace_back(3, 'x');       // made in place; it never moves
//
//   trelm::directory<point> dir;              // pointers to points by name
//   bool filed = dir.add(p, "origin");        // false: not stored
//   for (auto [name, ptr] : dir) use(name, ptr);
//
// What T may be. values<T> and named<T> hold any object type a std::deque
// can: trivially copyable or not (std::string, std::vector), move-only
// (std::unique_ptr), and through emplace_back()/emplace() neither copyable
// nor movable (std::mutex, std::atomic), aligned as T asks, beyond
// std::max_align_t too. Each element is made once, in its slot, and never
// moves or is copied again: its address is valid until reset(), clear()
// or the list's destruction, which destroy every element in the order they
// were appended. pointers<T> and directory<T> hold T* values and never
// touch what they point to.
//
// What the lists do not do. Append only: no erase, no insert in the
// middle, no pop (std::deque, std::list or a stable vector for those; a
// colony or hive to erase and reuse slots). At most INT_MAX elements (see
// max_size()); an element of named<T> is at most 1,024 bytes, name field
// and object together. Each named list indexes its own names: no index is
// shared between lists.
//
// Each list holds an untyped list of trelm.h (privately), whose blocks
// are its elements, and beside it a table of its blocks (so that [i] and
// iterator jumps take constant time) and, for the named lists, an index
// of its names (so that find() takes expected constant time). Its members
// are inline; a typed host links libtrelmdll, for memory and for the
// untyped list. Blocks are laid out as in trelm.h; those from the heap
// come in runs (trelm/detail/supply.h). What the table and the index cost
// is at the top of trelm/detail/table.h and trelm/detail/name_index.h;
// the tags a host allocater sees, in trelm.h (allocater::alloc()).
//
// Untyped code. A typed list does not convert to its untyped list;
// untyped() hands it out read-only (count(), obj(i)). Code that builds an
// untyped list hands it over whole with adopt(), which checks that its
// elements hold T, records its blocks and indexes its names.
//
// The cursor. Each list has one cursor, shared by first(), next() and
// start(). A find() here never touches it, so a lookup inside a
// first()/next() walk does not restart the walk. Iteration, for_each(),
// [], get(), front(), back(), size() and find() are cursor-free and work
// on a const list.
//
// Iteration. Iterators are random access (trelm/detail/iterator.h) and
// every list and view is a standard random-access, sized and common range.
// Iterators compare by position: end() is the position after the last
// element at the time it is called, so a range-for visits the elements
// present when it starts; elements appended during it are not visited.
// Appends leave iterators and stored addresses valid: an iterator to an
// element walks on into the elements added since, and an end taken
// before stays where the list ended then. A position at or past the end
// (that end, begin() of an empty list, an iterator stepped or moved
// there) is only a position, as a standard container's end() is: it
// compares and subtracts as that position, and -- or a jump back takes
// it to the elements before it, but it yields nothing, not even an element
// appended there later (dereferencing it is undefined; debug builds
// assert). To read that element, take the iterator again: begin() + i, or
// a new end() minus one. A refused append changes nothing, iterators
// included. reset(), adopt() and moves end them. for_each() walks the
// blocks a block at a time.
//
// Const. A const values<T> or named<T> yields only const T* and const T&.
// The pointer lists store the host's pointer values: like a const
// std::vector<T*>, a const pointers<T> or directory<T> yields the stored
// T* values unchanged (declare pointers<const U> for pointees that are
// read only).
//
// Failures are results, as in trelm.h: null or false. The library never
// throws; the one exception a typed list lets through is the one T's own
// constructor throws, and then the list is as it was (size, iterators,
// views; a block obtained for the element waits for the next append).
// Every member that can fail is [[nodiscard]], push_back() included, which
// (unlike a standard container's) reports a refusal as false. A list built
// with sizes that cannot work (a block size below 1, a name field that
// holds no name, an element over the limits) says so: its max_size() is 0,
// and every add() fails.
//
// Alignment. An element is stored at block + i * element size, in blocks
// aligned for T: those from the heap are obtained so; a block from a host
// allocater that is not is given straight back to it (release()) by the
// append that asked for it, which then stores nothing, so a host
// allocater whose blocks are never aligned for T makes every add fail
// (max_size() cannot know it). trelm::pmr_allocater (trelm/pmr.h) serves
// lists from a std::pmr::memory_resource with blocks aligned for their T.
// named<T> widens its name field to a multiple of alignof(T), since the
// object follows it (name_capacity() says how long a name fits).
//
// Threads. As in trelm.h, one thread at a time per list, with one
// exception: while one thread appends, others may read through views
// taken with snapshot() (see trelm/views.h). Debug builds (no NDEBUG)
// assert when an append starts while another append to the same list is
// under way; release builds do not check.

#ifndef TRELM_TYPED_H
#define TRELM_TYPED_H

#if defined(_MSVC_LANG)
#define TRELM_TYPED_CPLUSPLUS _MSVC_LANG
#else
#define TRELM_TYPED_CPLUSPLUS __cplusplus
#endif

#if TRELM_TYPED_CPLUSPLUS < 201703L
#error "trelm/typed.h needs C++17 or later (-std=c++17); C++11 hosts include trelm/trelm.h alone"
#else

#include <climits>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "trelm/detail/named_list.h"
#include "trelm/detail/slots.h"
#include "trelm/detail/typed_list.h"
#include "trelm/trelm.h"
#include "trelm/views.h"

namespace trelm {

// The number of elements each block of a typed list holds, given to its
// constructor: trelm::values<point> l(trelm::block_size(64)). A type of its
// own, so that a bare integer never reads as a block size where a standard
// container's user means a count or an element: values<int> l(3) and
// values<int> l{0} do not compile. Explicit from int, and only from int;
// the lists check it when they are built (below 1: a list that can store
// nothing, max_size() 0). From a variable, write the list with braces,
// values<point> l{trelm::block_size(n)}: in l(trelm::block_size(n)) C++
// reads a declaration of a function l.
struct block_size {
  constexpr explicit block_size(int n) noexcept : value(n) {}
  int value;
};

namespace detail {

// The largest power of two n with n * size <= 4096, but at least 8 (1 when
// eight would not fit a block); a power of two finds a slot with a mask.
constexpr int default_blocksize(std::size_t size) noexcept {
  std::size_t n = 1;
  while (n * 2 * size <= 4096) n *= 2;
  if (n < 8) n = 8 * size + sizeof(void*) <= static_cast<std::size_t>(INT_MAX) ? 8 : 1;
  return static_cast<int>(n);
}

// The objects a list keeps by value: those a std::deque keeps.
template <class T>
constexpr bool storable() noexcept {
  static_assert(std::is_object<T>::value && !std::is_array<T>::value && !std::is_const<T>::value &&
                    !std::is_volatile<T>::value,
                "a typed list holds objects: T must be a non-const, non-volatile object type, not an array");
  static_assert(std::is_destructible<T>::value, "a typed list destroys its elements: T must be destructible");
  return true;
}

// False for every type: a static_assert on it fires only when the
// template that names it is used.
template <class...>
struct refused : std::false_type {};

template <class I>
using if_integer = std::enable_if_t<std::is_integral<std::decay_t<I>>::value, int>;

// The parameter of the copy constructor and copy assignment of a list
// whose T cannot be copied: a type no one can make, so that the list
// cannot be copied either.
class not_copyable {
  not_copyable() = default;
};
template <bool Copyable, class List>
using copy_of = std::conditional_t<Copyable, const List&, const not_copyable&>;

// Anything but a block size or a list of the kind being built, so that
// l{trelm::block_size(n)} is the list with blocks of n and l{other} a copy
// of other (or a move), not a list of elements.
template <class U, class List>
using if_element = std::enable_if_t<!std::is_same<std::decay_t<U>, block_size>::value &&
                                        !std::is_base_of<List, std::decay_t<U>>::value,
                                    int>;

}  // namespace detail

// values<T>: an objlist of T. Holds objects made in place and hands out T&
// and T*. Appends into a free slot and every walk run inline.
template <class T>
class values : public detail::typed_list<detail::value_slots<T>> {
  static_assert(detail::storable<T>(), "");
  static_assert(sizeof(T) <= static_cast<std::size_t>(INT_MAX) - sizeof(void*), "T is too large for a list");
  using base = detail::typed_list<detail::value_slots<T>>;
  using held = detail::by_value<T>;

 public:
  using value_type = T;

  // The block size of the default constructor: the largest power of two of
  // T that fits 4 KiB of slots, at least 8 (512 for an 8-byte T, 256 for 16
  // bytes, 64 for 48 or 64 bytes, 16 for 256). Blocks of about a page keep
  // the allocations few and the walk within a block long; a power of two
  // makes the slot of an append a mask rather than a division.
  static constexpr int default_blocksize = detail::default_blocksize(sizeof(T));

  // An empty list, blocks of default_blocksize from the heap. Obtains
  // nothing.
  values() noexcept : base(held::size, default_blocksize) {}

  // An empty list of `blocksize` objects per block, from the heap, or from
  // `source` (null means the heap). Obtains nothing and never fails; with a
  // block size below 1 the list can store nothing (max_size() is 0).
  explicit values(block_size blocksize) noexcept : base(held::size, blocksize.value) {}
  values(allocater* source, block_size blocksize) noexcept : base(source, held::size, blocksize.value) {}

  // A bare integer is not a block size, nor a count of elements: each of
  // these stops the compile with a message that says what to write.
  // (A standard container's count and initializer-list constructors cannot
  // report a refused allocation, which a list reports as a result.)
  template <class I, detail::if_integer<I> = 0>
  explicit values(I) noexcept : values() {
    static_assert(detail::refused<I>::value,
                  "a bare integer is neither a block size nor a count: for blocks of n write "
                  "values<T>(trelm::block_size(n)); to add n elements use append_range() or a loop of "
                  "push_back() and check the results");
  }
  template <class I, class U, detail::if_integer<I> = 0,
            std::enable_if_t<!std::is_same<std::decay_t<U>, block_size>::value, int> = 0>
  values(I, U&&) noexcept : values() {
    static_assert(detail::refused<I, U>::value,
                  "a typed list has no (count, value) constructor: for blocks of n write "
                  "values<T>(trelm::block_size(n)); to add n copies use a loop of push_back() and check the results");
  }
  template <class I, detail::if_integer<I> = 0>
  values(allocater*, I) noexcept : values() {
    static_assert(detail::refused<I>::value,
                  "a bare integer is not a block size: write values<T>(source, trelm::block_size(n))");
  }
  template <class U, detail::if_element<U, values> = 0>
  values(std::initializer_list<U>) noexcept : values() {
    static_assert(detail::refused<U>::value,
                  "a typed list is not built from a list of elements: build it empty, then add them with "
                  "append_range({...}) and check its result");
  }

  // A copy of `other`: the same block size, its blocks from the same
  // allocater (or the heap), and a copy of each element, in order, made by
  // T's copy constructor; obtained at once, as reserve() obtains them, so
  // that it has blocks for all or for none. When they could not be had the
  // copy is empty: size() != other.size() says so (and assign() says it as
  // a result). What T's copy constructor throws goes through, and the
  // elements copied so far are destroyed and every block given back: nothing
  // leaks. For a copyable T only. Cursor: the copy's is rewound. Linear:
  // one copy per element, and what reserve() obtains.
  values(detail::copy_of<std::is_copy_constructible<T>::value, values> other)
      : values(other.get_allocator(), block_size(other.chain_blocksize())) {
    (void)append_range(other);
  }

  // Makes this list a copy of `other`, as the copy constructor makes one
  // (with other's block size and allocater), and returns true; false, with
  // this list as it was, when the copy could not get its blocks. The copy
  // is made aside and then swapped in: what T's copy constructor throws
  // goes through with this list as it was. On success this list's own
  // elements are destroyed and its blocks given back; iterators and views
  // of it end. operator= does the same and keeps no result: the list is
  // as it was after a refusal. Cursor: rewound on success, as it was on a
  // refusal. Linear, as the copy constructor.
  [[nodiscard]] bool assign(const values& other) { return base::assign_copy(*this, other); }
  values& operator=(detail::copy_of<std::is_copy_constructible<T>::value, values> other) {
    (void)assign(other);
    return *this;
  }

  // Moves, as the common list's: constant, no element moved (see
  // trelm/detail/typed_list.h).
  values(values&&) noexcept = default;
  values& operator=(values&&) noexcept = default;
  ~values() = default;

  // swap(a, b), found by argument-dependent lookup: a.swap(b). Constant.
  friend void swap(values& a, values& b) noexcept { a.swap(b); }

  // Appends a T made from each element of `range` (a forward range: a
  // container, a view, another list, an array), in order: copied from an
  // lvalue, moved from an rvalue, converted as T(element) converts. First
  // obtains every block the elements need, as reserve(); true when all are
  // appended, or at once for an empty range; false, with nothing appended
  // and nothing changed, when the blocks could not be had or the list
  // would pass max_size(). When a T constructor throws, the elements
  // appended before it stay (append only: a list has no pop), the one that
  // threw is not there, and the exception goes through; size() says how
  // many were appended. Cursor: not touched. Linear: one construction per
  // element, and the requests of reserve().
  template <class Range>
  [[nodiscard]] bool append_range(Range&& range) {
    return this->append_all(range, base::admit_all,
                            [this](auto&& e) { return this->emplace_back(static_cast<decltype(e)&&>(e)) != nullptr; });
  }
  [[nodiscard]] bool append_range(std::initializer_list<T> elements) {
    return append_range<std::initializer_list<T>&>(elements);
  }

  // Appends a copy of `v` (add(const T&)) or `v` moved (add(T&&)) and
  // returns the element's address, valid until reset() or destruction.
  // Null, with nothing stored, when no block (or no room in the table of blocks)
  // could be obtained, when a host allocater's block is not aligned for T
  // (the block is given back), for sizes that cannot work (max_size() 0),
  // or at a count of max_size(). What T's constructor throws goes through,
  // with the list as it was. Cursor: not touched. Cost: constant; inline
  // while the last block has room; a request for a block per blocksize
  // from a host allocater, and from the heap one request for a run of up
  // to 8 blocks (trelm/detail/supply.h).
  [[nodiscard]] T* add(const T& v) noexcept(std::is_nothrow_copy_constructible<T>::value) {
    return emplace_back(v);
  }
  [[nodiscard]] T* add(T&& v) noexcept(std::is_nothrow_move_constructible<T>::value) {
    return emplace_back(std::move(v));
  }

  // add() with a result that says only whether the element was stored:
  // true, or false for every failure of add(). Cursor: not touched.
  // Constant.
  [[nodiscard]] bool push_back(const T& v) noexcept(std::is_nothrow_copy_constructible<T>::value) {
    return add(v) != nullptr;
  }
  [[nodiscard]] bool push_back(T&& v) noexcept(std::is_nothrow_move_constructible<T>::value) {
    return add(std::move(v)) != nullptr;
  }

  // Makes a T from `args` (T(args...), or T{args...} for an aggregate)
  // once, in the next slot, and returns its address; null, with nothing
  // made, for every failure of add(). The way to store a T that can be
  // neither copied nor moved. What the constructor throws goes through,
  // with the list as it was. Cursor: not touched. Constant, as add().
  template <class... Args>
  [[nodiscard]] T* emplace_back(Args&&... args) noexcept(nothrow_from<Args...>()) {
    return held::get(this->append([&](unsigned char* s) { held::construct(s, std::forward<Args>(args)...); }));
  }

 private:
  template <class... Args>
  static constexpr bool nothrow_from() noexcept {
    if constexpr (std::is_constructible<T, Args...>::value) {
      return std::is_nothrow_constructible<T, Args...>::value;
    } else {
      return noexcept(T{std::declval<Args>()...});
    }
  }
};

// pointers<T>: a reflist of T*. Stores the host's pointer values, null
// among them, and hands the same values back; never reads, copies or frees
// what they point to. A stored null and a missing element both read as
// null through get(i). Appends into a free slot and every walk run inline.
template <class T>
class pointers : public detail::typed_list<detail::pointer_slots<T>> {
  using base = detail::typed_list<detail::pointer_slots<T>>;
  using held = detail::by_pointer<T>;

 public:
  using value_type = T*;

  // An empty list of 128 pointers per block, from the heap. Obtains
  // nothing.
  pointers() noexcept : base(128) {}

  // An empty list of `blocksize` pointers per block, from the heap, or
  // from `source` (null means the heap). Obtains nothing and never fails;
  // with a block size below 1 the list can store nothing (max_size() is 0).
  explicit pointers(block_size blocksize) noexcept : base(blocksize.value) {}
  pointers(allocater* source, block_size blocksize) noexcept : base(source, blocksize.value) {}

  // A bare integer is not a block size, nor a count of elements: each of
  // these stops the compile with a message that says what to write.
  // (A standard container's count and initializer-list constructors cannot
  // report a refused allocation, which a list reports as a result.)
  template <class I, detail::if_integer<I> = 0>
  explicit pointers(I) noexcept : pointers() {
    static_assert(detail::refused<I>::value,
                  "a bare integer is neither a block size nor a count: for blocks of n write "
                  "pointers<T>(trelm::block_size(n)); to add n elements use append_range() or a loop of "
                  "push_back() and check the results");
  }
  template <class I, class U, detail::if_integer<I> = 0,
            std::enable_if_t<!std::is_same<std::decay_t<U>, block_size>::value, int> = 0>
  pointers(I, U&&) noexcept : pointers() {
    static_assert(detail::refused<I, U>::value,
                  "a typed list has no (count, value) constructor: for blocks of n write "
                  "pointers<T>(trelm::block_size(n)); to add n copies use a loop of push_back() and check the results");
  }
  template <class I, detail::if_integer<I> = 0>
  pointers(allocater*, I) noexcept : pointers() {
    static_assert(detail::refused<I>::value,
                  "a bare integer is not a block size: write pointers<T>(source, trelm::block_size(n))");
  }
  template <class U, detail::if_element<U, pointers> = 0>
  pointers(std::initializer_list<U>) noexcept : pointers() {
    static_assert(detail::refused<U>::value,
                  "a typed list is not built from a list of elements: build it empty, then add them with "
                  "append_range({...}) and check its result");
  }

  // A copy of `other`: the same pointer values in the same order (what they
  // point to is not touched), the same block size, blocks from the same
  // allocater (or the heap), obtained at once as reserve() obtains them.
  // When they could not be had the copy is empty: size() != other.size()
  // says so, and assign() says it as a result. Cursor: the copy's is
  // rewound. Linear.
  pointers(const pointers& other) noexcept : pointers(other.get_allocator(), block_size(other.chain_blocksize())) {
    (void)append_range(other);
  }

  // Makes this list a copy of `other` (its block size and allocater, its
  // pointer values): true; false, with this list as it was, when the copy
  // could not get its blocks. operator= does the same and keeps no result.
  // Iterators and views of this list end when it succeeds. Cursor: rewound
  // on success. Linear.
  [[nodiscard]] bool assign(const pointers& other) noexcept { return base::assign_copy(*this, other); }
  pointers& operator=(const pointers& other) noexcept {
    (void)assign(other);
    return *this;
  }

  // Moves, as the common list's: constant.
  pointers(pointers&&) noexcept = default;
  pointers& operator=(pointers&&) noexcept = default;
  ~pointers() = default;

  // swap(a, b), found by argument-dependent lookup: a.swap(b). Constant.
  friend void swap(pointers& a, pointers& b) noexcept { a.swap(b); }

  // Appends each pointer value of `range` (a forward range of values that
  // convert to T*), in order, obtaining every block they need first, as
  // reserve(): true when all are appended (at once for an empty range);
  // false, with nothing appended and nothing changed, when the blocks
  // could not be had or the list would pass max_size(). Cursor: not
  // touched. Linear.
  template <class Range>
  [[nodiscard]] bool append_range(Range&& range) {
    return this->append_all(range, base::admit_all, [this](auto&& p) { return this->add(p); });
  }
  [[nodiscard]] bool append_range(std::initializer_list<T*> elements) noexcept {
    return append_range<std::initializer_list<T*>&>(elements);
  }

  // Appends the pointer value `p` (null is a value like any other); true
  // when stored, false, with nothing stored, when no block (or no room
  // in the table of blocks) could be obtained, for sizes that cannot work
  // (max_size() 0), or at a count of max_size(). Cursor: not touched.
  // Constant; inline while the last block has room.
  [[nodiscard]] bool add(T* p) noexcept {
    return this->append([p](unsigned char* slot) { held::construct(slot, p); }) != nullptr;
  }
  [[nodiscard]] bool push_back(T* p) noexcept { return add(p); }  // as add()

  // Overwrites element i with `p` (the new pointer first, then the index)
  // and returns true when i < size(); otherwise changes nothing and returns
  // false. Neither size() nor the cursor changes. Constant, as [i].
  [[nodiscard]] bool replace(T* p, std::size_t i) noexcept {
    if (i >= this->size()) return false;
    held::construct(this->reader_slot(static_cast<int>(i)), p);
    return true;
  }
};

// named<T>: a namedobjlist of T. Objects under fixed-width names (the
// field holds a name and its terminating zero), looked up by exact name.
// Names need not be unique: find() gives the first element stored under a
// name, try_emplace() adds only a name not stored yet.
template <class T>
class named : public detail::named_list<detail::named_value_slots<T>> {
  static_assert(detail::storable<T>(), "");
  static_assert(sizeof(T) + alignof(T) <= 1024, "an element (name and object) is at most 1024 bytes");
  using base = detail::named_list<detail::named_value_slots<T>>;
  using held = detail::by_value<T>;

 public:
  using value_type = T;

  // The name field and the block size of the default constructor: 64
  // bytes (a multiple of every alignment a T may have up to 64), or for a
  // T over 960 bytes what the 1,024-byte element leaves it (a multiple of
  // alignof(T)); and as values<T>'s for an element of the name field and
  // the object.
  static constexpr int default_namesize =
      sizeof(T) + 64 <= 1024 ? 64 : static_cast<int>((1024 - sizeof(T)) / alignof(T) * alignof(T));
  static constexpr int default_blocksize = detail::default_blocksize(default_namesize + sizeof(T));
  // default_namesize as 2.0 spelt it; deprecated.
  [[deprecated("use default_namesize")]] static constexpr int kDefaultNames = default_namesize;

  // An empty list with names of up to name_capacity() bytes: the field
  // is default_namesize widened to a multiple of alignof(T), less the
  // terminating zero (63 for every T of 960 bytes or fewer aligned to 64 or
  // less; 127 for alignas(128)), and blocks of about 4 KiB
  // (default_blocksize), from the heap. Obtains nothing.
  named() noexcept : named(block_size(default_blocksize), default_namesize) {}

  // An empty list of `blocksize` elements per block under names of
  // `namesize` bytes (terminating zero included: names of up to
  // name_capacity() bytes), from the heap or from `source` (null means the
  // heap). The object follows the name field, so the field is widened to a
  // multiple of alignof(T): named<double>(block_size(16), 30) has 32-byte fields that
  // hold names of up to 31 bytes. Obtains nothing and never fails; with
  // sizes that cannot work (see max_size()) every add() fails.
  named(block_size blocksize, int namesize) noexcept : base(held::size, blocksize.value, aligned(namesize)) {}
  named(allocater* source, block_size blocksize, int namesize) noexcept
      : base(source, held::size, blocksize.value, aligned(namesize)) {}

  // Bare integers are not a block size: each of these stops the compile
  // with a message that says what to write.
  template <class I, detail::if_integer<I> = 0>
  explicit named(I) noexcept : named() {
    static_assert(detail::refused<I>::value,
                  "a bare integer is neither a block size nor a count: for blocks of n write "
                  "named<T>(trelm::block_size(n), namesize); to add elements use a loop of add() and check the "
                  "results");
  }
  template <class I, class J, detail::if_integer<I> = 0, detail::if_integer<J> = 0>
  named(I, J) noexcept : named() {
    static_assert(detail::refused<I, J>::value,
                  "a bare integer is not a block size: write named<T>(trelm::block_size(n), namesize)");
  }
  template <class I, class J, detail::if_integer<I> = 0, detail::if_integer<J> = 0>
  named(allocater*, I, J) noexcept : named() {
    static_assert(detail::refused<I, J>::value,
                  "a bare integer is not a block size: write named<T>(source, trelm::block_size(n), namesize)");
  }
  template <class U, detail::if_element<U, named> = 0>
  named(std::initializer_list<U>) noexcept : named() {
    static_assert(detail::refused<U>::value,
                  "a typed list is not built from a list of elements: build it empty, then add them with "
                  "append_range({{name, value}, ...}) and check its result");
  }

  // A copy of `other`: the same block size and name field, blocks from the
  // same allocater (or the heap), and each element copied in order under
  // its name (by T's copy constructor), its names indexed anew; the blocks
  // and the index are obtained at once, as reserve() obtains them. When
  // they could not be had the copy is empty: size() != other.size() says
  // so, and assign() says it as a result. What T's copy constructor throws
  // goes through; the elements copied so far are destroyed and every block
  // and table given back. For a copyable T only. Cursor: the copy's is
  // rewound. Linear.
  named(detail::copy_of<std::is_copy_constructible<T>::value, named> other)
      : named(other.get_allocator(), block_size(other.chain_blocksize()), other.slots().offset()) {
    (void)append_range(other);
  }

  // Makes this list a copy of `other` (its block size, name field and
  // allocater, its elements and names): true; false, with this list as it
  // was, when the copy could not get its blocks or its index. Made aside
  // and swapped in: what T's copy constructor throws goes through with
  // this list as it was. operator= does the same and keeps no result.
  // Iterators and views of this list end when it succeeds. Cursor: rewound
  // on success. Linear.
  [[nodiscard]] bool assign(const named& other) { return base::assign_copy(*this, other); }
  named& operator=(detail::copy_of<std::is_copy_constructible<T>::value, named> other) {
    (void)assign(other);
    return *this;
  }

  // Moves, as the common list's: constant.
  named(named&&) noexcept = default;
  named& operator=(named&&) noexcept = default;
  ~named() = default;

  // swap(a, b), found by argument-dependent lookup: a.swap(b). Constant.
  friend void swap(named& a, named& b) noexcept { a.swap(b); }

  // Appends an element for each {name, value} of `range`, in order: a
  // forward range whose elements unpack as `auto [name, value]` (a
  // std::pair, a std::tuple, a named_entry, so another named list too),
  // the name a std::string_view, a std::string or a const char*.
  // All-or-nothing: every name is checked first (null, too long for the
  // field or holding a zero byte: false) and every block and the room in
  // the name index obtained, as reserve(); true when all are appended (at
  // once for an empty range); false, with nothing appended and nothing
  // changed, for a name that cannot be stored, when the blocks or the index
  // could not be had, or when the list would pass max_size(). Namesakes are
  // kept, as by add(). When a T constructor throws, the
  // elements appended before it stay (a list has no pop), the one that
  // threw is not there, and the exception goes through. Cursor: not touched. Linear: two passes
  // over the range, one add per element.
  template <class Range>
  [[nodiscard]] bool append_range(Range&& range) {
    return this->append_named(range, [this](std::string_view key, auto&& v) {
      return this->emplace(key, static_cast<decltype(v)&&>(v)) != nullptr;
    });
  }
  [[nodiscard]] bool append_range(std::initializer_list<std::pair<std::string_view, T>> elements) {
    return append_range<std::initializer_list<std::pair<std::string_view, T>>&>(elements);
  }

  // Stores a copy of `v` (or `v` moved) under `name` and returns the
  // stored object's address. No check for a name already there: namesakes
  // are kept, and find() gives the first. Null, with nothing stored, when
  // `name` is null, does not fit the field (name_capacity() bytes at most)
  // or holds a zero byte (a string_view), when a host allocater's block is
  // not aligned for T (the block is given back), for sizes that cannot work
  // (max_size() 0), at a count of max_size(), when no block (or no room
  // in the table of blocks) could be obtained, and for a name not stored yet when
  // the name index cannot grow (no table to be had, or max_names() names
  // with a host allocater). fits(name) tells the two kinds of null apart:
  // false when the name (or a list that can store nothing) was the cause,
  // true when it was memory or the count. Whatever is stored is found by
  // the name it was stored under. What T's constructor throws goes through, with the list
  // as it was. Cursor: not touched. Cost: expected constant, inline while
  // the last block has room and the index does not grow.
  [[nodiscard]] T* add(const T& v, const char* name) noexcept(std::is_nothrow_copy_constructible<T>::value) {
    return name == nullptr ? nullptr : emplace(std::string_view(name), v);
  }
  [[nodiscard]] T* add(const T& v, std::string_view name) noexcept(std::is_nothrow_copy_constructible<T>::value) {
    return emplace(name, v);
  }
  [[nodiscard]] T* add(T&& v, const char* name) noexcept(std::is_nothrow_move_constructible<T>::value) {
    return name == nullptr ? nullptr : emplace(std::string_view(name), std::move(v));
  }
  [[nodiscard]] T* add(T&& v, std::string_view name) noexcept(std::is_nothrow_move_constructible<T>::value) {
    return emplace(name, std::move(v));
  }

  // Makes a T from `args` once, in its slot, under `name`, and returns its
  // address: as add() (namesakes kept), for any T, copyable or not. Null,
  // with nothing made, for every failure of add().
  template <class... Args>
  [[nodiscard]] T* emplace(std::string_view name, Args&&... args) {
    unsigned char* s = this->add_named(name, nullptr, [&](unsigned char* object) {
      held::construct(object, std::forward<Args>(args)...);
    });
    return s == nullptr ? nullptr : held::get(this->object(s));
  }
  template <class... Args>
  [[nodiscard]] T* emplace(const char* name, Args&&... args) {
    return name == nullptr ? nullptr : emplace(std::string_view(name), std::forward<Args>(args)...);
  }

  // Makes a T from `args` under `name` only when no element has that name:
  // {the new element, true}; {the element already under it, false}, with
  // nothing made; {null, false} for every other failure of add(). Cost:
  // expected constant.
  template <class... Args>
  [[nodiscard]] std::pair<T*, bool> try_emplace(std::string_view name, Args&&... args) {
    int existing = -1;
    unsigned char* s = this->add_named(name, &existing, [&](unsigned char* object) {
      held::construct(object, std::forward<Args>(args)...);
    });
    if (s != nullptr) return {held::get(this->object(s)), true};
    return {existing >= 0 ? held::get(this->object(this->reader_slot(existing))) : nullptr, false};
  }
  template <class... Args>
  [[nodiscard]] std::pair<T*, bool> try_emplace(const char* name, Args&&... args) {
    if (name == nullptr) return {nullptr, false};
    return try_emplace(std::string_view(name), std::forward<Args>(args)...);
  }

  // The name of an object this list handed out (null for null), read-only:
  // the index files each element under the name it was stored with.
  // Touches nothing.
  const char* name(const T* obj) const noexcept {
    if (obj == nullptr) return nullptr;
    return reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(obj) -
                                         static_cast<std::uintptr_t>(this->slots().offset()));
  }

 private:
  // A name field of at least `namesize` bytes whose width is a multiple of
  // alignof(T), so that the object behind it is aligned (below 1 as it is:
  // no name fits).
  static int aligned(int namesize) noexcept {
    const long long a = static_cast<long long>(alignof(T));
    if (namesize < 1) return namesize;
    const long long w = (namesize + a - 1) / a * a;
    return w > INT_MAX ? namesize : static_cast<int>(w);
  }
};

// directory<T>: a namedreflist of T*. The host's objects filed by name: a
// pointer value under each name, looked up by exact name. Never reads,
// copies or frees what the pointers point to. A stored null pointer and a
// miss both read as null through find(); iteration and the walks with
// names tell them apart.
template <class T>
class directory : public detail::named_list<detail::named_pointer_slots<T>> {
  using base = detail::named_list<detail::named_pointer_slots<T>>;
  using held = detail::by_pointer<T>;

 public:
  using value_type = named_entry<T*>;

  // The name field and the block size of the default constructor: 64
  // bytes (names of up to 63), and as values<T>'s for an element of the
  // name field and a pointer: blocks of about 4 KiB.
  static constexpr int default_namesize = 64;
  static constexpr int default_blocksize = detail::default_blocksize(default_namesize + sizeof(T*));
  // default_namesize as 2.0 spelt it; deprecated.
  [[deprecated("use default_namesize")]] static constexpr int kDefaultNames = default_namesize;

  // An empty directory: names of up to 63 bytes, blocks of about 4 KiB,
  // from the heap. Obtains nothing.
  directory() noexcept : base(default_blocksize, default_namesize) {}

  // `blocksize` entries per block, names of `namesize` bytes (terminating
  // zero included), from the heap or from `source` (null means the heap).
  // Obtains nothing and never fails; with sizes that cannot work the list
  // can store nothing (max_size() is 0).
  explicit directory(block_size blocksize, int namesize = default_namesize) noexcept
      : base(blocksize.value, namesize) {}
  directory(allocater* source, block_size blocksize, int namesize) noexcept
      : base(source, blocksize.value, namesize) {}

  // Bare integers are not a block size: each of these stops the compile
  // with a message that says what to write.
  template <class I, detail::if_integer<I> = 0>
  explicit directory(I) noexcept : directory() {
    static_assert(detail::refused<I>::value,
                  "a bare integer is neither a block size nor a count: for blocks of n write "
                  "directory<T>(trelm::block_size(n), namesize); to add elements use a loop of add() and check the "
                  "results");
  }
  template <class I, class J, detail::if_integer<I> = 0, detail::if_integer<J> = 0>
  directory(I, J) noexcept : directory() {
    static_assert(detail::refused<I, J>::value,
                  "a bare integer is not a block size: write directory<T>(trelm::block_size(n), namesize)");
  }
  template <class I, class J, detail::if_integer<I> = 0, detail::if_integer<J> = 0>
  directory(allocater*, I, J) noexcept : directory() {
    static_assert(detail::refused<I, J>::value,
                  "a bare integer is not a block size: write directory<T>(source, trelm::block_size(n), namesize)");
  }
  template <class U, detail::if_element<U, directory> = 0>
  directory(std::initializer_list<U>) noexcept : directory() {
    static_assert(detail::refused<U>::value,
                  "a typed list is not built from a list of elements: build it empty, then add them with "
                  "append_range({{name, value}, ...}) and check its result");
  }

  // A copy of `other`: the same names and pointer values in the same order
  // (what they point to is not touched), the same block size and name
  // field, blocks from the same allocater (or the heap), its names indexed
  // anew; the blocks and the index are obtained at once, as reserve()
  // obtains them. When they could not be had the copy is empty:
  // size() != other.size() says so, and assign() says it as a result.
  // Cursor: the copy's is rewound. Linear.
  directory(const directory& other) noexcept
      : directory(other.get_allocator(), block_size(other.chain_blocksize()), other.slots().offset()) {
    (void)append_range(other);
  }

  // Makes this directory a copy of `other`: true; false, with this one as
  // it was, when the copy could not get its blocks or its index. operator=
  // does the same and keeps no result. Iterators and views of this list end
  // when it succeeds. Cursor: rewound on success. Linear.
  [[nodiscard]] bool assign(const directory& other) noexcept { return base::assign_copy(*this, other); }
  directory& operator=(const directory& other) noexcept {
    (void)assign(other);
    return *this;
  }

  // Moves, as the common list's: constant.
  directory(directory&&) noexcept = default;
  directory& operator=(directory&&) noexcept = default;
  ~directory() = default;

  // swap(a, b), found by argument-dependent lookup: a.swap(b). Constant.
  friend void swap(directory& a, directory& b) noexcept { a.swap(b); }

  // Appends an element for each {name, value} of `range`, in order: a
  // forward range whose elements unpack as `auto [name, value]` (a
  // std::pair, a std::tuple, a named_entry, so another directory list too),
  // the name a std::string_view, a std::string or a const char*.
  // All-or-nothing: every name is checked first (null, too long for the
  // field or holding a zero byte: false) and every block and the room in
  // the name index obtained, as reserve(); true when all are appended (at
  // once for an empty range); false, with nothing appended and nothing
  // changed, for a name that cannot be stored, when the blocks or the index
  // could not be had, or when the list would pass max_size(). Namesakes are
  // kept, as by add(). Cursor: not touched. Linear: two passes
  // over the range, one add per element.
  template <class Range>
  [[nodiscard]] bool append_range(Range&& range) {
    return this->append_named(range, [this](std::string_view key, T* p) { return this->add(p, key); });
  }
  [[nodiscard]] bool append_range(std::initializer_list<std::pair<std::string_view, T*>> elements) {
    return append_range<std::initializer_list<std::pair<std::string_view, T*>>&>(elements);
  }

  // Files the pointer value `p` (null included) under `name`: true when
  // stored; false, with nothing stored, when `name` is null, does not fit
  // the field (name_capacity() bytes at most) or holds a zero byte, for
  // sizes that cannot work (max_size() 0), at a count of max_size(), when
  // no block (or no room in the table of blocks) could be obtained, and for a
  // name not stored yet when the name index cannot grow. fits(name) tells
  // these apart: false when the name (or a list that can store nothing)
  // was the cause, true when it was memory or the count. Whatever is
  // stored is found by the name it was stored under. No check for a name
  // already there: namesakes are kept, and find() gives the first. Cursor:
  // not touched. Cost: expected constant, inline while the last block has
  // room and the index does not grow.
  [[nodiscard]] bool add(T* p, const char* name) noexcept {
    return name != nullptr && add(p, std::string_view(name));
  }
  [[nodiscard]] bool add(T* p, std::string_view name) noexcept {
    return this->add_named(name, nullptr, [p](unsigned char* object) { held::construct(object, p); }) != nullptr;
  }

  // Files `p` under `name` only when no entry has that name: {p, true};
  // {the pointer filed under it, false}, with nothing filed; {null, false}
  // for every other failure of add(). A refusal and a null filed under the
  // name both read {null, false}: size() tells them apart. Expected
  // constant.
  [[nodiscard]] std::pair<T*, bool> try_emplace(std::string_view name, T* p) noexcept {
    int existing = -1;
    if (this->add_named(name, &existing, [p](unsigned char* object) { held::construct(object, p); }) != nullptr) {
      return {p, true};
    }
    return {existing >= 0 ? held::get(this->object(this->reader_slot(existing))) : nullptr, false};
  }
  [[nodiscard]] std::pair<T*, bool> try_emplace(const char* name, T* p) noexcept {
    if (name == nullptr) return {nullptr, false};
    return try_emplace(std::string_view(name), p);
  }

  // Re-points the first entry named `name` to `p`, or files `p` under it
  // when there is none. True; false, with nothing changed, for every
  // failure of add(). Re-pointing writes the entry in place: a view that
  // reads it on another thread is the host's to order. Expected constant.
  [[nodiscard]] bool insert_or_assign(std::string_view name, T* p) noexcept {
    int existing = -1;
    if (this->add_named(name, &existing, [p](unsigned char* object) { held::construct(object, p); }) != nullptr) {
      return true;
    }
    if (existing < 0) return false;
    held::construct(this->object(this->reader_slot(existing)), p);
    return true;
  }
  [[nodiscard]] bool insert_or_assign(const char* name, T* p) noexcept {
    return name != nullptr && insert_or_assign(std::string_view(name), p);
  }
};

}  // namespace trelm

#endif  // C++17

#undef TRELM_TYPED_CPLUSPLUS

#endif  // TRELM_TYPED_H
