// SPDX-License-Identifier: MIT
// Lookup by name through the typed named lists' index, against the linear
// definition: the first element in insertion order whose name is exactly
// the key. Names built to be hard on a hash (a shared prefix, differences
// only after the eighth byte, every length up to the field), namesakes,
// names rewritten in place by untyped code before a typed list adopted
// them, refused index growth, reserve(), and what the index costs.

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/recording_allocater.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

// The linear definition over the names as the fields hold them now: the
// first element whose field, up to its first zero, is the key.
int linear_find(const std::vector<std::string>& fields, std::string_view key) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    const std::size_t end = f.find('\0');
    if (end != std::string::npos && std::string_view(f.data(), end) == key) return static_cast<int>(i);
  }
  return -1;
}

// The fields of a named<int>, element by element.
std::vector<std::string> fields_of(const trelm::named<int>& l) {
  std::vector<std::string> fields;
  const int width = static_cast<int>(l.name_capacity()) + 1;
  for (int i = 0; i < l.count(); ++i) {
    const char* name = l.name(&l[static_cast<std::size_t>(i)]);
    fields.emplace_back(name, static_cast<std::size_t>(width));
  }
  return fields;
}

// find() on the list, the const list and a view, for every key, agrees
// with the linear definition.
void check_finds(const trelm::named<int>& l, const std::vector<std::string>& keys) {
  const std::vector<std::string> fields = fields_of(l);
  const auto view = l.snapshot();
  for (const std::string& key : keys) {
    const int want = linear_find(fields, key);
    const int* got = l.find(key);
    ASSERT_EQ(got, want < 0 ? nullptr : l.get(static_cast<std::size_t>(want))) << "key \"" << key << "\"";
    ASSERT_EQ(view.find(key), got) << "a view, key \"" << key << "\"";
    ASSERT_EQ(l.find(key.c_str()), got);
  }
}

// Names that share a long prefix, differ only after byte 8, or in their
// last byte, of every length up to the field: the slots their hashes pick
// and the bytes compared must still tell them apart.
std::vector<std::string> hostile_names(int field) {
  std::vector<std::string> names;
  const std::string prefix(static_cast<std::size_t>(field), 'p');
  for (int len = 0; len < field; ++len) {
    std::string same = prefix.substr(0, static_cast<std::size_t>(len));
    names.push_back(same);
    for (char c : {'a', 'b', '\x01', '\xff'}) {
      if (len > 0) {
        std::string last = same;
        last.back() = c;
        names.push_back(last);
      }
      if (len > 9) {
        std::string ninth = same;
        ninth[9] = c;
        names.push_back(ninth);
      }
    }
  }
  return names;
}

TEST(FindByName, HostileNamesFindTheirFirstElement) {
  for (int field : {2, 8, 9, 16, 24, 64}) {
    SCOPED_TRACE(testing::Message() << "fields of " << field << " bytes");
    trelm::named<int> l(trelm::block_size(4), field);
    const std::vector<std::string> names = hostile_names(field);
    for (std::size_t i = 0; i < names.size(); ++i) ASSERT_NE(l.add(static_cast<int>(i), names[i]), nullptr);
    // Namesakes stored again: find() keeps giving the first.
    for (std::size_t i = 0; i < names.size(); i += 3) ASSERT_NE(l.add(-1, names[i]), nullptr);
    std::vector<std::string> keys = names;
    keys.push_back(std::string(static_cast<std::size_t>(field), 'p'));  // too long for the field
    keys.push_back(std::string(static_cast<std::size_t>(field - 1), 'q'));
    keys.push_back("p\0p");
    check_finds(l, keys);
  }
}

// Many names, so that the index grows again and again, then every name,
// and as many that are not there.
TEST(FindByName, EveryNameAmongManyAndNoOther) {
  trelm::directory<int> d(trelm::block_size(16), 32);
  static int slot[20000];
  for (int i = 0; i < 20000; ++i) ASSERT_TRUE(d.add(&slot[i], "entry/" + std::to_string(i * 7919 % 100003)));
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(d.find("entry/" + std::to_string(i * 7919 % 100003)), &slot[i]) << i;
    ASSERT_EQ(d.find("entry/" + std::to_string(100003 + i)), nullptr);
  }
}

// Names rewritten in place by untyped code, then handed over: adopt()
// indexes the names as the fields hold them, bytes left behind a new zero
// no part of them, a field with no zero no name at all.
TEST(FindByName, AdoptIndexesTheNamesAsTheFieldsHoldThem) {
  trelm::namedobjlist u(static_cast<int>(sizeof(int)), 3, 16);
  for (int i = 0; i < 40; ++i) ASSERT_NE(u.add(&i, ("name-" + std::to_string(i)).c_str()), nullptr);
  std::strcpy(u.name(u.obj(7)), "name-30");  // a namesake of a later element, now first
  std::strcpy(u.name(u.obj(30)), "thirty");  // the old name leaves bytes behind the zero
  std::memcpy(u.name(u.obj(12)), "x\0", 2);
  std::memset(u.name(u.obj(20)), 'z', 16);  // no zero: no name
  trelm::named<int> l(trelm::block_size(5), 16);
  ASSERT_TRUE(l.adopt(std::move(u)));
  EXPECT_EQ(l.find("name-30"), &l[7]);
  EXPECT_EQ(l.find("thirty"), &l[30]);
  EXPECT_EQ(l.find("x"), &l[12]);
  EXPECT_EQ(l.find("name-12"), nullptr);
  EXPECT_EQ(l.find("name-7"), nullptr);
  EXPECT_EQ(l.find(std::string(15, 'z')), nullptr);
  check_finds(l, {"name-30", "thirty", "x", "name-12", "name-7", "name-1", "name-39", "x\0me-12", "", "name-20"});
  ASSERT_NE(l.add(40, "name-7"), nullptr);  // appends go on indexing
  EXPECT_EQ(*l.find("name-7"), 40);
  EXPECT_EQ(l.try_emplace("name-30", 99).first, &l[7]) << "the first under the name, as adopted";
}

// An index that cannot grow stores no new name (a namesake needs no
// entry); a later append grows it.
TEST(FindByName, RefusedIndexTablesChangeNoResult) {
  recording_allocater a;
  {
    trelm::named<int> l(&a, trelm::block_size(64), 16);
    for (int i = 0; i < 26; ++i) ASSERT_NE(l.add(i, std::to_string(i)), nullptr);  // two groups, seven eighths full
    a.refuse = 1;
    EXPECT_EQ(l.add(26, "26"), nullptr) << "the bigger index table was refused";
    EXPECT_TRUE(a.requests.back().tag == "trelm::index");
    EXPECT_EQ(l.size(), 26u);
    EXPECT_EQ(l.find("26"), nullptr);
    a.refuse = 1;
    EXPECT_NE(l.add(-3, "3"), nullptr) << "a namesake takes no entry";
    EXPECT_EQ(a.refuse, 1) << "and makes no request";
    a.refuse = 0;
    ASSERT_NE(l.add(26, "26"), nullptr);
    EXPECT_EQ(*l.find("26"), 26);
    EXPECT_EQ(*l.find("3"), 3);
    check_finds(l, {"3", "4", "25", "26", "27"});
  }
  EXPECT_TRUE(a.balanced());
}

// What the index costs a name, the tables it outgrew included: about 11.6
// bytes at its fullest, just before it doubles, and 23.2 just after (at
// most 12 and 24 at every size, the tables' headers included).
// The figures stated in docs/lists.md and trelm/detail/name_index.h.
TEST(FindByName, IndexBytesPerNameAtItsFullestAndJustAfterGrowth) {
  recording_allocater a;
  trelm::directory<int> d(&a, trelm::block_size(256), 16);
  int x = 0;
  std::size_t index_bytes = 0;
  double fullest = 0, after = 0;
  for (int i = 0; i < 50000; ++i) {
    const std::size_t before = a.requests.size();
    ASSERT_TRUE(d.add(&x, std::to_string(i)));
    for (std::size_t r = before; r < a.requests.size(); ++r) {
      if (a.requests[r].tag != "trelm::index") continue;
      if (i >= 12) fullest = std::max(fullest, static_cast<double>(index_bytes) / i);  // i names, before this one
      index_bytes += static_cast<std::size_t>(a.requests[r].size);
      if (i >= 12) after = std::max(after, static_cast<double>(index_bytes) / (i + 1));
    }
  }
  RecordProperty("bytes_per_name_at_fullest", std::to_string(fullest));
  RecordProperty("bytes_per_name_after_growth", std::to_string(after));
  std::printf("index bytes per name: %.1f at its fullest, %.1f just after it grows\n", fullest, after);
  EXPECT_GT(fullest, 11.0);
  EXPECT_LE(fullest, 12.0);
  EXPECT_GT(after, 22.0);
  EXPECT_LE(after, 24.0);
}

// reserve(n) covers every request the next n adds of new names make: the
// blocks, the table's segments and the index, which then grows no more.
TEST(FindByName, ReserveCoversTheIndex) {
  recording_allocater a;
  {
    trelm::named<int> l(&a, trelm::block_size(64), 16);
    trelm::directory<int> d(&a, trelm::block_size(64), 16);
    ASSERT_TRUE(l.reserve(20000));
    ASSERT_TRUE(d.reserve(20000));
    a.refuse = 1 << 30;
    int x = 0;
    for (int i = 0; i < 20000; ++i) {
      ASSERT_NE(l.add(i, "n" + std::to_string(i)), nullptr) << i;
      ASSERT_TRUE(d.add(&x, "n" + std::to_string(i))) << i;
    }
    EXPECT_EQ(a.refused(), 0u) << "no request after reserve()";
    a.refuse = 0;
    check_finds(l, {"n0", "n19999", "n20000"});
  }
  EXPECT_TRUE(a.balanced());
}

}  // namespace
}  // namespace trelm_test
