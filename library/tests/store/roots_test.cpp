/*
 * Checks the rules for watched roots and excluded paths. The set of roots is kept free of nesting:
 * a root inside a recorded one is refused, and a new parent takes the place of the roots it
 * covers. Paths are matched by a key that ignores a trailing slash. Seeding derives the first
 * roots from the folders already stored.
 */
#include <tembro_library/store/roots.hpp>

#include "store_test_support.hpp"

#include <tembro_library/store/categories.hpp>

#include <gtest/gtest.h>

namespace tembro_library::store {
namespace {

using store_test::exec;
using store_test::query_rows;

class RootWrites : public store_test::StoreFixture {
 protected:
  std::vector<std::string> stored() { return root_paths(db()).value(); }
};

TEST_F(RootWrites, RootsInsideRecordedRootsAreRefused) {
  EXPECT_TRUE(add_root_row(db(), "/music").value());
  EXPECT_FALSE(add_root_row(db(), "/music/rock").value());
  EXPECT_FALSE(add_root_row(db(), "/music/").value());
  // A sibling that only shares a prefix of the text is not inside.
  EXPECT_TRUE(add_root_row(db(), "/musicals").value());
  EXPECT_EQ(stored(), (std::vector<std::string>{"/music", "/musicals"}));
}

TEST_F(RootWrites, ParentReplacesTheRootsInsideIt) {
  ASSERT_TRUE(add_root_row(db(), "/m/a"));
  ASSERT_TRUE(add_root_row(db(), "/m/b"));
  ASSERT_TRUE(add_root_row(db(), "/x"));
  EXPECT_TRUE(add_root_row(db(), "/m").value());
  // The list comes back in path order: /x was recorded before /m.
  EXPECT_EQ(stored(), (std::vector<std::string>{"/m", "/x"}));
}

TEST_F(RootWrites, RemoveFindsTheRootByKey) {
  // Inserted directly so that the row surely holds the trailing slash; comparing the stored text
  // with "/music" would miss it.
  exec(db(), "INSERT INTO watched_roots (path) VALUES ('/music/')");
  EXPECT_TRUE(remove_root(db(), "/music").value());
  EXPECT_FALSE(remove_root(db(), "/music").value());
  EXPECT_TRUE(stored().empty());
}

TEST_F(RootWrites, SeedingMakesTheOutermostFoldersRoots) {
  // The folders go in deepest first, so the result cannot lean on a parent being seen before its
  // children. /elsewhere/x becomes a root itself because no folder above it is stored.
  add_folder("/music/sub/deeper");
  add_folder("/music/sub");
  add_folder("/music");
  add_folder("/elsewhere/x");
  EXPECT_EQ(seed_roots(db()).value(), 2);
  EXPECT_EQ(stored(), (std::vector<std::string>{"/elsewhere/x", "/music"}));
  // With a root recorded, seeding does nothing.
  add_folder("/new");
  EXPECT_EQ(seed_roots(db()).value(), 0);
}

TEST_F(RootWrites, ExclusionsAreRecordedOnce) {
  EXPECT_TRUE(exclude_path(db(), "/m/a.mp3").value());
  // The trailing slash gives the same key, so this is a repeat and the first row stays as it was.
  EXPECT_FALSE(exclude_path(db(), "/m/a.mp3/").value());
  EXPECT_EQ(query_rows(db(), "SELECT path_key, path FROM excluded_paths"),
            std::vector<std::string>{"/m/a.mp3|/m/a.mp3"});
}

TEST_F(RootWrites, UnexcludingDropsOnlyTheExclusionsCoveringThePath) {
  ASSERT_TRUE(exclude_path(db(), "/m/skip"));
  ASSERT_TRUE(exclude_path(db(), "/m/root/inner.mp3"));
  ASSERT_TRUE(exclude_path(db(), "/m/root"));
  // An exclusion covers a path when it is that path or lies above it. /m/skip covers its song and
  // /m/root covers itself, but the exclusion of inner.mp3 below /m/root stays. /m is covered by
  // nothing, though exclusions lie beneath it.
  EXPECT_EQ(unexclude_covering(db(), "/m/skip/song.mp3").value(), 1);
  EXPECT_EQ(unexclude_covering(db(), "/m/root").value(), 1);
  EXPECT_EQ(unexclude_covering(db(), "/m").value(), 0);
  EXPECT_EQ(excluded_keys(db()).value(), std::vector<std::string>{"/m/root/inner.mp3"});
}

} // namespace
} // namespace tembro_library::store
