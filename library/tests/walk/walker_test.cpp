/*
 * Builds small directory trees on the real file system, runs walk_tree over them and checks which
 * folders, links, files and errors it reports, and in what order. Where a test needs failures or a
 * count of open listings, a wrapping source sits between the walk and the system one; its streams
 * share the wrapper's counters, raising them when created and lowering them when destroyed. A
 * helper sorts the reported items by kind so that tests can compare whole sets of paths. Failures
 * and limits have to be set on the wrapper before the walk starts.
 */
#include <tembro_library/walk/walker.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store_test_support.hpp"

namespace tembro_library::walk {
namespace {

namespace fs = std::filesystem;

// Parent folders come first because an ofstream does not create them; the single byte only makes
// the file exist.
void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// Counts the folders open at once, and fails chosen folders, over the real file system.
class ProbeSource final : public DirectorySource {
 public:
  std::set<fs::path> fail_open;       // opening fails with "Permission denied"
  std::map<fs::path, int> fail_after; // listing fails after this many entries
  // Streams alive right now. Back at zero after a walk means that every listing was closed.
  std::size_t open_now = 0;
  std::size_t most_open = 0;

  tl::expected<std::unique_ptr<DirectoryStream>, std::error_code>
  open(const fs::path& folder) override {
    if (fail_open.contains(folder))
      return tl::unexpected(std::make_error_code(std::errc::permission_denied));
    // The real folder is opened before the counting stream is built, so a failed opening never
    // changes the counters.
    auto stream = system_source().open(folder);
    if (!stream) return tl::unexpected(stream.error());
    // A folder without an entry gets -1, which never reaches zero and so means no limit.
    const auto limit = fail_after.find(folder);
    return std::make_unique<Stream>(*this, std::move(*stream),
                                    limit == fail_after.end() ? -1 : limit->second);
  }

 private:
  // Forwards to the real stream until its allowance runs out. It keeps a reference to the source,
  // which must outlive it.
  class Stream final : public DirectoryStream {
   public:
    Stream(ProbeSource& owner, std::unique_ptr<DirectoryStream> inner, int fail_after)
        : owner_(owner), inner_(std::move(inner)), left_(fail_after) {
      // The increment happens inside the call, so the peak includes the stream being opened.
      owner_.most_open = std::max(owner_.most_open, ++owner_.open_now);
    }
    ~Stream() override { --owner_.open_now; }
    tl::expected<std::optional<DirEntry>, std::error_code> next() override {
      // Checked before reading: with a limit of 2, two entries come through and the third call
      // fails, as does each later one.
      if (left_ == 0) return tl::unexpected(std::make_error_code(std::errc::io_error));
      auto entry = inner_->next();
      // The outer test skips errors and the inner one skips the end of the listing. The "." and
      // ".." names are passed on without using up the allowance, so a limit counts real entries
      // only.
      if (entry && *entry && (*entry)->name != "." && (*entry)->name != ".." && left_ > 0) --left_;
      return entry;
    }

   private:
    ProbeSource& owner_;
    std::unique_ptr<DirectoryStream> inner_;
    int left_;
  };
};

struct Walked {
  std::vector<fs::path> folders, links, others;
  std::vector<std::pair<fs::path, std::error_code>> errors;
  std::vector<fs::path> order; // every item's path in walk order
};

// Collects items by kind and also in one combined order. The result of walk_tree is dropped here,
// so tests about stopping call it directly.
Walked walk(const fs::path& root, DirectorySource& source, WalkOptions options = {}) {
  Walked walked;
  walk_tree(
      root, source,
      [&](const WalkItem& item) {
        walked.order.push_back(item.path);
        switch (item.kind) {
        case WalkItem::Kind::Folder:
          walked.folders.push_back(item.path);
          break;
        case WalkItem::Kind::Link:
          walked.links.push_back(item.path);
          break;
        case WalkItem::Kind::Other:
          walked.others.push_back(item.path);
          break;
        case WalkItem::Kind::Error:
          walked.errors.emplace_back(item.path, item.error);
          break;
        }
      },
      options);
  return walked;
}

// Drops order and duplicates, for checks where sibling order is not fixed.
std::set<fs::path> as_set(const std::vector<fs::path>& paths) {
  return {paths.begin(), paths.end()};
}

TEST(WalkTree, DeepTreeIsWalkedWithinTheOpenFolderBound) {
  store_test::TempDir dir;
  // 25 levels deep, a file and a side folder with a file at every level: deeper than
  // the bound, so upper folders must be read ahead and closed while the walk goes on.
  std::set<fs::path> files;
  fs::path level = dir.path();
  for (int depth = 0; depth < 25; ++depth) {
    level /= "d" + std::to_string(depth);
    touch(level / "song.mp3");
    touch(level / "side" / "other.flac");
    touch(level / "zz_after.txt");
    files.insert(level / "song.mp3");
    files.insert(level / "side" / "other.flac");
    files.insert(level / "zz_after.txt");
  }
  ProbeSource source;
  const Walked walked = walk(dir.path(), source, WalkOptions{10});
  EXPECT_EQ(as_set(walked.others), files);
  // Two folders per level, "d" and "side", give 25 * 2 = 50; the starting folder is not reported.
  // This counts the vector, so a folder reported twice would show.
  EXPECT_EQ(walked.folders.size(), 50u);
  EXPECT_TRUE(walked.errors.empty());
  EXPECT_LE(source.most_open, 10u);
  EXPECT_EQ(source.open_now, 0u);
}

TEST(WalkTree, FolderEntriesFollowTheirFolder) {
  store_test::TempDir dir;
  touch(dir / "a" / "b" / "c.mp3");
  touch(dir / "a" / "d.mp3");
  const Walked walked = walk(dir.path(), system_source());
  // Index in walk order; smaller means reported earlier.
  auto at = [&](const fs::path& path) {
    return std::find(walked.order.begin(), walked.order.end(), path) - walked.order.begin();
  };
  EXPECT_LT(at(dir / "a"), at(dir / "a" / "b"));
  EXPECT_LT(at(dir / "a" / "b"), at(dir / "a" / "b" / "c.mp3"));
  EXPECT_LT(at(dir / "a"), at(dir / "a" / "d.mp3"));
}

TEST(WalkTree, AFolderThatCannotBeOpenedIsAnErrorAndTheRestIsWalked) {
  store_test::TempDir dir;
  touch(dir / "locked" / "hidden.mp3");
  touch(dir / "open" / "seen.mp3");
  ProbeSource source;
  // The folder is readable on disk and only the probe refuses it, so the test does not depend on
  // file permissions.
  source.fail_open.insert(dir / "locked");
  const Walked walked = walk(dir.path(), source);
  // ASSERT rather than EXPECT, because the next lines index the first error.
  ASSERT_EQ(walked.errors.size(), 1u);
  EXPECT_EQ(walked.errors[0].first, dir / "locked");
  EXPECT_EQ(walked.errors[0].second, std::errc::permission_denied);
  EXPECT_EQ(as_set(walked.others), (std::set<fs::path>{dir / "open" / "seen.mp3"}));
}

TEST(WalkTree, AListingThatFailsMidwayKeepsWhatItGaveAndTheWalkGoesOn) {
  store_test::TempDir dir;
  for (int i = 0; i < 5; ++i)
    touch(dir / "broken" / ("f" + std::to_string(i) + ".mp3"));
  touch(dir / "fine" / "g.mp3");
  ProbeSource source;
  // Two of the five files are listed before the failure. Which two depends on the file system, so
  // only their number is checked below.
  source.fail_after[dir / "broken"] = 2;
  const Walked walked = walk(dir.path(), source);
  ASSERT_EQ(walked.errors.size(), 1u);
  EXPECT_EQ(walked.errors[0].first, dir / "broken");
  EXPECT_EQ(walked.errors[0].second, std::errc::io_error);
  std::size_t from_broken = 0;
  // Each comparison adds 0 or 1.
  for (const fs::path& path : walked.others)
    from_broken += path.parent_path() == dir / "broken";
  EXPECT_EQ(from_broken, 2u);
  EXPECT_TRUE(std::count(walked.others.begin(), walked.others.end(), dir / "fine" / "g.mp3"));
}

TEST(WalkTree, LinksAreReportedAndNeverFollowed) {
  store_test::TempDir dir;
  touch(dir / "real" / "a.mp3");
  fs::create_directory_symlink(dir / "real", dir / "to_real");
  fs::create_directory_symlink(dir.path(), dir / "real" / "loop"); // would walk forever
  // The target does not exist, yet the link is expected among the links and not as an error.
  fs::create_symlink(dir / "nowhere", dir / "dangling.mp3");
  const Walked walked = walk(dir.path(), system_source());
  EXPECT_EQ(as_set(walked.links),
            (std::set<fs::path>{dir / "to_real", dir / "real" / "loop", dir / "dangling.mp3"}));
  EXPECT_EQ(as_set(walked.others), (std::set<fs::path>{dir / "real" / "a.mp3"}));
  // Links to folders must not appear here, only the real folder.
  EXPECT_EQ(as_set(walked.folders), (std::set<fs::path>{dir / "real"}));
}

TEST(WalkTree, AStartingFolderThatCannotBeOpenedIsOneError) {
  store_test::TempDir dir;
  // Nothing creates this path, so the very first opening fails and the error carries the starting
  // path itself.
  const Walked walked = walk(dir / "absent", system_source());
  ASSERT_EQ(walked.errors.size(), 1u);
  EXPECT_EQ(walked.errors[0].first, dir / "absent");
  EXPECT_EQ(walked.errors[0].second, std::errc::no_such_file_or_directory);
  EXPECT_TRUE(walked.others.empty());
}

TEST(WalkTree, AStopEndsTheWalkThereAndClosesEveryListing) {
  store_test::TempDir dir;
  fs::path level = dir.path();
  for (int depth = 0; depth < 15; ++depth) {
    level /= "d" + std::to_string(depth);
    touch(level / "song.mp3");
    touch(level / "side" / "other.flac");
  }
  ProbeSource source;
  std::size_t seen = 0;
  const auto count = [&](const WalkItem&) { ++seen; };
  // Never stopping walks it all: 30 folders and 30 files.
  EXPECT_TRUE(walk_tree(dir.path(), source, count, WalkOptions{4, [] { return false; }}));
  EXPECT_EQ(seen, 60u);

  seen = 0;
  // The stop condition reads the counter that the callback raises. Exactly 7 items means it is
  // asked again before each further item.
  EXPECT_FALSE(walk_tree(dir.path(), source, count, WalkOptions{4, [&] { return seen >= 7; }}));
  EXPECT_EQ(seen, 7u);
  // The walk ended with folders unfinished, so this shows that their streams were destroyed too.
  EXPECT_EQ(source.open_now, 0u);

  seen = 0;
  // A stop that is true from the start must prevent even the first item.
  EXPECT_FALSE(walk_tree(dir.path(), source, count, WalkOptions{4, [] { return true; }}));
  EXPECT_EQ(seen, 0u);
}

} // namespace
} // namespace tembro_library::walk
