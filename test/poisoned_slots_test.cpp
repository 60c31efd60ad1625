// SPDX-License-Identifier: MIT
// Under AddressSanitizer a typed list keeps the slots no element holds
// poisoned: a read past size() through a pointer into a block (the last
// block's next slot, a slot of a block obtained ahead) is reported, while
// every element, every block's link and, once given back, every block of a
// host allocater stay readable. Builds without AddressSanitizer skip these.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "support/recording_allocater.h"
#include "trelm/typed.h"

#if defined(__SANITIZE_ADDRESS__)
#define TRELM_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRELM_TEST_ASAN 1
#endif
#endif

namespace trelm_test {
namespace {

#if defined(TRELM_TEST_ASAN)
constexpr bool kAsan = true;
#else
constexpr bool kAsan = false;
#endif

// Reads the long at p as a host would, through a raw pointer.
long read_at(const long* p) {
  const volatile long* v = p;
  return *v;
}

struct past_size_case {
  const char* what;
  std::function<void()> read;  // builds a list and reads one slot past its elements
};

TEST(PoisonedSlotsDeathTest, AReadPastSizeIsReported) {
  if (!kAsan) GTEST_SKIP() << "slots are poisoned under AddressSanitizer only";
  static recording_allocater a;
  const past_size_case cases[] = {
      {"the last block's next slot, blocks from the heap",
       [] {
         trelm::values<long> l(trelm::block_size(8));
         const long* p = l.add(1);
         (void)read_at(p + 1);
       }},
      {"the last block's next slot, blocks from a host allocater",
       [] {
         trelm::values<long> l(&a, trelm::block_size(8));
         (void)l.add(1);
         const long* p = l.add(2);
         (void)read_at(p + 1);
       }},
      {"the last slot of the last block",
       [] {
         trelm::values<long> l(trelm::block_size(4));
         const long* p = l.add(1);
         (void)read_at(p + 3);
       }},
      {"the first slot of a block obtained ahead, in the same run",
       [] {
         // One run of three blocks of 4 longs and a link: 40 bytes apart.
         trelm::values<long> l(trelm::block_size(4));
         if (!l.reserve(12)) std::abort();
         const long* p = l.add(1);
         (void)read_at(p + 5);
       }},
      {"the next name field of a named list",
       [] {
         trelm::named<long> l(trelm::block_size(4), 8);
         const long* p = l.add(1, "one");
         (void)read_at(p + 1);  // the next element's name field
       }},
  };
  for (const past_size_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DEATH(c.read(), "use-after-poison");
  }
}

// Reads that stay within the elements pass: every element through a raw
// pointer, the links through the untyped walks of the library, which
// follow them, and a list's blocks after reset() through the allocater
// that wrote them first.
TEST(PoisonedSlots, ElementsAndLinksStayReadable) {
  if (!kAsan) GTEST_SKIP() << "slots are poisoned under AddressSanitizer only";
  for (const int n : {1, 3, 4}) {
    SCOPED_TRACE(n);
    const trelm::block_size blocks(n);
    trelm::values<long> l(blocks);
    std::vector<const long*> at;
    for (long k = 0; k < 11; ++k) at.push_back(l.add(k));
    ASSERT_TRUE(l.reserve(9));
    for (long k = 11; k < 14; ++k) at.push_back(l.add(k));
    for (long k = 0; k < 14; ++k) EXPECT_EQ(read_at(at[static_cast<std::size_t>(k)]), k);
    const trelm::objlist& u = l.untyped();
    for (int k = 0; k < 14; ++k) EXPECT_EQ(u.obj(k), at[static_cast<std::size_t>(k)]);
  }
}

// A host allocater that writes over the whole of a block it gets back, as
// an arena that reuses or clears its memory does.
class scribbling_allocater : public trelm::allocater {
 public:
  void* alloc(int size, const char*) override {
    void* p = std::malloc(static_cast<std::size_t>(size));
    sizes_.push_back({p, static_cast<std::size_t>(size)});
    return p;
  }
  void release(void* p) override {
    for (auto& s : sizes_) {
      if (s.first == p) {
        std::memset(p, 0x5a, s.second);
        std::free(p);
        s.first = nullptr;
        ++released;
      }
    }
  }
  int released = 0;

 private:
  std::vector<std::pair<void*, std::size_t>> sizes_;
};

TEST(PoisonedSlots, BlocksGoBackToTheirAllocaterReadable) {
  if (!kAsan) GTEST_SKIP() << "slots are poisoned under AddressSanitizer only";
  scribbling_allocater a;
  {
    trelm::values<long> l(&a, trelm::block_size(4));
    for (long k = 0; k < 6; ++k) ASSERT_NE(l.add(k), nullptr);
    ASSERT_TRUE(l.reserve(8));  // blocks obtained ahead, poisoned whole
    l.reset();
    EXPECT_GE(a.released, 4);  // 2 blocks, the 2 obtained ahead, and the table
    for (long k = 0; k < 3; ++k) ASSERT_NE(l.add(k), nullptr);
  }
  trelm::named<long> n(&a, trelm::block_size(4), 8);
  ASSERT_NE(n.add(1, "one"), nullptr);
}

}  // namespace
}  // namespace trelm_test
