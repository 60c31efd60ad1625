// SPDX-License-Identifier: MIT
// A host built with -fsanitize=thread: one thread appends to a
// trelm::values<int> while two others read it through snapshot() views, with
// no lock. Small blocks, so that the list's table of blocks grows often
// under the readers. Each reader checks what it sees (element i is i, the
// count never shrinks) and the program fails on a wrong value.
//
// Built with -DTRELM_PLANT_RACE=1 it also has a genuine data race: a plain
// int that the appender writes and the readers read, unguarded. A
// ThreadSanitizer that is watching reports it; the consumer test builds
// this variant to prove that a clean run means something.
#include <atomic>
#include <cstdio>
#include <thread>

#include <trelm/typed.h>

#ifndef TRELM_PLANT_RACE
#define TRELM_PLANT_RACE 0
#endif

namespace {

constexpr int total = 100000;
#if TRELM_PLANT_RACE
int planted = 0;  // written and read with no synchronisation
#endif

}  // namespace

int main() {
  trelm::values<int> list(trelm::block_size(4));
  std::atomic<bool> done{false};
  std::atomic<int> faults{0};
  auto read = [&] {
    std::size_t last = 0;
    bool finished = false;
    while (!finished) {
      finished = done.load(std::memory_order_acquire);
      const trelm::values_view<int> v = list.snapshot();
      std::size_t i = 0;
      for (int x : v) {
        if (x != static_cast<int>(i)) faults.fetch_add(1);
        ++i;
      }
      if (i != v.size() || i < last || (finished && i != static_cast<std::size_t>(total))) faults.fetch_add(1);
      const int* back = v.empty() ? nullptr : &v.back();
      if (!v.empty() && (back == nullptr || *back != static_cast<int>(v.size() - 1))) faults.fetch_add(1);
      last = i;
#if TRELM_PLANT_RACE
      if (planted < 0) faults.fetch_add(1);
#endif
    }
  };
  std::thread first(read), second(read);
  for (int i = 0; i < total; ++i) {
    if (list.add(i) == nullptr) faults.fetch_add(1);
#if TRELM_PLANT_RACE
    planted = i;
#endif
  }
  done.store(true, std::memory_order_release);
  first.join();
  second.join();
  std::printf("tsan host: %d appended, 2 readers, %d faults\n", total, faults.load());
  return faults.load() == 0 ? 0 : 1;
}
