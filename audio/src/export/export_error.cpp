/*
 * Builds export errors and turns them into short texts. The factories here attach a reason or a
 * cause to the kinds that carry one, and the text is chosen by kind, adding that detail where
 * there is one.
 */
#include <tembro_audio/export/export_error.hpp>

namespace tembro_audio::export_ {

std::string_view to_string(UnavailableReason reason) {
  switch (reason) {
  case UnavailableReason::NoEncoderOnThisOs:
    return "NoEncoderOnThisOs";
  case UnavailableReason::NoEncoderForSource:
    return "NoEncoderForSource";
  }
  return "NoEncoderForSource";
}

ExportError ExportError::format_unavailable(UnavailableReason reason) {
  ExportError error(ExportErrorKind::FormatUnavailable);
  error.reason_ = reason;
  return error;
}

ExportError ExportError::cannot_read_source(AudioError cause) {
  ExportError error(ExportErrorKind::CannotReadSource);
  error.cause_ = cause;
  return error;
}

std::string ExportError::text() const {
  switch (kind_) {
  case ExportErrorKind::DestinationIsSource:
    return "destination is the source file";
  case ExportErrorKind::DestinationExists:
    return "destination already exists";
  case ExportErrorKind::ClipEmpty:
    return "clip is empty";
  case ExportErrorKind::FormatUnavailable:
    // The reason is optional, so an error of this kind without one still gets a text instead of an
    // exception from value().
    return fmt::format("format unavailable: {}",
                       to_string(reason_.value_or(UnavailableReason::NoEncoderForSource)));
  case ExportErrorKind::CannotReadSource:
    return fmt::format("cannot read source: {}", cause_.value_or(AudioError::CorruptFile));
  case ExportErrorKind::EncoderFailed:
    return "encoder failed";
  case ExportErrorKind::CannotWriteDestination:
    return "cannot write destination";
  case ExportErrorKind::Cancelled:
    return "cancelled";
  }
  // Reached when the kind holds a value outside the cases above; the function must still return a
  // string.
  return "encoder failed";
}

} // namespace tembro_audio::export_
