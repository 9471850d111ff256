// The log target of the player's records.
#pragma once

namespace tembro::player {

inline constexpr const char* kLogTarget = "tembro::player";

} // namespace tembro::player
