// The log target of the command layer's records.
#pragma once

namespace tembro::commands {

inline constexpr const char* kLogTarget = "tembro::commands";

} // namespace tembro::commands
