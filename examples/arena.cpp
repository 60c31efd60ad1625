// SPDX-License-Identifier: MIT
// An arena host: blocks come from a fixed buffer through a
// std::pmr::monotonic_buffer_resource, counted by the tag each request
// carries. When the arena runs out, an append fails, the list stays as it
// was, and once the host hands the allocater a second buffer the next
// append succeeds.

#include <cstddef>
#include <cstdio>
#include <map>
#include <memory_resource>
#include <new>
#include <string>

#include "trelm/trelm.h"

namespace {

class arena_allocater : public trelm::allocater {
 public:
  explicit arena_allocater(std::pmr::memory_resource* upstream) : arena_(upstream) {}

  // Further memory: later requests are served from `bytes` at `buffer`.
  void give(void* buffer, std::size_t bytes) {
    arena_.~monotonic_buffer_resource();
    new (&arena_) std::pmr::monotonic_buffer_resource(buffer, bytes, std::pmr::null_memory_resource());
  }

  void* alloc(int size, const char* tag) override {
    try {
      void* block = arena_.allocate(static_cast<std::size_t>(size), alignof(std::max_align_t));
      ++blocks_[tag != nullptr ? tag : "(pointer list)"];
      return block;
    } catch (const std::bad_alloc&) {
      ++refused_;
      return nullptr;  // the library never sees an exception
    }
  }

  // An arena gives memory back all at once, when it goes.
  void release(void*) override { ++released_; }

  void report() const {
    for (const auto& b : blocks_) std::printf("  %d blocks for %s\n", b.second, b.first.c_str());
    std::printf("  %d requests refused, %d blocks released\n", refused_, released_);
  }

 private:
  std::pmr::monotonic_buffer_resource arena_;
  std::map<std::string, int> blocks_;
  int refused_ = 0;
  int released_ = 0;
};

struct sample {
  double time;
  double value;
};

}  // namespace

int main() {
  alignas(std::max_align_t) static unsigned char first[2048];
  alignas(std::max_align_t) static unsigned char second[8192];
  std::pmr::monotonic_buffer_resource start(first, sizeof first, std::pmr::null_memory_resource());
  arena_allocater arena(&start);

  int stored = 0, failed_at = -1;
  {
    trelm::objlist samples(&arena, sizeof(sample), 16);  // 16 * 16 + 8 = 264-byte blocks
    trelm::namedreflist index(&arena, 4, 24);
    for (int i = 0; i < 200; ++i) {
      sample s{i * 0.5, i * i * 1.0};
      void* at = samples.add(&s);
      if (at == nullptr) {
        failed_at = i;
        std::printf("append %d failed: the arena is used up; %d samples kept\n", i, samples.count());
        arena.give(second, sizeof second);
        std::printf("the host gives the arena 8 KiB more\n");
        at = samples.add(&s);
        if (at == nullptr) return 1;
      }
      ++stored;
      if (i % 50 == 0) index.add(at, ("sample " + std::to_string(i)).c_str());
    }
    const sample* s150 = static_cast<sample*>(index.find("sample 150"));
    std::printf("%d samples stored; sample 150 is (%.1f, %.0f); index holds %d\n", samples.count(),
                s150 != nullptr ? s150->time : -1.0, s150 != nullptr ? s150->value : -1.0, index.count());
    if (samples.count() != 200 || s150 == nullptr || s150->value != 22500.0) return 1;
  }
  arena.report();
  return failed_at > 0 && stored == 200 ? 0 : 1;
}
