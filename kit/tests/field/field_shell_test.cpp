// The field shell and its label and message lines, read back from the recorded scene:
// the box's quad (background, border, radius), its ring (a shadow), the text runs.
#include <kelvane/field/shell.hpp>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane::field::shell {
namespace {

struct Case {
  explicit Case(const char* name, FieldStatus s = FieldStatus::None, bool f = false, bool d = false)
      : id(name), status(s), focused(f), disabled(d) {}
  const char* id;
  FieldStatus status = FieldStatus::None;
  bool focused = false, disabled = false, plain = false, large = false, multiline = false,
       bare = false;
  bool one_line = false, keep_room = false;
  std::optional<const char*> hint, error, label;
  std::optional<float> label_weight;
  std::optional<float> width; // the shell in a box of its own, "<id>-outer"
};

struct Host {
  std::vector<Case> cases;
  ui::FocusHandle target = ui::FocusHandle().tab_stop(true);

  ui::Div render(ui::Window&, ui::Context<Host>&) {
    ui::Div column = ui::div();
    column.flex_col().gap(ui::px(16)).p(ui::px(10)).w(ui::px(300));
    column.child(ui::div().id("target").size(ui::px(10)).track_focus(target));
    for (const Case& c : cases) {
      FieldShell shell = FieldShell(c.id, ui::div().h(ui::px(18)))
                             .status(c.status)
                             .focused(c.focused)
                             .disabled(c.disabled)
                             .plain(c.plain)
                             .large(c.large)
                             .multiline(c.multiline)
                             .bare(c.bare)
                             .label_weight(c.label_weight)
                             .one_line_message(c.one_line)
                             .keep_message_room(c.keep_room)
                             .focus_target(target);
      if (c.hint) shell = std::move(shell).hint(ui::SharedString(*c.hint));
      if (c.error) shell = std::move(shell).error(ui::SharedString(*c.error));
      if (c.label) shell = std::move(shell).label(ui::SharedString(*c.label));
      if (c.width) {
        column.child(ui::div()
                         .id(std::string(c.id) + "-outer")
                         .w(ui::px(*c.width))
                         .flex_none()
                         .child(std::move(shell)));
      } else {
        column.child(std::move(shell));
      }
    }
    return column;
  }
};

class FieldShellTest : public ::testing::Test {
 protected:
  void open(std::vector<Case> cases) {
    kelvane::init(app.cx());
    window.emplace(app.open_window<Host>({400, 900}, [&](ui::Window&, ui::App& cx) {
      return cx.new_entity<Host>([&](ui::Context<Host>&) { return Host{std::move(cases)}; });
    }));
    window->draw();
  }
  const ui::Quad* box(const char* id) {
    const ui::Bounds b = window->bounds_of(id);
    for (const ui::Primitive& p : window->scene().primitives())
      if (const auto* q = std::get_if<ui::Quad>(&p))
        if (std::abs(q->bounds.origin.x - b.origin.x) < 1 &&
            std::abs(q->bounds.origin.y - b.origin.y) < 1 &&
            std::abs(q->bounds.size.width - b.size.width) < 1 &&
            std::abs(q->bounds.size.height - b.size.height) < 1)
          return q;
    return nullptr;
  }
  bool ring(const char* id) {
    const ui::Bounds b = window->bounds_of(id);
    for (const ui::Primitive& p : window->scene().primitives())
      if (const auto* s = std::get_if<ui::Shadow>(&p))
        if (s->bounds.contains(b.origin) && s->bounds.size.width > b.size.width) return true;
    return false;
  }
  const ui::SceneTextRun* run(std::string_view text) {
    for (const ui::SceneTextRun& r : window->scene().text_runs())
      if (r.text.view() == text) return &r;
    return nullptr;
  }
  const theme::ThemeColors& t() { return theme::Theme::global(app.cx()).colors; }

  ui::test::TestApp app;
  std::optional<ui::test::TestWindow<Host>> window;
};

TEST_F(FieldShellTest, StatusPicksOutlineRingAndMessageColours) {
  Case error_and_hint{"a"};
  error_and_hint.hint = "hint a";
  error_and_hint.error = "error a";
  Case error_status{"b", FieldStatus::Error};
  error_status.error = "error b";
  Case hint_only_error_status{"c", FieldStatus::Error};
  hint_only_error_status.hint = "hint c";
  Case warning_focused{"d", FieldStatus::Warning, true};
  warning_focused.error = "warning d";
  open({error_and_hint, error_status, hint_only_error_status, warning_focused});

  const ShellColors c = shell_colors(t());
  // Both texts: only the error shows; with no status it stays in on_surface_variant.
  EXPECT_EQ(run("hint a"), nullptr);
  ASSERT_NE(run("error a"), nullptr);
  EXPECT_EQ(run("error a")->color, t().on_surface_variant);
  EXPECT_EQ(run("error b")->color, t().error);
  EXPECT_EQ(run("hint c")->color, t().on_surface_variant);
  EXPECT_EQ(run("warning d")->color, t().warning);
  ASSERT_NE(box("a"), nullptr);
  EXPECT_EQ(box("a")->border_color, c.outline);
  EXPECT_EQ(box("b")->border_color, c.error_outline);
  EXPECT_EQ(box("c")->border_color, c.error_outline);
  EXPECT_EQ(box("d")->border_color, t().warning); // focused: the role colour
  EXPECT_TRUE(ring("d"));
  EXPECT_FALSE(ring("a"));
  EXPECT_FLOAT_EQ(window->bounds_of("a").size.height, 32);
  // The message line is 13 px at the default 14 px base.
  EXPECT_FLOAT_EQ(run("error a")->font_size, 13);
}

// Under a field narrower than its message: the message wraps, or with one_line runs on
// past the field's width; kept room is the height of that one line whether a message
// shows or not, so a message appearing moves nothing below the field.
TEST_F(FieldShellTest, AOneLineMessageRunsPastANarrowFieldAndKeptRoomHoldsIt) {
  const auto narrow = [](const char* id, const char* error, bool one_line, bool keep_room) {
    Case c{id, error ? FieldStatus::Error : FieldStatus::None};
    if (error) c.error = error;
    c.one_line = one_line;
    c.keep_room = keep_room;
    c.width = 88;
    return c;
  };
  open({narrow("wrapped", "Use m:ss, for example 1:05.", false, false),
        narrow("one-line", "Use m:ss, for example 1:06.", true, false),
        narrow("kept", nullptr, false, true),
        narrow("kept-shown", "Use m:ss, for example 1:07.", true, true),
        narrow("none", nullptr, false, false)});
  const auto height = [&](const std::string& id) {
    return window->bounds_of(id + "-outer").size.height;
  };
  // Wrapped, the text is cut into lines; on one line it is one run, wider than the field.
  EXPECT_EQ(run("Use m:ss, for example 1:05."), nullptr);
  const ui::SceneTextRun* one = run("Use m:ss, for example 1:06.");
  ASSERT_NE(one, nullptr);
  EXPECT_GT(height("wrapped"), height("one-line") + 5);
  EXPECT_FLOAT_EQ(height("kept"), height("one-line"));
  EXPECT_FLOAT_EQ(height("kept-shown"), height("one-line"));
  EXPECT_GT(height("kept"), height("none") + 5);
  EXPECT_FLOAT_EQ(height("none"), 32);
  // The kept room draws nothing.
  const ui::Bounds kept = window->bounds_of("kept-outer");
  for (const ui::SceneTextRun& r : window->scene().text_runs())
    EXPECT_FALSE(kept.contains(r.origin) && r.color.a > 0) << r.text.view();
}

TEST_F(FieldShellTest, FocusedAndDisabledShowsNoRingAndTakesNoPress) {
  Case both{"both", FieldStatus::None, true, true};
  both.label = "Both";
  open({both});
  const ShellColors c = shell_colors(t());
  ASSERT_NE(box("both"), nullptr);
  EXPECT_EQ(box("both")->background, ui::Fill(c.container_disabled));
  EXPECT_EQ(box("both")->border_color, c.outline);
  EXPECT_FALSE(ring("both"));
  EXPECT_EQ(run("Both")->color, t().on_surface_variant);
  window->simulate_click(window->bounds_of("both").center());
  window->simulate_click(window->bounds_of("both").center() - ui::Point{0, 28});
  EXPECT_FALSE(window->update([](Host& h, ui::Window& w, ui::Context<Host>&) {
    return h.target.is_focused(w);
  }));
}

TEST_F(FieldShellTest, PressOnTheBoxOrTheLabelFocusesTheTarget) {
  Case labelled{"labelled"};
  labelled.label = "Name";
  open({labelled});
  EXPECT_EQ(run("Name")->font_weight, 500); // no weight given: the medium weight
  window->simulate_click(window->bounds_of("labelled").center() - ui::Point{0, 28});
  EXPECT_TRUE(window->update([](Host& h, ui::Window& w, ui::Context<Host>&) {
    return h.target.is_focused(w);
  }));
}

TEST_F(FieldShellTest, PlainBareLargeAndMultiline) {
  Case plain{"plain"};
  plain.plain = true;
  plain.label = "Plain";
  plain.label_weight = 400.0f;
  Case tall_area{"tall-area"};
  tall_area.large = true;
  tall_area.multiline = true;
  tall_area.bare = true;
  open({plain, tall_area});
  // No frame at all, but the same height.
  EXPECT_EQ(box("plain"), nullptr);
  EXPECT_FALSE(ring("plain"));
  EXPECT_FLOAT_EQ(window->bounds_of("plain").size.height, 32);
  EXPECT_EQ(run("Plain")->font_weight, 400);
  // Multi-line: a minimum height of 38 px; bare: the content starts at the box's edge
  // inside the border.
  EXPECT_FLOAT_EQ(window->bounds_of("tall-area").size.height, 38);
}

} // namespace
} // namespace kelvane::field::shell
