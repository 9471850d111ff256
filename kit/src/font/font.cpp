/*
 * Computes how far to raise text so that its letters look centred in the line.
 */
#include <kelvane/font.hpp>

#include <cmath>

#include <ui/text.hpp>

namespace kelvane::font {

// With 1000 units per em, ascent 900, descent -200, cap height 700, x-height 500 and size 10, this
// gives (9 - 2 - 6) / 2 = 0.5. Negative results become 0.
float cap_center_offset(const ui::FontMetrics& m, float font_size) {
  if (!(m.units_per_em > 0)) return 0.0f;
  const float scale = font_size / m.units_per_em;
  const float ascent = m.ascent * scale;
  const float descent = std::fabs(m.descent * scale);
  const float letters = (m.cap_height + m.x_height) * scale / 2.0f;
  const float offset = (ascent - descent - letters) / 2.0f;
  return offset > 0.0f ? offset : 0.0f;
}

float cap_center_offset(ui::Window& window, float font_size) {
  ui::TextSystem& text = window.text_system();
  const ui::FontId id = text.resolve_font(window.text_style().font);
  return cap_center_offset(text.metrics(id), font_size);
}

} // namespace kelvane::font
