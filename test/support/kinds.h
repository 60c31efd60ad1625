// SPDX-License-Identifier: MIT
// The four typed lists behind one set of traits, for the tests that run
// alike on every kind (values, pointers, named, directory). A kind is a
// template of the element type T, the value rule (what element i holds:
// counting, i itself, or nonzero, value_of(i), which no zeroed slot can
// pass for) and the name capacity. Each says how to build a list (from the
// heap or a host allocater, of a given or the default block size), append
// element i (the value the rule gives, or a pointer to the pointee that
// holds it, under the name the rule gives in the named lists), build an
// untyped list of the same kind and hand n elements over by adopt(), and
// what its iterators yield. id(), val() and name_in() read back what an
// element is (its object's address or the stored pointer, its value, its
// name). add_one() appends element i to a list of int or double, for the
// tests written for those.

#ifndef TRELM_TEST_SUPPORT_KINDS_H
#define TRELM_TEST_SUPPORT_KINDS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "recording_allocater.h"
#include "trelm/trelm.h"
#include "trelm/typed.h"

namespace trelm_test {

// Element i's value in the tests that keep 0 for no element: 3i + 1.
inline long value_of(int i) { return static_cast<long>(i) * 3 + 1; }

inline std::string name_of(int i) { return "e" + std::to_string(i); }

// The value rules: element i holds of(i).
struct counting {
  static long of(int i) { return i; }
};
struct nonzero {
  static long of(int i) { return value_of(i); }
};

// A plain element wider than an int, whose value is k.
struct item {
  int k;
  int pad;
};

// The element of type T that holds v.
template <class T>
T element_of(long v) {
  if constexpr (std::is_same<T, item>::value) {
    return item{static_cast<int>(v), 0};
  } else {
    return static_cast<T>(v);
  }
}

// Pointee storage for the pointer lists: *pointee<T, Rule>(i) holds
// Rule::of(i), one array for each T and rule.
template <class T, class Rule>
T* pointee(int i) {
  static std::vector<T> pool = [] {
    std::vector<T> p;
    for (int k = 0; k < 20000; ++k) p.push_back(element_of<T>(Rule::of(k)));
    return p;
  }();
  return &pool.at(static_cast<std::size_t>(i));
}
inline long* pool_at(int i) { return pointee<long, counting>(i); }

// What an element reads as, for every kind alike: its identity (the
// object's address for the value lists, the stored pointer for the pointer
// lists) and its value.
inline const void* id(const long& x) { return &x; }
inline const void* id(const int& x) { return &x; }
inline const void* id(const item& x) { return &x; }
inline const void* id(const long* p) { return p; }
inline const void* id(const int* p) { return p; }
template <class R>
const void* id(const trelm::named_entry<R>& e) {
  return id(e.value);
}
inline long val(const long& x) { return x; }
inline long val(const int& x) { return x; }
inline long val(const item& x) { return x.k; }
inline long val(const long* p) { return p == nullptr ? -1 : *p; }
inline long val(const int* p) { return p == nullptr ? -1 : *p; }
template <class R>
long val(const trelm::named_entry<R>& e) {
  return val(e.value);
}
template <class E>
std::string name_in(const E&) {
  return "";
}
template <class R>
std::string name_in(const trelm::named_entry<R>& e) {
  return e.name == nullptr ? "(null)" : e.name;
}

// ---- one way to build, fill and hand over each of the four lists -------------

// What every kind shares, given its own members (K: list, untyped,
// make_untyped, add_untyped): the name of element i, and adopt().
template <class K, class Rule>
struct kind_base {
  static long value(int i) { return Rule::of(i); }
  // Element i's name in the named lists: the name of its value.
  static std::string name(int i) { return name_of(static_cast<int>(Rule::of(i))); }
  // Fills an untyped list with n elements and hands it over; ids gets
  // their identities.
  template <class List>
  static bool adopt(List& l, trelm::allocater* a, int bs, int n, std::vector<const void*>& ids) {
    auto raw = K::make_untyped(a, bs);
    for (int i = 0; i < n; ++i) {
      ids.push_back(K::add_untyped(raw, i));
      if (ids.back() == nullptr) return false;
    }
    return l.adopt(std::move(raw));
  }
};

// make(a, 0) is the list of default block size (the default constructor
// when a is null: from the heap). add() and add_untyped() give the
// identity of the element appended, null on failure. `yield` and
// `const_yield` are what iteration yields on a list and on a const list;
// `width` the bytes of an element (for block sizes); `blocksize_at` where
// the block size field sits in the list object.
template <class T, class Rule = counting, int Names = 16>
struct values_of : kind_base<values_of<T, Rule, Names>, Rule> {
  using list = trelm::values<T>;
  using view = trelm::values_view<T>;
  using yield = T&;
  using const_yield = const T&;
  static constexpr const char* label = "values";
  static constexpr bool named = false;
  static constexpr int width = static_cast<int>(sizeof(T));
  static constexpr std::size_t blocksize_at = 4;
  static constexpr int default_bs = list::default_blocksize;
  static list make(trelm::allocater* a, int bs) {
    if (bs == 0 && a == nullptr) return list();
    return list(a, trelm::block_size(bs == 0 ? default_bs : bs));
  }
  static const void* add(list& l, int i) { return l.add(element_of<T>(Rule::of(i))); }
  template <class V, class F>
  static void each(const V& v, F f) {
    v.for_each([&](const T& x) { f(&x, val(x), nullptr); });
  }
  using untyped = trelm::objlist;
  static untyped make_untyped(trelm::allocater* a, int bs) { return untyped(a, width, bs); }
  static const void* add_untyped(untyped& u, int i) {
    T x = element_of<T>(Rule::of(i));
    return u.add(&x);
  }
  static const void* untyped_at(const list& l, int i) { return l.untyped().obj(i); }
};

template <class T, class Rule = counting, int Names = 16>
struct pointers_of : kind_base<pointers_of<T, Rule, Names>, Rule> {
  using list = trelm::pointers<T>;
  using view = trelm::pointers_view<T>;
  using yield = T*;
  using const_yield = T*;
  static constexpr const char* label = "pointers";
  static constexpr bool named = false;
  static constexpr int width = kPointerBytes;
  static constexpr std::size_t blocksize_at = 0;
  static constexpr int default_bs = 128;
  static T* at(int i) { return pointee<T, Rule>(i); }
  static list make(trelm::allocater* a, int bs) {
    if (bs == 0 && a == nullptr) return list();
    return list(a, trelm::block_size(bs == 0 ? default_bs : bs));
  }
  static const void* add(list& l, int i) { return l.add(at(i)) ? at(i) : nullptr; }
  template <class V, class F>
  static void each(const V& v, F f) {
    v.for_each([&](T* p) { f(p, val(p), nullptr); });
  }
  using untyped = trelm::reflist;
  static untyped make_untyped(trelm::allocater* a, int bs) { return untyped(a, bs); }
  static const void* add_untyped(untyped& u, int i) { return u.add(at(i)) ? at(i) : nullptr; }
  static const void* untyped_at(const list&, int) { return nullptr; }  // no const obj(i) on a reflist
};

template <class T, class Rule = counting, int Names = 16>
struct named_of : kind_base<named_of<T, Rule, Names>, Rule> {
  using list = trelm::named<T>;
  using view = trelm::named_view<T>;
  using yield = trelm::named_entry<T&>;
  using const_yield = trelm::named_entry<const T&>;
  static constexpr const char* label = "named";
  static constexpr bool named = true;
  static constexpr int names = Names;
  static constexpr int width = static_cast<int>(sizeof(T)) + names;
  static constexpr int default_bs = list::default_blocksize;
  static list make(trelm::allocater* a, int bs) {
    if (bs == 0 && a == nullptr) return list();
    return list(a, trelm::block_size(bs == 0 ? default_bs : bs), names);
  }
  static const void* add_named(list& l, int i, std::string_view name) {
    return l.add(element_of<T>(Rule::of(i)), name);
  }
  static const void* add(list& l, int i) { return add_named(l, i, named_of::name(i)); }
  template <class V, class F>
  static void each(const V& v, F f) {
    v.for_each([&](const char* name, const T& x) { f(&x, val(x), name); });
  }
  using untyped = trelm::namedobjlist;
  static untyped make_untyped(trelm::allocater* a, int bs) {
    return untyped(a, static_cast<int>(sizeof(T)), bs, names);
  }
  static const void* add_untyped(untyped& u, int i) {
    T x = element_of<T>(Rule::of(i));
    return u.add(&x, named_of::name(i).c_str());
  }
  static const void* untyped_at(const list& l, int i) { return l.untyped().obj(i); }
};

template <class T, class Rule = counting, int Names = 16>
struct directory_of : kind_base<directory_of<T, Rule, Names>, Rule> {
  using list = trelm::directory<T>;
  using view = trelm::directory_view<T>;
  using yield = trelm::named_entry<T*>;
  using const_yield = trelm::named_entry<T*>;
  static constexpr const char* label = "directory";
  static constexpr bool named = true;
  static constexpr int names = Names;
  static constexpr int width = kPointerBytes + names;
  static constexpr std::size_t blocksize_at = 4;
  static constexpr int default_bs = list::default_blocksize;
  static T* at(int i) { return pointee<T, Rule>(i); }
  static list make(trelm::allocater* a, int bs) {
    if (bs == 0 && a == nullptr) return list();
    return list(a, trelm::block_size(bs == 0 ? default_bs : bs), names);
  }
  static const void* add_named(list& l, int i, std::string_view name) { return l.add(at(i), name) ? at(i) : nullptr; }
  static const void* add(list& l, int i) { return add_named(l, i, directory_of::name(i)); }
  template <class V, class F>
  static void each(const V& v, F f) {
    v.for_each([&](const char* name, T* p) { f(p, val(p), name); });
  }
  using untyped = trelm::namedreflist;
  static untyped make_untyped(trelm::allocater* a, int bs) { return untyped(a, bs, names); }
  static const void* add_untyped(untyped& u, int i) {
    return u.add(at(i), directory_of::name(i).c_str()) ? at(i) : nullptr;
  }
  static const void* untyped_at(const list&, int) { return nullptr; }  // obj(i) is where the pointer is stored
};

// The kinds most tests run on: lists of long, element i holding i.
struct values_k : values_of<long> {};
struct pointers_k : pointers_of<long> {};
struct named_k : named_of<long> {};
struct directory_k : directory_of<long> {};

using kinds = ::testing::Types<values_k, pointers_k, named_k, directory_k>;
using named_kinds = ::testing::Types<named_k, directory_k>;
// Names the typed cases by list: values, pointers, named, directory.
struct kind_names {
  template <class K>
  static std::string GetName(int) {
    return K::label;
  }
};

// A host allocater that hands out tables of blocks and of names at odd
// addresses (both are read with byte copies, whatever their alignment) and
// blocks of elements aligned.
inline void misplace_tables(recording_allocater& a) {
  a.place = [](const std::string& tag) -> std::size_t {
    if (tag == "trelm::table") return 1;
    if (tag == "trelm::index") return 5;
    return 0;
  };
}

// One append to any of the four lists, under name `i` for the named ones.
inline bool add_one(trelm::values<int>& l, int i) { return l.add(i) != nullptr; }
inline bool add_one(trelm::pointers<int>& l, int i) {
  return l.add(reinterpret_cast<int*>(static_cast<std::intptr_t>(i) * 16));
}
inline bool add_one(trelm::named<int>& l, int i) { return l.add(i, name_of(i)) != nullptr; }
inline bool add_one(trelm::named<double>& l, int i) { return l.add(i, name_of(i)) != nullptr; }
inline bool add_one(trelm::directory<int>& l, int i) {
  return l.add(reinterpret_cast<int*>(static_cast<std::intptr_t>(i) * 16), name_of(i));
}

}  // namespace trelm_test

#endif  // TRELM_TEST_SUPPORT_KINDS_H
