/*
 * Gives the store tests their SQL helpers, row seeds and a scripted cover sink. The query
 * functions turn results into plain values or text that can be compared directly. SQL that cannot
 * be prepared there is recorded as a test failure and the test goes on, while opening a database
 * and seeding rows throw, because callers need the connection or id. Seeds are inserted with plain
 * SQL, so they do not depend on the writers being tested.
 */
#include "store_test_support.hpp"

#include <tembro_library/db/migrate.hpp>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace tembro_library::store_test {

// The picture's bytes are read as text that picks the outcome: a text in throwing throws, one in
// failing returns an error, and others succeed. calls counts each attempt, stored only the
// successes.
tl::expected<covers::CoverInfo, covers::CoverSinkError>
FakeCoverSink::store(std::span<const std::uint8_t> picture) {
  ++calls;
  const std::string text(picture.begin(), picture.end());
  if (throwing.contains(text)) throw std::runtime_error("decoder blew up");
  if (failing.contains(text)) {
    return tl::unexpected(
        covers::CoverSinkError{"cannot process cover image: bad data", {"truncated stream"}});
  }
  stored.push_back(text);
  std::string hash;
  static constexpr char kHex[] = "0123456789abcdef";
  // unsigned char keeps bytes from 0x80 up from becoming negative indexes. The letter a is 0x61,
  // which gives 6 and then 1, so equal pictures get equal hashes.
  for (unsigned char c : text) {
    hash += kHex[c >> 4];
    hash += kHex[c & 0x0F];
  }
  return covers::CoverInfo{hash, "#102030", 4, 3};
}

db::Connection open_library(const std::filesystem::path& path) {
  auto connection = db::migrate::open_or_create(path);
  if (!connection) throw std::runtime_error("open_library: " + connection.error().message());
  return std::move(*connection);
}

void exec(db::Connection& connection, std::string_view sql) {
  auto result = connection.execute_batch(sql);
  // ASSERT_TRUE returns from this function only; the calling test runs on after a failure.
  ASSERT_TRUE(result) << result.error().message() << "\nin: " << sql;
}

namespace {

// Both a result without rows and a NULL in the first column come back as nullopt, so a test
// expecting nullopt does not tell them apart.
template <class T> std::optional<T> query_first(db::Connection& connection, std::string_view sql) {
  auto statement = connection.prepare(sql);
  if (!statement) {
    ADD_FAILURE() << statement.error().message() << "\nin: " << sql;
    return std::nullopt;
  }
  auto row = statement->step();
  if (!row || !*row) return std::nullopt;
  auto value = statement->get<std::optional<T>>(0);
  if (!value) {
    ADD_FAILURE() << value.error().message();
    return std::nullopt;
  }
  return *value;
}

} // namespace

std::optional<std::int64_t> query_int(db::Connection& connection, std::string_view sql) {
  return query_first<std::int64_t>(connection, sql);
}

std::optional<std::string> query_text(db::Connection& connection, std::string_view sql) {
  return query_first<std::string>(connection, sql);
}

std::vector<std::string> query_rows(db::Connection& connection, std::string_view sql) {
  std::vector<std::string> rows;
  sqlite3_stmt* statement = nullptr;
  // The copy adds the terminating zero that a string_view may lack and that the length -1 relies
  // on.
  if (sqlite3_prepare_v2(connection.handle(), std::string(sql).c_str(), -1, &statement, nullptr) !=
      SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(connection.handle()) << "\nin: " << sql;
    return rows;
  }
  while (sqlite3_step(statement) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      if (i > 0) row += '|';
      // SQLite converts numbers to text here and returns a null pointer for NULL. The pointer is
      // good only until the next step, so the text is copied into the row.
      const unsigned char* text = sqlite3_column_text(statement, i);
      row += text ? reinterpret_cast<const char*>(text) : "NULL";
    }
    rows.push_back(row);
  }
  // An unfinalized statement would keep the connection from closing.
  sqlite3_finalize(statement);
  return rows;
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A file that cannot be opened gives an empty string, the same as an empty file.
  out << in.rdbuf();
  return out.str();
}

} // namespace tembro_library::store_test

namespace tembro_library::store_test {

namespace {

// Binds the arguments to ?1, ?2 and so on in the order given. The row id is read right after the
// insert, before another insert on this connection can replace it.
template <class... Args>
std::int64_t insert(db::Connection& connection, std::string_view sql, const Args&... args) {
  auto statement = connection.prepare(sql);
  if (!statement) throw std::runtime_error(statement.error().message());
  if (auto bound = statement->bind_all(args...); !bound) {
    throw std::runtime_error(bound.error().message());
  }
  if (auto done = statement->execute(); !done) throw std::runtime_error(done.error().message());
  return connection.last_insert_rowid();
}

} // namespace

std::int64_t StoreFixture::add_folder(std::string_view path, std::string_view name) {
  return insert(db(), "INSERT INTO folders (name, path) VALUES (?1, ?2)", name, path);
}

std::int64_t StoreFixture::add_album(std::string_view name, std::string_view group_key,
                                     std::optional<std::string> artist) {
  return insert(db(), "INSERT INTO albums (name, group_key, artist) VALUES (?1, ?2, ?3)", name,
                group_key, artist);
}

std::int64_t StoreFixture::add_song(const SongSeed& seed) {
  const std::string filename = std::filesystem::path(seed.path).filename().string();
  // ?4 fills both file_path and path_key, so a seed's path must already be in key form, without a
  // trailing slash for instance. The search key is stored as given and not computed, and the
  // duration is always 100.
  return insert(db(),
                "INSERT INTO songs (folder_id, album_id, title, file_path, path_key, filename, "
                "duration, track_no, disc_no, missing_since, search_key) VALUES (?1, ?2, ?3, ?4, "
                "?4, ?5, 100, ?6, ?7, ?8, ?9)",
                seed.folder_id, seed.album_id, seed.title, seed.path, filename, seed.track_no,
                seed.disc_no, seed.missing_since, seed.search_key);
}

} // namespace tembro_library::store_test
