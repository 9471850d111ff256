// File helpers of the open and import steps.
#pragma once

#include <filesystem>

namespace tembro_library::db::migrate {

// The target the conversions and the schema's steps log under.
inline constexpr const char* kTarget = "tembro_library::db::migrate";

// Removes "<path>-wal" and "<path>-shm". Call only when path itself does not exist: the
// files then belong to no database, and SQLite would replay such a log into a new file.
void remove_stale_journal_files(const std::filesystem::path& path);

// Removes path and "<path>-journal", ignoring every failure.
void remove_with_journal(const std::filesystem::path& path);

} // namespace tembro_library::db::migrate
