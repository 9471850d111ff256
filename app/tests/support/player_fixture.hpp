// A player over the real engine and a real library, in a test app driven in virtual time.
//
// The engine runs on its own thread with the fake output (the test fills the device by
// hand) or SDL's disk driver; the library runs its two threads over a database in a
// temporary folder. Every command the player sends is recorded, and so is every event it
// emits. Replies from those threads arrive as wakes of the UI loop: wait() turns the loop
// until a condition holds, play_until() also feeds the device between the turns.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <tembro/player/player.hpp>
#include <tembro/state/settings_store.hpp>
#include <tembro_library/actor/library.hpp>
#include <tembro_library/store/upsert.hpp>
#include <ui/test/test_app.hpp>

#include "audio_fixtures.hpp"
#include "fake_output.hpp"

namespace tembro::player::test {

using tembro_audio::engine::EngineCommand;
using tembro_core::queue::SongRef;

// Far longer than any step takes; only a hung thread reaches it.
inline constexpr std::chrono::seconds kPatience{20};

// A FLAC tone of `seconds` at 44.1 kHz, made once per process, name and length (each one
// has its own frequency).
const std::filesystem::path& shared_tone(const std::string& name, double seconds = 0.4);

struct LibrarySong {
  std::int64_t id = 0;
  std::filesystem::path path;
  SongRef ref() const { return SongRef::library(id); }
};

class PlayerFixture : public ::testing::Test {
 protected:
  struct Options {
    bool with_library = true;
    bool with_session = true;
    enum class Output { Fake, SdlDisk } output = Output::Fake;
  };

  PlayerFixture();
  ~PlayerFixture() override;

  ui::App& app() { return t_.cx(); }
  ui::test::TestApp& test_app() { return t_; }

  // Builds the player (and its event log) and installs the global.
  void start(Options options);
  void start() { start(Options{}); }
  // Releases the player and waits for it to be destroyed (the engine joined, the session
  // written).
  void release();

  const Player& player() { return player_->read(app()); }
  ui::Entity<Player>& player_entity() { return *player_; }
  // Runs f(Player&, Context&) as an update of the player.
  template <class F> decltype(auto) act(F f) { return player_->update(app(), f); }

  // Turns the loop until done() holds; false after kPatience.
  bool wait(std::function<bool()> done);
  // The same, feeding the fake device between the turns.
  bool play_until(std::function<bool()> done);
  // play_until(), with the virtual clock moving on by the length of the audio fed, so the
  // player's ticker runs as it does in the program. What follows the player from outside
  // (the desktop, the taskbar) may learn that sound started only at the next tick.
  bool play_in_time_until(std::function<bool()> done);
  // Polls another thread's state (the engine's position) until done() holds.
  bool wait_for_engine(std::function<bool()> done);

  bool in_state(TrackStateKind kind) { return player().track_state().kind == kind; }
  bool is_current(const SongRef& song) {
    return player().queue().current && *player().queue().current == song;
  }
  // The song is current and the engine holds it.
  bool is_active(const SongRef& song) {
    return is_current(song) && in_state(TrackStateKind::Active);
  }

  // A song row for an existing file, with optional texts; its id.
  LibrarySong add_song(const std::filesystem::path& file,
                       tembro_library::store::ScannedSong row = {});
  // Deletes the row and tells the subscribers that it is gone.
  void remove_song(std::int64_t id);
  // Tells the subscribers that songs were added or updated.
  void announce_change(std::uint64_t added, std::uint64_t updated);
  // A file with a song's extension that holds no audio.
  std::filesystem::path broken_file(const std::string& name);

  // Commands sent since start() or the last clear.
  template <class T> std::vector<T> sent() const {
    std::vector<T> found;
    for (const EngineCommand& command : commands_) {
      if (const T* c = std::get_if<T>(&command.value)) found.push_back(*c);
    }
    return found;
  }
  std::size_t sent_count() const { return commands_.size(); }
  const EngineCommand::Variant& command(std::size_t index) const {
    return commands_.at(index).value;
  }
  void clear_commands() { commands_.clear(); }
  std::vector<PlayerEvent> events();
  template <class T> std::vector<T> events_of() {
    std::vector<T> found;
    for (const PlayerEvent& event : events()) {
      if (const T* e = std::get_if<T>(&event.value)) found.push_back(*e);
    }
    return found;
  }

  const std::filesystem::path& session_file() const { return session_file_; }
  void write_session(const std::string& text);
  std::string read_session();

  tembro_audio::test::TempDir dir_;
  std::shared_ptr<tembro_audio::test::FakeDevice> device_ =
      std::make_shared<tembro_audio::test::FakeDevice>();
  std::optional<tembro_library::actor::Library> library_;

 private:
  struct EventLog {
    std::vector<PlayerEvent> events;
    ui::Subscription subscription;
  };

  bool feed_until(const std::function<bool()>& done, bool move_clock);

  std::filesystem::path session_file_ = dir_ / "session.json";
  ui::test::TestApp t_;
  std::vector<EngineCommand> commands_;
  std::optional<ui::Entity<Player>> player_;
  std::optional<ui::Entity<EventLog>> events_;
};

} // namespace tembro::player::test
