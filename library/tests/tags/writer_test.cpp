// The write driver's guarantees (the song file changes only by a verified rename; no copy
// is left behind) and the ID3v2 writer's byte layout.
#include <tembro_library/tags/writer.hpp>

#include <signal.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <tembro_library/tags/reader.hpp>
#include <tembro_library/tags/text_rules.hpp>

#include "audio_fixtures.hpp"
#include "taglib_writers.hpp"

#include "tags/detect.hpp"
#include "tags/file_reader.hpp"
#include "tags/id3v2_frames.hpp"
#include "tags/tag_writers.hpp"
#include <taglib/apetag.h>

namespace {

using namespace tembro_library::tags;
using fixtures::Bytes;
using fixtures::RawFrame;
namespace fs = std::filesystem;

// Makes the sine file for an extension on first use and keeps it in a function-level cache, so
// later tests only copy it. The reference returned stays valid because map nodes do not move when
// other extensions are added. The file is shared by the whole run: copy it, never write to it.
const fs::path& sine(const std::string& extension) {
  static fixtures::TempDir dir;
  static std::map<std::string, fs::path> made;
  auto found = made.find(extension);
  if (found == made.end())
    found = made.emplace(extension, fixtures::make_sine(dir.path(), "sine." + extension)).first;
  return found->second;
}

// Reads four little-endian bytes, so 2C 01 00 00 gives 300. The top byte is widened before the
// shift because a value of 0x80 or more would otherwise reach the sign bit of an int. There is no
// range check: the caller must know that at + 4 lies within the buffer.
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// Fixture for the tests below. GoogleTest builds a new object for each test, so each one works in
// a folder of its own and may count the copies left in it.
class TagWriting : public ::testing::Test {
 protected:
  // Gives a real, playable file whose title is "Old" and whose artist is "Artist"; tests below
  // rely on both values. A second call with the same extension and name overwrites the first file,
  // so tests that need several songs at once pass different names.
  fs::path song(const std::string& extension, const std::string& name = "song") {
    const fs::path target = dir_.path() / (name + "." + extension);
    fs::copy_file(sine(extension), target, fs::copy_options::overwrite_existing);
    fixtures::TagValues values;
    values.title = "Old";
    values.artist = "Artist";
    fixtures::write_tags(target, values);
    return target;
  }
  // Writes the bytes as given, with no tags added, for tests that lay out a file by hand.
  fs::path built(const std::string& name, const Bytes& bytes) {
    const fs::path target = dir_.path() / name;
    fixtures::write_bytes(target, bytes);
    return target;
  }
  // Reads the frames through the library's own frame reader. A file that cannot be opened gives no
  // value, so callers assert on the result before they use it.
  std::optional<Id3Tag> frames_of(const fs::path& path) {
    auto reader = open_reader(path);
    return reader ? read_existing_frames(*reader, path) : std::nullopt;
  }
  // Looks at the names directly inside the test folder and not in subfolders; a test that saves in
  // a subfolder has to check temp_path_for itself. A leftover symlink with the suffix counts too,
  // since only the name is compared.
  bool no_temp_files() {
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      if (entry.path().string().ends_with(std::string(kTempSuffix))) return false;
    return true;
  }

  fixtures::TempDir dir_;
};

// An edit that sets the title and leaves the other fields unset. What unset means depends on the
// mode: a replacing save clears such a field, as the artist in the outcome test shows.
TagChanges title(std::string text) {
  TagChanges changes;
  changes.title = std::move(text);
  return changes;
}

// ---------------------------------------------------------------------------------------
// A fault at a random step of many writes: the song file is either exactly as it was or
// the verified new file, and no copy is left behind.

TEST_F(TagWriting, FaultAtAnyStepLeavesTheOriginalOrTheVerifiedNewFile) {
  // The four songs live through all the rounds, so a round starts from whatever the earlier ones
  // left. That is why the original bytes are read again each time.
  const fs::path files[] = {song("mp3", "a"), song("flac", "b"), song("wav", "c"),
                            song("m4a", "d")};
  // A fixed seed gives the same sequence of files, steps and faults on every run, so a failing
  // round can be repeated.
  std::mt19937 random(20261215);
  for (int round = 0; round < 60; ++round) {
    const fs::path& file = files[random() % std::size(files)];
    const Bytes original = fixtures::read_bytes(file);
    // Draws a step from 0 to 5. The range has to match the six entries of the expected table
    // further down, which is indexed by the same number.
    const auto faulty = static_cast<WriteStep>(random() % 6);
    // A fault inside the work (a writer, the tag package) can only come before the rename.
    const bool throws = faulty <= WriteStep::Rename && random() % 5 == 0;
    // The round number makes each title new, so a title left by an earlier round cannot pass for
    // this round's write.
    const std::string wanted = "Title " + std::to_string(round);
    // Returning nothing lets the write go on; returning an error code makes that step fail. The
    // lambda holds references to this round's variables, which is fine because write_tags is done
    // with it before the round ends.
    WriteFault fault = [&](WriteStep step) -> std::optional<std::error_code> {
      if (step != faulty) return std::nullopt;
      if (throws) throw std::runtime_error("fault inside a writer");
      return std::make_error_code(std::errc::io_error);
    };
    SCOPED_TRACE(file.string() + " step " + std::to_string(static_cast<int>(faulty)) +
                 (throws ? " throwing" : ""));
    auto result = write_tags(file, title(wanted), kMergeFill, fault);
    EXPECT_TRUE(no_temp_files());
    auto now = read_tags(file);
    ASSERT_TRUE(now.has_value());
    // This branch comes first because a fault at this step is the one case that must still report
    // success. The new title has to be readable and the reported size has to be that of the file
    // now in place.
    if (faulty == WriteStep::Status && !throws) {
      // The file was replaced: that is a success, with the verified copy's facts.
      ASSERT_TRUE(result.has_value()) << result.error().debug_text();
      EXPECT_EQ(now->title, wanted);
      EXPECT_EQ(result->size, fs::file_size(file));
    } else if (result) {
      ADD_FAILURE() << "a fault reported success";
    } else {
      // The whole file is compared, not just its tags, so a changed audio byte or a moved chunk
      // would show as well.
      EXPECT_EQ(fixtures::read_bytes(file), original);
      if (throws) {
        // An exception thrown inside the work must come back as an error value of its own kind and
        // not leave write_tags.
        EXPECT_EQ(result.error().kind(), TagErrorKind::Panicked);
      } else {
        // The error kind for each step, by step number: a fault at step 1 gives Write, one at step
        // 4 gives Replace. The Status entry is never looked up, since the first branch has already
        // taken that case.
        const TagErrorKind expected[] = {TagErrorKind::Io, TagErrorKind::Write,   TagErrorKind::Io,
                                         TagErrorKind::Io, TagErrorKind::Replace, TagErrorKind::Io};
        EXPECT_EQ(result.error().kind(), expected[static_cast<int>(faulty)]);
      }
    }
  }
}

TEST_F(TagWriting, RefusalsComeBeforeAnyCopy) {
  const fs::path file = song("mp3");
  // The eight-byte PNG signature and four more bytes: enough to be taken for a picture by its
  // first bytes.
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0};
  Bytes huge = png;
  // The oversized cover still begins with the PNG signature and is one byte over the limit, so it
  // is its size and not its type that gets it refused.
  huge.resize(kMaxCoverBytes + 1);
  struct Case {
    const char* name;
    CoverChange cover;
    TagErrorKind kind;
  } cases[] = {
      {"empty cover", CoverSet{{}}, TagErrorKind::UnsupportedCover},
      {"not a picture", CoverSet{{'h', 'e', 'l', 'l', 'o'}}, TagErrorKind::UnsupportedCover},
      {"over 32 MiB", CoverSet{huge}, TagErrorKind::CoverTooLarge},
  };
  const Bytes original = fixtures::read_bytes(file);
  for (const Case& c : cases) {
    TagChanges changes;
    changes.cover = c.cover;
    // The song itself is in order here and the cover is the only change, so the refusal can only
    // be about the picture.
    auto result = write_tags(file, changes, kMergeFill);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().kind(), c.kind) << c.name;
  }
  ::chmod(file.c_str(), 0444);
  // The file is now mode 0444 but its folder can still be written, so a rename could replace it.
  // The save must go by the file's own mode and refuse.
  auto result = write_tags(file, title("x"), kMergeFill);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), TagErrorKind::ReadOnly);
  auto missing = write_tags(dir_.path() / "gone.mp3", title("x"), kMergeFill);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), TagErrorKind::NotFound);
  // One comparison at the end covers the refused covers and the read-only save, since they all
  // used the same song.
  EXPECT_EQ(fixtures::read_bytes(file), original);
  EXPECT_TRUE(no_temp_files());
}

// Anything but a regular file is refused before it is opened for reading: a FIFO named
// like a song would block the reader (and the worker behind it) for good.
TEST_F(TagWriting, AFifoNamedLikeASongIsRefusedAtOnce) {
  const fs::path fifo = dir_.path() / "pipe.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Nobody opens the other end of this FIFO, so a save that opened it for reading would hang the
  // test here instead of failing it.
  auto result = write_tags(fifo, title("x"), kMergeFill);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), TagErrorKind::UnsupportedFormat);
  EXPECT_TRUE(no_temp_files());
}

// Serves as both user and group id of the foreign files. The saving thread in the next test runs
// as this id minus one, so it is neither the file's owner nor in its group by that id.
constexpr uid_t kOtherUser = 65534;

// A song owned by another user in a folder we may write: the folder alone would let the
// rename replace it, but the file itself is not ours to write.
TEST_F(TagWriting, ASongOfAnotherUserIsNotReplacedThroughAWritableFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  ::chmod(dir_.path().c_str(), 0711);
  // A third user needs to pass through the test folder, hence its mode 0711, and to create and
  // rename files in this one, hence 0777. Without both, the save would fail because of a folder
  // and say nothing about the file's own rights.
  const fs::path shared = dir_.path() / "shared";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 0777);
  const fs::path file = song("mp3");
  const fs::path theirs = shared / "theirs.mp3";
  // The song is made in the test folder and then moved, as the helper always builds in the top
  // folder. The owner is changed last, once the content is final.
  fs::rename(file, theirs);
  ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  ::chmod(theirs.c_str(), 0644);
  const Bytes original = fixtures::read_bytes(theirs);

  // File-system rights of a third user, for this thread only.
  std::optional<TagResult<WriteOutcome>> result;
  // On Linux the file-system ids belong to a single thread, so the test's own thread stays root
  // and can still inspect the file. Leaving id 0 also takes away the thread's power to override
  // file permissions. The join comes before the result is read, so the two threads never touch it
  // at once.
  std::thread([&] {
    ::setfsuid(kOtherUser - 1);
    ::setfsgid(kOtherUser - 1);
    result = write_tags(theirs, title("Not mine"), kMergeFill);
    ::setfsuid(0);
    ::setfsgid(0);
  }).join();
  // There are two layers: the outer one says that the thread stored a result at all, the inner one
  // whether the save succeeded.
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error().kind(), TagErrorKind::ReadOnly);
  struct ::stat st {};
  ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
  // A file put in place by rename would belong to the third user, so the owner shows a replacement
  // even if the content were the same.
  EXPECT_EQ(st.st_uid, kOtherUser);
  EXPECT_EQ(fixtures::read_bytes(theirs), original);
  // The copy would sit beside the song in the shared subfolder, where no_temp_files does not look.
  EXPECT_FALSE(fs::exists(temp_path_for(theirs)));
}

TEST_F(TagWriting, TheSavedSongKeepsItsOwnerGroupModeAndAttributes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  const fs::path file = song("flac");
  // Owner, group, mode and attribute are all set to something a newly created file would not have
  // by itself. A copy renamed into place has them only if the save carried them over.
  ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
  ::chmod(file.c_str(), 0640);
  const std::string value = "kept";
  // Not every file system takes user attributes. Where setting one fails, the attribute check is
  // skipped and the rest of the test still counts.
  const bool has_xattr =
      ::setxattr(file.c_str(), "user.tembrox.test", value.data(), value.size(), 0) == 0;

  auto result = write_tags(file, title("Still theirs"), kMergeFill);
  ASSERT_TRUE(result.has_value()) << result.error().debug_text();
  EXPECT_EQ(read_tags(file)->title, "Still theirs");
  struct ::stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kOtherUser);
  EXPECT_EQ(st.st_gid, kOtherUser);
  // The mask keeps the permission bits and drops the file type, which st_mode holds in the same
  // number.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (has_xattr) {
    char got[16] = {};
    // getxattr returns the length and adds no terminating zero, so the text is built from n. On
    // failure n is -1, and the assertion stops the test before that is used as a length.
    const ssize_t n = ::getxattr(file.c_str(), "user.tembrox.test", got, sizeof got);
    ASSERT_EQ(n, static_cast<ssize_t>(value.size()));
    EXPECT_EQ(std::string(got, static_cast<std::size_t>(n)), value);
  }
}

TEST_F(TagWriting, LinkStaysALinkAndItsTargetKeepsItsMode) {
  const fs::path file = song("flac");
  ::chmod(file.c_str(), 0640);
  const fs::path link = dir_.path() / "link.flac";
  fs::create_symlink(file, link);
  // The save is given the link's path. Renaming the copy over that path would turn the link into a
  // regular file and leave the real song with its old title, so both are checked afterwards.
  auto result = write_tags(link, title("Through a link"), kMergeFill);
  ASSERT_TRUE(result.has_value()) << result.error().debug_text();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_tags(file)->title, "Through a link");
  struct ::stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(TagWriting, WhatAnEarlierCrashLeftAtTheCopysNameIsReplacedNotFollowed) {
  const fs::path file = song("mp3");
  const fs::path victim = dir_.path() / "victim.txt";
  fixtures::write_bytes(victim, fixtures::ascii("keep me"));
  // The link sits at exactly the name the save uses for its copy. Creating the copy by simply
  // opening that name would follow the link and overwrite the victim's text.
  fs::create_symlink(victim, temp_path_for(file));
  ASSERT_TRUE(write_tags(file, title("After a crash"), kMergeFill).has_value());
  EXPECT_EQ(fixtures::read_bytes(victim), fixtures::ascii("keep me"));
  EXPECT_EQ(read_tags(file)->title, "After a crash");
  EXPECT_TRUE(no_temp_files());
}

// A value the reader could not give back whole is refused before anything is written,
// with the field and the limit, rather than failing the read-back.
TEST_F(TagWriting, AValueOverTheReadersLimitIsRefusedBeforeWriting) {
  const fs::path file = song("mp3");
  const Bytes original = fixtures::read_bytes(file);
  // One character over the limit, all ASCII, so characters and bytes agree here; the test of long
  // values further down tells the two apart.
  auto result = write_tags(file, title(std::string(kMaxLineLength + 1, 'x')), kMergeFill);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), TagErrorKind::Write);
  // The field and the limit are also given as separate values, so a caller need not take them out
  // of the message, where the number is written with separators.
  EXPECT_EQ(result.error().field(), "title");
  EXPECT_EQ(result.error().limit(), kMaxLineLength);
  EXPECT_EQ(result.error().message(),
            "cannot write tags to " + file.string() + ": title is longer than 65,536 characters");
  EXPECT_EQ(fixtures::read_bytes(file), original);
  EXPECT_TRUE(no_temp_files());
}

// The outcome carries the record the read-back verified, which is what a fresh read of
// the replaced file gives; an edit completed from the song sees the values the write read.
TEST_F(TagWriting, TheOutcomeHoldsTheVerifiedRecordAndACompletionSeesTheSong) {
  for (const char* extension : {"mp3", "flac", "ogg", "opus", "m4a", "wav"}) {
    SCOPED_TRACE(extension);
    const fs::path file = song(extension);
    // Optional, so that a completion that was never called can be told from one that was given an
    // empty record.
    std::optional<TagRecord> seen;
    // The empty braces pass no fault. The callback gets the edit to fill in and the record read
    // before the save, so the comment becomes "from Old" while the edit's own title is
    // "Completed".
    auto written = write_tags(file, title("Completed"), kMergeReplace, {},
                              [&](TagChanges& changes, const TagRecord& before) {
                                seen = before;
                                changes.comment = "from " + before.title.value_or("none");
                              });
    ASSERT_TRUE(written.has_value()) << written.error().debug_text();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->title, "Old");
    EXPECT_EQ(seen->artist, "Artist");
    const TagRecord reread = *read_tags(file);
    // The record is compared as a whole with a fresh read, so a field that was only echoed from
    // the edit and not read back from the file would show.
    EXPECT_EQ(written->record, reread);
    EXPECT_EQ(written->record.comment, "from Old");
    EXPECT_EQ(written->record.title, "Completed");
    EXPECT_EQ(written->record.artist, std::nullopt); // a replacing save
    EXPECT_EQ(written->size, reread.file_size);
    EXPECT_EQ(written->mtime, reread.file_mtime);
  }
  EXPECT_TRUE(no_temp_files());
}

TEST_F(TagWriting, ZeroClearsNumbersAndOtherValuesStayAsTyped) {
  const fs::path file = song("mp3");
  TagChanges changes;
  // A number made only of zeros clears its field: "000" and "0" read back as no value. "01" is a
  // real number and keeps its leading zero.
  changes.track_no = "000";
  changes.disc_no = "01";
  changes.year = "0";
  // Blanks and the line break at either end are dropped, so this reads back as "Spaced".
  changes.title = "  Spaced\r\n  ";
  ASSERT_TRUE(write_tags(file, changes, kMergeInPlace).has_value());
  const TagRecord record = *read_tags(file);
  EXPECT_FALSE(record.track_no.has_value());
  EXPECT_EQ(record.disc_no, "01");
  EXPECT_FALSE(record.year.has_value());
  EXPECT_EQ(record.title, "Spaced");
}

// ---------------------------------------------------------------------------------------
// The ID3v2 layout.

TEST_F(TagWriting, Mp3GetsOneUnpaddedId3v23TagAndLosesItsOtherTags) {
  // The untouched bytes of the sine file are what must follow the single new tag, byte for byte.
  const Bytes audio = fixtures::read_bytes(sine("mp3"));
  const Bytes first = fixtures::id3_tag(4, {{"TIT2", fixtures::text_body("First")}}, 64);
  const Bytes second = fixtures::id3_tag(3, {{"TALB", fixtures::text_body("Second", 0)}});
  const Bytes third = fixtures::id3_tag(3, {{"TPE1", fixtures::text_body("Third", 0)}});
  // An ID3v1 tag takes the last 128 bytes of a file and starts with "TAG"; the rest stays zero,
  // which means empty fields.
  Bytes id3v1(128, 0);
  std::memcpy(id3v1.data(), "TAG", 3);
  Bytes ape(32, 0);
  std::memcpy(ape.data(), "APETAGEX", 8);
  ape[12] = 32; // a footer-only tag of 32 bytes
  // Three ID3v2 tags in front and an ID3v1, an APE and another ID3v1 tag behind. The inner ones
  // come to light only when the outer ones are gone, so a writer that looks once at each end would
  // leave some.
  const fs::path file =
      built("stacked.mp3", fixtures::concat({first, second, third, audio, id3v1, ape, id3v1}));
  ASSERT_TRUE(write_tags(file, title("New"), kMergeFill).has_value());

  const Bytes out = fixtures::read_bytes(file);
  ASSERT_GE(out.size(), 10u);
  EXPECT_EQ(out[3], 3); // ID3v2.3
  // The size is stored with seven bits in each byte and does not count the ten-byte header. The
  // bytes 00 00 02 01 mean 2 * 128 + 1 = 257, so the audio would start at 267.
  const std::size_t tag_size = 10 + ((out[6] << 21) | (out[7] << 14) | (out[8] << 7) | out[9]);
  // No padding: the audio follows the last frame directly, and nothing follows the audio.
  ASSERT_EQ(out.size(), tag_size + audio.size());
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), out.begin() + tag_size));
  // The values of the stacked tags, merged as the library read them, are in the one tag.
  const TagRecord record = *read_tags(file);
  EXPECT_EQ(record.title, "New");
  // The three tags hold one field each. The album comes from the second and the artist from the
  // third, while the first tag's title gives way to the edit.
  EXPECT_EQ(record.album, "Second");
  EXPECT_EQ(record.artist, "Third");
}

TEST_F(TagWriting, StrippingTrailingTagsTakesAPassPerTagAndLeavesSmallFilesAlone) {
  Bytes id3v1(128, 0);
  std::memcpy(id3v1.data(), "TAG", 3);
  Bytes ape(32, 0);
  std::memcpy(ape.data(), "APETAGEX", 8);
  ape[12] = 32;
  const Bytes body(1000, 0x55);
  // 1,000 bytes of body plus 128, 32 and 128 bytes of tags. Three passes take the file from 1,288
  // to 1,160 to 1,128 to 1,000 bytes, where the end no longer looks like a tag.
  const fs::path file = built("t.mp3", fixtures::concat({body, id3v1, ape, id3v1}));
  ASSERT_TRUE(strip_trailing_tags(file).has_value());
  EXPECT_EQ(fixtures::read_bytes(file), body);
  // It starts with "TAG" but is shorter than the 128 bytes an ID3v1 tag needs. Looking 128 bytes
  // back from its end would land before the start of the file.
  Bytes small(100, 0);
  std::memcpy(small.data(), "TAG", 3);
  const fs::path tiny = built("tiny.mp3", small);
  ASSERT_TRUE(strip_trailing_tags(tiny).has_value());
  EXPECT_EQ(fixtures::read_bytes(tiny), small);
}

TEST_F(TagWriting, FramesTheEditDoesNotOwnSurviveAndOldFormsAreUpgraded) {
  // An ID3v2.2 tag: TT2 maps to TIT2, TRC to TSRC; "XYZ" has no ID3v2.3 form.
  const Bytes tag = fixtures::id3_tag(2, {{"TT2", fixtures::text_body("Old", 0)},
                                          {"TRC", fixtures::text_body("ISRC1", 0)},
                                          {"XYZ", fixtures::text_body("odd", 0)}});
  const fs::path file =
      built("v22.mp3", fixtures::concat({tag, fixtures::read_bytes(sine("mp3"))}));
  // Only the lyrics change and the mode is in place, so the old title and TSRC must come through
  // as they were.
  TagChanges changes;
  changes.lyrics = "words";
  ASSERT_TRUE(write_tags(file, changes, kMergeInPlace).has_value());
  auto frames = frames_of(file);
  ASSERT_TRUE(frames.has_value());
  std::vector<std::string> ids;
  for (const Id3Frame& f : frames->frames)
    ids.push_back(f.id);
  // The order is compared too: the kept frames come first, in their old order, and the new lyrics
  // frame follows. The frame without a newer form is dropped.
  EXPECT_EQ(ids, (std::vector<std::string>{"TIT2", "TSRC", "USLT"}));

  // Mode 0 keeps a rating, an identifier and a foreign user text; drops the fields' own
  // frames that the plan leaves empty.
  const Bytes rich = fixtures::id3_tag(
      4, {{"TIT2", fixtures::text_body("T")},
          {"TCON", fixtures::text_body("Old Genre")},
          {"POPM", fixtures::concat({fixtures::ascii("me@x"), {0, 196, 0, 0, 0, 1}})},
          {"TXXX", fixtures::concat({{3}, fixtures::ascii("SOURCE"), {0}, fixtures::ascii("cd")})},
          {"TXXX",
           fixtures::concat(
               {{3}, fixtures::ascii("REPLAYGAIN_TRACK_GAIN"), {0}, fixtures::ascii("-3 dB")})},
          {"TXXX",
           fixtures::concat({{3}, fixtures::ascii("Timeline"), {0}, fixtures::ascii("0:00 a")})}});
  const fs::path second =
      built("rich.mp3", fixtures::concat({rich, fixtures::read_bytes(sine("mp3"))}));
  // Nothing but the title is set and the save replaces, so the genre has to go, while frames that
  // belong to no field have to stay.
  TagChanges replace;
  replace.title = "New";
  ASSERT_TRUE(write_tags(second, replace, kMergeReplace).has_value());
  frames = frames_of(second);
  ASSERT_TRUE(frames.has_value());
  std::map<std::string, std::string> got;
  // A frame of kind Other has no text to compare, so a fixed word stands for its content and only
  // its presence is checked.
  for (const Id3Frame& f : frames->frames)
    got[f.id + ":" + f.description] = f.kind == Id3FrameKind::Other ? "(bytes)" : f.text;
  // The genre frame is gone. The user text filed as "Timeline" comes back with its description in
  // capitals and its text unchanged.
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"TIT2:", "New"},
                                                     {"POPM:", "(bytes)"},
                                                     {"TXXX:SOURCE", "cd"},
                                                     {"TXXX:REPLAYGAIN_TRACK_GAIN", "-3 dB"},
                                                     {"TXXX:TIMELINE", "0:00 a"}}));
}

// A WAV file with chunks built by hand: "id3 " of odd size in the middle, then "zzzz".
Bytes wav_with_chunks(bool with_id3, std::uint32_t id3_size) {
  const Bytes pcm = fixtures::read_bytes(sine("wav"));
  Bytes out(pcm.begin(), pcm.begin() + 12); // RIFF header of the real file
  // Builds one RIFF chunk: id, size, body, and a zero byte if the body is odd. The size does not
  // count that byte, so a body of 41 bytes is stored as size 41 but takes up 8 + 41 + 1 = 50
  // bytes.
  auto chunk = [&](const char* id, Bytes body) {
    Bytes c(id, id + 4);
    fixtures::put_size(c, static_cast<std::uint32_t>(body.size()), 4, false);
    std::reverse(c.begin() + 4, c.end()); // little-endian
    c.insert(c.end(), body.begin(), body.end());
    if (body.size() & 1) c.push_back(0);
    return c;
  };
  // The real file's fmt and data chunks follow its header.
  out.insert(out.end(), pcm.begin() + 12, pcm.end());
  if (with_id3) {
    Bytes tag = fixtures::id3_tag(3, {{"TIT2", fixtures::text_body("Old", 0)}});
    // Brings the tag to the exact chunk size wanted by adding zeros after its frame. The size
    // asked for must not be smaller than the tag, or the frame itself would be cut.
    tag.resize(id3_size, 0);
    Bytes c = chunk("id3 ", tag);
    out.insert(out.end(), c.begin(), c.end());
  }
  Bytes tail = chunk("zzzz", fixtures::ascii("tail"));
  out.insert(out.end(), tail.begin(), tail.end());
  // The RIFF size counts everything after its first eight bytes. It has to be set again here
  // because chunks were added behind the ones the real file had.
  const std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i)
    out[4 + i] = static_cast<std::uint8_t>((riff >> (8 * i)) & 0xFF);
  return out;
}

TEST_F(TagWriting, WavChunkIsReplacedWithItsPadByteAndLaterChunksStayWhole) {
  // 41 is odd, so a pad byte follows the old chunk. A writer that removed the chunk but left this
  // byte would shift "zzzz" by one and make it unreadable.
  const fs::path file = built("odd.wav", wav_with_chunks(true, 41));
  ASSERT_TRUE(write_tags(file, title("A longer new title"), kMergeFill).has_value());
  const Bytes out = fixtures::read_bytes(file);
  EXPECT_EQ(le32(out, 4), out.size() - 8);
  // Walk the chunks: every one must be where its predecessor's size says.
  std::size_t at = 12;
  std::vector<std::string> ids;
  // The walk starts at 12, past "RIFF", the size and the form type, and goes on while a whole
  // chunk header still fits.
  while (at + 8 <= out.size()) {
    ids.emplace_back(out.begin() + at, out.begin() + at + 4);
    const std::uint32_t size = le32(out, at + 4);
    if (ids.back() == "id3 ") {
      EXPECT_EQ(size % 2, 0u);
    }
    // Steps over header, body and pad byte: a chunk of size 4 moves on by 12, one of size 41 by
    // 50.
    at += 8 + size + (size & 1);
  }
  // Ending exactly at the end of the file shows that no stray byte is left between chunks or
  // behind the last one.
  EXPECT_EQ(at, out.size());
  ASSERT_GE(ids.size(), 2u);
  // The new tag chunk stands directly before "zzzz", as the old one did.
  EXPECT_EQ(ids[ids.size() - 2], "id3 ");
  EXPECT_EQ(ids.back(), "zzzz");
  EXPECT_EQ(std::string(out.end() - 4, out.end()), "tail");
  EXPECT_EQ(read_tags(file)->title, "A longer new title");

  // Without an old chunk there is nothing to replace, so the tag has to be added as a new chunk
  // and the RIFF size has to grow with it.
  const fs::path plain = built("plain.wav", wav_with_chunks(false, 0));
  ASSERT_TRUE(write_tags(plain, title("Appended"), kMergeFill).has_value());
  const Bytes appended = fixtures::read_bytes(plain);
  EXPECT_EQ(le32(appended, 4), appended.size() - 8);
  EXPECT_EQ(read_tags(plain)->title, "Appended");
}

TEST_F(TagWriting, BrokenLayoutsFailWithTheWritersText) {
  struct Case {
    const char* name;
    std::function<Bytes()> bytes;
    const char* message;
  } cases[] = {
      {"root size 2",
       [] {
         Bytes b = wav_with_chunks(false, 0);
         // A root size of 2 cannot even hold the four-byte form type that follows it.
         b[4] = 2, b[5] = b[6] = b[7] = 0;
         return b;
       },
       "InvalidInput: Invalid root chunk size"},
      {"root size past the end",
       [] {
         Bytes b = wav_with_chunks(false, 0);
         // In little-endian order these bytes are 0x0FF0F0F0, about 267 million, far past the end
         // of the file. Reading that many bytes has to fail as a short read.
         b[4] = b[5] = b[6] = 0xF0, b[7] = 0x0F;
         return b;
       },
       "IO: failed to fill whole buffer"},
  };
  for (const Case& c : cases) {
    const fs::path file = built("broken.wav", c.bytes());
    Bytes tag = fixtures::id3_tag(3, {{"TIT2", fixtures::text_body("x", 0)}});
    // Calls the ID3v2 writer directly and not through write_tags, so it works on the given file
    // itself, with no copy in between, and the error is the writer's own.
    auto result =
        write_id3v2(file, FormatKind::Wav, title("y"), kMergeFill, TagRecord{}, std::nullopt);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().kind(), TagErrorKind::Write) << c.name;
    EXPECT_EQ(result.error().detail(), c.message) << c.name;
  }
  // A tag header that cannot be decoded: nothing is put in front of it.
  Bytes bad = {'I', 'D', '3', 9, 0, 0, 0, 0, 0, 1, 0xFF, 0xFB};
  // Major version 9 is none that ID3v2 defines. After the ten-byte header come two bytes that look
  // like the start of an MPEG frame; the unchanged file shows that nothing was put before or in
  // place of them.
  const fs::path file = built("bad.mp3", bad);
  auto result =
      write_id3v2(file, FormatKind::Mpeg, title("y"), kMergeFill, TagRecord{}, std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), TagErrorKind::Write);
  EXPECT_EQ(fixtures::read_bytes(file), bad);
}

// ---------------------------------------------------------------------------------------
// What the person did not touch, the read-back and the audio.

// The edit the metadata dialog sends: every field as it was shown, one of them changed.
TagChanges as_shown(const TagRecord& record) {
  TagChanges changes;
  // Each entry pairs the edit's member with the record's member, so a new text field is included
  // here as soon as text_fields lists it. A field without a value becomes an empty string, just as
  // a dialog shows it, and this is not the same as leaving it unset.
  for (const TextField& field : text_fields())
    changes.*field.edit = (record.*field.record).value_or(std::string());
  changes.compilation = record.compilation.value_or(false);
  return changes;
}

// Reads the stored text with TagLib and not with the library's reader, which would reduce a date
// to its year. Several values are joined with a semicolon, so an extra one left behind would show.
// The two bracketed words tell a missing comment block from a missing key.
std::string xiph_field(const fs::path& path, const char* key) {
  TagLib::FLAC::File file(path.c_str());
  if (!file.hasXiphComment()) return "(no comment)";
  const auto& map = file.xiphComment()->fieldListMap();
  const auto found = map.find(key);
  return found == map.end() ? "(none)" : found->second.toString(";").to8Bit(true);
}

// The same for ID3v2: the text as stored, taken from the first frame with this id.
std::string id3_text(const fs::path& path, const char* id) {
  TagLib::MPEG::File file(path.c_str());
  if (!file.hasID3v2Tag()) return "(no tag)";
  const auto& frames = file.ID3v2Tag()->frameListMap()[id];
  return frames.isEmpty() ? "(none)" : frames.front()->toString().to8Bit(true);
}

TEST_F(TagWriting, FieldsTheEditDoesNotChangeKeepTheirTextAsRead) {
  const fs::path flac = song("flac", "vinyl");
  {
    TagLib::FLAC::File file(flac.c_str());
    // Neither value fits its field neatly: "A1" is not a number, and the date holds more than the
    // year the record shows. Writing back what the record holds would lose the month and day.
    file.xiphComment(true)->addField("TRACKNUMBER", "A1");
    file.xiphComment()->addField("DATE", "2001-05-03");
    ASSERT_TRUE(file.save());
  }
  const fs::path mp3 = dir_.path() / "vinyl.mp3";
  fs::copy_file(sine("mp3"), mp3);
  fixtures::TagValues values;
  values.title = "Old";
  values.track = "A1";
  values.date = "2001-05-03";
  fixtures::write_tags(mp3, values); // ID3v2.4, the date in TDRC

  // The modes run one after the other on the same two files, so each save also has to preserve
  // what the earlier ones left.
  for (MergeMode mode : {kMergeFill, kMergeReplace, kMergeInPlace}) {
    SCOPED_TRACE(static_cast<int>(mode));
    for (const fs::path& file : {flac, mp3}) {
      SCOPED_TRACE(file.filename().string());
      const TagRecord before = *read_tags(file);
      EXPECT_EQ(before.year, "2001");
      // In the replacing mode the edit sends the year back as "2001", just as it was read. That
      // equals the old value, so it must count as untouched and leave "2001-05-03" in the file.
      TagChanges changes = mode == kMergeReplace ? as_shown(before) : TagChanges{};
      changes.title = "Title " + std::to_string(static_cast<int>(mode));
      auto written = write_tags(file, changes, mode);
      ASSERT_TRUE(written.has_value()) << written.error().debug_text();
      EXPECT_EQ(read_tags(file)->title, changes.title);
    }
    EXPECT_EQ(xiph_field(flac, "TRACKNUMBER"), "A1");
    EXPECT_EQ(xiph_field(flac, "DATE"), "2001-05-03");
    EXPECT_EQ(id3_text(mp3, "TRCK"), "A1");
    EXPECT_EQ(id3_text(mp3, "TDRC"), "2001-05-03");
  }
}

// Long values are stored and read back exactly in every format, in every field; one the
// reader could not give back whole is refused before writing, naming the field and the
// limit, and the song stays as it was.
TEST_F(TagWriting, LongValuesAreStoredExactlyAndOverlongOnesRefusedInEveryFormat) {
  // One-byte and two-byte characters alternate, so a limit counted in bytes or a cut in the middle
  // of a character would change the text that comes back.
  std::string long_line; // 8,000 characters, 12,000 bytes
  for (int i = 0; i < 4000; ++i)
    long_line += "a\u00e9";
  for (const char* extension : {"mp3", "flac", "ogg", "opus", "m4a", "wav"}) {
    const fs::path file = song(extension);
    for (const TextField& field : text_fields()) {
      const std::string name = field.name;
      // Numbers and the year are read as such.
      if (name == "track_no" || name == "track_total" || name == "disc_no" ||
          name == "disc_total" || name == "year")
        continue;
      SCOPED_TRACE(std::string(extension) + " " + name);
      TagChanges changes;
      // The field is picked through a member pointer, so one loop covers the text fields. The
      // saves go in place on the same song, each adding to the fields already filled.
      changes.*field.edit = long_line;
      auto result = write_tags(file, changes, kMergeInPlace);
      ASSERT_TRUE(result.has_value()) << result.error().debug_text();
      const TagRecord record = *read_tags(file);
      EXPECT_EQ(record.*field.record, long_line);
    }
    struct Overlong {
      // Points at the member in the part that edit and record have in common; below, it is applied
      // to the edit.
      std::optional<std::string> TagFieldValues::*field;
      const char* name;
      std::size_t limit;
      const char* limit_text;
    } overlong[] = {
        {&TagFieldValues::title, "title", kMaxLineLength, "65,536"},
        {&TagFieldValues::album_artist, "album_artist", kMaxLineLength, "65,536"},
        {&TagFieldValues::lyrics, "lyrics", kMaxLongTextLength, "1,048,576"},
        {&TagFieldValues::comment, "comment", kMaxLongTextLength, "1,048,576"},
    };
    // Taken after the long values were saved, so the refused edits are measured against a song
    // that already has large tags.
    const Bytes before = fixtures::read_bytes(file);
    for (const Overlong& o : overlong) {
      SCOPED_TRACE(std::string(extension) + " overlong " + o.name);
      // One character over, in two-byte characters: the limit counts characters.
      std::string text;
      // The loop runs up to and including the limit, which gives one character too many: for the
      // title 65,537 characters in 131,074 bytes.
      for (std::size_t i = 0; i <= o.limit; ++i)
        text += "\u00e9";
      TagChanges changes;
      changes.*o.field = text;
      auto result = write_tags(file, changes, kMergeInPlace);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().kind(), TagErrorKind::Write);
      EXPECT_EQ(result.error().field(), o.name);
      EXPECT_EQ(result.error().limit(), o.limit);
      EXPECT_EQ(result.error().detail(),
                std::string(o.name) + " is longer than " + o.limit_text + " characters");
      EXPECT_EQ(fixtures::read_bytes(file), before);
    }
  }
  EXPECT_TRUE(no_temp_files());
}

// A copy whose audio differs from the song's by one byte, or lacks its last quarter, is
// never taken for the song: the audio is compared exactly, not its length within a second.
TEST_F(TagWriting, TheReadBackComparesTheAudioExactly) {
  for (const char* extension : {"mp3", "flac", "wav", "ogg", "opus", "m4a"}) {
    SCOPED_TRACE(extension);
    const fs::path file = song(extension);
    const TagRecord before = *read_tags(file);
    auto reader = open_reader(file);
    ASSERT_TRUE(reader.has_value());
    // The check needs the format, and it is taken from the song itself, whose content is known to
    // be whole; the damaged copies below might no longer be recognised.
    const FormatKind format = detect_format(*reader, file).value();
    const fs::path copy = temp_path_for(file);
    const Bytes original = fixtures::read_bytes(file);

    fixtures::write_bytes(copy, original);
    // The control: an exact copy with an empty edit must pass. Without it, the refusals below
    // could come from a check that refuses everything.
    auto same = verify_written(copy, file, format, TagChanges{}, kMergeInPlace, before);
    EXPECT_TRUE(same.has_value()) << same.error().debug_text();

    Bytes changed = original;
    // Flips one bit in the middle of the file, which lies in the audio and not in the tags. Length
    // and tags stay the same, so only a comparison of the audio data can notice it.
    changed[changed.size() / 2] ^= 0x01;
    fixtures::write_bytes(copy, changed);
    auto result = verify_written(copy, file, format, TagChanges{}, kMergeInPlace, before);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), TagErrorKind::Verify);
    EXPECT_EQ(result.error().field(), "audio");

    // Cut inside the audio: some containers no longer parse, and a WAV loses the tag
    // chunk after its audio; none passes.
    fixtures::write_bytes(copy,
                          Bytes(original.begin(), original.begin() + original.size() * 3 / 4));
    // Only the refusal is asked for here, not its kind, because the formats fail in different ways
    // once the end is missing.
    EXPECT_FALSE(verify_written(copy, file, format, TagChanges{}, kMergeInPlace, before));
    fs::remove(copy);
  }
}

// The file-size limit makes every write past it fail as a full disk would (EFBIG rather
// than ENOSPC), in a child process so that the limit stays there.
TEST_F(TagWriting, AWriteCutShortByTheDiskIsAFailedSaveAndTheSongStays) {
  const Bytes cover = fixtures::jpeg_picture(256, 256, 3);
  for (const char* extension : {"mp3", "flac", "wav", "ogg", "opus", "m4a"}) {
    SCOPED_TRACE(extension);
    const fs::path file = song(extension);
    const Bytes original = fixtures::read_bytes(file);
    // The child cannot report through GoogleTest, whose state it has only as a copy, so it sends
    // its result back as text over this pipe.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      ::signal(SIGXFSZ, SIG_IGN);
      // Leaves 2,048 bytes of room, while the lyrics alone need 20,000, so the copy has to hit the
      // limit. SIGXFSZ is ignored first, because by default it would end the child before the
      // write could return an error.
      const rlim_t limit = original.size() + 2048;
      const struct ::rlimit rl { limit, limit };
      ::setrlimit(RLIMIT_FSIZE, &rl);
      TagChanges changes;
      changes.cover = CoverSet{cover};
      changes.lyrics = std::string(20000, 'l');
      auto result = write_tags(file, changes, kMergeInPlace);
      // Both forms of the error are sent, so the parent can look for the system's text in either.
      // The child then leaves with _exit, which skips the clean-up that belongs to the parent's
      // copy of the test.
      const std::string line = result
                                   ? std::string("saved")
                                   : result.error().debug_text() + "\n" + result.error().message();
      (void)!::write(report[1], line.data(), line.size());
      ::_exit(0);
    }
    ::close(report[1]);
    std::string line;
    char buffer[512];
    // Reads until the end of the pipe, which comes only because the parent has closed its own
    // writing end. Reading before waiting also keeps a long report from blocking the child on a
    // full pipe.
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
      line.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_NE(line, "saved");
    // The system's text for EFBIG. It also rules out a child that died before reporting, as that
    // would leave the line empty.
    EXPECT_NE(line.find("File too large"), std::string::npos) << line;
    EXPECT_EQ(fixtures::read_bytes(file), original);
    EXPECT_TRUE(no_temp_files());
  }
}

// A comment a program filed under its own description is no field's; the comment field
// is the one without a description.
TEST_F(TagWriting, ACommentWithItsOwnDescriptionSurvivesEveryMode) {
  for (MergeMode mode : {kMergeFill, kMergeReplace, kMergeInPlace}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const fs::path file = dir_.path() / "notes.mp3";
    fs::copy_file(sine("mp3"), file, fs::copy_options::overwrite_existing);
    {
      TagLib::MPEG::File f(file.c_str());
      TagLib::ID3v2::Tag* tag = f.ID3v2Tag(true);
      // The frames are created with new and not deleted here, because the tag takes ownership of
      // them in addFrame. This described comment is added before the plain one, so a reader that
      // took the first COMM would pick the wrong one.
      auto* notes = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
      notes->setLanguage("eng");
      notes->setDescription("Notes");
      notes->setText("my own notes");
      tag->addFrame(notes);
      auto* plain = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
      plain->setLanguage("eng");
      plain->setText("old comment");
      tag->addFrame(plain);
      ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4));
    }
    EXPECT_EQ(read_tags(file)->comment, "old comment");
    TagChanges changes = mode == kMergeReplace ? as_shown(*read_tags(file)) : TagChanges{};
    changes.comment = "new comment";
    auto written = write_tags(file, changes, mode);
    ASSERT_TRUE(written.has_value()) << written.error().debug_text();
    EXPECT_EQ(read_tags(file)->comment, "new comment");
    // Keyed by description, with the comment field under the empty one, so the comparison shows
    // both that the field was replaced and that the other comment was left alone.
    std::map<std::string, std::string> comments;
    const std::optional<Id3Tag> frames = frames_of(file);
    ASSERT_TRUE(frames.has_value());
    for (const Id3Frame& f : frames->frames)
      if (f.id == "COMM") comments[f.description] = f.text;
    EXPECT_EQ(comments,
              (std::map<std::string, std::string>{{"", "new comment"}, {"Notes", "my own notes"}}));
  }
}

// The comment field is the COMM without a description: clearing or setting it never
// touches, and reading never falls back to, a COMM a program filed under its own.
TEST_F(TagWriting, TheCommentFieldIsTheCommentWithoutADescription) {
  using Comments = std::map<std::string, std::string>;
  // Each case gives the comments in the file, the edit, and both what is read and what is stored
  // afterwards. The last two differ on purpose: a described comment can be in the file while the
  // comment field reads as empty.
  struct Case {
    const char* name;
    Comments file;                         // by description
    std::optional<std::string> read;       // the comment read before the save
    std::optional<std::string> change;     // none: the save leaves the comment alone
    std::optional<std::string> read_after; // with the change
    Comments after;
  } cases[] = {
      {"clear beside a described one",
       {{"", "old"}, {"Notes", "mine"}},
       "old",
       "",
       std::nullopt,
       {{"Notes", "mine"}}},
      {"only a described one is no comment; clearing succeeds",
       {{"Notes", "mine"}},
       std::nullopt,
       "",
       std::nullopt,
       {{"Notes", "mine"}}},
      {"set beside a described one",
       {{"Notes", "mine"}},
       std::nullopt,
       "new",
       "new",
       {{"", "new"}, {"Notes", "mine"}}},
      {"clear the plain one alone", {{"", "old"}}, "old", "", std::nullopt, {}},
      {"set on a file without comments", {}, std::nullopt, "new", "new", {{"", "new"}}},
  };
  for (const Case& c : cases) {
    for (MergeMode mode : {kMergeFill, kMergeReplace, kMergeInPlace}) {
      SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(static_cast<int>(mode)));
      const fs::path file = dir_.path() / "comments.mp3";
      fs::copy_file(sine("mp3"), file, fs::copy_options::overwrite_existing);
      {
        TagLib::MPEG::File f(file.c_str());
        TagLib::ID3v2::Tag* tag = f.ID3v2Tag(true);
        // A title that no case touches, so a save that disturbs its neighbours shows. It also
        // gives the tag a frame in the case that starts without comments.
        tag->setTitle("Kept");
        for (const auto& [description, text] : c.file) {
          auto* frame = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
          frame->setLanguage("eng");
          frame->setDescription(TagLib::String(description, TagLib::String::UTF8));
          frame->setText(TagLib::String(text, TagLib::String::UTF8));
          tag->addFrame(frame);
        }
        ASSERT_TRUE(
            f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4));
      }
      const TagRecord before = *read_tags(file);
      EXPECT_EQ(before.comment, c.read);
      TagChanges changes = mode == kMergeReplace ? as_shown(before) : TagChanges{};
      // Set after as_shown, so the case decides the comment in the replacing mode too. An empty
      // string clears: in the first case "old" goes, "Notes" stays, and the field reads as no
      // value.
      changes.comment = c.change;
      auto written = write_tags(file, changes, mode);
      ASSERT_TRUE(written.has_value()) << written.error().debug_text();
      const TagRecord after = *read_tags(file);
      EXPECT_EQ(after.comment, c.read_after);
      EXPECT_EQ(after.title, "Kept");
      Comments comments;
      const std::optional<Id3Tag> frames = frames_of(file);
      ASSERT_TRUE(frames.has_value());
      for (const Id3Frame& f : frames->frames)
        if (f.id == "COMM") comments[f.description] = f.text;
      EXPECT_EQ(comments, c.after);
    }
  }
}

// Reads the INFO list with TagLib, apart from the library's own reader. A file without such a list
// gives an empty map, so comparing with an empty map also shows that none was created.
std::map<std::string, std::string> info_items(const fs::path& path) {
  TagLib::RIFF::WAV::File file(path.c_str());
  std::map<std::string, std::string> out;
  if (!file.hasInfoTag()) return out;
  for (const auto& [id, text] : file.InfoTag()->fieldListMap())
    out[std::string(id.data(), id.size())] = text.to8Bit(true);
  return out;
}

// The container tags of a file as the ffmpeg program's readers see them (ffprobe's keys,
// lower case); empty when ffprobe cannot read it.
std::map<std::string, std::string> ffprobe_tags(const fs::path& path) {
  // The path goes through a shell, so it is put in single quotes, and a quote inside it closes the
  // string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
  std::string quoted = "'";
  for (char c : path.string())
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  FILE* pipe = ::popen(("ffprobe -v error -show_format -of json " + quoted + " </dev/null").c_str(),
                       "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    out.append(buffer, n);
  ::pclose(pipe);
  // Parsing is told not to throw, so empty or broken output gives a value that is not an object,
  // and the function returns an empty map.
  const nlohmann::json json = nlohmann::json::parse(out, nullptr, false);
  std::map<std::string, std::string> tags;
  if (!json.is_object() || !json.contains("format")) return tags;
  const nlohmann::json found = json["format"].value("tags", nlohmann::json::object());
  for (auto it = found.begin(); it != found.end(); ++it) {
    std::string key = it.key();
    // The cast to unsigned char is needed because tolower is not defined for the negative values a
    // plain char can have.
    for (char& c : key)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (it->is_string()) tags[key] = it->get<std::string>();
  }
  return tags;
}

// A WAV whose tags sit in its INFO list keeps every field where the ffmpeg program and
// TagLib's INFO reader look after a save in any mode; a cleared field leaves INFO too.
// (ffmpeg reads the ID3v2 chunk only of a file without an INFO list.)
TEST_F(TagWriting, AWavKeepsItsFieldsInItsInfoListForEveryReader) {
  using Items = std::map<std::string, std::string>;
  for (MergeMode mode : {kMergeFill, kMergeReplace, kMergeInPlace}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const fs::path file = dir_.path() / "tagged.wav";
    // The file from the previous mode is removed, so each mode starts with the list ffmpeg writes.
    fs::remove(file);
    ASSERT_TRUE(fixtures::run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i",
                               sine("wav").string(), "-c", "copy", "-metadata", "title=Old title",
                               "-metadata", "artist=Old artist", "-metadata", "album=Caf\u00e9",
                               "-metadata", "track=3", "-metadata", "date=2001", "-metadata",
                               "genre=Ambient", "-metadata", "copyright=(c) Someone",
                               "-metadata", "comment=A note", file.string()}));
    const Items before = ffprobe_tags(file);
    // The rest of the test has a meaning only if the tags really sit in an INFO list, so the
    // starting point is checked first.
    ASSERT_EQ(before.count("title"), 1u) << "ffmpeg wrote no INFO list";
    const TagRecord record = *read_tags(file);
    ASSERT_EQ(record.album, "Caf\u00e9");
    TagChanges changes = mode == kMergeReplace ? as_shown(record) : TagChanges{};
    changes.title = "New title";
    // An empty string clears the genre. It has to vanish from the INFO list too, or readers that
    // prefer this list would go on showing "Ambient".
    changes.genre = "";
    auto written = write_tags(file, changes, mode);
    ASSERT_TRUE(written.has_value()) << written.error().debug_text();

    Items probed = ffprobe_tags(file);
    probed.erase("encoder"); // ISFT, which no field owns
    EXPECT_EQ(probed, (Items{{"title", "New title"},
                             {"artist", "Old artist"},
                             {"album", "Caf\u00e9"},
                             {"track", "3"},
                             {"date", "2001"},
                             {"copyright", "(c) Someone"},
                             {"comment", "A note"}}));
    Items info = info_items(file);
    info.erase("ISFT");
    // The same values under their INFO ids, read with a second library. The comparison is with the
    // whole map, so a leftover genre item would fail it as surely as a lost one.
    EXPECT_EQ(info, (Items{{"INAM", "New title"},
                           {"IART", "Old artist"},
                           {"IPRD", "Caf\u00e9"},
                           {"IPRT", "3"},
                           {"ICRD", "2001"},
                           {"ICOP", "(c) Someone"},
                           {"ICMT", "A note"}}));
    const TagRecord after = *read_tags(file);
    EXPECT_EQ(after.title, "New title");
    EXPECT_EQ(after.album, "Caf\u00e9");
    EXPECT_EQ(after.genre, std::nullopt);
    EXPECT_EQ(after.comment, "A note");
    // The id3 chunk stays the primary tag: it holds what INFO cannot.
    const std::optional<Id3Tag> frames = frames_of(file);
    ASSERT_TRUE(frames.has_value());
  }
  // A WAV without an INFO list gets none: ffmpeg reads its ID3v2 chunk then, with the
  // fields INFO has no item for.
  const fs::path bare = dir_.path() / "bare.wav";
  // Drops the metadata and asks for bit-exact output, which keeps ffmpeg from writing its encoder
  // name. That single item would be enough to create an INFO list.
  ASSERT_TRUE(fixtures::run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", sine("wav").string(),
                             "-c", "copy", "-map_metadata", "-1", "-fflags", "+bitexact",
                             bare.string()}));
  ASSERT_EQ(info_items(bare), Items{});
  TagChanges changes;
  changes.title = "First title";
  changes.album_artist = "Only in ID3";
  ASSERT_TRUE(write_tags(bare, changes, kMergeFill).has_value());
  Items probed = ffprobe_tags(bare);
  EXPECT_EQ(probed["title"], "First title");
  // INFO has no item for the album artist, so seeing it here shows that ffprobe read the ID3v2
  // chunk.
  EXPECT_EQ(probed["album_artist"], "Only in ID3");
  EXPECT_EQ(info_items(bare), Items{});
  EXPECT_EQ(read_tags(bare)->album_artist, "Only in ID3");
}

// A WAV whose INFO list holds text in Latin-1, as older programs wrote it, reads that text
// and keeps it through a save of another field, for every reader (then in UTF-8).
TEST_F(TagWriting, AWavWithLatin1InfoTextKeepsItThroughASave) {
  using Items = std::map<std::string, std::string>;
  // Appends one INFO item: id, little-endian size, text with its closing zero, and a pad byte if
  // needed. "Old" takes 4 bytes and no pad; "Caf" with its one-byte accent takes 5 and gets one.
  // Testing the length of the whole buffer works because it starts with four bytes and each item
  // leaves it even.
  auto item = [](Bytes& out, const char* id, std::string text) {
    out.insert(out.end(), id, id + 4);
    text.push_back('\0');
    const auto size = static_cast<std::uint32_t>(text.size());
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    out.insert(out.end(), text.begin(), text.end());
    if (out.size() & 1) out.push_back(0);
  };
  Bytes body = {'I', 'N', 'F', 'O'};
  item(body, "INAM", "Old");
  // Two in Latin-1, one in UTF-8, which stays UTF-8.
  item(body, "IPRD", "Caf\xE9");
  // The literal is split in two because a hex escape takes in as many hex digits as follow, and
  // the next letter, "e", is one.
  item(body, "IART", std::string("Ren\xE9") + "e Fleming");
  item(body, "ICMT", "d\xC3\xA9j\xC3\xA0 vu");
  Bytes wav = fixtures::read_bytes(sine("wav"));
  wav.insert(wav.end(), {'L', 'I', 'S', 'T'});
  for (int i = 0; i < 4; ++i)
    wav.push_back(static_cast<std::uint8_t>(body.size() >> (8 * i)));
  wav.insert(wav.end(), body.begin(), body.end());
  // The list was added behind the existing chunks, so the RIFF size has to be set again to cover
  // it.
  const auto root = static_cast<std::uint32_t>(wav.size() - 8);
  for (int i = 0; i < 4; ++i)
    wav[4 + i] = static_cast<std::uint8_t>(root >> (8 * i));

  for (MergeMode mode : {kMergeFill, kMergeReplace, kMergeInPlace}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const fs::path file = built("latin.wav", wav);
    const TagRecord before = *read_tags(file);
    // Two items are in Latin-1 and one in UTF-8 within the same list, so the encoding has to be
    // decided for each item and not once for the file.
    EXPECT_EQ(before.album, "Caf\u00e9");
    EXPECT_EQ(before.artist, "Ren\u00e9e Fleming");
    EXPECT_EQ(before.comment, "d\u00e9j\u00e0 vu");
    TagChanges changes = mode == kMergeReplace ? as_shown(before) : TagChanges{};
    changes.title = "New";
    auto written = write_tags(file, changes, mode);
    ASSERT_TRUE(written.has_value()) << written.error().debug_text();
    const TagRecord after = *read_tags(file);
    EXPECT_EQ(after.title, "New");
    EXPECT_EQ(after.album, "Caf\u00e9");
    EXPECT_EQ(after.artist, "Ren\u00e9e Fleming");
    EXPECT_EQ(after.comment, "d\u00e9j\u00e0 vu");
    // ffprobe must show the accents correctly after a save that changed only the title, so the
    // untouched Latin-1 items have to be rewritten as UTF-8 as well.
    const Items wanted = {{"title", "New"},
                          {"album", "Caf\u00e9"},
                          {"artist", "Ren\u00e9e Fleming"},
                          {"comment", "d\u00e9j\u00e0 vu"}};
    EXPECT_EQ(ffprobe_tags(file), wanted);
  }
}

// A WAV's INFO items that no field owns stay; the ones a save writes anew in the ID3v2
// tag take the new value, so that readers preferring INFO do not show the old one.
TEST_F(TagWriting, WavInfoItemsNoFieldOwnsStayAndWrittenOnesDoNotShadowTheNew) {
  for (MergeMode mode : {kMergeFill, kMergeReplace, kMergeInPlace}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const fs::path file = dir_.path() / "info.wav";
    fs::copy_file(sine("wav"), file, fs::copy_options::overwrite_existing);
    {
      // The block closes TagLib's file before the library opens the same path. Only the INFO list
      // is saved, so the first read has to take the title from there.
      TagLib::RIFF::WAV::File f(file.c_str());
      TagLib::RIFF::Info::Tag* info = f.InfoTag();
      info->setFieldText("INAM", "Old title");
      info->setFieldText("IART", "Old artist");
      info->setFieldText("IENG", "The engineer");
      info->setFieldText("IKEY", "keys; words");
      info->setFieldText("ISFT", "Some program");
      ASSERT_TRUE(f.save(TagLib::RIFF::WAV::File::Info));
    }
    ASSERT_EQ(read_tags(file)->title, "Old title");
    TagChanges changes = mode == kMergeReplace ? as_shown(*read_tags(file)) : TagChanges{};
    changes.title = "New title";
    auto written = write_tags(file, changes, mode);
    ASSERT_TRUE(written.has_value()) << written.error().debug_text();
    const TagRecord after = *read_tags(file);
    EXPECT_EQ(after.title, "New title");
    EXPECT_EQ(after.artist, "Old artist");
    // The fields' items hold the values the save leaves, in every mode.
    const std::map<std::string, std::string> wanted = {{"IENG", "The engineer"},
                                                       {"IKEY", "keys; words"},
                                                       {"ISFT", "Some program"},
                                                       {"INAM", "New title"},
                                                       {"IART", "Old artist"}};
    // The title and artist items follow the fields, while the three that belong to no field keep
    // their text, including the semicolon in "IKEY", which must not be split.
    EXPECT_EQ(info_items(file), wanted);
  }
}

// An MP3 tagged by a program that writes APE: its cover and the items no field owns
// (ReplayGain, MusicBrainz ids, own notes) outlive a save that removes the APE tag.
TEST_F(TagWriting, AnMp3WithAnApeTagKeepsItsCoverAndItemsNoFieldOwns) {
  const Bytes cover = fixtures::jpeg_picture(32, 32, 7);
  for (MergeMode mode : {kMergeFill, kMergeReplace, kMergeInPlace}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const fs::path file = dir_.path() / "ape.mp3";
    fs::copy_file(sine("mp3"), file, fs::copy_options::overwrite_existing);
    {
      TagLib::MPEG::File f(file.c_str());
      TagLib::APE::Tag* ape = f.APETag(true);
      ape->addValue("Title", "Old");
      ape->addValue("Artist", "Someone");
      ape->addValue("REPLAYGAIN_TRACK_GAIN", "-6.50 dB");
      ape->addValue("MUSICBRAINZ_TRACKID", "mbid-recording");
      ape->addValue("MUSICBRAINZ_ALBUMID", "mbid-album");
      ape->addValue("Notes", "my own notes");
      // An APE cover item holds a file name, a zero byte and then the picture. The length 9 leaves
      // out the literal's own zero, which the next line adds on purpose as the separator.
      TagLib::ByteVector picture("cover.jpg", 9);
      picture.append('\0');
      picture.append(fixtures::byte_vector(cover));
      ape->setItem("Cover Art (Front)", TagLib::APE::Item("Cover Art (Front)", picture, true));
      ASSERT_TRUE(f.save(TagLib::MPEG::File::APE, TagLib::File::StripOthers));
    }
    const TagRecord before = *read_tags(file);
    ASSERT_TRUE(before.cover.has_value());
    TagChanges changes = mode == kMergeReplace ? as_shown(before) : TagChanges{};
    changes.title = "New";
    auto written = write_tags(file, changes, mode);
    ASSERT_TRUE(written.has_value()) << written.error().debug_text();
    const TagRecord after = *read_tags(file);
    EXPECT_EQ(after.title, "New");
    EXPECT_EQ(after.artist, "Someone");
    ASSERT_TRUE(after.cover.has_value());
    // The picture bytes are compared exactly, so a file name left in front of them or a re-encoded
    // image would show.
    EXPECT_EQ(after.cover->data, cover);
    TagLib::MPEG::File f(file.c_str());
    if (mode == kMergeInPlace) {
      // An in-place save leaves the APE tag where it is.
      ASSERT_TRUE(f.hasAPETag());
      // TagLib keeps APE keys in capitals in its item map, so the item written as "Notes" is
      // looked up as "NOTES".
      EXPECT_EQ(f.APETag()->itemListMap()["NOTES"].toString(), "my own notes");
      continue;
    }
    EXPECT_FALSE(f.hasAPETag());
    // Gathers the user texts by description and the UFID by its raw bytes. The title and artist
    // are not expected here, since they have frames of their own.
    std::map<std::string, std::string> carried;
    const std::optional<Id3Tag> frames = frames_of(file);
    ASSERT_TRUE(frames.has_value());
    for (const Id3Frame& frame : frames->frames) {
      if (frame.id == "TXXX") carried[frame.description] = frame.text;
      if (frame.id == "UFID") carried["UFID"] = std::string(frame.data.begin(), frame.data.end());
    }
    // The recording id moves into a UFID frame: 22 bytes of owner, a zero byte and 14 bytes of id
    // make 37. The length has to be given because the string would otherwise end at the zero. The
    // album id gets its usual ID3 description, and the other two keep their APE keys.
    EXPECT_EQ(carried, (std::map<std::string, std::string>{
                           {"REPLAYGAIN_TRACK_GAIN", "-6.50 dB"},
                           {"MusicBrainz Album Id", "mbid-album"},
                           {"NOTES", "my own notes"},
                           {"UFID", std::string("http://musicbrainz.org\0mbid-recording", 37)},
                       }));
  }
}

} // namespace
