// The song list over a real library and player: what it shows after the library changes
// (a retagged song, a removed category, a key replaced before its read landed), how a
// row is played from the pointer and from the keyboard, the banner's collapse and the
// row texts.
#include <tembro/views/song_list/song_list.hpp>
#include <tembro/views/song_row/song_row.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/player/player.hpp>
#include <tembro/views/playing_bars/playing_bars.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_library/store/playlists.hpp>
#include <tembro_library/store/upsert.hpp>
#include <ui/animation.hpp>
#include <ui/test/pixels.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/widgets/root.hpp>

#include "player_fixture.hpp"

namespace tembro::views::song_list {
namespace {

namespace store = tembro_library::store;
using player::test::kPatience;
using player::test::shared_tone;
using tembro_core::queue::SongRef;

class SongListTest : public player::test::PlayerFixture {
 protected:
  SongListTest() {
    tembro_core::i18n::current_language.store(tembro_core::i18n::Language::English);
    kelvane::init(app());
    start();
  }
  ~SongListTest() override {
    gone_.reset();
    list_.reset();
    test_app().run_until_parked();
  }

  std::int64_t add(const std::string& file, const std::string& title, const std::string& album) {
    store::ScannedSong row;
    row.title = title;
    row.album = album;
    row.artist = "Ada";
    return add_song(shared_tone(file), row).id;
  }
  // The id of the album with this name.
  std::int64_t album_named(const std::string& name) {
    auto reply = library_->categories().recv_timeout(kPatience);
    if (!reply || !*reply) return 0;
    for (const store::CategoryRow& row : (*reply)->albums)
      if (row.name == name) return row.id;
    return 0;
  }
  std::int64_t playlist_with(const std::string& name, const std::vector<std::int64_t>& songs) {
    auto id = library_
                  ->write([name](tembro_library::db::Connection& c)
                              -> tembro_library::LibraryResult<std::int64_t> {
                    auto made = store::create_playlist(c, name, "#445566");
                    if (!made) return tl::unexpected(tembro_library::LibraryError(made.error()));
                    return *made;
                  })
                  .recv_timeout(kPatience);
    if (!id || !*id) return 0;
    for (std::int64_t song : songs)
      (void)library_->add_to_playlist(**id, song).recv_timeout(kPatience);
    return **id;
  }

  void open(SongListKey key) {
    list_.emplace(
        SongList::create(SongListSetup{library_, key, std::nullopt, std::nullopt}, app()));
    ui::Entity<SongList> list = *list_;
    gone_.emplace(app().new_entity<GoneLog>([&](ui::Context<GoneLog>& cx) {
      GoneLog log;
      log.subscription = cx.subscribe<CategoryGone>(
          list, [](GoneLog& l, ui::Entity<SongList>, const CategoryGone& g, ui::Context<GoneLog>&) {
            l.keys.push_back(g.key);
          });
      return log;
    }));
  }
  const std::vector<SongListKey>& gone() { return gone_->read(app()).keys; }
  const SongList& list() { return list_->read(app()); }
  template <class F> void on_list(F f) {
    list_->update(app(), f);
    test_app().run_until_parked();
  }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const tembro_core::Song& song : *list().rows())
      out.push_back(song_row::display_title(song));
    return out;
  }
  bool wait_titles(const std::vector<std::string>& expected) {
    return wait([&] { return list().state() == SongListState::Loaded && titles() == expected; });
  }

  struct GoneLog {
    std::vector<SongListKey> keys;
    ui::Subscription subscription;
  };
  std::optional<ui::Entity<SongList>> list_;
  std::optional<ui::Entity<GoneLog>> gone_;
};

TEST_F(SongListTest, ASongRetaggedOnDiskAppearsUnderItsNewTitle) {
  add("a.flac", "Dawn", "Blue");
  add("b.flac", "Dusk", "Blue");
  open(SongListKey::album(album_named("Blue")));
  ASSERT_TRUE(wait_titles({"Dawn", "Dusk"}));
  // What the scan of the changed file writes, then the change the watcher announces.
  add("a.flac", "Daybreak", "Blue");
  announce_change(0, 1);
  EXPECT_TRUE(wait_titles({"Daybreak", "Dusk"})) << testing::PrintToString(titles());
  EXPECT_TRUE(gone().empty());
}

TEST_F(SongListTest, ARemovedPlaylistEmptiesTheListAndSaysItIsGone) {
  const std::int64_t a = add("a.flac", "Dawn", "Blue");
  const std::int64_t road = playlist_with("Road", {a});
  open(SongListKey::playlist(road));
  ASSERT_TRUE(wait_titles({"Dawn"}));
  ASSERT_TRUE(library_->delete_playlist(road).recv_timeout(kPatience));
  ASSERT_TRUE(wait([&] { return list().state() == SongListState::Gone; }));
  EXPECT_TRUE(list().rows()->empty()); // no stale row left to play
  EXPECT_FALSE(list().category());
  EXPECT_EQ(gone(), std::vector<SongListKey>{SongListKey::playlist(road)});
  // A row chosen afterwards plays nothing.
  on_list([](SongList& s, SongList::Cx& cx) { s.play_row(0, cx); });
  EXPECT_FALSE(player().queue().current);
}

TEST_F(SongListTest, AKeyReplacedBeforeItsReadLandedShowsOnlyTheNewCategory) {
  add("a.flac", "Dawn", "Blue");
  add("b.flac", "Field", "Green");
  open(SongListKey::album(album_named("Blue")));
  // No turn of the loop between: the first read's reply lands after the key changed.
  list_->update(app(), [&](SongList& s, SongList::Cx& cx) {
    s.set_key(SongListKey::album(album_named("Green")), cx);
  });
  ASSERT_TRUE(wait_titles({"Field"}));
  test_app().run_until_parked();
  EXPECT_EQ(titles(), std::vector<std::string>{"Field"});
  EXPECT_EQ(list().category()->name, "Green");
}

TEST_F(SongListTest, APointerChoicePlaysAndAKeyboardMoveOnlySelects) {
  const std::int64_t a = add("a.flac", "Dawn", "Blue");
  const std::int64_t b = add("b.flac", "Dusk", "Blue");
  open(SongListKey::album(album_named("Blue")));
  ASSERT_TRUE(wait_titles({"Dawn", "Dusk"}));

  on_list([](SongList& s, SongList::Cx& cx) { s.on_select(1, /*from_keyboard=*/true, cx); });
  EXPECT_EQ(list().selected(), 1u);
  EXPECT_FALSE(player().queue().current);

  on_list([](SongList& s, SongList::Cx& cx) { s.on_select(1, /*from_keyboard=*/false, cx); });
  EXPECT_TRUE(wait([&] { return is_current(SongRef::library(b)); }));
  EXPECT_EQ(player().queue().original.size(), 2u); // the whole album is queued

  // Enter on the selected row plays it.
  on_list([](SongList& s, SongList::Cx& cx) { s.on_select(0, true, cx); });
  on_list([](SongList& s, SongList::Cx& cx) { s.on_activate(*s.selected(), cx); });
  EXPECT_TRUE(wait([&] { return is_current(SongRef::library(a)); }));
}

TEST_F(SongListTest, TheBannerCollapsesAndExpandsAtTwoThresholds) {
  open(SongListKey::album(1));
  // Expanded 200, collapsed 104: it collapses past 120 px and expands again below 15.
  struct Step {
    float offset;
    bool collapsed;
  };
  const Step steps[] = {
      {0, false}, {120, false},   {120.5f, true}, {100, true},
      {15, true}, {14.9f, false}, {60, false},    {400, true},
  };
  for (const Step& s : steps) {
    on_list([&](SongList& l, SongList::Cx& cx) { l.update_banner_collapse(s.offset, cx); });
    EXPECT_EQ(list().banner_collapsed(), s.collapsed) << s.offset;
  }
}

// The list alone in a window.
struct ListHost {
  ui::Entity<SongList> list;
  ui::Div render(ui::Window&, ui::Context<ListHost>&) {
    return std::move(ui::div().size_full().child(list));
  }
};

// The banner measures both of its forms at rest and moves between them over 300 ms on
// the easing curve, the clock being the application's: halfway it stands between the
// two, and at the end it is the collapsed form it measured.
TEST_F(SongListTest, TheBannerMeasuresItsFormsAndCollapsesOverThreeHundredMilliseconds) {
  add("b1", "One", "Banner");
  const std::int64_t album = album_named("Banner");
  ASSERT_NE(album, 0);
  open(SongListKey::album(album));
  ASSERT_TRUE(wait_titles({"One"}));
  auto w = test_app().open_window<ListHost>({900, 600}, [&](ui::Window&, ui::App& cx) {
    return cx.new_entity<ListHost>([&](ui::Context<ListHost>&) { return ListHost{*list_}; });
  });
  auto height = [&] {
    test_app().run_until_parked();
    w.draw();
    return w.bounds_of("song-list-banner").size.height;
  };
  const float expanded = height();
  EXPECT_NEAR(list().banner_heights().expanded, expanded, 0.5f) << "measured at rest";

  on_list([](SongList& l, SongList::Cx& cx) { l.update_banner_collapse(400, cx); });
  ASSERT_TRUE(list().banner_collapsed());
  EXPECT_NEAR(height(), expanded, 0.5f) << "it starts where it was";
  test_app().advance_clock(std::chrono::milliseconds(150));
  const float halfway = height();
  // A picture of the banner in the middle of its collapse, where the renderer can draw.
  if (!ui::test::gl_unavailable()) {
    const kelvane::theme::Theme& theme = kelvane::theme::Theme::global(app());
    EXPECT_TRUE(ui::test::write_png(w.read_pixels(theme.colors.surface),
                                    std::filesystem::current_path() / "song_list_banner_halfway.png"));
  }
  test_app().advance_clock(std::chrono::milliseconds(160));
  const float collapsed = height();
  EXPECT_LT(collapsed + 10, halfway);
  EXPECT_LT(halfway + 10, expanded);
  EXPECT_NEAR(list().banner_heights().collapsed, collapsed, 0.5f) << "measured at rest";
  EXPECT_FALSE(list().banner()->read(app()).running(app().now()));
}

// The banner's transition on the application's clock: it eases (most of the way at half
// time, where a straight line would be halfway), a turn back midway goes on from where
// the banner stands, another category shows it expanded at once, and under reduced
// motion a collapse is drawn collapsed in its first frame.
TEST_F(SongListTest, TheBannerEasesTurnsBackFromWhereItStandsAndJumpsUnderReducedMotion) {
  add("e1", "One", "Ease");
  add("e2", "Two", "Other");
  const std::int64_t album = album_named("Ease");
  const std::int64_t other = album_named("Other");
  ASSERT_NE(album, 0);
  ASSERT_NE(other, 0);
  open(SongListKey::album(album));
  ASSERT_TRUE(wait_titles({"One"}));
  // Read afresh each time: an entity's storage may move as others are made.
  auto value = [&] { return list().banner()->read(app()).value_at(app().now()); };
  auto running = [&] { return list().banner()->read(app()).running(app().now()); };
  auto scroll_to = [&](float offset) {
    on_list([&](SongList& l, SongList::Cx& cx) { l.update_banner_collapse(offset, cx); });
  };
  const float ease_at_half = ui::ease::ease(0.5f);
  ASSERT_GT(ease_at_half, 0.7f) << "the easing curve leaves a straight line's halfway";

  scroll_to(400);
  EXPECT_EQ(value(), 0.0f) << "it starts where it was";
  test_app().advance_clock(std::chrono::milliseconds(150));
  const float turned_at = value();
  EXPECT_NEAR(turned_at, ease_at_half, 0.01f);
  EXPECT_TRUE(running());

  scroll_to(0);
  EXPECT_NEAR(value(), turned_at, 0.001f) << "no jump when it turns back";
  test_app().advance_clock(std::chrono::milliseconds(150));
  EXPECT_NEAR(value(), turned_at * (1 - ease_at_half), 0.01f);
  test_app().advance_clock(std::chrono::milliseconds(150));
  EXPECT_EQ(value(), 0.0f);
  EXPECT_FALSE(running());

  scroll_to(400);
  test_app().advance_clock(std::chrono::milliseconds(100));
  ASSERT_GT(value(), 0.0f);
  on_list([&](SongList& l, SongList::Cx& cx) { l.set_key(SongListKey::album(other), cx); });
  EXPECT_EQ(value(), 0.0f) << "another category opens expanded";
  EXPECT_FALSE(running());
  EXPECT_FALSE(list().banner_collapsed());

  ASSERT_TRUE(wait_titles({"Two"}));
  auto w = test_app().open_window<ListHost>({900, 600}, [&](ui::Window&, ui::App& cx) {
    return cx.new_entity<ListHost>([&](ui::Context<ListHost>&) { return ListHost{*list_}; });
  });
  auto height = [&] {
    test_app().run_until_parked();
    w.draw();
    return w.bounds_of("song-list-banner").size.height;
  };
  const float expanded = height();
  app().set_reduced_motion_override(true);
  scroll_to(400);
  EXPECT_LT(height() + 50, expanded) << "collapsed in the first frame";
  app().set_reduced_motion_override(std::nullopt);
}

TEST_F(SongListTest, ARowWhoseFileIsGoneIsMarkedAndNeverQueued) {
  // One album across folders, by its album artist.
  auto add_to_grey = [&](const std::filesystem::path& file, const std::string& title) {
    store::ScannedSong row;
    row.album = "Grey";
    row.album_artist = "Ada";
    row.title = title;
    return add_song(file, row).id;
  };
  const std::int64_t dawn = add_to_grey(shared_tone("a.flac"), "Dawn");
  add_to_grey(dir_ / "lost.flac", "Lost"); // never on disk
  const std::filesystem::path late = dir_ / "late.flac";
  std::filesystem::copy_file(shared_tone("c.flac"), late);
  add_to_grey(late, "Late");
  open(SongListKey::album(album_named("Grey")));
  ASSERT_TRUE(wait([&] { return list().state() == SongListState::Loaded && titles().size() == 3; }))
      << static_cast<int>(list().state()) << testing::PrintToString(titles());
  auto index_of = [&](const std::string& title) {
    const std::vector<std::string> shown = titles();
    return static_cast<std::size_t>(std::find(shown.begin(), shown.end(), title) - shown.begin());
  };
  EXPECT_FALSE(list().row_missing(index_of("Dawn")));
  EXPECT_TRUE(list().row_missing(index_of("Lost")));
  EXPECT_FALSE(list().row_missing(index_of("Late")));
  // The drawn rows agree: a missing row's leading cell holds the mark, not its number;
  // also after a mark is added and after the rows are read again.
  auto w = test_app().open_window<ListHost>({900, 600}, [&](ui::Window&, ui::App& cx) {
    return cx.new_entity<ListHost>([&](ui::Context<ListHost>&) { return ListHost{*list_}; });
  });
  auto drawn_marks_agree = [&] {
    test_app().run_until_parked();
    w.draw();
    for (std::size_t i = 0; i < list().rows()->size(); ++i) {
      const ui::Bounds cell =
          w.bounds_of(ui::ElementId("song-row-index", static_cast<std::int64_t>(i)).to_string());
      const ui::SceneTextRun* number = ui::test::text_run_at(w.scene(), cell.center());
      if ((number == nullptr) != list().row_missing(i)) {
        ADD_FAILURE() << "row " << i << " drawn " << (number ? "with its number" : "without one");
        return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(drawn_marks_agree());

  // A pointer choice and Enter on the missing row queue nothing.
  on_list([&](SongList& s, SongList::Cx& cx) { s.on_select(index_of("Lost"), false, cx); });
  on_list([&](SongList& s, SongList::Cx& cx) { s.on_activate(index_of("Lost"), cx); });
  EXPECT_FALSE(player().queue().current);
  EXPECT_TRUE(player().queue().original.empty());

  // A file removed after the rows landed is found when it is chosen.
  std::filesystem::remove(late);
  on_list([&](SongList& s, SongList::Cx& cx) { s.play_row(index_of("Late"), cx); });
  EXPECT_FALSE(player().queue().current);
  EXPECT_TRUE(list().row_missing(index_of("Late")));
  EXPECT_TRUE(drawn_marks_agree());

  // The file is looked at after the choice returns, away from the click: a file removed
  // between the click and the look is still found, and nothing is queued.
  const std::filesystem::path brief = dir_ / "brief.flac";
  std::filesystem::copy_file(shared_tone("c.flac"), brief);
  add_to_grey(brief, "Brief");
  on_list([](SongList& s, SongList::Cx& cx) { s.load(cx); });
  ASSERT_TRUE(wait([&] { return titles().size() == 4; }));
  EXPECT_TRUE(drawn_marks_agree());
  list_->update(app(), [&](SongList& s, SongList::Cx& cx) { s.play_row(index_of("Brief"), cx); });
  EXPECT_FALSE(list().row_missing(index_of("Brief")));
  std::filesystem::remove(brief);
  test_app().run_until_parked();
  EXPECT_TRUE(list().row_missing(index_of("Brief")));
  EXPECT_FALSE(player().queue().current);

  // The rows whose files are there still play, with the whole list queued.
  on_list([&](SongList& s, SongList::Cx& cx) { s.play_row(index_of("Dawn"), cx); });
  EXPECT_TRUE(wait([&] { return is_current(SongRef::library(dawn)); }));
}

// The rows are kept while they only move: after a wheel, a new playing song, a pause,
// another playing song and rows read again, each row in view shows the mark of its state
// (its number, or none where the current song's bars stand), the playing row's anchor is
// where that row now is, and a retagged song shows its new title.
TEST_F(SongListTest, KeptRowsShowTheirSongAndPlayingMarkAfterEachChange) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 24; ++i) {
    ids.push_back(add(fmt::format("k{:02}.flac", i), fmt::format("Track {:02}", i), "Kept"));
  }
  open(SongListKey::album(album_named("Kept")));
  ASSERT_TRUE(wait([&] { return list().state() == SongListState::Loaded && titles().size() == 24; }));
  auto w = test_app().open_window<ListHost>({900, 600}, [&](ui::Window&, ui::App& cx) {
    return cx.new_entity<ListHost>([&](ui::Context<ListHost>&) { return ListHost{*list_}; });
  });
  w.draw();
  auto row_of = [&](std::int64_t id) {
    const auto& rows = *list().rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].id == SongRef::library(id)) return i;
    return rows.size();
  };
  // Each row wholly in view shows its number unless it is the current song's; the
  // current song's row holds the anchor while it plays.
  auto marks_agree = [&](std::optional<std::size_t> current, bool playing) {
    test_app().run_until_parked();
    const ui::Bounds view = w.bounds_of("song-list-rows");
    int seen = 0;
    for (std::size_t i = 0; i < list().rows()->size(); ++i) {
      const std::optional<ui::Bounds> cell = w.window().debug_bounds(
          ui::ElementId("song-row-index", static_cast<std::int64_t>(i)).to_string());
      if (!cell || cell->origin.y < view.origin.y || cell->bottom() > view.bottom()) continue;
      ++seen;
      const ui::SceneTextRun* number = ui::test::text_run_at(w.scene(), cell->center());
      if (current == i) {
        EXPECT_EQ(number, nullptr) << "row " << i << " is current and shows a number";
      } else if (!number || number->text.view() != std::to_string(i + 1)) {
        ADD_FAILURE() << "row " << i << " shows " << (number ? number->text.view() : "nothing");
      }
    }
    EXPECT_GT(seen, 4);
    const playing_bars::Anchors* anchors = playing_bars::Anchors::get(app());
    std::vector<ui::Bounds> rects;
    if (anchors) {
      for (const auto& entry : anchors->entries)
        for (const playing_bars::AnchorRect& rect : entry.second) rects.push_back(rect.bounds);
    }
    if (playing && current) {
      const ui::Bounds cell =
          w.bounds_of(ui::ElementId("song-row-index", static_cast<std::int64_t>(*current)).to_string());
      ASSERT_EQ(rects.size(), 1u);
      EXPECT_TRUE(cell.contains(rects.front().center())) << "the anchor stands elsewhere";
    } else {
      EXPECT_TRUE(rects.empty());
    }
  };
  auto wheel = [&](float dy) {
    const ui::Bounds view = w.bounds_of("song-list-rows");
    w.simulate_scroll(view.center(), ui::ScrollDelta{ui::ScrollDelta::Unit::Pixels, {0, dy}});
    // The pointer away: a row under it shows its play icon in place of its number.
    w.simulate_mouse_exit();
  };
  wheel(-88); // two rows, short of the banner's collapse
  marks_agree(std::nullopt, false);

  const std::size_t fourth = row_of(ids[4]), sixth = row_of(ids[6]);
  on_list([&](SongList& s, SongList::Cx& cx) { s.on_select(fourth, false, cx); });
  ASSERT_TRUE(wait([&] { return is_current(SongRef::library(ids[4])) && player().playing(); }));
  marks_agree(fourth, true);
  wheel(-44);
  marks_agree(fourth, true);

  act([](player::Player& p, ui::Context<player::Player>& cx) { p.pause(cx); });
  ASSERT_TRUE(wait([&] { return !player().playing(); }));
  marks_agree(fourth, false);

  on_list([&](SongList& s, SongList::Cx& cx) { s.on_select(sixth, false, cx); });
  ASSERT_TRUE(wait([&] { return is_current(SongRef::library(ids[6])) && player().playing(); }));
  marks_agree(sixth, true);
  wheel(44);
  marks_agree(sixth, true);

  // Rows read again are a new list: every row in view shows it.
  add("k05.flac", "Retagged", "Kept");
  announce_change(0, 1);
  ASSERT_TRUE(wait([&] { return titles()[row_of(ids[5])] == "Retagged"; }));
  marks_agree(sixth, true);
  EXPECT_THAT(w.scene(), ui::test::HasText("Retagged"));
}

TEST(SongRowTexts, TitlesDurationsAndArtists) {
  struct TitleCase {
    std::optional<std::string> title;
    std::string filename;
    std::string shown;
  };
  const TitleCase titles[] = {
      {"  Dawn  ", "a.flac", "Dawn"},
      {std::nullopt, "Night Song.mp3", "Night Song"},
      {"   ", "x.y.ogg", "x.y"},
      {std::nullopt, ".hidden", ".hidden"},
  };
  for (const TitleCase& c : titles) {
    tembro_core::Song song;
    song.title = c.title;
    song.filename = c.filename;
    song.file_path = "/m/" + c.filename;
    EXPECT_EQ(song_row::display_title(song), c.shown) << c.filename;
  }
  struct DurationCase {
    double seconds;
    std::string shown;
  };
  const DurationCase durations[] = {
      {0, "0:00"},
      {7.9, "0:07"},
      {187, "3:07"},
      {3599.9, "59:59"},
      {3723, "1:02:03"},
      {-5, "0:00"},
      {std::numeric_limits<double>::quiet_NaN(), "0:00"},
      {std::numeric_limits<double>::infinity(), "0:00"},
  };
  for (const DurationCase& c : durations)
    EXPECT_EQ(song_row::duration_text(c.seconds), c.shown) << c.seconds;
  tembro_core::Song song;
  song.artist = " Ada ";
  EXPECT_EQ(song_row::artist_text(song), "Ada");
  song.artist.reset();
  EXPECT_EQ(song_row::artist_text(song), "\u2014");
}

} // namespace
} // namespace tembro::views::song_list
