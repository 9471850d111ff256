/*
 * Decides which audio format a file holds, trusting its content before its name. A first pass runs
 * the signature and frame probes on the whole file; if none matches, a second runs them behind the
 * stacked ID3v2 tags, then a search through junk looks for MPEG or ADTS frames. The extension is
 * consulted last. The probes share one reader and move its position, so each sets its own start,
 * and read failures are collected from the TagLib stream because the probes themselves only answer
 * yes or no.
 */
#include "tags/detect.hpp"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include <cstring>
#include <string>

#include <base/ascii.hpp>

#include "tags/adts.hpp"
#include "tags/id3v2_frames.hpp"

namespace tembro_library::tags {
namespace {

// The end of one ID3v2 tag at offset 0, as TagLib's own probes skip it.
std::uint64_t leading_tag_end(FileReader& reader) {
  std::uint8_t h[10];
  reader.seek(0);
  auto got = reader.read_exact(h, sizeof h);
  if (!got || !*got || std::memcmp(h, "ID3", 3) != 0) return 0;
  // The size is stored in four bytes of seven bits each and leaves out the 10-byte header. Size
  // bytes 00 00 02 01 give 2 * 128 + 1 = 257, so the tag ends at 267. Flag 0x10 announces a footer
  // of 10 more bytes.
  std::uint64_t end =
      10 + ((std::uint64_t{h[6] & 0x7Fu} << 21) | (std::uint64_t{h[7] & 0x7Fu} << 14) |
            (std::uint64_t{h[8] & 0x7Fu} << 7) | (h[9] & 0x7Fu));
  if (h[5] & 0x10) end += 10;
  return end;
}

using Probe = tl::expected<std::optional<FormatKind>, std::error_code>;

// Formats with a signature first; the MPEG and ADTS frame-sync probes, which could take
// chance bytes inside another format's header for a frame, come last.
Probe recognise(FileReader& reader, std::uint64_t origin, std::uint64_t adts_offset) {
  // The TagLib probes see the file from origin on, while the ADTS probe uses the reader directly
  // and needs an absolute offset. That is why the two are passed separately.
  TagLibStream s(reader, origin);
  std::optional<FormatKind> kind;
  if (TagLib::FLAC::File::isSupported(&s))
    kind = FormatKind::Flac;
  else if (TagLib::Ogg::Vorbis::File::isSupported(&s))
    kind = FormatKind::Vorbis;
  else if (TagLib::Ogg::Opus::File::isSupported(&s))
    kind = FormatKind::Opus;
  else if (TagLib::Ogg::Speex::File::isSupported(&s))
    kind = FormatKind::Speex;
  else if (TagLib::MP4::File::isSupported(&s))
    kind = FormatKind::Mp4;
  else if (TagLib::RIFF::AIFF::File::isSupported(&s))
    kind = FormatKind::Aiff;
  else if (TagLib::RIFF::WAV::File::isSupported(&s))
    kind = FormatKind::Wav;
  else if (TagLib::APE::File::isSupported(&s))
    kind = FormatKind::Ape;
  else if (TagLib::MPC::File::isSupported(&s))
    kind = FormatKind::Mpc;
  else if (TagLib::WavPack::File::isSupported(&s))
    kind = FormatKind::WavPack;
  else if (adts_starts_at(reader, adts_offset))
    kind = FormatKind::Aac;
  else if (TagLib::MPEG::File::isSupported(&s))
    kind = FormatKind::Mpeg;
  // A probe whose read failed looks like a plain mismatch, so the failure is checked after the
  // chain and outranks any match found later.
  if (s.failure()) return tl::unexpected(*s.failure());
  return kind;
}

// An MPEG or ADTS stream behind junk: TagLib's MPEG probe looks at 1,024 bytes from the
// start of its view, so the view steps through the window.
Probe recognise_after_junk(FileReader& reader, std::uint64_t origin) {
  const std::uint64_t end = std::min(reader.size(), origin + kMaxJunkBytes);
  // Stepping by 1023 makes neighbouring windows share one byte, so a two-byte frame sync across a
  // boundary is seen whole in the next window.
  for (std::uint64_t at = origin; at < end; at += 1023) {
    TagLibStream s(reader, at);
    const bool mpeg = TagLib::MPEG::File::isSupported(&s);
    if (s.failure()) return tl::unexpected(*s.failure());
    if (mpeg) return FormatKind::Mpeg;
  }
  // ADTS is searched for only after the whole window has shown no MPEG stream.
  if (find_adts(reader, origin, kMaxJunkBytes)) return FormatKind::Aac;
  return std::nullopt;
}

} // namespace

std::optional<FormatKind> format_from_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  // The text after the last dot counts, so "a.b.MP3" gives "mp3" and a file named just ".mp3" is
  // matched too. A trailing dot leaves an empty extension, which matches no entry.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string extension = base::ascii::lower(std::string_view(name).substr(dot + 1));
  struct Entry {
    std::string_view extension;
    FormatKind kind;
  };
  static constexpr Entry kEntries[] = {
      {"aac", FormatKind::Aac},    {"aif", FormatKind::Aiff},   {"aifc", FormatKind::Aiff},
      {"aiff", FormatKind::Aiff},  {"afc", FormatKind::Aiff},   {"ape", FormatKind::Ape},
      {"flac", FormatKind::Flac},  {"mp1", FormatKind::Mpeg},   {"mp2", FormatKind::Mpeg},
      {"mp3", FormatKind::Mpeg},   {"mp4", FormatKind::Mp4},    {"m4a", FormatKind::Mp4},
      {"m4b", FormatKind::Mp4},    {"m4p", FormatKind::Mp4},    {"m4r", FormatKind::Mp4},
      {"m4v", FormatKind::Mp4},    {"3gp", FormatKind::Mp4},    {"mpc", FormatKind::Mpc},
      {"mp+", FormatKind::Mpc},    {"mpp", FormatKind::Mpc},    {"opus", FormatKind::Opus},
      {"ogg", FormatKind::Vorbis}, {"spx", FormatKind::Speex},  {"wav", FormatKind::Wav},
      {"wave", FormatKind::Wav},   {"wv", FormatKind::WavPack},
  };
  for (const Entry& e : kEntries)
    if (e.extension == extension) return e.kind;
  return std::nullopt;
}

TagResult<DetectedFormat> detect_content(FileReader& reader, const std::filesystem::path& path) {
  // TagLib's probes cannot report a failed read; every read goes through the reader, so
  // a failure shows when the same bytes are read here first.
  {
    std::uint8_t probe[1];
    reader.seek(0);
    auto n = reader.read(probe, sizeof probe);
    // An empty file reads 0 bytes without an error and carries on to the probes.
    if (!n) return tl::unexpected(TagError::io(path, n.error()));
  }
  Probe first = recognise(reader, 0, leading_tag_end(reader));
  if (!first) return tl::unexpected(TagError::io(path, first.error()));
  // The origin is 0 here even when the file begins with an ID3v2 tag.
  if (*first) return DetectedFormat{**first, 0};

  auto ranges = stacked_tag_ranges(reader);
  if (!ranges) return tl::unexpected(TagError::io(path, ranges.error()));
  const std::uint64_t origin = ranges->empty() ? 0 : ranges->back().end;
  Probe second = recognise(reader, origin, origin);
  // The junk search runs only when the second pass finished without an error and without a match.
  if (second && !*second) second = recognise_after_junk(reader, origin);
  if (!second) return tl::unexpected(TagError::io(path, second.error()));
  // After a junk search the origin is still the end of the tags, not the place where the frames
  // were found.
  if (*second) return DetectedFormat{**second, origin};

  // Nothing in the content matched, so the name alone decides.
  if (std::optional<FormatKind> by_name = format_from_extension(path))
    return DetectedFormat{*by_name, origin};
  return tl::unexpected(TagError::unsupported_format(path));
}

TagResult<FormatKind> detect_format(FileReader& reader, const std::filesystem::path& path) {
  auto detected = detect_content(reader, path);
  if (!detected) return tl::unexpected(std::move(detected.error()));
  return detected->kind;
}

} // namespace tembro_library::tags
