// SPDX-License-Identifier: MIT
#include "store.h"


namespace trelm {
namespace detail {

const char kBlockTag[] = "objlist::block";
const char kTableTag[] = "trelm::table";
const char kIndexTag[] = "trelm::index";

}  // namespace detail
}  // namespace trelm
