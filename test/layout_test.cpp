// SPDX-License-Identifier: MIT
// The fields as hosts see them: every field of every list at the offset and
// width the ABI fixes, read from the raw bytes of live list objects, just
// constructed and in use. The sizes of the classes are checked by the
// header itself.

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "support/recording_allocater.h"
#include "trelm/trelm.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

// Pointer width in bytes; every offset past the leading ints depends on it, since pointer fields
// are aligned to it and follow one another at steps of P.
constexpr std::size_t P = sizeof(void*);

// One expected field of a list object: its name for failure messages, its byte offset from the
// object's start, the value it should hold, and whether it is read as a pointer or as an int.
struct field {
  const char* name;
  std::size_t offset;
  std::uintptr_t expected;  // an int or a pointer value
  bool pointer;
};

// Pointer fields and int fields are both widened to uintptr_t, so one expected column serves both;
// EXPECT rather than ASSERT lets every wrong field of one object be reported in one run.
void expect_fields(const void* object, const std::vector<field>& fields) {
  for (const field& f : fields) {
    const std::uintptr_t got = f.pointer ? reinterpret_cast<std::uintptr_t>(pointer_at(object, f.offset))
                                         : static_cast<std::uintptr_t>(load<int>(object, f.offset));
    EXPECT_EQ(got, f.expected) << f.name << " at offset " << f.offset;
  }
}

// These overloads put pointers and ints into the same uintptr_t form the field table holds.
std::uintptr_t u(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
std::uintptr_t u(int i) { return static_cast<std::uintptr_t>(i); }

// Three elements in blocks of two, after one step: every field differs.
template <class List, class Add>
std::vector<void*> fill(List& l, recording_allocater& a, Add add) {
  // With blocks of two, three adds need two blocks, so head and tail point to different blocks.
  for (int k = 0; k < 3; ++k) add(l, k);
  l.first();
  // The allocater's grants in order: b[0] is the head block and b[1] the tail block.
  return a.granted();
}

TEST(Layout, ObjlistFields) {
  recording_allocater a;
  trelm::objlist l(&a, 12, 2);
  auto b = fill(l, a, [](trelm::objlist& x, int k) {
    char e[12] = {};
    e[0] = char(k);
    x.add(e);
  });
  // Three ints fill bytes 0 to 11; on 8-byte pointers the head pointer is padded up to 16, on
  // 4-byte pointers it follows at 12.
  const std::size_t head = P == 8 ? 16 : 12;
  // On 8-byte pointers curpos sits at 16 + 16 = 32 and curblock is padded to 40; on 4-byte
  // pointers it is 12 + 8 = 20 and 24, with source right after curblock.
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
  // reflist has no element size, so its fields start with blocksize at 0 and head lands at 8 on
  // both pointer widths.
  auto b = fill(l, a, [](trelm::reflist& x, int) { x.add(nullptr); });
  expect_fields(&l, {{"blocksize", 0, 2, false},
                     {"elemcount", 4, 3, false},
                     {"head", 8, u(b[0]), true},
                     {"tail", 8 + P, u(b[1]), true},
                     {"curpos", 8 + 2 * P, 1, false},
                     {"curblock", P == 8 ? 32 : 20, u(b[0]), true},
                     {"source", P == 8 ? 40 : 24, u(&a), true}});
  // A default reflist has blocks of 128 and no allocater.
  trelm::reflist defaults;
  expect_fields(&defaults, {{"blocksize", 0, 128, false}, {"source", P == 8 ? 40 : 24, 0, true}});
}

TEST(Layout, NamedListFields) {
  recording_allocater a;
  // Object size 10 and name size 6 give the element size 16 checked below.
  trelm::namedobjlist l(&a, 10, 2, 6);
  auto b = fill(l, a, [](trelm::namedobjlist& x, int k) {
    char o[10] = {};
    x.add(o, k ? "b" : "a");
  });
  // namesize comes after the objlist fields, following source at 48 or 28.
  const std::size_t namesize = P == 8 ? 56 : 32;
  expect_fields(&l, {{"elemsize", 0, 16, false},
                     {"blocksize", 4, 2, false},
                     {"elemcount", 8, 3, false},
                     {"head", P == 8 ? 16 : 12, u(b[0]), true},
                     {"curblock", P == 8 ? 40 : 24, u(b[0]), true},
                     {"namesize", namesize, 6, false}});

  trelm::namedreflist dir;
  // A default namedreflist stores a pointer plus a 64-byte name per element, in blocks of 8.
  expect_fields(&dir, {{"elemsize", 0, u(64 + static_cast<int>(P)), false},
                       {"blocksize", 4, 8, false},
                       {"source", P == 8 ? 48 : 28, 0, true},
                       {"namesize", namesize, 64, false}});
}

// Every field of a list just constructed: its sizes and allocater, and no
// block, no element and a cursor at 0 without a block.
std::vector<field> fresh_objlist(int elemsize, int blocksize, const void* source) {
  // Nothing has been added, so counts, block pointers and the cursor are all zero.
  const std::size_t head = P == 8 ? 16 : 12;
  return {{"elemsize", 0, u(elemsize), false},
          {"blocksize", 4, u(blocksize), false},
          {"elemcount", 8, 0, false},
          {"head", head, 0, true},
          {"tail", head + P, 0, true},
          {"curpos", head + 2 * P, 0, false},
          {"curblock", P == 8 ? 40 : 24, 0, true},
          {"source", P == 8 ? 48 : 28, u(source), true}};
}

std::vector<field> fresh_named(int objsize, int blocksize, int namesize, const void* source) {
  // A named list lays out as an objlist whose element is object plus name, then one trailing
  // namesize field.
  std::vector<field> fields = fresh_objlist(objsize + namesize, blocksize, source);
  fields.push_back({"namesize", P == 8 ? 56 : 32, u(namesize), false});
  return fields;
}

std::vector<field> fresh_reflist(int blocksize, const void* source) {
  return {{"blocksize", 0, u(blocksize), false},
          {"elemcount", 4, 0, false},
          {"head", 8, 0, true},
          {"tail", 8 + P, 0, true},
          {"curpos", 8 + 2 * P, 0, false},
          {"curblock", P == 8 ? 32 : 20, 0, true},
          {"source", P == 8 ? 40 : 24, u(source), true}};
}

// Constructs a list from `make` in storage filled with a pattern first, so
// that a field the constructor leaves unset reads as the pattern, and checks
// every field.
template <class List, class Make>
void expect_fresh(const char* constructed, const std::vector<field>& fields, Make make) {
  SCOPED_TRACE(constructed);
  // The bytes are filled with 0xCD before construction, so any field the constructor does not
  // write shows up as that pattern and fails its expected value.
  alignas(List) unsigned char storage[sizeof(List)];
  std::memset(storage, 0xCD, sizeof storage);
  List* l = make(static_cast<void*>(storage));
  expect_fields(l, fields);
  // The list lives in stack bytes made by placement new, so only its destructor is run, never
  // delete.
  l->~List();
}

TEST(Layout, FreshListsHoldTheirSizesAndNothingElse) {
  recording_allocater a;
  using trelm::namedobjlist;
  using trelm::namedreflist;
  using trelm::objlist;
  using trelm::reflist;
  expect_fresh<objlist>("objlist(12, 2)", fresh_objlist(12, 2, nullptr),
                        [](void* at) { return new (at) objlist(12, 2); });
  expect_fresh<objlist>("objlist(&a, 12, 2)", fresh_objlist(12, 2, &a),
                        [&a](void* at) { return new (at) objlist(&a, 12, 2); });
  expect_fresh<reflist>("reflist()", fresh_reflist(128, nullptr), [](void* at) { return new (at) reflist(); });
  expect_fresh<reflist>("reflist(5)", fresh_reflist(5, nullptr), [](void* at) { return new (at) reflist(5); });
  expect_fresh<reflist>("reflist(&a, 5)", fresh_reflist(5, &a), [&a](void* at) { return new (at) reflist(&a, 5); });
  expect_fresh<namedobjlist>("namedobjlist(10, 2, 6)", fresh_named(10, 2, 6, nullptr),
                             [](void* at) { return new (at) namedobjlist(10, 2, 6); });
  expect_fresh<namedobjlist>("namedobjlist(&a, 10, 2, 6)", fresh_named(10, 2, 6, &a),
                             [&a](void* at) { return new (at) namedobjlist(&a, 10, 2, 6); });
  // The object part of a namedreflist element is one pointer, so its object size is P.
  const int p = static_cast<int>(P);
  expect_fresh<namedreflist>("namedreflist()", fresh_named(p, 8, 64, nullptr),
                             [](void* at) { return new (at) namedreflist(); });
  expect_fresh<namedreflist>("namedreflist(4)", fresh_named(p, 4, 64, nullptr),
                             [](void* at) { return new (at) namedreflist(4); });
  expect_fresh<namedreflist>("namedreflist(4, 16)", fresh_named(p, 4, 16, nullptr),
                             [](void* at) { return new (at) namedreflist(4, 16); });
  expect_fresh<namedreflist>("namedreflist(&a, 4, 16)", fresh_named(p, 4, 16, &a),
                             [&a](void* at) { return new (at) namedreflist(&a, 4, 16); });

  // The typed lists are their untyped lists, field for field.
  using values = trelm::values<double>;
  using pointers = trelm::pointers<double>;
  using named = trelm::named<double>;
  using directory = trelm::directory<double>;
  // double is 8 bytes, so values<double> is an objlist of 8-byte elements.
  expect_fresh<values>("values<double>()", fresh_objlist(8, values::default_blocksize, nullptr),
                       [](void* at) { return new (at) values(); });
  expect_fresh<values>("values<double>(&a, block_size(3))", fresh_objlist(8, 3, &a),
                       [&a](void* at) { return new (at) values(&a, trelm::block_size(3)); });
  // pointers<double> matches a reflist, with the same default of 128 per block.
  expect_fresh<pointers>("pointers<double>()", fresh_reflist(128, nullptr),
                         [](void* at) { return new (at) pointers(); });
  expect_fresh<pointers>("pointers<double>(&a, block_size(3))", fresh_reflist(3, &a),
                         [&a](void* at) { return new (at) pointers(&a, trelm::block_size(3)); });
  expect_fresh<named>("named<double>(block_size(3), 16)", fresh_named(8, 3, 16, nullptr),
                      [](void* at) { return new (at) named(trelm::block_size(3), 16); });
  expect_fresh<named>("named<double>(&a, block_size(3), 16)", fresh_named(8, 3, 16, &a),
                      [&a](void* at) { return new (at) named(&a, trelm::block_size(3), 16); });
  expect_fresh<directory>("directory<double>()", fresh_named(p, directory::default_blocksize, 64, nullptr),
                          [](void* at) { return new (at) directory(); });
  expect_fresh<directory>("directory<double>(block_size(4))", fresh_named(p, 4, 64, nullptr),
                          [](void* at) { return new (at) directory(trelm::block_size(4)); });
  expect_fresh<directory>("directory<double>(&a, block_size(4), 16)", fresh_named(p, 4, 16, &a),
                          [&a](void* at) { return new (at) directory(&a, trelm::block_size(4), 16); });
  // Several lists above were built with &a, yet none may have asked it for anything.
  EXPECT_TRUE(a.requests.empty()) << "a constructor obtains nothing";
}

}  // namespace
}  // namespace trelm_test
