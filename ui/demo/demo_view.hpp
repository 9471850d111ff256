// The demo's window content: boxes, rounded corners, a gradient and text. It observes
// its own window and counts what changed: each change may cost a frame, nothing else may.
#pragma once

#include <functional>
#include <string>

#include <ui/ui.hpp>

namespace ui_demo {

struct DemoView {
  int bounds_changes = 0;
  int window_changes = 0; // bounds, activation and appearance
  ui::Subscription bounds_observer, activation_observer, appearance_observer;
  // Told of each bounds change, after the count went up.
  std::function<void(ui::Window&)> on_bounds_change;

  ui::Div render(ui::Window& window, ui::Context<DemoView>&) {
    using namespace ui;
    const Size size = window.viewport_size();
    return div()
        .id("demo")
        .size_full()
        .flex_col()
        .gap(px(16))
        .p(px(24))
        .bg(rgb(0xf4f1ea))
        .text_color(rgb(0x222222))
        .child(text("ui demo").id("title").text_size(px(22)))
        .child(div()
                   .id("boxes")
                   .flex_row()
                   .gap(px(16))
                   .child(div().id("square").size(px(96)).bg(rgb(0x3366cc)))
                   .child(div().id("rounded").size(px(96)).rounded(px(24)).bg(rgb(0xcc5533)))
                   .child(div()
                              .id("gradient")
                              .w(px(220))
                              .h(px(96))
                              .rounded(px(8))
                              .bg(linear_gradient(135, stop(rgb(0x2e7d32), 0),
                                                  stop(rgb(0xf9a825), 1)))))
        .child(text(SharedString(std::to_string(static_cast<int>(size.width)) + " × " +
                                 std::to_string(static_cast<int>(size.height))))
                   .id("size"));
  }
};

// A demo view that observes the window it is the root of.
inline ui::Entity<DemoView> make_demo_view(ui::Window& window, ui::App& app) {
  return app.new_entity<DemoView>([&](ui::Context<DemoView>& cx) {
    DemoView view;
    view.bounds_observer = cx.observe_window_bounds(
        window, [](DemoView& self, ui::Window& w, ui::Context<DemoView>& vcx) {
          ++self.bounds_changes;
          ++self.window_changes;
          vcx.notify();
          if (self.on_bounds_change) self.on_bounds_change(w);
        });
    auto count = [](DemoView& self, ui::Window&, ui::Context<DemoView>&) { ++self.window_changes; };
    view.activation_observer = cx.observe_window_activation(window, count);
    view.appearance_observer = cx.observe_window_appearance(window, count);
    return view;
  });
}

} // namespace ui_demo
