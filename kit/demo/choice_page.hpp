// The gallery's choice controls and sliders: segmented buttons, tabs, radio groups, the
// one- and two-thumb sliders and a theme picker, in their states. The theme-mode
// segments and the picker switch the whole gallery's theme live. The choices live in
// keyed state of the window, so the page needs no field of the gallery view.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <kelvane/radio/radio.hpp>
#include <kelvane/segmented/segmented.hpp>
#include <kelvane/slider/range.hpp>
#include <kelvane/slider/slider.hpp>
#include <kelvane/tabs/tabs.hpp>
#include <kelvane/theme/picker.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kit_gallery {

// The starting values are picked to show something at once: side_tab 1 is "Playback", size 1 is
// "Medium", and the two ends of meet are equal so that their thumbs coincide. The index fields
// count from 0 in the item lists below, so reordering a list changes what a stored index means.
struct ChoiceState {
  std::size_t layout = 0;
  std::size_t tab = 0;
  std::size_t side_tab = 1;
  std::size_t format = 0;
  std::size_t size = 1;
  float volume = 62;
  float balance = 30;
  std::pair<float, float> clip{42.5f, 187.3f};
  std::pair<float, float> meet{160, 160};
  // Empty until a preset is picked, so the picker starts with nothing marked.
  std::optional<std::size_t> preset;
};

// Builds the whole page from the current state on each call and returns it by value. Controls hold
// no choice of their own here: a change goes to a handler, which writes the state and notifies,
// and the next build shows the new value.
inline ui::Div choice_page(ui::Window& window, ui::App& app) {
  using namespace kelvane;
  const theme::Theme& installed = theme::Theme::global(app);
  const theme::ThemeColors& t = installed.colors;
  // The key identifies the state between builds, so it must stay the same and not be shared with
  // another state of this window. The lambda supplies the starting value.
  ui::Entity<ChoiceState> state = window.use_keyed_state<ChoiceState>(
      ui::ElementId("gallery-choice"), app, [](ui::Context<ChoiceState>&) { return ChoiceState{}; });
  // One copy is read up front so that every control and caption in this build shows the same
  // values. Handlers must write to the entity, since a change to this copy would be lost when the
  // function returns.
  const ChoiceState now = state.read(app);
  // Writes one field of the page's state and redraws.
  auto set = [state](auto field) {
    // The control keeps this handler after the page function has returned, so the entity handle
    // and the member pointer are captured by value. Capturing locals by reference here would leave
    // them dangling.
    return [state, field](auto value, ui::Window&, ui::App& cx) {
      (void)state.update(cx, [&](ChoiceState& s, ui::Context<ChoiceState>& scx) {
        // field is a pointer to member, so one generic handler serves indexes, floats and pairs
        // alike; value has whatever type the control passes.
        s.*field = value;
        scx.notify();
      });
    };
  };
  auto caption = [&](const char* text) {
    return std::move(ui::div().text_color(t.on_surface_variant).text_size(ui::px(13)).child(ui::text(text)));
  };
  // Returns just the heading in a column; the caller appends the captions and controls, which
  // therefore appear in the order they are added.
  auto block = [&](const char* title) {
    return std::move(ui::div().flex_col().gap(ui::px(10)).child(
        ui::div().text_size(ui::px(16)).font_weight(ui::kSemibold).child(ui::text(title))));
  };

  // Segmented buttons: the theme mode (live) and a full-width layout choice.
  const std::size_t mode = static_cast<std::size_t>(installed.config.mode);
  ui::Div segments = block("Segmented buttons");
  segments.child(caption("Theme mode: switches the gallery"));
  segments.child(button::segmented::SegmentedButtons("gallery-mode")
                     .items({"Light", "Dark", "System"})
                     .selected(mode)
                     .on_change([](std::size_t i, ui::Window&, ui::App& cx) {
                       // Just the mode is filled in. The cast is the reverse of the one that
                       // computed the selected index, so the labels and the enum must keep the
                       // same order and count.
                       theme::ThemeOverrides o;
                       o.mode = static_cast<theme::ThemeMode>(i);
                       theme::Theme::update_config(o, cx);
                     }));
  segments.child(caption("Full width, nothing selected"));
  // Neither selected nor on_change is set, so this group shows the state without a choice.
  segments.child(button::segmented::SegmentedButtons("gallery-layout-none")
                     .items({"Cards", "Grid", "List"})
                     .full_width(true));
  segments.child(button::segmented::SegmentedButtons("gallery-layout")
                     .items({"Cards", "Grid"})
                     .selected(now.layout)
                     .full_width(true)
                     .on_change(set(&ChoiceState::layout)));

  // Tabs: a strip with icons and a disabled tab, and a minimal vertical one.
  ui::Div strips = block("Tabs");
  // The third field of an item disables it, which is why "Shortcuts" in the vertical strip has to
  // spell out an empty icon before its true.
  strips.child(tabs::Tabs("gallery-tabs")
                   .items({{"Albums", icon::IconName::Circle, false},
                           {"Artists", std::nullopt, false},
                           {"Folders", std::nullopt, true},
                           {"Settings", icon::IconName::Settings, false}})
                   .selected(now.tab)
                   .font_weight(400)
                   .on_change(set(&ChoiceState::tab)));
  strips.child(ui::div().flex_row().gap(ui::px(24)).child(
      tabs::Tabs("gallery-side-tabs")
          .items({{"General"}, {"Playback"}, {"Library"}, {"Shortcuts", std::nullopt, true}})
          .selected(now.side_tab)
          .vertical(true)
          .on_change(set(&ChoiceState::side_tab))));

  // Radio groups: a column with a disabled option, a wrapping row, and a disabled group.
  ui::Div radios = block("Radio groups");
  // Here the disabled flag is an item's second field, as radio options have no icon. The second
  // group is disabled as a whole and has a fixed selection, so it needs no handler.
  radios.child(ui::div()
                   .flex_row()
                   .gap(ui::px(40))
                   .child(radio::RadioGroup("gallery-format")
                              .items({{"FLAC"}, {"MP3"}, {"Opus (not installed)", true}, {"WAV"}})
                              .selected(now.format)
                              .on_change(set(&ChoiceState::format)))
                   .child(radio::RadioGroup("gallery-off")
                              .items({{"Off"}, {"Shuffle"}})
                              .selected(1)
                              .disabled(true)));
  radios.child(radio::RadioGroup("gallery-size")
                   .items({{"Small"}, {"Medium"}, {"Large"}, {"Huge"}})
                   .selected(now.size)
                   .horizontal(true)
                   .tone(3)
                   .on_change(set(&ChoiceState::size)));

  // Sliders with their values, a second tone and a disabled one.
  char text[64];
  ui::Div sliders = block("Sliders");
  std::snprintf(text, sizeof text, "Volume %.0f", now.volume);
  sliders.child(caption(text));
  sliders.child(slider::Slider("gallery-volume")
                    .label("Volume")
                    .value(now.volume)
                    .width(ui::px(320))
                    .on_change(set(&ChoiceState::volume)));
  std::snprintf(text, sizeof text, "Balance %.1f (step 0.5, error tone)", now.balance);
  sliders.child(caption(text));
  // Steps of 0.5 need one decimal, which is what the caption above prints; a finer step would need
  // more digits there.
  sliders.child(slider::Slider("gallery-balance")
                    .value(now.balance)
                    .step(0.5f)
                    .tone(1)
                    .geometry({4, 6, 16, 17.6f, 34})
                    .width(ui::px(320))
                    .on_change(set(&ChoiceState::balance)));
  sliders.child(caption("Disabled"));
  sliders.child(slider::Slider("gallery-muted").value(40).disabled(true).width(ui::px(320)));
  sliders.child(caption("Vertical"));
  // These two share the volume and balance fields with the horizontal sliders, so dragging either
  // one moves its partner and the caption on the next build. Their ids still have to differ.
  sliders.child(ui::div()
                    .flex_row()
                    .gap(ui::px(16))
                    .child(slider::Slider("gallery-vertical")
                               .value(now.volume)
                               .horizontal(false)
                               .length(ui::px(110))
                               .on_change(set(&ChoiceState::volume)))
                    .child(slider::Slider("gallery-vertical-balance")
                               .value(now.balance)
                               .step(0.5f)
                               .tone(2)
                               .horizontal(false)
                               .length(ui::px(110))
                               .on_change(set(&ChoiceState::balance))));

  ui::Div ranges = block("Range sliders");
  std::snprintf(text, sizeof text, "Clip %.1f s to %.1f s", now.clip.first, now.clip.second);
  ranges.child(caption(text));
  // The handler receives both ends as one value and assigns the pair in a single write, so no
  // build sees a new start with an old end. The step of 0.1 matches the one decimal in the
  // caption.
  ranges.child(slider::range::RangeSlider("gallery-clip")
                   .min(0)
                   .max(245.6f)
                   .step(0.1f)
                   .start(now.clip.first)
                   .end(now.clip.second)
                   .width(ui::px(320))
                   .on_change(set(&ChoiceState::clip)));
  ranges.child(caption("Coinciding thumbs (start on top), success tone"));
  // Both ends are 160 of 200, so the two thumbs sit on the same spot, 80 % along the track.
  ranges.child(slider::range::RangeSlider("gallery-meet")
                   .min(0)
                   .max(200)
                   .start(now.meet.first)
                   .end(now.meet.second)
                   .tone(3)
                   .width(ui::px(320))
                   .on_change(set(&ChoiceState::meet)));
  ranges.child(caption("Disabled"));
  ranges.child(slider::range::RangeSlider("gallery-clip-off")
                   .start(20)
                   .end(70)
                   .disabled(true)
                   .width(ui::px(320)));

  ui::Div picker = block("Theme picker (applies the preset)");
  // The generic setter is not enough here, because a pick must both be remembered and change the
  // theme. The index is used on theme::presets() again, so the options have to be that same list
  // in the same order.
  picker.child(theme::picker::ThemePicker("gallery-choice-preset")
                   .options(theme::presets())
                   .selected(now.preset)
                   .on_change(std::make_shared<ui::Fn<void(std::size_t, ui::Window&, ui::App&)>>(
                       [state](std::size_t i, ui::Window&, ui::App& cx) {
                         (void)state.update(cx, [&](ChoiceState& s, ui::Context<ChoiceState>& scx) {
                           s.preset = i;
                           scx.notify();
                         });
                         theme::Theme::apply_preset(theme::presets()[i].overrides, cx);
                       })));

  // The finished blocks are moved into the tree and must not be used afterwards. The segments get
  // a fixed width of 320, which is what the full-width groups inside them fill.
  return std::move(ui::div()
                       .flex_col()
                       .gap(ui::px(26))
                       .child(ui::div()
                                  .flex_row()
                                  .gap(ui::px(40))
                                  .child(std::move(segments).w(ui::px(320)))
                                  .child(std::move(strips)))
                       .child(std::move(radios))
                       .child(ui::div()
                                  .flex_row()
                                  .gap(ui::px(40))
                                  .child(std::move(sliders))
                                  .child(std::move(ranges)))
                       .child(std::move(picker)));
}

// A held drag on the volume slider (started on the bare track), then keyboard focus on
// the theme-mode segments: a ring shows only while the latest input is a key.
template <class V> void pose_choice(ui::test::TestWindow<V>& window, ui::test::TestApp& app) {
  const ui::Bounds volume = window.bounds_of("gallery-volume");
  // The drag runs from 30 % to 80 % of the width at a constant height: on a slider 320 wide, from
  // 96 to 256.
  const ui::Point from{volume.origin.x + volume.size.width * 0.3f, volume.center().y};
  window.simulate_mouse_move(from);
  window.simulate_mouse_down(from);
  window.simulate_mouse_move({volume.origin.x + volume.size.width * 0.8f, from.y},
                             ui::MouseButton::Left);
  // The keys come after the mouse moves because the latest input decides whether the ring shows.
  // The right and left presses cancel out, so the gallery ends in the mode it started with.
  window.simulate_keystrokes("tab");   // onto the selected mode segment
  window.simulate_keystrokes("right"); // a ring on the next one (the mode follows)
  window.simulate_keystrokes("left");  // and back
  // Moves the test clock on before the pending work is run, so that timed changes started by the
  // input have 200 ms behind them in the picture.
  app.advance_clock(std::chrono::milliseconds(200));
  app.run_until_parked();
}

} // namespace kit_gallery
