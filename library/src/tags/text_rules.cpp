/*
 * Brings raw tag texts into the form the library compares and stores, and recognises number pairs,
 * loudness keys and image types. The cleaners decode UTF-8 to code points, drop or replace
 * characters, trim white space at both ends and encode again, so ill-formed bytes come out as
 * U+FFFD. clean_line makes one line and clean_text keeps line breaks; clean_field and
 * clean_long_text add a length limit on top and turn an empty result into an absent one.
 */
#include <tembro_library/tags/text_rules.hpp>

#include <cstring>
#include <vector>

#include <base/utf8.hpp>

namespace tembro_library::tags {
namespace {

constexpr char32_t kNoBreakSpace = 0x00A0;

std::vector<char32_t> decode(std::string_view text) {
  std::vector<char32_t> out;
  // A code point takes at least one byte, so the byte count is an upper bound.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const base::utf8::Decoded d = base::utf8::decode_at(text, at);
    out.push_back(d.code_point); // U+FFFD when ill-formed
    at += d.length;
  }
  return out;
}

bool is_white(char32_t c) {
  return base::utf8::is_white_space(c);
}

// Appends [begin, end) of the characters with white space trimmed at both ends.
void append_trimmed(std::string& out, const char32_t* begin, const char32_t* end) {
  while (begin < end && is_white(*begin))
    ++begin;
  while (end > begin && is_white(end[-1]))
    --end;
  for (; begin < end; ++begin)
    base::utf8::append(out, *begin);
}

// Keeps the first max_chars characters of a text whose byte size is over max_bytes.
std::string cut(std::string text, std::size_t max_bytes, std::size_t max_chars) {
  // A text never has more characters than bytes, so one within the byte limit needs no counting.
  // With both limits at 4, "ééé" has 6 bytes and goes on to be counted, but its 3 characters all
  // stay.
  if (text.size() <= max_bytes) return text;
  text.resize(base::utf8::first_chars(text, max_chars).size());
  return text;
}

// The view returned points into out, which must outlive it and stay unchanged while it is used.
std::string_view trim_view(std::string_view text, std::vector<char32_t>& scratch,
                           std::string& out) {
  scratch = decode(text);
  out.clear();
  append_trimmed(out, scratch.data(), scratch.data() + scratch.size());
  return out;
}

} // namespace

std::string clean_line(std::string_view text) {
  const std::vector<char32_t> chars = decode(text);
  std::string out;
  std::vector<char32_t> value;
  // Ends one NUL-separated value. A blank value adds neither text nor separator, so "A", " " and
  // "B" give "A; B".
  auto flush = [&] {
    std::string cleaned;
    append_trimmed(cleaned, value.data(), value.data() + value.size());
    value.clear();
    if (cleaned.empty()) return;
    if (!out.empty()) out += "; ";
    out += cleaned;
  };
  for (char32_t c : chars) {
    if (c == 0) {
      flush();
    } else if (c != '\r' && c != '\n') {
      // Line breaks are dropped without a space in their place: "a\nb" becomes "ab".
      value.push_back(c == kNoBreakSpace ? U' ' : c);
    }
  }
  // The last value has no NUL after it to trigger this.
  flush();
  return out;
}

std::optional<std::string> clean_field(std::string_view text) {
  // Cut after cleaning, so characters that were removed do not count towards the limit.
  std::string line = cut(clean_line(text), kMaxLineLength, kMaxLineLength);
  if (line.empty()) return std::nullopt;
  return line;
}

std::string clean_text(std::string_view text) {
  const std::vector<char32_t> chars = decode(text);
  std::vector<char32_t> kept;
  kept.reserve(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    // Unlike in clean_line, a NUL separates nothing here and the texts around it join.
    if (c == 0) continue;
    if (c == '\r') {
      kept.push_back('\n');
      // Skips the LF of a CR LF pair, so "a\r\nb\rc" becomes "a\nb\nc" without a blank line.
      if (i + 1 < chars.size() && chars[i + 1] == '\n') ++i;
      continue;
    }
    kept.push_back(c == kNoBreakSpace ? U' ' : c);
  }
  std::string out;
  append_trimmed(out, kept.data(), kept.data() + kept.size());
  return out;
}

std::optional<std::string> clean_long_text(std::string_view text) {
  std::string cleaned = cut(clean_text(text), kMaxLongTextLength, kMaxLongTextLength);
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

NumberPair split_number_pair(const std::optional<std::string>& text) {
  if (!text) return {};
  std::vector<char32_t> scratch;
  std::string trimmed_text;
  const std::string_view trimmed = trim_view(*text, scratch, trimmed_text);
  if (trimmed.empty()) return {};
  // Splits at the first slash: "3/12" gives 3 and 12, "/12" gives no number and a total of 12, and
  // "1/2/3" gives 1 and "2/3". The parts stay texts and are not checked for digits.
  const std::size_t slash = trimmed.find('/');
  if (slash == std::string_view::npos) return {clean_field(trimmed), std::nullopt};
  return {clean_field(trimmed.substr(0, slash)), clean_field(trimmed.substr(slash + 1))};
}

// Ignores outer white space and the case of ASCII letters. The first three names match as
// prefixes, the last two must match whole.
bool is_loudness_key(std::string_view key) {
  std::vector<char32_t> scratch;
  std::string trimmed;
  trim_view(key, scratch, trimmed);
  for (char& c : trimmed)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const std::string_view k = trimmed;
  return k.starts_with("REPLAYGAIN_") || k.starts_with("MP3GAIN_") || k.starts_with("R128_") ||
         k == "ITUNNORM" || k == "ITUNSMPB";
}

std::optional<std::string_view> sniff_image_mime(std::span<const std::uint8_t> bytes) {
  auto starts = [&](std::string_view signature, std::size_t offset = 0) {
    // The size test comes first, so memcmp never reads past the end of short or empty input.
    return bytes.size() >= offset + signature.size() &&
           std::memcmp(bytes.data() + offset, signature.data(), signature.size()) == 0;
  };
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("GIF8")) return "image/gif";
  if (starts("\x89PNG")) return "image/png";
  if (starts("BM")) return "image/bmp";
  // RIFF also opens WAV files, so the form type at byte 8 decides; bytes 4 to 7 hold the chunk
  // size and are not looked at.
  if (bytes.size() >= 12 && starts("RIFF") && starts("WEBP", 8)) return "image/webp";
  return std::nullopt;
}

} // namespace tembro_library::tags
