// The named value list: a slot holds a name field followed by the object,
// and the list hands out the object's address (and, on request, the name's).

#include <cstdint>

#include "chain.h"

namespace trelm {

using chain = detail::chain_impl;

namespace {

// The element width for objects of `objsize` bytes under `namesize`-byte
// names; -1 when the sum does not fit an int, which no add() accepts.
int elementwidth(int objsize, int namesize) noexcept {
  const long long width = static_cast<long long>(objsize) + namesize;
  return width > INT_MAX || width < INT_MIN ? -1 : static_cast<int>(width);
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
  if (namesize < 1 || elemsize > detail::kScratchBytes) return nullptr;
  const int objsize = elemsize - namesize;
  if (objsize < 0) return nullptr;

  // The element is assembled first, so that `obj` and `name` may point
  // anywhere, even into this list's own blocks.
  unsigned char scratch[detail::kScratchBytes];
  int n = 0;
  for (; n < namesize - 1 && name[n] != '\0'; ++n) scratch[n] = static_cast<unsigned char>(name[n]);
  std::memset(scratch + n, 0, static_cast<std::size_t>(namesize - n));
  std::memcpy(scratch + namesize, obj, static_cast<std::size_t>(objsize));

  unsigned char* slot = chain::append(*this, elemsize, detail::kBlockTag, [this, &scratch](unsigned char* s) {
    std::memcpy(s, scratch, static_cast<std::size_t>(elemsize));
  });
  return slot == nullptr ? nullptr : slot + namesize;
}

void* namedobjlist::first(char** name) noexcept {
  chain::rewind(*this);
  return chain::step_named(*this, elemsize, namesize, name);
}

void* namedobjlist::next(char** name) noexcept { return chain::step_named(*this, elemsize, namesize, name); }

void* namedobjlist::first() noexcept { return first(nullptr); }

void* namedobjlist::next() noexcept { return next(nullptr); }

char* namedobjlist::name(void* obj) noexcept {
  if (obj == nullptr) return nullptr;
  // Integer arithmetic: `obj` need not point into this list.
  return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(obj) -
                                 static_cast<std::uintptr_t>(namesize));
}

void* namedobjlist::obj(int i) const noexcept { return chain::at_named(*this, elemsize, namesize, i); }

void* namedobjlist::operator[](int i) noexcept { return obj(i); }

void* namedobjlist::find(const char* key) noexcept {
  if (key == nullptr) return nullptr;
  const std::size_t keylen = std::strlen(key);
  if (!chain::name_fits(keylen, namesize)) {
    // No stored name is that long: a miss, with the cursor at the end.
    chain::to_end(*this, elemsize);
    return nullptr;
  }
  unsigned char* e = chain::by_name(key, keylen, namesize, [this](auto match) {
    return chain::scan(*this, elemsize, match);
  });
  return e == nullptr ? nullptr : e + namesize;
}

}  // namespace trelm
