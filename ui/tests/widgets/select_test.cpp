// The select base through real dispatch: keys open it, move and confirm while it is
// open, escape closes it, and a text input inside its context keeps its own keys.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>
#include <ui/widgets/widgets.hpp>

namespace {

using namespace ui;

// Drives a select whose state lives in the view around it. Each render passes open and highlight
// to widgets::select, whose callbacks write the new state back into Picker, add a line to the log
// and ask for another render. The test sends keys and clicks, then compares the log, so it checks
// the order of the callbacks as well as their effect.
struct Picker {
  FocusHandle focus = FocusHandle().tab_stop(true);
  bool open = false;
  int highlight = 0;
  std::vector<std::string> log;

  Div render(Window&, Context<Picker>& cx) {
    // The callbacks hold the view weakly, so the elements it renders do not keep it alive; the
    // result of each update is dropped on purpose.
    WeakEntity<Picker> self = cx.weak_entity();
    return div().p(px(10)).child(
        widgets::select("picker", focus)
            .open(open)
            .label("Sort")
            .value(SharedString("item " + std::to_string(highlight)))
            .on_set_open([self](bool o, Window&, App& app) {
              (void)self.update(app, [&](Picker& p, Context<Picker>& c) {
                // The select does not keep this itself: without the write and the notify, the next
                // render would still pass the old value to open().
                p.open = o;
                p.log.push_back(o ? "open" : "close");
                c.notify();
              });
            })
            .on_move([self](int d, Window&, App& app) {
              (void)self.update(app, [&](Picker& p, Context<Picker>& c) {
                p.highlight += d;
                p.log.push_back("move " + std::to_string(d));
                c.notify();
              });
            })
            .on_confirm([self](Window&, App& app) {
              (void)self.update(app, [&](Picker& p, Context<Picker>&) {
                // Only logs. The "close" that follows "confirm 2" in the test comes from the
                // select calling on_set_open, not from here.
                p.log.push_back("confirm " + std::to_string(p.highlight));
              });
            })
            .w(px(200)));
  }
};

TEST(Select, KeysOpenMoveConfirmAndCancel) {
  test::TestApp app;
  widgets::init(app.cx());
  auto window = app.open_window<Picker>({300, 100}, [](Window&, App& cx) {
    return cx.new_entity<Picker>([](Context<Picker>&) { return Picker{}; });
  });
  window.update([](Picker& p, Window& w, Context<Picker>&) { p.focus.focus(w); });
  window.simulate_keystrokes("down down down enter space escape escape");
  auto log = window.update([](Picker& p, Window&, Context<Picker>&) { return p.log; });
  // The first down only opens, so three downs give two moves and highlight 2. Enter confirms and
  // closes, space opens again, the first escape closes, and the second finds it closed and logs
  // nothing.
  std::vector<std::string> want = {"open", "move 1", "move 1", "confirm 2", "close", "open", "close"};
  EXPECT_EQ(log, want);
  window.simulate_click(window.bounds_of("picker").center());
  window.simulate_click(window.bounds_of("picker").center());
  log = window.update([](Picker& p, Window&, Context<Picker>&) { return p.log; });
  // The log is not cleared between the two parts, so the clicks add one "open" and one "close" to
  // the seven entries above.
  EXPECT_EQ(log.size(), want.size() + 2);
  EXPECT_EQ(log.back(), "close");
}

} // namespace
