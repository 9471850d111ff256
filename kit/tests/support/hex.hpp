// Colours as the tests write them: 8-bit sRGB hex and an alpha.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include <kelvane/color.hpp>

namespace kelvane::test {

inline std::string hex_of(ui::Hsla color) {
  const ui::Rgba c = color::hsla_to_rgba(color);
  auto byte = [](float v) { return static_cast<int>(std::lround(v * 255.0f)); };
  return fmt::format("#{:02X}{:02X}{:02X}", byte(c.r), byte(c.g), byte(c.b));
}

inline ui::Hsla hsla_hex(std::uint32_t rrggbb, float alpha = 1.0f) {
  return color::rgba_to_hsla(color::rgb_hex(rrggbb, alpha));
}

} // namespace kelvane::test
