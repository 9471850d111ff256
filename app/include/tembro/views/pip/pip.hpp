// The picture-in-picture window: a small second window, 420 × 116 px, that stays above
// the others where the window manager allows it and repeats the current song's cover,
// title, position and transport.
//
// PipState (pip_state.hpp), an application-wide entity, records the one open window; the
// player bar reads it to show whether the window is open. The window's root view is PipView, which
// reads the same Player as the main window and sends every command through it. Its
// placement is remembered in the settings ("pipWindow") whenever the window moves.
// UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kelvane/effect/ripple.hpp>
#include <kelvane/list/image_cache.hpp>
#include <tembro/player/player.hpp>
#include <tembro/views/island.hpp>
#include <tembro/views/player_bar/play_morph.hpp>
#include <tembro/views/player_bar/player_bar.hpp>
#include <tembro/views/pip/pip_state.hpp>
#include <tembro/views/seek_bar/seek_bar.hpp>
#include <tembro_core/settings/settings.hpp>
#include <tembro_core/song.hpp>
#include <ui/app.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/focus.hpp>
#include <ui/image.hpp>
#include <ui/window.hpp>

namespace tembro::views::pip {

inline constexpr float kWidth = 420;
inline constexpr float kHeight = 116;
// The default window's lower-right corner stands this far inside the display's.
inline constexpr float kCornerMargin = 32;

// The window's transport row: the bar's, smaller.
inline constexpr player_bar::TransportConfig kPipTransport{
    "pip-play", "pip-shuffle", "pip-prev", "pip-next", "pip-repeat", 30, 22, 28, 40, 8};

// What the view last drew; it redraws only when this changes.
struct Snapshot {
  std::optional<tembro_core::Song> song;
  bool playing = false;
  bool shuffle = false;
  bool repeat = false;
  bool pip_open = false;

  bool operator==(const Snapshot&) const;
};

class PipView {
 public:
  using Cx = ui::Context<PipView>;

  static ui::Entity<PipView> create(ui::Window& window, ui::App& app,
                                    std::optional<std::filesystem::path> covers_dir);

  void on_player_changed(Cx& cx);
  void on_player_event(const player::PlayerEvent& event, Cx& cx);
  // A playback tick: looked at while the window is active or the sound plays.
  void on_clock_changed(Cx& cx);
  // The Player's current cover picture, taken anew (shared), then a redraw.
  void take_player_picture(Cx& cx);
  ui::Div render(ui::Window& window, Cx& cx);

  const Snapshot& snapshot() const { return snapshot_; }

 private:
  PipView(ui::Entity<player::Player> player, player_bar::play_morph::MorphState morph)
      : player_(std::move(player)), morph_(std::move(morph)) {}

  // The islands' slices, drawn from the view's state.
  ui::AnyElement render_cover(ui::Window& window, ui::App& app) const;
  ui::AnyElement render_play(ui::Window& window, ui::App& app) const;
  ui::Div render_seek();

  Snapshot snapshot_;
  std::vector<ui::Subscription> subscriptions_;
  std::optional<std::filesystem::path> covers_dir_;
  std::string window_title_;
  ui::Entity<player::Player> player_;
  player_bar::play_morph::MorphState morph_;
  std::optional<ui::FocusHandle> play_focus_;
  kelvane::effect::ripple::RippleTrigger ripple_trigger_;
  bool window_active_ = false;
  std::shared_ptr<const ui::RenderImage> cover_picture_;
  // Set by create, before anything reads them.
  std::optional<ui::Entity<kelvane::virtual_grid::LruImageCache>> cover_cache_;
  std::optional<ui::Entity<seek_bar::SeekBar>> seek_bar_;
  std::optional<ui::Entity<island::Island<PipView>>> cover_island_, play_island_;
};

// Which placement the window opens at: the saved one when it still shows on a display
// (its size raised to the minimum), else the corner of the display that shows the main
// window (or of the primary display), else (0, 0).
struct PipPlacement {
  ui::Bounds bounds;
  std::optional<ui::DisplayId> display;
};
PipPlacement choose_placement(const std::optional<tembro_core::settings::WindowPlacement>& saved,
                              const std::vector<ui::Display>& displays,
                              std::optional<ui::DisplayId> main_display);

// Opens the window, or brings the open one forward. A recorded window that no longer
// exists is forgotten and a new one opens.
void open_window(ui::App& app);
// Closes the open window after the current update; opens one when none is open.
void toggle(ui::App& app);
// Asks the framework to remove the window; nothing when it is gone.
void remove_window(ui::AnyWindowHandle window, ui::App& app);
// The back button: closes the window after the current update and brings the main
// window forward.
void back_to_main(ui::App& app);
// Stores the window's placement when it differs from the saved one (no notification).
void save_placement(ui::Window& window, ui::App& app);

} // namespace tembro::views::pip
