// The now-playing page: the current song's big cover with its accent glow, its title and
// artist, the timeline box, the lyrics column and the play queue.
//
// NowPlaying is the page the shell shows for the now-playing route; the main window build
// makes exactly one. It owns its sub-views and the song dialogs opened from them (see
// song_dialogs.hpp), reads the Player while rendering and takes the Player's
// cover-changed event as its song-change signal: a new cover picture, a new accent colour
// (read once per cover hash from the library), a metadata editor for another song asked
// to close, and the window title. Below 1024 px the page turns compact: the lyrics move
// into a dialog opened from a button under the artist. UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <kelvane/list/image_cache.hpp>
#include <kelvane/overlay/dialog/dialog.hpp>
#include <tembro/player/player.hpp>
#include <tembro/views/lyrics_panel/lyrics_panel.hpp>
#include <tembro/views/now_playing/song_dialogs.hpp>
#include <tembro/views/queue_panel/queue_panel.hpp>
#include <tembro/views/timeline_box/timeline_box.hpp>
#include <tembro_library/actor/library.hpp>
#include <tembro_library/metadata_ops/metadata_ops.hpp>
#include <ui/color.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/image.hpp>
#include <ui/task.hpp>
#include <ui/window.hpp>

namespace tembro::views::now_playing {

// Below this page width the page is compact.
inline constexpr float kCompactBelow = 1024;

// The stored accent colour of a cover: none when the covers table has no row for the hash
// or its colour is NULL.
tembro_library::actor::Reply<std::optional<std::string>>
read_accent_color(const tembro_library::actor::Library& library, std::string hash);

// "{title} - {artist} | {app}", or "{title} | {app}" without an artist; none with no song.
std::optional<std::string> song_window_title(const player::Player& player);

struct NowPlayingSetup {
  std::optional<tembro_library::actor::Library> library;
  std::optional<tembro_library::metadata_ops::MetadataOps> metadata_ops;
  std::optional<std::filesystem::path> covers_dir;
  bool on_now_playing_route = false;
  // The library controller, which adds files saved as new to the library.
  ui::WeakEntity<library_ctl::LibraryCtl> library_ctl;
  // Hands the shell the window title; none: no song title.
  std::function<void(std::optional<std::string>, ui::App&)> set_title;
};

class NowPlaying {
 public:
  using Cx = ui::Context<NowPlaying>;

  static ui::Entity<NowPlaying> create(ui::Window& window, ui::App& app, NowPlayingSetup setup);

  // Cover picture, cover hash and accent load; a repeated hash loads nothing.
  void on_song_changed(Cx& cx);
  void on_cover_changed(ui::Window& window, Cx& cx);
  void set_compact(bool compact, ui::Window& window, Cx& cx);
  void land_accent_color(const std::string& requested, std::optional<std::string> reply, Cx& cx);
  // The shell's route reports; entering the page brings the current queue row to the top.
  void set_route(bool now_playing, Cx& cx);
  void refresh_title(Cx& cx);

  void open_song_dialog(SongDialogKind kind, tembro_core::queue::SongRef song, ui::Window& window,
                        Cx& cx);
  void open_song_dialog_for_current(lyrics_panel::LyricsAction action, ui::Window& window, Cx& cx);

  ui::Div render(ui::Window& window, Cx& cx);

  // ---- What the page holds
  bool compact() const { return compact_; }
  const std::optional<ui::Hsla>& accent() const { return accent_; }
  const std::optional<std::string>& cover_hash() const { return cover_hash_; }
  bool has_metadata_editor() const { return metadata_dialog_.has_value(); }
  const std::optional<MetadataEditor>& metadata_editor() const { return metadata_dialog_; }
  const std::optional<SongDialog>& save_as_dialog() const { return save_as_; }
  const std::optional<tembro_core::queue::SongRef>& metadata_song() const { return metadata_song_; }
  const ui::Entity<queue_panel::QueuePanel>& queue_panel() const { return queue_panel_; }
  const ui::Entity<lyrics_panel::LyricsPanel>& lyrics_panel() const { return lyrics_panel_; }
  const ui::Entity<timeline_box::TimelineBox>& timeline() const { return timeline_; }
  const std::shared_ptr<kelvane::overlay::dialog::DialogState>& lyrics_dialog_state() const {
    return lyrics_dialog_state_;
  }

 private:
  NowPlaying(NowPlayingSetup setup, ui::Entity<player::Player> player,
             ui::Entity<timeline_box::TimelineBox> timeline,
             ui::Entity<lyrics_panel::LyricsPanel> lyrics,
             ui::Entity<queue_panel::QueuePanel> queue,
             ui::Entity<kelvane::virtual_grid::LruImageCache> image_cache,
             std::shared_ptr<kelvane::overlay::dialog::DialogState> lyrics_dialog_state);

  void write_title(Cx& cx);

  std::optional<tembro_library::actor::Library> library_;
  std::optional<tembro_library::metadata_ops::MetadataOps> metadata_ops_;
  bool on_now_playing_route_ = false;
  std::vector<ui::Subscription> subscriptions_;
  std::optional<std::filesystem::path> covers_dir_;
  std::optional<std::string> cover_hash_;
  std::optional<ui::Task<void>> accent_task_;
  ui::Entity<player::Player> player_;
  ui::Entity<kelvane::virtual_grid::LruImageCache> image_cache_;
  std::function<void(std::optional<std::string>, ui::App&)> set_title_;
  ui::Entity<timeline_box::TimelineBox> timeline_;
  ui::Entity<lyrics_panel::LyricsPanel> lyrics_panel_;
  ui::Entity<queue_panel::QueuePanel> queue_panel_;
  std::optional<SongDialog> save_as_;
  std::shared_ptr<kelvane::overlay::dialog::DialogState> lyrics_dialog_state_;
  std::shared_ptr<const ui::RenderImage> cover_image_;
  std::optional<SongDialog> lyrics_dialog_;
  std::optional<SongDialog> timeline_dialog_;
  std::optional<MetadataEditor> metadata_dialog_;
  std::optional<tembro_core::queue::SongRef> metadata_song_;
  SongDialogFactory dialogs_;
  // Whether the editor was opened for the song current at the time; only such an editor
  // is asked to close when the song changes.
  bool metadata_for_current_ = false;
  std::optional<ui::Hsla> accent_;
  bool compact_ = false;
};

} // namespace tembro::views::now_playing
