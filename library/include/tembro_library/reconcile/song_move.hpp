// One song whose file moved: the song keeps its id.
#pragma once

#include <cstdint>
#include <filesystem>

namespace tembro_library::reconcile {

struct SongMove {
  std::filesystem::path earlier_path; // empty when not known
  std::filesystem::path new_path;
  std::int64_t song_id = 0;

  friend bool operator==(const SongMove&, const SongMove&) = default;
};

} // namespace tembro_library::reconcile
