// The text input through real dispatch: typed text, input-method compositions and
// keystrokes go through Window::inject_input; the caret and selection are read back
// from the recorded scene. Text uses the fixed metric: every grapheme advances 8 px at
// the default 16 px font, so positions are exact.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/clipboard.hpp>

#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>
#include <ui/widgets/text_input.hpp>

namespace {

using namespace ui;
using namespace std::chrono_literals;
using widgets::InputEvent;
using widgets::TextInputState;

constexpr float kAdvance = 8;    // half of the 16 px em
constexpr float kInsetX = 12;    // the default insets
constexpr float kInsetY = 6;
constexpr float kFieldX = 20;    // where the demo puts the fields
constexpr float kFieldY = 20;

struct Fields {
  Entity<TextInputState> line;
  Entity<TextInputState> area;
  FocusHandle other = FocusHandle().tab_stop(true);
  std::vector<InputEvent> events;
  std::vector<Subscription> subscriptions;

  Fields(Context<Fields>& cx)
      : line(TextInputState::make(cx.app())), area(TextInputState::make(cx.app(), true)) {
    subscriptions.push_back(cx.subscribe<InputEvent>(
        line, [](Fields& f, Entity<TextInputState>, const InputEvent& e, Context<Fields>&) {
          f.events.push_back(e);
        }));
  }

  Div render(Window&, Context<Fields>&) {
    return div()
        .size_full()
        .flex_col()
        .items_start()
        .p(px(20))
        .gap(px(10))
        .child(widgets::text_input(line, "line").w(px(200)))
        .child(widgets::text_input(area, "area").w(px(200)))
        .child(div().id("other").w(px(50)).h(px(20)).track_focus(other));
  }
};

class TextInputTest : public ::testing::Test {
 protected:
  TextInputTest() {
    window.emplace(app.open_window<Fields>({400, 300}, [](Window&, App& cx) {
      return cx.new_entity<Fields>([](Context<Fields>& c) { return Fields(c); });
    }));
    window->update([&](Fields& f, Window&, Context<Fields>&) {
      line.emplace(f.line);
      area.emplace(f.area);
    });
  }

  const TextInputState& state(const Entity<TextInputState>& e) { return e.read(app.cx()); }
  void focus(const Entity<TextInputState>& e) {
    window->update([&](Fields&, Window& w, Context<Fields>&) { state(e).focus_handle().focus(w); });
    window->draw();
  }
  std::vector<InputEvent> events() {
    return window->update([](Fields& f, Window&, Context<Fields>&) { return f.events; });
  }
  // The caret quads in the last frame.
  std::vector<Bounds> carets() {
    std::vector<Bounds> out;
    const Hsla color = state(*line).look().caret;
    for (const Primitive& p : window->scene().primitives()) {
      const auto* quad = std::get_if<Quad>(&p);
      if (quad && quad->background == Fill(color) && quad->bounds.size.width <= 2)
        out.push_back(quad->bounds);
    }
    return out;
  }
  std::vector<Bounds> selection_quads() {
    std::vector<Bounds> out;
    const Hsla color = state(*line).look().selection;
    for (const Primitive& p : window->scene().primitives()) {
      const auto* quad = std::get_if<Quad>(&p);
      if (quad && quad->background == Fill(color)) out.push_back(quad->bounds);
    }
    return out;
  }

  test::TestApp app;
  std::optional<test::TestWindow<Fields>> window;
  std::optional<Entity<TextInputState>> line, area;
};

// "Việt" precomposed (NFC) and decomposed (NFD: e, dot below, circumflex).
const std::string kVietNfc = "Vi\u1EC7t";
const std::string kVietNfd = "Vie\u0323\u0302t";

TEST_F(TextInputTest, VietnameseCompositionAndGraphemeSelectionInNfcAndNfd) {
  for (const std::string& viet : {kVietNfc, kVietNfd}) {
    SCOPED_TRACE(viet == kVietNfc ? "NFC" : "NFD");
    window->update([&](Fields&, Window&, Context<Fields>&) {
      (void)line->update(app.cx(), [](TextInputState& s, Context<TextInputState>& cx) {
        s.set_text("", cx);
      });
    });
    focus(*line);
    window->simulate_input("Tie");
    window->simulate_composition("\u00EA", 2);
    // A composition is shown, underlined, but is not yet the text.
    EXPECT_EQ(state(*line).text(), "Tie");
    EXPECT_EQ(state(*line).shown_text(), "Tie\u00EA");
    std::vector<Underline> underlines;
    for (const Primitive& p : window->scene().primitives())
      if (const auto* u = std::get_if<Underline>(&p)) underlines.push_back(*u);
    ASSERT_EQ(underlines.size(), 1u);
    EXPECT_FLOAT_EQ(underlines[0].origin.x, kFieldX + kInsetX + 3 * kAdvance);
    EXPECT_FLOAT_EQ(underlines[0].width, kAdvance);
    window->commit_composition();
    window->simulate_input("ng " + viet);
    const std::string full = "Tie\u00EAng " + viet;
    EXPECT_EQ(state(*line).text(), full);

    // The caret sits after the last glyph: 11 graphemes in either normal form.
    std::vector<Bounds> caret = carets();
    ASSERT_EQ(caret.size(), 1u);
    EXPECT_FLOAT_EQ(caret[0].origin.x, kFieldX + kInsetX + 11 * kAdvance);
    EXPECT_FLOAT_EQ(caret[0].origin.y, kFieldY + kInsetY);

    // Two graphemes: "ệ" (one, whatever its code points) and "t".
    window->simulate_keystrokes("shift-left shift-left");
    EXPECT_EQ(std::string(state(*line).selected_text()), viet.substr(2));
    std::vector<Bounds> selected = selection_quads();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_FLOAT_EQ(selected[0].origin.x, kFieldX + kInsetX + 9 * kAdvance);
    EXPECT_FLOAT_EQ(selected[0].size.width, 2 * kAdvance);

    // Copy, go to the end, paste: the graphemes come back whole.
    window->simulate_keystrokes("ctrl-c end ctrl-v");
    EXPECT_EQ(state(*line).text(), full + viet.substr(2));
    EXPECT_EQ(app.cx().read_clipboard_text(), viet.substr(2));
  }
}

TEST_F(TextInputTest, EnterEmitsPressEnterAndEditsEmitChange) {
  focus(*line);
  window->simulate_keystrokes("a b");
  window->simulate_keystrokes("enter ctrl-enter");
  std::vector<InputEvent> seen = events();
  std::vector<InputEvent> want = {{InputEvent::Kind::Focus},
                                  {InputEvent::Kind::Change},
                                  {InputEvent::Kind::Change},
                                  {InputEvent::Kind::PressEnter, false},
                                  {InputEvent::Kind::PressEnter, true}};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(state(*line).text(), "ab"); // enter typed nothing into a single line
  focus(*area);
  EXPECT_EQ(events().back(), InputEvent{InputEvent::Kind::Blur});
}

TEST_F(TextInputTest, ValidatorRefusesAnEditAndChangesNothing) {
  (void)line->update(app.cx(), [](TextInputState& s, Context<TextInputState>&) {
    s.set_validator([](std::string_view proposed) {
      return proposed.find_first_not_of("0123456789") == std::string_view::npos;
    });
  });
  focus(*line);
  window->simulate_keystrokes("1 2 x 3");
  EXPECT_EQ(state(*line).text(), "123");
  app.cx().write_clipboard_text("4x");
  window->simulate_keystrokes("ctrl-v");
  EXPECT_EQ(state(*line).text(), "123");
}

TEST_F(TextInputTest, WillTypeTextWhileFocused) {
  std::vector<std::pair<std::string, bool>> seen;
  Subscription sub = app.cx().intercept_keystrokes(
      [&](const KeystrokeEvent& e, Window&, App&) -> InterceptResult {
        seen.emplace_back(e.keystroke.key, e.will_type_text);
        return {};
      });
  window->simulate_keystrokes("a");
  focus(*line);
  window->simulate_keystrokes("a ctrl-k");
  std::vector<std::pair<std::string, bool>> want = {{"a", false}, {"a", true}, {"k", false}};
  EXPECT_EQ(seen, want);
}

TEST_F(TextInputTest, CaretBlinksOnTheClockAndShowsAgainOnEdit) {
  focus(*line);
  EXPECT_EQ(carets().size(), 1u);
  app.advance_clock(500ms);
  EXPECT_EQ(carets().size(), 0u);
  app.advance_clock(500ms);
  EXPECT_EQ(carets().size(), 1u);
  app.advance_clock(500ms);
  EXPECT_EQ(carets().size(), 0u);
  window->simulate_keystrokes("a");
  EXPECT_EQ(carets().size(), 1u);
  // The period restarts from the edit.
  app.advance_clock(400ms);
  EXPECT_EQ(carets().size(), 1u);
  // No caret, and no timer, once focus has gone.
  focus(*area);
  window->update([&](Fields&, Window& w, Context<Fields>&) { w.blur(); });
  window->draw();
  EXPECT_EQ(carets().size(), 0u);
}

TEST_F(TextInputTest, WordMovesAndDeletion) {
  focus(*line);
  window->simulate_input("hello wörld  foo");
  window->simulate_keystrokes("ctrl-left");
  EXPECT_EQ(state(*line).caret(), std::string("hello wörld  ").size());
  window->simulate_keystrokes("ctrl-left ctrl-shift-right");
  EXPECT_EQ(std::string(state(*line).selected_text()), "wörld");
  window->simulate_keystrokes("backspace");
  EXPECT_EQ(state(*line).text(), "hello   foo");
  window->simulate_keystrokes("home delete right backspace");
  EXPECT_EQ(state(*line).text(), "llo   foo");
  window->simulate_keystrokes("ctrl-a ctrl-x");
  EXPECT_EQ(state(*line).text(), "");
  EXPECT_EQ(app.cx().read_clipboard_text(), "llo   foo");
}

TEST_F(TextInputTest, PasteReplacesInvalidUtf8AndFlattensLinesInASingleLine) {
  focus(*line);
  app.cx().write_clipboard_text(std::string("a\xFF" "b\nc"));
  window->simulate_keystrokes("ctrl-v");
  EXPECT_EQ(state(*line).text(), "a\uFFFDb c");
}

// Paste asks the clipboard's reader, which sees what another program copied (here a
// picture with its caption): the text entry goes in, the picture is left out.
TEST_F(TextInputTest, PasteTakesTheTextOfWhatAnotherProgramCopied) {
  focus(*line);
  window->simulate_input("ab");
  app.platform().set_clipboard_contents(ClipboardContents{
      {{ClipboardImage{{std::byte{1}}, ImageFormat::Png}}, {std::string("cover ♪")}}});
  window->simulate_keystrokes("left ctrl-v");
  EXPECT_EQ(state(*line).text(), "acover ♪b");
  // Only a picture: nothing is pasted.
  app.platform().set_clipboard_contents(
      ClipboardContents{{{ClipboardImage{{std::byte{1}}, ImageFormat::Png}}}});
  window->simulate_keystrokes("ctrl-v");
  EXPECT_EQ(state(*line).text(), "acover ♪b");
}

TEST_F(TextInputTest, PointerPlacesTheCaretAndDragsASelection) {
  window->simulate_input("ignored"); // nothing is focused
  (void)line->update(app.cx(), [](TextInputState& s, Context<TextInputState>& cx) {
    s.set_text("abcdef", cx);
  });
  window->draw();
  const float text_x = kFieldX + kInsetX;
  const float y = kFieldY + kInsetY + 5;
  window->simulate_click({text_x + 2 * kAdvance + 1, y});
  EXPECT_TRUE(state(*line).focus_handle().is_focused(window->window()));
  EXPECT_EQ(state(*line).selection(), (widgets::TextSelection{2, 2}));
  window->simulate_mouse_down({text_x + 1 * kAdvance, y});
  window->simulate_mouse_move({text_x + 4 * kAdvance, y}, MouseButton::Left);
  window->simulate_mouse_move({text_x + 5 * kAdvance + 100, y + 100}, MouseButton::Left);
  window->simulate_mouse_up({text_x + 5 * kAdvance + 100, y + 100});
  EXPECT_EQ(std::string(state(*line).selected_text()), "bcdef");
}

TEST_F(TextInputTest, TextAreaNewlinesLinesAndIndent) {
  focus(*area);
  window->simulate_input("abcd");
  window->simulate_keystrokes("enter");
  window->simulate_input("xy");
  EXPECT_EQ(state(*area).text(), "abcd\nxy");
  // Up keeps the x: from after "xy" to after "ab".
  window->simulate_keystrokes("up");
  EXPECT_EQ(state(*area).caret(), 2u);
  window->simulate_keystrokes("down");
  EXPECT_EQ(state(*area).caret(), 7u);
  // The caret of the second line is drawn on the second line.
  std::vector<Bounds> caret = carets();
  ASSERT_EQ(caret.size(), 1u);
  EXPECT_FLOAT_EQ(caret[0].origin.x, kFieldX + kInsetX + 2 * kAdvance);
  EXPECT_GT(caret[0].origin.y, kFieldY + 30 + kInsetY);
  window->simulate_keystrokes("tab");
  EXPECT_EQ(state(*area).text(), "abcd\n  xy");
  window->simulate_keystrokes("shift-tab");
  EXPECT_EQ(state(*area).text(), "abcd\nxy");
  EXPECT_TRUE(state(*area).focus_handle().is_focused(window->window()));
}

TEST_F(TextInputTest, TextAreaLinesStayRightAfterEditsInTheMiddle) {
  focus(*area);
  window->simulate_input("aa");
  window->simulate_keystrokes("enter");
  window->simulate_input("bb");
  window->simulate_keystrokes("enter");
  window->simulate_input("cc");
  // A line added and one joined in the middle: the lines after them move with the text.
  window->simulate_keystrokes("up home enter");
  EXPECT_EQ(state(*area).text(), "aa\n\nbb\ncc");
  window->simulate_keystrokes("down down end");
  std::vector<Bounds> caret = carets();
  ASSERT_EQ(caret.size(), 1u);
  EXPECT_FLOAT_EQ(caret[0].origin.x, kFieldX + kInsetX + 2 * kAdvance);
  window->simulate_keystrokes("up up backspace");
  EXPECT_EQ(state(*area).text(), "aa\nbb\ncc");
  window->simulate_keystrokes("down");
  caret = carets();
  ASSERT_EQ(caret.size(), 1u);
  // On the second line (quad edges snap to whole pixels); three lines fit, so nothing
  // is scrolled.
  const float top = window->bounds_of("area").origin.y + kInsetY;
  EXPECT_NEAR(caret[0].origin.y, top + state(*area).geometry().line_height, 0.5f);
}

TEST_F(TextInputTest, SingleLineLetsTabAndArrowsGoOn) {
  focus(*line);
  window->simulate_keystrokes("tab");
  EXPECT_TRUE(state(*area).focus_handle().is_focused(window->window()));
}

TEST_F(TextInputTest, PlaceholderIsPaintedMutedUntilThereIsText) {
  (void)line->update(app.cx(), [](TextInputState& s, Context<TextInputState>& cx) {
    s.set_placeholder("Search", cx);
  });
  window->draw();
  EXPECT_THAT(window->scene(), test::HasText("Search"));
  focus(*line);
  window->simulate_input("q");
  EXPECT_THAT(window->scene(), ::testing::Not(test::HasText("Search")));
}

TEST_F(TextInputTest, TextAreaTheScrollbarFollowsTheCaretAndScrollsTheLines) {
  focus(*area);
  for (int i = 0; i < 9; ++i) {
    window->simulate_input("line " + std::to_string(i));
    window->simulate_keystrokes("enter");
  }
  window->simulate_input("last");
  const TextInputState& a = state(*area);
  const float line = a.geometry().line_height;
  // Ten lines, three in view: scrolled to the caret on the last one.
  const ScrollHandle& scroll = a.scroll_handle();
  EXPECT_FLOAT_EQ(scroll.max_offset().y, a.geometry().scroll_y);
  EXPECT_FLOAT_EQ(scroll.offset().y, -a.geometry().scroll_y);
  EXPECT_THAT(window->scene(), test::HasText("last"));
  EXPECT_THAT(window->scene(), ::testing::Not(test::HasText("line 0")));

  // The thumb sits at the bottom of the track at the area's right edge.
  const Bounds box = window->bounds_of("area");
  const float thumb_x = box.right() - 6;
  const Quad* thumb = test::quad_at(window->scene(), {thumb_x, box.bottom() - 5});
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(test::quad_at(window->scene(), {thumb_x, box.top() + 4}), nullptr);

  // Dragging it to the top shows the first lines; the caret stays on the last one.
  const float grab = thumb->bounds.top() + 2;
  window->simulate_mouse_down({thumb_x, grab});
  window->simulate_mouse_move({thumb_x, grab - 200}, MouseButton::Left);
  window->simulate_mouse_up({thumb_x, grab - 200});
  EXPECT_FLOAT_EQ(a.geometry().scroll_y, 0);
  EXPECT_THAT(window->scene(), test::HasText("line 0"));
  EXPECT_EQ(a.caret(), a.text().size());

  // The wheel scrolls a line down; an edit brings the caret back into view.
  window->simulate_scroll({box.left() + 20, box.top() + 10},
                          ScrollDelta{ScrollDelta::Unit::Lines, {0, -1}});
  EXPECT_FLOAT_EQ(a.geometry().scroll_y, line);
  window->simulate_input("!");
  EXPECT_FLOAT_EQ(a.geometry().scroll_y, scroll.max_offset().y);
  EXPECT_THAT(window->scene(), test::HasText("last!"));
}

// Ctrl+Home and Ctrl+End go to the start and the end of the whole text, in a text area
// over many lines (the view follows) as in a one-line input; Home and End stay on the line.
TEST_F(TextInputTest, CtrlHomeAndCtrlEndGoToTheStartAndTheEndOfTheText) {
  focus(*area);
  for (int i = 0; i < 9; ++i) {
    window->simulate_input("line " + std::to_string(i));
    window->simulate_keystrokes("enter");
  }
  window->simulate_input("last");
  const TextInputState& a = state(*area);
  window->simulate_keystrokes("ctrl-home");
  EXPECT_EQ(a.caret(), 0u);
  EXPECT_FLOAT_EQ(a.geometry().scroll_y, 0);
  EXPECT_THAT(window->scene(), test::HasText("line 0"));
  window->simulate_keystrokes("down end");
  EXPECT_EQ(a.caret(), std::string("line 0\nline 1").size());
  window->simulate_keystrokes("ctrl-end");
  EXPECT_EQ(a.caret(), a.text().size());
  EXPECT_THAT(window->scene(), test::HasText("last"));
  EXPECT_THAT(window->scene(), ::testing::Not(test::HasText("line 0")));

  focus(*line);
  window->simulate_input("one two");
  window->simulate_keystrokes("ctrl-home");
  EXPECT_EQ(state(*line).caret(), 0u);
  window->simulate_keystrokes("ctrl-end");
  EXPECT_EQ(state(*line).caret(), 7u);
}

} // namespace
