// SPDX-License-Identifier: MIT
// What the typed lists ask of a host allocater and give back to it: an
// append whose block, table segment or index table is refused changes
// nothing; blocks go back in chain order, then the tables; and what the
// table of blocks costs a block.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "support/contract.h"
#include "support/kinds.h"
#include "trelm/trelm.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

// An append whose block (or table segment, or index table) is refused
// stores nothing and changes nothing: size, iterators, views, names.
TEST(HostAllocater, RefusedAppendChangesNothing) {
  for (const char* tag : {"objlist::block", "trelm::table", "trelm::index"}) {
    SCOPED_TRACE(tag);
    recording_allocater a;
    {
      trelm::named<int> l(&a, trelm::block_size(2), 16);
      int i = 0;
      // Fill until an append needs a request with this tag.
      for (;; ++i) {
        const int before = a.calls_with(tag);
        if (i > 0) a.refuse_if = [tag](int, int, const std::string& t) { return t == tag; };
        auto end = l.end();
        auto view = l.snapshot();
        if (!add_one(l, i)) {
          EXPECT_GT(a.calls_with(tag), before);
          EXPECT_EQ(l.size(), static_cast<std::size_t>(i));
          EXPECT_TRUE(l.end() == end);
          EXPECT_EQ(l.snapshot().size(), view.size());
          EXPECT_EQ(l.find(name_of(i)), nullptr);
          // A namesake needs no new entry in the index.
          if (std::string(tag) == "trelm::index") {
            EXPECT_NE(l.add(-1, name_of(0)), nullptr);
          }
          break;
        }
        a.refuse_if = nullptr;
        ASSERT_LT(i, 5000);
      }
      a.refuse_if = nullptr;
      const std::size_t had = l.size();
      ASSERT_TRUE(add_one(l, i));
      EXPECT_EQ(l.size(), had + 1);
      EXPECT_EQ(*l.find(name_of(i)), i);
      EXPECT_EQ(*l.find(name_of(0)), 0);
    }
    EXPECT_EQ(a.outstanding(), 0u);
    EXPECT_EQ(a.strays, 0);
  }
}

// Blocks come back in chain order (those reserve() got ahead after them),
// each exactly once, and the tables after the blocks: the table of blocks'
// arrays, then the name index's tables.
TEST(HostAllocater, ReleasesBlocksInChainOrderThenTables) {
  for (bool reserved : {false, true}) {
    for (bool by_reset : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "reserved " << reserved << " reset " << by_reset);
      recording_allocater a;
      {
        trelm::named<int> n(&a, trelm::block_size(3), 8);
        for (int i = 0; i < 40; ++i) ASSERT_TRUE(add_one(n, i));
        if (reserved) {
          ASSERT_TRUE(n.reserve(20));
        }
        if (by_reset) {
          a.releases.clear();
          n.reset();
          EXPECT_TRUE(n.empty());
        } else {
          a.releases.clear();
        }
      }
      std::vector<void*> blocks, others;
      for (const auto& r : a.requests) (r.tag == "objlist::block" ? blocks : others).push_back(r.block);
      std::vector<void*> released_blocks;
      std::size_t last_block = 0, first_other = a.releases.size();
      for (std::size_t i = 0; i < a.releases.size(); ++i) {
        void* p = a.releases[i];
        if (std::find(blocks.begin(), blocks.end(), p) != blocks.end()) {
          released_blocks.push_back(p);
          last_block = i;
        } else if (first_other == a.releases.size()) {
          first_other = i;
        }
      }
      EXPECT_EQ(released_blocks, blocks);
      EXPECT_LT(last_block, first_other) << "a table went back before a block";
      // Among the tables, the table of blocks' arrays go back before the
      // name index's tables.
      std::vector<std::string> table_tags;
      for (void* p : a.releases) {
        const auto r = std::find_if(a.requests.rbegin(), a.requests.rend(), [p](const auto& q) { return q.block == p; });
        if (r != a.requests.rend() && r->tag != "objlist::block") table_tags.push_back(r->tag);
      }
      const auto first_index = std::find(table_tags.begin(), table_tags.end(), "trelm::index");
      EXPECT_NE(first_index, table_tags.end()) << "the index gave back no table";
      EXPECT_NE(first_index, table_tags.begin()) << "the table of blocks gave back no array before the index";
      EXPECT_EQ(std::find(first_index, table_tags.end(), "trelm::table"), table_tags.end())
          << "an array of the table of blocks went back after a table of the index";
      EXPECT_EQ(a.releases.size(), blocks.size() + others.size());
      EXPECT_EQ(a.outstanding(), 0u);
      EXPECT_EQ(a.strays, 0);
    }
  }
}

// The table of blocks: one array of eight entries (and its link) up to 8
// blocks, then at most four pointers a block, the outgrown arrays included.
TEST(HostAllocater, TableOfBlocksBytesPerBlock) {
  for (int blocks : {1, 4, 8, 9, 16, 24, 25, 56, 57, 100, 1000}) {
    SCOPED_TRACE(blocks);
    recording_allocater a;
    trelm::values<int> v(&a, trelm::block_size(1));
    for (int i = 0; i < blocks; ++i) ASSERT_NE(v.add(i), nullptr);
    long long table = 0;
    for (const auto& r : a.requests) table += r.tag == "trelm::table" ? r.size : 0;
    const double per_block = static_cast<double>(table) / blocks;
    if (blocks <= 8) {
      EXPECT_EQ(table, 9 * static_cast<long long>(sizeof(void*))) << "one array of eight entries";
    } else {
      EXPECT_LE(per_block, 4.0 * sizeof(void*)) << table << " bytes of table for " << blocks << " blocks";
    }
  }
}

}  // namespace
}  // namespace trelm_test

// The same behaviour for every typed list of the contract (support/contract.h).
namespace trelm_test {
namespace contract {
namespace {

template <class S>
class ReleaseByList : public typed_list_test<S> {};
TYPED_TEST_SUITE(ReleaseByList, contract_lists, by_number);

// reset() gives every block back, in chain order; the list is empty and
// takes elements again, and a rewind walks the new ones.
TYPED_TEST(ReleaseByList, ResetGivesEveryBlockBack) {
  using S = TypeParam;
  auto& l = this->l;
  this->fill(7);
  l.first();
  l.reset();
  EXPECT_EQ(this->a.released_blocks(), this->a.granted_blocks());
  EXPECT_EQ(this->a.released_blocks().size(), 3u);
  EXPECT_EQ(this->a.outstanding_blocks(), 0u);
  EXPECT_EQ(l.count(), 0);
  EXPECT_TRUE(l.empty());
  EXPECT_TRUE(l.begin() == l.end());
  EXPECT_EQ(l.get(0), nullptr);
  EXPECT_EQ(l.snapshot().size(), 0u);
  ASSERT_TRUE(S::add(l, 5));
  EXPECT_EQ(number(l.first()), 5);
  EXPECT_EQ(number(l.front()), 5);
  EXPECT_EQ(iterated(l), std::vector<int>{5});
}

}  // namespace
}  // namespace contract
}  // namespace trelm_test
