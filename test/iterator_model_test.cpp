// SPDX-License-Identifier: MIT
// The typed lists' random-access iterators against a std::vector model:
// every step, jump, difference and comparison, the standard algorithms,
// views, and iterators taken before appends, for small and odd block
// sizes. The model runs (the suites IteratorModel and AlgorithmsModel) are
// the costly ones, left out under valgrind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/kinds.h"
#include "trelm/trelm.h"
#include "trelm/typed.h"

namespace {

using trelm_test::name_of;
using trelm_test::value_of;

const int kBlockSizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 31};

// The lists of int the model runs on: element i holds value_of(i) (no
// zeroed slot can pass for an element), named after that value in the
// named lists, names of up to 11 bytes.
struct values_kind : trelm_test::values_of<int, trelm_test::nonzero, 12> {};
struct pointers_kind : trelm_test::pointers_of<int, trelm_test::nonzero, 12> {};
struct named_kind : trelm_test::named_of<int, trelm_test::nonzero, 12> {};
struct directory_kind : trelm_test::directory_of<int, trelm_test::nonzero, 12> {};

int* pool_at(int i) { return pointers_kind::at(i); }

// What an element of kind K reads as: its value, and in the named lists
// its name is checked to be the name of that value.
template <class K, class E>
long read(const E& e) {
  const long v = trelm_test::val(e);
  if constexpr (K::named) {
    EXPECT_EQ(trelm_test::name_in(e), name_of(static_cast<int>(v)));
  }
  return v;
}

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
        ASSERT_EQ(read<K>(a[j - i]), model[static_cast<std::size_t>(j)]) << i << " [" << j - i << "]";
        It m = a;
        m += j - i;
        ASSERT_EQ(read<K>(*m), model[static_cast<std::size_t>(j)]);
        It p = a;
        p -= i - j;
        ASSERT_EQ(read<K>(*p), model[static_cast<std::size_t>(j)]);
        ASSERT_EQ(read<K>(*(a - (i - j))), model[static_cast<std::size_t>(j)]);
        ASSERT_EQ(read<K>(*((j - i) + a)), model[static_cast<std::size_t>(j)]);
      }
    }
  }
  // A walk forward with ++ (prefix and postfix), then back from where it
  // ended (not from a fresh end) with --.
  It w = b;
  for (long i = 0; i < n; ++i) {
    ASSERT_EQ(read<K>(*w), model[static_cast<std::size_t>(i)]);
    if (i % 2 == 0) {
      ++w;
    } else {
      It old = w++;
      ASSERT_EQ(read<K>(*old), model[static_cast<std::size_t>(i)]);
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
    ASSERT_EQ(read<K>(*w), model[static_cast<std::size_t>(i)]) << i;
  }
  ASSERT_TRUE(w == b);
  // Back from a fresh position after the last element, through every block.
  It e = b + n;
  for (long i = n - 1; i >= 0; --i) ASSERT_EQ(read<K>(*--e), model[static_cast<std::size_t>(i)]);
  // Reverse iterators, std::next and std::prev.
  std::vector<long> rev;
  for (auto r = std::make_reverse_iterator(b + n); r != std::make_reverse_iterator(b); ++r) rev.push_back(read<K>(*r));
  ASSERT_EQ(rev, std::vector<long>(model.rbegin(), model.rend()));
  if (n > 0) {
    ASSERT_EQ(read<K>(*std::prev(b + n)), model.back());
    ASSERT_EQ(read<K>(*std::next(b, n - 1)), model.back());
    ASSERT_EQ(read<K>(*std::prev(b + n, n)), model.front());
    ASSERT_EQ(std::distance(b, b + n), n);
  }
}

template <class K>
class IteratorModel : public ::testing::Test {};
using kinds = ::testing::Types<values_kind, pointers_kind, named_kind, directory_kind>;
TYPED_TEST_SUITE(IteratorModel, kinds, trelm_test::kind_names);

// The list's iterators, its const iterators and a view's, over every count
// up to a few blocks, match the model in every operation.
TYPED_TEST(IteratorModel, EveryOperationMatchesTheModel) {
  using K = TypeParam;
  for (int bs : kBlockSizes) {
    SCOPED_TRACE("blocksize " + std::to_string(bs));
    auto l = K::make(nullptr, bs);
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
TYPED_TEST(IteratorModel, PositionsTakenBeforeAppends) {
  using K = TypeParam;
  for (int bs : kBlockSizes) {
    for (int at : {bs, 2 * bs, bs + 1, 3 * bs - 1}) {
      SCOPED_TRACE("blocksize " + std::to_string(bs) + " at " + std::to_string(at));
      auto l = K::make(nullptr, bs);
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
        ASSERT_EQ(read<K>(*w), model.back());
        ASSERT_EQ(read<K>(walked[-1]), model.back());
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
        ASSERT_EQ(read<K>(it[-1]), model[static_cast<std::size_t>(at - 1)]);
        ASSERT_EQ(read<K>(it[-at]), model[0]);
        auto back = it;
        back -= at;
        ASSERT_EQ(read<K>(*back), model[0]);
        auto d = it;
        --d;
        ASSERT_EQ(read<K>(*d), model[static_cast<std::size_t>(at - 1)]);
        for (int i = at - 1; i >= 0; --i, --d) ASSERT_EQ(read<K>(*d), model[static_cast<std::size_t>(i)]) << i;
      }
      for (auto it : {cend_then, view_end}) {
        ASSERT_TRUE(it == l.cbegin() + at);
        ASSERT_EQ(l.cend() - it, grown - at);
        auto d = it;
        d -= 1;
        ASSERT_EQ(read<K>(*d), model[static_cast<std::size_t>(at - 1)]);
      }
      ASSERT_TRUE(empty_cbegin == l.cbegin());
      ASSERT_EQ(std::distance(empty_cbegin, l.cend()), grown);
      auto f = l.begin() + at;
      for (int i = at; i < grown; ++i, ++f) ASSERT_EQ(read<K>(*f), model[static_cast<std::size_t>(i)]) << i;
      ASSERT_TRUE(f == l.end());
      for (int i = grown - 1; i >= 0; --i) ASSERT_EQ(read<K>(*--f), model[static_cast<std::size_t>(i)]) << i;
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
TYPED_TEST(IteratorModel, PlacedIteratorsMovedToTheEnd) {
  using K = TypeParam;
  for (int bs : kBlockSizes) {
    for (int at : {1, bs, bs + 1, 2 * bs, 2 * bs + 2}) {
      SCOPED_TRACE("blocksize " + std::to_string(bs) + " at " + std::to_string(at));
      auto l = K::make(nullptr, bs);
      std::vector<long> model;
      for (int i = 0; i < at; ++i) {
        ASSERT_TRUE(K::add(l, i));
        model.push_back(value_of(i));
      }
      auto last = l.begin() + (at - 1);
      ASSERT_EQ(read<K>(*last), model.back());
      auto stepped = last;
      ++stepped;
      auto added = last;
      added += 1;
      auto plus = last + 1;
      auto first = l.begin();
      ASSERT_EQ(read<K>(*first), model.front());
      first += at;
      auto minus = last;
      minus -= -1;
      typename K::list::const_iterator c = last;
      ASSERT_EQ(read<K>(*c), model.back());
      const typename K::list::const_iterator clast = c;
      ++c;
      for (int i = at; i < at + 3 * bs + 2; ++i) {
        ASSERT_TRUE(K::add(l, i));
        model.push_back(value_of(i));
      }
      for (auto it : {stepped, added, plus, first, minus}) {
        ASSERT_EQ(read<K>(it[-1]), model[static_cast<std::size_t>(at - 1)]);
        ASSERT_EQ(read<K>(it[-at]), model[0]);
        ASSERT_TRUE(it == c);
        ASSERT_TRUE(c == it);
        ASSERT_EQ(it - c, 0);
        ASSERT_EQ(l.cend() - it, static_cast<long>(model.size()) - at);
        ASSERT_TRUE(l.cbegin() < it);
        ASSERT_TRUE(it == l.begin() + at);
        auto b = it;
        --b;
        ASSERT_EQ(read<K>(*b), model[static_cast<std::size_t>(at - 1)]);
      }
      auto w = last;
      auto cw = clast;
      ASSERT_EQ(read<K>(*w), model[static_cast<std::size_t>(at - 1)]);
      ++w;
      ++cw;
      for (int i = at; i < static_cast<int>(model.size()); ++i, ++w, ++cw) {
        ASSERT_EQ(read<K>(*w), model[static_cast<std::size_t>(i)]) << i;
        ASSERT_EQ(read<K>(*cw), model[static_cast<std::size_t>(i)]) << i;
      }
      ASSERT_TRUE(w == l.end());
      ASSERT_TRUE(cw == l.cend());
      ASSERT_EQ(read<K>(last[1]), model[static_cast<std::size_t>(at)]);
      ASSERT_EQ(read<K>(*(last + 2)), model[static_cast<std::size_t>(at + 1)]);
    }
  }
}

// Larger blocks, a power of two and not, over a few blocks.
TYPED_TEST(IteratorModel, LargerBlocks) {
  using K = TypeParam;
  for (int bs : {64, 100, 127}) {
    SCOPED_TRACE("blocksize " + std::to_string(bs));
    auto l = K::make(nullptr, bs);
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
TEST(AlgorithmsModel, MatchAVector) {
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

// adopt(): an untyped list built by untyped code, taken into a typed list
// that already holds heap blocks (some obtained ahead), then appended to
// across many blocks: every element is where it was, and every block goes
// back exactly once (the sanitizers and valgrind see to the last part).
TEST(AdoptedIterators, IntoAHeapListThenAppend) {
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
          ASSERT_NE(raw.add(&v, named_kind::name(i).c_str()), nullptr);
        }
        trelm::named<int> l(trelm::block_size(2), 12);
        for (int i = 0; i < had; ++i) ASSERT_NE(l.add(-1, "old" + std::to_string(i)), nullptr);
        ASSERT_TRUE(l.adopt(std::move(raw)));
        ASSERT_EQ(l.find("old0"), nullptr);
        for (int i = 11; i < 11 + 10 * bs; ++i) ASSERT_TRUE(named_kind::add(l, i));
        std::vector<long> model;
        for (int i = 0; i < 11 + 10 * bs; ++i) {
          model.push_back(value_of(i));
          ASSERT_NE(l.find(named_kind::name(i)), nullptr);
          ASSERT_EQ(*l.find(named_kind::name(i)), value_of(i));
        }
        check_positions<named_kind>(l.begin(), model);
      }
      {
        trelm::namedreflist raw(bs, 16);
        for (int i = 0; i < 11; ++i) ASSERT_TRUE(raw.add(pool_at(i), directory_kind::name(i).c_str()));
        trelm::directory<int> l(trelm::block_size(5), 16);
        for (int i = 0; i < had; ++i) ASSERT_TRUE(l.add(nullptr, "old" + std::to_string(i)));
        ASSERT_TRUE(l.adopt(std::move(raw)));
        for (int i = 11; i < 11 + 10 * bs; ++i) ASSERT_TRUE(l.add(pool_at(i), directory_kind::name(i)));
        std::vector<long> model;
        for (int i = 0; i < 11 + 10 * bs; ++i) {
          model.push_back(value_of(i));
          ASSERT_EQ(l.find(directory_kind::name(i)), pool_at(i));
        }
        check_positions<directory_kind>(l.begin(), model);
      }
    }
  }
}

}  // namespace
