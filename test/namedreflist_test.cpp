// SPDX-License-Identifier: MIT
// The named pointer list: a directory of pointer values by name.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "support/recording_allocater.h"
#include "trelm/trelm.h"

namespace trelm_test {
namespace {

using trelm::namedreflist;

// Twenty pointers are filed under "item0" to "item19" and each is found again by name. An unknown
// name, a null key and the indices -1 and 20 all give null.
TEST(Namedreflist, FilesPointersAndFindsThemByName) {
  int xs[20];
  namedreflist dir;
  for (int k = 0; k < 20; ++k) ASSERT_TRUE(dir.add(&xs[k], ("item" + std::to_string(k)).c_str()));
  EXPECT_EQ(dir.count(), 20);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(dir.find(("item" + std::to_string(k)).c_str()), &xs[k]);
  EXPECT_EQ(dir.find("item20"), nullptr);
  EXPECT_EQ(dir.find(nullptr), nullptr);
  EXPECT_EQ(dir[19], &xs[19]);
  EXPECT_EQ(dir[20], nullptr);
  EXPECT_EQ(dir[-1], nullptr);
}

TEST(Namedreflist, DefaultBlocksHoldEightElementsOf64ByteNames) {
  namedreflist dir;
  int x = 0;
  for (int k = 0; k < 9; ++k) ASSERT_TRUE(dir.add(&x, "n"));
  // Elements are 64 name bytes and a pointer, eight to a block: the first
  // block's link, behind its eighth element, is the ninth element.
  const std::size_t element = 64 + sizeof(void*);
  // name() of an element gives the start of its name field, which comes before the stored pointer,
  // so these addresses mark where each element begins.
  auto* first = reinterpret_cast<unsigned char*>(dir.name(dir.obj(0)));
  for (int k = 1; k < 8; ++k) {
    EXPECT_EQ(reinterpret_cast<unsigned char*>(dir.name(dir.obj(k))), first + k * element) << "element " << k;
  }
  // The link to the second block is stored right after the eighth element. With 8-byte pointers an
  // element is 72 bytes, so the link sits at byte 576 and holds the address of the ninth element's
  // name field.
  EXPECT_EQ(pointer_at(first, 8 * element), static_cast<void*>(dir.name(dir.obj(8))));
  // The pointer slot follows the 64-byte name field.
  EXPECT_EQ(static_cast<unsigned char*>(dir.obj(0)) - first, 64);
}

TEST(Namedreflist, BlocksFromAnAllocaterAreTaggedAndSizedForTheirElements) {
  recording_allocater a;
  {
    namedreflist dir(&a, 8, 64);
    int x = 0;
    for (int k = 0; k < 9; ++k) dir.add(&x, "n");
    // With blocks of eight, the first add obtains one block and the next seven fit in it. The
    // ninth add is the only other one that needs a block.
    ASSERT_EQ(a.requests.size(), 2u) << "the ninth add obtains the second block";
    // A block holds eight elements of a 64-byte name and a pointer, plus one pointer for the link.
    // With 8-byte pointers that is 8 * 72 + 8 = 584 bytes.
    EXPECT_EQ(a.requests[0].size, 8 * (64 + kPointerBytes) + kPointerBytes);
    EXPECT_EQ(a.requests[0].tag, "objlist::block");
  }
  EXPECT_TRUE(a.balanced());
}

// Names of 64 bytes (63 characters and the zero) unless a width is given:
// with no argument, and with the block size alone.
TEST(Namedreflist, DefaultNameWidthKeeps63Characters) {
  // The rows are walked by reference, so each list is used where it was built.
  struct row {
    const char* constructed;
    namedreflist dir;
  } rows[] = {{"namedreflist()", namedreflist()}, {"namedreflist(4)", namedreflist(4)}};
  for (row& r : rows) {
    SCOPED_TRACE(r.constructed);
    namedreflist& dir = r.dir;
    const std::string n63(63, 'x');
    // n64 has 64 characters, one more than the field keeps. It is stored as its first 63, so a
    // lookup by all of n64 misses and one by 63 'y' finds it.
    const std::string n64 = std::string(63, 'y') + "z";
    int a = 0, b = 0;
    ASSERT_TRUE(dir.add(&a, n63.c_str()));
    ASSERT_TRUE(dir.add(&b, n64.c_str()));
    EXPECT_EQ(dir.find(n63.c_str()), &a);
    EXPECT_EQ(dir.find(n64.c_str()), nullptr);
    EXPECT_EQ(dir.find(std::string(63, 'y').c_str()), &b);
    EXPECT_EQ(std::string(dir.name(dir.obj(1))), std::string(63, 'y')) << "cut to its first 63";
  }
}

TEST(Namedreflist, StoredNullReadsAsMissingButWalksShowItsName) {
  namedreflist dir(2, 8);
  int x = 0;
  EXPECT_TRUE(dir.add(nullptr, "nothing"));
  EXPECT_TRUE(dir.add(&x, "x"));
  // find() gives back the stored null, which reads like a miss. The cursor still moved past the
  // hit.
  EXPECT_EQ(dir.find("nothing"), nullptr);
  EXPECT_EQ(dir.next(), &x) << "the find hit the first element";

  char* n = nullptr;
  EXPECT_EQ(dir.first(&n), nullptr);
  EXPECT_STREQ(n, "nothing") << "a stored null comes with its name";
  EXPECT_EQ(dir.next(&n), &x);
  EXPECT_STREQ(n, "x");
  EXPECT_EQ(dir.next(&n), nullptr);
  EXPECT_EQ(n, nullptr) << "the end comes with a null name";
  EXPECT_EQ(dir.first(), nullptr);
  EXPECT_EQ(dir.next(), &x);
}

TEST(Namedreflist, ObjGivesWhereThePointerIsStoredAndNameOfThatIsTheName) {
  // Blocks of three elements, with 13-byte names.
  namedreflist dir(3, 13);  // the stored pointer sits at an odd offset
  int xs[5];
  const char* names[] = {"a", "bb", "ccc", "dddd", "eeeee"};
  for (int k = 0; k < 5; ++k) dir.add(&xs[k], names[k]);
  const int last = dir.count() - 1;
  EXPECT_EQ(dir[last], &xs[4]);
  void* where = dir.obj(last);
  EXPECT_EQ(pointer_at(where), &xs[4]);
  EXPECT_STREQ(dir.name(where), "eeeee");
  // name() of a pointer value is plain arithmetic on that value.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(dir.name(&xs[0])),
            reinterpret_cast<std::uintptr_t>(&xs[0]) - 13);
  EXPECT_EQ(dir.name(nullptr), nullptr);

  int k = 0;
  char* n = nullptr;
  // The loop stops on the null name that marks the end, not on a null pointer, which could also be
  // a stored value.
  for (void* p = dir.first(&n); n != nullptr; p = dir.next(&n), ++k) {
    EXPECT_EQ(p, &xs[k]);
    EXPECT_STREQ(n, names[k]);
  }
  EXPECT_EQ(k, 5);
}

TEST(Namedreflist, RefusedBlockIsFalseAndTheListStaysUsable) {
  recording_allocater a;
  {
    // Blocks of one element, so every add needs a block. The add after the refused one succeeds,
    // so the refusal covered only one request.
    namedreflist dir(&a, 1, 8);
    int x = 0;
    EXPECT_TRUE(dir.add(&x, "x"));
    a.refuse = 1;
    EXPECT_FALSE(dir.add(&x, "y"));
    EXPECT_EQ(dir.count(), 1);
    EXPECT_EQ(dir.find("y"), nullptr);
    EXPECT_TRUE(dir.add(&x, "y"));
    EXPECT_EQ(dir.find("y"), &x);
    // A null name stores nothing.
    EXPECT_FALSE(dir.add(&x, nullptr));
    // reset() empties the list. balanced() then checks that every block it held was given back.
    dir.reset();
    EXPECT_EQ(dir.find("x"), nullptr);
    EXPECT_EQ(dir.count(), 0);
  }
  EXPECT_TRUE(a.balanced());
}

}  // namespace
}  // namespace trelm_test
