// SPDX-License-Identifier: MIT
// The value list: stored copies are the host's to read and write in place,
// and every way of reaching an element hands out the same address.

#include <gtest/gtest.h>

#include "support/recording_allocater.h"
#include "trelm/trelm.h"

namespace trelm_test {
namespace {

// Plain data of three types (int, a 12-char array, double) so the list's byte copy reproduces it;
// "seven" fits `label` with its terminator.
struct record {
  int id;
  char label[12];
  double weight;
};

TEST(Objlist, EmptyListHasNothingToHandOut) {
  trelm::objlist l(sizeof(record), 4);
  EXPECT_EQ(l.count(), 0);
  EXPECT_EQ(l.first(), nullptr);
  EXPECT_EQ(l.next(), nullptr);
  EXPECT_EQ(l.obj(0), nullptr);
  EXPECT_EQ(l[0], nullptr);
  l.reset();
  EXPECT_EQ(l.count(), 0);
}

TEST(Objlist, AddCopiesTheBytesAndHandsOutTheCopy) {
  trelm::objlist l(sizeof(record), 3);
  record r{7, "seven", 0.5};
  auto* stored = static_cast<record*>(l.add(&r));
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(stored, &r);
  // Changing the source after add() shows the list kept its own copy rather than the host's
  // address.
  r.id = 8;  // the host's object is not the stored copy
  EXPECT_EQ(stored->id, 7);
  EXPECT_STREQ(stored->label, "seven");
  EXPECT_EQ(l.obj(l.count() - 1), stored);
}

TEST(Objlist, WritesThroughAnAddressAreWhatLaterWalksRead) {
  trelm::objlist l(sizeof(record), 2);
  record r{0, "", 0.0};
  for (int k = 0; k < 5; ++k) {
    r.id = k;
    ASSERT_NE(l.add(&r), nullptr);
  }
  // Writes go through two different accessors; the walk below sees both, so every accessor hands
  // out the same address.
  static_cast<record*>(l[3])->weight = 2.5;
  static_cast<record*>(l.obj(0))->id = 100;
  int ids = 0;
  double weights = 0;
  for (void* e = l.first(); e != nullptr; e = l.next()) {
    ids += static_cast<record*>(e)->id;
    weights += static_cast<record*>(e)->weight;
  }
  // Element 0's id was overwritten to 100; the others keep the ids 1 to 4 they were added with.
  EXPECT_EQ(ids, 100 + 1 + 2 + 3 + 4);
  EXPECT_EQ(weights, 2.5);
}

TEST(Objlist, ResetThenAddThenFirstGivesTheNewElement) {
  recording_allocater a;
  {
    trelm::objlist l(&a, sizeof(int), 2);
    int v = 1;
    for (; v <= 5; ++v) l.add(&v);
    l.reset();
    // Five ints in blocks of two fill three blocks (2+2+1), so reset() is expected to make three
    // releases.
    EXPECT_EQ(a.releases.size(), 3u);
    v = 42;
    l.add(&v);
    EXPECT_EQ(*static_cast<int*>(l.first()), 42);
    EXPECT_EQ(l.next(), nullptr);
  }
  EXPECT_TRUE(a.balanced());
}

TEST(Objlist, WalkWithStartAndNext) {
  trelm::objlist l(sizeof(int), 3);
  for (int v = 0; v < 7; ++v) l.add(&v);
  // start(0) sets the walk so the first next() returns element 0 itself; seven ints in blocks of
  // three make the walk cross two block boundaries.
  l.start(0);
  int n = 0;
  for (void* e = l.next(); e != nullptr; e = l.next()) EXPECT_EQ(*static_cast<int*>(e), n++);
  EXPECT_EQ(n, 7);
}

}  // namespace
}  // namespace trelm_test
