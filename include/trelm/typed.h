// trelm/typed.h: the lists with types, iterators and inline fast paths, for
// C++17 hosts that compile against this header.
//
//   trelm::values<point> points;              // 4 KiB blocks of points
//   point* p = points.add({1, 2});            // null when nothing was stored
//   for (point& q : points) q.x += 1;         // no call into the library
//
//   trelm::directory<point> dir;              // pointers to points by name
//   bool filed = dir.add(p, "origin");        // false: not stored
//   for (auto [name, ptr] : dir) use(name, ptr);
//
// Each template holds one untyped list (privately: it is that list, with no
// field of its own and the same size and layout) and adds nothing to the
// library's exported ABI. Its members are inline; what they cannot do in
// place (obtaining a block, among others) is a call into libtrelmdll.
// Inline code is compiled into the host: the block layout and field order
// it relies on are the ABI of trelm.h, so they change only with the soname.
//
// Untyped code. A typed list does not convert to its untyped list
// implicitly; untyped() hands it over explicitly. Untyped code may append,
// walk and look up through it, but it bypasses the typed checks (alignment,
// names that fit) and must not assign or move another list onto it: that
// would change the element size under the typed list.
//
// The cursor. Each list has one cursor, shared by first(), next() and
// start() here and by the untyped walks and find() through untyped(). A
// find() here never touches it, so a lookup inside a first()/next() walk
// does not restart the walk. Iteration, for_each(), [], front(), back(),
// size() and find() are cursor-free and work on a const list.
//
// Iteration (begin()/end()) and for_each() walk the blocks directly.
// Iterators compare by position: end() is the position after the last
// element at the time it is called, so a range-for visits the elements
// present when it starts; elements appended during it are not visited.
// Appends leave iterators and stored addresses valid: an iterator taken
// before appends walks on into the elements added since, and an end taken
// before stays where the list ended then. That end, begin() of an empty
// list and an iterator walked to the end are all the position of the next
// element: once it is appended, such an iterator yields it and walks on
// from it. A refused append changes nothing, iterators included. reset()
// and moves end them.
//
// Const. A const values<T> or named<T> yields only const T* and const T&.
// The pointer lists store the host's pointer values: like a const
// std::vector<T*>, a const pointers<T> or directory<T> yields the stored
// T* values unchanged (declare pointers<const U> for pointees that are
// read only).
//
// Failures are results, as in trelm.h: null or false, never an exception.
// Every member that can fail is [[nodiscard]], push_back() included, which
// (unlike a standard container's) cannot throw to report a failure.
//
// Alignment. An element is stored at block + i * element size, and a block
// from malloc is aligned for std::max_align_t. values<T> and named<T>
// therefore refuse, at compile time, a T aligned more strictly than
// std::max_align_t. A block from a host allocater that is not aligned for
// T is given straight back to the allocater (release()) by the append that
// asked for it, before the list links it; that append stores nothing and
// the list stays as it was. named<T> stores nothing when the name width is
// not a multiple of alignof(T) (the object follows the name field).
//
// Threads. As in trelm.h, one thread at a time per list, with one
// exception: while one thread appends, others may read through views
// taken with snapshot() (see "Read views" below).
//
// Index access walks links: [i] follows up to i / blocksize links, so a
// loop over [i] is quadratic in the list's length. Walk with iteration or
// for_each() instead:
//
//   for (const point& q : points) use(q);                 // not [i] in a loop
//   points.for_each([](point& q) { q.x += 1; });         // a block at a time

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
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "trelm/detail/chain.h"
#include "trelm/trelm.h"

namespace trelm {

namespace detail {

// A forward iterator over a chain's elements; `Read` turns a slot into the
// value it yields. The iterators of values<T> yield T& (const T&); those of
// the pointer lists yield the stored T* and those of the named lists a
// named_entry {name, value} by value, so their `reference` is not a
// reference and their value_type (an entry) differs from the list's
// value_type (T or T*): they meet the C++20 forward_iterator concept, not
// the C++17 forward-iterator requirements. An iterator does not convert to
// its list's const_iterator. Iterators compare by position, and one moves into a
// block's link only when another element follows: for a list's iterators,
// by the list's count as it is at each step (`live`), so that an iterator
// taken before appends walks on into the elements and blocks added since
// (one past the last element waits on the place the next one goes, see
// chain::walker); for a view's, by the view's own count, so that it never
// reads a link the view does not cover.
template <class Value, class Read>
class chain_iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = std::remove_cv_t<std::remove_reference_t<Value>>;
  using difference_type = std::ptrdiff_t;
  using reference = Value;
  using reader = Read;
  // What operator-> returns, for every list alike: a small holder of the
  // value whose own -> reaches it, so it->member works whether the value
  // is an lvalue (T&) or not (a named_entry, a T*); it is not a T*.
  struct pointer {
    Value v;
    std::remove_reference_t<Value>* operator->() { return std::addressof(v); }
  };

  chain_iterator() = default;
  chain_iterator(chain::walker w, int index, const int* live, int count, Read read) noexcept
      : w_(w), index_(index), live_(live), count_(count), read_(read) {}

  Value operator*() const noexcept { return read_(w_.here()); }
  pointer operator->() const noexcept { return pointer{**this}; }
  chain_iterator& operator++() noexcept {
    ++index_;
    w_.advance(index_ < (live_ != nullptr ? *live_ : count_));
    return *this;
  }
  chain_iterator operator++(int) noexcept {
    chain_iterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const chain_iterator& a, const chain_iterator& b) noexcept { return a.index_ == b.index_; }
  friend bool operator!=(const chain_iterator& a, const chain_iterator& b) noexcept { return a.index_ != b.index_; }

 private:
  chain::walker w_;
  int index_ = 0;
  const int* live_ = nullptr;
  int count_ = 0;
  Read read_;
};

// The object in a slot. Slots of values<T> and named<T> are aligned for T
// (see the alignment rules above), so this is an ordinary pointer.
template <class T>
T* object_at(unsigned char* at) noexcept {
  return static_cast<T*>(static_cast<void*>(at));
}

// A pointer value stored at any address (pointer slots may be unaligned).
template <class P>
P* load_pointer(const unsigned char* at) noexcept {
  return static_cast<P*>(chain::load_pointer(at));
}

// The same, or null when `at` is null (no element there).
template <class P>
P* pointer_at(const unsigned char* at) noexcept {
  return static_cast<P*>(chain::pointer_at(at));
}

// Room for the longest name with its zero: no element, so no name field,
// is wider than 1024 bytes.
constexpr int kNameMax = 1024;

// Copies `name` with its terminator into `out` (kNameMax bytes), as the
// library's add and the name matchers read it. False when it does not fit
// a field of `namesize` bytes (with its zero) or holds a zero byte, so
// that it could not be found again by the name given.
inline bool terminated_name(std::string_view name, int namesize, char* out) noexcept {
  if (!chain::name_fits(name.size(), namesize) || name.size() >= static_cast<std::size_t>(kNameMax)) return false;
  if (name.empty()) {
    out[0] = '\0';
    return true;
  }
  if (std::memchr(name.data(), '\0', name.size()) != nullptr) return false;
  std::memcpy(out, name.data(), name.size());
  out[name.size()] = '\0';
  return true;
}

template <class P>
void store_pointer(unsigned char* at, P* p) noexcept {
  void* v = const_cast<std::remove_cv_t<P>*>(p);
  std::memcpy(at, &v, sizeof v);
}

// The element whose name is exactly `key`, first in insertion order, among
// the `count` elements from `head`, or null. A name is the bytes of its
// field up to the first zero; what follows that zero (after a host
// shortened a name in place) is not part of it. A key as long as the
// field, or containing a zero byte, names nothing. Reads the blocks alone:
// the same exact comparison and block-by-block scan as the library's
// find(), without the cursor.
inline unsigned char* find_name(void* head, int count, int width, int blocksize, int namesize,
                                std::string_view key) noexcept {
  char field[kNameMax];
  if (!terminated_name(key, namesize, field)) return nullptr;
  return chain::by_name(field, key.size(), namesize, [&](auto match) {
    return chain::search(head, count, width, blocksize, match).slot;
  });
}

// Calls visit(first slot, n) once per block, in chain order, with the n
// elements it holds among the `count` from `head`. Reads the blocks alone.
// Within a block the slots are `width` bytes apart, so the caller's loop
// over them is a plain array loop. What `visit` throws goes through.
template <class Visit>
void each_block(void* head, int count, int width, int blocksize, Visit&& visit) {
  const std::size_t offset = chain::link_offset(width, blocksize);
  void* block = head;
  for (int pos = 0; pos < count; pos += blocksize) {
    const int n = count - pos < blocksize ? count - pos : blocksize;
    visit(static_cast<unsigned char*>(block), n);
    if (pos + n < count) block = chain::link(block, offset);
  }
}

// The host's allocater as a list sees it during a typed append that needs
// a block: a block not aligned for the element type goes straight back to
// the host and the list sees a refusal, so the list links, counts and
// publishes nothing. Lives on the stack for the one call.
template <std::size_t Align>
class aligned_source final : public allocater {
 public:
  explicit aligned_source(allocater* host) noexcept : host_(host) {}
  void* alloc(int size, const char* tag) override {
    void* block = host_->alloc(size, tag);
    if (block != nullptr && reinterpret_cast<std::uintptr_t>(block) % Align != 0) {
      host_->release(block);
      return nullptr;
    }
    return block;
  }
  void release(void* block) override { host_->release(block); }

 private:
  allocater* host_;
};

// Runs `append` (a call into the library that may obtain a block) with
// the list's allocater checked for alignment `Align`. Blocks from malloc
// are aligned for std::max_align_t, which no accepted T exceeds.
template <std::size_t Align, class Append>
auto with_aligned_blocks(allocater*& source, Append append) noexcept {
  if (Align == 1 || source == nullptr) return append();
  allocater* const host = source;
  aligned_source<Align> checked(host);
  source = &checked;
  auto result = append();
  source = host;
  return result;
}

// The largest power of two n with n * size <= 4096, but at least 8 (1 when
// eight would not fit a block); a power of two finds a slot with a mask.
constexpr int default_blocksize(std::size_t size) noexcept {
  std::size_t n = 1;
  while (n * 2 * size <= 4096) n *= 2;
  if (n < 8) n = 8 * size + sizeof(void*) <= static_cast<std::size_t>(INT_MAX) ? 8 : 1;
  return static_cast<int>(n);
}

}  // namespace detail

// A name and the element filed under it, as the named iterators yield them.
template <class Ref>
struct named_entry {
  const char* name;
  Ref value;
};

// Read views for threads other than the appender's.
//
// One thread appends to a list (through add() of the untyped class or of
// the templates here); any number of other threads may read it at the same
// time through views taken with snapshot(), with no lock and no cost to the
// appender. A view holds the list's first block and its count as published
// when it was taken: it shows exactly the elements below that count, each
// completely written before the view was taken and at the address it will
// keep; a view taken later shows at least as many. Views iterate, index,
// walk block by block (for_each) and look names up, all without touching
// the cursor or any field of the list. snapshot() reads only the count
// (once), and fields that do not change while the list is in use.
//
// The appender must not reset(), move or destroy the list while any view of
// it is in use; the cursor walks (first(), next(), start(), and find() of
// the untyped lists) stay for one thread at a time, as on every list.
namespace detail {

// What every view has: its size, iteration and the block-wise walk. None
// of it touches the list: only the view and the blocks.
template <class Value, class Read>
class view_base {
 public:
  using iterator = chain_iterator<Value, Read>;
  using const_iterator = iterator;
  using size_type = std::size_t;

  // The number of elements the view shows, and whether it shows none.
  size_type size() const noexcept { return static_cast<size_type>(s_.count); }
  bool empty() const noexcept { return s_.count == 0; }

  // Iteration over the view's elements; constant per step. A view's end
  // is only compared: no element of the view follows it.
  iterator begin() const noexcept { return iterator(s_.walk(), 0, nullptr, s_.count, read_); }
  iterator end() const noexcept { return iterator(chain::walker(), s_.count, nullptr, s_.count, read_); }
  iterator cbegin() const noexcept { return begin(); }
  iterator cend() const noexcept { return end(); }

  // Calls f(element) for every element in order, a block at a time: the
  // loop within a block is a plain loop over adjacent slots.
  template <class F>
  void for_each(F&& f) const {
    const std::size_t width = static_cast<std::size_t>(s_.width);
    const Read& read = read_;
    each_block(s_.head, s_.count, s_.width, s_.blocksize, [&f, &read, width](unsigned char* slot, int n) {
      for (int k = 0; k < n; ++k, slot += width) f(read(slot));
    });
  }

 protected:
  view_base(chain::snapshot s, Read read) noexcept : s_(s), read_(read) {}

  // The slot of the first element whose name is exactly `key`, or null.
  unsigned char* find_slot(std::string_view key, int namesize) const noexcept {
    return find_name(s_.head, s_.count, s_.width, s_.blocksize, namesize, key);
  }

  chain::snapshot s_;
  Read read_;
};

template <class T>
struct read_value {
  const T& operator()(unsigned char* slot) const noexcept { return *object_at<const T>(slot); }
};

template <class T>
struct read_pointer {
  T* operator()(unsigned char* slot) const noexcept { return load_pointer<T>(slot); }
};

template <class T>
struct read_named_value {
  int names;  // the name field's width
  named_entry<const T&> operator()(unsigned char* slot) const noexcept {
    return {static_cast<const char*>(static_cast<void*>(slot)), *object_at<const T>(slot + names)};
  }
};

template <class T>
struct read_named_pointer {
  int names;  // the name field's width
  named_entry<T*> operator()(unsigned char* slot) const noexcept {
    return {static_cast<const char*>(static_cast<void*>(slot)), load_pointer<T>(slot + names)};
  }
};

}  // namespace detail

// A view of a values<T>: const T& elements.
template <class T>
class values_view : public detail::view_base<const T&, detail::read_value<T>> {
 public:
  explicit values_view(detail::chain::snapshot s) noexcept
      : detail::view_base<const T&, detail::read_value<T>>(s, {}) {}

  // Element i, or null when i is not below size(). Cost: i / blocksize
  // links from the first block.
  [[nodiscard]] const T* operator[](std::size_t i) const noexcept {
    return i >= this->size() ? nullptr : detail::object_at<const T>(this->s_.at(static_cast<int>(i)));
  }
};

// A view of a pointers<T>: the stored T* values.
template <class T>
class pointers_view : public detail::view_base<T*, detail::read_pointer<T>> {
 public:
  explicit pointers_view(detail::chain::snapshot s) noexcept
      : detail::view_base<T*, detail::read_pointer<T>>(s, {}) {}

  // The pointer stored as element i, or null when i is not below size().
  // Cost: i / blocksize links from the first block.
  [[nodiscard]] T* operator[](std::size_t i) const noexcept {
    return i >= this->size() ? nullptr : this->read_(this->s_.at(static_cast<int>(i)));
  }
};

// A view of a named<T>: {name, const T&} entries, and lookup by name.
template <class T>
class named_view : public detail::view_base<named_entry<const T&>, detail::read_named_value<T>> {
 public:
  named_view(detail::chain::snapshot s, int names) noexcept
      : detail::view_base<named_entry<const T&>, detail::read_named_value<T>>(s, {names}) {}

  // The object of element i, or null when i is not below size(). Cost:
  // i / blocksize links from the first block.
  [[nodiscard]] const T* operator[](std::size_t i) const noexcept {
    return i >= this->size() ? nullptr
                             : detail::object_at<const T>(this->s_.at(static_cast<int>(i)) + this->read_.names);
  }

  // The object of the first element in the view whose name is exactly
  // `key` (the comparison of named<T>::find()), or null, also for a null
  // key. Cost: a scan of the names up to the first hit.
  [[nodiscard]] const T* find(std::string_view key) const noexcept {
    unsigned char* slot = this->find_slot(key, this->read_.names);
    return slot == nullptr ? nullptr : detail::object_at<const T>(slot + this->read_.names);
  }
  [[nodiscard]] const T* find(const char* key) const noexcept {
    return key == nullptr ? nullptr : find(std::string_view(key));
  }
};

// A view of a directory<T>: {name, T*} entries, and lookup by name.
template <class T>
class directory_view : public detail::view_base<named_entry<T*>, detail::read_named_pointer<T>> {
 public:
  directory_view(detail::chain::snapshot s, int names) noexcept
      : detail::view_base<named_entry<T*>, detail::read_named_pointer<T>>(s, {names}) {}

  // The pointer stored as element i, or null when i is not below size()
  // (or for a stored null). Cost: i / blocksize links.
  [[nodiscard]] T* operator[](std::size_t i) const noexcept {
    return i >= this->size() ? nullptr : detail::load_pointer<T>(this->s_.at(static_cast<int>(i)) + this->read_.names);
  }

  // The pointer filed under the first name in the view that is exactly
  // `key`, or null (also for a stored null and a null key). Cost: a scan of
  // the names up to the first hit.
  [[nodiscard]] T* find(std::string_view key) const noexcept {
    unsigned char* slot = this->find_slot(key, this->read_.names);
    return slot == nullptr ? nullptr : detail::load_pointer<T>(slot + this->read_.names);
  }
  [[nodiscard]] T* find(const char* key) const noexcept {
    return key == nullptr ? nullptr : find(std::string_view(key));
  }
};

// values<T>: an objlist of T. Stores copies of trivially copyable objects
// and hands out T*. Appends into a free slot and every walk run inline.
template <class T>
class values : private objlist {
  static_assert(std::is_trivially_copyable<T>::value,
                "values<T> stores T by copying its bytes: T must be trivially copyable");
  static_assert(alignof(T) <= alignof(std::max_align_t),
                "values<T>: T's alignment exceeds alignof(std::max_align_t), the alignment of a block; "
                "over-aligned T is not supported");
  static_assert(sizeof(T) <= static_cast<std::size_t>(INT_MAX) - sizeof(void*), "T is too large for a list");

  static constexpr int kWidth = static_cast<int>(sizeof(T));

  struct read {
    T& operator()(unsigned char* slot) const noexcept { return *detail::object_at<T>(slot); }
  };
  struct read_const {
    const T& operator()(unsigned char* slot) const noexcept { return *detail::object_at<const T>(slot); }
  };

  objlist& base() noexcept { return *this; }
  const objlist& base() const noexcept { return *this; }

 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = detail::chain_iterator<T&, read>;
  using const_iterator = detail::chain_iterator<const T&, read_const>;

  // The block size of the default constructor: the largest power of two of
  // T that fits 4 KiB of slots, at least 8 (256 for a 16-byte T, 64 for 48
  // or 64 bytes, 16 for 256). Blocks of about a page keep the allocations
  // few and the walk within a block long; a power of two makes the slot of
  // an append a mask rather than a division.
  static constexpr int default_blocksize = detail::default_blocksize(sizeof(T));

  // An empty list, blocks of default_blocksize from malloc. Obtains nothing.
  values() noexcept : objlist(kWidth, default_blocksize) {}

  // An empty list of `blocks` objects per block, from malloc, or from
  // `from` (null means malloc). Obtains nothing and never fails; a block
  // size below 1 makes every add() fail.
  explicit values(int blocks) noexcept : objlist(kWidth, blocks) {}
  values(allocater* from, int blocks) noexcept : objlist(from, kWidth, blocks) {}

  values(values&&) noexcept = default;             // as objlist's move
  values& operator=(values&&) noexcept = default;  // gives this list's blocks back first

  // Appends a copy of `v` and returns its address, valid until reset() or
  // destruction. Null, with nothing stored, when no block could be obtained,
  // when a host allocater's block is not aligned for T (the block is given
  // back), for a blocksize below 1, or when count() is INT_MAX.
  // Cursor: not touched. Cost: constant; inline while the last block has
  // room, one call into the library (and a block request) per blocksize.
  [[nodiscard]] T* add(const T& v) noexcept {
    if (unsigned char* s = detail::chain::append_free(
            base(), kWidth, [&v](unsigned char* slot) { std::memcpy(slot, std::addressof(v), sizeof(T)); })) {
      return detail::object_at<T>(s);
    }
    return add_block(v);
  }

  // add() with a result that says only whether `v` was stored: true, or
  // false for every failure of add(). Cursor: not touched. Constant.
  [[nodiscard]] bool push_back(const T& v) noexcept { return add(v) != nullptr; }

  // Constructs a T from `args` (T(args...), or T{args...} for an
  // aggregate) in the next slot and returns its address; null, with nothing
  // stored, for every failure of add(). The construction must not throw.
  // When a block is needed, the T is built on the stack and copied in
  // (T is trivially copyable: the stored object is the same).
  // Cursor: not touched. Constant, as add().
  template <class... Args>
  [[nodiscard]] T* emplace_back(Args&&... args) noexcept {
    static_assert(nothrow_from<Args...>(), "emplace_back: constructing T from these arguments may throw");
    if (unsigned char* s = detail::chain::append_free(
            base(), kWidth, [&](unsigned char* slot) { construct(slot, std::forward<Args>(args)...); })) {
      return detail::object_at<T>(s);
    }
    alignas(T) unsigned char local[sizeof(T)];
    return add_block(*construct(local, std::forward<Args>(args)...));
  }

  // The address of element i, or null when i >= size(). Cursor: not
  // touched. Cost: up to i / blocksize links (from the first block, the
  // cursor's block or the last block, whichever is nearest): a loop over
  // [i] is quadratic, iterate instead.
  [[nodiscard]] T* operator[](size_type i) noexcept { return detail::object_at<T>(at(i)); }
  [[nodiscard]] const T* operator[](size_type i) const noexcept { return detail::object_at<const T>(at(i)); }

  // The first and the last element. The list must not be empty. Cursor:
  // not touched. Constant.
  T& front() noexcept { return *detail::object_at<T>(static_cast<unsigned char*>(head)); }
  const T& front() const noexcept { return *detail::object_at<const T>(static_cast<unsigned char*>(head)); }
  T& back() noexcept { return *detail::object_at<T>(last()); }
  const T& back() const noexcept { return *detail::object_at<const T>(last()); }

  // Rewinds the cursor and steps: the first element, or null when empty.
  T* first() noexcept {
    detail::chain::rewind(base());
    return next();
  }
  // The element under the cursor, which then advances; null at the end or
  // when the cursor holds no block (see trelm.h). Moves the cursor. Constant.
  T* next() noexcept { return detail::object_at<T>(detail::chain::step(base(), kWidth)); }

  // start(n <= 0) rewinds the cursor; count() and reset() as objlist's:
  // the count as an int; reset() gives every block back (one release per
  // block), leaving the list empty and its cursor without a block.
  using objlist::count;
  using objlist::reset;
  using objlist::start;

  // The number of elements, and whether there are none. Constant.
  size_type size() const noexcept { return static_cast<size_type>(elemcount); }
  bool empty() const noexcept { return elemcount == 0; }

  // Iteration over the elements present when begin() is called; touches no
  // field and not the cursor. Constant per step.
  iterator begin() noexcept { return detail::chain::first_of<iterator>(base(), kWidth); }
  iterator end() noexcept { return detail::chain::end_of<iterator>(base(), kWidth); }
  const_iterator begin() const noexcept { return cbegin(); }
  const_iterator end() const noexcept { return cend(); }
  const_iterator cbegin() const noexcept { return detail::chain::first_of<const_iterator>(base(), kWidth); }
  const_iterator cend() const noexcept { return detail::chain::end_of<const_iterator>(base(), kWidth); }

  // Calls f(T&) (f(const T&) on a const list) for each element present when
  // it starts, in order, a block at a time: within a block the elements are
  // an array, so the loop over them can be unrolled and vectorised. Touches
  // no field and not the cursor. Cost: one call of f per element.
  template <class F>
  void for_each(F&& f) noexcept(std::is_nothrow_invocable<F&, T&>::value) {
    detail::each_block(head, elemcount, kWidth, blocksize, [&f](unsigned char* s, int n) {
      T* p = detail::object_at<T>(s);
      for (int k = 0; k < n; ++k) f(p[k]);
    });
  }
  template <class F>
  void for_each(F&& f) const noexcept(std::is_nothrow_invocable<F&, const T&>::value) {
    detail::each_block(head, elemcount, kWidth, blocksize, [&f](unsigned char* s, int n) {
      const T* p = detail::object_at<const T>(s);
      for (int k = 0; k < n; ++k) f(p[k]);
    });
  }

  // A read view for other threads (see values_view): one acquire load of
  // the count. Cursor: not touched. Constant.
  values_view<T> snapshot() const noexcept { return values_view<T>(detail::chain::snap(base(), kWidth)); }

  // The untyped list, for code written against trelm.h (see the header
  // comment: no assignment or move onto it).
  objlist& untyped() noexcept { return *this; }
  const objlist& untyped() const noexcept { return *this; }

 private:
  template <class... Args>
  static constexpr bool nothrow_from() noexcept {
    if constexpr (std::is_constructible<T, Args...>::value) {
      return std::is_nothrow_constructible<T, Args...>::value;
    } else {
      return noexcept(T{std::declval<Args>()...});
    }
  }

  template <class... Args>
  static T* construct(unsigned char* s, Args&&... args) noexcept {
    if constexpr (std::is_constructible<T, Args...>::value) {
      return ::new (static_cast<void*>(s)) T(std::forward<Args>(args)...);
    } else {
      return ::new (static_cast<void*>(s)) T{std::forward<Args>(args)...};
    }
  }

  unsigned char* at(size_type i) const noexcept {
    return i < size() ? detail::chain::at(base(), kWidth, static_cast<int>(i)) : nullptr;
  }

  unsigned char* last() const noexcept {
    return detail::chain::slot(tail, kWidth, detail::chain::slot_of(elemcount - 1, blocksize));
  }

  // The append that needs a new block: the library's, with the host's
  // blocks checked for T's alignment.
#if defined(__GNUC__)
  __attribute__((noinline, cold))
#endif
  T* add_block(const T& v) noexcept {
    return detail::with_aligned_blocks<alignof(T)>(source, [this, &v] {
      return static_cast<T*>(objlist::add(const_cast<std::remove_cv_t<T>*>(std::addressof(v))));
    });
  }
};

// pointers<T>: a reflist of T*. Stores the host's pointer values, null
// among them, and hands the same values back; never reads, copies or frees
// what they point to. A stored null and a missing element both read as
// null. Appends into a free slot and every walk run inline.
template <class T>
class pointers : private reflist {
  static constexpr int kWidth = static_cast<int>(sizeof(void*));

  struct read {
    T* operator()(unsigned char* slot) const noexcept { return detail::load_pointer<T>(slot); }
  };

  reflist& base() noexcept { return *this; }
  const reflist& base() const noexcept { return *this; }

 public:
  using value_type = T*;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using iterator = detail::chain_iterator<T*, read>;
  using const_iterator = iterator;

  // An empty list of 128 pointers per block, from malloc. Obtains nothing.
  pointers() noexcept : reflist(128) {}

  // An empty list of `blocks` pointers per block, from malloc, or from
  // `from` (null means malloc). Obtains nothing and never fails.
  explicit pointers(int blocks) noexcept : reflist(blocks) {}
  pointers(allocater* from, int blocks) noexcept : reflist(from, blocks) {}

  pointers(pointers&&) noexcept = default;
  pointers& operator=(pointers&&) noexcept = default;

  // Appends the pointer value `p` (null is a value like any other); true
  // when stored, false, with nothing stored, when no block could be
  // obtained, for a blocksize below 1, or when count() is INT_MAX.
  // Cursor: not touched. Constant; inline while the last block has room.
  [[nodiscard]] bool add(T* p) noexcept {
    if (detail::chain::append_free(base(), kWidth, [p](unsigned char* slot) { detail::store_pointer(slot, p); })) {
      return true;
    }
    return reflist::add(const_cast<std::remove_cv_t<T>*>(p));
  }
  [[nodiscard]] bool push_back(T* p) noexcept { return add(p); }  // as add()

  // The stored pointer of element i, or null when i >= size() (or when
  // null is stored there). Cursor: not touched. Cost: up to i / blocksize
  // links; iterate rather than loop over [i].
  [[nodiscard]] T* operator[](size_type i) const noexcept {
    unsigned char* s = at(i);
    return detail::pointer_at<T>(s);
  }

  // Overwrites element i with `p` (the new pointer first, then the index)
  // and returns true when i < size(); otherwise changes nothing and returns
  // false. Neither size() nor the cursor changes. Cost: as [i].
  [[nodiscard]] bool replace(T* p, size_type i) noexcept {
    unsigned char* s = at(i);
    if (s == nullptr) return false;
    detail::store_pointer(s, p);
    return true;
  }

  // The first and the last stored pointer. The list must not be empty.
  // Cursor: not touched. Constant.
  T* front() const noexcept { return detail::load_pointer<T>(static_cast<unsigned char*>(head)); }
  T* back() const noexcept {
    return detail::load_pointer<T>(
        detail::chain::slot(tail, kWidth, detail::chain::slot_of(elemcount - 1, blocksize)));
  }

  // Rewinds the cursor and steps; then the stored pointer under the cursor,
  // which advances. Null at the end, and for a stored null. Moves the
  // cursor. Constant.
  T* first() noexcept {
    detail::chain::rewind(base());
    return next();
  }
  T* next() noexcept {
    unsigned char* s = detail::chain::step(base(), kWidth);
    return detail::pointer_at<T>(s);
  }

  using reflist::count;  // as an int
  using reflist::reset;  // gives every block back
  using reflist::start;  // n <= 0 rewinds the cursor

  // The number of elements, and whether there are none. Constant; the
  // cursor is not touched.
  size_type size() const noexcept { return static_cast<size_type>(elemcount); }
  bool empty() const noexcept { return elemcount == 0; }

  // Iteration over the stored pointer values present when begin() is
  // called. Cursor-free; constant per step.
  iterator begin() const noexcept { return detail::chain::first_of<iterator>(base(), kWidth); }
  iterator end() const noexcept { return detail::chain::end_of<iterator>(base(), kWidth); }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }

  // Calls f(T*) for each stored pointer present when it starts, a block at
  // a time. Cursor-free; one call of f per element.
  template <class F>
  void for_each(F&& f) const noexcept(std::is_nothrow_invocable<F&, T*>::value) {
    detail::each_block(head, elemcount, kWidth, blocksize, [&f](unsigned char* s, int n) {
      for (int k = 0; k < n; ++k) f(detail::load_pointer<T>(s + static_cast<std::size_t>(k) * sizeof(void*)));
    });
  }

  // A read view for other threads (see pointers_view). Cursor: not
  // touched. Constant.
  pointers_view<T> snapshot() const noexcept { return pointers_view<T>(detail::chain::snap(base(), kWidth)); }

  // The untyped list (see the header comment).
  reflist& untyped() noexcept { return *this; }
  const reflist& untyped() const noexcept { return *this; }

 private:
  unsigned char* at(size_type i) const noexcept {
    return i < size() ? detail::chain::at(base(), kWidth, static_cast<int>(i)) : nullptr;
  }
};

// named<T>: a namedobjlist of T. Objects under fixed-width names (the
// field holds a name and its terminating zero), looked up by exact name.
template <class T>
class named : private namedobjlist {
  static_assert(std::is_trivially_copyable<T>::value,
                "named<T> stores T by copying its bytes: T must be trivially copyable");
  static_assert(alignof(T) <= alignof(std::max_align_t),
                "named<T>: T's alignment exceeds alignof(std::max_align_t), the alignment of a block; "
                "over-aligned T is not supported");
  static_assert(sizeof(T) <= 1023, "an element (name and object) is at most 1024 bytes");


  template <class Ref>
  struct read {
    int names;  // the name field's width
    named_entry<Ref> operator()(unsigned char* slot) const noexcept {
      return {static_cast<const char*>(static_cast<void*>(slot)),
              *detail::object_at<std::remove_reference_t<Ref>>(slot + names)};
    }
  };

  namedobjlist& base() noexcept { return *this; }
  const namedobjlist& base() const noexcept { return *this; }

 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using iterator = detail::chain_iterator<named_entry<T&>, read<T&>>;
  using const_iterator = detail::chain_iterator<named_entry<const T&>, read<const T&>>;

  // An empty list of `blocks` elements per block under names of `names`
  // bytes (terminating zero included: names of up to names - 1 bytes), from
  // malloc or from `from` (null means malloc). Obtains nothing and never
  // fails; sizes that cannot work make every add() fail.
  named(int blocks, int names) noexcept : namedobjlist(static_cast<int>(sizeof(T)), blocks, names) {}
  named(allocater* from, int blocks, int names) noexcept
      : namedobjlist(from, static_cast<int>(sizeof(T)), blocks, names) {}

  named(named&&) noexcept = default;
  named& operator=(named&&) noexcept = default;

  // Stores a copy of `v` under `name` and returns the stored object's
  // address. Null, with nothing stored, when `name` is null, does not fit
  // the field (name_capacity() bytes at most) or holds a zero byte (a
  // string_view), when the name width is not a multiple of alignof(T), when
  // a host allocater's block is not aligned for T (the block is given
  // back), for sizes that cannot work (an element above 1024 bytes, among
  // others), or when no block could be obtained. Whatever is stored is
  // found by the name it was stored under. No check for a name already
  // there. Cursor: not touched. Cost: one call into the library.
  [[nodiscard]] T* add(const T& v, const char* name) noexcept {
    return name == nullptr ? nullptr : add(v, std::string_view(name));
  }
  [[nodiscard]] T* add(const T& v, std::string_view name) noexcept {
    char field[detail::kNameMax];
    if (static_cast<std::size_t>(namesize) % alignof(T) != 0 || !detail::terminated_name(name, namesize, field)) {
      return nullptr;
    }
    return detail::with_aligned_blocks<alignof(T)>(source, [this, &v, &field] {
      return static_cast<T*>(namedobjlist::add(const_cast<std::remove_cv_t<T>*>(std::addressof(v)), field));
    });
  }

  // The longest name that fits: the field width minus its zero (0 when no
  // name fits).
  size_type name_capacity() const noexcept { return namesize > 0 ? static_cast<size_type>(namesize - 1) : 0; }

  // The first object, in insertion order, whose name is exactly `key`, or
  // null (also for a null key). A name ends at its field's first zero.
  // Cursor: not touched, so it may run inside a first()/next() walk and on
  // a const list. Cost: a scan of the names up to the hit, as fast as
  // namedobjlist::find().
  [[nodiscard]] T* find(std::string_view key) noexcept { return detail::object_at<T>(search(key)); }
  [[nodiscard]] const T* find(std::string_view key) const noexcept {
    return detail::object_at<const T>(search(key));
  }
  [[nodiscard]] T* find(const char* key) noexcept { return key == nullptr ? nullptr : find(std::string_view(key)); }
  [[nodiscard]] const T* find(const char* key) const noexcept {
    return key == nullptr ? nullptr : find(std::string_view(key));
  }

  // The name field of an object this list handed out (null for null): the
  // host may rewrite it in place, within the field. Touches nothing.
  char* name(T* obj) noexcept { return namedobjlist::name(const_cast<std::remove_cv_t<T>*>(obj)); }
  const char* name(const T* obj) const noexcept {
    if (obj == nullptr) return nullptr;
    return reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(obj) -
                                         static_cast<std::uintptr_t>(namesize));
  }

  // The object of element i, or null when i >= size(). Cursor: not
  // touched. Cost: up to i / blocksize links; iterate rather than loop.
  [[nodiscard]] T* operator[](size_type i) noexcept { return detail::object_at<T>(at(i)); }
  [[nodiscard]] const T* operator[](size_type i) const noexcept { return detail::object_at<const T>(at(i)); }

  // The first and the last object. The list must not be empty. Cursor:
  // not touched. Constant.
  T& front() noexcept { return *detail::object_at<T>(frontslot()); }
  const T& front() const noexcept { return *detail::object_at<const T>(frontslot()); }
  T& back() noexcept { return *detail::object_at<T>(backslot()); }
  const T& back() const noexcept { return *detail::object_at<const T>(backslot()); }

  // The walks: first() rewinds the cursor and steps, next() steps. Each
  // returns the object, null at the end, and stores the element's name in
  // *name when `name` is not null (null at the end). Move the cursor.
  // Constant.
  T* first(char** name = nullptr) noexcept {
    detail::chain::rewind(static_cast<objlist&>(base()));
    return next(name);
  }
  T* next(char** name = nullptr) noexcept {
    return detail::object_at<T>(detail::chain::step_named(static_cast<objlist&>(base()), elemsize, namesize, name));
  }

  using objlist::count;  // as an int
  using objlist::reset;  // gives every block back
  using objlist::start;  // n <= 0 rewinds the cursor

  // The number of elements, and whether there are none. Constant; the
  // cursor is not touched.
  size_type size() const noexcept { return static_cast<size_type>(elemcount); }
  bool empty() const noexcept { return elemcount == 0; }

  // Iteration yielding {name, T&} ({name, const T&} on a const list) for
  // the elements present when begin() is called. Cursor-free; constant per
  // step.
  iterator begin() noexcept { return detail::chain::first_of<iterator>(untyped_objlist(), elemsize, {namesize}); }
  iterator end() noexcept { return detail::chain::end_of<iterator>(untyped_objlist(), elemsize, {namesize}); }
  const_iterator begin() const noexcept { return cbegin(); }
  const_iterator end() const noexcept { return cend(); }
  const_iterator cbegin() const noexcept {
    return detail::chain::first_of<const_iterator>(untyped_objlist(), elemsize, {namesize});
  }
  const_iterator cend() const noexcept {
    return detail::chain::end_of<const_iterator>(untyped_objlist(), elemsize, {namesize});
  }

  // Calls f(name, T&) (f(name, const T&) on a const list) for each element
  // present when it starts, a block at a time. Cursor-free.
  template <class F>
  void for_each(F&& f) noexcept(std::is_nothrow_invocable<F&, const char*, T&>::value) {
    each<T>(f);
  }
  template <class F>
  void for_each(F&& f) const noexcept(std::is_nothrow_invocable<F&, const char*, const T&>::value) {
    each<const T>(f);
  }

  // A read view for other threads (see named_view). Cursor: not touched.
  // Constant.
  named_view<T> snapshot() const noexcept {
    return named_view<T>(detail::chain::snap(untyped_objlist(), elemsize), namesize);
  }

  // The untyped list (see the header comment).
  namedobjlist& untyped() noexcept { return *this; }
  const namedobjlist& untyped() const noexcept { return *this; }

 private:
  objlist& untyped_objlist() noexcept { return *this; }
  const objlist& untyped_objlist() const noexcept { return *this; }

  unsigned char* search(std::string_view key) const noexcept {
    unsigned char* e = detail::find_name(head, elemcount, elemsize, blocksize, namesize, key);
    return e == nullptr ? nullptr : e + namesize;
  }
  unsigned char* at(size_type i) const noexcept {
    return i < size() ? detail::chain::at_named(untyped_objlist(), elemsize, namesize, static_cast<int>(i)) : nullptr;
  }
  unsigned char* frontslot() const noexcept { return static_cast<unsigned char*>(head) + namesize; }
  unsigned char* backslot() const noexcept {
    return detail::chain::slot(tail, elemsize, detail::chain::slot_of(elemcount - 1, blocksize)) + namesize;
  }

  template <class U, class F>
  void each(F& f) const {
    const std::size_t width = static_cast<std::size_t>(elemsize);
    const std::size_t names = static_cast<std::size_t>(namesize);
    detail::each_block(head, elemcount, elemsize, blocksize, [&f, width, names](unsigned char* s, int n) {
      for (int k = 0; k < n; ++k, s += width) {
        f(static_cast<const char*>(static_cast<void*>(s)), *detail::object_at<U>(s + names));
      }
    });
  }
};

// directory<T>: a namedreflist of T*. The host's objects filed by name: a
// pointer value under each name, looked up by exact name. Never reads,
// copies or frees what the pointers point to. A stored null pointer and a
// miss both read as null; iteration and the walks with names tell them
// apart.
template <class T>
class directory : private namedreflist {
  struct read {
    int names;  // the name field's width
    named_entry<T*> operator()(unsigned char* slot) const noexcept {
      return {static_cast<const char*>(static_cast<void*>(slot)), detail::load_pointer<T>(slot + names)};
    }
  };

  namedreflist& base() noexcept { return *this; }
  const namedreflist& base() const noexcept { return *this; }
  objlist& chain_list() noexcept { return *this; }
  const objlist& chain_list() const noexcept { return *this; }

 public:
  using value_type = named_entry<T*>;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using iterator = detail::chain_iterator<named_entry<T*>, read>;
  using const_iterator = iterator;

  // An empty directory: 8 entries per block, names of up to 63 bytes (a
  // 64-byte field), blocks from malloc. Obtains nothing.
  directory() noexcept : namedreflist(8, 64) {}

  // `blocks` entries per block, names of `names` bytes (terminating zero
  // included), from malloc or from `from` (null means malloc). Obtains
  // nothing and never fails; sizes that cannot work make every add() fail.
  explicit directory(int blocks, int names = 64) noexcept : namedreflist(blocks, names) {}
  directory(allocater* from, int blocks, int names) noexcept : namedreflist(from, blocks, names) {}

  directory(directory&&) noexcept = default;
  directory& operator=(directory&&) noexcept = default;

  // Files the pointer value `p` (null included) under `name`: true when
  // stored; false, with nothing stored, when `name` is null, does not fit
  // the field (name_capacity() bytes at most) or holds a zero byte, for
  // sizes that cannot work, or when no block could be obtained. Whatever
  // is stored is found by the name it was stored under. No check for a name
  // already there. Cursor: not touched. Cost: one call into the library.
  [[nodiscard]] bool add(T* p, const char* name) noexcept {
    return name != nullptr && add(p, std::string_view(name));
  }
  [[nodiscard]] bool add(T* p, std::string_view name) noexcept {
    char field[detail::kNameMax];
    if (!detail::terminated_name(name, namesize, field)) return false;
    return namedreflist::add(const_cast<std::remove_cv_t<T>*>(p), field);
  }

  // The longest name that fits (0 when none does).
  size_type name_capacity() const noexcept { return namesize > 0 ? static_cast<size_type>(namesize - 1) : 0; }

  // The pointer filed first, in insertion order, under exactly `key`; null
  // on a miss, for a null key, and when null is filed there. A name ends at
  // its field's first zero. Cursor: not touched, so it may run inside a
  // first()/next() walk and on a const directory. Cost: a scan of the names
  // up to the hit, as fast as namedreflist::find().
  [[nodiscard]] T* find(std::string_view key) const noexcept {
    unsigned char* e = detail::find_name(head, elemcount, elemsize, blocksize, namesize, key);
    return e == nullptr ? nullptr : detail::load_pointer<T>(e + namesize);
  }
  [[nodiscard]] T* find(const char* key) const noexcept {
    return key == nullptr ? nullptr : find(std::string_view(key));
  }

  // The pointer of element i, or null when i >= size(). Cursor: not
  // touched. Cost: up to i / blocksize links; iterate rather than loop.
  [[nodiscard]] T* operator[](size_type i) const noexcept {
    if (i >= size()) return nullptr;
    return detail::load_pointer<T>(detail::chain::at_named(chain_list(), elemsize, namesize, static_cast<int>(i)));
  }

  // The first and the last stored pointer. The directory must not be
  // empty. Cursor: not touched. Constant.
  T* front() const noexcept { return detail::load_pointer<T>(static_cast<unsigned char*>(head) + namesize); }
  T* back() const noexcept {
    return detail::load_pointer<T>(
        detail::chain::slot(tail, elemsize, detail::chain::slot_of(elemcount - 1, blocksize)) + namesize);
  }

  // The walks: first() rewinds the cursor and steps, next() steps; each
  // returns the stored pointer (null at the end or when null is filed) and
  // stores the element's name in *name when `name` is not null (null at the
  // end). Move the cursor. Constant.
  T* first(char** name = nullptr) noexcept {
    detail::chain::rewind(chain_list());
    return next(name);
  }
  T* next(char** name = nullptr) noexcept {
    unsigned char* obj = detail::chain::step_named(chain_list(), elemsize, namesize, name);
    return detail::pointer_at<T>(obj);
  }

  using objlist::count;  // as an int
  using objlist::reset;  // gives every block back
  using objlist::start;  // n <= 0 rewinds the cursor

  // The number of elements, and whether there are none. Constant; the
  // cursor is not touched.
  size_type size() const noexcept { return static_cast<size_type>(elemcount); }
  bool empty() const noexcept { return elemcount == 0; }

  // Iteration yielding {name, T*} for the entries present when begin() is
  // called. Cursor-free; constant per step.
  iterator begin() const noexcept { return detail::chain::first_of<iterator>(chain_list(), elemsize, {namesize}); }
  iterator end() const noexcept { return detail::chain::end_of<iterator>(chain_list(), elemsize, {namesize}); }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }

  // Calls f(name, T*) for each entry present when it starts, a block at a
  // time. Cursor-free; one call of f per entry.
  template <class F>
  void for_each(F&& f) const noexcept(std::is_nothrow_invocable<F&, const char*, T*>::value) {
    const std::size_t width = static_cast<std::size_t>(elemsize);
    const std::size_t names = static_cast<std::size_t>(namesize);
    detail::each_block(head, elemcount, elemsize, blocksize, [&f, width, names](unsigned char* s, int n) {
      for (int k = 0; k < n; ++k, s += width) {
        f(static_cast<const char*>(static_cast<void*>(s)), detail::load_pointer<T>(s + names));
      }
    });
  }

  // A read view for other threads (see directory_view). Cursor: not
  // touched. Constant.
  directory_view<T> snapshot() const noexcept {
    return directory_view<T>(detail::chain::snap(chain_list(), elemsize), namesize);
  }

  // The untyped list (see the header comment).
  namedreflist& untyped() noexcept { return *this; }
  const namedreflist& untyped() const noexcept { return *this; }

 private:
};

// Each typed list is its untyped list, field for field.
static_assert(sizeof(values<int>) == sizeof(objlist), "values<T> adds no field");
static_assert(sizeof(pointers<int>) == sizeof(reflist), "pointers<T> adds no field");
static_assert(sizeof(named<int>) == sizeof(namedobjlist), "named<T> adds no field");
static_assert(sizeof(directory<int>) == sizeof(namedreflist), "directory<T> adds no field");

}  // namespace trelm

#endif  // C++17

#undef TRELM_TYPED_CPLUSPLUS

#endif  // TRELM_TYPED_H
