// The player bar: the strip at the bottom of the main window with the current song's
// cover, artist and title, the transport row, the seek bar, the volume and the
// picture-in-picture controls.
//
// An entity made once by the main window build and shown in the shell's player-bar slot.
// It never changes playback itself: each control runs one Player operation, and the bar
// redraws from a snapshot it rebuilds after every notification of the Player and of the
// picture-in-picture state, notifying only when the snapshot differs. Its cover,
// transport and volume slices are islands and the seek bar its own view, all cached, so a
// change of one slice does not rebuild the others. The Player's failure events become
// toasts in the bar's window. Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <kelvane/keyed_state.hpp>
#include <kelvane/list/image_cache.hpp>
#include <kelvane/menu/context_menu.hpp>
#include <kelvane/toast/queue.hpp>
#include <tembro/player/player.hpp>
#include <tembro/views/island.hpp>
#include <tembro/views/player_bar/play_morph.hpp>
#include <tembro/views/player_bar/snapshot.hpp>
#include <tembro/views/seek_bar/seek_bar.hpp>
#include <ui/app.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/focus.hpp>
#include <ui/image.hpp>
#include <ui/subscription.hpp>
#include <ui/window.hpp>

namespace tembro::views::player_bar {

// Ids and sizes of one transport row; the bar and the picture-in-picture view pass their
// own.
struct TransportConfig {
  const char* play_id;
  const char* shuffle_id;
  const char* previous_id;
  const char* next_id;
  const char* repeat_id;
  float icon_button_size;
  float icon_size;
  float play_glyph_size;
  float play_button_size;
  float gap;
};

inline constexpr TransportConfig kBarTransport{"player-play",
                                               "player-shuffle",
                                               "player-prev",
                                               "player-next",
                                               "player-repeat",
                                               36,
                                               28,
                                               36,
                                               60,
                                               16};

// The fixed green of an active shuffle or repeat icon (#22C55E).
inline constexpr ui::Hsla kActiveGreen{142.1f / 360.0f, 0.706f, 0.453f, 1.0f};

// The settings' volume and mute flag, as stored.
std::pair<std::uint8_t, bool> stored_volume(const ui::App& app);

// The mute button's icon and tooltip key for a volume and mute flag.
struct MuteLook {
  const char* icon;
  const char* tooltip_key;
};
MuteLook mute_look(std::uint8_t volume, bool muted);

// The wheel's volume step for a vertical delta in px: +1, -1, or none for 0.
std::optional<std::int16_t> wheel_step(float delta_y_px);

// The slider's value as the Player takes it: the nearest integer, clamped to 0..100.
std::uint8_t slider_volume(float value);

// The toast a Player event shows in the main window; none for the events that show none.
std::optional<kelvane::toast::Toast> playback_toast(const player::PlayerEvent& event);

// Whether a playback tick is worth a look for a view that shows the Player (the bar, the
// picture-in-picture window): while its window is active or the clock runs with the
// sound. In a background window with the sound paused a tick changes nothing it shows.
inline bool clock_tick_counts(bool window_active, bool clock_running) {
  return window_active || clock_running;
}

// The title and artist lines.
std::pair<std::string, std::string> bar_texts(const std::optional<tembro_core::Song>& song);

// The play/pause button (inside its pointer-blocking box).
ui::Div play_button(const play_morph::MorphState& morph, const char* id, float glyph_size,
                    float button_size, bool enabled, const ui::FocusHandle& focus,
                    const kelvane::effect::ripple::RippleTrigger& ripple, ui::Window& window,
                    ui::App& app);

// One transport icon button (inside its pointer-blocking box); `operation` runs on the
// Player.
using PlayerOperation = void (player::Player::*)(player::Player::Cx&);
ui::Div icon_button(const ui::Entity<player::Player>& player, float button_size, float icon_size,
                    bool enabled, const char* id, const char* icon, ui::SharedString tooltip,
                    bool active, PlayerOperation operation, ui::Window& window, ui::App& app);

class PlayerBar {
 public:
  // Builds the bar for the window it lives in; `covers_dir` is the cover cache's folder
  // when one is known.
  static ui::Entity<PlayerBar> create(ui::Window& window, ui::App& app,
                                      std::optional<std::filesystem::path> covers_dir);

  void sync_from_player(ui::Context<PlayerBar>& cx);
  void sync_cover(ui::Context<PlayerBar>& cx);
  void on_player_event(const player::PlayerEvent& event, ui::Context<PlayerBar>& cx);
  void on_clock_changed(ui::Context<PlayerBar>& cx);

  ui::Div render(ui::Window& window, ui::Context<PlayerBar>& cx);
  // The islands' slices, drawn from the bar's state.
  ui::AnyElement render_cover(ui::Window& window, ui::App& app) const;
  ui::AnyElement render_transport_island(ui::Window& window, ui::App& app) const;
  ui::AnyElement render_volume(ui::Window& window, ui::App& app) const;
  // The transport row of a view that owns a morph, a focus handle and a ripple trigger
  // for its play/pause button: the bar and the picture-in-picture window share it.
  static ui::Div render_transport(const play_morph::MorphState& morph,
                                  const TransportConfig& config, bool enabled,
                                  const ui::FocusHandle& play_focus,
                                  const kelvane::effect::ripple::RippleTrigger& ripple,
                                  ui::Window& window, ui::App& app);

  const BarSnapshot& snapshot() const { return snapshot_; }
  const ui::Entity<seek_bar::SeekBar>& seek_bar() const { return *seek_bar_; }

 private:
  PlayerBar(ui::Entity<player::Player> player, play_morph::MorphState morph)
      : player_(std::move(player)), morph_(std::move(morph)) {}

  BarSnapshot snapshot_;
  ui::Entity<player::Player> player_;
  play_morph::MorphState morph_;
  std::optional<ui::FocusHandle> play_focus_;
  // The cover's hover copy of Play is no tab stop: sharing Play's handle sent Tab from
  // Play back to the cover, so next, repeat and the rest were never reached.
  std::optional<ui::FocusHandle> cover_play_focus_;
  kelvane::effect::ripple::RippleTrigger ripple_trigger_;
  std::optional<std::filesystem::path> covers_dir_;
  std::optional<ui::Entity<kelvane::virtual_grid::LruImageCache>> cover_cache_;
  std::optional<ui::Entity<seek_bar::SeekBar>> seek_bar_;
  std::optional<ui::Entity<island::Island<PlayerBar>>> cover_island_, transport_island_,
      volume_island_;
  VolumeReader volume_reader_;
  std::shared_ptr<const ui::RenderImage> cover_picture_;
  kelvane::menu::ContextState::Slot menu_slot_;
  std::optional<ui::AnyWindowHandle> window_;
  bool window_active_ = true;
  std::vector<ui::Subscription> subscriptions_;
};

// Pushes the Now Playing route unless it is on top already.
void open_now_playing(ui::App& app);

// The context menu's one item: open or close the picture-in-picture window.
kelvane::menu::Menu pip_menu_items(kelvane::menu::Menu menu, ui::Window& window, ui::App& app);

} // namespace tembro::views::player_bar
