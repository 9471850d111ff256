// Where the main window opens: the display a choice names, and the fit of a saved
// placement against the displays there are now.
#include <tembro/app/placement.hpp>

#include <cmath>

#include <gtest/gtest.h>

namespace tembro::app {
namespace {

using tembro_core::settings::WindowPlacement;

// The two displays touch at x = 1920: A covers 0 to 1920 and B covers 1920 to 3200. Each id is one
// more than the position in {kA, kB}, so index 1 means id 2.
const ui::Display kA{1, {{0, 0}, {1920, 1080}}, "A"};
const ui::Display kB{2, {{1920, 0}, {1280, 1024}}, "B"};

// Without a display id the placement names no display, and the fit has to choose one from the
// bounds alone.
WindowPlacement at(float x, float y, float w, float h, std::optional<std::uint64_t> display = {}) {
  WindowPlacement p;
  p.x = x;
  p.y = y;
  p.width = w;
  p.height = h;
  p.display_id = display;
  return p;
}

TEST(DisplayChoiceTest, NamesADisplayOfTheList) {
  using K = DisplayChoice::Kind;
  struct Case {
    const char* name;
    DisplayChoice choice;
    std::optional<ui::DisplayId> primary;
    std::vector<ui::Display> displays;
    std::optional<ui::DisplayId> expected;
  };
  // Secondary gives the first listed display that is not the primary: id 2 when the primary is 1,
  // id 1 when it is 2 or unknown. With A alone, itself the primary, nothing is left and the result
  // is empty.
  const Case cases[] = {
      {"primary", {K::Primary}, 1, {kA, kB}, 1},
      {"secondary after the primary", {K::Secondary}, 1, {kA, kB}, 2},
      {"secondary with the primary second", {K::Secondary}, 2, {kA, kB}, 1},
      {"secondary without a primary", {K::Secondary}, std::nullopt, {kA, kB}, 1},
      {"secondary of one display", {K::Secondary}, 1, {kA}, std::nullopt},
      {"index 1", {K::Index, 1}, 1, {kA, kB}, 2},
      {"index past the list", {K::Index, 2}, 1, {kA, kB}, std::nullopt},
      {"primary without one", {K::Primary}, std::nullopt, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(display_for(c.choice, c.primary, c.displays), c.expected);
  }
  EXPECT_EQ(debug_form(DisplayChoice{K::Index, 7}), "Index(7)");
  EXPECT_EQ(debug_form(DisplayChoice{K::Secondary}), "Secondary");
}

TEST(FitWindowBoundsTest, SavedPlacementsAgainstTheDisplays) {
  struct Case {
    const char* name;
    WindowPlacement saved;
    std::vector<ui::Display> displays;
    std::optional<FittedPlacement> expected;
  };
  const ui::Size min = kMainWindowMinimum;
  // A window at x = 1821 shows 1920 - 1821 = 99 px of its width on A, so its origin is not kept;
  // at 1820 it shows 100 and stays. A refused origin is still carried in the result, with the flag
  // false. At x = 1800 an 800 px window has 120 px on A and 680 on B, so B is chosen, unless the
  // saved id names A. At x = 1520 both get 400 px and the later one wins. Id 9 is not in the list,
  // so overlap decides there too.
  const Case cases[] = {
      {"fits unchanged",
       at(100, 100, 1000, 700),
       {kA},
       FittedPlacement{1, {1000, 700}, true, {100, 100}}},
      {"raised to the minimum",
       at(100, 100, 400, 300),
       {kA},
       FittedPlacement{1, {560, 360}, true, {100, 100}}},
      {"clamped to the display",
       at(0, 0, 3000, 2000),
       {kA},
       FittedPlacement{1, {1920, 1080}, true, {0, 0}}},
      {"99 px of strip width: centred on the primary",
       at(1920 - 99, 100, 800, 600),
       {kA},
       FittedPlacement{1, {800, 600}, false, {1821, 100}}},
      {"100 px of strip width stays",
       at(1920 - 100, 100, 800, 600),
       {kA},
       FittedPlacement{1, {800, 600}, true, {1820, 100}}},
      {"21 px of strip height stays",
       at(100, 1080 - 21, 800, 600),
       {kA},
       FittedPlacement{1, {800, 600}, true, {100, 1059}}},
      {"15 px of strip height moves",
       at(100, 1080 - 15, 800, 600),
       {kA},
       FittedPlacement{1, {800, 600}, false, {100, 1065}}},
      {"a gone display, another overlaps",
       at(100, 100, 800, 600, 9),
       {kA, kB},
       FittedPlacement{1, {800, 600}, true, {100, 100}}},
      {"the named display wins",
       at(1800, 100, 800, 600, 1),
       {kA, kB},
       FittedPlacement{1, {800, 600}, true, {1800, 100}}},
      {"straddling: the larger overlap",
       at(1800, 100, 800, 600),
       {kA, kB},
       FittedPlacement{2, {800, 600}, true, {1800, 100}}},
      {"straddling evenly: the later display",
       at(1520, 100, 800, 600),
       {kA, kB},
       FittedPlacement{2, {800, 600}, true, {1520, 100}}},
      {"no displays", at(5, 5, 800, 600), {}, FittedPlacement{1, {800, 600}, false, {5, 5}}},
      {"not finite", at(std::nanf(""), 0, 800, 600), {kA}, std::nullopt},
      {"no size", at(0, 0, 0, 600), {kA}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 1 is the primary display's id; with an empty display list it is what the result names.
    EXPECT_EQ(fit_window_bounds(c.saved, c.displays, 1, min), c.expected);
  }
}

// The maximized flag has to survive the fit, and the opening bounds still carry the normal
// rectangle beside it.
TEST(FitWindowBoundsTest, MaximizedIsKeptWithTheNormalBounds) {
  WindowPlacement saved = at(100, 100, 1000, 700);
  saved.maximized = true;
  auto fitted = fit_window_bounds(saved, {kA}, 1, kMainWindowMinimum);
  ASSERT_TRUE(fitted);
  EXPECT_EQ(opening_bounds(*fitted, {kA}), ui::WindowBounds::maximized({{100, 100}, {1000, 700}}));
}

TEST(FitWindowBoundsTest, OpeningBoundsCentreWhenTheOriginIsNotKept) {
  // The first false says that the origin is not kept, so {0, 0} is ignored and the window is
  // centred on B: x = 1920 + (1280 - 800) / 2 = 2160, y = (1024 - 600) / 2 = 212.
  const FittedPlacement fitted{2, {800, 600}, false, {0, 0}, false};
  EXPECT_EQ(opening_bounds(fitted, {kA, kB}),
            ui::WindowBounds::windowed({{2160, 212}, {800, 600}}));
  // With no display chosen, the first in the list is used and 800 by 600 is centred on it: (1920 -
  // 800) / 2 = 560 and (1080 - 600) / 2 = 240.
  EXPECT_EQ(default_bounds(std::nullopt, {kA, kB}),
            ui::WindowBounds::windowed({{560, 240}, {800, 600}}));
}

} // namespace
} // namespace tembro::app
