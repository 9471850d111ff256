// Keyboard press feedback: Space or Enter on a focused checkbox starts one centred wave
// per press, a held key's repeats none, and the key goes on to activate the checkbox.
#include <kelvane/checkbox/checkbox.hpp>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane {
namespace {

using namespace std::chrono_literals;
using checkbox::CheckState;

struct Host {
  CheckState check = CheckState::Unchecked;
  int changes = 0;
  ui::Div render(ui::Window&, ui::Context<Host>& cx) {
    return ui::div().size_full().p(ui::px(20)).child(
        checkbox::Checkbox("control").label("Keep").state(check).on_change(
            [weak = cx.weak_entity()](CheckState next, ui::Window&, ui::App& app) {
              (void)weak.update(app, [&](Host& h, ui::Context<Host>& hcx) {
                h.check = next;
                ++h.changes;
                hcx.notify();
              });
            }));
  }
};

// The ripple's waves in the last frame: faint paths (the mark is opaque).
std::size_t waves(const ui::Scene& scene) {
  std::size_t n = 0;
  for (const ui::Primitive& p : scene.primitives()) {
    const auto* path = std::get_if<ui::PathSprite>(&p);
    if (path && path->color.a > 0 && path->color.a < 0.5f) ++n;
  }
  return n;
}

TEST(PressFeedback, AHeldKeyStartsOneWaveAndStillActivates) {
  ui::test::TestApp app;
  kelvane::init(app.cx());
  auto w = app.open_window<Host>({300, 120}, [](ui::Window&, ui::App& cx) {
    return cx.new_entity<Host>([](ui::Context<Host>&) { return Host{}; });
  });
  w.simulate_keystrokes("tab");
  w.simulate_key_down("space");
  w.simulate_key_down("space", true);
  w.simulate_key_down("space", true);
  app.advance_clock(100ms);
  w.draw();
  EXPECT_EQ(waves(w.scene()), 1u);
  w.simulate_key_up("space");
  EXPECT_EQ(w.update([](Host& h, ui::Window&, ui::Context<Host>&) { return h.changes; }), 1);

  w.simulate_key_down("enter"); // a new press, while the first wave still shows
  app.advance_clock(50ms);
  w.draw();
  EXPECT_EQ(waves(w.scene()), 2u);
}

} // namespace
} // namespace kelvane
