// The one- and two-thumb sliders driven through the framework's real pointer and key
// dispatch: what the owner hears during and at the end of a drag, keyboard steps, the
// owner's own values (never reported back), focus rings and the thumbs' order.
#include <kelvane/slider/range.hpp>
#include <kelvane/slider/slider.hpp>

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane {
namespace {

using slider::range::Pair;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Host {
  bool range = false;
  bool keep = true; // store what the slider reports, as a controlled owner does
  bool disabled = false;
  bool vertical = false;
  float min = 0, max = 10, step = 1;
  float value = 0;
  Pair pair{2, 8};
  std::vector<float> changes, commits;
  std::vector<Pair> pair_changes, pair_ends;

  ui::Div render(ui::Window&, ui::Context<Host>& cx) {
    auto weak = cx.weak_entity();
    ui::Div root = ui::div();
    root.size_full().p(ui::px(40)).flex_col().items_start();
    if (!range) {
      root.child(slider::Slider("slider")
                     .label("Volume")
                     .min(min)
                     .max(max)
                     .step(step)
                     .value(value)
                     .disabled(disabled)
                     .horizontal(!vertical)
                     .length(ui::px(vertical ? 200 : 320))
                     .on_change([weak](float v, ui::Window&, ui::App& app) {
                       (void)weak.update(app, [&](Host& h, ui::Context<Host>& hcx) {
                         h.changes.push_back(v);
                         if (h.keep) h.value = v;
                         hcx.notify();
                       });
                     })
                     .on_commit([weak](float v, ui::Window&, ui::App& app) {
                       (void)weak.update(app, [&](Host& h, ui::Context<Host>&) { h.commits.push_back(v); });
                     }));
    } else {
      root.child(slider::range::RangeSlider("clip")
                     .label("Clip")
                     .min(min)
                     .max(max)
                     .step(step)
                     .start(pair.first)
                     .end(pair.second)
                     .disabled(disabled)
                     .on_change([weak](Pair p, ui::Window&, ui::App& app) {
                       (void)weak.update(app, [&](Host& h, ui::Context<Host>& hcx) {
                         h.pair_changes.push_back(p);
                         if (h.keep) h.pair = p;
                         hcx.notify();
                       });
                     })
                     .on_change_end([weak](Pair p, ui::Window&, ui::App& app) {
                       (void)weak.update(app, [&](Host& h, ui::Context<Host>&) { h.pair_ends.push_back(p); });
                     }));
    }
    return root;
  }
};

class Sliders : public ::testing::Test {
 protected:
  Sliders() { kelvane::init(app.cx()); }

  ui::test::TestWindow<Host> open(Host host) {
    return app.open_window<Host>({400, 300}, [host](ui::Window&, ui::App& cx) {
      return cx.new_entity<Host>([host](ui::Context<Host>&) { return host; });
    });
  }
  template <class F> auto read(ui::test::TestWindow<Host>& w, F f) {
    return w.update([&](Host& h, ui::Window&, ui::Context<Host>&) { return f(h); });
  }
  template <class F> void change(ui::test::TestWindow<Host>& w, F f) {
    w.update([&](Host& h, ui::Window&, ui::Context<Host>& cx) {
      f(h);
      cx.notify();
    });
  }
  // The point at `fraction` of the thumbs' travel.
  static ui::Point at(ui::test::TestWindow<Host>& w, float fraction) {
    const ui::Bounds track = w.bounds_of("track");
    return {track.origin.x + track.size.width * fraction, track.origin.y + track.size.height / 2};
  }
  // Where a thumb's centre is, as a fraction of the travel.
  static float thumb_fraction(ui::test::TestWindow<Host>& w, std::string_view id) {
    const ui::Bounds track = w.bounds_of("track");
    const ui::Bounds thumb = w.bounds_of(id);
    return (thumb.center().x - track.origin.x) / track.size.width;
  }
  static bool ring_shown(ui::test::TestWindow<Host>& w) {
    for (const ui::Primitive& p : w.scene().primitives())
      if (std::holds_alternative<ui::Shadow>(p)) return true;
    return false;
  }
  void drag(ui::test::TestWindow<Host>& w, std::vector<ui::Point> path, ui::Point release) {
    w.simulate_mouse_move(path.front());
    w.simulate_mouse_down(path.front());
    for (std::size_t i = 1; i < path.size(); ++i) w.simulate_mouse_move(path[i], ui::MouseButton::Left);
    w.simulate_mouse_up(release);
  }

  ui::test::TestApp app;
};

// During a drag each distinct snapped value is reported once; the release reports the
// last one, also when it lands outside the window.
TEST_F(Sliders, DragReportsEachDistinctValueOnceAndCommitsAtTheRelease) {
  auto w = open({});
  const ui::Point outside{-60, at(w, 0.9f).y};
  drag(w, {at(w, 0.31f), at(w, 0.33f), at(w, 0.52f), at(w, 0.9f)}, outside);
  EXPECT_EQ(read(w, [](Host& h) { return h.changes; }), (std::vector<float>{3, 5, 9}));
  EXPECT_EQ(read(w, [](Host& h) { return h.commits; }), (std::vector<float>{9}));
  EXPECT_FLOAT_EQ(read(w, [](Host& h) { return h.value; }), 9);
  EXPECT_NEAR(thumb_fraction(w, "kelvane-slider-thumb"), 0.9f, 1e-3);

  // A release without any move reports only the commit, with the value the state holds.
  change(w, [](Host& h) { h.changes.clear(), h.commits.clear(); });
  w.simulate_mouse_move(at(w, 0.9f));
  w.simulate_mouse_down(at(w, 0.9f));
  w.simulate_mouse_up(at(w, 0.9f));
  EXPECT_TRUE(read(w, [](Host& h) { return h.changes; }).empty());
  EXPECT_EQ(read(w, [](Host& h) { return h.commits; }), (std::vector<float>{9}));
}

// What the owner pushes (playback position, a volume key) moves the thumb and is never
// reported back; an owner that ignores the reports sees its value again after release.
TEST_F(Sliders, OwnerValuesAreShownAndNeverReported) {
  auto w = open({.keep = false});
  for (const float v : {7.0f, 2.0f, 10.0f}) {
    change(w, [v](Host& h) { h.value = v; });
    EXPECT_NEAR(thumb_fraction(w, "kelvane-slider-thumb"), v / 10, 1e-3);
  }
  change(w, [](Host& h) { h.min = 0, h.max = 20, h.step = 0.5f; }); // new bounds, same value
  EXPECT_NEAR(thumb_fraction(w, "kelvane-slider-thumb"), 0.5f, 1e-3);
  EXPECT_TRUE(read(w, [](Host& h) { return h.changes; }).empty());
  EXPECT_TRUE(read(w, [](Host& h) { return h.commits; }).empty());

  w.simulate_mouse_move(at(w, 0.2f));
  w.simulate_mouse_down(at(w, 0.2f));
  change(w, [](Host& h) { h.value = 15; }); // ignored while the pointer holds the thumb
  EXPECT_NEAR(thumb_fraction(w, "kelvane-slider-thumb"), 0.2f, 1e-3);
  w.simulate_mouse_up(at(w, 0.2f));
  w.draw();
  EXPECT_NEAR(thumb_fraction(w, "kelvane-slider-thumb"), 0.75f, 1e-3);
  EXPECT_EQ(read(w, [](Host& h) { return h.changes; }), (std::vector<float>{4}));
  EXPECT_EQ(read(w, [](Host& h) { return h.commits; }), (std::vector<float>{4}));
}

TEST_F(Sliders, KeyStepsReportAChangeAndACommitEach) {
  struct Case {
    float min, max, step, value;
    const char* key;
    std::optional<float> expected; // none: nothing reported
  };
  const Case cases[] = {
      {0, 1, 0, 0.5f, "right", 0.51f},     // no step: a hundredth of the range
      {0, 1, 0, 0.5f, "pageup", 0.6f},
      {0, 50, kNaN, 0, "up", 0.5f},
      {0, 50, -1, 10, "left", 9.5f},
      {0, 100, 1, 3, "pagedown", 0},       // clamped
      {0, 100, 1, 37, "end", 100},
      {0, 100, 1, 37, "home", 0},
      {0, 100, 1, 100, "right", std::nullopt},
      {0, 1, 0.1f, 0.6f, "right", 0.7f},   // snapped to one decimal: the float nearest 0.7
      {0.5f, 10, 1, 2.5f, "right", 3.5f},
  };
  for (const Case& c : cases) {
    auto w = open({.min = c.min, .max = c.max, .step = c.step, .value = c.value});
    w.simulate_keystrokes("tab");
    w.simulate_keystrokes(c.key);
    const std::vector<float> expected =
        c.expected ? std::vector<float>{*c.expected} : std::vector<float>{};
    EXPECT_EQ(read(w, [](Host& h) { return h.changes; }), expected) << c.key << " " << c.value;
    EXPECT_EQ(read(w, [](Host& h) { return h.commits; }), expected) << c.key << " " << c.value;
    EXPECT_TRUE(ring_shown(w)) << c.key;
  }
}

TEST_F(Sliders, PointerFocusShowsNoRingAndKeysWaitForTheRelease) {
  auto w = open({.value = 5});
  const ui::Point thumb = w.bounds_of("kelvane-slider-thumb").center();
  w.simulate_mouse_move(thumb);
  w.simulate_mouse_down(thumb);
  w.simulate_mouse_up(thumb);
  EXPECT_FALSE(ring_shown(w)); // focused by the press, not by the keyboard
  w.simulate_mouse_down(thumb);
  w.simulate_keystrokes("right"); // while the pointer holds the thumb: nothing
  w.simulate_mouse_up(thumb);
  EXPECT_TRUE(read(w, [](Host& h) { return h.changes; }).empty());
  w.simulate_keystrokes("right"); // the press took the focus to the thumb
  EXPECT_EQ(read(w, [](Host& h) { return h.changes; }), (std::vector<float>{6}));
  EXPECT_TRUE(ring_shown(w));
}

TEST_F(Sliders, ADisabledSliderTakesNoFocusNoKeysAndNoPointer) {
  auto w = open({.disabled = true, .value = 5});
  w.simulate_keystrokes("tab right");
  drag(w, {at(w, 0.5f), at(w, 0.9f)}, at(w, 0.9f));
  EXPECT_TRUE(read(w, [](Host& h) { return h.changes; }).empty());
  EXPECT_TRUE(read(w, [](Host& h) { return h.commits; }).empty());
  EXPECT_NEAR(thumb_fraction(w, "kelvane-slider-thumb"), 0.5f, 1e-3);
  EXPECT_FALSE(ring_shown(w));

  auto r = open({.range = true, .disabled = true, .pair = {2, 8}});
  r.simulate_keystrokes("tab right tab left");
  drag(r, {at(r, 0.8f), at(r, 0.5f)}, at(r, 0.5f));
  EXPECT_TRUE(read(r, [](Host& h) { return h.pair_changes; }).empty());
  EXPECT_TRUE(read(r, [](Host& h) { return h.pair_ends; }).empty());
  EXPECT_NEAR(thumb_fraction(r, "kelvane-range-slider-end"), 0.8f, 1e-3);
  EXPECT_FALSE(ring_shown(r));
}

// A vertical slider grows upwards, from the pointer's height above the bottom end.
TEST_F(Sliders, AVerticalSliderGrowsUpwards) {
  auto w = open({.vertical = true});
  const ui::Bounds track = w.bounds_of("track");
  auto up = [&](float f) {
    return ui::Point{track.center().x, track.origin.y + track.size.height * (1 - f)};
  };
  drag(w, {up(0.21f), up(0.69f)}, up(0.69f));
  EXPECT_EQ(read(w, [](Host& h) { return h.changes; }), (std::vector<float>{2, 7}));
  EXPECT_NEAR(w.bounds_of("kelvane-slider-thumb").center().y, up(0.7f).y, 1e-3);
  w.simulate_keystrokes("tab up");
  EXPECT_EQ(read(w, [](Host& h) { return h.commits; }), (std::vector<float>{7, 8}));
}

// The owner's bounds and pair are made usable before they are shown.
TEST_F(Sliders, RangeInputsAreNormalised) {
  struct Case {
    float min, max, start, end;
    float start_fraction, end_fraction;
  };
  const Case cases[] = {
      {0, 10, 8, 2, 0.2f, 0.8f},           // given the wrong way round
      {0, 0, 3, 5, 0, 0},                  // an empty range
      {10, 5, 1, 20, 0, 0},                // max below min: every value is 10
      {0, 10, kNaN, 6, 0, 0.6f},           // NaN is the minimum
      {kNaN, 10, 5, 5, 0.5f, 0.5f},        // a bound that is not finite is 0
  };
  for (const Case& c : cases) {
    auto w = open({.range = true, .min = c.min, .max = c.max, .pair = {c.start, c.end}});
    EXPECT_NEAR(thumb_fraction(w, "kelvane-range-slider-start"), c.start_fraction, 1e-3) << c.start;
    EXPECT_NEAR(thumb_fraction(w, "kelvane-range-slider-end"), c.end_fraction, 1e-3) << c.end;
  }
}

// A thumb pushed against the other stops there; a step that changes nothing reports
// nothing, one that does reports a change and an end.
TEST_F(Sliders, RangeKeyStepsNeverCross) {
  struct Case {
    Pair pair;
    const char* keys; // Tab reaches the start thumb first, then the end thumb
    std::optional<Pair> expected;
  };
  const Case cases[] = {
      {{3, 3}, "tab right", std::nullopt},   // start against the end
      {{3, 3}, "tab tab left", std::nullopt}, // end against the start
      {{2, 6}, "tab end", Pair{6, 6}},
      {{2, 6}, "tab tab home", Pair{2, 2}},
      {{2, 6}, "tab pageup", Pair{6, 6}},
      {{2, 6}, "tab tab right", Pair{2, 7}},
      {{2, 6}, "tab left", Pair{1, 6}},
  };
  for (const Case& c : cases) {
    auto w = open({.range = true, .pair = c.pair});
    w.simulate_keystrokes(c.keys);
    const std::vector<Pair> expected = c.expected ? std::vector<Pair>{*c.expected} : std::vector<Pair>{};
    EXPECT_EQ(read(w, [](Host& h) { return h.pair_changes; }), expected) << c.keys;
    EXPECT_EQ(read(w, [](Host& h) { return h.pair_ends; }), expected) << c.keys;
  }
}

TEST_F(Sliders, RangeDragReportsOrderedPairsAndEndsOutsideTheWindow) {
  auto w = open({.range = true, .pair = {2, 8}});
  drag(w, {at(w, 0.79f), at(w, 0.6f), at(w, 0.61f), at(w, 0.1f)}, {500, at(w, 0.1f).y});
  // Dragged past the start, the end thumb stops on it.
  EXPECT_EQ(read(w, [](Host& h) { return h.pair_changes; }),
            (std::vector<Pair>{{2, 8}, {2, 6}, {2, 2}}));
  EXPECT_EQ(read(w, [](Host& h) { return h.pair_ends; }), (std::vector<Pair>{{2, 2}}));

  // While the pointer holds a thumb the owner's pair waits; after the release it shows.
  w.simulate_mouse_move(at(w, 0.2f));
  w.simulate_mouse_down(at(w, 0.2f));
  w.simulate_mouse_move(at(w, 0.4f), ui::MouseButton::Left);
  change(w, [](Host& h) { h.keep = false, h.pair = {1, 9}; });
  EXPECT_NEAR(thumb_fraction(w, "kelvane-range-slider-end"), 0.4f, 1e-3);
  w.simulate_mouse_up(at(w, 0.4f));
  w.draw();
  EXPECT_NEAR(thumb_fraction(w, "kelvane-range-slider-start"), 0.1f, 1e-3);
  EXPECT_NEAR(thumb_fraction(w, "kelvane-range-slider-end"), 0.9f, 1e-3);
}

// Coinciding thumbs: the one that can move away is on top and follows a drag from
// their centre.
TEST_F(Sliders, CoincidingThumbsCanBePulledApart) {
  EXPECT_TRUE(slider::range::end_thumb_first(0.7f, 7, 7));
  EXPECT_FALSE(slider::range::end_thumb_first(0.3f, 3, 3));
  EXPECT_FALSE(slider::range::end_thumb_first(0.8f, 2, 8));
  struct Case {
    float at;
    float to;
    Pair expected;
  };
  const Case cases[] = {{0.7f, 0.4f, {4, 7}}, {0.3f, 0.6f, {3, 6}}};
  for (const Case& c : cases) {
    auto w = open({.range = true, .pair = {c.at * 10, c.at * 10}});
    // Tab order follows the paint order: the thumb drawn on top comes second.
    w.simulate_keystrokes("tab tab");
    drag(w, {w.bounds_of("kelvane-range-slider-end").center(), at(w, c.to)}, at(w, c.to));
    EXPECT_EQ(read(w, [](Host& h) { return h.pair; }), c.expected) << c.at;
  }
}

} // namespace
} // namespace kelvane
