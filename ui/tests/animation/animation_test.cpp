// Easing curves, and animations of elements in virtual time: their values, the frames
// they ask for, reduced motion.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

using namespace ui;
using namespace std::chrono_literals;

// Checks the easing functions as plain numbers first, then animations driven by a test clock that
// moves only through advance_clock. The views append the progress of each frame to a vector held
// by a shared_ptr, so a test can read what was drawn without access to the closures. Frame counts
// from the platform window show whether an animation still asks for frames. Both one-shot and
// repeating runs are covered, with and without reduced motion, and the last test repeats the check
// for progress read at paint inside a cached view.
TEST(Easing, CurvesMatchTheirCssValues) {
  struct Case {
    const char* name;
    float (*curve)(float);
    float at_half;
  };
  // Reference values of the CSS timing functions at x = 0.5.
  const Case cases[] = {
      {"linear", ease::linear, 0.5f},       {"ease", ease::ease, 0.8024f},
      {"ease_in", ease::ease_in, 0.3153f},  {"ease_out", ease::ease_out, 0.6847f},
      {"ease_in_out", ease::ease_in_out, 0.5f}, {"ease_out_cubic", ease::ease_out_cubic, 0.875f},
  };
  // The ends must be almost exact, as an animation has to start and finish on its true values. The
  // midpoint gets a looser 2e-3 because the table is rounded. For ease_out_cubic it is 1 - 0.5^3 =
  // 0.875.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.curve(0), 0, 1e-6);
    EXPECT_NEAR(c.curve(1), 1, 1e-6);
    EXPECT_NEAR(c.curve(0.5f), c.at_half, 2e-3);
    EXPECT_LE(c.curve(0.25f), c.curve(0.75f));
  }
  Fn<float(float)> same_as_ease = ease::cubic_bezier(0.25f, 0.1f, 0.25f, 1.0f);
  EXPECT_NEAR(same_as_ease(0.3f), ease::ease(0.3f), 1e-6);
  // Control points outside the unit square in y overshoot, as CSS allows.
  Fn<float(float)> back = ease::cubic_bezier(0.3f, -0.5f, 0.7f, 1.5f);
  // The first control point's y of -0.5 pulls the curve down at the start: at x = 0.1 it is about
  // -0.08, so a result clamped to 0..1 would fail here.
  EXPECT_LT(back(0.1f), 0);
}

// Tests change id, duration and repeat through update and then notify, and the next render passes
// them to with_animation.
struct Animated {
  std::shared_ptr<std::vector<float>> values = std::make_shared<std::vector<float>>();
  std::string id = "grow";
  Duration duration = 300ms;
  bool repeat = false;

  AnyElement render(Window&, Context<Animated>&) {
    // The closure holds its own reference to the vector and appends the eased progress, not the
    // linear one. The width is 100 px times that value, so the laid-out bounds give a second check
    // on each frame.
    return into_any_element(div().id("box").h(px(10)).with_animation(
        id, Animation{duration, repeat, ease::ease_out},
        [values = values](Div box, float t) {
          values->push_back(t);
          return std::move(box).w(px(100 * t));
        }));
  }
};

test::TestWindow<Animated> open(test::TestApp& app) {
  return app.open_window<Animated>({200, 100}, [](Window&, App& cx) {
    return cx.new_entity<Animated>([](Context<Animated>&) { return Animated{}; });
  });
}

// The update returns a copy of the shared_ptr, which dies at the end of the statement. The
// reference stays valid because the view still holds the same vector, so it must not be kept past
// the window.
std::vector<float>& values(test::TestWindow<Animated>& w) {
  return *w.update([](Animated& a, Window&, Context<Animated>&) { return a.values; });
}

TEST(WithAnimation, OneShotRunsItsCourseThenAsksForNoMoreFrames) {
  test::TestApp app;
  auto w = open(app);
  ASSERT_FALSE(values(w).empty());
  EXPECT_EQ(values(w).front(), 0);
  EXPECT_EQ(w.bounds_of("box").size.width, 0);

  // Half of the 300 ms run, so the linear progress is 0.5, the eased one about 0.685 and the width
  // about 68.5 px.
  app.advance_clock(150ms);
  w.draw(); // a frame at exactly 150 ms
  EXPECT_EQ(w.window().frame_time(), app.cx().now());
  EXPECT_NEAR(values(w).back(), ease::ease_out(0.5f), 1e-5);
  EXPECT_NEAR(w.bounds_of("box").size.width, 100 * ease::ease_out(0.5f), 1e-3);

  const auto frames_at_150 = w.platform_window().frames_presented();
  // This brings the total to 310 ms, just past the end. Eight frames in the 150 ms that were left
  // means one at least about every 19 ms.
  app.advance_clock(160ms);
  // Frames came at the frame pace while it ran, and the last one showed the end.
  EXPECT_GE(w.platform_window().frames_presented() - frames_at_150, 8u);
  // Exact equality is meant: the final frame has to land on 1, not on the last value before it.
  EXPECT_EQ(values(w).back(), 1);
  EXPECT_EQ(w.bounds_of("box").size.width, 100);

  const auto frames_done = w.platform_window().frames_presented();
  app.advance_clock(2s);
  EXPECT_EQ(w.platform_window().frames_presented(), frames_done);
  // Drawn again for another reason, it stays at its end.
  w.draw();
  EXPECT_EQ(values(w).back(), 1);
}

TEST(WithAnimation, ReducedMotionEndsOneShotsAtOnceAndKeepsRepeatingOnes) {
  test::TestApp app({.reduced_motion = true});
  auto w = open(app);
  // The first frame already shows the end, and the second that follows must present nothing more.
  EXPECT_EQ(values(w).back(), 1);
  const auto frames = w.platform_window().frames_presented();
  app.advance_clock(1s);
  EXPECT_EQ(w.platform_window().frames_presented(), frames);

  // The new id gives the repeating animation a start of its own, so the 150 ms below are counted
  // from here. With a 100 ms period that is one and a half rounds, a linear progress of 0.5 in the
  // second.
  w.update([](Animated& a, Window&, Context<Animated>& cx) {
    a.id = "spin";
    a.repeat = true;
    a.duration = 100ms;
    cx.notify();
  });
  app.advance_clock(150ms);
  w.draw();
  EXPECT_NEAR(values(w).back(), ease::ease_out(0.5f), 1e-5); // wrapped around once
  EXPECT_GT(w.platform_window().frames_presented(), frames + 5);
}

TEST(WithAnimation, ANewIdRestartsAndTheOverrideFollowsTheApp) {
  test::TestApp app;
  auto w = open(app);
  app.advance_clock(400ms);
  EXPECT_EQ(values(w).back(), 1);
  w.update([](Animated& a, Window&, Context<Animated>& cx) {
    a.id = "grow-again";
    cx.notify();
  });
  // Progress belongs to the id: the finished "grow" stands at 1, while "grow-again" starts at 0 in
  // the same element.
  EXPECT_EQ(values(w).back(), 0);

  EXPECT_FALSE(app.cx().reduced_motion());
  // The clock does not move between the 0 above and the 1 below, so only the override can have
  // ended the animation.
  app.cx().set_reduced_motion_override(true);
  app.run_until_parked(); // the override redraws every window
  EXPECT_TRUE(app.cx().reduced_motion());
  EXPECT_EQ(values(w).back(), 1);
}

// A cached view whose canvas paints at paint_progress: it renders once, and each frame of
// the animation only walks it.
struct Faded {
  // Each value is stored with its frame time, so the test can work out the expected progress for
  // whatever frames happened to be drawn.
  std::shared_ptr<std::vector<std::pair<Instant, float>>> values =
      std::make_shared<std::vector<std::pair<Instant, float>>>();
  std::shared_ptr<int> renders = std::make_shared<int>(0);

  AnyElement render(Window&, Context<Faded>&) {
    ++*renders;
    return into_any_element(
        canvas([](Bounds, Window&, App&) {},
               [values = values](Bounds bounds, Window& w, App& app) {
                 const float t =
                     paint_progress(w, app, "fade", Animation{300ms, false, ease::ease_out});
                 values->emplace_back(w.frame_time(), t);
                 w.paint_quad(PaintQuad{.bounds = bounds, .background = hsla(0, 0, 0, t)});
               })
            .size_full());
  }
};

struct FadedHolder {
  Entity<Faded> inner;
  Div render(Window&, Context<FadedHolder>&) {
    // The cached view has its size from the style given here, and the holder never notifies, so
    // nothing in this code asks the inner view to render again.
    return div().size_full().child(AnyView(inner).cached(style().w(px(100)).h(px(20))));
  }
};

TEST(PaintProgress, FollowsTheCurveAtPaintWhileItsViewOnlyWalks) {
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced motion" : "motion");
    test::TestApp app({.reduced_motion = reduced});
    Entity<Faded> inner = app.cx().new_entity<Faded>([](Context<Faded>&) { return Faded{}; });
    auto w = app.open_window<FadedHolder>({200, 100}, [&](Window&, App& cx) {
      return cx.new_entity<FadedHolder>(
          [&](Context<FadedHolder>&) { return FadedHolder{inner}; });
    });
    const Faded& faded = inner.read(app.cx());
    ASSERT_FALSE(faded.values->empty());
    // The first paint starts the animation, so its frame time is the zero point for every expected
    // value below.
    const Instant start = faded.values->front().first;
    app.advance_clock(400ms);
    const auto frames = w.platform_window().frames_presented();
    app.advance_clock(2s);
    EXPECT_EQ(w.platform_window().frames_presented(), frames) << "it asks for frames after its end";

    // All the painted values came from a single render, which is what shows that frames only
    // walked the view.
    EXPECT_EQ(*faded.renders, 1);
    EXPECT_EQ(faded.values->back().second, 1);
    if (!reduced) EXPECT_GE(faded.values->size(), 15u) << "a frame at the frame pace";
    for (const auto& [at, t] : *faded.values) {
      // A frame 150 ms after the start gives 0.15 / 0.3 = 0.5, and frames past 300 ms are held at
      // 1.
      const float linear = std::min(1.0f, std::chrono::duration<float>(at - start).count() / 0.3f);
      // Reduced motion ends it at once.
      EXPECT_NEAR(t, reduced ? 1.0f : ease::ease_out(linear), 1e-4);
    }
  }
}

} // namespace
