#include <tembro_library/indexer/index_batch.hpp>

#include <sched.h>

#include <future>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <tembro_library/covers/cover_store.hpp>

#include "../e2e/scan_fixtures.hpp"

namespace tembro_library::indexer {
namespace {

namespace fs = std::filesystem;
using scan_fixtures::SongRecipe;
using tembro_core::logging::Level;

TEST(ParseNumber, Cases) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::uint32_t> expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"3/12", 3},
      {" 07 ", 7},
      {"\u00a007\u3000", 7},
      {"+2", 2},
      {"0", std::nullopt},
      {"A1", std::nullopt},
      {"1/0", 1},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-3", std::nullopt},
      {"0/5", std::nullopt},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"1 2", std::nullopt},
      {"++4", std::nullopt},
      {"007", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("<none>"));
    EXPECT_EQ(parse_number(c.text), c.expected);
  }
}

TEST(WorkerCount, IsTheSmallerOfProcessorsAndFiles) {
  EXPECT_EQ(worker_count(3, 8), 3u);
  EXPECT_EQ(worker_count(100, 8), 8u);
  EXPECT_EQ(worker_count(100, 1), 1u);
  EXPECT_EQ(worker_count(100, 0), 1u); // a system that reports no count has one
  EXPECT_EQ(worker_count(0, 8), 0u);
}

TEST(WorkerCount, ReadersOutnumberTheProcessorsUpToACap) {
  struct Case {
    std::size_t processors;
    std::size_t readers;
  };
  const Case cases[] = {
      {0, kReadersPerProcessor}, // a system that reports no count has one
      {1, kReadersPerProcessor},
      {4, 4 * kReadersPerProcessor},
      {kMostReaders / kReadersPerProcessor + 1, kMostReaders},
      {kMostReaders + 8, kMostReaders + 8}, // never fewer readers than processors
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.processors);
    EXPECT_EQ(reader_count(c.processors), c.readers);
  }
  // The pool a task reads with has that many readers.
  CoverContext context({}, {});
  EXPECT_EQ(context.pool().size(), reader_count(available_processors()));
}

// Submitters wait for room under the bound, and a job heavier than the bound still gets
// in once nothing waits before it; nothing is lost or reordered on the way.
// The count follows the affinity mask, not the machine: a thread kept to one processor,
// then to two when it may have them, sees that many.
TEST(WorkerCount, AvailableProcessorsFollowTheAffinityMask) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) allowed.push_back(cpu);
  ASSERT_FALSE(allowed.empty());
  EXPECT_EQ(available_processors(), allowed.size());
  for (const std::size_t keep : {std::size_t{1}, std::size_t{2}}) {
    if (keep > allowed.size()) continue;
    std::size_t seen = 0;
    std::thread kept([&] {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (std::size_t i = 0; i < keep; ++i)
        CPU_SET(allowed[i], &some);
      if (::sched_setaffinity(0, sizeof some, &some) == 0) seen = available_processors();
    });
    kept.join();
    EXPECT_EQ(seen, keep);
  }
}

TEST(WorkerPool, ABoundedPoolRunsEveryJobInTheOrderHandedOver) {
  std::mutex mutex;
  std::vector<int> ran;
  {
    WorkerPool pool(1, base::ThreadName{"tembro-test-pool", "tembro-test"}, 3);
    for (int i = 0; i < 300; ++i) {
      pool.submit(
          [&, i] {
            std::lock_guard lock(mutex);
            ran.push_back(i);
          },
          i % 10 == 0 ? 100 : 1);
    }
    // The pool drops what has not started when it goes, so the test waits for a last job.
    std::promise<void> done;
    pool.submit([&] { done.set_value(); });
    done.get_future().wait();
  }
  std::vector<int> expected(300);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(ran, expected);
}

TEST(ScannedSong, CarriesTheRowFieldsOfTheRecord) {
  tags::TagRecord record;
  record.title = "T";
  record.artist = "Ar";
  record.album = "Al";
  record.album_artist = "AA";
  record.lyrics = "la";
  record.timeline = "0:01 Intro";
  record.track_no = "3/12";
  record.disc_no = "x";
  record.genre = "not carried";
  record.duration = 1500;
  record.file_mtime = 1234;
  record.file_size = 99;
  const ScannedSong song = scanned_song("/m/a.mp3", record, "abc");
  EXPECT_EQ(song.path, fs::path("/m/a.mp3"));
  EXPECT_EQ(song.title, "T");
  EXPECT_EQ(song.album_artist, "AA");
  EXPECT_EQ(song.timeline, "0:01 Intro");
  EXPECT_EQ(song.cover_hash, "abc");
  EXPECT_EQ(song.track_no, 3u);
  EXPECT_EQ(song.disc_no, std::nullopt);
  EXPECT_DOUBLE_EQ(song.duration, 1.5);
  EXPECT_EQ(song.modified, 1234);
  EXPECT_EQ(song.size, 99u);
}

class ReadChunk : public ::testing::Test {
 protected:
  fs::path covers() const { return dir_ / "covers"; }
  std::string hash_of(const scan_fixtures::Bytes& picture) const {
    return covers::content_hash(picture);
  }

  // Ten copies of one song file: one album whose songs all carry the same picture.
  std::vector<fs::path> album_of_ten(const std::string& extension,
                                     const scan_fixtures::Bytes& picture) {
    const fs::path first = scan_fixtures::make_song(dir_ / ("album/01." + extension),
                                                    SongRecipe{.title = "One", .cover = picture});
    std::vector<fs::path> files{first};
    for (int i = 2; i <= 10; ++i) {
      files.push_back(dir_ / "album" / (std::to_string(i) + "." + extension));
      fs::copy_file(first, files.back());
    }
    return files;
  }

  store_test::TempDir dir_;
};

TEST_F(ReadChunk, ResultsComeInFileOrderAndAMissingFileIsNotLogged) {
  store_test::LogCapture log;
  const fs::path a = scan_fixtures::make_song(dir_ / "a.flac", SongRecipe{.title = "A"});
  const fs::path c = scan_fixtures::make_song(dir_ / "c.mp3", SongRecipe{.title = "C"});
  CoverContext context(covers(), {});
  const std::vector<FileResult> results = read_chunk({a, dir_ / "b.mp3", c}, context);
  ASSERT_EQ(results.size(), 3u);
  ASSERT_TRUE(std::holds_alternative<ReadSong>(results[0]));
  EXPECT_EQ(std::get<ReadSong>(results[0]).song.title, "A");
  EXPECT_TRUE(std::holds_alternative<NotFound>(results[1]));
  ASSERT_TRUE(std::holds_alternative<ReadSong>(results[2]));
  EXPECT_EQ(std::get<ReadSong>(results[2]).song.title, "C");
  EXPECT_TRUE(log.messages(Level::Warn, "tembro_library::indexer").empty());
}

TEST_F(ReadChunk, AFileThatCannotBeParsedIsUnreadableWithOneWarning) {
  store_test::LogCapture log;
  scan_fixtures::write_bytes(dir_ / "garbage.flac", scan_fixtures::Bytes(4000, 0x5a));
  CoverContext context(covers(), {});
  const std::vector<FileResult> results = read_chunk({dir_ / "garbage.flac"}, context);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Unreadable>(results[0]));
  const auto warnings = log.messages(Level::Warn, "tembro_library::indexer");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("could not read " + (dir_ / "garbage.flac").string() + ": "))
      << warnings[0];
}

TEST_F(ReadChunk, ASharedNewPictureIsStoredOnceAndEverySongCarriesIt) {
  const scan_fixtures::Bytes picture = scan_fixtures::jpeg_picture(64, 48, 1);
  const std::vector<fs::path> files = album_of_ten("mp3", picture);
  CoverContext context(covers(), {});
  const std::vector<FileResult> results = read_chunk(files, context);
  std::size_t records = 0;
  for (const FileResult& result : results) {
    const ReadSong& read = std::get<ReadSong>(result);
    EXPECT_EQ(read.song.cover_hash, hash_of(picture));
    if (read.cover) {
      ++records;
      EXPECT_EQ(read.cover->width, 64u);
      EXPECT_EQ(read.cover->height, 48u);
    }
  }
  EXPECT_EQ(records, 1u);
  EXPECT_TRUE(covers::cover_files_exist(covers(), hash_of(picture)));
  EXPECT_TRUE(context.known().contains(hash_of(picture)));
  // The readers that met it side by side waited for one reader's hash.
  EXPECT_EQ(context.hashed(), 1u);
}

// A picture met again among the last few distinct ones is found by its bytes, not hashed
// again; pictures of one size that differ in one byte, and more distinct ones than are
// kept, each still get their own hash.
TEST_F(ReadChunk, APictureMetAgainSoonIsComparedNotHashedAndLookalikesKeepTheirHashes) {
  const scan_fixtures::Bytes first = scan_fixtures::jpeg_picture(40, 30, 3);
  scan_fixtures::Bytes lookalike = first;
  lookalike[lookalike.size() / 2] ^= 0x01;
  std::vector<scan_fixtures::Bytes> pictures{first, lookalike};
  for (int seed = 4; pictures.size() < kRecentPictures + 2; ++seed)
    pictures.push_back(scan_fixtures::jpeg_picture(40, 30, seed));
  const struct {
    const char* name;
    std::vector<std::size_t> order; // indexes into pictures, one song each
    std::size_t hashed;
  } cases[] = {
      {"an album of one picture", {0, 0, 0, 0, 0}, 1},
      {"two lookalikes in turn", {0, 1, 0, 1, 1, 0}, 2},
      {"more distinct pictures than are kept, round twice",
       {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5},
       2 * pictures.size()},
  };
  // One song made per picture; the songs of each case are copies of them.
  std::vector<fs::path> made;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    made.push_back(scan_fixtures::make_song(dir_ / ("picture" + std::to_string(i) + ".flac"),
                                            SongRecipe{.title = "S", .cover = pictures[i]}));
  }
  int copies = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<fs::path> files;
    for (const std::size_t index : c.order) {
      files.push_back(dir_ / ("song" + std::to_string(copies++) + ".flac"));
      fs::copy_file(made.at(index), files.back());
    }
    CoverContext context(covers(), {});
    // One file after another, as one reader meets them.
    std::vector<FileResult> results;
    for (const fs::path& file : files)
      results.push_back(read_chunk({file}, context).at(0));
    for (std::size_t i = 0; i < results.size(); ++i) {
      EXPECT_EQ(std::get<ReadSong>(results[i]).song.cover_hash, hash_of(pictures.at(c.order[i])))
          << "song " << i;
    }
    EXPECT_EQ(context.hashed(), c.hashed);
  }
}

TEST_F(ReadChunk, AnUndecodablePictureIsSkippedWithOneWarningForTheWholeTask) {
  store_test::LogCapture log;
  // The picture of a Vorbis comment is taken as it is; these bytes decode as nothing.
  const scan_fixtures::Bytes broken = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<fs::path> files = album_of_ten("ogg", broken);
  CoverContext context(covers(), {});
  const std::vector<FileResult> results = read_chunk(files, context);
  for (const FileResult& result : results) {
    const ReadSong& read = std::get<ReadSong>(result);
    EXPECT_EQ(read.song.cover_hash, std::nullopt);
    EXPECT_FALSE(read.cover.has_value());
  }
  const auto warnings = log.messages(Level::Warn, "tembro_library::indexer");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("cover of ")) << warnings[0];
  EXPECT_NE(warnings[0].find("cannot process cover image: "), std::string::npos) << warnings[0];
  EXPECT_TRUE(context.failed().contains(hash_of(broken)));
}

// The files are written apart from the computing; a file that cannot be placed still
// fails the picture for the whole task, with one warning that names it.
TEST_F(ReadChunk, APictureWhoseFileCannotBeWrittenIsSkippedWithOneWarning) {
  store_test::LogCapture log;
  const scan_fixtures::Bytes picture = scan_fixtures::jpeg_picture(64, 64, 5);
  const std::vector<fs::path> files = album_of_ten("flac", picture);
  // A folder stands where the 256 file should go.
  const fs::path small =
      covers::cover_file_path(covers(), hash_of(picture), covers::CoverSize::Small).value();
  fs::create_directories(small);
  CoverContext context(covers(), {});
  const std::vector<FileResult> results = read_chunk(files, context);
  for (const FileResult& result : results) {
    const ReadSong& read = std::get<ReadSong>(result);
    EXPECT_EQ(read.song.cover_hash, std::nullopt);
    EXPECT_FALSE(read.cover.has_value());
  }
  const auto warnings = log.messages(Level::Warn, "tembro_library::indexer");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("cover of ")) << warnings[0];
  EXPECT_NE(warnings[0].find("cannot write cover file " + small.string() + ": "), std::string::npos)
      << warnings[0];
  EXPECT_TRUE(context.failed().contains(hash_of(picture)));
  EXPECT_FALSE(context.known().contains(hash_of(picture)));
}

TEST_F(ReadChunk, AKnownPictureIsStoredAgainOnlyWhenItsCacheFilesAreGone) {
  const scan_fixtures::Bytes picture = scan_fixtures::jpeg_picture(32, 32, 2);
  const fs::path song =
      scan_fixtures::make_song(dir_ / "song.flac", SongRecipe{.title = "S", .cover = picture});
  const std::string hash = hash_of(picture);

  {
    // Known to the database, files present: the hash without a record.
    ASSERT_TRUE(covers::store(covers(), picture).has_value());
    CoverContext context(covers(), {hash});
    const ReadSong read = std::get<ReadSong>(read_chunk({song}, context).at(0));
    EXPECT_EQ(read.song.cover_hash, hash);
    EXPECT_FALSE(read.cover.has_value());
  }
  {
    // Known to the database, files deleted: stored again, with a record for the writer.
    fs::remove_all(covers());
    CoverContext context(covers(), {hash});
    const ReadSong read = std::get<ReadSong>(read_chunk({song}, context).at(0));
    EXPECT_EQ(read.song.cover_hash, hash);
    ASSERT_TRUE(read.cover.has_value());
    EXPECT_EQ(read.cover->hash, hash);
    EXPECT_TRUE(covers::cover_files_exist(covers(), hash));
  }
}

// A picture the library knows, with both cache files, costs its hash: the bytes are
// never decoded. These bytes would fail to decode, yet every song gets their hash and
// nothing is warned or marked failed.
TEST_F(ReadChunk, AKnownPictureWithItsFilesIsNotDecoded) {
  store_test::LogCapture log;
  const scan_fixtures::Bytes undecodable = {0xFF, 0xD8, 0xFF, 0xE0, 9, 8, 7, 6, 5, 4, 3, 2};
  const std::vector<fs::path> files = album_of_ten("ogg", undecodable);
  const std::string hash = hash_of(undecodable);
  fs::create_directories(covers());
  for (const covers::CoverSize size : {covers::CoverSize::Small, covers::CoverSize::Large})
    scan_fixtures::write_bytes(*covers::cover_file_path(covers(), hash, size), {1, 2, 3});
  CoverContext context(covers(), {hash});
  for (const FileResult& result : read_chunk(files, context)) {
    const ReadSong& read = std::get<ReadSong>(result);
    EXPECT_EQ(read.song.cover_hash, hash);
    EXPECT_FALSE(read.cover.has_value());
  }
  EXPECT_TRUE(log.messages(Level::Warn, "tembro_library::indexer").empty());
  EXPECT_TRUE(context.failed().empty());
}

} // namespace
} // namespace tembro_library::indexer
