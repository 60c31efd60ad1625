// SPDX-License-Identifier: MIT
// What the attack tests share (attack_test.cpp and attack_adopt_test.cpp):
// a host allocater that records every request and can refuse any of them or
// hand out blocks at odd addresses, a T that counts its constructions and
// destructions and can throw from its constructor (with the fixture that
// keeps its ledger), over-aligned types, and one append under name `i` to
// any of the typed lists.

#ifndef TRELM_TEST_SUPPORT_ATTACK_H
#define TRELM_TEST_SUPPORT_ATTACK_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "trelm/trelm.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace attack {

// ---- a host allocater that records, refuses and misplaces -------------------

class host_alloc : public trelm::allocater {
 public:
  struct request {
    int size;
    std::string tag;
    void* block;  // null when refused
  };

  // Whether to refuse request number n (counting from 0) of `size` bytes
  // with `tag` ("" for a null tag).
  std::function<bool(int n, int size, const std::string& tag)> refuse;
  // The offset from a 4096-byte boundary at which a block with `tag` is
  // handed out (0: page aligned).
  std::function<std::size_t(const std::string& tag)> offset;

  std::vector<request> requests;
  std::vector<void*> released;
  int bad_releases = 0;

  ~host_alloc() {
    for (auto& b : live_) std::free(b.second);
  }

  void* alloc(int size, const char* tag) override {
    const std::string t = tag == nullptr ? "" : tag;
    const int n = static_cast<int>(requests.size());
    if (size < 1 || (refuse && refuse(n, size, t))) {
      requests.push_back({size, t, nullptr});
      return nullptr;
    }
    const std::size_t off = offset ? offset(t) : 0;
    void* raw = std::malloc(static_cast<std::size_t>(size) + 8192);
    const auto base = (reinterpret_cast<std::uintptr_t>(raw) + 4095) & ~std::uintptr_t{4095};
    void* p = reinterpret_cast<void*>(base + off);
    std::memset(p, 0xA5, static_cast<std::size_t>(size));
    live_[p] = raw;
    requests.push_back({size, t, p});
    return p;
  }

  void release(void* block) override {
    released.push_back(block);
    auto it = live_.find(block);
    if (it == live_.end()) {
      ++bad_releases;
      return;
    }
    std::free(it->second);
    live_.erase(it);
  }

  std::size_t live() const { return live_.size(); }
  int calls() const { return static_cast<int>(requests.size()); }
  int calls_with(const std::string& tag) const {
    int n = 0;
    for (const auto& r : requests) n += r.tag == tag ? 1 : 0;
    return n;
  }

 private:
  std::map<void*, void*> live_;
};

// ---- a T that counts its constructions and destructions ---------------------

struct ledger {
  int made = 0;       // constructors that returned
  int destroyed = 0;  // destructors run
  int attempts = 0;   // constructors entered
  int throw_at = -1;  // the attempt (counting from 1) that throws
  std::vector<int> order;  // ids, in the order destroyed
};
inline ledger* book = nullptr;

struct tracked {
  int id;
  std::uint64_t check;
  explicit tracked(int i) : id(i), check(~static_cast<std::uint64_t>(i)) { enter(); }
  tracked(const tracked& o) : id(o.id), check(o.check) { enter(); }
  tracked& operator=(const tracked&) = delete;
  ~tracked() {
    ++book->destroyed;
    book->order.push_back(id);
  }

 private:
  static void enter() {
    if (++book->attempts == book->throw_at) throw std::runtime_error("refused by the test");
    ++book->made;
  }
};

struct AttackLedger : ::testing::Test {
  ledger l;
  void SetUp() override { book = &l; }
  void TearDown() override { book = nullptr; }
};

struct alignas(64) a64 {
  int v;
};
struct alignas(128) a128 {
  int v;
};
struct alignas(256) a256 {
  int v;
};
struct alignas(4096) a4096 {
  int v;
};

template <class P>
bool aligned_to(const P* p, std::size_t a) {
  return reinterpret_cast<std::uintptr_t>(p) % a == 0;
}

// One append to any of the four lists, under name `i` for the named ones.
inline std::string name_of(int i) { return "n" + std::to_string(i); }
inline bool add_one(trelm::values<int>& l, int i) { return l.add(i) != nullptr; }
inline bool add_one(trelm::pointers<int>& l, int i) {
  return l.add(reinterpret_cast<int*>(static_cast<std::intptr_t>(i) * 16));
}
inline bool add_one(trelm::named<int>& l, int i) { return l.add(i, name_of(i)) != nullptr; }
inline bool add_one(trelm::named<double>& l, int i) { return l.add(i, name_of(i)) != nullptr; }
inline bool add_one(trelm::directory<int>& l, int i) {
  return l.add(reinterpret_cast<int*>(static_cast<std::intptr_t>(i) * 16), name_of(i));
}

}  // namespace attack
}  // namespace trelm_test

#endif  // TRELM_TEST_SUPPORT_ATTACK_H
