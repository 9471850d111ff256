// How a caller names one song or one list of songs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <variant>

namespace tembro_library::store {

// One song: by its row id, or by a file path, which the store matches through the path
// key of the path's text.
class SongKey {
 public:
  struct Id {
    std::int64_t id;
  };
  struct Path {
    std::filesystem::path path;
  };

  SongKey(Id id) : value_(id) {}                  // NOLINT: implicit on purpose
  SongKey(Path path) : value_(std::move(path)) {} // NOLINT
  static SongKey id(std::int64_t id) { return SongKey(Id{id}); }
  static SongKey path(std::filesystem::path path) { return SongKey(Path{std::move(path)}); }

  const std::variant<Id, Path>& value() const { return value_; }

 private:
  std::variant<Id, Path> value_;
};

// The three kinds of card the library shows, in this order.
enum class LibraryCategoryKind { Album, Folder, Playlist };

// One album, folder or playlist by its row id.
struct SongListKey {
  LibraryCategoryKind kind;
  std::int64_t id;

  static SongListKey album(std::int64_t id) { return {LibraryCategoryKind::Album, id}; }
  static SongListKey folder(std::int64_t id) { return {LibraryCategoryKind::Folder, id}; }
  static SongListKey playlist(std::int64_t id) { return {LibraryCategoryKind::Playlist, id}; }

  friend bool operator==(const SongListKey&, const SongListKey&) = default;
};

} // namespace tembro_library::store
