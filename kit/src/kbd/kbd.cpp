/*
 * Draws a keyboard shortcut as a row of key caps. The constructor splits the text into keys with
 * split_shortcut; render then swaps known names for symbols through glyph_parts and puts each
 * label in a bordered box. Cap sizes are in rems while the letters follow the theme's text size.
 * Rendering clears the keys, so a Kbd is good for one render.
 */
#include <kelvane/kbd/kbd.hpp>

#include <array>
#include <string>
#include <utility>

#include <base/ascii.hpp>
#include <kelvane/font.hpp>
#include <kelvane/kbd/shortcut.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/elements/text.hpp>

namespace kelvane::kbd {

// Letter case is ignored but the whole name must match: "Shift" gives ⇧, while "F5" gives nullopt.
// The returned view points at static text, so it may be kept.
std::optional<std::string_view> key_glyph(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kGlyphs{{
      {"up", "↑"},    {"down", "↓"}, {"left", "←"},  {"right", "→"}, {"tab", "⇥"},
      {"esc", "⎋"},   {"del", "⌦"},  {"enter", "↵"}, {"shift", "⇧"}, {"alt", "⌥"},
      {"ctrl", "⌃"},  {"meta", "◆"}, {"cmd", "⌘"},   {"win", "⊞"},
  }};
  const std::string lower = base::ascii::lower(name);
  for (const auto& [key, glyph] : kGlyphs)
    if (key == lower) return glyph;
  return std::nullopt;
}

// Gives one label per part in the same order. A part with no symbol keeps its spelling, so "Ctrl"
// and "K" become "⌃" and "K"; with glyphs off, all parts stay as written.
std::vector<ui::SharedString> Kbd::glyph_parts(std::span<const ui::SharedString> parts,
                                               bool glyphs) {
  std::vector<ui::SharedString> labels;
  if (parts.empty()) return labels;
  labels.reserve(parts.size());
  for (const ui::SharedString& part : parts) {
    const std::optional<std::string_view> glyph =
        glyphs ? key_glyph(part.view()) : std::optional<std::string_view>();
    labels.push_back(glyph ? ui::SharedString(*glyph) : part);
  }
  return labels;
}

Kbd::Kbd(std::string_view shortcut) {
  for (std::string& part : split_shortcut(shortcut)) keys_.emplace_back(std::move(part));
}

ui::Div Kbd::render(ui::Window& window, ui::App& app) && {
  const theme::Theme& installed = theme::Theme::global(app);
  const theme::ThemeColors& t = installed.colors;
  const float text_size = installed.config.text_size * 13.0f / 14.0f;
  // Measured at the reduced size that the caps use, because the offset grows with the font size.
  const float offset = font::cap_center_offset(window, text_size);
  const ui::Hsla cap_background = installed.is_dark() ? t.neutral_alpha_200 : t.neutral_alpha_100;

  ui::Div row = ui::div();
  // No growing or shrinking, so the row keeps its natural width inside a flex parent.
  row.flex_row().flex_grow(0).flex_shrink(0).flex_basis(ui::auto_length).items_center().gap(
      ui::rems(0.25f));
  // The labels are a fresh vector, so moving the strings out below does not touch keys_.
  for (ui::SharedString& key : glyph_parts(keys_, glyphs_)) {
    // The minimum width equals the height, so a cap with one narrow letter is not taller than it
    // is wide. With a rem of 16 px, that is 20 px, with 5 px of padding on the left and right.
    row.child(ui::div()
                  .flex_row()
                  .h(ui::rems(1.25f))
                  .min_w(ui::rems(1.25f))
                  .p_l(ui::rems(0.3125f))
                  .p_r(ui::rems(0.3125f))
                  .center()
                  .rounded(ui::rems(0.25f))
                  .bg(cap_background)
                  .border(1)
                  .border_color(t.surface_variant)
                  .text_size(ui::px(text_size))
                  .line_height(ui::rems(1))
                  .whitespace_nowrap()
                  .text_color(t.on_surface_variant)
                  // Moved up so that capitals sit in the optical middle of the cap.
                  .child(ui::div().relative().top(ui::px(-offset)).child(ui::text(std::move(key)))));
  }
  keys_.clear();
  return row;
}

ui::AnyElement Kbd::into_any_element() && {
  return ui::into_any_element(std::move(*this));
}

} // namespace kelvane::kbd
