/*
 * Checks the wording and kinds of the library's errors as one nests in another: a SQLite failure
 * becomes a store or migration error, a migration error is narrowed to an open error, and an open
 * error sits inside the library error that reports the library as unavailable. The first two tests
 * run tables of cases through a loop, so a new text needs only a new row. The last test covers
 * values thrown by a task, which are turned into a line of text. The errors are built in memory;
 * no database is opened.
 */
#include <tembro_library/library_error.hpp>
#include <tembro_library/scan_error.hpp>

#include <tembro_library/actor/panic.hpp>

#include <gtest/gtest.h>

namespace tembro_library {
namespace {

using db::SqliteError;
using db::migrate::MigrateError;
using db::migrate::MigrateErrorKind;
using store::StoreError;

// The text is an owned string because the errors in the table are temporaries, gone before the
// loop reads the row; a pointer into one of them would dangle.
struct TextCase {
  const char* name;
  std::string text;
  const char* expected;
};

TEST(LibraryErrors, DisplayTexts) {
  const SqliteError sqlite = SqliteError::from_sqlite(19, "UNIQUE constraint failed: x.y");
  const auto open_failure =
      std::make_shared<const OpenError>(OpenError::too_new("/d/library.db", 3));
  // The expected texts show which errors add words of their own. A StoreError or LibraryError
  // around a SQLite error passes its text on unchanged, while a legacy failure puts its own path
  // in front, so /old.db appears twice. For LibraryError::other, message() leaves the causes out
  // and full_text() joins them: "outer" with {"middle", "inner"} gives "outer: middle: inner".
  const TextCase cases[] = {
      {"empty playlist name", StoreError::empty_playlist_name().message(),
       "playlist name is empty"},
      {"playlist exists", StoreError::playlist_exists("Mix").message(),
       "a playlist named Mix already exists"},
      {"path taken", StoreError::path_taken("/m/a.mp3").message(),
       "another song already uses /m/a.mp3"},
      {"song missing", StoreError::song_missing(42).message(), "song 42 does not exist"},
      {"store sqlite", StoreError(sqlite).message(), "UNIQUE constraint failed: x.y"},
      {"migrate too new", MigrateError::too_new("/d/l.db", 4).message(),
       "/d/l.db has schema version 4, this build supports up to 3"},
      {"migrate not a library", MigrateError::not_a_library("/d/l.db").message(),
       "/d/l.db is not a Tembrox library"},
      {"migrate not legacy", MigrateError::not_legacy("/old.db").message(),
       "/old.db is not a legacy Tembrox database"},
      {"migrate legacy",
       MigrateError::legacy("/old.db", MigrateError::not_legacy("/old.db")).message(),
       "could not migrate /old.db: /old.db is not a legacy Tembrox database"},
      {"migrate foreign keys", MigrateError::foreign_key_check(3).message(),
       "migrated data failed the foreign key check on 3 rows"},
      {"migrate io with text",
       MigrateError::io(std::make_error_code(std::errc::invalid_argument),
                        "data dir path is not valid UTF-8")
           .message(),
       "data dir path is not valid UTF-8"},
      {"open too new", OpenError::too_new("/d/l.db", 7).message(),
       "/d/l.db has schema version 7, newer than this build"},
      {"open not a library", OpenError::not_a_library("/d/l.db").message(),
       "/d/l.db is not a Tembrox library"},
      {"open legacy failed", OpenError::legacy_failed("/old.db", "broken").message(),
       "could not migrate /old.db: broken"},
      {"open other", OpenError::other("disk on fire").message(), "disk on fire"},
      {"unavailable", LibraryError::unavailable(open_failure).message(),
       "library is unavailable: /d/library.db has schema version 3, newer than this build"},
      {"closed", LibraryError::closed().message(), "library is closed"},
      {"panicked", LibraryError::panicked("boom").message(), "library task panicked: boom"},
      {"superseded", LibraryError::superseded().message(), "search superseded by a newer one"},
      {"store has no prefix", LibraryError(StoreError::song_missing(1)).message(),
       "song 1 does not exist"},
      {"sqlite has no prefix", LibraryError(sqlite).message(), "UNIQUE constraint failed: x.y"},
      {"other short form", LibraryError::other("cover could not be stored", {"disk"}).message(),
       "cover could not be stored"},
      {"other long form", LibraryError::other("outer", {"middle", "inner"}).full_text(),
       "outer: middle: inner"},
      {"scan library", ScanError(LibraryError::closed()).message(), "library is closed"},
      {"scan unreadable",
       ScanError(
           ScanError::Unreadable{"/music", std::make_error_code(std::errc::permission_denied)})
           .message(),
       "/music is not readable: Permission denied"},
  };
  for (const TextCase& c : cases) {
    // A failed EXPECT_EQ does not end the loop, so this trace is what tells which row went wrong.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, c.expected);
  }
}

// A version or path that OpenError keeps is worded anew, so "this build supports up to 3" gives
// way to "newer than this build". For the other two kinds only the finished text of the
// MigrateError survives, as with foreign_key_check(2), whose sentence ends up behind the legacy
// path.
TEST(LibraryErrors, OpenErrorKeepsOnlyTheKindsTheLibraryPageTellsApart) {
  struct Case {
    const char* name;
    MigrateError error;
    OpenErrorKind kind;
    const char* message;
  };
  const Case cases[] = {
      {"too new keeps path and version", MigrateError::too_new("/l.db", 4), OpenErrorKind::TooNew,
       "/l.db has schema version 4, newer than this build"},
      {"not a library keeps the path", MigrateError::not_a_library("/l.db"),
       OpenErrorKind::NotALibrary, "/l.db is not a Tembrox library"},
      {"legacy takes the cause's text",
       MigrateError::legacy("/old.db", MigrateError::foreign_key_check(2)),
       OpenErrorKind::LegacyFailed,
       "could not migrate /old.db: migrated data failed the foreign key check on 2 rows"},
      {"anything else is other",
       MigrateError(SqliteError::from_sqlite(26, "file is not a database")), OpenErrorKind::Other,
       "file is not a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OpenError open = OpenError::from(c.error);
    EXPECT_EQ(open.kind(), c.kind);
    EXPECT_EQ(open.message(), c.message);
  }
  // The version must survive as a number too, not just inside the sentence.
  EXPECT_EQ(OpenError::from(MigrateError::too_new("/l.db", 4)).version(), 4);
}

TEST(PanicMessage, TextPayloadsAndEverythingElse) {
  // Throws its argument and reads it back in the handler, because std::current_exception() gives a
  // null pointer once no exception is being handled. The auto parameter turns a literal into a
  // const char*, so the first case throws a pointer and the second a std::string.
  const auto message = [](auto thrown) {
    try {
      throw thrown;
    } catch (...) {
      return actor::panic_message(std::current_exception());
    }
  };
  EXPECT_EQ(message("literal message"), "literal message");
  EXPECT_EQ(message(std::string("built ") + std::to_string(7)), "built 7");
  EXPECT_EQ(message(std::runtime_error("what it says")), "what it says");
  // An int carries no text, so the fixed fallback comes back instead.
  EXPECT_EQ(message(42), "unknown panic");
}

} // namespace
} // namespace tembro_library
