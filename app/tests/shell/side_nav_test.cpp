// The side navigation and the app bar inside the Shell, headless: the width animation on
// the collapse toggle, the active entry per route, clicks that navigate or open the
// settings, and the back button's state.
#include <tembro/shell/shell.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <tembro/app/assets.hpp>
#include <tembro/state/settings_store.hpp>
#include <tembro/views/side_nav/side_nav.hpp>
#include <tembro_core/i18n/language.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/widgets/root.hpp>

namespace tembro::shell {
namespace {

using namespace std::chrono_literals;
using route::Route;
using tembro_core::settings::Settings;

// Counts the two events that leave the route alone. Navigated events reach the callback too but
// match neither test, as the route is read from the Shell.
struct Events {
  int settings_opened = 0;
  int search_opened = 0;
  ui::Subscription subscription;
};

// Sets everything up in the constructor and not in SetUp(), so that a derived fixture can choose
// the starting state through the argument.
class SideNavTest : public testing::Test {
 protected:
  explicit SideNavTest(bool collapsed = false) {
    tembro_core::i18n::current_language.store(tembro_core::i18n::Language::English);
    t_.set_asset_source(std::make_unique<app::Assets>());
    kelvane::init(t_.cx());
    Settings settings;
    // Has to be in the settings before the window and its Shell are built, otherwise the
    // navigation would start expanded and a collapsed start could not be tested.
    settings.side_nav_collapsed = collapsed;
    state::SettingsStore::install(t_.cx(), settings, std::nullopt);
    window_.emplace(
        t_.open_window<ui::widgets::Root>({1000, 700}, [this](ui::Window& w, ui::App& app) {
          shell_.emplace(Shell::make(Route::my_music(), app));
          return ui::widgets::Root::make(ui::AnyView(*shell_), w, app);
        }));
    // The tests call navigate() with the app alone, so the handle must be in place before the
    // first of them runs.
    ShellHandle::install(t_.cx(), *shell_);
    events_.emplace(t_.cx().new_entity<Events>([&](ui::Context<Events>& cx) {
      Events e;
      e.subscription = cx.subscribe<ShellEvent>(
          *shell_, [](Events& ev, ui::Entity<Shell>, const ShellEvent& event, auto&) {
            if (std::holds_alternative<ShellEvent::OpenSettings>(event.value)) ++ev.settings_opened;
            if (std::holds_alternative<ShellEvent::OpenSearch>(event.value)) ++ev.search_opened;
          });
      return e;
    }));
    t_.run_until_parked();
  }

  float side_width() { return window_->bounds_of("side-nav").size.width; }
  // Looks up the element's bounds at the moment of the click, so it still hits the entry after the
  // navigation has changed its width.
  void click(std::string_view id) {
    window_->simulate_click(window_->bounds_of(id).center());
    t_.run_until_parked();
  }
  const Shell& shell() { return shell_->read(t_.cx()); }
  // Reads the stored setting and not the drawn width, so a test can tell the saved flag from the
  // animation.
  bool collapsed() {
    return state::SettingsStore::global(t_.cx()).read(t_.cx()).side_nav_collapsed;
  }

  ui::test::TestApp t_;
  std::optional<ui::Entity<Shell>> shell_;
  // Declared after the app and the Shell handle, and so destroyed before them.
  std::optional<ui::test::TestWindow<ui::widgets::Root>> window_;
  std::optional<ui::Entity<Events>> events_;
};

TEST_F(SideNavTest, TheToggleAnimatesTheWidthAndSavesTheFlag) {
  EXPECT_EQ(side_width(), views::side_nav::kExpandedWidth);
  EXPECT_THAT(window_->scene(), ui::test::HasText("My Music"));
  click("side-nav-toggle");
  EXPECT_TRUE(collapsed());
  // The first step stops inside the animation, so the width must lie strictly between both ends.
  // The second brings the total to 350 ms, by which time it must have settled exactly on the
  // collapsed width.
  t_.advance_clock(150ms);
  window_->draw();
  const float midway = side_width();
  EXPECT_LT(midway, views::side_nav::kExpandedWidth);
  EXPECT_GT(midway, views::side_nav::kCollapsedWidth);
  t_.advance_clock(200ms);
  window_->draw();
  EXPECT_EQ(side_width(), views::side_nav::kCollapsedWidth);
  // The rail shows icons only.
  EXPECT_THAT(window_->scene(), testing::Not(ui::test::HasText("My Music")));
}

TEST_F(SideNavTest, EntriesNavigateAndSettingsOpensTheDialog) {
  // The ids count from zero in the order of the sections: 0 is My Music, 1 Now Playing and 2
  // Playlists.
  click("side-nav-2");
  EXPECT_EQ(shell().current_route(), Route::playlists());
  click("side-nav-1");
  EXPECT_EQ(shell().current_route(), Route::now_playing());
  click("side-nav-settings");
  EXPECT_EQ(events_->read(t_.cx()).settings_opened, 1);
  // Opening the settings is only an event, so the page from the click before stays current.
  EXPECT_EQ(shell().current_route(), Route::now_playing());
}

TEST_F(SideNavTest, ACategoryPageHighlightsItsSection) {
  // True if there is a quad at the entry's centre and its background is a plain colour. With no
  // quad there the answer is false and not a crash.
  auto active_fill = [&](std::string_view id) {
    const ui::Quad* quad = ui::test::quad_at(window_->scene(), window_->bounds_of(id).center());
    return quad ? std::get_if<ui::Hsla>(&quad->background.value) != nullptr : false;
  };
  // A single playlist has no entry of its own, so the highlight must come from its section.
  navigate(t_.cx(), Route::playlist(3));
  t_.run_until_parked();
  window_->draw();
  EXPECT_TRUE(active_fill("side-nav-2"));
  // The indicator glides to the active entry.
  t_.advance_clock(300ms);
  window_->draw();
  const ui::Bounds ink = window_->bounds_of("side-nav-ink");
  EXPECT_EQ(ink.size.width, 3);
  // The tops are compared only after the clock has moved on and the window was drawn again, since
  // the indicator is still on its way right after the navigation.
  EXPECT_EQ(ink.origin.y, window_->bounds_of("side-nav-2").origin.y);
}

TEST_F(SideNavTest, BackIsEnabledOnlyWithAnEarlierRouteAndSearchOpensThePalette) {
  // With only the start route in the history this click must have no effect. The same click after
  // album 1 was pushed has a route to return to.
  click("app-bar-back");
  EXPECT_EQ(shell().history().size(), 1u);
  navigate(t_.cx(), Route::album(1));
  t_.run_until_parked();
  click("app-bar-back");
  EXPECT_EQ(shell().current_route(), Route::my_music());
  click("app-bar-search");
  EXPECT_EQ(events_->read(t_.cx()).search_opened, 1);
}

// TEST_F builds its fixture without arguments, so the collapsed start needs a type of its own.
class CollapsedSideNavTest : public SideNavTest {
 protected:
  CollapsedSideNavTest() : SideNavTest(true) {}
};

TEST_F(CollapsedSideNavTest, StartsAsARailWithoutAnimation) {
  // The clock has not been moved, so a navigation that opened wide and then shrank would show a
  // larger width here.
  EXPECT_EQ(side_width(), views::side_nav::kCollapsedWidth);
  EXPECT_THAT(window_->scene(), testing::Not(ui::test::HasText("Tembrox")));
}

// In the rail every entry, Settings at the bottom too, spans the rail (its hover fill with
// it) and has its icon in the middle.
TEST_F(CollapsedSideNavTest, EveryEntrySpansTheRailWithItsIconCentred) {
  const ui::Bounds rail = window_->bounds_of("side-nav");
  for (const char* id : {"side-nav-0", "side-nav-2", "side-nav-settings"}) {
    SCOPED_TRACE(id);
    const ui::Bounds entry = window_->bounds_of(id);
    EXPECT_NEAR(entry.left(), rail.left(), 0.5f);
    // Half a pixel is allowed for layout rounding.
    EXPECT_NEAR(entry.right(), rail.right(), 0.5f);
    // The 3 px left border takes its share of the box.
    const ui::Bounds icon = window_->bounds_of(std::string(id) + ".icon");
    // The centre of the space right of the border is 3 + (w - 3) / 2 = w / 2 + 1.5 from the rail's
    // left edge. The 1.5 px shift is larger than the tolerance, so an icon centred on the whole
    // rail would fail.
    EXPECT_NEAR(icon.center().x, rail.left() + 3 + (rail.size.width - 3) / 2, 0.5f);
  }
}

} // namespace
} // namespace tembro::shell
