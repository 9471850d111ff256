// kelvane/toast/queue.hpp: the toasts queued for each window.
//
// Callers build a Toast and push it; each window's queue holds plain entries (no
// elements, no closures) that go from live to exiting to removed, driven by the
// application's clock. A window's queue is never removed and its ids keep counting, so a
// late hover, close or height report from a card already gone never reaches a newer
// toast. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include <ui/clock.hpp>
#include <ui/shared_string.hpp>
#include <ui/task.hpp>
#include <ui/window_options.hpp>

namespace ui {
class App;
class Window;
} // namespace ui

namespace kelvane::toast {

enum class ToastKind : std::uint8_t { Info = 0, Success = 1, Warning = 2, Error = 3 };
using ToastId = std::uint64_t;

struct Toast {
  std::optional<float> title_weight; // none: the theme's strong weight
  ui::Duration duration = std::chrono::seconds(5); // zero: stays until closed
  ui::SharedString message;
  std::optional<ui::SharedString> title;
  ToastKind kind = ToastKind::Info;
};

// How long a card takes to leave.
inline constexpr ui::Duration kExitAfterTime = std::chrono::milliseconds(300);
inline constexpr ui::Duration kExitByUser = std::chrono::milliseconds(220);
// The most live toasts a window shows; a push past it sends the oldest live one away.
inline constexpr std::size_t kMaxLive = 5;

struct ToastEntry {
  Toast toast;
  ui::Instant created{};
  std::optional<ui::Duration> auto_dismiss;
  bool paused = false;
  std::optional<ui::Instant> dismissed_at;
  bool closed_by_user = false;
  ToastId id = 0;
  float height = 0; // 0 until measured
  bool hovered = false;

  bool live() const { return !dismissed_at.has_value(); }
  ui::Duration exit_length() const { return closed_by_user ? kExitByUser : kExitAfterTime; }
};

struct ToastQueue {
  std::vector<ToastEntry> entries; // oldest first
  ToastId next_id = 0;
  std::optional<ui::Instant> wake_at;
  std::optional<ui::Task<void>> wake_task;

  ToastEntry* find(ToastId id);
  // One frame's step at `now`: live toasts whose time is up start their exit, finished
  // exits (all exits with reduced motion) are dropped. Returns the next deadline.
  std::optional<ui::Instant> advance(ui::Instant now, bool reduced_motion);
};

struct Toasts {
  std::unordered_map<ui::WindowId, ToastQueue> windows;
};

// The window's queue, created empty on first use.
ToastQueue& queue_for(ui::WindowId window, ui::App& app);

ToastId push_toast(ui::Window& window, ui::App& app, Toast toast);
// The close button: a live toast starts its short exit; an exiting one is left alone.
void dismiss_toast(ui::Window& window, ui::App& app, ToastId id);
// The pointer over a card pauses its timer; leaving restarts the full duration.
void set_toast_hovered(ui::Window& window, ui::App& app, ToastId id, bool hovered);
// Changes of half a pixel or less are ignored.
void record_toast_height(ui::Window& window, ui::App& app, ToastId id, float height);

} // namespace kelvane::toast
