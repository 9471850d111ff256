// ui/geometry.hpp: points, sizes, rectangles, edges, corners and lengths.
//
// Every length is a float in logical pixels; device pixels appear only where a value is
// snapped for painting (round_to_device). Bounds are half-open: a point on the right or
// bottom edge is outside.
#pragma once

#include <string>

namespace ui {

struct Point {
  float x = 0;
  float y = 0;

  friend constexpr Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr Point operator*(Point a, float f) { return {a.x * f, a.y * f}; }
  friend constexpr bool operator==(Point, Point) = default;
};

struct Size {
  float width = 0;
  float height = 0;

  friend constexpr Size operator*(Size a, float f) { return {a.width * f, a.height * f}; }
  friend constexpr bool operator==(Size, Size) = default;
};

struct Bounds {
  Point origin;
  Size size;

  constexpr float left() const { return origin.x; }
  constexpr float top() const { return origin.y; }
  constexpr float right() const { return origin.x + size.width; }
  constexpr float bottom() const { return origin.y + size.height; }
  constexpr Point top_left() const { return origin; }
  constexpr Point top_right() const { return {right(), top()}; }
  constexpr Point bottom_left() const { return {left(), bottom()}; }
  constexpr Point bottom_right() const { return {right(), bottom()}; }
  constexpr Point center() const { return {origin.x + size.width / 2, origin.y + size.height / 2}; }
  constexpr bool is_empty() const { return size.width <= 0 || size.height <= 0; }

  bool contains(Point p) const;
  // The overlap of both; an empty rectangle (zero size) when they do not overlap.
  Bounds intersect(const Bounds& other) const;

  friend constexpr bool operator==(const Bounds&, const Bounds&) = default;
};

template <class T> struct Edges {
  T top{};
  T right{};
  T bottom{};
  T left{};

  static constexpr Edges all(T value) { return {value, value, value, value}; }
  friend constexpr bool operator==(const Edges&, const Edges&) = default;
};

template <class T> struct Corners {
  T top_left{};
  T top_right{};
  T bottom_right{};
  T bottom_left{};

  static constexpr Corners all(T value) { return {value, value, value, value}; }
  // Some corner is rounded: a radius above zero.
  constexpr bool any_positive() const {
    return top_left > 0 || top_right > 0 || bottom_right > 0 || bottom_left > 0;
  }
  friend constexpr bool operator==(const Corners&, const Corners&) = default;
};

// A length as styles give it: resolved against the rem size or a parent's size at layout.
struct Length {
  enum class Kind { Auto, Px, Rems, Fraction };
  Kind kind = Kind::Auto;
  float value = 0; // pixels, rems, or a fraction of the reference length (0.5 = half)

  friend constexpr bool operator==(const Length&, const Length&) = default;
};

constexpr Length px(float pixels) {
  return {Length::Kind::Px, pixels};
}
constexpr Length rems(float count) {
  return {Length::Kind::Rems, count};
}
constexpr Length relative(float fraction) {
  return {Length::Kind::Fraction, fraction};
}
constexpr Length pct(float percent) {
  return {Length::Kind::Fraction, percent / 100};
}
inline constexpr Length auto_length{Length::Kind::Auto, 0};

// "x,y wxh" with each number in its shortest exact form: "0,12.5 100x40".
std::string to_string(const Bounds& bounds);

// Snaps a logical length to the nearest whole device pixel at the given scale.
float round_to_device(float logical, float scale);

} // namespace ui
