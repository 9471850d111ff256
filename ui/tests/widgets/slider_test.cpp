// The slider through real dispatch: presses and drags on its track move it and emit
// Change, the release emits Release, and the owner's writes emit nothing.
#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>
#include <ui/widgets/slider.hpp>

namespace {

using namespace ui;
using widgets::SliderEvent;
using widgets::SliderState;

// Tests a single and a range slider placed in one panel. The fixture opens the window and keeps
// handles to both slider states, so a test can configure them directly, press and drag at
// fractions of a track, and read the values back. The panel subscribes to the single slider and
// records each event together with the value at that moment. Events of the range slider are not
// recorded, so the range checks rest on its values.
struct Panel {
  Entity<SliderState> single;
  Entity<SliderState> range;
  std::vector<SliderEvent> events;
  std::vector<float> values_at_change;
  // Kept in the panel so the subscription lasts as long as the view that records the events.
  std::vector<Subscription> subscriptions;

  Panel(Context<Panel>& cx) : single(SliderState::make(cx.app())), range(SliderState::make(cx.app(), true)) {
    subscriptions.push_back(cx.subscribe<SliderEvent>(
        single, [](Panel& p, Entity<SliderState> s, const SliderEvent& e, Context<Panel>& c) {
          p.events.push_back(e);
          // Read inside the handler, which shows that the state already holds the new value when
          // the event arrives. Release is recorded here too, not just Change.
          p.values_at_change.push_back(s.read(c.app()).value());
        }));
  }
  Div render(Window&, Context<Panel>& cx) {
    return div()
        .flex_col()
        .p(px(10))
        .gap(px(10))
        .child(div().w(px(200)).child(widgets::slider(single, "single", cx)))
        .child(div().w(px(200)).child(widgets::slider(range, "range", cx)));
  }
};

class SliderTest : public ::testing::Test {
 protected:
  SliderTest() {
    // Opened in the body, once app exists; window, single and range are optional because they can
    // only be filled from here on.
    window.emplace(app.open_window<Panel>({300, 200}, [](Window&, App& cx) {
      return cx.new_entity<Panel>([](Context<Panel>& c) { return Panel(c); });
    }));
    window->update([&](Panel& p, Window&, Context<Panel>&) {
      single.emplace(p.single);
      range.emplace(p.range);
    });
  }
  std::vector<SliderEvent> events() {
    return window->update([](Panel& p, Window&, Context<Panel>&) { return p.events; });
  }
  // A point at `fraction` along a track.
  Point at(std::string_view id, float fraction) {
    // Uses the laid-out bounds, so it needs a drawn frame. On a track 200 px wide, 0.2 lies 40 px
    // from the left edge, at mid height.
    Bounds b = window->bounds_of(id);
    return {b.origin.x + fraction * b.size.width, b.center().y};
  }
  // Runs f inside an entity update, which supplies the Context that configure, set_value and the
  // other setters take.
  template <class F> void write(const Entity<SliderState>& s, F f) {
    window->update([&](Panel&, Window&, Context<Panel>& cx) {
      (void)s.update(cx.app(), [&](SliderState& st, Context<SliderState>& c) { f(st, c); });
    });
  }
  const SliderState& read(const Entity<SliderState>& s) { return s.read(app.cx()); }

  // Declared before window and the entity handles, so it is destroyed after them.
  test::TestApp app;
  std::optional<test::TestWindow<Panel>> window;
  std::optional<Entity<SliderState>> single, range;
};

TEST_F(SliderTest, DragEmitsChangeDuringItAndReleaseAtItsEnd) {
  // Minimum 0, maximum 100, step 10: a pointer at 0.54 of the track means 54, which snaps to 50.
  write(*single, [](SliderState& s, Context<SliderState>& cx) { s.configure(0, 100, 10, cx); });
  window->simulate_mouse_move(at("single", 0.2f));
  window->simulate_mouse_down(at("single", 0.2f));
  EXPECT_FLOAT_EQ(read(*single).value(), 20);
  // Outside the track and the window the capture keeps it going, clamped.
  window->simulate_mouse_move(at("single", 0.54f), MouseButton::Left);
  window->simulate_mouse_move({900, 900}, MouseButton::Left);
  window->simulate_mouse_up({900, 900});
  using K = SliderEvent::Kind;
  // The press is itself a Change, from 0 to 20; the two moves give 50 and 100. The last 100 in the
  // values below belongs to the Release.
  std::vector<SliderEvent> want = {{K::Change}, {K::Change}, {K::Change}, {K::Release}};
  EXPECT_EQ(events(), want);
  std::vector<float> values =
      window->update([](Panel& p, Window&, Context<Panel>&) { return p.values_at_change; });
  EXPECT_EQ(values, (std::vector<float>{20, 50, 100, 100}));
  EXPECT_FLOAT_EQ(read(*single).end_fraction(), 1);
  // A move after the release changes nothing.
  window->simulate_mouse_move(at("single", 0.1f));
  EXPECT_EQ(events().size(), want.size());
}

TEST_F(SliderTest, OwnerWritesNotifyButEmitNothing) {
  write(*single, [](SliderState& s, Context<SliderState>& cx) {
    // A step of 0 means no snapping, so 2.5 stays as written and gives the fraction 0.25.
    s.configure(0, 10, 0, cx);
    s.set_value(2.5f, cx);
  });
  EXPECT_TRUE(events().empty());
  EXPECT_FLOAT_EQ(read(*single).end_fraction(), 0.25f);
  // The thumb follows on the next frame.
  const Bounds track = window->bounds_of("single");
  bool thumb_at_quarter = false;
  for (const Primitive& p : window->scene().primitives()) {
    const auto* q = std::get_if<Quad>(&p);
    // The thumb is recognised by its 16 px width and a centre within 0.6 px of the quarter point,
    // which leaves room for rounding to whole pixels.
    if (q && q->bounds.size.width == 16 &&
        std::abs(q->bounds.center().x - (track.origin.x + 0.25f * track.size.width)) < 0.6f)
      thumb_at_quarter = true;
  }
  EXPECT_TRUE(thumb_at_quarter);
}

TEST_F(SliderTest, FractionsAreClampedAndZeroWithoutARange) {
  struct Case {
    float min, max, value, fraction;
  };
  // Values outside the range clamp to 1 or 0. An empty range (5..5) and a reversed one (10..0)
  // give 0, with no division by a zero width, and so does NaN. The last case follows NaN on the
  // same slider, so it also shows that NaN does not stick: 0 in -10..10 is 0.5.
  for (const Case& c : {Case{0, 10, 15, 1}, Case{0, 10, -3, 0}, Case{5, 5, 5, 0}, Case{10, 0, 5, 0},
                        Case{0, 10, NAN, 0}, Case{-10, 10, 0, 0.5f}}) {
    write(*single, [&](SliderState& s, Context<SliderState>& cx) {
      s.configure(c.min, c.max, 0, cx);
      s.set_value(c.value, cx);
    });
    EXPECT_FLOAT_EQ(read(*single).end_fraction(), c.fraction) << c.min << ".." << c.max << " " << c.value;
  }
}

TEST_F(SliderTest, RangeMovesTheNearerThumbAndDisabledIgnoresThePointer) {
  write(*range, [](SliderState& s, Context<SliderState>& cx) {
    s.configure(0, 100, 1, cx);
    s.set_range(20, 80, cx);
  });
  // 30 is 10 away from the lower thumb at 20 and 50 away from the upper one at 80, so the lower
  // one moves.
  window->simulate_mouse_move(at("range", 0.3f));
  window->simulate_mouse_down(at("range", 0.3f));
  window->simulate_mouse_up(at("range", 0.3f));
  EXPECT_EQ(read(*range).range_value(), (std::pair<float, float>{30, 80}));
  // 70 is nearer to 80 than to 30, so this press takes the upper thumb; the drag to 10 then stops
  // at 30.
  window->simulate_mouse_move(at("range", 0.7f));
  window->simulate_mouse_down(at("range", 0.7f));
  // Dragged past the other thumb, it stops there.
  window->simulate_mouse_move(at("range", 0.1f), MouseButton::Left);
  window->simulate_mouse_up(at("range", 0.1f));
  EXPECT_EQ(read(*range).range_value(), (std::pair<float, float>{30, 30}));

  // Pressed right on two coinciding thumbs, the drag's direction picks the thumb.
  for (const float to : {0.1f, 0.5f}) {
    // Puts both thumbs back on 30 for each pass, since the previous drag has pulled them apart.
    // Distance cannot choose between them: a drag to 10 must move the lower, one to 50 the upper.
    write(*range, [](SliderState& s, Context<SliderState>& cx) { s.set_range(30, 30, cx); });
    window->simulate_mouse_move(at("range", 0.3f));
    window->simulate_mouse_down(at("range", 0.3f));
    window->simulate_mouse_move(at("range", to), MouseButton::Left);
    window->simulate_mouse_up(at("range", to));
    EXPECT_EQ(read(*range).range_value(),
              (to < 0.3f ? std::pair<float, float>{10, 30} : std::pair<float, float>{30, 50}));
  }

  write(*single, [](SliderState& s, Context<SliderState>& cx) {
    s.configure(0, 100, 0, cx);
    s.set_disabled(true, cx);
  });
  window->simulate_mouse_move(at("single", 0.5f));
  window->simulate_mouse_down(at("single", 0.5f));
  window->simulate_mouse_up(at("single", 0.5f));
  EXPECT_FLOAT_EQ(read(*single).value(), 0);
  // Covers the single slider only, the one the panel listens to; the range drags above leave
  // nothing in this list.
  EXPECT_TRUE(events().empty());
}

} // namespace
