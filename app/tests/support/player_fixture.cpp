/*
 * Runs a real library and a Player inside a headless app, with a fake or the platform's audio
 * output, so that tests can drive playback step by step. The constructor opens the library,
 * start() builds the Player on top of it and begins to log its commands and events, and release()
 * takes the Player down again, at the latest from the destructor. The waiting helpers give up
 * after kPatience and differ in what they keep moving meanwhile: the app, the audio device, the
 * test clock or nothing. Changes to the library go through its own job queue and block until the
 * reply is there.
 */
#include "player_fixture.hpp"

#include <thread>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

#include <tembro_audio/output_sdl.hpp>
#include <tembro_library/store/writes.hpp>

namespace tembro::player::test {

namespace actor = tembro_library::actor;
namespace store = tembro_library::store;
using tembro_library::LibraryError;
using tembro_library::LibraryResult;

// Makes each tone once per process and hands out the same file afterwards. The lock is held while
// the file is written, so a second caller waits for a finished file. The returned reference stays
// valid when more tones are added, because std::map does not move its entries.
const std::filesystem::path& shared_tone(const std::string& name, double seconds) {
  static std::mutex mutex;
  static tembro_audio::test::TempDir dir; // removed when the process ends
  static std::map<std::pair<std::string, double>, std::filesystem::path> made;
  std::lock_guard lock(mutex);
  auto found = made.find({name, seconds});
  if (found != made.end()) return found->second;
  // The name is the file's. A name already made at another length gets a folder of its
  // own, numbered by the tones made before it.
  std::filesystem::path folder = dir.path();
  // For example, "a" at 1 second, made first, becomes a.flac in the main folder. "a" at 2 seconds,
  // made next, becomes 1/a.flac and does not overwrite it.
  if (std::any_of(made.begin(), made.end(),
                  [&](const auto& entry) { return entry.first.first == name; })) {
    folder = dir / std::to_string(made.size());
    std::filesystem::create_directories(folder);
  }
  const std::filesystem::path path = folder / (name + ".flac");
  // The count is read before the new entry is added, so the first tone has 300 Hz, the second 400
  // Hz and so on, and no two files sound alike.
  tembro_audio::test::make_tone(path,
                                {.frequency = 300.0 + 100.0 * static_cast<double>(made.size()),
                                 .sample_rate = 44100,
                                 .seconds = seconds});
  return made.emplace(std::pair{name, seconds}, path).first->second;
}

// Reports failures by throwing, since the ASSERT macros of GoogleTest return from the function and
// cannot be used in a constructor.
PlayerFixture::PlayerFixture() {
  auto opened = actor::Library::open(dir_ / "library.db", std::nullopt, nullptr);
  if (!opened) throw std::runtime_error("cannot start the library");
  library_.emplace(std::move(*opened));
  // open() can return before the library is usable, so this waits for the Ready state. Without it
  // a test could send writes too early.
  const bool ready = library_->open_state()->wait_until(
      [](const actor::OpenState& s) { return s.kind == actor::OpenState::Kind::Ready; },
      std::chrono::steady_clock::now() + kPatience);
  if (!ready) throw std::runtime_error("the library did not open");
  state::SettingsStore::install(app(), tembro_core::settings::Settings{}, std::nullopt);
}

PlayerFixture::~PlayerFixture() {
  release();
}

// Options decide which parts the Player gets; those left out keep the defaults of PlayerSetup. If
// create() fails, the assertion ends this function with player_ still empty.
void PlayerFixture::start(Options options) {
  PlayerSetup setup;
  if (options.with_library) setup.library = library_;
  if (options.with_session) setup.session_path = session_file_;
  if (options.output == Options::Output::Fake) {
    setup.backend = tembro_audio::test::make_fake_backend(device_);
  } else {
    setup.backend = std::make_unique<tembro_audio::output::platform::PlatformOutput>();
  }
  // The tap writes into this fixture, so the fixture has to outlive the Player.
  setup.command_tap = [this](const EngineCommand& command) { commands_.push_back(command); };
  auto created = Player::create(app(), std::move(setup));
  ASSERT_TRUE(created) << created.error().message;
  player_.emplace(std::move(*created));
  PlayerHandle::install(app(), *player_);
  ui::Entity<Player> player = *player_;
  events_.emplace(app().new_entity<EventLog>([&](ui::Context<EventLog>& cx) {
    EventLog log;
    log.subscription = cx.subscribe<PlayerEvent>(
        player, [](EventLog& l, ui::Entity<Player>, const PlayerEvent& event,
                   ui::Context<EventLog>&) { l.events.push_back(event); });
    return log;
  }));
}

// Does nothing without a Player, so a test may call it early and the destructor can call it again.
// The log goes first, then both handles to the Player, and the app runs once more to finish the
// work this leaves behind.
void PlayerFixture::release() {
  if (!player_) return;
  events_.reset();
  player_.reset();
  app().remove_global<PlayerHandle>();
  t_.run_until_parked();
}

// Returns a copy, so a test can keep it while later events arrive. It is empty before start() and
// after release().
std::vector<PlayerEvent> PlayerFixture::events() {
  if (!events_) return {};
  return events_->read(app()).events;
}

// Runs the app but takes no audio from the device, so it suits conditions that need no playback
// progress.
bool PlayerFixture::wait(std::function<bool()> done) {
  return t_.run_until([&] { return done(); }, kPatience);
}

bool PlayerFixture::play_until(std::function<bool()> done) {
  return feed_until(done, false);
}

bool PlayerFixture::play_in_time_until(std::function<bool()> done) {
  return feed_until(done, true);
}

// Plays the part of the sound card: each turn takes 2048 frames from the open stream and then lets
// the app run briefly. The deadline uses the real clock, so moving the test clock does not shorten
// it. The condition is checked before the deadline, so a result that comes at the last moment
// still counts.
bool PlayerFixture::feed_until(const std::function<bool()>& done, bool move_clock) {
  constexpr std::size_t kFrames = 2048;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  t_.run_until_parked();
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // There may be no stream yet, or none any more. The loop then only runs the app until one
    // opens.
    if (auto stream = device_->open_stream()) {
      stream->fill(kFrames);
      // Moves the test clock by the playing time of the frames just taken: at 44100 Hz, 2048
      // frames are 46,439,909 ns, about 46 ms. The check for a rate above zero also keeps the
      // division valid.
      if (move_clock && stream->sample_rate > 0)
        t_.advance_clock(
            std::chrono::nanoseconds(kFrames * 1'000'000'000ULL / stream->sample_rate));
    }
    // Short: the engine refills its ring within a few milliseconds.
    t_.run_until([&] { return done(); }, std::chrono::milliseconds(2));
  }
  return true;
}

// Runs no app work while it sleeps, so the condition must depend on something that another thread
// changes.
bool PlayerFixture::wait_for_engine(std::function<bool()> done) {
  // The player keeps the engine's shared record to itself, so there is nothing to wait
  // on here; the engine changes the position within a turn or two.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The path in the row is replaced by the file. The job holds its own copy of the row, so it does
// not depend on this call's locals.
LibrarySong PlayerFixture::add_song(const std::filesystem::path& file, store::ScannedSong row) {
  row.path = file;
  auto reply =
      library_->write([row](tembro_library::db::Connection& c) -> LibraryResult<std::int64_t> {
        store::FolderIdCache cache;
        auto upserted = store::upsert_song(c, row, cache);
        if (!upserted) return tl::unexpected(LibraryError(upserted.error()));
        return upserted->id;
      });
  auto id = reply.recv_timeout(kPatience);
  // Two things can fail: no reply came in time, or the reply carries an error from the write.
  if (!id || !*id) throw std::runtime_error("cannot add a song to the library");
  return {**id, file};
}

// The event travels with the job and names the deleted id, so listeners learn which song is gone
// and not only that something changed.
void PlayerFixture::remove_song(std::int64_t id) {
  actor::WriteJob<bool> job{
      [id](tembro_library::db::Connection& c) -> LibraryResult<bool> {
        auto deleted = store::delete_song(c, id);
        if (!deleted) return tl::unexpected(LibraryError(deleted.error()));
        return *deleted;
      },
      actor::LibraryEvent{actor::LibraryEvent::Changed{actor::ChangeSummary{{id}, 0, 0}}}};
  auto done = library_->send(std::move(job)).recv_timeout(kPatience);
  if (!done || !*done) throw std::runtime_error("cannot remove a song from the library");
}

// The job itself writes nothing and succeeds at once. Only its event matters, which lets a test
// see the reaction to given counts without preparing matching rows.
void PlayerFixture::announce_change(std::uint64_t added, std::uint64_t updated) {
  actor::WriteJob<bool> job{
      [](tembro_library::db::Connection&) -> LibraryResult<bool> { return true; },
      actor::LibraryEvent{actor::LibraryEvent::Changed{actor::ChangeSummary{{}, added, updated}}}};
  auto done = library_->send(std::move(job)).recv_timeout(kPatience);
  if (!done || !*done) throw std::runtime_error("cannot announce a change");
}

// The caller picks the name, so the file can carry an audio extension while its content is plain
// text. The stream is a temporary and closes with the statement, so the file is complete on
// return.
std::filesystem::path PlayerFixture::broken_file(const std::string& name) {
  const std::filesystem::path path = dir_ / name;
  std::ofstream(path) << "this is no audio at all, only some text that fills a file";
  return path;
}

// Replaces the whole file. The Player is given this path only if the options ask for a session.
void PlayerFixture::write_session(const std::string& text) {
  std::ofstream(session_file_) << text;
}

// A missing file gives an empty string, the same as an empty one.
std::string PlayerFixture::read_session() {
  std::ifstream in(session_file_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace tembro::player::test
