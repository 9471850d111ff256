/*
 * Draws a window's toast stack and keeps its timing going. Each render advances the queue,
 * schedules a wake-up for the next deadline, lays out what remains and renders one card per entry.
 * The wake-up only refreshes the window, which leads back into render, so all expiry happens in
 * that one place.
 */
#include <kelvane/toast/viewport.hpp>

#include <kelvane/overlay/presence.hpp>
#include <kelvane/toast/card.hpp>
#include <ui/app.hpp>
#include <ui/elements/anchored.hpp>
#include <ui/elements/deferred.hpp>
#include <ui/elements/div.hpp>
#include <ui/window.hpp>

namespace kelvane::toast {
namespace {

constexpr ui::Duration kStackMotion = std::chrono::milliseconds(300);

// Keeps at most one wake-up per window, at the earliest coming deadline.
void schedule_wake(ToastQueue& queue, std::optional<ui::Instant> next, ui::Instant now,
                   ui::Window& window, ui::App& app) {
  // Nothing is waiting for a time, so the pending wake-up and its recorded time are cleared
  // together.
  if (!next) {
    queue.wake_task.reset();
    queue.wake_at.reset();
    return;
  }
  // An earlier wake-up that is still ahead is kept, as the render it causes computes the next one.
  // With a wake at 5 s and a deadline at 8 s, it fires at 5 s; by then wake_at is no longer later
  // than now, and a new timer is set for 8 s.
  if (queue.wake_at && *queue.wake_at <= *next && *queue.wake_at > now) return;
  const ui::Duration delay = std::max(ui::Duration::zero(), *next - now);
  queue.wake_at = next;
  // The task holds the window's id and no reference, because the window may close during the wait;
  // it is looked up again afterwards.
  queue.wake_task = app.spawn([id = window.id(), delay](ui::AsyncApp cx) -> ui::Task<void> {
    co_await cx.timer(delay);
    (void)cx.update([id](ui::App& a) {
      if (ui::Window* w = ui::detail::live_window(a, id)) w->refresh();
    });
  });
}

} // namespace

ui::AnyElement ToastViewport::render(ui::Window& window, ui::App& app) && {
  // Both lookups avoid creating anything: a window that has had no toast gets an empty element and
  // no queue.
  Toasts* toasts = app.has_global<Toasts>() ? &app.default_global<Toasts>() : nullptr;
  if (toasts == nullptr) return ui::into_any_element(ui::div());
  auto found = toasts->windows.find(window.id());
  if (found == toasts->windows.end()) return ui::into_any_element(ui::div());
  ToastQueue& queue = found->second;
  const ui::Instant now = app.now();
  // Must run before the layout, because it erases entries and layout.offsets is matched to them by
  // index.
  const std::optional<ui::Instant> next = queue.advance(now, app.reduced_motion());
  // The emptied queue stays, so its ids keep counting.
  schedule_wake(queue, next, now, window, app);
  if (queue.entries.empty()) return ui::into_any_element(ui::div());

  const StackLayout layout = stack_layout(queue.entries, position_);
  const ui::Size viewport = window.viewport_size();
  const StackAnchor anchor = stack_anchor(position_, viewport, top_offset_);
  // The box eases toward its new height when toasts come or go, while the offsets already follow
  // the final layout.
  const float shown_height =
      motion::presence("kelvane-toasts-height", layout.height,
                       {ui::Duration::zero(), kStackMotion, ui::ease::ease_out}, window, app);
  const float width = stack_width(viewport.width);

  ui::Div inner = ui::div();
  inner.relative().w_full().h(ui::px(shown_height));
  for (std::size_t i = 0; i < queue.entries.size(); ++i) {
    const ToastEntry& e = queue.entries[i];
    // A height of 0 counts as not yet measured, which keeps a live card invisible until
    // record_toast_height stores its size.
    ToastView view{e.toast, e.id, layout.offsets[i], e.hovered, e.height > 0, ToastState::Live};
    if (!e.live()) view.state = e.closed_by_user ? ToastState::User : ToastState::Auto;
    inner.child(render_toast(view, position_, window, app));
  }

  // The anchored element places a corner; the centre positions shift by half the width.
  ui::Point at = anchor.point;
  ui::Corner corner = ui::Corner::TopLeft;
  switch (anchor.corner) {
  case StackCorner::TopLeft:
    corner = ui::Corner::TopLeft;
    break;
  case StackCorner::TopCenter:
    // With the centre at 500 and a width of 400 the left edge lands at 300.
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
