// Windows on the headless platform: opening, handles after removal, closing hooks, which
// notifications redraw which window, resizes and rem changes, the frame arena's timing,
// lazy rendering of nested views and the window that observe_new reports.
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

using namespace ui;

struct Model {
  int value = 0;
};

// Renders a full-size box and reads `model` when it has one.
struct Page {
  std::optional<Entity<Model>> model;
  int renders = 0;

  Div render(Window&, Context<Page>& cx) {
    ++renders;
    Div root = div().id("page").size_full();
    if (model) root.child(div().id("value").w(px(static_cast<float>(model->read(cx).value))));
    return root;
  }
};

Entity<Page> make_page(App& cx, std::optional<Entity<Model>> model = std::nullopt) {
  return cx.new_entity<Page>([&](Context<Page>&) { return Page{std::move(model), 0}; });
}

TEST(Window, HandleFailsAndRootIsReleasedOnceRemoved) {
  test::TestApp app;
  std::vector<WindowId> closed;
  Subscription on_closed =
      app.cx().on_window_closed([&](WindowId id, App&) { closed.push_back(id); });
  WeakEntity<Page> root;
  auto window = app.open_window<Page>({200, 100}, [&](Window&, App& cx) {
    Entity<Page> page = make_page(cx);
    root = page.downgrade();
    return page;
  });
  WindowHandle<Page> handle = window.handle();
  ASSERT_TRUE(handle.update(app.cx(), [](Page&, Window&, Context<Page>&) {}).has_value());

  window.window().remove();
  app.run_until_parked();

  Result<void> after = handle.update(app.cx(), [](Page&, Window&, Context<Page>&) {});
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error().kind(), ErrorKind::WindowNotFound);
  EXPECT_EQ(after.error().message(), "window not found");
  EXPECT_FALSE(root.upgrade().has_value());
  EXPECT_EQ(closed, std::vector<WindowId>{handle.id()});
  EXPECT_TRUE(app.cx().windows().empty());
}

TEST(Window, RemovingItselfFromItsOwnUpdateIsSafe) {
  test::TestApp app;
  auto window = app.open_window<Page>({200, 100}, [](Window&, App& cx) { return make_page(cx); });
  Result<int> r = window.handle().update(app.cx(), [](Page& page, Window& w, Context<Page>&) {
    w.remove();
    return page.renders; // the window object lives until the end of the turn
  });
  ASSERT_TRUE(r.has_value());
  app.run_until_parked();
  EXPECT_TRUE(app.cx().windows().empty());
}

TEST(Window, CloseRequestsAskTheHook) {
  struct Case {
    const char* name;
    std::optional<bool> hook_answer; // none: no hook
    bool closes;
  };
  const Case cases[] = {
      {"no hook closes", std::nullopt, true},
      {"hook says yes", true, true},
      {"hook says no", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestApp app;
    auto window = app.open_window<Page>({200, 100}, [](Window&, App& cx) { return make_page(cx); });
    int asked = 0;
    if (c.hook_answer) {
      window.window().on_should_close([&, answer = *c.hook_answer](Window&, App&) {
        ++asked;
        return answer;
      });
    }
    window.simulate_close_request();
    EXPECT_EQ(app.cx().windows().empty(), c.closes);
    EXPECT_EQ(asked, c.hook_answer ? 1 : 0);
  }
}

TEST(Window, NotifyRedrawsOnlyTheWindowsThatReadTheEntity) {
  test::TestApp app;
  Entity<Model> model = app.cx().new_entity<Model>([](Context<Model>&) { return Model{5}; });
  auto reader =
      app.open_window<Page>({200, 100}, [&](Window&, App& cx) { return make_page(cx, model); });
  auto other = app.open_window<Page>({200, 100}, [](Window&, App& cx) { return make_page(cx); });
  const auto reader_frames = reader.platform_window().frames_presented();
  const auto other_frames = other.platform_window().frames_presented();

  model.update(app.cx(), [](Model& m, Context<Model>& cx) {
    m.value = 30;
    cx.notify();
  });
  app.run_until_parked();

  EXPECT_EQ(reader.platform_window().frames_presented(), reader_frames + 1);
  EXPECT_EQ(other.platform_window().frames_presented(), other_frames);
  EXPECT_FLOAT_EQ(reader.bounds_of("value").size.width, 30);
}

// A cached view inside the root that reads one model or another, as `second` says.
struct Switching {
  Entity<Model> first, second;
  bool reads_second = false;
  Div render(Window&, Context<Switching>& cx) {
    const Entity<Model>& model = reads_second ? second : first;
    return div().id("value").h(px(10)).w(px(static_cast<float>(model.read(cx).value)));
  }
};
struct Holder {
  Entity<Switching> inner;
  Div render(Window&, Context<Holder>&) {
    return div().size_full().child(AnyView(inner).cached(style().w(px(150)).h(px(10))));
  }
};

// What the window redraws for follows what its views read now, also after a view
// rendered again reading another model in a frame whose own reads stayed the same;
// the model it no longer reads redraws nothing.
TEST(Window, NotifyRedrawsForWhatTheViewsReadNowAfterOneRenderedAgain) {
  test::TestApp app;
  Entity<Model> first = app.cx().new_entity<Model>([](Context<Model>&) { return Model{5}; });
  Entity<Model> second = app.cx().new_entity<Model>([](Context<Model>&) { return Model{7}; });
  Entity<Switching> inner = app.cx().new_entity<Switching>(
      [&](Context<Switching>&) { return Switching{first, second}; });
  auto window = app.open_window<Holder>({200, 100}, [&](Window&, App& cx) {
    return cx.new_entity<Holder>([&](Context<Holder>&) { return Holder{inner}; });
  });
  EXPECT_FLOAT_EQ(window.bounds_of("value").size.width, 5);

  inner.update(app.cx(), [](Switching& s, Context<Switching>& cx) {
    s.reads_second = true;
    cx.notify();
  });
  app.run_until_parked();
  EXPECT_FLOAT_EQ(window.bounds_of("value").size.width, 7);

  auto set = [&](Entity<Model>& model, int value) {
    model.update(app.cx(), [&](Model& m, Context<Model>& cx) {
      m.value = value;
      cx.notify();
    });
    app.run_until_parked();
  };
  const auto frames = window.platform_window().frames_presented();
  set(second, 40);
  EXPECT_EQ(window.platform_window().frames_presented(), frames + 1);
  EXPECT_FLOAT_EQ(window.bounds_of("value").size.width, 40);

  set(first, 60);
  EXPECT_EQ(window.platform_window().frames_presented(), frames + 1);
  EXPECT_FLOAT_EQ(window.bounds_of("value").size.width, 40);
}

TEST(Window, ResizeAndRemSizeLayOutAgain) {
  test::TestApp app;
  struct Sized {
    Div render(Window&, Context<Sized>&) {
      return div().size_full().child(div().id("box").w(rems(2)).h(pct(50)));
    }
  };
  auto window = app.open_window<Sized>({200, 100}, [](Window&, App& cx) {
    return cx.new_entity<Sized>([](Context<Sized>&) { return Sized{}; });
  });
  EXPECT_EQ(window.bounds_of("box"), (Bounds{{0, 0}, {32, 50}}));
  window.simulate_resize({300, 240});
  EXPECT_EQ(window.window().viewport_size(), (Size{300, 240}));
  EXPECT_EQ(window.bounds_of("box"), (Bounds{{0, 0}, {32, 120}}));
  window.set_rem_size(10);
  EXPECT_EQ(window.bounds_of("box"), (Bounds{{0, 0}, {20, 120}}));
}

// The root sits in the viewport as it always did, in the frames that render it and in
// those that keep it: full width, its content's height unless it asks for more, and its
// percentages of the viewport.
TEST(Window, TheRootKeepsItsPlaceInTheViewport) {
  struct Case {
    const char* name;
    std::function<void(Div&)> style;
    Bounds small, large; // in a 200x100 window, then in a 300x240 one, with the 5 px high
                         // view inside below what the case adds
  };
  const std::vector<Case> cases = {
      {"shorter than the viewport", [](Div& d) { d.child(div().w(px(10)).h(px(30))); },
       {{0, 0}, {200, 35}}, {{0, 0}, {300, 35}}},
      {"percentages", [](Div& d) { d.w(pct(50)).h(pct(25)); }, {{0, 0}, {100, 25}},
       {{0, 0}, {150, 60}}},
      {"growing", [](Div& d) { d.flex_grow(); }, {{0, 0}, {200, 100}}, {{0, 0}, {300, 240}}},
      {"taller than the viewport", [](Div& d) { d.child(div().w(px(10)).h(px(180))); },
       {{0, 0}, {200, 185}}, {{0, 0}, {300, 185}}},
      {"taller, clipping", [](Div& d) { d.overflow_hidden().child(div().w(px(10)).h(px(180))); },
       {{0, 0}, {200, 100}}, {{0, 0}, {300, 185}}},
      {"margins", [](Div& d) { d.m(px(5)).child(div().h(px(20))); }, {{5, 5}, {190, 25}},
       {{5, 5}, {290, 25}}},
  };
  struct Shaped {
    std::function<void(Div&)> style;
    Entity<Page> inner;
    int renders = 0;
    Div render(Window&, Context<Shaped>&) {
      ++renders;
      Div root = div().id("root").flex_col();
      style(root);
      root.child(AnyView(inner).cached(style_of_inner()));
      return root;
    }
    static StyleRefinement style_of_inner() { return ui::style().w(px(20)).h(px(5)).flex_none(); }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestApp app;
    Entity<Model> model = app.cx().new_entity<Model>([](Context<Model>&) { return Model{}; });
    auto window = app.open_window<Shaped>({200, 100}, [&](Window&, App& cx) {
      Entity<Page> inner = make_page(cx, model);
      return cx.new_entity<Shaped>([&](Context<Shaped>&) { return Shaped{c.style, inner}; });
    });
    EXPECT_EQ(window.bounds_of("root"), c.small);
    const int renders = window.update([](Shaped& s, Window&, Context<Shaped>&) { return s.renders; });
    // A frame of the view inside keeps the root, and the root's place.
    model.update(app.cx(), [](Model& m, Context<Model>& cx) {
      m.value = 3;
      cx.notify();
    });
    app.run_until_parked();
    EXPECT_EQ(window.bounds_of("value").size.width, 3);
    EXPECT_EQ(window.update([](Shaped& s, Window&, Context<Shaped>&) { return s.renders; }), renders);
    EXPECT_EQ(window.bounds_of("root"), c.small);
    window.simulate_resize({300, 240});
    EXPECT_EQ(window.bounds_of("root"), c.large);
    window.set_rem_size(10);
    EXPECT_EQ(window.bounds_of("root"), c.large);
  }
}

// An element that counts its own destruction.
class Probe final : public Element {
 public:
  explicit Probe(std::shared_ptr<int> destroyed) : destroyed_(std::move(destroyed)) {}
  Probe(Probe&&) = default;
  ~Probe() override {
    if (destroyed_) ++*destroyed_;
  }
  LayoutId request_layout(Window& window, App&) override {
    return window.request_layout(Style{}, {});
  }

 private:
  std::shared_ptr<int> destroyed_;
};

TEST(Window, ElementsLiveUntilTheNextFrameBegins) {
  test::TestApp app;
  auto destroyed = std::make_shared<int>(0);
  struct Holder {
    std::shared_ptr<int> destroyed;
    std::shared_ptr<int>* seen_at_render;
    Div render(Window&, Context<Holder>&) {
      *seen_at_render = std::make_shared<int>(*destroyed);
      return div().child(Probe(destroyed));
    }
  };
  std::shared_ptr<int> seen;
  auto window = app.open_window<Holder>({100, 100}, [&](Window&, App& cx) {
    return cx.new_entity<Holder>([&](Context<Holder>&) { return Holder{destroyed, &seen}; });
  });
  // Between frames the last frame's elements (and the closures they hold) stay alive.
  EXPECT_EQ(*destroyed, 0);
  window.draw();
  // They went when the next frame began, before its views rendered.
  EXPECT_EQ(*seen, 1);
  EXPECT_EQ(*destroyed, 1);
}

TEST(Window, OnNextFrameRunsAfterTheFrameIsPresented) {
  test::TestApp app;
  auto window = app.open_window<Page>({100, 100}, [](Window&, App& cx) { return make_page(cx); });
  const auto before = window.platform_window().frames_presented();
  std::uint64_t presented_when_called = 0;
  int calls = 0;
  window.window().on_next_frame([&](Window& w, App&) {
    ++calls;
    presented_when_called = dynamic_cast<HeadlessWindow&>(w.platform_window()).frames_presented();
  });
  app.run_until_parked();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(presented_when_called, before + 1);
  window.draw();
  EXPECT_EQ(calls, 1);
}

// Renders by a width it learns at prepaint, as a grid that fits its columns to its room.
struct Measured {
  std::shared_ptr<float> known = std::make_shared<float>(0);
  int misses_left = 1; // how many prepaints may still find the layout out of date
  int renders = 0;
  Div render(Window&, Context<Measured>& cx) {
    ++renders;
    auto weak = cx.weak_entity();
    return div()
        .size_full()
        .child(div().id(*known > 150 ? "wide" : *known > 0 ? "narrow" : "unknown").size(px(10)))
        .on_bounds([weak, known = known](Bounds bounds, Window& w, App& app) {
          (void)weak.update(app, [&](Measured& m, Context<Measured>&) {
            if (bounds.size.width == *known && m.misses_left == 0) return;
            *known = bounds.size.width;
            if (m.misses_left > 0) --m.misses_left;
            w.relayout();
          });
        });
  }
};

TEST(Window, AFrameThatLearnsASizeAtPrepaintLaysOutAgainBeforeItPaints) {
  test::TestApp app;
  auto entity = std::make_shared<std::optional<Entity<Measured>>>();
  auto window = app.open_window<Measured>({200, 100}, [entity](Window&, App& cx) {
    *entity = cx.new_entity<Measured>([](Context<Measured>&) { return Measured{}; });
    return **entity;
  });
  // The first frame presented already shows what the width says.
  EXPECT_TRUE(window.window().debug_bounds("wide"));
  EXPECT_FALSE(window.window().debug_bounds("unknown"));

  const auto presented = window.platform_window().frames_presented();
  const auto draws = [&] {
    (*entity)->update(app.cx(), [](Measured& m, Context<Measured>& cx) {
      m.misses_left = 3; // finds its layout out of date at three prepaints in a row
      cx.notify();
    });
    app.run_until_parked();
  };
  draws();
  // Each frame lays out at most twice: three misses take two frames, and the frames stop
  // once nothing is out of date.
  EXPECT_EQ(window.platform_window().frames_presented(), presented + 2);
  EXPECT_EQ((*entity)->read(app.cx()).misses_left, 0);
  EXPECT_TRUE(window.window().debug_bounds("wide"));
}

struct Child;

struct Parent {
  std::optional<Entity<Child>> child;
  int updated_by_child = 0;
  Div render(Window&, Context<Parent>&);
};

struct Child {
  WeakEntity<Parent> parent;
  EntityId seen_in_paint;
  Div render(Window&, Context<Child>& cx) {
    // The parent's render has returned by now: updating it does not re-enter.
    (void)parent.update(cx, [](Parent& p, Context<Parent>&) { ++p.updated_by_child; });
    return div().id("child").size(px(10)).child(
        canvas([](Bounds, Window&, App&) {},
               [this](Bounds, Window& w, App&) { seen_in_paint = w.current_view(); }));
  }
};

Div Parent::render(Window&, Context<Parent>&) {
  return div().id("parent").child(*child);
}

TEST(Window, NestedViewsRenderDuringLayoutAndMayUpdateTheirOwner) {
  test::TestApp app;
  std::optional<Entity<Child>> child_handle;
  auto window = app.open_window<Parent>({100, 100}, [&](Window&, App& cx) {
    return cx.new_entity<Parent>([&](Context<Parent>& pcx) {
      Entity<Child> child = pcx.app().new_entity<Child>([&](Context<Child>&) {
        return Child{pcx.weak_entity(), {}};
      });
      child_handle = child;
      return Parent{child, 0};
    });
  });
  EXPECT_EQ(window.update([](Parent& p, Window&, Context<Parent>&) { return p.updated_by_child; }),
            1);
  EXPECT_EQ(child_handle->read(app.cx()).seen_in_paint, child_handle->id());
  // The child's id path runs through both views' scopes.
  EXPECT_EQ(window.bounds_of("child"), (Bounds{{0, 0}, {10, 10}}));
}

TEST(Window, ObserveNewReportsTheWindowThatMadeTheEntity) {
  test::TestApp app;
  std::vector<std::optional<WindowId>> seen;
  Subscription watch = app.cx().observe_new<Model>([&](Model&, Window* w, Context<Model>&) {
    seen.push_back(w ? std::optional(w->id()) : std::nullopt);
  });
  std::vector<Entity<Model>> kept; // a released entity is not reported
  auto window = app.open_window<Page>({100, 100}, [&](Window&, App& cx) {
    kept.push_back(cx.new_entity<Model>([](Context<Model>&) { return Model{}; }));
    return make_page(cx);
  });
  kept.push_back(app.cx().new_entity<Model>([](Context<Model>&) { return Model{}; }));
  app.run_until_parked();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], window.handle().id());
  EXPECT_EQ(seen[1], std::nullopt);
}

} // namespace
