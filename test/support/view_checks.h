// SPDX-License-Identifier: MIT
// What a view (or the list itself) of any kind must show, checked against
// the identities of the elements appended (kinds.h): size, [i], get(i),
// front()/back(), iterators from both ends, walks both ways and for_each,
// at every position or three a block; and the element counts around block
// boundaries and the table of blocks' growths at which the tests take
// views.

#ifndef TRELM_TEST_SUPPORT_VIEW_CHECKS_H
#define TRELM_TEST_SUPPORT_VIEW_CHECKS_H

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinds.h"

namespace trelm_test {

// ---- checks ---------------------------------------------------------------------

// The names of the elements as stored: names()[i] is name_of(i).
inline const std::vector<std::string>& names() {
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
inline std::vector<std::size_t> sampled(std::size_t n, int bs) {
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
inline std::vector<int> checkpoints(int bs, int blocks) {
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

inline const int kViewBlockSizes[] = {1, 3, 7, 0};  // 0: the default

}  // namespace trelm_test

#endif  // TRELM_TEST_SUPPORT_VIEW_CHECKS_H
