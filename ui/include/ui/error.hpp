// ui/error.hpp: failures as values.
//
// Nothing in ui throws to its caller: every failure that a caller can meet is a Result
// holding an Error. An Error has a kind, its own message and the causes below it, so
// full_text() reads "cannot open window: no display". Programming errors are not Errors:
// they abort with a message that names the mistake.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace ui {

enum class ErrorKind {
  EntityReleased,   // update or read through a weak handle whose entity is gone
  WindowNotFound,   // the window is gone or closing
  ShuttingDown,     // the application has begun to quit
  InvalidKeystroke, // a keystroke text that does not parse
  FontRejected,     // font data that the text system cannot use
  AssetNotFound,    // no asset under that path
  ImageDecode,      // encoded image data that does not decode
  PathBuild,        // a path that cannot be built
  Paint,            // text, SVG or image paint failures
  WindowOpen,       // the platform could not open a window
  NoFileChooser,    // neither a portal nor a fallback chooser is available
  Platform,         // any other platform failure, with the platform's own text
};

class Error {
 public:
  Error(ErrorKind kind, std::string message, std::vector<std::string> causes = {})
      : kind_(kind), message_(std::move(message)), causes_(std::move(causes)) {}

  static Error entity_released();
  static Error window_not_found();
  static Error shutting_down();
  static Error invalid_keystroke(std::string_view token);
  static Error font_rejected(std::string_view detail);
  static Error asset_not_found(std::string_view path);
  static Error image_decode(std::string_view detail);
  static Error path_build(std::string_view detail);
  static Error paint(std::string_view detail);
  static Error window_open(std::string_view platform_cause);
  static Error no_file_chooser();
  static Error platform(std::string_view text);

  ErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }

  // "message: cause: cause", the form that callers log.
  std::string full_text() const;

  // Appends a cause below the existing ones.
  Error&& with_cause(std::string cause) && {
    causes_.push_back(std::move(cause));
    return std::move(*this);
  }

 private:
  ErrorKind kind_;
  std::string message_;
  std::vector<std::string> causes_;
};

template <class T> using Result = tl::expected<T, Error>;

// The part of a source path that marks a log record as coming from this layer.
inline constexpr std::string_view kLogSourceMarker = "ui/src/";

} // namespace ui
