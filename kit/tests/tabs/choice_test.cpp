// The single-choice controls (tab strip, segmented buttons, radio group) through the
// framework's key and pointer dispatch: which index the owner is asked for, where the
// focus goes, that each group is one Tab stop, and when a focus ring shows.
#include <kelvane/radio/radio.hpp>
#include <kelvane/segmented/segmented.hpp>
#include <kelvane/tabs/tabs.hpp>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kelvane/button/button.hpp>
#include <kelvane/init.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane {
namespace {

enum class Shown { Tabs, VerticalTabs, Segmented, Radios };

struct Host {
  Shown shown = Shown::Tabs;
  std::vector<bool> disabled; // one flag per item; its length is the item count
  std::optional<std::size_t> selected;
  bool keep = true; // apply what the control asks for
  std::vector<std::size_t> asked;
  int after_clicks = 0;

  ui::Div render(ui::Window&, ui::Context<Host>& cx) {
    auto weak = cx.weak_entity();
    auto ask = [weak](std::size_t i, ui::Window&, ui::App& app) {
      (void)weak.update(app, [&](Host& h, ui::Context<Host>& hcx) {
        h.asked.push_back(i);
        if (h.keep) h.selected = i;
        hcx.notify();
      });
    };
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < disabled.size(); ++i) labels.push_back(std::string(1, char('A' + i)));
    ui::Div root = ui::div();
    root.size_full().p(ui::px(20)).flex_col().gap(ui::px(20));
    root.child(button::Button("before", "Before"));
    switch (shown) {
      case Shown::Tabs:
      case Shown::VerticalTabs: {
        std::vector<tabs::TabItem> items;
        for (std::size_t i = 0; i < labels.size(); ++i) items.push_back({labels[i], std::nullopt, disabled[i]});
        root.child(tabs::Tabs("strip")
                       .items(std::move(items))
                       .selected(selected)
                       .vertical(shown == Shown::VerticalTabs)
                       .on_change(ask));
        break;
      }
      case Shown::Segmented: {
        std::vector<ui::SharedString> items(labels.begin(), labels.end());
        root.child(button::segmented::SegmentedButtons("segments").items(std::move(items)).selected(selected).on_change(ask));
        break;
      }
      case Shown::Radios: {
        std::vector<radio::RadioGroupItem> items;
        for (std::size_t i = 0; i < labels.size(); ++i) items.push_back({labels[i], disabled[i]});
        root.child(radio::RadioGroup("group").items(std::move(items)).selected(selected).on_change(ask));
        break;
      }
    }
    root.child(button::Button("after", "After").on_click([weak](const ui::ClickEvent&, ui::Window&, ui::App& app) {
      (void)weak.update(app, [](Host& h, ui::Context<Host>&) { ++h.after_clicks; });
    }));
    return root;
  }
};

class Choice : public ::testing::Test {
 protected:
  Choice() { kelvane::init(app.cx()); }

  ui::test::TestWindow<Host> open(Host host) {
    return app.open_window<Host>({500, 400}, [host](ui::Window&, ui::App& cx) {
      return cx.new_entity<Host>([host](ui::Context<Host>&) { return host; });
    });
  }
  template <class F> auto read(ui::test::TestWindow<Host>& w, F f) {
    return w.update([&](Host& h, ui::Window&, ui::Context<Host>&) { return f(h); });
  }
  static std::vector<std::size_t> asked(ui::test::TestWindow<Host>& w) {
    return w.update([](Host& h, ui::Window&, ui::Context<Host>&) { return h.asked; });
  }
  // The centre of the item labelled `label`, from the accessibility tree.
  static ui::Point item(ui::test::TestWindow<Host>& w, std::string_view label) {
    const ui::AccessibilityNode* node = w.accessibility_tree().find(label);
    EXPECT_NE(node, nullptr) << label;
    return node ? node->bounds.center() : ui::Point{};
  }
  static bool ring(ui::test::TestWindow<Host>& w) {
    return w.window().debug_bounds("focus-ring").has_value();
  }
  static int after_clicks(ui::test::TestWindow<Host>& w) {
    return w.update([](Host& h, ui::Window&, ui::Context<Host>&) { return h.after_clicks; });
  }

  ui::test::TestApp app;
};


constexpr bool E = false, D = true; // enabled, disabled
using Asked = std::vector<std::size_t>;

struct KeyCase {
  std::vector<bool> disabled;
  std::optional<std::size_t> selected;
  const char* keys; // after Tab has reached the control
  Asked expected;
};

// Keys start from the tab drawn as active and ask only for a different one.
TEST_F(Choice, TabKeysSkipDisabledTabsAndWrap) {
  const KeyCase cases[] = {
      {{E, D, E}, 0, "right", {2}},
      {{E, D, E}, 0, "left", {2}},
      {{E, D, E}, 2, "right", {0}},
      {{E, E, E}, 1, "home end", {0, 2}},
      {{D, E, D}, 1, "right left home end", {}}, // the lone enabled tab is active
      {{E, D, E}, 1, "home", {}},    // a disabled selection shows tab 0 as active
      {{E, D, E}, 1, "end", {2}},
      {{E, E, E}, std::nullopt, "right", {1}},
      {{D, D, D}, std::nullopt, "right left home end", {}},
      {{}, std::nullopt, "right left home end", {}},
  };
  for (const KeyCase& c : cases) {
    auto w = open({.shown = Shown::Tabs, .disabled = c.disabled, .selected = c.selected, .keep = false});
    w.simulate_keystrokes("tab tab");
    w.simulate_keystrokes(c.keys);
    EXPECT_EQ(asked(w), c.expected) << c.keys << " from " << c.selected.value_or(99);
  }
  // A vertical strip moves with up and down; left and right mean nothing there.
  auto w = open({.shown = Shown::VerticalTabs, .disabled = {E, E, E}, .selected = 0});
  w.simulate_keystrokes("tab tab down down right up");
  EXPECT_EQ(asked(w), (Asked{1, 2, 1}));
}

TEST_F(Choice, TabClicksFocusTheStripAndAskUnlessDisabled) {
  auto w = open({.shown = Shown::Tabs, .disabled = {E, D, E}, .selected = 0});
  w.simulate_click(item(w, "B")); // disabled: focus only
  w.simulate_click(item(w, "A")); // the tab shown: asked again
  w.simulate_click(item(w, "C"));
  EXPECT_EQ(asked(w), (Asked{0, 2}));
  EXPECT_FALSE(ring(w)); // focused by the pointer
  // The click focused the strip: its keys work, and now the ring shows.
  w.simulate_keystrokes("left");
  EXPECT_EQ(asked(w), (Asked{0, 2, 0}));
  EXPECT_TRUE(ring(w));
}

// Each control is one Tab stop: Tab enters it and the next Tab leaves it.
TEST_F(Choice, EachGroupIsOneTabStop) {
  for (const Shown shown : {Shown::Tabs, Shown::Segmented, Shown::Radios}) {
    auto w = open({.shown = shown, .disabled = {E, E, E, E}, .selected = 2});
    w.simulate_keystrokes("tab tab tab enter");
    EXPECT_EQ(after_clicks(w), 1) << static_cast<int>(shown);
    EXPECT_TRUE(asked(w).empty());
    // Back into the group lands on the active item: Right asks for the one after it.
    w.simulate_keystrokes("shift-tab right");
    EXPECT_EQ(asked(w), (Asked{3})) << static_cast<int>(shown);
  }
}

// The group keys move the focus and ask for the item they land on; the focused item
// is where the next key starts, even while the owner keeps its old selection.
TEST_F(Choice, GroupKeysMoveFocusAndSelectionTogether) {
  const KeyCase cases[] = {
      {{E, E, E}, 0, "down end home", {1, 2}},
      {{E, E, E}, 2, "right", {0}},
      {{E, D, E}, 0, "down", {2}},
      {{E, D, E}, 0, "up", {2}},
      {{E}, 0, "down up home end", {}},
      {{E, E, E}, 0, "down down down", {1, 2}}, // the third lands on the selected one
      {{D, E, E}, 0, "down", {2}},              // the selected option is disabled: 1 is active
  };
  for (const Shown shown : {Shown::Radios, Shown::Segmented}) {
    for (const KeyCase& c : cases) {
      // Segments have no disabled entries; their cases use all-enabled lists.
      if (shown == Shown::Segmented && std::find(c.disabled.begin(), c.disabled.end(), D) != c.disabled.end())
        continue;
      auto w = open({.shown = shown, .disabled = c.disabled, .selected = c.selected, .keep = false});
      w.simulate_keystrokes("tab tab");
      w.simulate_keystrokes(c.keys);
      EXPECT_EQ(asked(w), c.expected) << static_cast<int>(shown) << " " << c.keys;
    }
  }
  // Every option disabled: no Tab stop in the group, Tab goes on to the next control.
  auto w = open({.shown = Shown::Radios, .disabled = {D, D, D}, .selected = 0});
  w.simulate_keystrokes("tab tab down enter");
  EXPECT_TRUE(asked(w).empty());
  EXPECT_EQ(after_clicks(w), 1);
}

TEST_F(Choice, SegmentClicksAskEvenForTheSelectedOneAndShowNoRing) {
  auto w = open({.shown = Shown::Segmented, .disabled = {E, E, E}, .selected = 1});
  w.simulate_click(item(w, "B"));
  w.simulate_click(item(w, "C"));
  EXPECT_EQ(asked(w), (Asked{1, 2}));
  EXPECT_FALSE(ring(w));
  w.simulate_keystrokes("left");
  EXPECT_EQ(asked(w), (Asked{1, 2, 1}));
  EXPECT_TRUE(ring(w));
  // Enter on the focused segment clicks it.
  w.simulate_keystrokes("enter");
  EXPECT_EQ(asked(w), (Asked{1, 2, 1, 1}));
}

// Handles are tied to positions: shrinking a group releases the last one, and the focus
// stays on the same position.
TEST_F(Choice, GroupsFitTheirFocusHandlesToTheItems) {
  auto w = open({.shown = Shown::Radios, .disabled = {E, E, E, E}, .selected = 0, .keep = false});
  w.simulate_keystrokes("tab tab down"); // focus on option 1
  w.update([](Host& h, ui::Window&, ui::Context<Host>& cx) {
    h.disabled = {E, E, E};
    cx.notify();
  });
  w.simulate_keystrokes("down down");
  EXPECT_EQ(asked(w), (Asked{1, 2}));
  w.update([](Host& h, ui::Window&, ui::Context<Host>& cx) {
    h.disabled = {E, E, E, E};
    cx.notify();
  });
  w.simulate_keystrokes("tab shift-tab down");
  EXPECT_EQ(asked(w), (Asked{1, 2, 1}));
}

// The ink bar sits under the active tab once the tabs are measured and glides to a new
// one on the injected clock.
TEST_F(Choice, TheInkBarFollowsTheActiveTab) {
  auto w = open({.shown = Shown::Tabs, .disabled = {E, E, E}, .selected = 0});
  const ui::Bounds a = w.accessibility_tree().find("A")->bounds;
  const ui::Bounds c = w.accessibility_tree().find("C")->bounds;
  std::optional<ui::Bounds> ink = w.window().debug_bounds("ink");
  ASSERT_TRUE(ink);
  EXPECT_NEAR(ink->origin.x, a.origin.x, 0.5f);
  EXPECT_NEAR(ink->size.width, a.size.width, 0.5f);
  EXPECT_NEAR(ink->size.height, 2, 1e-3);
  w.simulate_keystrokes("tab tab end");
  app.advance_clock(std::chrono::milliseconds(100));
  w.draw();
  EXPECT_GT(w.window().debug_bounds("ink")->origin.x, a.origin.x + 1);
  EXPECT_LT(w.window().debug_bounds("ink")->origin.x, c.origin.x - 1);
  app.advance_clock(std::chrono::milliseconds(200));
  w.draw();
  EXPECT_NEAR(w.window().debug_bounds("ink")->origin.x, c.origin.x, 0.5f);
}

TEST(TabLayout, RecordsGrowAndShrinkWithTheStrip) {
  tabs::Layout layout;
  const ui::Bounds b{{10, 0}, {40, 20}};
  EXPECT_TRUE(tabs::record_tab_bounds(layout, 4, b));
  ASSERT_EQ(layout.tabs.size(), 5u);
  EXPECT_EQ(layout.tabs[2].size.width, 0); // not laid out yet
  EXPECT_FALSE(tabs::record_tab_bounds(layout, 4, b));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(tabs::record_tab_bounds(layout, 0, {{nan, 0}, {1, 1}}));
  EXPECT_TRUE(tabs::record_tab_bounds(layout, 0, {{nan, 0}, {1, 1}})); // NaN never equals
  EXPECT_TRUE(tabs::record_strip_bounds(layout, 2, {{0, 0}, {300, 40}}));
  EXPECT_EQ(layout.tabs.size(), 2u);
  EXPECT_FALSE(tabs::record_strip_bounds(layout, 2, {{0, 0}, {300, 40}}));
}

}  // namespace
}  // namespace kelvane
