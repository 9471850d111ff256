// Tooltips through the window's real pointer and key dispatch, on the test clock.
#include <kelvane/overlay/tooltip.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <kelvane/overlay/dialog/dialog.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane::overlay::tooltip {
namespace {

using namespace std::chrono_literals;

const ui::Hsla kPanel = ui::rgb(0x525252);

struct Anchor {
  std::string name; // the tooltip's id; its content is "<name>-box"
  std::string text;
  ui::Point at;
  ui::FocusHandle focus = ui::FocusHandle().tab_stop(true);
};

// Anchors placed absolutely in the window, an opener for the dialog, and a dialog
// holding one more anchor ("inside").
struct Host {
  std::vector<Anchor> anchors;
  ui::FocusHandle elsewhere = ui::FocusHandle().tab_stop(true);
  std::shared_ptr<dialog::DialogState> dialog;
  Anchor inside{"inside", "Inside the dialog", {}};

  static ui::AnyElement anchor(const Anchor& a, bool absolute) {
    ui::Div box = ui::div();
    box.id(ui::SharedString(a.name + "-box")).size(ui::px(32)).bg(ui::rgb(0x3070D0)).track_focus(a.focus);
    Tooltip tip(ui::ElementId(ui::SharedString(a.name)), ui::SharedString(a.text), std::move(box));
    ui::Div place = ui::div();
    if (absolute) place.absolute().left(ui::px(a.at.x)).top(ui::px(a.at.y));
    return ui::into_any_element(std::move(place.child(std::move(tip))));
  }

  ui::Div render(ui::Window&, ui::Context<Host>&) {
    ui::Div root = ui::div();
    root.size_full().relative();
    root.child(ui::div()
                   .id("elsewhere")
                   .absolute()
                   .left(ui::px(400))
                   .top(ui::px(400))
                   .size(ui::px(20))
                   .track_focus(elsewhere));
    for (const Anchor& a : anchors) root.child(anchor(a, true));
    root.child(dialog::Dialog("dialog", dialog).child(anchor(inside, false)));
    return root;
  }
};

class TooltipTest : public ::testing::Test {
 protected:
  void open(ui::Size size, std::vector<Anchor> anchors) {
    kelvane::init(app.cx());
    w.emplace(app.open_window<Host>(size, [&](ui::Window&, ui::App& cx) {
      return cx.new_entity<Host>([&](ui::Context<Host>&) {
        Host h;
        h.anchors = std::move(anchors);
        h.dialog = dialog::DialogState::create(cx);
        return h;
      });
    }));
  }
  void two_anchors() {
    open({800, 600}, {Anchor{"a", "Play", {100, 200}}, Anchor{"b", "Pause", {300, 200}}});
  }

  ui::Point centre(const std::string& name) { return w->bounds_of(name + "-box").center(); }
  // The alpha of the tooltip text as drawn now; -1 when it is not drawn.
  float alpha(const std::string& text) {
    w->draw();
    for (const ui::SceneTextRun& run : w->scene().text_runs())
      if (run.text.view() == text) return run.color.a;
    return -1;
  }
  bool shown(const std::string& text) { return alpha(text) > 0; }
  // The tooltip panel's quad, drawn last.
  std::optional<ui::Bounds> panel() {
    w->draw();
    std::optional<ui::Bounds> found;
    for (const ui::Primitive& p : w->scene().primitives())
      if (const auto* q = std::get_if<ui::Quad>(&p); q && q->background == ui::Fill(kPanel))
        found = q->bounds;
    return found;
  }
  template <class F> auto with(F f) {
    return w->update([&](Host& h, ui::Window& win, ui::Context<Host>& cx) { return f(h, win, cx.app()); });
  }

  ui::test::TestApp app;
  std::optional<ui::test::TestWindow<Host>> w;
};

TEST_F(TooltipTest, ShowsAfterTheRestDelayAndHidesAfterTheLeaveDelay) {
  two_anchors();
  w->simulate_mouse_move(centre("a"));
  app.advance_clock(149ms);
  EXPECT_EQ(alpha("Play"), -1);
  app.advance_clock(1ms);
  EXPECT_EQ(alpha("Play"), 0); // open: the fade sets off
  app.advance_clock(70ms);
  EXPECT_NEAR(alpha("Play"), ui::ease::ease_out_cubic(0.5f), 1e-3);
  app.advance_clock(70ms);
  EXPECT_EQ(alpha("Play"), 1);

  w->simulate_mouse_move({600, 500});
  app.advance_clock(79ms);
  EXPECT_EQ(alpha("Play"), 1);
  app.advance_clock(1ms + kFade);
  EXPECT_EQ(alpha("Play"), -1);
}

TEST_F(TooltipTest, ShortVisitsNeitherOpenNorClose) {
  two_anchors();
  // In and out within the rest delay: never opens.
  w->simulate_mouse_move(centre("a"));
  app.advance_clock(100ms);
  w->simulate_mouse_move({600, 500});
  app.advance_clock(1s);
  EXPECT_EQ(alpha("Play"), -1);
  // Out and back within the leave delay: stays open.
  w->simulate_mouse_move(centre("a"));
  app.advance_clock(150ms + kFade);
  w->simulate_mouse_move({600, 500});
  app.advance_clock(60ms);
  w->simulate_mouse_move(centre("a"));
  app.advance_clock(1s);
  EXPECT_EQ(alpha("Play"), 1);
}

TEST_F(TooltipTest, OnlyOneIsOpenAtATime) {
  two_anchors();
  w->simulate_mouse_move(centre("a"));
  app.advance_clock(150ms + kFade);
  w->simulate_mouse_move(centre("b"));
  app.advance_clock(80ms + kFade);
  EXPECT_EQ(alpha("Play"), -1);
  app.advance_clock(150ms);
  EXPECT_TRUE(shown("Pause"));
  // A tooltip opened by keyboard focus closes when another one opens by hover.
  w->simulate_mouse_move({600, 500});
  app.advance_clock(80ms + kFade);
  w->simulate_keystrokes("tab tab"); // "elsewhere", then anchor a
  ASSERT_TRUE(with([](Host& h, ui::Window& win, ui::App&) { return h.anchors[0].focus.is_focused(win); }));
  EXPECT_EQ(alpha("Play"), 0); // at once, no delay
  w->simulate_mouse_move(centre("b"));
  app.advance_clock(150ms + kFade);
  EXPECT_EQ(alpha("Play"), -1);
  EXPECT_EQ(alpha("Pause"), 1);
}

TEST_F(TooltipTest, APressHidesItUntilThePointerHasLeft) {
  two_anchors();
  w->simulate_mouse_move(centre("a"));
  app.advance_clock(150ms + kFade);
  w->simulate_click(centre("a"));
  app.advance_clock(kFade);
  EXPECT_EQ(alpha("Play"), -1);
  app.advance_clock(2s);
  EXPECT_EQ(alpha("Play"), -1);
  // Focus came from the pointer: no opening by focus either.
  EXPECT_TRUE(with([](Host& h, ui::Window& win, ui::App&) { return h.anchors[0].focus.is_focused(win); }));
  w->simulate_mouse_move({600, 500});
  w->simulate_mouse_move(centre("a"));
  app.advance_clock(150ms + kFade);
  EXPECT_EQ(alpha("Play"), 1);
}

TEST_F(TooltipTest, FocusGivenBackByADialogDoesNotOpenIt) {
  two_anchors();
  w->simulate_keystrokes("tab tab"); // anchor a, by keyboard: opens
  app.advance_clock(kFade);
  EXPECT_EQ(alpha("Play"), 1);
  with([](Host& h, ui::Window& win, ui::App& cx) {
    h.dialog->on_open(win, cx);
    return 0;
  });
  app.advance_clock(200ms + kFade);
  EXPECT_EQ(alpha("Play"), -1);
  w->simulate_keystrokes("escape"); // focus goes back to anchor a
  app.advance_clock(200ms + kFade);
  ASSERT_TRUE(with([](Host& h, ui::Window& win, ui::App&) { return h.anchors[0].focus.is_focused(win); }));
  EXPECT_EQ(alpha("Play"), -1);
  // Once focus has moved on, the mark is gone: coming back by keyboard opens it.
  w->simulate_keystrokes("tab");
  w->simulate_keystrokes("shift-tab");
  app.advance_clock(kFade);
  EXPECT_EQ(alpha("Play"), 1);
}

TEST_F(TooltipTest, PaintsAboveTheDialogItIsIn) {
  two_anchors();
  with([](Host& h, ui::Window& win, ui::App& cx) {
    h.dialog->on_open(win, cx);
    return 0;
  });
  app.advance_clock(200ms);
  w->simulate_mouse_move(centre("inside"));
  app.advance_clock(150ms + kFade);
  const std::optional<ui::Bounds> p = panel();
  ASSERT_TRUE(p);
  const ui::Quad* top = ui::test::quad_at(w->scene(), p->center());
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->background, ui::Fill(kPanel));
  // Above the anchor by default, 8 px away.
  EXPECT_NEAR(p->bottom(), w->bounds_of("inside-box").top() - 8, 0.5f);
}

// A dialog opened over ten other layers paints at 200; an open tooltip still paints above
// it and its backdrop.
TEST_F(TooltipTest, PaintsAboveEveryDialogLayer) {
  two_anchors();
  w->simulate_mouse_move(centre("a"));
  app.advance_clock(150ms + kFade);
  std::vector<dialog::OwnerToken> held;
  with([&](Host& h, ui::Window& win, ui::App& cx) {
    for (int i = 0; i < 10; ++i) {
      held.push_back(dialog::make_owner_token());
      dialog::ModalStack::register_layer(win, cx, std::nullopt, false, held.back(),
                                         [](ui::Window&, ui::App&) {});
    }
    h.dialog->on_open(win, cx);
    return 0;
  });
  EXPECT_EQ(with([](Host& h, ui::Window&, ui::App&) { return h.dialog->layer(); }), 200);
  app.advance_clock(10ms); // the dialog took the pointer; the tooltip hides only after 80 ms
  const std::optional<ui::Bounds> p = panel();
  ASSERT_TRUE(p);
  const ui::Quad* top = ui::test::quad_at(w->scene(), p->center());
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->background, ui::Fill(kPanel));
}

TEST_F(TooltipTest, StaysInsideTheWindowAtItsEdges) {
  const std::string long_text(120, 'x');
  open({300, 300}, {Anchor{"top", "Flipped below", {100, 0}},
                    Anchor{"right", "Slid left from the edge", {268, 150}},
                    Anchor{"wide", long_text, {130, 260}}});
  struct Case {
    const char* name;
    const char* text;
  };
  for (const Case c : {Case{"top", "Flipped below"}, Case{"right", "Slid left from the edge"},
                       Case{"wide", long_text.c_str()}}) {
    w->simulate_mouse_move(centre(c.name));
    app.advance_clock(150ms + kFade);
    const std::optional<ui::Bounds> p = panel();
    ASSERT_TRUE(p) << c.name;
    const ui::Bounds anchor = w->bounds_of(std::string(c.name) + "-box");
    EXPECT_GE(p->left(), 8 - 0.5f) << c.name;
    EXPECT_LE(p->right(), 300 - 8 + 0.5f) << c.name;
    EXPECT_GE(p->top(), 0) << c.name;
    if (std::string(c.name) == "top") {
      EXPECT_NEAR(p->top(), anchor.bottom() + 8, 0.5f);
    }
    if (std::string(c.name) == "wide") {
      EXPECT_LE(p->size.width, 300 - 16 + 0.5f); // narrower than 384 + 16: the window's width
      EXPECT_NEAR(p->bottom(), anchor.top() - 8, 0.5f);
    }
    w->simulate_mouse_move({5, 150});
    app.advance_clock(80ms + kFade);
  }
}

TEST_F(TooltipTest, AnEmptyTextNeverShowsAPanel) {
  open({400, 400}, {Anchor{"empty", "", {100, 100}}});
  w->simulate_mouse_move(centre("empty"));
  app.advance_clock(1s);
  EXPECT_FALSE(panel());
  w->simulate_keystrokes("tab tab");
  app.advance_clock(1s);
  EXPECT_FALSE(panel());
}

} // namespace
} // namespace kelvane::overlay::tooltip
