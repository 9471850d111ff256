// The keystroke interceptor against a real window with the kit's own widgets: which keys
// may run commands where focus is, the two-chord matcher's timing, the key map's rebuild
// when the custom bindings change, and input-method compositions.
#include <tembro/commands/key_dispatch.hpp>

#include <memory>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <kelvane/field/input.hpp>
#include <kelvane/init.hpp>
#include <kelvane/list/virtual_list.hpp>
#include <kelvane/overlay/dialog/dialog.hpp>
#include <tembro/commands/command_center.hpp>
#include <tembro_core/testing/log_capture.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

#include "recording_host.hpp"

namespace tembro::commands {
namespace {

using namespace std::chrono_literals;
using kelvane::field::input::TextField;
using kelvane::overlay::dialog::Dialog;
using kelvane::overlay::dialog::DialogState;
using test::RecordingHost;

// Sends simulated keystrokes to a window that has one focus target for each situation the key
// rules tell apart, then reads from the recording host which commands ran. Keys is the view: it
// holds the focus handles and notes what its button and list received. The KeyDispatch fixture
// sets up the kit, the command center and the interceptor before it opens that window. The host is
// shared with the command center, so a test can change the custom bindings between two keys.
struct Keys {
  ui::Entity<TextField> field;
  std::shared_ptr<DialogState> dialog;
  // The first tab stop of the window; tests rely on one Tab from a blurred window landing here.
  ui::FocusHandle button = ui::FocusHandle().tab_stop(true);
  ui::FocusHandle plain;
  // Sits in an element with the dialog's key context although no dialog is open, so the context
  // rule is tested apart from the modal layer.
  ui::FocusHandle in_dialog_context;
  ui::FocusHandle list;
  ui::FocusHandle in_dialog = ui::FocusHandle().tab_stop(true);
  // Empty until the list handles an arrow key, which makes a move to row 0 visible.
  std::optional<std::size_t> list_selected;
  int button_clicks = 0;

  ui::Div render(ui::Window&, ui::Context<Keys>& cx) {
    // The callbacks hold a weak handle, so the elements do not keep the view that renders them
    // alive.
    ui::WeakEntity<Keys> self = cx.weak_entity();
    return std::move(
        ui::div()
            .size_full()
            .flex_col()
            .gap(ui::px(8))
            .child(ui::div()
                       .id("button")
                       .size(ui::px(40))
                       .track_focus(button)
                       .on_click([self](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                         (void)self.update(app,
                                           [](Keys& k, ui::Context<Keys>&) { ++k.button_clicks; });
                       }))
            .child(ui::div().id("plain").size(ui::px(40)).track_focus(plain))
            .child(ui::div()
                       .id("dialog-context")
                       .key_context("KelvaneDialog")
                       .child(ui::div().size(ui::px(20)).track_focus(in_dialog_context)))
            .child(ui::div().w(ui::px(300)).child(field))
            .child(kelvane::list::VirtualList("list", 5,
                                              [](std::size_t i, ui::Window&, ui::App&) {
                                                return ui::into_any_element(
                                                    ui::div().child(fmt::format("row {}", i)));
                                              })
                       .track_focus(list)
                       .selected(list_selected)
                       .on_select([self](std::size_t i, ui::Window&, ui::App& app) {
                         (void)self.update(app, [&](Keys& k, ui::Context<Keys>& kcx) {
                           // The list draws the selection it is given, so the new row has to be
                           // stored here and the view notified to render again.
                           k.list_selected = i;
                           kcx.notify();
                         });
                       })
                       .h(ui::px(150))
                       .w(ui::px(300)))
            .child(Dialog("dialog", dialog)
                       .child(ui::div().id("in-dialog").size(ui::px(20)).track_focus(in_dialog))));
  }
};

class KeyDispatch : public ::testing::Test {
 protected:
  // The order matters: the window's widgets need the kit initialised, and the interceptor works
  // with the command center and its host.
  KeyDispatch() {
    kelvane::init(app.cx());
    CommandCenter::install(app.cx(), host);
    install_key_dispatch(app.cx());
    window.emplace(app.open_window<Keys>({800, 600}, [](ui::Window& w, ui::App& cx) {
      return cx.new_entity<Keys>([&](ui::Context<Keys>&) {
        // Only the field and the dialog state need the app to be created; the other members keep
        // their defaults.
        return Keys{cx.new_entity<TextField>([&](ui::Context<TextField>& fcx) {
                      return TextField::create("field", w, fcx);
                    }),
                    DialogState::create(cx)};
      });
    }));
  }

  // Runs f inside a window update and returns its result by value, so nothing it returns refers
  // into the view.
  template <class F> auto with(F f) {
    return window->update(
        [&](Keys& k, ui::Window& w, ui::Context<Keys>& cx) { return f(k, w, cx.app()); });
  }
  void focus(ui::FocusHandle Keys::*which) {
    with([&](Keys& k, ui::Window& w, ui::App&) { w.focus(k.*which); });
  }
  // The field has no handle in Keys, so its focus goes through the widget's own function.
  void focus_field() {
    with([](Keys& k, ui::Window& w, ui::App& app) { TextField::focus(k.field, w, app); });
  }
  std::string field_text() {
    return with(
        [](Keys& k, ui::Window&, ui::App& app) { return k.field.read(app).text(app).str(); });
  }

  ui::test::TestApp app;
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  // Optional because the window can be opened only after the setup in the constructor. Declared
  // after app, it is destroyed before it.
  std::optional<ui::test::TestWindow<Keys>> window;
};

enum class Where {
  Nothing,
  ModalOpenFocusOutside,
  DialogContext,
  Field,
  List,
  TabbedButton,
  TabbedThenMoved
};

// The keys are separated by spaces, and expected lists the host's records in order. An empty list
// means that no command ran.
struct RuleCase {
  const char* name;
  Where where;
  const char* keys;
  std::vector<std::string> expected;
};

// Custom bindings so that every key of the table runs something the host records.
std::vector<KeyBinding> rule_bindings() {
  // Bindings are written with "+" and names such as "arrowleft", while the simulated keystrokes
  // use "-" and "left"; both have to come out as the same chord.
  return {{"ctrl+k", "open_search"},      {"space", "go_to_library"},
          {"enter", "go_to_now_playing"}, {"arrowleft", "go_to_library"},
          {"arrowdown", "go_to_library"}, {"ctrl+l", "go_to_now_playing"}};
}

// Each key used here has a binding above, so an empty result comes from the rule and not from a
// missing binding. In a field, for example, "ctrl-l ctrl-k" names two bound chords and just the
// second one runs. The order of the rows counts, because the field's text and the list's selection
// carry over.
const RuleCase kRules[] = {
    {"with nothing focused every binding runs",
     Where::Nothing,
     "space ctrl-k",
     {"library", "search"}},
    {"an open modal layer blocks everything", Where::ModalOpenFocusOutside, "ctrl-k space", {}},
    {"focus inside a dialog's context blocks everything", Where::DialogContext, "ctrl-k space", {}},
    {"a key typed into a field is the field's", Where::Field, "space", {}},
    {"a field lets only the search shortcut through", Where::Field, "ctrl-l ctrl-k", {"search"}},
    {"the left arrow moves the field's caret", Where::Field, "left", {}},
    {"a list's own arrows stay with the list", Where::List, "down", {}},
    {"a list does not bind the search shortcut", Where::List, "ctrl-k", {"search"}},
    {"a control reached with Tab keeps space and enter", Where::TabbedButton, "space enter", {}},
    {"once focus moved on, space runs again", Where::TabbedThenMoved, "space", {"library"}},
};

TEST_F(KeyDispatch, RulesDecideWhichKeysRunCommands) {
  host->custom = rule_bindings();
  for (const RuleCase& c : kRules) {
    SCOPED_TRACE(c.name);
    // All cases share one window. A dialog left open by an earlier case would block the commands
    // of the later ones.
    with([](Keys& k, ui::Window& w, ui::App& a) {
      if (k.dialog->is_open()) k.dialog->on_close(w, a);
      w.blur();
    });
    window->draw();
    switch (c.where) {
    case Where::Nothing:
      break;
    case Where::ModalOpenFocusOutside:
      // The dialog opens and is drawn before focus goes to an element outside it, so what blocks
      // the keys is the open layer and not the place of the focus.
      with([](Keys& k, ui::Window& w, ui::App& a) { k.dialog->on_open(w, a); });
      window->draw();
      focus(&Keys::plain);
      break;
    case Where::DialogContext:
      focus(&Keys::in_dialog_context);
      break;
    case Where::Field:
      focus_field();
      break;
    case Where::List:
      focus(&Keys::list);
      break;
    case Where::TabbedButton:
    case Where::TabbedThenMoved:
      // A real Tab is needed, since the rule depends on how the button got its focus; focus()
      // alone would not record that.
      window->simulate_keystrokes("tab");
      ASSERT_TRUE(with([](Keys& k, ui::Window& w, ui::App&) { return k.button.is_focused(w); }));
      if (c.where == Where::TabbedThenMoved) focus(&Keys::plain);
      break;
    }
    window->draw();
    // Discards whatever the preparation recorded, so the next take() holds the case's own calls.
    host->take();
    // Clicks add up over the cases, so the check below uses the difference: space and enter give
    // one click each.
    const int clicks_before = with([](Keys& k, ui::Window&, ui::App&) { return k.button_clicks; });
    window->simulate_keystrokes(c.keys);
    EXPECT_EQ(host->take(), c.expected);
    // The keys that ran nothing reached what they belong to.
    if (c.where == Where::TabbedButton) {
      EXPECT_EQ(with([](Keys& k, ui::Window&, ui::App&) { return k.button_clicks; }),
                clicks_before + 2);
    }
    // The "down" row selects row 0 from an empty selection. The "ctrl-k" row after it finds the
    // same 0, because the search shortcut leaves the list alone.
    if (c.where == Where::List) {
      EXPECT_EQ(with([](Keys& k, ui::Window&, ui::App&) { return k.list_selected; }),
                std::optional<std::size_t>(0));
    }
    // This is the first row that types into the field, so its text must be exactly one space.
    if (c.where == Where::Field && std::string_view(c.keys) == "space") {
      EXPECT_EQ(field_text(), " ");
    }
  }
}

// Brackets the time limit between two chords: a gap of 700 ms still makes a pair and a gap of 1 s
// does not. The host has no custom bindings here, so the default pairs apply.
TEST_F(KeyDispatch, TwoChordsMustFollowWithinTheSequenceWindow) {
  window->simulate_keystrokes("g m");
  EXPECT_EQ(host->take(), (std::vector<std::string>{"library"}));
  window->simulate_keystrokes("g");
  app.advance_clock(1s);
  window->simulate_keystrokes("m");
  EXPECT_EQ(host->take(), (std::vector<std::string>{}));
  // The late "m" started nothing either: "p" alone is not a binding.
  window->simulate_keystrokes("p");
  EXPECT_EQ(host->take(), (std::vector<std::string>{}));
  window->simulate_keystrokes("g");
  app.advance_clock(700ms);
  window->simulate_keystrokes("p");
  EXPECT_EQ(host->take(), (std::vector<std::string>{"now-playing"}));
}

TEST_F(KeyDispatch, APairThatMatchesNothingFallsBackToTheSingleChord) {
  host->custom = std::vector<KeyBinding>{{"g m", "go_to_library"}, {"space", "go_to_now_playing"}};
  // The "g" waits for a second chord. "g space" is no binding, so the space is looked up on its
  // own and runs its command.
  window->simulate_keystrokes("g space");
  EXPECT_EQ(host->take(), (std::vector<std::string>{"now-playing"}));
  // Nothing was left pending: "m" now is a lone key.
  window->simulate_keystrokes("m");
  EXPECT_EQ(host->take(), (std::vector<std::string>{}));
}

TEST_F(KeyDispatch, ChangedCustomBindingsTakeEffectAtTheNextKey) {
  tembro_core::testing::LogCapture logs;
  // The second entry names an unknown command: it is dropped and counted in the warning, while its
  // neighbours stay in force.
  host->custom = std::vector<KeyBinding>{{"ctrl+shift+x", "go_to_library"},
                                         {"ctrl+j", "no_such_command"},
                                         {"alt+n", "go_to_now_playing"}};
  // The platform key counts as ctrl, so the first two keystrokes both run go_to_library. "ctrl-x"
  // and "shift-x" each lack a modifier of the binding, "alt-n" runs, and the binding of "ctrl-j"
  // was dropped: three calls in total.
  window->simulate_keystrokes("ctrl-shift-x super-shift-x ctrl-x shift-x alt-n ctrl-j");
  EXPECT_EQ(host->take(), (std::vector<std::string>{"library", "library", "now-playing"}));
  EXPECT_TRUE(logs.contains(tembro_core::logging::Level::Warn, "tembro::commands",
                            "custom keybindings: 1 bad lines ignored"));

  // An empty list differs from no list: it turns off the defaults as well, while the reset below
  // brings them back.
  host->custom = std::vector<KeyBinding>{};
  window->simulate_keystrokes("ctrl-shift-x ctrl-k g m");
  EXPECT_EQ(host->take(), (std::vector<std::string>{}));

  host->custom.reset();
  window->simulate_keystrokes("ctrl-k g m");
  EXPECT_EQ(host->take(), (std::vector<std::string>{"search", "library"}));
}

TEST_F(KeyDispatch, KeysDuringACompositionBelongToTheInputMethod) {
  focus_field();
  window->simulate_composition("vie", 3);
  // A focused field otherwise lets ctrl-k through, so the composition is what holds it back here.
  window->simulate_keystrokes("ctrl-k space");
  EXPECT_EQ(host->take(), (std::vector<std::string>{}));
  window->commit_composition();
  // Checks just that the composed text arrived, leaving open what the space typed during the
  // composition did.
  EXPECT_NE(field_text().find("vie"), std::string::npos);
  window->simulate_keystrokes("ctrl-k");
  EXPECT_EQ(host->take(), (std::vector<std::string>{"search"}));
}

TEST_F(KeyDispatch, TabStoresTheElementItFocusedAndOtherKeysLeaveIt) {
  // Reads the stored handle afresh at each call, so the calls below see the state after the latest
  // key.
  const auto tab_focus = [&] { return CommandCenter::global(app.cx()).tab_focus; };
  EXPECT_FALSE(tab_focus());
  window->simulate_keystrokes("tab");
  const std::optional<ui::FocusHandle> first = tab_focus();
  ASSERT_TRUE(first);
  EXPECT_TRUE(with([&](Keys& k, ui::Window&, ui::App&) { return *first == k.button; }));
  // A key other than Tab must neither clear nor replace the stored element; the second Tab must
  // replace it.
  window->simulate_keystrokes("x");
  EXPECT_TRUE(tab_focus() && *tab_focus() == *first);
  window->simulate_keystrokes("tab");
  EXPECT_TRUE(tab_focus() && !(*tab_focus() == *first));
}

TEST(KeyChordOf, ControlAndThePlatformKeyMakeCtrlAndModifiersAloneMakeNoChord) {
  struct Case {
    const char* keystroke;
    std::optional<tembro_core::keymap::KeyChord> chord;
  };
  // The first flag of a chord is ctrl, set by "ctrl" and by "super" alike. "fn" sets no flag, and
  // the arrow keys gain the prefix "arrow". A modifier pressed alone gives no chord, so it cannot
  // count as half of a pair.
  const Case cases[] = {
      {"ctrl-k", tembro_core::keymap::KeyChord{"k", true, false, false}},
      {"super-k", tembro_core::keymap::KeyChord{"k", true, false, false}},
      {"fn-left", tembro_core::keymap::KeyChord{"arrowleft", false, false, false}},
      {"alt-shift-up", tembro_core::keymap::KeyChord{"arrowup", false, true, true}},
      {"shift", std::nullopt},
      {"control", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keystroke);
    EXPECT_EQ(chord_of(*ui::Keystroke::parse(c.keystroke)), c.chord);
  }
}

} // namespace
} // namespace tembro::commands
