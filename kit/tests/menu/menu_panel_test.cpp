/*
 * Drives a context menu inside a test window and reads the outcome from the painted scene, element
 * bounds and the window's modal layers. Host shows one row with a menu, either inside a dialog or
 * straight on the page. The fixture opens that menu through the same slot the row uses, then moves
 * the clock past the fade before anything is read. The open log and the choice of content sit
 * behind shared pointers, so a test can change or inspect them after the builder has captured
 * them.
 */
#include <kelvane/menu/panel.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <kelvane/color.hpp>
#include <kelvane/init.hpp>
#include <kelvane/menu/context_menu.hpp>
#include <kelvane/overlay/dialog/dialog.hpp>
#include <kelvane/overlay/dialog/modal_stack.hpp>
#include <kelvane/overlay/popover.hpp>
#include <kelvane/theme/control_colors.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace test_actions {
UI_ACTION(Shuffle, "menu_panel_test::Shuffle");
UI_ACTION(Repeat, "menu_panel_test::Repeat");
} // namespace test_actions

namespace kelvane::menu {
namespace {

using overlay::dialog::DialogState;
using overlay::dialog::ModalStack;

// Fills the area under the menu, so if the mark were painted on top, the quad found at the probe
// point would have this fill instead of the surface colour.
const ui::Hsla kMark = ui::rgb(0xC02020);
// A fade runs its length and a frame more.
constexpr ui::Duration kSettle = overlay::popover::kFade + std::chrono::milliseconds(50);

// Styled has one row for each look under test; Long has enough rows to overflow a window 600 px
// high.
enum class Content : std::uint8_t { Styled, Long };

// The callback is attached before the content is chosen, so both variants write to the same log.
Menu fill(Menu menu, Content content, const std::shared_ptr<std::vector<std::string>>& log) {
  menu.on_open_change = std::make_shared<ui::Fn<void(bool, ui::Window&, ui::App&)>>(
      [log](bool open, ui::Window&, ui::App&) { log->push_back(open ? "open" : "closed"); });
  if (content == Content::Long) {
    // The name and index together form the id that tests look up, such as "entry:39" for the last
    // row.
    for (int i = 0; i < 40; ++i)
      menu.add(MenuItem::item(ui::ElementId("entry", i), ui::SharedString(fmt::format("Entry {}", i))));
    return menu;
  }
  // "plain" has both a shortcut text and an action, which lets a test show which one wins. "bound"
  // and "unbound" have an action only, and differ in whether a key is bound to it.
  menu.add(MenuItem::label("Section"))
      .add(MenuItem::separator())
      .add(MenuItem::item("plain", "Plain").shortcut("Ctrl+Shift+P").action(test_actions::Shuffle{}))
      .add(MenuItem::item("bound", "Bound").action(test_actions::Shuffle{}))
      .add(MenuItem::item("unbound", "Unbound").action(test_actions::Repeat{}))
      .add(MenuItem::item("off", "Off").disabled())
      .add(MenuItem::item("delete", "Delete").danger().icon(icon::IconName::Close));
  return menu;
}

// A dialog holding a row (with a context menu) and a coloured mark beneath where the
// menu opens; the window also has a row of its own outside any dialog.
struct Host {
  // Shared by the row's ContextMenuHost and the fixture's direct calls to open_menu, so both act
  // on one menu state.
  ContextState::Slot slot = make_context_slot();
  MenuBuilder builder;
  std::shared_ptr<DialogState> dialog;
  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
  // Read each time the builder runs, so a new value shows at the next opening of the menu.
  std::shared_ptr<Content> content = std::make_shared<Content>(Content::Styled);
  bool in_dialog = true;

  ui::Div render(ui::Window&, ui::Context<Host>&) {
    ui::Div row = ui::div();
    row.id("row").relative().w(ui::px(300)).h(ui::px(40)).child(ContextMenuHost(slot, builder));
    ui::Div root = ui::div();
    root.size_full().relative();
    if (in_dialog) {
      root.child(overlay::dialog::Dialog("dialog", dialog)
                     .title("Dialog")
                     .child(std::move(row))
                     .child(ui::div().id("mark").w(ui::px(300)).h(ui::px(200)).bg(kMark)));
    } else {
      root.child(std::move(row));
    }
    return root;
  }
};

class MenuPanelTest : public ::testing::Test {
 protected:
  // The comma expression runs kelvane::init before the window is opened. It needs app to be
  // constructed already, which holds because app is declared before w.
  MenuPanelTest()
      : w((kelvane::init(app.cx()),
           app.open_window<Host>({800, 600}, [](ui::Window&, ui::App& cx) {
             return cx.new_entity<Host>([&](ui::Context<Host>&) {
               Host h;
               h.dialog = DialogState::create(cx);
               // Captures the two shared pointers and not the Host, because h is a local that is
               // returned by value and its address would not stay valid.
               h.builder = make_menu_builder([log = h.log, content = h.content](Menu m, ui::Window&, ui::App&) {
                 return fill(std::move(m), *content, log);
               });
               return h;
             });
           }))) {}

  // Gives the callback the plain App instead of the entity context. It does not notify, so a
  // change to what Host renders needs its own cx.notify(), as in show_without_dialog.
  template <class F> auto with(F f) {
    return w.update([&](Host& h, ui::Window& window, ui::Context<Host>& cx) { return f(h, window, cx.app()); });
  }
  // Opens at a window position without any pointer event, so no row is hovered through a press.
  void open_menu_at(ui::Point at) {
    with([&](Host& h, ui::Window& window, ui::App& cx) {
      ContextState::open_menu(h.slot, h.builder, ContextMenuRequest::at_point(at), window, cx);
    });
    app.advance_clock(kSettle); // faded in
  }
  // Anchors the menu to the row's bottom left corner instead of to a point.
  void open_menu_by_key() {
    with([&](Host& h, ui::Window& window, ui::App& cx) {
      ContextState::open_menu(h.slot, h.builder, ContextMenuRequest::at_host(HostAnchor::BottomLeft), window, cx);
    });
    app.advance_clock(kSettle);
  }
  // Works on a copy of the current config so that only the mode changes, then lets pending work
  // finish before colours are read.
  void set_dark(bool dark) {
    theme::ThemeConfig config = theme::Theme::global(app.cx()).config;
    config.mode = dark ? theme::ThemeMode::Dark : theme::ThemeMode::Light;
    theme::Theme::set_config(config, app.cx());
    app.run_until_parked();
  }
  // The label of a row: after the padding, and after the icon box when there is one.
  const ui::SceneTextRun* run(std::string_view id, bool icon = false) {
    // Probes at half the row's height, 16 px in, or 46 px in when an icon box takes up 30 px
    // before the label. Callers check the result for null before using it.
    const ui::Bounds row = w.bounds_of(id);
    return ui::test::text_run_at(w.scene(), {row.left() + (icon ? 46.0f : 16.0f), row.center().y});
  }
  void show_without_dialog(Content content) {
    w.update([&](Host& h, ui::Window&, ui::Context<Host>& cx) {
      h.in_dialog = false;
      *h.content = content;
      cx.notify();
    });
  }

  ui::test::TestApp app;
  ui::test::TestWindow<Host> w;
};

// Checks paint order, the layer's parent and the closing together: the menu must be a child layer
// of the dialog to be closed by it.
TEST_F(MenuPanelTest, TheMenuOfARowInADialogPaintsAboveItAndClosesWithIt) {
  with([](Host& h, ui::Window& window, ui::App& cx) { h.dialog->on_open(window, cx); });
  const ui::Bounds mark = w.bounds_of("mark");
  w.simulate_mouse_down(w.bounds_of("row").center(), ui::MouseButton::Right);
  w.simulate_mouse_up(w.bounds_of("row").center(), ui::MouseButton::Right);
  app.advance_clock(kSettle);
  const ui::Bounds panel = w.bounds_of("context-menu.panel");
  const ui::Point probe{panel.left() + 6, panel.bottom() - 2}; // the panel's padding, over the mark
  // Without this overlap the paint order check below would prove nothing, since the mark would not
  // be competing for that point.
  ASSERT_TRUE(mark.contains(probe));
  const ui::Quad* top = ui::test::quad_at(w.scene(), probe);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->background, ui::Fill(theme::Theme::global(app.cx()).colors.surface));

  // Takes all three values in a single update, so they describe the same state of the stack. The
  // last layer is the one opened most recently, here the menu.
  const auto [count, parent, dialog_layer] = with([](Host& h, ui::Window& window, ui::App& cx) {
    const auto& layers = ModalStack::for_window(window, cx).layers;
    return std::make_tuple(layers.size(), layers.back().parent, h.dialog->layer_id());
  });
  // One layer for the dialog and one for the menu.
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(parent, dialog_layer);

  with([](Host& h, ui::Window& window, ui::App& cx) { h.dialog->on_close(window, cx); });
  // The clock has not moved since the dialog closed, so the open flag must drop at once and not
  // after a fade.
  EXPECT_FALSE(with([](Host& h, ui::Window&, ui::App& cx) { return h.slot->value().read(cx).open; }));
  EXPECT_EQ(with([](Host& h, ui::Window&, ui::App&) { return *h.log; }),
            (std::vector<std::string>{"open", "closed"}));
}

// Both modes run in one window, so each pass ends by closing the menu and letting it fade before
// the next one opens.
TEST_F(MenuPanelTest, LabelsDisabledAndDangerousRowsAndHintsDrawAsTheThemeSays) {
  show_without_dialog(Content::Styled);
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    set_dark(dark);
    open_menu_at({20, 60});
    const theme::ThemeColors& t = theme::Theme::global(app.cx()).colors;
    const PanelColors c = panel_colors(false, app.cx());
    // In light mode the danger colour is the theme's error colour as it is; in dark mode it is
    // mixed with the text colour.
    EXPECT_EQ(c.danger, dark ? color::mix_oklab(t.error, t.on_surface, 0.7f) : t.error);

    // The section label has no id, so it is found by its offset from the top left of the row area.
    const ui::SceneTextRun* label = ui::test::text_run_at(
        w.scene(), w.bounds_of("context-menu.rows").origin + ui::Point{20, 12});
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text.view(), "Section");
    EXPECT_EQ(label->font_size, 11);
    EXPECT_EQ(label->color, t.on_surface_variant);

    const ui::SceneTextRun* danger = run("delete", true);
    ASSERT_NE(danger, nullptr);
    EXPECT_EQ(danger->color, c.danger);
    const ui::SceneTextRun* off = run("off");
    ASSERT_NE(off, nullptr);
    // A disabled label keeps the text colour's alpha times 0.45, so an opaque text colour gives
    // 0.45.
    EXPECT_NEAR(off->color.a, t.on_surface.a * 0.45f, 1e-3);
    EXPECT_THAT(w.scene(), ui::test::HasText("Shift")); // the hint's key caps

    // The pointer highlights a row; the disabled one takes no hover.
    w.simulate_mouse_move(w.bounds_of("plain").center());
    // Two pixels in from the left lies before the label's start at 16, so the probe meets the
    // row's background.
    const ui::Quad* hovered = ui::test::quad_at(w.scene(), w.bounds_of("plain").origin + ui::Point{2, 18});
    ASSERT_NE(hovered, nullptr);
    EXPECT_EQ(hovered->background, ui::Fill(c.highlight));
    w.simulate_mouse_move(w.bounds_of("off").center());
    const ui::Quad* over_off = ui::test::quad_at(w.scene(), w.bounds_of("off").origin + ui::Point{2, 18});
    ASSERT_NE(over_off, nullptr);
    EXPECT_NE(over_off->background, ui::Fill(c.highlight));
    w.simulate_keystrokes("escape");
    app.advance_clock(kSettle);
  }
}

TEST_F(MenuPanelTest, HintsComeFromTheShortcutTextElseFromTheActionsBinding) {
  // Both "plain" and "bound" carry Shuffle, so this one binding could supply a hint to either.
  // Repeat gets no binding, which leaves "unbound" without a hint.
  app.cx().bind_keys({*ui::KeyBinding::make("alt-pagedown", test_actions::Shuffle{}, "KelvaneMenu")});
  show_without_dialog(Content::Styled);
  open_menu_at({20, 60});
  // Collects the texts of one row in scene order. Each key cap is a text run of its own, so
  // "Ctrl+Shift+P" comes back as three strings after the label.
  const auto texts_in = [&](std::string_view id) {
    std::vector<std::string> found;
    const ui::Bounds row = w.bounds_of(id);
    for (const ui::SceneTextRun& r : w.scene().text_runs()) {
      // Tests a point slightly right of and above the run's origin, so a run is not assigned by a
      // point lying exactly on a row's edge.
      const ui::Point at{r.origin.x + 1, r.origin.y - 2};
      if (row.contains(at)) found.push_back(r.text.str());
    }
    return found;
  };
  EXPECT_EQ(texts_in("plain"), (std::vector<std::string>{"Plain", "Ctrl", "Shift", "P"}));
  EXPECT_EQ(texts_in("bound"), (std::vector<std::string>{"Bound", "Alt", "PgDn"}));
  EXPECT_EQ(texts_in("unbound"), (std::vector<std::string>{"Unbound"}));
}

TEST_F(MenuPanelTest, ALongMenuScrollsAndKeysBringTheHighlightIntoView) {
  show_without_dialog(Content::Long);
  open_menu_by_key();
  const ui::Bounds rows = w.bounds_of("context-menu.rows");
  // The row area may take at most 574 of the window's 600 px; the half pixel allows for rounding.
  EXPECT_LE(rows.size.height, 600 - 26 + 0.5f);
  w.simulate_keystrokes("end");
  // Draws again so that the bounds read next include the scroll caused by the key.
  w.draw();
  const ui::Bounds last = w.bounds_of("entry:39");
  // The last row must lie wholly inside the visible area, so both its bottom and its top are
  // compared.
  EXPECT_LE(last.bottom(), w.bounds_of("context-menu.rows").bottom() + 0.5f);
  EXPECT_GE(last.top(), w.bounds_of("context-menu.rows").top() - 0.5f);
  w.simulate_keystrokes("home");
  w.draw();
  EXPECT_GE(w.bounds_of("entry:0").top(), w.bounds_of("context-menu.rows").top() - 0.5f);
}

} // namespace
} // namespace kelvane::menu
