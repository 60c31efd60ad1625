// SPDX-License-Identifier: MIT
// A list appended from itself: append_range(l) on l, and push_back() and
// emplace_back() of one of its own elements, as a std user writes them.
// The range is the elements there when the call starts (a range-for over a
// list visits those), each copied while it stays where it is: the list
// ends as twice itself, in order, in blocks of every size, including when
// the appends need new blocks and a larger table of blocks.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "trelm/typed.h"

namespace trelm_test {
namespace {

std::string text_of(int i) { return "element " + std::to_string(i) + std::string(30, 'x'); }

TEST(AppendOwnElements, AppendRangeOfTheListItself) {
  for (int bs : {1, 2, 3, 8}) {
    for (int n : {0, 1, 2, 3, 7, 20}) {
      SCOPED_TRACE(testing::Message() << "blocks of " << bs << ", " << n << " elements");
      trelm::values<std::string> l{trelm::block_size(bs)};
      std::vector<std::string> want;
      for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(l.push_back(text_of(i)));
        want.push_back(text_of(i));
      }
      std::vector<const std::string*> at;
      for (const std::string& s : l) at.push_back(&s);
      ASSERT_TRUE(l.append_range(l));
      std::vector<std::string> twice = want;
      twice.insert(twice.end(), want.begin(), want.end());
      ASSERT_EQ(std::vector<std::string>(l.begin(), l.end()), twice);
      for (int i = 0; i < n; ++i) EXPECT_EQ(&l[static_cast<std::size_t>(i)], at[static_cast<std::size_t>(i)]);

      trelm::named<int> nl(trelm::block_size(bs), 16);
      for (int i = 0; i < n; ++i) ASSERT_NE(nl.add(i, std::to_string(i)), nullptr);
      ASSERT_TRUE(nl.append_range(nl));
      ASSERT_EQ(nl.size(), static_cast<std::size_t>(2 * n));
      for (int i = 0; i < 2 * n; ++i) {
        EXPECT_EQ(nl[static_cast<std::size_t>(i)], i % n);
        EXPECT_STREQ(nl.name(nl.get(static_cast<std::size_t>(i))), std::to_string(i % n).c_str());
      }
      for (int i = 0; i < n; ++i) EXPECT_EQ(nl.find(std::to_string(i)), nl.get(static_cast<std::size_t>(i))) << "the first namesake";

      trelm::pointers<int> p{trelm::block_size(bs)};
      static int targets[20];
      for (int i = 0; i < n; ++i) ASSERT_TRUE(p.push_back(&targets[i]));
      ASSERT_TRUE(p.append_range(p));
      ASSERT_EQ(p.size(), static_cast<std::size_t>(2 * n));
      for (int i = 0; i < 2 * n; ++i) EXPECT_EQ(p[static_cast<std::size_t>(i)], &targets[i % n]);

      trelm::directory<int> d(trelm::block_size(bs), 16);
      for (int i = 0; i < n; ++i) ASSERT_TRUE(d.add(&targets[i], std::to_string(i)));
      ASSERT_TRUE(d.append_range(d));
      ASSERT_EQ(d.size(), static_cast<std::size_t>(2 * n));
      for (int i = 0; i < n; ++i) EXPECT_EQ(d.find(std::to_string(i)), &targets[i]);
#ifndef NDEBUG
      l.check_invariants();
      nl.check_invariants();
      d.check_invariants();
#endif
    }
  }
}

// push_back(l[i]) and emplace_back(l[i]) copy the element, which stays
// where it is while the new one is made, also when the new one opens a
// block: each copy equals its original.
TEST(AppendOwnElements, PushBackOfAnElementOfTheSameList) {
  for (int bs : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "blocks of " << bs);
    trelm::values<std::string> l{trelm::block_size(bs)};
    ASSERT_TRUE(l.push_back(text_of(0)));
    for (int i = 1; i < 12; ++i) {
      const std::string& last = l.back();
      if (i % 2 == 0) {
        ASSERT_TRUE(l.push_back(last));
      } else {
        ASSERT_NE(l.emplace_back(last), nullptr);
      }
      EXPECT_EQ(l.back(), text_of(0));
      EXPECT_EQ(l[static_cast<std::size_t>(i - 1)], text_of(0)) << "the original as it was";
    }
    trelm::named<std::string> n(trelm::block_size(bs), 16);
    ASSERT_NE(n.add(text_of(5), "five"), nullptr);
    for (int i = 0; i < 5; ++i) ASSERT_NE(n.add(*n.find("five"), "copy" + std::to_string(i)), nullptr);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(*n.find("copy" + std::to_string(i)), text_of(5));
  }
}

}  // namespace
}  // namespace trelm_test
