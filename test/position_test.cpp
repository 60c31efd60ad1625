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

// reserve(n): the next n appends obtain nothing; what it obtained and no
// append used goes back with reset() and the destructor.
TEST(Position, ReservedAppendsRequestNothing) {
  recording_allocater a;
  {
    trelm::values<int> l(&a, trelm::block_size(4));
    ASSERT_NE(l.add(0), nullptr);
    const std::size_t before = a.requests.size();
    ASSERT_TRUE(l.reserve(40));  // elements 1 to 40: ten more blocks, and a table for eleven
    const std::size_t reserved = a.requests.size();
    EXPECT_EQ(a.block_requests().size(), 11u);
    EXPECT_GT(reserved, before);
    for (int i = 1; i <= 40; ++i) ASSERT_NE(l.add(i), nullptr);
    EXPECT_EQ(a.requests.size(), reserved) << "no request for the reserved appends";
    ASSERT_TRUE(l.reserve(3));  // the last block has three free slots: nothing to obtain
    EXPECT_EQ(a.requests.size(), reserved);
    for (int i = 0; i <= 40; ++i) ASSERT_EQ(l[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(a.released_blocks().size(), 0u);

    ASSERT_TRUE(l.reserve(10));  // two blocks this time, kept aside
    EXPECT_EQ(a.block_requests().size(), 13u);
    l.clear();
    EXPECT_EQ(a.released_blocks().size(), 13u) << "unused reserved blocks go back with clear()";
    EXPECT_TRUE(l.empty());
    ASSERT_TRUE(l.reserve(5));
    ASSERT_NE(l.add(7), nullptr);
    EXPECT_EQ(l[0], 7);
  }
  EXPECT_TRUE(a.balanced()) << "and with the destructor";

  trelm::pointers<int> p;
  EXPECT_TRUE(p.reserve(0));
  EXPECT_FALSE(p.reserve(static_cast<std::size_t>(INT_MAX) + 1));
  EXPECT_TRUE(p.empty());
}

// A reserve() that meets a refusal obtains nothing: every request it made
// is given back and the list goes on as before.
TEST(Position, RefusedReserveChangesNothing) {
  for (std::size_t n = 1; n <= 6; ++n) {
    SCOPED_TRACE(testing::Message() << "refusing request " << n << " of reserve()");
    recording_allocater a;
    {
      trelm::named<int> l(&a, trelm::block_size(2), 8);
      ASSERT_NE(l.add(1, "one"), nullptr);  // tables of blocks and of names, and a block
      const std::size_t before = a.requests.size();
      const std::size_t held = a.outstanding();
      a.refuse_nth = before + n;
      EXPECT_FALSE(l.reserve(16));  // a bigger table and eight blocks: n is among them
      EXPECT_EQ(a.outstanding(), held) << "what reserve() got went back";
      EXPECT_EQ(l.size(), 1u);
      a.refuse_nth = 0;
      for (int i = 2; i < 12; ++i) ASSERT_NE(l.add(i, std::to_string(i)), nullptr);
      EXPECT_EQ(*l.find("one"), 1);
      EXPECT_EQ(l[10], 11);
    }
    EXPECT_TRUE(a.balanced());
  }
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
  EXPECT_EQ(trelm::named<double>::default_namesize, 64);
  EXPECT_EQ(trelm::directory<int>::default_namesize, 64);
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
  // The name 2.0 gave the default name field still compiles, with its value.
  EXPECT_EQ(trelm::named<double>::kDefaultNames, 64) << "deprecated name";
  EXPECT_EQ(trelm::directory<int>::kDefaultNames, 64) << "deprecated name";
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  for (int i = 0; i < 40; ++i) ASSERT_NE(n.add(i, std::to_string(i)), nullptr);
  EXPECT_EQ(*n.find("39"), 39.0);
  EXPECT_EQ(n.untyped().obj(33), n.get(33));
  EXPECT_TRUE(v.empty() && p.empty() && d.empty());
}

}  // namespace
}  // namespace trelm_test
