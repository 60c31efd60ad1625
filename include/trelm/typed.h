// SPDX-License-Identifier: MIT
// trelm/typed.h: the lists with types, iterators and inline fast paths, for
// C++17 hosts that compile against this header.
//
//   trelm::values<point> points;              // 4 KiB blocks of points
//   point* p = points.add({1, 2});            // null when nothing was stored
//   for (point& q : points) q.x += 1;         // no call into the library
//   point* third = points[2];                 // constant time; null past the end
//
//   trelm::directory<point> dir;              // pointers to points by name
//   bool filed = dir.add(p, "origin");        // false: not stored
//   for (auto [name, ptr] : dir) use(name, ptr);
//
// Each template holds one untyped list (privately), whose blocks and fields
// are its elements, and beside it a table of its blocks (so that [i] and
// iterator jumps take constant time) and where the last block's free slots
// are (so that an append into one is a compare and a store). Its members
// are inline; what they cannot do in place is a call into libtrelmdll:
// obtaining a block, growing the table of blocks (trelm/detail/table.h),
// reserve() and giving everything back. Inline code is compiled into the
// host: the block layout and field order it relies on are the ABI of
// trelm.h, and the table's layout is the ABI of those calls, so they change
// only with the soname.
//
// The rooms: this header holds the four templates and their guide;
// trelm/views.h the read views; trelm/detail/typed_list.h what every typed
// list has (size, iteration, walks, [i], front/back, views, the append,
// reserve), trelm/detail/named_list.h what the named ones add (names and
// find), trelm/detail/slots.h what each kind's slots hold,
// trelm/detail/iterator.h the iterator, trelm/detail/table.h the table of
// blocks, trelm/detail/names.h the name rules and trelm/detail/chain.h the
// walks over blocks.
//
// Memory. Blocks as in trelm.h, and a table of blocks per list: one pointer
// per block, in a table that doubles when full (eight entries at first) and
// keeps the tables it outgrew until reset() (a reader on another thread may
// still hold one): 16 to 32 bytes per block on 64-bit targets once the list
// has eight blocks, one allocation per doubling, tag "trelm::table".
//
// Untyped code. A typed list does not convert to its untyped list
// implicitly; untyped() hands it over explicitly. Untyped code may append,
// walk and look up through it, but it bypasses the typed checks (alignment,
// names that fit), and it must not reset it, assign to it or move from it:
// use the typed list's reset(), clear() and moves, which give back the
// table of blocks too. Blocks that untyped appends link are reached through
// their links until the next typed append that needs a block records them.
//
// The cursor. Each list has one cursor, shared by first(), next() and
// start() here and by the untyped walks and find() through untyped(). A
// find() here never touches it, so a lookup inside a first()/next() walk
// does not restart the walk. Iteration, for_each(), [], front(), back(),
// size() and find() are cursor-free and work on a const list.
//
// Iteration. Iterators are random access (trelm/detail/iterator.h) and
// every list and view is a standard random-access, sized and common range.
// Iterators compare by position: end() is the position after the last
// element at the time it is called, so a range-for visits the elements
// present when it starts; elements appended during it are not visited.
// Appends leave iterators and stored addresses valid: an iterator taken
// before appends walks on into the elements added since, and an end taken
// before stays where the list ended then. That end, begin() of an empty
// list and an iterator walked to the end are all the position of the next
// element: once it is appended, such an iterator yields it and walks on
// from it. A refused append changes nothing, iterators included. reset()
// and moves end them. for_each() walks the blocks a block at a time.
//
// Const. A const values<T> or named<T> yields only const T* and const T&.
// The pointer lists store the host's pointer values: like a const
// std::vector<T*>, a const pointers<T> or directory<T> yields the stored
// T* values unchanged (declare pointers<const U> for pointees that are
// read only).
//
// Failures are results, as in trelm.h: null or false, never an exception.
// Every member that can fail is [[nodiscard]], push_back() included, which
// (unlike a standard container's) cannot throw to report a failure. A list
// built with sizes that cannot work (a block size below 1, a name field
// that holds no name, an element over the limits) says so: its max_size()
// is 0, and every add() fails.
//
// Alignment. An element is stored at block + i * element size, and a block
// from malloc is aligned for std::max_align_t. values<T> and named<T>
// therefore refuse, at compile time, a T aligned more strictly than
// std::max_align_t. A block from a host allocater that is not aligned for
// T is given straight back to the allocater (release()) by the append that
// asked for it, before the list links it; that append stores nothing and
// the list stays as it was. named<T> widens its name field to a multiple of
// alignof(T), since the object follows it (name_capacity() says how long a
// name fits).
//
// Threads. As in trelm.h, one thread at a time per list, with one
// exception: while one thread appends, others may read through views
// taken with snapshot() (see trelm/views.h).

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

namespace detail {

// The largest power of two n with n * size <= 4096, but at least 8 (1 when
// eight would not fit a block); a power of two finds a slot with a mask.
constexpr int default_blocksize(std::size_t size) noexcept {
  std::size_t n = 1;
  while (n * 2 * size <= 4096) n *= 2;
  if (n < 8) n = 8 * size + sizeof(void*) <= static_cast<std::size_t>(INT_MAX) ? 8 : 1;
  return static_cast<int>(n);
}

// The objects a list keeps by value: copied by their bytes, in blocks aligned
// for std::max_align_t.
template <class T>
constexpr bool storable() noexcept {
  static_assert(std::is_trivially_copyable<T>::value, "a typed list stores T by copying its bytes: T must be trivially copyable");
  static_assert(alignof(T) <= alignof(std::max_align_t),
                "T's alignment exceeds alignof(std::max_align_t), the alignment of a block; over-aligned T is not supported");
  return true;
}

}  // namespace detail

// values<T>: an objlist of T. Stores copies of trivially copyable objects
// and hands out T*. Appends into a free slot and every walk run inline.
template <class T>
class values : public detail::typed_list<detail::value_slots<T>> {
  static_assert(detail::storable<T>(), "");
  static_assert(sizeof(T) <= static_cast<std::size_t>(INT_MAX) - sizeof(void*), "T is too large for a list");
  using base = detail::typed_list<detail::value_slots<T>>;
  using held = detail::by_value<T>;

 public:
  using value_type = T;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;

  // The block size of the default constructor: the largest power of two of
  // T that fits 4 KiB of slots, at least 8 (512 for an 8-byte T, 256 for 16
  // bytes, 64 for 48 or 64 bytes, 16 for 256). Blocks of about a page keep
  // the allocations few and the walk within a block long; a power of two
  // makes the slot of an append a mask rather than a division.
  static constexpr int default_blocksize = detail::default_blocksize(sizeof(T));

  // An empty list, blocks of default_blocksize from malloc. Obtains nothing.
  values() noexcept : base(held::bytes, default_blocksize) {}

  // An empty list of `blocksize` objects per block, from malloc, or from
  // `source` (null means malloc). Obtains nothing and never fails; with a
  // block size below 1 the list can store nothing (max_size() is 0).
  explicit values(int blocksize) noexcept : base(held::bytes, blocksize) {}
  values(allocater* source, int blocksize) noexcept : base(source, held::bytes, blocksize) {}

  // Appends a copy of `v` and returns its address, valid until reset() or
  // destruction. Null, with nothing stored, when no block (or no room in
  // the table of blocks) could be obtained, when a host allocater's block
  // is not aligned for T (the block is given back), for a blocksize below 1
  // (max_size() 0), or when count() is INT_MAX.
  // Cursor: not touched. Cost: constant; inline while the last block has
  // room, one call into the library (and a block request) per blocksize.
  [[nodiscard]] T* add(const T& v) noexcept {
    return held::get(this->append([&v](unsigned char* slot) { held::write(slot, v); }));
  }

  // add() with a result that says only whether `v` was stored: true, or
  // false for every failure of add(). Cursor: not touched. Constant.
  [[nodiscard]] bool push_back(const T& v) noexcept { return add(v) != nullptr; }

  // Constructs a T from `args` (T(args...), or T{args...} for an
  // aggregate) in the next slot and returns its address; null, with nothing
  // stored, for every failure of add(). The construction must not throw.
  // Cursor: not touched. Constant, as add().
  template <class... Args>
  [[nodiscard]] T* emplace_back(Args&&... args) noexcept {
    static_assert(nothrow_from<Args...>(), "emplace_back: constructing T from these arguments may throw");
    return held::get(this->append([&](unsigned char* slot) { construct(slot, std::forward<Args>(args)...); }));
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

  template <class... Args>
  static void construct(unsigned char* s, Args&&... args) noexcept {
    if constexpr (std::is_constructible<T, Args...>::value) {
      ::new (static_cast<void*>(s)) T(std::forward<Args>(args)...);
    } else {
      ::new (static_cast<void*>(s)) T{std::forward<Args>(args)...};
    }
  }
};

// pointers<T>: a reflist of T*. Stores the host's pointer values, null
// among them, and hands the same values back; never reads, copies or frees
// what they point to. A stored null and a missing element both read as
// null. Appends into a free slot and every walk run inline.
template <class T>
class pointers : public detail::typed_list<detail::pointer_slots<T>> {
  using base = detail::typed_list<detail::pointer_slots<T>>;
  using held = detail::by_pointer<T>;

 public:
  using value_type = T*;

  // An empty list of 128 pointers per block, from malloc. Obtains nothing.
  pointers() noexcept : base(128) {}

  // An empty list of `blocksize` pointers per block, from malloc, or from
  // `source` (null means malloc). Obtains nothing and never fails; with a
  // block size below 1 the list can store nothing (max_size() is 0).
  explicit pointers(int blocksize) noexcept : base(blocksize) {}
  pointers(allocater* source, int blocksize) noexcept : base(source, blocksize) {}

  // Appends the pointer value `p` (null is a value like any other); true
  // when stored, false, with nothing stored, when no block (or no room in
  // the table of blocks) could be obtained, for a blocksize below 1
  // (max_size() 0), or when count() is INT_MAX.
  // Cursor: not touched. Constant; inline while the last block has room.
  [[nodiscard]] bool add(T* p) noexcept {
    return this->append([p](unsigned char* slot) { held::write(slot, p); }) != nullptr;
  }
  [[nodiscard]] bool push_back(T* p) noexcept { return add(p); }  // as add()

  // Overwrites element i with `p` (the new pointer first, then the index)
  // and returns true when i < size(); otherwise changes nothing and returns
  // false. Neither size() nor the cursor changes. Constant, as [i].
  [[nodiscard]] bool replace(T* p, std::size_t i) noexcept {
    if (i >= this->size()) return false;
    held::write(this->slot_at(static_cast<int>(i)), p);
    return true;
  }
};

// named<T>: a namedobjlist of T. Objects under fixed-width names (the
// field holds a name and its terminating zero), looked up by exact name.
template <class T>
class named : public detail::named_list<detail::named_value_slots<T>> {
  static_assert(detail::storable<T>(), "");
  static_assert(sizeof(T) <= 1023, "an element (name and object) is at most 1024 bytes");
  using base = detail::named_list<detail::named_value_slots<T>>;
  using held = detail::by_value<T>;

 public:
  using value_type = T;

  // An empty list of `blocksize` elements per block under names of
  // `namesize` bytes (terminating zero included: names of up to
  // name_capacity() bytes), from malloc or from `source` (null means
  // malloc). The object follows the name field, so the field is widened to
  // a multiple of alignof(T): named<double>(16, 30) has 32-byte fields that
  // hold names of up to 31 bytes. Obtains nothing and never fails; with
  // sizes that cannot work (see max_size()) every add() fails.
  named(int blocksize, int namesize) noexcept : base(held::bytes, blocksize, aligned(namesize)) {}
  named(allocater* source, int blocksize, int namesize) noexcept
      : base(source, held::bytes, blocksize, aligned(namesize)) {}

  // An empty list with names of up to 63 bytes (64-byte fields, widened as
  // above) and the block size that fits about 4 KiB of elements
  // (default_blocksize), from malloc. Obtains nothing.
  named() noexcept : named(default_blocksize, kDefaultNames) {}

  // The name field and the block size of the default constructor: 64
  // bytes (a multiple of every alignment a T may have), and as values<T>'s
  // for an element of the name field and the object.
  static constexpr int kDefaultNames = 64;
  static constexpr int default_blocksize = detail::default_blocksize(kDefaultNames + sizeof(T));

  // Stores a copy of `v` under `name` and returns the stored object's
  // address. Null, with nothing stored, when `name` is null, does not fit
  // the field (name_capacity() bytes at most) or holds a zero byte (a
  // string_view), when a host allocater's block is not aligned for T (the
  // block is given back), for sizes that cannot work (max_size() is 0), or
  // when no block (or no room in the table of blocks) could be obtained. Whatever is stored is
  // found by the name it was stored under. No check for a name already
  // there. Cursor: not touched. Cost: constant, inline while the last block
  // has room.
  [[nodiscard]] T* add(const T& v, const char* name) noexcept {
    return name == nullptr ? nullptr : add(v, std::string_view(name));
  }
  [[nodiscard]] T* add(const T& v, std::string_view name) noexcept {
    unsigned char* s = this->add_named(name, [&v](unsigned char* object) { held::write(object, v); });
    return s == nullptr ? nullptr : held::get(s + this->name_width());
  }

  // The name of an object this list handed out (null for null), read-only:
  // the index would not know a name rewritten in place (see reindex()).
  // Touches nothing.
  const char* name(const T* obj) const noexcept {
    if (obj == nullptr) return nullptr;
    return reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(obj) -
                                         static_cast<std::uintptr_t>(this->name_width()));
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
// miss both read as null; iteration and the walks with names tell them
// apart.
template <class T>
class directory : public detail::named_list<detail::named_pointer_slots<T>> {
  using base = detail::named_list<detail::named_pointer_slots<T>>;
  using held = detail::by_pointer<T>;

 public:
  using value_type = named_entry<T*>;

  // An empty directory: 8 entries per block, names of up to 63 bytes (a
  // 64-byte field), blocks from malloc. Obtains nothing.
  directory() noexcept : base(8, 64) {}

  // `blocksize` entries per block, names of `namesize` bytes (terminating
  // zero included), from malloc or from `source` (null means malloc).
  // Obtains nothing and never fails; with sizes that cannot work the list
  // can store nothing (max_size() is 0).
  explicit directory(int blocksize, int namesize = 64) noexcept : base(blocksize, namesize) {}
  directory(allocater* source, int blocksize, int namesize) noexcept : base(source, blocksize, namesize) {}

  // Files the pointer value `p` (null included) under `name`: true when
  // stored; false, with nothing stored, when `name` is null, does not fit
  // the field (name_capacity() bytes at most) or holds a zero byte, for
  // sizes that cannot work (max_size() 0), or when no block (or no room in
  // the table of blocks) could be obtained. Whatever
  // is stored is found by the name it was stored under. No check for a name
  // already there. Cursor: not touched. Cost: constant, inline while the
  // last block has room.
  [[nodiscard]] bool add(T* p, const char* name) noexcept {
    return name != nullptr && add(p, std::string_view(name));
  }
  [[nodiscard]] bool add(T* p, std::string_view name) noexcept {
    return this->add_named(name, [p](unsigned char* object) { held::write(object, p); }) != nullptr;
  }
};

}  // namespace trelm

#endif  // C++17

#undef TRELM_TYPED_CPLUSPLUS

#endif  // TRELM_TYPED_H
