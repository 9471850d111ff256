// The song record the library store returns for one song: a plain value that is copied
// freely and never changed once read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tembro_core/queue/song_ref.hpp>

namespace tembro_core {

struct Song {
  queue::SongRef id; // Library with the row id for every record the store reads
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album; // name of the song's album row
  std::optional<std::string> album_artist;
  std::optional<std::int64_t> album_id;
  std::optional<std::int64_t> folder_id;
  std::filesystem::path file_path;
  std::string filename;
  double duration = 0.0; // seconds
  std::optional<std::uint32_t> track_no;
  std::optional<std::uint32_t> disc_no;
  std::optional<std::string> cover_hash; // names the song's files in the cover cache

  // The title when it holds a character that is not white space, else the file name
  // without its last extension, else the file name. A view into this record.
  std::string_view display_title() const;
};

} // namespace tembro_core
