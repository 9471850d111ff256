// The failures of the single-instance hand-off: a kind the start-up decides by, and the
// text its log records show.
#pragma once

#include <cstdint>
#include <string>

namespace tembro::instance {

enum class ErrorKind : std::uint8_t {
  NotFound,         // nobody serves the endpoint
  PermissionDenied, // refused by a check of ours or by the system
  AddressInUse,     // another process holds the endpoint
  TimedOut,
  InvalidData,
  UnexpectedEof,
  Other,
};

struct InstanceError {
  ErrorKind kind = ErrorKind::Other;
  std::string text;

  // The system's message for errno value `code`, with its kind.
  static InstanceError from_errno(int code);
};

} // namespace tembro::instance
