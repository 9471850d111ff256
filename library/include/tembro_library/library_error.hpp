// The failure of a library request, and why opening the library failed.
//
// Every reply of the library handle is a value or a LibraryError. Values own what they
// carry; an Unavailable error shares the open failure with every other error that
// reports it, so copying it is cheap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include <tembro_library/db/migrate_error.hpp>
#include <tembro_library/db/sqlite.hpp>
#include <tembro_library/store/store_error.hpp>

namespace tembro_library {

enum class OpenErrorKind { TooNew, LegacyFailed, NotALibrary, Other };

// Why the library file could not be opened.
class OpenError {
 public:
  // "{path} has schema version {version}, newer than this build"
  static OpenError too_new(std::filesystem::path path, std::int32_t version);
  // "could not migrate {path}: {message}", path being the earlier version's database.
  static OpenError legacy_failed(std::filesystem::path path, std::string message);
  // "{path} is not a Tembrox library"
  static OpenError not_a_library(std::filesystem::path path);
  // The message alone.
  static OpenError other(std::string message);
  // TooNew, NotALibrary and Legacy keep their kind; everything else becomes Other with
  // the error's text.
  static OpenError from(const db::migrate::MigrateError& error);

  OpenErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  const std::filesystem::path& path() const { return path_; }
  std::int32_t version() const { return version_; }

 private:
  OpenError(OpenErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  OpenErrorKind kind_;
  std::string message_;
  std::filesystem::path path_;
  std::int32_t version_ = 0;
};

enum class LibraryErrorKind { Unavailable, Closed, Panicked, Superseded, Store, Sqlite, Other };

class LibraryError {
 public:
  // "library is unavailable: {open error}"
  static LibraryError unavailable(std::shared_ptr<const OpenError> error);
  // "library is closed"; also what a reply that never came means.
  static LibraryError closed();
  // "library task panicked: {message}"
  static LibraryError panicked(std::string message);
  // "search superseded by a newer one"
  static LibraryError superseded();
  // Any other failure: the message, and in the long form each cause after ": ".
  static LibraryError other(std::string message, std::vector<std::string> causes = {});
  // The store error's text, with no prefix.
  LibraryError(store::StoreError error); // NOLINT: implicit on purpose
  // The database error's text, with no prefix.
  LibraryError(db::SqliteError error); // NOLINT: implicit on purpose

  LibraryErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // The message followed by the causes of an Other error ("message: cause: cause").
  std::string full_text() const;

  const OpenError* open_error() const { return open_error_.get(); }
  const store::StoreError* store_error() const { return store_ ? &*store_ : nullptr; }
  const db::SqliteError* sqlite_error() const { return sqlite_ ? &*sqlite_ : nullptr; }

 private:
  LibraryError(LibraryErrorKind kind, std::string message)
      : kind_(kind), message_(std::move(message)) {}
  LibraryErrorKind kind_;
  std::string message_;
  std::shared_ptr<const OpenError> open_error_;
  std::optional<store::StoreError> store_;
  std::optional<db::SqliteError> sqlite_;
  std::vector<std::string> causes_;
};

template <class T> using LibraryResult = tl::expected<T, LibraryError>;

namespace actor {
using tembro_library::OpenError;
} // namespace actor

} // namespace tembro_library
