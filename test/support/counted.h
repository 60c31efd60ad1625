// SPDX-License-Identifier: MIT
// The one counting element type the tests share, and the over-aligned
// types beside it.
//
// counted (basic_counted<Align> for a wider alignment) keeps the tally
// below: every constructor entered, every one that returned, copies and
// moves, the objects alive, and the ids of the destroyed in the order they
// went. It throws from its constructor on demand (the attempt numbered
// `throw_at`, or whenever it is made with `fail`), knows its own address
// and a check word, so that an element that moved, was torn, or was
// destroyed twice or never made shows as a stray, and holds a string long
// enough to live on the heap, so that one never destroyed shows as a leak.

#ifndef TRELM_TEST_SUPPORT_COUNTED_H
#define TRELM_TEST_SUPPORT_COUNTED_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace trelm_test {

struct ledger {
  int attempts = 0;  // constructors entered
  int made = 0;      // constructors that returned
  int copied = 0;    // of those, copies
  int moved = 0;     // of those, moves
  int live = 0;      // made and not destroyed yet
  int destroyed = 0;  // destructors run
  int strays = 0;     // destructors of an object not made where it is, or run twice
  int throw_at = -1;  // the attempt (counting from 1) that throws
  std::vector<int> order;  // ids, in the order destroyed
};

// What every counted object does is tallied here; a test that reads it
// starts it afresh (reset_tally(), or the Tallied fixture).
inline ledger tally;
inline void reset_tally() { tally = ledger{}; }

template <std::size_t Align>
struct alignas(Align) basic_counted {
  const basic_counted* self;  // where it was made
  long id;
  std::uint64_t check;  // ~id while alive
  std::string text;     // 40 bytes: on the heap

  explicit basic_counted(long i, bool fail = false) : self(this), id(i), check(~static_cast<std::uint64_t>(i)), text(text_of(i)) {
    enter(fail);
  }
  basic_counted(const basic_counted& o) : self(this), id(o.id), check(o.check), text(o.text) {
    enter(false);
    ++tally.copied;
  }
  basic_counted(basic_counted&& o) noexcept(false) : self(this), id(o.id), check(o.check), text(std::move(o.text)) {
    enter(false);
    ++tally.moved;
  }
  basic_counted& operator=(const basic_counted&) = delete;
  ~basic_counted() {
    if (self != this || check != ~static_cast<std::uint64_t>(id)) ++tally.strays;
    self = nullptr;
    check = 0;
    ++tally.destroyed;
    --tally.live;
    tally.order.push_back(static_cast<int>(id));
  }

  static std::string text_of(long i) { return std::string(40, static_cast<char>('a' + i % 26)); }

 private:
  static void enter(bool fail) {
    if (++tally.attempts == tally.throw_at || fail) throw std::runtime_error("construction refused by the test");
    ++tally.made;
    ++tally.live;
  }
};
using counted = basic_counted<alignof(std::uint64_t)>;

// A test whose counted objects are tallied from zero; `l` is the tally.
struct Tallied : ::testing::Test {
  ledger& l = tally;
  void SetUp() override { reset_tally(); }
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

}  // namespace trelm_test

#endif  // TRELM_TEST_SUPPORT_COUNTED_H
