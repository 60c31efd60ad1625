// The typed layer's own promises: iteration that reads the blocks alone and
// ends where it started, typed lists that are their untyped lists, and the
// inline paths agreeing with the library's members. (Results, cursor and
// refusals against the model: see the sweep in faults_test.cpp.)

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recording_allocater.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

struct point {
  int x, y;
};

int sum_x(const trelm::objlist& l) {
  int sum = 0;
  for (int i = 0; i < l.count(); ++i) sum += static_cast<const point*>(l.obj(i))->x;
  return sum;
}

TEST(Typed, ValuesAreAnObjlistOfT) {
  recording_allocater a;
  {
    trelm::values<point> points(&a, 4);
    for (int i = 0; i < 10; ++i) ASSERT_NE(points.add({i, -i}), nullptr);
    EXPECT_EQ(sum_x(points), 45) << "passed where an objlist is expected";
    EXPECT_EQ(a.requests.size(), 3u);
    EXPECT_EQ(a.requests[0].size, 4 * static_cast<int>(sizeof(point)) + kPointerBytes);
    EXPECT_EQ(a.requests[0].tag, "objlist::block");
    EXPECT_EQ(points[9]->y, -9);
    EXPECT_EQ(points[10], nullptr);
    EXPECT_FALSE(points.empty());

    point* p = points.first();
    EXPECT_EQ(p->x, 0);
    EXPECT_EQ(points.next()->x, 1);
    EXPECT_EQ(static_cast<trelm::objlist&>(points).next(), points[2]) << "one cursor, typed or not";
  }
  EXPECT_TRUE(a.balanced());
}

TEST(Typed, IterationReadsTheBlocksAloneAndStopsWhereItStarted) {
  trelm::values<point> points(3);
  for (int i = 0; i < 7; ++i) points.add({i, 0});
  points.first();
  points.next();  // cursor on element 2

  std::vector<int> seen;
  for (point& p : points) {
    seen.push_back(p.x);
    if (p.x < 3) points.add({100 + p.x, 0});  // not visited: the end is fixed
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(points.count(), 10);
  EXPECT_EQ(points.next()->x, 2) << "iteration does not move the cursor";

  const trelm::values<point>& view = points;
  EXPECT_EQ(std::distance(view.begin(), view.end()), 10);
  auto it = std::find_if(view.begin(), view.end(), [](const point& p) { return p.x == 101; });
  ASSERT_NE(it, view.end());
  EXPECT_EQ(it->x, 101);
  EXPECT_EQ(&*it, points[8]);

  trelm::values<point> empty(4);
  EXPECT_EQ(empty.begin(), empty.end());
  EXPECT_TRUE(empty.empty());
}

TEST(Typed, PointersYieldTheStoredValues) {
  int xs[5] = {};
  trelm::pointers<int> l(2);
  for (int& x : xs) ASSERT_TRUE(l.add(&x));
  ASSERT_TRUE(l.add(nullptr));
  std::vector<int*> seen(l.begin(), l.end());
  EXPECT_EQ(seen, (std::vector<int*>{&xs[0], &xs[1], &xs[2], &xs[3], &xs[4], nullptr}));
  EXPECT_TRUE(l.replace(&xs[0], 5));
  EXPECT_EQ(l[5], &xs[0]);
  EXPECT_FALSE(l.replace(&xs[0], 6));
  EXPECT_EQ(static_cast<trelm::reflist&>(l)[5], &xs[0]);

  const trelm::pointers<const int> constants(4);
  EXPECT_EQ(constants.begin(), constants.end());
}

TEST(Typed, NamedYieldsNamesWithReferences) {
  trelm::named<double> prices(2, 8);
  ASSERT_NE(prices.add(1.5, "tea"), nullptr);
  ASSERT_NE(prices.add(2.25, "coffee"), nullptr);
  ASSERT_NE(prices.add(9.0, "a long name"), nullptr);
  std::vector<std::string> names;
  for (auto [name, price] : prices) {
    names.push_back(name);
    price *= 2;  // a reference into the list
  }
  EXPECT_EQ(names, (std::vector<std::string>{"tea", "coffee", "a long "}));
  EXPECT_EQ(*prices.find("tea"), 3.0);
  EXPECT_EQ(*prices.next(), 4.5) << "find() leaves the cursor after the hit";
  EXPECT_STREQ(prices.name(prices[2]), "a long ");
  char* n = nullptr;
  EXPECT_EQ(prices.first(&n), prices[0]);
  EXPECT_STREQ(n, "tea");
}

TEST(Typed, DirectoryYieldsNamesWithPointers) {
  point a{1, 1}, b{2, 2};
  trelm::directory<point> dir;
  ASSERT_TRUE(dir.add(&a, "a"));
  ASSERT_TRUE(dir.add(&b, "b"));
  ASSERT_TRUE(dir.add(nullptr, "none"));
  EXPECT_EQ(dir.find("b"), &b);
  EXPECT_EQ(dir.find("none"), nullptr);
  EXPECT_EQ(dir[1], &b);
  std::string names;
  int sum = 0;
  for (auto [name, p] : dir) {
    names += name;
    names += ';';
    if (p != nullptr) sum += p->x;
  }
  EXPECT_EQ(names, "a;b;none;");
  EXPECT_EQ(sum, 3);
  trelm::namedreflist& untyped = dir;
  EXPECT_EQ(untyped.find("a"), &a);
}

}  // namespace
}  // namespace trelm_test
