// Mutated copies of real tagged files, read for a few seconds under the sanitizers: every
// read must end in a record that keeps the record's invariants or in an error, never in
// a crash, a leak or undefined behaviour.
#include <tembro_library/tags/reader.hpp>

#include <chrono>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include <base/testing/mutate.hpp>

#include "audio_fixtures.hpp"
#include "taglib_writers.hpp"

namespace {

using namespace tembro_library::tags;
using fixtures::Bytes;
namespace fs = std::filesystem;

// ASSERT_* returns from this helper alone, so the caller has to look for a fatal failure itself. A
// field with nothing to say must be nullopt; an empty string breaks the rule.
void expect_invariants(const TagRecord& r) {
  const std::optional<std::string>* single[] = {
      &r.title,       &r.artist,    &r.album,      &r.album_artist, &r.track_no,
      &r.track_total, &r.disc_no,   &r.disc_total, &r.year,         &r.genre,
      &r.composer,    &r.publisher, &r.copyright,  &r.bpm,          &r.grouping};
  for (const std::optional<std::string>* field : single) {
    if (!*field) continue;
    ASSERT_FALSE((*field)->empty());
    // The length 3 is needed because the literal starts with a NUL: without it the string would be
    // built empty and the search would match nothing.
    ASSERT_EQ((*field)->find_first_of(std::string("\0\r\n", 3)), std::string::npos);
  }
  // These three fields may span lines, so a line feed is allowed here and just NUL and carriage
  // return are refused.
  for (const std::optional<std::string>* field : {&r.comment, &r.lyrics, &r.timeline}) {
    if (!*field) continue;
    ASSERT_FALSE((*field)->empty());
    ASSERT_EQ((*field)->find_first_of(std::string("\0\r", 2)), std::string::npos);
  }
  if (r.cover) {
    ASSERT_LE(r.cover->data.size(), kMaxCoverBytes);
  }
}

TEST(TagReaderFuzz, MutatedFilesNeverCrashAndKeepTheRecordInvariants) {
  fixtures::TempDir dir;
  fixtures::TagValues values;
  values.title = "Fuzz Title";
  values.artist = "Artist";
  values.album = "Album";
  values.track = "1";
  values.track_total = "9";
  values.comment = "comment";
  values.lyrics = "line\nline";
  values.timeline = "[00:01] t";
  values.compilation = true;
  values.cover = fixtures::jpeg_picture(16, 16);

  std::vector<std::pair<std::string, Bytes>> seeds;
  for (const char* extension : {"mp3", "flac", "m4a", "ogg", "opus", "wav"}) {
    const fs::path song = fixtures::make_sine(dir.path(), std::string("seed.") + extension, 0.3);
    fixtures::write_tags(song, values);
    seeds.emplace_back(extension, fixtures::read_bytes(song));
  }
  // Here ffmpeg writes the ID3v2 tag itself, through the extra arguments, in place of write_tags.
  const fs::path aac = fixtures::make_sine(dir.path(), "seed.aac", 0.3,
                                           {"-write_id3v2", "1", "-metadata", "title=t"});
  seeds.emplace_back("aac", fixtures::read_bytes(aac));
  // An old-version tag with unsynchronisation and a compressed frame before MP3 audio.
  const Bytes raw_audio = fixtures::read_bytes(fixtures::make_sine(dir.path(), "raw.mp3", 0.3));
  // The TPE1 text inflates to 3 bytes, the encoding byte and "ab", which is the size stored in
  // front of the zlib stream. 0x80 is the compression flag of ID3v2.3.
  Bytes v3 = fixtures::id3_tag(
      3,
      {{"TIT2", fixtures::text_body("\xFF\xFF", 0)},
       {"TPE1",
        fixtures::concat({Bytes{0, 0, 0, 3}, fixtures::zlib_stored(fixtures::text_body("ab", 0))}),
        0, 0x80}});
  seeds.emplace_back("mp3", fixtures::concat({v3, raw_audio}));

  // TEMBRO_FUZZ_SECONDS and TEMBRO_FUZZ_SEED run a longer or different search by hand.
  const char* seconds = std::getenv("TEMBRO_FUZZ_SECONDS");
  const char* seed_text = std::getenv("TEMBRO_FUZZ_SEED");
  // With the fixed default seed the random sequence is the same on every run, though the clock
  // still decides how much of it is used.
  std::mt19937 random(seed_text ? static_cast<unsigned>(std::stoul(seed_text)) : 20240611u);
  const int budget = seconds ? std::stoi(seconds) : 4;
  // By default the loop ends at 4000 reads or 4 seconds, whichever comes first; a given number of
  // seconds leaves the clock as the practical bound.
  const int max_reads = seconds ? INT32_MAX : 4000;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(budget);
  int reads = 0;
  for (; reads < max_reads && std::chrono::steady_clock::now() < deadline; ++reads) {
    const auto& [extension, seed] = seeds[random() % seeds.size()];
    // Mutating a copy keeps the seed intact, so changes do not pile up from one read to the next.
    Bytes bytes = seed;
    // Tags and headers of audio files reach further than a picture's.
    base::testing::mutate(bytes, random, {.head = 4096, .max_erase = 256});
    const fs::path path = dir / ("case." + extension);
    fixtures::write_bytes(path, bytes);
    auto record = read_tags(path);
    if (record) {
      expect_invariants(*record);
      // The bytes are saved beside the temporary folder, not in it, because the folder is removed
      // when the test returns.
      if (::testing::Test::HasFatalFailure()) {
        fixtures::write_bytes(dir.path().parent_path() / "tembro-fuzz-failure.bin", bytes);
        return;
      }
    } else {
      EXPECT_FALSE(record.error().message().empty());
      // An error is a valid outcome, but not one of kind Panicked.
      EXPECT_NE(record.error().kind(), TagErrorKind::Panicked) << record.error().debug_text();
    }
  }
  // Fails a run that hardly read anything and so proved little.
  EXPECT_GT(reads, 100);
  std::printf("%d mutated files read\n", reads);
}

} // namespace
