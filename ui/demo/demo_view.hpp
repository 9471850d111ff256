// The demo's window content: boxes, rounded corners, a gradient and text, and a long
// column. It observes its own window and counts what changed: each change may cost a
// frame, nothing else may.
//
// It takes input: a box under the pointer turns lighter, clicking a box counts, Tab and
// Shift-Tab move a focus ring over the boxes (Enter or Space on the focused one counts as a
// click), and the wheel scrolls the column. The text field takes typing, input-method
// compositions, selection with the keys and the pointer, and copy and paste.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <ui/ui.hpp>
#include <ui/widgets/text_input.hpp>

namespace ui_demo {

struct DemoView {
  int bounds_changes = 0;
  int window_changes = 0; // bounds, activation and appearance
  ui::Subscription bounds_observer, activation_observer, appearance_observer;
  // Told of each bounds change, after the count went up.
  std::function<void(ui::Window&)> on_bounds_change;
  // Told of each click on a box and each wheel step over the column.
  std::function<void(const std::string&)> on_input;
  int clicks = 0;
  std::vector<ui::FocusHandle> box_focus; // one per box, in tab order
  ui::ScrollHandle column_scroll;
  std::optional<ui::Entity<ui::widgets::TextInputState>> field;

  static constexpr std::uint32_t kRingColor = 0x1a1a1a;

  ui::Div render(ui::Window& window, ui::Context<DemoView>& cx) {
    using namespace ui;
    const Size size = window.viewport_size();
    WeakEntity<DemoView> self = cx.weak_entity();
    // A box: lighter under the pointer, ringed while focused, counting its clicks.
    auto box = [&](const char* id, std::size_t index, Div shape, Hsla hover_fill) {
      const bool focused = index < box_focus.size() && box_focus[index].is_focused(window);
      shape.id(id)
          .hover(style().bg(hover_fill))
          .cursor_pointer()
          .border(3)
          .border_color(focused ? rgb(kRingColor) : rgba(0x00000000))
          .on_click([self, id = std::string(id)](const ClickEvent&, Window&, App& app) {
            (void)self.update(app, [&](DemoView& view, Context<DemoView>& vcx) {
              ++view.clicks;
              vcx.notify();
              if (view.on_input) view.on_input("click " + id);
            });
          });
      if (index < box_focus.size()) shape.track_focus(box_focus[index]);
      return shape;
    };
    Div column = div()
                     .id("column")
                     .flex_col()
                     .w(px(260))
                     .h(px(120))
                     .rounded(px(6))
                     .bg(rgb(0xffffff))
                     .overflow_y_scroll()
                     .track_scroll(column_scroll)
                     .on_scroll_wheel([self](const ScrollWheelEvent&, Window&, App& app) {
                       (void)self.update(app, [](DemoView& view, Context<DemoView>&) {
                         if (view.on_input) view.on_input("wheel");
                       });
                     });
    for (int i = 0; i < 30; ++i) {
      column.child(div()
                       .id(ElementId("row", i))
                       .flex_shrink_0()
                       .h(px(24))
                       .p_x(px(8))
                       .bg(i % 2 ? rgb(0xffffff) : rgb(0xe8eef8))
                       .child(text(SharedString("row " + std::to_string(i + 1)))));
    }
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
                   .child(box("square", 0, div().size(px(96)).bg(rgb(0x3366cc)), rgb(0x6d95e6)))
                   .child(box("rounded", 1, div().size(px(96)).rounded(px(24)).bg(rgb(0xcc5533)),
                              rgb(0xe8886d)))
                   .child(box("gradient", 2,
                              div().w(px(220)).h(px(96)).rounded(px(8)).bg(linear_gradient(
                                  135, stop(rgb(0x2e7d32), 0), stop(rgb(0xf9a825), 1))),
                              rgb(0x9ccc65))))
        .child(
            div()
                .flex_row()
                .gap(px(24))
                .items_start()
                .child(std::move(column))
                .child(
                    div()
                        .flex_col()
                        .gap(px(8))
                        .child(widgets::text_input(*field, "field")
                                   .w(px(260))
                                   .bg(rgb(0xffffff))
                                   .border(1)
                                   .border_color(rgb(0xb8b2a7))
                                   .rounded(px(6)))
                        .child(text(SharedString("clicks: " + std::to_string(clicks))).id("clicks"))
                        .child(
                            text(SharedString(std::to_string(static_cast<int>(size.width)) + " × " +
                                              std::to_string(static_cast<int>(size.height))))
                                .id("size"))));
  }
};

// A demo view that observes the window it is the root of.
inline ui::Entity<DemoView> make_demo_view(ui::Window& window, ui::App& app) {
  return app.new_entity<DemoView>([&](ui::Context<DemoView>& cx) {
    DemoView view;
    view.field = ui::widgets::TextInputState::make(app);
    (void)view.field->update(app, [](ui::widgets::TextInputState& s,
                                     ui::Context<ui::widgets::TextInputState>& fcx) {
      s.set_placeholder("Type here", fcx);
    });
    for (int i = 0; i < 3; ++i)
      view.box_focus.push_back(ui::FocusHandle().tab_stop(true));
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
