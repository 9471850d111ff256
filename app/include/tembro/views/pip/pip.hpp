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

#include <kelvane/list/image_cache.hpp>
#include <tembro/player/player.hpp>
#include <tembro/views/pip/pip_state.hpp>
#include <tembro/views/seek_bar/seek_bar.hpp>
#include <tembro_core/settings/settings.hpp>
#include <tembro_core/song.hpp>
#include <ui/app.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/image.hpp>
#include <ui/window.hpp>

namespace tembro::views::pip {

inline constexpr float kWidth = 420;
inline constexpr float kHeight = 116;
// The default window's lower-right corner stands this far inside the display's.
inline constexpr float kCornerMargin = 32;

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
  // The Player's current cover picture, taken anew (shared), then a redraw.
  void take_player_picture(Cx& cx);
  ui::Div render(ui::Window& window, Cx& cx);

  const Snapshot& snapshot() const { return snapshot_; }

 private:
  explicit PipView(ui::Entity<player::Player> player) : player_(std::move(player)) {}

  ui::Div render_cover(ui::Window& window, Cx& cx);
  ui::Div render_transport(Cx& cx);
  ui::Div render_seek();

  Snapshot snapshot_;
  std::vector<ui::Subscription> subscriptions_;
  std::optional<std::filesystem::path> covers_dir_;
  std::string window_title_;
  ui::Entity<player::Player> player_;
  std::shared_ptr<const ui::RenderImage> cover_picture_;
  // Set by create, before anything reads them.
  std::optional<ui::Entity<kelvane::virtual_grid::LruImageCache>> cover_cache_;
  std::optional<ui::Entity<seek_bar::SeekBar>> seek_bar_;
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
