// The built program under Xvfb with a library of generated songs: the search shortcut
// opens the palette, typing part of a title shows its rows, Enter plays the chosen
// song, "/volume 30" sets the volume, "/play" with no match shows the message and
// Escape closes the palette.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <tembro_core/settings/session.hpp>
#include <tembro_library/actor/add_root_error.hpp>
#include <tembro_library/actor/library.hpp>
#include <tembro_library/reconcile/sync_report.hpp>
#include <tembro_library/store/songs.hpp>
#include <ui/test/require.hpp>

#include "program_library.hpp"
#include "program_run.hpp"

namespace tembro::test {
namespace {

namespace fs = std::filesystem;
namespace actor = tembro_library::actor;

void make_tone(const fs::path& file, int frequency) {
  const std::string command =
      fmt::format("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency={}:duration=30 "
                  "-metadata title='{}' '{}' </dev/null",
                  frequency, file.stem().string(), file.string());
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The library the program finds at start: one root with three songs. The id of "Blue
// Moon".
std::int64_t make_library(const ProgramHome& home) {
  const fs::path music = home.root() / "music";
  fs::create_directories(music);
  fs::create_directories(home.data());
  make_tone(music / "Blue Moon.flac", 440);
  make_tone(music / "Blue Sky.flac", 550);
  make_tone(music / "Red Rain.flac", 660);
  actor::Library library =
      actor::Library::open(home.data() / "library.db", std::nullopt, nullptr).value();
  {
    actor::IndexingLock lock = library.lock_indexing_blocking();
    EXPECT_TRUE(library.add_root_blocking(lock, music));
  }
  auto found = actor::reply_blocking(
      library.read([](tembro_library::db::Connection& c)
                       -> tembro_library::LibraryResult<std::vector<tembro_core::Song>> {
        auto songs = tembro_library::store::search_songs(c, "blue moon", 5);
        if (!songs) return tl::unexpected(tembro_library::LibraryError(std::move(songs.error())));
        return std::move(*songs);
      }));
  library.close().wait_blocking();
  if (!found || found->empty()) return 0;
  return *found->front().id.library_id();
}

TEST(PaletteProgram, SearchesPlaysSetsTheVolumeAndExplainsAMiss) {
  if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
  ProgramHome home;
  const std::int64_t blue_moon = make_library(home);
  ASSERT_NE(blue_moon, 0);
  // The songs carry no album, so the page, once it has read the library, shows no card.
  // Enter acts only on rows of the text shown: each waits for the palette's rows.
  const std::string script =
      "until@library=empty ctrl-k b l u e until@palette=ready wait@300 shot@palette-search "
      "enter until@player=playing escape until@palette=closed "
      "ctrl-k / v o l u m e space 3 0 until@palette=ready enter until@palette=closed "
      "wait@300 shot@palette-volume "
      "ctrl-k / p l a y space z z z until@palette=ready enter until@palette=message wait@300 "
      "shot@palette-miss escape state@done down@782,18 up@782,18";
  auto run = ProgramRun::start(home, {"--keys", script});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_line("STATE done", std::chrono::seconds(120))) << run->trouble();
  EXPECT_EQ(run->wait_exit(), 0) << run->trouble();
  EXPECT_EQ(run->unmet_conditions(), std::vector<std::string>{});
  // Kept beside the test, to be looked at.
  for (const char* shot : {"palette-search.png", "palette-miss.png"}) {
    EXPECT_TRUE(looks_drawn(home.shots() / shot, Theme::Dark));
    std::error_code ignored;
    fs::copy_file(home.shots() / shot, fs::current_path() / shot,
                  fs::copy_options::overwrite_existing, ignored);
  }

  const tembro_core::settings::Session session =
      tembro_core::settings::Session::load(home.data() / "session.json");
  ASSERT_TRUE(session.current);
  EXPECT_EQ(*session.current, tembro_core::queue::SongRef::library(blue_moon));

  std::ifstream in(home.settings_file());
  const nlohmann::json saved = nlohmann::json::parse(in, nullptr, false);
  EXPECT_EQ(saved.value("volume", 0), 30);
}

} // namespace
} // namespace tembro::test
