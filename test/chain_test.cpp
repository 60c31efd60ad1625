// SPDX-License-Identifier: MIT
// The block chain as the lists expose it: block sizes and links, the index
// walk, the cursor rules, failure to obtain a block, sizes that cannot work,
// release order, and moving a chain between lists.

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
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

// The two lists that own a chain directly, behind one face for the block
// test: element k of a value list is pattern(elemsize, k), handed out as the
// address of its slot; element k of a pointer list is token(k), stored in
// its slot and handed back as that value.
class chain_face {
 public:
  virtual ~chain_face() = default;
  virtual int width() const = 0;     // bytes per slot
  virtual bool tagged() const = 0;   // whether blocks are requested with "objlist::block"
  virtual bool add(int k) = 0;       // appends element k
  virtual std::string stored(int k) const = 0;  // the bytes element k's slot holds
  // What the list hands out for element k stored at `slot`.
  virtual const void* handed(int k, const void* slot) const = 0;
  // The addresses add() returned, for a list whose add() hands them out.
  std::vector<const void*> added;
  virtual const void* at(int i) = 0;  // every index access, which must agree
  virtual const void* first() = 0;
  virtual const void* next() = 0;
  virtual int count() = 0;
  virtual void reset() = 0;
};

class value_face : public chain_face {
 public:
  value_face(trelm::allocater* a, const shape& s) : l_(a, s.elemsize, s.blocksize), elemsize_(s.elemsize) {}
  int width() const override { return elemsize_; }
  bool tagged() const override { return true; }
  bool add(int k) override {
    void* p = l_.add(pattern(elemsize_, k).data());
    if (p != nullptr) added.push_back(p);
    return p != nullptr;
  }
  std::string stored(int k) const override { return bytes_at(pattern(elemsize_, k).data(), elemsize_); }
  const void* handed(int, const void* slot) const override { return slot; }
  const void* at(int i) override {
    EXPECT_EQ(l_.obj(i), l_[i]) << "obj(" << i << ") and [" << i << "]";
    return l_.obj(i);
  }
  const void* first() override { return l_.first(); }
  const void* next() override { return l_.next(); }
  int count() override { return l_.count(); }
  void reset() override { l_.reset(); }

 private:
  objlist l_;
  int elemsize_;
};

class pointer_face : public chain_face {
 public:
  pointer_face(trelm::allocater* a, const shape& s) : l_(a, s.blocksize) {}
  int width() const override { return kPointerBytes; }
  bool tagged() const override { return false; }
  bool add(int k) override { return l_.add(token(k)); }
  std::string stored(int k) const override { return pointer_bytes(token(k)); }
  const void* handed(int k, const void*) const override { return token(k); }
  const void* at(int i) override { return l_[i]; }
  const void* first() override { return l_.first(); }
  const void* next() override { return l_.next(); }
  int count() override { return l_.count(); }
  void reset() override { l_.reset(); }

 private:
  reflist l_;
};

struct chain_kind {
  const char* name;
  std::unique_ptr<chain_face> (*make)(trelm::allocater*, const shape&);
};

const chain_kind kChainKinds[] = {
    {"objlist", [](trelm::allocater* a, const shape& s) -> std::unique_ptr<chain_face> {
       return std::make_unique<value_face>(a, s);
     }},
    {"reflist", [](trelm::allocater* a, const shape& s) -> std::unique_ptr<chain_face> {
       return std::make_unique<pointer_face>(a, s);
     }},
};

TEST(Chain, BlocksLinksIndexWalkAndRelease) {
  for (const chain_kind& kind : kChainKinds) {
    for (const shape& s : kShapes) {
      SCOPED_TRACE(testing::Message() << kind.name << ": elemsize " << s.elemsize << " blocksize " << s.blocksize
                                      << " count " << s.count << " misalign " << s.misalign);
      recording_allocater a(s.misalign);
      {
        std::unique_ptr<chain_face> l = kind.make(&a, s);
        const int width = l->width();
        EXPECT_TRUE(a.requests.empty()) << "a constructor obtains nothing";
        for (int k = 0; k < s.count; ++k) {
          ASSERT_TRUE(l->add(k));
          EXPECT_EQ(l->count(), k + 1);
        }

        const int blocks = (s.count + s.blocksize - 1) / s.blocksize;
        ASSERT_EQ(a.requests.size(), static_cast<std::size_t>(blocks));
        for (const auto& r : a.requests) {
          EXPECT_EQ(r.size, width * s.blocksize + kPointerBytes);
          EXPECT_EQ(r.tagged, l->tagged()) << "value lists tag their requests, pointer lists pass null";
          EXPECT_EQ(r.tag, l->tagged() ? "objlist::block" : "");
        }
        const std::vector<void*> chain = a.granted();
        const std::size_t linkat = static_cast<std::size_t>(width) * s.blocksize;
        for (int b = 0; b < blocks; ++b) {
          EXPECT_EQ(pointer_at(chain[b], linkat), b + 1 < blocks ? chain[b + 1] : nullptr);
        }
        // An append writes its element's bytes and no others: the free slots
        // of the last block still hold the allocater's poison.
        if (blocks > 0) {
          const auto* last = static_cast<const unsigned char*>(chain.back());
          const std::size_t used = static_cast<std::size_t>(width) * (s.count - (blocks - 1) * s.blocksize);
          for (std::size_t j = used; j < linkat; ++j) {
            ASSERT_EQ(last[j], 0xA5) << "free byte " << j << " of the last block was written";
          }
        }

        // Element i is in block i / blocksize at slot i % blocksize, holds its
        // bytes, and the walk meets the elements in the same order.
        const void* walked = l->first();
        for (int i = 0; i < s.count; ++i) {
          const auto* slot = static_cast<unsigned char*>(chain[i / s.blocksize]) + (i % s.blocksize) * width;
          EXPECT_EQ(bytes_at(slot, width), l->stored(i)) << "element " << i;
          EXPECT_EQ(l->at(i), l->handed(i, slot));
          EXPECT_EQ(walked, l->handed(i, slot));
          if (!l->added.empty()) {
            EXPECT_EQ(l->added[i], slot);
          }
          walked = l->next();
        }
        EXPECT_EQ(walked, nullptr);
        EXPECT_EQ(l->next(), nullptr);
        for (int i : {-1, s.count, INT_MIN, INT_MAX}) EXPECT_EQ(l->at(i), nullptr) << "index " << i;

        l->reset();
        EXPECT_EQ(l->count(), 0);
        EXPECT_EQ(l->at(0), nullptr);
        EXPECT_EQ(a.releases, chain) << "released once each, first block first";

        // A fresh chain after the reset, given back by the destructor.
        ASSERT_TRUE(l->add(99));
        EXPECT_EQ(l->first(), l->at(0));
        EXPECT_EQ(l->at(0), l->handed(99, a.granted().back()));
      }
      EXPECT_EQ(a.releases, a.granted()) << "the destructor releases in chain order";
      EXPECT_TRUE(a.balanced());
    }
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

// The four lists behind one face for the cursor and move tables: element k
// (an int, a token, or either under the name "e<k>"), read back as k, or -1
// for none.
std::string element_name(int k) { return "e" + std::to_string(k); }
int number(const void* obj) { return obj == nullptr ? -1 : load<int>(obj); }
int token_number(const void* p) {
  return p == nullptr ? -1 : static_cast<int>((reinterpret_cast<std::uintptr_t>(p) - 8) / 8);
}

struct objlist_kind {
  using list = objlist;
  static constexpr const char* name = "objlist";
  static constexpr int width = static_cast<int>(sizeof(int));
  static list make(trelm::allocater* a, int blocksize) { return list(a, width, blocksize); }
  static bool add(list& l, int k) { return l.add(&k) != nullptr; }
  static int at(list& l, int i) { return number(l.obj(i)); }
  static int first(list& l) { return number(l.first()); }
  static int next(list& l) { return number(l.next()); }
  static const void* where(list& l, int i) { return l.obj(i); }  // null: not handed out
};

struct reflist_kind {
  using list = reflist;
  static constexpr const char* name = "reflist";
  static constexpr int width = kPointerBytes;
  static list make(trelm::allocater* a, int blocksize) { return list(a, blocksize); }
  static bool add(list& l, int k) { return l.add(token(k)); }
  static int at(list& l, int i) { return token_number(l[i]); }
  static int first(list& l) { return token_number(l.first()); }
  static int next(list& l) { return token_number(l.next()); }
  static const void* where(list&, int) { return nullptr; }
};

struct namedobjlist_kind {
  using list = trelm::namedobjlist;
  static constexpr const char* name = "namedobjlist";
  static constexpr int width = static_cast<int>(sizeof(int)) + 8;
  static list make(trelm::allocater* a, int blocksize) { return list(a, sizeof(int), blocksize, 8); }
  static bool add(list& l, int k) { return l.add(&k, element_name(k).c_str()) != nullptr; }
  static int at(list& l, int i) { return number(l.obj(i)); }
  static int first(list& l) { return number(l.first()); }
  static int next(list& l) { return number(l.next()); }
  static const void* where(list& l, int i) { return l.obj(i); }
};

struct namedreflist_kind {
  using list = trelm::namedreflist;
  static constexpr const char* name = "namedreflist";
  static constexpr int width = kPointerBytes + 8;
  static list make(trelm::allocater* a, int blocksize) { return list(a, blocksize, 8); }
  static bool add(list& l, int k) { return l.add(token(k), element_name(k).c_str()); }
  static int at(list& l, int i) { return token_number(l[i]); }
  static int first(list& l) { return token_number(l.first()); }
  static int next(list& l) { return token_number(l.next()); }
  static const void* where(list& l, int i) { return l.obj(i); }
};

// Runs check(kind) for each of the four lists, with the list's name traced.
template <class Check>
void for_each_kind(Check check) {
  auto traced = [&check](auto kind) {
    SCOPED_TRACE(decltype(kind)::name);
    check(kind);
  };
  traced(objlist_kind{});
  traced(reflist_kind{});
  traced(namedobjlist_kind{});
  traced(namedreflist_kind{});
}

TEST(Chain, StartRewindsOnlyForNonPositiveN) {
  for_each_kind([](auto kind) {
    using K = decltype(kind);
    auto l = K::make(nullptr, 2);
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(K::add(l, k));
    EXPECT_EQ(K::first(l), 0);
    EXPECT_EQ(K::next(l), 1);
    l.start(3);
    EXPECT_EQ(K::next(l), 2) << "start(n > 0) leaves the cursor alone";
    l.start(1);
    EXPECT_EQ(K::next(l), 3);
    l.start(INT_MAX);
    EXPECT_EQ(K::next(l), 4);
    l.start(INT_MIN);
    EXPECT_EQ(K::next(l), 0);
    l.start(0);
    EXPECT_EQ(K::next(l), 0);
    EXPECT_EQ(K::at(l, 4), 4) << "the index walk does not move the cursor";
    EXPECT_EQ(K::next(l), 1);
    l.start(-1);
    EXPECT_EQ(K::next(l), 0);
  });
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
  for_each_kind([](auto kind) {
    using K = decltype(kind);
    recording_allocater a;
    {
      auto from = K::make(&a, 2);
      for (int k = 0; k < 5; ++k) ASSERT_TRUE(K::add(from, k));
      const void* third = K::where(from, 2);
      EXPECT_EQ(K::first(from), 0);
      EXPECT_EQ(K::next(from), 1);

      typename K::list to(std::move(from));
      EXPECT_EQ(to.count(), 5);
      EXPECT_EQ(K::where(to, 2), third) << "elements do not move";
      EXPECT_EQ(K::at(to, 2), 2);
      EXPECT_EQ(K::next(to), 2) << "the cursor comes along";
      EXPECT_EQ(from.count(), 0);
      EXPECT_EQ(K::first(from), -1);
      EXPECT_EQ(K::next(from), -1);

      // The source keeps its sizes and allocater.
      const std::size_t before = a.requests.size();
      ASSERT_TRUE(K::add(from, 0));
      ASSERT_EQ(a.requests.size(), before + 1);
      EXPECT_EQ(a.requests.back().size, 2 * K::width + kPointerBytes);

      // Assignment gives the target's own blocks back first.
      std::vector<void*> tochain = a.granted();
      tochain.pop_back();  // the block `from` just obtained
      to = std::move(from);
      EXPECT_EQ(a.releases, tochain);
      EXPECT_EQ(to.count(), 1);
      EXPECT_EQ(K::first(to), 0);
      EXPECT_EQ(from.count(), 0);
      ASSERT_TRUE(K::add(from, 1)) << "a moved-from list takes elements";

      auto& self = to;
      to = std::move(self);
      EXPECT_EQ(to.count(), 1);
      EXPECT_EQ(K::at(to, 0), 0);

      typename K::list moved(std::move(to));
      EXPECT_EQ(K::first(moved), 0);
    }
    EXPECT_TRUE(a.balanced());
  });
}

// A list moved onto one of another block size takes the source's block
// size with its chain: appends fill the source's last block and then
// obtain blocks of the source's size, and the index walk steps by it.
TEST(Chain, MoveBetweenBlockSizesKeepsTheSourcesBlockSize) {
  for_each_kind([](auto kind) {
    using K = decltype(kind);
    recording_allocater a;
    {
      auto from = K::make(&a, 3);
      auto to = K::make(&a, 5);
      for (int k = 0; k < 4; ++k) ASSERT_TRUE(K::add(from, k));  // the last of two blocks holds one
      for (int k = 0; k < 2; ++k) ASSERT_TRUE(K::add(to, 100 + k));
      to = std::move(from);
      const std::size_t before = a.requests.size();
      for (int k = 4; k < 10; ++k) ASSERT_TRUE(K::add(to, k));
      ASSERT_EQ(a.requests.size(), before + 2) << "two free slots, then blocks of 3";
      EXPECT_EQ(a.requests.back().size, 3 * K::width + kPointerBytes);
      for (int i = 0; i < 10; ++i) EXPECT_EQ(K::at(to, i), i) << "index " << i;
      EXPECT_EQ(K::at(to, 10), -1);
      int k = K::first(to);
      for (int i = 0; i < 10; ++i, k = K::next(to)) EXPECT_EQ(k, i) << "step " << i;
      EXPECT_EQ(k, -1);

      // And by construction: the new list takes the same block size.
      typename K::list moved(std::move(to));
      const std::size_t now = a.requests.size();
      for (int k = 10; k < 13; ++k) ASSERT_TRUE(K::add(moved, k));
      ASSERT_EQ(a.requests.size(), now + 1);
      EXPECT_EQ(a.requests.back().size, 3 * K::width + kPointerBytes);
      for (int i = 0; i < 13; ++i) EXPECT_EQ(K::at(moved, i), i) << "index " << i;
    }
    EXPECT_TRUE(a.balanced());
  });
}

// Each list gives its blocks back to the allocater they came from: after a
// move assignment between lists with different allocaters, the target's old
// blocks go to its old allocater and the blocks it took over to theirs.
TEST(Chain, MoveAssignmentReleasesEachBlockToItsOwnAllocater) {
  for_each_kind([](auto kind) {
    using K = decltype(kind);
    recording_allocater mine, theirs;
    {
      auto to = K::make(&mine, 2);
      auto from = K::make(&theirs, 2);
      for (int k = 0; k < 3; ++k) ASSERT_TRUE(K::add(to, k));
      for (int k = 0; k < 5; ++k) ASSERT_TRUE(K::add(from, k));
      to = std::move(from);
      EXPECT_EQ(mine.releases, mine.granted()) << "the target's own blocks, to its own allocater";
      EXPECT_TRUE(theirs.releases.empty());
      ASSERT_TRUE(K::add(to, 5));  // the free slot of the last block
      ASSERT_TRUE(K::add(to, 6));  // a new block
      EXPECT_EQ(mine.requests.size(), 2u) << "the target now obtains from the source's allocater";
      EXPECT_EQ(theirs.requests.size(), 4u);
    }
    EXPECT_TRUE(mine.balanced());
    EXPECT_TRUE(theirs.balanced());
  });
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
