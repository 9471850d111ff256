// The gallery's basic controls: buttons, icon buttons, checkboxes and radios in each of
// their states. Their choices live in keyed state of the window, so the section needs no
// field of the gallery view.
#pragma once

#include <memory>
#include <string>

#include <kelvane/badge/badge.hpp>
#include <kelvane/button/button.hpp>
#include <kelvane/checkbox/checkbox.hpp>
#include <kelvane/effect/ink.hpp>
#include <kelvane/focus.hpp>
#include <kelvane/progress/progress.hpp>
#include <kelvane/radio/radio.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kit_gallery {

// The check starts as Indeterminate so that the cycling checkbox shows its third state before
// anyone clicks; radio is an index into the group's options.
struct ControlsChoices {
  kelvane::checkbox::CheckState check = kelvane::checkbox::CheckState::Indeterminate;
  std::size_t radio = 0;
  int clicks = 0;
};

// The row wraps, so a narrow window breaks it into lines instead of cutting controls off. The
// auto-wrapping temporary is moved out and returned by value, and callers may still override
// settings such as the gap.
inline ui::Div controls_row() {
  return std::move(ui::div().flex_row().flex_wrap().items_center().gap(ui::px(10)));
}

// Builds the rows from a copy of the stored choices, then stacks them under their headings. Clicks
// update the stored choices and notify, and the next build shows the result.
inline ui::Div controls_section(ui::Window& window, ui::App& app) {
  using namespace kelvane;
  using button::Button;
  using button::ButtonKind;
  using button::ButtonSize;
  using button::IconButton;
  using checkbox::CheckState;
  const theme::ThemeColors& t = theme::Theme::global(app).colors;
  ui::Entity<ControlsChoices> choices = window.use_keyed_state<ControlsChoices>(
      ui::ElementId("gallery-controls"), app,
      [](ui::Context<ControlsChoices>&) { return ControlsChoices{}; });
  // A snapshot for drawing; the handlers below hold the entity and change that instead.
  const ControlsChoices now = choices.read(app);

  ui::Div kinds = controls_row();
  const std::pair<const char*, ButtonKind> kind_list[] = {
      {"Filled", ButtonKind::Filled},     {"Tonal", ButtonKind::Tonal},
      {"Outlined", ButtonKind::Outlined}, {"Dashed", ButtonKind::Dashed},
      {"Elevated", ButtonKind::Elevated}, {"Text", ButtonKind::Text}};
  // The enum value is part of the id, so the six buttons made in this loop stay distinct although
  // they share a name.
  for (auto [name, kind] : kind_list)
    kinds.child(Button(ui::ElementId("gallery-kind", static_cast<std::int64_t>(kind)), name).kind(kind));
  kinds.child(Button("gallery-error", "Delete")
                  .variant({button::Role::Error})
                  .icon(icon::IconName::Close));
  kinds.child(Button("gallery-neutral", "Neutral")
                  .kind(ButtonKind::Outlined)
                  .variant({button::Neutral{}})
                  .trailing_icon(icon::IconName::ChevronDown));

  ui::Div states = controls_row();
  // Holds the entity by value because the button keeps the handler after this function returns. It
  // increments the stored count, not the copy in now, so two clicks before a redraw still add 2.
  auto count = [choices](const ui::ClickEvent&, ui::Window&, ui::App& cx) {
    choices.update(cx, [](ControlsChoices& c, ui::Context<ControlsChoices>& ccx) {
      ++c.clicks;
      ccx.notify();
    });
  };
  states.child(Button("gallery-rest", ui::SharedString("Clicked " + std::to_string(now.clicks)))
                   .on_click(count));
  // "Hovered", "Pressed" and "Focused" have no setting that forces the look: it comes from the
  // real input sent by pose_controls, and in normal use they are plain buttons. The ids of the
  // first two are looked up there, and "Focused" has to stay right after "Pressed" for the Tab key
  // to reach it.
  states.child(Button("gallery-hover", "Hovered").kind(ButtonKind::Tonal));
  states.child(Button("gallery-press", "Pressed").kind(ButtonKind::Outlined));
  states.child(Button("gallery-focus", "Focused").icon(icon::IconName::Check));
  // From here on the look is set on the button itself, so it shows without any input.
  states.child(Button("gallery-disabled", "Disabled").disabled(true));
  states.child(Button("gallery-disabled-text", "Disabled").kind(ButtonKind::Text).disabled(true));
  states.child(Button("gallery-loading", "Loading").loading(true));
  states.child(Button("gallery-selected", "Selected").kind(ButtonKind::Elevated).selected(true));

  ui::Div icons = controls_row();
  icons.child(IconButton("gallery-icon-large", icon::IconName::Settings).size(ButtonSize::Large));
  // No size is given, so this one shows the default between the large and the small button.
  icons.child(IconButton("gallery-icon-medium", icon::IconName::Settings));
  icons.child(IconButton("gallery-icon-small", icon::IconName::Settings).size(ButtonSize::Small));
  icons.child(IconButton("gallery-icon-tonal", icon::IconName::Search).kind(ButtonKind::Tonal));
  icons.child(IconButton("gallery-icon-outlined", icon::IconName::Copy).kind(ButtonKind::Outlined));
  icons.child(IconButton("gallery-icon-text", icon::IconName::Close).kind(ButtonKind::Text));
  icons.child(IconButton("gallery-icon-elevated", icon::IconName::Save).kind(ButtonKind::Elevated));
  icons.child(IconButton("gallery-icon-disabled", icon::IconName::Refresh).disabled(true));
  icons.child(IconButton("gallery-icon-loading", icon::IconName::Refresh).loading(true));
  icons.child(Button("gallery-small", "Small").size(ButtonSize::Small));
  icons.child(Button("gallery-large", "Large").size(ButtonSize::Large));

  ui::Div checks = controls_row();
  // Replaces the gap of 10 that controls_row has set.
  checks.gap(ui::px(24)).p_l(ui::px(10));
  // The checkbox works out the next state and passes it in; the handler just stores it, so the
  // order of the cycle is not decided here.
  checks.child(checkbox::Checkbox("gallery-check-cycle")
                   .label("Cycles")
                   .state(now.check)
                   .on_change([choices](CheckState next, ui::Window&, ui::App& cx) {
                     choices.update(cx, [next](ControlsChoices& c, ui::Context<ControlsChoices>& ccx) {
                       c.check = next;
                       ccx.notify();
                     });
                   }));
  // This and the checkboxes and single radios after it have no handler and a fixed state, so each
  // build draws them the same way.
  checks.child(checkbox::Checkbox("gallery-check-off").label("Off"));
  checks.child(checkbox::Checkbox("gallery-check-on").label("On").state(CheckState::Checked));
  checks.child(checkbox::Checkbox("gallery-check-error").label("Error").tone(1).state(CheckState::Checked));
  checks.child(checkbox::Checkbox("gallery-check-disabled")
                   .label("Disabled")
                   .state(CheckState::Checked)
                   .disabled(true));
  checks.child(radio::Radio("gallery-radio-on").label("Radio").selected(true));
  checks.child(radio::Radio("gallery-radio-off").label("Off"));
  checks.child(radio::Radio("gallery-radio-disabled").label("Disabled").selected(true).disabled(true));

  // The radio group takes its handler through a shared pointer here. The lambda captures the
  // entity by value, since it is called long after this function has returned.
  auto pick = std::make_shared<ui::Fn<void(std::size_t, ui::Window&, ui::App&)>>(
      [choices](std::size_t index, ui::Window&, ui::App& cx) {
        choices.update(cx, [index](ControlsChoices& c, ui::Context<ControlsChoices>& ccx) {
          c.radio = index;
          ccx.notify();
        });
      });
  ui::Div group = controls_row();
  // The true disables the third option. The selection comes from the stored index, so a pick shows
  // after the notify has led to a new build.
  group.child(radio::RadioGroup("gallery-radio-group")
                  .items({{"First"}, {"Second"}, {"Third (disabled)", true}})
                  .selected(now.radio)
                  .on_change(pick));

  using progress::Mode;
  ui::Div bars = ui::div();
  // The fixed width gives the bars a length to fill; their values are fractions, so 0.4 fills 120
  // of the 300.
  bars.flex_col().gap(ui::px(8)).w(ui::px(300));
  bars.child(progress::ProgressBar("gallery-bar-0").value(0.0f));
  bars.child(progress::ProgressBar("gallery-bar-40").value(0.4f));
  bars.child(progress::ProgressBar("gallery-bar-reversed").value(0.25f).reversed(true).tone(3));
  // An indeterminate bar has no value to show, so none is set.
  bars.child(progress::ProgressBar("gallery-bar-busy").mode(Mode::Indeterminate).tone(1));
  ui::Div rings = controls_row();
  rings.child(progress::ProgressCircular("gallery-ring-70").value(0.7f));
  rings.child(progress::ProgressCircular("gallery-ring-busy").mode(Mode::Indeterminate).tone(2));
  rings.child(button::spinner(1.5f, t.on_surface, app));
  // The strip is the positioned parent for the ink and draws the outline the ink lies along. Start
  // 40 and length 60 put the ink from 40 to 100 on a strip 160 wide.
  rings.child(ui::div()
                  .id("gallery-ink-strip")
                  .relative()
                  .w(ui::px(160))
                  .h(ui::px(28))
                  .border_b(1)
                  .border_color(t.outline)
                  .child(effect::ripple::ink(
                      {.id = "gallery-ink", .start = 40, .length = 60, .thickness = 3}, window,
                      app)));
  ui::Div badges = controls_row();
  // Two styles times four tones give eight badges: first four plain ones reading "Mode", then four
  // outlined ones reading "Ctrl+K".
  for (bool outlined : {false, true})
    for (auto tone : {badge::BadgeTone::Primary, badge::BadgeTone::Error, badge::BadgeTone::Warning,
                      badge::BadgeTone::Success})
      badges.child(badge::Badge{400.0f, outlined ? "Ctrl+K" : "Mode", outlined, tone});
  // The badges join the column of bars, so they wrap within its width of 300. The move leaves
  // badges empty for further use.
  bars.child(std::move(badges));
  ui::Div indicators = controls_row();
  indicators.gap(ui::px(24)).child(std::move(bars)).child(std::move(rings));

  // Each row is moved into the tree, so nothing may be added to it after this point. The order of
  // the child calls is the order on screen, and also the order in which controls follow each
  // other.
  return std::move(ui::div()
                       .flex_col()
                       .gap(ui::px(10))
                       .child(ui::text("Buttons").text_size(ui::px(12)).text_color(t.on_surface_variant))
                       .child(std::move(kinds))
                       .child(std::move(states))
                       .child(std::move(icons))
                       .child(ui::text("Checkboxes and radios")
                                  .text_size(ui::px(12))
                                  .text_color(t.on_surface_variant))
                       .child(std::move(checks))
                       .child(std::move(group))
                       .child(ui::text("Progress, spinner and ink")
                                  .text_size(ui::px(12))
                                  .text_color(t.on_surface_variant))
                       .child(std::move(indicators)));
}

// For the screenshot: the pointer over "Hovered", the button held on "Pressed" a little
// into its ripple, and keyboard focus on "Focused".
template <class V> void pose_controls(ui::test::TestWindow<V>& window, ui::test::TestApp& app) {
  auto centre = [](ui::Bounds b) {
    return ui::Point{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  };
  window.simulate_mouse_down(centre(window.bounds_of("gallery-press")));
  // The clock advances just here, right after the press, so the ripple is caught at 180 ms;
  // advancing it again later would show a later moment.
  app.advance_clock(std::chrono::milliseconds(180));
  // The left button is reported as still held during the move, and no mouse-up follows, so the
  // press on the first button is not ended.
  window.simulate_mouse_move(centre(window.bounds_of("gallery-hover")), ui::MouseButton::Left);
  // One Tab has to be enough: "Focused" is the next button after "Pressed" in the row. A button
  // inserted between them would take the focus instead.
  window.simulate_keystrokes("tab");
  app.run_until_parked();
}

} // namespace kit_gallery
