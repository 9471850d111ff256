// ui/app.hpp: the application object and its context.
//
// Application owns the platform and the App, and runs the loop. App owns every entity,
// global and task. Everything on App is main-thread only; debug builds assert it. The
// three ways in from other threads are the wakers of base channels that tasks await,
// Poster, and BackgroundExecutor::spawn.
//
// Globals are keyed by C++ type (empty marker structs are fine). set_global and
// update_global queue one "global changed" effect; observers see the new value after the
// outermost update returns.
//
// Quitting: quit() starts every quit hook's task at once and keeps the loop turning until
// they have all finished, or until the quit timeout has passed on the application's
// clock (then one warning is logged). Then it removes the windows, cancels and destroys
// every task, drops the globals in reverse order of installation, releases the remaining
// entities in creation order, stops the background pool and shuts the platform down.
// Closing the last window does not quit.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include <ui/action.hpp>
#include <ui/clock.hpp>
#include <ui/detail/runtime.hpp>
#include <ui/entity.hpp>
#include <ui/error.hpp>
#include <ui/executor.hpp>
#include <ui/fn.hpp>
#include <ui/focus.hpp>
#include <ui/keymap.hpp>
#include <ui/keystroke.hpp>
#include <ui/platform.hpp>
#include <ui/subscription.hpp>
#include <ui/task.hpp>
#include <ui/window_options.hpp>

namespace ui {

class App;
class AnyWindowHandle;
class AssetSource;
class RenderImage;
class TextSystem;
template <class V> class WindowHandle;

namespace detail {
struct AppServices;
struct AppAccess {
  static Runtime& runtime(App& app);
  static const Runtime& runtime(const App& app);
  static AppServices& services(App& app);
};
} // namespace detail

// What a task holds to reach the app. Copyable; main thread only. Every call fails
// softly once the entity or the app is gone, so a task whose target disappeared ends at
// its next update (`UI_CO_TRY(cx.update(...))`).
class AsyncApp {
 public:
  // f(T&, Context<T>&) -> R; EntityReleased when the entity (or the app) is gone.
  template <class T, class F>
  [[nodiscard]] auto update(const WeakEntity<T>& entity, F&& f) const
      -> Result<std::invoke_result_t<F&, T&, Context<T>&>> {
    App* app = app_or_null();
    if (!app) return tl::unexpected(Error::entity_released());
    return entity.update(*app, f);
  }

  // f(const T&, const App&) -> R; EntityReleased when the entity (or the app) is gone.
  template <class T, class F>
  auto read(const WeakEntity<T>& entity, F&& f) const
      -> Result<std::invoke_result_t<F&, const T&, const App&>> {
    App* app = app_or_null();
    if (!app) return tl::unexpected(Error::entity_released());
    return entity.read_with(*app, f);
  }

  // f(App&) -> R; ShuttingDown once quit() has begun.
  template <class F>
  [[nodiscard]] auto update(F&& f) const -> Result<std::invoke_result_t<F&, App&>>;

  Task<void> timer(Duration duration) const;
  BackgroundExecutor& background() const;
  Instant now() const;

 private:
  friend class App;
  template <class T> friend class Context;
  explicit AsyncApp(std::shared_ptr<detail::Lifeline> lifeline) : lifeline_(std::move(lifeline)) {}
  App* app_or_null() const { return lifeline_ ? lifeline_->app : nullptr; }
  App& live_app() const;

  std::shared_ptr<detail::Lifeline> lifeline_;
};

class App {
 public:
  // Built by Application and by the test harness.
  explicit App(detail::RuntimeConfig config);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Entities. build(Context<T>&) -> T runs with the new entity leased; observe_new
  // callbacks see the entity after the outermost update.
  template <class T, class F> Entity<T> new_entity(F build);
  template <class T> Reservation<T> reserve_entity();
  template <class T, class F> Entity<T> insert_entity(Reservation<T> reservation, F build);

  // Globals.
  template <class G> void set_global(G value); // installs or replaces
  template <class G> const G& global() const;  // aborts "no global of type <G>" when missing
  template <class G> const G* try_global() const;
  template <class G> bool has_global() const;
  template <class G> G& default_global();                        // default-constructs on first use
  template <class G, class F> decltype(auto) update_global(F f); // f(G&, App&) -> R
  template <class G> void remove_global();
  template <class G, class F> Subscription observe_global(F f); // f(App&)

  // f(T&, Window* /*nullable*/, Context<T>&) once for each entity of type T created later.
  template <class T, class F> Subscription observe_new(F f);

  // The hook's task is awaited before the application exits.
  Subscription on_app_quit(Fn<Task<void>(App&)> hook);
  void quit();
  // Runs at the end of the current effect cycle, after the queued effects.
  void defer(Fn<void(App&)> fn);

  // Windows (ui/window.hpp). build(Window&, App&) -> Entity<V> makes the root view; the
  // first frame is drawn in the next loop turn.
  template <class V, class F>
  [[nodiscard]] Result<WindowHandle<V>> open_window(WindowOptions options, F build);
  std::vector<AnyWindowHandle> windows() const; // in opening order
  std::optional<AnyWindowHandle> active_window() const;
  void refresh_windows();
  Subscription on_window_closed(Fn<void(WindowId, App&)> callback);

  // Shapes and measures the text of every window.
  TextSystem& text_system();
  // Where SVG icons and other bundled files come from: the source the application
  // installed, or an empty one (every load misses, every list is empty).
  AssetSource& asset_source();
  // Frees the image's textures in every window once the frame being drawn has been
  // shown, and forgets the decode of an encoded image that produced it.
  void drop_image(std::shared_ptr<const RenderImage> image);

  // Displays; [0] is the primary display. Empty when the platform has none.
  std::vector<Display> displays() const;
  std::optional<Display> primary_display() const;
  // Raises the active window, or the first window when none is active. X11 knows no
  // application-wide activation, so `ignoring_other_apps` changes nothing there.
  void activate(bool ignoring_other_apps);
  void write_clipboard_text(std::string_view text);
  std::optional<std::string> read_clipboard_text();
  // callback(change, App&) for each audio output or capture device that appears or goes.
  Subscription observe_audio_devices(Fn<void(const AudioDeviceChange&, App&)> callback);

  // Whether animations should stand still: the override when set (tests), else the
  // environment variable UI_REDUCED_MOTION ("1" or "0"), else the desktop's
  // enable-animations setting, else false. Sampled wherever motion is evaluated.
  bool reduced_motion() const;
  void set_reduced_motion_override(std::optional<bool> reduced);
  // The desktop's colour scheme (Light or Dark), which every window reports as its
  // appearance; Light until the desktop says otherwise.
  Appearance system_appearance() const;

  // Keyboard (ui/keymap.hpp). Bindings are appended in call order.
  void bind_keys(std::vector<KeyBinding> bindings);
  const Keymap& keymap() const;
  // f(const A&, App&) when action A reaches the app: after the focus path, or with no
  // window.
  template <class A, class F> void on_action(F f) {
    add_action_handler(std::type_index(typeid(A)),
                       [f = std::move(f)](const AnyAction&, App& app) mutable { f(A{}, app); });
  }
  // Along the focus path of the active window, or to the app's handlers without one.
  void dispatch_action(const AnyAction& action);
  // Run for every key-down before anything else, in registration order; one that
  // stops the key keeps it from bindings, listeners and text.
  Subscription intercept_keystrokes(Fn<InterceptResult(const KeystrokeEvent&, Window&, App&)> f);
  // Run after every key-down that no interceptor stopped.
  Subscription observe_keystrokes(Fn<void(const KeystrokeEvent&, Window&, App&)> f);
  // During a dispatch: listeners further along do not run. Action handlers consume their
  // action unless they call propagate().
  void stop_propagation();
  void propagate();
  FocusHandle focus_handle();

  // Tasks. spawn moves f into the task's record first and only then calls f(AsyncApp), so
  // a lambda's captures live exactly as long as the coroutine frame; take parameters by
  // value. The task first runs after the current effect flush, in the same loop turn.
  template <class F> auto spawn(F f);
  BackgroundExecutor& background();
  // Resumes the awaiting task in the first loop turn at or after now() + duration;
  // timer(0ms) means the next loop turn.
  Task<void> timer(Duration duration);
  Instant now() const; // the application's clock
  Poster main_thread_poster();

 private:
  friend struct detail::AppAccess;
  void add_action_handler(std::type_index type, Fn<void(const AnyAction&, App&)> fn);
  std::unique_ptr<detail::Runtime> runtime_;
  std::unique_ptr<detail::AppServices> services_;
};

struct ApplicationOptions {
  std::string app_id; // the window-system id of every window (X11 WM_CLASS, Wayland app id)
  std::chrono::milliseconds quit_timeout{10'000};
};

class Application {
 public:
  explicit Application(std::unique_ptr<Platform> platform, ApplicationOptions options = {});
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // URLs and paths handed to the application by the platform.
  void on_open_urls(Fn<void(std::vector<std::string>, App&)> handler);
  // Replaces the asset source (App::asset_source); null installs the empty one.
  void set_asset_source(std::unique_ptr<AssetSource> source);

  // Calls on_launched once, then turns the loop until the application has quit.
  int run(Fn<void(App&)> on_launched);

 private:
  std::unique_ptr<Platform> platform_;
  ApplicationOptions options_;
  std::unique_ptr<App> app_;
};

// The SDL2 desktop platform. When no display can be opened it logs a warning and returns
// a platform whose loop runs but whose windows fail to open with WindowOpen, carrying SDL's
// reason, so the application decides what that means instead of crashing.
std::unique_ptr<Platform> desktop_platform();

// ---------------------------------------------------------------------------------------
// Template definitions.

namespace detail {

template <class F, class... Args> auto spawn_task(Runtime& runtime, F f, Args... args) {
  using TaskType = std::invoke_result_t<F&, Args...>;
  static_assert(IsTask<TaskType>::value, "spawn() needs a callable that returns ui::Task<R>");
  auto callable = std::make_unique<Callable<F>>(std::move(f));
  F& fn = callable->f;
  TaskRecord* record = new_task_record(runtime.executor(), std::move(callable));
  return TaskAccess::start(record, std::invoke(fn, std::move(args)...));
}

// Marks a global as being updated and queues its change effect when the update ends.
class GlobalLease {
 public:
  GlobalLease(Runtime& runtime, GlobalBox& box, const std::type_info& type)
      : runtime_(runtime), box_(box), type_(type) {
    box_.leased = true;
  }
  ~GlobalLease() {
    box_.leased = false;
    runtime_.queue_global_changed(type_);
  }
  GlobalLease(const GlobalLease&) = delete;
  GlobalLease& operator=(const GlobalLease&) = delete;

 private:
  Runtime& runtime_;
  GlobalBox& box_;
  const std::type_info& type_;
};

} // namespace detail

template <class F> auto AsyncApp::update(F&& f) const -> Result<std::invoke_result_t<F&, App&>> {
  using R = std::invoke_result_t<F&, App&>;
  App* app = app_or_null();
  if (!app) return tl::unexpected(Error::shutting_down());
  detail::Runtime& runtime = detail::AppAccess::runtime(*app);
  UI_ASSERT_MAIN_THREAD(runtime);
  if (runtime.quitting()) return tl::unexpected(Error::shutting_down());
  detail::UpdateScope scope(runtime);
  if constexpr (std::is_void_v<R>) {
    f(*app);
    return {};
  } else {
    return f(*app);
  }
}

template <class T, class F> Entity<T> App::new_entity(F build) {
  return insert_entity<T>(reserve_entity<T>(), std::move(build));
}

template <class T> Reservation<T> App::reserve_entity() {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  auto* slot = new detail::Slot<T>();
  runtime_->register_slot(slot);
  return Reservation<T>(slot);
}

template <class T, class F> Entity<T> App::insert_entity(Reservation<T> reservation, F build) {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  detail::UpdateScope scope(*runtime_);
  detail::Slot<T>* slot = reservation.slot_;
  if (slot->has_value || slot->released) detail::fatal("insert_entity() on a spent reservation");
  // The handle exists before the build runs, so that handles the build makes and drops
  // (cx.entity()) do not release the entity under construction.
  Entity<T> entity = detail::EntityAccess::strong(slot);
  {
    detail::Lease lease(slot);
    Context<T> cx(*this, slot);
    slot->construct(build, cx);
  }
  runtime_->queue_new_entity(slot);
  return entity;
}

template <class G> void App::set_global(G value) {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  detail::UpdateScope scope(*runtime_);
  runtime_->install_global(typeid(G), std::make_unique<detail::GlobalValue<G>>(std::move(value)));
  runtime_->queue_global_changed(typeid(G));
}

template <class G> const G& App::global() const {
  const G* value = try_global<G>();
  if (!value) detail::fatal_missing_global(typeid(G));
  return *value;
}

template <class G> const G* App::try_global() const {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  auto* box = static_cast<detail::GlobalValue<G>*>(runtime_->find_global(typeid(G)));
  return box ? &box->value : nullptr;
}

template <class G> bool App::has_global() const {
  return try_global<G>() != nullptr;
}

template <class G> G& App::default_global() {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  auto* box = static_cast<detail::GlobalValue<G>*>(runtime_->find_global(typeid(G)));
  if (!box) {
    box = static_cast<detail::GlobalValue<G>*>(
        &runtime_->install_global(typeid(G), std::make_unique<detail::GlobalValue<G>>()));
  }
  return box->value;
}

template <class G, class F> decltype(auto) App::update_global(F f) {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  auto* box = static_cast<detail::GlobalValue<G>*>(runtime_->find_global(typeid(G)));
  if (!box) detail::fatal_missing_global(typeid(G));
  if (box->leased) {
    detail::fatal(std::string("global ") + std::string(detail::type_name<G>()) +
                  " updated re-entrantly");
  }
  detail::UpdateScope scope(*runtime_);
  detail::GlobalLease lease(*runtime_, *box, typeid(G));
  return f(box->value, *this);
}

template <class G> void App::remove_global() {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  runtime_->remove_global(typeid(G));
}

template <class G, class F> Subscription App::observe_global(F f) {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  return runtime_->observe_global(typeid(G), std::move(f));
}

template <class T, class F> Subscription App::observe_new(F f) {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  return runtime_->observe_new(
      typeid(T), [f = std::move(f)](detail::SlotBase* base, Window* window, App& app) mutable {
        auto* slot = static_cast<detail::Slot<T>*>(base);
        if (slot->released || !slot->has_value) return;
        Entity<T> entity = detail::EntityAccess::strong(slot);
        entity.update(app, [&](T& value, Context<T>& cx) { f(value, window, cx); });
      });
}

template <class F> auto App::spawn(F f) {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  return detail::spawn_task(*runtime_, std::move(f), AsyncApp(runtime_->lifeline()));
}

template <class T> Subscription Context<T>::on_app_quit(Fn<Task<void>(T&, Context<T>&)> hook) {
  return runtime().on_quit([self = weak_entity(), hook = std::move(hook)](App& app) mutable {
    Result<Task<void>> task =
        self.update(app, [&](T& value, Context<T>& cx) { return hook(value, cx); });
    if (!task) return Task<void>();
    return std::move(*task);
  });
}

template <class T> template <class F> auto Context<T>::spawn(F f) {
  return detail::spawn_task(runtime(), std::move(f), weak_entity(), AsyncApp(runtime().lifeline()));
}

} // namespace ui
