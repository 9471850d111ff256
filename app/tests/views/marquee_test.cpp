// The scrolling title's clock and its drawing at chosen instants of the test clock.
#include <tembro/views/marquee/marquee.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace tembro::views::marquee {
namespace {

using namespace std::chrono_literals;

const ui::Instant kStart{5'000'000'000};

MarqueeView overflowing(float box, float text) {
  MarqueeView view;
  view.text = "title";
  EXPECT_TRUE(view.measure(box, text));
  return view;
}

// A 300 px text in a 200 px box slides (300 + 48) / 12 = 29 px per second.
TEST(MarqueeClock, MovesOneLoopOfTextAndGapEveryTwelveSeconds) {
  struct Case {
    ui::Duration at;
    float fraction;
  };
  MarqueeView view = overflowing(200, 300);
  ASSERT_TRUE(view.advance(kStart, false, true));
  for (Case c : {Case{0ms, 0.0f}, Case{1s, 1.0f / 12}, Case{6s, 0.5f}, Case{11s, 11.0f / 12},
                 Case{12s, 0.0f}, Case{18s, 0.5f}}) {
    SCOPED_TRACE(c.at.count());
    EXPECT_NEAR(view.loop_fraction(kStart + c.at), c.fraction, 1e-5);
    EXPECT_NEAR(view.loop_fraction(kStart + c.at) * (300 + kGap),
                29.0f * std::chrono::duration<float>(c.at).count() - (c.at >= 12s ? 348.0f : 0.0f),
                1e-2);
  }
}

// Hover, pause and an inactive window freeze the text where it is; it resumes from there.
TEST(MarqueeClock, FreezesWhereItStandsAndResumesFromThere) {
  struct Case {
    const char* what;
    bool hovered, paused, active;
  };
  for (Case c : {Case{"hovered", true, false, true}, Case{"paused", false, true, true},
                 Case{"inactive window", false, false, false}}) {
    SCOPED_TRACE(c.what);
    MarqueeView view = overflowing(200, 300);
    ASSERT_TRUE(view.advance(kStart, false, true));
    view.hovered = c.hovered;
    view.paused = c.paused;
    EXPECT_FALSE(view.advance(kStart + 3s, false, c.active));
    EXPECT_NEAR(view.loop_fraction(kStart + 9s), 0.25f, 1e-5); // stood still at 3 s
    view.hovered = false;
    view.paused = false;
    EXPECT_TRUE(view.advance(kStart + 9s, false, true));
    EXPECT_NEAR(view.loop_fraction(kStart + 12s), 0.5f, 1e-5); // 3 s before + 3 s after
  }
}

TEST(MarqueeClock, StandsStillWhenItFitsAndResetsUnderReducedMotion) {
  struct Case {
    float box, text;
    bool moves;
  };
  for (Case c : {Case{200, 200.5f, false}, Case{200, 199, false}, Case{200, 200.6f, true},
                 Case{0, 300, false}}) {
    SCOPED_TRACE(c.text);
    MarqueeView view;
    view.measure(c.box, c.text);
    EXPECT_EQ(view.advance(kStart, false, true), c.moves);
  }
  MarqueeView view = overflowing(200, 300);
  ASSERT_TRUE(view.advance(kStart, false, true));
  EXPECT_FALSE(view.advance(kStart + 4s, true, true));
  EXPECT_EQ(view.loop_fraction(kStart + 4s), 0.0f);
  // Sub-pixel jitter does not count as a new measurement.
  EXPECT_FALSE(view.measure(200.4f, 300.3f));
  // A clock that went backwards adds nothing.
  MarqueeView back = overflowing(200, 300);
  back.advance(kStart, false, true);
  back.end_stretch(kStart - 1s);
  EXPECT_EQ(back.loop_fraction(kStart + 5s), 0.0f);
}

struct Host {
  std::string text = "A title far too long for the box it is given";
  bool paused = false;
  ui::Div render(ui::Window&, ui::Context<Host>&) {
    return ui::div().w(ui::px(100)).h(ui::px(30)).child(Marquee{"player-title", text, paused});
  }
};

// x of the first painted run of the text, if the scrolling canvas painted it.
std::vector<float> text_origins(const ui::Scene& scene, std::string_view text) {
  std::vector<float> xs;
  for (const ui::SceneTextRun& run : scene.text_runs()) {
    if (run.text == text && run.color.a > 0.0f) xs.push_back(run.origin.x);
  }
  return xs;
}

// Drawn in a window: static on the first frame, scrolling from the frame after the first
// measurement, a new text restarting at offset 0, and the text unmoved while hovered.
TEST(MarqueeView, ScrollsInAWindowAndRestartsForANewText) {
  ui::test::TestApp t;
  kelvane::init(t.cx());
  auto w = t.open_window<Host>({300, 100}, [](ui::Window&, ui::App& app) {
    return app.new_entity<Host>([](ui::Context<Host>&) { return Host{}; });
  });
  const std::string text = Host{}.text;
  t.advance_clock(16ms);
  const std::vector<float> start = text_origins(w.scene(), text);
  ASSERT_FALSE(start.empty()) << "scrolling from the frame after the first measurement";
  // The fixed test font advances 8 px per character at 16 px.
  const float cycle = 8.0f * static_cast<float>(text.size()) + kGap;
  t.advance_clock(3s);
  const std::vector<float> later = text_origins(w.scene(), text);
  ASSERT_FALSE(later.empty());
  EXPECT_NEAR(later[0], start[0] - cycle * 0.25f, 2.0f);
  t.advance_clock(6s); // three quarters through: the second copy has come in
  const std::vector<float> both = text_origins(w.scene(), text);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_NEAR(both[1] - both[0], cycle, 1e-3);

  const ui::Bounds box = w.bounds_of("player-title");
  w.simulate_mouse_move({box.origin.x + 10, box.origin.y + 10});
  const std::vector<float> hovered = text_origins(w.scene(), text);
  t.advance_clock(2s);
  EXPECT_EQ(text_origins(w.scene(), text), hovered);
  w.simulate_mouse_move({250, 90});

  w.update([](Host& h, ui::Window&, ui::Context<Host>& cx) {
    h.text = "Another title, also far too long for the box";
    cx.notify();
  });
  t.advance_clock(16ms);
  std::vector<float> fresh =
      text_origins(w.scene(), "Another title, also far too long for the box");
  ASSERT_FALSE(fresh.empty());
  EXPECT_NEAR(fresh[0], box.origin.x, 1.0f);
}

// A title that has not begun to move (paused from the start, as the page's "no song"
// title is) shows cut with an ellipsis inside its box, not cut at the box's edge.
TEST(MarqueeView, AStillTitleIsCutWithAnEllipsis) {
  ui::test::TestApp t;
  kelvane::init(t.cx());
  auto w = t.open_window<Host>({300, 100}, [](ui::Window&, ui::App& app) {
    return app.new_entity<Host>([](ui::Context<Host>&) {
      Host h;
      h.paused = true;
      return h;
    });
  });
  t.advance_clock(2s);
  const ui::Bounds box = w.bounds_of("player-title");
  std::vector<std::string> shown;
  for (const ui::SceneTextRun& run : w.scene().text_runs())
    if (run.color.a > 0.0f) shown.push_back(run.text.str());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].ends_with("\u2026")) << shown[0];
  EXPECT_TRUE(Host{}.text.starts_with(shown[0].substr(0, shown[0].size() - 3))) << shown[0];
  // The fixed test font: 8 px a character, the ellipsis one of them.
  EXPECT_LE(8.0f * static_cast<float>(shown[0].size() - 2), box.size.width);
}

// The view that holds a scrolling title, kept as its last drawing (as the shell keeps
// the player bar), counting its renders.
struct Holder {
  std::string text = "A title far too long for the box it is given";
  int renders = 0;
  ui::Div render(ui::Window&, ui::Context<Holder>&) {
    ++renders;
    return ui::div().w(ui::px(100)).h(ui::px(30)).child(Marquee{"player-title", text, false});
  }
};
struct CachedHost {
  ui::Entity<Holder> holder;
  ui::Div render(ui::Window&, ui::Context<CachedHost>&) {
    return ui::div().size_full().child(
        ui::AnyView(holder).cached(ui::style().w(ui::px(100)).h(ui::px(30))));
  }
};

// The title scrolls from frame to frame inside a kept drawing: the holder renders for the
// first measurement and for a new text, never for the frames of the scroll.
TEST(MarqueeView, ScrollsWithoutRenderingWhatHoldsIt) {
  ui::test::TestApp t;
  kelvane::init(t.cx());
  std::optional<ui::Entity<Holder>> holder;
  auto w = t.open_window<CachedHost>({300, 100}, [&](ui::Window&, ui::App& app) {
    holder = app.new_entity<Holder>([](ui::Context<Holder>&) { return Holder{}; });
    return app.new_entity<CachedHost>(
        [&](ui::Context<CachedHost>&) { return CachedHost{*holder}; });
  });
  const std::string text = Holder{}.text;
  t.advance_clock(16ms);
  const std::vector<float> start = text_origins(w.scene(), text);
  ASSERT_FALSE(start.empty()) << "scrolling from the frame after the first measurement";
  const int renders = holder->read(t.cx()).renders;
  EXPECT_LE(renders, 2);
  const float cycle = 8.0f * static_cast<float>(text.size()) + kGap;
  t.advance_clock(3s);
  const std::vector<float> later = text_origins(w.scene(), text);
  ASSERT_FALSE(later.empty());
  EXPECT_NEAR(later[0], start[0] - cycle * 0.25f, 2.0f);
  EXPECT_EQ(holder->read(t.cx()).renders, renders);

  holder->update(t.cx(), [](Holder& h, ui::Context<Holder>& cx) {
    h.text = "Another title, also far too long for the box";
    cx.notify();
  });
  t.advance_clock(16ms);
  const std::vector<float> fresh =
      text_origins(w.scene(), "Another title, also far too long for the box");
  ASSERT_FALSE(fresh.empty());
  EXPECT_NEAR(fresh[0], w.bounds_of("player-title").origin.x, 1.0f);
  t.advance_clock(2s);
  const std::vector<float> moved =
      text_origins(w.scene(), "Another title, also far too long for the box");
  ASSERT_FALSE(moved.empty());
  EXPECT_LT(moved[0], fresh[0] - 10.0f);
}

// A holder kept as its last drawing beside the scrolling title (the player bar with its
// title and its kept islands), whose render and walks are counted.
struct CountedHolder {
  std::string text = "A title far too long for the box it is given";
  bool paused = false;
  int renders = 0;
  std::shared_ptr<int> paints = std::make_shared<int>(0);
  ui::Div render(ui::Window&, ui::Context<CountedHolder>&) {
    ++renders;
    auto count = ui::canvas([](ui::Bounds, ui::Window&, ui::App&) {},
                            [paints = paints](ui::Bounds, ui::Window&, ui::App&) { ++*paints; });
    count.w(ui::px(1)).h(ui::px(1));
    return ui::div()
        .flex_col()
        .w(ui::px(100))
        .h(ui::px(60))
        .child(Marquee{"player-title", text, paused})
        .child(Marquee{"player-artist", "Fits", paused})
        .child(std::move(count));
  }
};
struct CountedHost {
  ui::Entity<CountedHolder> holder;
  ui::Div render(ui::Window&, ui::Context<CountedHost>&) {
    return ui::div().size_full().child(
        ui::AnyView(holder).cached(ui::style().w(ui::px(100)).h(ui::px(60))));
  }
};

// A frame of the scroll moves the title by the clock and renders nothing around it; a
// new text or a pause from the holder shows in the very frame its render brings.
TEST(MarqueeView, AFrameOfTheScrollRendersOnlyTheTitle) {
  ui::test::TestApp t;
  kelvane::init(t.cx());
  std::optional<ui::Entity<CountedHolder>> holder;
  auto w = t.open_window<CountedHost>({300, 100}, [&](ui::Window&, ui::App& app) {
    holder = app.new_entity<CountedHolder>([](ui::Context<CountedHolder>&) { return CountedHolder{}; });
    return app.new_entity<CountedHost>(
        [&](ui::Context<CountedHost>&) { return CountedHost{*holder}; });
  });
  const std::string text = CountedHolder{}.text;
  const float cycle = 8.0f * static_cast<float>(text.size()) + kGap;
  t.advance_clock(16ms);
  const std::vector<float> start = text_origins(w.scene(), text);
  ASSERT_FALSE(start.empty());
  const int renders = holder->read(t.cx()).renders;
  // Each step of the clock is a frame or more of the scroll, the offset following it.
  for (ui::Duration step : {ui::Duration(30ms), ui::Duration(500ms), ui::Duration(2s)}) {
    SCOPED_TRACE(step.count());
    const float before = text_origins(w.scene(), text).at(0);
    t.advance_clock(step);
    const std::vector<float> now = text_origins(w.scene(), text);
    ASSERT_FALSE(now.empty());
    EXPECT_NEAR(now[0], before - cycle * std::chrono::duration<float>(step).count() / 12.0f, 1.0f);
    EXPECT_EQ(holder->read(t.cx()).renders, renders);
  }
  // The still artist keeps its last drawing meanwhile.
  EXPECT_EQ(std::count_if(w.scene().text_runs().begin(), w.scene().text_runs().end(),
                          [](const ui::SceneTextRun& run) { return run.text == "Fits"; }),
            1);

  const std::string other = "Another title, also far too long for the box";
  holder->update(t.cx(), [&](CountedHolder& h, ui::Context<CountedHolder>& cx) {
    h.text = other;
    cx.notify();
  });
  w.draw();
  EXPECT_EQ(holder->read(t.cx()).renders, renders + 1);
  EXPECT_TRUE(text_origins(w.scene(), text).empty()) << "the old text is gone in that frame";
  ASSERT_FALSE(text_origins(w.scene(), other).empty());
  EXPECT_NEAR(text_origins(w.scene(), other)[0], w.bounds_of("player-title").origin.x, 1.0f);

  t.advance_clock(1s);
  holder->update(t.cx(), [&](CountedHolder& h, ui::Context<CountedHolder>& cx) {
    h.paused = true;
    cx.notify();
  });
  w.draw();
  const std::vector<float> paused = text_origins(w.scene(), other);
  ASSERT_FALSE(paused.empty());
  t.advance_clock(2s);
  EXPECT_EQ(text_origins(w.scene(), other), paused) << "stands still from the pausing frame";
}

// A host with the title and nothing else that moves.
struct TitleHost {
  std::string text = "A title far too long for the box it is given";
  ui::Div render(ui::Window&, ui::Context<TitleHost>&) {
    return ui::div().w(ui::px(100)).h(ui::px(30)).child(Marquee{"player-title", text, false});
  }
};

// The text moves by whole device pixels, and asks for a frame only when it next moves: a
// slow title draws a frame per pixel, not sixty a second, and moves as far as before.
TEST(MarqueeView, DrawsAFramePerPixelStep) {
  struct Case {
    float scale;
    int min_frames; // in one second
    int max_frames;
  };
  // (45 characters of 8 px + 48) px every 12 s: 34 px a second, 68 device px at scale 2.
  const Case cases[] = {{1.0f, 32, 36}, {2.0f, 56, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    ui::test::TestApp t;
    kelvane::init(t.cx());
    auto w = t.open_window<TitleHost>({300, 100}, [](ui::Window&, ui::App& app) {
      return app.new_entity<TitleHost>([](ui::Context<TitleHost>&) { return TitleHost{}; });
    });
    w.simulate_scale(c.scale);
    const std::string text = TitleHost{}.text;
    t.advance_clock(16ms);
    const std::vector<float> start = text_origins(w.scene(), text);
    ASSERT_FALSE(start.empty());
    // Frames presented, not paints of the host: the host is taken over around the title.
    const auto before = w.platform_window().frames_presented();
    t.advance_clock(1s);
    const auto drawn = static_cast<int>(w.platform_window().frames_presented() - before);
    EXPECT_GE(drawn, c.min_frames);
    EXPECT_LE(drawn, c.max_frames);
    const std::vector<float> later = text_origins(w.scene(), text);
    ASSERT_FALSE(later.empty());
    const float cycle = 8.0f * static_cast<float>(text.size()) + kGap;
    EXPECT_NEAR(later[0], start[0] - cycle / 12.0f, 1.0f);
    // On the device's pixel grid.
    EXPECT_FLOAT_EQ(later[0] * c.scale, std::round(later[0] * c.scale));
  }
}

// Through a whole loop, every copy of the text that reaches into the box is painted in
// each frame, in its place on the loop, and a copy far outside the box is not painted at
// all: no ink of a glyph lies two ems beyond its advance, and the glyphs coming in are
// placed a box's width ahead of showing them.
TEST(MarqueeView, PaintsTheCopiesThatReachIntoTheBoxAndNoOther) {
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    ui::test::TestApp t;
    kelvane::init(t.cx());
    auto w = t.open_window<TitleHost>({300, 100}, [](ui::Window&, ui::App& app) {
      return app.new_entity<TitleHost>([](ui::Context<TitleHost>&) { return TitleHost{}; });
    });
    w.simulate_scale(scale);
    const std::string text = TitleHost{}.text;
    t.advance_clock(16ms);
    const ui::Bounds box = w.bounds_of("player-title");
    // The fixed test font: 8 px a character at 16 px.
    const float width = 8.0f * static_cast<float>(text.size());
    const float cycle = width + kGap;
    const float em = 16.0f;
    int frames_with_both = 0;
    for (int frame = 0; frame < 800; ++frame) {
      t.advance_clock(16ms);
      const std::vector<float> xs = text_origins(w.scene(), text);
      ASSERT_FALSE(xs.empty()) << "frame " << frame;
      if (xs.size() == 2) ++frames_with_both;
      for (int k = -2; k <= 2; ++k) {
        const float x = xs[0] + static_cast<float>(k) * cycle;
        const bool painted = std::any_of(xs.begin(), xs.end(),
                                         [&](float at) { return std::abs(at - x) < 1e-3f; });
        if (x < box.right() && x + width > box.left()) {
          EXPECT_TRUE(painted) << "frame " << frame << ": the copy at " << x << " shows";
        }
        if (x - 2 * em - box.size.width > box.right() || x + width + 2 * em < box.left()) {
          EXPECT_FALSE(painted) << "frame " << frame << ": the copy at " << x << " is hidden";
        }
      }
    }
    // The loop passed the stretch where the next copy comes in behind the first.
    EXPECT_GT(frames_with_both, 0);
  }
}

} // namespace
} // namespace tembro::views::marquee
