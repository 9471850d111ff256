/*
 * Checks how long entities live and when the effects they queue are delivered: releases,
 * notifications, events and deferred closures. Entities made by the fixture write their name to a
 * shared log when destroyed, so an order of destruction can be compared as a list of strings.
 * Effects queued inside an update wait until the outermost update ends, which is why most
 * expectations stand after the update call. A handle dropped outside an update is settled by the
 * next turn, which the tests bring about with run_until_parked.
 */
#include <ui/app.hpp>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>

namespace {

using Log = std::vector<std::string>;

// A value that records its destruction in a shared log.
struct Tracked {
  Tracked(std::string n, std::shared_ptr<Log> l) : name(std::move(n)), log(std::move(l)) {}
  // Leaves the source without a log, so a temporary moved into the entity's storage writes nothing
  // when it dies. `value` and `subscriptions` are not carried over and start fresh, so they are to
  // be set only once the entity exists.
  Tracked(Tracked&& other) noexcept : name(std::move(other.name)), log(std::move(other.log)) {}
  ~Tracked() {
    if (log) log->push_back("~" + name);
  }
  std::string name;
  std::shared_ptr<Log> log;
  int value = 0;
  std::vector<ui::Subscription> subscriptions;
};

struct Changed {
  int value;
};
struct Other {};

class EntityTest : public testing::Test {
 protected:
  ui::Entity<Tracked> make(const std::string& name) {
    return app().new_entity<Tracked>([&](ui::Context<Tracked>&) { return Tracked(name, log); });
  }
  ui::App& app() { return t.cx(); }

  std::shared_ptr<Log> log = std::make_shared<Log>();
  ui::test::TestApp t;
};

// The handles are dropped as b, then a, the reverse of how they were made, so the log tells
// release order from creation order. Each hook gets the value still whole, just before its
// destructor runs.
TEST_F(EntityTest, ReleasedAtOnceDestroyedAfterTheOutermostUpdateInReleaseOrder) {
  auto owner = make("owner");
  std::optional<ui::Entity<Tracked>> a = make("a");
  std::optional<ui::Entity<Tracked>> b = make("b");
  ui::WeakEntity<Tracked> weak_a = a->downgrade();
  for (auto* e : {&*a, &*b}) {
    e->update(app(), [&](Tracked& self, ui::Context<Tracked>& cx) {
      cx.on_release([log = log](Tracked& t, ui::App&) {
          log->push_back("hook " + t.name);
        }).detach();
    });
  }

  // Gives the drops below an update to happen in. `weak_a` fails as soon as the last strong handle
  // is gone, although the value itself waits for the end of this update.
  owner.update(app(), [&](Tracked&, ui::Context<Tracked>&) {
    b.reset();
    a.reset();
    EXPECT_FALSE(weak_a.upgrade());
    EXPECT_FALSE(weak_a.update(app(), [](Tracked&, ui::Context<Tracked>&) {}));
    EXPECT_TRUE(log->empty()) << "destroyed inside the update";
  });
  EXPECT_EQ(*log, (Log{"hook b", "~b", "hook a", "~a"}));
}

TEST_F(EntityTest, HandleDroppedOutsideAnUpdateIsDestroyedAtTheNextTurn) {
  std::optional<ui::Entity<Tracked>> a = make("a");
  ui::WeakEntity<Tracked> weak = a->downgrade();
  a.reset();
  EXPECT_FALSE(weak.upgrade());
  t.run_until_parked();
  EXPECT_EQ(*log, Log{"~a"});
}

TEST_F(EntityTest, ReadAndNestedUpdatesOfOtherEntitiesWorkInsideAnUpdate) {
  auto a = make("a");
  auto b = make("b");
  int seen = 0;
  // `a` is written first, so the nested update reads 5 and stores 6 in `b`; that update has ended
  // by the time `b` is read back.
  a.update(app(), [&](Tracked& self, ui::Context<Tracked>& cx) {
    self.value = 5;
    b.update(cx, [&](Tracked& other, ui::Context<Tracked>&) {
      other.value = a.read(app()).value + 1; // reading the leased entity is fine
    });
    seen = b.read(cx).value;
  });
  EXPECT_EQ(seen, 6);
}

TEST_F(EntityTest, ReentrantUpdateAborts) {
  // The threadsafe style runs the test anew in a fresh process for the dying statement, instead of
  // only forking.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto a = make("a");
  EXPECT_DEATH(a.update(app(),
                        [&](Tracked&, ui::Context<Tracked>&) {
                          a.update(app(), [](Tracked&, ui::Context<Tracked>&) {});
                        }),
               "entity .*Tracked updated re-entrantly");
}

#ifndef NDEBUG
TEST_F(EntityTest, UseFromAnotherThreadAbortsInDebugBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto a = make("a");
  EXPECT_DEATH(std::thread([&] { a.update(app(), [](Tracked&, ui::Context<Tracked>&) {}); }).join(),
               "called off the main thread");
}
#endif

// Notifications of one entity are merged and keep the place of the first: b, a, a, b comes out as
// one call for b and then one for a. The observer reads the value when it is called, hence 3 and
// not 1.
TEST_F(EntityTest, ObserversRunAfterTheOutermostUpdateInNotifyOrder) {
  auto a = make("a");
  auto b = make("b");
  auto watcher = make("watcher");
  Log calls;
  watcher.update(app(), [&](Tracked& self, ui::Context<Tracked>& cx) {
    for (auto* target : {&a, &b}) {
      self.subscriptions.push_back(
          cx.observe(*target, [&](Tracked&, ui::Entity<Tracked> e, ui::Context<Tracked>& cx) {
            calls.push_back(e.read(cx).name + "=" + std::to_string(e.read(cx).value));
          }));
    }
  });

  b.update(app(), [&](Tracked& self, ui::Context<Tracked>& cx) {
    self.value = 1;
    cx.notify();
    a.update(cx, [&](Tracked& other, ui::Context<Tracked>& cx) {
      other.value = 2;
      cx.notify();
      cx.notify();
    });
    self.value = 3; // observers see the final value
    cx.notify();
    EXPECT_TRUE(calls.empty());
  });
  EXPECT_EQ(calls, (Log{"b=3", "a=2"}));
}

TEST_F(EntityTest, EventsArriveInEmissionOrderWithoutCoalescingAndByType) {
  auto emitter = make("emitter");
  auto listener = make("listener");
  std::vector<int> changes;
  int others = 0;
  listener.update(app(), [&](Tracked& self, ui::Context<Tracked>& cx) {
    self.subscriptions.push_back(
        cx.subscribe<Changed>(emitter, [&](Tracked&, ui::Entity<Tracked>, const Changed& e,
                                           ui::Context<Tracked>&) { changes.push_back(e.value); }));
    self.subscriptions.push_back(
        cx.subscribe<Other>(emitter, [&](Tracked&, ui::Entity<Tracked>, const Other&,
                                         ui::Context<Tracked>&) { ++others; }));
  });
  // The two equal events both arrive, unlike repeated notifies; the Other between them goes to its
  // own subscriber and leaves the order of the rest alone.
  emitter.update(app(), [&](Tracked&, ui::Context<Tracked>& cx) {
    cx.emit(Changed{1});
    cx.emit(Other{});
    cx.emit(Changed{1});
    cx.emit(Changed{2});
  });
  EXPECT_EQ(changes, (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(others, 1);
}

TEST_F(EntityTest, DeadPartiesEndTheirSubscriptions) {
  std::optional<ui::Entity<Tracked>> emitter = make("emitter");
  std::optional<ui::Entity<Tracked>> listener = make("listener");
  int received = 0;
  ui::Subscription subscription;
  listener->update(app(), [&](Tracked&, ui::Context<Tracked>& cx) {
    // Held outside both entities, so it is the emitter's release that stops the delivery and not a
    // dropped subscription.
    subscription =
        cx.subscribe<Changed>(*emitter, [&](Tracked&, ui::Entity<Tracked>, const Changed&,
                                            ui::Context<Tracked>&) { ++received; });
  });

  // An emitter released in the same update as its emit delivers nothing.
  emitter->update(app(), [&](Tracked&, ui::Context<Tracked>& cx) {
    cx.emit(Changed{1});
    emitter.reset();
  });
  EXPECT_EQ(received, 0);

  // A receiver that is gone is skipped.
  emitter = make("emitter 2");
  listener->update(app(), [&](Tracked&, ui::Context<Tracked>& cx) {
    // Detached, so no dropped subscription can end it: the listener being gone is what keeps the
    // count at 0.
    cx.subscribe<Changed>(*emitter, [&](Tracked&, ui::Entity<Tracked>, const Changed&,
                                        ui::Context<Tracked>&) {
        ++received;
      }).detach();
  });
  listener.reset();
  t.run_until_parked();
  emitter->update(app(), [&](Tracked&, ui::Context<Tracked>& cx) { cx.emit(Changed{2}); });
  EXPECT_EQ(received, 0);
}

TEST_F(EntityTest, DroppingASubscriptionEndsItAndDetachKeepsIt) {
  auto target = make("target");
  auto watcher = make("watcher");
  int kept = 0, dropped = 0;
  ui::Subscription held;
  watcher.update(app(), [&](Tracked&, ui::Context<Tracked>& cx) {
    held = cx.observe(target,
                      [&](Tracked&, ui::Entity<Tracked>, ui::Context<Tracked>&) { ++dropped; });
    cx.observe(target, [&](Tracked&, ui::Entity<Tracked>, ui::Context<Tracked>&) {
        ++kept;
      }).detach();
  });
  auto poke = [&] {
    target.update(app(), [](Tracked&, ui::Context<Tracked>& cx) { cx.notify(); });
  };
  poke();
  // Assigning an empty subscription drops the old one, so `dropped` counts the first poke only and
  // `kept` counts both.
  held = {};
  poke();
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(kept, 2);
}

TEST_F(EntityTest, ObserverMayDropItsOwnSubscriptionWhileItRuns) {
  auto target = make("target");
  auto watcher = make("watcher");
  int calls = 0;
  watcher.update(app(), [&](Tracked& self, ui::Context<Tracked>& cx) {
    self.subscriptions.push_back(
        cx.observe(target, [&](Tracked& me, ui::Entity<Tracked>, ui::Context<Tracked>&) {
          ++calls;
          me.subscriptions.clear(); // destroys the callback that is running
        }));
  });
  for (int i = 0; i < 2; ++i) {
    target.update(app(), [](Tracked&, ui::Context<Tracked>& cx) { cx.notify(); });
  }
  EXPECT_EQ(calls, 1);
}

TEST_F(EntityTest, DeferRunsAfterTheQueuedEffectsAndSkipsAGoneEntity) {
  auto a = make("a");
  std::optional<ui::Entity<Tracked>> gone = make("gone");
  auto watcher = make("watcher");
  Log order;
  watcher.update(app(), [&](Tracked& self, ui::Context<Tracked>& cx) {
    self.subscriptions.push_back(
        cx.observe(a, [&](Tracked&, ui::Entity<Tracked>, ui::Context<Tracked>&) {
          order.push_back("observer");
        }));
  });
  gone->update(app(), [&](Tracked&, ui::Context<Tracked>& cx) {
    cx.defer([&](Tracked&, ui::Context<Tracked>&) { order.push_back("gone's deferred"); });
  });
  // The deferred closure above already ran at the end of that update; queue fresh ones.
  a.update(app(), [&](Tracked&, ui::Context<Tracked>& cx) {
    // Queued before the notify below, yet run after the observer: deferred closures wait until the
    // queued effects are done.
    cx.defer([&](Tracked&, ui::Context<Tracked>& cx) {
      order.push_back("deferred");
      cx.notify(); // its effects run in the same flush
    });
    gone->update(cx, [&](Tracked&, ui::Context<Tracked>& cx) {
      cx.defer([&](Tracked&, ui::Context<Tracked>&) { order.push_back("skipped"); });
    });
    // Releases the entity with its closure still queued, so "skipped" does not reach `order`.
    gone.reset();
    cx.notify();
  });
  EXPECT_EQ(order, (Log{"gone's deferred", "observer", "deferred", "observer"}));
}

TEST_F(EntityTest, ObserveNewSeesEachLaterEntityOnceWithoutAWindow) {
  auto before = make("before");
  Log seen;
  ui::Subscription observation =
      app().observe_new<Tracked>([&](Tracked& t, ui::Window* window, ui::Context<Tracked>&) {
        seen.push_back(t.name + (window ? " in a window" : ""));
      });
  auto x = make("x");
  auto y = make("y");
  app().new_entity<Changed>([](ui::Context<Changed>&) { return Changed{0}; });
  // `before` was made ahead of the observation and the Changed entity has another type, so neither
  // is reported.
  EXPECT_EQ(seen, (Log{"x", "y"}));
}

TEST_F(EntityTest, ReservationGivesTheIdBeforeTheEntity) {
  ui::Reservation<Tracked> reservation = app().reserve_entity<Tracked>();
  ui::EntityId id = reservation.entity_id();
  ui::EntityId seen_in_build;
  auto entity = app().insert_entity(std::move(reservation), [&](ui::Context<Tracked>& cx) {
    seen_in_build = cx.entity_id();
    return Tracked("reserved", log);
  });
  EXPECT_EQ(entity.id(), id);
  EXPECT_EQ(seen_in_build, id);
  { auto unused = app().reserve_entity<Tracked>(); }
  t.run_until_parked();
  // The reservation dropped unused held no value, and `entity` is still alive, so no destructor
  // has written.
  EXPECT_TRUE(log->empty());
}

TEST_F(EntityTest, BuildMayUseItsOwnHandlesWithoutReleasingItself) {
  // With the copy constructor deleted there is no implicit move either, so the value the builder
  // returns has to be constructed directly in the entity's storage.
  struct Pinned {
    explicit Pinned(ui::WeakEntity<Pinned> s) : self(std::move(s)) {}
    Pinned(const Pinned&) = delete; // built in place
    ui::WeakEntity<Pinned> self;
  };
  auto entity = app().new_entity<Pinned>([](ui::Context<Pinned>& cx) {
    { ui::Entity<Pinned> temporary = cx.entity(); }
    return Pinned(cx.weak_entity());
  });
  // If dropping the temporary handle during the build had counted as dropping the last one, this
  // turn would destroy the entity.
  t.run_until_parked();
  EXPECT_TRUE(entity.read(app()).self.upgrade());
}

TEST_F(EntityTest, AnyEntityKeepsTheEntityAndDowncastsByType) {
  std::optional<ui::Entity<Tracked>> typed = make("any");
  ui::AnyEntity any = *typed;
  ui::WeakEntity<Tracked> weak = typed->downgrade();
  // From here `any` is the one strong handle; the turn below would destroy the entity if it did
  // not count.
  typed.reset();
  t.run_until_parked();
  EXPECT_TRUE(weak.upgrade());
  EXPECT_NE(any.type_name().find("Tracked"), std::string_view::npos);
  EXPECT_TRUE(any.downcast<Tracked>());
  EXPECT_FALSE(any.downcast<Changed>());
  ui::AnyWeakEntity any_weak = any.downgrade();
  { ui::AnyEntity drop = std::move(any); }
  // The last strong handle went with the scope above, and the weak one fails at once, without
  // waiting for a turn.
  EXPECT_FALSE(any_weak.upgrade());
}

TEST_F(EntityTest, IdsAreNeverReused) {
  // The handle is a temporary gone at the end of this statement, so the turn destroys the first
  // entity before the second is made; the new id must still be greater.
  ui::EntityId first = make("one").id();
  t.run_until_parked();
  EXPECT_GT(make("two").id(), first);
}

} // namespace
