// kelvane/overlay/placement.hpp: where a floating panel goes beside its anchor, and in
// which order other placements are tried when the preferred one does not fit.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <ui/geometry.hpp>

namespace kelvane::overlay {

enum class Align : std::uint8_t { Start = 0, Center = 1, End = 2 };
enum class Side : std::uint8_t { Top = 0, Bottom = 1, Left = 2, Right = 3 };

// One (alignment, side) pair that placement may try.
struct Candidate {
  Align align;
  Side side;
  friend constexpr bool operator==(Candidate, Candidate) = default;
};

// The placements to try after (align, side), in order; the preferred one never
// stands in the list, and a candidate may stand twice. Six entries, four for centre.
std::vector<Candidate> placement_fallbacks(Align align, Side side);

struct PlacementOptions {
  // Tried after the preferred pair, in this order; absent means placement_fallbacks.
  std::optional<std::vector<Candidate>> fallbacks;
  float gap = 0;    // between the anchor's edge and the panel
  float margin = 0; // inset of the viewport the panel should stay inside
  Align align = Align::Start;
  Side side = Side::Bottom;
  bool flip = true;  // try the fallbacks when the preferred placement overflows
  bool shift = true; // slide along the anchor's edge to stay inside the inset viewport
};

// The panel's top-left corner in whole pixels and the pair actually chosen.
struct Placement {
  float x = 0;
  float y = 0;
  Align align = Align::Start;
  Side side = Side::Bottom;
  friend bool operator==(const Placement&, const Placement&) = default;
};

// Chooses where a panel of `panel` size goes beside `anchor` inside `viewport`: the first
// candidate that fits, else the one that overflows least (the earliest among equals).
Placement compute_placement(const ui::Bounds& anchor, ui::Size panel, const ui::Bounds& viewport,
                            const PlacementOptions& options);

} // namespace kelvane::overlay
