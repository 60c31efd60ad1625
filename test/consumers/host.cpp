// SPDX-License-Identifier: MIT
// A host as a user would write one: constructs every list, so that a class
// missing from the library's exports fails to link here. Plain C++11.

#include <cstdio>
#include <cstdlib>

#include <trelm/trelm.h>

namespace {

struct heap : trelm::allocater {
  int out = 0;
  void* alloc(int size, const char*) override {
    ++out;
    return std::malloc(static_cast<std::size_t>(size));
  }
  void release(void* block) override {
    --out;
    std::free(block);
  }
};

}  // namespace

int main() {
  heap h;
  int failures = 0;
  {
    int v = 7;
    trelm::objlist values(&h, sizeof v, 4);
    trelm::reflist pointers(&h, 4);
    trelm::namedobjlist named(&h, sizeof v, 4, 16);
    trelm::namedreflist directory;
    for (int i = 0; i < 10; ++i) {
      failures += values.add(&v) == nullptr;
      failures += !pointers.add(&v);
      failures += named.add(&v, "seven") == nullptr;
      failures += !directory.add(&v, "v");
    }
    failures += *static_cast<int*>(values[9]) != 7;
    failures += pointers[9] != &v;
    failures += *static_cast<int*>(named.find("seven")) != 7;
    failures += directory.find("v") != &v;
    failures += values.count() + pointers.count() + named.count() + directory.count() != 40;
  }
  failures += h.out != 0;
  // The library is the version of the headers this host was built with.
  failures += trelm::version() != TRELM_VERSION;
  std::printf("host: %s\n", failures == 0 ? "all four lists work" : "FAILED");
  return failures == 0 ? 0 : 1;
}
