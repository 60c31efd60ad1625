// SPDX-License-Identifier: MIT
#include "trelm/trelm.h"

namespace trelm {

int version() noexcept { return TRELM_VERSION; }

}  // namespace trelm
