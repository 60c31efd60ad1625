// SPDX-License-Identifier: MIT
// The pointer list: a slot holds a pointer value, and the list hands back
// the value, not the slot. Slots are read and written with a byte copy, as
// a host allocater need not align its blocks.

#include "store.h"

namespace trelm {

using detail::chain;
using detail::store;

reflist::reflist(int blocksize) noexcept : reflist(nullptr, blocksize) {}

reflist::reflist(allocater* source, int blocksize) noexcept
    : blocksize(blocksize),
      elemcount(0),
      head(nullptr),
      tail(nullptr),
      curpos(0),
      curblock(nullptr),
      source(source) {}

reflist::~reflist() noexcept { store::release_all(*this, chain::kPointerBytes); }

reflist::reflist(reflist&& other) noexcept
    : reflist(other.source, other.blocksize) {
  store::hand_over(*this, other);
}

reflist& reflist::operator=(reflist&& other) noexcept {
  if (this != &other) {
    store::release_all(*this, chain::kPointerBytes);
    store::hand_over(*this, other);
  }
  return *this;
}

bool reflist::add(void* p) noexcept {
  return store::append(*this, chain::kPointerBytes, nullptr, chain::block_bytes(chain::kPointerBytes, blocksize),
                       [p](unsigned char* slot) { chain::store_pointer(slot, p); }) != nullptr;
}

void* reflist::first() noexcept {
  chain::rewind(*this);
  return store::pointer_at(chain::step(*this, chain::kPointerBytes));
}

void* reflist::next() noexcept { return store::pointer_at(chain::step(*this, chain::kPointerBytes)); }

void reflist::start(int n) noexcept {
  if (n <= 0) chain::rewind(*this);
}

void* reflist::operator[](int i) noexcept {
  return store::pointer_at(store::at(*this, chain::kPointerBytes, i));
}

bool reflist::replace(void* p, int i) noexcept {
  unsigned char* slot = store::at(*this, chain::kPointerBytes, i);
  if (slot == nullptr) return false;
  chain::store_pointer(slot, p);
  return true;
}

int reflist::count() const noexcept { return elemcount; }

void reflist::reset() noexcept { store::release_all(*this, chain::kPointerBytes); }

}  // namespace trelm
