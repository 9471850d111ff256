/*
 * Drives a multi-line text area through a test window with keys, mouse moves and redraws. Host
 * builds three areas with different row settings and writes what the first one reports, by
 * callback and by event, into a single log, so the order of the two can be checked. The fixture
 * reaches that area through nested updates and empties the log between steps. open() has to come
 * first, because the window does not exist before it, and changes made from the program are
 * followed by a draw before the result is looked at.
 */
#include <kelvane/field/textarea.hpp>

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

namespace kelvane::field::textarea {
namespace {

struct Host {
  ui::FocusHandle before = ui::FocusHandle().tab_stop(true);
  ui::FocusHandle after = ui::FocusHandle().tab_stop(true);
  ui::Entity<TextArea> area;
  ui::Entity<TextArea> tall;
  ui::Entity<TextArea> grow;
  // The prefix tells the source: "submit:" is the callback, "submitted:" and "changed:" are
  // events.
  std::vector<std::string> log;
  ui::Subscription subscription;

  Host(ui::Window& window, ui::Context<Host>& cx, bool disabled)
      : area(cx.app().new_entity<TextArea>([&](ui::Context<TextArea>& acx) {
          return TextArea::create("lyrics", window, acx)
              .label("Lyrics")
              .placeholder("Paste the lyrics")
              .disabled(disabled)
              .on_submit(text_callback([this](const ui::SharedString& t, ui::Window&, ui::App&) {
                log.push_back("submit:" + t.str());
              }));
        })),
        tall(cx.app().new_entity<TextArea>([&](ui::Context<TextArea>& acx) {
          return TextArea::create("timeline", window, acx).rows(12);
        })),
        grow(cx.app().new_entity<TextArea>([&](ui::Context<TextArea>& acx) {
          return TextArea::create("grow", window, acx).auto_grow(2, 1);
        })) {
    // Listens to area alone, so nothing from tall or grow reaches the log.
    subscription = cx.subscribe<FieldEvent>(
        area, [](Host& h, ui::Entity<TextArea>, const FieldEvent& e, ui::Context<Host>&) {
          h.log.push_back(std::string(e.kind == FieldEvent::Kind::Changed ? "changed:" : "submitted:") +
                          e.text.str());
        });
  }

  // The order of the children matters to the Tab test: before and after stand directly on either
  // side of area, ahead of the other two areas.
  ui::Div render(ui::Window&, ui::Context<Host>&) {
    return std::move(ui::div()
                         .size_full()
                         .flex_row()
                         .items_start()
                         .p(ui::px(10))
                         .gap(ui::px(10))
                         .child(ui::div().id("before").size(ui::px(20)).track_focus(before))
                         .child(ui::div().w(ui::px(200)).child(area))
                         .child(ui::div().id("after").size(ui::px(20)).track_focus(after))
                         .child(ui::div().w(ui::px(200)).child(tall))
                         .child(ui::div().w(ui::px(200)).child(grow)));
  }
};

class TextAreaTest : public ::testing::Test {
 protected:
  void open(bool disabled = false) {
    kelvane::init(app.cx());
    window.emplace(app.open_window<Host>({900, 600}, [&](ui::Window& w, ui::App& cx) {
      return cx.new_entity<Host>([&](ui::Context<Host>& hc) { return Host(w, hc, disabled); });
    }));
    window->draw();
  }
  template <class F> auto with_area(F f) {
    return window->update([&](Host& h, ui::Window& w, ui::Context<Host>& cx) {
      return h.area.update(cx.app(), [&](TextArea& a, ui::Context<TextArea>& acx) {
        return f(a, w, acx);
      });
    });
  }
  std::string text() {
    return with_area([](TextArea& a, ui::Window&, ui::Context<TextArea>& cx) {
      return a.text(cx.app()).str();
    });
  }
  void focus_area() {
    with_area([](TextArea& a, ui::Window& w, ui::Context<TextArea>& cx) {
      a.input().read(cx.app()).focus_handle().focus(w);
    });
    window->draw();
  }
  // Takes a pointer to member, so one helper can ask about either of the two neighbouring focus
  // handles.
  bool focused(ui::FocusHandle Host::*handle) {
    return window->update([&](Host& h, ui::Window& w, ui::Context<Host>&) {
      return (h.*handle).is_focused(w);
    });
  }
  // Moves the log out and leaves it empty, so each check covers only what came after the last one.
  std::vector<std::string> take_log() {
    return window->update(
        [](Host& h, ui::Window&, ui::Context<Host>&) { return std::exchange(h.log, {}); });
  }

  ui::test::TestApp app;
  std::optional<ui::test::TestWindow<Host>> window;
};

// Plain enter must only add a line break, and ctrl-enter must submit without adding one. The
// Vietnamese text also takes characters of several bytes through typing and reporting.
TEST_F(TextAreaTest, EnterIsANewLineAndCtrlEnterSubmitsTheWholeText) {
  open();
  focus_area();
  window->simulate_input("một");
  window->simulate_keystrokes("enter");
  window->simulate_input("hai");
  EXPECT_EQ(text(), "một\nhai");
  window->simulate_keystrokes("ctrl-enter");
  EXPECT_EQ(text(), "một\nhai");
  std::vector<std::string> log = take_log();
  // Guards the indexing from the end below, and requires at least one change besides the two
  // submit entries.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 2], "submit:một\nhai");
  EXPECT_EQ(log.back(), "submitted:một\nhai");
  // Everything before the last two entries has to be a change, which shows that plain enter
  // submitted nothing. Writing i + 2 < size avoids subtracting from an unsigned size.
  for (std::size_t i = 0; i + 2 < log.size(); ++i) EXPECT_TRUE(log[i].starts_with("changed:"));
}

TEST_F(TextAreaTest, TabAndShiftTabLeaveTheAreaAndTheTextStays) {
  open();
  focus_area();
  window->simulate_input("ab");
  window->simulate_keystrokes("tab");
  EXPECT_TRUE(focused(&Host::after));
  EXPECT_EQ(text(), "ab");
  // Tab has moved the focus to after, so it is brought back; shift-tab has to start from the area
  // to reach before.
  focus_area();
  window->simulate_keystrokes("shift-tab");
  EXPECT_TRUE(focused(&Host::before));
  EXPECT_EQ(text(), "ab");
}

TEST_F(TextAreaTest, SetValueIsSilentAndTypingReportsEachChange) {
  open();
  with_area([](TextArea& a, ui::Window& w, ui::Context<TextArea>& cx) {
    a.set_value("[00:01] intro", w, cx);
  });
  window->draw();
  EXPECT_TRUE(take_log().empty());
  focus_area();
  // Setting a value leaves the caret at the start, where backspace has nothing to delete, so the
  // caret goes to the end first.
  window->simulate_keystrokes("ctrl-end backspace");
  EXPECT_EQ(take_log(), (std::vector<std::string>{"changed:[00:01] intr"}));
}

// The insets and borders add 2 * (6 + 1) = 14 px to each box. Taking that off leaves only lines,
// and twelve rows against the default three give a ratio of 4 whatever the line height is.
TEST_F(TextAreaTest, RowsSetTheHeightAndAutoGrowRaisesItsMaximum) {
  open();
  const float three = window->bounds_of("lyrics").size.height;
  const float twelve = window->bounds_of("timeline").size.height;
  // Each box is its lines plus the editor's 6 px insets and the 1 px border, twice.
  EXPECT_NEAR((twelve - 14) / (three - 14), 4.0f, 0.01f);
  const ui::widgets::Rows grow = window->update([](Host& h, ui::Window&, ui::Context<Host>& cx) {
    return h.grow.read(cx.app()).input().read(cx.app()).rows();
  });
  EXPECT_EQ(grow.kind, ui::widgets::Rows::Kind::AutoGrow);
  EXPECT_EQ(grow.min, 2);
  // auto_grow(2, 1) asks for a maximum below its minimum, and the maximum is raised to 2.
  EXPECT_EQ(grow.max, 2);
}

TEST_F(TextAreaTest, HoverTogglesTheScrollbarVisibility) {
  open();
  auto visibility = [&] {
    return with_area([](TextArea& a, ui::Window&, ui::Context<TextArea>&) {
      return a.scrollbar_visibility();
    });
  };
  EXPECT_EQ(visibility(), 0.0f);
  window->simulate_mouse_move(window->bounds_of("lyrics").center());
  EXPECT_EQ(visibility(), 2.0f);
  // This point is near the bottom right corner of the 900 by 600 window, outside all three areas:
  // with padding and gaps the row ends at 690 px.
  window->simulate_mouse_move({890, 590});
  EXPECT_EQ(visibility(), 0.0f);
}

TEST_F(TextAreaTest, DisabledTakesNothingUntilEnabledAgain) {
  open(true);
  focus_area();
  window->simulate_input("x");
  window->simulate_keystrokes("ctrl-enter");
  EXPECT_EQ(text(), "");
  EXPECT_TRUE(take_log().empty());
  with_area([](TextArea& a, ui::Window&, ui::Context<TextArea>& cx) { a.set_disabled(false, cx); });
  window->draw();
  // Asks for the focus again after the redraw, so the typing does not depend on what the area did
  // with the request while disabled.
  focus_area();
  window->simulate_input("x");
  EXPECT_EQ(text(), "x");
  EXPECT_EQ(take_log(), (std::vector<std::string>{"changed:x"}));
}

TEST_F(TextAreaTest, TextTakesTheNewThemesColourWhenTheModeChanges) {
  open();
  with_area([](TextArea& a, ui::Window& w, ui::Context<TextArea>& cx) {
    a.set_value("lời bài hát", w, cx);
  });
  window->draw();
  // Collects the colours of text sprites centred inside the first area, leaving out icons and the
  // other areas.
  auto glyph_colors = [&] {
    std::vector<ui::Hsla> out;
    const ui::Bounds box = window->bounds_of("lyrics");
    for (const ui::Primitive& p : window->scene().primitives())
      if (const auto* g = std::get_if<ui::MonochromeSprite>(&p))
        if (g->text_run && box.contains(g->bounds.center())) out.push_back(g->color);
    return out;
  };
  // Makes sure glyphs are found before the theme changes; with an empty list the final loop would
  // pass without comparing anything.
  ASSERT_FALSE(glyph_colors().empty());
  theme::ThemeOverrides dark;
  dark.mode = theme::ThemeMode::Dark;
  theme::Theme::update_config(dark, app.cx());
  window->draw();
  // Read after the update, so this is the dark theme's colour. The text itself was not touched, so
  // only the redraw can have recoloured it.
  const ui::Hsla want = theme::Theme::global(app.cx()).colors.on_surface;
  const std::vector<ui::Hsla> colors = glyph_colors();
  ASSERT_FALSE(colors.empty());
  for (const ui::Hsla& c : colors) EXPECT_EQ(c, want);
}

// A text the program puts in (a loaded file, the current key bindings) opens at its start,
// however long it is: the caret and the view are on its first line.
TEST_F(TextAreaTest, AValueSetFromOutsideOpensAtItsStart) {
  open();
  std::string long_text;
  // Twenty rows and a last line make 21 lines, far more than the three that the area shows.
  for (int i = 0; i < 20; ++i)
    long_text += "row " + std::to_string(i) + "\n";
  long_text += "the end";
  with_area([&](TextArea& a, ui::Window& w, ui::Context<TextArea>& cx) {
    a.set_value(long_text, w, cx);
  });
  window->draw();
  const std::size_t caret = with_area([](TextArea& a, ui::Window&, ui::Context<TextArea>& cx) {
    return a.input().read(cx.app()).caret();
  });
  EXPECT_EQ(caret, 0u);
  EXPECT_EQ(text(), long_text);
  EXPECT_THAT(window->scene(), ui::test::HasText("row 0"));
  // The caret at 0 does not prove where the view is; the last line missing from the scene shows
  // that it was not scrolled to the end.
  EXPECT_THAT(window->scene(), ::testing::Not(ui::test::HasText("the end")));
}

} // namespace
} // namespace kelvane::field::textarea
