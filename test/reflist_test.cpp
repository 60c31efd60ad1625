// SPDX-License-Identifier: MIT
// The pointer list: values in, the same values out, replace in place.

#include <climits>

#include <gtest/gtest.h>

#include "support/recording_allocater.h"
#include "trelm/trelm.h"

namespace trelm_test {
namespace {

// A list constructed with no arguments, with its blocks in view.
struct open_reflist : trelm::reflist {
  // Expose the inherited head and tail so the tests can see which block is first and which is
  // last.
  void* first_block() const { return head; }
  void* last_block() const { return tail; }
};

TEST(Reflist, DefaultBlocksHold128PointersAndStoreValuesNotWhatTheyPointTo) {
  int xs[300];
  open_reflist l;
  for (int k = 0; k < 128; ++k) ASSERT_TRUE(l.add(&xs[k]));
  EXPECT_EQ(l.first_block(), l.last_block()) << "128 pointers fill one block";
  ASSERT_TRUE(l.add(&xs[128]));
  ASSERT_NE(l.first_block(), l.last_block()) << "the 129th obtains the second";
  // The first block's link sits just past its 128 pointer slots, and it must name the second
  // block.
  EXPECT_EQ(pointer_at(l.first_block(), 128 * sizeof(void*)), l.last_block());
  for (int k = 129; k < 300; ++k) ASSERT_TRUE(l.add(&xs[k]));
  EXPECT_EQ(l.count(), 300);
  EXPECT_EQ(l[l.count() - 1], &xs[299]);
  int i = 0;
  // This walk ends at the first null; none of xs is null, so it takes exactly 300 steps.
  for (void* p = l.first(); p != nullptr; p = l.next()) EXPECT_EQ(p, &xs[i++]);
  EXPECT_EQ(i, 300);
}

TEST(Reflist, NullIsAValueThatStopsANullTerminatedWalk) {
  int a = 1, b = 2;
  trelm::reflist l(4);
  EXPECT_TRUE(l.add(&a));
  EXPECT_TRUE(l.add(nullptr));
  EXPECT_TRUE(l.add(&b));
  EXPECT_EQ(l.count(), 3);
  EXPECT_EQ(l.first(), &a);
  // A loop that stops at null would end here, after only one of the three elements.
  EXPECT_EQ(l.next(), nullptr) << "the stored null";
  EXPECT_EQ(l.next(), &b) << "the walk goes on past it";
  EXPECT_EQ(l[1], nullptr);
}

TEST(Reflist, ReplaceChangesExactlyOneElement) {
  recording_allocater alloc;
  int xs[10], other = 0;
  {
    // Ten pointers at four per block fill 4 + 4 + 2, so three blocks and three requests.
    trelm::reflist l(&alloc, 4);  // three blocks
    for (int& x : xs) l.add(&x);
    // The cursor is left at element 1, so the next() after replace() yields element 2.
    l.first();
    l.next();
    EXPECT_TRUE(l.replace(&other, 2));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(l[i], i == 2 ? static_cast<void*>(&other) : &xs[i]);
    EXPECT_EQ(l.next(), &other) << "the cursor did not move";
    EXPECT_TRUE(l.replace(nullptr, 9));
    EXPECT_EQ(l[9], nullptr);
    EXPECT_EQ(l.count(), 10);

    // Negative indexes, the count itself and the int extremes all fail, and [] gives null for
    // them.
    for (int i : {-1, 10, INT_MIN, INT_MAX}) {
      EXPECT_FALSE(l.replace(&other, i)) << "index " << i;
      EXPECT_EQ(l[i], nullptr) << "index " << i;
    }
    EXPECT_EQ(alloc.requests.size(), 3u);
  }
  // Leaving the scope destroys the list, which must have given back all three blocks.
  EXPECT_TRUE(alloc.balanced());
}

TEST(Reflist, ReplaceOnAnEmptyOrResetListFails) {
  int x = 0;
  trelm::reflist l(2);
  EXPECT_FALSE(l.replace(&x, 0));
  l.add(&x);
  // After reset() the count is zero, so index 0 is out of range again.
  l.reset();
  EXPECT_FALSE(l.replace(&x, 0));
  EXPECT_EQ(l.first(), nullptr);
}

}  // namespace
}  // namespace trelm_test
