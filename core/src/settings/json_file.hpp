// The lenient reading shared by the settings and session files.
//
// A file is read whole and parsed; one that is not JSON, or not a JSON object, is set
// aside as ".bad". Its members are then applied one at a time onto the defaults' JSON
// object, each kept only when the whole record still reads with it, so a bad value
// costs only its own key.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <tembro_core/logging/log.hpp>
#include <tembro_core/settings/json.hpp>

namespace tembro_core::settings::detail {

inline constexpr const char* kLogTarget = "tembro_core::settings";

// The file's top-level object; nullopt when the defaults are to be used (no file,
// unreadable, broken: every case but a missing file is logged, broken files are set
// aside).
std::optional<json::Json> read_object_file(const std::filesystem::path& path,
                                           std::size_t max_depth = json::kDefaultMaxDepth);

// Applies the members of file onto base in the file's order. read(const Json&) returns a
// ReadResult of the record; a member with which the record does not read is logged as
// "ignored JSON key {}: {}" and undone.
template <class Read>
auto apply_members(json::Json base, const json::Json& file, const Read& read)
    -> decltype(read(base)) {
  for (auto member = file.begin(); member != file.end(); ++member) {
    const std::string& key = member.key();
    std::optional<json::Json> replaced;
    if (auto old = base.find(key); old != base.end()) replaced = std::move(*old);
    base[key] = member.value();
    if (auto record = read(base); !record) {
      TEMBRO_LOG_WARN(kLogTarget, "ignored JSON key {}: {}", key, record.error());
      if (replaced) {
        base[key] = std::move(*replaced);
      } else {
        base.erase(key);
      }
    }
  }
  return read(base);
}

} // namespace tembro_core::settings::detail
