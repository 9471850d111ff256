// What the user can export to, and how each export is made.
//
// ExportFormat is the target the user picks; ExportPlan is how a file is produced from a
// given source for that target. The choice is a pure function of the source's file name
// and the target: it opens no file, so the save-as dialog uses it to tell which targets
// a song offers and which extension the new file gets. Safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include <tembro_audio/export/export_error.hpp>

namespace tembro_audio::export_ {

// One byte. Its values convert implicitly, so ExportFormat::Mp3 is an ExportFormat.
class ExportFormat {
 public:
  enum Value : std::uint8_t {
    Current = 0, // the source's own format
    Mp3 = 1,
    M4r = 2, // ringtone: AAC in an ordinary MPEG-4 file named "m4r"
  };

  constexpr ExportFormat(Value value) : value_(value) {}
  constexpr Value value() const { return value_; }
  friend constexpr bool operator==(ExportFormat, ExportFormat) = default;

  // The extension (without the dot) the output gets: "mp3", "m4r", or for Current the
  // source's extension lower-cased ("mp3" when it has none; a name ending in a dot keeps
  // its empty extension). It follows the source even where the plan changes the codec.
  std::string file_extension(const std::filesystem::path& source) const;

 private:
  Value value_;
};

// One byte; its names appear in log lines.
class ExportPlan {
 public:
  enum Value : std::uint8_t {
    Mp3FrameCopy = 0, // the MP3 frames overlapping the clip, copied unchanged
    Wav = 1,          // decoded, written as PCM WAV
    Flac = 2,         // decoded, encoded as FLAC
    AacCopy = 3,      // AAC packets copied; re-encoded when the copy is refused
    EncodeMp3 = 4,    // decoded, encoded as MP3
    EncodeAac = 5,    // decoded, encoded as AAC in an MPEG-4 file
  };

  constexpr ExportPlan(Value value) : value_(value) {}
  constexpr Value value() const { return value_; }
  friend constexpr bool operator==(ExportPlan, ExportPlan) = default;

  // The plan for a source file and a target. Fails only for ExportFormat::Current with
  // a source extension that no plan keeps (NoEncoderForSource).
  [[nodiscard]] static tl::expected<ExportPlan, UnavailableReason>
  choose(const std::filesystem::path& source, ExportFormat format);

  // The variant name, such as "EncodeAac".
  std::string_view name() const;

 private:
  Value value_;
};

// The source extension as both rules take it: the text after the last dot of the final
// component, lower-cased in ASCII only. None when the name has no dot, only a leading
// one, is "..", or the extension is not valid UTF-8; an empty text for a trailing dot.
std::optional<std::string> source_extension(const std::filesystem::path& source);

} // namespace tembro_audio::export_
