// Audio files and tags for the tag and cover tests: real files encoded by the ffmpeg
// program, tags written through TagLib or built byte by byte, pictures from our own JPEG
// encoder, and a log capture.
#pragma once

#include <base/testing/process.hpp>
#include <base/testing/temp_dir.hpp>
#include <base/testing/tool_cache.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <base/image/image.hpp>
#include <base/image/jpeg.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_core/testing/log_capture.hpp>

namespace fixtures {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline bool run(const std::vector<std::string>& args) {
  return base::testing::run_program(args);
}

// Runs a tool that makes a test file, named last; the same arguments give the same file,
// kept between test processes.
inline bool make(const std::vector<std::string>& args) {
  return base::testing::make_with_cache(args, run);
}

// A fresh temporary folder, removed with what it holds.
using TempDir = base::testing::TempDir;

inline Bytes read_bytes(const fs::path& path) {
  return base::testing::read_file_bytes(path);
}

inline void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The encoder arguments of each container, chosen so that ffmpeg writes no tags of its
// own (no ID3v2 for MP3, no encoder comment).
inline std::vector<std::string> codec_args(std::string_view extension) {
  if (extension == "mp3")
    return {"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0", "-write_id3v1", "0"};
  if (extension == "flac") return {"-c:a", "flac"};
  if (extension == "m4a") return {"-c:a", "aac", "-b:a", "96k"};
  if (extension == "ogg") return {"-c:a", "libvorbis"};
  if (extension == "opus") return {"-c:a", "libopus"};
  if (extension == "spx") return {"-c:a", "libspeex", "-f", "ogg"};
  if (extension == "wv") return {"-c:a", "wavpack"};
  if (extension == "aac") return {"-c:a", "aac", "-b:a", "96k", "-f", "adts"};
  return {"-c:a", "pcm_s16le"}; // wav
}

// A 440 Hz sine of the given length in the container of the file name's extension, with
// any metadata arguments ("-metadata", "title=x") given.
inline fs::path make_sine(const fs::path& dir, const std::string& name, double seconds = 1.0,
                          const std::vector<std::string>& metadata = {}) {
  const fs::path out = dir / name;
  std::vector<std::string> args = {
      "ffmpeg",
      "-nostdin",
      "-v",
      "error",
      "-y",
      "-f",
      "lavfi",
      "-i",
      "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds),
      "-ac",
      "2",
      "-map_metadata",
      "-1",
      "-fflags",
      "+bitexact"};
  for (const std::string& a : codec_args(out.extension().string().substr(1)))
    args.push_back(a);
  for (const std::string& a : metadata)
    args.push_back(a);
  args.push_back(out.string());
  EXPECT_TRUE(make(args)) << "ffmpeg could not write " << out;
  return out;
}

// A JPEG picture of our own encoder, distinct for each seed.
inline Bytes jpeg_picture(std::uint32_t width, std::uint32_t height, int seed = 0) {
  base::image::Image image =
      base::image::Image::blank(width, height, base::image::PixelFormat::Rgb8);
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] =
        static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(seed) * 31) % 251);
  auto encoded = base::image::encode_jpeg(image);
  EXPECT_TRUE(encoded.has_value());
  return encoded ? *encoded : Bytes{};
}

// Records what the code under test logs, for the lifetime of the capture.
using LogCapture = tembro_core::testing::LogCapture;

// ID3v2 tags byte by byte, for the cases TagLib would never write: damage, stacking,
// old versions, compressed frames.
struct RawFrame {
  std::string id;
  Bytes body;
  std::uint8_t status_flags = 0;
  std::uint8_t format_flags = 0;
};

// A text frame body: encoding byte 3 (UTF-8) for ID3v2.4, 0 (Latin-1) otherwise.
inline Bytes text_body(std::string_view text, std::uint8_t encoding = 3) {
  Bytes body{encoding};
  body.insert(body.end(), text.begin(), text.end());
  return body;
}

inline void put_size(Bytes& out, std::uint32_t size, int bytes, bool synchsafe) {
  for (int i = bytes - 1; i >= 0; --i)
    out.push_back(
        static_cast<std::uint8_t>(synchsafe ? (size >> (7 * i)) & 0x7F : (size >> (8 * i)) & 0xFF));
}

inline Bytes frame_bytes(const RawFrame& frame, std::uint8_t version) {
  Bytes out(frame.id.begin(), frame.id.end());
  if (version == 2) {
    put_size(out, static_cast<std::uint32_t>(frame.body.size()), 3, false);
  } else {
    put_size(out, static_cast<std::uint32_t>(frame.body.size()), 4, version == 4);
    out.push_back(frame.status_flags);
    out.push_back(frame.format_flags);
  }
  out.insert(out.end(), frame.body.begin(), frame.body.end());
  return out;
}

// A whole tag; declared_size overrides the size in the header (to make a cut-short tag).
inline Bytes id3_tag(std::uint8_t version, const std::vector<RawFrame>& frames,
                     std::size_t padding = 0, std::optional<std::uint32_t> declared_size = {}) {
  Bytes body;
  for (const RawFrame& f : frames) {
    Bytes b = frame_bytes(f, version);
    body.insert(body.end(), b.begin(), b.end());
  }
  body.insert(body.end(), padding, 0);
  Bytes out{'I', 'D', '3', version, 0, 0};
  put_size(out, declared_size.value_or(static_cast<std::uint32_t>(body.size())), 4, true);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A zlib stream holding the bytes in one stored (uncompressed) block.
inline Bytes zlib_stored(const Bytes& data) {
  Bytes out{0x78, 0x01, 0x01};
  const auto length = static_cast<std::uint16_t>(data.size());
  out.push_back(static_cast<std::uint8_t>(length & 0xFF));
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.push_back(static_cast<std::uint8_t>(~length & 0xFF));
  out.push_back(static_cast<std::uint8_t>((~length >> 8) & 0xFF));
  out.insert(out.end(), data.begin(), data.end());
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put_size(out, (b << 16) | a, 4, false);
  return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes ascii(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

} // namespace fixtures
