// A bounded fuzzing loop: small valid files of every container, mutated with a fixed
// seed, must open, decode and seek to an error kind or a clean end: no crash, no hang.
#include <tembro_audio/decoder.hpp>

#include "audio_fixtures.hpp"

#include <gtest/gtest.h>

#include <random>

namespace tembro_audio::decoder {
namespace {

struct Fixture {
  const char* file;
  std::vector<std::string> codec;
};

enum class Mutation { FlipBytes, Truncate, ZeroRange, DuplicateChunk, InsertNoise };

// Works on its own copy of the bytes, so each round damages the valid original and not the result
// of the round before.
std::vector<unsigned char> mutate(std::vector<unsigned char> bytes, Mutation mutation,
                                  std::mt19937& random) {
  // Gives an index from 0 to limit - 1. A limit of 0 gives 0, since limit - 1 would wrap to a huge
  // value.
  const auto pick = [&](std::size_t limit) {
    return std::uniform_int_distribution<std::size_t>(0, limit == 0 ? 0 : limit - 1)(random);
  };
  switch (mutation) {
  case Mutation::FlipBytes:
    for (int i = 0, n = 1 + static_cast<int>(pick(24)); i < n && !bytes.empty(); ++i) {
      // The XOR value is 1 to 255 and never 0, so each flip does change the byte it hits.
      bytes[pick(bytes.size())] ^= static_cast<unsigned char>(1 + pick(255));
    }
    break;
  case Mutation::Truncate:
    bytes.resize(pick(bytes.size()));
    break;
  case Mutation::ZeroRange: {
    const std::size_t at = pick(bytes.size());
    // The range is cut at the end of the file: at 100 bytes before the end, at most 100 are
    // zeroed.
    const std::size_t n = std::min(bytes.size() - at, 1 + pick(4096));
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, 0);
    break;
  }
  case Mutation::DuplicateChunk: {
    const std::size_t at = pick(bytes.size());
    const std::size_t n = std::min(bytes.size() - at, 1 + pick(8192));
    // The chunk is copied out first, because a vector may not insert a range of its own elements
    // into itself.
    const std::vector<unsigned char> chunk(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                           bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(pick(bytes.size())), chunk.begin(),
                 chunk.end());
    break;
  }
  case Mutation::InsertNoise: {
    std::vector<unsigned char> noise(1 + pick(2048));
    for (auto& b : noise)
      b = static_cast<unsigned char>(pick(256));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(pick(bytes.size())), noise.begin(),
                 noise.end());
    break;
  }
  }
  return bytes;
}

// Decodes to the end or an error; false when it ran past any sensible number of blocks.
bool drain(Decoder& decoder, std::mt19937& random) {
  std::vector<float> block;
  bool sought = false;
  // The cap on blocks turns an endless stream of them into a failed test instead of a hang.
  for (int blocks = 0; blocks < 20000; ++blocks) {
    auto next = decoder.next_block(block);
    if (!next || !*next) return true;
    EXPECT_GE((*next)->channels, 1u);
    EXPECT_GE((*next)->sample_rate, 1u);
    EXPECT_EQ(block.size() % (*next)->channels, 0u);
    // Seeks once, after the fourth block, so the decoder is in mid-stream. The source tones last
    // 0.4 s and the target is up to 1 s, so seeks beyond the end are covered too.
    if (!sought && blocks == 3) {
      sought = true;
      const double to = std::uniform_real_distribution<double>(0.0, 1.0)(random);
      if (!decoder.seek(to)) return true;
    }
  }
  return false;
}

TEST(DecoderFuzz, MutatedFilesEndInAnErrorKindOrACleanEnd) {
  test::TempDir dir;
  const Fixture fixtures[] = {
      {"f.mp3", {"-c:a", "libmp3lame"}}, {"f.flac", {}},
      {"f.m4a", {"-c:a", "aac"}},        {"g.m4a", {"-c:a", "alac"}},
      {"f.ogg", {"-c:a", "libvorbis"}},  {"o.ogg", {"-c:a", "libopus"}},
      {"f.wav", {"-c:a", "pcm_s16le"}},  {"f.aac", {"-c:a", "aac"}},
  };
  // One generator serves all files and rounds, so adding a fixture or a random draw changes every
  // mutation after it.
  std::mt19937 random(20240611);
  constexpr Mutation kMutations[] = {Mutation::FlipBytes, Mutation::Truncate, Mutation::ZeroRange,
                                     Mutation::DuplicateChunk, Mutation::InsertNoise};
  int opened = 0;
  for (const Fixture& f : fixtures) {
    const auto source = dir / f.file;
    ASSERT_TRUE(test::make_tone(source, {.sample_rate = 48000, .seconds = 0.4, .codec = f.codec}));
    const std::vector<unsigned char> original = test::read_bytes(source);
    for (int round = 0; round < 60; ++round) {
      // Sixty rounds over five mutations give each kind twelve tries per file.
      const Mutation mutation = kMutations[round % std::size(kMutations)];
      SCOPED_TRACE(::testing::Message() << f.file << " round " << round);
      // The copy keeps the source's extension, as in m7.flac, so the name still fits the
      // container; substr(1) removes the dot that extension() includes.
      const auto path = dir / (std::string("m") + std::to_string(round) + "." +
                               source.extension().string().substr(1));
      test::write_bytes(path, mutate(original, mutation, random));
      auto decoder = Decoder::open(path);
      if (!decoder) {
        // Opening a file involves no output device, so that error kind would be a wrong report.
        EXPECT_NE(decoder.error(), AudioError::OutputUnavailable);
        continue;
      }
      // Eight files with 60 rounds make 480 attempts, of which the check at the end wants more
      // than 200 to open.
      ++opened;
      EXPECT_TRUE(drain(*decoder, random));
    }
  }
  // The mutations must leave most files openable, or the loop tests little.
  EXPECT_GT(opened, 200) << opened;
}

} // namespace
} // namespace tembro_audio::decoder
