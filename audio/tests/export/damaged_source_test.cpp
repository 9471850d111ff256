// Exports from damaged sources: whatever can be read is written, and the outcome says
// that the source is damaged and how much of the clip the file holds. A whole source
// carries no such word.
#include <tembro_audio/export/job.hpp>

#include "export_media.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tembro_audio::export_ {
namespace {

namespace fs = std::filesystem;

constexpr double kSongSeconds = 10.0;

struct Source {
  const char* file;
  std::vector<std::string> codec;
};

// MPEG-4 with its sample tables first, so that a file cut short still opens (with the
// tables at the end, a cut file has none and cannot be read at all).
const Source kSources[] = {
    {"song.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
    {"song.flac", {"-c:a", "flac"}},
    {"song.m4a", {"-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart"}},
    {"song.wav", {"-c:a", "pcm_s16le"}},
};

enum class Damage { Whole, Truncated, HeadGarbage, BrokenFrames, BrokenHeadCutShort };

const char* name_of(Damage damage) {
  switch (damage) {
  case Damage::Whole:
    return "whole";
  case Damage::Truncated:
    return "truncated";
  case Damage::HeadGarbage:
    return "head-garbage";
  case Damage::BrokenFrames:
    return "broken-frames";
  case Damage::BrokenHeadCutShort:
    return "broken-head-cut-short";
  }
  return "";
}

std::vector<std::uint8_t> damaged(std::vector<std::uint8_t> bytes, Damage damage) {
  std::mt19937 random(43);
  auto scramble = [&](std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count && i < bytes.size(); ++i)
      bytes[i] = static_cast<std::uint8_t>(random());
  };
  switch (damage) {
  case Damage::Whole:
    break;
  case Damage::Truncated:
    bytes.resize(bytes.size() * 2 / 5);
    break;
  case Damage::HeadGarbage:
    scramble(0, 4096);
    break;
  case Damage::BrokenFrames:
    for (std::size_t k = 1; k <= 5; ++k)
      scramble(bytes.size() * k / 6, 300);
    break;
  case Damage::BrokenHeadCutShort:
    scramble(0, 4096);
    bytes.resize(bytes.size() * 2 / 5);
    break;
  }
  return bytes;
}

class DamagedSource : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new export_test::TempDir();
    for (const Source& s : kSources) {
      const fs::path whole = *dir_ / s.file;
      export_test::make_tone(whole, {44100, 2, kSongSeconds, s.codec});
      const std::vector<std::uint8_t> bytes = export_test::read_bytes(whole);
      for (Damage d : {Damage::Truncated, Damage::HeadGarbage, Damage::BrokenFrames}) {
        export_test::write_bytes(path_of(s.file, d), damaged(bytes, d));
      }
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static fs::path path_of(const char* file, Damage damage) {
    if (damage == Damage::Whole) return *dir_ / file;
    return *dir_ / (std::string(name_of(damage)) + "-" + file);
  }

  // Exports the clip and returns the outcome; the file is removed again, after FFmpeg
  // decoded it into `written` when asked.
  static ExportOutcome run(const char* file, Damage damage, ExportFormat format, double start,
                           double end, export_test::Decoded* written = nullptr) {
    const fs::path source = path_of(file, damage);
    const fs::path destination = *dir_ / ("out." + format.file_extension(source));
    ExportProgress progress;
    ExportOutcome outcome = run_job({source, destination, start, end, true, format}, progress);
    if (outcome) {
      EXPECT_TRUE(fs::exists(destination));
      if (written) *written = export_test::decode(destination);
      fs::remove(destination);
    }
    return outcome;
  }

  static export_test::TempDir* dir_;
};
export_test::TempDir* DamagedSource::dir_ = nullptr;

// Each source in its own format (frame copy, FLAC, AAC copy, WAV) and encoded.
const ExportFormat kFormats[] = {ExportFormat::Current, ExportFormat::Mp3, ExportFormat::M4r};

std::string trace(const char* file, Damage damage, ExportFormat format) {
  return std::string(name_of(damage)) + " " + file + " as " +
         std::string(ExportPlan::choose(file, format)->name());
}

TEST_F(DamagedSource, AWholeSourceCarriesNoWarning) {
  for (const Source& s : kSources) {
    for (ExportFormat format : kFormats) {
      SCOPED_TRACE(trace(s.file, Damage::Whole, format));
      // The whole song, a clip inside it, and an end a little past the song's end, as
      // the dialog allows.
      for (const auto& [start, end] : {std::pair{0.0, kSongSeconds}, std::pair{2.0, 5.0},
                                       std::pair{7.0, kSongSeconds + 0.05}}) {
        const ExportOutcome outcome = run(s.file, Damage::Whole, format, start, end);
        ASSERT_TRUE(outcome.has_value()) << outcome.error();
        EXPECT_EQ(outcome->damage, std::nullopt)
            << start << " to " << end << ": held " << outcome->damage->held_seconds << " of "
            << outcome->damage->clip_seconds;
      }
    }
  }
}

// A WAV file states no length of its own that FFmpeg keeps (it takes the data there is),
// so a WAV cut short reads as a shorter song; the compressed formats state theirs.
// Without a frame count FFmpeg guesses an MP3's length from its first frame's bit rate:
// 5 s of silence then 5 s of noise in VBR is guessed at about 30 s. Ending before the
// guess is no damage.
TEST_F(DamagedSource, ASourceShorterThanItsGuessedLengthIsWhole) {
  const fs::path source = *dir_ / "vbr.mp3";
  ASSERT_TRUE(export_test::make_with_ffmpeg(
      {"-filter_complex",
       "anullsrc=r=44100:cl=stereo:d=5[a];anoisesrc=r=44100:d=5:a=0.5,"
       "aformat=channel_layouts=stereo[b];[a][b]concat=n=2:v=0:a=1",
       "-c:a", "libmp3lame", "-q:a", "0", "-write_xing", "0", source.string()}));
  ASSERT_GT(export_test::probe(source).duration, 20.0);
  for (ExportFormat format : kFormats) {
    SCOPED_TRACE(trace("vbr.mp3", Damage::Whole, format));
    const ExportOutcome outcome = run("vbr.mp3", Damage::Whole, format, 0.0, 30.0);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->damage, std::nullopt) << "held " << outcome->damage->held_seconds;
  }
}

// An APE tag stored with its footer only (as ReplayGain tools write it) follows the last
// frame: its items are no frame, but no damage either.
TEST_F(DamagedSource, AnApeTagWithoutItsHeaderIsNoDamage) {
  std::vector<std::uint8_t> bytes = export_test::read_bytes(*dir_ / "song.mp3");
  auto put32 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const std::string key = "REPLAYGAIN_TRACK_GAIN";
  const std::string value = "-6.50 dB";
  std::vector<std::uint8_t> item;
  put32(item, static_cast<std::uint32_t>(value.size()));
  put32(item, 0);
  item.insert(item.end(), key.begin(), key.end());
  item.push_back(0);
  item.insert(item.end(), value.begin(), value.end());
  std::vector<std::uint8_t> footer = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
  put32(footer, 2000);
  put32(footer, static_cast<std::uint32_t>(item.size() + 32));
  put32(footer, 1);
  put32(footer, 0); // no header
  footer.resize(footer.size() + 8, 0);
  bytes.insert(bytes.end(), item.begin(), item.end());
  bytes.insert(bytes.end(), footer.begin(), footer.end());
  export_test::write_bytes(*dir_ / "ape.mp3", bytes);
  for (ExportFormat format : kFormats) {
    SCOPED_TRACE(trace("ape.mp3", Damage::Whole, format));
    // To a little past the end, as the dialog allows, so that the copy meets the tag.
    const ExportOutcome outcome = run("ape.mp3", Damage::Whole, format, 0.0, kSongSeconds + 0.05);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->damage, std::nullopt) << "held " << outcome->damage->held_seconds;
  }
}

TEST_F(DamagedSource, ATruncatedSourceSaysHowMuchTheFileHolds) {
  for (const Source& s : kSources) {
    if (std::string_view(s.file) == "song.wav") continue;
    for (ExportFormat format : kFormats) {
      SCOPED_TRACE(trace(s.file, Damage::Truncated, format));
      const ExportOutcome outcome = run(s.file, Damage::Truncated, format, 0.0, kSongSeconds);
      ASSERT_TRUE(outcome.has_value()) << outcome.error();
      ASSERT_TRUE(outcome->damage.has_value());
      // Two fifths of the bytes are about two fifths of the song.
      EXPECT_NEAR(outcome->damage->held_seconds, 0.4 * kSongSeconds, 0.6);
      EXPECT_NEAR(outcome->damage->clip_seconds, kSongSeconds, 0.25);

      // A clip that lies wholly in the part that is there is whole.
      const ExportOutcome early = run(s.file, Damage::Truncated, format, 1.0, 3.0);
      ASSERT_TRUE(early.has_value()) << early.error();
      EXPECT_EQ(early->damage, std::nullopt);
    }
  }
}

// The figure a warning gives is what the written file plays, as FFmpeg decodes it, against
// the clip that was asked for; a file that plays short of the clip always says so. An Ogg
// file cut short states the length of what is left (its last page), which is no measure
// of what the clip should hold.
TEST_F(DamagedSource, TheDamageFigureIsWhatTheWrittenFileHoldsAgainstTheClipAskedFor) {
  const fs::path whole = *dir_ / "song.ogg";
  export_test::make_tone(whole, {44100, 2, 3 * kSongSeconds, {"-c:a", "libvorbis", "-q:a", "4"}});
  std::vector<std::uint8_t> bytes = export_test::read_bytes(whole);
  bytes.resize(bytes.size() * 2 / 5);
  export_test::write_bytes(path_of("song.ogg", Damage::Truncated), bytes);

  struct Case {
    const char* file;
    Damage damage;
    double end;
  };
  std::vector<Case> cases = {{"song.ogg", Damage::Truncated, 3 * kSongSeconds}};
  for (const Source& s : kSources) {
    // Its length unknown for its broken head, and the file ends early all the same.
    export_test::write_bytes(
        path_of(s.file, Damage::BrokenHeadCutShort),
        damaged(export_test::read_bytes(*dir_ / s.file), Damage::BrokenHeadCutShort));
    for (Damage d : {Damage::Truncated, Damage::HeadGarbage, Damage::BrokenFrames,
                     Damage::BrokenHeadCutShort}) {
      // A WAV cut short reads as a shorter song (above).
      if (d != Damage::HeadGarbage && d != Damage::BrokenFrames &&
          std::string_view(s.file) == "song.wav")
        continue;
      cases.push_back({s.file, d, kSongSeconds});
    }
  }
  for (const Case& c : cases) {
    for (ExportFormat format : kFormats) {
      if (!ExportPlan::choose(c.file, format)) continue; // no Ogg writer of its own
      // From the start, and from within the song: a source with a broken head cannot be
      // sought where it should, and its own length is then no measure of the clip either.
      for (const double start : {0.0, 0.4 * c.end}) {
        SCOPED_TRACE(trace(c.file, c.damage, format) + " from " + std::to_string(start));
        export_test::Decoded written;
        const ExportOutcome outcome = run(c.file, c.damage, format, start, c.end, &written);
        if (!outcome) continue; // a source that cannot be read at all says so
        const double plays = written.seconds();
        // Out of reach (below): FFmpeg's reader gets past junk over an MP3's head without
        // a trace, and a file without its frame count that ends early is then no
        // different from a VBR MP3 shorter than its guessed length.
        if (c.damage == Damage::BrokenHeadCutShort && std::string_view(c.file) == "song.mp3" &&
            format == ExportFormat::M4r)
          continue;
        if (!outcome->damage) {
          EXPECT_GE(plays, c.end - start - kShortfallTolerance) << "plain success";
          continue;
        }
        EXPECT_NEAR(outcome->damage->held_seconds, plays, 0.1);
        EXPECT_NEAR(outcome->damage->clip_seconds, c.end - start, kShortfallTolerance);
      }
    }
  }
}

// Junk at the head or broken frames in the middle either make the export fail or make
// its outcome say the source is damaged; none passes as a whole song. One kind is out of
// reach: junk over the head of an MP3 that is decoded rather than copied costs its first
// few frames (0.1 s here), and FFmpeg's reader gets past it without a trace that would
// tell it from an MP3 that starts with less; its frame copy does tell.
TEST_F(DamagedSource, JunkAndBrokenFramesAreNeverExportedAsWhole) {
  for (Damage damage : {Damage::HeadGarbage, Damage::BrokenFrames}) {
    for (const Source& s : kSources) {
      // PCM has no frames to break: scrambled samples are samples.
      if (damage == Damage::BrokenFrames && std::string_view(s.file) == "song.wav") continue;
      for (ExportFormat format : kFormats) {
        SCOPED_TRACE(trace(s.file, damage, format));
        if (damage == Damage::HeadGarbage && std::string_view(s.file) == "song.mp3" &&
            format == ExportFormat::M4r) {
          continue;
        }
        const ExportOutcome outcome = run(s.file, damage, format, 0.0, kSongSeconds);
        if (!outcome) {
          EXPECT_EQ(outcome.error().kind(), ExportErrorKind::CannotReadSource) << outcome.error();
          continue;
        }
        if (!outcome->damage) {
          ADD_FAILURE() << "exported as whole";
          continue;
        }
        EXPECT_GT(outcome->damage->held_seconds, 0.0);
        EXPECT_LE(outcome->damage->held_seconds, outcome->damage->clip_seconds + 0.25);
      }
    }
  }
}

} // namespace
} // namespace tembro_audio::export_
