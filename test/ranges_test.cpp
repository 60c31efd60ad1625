// SPDX-License-Identifier: MIT
// The typed lists and their views as C++20 ranges: the concepts they model
// (checked by the compiler), and the range algorithms a user reaches for.

#include <algorithm>
#include <compare>
#include <limits>
#include <iterator>
#include <numeric>
#include <random>
#include <ranges>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "trelm/typed.h"

namespace trelm_test {
namespace {

// A plain aggregate with no comparison operators. The concept checks below only need it as an
// element type, so nothing about ordering is required of it.
struct point {
  int x, y;
};

// common_range means end() has the same type as begin(). Range algorithms and range-for can then
// take an end() iterator rather than a separate sentinel type.
template <class R>
constexpr bool random_access_sized_common() {
  return std::ranges::random_access_range<R> && std::ranges::sized_range<R> && std::ranges::common_range<R>;
}

// The checks are static_asserts inside a constexpr function that returns true, so a failure stops
// compilation at the static_assert call below. sized_sentinel_for is what lets a const_iterator
// subtract an iterator, which the tests rely on.
template <class L>
constexpr bool models_a_list() {
  static_assert(std::random_access_iterator<typename L::iterator>);
  static_assert(std::random_access_iterator<typename L::const_iterator>);
  static_assert(std::sized_sentinel_for<typename L::const_iterator, typename L::iterator>);
  static_assert(std::totally_ordered_with<typename L::iterator, typename L::const_iterator>);
  static_assert(std::convertible_to<typename L::iterator, typename L::const_iterator>);
  static_assert(random_access_sized_common<L>());
  static_assert(random_access_sized_common<const L>());
  return true;
}

template <class V>
constexpr bool models_a_view() {
  static_assert(std::ranges::view<V>);
  static_assert(std::ranges::borrowed_range<V>);
  static_assert(random_access_sized_common<V>());
  static_assert(std::random_access_iterator<typename V::iterator>);
  return true;
}

static_assert(models_a_list<trelm::values<point>>());
static_assert(models_a_list<trelm::pointers<point>>());
static_assert(models_a_list<trelm::named<point>>());
static_assert(models_a_list<trelm::directory<point>>());
static_assert(models_a_view<trelm::values_view<point>>());
static_assert(models_a_view<trelm::pointers_view<point>>());
static_assert(models_a_view<trelm::named_view<point>>());
static_assert(models_a_view<trelm::directory_view<point>>());
static_assert(std::sortable<trelm::values<int>::iterator>);
static_assert(std::contiguous_iterator<trelm::values<int>::iterator> == false, "blocks are not one array");

// The values 0 to 99 are shuffled into blocks of 5, so sorting moves values across 20 blocks.
// Afterwards value k sits at index k, so lower_bound of 42 finds 42.
TEST(Ranges, RangeAlgorithmsSortFindAndCountOverListsAndViews) {
  trelm::values<int> l(trelm::block_size(5));
  std::vector<int> xs(100);
  std::iota(xs.begin(), xs.end(), 0);
  std::shuffle(xs.begin(), xs.end(), std::mt19937(3));
  for (int x : xs) ASSERT_NE(l.add(x), nullptr);
  std::ranges::sort(l);
  EXPECT_TRUE(std::ranges::is_sorted(l));
  EXPECT_EQ(*std::ranges::lower_bound(l, 42), 42);

  // A view is borrowed: find() over a temporary view returns an iterator
  // into the list, not std::ranges::dangling.
  auto it = std::ranges::find(l.snapshot(), 57);
  static_assert(std::is_same_v<decltype(it), trelm::values_view<int>::iterator>);
  EXPECT_EQ(*it, 57);
  // The value 57 sits at index 57 after the sort. Equal addresses show the view's iterator points
  // into the list's own storage.
  EXPECT_EQ(&*it, &l[57]);

  // The even numbers among 0 to 99 make 50.
  EXPECT_EQ(std::ranges::count_if(l.snapshot(), [](int x) { return x % 2 == 0; }), 50);

  trelm::directory<int> d(trelm::block_size(3), 8);
  int targets[10] = {};
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(d.add(&targets[i], std::to_string(i)));
  // Names are "0" to "9" in insertion order, so "7" is found at position 7.
  auto hit = std::ranges::find_if(d.snapshot(), [](const auto& e) { return std::string(e.name) == "7"; });
  EXPECT_EQ((*hit).value, &targets[7]);
  // The hit is subtracted from begin() of a second, separate snapshot. This works because
  // iterators compare and subtract by position.
  EXPECT_EQ(hit - d.snapshot().begin(), 7);
}

// The view adaptors of <ranges> (clang++ before 15 cannot compile those of
// libstdc++ 12 for any range, so they are checked with the other
// compilers).
#if !defined(__clang__) || __clang_major__ >= 15
TEST(Ranges, ViewsComposeWithTheStandardAdaptors) {
  trelm::values<int> l(trelm::block_size(4));
  for (int i = 0; i < 10; ++i) ASSERT_NE(l.add(i), nullptr);
  const auto firsts = l.snapshot() | std::views::take(3);
  EXPECT_EQ(std::ranges::distance(firsts), 3);
  std::vector<int> odd;
  // reverse needs the filtered range to be bidirectional. 0 to 9 filtered to odd values gives 1,
  // 3, 5, 7, 9, which reversed is 9, 7, 5, 3, 1.
  for (int x : l.snapshot() | std::views::filter([](int x) { return x % 2 != 0; }) | std::views::reverse) odd.push_back(x);
  EXPECT_EQ(odd, (std::vector<int>{9, 7, 5, 3, 1}));

  trelm::directory<int> d(trelm::block_size(3), 8);
  int targets[10] = {};
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(d.add(&targets[i], std::to_string(i)));
  std::vector<std::string> names;
  for (const auto& e : d.snapshot() | std::views::reverse) names.push_back(e.name);
  EXPECT_EQ(names.front(), "9");
  EXPECT_EQ(names.back(), "0");
}
#endif


#if defined(__cpp_impl_three_way_comparison) && defined(__cpp_lib_three_way_comparison)
// The list is static, so it lasts across calls and only the first call appends 1. The result
// compares a non-const begin() with a const_iterator end() through <=>.
std::strong_ordering a_begin_end_order() {
  static trelm::values<int> l;
  if (l.empty() && !l.push_back(1)) return std::strong_ordering::equal;
  const trelm::values<int>::const_iterator end = l.cend();
  return l.begin() <=> end;
}
#endif

#if defined(__cpp_impl_three_way_comparison) && defined(__cpp_lib_three_way_comparison)
// Ordered by < alone, as many older types are: the lists' <=> builds a
// weak order from it, as the standard containers do.
struct legacy {
  int v;
  friend bool operator<(const legacy& a, const legacy& b) { return a.v < b.v; }
};

TEST(Ranges, ThreeWayComparisonOrdersListsAndIterators) {
  static_assert(std::three_way_comparable<trelm::values<int>, std::strong_ordering>);
  static_assert(std::is_same_v<decltype(std::declval<const trelm::values<legacy>&>() <=>
                                        std::declval<const trelm::values<legacy>&>()),
                               std::weak_ordering>);
  static_assert(std::is_same_v<decltype(std::declval<const trelm::values<double>&>() <=>
                                        std::declval<const trelm::values<double>&>()),
                               std::partial_ordering>);
  static_assert(std::totally_ordered<trelm::values<int>>);
  static_assert(std::three_way_comparable<trelm::values<int>::iterator, std::strong_ordering>);
  static_assert(std::three_way_comparable<trelm::named_view<int>::iterator, std::strong_ordering>);

  // Each pair is checked against std::vector's lexicographic order. a uses blocks of 2, so {1, 2,
  // 0} spans two blocks, while b keeps the default block size; lists with different block sizes
  // still compare by their values.
  const std::vector<std::vector<int>> cases = {{}, {1}, {1, 2}, {1, 3}, {2}, {1, 2, 0}};
  for (const auto& x : cases) {
    for (const auto& y : cases) {
      trelm::values<int> a{trelm::block_size(2)}, b;
      ASSERT_TRUE(a.append_range(x));
      ASSERT_TRUE(b.append_range(y));
      EXPECT_EQ(a <=> b, x <=> y);
      EXPECT_EQ(a < b, x < y);
      EXPECT_EQ(a != b, x != y);
    }
  }

  trelm::values<legacy> l, m;
  ASSERT_TRUE(l.append_range({legacy{1}, legacy{2}}));
  ASSERT_TRUE(m.append_range({legacy{1}, legacy{3}}));
  // {1, 2} against {1, 3} first differs at 2 < 3, giving less.
  EXPECT_EQ(l <=> m, std::weak_ordering::less);
  EXPECT_EQ(m <=> m, std::weak_ordering::equivalent);

  trelm::values<double> nan, one;
  ASSERT_TRUE(nan.push_back(std::numeric_limits<double>::quiet_NaN()));
  ASSERT_TRUE(one.push_back(1.0));
  // NaN is unordered against every double, so the whole comparison is unordered.
  EXPECT_EQ(nan <=> one, std::partial_ordering::unordered);

  trelm::named<int> n, o;
  ASSERT_TRUE(n.append_range({{"a", 5}}));
  ASSERT_TRUE(o.append_range({{"b", 1}}));
  // "a" < "b" decides the result even though 5 > 1, because names are compared before values.
  EXPECT_EQ(n <=> o, std::strong_ordering::less) << "names first";

  // One element means begin() is before end(), giving less.
  EXPECT_EQ(a_begin_end_order(), std::strong_ordering::less);
}
#endif

}  // namespace
}  // namespace trelm_test
