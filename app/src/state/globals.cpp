/*
 * Keeps app-wide handles as globals of the ui::App: the main window, the library and a metadata
 * service that is started on demand. Installing the library also places an empty slot for that
 * service, and metadata_ops fills the slot on the first call that succeeds, so later calls share
 * one instance. Lookups give nullopt until the matching install has run.
 */
#include <tembro/state/globals.hpp>

#include <tembro_core/logging/log.hpp>
#include <tembro_core/paths/paths.hpp>

namespace tembro::state {

void MainWindow::install(ui::App& app, ui::AnyWindowHandle window) {
  app.set_global(MainWindow{window});
}

std::optional<ui::AnyWindowHandle> MainWindow::get(const ui::App& app) {
  const MainWindow* main = app.try_global<MainWindow>();
  if (!main) return std::nullopt;
  return main->window;
}

void LibraryGlobal::install(ui::App& app, tembro_library::actor::Library library) {
  app.set_global(LibraryGlobal{std::move(library)});
  // A fresh slot drops ops started from an earlier library, so the next metadata_ops call starts
  // from the new one.
  app.set_global(MetadataOpsSlot{});
}

std::optional<tembro_library::actor::Library> LibraryGlobal::get(const ui::App& app) {
  const LibraryGlobal* global = app.try_global<LibraryGlobal>();
  if (!global) return std::nullopt;
  return global->library;
}

void activate_main_window(ui::App& app) {
  if (const std::optional<ui::AnyWindowHandle> main = MainWindow::get(app)) {
    activate_main_window(*main, app);
  } else {
    app.activate(true);
  }
}

void activate_main_window(ui::AnyWindowHandle main_window, ui::App& app) {
  app.activate(true);
  // A main window that is gone is ignored; a minimized one comes back.
  (void)main_window.update(app, [](ui::Window& w, ui::App&) { w.activate(); });
}

std::optional<tembro_library::metadata_ops::MetadataOps> metadata_ops(ui::App& app) {
  const MetadataOpsSlot* slot = app.try_global<MetadataOpsSlot>();
  std::optional<tembro_library::actor::Library> library = LibraryGlobal::get(app);
  if (!slot || !library) return std::nullopt;
  if (slot->ops) return slot->ops;
  auto covers = tembro_core::paths::covers_dir();
  // Failures leave the slot empty, so a later call tries again.
  if (!covers) {
    TEMBRO_LOG_WARN("tembro::app", "cannot locate covers: {}", covers.error().message());
    return std::nullopt;
  }
  auto started = tembro_library::metadata_ops::MetadataOps::start(std::move(*library), *covers);
  if (!started) {
    TEMBRO_LOG_ERROR("tembro::app", "cannot start metadata ops: {}", started.error().message());
    return std::nullopt;
  }
  // The slot takes its copy before the next line moves the value out.
  app.set_global(MetadataOpsSlot{*started});
  return std::move(*started);
}

} // namespace tembro::state
