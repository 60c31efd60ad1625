// SPDX-License-Identifier: MIT
// Untyped code hands a list over to a typed list (adopt()), which goes on
// appending where the untyped appends stopped: the typed append remembers
// where the last block's free slots are, and the typed list keeps a table
// of its blocks; both must hold for whatever the untyped list left (a full
// last block, a partial one, none), across moves and resets, and the blocks
// must go back in chain order.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/recording_allocater.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

// `untyped` elements 0, 1, 2, ... appended by untyped code to an objlist
// of blocks of `blocksize`, adopted by a values<int>, then `typed` more
// appended to it; every element is checked by index, by iteration, through
// a view and through the untyped list, and no two elements share a slot.
void check_handover(int blocksize, int untyped, int typed) {
  SCOPED_TRACE(testing::Message() << "blocksize " << blocksize << ", " << untyped << " untyped then " << typed
                                  << " typed appends");
  recording_allocater a;
  {
    trelm::objlist u(&a, static_cast<int>(sizeof(int)), blocksize);
    std::vector<const int*> where;
    for (int i = 0; i < untyped; ++i) {
      const void* at = u.add(&i);
      ASSERT_NE(at, nullptr);
      where.push_back(static_cast<const int*>(at));
    }
    trelm::values<int> l(&a, trelm::block_size(7));
    ASSERT_NE(l.add(-1), nullptr);  // its own element goes when it adopts
    ASSERT_TRUE(l.adopt(std::move(u)));
    for (int i = untyped; i < untyped + typed; ++i) {
      const int* at = l.add(i);
      ASSERT_NE(at, nullptr);
      where.push_back(at);
    }
    ASSERT_EQ(l.size(), where.size());
    int i = 0;
    for (const int& x : l) {
      EXPECT_EQ(x, i) << "iteration, element " << i;
      EXPECT_EQ(&x, where[static_cast<std::size_t>(i)]);
      ++i;
    }
    const auto view = l.snapshot();
    for (std::size_t k = 0; k < where.size(); ++k) {
      EXPECT_EQ(&l[k], where[k]) << "[" << k << "]";
      EXPECT_EQ(&view[k], where[k]) << "a view's [" << k << "]";
      EXPECT_EQ(&*(l.begin() + static_cast<std::ptrdiff_t>(k)), where[k]) << "begin() + " << k;
      EXPECT_EQ(l.untyped().obj(static_cast<int>(k)), where[k]);
    }
    const std::size_t blocks = (where.size() + static_cast<std::size_t>(blocksize) - 1) / static_cast<std::size_t>(blocksize);
    EXPECT_EQ(a.block_requests().size(), blocks + 1) << "the untyped blocks, the typed ones after them, and the one it gave back";
    l.reset();
    EXPECT_EQ(a.released_blocks().size(), blocks + 1);
    std::vector<void*> granted = a.granted_blocks(), released = a.released_blocks();
    released.erase(released.begin());  // the typed list's own block, given back by adopt()
    granted.erase(granted.begin() + untyped / blocksize + (untyped % blocksize != 0 ? 1 : 0));
    EXPECT_EQ(released, granted) << "each block once, in chain order";
  }
  EXPECT_TRUE(a.balanced());
}

TEST(Adopt, TypedAppendsGoOnWhereUntypedAppendsStopped) {
  for (int blocksize : {1, 3, 4}) {
    for (int untyped : {0, 1, 2, 3, 4, 5, 8, 9}) {
      for (int typed : {0, 1, 2, 5}) check_handover(blocksize, untyped, typed);
    }
  }
}

// A refused adopt() changes neither list, and the typed list goes on.
TEST(Adopt, ARefusalLeavesBothListsAsTheyWere) {
  recording_allocater a;
  {
    trelm::objlist u(&a, static_cast<int>(sizeof(int)), 2);
    for (int i = 0; i < 5; ++i) ASSERT_NE(u.add(&i), nullptr);
    trelm::values<int> l(&a, trelm::block_size(2));
    ASSERT_NE(l.add(100), nullptr);
    a.refuse = 1;  // the table's first segment
    EXPECT_FALSE(l.adopt(std::move(u)));
    EXPECT_EQ(u.count(), 5);
    EXPECT_EQ(*static_cast<int*>(u.obj(4)), 4);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0], 100);
    ASSERT_NE(l.add(101), nullptr);
    EXPECT_EQ(l[1], 101);

    trelm::objlist wide(&a, static_cast<int>(sizeof(int)) + 1, 2);
    EXPECT_FALSE(l.adopt(std::move(wide))) << "its elements are not ints";
    EXPECT_EQ(l.size(), 2u);
  }
  EXPECT_TRUE(a.balanced());
}

// A block not aligned for T is refused: adopt() checks every block.
struct alignas(8) eight {
  double d;
};

TEST(Adopt, BlocksNotAlignedForTAreRefused) {
  recording_allocater a(4);  // blocks at an address 4 past malloc's
  trelm::objlist u(&a, static_cast<int>(sizeof(eight)), 2);
  const eight d{1.5};
  ASSERT_NE(u.add(const_cast<eight*>(&d)), nullptr);
  trelm::values<eight> l(&a, trelm::block_size(2));
  EXPECT_FALSE(l.adopt(std::move(u)));
  EXPECT_EQ(u.count(), 1);
  trelm::values<float> f(&a, trelm::block_size(2));
  trelm::objlist uf(&a, static_cast<int>(sizeof(float)), 2);
  const float x = 2.5f;
  ASSERT_NE(uf.add(const_cast<float*>(&x)), nullptr);
  EXPECT_TRUE(f.adopt(std::move(uf))) << "4 bytes past malloc's alignment is a float's";
  EXPECT_EQ(f[0], 2.5f);
}

// The slots a typed list remembers belong to its chain: a move hands them
// over with the chain, and reset() and the moved-from list forget them.
TEST(Interleaved, RememberedSlotsFollowTheChain) {
  recording_allocater a;
  {
    trelm::values<int> from(&a, trelm::block_size(4));
    for (int i = 0; i < 2; ++i) ASSERT_NE(from.add(i), nullptr);
    trelm::values<int> to(std::move(from));
    ASSERT_NE(to.add(2), nullptr);  // the third slot of the block `to` took over
    EXPECT_EQ(a.block_requests().size(), 1u) << "no block for an append into a free slot";
    EXPECT_EQ(to[2], 2);
    EXPECT_EQ(&to[2], &to[0] + 2);

    ASSERT_NE(from.add(7), nullptr);  // a fresh chain for the list left empty
    EXPECT_EQ(a.block_requests().size(), 2u);
    EXPECT_EQ(from[0], 7);
    EXPECT_EQ(to[0], 0) << "the appends to the moved-from list did not land in the other's block";

    to = std::move(from);
    EXPECT_EQ(to.size(), 1u);
    EXPECT_EQ(to[0], 7);
    ASSERT_NE(to.add(8), nullptr);
    EXPECT_EQ(&to[1], &to[0] + 1);
    EXPECT_EQ(a.block_requests().size(), 2u);

    to.reset();
    ASSERT_NE(to.add(9), nullptr);
    EXPECT_EQ(a.block_requests().size(), 3u) << "after reset() an append needs a block again";
    EXPECT_EQ(to[0], 9);
    EXPECT_EQ(to.size(), 1u);
  }
  EXPECT_TRUE(a.balanced());
}

}  // namespace
}  // namespace trelm_test
