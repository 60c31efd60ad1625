// SPDX-License-Identifier: MIT
// The typed layer's own promises: iteration that reads the blocks alone and
// ends where it started, const lists that hand out only const access,
// lookups that match names exactly, names that do not fit refused, the
// container vocabulary, and the heap's runs of blocks. (The members every
// kind shares, for every kind and its view: see readers_test.cpp; lookups
// inside a walk: cursor_test.cpp; results, cursor and refusals against the
// model: the sweep in faults_test.cpp and the fuzzer; blocks misaligned for
// T: alignment_test.cpp; positions across appends: position_test.cpp.)

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <numeric>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "support/recording_allocater.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

struct point {
  int x, y;
};

// A constructor as well as the aggregate form for emplace_back.
struct span {
  span(int a, int b) noexcept : from(a), to(b) {}
  int from, to;
};

int sum_x(const trelm::objlist& l) {
  int sum = 0;
  for (int i = 0; i < l.count(); ++i) sum += static_cast<const point*>(l.obj(i))->x;
  return sum;
}

// What a const list hands out, and what does not convert implicitly.
using V = trelm::values<point>;
using N = trelm::named<double>;
static_assert(std::is_same_v<decltype(std::declval<const V&>()[0]), const point&>);
static_assert(std::is_same_v<decltype(std::declval<V&>()[0]), point&>);
static_assert(std::is_same_v<decltype(std::declval<const V&>().get(0)), const point*>);
static_assert(std::is_same_v<decltype(std::declval<V&>().get(0)), point*>);
static_assert(std::is_same_v<decltype(std::declval<trelm::pointers<int>&>()[0]), int*>);
static_assert(std::is_same_v<decltype(std::declval<const trelm::directory<int>&>()[0]), int*>);
static_assert(std::is_same_v<decltype(std::declval<const trelm::values_view<point>&>()[0]), const point&>);
static_assert(std::is_same_v<decltype(std::declval<const trelm::values_view<point>&>().get(0)), const point*>);
static_assert(std::is_same_v<decltype(std::declval<const trelm::named_view<double>&>().front()), const double&>);
static_assert(std::is_same_v<decltype(*std::declval<const V&>().begin()), const point&>);
static_assert(std::is_same_v<decltype(std::declval<const V&>().front()), const point&>);
static_assert(std::is_same_v<decltype(std::declval<const N&>()[0]), const double&>);
static_assert(std::is_same_v<decltype(std::declval<const N&>().get(0)), const double*>);
static_assert(std::is_same_v<decltype(std::declval<const V&>().untyped()), const trelm::objlist&>,
              "the typed list is its chain's one writer");
static_assert(std::is_same_v<decltype(std::declval<const N&>().find("k")), const double*>);
static_assert(std::is_same_v<decltype((*std::declval<const N&>().begin()).value), const double&>);
static_assert(std::is_same_v<decltype(std::declval<N&>().find("k")), double*>);
static_assert(!std::is_convertible_v<V&, trelm::objlist&>, "untyped() is the explicit way");
static_assert(!std::is_convertible_v<N&, trelm::namedobjlist&>);
static_assert(!std::is_convertible_v<trelm::directory<int>&, trelm::namedreflist&>);
static_assert(!std::is_convertible_v<trelm::pointers<int>&, trelm::reflist&>);
static_assert(!std::is_convertible_v<int, trelm::reflist>);
static_assert(!std::is_convertible_v<int, trelm::namedreflist>);
static_assert(!std::is_convertible_v<int, V>);
static_assert(!std::is_convertible_v<int, trelm::pointers<int>>);
static_assert(!std::is_convertible_v<int, trelm::directory<int>>);

// Hosts embed lists in aggregates and value-initialise them.
struct host {
  trelm::reflist refs;
  trelm::namedreflist dir;
  trelm::values<point> points;
  trelm::pointers<point> ptrs;
  trelm::directory<point> names;
  int tally;
};

TEST(Typed, ValuesAreAnObjlistOfTThroughUntyped) {
  recording_allocater a;
  {
    trelm::values<point> points(&a, trelm::block_size(4));
    for (int i = 0; i < 10; ++i) ASSERT_NE(points.add({i, -i}), nullptr);
    EXPECT_EQ(sum_x(points.untyped()), 45) << "passed where an objlist is expected";
    ASSERT_EQ(a.block_requests().size(), 3u);
    EXPECT_EQ(a.block_requests()[0].size, 4 * static_cast<int>(sizeof(point)) + kPointerBytes);
    EXPECT_EQ(a.block_requests()[0].tag, "objlist::block");
    EXPECT_EQ(points[9].y, -9);
    EXPECT_EQ(points.get(9), &points[9]);
    EXPECT_EQ(points.get(10), nullptr);
    EXPECT_EQ(points.get(static_cast<std::size_t>(-1)), nullptr);
    EXPECT_EQ(points.size(), 10u);
    EXPECT_FALSE(points.empty());

    point* p = points.first();
    EXPECT_EQ(p->x, 0);
    EXPECT_EQ(points.next()->x, 1);
    EXPECT_EQ(points.untyped().obj(2), points.get(2)) << "untyped() reads the same list";
  }
  EXPECT_TRUE(a.balanced());

  host h{};
  EXPECT_TRUE(h.refs.add(nullptr));
  EXPECT_TRUE(h.points.empty());
  EXPECT_EQ(h.tally, 0);
}

TEST(Typed, IterationReadsTheBlocksAloneAndStopsWhereItStarted) {
  trelm::values<point> points(trelm::block_size(3));
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(points.push_back({i, 0}));
  points.first();
  points.next();  // cursor on element 2

  std::vector<int> seen;
  for (point& p : points) {
    seen.push_back(p.x);
    if (p.x < 3) {
      ASSERT_NE(points.add({100 + p.x, 0}), nullptr);  // not visited: the end is fixed
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(points.count(), 10);
  EXPECT_EQ(points.next()->x, 2) << "iteration does not move the cursor";

  const trelm::values<point>& view = points;
  EXPECT_EQ(std::distance(view.begin(), view.end()), 10);
  EXPECT_EQ(std::distance(points.cbegin(), points.cend()), 10);
  auto it = std::find_if(view.begin(), view.end(), [](const point& p) { return p.x == 101; });
  ASSERT_NE(it, view.end());
  EXPECT_EQ(it->x, 101);
  EXPECT_EQ(&*it, &points[8]);

  trelm::values<point> empty(trelm::block_size(4));
  EXPECT_EQ(empty.begin(), empty.end());
  EXPECT_TRUE(empty.empty());
}

#ifndef NDEBUG
// Debug builds assert that a dereferenced iterator is on an element: not
// on end(), begin() of an empty list, an iterator stepped off the last
// element (mid-block or at a full block's end) or moved there by a jump,
// nor on such a position once an element is appended there; [n] asserts
// that the element it reaches exists.
TEST(TypedDeathTest, DereferencingAPositionWithNoElementIsAsserted) {
  trelm::values<int> empty(trelm::block_size(4));
  EXPECT_DEATH((void)*empty.begin(), "");
  const auto empty_begin = empty.cbegin();
  for (int n : {3, 4}) {
    SCOPED_TRACE(testing::Message() << n << " elements in blocks of 4");
    trelm::values<int> l(trelm::block_size(4));
    for (int i = 0; i < n; ++i) ASSERT_NE(l.add(i), nullptr);
    auto stepped = l.begin() + (n - 1);
    ASSERT_EQ(*stepped, n - 1);
    ++stepped;
    const auto end = l.end();
    const auto jumped = l.begin() + n;
    const auto view_end = l.snapshot().end();
    EXPECT_DEATH((void)*end, "");
    EXPECT_DEATH((void)*stepped, "");
    EXPECT_DEATH((void)*jumped, "");
    EXPECT_DEATH((void)*view_end, "");
    EXPECT_DEATH((void)l.begin()[n], "");
    EXPECT_DEATH((void)end[0], "");
    ASSERT_NE(l.add(n), nullptr);
    EXPECT_DEATH((void)*end, "");
    EXPECT_EQ(*(end - 1), n - 1);
  }
  ASSERT_NE(empty.add(7), nullptr);
  EXPECT_DEATH((void)*empty_begin, "");
  EXPECT_EQ(*empty.cbegin(), 7);
}
#endif

// for_each visits what iteration visits, block by block, for block sizes
// that leave a partial last block or none, on mutable and const lists.
TEST(Typed, ForEachVisitsEveryElementInOrder) {
  for (int blocksize : {1, 3, 4, 256}) {
    for (int n : {0, 1, 4, 12, 13}) {
      SCOPED_TRACE(testing::Message() << "blocksize " << blocksize << ", " << n << " elements");
      trelm::values<point> l{trelm::block_size(blocksize)};
      for (int i = 0; i < n; ++i) ASSERT_NE(l.add({i, 2 * i}), nullptr);
      l.for_each([](point& p) { p.y += 1; });
      std::vector<int> xs, ys;
      const trelm::values<point>& c = l;
      c.for_each([&](const point& p) {
        xs.push_back(p.x);
        ys.push_back(p.y);
      });
      ASSERT_EQ(xs.size(), static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(xs[i], i);
        EXPECT_EQ(ys[i], 2 * i + 1);
      }
    }
  }
  trelm::pointers<int> ptrs(trelm::block_size(2));
  int xs[5] = {};
  for (int& x : xs) ASSERT_TRUE(ptrs.add(&x));
  std::vector<int*> seen;
  ptrs.for_each([&](int* p) { seen.push_back(p); });
  EXPECT_EQ(seen, (std::vector<int*>{&xs[0], &xs[1], &xs[2], &xs[3], &xs[4]}));

  trelm::named<int> n(trelm::block_size(2), 8);
  for (int i = 0; i < 5; ++i) ASSERT_NE(n.add(i, std::to_string(i)), nullptr);
  std::string names;
  int sum = 0;
  static_cast<const trelm::named<int>&>(n).for_each([&](const char* name, const int& v) {
    names += name;
    sum += v;
  });
  EXPECT_EQ(names, "01234");
  EXPECT_EQ(sum, 10);
}

// for_each visits the elements present when it starts, however f changes
// the list meanwhile: appends from f (new blocks, and with blocks of 1 or
// 2 a table of blocks that grows during the walk) are not visited, and an
// exception from f leaves through for_each after the elements before it,
// with the list as it was.
TEST(Typed, ForEachWalksTheElementsPresentWhenItStarts) {
  struct thrown {
    int at;
  };
  for (int blocksize : {1, 2, 3, 8}) {
    for (int n : {1, 2, 7, 9, 24}) {
      SCOPED_TRACE(testing::Message() << "blocksize " << blocksize << ", " << n << " elements");
      trelm::values<int> l{trelm::block_size(blocksize)};
      for (int i = 0; i < n; ++i) ASSERT_NE(l.add(i), nullptr);

      std::vector<int> seen;
      l.for_each([&](int& v) {
        seen.push_back(v);
        ASSERT_NE(l.add(100 + v), nullptr);
      });
      std::vector<int> expected(static_cast<std::size_t>(n));
      std::iota(expected.begin(), expected.end(), 0);
      EXPECT_EQ(seen, expected);
      ASSERT_EQ(l.size(), static_cast<std::size_t>(2 * n));
      for (int i = 0; i < n; ++i) EXPECT_EQ(l[static_cast<std::size_t>(n + i)], 100 + i);
      l.check_invariants();

      for (int stop : {0, n / 2, n - 1}) {
        seen.clear();
        try {
          l.for_each([&](int& v) {
            if (v == stop) throw thrown{v};
            seen.push_back(v);
          });
          ADD_FAILURE() << "for_each returned past the throwing element " << stop;
        } catch (const thrown& t) {
          EXPECT_EQ(t.at, stop);
        }
        EXPECT_EQ(seen, std::vector<int>(expected.begin(), expected.begin() + stop));
        ASSERT_EQ(l.size(), static_cast<std::size_t>(2 * n));
        for (int i = 0; i < n; ++i) EXPECT_EQ(l[static_cast<std::size_t>(i)], i);
      }
    }
  }
}

TEST(Typed, ContainerVocabulary) {
  trelm::values<point> l(trelm::block_size(2));
  point* a = l.emplace_back(1, 2);  // an aggregate, into a new block
  ASSERT_NE(a, nullptr);
  point* b = l.emplace_back(3, 4);  // into a free slot
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(l.push_back({5, 6}));
  EXPECT_EQ(&l.front(), a);
  EXPECT_EQ(l.back().x, 5);
  EXPECT_EQ(l.back().y, 6);
  EXPECT_EQ(b->y, 4);
  l.back().x = 7;
  EXPECT_EQ(l[2].x, 7);

  trelm::values<span> spans(trelm::block_size(3));
  for (int i = 0; i < 5; ++i) ASSERT_NE(spans.emplace_back(i, i + 10), nullptr);
  EXPECT_EQ(spans.back().to, 14);
  EXPECT_EQ(spans.size(), 5u);

  int x = 0, y = 0;
  trelm::pointers<int> ptrs;
  ASSERT_TRUE(ptrs.push_back(&x));
  ASSERT_TRUE(ptrs.push_back(&y));
  EXPECT_EQ(ptrs.front(), &x);
  EXPECT_EQ(ptrs.back(), &y);

  // A page of slots by default, a power of two, at least eight.
  EXPECT_EQ(trelm::values<std::uint8_t>::default_blocksize, 4096);
  EXPECT_EQ((trelm::values<std::array<char, 16>>::default_blocksize), 256);
  EXPECT_EQ((trelm::values<std::array<char, 24>>::default_blocksize), 128);
  EXPECT_EQ((trelm::values<std::array<char, 48>>::default_blocksize), 64);
  EXPECT_EQ((trelm::values<std::array<char, 256>>::default_blocksize), 16);
  EXPECT_EQ((trelm::values<std::array<char, 5000>>::default_blocksize), 8);
  trelm::values<std::array<char, 48>> defaults;
  for (int i = 0; i < 65; ++i) ASSERT_NE(defaults.add({}), nullptr);
  EXPECT_EQ(defaults.untyped().obj(64), static_cast<void*>(&defaults.back()));
}

TEST(Typed, PointersYieldTheStoredValues) {
  int xs[5] = {};
  trelm::pointers<int> l(trelm::block_size(2));
  for (int& x : xs) ASSERT_TRUE(l.add(&x));
  ASSERT_TRUE(l.add(nullptr));
  std::vector<int*> seen(l.begin(), l.end());
  EXPECT_EQ(seen, (std::vector<int*>{&xs[0], &xs[1], &xs[2], &xs[3], &xs[4], nullptr}));
  EXPECT_TRUE(l.replace(&xs[0], 5));
  EXPECT_EQ(l[5], &xs[0]);
  EXPECT_FALSE(l.replace(&xs[0], 6));
  EXPECT_EQ(l.get(5), &xs[0]);
  EXPECT_EQ(l.get(6), nullptr);

  const trelm::pointers<const int> constants(trelm::block_size(4));
  EXPECT_EQ(constants.begin(), constants.end());
}

TEST(Typed, NamedYieldsNamesWithReferences) {
  trelm::named<double> prices(trelm::block_size(2), 8);
  ASSERT_NE(prices.add(1.5, "tea"), nullptr);
  ASSERT_NE(prices.add(2.25, "coffee"), nullptr);
  ASSERT_NE(prices.add(9.0, "cocoa"), nullptr);
  std::vector<std::string> names;
  for (auto [name, price] : prices) {
    names.push_back(name);
    price *= 2;  // a reference into the list
  }
  EXPECT_EQ(names, (std::vector<std::string>{"tea", "coffee", "cocoa"}));
  EXPECT_EQ(*prices.find("tea"), 3.0);
  EXPECT_EQ(prices.front(), 3.0);
  EXPECT_EQ(prices.back(), 18.0);
  EXPECT_STREQ(prices.name(&prices[2]), "cocoa");
  const char* n = nullptr;
  EXPECT_EQ(prices.first(&n), &prices[0]);
  EXPECT_STREQ(n, "tea");
}

// A name ends at the first zero of its field. Fields renamed in place by
// untyped code (strcpy through the untyped list's name(), before the typed
// list adopts it) keep bytes of the old name behind the new zero; they are
// not part of the name. Every field width around the 8-byte
// prefilter, every key length around it, and keys given as string_view
// slices of a longer buffer.
TEST(Typed, FindMatchesExactlyTheNameUpToItsZero) {
  const std::string longest = "abcdefghijklmnopqrstuvwxyz";
  static int slots[64];
  for (int namesize : {2, 5, 7, 8, 9, 12, 16, 24}) {
    SCOPED_TRACE(testing::Message() << "name field of " << namesize << " bytes");
    trelm::named<char> n(trelm::block_size(3), namesize);  // a char: any field width keeps it aligned
    trelm::directory<int> d(trelm::block_size(3), namesize);
    trelm::namedobjlist un(1, 3, namesize);
    trelm::namedreflist ud(3, namesize);
    std::vector<std::string> stored;  // the names as they stand
    std::vector<int> values;
    for (int len = 0; len < namesize; ++len) {
      const std::string full = longest.substr(0, static_cast<std::size_t>(namesize - 1));
      const std::string name = full.substr(0, static_cast<std::size_t>(len));
      // The full-width name first, then renamed in place to the shorter one.
      char c = static_cast<char>(len);
      void* p = un.add(&c, full.c_str());
      ASSERT_NE(p, nullptr);
      std::strcpy(un.name(p), name.c_str());
      ASSERT_TRUE(ud.add(&slots[len], full.c_str()));
      std::strcpy(ud.name(ud.obj(ud.count() - 1)), name.c_str());
      stored.push_back(name);
      values.push_back(len);
    }
    ASSERT_TRUE(n.adopt(std::move(un)));
    ASSERT_TRUE(d.adopt(std::move(ud)));
    const std::string buffer = longest + "!";
    for (std::size_t keylen = 0; keylen <= longest.size(); ++keylen) {
      const std::string_view key(buffer.data(), keylen);  // not zero-terminated
      const auto hit = std::find(stored.begin(), stored.end(), std::string(key));
      const int want = hit == stored.end() ? -1 : values[static_cast<std::size_t>(hit - stored.begin())];
      const char* got = n.find(key);
      EXPECT_EQ(got == nullptr ? -1 : *got, want) << "key of " << keylen << " bytes";
      EXPECT_EQ(n.snapshot().find(key), got) << "a view finds what the list finds";
      const int* dgot = d.find(std::string(key).c_str());
      EXPECT_EQ(dgot == nullptr ? -1 : static_cast<int>(dgot - slots), want)
          << "directory, key of " << keylen << " bytes";
    }
    EXPECT_EQ(n.find(std::string_view("a\0b", 3)), nullptr) << "a key with a zero names nothing";
  }
}

// What a typed list stores is found by the name it was stored under: a name
// that would be cut, or that holds a zero byte, is refused whole.
TEST(Typed, NamesThatDoNotFitAreRefused) {
  recording_allocater a;
  {
    trelm::named<int> n(&a, trelm::block_size(4), 8);
    trelm::directory<int> d(&a, trelm::block_size(4), 8);
    int x = 1;
    EXPECT_EQ(n.name_capacity(), 7u);
    EXPECT_NE(n.add(1, "1234567"), nullptr);
    EXPECT_EQ(n.add(2, "12345678"), nullptr);
    EXPECT_EQ(n.add(3, std::string_view("ab\0cd", 5)), nullptr);
    EXPECT_EQ(n.add(4, static_cast<const char*>(nullptr)), nullptr);
    EXPECT_TRUE(d.add(&x, std::string("1234567")));
    EXPECT_FALSE(d.add(&x, "12345678"));
    EXPECT_FALSE(d.add(&x, std::string_view("\0", 1)));
    EXPECT_FALSE(d.add(&x, static_cast<const char*>(nullptr)));
    EXPECT_EQ(n.count(), 1);
    EXPECT_EQ(d.count(), 1);
    EXPECT_EQ(*n.find("1234567"), 1);
    EXPECT_EQ(n.find("1234567x"), nullptr);
    EXPECT_EQ(d.find("1234567"), &x);
    EXPECT_EQ(a.block_requests().size(), 2u) << "a refused name requests no block";
  }
  EXPECT_TRUE(a.balanced());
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
  EXPECT_EQ(dir.front(), &a);
  EXPECT_EQ(dir.back(), nullptr);
  std::string walked;
  dir.for_each([&](const char* name, point* p) {
    walked += name;
    walked += p == nullptr ? "=null;" : "=" + std::to_string(p->x) + ";";
  });
  EXPECT_EQ(walked, "a=1;b=2;none=null;");
  const trelm::namedreflist& untyped = dir.untyped();
  EXPECT_EQ(untyped.count(), 3);
}

// From the heap, blocks come in runs: a list's first blocks one at a time,
// then runs of up to eight back to back (half the blocks it has), and each
// run goes back whole. Whatever the run, every element stays where it was
// stored, aligned for T, in blocks that do not overlap; reserve() takes
// its blocks as one run; a list that adopted blocks gives those back one
// at a time and its runs whole (the sanitizers check each release).
template <class T, class Make>
void check_heap_runs(const char* what, int blocksize, Make make) {
  SCOPED_TRACE(testing::Message() << what << ", blocks of " << blocksize);
  const std::size_t bs = static_cast<std::size_t>(blocksize);
  // Blocks of a run lie `stride` bytes apart: the slots and the link,
  // rounded up to T's alignment.
  const std::uintptr_t span = sizeof(T) * bs;
  const std::uintptr_t stride = (span + sizeof(void*) + alignof(T) - 1) / alignof(T) * alignof(T);
  const auto in_run = [&](const T* a, const T* b) { return reinterpret_cast<std::uintptr_t>(b) - reinterpret_cast<std::uintptr_t>(a) == stride; };

  trelm::values<T> l{trelm::block_size(blocksize)};
  std::vector<const T*> at;
  for (int i = 0; i < 40 * blocksize; ++i) {
    at.push_back(l.add(make(i)));
    ASSERT_NE(at.back(), nullptr);
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(at.back()) % alignof(T), 0u) << "element " << i;
  }
  int behind = 0;  // blocks right behind the one before: in its run
  std::vector<std::uintptr_t> starts;
  for (std::size_t k = 0; k < 40; ++k) {
    starts.push_back(reinterpret_cast<std::uintptr_t>(at[k * bs]));
    if (k > 0 && in_run(at[(k - 1) * bs], at[k * bs])) ++behind;
  }
  EXPECT_FALSE(in_run(at[0], at[bs])) << "the first blocks come one at a time";
  EXPECT_GE(behind, 40 - 1 - 12) << "40 blocks come in few runs";
  std::sort(starts.begin(), starts.end());
  for (std::size_t k = 1; k < starts.size(); ++k) ASSERT_GE(starts[k] - starts[k - 1], span + sizeof(void*)) << "no overlap";
  for (std::size_t i = 0; i < at.size(); ++i) ASSERT_EQ(&l[i], at[i]) << "elements stay where they were stored";
  l.reset();
  EXPECT_NE(l.add(make(7)), nullptr) << "usable after reset()";

  trelm::values<T> r{trelm::block_size(blocksize)};
  ASSERT_TRUE(r.reserve(20 * bs));
  std::vector<const T*> reserved;
  for (int i = 0; i < 20 * blocksize; ++i) reserved.push_back(r.add(make(i)));
  for (std::size_t k = 1; k < 20; ++k) ASSERT_TRUE(in_run(reserved[(k - 1) * bs], reserved[k * bs])) << "reserve() takes one run";
}

struct alignas(64) cache_line {
  int v;
};

TEST(Typed, HeapBlocksComeInRunsAndGoBackWhole) {
  for (int blocksize : {1, 3, 64}) {
    check_heap_runs<int>("int", blocksize, [](int i) { return i; });
    check_heap_runs<cache_line>("alignas(64)", blocksize, [](int i) { return cache_line{i}; });
    check_heap_runs<std::string>("std::string", blocksize, [](int i) { return std::string(40, static_cast<char>('a' + i % 26)); });
  }
  // Blocks adopted from an untyped list go back one at a time, the runs
  // appended after them whole.
  trelm::objlist u(static_cast<int>(sizeof(int)), 2);
  for (int i = 0; i < 9; ++i) ASSERT_NE(u.add(&i), nullptr);
  trelm::values<int> l(trelm::block_size(2));
  ASSERT_TRUE(l.adopt(std::move(u)));
  for (int i = 9; i < 200; ++i) ASSERT_NE(l.add(i), nullptr);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(l[static_cast<std::size_t>(i)], i);
  trelm::values<int> moved(std::move(l));
  EXPECT_EQ(moved[150], 150);
  moved.reset();
  for (int i = 0; i < 50; ++i) ASSERT_NE(moved.add(i), nullptr);
}

}  // namespace
}  // namespace trelm_test
