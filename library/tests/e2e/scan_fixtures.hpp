// Shared by the scanner's tests: song files made by the ffmpeg program (tags and covers
// included), pictures from our own JPEG encoder, damaged files, an open library over a
// temporary folder whose cover cache lives in that folder, and event collection.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <base/testing/process.hpp>
#include <base/testing/temp_dir.hpp>
#include <base/testing/tool_cache.hpp>

#include <base/image/image.hpp>
#include <base/image/jpeg.hpp>
#include <tembro_library/actor/jobs.hpp>
#include <tembro_library/actor/library.hpp>
#include <tembro_library/db/sqlite.hpp>
#include <tembro_library/walk/walker.hpp>

#include "store_test_support.hpp"

namespace scan_fixtures {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using tembro_library::actor::Library;
using tembro_library::actor::LibraryEvent;

inline bool run(const std::vector<std::string>& args) {
  return base::testing::run_program(args);
}

// Runs a tool that makes a test file, named last; the same arguments give the same file,
// kept between test processes.
inline bool make(const std::vector<std::string>& args) {
  return base::testing::make_with_cache(args, run);
}
inline Bytes read_bytes(const fs::path& path) {
  return base::testing::read_file_bytes(path);
}

inline void write_bytes(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A JPEG of our own encoder, different for each seed.
inline Bytes jpeg_picture(std::uint32_t width, std::uint32_t height, int seed) {
  base::image::Image image =
      base::image::Image::blank(width, height, base::image::PixelFormat::Rgb8);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] =
        static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(seed) * 31) % 251);
  }
  auto encoded = base::image::encode_jpeg(image);
  EXPECT_TRUE(encoded.has_value());
  return encoded ? *encoded : Bytes{};
}

// The JPEG with the size in its frame header replaced: the decoder refuses it by its
// header alone when the size is over the limits.
inline Bytes with_jpeg_size(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
  for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC1)) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height & 0xFF);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width & 0xFF);
      break;
    }
  }
  return jpeg;
}

inline std::string base64(const Bytes& data) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const std::uint32_t a = data[i];
    const std::uint32_t b = i + 1 < data.size() ? data[i + 1] : 0;
    const std::uint32_t c = i + 2 < data.size() ? data[i + 2] : 0;
    const std::uint32_t triple = (a << 16) | (b << 8) | c;
    out += kAlphabet[(triple >> 18) & 63];
    out += kAlphabet[(triple >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(triple >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kAlphabet[triple & 63] : '=';
  }
  return out;
}

// A FLAC picture block (front cover), as Vorbis comments carry it.
inline Bytes picture_block(const Bytes& jpeg) {
  Bytes block;
  auto put32 = [&](std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
      block.push_back(static_cast<std::uint8_t>(value >> shift));
  };
  const std::string mime = "image/jpeg";
  put32(3);
  put32(static_cast<std::uint32_t>(mime.size()));
  block.insert(block.end(), mime.begin(), mime.end());
  put32(0); // no description
  put32(0), put32(0), put32(24), put32(0);
  put32(static_cast<std::uint32_t>(jpeg.size()));
  block.insert(block.end(), jpeg.begin(), jpeg.end());
  return block;
}

struct SongRecipe {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::string> track; // a plain number: Vorbis comments take no "3/12"

  double seconds = 1.0;
  int frequency = 440;
  Bytes cover; // JPEG; none when empty (WAV files never get one)
};

// A sine wave in the container of the file name's extension (mp3, flac, m4a, ogg, wav),
// with the tags and the cover of recipe.
inline fs::path make_song(const fs::path& path, const SongRecipe& recipe) {
  fs::create_directories(path.parent_path());
  const std::string extension = path.extension().string().substr(1);
  std::vector<std::string> args = {
      "ffmpeg",
      "-nostdin",
      "-v",
      "error",
      "-y",
      "-f",
      "lavfi",
      "-i",
      "sine=frequency=" + std::to_string(recipe.frequency) +
          ":sample_rate=44100:duration=" + std::to_string(recipe.seconds)};
  const bool attached = !recipe.cover.empty() && extension != "ogg" && extension != "wav";
  const fs::path cover_file = path.string() + ".cover.jpg";
  if (attached) {
    write_bytes(cover_file, recipe.cover);
    args.insert(args.end(), {"-i", cover_file.string(), "-map", "0:a", "-map", "1:v", "-c:v",
                             "copy", "-disposition:v", "attached_pic"});
  }
  args.insert(args.end(), {"-map_metadata", "-1", "-ac", "2"});
  if (extension == "mp3") args.insert(args.end(), {"-c:a", "libmp3lame", "-id3v2_version", "3"});
  if (extension == "flac") args.insert(args.end(), {"-c:a", "flac"});
  if (extension == "m4a") args.insert(args.end(), {"-c:a", "aac", "-b:a", "96k"});
  if (extension == "ogg") args.insert(args.end(), {"-c:a", "libvorbis"});
  if (extension == "wav") args.insert(args.end(), {"-c:a", "pcm_s16le"}); // RIFF INFO tags
  auto tag = [&](const char* name, const std::optional<std::string>& value) {
    if (value) args.insert(args.end(), {"-metadata", std::string(name) + "=" + *value});
  };
  tag("title", recipe.title);
  tag("artist", recipe.artist);
  tag("album", recipe.album);
  tag("album_artist", recipe.album_artist);
  tag("track", recipe.track);
  if (!recipe.cover.empty() && extension == "ogg") {
    args.insert(args.end(),
                {"-metadata", "METADATA_BLOCK_PICTURE=" + base64(picture_block(recipe.cover))});
  }
  args.push_back(path.string());
  EXPECT_TRUE(make(args)) << "ffmpeg could not write " << path;
  if (attached) fs::remove(cover_file);
  return path;
}

// An open library in a temporary folder, with the cover cache in the same folder (the
// cache folder is taken from XDG_CACHE_HOME).
class ScanLibrary {
 public:
  ScanLibrary() {
    auto opened = Library::open(dir_ / "library.db", std::nullopt,
                                std::make_unique<tembro_library::store_test::FakeCoverSink>());
    EXPECT_TRUE(opened.has_value());
    library_.emplace(std::move(*opened));
    // A writer request after the open one: once it answers, the open request's Ready
    // event has gone out too, and later subscribers see only what the test causes.
    auto settled = tembro_library::actor::reply_blocking(
        library_->send(tembro_library::actor::jobs::prune_albums()));
    EXPECT_TRUE(settled.has_value());
  }
  ~ScanLibrary() { library_->close().wait_blocking(); }
  ScanLibrary(const ScanLibrary&) = delete;
  ScanLibrary& operator=(const ScanLibrary&) = delete;

  const Library& library() const { return *library_; }
  const fs::path& dir() const { return dir_.path(); }
  fs::path music() const { return dir_ / "music"; }
  fs::path covers() const { return dir_ / "cache" / "Tembro X" / "covers"; }

  // A read-only connection for checking rows.
  tembro_library::db::Connection check() const {
    auto connection = tembro_library::db::Connection::open(dir_ / "library.db",
                                                           tembro_library::db::OpenFlags::ReadOnly);
    EXPECT_TRUE(connection.has_value());
    return std::move(*connection);
  }
  std::vector<std::string> rows(std::string_view sql) const {
    auto connection = check();
    return tembro_library::store_test::query_rows(connection, sql);
  }
  std::optional<std::int64_t> number(std::string_view sql) const {
    auto connection = check();
    return tembro_library::store_test::query_int(connection, sql);
  }
  // Runs test SQL on a connection of its own (the writer thread is idle meanwhile).
  void exec(std::string_view sql) const {
    auto connection = tembro_library::db::Connection::open(
        dir_ / "library.db", tembro_library::db::OpenFlags::ReadWriteCreate);
    ASSERT_TRUE(connection.has_value());
    tembro_library::store_test::exec(*connection, sql);
  }

 private:
  tembro_library::store_test::TempDir dir_;
  base::testing::ScopedEnv cache_home_{"XDG_CACHE_HOME", (dir_ / "cache").c_str()};
  std::optional<Library> library_;
};

// Every event received so far.
inline std::vector<LibraryEvent> drain(base::Receiver<LibraryEvent>& events) {
  std::vector<LibraryEvent> received;
  while (auto event = events.try_recv())
    received.push_back(std::move(*event));
  return received;
}

template <class T> std::vector<T> events_of(const std::vector<LibraryEvent>& events) {
  std::vector<T> found;
  for (const LibraryEvent& event : events) {
    if (const T* value = std::get_if<T>(&event.value)) found.push_back(*value);
  }
  return found;
}

// Cancels the task of the calling thread when the walk opens the chosen folder, and
// keeps the folders opened in order.
class CancelOnOpen final : public tembro_library::walk::DirectorySource {
 public:
  CancelOnOpen(fs::path at, std::shared_ptr<std::atomic<bool>> cancel)
      : at_(std::move(at)), cancel_(std::move(cancel)) {}
  std::vector<fs::path> opened;

  tl::expected<std::unique_ptr<tembro_library::walk::DirectoryStream>, std::error_code>
  open(const fs::path& folder) override {
    opened.push_back(folder);
    if (folder == at_) cancel_->store(true);
    return tembro_library::walk::system_source().open(folder);
  }

 private:
  fs::path at_;
  std::shared_ptr<std::atomic<bool>> cancel_;
};

} // namespace scan_fixtures
