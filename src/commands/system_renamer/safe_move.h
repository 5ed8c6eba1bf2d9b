// The rename batch's name for the safe-move library (fs/safe_move.h), which
// every batch that moves or copies files shares.
#pragma once

#include "fs/safe_move.h"

namespace tsl::rename_fs {
using namespace tsl::safe_fs;
}  // namespace tsl::rename_fs
