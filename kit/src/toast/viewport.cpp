#include <kelvane/toast/viewport.hpp>

#include <kelvane/icon.hpp>
#include <kelvane/keyed_state.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/app.hpp>
#include <ui/elements/anchored.hpp>
#include <ui/elements/canvas.hpp>
#include <ui/elements/deferred.hpp>
#include <ui/elements/div.hpp>
#include <ui/elements/text.hpp>
#include <ui/widgets/transition.hpp>
#include <ui/window.hpp>

namespace kelvane::toast {
namespace {

constexpr ui::Duration kStackMotion = std::chrono::milliseconds(300);

std::pair<ui::Hsla, ui::Hsla> colours(ToastKind kind, const theme::ThemeColors& t) {
  switch (kind) {
  case ToastKind::Info:
    return {t.primary, t.on_primary};
  case ToastKind::Success:
    return {t.success, t.on_success};
  case ToastKind::Warning:
    return {t.warning, t.on_warning};
  case ToastKind::Error:
    return {t.error, t.on_error};
  }
  return {t.primary, t.on_primary};
}

// Keeps at most one wake-up per window, at the earliest coming deadline.
void schedule_wake(ToastQueue& queue, std::optional<ui::Instant> next, ui::Instant now,
                   ui::Window& window, ui::App& app) {
  if (!next) {
    queue.wake_task.reset();
    queue.wake_at.reset();
    return;
  }
  if (queue.wake_at && *queue.wake_at <= *next && *queue.wake_at > now) return;
  const ui::Duration delay = std::max(ui::Duration::zero(), *next - now);
  queue.wake_at = next;
  queue.wake_task = app.spawn([id = window.id(), delay](ui::AsyncApp cx) -> ui::Task<void> {
    co_await cx.timer(delay);
    (void)cx.update([id](ui::App& a) {
      if (ui::Window* w = ui::detail::live_window(a, id)) w->refresh();
    });
  });
}

ui::AnyElement card(const ToastEntry& e, float offset, ui::Window& window, ui::App& app) {
  const theme::Theme& theme = theme::Theme::global(app);
  const auto [bg, fg] = colours(e.toast.kind, theme.colors);
  const ui::ElementId id("kelvane-toast", static_cast<std::int64_t>(e.id));
  const bool shown = e.live() && e.height > 0;
  const float v = ui::widgets::use_transition(window, child_id(id, "presence"), app,
                                              shown ? 1.0f : 0.0f,
                                              e.live() ? kExitAfterTime : e.exit_length());
  const ToastId tid = e.id;
  ui::Div text = ui::div();
  text.flex_col().flex_1().gap(ui::px(2));
  if (e.toast.title)
    text.child(ui::div()
                   .font_weight(ui::FontWeight{e.toast.title_weight.value_or(
                       theme.config.strong_weight)})
                   .child(*e.toast.title));
  text.child(ui::div().child(e.toast.message));

  ui::Div c = ui::div();
  c.id(id)
      .absolute()
      .top(ui::px(offset))
      .left(ui::px(0))
      .w_full()
      .flex_row()
      .gap(ui::px(8))
      .p(ui::px(12))
      .rounded(ui::px(8))
      .bg(bg)
      .text_color(fg)
      .shadow(ui::BoxShadow{ui::hsla(0, 0, 0, 0.2f), {0, 8}, 24, -6})
      .opacity(v)
      .on_hover([tid](bool over, ui::Window& w, ui::App& cx) {
        set_toast_hovered(w, cx, tid, over);
      })
      .child(ui::canvas([tid](ui::Bounds b, ui::Window& w,
                              ui::App& cx) { record_toast_height(w, cx, tid, b.size.height); },
                        [](ui::Bounds, ui::Window&, ui::App&) {})
                 .absolute()
                 .top(ui::px(0))
                 .left(ui::px(0))
                 .w_full()
                 .h_full())
      .child(std::move(text));
  // The close button exists only while it can be seen: an unseen one takes no input.
  if (e.hovered && e.live()) {
    c.child(ui::div()
                .id(child_id(id, "close"))
                .flex_none()
                .cursor_pointer()
                .child(icon::icon(icon::IconName::Close, ui::px(16), fg))
                .on_click([tid](const ui::ClickEvent&, ui::Window& w, ui::App& cx) {
                  dismiss_toast(w, cx, tid);
                }));
  }
  return ui::into_any_element(std::move(c));
}

} // namespace

ui::AnyElement ToastViewport::render(ui::Window& window, ui::App& app) && {
  Toasts* toasts = app.has_global<Toasts>() ? &app.default_global<Toasts>() : nullptr;
  if (toasts == nullptr) return ui::into_any_element(ui::div());
  auto found = toasts->windows.find(window.id());
  if (found == toasts->windows.end()) return ui::into_any_element(ui::div());
  ToastQueue& queue = found->second;
  const ui::Instant now = app.now();
  const std::optional<ui::Instant> next = queue.advance(now, app.reduced_motion());
  // The emptied queue stays, so its ids keep counting.
  schedule_wake(queue, next, now, window, app);
  if (queue.entries.empty()) return ui::into_any_element(ui::div());

  const StackLayout layout = stack_layout(queue.entries, position_);
  const ui::Size viewport = window.viewport_size();
  const StackAnchor anchor = stack_anchor(position_, viewport, top_offset_);
  const float shown_height =
      ui::widgets::use_transition(window, "kelvane-toasts-height", app, layout.height,
                                  kStackMotion, ui::ease::ease_out);
  const float width = stack_width(viewport.width);

  ui::Div inner = ui::div();
  inner.relative().w_full().h(ui::px(shown_height));
  for (std::size_t i = 0; i < queue.entries.size(); ++i)
    inner.child(card(queue.entries[i], layout.offsets[i], window, app));

  // The anchored element places a corner; the centre positions shift by half the width.
  ui::Point at = anchor.point;
  ui::Corner corner = ui::Corner::TopLeft;
  switch (anchor.corner) {
  case StackCorner::TopLeft:
    corner = ui::Corner::TopLeft;
    break;
  case StackCorner::TopCenter:
    at.x -= width / 2;
    corner = ui::Corner::TopLeft;
    break;
  case StackCorner::TopRight:
    corner = ui::Corner::TopRight;
    break;
  case StackCorner::BottomLeft:
    corner = ui::Corner::BottomLeft;
    break;
  case StackCorner::BottomCenter:
    at.x -= width / 2;
    corner = ui::Corner::BottomLeft;
    break;
  case StackCorner::BottomRight:
    corner = ui::Corner::BottomRight;
    break;
  }
  return ui::into_any_element(
      ui::deferred(ui::anchored().position(at).anchor(corner).child(
                       ui::div().id("kelvane-toasts").w(ui::px(width)).p(ui::px(kStackPadding)).child(
                           std::move(inner))))
          .priority(kToastPriority));
}

} // namespace kelvane::toast
