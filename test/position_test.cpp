// SPDX-License-Identifier: MIT
// Reaching elements by position: [i] on a list, a const list and a view,
// and iterator arithmetic, against the addresses the appends returned, for
// every typed kind and block sizes that leave partial blocks, single-slot
// blocks and tables that had to grow; standard algorithms over the
// iterators; reserve(), clear(), max_size() and the default sizes.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <functional>
#include <memory>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/kinds.h"
#include "support/view_checks.h"
#include "support/recording_allocater.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

int targets[512];

// Per kind: how to append element i, and the address that identifies what
// [i], an iterator and a view yield for it (the object, or the stored
// pointer).
struct values_kind {
  using list = trelm::values<int>;
  static list make(int blocksize) { return list(trelm::block_size(blocksize)); }
  static const void* add(list& l, int i) { return l.add(i); }
  static const void* of(const int* p) { return p; }
  static const void* of(const int& v) { return &v; }
};
struct pointers_kind {
  using list = trelm::pointers<int>;
  static list make(int blocksize) { return list(trelm::block_size(blocksize)); }
  static const void* add(list& l, int i) { return l.add(&targets[i]) ? &targets[i] : nullptr; }
  static const void* of(int* p) { return p; }
};
struct named_kind {
  using list = trelm::named<int>;
  static list make(int blocksize) { return list(trelm::block_size(blocksize), 8); }
  static const void* add(list& l, int i) { return l.add(i, std::to_string(i)); }
  static const void* of(const int* p) { return p; }
  static const void* of(const int& v) { return &v; }
  template <class Ref>
  static const void* of(const trelm::named_entry<Ref>& e) {
    return &e.value;
  }
};
struct directory_kind {
  using list = trelm::directory<int>;
  static list make(int blocksize) { return list(trelm::block_size(blocksize), 8); }
  static const void* add(list& l, int i) { return l.add(&targets[i], std::to_string(i)) ? &targets[i] : nullptr; }
  static const void* of(int* p) { return p; }
  static const void* of(const trelm::named_entry<int*>& e) { return e.value; }
};

// Every position of `r` (a list, a const list or a view) by [i] and by
// iterator arithmetic from both ends, against `want`.
template <class K, class Range>
void check_positions(const Range& r, const std::vector<const void*>& want) {
  const std::size_t n = want.size();
  ASSERT_EQ(r.size(), n);
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(K::of(r[i]), want[i]) << "[" << i << "]";
  EXPECT_EQ(r.get(n), nullptr);
  EXPECT_EQ(r.get(static_cast<std::size_t>(-1)), nullptr);
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(K::of(r.get(i)), want[i]) << "get(" << i << ")";

  const auto b = r.begin(), e = r.end();
  ASSERT_EQ(e - b, static_cast<std::ptrdiff_t>(n));
  std::mt19937 g(static_cast<unsigned>(n));
  for (int t = 0; t < 64 && n > 0; ++t) {
    const auto i = static_cast<std::ptrdiff_t>(g() % n);
    const auto j = static_cast<std::ptrdiff_t>(g() % n);
    auto it = b + i;
    ASSERT_EQ(K::of(*it), want[static_cast<std::size_t>(i)]) << "begin() + " << i;
    ASSERT_EQ(K::of(*(e - (static_cast<std::ptrdiff_t>(n) - i))), want[static_cast<std::size_t>(i)]);
    ASSERT_EQ(K::of(b[i]), want[static_cast<std::size_t>(i)]);
    ASSERT_EQ(K::of(it[j - i]), want[static_cast<std::size_t>(j)]) << "(begin() + " << i << ")[" << j - i << "]";
    it += j - i;
    ASSERT_EQ(K::of(*it), want[static_cast<std::size_t>(j)]);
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
    ASSERT_EQ(K::of(*it), want[k]) << "-- to " << k;
  }
  EXPECT_TRUE(it == b);
  for (std::size_t k = 0; k < n; ++k, it++) ASSERT_EQ(K::of(*it), want[k]) << "++ to " << k;
  EXPECT_TRUE(it == e);
}

template <class K>
void check_kind(const char* name) {
  for (int blocksize : {1, 3, 4, 64}) {
    for (int n : {0, 1, 5, 70, 200}) {
      SCOPED_TRACE(testing::Message() << name << ", blocksize " << blocksize << ", " << n << " elements");
      typename K::list l = K::make(blocksize);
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

TEST(Position, StandardAlgorithmsSortAndSearchInPlace) {
  trelm::values<int> l(trelm::block_size(7));
  std::vector<int> xs(300);
  std::iota(xs.begin(), xs.end(), 0);
  std::shuffle(xs.begin(), xs.end(), std::mt19937(7));
  std::vector<const int*> where;
  for (int x : xs) where.push_back(l.add(x));
  std::sort(l.begin(), l.end());
  EXPECT_TRUE(std::is_sorted(l.begin(), l.end()));
  for (std::size_t i = 0; i < where.size(); ++i) {
    ASSERT_EQ(&l[i], where[i]) << "elements stay where they were stored";
    ASSERT_EQ(l[i], static_cast<int>(i));
  }
  const trelm::values<int>& c = l;
  for (int x : {0, 1, 150, 299}) {
    auto it = std::lower_bound(c.begin(), c.end(), x);
    ASSERT_NE(it, c.end());
    EXPECT_EQ(*it, x);
    EXPECT_EQ(it - c.begin(), x);
  }
  EXPECT_EQ(std::lower_bound(c.begin(), c.end(), 300), c.end());
  std::reverse(l.begin(), l.end());
  EXPECT_EQ(l[0], 299);
  EXPECT_EQ(std::distance(l.begin(), std::find(l.begin(), l.end(), 0)), 299);

  // iterator converts to const_iterator, and the two compare and subtract.
  trelm::values<int>::const_iterator ci = l.begin() + 3;
  EXPECT_TRUE(ci == c.begin() + 3);
  EXPECT_TRUE(l.begin() + 3 == ci);
  EXPECT_EQ(l.end() - c.begin(), 300);
  EXPECT_TRUE(l.begin() < c.end());
}


// The sizes that work, one rule for every list: for each kind at each
// limit (a block size or name field of 0 or 1, the 1,024-byte named
// element, a block whose bytes overflow an int), a list that cannot work
// says max_size() 0, refuses add() and reserve(1) without a request, and
// the untyped list of the same sizes refuses its add() too; one that can
// works, typed and untyped alike.
struct big {
  char bytes[1000];
};
struct sizes_row {
  const char* what;
  bool works;
  std::function<bool(trelm::allocater*)> typed_add;      // add() of a list of these sizes
  std::function<bool(trelm::allocater*)> typed_reserve;  // reserve(1)
  std::function<std::size_t(trelm::allocater*)> max_size;
  std::function<bool(trelm::allocater*)> untyped_add;
};
template <class List, class Untyped, class Add, class UAdd, class... Args>
sizes_row row(const char* what, bool works, std::tuple<Args...> typed_args, Add add, std::function<Untyped*(trelm::allocater*)> untyped,
              UAdd uadd) {
  auto make = [typed_args](trelm::allocater* a) {
    return std::apply(
        [a](int blocksize, auto... rest) { return std::make_unique<List>(a, trelm::block_size(blocksize), rest...); },
        typed_args);
  };
  return sizes_row{what, works, [make, add](trelm::allocater* a) { return add(*make(a)); },
                   [make](trelm::allocater* a) { return make(a)->reserve(1); },
                   [make](trelm::allocater* a) { return make(a)->max_size(); },
                   [untyped, uadd](trelm::allocater* a) {
                     std::unique_ptr<Untyped> u(untyped(a));
                     return uadd(*u);
                   }};
}

TEST(Position, TheSizesThatWork) {
  static int target;
  static char c = 'c';
  static big b{};
  constexpr int huge = INT_MAX / 8 + 1;  // blocks of more than INT_MAX bytes for any element of 8 bytes or more
  constexpr int huge_pointers = INT_MAX / static_cast<int>(sizeof(void*)) + 1;
  auto vadd = [](auto& l) { return l.add({}) != nullptr; };
  auto padd = [](auto& l) { return l.add(&target); };
  auto nadd = [](auto& l) { return l.add({}, "") != nullptr; };
  auto dadd = [](auto& l) { return l.add(&target, ""); };
  auto uo = [](trelm::objlist& u) { return u.add(&b) != nullptr; };
  auto ur = [](trelm::reflist& u) { return u.add(&target); };
  auto un = [](trelm::namedobjlist& u) { return u.add(&b, "") != nullptr; };
  auto ud = [](trelm::namedreflist& u) { return u.add(&target, ""); };
  using A = std::array<char, 8>;
  const sizes_row rows[] = {
      row<trelm::values<A>, trelm::objlist>("values, block size 0", false, std::make_tuple(0), vadd,
          std::function<trelm::objlist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::objlist(a, 8, 0); }), uo),
      row<trelm::values<A>, trelm::objlist>("values, block size 1", true, std::make_tuple(1), vadd,
          std::function<trelm::objlist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::objlist(a, 8, 1); }), uo),
      row<trelm::values<A>, trelm::objlist>("values, a block over INT_MAX bytes", false, std::make_tuple(huge), vadd,
          std::function<trelm::objlist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::objlist(a, 8, huge); }), uo),
      row<trelm::pointers<int>, trelm::reflist>("pointers, block size 0", false, std::make_tuple(0), padd,
          std::function<trelm::reflist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::reflist(a, 0); }), ur),
      row<trelm::pointers<int>, trelm::reflist>("pointers, a block over INT_MAX bytes", false, std::make_tuple(huge_pointers), padd,
          std::function<trelm::reflist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::reflist(a, huge_pointers); }), ur),
      row<trelm::named<char>, trelm::namedobjlist>("named, name field 0", false, std::make_tuple(4, 0), nadd,
          std::function<trelm::namedobjlist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::namedobjlist(a, 1, 4, 0); }), un),
      row<trelm::named<char>, trelm::namedobjlist>("named, name field 1: the empty name", true, std::make_tuple(4, 1), nadd,
          std::function<trelm::namedobjlist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::namedobjlist(a, 1, 4, 1); }), un),
      row<trelm::named<big>, trelm::namedobjlist>("named, a 1,024-byte element", true, std::make_tuple(4, 24), nadd,
          std::function<trelm::namedobjlist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::namedobjlist(a, 1000, 4, 24); }), un),
      row<trelm::named<big>, trelm::namedobjlist>("named, a 1,025-byte element", false, std::make_tuple(4, 25), nadd,
          std::function<trelm::namedobjlist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::namedobjlist(a, 1000, 4, 25); }), un),
      row<trelm::directory<int>, trelm::namedreflist>("directory, name field 0", false, std::make_tuple(4, 0), dadd,
          std::function<trelm::namedreflist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::namedreflist(a, 4, 0); }), ud),
      row<trelm::directory<int>, trelm::namedreflist>("directory, name field 1", true, std::make_tuple(4, 1), dadd,
          std::function<trelm::namedreflist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::namedreflist(a, 4, 1); }), ud),
      row<trelm::directory<int>, trelm::namedreflist>("directory, a block over INT_MAX bytes", false, std::make_tuple(huge, 64), dadd,
          std::function<trelm::namedreflist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::namedreflist(a, huge, 64); }), ud),
  };
  for (const sizes_row& r : rows) {
    SCOPED_TRACE(r.what);
    recording_allocater a;
    EXPECT_EQ(r.max_size(&a) == 0, !r.works);
    EXPECT_EQ(r.typed_add(&a), r.works);
    EXPECT_EQ(r.typed_reserve(&a), r.works);
    EXPECT_EQ(r.untyped_add(&a), r.works) << "the untyped list follows the same rule";
    if (!r.works) {
      EXPECT_TRUE(a.requests.empty()) << "nothing requested for sizes that cannot work";
    }
    EXPECT_TRUE(a.balanced());
  }
  (void)c;
}

// max_size() is the most a list can reach: INT_MAX from the heap; with a
// host allocater and blocks of fewer than 8 elements, what its table of
// blocks can number. A named list with a name field of one byte holds the
// empty name only.
TEST(Position, MaxSizeIsTheTrueMaximum) {
  recording_allocater a;
  EXPECT_EQ(trelm::values<char>(trelm::block_size(1)).max_size(), static_cast<std::size_t>(INT_MAX));
  const std::size_t blocks = sizeof(void*) == 8 ? 268435454u : 536870910u;
  EXPECT_EQ(trelm::values<char>(&a, trelm::block_size(1)).max_size(), blocks);
  EXPECT_EQ(trelm::values<char>(&a, trelm::block_size(4)).max_size(), 4 * blocks < INT_MAX ? 4 * blocks : static_cast<std::size_t>(INT_MAX));
  EXPECT_EQ(trelm::values<char>(&a, trelm::block_size(8)).max_size(), 8 * blocks < INT_MAX ? 8 * blocks : static_cast<std::size_t>(INT_MAX));
  EXPECT_EQ(trelm::values<char>(&a, trelm::block_size(9)).max_size(), static_cast<std::size_t>(INT_MAX));
  trelm::named<char> empty_only(trelm::block_size(4), 1);
  EXPECT_EQ(empty_only.name_capacity(), 0u);
  EXPECT_NE(empty_only.add('e', ""), nullptr);
  EXPECT_EQ(empty_only.add('a', "a"), nullptr);
  EXPECT_EQ(*empty_only.find(""), 'e');
  EXPECT_EQ(*empty_only.find(std::string_view{}), 'e') << "an empty string_view, however made, is the empty name";
  EXPECT_NE(empty_only.add('f', std::string_view{}), nullptr);
  EXPECT_EQ(empty_only.size(), 2u);
}

TEST(Position, EveryListDefaultConstructs) {
  trelm::values<int> v;
  trelm::pointers<int> p;
  trelm::named<double> n;
  trelm::directory<int> d;
  EXPECT_EQ(n.name_capacity(), 63u);
  EXPECT_EQ(d.name_capacity(), 63u);
  EXPECT_EQ(trelm::named<double>::default_blocksize, 32) << "72-byte elements, about 4 KiB a block";
  EXPECT_EQ(trelm::directory<int>::default_blocksize, 32) << "72-byte elements, about 4 KiB a block";
  for (int i = 0; i < 40; ++i) ASSERT_NE(n.add(i, std::to_string(i)), nullptr);
  EXPECT_EQ(*n.find("39"), 39.0);
  EXPECT_EQ(n.untyped().obj(33), n.get(33));
  EXPECT_TRUE(v.empty() && p.empty() && d.empty());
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
