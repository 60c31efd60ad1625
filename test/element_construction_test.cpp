// SPDX-License-Identifier: MIT
// How a typed list makes its elements, against what a std::deque makes
// from the same arguments: with no arguments a value-initialized T (zero
// for an int, every member zero for an aggregate) in a block whose bytes
// were not zero; T(args...) before T{args...}, so that a std::vector made
// from (3, 1) holds three ones; and, for a T whose unary & is its own, the
// addresses the list hands out are the elements' own, as std::addressof
// gives them.

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/recording_allocater.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

struct plain {
  int a;
  double b;
  char c[5];
};

bool is_zero(const plain& p) {
  return p.a == 0 && p.b == 0.0 && p.c[0] == 0 && p.c[1] == 0 && p.c[2] == 0 && p.c[3] == 0 && p.c[4] == 0;
}

TEST(ElementConstruction, NoArgumentsMakeAValueInitializedElement) {
  recording_allocater a;  // hands out blocks filled with 0xA5
  {
    for (int bs : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "blocks of " << bs);
      trelm::values<int> ints(&a, trelm::block_size(bs));
      trelm::values<plain> plains(&a, trelm::block_size(bs));
      for (int i = 0; i < 4; ++i) {
        const int* p = ints.emplace_back();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(*p, 0) << "element " << i;
        const plain* q = plains.emplace_back();
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(is_zero(*q)) << "element " << i;
      }
      trelm::named<int> n(&a, trelm::block_size(bs), 8);
      const int* e = n.emplace("e");
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(*e, 0);
      const auto t = n.try_emplace("t");
      ASSERT_TRUE(t.second);
      EXPECT_EQ(*t.first, 0);
      trelm::named<plain> np(&a, trelm::block_size(bs), 8);
      const plain* f = np.emplace("f");
      ASSERT_NE(f, nullptr);
      EXPECT_TRUE(is_zero(*f));
    }
  }
  EXPECT_TRUE(a.balanced());
}

TEST(ElementConstruction, ParenthesesBeforeBraces) {
  trelm::values<std::vector<int>> l;
  const std::vector<int>* v = l.emplace_back(3, 1);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*v, (std::vector<int>{1, 1, 1})) << "vector(3, 1), as a deque's emplace_back makes it";
  trelm::named<std::vector<int>> n;
  const std::vector<int>* w = n.emplace("w", 2, 7);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(*w, (std::vector<int>{7, 7}));
  const auto t = n.try_emplace("t", 4, 0);
  ASSERT_NE(t.first, nullptr);
  EXPECT_EQ(t.first->size(), 4u);
  trelm::values<std::string> s;
  const std::string* x = s.emplace_back(3, 'x');
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(*x, "xxx");
}

// A type whose unary & gives something other than its address.
struct sly {
  int v;
  static sly decoy;
  sly* operator&() { return std::addressof(decoy); }
  const sly* operator&() const { return std::addressof(decoy); }
  friend bool operator==(const sly& a, const sly& b) { return a.v == b.v; }
};
sly sly::decoy{-1};

TEST(ElementConstruction, AddressesAreTheElementsOwnWhateverTheirUnaryAmpersand) {
  for (int bs : {1, 2, 5}) {
    SCOPED_TRACE(testing::Message() << "blocks of " << bs);
    trelm::values<sly> l{trelm::block_size(bs)};
    std::vector<sly*> at;
    for (int i = 0; i < 7; ++i) {
      sly* p = l.add(sly{i});
      ASSERT_NE(p, nullptr);
      ASSERT_NE(p, std::addressof(sly::decoy));
      EXPECT_EQ(p->v, i);
      const sly& element = *p;
      ASSERT_EQ(&element, std::addressof(sly::decoy)) << "the type's own & is the trap";
      at.push_back(p);
    }
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(l.get(static_cast<std::size_t>(i)), at[static_cast<std::size_t>(i)]);
      EXPECT_EQ(l.snapshot().get(static_cast<std::size_t>(i)), at[static_cast<std::size_t>(i)]);
      EXPECT_EQ(std::addressof(*(l.begin() + i)), at[static_cast<std::size_t>(i)]);
      EXPECT_EQ((l.begin() + i)->v, i) << "the iterator's -> reaches the element";
      EXPECT_EQ((l.cbegin() + i)->v, i);
    }
    trelm::values<sly> copy(l);
    ASSERT_EQ(copy.size(), l.size());
    EXPECT_TRUE(copy == l);
    for (std::size_t i = 0; i < copy.size(); ++i) EXPECT_EQ(copy.get(i)->v, static_cast<int>(i));

    trelm::named<sly> n(trelm::block_size(bs), 8);
    for (int i = 0; i < 7; ++i) {
      sly* p = n.add(sly{i}, std::to_string(i));
      ASSERT_NE(p, nullptr);
      ASSERT_NE(p, std::addressof(sly::decoy));
      EXPECT_STREQ(n.name(p), std::to_string(i).c_str());
      EXPECT_EQ(n.find(std::to_string(i)), p);
    }
    EXPECT_EQ(sly::decoy.v, -1) << "nothing was written through the decoy";
  }
}

// A type that takes no address through & and cannot be made by a new
// expression of its own class: a std::deque holds it, through
// std::addressof and ::new; so do the lists.
struct guarded {
  int v;
  explicit guarded(int x) : v(x) {}
  guarded* operator&() = delete;
  const guarded* operator&() const = delete;
  static void* operator new(std::size_t) = delete;
  static void* operator new(std::size_t, void*) = delete;
  friend bool operator==(const guarded& a, const guarded& b) { return a.v == b.v; }
};

TEST(ElementConstruction, TypesWithoutUnaryAmpersandOrTheirOwnNew) {
  trelm::values<guarded> l{trelm::block_size(2)};
  trelm::named<guarded> n{trelm::block_size(2), 8};
  for (int i = 0; i < 5; ++i) {
    const guarded* p = l.emplace_back(i);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->v, i);
    EXPECT_EQ((l.begin() + i)->v, i);
    const guarded* q = n.emplace(std::to_string(i), i);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(n.snapshot().find(std::to_string(i)), q);
  }
  const trelm::values<guarded> copy(l);
  EXPECT_TRUE(copy == l);
  int sum = 0;
  copy.for_each([&sum](const guarded& g) { sum += g.v; });
  EXPECT_EQ(sum, 10);
}

}  // namespace
}  // namespace trelm_test
