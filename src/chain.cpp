/*
 * Obtains and frees the raw blocks of a chain, each blocksize slots of width bytes plus one link,
 * from the given allocater or, with none, from malloc, and gives each back the same way.
 */
#include "chain.h"

#include <cstdlib>

namespace trelm {
namespace detail {

const char kBlockTag[] = "objlist::block";

void* chain_impl::obtain(allocater* source, const char* tag, int width, int blocksize) noexcept {
  // Computed wide: the byte count handed to an allocater is an int.
  const long long bytes = static_cast<long long>(width) * blocksize + kPointerBytes;
  // Sizes below one, and byte counts above INT_MAX, are refused before the narrowing int cast.
  if (width < 1 || blocksize < 1 || bytes > INT_MAX) return nullptr;
  void* block = source != nullptr ? source->alloc(static_cast<int>(bytes), tag)
                                  : std::malloc(static_cast<std::size_t>(bytes));
  // The slot just past the last element holds the link; it starts null, so a walk stops at this
  // block until another is linked behind it.
  if (block != nullptr) store_pointer(slot(block, width, blocksize), nullptr);
  return block;
}

void chain_impl::give_back(allocater* source, void* block) noexcept {
  if (source != nullptr) {
    source->release(block);
  } else {
    std::free(block);
  }
}

}  // namespace detail
}  // namespace trelm
