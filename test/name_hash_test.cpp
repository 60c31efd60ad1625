// SPDX-License-Identifier: MIT
// The name index's primitives, which no lookup through the public
// interface reaches deterministically: the comparison that decides a hit
// once two hashes agree (which takes a collision of 32-bit hashes under a
// seed a test cannot choose), the hash's spread and its seed, which no
// name may cancel, the guard against names piled into one run, and the
// 128-bit fold that targets without a 128-bit type compute in halves.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "trelm/detail/name_index.h"
#include "trelm/detail/names.h"

namespace trelm_test {
namespace {

using trelm::detail::name_index;

// A name field of 48 bytes holding `name`, then `rest` behind its zero.
std::vector<unsigned char> name_field(const std::string& name, const std::string& rest = "") {
  std::vector<unsigned char> f(48, 0);
  std::memcpy(f.data(), name.data(), name.size());
  std::memcpy(f.data() + name.size() + 1, rest.data(), rest.size());
  return f;
}

TEST(NameHash, AFieldHoldsAKeyOnlyUpToItsZero) {
  struct row {
    std::string stored, behind, key;
    bool holds;
  } rows[] = {
      {"", "", "", true},
      {"a", "", "a", true},
      {"abc", "", "ab", false},            // a longer name
      {"ab", "c", "abc", false},           // bytes behind the zero are no part of it
      {"ab", "", "abc", false},
      {"abcd", "", "abcd", true},          // four bytes: two overlapping words
      {"abcde", "", "abcdf", false},
      {"abcdefgh", "", "abcdefgh", true},  // eight bytes: a word
      {"abcdefghi", "", "abcdefgh", false},
      {"abcdefgh", "i", "abcdefghi", false},
      {"abcdefghijklm", "", "abcdefghijklm", true},  // words and an overlapping last word
      {"abcdefghijklm", "", "abcdefghijklx", false},
      {"xbcdefghijklm", "", "abcdefghijklm", false},
      // A key with a zero byte names nothing, though its bytes are the
      // field's, the zero and the bytes behind it included.
      {"", "", std::string("\0", 1), false},
      {"a", "b", std::string("a\0b", 3), false},
      {"ab", "cd", std::string("ab\0cd", 5), false},
      {"abcdefgh", "ijklmno", std::string("abcdefgh\0ijklmno", 16), false},
      {"abcdefghijklmnop", "q", std::string("abcdefghijklmnop\0q", 18), false},
      // Sixteen bytes and more: blocks of sixteen, the last overlapping
      // the one before; a difference or a zero in any of them.
      {"abcdefghijklmnop", "", "abcdefghijklmnop", true},
      {"abcdefghijklmnopq", "", "abcdefghijklmnopq", true},
      {"abcdefghijklmnopq", "", "abcdefghijklmnopx", false},
      {"abcdefghijklmnopq", "", "xbcdefghijklmnopq", false},
      {"abcdefghijklmnopqrstuvwxyz012345", "", "abcdefghijklmnopqrstuvwxyz012345", true},
      {"abcdefghijklmnopqrstuvwxyz0123456", "", "abcdefghijklmnopqrstuvwxyz0123456", true},
      {"abcdefghijklmnopqrstuvwxyz0123456", "", "abcdefghijklmnopqrstuvwxyz0123457", false},
      {"abcdefghijklmnopqrstuvwxyz0123456", "", "abcdefghijklmnopQrstuvwxyz0123456", false},
      {"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ", "", "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ",
       true},
      {"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ", "", "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIj",
       false},
      {"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ", "", "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHI",
       false},
      {"abcdefghijklmnopqrstuvw", "xyz", std::string("abcdefghijklmnopqrstuvw\0xyz", 27), false},
      {"abcdefghijklmnopqrstuvwxyz0123456", "789", std::string("abcdefghijklmnopqrstuvwxyz0123456\0" "789", 37),
       false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("stored \"" + r.stored + "\" + \"" + r.behind + "\", key \"" + r.key + "\"");
    EXPECT_EQ(trelm::detail::names::equal(name_field(r.stored, r.behind).data(), r.key.data(), r.key.size()), r.holds);
  }
}

TEST(NameHash, FoldInHalvesIsTheWideFold) {
  std::mt19937_64 g(1);
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t a = g(), b = i % 3 == 0 ? ~0ull - static_cast<std::uint64_t>(i) : g();
    ASSERT_EQ(name_index::fold_halves(a, b), name_index::fold(a, b)) << a << " * " << b;
  }
  EXPECT_EQ(name_index::fold_halves(~0ull, ~0ull), name_index::fold(~0ull, ~0ull));
}

// Which bit of `flag` (one bit) is set.
int bit_of(unsigned flag) {
  int b = 0;
  while (flag > 1) {
    flag >>= 1;
    ++b;
  }
  return b;
}

// Names that differ in one byte (at any place, across the sixteen-byte
// steps and the overlapping last words), or only in their length, hash
// apart; the bits that pick a group are spread evenly over 64K groups, and
// the tags and overflow bits over their values, apart from the groups.
TEST(NameHash, NamesThatDifferHashApartAndSpreadOverTheGroups) {
  const std::uint64_t seed = 0x1234567;
  for (std::size_t len = 1; len <= 40; ++len) {
    const std::string base(len, 'q');
    const std::uint64_t h = name_index::hash(base.data(), len, seed);
    EXPECT_NE(h, name_index::hash(base.data(), len - 1, seed)) << len;
    for (std::size_t at = 0; at < len; ++at) {
      std::string other = base;
      other[at] = 'r';
      ASSERT_NE(h, name_index::hash(other.data(), len, seed)) << "length " << len << ", byte " << at;
    }
  }
  EXPECT_NE(name_index::hash("abc", 3, seed), name_index::hash("abc", 3, seed + 1)) << "the seed counts";

  std::vector<int> groups(1 << 16), tags(256), flags(8), tags_in_a_few_groups(256);
  const int names = 1 << 20;
  for (int i = 0; i < names; ++i) {
    const std::string name = "lib" + std::to_string(i) + "-dev";
    const std::uint64_t h = name_index::hash(name.data(), name.size(), seed);
    const std::size_t g = name_index::home(h, 0xffff);
    ++groups[g];
    ++tags[name_index::tag_of(h)];
    ++flags[bit_of(name_index::flag_of(h))];
    if ((g & 0xff) == 0) ++tags_in_a_few_groups[name_index::tag_of(h)];
  }
  EXPECT_LT(*std::max_element(groups.begin(), groups.end()), 16 + 6 * 4)
      << "16 names a group on average; a fair spread stays within six deviations";
  EXPECT_EQ(tags[0], 0) << "0 marks an empty slot";
  // 4096 names a tag (8192 for tag 1, which takes the hashes whose top
  // byte is 0), 64 deviations; 131072 an overflow bit.
  for (int t = 2; t < 256; ++t) EXPECT_NEAR(tags[t], 4096, 6 * 64) << "tag " << t;
  EXPECT_NEAR(tags[1], 8192, 6 * 91);
  for (int f = 0; f < 8; ++f) EXPECT_NEAR(flags[f], 131072, 6 * 362) << "overflow bit " << f;
  // The 4096 names of 256 groups: their tags as spread (16 a tag, 4
  // deviations), so that the tag tells apart the names that share a group.
  EXPECT_LT(*std::max_element(tags_in_a_few_groups.begin() + 2, tags_in_a_few_groups.end()), 16 + 6 * 4);
}

// A group's metadata compared with a tag: the slots holding it and no
// other, the overflow byte never among them, whatever the neighbouring
// bytes hold (0x01 above a match and 0x80 are where a word-at-a-time
// compare that borrows across bytes goes wrong). The SSE2 compare, where
// it is built, and the portable one agree.
TEST(NameHash, AGroupMatchesExactlyTheSlotsHoldingATag) {
  std::mt19937 rng(5);
  const unsigned char kinds[] = {0, 1, 2, 0x7f, 0x80, 0x81, 0xfe, 0xff};
  for (int round = 0; round < 20000; ++round) {
    unsigned char bytes[16];
    for (unsigned char& b : bytes) b = kinds[rng() % 8];
    const unsigned tag = round % 3 == 0 ? 0 : kinds[rng() % 8];
    name_index::group l{};
    for (std::size_t j = 0; j < 16; ++j) {
      l.w[j / name_index::kWordBytes] |= static_cast<name_index::word>(bytes[j]) << (8 * (j % name_index::kWordBytes));
    }
    unsigned want = 0;
    for (unsigned j = 0; j < 15; ++j) want |= bytes[j] == tag ? 1u << j : 0;
    ASSERT_EQ(name_index::match(l, tag), want) << "round " << round;
    ASSERT_EQ(name_index::match_words(l, tag), want) << "round " << round;
    ASSERT_EQ(name_index::overflow(l), bytes[15]);
  }
}

// Words a name might hold that once zeroed a multiplier whatever the seed:
// the hash's own constants and those of its kind, all ones, and zero.
const std::uint64_t kWords[] = {0xa0761d6478bd642full, 0xe7037ed1a0b428dbull, 0x8ebc6af09c88c6e3ull,
                                0x589965cc75374cc3ull, 0x1d8e4e27c47d124full, ~0ull, 0};

// Names of `len` bytes with `word` at byte `at` and `i` written in the
// bytes around it (digits of base 255, each plus one: no zero), so that
// each name differs from the others outside the word.
std::string planted(std::uint64_t word, std::size_t at, std::size_t len, int i) {
  std::string name(len, '\x01');
  for (std::size_t k = 0; k < len; ++k) {
    if (k >= at && k < at + 8) continue;
    name[k] = static_cast<char>(i % 255 + 1);
    i /= 255;
  }
  std::memcpy(&name[at], &word, 8);
  return name;
}

// A name that holds one of the words at any 8-byte offset hashes apart from
// its neighbours under one seed, and differently under another: no word
// cancels the seed. Runs of zero bytes too.
TEST(NameHash, NoNameCancelsTheSeed) {
  const std::uint64_t seed_a = 0x9e3779b97f4a7c15ull, seed_b = 0x2545f4914f6cdd1dull;
  for (std::uint64_t word : kWords) {
    for (std::size_t at = 0; at <= 32; at += 8) {
      for (std::size_t len : {at + 9, at + 16, at + 17, at + 40}) {
        SCOPED_TRACE(testing::Message() << std::hex << word << std::dec << " at " << at << ", length " << len);
        std::set<std::uint64_t> under_a;
        int same = 0;
        for (int i = 0; i < 200; ++i) {
          const std::string n = planted(word, at, len, i);
          const std::uint64_t a = name_index::hash(n.data(), n.size(), seed_a);
          under_a.insert(a);
          same += a == name_index::hash(n.data(), n.size(), seed_b) ? 1 : 0;
        }
        EXPECT_GE(under_a.size(), 199u) << "200 names under one seed";
        EXPECT_LE(same, 1) << "names that hash alike under two seeds";
      }
    }
  }
  std::set<std::uint64_t> zeros;
  const std::string zero(64, '\0');
  for (std::size_t len = 0; len <= 64; ++len) {
    zeros.insert(name_index::hash(zero.data(), len, seed_a));
    EXPECT_NE(name_index::hash(zero.data(), len, seed_a), name_index::hash(zero.data(), len, seed_b)) << len;
  }
  EXPECT_EQ(zeros.size(), 65u) << "runs of zero bytes of each length";
}

// Names filed in an index as a list files them: element p's name is
// fields[p], its name field (as the list holds it) stored[p]; add() files
// a name not there yet as the next element.
struct filed_names {
  std::vector<std::string> fields;
  std::vector<std::vector<unsigned char>> stored;
  name_index index;
  auto name_at() {
    return [this](int p) { return stored[static_cast<std::size_t>(p)].data(); };
  }
  void add(const std::string& n) {
    name_index::spot at{};
    ASSERT_TRUE(index.prepare(nullptr, n, name_at(), &at));
    ASSERT_LT(at.found, 0) << n;
    fields.push_back(n);
    stored.push_back(name_field(n));
    index.insert(at, static_cast<int>(fields.size()) - 1);
  }
};

// The guard: names piled into one run of groups under the seed in use (as
// an attacker who knew it could pile them) make the index choose a new
// seed, under which they spread; every name is found throughout.
TEST(NameHash, ALongRunAsksForANewSeed) {
  filed_names f;
  auto& fields = f.fields;
  name_index& index = f.index;
  const auto name_at = f.name_at();
  auto add = [&f](const std::string& n) { f.add(n); };
  for (int i = 0; i < 100; ++i) add("filler-" + std::to_string(i));
  const std::uint64_t seed = index.seed();
  ASSERT_NE(seed, 0u);
  // Names whose hashes all start at group 0 under that seed, whatever the
  // table's size up to 1024 groups (it grows to 64 meanwhile, keeping its
  // seed): enough to fill more than kLongRun groups.
  const std::size_t want = name_index::kGroupSlots * (name_index::kLongRun + 8);
  std::vector<std::string> piled;
  for (int i = 0; piled.size() < want; ++i) {
    const std::string n = "piled-" + std::to_string(i);
    if (name_index::home(name_index::hash(n.data(), n.size(), seed), 1023) == 0) piled.push_back(n);
  }
  std::size_t reseeded_at = 0;  // the names there were when the seed changed
  for (const std::string& n : piled) {
    add(n);
    if (reseeded_at == 0 && index.seed() != seed) reseeded_at = fields.size();
  }
  EXPECT_NE(index.seed(), seed) << "a run past " << name_index::kLongRun << " groups chose a new seed";
  EXPECT_GT(reseeded_at, 100 + name_index::kGroupSlots * name_index::kLongRun / 2) << "and not before the run was long";
  for (std::size_t p = 0; p < fields.size(); ++p) {
    ASSERT_EQ(index.find(fields[p], static_cast<int>(fields.size()), name_at), static_cast<int>(p)) << fields[p];
  }
  EXPECT_EQ(index.find("piled-x", static_cast<int>(fields.size()), name_at), -1);
  index.release(nullptr);
}

// Names whose hashes share their home group and their tag under the
// index's seed: every one of them matches the tag of every other, so only
// their names tell them apart; and an element at or past the count a
// reader was given is not found, though its entry is there.
TEST(NameHash, NamesSharingGroupAndTagAreToldApartAndCountsBoundWhatIsFound) {
  filed_names f;
  auto& fields = f.fields;
  name_index& index = f.index;
  const auto name_at = f.name_at();
  auto add = [&f](const std::string& n) { f.add(n); };
  add("first");
  const std::uint64_t seed = index.seed();
  const std::uint64_t h0 = name_index::hash("first", 5, seed);
  // 20 more under the same tag whose home is group 0 of the first table's
  // two, as "first"'s may be or not: they fill it and overflow into the other.
  std::vector<std::string> alike;
  for (int i = 0; alike.size() < 20; ++i) {
    const std::string n = "alike-" + std::to_string(i);
    const std::uint64_t h = name_index::hash(n.data(), n.size(), seed);
    if (name_index::tag_of(h) == name_index::tag_of(h0) && name_index::home(h, 1) == 0) alike.push_back(n);
  }
  for (const std::string& n : alike) add(n);
  ASSERT_EQ(index.seed(), seed) << "the first table, still";
  ASSERT_EQ(index.groups(), name_index::kFirstGroups);
  const int count = static_cast<int>(fields.size());
  for (int p = 0; p < count; ++p) {
    const std::string& n = fields[static_cast<std::size_t>(p)];
    EXPECT_EQ(index.find(n, count, name_at), p) << n;
    EXPECT_EQ(index.find(n, p + 1, name_at), p) << n;
    EXPECT_EQ(index.find(n, p, name_at), -1) << n << " is not among the first " << p;
    name_index::spot at{};
    ASSERT_TRUE(index.prepare(nullptr, n, name_at, &at));
    EXPECT_EQ(at.found, p) << "the appender finds it too";
  }
  EXPECT_EQ(index.find("alike-x", count, name_at), -1);
  index.release(nullptr);
}

}  // namespace
}  // namespace trelm_test
