// SPDX-License-Identifier: MIT
// A name index that was moved from, or released, is empty and guards the
// names filed in it next as a new index does: names piled into one run of
// groups under its new table's seed make it choose another, however late
// the index it had before had last chosen one.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "trelm/detail/name_index.h"

namespace trelm_test {
namespace {

using trelm::detail::name_index;

// An index and the elements it files: element p's name in a 24-byte field.
struct filing {
  name_index* index;
  std::vector<std::string> names;
  std::vector<std::vector<unsigned char>> fields;

  const unsigned char* name_at(int p) const { return fields[static_cast<std::size_t>(p)].data(); }

  void add(const std::string& n) {
    auto at_name = [this](int p) { return name_at(p); };
    name_index::spot at{};
    ASSERT_TRUE(index->prepare(nullptr, n, at_name, &at));
    ASSERT_LT(at.found, 0) << n;
    names.push_back(n);
    fields.emplace_back(24, 0);
    std::memcpy(fields.back().data(), n.data(), n.size());
    index->insert(at, static_cast<int>(names.size()) - 1);
  }

  // 100 names, then up to `most` names in all whose hashes start at
  // group 0 under the seed the index had after those 100, until the seed
  // changes: the names there were when it changed, or 0.
  std::size_t pile(std::size_t most, const std::string& prefix) {
    for (int i = 0; i < 100; ++i) add(prefix + "filler-" + std::to_string(i));
    const std::uint64_t seed = index->seed();
    for (int i = 0; names.size() < most; ++i) {
      const std::string n = prefix + "piled-" + std::to_string(i);
      if (name_index::home(name_index::hash(n.data(), n.size(), seed), 1023) != 0) continue;
      add(n);
      if (index->seed() != seed) return names.size();
    }
    return 0;
  }

  void expect_all_found() const {
    auto at_name = [this](int p) { return name_at(p); };
    for (std::size_t p = 0; p < names.size(); ++p) {
      ASSERT_EQ(index->find(names[p], static_cast<int>(names.size()), at_name), static_cast<int>(p)) << names[p];
    }
  }
};

TEST(NameIndexReuse, AMovedFromIndexGuardsItsNextNamesAfresh) {
  name_index first;
  filing before{&first, {}, {}};
  const std::size_t first_reseed = before.pile(4000, "a-");
  ASSERT_GT(first_reseed, 0u) << "the first run chose a new seed";

  name_index taker(static_cast<name_index&&>(first));
  EXPECT_EQ(first.size(), 0);
  EXPECT_EQ(first.groups(), 0u);
  EXPECT_EQ(first.seed(), 0u) << "no table";
  filing moved{&taker, before.names, before.fields};
  moved.expect_all_found();

  // The same piling in the emptied index: it chooses a new seed about as
  // soon as the first did, well before twice as many names.
  filing again{&first, {}, {}};
  const std::size_t second_reseed = again.pile(2 * first_reseed - 1, "b-");
  EXPECT_GT(second_reseed, 0u) << "a run past " << name_index::kLongRun << " groups chose a new seed within "
                               << 2 * first_reseed - 1 << " names";
  again.expect_all_found();

  first.release(nullptr);
  taker.release(nullptr);
}

// The same for an index that was released (a list's reset()): the names
// filed in it next are guarded from its next table's seed on, not from the
// threshold it had reached before.
TEST(NameIndexReuse, AReleasedIndexGuardsItsNextNamesAfresh) {
  name_index index;
  filing before{&index, {}, {}};
  const std::size_t first_reseed = before.pile(4000, "a-");
  ASSERT_GT(first_reseed, 0u) << "the first run chose a new seed";

  index.release(nullptr);
  EXPECT_EQ(index.size(), 0);
  EXPECT_EQ(index.groups(), 0u);

  filing again{&index, {}, {}};
  const std::size_t second_reseed = again.pile(2 * first_reseed - 1, "b-");
  EXPECT_GT(second_reseed, 0u) << "a run past " << name_index::kLongRun << " groups chose a new seed within "
                               << 2 * first_reseed - 1 << " names";
  again.expect_all_found();
  index.release(nullptr);
}

}  // namespace
}  // namespace trelm_test
