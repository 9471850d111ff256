/*
 * Covers the way from quit() to the end of an app in virtual time. Quit hooks start together and
 * may suspend; shutdown follows when the last one ends, cancelling tasks, then dropping globals
 * and entities in a fixed order. The tests append to logs from hooks and destructors and compare
 * the whole sequence, moving the clock by hand to look at the states in between.
 */
#include <ui/app.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/log_capture.hpp>
#include <ui/test/test_app.hpp>

namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

struct Logged {
  Logged(std::string n, std::shared_ptr<Log> l) : name(std::move(n)), log(std::move(l)) {}
  // Moving the shared_ptr leaves the source's log null, so a moved-from object logs nothing when
  // destroyed.
  Logged(Logged&& other) noexcept : name(std::move(other.name)), log(std::move(other.log)) {}
  ~Logged() {
    if (log) log->push_back("~" + name);
  }
  std::string name;
  std::shared_ptr<Log> log;
};

// Globals are keyed by type, so two distinct wrappers are needed to hold two logged globals at
// once.
struct First {
  Logged logged;
};
struct Second {
  Logged logged;
};

TEST(Quit, HooksRunTogetherAndShutdownFollowsTheLastOneWithoutAWarning) {
  ui::test::LogCapture capture;
  ui::test::TestApp t;
  ui::App& app = t.cx();
  Log events;
  auto hook = [&](std::string name, ui::Duration length) {
    return app.on_app_quit([&events, name, length](ui::App& app) -> ui::Task<void> {
      events.push_back(name + " starts");
      co_await app.timer(length);
      events.push_back(name + " ends");
    });
  };
  ui::Subscription slow = hook("slow", 2s);
  ui::Subscription quick = hook("quick", 1s);
  ui::Subscription dropped = hook("dropped", 1s);
  // Assigning an empty subscription unregisters the hook before the quit, so "dropped" must never
  // appear in the events.
  dropped = {};

  app.quit();
  t.run_until_parked();
  // The clock has not moved yet, so both hooks have started and neither has ended: they do not
  // wait for each other.
  EXPECT_EQ(events, (Log{"slow starts", "quick starts"}));
  // Passes 1 s, where "quick" ends, and reaches 2 s, where "slow" ends, which completes the quit.
  t.advance_clock(2s);
  EXPECT_EQ(events, (Log{"slow starts", "quick starts", "quick ends", "slow ends"}));
  EXPECT_TRUE(t.has_quit());
  EXPECT_TRUE(capture.messages(ui::test::LogLevel::Warn).empty());
}

TEST(Quit, EntityHooksRunOnlyForLiveEntitiesAndAppUpdatesReportShuttingDown) {
  ui::test::TestApp t;
  ui::App& app = t.cx();
  struct Store {
    std::string name;
  };
  Log flushed;
  auto make_store = [&](std::string name) {
    return app.new_entity<Store>([&, name](ui::Context<Store>& cx) {
      cx.on_app_quit([&](Store& self, ui::Context<Store>&) -> ui::Task<void> {
          flushed.push_back(self.name); // a hook that must block does its work in its body
          co_return;
        }).detach();
      return Store{name};
    });
  };
  auto live = make_store("live");
  std::optional<ui::Entity<Store>> gone = make_store("gone");
  // This was the only handle to the entity, so it is released before the quit. Its detached hook
  // must then not run, and only "live" is flushed.
  gone.reset();
  t.run_until_parked();

  // A hook that keeps the quit going for 2 ms, and a task that looks around at 1 ms.
  ui::Subscription keep =
      app.on_app_quit([](ui::App& app) -> ui::Task<void> { co_await app.timer(2ms); });
  std::optional<ui::ErrorKind> app_update;
  bool entity_update_ok = false;
  app.spawn([&, weak = live.downgrade()](ui::AsyncApp cx) -> ui::Task<void> {
       co_await cx.timer(1ms);
       // An update of the whole app is refused during the quit, while an update of a live entity
       // through its weak handle still succeeds.
       ui::Result<void> r = cx.update([](ui::App&) {});
       if (!r) app_update = r.error().kind();
       entity_update_ok = cx.update(weak, [](Store&, ui::Context<Store>&) {}).has_value();
     })
      .detach();

  app.quit();
  t.advance_clock(1ms);
  EXPECT_FALSE(t.has_quit());
  EXPECT_EQ(flushed, Log{"live"});
  EXPECT_EQ(app_update, ui::ErrorKind::ShuttingDown);
  EXPECT_TRUE(entity_update_ok);
  // The clock reaches 2 ms, the hook holding the quit open ends and shutdown follows.
  t.advance_clock(1ms);
  EXPECT_TRUE(t.has_quit());
}

TEST(Quit, ShutdownCancelsTasksThenDropsGlobalsInReverseThenEntitiesInCreationOrder) {
  auto log = std::make_shared<Log>();
  ui::test::TestApp t;
  ui::App& app = t.cx();
  // Both handles are held to the end of the test, so it is the shutdown that destroys the entities
  // and not the loss of their last handle.
  auto first =
      app.new_entity<First>([&](ui::Context<First>&) { return First{Logged("first", log)}; });
  auto second =
      app.new_entity<Second>([&](ui::Context<Second>&) { return Second{Logged("second", log)}; });
  app.set_global(First{Logged("global one", log)});
  app.set_global(Second{Logged("global two", log)});
  app.set_global(First{Logged("global one again", log)}); // keeps its place in the order
  log->clear(); // the replaced value and the moved-from temporaries
  app.spawn([log](ui::AsyncApp cx) -> ui::Task<void> {
       Logged local("task local", log);
       co_await cx.timer(1h);
     })
      .detach();
  // Runs the task up to its timer so that its local exists. The one-hour wait never elapses, so
  // the local can only be destroyed by cancellation.
  t.run_until_parked();

  app.quit();
  t.run_until_parked();
  EXPECT_TRUE(t.has_quit());
  EXPECT_EQ(*log, (Log{"~task local", "~global two", "~global one again", "~first", "~second"}));
  // Handles that outlive the shutdown are harmless.
  EXPECT_FALSE(first.downgrade().upgrade());
}

TEST(Quit, ReleaseHooksRunDuringShutdown) {
  ui::test::TestApp t;
  ui::App& app = t.cx();
  bool hook_ran = false;
  struct Cache {};
  auto cache = app.new_entity<Cache>([&](ui::Context<Cache>& cx) {
    cx.on_release([&](Cache&, ui::App&) { hook_ran = true; }).detach();
    return Cache{};
  });
  // The cache handle is still held here, so the release that runs the hook comes from the
  // shutdown.
  app.quit();
  t.run_until_parked();
  EXPECT_TRUE(hook_ran);
}

} // namespace
