// The colour picker through the window's real pointer, key and text dispatch.
#include <kelvane/color_picker/view.hpp>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane::color_picker {
namespace {

using field::input::TextField;

constexpr Rgb kInitial{0x1A, 0x7F, 0x37};

// Keeps what arrived by callback and by event in separate lists, so that reports() can compare the
// two routes.
struct Heard {
  std::vector<Rgb> callbacks;
  std::vector<Rgb> events;
};

struct Options {
  std::vector<Rgb> swatches;
  bool framed = false;
};

// The root view of the test window. It shares its Heard with the fixture, which can then read the
// reports without going through the window.
struct Host {
  ui::Entity<ColorPicker> picker;
  std::shared_ptr<Heard> heard;
  // A tab stop outside the picker, so that Tab has somewhere to go when it leaves the hex field.
  ui::FocusHandle elsewhere = ui::FocusHandle().tab_stop(true);
  ui::Subscription subscription;

  // Members initialise in declaration order, so the callback copies h while picker is built,
  // before std::move(h) empties it. With heard declared above picker, the callback would get a
  // null pointer.
  Host(ui::Window& window, ui::Context<Host>& cx, std::shared_ptr<Heard> h, const Options& o)
      : picker(cx.app().new_entity<ColorPicker>([&](ui::Context<ColorPicker>& pcx) {
          return ColorPicker::create("picker", kInitial, window, pcx)
              .swatches(o.swatches)
              .framed(o.framed)
              .on_change(std::make_shared<ui::Fn<void(Rgb, ui::Window&, ui::App&)>>(
                  [h](Rgb rgb, ui::Window&, ui::App&) { h->callbacks.push_back(rgb); }));
        })),
        heard(std::move(h)) {
    subscription = cx.subscribe<ColorChanged>(
        picker, [](Host& host, ui::Entity<ColorPicker>, const ColorChanged& e, ui::Context<Host>&) {
          host.heard->events.push_back(e.rgb);
        });
  }

  ui::Div render(ui::Window&, ui::Context<Host>&) {
    return std::move(ui::div()
                         .size_full()
                         .p(ui::px(40))
                         .flex_col()
                         .gap(ui::px(20))
                         .child(picker)
                         .child(ui::div().id("elsewhere").size(ui::px(20)).track_focus(elsewhere)));
  }
};

// Each test calls open() first, because w is empty until then and the other helpers dereference
// it. Input goes through the window, while colours and text are read back from the picker entity.
class ColorPickerTest : public ::testing::Test {
 protected:
  // The library is set up before the window builds its picker. The draw at the end lays the
  // elements out, so that their bounds can be looked up.
  void open(Options options = {}) {
    kelvane::init(app.cx());
    w.emplace(app.open_window<Host>({500, 500}, [&](ui::Window& win, ui::App& cx) {
      return cx.new_entity<Host>([&](ui::Context<Host>& hc) { return Host(win, hc, heard, options); });
    }));
    w->draw();
  }
  ui::Entity<ColorPicker> picker() {
    return w->update([](Host& h, ui::Window&, ui::Context<Host>&) { return h.picker; });
  }
  const ColorPicker& read() { return picker().read(app.cx()); }
  Rgb rgb() { return read().rgb(); }
  Hsv hsv() { return read().hsv(); }
  // Reads the text in the field, not the model's colour: while someone types, the two can differ.
  std::string hex() { return read().hex_field().read(app.cx()).text(app.cx()).str(); }
  // Changes the colour by a direct call instead of input, then draws so that the thumbs' bounds
  // match it.
  void set_rgb(Rgb colour) {
    ui::Entity<ColorPicker> p = picker();
    p.update(app.cx(), [&](ColorPicker& c, ui::Context<ColorPicker>& cx) {
      c.set_rgb(colour, w->window(), cx);
    });
    w->draw();
  }
  // Replaces the whole text. The field is empty for a moment on the way, which is no colour and so
  // leaves the current one alone.
  void type_in_hex(const std::string& text) {
    ui::Entity<TextField> field = read().hex_field();
    TextField::focus(field, w->window(), app.cx());
    w->draw();
    w->simulate_keystrokes("ctrl-a backspace");
    w->simulate_input(text);
  }
  ui::Bounds area() { return w->bounds_of("area"); }
  // The picker's root; its hex field carries the same id one level down.
  ui::Bounds picker_bounds() {
    // Of the elements whose id ends in "picker", the one with the shortest path is the outermost.
    std::optional<std::pair<std::size_t, ui::Bounds>> found;
    for (const auto& [id, bounds] : w->window().debug_elements()) {
      if (id.path.empty() || id.last().to_string() != "picker") continue;
      if (!found || id.path.size() < found->first) found = {id.path.size(), bounds};
    }
    // EXPECT lets the test run on after a failure, so the return below must not dereference an
    // empty optional.
    EXPECT_TRUE(found);
    return found ? found->second : ui::Bounds{};
  }
  ui::Bounds strip() { return w->bounds_of("hue"); }
  // The count runs from the start of the test, so later checks expect running totals, not the
  // number since the last check.
  std::size_t reports() {
    EXPECT_EQ(heard->callbacks, heard->events); // every change both ways, callback first
    return heard->events.size();
  }

  // Members are destroyed in reverse order, so the window goes first and the app, declared first,
  // outlives it.
  ui::test::TestApp app;
  std::shared_ptr<Heard> heard = std::make_shared<Heard>();
  std::optional<ui::test::TestWindow<Host>> w;
};

TEST_F(ColorPickerTest, StartsAtItsInitialColourAndSetRgbReportsNothing) {
  open();
  EXPECT_EQ(rgb(), kInitial);
  EXPECT_EQ(hex(), "#1A7F37");
  // Green is the largest byte of 1A7F37, so the hue is 120 + 60 * (55 - 26) / 101 = 137.2.
  EXPECT_NEAR(hsv().hue, 137.2f, 0.1f);
  EXPECT_EQ(picker_bounds().size.width, 240);
  set_rgb(Rgb{0x80, 0x80, 0x80}); // a grey keeps the hue
  EXPECT_EQ(hex(), "#808080");
  EXPECT_NEAR(hsv().hue, 137.2f, 0.1f);
  EXPECT_EQ(hsv().saturation, 0);
  EXPECT_EQ(reports(), 0u);
  // The thumb is drawn from the colour: saturation 0 at the left edge, half value.
  const ui::Bounds thumb = w->bounds_of("area-thumb");
  EXPECT_NEAR(thumb.center().x, area().left(), 0.5f);
  // The area is 150 px high and 0x80 is 128, so the thumb sits about 74.7 px below the top.
  EXPECT_NEAR(thumb.center().y, area().top() + (1 - 128.0f / 255) * 150, 0.5f);
}

TEST_F(ColorPickerTest, DraggingOnTheAreaReportsLiveAndPinsAtItsEdges) {
  open();
  const ui::Bounds a = area();
  // Half way across gives saturation 0.5, and a quarter of the way down gives value 1 - 0.25 =
  // 0.75.
  w->simulate_mouse_down({a.left() + a.size.width / 2, a.top() + a.size.height / 4});
  EXPECT_EQ(read().drag(), Drag::Area);
  EXPECT_NEAR(hsv().saturation, 0.5f, 1e-4);
  EXPECT_NEAR(hsv().value, 0.75f, 1e-4);
  EXPECT_EQ(reports(), 1u);
  EXPECT_EQ(hex(), hex_text(rgb())); // the field follows the drag
  // Far past the right and top edges, still holding the button.
  w->simulate_mouse_move({a.right() + 200, a.top() - 200}, ui::MouseButton::Left);
  EXPECT_EQ(hsv().saturation, 1);
  EXPECT_EQ(hsv().value, 1);
  EXPECT_EQ(reports(), 2u);
  w->draw();
  const ui::Bounds thumb = w->bounds_of("area-thumb");
  EXPECT_NEAR(thumb.center().x, a.right(), 0.5f); // overhangs by half its size
  EXPECT_NEAR(thumb.center().y, a.top(), 0.5f);
  // The release, outside the picker, takes a last update at its own position.
  w->simulate_mouse_up({a.left() - 50, a.bottom() + 50});
  EXPECT_EQ(read().drag(), Drag::None);
  // The release point is past the bottom left corner, so it clamps to saturation 0 and value 0,
  // which is black.
  EXPECT_EQ(rgb(), (Rgb{0, 0, 0}));
  EXPECT_EQ(hex(), "#000000");
  // One report each for the press, the move and the release.
  EXPECT_EQ(reports(), 3u);
  w->simulate_mouse_move({a.center().x, a.center().y});
  EXPECT_EQ(reports(), 3u);
}

TEST_F(ColorPickerTest, TheHueStripOnAGreyMovesOnlyTheHue) {
  open();
  set_rgb(Rgb{0x80, 0x80, 0x80});
  const ui::Bounds s = strip();
  w->simulate_mouse_down({s.left() + s.size.width / 4, s.center().y});
  w->simulate_mouse_move({s.left() + s.size.width / 2, s.center().y}, ui::MouseButton::Left);
  // The press set 90 and the move 180. With saturation 0 every hue gives the same grey bytes,
  // hence no reports.
  EXPECT_NEAR(hsv().hue, 180, 1e-3);
  EXPECT_EQ(rgb(), (Rgb{0x80, 0x80, 0x80}));
  EXPECT_EQ(hex(), "#808080");
  EXPECT_EQ(reports(), 0u);
  w->draw();
  // The thumb must follow the hue even though no colour change was reported.
  EXPECT_NEAR(w->bounds_of("hue-thumb").center().x, s.left() + s.size.width / 2, 0.5f);
  // The release never reached the window: the next move without the button ends it.
  w->simulate_mouse_move({s.right(), s.center().y});
  EXPECT_EQ(read().drag(), Drag::None);
  // Had this move still counted as a drag, the right end would have set the hue to 360.
  EXPECT_NEAR(hsv().hue, 180, 1e-3);
}

TEST_F(ColorPickerTest, ArrowKeysStepOnTheFocusedSurface) {
  open();
  set_rgb(Rgb{0xFF, 0x00, 0x00});
  struct Case {
    const char* name;
    bool on_strip;
    float at; // the pressed fraction along the strip, or down the area
    const char* keys;
    float hue, value;
  };
  // The cases share one picker, so each starts from what the last one left: both area cases expect
  // hue 360 because the third case ended there.
  const Case cases[] = {
      {"left at 0 keeps 0", true, 0, "left", 0, 1},
      {"up raises the hue", true, 0, "up up", 2, 1},
      {"large right stops at 360", true, 355.0f / 360, "shift-right", 360, 1},
      {"large up stops at full value", false, 0.05f, "shift-up", 360, 1},
      {"down at 0 keeps 0", false, 1, "down", 360, 0},
  };
  for (const Case& c : cases) {
    const ui::Bounds b = c.on_strip ? strip() : area();
    // Area presses stay 0.01 px inside the right and bottom edges so that they hit the surface.
    // The last case thus starts just above value 0, and its step takes it to exactly 0.
    const ui::Point at = c.on_strip ? ui::Point{b.left() + c.at * b.size.width, b.center().y}
                                    : ui::Point{b.right() - 0.01f,
                                                std::min(b.top() + c.at * b.size.height, b.bottom() - 0.01f)};
    // The click both sets the starting colour and focuses the surface that the keys then act on.
    w->simulate_click(at);
    w->simulate_keystrokes(c.keys);
    EXPECT_NEAR(hsv().hue, c.hue, 1e-3) << c.name;
    EXPECT_NEAR(hsv().value, c.value, 1e-3) << c.name;
  }
  // Hue 360 draws as red.
  set_rgb(Rgb{0xFF, 0x00, 0x00});
  EXPECT_EQ(hex(), "#FF0000");
}

TEST_F(ColorPickerTest, TheHexFieldAppliesSixDigitsLiveAndShortFormsOnCommit) {
  open();
  type_in_hex("12345");
  EXPECT_EQ(rgb(), kInitial);
  type_in_hex("#ff8800");
  EXPECT_EQ(rgb(), (Rgb{0xFF, 0x88, 0x00}));
  EXPECT_EQ(reports(), 1u);
  EXPECT_EQ(hex(), "#ff8800"); // as typed until the commit
  w->simulate_keystrokes("enter");
  EXPECT_EQ(hex(), "#FF8800");
  // The commit only rewrites the text in capitals; the colour was already applied while typing, so
  // it is not reported again.
  EXPECT_EQ(reports(), 1u);

  type_in_hex("  abc ");
  EXPECT_EQ(reports(), 1u); // three digits wait for the commit
  w->simulate_keystrokes("tab"); // leaving the field commits
  // The spaces are dropped and each digit is doubled, so abc becomes AABBCC.
  EXPECT_EQ(rgb(), (Rgb{0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(hex(), "#AABBCC");
  EXPECT_EQ(reports(), 2u);

  // The first has six valid digits but two "#"; the second has no hex digits at all.
  for (const char* bad : {"##1a7f37", "zz"}) {
    type_in_hex(bad);
    EXPECT_EQ(reports(), 2u) << bad;
    w->simulate_keystrokes("enter");
    EXPECT_EQ(hex(), "#AABBCC") << bad; // replaced by the current colour
    EXPECT_EQ(rgb(), (Rgb{0xAA, 0xBB, 0xCC}));
  }
}

TEST_F(ColorPickerTest, SwatchesShowTheCurrentColourAndReportOnlyChanges) {
  open({.swatches = {kInitial, Rgb{0x20, 0x40, 0xC0}}, .framed = true});
  // The frame makes the picker 24 px wider than the 240 it has without one.
  EXPECT_EQ(picker_bounds().size.width, 264);
  const ui::Bounds current = w->bounds_of(ui::ElementId("swatch", 0).to_string());
  const ui::Bounds other = w->bounds_of(ui::ElementId("swatch", 1).to_string());
  const ui::Hsla on_surface = theme::Theme::global(app.cx()).colors.on_surface;
  EXPECT_EQ(ui::test::shadows_for(w->scene(), current).size(), 1u);
  // Stops the test here if there is no shadow, because the next line indexes the first one.
  ASSERT_FALSE(ui::test::shadows_for(w->scene(), current).empty());
  EXPECT_EQ(ui::test::shadows_for(w->scene(), current)[0]->color, on_surface);
  // Only the swatch that matches the current colour is marked with a shadow.
  EXPECT_TRUE(ui::test::shadows_for(w->scene(), other).empty());

  type_in_hex("#1a7f37"); // the colour it has: nothing to report, text as typed
  EXPECT_EQ(hex(), "#1a7f37");
  w->simulate_click(current.center());
  EXPECT_EQ(reports(), 0u);
  // Picking the current colour reports nothing, yet it still replaces the typed text with the
  // capital form.
  EXPECT_EQ(hex(), "#1A7F37");
  w->simulate_click(other.center());
  EXPECT_EQ(rgb(), (Rgb{0x20, 0x40, 0xC0}));
  EXPECT_EQ(hex(), "#2040C0");
  EXPECT_EQ(reports(), 1u);
}

} // namespace
} // namespace kelvane::color_picker
