// Buttons, checkboxes and radios driven through the framework's own input dispatch, and
// their mark and dot animations on the test clock.
#include <kelvane/button/button.hpp>
#include <kelvane/checkbox/checkbox.hpp>
#include <kelvane/radio/radio.hpp>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane {
namespace {

using namespace std::chrono_literals;
using checkbox::CheckState;

enum class Shown { Button, IconButton, Checkbox, Radio, Group };

// One control at a time, with a few flags the tests flip.
struct Host {
  Shown shown = Shown::Button;
  bool disabled = false;
  bool loading = false;
  bool selected = false;
  CheckState check = CheckState::Unchecked;
  std::optional<std::size_t> choice;
  int clicks = 0;
  int keyboard_clicks = 0;
  std::vector<CheckState> asked;
  std::vector<std::size_t> chosen;

  ui::Div render(ui::Window&, ui::Context<Host>& cx) {
    auto weak = cx.weak_entity();
    auto count = [weak](const ui::ClickEvent& event, ui::Window&, ui::App& app) {
      (void)weak.update(app, [&](Host& h, ui::Context<Host>&) {
        ++h.clicks;
        if (event.from_keyboard) ++h.keyboard_clicks;
      });
    };
    ui::Div root = ui::div();
    root.size_full().p(ui::px(20));
    switch (shown) {
      case Shown::Button:
        root.child(button::Button("control", "Save").disabled(disabled).loading(loading).on_click(count));
        break;
      case Shown::IconButton:
        root.child(button::IconButton("control", icon::IconName::Save)
                       .disabled(disabled)
                       .loading(loading)
                       .on_click(count));
        break;
      case Shown::Checkbox:
        root.child(checkbox::Checkbox("control")
                       .label("Keep")
                       .state(check)
                       .disabled(disabled)
                       .on_change([weak](CheckState next, ui::Window&, ui::App& app) {
                         (void)weak.update(app, [&](Host& h, ui::Context<Host>& hcx) {
                           h.asked.push_back(next);
                           h.check = next;
                           hcx.notify();
                         });
                       }));
        break;
      case Shown::Radio:
        root.child(radio::Radio("control")
                       .label("One")
                       .selected(selected)
                       .disabled(disabled)
                       .tab_stop(true)
                       .on_click([weak](ui::Window&, ui::App& app) {
                         (void)weak.update(app, [&](Host& h, ui::Context<Host>&) { ++h.clicks; });
                       }));
        break;
      case Shown::Group:
        root.child(radio::RadioGroup("group")
                       .items({{"A"}, {"B", true}, {"C"}})
                       .selected(choice)
                       .on_change(std::make_shared<ui::Fn<void(std::size_t, ui::Window&, ui::App&)>>(
                           [weak](std::size_t i, ui::Window&, ui::App& app) {
                             (void)weak.update(app, [&](Host& h, ui::Context<Host>& hcx) {
                               h.chosen.push_back(i);
                               h.choice = i;
                               hcx.notify();
                             });
                           })));
        break;
    }
    return root;
  }
};

class Controls : public ::testing::Test {
 protected:
  Controls() {
    kelvane::init(app.cx());
  }
  ui::test::TestWindow<Host> open(Host host) {
    return app.open_window<Host>({400, 200}, [host](ui::Window&, ui::App& cx) {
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
  static ui::Point centre(ui::Bounds b) {
    return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  }

  ui::test::TestApp app;
};

// A click and Enter and Space on the focused control each reach the callback once; a
// disabled or loading button hears none of them.
TEST_F(Controls, ButtonsHearClicksAndKeyboardClicksOnceUnlessInert) {
  struct Case {
    Shown shown;
    bool disabled, loading;
    int expected;
  };
  for (Case c : {Case{Shown::Button, false, false, 3}, Case{Shown::Button, true, false, 0},
                 Case{Shown::Button, false, true, 0}, Case{Shown::IconButton, false, false, 3},
                 Case{Shown::IconButton, true, false, 0}}) {
    SCOPED_TRACE(testing::Message() << "shown " << static_cast<int>(c.shown) << " disabled "
                                    << c.disabled << " loading " << c.loading);
    auto w = open(Host{.shown = c.shown, .disabled = c.disabled, .loading = c.loading});
    w.simulate_click(centre(w.bounds_of("control")));
    w.simulate_keystrokes("tab");
    w.simulate_keystrokes("enter");
    w.simulate_keystrokes("space");
    EXPECT_EQ(read(w, [](Host& h) { return h.clicks; }), c.expected);
    EXPECT_EQ(read(w, [](Host& h) { return h.keyboard_clicks; }), c.expected == 0 ? 0 : 2);
  }
}

TEST_F(Controls, CheckboxAsksForTheNextStateAndADisabledOneForNothing) {
  auto w = open(Host{.shown = Shown::Checkbox, .check = CheckState::Indeterminate});
  const ui::Point at = centre(w.bounds_of("control"));
  w.simulate_click(at);  // indeterminate -> checked
  w.simulate_click(at);  // checked -> unchecked
  w.simulate_keystrokes("tab space"); // unchecked -> checked
  EXPECT_EQ(read(w, [](Host& h) { return h.asked; }),
            (std::vector<CheckState>{CheckState::Checked, CheckState::Unchecked, CheckState::Checked}));

  change(w, [](Host& h) { h.disabled = true; });
  w.simulate_click(at);
  w.simulate_keystrokes("space enter");
  EXPECT_EQ(read(w, [](Host& h) { return h.asked.size(); }), 3u);
}

TEST_F(Controls, RadioHearsClicksAndKeysUnlessDisabled) {
  auto w = open(Host{.shown = Shown::Radio});
  const ui::Point at = centre(w.bounds_of("control"));
  w.simulate_click(at);
  w.simulate_keystrokes("tab enter");
  EXPECT_EQ(read(w, [](Host& h) { return h.clicks; }), 2);
  change(w, [](Host& h) { h.disabled = true; });
  w.simulate_click(at);
  w.simulate_keystrokes("space");
  EXPECT_EQ(read(w, [](Host& h) { return h.clicks; }), 2);
}

TEST_F(Controls, GroupArrowsSkipDisabledItemsAndWrap) {
  auto w = open(Host{.shown = Shown::Group, .choice = 0});
  w.simulate_keystrokes("tab down"); // A -> C, over the disabled B
  w.simulate_keystrokes("down");     // C -> A, around the end
  w.simulate_click(centre(w.bounds_of("2")));
  EXPECT_EQ(read(w, [](Host& h) { return h.chosen; }), (std::vector<std::size_t>{2, 0, 2}));
}

// The tick wipes in over 200 ms on (0.4, 0, 0.6, 1), goes at once, and the dash grows
// from its centre; neither asks for frames once at rest.
TEST_F(Controls, CheckboxMarksFollowTheClock) {
  auto w = open(Host{.shown = Shown::Checkbox});
  const ui::Bounds box = w.bounds_of("control");
  change(w, [](Host& h) { h.check = CheckState::Checked; });
  w.draw();
  EXPECT_FALSE(w.window().debug_bounds("tick-window")); // no mark at progress 0
  app.advance_clock(100ms);
  w.draw();
  // At half time the symmetric curve is at half way.
  EXPECT_NEAR(w.bounds_of("tick-window").size.width, checkbox::kMarkSize / 2, 0.05);
  app.advance_clock(100ms);
  w.draw();
  EXPECT_NEAR(w.bounds_of("tick-window").size.width, checkbox::kMarkSize, 1e-3);
  // At rest: once the frame that ends the run has been drawn, none are asked for.
  app.advance_clock(1s);
  const auto frames = w.platform_window().frames_presented();
  app.advance_clock(1s);
  EXPECT_EQ(w.platform_window().frames_presented(), frames);

  change(w, [](Host& h) { h.check = CheckState::Indeterminate; });
  EXPECT_FALSE(w.window().debug_bounds("tick-window")); // gone in the same frame
  app.advance_clock(100ms);
  w.draw();
  const ui::Bounds dash = w.bounds_of("dash-window");
  EXPECT_NEAR(dash.size.width, checkbox::kMarkSize / 2, 0.05);
  // Centred in the mark, which is centred in the 18 px box.
  EXPECT_NEAR(dash.origin.x + dash.size.width / 2, box.origin.x + 10.8f + 9, 0.05);
}

// Selecting overshoots past 10 px and settles at 10; deselecting eases out to nothing.
TEST_F(Controls, RadioDotOvershootsInAndEasesOut) {
  auto w = open(Host{.shown = Shown::Radio, .selected = true});
  EXPECT_NEAR(w.bounds_of("dot-shape").size.width, 10, 1e-3); // at its target at once
  change(w, [](Host& h) { h.selected = false; });
  app.advance_clock(100ms);
  w.draw();
  const float half = 10 * (1 - ui::ease::ease_out(0.5f));
  EXPECT_NEAR(w.bounds_of("dot-shape").size.width, half, 0.05);
  app.advance_clock(100ms);
  w.draw();
  EXPECT_FALSE(w.window().debug_bounds("dot-shape"));

  change(w, [](Host& h) { h.selected = true; });
  float widest = 0;
  for (int i = 0; i < 10; ++i) {
    app.advance_clock(20ms);
    w.draw();
    widest = std::max(widest, w.bounds_of("dot-shape").size.width);
  }
  EXPECT_GT(widest, 10.5f);
  EXPECT_NEAR(w.bounds_of("dot-shape").size.width, 10, 1e-3);
  // At rest: once the frame that ends the run has been drawn, none are asked for.
  app.advance_clock(1s);
  const auto frames = w.platform_window().frames_presented();
  app.advance_clock(1s);
  EXPECT_EQ(w.platform_window().frames_presented(), frames);
}

} // namespace
} // namespace kelvane
