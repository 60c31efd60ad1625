// The fields as hosts see them: every field of every list at the offset and
// width the ABI fixes, read from the raw bytes of live list objects. The
// sizes of the classes are checked by the header itself.

#include <cstdint>

#include <gtest/gtest.h>

#include "support/recording_allocater.h"
#include "trelm/trelm.h"

namespace trelm_test {
namespace {

constexpr std::size_t P = sizeof(void*);

struct field {
  const char* name;
  std::size_t offset;
  std::uintptr_t expected;  // an int or a pointer value
  bool pointer;
};

void expect_fields(const void* object, std::initializer_list<field> fields) {
  for (const field& f : fields) {
    const std::uintptr_t got = f.pointer ? reinterpret_cast<std::uintptr_t>(pointer_at(object, f.offset))
                                         : static_cast<std::uintptr_t>(load<int>(object, f.offset));
    EXPECT_EQ(got, f.expected) << f.name << " at offset " << f.offset;
  }
}

std::uintptr_t u(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
std::uintptr_t u(int i) { return static_cast<std::uintptr_t>(i); }

// Three elements in blocks of two, after one step: every field differs.
template <class List, class Add>
std::vector<void*> fill(List& l, recording_allocater& a, Add add) {
  for (int k = 0; k < 3; ++k) add(l, k);
  l.first();
  return a.granted();
}

TEST(Layout, ObjlistFields) {
  recording_allocater a;
  trelm::objlist l(&a, 12, 2);
  auto b = fill(l, a, [](trelm::objlist& x, int k) { char e[12] = {}; e[0] = char(k); x.add(e); });
  const std::size_t head = P == 8 ? 16 : 12;
  expect_fields(&l, {{"elemsize", 0, 12, false},
                     {"blocksize", 4, 2, false},
                     {"elemcount", 8, 3, false},
                     {"head", head, u(b[0]), true},
                     {"tail", head + P, u(b[1]), true},
                     {"curpos", head + 2 * P, 1, false},
                     {"curblock", P == 8 ? 40 : 24, u(b[0]), true},
                     {"source", P == 8 ? 48 : 28, u(&a), true}});
}

TEST(Layout, ReflistFields) {
  recording_allocater a;
  trelm::reflist l(&a, 2);
  auto b = fill(l, a, [](trelm::reflist& x, int) { x.add(nullptr); });
  expect_fields(&l, {{"blocksize", 0, 2, false},
                     {"elemcount", 4, 3, false},
                     {"head", 8, u(b[0]), true},
                     {"tail", 8 + P, u(b[1]), true},
                     {"curpos", 8 + 2 * P, 1, false},
                     {"curblock", P == 8 ? 32 : 20, u(b[0]), true},
                     {"source", P == 8 ? 40 : 24, u(&a), true}});
  trelm::reflist defaults;
  expect_fields(&defaults, {{"blocksize", 0, 128, false}, {"source", P == 8 ? 40 : 24, 0, true}});
}

TEST(Layout, NamedListFields) {
  recording_allocater a;
  trelm::namedobjlist l(&a, 10, 2, 6);
  auto b = fill(l, a, [](trelm::namedobjlist& x, int k) { char o[10] = {}; x.add(o, k ? "b" : "a"); });
  const std::size_t namesize = P == 8 ? 56 : 32;
  expect_fields(&l, {{"elemsize", 0, 16, false},
                     {"blocksize", 4, 2, false},
                     {"elemcount", 8, 3, false},
                     {"head", P == 8 ? 16 : 12, u(b[0]), true},
                     {"curblock", P == 8 ? 40 : 24, u(b[0]), true},
                     {"namesize", namesize, 6, false}});

  trelm::namedreflist dir;
  expect_fields(&dir, {{"elemsize", 0, u(64 + static_cast<int>(P)), false},
                       {"blocksize", 4, 8, false},
                       {"source", P == 8 ? 48 : 28, 0, true},
                       {"namesize", namesize, 64, false}});
}

}  // namespace
}  // namespace trelm_test
