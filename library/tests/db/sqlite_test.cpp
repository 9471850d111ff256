/*
 * Tests the SQLite wrapper: strict column reads, parameter binding, the statement cache, page
 * cache release, transactions and closing. The fixture opens a fresh database for each of its
 * tests, and statements and transactions are taken from that one connection. Their lifetime
 * matters throughout: a statement goes back to the cache at the end of its scope, and a
 * transaction that was not committed is rolled back there. That is why many tests use inner blocks
 * and check the connection after them.
 */
#include <tembro_library/db/sqlite.hpp>

#include "store_test_support.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace tembro_library::db {
namespace {

using store_test::TempDir;

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(dir_ / "test.db", OpenFlags::ReadWriteCreate);
    // A fatal failure here makes GoogleTest skip the test body, so connection() does not meet an
    // empty optional.
    ASSERT_TRUE(opened) << opened.error().message();
    connection_.emplace(std::move(*opened));
  }

  Connection& connection() { return *connection_; }

  TempDir dir_;
  // Optional because it is filled after opening, and because one test drops the connection while a
  // statement is still lent out. It is destroyed before the directory.
  std::optional<Connection> connection_;
};

// A read either yields the value (as text for comparison) or fails with a conversion.
using Read = std::function<SqliteResult<std::string>(const Statement&)>;

// Builds a reader for column 0 of the current row. The statement must already have been stepped to
// a row.
template <class T> Read read_as() {
  return [](const Statement& statement) -> SqliteResult<std::string> {
    auto value = statement.get<T>(0);
    // Passes the error on unchanged, so the test can check its kind.
    if (!value) return tl::unexpected(value.error());
    // The branches are chosen at compile time because std::to_string accepts neither a string nor
    // an optional. Doubles come out with six decimals, so 215 reads as 215.000000.
    if constexpr (std::is_same_v<T, std::string>) {
      return *value;
    } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
      return *value ? std::to_string(**value) : std::string("nullopt");
    } else {
      return std::to_string(*value);
    }
  };
}

struct ReadCase {
  const char* name;
  const char* sql;
  Read read;
  // Not to be confused with the text "nullopt", which is what a successful read of an absent
  // optional gives.
  std::optional<std::string> expected; // nullopt: a conversion error
};

// SQLite's own column functions convert freely and would turn the text '5' into 5, so the wrapper
// must check the stored type itself. The one widening accepted here is integer to real.
TEST_F(SqliteTest, ColumnReadsAreStrict) {
  // The 32-bit cases sit at the limit: 4294967295 is 2^32 - 1 and fits, while 5000000000 and -1
  // would wrap around if merely cast. In x'c328' the first byte announces a two-byte character,
  // but 28 is no continuation byte.
  const ReadCase cases[] = {
      {"integer as integer", "SELECT 5", read_as<std::int64_t>(), "5"},
      {"real is not an integer", "SELECT 5.5", read_as<std::int64_t>(), std::nullopt},
      {"text is not an integer", "SELECT '5'", read_as<std::int64_t>(), std::nullopt},
      {"null is not an integer", "SELECT NULL", read_as<std::int64_t>(), std::nullopt},
      {"null is an absent optional", "SELECT NULL", read_as<std::optional<std::int64_t>>(),
       "nullopt"},
      {"integer widens to real", "SELECT 215", read_as<double>(), "215.000000"},
      {"text is not real", "SELECT '1.5'", read_as<double>(), std::nullopt},
      {"largest unsigned 32-bit", "SELECT 4294967295", read_as<std::uint32_t>(), "4294967295"},
      {"above unsigned 32-bit", "SELECT 5000000000", read_as<std::uint32_t>(), std::nullopt},
      {"negative is not unsigned", "SELECT -1", read_as<std::uint32_t>(), std::nullopt},
      {"utf-8 text", "SELECT 'Đàn'", read_as<std::string>(), "Đàn"},
      {"text that is not utf-8", "SELECT CAST(x'c328' AS TEXT)", read_as<std::string>(),
       std::nullopt},
      {"blob is not text", "SELECT x'41'", read_as<std::string>(), std::nullopt},
      {"integer is not text", "SELECT 7", read_as<std::string>(), std::nullopt},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto statement = connection().prepare(c.sql);
    ASSERT_TRUE(statement);
    ASSERT_TRUE(statement->step_row());
    auto value = c.read(*statement);
    if (c.expected) {
      ASSERT_TRUE(value) << value.error().message();
      EXPECT_EQ(*value, *c.expected);
    } else {
      ASSERT_FALSE(value);
      EXPECT_EQ(value.error().kind(), SqliteErrorKind::Conversion);
    }
  }
}

// SQLite treats an unbound parameter as NULL, so ?1 + ?2 with one value would quietly give NULL.
// The refused call leaves the statement usable, and binding both values gives 3.
TEST_F(SqliteTest, BindingAnotherNumberOfParametersFails) {
  auto statement = connection().prepare("SELECT ?1 + ?2");
  ASSERT_TRUE(statement);
  auto bound = statement->bind_all(std::int64_t{1});
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().kind(), SqliteErrorKind::ParameterCount);
  ASSERT_TRUE(statement->bind_all(std::int64_t{1}, std::int64_t{2}));
  ASSERT_TRUE(statement->step_row());
  EXPECT_EQ(statement->get<std::int64_t>(0).value(), 3);
}

TEST_F(SqliteTest, BoundTextIsNeverSql) {
  store_test::exec(connection(), "CREATE TABLE t (name TEXT)");
  const std::string hostile = "x'); DROP TABLE t; --";
  auto insert = connection().prepare("INSERT INTO t (name) VALUES (?1)");
  ASSERT_TRUE(insert);
  ASSERT_TRUE(insert->bind_all(hostile));
  ASSERT_TRUE(insert->execute());
  // Reading from t also proves that the table still exists and the text came back unchanged.
  EXPECT_EQ(store_test::query_text(connection(), "SELECT name FROM t"), hostile);
}

// Two statements of the same text are returned at the end of the block, but the cache keeps one
// per text, so the count is 1.
TEST_F(SqliteTest, StatementsReturnToTheCacheAndAreReused) {
  {
    auto first = connection().prepare("SELECT 1");
    ASSERT_TRUE(first);
    // A second lease of the same text while the first is out is a statement of its own.
    auto second = connection().prepare("SELECT 1");
    ASSERT_TRUE(second);
    ASSERT_TRUE(first->step_row());
    ASSERT_TRUE(second->step_row());
  }
  EXPECT_EQ(connection().cached_statement_count(), 1u);
  {
    auto again = connection().prepare("SELECT 1");
    ASSERT_TRUE(again);
    // A reused statement starts from the beginning with no bindings left.
    ASSERT_TRUE(again->step_row());
    EXPECT_EQ(again->get<std::int64_t>(0).value(), 1);
  }
  connection().flush_statement_cache();
  EXPECT_EQ(connection().cached_statement_count(), 0u);
}

TEST_F(SqliteTest, PageCacheIsHandedBackAndRefilledOnTheNextRead) {
  store_test::exec(connection(), "CREATE TABLE t (n INTEGER, pad TEXT)");
  // Each of the 4000 rows carries 200 characters, about 800,000 bytes in total, so the lower bound
  // of 400,000 leaves room for differences in page use.
  store_test::exec(connection(),
                   "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 4000)"
                   " INSERT INTO t SELECT n, printf('%.200c', 'x') FROM c");
  // The condition on pad makes SQLite look at the padding as well as the number; every row meets
  // it.
  const std::string sum = "SELECT SUM(n) FROM t WHERE length(pad) = 200";
  EXPECT_EQ(store_test::query_int(connection(), sum), 4000 * 4001 / 2);
  // The scan cached the table's pages: some 200 of them.
  const std::size_t filled = connection().page_cache_bytes();
  ASSERT_GT(filled, 400'000u);
  connection().release_page_cache();
  EXPECT_LT(connection().page_cache_bytes(), filled / 10);
  // The same rows, read again from the file.
  EXPECT_EQ(store_test::query_int(connection(), sum), 4000 * 4001 / 2);
  EXPECT_GT(connection().page_cache_bytes(), filled / 2);
  // Inside a transaction the pages it holds stay valid.
  {
    auto transaction = connection().begin(TransactionKind::Immediate);
    ASSERT_TRUE(transaction);
    // The rows 1 to 10 become 2 to 11, next to the row that was 11 already, which gives the sum 65
    // + 11 = 76 below. Releasing the cache must not lose these uncommitted pages.
    store_test::exec(connection(), "UPDATE t SET n = n + 1 WHERE n <= 10");
    connection().release_page_cache();
    EXPECT_EQ(store_test::query_int(connection(), "SELECT SUM(n) FROM t WHERE n <= 11"),
              2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 11);
  }
  // The transaction ended without a commit, so the sum is the original again and not 10 higher.
  EXPECT_EQ(store_test::query_int(connection(), sum), 4000 * 4001 / 2);
}

// SQLite compiles the first statement and hands back the rest of the text, so without a check the
// second SELECT would be dropped silently.
TEST_F(SqliteTest, TextWithTwoStatementsIsRefused) {
  auto statement = connection().prepare("SELECT 1; SELECT 2");
  ASSERT_FALSE(statement);
}

// A query that yields nothing is an error for step_row, with a kind of its own, so callers can
// tell it from a failing database.
TEST_F(SqliteTest, SingleRowQueryWithoutRowFails) {
  auto statement = connection().prepare("SELECT 1 WHERE 0");
  ASSERT_TRUE(statement);
  auto row = statement->step_row();
  ASSERT_FALSE(row);
  EXPECT_EQ(row.error().kind(), SqliteErrorKind::NoRows);
}

// The table is created outside the transactions and so survives the rollback. The final count of 1
// is the row 2 alone.
TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
  store_test::exec(connection(), "CREATE TABLE t (n INTEGER)");
  {
    auto transaction = connection().begin(TransactionKind::Immediate);
    ASSERT_TRUE(transaction);
    store_test::exec(connection(), "INSERT INTO t VALUES (1)");
    EXPECT_FALSE(connection().is_autocommit());
  }
  EXPECT_TRUE(connection().is_autocommit());
  EXPECT_EQ(store_test::query_int(connection(), "SELECT COUNT(*) FROM t"), 0);
  {
    auto transaction = connection().begin(TransactionKind::Deferred);
    ASSERT_TRUE(transaction);
    store_test::exec(connection(), "INSERT INTO t VALUES (2)");
    ASSERT_TRUE(transaction->commit());
  }
  EXPECT_EQ(store_test::query_int(connection(), "SELECT COUNT(*) FROM t"), 1);
}

// SQLite refuses to close over statements that are not finalised, so close must first empty the
// cache.
TEST_F(SqliteTest, CloseSucceedsWithCachedStatements) {
  {
    auto statement = connection().prepare("SELECT 1");
    ASSERT_TRUE(statement);
    ASSERT_TRUE(statement->step_row());
  }
  ASSERT_EQ(connection().cached_statement_count(), 1u);
  auto closed = connection().close();
  EXPECT_TRUE(closed) << closed.error().message();
}

TEST_F(SqliteTest, CloseIsRefusedOverALentStatementAndAStatementMayOutliveItsConnection) {
  // Held in an optional so that the test can choose the moment when the statement is given back.
  std::optional<Statement> lent(*connection().prepare("SELECT 1"));
  auto refused = connection().close();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), SqliteErrorKind::Sqlite);
  EXPECT_EQ(refused.error().code(), 5); // SQLITE_BUSY
  EXPECT_EQ(refused.error().message(), "cannot close the database: 1 statement is still in use");
  // Still open and working.
  ASSERT_TRUE(lent->step_row());
  EXPECT_EQ(store_test::query_int(connection(), "SELECT 2"), 2);

  // Dropping the connection itself cannot be refused: the statement given back later
  // is finalised, not put into freed memory (the sanitizer build would see that).
  connection_.reset();
  lent.reset();
}

// The refused close must not spoil the connection: once both statements are back in the cache, a
// second close goes through.
TEST_F(SqliteTest, CloseSucceedsOnceTheLentStatementsAreBack) {
  {
    auto first = connection().prepare("SELECT 1");
    auto second = connection().prepare("SELECT 2");
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(connection().close());
  }
  auto closed = connection().close();
  EXPECT_TRUE(closed) << closed.error().message();
}

TEST(SqliteOpen, PathHoldingNulIsRefused) {
  // The explicit length of 11 keeps the part after the NUL; built from the bare literal, the
  // string would end at /tmp/a. SQLite's C interface would cut the path there as well and open
  // another file.
  auto opened = Connection::open(std::string("/tmp/a\0b.db", 11), OpenFlags::ReadWriteCreate);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), SqliteErrorKind::InvalidPath);
}

// The file must still be absent afterwards, since an empty one left behind would later pass for a
// new database.
TEST(SqliteOpen, ReadOnlyNeverCreatesTheFile) {
  TempDir dir;
  auto opened = Connection::open(dir / "absent.db", OpenFlags::ReadOnly);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), SqliteErrorKind::Sqlite);
  EXPECT_FALSE(std::filesystem::exists(dir / "absent.db"));
}

} // namespace
} // namespace tembro_library::db
