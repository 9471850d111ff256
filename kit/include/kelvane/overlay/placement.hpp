// kelvane/overlay/placement.hpp: where a floating panel goes beside its anchor, and in
// which order other placements are tried when the preferred one does not fit.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvane::overlay {

enum class Alignment : std::uint8_t { Start = 0, Center = 1, End = 2 };
enum class Side : std::uint8_t { Top = 0, Bottom = 1, Left = 2, Right = 3 };

struct Placement {
  Alignment alignment;
  Side side;
  friend constexpr bool operator==(Placement, Placement) = default;
};

// The placements to try after (alignment, side), in order; the preferred one never
// stands in the list, and a candidate may stand twice. Six entries, four for centre.
std::vector<Placement> placement_fallbacks(Alignment alignment, Side side);

} // namespace kelvane::overlay
