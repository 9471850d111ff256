// The number field through real dispatch: typing, pasting, the step buttons and keys,
// focus leaving; what the owner hears is recorded by the host.
#include <kelvane/field/number.hpp>

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane::field::number {
namespace {

// The tests fill this by position, so the field order matters: {1, 100, 5} is a range of 1 to 100
// with step 5, {0, 10, 0.5, 1} adds one decimal, and a fifth value sets disabled. A missing bound
// means the range is open on that side.
struct Config {
  std::optional<double> min, max;
  double step = 1;
  std::size_t precision = 0;
  bool disabled = false;
};

// Keeps the two reporting channels apart: values comes from the on_change callback, events from
// the FieldEvent subscription. A test can then show that enter raises an event without reporting a
// value.
struct Heard {
  std::vector<std::optional<double>> values;
  std::vector<FieldEvent> events;
};

// Holds the record through a shared pointer, so the test can read what was heard without going
// through the window.
struct Host {
  ui::Entity<NumberField> field;
  ui::FocusHandle other = ui::FocusHandle().tab_stop(true);
  std::shared_ptr<Heard> heard;
  ui::Subscription subscription;

  // Members are initialised in declaration order, so field is built, and its callback copies h,
  // before h is moved into heard. With heard declared ahead of field, the callback would copy an
  // already emptied pointer.
  Host(ui::Window& window, ui::Context<Host>& cx, std::shared_ptr<Heard> h, const Config& c)
      : field(cx.app().new_entity<NumberField>([&](ui::Context<NumberField>& fcx) {
          return NumberField::create("seek-step", window, fcx)
              .label("Seek step")
              .precision(c.precision)
              .range(c.min, c.max)
              .step(c.step)
              .disabled(c.disabled)
              .on_change(value_callback([h](std::optional<double> v, ui::Window&, ui::App&) {
                h->values.push_back(v);
              }));
        })),
        heard(std::move(h)) {
    subscription = cx.subscribe<FieldEvent>(
        field, [](Host& host, ui::Entity<NumberField>, const FieldEvent& e, ui::Context<Host>&) {
          host.heard->events.push_back(e);
        });
  }

  // Puts the box that tracks other's focus in the same tree as the field, which gives blur()
  // somewhere to send the focus.
  ui::Div render(ui::Window&, ui::Context<Host>&) {
    return std::move(ui::div()
                         .size_full()
                         .flex_col()
                         .p(ui::px(20))
                         .gap(ui::px(20))
                         .child(ui::div().w(ui::px(240)).child(field))
                         .child(ui::div().id("other").size(ui::px(20)).track_focus(other)));
  }
};

class NumberFieldTest : public ::testing::Test {
 protected:
  // Has to be the first call in a test, because window is empty until here and the helpers
  // dereference it. The closing draw gives the tests a first frame from which to look up bounds.
  void open(Config config) {
    app.set_asset_source(icon::asset_source());
    kelvane::init(app.cx());
    window.emplace(app.open_window<Host>({400, 300}, [&](ui::Window& w, ui::App& cx) {
      return cx.new_entity<Host>([&](ui::Context<Host>& hc) { return Host(w, hc, heard, config); });
    }));
    window->draw();
  }
  // Runs f with the field, its window and its context by nesting two updates, the host's and then
  // the field's. The result comes back through both lambdas by value, so text() and caret() return
  // copies that outlive the update.
  template <class F> auto with_field(F f) {
    return window->update([&](Host& h, ui::Window& w, ui::Context<Host>& cx) {
      return h.field.update(cx.app(), [&](NumberField& field, ui::Context<NumberField>& fcx) {
        return f(field, w, fcx);
      });
    });
  }
  // Reads the raw text of the inner input, not a number formatted again, so "0012" and "12" stay
  // distinguishable.
  std::string text() {
    return with_field([](NumberField& f, ui::Window&, ui::Context<NumberField>& cx) {
      return f.input().read(cx.app()).text();
    });
  }
  std::size_t caret() {
    return with_field([](NumberField& f, ui::Window&, ui::Context<NumberField>& cx) {
      return f.input().read(cx.app()).caret();
    });
  }
  // Focuses the inner input and redraws, so that keys sent next meet a frame drawn with the focus
  // in place.
  void focus_input() {
    with_field([](NumberField& f, ui::Window& w, ui::Context<NumberField>& cx) {
      f.input().read(cx.app()).focus_handle().focus(w);
    });
    window->draw();
  }
  // Moves the focus to the other box instead of just clearing it. Tests check the text right after
  // this returns, so the correction to the range has to be done by the end of the draw.
  void blur() {
    window->update([](Host& h, ui::Window& w, ui::Context<Host>&) { h.other.focus(w); });
    window->draw();
  }
  void set_text(std::string_view t) {
    with_field([&](NumberField& f, ui::Window& w, ui::Context<NumberField>& cx) {
      (void)f.input().update(cx.app(), [&](ui::widgets::TextInputState& s,
                                           ui::Context<ui::widgets::TextInputState>& icx) {
        s.set_text(t, icx);
      });
      (void)w;
    });
    window->draw();
  }
  // Hands over the values heard so far and leaves the list empty, so each check sees only what was
  // reported since the previous call.
  std::vector<std::optional<double>> take_values() { return std::exchange(heard->values, {}); }

  ui::test::TestApp app;
  std::shared_ptr<Heard> heard = std::make_shared<Heard>();
  // Declared after app, so it is destroyed before the app it was opened from.
  std::optional<ui::test::TestWindow<Host>> window;
};

// Separates two rules: the mask limits the shape of the text while typing, and the range is
// applied only on blur. With a maximum of 3600 the mask admits four digits, so 3601 can be typed
// and is reported, and becomes 3600 when the focus leaves.
TEST_F(NumberFieldTest, TypingKeepsToTheMaskAndBlurBringsTheValueIntoRange) {
  open({1, 3600});
  focus_input();
  window->simulate_input("3601");
  EXPECT_EQ(text(), "3601");
  // Typing may report several values on the way, so only the last one is compared. Taking the list
  // also empties it for the refusals that follow.
  EXPECT_EQ(take_values().back(), 3601.0);
  // A fifth digit, a sign, a point, a letter, a space: refused at any position.
  window->simulate_input("5");
  // At the start of the text a minus sign would be in its proper place, so its refusal here comes
  // from the range having no negative values. The last string, \xC3, is the first byte of a
  // two-byte UTF-8 character with nothing after it.
  window->simulate_keystrokes("home");
  for (const char* refused : {"-", ".", "x", " ", "\xC3"}) window->simulate_input(refused);
  EXPECT_EQ(text(), "3601");
  EXPECT_TRUE(take_values().empty());

  blur();
  EXPECT_EQ(text(), "3600");
  EXPECT_EQ(take_values(), (std::vector<std::optional<double>>{3600.0}));

  // Leading zeros can be typed; a value in range is left as typed on blur.
  focus_input();
  window->simulate_keystrokes("ctrl-a backspace");
  EXPECT_EQ(take_values(), (std::vector<std::optional<double>>{std::nullopt}));
  // Zeros count as digits: 0012 fills all four places the mask allows. It reads as 12, which is in
  // range, so blur neither rewrites the text nor reports again.
  window->simulate_input("0012");
  EXPECT_EQ(take_values().back(), 12.0);
  blur();
  EXPECT_EQ(text(), "0012");
  EXPECT_TRUE(take_values().empty());
  // 0 is typed freely and raised to the minimum on blur.
  focus_input();
  window->simulate_keystrokes("ctrl-a backspace");
  window->simulate_input("0");
  // Drops the reports from clearing and typing, so the last check sees only the value raised by
  // blur.
  take_values();
  blur();
  EXPECT_EQ(text(), "1");
  EXPECT_EQ(take_values(), (std::vector<std::optional<double>>{1.0}));
}

// Empty text is no value, not 0: blur raises a typed 0 to the minimum but must not fill an empty
// field with it.
TEST_F(NumberFieldTest, EmptyTextHasNoValueAndBlurLeavesIt) {
  open({1, 3600});
  focus_input();
  window->simulate_input("7");
  window->simulate_keystrokes("backspace");
  EXPECT_EQ(take_values(), (std::vector<std::optional<double>>{7.0, std::nullopt}));
  // Stops the test here if too little was heard, since calling back() on an empty vector is
  // undefined.
  ASSERT_GE(heard->events.size(), 2u);
  EXPECT_EQ(heard->events.back(), FieldEvent::changed(""));
  blur();
  EXPECT_EQ(text(), "");
  EXPECT_TRUE(take_values().empty());
}

TEST_F(NumberFieldTest, PasteGoesThroughTheMask) {
  open({1, 3600});
  focus_input();
  app.cx().write_clipboard_text("12345");
  window->simulate_keystrokes("ctrl-v");
  EXPECT_EQ(text(), "1234");
  EXPECT_EQ(caret(), 4u);
  EXPECT_EQ(take_values(), (std::vector<std::optional<double>>{1234.0}));
  // Letters only: swallowed, nothing changes and nothing is heard.
  app.cx().write_clipboard_text("abc");
  // The caret is moved to the start, so the letters would be inserted ahead of the digits if they
  // got through.
  window->simulate_keystrokes("home ctrl-v");
  EXPECT_EQ(text(), "1234");
  // Malformed bytes from another program never reach the text.
  window->simulate_keystrokes("ctrl-a");
  // 0xFF never occurs in UTF-8, and 0xE2 0x82 is the start of a three-byte character with its last
  // byte cut off. Only the 9 is left to replace the selected text.
  app.cx().write_clipboard_text(std::string("9\xFF\xE2\x82"));
  window->simulate_keystrokes("ctrl-v");
  EXPECT_EQ(text(), "9");
  // The list was last emptied before the letters were pasted, so this also shows that the letters
  // reported nothing.
  EXPECT_EQ(take_values(), (std::vector<std::optional<double>>{9.0}));
}

// The program can still set a disabled field, and 5 is far from both bounds: a step that got
// through would show as 4 or 6, a paste as a second digit.
TEST_F(NumberFieldTest, DisabledFieldSwallowsPasteAndSteps) {
  open({1, 100, 1, 0, true});
  with_field([](NumberField& f, ui::Window& w, ui::Context<NumberField>& cx) {
    f.set_value(5, w, cx);
  });
  window->draw();
  focus_input();
  app.cx().write_clipboard_text("7");
  window->simulate_keystrokes("ctrl-v up");
  window->simulate_click(window->bounds_of("increase").center());
  EXPECT_EQ(text(), "5");
  EXPECT_TRUE(take_values().empty());
}

TEST_F(NumberFieldTest, SetValueIsSilentAndEnterSubmits) {
  open({1, 100});
  with_field([](NumberField& f, ui::Window& w, ui::Context<NumberField>& cx) {
    f.set_value(7, w, cx);
  });
  window->draw();
  // Replaces an existing value, so silence is checked from a filled field as well as from an empty
  // one.
  with_field([](NumberField& f, ui::Window& w, ui::Context<NumberField>& cx) {
    f.set_value(5, w, cx);
  });
  window->draw();
  EXPECT_EQ(text(), "5");
  EXPECT_TRUE(take_values().empty());
  EXPECT_TRUE(heard->events.empty());
  focus_input();
  // Puts the caret behind the 5, so that typing 0 makes 50 and not 05.
  window->simulate_keystrokes("end");
  window->simulate_input("0");
  EXPECT_EQ(take_values(), (std::vector<std::optional<double>>{50.0}));
  // Drops the change event from typing, leaving the submission as the only event to compare.
  heard->events.clear();
  window->simulate_keystrokes("enter");
  EXPECT_EQ(heard->events, (std::vector<FieldEvent>{FieldEvent::submitted("50")}));
  EXPECT_TRUE(take_values().empty());
}

TEST_F(NumberFieldTest, ButtonsAtTheBoundsAreDimmedAndChangeNothing) {
  open({1, 100});
  with_field([](NumberField& f, ui::Window& w, ui::Context<NumberField>& cx) {
    f.set_value(100, w, cx);
  });
  window->draw();
  // Finds the icon drawn inside a button, by a sprite that has an asset path and its centre within
  // the button's bounds, and returns its alpha. The two buttons are compared with each other, so
  // the test does not depend on exact opacity values.
  const auto opacity_at = [&](std::string_view id) {
    const ui::Bounds b = window->bounds_of(id);
    for (const ui::Primitive& p : window->scene().primitives()) {
      if (const auto* svg = std::get_if<ui::MonochromeSprite>(&p)) {
        if (!svg->asset_path.empty() && b.contains(svg->bounds.center())) return svg->color.a;
      }
    }
    return -1.0f;
  };
  EXPECT_LT(opacity_at("increase"), opacity_at("decrease"));
  window->simulate_click(window->bounds_of("increase").center());
  focus_input();
  window->simulate_keystrokes("up");
  EXPECT_EQ(text(), "100");
  EXPECT_TRUE(take_values().empty());
}

// Each case: a field with the bounds and step, its text, the key pressed, the text after.
TEST(NumberFieldSteps, StepsClampAndNeverMoveAgainstTheirDirection) {
  struct Case {
    Config config;
    std::string text, key, after;
  };
  // Empty text steps from 0, so up gives 1 and, without bounds, down gives -1. Otherwise the step
  // is added and the result clamped: 98 + 5 = 103 becomes 100, 3 - 5 = -2 becomes 1, and 0.2 - 0.5
  // = -0.3 becomes 0, written "0.0" with one decimal.
  const Case cases[] = {
      {{1, 3600}, "", "up", "1"},
      {{1, 3600}, "", "down", ""},      // 0 - 1 clamped to 1 would move up: nothing
      {{1, 3600}, "1", "down", "1"},
      {{1, 3600}, "3599", "up", "3600"},
      {{1, 3600}, "3600", "up", "3600"},
      {{1, 100, 5}, "98", "up", "100"}, // clamped to the bound
      {{1, 100, 5}, "3", "down", "1"},
      {{0, 10, 0.5, 1}, "2.0", "up", "2.5"},
      {{0, 10, 0.5, 1}, "0.2", "down", "0.0"},
      {{std::nullopt, std::nullopt}, "", "down", "-1"},
      {{std::nullopt, std::nullopt}, "-1", "up", "0"},
  };
  // Each case gets its own app, window and record, so no text or focus carries over from the case
  // before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + c.key);
    ui::test::TestApp app;
    kelvane::init(app.cx());
    auto heard = std::make_shared<Heard>();
    ui::test::TestWindow<Host> window =
        app.open_window<Host>({400, 300}, [&](ui::Window& w, ui::App& cx) {
          return cx.new_entity<Host>([&](ui::Context<Host>& hc) { return Host(w, hc, heard, c.config); });
        });
    window.draw();
    const std::string after = window.update([&](Host& h, ui::Window& w, ui::Context<Host>& cx) {
      const ui::Entity<ui::widgets::TextInputState> input = h.field.read(cx.app()).input();
      (void)input.update(cx.app(), [&](ui::widgets::TextInputState& s,
                                       ui::Context<ui::widgets::TextInputState>& icx) {
        // Goes straight to the input state because set_value takes a number, which could express
        // neither the empty text nor the exact spelling "2.0".
        s.set_text(c.text, icx);
      });
      input.read(cx.app()).focus_handle().focus(w);
      return std::string();
    });
    (void)after;
    window.draw();
    if (c.key == "up" || c.key == "down") {
      // The key and the button agree: try the key first, then the button from the same text.
      window.simulate_keystrokes(c.key);
      EXPECT_EQ(window.update([](Host& h, ui::Window&, ui::Context<Host>& cx) {
        return h.field.read(cx.app()).input().read(cx.app()).text();
      }), c.after);
      // Restores the starting text before the click. Without this the button would step from the
      // key's result: an empty field would go to 1 and then to 2.
      window.update([&](Host& h, ui::Window&, ui::Context<Host>& cx) {
        const ui::Entity<ui::widgets::TextInputState> input = h.field.read(cx.app()).input();
        (void)input.update(cx.app(), [&](ui::widgets::TextInputState& s,
                                         ui::Context<ui::widgets::TextInputState>& icx) {
          s.set_text(c.text, icx);
        });
      });
      // Redraws so that the button is clicked in a frame built from the restored text; after 3599
      // was stepped to 3600, the increase button had reached its bound.
      window.draw();
      window.simulate_click(window.bounds_of(c.key == "up" ? "increase" : "decrease").center());
      EXPECT_EQ(window.update([](Host& h, ui::Window&, ui::Context<Host>& cx) {
        return h.field.read(cx.app()).input().read(cx.app()).text();
      }), c.after);
    }
  }
}

// The precision comes first, then the value. Decimals are padded to that count, so 2.5 with two
// gives 2.50, and a precision of 0 leaves out the point.
TEST(FormatValue, FixedPointWithThePrecision) {
  EXPECT_EQ(format_value(0, 1).str(), "1");
  EXPECT_EQ(format_value(2, 2.5).str(), "2.50");
  // 0.25 is exact in binary, so it is a true tie between 0.2 and 0.3, and the even last digit
  // wins.
  EXPECT_EQ(format_value(1, 0.25).str(), "0.2"); // nearest, ties to even in binary
  EXPECT_EQ(format_value(0, 3600).str(), "3600");
}

} // namespace
} // namespace kelvane::field::number
