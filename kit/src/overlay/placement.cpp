/*
 * Computes where a floating panel goes beside its anchor. The preferred side and alignment are
 * tried first, then a list of fallbacks, and the candidate that sticks out of the inset viewport
 * least wins. Only then is the panel slid along the anchor's edge to fit, so the choice of side
 * rests on the positions before sliding. The functions are pure and work in the coordinates of the
 * bounds passed in.
 */
#include <kelvane/overlay/placement.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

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

// Works only while the enum values are 0, 1 and 2 with Center at 1: Start and End then swap and
// Center maps to itself.
Align mirrored(Align align) {
  return static_cast<Align>(2 - static_cast<int>(align));
}

bool vertical(Side side) {
  return side == Side::Top || side == Side::Bottom;
}

// Where the panel lies along the anchor's edge: start, centre or end.
float along(Align align, float anchor_start, float anchor_length, float panel_length) {
  switch (align) {
  case Align::Start:
    return anchor_start;
  case Align::Center:
    // A panel longer than the anchor hangs over both ends equally: anchor start 100, length 40 and
    // panel 100 give 70.
    return anchor_start + (anchor_length - panel_length) / 2;
  case Align::End:
    return anchor_start + anchor_length - panel_length;
  }
  return anchor_start;
}

ui::Point position(Candidate c, const ui::Bounds& a, ui::Size p, float gap) {
  switch (c.side) {
  case Side::Top:
    return {along(c.align, a.left(), a.size.width, p.width), a.top() - p.height - gap};
  case Side::Bottom:
    return {along(c.align, a.left(), a.size.width, p.width), a.bottom() + gap};
  case Side::Left:
    return {a.left() - p.width - gap, along(c.align, a.top(), a.size.height, p.height)};
  case Side::Right:
    return {a.right() + gap, along(c.align, a.top(), a.size.height, p.height)};
  }
  return a.origin;
}

// Holds the coordinates of the allowed area's edges, not the thickness of a margin.
struct Inset {
  float left, top, right, bottom;
};

// Sums the excess over the four edges, so 0 means that the panel fits entirely.
float overflow(ui::Point at, ui::Size p, const Inset& v) {
  return std::max(0.0f, v.left - at.x) + std::max(0.0f, v.top - at.y) +
         std::max(0.0f, at.x + p.width - v.right) + std::max(0.0f, at.y + p.height - v.bottom);
}

// When the panel is larger than the space, hi falls below lo, which std::clamp does not allow. The
// panel is then pinned to the start: viewport 0 to 300, margin 8 and panel 320 give lo 8, hi -28
// and result 8.
float slide(float value, float lo, float hi) {
  return lo > hi ? lo : std::clamp(value, lo, hi);
}

} // namespace

// The order is the order of preference. With Align::Center the fourth and fifth entries equal the
// preferred one and are dropped, leaving four.
std::vector<Candidate> placement_fallbacks(Align align, Side side) {
  const Candidate preferred{align, side};
  const Side x = vertical(side) ? Side::Right : Side::Bottom;
  const Side y = vertical(side) ? Side::Left : Side::Top;
  const Candidate candidates[] = {{align, opposite(side)}, {align, x},
                                  {align, y},              {Align::Center, side},
                                  {mirrored(align), side}, {Align::Center, opposite(side)}};
  std::vector<Candidate> list;
  list.reserve(6);
  for (const Candidate& candidate : candidates)
    if (!(candidate == preferred)) list.push_back(candidate);
  return list;
}

Placement compute_placement(const ui::Bounds& anchor, ui::Size panel, const ui::Bounds& viewport,
                            const PlacementOptions& options) {
  const float m = options.margin;
  const Inset inset{viewport.left() + m, viewport.top() + m, viewport.right() - m,
                    viewport.bottom() - m};
  Candidate chosen{options.align, options.side};
  ui::Point at = position(chosen, anchor, panel, options.gap);

  if (options.flip) {
    std::vector<Candidate> list = options.fallbacks
                                      ? *options.fallbacks
                                      : placement_fallbacks(options.align, options.side);
    // The preferred placement goes first, and the strict comparison below lets an earlier
    // candidate keep a tie.
    list.insert(list.begin(), chosen);
    float best = std::numeric_limits<float>::infinity();
    for (const Candidate& candidate : list) {
      const ui::Point p = position(candidate, anchor, panel, options.gap);
      const float over = overflow(p, panel, inset);
      if (over < best) {
        best = over;
        chosen = candidate;
        at = p;
      }
      if (over == 0) break;
    }
  }

  // Moves only along the anchor's edge; a shift on the other axis could push the panel over the
  // anchor.
  if (options.shift) {
    if (vertical(chosen.side))
      at.x = slide(at.x, inset.left, inset.right - panel.width);
    else
      at.y = slide(at.y, inset.top, inset.bottom - panel.height);
  }
  // std::round takes halves away from zero.
  return {std::round(at.x), std::round(at.y), chosen.align, chosen.side};
}

} // namespace kelvane::overlay
