// The gallery's foundation page (theme, colours, icons, chips, fonts) and the view that
// shows one page at a time under a row of page names.
#pragma once

#include <string>
#include <vector>

#include <kelvane/color_picker/view.hpp>
#include <kelvane/fonts.hpp>
#include <kelvane/icon.hpp>
#include <kelvane/kbd/kbd.hpp>
#include <kelvane/theme/control_colors.hpp>
#include <kelvane/theme/picker.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/ui.hpp>


namespace kit_gallery {

// Lays out the installed theme's colours, accent palettes, icons, shortcut chips, hue strip, theme
// picker and fonts as one column of captioned sections. The page function fills a container for
// each topic and hands it to a section, which supplies the small heading. Colours are read from
// the theme on each render, so a different theme shows the next time the page is drawn. The one
// thing kept between renders is the picker's chosen index, which its callback writes to an
// application global.
inline ui::Div section(std::string title, const kelvane::theme::ThemeColors& t) {
  return std::move(ui::div()
                       .flex_col()
                       .gap(ui::px(8))
                       .child(ui::text(ui::SharedString(std::move(title)))
                                  .text_size(ui::px(12))
                                  .text_color(t.on_surface_variant)));
}

// The outline border keeps a swatch visible when its colour equals the surface behind it, as
// happens when the surface colour itself is shown.
inline ui::Div swatch(ui::Hsla color, const kelvane::theme::ThemeColors& t, float size = 22) {
  return std::move(ui::div().size(ui::px(size)).rounded(ui::px(4)).bg(color).border(1).border_color(
      t.outline));
}

// The preset the theme picker shows as chosen; kept across pages and renders.
struct FoundationChoices {
  // Zero-based index into `theme::presets()`, so the page starts with the third preset marked. It
  // sets the mark in the picker; the callback below stores it and redraws, and installs no theme.
  std::size_t preset = 2;
};

inline ui::Div foundation_page(ui::Window& window, ui::App& app) {
  using namespace kelvane;
  const theme::Theme& installed = theme::Theme::global(app);
  const theme::ThemeColors& t = installed.colors;
  const bool dark = installed.is_dark();

  ui::Div colours = ui::div();
  colours.flex_row().flex_wrap().gap(ui::px(4));
  // Walks the theme's own array, so a colour added to that array gets its swatch without a change
  // here.
  for (ui::Hsla c : t.as_array()) colours.child(swatch(c, t));

  ui::Div accents = ui::div();
  accents.flex_col().gap(ui::px(4));
  // In each pair the seed comes first and the colour for text on it second; the loop unpacks them
  // in that order.
  const std::pair<ui::Hsla, ui::Hsla> seeds[] = {{t.primary, t.on_primary},
                                                 {t.error, t.on_error},
                                                 {t.warning, t.on_warning},
                                                 {t.success, t.on_success}};
  for (auto [seed, label] : seeds) {
    // The palette also depends on the text colour and on the mode, so one seed gives different
    // rows in the light and dark themes.
    const theme::AccentPalette p = theme::accent_palette(seed, label, t.on_surface, dark);
    ui::Div row = ui::div();
    row.flex_row().gap(ui::px(4));
    // Thirteen colours in a fixed order, which makes the four rows line up by role. At 18 px each
    // with 4 px gaps a row is 13 × 18 + 12 × 4 = 282 px wide.
    for (ui::Hsla c : {p.solid, p.on_solid, p.solid_hover, p.solid_pressed, p.content,
                       p.ghost_hover, p.ghost_pressed, p.tonal, p.tonal_hover, p.tonal_pressed,
                       p.border, p.border_hover, p.border_pressed})
      row.child(swatch(c, t, 18));
    accents.child(std::move(row));
  }

  ui::Div icons = ui::div();
  icons.flex_row().flex_wrap().gap(ui::px(10));
  // The cast relies on the icon names being numbered from 0 to `kIconCount` - 1 without gaps.
  for (std::size_t i = 0; i < icon::kIconCount; ++i)
    icons.child(icon::icon(static_cast<icon::IconName>(i), ui::px(24), t.on_surface));

  ui::Div chips = ui::div();
  chips.flex_row().flex_wrap().gap(ui::px(12)).items_center();
  // "Ctrl++" is the awkward case: its last plus is the key and not a separator, so splitting at
  // each plus would lose it.
  for (const char* shortcut : {"Ctrl+K", "Ctrl+Shift+P", "Ctrl++", "Alt+F4", "Esc", "PgDn"})
    chips.child(kbd::Kbd(shortcut));

  ui::Div fonts = ui::div();
  fonts.flex_col().gap(ui::px(4)).text_color(t.on_surface);
  for (std::string_view family : {fonts::kMonaSans, fonts::kBeVietnamPro}) {
    for (float weight : {400.0f, 500.0f, 600.0f}) {
      // The view becomes a `std::string` so that + can join it, and the weight an int so that it
      // prints as 400 and not 400.000000. Two families in three weights give six lines.
      fonts.child(ui::text(ui::SharedString(std::string(family) + " " +
                                            std::to_string(static_cast<int>(weight)) +
                                            ": Tiếng Việt có dấu, 0123456789"))
                      .font_family(ui::SharedString(family))
                      .font_weight(ui::FontWeight{weight})
                      .text_size(ui::px(15)));
    }
  }

  // The picker takes its handler through a shared pointer. The handler captures nothing and
  // reaches the global through its own context, so it does not depend on this render's locals.
  auto choose = std::make_shared<ui::Fn<void(std::size_t, ui::Window&, ui::App&)>>(
      [](std::size_t index, ui::Window& w, ui::App& cx) {
        cx.default_global<FoundationChoices>().preset = index;
        w.refresh();
      });
  // The index is read again on each render, which is how a choice gets back to the picker. On the
  // first render the global is made with its default.
  theme::picker::ThemePicker picker =
      theme::picker::ThemePicker("gallery-theme-preset")
          .options(theme::presets())
          .selected(app.default_global<FoundationChoices>().preset)
          .on_change(std::move(choose));
  (void)window;

  // The order of the children is the order on the page. The containers are moved in, so none of
  // them can be used after this statement.
  return std::move(
      ui::div()
          .flex_col()
          .gap(ui::px(18))
          .child(std::move(section("Theme colours", t).child(std::move(colours))))
          .child(std::move(section("Accent palettes", t).child(std::move(accents))))
          .child(std::move(section("Icons", t).child(std::move(icons))))
          .child(std::move(section("Shortcut chips", t).child(std::move(chips))))
          .child(std::move(section("Hue strip", t)
                               .child(ui::div()
                                          .id("hue-strip")
                                          .flex_row()
                                          .w(ui::px(360))
                                          .h(ui::px(14))
                                          .children(color_picker::ColorPicker::hue_segments(6)))))
          .child(std::move(section("Theme picker", t).child(std::move(picker))))
          .child(std::move(section("Fonts", t).child(std::move(fonts)))));
}

} // namespace kit_gallery
