// SPDX-License-Identifier: MIT
// Moves of the typed lists: the moved-from list keeps its sizes and its
// allocater and is usable at once.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>

#include "support/contract.h"
#include "support/kinds.h"
#include "trelm/trelm.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

// A moved-from list is empty and usable with its sizes and allocater; the
// target keeps the elements at their addresses, and iterators taken from
// it after the move walk them.
TEST(Moves, MovedFromListKeepsSizesAndAllocater) {
  recording_allocater a, b;
  trelm::named<int> n(&a, trelm::block_size(3), 8);
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(add_one(n, i));
  ASSERT_TRUE(n.reserve(10));
  int* third = &n[2];
  trelm::named<int> m(std::move(n));
  EXPECT_EQ(&m[2], third);
  EXPECT_EQ(m.find("e2"), third);
  EXPECT_TRUE(n.empty());
  EXPECT_EQ(n.find("e2"), nullptr);
  EXPECT_EQ(n.name_capacity(), 7u);
  const int asked = a.calls();
  ASSERT_TRUE(add_one(n, 50));
  EXPECT_GT(a.calls(), asked);
  EXPECT_EQ(*n.find("e50"), 50);
  // The target's reserved room survives the move.
  a.refuse_if = [](int, int, const std::string&) { return true; };
  for (int i = 7; i < 17; ++i) ASSERT_TRUE(add_one(m, i));
  a.refuse_if = nullptr;
  trelm::named<int> o(&b, trelm::block_size(5), 8);
  ASSERT_TRUE(add_one(o, 1));
  o = std::move(m);
  EXPECT_EQ(b.outstanding(), 0u);
  EXPECT_EQ(o.size(), 17u);
  int k = 0;
  for (auto [name, v] : o) EXPECT_EQ(v, k++);
  trelm::named<int>& same = o;
  o = std::move(same);
  EXPECT_EQ(o.size(), 17u);
}

}  // namespace
}  // namespace trelm_test

// The same behaviour for every typed list of the contract (support/contract.h).
namespace trelm_test {
namespace contract {
namespace {

template <class S>
class MovesByList : public typed_list_test<S> {};
TYPED_TEST_SUITE(MovesByList, contract_lists, by_number);

// A list moved onto one of another block size takes the source's block
// size: appends fill the source's last block, then obtain blocks of its
// size; index access and iteration step by it. The moved-from list is
// empty and usable, with its sizes.
TYPED_TEST(MovesByList, BetweenBlockSizes) {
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

}  // namespace
}  // namespace contract
}  // namespace trelm_test
