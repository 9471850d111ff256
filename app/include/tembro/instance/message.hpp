// The one-line message a second start sends the running instance, and its answer.
//
// The line is compact JSON: {"paths":[...],"cwd":"...","pip":true}, keys in that order,
// "pip" written only when true, characters beyond ASCII as UTF-8, then "\n". The reader
// takes at most kLineLimit bytes, refuses text that is not UTF-8, a duplicated key, a
// missing "paths" or "cwd" and a value of the wrong type, skips unknown keys, and also
// accepts the array form [paths, cwd, pip?]. The writer applies a byte budget so that every
// line it writes fits the reader's limit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include <tembro/instance/error.hpp>

namespace tembro::instance {

// Longest accepted line, its newline included.
inline constexpr std::size_t kLineLimit = 1'048'576;
// The answer to an accepted line.
inline constexpr std::string_view kAnswer = "ok\n";

struct ForwardMessage {
  std::vector<std::string> paths; // as typed, in command-line order
  std::string cwd;                // empty when it could not be read
  bool pip = false;

  // The JSON text without the newline; fails when a text is not valid UTF-8.
  [[nodiscard]] tl::expected<std::string, InstanceError> to_json() const;

  friend bool operator==(const ForwardMessage&, const ForwardMessage&) = default;
};

// The candidates that fit the budget, in order: one that is not UTF-8 is left out and the
// walk goes on; the first that would take the line past kLineLimit ends it.
std::vector<std::string> fit_budget(const std::vector<std::string>& candidates,
                                    const std::string& cwd, bool pip);

// Reads a message from one line (the newline, if any, counts as white space).
[[nodiscard]] tl::expected<ForwardMessage, InstanceError> read_message(std::string_view line);

} // namespace tembro::instance
