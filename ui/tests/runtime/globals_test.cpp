/*
 * Exercises the values an App stores once per type: setting, updating, observing, defaulting and
 * removing them. Observers are queued as effects and run when the outermost update ends, so the
 * tests record what observers see and compare it before and after that point. Lookups must follow
 * each replacement or removal, even during shutdown, and misuse must abort with a message that
 * names the type.
 */
#include <ui/app.hpp>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>

namespace {

struct Theme {
  std::string name;
};
struct Marker {};
struct Count {
  int value = 0;
};

TEST(Globals, ObserversSeeTheNewValueAfterTheOutermostUpdate) {
  ui::test::TestApp t;
  ui::App& app = t.cx();
  std::vector<std::string> seen;
  // The subscription stays in a local for the whole test, because the observation lasts only as
  // long as it does.
  ui::Subscription observation =
      app.observe_global<Theme>([&](ui::App& app) { seen.push_back(app.global<Theme>().name); });

  app.set_global(Theme{"light"});
  EXPECT_EQ(seen, std::vector<std::string>{"light"});

  struct Holder {};
  auto holder = app.new_entity<Holder>([](ui::Context<Holder>&) { return Holder{}; });
  // The entity update serves only as an outer update: both changes to the global happen inside it,
  // so their effects wait until it returns.
  holder.update(app, [&](Holder&, ui::Context<Holder>& cx) {
    app.set_global(Theme{"dark"});
    app.update_global<Theme>([](Theme& theme, ui::App&) { theme.name += "er"; });
    EXPECT_EQ(seen.size(), 1u) << "observers ran inside the update";
  });
  // One change effect per call; both see the final value.
  EXPECT_EQ(seen, (std::vector<std::string>{"light", "darker", "darker"}));
}

TEST(Globals, EntitiesObserveGlobalsWhileTheyLive) {
  ui::test::TestApp t;
  ui::App& app = t.cx();
  struct Watcher {
    int changes = 0;
    ui::Subscription subscription;
  };
  auto watcher = app.new_entity<Watcher>([](ui::Context<Watcher>& cx) {
    Watcher w;
    // The watcher owns its own subscription, so the observation ends with the entity. The callback
    // receives the entity itself and needs no handle to it.
    w.subscription =
        cx.observe_global<Marker>([](Watcher& self, ui::Context<Watcher>&) { ++self.changes; });
    return w;
  });
  app.set_global(Marker{});
  app.set_global(Marker{});
  EXPECT_EQ(watcher.read(app).changes, 2);
}

TEST(Globals, LookupsAndDefaults) {
  ui::test::TestApp t;
  ui::App& app = t.cx();
  EXPECT_FALSE(app.has_global<Count>());
  EXPECT_EQ(app.try_global<Count>(), nullptr);
  app.default_global<Count>().value = 4;
  // A second construction would reset the value to 0, so reading 4 shows that the existing Count
  // was returned.
  EXPECT_EQ(app.default_global<Count>().value, 4); // constructed once
  // update_global passes on what the closure returns: 4 is incremented to 5, and the stored value
  // agrees.
  int result = app.update_global<Count>([](Count& c, ui::App&) { return ++c.value; });
  EXPECT_EQ(result, 5);
  EXPECT_EQ(app.global<Count>().value, 5);
  app.remove_global<Count>();
  EXPECT_FALSE(app.has_global<Count>());
}

// Lookups remember what they found: whatever replaced or removed it since must be what
// the next lookup finds, also from a destructor while the runtime drops its globals.
TEST(Globals, ALookupFindsWhatIsThereNowAfterAReplaceOrARemove) {
  struct LooksAtCount {
    ui::App* app = nullptr;
    std::vector<const Count*>* seen = nullptr;
    LooksAtCount(ui::App* a, std::vector<const Count*>* s) : app(a), seen(s) {}
    // Taking app out of the source keeps moved-from temporaries silent, so only the instance
    // stored as a global records a lookup.
    LooksAtCount(LooksAtCount&& other) noexcept
        : app(std::exchange(other.app, nullptr)), seen(other.seen) {}
    ~LooksAtCount() {
      if (app) seen->push_back(app->try_global<Count>());
    }
  };
  std::vector<const Count*> seen;
  {
    ui::test::TestApp t;
    ui::App& app = t.cx();
    app.set_global(LooksAtCount(&app, &seen)); // dropped after Count at shutdown
    app.set_global(Count{1});
    EXPECT_EQ(app.global<Count>().value, 1);
    app.set_global(Count{2});
    EXPECT_EQ(app.global<Count>().value, 2);
    app.remove_global<Count>();
    EXPECT_EQ(app.try_global<Count>(), nullptr);
    // Count is present again when the app quits. The null recorded later therefore comes from
    // shutdown dropping it, not from the removal above.
    app.default_global<Count>().value = 3;
    EXPECT_EQ(app.global<Count>().value, 3);
    app.quit();
    t.run_until_parked();
    ASSERT_TRUE(t.has_quit());
  }
  // Exactly one entry: the destructor ran once with app set, and its lookup found no Count instead
  // of a stale pointer.
  EXPECT_EQ(seen, std::vector<const Count*>{nullptr});
}

TEST(Globals, MissingOrReentrantGlobalsAbort) {
  // The threadsafe style runs each death test in a freshly started process instead of a bare fork,
  // which matters if other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ui::test::TestApp t;
  ui::App& app = t.cx();
  EXPECT_DEATH((void)app.global<Theme>(), "no global of type .*Theme");
  app.set_global(Count{});
  EXPECT_DEATH(app.update_global<Count>(
                   [](Count&, ui::App& app) { app.update_global<Count>([](Count&, ui::App&) {}); }),
               "global .*Count updated re-entrantly");
  EXPECT_DEATH(app.update_global<Count>([](Count&, ui::App& app) { app.remove_global<Count>(); }),
               "global .*Count removed while it is being updated");
}

} // namespace
