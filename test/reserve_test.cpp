// SPDX-License-Identifier: MIT
// reserve(): after it succeeds, the appends it covers ask the allocater for
// nothing and their elements never move; one that meets a refusal anywhere
// (a block, a segment of the table, a table of the index) fails with
// nothing obtained and the list, its views and its elements as they were;
// one past max_size() fails at once.

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/counted.h"
#include "support/kinds.h"
#include "support/view_checks.h"
#include "trelm/trelm.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {


// ---- reserve -------------------------------------------------------------------

// After reserve(n) succeeds, the next n appends (new names included) ask
// the allocater for nothing: it refuses everything from then on.
template <class List>
void reserve_then_refuse(int bs, int prefill, int n, const char* what) {
  SCOPED_TRACE(::testing::Message() << what << " blocksize " << bs << " prefill " << prefill << " n " << n);
  recording_allocater a;
  {
    List l = [&] {
      if constexpr (std::is_same<List, trelm::named<int>>::value || std::is_same<List, trelm::directory<int>>::value) {
        return List(&a, trelm::block_size(bs), 16);
      } else {
        return List(&a, trelm::block_size(bs));
      }
    }();
    for (int i = 0; i < prefill; ++i) ASSERT_TRUE(add_one(l, i));
    ASSERT_TRUE(l.reserve(static_cast<std::size_t>(n)));
    const int asked = a.calls();
    a.refuse_if = [](int, int, const std::string&) { return true; };
    for (int i = prefill; i < prefill + n; ++i) ASSERT_TRUE(add_one(l, i)) << "append " << i;
    EXPECT_EQ(a.calls(), asked) << "an append after reserve() asked for memory";
    EXPECT_EQ(l.size(), static_cast<std::size_t>(prefill + n));
    if constexpr (std::is_same<List, trelm::named<int>>::value) {
      for (int i = 0; i < prefill + n; ++i) {
        const int* p = l.find(name_of(i));
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(*p, i);
      }
    }
    if constexpr (std::is_same<List, trelm::directory<int>>::value) {
      for (int i = 0; i < prefill + n; ++i) {
        EXPECT_EQ(l.find(name_of(i)), reinterpret_cast<int*>(static_cast<std::intptr_t>(i) * 16)) << i;
      }
    }
  }
  EXPECT_EQ(a.outstanding(), 0u);
  EXPECT_EQ(a.strays, 0);
}

TEST(Reserve, CoversEveryRequestOfTheNextAppends) {
  struct row {
    int bs, prefill, n;
  };
  const row rows[] = {{4, 0, 1},  {4, 0, 4},   {4, 3, 1},  {4, 3, 2},   {4, 4, 9},    {3, 2, 7},
                      {1, 0, 70}, {16, 5, 100}, {8, 11, 1}, {8, 12, 1},  {8, 12, 200}, {5, 0, 1000}};
  for (const row& r : rows) {
    reserve_then_refuse<trelm::values<int>>(r.bs, r.prefill, r.n, "values");
    reserve_then_refuse<trelm::pointers<int>>(r.bs, r.prefill, r.n, "pointers");
    reserve_then_refuse<trelm::named<int>>(r.bs, r.prefill, r.n, "named");
    reserve_then_refuse<trelm::directory<int>>(r.bs, r.prefill, r.n, "directory");
  }
}

// A reserve() that meets a refusal anywhere (a block, a segment of the
// table, a table of the index) fails with nothing obtained and nothing
// changed; the list goes on as before. Each request the reserve makes is
// refused in turn, until it makes no more and succeeds.
TEST(Reserve, RefusalAnywhereObtainsNothing) {
  struct row {
    int bs, prefill, namesize;
    std::size_t n;
    int least;  // the requests such a reserve makes at the least
  };
  const row rows[] = {
      {4, 5, 16, 200, 3},  // blocks, segments and an index
      {2, 1, 8, 16, 6},    // a bigger table and eight blocks
  };
  for (const row& r : rows) {
    for (int k = 0;; ++k) {
      SCOPED_TRACE(::testing::Message() << "blocks of " << r.bs << ", " << r.prefill << " elements, reserve(" << r.n
                                        << "), its request " << k << " refused");
      recording_allocater a;
      {
        trelm::named<int> l(&a, trelm::block_size(r.bs), r.namesize);
        for (int i = 0; i < r.prefill; ++i) ASSERT_TRUE(add_one(l, i));
        const std::size_t live = a.outstanding();
        const int start = a.calls();
        a.refuse_if = [start, k](int n, int, const std::string&) { return n == start + k; };
        const bool ok = l.reserve(r.n);
        if (ok) {
          EXPECT_GE(k, r.least) << "a reserve of " << r.n << " named elements makes more requests";
          break;
        }
        EXPECT_EQ(a.outstanding(), live) << "a failed reserve() kept memory";
        EXPECT_EQ(a.strays, 0);
        ASSERT_EQ(l.size(), static_cast<std::size_t>(r.prefill));
        for (int i = 0; i < r.prefill; ++i) EXPECT_EQ(l[static_cast<std::size_t>(i)], i);
        a.refuse_if = nullptr;
        for (int i = r.prefill; i < 300; ++i) ASSERT_TRUE(add_one(l, i));
        for (int i = 0; i < 300; ++i) {
          ASSERT_NE(l.find(name_of(i)), nullptr) << i;
          EXPECT_EQ(l[static_cast<std::size_t>(i)], i);
        }
      }
      EXPECT_TRUE(a.balanced());
      ASSERT_LT(k, 100);
    }
  }
}

// reserve(n): the next n appends obtain nothing; what it obtained and no
// append used goes back with reset() and the destructor.
TEST(Reserve, ReservedBlocksServeTheAppendsAndGoBackWithClear) {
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

// reserve(): what it promises to make room for is stored at addresses that
// then never move, whether the list had blocks ahead or none; an
// impossible reserve changes nothing; reserved blocks never used go back.
TEST(Reserve, ReservedElementsNeverMoveThroughResetAndMoves) {
  reset_tally();
  for (int bs = 1; bs <= 9; ++bs) {
    SCOPED_TRACE("blocksize " + std::to_string(bs));
    trelm::values<basic_counted<64>> l{trelm::block_size(bs)};
    std::vector<const basic_counted<64>*> w;
    for (int step = 0; step < 6; ++step) {
      const std::size_t before = l.size();
      ASSERT_FALSE(l.reserve(static_cast<std::size_t>(INT_MAX) + 1));
      ASSERT_EQ(l.size(), before);
      ASSERT_TRUE(l.reserve(static_cast<std::size_t>(step * 11 + 1)));
      for (int i = 0; i < step * 11 + 1; ++i) {
        auto* p = l.emplace_back(value_of(static_cast<int>(w.size())));
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(aligned_to(p, 64));
        w.push_back(p);
      }
      for (std::size_t i = 0; i < w.size(); ++i) {
        ASSERT_EQ(&l[i], w[i]);
        ASSERT_EQ(l[i].id, value_of(static_cast<int>(i)));
      }
    }
    // A reserve left unused, then reset; then the list is reused.
    ASSERT_TRUE(l.reserve(500));
    l.reset();
    ASSERT_EQ(tally.live, 0);
    ASSERT_TRUE(l.reserve(7));
    for (int i = 0; i < 30; ++i) ASSERT_NE(l.emplace_back(value_of(i)), nullptr);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(l[static_cast<std::size_t>(i)].id, value_of(i));
    // Reserve, move the list away with its blocks ahead, append to both.
    ASSERT_TRUE(l.reserve(40));
    trelm::values<basic_counted<64>> m = std::move(l);
    for (int i = 30; i < 90; ++i) ASSERT_NE(m.emplace_back(value_of(i)), nullptr);
    for (int i = 0; i < 20; ++i) ASSERT_NE(l.emplace_back(value_of(i)), nullptr);
    for (int i = 0; i < 90; ++i) ASSERT_EQ(m[static_cast<std::size_t>(i)].self, &m[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(tally.strays, 0);
  EXPECT_EQ(tally.live, 0);
}

template <class K>
class ReserveByKind : public ::testing::Test {};
TYPED_TEST_SUITE(ReserveByKind, kinds, kind_names);

// reserve(): "false, with nothing obtained and nothing changed, when any
// could not be had". A host allocater refuses each request of the reserve
// in turn: the list keeps its blocks (nothing is left out with the
// allocater), its size, its elements at their addresses, and a view taken
// before reads as before; the appends that follow all succeed and read
// back. A reserve that succeeds makes the next n appends ask for nothing.
TYPED_TEST(ReserveByKind, RefusedReserveLeavesTheListAndItsViewsAsTheyWere) {
  using K = TypeParam;
  for (int bs : {1, 3}) {
    for (int have : {0, bs + 1, 8 * bs + 1}) {
      const int extra = 10 * bs + 12;
      SCOPED_TRACE(::testing::Message() << "blocks of " << bs << ", " << have << " elements, reserve(" << extra << ")");
      std::size_t requests = 0;
      {
        recording_allocater a;
        typename K::list l = K::make(&a, bs);
        for (int i = 0; i < have; ++i) ASSERT_NE(K::add(l, i), nullptr);
        const std::size_t before = a.requests.size();
        ASSERT_TRUE(l.reserve(static_cast<std::size_t>(extra)));
        requests = a.requests.size() - before;
        for (int i = have; i < have + extra; ++i) ASSERT_NE(K::add(l, i), nullptr);
        EXPECT_EQ(a.requests.size(), before + requests) << "appends after reserve() asked the allocater";
        ASSERT_TRUE(l.reserve(0));
        EXPECT_FALSE(l.reserve(l.max_size() - l.size() + 1));
        EXPECT_EQ(a.requests.size(), before + requests) << "a reserve past max_size() asked the allocater";
      }
      ASSERT_GT(requests, 0u);
      for (std::size_t nth = 1; nth <= requests; ++nth) {
        SCOPED_TRACE(::testing::Message() << "request " << nth << " of " << requests << " refused");
        recording_allocater a;
        {
          typename K::list l = K::make(&a, bs);
          std::vector<const void*> ids;
          for (int i = 0; i < have; ++i) ids.push_back(K::add(l, i));
          const typename K::view before = l.snapshot();
          const std::size_t out = a.outstanding();
          a.refuse_nth = a.requests.size() + nth;
          EXPECT_FALSE(l.reserve(static_cast<std::size_t>(extra)));
          EXPECT_EQ(a.outstanding(), out) << "a refused reserve kept something";
          a.refuse_nth = 0;
          ASSERT_NO_FATAL_FAILURE(check_list<K>(l, ids, bs));
          ASSERT_NO_FATAL_FAILURE(check_view<K>(before, ids.size(), ids, bs, true));
          ASSERT_NO_FATAL_FAILURE(check_view<K>(l.snapshot(), ids.size(), ids, bs, true));
          for (int i = have; i < have + extra; ++i) {
            ids.push_back(K::add(l, i));
            ASSERT_NE(ids.back(), nullptr) << i;
          }
          ASSERT_NO_FATAL_FAILURE(check_view<K>(l.snapshot(), ids.size(), ids, bs, true));
          ASSERT_NO_FATAL_FAILURE(check_view<K>(before, static_cast<std::size_t>(have), ids, bs, true));
        }
        EXPECT_TRUE(a.balanced());
      }
    }
  }
}

// reserve(n) is refused outright only past max_size(): reserving exactly
// max_size() on an empty list asks the allocater (which refuses here), one
// more is refused with no request. Either way the list is as it was.
TEST(Reserve, ExactlyMaxSizeIsAskedForAndOneMoreIsNot) {
  struct row {
    const char* what;
    std::size_t beyond;  // added to max_size()
    bool asked;
  };
  const row rows[] = {{"max_size()", 0, true}, {"max_size() + 1", 1, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    recording_allocater a;
    a.refuse_if = [](int, int, const std::string&) { return true; };
    trelm::values<char> l(&a, trelm::block_size(1));
    ASSERT_GT(l.max_size(), 0u);
    EXPECT_FALSE(l.reserve(l.max_size() + r.beyond));
    EXPECT_EQ(!a.requests.empty(), r.asked);
    EXPECT_TRUE(l.empty());
    a.refuse_if = nullptr;
    ASSERT_NE(l.add('x'), nullptr) << "the list still appends";
    EXPECT_EQ(l[0], 'x');
  }
}

}  // namespace
}  // namespace trelm_test
