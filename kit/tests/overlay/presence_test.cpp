// The kit's presence values at chosen instants of the test clock.
#include <kelvane/overlay/presence.hpp>

#include <vector>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane::motion {
namespace {

using namespace std::chrono_literals;

// A view that makes one presence query per render and appends the result to values, so the last
// element belongs to the latest draw.
struct Moving {
  float target = 0;
  ui::Duration offset{};
  ui::Duration duration = 140ms;
  bool ease_out = true;
  std::vector<float> values;

  ui::Div render(ui::Window& window, ui::Context<Moving>& cx) {
    // Both easings are wrapped in the same Fn type, so the conditional has one type whichever is
    // picked.
    values.push_back(presence("value", target,
                              {offset, duration, ease_out ? ui::Fn<float(float)>(ui::ease::ease_out)
                                                          : ui::Fn<float(float)>(ui::ease::linear)},
                              window, cx.app()));
    return ui::div().size_full();
  }
};

struct Fixture {
  // Must stay declared before w: members initialise in declaration order, and w is opened through
  // app.
  ui::test::TestApp app;
  ui::test::TestWindow<Moving> w;

  explicit Fixture(ui::test::TestOptions options = {}, Moving initial = {})
      : app(std::move(options)),
        w(app.open_window<Moving>({100, 100}, [initial](ui::Window&, ui::App& cx) {
          return cx.new_entity<Moving>([&](ui::Context<Moving>&) { return initial; });
        })) {}

  void set(float target) {
    w.update([&](Moving& m, ui::Window&, ui::Context<Moving>& cx) {
      m.target = target;
      cx.notify();
    });
  }
  // Draws first, so that the value read back was queried at the current clock.
  float value() {
    w.draw();
    return w.update([](Moving& m, ui::Window&, ui::Context<Moving>&) { return m.values.back(); });
  }
  std::uint64_t frames() { return w.platform_window().frames_presented(); }
};

TEST(Presence, AQuickCloseTakesAsLongAsTheShareOfTheWayCovered) {
  Fixture f;
  EXPECT_EQ(f.value(), 0); // the first query is at rest on its target
  f.set(1);
  f.app.advance_clock(70ms);
  const float covered = ui::ease::ease_out(0.5f);
  EXPECT_NEAR(f.value(), covered, 1e-4);
  EXPECT_NEAR(covered, 0.685f, 0.01f);
  f.set(0); // back: 140 ms × 0.685, about 96 ms
  // 94 ms falls just short of the 95.9 ms needed and 3 ms more makes 97, so the two checks bracket
  // the arrival.
  f.app.advance_clock(94ms);
  EXPECT_GT(f.value(), 0);
  f.app.advance_clock(3ms);
  EXPECT_EQ(f.value(), 0);
  // Counted after the last forced draw, so an extra frame in the idle second would show.
  const auto rest = f.frames();
  f.app.advance_clock(1s);
  EXPECT_EQ(f.frames(), rest);
}

TEST(Presence, AThirdTargetRunsTheFullLengthFromTheValueShown) {
  Fixture f({}, Moving{.ease_out = false});
  f.set(1);
  f.app.advance_clock(70ms);
  EXPECT_NEAR(f.value(), 0.5f, 1e-4);
  // The new run starts at 0.5 and still lasts 140 ms: halfway it is at 0.5 + 1.5 × 0.5 = 1.25.
  f.set(2);
  f.app.advance_clock(70ms);
  EXPECT_NEAR(f.value(), 1.25f, 1e-4);
  f.app.advance_clock(70ms);
  EXPECT_EQ(f.value(), 2);
}

TEST(Presence, AStartOffsetWaitsOrStartsPartWay) {
  struct Case {
    ui::Duration offset;
    ui::Duration at;
    float expected;
  };
  // With linear easing the expected value is (at - offset) / 140, held within 0 and 1: (110 - 40)
  // / 140 = 0.5, and (35 + 70) / 140 = 0.75.
  const Case cases[] = {
      {40ms, 0ms, 0},       {40ms, 40ms, 0},       {40ms, 110ms, 0.5f}, {40ms, 180ms, 1},
      {-70ms, 0ms, 0.5f},   {-70ms, 35ms, 0.75f},  {-70ms, 70ms, 1},
  };
  for (const Case& c : cases) {
    // A new fixture per case restarts both the clock and the value.
    Fixture f({}, Moving{.offset = c.offset, .ease_out = false});
    f.set(1);
    f.app.advance_clock(c.at);
    EXPECT_NEAR(f.value(), c.expected, 1e-4)
        << "offset " << c.offset.count() << " at " << c.at.count();
  }
}

TEST(Presence, ReducedMotionOrAZeroDurationJumpsAndAsksForNoFrames) {
  for (const bool reduced : {true, false}) {
    // The reduced case keeps 140 ms, so only the setting can cause its jump; the other has only
    // the zero duration.
    Fixture f({.reduced_motion = reduced}, Moving{.duration = reduced ? 140ms : 0ms});
    const auto before = f.frames();
    f.set(1);
    EXPECT_EQ(f.value(), 1);
    f.app.advance_clock(1s);
    EXPECT_EQ(f.frames(), before + 2); // the two this test forced
  }
}

} // namespace
} // namespace kelvane::motion
