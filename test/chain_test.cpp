// The block chain as the lists expose it: block sizes and links, the index
// walk, the cursor rules, failure to obtain a block, sizes that cannot work,
// release order, and moving a chain between lists.

#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/recording_allocater.h"
#include "trelm/trelm.h"

namespace trelm_test {
namespace {

using trelm::objlist;
using trelm::reflist;

// Exposes the count field so that a test can stand a list at INT_MAX
// elements without storing two billion of them.
struct countable : objlist {
  using objlist::objlist;
  void setcount(int n) { elemcount = n; }
};

std::vector<unsigned char> pattern(int elemsize, int k) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(elemsize));
  for (int j = 0; j < elemsize; ++j) bytes[j] = static_cast<unsigned char>(k * 31 + j + 1);
  return bytes;
}

void* token(int k) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(k) * 8 + 8); }

struct shape {
  int elemsize;
  int blocksize;
  int count;
  int misalign;  // offset of each block from a malloc'd address
};

// Element sizes 1, 12, 13 and others put the link at an unaligned offset; an odd
// misalignment puts every slot and link at an odd address.
const shape kShapes[] = {
    {1, 1, 5, 0},   {1, 4, 9, 0},    {12, 4, 8, 0},   {12, 4, 9, 0},  {13, 3, 10, 1},
    {kPointerBytes, 128, 300, 0}, {8, 1, 3, 3}, {100, 7, 50, 0}, {3, 5, 0, 0},
    // Each side of every width where the element copy changes method:
    // bytes below 8, words 8-16, 17-32, 33-64, 64-byte runs to 256, memcpy.
    {7, 3, 7, 1},   {16, 4, 6, 1},   {17, 4, 9, 0},   {31, 3, 7, 0},  {32, 3, 7, 1},
    {33, 3, 7, 1},  {40, 2, 5, 0},   {63, 2, 5, 1},   {64, 2, 5, 0},  {65, 2, 5, 0},
    {128, 3, 7, 0}, {129, 2, 5, 1},  {200, 3, 4, 1},  {256, 2, 5, 0}, {257, 2, 3, 1},
};

TEST(Chain, ValueListBlocksLinksIndexWalkAndRelease) {
  for (const shape& s : kShapes) {
    SCOPED_TRACE(testing::Message() << "elemsize " << s.elemsize << " blocksize " << s.blocksize
                                    << " count " << s.count << " misalign " << s.misalign);
    recording_allocater a(s.misalign);
    std::vector<void*> added;
    {
      objlist l(&a, s.elemsize, s.blocksize);
      EXPECT_TRUE(a.requests.empty()) << "a constructor obtains nothing";
      for (int k = 0; k < s.count; ++k) {
        void* p = l.add(pattern(s.elemsize, k).data());
        ASSERT_NE(p, nullptr);
        added.push_back(p);
        EXPECT_EQ(l.count(), k + 1);
      }

      const int blocks = (s.count + s.blocksize - 1) / s.blocksize;
      ASSERT_EQ(a.requests.size(), static_cast<std::size_t>(blocks));
      for (const auto& r : a.requests) {
        EXPECT_EQ(r.size, s.elemsize * s.blocksize + kPointerBytes);
        EXPECT_TRUE(r.tagged);
        EXPECT_EQ(r.tag, "objlist::block");
      }
      const std::vector<void*> chain = a.granted();
      const std::size_t linkat = static_cast<std::size_t>(s.elemsize) * s.blocksize;
      for (int b = 0; b < blocks; ++b) {
        EXPECT_EQ(pointer_at(chain[b], linkat), b + 1 < blocks ? chain[b + 1] : nullptr);
      }
      // An append writes its element's bytes and no others: the free slots
      // of the last block still hold the allocater's poison.
      if (blocks > 0) {
        const auto* last = static_cast<const unsigned char*>(chain.back());
        const std::size_t used = static_cast<std::size_t>(s.elemsize) * (s.count - (blocks - 1) * s.blocksize);
        for (std::size_t j = used; j < linkat; ++j) {
          ASSERT_EQ(last[j], 0xA5) << "free byte " << j << " of the last block was written";
        }
      }

      // Element i is in block i / blocksize at slot i % blocksize, holds its
      // bytes, and the walk meets the elements in the same order.
      void* walked = l.first();
      for (int i = 0; i < s.count; ++i) {
        auto* expected = static_cast<unsigned char*>(chain[i / s.blocksize]) +
                         (i % s.blocksize) * s.elemsize;
        EXPECT_EQ(l.obj(i), expected);
        EXPECT_EQ(l[i], expected);
        EXPECT_EQ(added[i], expected);
        EXPECT_EQ(walked, expected);
        EXPECT_EQ(std::memcmp(expected, pattern(s.elemsize, i).data(), s.elemsize), 0);
        walked = l.next();
      }
      EXPECT_EQ(walked, nullptr);
      EXPECT_EQ(l.next(), nullptr);
      EXPECT_EQ(l.obj(-1), nullptr);
      EXPECT_EQ(l.obj(s.count), nullptr);
      EXPECT_EQ(l.obj(INT_MIN), nullptr);
      EXPECT_EQ(l.obj(INT_MAX), nullptr);

      l.reset();
      EXPECT_EQ(l.count(), 0);
      EXPECT_EQ(l.obj(0), nullptr);
      EXPECT_EQ(a.releases, chain) << "released once each, first block first";

      // A fresh chain after the reset, given back by the destructor.
      ASSERT_NE(l.add(pattern(s.elemsize, 99).data()), nullptr);
      EXPECT_EQ(l.first(), l.obj(0));
    }
    EXPECT_TRUE(a.balanced());
  }
}

TEST(Chain, PointerListBlocksLinksIndexWalkAndRelease) {
  for (const shape& s : kShapes) {
    SCOPED_TRACE(testing::Message() << "blocksize " << s.blocksize << " count " << s.count
                                    << " misalign " << s.misalign);
    recording_allocater a(s.misalign);
    {
      reflist l(&a, s.blocksize);
      for (int k = 0; k < s.count; ++k) ASSERT_TRUE(l.add(token(k)));
      const int blocks = (s.count + s.blocksize - 1) / s.blocksize;
      ASSERT_EQ(a.requests.size(), static_cast<std::size_t>(blocks));
      for (const auto& r : a.requests) {
        EXPECT_EQ(r.size, (s.blocksize + 1) * kPointerBytes);
        EXPECT_FALSE(r.tagged) << "pointer lists request blocks with a null tag";
      }
      const std::vector<void*> chain = a.granted();
      const std::size_t linkat = static_cast<std::size_t>(kPointerBytes) * s.blocksize;
      for (int b = 0; b < blocks; ++b) {
        EXPECT_EQ(pointer_at(chain[b], linkat), b + 1 < blocks ? chain[b + 1] : nullptr);
      }
      void* walked = l.first();
      for (int i = 0; i < s.count; ++i) {
        EXPECT_EQ(pointer_at(chain[i / s.blocksize], (i % s.blocksize) * kPointerBytes), token(i));
        EXPECT_EQ(l[i], token(i));
        EXPECT_EQ(walked, token(i));
        walked = l.next();
      }
      EXPECT_EQ(walked, nullptr);
      EXPECT_EQ(l[s.count], nullptr);
    }
    EXPECT_EQ(a.releases, a.granted()) << "the destructor releases in chain order";
  }
}

TEST(Chain, RewindOfEmptyListSeesNoLaterAppendsUntilNextRewind) {
  int v = 7;
  objlist l(sizeof v, 4);
  l.start(0);
  for (int k = 0; k < 6; ++k) l.add(&v);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(l.next(), nullptr) << "step " << k;
  l.add(&v);
  EXPECT_EQ(l.next(), nullptr);
  l.start(0);
  EXPECT_EQ(l.next(), l.obj(0));
}

TEST(Chain, CursorOnLastSlotOfLastBlockMissesNewBlock) {
  int v = 1;
  objlist l(sizeof v, 2);
  l.add(&v);
  l.add(&v);
  EXPECT_EQ(l.first(), l.obj(0));
  EXPECT_EQ(l.next(), l.obj(1));  // last slot of the last block
  l.add(&v);
  l.add(&v);
  EXPECT_EQ(l.next(), nullptr);
  EXPECT_EQ(l.next(), nullptr);
  EXPECT_EQ(l.next(), nullptr) << "at the end the cursor stays put";
  EXPECT_EQ(l.first(), l.obj(0));
  EXPECT_EQ(l.next(), l.obj(1));
  EXPECT_EQ(l.next(), l.obj(2)) << "a rewind sees the new block";
}

TEST(Chain, CursorFollowsTheLinkAsItIsWhenLeavingABlock) {
  int v = 1;
  objlist l(sizeof v, 4);
  l.add(&v);
  EXPECT_EQ(l.first(), l.obj(0));
  l.add(&v);
  l.add(&v);
  EXPECT_EQ(l.next(), l.obj(1)) << "appends into the cursor's block are seen";
  EXPECT_EQ(l.next(), l.obj(2));
  l.add(&v);  // fills the block
  l.add(&v);  // second block, linked before the cursor leaves the first
  EXPECT_EQ(l.next(), l.obj(3));
  EXPECT_EQ(l.next(), l.obj(4));
  EXPECT_EQ(l.next(), nullptr);
}

TEST(Chain, StepAfterResetReadsNoReleasedBlock) {
  recording_allocater a;
  int v = 3;
  objlist l(&a, sizeof v, 4);
  for (int k = 0; k < 6; ++k) l.add(&v);
  l.first();
  l.next();  // cursor inside the first block
  l.reset();
  for (int k = 0; k < 6; ++k) l.add(&v);
  // The released block is gone (the allocater freed it); a step may not
  // read it, and without a rewind there is no block to step in.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(l.next(), nullptr) << "step " << k;
  EXPECT_EQ(l.first(), l.obj(0));
}

TEST(Chain, StartRewindsOnlyForNonPositiveN) {
  int v[5] = {10, 11, 12, 13, 14};
  objlist l(sizeof(int), 2);
  for (int& x : v) l.add(&x);
  auto at = [](void* p) { return *static_cast<int*>(p); };
  EXPECT_EQ(at(l.first()), 10);
  EXPECT_EQ(at(l.next()), 11);
  l.start(3);
  EXPECT_EQ(at(l.next()), 12) << "start(n > 0) leaves the cursor alone";
  l.start(INT_MAX);
  EXPECT_EQ(at(l.next()), 13);
  l.start(INT_MIN);
  EXPECT_EQ(at(l.next()), 10);
  l.start(0);
  EXPECT_EQ(at(l.next()), 10);
  EXPECT_EQ(at(l.obj(4)), 14) << "the index walk does not move the cursor";
  EXPECT_EQ(at(l.next()), 11);
}

TEST(Chain, RefusedBlockLeavesListUnchangedAndLaterAppendLinksIt) {
  recording_allocater a;
  int v[3] = {1, 2, 3};
  {
    objlist l(&a, sizeof(int), 2);
    a.refuse = 1;
    EXPECT_EQ(l.add(&v[0]), nullptr) << "no first block";
    EXPECT_EQ(l.count(), 0);
    EXPECT_EQ(l.first(), nullptr);
    ASSERT_NE(l.add(&v[0]), nullptr);
    ASSERT_NE(l.add(&v[1]), nullptr);

    a.refuse = 1;
    EXPECT_EQ(l.add(&v[2]), nullptr) << "no second block";
    EXPECT_EQ(l.count(), 2);
    EXPECT_EQ(pointer_at(a.granted()[0], 2 * sizeof(int)), nullptr);
    EXPECT_EQ(l.obj(2), nullptr);

    int* third = static_cast<int*>(l.add(&v[2]));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(pointer_at(a.granted()[0], 2 * sizeof(int)), a.granted()[1]);
    EXPECT_EQ(l.obj(2), third);
    l.first();
    l.next();
    EXPECT_EQ(l.next(), third);
    EXPECT_EQ(a.requests.size(), 4u);
  }
  EXPECT_TRUE(a.balanced());

  recording_allocater none;
  none.refuse = INT_MAX;
  reflist r(&none, 4);
  EXPECT_FALSE(r.add(nullptr));
  EXPECT_EQ(r.count(), 0);
  EXPECT_EQ(none.releases.size(), 0u);
}

TEST(Chain, SizesThatCannotWorkStoreNothingAndRequestNothing) {
  struct bad {
    int elemsize;
    int blocksize;
  } const rows[] = {
      {0, 4},       {-1, 4},           {INT_MIN, 4},    {4, 0},
      {4, -3},      {4, INT_MIN},      {INT_MAX, 2},    {1 << 16, 1 << 15},
      {INT_MAX - kPointerBytes + 1, 1},  // block bytes are INT_MAX + 1
      {1, INT_MAX},
  };
  char obj[8] = {};
  for (const bad& row : rows) {
    SCOPED_TRACE(testing::Message() << "elemsize " << row.elemsize << " blocksize " << row.blocksize);
    recording_allocater a;
    objlist l(&a, row.elemsize, row.blocksize);
    // Only the first element's bytes are ever read, and only on success.
    EXPECT_EQ(l.add(obj), nullptr);
    EXPECT_EQ(l.count(), 0);
    EXPECT_EQ(l.first(), nullptr);
    EXPECT_EQ(l.obj(0), nullptr);
    EXPECT_TRUE(a.requests.empty());
  }
  for (int blocksize : {0, -1, INT_MIN, INT_MAX / kPointerBytes}) {
    SCOPED_TRACE(testing::Message() << "reflist blocksize " << blocksize);
    recording_allocater a;
    reflist l(&a, blocksize);
    EXPECT_FALSE(l.add(obj));
    EXPECT_EQ(l.count(), 0);
    EXPECT_FALSE(l.replace(obj, 0));
    EXPECT_TRUE(a.requests.empty());
  }
}

TEST(Chain, LargestBlockThatFitsIsRequested) {
  recording_allocater a;
  a.refuse = 1;  // record the request, hand out nothing
  objlist l(&a, INT_MAX - kPointerBytes, 1);
  char obj = 0;
  EXPECT_EQ(l.add(&obj), nullptr);
  ASSERT_EQ(a.requests.size(), 1u);
  EXPECT_EQ(a.requests[0].size, INT_MAX);
}

TEST(Chain, NullObjectAndFullCountStoreNothing) {
  recording_allocater a;
  countable l(&a, 4, 4);
  EXPECT_EQ(l.add(nullptr), nullptr);
  l.setcount(INT_MAX);
  int v = 0;
  EXPECT_EQ(l.add(&v), nullptr);
  EXPECT_EQ(l.count(), INT_MAX);
  l.setcount(0);
  EXPECT_TRUE(a.requests.empty());
}

TEST(Chain, MoveHandsOverChainAndCursorAndLeavesSourceEmptyAndUsable) {
  recording_allocater a;
  int v[5] = {1, 2, 3, 4, 5};
  {
    objlist from(&a, sizeof(int), 2);
    for (int& x : v) from.add(&x);
    void* third = from.obj(2);
    from.first();
    from.next();

    objlist to(std::move(from));
    EXPECT_EQ(to.count(), 5);
    EXPECT_EQ(to.obj(2), third) << "elements do not move";
    EXPECT_EQ(to.next(), third) << "the cursor comes along";
    EXPECT_EQ(from.count(), 0);
    EXPECT_EQ(from.first(), nullptr);
    EXPECT_EQ(from.next(), nullptr);

    // The source keeps its sizes and allocater.
    std::size_t before = a.requests.size();
    ASSERT_NE(from.add(&v[0]), nullptr);
    ASSERT_EQ(a.requests.size(), before + 1);
    EXPECT_EQ(a.requests.back().size, 2 * static_cast<int>(sizeof(int)) + kPointerBytes);

    // Assignment gives the target's own blocks back first.
    std::vector<void*> tochain = a.granted();
    tochain.pop_back();  // the block `from` just obtained
    to = std::move(from);
    EXPECT_EQ(a.releases, tochain);
    EXPECT_EQ(to.count(), 1);
    EXPECT_EQ(*static_cast<int*>(to.first()), 1);
    EXPECT_EQ(from.count(), 0);

    objlist& self = to;
    to = std::move(self);
    EXPECT_EQ(to.count(), 1);
  }
  EXPECT_TRUE(a.balanced());

  recording_allocater b;
  {
    reflist from(&b, 3);
    for (int k = 0; k < 7; ++k) from.add(token(k));
    reflist to(&b, 3);
    to.add(token(100));
    to = std::move(from);
    EXPECT_EQ(to.count(), 7);
    EXPECT_EQ(to[6], token(6));
    EXPECT_EQ(from.count(), 0);
    EXPECT_TRUE(from.add(token(1)));
    reflist moved(std::move(to));
    EXPECT_EQ(moved.first(), token(0));
  }
  EXPECT_TRUE(b.balanced());
}

// Each list gives its blocks back to the allocater they came from: after a
// move assignment between lists with different allocaters, the target's old
// blocks go to its old allocater and the blocks it took over to theirs.
TEST(Chain, MoveAssignmentReleasesEachBlockToItsOwnAllocater) {
  recording_allocater mine, theirs;
  int v = 7;
  {
    objlist to(&mine, sizeof v, 2);
    objlist from(&theirs, sizeof v, 2);
    for (int k = 0; k < 3; ++k) to.add(&v);
    for (int k = 0; k < 5; ++k) from.add(&v);
    to = std::move(from);
    EXPECT_EQ(mine.releases, mine.granted()) << "the target's own blocks, to its own allocater";
    EXPECT_TRUE(theirs.releases.empty());
    ASSERT_NE(to.add(&v), nullptr);  // the free slot of the last block
    ASSERT_NE(to.add(&v), nullptr);  // a new block
    EXPECT_EQ(mine.requests.size(), 2u) << "the target now obtains from the source's allocater";
    EXPECT_EQ(theirs.requests.size(), 4u);
  }
  EXPECT_TRUE(mine.balanced());
  EXPECT_TRUE(theirs.balanced());

  recording_allocater left, right;
  {
    reflist to(&left, 2);
    reflist from(&right, 2);
    for (int k = 0; k < 3; ++k) to.add(token(k));
    for (int k = 0; k < 3; ++k) from.add(token(k));
    to = std::move(from);
    EXPECT_EQ(left.releases, left.granted());
    EXPECT_TRUE(right.releases.empty());
  }
  EXPECT_TRUE(left.balanced());
  EXPECT_TRUE(right.balanced());
}

TEST(Chain, HeapBlocksWhenNoAllocaterIsGiven) {
  // Run under the sanitizers and valgrind, this shows the heap path obtains
  // and frees every block exactly once.
  objlist l(nullptr, 16, 3);
  char rec[16] = {};
  for (int k = 0; k < 10; ++k) {
    rec[0] = static_cast<char>(k);
    ASSERT_NE(l.add(rec), nullptr);
  }
  EXPECT_EQ(static_cast<char*>(l.obj(9))[0], 9);
  l.reset();
  EXPECT_NE(l.add(rec), nullptr);
}

}  // namespace
}  // namespace trelm_test
