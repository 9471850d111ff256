#include <kelvane/overlay/placement.hpp>

namespace kelvane::overlay {
namespace {

Side opposite(Side side) {
  switch (side) {
  case Side::Top:
    return Side::Bottom;
  case Side::Bottom:
    return Side::Top;
  case Side::Left:
    return Side::Right;
  case Side::Right:
    return Side::Left;
  }
  return side;
}

Alignment mirrored(Alignment alignment) {
  return static_cast<Alignment>(2 - static_cast<int>(alignment));
}

} // namespace

std::vector<Placement> placement_fallbacks(Alignment alignment, Side side) {
  const Placement preferred{alignment, side};
  const bool vertical = side == Side::Top || side == Side::Bottom;
  const Side x = vertical ? Side::Right : Side::Bottom;
  const Side y = vertical ? Side::Left : Side::Top;
  const Placement candidates[] = {{alignment, opposite(side)}, {alignment, x},
                                  {alignment, y},              {Alignment::Center, side},
                                  {mirrored(alignment), side}, {Alignment::Center, opposite(side)}};
  std::vector<Placement> list;
  list.reserve(6);
  for (const Placement& candidate : candidates)
    if (!(candidate == preferred)) list.push_back(candidate);
  return list;
}

} // namespace kelvane::overlay
