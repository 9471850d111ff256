// The equalizer tab of the settings dialog: ten bands drawn as sliders on one painted
// chart, a preset chooser and a painted bass-boost slider.
//
// Every change is applied at once: the panel changes its own copy of the equalizer and
// hands the same edit to the player, which stores it in the settings (saved after the
// saver's pause) and sends the engine the new curve. A drag lasts exactly while the left
// button is held: it ends on a release anywhere, on a move without the button (a release
// the panel never saw, outside the window or while the page was hidden), when the page
// is left and when the panel is loaded again; a plain pointer move never changes a gain.
// Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <tembro/state/settings_store.hpp>
#include <tembro_core/settings/settings.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/fn.hpp>
#include <ui/focus.hpp>
#include <ui/input.hpp>
#include <ui/window.hpp>

namespace tembro::views::settings::eq_panel {

using tembro_core::settings::EqPreset;
using tembro_core::settings::EqSettings;
using tembro_core::settings::kEqBands;

inline constexpr std::array<int, kEqBands> kBandHz{31,   63,   125,  250,  500,
                                                   1000, 2000, 4000, 8000, 16000};
inline constexpr std::size_t kPresetCount = 9;
// The chart's inner height, where the ten sliders run.
inline constexpr float kChartHeight = 240;

// ---- Pointer and label arithmetic

// The band under x on a chart `width` wide: 0 for a chart without width.
std::size_t band_at(float x, float width);
// The gain under y on a chart `height` high: -10..+10 dB in 0.5 dB steps, +10 at the top.
float gain_at(float y, float height);
// The bass boost under x on a slider `width` wide: 0..10 in whole steps.
float bass_boost_at(float x, float width);
// "0", "+4", "-2", "+3.5", "-1.5".
std::string gain_label(float gain);
// "31", "500", "1k", "16k".
std::string frequency_label(int hz);
// "+6" for the bass-boost value box, followed by the unit text.
std::string boost_label(float boost);

enum class EqDragKind : std::uint8_t { None, Band, BassBoost };
struct EqDrag {
  EqDragKind kind = EqDragKind::None;
  std::size_t band = 0; // Band only
  friend bool operator==(const EqDrag&, const EqDrag&) = default;
};

// Where the panel's edits go: the player in the program, so that the engine follows.
using EqSink = ui::Fn<void(state::SettingsEdit, ui::App&)>;
// The player when the PlayerHandle global is installed, else the settings store alone.
EqSink player_sink();

class EqPanel {
 public:
  using Cx = ui::Context<EqPanel>;

  static ui::Entity<EqPanel> create(EqSink sink, ui::App& app);

  void set_band_gain(std::size_t band, float gain, Cx& cx);
  void set_bass_boost_at(float width, float x, Cx& cx);
  void set_preset(std::size_t index, Cx& cx);
  // True when the key was the chart's.
  bool handle_key(const ui::KeyDownEvent& event, Cx& cx);
  // Takes the settings as they are; the player is not told.
  void load_settings(const EqSettings& eq, Cx& cx);
  // Takes them and has the player store and apply them whole.
  void restore_settings(const EqSettings& eq, Cx& cx);
  // The page is no longer shown: nothing stays held or hovered.
  void on_hidden(Cx& cx);

  // ---- Pointer input, positions relative to the canvas
  void press_chart(ui::Point at, ui::Size canvas, ui::Window& window, Cx& cx);
  void press_bass(ui::Point at, ui::Size canvas, ui::Window& window, Cx& cx);
  // A move anywhere in the window; `inside` tells whether it is over that canvas.
  void move_on_chart(const ui::MouseMoveEvent& event, ui::Point at, ui::Size canvas, bool inside,
                     Cx& cx);
  void move_on_bass(const ui::MouseMoveEvent& event, ui::Point at, ui::Size canvas, bool inside,
                    Cx& cx);
  // A left-button release anywhere in the window.
  void release(Cx& cx);

  ui::Div render(ui::Window& window, Cx& cx);

  const EqSettings& eq() const { return eq_; }
  const EqDrag& drag() const { return drag_; }
  std::optional<std::size_t> hovered_band() const { return hovered_band_; }
  std::size_t selected_band() const { return selected_band_; }
  bool bass_hovered() const { return bass_hovered_; }
  const ui::FocusHandle& focus_handle() const { return focus_handle_; }

 private:
  EqPanel(EqSink sink, ui::FocusHandle focus)
      : focus_handle_(std::move(focus)), sink_(std::move(sink)) {}
  void reset_pointer_state();

  std::optional<std::size_t> hovered_band_;
  EqDrag drag_;
  ui::FocusHandle focus_handle_;
  EqSettings eq_;
  std::size_t selected_band_ = 0;
  bool bass_hovered_ = false;
  EqSink sink_;
};

} // namespace tembro::views::settings::eq_panel
