// SPDX-License-Identifier: MIT
// Compiled as C++11 (and each later standard): the public header asks no
// more of a host than that, and every class is usable from it.

#include "trelm/trelm.h"

namespace {

struct host_allocater : trelm::allocater {
  void* alloc(int, const char*) override { return nullptr; }
  void release(void*) override {}
};

}  // namespace

int trelm_header_compiles() {
  host_allocater a;
  trelm::objlist o(&a, 4, 4);
  trelm::reflist r;
  trelm::namedobjlist n(4, 4, 8);
  trelm::namedreflist d;
  return o.count() + r.count() + n.count() + d.count();
}
