// The UI-thread half of the media session: snapshots, the diff rule, the cover files, the
// button task and the refresh.
#include <tembro/platform/media_session.hpp>

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <base/file.hpp>
#include <tembro/player/player.hpp>
#include <tembro/state/globals.hpp>
#include <tembro/state/settings_store.hpp>
#include <tembro_core/paths/paths.hpp>
#include <tembro_library/covers/cover_sink.hpp>
#include <ui/window.hpp>

#include "no_cover_png.hpp"

namespace tembro::platform::media_session {
namespace {

// std::all_of is true for an empty range, so an empty hash is refused separately. One character
// outside the hex digits, such as a slash or a dot, rejects the whole hash before it can become
// part of a file path.
bool is_hex_hash(const std::string& hash) {
  return !hash.empty() && std::all_of(hash.begin(), hash.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// Fields are compared exactly, so a duration that moves from the song's stored 200.0 to the
// engine's 200.3 counts as a change although the song is the same.
bool track_changed(const std::optional<TrackInfo>& last, const TrackInfo& next) {
  if (!last) return true;
  if (last->duration != next.duration) return true;
  if (last->title != next.title || last->artist != next.artist || last->album != next.album)
    return true;
  return last->cover_path != next.cover_path;
}

bool names_regular_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

} // namespace

// Position and playing are filled in even without a song; diff_update turns a missing track into
// Stopped whatever playing says. Volume is left for refresh to set.
NowPlayingSnapshot
NowPlayingSnapshot::from_player(const player::Player& player,
                                const std::optional<std::filesystem::path>& covers) {
  NowPlayingSnapshot snapshot;
  if (const std::optional<tembro_core::Song>& song = player.current_song()) {
    TrackInfo track;
    track.title = std::string(song->display_title());
    track.artist = song->artist.value_or("");
    track.album = song->album.value_or("");
    // The cover file is not looked for here; resolve_cover checks the disk later, on the session
    // thread.
    if (covers && song->cover_hash && is_hex_hash(*song->cover_hash)) {
      track.cover_path = tembro_library::covers::cover_file_path(
          *covers, *song->cover_hash, tembro_library::covers::CoverSize::Large);
    }
    track.duration = player.engine_duration() > 0 ? player.engine_duration() : song->duration;
    snapshot.track = std::move(track);
  }
  snapshot.position = player.position();
  snapshot.playing = !player.silence();
  return snapshot;
}

// Compares the snapshot with what was last sent and returns just the differences. The stored
// fields change only when an update is queued, so the caller must deliver everything returned, or
// later diffs start from a state the bus never saw.
std::vector<SessionUpdate> MediaSession::diff_update(NowPlayingSnapshot snapshot, ui::Instant now) {
  std::vector<SessionUpdate> updates;
  const PlaybackState state = !snapshot.track    ? PlaybackState::Stopped
                              : snapshot.playing ? PlaybackState::Playing
                                                 : PlaybackState::Paused;
  // Where the last sent position should be by now: sent as 10.0 while playing, it is 13.0 three
  // seconds later. A snapshot near 13.0 is ordinary progress, one at 40.0 is a jump. When paused
  // or stopped it stays put.
  double expected = position_;
  if (state_ == PlaybackState::Playing && now.ns > updated_at_.ns)
    expected += std::chrono::duration<double>(now - updated_at_).count();

  bool send_playback = false;
  if (!snapshot.track) {
    if (track_) {
      track_.reset();
      updates.push_back({SessionUpdate::Metadata{}});
      send_playback = true;
    } else {
      send_playback = state_ != PlaybackState::Stopped;
    }
  } else if (track_changed(track_, *snapshot.track)) {
    track_ = snapshot.track;
    // Metadata must come before Playback: apply remembers it and then does not announce the new
    // track's position as a seek.
    updates.push_back({SessionUpdate::Metadata{snapshot.track}});
    send_playback = true;
  } else {
    // Nothing is stored when nothing is sent, so small errors build up against the last sent
    // position until they pass kDriftSeconds.
    send_playback = state != state_ || std::abs(snapshot.position - expected) > kDriftSeconds;
  }
  if (send_playback) {
    updates.push_back({SessionUpdate::Playback{snapshot.position, state}});
    state_ = state;
    position_ = snapshot.position;
    updated_at_ = now;
  }
  if (volume_ != snapshot.volume) {
    volume_ = snapshot.volume;
    updates.push_back({SessionUpdate::Volume{snapshot.volume}});
  }
  return updates;
}

// An existing file is reused without comparing it with the embedded bytes, so a changed image
// needs a new kPlaceholderName to show up. Any failure gives nullopt.
std::optional<std::filesystem::path> placeholder_cover(const std::filesystem::path& cache_dir) {
  const std::filesystem::path target = cache_dir / kPlaceholderName;
  if (names_regular_file(target)) return target;
  std::error_code error;
  std::filesystem::create_directories(cache_dir, error);
  if (error) return std::nullopt;
  // The process id keeps two running instances from sharing one temporary file.
  const std::filesystem::path temp =
      cache_dir / fmt::format("media-session-no-cover.{}.tmp", ::getpid());
  const std::string_view bytes(reinterpret_cast<const char*>(kNoCoverPng), kNoCoverPngSize);
  if (!base::replace_file(target, temp, bytes)) return std::nullopt;
  return target;
}

std::optional<std::filesystem::path>
resolve_cover(const std::optional<TrackInfo>& track,
              const std::optional<std::filesystem::path>& cache_dir) {
  if (track && track->cover_path && names_regular_file(*track->cover_path))
    return track->cover_path;
  if (!cache_dir) return std::nullopt;
  return placeholder_cover(*cache_dir);
}

std::string file_uri(const std::filesystem::path& path) {
  // Unreserved characters and "/" stay; every other byte is escaped, so spaces, "#", "%"
  // and UTF-8 sequences all make a valid URI.
  std::string uri = "file://";
  for (const char c : path.native()) {
    // Plain char may be signed, and a UTF-8 byte such as 0xC3 would then be formatted as a
    // negative number.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      uri += c;
    } else {
      uri += fmt::format("%{:02X}", byte);
    }
  }
  return uri;
}

CommandRunner player_commands() {
  using tembro_core::keymap::Command;
  return [](Command command, ui::App& app) {
    ui::Entity<player::Player> player = player::PlayerHandle::get(app);
    // Read on every command, so a changed seek step applies to the next press.
    const double step =
        app.has_global<state::SettingsStore>()
            ? static_cast<double>(state::SettingsStore::global(app).read(app).seek_step)
            : 5.0;
    player.update(app, [&](player::Player& p, player::Player::Cx& cx) {
      switch (command) {
      case Command::TogglePlay:
        p.toggle_play(cx);
        break;
      case Command::NextTrack:
        p.next(cx);
        break;
      case Command::PrevTrack:
        p.previous(cx);
        break;
      case Command::SeekForward:
        p.seek_by(step, cx);
        break;
      case Command::SeekBackward:
        p.seek_by(-step, cx);
        break;
      default:
        break;
      }
    });
  };
}

// Carries button events from the session thread to the player on the UI thread, until the channel
// yields no more. Commands shared with other controls go through run; those that carry a value or
// need a definite state call the player directly.
ui::Task<void> player_task(base::Receiver<ButtonEvent> events,
                           std::optional<ui::AnyWindowHandle> main_window, CommandRunner run,
                           ui::AsyncApp cx) {
  using Kind = ButtonEvent::Kind;
  using tembro_core::keymap::Command;
  while (std::optional<ButtonEvent> event = co_await ui::next(events)) {
    const ButtonEvent e = *event;
    UI_CO_TRY(cx.update([&](ui::App& app) {
      auto on_player = [&](auto f) {
        player::PlayerHandle::get(app).update(
            app, [&](player::Player& p, player::Player::Cx& pcx) { f(p, pcx); });
      };
      switch (e.kind) {
      case Kind::Play:
        on_player([](player::Player& p, player::Player::Cx& pcx) { p.play(pcx); });
        break;
      case Kind::Pause:
        on_player([](player::Player& p, player::Player::Cx& pcx) { p.pause(pcx); });
        break;
      case Kind::Stop:
        on_player([](player::Player& p, player::Player::Cx& pcx) { p.stop(pcx); });
        break;
      case Kind::TogglePlayPause:
        run(Command::TogglePlay, app);
        break;
      case Kind::Next:
        run(Command::NextTrack, app);
        break;
      case Kind::Previous:
        run(Command::PrevTrack, app);
        break;
      case Kind::StepForward:
        run(Command::SeekForward, app);
        break;
      case Kind::StepBackward:
        run(Command::SeekBackward, app);
        break;
      case Kind::SeekBy:
        on_player([&](player::Player& p, player::Player::Cx& pcx) { p.seek_by(e.seconds, pcx); });
        break;
      case Kind::SetPosition:
        on_player([&](player::Player& p, player::Player::Cx& pcx) { p.seek(e.seconds, pcx); });
        break;
      case Kind::SetVolume: {
        // std::clamp passes NaN through, so non-finite values become 0 first. A level of 0.375
        // then rounds to 38 percent.
        const double level = std::clamp(std::isfinite(e.volume) ? e.volume : 0.0, 0.0, 1.0);
        const auto percent = static_cast<std::uint8_t>(std::lround(level * 100.0));
        on_player([&](player::Player& p, player::Player::Cx& pcx) { p.set_volume(percent, pcx); });
        break;
      }
      case Kind::BringToFront:
        if (main_window) state::activate_main_window(*main_window, app);
        break;
      }
    }));
  }
}

// Must see every player or settings change that the bus should show. Calling it too often is
// cheap, because diff_update returns nothing when nothing moved.
void refresh(RefreshState& state, const player::Player& player, ui::App& app) {
  NowPlayingSnapshot snapshot = NowPlayingSnapshot::from_player(player, state.covers);
  if (app.has_global<state::SettingsStore>()) {
    const tembro_core::settings::Settings& settings = state::SettingsStore::global(app).read(app);
    // The stored volume is a percentage, so 80 becomes 0.8. Muting shows as 0.0 and leaves the
    // stored value alone.
    snapshot.volume = settings.is_muted ? 0.0 : settings.volume / 100.0;
  }
  for (SessionUpdate& update : state.session.diff_update(std::move(snapshot), app.now()))
    state.updates.send(std::move(update));
}

} // namespace tembro::platform::media_session
