// Every display text of the library store's errors: the store's, the migrations', the
// open failure's, the library request's and the scan error's.
#include <tembro_library/library_error.hpp>
#include <tembro_library/scan_error.hpp>

#include <tembro_library/db/migrate.hpp>
#include <tembro_library/db/migrate_error.hpp>
#include <tembro_library/store/store_error.hpp>

#include <fmt/format.h>

namespace tembro_library {

namespace store {

StoreError StoreError::empty_playlist_name() {
  return StoreError(StoreErrorKind::EmptyPlaylistName, "playlist name is empty");
}

StoreError StoreError::playlist_exists(std::string name) {
  return StoreError(StoreErrorKind::PlaylistExists,
                    fmt::format("a playlist named {} already exists", name));
}

StoreError StoreError::path_taken(std::string path_text) {
  return StoreError(StoreErrorKind::PathTaken,
                    fmt::format("another song already uses {}", path_text));
}

// The id is kept beside the text, so that callers need not parse it out of the message.
StoreError StoreError::song_missing(std::int64_t song_id) {
  StoreError error(StoreErrorKind::SongMissing, fmt::format("song {} does not exist", song_id));
  error.song_id_ = song_id;
  return error;
}

// The message is copied before the error is moved into sqlite_. Members are initialised in the
// order of their declaration, so message_ has to be declared ahead of sqlite_.
StoreError::StoreError(db::SqliteError error)
    : kind_(StoreErrorKind::Sqlite), message_(error.message()), sqlite_(std::move(error)) {}

} // namespace store

namespace db::migrate {

// The newest layout this build writes; a file above it is refused.
constexpr std::int32_t kNewestSchema = SCHEMA_VERSION;

MigrateError MigrateError::too_new(std::filesystem::path path, std::int32_t version) {
  MigrateError error(MigrateErrorKind::TooNew,
                     fmt::format("{} has schema version {}, this build supports up to {}",
                                 path.string(), version, kNewestSchema));
  // Moved only now, as the text above is built from the same path.
  error.path_ = std::move(path);
  error.version_ = version;
  return error;
}

MigrateError MigrateError::not_a_library(std::filesystem::path path) {
  MigrateError error(MigrateErrorKind::NotALibrary,
                     fmt::format("{} is not a Tembrox library", path.string()));
  error.path_ = std::move(path);
  return error;
}

MigrateError MigrateError::not_legacy(std::filesystem::path path) {
  MigrateError error(MigrateErrorKind::NotLegacy,
                     fmt::format("{} is not a legacy Tembrox database", path.string()));
  error.path_ = std::move(path);
  return error;
}

// Joins the path and the cause's own text into one message, and keeps the cause itself for callers
// that need its kind.
MigrateError MigrateError::legacy(std::filesystem::path path, MigrateError cause) {
  MigrateError error(MigrateErrorKind::Legacy,
                     fmt::format("could not migrate {}: {}", path.string(), cause.message()));
  error.path_ = std::move(path);
  // Behind a pointer because a class cannot hold a member of its own type by value; copies of the
  // error share the one cause.
  error.cause_ = std::make_shared<const MigrateError>(std::move(cause));
  return error;
}

MigrateError MigrateError::foreign_key_check(std::int64_t rows) {
  return MigrateError(MigrateErrorKind::ForeignKeyCheck,
                      fmt::format("migrated data failed the foreign key check on {} rows", rows));
}

// A given text replaces the code's standard message. The code is stored either way, so callers can
// still test it.
MigrateError MigrateError::io(std::error_code code, std::optional<std::string> text) {
  MigrateError error(MigrateErrorKind::Io, text ? std::move(*text) : code.message());
  error.io_error_ = code;
  return error;
}

// As with StoreError, message_ must be initialised before the error is moved from.
MigrateError::MigrateError(SqliteError error)
    : kind_(MigrateErrorKind::Sqlite), message_(error.message()), sqlite_(std::move(error)) {}

} // namespace db::migrate

OpenError OpenError::too_new(std::filesystem::path path, std::int32_t version) {
  OpenError error(
      OpenErrorKind::TooNew,
      fmt::format("{} has schema version {}, newer than this build", path.string(), version));
  error.path_ = std::move(path);
  error.version_ = version;
  return error;
}

// Adds the same "could not migrate" prefix as MigrateError::legacy(), so message should be the
// bare cause; a text already prefixed would name the path twice.
OpenError OpenError::legacy_failed(std::filesystem::path path, std::string message) {
  OpenError error(OpenErrorKind::LegacyFailed,
                  fmt::format("could not migrate {}: {}", path.string(), message));
  error.path_ = std::move(path);
  return error;
}

OpenError OpenError::not_a_library(std::filesystem::path path) {
  OpenError error(OpenErrorKind::NotALibrary,
                  fmt::format("{} is not a Tembrox library", path.string()));
  error.path_ = std::move(path);
  return error;
}

OpenError OpenError::other(std::string message) {
  return OpenError(OpenErrorKind::Other, std::move(message));
}

// Narrows a migration error to the kinds an open can report. The path and version are carried over
// where the new kind has them, and the remaining kinds become Other with their text unchanged.
OpenError OpenError::from(const db::migrate::MigrateError& error) {
  using db::migrate::MigrateErrorKind;
  switch (error.kind()) {
  case MigrateErrorKind::TooNew:
    return too_new(error.path(), error.version());
  case MigrateErrorKind::NotALibrary:
    return not_a_library(error.path());
  case MigrateErrorKind::Legacy:
    // Passes the cause's text and not error.message(), which already has the prefix. With the
    // cause "disk full" the result reads "could not migrate a.db: disk full".
    return legacy_failed(error.path(), error.cause() ? error.cause()->message() : std::string());
  // Named one by one without a default, so that a compiler can warn when a kind is added and not
  // handled here.
  case MigrateErrorKind::NotLegacy:
  case MigrateErrorKind::ForeignKeyCheck:
  case MigrateErrorKind::Sqlite:
  case MigrateErrorKind::Io:
    return other(error.message());
  }
  return other(error.message());
}

// The error must not be null, as its message is read at once. Being shared, one failed open can
// answer many requests without a copy.
LibraryError LibraryError::unavailable(std::shared_ptr<const OpenError> error) {
  LibraryError result(LibraryErrorKind::Unavailable,
                      fmt::format("library is unavailable: {}", error->message()));
  result.open_error_ = std::move(error);
  return result;
}

LibraryError LibraryError::closed() {
  return LibraryError(LibraryErrorKind::Closed, "library is closed");
}

LibraryError LibraryError::panicked(std::string message) {
  return LibraryError(LibraryErrorKind::Panicked,
                      fmt::format("library task panicked: {}", message));
}

LibraryError LibraryError::superseded() {
  return LibraryError(LibraryErrorKind::Superseded, "search superseded by a newer one");
}

// The causes are left out of message() and appear only in full_text(), in the order given here.
LibraryError LibraryError::other(std::string message, std::vector<std::string> causes) {
  LibraryError result(LibraryErrorKind::Other, std::move(message));
  result.causes_ = std::move(causes);
  return result;
}

LibraryError::LibraryError(store::StoreError error)
    : kind_(LibraryErrorKind::Store), message_(error.message()), store_(std::move(error)) {}

// For SQLite errors passed on directly; one already wrapped in a StoreError goes through the
// constructor above and gets the kind Store.
LibraryError::LibraryError(db::SqliteError error)
    : kind_(LibraryErrorKind::Sqlite), message_(error.message()), sqlite_(std::move(error)) {}

// Message "a" with causes "b" and "c" gives "a: b: c"; without causes it is the message alone.
std::string LibraryError::full_text() const {
  std::string text = message_;
  for (const std::string& cause : causes_) {
    text += ": ";
    text += cause;
  }
  return text;
}

std::string ScanError::message() const {
  if (const LibraryError* error = library()) return error->message();
  // With no library error the value has to be Unreadable; std::get would throw for anything else.
  const Unreadable& failure = std::get<Unreadable>(value_);
  return fmt::format("{} is not readable: {}", failure.path.string(), failure.source.message());
}

} // namespace tembro_library
