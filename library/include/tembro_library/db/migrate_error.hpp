// The failure of opening, creating, upgrading or importing the library database.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <tl/expected.hpp>

#include <tembro_library/db/sqlite.hpp>

namespace tembro_library::db::migrate {

enum class MigrateErrorKind { TooNew, NotALibrary, NotLegacy, Legacy, ForeignKeyCheck, Sqlite, Io };

class MigrateError {
 public:
  // "{path} has schema version {version}, this build supports up to 2"
  static MigrateError too_new(std::filesystem::path path, std::int32_t version);
  // "{path} is not a Tembrox library"
  static MigrateError not_a_library(std::filesystem::path path);
  // "{path} is not a legacy Tembrox database"
  static MigrateError not_legacy(std::filesystem::path path);
  // "could not migrate {path}: {cause}", path being the earlier version's database.
  static MigrateError legacy(std::filesystem::path path, MigrateError cause);
  // "migrated data failed the foreign key check on {rows} rows"
  static MigrateError foreign_key_check(std::int64_t rows);
  // The system error's own text, or text when given.
  static MigrateError io(std::error_code error, std::optional<std::string> text = std::nullopt);
  // The database error's own text.
  MigrateError(SqliteError error); // NOLINT: implicit on purpose

  MigrateErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  const std::filesystem::path& path() const { return path_; }
  // The version found, for TooNew.
  std::int32_t version() const { return version_; }
  // The failure inside a Legacy error; null for the other kinds.
  const MigrateError* cause() const { return cause_.get(); }
  const SqliteError* sqlite() const { return sqlite_ ? &*sqlite_ : nullptr; }
  std::error_code io_error() const { return io_error_; }

 private:
  MigrateError(MigrateErrorKind kind, std::string message)
      : kind_(kind), message_(std::move(message)) {}
  MigrateErrorKind kind_;
  std::string message_;
  std::filesystem::path path_;
  std::int32_t version_ = 0;
  std::shared_ptr<const MigrateError> cause_;
  std::optional<SqliteError> sqlite_;
  std::error_code io_error_;
};

template <class T> using MigrateResult = tl::expected<T, MigrateError>;

} // namespace tembro_library::db::migrate
