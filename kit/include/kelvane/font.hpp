// kelvane/font.hpp: the vertical shift that centres letters optically in a box.
#pragma once

#include <ui/window.hpp>

namespace kelvane::font {

// How far (px, never negative) the middle of the letters, taken halfway between cap
// height and x height, lies below the middle of the ascent–descent box, for the
// window's current text style at `font_size` px. Labels move up by it.
float cap_center_offset(ui::Window& window, float font_size);

// The same from a font's metrics in font units.
float cap_center_offset(const ui::FontMetrics& metrics, float font_size);

} // namespace kelvane::font
