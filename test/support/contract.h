// SPDX-License-Identifier: MIT
// What the typed lists' contract tests share (readers_test.cpp, and the
// contract's part in cursor_test.cpp, adopt_test.cpp, moves_test.cpp,
// host_allocater_test.cpp, sizes_test.cpp and named_test.cpp): how a number
// is read back from whatever a list yields, the kinds (kinds.h) on the
// contract's elements, the list or its view as the reader, the named types
// the suites run on and how gtest numbers them, the fixture of a list of
// blocks of 3 from a recording allocater, and a reader's elements as
// numbers.
//
// Element k is told apart by what it reads as: an item whose k is k for the
// value lists, the k-th pointee of the int pool (kinds.h) for the pointer
// lists, under the name "e<k>" in the named ones. number() turns whatever a
// list yields back into k: -1 for null, -2 for a name that is not the
// element's, -3 for a pointer outside the pool.

#ifndef TRELM_TEST_SUPPORT_CONTRACT_H
#define TRELM_TEST_SUPPORT_CONTRACT_H

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinds.h"
#include "recording_allocater.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace contract {

// The pointees of the pointer lists: element k stores &targets[k].
inline int* const targets = pointee<int, counting>(0);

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

// The kinds, with what -> reaches on an iterator read as a number.
struct values_kind : values_of<item> {
  template <class It>
  static int arrow(It& it) {
    return it->k;
  }
};

struct pointers_kind : pointers_of<int> {
  // The holder that -> returns reaches the stored pointer value itself.
  template <class It>
  static int arrow(It& it) {
    return number(*it.operator->().operator->());
  }
};

struct named_kind : named_of<item> {
  template <class It>
  static int arrow(It& it) {
    return number(it->name, it->value);
  }
};

struct directory_kind : directory_of<int> {
  template <class It>
  static int arrow(It& it) {
    return number(it->name, it->value);
  }
};

// What is read: the list itself, or a view of it taken with snapshot().
template <class Kind>
struct the_list : Kind {
  static constexpr bool is_view = false;
  static typename Kind::list& reader(typename Kind::list& l) { return l; }
};

template <class Kind>
struct its_view : Kind {
  static constexpr bool is_view = true;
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

// The four lists, for the suites of the contract that run on each of them.
using contract_lists = testing::Types<contract_values, contract_pointers, contract_named, contract_directory>;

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
