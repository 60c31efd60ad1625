// SPDX-License-Identifier: MIT
// The name index's primitives, which no lookup through the public
// interface reaches deterministically: the comparison that decides a hit
// once two hashes agree (which takes a collision of 32-bit hashes under a
// seed a test cannot choose), the hash's spread, and the 128-bit fold that
// targets without a 128-bit type compute in halves.

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "trelm/detail/name_index.h"

namespace trelm_test {
namespace {

using trelm::detail::name_index;

// A name field of 24 bytes holding `name`, then `rest` behind its zero.
std::vector<unsigned char> field(const std::string& name, const std::string& rest = "") {
  std::vector<unsigned char> f(24, 0);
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
  };
  for (const row& r : rows) {
    SCOPED_TRACE("stored \"" + r.stored + "\" + \"" + r.behind + "\", key \"" + r.key + "\"");
    EXPECT_EQ(name_index::holds(field(r.stored, r.behind).data(), r.key.data(), r.key.size()), r.holds);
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

// Names that differ in one byte (at any place, across the sixteen-byte
// steps and the overlapping last words), or only in their length, hash
// apart; and the bits that pick a slot are spread evenly over 64K slots.
TEST(NameHash, NamesThatDifferHashApartAndSpreadOverTheSlots) {
  const std::uint64_t seed = 0x1234567;
  for (std::size_t len = 1; len <= 40; ++len) {
    const std::string base(len, 'q');
    const std::uint32_t h = name_index::kept(name_index::hash(base.data(), len, seed));
    EXPECT_NE(h, name_index::kept(name_index::hash(base.data(), len - 1, seed))) << len;
    for (std::size_t at = 0; at < len; ++at) {
      std::string other = base;
      other[at] = 'r';
      ASSERT_NE(h, name_index::kept(name_index::hash(other.data(), len, seed))) << "length " << len << ", byte " << at;
    }
  }
  EXPECT_NE(name_index::hash("abc", 3, seed), name_index::hash("abc", 3, seed + 1)) << "the seed counts";

  std::vector<int> slots(1 << 16);
  const int names = 1 << 20;
  for (int i = 0; i < names; ++i) {
    const std::string name = "lib" + std::to_string(i) + "-dev";
    ++slots[name_index::kept(name_index::hash(name.data(), name.size(), seed)) & 0xffff];
  }
  int most = 0;
  for (int n : slots) most = n > most ? n : most;
  EXPECT_LT(most, 16 + 6 * 4) << "16 names a slot on average; a fair spread stays within six deviations";
}

}  // namespace
}  // namespace trelm_test
