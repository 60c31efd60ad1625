// SPDX-License-Identifier: MIT
// The read views of the four typed lists, and the list's own [i] beside
// them: a view shows exactly the elements below the count it took, at the
// addresses they keep, through [i], get(i), front()/back(), its iterators,
// for_each and find, however far the list's table of blocks grows after it
// was taken; its copies outlive it; a view of no list, or of an empty one,
// shows nothing.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/kinds.h"
#include "support/view_checks.h"
#include "trelm/trelm.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

template <class K>
class ViewsByKind : public ::testing::Test {};
TYPED_TEST_SUITE(ViewsByKind, kinds, kind_names);

// "A view holds the list, its count as published when the view was taken
// and the list's table of blocks as it was then: it shows exactly the
// elements below that count ... at the address it will keep." Views (kept
// as copies of views that are gone) taken at every checkpoint, read at once
// and again when the list is many table growths further on; the list's own
// [i] beside them; the end() of each stays the position after its last
// element, from which a step back reads it and the list's iterator taken
// again reads what was appended there. From the heap and from a host allocater whose tables are at
// odd addresses, with and without reserve() of everything ahead (after
// which the appends ask the allocater for nothing).
TYPED_TEST(ViewsByKind, KeptViewsShowTheirElementsAcrossTableGrowth) {
  using K = TypeParam;
  using V = typename K::view;
  for (int bs_asked : kViewBlockSizes) {
    for (bool host : {false, true}) {
      for (bool ahead : {false, true}) {
        const int bs = bs_asked == 0 ? K::default_bs : bs_asked;
        const int blocks = bs_asked == 0 ? 17 : 65;
        const int total = bs * blocks + 2;  // past every checkpoint
        SCOPED_TRACE(::testing::Message() << "blocks of " << bs << (host ? ", host allocater" : ", heap")
                                          << (ahead ? ", reserved ahead" : ""));
        recording_allocater a;
        misplace_tables(a);
        {
          typename K::list l = K::make(host ? &a : nullptr, bs_asked);
          if (ahead) {
            ASSERT_TRUE(l.reserve(static_cast<std::size_t>(total)));
          }
          const int asked = a.calls();
          std::vector<const void*> ids;
          std::vector<V> kept;
          int next = 0;
          for (int n : checkpoints(bs, blocks)) {
            for (; next < n; ++next) {
              ids.push_back(K::add(l, next));
              ASSERT_NE(ids.back(), nullptr) << next;
            }
            V copy;
            {
              const V original = l.snapshot();
              ASSERT_NO_FATAL_FAILURE(check_view<K>(original, ids.size(), ids, bs, n <= 3 * bs + 1));
              if (n % 2 == 0) {
                copy = original;
              } else {
                V constructed(original);
                copy = constructed;
              }
            }
            kept.push_back(copy);
          }
          for (; next < total; ++next) {
            ids.push_back(K::add(l, next));
            ASSERT_NE(ids.back(), nullptr) << next;
          }
          if (ahead && host) {
            EXPECT_EQ(a.calls(), asked) << "appends after reserve() asked the allocater";
          }
          ASSERT_NO_FATAL_FAILURE(check_list<K>(l, ids, bs));
          for (const V& v : kept) {
            SCOPED_TRACE(::testing::Message() << "view of " << v.size());
            ASSERT_NO_FATAL_FAILURE(check_view<K>(v, v.size(), ids, bs, v.size() <= static_cast<std::size_t>(3 * bs + 1)));
            // Its end() and a jump to it are the position size(), where a
            // later view's iterator reads the element appended there.
            const std::size_t n = v.size();
            const auto d = static_cast<std::ptrdiff_t>(n);
            ASSERT_LT(n, ids.size());
            ASSERT_TRUE(v.end() == v.begin() + d);
            ASSERT_TRUE(v.end() == l.cbegin() + d);
            ASSERT_EQ(l.cend() - v.end(), static_cast<std::ptrdiff_t>(ids.size()) - d);
            if (n > 0) {
              ASSERT_NO_FATAL_FAILURE(expect_element(v.end()[-1], n - 1, ids));
            }
            ASSERT_NO_FATAL_FAILURE(expect_element(*(l.snapshot().begin() + d), n, ids));
          }
          ASSERT_NO_FATAL_FAILURE(check_view<K>(l.snapshot(), ids.size(), ids, bs, true));
        }
        EXPECT_EQ(a.outstanding(), 0u);
        EXPECT_EQ(a.strays, 0);
      }
    }
  }
}

// "An empty view of no list ... (A view of no list has a count of 0: its
// begin() and end() are value-initialized iterators.)" A default view, a
// copy of it, a view of an empty list (of the default constructor, or of
// blocks of 2) and a view of a list built with sizes that cannot work show
// nothing through every member; the begin() and
// end() of the view of the empty list stay position 0 once elements are
// appended there, which a later view reads.
TYPED_TEST(ViewsByKind, ViewsOfNothingShowNothing) {
  using K = TypeParam;
  using V = typename K::view;
  using It = typename V::iterator;
  auto nothing = [](const V& v) {
    EXPECT_EQ(v.size(), 0u);
    EXPECT_TRUE(v.empty());
    EXPECT_TRUE(v.begin() == v.end());
    EXPECT_FALSE(v.begin() != v.end());
    EXPECT_TRUE(v.cbegin() == v.cend());
    EXPECT_EQ(v.end() - v.begin(), 0);
    EXPECT_EQ(std::distance(v.begin(), v.end()), 0);
    EXPECT_EQ(v.get(0), nullptr);
    EXPECT_EQ(v.get(1), nullptr);
    int visited = 0;
    for (auto&& e : v) {
      (void)e;
      ++visited;
    }
    K::each(v, [&](const void*, long, const char*) { ++visited; });
    EXPECT_EQ(visited, 0);
    if constexpr (K::named) {
      EXPECT_EQ(v.find("e0"), nullptr);
      EXPECT_EQ(v.find(std::string_view()), nullptr);
      EXPECT_EQ(v.find(static_cast<const char*>(nullptr)), nullptr);
    }
  };
  {
    SCOPED_TRACE("a default view");
    V v;
    nothing(v);
    EXPECT_TRUE(v.begin() == It());
    EXPECT_TRUE(v.end() == It());
    const V copy(v);
    nothing(copy);
    V assigned;
    assigned = v;
    nothing(assigned);
  }
  {
    SCOPED_TRACE("an empty list of the default constructor");
    typename K::list l = K::make(nullptr, 0);
    nothing(l.snapshot());
    if constexpr (K::named) {
      EXPECT_EQ(l.snapshot().find(""), nullptr);
    }
  }
  {
    SCOPED_TRACE("a list that can store nothing");
    typename K::list l = K::make(nullptr, -1);
    EXPECT_EQ(K::add(l, 0), nullptr);
    nothing(l.snapshot());
  }
  {
    SCOPED_TRACE("an empty list");
    typename K::list l = K::make(nullptr, 2);
    const V v = l.snapshot();
    nothing(v);
    const auto b = v.begin();
    const auto e = v.end();
    std::vector<const void*> ids;
    for (int i = 0; i < 40; ++i) ids.push_back(K::add(l, i));
    nothing(v);  // the view still shows the count it took
    EXPECT_TRUE(b == e);
    EXPECT_TRUE(b == l.cbegin());
    EXPECT_EQ(l.cend() - e, 40);
    const V later = l.snapshot();
    ASSERT_NO_FATAL_FAILURE(expect_element(*later.begin(), 0, ids));
    ASSERT_NO_FATAL_FAILURE(expect_element(*(later.begin() + 33), 33, ids));
  }
}

// "[i] ... Constant: the table of blocks holds block i / blocksize", on the
// list's own thread, read in the loop that appends (so that the table's
// address may be kept in a register between appends that grow it); then
// after reset() and refilling, after a move (both lists), after a move
// assignment, and for the lists emptied by them and used again.
TYPED_TEST(ViewsByKind, OwnIndexAfterGrowthResetMoveAndReuse) {
  using K = TypeParam;
  auto fill = [](typename K::list& l, int n) {
    std::vector<const void*> ids;
    const auto& c = l;
    for (int i = 0; i < n; ++i) {
      ids.push_back(K::add(l, i));
      const auto k = static_cast<std::size_t>(i);
      EXPECT_EQ(id(l[k]), ids[k]) << i;
      EXPECT_EQ(id(c[k / 2]), ids[k / 2]) << i;
      EXPECT_EQ(id(l.back()), ids[k]) << i;
      EXPECT_EQ(id(c.front()), ids[0]) << i;
      EXPECT_EQ(static_cast<const void*>(l.get(k)), ids[k]) << i;
      EXPECT_EQ(l.get(k + 1), nullptr) << i;
      if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(l.size(), static_cast<std::size_t>(n));
    return ids;
  };
  for (int bs_asked : {1, 3, 0}) {
    const int bs = bs_asked == 0 ? K::default_bs : bs_asked;
    const int big = bs * (bs_asked == 0 ? 17 : 70) + 1;
    SCOPED_TRACE(::testing::Message() << "blocks of " << bs);
    typename K::list l = K::make(nullptr, bs_asked);
    std::vector<const void*> ids = fill(l, big);
    ASSERT_FALSE(::testing::Test::HasFailure());
    l.reset();
    EXPECT_EQ(l.size(), 0u);
    EXPECT_EQ(l.get(0), nullptr);
    EXPECT_TRUE(l.begin() == l.end());
    ASSERT_NO_FATAL_FAILURE(check_view<K>(l.snapshot(), 0, ids, bs, true));
    ids = fill(l, 5 * bs + 2);
    ASSERT_NO_FATAL_FAILURE(check_view<K>(l.snapshot(), ids.size(), ids, bs, true));
    l.clear();
    ids = fill(l, big);
    ASSERT_NO_FATAL_FAILURE(check_view<K>(l.snapshot(), ids.size(), ids, bs, false));

    typename K::list m(std::move(l));
    ASSERT_NO_FATAL_FAILURE(check_list<K>(m, ids, bs));
    ASSERT_NO_FATAL_FAILURE(check_view<K>(m.snapshot(), ids.size(), ids, bs, false));
    EXPECT_EQ(l.size(), 0u);
    std::vector<const void*> again = fill(l, 9 * bs + 1);
    ASSERT_NO_FATAL_FAILURE(check_view<K>(l.snapshot(), again.size(), again, bs, true));
    ASSERT_NO_FATAL_FAILURE(check_list<K>(m, ids, bs));

    l = std::move(m);
    ASSERT_NO_FATAL_FAILURE(check_list<K>(l, ids, bs));
    ASSERT_NO_FATAL_FAILURE(check_view<K>(l.snapshot(), ids.size(), ids, bs, false));
    EXPECT_EQ(m.size(), 0u);
    again = fill(m, 17 * bs + 1);
    ASSERT_NO_FATAL_FAILURE(check_view<K>(m.snapshot(), again.size(), again, bs, false));
    ASSERT_NO_FATAL_FAILURE(check_list<K>(l, ids, bs));
  }
}

// adopt(): "Takes over `list` ... its blocks, its count ... with the table
// of its blocks recorded." Views of the adopted list, taken at once and
// kept while appends grow the table well past what was adopted, show the
// adopted elements at the addresses the untyped list handed out; the
// list's own [i] agrees with the untyped list's obj(i).
TYPED_TEST(ViewsByKind, AdoptedListsReadThroughKeptViews) {
  using K = TypeParam;
  using V = typename K::view;
  for (bool host : {false, true}) {
    for (int bs : {1, 3, 7}) {
      for (int n : {0, 5, 8 * bs, 8 * bs + 1, 17 * bs + 2}) {
        SCOPED_TRACE(::testing::Message() << "blocks of " << bs << ", " << n << " adopted"
                                          << (host ? ", host allocater" : ", heap"));
        recording_allocater a;
        misplace_tables(a);
        {
          typename K::list l = K::make(host ? &a : nullptr, bs);
          for (int i = 0; i < 3; ++i) ASSERT_NE(K::add(l, 1000 + i), nullptr);  // replaced by the adopted list
          std::vector<const void*> ids;
          ASSERT_TRUE(K::adopt(l, host ? &a : nullptr, bs, n, ids));
          ASSERT_NO_FATAL_FAILURE(check_list<K>(l, ids, bs));
          for (int i = 0; i < n; ++i) {
            const void* u = K::untyped_at(l, i);
            if (u != nullptr) {
              ASSERT_EQ(u, ids[static_cast<std::size_t>(i)]) << i;
            }
          }
          std::vector<V> kept{l.snapshot()};
          ASSERT_NO_FATAL_FAILURE(check_view<K>(kept[0], ids.size(), ids, bs, true));
          for (int i = n; i < n + 20 * bs + 1; ++i) {
            ids.push_back(K::add(l, i));
            ASSERT_NE(ids.back(), nullptr) << i;
            if (i % (8 * bs) == 0) kept.push_back(l.snapshot());
          }
          if constexpr (K::named) {
            if (n > 0) {
              EXPECT_EQ(static_cast<const void*>(kept[0].find(name_of(n - 1))), ids[static_cast<std::size_t>(n) - 1]);
            }
            EXPECT_EQ(kept[0].find(name_of(n)), nullptr);
          }
          for (const V& v : kept) ASSERT_NO_FATAL_FAILURE(check_view<K>(v, v.size(), ids, bs, &v == &kept[0]));
          ASSERT_NO_FATAL_FAILURE(check_list<K>(l, ids, bs));
        }
        EXPECT_EQ(a.outstanding(), 0u);
        EXPECT_EQ(a.strays, 0);
      }
    }
  }
}

template <class K>
class ViewsFind : public ::testing::Test {};
TYPED_TEST_SUITE(ViewsFind, named_kinds, kind_names);

// A view's find(): "the first of the view's elements named exactly `key`
// ... or null (also for a null key)". Names first stored at or past the
// view's count are not found; a namesake appended later does not displace
// the first; keys no field can hold find nothing. Counts around block
// boundaries and past the index's growth.
TYPED_TEST(ViewsFind, FindSeesOnlyTheViewsElements) {
  using K = TypeParam;
  for (int bs : {1, 3, 7}) {
    for (int n : {1, bs, bs + 1, 13, 8 * bs + 1, 40}) {
      SCOPED_TRACE(::testing::Message() << "blocks of " << bs << ", " << n << " elements");
      typename K::list l = K::make(nullptr, bs);
      std::vector<const void*> ids;
      for (int i = 0; i < n; ++i) ids.push_back(K::add(l, i));
      const typename K::view v0 = l.snapshot();
      ids.push_back(K::add_named(l, n, name_of(0)));  // a namesake of element 0
      const typename K::view v1 = l.snapshot();
      ids.push_back(K::add_named(l, n + 1, "late"));
      for (int i = n + 2; i < n + 30; ++i) ids.push_back(K::add(l, i));
      const typename K::view v2 = l.snapshot();
      for (const typename K::view* v : {&v0, &v1, &v2}) {
        EXPECT_EQ(static_cast<const void*>(v->find(name_of(0))), ids[0]);
        EXPECT_EQ(static_cast<const void*>(v->find(name_of(n - 1).c_str())), ids[static_cast<std::size_t>(n) - 1]);
        EXPECT_EQ(v->find(static_cast<const char*>(nullptr)), nullptr);
        EXPECT_EQ(v->find(std::string(20, 'x')), nullptr);
        EXPECT_EQ(v->find(std::string_view("e0\0", 3)), nullptr);
      }
      EXPECT_EQ(v0.find("late"), nullptr);
      EXPECT_EQ(v1.find("late"), nullptr);
      EXPECT_EQ(static_cast<const void*>(v2.find("late")), ids[static_cast<std::size_t>(n) + 1]);
      EXPECT_EQ(v0.find(name_of(n + 2)), nullptr);
      EXPECT_EQ(v1.find(name_of(n + 29)), nullptr);
      EXPECT_EQ(static_cast<const void*>(v2.find(name_of(n + 29))), ids.back());
      // Each view's last element is the one appended last before it was taken.
      EXPECT_EQ(id(v0.back()), ids[static_cast<std::size_t>(n) - 1]);
      EXPECT_EQ(id(v1.back()), ids[static_cast<std::size_t>(n)]);
      EXPECT_EQ(id(v2.back()), ids.back());
    }
  }
}

}  // namespace
}  // namespace trelm_test
