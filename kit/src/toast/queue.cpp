/*
 * Keeps one list of toasts per window and decides when each one leaves. An entry passes from live
 * to dismissed, stays in the list while its exit is drawn, and is then erased by advance. The
 * other functions only change entries and ask for a refresh; the render that follows calls
 * advance, which also returns when to look again.
 */
#include <kelvane/toast/queue.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <ui/app.hpp>
#include <ui/window.hpp>

namespace kelvane::toast {
namespace {

// created + duration, or none when the sum cannot be represented.
std::optional<ui::Instant> deadline(ui::Instant created, ui::Duration duration) {
  // Compares by subtraction because the sum itself could overflow. The test for a positive ns
  // comes first, since the maximum minus a negative number would overflow as well.
  if (created.ns > 0 && duration.count() > std::numeric_limits<std::int64_t>::max() - created.ns)
    return std::nullopt;
  return created + duration;
}

void earliest(std::optional<ui::Instant>& next, std::optional<ui::Instant> at) {
  if (at && (!next || *at < *next)) next = at;
}

} // namespace

ToastEntry* ToastQueue::find(ToastId id) {
  for (ToastEntry& entry : entries)
    if (entry.id == id) return &entry;
  return nullptr;
}

// Expires entries first, then erases finished ones, then collects the next time to wake. The exit
// counts from now and not from the missed deadline: a toast due at 15 s but seen at 17 s leaves
// from 17 s, so its animation is not cut short.
std::optional<ui::Instant> ToastQueue::advance(ui::Instant now, bool reduced_motion) {
  for (ToastEntry& e : entries) {
    if (!e.live() || e.paused || !e.auto_dismiss) continue;
    const std::optional<ui::Instant> due = deadline(e.created, *e.auto_dismiss);
    if (due && now >= *due) {
      e.dismissed_at = now;
      e.closed_by_user = false;
    }
  }
  // With reduced motion there is no exit to draw, so an entry that has just expired above goes in
  // the same call.
  std::erase_if(entries, [&](const ToastEntry& e) {
    return e.dismissed_at && (reduced_motion || now >= *e.dismissed_at + e.exit_length());
  });
  std::optional<ui::Instant> next;
  for (const ToastEntry& e : entries) {
    // Paused toasts and those without a deadline add nothing, so the result is empty when no entry
    // is waiting for a time.
    if (e.dismissed_at)
      earliest(next, *e.dismissed_at + e.exit_length());
    else if (!e.paused && e.auto_dismiss)
      earliest(next, deadline(e.created, *e.auto_dismiss));
  }
  return next;
}

// The lookup creates an empty queue on a window's first use.
ToastQueue& queue_for(ui::WindowId window, ui::App& app) {
  return app.default_global<Toasts>().windows[window];
}

ToastId push_toast(ui::Window& window, ui::App& app, Toast toast) {
  const ui::Instant now = app.now();
  ToastQueue& queue = queue_for(window.id(), app);
  ToastEntry entry;
  // A duration of zero or less means the toast does not expire by itself.
  entry.auto_dismiss =
      toast.duration > ui::Duration::zero() ? std::optional(toast.duration) : std::nullopt;
  entry.toast = std::move(toast);
  entry.created = now;
  entry.id = queue.next_id++;
  queue.entries.push_back(std::move(entry));
  const auto live = std::count_if(queue.entries.begin(), queue.entries.end(),
                                  [](const ToastEntry& e) { return e.live(); });
  // The new entry is already counted, and each push adds one, so dismissing one is enough to
  // return to the limit. Entries are appended in order, which makes the first live one the oldest.
  // It is only marked here, so back() is still the new toast.
  if (static_cast<std::size_t>(live) > kMaxLive) {
    auto oldest = std::find_if(queue.entries.begin(), queue.entries.end(),
                               [](const ToastEntry& e) { return e.live(); });
    oldest->dismissed_at = now;
    oldest->closed_by_user = false;
  }
  window.refresh();
  return queue.entries.back().id;
}

void dismiss_toast(ui::Window& window, ui::App& app, ToastId id) {
  ToastEntry* entry = queue_for(window.id(), app).find(id);
  if (entry == nullptr) return;
  // A toast already on its way out keeps its first dismissal time and reason, so a second click
  // does not restart the exit.
  if (entry->live()) {
    entry->dismissed_at = app.now();
    entry->closed_by_user = true;
  }
  window.refresh();
}

void set_toast_hovered(ui::Window& window, ui::App& app, ToastId id, bool hovered) {
  ToastEntry* entry = queue_for(window.id(), app).find(id);
  if (entry == nullptr) return;
  entry->hovered = hovered;
  if (hovered) {
    entry->paused = true;
  } else if (entry->paused) {
    entry->paused = false;
    // The countdown starts again in full: a 5 s toast left by the pointer after 4 s stays another
    // 5 s.
    entry->created = app.now();
  }
  window.refresh();
}

void record_toast_height(ui::Window& window, ui::App& app, ToastId id, float height) {
  ToastEntry* entry = queue_for(window.id(), app).find(id);
  // The half-pixel tolerance ends the cycle of measuring and refreshing: 40 to 40.4 is ignored.
  // The negated comparison rejects NaN as well.
  if (entry == nullptr || !(std::fabs(height - entry->height) > 0.5f)) return;
  entry->height = height;
  window.refresh();
}

} // namespace kelvane::toast
