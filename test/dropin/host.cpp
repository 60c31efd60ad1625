// SPDX-License-Identifier: MIT
// A host built from interface.h alone, not from the library's header. It
// links against libtrelmdll, calls every member of the five classes and
// checks each result against what the interface promises: the values, the
// fields, the blocks' sizes, tags, links and release order as a host
// allocater sees them. Every list lives in storage filled with a pattern
// beforehand, with guard bytes around it: the library may write the
// object's fields and nothing else.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "interface.h"
#include "../support/basic_recording_allocater.h"
#include "../support/bytes.h"

#ifdef TRELM_TRELM_H
#error "this host must be built without the library's own header"
#endif

namespace {

using trelm::allocater;
using trelm::namedobjlist;
using trelm::namedreflist;
using trelm::objlist;
using trelm::reflist;

// Count of failed checks, shared by every test function; main turns any nonzero count into exit
// status 1.
int failures = 0;

// A failed check prints the file, line and text of the condition and counts it, but does not stop,
// so one run reports every failed check; the do/while(0) makes the macro a single statement inside
// an unbraced if.
#define CHECK(cond)                                                             \
  do {                                                                          \
    if (!(cond)) {                                                              \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                               \
    }                                                                           \
  } while (0)

// The tests' recording allocater, on this host's declaration of the
// interface: records every request and release, refuses on demand.
using host_allocater = trelm_test::basic_recording_allocater<allocater>;
using trelm_test::kPointerBytes;
using trelm_test::pointer_at;  // links and pointer slots need not be aligned

// Storage for one list object between guard bytes, all filled with a
// pattern before the object is constructed in it.
template <class T>
class guarded {
 public:
  // Pattern bytes on each side of the object; 64 is a multiple of the 16-byte alignment of bytes_,
  // so the object placed after them is 16-byte aligned too.
  static const std::size_t kGuard = 64;
  static const unsigned char kFill = 0xCD;

  // The fill happens before placement new, so any byte the constructor leaves alone still reads
  // kFill when only_fields_written looks.
  guarded() { std::memset(bytes_, kFill, sizeof bytes_); }
  void* place() { return bytes_ + kGuard; }

  // True when every byte outside the object's fields still holds the
  // pattern: the guards and any padding between the fields.
  bool only_fields_written(const std::vector<std::pair<const void*, std::size_t>>& fields) const {
    // Every byte of the storage is tested against every field's range; a byte inside any field is
    // skipped whatever it holds, and the first other byte that lost the pattern is reported with
    // its offset.
    for (std::size_t i = 0; i < sizeof bytes_; ++i) {
      bool in_field = false;
      for (const auto& f : fields) {
        const unsigned char* begin = static_cast<const unsigned char*>(f.first);
        in_field = in_field || (bytes_ + i >= begin && bytes_ + i < begin + f.second);
      }
      if (!in_field && bytes_[i] != kFill) {
        std::fprintf(stderr, "byte %d of the object's storage written (object at %d, %d bytes)\n",
                     static_cast<int>(i), static_cast<int>(kGuard), static_cast<int>(sizeof(T)));
        return false;
      }
    }
    return true;
  }

 private:
  // Leading guard, the object's own bytes including its padding, trailing guard.
  alignas(16) unsigned char bytes_[kGuard + sizeof(T) + kGuard];
};

// Address and width of one member, so the allowed ranges are exactly the declared fields and not
// the gaps the compiler puts between them.
template <class F>
std::pair<const void*, std::size_t> field(const F& f) {
  return std::make_pair(static_cast<const void*>(&f), sizeof f);
}

// All eight objlist fields; padding between an int and a following pointer is left out, so a write
// there fails the check.
std::vector<std::pair<const void*, std::size_t>> fields_of(const objlist& l) {
  return {field(l.elemsize), field(l.blocksize), field(l.elemcount), field(l.head),
          field(l.tail),     field(l.curpos),    field(l.curblock),  field(l.source)};
}

std::vector<std::pair<const void*, std::size_t>> fields_of(const reflist& l) {
  return {field(l.blocksize), field(l.elemcount), field(l.head),  field(l.tail),
          field(l.curpos),    field(l.curblock),  field(l.source)};
}

// The static_cast picks the objlist overload, then namesize is appended, the one field
// namedobjlist adds.
std::vector<std::pair<const void*, std::size_t>> fields_of(const namedobjlist& l) {
  std::vector<std::pair<const void*, std::size_t>> f = fields_of(static_cast<const objlist&>(l));
  f.push_back(field(l.namesize));
  return f;
}

// Worked numbers: 7 records of 12 bytes at 3 per block need blocks holding 3, 3 and 1, each of 36
// bytes plus a link; record k sits in block k/3 at offset (k%3)*12, so record 4 is at byte 12 of
// the second block.
void value_list_with_host_blocks() {
  host_allocater a;
  guarded<objlist> g;
  // 12-byte elements, 3 per block: the link sits at byte 36, unaligned
  // for an 8-byte pointer.
  objlist& l = *new (g.place()) objlist(&a, 12, 3);
  CHECK(g.only_fields_written(fields_of(l)));
  CHECK(l.elemsize == 12 && l.blocksize == 3 && l.elemcount == 0 && l.head == nullptr && l.tail == nullptr &&
        l.curpos == 0 && l.curblock == nullptr && l.source == &a);
  // Construction asks the allocater for nothing; the first block comes with the first add.
  CHECK(a.requests.empty());
  CHECK(l.count() == 0 && l.first() == nullptr && l.next() == nullptr && l.obj(0) == nullptr && l[0] == nullptr);

  // Byte j of record k holds k*16+j, so the first and last bytes of each stored copy show which
  // record landed there.
  unsigned char rec[12];
  void* got[7];
  for (int k = 0; k < 7; ++k) {
    for (int j = 0; j < 12; ++j) rec[j] = static_cast<unsigned char>(k * 16 + j);
    got[k] = l.add(rec);
    CHECK(got[k] != nullptr);
  }
  CHECK(l.count() == 7 && l.elemcount == 7);
  CHECK(a.requests.size() == 3);
  for (const host_allocater::request& r : a.requests) {
    CHECK(r.size == 12 * 3 + kPointerBytes && r.tagged && r.tag == "objlist::block");
  }
  const std::vector<void*> blocks = a.granted();
  CHECK(blocks.size() == 3 && l.head == blocks[0] && l.tail == blocks[2]);
  CHECK(pointer_at(blocks[0], 36) == blocks[1] && pointer_at(blocks[1], 36) == blocks[2] && pointer_at(blocks[2], 36) == nullptr);
  for (int k = 0; k < 7; ++k) {
    unsigned char* want = static_cast<unsigned char*>(blocks[static_cast<std::size_t>(k / 3)]) + (k % 3) * 12;
    CHECK(got[k] == want && l.obj(k) == want && l[k] == want);
    CHECK(want[0] == k * 16 && want[11] == k * 16 + 11);
  }
  CHECK(l.obj(-1) == nullptr && l.obj(7) == nullptr && l[-1] == nullptr && l[7] == nullptr);

  CHECK(l.first() == got[0]);
  for (int k = 1; k < 7; ++k) CHECK(l.next() == got[k]);
  // Past the last element next() keeps returning null and curpos stays at the count, 7.
  CHECK(l.next() == nullptr && l.curpos == 7);
  l.first();
  l.next();
  // After first() and one next() the cursor is at index 2, so an untouched cursor gives got[2]
  // next; start(0) below rewinds to the head.
  l.start(3);  // n > 0 leaves the cursor alone
  CHECK(l.next() == got[2]);
  l.start(0);
  CHECK(l.curpos == 0 && l.curblock == l.head && l.next() == got[0]);

  // The pointer add returned addresses the element inside the block, so a write through it is what
  // obj(4) later reads.
  static_cast<unsigned char*>(got[4])[5] = 0xEE;  // stored copies are the host's to write
  CHECK(static_cast<unsigned char*>(l.obj(4))[5] == 0xEE);

  // A refused block fails the add and changes nothing; the next add works.
  for (int k = 7; k < 9; ++k) CHECK(l.add(rec) != nullptr);
  // With 9 elements the three blocks are full, so the tenth add needs a new block; the refused
  // request leaves count and tail as they were, and the following add gets a fresh block whose
  // first element is its start, linked from byte 36 of the old tail.
  a.refuse = 1;
  CHECK(l.add(rec) == nullptr && l.count() == 9 && l.tail == blocks[2]);
  void* tenth = l.add(rec);
  CHECK(tenth != nullptr && l.count() == 10 && l.obj(9) == tenth && l.tail == tenth);
  CHECK(pointer_at(blocks[2], 36) == tenth);

  // a.releases must equal a.granted() as a vector, so reset releases every granted block in the
  // order it was granted.
  l.reset();
  CHECK(a.releases == a.granted());
  CHECK(l.head == nullptr && l.tail == nullptr && l.elemcount == 0 && l.count() == 0);
  // The list accepts adds again after reset; the new block is released by the destructor below,
  // keeping releases equal to granted.
  void* again = l.add(rec);
  CHECK(again != nullptr && l.first() == again && l.count() == 1);
  CHECK(g.only_fields_written(fields_of(l)));
  // Called explicitly because the object was made by placement new in the guarded storage; the
  // storage itself is not freed.
  l.~objlist();
  CHECK(a.releases == a.granted());
  CHECK(g.only_fields_written(fields_of(l)));
}

// No allocater: 5-byte elements, 2 per block, so the link sits at byte 10, and three records take
// two blocks; each string literal is 5 bytes with its terminator.
void value_list_with_heap_blocks() {
  guarded<objlist> g;
  objlist& l = *new (g.place()) objlist(5, 2);
  CHECK(l.elemsize == 5 && l.blocksize == 2 && l.source == nullptr && l.head == nullptr);
  const char* recs[] = {"abcd", "efgh", "ijkl"};
  void* got[3];
  for (int k = 0; k < 3; ++k) got[k] = l.add(const_cast<char*>(recs[k]));
  CHECK(got[0] != nullptr && got[0] == l.head && got[2] == l.tail);
  CHECK(pointer_at(l.head, 10) == l.tail && pointer_at(l.tail, 10) == nullptr);
  for (int k = 0; k < 3; ++k) CHECK(l.obj(k) == got[k] && std::memcmp(got[k], recs[k], 5) == 0);
  CHECK(g.only_fields_written(fields_of(l)));
  l.~objlist();
  CHECK(g.only_fields_written(fields_of(l)));
}

// A default reflist holds 128 pointers a block, so the 129th add starts a second block, linked
// from the slot after the 128 pointers.
void pointer_list() {
  int targets[200];
  {
    guarded<reflist> g;
    reflist& l = *new (g.place()) reflist;
    CHECK(l.blocksize == 128 && l.elemcount == 0 && l.head == nullptr && l.source == nullptr);
    for (int k = 0; k < 129; ++k) CHECK(l.add(&targets[k]));
    CHECK(l.count() == 129 && l.head != l.tail && pointer_at(l.head, 128 * kPointerBytes) == l.tail);
    CHECK(l[0] == &targets[0] && l[128] == &targets[128] && l[129] == nullptr && l[-1] == nullptr);
    CHECK(l.first() == &targets[0] && l.next() == &targets[1]);
    CHECK(g.only_fields_written(fields_of(l)));
    l.~reflist();
    CHECK(g.only_fields_written(fields_of(l)));
  }

  host_allocater a;
  guarded<reflist> g;
  reflist& l = *new (g.place()) reflist(&a, 2);
  CHECK(l.blocksize == 2 && l.source == &a);
  for (int k = 0; k < 5; ++k) CHECK(l.add(&targets[k]));
  // A null pointer is stored and counted like any other.
  CHECK(l.add(nullptr) && l.count() == 6);
  CHECK(a.requests.size() == 3);
  // Pointer blocks are requested untagged, sized for two pointer slots plus the link.
  for (const host_allocater::request& r : a.requests) CHECK(r.size == 3 * kPointerBytes && !r.tagged);
  const std::vector<void*> blocks = a.granted();
  // The third pointer is the first slot of the second block, and block 0's link follows its two
  // slots.
  CHECK(pointer_at(blocks[1]) == &targets[2] && pointer_at(blocks[0], 2 * kPointerBytes) == blocks[1]);

  CHECK(l.replace(&targets[100], 1) && l[1] == &targets[100] && l[0] == &targets[0] && l[2] == &targets[2]);
  // replace refuses -1 and 6, an index equal to the count, and the count is unchanged.
  CHECK(!l.replace(&targets[101], -1) && !l.replace(&targets[101], 6) && l.count() == 6);
  CHECK(l[5] == nullptr);

  CHECK(l.first() == &targets[0] && l.next() == &targets[100]);
  l.start(1);
  CHECK(l.next() == &targets[2]);
  // A negative start, like start(0), rewinds: next() gives the first element again.
  l.start(-4);
  CHECK(l.next() == &targets[0]);
  for (int k = 1; k < 5; ++k) l.next();
  // next() returns null for the stored null and at the end alike; only curpos, 6 in both, marks
  // that the list is used up.
  CHECK(l.next() == nullptr && l.curpos == 6);  // the stored null
  CHECK(l.next() == nullptr && l.curpos == 6);  // the end

  l.reset();
  CHECK(a.releases == blocks && l.count() == 0 && l.head == nullptr && l.tail == nullptr);
  CHECK(g.only_fields_written(fields_of(l)));
  l.~reflist();
  CHECK(a.releases == blocks);
}

// Each element is a 10-byte name field followed by the 6-byte object, 16 bytes; the object is at
// element+10, so element 3 is block 1, offset 16, object at byte 26.
void named_value_list() {
  host_allocater a;
  guarded<namedobjlist> g;
  // 6-byte objects under 10-byte names: 16-byte elements, 2 per block.
  namedobjlist& l = *new (g.place()) namedobjlist(&a, 6, 2, 10);
  CHECK(l.elemsize == 16 && l.blocksize == 2 && l.namesize == 10 && l.source == &a && l.head == nullptr);
  CHECK(g.only_fields_written(fields_of(l)));
  // n starts non-null so the check proves first(&n) writes null when the list is empty.
  char* n = reinterpret_cast<char*>(&l);
  CHECK(l.first(&n) == nullptr && n == nullptr);

  char obj[6] = {'o', 'b', 'j', '0', '0', '\0'};
  // The second name is longer than the field and gets cut; "alpha" is added twice, and find
  // returns the first one.
  const char* names[] = {"alpha", "0123456789AB", "", "alpha", "beta"};
  void* got[5];
  for (int k = 0; k < 5; ++k) {
    obj[4] = static_cast<char>('0' + k);
    got[k] = l.add(obj, names[k]);
    CHECK(got[k] != nullptr);
  }
  CHECK(l.count() == 5 && a.requests.size() == 3);
  for (const host_allocater::request& r : a.requests) CHECK(r.size == 16 * 2 + kPointerBytes && r.tag == "objlist::block");
  const std::vector<void*> blocks = a.granted();
  for (int k = 0; k < 5; ++k) {
    unsigned char* element = static_cast<unsigned char*>(blocks[static_cast<std::size_t>(k / 2)]) + (k % 2) * 16;
    CHECK(got[k] == element + 10 && l.obj(k) == got[k] && l[k] == got[k]);
    CHECK(l.name(got[k]) == reinterpret_cast<char*>(element));
    CHECK(static_cast<char*>(got[k])[4] == '0' + k);
  }
  // Name fields: cut to 9 bytes, zero-filled to the end of the field.
  CHECK(std::memcmp(l.name(got[0]), "alpha\0\0\0\0\0", 10) == 0);
  CHECK(std::memcmp(l.name(got[1]), "012345678\0", 10) == 0);
  CHECK(std::memcmp(l.name(got[2]), "\0\0\0\0\0\0\0\0\0\0", 10) == 0);

  // find leaves the cursor on the element it returns, so next() goes on from there.
  CHECK(l.find("alpha") == got[0] && l.next() == got[1]);
  // Only the stored, cut name matches: neither the full long name nor a shorter prefix is found.
  CHECK(l.find("012345678") == got[1] && l.find("0123456789AB") == nullptr && l.find("01234567") == nullptr);
  CHECK(l.find("") == got[2]);
  CHECK(l.find("beta") == got[4] && l.next() == nullptr);
  // A failed find leaves the cursor at the end, curpos 5, so next() gives null.
  CHECK(l.find("gamma") == nullptr && l.next() == nullptr && l.curpos == 5);
  CHECK(l.find("alpha") == got[0]);
  CHECK(l.next(&n) == got[1] && n == l.name(got[1]));

  n = nullptr;
  CHECK(l.first(&n) == got[0] && std::strcmp(n, "alpha") == 0);
  for (int k = 1; k < 5; ++k) CHECK(l.next(&n) == got[k] && n == l.name(got[k]));
  CHECK(l.next(&n) == nullptr && n == nullptr);
  CHECK(l.first() == got[0] && l.next() == got[1]);
  l.start(0);
  CHECK(l.next() == got[0]);
  CHECK(l.obj(5) == nullptr && l[-1] == nullptr);

  // A name shortened in place through the pointer the list hands out: the
  // bytes after its new end are not part of it.
  std::strcpy(l.name(got[4]), "be");
  // find compares only up to a name's first zero byte.
  CHECK(l.find("be") == got[4] && l.find("beta") == nullptr);

  CHECK(g.only_fields_written(fields_of(l)));
  l.~namedobjlist();
  CHECK(a.releases == blocks);
  CHECK(g.only_fields_written(fields_of(l)));
}

// Defaults: 8 per block, 64-byte names; an element is the name field followed by one pointer slot.
void named_pointer_list() {
  int targets[10];
  {
    guarded<namedreflist> g;
    namedreflist& l = *new (g.place()) namedreflist;
    CHECK(l.blocksize == 8 && l.namesize == 64 && l.elemsize == 64 + kPointerBytes && l.source == nullptr);
    CHECK(l.add(&targets[0], "zero") && l.find("zero") == &targets[0]);
    CHECK(g.only_fields_written(fields_of(l)));
    l.~namedreflist();
    CHECK(g.only_fields_written(fields_of(l)));
  }

  host_allocater a;
  guarded<namedreflist> g;
  namedreflist& l = *new (g.place()) namedreflist(&a, 8, 64);
  char name[16];
  for (int k = 0; k < 9; ++k) {
    std::snprintf(name, sizeof name, "t%d", k);
    CHECK(l.add(&targets[k], name));
  }
  // Nine adds at 8 per block make 2 requests, each for 8 elements plus a link.
  CHECK(a.requests.size() == 2 && a.requests[0].size == 8 * (64 + kPointerBytes) + kPointerBytes && a.requests[0].tag == "objlist::block");
  CHECK(l.add(nullptr, "null") && l.count() == 10);
  CHECK(l.find("t3") == &targets[3] && l.next() == &targets[4]);
  // A name whose stored pointer is null and a missing name both give null from find.
  CHECK(l.find("null") == nullptr && l.find("missing") == nullptr);
  CHECK(l[0] == &targets[0] && l[8] == &targets[8] && l[9] == nullptr && l[10] == nullptr);

  char* n = nullptr;
  CHECK(l.first(&n) == &targets[0] && std::strcmp(n, "t0") == 0);
  for (int k = 1; k < 9; ++k) CHECK(l.next(&n) == &targets[k]);
  // For a stored null, next(&n) returns null but points n at its name; at the end n is null too,
  // which tells the two apart.
  CHECK(l.next(&n) == nullptr && n != nullptr && std::strcmp(n, "null") == 0);  // a stored null
  CHECK(l.next(&n) == nullptr && n == nullptr);                                 // the end
  CHECK(l.first() == &targets[0] && l.next() == &targets[1]);

  // obj(i) is where the pointer is stored; name() of that is its name.
  void* where = l.obj(8);
  CHECK(where != nullptr && pointer_at(where) == &targets[8] && std::strcmp(l.name(where), "t8") == 0);
  // The name field sits 64 bytes before the pointer slot that obj(i) returns.
  CHECK(l.name(where) == static_cast<char*>(where) - 64);
  CHECK(g.only_fields_written(fields_of(l)));
  l.~namedreflist();
  CHECK(a.releases == a.granted());
  CHECK(g.only_fields_written(fields_of(l)));

  // On the host's heap, destroyed by delete.
  namedreflist* d = new namedreflist(2, 8);
  CHECK(d->add(&targets[1], "one") && d->add(&targets[2], "two") && d->add(&targets[3], "three"));
  CHECK(d->find("three") == &targets[3] && d->count() == 3);
  delete d;
}

}  // namespace

// Each group builds and destroys its own lists and allocaters; the exit status is 1 if any check
// in any group failed.
int main() {
  value_list_with_host_blocks();
  value_list_with_heap_blocks();
  pointer_list();
  named_value_list();
  named_pointer_list();
  if (failures != 0) {
    std::fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  std::printf("drop-in host: every check passed\n");
  return 0;
}
