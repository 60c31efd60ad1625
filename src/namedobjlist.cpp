// The named value list: a slot holds a name field followed by the object,
// and the list hands out the object's address (and, on request, the name's).

#include <cstdint>

#include "chain.h"

namespace trelm {

using detail::chain;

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

  unsigned char* slot = chain::append(*this, elemsize, detail::kBlockTag);
  if (slot == nullptr) return nullptr;
  std::memcpy(slot, scratch, static_cast<std::size_t>(elemsize));
  return slot + namesize;
}

void* namedobjlist::first(char** name) noexcept {
  chain::rewind(*this);
  return chain::stepnamed(*this, elemsize, namesize, name);
}

void* namedobjlist::next(char** name) noexcept { return chain::stepnamed(*this, elemsize, namesize, name); }

void* namedobjlist::first() noexcept { return first(nullptr); }

void* namedobjlist::next() noexcept { return next(nullptr); }

char* namedobjlist::name(void* obj) noexcept {
  if (obj == nullptr) return nullptr;
  // Integer arithmetic: `obj` need not point into this list.
  return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(obj) -
                                 static_cast<std::uintptr_t>(namesize));
}

void* namedobjlist::obj(int i) const noexcept { return chain::atnamed(*this, elemsize, namesize, i); }

void* namedobjlist::operator[](int i) noexcept { return obj(i); }

void* namedobjlist::find(const char* key) noexcept {
  if (key == nullptr) return nullptr;
  const std::size_t keylen = std::strlen(key);
  if (namesize < 1 || keylen >= static_cast<std::size_t>(namesize)) {
    // A stored name ends at a zero inside its field, so none is that long:
    // a miss, with the cursor at the end.
    chain::toend(*this);
    return nullptr;
  }
  // A stored name is the bytes of its field up to the first zero; whatever
  // a host left after that zero is not part of it. So a field equals the
  // key when its first keylen + 1 bytes are the key and its terminator,
  // all of them inside the field (keylen < namesize).
  const std::size_t span = keylen + 1;
  unsigned char* e;
  if (namesize >= 8) {
    // One word of the field rejects almost every element: its first eight
    // bytes against the key's, terminator included when it falls among
    // them; the rest of a longer key is compared only when they agree.
    std::uint64_t head = 0;
    std::memcpy(&head, key, span < 8 ? span : 8);
    if (span >= 8) {
      const std::size_t restlen = span - 8;
      e = chain::scan(*this, elemsize, [head, key, restlen](const unsigned char* s) {
        std::uint64_t word;
        std::memcpy(&word, s, sizeof word);
        return word == head && (restlen == 0 || std::memcmp(s + 8, key + 8, restlen) == 0);
      });
    } else {
      // A short key: only its bytes and its terminator count, not what
      // the field holds after them.
      std::uint64_t mask = 0;
      std::memset(&mask, 0xFF, span);
      e = chain::scan(*this, elemsize, [head, mask](const unsigned char* s) {
        std::uint64_t word;
        std::memcpy(&word, s, sizeof word);
        return (word & mask) == head;
      });
    }
  } else {
    e = chain::scan(*this, elemsize, [key, span](const unsigned char* s) {
      return std::memcmp(s, key, span) == 0;
    });
  }
  return e == nullptr ? nullptr : e + namesize;
}

}  // namespace trelm
