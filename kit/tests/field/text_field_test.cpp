// The text field through the framework's real dispatch: keystrokes, typed text, input
// method compositions and clicks go through the test window; what the owner hears is
// recorded by a host view that subscribes to the field and passes callbacks.
#include <kelvane/field/input.hpp>

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane::field::input {
namespace {

using ui::widgets::TextInputState;

// The log both reporting paths share: the field's own callbacks and the host's event subscription
// append to this one vector, so a test can check the order between them as well as the contents.
struct Heard {
  std::vector<std::string> log; // "change:<text>", "event-changed:<text>", ...
};

// The view under test. It owns the field being exercised and a second, plain one below it, and
// writes down what an owner would hear about the first.
struct Host {
  ui::Entity<TextField> field;
  ui::Entity<TextField> other;
  // The same object the fixture holds, so entries written inside the window can be read from the
  // test body.
  std::shared_ptr<Heard> heard;
  // Stored here so that the subscription object lives as long as the host whose log it writes to.
  std::vector<ui::Subscription> subscriptions;

  // Members are initialised in declaration order: field, other, heard. The callbacks of the first
  // field therefore copy the pointer h before the last initialiser moves it away. Declaring heard
  // before field would leave the callbacks with a null pointer.
  Host(ui::Window& window, ui::Context<Host>& cx, std::shared_ptr<Heard> h, bool disabled)
      : field(cx.app().new_entity<TextField>([&](ui::Context<TextField>& fcx) {
          return TextField::create("name", window, fcx)
              .label("Name")
              .placeholder("Your name")
              .hint("As on the cover")
              .clearable(true)
              .disabled(disabled)
              .on_change(text_callback([h](const ui::SharedString& t, ui::Window&, ui::App&) {
                h->log.push_back("change:" + t.str());
              }))
              .on_submit(text_callback([h](const ui::SharedString& t, ui::Window&, ui::App&) {
                h->log.push_back("submit:" + t.str());
              }));
        })),
        other(cx.app().new_entity<TextField>([&](ui::Context<TextField>& fcx) {
          return TextField::create("other", window, fcx);
        })),
        heard(std::move(h)) {
    // Runs in the constructor body, when field and heard are both set. Unlike the callbacks, the
    // handler reaches the log through the host it is given and captures nothing.
    subscriptions.push_back(cx.subscribe<FieldEvent>(
        field, [](Host& host, ui::Entity<TextField>, const FieldEvent& e, ui::Context<Host>&) {
          // The two prefixes differ from the callbacks' "change:" and "submit:", which is how an
          // expected list tells a callback from an event. Any kind other than Changed is logged as
          // a submission.
          host.heard->log.push_back(
              std::string(e.kind == FieldEvent::Kind::Changed ? "event-changed:" : "event-submitted:") +
              e.text.str());
        }));
  }

  ui::Div render(ui::Window&, ui::Context<Host>&) {
    return std::move(ui::div()
                         .size_full()
                         .flex_col()
                         .p(ui::px(20))
                         .gap(ui::px(20))
                         .child(ui::div().w(ui::px(300)).child(field))
                         .child(ui::div().w(ui::px(300)).child(other)));
  }
};

class TextFieldTest : public ::testing::Test {
 protected:
  // Sets up the kit before the window, because the host builds its fields while the window opens.
  // The closing draw gives the tests a frame in which to look up bounds and scene text.
  void open(bool disabled = false) {
    kelvane::init(app.cx());
    window.emplace(app.open_window<Host>({400, 300}, [&](ui::Window& w, ui::App& cx) {
      return cx.new_entity<Host>(
          [&](ui::Context<Host>& hc) { return Host(w, hc, heard, disabled); });
    }));
    window->draw();
  }
  // Enters the window, then the host, then the field, and hands back whatever f returns. The plain
  // auto return type yields a copy, so a result doesn't refer into the entity after the update
  // ends.
  template <class F> auto with_field(F f) {
    return window->update([&](Host& h, ui::Window& w, ui::Context<Host>& cx) {
      return h.field.update(cx.app(), [&](TextField& field, ui::Context<TextField>& fcx) {
        return f(field, w, fcx);
      });
    });
  }
  std::string text() {
    return with_field([](TextField& f, ui::Window&, ui::Context<TextField>& cx) {
      return f.text(cx.app()).str();
    });
  }
  // Asks the focus handle of the editor inside the field, since that is the element that takes the
  // typing.
  bool editor_focused() {
    return with_field([](TextField& f, ui::Window& w, ui::Context<TextField>& cx) {
      return f.input().read(cx.app()).focus_handle().is_focused(w);
    });
  }
  // Focuses through the field's own static function instead of a click, then draws so that the
  // next keystrokes meet a frame that knows about the focus.
  void focus_field() {
    window->update([&](Host& h, ui::Window& w, ui::Context<Host>& cx) {
      TextField::focus(h.field, w, cx.app());
    });
    window->draw();
  }
  // Hands over the entries and leaves the log empty, so each expectation covers only what happened
  // since the previous call.
  std::vector<std::string> take_log() { return std::exchange(heard->log, {}); }

  // Declared before the window, so it is destroyed after it: members go in reverse order, and the
  // window must not outlive its application.
  ui::test::TestApp app;
  std::shared_ptr<Heard> heard = std::make_shared<Heard>();
  // Empty until open() runs, because the window may only be created after the kit is initialised
  // and with the disabled flag the test chose. Each test has to call open() first.
  std::optional<ui::test::TestWindow<Host>> window;
};

TEST_F(TextFieldTest, TypingReportsEachChangeCallbackFirstAndSetValueIsSilent) {
  open();
  focus_field();
  // Three edits, giving the texts "a", "ab" and "a". Each one must log the callback before the
  // event, which makes six entries.
  window->simulate_keystrokes("a b backspace");
  EXPECT_EQ(take_log(), (std::vector<std::string>{"change:a", "event-changed:a", "change:ab",
                                                  "event-changed:ab", "change:a",
                                                  "event-changed:a"}));
  // Replacing a selected "a" by "a" changes nothing and reports nothing.
  window->simulate_keystrokes("ctrl-a a");
  EXPECT_TRUE(take_log().empty());

  // A value set by the program is shown and stored but not reported. An owner can thus write to
  // the field from its own change handler without hearing itself.
  with_field([](TextField& f, ui::Window& w, ui::Context<TextField>& cx) {
    f.set_value("Thu Hà", w, cx);
  });
  window->draw();
  EXPECT_TRUE(take_log().empty());
  EXPECT_EQ(text(), "Thu Hà");
  EXPECT_THAT(window->scene(), ui::test::HasText("Thu Hà"));
  // Puts the caret behind the text wherever set_value left it, so the "!" is appended. The report
  // then carries the whole new text, not just the typed character.
  window->simulate_keystrokes("end");
  window->simulate_input("!");
  EXPECT_EQ(take_log(), (std::vector<std::string>{"change:Thu Hà!", "event-changed:Thu Hà!"}));
}

TEST_F(TextFieldTest, VietnameseCompositionSelectionAndClipboard) {
  open();
  focus_field();
  window->simulate_input("Ti");
  window->simulate_composition("\u00EA", 1);
  // A composition under way is not yet the field's text.
  EXPECT_EQ(text(), "Ti");
  // Only the commit turns the composed letter into text, so the typing that follows continues
  // after "Tiê".
  window->commit_composition();
  window->simulate_input("ng Vi\u1EC7t");
  EXPECT_EQ(text(), "Ti\u00EAng Vi\u1EC7t");

  // The last two graphemes, copied and pasted at the start.
  window->simulate_keystrokes("shift-left shift-left ctrl-c home ctrl-v");
  // The two shift-left steps selected "t" and then "ệ". Home drops the selection, so the paste
  // inserts at the start and replaces nothing.
  EXPECT_EQ(app.cx().read_clipboard_text(), "\u1EC7t");
  EXPECT_EQ(text(), "\u1EC7tTi\u00EAng Vi\u1EC7t");
  // Decomposed text moves by whole graphemes too.
  window->simulate_keystrokes("ctrl-a backspace");
  // Here the vowel is three code points: "e", a dot below and a circumflex. Left passes over "t",
  // and one shift-left must take all three, so that the cut leaves "Vit" with no loose mark.
  window->simulate_input("Vie\u0323\u0302t");
  window->simulate_keystrokes("left shift-left ctrl-x");
  EXPECT_EQ(app.cx().read_clipboard_text(), "e\u0323\u0302");
  EXPECT_EQ(text(), "Vit");
  // The edits above reported many times, so only the last entry is compared. The assertion before
  // it guards back() against an empty log.
  std::vector<std::string> log = take_log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "event-changed:Vit");
}

TEST_F(TextFieldTest, InvalidUtf8FromTheClipboardOrTheKeyboardIsReplacedNotReadPast) {
  open();
  focus_field();
  // A lead byte cut short at the very end, and a stray continuation byte.
  app.cx().write_clipboard_text(std::string("ab\xC3"));
  window->simulate_keystrokes("ctrl-v");
  // The bytes C3 and 80 would form one valid letter if they were joined. The expected text has two
  // replacement characters, so the paste and the typed input are each repaired on their own,
  // before they meet in the field.
  window->simulate_input(std::string("\x80z"));
  EXPECT_EQ(text(), "ab\uFFFD\uFFFDz");
  std::vector<std::string> log = take_log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "event-changed:ab\uFFFD\uFFFDz");
}

TEST_F(TextFieldTest, EnterAndCtrlEnterSubmitEvenWhenEmpty) {
  open();
  focus_field();
  // Both keys submit the empty text, and again the callback comes before the event.
  window->simulate_keystrokes("enter ctrl-enter");
  EXPECT_EQ(take_log(), (std::vector<std::string>{"submit:", "event-submitted:", "submit:",
                                                  "event-submitted:"}));
}

TEST_F(TextFieldTest, ClearButtonEmptiesAndKeepsTheErrorWhileClearDropsIt) {
  open();
  // No text, no clear button.
  EXPECT_FALSE(window->window().debug_bounds("clear").has_value());
  focus_field();
  window->simulate_input("xy");
  window->draw();
  // An assertion that stops the test, because the click below needs the button's bounds.
  ASSERT_TRUE(window->window().debug_bounds("clear").has_value());
  with_field([](TextField& f, ui::Window&, ui::Context<TextField>& cx) {
    f.set_error(ui::SharedString("Too short"), cx);
  });
  window->draw();
  EXPECT_THAT(window->scene(), ui::test::HasText("Too short"));
  // Discards the entries made by typing "xy", so the next check sees the click alone.
  take_log();

  // The button counts as an edit by the user: it is reported, the editor has the focus afterwards,
  // and the error stays until the owner has judged the new text.
  window->simulate_click(window->bounds_of("clear").center());
  window->draw();
  EXPECT_EQ(take_log(), (std::vector<std::string>{"change:", "event-changed:"}));
  EXPECT_EQ(text(), "");
  EXPECT_TRUE(editor_focused());
  EXPECT_FALSE(window->window().debug_bounds("clear").has_value());
  EXPECT_TRUE(with_field([](TextField& f, ui::Window&, ui::Context<TextField>&) {
    return f.invalid();
  }));

  // Puts text back so that clear() has something to remove. Unlike set_value, clear() reports its
  // change, and unlike the button it also removes the error.
  window->simulate_input("q");
  take_log();
  with_field([](TextField& f, ui::Window& w, ui::Context<TextField>& cx) { f.clear(w, cx); });
  window->draw();
  EXPECT_EQ(take_log(), (std::vector<std::string>{"change:", "event-changed:"}));
  EXPECT_FALSE(with_field([](TextField& f, ui::Window&, ui::Context<TextField>&) {
    return f.invalid();
  }));
  EXPECT_THAT(window->scene(), ::testing::Not(ui::test::HasText("Too short")));
}

TEST_F(TextFieldTest, ErrorTextShowsOnlyWhileInvalidAndTheHintReturns) {
  open();
  EXPECT_THAT(window->scene(), ui::test::HasText("As on the cover"));
  with_field([](TextField& f, ui::Window&, ui::Context<TextField>& cx) {
    f.set_error(ui::SharedString("Use m:ss"), cx);
  });
  window->draw();
  EXPECT_THAT(window->scene(), ui::test::HasText("Use m:ss"));
  EXPECT_THAT(window->scene(), ::testing::Not(ui::test::HasText("As on the cover")));
  // An empty optional takes the error away, and the hint, which had given up its place to the
  // error, is shown again.
  with_field([](TextField& f, ui::Window&, ui::Context<TextField>& cx) {
    f.set_error(std::nullopt, cx);
  });
  window->draw();
  EXPECT_THAT(window->scene(), ui::test::HasText("As on the cover"));
  // A second clear on a valid field changes nothing.
  with_field([](TextField& f, ui::Window&, ui::Context<TextField>& cx) {
    f.set_error(std::nullopt, cx);
  });
  EXPECT_FALSE(with_field([](TextField& f, ui::Window&, ui::Context<TextField>&) {
    return f.invalid();
  }));
}

TEST_F(TextFieldTest, PressingTheLabelFocusesTheEditor) {
  open();
  EXPECT_FALSE(editor_focused());
  // The "name" bounds belong to the input box, so a point 30 pixels above their centre falls on
  // the label.
  window->simulate_click(window->bounds_of("name").center() - ui::Point{0, 30});
  EXPECT_TRUE(editor_focused());
  window->simulate_input("k");
  EXPECT_EQ(text(), "k");
}

TEST_F(TextFieldTest, AccessibleNameIsTheAccessibleLabelElseTheLabel) {
  open();
  // Reads the name from the inner editor, since the field has to pass its label on to the element
  // that holds the focus.
  auto announced = [&] {
    return with_field([](TextField& f, ui::Window&, ui::Context<TextField>& cx) {
      return f.input().read(cx.app()).accessibility().label.str();
    });
  };
  EXPECT_EQ(announced(), "Name");
  with_field([](TextField& f, ui::Window&, ui::Context<TextField>& cx) {
    f.set_accessible_label("Album artist name", cx);
  });
  window->draw();
  EXPECT_EQ(announced(), "Album artist name");
}

// Adds nothing to the fixture except a name for the test group. The disabled state comes from
// passing true to open().
class DisabledTextFieldTest : public TextFieldTest {};

TEST_F(DisabledTextFieldTest, TakesNoTypingNoLabelFocusAndShowsNoClearButton) {
  open(true);
  // Disabling stops the user, not the program: set_value still works, and it gives the test a text
  // that could be lost.
  with_field([](TextField& f, ui::Window& w, ui::Context<TextField>& cx) {
    f.set_value("kept", w, cx);
  });
  window->draw();
  window->simulate_click(window->bounds_of("name").center() - ui::Point{0, 30});
  EXPECT_FALSE(editor_focused());
  // After the label, the box itself is clicked, so that typing and backspace get their best chance
  // to reach the editor.
  window->simulate_click(window->bounds_of("name").center());
  window->simulate_input("z");
  window->simulate_keystrokes("backspace");
  EXPECT_EQ(text(), "kept");
  // The field is clearable and holds text, so only the disabled state can be what hides the
  // button.
  EXPECT_FALSE(window->window().debug_bounds("clear").has_value());
  EXPECT_TRUE(take_log().empty());
}

} // namespace
} // namespace kelvane::field::input
