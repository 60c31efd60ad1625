// SPDX-License-Identifier: MIT
// The shared recording allocater on the library's own allocation interface,
// with the byte helpers beside it.

#ifndef TRELM_TEST_SUPPORT_RECORDING_ALLOCATER_H
#define TRELM_TEST_SUPPORT_RECORDING_ALLOCATER_H

#include "basic_recording_allocater.h"
#include "bytes.h"
#include "trelm/trelm.h"

namespace trelm_test {

using recording_allocater = basic_recording_allocater<trelm::allocater>;

}  // namespace trelm_test

#endif  // TRELM_TEST_SUPPORT_RECORDING_ALLOCATER_H
