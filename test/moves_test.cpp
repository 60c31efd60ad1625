// SPDX-License-Identifier: MIT
// Moves of the typed lists: the moved-from list keeps its sizes and its
// allocater and is usable at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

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
