// SPDX-License-Identifier: MIT
// Lookup by name through the typed named lists' index, against the linear
// definition: the first element in insertion order whose name is exactly
// the key. Names built to be hard on a hash (a shared prefix, differences
// only after the eighth byte, every length up to the field), namesakes,
// names rewritten in place and rebuilt, elements appended through the
// untyped list, refused index growth, and what the index costs.

#include <climits>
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

// The fields of a named<int>, element by element, read through the
// untyped list.
std::vector<std::string> fields_of(const trelm::named<int>& l) {
  std::vector<std::string> fields;
  const int width = static_cast<int>(l.name_capacity()) + 1;
  for (int i = 0; i < l.count(); ++i) {
    const char* name = l.name(l[static_cast<std::size_t>(i)]);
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
    ASSERT_EQ(got, want < 0 ? nullptr : l[static_cast<std::size_t>(want)]) << "key \"" << key << "\"";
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
    trelm::named<int> l(4, field);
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
  trelm::directory<int> d(16, 32);
  static int slot[20000];
  for (int i = 0; i < 20000; ++i) ASSERT_TRUE(d.add(&slot[i], "entry/" + std::to_string(i * 7919 % 100003)));
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(d.find("entry/" + std::to_string(i * 7919 % 100003)), &slot[i]) << i;
    ASSERT_EQ(d.find("entry/" + std::to_string(100003 + i)), nullptr);
  }
}

// A name rewritten in place through the untyped list reaches the index
// through reindex(); bytes left behind a new zero are no part of it.
TEST(FindByName, RenamesThroughTheUntypedListAndReindex) {
  trelm::named<int> l(3, 16);
  for (int i = 0; i < 40; ++i) ASSERT_NE(l.add(i, "name-" + std::to_string(i)), nullptr);
  std::strcpy(l.untyped().name(l[7]), "name-30");   // a namesake of a later element, now first
  std::strcpy(l.untyped().name(l[30]), "thirty");   // the old name leaves bytes behind the zero
  std::memcpy(l.untyped().name(l[12]), "x\0", 2);
  ASSERT_TRUE(l.reindex());
  EXPECT_EQ(l.find("name-30"), l[7]);
  EXPECT_EQ(l.find("thirty"), l[30]);
  EXPECT_EQ(l.find("x"), l[12]);
  EXPECT_EQ(l.find("name-12"), nullptr);
  EXPECT_EQ(l.find("name-7"), nullptr);
  check_finds(l, {"name-30", "thirty", "x", "name-12", "name-7", "name-1", "name-39", "x\0me-12", ""});
  ASSERT_NE(l.add(40, "name-7"), nullptr);  // appends go on indexing
  EXPECT_EQ(*l.find("name-7"), 40);
}

// Elements appended through the untyped list are found (compared one by
// one) before the next typed append indexes them.
TEST(FindByName, ElementsAppendedThroughTheUntypedListAreFound) {
  trelm::named<int> l(2, 8);
  ASSERT_NE(l.add(0, "zero"), nullptr);
  int v = 1;
  ASSERT_NE(l.untyped().add(&v, "one"), nullptr);
  v = 2;
  ASSERT_NE(l.untyped().add(&v, "zero"), nullptr);  // a namesake of an indexed element
  v = 3;
  ASSERT_NE(l.untyped().add(&v, "three"), nullptr);
  check_finds(l, {"zero", "one", "three", "two"});
  EXPECT_EQ(*l.snapshot().find("three"), 3);
  ASSERT_NE(l.add(4, "four"), nullptr);  // indexes what came before
  check_finds(l, {"zero", "one", "three", "four", "two"});
}

// An index that cannot grow stores nothing; a rebuild that cannot be had
// leaves lookups exact, and a later append builds the index again.
TEST(FindByName, RefusedIndexTablesChangeNoResult) {
  recording_allocater a;
  {
    trelm::named<int> l(&a, 64, 16);
    for (int i = 0; i < 12; ++i) ASSERT_NE(l.add(i, std::to_string(i)), nullptr);  // sixteen slots, full
    a.refuse = 1;
    EXPECT_EQ(l.add(12, "12"), nullptr) << "the bigger index table was refused";
    EXPECT_TRUE(a.requests.back().tag == "trelm::index");
    EXPECT_EQ(l.size(), 12u);
    EXPECT_EQ(l.find("12"), nullptr);
    ASSERT_NE(l.add(12, "12"), nullptr);
    EXPECT_EQ(*l.find("12"), 12);

    std::strcpy(l.untyped().name(l[3]), "three");
    a.refuse = 1;
    EXPECT_FALSE(l.reindex());
    check_finds(l, {"three", "3", "4", "12", "13"});
    ASSERT_NE(l.add(13, "13"), nullptr);
    check_finds(l, {"three", "3", "4", "12", "13"});
  }
  EXPECT_TRUE(a.balanced());
}

// At its fullest the index holds a name in at most 16 bytes, the tables it
// outgrew included.
TEST(FindByName, IndexBytesPerNameAtItsFullest) {
  recording_allocater a;
  trelm::directory<int> d(&a, 256, 16);
  int x = 0;
  std::size_t index_bytes = 0;
  std::size_t checked = 0;
  for (int i = 0; i < 50000; ++i) {
    const std::size_t before = a.requests.size();
    ASSERT_TRUE(d.add(&x, std::to_string(i)));
    for (std::size_t r = before; r < a.requests.size(); ++r) {
      if (a.requests[r].tag != "trelm::index") continue;
      // The index was at its fullest with the i names before this one.
      if (i >= 12) {
        EXPECT_LE(static_cast<double>(index_bytes) / i, 16.0) << "with " << i << " names";
        ++checked;
      }
      index_bytes += static_cast<std::size_t>(a.requests[r].size);
    }
  }
  EXPECT_GE(checked, 5u) << "the index grew from sixteen slots past 16,384";
}

}  // namespace
}  // namespace trelm_test
