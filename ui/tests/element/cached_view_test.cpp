// Cached views: a cached view keeps its element tree and layout while it is clean, and
// renders again only when it, an entity it read, or window state it read changes. What
// it registers in prepaint and paint (listeners, hitboxes, keyed state) stays current in
// the frames it does not render.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

using namespace ui;

struct Model {
  int value = 0;
};

// An island: counts its renders, reads the model when it has one, and registers a
// window mouse listener in paint that logs the clicks inside its box.
struct Island {
  std::string name;
  std::optional<Entity<Model>> model;
  float height = 20;
  int renders = 0;
  std::shared_ptr<std::vector<std::string>> clicks = std::make_shared<std::vector<std::string>>();
  Fn<void(Window&, App&)> reads_in_render; // window state the island reads, if any

  Div render(Window& window, Context<Island>& cx) {
    ++renders;
    if (reads_in_render) reads_in_render(window, cx);
    const int value = model ? model->read(cx).value : 0;
    auto log = clicks;
    std::string label = name + " " + std::to_string(value);
    return div()
        .id(SharedString(name))
        .w(px(100))
        .h(px(height))
        .child(canvas([](Bounds, Window&, App&) {},
                      [log, label](Bounds bounds, Window& w, App&) {
                        w.on_mouse_event<MouseDownEvent>(
                            [log, label, bounds](const MouseDownEvent& e, DispatchPhase phase,
                                                 Window&, App&) {
                              if (phase == DispatchPhase::Bubble && bounds.contains(e.position))
                                log->push_back(label);
                            });
                      })
                   .size_full());
  }
};

// A cached parent holding two cached islands in a column.
struct Parent {
  Entity<Island> a, b;
  int renders = 0;
  Div render(Window&, Context<Parent>&) {
    ++renders;
    return div()
        .id("parent")
        .flex_col()
        .child(AnyView(a).cached(style().w(px(100))))
        .child(AnyView(b).cached(style().w(px(100))))
        .child(div().id("below").w(px(100)).h(px(10)));
  }
};

// The window's root: a spacer of a given width, then the cached parent.
struct Shell {
  Entity<Parent> parent;
  float spacer = 0;
  Div render(Window&, Context<Shell>&) {
    return div()
        .size_full()
        .child(div().w(px(spacer)).h(px(1)))
        .child(AnyView(parent).cached(style().w(px(100)).h(px(100))));
  }
};

struct Fixture {
  test::TestApp app;
  Entity<Model> model = app.cx().new_entity<Model>([](Context<Model>&) { return Model{}; });
  Entity<Island> a = island("a", model);
  Entity<Island> b = island("b", std::nullopt);
  Entity<Parent> parent = app.cx().new_entity<Parent>([&](Context<Parent>&) {
    return Parent{a, b};
  });
  test::TestWindow<Shell> window = app.open_window<Shell>({300, 200}, [&](Window&, App& cx) {
    return cx.new_entity<Shell>([&](Context<Shell>&) { return Shell{parent}; });
  });

  Entity<Island> island(std::string name, std::optional<Entity<Model>> reads) {
    return app.cx().new_entity<Island>(
        [&](Context<Island>&) { return Island{.name = name, .model = reads}; });
  }
  // Renders of the parent, island a and island b.
  std::vector<int> renders() {
    return {parent.read(app.cx()).renders, a.read(app.cx()).renders, b.read(app.cx()).renders};
  }
  template <class V> void notify(const Entity<V>& view) {
    view.update(app.cx(), [](V&, Context<V>& cx) { cx.notify(); });
    app.run_until_parked();
  }
  std::vector<std::string> clicks(const Entity<Island>& island) {
    return *island.read(app.cx()).clicks;
  }
};

TEST(CachedViews, AnIslandRendersAgainOnlyWhenItOrAnEntityItReadNotifies) {
  Fixture f;
  EXPECT_EQ(f.renders(), (std::vector<int>{1, 1, 1}));

  f.notify(f.b); // the island itself
  EXPECT_EQ(f.renders(), (std::vector<int>{1, 1, 2}));

  f.model.update(f.app.cx(), [](Model& m, Context<Model>& cx) {
    m.value = 7;
    cx.notify();
  });
  f.app.run_until_parked(); // an entity island a read
  EXPECT_EQ(f.renders(), (std::vector<int>{1, 2, 2}));

  f.notify(f.parent); // the parent renders; its islands keep their trees
  EXPECT_EQ(f.renders(), (std::vector<int>{2, 2, 2}));

  f.window.draw(); // a frame for the window's own sake renders nothing cached
  EXPECT_EQ(f.renders(), (std::vector<int>{2, 2, 2}));
}

// A cached view its parent stops drawing goes with its kept tree, in a frame that visits
// the view beside it twice (laid out, then taken over): nothing holds its entity after.
TEST(CachedViews, AViewLeftOutGoesWhileTheViewBesideItIsTakenOver) {
  struct Holder {
    std::vector<Entity<Island>> shown;
    Div render(Window&, Context<Holder>&) {
      Div column = div().flex_col();
      for (const Entity<Island>& island : shown)
        column.child(AnyView(island).cached(style().w(px(100))));
      return column;
    }
  };
  test::TestApp app;
  std::vector<Entity<Island>> islands;
  for (const char* name : {"kept", "left out"})
    islands.push_back(
        app.cx().new_entity<Island>([&](Context<Island>&) { return Island{.name = name}; }));
  const WeakEntity<Island> kept = islands[0].downgrade(), left_out = islands[1].downgrade();
  auto window = app.open_window<Holder>({200, 200}, [&](Window&, App& cx) {
    return cx.new_entity<Holder>([&](Context<Holder>&) { return Holder{islands}; });
  });
  islands.clear();
  window.draw();
  window.update([](Holder& h, Window&, Context<Holder>& cx) {
    h.shown.pop_back();
    cx.notify();
  });
  app.run_until_parked();
  EXPECT_EQ(kept.upgrade()->read(app.cx()).renders, 1);
  EXPECT_FALSE(left_out.upgrade().has_value());
}

TEST(CachedViews, PaintTimeListenersOfAKeptTreeKeepWorking) {
  Fixture f;
  f.notify(f.a); // frames in which b is not rendered
  f.notify(f.parent);
  ASSERT_EQ(f.b.read(f.app.cx()).renders, 1);
  // b stands below a: a is 20 px high.
  f.window.simulate_mouse_down({50, 30});
  f.window.simulate_mouse_up({50, 30});
  f.window.simulate_mouse_down({50, 5});
  f.window.simulate_mouse_up({50, 5});
  EXPECT_EQ(f.clicks(f.b), (std::vector<std::string>{"b 0"}));
  EXPECT_EQ(f.clicks(f.a), (std::vector<std::string>{"a 0"}));
  EXPECT_EQ(f.b.read(f.app.cx()).renders, 1);
}

TEST(CachedViews, AKeptTreeMovesWithItsBoxAndFollowsTheSizeOfATreeInside) {
  Fixture f;
  EXPECT_EQ(f.window.bounds_of("b"), (Bounds{{0, 20}, {100, 20}}));
  // The shell renders with a wider spacer: the parent's box moves, its tree is kept.
  f.window.update([](Shell& s, Window&, Context<Shell>& cx) {
    s.spacer = 40;
    cx.notify();
  });
  EXPECT_EQ(f.renders(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(f.window.bounds_of("b"), (Bounds{{40, 20}, {100, 20}}));
  f.window.simulate_mouse_down({90, 30});
  EXPECT_EQ(f.clicks(f.b), (std::vector<std::string>{"b 0"}));

  // Island a grows: the parent is laid out again around it without rendering.
  f.a.update(f.app.cx(), [](Island& i, Context<Island>& cx) {
    i.height = 50;
    cx.notify();
  });
  f.app.run_until_parked();
  EXPECT_EQ(f.renders(), (std::vector<int>{1, 2, 1}));
  EXPECT_EQ(f.window.bounds_of("b"), (Bounds{{40, 50}, {100, 20}}));
  EXPECT_EQ(f.window.bounds_of("below"), (Bounds{{40, 70}, {100, 10}}));
}

struct Case {
  const char* what;
  std::function<void(Window&, App&)> read; // what the island reads while it renders
  std::function<void(Fixture&)> change;    // then this happens
  bool renders_again;
  bool everything = false; // every cached view renders again, not only those that read
};

TEST(CachedViews, WindowChangesRenderTheViewsThatDependOnThem) {
  auto nothing = [](Window&, App&) {};
  const std::vector<Case> cases = {
      {"rem size", nothing, [](Fixture& f) { f.window.set_rem_size(20); }, true, true},
      {"scale", nothing, [](Fixture& f) { f.window.simulate_scale(2); }, true, true},
      {"refresh of every window (a theme)", nothing,
       [](Fixture& f) {
         f.app.cx().refresh_windows();
         f.app.run_until_parked();
       },
       true, true},
      {"resize, size read", [](Window& w, App&) { (void)w.viewport_size(); },
       [](Fixture& f) {
         f.window.simulate_resize({320, 220});
       },
       true},
      {"resize, size not read", nothing,
       [](Fixture& f) {
         f.window.simulate_resize({320, 220});
       },
       false},
      {"activation, read", [](Window& w, App&) { (void)w.is_window_active(); },
       [](Fixture& f) { f.window.simulate_activation(false); }, true},
      {"activation, not read", nothing, [](Fixture& f) { f.window.simulate_activation(false); },
       false},
      {"appearance, read", [](Window& w, App&) { (void)w.appearance(); },
       [](Fixture& f) { f.window.simulate_appearance(Appearance::Dark); }, true},
      {"focus, read", [](Window& w, App&) { (void)w.focused(); },
       [](Fixture& f) {
         FocusHandle handle = f.app.cx().focus_handle();
         f.window.update([&](Shell&, Window& w, Context<Shell>&) { w.focus(handle); });
       },
       true},
      {"modality, read", [](Window& w, App&) { (void)w.last_input_was_keyboard(); },
       [](Fixture& f) { f.window.simulate_keystrokes("a"); }, true},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.b.update(f.app.cx(), [&](Island& i, Context<Island>& cx) {
      i.reads_in_render = [read = c.read](Window& w, App& a) { read(w, a); };
      cx.notify();
    });
    f.app.run_until_parked();
    ASSERT_EQ(f.b.read(f.app.cx()).renders, 2) << c.what;
    c.change(f);
    f.window.draw();
    EXPECT_EQ(f.b.read(f.app.cx()).renders, c.renders_again ? 3 : 2) << c.what;
    EXPECT_EQ(f.a.read(f.app.cx()).renders, c.everything ? 2 : 1) << c.what;
  }
}

// A view whose tree the test builds, inside a cached holder that sets the text colour.
struct Probe {
  Fn<Div(Window&, Context<Probe>&)> build;
  int renders = 0;
  Div render(Window& window, Context<Probe>& cx) {
    ++renders;
    return build(window, cx);
  }
};

struct Holder {
  Entity<Probe> probe;
  Div render(Window&, Context<Holder>&) {
    return div()
        .text_color(rgb(0xcc2200))
        .child(AnyView(probe).cached(style().w(px(100)).h(px(40))));
  }
};

struct ProbeFixture {
  test::TestApp app;
  Entity<Probe> probe;
  Entity<Holder> holder;
  std::optional<test::TestWindow<Holder>> window;

  explicit ProbeFixture(Fn<Div(Window&, Context<Probe>&)> build)
      : probe(app.cx().new_entity<Probe>(
            [&](Context<Probe>&) { return Probe{.build = std::move(build)}; })),
        holder(app.cx().new_entity<Holder>([&](Context<Holder>&) { return Holder{probe}; })) {
    window.emplace(app.open_window<Holder>({200, 100}, [&](Window&, App& cx) {
      (void)cx;
      return holder;
    }));
  }
  int renders() { return probe.read(app.cx()).renders; }
  template <class V> void notify(const Entity<V>& view) {
    view.update(app.cx(), [](V&, Context<V>& cx) { cx.notify(); });
    app.run_until_parked();
  }
};

TEST(CachedViews, AKeptTreeKeepsItsKeyedStateAndRendersInPlaceFromACleanParent) {
  auto seen = std::make_shared<std::vector<EntityId>>();
  ProbeFixture f([seen](Window& w, Context<Probe>& cx) {
    Entity<Model> kept =
        w.use_keyed_state<Model>("kept", cx, [](Context<Model>&) { return Model{}; });
    seen->push_back(kept.id());
    return div().size_full().child(text("label").id("label"));
  });
  ASSERT_EQ(seen->size(), 1u);
  // Frames in which the probe is not rendered keep its keyed state.
  f.notify(f.holder);
  f.window->draw();
  EXPECT_EQ(f.renders(), 1);
  // Rendered from inside its clean holder: the same place, the same state, the colour
  // it inherits.
  f.notify(f.probe);
  EXPECT_EQ(f.renders(), 2);
  ASSERT_EQ(seen->size(), 2u);
  EXPECT_EQ((*seen)[1], (*seen)[0]);
  ASSERT_EQ(f.window->scene().text_runs().size(), 1u);
  EXPECT_EQ(f.window->scene().text_runs()[0].color, rgb(0xcc2200));
}

TEST(CachedViews, DeferredElementsAndAnimationFramesRenderTheViewAgain) {
  {
    ProbeFixture f([](Window&, Context<Probe>&) {
      return div().size_full().child(deferred(div().id("overlay").size(px(10)).bg(white())));
    });
    f.notify(f.holder);
    EXPECT_EQ(f.renders(), 2); // its overlay lives one frame: the view renders each frame
    EXPECT_EQ(f.window->bounds_of("overlay").size, (Size{10, 10}));
  }
  {
    auto frames = std::make_shared<int>(2);
    ProbeFixture f([frames](Window& w, Context<Probe>&) {
      if (*frames > 0) {
        --*frames;
        w.request_animation_frame();
      }
      return div().size_full();
    });
    for (int i = 0; i < 4; ++i)
      f.app.advance_clock(std::chrono::milliseconds(20));
    EXPECT_EQ(f.renders(), 3); // the first frame and the two it asked for
  }
}

TEST(CachedViews, OnlyHoverStylesThatChangeLayoutRenderTheViewAgain) {
  ProbeFixture f([](Window&, Context<Probe>&) {
    return div()
        .flex_col()
        .child(div().id("grows").w(px(20)).h(px(10)).hover(style().h(px(30))))
        .child(div().id("tints").w(px(20)).h(px(10)).bg(black()).hover(style().bg(white())));
  });
  // Over the one that tints: painted over the kept tree, no render.
  f.window->simulate_mouse_move({5, 15});
  EXPECT_EQ(f.renders(), 1);
  const Quad* tint = test::quad_at(f.window->scene(), {5, 15});
  ASSERT_NE(tint, nullptr);
  EXPECT_EQ(tint->background, Fill(white()));
  // Over the one that grows: rendered again, laid out taller.
  f.window->simulate_mouse_move({5, 5});
  EXPECT_GE(f.renders(), 2);
  EXPECT_EQ(f.window->bounds_of("grows").size.height, 30);
}

TEST(CachedViews, AListSizedByItsRowsSettlesInsideACachedView) {
  // The list measures its rows at prepaint and needs one more layout for its height.
  ListState rows(3);
  ProbeFixture f([rows](Window&, Context<Probe>&) {
    return div().flex_col().child(
        list(rows, [](std::size_t i, Window&, App&) {
          return into_any_element(
              div().id(ElementId("row", static_cast<std::int64_t>(i))).h(px(10)));
        }).id("rows"));
  });
  EXPECT_EQ(f.window->bounds_of("rows").size.height, 30);
  const int settled = f.renders();
  f.notify(f.holder);
  EXPECT_EQ(f.renders(), settled);
}

// A view built from a scroll position (a header that collapses as the rows move) renders
// again when the wheel moves the container, though the pointer stays where it was.
TEST(CachedViews, AWheelThatMovesAScrollContainerRendersTheViewBuiltFromItsOffset) {
  ScrollHandle scroll;
  ProbeFixture f([scroll](Window&, Context<Probe>&) {
    const bool moved = scroll.offset().y < 0;
    Div rows = div();
    rows.id("rows").w(px(100)).h(px(20)).overflow_y_scroll().track_scroll(scroll);
    rows.child(div().w(px(100)).h(px(200)));
    return div()
        .flex_col()
        .child(div().id(moved ? "collapsed" : "open").w(px(100)).h(px(moved ? 5 : 20)))
        .child(std::move(rows));
  });
  ASSERT_TRUE(f.window->window().debug_bounds("open"));
  const int before = f.renders();
  f.window->simulate_scroll({50, 30}, ScrollDelta{ScrollDelta::Unit::Pixels, {0, -40}});
  EXPECT_LT(scroll.offset().y, 0);
  EXPECT_GT(f.renders(), before);
  EXPECT_TRUE(f.window->window().debug_bounds("collapsed"));
  EXPECT_FALSE(f.window->window().debug_bounds("open"));
}

// The wheel renders the cached views around the container it moves that read its
// position (the page), and walks the view that holds the container, its content at the
// new position; not the views beside them (a player bar).
TEST(CachedViews, AWheelRendersTheViewsAroundTheContainerItMovesNotTheViewsBeside) {
  struct Row {
    Entity<Probe> page, bar;
    Div render(Window&, Context<Row>&) {
      return div()
          .flex_col()
          .size_full()
          .child(AnyView(page).cached(style().w(px(100)).h(px(40))))
          .child(AnyView(bar).cached(style().w(px(100)).h(px(20))));
    }
  };
  test::TestApp app;
  ScrollHandle scroll;
  auto probe = [&](Fn<Div(Window&, Context<Probe>&)> build) {
    return app.cx().new_entity<Probe>(
        [&](Context<Probe>&) { return Probe{.build = std::move(build)}; });
  };
  Entity<Probe> inner = probe([scroll](Window&, Context<Probe>&) {
    Div rows = div();
    rows.id("rows").w(px(100)).h(px(20)).overflow_y_scroll().track_scroll(scroll);
    rows.child(div().id("content").w(px(100)).h(px(200)));
    return rows;
  });
  Entity<Probe> page = probe([inner, scroll](Window&, Context<Probe>&) {
    const bool moved = scroll.offset().y < 0;
    return div()
        .flex_col()
        .child(div().id(moved ? "collapsed" : "open").w(px(100)).h(px(20)))
        .child(AnyView(inner).cached(style().w(px(100)).h(px(20))));
  });
  auto bar_paints = std::make_shared<int>(0);
  Entity<Probe> bar = probe([bar_paints](Window&, Context<Probe>&) {
    return div().id("bar").size_full().child(
        canvas([](Bounds, Window&, App&) {}, [bar_paints](Bounds, Window&, App&) { ++*bar_paints; })
            .size_full());
  });
  test::TestWindow<Row> window = app.open_window<Row>({200, 100}, [&](Window&, App& cx) {
    return cx.new_entity<Row>([&](Context<Row>&) { return Row{page, bar}; });
  });
  auto renders = [&](const Entity<Probe>& view) { return view.read(app.cx()).renders; };
  const Bounds rows = window.bounds_of("rows");
  window.simulate_mouse_move(rows.center());
  const int inner_before = renders(inner), page_before = renders(page),
            bar_before = renders(bar), bar_painted = *bar_paints;
  window.simulate_scroll(rows.center(), ScrollDelta{ScrollDelta::Unit::Pixels, {0, -40}});
  EXPECT_EQ(scroll.offset().y, -40);
  EXPECT_EQ(renders(inner), inner_before);
  EXPECT_EQ(window.bounds_of("content").origin.y, window.bounds_of("rows").origin.y - 40);
  EXPECT_GT(renders(page), page_before);
  EXPECT_TRUE(window.window().debug_bounds("collapsed"));
  EXPECT_EQ(renders(bar), bar_before);
  // Nothing new under the pointer: the bar's paint is taken over, not walked.
  EXPECT_EQ(*bar_paints, bar_painted);
  // A wheel over the bar, which has no container to move, renders nothing.
  const int page_now = renders(page);
  window.simulate_scroll(window.bounds_of("bar").center(),
                         ScrollDelta{ScrollDelta::Unit::Pixels, {0, -40}});
  EXPECT_EQ(renders(page), page_now);
  EXPECT_EQ(renders(bar), bar_before);
}

} // namespace
