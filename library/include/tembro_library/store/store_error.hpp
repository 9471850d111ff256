// The failure of one store statement.
//
// Every store operation fails with a StoreError: the Sqlite kind for anything the
// database layer reports (preparing, binding, stepping, constraints, a missing row where
// one is required, a column that does not convert), and four kinds of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include <tembro_library/db/sqlite.hpp>

namespace tembro_library::store {

enum class StoreErrorKind { EmptyPlaylistName, PlaylistExists, PathTaken, SongMissing, Sqlite };

class StoreError {
 public:
  static StoreError empty_playlist_name();
  // name: the trimmed name that is taken.
  static StoreError playlist_exists(std::string name);
  // path_text: the path as text.
  static StoreError path_taken(std::string path_text);
  static StoreError song_missing(std::int64_t song_id);
  // Every database failure is of the Sqlite kind.
  StoreError(db::SqliteError error); // NOLINT: implicit on purpose

  StoreErrorKind kind() const { return kind_; }
  // The display text: "playlist name is empty", "a playlist named {} already exists",
  // "another song already uses {}", "song {} does not exist", or the database's text.
  const std::string& message() const { return message_; }
  // The database failure of the Sqlite kind; null for the other kinds.
  const db::SqliteError* sqlite() const { return sqlite_ ? &*sqlite_ : nullptr; }
  // The song id of SongMissing; 0 otherwise.
  std::int64_t song_id() const { return song_id_; }

 private:
  StoreError(StoreErrorKind kind, std::string message)
      : kind_(kind), message_(std::move(message)) {}
  StoreErrorKind kind_;
  std::string message_;
  std::optional<db::SqliteError> sqlite_;
  std::int64_t song_id_ = 0;
};

template <class T> using StoreResult = tl::expected<T, StoreError>;

} // namespace tembro_library::store
