// SPDX-License-Identifier: MIT
// The named value list: a slot holds a name field followed by the object,
// and the list hands out the object's address (and, on request, the name's).

#include <cstdint>

#include "store.h"
#include "trelm/detail/names.h"

namespace trelm {

using detail::chain;
using detail::names;
using detail::store;

namespace {

// The element width for objects of `objsize` bytes under `namesize`-byte
// names; -1 when the sum does not fit an int, which no add() accepts.
int elementwidth(int objsize, int namesize) noexcept {
  const long long width = static_cast<long long>(objsize) + namesize;
  return width > INT_MAX || width < INT_MIN ? -1 : static_cast<int>(width);
}

// The object in an element's slot, or null for no slot.
unsigned char* object_of(unsigned char* slot, int namesize) noexcept {
  return slot == nullptr ? nullptr : slot + namesize;
}

}  // namespace

namedobjlist::namedobjlist(int objsize, int blocksize, int namesize) noexcept
    : namedobjlist(nullptr, objsize, blocksize, namesize) {}

namedobjlist::namedobjlist(allocater* source, int objsize, int blocksize,
                           int namesize) noexcept
    : objlist(source, elementwidth(objsize, namesize), blocksize),
      namesize(namesize) {}

// Out of line so that the destructor is exported under this class's own
// name: the objlist destructor releases the chain.
namedobjlist::~namedobjlist() noexcept = default;

void* namedobjlist::add(void* obj, const char* name) noexcept {
  if (obj == nullptr || name == nullptr) return nullptr;
  const long long bytes = chain::named_block_bytes(elemsize, blocksize, namesize);
  if (bytes == 0) return nullptr;
  const int objsize = elemsize - namesize;

  // The element is assembled first, so that `obj` and `name` may point
  // anywhere, even into this list's own blocks.
  unsigned char scratch[chain::kNamedElementMax];
  std::size_t n = 0;
  while (n < static_cast<std::size_t>(namesize) - 1 && name[n] != '\0') ++n;
  names::write(scratch, name, n, namesize);
  std::memcpy(scratch + namesize, obj, static_cast<std::size_t>(objsize));

  unsigned char* slot = store::append(*this, elemsize, chain::kBlockTag, bytes, [this, &scratch](unsigned char* s) {
    std::memcpy(s, scratch, static_cast<std::size_t>(elemsize));
  });
  return object_of(slot, namesize);
}

void* namedobjlist::first(char** name) noexcept {
  chain::rewind(*this);
  return next(name);
}

void* namedobjlist::next(char** name) noexcept {
  unsigned char* slot = chain::step(*this, elemsize);
  if (name != nullptr) *name = reinterpret_cast<char*>(slot);
  return object_of(slot, namesize);
}

void* namedobjlist::first() noexcept { return first(nullptr); }

void* namedobjlist::next() noexcept { return next(nullptr); }

char* namedobjlist::name(void* obj) noexcept {
  if (obj == nullptr) return nullptr;
  // Integer arithmetic: `obj` need not point into this list.
  return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(obj) -
                                 static_cast<std::uintptr_t>(namesize));
}

void* namedobjlist::obj(int i) const noexcept { return object_of(store::at(*this, elemsize, i), namesize); }

void* namedobjlist::operator[](int i) noexcept { return obj(i); }

void* namedobjlist::find(const char* key) noexcept {
  if (key == nullptr) return nullptr;
  const std::size_t keylen = std::strlen(key);
  if (!names::fits(keylen, namesize)) {
    // No stored name is that long: a miss, with the cursor at the end.
    store::to_end(*this, elemsize);
    return nullptr;
  }
  unsigned char* slot =
      names::match(key, keylen, namesize, [this](auto match) { return store::seek(*this, elemsize, match); });
  return object_of(slot, namesize);
}

}  // namespace trelm
