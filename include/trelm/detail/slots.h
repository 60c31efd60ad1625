// SPDX-License-Identifier: MIT
// What a slot holds, for each kind of typed list: how wide a slot is, where
// the object sits in it, how it is read and written, and what a list hands
// out for it. A list and its read view read slots through the same policy.
// Not part of the public interface; compiled into hosts.
//
//   kind            untyped list   slot                  an element reads as
//   values<T>       objlist        T                     T&
//   pointers<T>     reflist        T*                    T*
//   named<T>        namedobjlist   name field, then T    {name, T&}
//   directory<T>    namedreflist   name field, then T*   {name, T*}

#ifndef TRELM_DETAIL_SLOTS_H
#define TRELM_DETAIL_SLOTS_H

#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

#include "trelm/detail/chain.h"
#include "trelm/trelm.h"

namespace trelm {

// A name and the element filed under it, as the iterators of named<T> and
// directory<T> (and of their views) yield them: {name, T&} or {name, T*}.
template <class Ref>
struct named_entry {
  const char* name;
  Ref value;
};

template <class T>
class values_view;
template <class T>
class pointers_view;
template <class T>
class named_view;
template <class T>
class directory_view;

namespace detail {

// How an object is held in its slot, and what a list hands out for it.

// A copy of T's bytes (values<T>, named<T>): an element reads as T&, and
// the list hands out T*. Slots are aligned for T (see trelm/typed.h).
template <class T>
struct by_value {
  using value = T&;                // what an element reads as
  using const_value = const T&;    // the same on a const list or a view
  using handle = T*;               // what [i], first(), next() and find() hand out
  using const_handle = const T*;
  static constexpr int bytes = static_cast<int>(sizeof(T));
  static constexpr std::size_t align = alignof(T);

  static T* get(unsigned char* at) noexcept { return static_cast<T*>(static_cast<void*>(at)); }
  static const T* get_const(unsigned char* at) noexcept { return get(at); }
  static T& read(unsigned char* at) noexcept { return *get(at); }
  static const T& read_const(unsigned char* at) noexcept { return *get(at); }
  static void write(unsigned char* at, const T& v) noexcept { std::memcpy(at, std::addressof(v), sizeof(T)); }
};

// A pointer value (pointers<T>, directory<T>), stored at any address and so
// read and written with a byte copy: an element reads as the stored T*,
// which is also what the list hands out, on a const list too.
template <class T>
struct by_pointer {
  using value = T*;
  using const_value = T*;
  using handle = T*;
  using const_handle = T*;
  static constexpr int bytes = chain::kPointerBytes;
  static constexpr std::size_t align = 1;

  static T* get(unsigned char* at) noexcept { return static_cast<T*>(chain::load_pointer(at)); }
  static T* get_const(unsigned char* at) noexcept { return get(at); }
  static T* read(unsigned char* at) noexcept { return get(at); }
  static T* read_const(unsigned char* at) noexcept { return get(at); }
  static void write(unsigned char* at, T* p) noexcept { chain::store_pointer(at, p); }
};

// The slots of values<T> and pointers<T>: the object fills the slot.
template <class Held, class Untyped, template <class> class View, class T>
struct plain_slots {
  using held = Held;
  using untyped = Untyped;
  using view = View<T>;
  using entry = typename Held::value;  // what iteration yields
  using const_entry = typename Held::const_value;
  static constexpr bool named = false;

  static constexpr int width() noexcept { return Held::bytes; }
  static constexpr int offset() noexcept { return 0; }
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

// The slots of named<T> and directory<T>: a name field of `names` bytes,
// then the object.
template <class Held, class Untyped, template <class> class View, class T>
struct named_slots {
  using held = Held;
  using untyped = Untyped;
  using view = View<T>;
  using entry = named_entry<typename Held::value>;
  using const_entry = named_entry<typename Held::const_value>;
  static constexpr bool named = true;

  int names;  // the name field's width
  int bytes;  // the element's width: the list's, -1 where the sum would not fit an int

  int width() const noexcept { return bytes; }
  int offset() const noexcept { return names; }
  entry read(unsigned char* slot) const noexcept { return {name(slot), Held::read(slot + names)}; }
  const_entry read_const(unsigned char* slot) const noexcept { return {name(slot), Held::read_const(slot + names)}; }

  template <class F>
  void visit(F& f, unsigned char* slot) const {
    f(name(slot), Held::read(slot + names));
  }
  template <class F>
  void visit_const(F& f, unsigned char* slot) const {
    f(name(slot), Held::read_const(slot + names));
  }
  template <class F>
  static constexpr bool nothrow_visit() noexcept {
    return std::is_nothrow_invocable<F&, const char*, typename Held::value>::value;
  }
  template <class F>
  static constexpr bool nothrow_visit_const() noexcept {
    return std::is_nothrow_invocable<F&, const char*, typename Held::const_value>::value;
  }

  static const char* name(unsigned char* slot) noexcept { return static_cast<const char*>(static_cast<void*>(slot)); }
};

template <class T>
using value_slots = plain_slots<by_value<T>, objlist, values_view, T>;
template <class T>
using pointer_slots = plain_slots<by_pointer<T>, reflist, pointers_view, T>;
template <class T>
using named_value_slots = named_slots<by_value<T>, namedobjlist, named_view, T>;
template <class T>
using named_pointer_slots = named_slots<by_pointer<T>, namedreflist, directory_view, T>;

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_SLOTS_H
