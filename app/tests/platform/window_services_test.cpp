// The backdrop's switches and resize bands, and always-on-top through the framework's
// window.
#include <tembro/platform/window_services.hpp>

#include <optional>

#include <gtest/gtest.h>

#include <base/testing/temp_dir.hpp>
#include <ui/elements/div.hpp>
#include <ui/test/test_app.hpp>

namespace tembro::platform {
namespace {

using ui::WindowRegion;

// Each row puts both values in the environment and builds the request from what is read back. The
// request's first field falls only for the shadow value "on" and its second only for the blur
// value "acrylic", in upper or lower case. Anything else leaves the field true: "1" and "yes" do
// not count as "on", and "on " fails because of its trailing space.
TEST(Backdrop, TheSwitchesCompareWholeWordsInAnyCase) {
  struct Row {
    const char* shadow;
    const char* blur;
    backdrop::sys::BackdropRequest want;
  };
  const Row rows[] = {
      {nullptr, nullptr, {true, true}},  {"on", nullptr, {false, true}},
      {"ON", "Acrylic", {false, false}}, {"1", "acrylic", {true, false}},
      {"on ", "blur", {true, true}},     {"yes", "", {true, true}},
  };
  for (const Row& row : rows) {
    // Both variables have to be in place before from_environment reads them, and both guards end
    // with the row, so each row sets its own pair.
    const base::testing::ScopedEnv shadow("TEMBRO_WINDOW_SHADOW", row.shadow);
    const base::testing::ScopedEnv blur("TEMBRO_BLUR", row.blur);
    // A null value prints as "-", which tells it from the empty string in the last row.
    EXPECT_EQ(backdrop::sys::plan(backdrop::sys::BackdropSwitches::from_environment()), row.want)
        << (row.shadow ? row.shadow : "-") << " " << (row.blur ? row.blur : "-");
  }
}

// The band is 6 times the scale, rounded down to whole device pixels, while points and client size
// are logical.
TEST(Backdrop, ResizeBandsRunAlongTheLeftRightAndBottomEdgesOnly) {
  EXPECT_EQ(backdrop::sys::resize_band(1.0f), 6.0f);
  EXPECT_EQ(backdrop::sys::resize_band(1.5f), 9.0f);
  EXPECT_EQ(backdrop::sys::resize_band(1.25f), 7.0f); // 7.5 rounded down
  // The float nearest to 7/6 lies a little below it, so six times that value is, taken exactly,
  // just under 7. The band must still come out as 7 and not drop to 6.
  EXPECT_EQ(backdrop::sys::resize_band(7.0f / 6.0f), 7.0f);
  const ui::Size client{400, 300};
  struct Row {
    ui::Point point;
    std::optional<WindowRegion> want;
  };
  // At scale 1 the band is 6 wide. On the left x = 6 is already outside; on the right the band
  // starts at 400 - 6 = 394, so 394 is in and 393 is out. A point in both a side band and the
  // bottom band gets the corner.
  const Row rows[] = {
      {{200, 1}, std::nullopt}, // no band along the top
      {{200, 150}, std::nullopt},
      {{2, 150}, WindowRegion::ResizeLeft},
      {{397, 150}, WindowRegion::ResizeRight},
      {{200, 297}, WindowRegion::ResizeBottom},
      {{2, 297}, WindowRegion::ResizeBottomLeft},
      {{398, 299}, WindowRegion::ResizeBottomRight},
      {{6, 150}, std::nullopt},
      {{393, 150}, std::nullopt},
      {{394, 150}, WindowRegion::ResizeRight},
  };
  for (const Row& row : rows)
    EXPECT_EQ(backdrop::sys::resize_region(row.point, client, 1.0f, false), row.want)
        << row.point.x << "," << row.point.y;
  // This point gives ResizeBottomLeft in the rows above; with the last argument true no edge
  // resizes.
  EXPECT_EQ(backdrop::sys::resize_region({2, 297}, client, 1.0f, true), std::nullopt);
  // At scale 1.5 the band is 9 device pixels, 6 logical ones.
  EXPECT_EQ(backdrop::sys::resize_region({5.9f, 100}, client, 1.5f, false),
            WindowRegion::ResizeLeft);
  // 5.9 logical pixels are 8.85 device pixels, inside the band of 9; 6.1 are 9.15, just past it.
  EXPECT_EQ(backdrop::sys::resize_region({6.1f, 100}, client, 1.5f, false), std::nullopt);
}

struct Blank {
  ui::Div render(ui::Window&, ui::Context<Blank>&) { return ui::div(); }
};

ui::test::TestWindow<Blank> open(ui::test::TestApp& t) {
  return t.open_window<Blank>({400, 300}, [](ui::Window&, ui::App& cx) {
    return cx.new_entity<Blank>([](ui::Context<Blank>&) { return Blank{}; });
  });
}

// The environment is read when apply runs, so the values must be set before each call. The request
// is recorded under the window's id, which lets the two windows be checked apart.
TEST(Backdrop, AppliedToAWindowItRecordsTheRequestAndGivesItsEdgesToResizing) {
  const base::testing::ScopedEnv shadow("TEMBRO_WINDOW_SHADOW", nullptr);
  // Held in an optional so that the value can be replaced halfway through, between the two
  // windows.
  std::optional<base::testing::ScopedEnv> blur;
  blur.emplace("TEMBRO_BLUR", nullptr);
  ui::test::TestApp t;
  auto window = open(t);
  // Before apply the left edge is ordinary client area, which shows that the resize region found
  // later comes from apply.
  EXPECT_EQ(window.platform_window().region_for({2, 150}), WindowRegion::Client);
  window.update([](Blank&, ui::Window& w, ui::Context<Blank>&) { backdrop::sys::apply(w); });
  EXPECT_EQ(backdrop::sys::last_request(window.handle().id()),
            (backdrop::sys::BackdropRequest{true, true}));
  EXPECT_EQ(window.platform_window().region_for({2, 150}), WindowRegion::ResizeLeft);
  EXPECT_EQ(window.platform_window().region_for({200, 299}), WindowRegion::ResizeBottom);
  EXPECT_EQ(window.platform_window().region_for({200, 150}), WindowRegion::Client);
  // Zooming takes the bands away again without another apply.
  window.update([](Blank&, ui::Window& w, ui::Context<Blank>&) { w.zoom(); });
  EXPECT_EQ(window.platform_window().region_for({2, 150}), WindowRegion::Client);

  blur.reset();
  blur.emplace("TEMBRO_BLUR", "acrylic");
  auto second = open(t);
  second.update([](Blank&, ui::Window& w, ui::Context<Blank>&) { backdrop::sys::apply(w); });
  EXPECT_EQ(backdrop::sys::last_request(second.handle().id()),
            (backdrop::sys::BackdropRequest{true, false}));
  // With the second field of the request false, the same edge point stays client area, though
  // apply ran on this window too.
  EXPECT_EQ(second.platform_window().region_for({2, 150}), WindowRegion::Client);
}

// Under the default test options the call reports success and the platform window shows the state.
// With WmModel::None the window stays as it was.
TEST(AlwaysOnTop, AsksTheWindowManager) {
  ui::test::TestApp conforming;
  auto window = open(conforming);
  bool on_top = false;
  window.update(
      [&](Blank&, ui::Window& w, ui::Context<Blank>&) { on_top = always_on_top::set(w); });
  EXPECT_TRUE(on_top);
  EXPECT_TRUE(window.platform_window().is_always_on_top());

  ui::test::TestOptions bare;
  bare.wm = ui::WmModel::None;
  ui::test::TestApp no_wm(bare);
  auto other = open(no_wm);
  other.update([&](Blank&, ui::Window& w, ui::Context<Blank>&) { always_on_top::set(w); });
  EXPECT_FALSE(other.platform_window().is_always_on_top());
}

} // namespace
} // namespace tembro::platform
