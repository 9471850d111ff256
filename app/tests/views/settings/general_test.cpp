// The general panel's handlers and step fields against the settings store.
#include <tembro/views/settings/general.hpp>

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <kelvane/icon.hpp>
#include <kelvane/init.hpp>
#include <tembro/state/settings_store.hpp>
#include <tembro_core/i18n/language.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace tembro::views::settings::general {
namespace {

namespace core_settings = tembro_core::settings;
using core_settings::Settings;

// The panel, and a count of the settings' notifications with the values each one saw.
struct Host {
  ui::Entity<GeneralPanel> panel;
  // One copy of the settings for each notification, so a test can check the number of changes as
  // well as the values on the way.
  std::vector<Settings> seen;
  ui::Subscription observer;
  ui::Div render(ui::Window&, ui::Context<Host>&) {
    return std::move(ui::div().size_full().p(ui::px(20)).child(panel));
  }
};

// Runs the panel against a real settings store, with an observer in Host that records what the
// store announces. Tests call the handlers or type into fields, then compare settings(), the final
// values, with seen(), the steps that led there.
class GeneralPanelTest : public ::testing::Test {
 protected:
  // The language is fixed to English first because labels are compared as text, and the store is
  // installed before the panel is built and the observer attached.
  GeneralPanelTest()
      : w((tembro_core::i18n::current_language.store(tembro_core::i18n::Language::English),
           kelvane::init(app.cx()), app.set_asset_source(kelvane::icon::asset_source()),
           state::SettingsStore::install(app.cx(), Settings{}, std::nullopt),
           app.open_window<Host>({1100, 900}, [](ui::Window& window, ui::App& cx) {
             default_player::DefaultPlayerOps ops{
                 .check = [] { return default_player::DefaultPlayerAnswer{}; },
                 .open = []() -> tl::expected<void, std::string> { return {}; }};
             auto panel = GeneralPanel::create(std::move(ops), window, cx);
             return cx.new_entity<Host>([&](ui::Context<Host>& hcx) {
               Host h{panel, {}, {}};
               h.observer =
                   hcx.observe(state::SettingsStore::global(cx).settings(),
                               [](Host& host, ui::Entity<Settings> s, ui::Context<Host>& c) {
                                 host.seen.push_back(s.read(c.app()));
                               });
               return h;
             });
           }))) {}

  const Settings& settings() { return state::SettingsStore::global(app.cx()).read(app.cx()); }
  // Hands over the recorded notifications and leaves the list empty, so each call covers just the
  // time since the previous one. A call whose result is ignored serves to clear the list.
  std::vector<Settings> seen() {
    return w.update(
        [](Host& h, ui::Window&, ui::Context<Host>&) { return std::exchange(h.seen, {}); });
  }
  // Runs f inside a single update of the window, which is what lets several setters share one
  // notification. The parameter is a plain function pointer, so the lambda passed in cannot
  // capture anything.
  void run(void (*f)(ui::App&)) {
    w.update([&](Host&, ui::Window&, ui::Context<Host>& cx) { f(cx.app()); });
  }
  void reload() {
    w.update([](Host& h, ui::Window& window, ui::Context<Host>& cx) {
      h.panel.update(cx.app(),
                     [&](GeneralPanel& p, GeneralPanel::Cx& pcx) { p.reload(window, pcx); });
    });
  }

  ui::test::TestApp app;
  ui::test::TestWindow<Host> w;
};

TEST_F(GeneralPanelTest, AChoiceIsStoredOnceAndTheSameChoiceAgainChangesNothing) {
  // The numbers are positions in each control's choices: mode 0 is Light, layout 1 is Grid and
  // preset 2 is the one labelled "Rose & Red", stored by its id "rose-red".
  run([](ui::App& a) {
    set_theme_mode(0, a);
    set_layout_style(1, a);
    set_font(1, a);
    set_theme_preset(labelled_presets(), 2, a);
  });
  EXPECT_EQ(settings().theme, core_settings::ThemeChoice::Light);
  EXPECT_EQ(settings().layout_style, core_settings::LayoutStyle::Grid);
  EXPECT_EQ(settings().font, core_settings::Font::BeVietnamPro);
  EXPECT_EQ(settings().theme_preset, "rose-red");
  EXPECT_EQ(seen().size(), 1u); // one notification for the whole update
  // The same four choices again, plus a theme mode past the end. The check above emptied the list,
  // so a single notification here would show up.
  run([](ui::App& a) {
    set_theme_mode(0, a);
    set_layout_style(1, a);
    set_font(1, a);
    set_theme_preset(labelled_presets(), 2, a);
    set_theme_mode(7, a);
  });
  EXPECT_TRUE(seen().empty());
  std::vector<std::string> labels;
  for (const auto& p : labelled_presets())
    labels.push_back(p.label.str());
  EXPECT_EQ(labels,
            (std::vector<std::string>{"Default", "Deeppink", "Rose & Red", "Rebecca Purple"}));
}

TEST_F(GeneralPanelTest, StepValuesOutsideTheirRangesAreIgnored) {
  // An empty value stands for a field without a number. The two results are what the store holds
  // after the row, changed or not.
  struct Case {
    std::optional<double> value;
    std::uint32_t seek;
    std::uint8_t volume;
  };
  // Each row runs after the one before it.
  for (const Case& c : std::vector<Case>{{3600, 3600, 2},
                                         {3601, 3600, 2},
                                         {0, 3600, 2},
                                         {std::nullopt, 3600, 2},
                                         {std::numeric_limits<double>::quiet_NaN(), 3600, 2},
                                         {100, 100, 100},
                                         {101, 101, 100},
                                         {300, 300, 100},
                                         {25.9, 25, 25},
                                         {-4, 25, 25},
                                         {1e12, 25, 25}}) {
    w.update([&](Host&, ui::Window&, ui::Context<Host>& cx) {
      on_seek_step_changed(c.value, cx.app());
      on_volume_step_changed(c.value, cx.app());
    });
    EXPECT_EQ(settings().seek_step, c.seek) << c.value.value_or(-1);
    EXPECT_EQ(settings().volume_step, c.volume) << c.value.value_or(-1);
  }
}

TEST_F(GeneralPanelTest, OpeningWritesNothingAndTypingStoresEachStep) {
  // Changes the store directly, behind the panel's back, and the next line discards that
  // notification. The reload must then bring 12 into the field without writing it back.
  state::SettingsStore::update(app.cx(), [](Settings& s) { s.seek_step = 12; });
  seen();
  reload();
  EXPECT_TRUE(seen().empty());
  const auto field = w.update([](Host& h, ui::Window&, ui::Context<Host>& cx) {
    return h.panel.read(cx.app()).seek_step_field();
  });
  EXPECT_EQ(field.read(app.cx()).value(app.cx()), std::optional<double>(12));

  w.simulate_click(w.bounds_of("settings-seek-step").center());
  // Emptying the field stores nothing, which is why the list below starts with 2 and not with 0 or
  // the old 12.
  w.simulate_keystrokes("ctrl-a backspace");
  // Two separate inputs, because each digit is stored as it is typed: first 2, then 25.
  w.simulate_input("2");
  w.simulate_input("5");
  std::vector<std::uint32_t> stored;
  for (const Settings& s : seen())
    stored.push_back(s.seek_step);
  EXPECT_EQ(stored, (std::vector<std::uint32_t>{2, 25}));
  // A minus sign or a decimal point never gets into the field.
  w.simulate_input("-");
  w.simulate_input(".");
  EXPECT_EQ(field.read(app.cx()).value(app.cx()), std::optional<double>(25));
  EXPECT_EQ(settings().seek_step, 25u);
}

} // namespace
} // namespace tembro::views::settings::general
