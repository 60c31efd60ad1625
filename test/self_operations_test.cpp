// SPDX-License-Identifier: MIT
// A list swapped with itself (member and free swap), copy-assigned from
// itself (operator= and assign()) and moved onto itself, as generic code
// does it unawares: each leaves the list as it was, elements at their
// addresses, names found, and appends going on after it, for every kind
// of list and for blocks of 1, 2 and 3, from the heap and from a host
// allocater that ends balanced.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/kinds.h"
#include "support/recording_allocater.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

template <class K>
class SelfOperations : public ::testing::Test {};
TYPED_TEST_SUITE(SelfOperations, kinds, kind_names);

template <class K>
std::vector<const void*> ids_of(const typename K::list& l) {
  std::vector<const void*> ids;
  K::each(l, [&](const void* id, long, const char*) { ids.push_back(id); });
  return ids;
}

template <class K>
void check_named(const typename K::list& l, int n) {
  if constexpr (K::named) {
    for (int i = 0; i < n; ++i) {
      const auto* hit = l.find(name_of(i));
      ASSERT_NE(hit, nullptr) << name_of(i);
      EXPECT_EQ(*hit, static_cast<long>(i));
    }
  }
}

template <class L>
L& same(L& l) {
  return l;  // the list again, under a name the compiler does not see through
}

TYPED_TEST(SelfOperations, LeaveTheListAsItWas) {
  using K = TypeParam;
  for (int bs : {1, 2, 3}) {
    for (bool host : {false, true}) {
      SCOPED_TRACE(testing::Message() << "blocks of " << bs << (host ? ", host allocater" : ", heap"));
      recording_allocater a;
      {
        auto l = K::make(host ? &a : nullptr, bs);
        const int n = 2 * bs + 1;
        for (int i = 0; i < n; ++i) ASSERT_NE(K::add(l, i), nullptr);
        const std::vector<const void*> before = ids_of<K>(l);

        l.swap(same(l));
        EXPECT_EQ(ids_of<K>(l), before) << "member swap";
        using std::swap;
        swap(l, same(l));
        EXPECT_EQ(ids_of<K>(l), before) << "free swap";
        check_named<K>(l, n);

        EXPECT_TRUE(l.assign(same(l)));
        EXPECT_EQ(ids_of<K>(l).size(), before.size()) << "assign()";
        l = same(l);
        EXPECT_EQ(ids_of<K>(l).size(), before.size()) << "copy assignment";
        check_named<K>(l, n);

        const std::vector<const void*> copied = ids_of<K>(l);
        l = std::move(same(l));
        ASSERT_EQ(l.size(), static_cast<std::size_t>(n)) << "a move onto itself changes nothing";
        EXPECT_EQ(ids_of<K>(l), copied);
        check_named<K>(l, n);

        for (int i = n; i < n + bs + 2; ++i) ASSERT_NE(K::add(l, i), nullptr) << "appends go on";
        ASSERT_EQ(l.size(), static_cast<std::size_t>(n + bs + 2));
        check_named<K>(l, n + bs + 2);
        const auto v = l.snapshot();
        EXPECT_EQ(v.size(), l.size());
#ifndef NDEBUG
        l.check_invariants();
#endif
      }
      EXPECT_TRUE(a.balanced());
    }
  }
}

}  // namespace
}  // namespace trelm_test
