// SPDX-License-Identifier: MIT
// The named typed lists' adds: emplace(), try_emplace() and
// insert_or_assign() with new names and namesakes, and the name each
// element keeps.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/contract.h"
#include "support/counted.h"
#include "support/kinds.h"
#include "trelm/trelm.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

TEST(NamedAdds, DirectoryTryEmplaceAndInsertOrAssign) {
  int a = 1, b = 2, c = 3;
  trelm::directory<int> d(trelm::block_size(2), 8);
  auto r = d.try_emplace("x", &a);
  EXPECT_EQ(r, std::make_pair(&a, true));
  r = d.try_emplace("x", &b);
  EXPECT_EQ(r, std::make_pair(&a, false));
  EXPECT_EQ(d.size(), 1u);
  ASSERT_TRUE(d.add(&b, "x"));  // a namesake, kept behind the first
  ASSERT_TRUE(d.insert_or_assign("x", &c));
  EXPECT_EQ(d.size(), 2u);
  EXPECT_EQ(d.find("x"), &c);
  EXPECT_EQ(d[0], &c);
  EXPECT_EQ(d[1], &b);
  ASSERT_TRUE(d.insert_or_assign("y", nullptr));
  EXPECT_EQ(d.size(), 3u);
  r = d.try_emplace("y", &a);
  EXPECT_EQ(r, std::make_pair(static_cast<int*>(nullptr), false));
  EXPECT_EQ(d.size(), 3u);
  ASSERT_TRUE(d.insert_or_assign(std::string_view("y"), &a));
  EXPECT_EQ(d.find("y"), &a);
  EXPECT_EQ(d.size(), 3u);

  // Refusals: nothing stored, nothing changed.
  const std::string zero("p\0q", 3);
  const std::string long_name(8, 'z');
  EXPECT_FALSE(d.add(&a, static_cast<const char*>(nullptr)));
  EXPECT_FALSE(d.add(&a, zero));
  EXPECT_FALSE(d.add(&a, long_name));
  EXPECT_FALSE(d.insert_or_assign(static_cast<const char*>(nullptr), &a));
  EXPECT_FALSE(d.insert_or_assign(zero, &a));
  EXPECT_FALSE(d.insert_or_assign(long_name, &a));
  EXPECT_EQ(d.try_emplace(zero, &a), std::make_pair(static_cast<int*>(nullptr), false));
  EXPECT_EQ(d.try_emplace(static_cast<const char*>(nullptr), &a), std::make_pair(static_cast<int*>(nullptr), false));
  EXPECT_EQ(d.size(), 3u);
  EXPECT_EQ(d.find("p"), nullptr);

  // The empty name is a name like any other, however it was made.
  ASSERT_TRUE(d.add(&b, std::string_view()));
  EXPECT_EQ(d.find(""), &b);
  EXPECT_EQ(d.try_emplace(std::string_view("x", 0), &c), std::make_pair(&b, false));
}

TEST(NamedAdds, NamedEmplaceNamesakesAndNames) {
  trelm::named<std::string> n(trelm::block_size(3), 24);
  std::vector<std::string*> got;
  const char* names[] = {"a", "b", "a", "", "b", "c", "a"};
  for (int i = 0; i < 7; ++i) {
    std::string* p = n.emplace(names[i], 3, static_cast<char>('0' + i));
    ASSERT_NE(p, nullptr);
    got.push_back(p);
  }
  EXPECT_EQ(n.find("a"), got[0]);
  EXPECT_EQ(n.find("b"), got[1]);
  EXPECT_EQ(n.find(""), got[3]);
  EXPECT_EQ(n.find("c"), got[5]);
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(n.name(got[static_cast<std::size_t>(i)]), names[i]);
  auto r = n.try_emplace("b", "never made");
  EXPECT_EQ(r.first, got[1]);
  EXPECT_FALSE(r.second);
  EXPECT_EQ(*n.find("b"), "111");
  const trelm::named<std::string>& cn = n;
  const std::string* cp = cn.find("c");
  EXPECT_EQ(cp, got[5]);
  EXPECT_EQ(cn.get(7), nullptr);
  EXPECT_EQ(cn.get(6), got[6]);
}


}  // namespace
}  // namespace trelm_test

// The same behaviour for every typed list of the contract (support/contract.h).
namespace trelm_test {
namespace contract {
namespace {

// named<T>::name() of an object the list handed out, on a const list as on
// a mutable one: the element's name field, in the list's blocks.
TEST(Named, NameOfAnObjectThroughAConstList) {
  trelm::named<item> l(trelm::block_size(3), 16);
  for (int k = 0; k < 7; ++k) ASSERT_NE(l.add(item{k, 0}, name_of(k)), nullptr);
  const trelm::named<item>& c = l;
  for (std::size_t i = 0; i < 7; ++i) {
    const char* name = c.name(&c[i]);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name, name_of(static_cast<int>(i)));
    EXPECT_EQ(name, l.name(l.get(i))) << "the same field as through the mutable list";
    EXPECT_EQ(name, static_cast<const char*>(c.untyped().obj(static_cast<int>(i))) - 16);
  }
  EXPECT_EQ(c.name(nullptr), nullptr);
  EXPECT_EQ(l.name(nullptr), nullptr);
}

}  // namespace
}  // namespace contract
}  // namespace trelm_test
