// The overlay demo: a modal over a list. A virtual list of uniform rows with a scrollbar,
// a measured list of notes of two heights, and a dialog over both: a deferred layer
// anchored at the window's corner, an occluding backdrop (a press on it closes the
// dialog) and a panel that fades in, holding a focus trap of three buttons, a bar that
// follows a transition and a select panel deferred above the dialog.
//
// It records what it sees (presses, animation and transition values), so the headless
// test can check it and ui_demo can show it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <ui/ui.hpp>
#include <ui/widgets/widgets.hpp>

namespace ui_demo {

// The row height must be the same for every row of the list, and the list is 320 px high, so ten
// full rows of 32 px fit; a scroll that stops inside a row shows parts of two more-or-less cut
// ones at the edges.
constexpr float kRowHeight = 32;
constexpr float kListHeight = 320;

// The view and the handlers it hands out share one log through a shared_ptr, so a handler can
// write to it without reaching the view. The render code appends to the vectors without clearing
// them, so the entries stand in the order they were made.
struct OverlayLog {
  int row_presses = 0;
  int backdrop_presses = 0;
  int panel_presses = 0;
  std::vector<float> fade;       // the panel's animation, frame by frame
  std::vector<float> accent;     // the transition of the accent bar
  // One entry for each call of the row callback, which need not be one per frame.
  std::vector<ui::Range> ranges; // what the row list rendered
  int note_renders = 0;
};

// State that has to outlast a frame lives here, because render builds the whole element tree anew
// each time: the scroll states, the focus handles and whether the dialog is open.
struct OverlayView {
  std::size_t row_count = 100'000;
  std::size_t note_count = 50;
  ui::UniformListScrollHandle rows;
  // The list of notes is given this state and no separate count, while the row list takes
  // row_count directly.
  ui::ListState notes{50};
  bool dialog_open = true;
  // Used as a fraction: 0 gives an accent bar 20 px wide and 1 gives 320 px, which still fits the
  // 328 px inside the panel's padding.
  float accent_target = 0;
  // The first three belong to the dialog's buttons, inside the trap; outside belongs to the button
  // on the page beneath.
  ui::FocusHandle trap, first, second, third, outside;
  std::shared_ptr<OverlayLog> log = std::make_shared<OverlayLog>();

  ui::Div render(ui::Window& window, ui::Context<OverlayView>& cx);

 private:
  // Called from render only while dialog_open is true, so the accent transition is read and logged
  // only then.
  ui::AnyElement dialog(ui::Window& window, ui::Context<OverlayView>& cx);
};

// The label is also the element id, so buttons placed side by side need different labels.
inline ui::Div button(const char* label, const ui::FocusHandle& focus, ui::Window& window) {
  using namespace ui;
  // Focus is read while the button is being built, so a change of focus shows its colours at the
  // next render.
  const bool focused = focus.is_focused(window);
  return std::move(div()
                       .id(label)
                       .track_focus(focus)
                       .w(px(72))
                       .h(px(28))
                       .rounded(px(6))
                       .center()
                       .bg(focused ? rgb(0x2f6fdf) : rgb(0xe4e8ef))
                       .text_color(focused ? rgb(0xffffff) : rgb(0x1f2933))
                       .child(text(label)));
}

inline ui::AnyElement OverlayView::dialog(ui::Window& window, ui::Context<OverlayView>& cx) {
  using namespace ui;
  using namespace std::chrono_literals;
  // The size serves twice: the backdrop covers all of it, and the select panel is placed from its
  // middle. In an 800 × 480 window the dialog panel spans 220 to 580 across and 130 to 350 down;
  // the select panel starts at {440, 300}, so it hangs over the lower right corner.
  const Size viewport = window.viewport_size();
  const float accent = widgets::use_transition(window, "accent", cx, accent_target, 300ms,
                                               widgets::easing(widgets::TransitionPreset::Linear));
  // Logged at each build of the dialog, even when the value has not moved. Halfway to a target of
  // 1 the value is 0.5 and the bar is 20 + 150 = 170 px wide.
  log->accent.push_back(accent);
  // The backdrop's handler holds the view weakly, so an element does not keep its own view alive.
  WeakEntity<OverlayView> self = cx.weak_entity();
  auto panel =
      div()
          .id("panel")
          .w(px(360))
          .h(px(220))
          .p(px(16))
          .flex_col()
          .gap(px(12))
          .rounded(px(10))
          .bg(rgb(0xffffff))
          .text_color(rgb(0x1f2933))
          .shadow(BoxShadow{rgba(0x00000040), {0, 8}, 24, 0})
          .on_mouse_down(MouseButton::Left,
                         [log = log](const MouseDownEvent&, Window&, App& app) {
                           ++log->panel_presses;
                           // The panel is a child of the backdrop. Without this the press would go
                           // on to the backdrop's handler and close the dialog.
                           app.stop_propagation();
                         })
          .child(text("A dialog over 100 000 rows").text_size(px(18)))
          .child(widgets::focus_trap("trap", trap,
                                     div()
                                         .flex_row()
                                         .gap(px(8))
                                         .child(button("First", first, window))
                                         .child(button("Second", second, window))
                                         .child(button("Third", third, window))))
          .child(div()
                     .id("accent")
                     .h(px(6))
                     .w(px(20 + 300 * accent))
                     .rounded_full()
                     .bg(rgb(0x2f6fdf)))
          .child(text("Click outside to close").text_color(rgb(0x6b7280)))
          .child(deferred(anchored()
                              .position({viewport.width / 2 + 40, viewport.height / 2 + 60})
                              .child(div()
                                         .id("select-panel")
                                         .w(px(160))
                                         .h(px(90))
                                         .rounded(px(8))
                                         .bg(rgb(0xfdf6e3))
                                         .border(1)
                                         .border_color(rgb(0xd0c8b0))
                                         .p(px(8))
                                         .child(text("A select panel"))))
                     .priority(100));
  return into_any_element(
      deferred(anchored().position({0, 0}).child(
                   div()
                       .id("backdrop")
                       .occlude()
                       .w(px(viewport.width))
                       .h(px(viewport.height))
                       .center()
                       .bg(rgba(0x0f172a66))
                       .on_mouse_down(MouseButton::Left,
                                      [log = log, self](const MouseDownEvent&, Window&, App& app) {
                                        ++log->backdrop_presses;
                                        (void)self.update(app, [](OverlayView& v,
                                                                  Context<OverlayView>& vcx) {
                                          v.dialog_open = false;
                                          // Changing the flag alone draws nothing; the notify asks
                                          // for the render that leaves the dialog out.
                                          vcx.notify();
                                        });
                                      })
                       .child(std::move(panel).with_animation(
                           "dialog-in", Animation{300ms, false, ease::ease_out},
                           [log = log](Div d, float t) {
                             // The value logged is the very one used as the opacity, so the log
                             // shows how the panel was drawn.
                             log->fade.push_back(t);
                             return std::move(d).opacity(t);
                           }))))
          .priority(120));
}

inline ui::Div OverlayView::render(ui::Window& window, ui::Context<OverlayView>& cx) {
  using namespace ui;
  WeakEntity<OverlayView> self = cx.weak_entity();
  auto rows_list =
      uniform_list("rows", row_count,
                   [log = log](Range range, Window&, App&) {
                     // The list asks for just the stretch of rows it needs, which keeps the cost
                     // of a frame apart from row_count.
                     log->ranges.push_back(range);
                     std::vector<AnyElement> out;
                     out.reserve(range.size());
                     // The end is exclusive: a range of 10 to 12 builds indexes 10 and 11,
                     // labelled "Row 11" and "Row 12".
                     for (std::size_t i = range.start; i < range.end; ++i) {
                       // The id and the stripe come from the index in the whole list, not the
                       // place in the range, so a row keeps both while it scrolls.
                       out.push_back(into_any_element(
                           div()
                               .id(ElementId("row", static_cast<std::int64_t>(i)))
                               .h(px(kRowHeight))
                               .p_x(px(12))
                               .items_center()
                               .bg(i % 2 ? rgb(0xf7f7f5) : rgb(0xffffff))
                               .on_mouse_down(MouseButton::Left,
                                              [log](const MouseDownEvent&, Window&, App&) {
                                                ++log->row_presses;
                                              })
                               .child(text(SharedString("Row " + std::to_string(i + 1))))));
                     }
                     return out;
                   })
          .track_scroll(rows)
          .size_full();
  auto notes_list = list(notes, [log = log](std::size_t i, Window&, App&) {
                      ++log->note_renders;
                      // Indexes 0, 3, 6 and so on are 48 px high and the rest 24, so each three
                      // notes take 96 px. Mixed heights are why this list is measured and not
                      // uniform.
                      const bool tall = i % 3 == 0;
                      return into_any_element(
                          div()
                              .id(ElementId("note", static_cast<std::int64_t>(i)))
                              .h(px(tall ? 48 : 24))
                              .p_x(px(10))
                              .border_b(1)
                              .border_color(rgb(0xe5e7eb))
                              .child(text(SharedString((tall ? "Long note " : "Note ") +
                                                       std::to_string(i + 1)))));
                    }).size_full();
  // Each scrollbar gets the same handle as the list beside it; that shared handle is what ties the
  // two together.
  auto page = div()
                  .id("overlay-demo")
                  .size_full()
                  .flex_row()
                  .gap(px(16))
                  .p(px(16))
                  .bg(rgb(0xeef1f5))
                  .text_color(rgb(0x1f2933))
                  .child(div()
                             .relative()
                             .w(px(300))
                             .h(px(kListHeight))
                             .bg(rgb(0xffffff))
                             .child(std::move(rows_list))
                             .child(widgets::scrollbar(rows, widgets::Axis::Vertical)
                                        .visibility(widgets::ScrollbarVisibility::Always)))
                  .child(div()
                             .relative()
                             .w(px(240))
                             .h(px(kListHeight))
                             .bg(rgb(0xffffff))
                             .child(std::move(notes_list))
                             .child(widgets::scrollbar(notes, widgets::Axis::Vertical)
                                        .visibility(widgets::ScrollbarVisibility::Always)))
                  .child(div()
                             .id("open")
                             .track_focus(outside)
                             .w(px(120))
                             .h(px(32))
                             .rounded(px(6))
                             .center()
                             .bg(rgb(0x2f6fdf))
                             .text_color(rgb(0xffffff))
                             .on_click([self](const ClickEvent&, Window&, App& app) {
                               (void)self.update(app, [](OverlayView& v, Context<OverlayView>& vcx) {
                                 v.dialog_open = true;
                                 vcx.notify();
                               });
                             })
                             .child(text("Open dialog")));
  // The dialog is added to the page only while open, so closing it removes the backdrop, the trap
  // and the select panel together.
  if (dialog_open) page.child(dialog(window, cx));
  return page;
}

// An overlay demo of `rows` rows and `notes` notes, its buttons tab stops.
inline ui::Entity<OverlayView> make_overlay_view(ui::App& app, std::size_t rows, std::size_t notes) {
  return app.new_entity<OverlayView>([&](ui::Context<OverlayView>&) {
    OverlayView view;
    view.row_count = rows;
    view.note_count = notes;
    // The member starts out made for 50 notes, so it is replaced to match the count asked for.
    view.notes = ui::ListState(notes);
    // Pointers let the loop change the view's own handles. The trap is left out, as it marks the
    // group and is not a stop itself.
    for (ui::FocusHandle* handle : {&view.first, &view.second, &view.third, &view.outside})
      handle->tab_stop(true);
    return view;
  });
}

} // namespace ui_demo
