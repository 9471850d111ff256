/*
 * Turns rounded rectangles, arcs and half circles into point lists, and builds paths from them
 * where needed. Curves are approximated by straight segments whose number grows with size or sweep
 * between fixed limits. circle_polygon combines the pieces: it samples a circle, cuts it with
 * clip_polygon and fills the result through fan. Coordinates have y growing downwards, so rising
 * angles run clockwise on screen. A path that cannot be built is dropped and nothing is drawn for
 * it.
 */
#include <kelvane/paint.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include <ui/window.hpp>

namespace kelvane::paint {

namespace {

constexpr float kTwoPi = 6.2831855f;

// Compares each axis separately, which is enough to catch points that differ only by rounding.
bool near(ui::Point a, ui::Point b) {
  return std::fabs(a.x - b.x) <= 0.001f && std::fabs(a.y - b.y) <= 0.001f;
}

// Returns nothing for an empty list, which is what a clip without overlap produces.
std::optional<ui::Path> fan(const std::vector<ui::Point>& points) {
  if (points.empty()) return std::nullopt;
  ui::PathBuilder builder = ui::PathBuilder::fill();
  builder.move_to(points.front());
  for (std::size_t i = 1; i < points.size(); ++i) builder.line_to(points[i]);
  builder.close();
  ui::Result<ui::Path> path = std::move(builder).build();
  if (!path) return std::nullopt;
  return std::move(*path);
}

} // namespace

// Radii come in the order top left, top right, bottom right, bottom left. The outline starts at
// the right end of the bottom right corner and runs clockwise on screen.
std::vector<ui::Point> rrect_polygon(float x, float y, float width, float height,
                                     std::array<float, 4> radii) {
  const float half = std::min(width, height) / 2;
  // No radius may exceed half the shorter side, or neighbouring arcs would cross. The inner max
  // keeps the upper limit at 0 for a negative size, as std::clamp needs ordered limits.
  for (float& r : radii) r = std::clamp(r, 0.0f, std::max(half, 0.0f));
  const float right = x + width;
  const float bottom = y + height;
  struct Corner {
    float r;
    ui::Point centre;
    ui::Point point;
    float quarter;
  };
  const float tl = radii[0], tr = radii[1], br = radii[2], bl = radii[3];
  const Corner corners[] = {
      {br, {right - br, bottom - br}, {right, bottom}, 0.0f},
      {bl, {x + bl, bottom - bl}, {x, bottom}, 0.25f},
      {tl, {x + tl, y + tl}, {x, y}, 0.5f},
      {tr, {right - tr, y + tr}, {right, y}, 0.75f},
  };
  std::vector<ui::Point> raw;
  // Four corners of at most 16 segments, thus 17 points each.
  raw.reserve(68);
  for (const Corner& c : corners) {
    if (c.r <= 0) {
      raw.push_back(c.point);
      continue;
    }
    // About one segment for each 2 units of radius: radius 10 gives 5 segments and 6 points, while
    // radius 40 would give 20 and is held at 16.
    const int n = std::clamp(static_cast<int>(std::ceil(c.r / 2)), 4, 16);
    for (int k = 0; k <= n; ++k) {
      const float theta = (static_cast<float>(k) / n * 0.25f + c.quarter) * kTwoPi;
      raw.push_back({c.centre.x + c.r * std::cos(theta), c.centre.y + c.r * std::sin(theta)});
    }
  }
  if (raw.size() < 2) return raw;
  std::vector<ui::Point> out;
  out.reserve(raw.size());
  // With fully rounded sides one arc ends where the next begins, so near-equal neighbours are
  // merged. The loop after it does the same where the end of the outline meets its start.
  for (ui::Point p : raw)
    if (out.empty() || !near(p, out.back())) out.push_back(p);
  while (out.size() > 1 && near(out.back(), out.front())) out.pop_back();
  return out;
}

// Sutherland-Hodgman clipping: the subject is cut by one clip edge after another, each pass
// working on the result of the last. The clip polygon must be convex, but may wind either way. An
// empty clip leaves the subject unchanged, and no overlap gives an empty result.
std::vector<ui::Point> clip_polygon(const std::vector<ui::Point>& subject,
                                    const std::vector<ui::Point>& clip) {
  if (clip.empty()) return subject;
  // Negative zero is the neutral start for a float sum: it preserves the sign of a total made only
  // of negative zeros, which signbit reads below.
  float sum = -0.0f;
  for (std::size_t i = 0; i < clip.size(); ++i) {
    const ui::Point a = clip[i];
    const ui::Point b = clip[(i + 1) % clip.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  // The sign of the summed area tells the winding. Multiplying by it makes `side` positive on the
  // inner side for both directions.
  const float sign = std::signbit(sum) ? -1.0f : 1.0f;
  std::vector<ui::Point> current = subject;
  for (std::size_t e = 0; e < clip.size() && !current.empty(); ++e) {
    const ui::Point a = clip[e];
    const ui::Point b = clip[(e + 1) % clip.size()];
    const ui::Point d{b.x - a.x, b.y - a.y};
    auto side = [&](ui::Point p) { return ((p.y - a.y) * d.x - (p.x - a.x) * d.y) * sign; };
    auto cross = [&](ui::Point f, ui::Point s) {
      const float vf = side(f);
      // Share of the way from f to s at which the edge is crossed: sides 3 and -1 give 0.75. It is
      // called only when the two lie on different sides, so the divisor is not 0.
      const float m = vf / (vf - side(s));
      return ui::Point{f.x + m * (s.x - f.x), f.y + m * (s.y - f.y)};
    };
    std::vector<ui::Point> next;
    next.reserve(current.size() + 4);
    for (std::size_t i = 0; i < current.size(); ++i) {
      const ui::Point s = current[i];
      const ui::Point f = current[i == 0 ? current.size() - 1 : i - 1];
      const bool s_in = side(s) >= 0;
      const bool f_in = side(f) >= 0;
      if (s_in) {
        // The entry point has to come before s, or the outline would lose its order.
        if (!f_in) next.push_back(cross(f, s));
        next.push_back(s);
      } else if (f_in) {
        next.push_back(cross(f, s));
      }
    }
    current = std::move(next);
  }
  return current;
}

std::vector<ui::Point> arc_points(const ui::Bounds& bounds, float start_degrees,
                                  float sweep_degrees, bool* closed) {
  // One segment for each started 4 degrees, with at least one: a sweep of 90 gives 23 segments and
  // 24 points.
  const float segments = std::ceil(sweep_degrees * 0.25f);
  std::size_t n = 1;
  if (segments > 1) {
    // Capped before the cast, because converting a float that does not fit the integer type is
    // undefined.
    n = segments >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())
            ? std::numeric_limits<std::uint32_t>::max()
            : static_cast<std::size_t>(segments);
  }
  // Together with the stroke of 0.1 of the width in arc_path, the ring's outer edge lies at half
  // the width. The height only affects the centre.
  const float r = 0.45f * bounds.size.width;
  const ui::Point c{bounds.origin.x + bounds.size.width / 2,
                    bounds.origin.y + bounds.size.height / 2};
  std::vector<ui::Point> points;
  points.reserve(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    const float angle =
        (start_degrees + sweep_degrees * static_cast<float>(i) / static_cast<float>(n)) *
        0.017453292f;
    points.push_back({c.x + r * std::cos(angle), c.y + r * std::sin(angle)});
  }
  const bool full = sweep_degrees >= 360;
  // On a full turn the last point falls on the first. It is removed and the caller is told to
  // close the path, which joins the ends instead of capping them.
  if (full) points.pop_back();
  if (closed) *closed = full;
  return points;
}

void arc_path(const ui::Bounds& bounds, float start_degrees, float sweep_degrees, ui::Hsla color,
              ui::Window& window) {
  bool closed = false;
  const std::vector<ui::Point> points = arc_points(bounds, start_degrees, sweep_degrees, &closed);
  ui::PathBuilder builder = ui::PathBuilder::stroke(0.1f * bounds.size.width);
  builder.miter_limit(4).tolerance(0.1f);
  // front() is valid because arc_points returns at least two points.
  builder.move_to(points.front());
  for (std::size_t i = 1; i < points.size(); ++i) builder.line_to(points[i]);
  if (closed) builder.close();
  ui::Result<ui::Path> path = std::move(builder).build();
  if (!path) return;
  (void)window.paint_path(*path, color);
}

std::optional<ui::Path> circle_polygon(const ui::Bounds& bounds, Half half) {
  const float w = bounds.size.width;
  const float h = bounds.size.height;
  const float r = std::isnan(h) ? w / 2 : std::min(w, h) / 2;
  // One segment for about 4 units of circumference, from 24 to 128: radius 50 gives 79.
  const int n = std::clamp(static_cast<int>(std::ceil(kTwoPi * r / 4)), 24, 128);
  const ui::Point c{bounds.origin.x + w / 2, bounds.origin.y + h / 2};
  std::vector<ui::Point> circle;
  circle.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const float a = kTwoPi * static_cast<float>(i) / static_cast<float>(n);
    circle.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  const float x = bounds.origin.x, y = bounds.origin.y;
  // Both triangles share the diagonal from top right to bottom left and differ in the third
  // corner. Their winding is opposite, which clip_polygon allows for.
  const std::vector<ui::Point> triangle = {
      {x + w, y}, half == Half::TopLeft ? ui::Point{x, y} : ui::Point{x + w, y + h}, {x, y + h}};
  return fan(clip_polygon(circle, triangle));
}

// Keeps an animation running by asking for a frame from within painting. Once the bounds lie
// outside the mask, or only touch it, no frame is asked for here.
void visible_in_mask(const ui::Bounds& bounds, ui::Window& window) {
  const ui::Bounds mask = window.content_mask().bounds;
  const float left = std::max(bounds.origin.x, mask.origin.x);
  const float right =
      std::min(bounds.origin.x + bounds.size.width, mask.origin.x + mask.size.width);
  const float top = std::max(bounds.origin.y, mask.origin.y);
  const float bottom =
      std::min(bounds.origin.y + bounds.size.height, mask.origin.y + mask.size.height);
  if (right - left > 0 && bottom - top > 0) window.request_animation_frame();
}

} // namespace kelvane::paint
