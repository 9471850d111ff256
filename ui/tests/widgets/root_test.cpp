// The root view every window wraps its content in, the package's theme and init.
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>
#include <ui/widgets/widgets.hpp>

namespace {

using namespace ui;

// Checks the root view and the theme global. The root test watches for new Root entities, opens a
// window whose content fills it, and compares the reported window id and the content's bounds
// before and after a resize. The theme test runs init after a theme was set, and twice on a second
// app, to show that init keeps what is already installed.
struct Content {
  Div render(Window&, Context<Content>&) { return div().id("content").size_full(); }
};

TEST(Root, IsReportedWithItsWindowAndShowsTheContentAtFullSize) {
  test::TestApp app;
  std::vector<std::optional<WindowId>> seen;
  // Registered before the window opens, since the Root to be reported is created inside
  // open_window.
  Subscription watch = app.cx().observe_new<widgets::Root>(
      [&](widgets::Root&, Window* window, Context<widgets::Root>&) {
        // A missing window is recorded as std::nullopt, so the id comparison below fails instead
        // of a null pointer being read.
        seen.push_back(window ? std::optional(window->id()) : std::nullopt);
      });
  auto w = app.open_window<widgets::Root>({320, 200}, [](Window& window, App& cx) {
    auto content = cx.new_entity<Content>([](Context<Content>&) { return Content{}; });
    return widgets::Root::make(AnyView(content), window, cx);
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], w.window().id());
  EXPECT_EQ(w.bounds_of("content"), (Bounds{{0, 0}, {320, 200}}));
  w.simulate_resize({400, 300});
  EXPECT_EQ(w.bounds_of("content"), (Bounds{{0, 0}, {400, 300}}));
}

TEST(Theme, InitInstallsTheDefaultsOnceAndKeepsAnInstalledTheme) {
  test::TestApp app;
  EXPECT_FALSE(app.cx().has_global<widgets::Theme>());
  EXPECT_FALSE(widgets::Theme::get(app.cx()).dark); // readable before init
  widgets::Theme dark;
  dark.dark = true;
  app.cx().set_global(dark);
  widgets::init(app.cx());
  EXPECT_TRUE(widgets::Theme::get(app.cx()).dark);

  // A second app, because the first had its theme set before init and cannot show init installing
  // the defaults.
  test::TestApp fresh;
  widgets::init(fresh.cx());
  ASSERT_TRUE(fresh.cx().has_global<widgets::Theme>());
  // Moves the theme away from its default, so a second init that reinstalled the defaults would
  // turn dark back to false.
  fresh.cx().update_global<widgets::Theme>([](widgets::Theme& t, App&) { t.dark = true; });
  widgets::init(fresh.cx()); // a second call changes nothing
  EXPECT_TRUE(widgets::Theme::get(fresh.cx()).dark);
}

} // namespace
