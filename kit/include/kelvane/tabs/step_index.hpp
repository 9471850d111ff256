// kelvane/tabs/step_index.hpp: the roving index of a tab strip's arrow keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kelvane::tabs {

enum class Direction : std::uint8_t { Previous, Next, First, Last };

// The enabled item to move to from `current`, wrapping around; nothing when no item is
// enabled. Next and previous fall back to the current item when it is the only one.
std::optional<std::size_t> step_index(Direction direction, std::span<const bool> disabled,
                                      std::optional<std::size_t> current);

} // namespace kelvane::tabs
