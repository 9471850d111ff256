// Test support: the keys the JSON readers warned they ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <tembro_core/testing/log_capture.hpp>

namespace tembro_core::testing {

// Keys named in "ignored JSON key {}: {}" warnings, in order.
inline std::vector<std::string> ignored_keys(const LogCapture& log) {
  constexpr std::string_view kPrefix = "ignored JSON key ";
  std::vector<std::string> keys;
  for (const std::string& message : log.messages()) {
    if (!message.starts_with(kPrefix)) continue;
    keys.push_back(message.substr(kPrefix.size(), message.find(':') - kPrefix.size()));
  }
  return keys;
}

} // namespace tembro_core::testing
