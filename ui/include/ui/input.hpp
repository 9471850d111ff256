// ui/input.hpp: hit-testing against the last painted frame.
//
// Elements that take the pointer insert a hitbox during prepaint; the window lists the
// frame's hitboxes in insertion order, so a later hitbox lies on top of an earlier one.
// A hitbox is clipped by the content mask it is inserted under. BlockMouse hitboxes hide
// the hitboxes below them from the pointer.
#pragma once

#include <compare>
#include <cstdint>

#include <ui/geometry.hpp>

namespace ui {

// Unique within its window for the whole run.
struct HitboxId {
  std::uint64_t value = 0;
  friend constexpr auto operator<=>(HitboxId, HitboxId) = default;
};

enum class HitboxBehavior : std::uint8_t { Normal, BlockMouse };

struct Hitbox {
  HitboxId id;
  Bounds bounds;
  HitboxBehavior behavior = HitboxBehavior::Normal;
  friend bool operator==(const Hitbox&, const Hitbox&) = default;
};

} // namespace ui
