// SPDX-License-Identifier: MIT
// Typed and untyped appends to one list, interleaved: the typed append
// remembers where the last block's free slots are, and the typed list a
// table of its blocks; both must stay true whatever the untyped list did in
// between (appends into the same block, appends that opened new blocks,
// which the table holds only from the next typed append that needs a
// block on), across moves and resets.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/recording_allocater.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

// One step of a script: who appends, typed or untyped.
enum class by { typed, untyped };

// Appends 0, 1, 2, ... by the given hands in turn to values<int> with
// blocks of `blocksize`, then checks every element by index, by iteration
// and by the untyped walk, and that no two elements share a slot.
void check_script(int blocksize, const std::vector<by>& hands) {
  SCOPED_TRACE(testing::Message() << "blocksize " << blocksize << ", " << hands.size() << " appends");
  trelm::values<int> l(blocksize);
  std::vector<const int*> where;
  for (std::size_t i = 0; i < hands.size(); ++i) {
    int v = static_cast<int>(i);
    const void* at = hands[i] == by::typed ? static_cast<const void*>(l.add(v)) : l.untyped().add(&v);
    ASSERT_NE(at, nullptr) << "append " << i;
    where.push_back(static_cast<const int*>(at));
  }
  ASSERT_EQ(l.size(), hands.size());
  int i = 0;
  for (const int& x : l) {
    EXPECT_EQ(x, i) << "iteration, element " << i;
    EXPECT_EQ(&x, where[static_cast<std::size_t>(i)]);
    ++i;
  }
  const auto view = l.snapshot();
  for (std::size_t k = 0; k < hands.size(); ++k) {
    EXPECT_EQ(l[k], where[k]) << "[" << k << "]";
    EXPECT_EQ(view[k], where[k]) << "a view's [" << k << "]";
    EXPECT_EQ(&*(l.begin() + static_cast<std::ptrdiff_t>(k)), where[k]) << "begin() + " << k;
    EXPECT_EQ(l.untyped().obj(static_cast<int>(k)), where[k]);
  }
}

TEST(Interleaved, TypedAppendsFindTheSlotsUntypedAppendsLeft) {
  const by t = by::typed, u = by::untyped;
  for (int blocksize : {1, 3, 4}) {
    check_script(blocksize, {t, u, t, u, u, t, t, t, u, t});
    check_script(blocksize, {u, t, t, u, u, u, u, u, u, t, t});  // untyped opens blocks the typed one never saw
    check_script(blocksize, {t, t, t, t, u, u, u, u, t});
    check_script(blocksize, {u, u, u, u, u, t});
    // Blocks that no typed append has recorded yet: reached through links.
    check_script(blocksize, {t, u, u, u, u, u, u, u, u, u});
    check_script(blocksize, {u, u, u, u, u, u, u});
  }
}

// A typed list gives its blocks back in chain order, those the table holds
// and those untyped appends linked after them alike, whether reset() or
// the destructor does it.
TEST(Interleaved, BlocksGoBackInChainOrderRecordedOrNot) {
  for (bool by_reset : {true, false}) {
    SCOPED_TRACE(by_reset ? "reset()" : "destructor");
    recording_allocater a;
    {
      trelm::values<int> l(&a, 2);
      for (int i = 0; i < 5; ++i) {
        int v = i;
        ASSERT_NE(i % 2 == 0 ? static_cast<const void*>(l.add(v)) : l.untyped().add(&v), nullptr);
      }
      for (int i = 5; i < 9; ++i) ASSERT_NE(l.untyped().add(&i), nullptr);  // blocks no typed append recorded
      EXPECT_EQ(*l[8], 8);
      if (by_reset) {
        l.reset();
        EXPECT_EQ(a.released_blocks(), a.granted_blocks());
      }
    }
    EXPECT_EQ(a.released_blocks(), a.granted_blocks()) << "each block once, in chain order";
    EXPECT_TRUE(a.balanced());
  }
}

// The slots a typed list remembers belong to its chain: a move hands them
// over with the chain, and reset() and the moved-from list forget them.
TEST(Interleaved, RememberedSlotsFollowTheChain) {
  recording_allocater a;
  {
    trelm::values<int> from(&a, 4);
    for (int i = 0; i < 2; ++i) ASSERT_NE(from.add(i), nullptr);
    trelm::values<int> to(std::move(from));
    ASSERT_NE(to.add(2), nullptr);  // the third slot of the block `to` took over
    EXPECT_EQ(a.block_requests().size(), 1u) << "no block for an append into a free slot";
    EXPECT_EQ(*to[2], 2);
    EXPECT_EQ(to[2], to[0] + 2);

    ASSERT_NE(from.add(7), nullptr);  // a fresh chain for the list left empty
    EXPECT_EQ(a.block_requests().size(), 2u);
    EXPECT_EQ(*from[0], 7);
    EXPECT_EQ(*to[0], 0) << "the appends to the moved-from list did not land in the other's block";

    to = std::move(from);
    EXPECT_EQ(to.size(), 1u);
    EXPECT_EQ(*to[0], 7);
    ASSERT_NE(to.add(8), nullptr);
    EXPECT_EQ(to[1], to[0] + 1);
    EXPECT_EQ(a.block_requests().size(), 2u);

    to.reset();
    ASSERT_NE(to.add(9), nullptr);
    EXPECT_EQ(a.block_requests().size(), 3u) << "after reset() an append needs a block again";
    EXPECT_EQ(*to[0], 9);
    EXPECT_EQ(to.size(), 1u);
  }
  EXPECT_TRUE(a.balanced());
}

}  // namespace
}  // namespace trelm_test
