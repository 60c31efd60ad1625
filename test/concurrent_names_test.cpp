// SPDX-License-Identifier: MIT
// The set of names that many threads add to at once (trelm/detail/
// name_trie.h): each name won by exactly one add, found by every later
// find, finds during the adds seeing only whole entries; names whose
// hashes collide in part or whole (a hash of a few bits or none at all),
// which take the trie to its deepest levels and its lists; the pending
// and abandoned states; refusals; the memory a name costs.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_allocater.h"
#include "trelm/detail/name_trie.h"

// Named for this file, so that its names meet no other test file's in a
// unity batch.
namespace concurrent_names_cases {
namespace {

using trelm::detail::basic_name_trie;
using trelm::detail::trie_hash;

constexpr int kNameOffset = 8;  // the name field follows the header
constexpr int kNamesize = 32;
constexpr int kPayload = kNameOffset + kNamesize;  // where an "element" goes: the name's number
constexpr std::size_t kSlotBytes = kPayload + 8;

// The real hash with all but `Mask`'s bits cleared: names collide in the
// levels those bits leave out, or in every level (Mask 0).
template <std::uint64_t Mask>
struct masked_hash {
  static std::uint64_t of(const char* p, std::size_t n, std::uint64_t seed) noexcept {
    return trie_hash::of(p, n, seed) & Mask;
  }
};

// Slots for the trie, handed out from one array by any thread; null once
// it is used up.
class slot_arena {
 public:
  explicit slot_arena(std::size_t count) : bytes_(new std::uint64_t[count * kSlotBytes / 8]()), count_(count) {}
  unsigned char* make() noexcept {
    const std::size_t k = next_.fetch_add(1);
    if (k >= count_) return nullptr;
    return reinterpret_cast<unsigned char*>(bytes_.get()) + k * kSlotBytes;
  }
  std::size_t made() const noexcept { return std::min(next_.load(), count_); }

 private:
  std::unique_ptr<std::uint64_t[]> bytes_;
  std::size_t count_;
  std::atomic<std::size_t> next_{0};
};

std::string name_of(int k) { return "name-" + std::to_string(k * 7919LL % 100003) + "-" + std::to_string(k); }

std::uint64_t payload(const unsigned char* slot) {
  std::uint64_t v;
  std::memcpy(&v, slot + kPayload, 8);
  return v;
}
// Writes the "element": the name's number, as a constructor would.
void make_element(unsigned char* slot, std::uint64_t k) { std::memcpy(slot + kPayload, &k, 8); }

const char* field(const unsigned char* slot) { return reinterpret_cast<const char*>(slot + kNameOffset); }

// 8 threads add overlapping shares of `names` names (thread t the names
// [t * names / 8, t * names / 8 + names / 2) around the end, each in its
// own order: four threads add each name)
// while 2 readers find names at random; then every result is checked.
template <class Hash>
void adds_from_many_threads(int names) {
  constexpr int kThreads = 8;
  basic_name_trie<Hash> trie(kNameOffset, kNamesize);
  slot_arena arena(static_cast<std::size_t>(names) + kThreads * 4);
  std::vector<std::string> keys;
  for (int k = 0; k < names; ++k) keys.push_back(name_of(k));

  std::unique_ptr<std::atomic<int>[]> wins(new std::atomic<int>[names]());
  std::unique_ptr<std::atomic<unsigned char*>[]> winner(new std::atomic<unsigned char*>[names]());
  std::vector<std::vector<std::pair<int, unsigned char*>>> got(kThreads);
  std::atomic<int> adders_done{0};
  std::atomic<long> torn{0}, seen{0};

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<int> mine;
      for (int i = 0; i < names / 2; ++i) mine.push_back((t * names / 8 + i) % names);
      std::shuffle(mine.begin(), mine.end(), std::mt19937(static_cast<unsigned>(t)));
      for (int k : mine) {
        auto r = trie.claim(keys[k], static_cast<unsigned>(t), nullptr, [&] { return arena.make(); });
        if (r.how == basic_name_trie<Hash>::outcome::won) {
          ++wins[k];
          make_element(r.slot, static_cast<std::uint64_t>(k));
          winner[k].store(r.slot);
          trie.ready(r.slot);
        }
        got[t].emplace_back(k, r.how == basic_name_trie<Hash>::outcome::refused ? nullptr : r.slot);
      }
      ++adders_done;
    });
  }
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(100 + t));
      while (adders_done.load() < kThreads) {
        const int k = static_cast<int>(rng() % static_cast<unsigned>(names));
        const unsigned char* s = trie.find(keys[k]);
        if (s == nullptr) continue;
        ++seen;
        if (payload(s) != static_cast<std::uint64_t>(k) || keys[k] != field(s)) ++torn;
      }
    });
  }
  for (auto& th : threads) th.join();

  EXPECT_EQ(torn.load(), 0) << "a find returned an entry whose element was not whole, of " << seen.load();
  for (int k = 0; k < names; ++k) {
    ASSERT_EQ(wins[k].load(), 1) << keys[k];
    const unsigned char* s = trie.find(keys[k]);
    ASSERT_EQ(s, winner[k].load()) << keys[k];
    EXPECT_STREQ(field(s), keys[k].c_str());
    EXPECT_EQ(payload(s), static_cast<std::uint64_t>(k));
  }
  for (int t = 0; t < kThreads; ++t) {
    for (const auto& [k, slot] : got[t]) ASSERT_EQ(slot, winner[k].load()) << "thread " << t << ", " << keys[k];
  }
  // A slot made for an add that lost its name is kept for the lane's next
  // add: at most one a lane is left over.
  EXPECT_LE(arena.made(), static_cast<std::size_t>(names + kThreads));
  EXPECT_EQ(trie.find("name-absent"), nullptr);
  trie.release(nullptr);
}

TEST(ConcurrentNames, EachNameWonOnceAndFoundByEveryAddAndFind) { adds_from_many_threads<trie_hash>(20000); }

// Hashes that share their low bits take every name through the same first
// levels; hashes of one value put every name in the lists below the last
// level, many list nodes long.
TEST(ConcurrentNames, CollidingHashesReachTheDeepestLevelsAndTheLists) {
  adds_from_many_threads<masked_hash<0xF00000000000000Full>>(3000);
  adds_from_many_threads<masked_hash<0x0ull>>(600);
}

// A name whose hash equals every other's but is not stored is not found,
// however long the list it is looked for in.
TEST(ConcurrentNames, AnAbsentNameIsNotFoundInAList) {
  basic_name_trie<masked_hash<0>> trie(kNameOffset, kNamesize);
  slot_arena arena(64);
  for (int k = 0; k < 40; ++k) {
    auto r = trie.claim(name_of(k), 0, nullptr, [&] { return arena.make(); });
    ASSERT_EQ(r.how, basic_name_trie<masked_hash<0>>::outcome::won);
    trie.ready(r.slot);
  }
  for (int k = 0; k < 40; ++k) EXPECT_STREQ(field(trie.find(name_of(k))), name_of(k).c_str());
  EXPECT_EQ(trie.find(name_of(40)), nullptr);
  EXPECT_EQ(trie.find("name-"), nullptr);  // a prefix of every name
  trie.release(nullptr);
}

// Pending: a find reports nothing and another add of the name waits; the
// adder abandons it, and the waiting add takes the same slot over and
// wins; once that add marks it ready, finds and adds get it.
TEST(ConcurrentNames, PendingNamesWaitAndAbandonedNamesAreWonAgain) {
  using trie_t = basic_name_trie<trie_hash>;
  trie_t trie(kNameOffset, kNamesize);
  slot_arena arena(8);
  auto make = [&] { return arena.make(); };
  const auto first = trie.claim("x", 0, nullptr, make);
  ASSERT_EQ(first.how, trie_t::outcome::won);
  EXPECT_EQ(trie.find("x"), nullptr);
  EXPECT_EQ(trie.held("x"), first.slot);

  std::atomic<bool> returned{false};
  trie_t::claimed second{nullptr, trie_t::outcome::refused};
  std::thread waiter([&] {
    second = trie.claim("x", 1, nullptr, make);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load()) << "an add of a pending name returned before its adder finished";
  trie.abandon(first.slot);
  waiter.join();
  ASSERT_EQ(second.how, trie_t::outcome::won);
  EXPECT_EQ(second.slot, first.slot);
  EXPECT_EQ(trie.find("x"), nullptr);

  returned = false;
  trie_t::claimed third{nullptr, trie_t::outcome::refused};
  std::thread later([&] {
    third = trie.claim("x", 2, nullptr, make);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load());
  make_element(second.slot, 7);
  trie.ready(second.slot);
  later.join();
  EXPECT_EQ(third.how, trie_t::outcome::found);
  EXPECT_EQ(third.slot, first.slot);
  EXPECT_EQ(trie.find("x"), first.slot);
  // Only the first add made a slot; the two that met the name made none.
  EXPECT_EQ(arena.made(), 1u);
  trie.release(nullptr);
}

// Keys that cannot be names are refused and found nowhere, with nothing
// made or obtained.
TEST(ConcurrentNames, KeysThatCannotBeNamesAreRefused) {
  using trie_t = basic_name_trie<trie_hash>;
  trie_t trie(kNameOffset, kNamesize);
  slot_arena arena(8);
  const std::string fits(kNamesize - 1, 'a'), too_long(kNamesize, 'a');
  const std::string_view with_zero("ab\0c", 4);
  for (std::string_view key : {std::string_view(too_long), with_zero}) {
    EXPECT_EQ(trie.claim(key, 0, nullptr, [&] { return arena.make(); }).how, trie_t::outcome::refused);
    EXPECT_EQ(trie.find(key), nullptr);
  }
  EXPECT_EQ(trie.bytes(), 0);
  EXPECT_EQ(arena.made(), 0u);
  auto r = trie.claim(fits, 0, nullptr, [&] { return arena.make(); });
  ASSERT_EQ(r.how, trie_t::outcome::won);
  trie.ready(r.slot);
  EXPECT_EQ(trie.find(fits), r.slot);
  auto empty = trie.claim("", 0, nullptr, [&] { return arena.make(); });
  ASSERT_EQ(empty.how, trie_t::outcome::won);
  trie.ready(empty.slot);
  EXPECT_EQ(trie.find(""), empty.slot);
  trie.release(nullptr);
}

// Each request for memory refused in turn (the root, then each chunk of
// nodes, on four lanes), for every request a run makes: the add is
// refused with nothing changed, every name added before is still found,
// and the refused name is won by a later add. Nothing is left out after
// release(). And a slot refused.
TEST(ConcurrentNames, RefusalsLoseNoNameAlreadyAdded) {
  using trie_t = basic_name_trie<masked_hash<0xFFull>>;  // 8 bits of hash: many nodes for few names
  constexpr int kNames = 400;
  std::size_t requests_in_a_run = 0;
  for (std::size_t refused = 0; refused <= requests_in_a_run; ++refused) {
    SCOPED_TRACE(refused);
    trelm_test::recording_allocater source;
    source.refuse_nth = refused;
    trie_t trie(kNameOffset, kNamesize);
    slot_arena arena(kNames * 2);
    int refusals = 0;
    for (int k = 0; k < kNames; ++k) {
      const auto lane = static_cast<unsigned>(k % 4);
      auto r = trie.claim(name_of(k), lane, &source, [&] { return arena.make(); });
      if (r.how == trie_t::outcome::refused) {
        ++refusals;
        EXPECT_EQ(trie.held(name_of(k)), nullptr);
        r = trie.claim(name_of(k), lane, &source, [&] { return arena.make(); });
      }
      ASSERT_EQ(r.how, trie_t::outcome::won) << name_of(k);
      make_element(r.slot, static_cast<std::uint64_t>(k));
      trie.ready(r.slot);
    }
    EXPECT_EQ(refusals, refused == 0 ? 0 : 1);
    if (refused == 0) requests_in_a_run = source.requests.size();
    for (int k = 0; k < kNames; ++k) {
      const unsigned char* s = trie.find(name_of(k));
      ASSERT_NE(s, nullptr) << name_of(k);
      EXPECT_EQ(payload(s), static_cast<std::uint64_t>(k));
    }
    // The slot made for the refused add was kept and used again.
    EXPECT_EQ(arena.made(), static_cast<std::size_t>(kNames));
    trie.release(&source);
    EXPECT_TRUE(source.balanced());
  }
  // The root and chunks of 32, 64, 128 and 256 nodes on each lane.
  EXPECT_GE(requests_in_a_run, 13u);

  // No slot to be had: refused, nothing filed under the name.
  trie_t trie(kNameOffset, kNamesize);
  EXPECT_EQ(trie.claim("y", 0, nullptr, [] { return static_cast<unsigned char*>(nullptr); }).how,
            trie_t::outcome::refused);
  EXPECT_EQ(trie.held("y"), nullptr);
  trie.release(nullptr);
}

// The memory the trie takes beside the slots, a million names (a hundred
// thousand under a sanitizer or valgrind, which take minutes for a
// million): about 48 bytes a name (nodes of 128 bytes, about 0.36 of one a
// name), bounded here at 64.
TEST(ConcurrentNames, MemoryPerName) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  constexpr bool sanitized = true;
#else
  constexpr bool sanitized = false;
#endif
#else
  constexpr bool sanitized = false;
#endif
  const char* stress = std::getenv("TRELM_STRESS_ELEMENTS");
  const bool small = sanitized || (stress != nullptr && std::atoi(stress) < 1000000);
  const int names = small ? 100000 : 1000000;
  using trie_t = basic_name_trie<trie_hash>;
  trie_t trie(kNameOffset, kNamesize);
  slot_arena arena(static_cast<std::size_t>(names));
  for (int k = 0; k < names; ++k) {
    auto r = trie.claim(name_of(k), static_cast<unsigned>(k % 16), nullptr, [&] { return arena.make(); });
    ASSERT_EQ(r.how, trie_t::outcome::won) << name_of(k);
    trie.ready(r.slot);
  }
  const double per_name = static_cast<double>(trie.bytes()) / names;
  RecordProperty("trie_bytes_per_name", std::to_string(per_name));
  std::printf("trie: %.1f bytes a name beside the slots, %d names\n", per_name, names);
  EXPECT_GT(per_name, 8.0);
  EXPECT_LT(per_name, 64.0);
  trie.release(nullptr);
}

}  // namespace
}  // namespace concurrent_names_cases
