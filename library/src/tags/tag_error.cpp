/*
 * Builds the errors of reading and writing tags and renders them as text. Each factory fixes the
 * kind and fills just the members that kind needs; message() and debug_text() then switch on the
 * kind and read those members back. A new kind therefore needs a factory and a case in both
 * switches, and a factory that leaves out a member its case prints would give a text with a gap.
 * message() is a plain sentence, while debug_text() shows the kind's name with its values quoted.
 */
#include <tembro_library/tags/tag_error.hpp>

#include <fmt/format.h>

namespace tembro_library::tags {
namespace {

// Puts a backslash before each quote and backslash, so the end of the value stays recognisable.
// Other characters, line breaks among them, pass through as they are.
std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// 65536 as "65,536".
std::string grouped(std::size_t number) {
  std::string digits = std::to_string(number);
  // Works from the right, so a comma put in does not shift the places still to come: 1048576
  // becomes "1048,576" and then "1,048,576". The index is signed because it drops below zero, as
  // for 65536, where it goes from 2 to -1; an unsigned one would wrap round and the loop would go
  // on.
  for (std::ptrdiff_t at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), 1, ',');
  return digits;
}

} // namespace

TagError TagError::not_found(const std::filesystem::path& path) {
  TagError e(TagErrorKind::NotFound);
  e.path_ = path;
  return e;
}

TagError TagError::read_only(const std::filesystem::path& path) {
  TagError e(TagErrorKind::ReadOnly);
  e.path_ = path;
  return e;
}

TagError TagError::unsupported_format(const std::filesystem::path& path) {
  TagError e(TagErrorKind::UnsupportedFormat);
  e.path_ = path;
  return e;
}

// Carries no path, since the fault lies in the picture offered and not in the song.
TagError TagError::unsupported_cover() {
  return TagError(TagErrorKind::UnsupportedCover);
}

TagError TagError::cover_too_large() {
  return TagError(TagErrorKind::CoverTooLarge);
}

// The format is absent when the failure came before it was known; the text then names none.
TagError TagError::read(const std::filesystem::path& path, std::optional<FormatKind> format) {
  TagError e(TagErrorKind::Read);
  e.path_ = path;
  e.detail_ = format ? fmt::format("failed to parse {} file", format_name(*format))
                     : std::string("failed to parse file");
  return e;
}

// The message becomes the detail that message() puts after the path.
TagError TagError::write(const std::filesystem::path& path, std::string message) {
  TagError e(TagErrorKind::Write);
  e.path_ = path;
  e.detail_ = std::move(message);
  return e;
}

// Shares the Write kind, so both renderings treat it as a failed write; the field and the limit
// are also stored on their own beside the finished text.
TagError TagError::too_long(const std::filesystem::path& path, std::string field,
                            std::size_t limit) {
  TagError e(TagErrorKind::Write);
  e.path_ = path;
  // Must come before the move of field below, which leaves the string without a dependable value.
  // A title with a limit of 65536 gives "title is longer than 65,536 characters".
  e.detail_ = fmt::format("{} is longer than {} characters", field, grouped(limit));
  e.field_ = std::move(field);
  e.limit_ = limit;
  return e;
}

// The field is not always one of the text fields: verify_written also passes "compilation",
// "cover" and "audio".
TagError TagError::verify(const std::filesystem::path& path, std::string field) {
  TagError e(TagErrorKind::Verify);
  e.path_ = path;
  e.field_ = std::move(field);
  return e;
}

// Keeps the error code itself rather than its text, so that message() and debug_text() can each
// render it in their own way.
TagError TagError::replace(const std::filesystem::path& path, std::error_code source) {
  TagError e(TagErrorKind::Replace);
  e.path_ = path;
  e.source_ = source;
  return e;
}

TagError TagError::panicked(const std::filesystem::path& path) {
  TagError e(TagErrorKind::Panicked);
  e.path_ = path;
  return e;
}

TagError TagError::io(const std::filesystem::path& path, std::error_code source) {
  TagError e(TagErrorKind::Io);
  e.path_ = path;
  e.source_ = source;
  return e;
}

std::string TagError::message() const {
  const std::string path = path_.string();
  switch (kind_) {
  case TagErrorKind::NotFound:
    return fmt::format("file not found: {}", path);
  case TagErrorKind::ReadOnly:
    return fmt::format("file is read-only: {}", path);
  case TagErrorKind::UnsupportedFormat:
    return fmt::format("unrecognized audio format: {}", path);
  case TagErrorKind::UnsupportedCover:
    return "cover is not a JPEG, PNG, WebP, GIF or BMP image";
  case TagErrorKind::CoverTooLarge:
    return "cover is larger than the limit";
  case TagErrorKind::Read:
    return fmt::format("cannot read {}: {}", path, detail_);
  case TagErrorKind::Write:
    return fmt::format("cannot write tags to {}: {}", path, detail_);
  case TagErrorKind::Verify:
    return fmt::format("read-back after writing found a wrong {}: {}", field_, path);
  case TagErrorKind::Replace:
    return fmt::format("cannot replace {}, another app may have it open: {}", path,
                       source_.message());
  case TagErrorKind::Panicked:
    return fmt::format("tag library panicked on: {}", path);
  case TagErrorKind::Io:
    return fmt::format("i/o error on {}: {}", path, source_.message());
  }
  // Reached only when kind_ matches no case above. With no default label, compilers can warn about
  // an enumerator that was forgotten.
  return {};
}

std::string TagError::debug_text() const {
  const std::string path = debug_quote(path_.string());
  // A lambda, so the system's text is looked up just for the two kinds that carry an error code.
  // Error 13 on Linux gives system { code: 13, message: "Permission denied" }.
  auto source = [this] {
    return fmt::format("{} {{ code: {}, message: {} }}", source_.category().name(), source_.value(),
                       debug_quote(source_.message()));
  };
  switch (kind_) {
  case TagErrorKind::NotFound:
    return fmt::format("NotFound({})", path);
  case TagErrorKind::ReadOnly:
    return fmt::format("ReadOnly({})", path);
  case TagErrorKind::UnsupportedFormat:
    return fmt::format("UnsupportedFormat({})", path);
  case TagErrorKind::UnsupportedCover:
    return "UnsupportedCover";
  case TagErrorKind::CoverTooLarge:
    return "CoverTooLarge";
  case TagErrorKind::Read:
    // Doubled braces are fmt's escape for a literal one. The path was quoted at the top and must
    // not be quoted again here.
    return fmt::format("Read {{ path: {}, message: {} }}", path, debug_quote(detail_));
  case TagErrorKind::Write:
    return fmt::format("Write {{ path: {}, message: {} }}", path, debug_quote(detail_));
  case TagErrorKind::Verify:
    return fmt::format("Verify {{ path: {}, field: {} }}", path, debug_quote(field_));
  case TagErrorKind::Replace:
    return fmt::format("Replace {{ path: {}, source: {} }}", path, source());
  case TagErrorKind::Panicked:
    return fmt::format("Panicked({})", path);
  case TagErrorKind::Io:
    return fmt::format("Io {{ path: {}, source: {} }}", path, source());
  }
  return {};
}

} // namespace tembro_library::tags
