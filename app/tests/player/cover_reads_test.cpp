// Reading pictures in the background: the kind by content, the picked-image limit, the
// cover-cache read that never takes a huge file whole, and the pixel order for the views.
#include <tembro/player/cover_reads.hpp>

#include <fstream>

#include <gtest/gtest.h>

#include <tembro_library/covers/cover_store.hpp>

#include "audio_fixtures.hpp"

namespace tembro {
namespace {

using namespace std::string_view_literals;
using Bytes = std::vector<std::uint8_t>;

// Copies by the view's length, not up to a zero byte. The RIFF rows need this, and their sv
// suffix: as plain C strings they would end at the first \0 and lose the part that tells WEBP from
// WAVE.
Bytes text_bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Binary mode keeps the \r\n inside the PNG signature unchanged on platforms that translate line
// ends.
void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A file of `size` bytes starting with `head`, the rest a hole that reads as zeros.
void write_sparse(const std::filesystem::path& path, const Bytes& head, std::uintmax_t size) {
  // The head goes in first and the file is then grown to its full size, so a test gets a file over
  // the limit without building its bytes in memory. The size must be at least the head's length,
  // or the resize would cut the head off.
  write_file(path, head);
  std::filesystem::resize_file(path, size);
}

// Each kind needs its whole signature: seven of the eight PNG bytes are not enough, nor is one of
// the two BMP bytes. RIFF alone does not make a WebP, since the word after the four size bytes
// decides. Input shorter than a signature, even empty, gives no kind.
TEST(SniffImageKind, RecognisesPicturesByTheirFirstBytesOnly) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<player::ImageKind> kind;
  };
  const Case cases[] = {
      {"png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0}, player::ImageKind::Png},
      {"png signature cut short", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a}, std::nullopt},
      {"jpeg", {0xff, 0xd8, 0xff}, player::ImageKind::Jpeg},
      {"gif87a", text_bytes("GIF87a"), player::ImageKind::Gif},
      {"gif89a", text_bytes("GIF89a..."), player::ImageKind::Gif},
      {"webp", text_bytes("RIFF\x10\0\0\0WEBPVP8 "sv), player::ImageKind::WebP},
      {"riff that is not webp", text_bytes("RIFF\x10\0\0\0WAVEfmt "sv), std::nullopt},
      {"bmp", text_bytes("BM"), player::ImageKind::Bmp},
      {"one byte", text_bytes("B"), std::nullopt},
      {"empty", {}, std::nullopt},
      {"text", text_bytes("hello"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(player::sniff_image_kind(c.bytes), c.kind);
  }
}

// The limit itself is still allowed. Both files hold a PNG signature followed by zeros, so the
// picture is accepted by its first bytes without being decoded.
TEST(ReadPickedImage, TakesExactlyThirtyTwoMebibytesAndRefusesOneByteMore) {
  tembro_audio::test::TempDir dir;
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  write_sparse(dir / "limit.png", png, player::kMaxCoverBytes);
  write_sparse(dir / "over.png", png, player::kMaxCoverBytes + 1);

  auto at_limit = player::read_picked_image(dir / "limit.png");
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->kind, player::ImageKind::Png);
  EXPECT_EQ(at_limit->bytes.size(), player::kMaxCoverBytes);
  EXPECT_EQ(player::read_picked_image(dir / "over.png").error(), player::PickError::TooLarge);
}

// The content decides, not the extension: readable text in a .jpg is NotAnImage, while a path that
// gives no bytes is CannotRead.
TEST(ReadPickedImage, FailuresAreNotAnImageOrCannotRead) {
  tembro_audio::test::TempDir dir;
  write_file(dir / "notes.jpg", text_bytes("not a picture, whatever the name says"));
  // A folder exists and has a picture's extension, so a check for existence or for the name would
  // let it through.
  std::filesystem::create_directory(dir / "folder.png");
  struct Case {
    const char* name;
    std::filesystem::path path;
    player::PickError error;
  };
  const Case cases[] = {
      {"text named like a picture", dir / "notes.jpg", player::PickError::NotAnImage},
      {"missing", dir / "missing.png", player::PickError::CannotRead},
      {"a folder", dir / "folder.png", player::PickError::CannotRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = player::read_picked_image(c.path);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error);
  }
}

TEST(StoreCoverFile, StoresAPictureAndRefusesAHugeFileWithoutReadingItWhole) {
  tembro_audio::test::TempDir dir;
  // The test does not create this folder; storing has to work without it.
  const std::filesystem::path covers = dir / "covers";
  // An empty string means that ffmpeg succeeded. The test stops here otherwise, as the checks
  // below need this 64 by 32 picture.
  ASSERT_EQ(tembro_audio::test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=64x32",
                                            "-frames:v", "1", (dir / "blue.png").string()}),
            "");
  auto stored = player::store_cover_file(dir / "blue.png", covers);
  ASSERT_TRUE(stored) << stored.error();
  // The hash is 64 characters long whatever the picture; that it equals the width here is chance.
  EXPECT_EQ(stored->hash.size(), 64u);
  EXPECT_EQ(stored->width, 64u);
  EXPECT_EQ(stored->height, 32u);
  // The returned hash is the key under which the stored files are found again.
  EXPECT_TRUE(tembro_library::covers::cover_files_exist(covers, stored->hash));

  // The message names the file's own size, though only the limit and one byte were read.
  const std::uintmax_t huge = tembro_library::covers::kMaxCoverInput + 1000;
  write_sparse(dir / "huge.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, huge);
  auto refused = player::store_cover_file(dir / "huge.png", covers);
  ASSERT_FALSE(refused);
  // The file is 1000 bytes over the limit so that the two possible sizes differ: a count of the
  // bytes read would give the limit plus 1.
  EXPECT_EQ(refused.error(), fmt::format("cover image is {} bytes, over the limit", huge));

  auto missing = player::store_cover_file(dir / "missing.png", covers);
  ASSERT_FALSE(missing);
  // Compared with the library's own text for the error, so the test does not fix the platform's
  // wording.
  EXPECT_EQ(missing.error(), std::make_error_code(std::errc::no_such_file_or_directory).message());
}

// Works in place and swaps the first and third byte of each group of four. Green and alpha stay:
// 10 20 30 40 becomes 30 20 10 40, with the colours not scaled by the alpha of 40.
TEST(CoverPixels, RgbaBecomesBgra) {
  Bytes pixels = {0xff, 0x00, 0x00, 0xff, 0x10, 0x20, 0x30, 0x40};
  player::rgba_to_bgra(pixels);
  EXPECT_EQ(pixels, (Bytes{0x00, 0x00, 0xff, 0xff, 0x30, 0x20, 0x10, 0x40}));
}

// A file without a picture is still a success with an empty cover; only a failure to read the tags
// gives an error.
TEST(ReadExternalFile, GivesTheTagsWithoutACoverOrTheTagError) {
  tembro_audio::test::TempDir dir;
  ASSERT_TRUE(tembro_audio::test::make_tone(dir / "plain.flac", {.seconds = 0.5}));
  auto plain = player::read_external_file(dir / "plain.flac");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->cover);
  // The duration is in milliseconds, so half a second is 500; the margin of 30 leaves room for a
  // tone that is not cut to the exact length.
  EXPECT_NEAR(static_cast<double>(plain->tags.duration), 500.0, 30.0);

  auto missing = player::read_external_file(dir / "missing.flac");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), tembro_library::tags::TagErrorKind::NotFound);
}

} // namespace
} // namespace tembro
