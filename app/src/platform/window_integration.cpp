#include <tembro/platform/window_integration.hpp>

#include <map>

#include <base/thread.hpp>
#include <tembro/player/player.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_core/paths/paths.hpp>

namespace tembro::platform {
namespace {

namespace ms = media_session;
namespace tb = taskbar;
using tembro_core::keymap::Command;

// The hooks of open windows, dropped when their window closes.
struct TaskbarHooks {
  std::map<std::uint64_t, std::shared_ptr<tb::TaskbarHook>> by_window;
  std::shared_ptr<ui::Subscription> closed;
};

// The taskbar thread's owner, held as long as the app: it is stopped and waited for when
// the app goes.
struct TaskbarOwner {
  std::unique_ptr<tb::ThreadOwner> thread;
};

// Whether the taskbar's start is settled: its thread answered, or the deadline passed
// first. Main thread.
struct TaskbarStart {
  bool settled = false;
};

void install_taskbar(ui::AnyWindowHandle main_window, ui::App& app,
                     base::Sender<tb::TaskbarCommand> command_sender,
                     media_session::CommandRunner run, ui::Entity<player::Player> player) {
  auto handle = std::make_shared<tb::TaskbarHandle>(std::move(command_sender));
  auto [click_sender, click_receiver] = base::channel<Command>();
  auto hook = std::make_shared<tb::TaskbarHook>(tb::TaskbarHook{handle, std::move(click_sender)});
  TaskbarHooks& hooks = app.default_global<TaskbarHooks>();
  hooks.by_window[main_window.id().value] = hook;
  if (!hooks.closed) {
    hooks.closed =
        std::make_shared<ui::Subscription>(app.on_window_closed([](ui::WindowId id, ui::App& app) {
          if (app.has_global<TaskbarHooks>())
            app.update_global<TaskbarHooks>(
                [&](TaskbarHooks& h, ui::App&) { h.by_window.erase(id.value); });
        }));
  }

  app.spawn([clicks = std::move(click_receiver), run = std::move(run)](ui::AsyncApp cx) mutable {
       return tb::button_task(std::move(clicks), run, cx);
     })
      .detach();

  auto observer = std::make_shared<tb::PlayerObserver>(tb::PlayerObserver{handle, {}});
  observer->sent = tb::player_state(player.read(app));
  handle->send({observer->sent});
  player.update(app, [&](player::Player&, player::Player::Cx& cx) {
    cx.observe(player, [observer](player::Player& p, ui::Entity<player::Player>,
                                  player::Player::Cx&) {
        observer->on_player_changed(p);
      }).detach();
  });
}

// Waits for the thread's report as a task, so the window never waits on the desktop's
// side; a report after the deadline is ignored. The thread closes the channel when it
// ends, and the owner stops it with the app, so the wait always ends.
ui::Task<void> await_taskbar_ready(base::Receiver<tb::ThreadReady> ready_receiver,
                                   std::shared_ptr<TaskbarStart> start,
                                   ui::AnyWindowHandle main_window,
                                   base::Sender<tb::TaskbarCommand> command_sender,
                                   media_session::CommandRunner run,
                                   ui::Entity<player::Player> player, ui::AsyncApp cx) {
  std::optional<tb::ThreadReady> ready = co_await ui::next(ready_receiver);
  if (start->settled) co_return;
  start->settled = true;
  if (!ready || !ready->has_list) co_return; // the owner stops the thread with the app
  (void)cx.update([&](ui::App& app) {
    // The window may have closed while the desktop's side started.
    if (!main_window.update(app, [](ui::Window&, ui::App&) {})) return;
    install_taskbar(main_window, app, std::move(command_sender), std::move(run), player);
  });
}

ui::Task<void> taskbar_deadline(std::chrono::milliseconds deadline,
                                std::shared_ptr<TaskbarStart> start, ui::AsyncApp cx) {
  co_await cx.timer(deadline);
  if (start->settled) co_return;
  start->settled = true;
  TEMBRO_LOG_WARN(tb::kLogTarget, "the taskbar did not start within {} ms: no buttons",
                  deadline.count());
}

void start_taskbar(ui::AnyWindowHandle main_window, ui::App& app, IntegrationOptions& options,
                   ui::Entity<player::Player>& player) {
  auto scale = main_window.update(app, [](ui::Window& w, ui::App&) { return w.scale_factor(); });
  if (!scale) return; // the window is gone: no buttons

  auto [command_sender, command_receiver] = base::channel<tb::TaskbarCommand>();
  auto [ready_sender, ready_receiver] = base::channel<tb::ThreadReady>();
  std::unique_ptr<tb::TaskbarBackend> backend =
      options.taskbar_backend
          ? options.taskbar_backend()
          : std::make_unique<tb::RecordingTaskbar>(std::make_shared<tb::TaskbarLog>());
  auto started = base::spawn_thread(
      {"taskbar", "taskbar"}, [ready = ready_sender, commands = std::move(command_receiver),
                               backend = std::move(backend), scale = *scale]() mutable {
        tb::run_thread(std::move(ready), std::move(commands), std::move(backend), scale);
      });
  ready_sender.reset();
  if (!started) {
    TEMBRO_LOG_WARN(tb::kLogTarget, "cannot start the taskbar thread: {}",
                    started.error().message());
    return;
  }
  app.set_global(
      TaskbarOwner{std::make_unique<tb::ThreadOwner>(command_sender, std::move(*started))});
  // The desktop's side may hang; the buttons come when it reports, and not after the
  // deadline.
  auto start = std::make_shared<TaskbarStart>();
  app.spawn([ready_receiver = std::move(ready_receiver), start, main_window,
             command_sender = std::move(command_sender), run = options.run_command,
             player](ui::AsyncApp cx) mutable {
       return await_taskbar_ready(std::move(ready_receiver), start, main_window,
                                  std::move(command_sender), std::move(run), player, cx);
     })
      .detach();
  app.spawn([deadline = options.taskbar_start_deadline, start](ui::AsyncApp cx) {
       return taskbar_deadline(deadline, start, cx);
     })
      .detach();
}

// The media-session thread's owner, held as long as the app: it is stopped and waited for
// when the app goes, though the Player's observers still hold the updates' sender.
struct MediaSessionOwner {
  std::unique_ptr<ms::ThreadOwner> thread;
};

void start_media_session(std::optional<ui::AnyWindowHandle> main_window, ui::App& app,
                         IntegrationOptions& options, ui::Entity<player::Player>& player) {
  auto [event_sender, event_receiver] = base::channel<ms::ButtonEvent>();
  auto [update_sender, update_receiver] = base::channel<ms::SessionUpdate>();
  auto started = ms::ThreadOwner::start(std::move(update_receiver), std::move(event_sender),
                                        std::move(options.media));
  if (!started)
    TEMBRO_LOG_WARN(ms::kLogTarget, "cannot start the media session thread: {}",
                    started.error().message());
  else
    app.set_global(MediaSessionOwner{std::move(*started)});

  app.spawn([events = std::move(event_receiver), main_window,
             run = options.run_command](ui::AsyncApp cx) mutable {
       return ms::player_task(std::move(events), main_window, run, cx);
     })
      .detach();

  std::optional<std::filesystem::path> covers;
  if (auto found = tembro_core::paths::covers_dir())
    covers = *found;
  else
    TEMBRO_LOG_WARN(ms::kLogTarget, "cannot locate covers: {}", found.error().message());

  auto state = std::make_shared<ms::RefreshState>(
      ms::RefreshState{ms::MediaSession(app.now()), std::move(update_sender), covers});
  ms::refresh(*state, player.read(app), app);
  player.update(app, [&](player::Player& p, player::Player::Cx& cx) {
    cx.observe(player, [state](player::Player& p, ui::Entity<player::Player>,
                               player::Player::Cx& cx) {
        ms::refresh(*state, p, cx.app());
      }).detach();
    cx.observe(p.clock(), [state](player::Player& p, ui::Entity<player::PlaybackClock>,
                                  player::Player::Cx& cx) {
        ms::refresh(*state, p, cx.app());
      }).detach();
  });
}

} // namespace

void install_window_integration(ui::AnyWindowHandle main_window, ui::App& app,
                                IntegrationOptions options) {
  if (!options.run_command) options.run_command = ms::player_commands();
  ui::Entity<player::Player> player = player::PlayerHandle::get(app);
  const bool window_open = main_window.update(app, [](ui::Window&, ui::App&) {}).has_value();
  if (window_open) start_taskbar(main_window, app, options, player);
  start_media_session(window_open ? std::optional(main_window) : std::nullopt, app, options,
                      player);
}

std::shared_ptr<taskbar::TaskbarHook> taskbar_hook(ui::App& app, ui::WindowId window) {
  const TaskbarHooks* hooks = app.try_global<TaskbarHooks>();
  if (!hooks) return nullptr;
  auto found = hooks->by_window.find(window.value);
  return found == hooks->by_window.end() ? nullptr : found->second;
}

} // namespace tembro::platform
