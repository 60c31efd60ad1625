// The one call a typed list's append makes into the library: a new block,
// linked behind the last one, when the last block is full or there is none.
// The typed layer writes the element into its first slot and counts it, as
// it does in a free slot.

#include "store.h"
#include "trelm/detail/typed_list.h"

namespace trelm {
namespace detail {

void* append_block(objlist& list, int align) noexcept {
  return store::link_block(list, store::width(list), kBlockTag, align < 1 ? 1 : static_cast<std::size_t>(align));
}

void* append_block(reflist& list) noexcept { return store::link_block(list, chain::kPointerBytes, nullptr); }

}  // namespace detail
}  // namespace trelm
