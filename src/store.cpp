#include "store.h"

#include <cstdint>
#include <cstdlib>

namespace trelm {
namespace detail {

const char kBlockTag[] = "objlist::block";
const char kTableTag[] = "trelm::table";
const char kIndexTag[] = "trelm::index";

void* store::obtain(allocater* source, const char* tag, int width, int blocksize, std::size_t align) noexcept {
  // Computed wide: the byte count handed to an allocater is an int.
  const long long bytes = static_cast<long long>(width) * blocksize + chain::kPointerBytes;
  if (width < 1 || blocksize < 1 || bytes > INT_MAX) return nullptr;
  void* block = source != nullptr ? source->alloc(static_cast<int>(bytes), tag)
                                  : std::malloc(static_cast<std::size_t>(bytes));
  if (block == nullptr) return nullptr;
  if ((reinterpret_cast<std::uintptr_t>(block) & (align - 1)) != 0) {
    give_back(source, block);
    return nullptr;
  }
  chain::store_pointer(chain::slot(block, width, blocksize), nullptr);
  return block;
}

void store::give_back(allocater* source, void* block) noexcept {
  if (source != nullptr) {
    source->release(block);
  } else {
    std::free(block);
  }
}

}  // namespace detail
}  // namespace trelm
