// The desktop's media controls: what they show of the player, and their buttons.
//
// Three pieces. A NowPlayingSnapshot is taken from the Player on the UI thread at every
// notification of the Player or its clock. The MediaSession, also on the UI thread,
// remembers what was last sent and turns each snapshot into the few updates that change
// something: metadata when the track data change, playback when the state changes or the
// position drifts more than a second from where the last update says it should be. The
// "media-session" thread owns the controls (MPRIS 2 on the session bus), applies the
// updates in order, and puts every button press on the events channel, which the button
// task carries out on the Player. Its owner (ThreadOwner) stops it and waits for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include <base/channel.hpp>
#include <tembro_core/keymap/keymap.hpp>
#include <ui/app.hpp>
#include <ui/clock.hpp>
#include <ui/task.hpp>

namespace tembro::player {
class Player;
}

namespace tembro::platform::media_session {

inline constexpr const char* kLogTarget = "tembro::platform::media_session";
inline constexpr const char* kDisplayName = "Tembrox";
inline constexpr const char* kIdentifier = "tembrox";
inline constexpr const char* kPlaceholderName = "media-session-no-cover.png";
// A playback update is due when the position is further than this from the expected one.
inline constexpr double kDriftSeconds = 1.0;

struct TrackInfo {
  std::string title;
  std::string artist; // empty when the tag is missing
  std::string album;
  std::optional<std::filesystem::path> cover_path; // the 512-pixel cover cache file
  double duration = 0.0;                           // seconds

  friend bool operator==(const TrackInfo&, const TrackInfo&) = default;
};

struct NowPlayingSnapshot {
  std::optional<TrackInfo> track;
  double position = 0.0;
  bool playing = false;
  // The output volume, 0 to 1 (0 while muted). The MPRIS Volume property shows it.
  double volume = 1.0;

  // The Player's current song, position and silence flag; the cover path only for a
  // hash of hexadecimal digits, and only with a covers folder. Volume is left at 1.
  static NowPlayingSnapshot from_player(const player::Player& player,
                                        const std::optional<std::filesystem::path>& covers);
};

enum class PlaybackState : std::uint8_t { Stopped = 0, Paused = 1, Playing = 2 };

struct SessionUpdate {
  struct Metadata {
    std::optional<TrackInfo> track;
    friend bool operator==(const Metadata&, const Metadata&) = default;
  };
  struct Playback {
    double position = 0.0;
    PlaybackState state = PlaybackState::Stopped;
    friend bool operator==(const Playback&, const Playback&) = default;
  };
  struct Volume {
    double level = 1.0;
    friend bool operator==(const Volume&, const Volume&) = default;
  };
  std::variant<Metadata, Playback, Volume> value;

  friend bool operator==(const SessionUpdate&, const SessionUpdate&) = default;
};

// What was last sent. UI thread only.
class MediaSession {
 public:
  explicit MediaSession(ui::Instant now) : updated_at_(now) {}

  // Empty, one Playback, or Metadata then Playback; a Volume comes last when the volume
  // changed.
  std::vector<SessionUpdate> diff_update(NowPlayingSnapshot snapshot, ui::Instant now);

  const std::optional<TrackInfo>& track() const { return track_; }
  PlaybackState state() const { return state_; }
  double position() const { return position_; }

 private:
  std::optional<TrackInfo> track_;
  ui::Instant updated_at_;
  double position_ = 0.0;
  PlaybackState state_ = PlaybackState::Stopped;
  std::optional<double> volume_;
};

// A press of one of the controls' buttons, or a request of the desktop.
struct ButtonEvent {
  enum class Kind : std::uint8_t {
    Play,
    Pause,
    TogglePlayPause,
    Next,
    Previous,
    Stop,
    StepForward,
    StepBackward,
    SeekBy,      // `seconds`, negative backwards
    SetPosition, // `seconds` from the start
    BringToFront,
    SetVolume, // `volume`, 0 to 1
  };
  Kind kind = Kind::Play;
  double seconds = 0.0;
  double volume = 0.0;

  friend bool operator==(const ButtonEvent&, const ButtonEvent&) = default;
};

struct ThreadOptions {
  // None: the session bus of the environment.
  std::optional<std::string> bus_address;
  // Where the cache folder is; none: the program's cache folder (paths::cache_dir).
  std::optional<std::filesystem::path> cache_dir;
  // Told the number of updates applied so far after each one (tests).
  base::Sender<std::uint64_t> applied;
};

// The body of "media-session"; returns when `updates` is closed and drained, once `stop`
// is closed (an empty `stop` never is), or at once when the controls cannot be set up.
void run_thread(base::Receiver<SessionUpdate> updates, base::Sender<ButtonEvent> events,
                ThreadOptions options = {}, base::Receiver<std::monostate> stop = {});

// Owns the running "media-session" thread: its destructor stops the thread, though
// senders of updates may still be held elsewhere, and waits for it to end.
class ThreadOwner {
 public:
  // Starts the thread; fails with the system's error.
  [[nodiscard]] static tl::expected<std::unique_ptr<ThreadOwner>, std::error_code>
  start(base::Receiver<SessionUpdate> updates, base::Sender<ButtonEvent> events,
        ThreadOptions options);
  ThreadOwner(const ThreadOwner&) = delete;
  ThreadOwner& operator=(const ThreadOwner&) = delete;
  ~ThreadOwner();

 private:
  ThreadOwner(base::Sender<std::monostate> stop, std::thread thread)
      : stop_(std::move(stop)), thread_(std::move(thread)) {}

  base::Sender<std::monostate> stop_; // dropped to stop the thread
  std::thread thread_;
};

// Where the placeholder picture is, written when missing; none when it cannot be.
std::optional<std::filesystem::path> placeholder_cover(const std::filesystem::path& cache_dir);
// The cover to show for a metadata update: its cover file when that is a regular file,
// else the placeholder.
std::optional<std::filesystem::path>
resolve_cover(const std::optional<TrackInfo>& track,
              const std::optional<std::filesystem::path>& cache_dir);
// "file://" and the path, percent-encoded as a URI.
std::string file_uri(const std::filesystem::path& path);

// Runs one of the program's commands (the shell's dispatch).
using CommandRunner = std::function<void(tembro_core::keymap::Command, ui::App&)>;

// The commands carried out on the Player directly, for a program without the shell's
// dispatch: play/pause, the queue's steps and seeking by the settings' seek step.
CommandRunner player_commands();

// The button task: carries out each event on the Player (through `run` for the four
// commands) until the channel closes. `main_window` is activated on BringToFront.
ui::Task<void> player_task(base::Receiver<ButtonEvent> events,
                           std::optional<ui::AnyWindowHandle> main_window, CommandRunner run,
                           ui::AsyncApp cx);

// The refresh's state: the memory, the channel to the thread and the covers folder.
struct RefreshState {
  MediaSession session;
  base::Sender<SessionUpdate> updates;
  std::optional<std::filesystem::path> covers;
};

// Takes a snapshot of the Player (with the settings' volume when the settings are
// installed), diffs it and sends the updates; a closed channel is ignored.
void refresh(RefreshState& state, const player::Player& player, ui::App& app);

} // namespace tembro::platform::media_session
