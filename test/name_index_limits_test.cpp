// SPDX-License-Identifier: MIT
// The name index's size limits. A host allocater is asked for an int's
// worth of bytes at most, so with one a table stops at 2^24 groups (seven
// eighths of their slots: max_names(true) names); from the heap, on 64-bit
// targets, it grows to 2^28 groups, more than INT_MAX names (on 32-bit
// ones the heap is asked for a ptrdiff_t's worth, which is an int's). A
// table of the most groups is asked for; one larger is refused without a
// request.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "support/recording_allocater.h"
#include "trelm/detail/name_index.h"

namespace trelm_test {
namespace {

using trelm::detail::name_index;

constexpr long long kMostGroups = 1LL << 24;  // with a host allocater
constexpr long long kMostNames = kMostGroups * static_cast<long long>(name_index::kGroupSlots) * 7 / 8;

TEST(NameIndexLimits, AnAllocaterBoundsTheNamesTheHeapDoesNot) {
  EXPECT_EQ(name_index::max_names(true), kMostNames) << "2^24 groups, seven eighths full";
  if (PTRDIFF_MAX > INT_MAX) {
    EXPECT_EQ(name_index::max_names(false), INT_MAX) << "2^28 groups hold more than INT_MAX names";
  } else {
    EXPECT_EQ(name_index::max_names(false), kMostNames) << "the heap is asked for a ptrdiff_t's worth, an int's";
  }
}

// Room for `more` names on an empty index through an allocater that
// refuses everything: whether it was asked for a table, and how large.
TEST(NameIndexLimits, TheLargestTableIsAskedOfTheAllocaterAndNoLargerOne) {
  struct row {
    const char* what;
    long long more;
    bool asked;
    long long at_least;  // the bytes a table of that many groups takes, at least
  };
  const row rows[] = {
      {"a few names: the first table", 3, true, 1},
      {"the most names: 2^24 groups, just under INT_MAX bytes", kMostNames, true, INT_MAX / 2 + 1LL},
      {"one name more: 2^25 groups would not fit an int", kMostNames + 1, false, 0},
      {"INT_MAX names", INT_MAX, false, 0},
  };
  // An empty index has no name to read; a field all zeros stands for one.
  static const unsigned char empty_field[24] = {};
  auto name_at = [](int) -> const unsigned char* { return empty_field; };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    recording_allocater a;
    a.refuse = 1000;
    name_index index;
    const name_index::grown g = index.prepare(&a, r.more, name_at);
    EXPECT_FALSE(name_index::ready(g)) << "no table was had";
    ASSERT_EQ(a.requests.size(), r.asked ? 1u : 0u);
    if (r.asked) {
      EXPECT_EQ(a.requests[0].tag, name_index::kTag);
      EXPECT_GE(a.requests[0].size, r.at_least);
    }
    EXPECT_EQ(index.groups(), 0u) << "the index as it was";
  }
}

}  // namespace
}  // namespace trelm_test
