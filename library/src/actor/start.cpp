// The library's start-up entry: the paths of the core and the cover cache's sink.
#include <tembro_library/actor/library.hpp>

#include <tembro_core/paths/paths.hpp>

namespace tembro_library::actor {

// Resolves the database, legacy and covers paths in turn before opening anything; the first
// failure ends the start, and the caller gets only its message text, wrapped in a StartError.
tl::expected<Library, StartError> start() {
  auto database = tembro_core::paths::library_db_path();
  if (!database) return tl::unexpected(StartError{database.error().message()});
  auto legacy = tembro_core::paths::legacy_db_path();
  if (!legacy) return tl::unexpected(StartError{legacy.error().message()});
  auto covers_dir = tembro_core::paths::covers_dir();
  if (!covers_dir) return tl::unexpected(StartError{covers_dir.error().message()});
  // The sink matters beyond covers: open_file imports from the legacy path only when the writer
  // holds one.
  auto library =
      Library::open(std::move(*database), std::move(*legacy), covers::make_cover_sink(*covers_dir));
  if (!library) return tl::unexpected(StartError{library.error().message()});
  return std::move(*library);
}

} // namespace tembro_library::actor
