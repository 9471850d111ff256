// ui/color.hpp: colours as HSLA (what styles use) and sRGB (what the renderer uses).
//
// The hue is in turns: 0 is red, 1/3 green, 2/3 blue. Every channel is a float in [0, 1].
#pragma once

#include <cstdint>

namespace ui {

struct Rgba;

struct Hsla {
  float h = 0;
  float s = 0;
  float l = 0;
  float a = 0;

  Hsla opacity(float factor) const { return {h, s, l, a * factor}; } // alpha × factor
  Rgba to_rgba() const;

  friend constexpr bool operator==(const Hsla&, const Hsla&) = default;
};

struct Rgba {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;

  Hsla to_hsla() const;

  friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

constexpr Hsla hsla(float h, float s, float l, float a) {
  return {h, s, l, a};
}
Hsla rgb(std::uint32_t rrggbb);    // opaque
Hsla rgba(std::uint32_t rrggbbaa); // alpha in the low byte
constexpr Hsla transparent_black() {
  return {0, 0, 0, 0};
}
constexpr Hsla black() {
  return {0, 0, 0, 1};
}
constexpr Hsla white() {
  return {0, 0, 1, 1};
}

} // namespace ui
