#include <tembro_audio/export/format.hpp>

namespace tembro_audio::export_ {

namespace {

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      length = 2;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

} // namespace

std::optional<std::string> source_extension(const std::filesystem::path& source) {
  const std::string name = source.filename().native();
  if (name.empty() || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string extension = name.substr(dot + 1);
  if (!valid_utf8(extension)) return std::nullopt;
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

std::string ExportFormat::file_extension(const std::filesystem::path& source) const {
  switch (value_) {
  case Mp3:
    return "mp3";
  case M4r:
    return "m4r";
  case Current:
    return source_extension(source).value_or("mp3");
  }
  return "mp3";
}

tl::expected<ExportPlan, UnavailableReason> ExportPlan::choose(const std::filesystem::path& source,
                                                               ExportFormat format) {
  const std::optional<std::string> extension = source_extension(source);
  const std::string_view ext = extension ? std::string_view(*extension) : std::string_view();
  const bool known = extension.has_value();
  const bool mpeg4 = known && (ext == "m4a" || ext == "m4r" || ext == "mp4" || ext == "aac");
  switch (format.value()) {
  case ExportFormat::Current:
    if (known && ext == "mp3") return Mp3FrameCopy;
    if (known && ext == "wav") return Wav;
    if (known && ext == "flac") return Flac;
    if (mpeg4) return AacCopy;
    return tl::unexpected(UnavailableReason::NoEncoderForSource);
  case ExportFormat::Mp3:
    if (known && ext == "mp3") return Mp3FrameCopy;
    return EncodeMp3;
  case ExportFormat::M4r:
    if (mpeg4) return AacCopy;
    return EncodeAac;
  }
  return tl::unexpected(UnavailableReason::NoEncoderForSource);
}

std::string_view ExportPlan::name() const {
  switch (value_) {
  case Mp3FrameCopy:
    return "Mp3FrameCopy";
  case Wav:
    return "Wav";
  case Flac:
    return "Flac";
  case AacCopy:
    return "AacCopy";
  case EncodeMp3:
    return "EncodeMp3";
  case EncodeAac:
    return "EncodeAac";
  }
  return "Unknown";
}

} // namespace tembro_audio::export_
