// The gallery's overlays: a dialog that opens a second one from inside, and toasts.
#pragma once

#include <memory>

#include <kelvane/overlay/dialog/dialog.hpp>
#include <kelvane/theme/theme.hpp>
#include <kelvane/toast/viewport.hpp>
#include <ui/ui.hpp>

namespace kit_gallery {

// Draws a row with one trigger that opens a dialog and one that pushes four toasts, along with the
// dialog and the toast viewport themselves. The two dialog states live in an app-wide value and
// outlast a frame, while the Dialog values are rebuilt around them on each call. A trigger and its
// dialog are linked only by holding the same state pointer: the click calls on_open on it. Toasts
// need no state here, since they are pushed through the window and app.
struct OverlaysDemo {
  std::shared_ptr<kelvane::overlay::dialog::DialogState> dialog;
  std::shared_ptr<kelvane::overlay::dialog::DialogState> nested;
};

inline OverlaysDemo& overlays_demo(ui::App& app) {
  OverlaysDemo& demo = app.default_global<OverlaysDemo>();
  // Both states are created together on first use, so the test on one stands for both. Later calls
  // must return the same pointers, or a listener from an earlier frame would open a state that no
  // drawn dialog uses.
  if (!demo.dialog) {
    demo.dialog = kelvane::overlay::dialog::DialogState::create(app);
    demo.nested = kelvane::overlay::dialog::DialogState::create(app);
  }
  return demo;
}

// A plain clickable label until the kit has buttons.
inline ui::Div demo_trigger(const char* id, const char* label,
                            const kelvane::theme::ThemeColors& t,
                            std::shared_ptr<kelvane::overlay::dialog::DialogState> state) {
  return std::move(ui::div()
                       .id(id)
                       .p_x(ui::px(12))
                       .p_y(ui::px(6))
                       .rounded(ui::px(6))
                       .border(1)
                       .border_color(t.outline)
                       .cursor_pointer()
                       .child(ui::text(label))
                       .on_click([state](const ui::ClickEvent&, ui::Window& w, ui::App& cx) {
                         // The listener holds its own shared_ptr copy, so the state stays alive
                         // for a click that comes long after demo_trigger has returned. The theme
                         // reference is not captured; it is read only while the label is built.
                         state->on_open(w, cx);
                       }));
}

// One click pushes four toasts, in the order success, error, info, warning. The overlays pose in
// pages.hpp hovers toast_element_id(1), which it takes to be the second toast, so reordering the
// pushes changes which toast the screenshot shows hovered.
inline ui::Div toast_trigger(const kelvane::theme::ThemeColors& t) {
  return std::move(ui::div()
                       .id("gallery-push-toast")
                       .p_x(ui::px(12))
                       .p_y(ui::px(6))
                       .rounded(ui::px(6))
                       .border(1)
                       .border_color(t.outline)
                       .cursor_pointer()
                       .child(ui::text("Show toasts"))
                       .on_click([](const ui::ClickEvent&, ui::Window& w, ui::App& cx) {
                         using namespace kelvane::toast;
                         // Each toast is a separate object because push_toast receives it by move,
                         // after which it should not be reused. This one and the info toast leave
                         // the title unset and carry only a message.
                         Toast saved;
                         saved.message = "The playlist was exported.";
                         saved.kind = ToastKind::Success;
                         push_toast(w, cx, std::move(saved));
                         Toast failed;
                         failed.title = ui::SharedString("Playback stopped");
                         failed.message = "The audio output was lost.";
                         failed.kind = ToastKind::Error;
                         push_toast(w, cx, std::move(failed));
                         Toast info;
                         info.message = "Scanning 1 204 files in the library folder.";
                         info.kind = ToastKind::Info;
                         push_toast(w, cx, std::move(info));
                         Toast warning;
                         warning.title = ui::SharedString("Tags not saved");
                         warning.message = "Two files are read-only; their tags stay as they were.";
                         warning.kind = ToastKind::Warning;
                         push_toast(w, cx, std::move(warning));
                       }));
}

inline ui::Div overlays_section(ui::App& app, const kelvane::theme::ThemeColors& t) {
  using kelvane::overlay::dialog::Dialog;
  OverlaysDemo& demo = overlays_demo(app);
  // Built before the outer dialog because it is moved into that dialog's children below. It has
  // its own state, so it can close while the outer one stays open.
  Dialog nested = Dialog("gallery-nested-dialog", demo.nested)
                      .title("A dialog over a dialog")
                      .child(ui::text("Escape or a press outside closes only this one."));
  // The button that opens the nested dialog is an action of this one, so the outer dialog has to
  // be open before "gallery-open-nested" can be clicked. The overlays pose clicks in that order.
  Dialog dialog =
      Dialog("gallery-dialog", demo.dialog)
          .title("Dialog")
          .child(ui::text("A modal panel over a dimmed backdrop. Tab stays inside; Escape closes."))
          .child(std::move(nested))
          .action(demo_trigger("gallery-open-nested", "Open another", t, demo.nested));
  // The dialog is added on each call whether or not it is open; its state, not a condition here,
  // decides what shows. The viewport likewise stays in the row with no toast pending.
  return std::move(ui::div()
                       .flex_row()
                       .gap(ui::px(12))
                       .items_center()
                       .child(demo_trigger("gallery-open-dialog", "Open dialog", t, demo.dialog))
                       .child(toast_trigger(t))
                       .child(std::move(dialog))
                       .child(kelvane::toast::ToastViewport().position(
                           kelvane::toast::ToastPosition::TopRight)));
}

} // namespace kit_gallery
