// The gallery's floating pieces: tooltips on icon buttons, a popover, and a colour
// picker. The picker is an entity the page keeps in an application global.
#pragma once

#include <optional>

#include <kelvane/button/button.hpp>
#include <kelvane/color_picker/view.hpp>
#include <kelvane/overlay/popover.hpp>
#include <kelvane/overlay/tooltip.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kit_gallery {

// Shows three icon buttons with tooltips, a button that opens a popover, and a framed colour
// picker below them. The picker is made on the first render and held in the application global, so
// later renders show the same entity with the colour it has by then. The buttons, tooltips and
// popover are built anew on each render. The pose works on the laid-out page by element id, and
// its steps build on one another: colour, popover, then the resting pointer.
struct FloatingDemo {
  std::optional<ui::Entity<kelvane::color_picker::ColorPicker>> picker;
};

inline ui::Div floating_page(ui::Window& window, ui::App& app) {
  using kelvane::button::Button;
  using kelvane::button::ButtonKind;
  using kelvane::button::IconButton;
  using kelvane::overlay::tooltip::attach_to_icon_button;
  namespace icon = kelvane::icon;
  namespace cp = kelvane::color_picker;
  const kelvane::theme::ThemeColors& t = kelvane::theme::Theme::global(app).colors;

  FloatingDemo& demo = app.default_global<FloatingDemo>();
  // Without this test each render would make a new picker and throw away the colour chosen in the
  // old one.
  if (!demo.picker) {
    demo.picker = app.new_entity<cp::ColorPicker>([&](ui::Context<cp::ColorPicker>& cx) {
      // The starting colour is also the third swatch, so the picker opens on a colour that its own
      // swatch row offers.
      return cp::ColorPicker::create("gallery-color-picker", cp::Rgb{0x1A, 0x7F, 0x37}, window, cx)
          .framed(true)
          .swatches({cp::Rgb{0xE5, 0x48, 0x4D}, cp::Rgb{0xF5, 0xA5, 0x24}, cp::Rgb{0x1A, 0x7F, 0x37},
                     cp::Rgb{0x20, 0x6C, 0xE0}, cp::Rgb{0x8E, 0x4E, 0xC6}, cp::Rgb{0x60, 0x60, 0x60}});
    });
  }

  ui::Div tooltips = ui::div();
  tooltips.flex_row().gap(ui::px(8)).items_center();
  // The tooltip and the button it wraps have separate ids. The pose looks for the button's id, so
  // that is the one to keep stable.
  tooltips.child(attach_to_icon_button("gallery-tip-previous", "Previous song",
                                       IconButton("gallery-previous", icon::IconName::ChevronLeft)
                                           .kind(ButtonKind::Tonal)));
  tooltips.child(attach_to_icon_button("gallery-tip-shuffle", "Shuffle the queue",
                                       IconButton("gallery-shuffle", icon::IconName::Refresh)
                                           .kind(ButtonKind::Tonal)));
  tooltips.child(attach_to_icon_button("gallery-tip-next", "Next song",
                                       IconButton("gallery-next", icon::IconName::ChevronRight)
                                           .kind(ButtonKind::Tonal)));

  // The div is moved into the popover as its trigger and must not be used after that. The button
  // inside keeps its own id, which the pose clicks.
  ui::Div trigger = ui::div();
  trigger.id("gallery-popover-trigger").child(
      Button("gallery-popover-button", "Sort by").kind(ButtonKind::Outlined)
          .trailing_icon(icon::IconName::ChevronDown));
  kelvane::overlay::popover::Popover popover =
      kelvane::overlay::popover::Popover("gallery-popover", std::move(trigger))
          .content([](kelvane::overlay::popover::PopoverHandle, ui::Window&, ui::App& cx) {
            // Looks the theme up through the context it is handed instead of capturing `t`: the
            // content may be built after this render has returned, and then follows the theme in
            // force at that time.
            const kelvane::theme::ThemeColors& c = kelvane::theme::Theme::global(cx).colors;
            // Wraps the div in the general element type, so the popover need not know what its
            // content is made of.
            return ui::into_any_element(
                ui::div()
                    .w(ui::px(220))
                    .p(ui::px(12))
                    .flex_col()
                    .gap(ui::px(8))
                    .child(ui::div().text_color(c.on_surface_variant).child("Sort the library by"))
                    .child(ui::div().child("Title"))
                    .child(ui::div().child("Artist, then album"))
                    .child(ui::div().child("Date added")));
          });

  // The local divs and the popover are moved into the layout, but the picker is passed from the
  // global without a move, because the global must still hold it for the next render.
  return std::move(
      ui::div()
          .flex_col()
          .gap(ui::px(28))
          .p_t(ui::px(40))
          .child(ui::div().text_color(t.on_surface_variant).child(
              "Tooltips on icon buttons, a popover, and the colour picker"))
          .child(ui::div()
                     .flex_row()
                     .gap(ui::px(40))
                     .items_center()
                     .child(std::move(tooltips))
                     .child(std::move(popover)))
          .child(ui::div().p_t(ui::px(160)).child(*demo.picker)));
}

inline void pose_floating(ui::test::TestWindow<ui::widgets::Root>& window, ui::test::TestApp& app) {
  // A colour chosen on the area, the popover open, then the pointer resting on a tooltip.
  const ui::Bounds area = window.bounds_of("area");
  // Fractions of the measured size keep the point inside the area whatever its size: in an area
  // 200 px wide and 100 px high it is 140 px from the left and 30 px from the top.
  window.simulate_click({area.left() + area.size.width * 0.7f, area.top() + area.size.height * 0.3f});
  window.simulate_click(window.bounds_of("gallery-popover-button").center());
  // Gives the popover 300 ms of test time before the pointer leaves its button.
  app.advance_clock(std::chrono::milliseconds(300));
  // The pointer move comes last because an earlier one would be undone by the clicks, which take
  // place elsewhere on the page.
  window.simulate_mouse_move(window.bounds_of("gallery-shuffle").center());
  // The time must pass after the move, with the pointer at rest over the button; time spent before
  // it does not count towards the tooltip.
  app.advance_clock(std::chrono::milliseconds(400));
}

} // namespace kit_gallery
