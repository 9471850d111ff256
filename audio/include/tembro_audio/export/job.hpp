// Export jobs: one song, or a clip of it, saved as a new file off the UI thread.
//
// Exporter::spawn starts one thread ("tembro-export") for one request, owned by the
// Exporter: dropping it asks the job to stop and waits for the thread to end. The job
// checks the request, picks its plan, lets the plan's writer fill "<name>.part" beside
// the destination and renames that over the destination only on success; every other
// ending removes it. The dialog polls the one outcome from the Exporter's receiver,
// reads the progress and may ask the job to stop, both through ExportProgress, which is
// the only state the two threads share. Nothing of one job survives into the next.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <system_error>
#include <thread>

#include <base/oneshot.hpp>
#include <tl/expected.hpp>

#include <tembro_audio/export/export_error.hpp>
#include <tembro_audio/export/format.hpp>
#include <tembro_audio/export/source_damage.hpp>

namespace tembro_audio::export_ {

struct ExportRequest {
  std::filesystem::path source;      // the song's file
  std::filesystem::path destination; // the file to create, extension included
  double start = 0.0;                // clip start in seconds, as the user gave it
  double end = 0.0;                  // clip end in seconds
  bool overwrite = false;            // an existing destination may be replaced
  ExportFormat format = ExportFormat::Current;
};

// Shared by a job and its dialog. Each field has one writer: the progress is written by
// the job only and only grows; the cancel flag is set by the dialog only. Both are read
// without a lock; nothing else is published through them.
class ExportProgress {
 public:
  // Fraction done, 0.0 to 1.0.
  float progress() const {
    return std::bit_cast<float>(progress_bits_.load(std::memory_order_relaxed));
  }
  // Stores value when it is greater than the stored one (a NaN is never stored).
  void raise(float value) {
    if (value > progress()) {
      progress_bits_.store(std::bit_cast<std::uint32_t>(value), std::memory_order_relaxed);
    }
  }

  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed) != 0; }
  void cancel() { cancelled_.store(1, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint32_t> progress_bits_{0}; // the bits of a 32-bit float; 0 is 0.0
  std::atomic<std::uint8_t> cancelled_{0};
};

// A finished export: the file it wrote and, from a damaged source, how much of the clip
// that file holds. It reads as the destination path where a path is wanted.
struct Exported {
  std::filesystem::path destination;
  std::optional<SourceDamage> damage; // none: the source read whole

  operator const std::filesystem::path&() const { return destination; }
  friend bool operator==(const Exported&, const Exported&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Exported& exported) {
    return out << exported.destination;
  }
};

using ExportOutcome = ExportResult<Exported>;

// The dialog's handle of one job; it owns the job's thread.
class Exporter {
 public:
  // Starts the job's thread. Fails with the system's error when the thread cannot be
  // created; no job runs then.
  [[nodiscard]] static tl::expected<Exporter, std::error_code> spawn(ExportRequest request);

  // Takes over a job whose parts were made elsewhere (a test's worker); spawn() is the
  // usual way.
  Exporter(base::oneshot::Receiver<ExportOutcome> result, std::shared_ptr<ExportProgress> progress,
           std::thread thread);
  Exporter(Exporter&&) noexcept = default;
  Exporter& operator=(Exporter&& other) noexcept;
  // Cancels and joins (see stop()).
  ~Exporter();

  // Asks the job to stop and waits for its thread to end. A job that was done already
  // keeps its outcome in `result`; one that stopped midway sends Cancelled and leaves no
  // file behind.
  void stop();
  // Asks the job to stop without waiting for it: its thread ends on its own, removes its
  // partial file and its outcome is dropped. For a worker stuck where it cannot see the
  // flag; the owner is then free to go.
  void abandon();

  // How many jobs started by spawn() still run, given up on or not. A job's thread owns
  // all of its own state (its request, its outcome's sender, a share of its progress) and
  // logs through the never-destroyed facade, so it may outlive its Exporter and the app;
  // the program ends without its static teardown while one still runs, since the codecs
  // it drives are not its own to keep alive.
  static int jobs_running();

  base::oneshot::Receiver<ExportOutcome> result; // the job's one outcome; poll with try_recv()
  std::shared_ptr<ExportProgress> progress;

 private:
  std::thread thread_;
};

// The thread body: runs the job and sends its outcome. A receiver that is gone already
// is normal (the dialog closed); the outcome is then dropped silently.
void run_worker(ExportRequest request, base::oneshot::Sender<ExportOutcome> sender,
                std::shared_ptr<ExportProgress> progress);

// Checks, writes and renames; returns what was written or the first failure.
[[nodiscard]] ExportOutcome run_job(const ExportRequest& request, ExportProgress& progress);

// The comparable form of a path that may not exist yet: its canonical form, else its
// canonical parent joined with its final component, else none.
std::optional<std::filesystem::path> resolved_path(const std::filesystem::path& path);

// "<final component>.part" in the destination's folder (".part" when it has none).
std::filesystem::path temporary_path(const std::filesystem::path& destination);

} // namespace tembro_audio::export_
