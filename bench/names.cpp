// SPDX-License-Identifier: MIT
// Names for the lookup and memory rows: see fixtures.h.

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "fixtures.h"

namespace {

// Makes package-like and symbol-like names from a syllable table; a given seed gives the same
// sequence on each run.
class name_maker {
 public:
  explicit name_maker(std::uint32_t seed) : rng_(seed) {}

  std::string next() {
    for (;;) {
      // One draw in three is a symbol name; any name not shorter than kNameBytes is thrown away
      // and drawn again.
      std::string s = rng_() % 3 == 0 ? symbol_name() : package_name();
      if (s.size() < static_cast<std::size_t>(kNameBytes)) return s;
    }
  }

 private:
  const char* pick(const char* const* from, std::size_t count) { return from[rng_() % count]; }

  std::string word(int syllables) {
    static const char* const kSyllables[] = {
        "ka", "ra", "vi", "mo", "se", "lu", "ta", "rin", "me", "sa", "do", "ne", "pi", "lo",
        "gra", "fe", "tu", "ch", "bo", "xi", "qu", "zen", "ar", "el", "os", "um", "ly", "pa",
        "ti", "ko", "ve", "nu", "da", "mi", "sto", "ber", "fa", "hol", "jo", "wen"};
    std::string w;
    for (int i = 0; i < syllables; ++i) w += pick(kSyllables, std::size(kSyllables));
    return w;
  }

  // Repeated entries weight the draw: lib and the empty prefix each come up 3 times in 14. Prefix
  // lib, word kara, tail -vi and suffix -dev give libkara-vi-dev.
  std::string package_name() {
    static const char* const kPrefixes[] = {"lib", "lib", "lib", "python3-", "golang-", "node-", "r-cran-",
                                            "ruby-", "gir1.2-", "fonts-", "texlive-", "", "", ""};
    static const char* const kSuffixes[] = {"-dev", "-dev", "-doc", "-common", "-data", "-utils", "1",
                                            "2", "-bin", "-perl", "-tools", "", "", "", ""};
    std::string s = pick(kPrefixes, std::size(kPrefixes));
    s += word(2 + static_cast<int>(rng_() % 3));
    if (rng_() % 2 == 0) s += "-" + word(1 + static_cast<int>(rng_() % 3));
    if (rng_() % 4 == 0) s += "-" + std::to_string(rng_() % 10) + "." + std::to_string(rng_() % 20);
    return s + pick(kSuffixes, std::size(kSuffixes));
  }

  // Two or three syllables, then one to three :: parts, each maybe followed by an underscore word,
  // as in mose::ta_rin::lu.
  std::string symbol_name() {
    std::string s = word(2 + static_cast<int>(rng_() % 2));
    const int parts = 1 + static_cast<int>(rng_() % 3);
    for (int i = 0; i < parts; ++i) {
      s += "::" + word(1 + static_cast<int>(rng_() % 2));
      if (rng_() % 2 == 0) s += "_" + word(1 + static_cast<int>(rng_() % 2));
    }
    return s;
  }

  std::mt19937 rng_;
};

}  // namespace

const names& names_for(int n) {
  // One entry per n, filled on the first call; std::map never moves its elements, so returned
  // references stay valid as other sizes are added.
  static std::map<int, names> cache;
  names& ns = cache[n];
  if (!ns.stored.empty()) return ns;
  // Fixed seeds keep the stored names, hits and misses identical across runs.
  name_maker make(7);
  std::unordered_set<std::string> seen;
  while (static_cast<int>(ns.stored.size()) < n) {
    std::string s = make.next();
    if (seen.insert(s).second) ns.stored.push_back(std::move(s));
  }
  for (int i = 0; i < n; ++i) ns.objects.push_back(symbol{static_cast<std::uint64_t>(i)});
  std::mt19937 rng(11);
  // Hits are kKeys draws of stored names with repeats allowed, each paired in hit_at with its
  // position in stored.
  while (static_cast<int>(ns.hits.size()) < kKeys) {
    const int i = static_cast<int>(rng() % static_cast<unsigned>(n));
    ns.hits.push_back(ns.stored[static_cast<std::size_t>(i)]);
    ns.hit_at.push_back(i);
  }
  // Misses continue the same generator past the stored names and drop any name already stored;
  // they are not checked against each other.
  while (static_cast<int>(ns.misses.size()) < kKeys) {
    std::string s = make.next();
    if (seen.count(s) == 0) ns.misses.push_back(std::move(s));
  }
  return ns;
}

const std::vector<std::string>& all_hits_shuffled(int n) {
  static std::map<int, std::vector<std::string>> cache;
  std::vector<std::string>& keys = cache[n];
  if (keys.empty()) {
    // Every stored name exactly once, in an order fixed by seed 13.
    keys = names_for(n).stored;
    std::shuffle(keys.begin(), keys.end(), std::mt19937(13));
  }
  return keys;
}

const std::vector<std::string>& as_many_misses(int n) {
  static std::map<int, std::vector<std::string>> cache;
  std::vector<std::string>& keys = cache[n];
  if (keys.empty()) {
    const names& ns = names_for(n);
    // Views into the vector cached by names_for, which outlives this set.
    std::unordered_set<std::string_view> stored(ns.stored.begin(), ns.stored.end());
    std::unordered_set<std::string> taken;
    name_maker make(17);
    while (static_cast<int>(keys.size()) < n) {
      std::string s = make.next();
      // Kept only if neither stored nor already taken, so the n misses are distinct.
      if (stored.count(s) == 0 && taken.insert(s).second) keys.push_back(std::move(s));
    }
  }
  return keys;
}
