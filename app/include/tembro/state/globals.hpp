// The application globals through which the views, the commands and the platform tasks
// find the main window, the library and the metadata worker (the Shell's own is
// ShellHandle, beside the Shell).
//
// The main window build installs MainWindow once, before any key, command or view can use
// it. LibraryGlobal and MetadataOpsSlot are installed together, and only when the library
// started; the slot starts empty and fills on first use of metadata_ops. Main thread only.
#pragma once

#include <optional>

#include <tembro_library/actor/library.hpp>
#include <tembro_library/metadata_ops/metadata_ops.hpp>
#include <ui/app.hpp>
#include <ui/window.hpp>

namespace tembro::state {

struct MainWindow {
  ui::AnyWindowHandle window;

  static void install(ui::App& app, ui::AnyWindowHandle window);
  static std::optional<ui::AnyWindowHandle> get(const ui::App& app);
};

// Brings the application and its main window to the front, restoring a minimized window
// (a maximized one stays maximized). Nothing when the main window is gone.
void activate_main_window(ui::App& app);
// The same for a main window handed over by its handle (the media session's Raise).
void activate_main_window(ui::AnyWindowHandle main_window, ui::App& app);

struct LibraryGlobal {
  tembro_library::actor::Library library;

  // Installs the library global and an empty metadata slot.
  static void install(ui::App& app, tembro_library::actor::Library library);
  // A clone of the library handle; none when the library did not start.
  static std::optional<tembro_library::actor::Library> get(const ui::App& app);
};

struct MetadataOpsSlot {
  std::optional<tembro_library::metadata_ops::MetadataOps> ops;
};

// The metadata worker, started on first use; none when the library did not start or the
// worker cannot be started.
[[nodiscard]] std::optional<tembro_library::metadata_ops::MetadataOps> metadata_ops(ui::App& app);

} // namespace tembro::state
