// SPDX-License-Identifier: MIT
#include "bare_chain.h"

#include <cstdlib>
#include <cstring>

// All four pointers start null, so slot equals end and the first add grows a block.
void bare_chain_init(bare_chain* s, int size, int perblock) {
  *s = bare_chain{nullptr, nullptr, nullptr, nullptr, size, perblock};
}

// The block is full or missing: obtain one and link it behind the tail.
static bool grow(bare_chain* s) {
  // A block holds perblock records followed by a pointer-sized link to the next block; with size
  // 16 and perblock 256, the records take 4,096 bytes, the link sits at offset 4,096, and malloc
  // gets 4,104.
  const std::size_t bytes = static_cast<std::size_t>(s->size) * s->perblock;
  auto* block = static_cast<unsigned char*>(std::malloc(bytes + sizeof(void*)));
  if (block == nullptr) return false;
  // A null link marks the last block, which is where bare_chain_free stops.
  std::memset(block + bytes, 0, sizeof(void*));
  // The link is written with memcpy because its offset need not be pointer-aligned.
  if (s->tail != nullptr) std::memcpy(s->tail + bytes, &block, sizeof block);
  if (s->head == nullptr) s->head = block;
  s->tail = block;
  s->slot = block;
  s->end = block + bytes;
  return true;
}

void* bare_chain_add(bare_chain* s, const void* record) {
  // If grow fails, nothing is copied and the chain stays as it was.
  if (s->slot == s->end && !grow(s)) return nullptr;
  void* at = s->slot;
  std::memcpy(at, record, static_cast<std::size_t>(s->size));
  s->slot += s->size;
  return at;
}

void bare_chain_free(bare_chain* s) {
  const std::size_t bytes = static_cast<std::size_t>(s->size) * s->perblock;
  for (unsigned char* b = static_cast<unsigned char*>(s->head); b != nullptr;) {
    unsigned char* next;
    std::memcpy(&next, b + bytes, sizeof next);
    std::free(b);
    b = next;
  }
  // Nulling slot and end lets a later add start a fresh chain; size and perblock are kept.
  s->head = s->tail = s->slot = s->end = nullptr;
}
