// ui/entity_id.hpp: the identity of an entity, unique for the whole run and never reused.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>

namespace ui {

struct EntityId {
  std::uint64_t value = 0; // 0 is no entity
  friend constexpr auto operator<=>(EntityId, EntityId) = default;
};

} // namespace ui

template <> struct std::hash<ui::EntityId> {
  std::size_t operator()(ui::EntityId id) const noexcept {
    return std::hash<std::uint64_t>()(id.value);
  }
};
