// The equalizer panel: its arithmetic, its rules for bands, bass boost and presets, and
// its pointer and keyboard input through a headless window.
#include <tembro/views/settings/eq_panel.hpp>

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <tembro/state/settings_store.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace tembro::views::settings::eq_panel {
namespace {

using tembro_core::settings::Settings;

// Checks the three conversions from a pointer position inside a control to a value. They are plain
// functions of a coordinate and a size, so no window is needed here. The fixture further down
// inverts the same formulas to aim its pointer events.
TEST(EqArithmetic, PointerPositionsGiveBandsGainsAndBoosts) {
  struct BandCase {
    float x, width;
    std::size_t band;
  };
  // Ten equal columns share the width, so at 500 each is 50 wide: 49.9 is still band 0 and 50
  // opens band 1. The right edge itself, 500, belongs to band 9. Positions past either end clamp
  // to the nearest band, and a width of zero or less gives band 0.
  for (const BandCase& c : std::vector<BandCase>{{0, 500, 0},
                                                 {49.9f, 500, 0},
                                                 {50, 500, 1},
                                                 {499, 500, 9},
                                                 {500, 500, 9},
                                                 {-20, 500, 0},
                                                 {900, 500, 9},
                                                 {250, 0, 0},
                                                 {250, -5, 0}}) {
    EXPECT_EQ(band_at(c.x, c.width), c.band) << c.x << " on " << c.width;
  }
  struct GainCase {
    float y, height, gain;
  };
  // The track is inset 5 at the top and bottom, which leaves 230 of a height of 240, and gain
  // falls from +10 to -10 along it. At y = 5 + 230 * 0.32 the raw gain is 10 - 20 * 0.32 = 3.6,
  // which rounds to the half-decibel step 3.5. Positions inside the inset or outside the chart
  // clamp to the end values.
  for (const GainCase& c : std::vector<GainCase>{{120, 240, 0},
                                                 {5, 240, 10},
                                                 {0, 240, 10},
                                                 {235, 240, -10},
                                                 {240, 240, -10},
                                                 {-50, 240, 10},
                                                 // 0.25 dB lies halfway: away from zero.
                                                 {5 + 230 * (1 - 10.25f / 20), 240, 0.5f},
                                                 {5 + 230 * 0.3f, 240, 4},
                                                 {5 + 230 * 0.32f, 240, 3.5f}}) {
    EXPECT_FLOAT_EQ(gain_at(c.y, c.height), c.gain) << c.y;
  }
  struct BoostCase {
    float x, width, boost;
  };
  // The same inset of 5 on each side leaves 130 of a width of 140, so one whole step is 13. Step
  // 5.5 rounds up to 6 and step 5.4 down to 5. A width of 10 leaves no track at all, and the
  // answer must then be 0.
  for (const BoostCase& c : std::vector<BoostCase>{{5, 140, 0},
                                                   {0, 140, 0},
                                                   {135, 140, 10},
                                                   {400, 140, 10},
                                                   {5 + 13 * 5, 140, 5},
                                                   {5 + 13 * 5.5f, 140, 6},
                                                   {5 + 13 * 5.4f, 140, 5},
                                                   {3, 10, 0}}) {
    EXPECT_FLOAT_EQ(bass_boost_at(c.x, c.width), c.boost) << c.x;
  }
}

TEST(EqArithmetic, LabelsReadAsTheChartShowsThem) {
  struct Case {
    float gain;
    const char* text;
  };
  // Zero has no sign, positive gains carry a plus, and the decimal appears just for half steps.
  for (const Case& c : std::vector<Case>{{0, "0"},
                                         {4, "+4"},
                                         {-2, "-2"},
                                         {3.5f, "+3.5"},
                                         {-1.5f, "-1.5"},
                                         {10, "+10"},
                                         {-10, "-10"}}) {
    EXPECT_EQ(gain_label(c.gain), c.text);
  }
  std::vector<std::string> frequencies;
  // Comparing the whole list pins the number and order of the bands as well as the text; from 1000
  // Hz up the label counts in k.
  for (int hz : kBandHz)
    frequencies.push_back(frequency_label(hz));
  EXPECT_EQ(frequencies, (std::vector<std::string>{"31", "63", "125", "250", "500", "1k", "2k",
                                                   "4k", "8k", "16k"}));
  // Unlike a band gain of zero, a boost of zero does get a plus sign.
  EXPECT_EQ(boost_label(0), "+0");
  EXPECT_EQ(boost_label(6), "+6");
}

// The panel in a window, its edits applied to the settings store as the player would.
struct Host {
  ui::Entity<EqPanel> panel;
  ui::Div render(ui::Window&, ui::Context<Host>&) {
    return std::move(ui::div().size_full().p(ui::px(20)).child(panel));
  }
};

// Runs the panel in a headless window with a real settings store behind it. An edit goes from the
// panel to the sink, which counts it and applies it to the store, so tests compare state() with
// stored() to see that both agree.
class EqPanelTest : public ::testing::Test {
 public:
  // The comma expression fixes the order: kelvane is initialised and the store installed with
  // default settings before the window opens and the panel is built. Its last value, the window,
  // is what initialises w.
  EqPanelTest()
      : w((kelvane::init(app.cx()),
           state::SettingsStore::install(app.cx(), Settings{}, std::nullopt),
           app.open_window<Host>({900, 600}, [this](ui::Window&, ui::App& cx) {
             // The sink captures this, so the fixture has to outlive the panel. Counting here,
             // before the store is updated, lets a test tell an edit that was handed on from one
             // the panel dropped.
             ui::Entity<EqPanel> panel = EqPanel::create(
                 [this](state::SettingsEdit edit, ui::App& a) {
                   ++sink_calls;
                   state::SettingsStore::update(a, std::move(edit));
                 },
                 cx);
             return cx.new_entity<Host>([&](ui::Context<Host>&) { return Host{panel}; });
           }))) {}

  ui::Entity<EqPanel> panel() {
    return w.update([](Host& h, ui::Window&, ui::Context<Host>&) { return h.panel; });
  }
  // Runs f on the panel and then lets pending work finish, so that expectations after the call see
  // a settled panel and store.
  template <class F> void act(F f) {
    panel().update(app.cx(), [&](EqPanel& p, EqPanel::Cx& cx) { f(p, cx); });
    app.run_until_parked();
  }
  const EqPanel& state() { return panel().read(app.cx()); }
  const tembro_core::settings::EqSettings& stored() {
    return state::SettingsStore::global(app.cx()).read(app.cx()).eq;
  }
  // The painted chart, where the sliders run.
  ui::Bounds chart() { return w.bounds_of("eq-chart"); }
  // The inverse of band_at and gain_at: the middle of the band's column, and the height that reads
  // back as the gain. On a chart 240 high, a gain of 4 gives 5 + (1 - 14 / 20) * 230 = 74 below
  // the top, which gain_at turns into 4 again. If the inset or range of the chart changes, this
  // must change with it.
  ui::Point on_chart(std::size_t band, float gain) {
    const ui::Bounds b = chart();
    const float x = b.origin.x + b.size.width / 10 * (static_cast<float>(band) + 0.5f);
    const float y = b.origin.y + 5 + (1 - (gain + 10) / 20) * (b.size.height - 10);
    return {x, y};
  }

  // Members are built in this order and destroyed in reverse, so app and the counter exist before
  // the window that uses them and are still there when it goes.
  ui::test::TestApp app;
  int sink_calls = 0;
  ui::test::TestWindow<Host> w;
};

TEST_F(EqPanelTest, ABandEditMakesThePresetCustomAndTheCustomGainsFollow) {
  act([](EqPanel& p, EqPanel::Cx& cx) {
    // Starts from a named preset, so that the edit has a preset to leave. The 12.5 is beyond the
    // range and must be stored as 10.
    p.set_preset(static_cast<std::size_t>(EqPreset::Rock), cx);
    p.set_band_gain(2, 12.5f, cx);
  });
  EXPECT_EQ(state().eq().preset, EqPreset::Custom);
  EXPECT_FLOAT_EQ(state().eq().gains[2], 10);
  EXPECT_FLOAT_EQ(state().eq().gains[0], 4); // the rock curve stays around it
  EXPECT_EQ(state().eq().custom_gains, state().eq().gains);
  EXPECT_EQ(stored(), state().eq());

  // Another preset and back to custom: exactly the gains made by hand.
  const auto mine = state().eq().gains;
  // Pop replaces the gains, so the way back to Custom can succeed only if custom_gains kept its
  // own copy.
  act([](EqPanel& p, EqPanel::Cx& cx) {
    p.set_preset(static_cast<std::size_t>(EqPreset::Pop), cx);
    p.set_preset(static_cast<std::size_t>(EqPreset::Custom), cx);
  });
  EXPECT_EQ(state().eq().gains, mine);
  EXPECT_EQ(stored(), state().eq());

  // Out of range and equal gains call nothing; a gain that is not a number is 0.
  const int calls = sink_calls;
  act([](EqPanel& p, EqPanel::Cx& cx) {
    // Band 10 is one past the last index, band 2 already stands at 10 from the clamped edit, and
    // no preset has index 9.
    p.set_band_gain(10, 3, cx);
    p.set_band_gain(2, 10, cx);
    p.set_preset(9, cx);
  });
  EXPECT_EQ(sink_calls, calls);
  act([](EqPanel& p, EqPanel::Cx& cx) {
    // Comparisons with NaN are false, so an ordinary range check can let it through. A stored NaN
    // would also make the equality with the store below fail, since NaN is not equal to itself.
    p.set_band_gain(2, std::numeric_limits<float>::quiet_NaN(), cx);
  });
  EXPECT_FLOAT_EQ(state().eq().gains[2], 0);
  EXPECT_EQ(stored(), state().eq());
}

TEST_F(EqPanelTest, TheBassBoostKeepsOnlyTheBassPresetsAndPresetsKeepTheBoost) {
  struct Case {
    EqPreset before;
    EqPreset after;
  };
  // The two bass presets survive a change of boost; the other named presets turn into Custom.
  for (const Case& c : std::vector<Case>{{EqPreset::Flat, EqPreset::Custom},
                                         {EqPreset::Rock, EqPreset::Custom},
                                         {EqPreset::Treble, EqPreset::Custom},
                                         {EqPreset::BassStrong, EqPreset::BassStrong},
                                         {EqPreset::BassModerate, EqPreset::BassModerate},
                                         {EqPreset::Custom, EqPreset::Custom}}) {
    act([&](EqPanel& p, EqPanel::Cx& cx) {
      // Each row starts from default settings, because a boost left at 7 by the row before would
      // give the edit below nothing to change.
      p.restore_settings({}, cx);
      p.set_preset(static_cast<std::size_t>(c.before), cx);
      // On a track 140 wide a step is 13, so this position is exactly step 7.
      p.set_bass_boost_at(140, 5 + 13 * 7, cx);
    });
    EXPECT_EQ(state().eq().preset, c.after) << static_cast<int>(c.before);
    EXPECT_FLOAT_EQ(state().eq().bass_boost, 7);
    EXPECT_EQ(stored(), state().eq()) << static_cast<int>(c.before);
    // Turning into Custom must also copy the current gains into custom_gains, or a later return to
    // Custom would bring back another curve.
    if (c.after == EqPreset::Custom) {
      EXPECT_EQ(state().eq().custom_gains, state().eq().gains);
    }
  }
  // The last row left a boost of 7; choosing a preset replaces the gains and leaves that boost
  // alone.
  act([](EqPanel& p, EqPanel::Cx& cx) {
    p.set_preset(static_cast<std::size_t>(EqPreset::Vocal), cx);
  });
  EXPECT_FLOAT_EQ(state().eq().bass_boost, 7);
  EXPECT_FLOAT_EQ(state().eq().gains[5], 4);
}

TEST_F(EqPanelTest, KeysMoveTheSelectedBandAndItsGain) {
  struct Case {
    const char* keys;
    std::size_t selected;
    float gain; // of the selected band
    int calls;  // edits handed on
  };
  // Up and down move by 0.5, page up and page down by 5, and home and end jump to -10 and +10. A
  // key that changes nothing hands on no edit: three page ups give 5, 10 and then no change, so 2
  // calls. In the last row end raises band 0, the selection then stops at band 9, and the gain
  // checked is that of band 9, still 0.
  for (const Case& c : std::vector<Case>{
           {"up", 0, 0.5f, 1},
           {"up up down", 0, 0.5f, 3},
           {"pageup pageup pageup", 0, 10, 2},
           {"end up", 0, 10, 1},
           {"home pagedown", 0, -10, 1},
           {"right right pagedown", 2, -5, 1},
           {"left", 0, 0, 0},
           {"end right right right right right right right right right right", 9, 0, 1}}) {
    w.update([](Host& h, ui::Window& window, ui::Context<Host>& cx) {
      // Keystrokes go to the focused element, so the panel needs the focus before they are sent.
      window.focus(h.panel.read(cx.app()).focus_handle());
    });
    // Walks the selection back to band 0 from wherever the row before left it. The gains are reset
    // after that, and the call count is read last, so this preparation does not count towards the
    // row.
    w.simulate_keystrokes("left left left left left left left left left");
    act([](EqPanel& p, EqPanel::Cx& cx) { p.load_settings({}, cx); });
    const int start = sink_calls;
    w.simulate_keystrokes(c.keys);
    EXPECT_EQ(state().selected_band(), c.selected) << c.keys;
    EXPECT_FLOAT_EQ(state().eq().gains[c.selected], c.gain) << c.keys;
    EXPECT_EQ(sink_calls - start, c.calls) << c.keys;
  }
}

TEST_F(EqPanelTest, ADragAdjustsThePressedBandUntilItsButtonIsReleased) {
  // The press itself sets the gain as well as starting the drag, before any move.
  w.simulate_mouse_down(on_chart(3, 4));
  EXPECT_EQ(state().drag(), (EqDrag{EqDragKind::Band, 3}));
  EXPECT_FLOAT_EQ(state().eq().gains[3], 4);
  // Sideways over other columns and out of the chart: still band 3.
  w.simulate_mouse_move(on_chart(7, -6), ui::MouseButton::Left);
  EXPECT_FLOAT_EQ(state().eq().gains[3], -6);
  EXPECT_FLOAT_EQ(state().eq().gains[7], 0);
  w.simulate_mouse_move({on_chart(5, 0).x, chart().bottom() + 300}, ui::MouseButton::Left);
  EXPECT_FLOAT_EQ(state().eq().gains[3], -10);
  // Released far outside the chart.
  w.simulate_mouse_up({5, 590});
  EXPECT_EQ(state().drag(), EqDrag{});
  // No button is given, so this is a plain move: it updates the hovered band and must leave the
  // gain at -10.
  w.simulate_mouse_move(on_chart(3, 8));
  EXPECT_FLOAT_EQ(state().eq().gains[3], -10);
  EXPECT_EQ(state().hovered_band(), std::optional<std::size_t>(3));
  EXPECT_EQ(stored(), state().eq());
}

TEST_F(EqPanelTest, AMoveWithoutTheButtonEndsADragWhoseReleaseWasMissed) {
  // Each way a release can be missed, then plain moves: no gain changes.
  struct Case {
    const char* name;
    void (*lose)(EqPanelTest&);
  };
  // The first entry does nothing at all, which leaves the plain move itself to end the drag. The
  // reload passes the panel its own settings, so that any change in gain could come from the drag
  // alone.
  const std::vector<Case> cases{
      {"release never delivered", [](EqPanelTest&) {}},
      {"page hidden",
       [](EqPanelTest& t) { t.act([](EqPanel& p, EqPanel::Cx& cx) { p.on_hidden(cx); }); }},
      {"panel loaded again",
       [](EqPanelTest& t) {
         t.act([&](EqPanel& p, EqPanel::Cx& cx) { p.load_settings(p.eq(), cx); });
       }},
  };
  for (const Case& c : cases) {
    act([](EqPanel& p, EqPanel::Cx& cx) { p.load_settings({}, cx); });
    w.simulate_mouse_down(on_chart(6, 5));
    // Without a drag in progress the checks below would pass without proving anything.
    ASSERT_EQ(state().drag().kind, EqDragKind::Band) << c.name;
    c.lose(*this);
    // Taken after the loss, so it holds the 5 set by the press and whatever the loss itself did;
    // the moves must add nothing.
    const auto before = state().eq();
    w.simulate_mouse_move(on_chart(6, -8));
    w.simulate_mouse_move(on_chart(2, 9));
    EXPECT_EQ(state().eq(), before) << c.name;
    EXPECT_EQ(state().drag(), EqDrag{}) << c.name;
  }
}

TEST_F(EqPanelTest, TheBassSliderDragsInWholeStepsAndIgnoresTheBandChart) {
  const ui::Bounds slider = w.bounds_of("eq-bass-boost");
  // The inverse of bass_boost_at for this slider, taking fractional steps so that rounding is
  // tested too: 3.2 must land on 3 and 8.6 on 9.
  const auto at = [&](float step) {
    return ui::Point{slider.origin.x + 5 + (slider.size.width - 10) * step / 10, slider.center().y};
  };
  w.simulate_mouse_down(at(3.2f));
  EXPECT_FLOAT_EQ(state().eq().bass_boost, 3);
  w.simulate_mouse_move(at(8.6f), ui::MouseButton::Left);
  EXPECT_FLOAT_EQ(state().eq().bass_boost, 9);
  // Over the chart while the boost is held: no band moves, no band is hovered.
  w.simulate_mouse_move(on_chart(4, 7), ui::MouseButton::Left);
  EXPECT_FLOAT_EQ(state().eq().gains[4], 0);
  EXPECT_FALSE(state().hovered_band().has_value());
  // The release happens away from the slider, over the chart, and must still end the boost drag.
  w.simulate_mouse_up(on_chart(4, 7));
  EXPECT_EQ(state().drag(), EqDrag{});
  EXPECT_EQ(stored(), state().eq());
}

} // namespace
} // namespace tembro::views::settings::eq_panel
