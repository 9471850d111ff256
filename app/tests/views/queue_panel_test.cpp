// The queue panel over the real Player and library: the rows follow the queue, titles
// of songs the Player does not hold come from the library, a song the library removes
// leaves the queue and the panel together, a tag save shows in a queued song's row,
// rows play by pointer and keys, and the row menu acts on the row the user last chose.
#include <tembro/views/queue_panel/queue_panel.hpp>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/ui.hpp>

#include <tembro_library/metadata_ops/metadata_ops.hpp>
#include <tembro_library/store/writes.hpp>

#include "player_fixture.hpp"

namespace tembro::views::queue_panel {
namespace {

using player::test::LibrarySong;
using player::test::shared_tone;
using ::testing::HasSubstr;
namespace fs = std::filesystem;
using Cx = player::Player::Cx;
using tembro_audio::engine::EngineCommand;

// The panel as the root's only child, filling a 360 × 600 window.
struct Host {
  ui::Entity<QueuePanel> panel;
  ui::Div render(ui::Window&, ui::Context<Host>&) {
    return std::move(ui::div().size_full().child(panel));
  }
};

class QueuePanelTest : public player::test::PlayerFixture {
 protected:
  void SetUp() override {
    kelvane::init(app());
    a_ = add_song(shared_tone("a"), {.title = "Alpha", .artist = "  Ann  "});
    b_ = add_song(shared_tone("b"), {.title = "Beta", .artist = "Bob"});
    c_ = add_song(shared_tone("c"), {.title = " ", .artist = ""});
    start();
    ASSERT_TRUE(wait([&] { return player().restored(); }));
  }

  void play_list(std::vector<SongRef> songs, SongRef first) {
    act([&](player::Player& p, Cx& cx) { p.play_category_result(std::move(songs), first, cx); });
  }
  ui::Entity<QueuePanel> make_panel(bool with_library = true) {
    return QueuePanel::create(app(), with_library ? library_ : std::nullopt, player_entity());
  }
  const QueuePanel& read(const ui::Entity<QueuePanel>& panel) { return panel.read(app()); }
  std::vector<std::string> titles(const ui::Entity<QueuePanel>& panel) {
    std::vector<std::string> out;
    for (const QueueRow& row : read(panel).rows())
      out.push_back(row.ready() ? row.texts->title.str() + "/" + row.texts->artist.str() : "…");
    return out;
  }
  ui::test::TestWindow<Host> open(const ui::Entity<QueuePanel>& panel) {
    auto w = test_app().open_window<Host>({360, 600}, [panel](ui::Window&, ui::App& cx) {
      return cx.new_entity<Host>([panel](ui::Context<Host>&) { return Host{panel}; });
    });
    w.draw();
    return w;
  }
  static ui::Point centre(ui::Bounds b) {
    return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  }

  LibrarySong a_, b_, c_;
};

TEST_F(QueuePanelTest, RowsFollowTheQueueAndUnknownTitlesComeFromTheLibrary) {
  const ui::Entity<QueuePanel> panel = make_panel();
  EXPECT_TRUE(read(panel).entries().empty());

  play_list({a_.ref(), b_.ref(), c_.ref()}, b_.ref());
  ASSERT_TRUE(wait([&] { return is_active(b_.ref()) && !read(panel).loading(); }));
  EXPECT_EQ(read(panel).entries(), (std::vector<SongRef>{b_.ref(), c_.ref()}));
  EXPECT_EQ(read(panel).current_index(), 0u);
  // The current song's texts come from the Player; the blank title of c falls back to
  // its file name and its blank artist to a dash.
  EXPECT_EQ(titles(panel), (std::vector<std::string>{"Beta/Bob", "c/\u2014"}));

  act([&](player::Player& p, Cx& cx) { p.jump_to(a_.ref(), cx); });
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()) && !read(panel).loading(); }));
  EXPECT_EQ(read(panel).entries(), (std::vector<SongRef>{b_.ref(), a_.ref(), c_.ref()}));
  EXPECT_EQ(read(panel).current_index(), 1u);
  EXPECT_EQ(titles(panel), (std::vector<std::string>{"Beta/Bob", "Alpha/Ann", "c/\u2014"}));
}

TEST_F(QueuePanelTest, WithoutALibraryLibraryRowsWaitAndFilesShowTheirNames) {
  play_list({a_.ref(), b_.ref()}, a_.ref());
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  act([&](player::Player& p, Cx& cx) { p.enqueue({SongRef::external(shared_tone("z"))}, cx); });
  const ui::Entity<QueuePanel> panel = make_panel(false);
  EXPECT_FALSE(read(panel).loading());
  EXPECT_EQ(titles(panel), (std::vector<std::string>{"Alpha/Ann", "…", "z/\u2014"}));
}

// A file from outside the library names its row by what the Player read of it, while it
// plays and after the queue has moved on from it.
TEST_F(QueuePanelTest, AFileFromOutsideTheLibraryShowsItsTagsOnceThePlayerReadIt) {
  const fs::path file = dir_ / "song.ogg";
  ASSERT_EQ(tembro_audio::test::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                                            "-c:a", "libvorbis", "-metadata", "title=Ogg Tone",
                                            "-metadata", "artist=Vorbis", file.string()}),
            "");
  const ui::Entity<QueuePanel> panel = make_panel();
  play_list({SongRef::external(file), a_.ref()}, SongRef::external(file));
  ASSERT_TRUE(wait([&] { return is_active(SongRef::external(file)) && !read(panel).loading(); }));
  EXPECT_EQ(titles(panel), (std::vector<std::string>{"Ogg Tone/Vorbis", "Alpha/Ann"}));

  act([&](player::Player& p, Cx& cx) { p.jump_to(a_.ref(), cx); });
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()) && !read(panel).loading(); }));
  EXPECT_EQ(titles(panel), (std::vector<std::string>{"Ogg Tone/Vorbis", "Alpha/Ann"}));
}

TEST_F(QueuePanelTest, ASongTheLibraryNoLongerHasShowsAsUnknown) {
  play_list({a_.ref(), b_.ref()}, a_.ref());
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  // The row is deleted without telling the Player, as a removal racing the request.
  auto deleted =
      library_
          ->write([id = b_.id](
                      tembro_library::db::Connection& c) -> tembro_library::LibraryResult<bool> {
            auto done = tembro_library::store::delete_song(c, id);
            if (!done) return tl::unexpected(tembro_library::LibraryError(done.error()));
            return *done;
          })
          .recv_timeout(player::test::kPatience);
  ASSERT_TRUE(deleted && *deleted);
  const ui::Entity<QueuePanel> panel = make_panel();
  ASSERT_TRUE(wait([&] { return !read(panel).loading(); }));
  EXPECT_EQ(titles(panel), (std::vector<std::string>{"Alpha/Ann", "Unknown song/"}));
}

// The tag editor saves, then asks the Player to read its song again; a watcher pass that
// updated songs does the same through the library's Changed event. Either way a queued
// song that is not playing shows its new texts, also when the playing song was saved
// with it (an album's edit), and the rows keep the old ones meanwhile.
TEST_F(QueuePanelTest, AQueuedSongShowsItsNewTextsAfterATagSave) {
  enum class Told { ByTheEditor, ByTheLibrary };
  struct Case {
    const char* name;
    Told told;
    bool playing_song_too;
  };
  const Case cases[] = {{"by the editor", Told::ByTheEditor, false},
                        {"by the library", Told::ByTheLibrary, false},
                        {"with the playing song", Told::ByTheEditor, true}};
  auto ops = tembro_library::metadata_ops::MetadataOps::start(*library_, dir_ / "covers");
  ASSERT_TRUE(ops);
  auto save = [&](const LibrarySong& song, const std::string& title, const std::string& artist) {
    tembro_library::tags::TagChanges changes;
    changes.title = title;
    changes.artist = artist;
    auto saved = ops->submit_save(tembro_library::store::SongKey::id(song.id), std::move(changes),
                                  tembro_library::tags::kMergeReplace, std::nullopt)
                     .recv_timeout(player::test::kPatience);
    return saved && *saved && **saved;
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "song" + std::to_string(n++);
    auto copy = [&](const std::string& which) {
      const fs::path file = dir_ / (name + which + ".flac");
      fs::copy_file(shared_tone(which), file, fs::copy_options::overwrite_existing);
      return file;
    };
    const LibrarySong e = add_song(copy("e"), {.title = "Echo", .artist = "Eve"});
    const LibrarySong d = add_song(copy("d"), {.title = "Delta", .artist = "Dee"});

    play_list({e.ref(), d.ref(), b_.ref()}, e.ref());
    const ui::Entity<QueuePanel> panel = make_panel();
    auto w = open(panel);
    ASSERT_TRUE(wait([&] { return is_active(e.ref()) && !read(panel).loading(); }));
    ASSERT_EQ(titles(panel), (std::vector<std::string>{"Echo/Eve", "Delta/Dee", "Beta/Bob"}));

    ASSERT_TRUE(save(d, "Delta Reworked", "Dee and Band"));
    if (c.playing_song_too) {
      ASSERT_TRUE(save(e, "Echo Reworked", "Eve"));
    }
    if (c.told == Told::ByTheEditor) {
      act([&](player::Player& p, Cx& cx) { p.refresh_current(cx); });
    } else {
      announce_change(0, 1);
    }
    EXPECT_THAT(titles(panel), ::testing::Not(::testing::Contains("…")));
    const std::string playing = c.playing_song_too ? "Echo Reworked/Eve" : "Echo/Eve";
    ASSERT_TRUE(wait([&] {
      return titles(panel)[1] != "Delta/Dee" && titles(panel)[0] == playing &&
             !read(panel).loading();
    }));
    EXPECT_EQ(titles(panel),
              (std::vector<std::string>{playing, "Delta Reworked/Dee and Band", "Beta/Bob"}));
    w.draw();
    EXPECT_THAT(w.scene(), ui::test::HasText("Delta Reworked"));
    EXPECT_THAT(w.scene(), ::testing::Not(ui::test::HasText("Delta")));
  }
}

TEST_F(QueuePanelTest, RemovingTheCurrentSongKeepsPanelAndQueueTogether) {
  const ui::Entity<QueuePanel> panel = make_panel();
  auto w = open(panel);
  play_list({a_.ref(), b_.ref(), c_.ref()}, a_.ref());
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()) && !read(panel).loading(); }));
  act([&](player::Player& p, Cx& cx) { p.jump_to(b_.ref(), cx); });
  ASSERT_TRUE(wait([&] { return is_active(b_.ref()); }));

  remove_song(b_.id);
  ASSERT_TRUE(wait([&] {
    const auto& q = player().queue();
    return !(q.current && *q.current == b_.ref());
  }));
  test_app().run_until_parked();
  // Whatever the Player made of the removal, the panel shows exactly its queue.
  const tembro_core::queue::PlayQueue& q = player().queue();
  std::vector<SongRef> expected = q.history;
  if (q.current) expected.push_back(*q.current);
  expected.insert(expected.end(), q.upcoming.begin(), q.upcoming.end());
  EXPECT_EQ(read(panel).entries(), expected);
  EXPECT_EQ(std::count(expected.begin(), expected.end(), b_.ref()), 0);
  EXPECT_EQ(read(panel).rows().size(), expected.size());
  if (q.current) {
    EXPECT_EQ(read(panel).current_index(), q.history.size());
  } else {
    EXPECT_FALSE(read(panel).current_index());
  }
  // Playing a row by index after the removal plays what that row shows now.
  const std::size_t last = expected.size() - 1;
  panel.update(app(), [&](QueuePanel& p, QueuePanel::Cx& cx) { p.play_index(last, cx); });
  ASSERT_TRUE(wait([&] { return is_active(expected[last]); }));
  w.draw();
}

TEST_F(QueuePanelTest, HeaderCountsEveryEntryAndTheEmptyQueueSaysSo) {
  const ui::Entity<QueuePanel> panel = make_panel();
  auto w = open(panel);
  EXPECT_THAT(w.scene(), ui::test::HasText("Playing queue"));
  EXPECT_THAT(w.scene(), ui::test::HasText("(0 tracks)"));
  EXPECT_THAT(ui::test::scene_texts(w.scene()), HasSubstr("The queue is empty."));

  play_list({a_.ref()}, a_.ref());
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  w.draw();
  EXPECT_THAT(w.scene(), ui::test::HasText("(1 track)"));

  act([&](player::Player& p, Cx& cx) { p.enqueue({b_.ref(), c_.ref()}, cx); });
  act([&](player::Player& p, Cx& cx) { p.next(cx); });
  ASSERT_TRUE(wait([&] { return is_active(b_.ref()) && !read(panel).loading(); }));
  w.draw();
  EXPECT_THAT(w.scene(), ui::test::HasText("(3 tracks)"));
  // The played row keeps its number, the current one shows the mark, the next one
  // goes on counting.
  EXPECT_THAT(w.scene(), ui::test::HasText("1"));
  EXPECT_THAT(w.scene(), ::testing::Not(ui::test::HasText("2")));
  EXPECT_THAT(w.scene(), ui::test::HasText("3"));
}

// At a large text size a row outgrows the list's 52 px: the list measures its rows, so
// each one starts where the one above it ends, as tall as its texts.
TEST_F(QueuePanelTest, RowsTallerThanTheListsRowHeightAreMeasuredAndStackWithoutOverlap) {
  const ui::Entity<QueuePanel> panel = make_panel();
  auto w = open(panel);
  w.window().set_rem_size(28);
  play_list({a_.ref(), b_.ref(), c_.ref()}, a_.ref());
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()) && !read(panel).loading(); }));
  w.draw();
  w.draw(); // measured in the first frame, placed by the measures in the next
  std::vector<ui::Bounds> rows;
  for (int i = 0; i < 3; ++i)
    rows.push_back(w.bounds_of(fmt::format("np-queue-row:{}", i)));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(rows[i].size.height, kRowHeight + 4) << "the texts make the row taller";
    if (i > 0)
      EXPECT_NEAR(rows[i].origin.y, rows[i - 1].origin.y + rows[i - 1].size.height, 0.5f);
  }
}

TEST_F(QueuePanelTest, ClickingARowJumpsAndTheCurrentRowResumesAPausedSong) {
  const ui::Entity<QueuePanel> panel = make_panel();
  auto w = open(panel);
  play_list({a_.ref(), b_.ref(), c_.ref()}, a_.ref());
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  w.draw();

  w.simulate_click(centre(w.bounds_of("np-queue-row:2")));
  ASSERT_TRUE(wait([&] { return is_active(c_.ref()); }));

  act([&](player::Player& p, Cx& cx) { p.pause(cx); });
  clear_commands();
  w.draw();
  const std::size_t current = *read(panel).current_index();
  w.simulate_click(centre(w.bounds_of(fmt::format("np-queue-row:{}", current))));
  EXPECT_TRUE(player().playing());
  EXPECT_TRUE(sent<EngineCommand::Load>().empty()) << "the current song resumes, never restarts";
}

TEST_F(QueuePanelTest, ArrowKeysSelectAndEnterPlays) {
  const ui::Entity<QueuePanel> panel = make_panel();
  auto w = open(panel);
  play_list({a_.ref(), b_.ref(), c_.ref()}, a_.ref());
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  w.draw();
  w.simulate_click(centre(w.bounds_of("np-queue-row:0")));
  clear_commands();

  w.simulate_keystrokes("down down");
  EXPECT_EQ(read(panel).selected_row(), 2u);
  EXPECT_TRUE(sent<EngineCommand::Load>().empty()) << "arrow keys only select";
  w.simulate_keystrokes("enter");
  ASSERT_TRUE(wait([&] { return is_active(c_.ref()); }));
}

TEST_F(QueuePanelTest, TheRowMenuActsOnTheRowLastChosen) {
  const ui::Entity<QueuePanel> panel = make_panel();
  play_list({a_.ref(), b_.ref(), c_.ref()}, a_.ref());
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  auto target = [&] { return read(panel).menu_target(); };
  auto update = [&](auto f) {
    panel.update(app(), [&](QueuePanel& p, QueuePanel::Cx& cx) { f(p, cx); });
  };

  EXPECT_EQ(target(), 0u) << "with nothing chosen, the current row";
  update([](QueuePanel& p, QueuePanel::Cx& cx) { p.set_menu_row(2, cx); });
  EXPECT_EQ(target(), 2u);
  // The keys move the selection: the menu follows the selection, not the old press.
  update([](QueuePanel& p, QueuePanel::Cx& cx) { p.select_row(1, cx); });
  EXPECT_EQ(target(), 1u);
  update([](QueuePanel& p, QueuePanel::Cx& cx) { p.set_menu_row(2, cx); });
  update([](QueuePanel& p, QueuePanel::Cx& cx) { p.set_menu_row(7, cx); });
  EXPECT_EQ(target(), 2u) << "a press outside the queue is ignored";
  // Moving on keeps the queue's rows, and the pressed row with them.
  act([&](player::Player& p, Cx& cx) { p.next(cx); });
  test_app().run_until_parked();
  EXPECT_EQ(target(), 2u);
  // A changed queue forgets the pressed row: its index may name another song now.
  act([&](player::Player& p, Cx& cx) { p.enqueue({SongRef::external(shared_tone("z"))}, cx); });
  test_app().run_until_parked();
  EXPECT_FALSE(read(panel).menu_row());
  EXPECT_EQ(target(), read(panel).current_index());
}

TEST_F(QueuePanelTest, ChoosingAMenuEntryAsksForTheDialogOfThatRowsSong) {
  const ui::Entity<QueuePanel> panel = make_panel();
  auto w = open(panel);
  play_list({a_.ref(), b_.ref(), c_.ref()}, a_.ref());
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  w.draw();

  struct Log {
    std::vector<std::pair<SongRef, QueueRowCode>> actions;
    ui::Subscription subscription;
  };
  const ui::Entity<Log> log = app().new_entity<Log>([&](ui::Context<Log>& cx) {
    Log l;
    l.subscription = cx.subscribe<QueueRowAction>(
        panel, [](Log& l, ui::Entity<QueuePanel>, const QueueRowAction& a, ui::Context<Log>&) {
          l.actions.emplace_back(a.song, a.code);
        });
    return l;
  });

  const ui::Point row = centre(w.bounds_of("np-queue-row:1"));
  w.simulate_mouse_down(row, ui::MouseButton::Right);
  w.simulate_mouse_up(row, ui::MouseButton::Right);
  test_app().advance_clock(std::chrono::milliseconds(300));
  EXPECT_EQ(read(panel).menu_row(), 1u);
  const std::optional<ui::Bounds> entry = w.window().debug_bounds("np-queue-save-as");
  ASSERT_TRUE(entry);
  w.simulate_click(centre(*entry));
  ASSERT_EQ(log.read(app()).actions.size(), 1u);
  EXPECT_EQ(log.read(app()).actions[0].first, b_.ref());
  EXPECT_EQ(log.read(app()).actions[0].second, QueueRowCode::SaveAs);
}

} // namespace
} // namespace tembro::views::queue_panel
