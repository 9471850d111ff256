// The error of an export job, with its fixed English texts.
//
// Every writer and the job itself report failures as one ExportError. Two kinds carry a
// payload: a missing plan says why (UnavailableReason), and an unreadable source says
// how (the AudioError kind the decoder gave). The save-as dialog shows its own
// translated message per kind; text() is what the logs carry.
//
// The namespace is export_ because "export" is a C++ keyword; log targets keep the text
// "tembro_audio::export".
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include <tembro_audio/audio_error.hpp>

namespace tembro_audio::export_ {

// Why no plan exists for a source and a target.
enum class UnavailableReason : std::uint8_t {
  NoEncoderOnThisOs = 0,  // the system offers no encoder for the target
  NoEncoderForSource = 1, // no plan keeps the source's own format
};

// "NoEncoderOnThisOs" or "NoEncoderForSource".
std::string_view to_string(UnavailableReason reason);

enum class ExportErrorKind : std::uint8_t {
  DestinationIsSource = 0,
  DestinationExists = 1,
  ClipEmpty = 2,
  FormatUnavailable = 3,
  CannotReadSource = 4,
  EncoderFailed = 5,
  CannotWriteDestination = 6,
  Cancelled = 7,
};

class ExportError {
 public:
  static ExportError destination_is_source() {
    return ExportError(ExportErrorKind::DestinationIsSource);
  }
  static ExportError destination_exists() {
    return ExportError(ExportErrorKind::DestinationExists);
  }
  static ExportError clip_empty() { return ExportError(ExportErrorKind::ClipEmpty); }
  static ExportError format_unavailable(UnavailableReason reason);
  static ExportError cannot_read_source(AudioError cause);
  static ExportError encoder_failed() { return ExportError(ExportErrorKind::EncoderFailed); }
  static ExportError cannot_write_destination() {
    return ExportError(ExportErrorKind::CannotWriteDestination);
  }
  static ExportError cancelled() { return ExportError(ExportErrorKind::Cancelled); }

  ExportErrorKind kind() const { return kind_; }
  // Set only for FormatUnavailable.
  std::optional<UnavailableReason> reason() const { return reason_; }
  // Set only for CannotReadSource.
  std::optional<AudioError> cause() const { return cause_; }

  // The display text, such as "cannot read source: corrupt file".
  std::string text() const;

  friend bool operator==(const ExportError&, const ExportError&) = default;
  friend std::ostream& operator<<(std::ostream& out, const ExportError& error) {
    return out << error.text();
  }

 private:
  explicit ExportError(ExportErrorKind kind) : kind_(kind) {}

  ExportErrorKind kind_;
  std::optional<UnavailableReason> reason_;
  std::optional<AudioError> cause_;
};

template <class T> using ExportResult = tl::expected<T, ExportError>;

} // namespace tembro_audio::export_

template <>
struct fmt::formatter<tembro_audio::export_::ExportError> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const tembro_audio::export_::ExportError& error, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(error.text(), ctx);
  }
};
