/*
 * Runs export jobs from request to finished file and checks what remains on disk, in the log and
 * in the progress after success, refusal, failure and cancelling. A job writes to a ".part" file
 * beside the destination and renames it at the end, so most tests look at both names. run_job uses
 * the real writer, while run_job_with takes one as a callable, which lets a test look at the disk
 * or step in between the first checks and the rename. The Exporter tests run the same work on a
 * thread and cover delivery, dropping and giving up. The last tests check the path helpers
 * directly.
 */
#include <tembro_audio/export/job.hpp>

#include "export/job_internal.hpp"
#include "export_media.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace tembro_audio::export_ {
namespace {

using tembro_core::logging::Level;
namespace fs = std::filesystem;

// FFmpeg has one demuxer for the whole MPEG-4 family and reports this list as its name, so it
// cannot tell .m4a from .m4r.
constexpr const char* kMpeg4Demuxer = "mov,mp4,m4a,3gp,3g2,mj2";

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// when the function returns.
void write_text(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
  const auto bytes = export_test::read_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Gives each test its own folder with a three-second stereo WAV and a progress that has not been
// used.
class ExportJob : public ::testing::Test {
 protected:
  void SetUp() override {
    source = dir / "song.wav";
    export_test::make_tone(source, {44100, 2, 3.0});
  }

  // The default range is 1.5 seconds inside the source, which makes 66150 frames at 44100.
  // Overwrite is off unless a test asks for it.
  ExportRequest request(fs::path destination, double start = 0.5, double end = 2.0,
                        bool overwrite = false) {
    return ExportRequest{source,    std::move(destination), start, end,
                         overwrite, ExportFormat::Current};
  }

  export_test::TempDir dir;
  fs::path source;
  ExportProgress progress;
};

TEST_F(ExportJob, WritesTheFileUnderItsOwnNameOnlyAtTheEnd) {
  export_test::LogCapture log;
  const fs::path destination = dir / "clip.wav";
  fs::path seen_temporary;
  const ExportOutcome outcome =
      run_job_with(request(destination), progress, [&](ExportPlan plan, const WriteArgs& args) {
        // Kept for after the job, when the file must be gone under this name.
        seen_temporary = args.temporary;
        EXPECT_FALSE(fs::exists(destination)); // nothing at the destination while writing
        return write_with_plan(plan, args);
      });
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(*outcome, destination);
  // The suffix is added to the whole name, so the extension stays visible and the file lies in the
  // destination's folder.
  EXPECT_EQ(seen_temporary, dir / "clip.wav.part");
  EXPECT_FALSE(fs::exists(seen_temporary));
  EXPECT_EQ(export_test::decode(destination).frames(), 66150u);
  EXPECT_EQ(progress.progress(), 1.0f);
  EXPECT_TRUE(
      log.contains(Level::Info, "tembro_audio::export", "export: Wav -> " + destination.string()));
}

TEST_F(ExportJob, SameFileIsRefused) {
  // The folder has to exist, since "sub/.." does not resolve through a missing one.
  fs::create_directory(dir / "sub");
  fs::create_symlink(source, dir / "link.wav");
  fs::create_hard_link(source, dir / "hard.wav");
  // Five ways to name one file. The hard link is the hard case: its resolved path is its own, so
  // comparing paths is not enough and the files' identity has to be compared.
  const fs::path cases[] = {
      source,           dir / "." / "song.wav", dir / "sub" / ".." / "song.wav",
      dir / "link.wav", dir / "hard.wav",
  };
  for (const fs::path& destination : cases) {
    SCOPED_TRACE(destination);
    // Overwrite is on, so the refusal cannot come from the check for an existing destination.
    const ExportOutcome outcome = run_job(request(destination, 0.0, 1.0, true), progress);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), ExportError::destination_is_source());
  }
  // The source still has its full length, so no refused job truncated it.
  EXPECT_EQ(export_test::probe(source).duration, 3.0);
}

TEST_F(ExportJob, NamesThatDifferInCaseAreOtherFiles) {
  // Linux file names are case-sensitive: "Song.wav" is another file than "song.wav".
  write_text(dir / "Song.wav", "someone else's file");
  const ExportOutcome kept = run_job(request(dir / "Song.wav"), progress);
  ASSERT_FALSE(kept.has_value());
  // This error, and not destination_is_source, shows that the name got past the same-file check.
  EXPECT_EQ(kept.error(), ExportError::destination_exists());
  EXPECT_EQ(read_text(dir / "Song.wav"), "someone else's file");

  ExportProgress again;
  const ExportOutcome written = run_job(request(dir / "SONG.wav"), again);
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(export_test::probe(dir / "SONG.wav").codec, "pcm_s16le");
}

TEST_F(ExportJob, PathsThatDoNotResolveCompareAsWritten) {
  // The folder is missing, so neither path can be resolved and the comparison falls back to the
  // paths as given.
  const fs::path gone = dir / "no-folder" / "gone.wav";
  ExportRequest same{gone, gone, 0.0, 1.0, false, ExportFormat::Current};
  const ExportOutcome refused = run_job(same, progress);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), ExportError::destination_is_source());

  // The extra "." makes this a different path when compared element by element. The job therefore
  // goes on and fails at the missing source instead.
  ExportRequest other{
      gone, dir / "no-folder" / "." / "gone.wav", 0.0, 1.0, false, ExportFormat::Current};
  const ExportOutcome unreadable = run_job(other, progress);
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error(), ExportError::cannot_read_source(AudioError::FileNotFound));
}

// Without overwrite the old content must survive untouched; with it, the same request goes
// through.
TEST_F(ExportJob, ExistingDestinationIsKeptUnlessOverwriteIsSet) {
  const fs::path destination = dir / "clip.wav";
  write_text(destination, "old");
  const ExportOutcome refused = run_job(request(destination), progress);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), ExportError::destination_exists());
  EXPECT_EQ(read_text(destination), "old");
  EXPECT_FALSE(fs::exists(dir / "clip.wav.part"));

  const ExportOutcome replaced = run_job(request(destination, 0.5, 2.0, true), progress);
  ASSERT_TRUE(replaced.has_value()) << replaced.error();
  EXPECT_EQ(export_test::decode(destination).frames(), 66150u);
}

TEST_F(ExportJob, DestinationThatAppearsDuringTheWriteIsNotReplaced) {
  const fs::path destination = dir / "clip.wav";
  // Creates the destination after the real writer has finished, when the first check for an
  // existing file is long past. A plain rename would replace it silently on Linux, so the job has
  // to guard the last step too.
  const auto racing_writer = [&](ExportPlan plan, const WriteArgs& args) {
    auto written = write_with_plan(plan, args);
    write_text(destination, "arrived meanwhile");
    return written;
  };
  const ExportOutcome outcome = run_job_with(request(destination), progress, racing_writer);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), ExportError::destination_exists());
  EXPECT_EQ(read_text(destination), "arrived meanwhile");
  EXPECT_FALSE(fs::exists(dir / "clip.wav.part"));

  // Asked to overwrite, the job replaces it.
  ExportProgress again;
  const ExportOutcome replaced =
      run_job_with(request(destination, 0.5, 2.0, true), again, racing_writer);
  ASSERT_TRUE(replaced.has_value()) << replaced.error();
  // The codec tells the export from the racing writer's text, which could not be probed as audio.
  EXPECT_EQ(export_test::probe(destination).codec, "pcm_s16le");
}

TEST_F(ExportJob, ClipLengthAndStart) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The shortest clip accepted here is 0.1 seconds. A negative or NaN start becomes 0 before the
  // length is measured: -5.0 to 0.05 would be 5.05 seconds as written but counts as 0.05 and is
  // refused. A NaN end is accepted and leaves the start alone.
  const struct {
    double start;
    double end;
    bool accepted;
    double writer_start;
  } cases[] = {
      {0.0, 0.1, true, 0.0}, {0.0, 0.09, false, 0}, {-5.0, 0.05, false, 0}, {-5.0, 1.0, true, 0.0},
      {nan, 1.0, true, 0.0}, {2.0, nan, true, 2.0}, {2.0, 1.0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << " to " << c.end);
    // Stays empty if the writer is not called, which shows that a refused clip is turned away
    // before any writing.
    std::optional<double> seen_start;
    const ExportOutcome outcome = run_job_with(request(dir / "clip.wav", c.start, c.end), progress,
                                               [&](ExportPlan, const WriteArgs& a) {
                                                 seen_start = a.start;
                                                 // The writer has to leave a file here, because the
                                                 // job renames it afterwards.
                                                 write_text(a.temporary, "x");
                                                 return ExportResult<WriteReport>();
                                               });
    if (c.accepted) {
      ASSERT_TRUE(outcome.has_value());
      ASSERT_TRUE(seen_start.has_value());
      EXPECT_EQ(*seen_start, c.writer_start);
      // The requests do not overwrite, so a file left by one accepted case would make the next one
      // fail.
      fs::remove(dir / "clip.wav");
    } else {
      ASSERT_FALSE(outcome.has_value());
      EXPECT_EQ(outcome.error(), ExportError::clip_empty());
      EXPECT_FALSE(seen_start.has_value());
    }
  }
}

TEST_F(ExportJob, LeftoverPartFileIsRemovedFirst) {
  // Such a file remains when a process ends in the middle of a job.
  write_text(dir / "clip.wav.part", "from a job that did not finish");
  const ExportOutcome outcome =
      run_job_with(request(dir / "clip.wav"), progress, [&](ExportPlan plan, const WriteArgs& a) {
        // The old file must be gone before the writer starts, not merely overwritten by it.
        EXPECT_FALSE(fs::exists(a.temporary));
        return write_with_plan(plan, a);
      });
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
}

TEST_F(ExportJob, CancelAfterTheWriterLeavesNothing) {
  export_test::LogCapture log;
  const ExportOutcome outcome =
      run_job_with(request(dir / "clip.wav"), progress, [&](ExportPlan plan, const WriteArgs& a) {
        auto written = write_with_plan(plan, a);
        // The file is complete at this point, so the job has to look at the flag once more between
        // the writer and the rename.
        progress.cancel();
        return written;
      });
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), ExportError::cancelled());
  EXPECT_FALSE(fs::exists(dir / "clip.wav"));
  EXPECT_FALSE(fs::exists(dir / "clip.wav.part"));
  // Cancelling is the user's choice and no failure, so it leaves no line in the log, and no
  // success line either.
  EXPECT_TRUE(log.records().empty());
}

TEST_F(ExportJob, FaultInsideTheWriterIsReportedAsCorruptSource) {
  export_test::LogCapture log;
  const fs::path destination = dir / "clip.wav";
  const ExportOutcome outcome =
      run_job_with(request(destination), progress,
                   [&](ExportPlan, const WriteArgs& a) -> ExportResult<WriteReport> {
                     write_text(a.temporary, "half");
                     // The exception must not leave run_job_with: it becomes an ordinary error,
                     // and the half-written file is removed as after any failed write.
                     throw std::runtime_error("boom");
                   });
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), ExportError::cannot_read_source(AudioError::CorruptFile));
  EXPECT_FALSE(fs::exists(dir / "clip.wav.part"));
  EXPECT_FALSE(fs::exists(destination));
  // Two lines are expected: an error that names the destination for the exception itself, then the
  // warning that gives the plan and the resulting error.
  EXPECT_TRUE(log.contains(Level::Error, "tembro_audio::export",
                           "export: panic while writing " + destination.string()));
  EXPECT_TRUE(log.contains(Level::Warn, "tembro_audio::export",
                           "export: Wav failed: cannot read source: corrupt file"));
}

TEST_F(ExportJob, RenameFailureRemovesThePartFile) {
  const fs::path destination = dir / "clip.wav";
  // A file cannot be renamed onto a folder, so the last step fails after a good write. Overwrite
  // is on below, as the job would otherwise stop at the existing destination.
  fs::create_directories(destination / "inside"); // a folder that is not empty
  export_test::LogCapture log;
  const ExportOutcome outcome = run_job(request(destination, 0.5, 2.0, true), progress);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), ExportError::cannot_write_destination());
  EXPECT_FALSE(fs::exists(dir / "clip.wav.part"));
  EXPECT_EQ(log.count_starting("export: rename failed: "), 1u);
  // The rename has its own log line, so the general failure line must not repeat it.
  EXPECT_EQ(log.count_starting("export: Wav failed"), 0u);
}

TEST_F(ExportJob, MissingPlanTouchesNoFile) {
  export_test::LogCapture log;
  // The source does not exist either. Getting format_unavailable and not FileNotFound shows that
  // the plan is chosen before the source is opened.
  ExportRequest r{dir / "song.ogg", dir / "out.ogg", 0.0, 1.0, false, ExportFormat::Current};
  const ExportOutcome outcome = run_job(r, progress);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(),
            ExportError::format_unavailable(UnavailableReason::NoEncoderForSource));
  EXPECT_FALSE(fs::exists(dir / "out.ogg.part"));
  EXPECT_TRUE(log.records().empty());
}

struct PlanSource {
  const char* file;
  std::vector<std::string> codec;
};

// Shares one folder of encoded sources among the suite's tests, so the six files are made once.
// Tests must leave the sources as they are and clean up their own outputs.
class EveryPlan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new export_test::TempDir();
    // The WAV is 24 bits wide so that a plan falling back to 16 would show. The .aac file is
    // forced to ADTS, the bare stream without an MPEG-4 container.
    const PlanSource sources[] = {
        {"song.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
        {"song.wav", {"-c:a", "pcm_s24le"}},
        {"song.flac", {"-c:a", "flac"}},
        {"song.m4a", {"-c:a", "aac"}},
        {"song.aac", {"-c:a", "aac", "-f", "adts"}},
        {"song.ogg", {"-c:a", "libvorbis"}},
    };
    for (const PlanSource& s : sources)
      export_test::make_tone(*dir_ / s.file, {44100, 2, 4.0, s.codec});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static export_test::TempDir* dir_;
};
// A static member that is not inline needs this definition outside the class, or the test would
// not link.
export_test::TempDir* EveryPlan::dir_ = nullptr;

// The demuxer and codec are the names FFmpeg reports for the finished file. The unnamed namespace
// keeps this type apart from the PlanCase in format_test.cpp, which has other fields.
struct PlanCase {
  const char* source;
  ExportFormat format;
  const char* plan;
  const char* demuxer;
  const char* codec;
};

const PlanCase kPlans[] = {
    {"song.mp3", ExportFormat::Current, "Mp3FrameCopy", "mp3", "mp3"},
    {"song.wav", ExportFormat::Current, "Wav", "wav", "pcm_s24le"},
    {"song.flac", ExportFormat::Current, "Flac", "flac", "flac"},
    {"song.m4a", ExportFormat::Current, "AacCopy", kMpeg4Demuxer, "aac"},
    {"song.aac", ExportFormat::Current, "AacCopy", "aac", "aac"}, // stays ADTS
    {"song.aac", ExportFormat::M4r, "AacCopy", kMpeg4Demuxer, "aac"},
    {"song.flac", ExportFormat::Mp3, "EncodeMp3", "mp3", "mp3"},
    {"song.ogg", ExportFormat::Mp3, "EncodeMp3", "mp3", "mp3"},
    {"song.wav", ExportFormat::M4r, "EncodeAac", kMpeg4Demuxer, "aac"},
    {"song.mp3", ExportFormat::M4r, "EncodeAac", kMpeg4Demuxer, "aac"},
};

TEST_F(EveryPlan, WritesAFileOthersCanPlay) {
  for (const PlanCase& c : kPlans) {
    SCOPED_TRACE(std::string(c.source) + " as " + c.plan);
    const fs::path source = *dir_ / c.source;
    // Rows with the same plan and extension, such as the two EncodeMp3 ones, share this name; the
    // file is removed at the end of each round.
    const fs::path destination =
        *dir_ / (std::string("out-") + c.plan + "." + c.format.file_extension(source));
    // Checked first, so that a wrong choice of plan is not mistaken for a fault in the writer.
    ASSERT_EQ(ExportPlan::choose(source, c.format)->name(), c.plan);
    ExportProgress progress;
    export_test::LogCapture log;
    const ExportOutcome outcome =
        run_job({source, destination, 1.0, 3.0, true, c.format}, progress);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_TRUE(log.contains(Level::Info, "tembro_audio::export",
                             fmt::format("export: {} -> {}", c.plan, destination.string())));
    EXPECT_FALSE(fs::exists(destination.string() + ".part"));
    EXPECT_EQ(progress.progress(), 1.0f);
    const export_test::MediaInfo info = export_test::probe(destination);
    EXPECT_EQ(info.format, c.demuxer);
    EXPECT_EQ(info.codec, c.codec);
    const export_test::Decoded decoded = export_test::decode(destination);
    EXPECT_EQ(decoded.rate, 44100);
    EXPECT_EQ(decoded.channels, 2);
    // Copies end on compressed frames, encodings on encoder frames: allow two of them.
    EXPECT_NEAR(decoded.seconds(), 2.0, 2 * 1152.0 / 44100);
    // A little looser than the 0.01 of the FLAC test, since lossy codecs change the level
    // slightly.
    EXPECT_NEAR(export_test::tone_amplitude(decoded, 0, export_test::tone_frequency(0)),
                export_test::kToneAmplitude, 0.0125);
    fs::remove(destination);
  }
}

TEST_F(EveryPlan, ClipPastTheEndAndUnreadableSource) {
  for (const PlanCase& c : kPlans) {
    SCOPED_TRACE(std::string(c.source) + " as " + c.plan);
    // The plan follows the source, so the destination's odd extension does not matter here.
    const fs::path destination = *dir_ / "failed.out";
    ExportProgress progress;
    // The range is a full second and passes the length check; it is empty only because the source
    // ends at 4 seconds, which has to be found out from the file.
    const ExportOutcome past =
        run_job({*dir_ / c.source, destination, 5.0, 6.0, false, c.format}, progress);
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(past.error(), ExportError::clip_empty());

    // The prefix keeps the extension, so the missing source goes through the same plan as the real
    // one.
    const ExportOutcome missing = run_job(
        {*dir_ / (std::string("missing-") + c.source), destination, 0.0, 1.0, false, c.format},
        progress);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), ExportError::cannot_read_source(AudioError::FileNotFound));
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_FALSE(fs::exists(*dir_ / "failed.out.part"));
  }
}

TEST(Exporter, SpawnedJobDeliversItsOutcome) {
  export_test::TempDir dir;
  export_test::make_tone(dir / "song.flac", {44100, 2, 3.0, {"-c:a", "flac"}});
  auto exporter = Exporter::spawn(
      {dir / "song.flac", dir / "clip.flac", 0.0, 2.0, false, ExportFormat::Current});
  ASSERT_TRUE(exporter.has_value());
  // The deadline turns a job that hangs into a failed test instead of a stuck run.
  auto outcome =
      exporter->result.recv_deadline(std::chrono::steady_clock::now() + std::chrono::seconds(60));
  ASSERT_TRUE(outcome.has_value());
  // Two layers: the outer value says that something was delivered, the inner one is the job's own
  // outcome, hence the double dereference below.
  ASSERT_TRUE(outcome->has_value()) << outcome->error();
  EXPECT_EQ(**outcome, dir / "clip.flac");
  EXPECT_EQ(exporter->progress->progress(), 1.0f);
  EXPECT_EQ(export_test::decode(dir / "clip.flac").frames(), 88200u);
}

TEST(Exporter, DroppingItCancelsTheJobAndWaitsForItsThread) {
  export_test::TempDir dir;
  // A minute of audio gives the drop a good chance to land while the job is still writing.
  export_test::make_tone(dir / "song.wav", {44100, 2, 60.0});
  std::optional<base::oneshot::Receiver<ExportOutcome>> result;
  {
    auto exporter = Exporter::spawn(
        {dir / "song.wav", dir / "clip.wav", 0.0, 60.0, false, ExportFormat::Current});
    ASSERT_TRUE(exporter.has_value());
    // The receiver is moved out first, because the Exporter is destroyed at the end of this scope
    // and the outcome is read after that.
    result = std::move(exporter->result);
  }
  // The thread has ended: its outcome is there without waiting, and it left no file
  // (stopped midway) or the whole one (it was quicker than the drop).
  auto outcome = result->try_recv();
  ASSERT_TRUE(outcome.has_value());
  // Either ending is right, but they must not mix: success needs the full 60 seconds in the file,
  // and cancelling needs no file at all.
  if (outcome->has_value()) {
    EXPECT_EQ(export_test::decode(dir / "clip.wav").frames(), 60u * 44100);
  } else {
    EXPECT_EQ(outcome->error(), ExportError::cancelled());
    EXPECT_FALSE(fs::exists(dir / "clip.wav"));
  }
  EXPECT_FALSE(fs::exists(dir / "clip.wav.part"));
}

// A job given up on runs on its own state alone: its Exporter and everything of its
// caller are gone before it ends, and it still stops at the flag and removes its file.
TEST(Exporter, AJobGivenUpOnEndsOnWhatItOwns) {
  export_test::TempDir dir;
  export_test::make_tone(dir / "song.wav", {44100, 2, 60.0});
  // Compared as a difference, so the test does not depend on the counter starting at zero.
  const int before = Exporter::jobs_running();
  // A weak pointer watches the job's state without keeping it alive; a shared one would never let
  // the wait below end.
  std::weak_ptr<ExportProgress> progress;
  {
    auto exporter =
        Exporter::spawn({dir / "song.wav", dir / "clip.mp3", 0.0, 60.0, false, ExportFormat::Mp3});
    ASSERT_TRUE(exporter.has_value());
    progress = exporter->progress;
    EXPECT_EQ(Exporter::jobs_running(), before + 1);
    // After this the end of the scope no longer waits for the thread, unlike the plain drop in the
    // test above.
    exporter->abandon();
  }
  // Its thread holds the last share of the progress until it ends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!progress.expired() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_TRUE(progress.expired());
  // Read as soon as the progress has expired, so the thread must lower the count before it lets go
  // of its share.
  EXPECT_EQ(Exporter::jobs_running(), before);
  EXPECT_FALSE(fs::exists(dir / "clip.mp3"));
  EXPECT_FALSE(fs::exists(dir / "clip.mp3.part"));
}

TEST(Exporter, JobWhoseDialogIsGoneStillFinishes) {
  export_test::TempDir dir;
  export_test::make_tone(dir / "song.wav", {44100, 2, 3.0});
  auto [sender, receiver] = base::oneshot::channel<ExportOutcome>();
  // Closes the channel before the job starts, so the outcome has nobody to go to.
  receiver.reset();
  export_test::LogCapture log;
  // Called on this thread, not spawned, so the job is finished when the call returns.
  run_worker({dir / "song.wav", dir / "clip.wav", 0.0, 1.0, false, ExportFormat::Current},
             std::move(sender), std::make_shared<ExportProgress>());
  EXPECT_EQ(export_test::decode(dir / "clip.wav").frames(), 44100u);
  // The undelivered outcome must not add a line of its own.
  EXPECT_EQ(log.records().size(), 1u); // only the success line
}

TEST(ResolvedPath, Cases) {
  export_test::TempDir dir;
  // The temporary folder may itself lie behind a symlink, so the expected paths start from its
  // resolved form.
  const fs::path real = fs::canonical(dir.path());
  write_text(dir / "here.wav", "x");
  EXPECT_EQ(resolved_path(dir / "here.wav"), real / "here.wav");
  // The file itself may be missing as long as its folder resolves; this is the usual state of a
  // new destination.
  EXPECT_EQ(resolved_path(dir / "." / "new.wav"), real / "new.wav");
  EXPECT_EQ(resolved_path(dir / "nowhere" / "new.wav"), std::nullopt);
  // A bare name has no folder part to resolve, and the current directory is not filled in for it.
  EXPECT_EQ(resolved_path("new-without-folder.wav"), std::nullopt);
  EXPECT_EQ(resolved_path(dir / "nowhere" / ".."), std::nullopt);
}

// The suffix is appended to the text and does not replace the extension, so "/music/" gives
// "/music/.part". Staying in the same folder keeps the final rename within one file system, which
// rename requires.
TEST(TemporaryPath, BesideTheDestination) {
  EXPECT_EQ(temporary_path("/music/Song.mp3"), fs::path("/music/Song.mp3.part"));
  EXPECT_EQ(temporary_path("/music/"), fs::path("/music/.part"));
  EXPECT_EQ(temporary_path("clip.m4r"), fs::path("clip.m4r.part"));
}

} // namespace
} // namespace tembro_audio::export_
