#include "window/window_registry.hpp"

#include <algorithm>
#include <atomic>

#include "window/window_state.hpp"

namespace ui::detail {

namespace {
// Window ids are unique for the whole process and never reused.
std::atomic<std::uint64_t> g_next_window_id{1};
} // namespace

WindowRegistry::WindowRegistry(Runtime& runtime) : runtime_(runtime) {}

WindowRegistry::~WindowRegistry() {
  // Shutdown removed every window already; these are only the objects.
  removed_.clear();
  windows_.clear();
}

Result<Window*> WindowRegistry::open(App& app, WindowOptions options,
                                     Fn<AnyView(Window&, App&)> build) {
  UI_ASSERT_MAIN_THREAD(runtime_);
  if (runtime_.shutting_down()) return tl::unexpected(Error::shutting_down());
  Result<std::unique_ptr<PlatformWindow>> platform = runtime_.platform().open_window(options);
  if (!platform) return tl::unexpected(std::move(platform.error()));
  WindowId id{g_next_window_id.fetch_add(1, std::memory_order_relaxed)};
  std::unique_ptr<Window> owned(new Window(app, id, std::move(*platform)));
  Window& window = *owned;
  Window::State& state = window.state();
  // A window opens in the desktop's colour scheme; nothing is told yet.
  state.platform->set_appearance(app.system_appearance());
  state.platform->set_events(&state);
  if (options.title) state.title = *options.title;
  if (options.region_at) {
    state.platform->set_region_at([&window, region_at = std::move(options.region_at)](
                                      Point point) mutable { return region_at(point, window); });
  }
  windows_.push_back(std::move(owned));
  {
    UpdateScope scope(runtime_);
    CreatingWindow creating(app, window);
    state.root = build(window, app);
  }
  state.mark_dirty();
  return &window;
}

Window* WindowRegistry::find(WindowId id) const {
  for (const std::unique_ptr<Window>& window : windows_) {
    if (window->id() == id) return window->state().closing ? nullptr : window.get();
  }
  return nullptr;
}

std::vector<WindowId> WindowRegistry::ids() const {
  std::vector<WindowId> out;
  for (const std::unique_ptr<Window>& window : windows_)
    if (!window->state().closing) out.push_back(window->id());
  return out;
}

std::optional<WindowId> WindowRegistry::active() const {
  for (const std::unique_ptr<Window>& window : windows_) {
    if (!window->state().closing && window->is_window_active()) return window->id();
  }
  return std::nullopt;
}

void WindowRegistry::remove(Window& window, App& app) {
  Window::State& state = window.state();
  if (state.closing) return;
  state.closing = true;
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const std::unique_ptr<Window>& w) { return w.get() == &window; });
  if (it == windows_.end()) return;
  std::unique_ptr<Window> owned = std::move(*it);
  windows_.erase(it);
  UpdateScope scope(runtime_);
  state.platform->set_events(nullptr);
  // Releasing the root view is what closing means for the application's state; the
  // elements of the last frame go with the window object at the end of the turn.
  std::optional<AnyView> root = std::move(state.root);
  state.root.reset();
  root.reset();
  const WindowId id = window.id();
  removed_.push_back(std::move(owned));
  closed_.emit(0, nullptr, id, app);
}

void WindowRegistry::remove_all(App& app) {
  while (!windows_.empty())
    remove(*windows_.front(), app);
}

void WindowRegistry::collect_removed() {
  std::vector<std::unique_ptr<Window>> batch;
  batch.swap(removed_);
  if (batch.empty()) return;
  UpdateScope scope(runtime_);
  batch.clear();
}

bool WindowRegistry::handle_close_requests(App& app) {
  bool did = false;
  for (WindowId id : ids()) {
    Window* window = find(id);
    if (!window || !window->state().close_requested_flag) continue;
    window->state().close_requested_flag = false;
    did = true;
    UpdateScope scope(runtime_);
    Fn<bool(Window&, App&)>& hook = window->state().should_close;
    if (!hook || hook(*window, app)) remove(*window, app);
  }
  return did;
}

bool WindowRegistry::draw_dirty(App& app) {
  (void)app;
  bool did = false;
  for (WindowId id : ids()) {
    Window* window = find(id);
    if (!window || !window->state().dirty) continue;
    // Frames come at most a frame interval apart: what asks for one sooner (a wheel
    // notch, a cover that landed, a fade's next step) is drawn with the others at that
    // time, as a display shows it.
    Window::State& s = window->state();
    if (s.frame > 0 && s.platform->paces_frames()) {
      const Instant due = s.last_frame_at + kFrameInterval;
      const Instant now = runtime_.now();
      if (now < due) {
        s.held = true;
        if (!s.animation) {
          s.animation_requested = true;
          s.arm_animation(due - now);
        }
        continue;
      }
    }
    window->draw();
    did = true;
  }
  return did;
}

bool WindowRegistry::has_work() const {
  for (const std::unique_ptr<Window>& window : windows_) {
    const Window::State& state = window->state();
    if (!state.closing && ((state.dirty && !state.held) || state.close_requested_flag)) return true;
  }
  return !removed_.empty();
}

void WindowRegistry::entities_notified(std::span<const std::uint64_t> ids) {
  for (const std::unique_ptr<Window>& window : windows_) {
    Window::State& state = window->state();
    if (state.closing) continue;
    // A cached view renders again when it, or an entity it read, notified.
    for (auto& entry : state.cached) {
      detail::CachedView& view = *entry.second;
      // What its last walk read changed: the next frame walks it again.
      if (!view.walk_read_notified) {
        for (std::uint64_t id : ids) {
          if (view.walk_reads.contains(id)) {
            view.walk_read_notified = true;
            break;
          }
        }
      }
      // Read at prepaint, it walks whole; read at paint alone, it may paint alone.
      if (view.walk_read_notified && !view.prepaint_read_notified) {
        const auto first = view.walk_read_log.begin();
        const auto end =
            first + static_cast<std::ptrdiff_t>(std::min(view.prepaint_reads, view.walk_read_log.size()));
        for (std::uint64_t id : ids) {
          if (std::find(first, end, id) != end) {
            view.prepaint_read_notified = true;
            break;
          }
        }
      }
      if (view.dirty) continue;
      for (std::uint64_t id : ids) {
        if (view.reads.contains(id)) {
          view.dirty = true;
          break;
        }
      }
    }
    if (state.dirty) continue;
    for (std::uint64_t id : ids) {
      if (state.dependencies.contains(id)) {
        state.dirty = true;
        break;
      }
    }
  }
}

void WindowRegistry::refresh_all() {
  // Everything may have changed (a theme): cached views render again too.
  for (const std::unique_ptr<Window>& window : windows_) {
    window->state().invalidate_cached(detail::kReadAll);
    window->refresh();
  }
}

Subscription WindowRegistry::on_closed(Fn<void(WindowId, App&)> callback) {
  std::uint64_t id = closed_.insert(0, nullptr, std::move(callback));
  return Subscription(alive_, [this, id] { closed_.remove(id); });
}

} // namespace ui::detail
