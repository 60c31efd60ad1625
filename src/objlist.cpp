// SPDX-License-Identifier: MIT
// The value list: a slot holds a copy of the object's bytes, and the list
// hands out the slot's address.

#include "store.h"

namespace trelm {

using detail::chain;
using detail::store;

objlist::objlist(int elemsize, int blocksize) noexcept
    : objlist(nullptr, elemsize, blocksize) {}

objlist::objlist(allocater* source, int elemsize, int blocksize) noexcept
    : elemsize(elemsize),
      blocksize(blocksize),
      elemcount(0),
      head(nullptr),
      tail(nullptr),
      curpos(0),
      curblock(nullptr),
      source(source) {}

objlist::~objlist() noexcept { store::release_all(*this, elemsize); }

objlist::objlist(objlist&& other) noexcept
    : objlist(other.source, other.elemsize, other.blocksize) {
  store::hand_over(*this, other);
}

objlist& objlist::operator=(objlist&& other) noexcept {
  if (this != &other) {
    store::release_all(*this, elemsize);
    elemsize = other.elemsize;
    store::hand_over(*this, other);
  }
  return *this;
}

namespace {

// Appends an element longer than copy_short() moves. Apart from add(), which
// reaches it with a jump, so that add()'s path for short elements needs no
// frame.
[[gnu::noinline]] void* add_long(objlist& l, int n, long long bytes, const void* obj) noexcept {
  return store::append(l, n, chain::kBlockTag, bytes,
                       [obj, n](unsigned char* slot) { std::memcpy(slot, obj, static_cast<std::size_t>(n)); });
}

}  // namespace

void* objlist::add(void* obj) noexcept {
  if (obj == nullptr) return nullptr;
  const int n = elemsize;
  const long long bytes = chain::block_bytes(n, blocksize);
  if (n > store::kShortCopy) return add_long(*this, n, bytes, obj);
  return store::append(*this, n, chain::kBlockTag, bytes, [obj, n](unsigned char* slot) { store::copy_short(slot, obj, n); });
}

void* objlist::first() noexcept {
  chain::rewind(*this);
  return chain::step(*this, elemsize);
}

void* objlist::next() noexcept { return chain::step(*this, elemsize); }

void objlist::start(int n) noexcept {
  if (n <= 0) chain::rewind(*this);
}

void* objlist::obj(int i) const noexcept { return store::at(*this, elemsize, i); }

void* objlist::operator[](int i) const noexcept {
  return store::at(*this, elemsize, i);
}

int objlist::count() const noexcept { return elemcount; }

void objlist::reset() noexcept { store::release_all(*this, elemsize); }

}  // namespace trelm
