// Progress indicators and the ink bar: their moving values on the test clock, and the
// bar's fill read back as pixels.
#include <kelvane/progress/progress.hpp>

#include <gtest/gtest.h>

#include <cmath>

#include <kelvane/effect/ink.hpp>
#include <kelvane/init.hpp>
#include <kelvane/keyed_state.hpp>
#include <kelvane/theme/control_colors.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/test/pixels.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane::progress {
namespace {

using namespace std::chrono_literals;

TEST(IndeterminateBar, BarsFollowTheirKeyframeTracks) {
  // At the start of a cycle both bars lie left of the bar: nothing but the track shows.
  EXPECT_NEAR(bar_segment(0, 0).position + bar_segment(0, 0).length, -0.9116661f, 1e-5);
  EXPECT_NEAR(bar_segment(1, 0).position + bar_segment(1, 0).length, -0.0088889f, 1e-5);
  // At a keyframe the eased value is the keyframe's own.
  EXPECT_NEAR(bar_segment(0, 0.5915f).position + bar_segment(0, 0.5915f).length / 2,
              0.83671421f - 1.4516661f + 0.5f, 1e-4);
  EXPECT_NEAR(bar_segment(0, 0.6915f).length, 0.661479f, 1e-4);
  EXPECT_NEAR(bar_segment(1, 0.4415f).length, 0.72796f, 1e-4);
  // The primary bar waits until 20 % of the cycle, then moves right, and has left the
  // bar when the cycle ends.
  EXPECT_EQ(bar_segment(0, 0.1f).position, bar_segment(0, 0.2f).position);
  EXPECT_LT(bar_segment(0, 0.3f).position, bar_segment(0, 0.5f).position);
  EXPECT_GT(bar_segment(0, 0.999f).position, 1);
  // Not a number: the last keyframes.
  EXPECT_NEAR(bar_segment(1, std::nanf("")).length, 0.08f, 1e-6);
}

TEST(IndeterminateRing, ArcGrowsAndShrinksInHalfCycles) {
  using std::chrono::microseconds;
  const Arc first = ring_arc(0ms);
  EXPECT_NEAR(first.sweep, 10, 1e-3);
  EXPECT_NEAR(first.start, 265, 1e-3);
  EXPECT_NEAR(ring_arc(microseconds(666500)).sweep, 280, 1e-2);
  EXPECT_NEAR(ring_arc(microseconds(1333000)).sweep, 10, 1e-2);
  // Neither end jumps where the half-cycles meet.
  for (auto boundary : {microseconds(666500), microseconds(1333000), microseconds(1999500)}) {
    const Arc before = ring_arc(boundary - microseconds(10));
    const Arc after = ring_arc(boundary);
    EXPECT_NEAR(std::fmod(before.start - after.start + 540, 360) - 180, 0, 0.05);
    EXPECT_NEAR(before.sweep, after.sweep, 0.05);
  }
  // A time before the start counts as the start.
  EXPECT_NEAR(ring_arc(-5ms).sweep, 10, 1e-3);
}

struct Bars {
  Mode mode = Mode::Determinate;
  float value = 0.25f;
  bool reversed = false;
  float ink_start = 0, ink_length = 40;
  std::vector<float> ink_widths;

  ui::Div render(ui::Window& window, ui::Context<Bars>& cx) {
    ui::Div ink = effect::ripple::ink({.id = "ink", .start = ink_start, .length = ink_length},
                                      window, cx.app());
    return std::move(ui::div()
                         .size_full()
                         .p(ui::px(10))
                         .flex_col()
                         .gap(ui::px(10))
                         .bg(ui::white())
                         .child(ProgressBar("bar").mode(mode).value(value).reversed(reversed).height(8))
                         .child(ui::div().id("strip").relative().w(ui::px(200)).h(ui::px(20)).child(std::move(ink))));
  }
};

class Indicators : public ::testing::Test {
 protected:
  Indicators() { kelvane::init(app.cx()); }
  ui::test::TestWindow<Bars> open() {
    return app.open_window<Bars>({220, 60}, [](ui::Window&, ui::App& cx) {
      return cx.new_entity<Bars>([](ui::Context<Bars>&) { return Bars{}; });
    });
  }
  template <class F> void change(ui::test::TestWindow<Bars>& w, F f) {
    w.update([&](Bars& b, ui::Window&, ui::Context<Bars>& cx) {
      f(b);
      cx.notify();
    });
  }
  ui::test::TestApp app;
};

// The ink glides 250 ms on (0.35, 0, 0.25, 1) and then asks for no more frames.
TEST_F(Indicators, InkGlidesToTheNewEntry) {
  auto w = open();
  EXPECT_NEAR(w.bounds_of("ink").size.width, 40, 1e-3); // at its target at once
  const float left = w.bounds_of("strip").origin.x;
  change(w, [](Bars& b) {
    b.ink_start = 100;
    b.ink_length = 80;
  });
  app.advance_clock(125ms);
  w.draw();
  const float e = ui::ease::cubic_bezier(0.35f, 0, 0.25f, 1)(0.5f);
  EXPECT_NEAR(w.bounds_of("ink").origin.x - left, 100 * e, 0.05);
  EXPECT_NEAR(w.bounds_of("ink").size.width, 40 + 40 * e, 0.05);
  app.advance_clock(125ms);
  w.draw();
  EXPECT_NEAR(w.bounds_of("ink").origin.x - left, 100, 1e-3);
  app.advance_clock(1s);
  const auto frames = w.platform_window().frames_presented();
  app.advance_clock(1s);
  EXPECT_EQ(w.platform_window().frames_presented(), frames);
}

TEST_F(Indicators, OnlyAnIndeterminateIndicatorKeepsAStartInstant) {
  auto w = open();
  auto start = [&] {
    return w.update([](Bars&, ui::Window& window, ui::Context<Bars>& cx) {
      return start_instant("probe", false, window, cx.app()).has_value();
    });
  };
  EXPECT_FALSE(start());
  const ui::Instant first = w.update([](Bars&, ui::Window& window, ui::Context<Bars>& cx) {
    return *start_instant("probe", true, window, cx.app());
  });
  app.advance_clock(1s);
  const ui::Instant again = w.update([](Bars&, ui::Window& window, ui::Context<Bars>& cx) {
    return *start_instant("probe", true, window, cx.app());
  });
  EXPECT_EQ(first, again); // redrawing does not restart the animation
}

// The fill covers value × width from the left, or from the right when reversed, over
// the track at 18 % of the indicator's alpha.
TEST_F(Indicators, DeterminateBarFillsItsShare) {
  UI_SKIP_WITHOUT_GL();
  auto w = open();
  const ui::Bounds b = w.bounds_of("bar");
  const theme::Theme& installed = theme::Theme::global(app.cx());
  const ui::Hsla fill =
      theme::accent_palette(installed.colors.primary, installed.colors.on_primary,
                            installed.colors.on_surface, installed.is_dark())
          .solid;
  const ui::test::Rgb8 track = ui::test::blend(theme::at_alpha(fill, 0.18f), ui::white());
  const auto y = static_cast<std::uint32_t>(b.origin.y + 4);
  const auto x_at = [&](float f) { return static_cast<std::uint32_t>(b.origin.x + f * b.size.width); };
  ui::test::Pixels p = w.read_pixels(ui::white());
  EXPECT_TRUE(ui::test::PixelNear(p, x_at(0.12f), y, ui::test::rgb8(fill)));
  EXPECT_TRUE(ui::test::PixelNear(p, x_at(0.5f), y, track));
  change(w, [](Bars& b) { b.reversed = true; });
  p = w.read_pixels(ui::white());
  EXPECT_TRUE(ui::test::PixelNear(p, x_at(0.88f), y, ui::test::rgb8(fill)));
  EXPECT_TRUE(ui::test::PixelNear(p, x_at(0.12f), y, track));
}

} // namespace
} // namespace kelvane::progress
