// The playback engine's handle, its commands and events, and the state it shares.
//
// The engine runs on its own thread, "tembro-audio". Everything outside that thread
// reaches it through an AudioHandle: commands go in on an unbounded channel, events come
// back on another. Volume, mute and silence (SharedControl) and the playback clock
// (SharedPosition) are shared without a round trip through the engine thread.
//
// The handle is used from one thread (the UI's); position() and the shared records may
// be read from any thread.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include <base/channel.hpp>
#include <tl/expected.hpp>

#include <tembro_audio/audio_error.hpp>
#include <tembro_audio/output.hpp>
#include <tembro_audio/shared_control.hpp>

namespace tembro_audio::engine {

struct EngineConfig {
  // An output that has been silent or failed this long is closed.
  std::chrono::milliseconds idle_close_after{30000};
  // Consumption standing still this long while samples wait means the output is lost.
  std::chrono::milliseconds stall_timeout{3000};
  // Time between two attempts to reopen a lost output.
  std::chrono::milliseconds retry_interval{500};
  // Attempts to reopen a lost output before giving up.
  std::uint32_t retry_attempts = 6;
};

// A command to the engine. The variants keep the order of their tags (0 to 8).
struct EngineCommand {
  // `generation` is the player's load number: each load carries a larger one.
  struct Load {
    std::filesystem::path path;
    std::uint64_t generation = 0;
    double start = 0.0; // seconds
    bool play = false;
  };
  struct Play {};
  struct Pause {};
  // Applies only to the load or track of exactly this generation.
  struct Seek {
    std::uint64_t generation = 0;
    double position = 0.0; // seconds
  };
  struct SetVolume {
    float volume = 1.0f;
  };
  struct SetMuted {
    bool muted = false;
  };
  // Target gains in dB for 31 Hz to 16 kHz, bass boost already folded in.
  struct SetEq {
    std::array<float, 10> gains{};
  };
  // From an output stream's device-event notifier, never from the player.
  struct DeviceEvent {
    std::uint64_t epoch = 0; // the output stream the event is about
    bool rerouted = false;
  };
  struct Shutdown {};

  using Variant =
      std::variant<Load, Play, Pause, Seek, SetVolume, SetMuted, SetEq, DeviceEvent, Shutdown>;

  template <class T>
  requires std::is_constructible_v<Variant, T&&> EngineCommand(T&& command)
      : value(std::forward<T>(command)) {}

  Variant value;
};

// An event from the engine. The variants keep the order of their tags (0 to 3).
struct EngineEvent {
  // A loaded track has been opened and positioned. duration 0.0: the file gives none.
  struct Loaded {
    std::uint64_t generation = 0;
    double duration = 0.0;
    bool operator==(const Loaded&) const = default;
  };
  // The output has played every sample of the track.
  struct Finished {
    std::uint64_t generation = 0;
    bool operator==(const Finished&) const = default;
  };
  // The track failed, or opening the output failed.
  struct Error {
    AudioError kind = AudioError::CorruptFile;
    std::uint64_t generation = 0;
    bool operator==(const Error&) const = default;
  };
  // An output problem is over.
  struct OutputRestored {
    bool operator==(const OutputRestored&) const = default;
  };

  using Variant = std::variant<Loaded, Finished, Error, OutputRestored>;

  template <class T>
  requires std::is_constructible_v<Variant, T&&> EngineEvent(T&& event)
      : value(std::forward<T>(event)) {}

  bool operator==(const EngineEvent&) const = default;

  Variant value;
};

// The playback clock, kept under the lock of EngineShared.
struct SharedPosition {
  // The open output's counters; null while no output is open.
  std::shared_ptr<output::OutputCounters> counters;
  std::uint64_t base_samples = 0; // `consumed` at which base_secs was true
  double base_secs = 0.0;         // track position at the base
  double samples_per_sec = 0.0;   // the output's rate times its channel count
  double duration = 0.0;          // 0.0 when unknown and while a track opens

  // Seconds: base_secs plus what was consumed beyond the base, at most the duration
  // when that is known.
  double seconds() const;
};

// Shared by the handle, the player and the engine.
struct EngineShared {
  std::shared_ptr<SharedControl> control = std::make_shared<SharedControl>();
  // The highest generation of any Load ever sent.
  std::atomic<std::uint64_t> latest_generation{0};
  // The source of load generations: the player adds 1 and uses the value after it.
  std::atomic<std::uint64_t> load_counter{0};

  // Runs f with the position record locked. Keep f to a few field reads or writes.
  template <class F> decltype(auto) with_position(F&& f) {
    struct Notify {
      std::condition_variable& changed;
      ~Notify() { changed.notify_all(); }
    } notify{position_changed_};
    std::lock_guard lock(position_mutex_);
    return std::forward<F>(f)(position_);
  }

  // Waits until done(record) holds after a change made through with_position(); false
  // when it does not within `timeout`. The consumption of a playing output changes the
  // position without a call; wait for that on the output's counters.
  template <class P> bool wait_for_position(P done, std::chrono::milliseconds timeout) {
    std::unique_lock lock(position_mutex_);
    return position_changed_.wait_for(lock, timeout,
                                      [&] { return static_cast<bool>(done(position_)); });
  }

 private:
  std::mutex position_mutex_;
  std::condition_variable position_changed_;
  SharedPosition position_;
};

// The player's handle to the engine thread. Dropping it sends Shutdown and waits for
// the thread to end, so the UI thread blocks until the engine has released the output.
class AudioHandle {
 public:
  struct Spawned;

  // Starts "tembro-audio" with the backend (moved into the engine) and the config.
  // When the thread cannot be made, nothing is left running.
  [[nodiscard]] static tl::expected<Spawned, std::error_code>
  spawn(std::unique_ptr<output::OutputBackend> backend, EngineConfig config);

  AudioHandle(AudioHandle&&) noexcept;
  AudioHandle& operator=(AudioHandle&&) noexcept;
  ~AudioHandle();

  // Acts on the shared state at once where a command has an immediate effect (Load
  // raises latest_generation, Pause sets silence, SetVolume and SetMuted store their
  // value), then queues it. Dropped silently once the engine thread has ended.
  void send(EngineCommand command) const;

  // The playback position in seconds.
  double position() const;

  // Sends Shutdown and joins the engine thread; what it ended with is discarded.
  void shutdown();

 private:
  AudioHandle(base::Sender<EngineCommand> commands, std::shared_ptr<EngineShared> shared,
              std::thread thread);

  base::Sender<EngineCommand> commands_;
  std::shared_ptr<EngineShared> shared_;
  std::thread thread_;
};

struct AudioHandle::Spawned {
  AudioHandle handle;
  std::shared_ptr<EngineShared> shared;
  base::Receiver<EngineEvent> events;
};

// The effect of a command on the shared state before it is queued (see send()).
void apply_before_send(EngineShared& shared, const EngineCommand& command);

} // namespace tembro_audio::engine
