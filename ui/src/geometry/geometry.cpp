/*
 * Rectangle tests and rounding in logical units.
 */
#include <ui/geometry.hpp>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace ui {

// The right and bottom edges are excluded, so a point on the border of two adjacent bounds belongs
// to one of them.
bool Bounds::contains(Point p) const {
  return p.x >= left() && p.x < right() && p.y >= top() && p.y < bottom();
}

Bounds Bounds::intersect(const Bounds& other) const {
  float x0 = std::max(left(), other.left());
  float y0 = std::max(top(), other.top());
  float x1 = std::min(right(), other.right());
  float y1 = std::min(bottom(), other.bottom());
  // Disjoint bounds give a zero size, not a negative one: spans 0 to 10 and 20 to 30 give width 0
  // at x 20.
  return {{x0, y0}, {std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)}};
}

std::string to_string(const Bounds& b) {
  // fmt's "{}" prints the shortest text that reads back to the same float.
  return fmt::format("{},{} {}x{}", b.origin.x, b.origin.y, b.size.width, b.size.height);
}

float round_to_device(float logical, float scale) {
  if (scale <= 0) return logical;
  // At scale 2, 10.3 becomes 20.6 device pixels, rounds to 21 and returns 10.5.
  return std::round(logical * scale) / scale;
}

} // namespace ui
