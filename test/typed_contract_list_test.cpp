// SPDX-License-Identifier: MIT
// The typed lists' contract, continued from typed_contract_test.cpp: what
// only the lists have, beside their views (the count, the cursor walks,
// front/back, the defaults, snapshot(), adopt(), moves and reset()), and
// what the named lists alone have (walks with names, the name width). The
// kinds, the elements and number() are in support/contract.h.

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/contract.h"
#include "support/recording_allocater.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace contract {
namespace {

// ---------------------------------------------------------------------------
// What only the lists have: the count, the cursor walks, front/back, the
// defaults, snapshot(), untyped(), moves and reset().

template <class S>
class TypedList : public typed_list_test<S> {};

using lists =
    testing::Types<contract_values, contract_pointers, contract_named, contract_directory>;
TYPED_TEST_SUITE(TypedList, lists, by_number);

TYPED_TEST(TypedList, CountSizeAndEmptyAgree) {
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

// first() rewinds and steps, next() steps; at the end both give null and
// the cursor stays put.
TYPED_TEST(TypedList, FirstAndNextWalkTheElements) {
  auto& l = this->l;
  EXPECT_EQ(number(l.first()), -1) << "an empty list";
  EXPECT_EQ(number(l.next()), -1);
  this->fill(7);
  std::vector<int> seen;
  for (auto p = l.first(); p != nullptr; p = l.next()) seen.push_back(number(p));
  EXPECT_EQ(seen, upto(7));
  EXPECT_EQ(l.next(), nullptr);
  EXPECT_EQ(number(l.first()), 0);
  EXPECT_EQ(number(l.next()), 1);
}

// start(n) rewinds for n <= 0 and does nothing at all for n > 0.
TYPED_TEST(TypedList, StartRewindsOnlyForNonPositiveN) {
  auto& l = this->l;
  this->fill(7);
  EXPECT_EQ(number(l.first()), 0);
  EXPECT_EQ(number(l.next()), 1);
  l.start(3);
  EXPECT_EQ(number(l.next()), 2) << "start(n > 0) leaves the cursor alone";
  l.start(1);
  EXPECT_EQ(number(l.next()), 3);
  l.start(INT_MAX);
  EXPECT_EQ(number(l.next()), 4);
  l.start(0);
  EXPECT_EQ(number(l.next()), 0);
  EXPECT_EQ(number(l.next()), 1);
  l.start(INT_MIN);
  EXPECT_EQ(number(l.next()), 0);
}

// Iteration, for_each, [i], front/back, size, snapshot() and find() do not
// move the cursor: a first()/next() walk goes on where it was.
TYPED_TEST(TypedList, CursorFreeMembersLeaveTheWalkAlone) {
  using S = TypeParam;
  auto& l = this->l;
  this->fill(7);
  std::vector<int> walked;
  for (auto p = l.first(); p != nullptr; p = l.next()) {
    walked.push_back(number(p));
    EXPECT_EQ(iterated(l).size(), 7u);
    l.for_each([](auto&&...) {});
    EXPECT_EQ(number(l[6]), 6);
    EXPECT_EQ(number(l.back()), 6);
    EXPECT_EQ(number(l.front()), 0);
    EXPECT_EQ(l.snapshot().size(), 7u);
    if constexpr (S::named) {
      EXPECT_EQ(number(l.find("e5")), 5);
      EXPECT_EQ(l.find("zz"), nullptr);
      EXPECT_EQ(l.find(static_cast<const char*>(nullptr)), nullptr);
    }
  }
  EXPECT_EQ(walked, upto(7));
}

// The first and the last element, with the last in a full block, alone in
// a new block, and in a partial one; on the list and on a const list.
TYPED_TEST(TypedList, FrontAndBack) {
  auto& l = this->l;
  const auto& c = l;
  for (int n : {1, 2, 3, 4, 7}) {
    SCOPED_TRACE(testing::Message() << n << " elements");
    this->fill(n);
    EXPECT_EQ(number(l.front()), 0);
    EXPECT_EQ(number(c.front()), 0);
    EXPECT_EQ(number(l.back()), n - 1);
    EXPECT_EQ(number(c.back()), n - 1);
    EXPECT_EQ(where(l.front()), where(l[0]));
    EXPECT_EQ(where(c.back()), where(c[static_cast<std::size_t>(n - 1)]));
  }
}

// A view shows the elements present when it was taken, however many are
// appended after; a view taken later shows those too.
TYPED_TEST(TypedList, SnapshotShowsTheElementsWhenTaken) {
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

// untyped() is the list itself, read-only; adopt() takes over a list that
// untyped code built: its elements, in order, at the addresses they had,
// found by position, by iteration and (named lists) by name; appends go on
// in its blocks. This list's own elements and blocks are given back first.
TYPED_TEST(TypedList, AdoptTakesOverAnUntypedList) {
  using S = TypeParam;
  auto& l = this->l;
  this->fill(2);
  const auto& u0 = std::as_const(l).untyped();
  EXPECT_EQ(static_cast<const void*>(&u0), static_cast<const void*>(&l));
  EXPECT_EQ(u0.count(), 2);

  auto u = S::make_untyped(&this->a, 3);
  for (int k = 0; k < 7; ++k) ASSERT_TRUE(S::add_untyped(u, k));
  const std::size_t released = this->a.released_blocks().size();
  ASSERT_TRUE(l.adopt(std::move(u)));
  EXPECT_EQ(this->a.released_blocks().size(), released + 1) << "the list's own block went back";
  EXPECT_EQ(u.count(), 0);
  EXPECT_EQ(l.size(), 7u);
  EXPECT_EQ(iterated(l), upto(7));
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(number(l[i]), static_cast<int>(i));
  if constexpr (S::named) {
    for (int k = 0; k < 7; ++k) EXPECT_EQ(number(l.find(name_of(k))), k);
  }
  const std::size_t before = this->a.block_requests().size();
  for (int k = 7; k < 10; ++k) ASSERT_TRUE(S::add(l, k));
  EXPECT_EQ(this->a.block_requests().size(), before + 1) << "two free slots in the last block, then one new block";
  EXPECT_EQ(iterated(l), upto(10));
  l.reset();
  EXPECT_EQ(this->a.outstanding_blocks(), 0u);
}

// adopt() refuses a list whose elements are not this list's, and a table
// it cannot have; both lists are then as they were.
TYPED_TEST(TypedList, AdoptRefusesWhatItCannotTake) {
  using S = TypeParam;
  auto& l = this->l;
  this->fill(2);
  if constexpr (!std::is_same_v<typename S::untyped, trelm::reflist>) {
    typename S::untyped wrong = [&] {
      if constexpr (std::is_same_v<typename S::untyped, trelm::objlist>) {
        return trelm::objlist(&this->a, S::width + 1, 3);
      } else if constexpr (std::is_same_v<typename S::untyped, trelm::namedobjlist>) {
        return trelm::namedobjlist(&this->a, static_cast<int>(sizeof(item)) + 1, 3, S::names);
      } else {
        return trelm::namedreflist(&this->a, 3, 0);
      }
    }();
    EXPECT_FALSE(l.adopt(std::move(wrong)));
    EXPECT_EQ(iterated(l), upto(2));
  }
  auto u = S::make_untyped(&this->a, 3);
  for (int k = 0; k < 4; ++k) ASSERT_TRUE(S::add_untyped(u, k));
  this->a.refuse = 1000;  // no table to be had
  EXPECT_FALSE(l.adopt(std::move(u)));
  this->a.refuse = 0;
  EXPECT_EQ(u.count(), 4);
  EXPECT_EQ(iterated(l), upto(2));
}

// A list moved onto one of another block size takes the source's block
// size: appends fill the source's last block, then obtain blocks of its
// size; index access and iteration step by it. The moved-from list is
// empty and usable, with its sizes.
TYPED_TEST(TypedList, MovesBetweenBlockSizes) {
  using S = TypeParam;
  recording_allocater& a = this->a;
  {
    auto from = S::make(&a, 3);
    auto to = S::make(&a, 5);
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(S::add(from, k));
    for (int k = 0; k < 2; ++k) ASSERT_TRUE(S::add(to, 10 + k));
    to = std::move(from);
    const std::size_t before = a.block_requests().size();
    for (int k = 4; k < 10; ++k) ASSERT_TRUE(S::add(to, k));
    ASSERT_EQ(a.block_requests().size(), before + 2) << "two free slots, then blocks of 3";
    EXPECT_EQ(a.block_requests().back().size, 3 * S::width + kPointerBytes);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(number(to[i]), static_cast<int>(i)) << "index " << i;
    EXPECT_EQ(to.get(10), nullptr);
    EXPECT_EQ(iterated(to), upto(10));
    EXPECT_EQ(number(to.back()), 9);

    EXPECT_TRUE(from.empty());
    EXPECT_TRUE(from.begin() == from.end());
    ASSERT_TRUE(S::add(from, 0));
    EXPECT_EQ(a.block_requests().back().size, 3 * S::width + kPointerBytes) << "the moved-from list keeps its sizes";
    EXPECT_EQ(number(from.front()), 0);

    typename S::list moved(std::move(to));
    EXPECT_TRUE(to.empty());
    const std::size_t now = a.block_requests().size();
    for (int k = 10; k < 13; ++k) ASSERT_TRUE(S::add(moved, k));
    ASSERT_EQ(a.block_requests().size(), now + 1);
    EXPECT_EQ(a.block_requests().back().size, 3 * S::width + kPointerBytes);
    for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(number(moved[i]), static_cast<int>(i)) << "index " << i;
    EXPECT_EQ(iterated(moved), upto(13));
  }
  EXPECT_TRUE(a.balanced());
}

// reset() gives every block back, in chain order; the list is empty and
// takes elements again, and a rewind walks the new ones.
TYPED_TEST(TypedList, ResetGivesEveryBlockBack) {
  using S = TypeParam;
  auto& l = this->l;
  this->fill(7);
  l.first();
  l.reset();
  EXPECT_EQ(this->a.released_blocks(), this->a.granted_blocks());
  EXPECT_EQ(this->a.released_blocks().size(), 3u);
  EXPECT_EQ(this->a.outstanding_blocks(), 0u);
  EXPECT_EQ(l.count(), 0);
  EXPECT_TRUE(l.empty());
  EXPECT_TRUE(l.begin() == l.end());
  EXPECT_EQ(l.get(0), nullptr);
  EXPECT_EQ(l.snapshot().size(), 0u);
  ASSERT_TRUE(S::add(l, 5));
  EXPECT_EQ(number(l.first()), 5);
  EXPECT_EQ(number(l.front()), 5);
  EXPECT_EQ(iterated(l), std::vector<int>{5});
}

// The block size of the default constructor, read where the list keeps it
// (the layout of trelm.h), and blocks of that size filled and a second one
// obtained. named<T> has no default constructor.
template <class S>
class TypedDefaults : public testing::Test {};

using defaulted = testing::Types<contract_values, contract_pointers, contract_directory>;
TYPED_TEST_SUITE(TypedDefaults, defaulted, by_number);

TYPED_TEST(TypedDefaults, DefaultBlockSize) {
  using S = TypeParam;
  auto d = S::make_default();
  EXPECT_EQ(load<int>(&d, S::blocksize_at), S::default_blocks);
  for (int k = 0; k <= S::default_blocks; ++k) ASSERT_TRUE(S::add(d, k));
  EXPECT_EQ(iterated(d), upto(S::default_blocks + 1));
  EXPECT_EQ(number(d[static_cast<std::size_t>(S::default_blocks)]), S::default_blocks);
}

// ---------------------------------------------------------------------------
// What the named lists alone have: walks with names and the name width.

template <class S>
class TypedNamedList : public typed_list_test<S> {};

using named_lists = testing::Types<contract_named, contract_directory>;
TYPED_TEST_SUITE(TypedNamedList, named_lists, by_number);

TYPED_TEST(TypedNamedList, WalksHandOutTheNames) {
  auto& l = this->l;
  const char* n = reinterpret_cast<const char*>(&l);  // any non-null value
  EXPECT_EQ(l.first(&n), nullptr);
  EXPECT_EQ(n, nullptr) << "an empty list stores a null name";
  this->fill(7);
  int k = 0;
  for (auto p = l.first(&n); p != nullptr; p = l.next(&n), ++k) EXPECT_EQ(number(n, p), k);
  EXPECT_EQ(k, 7);
  EXPECT_EQ(n, nullptr);
  EXPECT_EQ(number(l.first(nullptr)), 0) << "a null out-parameter is skipped";
}

// A find() inside a first()/next() walk leaves the walk where it was.
TYPED_TEST(TypedNamedList, FindInsideAWalkLeavesTheWalkAlone) {
  auto& l = this->l;
  this->fill(7);
  std::vector<int> walked;
  for (auto p = l.first(); p != nullptr; p = l.next()) {
    walked.push_back(number(p));
    EXPECT_EQ(number(l.find("e0")), 0);
    EXPECT_EQ(number(l.find(std::string_view("e6"))), 6);
    EXPECT_EQ(l.find("missing"), nullptr);
  }
  EXPECT_EQ(walked, upto(7));
}

// name_capacity() is the field width less its zero: a name that long is
// stored and found, one byte more is refused.
TYPED_TEST(TypedNamedList, NameCapacityIsTheLongestNameStored) {
  using S = TypeParam;
  auto& l = this->l;
  EXPECT_EQ(std::as_const(l).name_capacity(), static_cast<std::size_t>(S::names - 1));
  const std::string fits(static_cast<std::size_t>(S::names - 1), 'f');
  const std::string over(static_cast<std::size_t>(S::names), 'o');
  ASSERT_TRUE(S::add_named(l, 1, fits));
  EXPECT_FALSE(S::add_named(l, 2, over));
  EXPECT_EQ(l.count(), 1);
  EXPECT_EQ(number(l.find(fits.c_str())), 1);
}

// named<T>::name() of an object the list handed out, on a const list as on
// a mutable one: the element's name field, in the list's blocks.
TEST(TypedNamed, NameOfAnObjectThroughAConstList) {
  trelm::named<item> l(trelm::block_size(3), 16);
  for (int k = 0; k < 7; ++k) ASSERT_NE(l.add(item{k, 0}, name_of(k)), nullptr);
  const trelm::named<item>& c = l;
  for (std::size_t i = 0; i < 7; ++i) {
    const char* name = c.name(&c[i]);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name, name_of(static_cast<int>(i)));
    EXPECT_EQ(name, l.name(l.get(i))) << "the same field as through the mutable list";
    EXPECT_EQ(name, static_cast<const char*>(c.untyped().obj(static_cast<int>(i))) - 16);
  }
  EXPECT_EQ(c.name(nullptr), nullptr);
  EXPECT_EQ(l.name(nullptr), nullptr);
}

// directory<T>() and directory<T>(blocks) take names of 64 bytes: 63
// characters are stored and found, 64 are refused.
TEST(TypedDirectory, DefaultNameWidthIs64) {
  struct row {
    const char* constructed;
    trelm::directory<int> dir;
  } rows[] = {{"directory<T>()", trelm::directory<int>()}, {"directory<T>(block_size(4))", trelm::directory<int>(trelm::block_size(4))}};
  for (row& r : rows) {
    SCOPED_TRACE(r.constructed);
    EXPECT_EQ(r.dir.name_capacity(), 63u);
    const std::string n63(63, 'x');
    ASSERT_TRUE(r.dir.add(&targets[1], n63));
    EXPECT_FALSE(r.dir.add(&targets[2], std::string(64, 'y')));
    EXPECT_EQ(r.dir.find(n63), &targets[1]);
    EXPECT_EQ(r.dir.count(), 1);
  }
}

}  // namespace
}  // namespace contract
}  // namespace trelm_test
