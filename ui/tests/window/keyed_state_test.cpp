// Keyed state: which paths share an entity, how long it lives, that its notify redraws
// the window, and the misuse that aborts. Element state follows the same lifetime.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

using namespace ui;

// Draws small views whose render asks the window for state by key, then compares entity ids and
// weak handles across frames to see which state was kept. Views store the handles they get, so a
// test reads them back through an update after the frame. A strong handle left in a view would
// keep an entity alive by itself, so the lifetime tests clear or downgrade those handles before
// they check an upgrade. The order of frames matters: state goes only after a frame that was drawn
// without visiting it.
struct Hover {
  bool on = false;
};

// A card keys its state by the same name under its own id.
Div card(Window& window, App& cx, ElementId id, std::vector<Entity<Hover>>& out) {
  // The id scope is what separates the cards: "hover" is the same literal for both, and only the
  // path around it differs, by card 0 or card 1.
  return window.with_id(id, [&] {
    out.push_back(
        window.use_keyed_state<Hover>("hover", cx, [](Context<Hover>&) { return Hover{}; }));
    return div().id(id).size(px(10));
  });
}

struct Cards {
  int count = 2;
  // Strong handles from the latest render, indexed by card number. They hold the entities too, so
  // a test about lifetime must empty this first.
  std::vector<Entity<Hover>> seen;
  Div render(Window& window, Context<Cards>& cx) {
    // Without this, each redraw would append to the old handles, so index 1 would still name a
    // card of the first frame and dropped state would stay alive.
    seen.clear();
    Div root = div();
    for (int i = 0; i < count; ++i)
      root.child(card(window, cx, ElementId("card", i), seen));
    return root;
  }
};

TEST(KeyedState, SameKeyUnderDifferentIdsGivesDifferentEntities) {
  test::TestApp app;
  auto window = app.open_window<Cards>({100, 100}, [](Window&, App& cx) {
    return cx.new_entity<Cards>([](Context<Cards>&) { return Cards{}; });
  });
  auto seen = [&] {
    return window.update([](Cards& c, Window&, Context<Cards>&) { return c.seen; });
  };
  std::vector<Entity<Hover>> first = seen();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_NE(first[0].id(), first[1].id());

  // Draws a second frame with nothing changed, so equal ids below mean that the state was found
  // again rather than made anew.
  window.draw();
  std::vector<Entity<Hover>> second = seen();
  EXPECT_EQ(second[0].id(), first[0].id());
  EXPECT_EQ(second[1].id(), first[1].id());
}

// Neither cell opens an id scope of its own, and both use the key "hover", so only the view
// instance can tell the two paths apart.
TEST(KeyedState, TwoInstancesOfOneViewKeepTheirStateApart) {
  struct Cell {
    // Empty until the first render, so it may be dereferenced only after the window has drawn.
    std::optional<Entity<Hover>> state;
    Div render(Window& window, Context<Cell>& cx) {
      state = window.use_keyed_state<Hover>("hover", cx, [](Context<Hover>&) { return Hover{}; });
      return div().size(px(4));
    }
  };
  struct Grid {
    std::vector<Entity<Cell>> cells;
    Div render(Window&, Context<Grid>&) { return div().children(cells); }
  };
  test::TestApp app;
  auto window = app.open_window<Grid>({100, 100}, [](Window&, App& cx) {
    return cx.new_entity<Grid>([](Context<Grid>& gcx) {
      Grid grid;
      for (int i = 0; i < 2; ++i)
        grid.cells.push_back(gcx.app().new_entity<Cell>([](Context<Cell>&) { return Cell{}; }));
      return grid;
    });
  });
  auto ids = window.update([](Grid& g, Window&, Context<Grid>& cx) {
    return std::pair(g.cells[0].read(cx).state->id(), g.cells[1].read(cx).state->id());
  });
  EXPECT_NE(ids.first, ids.second);
}

TEST(KeyedState, LivesWhileEveryFrameVisitsItAndGoesAfterOneThatDoesNot) {
  test::TestApp app;
  auto window = app.open_window<Cards>({100, 100}, [](Window&, App& cx) {
    return cx.new_entity<Cards>([](Context<Cards>&) { return Cards{}; });
  });
  // Weak, so that the test's own handle does not keep the entity alive and hide a missing release.
  WeakEntity<Hover> second =
      window.update([](Cards& c, Window&, Context<Cards>&) { return c.seen[1].downgrade(); });
  // Drop the view's own handles so that only the window's keyed state holds them.
  auto shrink = [&](int count) {
    window.update([count](Cards& c, Window&, Context<Cards>& cx) {
      c.count = count;
      c.seen.clear();
      cx.notify();
    });
  };
  // The count stays at 2, but the view's handles are cleared before the redraw: the entity can
  // survive only because the window holds it between the frames.
  shrink(2);
  EXPECT_TRUE(second.upgrade().has_value());
  // This frame visits card 0 alone, so the state of card 1 is let go once the frame is done.
  shrink(1);
  EXPECT_FALSE(second.upgrade().has_value());
  shrink(2);
  WeakEntity<Hover> again =
      window.update([](Cards& c, Window&, Context<Cards>&) { return c.seen[1].downgrade(); });
  // The path is the same as before, yet the entity is a new one: coming back does not revive the
  // dropped state.
  EXPECT_NE(again.id(), second.id());
}

// State comes and goes under one view while a clean view beside it, drawn from its kept
// output frame after frame, keeps its own: that stays, what a frame left out goes, and
// what comes back is new, however often entries are dropped and made again.
TEST(KeyedState, AKeptViewsStateStaysWhileStateBesideItComesAndGoes) {
  struct Keeper {
    WeakEntity<Hover> state; // only the window holds it
    Div render(Window& window, Context<Keeper>& cx) {
      // Runs only when this view is really rendered. If its state were lost and made again, the id
      // stored here would change, which the loop in the test checks against the first one.
      state = window.use_keyed_state<Hover>("kept", cx, [](Context<Hover>&) { return Hover{}; })
                  .downgrade();
      return div().size(px(5));
    }
  };
  struct Both {
    Entity<Keeper> keeper;
    Entity<Cards> cards;
    Div render(Window&, Context<Both>&) {
      return div()
          .flex_col()
          .child(AnyView(keeper).cached(style().w(px(5)).h(px(5))))
          .child(AnyView(cards).cached(style().w(px(50)).h(px(50))));
    }
  };
  test::TestApp app;
  Entity<Keeper> keeper = app.cx().new_entity<Keeper>([](Context<Keeper>&) { return Keeper{}; });
  Entity<Cards> cards = app.cx().new_entity<Cards>([](Context<Cards>&) { return Cards{}; });
  auto window = app.open_window<Both>({100, 100}, [&](Window&, App& cx) {
    return cx.new_entity<Both>([&](Context<Both>&) { return Both{keeper, cards}; });
  });
  // Taken after the window opened, because the field is set only by the first render.
  const WeakEntity<Hover> kept = keeper.read(app.cx()).state;
  auto set_count = [&](int count) {
    cards.update(app.cx(), [count](Cards& c, Context<Cards>& cx) {
      c.count = count;
      cx.notify();
    });
    // The update goes through the app rather than the window, so the redraw has to be run before
    // the new handles are read.
    app.run_until_parked();
    // Only the window's keyed state holds the cards' entities.
    return cards.update(app.cx(), [](Cards& c, Context<Cards>&) {
      std::vector<WeakEntity<Hover>> weak;
      for (const Entity<Hover>& e : c.seen)
        weak.push_back(e.downgrade());
      // Clearing without a notify leaves the frame as it is and only drops the view's share of
      // ownership.
      c.seen.clear();
      return weak;
    });
  };
  std::vector<WeakEntity<Hover>> before = set_count(3);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    // Draws 1 card in even rounds and 2 in odd ones. Round 0 drops cards 1 and 2, round 1 only
    // card 2, while card 0 is visited by every frame.
    set_count(1 + round % 2);
    for (std::size_t i = 1 + round % 2; i < before.size(); ++i)
      EXPECT_FALSE(before[i].upgrade().has_value()) << "card " << i;
    EXPECT_TRUE(before[0].upgrade().has_value());
    std::vector<WeakEntity<Hover>> after = set_count(3);
    ASSERT_EQ(after.size(), 3u);
    // Starts at the first card that was left out, the same bound as in the loop above; card 0 is
    // checked for the opposite.
    for (std::size_t i = 1 + round % 2; i < after.size(); ++i)
      EXPECT_NE(after[i].id(), before[i].id()) << "card " << i;
    EXPECT_EQ(after[0].id(), before[0].id());
    EXPECT_TRUE(kept.upgrade().has_value());
    EXPECT_EQ(keeper.read(app.cx()).state.id(), kept.id());
    // The next round must compare with the entities just made; the older handles are already dead
    // and would pass the release check without proving anything.
    before = std::move(after);
  }
}

TEST(KeyedState, ItsNotifyRedrawsTheWindow) {
  struct Lamp {
    int renders = 0;
    std::optional<Entity<Hover>> state;
    Div render(Window& window, Context<Lamp>& cx) {
      ++renders;
      state = window.use_keyed_state<Hover>("lamp", cx, [](Context<Hover>&) { return Hover{}; });
      return div().bg(state->read(cx).on ? white() : black()).size(px(5));
    }
  };
  test::TestApp app;
  auto window = app.open_window<Lamp>({100, 100}, [](Window&, App& cx) {
    return cx.new_entity<Lamp>([](Context<Lamp>&) { return Lamp{}; });
  });
  Entity<Hover> state = window.update([](Lamp& l, Window&, Context<Lamp>&) { return *l.state; });
  // Updates the state entity directly, without touching the view or the window, so the redraw can
  // come only from this notify.
  state.update(app.cx(), [](Hover& h, Context<Hover>& cx) {
    h.on = true;
    cx.notify();
  });
  app.run_until_parked();
  // One render from opening and one from the notify.
  EXPECT_EQ(window.update([](Lamp& l, Window&, Context<Lamp>&) { return l.renders; }), 2);
  // The root div's background is the first primitive of the scene, so its colour shows that the
  // second render read the changed state.
  const Quad& quad = std::get<Quad>(window.scene().primitives()[0]);
  EXPECT_EQ(quad.background, Fill(white()));
}

TEST(ElementState, KeepsTheValueWhileVisited) {
  struct Ticker {
    bool show = true;
    // Never cleared, so it records the counter over all frames in which it was visited.
    std::vector<int> seen;
    Div render(Window& window, Context<Ticker>&) {
      if (show) {
        seen.push_back(
            window.with_element_state<int>("ticks", [](std::optional<int> previous, Window&) {
              // A missing previous value counts as 0, so a fresh start shows up as a 1.
              int next = previous.value_or(0) + 1;
              return std::pair(next, next);
            }));
      }
      return div();
    }
  };
  test::TestApp app;
  auto window = app.open_window<Ticker>({100, 100}, [](Window&, App& cx) {
    return cx.new_entity<Ticker>([](Context<Ticker>&) { return Ticker{}; });
  });
  window.draw();
  // Hiding and showing are separate updates so that a frame without the visit is drawn between
  // them. The values run 1 on opening, 2 on the extra draw, none while hidden, then 1 again.
  window.update([](Ticker& t, Window&, Context<Ticker>& cx) {
    t.show = false;
    cx.notify();
  });
  window.update([](Ticker& t, Window&, Context<Ticker>& cx) {
    t.show = true;
    cx.notify();
  });
  EXPECT_EQ(window.update([](Ticker& t, Window&, Context<Ticker>&) { return t.seen; }),
            (std::vector<int>{1, 2, 1}));
}

// Asks for one key twice in the same render with different types, so the second call meets an
// entry that holds a Hover.
struct Mixed {
  Div render(Window& window, Context<Mixed>& cx) {
    window.use_keyed_state<Hover>("k", cx, [](Context<Hover>&) { return Hover{}; });
    window.use_keyed_state<int>("k", cx, [](Context<int>&) { return 0; });
    return div();
  }
};

// The app is built inside the death statement, and opening the window is enough to trigger the
// abort, since that renders the view.
TEST(KeyedStateDeathTest, AnotherTypeUnderTheSamePathAborts) {
  EXPECT_DEATH(
      {
        test::TestApp app;
        app.open_window<Mixed>({10, 10}, [](Window&, App& cx) {
          return cx.new_entity<Mixed>([](Context<Mixed>&) { return Mixed{}; });
        });
      },
      "keyed state at .*k.* holds .*Hover.*int was asked for");
}

#ifndef NDEBUG
// A hover style on a div that has no id, the one thing the expected message asks for.
struct Unnamed {
  Div render(Window&, Context<Unnamed>&) { return div().hover(style().bg(white())); }
};

TEST(KeyedStateDeathTest, StateStyleWithoutAnIdAbortsInDebugBuilds) {
  EXPECT_DEATH(
      {
        test::TestApp app;
        app.open_window<Unnamed>({10, 10}, [](Window&, App& cx) {
          return cx.new_entity<Unnamed>([](Context<Unnamed>&) { return Unnamed{}; });
        });
      },
      "needs an id");
}
#endif

} // namespace
