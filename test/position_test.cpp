// SPDX-License-Identifier: MIT
// Reaching elements by position: [i] on a list, a const list and a view,
// and iterator arithmetic, against the addresses the appends returned, for
// every typed kind and block sizes that leave partial blocks, single-slot
// blocks and tables that had to grow; standard algorithms over the
// iterators; and positions across appends: an iterator or end() taken
// before elements are appended stays its position, compares and subtracts
// as it, steps back to the elements before it and on into those appended.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "support/kinds.h"
#include "support/view_checks.h"
#include "support/recording_allocater.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

// The lists of int the positions are checked on, element i holding i,
// names of up to 7 bytes. id() (kinds.h) is the address that identifies
// what [i], get(i), an iterator and a view yield for an element: the
// object, or the stored pointer.
using values_kind = values_of<int, counting, 8>;
using pointers_kind = pointers_of<int, counting, 8>;
using named_kind = named_of<int, counting, 8>;
using directory_kind = directory_of<int, counting, 8>;

// Every position of `r` (a list, a const list or a view) by [i] and by
// iterator arithmetic from both ends, against `want`.
template <class K, class Range>
void check_positions(const Range& r, const std::vector<const void*>& want) {
  const std::size_t n = want.size();
  ASSERT_EQ(r.size(), n);
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(id(r[i]), want[i]) << "[" << i << "]";
  EXPECT_EQ(r.get(n), nullptr);
  EXPECT_EQ(r.get(static_cast<std::size_t>(-1)), nullptr);
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(id(r.get(i)), want[i]) << "get(" << i << ")";

  const auto b = r.begin(), e = r.end();
  ASSERT_EQ(e - b, static_cast<std::ptrdiff_t>(n));
  std::mt19937 g(static_cast<unsigned>(n));
  for (int t = 0; t < 64 && n > 0; ++t) {
    const auto i = static_cast<std::ptrdiff_t>(g() % n);
    const auto j = static_cast<std::ptrdiff_t>(g() % n);
    auto it = b + i;
    ASSERT_EQ(id(*it), want[static_cast<std::size_t>(i)]) << "begin() + " << i;
    ASSERT_EQ(id(*(e - (static_cast<std::ptrdiff_t>(n) - i))), want[static_cast<std::size_t>(i)]);
    ASSERT_EQ(id(b[i]), want[static_cast<std::size_t>(i)]);
    ASSERT_EQ(id(it[j - i]), want[static_cast<std::size_t>(j)]) << "(begin() + " << i << ")[" << j - i << "]";
    it += j - i;
    ASSERT_EQ(id(*it), want[static_cast<std::size_t>(j)]);
    ASSERT_EQ(it - b, j);
    ASSERT_EQ((b + i) - it, i - j);
    EXPECT_EQ(it < b + i, j < i);
    EXPECT_EQ(it >= b + i, j >= i);
    EXPECT_EQ(it > b + i, j > i);
    EXPECT_EQ(it <= b + i, j <= i);
    it -= j - i;
    EXPECT_TRUE(it == b + i);
  }
  // Walking backwards across every block boundary, and forwards again.
  auto it = e;
  for (std::size_t k = n; k-- > 0;) {
    --it;
    ASSERT_EQ(id(*it), want[k]) << "-- to " << k;
  }
  EXPECT_TRUE(it == b);
  for (std::size_t k = 0; k < n; ++k, it++) ASSERT_EQ(id(*it), want[k]) << "++ to " << k;
  EXPECT_TRUE(it == e);
}

template <class K>
void check_kind(const char* name) {
  for (int blocksize : {1, 3, 4, 64}) {
    for (int n : {0, 1, 5, 70, 200}) {
      SCOPED_TRACE(testing::Message() << name << ", blocksize " << blocksize << ", " << n << " elements");
      typename K::list l = K::make(nullptr, blocksize);
      std::vector<const void*> want;
      for (int i = 0; i < n; ++i) {
        want.push_back(K::add(l, i));
        ASSERT_NE(want.back(), nullptr);
      }
      check_positions<K>(l, want);
      check_positions<K>(static_cast<const typename K::list&>(l), want);
      check_positions<K>(l.snapshot(), want);
    }
  }
}

TEST(Position, IndexAndIteratorArithmeticReachEveryElement) {
  check_kind<values_kind>("values<T>");
  check_kind<pointers_kind>("pointers<T>");
  check_kind<named_kind>("named<T>");
  check_kind<directory_kind>("directory<T>");
}

// A view's positions are its own: taken before appends, it keeps its size,
// and its iterators walk into the elements the list has now.
TEST(Position, ViewsKeepTheirSizeAsTheListGrows) {
  trelm::values<int> l(trelm::block_size(2));
  for (int i = 0; i < 5; ++i) ASSERT_NE(l.add(i), nullptr);
  const auto v = l.snapshot();
  for (int i = 5; i < 40; ++i) ASSERT_NE(l.add(i), nullptr);  // the table grows past its first eight entries
  EXPECT_EQ(v.size(), 5u);
  EXPECT_EQ(v.get(5), nullptr);
  for (std::size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(&v[i], &l[i]) << "the view reads the table it was taken with, the list the one it grew";
    EXPECT_EQ(v.get(i), &l[i]);
  }
  EXPECT_EQ(v[4], 4);
  EXPECT_EQ(v.back(), 4);
  EXPECT_EQ(v.front(), 0);
  EXPECT_EQ(v.end() - v.begin(), 5);
  EXPECT_EQ(*(v.begin() + 30), 30) << "an iterator belongs to the list, not to the view's size";
}

// An iterator steps between blocks through the table it carries while the
// elements are among those its list or view had when it was taken, and
// through the blocks' links past them; either way, forwards and backwards,
// it lands on the element [i] finds, for block sizes that are powers of
// two and others, from a view, a list's begin() and a list's end().
TEST(Position, StepsAcrossBlocksReachTheElementsOfIndexBeforeAndAfterAppends) {
  struct taken {
    int blocksize;
    int before;  // elements when the iterators are taken
  };
  const taken cases[] = {{1, 1}, {1, 6}, {2, 4}, {2, 5}, {3, 7}, {4, 4}, {4, 9}, {8, 16}, {8, 3}};
  constexpr int total = 37;
  for (const taken& c : cases) {
    SCOPED_TRACE(testing::Message() << "blocks of " << c.blocksize << ", iterators taken at " << c.before);
    trelm::values<int> l{trelm::block_size(c.blocksize)};
    for (int i = 0; i < c.before; ++i) ASSERT_NE(l.add(i), nullptr);
    const auto v = l.snapshot();
    const auto starts = {v.begin(), trelm::values<int>::const_iterator(l.begin()), l.cend() - c.before};
    for (int i = c.before; i < total; ++i) ASSERT_NE(l.add(i), nullptr);
    for (auto it : starts) {
      for (int i = 0; i < total; ++i, ++it) {
        ASSERT_TRUE(it != l.cend());
        ASSERT_EQ(&*it, &l[static_cast<std::size_t>(i)]) << "++ to " << i;
      }
      ASSERT_TRUE(it == l.cend());
      for (int i = total; i-- > 0;) {
        --it;
        ASSERT_EQ(&*it, &l[static_cast<std::size_t>(i)]) << "-- to " << i;
      }
      ASSERT_TRUE(it == v.begin());
    }
  }
}

// The iterators of values<T> are random access and mutable: the standard
// algorithms that need that much sort, reverse and search across blocks,
// moving values and never elements. Distinct values shuffled, and values
// with repeats, in blocks of one slot to more than the list holds.
TEST(Position, StandardAlgorithmsSortAndSearchInPlace) {
  struct row {
    int bs, n;
    bool distinct;  // 0 to n - 1 shuffled; else values below 1000 with repeats
  };
  const row rows[] = {{7, 300, true}, {1, 500, false}, {3, 500, false}, {8, 500, false}, {100, 500, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "blocks of " << r.bs << ", " << r.n << (r.distinct ? " distinct values" : " values"));
    trelm::values<int> l(trelm::block_size(r.bs));
    std::vector<int> mirror;
    if (r.distinct) {
      mirror.resize(static_cast<std::size_t>(r.n));
      std::iota(mirror.begin(), mirror.end(), 0);
      std::shuffle(mirror.begin(), mirror.end(), std::mt19937(7));
    } else {
      std::uint32_t x = 12345;
      for (int i = 0; i < r.n; ++i) {
        x = x * 1103515245u + 12345u;
        mirror.push_back(static_cast<int>(x >> 16) % 1000);
      }
    }
    std::vector<const int*> where;
    for (int x : mirror) {
      where.push_back(l.add(x));
      ASSERT_NE(where.back(), nullptr);
    }
    std::sort(l.begin(), l.end());
    std::sort(mirror.begin(), mirror.end());
    EXPECT_TRUE(std::is_sorted(l.begin(), l.end()));
    EXPECT_TRUE(std::equal(l.begin(), l.end(), mirror.begin(), mirror.end()));
    for (std::size_t i = 0; i < where.size(); ++i) {
      ASSERT_EQ(&l[i], where[i]) << "elements stay where they were stored";
      ASSERT_EQ(l[i], mirror[i]);
    }
    const trelm::values<int>& c = l;
    for (int key : {0, 1, 150, 299, 300, 500}) {
      const auto it = std::lower_bound(c.begin(), c.end(), key);
      const auto want = std::lower_bound(mirror.begin(), mirror.end(), key);
      EXPECT_EQ(it - c.begin(), want - mirror.begin()) << key;
      EXPECT_EQ(it == c.end(), want == mirror.end()) << key;
      if (it != c.end() && want != mirror.end()) {
        EXPECT_EQ(*it, *want) << key;
      }
    }
    std::reverse(l.begin(), l.end());
    std::reverse(mirror.begin(), mirror.end());
    EXPECT_TRUE(std::equal(l.begin(), l.end(), mirror.begin(), mirror.end()));
    EXPECT_EQ(l[0], mirror[0]);
    EXPECT_EQ(std::distance(l.begin(), std::find(l.begin(), l.end(), mirror.back())),
              std::find(mirror.begin(), mirror.end(), mirror.back()) - mirror.begin());
    EXPECT_EQ(std::distance(l.begin(), l.end()), r.n);
    EXPECT_EQ(*std::prev(l.end()), mirror.back());
    EXPECT_EQ(*std::next(l.begin(), r.n - 1), mirror.back());

    // iterator converts to const_iterator, and the two compare and subtract.
    trelm::values<int>::const_iterator ci = l.begin() + 3;
    EXPECT_TRUE(ci == c.begin() + 3);
    EXPECT_TRUE(l.begin() + 3 == ci);
    EXPECT_EQ(l.end() - c.begin(), r.n);
    EXPECT_TRUE(l.begin() < c.end());
  }
}


// Iterators stay valid across appends, whatever the last block held when
// they were taken: exactly full (the next element needs a new block), with
// room, or no block at all. An iterator taken before walks on into the
// blocks added since; an end taken before stays where the list ended.
TEST(PositionsAcrossAppends, IteratorsTakenBeforeAppendsWalkOnIntoNewBlocks) {
  for (int before : {0, 3, 4, 8}) {  // blocks of 4: 4 and 8 fill the last block exactly
    SCOPED_TRACE(testing::Message() << before << " elements before the iterators were taken");
    trelm::values<int> v(trelm::block_size(4));
    for (int i = 0; i < before; ++i) ASSERT_NE(v.add(i), nullptr);
    const auto first = v.begin();
    const auto old_end = v.end();
    for (int i = before; i < 10; ++i) ASSERT_NE(v.add(i), nullptr);

    std::vector<int> seen;
    for (auto it = v.begin(); it != old_end; ++it) seen.push_back(*it);
    std::vector<int> want(static_cast<std::size_t>(before));
    std::iota(want.begin(), want.end(), 0);
    EXPECT_EQ(seen, want) << "a fresh walk stops at the end taken before the appends";

    if (before == 0) continue;  // begin() of an empty list is its end
    seen.clear();
    for (auto it = first; it != v.end(); ++it) seen.push_back(*it);
    want.resize(10);
    std::iota(want.begin(), want.end(), 0);
    EXPECT_EQ(seen, want) << "an iterator taken before walks on to the end as it is now";
  }

  trelm::directory<int> dir(trelm::block_size(2), 8);
  int xs[5] = {};
  ASSERT_TRUE(dir.add(&xs[0], "a"));
  ASSERT_TRUE(dir.add(&xs[1], "b"));  // the block is full
  auto it = dir.begin();
  for (int k = 2; k < 5; ++k) ASSERT_TRUE(dir.add(&xs[k], "c"));
  int n = 0;
  for (; it != dir.end(); ++it, ++n) EXPECT_EQ((*it).value, &xs[n]);
  EXPECT_EQ(n, 5);
}

// A position past the last element (an iterator walked to the end, begin()
// of an empty list, an end() taken earlier) stays a position across
// appends: it compares and subtracts as one, steps and jumps back to the
// elements before it, and an iterator to the last element walks on into
// the elements appended since; those are read through iterators taken
// again.
template <class List, class Add, class Addr>
void check_positions_past_the_end(List l, int blocksize, int before, Add add, Addr addr) {
  SCOPED_TRACE(testing::Message() << "blocksize " << blocksize << ", " << before << " elements first");
  std::vector<const void*> stored;
  for (int i = 0; i < before; ++i) stored.push_back(add(l, i));
  auto walked = l.begin();
  for (int i = 0; i < before; ++i) ++walked;
  const auto old_end = l.end();
  const auto old_begin = l.begin();
  ASSERT_TRUE(walked == old_end);
  ASSERT_TRUE(old_begin + before == old_end);
  // Stepping back from there, by -- or by a jump, reaches the elements before.
  for (int k = 1; k <= before; ++k) {
    auto back = walked;
    for (int s = 0; s < k; ++s) --back;
    ASSERT_EQ(addr(*back), stored[static_cast<std::size_t>(before - k)]) << k << " steps back by --";
    ASSERT_EQ(addr(walked[-k]), stored[static_cast<std::size_t>(before - k)]) << "[" << -k << "]";
  }
  auto last = walked;  // on the last element, when there is one
  if (before > 0) --last;
  const int added = 2 * blocksize + 1;
  for (int i = before; i < before + added; ++i) stored.push_back(add(l, i));
  for (auto it : {walked, old_end}) {
    EXPECT_TRUE(it == old_end);
    EXPECT_TRUE(it < l.end());
    EXPECT_EQ(l.end() - it, added);
    EXPECT_EQ(it - l.begin(), before);
    EXPECT_TRUE(l.begin() + before == it);
    if (before > 0) {
      auto back = it;
      --back;
      EXPECT_EQ(addr(*back), stored[static_cast<std::size_t>(before - 1)]) << "-- once the list grew";
      EXPECT_EQ(addr(*(it - before)), stored[0]) << "a jump back once the list grew";
    }
  }
  // Taken again, the iterators reach the new elements, from the front and
  // from the back.
  auto again = l.begin() + before;
  for (std::size_t i = static_cast<std::size_t>(before); i < stored.size(); ++i, ++again) {
    ASSERT_TRUE(again != l.end());
    ASSERT_EQ(addr(*again), stored[i]) << "element " << i;
  }
  EXPECT_TRUE(again == l.end());
  EXPECT_EQ(addr(*(l.end() - added)), stored[static_cast<std::size_t>(before)]);
  if (before > 0) {
    EXPECT_EQ(addr(*(old_begin + before)), stored[static_cast<std::size_t>(before)]) << "a jump from an old begin()";
    EXPECT_EQ(addr(old_begin[before + 1]), stored[static_cast<std::size_t>(before + 1)]);
    for (std::size_t i = static_cast<std::size_t>(before - 1); i < stored.size(); ++i, ++last) {
      ASSERT_TRUE(last != l.end());
      ASSERT_EQ(addr(*last), stored[i]) << "from the old last element, element " << i;
    }
    EXPECT_TRUE(last == l.end());
  }
}

TEST(PositionsAcrossAppends, PositionsPastTheEndOfEveryKindStayPositions) {
  for (int blocksize : {1, 3, 4}) {
    for (int before : {0, 1, 3, 4, 8}) {
      check_positions_past_the_end(
          trelm::values<int>(trelm::block_size(blocksize)), blocksize, before, [](trelm::values<int>& l, int i) -> const void* { return l.add(i); },
          [](const int& v) -> const void* { return &v; });
      static int targets[32];
      check_positions_past_the_end(
          trelm::pointers<int>(trelm::block_size(blocksize)), blocksize, before,
          [](trelm::pointers<int>& l, int i) -> const void* { return l.add(&targets[i]) ? &targets[i] : nullptr; },
          [](int* p) -> const void* { return p; });
      check_positions_past_the_end(
          trelm::named<int>(trelm::block_size(blocksize), 16), blocksize, before,
          [](trelm::named<int>& l, int i) -> const void* { return l.add(i, std::to_string(i).c_str()); },
          [](const trelm::named_entry<int&>& e) -> const void* { return &e.value; });
      check_positions_past_the_end(
          trelm::directory<int>(trelm::block_size(blocksize), 16), blocksize, before,
          [](trelm::directory<int>& l, int i) -> const void* {
            return l.add(&targets[i], std::to_string(i).c_str()) ? &targets[i] : nullptr;
          },
          [](const trelm::named_entry<int*>& e) -> const void* { return e.value; });
    }
  }
}

// An iterator at the position of the next element (begin() of an empty
// list, an end taken earlier, one walked to the end, at a block's end or
// within it, with blocks reserved ahead or not) stays that position once
// elements are appended there: it compares and subtracts as it, and steps
// back to the element before; the new elements are read through iterators
// taken again.
TEST(PositionsAcrossAppends, NextElementsPositionStaysItOnceAppended) {
  for (int bs : {1, 3, 4, 8}) {
    for (int fill : {0, 1, 2, 3, 4, 5, 7, 8, 9}) {
      for (bool reserved : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "bs " << bs << " fill " << fill << " reserved " << reserved);
        trelm::values<int> v{trelm::block_size(bs)};
        trelm::values<int>::iterator b = v.begin();
        for (int i = 0; i < fill; ++i) ASSERT_NE(v.add(i), nullptr);
        if (reserved) {
          ASSERT_TRUE(v.reserve(20));
        }
        auto end = v.end();
        auto walked = v.begin();
        for (int i = 0; i < fill; ++i) ++walked;
        auto jumped = v.begin() + fill;
        trelm::values<int>::const_iterator cend = v.cend();
        auto view = v.snapshot();
        auto vend = view.end();
        EXPECT_TRUE(walked == end);
        EXPECT_TRUE(end == cend);
        EXPECT_TRUE(cend == end);
        EXPECT_EQ(cend - v.begin(), fill);
        EXPECT_TRUE(v.begin() <= cend);
        for (int i = fill; i < fill + 11; ++i) ASSERT_NE(v.add(i), nullptr);
        EXPECT_TRUE(b == v.begin());
        EXPECT_EQ(*v.begin(), 0);
        for (auto* it : {&end, &walked, &jumped}) {
          EXPECT_EQ(*it - v.begin(), fill);
          EXPECT_EQ(v.end() - *it, 11);
          EXPECT_TRUE(*it == cend);
          EXPECT_TRUE(*it < v.end());
          if (fill > 0) {
            auto back = *it;
            EXPECT_EQ(*--back, fill - 1);
            EXPECT_EQ((*it)[-fill], 0);
          }
        }
        EXPECT_EQ(vend - view.begin(), fill);
        EXPECT_TRUE(vend == cend);
        EXPECT_EQ(view.size(), static_cast<std::size_t>(fill));
        auto again = v.cbegin() + fill;
        for (int i = fill; i < fill + 11; ++i, ++again) ASSERT_EQ(*again, i);
        EXPECT_TRUE(again == v.end());
        EXPECT_EQ(v.cbegin()[fill + 5], fill + 5);
        EXPECT_EQ(v.snapshot().end()[-11], fill);
        int k = 0;
        for (auto it = v.begin(); it != v.end(); ++it, ++k) ASSERT_EQ(*it, k);
        EXPECT_EQ(k, fill + 11);
        // Random access across blocks, both ways.
        auto last = v.end() - 1;
        EXPECT_EQ(*last, fill + 10);
        EXPECT_EQ(last[-(fill + 10)], 0);
        EXPECT_EQ(v.end() - v.begin(), fill + 11);
        auto back = v.end();
        for (int i = fill + 10; i >= 0; --i) ASSERT_EQ(*--back, i);
      }
    }
  }
}

template <class K>
class PositionsAcrossAppendsByKind : public ::testing::Test {};
TYPED_TEST_SUITE(PositionsAcrossAppendsByKind, kinds, kind_names);

// "Iterators compare by position ... A position at or past the end ... is
// only a position ...: it compares and subtracts as that position, and --
// or a jump back takes it to the elements before it ... To read that
// element, take the iterator again." Positions with no element yet,
// reached by a jump (from the list and from a view), by end(), by stepping
// off the last element and by stepping back onto it and forth again, for
// counts at and around block boundaries; once elements are appended there
// they compare with the iterators taken again, which read them, and step
// back onto the element before. The iterator left on the last element
// walks on into the new ones.
TYPED_TEST(PositionsAcrossAppendsByKind, PositionsWithNoElementStayPositionsOnceAppended) {
  using K = TypeParam;
  for (int bs_asked : kViewBlockSizes) {
    const int bs = bs_asked == 0 ? K::default_bs : bs_asked;
    for (int n : {0, 1, bs - 1, bs, bs + 1, 2 * bs, 8 * bs, 8 * bs + 1, 16 * bs}) {
      if (n < 0) continue;
      SCOPED_TRACE(::testing::Message() << "blocks of " << bs << ", " << n << " elements");
      typename K::list l = K::make(nullptr, bs_asked);
      std::vector<const void*> ids;
      for (int i = 0; i < n; ++i) ids.push_back(K::add(l, i));
      const typename K::view v = l.snapshot();
      const auto d = static_cast<std::ptrdiff_t>(n);
      auto from_end = v.end();
      auto jumped = v.begin() + d;
      auto jumped_list = l.begin();  // the list's own (non-const) iterator
      jumped_list += d;
      auto stepped = v.begin();
      auto back_and_forth = v.end();
      auto last = v.begin();  // left on the last element
      if (n > 0) {
        stepped = v.begin() + (d - 1);
        ASSERT_NO_FATAL_FAILURE(expect_element(*stepped, ids.size() - 1, ids));
        last = stepped;
        ++stepped;
        --back_and_forth;
        ASSERT_NO_FATAL_FAILURE(expect_element(*back_and_forth, ids.size() - 1, ids));
        back_and_forth++;
      }
      EXPECT_TRUE(from_end == jumped);
      EXPECT_TRUE(stepped == jumped);
      EXPECT_TRUE(back_and_forth == jumped);
      ids.push_back(K::add(l, n));
      ids.push_back(K::add(l, n + 1));
      ASSERT_NE(ids.back(), nullptr);
      EXPECT_TRUE(jumped_list == l.begin() + d);
      EXPECT_EQ(l.end() - jumped_list, 2);
      const typename K::view later = l.snapshot();
      for (auto* it : {&from_end, &jumped, &stepped, &back_and_forth}) {
        EXPECT_TRUE(*it == later.begin() + d);
        EXPECT_TRUE(*it < later.end());
        EXPECT_EQ(later.end() - *it, 2);
        EXPECT_EQ(*it - later.begin(), d);
        if (n > 0) {
          auto back = *it;
          --back;
          ASSERT_NO_FATAL_FAILURE(expect_element(*back, static_cast<std::size_t>(n) - 1, ids));
          ASSERT_NO_FATAL_FAILURE(expect_element((*it)[-d], 0, ids));
        }
      }
      auto again = later.begin() + d;
      ASSERT_NO_FATAL_FAILURE(expect_element(*again, static_cast<std::size_t>(n), ids));
      ASSERT_NO_FATAL_FAILURE(expect_element(again[1], static_cast<std::size_t>(n) + 1, ids));
      ++again;
      ASSERT_NO_FATAL_FAILURE(expect_element(*again, static_cast<std::size_t>(n) + 1, ids));
      --again;
      ASSERT_NO_FATAL_FAILURE(expect_element(*again, static_cast<std::size_t>(n), ids));
      ASSERT_NO_FATAL_FAILURE(expect_element(*(l.begin() + d), static_cast<std::size_t>(n), ids));
      ASSERT_NO_FATAL_FAILURE(expect_element(l.begin()[d + 1], static_cast<std::size_t>(n) + 1, ids));
      if (n > 0) {
        ++last;
        ASSERT_NO_FATAL_FAILURE(expect_element(*last, static_cast<std::size_t>(n), ids));
        ++last;
        ASSERT_NO_FATAL_FAILURE(expect_element(*last, static_cast<std::size_t>(n) + 1, ids));
        EXPECT_TRUE(++last == later.end());
      }
      EXPECT_EQ(v.size(), static_cast<std::size_t>(n));
    }
  }
}

}  // namespace
}  // namespace trelm_test
