// What the library's own sources share beyond the walks.

#ifndef TRELM_SRC_CHAIN_H
#define TRELM_SRC_CHAIN_H

#include "trelm/detail/chain.h"

namespace trelm {
namespace detail {

// The tag with which value lists (and so the named lists) request blocks.
extern const char kBlockTag[];

// The widest element a named list assembles.
constexpr int kScratchBytes = 1024;

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_SRC_CHAIN_H
