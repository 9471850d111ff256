/*
 * Connects the calls an application makes to the runtime behind them. App owns the runtime and the
 * services and hands most calls on, many after asserting the main thread. AsyncApp finds the App
 * again on each call, for tasks that may outlast it. Application owns the platform, builds the App
 * on top of it, and run() drives the loop: launch, then turns of work with waits between them
 * until the runtime has finished.
 */
#include <ui/app.hpp>

#include <algorithm>

#include <ui/platform/desktop_settings.hpp>
#include <ui/window.hpp>

#include "runtime/services.hpp"
#include "executor/foreground.hpp"

namespace ui {

namespace detail {

Runtime& AppAccess::runtime(App& app) {
  return *app.runtime_;
}
const Runtime& AppAccess::runtime(const App& app) {
  return *app.runtime_;
}
AppServices& AppAccess::services(App& app) {
  return *app.services_;
}

} // namespace detail

App::App(detail::RuntimeConfig config)
    : runtime_(std::make_unique<detail::Runtime>(*this, std::move(config))),
      services_(std::make_unique<detail::AppServices>()) {
  // The environment is read once here, so setting the variable later has no effect on this App.
  detail::init_motion(*services_);
}

App::~App() {
  // Shut down while App is whole: destructors and release hooks that run now may still
  // call into it.
  runtime_->shutdown();
}

Subscription App::on_app_quit(Fn<Task<void>(App&)> hook) {
  return runtime_->on_quit(std::move(hook));
}

void App::quit() {
  runtime_->quit();
}

void App::defer(Fn<void(App&)> fn) {
  runtime_->defer(std::move(fn));
}

BackgroundExecutor& App::background() {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  return runtime_->background();
}

// The deadline is fixed at the call, not when the task is first awaited.
Task<void> App::timer(Duration duration) {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  return detail::timer_task(runtime_->now() + duration);
}

Instant App::now() const {
  return runtime_->now();
}

Poster App::main_thread_poster() {
  return Poster(runtime_->ready_queue());
}

std::vector<Display> App::displays() const {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  return runtime_->platform().displays();
}

// Takes the first display listed as the primary one, so it depends on the order the platform
// reports.
std::optional<Display> App::primary_display() const {
  std::vector<Display> all = displays();
  if (all.empty()) return std::nullopt;
  return std::move(all.front());
}

// Without an active window the first one listed is raised; without windows nothing happens.
void App::activate(bool) {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  std::optional<AnyWindowHandle> target = active_window();
  if (!target) {
    std::vector<AnyWindowHandle> all = windows();
    if (all.empty()) return;
    target = all.front();
  }
  (void)target->update(*this, [](Window& window, App&) { window.activate(); });
}

void App::write_clipboard_text(std::string_view text) {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  runtime_->platform().write_clipboard_text(text);
}

std::optional<std::string> App::read_clipboard_text() {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  return runtime_->platform().read_clipboard_text();
}

Subscription App::observe_audio_devices(Fn<void(const AudioDeviceChange&, App&)> callback) {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  detail::AppServices* services = services_.get();
  std::uint64_t id = services->audio_observers.insert(0, nullptr, std::move(callback));
  // The closure holds a plain pointer to the services, so it must not run once they are gone; the
  // alive token goes with it for that reason.
  return Subscription(services->alive, [services, id] { services->audio_observers.remove(id); });
}

// Ends the process rather than return a dangling App, so callers need no check of their own.
App& AsyncApp::live_app() const {
  App* app = app_or_null();
  if (!app) detail::fatal("AsyncApp used after the application ended");
  return *app;
}

Task<void> AsyncApp::timer(Duration duration) const {
  return live_app().timer(duration);
}

BackgroundExecutor& AsyncApp::background() const {
  return live_app().background();
}

Instant AsyncApp::now() const {
  return live_app().now();
}

Application::Application(std::unique_ptr<Platform> platform, ApplicationOptions options)
    : platform_(std::move(platform)), options_(std::move(options)) {
  detail::RuntimeConfig config;
  // The runtime gets a plain pointer; ownership stays in platform_, the parameter having been
  // moved from.
  config.platform = platform_.get();
  config.clock = std::make_unique<SystemClock>();
  config.quit_timeout = options_.quit_timeout;
  app_ = std::make_unique<App>(std::move(config));
}

Application::~Application() = default;

void Application::on_open_urls(Fn<void(std::vector<std::string>, App&)> handler) {
  detail::AppAccess::runtime(*app_).set_open_urls_handler(std::move(handler));
}

int Application::run(Fn<void(App&)> on_launched) {
  detail::Runtime& runtime = detail::AppAccess::runtime(*app_);
  // The desktop's colour scheme and animation switch, when there is a session bus.
  start_desktop_settings(*app_);
  {
    // The scope closes before the loop starts, so the launch is one complete update ahead of the
    // first turn.
    detail::UpdateScope scope(runtime);
    on_launched(*app_);
  }
  while (!runtime.finished()) {
    runtime.run_turn();
    // A turn may end the app or leave more to do; waiting then could block with nothing due to
    // wake it.
    if (runtime.finished() || runtime.has_pending_work()) continue;
    std::optional<Duration> timeout;
    if (std::optional<Instant> deadline = runtime.next_deadline()) {
      // A deadline already past gives zero, not a negative wait: 5 ms late means no waiting. With
      // no deadline the timeout stays empty.
      timeout = std::max(Duration::zero(), *deadline - runtime.now());
    }
    platform_->wait(timeout);
  }
  return 0;
}

} // namespace ui
