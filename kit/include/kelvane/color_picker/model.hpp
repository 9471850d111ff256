// kelvane/color_picker/model.hpp: the colour picker's colour as the user edits it.
//
// HSV is the primary state: it keeps the hue of greys and the saturation of black, which
// RGB bytes cannot hold, so moving out of a grey or black restores them. RGB is what is
// reported; a change counts only when the three bytes change. Each edit returns whether
// it did, so the picker knows when to report. Single-threaded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <kelvane/color_picker/hue_strip.hpp>
#include <ui/geometry.hpp>

namespace kelvane::color_picker {

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
  // Red in the lowest byte.
  std::uint32_t packed() const { return red | green << 8 | blue << 16; }
  static Rgb from_packed(std::uint32_t word) {
    return {static_cast<std::uint8_t>(word & 0xff), static_cast<std::uint8_t>(word >> 8 & 0xff),
            static_cast<std::uint8_t>(word >> 16 & 0xff)};
  }
  friend bool operator==(Rgb, Rgb) = default;
};

struct Hsv {
  float hue = 0;        // degrees, 0..360
  float saturation = 0; // 0..1
  float value = 0;      // 0..1
  friend bool operator==(Hsv, Hsv) = default;
};

std::uint32_t rgb_from_hsv(Hsv hsv);
// The HSV for `packed`; `previous` unchanged when it already gives these bytes, its hue
// kept for greys, its hue and saturation kept for black.
Hsv hsv_from_rgb(Hsv previous, std::uint32_t packed);

enum class Surface : std::uint8_t { HueStrip, Area };

// "#RRGGBB", upper case.
std::string hex_text(Rgb rgb);

class ColorModel {
 public:
  explicit ColorModel(Rgb initial = {});

  Rgb rgb() const { return rgb_; }
  Hsv hsv() const { return hsv_; }

  // A key step: on the strip the hue moves by 1 degree (10 large) and stops at 0 and 360;
  // on the area saturation (dx) and value (dy) move by 0.01 (0.10 large).
  bool step(Surface surface, float dx, float dy, bool large);
  // A press or drag at `point` on a surface laid out at `bounds`.
  bool set_from_pointer(Surface surface, ui::Point point, const ui::Bounds& bounds);
  // Live typing: applies only a six-digit colour (after any "#").
  bool apply_hex_input(std::string_view text);
  // The field's commit: three or six digits. The field should then show hex_text(rgb()).
  bool commit_hex(std::string_view text);
  // The owner's colour, set from outside: the previous hue is kept for greys.
  bool set_rgb(Rgb rgb);

 private:
  bool store_hsv(Hsv hsv);
  bool store_rgb(Rgb rgb);

  Hsv hsv_;
  Rgb rgb_;
};

} // namespace kelvane::color_picker
