// SPDX-License-Identifier: MIT
// The typed lists' contract, written once and run for every kind: values<T>,
// pointers<T>, named<T> and directory<T>, and the read view of each
// (snapshot()) for what a view has. A small traits struct per kind says how
// to add element k and what the list yields; everything else is the same
// test for all of them. The kinds and the elements are in support/kinds.h,
// number() and the lists and views the contract runs on in
// support/contract.h.
//
// Here, what lists and views both have (size, iteration, for_each, [i]),
// lookup by name, and what a list alone reads (its count, front/back, the
// view it takes). What only the lists do is with the behaviour it belongs
// to: the cursor in cursor_test.cpp, adopt() in adopt_test.cpp, moves in
// moves_test.cpp, reset() in host_allocater_test.cpp, the defaults and the
// name width in sizes_test.cpp.

#include <climits>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/contract.h"

namespace trelm_test {
namespace contract {
namespace {

// ---------------------------------------------------------------------------
// What lists and views both have: size, iteration, for_each, [i].

template <class S>
class Readers : public typed_list_test<S> {};

using readers =
    testing::Types<contract_values, contract_values_view, contract_pointers, contract_pointers_view, contract_named,
                   contract_named_view, contract_directory, contract_directory_view>;
TYPED_TEST_SUITE(Readers, readers, by_number);

TYPED_TEST(Readers, EmptyYieldsNothing) {
  using S = TypeParam;
  decltype(auto) r = S::reader(this->l);
  const auto& c = r;
  EXPECT_EQ(r.size(), 0u);
  EXPECT_TRUE(r.empty());
  EXPECT_TRUE(r.begin() == r.end());
  EXPECT_TRUE(c.begin() == c.end());
  EXPECT_TRUE(r.cbegin() == r.cend());
  EXPECT_EQ(r.get(0), nullptr);
  int calls = 0;
  c.for_each([&calls](auto&&...) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TYPED_TEST(Readers, SizeCountsTheElements) {
  using S = TypeParam;
  for (int n : {1, 3, 4, 7}) {
    SCOPED_TRACE(testing::Message() << n << " elements");
    this->fill(n);
    decltype(auto) r = S::reader(this->l);
    EXPECT_EQ(r.size(), static_cast<std::size_t>(n));
    EXPECT_FALSE(r.empty());
    EXPECT_FALSE(std::as_const(r).empty());
  }
}

// Across blocks of 3, with a partial last block: every element once, in
// order, on the reader and on a const reader, by range-for, begin()/end()
// and cbegin()/cend().
TYPED_TEST(Readers, IterationYieldsEveryElementInOrder) {
  using S = TypeParam;
  this->fill(7);
  decltype(auto) r = S::reader(this->l);
  const auto& c = r;
  EXPECT_EQ(iterated(r), upto(7));
  EXPECT_EQ(iterated(c), upto(7));
  std::vector<int> seen;
  for (auto it = r.begin(); it != r.end(); ++it) seen.push_back(number(*it));
  EXPECT_EQ(seen, upto(7));
  seen.clear();
  for (auto it = c.cbegin(); it != c.cend(); ++it) seen.push_back(number(*it));
  EXPECT_EQ(seen, upto(7));
  EXPECT_EQ(std::distance(r.begin(), r.end()), 7);
  EXPECT_EQ(std::distance(c.cbegin(), c.cend()), 7);
}

// it++ returns the position it was at and advances; ++it advances and
// returns the iterator itself. Both step across block boundaries.
TYPED_TEST(Readers, IncrementsStepOneElement) {
  using S = TypeParam;
  this->fill(7);
  decltype(auto) r = S::reader(this->l);
  auto it = r.begin();
  auto old = it++;
  EXPECT_TRUE(old == r.begin());
  EXPECT_TRUE(old != it);
  EXPECT_EQ(number(*old), 0);
  EXPECT_EQ(number(*it), 1);
  auto& same = ++it;
  EXPECT_EQ(&same, &it);
  EXPECT_EQ(number(*it), 2);
  old = it++;  // from the last slot of the first block
  EXPECT_EQ(number(*old), 2);
  EXPECT_EQ(number(*it), 3);

  std::vector<int> seen;
  for (auto p = r.begin(); p != r.end(); p++) seen.push_back(number(*p));
  EXPECT_EQ(seen, upto(7));
  auto last = r.begin();
  for (int k = 0; k < 6; ++k) ++last;
  EXPECT_TRUE(last++ != r.end());
  EXPECT_TRUE(last == r.end());
}

// *it is the element itself (the object in the list, or the stored
// pointer value), the same that [i] reaches; -> reaches the same.
TYPED_TEST(Readers, DereferenceYieldsTheElement) {
  using S = TypeParam;
  this->fill(7);
  decltype(auto) r = S::reader(this->l);
  const auto& c = r;
  static_assert(std::is_same_v<decltype(*r.begin()), typename S::yield>);
  static_assert(std::is_same_v<decltype(*c.begin()), typename S::const_yield>);
  static_assert(std::is_same_v<decltype(*c.cbegin()), typename S::const_yield>);
  int i = 0;
  for (auto it = r.begin(); it != r.end(); ++it, ++i) {
    EXPECT_EQ(id(*it), id(r[static_cast<std::size_t>(i)])) << "element " << i;
    EXPECT_EQ(S::arrow(it), i) << "element " << i;
  }
  i = 0;
  for (auto it = c.cbegin(); it != c.cend(); ++it, ++i) {
    EXPECT_EQ(id(*it), id(c[static_cast<std::size_t>(i)])) << "element " << i;
    EXPECT_EQ(S::arrow(it), i) << "element " << i;
  }
  EXPECT_EQ(i, 7);
}

// for_each() visits what iteration visits: on a list f(element) or
// f(name, element); on a view f(what iteration yields).
TYPED_TEST(Readers, ForEachVisitsEveryElementInOrder) {
  using S = TypeParam;
  for (int n : {1, 3, 4, 7}) {
    SCOPED_TRACE(testing::Message() << n << " elements");
    this->fill(n);
    decltype(auto) r = S::reader(this->l);
    std::vector<int> seen;
    std::vector<const void*> at;
    r.for_each([&](auto&&... e) {
      seen.push_back(number(e...));
      at.push_back(id(std::get<sizeof...(e) - 1>(std::forward_as_tuple(e...))));
    });
    EXPECT_EQ(seen, upto(n));
    for (int i = 0; i < n; ++i) EXPECT_EQ(at[i], id(r[static_cast<std::size_t>(i)]));
    seen.clear();
    std::as_const(r).for_each([&](auto&&... e) { seen.push_back(number(e...)); });
    EXPECT_EQ(seen, upto(n));
  }
}

TYPED_TEST(Readers, IndexInAndOutOfRange) {
  using S = TypeParam;
  this->fill(7);
  decltype(auto) r = S::reader(this->l);
  const auto& c = r;
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(number(r[i]), static_cast<int>(i));
    EXPECT_EQ(number(c[i]), static_cast<int>(i));
  }
  for (std::size_t i :
       {std::size_t{7}, std::size_t{8}, std::size_t{INT_MAX}, std::size_t{INT_MAX} + 1, static_cast<std::size_t>(-1)}) {
    EXPECT_EQ(r.get(i), nullptr) << "index " << i;
    EXPECT_EQ(c.get(i), nullptr) << "index " << i;
    EXPECT_EQ(number(r.get(i < 7 ? i : 0)), 0);
  }
}

// ---------------------------------------------------------------------------
// Lookup by name, on the named lists and their views.

template <class S>
class ReadersFind : public typed_list_test<S> {};

using finders =
    testing::Types<contract_named, contract_named_view, contract_directory, contract_directory_view>;
TYPED_TEST_SUITE(ReadersFind, finders, by_number);

// A hit by const char*, by string_view (zero-terminated or not) and on a
// const reader; a miss, a null key, the empty name and a key longer than
// the field find nothing.
TYPED_TEST(ReadersFind, FindsExactlyTheName) {
  using S = TypeParam;
  this->fill(7);
  decltype(auto) r = S::reader(this->l);
  const auto& c = r;
  for (int k = 0; k < 7; ++k) {
    const std::string name = name_of(k);
    EXPECT_EQ(number(r.find(name.c_str())), k) << name;
    EXPECT_EQ(number(c.find(name.c_str())), k) << name;
    EXPECT_EQ(number(r.find(std::string_view(name))), k) << name;
    EXPECT_EQ(number(c.find(std::string_view(name))), k) << name;
    const std::string longer = name + "x";
    EXPECT_EQ(number(r.find(std::string_view(longer.data(), name.size()))), k) << "a slice of " << longer;
  }
  EXPECT_EQ(r.find("e7"), nullptr);
  EXPECT_EQ(r.find("e"), nullptr);
  EXPECT_EQ(r.find(""), nullptr);
  EXPECT_EQ(r.find(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(c.find(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(r.find(std::string_view()), nullptr);
  EXPECT_EQ(r.find(std::string(S::names + 4, 'e').c_str()), nullptr);
}

// Names need not be unique: the first in insertion order wins, wherever
// the second is.
TYPED_TEST(ReadersFind, TheFirstOfEqualNamesWins) {
  using S = TypeParam;
  this->fill(3);
  ASSERT_TRUE(S::add_named(this->l, 3, "dup"));
  ASSERT_TRUE(S::add_named(this->l, 4, "e1"));  // a later namesake of element 1
  ASSERT_TRUE(S::add_named(this->l, 5, "dup"));
  ASSERT_TRUE(S::add_named(this->l, 6, ""));
  decltype(auto) r = S::reader(this->l);
  EXPECT_EQ(number(r.find("dup")), 3);
  EXPECT_EQ(number(r.find(std::string_view("dup"))), 3);
  EXPECT_EQ(number(r.find("e1")), 1);
  EXPECT_EQ(number(r.find("")), 6) << "the empty name is a name";
}

}  // namespace
}  // namespace contract
}  // namespace trelm_test

// The same behaviour for every typed list of the contract (support/contract.h).
namespace trelm_test {
namespace contract {
namespace {

template <class S>
class ReadersByList : public typed_list_test<S> {};
TYPED_TEST_SUITE(ReadersByList, contract_lists, by_number);

TYPED_TEST(ReadersByList, CountSizeAndEmptyAgree) {
  auto& l = this->l;
  const auto& c = l;
  EXPECT_EQ(c.count(), 0);
  EXPECT_EQ(c.size(), 0u);
  EXPECT_TRUE(c.empty());
  for (int n : {1, 3, 4, 7}) {
    this->fill(n);
    EXPECT_EQ(c.count(), n);
    EXPECT_EQ(c.size(), static_cast<std::size_t>(n));
    EXPECT_FALSE(c.empty());
  }
}

// The first and the last element, with the last in a full block, alone in
// a new block, and in a partial one; on the list and on a const list.
TYPED_TEST(ReadersByList, FrontAndBack) {
  auto& l = this->l;
  const auto& c = l;
  for (int n : {1, 2, 3, 4, 7}) {
    SCOPED_TRACE(testing::Message() << n << " elements");
    this->fill(n);
    EXPECT_EQ(number(l.front()), 0);
    EXPECT_EQ(number(c.front()), 0);
    EXPECT_EQ(number(l.back()), n - 1);
    EXPECT_EQ(number(c.back()), n - 1);
    EXPECT_EQ(id(l.front()), id(l[0]));
    EXPECT_EQ(id(c.back()), id(c[static_cast<std::size_t>(n - 1)]));
  }
}

// A view shows the elements present when it was taken, however many are
// appended after; a view taken later shows those too.
TYPED_TEST(ReadersByList, SnapshotShowsTheElementsWhenTaken) {
  auto& l = this->l;
  const auto empty = l.snapshot();
  this->fill(4);
  const auto four = l.snapshot();
  this->fill(7);
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_TRUE(empty.begin() == empty.end());
  EXPECT_EQ(four.size(), 4u);
  EXPECT_EQ(iterated(four), upto(4));
  EXPECT_EQ(four.get(4), nullptr);
  EXPECT_EQ(iterated(l.snapshot()), upto(7));
}

}  // namespace
}  // namespace contract
}  // namespace trelm_test
