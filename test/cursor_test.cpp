// SPDX-License-Identifier: MIT
// The cursor of the typed lists (first()/next(), start()): named walks
// yield each element with its name, and find() inside a walk does not
// restart it; what leaves a walk alone; a cursor stopped at the end inside
// a block returns what is appended into its free slots, one that read a
// block's last slot does not follow a block linked later; a move hands the
// cursor over.

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/contract.h"
#include "support/kinds.h"
#include "trelm/trelm.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

// Named iterators and walks yield each element with the name it was
// stored under; find() inside a first()/next() walk does not restart it.
TEST(Cursor, NamedWalksAndFindInsideThem) {
  trelm::named<int> n(trelm::block_size(3), 8);
  trelm::directory<int> d(trelm::block_size(3), 8);
  int objs[10];
  for (int i = 0; i < 10; ++i) {
    ASSERT_NE(n.add(i, name_of(i % 7)), nullptr);
    ASSERT_TRUE(d.add(&objs[i], name_of(i % 7)));
  }
  int k = 0;
  for (auto [name, value] : n) {
    EXPECT_EQ(std::string(name), name_of(k % 7));
    EXPECT_EQ(value, k);
    ++k;
  }
  k = 0;
  const char* name = nullptr;
  for (int* p = n.first(&name); p != nullptr; p = n.next(&name), ++k) {
    EXPECT_EQ(*p, k);
    EXPECT_EQ(std::string(name), name_of(k % 7));
    EXPECT_EQ(*n.find(name_of(6)), 6);
    EXPECT_EQ(d.find(name_of(2)), &objs[2]);
  }
  EXPECT_EQ(k, 10);
  EXPECT_EQ(name, nullptr);
  k = 0;
  for (int* p = d.first(&name); p != nullptr; p = d.next(&name), ++k) {
    EXPECT_EQ(p, &objs[k]);
    EXPECT_EQ(std::string(name), name_of(k % 7));
    EXPECT_EQ(*n.find(name_of(1)), 1);
  }
  EXPECT_EQ(k, 10);
  int calls = 0;
  n.for_each([&](const char* nm, int& v) {
    EXPECT_EQ(std::string(nm), name_of(calls % 7));
    EXPECT_EQ(v, calls);
    ++calls;
  });
  EXPECT_EQ(calls, 10);
}

// The cursor: first() and next() walk every element; a rewind of an empty
// list sees nothing appended later until the next rewind; get(), [],
// iteration and find() leave it where it was.
TEST(Cursor, WalksAndWhatLeavesThemAlone) {
  trelm::values<int> v(trelm::block_size(3));
  EXPECT_EQ(v.first(), nullptr);
  for (int i = 0; i < 7; ++i) ASSERT_NE(v.add(i), nullptr);
  EXPECT_EQ(v.next(), nullptr) << "a rewind of an empty list captured a block";
  int k = 0;
  for (int* p = v.first(); p != nullptr; p = v.next(), ++k) {
    EXPECT_EQ(*p, k);
    EXPECT_EQ(v.get(6), &v[6]);
    for (int x : v) (void)x;
  }
  EXPECT_EQ(k, 7);
  EXPECT_EQ(v.first(), &v[0]);
  EXPECT_EQ(v.next(), &v[1]);
  v.start(1);  // does nothing at all
  EXPECT_EQ(v.next(), &v[2]);
  v.start(0);
  EXPECT_EQ(v.next(), &v[0]);

  trelm::pointers<int> p(trelm::block_size(2));
  int objs[5];
  for (int& o : objs) ASSERT_TRUE(p.add(&o));
  ASSERT_TRUE(p.add(nullptr));
  ASSERT_TRUE(p.replace(&objs[0], 5));
  EXPECT_FALSE(p.replace(&objs[0], 6));
  EXPECT_FALSE(p.replace(&objs[0], static_cast<std::size_t>(-1)));
  k = 0;
  for (int* q = p.first(); q != nullptr; q = p.next(), ++k) EXPECT_EQ(q, k < 5 ? &objs[k] : &objs[0]);
  EXPECT_EQ(k, 6);
}

// A cursor that stopped at the end inside a block returns the elements
// appended afterwards into that block's free slots; one that read a
// block's last slot does not follow a block linked later, reserved or not.
TEST(Cursor, AppendsBehindTheCursor) {
  for (bool reserved : {false, true}) {
    SCOPED_TRACE(reserved);
    trelm::named<int> n(trelm::block_size(4), 8);
    ASSERT_NE(n.add(0, "a"), nullptr);
    ASSERT_NE(n.add(1, "b"), nullptr);
    if (reserved) {
      ASSERT_TRUE(n.reserve(10));
    }
    ASSERT_NE(n.first(), nullptr);
    ASSERT_NE(n.next(), nullptr);
    EXPECT_EQ(n.next(), nullptr);
    ASSERT_NE(n.add(2, "c"), nullptr);
    ASSERT_NE(n.add(3, "d"), nullptr);
    const char* name = nullptr;
    int* p = n.next(&name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 2);
    EXPECT_STREQ(name, "c");
    p = n.next();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 3);
    ASSERT_NE(n.add(4, "e"), nullptr);
    EXPECT_EQ(n.next(&name), nullptr);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(*n.first(), 0);
  }
}

// A move hands the cursor over; the moved-from list needs a rewind before
// its next walk.
TEST(Cursor, MoveHandsTheCursorOver) {
  trelm::values<int> v(trelm::block_size(2));
  for (int i = 0; i < 5; ++i) ASSERT_NE(v.add(i), nullptr);
  ASSERT_NE(v.first(), nullptr);
  ASSERT_NE(v.next(), nullptr);
  trelm::values<int> w(std::move(v));
  int* p = w.next();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, 2);
  EXPECT_EQ(v.next(), nullptr);
  ASSERT_NE(v.add(9), nullptr);
  EXPECT_EQ(v.next(), nullptr);
  ASSERT_NE(v.first(), nullptr);
  EXPECT_EQ(*v.get(0), 9);
}

}  // namespace
}  // namespace trelm_test

// The same behaviour for every typed list of the contract (support/contract.h).
namespace trelm_test {
namespace contract {
namespace {

template <class S>
class CursorByList : public typed_list_test<S> {};
TYPED_TEST_SUITE(CursorByList, contract_lists, by_number);

// first() rewinds and steps, next() steps; at the end both give null and
// the cursor stays put.
TYPED_TEST(CursorByList, FirstAndNextWalkTheElements) {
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
TYPED_TEST(CursorByList, StartRewindsOnlyForNonPositiveN) {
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
TYPED_TEST(CursorByList, CursorFreeMembersLeaveTheWalkAlone) {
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

template <class S>
class CursorByNamedList : public typed_list_test<S> {};
using cursor_named_lists = testing::Types<contract_named, contract_directory>;
TYPED_TEST_SUITE(CursorByNamedList, cursor_named_lists, by_number);

TYPED_TEST(CursorByNamedList, WalksHandOutTheNames) {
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

// A find() inside a first()/next() walk leaves the walk where it was; a
// const list finds as the list does.
TYPED_TEST(CursorByNamedList, FindInsideAWalkLeavesTheWalkAlone) {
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
  // And on a const list.
  const auto& c = l;
  EXPECT_EQ(number(c.find("e3")), 3);
  EXPECT_EQ(c.find("missing"), nullptr);
  EXPECT_EQ(c.find(static_cast<const char*>(nullptr)), nullptr);
}

}  // namespace
}  // namespace contract
}  // namespace trelm_test
