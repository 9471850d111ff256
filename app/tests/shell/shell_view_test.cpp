// The Shell drawn in a headless window: its regions and their sizes, the placeholder of
// an empty page, installed views, the title and the bars' anchors on a page change.
#include <tembro/shell/shell.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <tembro/state/settings_store.hpp>
#include <tembro/views/playing_bars/playing_bars.hpp>
#include <tembro_core/i18n/language.hpp>
#include <ui/elements/div.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/widgets/root.hpp>

namespace tembro::shell {
namespace {

using route::Route;
using tembro_core::settings::Settings;

// A minimal view for the slots. It fills its parent, so the bounds found under its id are those of
// the slot it was put in.
struct Page {
  ui::Div render(ui::Window&, ui::Context<Page>&) { return ui::div().id("page").size_full(); }
};

class ShellViewTest : public testing::Test {
 protected:
  ShellViewTest() {
    tembro_core::i18n::current_language.store(tembro_core::i18n::Language::English);
    kelvane::init(t_.cx());
    state::SettingsStore::install(t_.cx(), Settings{}, std::nullopt);
  }

  // Must run before page views are installed or routes pushed, as it creates the Shell. The Shell
  // is made inside the window's builder and kept in shell_, and the handle is installed right
  // after, because navigate() looks for the Shell through the app.
  ui::test::TestWindow<ui::widgets::Root> open(ui::Size size = {800, 600}) {
    auto window = t_.open_window<ui::widgets::Root>(size, [this](ui::Window& w, ui::App& app) {
      shell_.emplace(Shell::make(Route::my_music(), app));
      return ui::widgets::Root::make(ui::AnyView(*shell_), w, app);
    });
    ShellHandle::install(t_.cx(), *shell_);
    t_.run_until_parked();
    return window;
  }
  ui::Entity<Page> page() {
    return t_.cx().new_entity<Page>([](ui::Context<Page>&) { return Page{}; });
  }
  // Drains the app afterwards, so the checks that follow see the window with the new view in its
  // slot.
  void install(ShellSlot slot, ui::AnyView view) {
    shell_->update(t_.cx(), [&](Shell& s, Shell::Cx& cx) { s.install_view(slot, view, cx); });
    t_.run_until_parked();
  }

  ui::test::TestApp t_;
  std::optional<ui::Entity<Shell>> shell_;
};

TEST_F(ShellViewTest, RegionsTakeTheirFixedSizes) {
  auto window = open({800, 600});
  EXPECT_EQ(window.bounds_of("shell"), (ui::Bounds{{0, 0}, {800, 600}}));
  const ui::Bounds bar = window.bounds_of("player-bar");
  // The bar keeps 90 px at the bottom of the window, so it starts at 600 - 90 = 510 and runs below
  // the side navigation too.
  EXPECT_EQ(bar, (ui::Bounds{{0, 510}, {800, 90}}));
  const ui::Bounds side = window.bounds_of("side-nav");
  EXPECT_EQ(side.size.width, 230);
  const ui::Bounds app_bar = window.bounds_of("app-bar");
  EXPECT_EQ(app_bar.size.height, 36);
  EXPECT_EQ(app_bar.origin.x, 230);
  const ui::Bounds content = window.bounds_of("content");
  // The content gets what the fixed regions leave: 800 - 230 = 570 wide and 600 - 36 - 90 = 474
  // high.
  EXPECT_EQ(content, (ui::Bounds{{230, 36}, {570, 474}}));
  window.simulate_resize({1200, 700});
  // Only the content grows with the window: 1200 - 230 = 970 and 700 - 36 - 90 = 574.
  EXPECT_EQ(window.bounds_of("content"), (ui::Bounds{{230, 36}, {970, 574}}));
}

TEST_F(ShellViewTest, AnEmptyPageShowsThePlaceholderAndTheTitleFollowsTheRoute) {
  auto window = open();
  EXPECT_THAT(window.scene(), ui::test::HasText("My Music is not built yet"));
  EXPECT_EQ(window.platform_window().title(), std::optional<std::string>("My Music | Tembrox"));
  // The page of a single playlist uses its section's name, both in the placeholder and in the
  // window title.
  navigate(t_.cx(), Route::playlist(3));
  t_.run_until_parked();
  EXPECT_THAT(window.scene(), ui::test::HasText("Playlists is not built yet"));
  EXPECT_EQ(window.platform_window().title(), std::optional<std::string>("Playlists | Tembrox"));
}

TEST_F(ShellViewTest, InstalledViewsFillTheirSlots) {
  auto window = open();
  ui::Entity<Page> library = page();
  install(ShellSlot::LibraryPage, library);
  EXPECT_EQ(window.bounds_of("page"), window.bounds_of("content"));
  EXPECT_THAT(window.scene(), testing::Not(ui::test::HasText("My Music is not built yet")));
  // Only the library slot was filled, so the route to another slot still has to show that page's
  // placeholder.
  navigate(t_.cx(), Route::now_playing());
  t_.run_until_parked();
  EXPECT_THAT(window.scene(), ui::test::HasText("Now Playing is not built yet"));
}

TEST_F(ShellViewTest, AnchorsAreClearedOnlyWhenTheShownPageChanges) {
  auto window = open();
  install(ShellSlot::LibraryPage, page());
  install(ShellSlot::NowPlaying, page());
  const ui::EntityId someone{12345};
  // Counts zero both when no Anchors exist in the app and when they hold no entries.
  auto anchors = [&] {
    const auto* a = views::playing_bars::Anchors::get(t_.cx());
    return a ? a->entries.size() : 0u;
  };
  views::playing_bars::Anchors::add(t_.cx(), someone, {{{1, 1}, {14, 14}}, std::nullopt});
  // My Music and album 4 are different routes but are shown by the same slot, so the anchor must
  // survive. Clearing on every Navigated event would fail here.
  navigate(t_.cx(), Route::album(4)); // the same library page
  t_.run_until_parked();
  // Drawn before counting, so that a clearing done while drawing is seen as well.
  window.draw();
  EXPECT_EQ(anchors(), 1u);
  navigate(t_.cx(), Route::now_playing());
  t_.run_until_parked();
  window.draw();
  EXPECT_EQ(anchors(), 0u);
}

TEST_F(ShellViewTest, GridStyleDrawsDividerLines) {
  auto window = open();
  // Counts every quad that covers the point, whether or not another one is painted over it.
  auto quads_at = [&](ui::Point p) {
    std::size_t n = 0;
    for (const ui::Primitive& prim : window.scene().primitives()) {
      if (const auto* q = std::get_if<ui::Quad>(&prim); q && q->bounds.contains(p)) ++n;
    }
    return n;
  };
  // Half a pixel below the app bar, which ends at y = 36, and inside the content, which spans x =
  // 230 to 800.
  const ui::Point under_app_bar{400, 36.5f};
  const std::size_t cards = quads_at(under_app_bar);
  state::SettingsStore::update(
      t_.cx(), [](Settings& s) { s.layout_style = tembro_core::settings::LayoutStyle::Grid; });
  t_.run_until_parked();
  // Compared with the count in the style before, so the backgrounds that cover the point in both
  // styles do not matter. Only an additional quad can make it pass.
  EXPECT_GT(quads_at(under_app_bar), cards);
}

} // namespace
} // namespace tembro::shell
