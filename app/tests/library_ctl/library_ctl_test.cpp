// The library controller on a headless app, over a real library in a temporary folder
// of generated songs, a real player and the real scanner threads.
#include <tembro/library_ctl/library_ctl.hpp>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include <base/testing/temp_dir.hpp>
#include <tembro/library_ctl/prompt_picker.hpp>
#include <tembro/library_ctl/requests.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/paths/paths.hpp>
#include <tembro_core/testing/log_capture.hpp>
#include <tembro_library/store/playlists.hpp>
#include <tembro_library/store/songs.hpp>
#include <tembro_library/covers/cover_store.hpp>
#include <base/testing/temp_dir.hpp>
#include <ui/test/png.hpp>
#include <ui/test/test_app.hpp>

#include "player_fixture.hpp"

namespace tembro::library_ctl {
namespace {

namespace actor = tembro_library::actor;
namespace store = tembro_library::store;
namespace fs = std::filesystem;
using tembro_core::logging::Level;
using tembro_core::testing::LogCapture;
using tembro_library::LibraryError;
using tembro_library::LibraryResult;
using player::test::kPatience;
using player::test::shared_tone;

// Answers the controller's picks when the test says so.
class ScriptedPicker : public PathPicker {
 public:
  // One request the test still has to answer: whether files were asked for, and the sender that
  // ends the wait. Destroying a Pick without sending closes its channel, and the controller then
  // sees that as no answer.
  struct Pick {
    bool files;
    base::oneshot::Sender<std::optional<fs::path>> reply;
  };
  // The request is queued for the test and the coroutine sleeps on the channel's receiving end, so
  // the picker stays open for as long as the test holds the Pick unanswered.
  ui::Task<std::optional<fs::path>> pick(bool files, ui::AsyncApp) override {
    auto [sender, receiver] = base::oneshot::channel<std::optional<fs::path>>();
    picks.push_back(Pick{files, std::move(sender)});
    auto answer = co_await ui::recv(std::move(receiver));
    // Two layers are folded into one here: a channel closed without a value and a sent nullopt
    // both come back as nullopt, so a dropped reply reads like a cancelled dialog.
    co_return answer ? std::move(*answer) : std::nullopt;
  }
  // In the order asked. Answering does not take a Pick out, so sizes and indices count answered
  // requests too, until the test pops them.
  std::deque<Pick> picks;
};

// Collects the controller's notices in the order they come. The subscription is kept beside the
// list so that it lasts as long as the log entity does.
struct NoticeLog {
  std::vector<Notice> notices;
  ui::Subscription subscription;
};

// Has the signature of base::spawn_thread but fails at once and drops the body without running it,
// as when the system has no thread to give.
tl::expected<std::thread, std::error_code> refuse_thread(base::ThreadName,
                                                         base::UniqueFunction<void()>) {
  return tl::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// Builds the notice from its translation key and arguments, so a test compares the whole text
// without spelling out the wording of a language.
Notice expected(std::string_view key, NoticeKind kind,
                std::initializer_list<tembro_core::i18n::Arg> args = {}) {
  return Notice{tembro_core::i18n::t_with(key, args), kind};
}

// A controller over the player fixture's library and player. A test calls start_ctl() before
// act(), ctl() or notices(), since both optionals are empty until then, and waits for outcomes
// because the work finishes on other threads.
class LibraryCtlTest : public player::test::PlayerFixture {
 protected:
  // Meant for designated initialisers, as in start_ctl({.with_library = false}); whatever a test
  // does not name keeps the real thread starter, the default watcher and the scripted picker.
  struct CtlOptions {
    bool with_library = true;
    tembro_library::indexer::ThreadStarter start_thread = base::spawn_thread;
    // The default is read from a fresh setup, so a test that leaves this alone runs the same
    // watcher start as a setup nobody changed.
    decltype(LibraryCtlSetup::spawn_watcher) spawn_watcher = LibraryCtlSetup{}.spawn_watcher;
    std::shared_ptr<PathPicker> picker; // none: the scripted one
  };

  // The log subscribes after the controller has been created, so it holds the notices sent from
  // then on.
  void start_ctl(CtlOptions options) {
    start(); // the player, which playing a category needs
    LibraryCtlSetup setup;
    // Left unset otherwise, which is how the controller is told there is no library.
    if (options.with_library) setup.library = library_;
    setup.covers_dir = dir_ / "covers";
    setup.picker = options.picker ? options.picker : picker_;
    setup.start_thread = options.start_thread;
    setup.spawn_watcher = options.spawn_watcher;
    ctl_.emplace(LibraryCtl::create(app(), std::move(setup)));
    ui::Entity<LibraryCtl> ctl = *ctl_;
    log_.emplace(app().new_entity<NoticeLog>([&](ui::Context<NoticeLog>& cx) {
      NoticeLog log;
      log.subscription = cx.subscribe<Notice>(
          ctl, [](NoticeLog& l, ui::Entity<LibraryCtl>, const Notice& notice,
                  ui::Context<NoticeLog>&) { l.notices.push_back(notice); });
      return log;
    }));
  }
  void start_ctl() { start_ctl(CtlOptions{}); }

  // The log goes before the controller it listens to, and the app then runs until idle so that
  // work set off by letting go of them is done while the app still exists.
  void TearDown() override {
    log_.reset();
    ctl_.reset();
    test_app().run_until_parked();
  }

  // Runs f inside an update of the controller, with the controller and its context. Several calls
  // in one f are made back to back, before the app can handle any reply, which the tests for
  // double requests rely on.
  template <class F> void act(F f) { ctl_->update(app(), f); }
  const LibraryCtl& ctl() { return ctl_->read(app()); }
  const std::vector<Notice>& notices() { return log_->read(app()).notices; }
  bool has_notice(const Notice& notice) {
    for (const Notice& n : notices())
      if (n == notice) return true;
    return false;
  }
  // Waits for the notice; the library's own sync notices may come in between.
  void expect_notice(const Notice& notice) {
    // EXPECT rather than ASSERT: a notice that does not come within the wait fails the test but
    // lets the remaining checks run.
    EXPECT_TRUE(wait([&] { return has_notice(notice); }))
        << "no notice \"" << notice.message << "\" of kind " << int(notice.kind);
  }

  // A folder of `count` songs named song-0.flac ...
  fs::path song_folder(const fs::path& folder, int count) {
    // May be called again for the same folder, since existing files are overwritten. The tone
    // depends on the index alone, so song-0 in two folders has the same audio at different paths.
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
      fs::copy_file(shared_tone("tone-" + std::to_string(i)),
                    folder / ("song-" + std::to_string(i) + ".flac"),
                    fs::copy_options::overwrite_existing);
    }
    return folder;
  }

  // Returns once an import has ended, whether it worked or not; the caller checks which notice
  // came.
  void import(const fs::path& folder) {
    const std::size_t before = notices().size();
    act([&](LibraryCtl& c, LibraryCtl::Cx& cx) { c.import_folder(folder, cx); });
    // The flag alone could be read before the outcome is in, so a new notice is required as well.
    // A sync notice counts too, so this does not prove which notice arrived. A timeout here leaves
    // only this helper, and the test body goes on.
    ASSERT_TRUE(wait([&] { return !ctl().importing() && notices().size() > before; }));
  }

  // Blocks the test thread on the library's reply. The outer check catches a reply that did not
  // come, the inner one an error from the library; it throws because ASSERT macros cannot be used
  // in a function that returns a value.
  template <class T, class F> T read(F work) {
    auto reply = library_->read(std::move(work)).recv_timeout(kPatience);
    if (!reply || !*reply) throw std::runtime_error("read failed");
    return std::move(**reply);
  }
  std::vector<store::SongFile> song_files() {
    return read<std::vector<store::SongFile>>(
        [](tembro_library::db::Connection& c) -> LibraryResult<std::vector<store::SongFile>> {
          auto files = store::song_files(c);
          if (!files) return tl::unexpected(LibraryError(files.error()));
          return *files;
        });
  }
  // Gives an empty list when the reply fails or is late, where categories() and read() throw.
  std::vector<fs::path> roots() {
    auto reply = library_->roots().recv_timeout(kPatience);
    return reply && *reply ? **reply : std::vector<fs::path>{};
  }
  store::Categories categories() {
    auto reply = library_->categories().recv_timeout(kPatience);
    if (!reply || !*reply) throw std::runtime_error("categories failed");
    return **reply;
  }
  // Compares by path rather than by text prefix, so Music2 is not under Music. A path counts as
  // under itself, which lets a test ask about a single file.
  std::size_t songs_under(const fs::path& folder) {
    std::size_t n = 0;
    for (const store::SongFile& f : song_files())
      n += tembro_core::paths::is_under_text(f.file_path, folder) ? 1 : 0;
    return n;
  }

  // Shared with the controller, so the test can answer requests after the setup has been moved
  // away.
  std::shared_ptr<ScriptedPicker> picker_ = std::make_shared<ScriptedPicker>();
  std::optional<ui::Entity<LibraryCtl>> ctl_;
  std::optional<ui::Entity<NoticeLog>> log_;
};

TEST_F(LibraryCtlTest, ImportingAFolderAddsItsSongsAsARoot) {
  start_ctl();
  const fs::path music = song_folder(dir_ / "music", 3);
  import(music);
  expect_notice(expected("actions.import.done", kSuccess, {{"added", "3"}, {"missing", "0"}}));
  EXPECT_EQ(songs_under(music), 3u);
  // Three songs in one folder make one root: it is the chosen folder that is recorded.
  ASSERT_EQ(roots().size(), 1u);
  EXPECT_FALSE(ctl().importing());
  EXPECT_TRUE(ctl().has_watcher());
}

// With the thread refused the job cannot run, and the controller gets the failure as a closed
// library. What matters besides the notice is that importing() falls back to false, or later
// imports would look as if one were still under way.
TEST_F(LibraryCtlTest, ImportFailuresAreReportedAndTheBusyCountComesBack) {
  LogCapture logs;
  start_ctl({.start_thread = refuse_thread});
  import(dir_ / "music");
  expect_notice(expected("actions.import.failed", kFailure));
  EXPECT_TRUE(logs.contains(Level::Warn, kLogTarget, "library ctl: import failed: library is closed"));
  EXPECT_FALSE(ctl().importing());
}

TEST_F(LibraryCtlTest, AnUnreadableFolderAndAMissingLibraryHaveTheirOwnNotices) {
  start_ctl();
  import(dir_ / "no-such-folder");
  expect_notice(expected("actions.import.unreadable", kFailure));
  // The failed import must not leave the folder behind as a watched root.
  EXPECT_TRUE(roots().empty());

  // A cancelled picker changes nothing at all.
  const std::size_t before = notices().size();
  act([](LibraryCtl& c, LibraryCtl::Cx& cx) { c.import_folder(std::nullopt, cx); });
  // Nothing signals that nothing happened, so the app runs until idle before the notices are
  // counted.
  test_app().run_until_parked();
  EXPECT_EQ(notices().size(), before);
}

// Six requests give exactly three notices, and comparing the whole list also fixes their order and
// the silence of the other three. The saved file is still reported as a success, because saving it
// did not depend on a library.
TEST_F(LibraryCtlTest, WithoutALibraryOperationsDoNothingOrSayItIsUnavailable) {
  start_ctl({.with_library = false});
  act([&](LibraryCtl& c, LibraryCtl::Cx& cx) {
    c.play_category(store::SongListKey::album(1), cx);
    c.remove_root(dir_ / "x", cx);
    c.add_to_playlist(1, 1, cx);
    c.rescan(cx);
    c.import_folder(dir_ / "x", cx);
    c.add_saved_file(dir_ / "x.flac", "x.flac", cx);
  });
  test_app().run_until_parked();
  const std::vector<Notice> want = {expected("actions.unavailable", kFailure),
                                    expected("actions.unavailable", kFailure),
                                    expected("save_as.saved", kSuccess, {{"name", "x.flac"}})};
  EXPECT_EQ(notices(), want);
  EXPECT_FALSE(ctl().watcher_started());
}

TEST_F(LibraryCtlTest, LibraryEventsDriveTheBusyStateAndTheSyncNotice) {
  start_ctl();
  ASSERT_TRUE(ctl().watcher_started()); // the library was open when the controller came
  // Broadcasts through the library's own subscriber list, so the controller receives the event the
  // way it receives real ones, and then lets the app handle it.
  auto send = [&](actor::LibraryEvent event) {
    library_->subscribers()->broadcast(event);
    test_app().run_until_parked();
  };
  using Phase = tembro_library::ProgressPhase;
  auto progress = [](std::uint64_t done, std::uint64_t total, Phase phase) {
    return actor::LibraryEvent{actor::LibraryEvent::Progress{done, total, phase}};
  };
  struct Step {
    const char* name;
    actor::LibraryEvent event;
    bool importing;
    bool rescanning;
  };
  // The rows build on each other, since the controller keeps its flags between events. The 10 of
  // 10 step ends the import because done equals total; the 4 of 4 Metadata step leaves rescanning
  // true, because that phase drives no flag; the last import then starts with the rescan still
  // marked as running, so both are true until the change.
  const Step steps[] = {
      {"import under way", progress(3, 10, Phase::AddRoot), true, false},
      {"import done", progress(10, 10, Phase::AddRoot), false, false},
      {"rescan under way", progress(1, 4, Phase::Refresh), false, true},
      {"backfill changes no flag", progress(1, 4, Phase::Backfill), false, true},
      {"metadata changes no flag", progress(4, 4, Phase::Metadata), false, true},
      {"import again", progress(0, 2, Phase::AddRoot), true, true},
      {"a change ends both", actor::LibraryEvent{actor::LibraryEvent::Changed{}}, false, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // The event is sent again on every try, because the live library may send events of its own in
    // between and move the flags.
    ASSERT_TRUE(wait([&] {
      send(step.event);
      return ctl().importing() == step.importing && ctl().rescanning() == step.rescanning;
    }));
  }

  // The summary lists five ids of songs gone, then 2 added and 0 updated, so the notice must say
  // removed 5: the number comes from the length of the list.
  send(actor::LibraryEvent{actor::LibraryEvent::Synced{actor::ChangeSummary{{1, 2, 3, 4, 5}, 2, 0}}});
  expect_notice(expected("actions.sync.changed", kNeutral,
                         {{"added", "2"}, {"updated", "0"}, {"removed", "5"}}));

  // Opened again: the playlists are read again, the jobs do not start twice.
  auto created = library_->write([](tembro_library::db::Connection& c) -> LibraryResult<std::int64_t> {
    auto id = store::create_playlist(c, "Morning", "#445566");
    if (!id) return tl::unexpected(LibraryError(id.error()));
    return *id;
  }).recv_timeout(kPatience);
  ASSERT_TRUE(created && *created);
  send(actor::LibraryEvent{actor::LibraryEvent::Ready{}});
  // The playlist was written straight to the library, so its arrival here shows that the Ready
  // event made the controller read the list.
  ASSERT_TRUE(wait([&] { return ctl().playlists()->size() == 1; }));
  EXPECT_TRUE(ctl().has_watcher());
}

// Run once with the root as it was imported and once with a slash after it, which must name the
// same root. The sibling folder's name starts with the root's name, to catch matching by plain
// text prefix.
TEST_F(LibraryCtlTest, RemovingARootPurgesItsSongsMatchedByPathKey) {
  struct Case {
    const char* name;
    bool trailing_separator;
  };
  start_ctl();
  for (const Case& c : {Case{"plain", false}, Case{"trailing separator", true}}) {
    SCOPED_TRACE(c.name);
    // Each case has its own base folder, so the songs and roots left by the first cannot change
    // the counts of the second.
    const fs::path base = dir_ / c.name;
    const fs::path music = song_folder(base / "Music", 2);
    const fs::path sibling = song_folder(base / "Music2", 1);
    import(music);
    import(sibling);
    ASSERT_EQ(songs_under(music), 2u);

    // Subscribed before the removal is asked for, so its event cannot be missed.
    auto events = library_->subscribe();
    const fs::path given = c.trailing_separator ? fs::path(music.string() + "/") : music;
    act([&](LibraryCtl& ctl, LibraryCtl::Cx& cx) { ctl.remove_root(given, cx); });
    // The controller tells every subscriber which songs went.
    bool told = false;
    EXPECT_TRUE(wait([&] {
      // Empties the queue on each try and passes over events that do not fit; once the change with
      // two gone songs has been seen, told stays true.
      while (auto event = events.try_recv()) {
        if (auto* changed = std::get_if<actor::LibraryEvent::Changed>(&event->value))
          told = told || changed->summary.gone.size() == 2;
      }
      return told;
    })) << "no change event listed the two removed songs";
    EXPECT_EQ(songs_under(music), 0u);
    EXPECT_EQ(songs_under(sibling), 1u); // Music2 is not inside Music
    // The sibling is still a root, so the check is that none of the remaining roots lies under
    // Music, not that the list is empty.
    for (const fs::path& root : roots())
      EXPECT_FALSE(tembro_core::paths::is_under_text(root, music)) << root;
    EXPECT_TRUE(ctl().has_watcher());
  }
}

TEST_F(LibraryCtlTest, SongsOfANestedRootThatStaysAreKept) {
  start_ctl();
  // One song directly in outer and two in inner make three under outer; the counts below follow
  // from that.
  const fs::path outer = song_folder(dir_ / "outer", 1);
  const fs::path inner = song_folder(outer / "inner", 2);
  import(outer);
  // The store keeps roots free of nesting; an earlier version's database may not be.
  auto inserted = library_->write([inner](tembro_library::db::Connection& c) -> LibraryResult<void> {
    auto statement = c.prepare("INSERT INTO watched_roots (path) VALUES (?1)");
    if (!statement) return tl::unexpected(LibraryError(statement.error()));
    // Bound through path_text, so that the row holds the path in the library's text form.
    auto bound = statement->bind_all(tembro_core::paths::path_text(inner));
    if (!bound) return tl::unexpected(LibraryError(bound.error()));
    auto run = statement->execute();
    if (!run) return tl::unexpected(LibraryError(run.error()));
    return {};
  }).recv_timeout(kPatience);
  ASSERT_TRUE(inserted && *inserted);

  act([&](LibraryCtl& c, LibraryCtl::Cx& cx) { c.remove_root(outer, cx); });
  // Two of three remain: only the song directly in outer goes, as inner is still watched by its
  // own row.
  ASSERT_TRUE(wait([&] { return songs_under(outer) == 2; }));
  EXPECT_EQ(songs_under(inner), 2u);

  act([&](LibraryCtl& c, LibraryCtl::Cx& cx) { c.remove_root(inner, cx); });
  // No other root covers inner now, so its two songs go as well.
  ASSERT_TRUE(wait([&] { return songs_under(outer) == 0; }));
}

// The two rescans are asked for within one update, so the second comes while the first is surely
// unfinished.
TEST_F(LibraryCtlTest, RescanReportsFilesGoneAndRunsOneAtATime) {
  start_ctl();
  const fs::path music = song_folder(dir_ / "music", 3);
  import(music);
  fs::remove(music / "song-1.flac");

  act([](LibraryCtl& c, LibraryCtl::Cx& cx) {
    c.rescan(cx);
    c.rescan(cx); // refused: one is running
    // The flag is set during the call itself, not when the scan starts on its thread; that is what
    // lets the second request be refused.
    EXPECT_TRUE(c.rescanning());
  });
  // Of three imported songs one was deleted from disk, so two are read and one is missing, and a
  // missing file makes the outcome a warning.
  expect_notice(expected("actions.rescan.done", kWarning,
                         {{"read", "2"}, {"missing", "1"}, {"failed", "0"}}));
  ASSERT_TRUE(wait([&] { return !ctl().rescanning(); }));
  std::size_t done = 0;
  for (const Notice& n : notices())
    done += n.message == expected("actions.rescan.done", kWarning,
                                  {{"read", "2"}, {"missing", "1"}, {"failed", "0"}})
                             .message;
  // One outcome for two requests: the refused one was not queued to run later.
  EXPECT_EQ(done, 1u);

  // A new request after the outcome runs again: the file is gone from the library now.
  act([](LibraryCtl& c, LibraryCtl::Cx& cx) {
    c.rescan(cx);
    EXPECT_TRUE(c.rescanning());
  });
  ASSERT_TRUE(wait([&] { return !ctl().rescanning(); }));
}

TEST_F(LibraryCtlTest, PlayingAnAlbumQueuesItsSongsFromTheFirst) {
  start_ctl();
  import(song_folder(dir_ / "music", 2));
  const store::Categories cards = categories();
  ASSERT_FALSE(cards.albums.empty() && cards.folders.empty());
  // Takes an album when the songs gave one and a folder otherwise, so the test does not depend on
  // the generated tones having an album tag. Both songs are in the one imported folder either way.
  const store::SongListKey key = cards.albums.empty() ? store::SongListKey::folder(cards.folders[0].id)
                                                      : store::SongListKey::album(cards.albums[0].id);
  act([&](LibraryCtl& c, LibraryCtl::Cx& cx) { c.play_category(key, cx); });
  ASSERT_TRUE(wait([&] { return player().queue().current.has_value(); }));
  EXPECT_EQ(player().queue().original.size(), 2u);

  // A playlist with no songs has nothing to play.
  act([](LibraryCtl& c, LibraryCtl::Cx& cx) { c.play_category(store::SongListKey::playlist(999), cx); });
  // No such playlist was made, and an unknown key counts as one without songs: a neutral notice,
  // not a failure.
  expect_notice(expected("actions.play.empty", kNeutral));
}

TEST_F(LibraryCtlTest, APlaylistGetsSongsAddedOnceAndRemoved) {
  start_ctl();
  import(song_folder(dir_ / "music", 2));
  const std::int64_t song = song_files().at(0).id;
  auto created = library_->write([](tembro_library::db::Connection& c) -> LibraryResult<std::int64_t> {
    auto id = store::create_playlist(c, "Evening", "#112233");
    if (!id) return tl::unexpected(LibraryError(id.error()));
    return *id;
  }).recv_timeout(kPatience);
  ASSERT_TRUE(created && *created);
  const std::int64_t playlist = **created;

  // Both requests leave before the controller has heard the result of the first, so it cannot know
  // from its own state that the song is already in. The second must still end as "already in" with
  // a count of 1.
  act([&](LibraryCtl& c, LibraryCtl::Cx& cx) {
    c.add_to_playlist(playlist, song, cx);
    c.add_to_playlist(playlist, song, cx); // sent before the first reply came
  });
  // The notices and the controller's list of playlists are updated separately, so the wait covers
  // both.
  ASSERT_TRUE(wait([&] {
    return has_notice(expected("actions.playlist.already_in", kNeutral)) &&
           ctl().playlists()->size() == 1 && ctl().playlists()->at(0).song_count == 1;
  }));
  EXPECT_TRUE(has_notice(expected("actions.playlist.added", kSuccess)));

  const std::size_t before = notices().size();
  act([&](LibraryCtl& c, LibraryCtl::Cx& cx) { c.remove_from_playlist(playlist, song, cx); });
  // Taking out the last song leaves the playlist itself in the list; at(0) relies on that.
  ASSERT_TRUE(wait([&] { return ctl().playlists()->at(0).song_count == 0; }));
  EXPECT_EQ(notices().size(), before); // a success shows nothing

  act([&](LibraryCtl& c, LibraryCtl::Cx& cx) {
    c.remove_category(store::SongListKey::playlist(playlist), cx);
  });
  ASSERT_TRUE(wait([&] { return ctl().playlists()->empty(); }));
}

TEST_F(LibraryCtlTest, RemovingAnAlbumOrAFolderDeletesAndExcludesItsSongs) {
  start_ctl();
  const fs::path music = song_folder(dir_ / "music", 2);
  // Inside music, so one import brings in three songs under a single root.
  const fs::path sub = song_folder(music / "sub", 1);
  import(music);
  const store::Categories cards = categories();
  std::optional<std::int64_t> sub_id;
  // Compared by path key, the form the library matches paths in, rather than by the text of the
  // path.
  for (const store::CategoryRow& folder : cards.folders)
    if (folder.path && tembro_core::paths::path_key(tembro_core::paths::path_text(*folder.path)) ==
                           tembro_core::paths::path_key(tembro_core::paths::path_text(sub)))
      sub_id = folder.id;
  ASSERT_TRUE(sub_id);
  act([&](LibraryCtl& c, LibraryCtl::Cx& cx) { c.remove_category(store::SongListKey::folder(*sub_id), cx); });
  ASSERT_TRUE(wait([&] { return songs_under(sub) == 0; }));
  EXPECT_EQ(songs_under(music), 2u);
  auto excluded = library_->excluded_keys().recv_timeout(kPatience);
  ASSERT_TRUE(excluded && *excluded);
  // Removing a folder excludes the folder with one key, not each song in it.
  EXPECT_EQ(**excluded, std::vector<std::string>{tembro_core::paths::path_key(
                            tembro_core::paths::path_text(sub))});
  EXPECT_EQ(roots().size(), 1u); // a folder inside a root leaves the root alone
}

TEST_F(LibraryCtlTest, RemovalIsConfirmedWithTheCategorysNameOnlyWhileItExists) {
  start_ctl();
  const fs::path music = song_folder(dir_ / "music", 1);
  import(music);
  const store::Categories cards = categories();
  ASSERT_FALSE(cards.folders.empty());
  const store::SongListKey folder = store::SongListKey::folder(cards.folders[0].id);
  std::vector<std::pair<std::int64_t, std::string>> asked;
  act([&](LibraryCtl& c, LibraryCtl::Cx& cx) {
    // Stands in for the dialog: it records what would be asked and removes nothing.
    c.set_confirm_removal([&](store::SongListKey key, std::string name, ui::App&) {
      asked.emplace_back(key.id, std::move(name));
    });
    c.confirm_remove(folder, cx);
    c.confirm_remove(store::SongListKey::album(424242), cx); // gone: nothing is asked
  });
  ASSERT_TRUE(wait([&] { return !asked.empty(); }));
  // The first question has come by now; running until idle gives a wrong second one, for the
  // unknown album, the time to show up.
  test_app().run_until_parked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::make_pair(folder.id, cards.folders[0].name));
}

TEST_F(LibraryCtlTest, RemovingAnAlbumTakesItsMissingSongsToo) {
  start_ctl();
  const fs::path music = song_folder(dir_ / "music", 3);
  // Two rows share an album and the third has none, so removing the album must leave exactly the
  // third.
  store::ScannedSong row;
  row.album = "Blue";
  const std::int64_t first = add_song(music / "song-0.flac", row).id;
  const std::int64_t second = add_song(music / "song-1.flac", row).id;
  const std::int64_t other = add_song(music / "song-2.flac").id;
  auto marked = library_->write([second](tembro_library::db::Connection& c) -> LibraryResult<void> {
    auto done = store::mark_missing(c, second, 1);
    if (!done) return tl::unexpected(LibraryError(done.error()));
    return {};
  }).recv_timeout(kPatience);
  ASSERT_TRUE(marked && *marked);
  // Adding a song by its album's name gives no album id back, so the id is read from the stored
  // song.
  auto album = library_->song(store::SongKey::id(first)).recv_timeout(kPatience);
  ASSERT_TRUE(album && *album && **album && (**album)->album_id);

  act([&](LibraryCtl& c, LibraryCtl::Cx& cx) {
    c.remove_category(store::SongListKey::album(*(**album)->album_id), cx);
  });
  ASSERT_TRUE(wait([&] { return song_files().size() == 1; }));
  EXPECT_EQ(song_files().at(0).id, other);
  auto excluded = library_->excluded_keys().recv_timeout(kPatience);
  ASSERT_TRUE(excluded && *excluded);
  // One key for each song of the album, the missing one included.
  EXPECT_EQ((*excluded)->size(), 2u);
}

TEST_F(LibraryCtlTest, SettingACoverFromAFile) {
  LogCapture logs;
  start_ctl();
  const fs::path music = song_folder(dir_ / "music", 1);
  import(music);
  const store::Categories cards = categories();
  ASSERT_FALSE(cards.folders.empty());
  const store::SongListKey folder = store::SongListKey::folder(cards.folders[0].id);

  // A flat picture of 16 x 8 pixels with 3 bytes each, 384 bytes in all, which encode_png turns
  // into a small valid file.
  const std::vector<std::uint8_t> pixels(16 * 8 * 3, 0x7f);
  const std::vector<std::byte> png = ui::test::encode_png(16, 8, 3, pixels);
  const fs::path good = dir_ / "good.png";
  std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                              static_cast<std::streamsize>(png.size()));
  const fs::path broken = dir_ / "broken.png";
  std::ofstream(broken) << "not a picture";
  const fs::path huge = dir_ / "huge.png";
  {
    std::ofstream out(huge, std::ios::binary);
    // The first 8 bytes are the PNG signature, so this file starts like a picture. It is then
    // stretched to one byte over the largest accepted input, the smallest size that must be
    // refused.
    out.write(reinterpret_cast<const char*>(png.data()), 8);
  }
  fs::resize_file(huge, tembro_library::covers::kMaxCoverInput + 1);

  act([&](LibraryCtl& c, LibraryCtl::Cx& cx) { c.set_cover_from_file(folder, good, cx); });
  ASSERT_TRUE(wait([&] {
    // Read back from the library rather than from the controller, so it shows that the cover was
    // stored.
    auto cards = categories();
    return !cards.folders.empty() && cards.folders[0].cover_hash.has_value();
  }));

  for (const fs::path& bad : {broken, huge}) {
    SCOPED_TRACE(bad.filename().string());
    // Both bad files give the same notice, and the one from the first round would satisfy
    // expect_notice in the second. The growing count of log lines is what ties a failure to its
    // own file.
    const std::size_t before = logs.count_starting(Level::Warn, "library ctl: cannot set the cover: ");
    act([&](LibraryCtl& c, LibraryCtl::Cx& cx) { c.set_cover_from_file(folder, bad, cx); });
    ASSERT_TRUE(wait([&] {
      return logs.count_starting(Level::Warn, "library ctl: cannot set the cover: ") == before + 1;
    }));
    expect_notice(expected("actions.cover.failed", kFailure));
  }

  // A playlist never reaches the cover store.
  const std::size_t before = notices().size();
  act([&](LibraryCtl& c, LibraryCtl::Cx& cx) {
    c.set_cover_from_file(store::SongListKey::playlist(1), good, cx);
  });
  test_app().run_until_parked();
  EXPECT_EQ(notices().size(), before);
}

TEST_F(LibraryCtlTest, ThePickerOpensOnceAndEveryAnswerClosesIt) {
  start_ctl();
  // Three requests in a row, two for a folder and one for a cover, share one open picker, so only
  // the first reaches the scripted picker.
  act([](LibraryCtl& c, LibraryCtl::Cx& cx) {
    c.pick_folder_to_import(cx);
    c.pick_folder_to_import(cx);
    c.pick_cover(store::SongListKey::album(1), cx);
  });
  test_app().run_until_parked();
  ASSERT_EQ(picker_->picks.size(), 1u);
  EXPECT_FALSE(picker_->picks[0].files);
  EXPECT_TRUE(ctl().picker_open());

  picker_->picks[0].reply.send(std::nullopt); // cancelled
  ASSERT_TRUE(wait([&] { return !ctl().picker_open(); }));

  act([](LibraryCtl& c, LibraryCtl::Cx& cx) { c.pick_cover(store::SongListKey::album(1), cx); });
  test_app().run_until_parked();
  // The cancelled request is still in the queue, so the second one has index 1.
  ASSERT_EQ(picker_->picks.size(), 2u);
  EXPECT_TRUE(picker_->picks[1].files);
  // Destroys the sender with no value sent, as when the dialog goes away without an answer. The
  // controller must close the picker here too, or no later request would be let through.
  picker_->picks.pop_back(); // the reply is dropped
  ASSERT_TRUE(wait([&] { return !ctl().picker_open(); }));

  const fs::path music = song_folder(dir_ / "music", 1);
  act([](LibraryCtl& c, LibraryCtl::Cx& cx) { c.pick_folder_to_import(cx); });
  test_app().run_until_parked();
  // The first cancelled request and this new one; the dropped one was popped.
  ASSERT_EQ(picker_->picks.size(), 2u);
  picker_->picks[1].reply.send(music);
  expect_notice(expected("actions.import.done", kSuccess, {{"added", "1"}, {"missing", "0"}}));
  EXPECT_FALSE(ctl().picker_open());
}

// The program's own picker: the framework's path prompt, here answered by a zenity on
// PATH (no portal on the bus).
TEST_F(LibraryCtlTest, TheDesktopPickerImportsTheFolderTheChooserAnswered) {
  const fs::path music = song_folder(dir_ / "music", 2);
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  {
    // The block closes the stream, so the script is complete on disk and no longer open for
    // writing when it is run.
    std::ofstream script(bin / "zenity");
    script << "#!/bin/sh\nprintf '%s\\n' '" << music.string() << "'\n";
  }
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  // PATH holds nothing but this folder, so the script has to manage with /bin/sh by its full path
  // and printf, which is built into the usual shells.
  const base::testing::ScopedEnv path("PATH", bin.c_str());
  const base::testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);

  start_ctl({.picker = std::make_shared<PromptPicker>()});
  act([](LibraryCtl& c, LibraryCtl::Cx& cx) { c.pick_folder_to_import(cx); });
  expect_notice(expected("actions.import.done", kSuccess, {{"added", "2"}, {"missing", "0"}}));
  EXPECT_EQ(songs_under(music), 2u);
  EXPECT_FALSE(ctl().picker_open());
}

// A watcher that cannot start is logged once and never tried again; the tag backfill,
// started first, runs all the same.
TEST_F(LibraryCtlTest, AWatcherThatCannotStartIsLoggedAndTheBackfillStillRuns) {
  // A song whose tags were never read, for the backfill to read.
  add_song(shared_tone("untagged"));
  // Clears the time the tags were read for all rows, which makes the one song count as untagged.
  // This happens before the controller exists, so its backfill finds the work waiting.
  auto cleared = library_->write([](tembro_library::db::Connection& c) -> LibraryResult<bool> {
    auto statement = c.prepare("UPDATE songs SET tags_read_at = NULL");
    if (!statement) return tl::unexpected(LibraryError(statement.error()));
    auto stepped = statement->step();
    if (!stepped) return tl::unexpected(LibraryError(stepped.error()));
    return true;
  });
  // Each value_or turns one kind of failure into false: first a reply that did not come, then an
  // error from the library.
  ASSERT_TRUE(cleared.recv_timeout(kPatience).value_or(LibraryResult<bool>(false)).value_or(false));
  auto untagged = [&] {
    auto count = library_->untagged_count().recv_timeout(kPatience);
    // Minus one on failure equals neither of the counts the test waits for, so a failed query
    // cannot pass for a finished backfill.
    return count && *count ? **count : std::int64_t{-1};
  };
  ASSERT_EQ(untagged(), 1);

  const std::string failure = std::make_error_code(std::errc::resource_unavailable_try_again).message();
  LogCapture logs;
  int starts = 0;
  // Replaces the watcher start with one that counts its calls and fails, leaving threads and
  // library real.
  start_ctl({.spawn_watcher = [&](actor::Library, tembro_library::watcher::WatchTimings)
                 -> tl::expected<tembro_library::watcher::WatcherHandle, std::error_code> {
    ++starts;
    return tl::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
  }});
  EXPECT_TRUE(wait([&] { return untagged() == 0; })) << "the backfill did not run";
  // The two flags tell an attempt from a result: the start was tried, and no watcher is running.
  EXPECT_TRUE(ctl().watcher_started());
  EXPECT_FALSE(ctl().has_watcher());
  EXPECT_TRUE(logs.contains(Level::Warn, kLogTarget, "library ctl: cannot start the watcher: " + failure));

  // The library opening again starts nothing more.
  act([](LibraryCtl& c, LibraryCtl::Cx& cx) {
    c.on_library_event(actor::LibraryEvent{actor::LibraryEvent::Ready{}}, cx);
  });
  test_app().run_until_parked();
  EXPECT_EQ(starts, 1);
  const std::vector<std::string> warnings = logs.messages(Level::Warn);
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "library ctl: cannot start the watcher: " + failure), 1);
}

// An empty list and no answer at all both give nullopt, so callers have one case for "nothing was
// chosen".
TEST(FirstChosen, TakesTheFirstPathOfAnAnswerAndNothingOfNone) {
  EXPECT_EQ(first_chosen(std::vector<fs::path>{"/a", "/b"}), fs::path("/a"));
  EXPECT_EQ(first_chosen(std::vector<fs::path>{}), std::nullopt);
  EXPECT_EQ(first_chosen(std::nullopt), std::nullopt);
}

TEST_F(LibraryCtlTest, ASavedFileIsAddedOrOnlyReportedSaved) {
  LogCapture logs;
  start_ctl();
  const fs::path saved = dir_ / "clip.flac";
  fs::copy_file(shared_tone("clip"), saved);
  act([&](LibraryCtl& c, LibraryCtl::Cx& cx) { c.add_saved_file(saved, "clip.flac", cx); });
  expect_notice(expected("save_as.added", kSuccess, {{"name", "clip.flac"}}));
  EXPECT_EQ(songs_under(saved), 1u);

  // With a library open, a file that cannot be added is reported as saved with kWarning; without a
  // library the same message is a success.
  act([&](LibraryCtl& c, LibraryCtl::Cx& cx) {
    c.add_saved_file(broken_file("noise.flac"), "noise.flac", cx);
  });
  expect_notice(expected("save_as.saved", kWarning, {{"name", "noise.flac"}}));
}

TEST_F(LibraryCtlTest, AClosedLibraryFailsTheOperationWithANotice) {
  LogCapture logs;
  start_ctl();
  // The test closes the library while the controller still holds its handle, and waits, so both
  // requests below surely meet a closed one.
  library_->close().wait_blocking();
  act([](LibraryCtl& c, LibraryCtl::Cx& cx) {
    c.play_category(store::SongListKey::folder(7), cx);
    c.remove_root("/nowhere", cx);
  });
  expect_notice(expected("actions.play.failed", kFailure));
  expect_notice(expected("actions.remove.failed", kFailure));
  // The log names the list by its kind and id, Folder(7), as there is no library left to give its
  // name.
  EXPECT_TRUE(logs.contains(Level::Warn, kLogTarget,
                            "library ctl: cannot read Folder(7): library is closed"));
  EXPECT_TRUE(logs.contains(Level::Warn, kLogTarget,
                            "library ctl: cannot remove a root: library is closed"));
}

TEST_F(LibraryCtlTest, QuittingWithWorkInFlightClosesTheLibraryAndKeepsWhatWasCommitted) {
  start_ctl();
  const fs::path music = song_folder(dir_ / "music", 3);
  import(music);
  ASSERT_TRUE(ctl().has_watcher());
  // Created but not imported yet, so that the import below still has work to do when the quit
  // comes.
  song_folder(dir_ / "more", 2);
  act([&](LibraryCtl& c, LibraryCtl::Cx& cx) {
    c.import_folder(dir_ / "more", cx);
    c.rescan(cx);
  });
  app().quit();
  ASSERT_TRUE(test_app().run_until([&] { return test_app().has_quit(); }, kPatience));
  // The test's own handle sees the close. Waiting for it keeps the reopening below from meeting a
  // library that is still shutting down.
  ASSERT_TRUE(library_->open_state()->wait_until(
      [](const actor::OpenState& s) { return s.kind == actor::OpenState::Kind::Closed; },
      std::chrono::steady_clock::now() + kPatience));

  auto reopened = actor::Library::open(dir_ / "library.db", std::nullopt, nullptr);
  ASSERT_TRUE(reopened);
  auto files = reopened->song_files().recv_timeout(kPatience);
  ASSERT_TRUE(files && *files);
  // Only the three songs of the finished import are counted. Those of the other folder may or may
  // not have been written before the quit, so the test says nothing of them.
  std::size_t under_music = 0;
  for (const store::SongFile& f : **files)
    under_music += tembro_core::paths::is_under_text(f.file_path, music) ? 1 : 0;
  EXPECT_EQ(under_music, 3u);
  reopened->close().wait_blocking();
}

TEST_F(LibraryCtlTest, TheShutdownThreadThatCannotStartStillEndsTheWait) {
  LogCapture logs;
  start_ctl({.start_thread = refuse_thread});
  // The receiver is what a quit waits on. With the thread refused nothing can send to it, so it
  // must be closed rather than left to hold the quit up.
  base::oneshot::Receiver<std::monostate> done =
      ctl_->update(app(), [](LibraryCtl& c, LibraryCtl::Cx&) { return c.start_shutdown_thread(); });
  auto value = done.recv_timeout(kPatience);
  EXPECT_FALSE(value); // closed without a value, at once
  // The controller has given up its watcher although the thread did not start.
  EXPECT_FALSE(ctl().has_watcher());
  EXPECT_EQ(logs.count_starting(Level::Error, "library ctl: cannot start the shutdown thread: "), 1u);
}

// A shutdown thread held up (as by a slow disk) until the test lets it go.
struct HeldShutdown {
  // Static, because start is a plain function with no state of its own. The test has to set both
  // members before the controller can start the thread.
  static inline std::shared_future<void> gate;
  static inline std::shared_ptr<std::promise<void>> ended;
  static tl::expected<std::thread, std::error_code> start(base::ThreadName name,
                                                          base::UniqueFunction<void()> body) {
    return base::spawn_thread(std::move(name),
                              [body = std::move(body), gate = gate, ended = ended]() mutable {
                                gate.wait();
                                body();
                                // Set after the body returns, so whoever waits on it knows that
                                // the shutdown work is finished, not just begun.
                                ended->set_value();
                              });
  }
};

// The quit deadline passes while the shutdown thread still works; the app, the controller
// and every other handle of the library go; the thread then runs to its end on what it
// owns, and the library is closed.
TEST(ShutdownThread, RunsToItsEndAfterTheQuitDeadlineAndTheAppAreGone) {
  base::testing::TempDir dir("tembro-shutdown");
  std::promise<void> release;
  HeldShutdown::gate = release.get_future().share();
  HeldShutdown::ended = std::make_shared<std::promise<void>>();
  std::future<void> ended = HeldShutdown::ended->get_future();
  auto opened = actor::Library::open(dir / "library.db", std::nullopt, nullptr);
  ASSERT_TRUE(opened);
  // In an optional, so the test can give up its own handle while the thread still runs.
  std::optional<actor::Library> library(std::move(*opened));
  ASSERT_TRUE(library->open_state()->wait_until(
      [](const actor::OpenState& s) { return s.kind == actor::OpenState::Kind::Ready; },
      std::chrono::steady_clock::now() + kPatience));
  {
    // The app lives in this block and is destroyed at its end, with the thread still held at the
    // gate. The deadline of 100 ms is measured on the test clock.
    ui::test::TestApp app({.quit_timeout = std::chrono::milliseconds(100)});
    LibraryCtlSetup setup;
    setup.library = library;
    setup.covers_dir = dir / "covers";
    setup.start_thread = &HeldShutdown::start;
    ui::Entity<LibraryCtl> ctl = LibraryCtl::create(app.cx(), std::move(setup));
    app.run_until_parked();
    app.cx().quit();
    app.run_until_parked();
    EXPECT_FALSE(app.has_quit()); // the quit hook waits for the thread
    // 150 ms is past the 100 ms deadline, so the app quits without the thread, which has not been
    // released yet.
    app.advance_clock(std::chrono::milliseconds(150));
    EXPECT_TRUE(app.has_quit());
    // Asked of the class, not of a controller, so it can still be asked below when the controller
    // is gone.
    EXPECT_TRUE(LibraryCtl::shutdown_running());
  }
  // The last handle the test holds; the app and the controller went with the block above. The
  // thread must now get by on what it owns.
  library.reset();
  release.set_value();
  ASSERT_EQ(ended.wait_for(kPatience), std::future_status::ready);
  // Read only after the body has ended, so the answer does not depend on timing.
  EXPECT_FALSE(LibraryCtl::shutdown_running());
  // Closed for good: the file opens again, as one program's library.
  auto again = actor::Library::open(dir / "library.db", std::nullopt, nullptr);
  ASSERT_TRUE(again);
  // Reaching Ready, not just getting a handle, shows that the first library has let go of the
  // file.
  EXPECT_TRUE(again->open_state()->wait_until(
      [](const actor::OpenState& s) { return s.kind == actor::OpenState::Kind::Ready; },
      std::chrono::steady_clock::now() + kPatience));
  again->close().wait_blocking();
}

} // namespace
} // namespace tembro::library_ctl
