// SPDX-License-Identifier: MIT
// The four typed lists behind one set of traits, for the tests that run
// alike on every kind (values, pointers, named, directory): how to build
// one (from the heap or a host allocater, of a given or the default block
// size), append element i (the value i, or a pointer to a long holding i,
// under the name name_of(i) in the named lists), hand an untyped list of n
// elements over by adopt(), and read back what an element is (id(): the
// object's address or the stored pointer; val(): its value; name_in(): its
// name). add_one() appends element i to a list of int or double, for the
// tests written for those.

#ifndef TRELM_TEST_SUPPORT_KINDS_H
#define TRELM_TEST_SUPPORT_KINDS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "recording_allocater.h"
#include "trelm/trelm.h"
#include "trelm/typed.h"

namespace trelm_test {

// Pointee storage for the pointer lists: *pool_at(i) == i.
inline long* pool_at(int i) {
  static std::vector<long> pool = [] {
    std::vector<long> p(20000);
    for (std::size_t k = 0; k < p.size(); ++k) p[k] = static_cast<long>(k);
    return p;
  }();
  return &pool.at(static_cast<std::size_t>(i));
}

// Element i's value in the tests that keep 0 for no element: 3i + 1.
inline long value_of(int i) { return static_cast<long>(i) * 3 + 1; }

inline std::string name_of(int i) { return "e" + std::to_string(i); }

// What an element reads as, for every kind alike: its identity (the
// object's address for the value lists, the stored pointer for the pointer
// lists) and its value.
inline const void* id(const long& x) { return &x; }
inline const void* id(long* p) { return p; }
template <class R>
const void* id(const trelm::named_entry<R>& e) {
  return id(e.value);
}
inline long val(const long& x) { return x; }
inline long val(long* p) { return p == nullptr ? -1 : *p; }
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

// make(a, 0) is the list of default block size (the default constructor
// from the heap).
struct values_k {
  using list = trelm::values<long>;
  using view = trelm::values_view<long>;
  static constexpr bool named = false;
  static constexpr int default_bs = list::default_blocksize;
  static list make(trelm::allocater* a, int bs) {
    if (bs == 0 && a == nullptr) return list();
    return list(a, trelm::block_size(bs == 0 ? default_bs : bs));
  }
  static const void* add(list& l, int i) { return l.add(static_cast<long>(i)); }
  template <class V, class F>
  static void each(const V& v, F f) {
    v.for_each([&](const long& x) { f(&x, x, nullptr); });
  }
  // Fills an untyped list with n elements and hands it over.
  static bool adopt(list& l, trelm::allocater* a, int bs, int n, std::vector<const void*>& ids) {
    trelm::objlist raw(a, static_cast<int>(sizeof(long)), bs);
    for (int i = 0; i < n; ++i) {
      long x = i;
      ids.push_back(raw.add(&x));
      if (ids.back() == nullptr) return false;
    }
    return l.adopt(std::move(raw));
  }
  static const void* untyped_at(const list& l, int i) { return l.untyped().obj(i); }
};

struct pointers_k {
  using list = trelm::pointers<long>;
  using view = trelm::pointers_view<long>;
  static constexpr bool named = false;
  static constexpr int default_bs = 128;
  static list make(trelm::allocater* a, int bs) {
    if (bs == 0 && a == nullptr) return list();
    return list(a, trelm::block_size(bs == 0 ? default_bs : bs));
  }
  static const void* add(list& l, int i) { return l.add(pool_at(i)) ? pool_at(i) : nullptr; }
  template <class V, class F>
  static void each(const V& v, F f) {
    v.for_each([&](long* p) { f(p, val(p), nullptr); });
  }
  static bool adopt(list& l, trelm::allocater* a, int bs, int n, std::vector<const void*>& ids) {
    trelm::reflist raw(a, bs);
    for (int i = 0; i < n; ++i) {
      if (!raw.add(pool_at(i))) return false;
      ids.push_back(pool_at(i));
    }
    return l.adopt(std::move(raw));
  }
  static const void* untyped_at(const list&, int) { return nullptr; }  // no const obj(i) on a reflist
};

struct named_k {
  using list = trelm::named<long>;
  using view = trelm::named_view<long>;
  static constexpr bool named = true;
  static constexpr int default_bs = list::default_blocksize;
  static list make(trelm::allocater* a, int bs) {
    if (bs == 0 && a == nullptr) return list();
    return list(a, trelm::block_size(bs == 0 ? default_bs : bs), 16);
  }
  static const void* add_as(list& l, int i, const std::string& name) { return l.add(static_cast<long>(i), name); }
  static const void* add(list& l, int i) { return add_as(l, i, name_of(i)); }
  template <class V, class F>
  static void each(const V& v, F f) {
    v.for_each([&](const char* name, const long& x) { f(&x, x, name); });
  }
  static bool adopt(list& l, trelm::allocater* a, int bs, int n, std::vector<const void*>& ids) {
    trelm::namedobjlist raw(a, static_cast<int>(sizeof(long)), bs, 16);
    for (int i = 0; i < n; ++i) {
      long x = i;
      ids.push_back(raw.add(&x, name_of(i).c_str()));
      if (ids.back() == nullptr) return false;
    }
    return l.adopt(std::move(raw));
  }
  static const void* untyped_at(const list& l, int i) { return l.untyped().obj(i); }
};

struct directory_k {
  using list = trelm::directory<long>;
  using view = trelm::directory_view<long>;
  static constexpr bool named = true;
  static constexpr int default_bs = list::default_blocksize;
  static list make(trelm::allocater* a, int bs) {
    if (bs == 0 && a == nullptr) return list();
    return list(a, trelm::block_size(bs == 0 ? default_bs : bs), 16);
  }
  static const void* add_as(list& l, int i, const std::string& name) {
    return l.add(pool_at(i), name) ? pool_at(i) : nullptr;
  }
  static const void* add(list& l, int i) { return add_as(l, i, name_of(i)); }
  template <class V, class F>
  static void each(const V& v, F f) {
    v.for_each([&](const char* name, long* p) { f(p, val(p), name); });
  }
  static bool adopt(list& l, trelm::allocater* a, int bs, int n, std::vector<const void*>& ids) {
    trelm::namedreflist raw(a, bs, 16);
    for (int i = 0; i < n; ++i) {
      if (!raw.add(pool_at(i), name_of(i).c_str())) return false;
      ids.push_back(pool_at(i));
    }
    return l.adopt(std::move(raw));
  }
  static const void* untyped_at(const list&, int) { return nullptr; }  // obj(i) is where the pointer is stored
};

using kinds = ::testing::Types<values_k, pointers_k, named_k, directory_k>;
using named_kinds = ::testing::Types<named_k, directory_k>;
struct kind_names {
  template <class K>
  static std::string GetName(int) {
    if (std::is_same<K, values_k>::value) return "values";
    if (std::is_same<K, pointers_k>::value) return "pointers";
    if (std::is_same<K, named_k>::value) return "named";
    return "directory";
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
