// The two tables of index sessions: file rows (files_index) and folder rows
// (dirs_index).
#pragma once

namespace tsl {

enum class IndexTable { kFiles, kDirs };

}  // namespace tsl
