// The key-bindings panel: what each text gives on OK, and the message it shows.
#include <tembro/views/settings/keybindings.hpp>

#include <vector>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <tembro_core/i18n/language.hpp>
#include <tembro_core/keymap/keymap.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace tembro::views::settings::keybindings {
namespace {

using tembro_core::settings::KeyBinding;
using tembro_core::settings::Settings;
using Kind = BindingsCheck::Kind;

struct Host {
  ui::Entity<KeybindingsPanel> panel;
  ui::Div render(ui::Window&, ui::Context<Host>&) {
    return std::move(ui::div().size_full().p(ui::px(20)).child(panel));
  }
};

// Drives the panel without a settings store: load() gives it the settings, type() replaces the
// text, and check() returns what OK would act on. The message is read from the drawn scene, so its
// wording and its display are tested together.
class KeybindingsTest : public ::testing::Test {
 protected:
  // Messages are compared as English text, so the language is set before the window is drawn.
  KeybindingsTest()
      : w((tembro_core::i18n::current_language.store(tembro_core::i18n::Language::English),
           kelvane::init(app.cx()),
           app.open_window<Host>({900, 700}, [](ui::Window& window, ui::App& cx) {
             auto panel = KeybindingsPanel::create(window, cx);
             return cx.new_entity<Host>([&](ui::Context<Host>&) { return Host{panel}; });
           }))) {}

  ui::Entity<KeybindingsPanel> panel() {
    return w.update([](Host& h, ui::Window&, ui::Context<Host>&) { return h.panel; });
  }
  void load(const Settings& settings) {
    w.update([&](Host& h, ui::Window& window, ui::Context<Host>& cx) {
      h.panel.update(cx.app(), [&](KeybindingsPanel& p, KeybindingsPanel::Cx& pcx) {
        p.load(settings, window, pcx);
      });
    });
  }
  // Replaces the whole text through the text area's own setter, without focus or key events. Tests
  // that need a real user edit click and use simulate_input instead.
  void type(std::string_view text) {
    w.update([&](Host& h, ui::Window& window, ui::Context<Host>& cx) {
      h.panel.read(cx.app()).textarea().update(
          cx.app(),
          [&](KeybindingsPanel::TextArea& a, ui::Context<KeybindingsPanel::TextArea>& acx) {
            a.set_value(text, window, acx);
          });
    });
  }
  // Lets pending work finish after the check, so that a new or removed message has reached the
  // scene before shows() reads it.
  BindingsCheck check() {
    BindingsCheck result = panel().update(
        app.cx(), [](KeybindingsPanel& p, KeybindingsPanel::Cx& cx) { return p.check(cx); });
    app.run_until_parked();
    return result;
  }
  std::string text() {
    return panel().read(app.cx()).textarea().read(app.cx()).text(app.cx()).str();
  }
  // The error line under the text area, as drawn (wrapped lines joined again).
  bool shows(std::string_view message) {
    // Wrapping can break a message at any space and split it over several runs, so spaces are
    // dropped on both sides and the runs are joined before searching.
    auto squeeze = [](std::string_view text) {
      std::string out;
      for (char c : text) {
        if (c != ' ') out += c;
      }
      return out;
    };
    std::string drawn;
    for (const ui::SceneTextRun& run : w.scene().text_runs())
      drawn += squeeze(run.text.view());
    return drawn.find(squeeze(message)) != std::string::npos;
  }

  ui::test::TestApp app;
  ui::test::TestWindow<Host> w;
};

TEST_F(KeybindingsTest, EveryUnusableTextShowsItsFirstProblem) {
  struct Case {
    const char* text;
    const char* message;
  };
  const std::vector<Case> cases{
      {"  \n ", "The box is empty. Enter a JSON array, or press Reset to defaults."},
      {"[\n  {\"key\": \"space\", \"command\": \"toggle_play\"}\n  {\"key\": \"g m\"}\n]",
       "Invalid JSON at line 3, column 3. Check the commas and brackets."},
      {"{}", "It must be an array, starting with [ and ending with ]."},
      {R"([{"key": "space", "command": "toggle_play"}, {"key": "x", "command": ""}])",
       "Item 2 has no key or command, or one of them is empty."},
      {R"([{"key": "space", "command": "toggle_play"}, {"key": "x", "command": "play"}])",
       "Item 2: there is no command \"play\". See the list of commands below."},
      {R"([{"key": "ctrl+shift+alt+q+w", "command": "toggle_play"}])",
       "Item 1: cannot read the key \"ctrl+shift+alt+q+w\". Use ctrl, alt, shift, at most two "
       "keys."},
      // Unknown command and unreadable key in one item: the command is reported.
      {R"([{"key": "ctrl+", "command": "nope"}])",
       "Item 1: there is no command \"nope\". See the list of commands below."},
      {R"([{"key": "ctrl+k", "command": "open_search"}, {"key": "space", "command": "toggle_play"}, {"key": "Ctrl+K", "command": "next_track"}])",
       "Item 3: the key \"ctrl+k\" is already used by item 1."},
      {R"([{"key": "g", "command": "play_random"}, {"key": "g m", "command": "go_to_library"}])",
       "Item 2: the sequence \"g m\" can never be reached because its first key is already a "
       "single key in item 1."},
      {R"([{"key": "g m", "command": "go_to_library"}, {"key": "g", "command": "play_random"}])",
       "Item 1: the sequence \"g m\" can never be reached because its first key is already a "
       "single key in item 2."},
  };
  // One panel serves all cases with no load between them, so each failed check must also replace
  // the message of the one before.
  for (const Case& c : cases) {
    type(c.text);
    // A failed check returns the default result, so the caller has no list to apply and learns of
    // the problem from the panel.
    EXPECT_EQ(check(), BindingsCheck{}) << c.text;
    EXPECT_TRUE(panel().read(app.cx()).error_shown()) << c.text;
    EXPECT_TRUE(shows(c.message)) << c.text;
  }
}

TEST_F(KeybindingsTest, AGoodTextIsUnchangedTheDefaultsOrACustomList) {
  Settings custom;
  custom.custom_keybindings =
      std::vector<KeyBinding>{{"ctrl+k", "open_search"}, {"n", "next_track"}};
  // Loading and checking without an edit must give Unchanged, or pressing OK would write settings
  // nobody touched.
  load(custom);
  EXPECT_EQ(check().kind, Kind::Unchanged);

  // The defaults' own list, stored as custom, is still "unchanged" when not edited.
  Settings defaults_as_custom;
  defaults_as_custom.custom_keybindings = tembro_core::keymap::default_bindings();
  load(defaults_as_custom);
  EXPECT_EQ(check().kind, Kind::Unchanged);

  // A custom list is loaded first so that the reset has something to depart from. The text then
  // equals the defaults while the stored list does not, which gives UseDefaults and not Unchanged.
  load(custom);
  w.update([](Host& h, ui::Window& window, ui::Context<Host>& cx) {
    h.panel.update(cx.app(), [&](KeybindingsPanel& p, KeybindingsPanel::Cx& pcx) {
      p.reset_to_defaults(window, pcx);
    });
  });
  EXPECT_EQ(check().kind, Kind::UseDefaults);

  // Rebinding the next song; the defaults spelled otherwise or reordered are custom too.
  std::vector<KeyBinding> rebound = tembro_core::keymap::default_bindings();
  rebound[5].key = "ctrl+n";
  type(tembro_core::keymap::bindings_to_json(rebound));
  EXPECT_EQ(check(), (BindingsCheck{Kind::Custom, rebound}));
  std::vector<KeyBinding> spelled = tembro_core::keymap::default_bindings();
  // Names the same key as "ctrl+k", yet the text counts as custom: the comparison with the
  // defaults goes by spelling, and the result keeps the spelling typed.
  spelled[0].key = "Ctrl+K";
  type(tembro_core::keymap::bindings_to_json(spelled));
  EXPECT_EQ(check(), (BindingsCheck{Kind::Custom, spelled}));
  // An empty array is a valid list with no bindings, unlike an empty box, which is an error.
  type("[]");
  EXPECT_EQ(check(), (BindingsCheck{Kind::Custom, {}}));
}

TEST_F(KeybindingsTest, TheFirstEditAfterAFailedCheckTakesTheMessageAway) {
  load(Settings{});
  // Settings without a custom list are shown as the defaults written out in JSON, so there is
  // always a text to start from.
  EXPECT_EQ(text(), tembro_core::keymap::bindings_to_json(tembro_core::keymap::default_bindings()));
  type("{}");
  check();
  const std::string message = "It must be an array, starting with [ and ending with ].";
  // The message has to be on screen here, or its absence later would prove nothing.
  ASSERT_TRUE(shows(message));
  // The click gives the text area the focus, so that the input below arrives as a user's edit. It
  // leaves the text invalid, which shows that the edit alone, not a passing check, removes the
  // message.
  w.simulate_click(w.bounds_of("settings-keybindings").center());
  w.simulate_input("x");
  EXPECT_FALSE(panel().read(app.cx()).error_shown());
  EXPECT_FALSE(shows(message));

  // An opening takes a message away too, and puts the stored bindings back.
  type("{}");
  check();
  load(Settings{});
  EXPECT_FALSE(shows(message));
  EXPECT_EQ(check().kind, Kind::Unchanged);
}

} // namespace
} // namespace tembro::views::settings::keybindings
