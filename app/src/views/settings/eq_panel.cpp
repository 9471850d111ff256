/*
 * Edits the ten-band equalizer, its presets and the bass boost, with sliders painted on canvases.
 * Pointer and key input is turned into a band and a gain, the panel changes its own copy in eq_,
 * and a matching edit goes to the sink, which hands it to the player or the settings store.
 * Loading fills eq_ without an edit; restoring does both. One drag record is shared by the chart
 * and the bass slider, so at most one of them is dragged at a time. The painting and the pointer
 * arithmetic are inverses and must be changed together.
 */
#include <tembro/views/settings/eq_panel.hpp>

// Sections: arithmetic and labels; the panel's operations; pointer and keys; painting
// and layout.

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include <kelvane/focus.hpp>
#include <kelvane/select/select.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/player/player.hpp>
#include <ui/elements/canvas.hpp>

#include "views/settings/text.hpp"

namespace tembro::views::settings::eq_panel {
namespace {

namespace settings = tembro_core::settings;

// NaN and the infinities become 0 and not the nearest limit, since std::clamp cannot give NaN a
// place in the range. With limits of -10 and 10, a value of 12 becomes 10.
float clamped_or_zero(float value, float low, float high) {
  if (!std::isfinite(value)) return 0.0f;
  return std::clamp(value, low, high);
}

// The position in this list is the preset's number: the chooser shows entry i for preset i, and
// set_preset casts i back to EqPreset. The order must match the enumerators.
constexpr std::array<const char*, kPresetCount> kPresetKeys{
    "settings.preset.custom",        "settings.preset.flat",  "settings.preset.bass_strong",
    "settings.preset.bass_moderate", "settings.preset.pop",   "settings.preset.rock",
    "settings.preset.electronic",    "settings.preset.vocal", "settings.preset.treble"};

// The theme's colours under the names the painting uses.
struct EqColors {
  ui::Hsla accent, text, muted, outline;
};
EqColors eq_colors(const ui::App& app) {
  const auto& c = kelvane::theme::Theme::global(app).colors;
  return {c.primary, c.on_surface, c.on_surface_variant, c.outline};
}

void paint_bar(ui::Window& window, ui::Bounds bounds, ui::Hsla color) {
  window.paint_quad(ui::PaintQuad{
      .bounds = bounds, .corner_radii = ui::Corners<float>::all(1), .background = ui::Fill(color)});
}

void paint_circle(ui::Window& window, ui::Point centre, float diameter, ui::Hsla color) {
  const float r = diameter / 2;
  window.paint_quad(
      ui::PaintQuad{.bounds = ui::Bounds{{centre.x - r, centre.y - r}, {diameter, diameter}},
                    .corner_radii = ui::Corners<float>::all(r),
                    .background = ui::Fill(color)});
}

// Converts window coordinates to the control's own. Outside the bounds the result is negative or
// larger than the size, and the functions that turn it into values clamp it.
ui::Point relative_to(ui::Point p, const ui::Bounds& b) {
  return {p.x - b.origin.x, p.y - b.origin.y};
}

using PressOn = void (EqPanel::*)(ui::Point, ui::Size, ui::Window&, EqPanel::Cx&);
using MoveOn = void (EqPanel::*)(const ui::MouseMoveEvent&, ui::Point, ui::Size, bool,
                                 EqPanel::Cx&);

// The pointer wiring both painted controls share: a left press inside starts their drag, a
// move anywhere in the window follows it, and a left release anywhere ends a drag of `kind`.
void on_pointer(ui::Window& w, ui::WeakEntity<EqPanel> weak, ui::Bounds b, ui::Hitbox hitbox,
                PressOn press, MoveOn move, EqDragKind kind) {
  w.on_mouse_event<ui::MouseDownEvent>([weak, b, hitbox, press](const ui::MouseDownEvent& e,
                                                                ui::DispatchPhase phase,
                                                                ui::Window& win, ui::App& a) {
    // The hitbox test limits presses to the control itself, and the phase test makes the listener
    // act once per event, in the bubble phase.
    if (phase != ui::DispatchPhase::Bubble || e.button != ui::MouseButton::Left ||
        !hitbox.is_hovered(win))
      return;
    (void)weak.update(a, [&](EqPanel& p, EqPanel::Cx& pcx) {
      (p.*press)(relative_to(e.position, b), b.size, win, pcx);
    });
  });
  w.on_mouse_event<ui::MouseMoveEvent>([weak, b, hitbox, move](const ui::MouseMoveEvent& e,
                                                               ui::DispatchPhase phase,
                                                               ui::Window& win, ui::App& a) {
    // There is no hover test here, since a drag must go on outside the control; whether the
    // pointer is inside is passed along for the hover state.
    if (phase != ui::DispatchPhase::Bubble) return;
    (void)weak.update(a, [&](EqPanel& p, EqPanel::Cx& pcx) {
      (p.*move)(e, relative_to(e.position, b), b.size, hitbox.is_hovered(win), pcx);
    });
  });
  w.on_mouse_event<ui::MouseUpEvent>(
      [weak, kind](const ui::MouseUpEvent& e, ui::DispatchPhase phase, ui::Window&, ui::App& a) {
        if (phase != ui::DispatchPhase::Bubble || e.button != ui::MouseButton::Left) return;
        (void)weak.update(a, [&](EqPanel& p, EqPanel::Cx& pcx) {
          // Both controls listen for releases across the window, so each one ends only a drag of
          // its own kind.
          if (p.drag().kind == kind) p.release(pcx);
        });
      });
}


// The header: the title and the preset chooser.
ui::Div header_row(EqPreset preset, const EqColors& colors, const ui::WeakEntity<EqPanel>& weak) {
  std::vector<kelvane::select::SelectOption> presets;
  for (const char* key : kPresetKeys)
    presets.push_back({tr(key)});
  // An index outside the list leaves the chooser without a selection, so no entry is looked up
  // beyond the end.
  const auto preset_index = static_cast<std::size_t>(preset);
  ui::Div header = ui::div();
  header.flex_row().items_center().justify_between();
  header.child(
      ui::text(tr("settings.eq.title")).text_size(ui::rems(0.875f)).text_color(colors.muted));
  header.child(std::move(
      ui::div()
          .flex_row()
          .items_center()
          .gap(ui::rems(0.5f))
          .child(ui::text(tr("settings.eq.preset")).text_size(ui::px(12)).text_color(colors.muted))
          .child(std::move(
              ui::div()
                  .w(ui::px(150))
                  .child(kelvane::select::Select("eq-preset")
                             .options(std::move(presets))
                             .selected(preset_index < kPresetCount ? std::optional(preset_index)
                                                                   : std::nullopt)
                             .label_weight(400)
                             .selected_weight(400)
                             .on_change([weak](std::size_t i, ui::Window&, ui::App& a) {
                               (void)weak.update(
                                   a, [&](EqPanel& p, EqPanel::Cx& pcx) { p.set_preset(i, pcx); });
                             }))))));
  return header;
}

// The bass-boost slider, painted; its listeners live for the frames it is painted in.
auto bass_slider(float boost, bool halo, const EqColors& colors,
                 const ui::WeakEntity<EqPanel>& weak) {
  // The first function registers the area for the pointer, and the second receives that hitbox,
  // paints and attaches the listeners. Boost, halo and colours are captured by value, because
  // painting happens after this function has returned.
  auto slider = ui::canvas(
      [](ui::Bounds bounds, ui::Window& w, ui::App&) {
        return w.insert_hitbox(bounds, ui::HitboxBehavior::Normal);
      },
      [weak, boost, halo, colors](ui::Bounds b, ui::Hitbox& hitbox, ui::Window& w, ui::App&) {
        w.set_cursor_style(ui::CursorStyle::PointingHand, hitbox);
        // Leaves 5 pixels free on each side, the radius of the 10-pixel thumb, so the thumb stays
        // inside at both ends. The maximum keeps a very narrow control from getting a negative
        // length.
        const float length = std::max(b.size.width - 10.0f, 0.0f);
        const float t = std::clamp(boost / 10.0f, 0.0f, 1.0f);
        // The inverse of bass_boost_at. At a width of 140 the track is 130 long, so a boost of 4
        // puts the thumb at 5 + 0.4 * 130 = 57, and a press at 57 reads as 4 again.
        const ui::Point thumb{b.origin.x + 5 + t * length, b.origin.y + b.size.height / 2};
        paint_bar(w, ui::Bounds{{b.origin.x + 5, thumb.y - 1}, {length, 2}},
                  colors.text.opacity(0.15f));
        paint_bar(w, ui::Bounds{{b.origin.x + 5, thumb.y - 1}, {thumb.x - b.origin.x - 5, 2}},
                  colors.accent);
        if (halo) paint_circle(w, thumb, 22, colors.accent.opacity(0.2f));
        paint_circle(w, thumb, 10, colors.accent);
        on_pointer(w, weak, b, hitbox, &EqPanel::press_bass, &EqPanel::move_on_bass,
                   EqDragKind::BassBoost);
      });
  slider.id("eq-bass-boost").w(ui::px(140)).h(ui::px(24));
  return slider;
}

// The bass-boost card: its name and hint, then the slider and its value.
ui::Div bass_card(const EqPanel& panel, const EqColors& colors,
                  const ui::WeakEntity<EqPanel>& weak) {
  const float boost = panel.eq().bass_boost;
  const EqDrag& drag = panel.drag();
  // The thumb is highlighted while it is dragged, or hovered when nothing is dragged; during a
  // band drag it stays plain even if it was hovered before.
  const bool halo =
      drag.kind == EqDragKind::BassBoost || (drag.kind == EqDragKind::None && panel.bass_hovered());
  ui::Div card = ui::div();
  card.flex_row()
      .items_center()
      .justify_between()
      .gap(ui::rems(1))
      .p(ui::rems(0.75f))
      .border(1)
      .border_color(colors.outline.opacity(0.5f))
      .rounded(ui::rems(0.5f))
      .bg(colors.text.opacity(0.04f));
  card.child(std::move(
      ui::div()
          .flex_col()
          .gap(ui::px(2))
          .min_w(ui::px(0))
          .flex_shrink()
          .child(std::move(ui::div()
                               .flex_row()
                               .items_center()
                               .gap(ui::rems(0.375f))
                               .text_size(ui::rems(0.875f))
                               .text_color(colors.text)
                               .child(ui::div().size(ui::px(6)).rounded_full().bg(colors.accent))
                               .child(ui::text(tr("settings.eq.bass_boost")))))
          .child(ui::text(tr("settings.eq.bass_boost_hint"))
                     .text_size(ui::px(11))
                     .text_color(colors.muted))));
  card.child(std::move(
      ui::div()
          .flex_row()
          .flex_none()
          .items_center()
          .gap(ui::rems(0.75f))
          .child(bass_slider(boost, halo, colors, weak))
          .child(std::move(ui::div()
                               .w(ui::px(48))
                               .flex_row()
                               .justify_end()
                               .child(ui::text(ui::SharedString(boost_label(boost) +
                                                                std::string(tembro_core::i18n::t(
                                                                    "settings.eq.gain_unit"))))
                                          .text_size(ui::rems(0.875f))
                                          .text_color(colors.accent))))));
  return card;
}

// One band's column: its gain above the room its slider is painted in, its frequency
// below.
ui::Div band_column(std::size_t band, float gain, const EqColors& colors) {
  // The ten columns share the width equally, which is what lets the painted sliders find their
  // centres by dividing the chart's width by ten. The empty box in the middle reserves the room
  // they are painted in.
  return std::move(
      ui::div()
          .flex_1()
          .min_w(ui::px(0))
          .flex_col()
          .items_center()
          .child(std::move(ui::div()
                               .h(ui::px(22))
                               .flex_row()
                               .items_center()
                               .child(ui::text(ui::SharedString(gain_label(gain)))
                                          .text_size(ui::px(11))
                                          .text_color(colors.text.opacity(0.8f)))))
          .child(ui::div().h(ui::px(kChartHeight)))
          .child(std::move(ui::div()
                               .h(ui::px(22))
                               .flex_row()
                               .items_center()
                               .child(ui::text(ui::SharedString(frequency_label(kBandHz[band])))
                                          .text_size(ui::px(11))
                                          .text_color(colors.muted)))));
}

// The ten sliders, painted over the columns' middle rooms.
auto chart_sliders(const EqPanel& panel, bool focus_visible, const EqColors& colors,
                   const ui::WeakEntity<EqPanel>& weak) {
  // Copies of the panel's state go into the paint function, which runs later and so needs no
  // access to the panel for drawing.
  const std::array<float, kEqBands> gains = panel.eq().gains;
  const EqDrag drag = panel.drag();
  const std::optional<std::size_t> hovered = panel.hovered_band();
  const std::size_t selected = panel.selected_band();
  auto sliders = ui::canvas(
      [](ui::Bounds bounds, ui::Window& w, ui::App&) {
        return w.insert_hitbox(bounds, ui::HitboxBehavior::Normal);
      },
      [weak, gains, drag, hovered, selected, focus_visible,
       colors](ui::Bounds b, ui::Hitbox& hitbox, ui::Window& w, ui::App&) {
        w.set_cursor_style(ui::CursorStyle::PointingHand, hitbox);
        // The travel of the knobs, with 5 pixels kept free above and below for their radius, as in
        // gain_at.
        const float usable = std::max(b.size.height - 10.0f, 0.0f);
        for (std::size_t i = 0; i < kEqBands; ++i) {
          // Keeps the knob on its track even if loaded settings hold a gain outside the range.
          const float g = std::clamp(gains[i], -10.0f, 10.0f);
          // The centre of the band's tenth: at a width of 500, band 3 lies at 50 * 3.5 = 175, and
          // band_at maps 175 back to 3.
          const float cx = b.origin.x + b.size.width / 10.0f * (static_cast<float>(i) + 0.5f);
          // The inverse of gain_at, with +10 at the top. At a height of 210 the travel is 200, so
          // a gain of 5 lies 5 + 0.25 * 200 = 55 below the top edge.
          const float cy = b.origin.y + 5 + (1 - (g + 10) / 20) * usable;
          paint_bar(w, ui::Bounds{{cx - 1, b.origin.y + 5}, {2, b.size.height - 10}},
                    colors.text.opacity(0.15f));
          // Filled from the knob down to the end of the track, so the height shows the distance
          // from -10 and not from 0; at -10 it has no height.
          paint_bar(w, ui::Bounds{{cx - 1, cy}, {2, b.bottom() - 5 - cy}}, colors.accent);
          // The drag comes first: hovering counts only while nothing is dragged. The selected band
          // is also marked when the focus is visible, so keyboard users see which band the keys
          // change.
          const bool halo = (drag.kind == EqDragKind::Band && drag.band == i) ||
                            (drag.kind == EqDragKind::None && hovered == i) ||
                            (selected == i && focus_visible);
          if (halo) paint_circle(w, {cx, cy}, 22, colors.accent.opacity(0.2f));
          paint_circle(w, {cx, cy}, 10, colors.accent);
        }
        on_pointer(w, weak, b, hitbox, &EqPanel::press_chart, &EqPanel::move_on_chart,
                   EqDragKind::Band);
      });
  // The offsets repeat the layout beneath: 32 is the chart's padding of 10 plus the 22 of the gain
  // label, and left and right equal the padding. Changing one of these without the other shifts
  // the sliders off their columns.
  sliders.id("eq-chart")
      .absolute()
      .top(ui::px(32))
      .left(ui::px(10))
      .right(ui::px(10))
      .h(ui::px(kChartHeight));
  return sliders;
}

// The band chart: ten labelled columns with the painted sliders over them; it holds the
// panel's focus and its keys.
ui::Div band_chart(const EqPanel& panel, bool focus_visible, const EqColors& colors,
                   const ui::WeakEntity<EqPanel>& weak) {
  ui::Div chart = ui::div();
  // The whole chart is a single focus stop; which band the keys act on is kept in the panel's
  // selected_band_.
  chart.id("eq-bands")
      .relative()
      .flex_row()
      .w_full()
      .p(ui::px(10))
      .border(1)
      .border_color(colors.text.opacity(0.4f))
      .rounded(ui::rems(0.75f))
      .bg(colors.text.opacity(0.03f))
      .track_focus(panel.focus_handle())
      .on_key_down([weak](const ui::KeyDownEvent& e, ui::Window&, ui::App& a) {
        bool handled = false;
        (void)weak.update(a,
                          [&](EqPanel& p, EqPanel::Cx& pcx) { handled = p.handle_key(e, pcx); });
        // Keys that the panel does not use travel on to the elements around it.
        if (handled) a.stop_propagation();
      });
  for (std::size_t i = 0; i < kEqBands; ++i)
    chart.child(band_column(i, panel.eq().gains[i], colors));
  // Added after the columns, so that it lies over them.
  chart.child(chart_sliders(panel, focus_visible, colors, weak));
  return chart;
}

} // namespace

// ---- Arithmetic and labels

std::size_t band_at(float x, float width) {
  // Written as a negation so that a NaN width is caught along with zero and negative ones, before
  // the division.
  if (!(width > 0)) return 0;
  // Divides the width into tenths: at 500 wide, x = 165 gives 3.3 and so band 3. The right edge
  // itself gives 10, which the clamp on the next line turns into 9; positions left of the chart
  // give 0.
  const float band = std::floor(x / width * 10.0f);
  return static_cast<std::size_t>(std::clamp(band, 0.0f, 9.0f));
}

float gain_at(float y, float height) {
  // The share of the travel from the top, without the 5-pixel margins. The divisor is at least 1,
  // so a chart of 10 pixels or less does not divide by zero.
  const float t = std::clamp((y - 5.0f) / std::max(height - 10.0f, 1.0f), 0.0f, 1.0f);
  // Rounds to one of 40 steps of 0.5 between -10 and 10. At a height of 210, y = 58 gives t =
  // 0.265, 29.4 steps, rounded to 29, and so a gain of 4.5.
  return std::round((1.0f - t) * 40.0f) / 2.0f - 10.0f;
}

float bass_boost_at(float x, float width) {
  // Uses the same margins as the painted track, and the result is rounded to whole numbers. At a
  // width of 140, x = 50 gives 45 / 130 = 0.346 and so a boost of 3.
  const float t = std::clamp((x - 5.0f) / std::max(width - 10.0f, 1.0f), 0.0f, 1.0f);
  return std::round(t * 10.0f);
}

std::string gain_label(float gain) {
  // Zero is handled first, so it gets no sign; negative zero compares equal and also ends here.
  if (gain == 0.0f) return "0";
  // Whole gains drop the decimal, so 3 becomes "+3" while -2.5 becomes "-2.5".
  if (gain == std::round(gain)) return fmt::format("{:+.0f}", gain);
  return fmt::format("{:+.1f}", gain);
}

std::string frequency_label(int hz) {
  if (hz < 1000) return std::to_string(hz);
  // A whole-number division, so 16000 becomes "16k"; a remainder below a thousand is dropped.
  return fmt::format("{}k", hz / 1000);
}

std::string boost_label(float boost) {
  // The plus is fixed text, so zero carries it too, unlike in gain_label.
  return fmt::format("+{}", boost);
}

// Looks for the player on each edit, not when the sink is made, so a panel created before the
// player still reaches it later.
EqSink player_sink() {
  return [](state::SettingsEdit edit, ui::App& app) {
    if (const auto* handle = app.try_global<tembro::player::PlayerHandle>()) {
      handle->player.update(app, [&](tembro::player::Player& p, tembro::player::Player::Cx& cx) {
        p.apply_settings_edit(std::move(edit), cx);
      });
      // An edit takes exactly one path: through the player if there is one, otherwise straight
      // into the store below. The return also matters because the edit has been moved from by
      // then.
      return;
    }
    state::SettingsStore::update(app, std::move(edit));
  };
}

// ---- Operations

ui::Entity<EqPanel> EqPanel::create(EqSink sink, ui::App& app) {
  return app.new_entity<EqPanel>([&](Cx& cx) {
    ui::FocusHandle focus = cx.app().focus_handle();
    focus.tab_stop(true);
    return EqPanel(std::move(sink), std::move(focus));
  });
}

// The common end of chart drags and gain keys. A changed gain turns the preset into Custom; the
// panel's copy is updated before the edit is sent, so it does not wait for an answer.
void EqPanel::set_band_gain(std::size_t band, float gain, Cx& cx) {
  if (band >= kEqBands) return;
  const float stored = clamped_or_zero(gain, -10.0f, 10.0f);
  // Nothing is sent or repainted for an unchanged gain. Pressing a knob exactly where it stands
  // thus keeps the current preset.
  if (stored == eq_.gains[band]) return;
  eq_.gains[band] = stored;
  eq_.preset = EqPreset::Custom;
  // Remembers the whole curve, so that choosing Custom after trying another preset brings these
  // gains back in set_preset.
  eq_.custom_gains = eq_.gains;
  sink_(state::store_band_gain(band, gain), cx.app());
  cx.notify();
}

void EqPanel::set_bass_boost_at(float width, float x, Cx& cx) {
  const float value = bass_boost_at(x, width);
  // The boost moves in whole steps, so most small pointer movements end here without an edit.
  if (value == eq_.bass_boost) return;
  eq_.bass_boost = clamped_or_zero(value, 0.0f, 10.0f);
  // Only some presets turn into Custom when the boost changes; in that case the current gains
  // become the custom curve, so the sliders do not move.
  if (settings::boost_makes_custom(eq_.preset)) {
    eq_.preset = EqPreset::Custom;
    eq_.custom_gains = eq_.gains;
  }
  sink_(state::store_bass_boost(value), cx.app());
  cx.notify();
}

// Takes the position in the chooser's list; anything beyond the list is ignored before the cast.
void EqPanel::set_preset(std::size_t index, Cx& cx) {
  if (index >= kPresetCount) return;
  const auto preset = static_cast<EqPreset>(index);
  eq_.preset = preset;
  // Custom takes its gains from the remembered curve and the others from their table. Going from
  // Custom to another preset leaves custom_gains untouched.
  eq_.gains = preset == EqPreset::Custom ? eq_.custom_gains : state::preset_gains(preset);
  sink_(state::store_eq_preset(preset), cx.app());
  cx.notify();
}

void EqPanel::reset_pointer_state() {
  drag_ = EqDrag{};
  hovered_band_.reset();
  bass_hovered_ = false;
}

void EqPanel::load_settings(const EqSettings& eq, Cx& cx) {
  // Replaces the displayed values without telling the sink, as they come from the store already.
  // Drag and hover are cleared so that an old drag cannot change the new values.
  eq_ = eq;
  reset_pointer_state();
  cx.notify();
}

void EqPanel::restore_settings(const EqSettings& eq, Cx& cx) {
  load_settings(eq, cx);
  // Unlike plain loading, a revert must also undo what earlier edits sent, so the whole equalizer
  // goes out again.
  sink_(state::store_eq(eq_), cx.app());
}

void EqPanel::on_hidden(Cx& cx) {
  // Returns early when there is no pointer state to clear, so repeated calls, such as a tab change
  // followed by closing, cause no extra repaint.
  if (drag_ == EqDrag{} && !hovered_band_ && !bass_hovered_) return;
  reset_pointer_state();
  cx.notify();
}

// ---- Pointer and keys

void EqPanel::press_chart(ui::Point at, ui::Size canvas, ui::Window& window, Cx& cx) {
  // Gives the chart the focus, so the arrow keys go on from the band that was just pressed.
  window.focus(focus_handle_);
  const std::size_t band = band_at(at.x, canvas.width);
  drag_ = EqDrag{EqDragKind::Band, band};
  selected_band_ = band;
  // Needed in addition to the notification in set_band_gain, which returns early if the gain is
  // unchanged, while the halo and the selection must still be redrawn.
  cx.notify();
  set_band_gain(band, gain_at(at.y, canvas.height), cx);
}

void EqPanel::press_bass(ui::Point at, ui::Size canvas, ui::Window& window, Cx& cx) {
  // The bass slider has no focus of its own, so pressing it focuses the band chart.
  window.focus(focus_handle_);
  drag_ = EqDrag{EqDragKind::BassBoost, 0};
  cx.notify();
  set_bass_boost_at(canvas.width, at.x, cx);
}

void EqPanel::move_on_chart(const ui::MouseMoveEvent& event, ui::Point at, ui::Size canvas,
                            bool inside, Cx& cx) {
  switch (drag_.kind) {
  case EqDragKind::Band:
    // The release went somewhere the panel did not hear it: the drag is over.
    if (event.pressed_button != ui::MouseButton::Left) {
      drag_ = EqDrag{};
      cx.notify();
      return;
    }
    // Keeps the dragged band selected, even if an arrow key has moved the selection during the
    // drag.
    selected_band_ = drag_.band;
    cx.notify();
    // The band comes from the press and only the height from the pointer, so a sideways movement
    // does not spill into neighbouring bands.
    set_band_gain(drag_.band, gain_at(at.y, canvas.height), cx);
    return;
  case EqDragKind::None: {
    const std::optional<std::size_t> hovered =
        inside ? std::optional(band_at(at.x, canvas.width)) : std::nullopt;
    // Repaints only when the pointer enters another band or leaves the chart, not on every
    // movement.
    if (hovered == hovered_band_) return;
    hovered_band_ = hovered;
    cx.notify();
    return;
  }
  case EqDragKind::BassBoost:
    // A drag of the bass slider belongs to move_on_bass; both handlers see each movement in the
    // window.
    return;
  }
}

void EqPanel::move_on_bass(const ui::MouseMoveEvent& event, ui::Point at, ui::Size canvas,
                           bool inside, Cx& cx) {
  switch (drag_.kind) {
  case EqDragKind::BassBoost:
    // As on the chart, a movement without the left button means that the release was missed, and
    // the drag ends without changing the boost.
    if (event.pressed_button != ui::MouseButton::Left) {
      drag_ = EqDrag{};
      cx.notify();
      return;
    }
    set_bass_boost_at(canvas.width, at.x, cx);
    return;
  case EqDragKind::None:
    if (inside == bass_hovered_) return;
    bass_hovered_ = inside;
    cx.notify();
    return;
  case EqDragKind::Band:
    return;
  }
}

// Only ends the drag; the values were already stored and sent while the pointer moved.
void EqPanel::release(Cx& cx) {
  if (drag_.kind == EqDragKind::None) return;
  drag_ = EqDrag{};
  cx.notify();
}

// Returns whether the key was used, so the chart knows when to stop it. Left and right move the
// selection, and the other keys set a target gain for the selected band.
bool EqPanel::handle_key(const ui::KeyDownEvent& event, Cx& cx) {
  const std::string& key = event.keystroke.key;
  const float gain = eq_.gains[selected_band_];
  std::optional<float> target;
  if (key == "up")
    target = gain + 0.5f;
  else if (key == "down")
    target = gain - 0.5f;
  else if (key == "pageup")
    target = gain + 5.0f;
  else if (key == "pagedown")
    target = gain - 5.0f;
  else if (key == "home")
    target = -10.0f;
  else if (key == "end")
    target = 10.0f;
  else if (key == "left" || key == "right") {
    // The selection stops at the first and last band and does not wrap around, so selected_band_
    // remains a valid index into the gains.
    selected_band_ = key == "left" ? (selected_band_ == 0 ? 0 : selected_band_ - 1)
                                   : std::min<std::size_t>(selected_band_ + 1, kEqBands - 1);
    cx.notify();
    return true;
  } else {
    return false;
  }
  // Limits the step to the range: page up at a gain of 8 aims for 13 and stores 10. At the limit
  // nothing changes, but the key still counts as handled.
  set_band_gain(selected_band_, std::clamp(*target, -10.0f, 10.0f), cx);
  return true;
}

// ---- Painting and layout

// Top to bottom: the header, the bass-boost card and the band chart.
ui::Div EqPanel::render(ui::Window& window, Cx& cx) {
  ui::App& app = cx.app();
  const EqColors colors = eq_colors(app);
  const ui::WeakEntity<EqPanel> weak = cx.weak_entity();
  // True only when the focus should be shown, so a press with the pointer need not draw the same
  // mark as keyboard focus.
  const bool focus_visible = kelvane::focus::is_focus_visible(focus_handle_, window, app);
  ui::Div root = ui::div();
  root.w_full().flex_col().gap(ui::rems(0.75f)).text_color(colors.text);
  root.child(header_row(eq_.preset, colors, weak))
      .child(bass_card(*this, colors, weak))
      .child(band_chart(*this, focus_visible, colors, weak));
  return root;
}

} // namespace tembro::views::settings::eq_panel
