// Building the player, its long-lived tasks, the ticker and the global.
#include <tembro/player/player.hpp>

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include <tembro_core/logging/log.hpp>
#include <tembro_core/queue/random_seed.hpp>

#include "player/audio_values.hpp"
#include "player/log_target.hpp"

namespace tembro::player {

namespace engine = tembro_audio::engine;
using tembro_core::settings::JsonSaver;
using tembro_core::settings::Session;

tl::expected<ui::Entity<Player>, PlayerStartError> Player::create(ui::App& app, PlayerSetup setup) {
  std::optional<std::filesystem::path> session_path;
  std::optional<JsonSaver> saver;
  // Losing the session path or the saver is not fatal. If only the saver fails, session_path stays
  // set, so the last session is still read at start, while save_session returns before it writes
  // anything.
  if (setup.session_path) {
    session_path = *setup.session_path;
    auto spawned = JsonSaver::spawn(*session_path, setup.session_debounce);
    if (spawned) {
      saver.emplace(std::move(*spawned));
    } else {
      TEMBRO_LOG_WARN("tembro::session_sync", "session saver: {}", spawned.error().message());
    }
  } else {
    TEMBRO_LOG_WARN(kLogTarget, "session path: {}", setup.session_path.error().message());
  }

  // The audio thread is the one part whose failure ends the start. It is spawned before the clock
  // and player entities are made, so the error return leaves neither behind.
  auto spawned = engine::AudioHandle::spawn(std::move(setup.backend), setup.engine_config);
  if (!spawned) {
    return tl::unexpected(
        PlayerStartError{fmt::format("start audio thread: {}", spawned.error().message())});
  }

  ui::Entity<PlaybackClock> clock =
      app.new_entity<PlaybackClock>([](ui::Context<PlaybackClock>&) { return PlaybackClock{}; });
  const tembro_core::settings::Settings& settings = state::SettingsStore::global(app).read(app);
  ui::Entity<Player> player = app.new_entity<Player>([&](Cx&) {
    return Player(std::move(*spawned), setup, std::move(session_path), std::move(saver), clock,
                  settings);
  });
  // The tasks reach the player through a WeakEntity, so they start only once the player sits in
  // its entity and not from its constructor.
  player.update(app, [](Player& p, Cx& cx) { p.start_tasks(cx); });
  return player;
}

// Moves the tap and the library out of the caller's setup, so create must not read those two
// afterwards. The tap is in place before the body runs, so it also sees the three commands sent
// there.
Player::Player(engine::AudioHandle::Spawned engine, PlayerSetup& setup,
               std::optional<std::filesystem::path> session_path,
               std::optional<JsonSaver> session_saver, ui::Entity<PlaybackClock> clock,
               const tembro_core::settings::Settings& settings)
    : engine_(std::move(engine.handle)), engine_shared_(std::move(engine.shared)),
      engine_events_(std::move(engine.events)), command_tap_(std::move(setup.command_tap)),
      library_handle_(std::move(setup.library)), session_path_(std::move(session_path)),
      session_saver_(std::move(session_saver)), clock_(std::move(clock)) {
  // The engine starts from its own defaults; it gets the user's values once, whatever
  // they are, and from then on only what changes.
  const AudioValues audio = audio_values(settings);
  send(engine::EngineCommand::SetVolume{audio.gain()});
  send(engine::EngineCommand::SetMuted{audio.muted});
  send(engine::EngineCommand::SetEq{audio.gains});
  applied_volume_ = audio.volume;
  applied_muted_ = audio.muted;
  applied_eq_ = audio.gains;
  play_queue_.rng = tembro_core::queue::random_seed();
}

Player::~Player() = default;

// Runs once per player: the event stream is moved out of engine_events_, which is then emptied,
// and a second call would dereference an empty optional.
void Player::start_tasks(Cx& cx) {
  engine_event_task_ =
      cx.spawn([events = std::move(*engine_events_)](ui::WeakEntity<Player> self,
                                                     ui::AsyncApp cx) mutable -> ui::Task<void> {
        while (std::optional<engine::EngineEvent> event = co_await ui::next(events)) {
          UI_CO_TRY(cx.update(self, [&](Player& p, Cx& cx) { p.on_engine_event(*event, cx); }));
        }
      });
  engine_events_.reset();

  if (library_handle_) {
    library_event_task_ =
        cx.spawn([events = library_handle_->subscribe()](
                     ui::WeakEntity<Player> self, ui::AsyncApp cx) mutable -> ui::Task<void> {
          while (auto event = co_await ui::next(events)) {
            UI_CO_TRY(cx.update(self, [&](Player& p, Cx& cx) { p.on_library_event(*event, cx); }));
          }
        });
  }

  // The restore alternates between background work and short updates on the player: read the file,
  // apply_restore, look for missing songs, finish_restore. The path and the library are captured
  // by copy, so nothing between the updates touches the player's members.
  restore_task_ = cx.spawn([path = session_path_, library = library_handle_](
                               ui::WeakEntity<Player> self, ui::AsyncApp cx) -> ui::Task<void> {
    // Jobs are made before they are awaited: GCC 12 destroys the temporaries of a
    // co_await expression twice, which a job's captures would not survive.
    ui::Task<Session> load =
        cx.background().spawn([path] { return path ? Session::load(*path) : Session{}; });
    Session session = co_await std::move(load);

    std::optional<std::vector<SongRef>> to_check;
    UI_CO_TRY(cx.update(
        self, [&](Player& p, Cx& cx) { to_check = p.apply_restore(std::move(session), cx); }));
    // Empty when the user acted before the file was read. The saved queue was then not installed,
    // so there is nothing to check or to load.
    if (!to_check) co_return;

    std::vector<SongRef> refs = std::move(*to_check);
    // File status calls can block on a slow or absent drive, so they run off the main thread. The
    // job takes its own copy of refs, because the library check below still needs the list.
    ui::Task<std::unordered_set<SongRef>> check_files = cx.background().spawn([refs] {
      std::unordered_set<SongRef> missing;
      for (const SongRef& ref : refs) {
        const std::filesystem::path* file = ref.external_path();
        if (!file) continue;
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(*file, error);
        // A path whose status cannot be read, for example below a folder the user may not enter,
        // counts as missing just like one that does not exist.
        if (error || status.type() == std::filesystem::file_type::not_found) missing.insert(ref);
      }
      return missing;
    });
    std::unordered_set<SongRef> gone = co_await std::move(check_files);
    if (library) {
      std::vector<tembro_library::store::SongKey> keys;
      for (const SongRef& ref : refs) {
        if (auto id = ref.library_id()) keys.push_back(tembro_library::store::SongKey::id(*id));
      }
      if (!keys.empty()) {
        auto request = library->songs_by_paths(std::move(keys));
        auto reply = co_await ui::recv(std::move(request));
        // A failed or closed request leaves the library references unexamined.
        if (reply && *reply) {
          std::unordered_set<SongRef> present;
          for (const tembro_core::Song& song : **reply)
            present.insert(song.id);
          // Whatever was asked for and did not come back is gone. If the queue holds library songs
          // 3, 7 and 9 and the reply has 3 and 9, then 7 joins the missing files.
          for (const SongRef& ref : refs) {
            if (ref.is_library() && !present.contains(ref)) gone.insert(ref);
          }
        }
      }
    }
    // Needed even when nothing is missing: the restored song is still waiting in Resolving, and
    // finish_restore is what loads it.
    UI_CO_TRY(cx.update(self, [&](Player& p, Cx& cx) { p.finish_restore(gone, cx); }));
  });
}

void Player::send(engine::EngineCommand command) {
  // The tap comes first because the next line moves the command away.
  if (command_tap_) command_tap_(command);
  engine_.send(std::move(command));
}

double Player::position() const {
  switch (track_state_.kind) {
  case TrackStateKind::Idle:
  case TrackStateKind::Failed:
    return 0.0;
  // Until the song is active, the place it is due to start from is reported. A save during the
  // load of a song restored at 83.5 seconds therefore writes 83.5 and not what the engine reads at
  // that moment.
  case TrackStateKind::Resolving:
  case TrackStateKind::Loading:
    return track_state_.position;
  case TrackStateKind::Active:
    return engine_.position();
  }
  return 0.0;
}

bool Player::silence() const {
  // Relaxed order is enough because the flag is read by itself and no other data depends on it.
  return engine_shared_->control->silence.load(std::memory_order_relaxed);
}

// Marks a choice by the user. If this happens before the session file is read, apply_restore keeps
// the present queue instead of the saved one.
void Player::take_over() {
  failures_ = 0;
  taken_over_ = true;
}

void Player::save_and_notify(Cx& cx) {
  save_session(position());
  cx.notify();
}

void Player::spawn_after_resume(Cx& cx) {
  // A set handle means a ticker is running, so callers may ask on every resume or seek without
  // starting a second one.
  if (ticker_task_) return;
  ticker_task_ = cx.spawn([](ui::WeakEntity<Player> self, ui::AsyncApp cx) -> ui::Task<void> {
    for (;;) {
      co_await cx.timer(kTickInterval);
      ui::Result<bool> going = cx.update(self, [](Player& p, Cx& cx) { return p.tick(cx); });
      // Ends when the player no longer exists or when tick reports that nothing is left to follow.
      if (!going || !*going) co_return;
    }
  });
}

bool Player::tick(Cx& cx) {
  // The clock is an entity of its own, so each tick can redraw what observes the clock without
  // notifying the player's observers as well.
  clock_.update(cx.app(), [](PlaybackClock& clock, ui::Context<PlaybackClock>& clock_cx) {
    ++clock.ticks_;
    clock_cx.notify();
  });
  const bool audible = !silence();
  if (audible != audible_) {
    audible_ = audible;
    cx.notify();
  }
  if (++ticks_ >= kTicksPerSave) {
    ticks_ = 0;
    save_session(position());
  }
  // After a seek, waits for the engine to arrive. With a target of 60.0, a reading of 59.97 is
  // within 0.05 and counts as reached. The wait also ends when the ticks run out or during
  // playback, and the notify lets a paused view show the new place.
  if (seek_settle_ticks_ > 0) {
    --seek_settle_ticks_;
    const bool reached = track_state_.kind != TrackStateKind::Active ||
                         std::abs(engine_.position() - track_state_.position) < 0.05;
    if (reached || seek_settle_ticks_ == 0 || playing_) {
      seek_settle_ticks_ = 0;
      cx.notify();
    }
  }
  // A pause alone does not stop the ticker: it runs on until the output is silent and any seek has
  // settled, so the last change of audible_ is still announced.
  const bool going = playing_ || audible_ || seek_settle_ticks_ > 0;
  // This is the ticker's own handle: the task finishes this step and then ends, so the
  // next resume starts a fresh ticker.
  if (!going) ticker_task_.reset();
  return going;
}

void Player::release_cover() {
  // A view that still draws the picture holds its own reference; the renderer frees the
  // texture of an image that no longer exists after its next frame.
  cover_image_.reset();
}

void PlayerHandle::install(ui::App& app, ui::Entity<Player> player) {
  app.set_global(PlayerHandle{std::move(player)});
}

ui::Entity<Player> PlayerHandle::get(const ui::App& app) {
  return app.global<PlayerHandle>().player;
}

} // namespace tembro::player
