// Ties the main window to the desktop once it is built: the taskbar thread with its
// buttons, and the media session (its thread, its button task and its refresh on every
// notification of the player and of the player's clock).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <tembro/platform/media_session.hpp>
#include <tembro/platform/taskbar.hpp>
#include <ui/app.hpp>
#include <ui/window.hpp>

namespace tembro::platform {

struct IntegrationOptions {
  // The taskbar's backend; none: one that records into a log of its own.
  std::function<std::unique_ptr<taskbar::TaskbarBackend>()> taskbar_backend;
  // How long the taskbar thread may take to start, waited for by a task, never by the
  // window; after it, no buttons.
  std::chrono::milliseconds taskbar_start_deadline{2000};
  media_session::ThreadOptions media;
  // How the taskbar's and the media controls' commands run; none: on the Player directly.
  media_session::CommandRunner run_command;
};

// Called once by the main window build, after the player and its global exist. Every
// failure is logged and leaves that feature off.
void install_window_integration(ui::AnyWindowHandle main_window, ui::App& app,
                                IntegrationOptions options = {});

// The main window's taskbar hook, while the window is open and the buttons are on.
std::shared_ptr<taskbar::TaskbarHook> taskbar_hook(ui::App& app, ui::WindowId window);

} // namespace tembro::platform
