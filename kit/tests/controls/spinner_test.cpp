// The loading spinner on the test clock: one turn a second from its first frame, frames
// asked for only while it can be seen, and a still icon with reduced motion.
#include <kelvane/button/button.hpp>

#include <cmath>

#include <gtest/gtest.h>

#include <kelvane/icon.hpp>
#include <kelvane/init.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane {
namespace {

using namespace std::chrono_literals;

struct Host {
  bool hidden = false; // inside a box that clips it away

  ui::Div render(ui::Window&, ui::Context<Host>&) {
    ui::Div box = ui::div();
    box.id("box").overflow_hidden().w(ui::px(100));
    box.h(ui::px(hidden ? 0 : 60));
    box.child(button::IconButton("busy", icon::IconName::Save).loading(true));
    return ui::div().size_full().p(ui::px(20)).child(std::move(box));
  }
};

class Spinner : public ::testing::TestWithParam<bool> {};

// The loader's rotation in the last frame, in turns (0..1), or none when not drawn.
std::optional<float> turn(const ui::Scene& scene) {
  for (const ui::Primitive& p : scene.primitives()) {
    const auto* sprite = std::get_if<ui::MonochromeSprite>(&p);
    if (!sprite || sprite->asset_path.view().find("loader") == std::string_view::npos) continue;
    const ui::Transformation& t = sprite->transformation;
    float angle = std::atan2(t.b, t.a) / (2 * 3.1415927f);
    if (angle < -1e-4f) angle += 1;
    return angle;
  }
  return std::nullopt;
}

TEST(SpinnerTest, TurnsOnceASecondFromItsFirstFrame) {
  ui::test::TestApp app;
  kelvane::init(app.cx());
  app.set_asset_source(icon::asset_source());
  auto w = app.open_window<Host>({300, 200}, [](ui::Window&, ui::App& cx) {
    return cx.new_entity<Host>([](ui::Context<Host>&) { return Host{}; });
  });
  w.draw();
  ASSERT_TRUE(turn(w.scene()));
  EXPECT_NEAR(*turn(w.scene()), 0, 1e-4);
  struct Step {
    ui::Duration by;
    float expected;
  };
  // The frames it asks for are drawn as the clock moves: no draw() needed.
  for (Step s : {Step{250ms, 0.25f}, Step{250ms, 0.5f}, Step{375ms, 0.875f}, Step{375ms, 0.25f}}) {
    app.advance_clock(s.by);
    ASSERT_TRUE(turn(w.scene()));
    EXPECT_NEAR(*turn(w.scene()), s.expected, 0.02) << "after " << s.by.count();
  }
}

TEST(SpinnerTest, AsksForNoFramesWhileClippedAway) {
  ui::test::TestApp app;
  kelvane::init(app.cx());
  app.set_asset_source(icon::asset_source());
  auto w = app.open_window<Host>({300, 200}, [](ui::Window&, ui::App& cx) {
    return cx.new_entity<Host>([](ui::Context<Host>&) { return Host{.hidden = true}; });
  });
  app.advance_clock(100ms);
  const auto frames = w.platform_window().frames_presented();
  app.advance_clock(1s);
  EXPECT_EQ(w.platform_window().frames_presented(), frames);

  // Shown again, it moves on.
  w.update([](Host& h, ui::Window&, ui::Context<Host>& cx) {
    h.hidden = false;
    cx.notify();
  });
  const auto shown = w.platform_window().frames_presented();
  app.advance_clock(100ms);
  EXPECT_GT(w.platform_window().frames_presented(), shown);
}

TEST(SpinnerTest, StandsStillWithReducedMotion) {
  ui::test::TestApp app({.reduced_motion = true});
  kelvane::init(app.cx());
  app.set_asset_source(icon::asset_source());
  auto w = app.open_window<Host>({300, 200}, [](ui::Window&, ui::App& cx) {
    return cx.new_entity<Host>([](ui::Context<Host>&) { return Host{}; });
  });
  app.advance_clock(100ms);
  const auto frames = w.platform_window().frames_presented();
  app.advance_clock(1s);
  EXPECT_EQ(w.platform_window().frames_presented(), frames);
  w.draw();
  ASSERT_TRUE(turn(w.scene()));
  EXPECT_NEAR(*turn(w.scene()), 0, 1e-6);
}

} // namespace
} // namespace kelvane
