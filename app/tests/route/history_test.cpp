// The Shell's navigation history: push, back, the limit, the saved section and the
// Navigated events, on the Shell alone (no window).
#include <tembro/shell/shell.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tembro/route/route.hpp>
#include <tembro/state/settings_store.hpp>
#include <tembro_core/i18n/language.hpp>
#include <ui/test/test_app.hpp>

namespace tembro::shell {
namespace {

using route::Route;
using tembro_core::settings::Settings;
using tembro_core::settings::StartRoute;

// Every Navigated route the Shell emitted, and how often settings observers ran.
struct Recorder {
  // Routes in the order they were emitted, so a test can compare the whole sequence and not only
  // the last one.
  std::vector<Route> navigated;
  // Counts each ShellEvent that is not Navigated, without telling the kinds apart.
  int other_events = 0;
  int settings_notified = 0;
  // The subscriptions live in the same entity as the counters their callbacks write to, so both go
  // away together.
  ui::Subscription events;
  ui::Subscription settings;
};

// Each test must call start() before it uses shell(), recorder(), push() or back(): the two
// optionals are empty until then, and the accessors dereference them unchecked.
class HistoryTest : public testing::Test {
 protected:
  void SetUp() override {
    // The language is a global that outlives a test, and the title checks below compare English
    // text, so it is set again for each test.
    tembro_core::i18n::current_language.store(tembro_core::i18n::Language::English);
  }
  // The settings store goes in before the Shell is made, and the ShellHandle before the first
  // push, because navigate() and go_back() get only the app and no Shell. The recorder subscribes
  // last, so the start route is not among the recorded ones and the list begins with the first
  // real push.
  void start(StartRoute saved = StartRoute::MyMusic) {
    Settings settings;
    settings.last_active_route = saved;
    state::SettingsStore::install(app(), settings, std::nullopt);
    shell_.emplace(Shell::make(Route::from_start_route(saved), app()));
    ShellHandle::install(app(), *shell_);
    recorder_.emplace(app().new_entity<Recorder>([&](ui::Context<Recorder>& cx) {
      Recorder r;
      r.events = cx.subscribe<ShellEvent>(
          *shell_, [](Recorder& rec, ui::Entity<Shell>, const ShellEvent& e, auto&) {
            if (auto* nav = std::get_if<ShellEvent::Navigated>(&e.value))
              rec.navigated.push_back(nav->route);
            else
              ++rec.other_events;
          });
      r.settings = cx.observe(state::SettingsStore::global(app()).settings(),
                              [](Recorder& rec, auto, auto&) { ++rec.settings_notified; });
      return r;
    }));
    t_.run_until_parked();
  }

  ui::App& app() { return t_.cx(); }
  const Shell& shell() { return shell_->read(app()); }
  const Recorder& recorder() { return recorder_->read(app()); }
  StartRoute saved() { return state::SettingsStore::global(app()).read(app()).last_active_route; }
  // Drains the app after the call, so the recorder has seen the events by the time the test reads
  // it.
  void push(Route r) {
    navigate(app(), r);
    t_.run_until_parked();
  }
  void back() {
    go_back(app());
    t_.run_until_parked();
  }

  // Declared first and so destroyed last, after the entity handles below it.
  ui::test::TestApp t_;
  std::optional<ui::Entity<Shell>> shell_;
  std::optional<ui::Entity<Recorder>> recorder_;
};

// The first table needs both kind and id to count in a comparison: album 5 and folder 5 share an
// id, and album 0 belongs to the My Music section but is not equal to it.
TEST(RouteTest, EqualityAndSections) {
  struct Case {
    const char* name;
    Route a, b;
    bool equal;
  };
  const Case cases[] = {
      {"same section", Route::my_music(), Route::my_music(), true},
      {"two sections", Route::my_music(), Route::playlists(), false},
      {"same album", Route::album(5), Route::album(5), true},
      {"two albums", Route::album(5), Route::album(6), false},
      {"album and folder of one id", Route::album(5), Route::folder(5), false},
      {"section and page", Route::my_music(), Route::album(0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
  }
  struct Mapping {
    Route route;
    StartRoute saved;
    std::string_view key;
  };
  // A page with an id has no saved section or name of its own. Albums and folders fall back to My
  // Music, a playlist to Playlists, and the id is lost on the way.
  const Mapping mappings[] = {
      {Route::my_music(), StartRoute::MyMusic, "shell.nav.my_music"},
      {Route::now_playing(), StartRoute::NowPlaying, "shell.nav.now_playing"},
      {Route::playlists(), StartRoute::Playlists, "shell.nav.playlists"},
      {Route::album(3), StartRoute::MyMusic, "shell.nav.my_music"},
      {Route::folder(3), StartRoute::MyMusic, "shell.nav.my_music"},
      {Route::playlist(3), StartRoute::Playlists, "shell.nav.playlists"},
  };
  for (const Mapping& m : mappings) {
    SCOPED_TRACE(route::debug_form(m.route));
    EXPECT_EQ(m.route.saved_section(), m.saved);
    EXPECT_EQ(m.route.page_name_key(), m.key);
  }
  EXPECT_EQ(route::debug_form(Route::album(12)), "Album(12)");
}

TEST(HistoryStartTest, StartRouteComesFromTheSavedSection) {
  for (StartRoute saved : {StartRoute::MyMusic, StartRoute::NowPlaying, StartRoute::Playlists}) {
    // A new app for each pass, so no store or Shell is carried over from the section tested
    // before.
    ui::test::TestApp fresh;
    Settings settings;
    settings.last_active_route = saved;
    state::SettingsStore::install(fresh.cx(), settings, std::nullopt);
    ui::Entity<Shell> shell = Shell::make(Route::from_start_route(saved), fresh.cx());
    fresh.run_until_parked();
    const Shell& s = shell.read(fresh.cx());
    ASSERT_EQ(s.history().size(), 1u);
    EXPECT_EQ(s.current_route().saved_section(), saved);
    EXPECT_FALSE(s.can_go_back());
  }
}

TEST_F(HistoryTest, PushingTheCurrentRouteChangesNothing) {
  start();
  push(Route::my_music());
  push(Route::album(5));
  // The second push of album 5 must leave no trace in either list. The expected lists differ by
  // one entry because the start route is in the history but was never navigated to.
  push(Route::album(5));
  EXPECT_EQ(shell().history(), (std::vector<Route>{Route::my_music(), Route::album(5)}));
  EXPECT_EQ(recorder().navigated, (std::vector<Route>{Route::album(5)}));
}

TEST_F(HistoryTest, PagesOfOtherIdsOrKindsAreNewEntries) {
  start();
  push(Route::album(6));
  push(Route::album(5));
  // Shares its id with the entry before it, so only the kind makes it a new entry.
  push(Route::folder(5));
  EXPECT_EQ(shell().history(), (std::vector<Route>{Route::my_music(), Route::album(6),
                                                   Route::album(5), Route::folder(5)}));
}

TEST_F(HistoryTest, HoldsAtMostSixtyFourEntriesDroppingTheOldest) {
  start();
  // The start route and 70 pushes make 71 entries. With a limit of 64 the oldest 7 go, which
  // leaves albums 7 to 70.
  for (int i = 1; i <= 70; ++i)
    push(Route::album(i));
  const std::vector<Route>& history = shell().history();
  ASSERT_EQ(history.size(), kHistoryLimit);
  // The start route and albums 1 to 6 are gone.
  EXPECT_EQ(history.front(), Route::album(7));
  EXPECT_EQ(history.back(), Route::album(70));
}

TEST_F(HistoryTest, BackWithOneEntryDoesNothing) {
  start();
  // The only entry is also the current route, so it must stay, and no Navigated event may claim a
  // change.
  back();
  EXPECT_EQ(shell().history().size(), 1u);
  EXPECT_TRUE(recorder().navigated.empty());
}

TEST_F(HistoryTest, BackRestoresTheStartRouteAndSavesItsSection) {
  start(StartRoute::MyMusic);
  push(Route::playlist(4));
  // What is saved is the section of playlist 4, not the page itself.
  EXPECT_EQ(saved(), StartRoute::Playlists);
  back();
  EXPECT_EQ(shell().history(), (std::vector<Route>{Route::my_music()}));
  EXPECT_EQ(saved(), StartRoute::MyMusic);
  // Going back emits Navigated too, with the route that became current again and not the one that
  // was left.
  EXPECT_EQ(recorder().navigated, (std::vector<Route>{Route::playlist(4), Route::my_music()}));
}

TEST_F(HistoryTest, PagesOfTheSameSectionSaveNothing) {
  start(StartRoute::MyMusic);
  // Taken after start(), so that notifications from the setup do not count.
  const int before = recorder().settings_notified;
  push(Route::album(1));
  back();
  // Album 1 and the start route both map to My Music, so the saved value stays the same and
  // settings observers must not run, although both steps are still reported as navigation.
  EXPECT_EQ(recorder().settings_notified, before);
  EXPECT_EQ(recorder().navigated.size(), 2u);
}

TEST_F(HistoryTest, NavigationClearsTheTitleOverride) {
  start();
  shell_->update(app(), [](Shell& s, Shell::Cx& cx) { s.set_title_override("Song - Artist", cx); });
  t_.run_until_parked();
  EXPECT_EQ(shell().window_title(), "Song - Artist");
  // Any override would hide the route's own title, so a change of route has to drop it before the
  // title can follow the new page.
  push(Route::playlists());
  EXPECT_FALSE(shell().title_override().has_value());
  EXPECT_EQ(shell().window_title(), "Playlists | Tembrox");
  // An album's title carries the name of its section, as page_name_key() gives it, and not the
  // album's id.
  push(Route::album(2));
  EXPECT_EQ(shell().window_title(), "My Music | Tembrox");
}

TEST_F(HistoryTest, SearchAndSettingsAreEventsOnly) {
  start();
  open_search(app());
  open_settings(app());
  t_.run_until_parked();
  // One event for each call. Neither may be a Navigated one or add to the history, so a later step
  // back is not affected by them.
  EXPECT_EQ(recorder().other_events, 2);
  EXPECT_TRUE(recorder().navigated.empty());
  EXPECT_EQ(shell().history().size(), 1u);
}

} // namespace
} // namespace tembro::shell
