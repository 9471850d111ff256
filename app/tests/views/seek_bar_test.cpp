// The seek bar's geometry (segments, time under the pointer, the hover label) and its
// drag, through a real player on the test clock.
#include <tembro/views/seek_bar/seek_bar.hpp>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

#include "player_fixture.hpp"

namespace tembro::views::seek_bar {
namespace {

using namespace std::chrono_literals;
using player::TimedLine;

TEST(SeekGeometry, SegmentsFollowTheSectionsWithTwoPixelGaps) {
  // No sections: one segment over the whole track.
  std::vector<Segment> whole = layout_segments({}, 100.0, 402.0f);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_FALSE(whole[0].section);
  EXPECT_EQ(whole[0].x, 0.0f);
  EXPECT_EQ(whole[0].width, 402.0f);

  // Sections from 50 s: an unnamed segment covers 0..50; widths share 400 px after gaps.
  const std::vector<TimedLine> lines{{"Verse", 50.0, 75.0}, {"Chorus", 75.0, 100.0}};
  std::vector<Segment> parts = layout_segments(lines, 100.0, 404.0f);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_FALSE(parts[0].section);
  EXPECT_NEAR(parts[0].width, 200.0f, 1e-3);
  EXPECT_NEAR(parts[1].x, 202.0f, 1e-3);
  EXPECT_EQ(parts[1].section, std::optional<std::size_t>(0));
  EXPECT_NEAR(parts[2].x + parts[2].width, 404.0f, 1e-3); // the last ends at the edge
}

// Sections typed by hand may overlap: every segment still lies inside the track.
TEST(SeekGeometry, OverlappingSectionsStayInsideTheTrack) {
  const std::vector<TimedLine> lines{{"A", 0.0, 80.0}, {"B", 20.0, 100.0}, {"C", 40.0, 100.0}};
  for (float width : {300.0f, 40.0f, 3.0f}) {
    SCOPED_TRACE(width);
    for (const Segment& s : layout_segments(lines, 100.0, width)) {
      EXPECT_GE(s.x, 0.0f);
      EXPECT_GE(s.width, 0.0f);
      EXPECT_LE(s.x + s.width, width + 1e-4f);
    }
  }
}

TEST(SeekGeometry, TimeUnderThePointer) {
  const std::vector<TimedLine> lines{{"Verse", 50.0, 75.0}, {"Chorus", 75.0, 100.0}};
  const std::vector<Segment> segments = layout_segments(lines, 100.0, 404.0f);
  struct Case {
    float x;
    double time;
  };
  for (Case c : {Case{-30.0f, 0.0}, Case{0.0f, 0.0}, Case{100.0f, 25.0}, Case{200.0f, 50.0},
                 Case{201.0f, 50.0} /* in the gap: the next segment's start */, Case{202.0f, 50.0},
                 Case{302.0f, 75.0}, Case{404.0f, 100.0}, Case{900.0f, 100.0}}) {
    SCOPED_TRACE(c.x);
    EXPECT_NEAR(time_at(segments, c.x), c.time, 1e-3);
  }
  EXPECT_EQ(time_at({}, 50.0f), 0.0);
  // One pixel of tolerance past a segment's end still counts as that segment.
  EXPECT_EQ(segment_under(segments, 201.0f), &segments[0]);
  EXPECT_EQ(segment_under(segments, 201.5f), &segments[1]);
  EXPECT_EQ(segment_under(segments, 5000.0f), &segments.back());
}

TEST(SeekGeometry, HoverLabels) {
  const std::vector<TimedLine> lines{{"Verse", 50.0, 75.0}, {"Chorus", 75.0, 100.0}};
  struct Case {
    float x;
    bool show_times;
    std::optional<std::string> label;
  };
  for (const Case& c :
       {Case{250.0f, true, "Verse (0:50 - 1:15)"}, Case{100.0f, true, std::nullopt},
        Case{251.0f, false, "1:02 \u00b7 Verse (0:50 - 1:15)"}, Case{100.0f, false, "0:25"}}) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(hover_label(lines, 100.0, 404.0f, c.x, c.show_times), c.label);
  }
  EXPECT_EQ(hover_label(lines, 0.0, 404.0f, 10.0f, false), std::nullopt);
  EXPECT_EQ(hover_label(lines, 100.0, 0.0f, 10.0f, false), std::nullopt);
}

struct Host {
  std::optional<ui::Entity<SeekBar>> bar;
  ui::Div render(ui::Window&, ui::Context<Host>&) {
    return ui::div().size_full().flex_col().justify_center().child(
        ui::div().w_full().h(ui::px(16)).child(ui::AnyView(*bar).cached(ui::style().size_full())));
  }
};

class SeekDrag : public player::test::PlayerFixture {
 protected:
  void SetUp() override {
    a_ = add_song(player::test::shared_tone("seek-a", 4.0));
    b_ = add_song(player::test::shared_tone("seek-b", 4.0));
    start();
    ASSERT_TRUE(wait([&] { return player().restored(); }));
    kelvane::init(app());
    window_.emplace(test_app().open_window<Host>({600, 60}, [](ui::Window& window, ui::App& app) {
      return app.new_entity<Host>([&window](ui::Context<Host>& cx) {
        Host host;
        host.bar = cx.app().new_entity<SeekBar>(
            [&window](ui::Context<SeekBar>& scx) { return SeekBar::new_state(window, scx); });
        return host;
      });
    }));
  }

  void play(const player::test::LibrarySong& song) {
    act([&](player::Player& p, player::Player::Cx& cx) {
      p.play_category_result({a_.ref(), b_.ref()}, song.ref(), cx);
    });
    ASSERT_TRUE(wait([&] { return is_active(song.ref()); }));
    window_->draw();
  }
  std::optional<double> drag() {
    return window_->update(
        [](Host& h, ui::Window&, ui::Context<Host>& cx) { return h.bar->read(cx.app()).drag; });
  }
  ui::Point at(float share) {
    const ui::Bounds track = window_->bounds_of("seek-bar-track");
    return {track.origin.x + track.size.width * share, track.origin.y + track.size.height / 2};
  }

  player::test::LibrarySong a_, b_;
  std::optional<ui::test::TestWindow<Host>> window_;
};

TEST_F(SeekDrag, DraggingToTheMiddleShowsTheTimeAndSeeksOnRelease) {
  play(a_);
  act([](player::Player& p, player::Player::Cx& cx) {
    p.toggle_play(cx);
  }); // paused: the position holds
  clear_commands();
  window_->simulate_mouse_down(at(0.1f));
  window_->simulate_mouse_move(at(0.5f), ui::MouseButton::Left);
  ASSERT_TRUE(drag().has_value());
  EXPECT_NEAR(*drag(), 2.0, 0.05);
  EXPECT_TRUE(sent<player::test::EngineCommand::Seek>().empty())
      << "nothing is sent while dragging";
  EXPECT_THAT(window_->scene(), ui::test::HasText("0:02"));
  // Released outside the window's track row: the time under the release x.
  window_->simulate_mouse_up({at(0.5f).x, 55});
  EXPECT_FALSE(drag().has_value());
  ASSERT_EQ(sent<player::test::EngineCommand::Seek>().size(), 1u);
  EXPECT_NEAR(player().track_state().position, 2.0, 0.05);
}

// A drag of one song never seeks the next one: the song change ends it.
TEST_F(SeekDrag, ASongChangeEndsTheDragSoTheReleaseSeeksNothing) {
  play(a_);
  window_->simulate_mouse_down(at(0.5f));
  ASSERT_TRUE(drag().has_value());
  act([&](player::Player& p, player::Player::Cx& cx) { p.next(cx); });
  ASSERT_TRUE(wait([&] { return is_active(b_.ref()); }));
  EXPECT_FALSE(drag().has_value());
  clear_commands();
  window_->simulate_mouse_up(at(0.9f));
  EXPECT_TRUE(sent<player::test::EngineCommand::Seek>().empty());
}

// Without a length there is no point a drag could stand for: a notice of the Player while
// the song has none ends the drag, with or without a song, so a later release (once the
// length is known) seeks nothing.
TEST_F(SeekDrag, ADragEndsWhileTheSongHasNoLength) {
  auto set_drag = [&](double at) {
    window_->update([at](Host& h, ui::Window&, ui::Context<Host>& cx) {
      h.bar->update(cx.app(), [at](SeekBar& s, ui::Context<SeekBar>&) { s.drag = at; });
    });
  };
  auto notice = [&] { act([](player::Player&, player::Player::Cx& cx) { cx.notify(); }); };

  // No song: the duration is zero.
  set_drag(1.0);
  notice();
  EXPECT_FALSE(drag().has_value()) << "no song";

  // The same song before the engine measured it: the record knows no length either.
  act([&](player::Player& p, player::Player::Cx& cx) {
    p.play_category_result({a_.ref(), b_.ref()}, a_.ref(), cx);
  });
  ASSERT_TRUE(is_current(a_.ref()));
  ASSERT_EQ(player().engine_duration(), 0.0);
  ASSERT_EQ(player().current_song().value_or(tembro_core::Song{}).duration, 0.0);
  set_drag(1.0);
  notice();
  EXPECT_FALSE(drag().has_value()) << "length unknown";

  ASSERT_TRUE(wait([&] { return is_active(a_.ref()) && player().engine_duration() > 0.0; }));
  clear_commands();
  window_->simulate_mouse_up(at(0.9f));
  EXPECT_TRUE(sent<player::test::EngineCommand::Seek>().empty());
}

} // namespace
} // namespace tembro::views::seek_bar
