// Which reading pass a Progress event reports.
#pragma once

#include <cstdint>

namespace tembro_library {

enum class ProgressPhase : std::uint8_t {
  AddRoot,  // the first scan of a root just added
  Refresh,  // a pass that reads changed files again
  Backfill, // reading the tags of songs whose tags were never read
  Metadata, // the metadata worker's saves (a group edit)
};

} // namespace tembro_library
