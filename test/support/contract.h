// SPDX-License-Identifier: MIT
// What the typed lists' contract tests share (readers_test.cpp, and the
// contract's part in cursor_test.cpp, adopt_test.cpp, moves_test.cpp,
// host_allocater_test.cpp, sizes_test.cpp and named_test.cpp): the elements and how a number is read back
// from whatever a list yields, one traits struct per kind of list, the list
// or its view as the reader, the named types the suites run on and how
// gtest numbers them, the fixture of a list of blocks of 3 from a recording
// allocater, and a reader's elements as numbers.
//
// Element k is told apart by what it reads as: an item whose k is k for the
// value lists, &targets[k] for the pointer lists, under the name "e<k>" in
// the named ones. number() turns whatever a list yields back into k: -1 for
// null, -2 for a name that is not the element's.

#ifndef TRELM_TEST_SUPPORT_CONTRACT_H
#define TRELM_TEST_SUPPORT_CONTRACT_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "recording_allocater.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace contract {

struct item {
  int k;
  int pad;
};

inline int targets[1024];

inline std::string name_of(int k) { return "e" + std::to_string(k); }

inline int number(const item& v) { return v.k; }
inline int number(const item* p) { return p == nullptr ? -1 : p->k; }
inline int number(const int* p) {
  if (p == nullptr) return -1;
  const std::ptrdiff_t k = p - targets;
  return k >= 0 && k < 1024 ? static_cast<int>(k) : -3;
}
template <class Value>
int number(const char* name, const Value& v) {
  const int k = number(v);
  return name != nullptr && name_of(k) == name ? k : -2;
}
template <class Ref>
int number(const trelm::named_entry<Ref>& e) {
  return number(e.name, e.value);
}

// Where what a list yields lives: the object's address, or the stored
// pointer value, to compare with [i].
inline const void* where(const item& v) { return &v; }
inline const void* where(const int* p) { return p; }
template <class Ref>
const void* where(const trelm::named_entry<Ref>& e) {
  return where(e.value);
}

// The kinds. `yield` and `const_yield` are what iteration yields on a list
// and on a const list; `width` the bytes of an element (for block sizes);
// `blocksize_at` where the block size field sits in the list object.
struct values_kind {
  using list = trelm::values<item>;
  using yield = item&;
  using const_yield = const item&;
  static constexpr bool named = false;
  static constexpr int width = static_cast<int>(sizeof(item));
  static constexpr std::size_t blocksize_at = 4;
  static list make(trelm::allocater* a, int blocks) { return list(a, trelm::block_size(blocks)); }
  static bool add(list& l, int k) { return l.add(item{k, 0}) != nullptr; }
  using untyped = trelm::objlist;
  static untyped make_untyped(trelm::allocater* a, int blocks) { return untyped(a, width, blocks); }
  static bool add_untyped(untyped& u, int k) {
    item v{k, 0};
    return u.add(&v) != nullptr;
  }
  template <class It>
  static int arrow(It& it) {
    return it->k;
  }
  static list make_default() { return list(); }
  static constexpr int default_blocks = list::default_blocksize;
};

struct pointers_kind {
  using list = trelm::pointers<int>;
  using yield = int*;
  using const_yield = int*;
  static constexpr bool named = false;
  static constexpr int width = kPointerBytes;
  static constexpr std::size_t blocksize_at = 0;
  static list make(trelm::allocater* a, int blocks) { return list(a, trelm::block_size(blocks)); }
  static bool add(list& l, int k) { return l.add(&targets[k]); }
  using untyped = trelm::reflist;
  static untyped make_untyped(trelm::allocater* a, int blocks) { return untyped(a, blocks); }
  static bool add_untyped(untyped& u, int k) { return u.add(&targets[k]); }
  // The holder that -> returns reaches the stored pointer value itself.
  template <class It>
  static int arrow(It& it) {
    return number(*it.operator->().operator->());
  }
  static list make_default() { return list(); }
  static constexpr int default_blocks = 128;
};

struct named_kind {
  using list = trelm::named<item>;
  using yield = trelm::named_entry<item&>;
  using const_yield = trelm::named_entry<const item&>;
  static constexpr bool named = true;
  static constexpr int names = 16;
  static constexpr int width = static_cast<int>(sizeof(item)) + names;
  static list make(trelm::allocater* a, int blocks) { return list(a, trelm::block_size(blocks), names); }
  static bool add(list& l, int k) { return add_named(l, k, name_of(k)); }
  static bool add_named(list& l, int k, std::string_view name) { return l.add(item{k, 0}, name) != nullptr; }
  using untyped = trelm::namedobjlist;
  static untyped make_untyped(trelm::allocater* a, int blocks) {
    return untyped(a, static_cast<int>(sizeof(item)), blocks, names);
  }
  static bool add_untyped(untyped& u, int k) {
    item v{k, 0};
    return u.add(&v, name_of(k).c_str()) != nullptr;
  }
  template <class It>
  static int arrow(It& it) {
    return number(it->name, it->value);
  }
};

struct directory_kind {
  using list = trelm::directory<int>;
  using yield = trelm::named_entry<int*>;
  using const_yield = trelm::named_entry<int*>;
  static constexpr bool named = true;
  static constexpr int names = 16;
  static constexpr int width = kPointerBytes + names;
  static constexpr std::size_t blocksize_at = 4;
  static list make(trelm::allocater* a, int blocks) { return list(a, trelm::block_size(blocks), names); }
  static bool add(list& l, int k) { return add_named(l, k, name_of(k)); }
  static bool add_named(list& l, int k, std::string_view name) { return l.add(&targets[k], name); }
  using untyped = trelm::namedreflist;
  static untyped make_untyped(trelm::allocater* a, int blocks) { return untyped(a, blocks, names); }
  static bool add_untyped(untyped& u, int k) { return u.add(&targets[k], name_of(k).c_str()); }
  template <class It>
  static int arrow(It& it) {
    return number(it->name, it->value);
  }
  static list make_default() { return list(); }
  static constexpr int default_blocks = list::default_blocksize;
};

// What is read: the list itself, or a view of it taken with snapshot().
template <class Kind>
struct the_list : Kind {
  static constexpr bool view = false;
  static typename Kind::list& reader(typename Kind::list& l) { return l; }
};

template <class Kind>
struct its_view : Kind {
  static constexpr bool view = true;
  using yield = typename Kind::const_yield;
  static auto reader(const typename Kind::list& l) { return l.snapshot(); }
};

}  // namespace contract

// The lists and views the contract runs on, each a named type, so that the
// test listing (which prints every type parameter whole) stays short; in
// trelm_test itself, as the test names carry them.
struct contract_values : contract::the_list<contract::values_kind> {};
struct contract_values_view : contract::its_view<contract::values_kind> {};
struct contract_pointers : contract::the_list<contract::pointers_kind> {};
struct contract_pointers_view : contract::its_view<contract::pointers_kind> {};
struct contract_named : contract::the_list<contract::named_kind> {};
struct contract_named_view : contract::its_view<contract::named_kind> {};
struct contract_directory : contract::the_list<contract::directory_kind> {};
struct contract_directory_view : contract::its_view<contract::directory_kind> {};

namespace contract {

// The type parameters by number, as gtest numbers them by default: CMake's
// test discovery names each test after its type only for numbered ones.
struct by_number {
  template <class S>
  static std::string GetName(int i) {
    return std::to_string(i);
  }
};

// A list of blocks of 3 from a recording allocater, `n` elements added.
template <class S>
class typed_list_test : public testing::Test {
 protected:
  void fill(int n) {
    for (int k = l.count(); k < n; ++k) ASSERT_TRUE(S::add(l, k)) << "element " << k;
  }
  recording_allocater a;
  typename S::list l = S::make(&a, 3);
};

// The elements a reader yields by iteration, as numbers.
template <class R>
std::vector<int> iterated(const R& r) {
  std::vector<int> seen;
  for (auto&& e : r) seen.push_back(number(e));
  return seen;
}

inline std::vector<int> upto(int n) {
  std::vector<int> v;
  for (int k = 0; k < n; ++k) v.push_back(k);
  return v;
}

}  // namespace contract
}  // namespace trelm_test

#endif  // TRELM_TEST_SUPPORT_CONTRACT_H
