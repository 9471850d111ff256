/*
 * Builds the framework's errors, each pairing a kind that code can test with a text for people.
 * Details passed in are copied into the message, so the caller's text need not outlive the call.
 */
#include <ui/error.hpp>

#include <fmt/format.h>

namespace ui {

Error Error::entity_released() {
  return {ErrorKind::EntityReleased, "entity released"};
}

// is_routine_error_record() compares log messages with this exact text, so the two must change
// together.
Error Error::window_not_found() {
  return {ErrorKind::WindowNotFound, "window not found"};
}

Error Error::shutting_down() {
  return {ErrorKind::ShuttingDown, "application is shutting down"};
}

Error Error::invalid_keystroke(std::string_view token) {
  return {ErrorKind::InvalidKeystroke,
          fmt::format("Invalid keystroke \"{}\". Expected a sequence of modifiers (`ctrl`, `alt`, "
                      "`shift`, `fn`, `cmd`, `super`, or `win`) followed by a key, separated by "
                      "`-`.",
                      token)};
}

Error Error::font_rejected(std::string_view detail) {
  return {ErrorKind::FontRejected, fmt::format("font data rejected: {}", detail)};
}

Error Error::asset_not_found(std::string_view path) {
  return {ErrorKind::AssetNotFound, fmt::format("asset not found: {}", path)};
}

Error Error::image_decode(std::string_view detail) {
  return {ErrorKind::ImageDecode, fmt::format("cannot decode image: {}", detail)};
}

Error Error::path_build(std::string_view detail) {
  return {ErrorKind::PathBuild, fmt::format("cannot build path: {}", detail)};
}

Error Error::paint(std::string_view detail) {
  return {ErrorKind::Paint, fmt::format("cannot paint: {}", detail)};
}

// An empty cause is left out, or full_text() would end in a bare colon.
Error Error::window_open(std::string_view platform_cause) {
  std::vector<std::string> causes;
  if (!platform_cause.empty()) causes.emplace_back(platform_cause);
  return {ErrorKind::WindowOpen, "cannot open window", std::move(causes)};
}

Error Error::no_file_chooser() {
  return {ErrorKind::NoFileChooser, "no file chooser is available"};
}

Error Error::platform(std::string_view text) {
  return {ErrorKind::Platform, std::string(text)};
}

// Causes follow the message in order: "cannot open window" with the cause "no display" reads
// "cannot open window: no display".
std::string Error::full_text() const {
  std::string text = message_;
  for (const std::string& cause : causes_) {
    text += ": ";
    text += cause;
  }
  return text;
}

} // namespace ui
