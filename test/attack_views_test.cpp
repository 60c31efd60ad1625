// SPDX-License-Identifier: MIT
// The read views of the four typed lists held to what trelm/views.h says of
// them, and the list's own [i] beside them: a view shows exactly the
// elements below the count it took, at the addresses they keep, through
// [i], get(i), front()/back(), its iterators, for_each and find, however
// far the list's table of blocks grows after it was taken; its copies
// outlive it; a view of no list shows nothing. Views taken at counts around
// block boundaries and table growths, with reserve() ahead, from the heap
// and from a host allocater, after adopt(); refused reserves that must
// leave the list as it was; [i] after reset(), moves and reuse; and readers
// on other threads beside one appender.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/attack.h"
#include "support/recording_allocater.h"
#include "trelm/trelm.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

using attack::host_alloc;

// Pointee storage for the pointer lists: *pool_at(i) == i.
long* pool_at(int i) {
  static std::vector<long> pool = [] {
    std::vector<long> p(20000);
    for (std::size_t k = 0; k < p.size(); ++k) p[k] = static_cast<long>(k);
    return p;
  }();
  return &pool.at(static_cast<std::size_t>(i));
}

std::string name_of(int i) { return "e" + std::to_string(i); }

// What an element reads as, for every kind alike: its identity (the
// object's address for the value lists, the stored pointer for the pointer
// lists) and its value.
const void* id(const long& x) { return &x; }
const void* id(long* p) { return p; }
template <class R>
const void* id(const trelm::named_entry<R>& e) {
  return id(e.value);
}
long val(const long& x) { return x; }
long val(long* p) { return p == nullptr ? -1 : *p; }
template <class R>
long val(const trelm::named_entry<R>& e) {
  return val(e.value);
}
template <class E>
std::string name_in(const E&) {
  return "";
}
template <class R>
std::string name_in(const trelm::named_entry<R>& e) {
  return e.name == nullptr ? "(null)" : e.name;
}

// ---- one way to build, fill and hand over each of the four lists -------------

// make(a, 0) is the list of default block size (the default constructor
// from the heap).
struct values_k {
  using list = trelm::values<long>;
  using view = trelm::values_view<long>;
  static constexpr bool named = false;
  static constexpr int default_bs = list::default_blocksize;
  static list make(trelm::allocater* a, int bs) {
    if (bs == 0 && a == nullptr) return list();
    return list(a, trelm::block_size(bs == 0 ? default_bs : bs));
  }
  static const void* add(list& l, int i) { return l.add(static_cast<long>(i)); }
  template <class V, class F>
  static void each(const V& v, F f) {
    v.for_each([&](const long& x) { f(&x, x, nullptr); });
  }
  // Fills an untyped list with n elements and hands it over.
  static bool adopt(list& l, trelm::allocater* a, int bs, int n, std::vector<const void*>& ids) {
    trelm::objlist raw(a, static_cast<int>(sizeof(long)), bs);
    for (int i = 0; i < n; ++i) {
      long x = i;
      ids.push_back(raw.add(&x));
      if (ids.back() == nullptr) return false;
    }
    return l.adopt(std::move(raw));
  }
  static const void* untyped_at(const list& l, int i) { return l.untyped().obj(i); }
};

struct pointers_k {
  using list = trelm::pointers<long>;
  using view = trelm::pointers_view<long>;
  static constexpr bool named = false;
  static constexpr int default_bs = 128;
  static list make(trelm::allocater* a, int bs) {
    if (bs == 0 && a == nullptr) return list();
    return list(a, trelm::block_size(bs == 0 ? default_bs : bs));
  }
  static const void* add(list& l, int i) { return l.add(pool_at(i)) ? pool_at(i) : nullptr; }
  template <class V, class F>
  static void each(const V& v, F f) {
    v.for_each([&](long* p) { f(p, val(p), nullptr); });
  }
  static bool adopt(list& l, trelm::allocater* a, int bs, int n, std::vector<const void*>& ids) {
    trelm::reflist raw(a, bs);
    for (int i = 0; i < n; ++i) {
      if (!raw.add(pool_at(i))) return false;
      ids.push_back(pool_at(i));
    }
    return l.adopt(std::move(raw));
  }
  static const void* untyped_at(const list&, int) { return nullptr; }  // no const obj(i) on a reflist
};

struct named_k {
  using list = trelm::named<long>;
  using view = trelm::named_view<long>;
  static constexpr bool named = true;
  static constexpr int default_bs = list::default_blocksize;
  static list make(trelm::allocater* a, int bs) {
    if (bs == 0 && a == nullptr) return list();
    return list(a, trelm::block_size(bs == 0 ? default_bs : bs), 16);
  }
  static const void* add_as(list& l, int i, const std::string& name) { return l.add(static_cast<long>(i), name); }
  static const void* add(list& l, int i) { return add_as(l, i, name_of(i)); }
  template <class V, class F>
  static void each(const V& v, F f) {
    v.for_each([&](const char* name, const long& x) { f(&x, x, name); });
  }
  static bool adopt(list& l, trelm::allocater* a, int bs, int n, std::vector<const void*>& ids) {
    trelm::namedobjlist raw(a, static_cast<int>(sizeof(long)), bs, 16);
    for (int i = 0; i < n; ++i) {
      long x = i;
      ids.push_back(raw.add(&x, name_of(i).c_str()));
      if (ids.back() == nullptr) return false;
    }
    return l.adopt(std::move(raw));
  }
  static const void* untyped_at(const list& l, int i) { return l.untyped().obj(i); }
};

struct directory_k {
  using list = trelm::directory<long>;
  using view = trelm::directory_view<long>;
  static constexpr bool named = true;
  static constexpr int default_bs = list::default_blocksize;
  static list make(trelm::allocater* a, int bs) {
    if (bs == 0 && a == nullptr) return list();
    return list(a, trelm::block_size(bs == 0 ? default_bs : bs), 16);
  }
  static const void* add_as(list& l, int i, const std::string& name) {
    return l.add(pool_at(i), name) ? pool_at(i) : nullptr;
  }
  static const void* add(list& l, int i) { return add_as(l, i, name_of(i)); }
  template <class V, class F>
  static void each(const V& v, F f) {
    v.for_each([&](const char* name, long* p) { f(p, val(p), name); });
  }
  static bool adopt(list& l, trelm::allocater* a, int bs, int n, std::vector<const void*>& ids) {
    trelm::namedreflist raw(a, bs, 16);
    for (int i = 0; i < n; ++i) {
      if (!raw.add(pool_at(i), name_of(i).c_str())) return false;
      ids.push_back(pool_at(i));
    }
    return l.adopt(std::move(raw));
  }
  static const void* untyped_at(const list&, int) { return nullptr; }  // obj(i) is where the pointer is stored
};

using kinds = ::testing::Types<values_k, pointers_k, named_k, directory_k>;
using named_kinds = ::testing::Types<named_k, directory_k>;
struct kind_names {
  template <class K>
  static std::string GetName(int) {
    if (std::is_same<K, values_k>::value) return "values";
    if (std::is_same<K, pointers_k>::value) return "pointers";
    if (std::is_same<K, named_k>::value) return "named";
    return "directory";
  }
};

// A host allocater that hands out tables of blocks and of names at odd
// addresses (both are read with byte copies, whatever their alignment) and
// blocks of elements aligned.
void misplace_tables(host_alloc& a) {
  a.offset = [](const std::string& tag) -> std::size_t {
    if (tag == "trelm::table") return 1;
    if (tag == "trelm::index") return 5;
    return 0;
  };
}

// ---- checks ---------------------------------------------------------------------

// The names of the elements as stored: names()[i] is name_of(i).
const std::vector<std::string>& names() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> n;
    for (int i = 0; i < 20000; ++i) n.push_back(name_of(i));
    return n;
  }();
  return all;
}
template <class E>
bool name_ok(const E&, std::size_t) {
  return true;
}
template <class R>
bool name_ok(const trelm::named_entry<R>& e, std::size_t i) {
  return e.name != nullptr && names().at(i) == e.name;
}

// Whether element i, as read through anything that yields it, is the one
// stored: its identity, its value and, for the named lists, its name.
template <class E>
bool same(const E& e, std::size_t i, const std::vector<const void*>& ids) {
  return i < ids.size() && id(e) == ids[i] && val(e) == static_cast<long>(i) && name_ok(e, i);
}
// The same as a test assertion that says what differs.
template <class E>
void expect_element(const E& e, std::size_t i, const std::vector<const void*>& ids) {
  if (same(e, i, ids)) return;
  ASSERT_LT(i, ids.size());
  EXPECT_EQ(id(e), ids[i]) << "element " << i;
  EXPECT_EQ(val(e), static_cast<long>(i)) << "element " << i;
  EXPECT_EQ(name_in(e), name_in(e).empty() ? "" : name_of(static_cast<int>(i))) << "element " << i;
  FAIL() << "element " << i << " is not the one stored";
}

// Three positions a block (its first, middle and last slot) below n: every
// block through the table, at a cost in blocks rather than elements.
std::vector<std::size_t> sampled(std::size_t n, int bs) {
  std::vector<std::size_t> at;
  const std::size_t b = static_cast<std::size_t>(bs);
  for (std::size_t first = 0; first < n; first += b) {
    for (std::size_t i : {first, first + b / 2, first + b - 1}) {
      if (i < n && (at.empty() || at.back() < i)) at.push_back(i);
    }
  }
  return at;
}

// A view of n elements whose identities are ids[0, n): size, [i], get(i),
// front()/back(), iterators (jumps from both ends and subscripts) at the
// sampled positions, or at every position with `full`, where the forward
// and backward walks and for_each are also checked.
template <class K, class V>
void check_view(const V& v, std::size_t n, const std::vector<const void*>& ids, int bs, bool full) {
  ASSERT_EQ(v.size(), n);
  ASSERT_EQ(v.empty(), n == 0);
  ASSERT_EQ(v.end() - v.begin(), static_cast<std::ptrdiff_t>(n));
  ASSERT_EQ(v.get(n), nullptr);
  ASSERT_EQ(v.get(n + static_cast<std::size_t>(bs)), nullptr);
  ASSERT_EQ(v.get(static_cast<std::size_t>(-1)), nullptr);
  if (n == 0) {
    ASSERT_TRUE(v.begin() == v.end());
    return;
  }
  ASSERT_EQ(id(v.front()), ids[0]);
  ASSERT_EQ(id(v.back()), ids[n - 1]);
  std::vector<std::size_t> at;
  if (full) {
    for (std::size_t i = 0; i < n; ++i) at.push_back(i);
  } else {
    at = sampled(n, bs);
  }
  const auto b = v.begin();
  const auto e = v.end();
  for (std::size_t i : at) {
    const auto d = static_cast<std::ptrdiff_t>(i);
    const auto from_end = e - (static_cast<std::ptrdiff_t>(n) - d);
    if (same(v[i], i, ids) && static_cast<const void*>(v.get(i)) == ids[i] && same(*(b + d), i, ids) &&
        same(*from_end, i, ids) && same(b[d], i, ids)) {
      continue;
    }
    SCOPED_TRACE(::testing::Message() << "element " << i);
    ASSERT_NO_FATAL_FAILURE(expect_element(v[i], i, ids)) << "[i]";
    ASSERT_EQ(static_cast<const void*>(v.get(i)), ids[i]) << "get(i)";
    ASSERT_NO_FATAL_FAILURE(expect_element(*(b + d), i, ids)) << "begin() + i";
    ASSERT_NO_FATAL_FAILURE(expect_element(*from_end, i, ids)) << "end() - (size() - i)";
    ASSERT_NO_FATAL_FAILURE(expect_element(b[d], i, ids)) << "begin()[i]";
  }
  if (!full) return;
  std::size_t i = 0;
  for (auto it = v.begin(); it != v.end(); ++it, ++i) {
    if (!same(*it, i, ids)) {
      ASSERT_NO_FATAL_FAILURE(expect_element(*it, i, ids)) << "walking forward";
    }
  }
  ASSERT_EQ(i, n);
  for (auto it = v.end(); it != v.begin();) {
    --it;
    --i;
    if (!same(*it, i, ids)) {
      ASSERT_NO_FATAL_FAILURE(expect_element(*it, i, ids)) << "walking back";
    }
  }
  std::size_t seen = 0;
  bool ok = true;
  K::each(v, [&](const void* p, long x, const char* name) {
    ok = ok && seen < n && p == ids[seen] && x == static_cast<long>(seen) && (!K::named || names().at(seen) == name);
    ++seen;
  });
  ASSERT_TRUE(ok) << "for_each";
  ASSERT_EQ(seen, n);
}

// The list's own [i], get(i), front()/back(), on the list and as const.
template <class K>
void check_list(typename K::list& l, const std::vector<const void*>& ids, int bs) {
  const std::size_t n = ids.size();
  ASSERT_EQ(l.size(), n);
  const auto& c = l;
  for (std::size_t i : sampled(n, bs)) {
    ASSERT_EQ(id(l[i]), ids[i]) << i;
    ASSERT_EQ(id(c[i]), ids[i]) << i;
    ASSERT_EQ(static_cast<const void*>(l.get(i)), ids[i]) << i;
    ASSERT_EQ(static_cast<const void*>(c.get(i)), ids[i]) << i;
  }
  ASSERT_EQ(l.get(n), nullptr);
  if (n == 0) return;
  ASSERT_EQ(id(l.front()), ids[0]);
  ASSERT_EQ(id(c.back()), ids[n - 1]);
}

// Element counts around block boundaries and the table's growths (past 8,
// 16, 32 and 64 blocks), up to `blocks` blocks.
std::vector<int> checkpoints(int bs, int blocks) {
  std::vector<int> at = {0, 1, bs - 1, bs, bs + 1};
  for (int k : {8, 16, 32, 64}) {
    if (k > blocks) break;
    for (int d : {0, 1}) at.push_back(k * bs + d);
  }
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  at.erase(std::remove_if(at.begin(), at.end(), [&](int n) { return n < 0 || n > bs * blocks + 1; }), at.end());
  return at;
}

const int kBlockSizes[] = {1, 3, 7, 0};  // 0: the default

// ---- views kept while the table of blocks grows ------------------------------

template <class K>
class AttackViews : public ::testing::Test {};
TYPED_TEST_SUITE(AttackViews, kinds, kind_names);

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
TYPED_TEST(AttackViews, KeptViewsShowTheirElementsAcrossTableGrowth) {
  using K = TypeParam;
  using V = typename K::view;
  for (int bs_asked : kBlockSizes) {
    for (bool host : {false, true}) {
      for (bool ahead : {false, true}) {
        const int bs = bs_asked == 0 ? K::default_bs : bs_asked;
        const int blocks = bs_asked == 0 ? 17 : 65;
        const int total = bs * blocks + 2;  // past every checkpoint
        SCOPED_TRACE(::testing::Message() << "blocks of " << bs << (host ? ", host allocater" : ", heap")
                                          << (ahead ? ", reserved ahead" : ""));
        host_alloc a;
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
        EXPECT_EQ(a.live(), 0u);
        EXPECT_EQ(a.bad_releases, 0);
      }
    }
  }
}

// "An empty view of no list ... (A view of no list has a count of 0: its
// begin() and end() are value-initialized iterators.)" A default view, a
// copy of it, a view of an empty list and a view of a list built with sizes
// that cannot work show nothing through every member; the begin() and
// end() of the view of the empty list stay position 0 once elements are
// appended there, which a later view reads.
TYPED_TEST(AttackViews, ViewsOfNothingShowNothing) {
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
TYPED_TEST(AttackViews, PositionsWithNoElementStayPositionsOnceAppended) {
  using K = TypeParam;
  for (int bs_asked : kBlockSizes) {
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

// "[i] ... Constant: the table of blocks holds block i / blocksize", on the
// list's own thread, read in the loop that appends (so that the table's
// address may be kept in a register between appends that grow it); then
// after reset() and refilling, after a move (both lists), after a move
// assignment, and for the lists emptied by them and used again.
TYPED_TEST(AttackViews, OwnIndexAfterGrowthResetMoveAndReuse) {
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
TYPED_TEST(AttackViews, AdoptedListsReadThroughKeptViews) {
  using K = TypeParam;
  using V = typename K::view;
  for (bool host : {false, true}) {
    for (int bs : {1, 3, 7}) {
      for (int n : {0, 5, 8 * bs, 8 * bs + 1, 17 * bs + 2}) {
        SCOPED_TRACE(::testing::Message() << "blocks of " << bs << ", " << n << " adopted"
                                          << (host ? ", host allocater" : ", heap"));
        host_alloc a;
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
        EXPECT_EQ(a.live(), 0u);
        EXPECT_EQ(a.bad_releases, 0);
      }
    }
  }
}

// ---- reserve() -------------------------------------------------------------------

template <class K>
class AttackViewsReserve : public ::testing::Test {};
TYPED_TEST_SUITE(AttackViewsReserve, kinds, kind_names);

// reserve(): "false, with nothing obtained and nothing changed, when any
// could not be had". A host allocater refuses each request of the reserve
// in turn: the list keeps its blocks (nothing is left out with the
// allocater), its size, its elements at their addresses, and a view taken
// before reads as before; the appends that follow all succeed and read
// back. A reserve that succeeds makes the next n appends ask for nothing.
TYPED_TEST(AttackViewsReserve, RefusedReserveLeavesTheListAsItWas) {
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

// ---- find() through views --------------------------------------------------------

template <class K>
class AttackViewsFind : public ::testing::Test {};
TYPED_TEST_SUITE(AttackViewsFind, named_kinds, kind_names);

// A view's find(): "the first of the view's elements named exactly `key`
// ... or null (also for a null key)". Names first stored at or past the
// view's count are not found; a namesake appended later does not displace
// the first; keys no field can hold find nothing. Counts around block
// boundaries and past the index's growth.
TYPED_TEST(AttackViewsFind, FindSeesOnlyTheViewsElements) {
  using K = TypeParam;
  for (int bs : {1, 3, 7}) {
    for (int n : {1, bs, bs + 1, 13, 8 * bs + 1, 40}) {
      SCOPED_TRACE(::testing::Message() << "blocks of " << bs << ", " << n << " elements");
      typename K::list l = K::make(nullptr, bs);
      std::vector<const void*> ids;
      for (int i = 0; i < n; ++i) ids.push_back(K::add(l, i));
      const typename K::view v0 = l.snapshot();
      ids.push_back(K::add_as(l, n, name_of(0)));  // a namesake of element 0
      const typename K::view v1 = l.snapshot();
      ids.push_back(K::add_as(l, n + 1, "late"));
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
    }
  }
}

// ---- readers beside one appender -------------------------------------------------

template <class K>
class AttackViewsThreads : public ::testing::Test {};
TYPED_TEST_SUITE(AttackViewsThreads, kinds, kind_names);

// "while one thread appends, others may read the list through views".
// Three readers keep taking views while one thread appends into blocks of
// 1 and 3 (from the heap and from a host allocater with tables at odd
// addresses), so that the table doubles many times under them: each view's
// back(), [i], get(i), iterators, for the named lists find(), and a view
// kept from the reader's previous round read as they must; the previous
// view's last element steps on to the element the newer view shows after
// it, and its end() is that position. With blocks
// of 3 the appender also reserves ahead now and then (reserve() grows the
// table while views are in use, which the header allows).
TYPED_TEST(AttackViewsThreads, ReadersSeeEveryTableGrowth) {
  using K = TypeParam;
  using V = typename K::view;
  for (int bs : {1, 3}) {
    for (bool host : {false, true}) {
      const int total = 500 * bs;
      SCOPED_TRACE(::testing::Message() << "blocks of " << bs << (host ? ", host allocater" : ", heap"));
      host_alloc a;
      misplace_tables(a);
      {
        typename K::list l = K::make(host ? &a : nullptr, bs);
        std::atomic<bool> done{false};
        std::atomic<int> faults{0};
        std::mutex m;
        std::string first_fault;
        auto fault = [&](const std::string& what) {
          if (faults.fetch_add(1) == 0) {
            std::lock_guard<std::mutex> g(m);
            first_fault = what;
          }
        };
        auto read = [&](const V& v, const char* which) {
          const std::size_t n = v.size();
          if (n == 0) return;
          auto expect = [&](bool ok, const char* what, std::size_t i) {
            if (!ok) fault(std::string(which) + " view of " + std::to_string(n) + ": " + what + " " + std::to_string(i));
          };
          expect(val(v.back()) == static_cast<long>(n) - 1, "back()", n - 1);
          expect(id(v.back()) == static_cast<const void*>(v.get(n - 1)), "back() vs get()", n - 1);
          expect(v.get(n) == nullptr, "get(size())", n);
          for (std::size_t i : {std::size_t{0}, n / 3, n / 2, n - n / 8 - 1, n - 1}) {
            expect(val(v[i]) == static_cast<long>(i), "[i]", i);
            expect(id(*(v.begin() + static_cast<std::ptrdiff_t>(i))) == static_cast<const void*>(v.get(i)), "jump", i);
          }
          std::size_t i = n > 9 ? n - 9 : 0;
          for (auto it = v.begin() + static_cast<std::ptrdiff_t>(i); it != v.end(); ++it, ++i) {
            expect(id(*it) == static_cast<const void*>(v.get(i)) && val(*it) == static_cast<long>(i), "step", i);
          }
          if constexpr (K::named) {
            expect(static_cast<const void*>(v.find(name_of(static_cast<int>(n) - 1))) == v.get(n - 1), "find", n - 1);
            expect(static_cast<const void*>(v.find(name_of(static_cast<int>(n / 2)))) == v.get(n / 2), "find", n / 2);
            expect(v.find(name_of(static_cast<int>(n))) == nullptr, "find past the view", n);
          }
        };
        std::vector<std::thread> readers;
        for (int r = 0; r < 3; ++r) {
          readers.emplace_back([&] {
            V previous;
            bool finished = false;
            while (!finished) {
              finished = done.load(std::memory_order_acquire);
              const V v = l.snapshot();
              if (v.size() < previous.size()) fault("a later view shows fewer elements");
              if (finished && v.size() != static_cast<std::size_t>(total)) fault("the last view misses elements");
              read(v, "new");
              read(previous, "kept");
              if (v.size() > previous.size() && previous.size() > 0) {
                auto after = previous.end() - 1;  // the kept view's last element
                ++after;                           // on into what the newer view shows after it
                if (!(after == previous.end()) || id(*after) != static_cast<const void*>(v.get(previous.size())) ||
                    !(v.begin() + static_cast<std::ptrdiff_t>(previous.size()) == previous.end())) {
                  fault("a kept view's last element does not step on to the element after it");
                }
              }
              previous = v;
            }
          });
        }
        for (int i = 0; i < total; ++i) {
          if (bs == 3 && i % 101 == 0 && !l.reserve(static_cast<std::size_t>(i / 2))) {
            fault("reserve() failed");
            break;
          }
          if (K::add(l, i) == nullptr) {
            fault("an append failed");
            break;
          }
        }
        done.store(true, std::memory_order_release);
        for (std::thread& t : readers) t.join();
        EXPECT_EQ(faults.load(), 0) << first_fault;
      }
      EXPECT_EQ(a.live(), 0u);
    }
  }
}

}  // namespace
}  // namespace trelm_test
