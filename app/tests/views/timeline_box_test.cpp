// The timeline box and the lyrics panel over the real Player: the highlighted section
// follows playback, rows seek, the arrow keys browse a paused song without starting it,
// and the lyrics panel shows the song's lines and asks for the dialogs by event.
#include <tembro/views/timeline_box/timeline_box.hpp>

#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <tembro/views/bars_overlay/bars_overlay.hpp>
#include <tembro/views/lyrics_panel/lyrics_panel.hpp>
#include <tembro/views/playing_bars/playing_bars.hpp>
#include <tembro/views/queue_panel/queue_panel.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/ui.hpp>

#include "player_fixture.hpp"

namespace tembro::views::timeline_box {
namespace {

using lyrics_panel::lyrics_lines;
using lyrics_panel::LyricsAction;
using lyrics_panel::LyricsPanel;
using player::test::LibrarySong;
using player::test::shared_tone;
using tembro_core::queue::SongRef;
using ::testing::HasSubstr;
using ::testing::Not;
using Cx = player::Player::Cx;

// Pins down section_at on hand-made sections. A section runs from its start up to, but not
// including, its end, so 10 gives Verse (index 1) and not Intro. The last section alone also
// includes its end: 30 gives Outro, 30.5 nothing. A position in no section, such as 22 between
// Verse and Outro, gives nullopt rather than the nearest one, and so does NaN.
TEST(TimelineSections, TheSectionAtAPosition) {
  const std::vector<player::TimedLine> sections = {
      {"Intro", 0, 10}, {"Verse", 10, 20}, {"Outro", 25, 30}};
  struct Case {
    const char* name;
    double position;
    std::optional<std::size_t> expected;
  };
  const Case cases[] = {
      {"start of the first", 0, 0},
      {"a boundary belongs to the later section", 10, 1},
      {"a gap between sections", 22, std::nullopt},
      {"the end of the last section stays in it", 30, 2},
      {"past the end", 30.5, std::nullopt},
      {"before the first start", -1, std::nullopt},
      {"not a number", std::nan(""), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(section_at(sections, c.position), c.expected);
  }
  // One section is both first and last here, and a position before its start still matches
  // nothing.
  EXPECT_EQ(section_at({{"Late", 5, 9}}, 2), std::nullopt);
}

// In the result a string is a line to show and nullopt is a blank line, so spacing between verses
// survives without empty strings.
TEST(LyricsLines, TextBecomesLinesAndBlanks) {
  using Lines = std::vector<std::optional<std::string>>;
  struct Case {
    const char* name;
    std::string text;
    Lines expected;
  };
  // In the second case the text splits into a, two whitespace-only lines, b and more blanks: the
  // two inside become nullopt, those after b are dropped. In the first, a hex escape takes every
  // hex digit that follows it, so the word after \xBF must not begin with 0-9 or a-f; "one" is
  // fine.
  const Case cases[] = {
      {"byte-order marks and CRLF", "\xEF\xBB\xBF\xEF\xBB\xBFone\r\ntwo\r\n", {"one", "two"}},
      {"blanks inside stay, blanks at the end go",
       "a\n  \n\t\nb\n \n\n",
       {"a", std::nullopt, std::nullopt, "b"}},
      {"blanks at the start stay", "\n\nx", {std::nullopt, std::nullopt, "x"}},
      {"lines are trimmed", "  sung  \n", {"sung"}},
      {"only blanks", " \n\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lyrics_lines(c.text), c.expected);
  }
}

struct Host {
  ui::Entity<TimelineBox> box;
  // Empty when the test opens the window without lyrics; render then leaves out the second column.
  std::optional<ui::Entity<LyricsPanel>> lyrics;
  ui::Div render(ui::Window&, ui::Context<Host>&) {
    ui::Div root = ui::div();
    root.size_full().flex_row();
    root.child(ui::div().w(ui::px(300)).h_full().child(box));
    if (lyrics) root.child(ui::div().flex_1().h_full().child(*lyrics));
    return root;
  }
};

// Shared ground for the tests below: a started player with two songs, one with lyrics and a
// timeline and one with neither. A test opens a window, loads a song, which leaves it paused, and
// then plays, seeks or clicks; it draws again before it reads the scene, since texts and colours
// come from the last draw.
class TimelineBoxTest : public player::test::PlayerFixture {
 protected:
  void SetUp() override {
    kelvane::init(app());
    // The tests count on these numbers: sections start at 0, 2 and 4 seconds of a 6 second tone,
    // which gives the seeks to 2.0 and 4.0 and the clock text "0:00 / 0:06".
    song_ =
        add_song(shared_tone("timeline", 6.0), {.title = "Sections",
                                                .lyrics = "First line\n\nSecond line\n",
                                                .timeline = "0:00 Intro\n0:02 Verse\n0:04 Outro"});
    plain_ = add_song(shared_tone("a"), {.title = "Plain"});
    start();
    // A fatal failure here keeps the test body from running against a player that has not finished
    // restoring.
    ASSERT_TRUE(wait([&] { return player().restored(); }));
  }

  ui::test::TestWindow<Host> open(bool with_lyrics = false) {
    auto w =
        test_app().open_window<Host>({700, 400}, [&, with_lyrics](ui::Window& window, ui::App& cx) {
          ui::Entity<TimelineBox> box = TimelineBox::create(cx, window, player_entity());
          std::optional<ui::Entity<LyricsPanel>> lyrics;
          if (with_lyrics) lyrics = LyricsPanel::create(cx, player_entity());
          return cx.new_entity<Host>([&](ui::Context<Host>&) { return Host{box, lyrics}; });
        });
    // The first draw gives the scene and the element bounds that tests read straight after
    // opening.
    w.draw();
    return w;
  }
  struct BoxView {
    std::optional<std::size_t> current;
  };
  BoxView read_box(ui::test::TestWindow<Host>& w) {
    return w.update([](Host& h, ui::Window&, ui::Context<Host>& cx) {
      return BoxView{h.box.read(cx).current()};
    });
  }
  // Plays the song as a one-song list, waits until it is active and its extras are loaded, then
  // pauses it, so a test starts from a paused song. The assertion returns only from this helper:
  // if the wait fails, the pause is skipped and the calling test goes on.
  void load(const LibrarySong& song) {
    act([&](player::Player& p, Cx& cx) { p.play_category_result({song.ref()}, song.ref(), cx); });
    ASSERT_TRUE(wait([&] { return is_active(song.ref()) && player().extras_loaded(); }));
    act([](player::Player& p, Cx& cx) { p.pause(cx); });
  }
  static ui::Point centre(ui::Bounds b) {
    return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  }
  // The colour of the time text of a row.
  ui::Hsla time_colour(ui::test::TestWindow<Host>& w, const char* time) {
    // The whole run must equal the time, so "0:02" finds the row and not the clock's "0:02 /
    // 0:06".
    for (const ui::SceneTextRun& run : w.scene().text_runs())
      if (run.text.view() == time) return run.color;
    ADD_FAILURE() << "no text " << time;
    // The failure is already recorded; the default colour only lets the caller finish its
    // comparisons.
    return {};
  }

  LibrarySong song_, plain_;
};

// The timeline box and the queue beside it under the window's one bars overlay, as the
// now-playing page stands.
struct BarsHost {
  ui::Entity<TimelineBox> box;
  ui::Entity<queue_panel::QueuePanel> queue;
  // Rendered as the last child, after the two views whose bars it draws.
  ui::Entity<bars_overlay::BarsOverlay> overlay;
  ui::Div render(ui::Window&, ui::Context<BarsHost>&) {
    return ui::div()
        .relative()
        .size_full()
        .flex_row()
        .child(ui::div().w(ui::px(300)).h_full().child(box))
        .child(ui::div().w(ui::px(300)).h_full().child(queue))
        .child(overlay);
  }
};

// The bar quads painted inside a box, as (top, height) pairs from left to right.
std::vector<std::pair<float, float>> bars_inside(const ui::Scene& scene, ui::Bounds box) {
  std::vector<std::pair<float, float>> bars;
  for (const ui::Primitive& primitive : scene.primitives()) {
    const ui::Quad* quad = std::get_if<ui::Quad>(&primitive);
    // Only a quad's top left corner is tested, so a quad that starts in the box and reaches out of
    // it still counts.
    if (!quad || !box.contains(quad->bounds.origin)) continue;
    // Tops are measured from the box's own top, so two boxes at different heights in the window
    // can be compared. The pairs keep the order of the scene's primitives; nothing sorts them
    // here.
    bars.emplace_back(quad->bounds.origin.y - box.origin.y, quad->bounds.size.height);
  }
  return bars;
}

// While the song sounds the box's header and the queue's current row are empty anchors:
// the one overlay draws their four bars each, at the same heights (one phase), clipped
// to the views' masks. Paused, each draws still bars of its own and no anchor is left.
TEST_F(TimelineBoxTest, TheHeaderAndTheQueueRowBarsComeFromTheOverlayInOnePhase) {
  auto w = test_app().open_window<BarsHost>({700, 400}, [&](ui::Window& window, ui::App& cx) {
    ui::Entity<TimelineBox> box = TimelineBox::create(cx, window, player_entity());
    ui::Entity<queue_panel::QueuePanel> queue =
        queue_panel::QueuePanel::create(cx, library_, player_entity());
    ui::Entity<bars_overlay::BarsOverlay> overlay = bars_overlay::BarsOverlay::make(cx);
    return cx.new_entity<BarsHost>(
        [&](ui::Context<BarsHost>&) { return BarsHost{box, queue, overlay}; });
  });
  load(song_);
  act([](player::Player& p, Cx& cx) { p.play(cx); });
  const auto [box_id, queue_id] = w.update([](BarsHost& h, ui::Window&, ui::Context<BarsHost>&) {
    return std::pair{h.box.id(), h.queue.id()};
  });
  const ui::Entity<queue_panel::QueuePanel> queue =
      w.update([](BarsHost& h, ui::Window&, ui::Context<BarsHost>&) { return h.queue; });
  // Both must hold before the draw: the player is past its silence, and the queue view has itself
  // taken in that the song plays.
  ASSERT_TRUE(play_in_time_until(
      [&] { return !player().silence() && queue.read(app()).playing(); }));
  w.draw();
  // Looks up what a view registered under its entity id; no registry and no entry both count as no
  // anchors. The list is returned by value, so the bounds kept in header and row still serve after
  // the pause has removed the entries.
  auto anchors_of = [&](ui::EntityId id) -> std::vector<playing_bars::AnchorRect> {
    const playing_bars::Anchors* all = playing_bars::Anchors::get(app());
    if (!all || !all->entries.contains(id)) return {};
    return all->entries.at(id);
  };
  const std::vector<playing_bars::AnchorRect> header = anchors_of(box_id);
  const std::vector<playing_bars::AnchorRect> row = anchors_of(queue_id);
  ASSERT_EQ(header.size(), 1u);
  ASSERT_EQ(row.size(), 1u);
  EXPECT_TRUE(row[0].content_mask) << "the queue's list clips its rows";
  const auto header_bars = bars_inside(w.scene(), header[0].bounds);
  const auto row_bars = bars_inside(w.scene(), row[0].bounds);
  ASSERT_EQ(header_bars.size(), 4u);
  ASSERT_EQ(row_bars.size(), 4u);
  // The same levels; the painter snaps each box to whole pixels, a row may sit a
  // fraction of a pixel off the header.
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(row_bars[k].first, header_bars[k].first, 1.01f) << "bar " << k;
    EXPECT_NEAR(row_bars[k].second, header_bars[k].second, 1.01f) << "bar " << k;
  }

  act([](player::Player& p, Cx& cx) { p.pause(cx); });
  ASSERT_TRUE(wait([&] { return player().silence() && !queue.read(app()).playing(); }));
  w.draw();
  EXPECT_TRUE(anchors_of(box_id).empty());
  EXPECT_TRUE(anchors_of(queue_id).empty());
  // The bounds saved while playing are used again: the still bars must stand where the overlay's
  // bars stood.
  EXPECT_EQ(bars_inside(w.scene(), header[0].bounds).size(), 4u) << "the header's still bars";
  EXPECT_EQ(bars_inside(w.scene(), row[0].bounds).size(), 4u) << "the row's still bars";
}

TEST_F(TimelineBoxTest, TheHighlightFollowsPlaybackFromSectionToSection) {
  auto w = open();
  EXPECT_THAT(w.scene(), Not(ui::test::HasText("Intro"))) << "no song, no sections";
  load(song_);
  w.draw();
  EXPECT_EQ(read_box(w).current, 0u);
  EXPECT_THAT(w.scene(), ui::test::HasText("0:00 / 0:06"));
  // The highlight colour is read from the row known to be current, so the test does not depend on
  // a theme's values.
  const ui::Hsla highlight = time_colour(w, "0:00");
  EXPECT_NE(highlight, time_colour(w, "0:02"));

  act([](player::Player& p, Cx& cx) { p.play(cx); });
  ASSERT_TRUE(play_in_time_until([&] { return read_box(w).current == 1u; }));
  w.draw();
  EXPECT_EQ(time_colour(w, "0:02"), highlight);
  EXPECT_NE(time_colour(w, "0:00"), highlight);
  EXPECT_THAT(ui::test::scene_texts(w.scene()), HasSubstr("0:02 / 0:06"));
  ASSERT_TRUE(play_in_time_until([&] { return read_box(w).current == 2u; }));
}

TEST_F(TimelineBoxTest, ArrowKeysSeekAPausedSongWithoutStartingItAndEnterPlays) {
  auto w = open();
  load(song_);
  w.draw();
  w.update([](Host& h, ui::Window& window, ui::Context<Host>& cx) {
    h.box.read(cx).focus().focus(window);
  });
  using Seek = tembro_audio::engine::EngineCommand::Seek;
  // Drops the commands sent while loading, so that the count below covers the key press alone.
  clear_commands();
  w.simulate_keystrokes("down");
  ASSERT_EQ(sent<Seek>().size(), 1u);
  EXPECT_EQ(sent<Seek>().back().position, 2.0);
  EXPECT_FALSE(player().playing());
  // The second press goes on from the section the first one chose: 0 to 2.0, then 2.0 to 4.0.
  w.simulate_keystrokes("down");
  EXPECT_EQ(sent<Seek>().back().position, 4.0);
  EXPECT_FALSE(player().playing());
  EXPECT_TRUE(player().silence());
  w.simulate_keystrokes("enter");
  EXPECT_TRUE(player().playing());
}

TEST_F(TimelineBoxTest, ClickingARowSeeksThereAndPlays) {
  auto w = open();
  load(song_);
  w.draw();
  // Row ids count from zero, so row 2 is Outro, which starts at 4 seconds. Unlike the arrow keys,
  // a click also starts the paused song.
  w.simulate_click(centre(w.bounds_of("timeline-row:2")));
  EXPECT_TRUE(player().playing());
  EXPECT_EQ(sent<tembro_audio::engine::EngineCommand::Seek>().back().position, 4.0);
}

TEST_F(TimelineBoxTest, TheClockRedrawsOnlyWhenTheSecondOrTheSectionChanges) {
  auto w = open();
  load(song_);
  w.update([](Host& h, ui::Window&, ui::Context<Host>& cx) {
    h.box.update(cx, [](TimelineBox& b, TimelineBox::Cx& bcx) {
      EXPECT_FALSE(b.follow_position(bcx)) << "nothing moved since the last check";
    });
  });
  // 1.5 lies in second 1 but still in Intro, which runs to 2, so only the second changes and not
  // the section.
  act([](player::Player& p, Cx& cx) { p.seek(1.5, cx); });
  ASSERT_TRUE(wait_for_engine([&] { return player().position() == 1.5; }));
  w.update([](Host& h, ui::Window&, ui::Context<Host>& cx) {
    h.box.update(cx, [](TimelineBox& b, TimelineBox::Cx& bcx) {
      // The box also follows on the player's own notice of the seek, and whether the
      // engine had moved by then depends on the thread's timing: the new second counts as
      // a change exactly once, whichever look saw it first.
      const bool seen_already = b.last_second() == 1;
      EXPECT_EQ(b.follow_position(bcx), !seen_already);
    });
  });
  // Whichever look saw the change, second 1 is now recorded, and asking again must report nothing
  // new.
  w.update([](Host& h, ui::Window&, ui::Context<Host>& cx) {
    h.box.update(cx, [](TimelineBox& b, TimelineBox::Cx& bcx) {
      EXPECT_EQ(b.last_second(), 1);
      EXPECT_FALSE(b.follow_position(bcx)) << "same second, same section";
    });
  });
}

TEST_F(TimelineBoxTest, TheLyricsPanelShowsTheSongsLinesAndAsksForDialogs) {
  auto w = open(true);
  EXPECT_THAT(w.scene(), ui::test::HasText("Play a song to see its lyrics here."));
  EXPECT_THAT(w.scene(), Not(ui::test::HasText("Metadata")));

  load(plain_);
  w.draw();
  EXPECT_THAT(w.scene(), ui::test::HasText("This song has no lyrics yet."));
  EXPECT_THAT(w.scene(), ui::test::HasText("Add lyrics"));

  load(song_);
  w.draw();
  EXPECT_THAT(w.scene(), ui::test::HasText("First line"));
  EXPECT_THAT(w.scene(), ui::test::HasText("Second line"));
  EXPECT_THAT(w.scene(), ui::test::HasText("Edit lyrics"));

  struct Log {
    std::vector<LyricsAction> actions;
    // Kept inside the log entity so that the subscription lives as long as the list it fills.
    ui::Subscription subscription;
  };
  const ui::Entity<LyricsPanel> panel =
      w.update([](Host& h, ui::Window&, ui::Context<Host>&) { return *h.lyrics; });
  const ui::Entity<Log> log = app().new_entity<Log>([&](ui::Context<Log>& cx) {
    Log l;
    l.subscription =
        cx.subscribe<LyricsAction>(panel, [](Log& l, ui::Entity<LyricsPanel>, const LyricsAction& a,
                                             ui::Context<Log>&) { l.actions.push_back(a); });
    return l;
  });
  // The two buttons are clicked in a fixed order, and the log must hold exactly one action for
  // each, in that order.
  w.simulate_click(centre(w.bounds_of("np-timeline")));
  w.simulate_click(centre(w.bounds_of("np-lyrics")));
  EXPECT_EQ(log.read(app()).actions,
            (std::vector<LyricsAction>{LyricsAction::Timeline, LyricsAction::Lyrics}));
}

// Only the lines in view are built: a long text shows its start, the wheel brings its
// end, and another song starts again at the top.
TEST_F(TimelineBoxTest, ALongLyricsTextScrollsAndANewSongStartsAtTheTop) {
  std::string text;
  for (int i = 0; i < 300; ++i)
    text += "Verse line " + std::to_string(i) + "\n";
  const LibrarySong long_song = add_song(shared_tone("long"), {.title = "Long", .lyrics = text});
  auto w = open(true);
  load(long_song);
  w.draw();
  EXPECT_THAT(w.scene(), ui::test::HasText("Verse line 0"));
  EXPECT_THAT(w.scene(), Not(ui::test::HasText("Verse line 299")));

  const ui::Bounds area = w.bounds_of("np-lyrics-scroll");
  const ui::Point inside{area.origin.x + area.size.width / 2, area.origin.y + area.size.height / 2};
  // 200 turns of 10 lines ask for 2000 lines, far more than the 300 there are, so this also checks
  // that scrolling past the end stops with the last line in view.
  for (int i = 0; i < 200; ++i)
    w.simulate_scroll(inside, ui::ScrollDelta{ui::ScrollDelta::Unit::Lines, {0, -10}});
  w.draw();
  EXPECT_THAT(w.scene(), ui::test::HasText("Verse line 299"));
  EXPECT_THAT(w.scene(), Not(ui::test::HasText("Verse line 0")));

  load(song_);
  w.draw();
  EXPECT_THAT(w.scene(), ui::test::HasText("First line"));
  // Coming back to the long song must show its first line again: the earlier scroll position is
  // not kept for it.
  load(long_song);
  w.draw();
  EXPECT_THAT(w.scene(), ui::test::HasText("Verse line 0"));
}

} // namespace
} // namespace tembro::views::timeline_box
