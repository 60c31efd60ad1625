// SPDX-License-Identifier: MIT
// Pins the typed lists' random-access iterators against a std::vector model
// (steps, jumps, differences, ordering, std algorithms, views, iterators
// taken before appends) for small and odd block sizes, and the blocks the
// lists take from the heap: elements never move, are aligned for T and are
// made and destroyed exactly once, through reserve(), reset(), moves,
// adopt() and throwing constructors.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "trelm/trelm.h"
#include "trelm/typed.h"

namespace {

const int kBlockSizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 31};

long value_of(int i) { return static_cast<long>(i) * 3 + 1; }
std::string name_of(long v) { return "k" + std::to_string(v); }

// Pointee storage for the pointer lists: pool[i] holds value_of(i).
int* pool_at(int i) {
  static std::vector<int> pool = [] {
    std::vector<int> p(4096);
    for (int i = 0; i < 4096; ++i) p[static_cast<std::size_t>(i)] = static_cast<int>(value_of(i));
    return p;
  }();
  return &pool[static_cast<std::size_t>(i)];
}

bool aligned_for(const void* p, std::size_t a) { return reinterpret_cast<std::uintptr_t>(p) % a == 0; }

// ---- one way to fill and read each of the four lists ------------------------

struct values_kind {
  using list = trelm::values<int>;
  static list make(int bs) { return list(trelm::block_size(bs)); }
  static bool add(list& l, int i) { return l.push_back(static_cast<int>(value_of(i))); }
  template <class E>
  static long read(const E& e) { return e; }
};
struct pointers_kind {
  using list = trelm::pointers<int>;
  static list make(int bs) { return list(trelm::block_size(bs)); }
  static bool add(list& l, int i) { return l.add(pool_at(i)); }
  template <class E>
  static long read(const E& e) { return *e; }
};
struct named_kind {
  using list = trelm::named<int>;
  static list make(int bs) { return list(trelm::block_size(bs), 12); }
  static bool add(list& l, int i) {
    return l.add(static_cast<int>(value_of(i)), name_of(value_of(i))) != nullptr;
  }
  template <class E>
  static long read(const E& e) {
    const long v = e.value;
    EXPECT_EQ(std::string(e.name), name_of(v));
    return v;
  }
};
struct directory_kind {
  using list = trelm::directory<int>;
  static list make(int bs) { return list(trelm::block_size(bs), 12); }
  static bool add(list& l, int i) { return l.add(pool_at(i), name_of(value_of(i))); }
  template <class E>
  static long read(const E& e) {
    const long v = *e.value;
    EXPECT_EQ(std::string(e.name), name_of(v));
    return v;
  }
};

// Every step, jump, subscript, difference and comparison over [b, b + n]
// against model, where b is the position of element 0.
template <class K, class It>
void check_positions(It b, const std::vector<long>& model) {
  const long n = static_cast<long>(model.size());
  for (long i = 0; i <= n; ++i) {
    const It a = b + i;
    for (long j = 0; j <= n; ++j) {
      const It c = b + j;
      ASSERT_EQ(c - a, j - i) << i << " " << j;
      ASSERT_EQ(a < c, i < j);
      ASSERT_EQ(a <= c, i <= j);
      ASSERT_EQ(a > c, i > j);
      ASSERT_EQ(a >= c, i >= j);
      ASSERT_EQ(a == c, i == j);
      ASSERT_EQ(a != c, i != j);
      if (j < n) {
        ASSERT_EQ(K::read(a[j - i]), model[static_cast<std::size_t>(j)]) << i << " [" << j - i << "]";
        It m = a;
        m += j - i;
        ASSERT_EQ(K::read(*m), model[static_cast<std::size_t>(j)]);
        It p = a;
        p -= i - j;
        ASSERT_EQ(K::read(*p), model[static_cast<std::size_t>(j)]);
        ASSERT_EQ(K::read(*(a - (i - j))), model[static_cast<std::size_t>(j)]);
        ASSERT_EQ(K::read(*((j - i) + a)), model[static_cast<std::size_t>(j)]);
      }
    }
  }
  // A walk forward with ++ (prefix and postfix), then back from where it
  // ended (not from a fresh end) with --.
  It w = b;
  for (long i = 0; i < n; ++i) {
    ASSERT_EQ(K::read(*w), model[static_cast<std::size_t>(i)]);
    if (i % 2 == 0) {
      ++w;
    } else {
      It old = w++;
      ASSERT_EQ(K::read(*old), model[static_cast<std::size_t>(i)]);
    }
  }
  ASSERT_TRUE(w == b + n);
  for (long i = n - 1; i >= 0; --i) {
    if (i % 2 == 0) {
      --w;
    } else {
      It old = w--;
      ASSERT_TRUE(old == b + (i + 1));
    }
    ASSERT_EQ(K::read(*w), model[static_cast<std::size_t>(i)]) << i;
  }
  ASSERT_TRUE(w == b);
  // Back from a fresh position after the last element, through every block.
  It e = b + n;
  for (long i = n - 1; i >= 0; --i) ASSERT_EQ(K::read(*--e), model[static_cast<std::size_t>(i)]);
  // Reverse iterators, std::next and std::prev.
  std::vector<long> rev;
  for (auto r = std::make_reverse_iterator(b + n); r != std::make_reverse_iterator(b); ++r) rev.push_back(K::read(*r));
  ASSERT_EQ(rev, std::vector<long>(model.rbegin(), model.rend()));
  if (n > 0) {
    ASSERT_EQ(K::read(*std::prev(b + n)), model.back());
    ASSERT_EQ(K::read(*std::next(b, n - 1)), model.back());
    ASSERT_EQ(K::read(*std::prev(b + n, n)), model.front());
    ASSERT_EQ(std::distance(b, b + n), n);
  }
}

template <class K>
class AttackIterRunsIterators : public ::testing::Test {};
using kinds = ::testing::Types<values_kind, pointers_kind, named_kind, directory_kind>;
// Names the typed cases by list: values, pointers, named, directory.
struct kind_names {
  template <class K>
  static std::string GetName(int) {
    if (std::is_same<K, values_kind>::value) return "values";
    if (std::is_same<K, pointers_kind>::value) return "pointers";
    if (std::is_same<K, named_kind>::value) return "named";
    return "directory";
  }
};
TYPED_TEST_SUITE(AttackIterRunsIterators, kinds, kind_names);

// The list's iterators, its const iterators and a view's, over every count
// up to a few blocks, match the model in every operation.
TYPED_TEST(AttackIterRunsIterators, EveryOperationMatchesTheModel) {
  using K = TypeParam;
  for (int bs : kBlockSizes) {
    SCOPED_TRACE("blocksize " + std::to_string(bs));
    auto l = K::make(bs);
    std::vector<long> model;
    const int most = std::max(3 * bs + 2, 12);
    for (int n = 0; n <= most; ++n) {
      if (n > 0) {
        ASSERT_TRUE(K::add(l, n - 1));
        model.push_back(value_of(n - 1));
      }
      if (n != 0 && n != most && n % bs != 0 && n % bs != 1 && n % 5 != 0) continue;
      SCOPED_TRACE("count " + std::to_string(n));
      check_positions<K>(l.begin(), model);
      ASSERT_TRUE(l.end() - l.begin() == n);
      const auto& cl = l;
      check_positions<K>(cl.begin(), model);
      auto v = l.snapshot();
      ASSERT_EQ(v.size(), static_cast<std::size_t>(n));
      check_positions<K>(v.begin(), model);
      ASSERT_TRUE(v.end() == l.cend());
      ASSERT_TRUE(v.begin() == cl.begin());
      // iterator converts to const_iterator at the same position.
      for (int i = 0; i <= n; ++i) {
        typename K::list::const_iterator c = l.begin() + i;
        ASSERT_TRUE(c == l.cbegin() + i);
        ASSERT_TRUE(c - l.cbegin() == i);
      }
    }
  }
}

// Positions taken before appends: begin() of an empty list, an end() taken
// at a full last block or mid-block, and an iterator walked there with ++,
// then compared, subtracted and stepped back once the list has grown by
// many blocks; iterators taken again then walk the whole list both ways.
TYPED_TEST(AttackIterRunsIterators, PositionsTakenBeforeAppends) {
  using K = TypeParam;
  for (int bs : kBlockSizes) {
    for (int at : {bs, 2 * bs, bs + 1, 3 * bs - 1}) {
      SCOPED_TRACE("blocksize " + std::to_string(bs) + " at " + std::to_string(at));
      auto l = K::make(bs);
      std::vector<long> model;
      auto empty_begin = l.begin();
      auto empty_cbegin = l.cbegin();
      ASSERT_TRUE(empty_begin == l.end());
      for (int i = 0; i < at; ++i) {
        ASSERT_TRUE(K::add(l, i));
        model.push_back(value_of(i));
      }
      ASSERT_TRUE(empty_begin == l.begin());
      ASSERT_EQ(l.end() - empty_begin, at);
      auto end_then = l.end();
      auto cend_then = l.cend();
      auto view_end = l.snapshot().end();
      auto walked = l.begin();
      for (int i = 0; i < at; ++i) ++walked;
      auto walked_back = l.end();  // walked to the end from behind: -- then ++
      --walked_back;
      ++walked_back;
      auto jumped = l.begin() + at;
      ASSERT_TRUE(walked == end_then);
      // Stepping back before anything is appended.
      {
        auto w = walked;
        --w;
        ASSERT_EQ(K::read(*w), model.back());
        ASSERT_EQ(K::read(walked[-1]), model.back());
        ++w;
        ASSERT_TRUE(w == end_then);
      }
      const int grown = at + 7 * bs + 3;
      for (int i = at; i < grown; ++i) {
        ASSERT_TRUE(K::add(l, i));
        model.push_back(value_of(i));
      }
      for (auto it : {end_then, walked, walked_back, jumped}) {
        ASSERT_EQ(it - l.begin(), at);
        ASSERT_EQ(l.end() - it, grown - at);
        ASSERT_TRUE(it == l.begin() + at);
        ASSERT_TRUE(it < l.end());
        ASSERT_EQ(K::read(it[-1]), model[static_cast<std::size_t>(at - 1)]);
        ASSERT_EQ(K::read(it[-at]), model[0]);
        auto back = it;
        back -= at;
        ASSERT_EQ(K::read(*back), model[0]);
        auto d = it;
        --d;
        ASSERT_EQ(K::read(*d), model[static_cast<std::size_t>(at - 1)]);
        for (int i = at - 1; i >= 0; --i, --d) ASSERT_EQ(K::read(*d), model[static_cast<std::size_t>(i)]) << i;
      }
      for (auto it : {cend_then, view_end}) {
        ASSERT_TRUE(it == l.cbegin() + at);
        ASSERT_EQ(l.cend() - it, grown - at);
        auto d = it;
        d -= 1;
        ASSERT_EQ(K::read(*d), model[static_cast<std::size_t>(at - 1)]);
      }
      ASSERT_TRUE(empty_cbegin == l.cbegin());
      ASSERT_EQ(std::distance(empty_cbegin, l.cend()), grown);
      auto f = l.begin() + at;
      for (int i = at; i < grown; ++i, ++f) ASSERT_EQ(K::read(*f), model[static_cast<std::size_t>(i)]) << i;
      ASSERT_TRUE(f == l.end());
      for (int i = grown - 1; i >= 0; --i) ASSERT_EQ(K::read(*--f), model[static_cast<std::size_t>(i)]) << i;
      ASSERT_TRUE(f == l.begin());
      check_positions<K>(l.cbegin(), model);
    }
  }
}

// An iterator that already stands on an element (it has been read) and
// then steps or jumps to the position after the last element, mid-block
// or at the end of a full block, stays that position once elements are
// appended there: a mutable and a const iterator compare and subtract by
// position and step back onto the element they came from. The iterator
// left on that element, mutable or const, walks on into the new ones.
TYPED_TEST(AttackIterRunsIterators, PlacedIteratorsMovedToTheEnd) {
  using K = TypeParam;
  for (int bs : kBlockSizes) {
    for (int at : {1, bs, bs + 1, 2 * bs, 2 * bs + 2}) {
      SCOPED_TRACE("blocksize " + std::to_string(bs) + " at " + std::to_string(at));
      auto l = K::make(bs);
      std::vector<long> model;
      for (int i = 0; i < at; ++i) {
        ASSERT_TRUE(K::add(l, i));
        model.push_back(value_of(i));
      }
      auto last = l.begin() + (at - 1);
      ASSERT_EQ(K::read(*last), model.back());
      auto stepped = last;
      ++stepped;
      auto added = last;
      added += 1;
      auto plus = last + 1;
      auto first = l.begin();
      ASSERT_EQ(K::read(*first), model.front());
      first += at;
      auto minus = last;
      minus -= -1;
      typename K::list::const_iterator c = last;
      ASSERT_EQ(K::read(*c), model.back());
      const typename K::list::const_iterator clast = c;
      ++c;
      for (int i = at; i < at + 3 * bs + 2; ++i) {
        ASSERT_TRUE(K::add(l, i));
        model.push_back(value_of(i));
      }
      for (auto it : {stepped, added, plus, first, minus}) {
        ASSERT_EQ(K::read(it[-1]), model[static_cast<std::size_t>(at - 1)]);
        ASSERT_EQ(K::read(it[-at]), model[0]);
        ASSERT_TRUE(it == c);
        ASSERT_TRUE(c == it);
        ASSERT_EQ(it - c, 0);
        ASSERT_EQ(l.cend() - it, static_cast<long>(model.size()) - at);
        ASSERT_TRUE(l.cbegin() < it);
        ASSERT_TRUE(it == l.begin() + at);
        auto b = it;
        --b;
        ASSERT_EQ(K::read(*b), model[static_cast<std::size_t>(at - 1)]);
      }
      auto w = last;
      auto cw = clast;
      ASSERT_EQ(K::read(*w), model[static_cast<std::size_t>(at - 1)]);
      ++w;
      ++cw;
      for (int i = at; i < static_cast<int>(model.size()); ++i, ++w, ++cw) {
        ASSERT_EQ(K::read(*w), model[static_cast<std::size_t>(i)]) << i;
        ASSERT_EQ(K::read(*cw), model[static_cast<std::size_t>(i)]) << i;
      }
      ASSERT_TRUE(w == l.end());
      ASSERT_TRUE(cw == l.cend());
      ASSERT_EQ(K::read(last[1]), model[static_cast<std::size_t>(at)]);
      ASSERT_EQ(K::read(*(last + 2)), model[static_cast<std::size_t>(at + 1)]);
    }
  }
}

// Larger blocks, a power of two and not, over a few blocks.
TYPED_TEST(AttackIterRunsIterators, LargerBlocks) {
  using K = TypeParam;
  for (int bs : {64, 100, 127}) {
    SCOPED_TRACE("blocksize " + std::to_string(bs));
    auto l = K::make(bs);
    std::vector<long> model;
    for (int i = 0; i < 2 * bs + 3; ++i) {
      ASSERT_TRUE(K::add(l, i));
      model.push_back(value_of(i));
    }
    check_positions<K>(l.begin(), model);
    check_positions<K>(l.snapshot().begin(), model);
  }
}

// std algorithms over values<int> with odd and even block sizes, each
// result compared with the same algorithm over a std::vector.
TEST(AttackIterRunsAlgorithms, MatchAVector) {
  for (int bs : kBlockSizes) {
    SCOPED_TRACE("blocksize " + std::to_string(bs));
    for (int n : {0, 1, bs - 1, bs, bs + 1, 5 * bs + 2, 97}) {
      if (n < 0) continue;
      trelm::values<int> l{trelm::block_size(bs)};
      std::vector<int> v;
      unsigned x = 12345u + static_cast<unsigned>(n * 31 + bs);
      for (int i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        const int e = static_cast<int>((x >> 8) % 50);
        ASSERT_TRUE(l.push_back(e));
        v.push_back(e);
      }
      std::vector<int*> addresses;
      for (auto& e : l) addresses.push_back(&e);
      auto same = [&] { return std::equal(l.begin(), l.end(), v.begin(), v.end()); };

      std::reverse(l.begin(), l.end());
      std::reverse(v.begin(), v.end());
      ASSERT_TRUE(same());
      std::rotate(l.begin(), l.begin() + n / 3, l.end());
      std::rotate(v.begin(), v.begin() + n / 3, v.end());
      ASSERT_TRUE(same());
      if (n > 0) {
        std::nth_element(l.begin(), l.begin() + n / 2, l.end());
        std::nth_element(v.begin(), v.begin() + n / 2, v.end());
        ASSERT_EQ(l[static_cast<std::size_t>(n / 2)], v[static_cast<std::size_t>(n / 2)]);
      }
      std::sort(l.begin(), l.end(), std::greater<int>());
      std::sort(v.begin(), v.end(), std::greater<int>());
      ASSERT_TRUE(same());
      std::sort(std::make_reverse_iterator(l.end()), std::make_reverse_iterator(l.begin()), std::greater<int>());
      std::sort(v.rbegin(), v.rend(), std::greater<int>());
      ASSERT_TRUE(same());
      const trelm::values<int>& cl = l;
      for (int key = -1; key <= 51; ++key) {
        ASSERT_EQ(std::lower_bound(cl.begin(), cl.end(), key) - cl.begin(),
                  std::lower_bound(v.begin(), v.end(), key) - v.begin());
        ASSERT_EQ(std::upper_bound(l.begin(), l.end(), key) - l.begin(),
                  std::upper_bound(v.begin(), v.end(), key) - v.begin());
        auto view = l.snapshot();
        ASSERT_EQ(std::lower_bound(view.begin(), view.end(), key) - view.begin(),
                  std::lower_bound(v.begin(), v.end(), key) - v.begin());
      }
      std::stable_sort(l.begin(), l.end());
      ASSERT_TRUE(std::is_sorted(l.begin(), l.end()));
      // The algorithms moved values, never elements.
      std::size_t i = 0;
      for (auto& e : l) ASSERT_EQ(&e, addresses[i++]);
    }
  }
}

// ---- blocks from the heap ------------------------------------------------------

int g_live = 0;
int g_bad = 0;  // a destructor that ran on an object not made there, or twice

// An object that knows its own address: it never moves, and each is
// destroyed exactly once.
template <std::size_t Align>
struct alignas(Align) tracked {
  const tracked* self;
  long v;
  explicit tracked(long value) : self(this), v(value) { ++g_live; }
  tracked(const tracked& o) : self(this), v(o.v) { ++g_live; }
  ~tracked() {
    if (self != this) ++g_bad;
    self = nullptr;
    --g_live;
  }
};

struct tri {
  unsigned char a, b, c;
};
static_assert(sizeof(tri) == 3, "");

struct may_throw {
  long v;
  may_throw(long value, bool fail) : v(value) {
    if (fail) throw std::runtime_error("refused");
    ++g_live;
  }
  ~may_throw() { --g_live; }
};
struct alignas(64) may_throw64 {
  long v;
  may_throw64(long value, bool fail) : v(value) {
    if (fail) throw std::runtime_error("refused");
    ++g_live;
  }
  ~may_throw64() { --g_live; }
};

// What an element of each type holds for number i, and whether it does.
template <class T>
struct maker;
template <>
struct maker<int> {
  static int make(int i) { return static_cast<int>(value_of(i)); }
  static bool holds(const int& e, int i) { return e == value_of(i); }
};
template <>
struct maker<tri> {
  static tri make(int i) {
    return tri{static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i * 7)};
  }
  static bool holds(const tri& e, int i) { return e.a == make(i).a && e.b == make(i).b && e.c == make(i).c; }
};
template <>
struct maker<std::string> {
  static std::string make(int i) { return "an element long enough for the heap, number " + std::to_string(i); }
  static bool holds(const std::string& e, int i) { return e == make(i); }
};
template <>
struct maker<std::unique_ptr<long>> {
  static std::unique_ptr<long> make(int i) { return std::make_unique<long>(value_of(i)); }
  static bool holds(const std::unique_ptr<long>& e, int i) { return e && *e == value_of(i); }
};
template <std::size_t A>
struct maker<tracked<A>> {
  static long make(int i) { return value_of(i); }  // emplace_back(long)
  static bool holds(const tracked<A>& e, int i) { return e.self == &e && e.v == value_of(i); }
};

// Nine lists, block sizes 1 to 9, appended to in turn so that their runs
// interleave on the heap; some reserve ahead, some are reset and reused,
// some are moved mid-run. Every element stays where it was made, aligned
// for T and holding its value; every element is destroyed exactly once.
template <class T>
void heap_lists() {
  using M = maker<T>;
  g_live = 0;
  g_bad = 0;
  {
    std::vector<trelm::values<T>> lists;
    lists.reserve(9);
    std::vector<std::vector<const T*>> where(9);
    for (int bs = 1; bs <= 9; ++bs) lists.emplace_back(trelm::block_size(bs));
    auto append = [&](int k, int count) {
      auto& l = lists[static_cast<std::size_t>(k)];
      auto& w = where[static_cast<std::size_t>(k)];
      for (int c = 0; c < count; ++c) {
        const int i = static_cast<int>(l.size());
        T* p = l.emplace_back(M::make(i));
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(aligned_for(p, alignof(T))) << p;
        w.push_back(p);
      }
    };
    auto check = [&](int k) {
      auto& l = lists[static_cast<std::size_t>(k)];
      auto& w = where[static_cast<std::size_t>(k)];
      ASSERT_EQ(l.size(), w.size());
      std::size_t i = 0;
      for (const T& e : l) {
        ASSERT_EQ(&e, w[i]) << "list " << k << " element " << i;
        ASSERT_TRUE(M::holds(e, static_cast<int>(i)));
        ++i;
      }
      for (std::size_t j = 0; j < w.size(); ++j) ASSERT_EQ(&l[j], w[j]);
    };
    // Lists 2 and 6 reserve ahead: 6 before any append, 2 with blocks
    // already obtained ahead of its chain.
    ASSERT_TRUE(lists[6].reserve(40));
    for (int round = 0; round < 12; ++round) {
      for (int k = 0; k < 9; ++k) append(k, 1 + (round * 5 + k) % 7);
      if (round == 3) {
        ASSERT_TRUE(lists[2].reserve(100));
        ASSERT_TRUE(lists[2].reserve(3));
      }
    }
    for (int k = 0; k < 9; ++k) check(k);
    // Reset list 4 mid-run and reuse it.
    lists[4].reset();
    where[4].clear();
    ASSERT_TRUE(lists[4].empty());
    // Move list 5 out mid-run, append to both, move it back over list 7.
    trelm::values<T> moved(std::move(lists[5]));
    ASSERT_TRUE(lists[5].empty());
    std::vector<const T*> moved_where = where[5];
    where[5].clear();
    const int target = static_cast<int>(moved_where.size()) + 60;
    for (int i = static_cast<int>(moved.size()); i < target; ++i) {
      T* p = moved.emplace_back(M::make(i));
      ASSERT_NE(p, nullptr);
      ASSERT_TRUE(aligned_for(p, alignof(T)));
      moved_where.push_back(p);
    }
    for (int round = 0; round < 30; ++round) {
      for (int k = 0; k < 9; ++k) append(k, 1 + (round + k) % 9);
    }
    for (int k = 0; k < 9; ++k) check(k);
    lists[7] = std::move(moved);
    where[7] = moved_where;
    for (int round = 0; round < 5; ++round) append(7, 13);
    for (int k = 0; k < 9; ++k) check(k);
  }
  EXPECT_EQ(g_bad, 0);
  if (g_live != 0) ADD_FAILURE() << "live objects left: " << g_live;
}

TEST(AttackIterRunsHeap, IntElementsStayPut) { heap_lists<int>(); }
TEST(AttackIterRunsHeap, ThreeByteElementsStayPut) { heap_lists<tri>(); }
TEST(AttackIterRunsHeap, StringElementsStayPut) { heap_lists<std::string>(); }
TEST(AttackIterRunsHeap, UniquePtrElementsStayPut) { heap_lists<std::unique_ptr<long>>(); }
TEST(AttackIterRunsHeap, Align64ElementsStayPutAndDieOnce) { heap_lists<tracked<64>>(); }
TEST(AttackIterRunsHeap, Align4096ElementsStayPutAndDieOnce) { heap_lists<tracked<4096>>(); }
TEST(AttackIterRunsHeap, SmallTrackedElementsStayPutAndDieOnce) { heap_lists<tracked<8>>(); }

// reserve(): what it promises to make room for is stored at addresses that
// then never move, whether the list had blocks ahead or none; an
// impossible reserve changes nothing; reserved blocks never used go back.
TEST(AttackIterRunsHeap, ReserveThenAppend) {
  g_live = 0;
  g_bad = 0;
  for (int bs = 1; bs <= 9; ++bs) {
    SCOPED_TRACE("blocksize " + std::to_string(bs));
    trelm::values<tracked<64>> l{trelm::block_size(bs)};
    std::vector<const tracked<64>*> w;
    for (int step = 0; step < 6; ++step) {
      const std::size_t before = l.size();
      ASSERT_FALSE(l.reserve(static_cast<std::size_t>(INT_MAX) + 1));
      ASSERT_EQ(l.size(), before);
      ASSERT_TRUE(l.reserve(static_cast<std::size_t>(step * 11 + 1)));
      for (int i = 0; i < step * 11 + 1; ++i) {
        auto* p = l.emplace_back(value_of(static_cast<int>(w.size())));
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(aligned_for(p, 64));
        w.push_back(p);
      }
      for (std::size_t i = 0; i < w.size(); ++i) {
        ASSERT_EQ(&l[i], w[i]);
        ASSERT_EQ(l[i].v, value_of(static_cast<int>(i)));
      }
    }
    // A reserve left unused, then reset; then the list is reused.
    ASSERT_TRUE(l.reserve(500));
    l.reset();
    ASSERT_EQ(g_live, 0);
    ASSERT_TRUE(l.reserve(7));
    for (int i = 0; i < 30; ++i) ASSERT_NE(l.emplace_back(value_of(i)), nullptr);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(l[static_cast<std::size_t>(i)].v, value_of(i));
    // Reserve, move the list away with its blocks ahead, append to both.
    ASSERT_TRUE(l.reserve(40));
    trelm::values<tracked<64>> m = std::move(l);
    for (int i = 30; i < 90; ++i) ASSERT_NE(m.emplace_back(value_of(i)), nullptr);
    for (int i = 0; i < 20; ++i) ASSERT_NE(l.emplace_back(value_of(i)), nullptr);
    for (int i = 0; i < 90; ++i) ASSERT_EQ(m[static_cast<std::size_t>(i)].self, &m[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(g_bad, 0);
  EXPECT_EQ(g_live, 0);
}

// A constructor that throws at the first slot of a new block (where the
// append had to obtain the block) leaves the list as it was, iterators
// included; the next appends go on from there, across many blocks.
template <class T>
void throw_at_block_starts() {
  g_live = 0;
  for (int bs = 1; bs <= 9; ++bs) {
    SCOPED_TRACE("blocksize " + std::to_string(bs));
    {
      trelm::values<T> l{trelm::block_size(bs)};
      std::vector<const T*> w;
      auto b = l.begin();
      for (int i = 0; i < 12 * bs + 3; ++i) {
        if (i % bs == 0 || i % 7 == 0) {
          auto e = l.end();
          const std::size_t n = l.size();
          for (int twice = 0; twice < 2; ++twice) {
            EXPECT_THROW((void)l.emplace_back(-1, true), std::runtime_error);
            ASSERT_EQ(l.size(), n);
            ASSERT_TRUE(l.end() == e);
            ASSERT_TRUE(l.snapshot().size() == n);
            ASSERT_EQ(g_live, static_cast<int>(n));
          }
          ASSERT_EQ(l.end() - b, static_cast<long>(n));
        }
        T* p = l.emplace_back(value_of(i), false);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(aligned_for(p, alignof(T)));
        w.push_back(p);
        ASSERT_EQ((*(l.end() - 1)).v, value_of(i));
      }
      ASSERT_EQ(l.size(), w.size());
      for (std::size_t i = 0; i < w.size(); ++i) {
        ASSERT_EQ(&*(b + static_cast<long>(i)), w[i]);
        ASSERT_EQ(w[i]->v, value_of(static_cast<int>(i)));
      }
    }
    ASSERT_EQ(g_live, 0);
  }
}

TEST(AttackIterRunsHeap, ThrowAtBlockStart) { throw_at_block_starts<may_throw>(); }
TEST(AttackIterRunsHeap, ThrowAtBlockStartAligned64) { throw_at_block_starts<may_throw64>(); }

// A named element whose constructor throws at a block's first slot leaves
// no name behind: find() misses it, and a later add under the name is
// found.
TEST(AttackIterRunsHeap, NamedThrowLeavesNoName) {
  g_live = 0;
  for (int bs = 1; bs <= 5; ++bs) {
    {
      trelm::named<may_throw> l(trelm::block_size(bs), 16);
      for (int i = 0; i < 6 * bs; ++i) {
        const std::string name = name_of(i);
        if (i % bs == 0) {
          EXPECT_THROW((void)l.emplace(name, i, true), std::runtime_error);
          ASSERT_EQ(l.find(name), nullptr);
          ASSERT_EQ(l.size(), static_cast<std::size_t>(i));
        }
        auto r = l.try_emplace(name, i, false);
        ASSERT_TRUE(r.second) << name;
        ASSERT_EQ(l.find(name), r.first);
      }
      for (int i = 0; i < 6 * bs; ++i) {
        const may_throw* p = l.find(name_of(i));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->v, i);
        ASSERT_EQ(std::string(l.name(p)), name_of(i));
      }
    }
    ASSERT_EQ(g_live, 0);
  }
}

// named<T> and directory<T> from the heap: every element found by its name
// at the address it got, across many runs, after a reset and reuse.
TEST(AttackIterRunsHeap, NamedAndDirectoryFromTheHeap) {
  for (int bs = 1; bs <= 9; ++bs) {
    SCOPED_TRACE("blocksize " + std::to_string(bs));
    trelm::named<std::string> names(trelm::block_size(bs), 20);
    trelm::directory<int> dir(trelm::block_size(bs), 16);
    trelm::named<tracked<64>> wide(trelm::block_size(bs), 8);
    std::vector<const std::string*> w;
    std::vector<const tracked<64>*> ww;
    for (int pass = 0; pass < 2; ++pass) {
      const int n = 300;
      for (int i = 0; i < n; ++i) {
        const std::string key = name_of(i);
        std::string* p = names.add(maker<std::string>::make(i), key);
        ASSERT_NE(p, nullptr);
        w.push_back(p);
        ASSERT_TRUE(dir.add(pool_at(i), key));
        auto* q = wide.emplace(key, value_of(i));
        ASSERT_NE(q, nullptr);
        ASSERT_TRUE(aligned_for(q, 64));
        ww.push_back(q);
        if (i == 50) {
          ASSERT_TRUE(names.reserve(100));
          ASSERT_TRUE(dir.reserve(7));
        }
      }
      for (int i = 0; i < n; ++i) {
        const std::string key = name_of(i);
        ASSERT_EQ(names.find(key), w[static_cast<std::size_t>(i)]);
        ASSERT_EQ(*names.find(key), maker<std::string>::make(i));
        ASSERT_EQ(std::string(names.name(w[static_cast<std::size_t>(i)])), key);
        ASSERT_EQ(dir.find(key), pool_at(i));
        ASSERT_EQ(wide.find(key), ww[static_cast<std::size_t>(i)]);
        ASSERT_EQ(wide.find(key)->self, ww[static_cast<std::size_t>(i)]);
      }
      std::size_t i = 0;
      for (auto e : names) {
        ASSERT_EQ(&e.value, w[i]);
        ASSERT_EQ(std::string(e.name), name_of(static_cast<int>(i)));
        ++i;
      }
      ASSERT_EQ(i, static_cast<std::size_t>(n));
      names.reset();
      dir.reset();
      wide.reset();
      w.clear();
      ww.clear();
      ASSERT_EQ(names.find(name_of(0)), nullptr);
    }
  }
}

// adopt(): an untyped list built by untyped code, taken into a typed list
// that already holds heap blocks (some obtained ahead), then appended to
// across many blocks: every element is where it was, and every block goes
// back exactly once (the sanitizers and valgrind see to the last part).
TEST(AttackIterRunsHeap, AdoptIntoAHeapListThenAppend) {
  for (int bs = 1; bs <= 9; ++bs) {
    SCOPED_TRACE("blocksize " + std::to_string(bs));
    for (int had : {0, 1, 5, 23}) {
      {
        trelm::objlist raw(static_cast<int>(sizeof(int)), bs);
        std::vector<const int*> w;
        for (int i = 0; i < 17; ++i) {
          int v = static_cast<int>(value_of(i));
          w.push_back(static_cast<int*>(raw.add(&v)));
        }
        trelm::values<int> l(trelm::block_size(4));
        for (int i = 0; i < had; ++i) ASSERT_TRUE(l.push_back(-i));
        if (had > 0) {
          ASSERT_TRUE(l.reserve(9));
        }
        ASSERT_TRUE(l.adopt(std::move(raw)));
        ASSERT_EQ(raw.count(), 0);
        ASSERT_EQ(l.size(), 17u);
        for (int i = 17; i < 17 + 20 * bs; ++i) {
          int* p = l.add(static_cast<int>(value_of(i)));
          ASSERT_NE(p, nullptr);
          w.push_back(p);
        }
        std::vector<long> model;
        for (std::size_t i = 0; i < w.size(); ++i) {
          ASSERT_EQ(&l[i], w[i]);
          model.push_back(value_of(static_cast<int>(i)));
        }
        check_positions<values_kind>(l.begin(), model);
        // The emptied untyped list is usable, and adopting it again (empty)
        // works too.
        int v = 5;
        ASSERT_NE(raw.add(&v), nullptr);
        trelm::values<int> second;
        ASSERT_TRUE(second.adopt(std::move(raw)));
        ASSERT_EQ(second.size(), 1u);
        ASSERT_TRUE(second.push_back(6));
        ASSERT_EQ(second[1], 6);
      }
      {
        trelm::reflist raw(bs);
        for (int i = 0; i < 11; ++i) ASSERT_TRUE(raw.add(pool_at(i)));
        trelm::pointers<int> l(trelm::block_size(3));
        for (int i = 0; i < had; ++i) ASSERT_TRUE(l.add(nullptr));
        ASSERT_TRUE(l.adopt(std::move(raw)));
        for (int i = 11; i < 11 + 10 * bs; ++i) ASSERT_TRUE(l.add(pool_at(i)));
        std::vector<long> model;
        for (int i = 0; i < 11 + 10 * bs; ++i) model.push_back(value_of(i));
        check_positions<pointers_kind>(l.begin(), model);
      }
      {
        trelm::namedobjlist raw(static_cast<int>(sizeof(int)), bs, 12);
        for (int i = 0; i < 11; ++i) {
          int v = static_cast<int>(value_of(i));
          ASSERT_NE(raw.add(&v, name_of(value_of(i)).c_str()), nullptr);
        }
        trelm::named<int> l(trelm::block_size(2), 12);
        for (int i = 0; i < had; ++i) ASSERT_NE(l.add(-1, "old" + std::to_string(i)), nullptr);
        ASSERT_TRUE(l.adopt(std::move(raw)));
        ASSERT_EQ(l.find("old0"), nullptr);
        for (int i = 11; i < 11 + 10 * bs; ++i) ASSERT_TRUE(named_kind::add(l, i));
        std::vector<long> model;
        for (int i = 0; i < 11 + 10 * bs; ++i) {
          model.push_back(value_of(i));
          ASSERT_NE(l.find(name_of(value_of(i))), nullptr);
          ASSERT_EQ(*l.find(name_of(value_of(i))), value_of(i));
        }
        check_positions<named_kind>(l.begin(), model);
      }
      {
        trelm::namedreflist raw(bs, 16);
        for (int i = 0; i < 11; ++i) ASSERT_TRUE(raw.add(pool_at(i), name_of(value_of(i)).c_str()));
        trelm::directory<int> l(trelm::block_size(5), 16);
        for (int i = 0; i < had; ++i) ASSERT_TRUE(l.add(nullptr, "old" + std::to_string(i)));
        ASSERT_TRUE(l.adopt(std::move(raw)));
        for (int i = 11; i < 11 + 10 * bs; ++i) ASSERT_TRUE(l.add(pool_at(i), name_of(value_of(i))));
        std::vector<long> model;
        for (int i = 0; i < 11 + 10 * bs; ++i) {
          model.push_back(value_of(i));
          ASSERT_EQ(l.find(name_of(value_of(i))), pool_at(i));
        }
        check_positions<directory_kind>(l.begin(), model);
      }
    }
  }
}

// adopt() of heap blocks into a list of T aligned beyond std::max_align_t
// is refused with both lists as they were; the typed list's own runs go
// on serving appends.
TEST(AttackIterRunsHeap, OveralignedAdoptFromTheHeapIsRefused) {
  struct alignas(64) wide_pod {
    long v;
    char pad[56];
  };
  for (int bs = 1; bs <= 9; ++bs) {
    trelm::objlist raw(static_cast<int>(sizeof(wide_pod)), bs);
    wide_pod x{};
    for (int i = 0; i < 5; ++i) {
      x.v = i;
      ASSERT_NE(raw.add(&x), nullptr);
    }
    trelm::values<wide_pod> l{trelm::block_size(bs)};
    std::vector<const wide_pod*> w;
    for (int i = 0; i < 3 * bs + 1; ++i) {
      x.v = value_of(i);
      w.push_back(l.add(x));
      ASSERT_NE(w.back(), nullptr);
      ASSERT_TRUE(aligned_for(w.back(), 64));
    }
    ASSERT_FALSE(l.adopt(std::move(raw)));
    ASSERT_EQ(raw.count(), 5);
    long v4 = 0;  // the untyped blocks need not be aligned for wide_pod
    std::memcpy(&v4, raw.obj(4), sizeof v4);
    ASSERT_EQ(v4, 4);
    for (int i = 3 * bs + 1; i < 20 * bs; ++i) {
      x.v = value_of(i);
      w.push_back(l.add(x));
      ASSERT_NE(w.back(), nullptr);
      ASSERT_TRUE(aligned_for(w.back(), 64));
    }
    ASSERT_EQ(l.size(), w.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
      ASSERT_EQ(&l[i], w[i]);
      ASSERT_EQ(l[i].v, value_of(static_cast<int>(i)));
    }
  }
}

}  // namespace
