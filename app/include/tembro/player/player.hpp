// The player: the application object between every view or command that wants playback
// to change and the audio engine thread.
//
// Player is a UI entity living on the UI thread for the life of the main window. It owns
// the engine handle and the play queue, turns every request into queue steps and engine
// commands, loads the current song's record, lyrics, timed lines and (for a file outside
// the library) its embedded cover, keeps the session file, and reports failures as
// PlayerEvents. Views read it while rendering and redraw when it notifies; they reach it
// through the PlayerHandle global. Every operation here runs inside an update of the
// Player (it takes the Player's context) and none waits for another thread, except
// save_on_quit, which waits for the session file to be written.
//
// Its release drops the engine handle, which shuts the engine thread down and joins it,
// and the session saver, which writes the pending text at once; the Player's tasks are
// cancelled with it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <tl/expected.hpp>

#include <tembro/player/playback_clock.hpp>
#include <tembro/player/player_event.hpp>
#include <tembro/player/track_state.hpp>
#include <tembro/state/settings_store.hpp>
#include <tembro_audio/engine.hpp>
#include <tembro_core/paths/paths.hpp>
#include <tembro_core/queue/play_queue.hpp>
#include <tembro_core/settings/json_saver.hpp>
#include <tembro_core/settings/session.hpp>
#include <tembro_core/song.hpp>
#include <tembro_core/timeline/timeline.hpp>
#include <tembro_library/actor/library.hpp>
#include <ui/app.hpp>
#include <ui/entity.hpp>
#include <ui/image.hpp>
#include <ui/task.hpp>

namespace tembro::player {

// The session file is written at most once per this interval.
inline constexpr std::chrono::milliseconds kSessionDebounce{500};
// The ticker's period, and how many ticks pass between two periodic session saves.
inline constexpr std::chrono::milliseconds kTickInterval{250};
inline constexpr std::uint32_t kTicksPerSave = 20;
// Failures in a row after which playback gives up instead of skipping on.
inline constexpr std::uint32_t kFailuresBeforeGivingUp = 3;

// One timed line of the current song's timeline.
using TimedLine = tembro_core::timeline::Section;

// Sees every command the player sends the engine, just before it goes. Called on the UI
// thread.
using CommandTap = std::function<void(const tembro_audio::engine::EngineCommand&)>;

// What the main window build hands the player.
struct PlayerSetup {
  // A clone of the application's library handle; none when the library is unavailable.
  std::optional<tembro_library::actor::Library> library;
  // The program passes paths::session_path(). Failing: no session is ever written.
  tembro_core::paths::FolderResult<std::filesystem::path> session_path =
      tl::unexpected(tembro_core::paths::FolderError::not_reported("data dir"));
  std::chrono::nanoseconds session_debounce = kSessionDebounce;
  // Moved into the engine thread.
  std::unique_ptr<tembro_audio::output::OutputBackend> backend;
  tembro_audio::engine::EngineConfig engine_config;
  CommandTap command_tap;
};

struct PlayerStartError {
  std::string message; // "start audio thread: {system error}"
};

class Player {
 public:
  using SongRef = tembro_core::queue::SongRef;
  using QueueStep = tembro_core::queue::QueueStep;
  using Cx = ui::Context<Player>;

  // Builds the player in the order the start-up needs: library clone, session path and
  // saver, engine thread, the first volume, mute and equalizer commands from the
  // settings (the SettingsStore global must be installed), an empty queue, the clock,
  // then the engine-event, library-change and session-restore tasks. Fails only when
  // the engine thread cannot be started.
  [[nodiscard]] static tl::expected<ui::Entity<Player>, PlayerStartError> create(ui::App& app,
                                                                                 PlayerSetup setup);

  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  ~Player();

  // ---- What the views read

  // 0 in Idle and Failed, the stored position in Resolving and Loading, the engine's live
  // position in Active.
  double position() const;
  const TrackState& track_state() const { return track_state_; }
  const tembro_core::queue::PlayQueue& queue() const { return play_queue_; }
  // The record of the song being played; none when nothing is loaded.
  const std::optional<tembro_core::Song>& current_song() const { return current_song_; }
  const std::optional<std::string>& lyrics_text() const { return lyrics_text_; }
  const std::optional<std::string>& timeline_text() const { return timeline_text_; }
  const std::vector<TimedLine>& timed_lines() const { return timed_lines_; }
  // False from the start of every extras load until its texts arrive.
  bool extras_loaded() const { return extras_loaded_; }
  // The embedded cover of a file outside the library; library songs show theirs by hash.
  const std::shared_ptr<const ui::RenderImage>& cover_image() const { return cover_image_; }
  // As the engine reported it; 0 until Loaded.
  double engine_duration() const { return engine_duration_; }
  std::uint64_t load_generation() const { return load_generation_; }
  // Moves each time songs' records may have changed (a tag save, the library's updates):
  // a view that keeps texts of queued songs reads them again.
  std::uint64_t songs_revision() const { return songs_revision_; }
  // The playing intent: the user wants sound.
  bool playing() const { return playing_; }
  // The engine's output is not silenced (read without a lock).
  bool silence() const;
  bool audible() const { return audible_; }
  std::uint32_t failures() const { return failures_; }
  bool restored() const { return restored_; }
  bool taken_over() const { return taken_over_; }
  const ui::Entity<PlaybackClock>& clock() const { return clock_; }
  // What the last session save wrote.
  const tembro_core::settings::Session& session_record() const { return session_record_; }

  // ---- Transport and queue steps

  void toggle_play(Cx& cx);
  void apply_step(QueueStep step, Cx& cx);
  void next(Cx& cx);
  void previous(Cx& cx);
  void toggle_repeat(Cx& cx);
  void toggle_shuffle(Cx& cx);
  // A position that is not finite becomes 0, a negative one 0; no upper bound here.
  void seek(double seconds, Cx& cx);
  // Appends the references not yet upcoming or current; starts the first upcoming song
  // when nothing is current.
  void enqueue(std::vector<SongRef> songs, Cx& cx);
  // Before the session restore has been applied the paths wait for it.
  void open_paths(std::vector<std::filesystem::path> paths, Cx& cx);

  // ---- Loading and failures

  // Tells the views that there is no sound output (found before anything played); they
  // show it as they show a failed output.
  void report_output_unavailable(Cx& cx);

  void load_track(SongRef song, double start, bool play, Cx& cx);
  // The failure rule: skip on, and give up at the third failure in a row.
  void on_track_error(tembro_audio::AudioError kind, Cx& cx);

  // ---- Lyrics, timed lines and cover

  void reset_track_state(Cx& cx);
  void load_track_extras(Cx& cx);
  void rebuild_timed_lines();
  // Re-reads the current song's record, then its extras, and moves songs_revision for
  // the views that show other songs of the queue.
  void refresh_current(Cx& cx);

  // ---- Session

  // Does nothing before the restore has been applied, so the file is never overwritten
  // before it was read.
  void save_session(double position);

  // ---- Entry points of views and commands

  void play(Cx& cx);
  void pause(Cx& cx);
  // As pause, then back to the start of the same track.
  void stop(Cx& cx);
  void play_random(Cx& cx);
  void jump_to(SongRef song, Cx& cx);
  // The current song toggles play; any other is jumped to.
  void play_or_toggle(SongRef song, Cx& cx);
  void play_category_result(std::vector<SongRef> songs, SongRef start, Cx& cx);
  enum class PlayList { Yes, No };
  void activate_row(std::vector<SongRef> songs, SongRef start, PlayList play_list, Cx& cx);
  // Forward seeks stop at the known duration.
  void seek_by(double delta, Cx& cx);
  void seek_and_play(double seconds, Cx& cx);
  void run_method(void (Player::*method)(Cx&), Cx& cx) { (this->*method)(cx); }
  // Saves at the current position and waits until the session file is written. The
  // saver is released for it (its release is its flush), so later saves of this run are
  // kept in memory only: call it when the application quits.
  void save_on_quit(Cx& cx);

  // ---- Volume, mute and equalizer: settings edit, clamp, save, then the engine

  void apply_settings_edit(state::SettingsEdit edit, Cx& cx);
  void set_volume(std::uint8_t volume, Cx& cx);
  void step_volume(std::int16_t step, Cx& cx);
  void toggle_mute(Cx& cx);
  // Sends the engine only the volume, mute flag and equalizer curve that differ from what
  // it last sent, and notifies when any did.
  void apply_audio_settings(Cx& cx);

  // Starts the ticker unless it runs.
  void spawn_after_resume(Cx& cx);

 private:
  // The library's answer to a song request, as the load completion sees it.
  struct SongLookup;

  Player(tembro_audio::engine::AudioHandle::Spawned engine, PlayerSetup& setup,
         std::optional<std::filesystem::path> session_path,
         std::optional<tembro_core::settings::JsonSaver> session_saver,
         ui::Entity<PlaybackClock> clock, const tembro_core::settings::Settings& settings);

  void start_tasks(Cx& cx);
  void send(tembro_audio::engine::EngineCommand command);
  void take_over();
  void save_and_notify(Cx& cx);
  QueueStep resume_or_next();

  void complete_load(SongLookup lookup, const SongRef& requested, Cx& cx);
  void on_engine_event(const tembro_audio::engine::EngineEvent& event, Cx& cx);
  void on_library_event(const tembro_library::actor::LibraryEvent& event, Cx& cx);
  void remove_songs(const std::vector<std::int64_t>& gone, Cx& cx);
  void release_cover();
  // One ticker step; whether the ticker goes on.
  bool tick(Cx& cx);

  // The session restore's two updates. apply_restore answers the references to check
  // when it installed the session's queue.
  std::optional<std::vector<SongRef>> apply_restore(tembro_core::settings::Session session, Cx& cx);
  void finish_restore(const std::unordered_set<SongRef>& gone, Cx& cx);

  tembro_audio::engine::AudioHandle engine_;
  std::shared_ptr<tembro_audio::engine::EngineShared> engine_shared_;
  std::optional<base::Receiver<tembro_audio::engine::EngineEvent>> engine_events_;
  CommandTap command_tap_;
  std::optional<tembro_core::Song> current_song_;
  std::optional<tembro_library::actor::Library> library_handle_;
  std::optional<std::filesystem::path> session_path_;
  std::optional<tembro_core::settings::JsonSaver> session_saver_;
  tembro_core::settings::Session session_record_;
  TrackState track_state_;
  tembro_core::queue::PlayQueue play_queue_;
  std::vector<TimedLine> timed_lines_;
  std::vector<std::filesystem::path> pending_paths_;
  std::optional<std::string> lyrics_text_;
  std::optional<std::string> timeline_text_;
  ui::Entity<PlaybackClock> clock_;
  std::shared_ptr<const ui::RenderImage> cover_image_;
  double engine_duration_ = 0.0;
  std::uint64_t load_generation_ = 0;
  std::uint64_t songs_revision_ = 0;
  std::array<float, tembro_core::settings::kEqBands> applied_eq_{};
  std::uint8_t applied_volume_ = 0;
  bool applied_muted_ = false;
  std::uint32_t failures_ = 0;
  std::uint32_t ticks_ = 0;
  bool extras_loaded_ = false;
  bool playing_ = false;
  bool restored_ = false;
  bool taken_over_ = false;
  bool audible_ = false;
  // A seek while paused moves the engine's position without sound: the ticker keeps
  // going until the engine reports the target, for at most this many ticks, so that the
  // views and the media controls see where it went.
  static constexpr std::uint32_t kSeekSettleTicks = 8;
  std::uint32_t seek_settle_ticks_ = 0;

  // Kept after it finished, until the next load or the removal of the current song: its
  // presence tells whether a load was started since then.
  std::optional<ui::Task<void>> load_task_;
  std::optional<ui::Task<void>> extras_task_;
  std::optional<ui::Task<void>> ticker_task_;
  // Live as long as the Player; end on their own when their channel closes.
  ui::Task<void> engine_event_task_;
  ui::Task<void> library_event_task_;
  ui::Task<void> restore_task_;
};

// The application global through which everything finds the Player (and, through it,
// its clock).
struct PlayerHandle {
  ui::Entity<Player> player;

  static void install(ui::App& app, ui::Entity<Player> player);
  // A clone of the Player's handle; the program stops when the global was never
  // installed.
  static ui::Entity<Player> get(const ui::App& app);
};

} // namespace tembro::player
