// kelvane/color.hpp: the colour arithmetic the kit's theme is built on.
//
// Configuration colours are gamma-encoded sRGB (ui::Rgba, channels in 0..1); the UI
// framework takes HSLA with the hue in turns (ui::Hsla). New colours are made only by
// mixing in Oklab with premultiplied alpha, never by sRGB arithmetic. All arithmetic is
// single precision. Pure functions, callable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <ui/color.hpp>

namespace kelvane::color {

struct Oklab {
  float l = 0; // lightness
  float a = 0;
  float b = 0;
  float alpha = 0;
};

// `v` within 0..1; NaN stays out of the comparisons and becomes 0.
constexpr float clamp01(float v) {
  if (!(v > 0.0f)) return 0.0f;
  return v < 1.0f ? v : 1.0f;
}

// Alpha passes through unchanged.
Oklab srgb_to_oklab(ui::Rgba color);
// Every channel, alpha included, clamped to 0..1 (out-of-gamut colours clamp per channel).
ui::Rgba oklab_to_srgb(Oklab color);

// The standard conversions between the two forms, hue in turns. A hue that is not a
// number counts as red; channels are clamped to 0..1.
ui::Rgba hsla_to_rgba(ui::Hsla color);
ui::Hsla rgba_to_hsla(ui::Rgba color);

// `first` and `second` mixed in Oklab with premultiplied alpha, `weight` on the first:
// mixing with transparent black at weight w keeps the colour and multiplies its alpha by
// w. Two transparent inputs give transparent black.
ui::Hsla mix_oklab(ui::Hsla first, ui::Hsla second, float weight);
ui::Hsla mix_oklab(ui::Rgba first, ui::Rgba second, float weight);

// "#1A2b3C", "fff": red, green, blue. Nothing for any other text.
std::optional<std::array<std::uint8_t, 3>> parse_hex(std::string_view text);

// An opaque 0xRRGGBB colour as RGBA, each channel n / 255.
constexpr ui::Rgba rgb_hex(std::uint32_t rrggbb, float alpha = 1.0f) {
  return {static_cast<float>(rrggbb >> 16 & 0xff) / 255.0f,
          static_cast<float>(rrggbb >> 8 & 0xff) / 255.0f,
          static_cast<float>(rrggbb & 0xff) / 255.0f, alpha};
}

// The Oklab lightness of an HSLA colour.
float oklab_lightness(ui::Hsla color);
// The label colour for a fill: white when its Oklab lightness is below 0.7 (or not a
// number), black otherwise.
ui::Hsla label_color_for(ui::Hsla fill);

} // namespace kelvane::color
