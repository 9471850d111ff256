// The export job: checks, the writer, and the rename that publishes the file.
#include <tembro_audio/decoder.hpp>
#include <tembro_audio/export/encode.hpp>
#include <tembro_audio/export/job.hpp>
#include <tembro_audio/export/mp3_copy.hpp>
#include <tembro_audio/export/pcm.hpp>

#include "export/job_internal.hpp"

#include <tembro_core/logging/log.hpp>
#include <tembro_core/paths/paths.hpp>

#include <base/file.hpp>
#include <base/thread.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tembro_audio::export_ {

namespace {

constexpr const char* kLogTarget = "tembro_audio::export";
constexpr double kShortestClip = 0.1; // seconds
// 10.1 − 10 is a hair below 0.1 in binary: a clip typed as exactly 0.1 s long must pass.
constexpr double kClipTolerance = 1e-9;

bool exists(const std::filesystem::path& path, struct stat& st) {
  return ::stat(path.c_str(), &st) == 0;
}

// Two existing files are the same when they are one inode (links, bind mounts and other
// spellings included); case counts, since Linux file names are case-sensitive.
bool same_file(const std::filesystem::path& source, const std::filesystem::path& destination) {
  struct stat a {};
  struct stat b {};
  if (exists(source, a) && exists(destination, b)) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }
  using tembro_core::paths::path_key;
  using tembro_core::paths::path_text;
  const auto resolved_source = resolved_path(source);
  const auto resolved_destination = resolved_path(destination);
  if (resolved_source && resolved_destination) {
    return path_key(path_text(*resolved_source)) == path_key(path_text(*resolved_destination));
  }
  return path_key(path_text(source)) == path_key(path_text(destination));
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

encoding::Container aac_container(const ExportRequest& request) {
  // An ".aac" file saved in its own format keeps its ADTS stream, so that the content
  // matches the name it gets; every other AAC output is an MPEG-4 file.
  const bool adts = request.format == ExportFormat::Current &&
                    source_extension(request.source).value_or("") == "aac";
  return adts ? encoding::Container::Adts : encoding::Container::Mpeg4;
}

enum class Publish { Done, DestinationAppeared, Failed };

// Moves the finished file into place. Without overwrite, a file that appeared at the
// destination since the check is never replaced.
Publish publish(const std::filesystem::path& temporary, const std::filesystem::path& destination,
                bool overwrite, int& error) {
  if (overwrite) {
    if (::rename(temporary.c_str(), destination.c_str()) == 0) return Publish::Done;
    error = errno;
    return Publish::Failed;
  }
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) ==
      0) {
    return Publish::Done;
  }
  error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // A file system without the flag: a hard link is just as exclusive.
    if (::link(temporary.c_str(), destination.c_str()) == 0) {
      ::unlink(temporary.c_str());
      return Publish::Done;
    }
    error = errno;
  }
  return error == EEXIST ? Publish::DestinationAppeared : Publish::Failed;
}

// What a written file plays: its frames as the decoder reads them, to its end or to the
// first read it cannot get past; a file it cannot open plays nothing. None when the job
// was cancelled meanwhile.
std::optional<double> played_seconds(const std::filesystem::path& file,
                                     const ExportProgress& progress) {
  auto decoder = decoder::Decoder::open(file);
  if (!decoder) return 0.0;
  std::vector<float> buffer;
  std::uint64_t frames = 0;
  std::uint32_t rate = 0;
  for (;;) {
    if (progress.cancelled()) return std::nullopt;
    auto block = decoder->next_block(buffer);
    if (!block || !*block) break;
    frames += buffer.size() / std::max<std::uint64_t>((*block)->channels, 1);
    rate = (*block)->sample_rate;
  }
  return rate == 0 ? 0.0 : static_cast<double>(frames) / rate;
}

// The damage the written file shows: what it plays against the clip the writer measured
// its reading against. The WAV and FLAC writers put every frame they read into the file,
// so their own count is what it plays; a copy of damaged frames or an encoder's output
// may play less than what went in, so that is decoded.
std::optional<SourceDamage> written_damage(ExportPlan plan, const WriteReport& report,
                                           const std::filesystem::path& file,
                                           const ExportProgress& progress) {
  if (!report.read) return report.damage;
  SourceDamage read = *report.read;
  if (plan.value() != ExportPlan::Wav && plan.value() != ExportPlan::Flac) {
    if (const std::optional<double> played = played_seconds(file, progress))
      read.held_seconds = *played;
  }
  std::optional<SourceDamage> damage = damage_of(read);
  // A writer's own word on damage it met stands, with the figure of what plays.
  if (!damage && report.damage) {
    damage = read;
    damage->damaged_stretches = std::max<std::uint64_t>(damage->damaged_stretches, 1);
  }
  return damage;
}

} // namespace

std::optional<std::filesystem::path> resolved_path(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(path, error);
  if (!error) return canonical;
  const std::filesystem::path name = path.filename();
  const std::filesystem::path parent = path.parent_path();
  if (name.empty() || name == "." || name == ".." || parent.empty()) return std::nullopt;
  std::filesystem::path folder = std::filesystem::canonical(parent, error);
  if (error) return std::nullopt;
  return folder / name;
}

std::filesystem::path temporary_path(const std::filesystem::path& destination) {
  std::filesystem::path temporary = destination;
  temporary.replace_filename(destination.filename().native() + ".part");
  return temporary;
}

ExportResult<WriteReport> write_with_plan(ExportPlan plan, const WriteArgs& a) {
  const std::filesystem::path& source = a.request.source;
  switch (plan.value()) {
  case ExportPlan::Mp3FrameCopy:
    return mp3_copy::copy_frames(source, a.temporary, a.start, a.end, a.progress);
  case ExportPlan::Wav:
    return pcm::write_wav(source, a.temporary, a.start, a.end, a.progress);
  case ExportPlan::Flac:
    return pcm::write_flac(source, a.temporary, a.start, a.end, a.progress);
  case ExportPlan::AacCopy:
    return encoding::copy_aac(source, a.temporary, a.start, a.end, aac_container(a.request),
                              a.progress);
  case ExportPlan::EncodeMp3:
    return encoding::encode(source, a.temporary, a.start, a.end, encoding::Container::Mp3,
                            a.progress);
  case ExportPlan::EncodeAac:
    return encoding::encode(source, a.temporary, a.start, a.end, encoding::Container::Mpeg4,
                            a.progress);
  }
  return tl::unexpected(ExportError::encoder_failed());
}

ExportOutcome run_job_with(const ExportRequest& request, ExportProgress& progress,
                           const PlanWriter& writer) {
  const auto plan = ExportPlan::choose(request.source, request.format);
  if (!plan) return tl::unexpected(ExportError::format_unavailable(plan.error()));
  if (same_file(request.source, request.destination)) {
    return tl::unexpected(ExportError::destination_is_source());
  }
  struct stat st {};
  if (exists(request.destination, st) && !request.overwrite) {
    return tl::unexpected(ExportError::destination_exists());
  }
  const double start = std::isnan(request.start) ? 0.0 : std::max(request.start, 0.0);
  if (request.end - start < kShortestClip - kClipTolerance)
    return tl::unexpected(ExportError::clip_empty());

  const std::filesystem::path temporary = temporary_path(request.destination);
  remove_quietly(temporary); // a leftover of a job that did not finish

  ExportResult<WriteReport> written;
  try {
    written = writer(*plan, WriteArgs{request, temporary, start, request.end, progress});
  } catch (...) {
    TEMBRO_LOG_ERROR(kLogTarget, "export: panic while writing {}",
                     tembro_core::paths::path_text(request.destination));
    written = tl::unexpected(ExportError::cannot_read_source(AudioError::CorruptFile));
  }
  if (written && progress.cancelled()) written = tl::unexpected(ExportError::cancelled());
  if (!written) {
    remove_quietly(temporary);
    if (written.error().kind() != ExportErrorKind::Cancelled) {
      TEMBRO_LOG_WARN(kLogTarget, "export: {} failed: {}", plan->name(), written.error());
    }
    return tl::unexpected(written.error());
  }

  int error = 0;
  switch (publish(temporary, request.destination, request.overwrite, error)) {
  case Publish::Done:
    break;
  case Publish::DestinationAppeared:
    remove_quietly(temporary);
    return tl::unexpected(ExportError::destination_exists());
  case Publish::Failed:
    TEMBRO_LOG_ERROR(kLogTarget, "export: rename failed: {}", std::strerror(error));
    remove_quietly(temporary);
    return tl::unexpected(ExportError::cannot_write_destination());
  }
  // The rename is durable only once the folder is on disk too; a failure here loses nothing.
  (void)base::sync_directory(request.destination.parent_path().empty()
                                 ? std::filesystem::path(".")
                                 : request.destination.parent_path());

  // Measured on the published file: what the person gets is what the figure says.
  const std::optional<SourceDamage> damage =
      written_damage(*plan, *written, request.destination, progress);
  progress.raise(1.0f);
  TEMBRO_LOG_INFO(kLogTarget, "export: {} -> {}", plan->name(),
                  tembro_core::paths::path_text(request.destination));
  if (damage) {
    TEMBRO_LOG_WARN(kLogTarget,
                    "export: {} is damaged: the file holds {:.1f} s of {:.1f} s, {} damaged "
                    "stretches",
                    tembro_core::paths::path_text(request.source), damage->held_seconds,
                    damage->clip_seconds, damage->damaged_stretches);
  }
  return Exported{request.destination, damage};
}

ExportOutcome run_job(const ExportRequest& request, ExportProgress& progress) {
  return run_job_with(request, progress, &write_with_plan);
}

void run_worker(ExportRequest request, base::oneshot::Sender<ExportOutcome> sender,
                std::shared_ptr<ExportProgress> progress) {
  // Exactly one outcome, whatever happens: a dialog waits for it.
  ExportOutcome outcome = tl::unexpected(ExportError::encoder_failed());
  try {
    outcome = run_job(request, *progress);
  } catch (...) {
    TEMBRO_LOG_ERROR(kLogTarget, "export: job failed: {}", base::current_exception_text());
    remove_quietly(temporary_path(request.destination));
  }
  // The dialog may be gone already; the outcome is then dropped without a word.
  (void)sender.send(std::move(outcome));
}

namespace {

// Never destroyed: a job given up on may still end while static destructors run.
std::atomic<int>& live_jobs() {
  static auto* count = new std::atomic<int>(0);
  return *count;
}

} // namespace

int Exporter::jobs_running() {
  return live_jobs().load();
}

tl::expected<Exporter, std::error_code> Exporter::spawn(ExportRequest request) {
  auto [sender, receiver] = base::oneshot::channel<ExportOutcome>();
  auto progress = std::make_shared<ExportProgress>();
  live_jobs().fetch_add(1);
  // The thread owns everything it touches (see jobs_running()).
  auto thread = base::spawn_thread(
      {"tembro-export", "tembro-export"},
      [request = std::move(request), sender = std::move(sender), progress]() mutable {
        run_worker(std::move(request), std::move(sender), progress);
        live_jobs().fetch_sub(1); // before the capture's share of the progress goes
      });
  if (!thread) {
    live_jobs().fetch_sub(1);
    return tl::unexpected(thread.error());
  }
  return Exporter(std::move(receiver), std::move(progress), std::move(*thread));
}

Exporter::Exporter(base::oneshot::Receiver<ExportOutcome> result_receiver,
                   std::shared_ptr<ExportProgress> job_progress, std::thread thread)
    : result(std::move(result_receiver)), progress(std::move(job_progress)),
      thread_(std::move(thread)) {}

Exporter& Exporter::operator=(Exporter&& other) noexcept {
  if (this != &other) {
    stop();
    result = std::move(other.result);
    progress = std::move(other.progress);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

Exporter::~Exporter() {
  stop();
}

void Exporter::abandon() {
  if (!thread_.joinable()) return;
  progress->cancel();
  thread_.detach();
}

void Exporter::stop() {
  if (!thread_.joinable()) return;
  progress->cancel();
  thread_.join();
}

} // namespace tembro_audio::export_
