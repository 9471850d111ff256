// The picture-in-picture window on the headless platform: where it opens, that there is
// never a second one, that its record follows it closing by any road (a stale one
// included), that back returns to the main window, and that its moves are saved.
#include <tembro/views/pip/pip.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <tembro/app/globals.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/ui.hpp>

#include "player_fixture.hpp"

namespace tembro::views::pip {
namespace {

using tembro_core::settings::WindowPlacement;

TEST(PipPlacement, SavedPlacementsAndTheDefaultCorner) {
  const std::vector<ui::Display> two = {
      ui::Display{0, ui::Bounds{{0, 0}, {1920, 1080}}, "left"},
      ui::Display{1, ui::Bounds{{1920, 0}, {1280, 1024}}, "right"}};
  struct Case {
    const char* name;
    std::optional<WindowPlacement> saved;
    std::vector<ui::Display> displays;
    std::optional<ui::DisplayId> main_display;
    ui::Bounds expected;
    std::optional<ui::DisplayId> display;
  };
  const Case cases[] = {
      {"nothing saved: 32 px inside the main window's display corner", std::nullopt, two, 1,
       ui::Bounds{{1920 + 1280 - 420 - 32, 1024 - 116 - 32}, {420, 116}}, 1},
      {"nothing saved, main display unknown: the primary display", std::nullopt, two, std::nullopt,
       ui::Bounds{{1920 - 452, 1080 - 148}, {420, 116}}, 0},
      {"a saved placement that still shows", WindowPlacement{100, 200, 420, 116, false, 0}, two, 1,
       ui::Bounds{{100, 200}, {420, 116}}, 0},
      {"too narrow a saved width is raised; maximized is ignored",
       WindowPlacement{2000, 50, 300, 80, true, 1}, two, 0, ui::Bounds{{2000, 50}, {420, 116}}, 1},
      {"its display is gone and no other shows it", WindowPlacement{5000, 50, 420, 116, false, 7},
       two, 0, ui::Bounds{{1920 - 452, 1080 - 148}, {420, 116}}, 0},
      {"only its lower part on a display does not count",
       WindowPlacement{100, -100, 420, 116, false, 0}, two, 0,
       ui::Bounds{{1920 - 452, 1080 - 148}, {420, 116}}, 0},
      {"no display at all",
       WindowPlacement{100, 200, 420, 116, false, 0},
       {},
       std::nullopt,
       ui::Bounds{{0, 0}, {420, 116}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PipPlacement p = choose_placement(c.saved, c.displays, c.main_display);
    EXPECT_EQ(p.bounds, c.expected);
    EXPECT_EQ(p.display, c.display);
  }
}

TEST(PipStateRecord, IsOpenCreatesNothing) {
  ui::test::TestApp t;
  EXPECT_FALSE(PipState::is_open(t.cx()));
  EXPECT_FALSE(PipState::window(t.cx()));
  EXPECT_EQ(t.cx().windows().size(), 0u);
}

struct MainView {
  ui::Div render(ui::Window&, ui::Context<MainView>&) { return ui::div(); }
};

class PipWindowTest : public player::test::PlayerFixture {
 protected:
  void SetUp() override {
    kelvane::init(app());
    start();
    ASSERT_TRUE(wait([&] { return player().restored(); }));
    main_.emplace(test_app().open_window<MainView>({1000, 700}, [](ui::Window&, ui::App& cx) {
      return cx.new_entity<MainView>([](ui::Context<MainView>&) { return MainView{}; });
    }));
    app::MainWindow::install(app(), main_->handle().any());
  }

  std::vector<ui::AnyWindowHandle> pip_windows() {
    std::vector<ui::AnyWindowHandle> found;
    for (const ui::AnyWindowHandle& w : app().windows())
      if (w != main_->handle().any()) found.push_back(w);
    return found;
  }
  ui::Window& window_of(ui::AnyWindowHandle handle) {
    return ui::test::internal::window_or_abort(app(), handle.id());
  }
  void open() {
    open_window(app());
    test_app().run_until_parked();
  }

  std::optional<ui::test::TestWindow<MainView>> main_;
};

TEST_F(PipWindowTest, OpensOnceAboveTheOthersWithoutTakingTheFocus) {
  open();
  ASSERT_EQ(pip_windows().size(), 1u);
  const ui::AnyWindowHandle pip = pip_windows()[0];
  EXPECT_EQ(PipState::window(app()), pip);
  ui::Window& w = window_of(pip);
  EXPECT_EQ(w.bounds().size, (ui::Size{420, 116}));
  EXPECT_FALSE(w.is_window_active()) << "shown without being activated";
  EXPECT_TRUE(ui::test::internal::headless_window_of(w).is_always_on_top());
  EXPECT_THAT(w.last_scene(), ui::test::HasText("No song selected"));

  open();
  EXPECT_EQ(pip_windows().size(), 1u) << "a second request brings the open window forward";
  EXPECT_TRUE(window_of(pip).is_window_active());
}

TEST_F(PipWindowTest, ClosingByAnyRoadClearsTheRecordAndToggleOpensAgain) {
  open();
  const ui::AnyWindowHandle first = pip_windows()[0];
  window_of(first).remove();
  test_app().run_until_parked();
  EXPECT_FALSE(PipState::is_open(app()));

  toggle(app());
  test_app().run_until_parked();
  ASSERT_EQ(pip_windows().size(), 1u);
  toggle(app());
  test_app().run_until_parked();
  EXPECT_TRUE(pip_windows().empty());
  EXPECT_FALSE(PipState::is_open(app()));
}

TEST_F(PipWindowTest, AStaleRecordOpensANewWindowInsteadOfNothing) {
  open();
  const ui::AnyWindowHandle first = pip_windows()[0];
  // The window goes while nothing hears of it: the record outlives it.
  ui::Entity<PipState> state = PipState::global(app());
  window_of(first).remove();
  state.update(app(), [first](PipState& s, PipState::Cx& cx) { s.set_window(first, cx); });
  test_app().run_until_parked();
  ASSERT_EQ(PipState::window(app()), first);

  open();
  ASSERT_EQ(pip_windows().size(), 1u);
  EXPECT_NE(pip_windows()[0], first);
  EXPECT_EQ(PipState::window(app()), pip_windows()[0]);
}

TEST_F(PipWindowTest, BackClosesTheWindowAndBringsTheMainWindowForward) {
  open();
  const ui::AnyWindowHandle pip = pip_windows()[0];
  main_->simulate_activation(false);
  window_of(pip).activate();
  test_app().run_until_parked();
  const ui::Bounds back = window_of(pip).debug_bounds("pip-back").value();
  ui::test::TestWindow<PipView> pip_window(test_app(), ui::WindowHandle<PipView>(pip.id()));
  pip_window.simulate_click(
      {back.origin.x + back.size.width / 2, back.origin.y + back.size.height / 2});
  test_app().run_until_parked();
  EXPECT_TRUE(pip_windows().empty());
  EXPECT_FALSE(PipState::is_open(app()));
  EXPECT_TRUE(main_->window().is_window_active());
}

TEST_F(PipWindowTest, EveryMoveIsSavedOnceAndTheNextWindowOpensThere) {
  open();
  const ui::AnyWindowHandle pip = pip_windows()[0];
  ui::test::TestWindow<PipView> pip_window(test_app(), ui::WindowHandle<PipView>(pip.id()));
  pip_window.platform_window().simulate_move({300, 400});
  test_app().run_until_parked();
  const auto saved = [&] { return app::SettingsStore::global(app()).read(app()).pip_window; };
  ASSERT_TRUE(saved());
  EXPECT_EQ(saved()->x, 300);
  EXPECT_EQ(saved()->y, 400);
  EXPECT_EQ(saved()->width, 420);

  toggle(app());
  test_app().run_until_parked();
  open();
  EXPECT_EQ(window_of(pip_windows()[0]).bounds().origin, (ui::Point{300, 400}));
}

} // namespace
} // namespace tembro::views::pip
