// SPDX-License-Identifier: MIT
// The lists' comparisons give what the same comparison of a std::vector of
// the same elements gives, for the elements where a shortcut would not:
// doubles that are NaN or negative zero (equal bytes are not equal values,
// and different bytes may be), a list compared with itself, elements whose
// == ignores some of their bytes, types with only == or only <, and names
// with bytes above 0x7f or that are prefixes of each other, which a
// std::string orders as unsigned bytes, shorter first.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "trelm/typed.h"

namespace trelm_test {
namespace {

template <class List, class Vector>
void compare_as_vectors(const List& a, const List& b, const Vector& x, const Vector& y) {
  EXPECT_EQ(a == b, x == y);
  EXPECT_EQ(a != b, x != y);
  EXPECT_EQ(a < b, x < y);
  EXPECT_EQ(a <= b, x <= y);
  EXPECT_EQ(a > b, x > y);
  EXPECT_EQ(a >= b, x >= y);
}

TEST(ComparisonsAsVectors, DoublesNaNAndNegativeZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<double>> cases = {
      {}, {nan}, {0.0}, {-0.0}, {1.0, nan}, {1.0, 2.0}, {nan, 1.0}, {-0.0, 1.0}, {0.0, 1.0, nan},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (std::size_t j = 0; j < cases.size(); ++j) {
      SCOPED_TRACE(testing::Message() << "cases " << i << " and " << j);
      trelm::values<double> a{trelm::block_size(1)}, b{trelm::block_size(2)};
      ASSERT_TRUE(a.append_range(cases[i]));
      ASSERT_TRUE(b.append_range(cases[j]));
      compare_as_vectors(a, b, cases[i], cases[j]);
    }
    SCOPED_TRACE(testing::Message() << "case " << i << " with itself");
    trelm::values<double> a;
    ASSERT_TRUE(a.append_range(cases[i]));
    compare_as_vectors(a, a, cases[i], cases[i]);
  }
}

// Equal by their key alone: the bytes of `noise` play no part.
struct keyed {
  int key;
  int noise;
  friend bool operator==(const keyed& a, const keyed& b) { return a.key == b.key; }
  friend bool operator<(const keyed& a, const keyed& b) { return a.key < b.key; }
};

TEST(ComparisonsAsVectors, ElementsEqualWithDifferentBytes) {
  const std::vector<std::vector<keyed>> cases = {
      {{1, 0}}, {{1, 99}}, {{1, 0}, {2, 5}}, {{1, 7}, {2, 6}}, {{2, 0}},
  };
  for (const auto& x : cases) {
    for (const auto& y : cases) {
      trelm::values<keyed> a{trelm::block_size(1)}, b;
      ASSERT_TRUE(a.append_range(x));
      ASSERT_TRUE(b.append_range(y));
      compare_as_vectors(a, b, x, y);
    }
  }
  trelm::named<keyed> n, m;
  ASSERT_NE(n.add(keyed{1, 0}, "k"), nullptr);
  ASSERT_NE(m.add(keyed{1, 42}, "k"), nullptr);
  EXPECT_TRUE(n == m) << "the values compare by their ==, whatever their other bytes";
  EXPECT_FALSE(n < m);
}

// A type with == alone compares for equality; one with < alone orders,
// as std::vector's operators ask no more of their elements.
struct only_equal {
  int v;
  friend bool operator==(const only_equal& a, const only_equal& b) { return a.v == b.v; }
};
struct only_less {
  int v;
  friend bool operator<(const only_less& a, const only_less& b) { return a.v < b.v; }
};

TEST(ComparisonsAsVectors, TypesWithOnlyEqualityOrOnlyLess) {
  trelm::values<only_equal> a, b;
  ASSERT_TRUE(a.append_range({only_equal{1}, only_equal{2}}));
  ASSERT_TRUE(b.append_range({only_equal{1}, only_equal{3}}));
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);
  trelm::values<only_less> c, d;
  ASSERT_TRUE(c.append_range({only_less{1}, only_less{2}}));
  ASSERT_TRUE(d.append_range({only_less{1}, only_less{3}}));
  EXPECT_TRUE(c < d);
  EXPECT_TRUE(d > c);
  EXPECT_TRUE(c <= c);
  EXPECT_FALSE(c >= d);
}

// Names compare as std::string compares them: unsigned bytes, and a name
// before every longer name it is a prefix of; then the values.
TEST(ComparisonsAsVectors, NamesAsStringsThenValues) {
  using entries = std::vector<std::pair<std::string, int>>;
  const std::vector<entries> cases = {
      {},
      {{"a", 1}},
      {{"\x7f", 1}},
      {{"\x80", 1}},
      {{"\xff", 1}},
      {{"\xff", 0}},
      {{"ab", 1}},
      {{"abc", 1}},
      {{"abc", 1}, {"", 1}},
      {{"abcdefghijklmnop", 1}},
      {{"abcdefghijklmnopq", 1}},
      {{"abcdefghijklmnop\xe9", 1}},
      {{"", 1}},
      {{"", 2}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (std::size_t j = 0; j < cases.size(); ++j) {
      SCOPED_TRACE(testing::Message() << "cases " << i << " and " << j);
      trelm::named<int> a(trelm::block_size(1), 24), b(trelm::block_size(3), 40);
      for (const auto& e : cases[i]) ASSERT_NE(a.add(e.second, e.first), nullptr);
      for (const auto& e : cases[j]) ASSERT_NE(b.add(e.second, e.first), nullptr);
      compare_as_vectors(a, b, cases[i], cases[j]);

      static int targets[2];
      trelm::directory<int> p(trelm::block_size(2), 24), q;
      using filed = std::vector<std::pair<std::string, int*>>;
      filed x, y;
      for (const auto& e : cases[i]) {
        ASSERT_TRUE(p.add(&targets[e.second % 2], e.first));
        x.emplace_back(e.first, &targets[e.second % 2]);
      }
      for (const auto& e : cases[j]) {
        ASSERT_TRUE(q.add(&targets[e.second % 2], e.first));
        y.emplace_back(e.first, &targets[e.second % 2]);
      }
      compare_as_vectors(p, q, x, y);
    }
  }
}

}  // namespace
}  // namespace trelm_test
