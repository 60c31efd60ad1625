// SPDX-License-Identifier: MIT
// check_invariants(): in debug builds it holds through every change a
// typed list goes through (appends across blocks, reserve, copies, moves,
// swaps, adopt, reset), and it stops the program, naming the relation,
// when a host changed a list behind its back: an element appended through
// the untyped list that untyped() hands out read-only goes into a block
// the table of blocks does not number, or under a name the index does not
// hold. Release builds compile the check out.

#include <cstring>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/recording_allocater.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

// Every change a list goes through, each followed by the check; the
// elements read back at the end, so that a change the check let through
// shows as a wrong element. `add(l, k)` appends element k.
template <class List, class Add, class Read>
void change_and_check(List& l, Add add, Read read) {
  int n = 0;
  auto more = [&](List& to, int k) {
    for (int i = 0; i < k; ++i, ++n) ASSERT_TRUE(add(to, n));
    to.check_invariants();
  };
  more(l, 3);  // within the first block, then into the second
  more(l, 4);
  ASSERT_TRUE(l.reserve(9));  // blocks obtained ahead
  l.check_invariants();
  more(l, 5);  // some of them taken
  List copy(l);
  copy.check_invariants();
  List moved(std::move(copy));
  moved.check_invariants();
  copy.check_invariants();  // moved from: empty, and usable
  more(l, 1);
  l.swap(moved);
  l.check_invariants();
  moved.check_invariants();
  ASSERT_EQ(moved.size(), static_cast<std::size_t>(n));
  ASSERT_EQ(l.size(), static_cast<std::size_t>(n - 1));
  for (int i = 0; i < n - 1; ++i) EXPECT_EQ(read(l, i), i) << "element " << i;
  moved.reset();
  moved.check_invariants();
  n = 0;
  more(moved, 6);
  ASSERT_EQ(moved.size(), 6u);
  for (int i = 0; i < n; ++i) EXPECT_EQ(read(moved, i), i) << "element " << i << " after reset";
}

TEST(Invariants, HoldThroughEveryChange) {
#ifdef NDEBUG
  GTEST_SKIP() << "check_invariants() is compiled in debug builds only";
#else
  recording_allocater a;
  static int targets[64];
  auto vadd = [](auto& l, int k) { return l.add(k) != nullptr; };
  auto vread = [](auto& l, int i) { return l[static_cast<std::size_t>(i)]; };
  auto padd = [](auto& l, int k) { return l.add(&targets[k]); };
  auto pread = [](auto& l, int i) { return static_cast<int>(l[static_cast<std::size_t>(i)] - targets); };
  auto nadd = [](auto& l, int k) { return l.add(k, "n" + std::to_string(k % 4)) != nullptr; };
  auto dadd = [](auto& l, int k) { return l.add(&targets[k], "n" + std::to_string(k % 4)); };
  auto nread = [](auto& l, int i) { return *l.get(static_cast<std::size_t>(i)); };
  auto dread = [](auto& l, int i) { return static_cast<int>(l.get(static_cast<std::size_t>(i)) - targets); };
  {
    SCOPED_TRACE("values<int> from the heap, blocks of 4");
    trelm::values<int> l(trelm::block_size(4));
    change_and_check(l, vadd, vread);
  }
  {
    SCOPED_TRACE("values<int> from a host allocater, blocks of 3");
    trelm::values<int> l(&a, trelm::block_size(3));
    change_and_check(l, vadd, vread);
  }
  {
    SCOPED_TRACE("pointers<int> from the heap, blocks of 2");
    trelm::pointers<int> l(trelm::block_size(2));
    change_and_check(l, padd, pread);
  }
  {
    SCOPED_TRACE("named<int> from a host allocater, blocks of 4");
    trelm::named<int> l(&a, trelm::block_size(4), 8);
    change_and_check(l, nadd, nread);
  }
  {
    SCOPED_TRACE("directory<int> from the heap, blocks of 5");
    trelm::directory<int> l(trelm::block_size(5), 8);
    change_and_check(l, dadd, dread);
  }
  EXPECT_TRUE(a.balanced());
#endif
}

// adopt() takes a chain untyped code built: its blocks are numbered and
// counted as adopted, its tail's free slots are the free room, and the
// blocks the typed list obtains after it come from runs.
TEST(Invariants, HoldAfterAdopt) {
#ifdef NDEBUG
  GTEST_SKIP() << "check_invariants() is compiled in debug builds only";
#else
  for (const int count : {0, 3, 4, 5}) {
    SCOPED_TRACE("an untyped list of " + std::to_string(count) + " elements in blocks of 4");
    trelm::objlist u(static_cast<int>(sizeof(int)), 4);
    for (int k = 0; k < count; ++k) ASSERT_NE(u.add(&k), nullptr);
    trelm::values<int> l(trelm::block_size(4));
    ASSERT_NE(l.add(-1), nullptr);
    ASSERT_TRUE(l.adopt(std::move(u)));
    l.check_invariants();
    for (int k = count; k < count + 9; ++k) ASSERT_NE(l.add(k), nullptr);
    l.check_invariants();
    ASSERT_EQ(l.size(), static_cast<std::size_t>(count + 9));
    for (int k = 0; k < count + 9; ++k) EXPECT_EQ(l[static_cast<std::size_t>(k)], k);
  }
#endif
}

// What a host did behind a list's back, and the relation the check finds
// broken. The change runs in the child process of the death test alone.
TEST(InvariantsDeathTest, AListChangedBehindItsBackIsCaught) {
#ifdef NDEBUG
  GTEST_SKIP() << "check_invariants() is compiled in debug builds only";
#else
  static int x = 7;
  {
    SCOPED_TRACE("values<int>: an untyped append past a full last block");
    trelm::values<int> l(trelm::block_size(2));
    ASSERT_NE(l.add(1), nullptr);
    ASSERT_NE(l.add(2), nullptr);
    l.check_invariants();
    EXPECT_DEATH(
        {
          (void)const_cast<trelm::objlist&>(l.untyped()).add(&x);
          l.check_invariants();
        },
        "a block of the chain is not in the table of blocks");
  }
  {
    SCOPED_TRACE("named<int>: an untyped append under a new name");
    // Adopted from untyped code, so that the free slots of the last block
    // are not poisoned (under AddressSanitizer the untyped append into a
    // poisoned slot would be reported before the check runs).
    trelm::namedobjlist u(static_cast<int>(sizeof(int)), 8, 8);
    int one = 1;
    ASSERT_NE(u.add(&one, "one"), nullptr);
    trelm::named<int> l(trelm::block_size(8), 8);
    ASSERT_TRUE(l.adopt(std::move(u)));
    l.check_invariants();
    EXPECT_DEATH(
        {
          int two = 2;
          (void)const_cast<trelm::namedobjlist&>(l.untyped()).add(&two, "two");
          l.check_invariants();
        },
        "the name index does not find an element's name");
  }
  {
    SCOPED_TRACE("values<int>: the chain cut short behind the tail");
    trelm::values<int> l(trelm::block_size(2));
    for (int k = 0; k < 5; ++k) ASSERT_NE(l.add(k), nullptr);
    l.check_invariants();
    EXPECT_DEATH(
        {
          // The first block's link, behind its two slots, set to null.
          void* none = nullptr;
          std::memcpy(reinterpret_cast<unsigned char*>(l.get(0)) + 2 * sizeof(int), &none, sizeof none);
          l.check_invariants();
        },
        "the chain does not end at the tail");
  }
#endif
}

}  // namespace
}  // namespace trelm_test
