// Transitions and presence in virtual time: values, retargets, reversals, reduced motion,
// and the frames they ask for.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>
#include <ui/widgets/widgets.hpp>

namespace {

using namespace ui;
using namespace std::chrono_literals;
using widgets::TransitionPreset;

// Drives a transition and a presence through a test window on a virtual clock and checks what each
// frame shows. Every render samples both from the view's current target and flag and appends the
// results to its vectors. The fixture changes those inputs and notifies, the tests advance the
// clock, and reading a value forces a draw and takes the newest sample. Those forced draws count
// as presented frames too, so tests on frame counts must take their baseline after them.
struct Moving {
  float target = 0;
  bool shown = false;
  TransitionPreset preset = TransitionPreset::Linear;
  std::vector<float> values;
  std::vector<widgets::Presence> presences;

  Div render(Window& window, Context<Moving>& cx) {
    values.push_back(widgets::use_transition(window, "value", cx, target, 300ms,
                                             widgets::easing(preset)));
    presences.push_back(widgets::use_presence(window, "panel", cx, shown, 140ms));
    return div().size_full();
  }
};

struct Fixture {
  // Must stay declared before the window: members initialise in declaration order, and the window
  // is opened from the app.
  test::TestApp app;
  test::TestWindow<Moving> w;

  explicit Fixture(test::TestOptions options = {})
      : app(std::move(options)), w(app.open_window<Moving>({100, 100}, [](Window&, App& cx) {
          return cx.new_entity<Moving>([](Context<Moving>&) { return Moving{}; });
        })) {}

  void set(float target, TransitionPreset preset = TransitionPreset::Linear) {
    w.update([&](Moving& m, Window&, Context<Moving>& cx) {
      m.target = target;
      m.preset = preset;
      cx.notify();
    });
  }
  void show(bool shown) {
    w.update([&](Moving& m, Window&, Context<Moving>& cx) {
      m.shown = shown;
      cx.notify();
    });
  }
  // The value in a frame drawn exactly now.
  float value() {
    // Without this draw, back() would give the sample of an earlier frame, taken at an earlier
    // clock time.
    w.draw();
    return w.update([](Moving& m, Window&, Context<Moving>&) { return m.values.back(); });
  }
  widgets::Presence presence() {
    w.draw();
    return w.update([](Moving& m, Window&, Context<Moving>&) { return m.presences.back(); });
  }
  std::uint64_t frames() { return w.platform_window().frames_presented(); }
};

TEST(Transition, StartsAtRestAndARetargetHalfwaySetsOffFromTheValueShown) {
  Fixture f;
  EXPECT_EQ(f.value(), 0);
  const auto idle = f.frames();
  f.app.advance_clock(1s);
  EXPECT_EQ(f.frames(), idle); // at rest: no frames

  f.set(1);
  f.app.advance_clock(150ms);
  EXPECT_NEAR(f.value(), 0.5f, 1e-4);
  f.set(2); // halfway, toward somewhere new: a full run from 0.5
  EXPECT_NEAR(f.value(), 0.5f, 1e-4);
  // Half of the new 300 ms run from 0.5 to 2: 0.5 + 1.5 × 0.5 = 1.25.
  f.app.advance_clock(150ms);
  EXPECT_NEAR(f.value(), 1.25f, 1e-4);
  // 350 ms into a 300 ms run, so the value is exactly the target and can be compared without a
  // tolerance.
  f.app.advance_clock(200ms);
  EXPECT_EQ(f.value(), 2);
  const auto done = f.frames();
  f.app.advance_clock(1s);
  EXPECT_EQ(f.frames(), done);
}

TEST(Transition, AReversalTakesTheShareOfTheWayAlreadyCovered) {
  Fixture f;
  f.set(1, TransitionPreset::EaseOut);
  f.app.advance_clock(150ms);
  const float covered = ease::ease_out(0.5f);
  EXPECT_NEAR(f.value(), covered, 1e-4);
  f.set(0, TransitionPreset::EaseOut); // back where it came from: 300 ms × covered
  const auto run = std::chrono::duration<double, std::milli>(300.0 * covered);
  // The end is bracketed: 1 ms short of it the value is still above 0, and 2 ms later it has
  // landed.
  f.app.advance_clock(std::chrono::duration_cast<Duration>(run) - 1ms);
  EXPECT_GT(f.value(), 0);
  f.app.advance_clock(2ms);
  EXPECT_EQ(f.value(), 0);
}

TEST(Transition, ReducedMotionJumps) {
  Fixture f({.reduced_motion = true});
  const auto before = f.frames();
  f.set(1);
  EXPECT_EQ(f.value(), 1);
  f.app.advance_clock(1s);
  // Only the frames this test forced: none asked for by the transition.
  EXPECT_EQ(f.frames(), before + 2);
}

TEST(Presence, StaysMountedUntilItHasFadedOut) {
  Fixture f;
  widgets::Presence p = f.presence();
  EXPECT_FALSE(p.mounted);
  EXPECT_EQ(p.progress, 0);
  f.show(true);
  p = f.presence();
  EXPECT_TRUE(p.mounted);
  EXPECT_EQ(p.progress, 0); // sets off from hidden
  // Longer than the 140 ms fade, so progress has reached 1.
  f.app.advance_clock(200ms);
  EXPECT_EQ(f.presence().progress, 1);
  f.show(false);
  // Halfway through the 140 ms fade out: hidden by request, yet still mounted.
  f.app.advance_clock(70ms);
  p = f.presence();
  EXPECT_TRUE(p.mounted);
  EXPECT_GT(p.progress, 0);
  // 170 ms in total, past the 140 ms, so the panel unmounts.
  f.app.advance_clock(100ms);
  p = f.presence();
  EXPECT_FALSE(p.mounted);
  EXPECT_EQ(p.progress, 0);
}

} // namespace
