// SPDX-License-Identifier: MIT
// The slot policies of the typed lists: how wide a slot is, where the
// object sits in it, how it is made, read and destroyed, and what a list
// hands out for it. A typed list, its iterator and its read view take
// their policy as the template parameter Slots and read slots through it
// (typed_list::slots() gives it with the list's widths); Slots::held is
// the part that says how the object itself is held, by value or as a
// pointer. Not part of the public interface; compiled into hosts.
//
//   list            untyped list   slot                  [i]     iteration
//   values<T>       objlist        T                     T&      T&
//   pointers<T>     reflist        T*                    T*      T*
//   named<T>        namedobjlist   name field, then T    T&      {name, T&}
//   directory<T>    namedreflist   name field, then T*   T*      {name, T*}

#ifndef TRELM_DETAIL_SLOTS_H
#define TRELM_DETAIL_SLOTS_H

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "trelm/detail/chain.h"
#include "trelm/trelm.h"

namespace trelm {

// A name and the element filed under it, as the iterators of named<T> and
// directory<T> (and of their views) yield them: {name, T&} or {name, T*}.
// An entry is a value made for each step, as std::vector<bool>'s elements
// are: bind it by value or by const reference (`auto [name, obj]` or
// `const auto& [name, obj]`); `auto&` cannot bind to it. Through a T&
// member the element itself is still reached and written.
template <class Ref>
struct named_entry {
  const char* name;
  Ref value;
};

namespace detail {

// How an object is held in its slot, and what a list hands out for it.

// The object itself (values<T>, named<T>): constructed in its slot, read
// as T&, handed out as T*. Slots are aligned for T (see trelm/typed.h).
template <class T>
struct by_value {
  using reference = T&;              // what [i] and an element read as
  using const_reference = const T&;  // the same on a const list or a view
  using pointer = T*;                // what get(i), first(), next() and find() hand out
  using const_pointer = const T*;
  static constexpr unsigned align = alignof(T);
  static constexpr bool trivially_destructible = std::is_trivially_destructible<T>::value;
  static constexpr bool adoptable = std::is_trivially_copyable<T>::value;  // stored bytes are objects
  static constexpr int size = static_cast<int>(sizeof(T));

  static T* get(unsigned char* at) noexcept { return std::launder(static_cast<T*>(static_cast<void*>(at))); }
  static const T* get_const(unsigned char* at) noexcept { return get(at); }
  static T& read(unsigned char* at) noexcept { return *get(at); }
  static const T& read_const(unsigned char* at) noexcept { return *get(at); }

  // Constructs the object in its slot from `args`: T(args...), or
  // T{args...} for an aggregate. What the constructor throws goes through,
  // and then no object is there.
  template <class... Args>
  static void construct(unsigned char* at, Args&&... args) {
    if constexpr (std::is_constructible<T, Args...>::value) {
      ::new (static_cast<void*>(at)) T(std::forward<Args>(args)...);
    } else {
      ::new (static_cast<void*>(at)) T{std::forward<Args>(args)...};
    }
  }
  static void destroy(unsigned char* at) noexcept { get(at)->~T(); }
};

// A pointer value (pointers<T>, directory<T>), stored at any address and so
// read and written with a byte copy: an element reads as the stored T*,
// which is also what the list hands out, on a const list too.
template <class T>
struct by_pointer {
  using reference = T*;
  using const_reference = T*;
  using pointer = T*;
  using const_pointer = T*;
  static constexpr unsigned align = 1;
  static constexpr bool trivially_destructible = true;
  static constexpr bool adoptable = true;
  static constexpr int size = chain::kPointerBytes;

  static T* get(unsigned char* at) noexcept { return static_cast<T*>(chain::load_pointer(at)); }
  static T* get_const(unsigned char* at) noexcept { return get(at); }
  static T* read(unsigned char* at) noexcept { return get(at); }
  static T* read_const(unsigned char* at) noexcept { return get(at); }
  static void construct(unsigned char* at, T* p) noexcept { chain::store_pointer(at, p); }
  static void destroy(unsigned char*) noexcept {}
};

// The slots of values<T> and pointers<T>: the object fills the slot.
template <class Held, class Untyped>
struct plain_slots {
  using held = Held;
  using untyped = Untyped;
  using entry = typename Held::reference;  // what iteration yields
  using const_entry = typename Held::const_reference;
  static constexpr bool named = false;

  // The policy of a list whose elements are `width` bytes (its name field
  // `namesize`, 0 here), and whether such elements hold the object.
  static plain_slots of(int, int) noexcept { return {}; }
  static bool holds(int width, int) noexcept { return width == Held::size; }

  static constexpr int width() noexcept { return Held::size; }
  static constexpr int offset() noexcept { return 0; }
  static long long block_bytes(int blocksize) noexcept { return chain::block_bytes(Held::size, blocksize); }
  static const char* tag() noexcept { return std::is_same<Untyped, reflist>::value ? nullptr : chain::kBlockTag; }
  static entry read(unsigned char* slot) noexcept { return Held::read(slot); }
  static const_entry read_const(unsigned char* slot) noexcept { return Held::read_const(slot); }

  // Calls f with what the element in `slot` reads as.
  template <class F>
  static void visit(F& f, unsigned char* slot) {
    f(Held::read(slot));
  }
  template <class F>
  static void visit_const(F& f, unsigned char* slot) {
    f(Held::read_const(slot));
  }
  template <class F>
  static constexpr bool nothrow_visit() noexcept {
    return std::is_nothrow_invocable<F&, entry>::value;
  }
  template <class F>
  static constexpr bool nothrow_visit_const() noexcept {
    return std::is_nothrow_invocable<F&, const_entry>::value;
  }
};

// The slots of named<T> and directory<T>: a name field of `namesize`
// bytes, then the object.
template <class Held, class Untyped>
struct named_slots {
  using held = Held;
  using untyped = Untyped;
  using entry = named_entry<typename Held::reference>;
  using const_entry = named_entry<typename Held::const_reference>;
  static constexpr bool named = true;

  int namesize;  // the name field's width
  int elemsize;  // the element's width: the list's, -1 where the sum would not fit an int

  static named_slots of(int width, int namesize) noexcept { return {namesize, width}; }
  // The object follows the name field, so the field's width must keep it
  // aligned.
  static bool holds(int width, int namesize) noexcept {
    return namesize >= 1 && static_cast<long long>(width) - namesize == Held::size &&
           namesize % static_cast<int>(Held::align) == 0;
  }

  int width() const noexcept { return elemsize; }
  int offset() const noexcept { return namesize; }
  long long block_bytes(int blocksize) const noexcept { return chain::named_block_bytes(elemsize, blocksize, namesize); }
  static const char* tag() noexcept { return chain::kBlockTag; }
  entry read(unsigned char* slot) const noexcept { return {name(slot), Held::read(slot + namesize)}; }
  const_entry read_const(unsigned char* slot) const noexcept {
    return {name(slot), Held::read_const(slot + namesize)};
  }

  template <class F>
  void visit(F& f, unsigned char* slot) const {
    f(name(slot), Held::read(slot + namesize));
  }
  template <class F>
  void visit_const(F& f, unsigned char* slot) const {
    f(name(slot), Held::read_const(slot + namesize));
  }
  template <class F>
  static constexpr bool nothrow_visit() noexcept {
    return std::is_nothrow_invocable<F&, const char*, typename Held::reference>::value;
  }
  template <class F>
  static constexpr bool nothrow_visit_const() noexcept {
    return std::is_nothrow_invocable<F&, const char*, typename Held::const_reference>::value;
  }

  static const char* name(unsigned char* slot) noexcept { return static_cast<const char*>(static_cast<void*>(slot)); }
};

template <class T>
using value_slots = plain_slots<by_value<T>, objlist>;
template <class T>
using pointer_slots = plain_slots<by_pointer<T>, reflist>;
template <class T>
using named_value_slots = named_slots<by_value<T>, namedobjlist>;
template <class T>
using named_pointer_slots = named_slots<by_pointer<T>, namedreflist>;

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_SLOTS_H
