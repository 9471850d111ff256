// Shared helpers of the library store's tests: a temporary folder, a log capture, a fake
// cover sink, and small SQL helpers for seeding and checking a real database file.
#pragma once

#include <base/testing/temp_dir.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <tembro_core/logging/log.hpp>
#include <tembro_core/testing/log_capture.hpp>
#include <tembro_library/covers/cover_sink.hpp>
#include <tembro_library/db/sqlite.hpp>

namespace tembro_library::store_test {

// A fresh temporary folder, removed with everything in it.
using TempDir = base::testing::TempDir;

// Captures every log record while it lives (at every level).
using LogCapture = tembro_core::testing::LogCapture;

// Stores pictures in memory. A picture's hash is the hex of its bytes (short test
// pictures), so equal bytes give equal hashes. Pictures whose text is listed in
// failing or throwing fail or throw.
class FakeCoverSink : public covers::CoverSink {
 public:
  tl::expected<covers::CoverInfo, covers::CoverSinkError>
  store(std::span<const std::uint8_t> picture) override;

  std::set<std::string> failing;   // picture bytes as text
  std::set<std::string> throwing;  // picture bytes as text
  std::vector<std::string> stored; // picture bytes as text, in call order
  std::atomic<int> calls{0};
};

// Opens (or creates) a library file with the current layout.
db::Connection open_library(const std::filesystem::path& path);

// Runs fixed test SQL; fails the test when it fails.
void exec(db::Connection& connection, std::string_view sql);
// The first column of the first row as an integer; nullopt for NULL or no row.
std::optional<std::int64_t> query_int(db::Connection& connection, std::string_view sql);
std::optional<std::string> query_text(db::Connection& connection, std::string_view sql);
// Every row of the statement, each column as text ("NULL" for NULL), joined by "|".
std::vector<std::string> query_rows(db::Connection& connection, std::string_view sql);

// The bytes of a file.
std::string file_bytes(const std::filesystem::path& path);

} // namespace tembro_library::store_test

namespace tembro_library::store_test {

// A fresh library file with the current layout, open on one connection.
class StoreFixture : public ::testing::Test {
 protected:
  StoreFixture() : connection_(open_library(dir_ / "library.db")) {}

  db::Connection& db() { return connection_; }

  // Seeding without going through the store under test.
  std::int64_t add_folder(std::string_view path, std::string_view name = "folder");
  std::int64_t add_album(std::string_view name, std::string_view group_key = "g",
                         std::optional<std::string> artist = std::nullopt);
  struct SongSeed {
    std::string path{};
    std::int64_t folder_id = 0;
    std::optional<std::int64_t> album_id{};
    std::optional<std::string> title{};
    std::optional<std::int64_t> track_no{};
    std::optional<std::int64_t> disc_no{};
    std::optional<std::int64_t> missing_since{};
    std::string search_key{};
  };
  std::int64_t add_song(const SongSeed& seed);

  TempDir dir_;
  db::Connection connection_;
};

} // namespace tembro_library::store_test
