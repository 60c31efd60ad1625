// SPDX-License-Identifier: MIT
// Blocks of 65,536 to about a million elements, powers of two and a prime:
// element i is at position i through [i], get(i), begin() + i, it[n],
// steps across block boundaries in both directions, reverse iteration,
// views and the untyped list, where the slot within the block and the
// block's number take more than 16 bits.

#include <cstddef>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "trelm/typed.h"

namespace trelm_test {
namespace {

unsigned char value_at(std::size_t i) { return static_cast<unsigned char>(i * 7 + (i >> 16)); }

TEST(LargeBlocks, EveryPositionAcrossBlockBoundaries) {
  for (int bs : {1 << 16, 1 << 20, 1000003}) {
    SCOPED_TRACE(testing::Message() << "blocks of " << bs);
    const std::size_t b = static_cast<std::size_t>(bs);
    const std::size_t n = 2 * b + 5;
    trelm::values<unsigned char> l{trelm::block_size(bs)};
    ASSERT_GE(l.max_size(), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(l.push_back(value_at(i)));
    ASSERT_EQ(l.size(), n);
    // The positions around each boundary, and a few inside the blocks.
    std::vector<std::size_t> probe = {0, 1, b / 2, b + b / 3, n - 1};
    for (std::size_t k = 1; k <= 2; ++k) {
      for (std::size_t d = 0; d < 3; ++d) {
        probe.push_back(k * b - 1 - d);
        probe.push_back(k * b + d);
      }
    }
    const auto v = l.snapshot();
    const trelm::objlist& u = l.untyped();
    for (std::size_t i : probe) {
      SCOPED_TRACE(testing::Message() << "element " << i);
      const unsigned char want = value_at(i);
      ASSERT_EQ(l[i], want);
      ASSERT_EQ(*l.get(i), want);
      ASSERT_EQ(*(l.begin() + static_cast<std::ptrdiff_t>(i)), want);
      ASSERT_EQ(l.begin()[static_cast<std::ptrdiff_t>(i)], want);
      ASSERT_EQ(*(l.end() - static_cast<std::ptrdiff_t>(n - i)), want);
      ASSERT_EQ(v[i], want);
      ASSERT_EQ(v.begin()[static_cast<std::ptrdiff_t>(i)], want);
      ASSERT_EQ(static_cast<const unsigned char*>(u.obj(static_cast<int>(i))), &l[i]);
      // One step on and one back, from an iterator placed there.
      auto it = l.begin() + static_cast<std::ptrdiff_t>(i);
      if (i + 1 < n) {
        ++it;
        ASSERT_EQ(*it, value_at(i + 1));
        --it;
      }
      if (i > 0) {
        --it;
        ASSERT_EQ(*it, value_at(i - 1));
        ++it;
      }
      ASSERT_EQ(it - l.begin(), static_cast<std::ptrdiff_t>(i));
      ASSERT_EQ(std::distance(it, l.end()), static_cast<std::ptrdiff_t>(n - i));
    }
    // A walk backwards across both boundaries, and one forwards.
    std::size_t i = n;
    for (auto r = l.rbegin(); r != l.rend(); ++r) {
      --i;
      if (*r != value_at(i)) FAIL() << "reverse walk, element " << i;
    }
    ASSERT_EQ(i, 0u);
    for (unsigned char c : v) {
      if (c != value_at(i)) FAIL() << "a view's walk, element " << i;
      ++i;
    }
    ASSERT_EQ(i, n);
  }
}

}  // namespace
}  // namespace trelm_test
