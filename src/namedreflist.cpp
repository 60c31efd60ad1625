// SPDX-License-Identifier: MIT
// The named pointer list: a named value list whose object is a pointer
// value. Lookups read the stored pointer behind the object address; the
// object may sit at any offset, so it is read with a byte copy.

#include "store.h"

namespace trelm {

using detail::chain;
using detail::store;

namedreflist::namedreflist(int blocksize, int namesize) noexcept
    : namedreflist(nullptr, blocksize, namesize) {}

namedreflist::namedreflist(allocater* source, int blocksize,
                           int namesize) noexcept
    : namedobjlist(source, chain::kPointerBytes, blocksize, namesize) {}

namedreflist::~namedreflist() noexcept = default;

bool namedreflist::add(void* p, const char* name) noexcept {
  return namedobjlist::add(&p, name) != nullptr;
}

void* namedreflist::first() noexcept { return store::pointer_at(namedobjlist::first()); }

void* namedreflist::next() noexcept { return store::pointer_at(namedobjlist::next()); }

void* namedreflist::first(char** name) noexcept {
  return store::pointer_at(namedobjlist::first(name));
}

void* namedreflist::next(char** name) noexcept {
  return store::pointer_at(namedobjlist::next(name));
}

void* namedreflist::operator[](int i) noexcept { return store::pointer_at(obj(i)); }

void* namedreflist::find(const char* key) noexcept {
  return store::pointer_at(namedobjlist::find(key));
}

char* namedreflist::name(void* p) noexcept { return namedobjlist::name(p); }

}  // namespace trelm
