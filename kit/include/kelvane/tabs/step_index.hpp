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

// The same step for a list's keys: `step` +1 is next and -1 previous; with no current
// item +1 gives the first enabled item and -1 the last. Any other step gives none.
std::optional<std::size_t> roving_index(std::span<const bool> disabled,
                                        std::optional<std::size_t> current, int step);

} // namespace kelvane::tabs
