// kelvane/paint.hpp: the kit's small geometry and paint routines: rounded-rectangle and
// circle polygons, convex clipping, stroked arcs, and the frame request of an animated
// indicator that only runs while it can be seen. Single precision, window pixels.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include <ui/color.hpp>
#include <ui/geometry.hpp>
#include <ui/path.hpp>

namespace ui {
class Window;
}

namespace kelvane::paint {

// The outline of a rounded rectangle, clockwise on screen, not closed. Radii in the
// order top-left, top-right, bottom-right, bottom-left; each is clamped to half the
// shorter side.
std::vector<ui::Point> rrect_polygon(float x, float y, float width, float height,
                                     std::array<float, 4> radii);

// `subject` clipped against the convex polygon `clip` (either orientation). An empty
// clip polygon leaves the subject as it is.
std::vector<ui::Point> clip_polygon(const std::vector<ui::Point>& subject,
                                    const std::vector<ui::Point>& clip);

// The polyline of a circular arc of radius 0.45 × the bounds' width about their centre:
// one segment per 4 degrees, closed when the sweep is a full turn. Degrees, 0 to the
// right, clockwise on screen.
std::vector<ui::Point> arc_points(const ui::Bounds& bounds, float start_degrees,
                                  float sweep_degrees, bool* closed = nullptr);
// Strokes that arc 0.1 × the width wide in `color`; nothing when the path cannot be built.
void arc_path(const ui::Bounds& bounds, float start_degrees, float sweep_degrees, ui::Hsla color,
              ui::Window& window);

enum class Half { TopLeft, BottomRight };
// One half of the circle inscribed in the bounds, cut along the diagonal from the
// top-right to the bottom-left corner, as a fillable path; none when nothing is left.
std::optional<ui::Path> circle_polygon(const ui::Bounds& bounds, Half half);

// Asks for another animation frame while `bounds` overlaps the content mask in force
// (the whole window when none is), so an indicator clipped out of sight pauses.
void visible_in_mask(const ui::Bounds& bounds, ui::Window& window);

} // namespace kelvane::paint
