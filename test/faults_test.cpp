// SPDX-License-Identifier: MIT
// Allocation-failure sweep: one scripted workload per list runs again and
// again with an allocater that refuses its Nth request, for N = 1, 2, ...
// until a run has no request left to refuse. After every call the list must
// equal the model; a refused request must fail exactly the add that made
// it, leave the list as it was, and let later appends succeed; by the end
// every block obtained was released exactly once, in chain order.

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/kinds.h"
#include "support/counted.h"
#include "support/subjects.h"
#include "support/recording_allocater.h"

namespace trelm_test {
namespace {

// Makes the list with the row's block size.
using factory = std::function<std::unique_ptr<subject>(trelm::allocater*, int blocksize)>;

struct list_case {
  const char* name;
  int blocksize;
  factory make;
};

const list_case kLists[] = {
    {"objlist", 3, [](trelm::allocater* a, int b) { return std::unique_ptr<subject>(new objlist_subject(a, 13, b)); }},
    {"reflist", 3, [](trelm::allocater* a, int b) { return std::unique_ptr<subject>(new reflist_subject(a, b)); }},
    {"namedobjlist", 3,
     [](trelm::allocater* a, int b) { return std::unique_ptr<subject>(new namedobjlist_subject(a, 10, b, 7)); }},
    {"namedreflist", 3,
     [](trelm::allocater* a, int b) { return std::unique_ptr<subject>(new namedreflist_subject(a, b, 9)); }},
    {"values<T>", 3, [](trelm::allocater* a, int b) { return std::unique_ptr<subject>(new values_subject<13>(a, b)); }},
    {"pointers<T>", 3, [](trelm::allocater* a, int b) { return std::unique_ptr<subject>(new pointers_subject(a, b)); }},
    // Fields wide enough for every name of the script: the typed lists
    // refuse a name that does not fit rather than cut it.
    {"named<T>", 3,
     [](trelm::allocater* a, int b) { return std::unique_ptr<subject>(new typed_named_subject<10>(a, 10, b, 32)); }},
    {"directory<T>", 3,
     [](trelm::allocater* a, int b) { return std::unique_ptr<subject>(new directory_subject(a, b, 32)); }},
};

// Drives one list and its model through the script, checking after each
// call. Returns the number of refused requests the run met.
class run {
 public:
  run(const list_case& c, recording_allocater& a) : a_(a), s_(c.make(&a, c.blocksize)) {
    m_.blocksize = c.blocksize;
  }

  void add(int k) {
    unsigned char obj[64];
    for (unsigned char& b : obj) b = static_cast<unsigned char>(k * 7 + (&b - obj));
    const std::string name = "name" + std::to_string(k % 5) + (k % 3 == 0 ? "-long-enough-to-be-cut" : "");
    const std::size_t refused = a_.refused();
    const std::string want = s_->expected(obj, name.c_str());
    const bool stored = s_->add(obj, name.c_str());
    const bool was_refused = a_.refused() != refused;
    EXPECT_EQ(stored, !was_refused) << s_->kind() << " add " << k << (was_refused ? " met a refusal" : "");
    if (stored) {
      m_.elems.push_back(want);
      addresses_.push_back(s_->address(m_.count() - 1));
    }
    check("add");
  }

  void step() {
    std::string out;
    const bool got = s_->next(&out);
    const int i = m_.step();
    EXPECT_TRUE(agrees(*s_, m_, got, out, i)) << s_->kind() << " next() at model index " << i;
  }

  void find(int k) {
    if (!s_->named()) return;
    const std::string key = "name" + std::to_string(k);
    std::string out;
    const bool got = s_->find(key.c_str(), &out);
    const int i = s_->find_moves_cursor() ? m_.find(key.c_str(), s_->namesize()) : m_.lookup(key.c_str(), s_->namesize());
    EXPECT_EQ(got, i >= 0) << s_->kind() << " find " << key;
    if (got && i >= 0) {
      EXPECT_EQ(out, m_.elems[i]);
    }
  }

  void replace(int i) {
    unsigned char p[sizeof(void*)] = {0x5a};
    const bool done = s_->replace(p, i);
    if (!s_->replaceable()) return;
    EXPECT_EQ(done, i >= 0 && i < m_.count());
    if (done) m_.elems[i] = bytes_at(p, sizeof p);
  }

  void reset() {
    s_->reset();
    m_.reset();
    addresses_.clear();
    check("reset");
  }

  void shuffle() { s_->shuffle(); }

  void check(const char* after) {
    const std::string why = compare(*s_, m_, addresses_);
    EXPECT_EQ(why, "") << "after " << after;
  }

  void destroy() { s_.reset(); }

 private:
  recording_allocater& a_;
  std::unique_ptr<subject> s_;
  model m_;
  std::vector<const void*> addresses_;
};

// The script: appends across several block boundaries, walks, index reads,
// find, replace, a move, reset, appends after the reset, destruction.
void workload(run& r) {
  for (int k = 0; k < 8; ++k) r.add(k);
  r.step();
  r.step();
  r.find(2);
  r.step();
  r.replace(4);
  r.replace(-1);
  r.shuffle();
  r.check("move");
  for (int k = 8; k < 11; ++k) r.add(k);
  r.find(7);
  r.find(4);
  r.reset();
  r.step();
  for (int k = 11; k < 18; ++k) r.add(k);
  r.step();
  r.find(3);
  r.destroy();
}

TEST(Faults, EveryRefusedRequestLeavesTheListAsTheModelSays) {
  for (const list_case& c : kLists) {
    SCOPED_TRACE(testing::Message() << c.name << ", blocks of " << c.blocksize);
    std::size_t points = 0;
    for (std::size_t n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << "refusing request " << n);
      recording_allocater a;
      a.refuse_nth = n;
      {
        run r(c, a);
        workload(r);
      }
      EXPECT_EQ(a.released_blocks(), a.granted_blocks()) << "each block released once, in chain order";
      EXPECT_TRUE(a.balanced()) << "each table released once";
      if (a.refused() == 0) break;  // the run made fewer than n requests
      ++points;
      if (testing::Test::HasFailure()) break;
    }
    // Seven blocks at least (two chains of three per block): a sweep that
    // stops early has not covered them.
    EXPECT_GE(points, 7u);
    std::printf("[ sweep    ] %s: %zu failure points\n", c.name, points);
  }
}

TEST(Faults, EveryRequestRefusedStoresNothingAndReleasesNothing) {
  for (const list_case& c : kLists) {
    SCOPED_TRACE(testing::Message() << c.name << ", blocks of " << c.blocksize);
    recording_allocater a;
    a.refuse = INT_MAX;
    std::unique_ptr<subject> s = c.make(&a, c.blocksize);
    unsigned char obj[64] = {1};
    for (int k = 0; k < 10; ++k) EXPECT_FALSE(s->add(obj, "x"));
    std::string out;
    EXPECT_EQ(s->count(), 0);
    EXPECT_FALSE(s->first(&out));
    EXPECT_FALSE(s->at(0, &out));
    s->reset();
    s.reset();
    EXPECT_EQ(a.requests.size(), 10u);
    EXPECT_TRUE(a.releases.empty());
  }
}

using RefusalsAndThrows = Tallied;

// Random adds (new names, namesakes, try_emplace), reserves, throwing
// constructors, refusals of any request, moves and resets of a
// named<counted>, checked after every step against a plain model: the
// elements in order, the first element under each name, the views taken
// along the way, and every element made destroyed once.
TEST_F(RefusalsAndThrows, NamedListAgreesWithAModel) {
  int refusals = 0, throws = 0, failed_adds = 0;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    l = ledger{};
    std::uint32_t x = seed * 2654435761u;
    auto rnd = [&x](std::uint32_t n) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      return x % n;
    };
    recording_allocater a;
    int refuse_one_in = 0;
    a.refuse_if = [&](int, int, const std::string&) { return refuse_one_in > 0 && rnd(static_cast<std::uint32_t>(refuse_one_in)) == 0; };
    {
      auto list = std::make_unique<trelm::named<counted>>(&a, trelm::block_size(1 + static_cast<int>(rnd(6))), 12);
      std::vector<std::pair<std::string, int>> model;  // name, id
      std::map<std::string, std::size_t> first;
      std::vector<std::pair<trelm::named_view<counted>, std::size_t>> views;
      int next_id = 0;
      for (int step = 0; step < 400; ++step) {
        refuse_one_in = rnd(3) == 0 ? 3 : 0;
        const std::string name = name_of(static_cast<int>(rnd(60)));
        const std::uint32_t op = rnd(20);
        const bool will_throw = rnd(10) == 0;
        if (will_throw) l.throw_at = l.attempts + 1;
        const int id = next_id++;
        try {
          if (op < 10) {
            counted* p = list->emplace(name, id);
            if (p != nullptr) {
              EXPECT_EQ(p->id, id);
              first.emplace(name, model.size());
              model.emplace_back(name, id);
            }
          } else if (op < 15) {
            auto r = list->try_emplace(name, id);
            auto f = first.find(name);
            if (f != first.end()) {
              EXPECT_FALSE(r.second);
              ASSERT_NE(r.first, nullptr);
              EXPECT_EQ(r.first->id, model[f->second].second);
            } else if (r.second) {
              EXPECT_EQ(r.first->id, id);
              first.emplace(name, model.size());
              model.emplace_back(name, id);
            } else {
              EXPECT_EQ(r.first, nullptr);
            }
          } else if (op < 17) {
            const std::size_t before = a.outstanding();
            if (!list->reserve(rnd(40))) {
              EXPECT_EQ(a.outstanding(), before);
            }
          } else if (op == 17) {
            views.emplace_back(list->snapshot(), model.size());
          } else if (op == 18) {
            refuse_one_in = 0;
            auto moved = std::make_unique<trelm::named<counted>>(std::move(*list));
            EXPECT_TRUE(list->empty());
            list = std::move(moved);
            views.clear();
          } else if (rnd(4) == 0) {
            list->reset();
            model.clear();
            first.clear();
            views.clear();
          }
        } catch (const std::runtime_error&) {
          EXPECT_TRUE(will_throw);
          ++throws;
        }
        if (op < 15 && list->size() == model.size() && !will_throw && static_cast<int>(model.size()) > 0 &&
            (model.back().second != id)) {
          ++failed_adds;
        }
        l.throw_at = -1;
        refuse_one_in = 0;
        ASSERT_EQ(list->size(), model.size()) << "step " << step;
        for (std::size_t i = 0; i < model.size(); ++i) {
          ASSERT_EQ((*list)[i].id, model[i].second) << "step " << step << " element " << i;
          ASSERT_STREQ(list->name(&(*list)[i]), model[i].first.c_str());
        }
        for (const auto& f : first) {
          const counted* p = list->find(f.first);
          ASSERT_NE(p, nullptr) << f.first;
          EXPECT_EQ(p->id, model[f.second].second);
        }
        for (auto& v : views) {
          ASSERT_EQ(v.first.size(), v.second);
          for (const auto& f : first) {
            const counted* p = v.first.find(f.first);
            if (f.second < v.second) {
              EXPECT_EQ(p, &(*list)[f.second]);
            } else {
              EXPECT_EQ(p, nullptr);
            }
          }
        }
        ASSERT_EQ(l.made - l.destroyed, static_cast<int>(model.size()));
      }
    }
    EXPECT_EQ(l.made, l.destroyed);
    EXPECT_EQ(a.outstanding(), 0u);
    EXPECT_EQ(a.strays, 0);
    for (const auto& r : a.requests) refusals += r.block == nullptr ? 1 : 0;
  }
  // The run is worth something only if it met refusals and throws.
  EXPECT_GT(refusals, 100);
  EXPECT_GT(throws, 100);
  EXPECT_GT(failed_adds, 100);
}

}  // namespace
}  // namespace trelm_test
