// The engine thread's state and loop.
//
// Engine::run() is the body of "tembro-audio". The engine owns everything that plays
// sound: the current track's decoder, the resampler, the equalizer and the open output
// with the producer half of its ring. Each turn it takes the waiting commands, opens a
// newly loaded track, applies a seek and a play or pause request, watches the output,
// retries a lost one, moves one step of audio toward the ring, reports the end of the
// track and closes an idle output; then it waits with a time-out that depends on what it
// is doing. Only this thread touches an Engine.
#pragma once

#include <tembro_audio/decoder.hpp>
#include <tembro_audio/engine.hpp>
#include <tembro_audio/equalizer.hpp>
#include <tembro_audio/output.hpp>
#include <tembro_audio/resampler.hpp>

#include <base/channel.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tembro_audio::engine {

using Clock = std::chrono::steady_clock;

struct Track {
  decoder::Decoder decoder;
  std::uint64_t generation = 0;
  bool at_end = false;        // the decoder reported the end of the stream
  bool finished_sent = false; // Finished was sent for it
  bool reseek = false;        // the output closed under it: seek back before decoding on
};

// The engine's record of its open output.
struct ActiveOutput {
  std::unique_ptr<output::OutputStream> stream;
  std::uint64_t epoch = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  output::RingProducer ring;
  std::uint64_t pushed = 0; // samples written to the ring
  std::uint64_t seen_consumed = 0;
  std::shared_ptr<output::OutputCounters> counters;
  Clock::time_point progress_at; // when the output last made progress
};

class Engine {
 public:
  using Now = std::function<Clock::time_point()>;

  // The device events of the streams it opens come back on a channel of the engine's
  // own, so the command channel closes once the last handle is gone.
  Engine(std::unique_ptr<output::OutputBackend> backend, EngineConfig config,
         base::Receiver<EngineCommand> commands, std::shared_ptr<EngineShared> shared,
         base::Sender<EngineEvent> events, Now now = &Clock::now);

  // The thread body: turns until Shutdown is taken or the command channel closes. A
  // fault that escapes a turn is logged, the current track is failed, and the loop goes
  // on.
  void run();

  // One turn without the wait: drains the waiting device events and commands and runs
  // the steps. Returns the time-out to wait before the next turn, or nullopt when
  // Shutdown was taken or the command channel is closed.
  std::optional<Clock::duration> turn();

 private:
  bool handle(EngineCommand command); // false: stop
  void on_device_event(const EngineCommand::DeviceEvent& event);
  void output_lost();
  void close_output();
  void fail(std::uint64_t generation, AudioError kind);
  void reopen_output();
  void reset_position(double seconds);
  [[nodiscard]] tl::expected<void, std::string> open_output();
  // The wait of a turn that found the ring full while sound plays.
  Clock::duration playing_wait() const;
  // The wait of a turn while the output is open and silent.
  Clock::duration silent_wait() const;
  void recover(const std::string& fault);

  void load_step();
  void seek_step();
  void play_step();
  void watch_step();
  void retry_step();
  bool fill_step(); // true: work was done
  void decode_step();
  void end_step();
  void idle_step();
  Clock::duration next_timeout(bool worked) const;

  std::unique_ptr<output::OutputBackend> backend_;
  EngineConfig config_;
  base::Receiver<EngineCommand> commands_;
  // Sent by the streams' device-event callbacks (copies of the sender), taken by turn().
  base::Sender<EngineCommand> device_sender_;
  base::Receiver<EngineCommand> device_events_;
  std::shared_ptr<EngineShared> shared_;
  std::shared_ptr<SharedControl> control_;
  base::Sender<EngineEvent> events_;
  Now now_;

  std::optional<EngineCommand::Load> pending_load_;
  std::optional<double> pending_seek_;
  enum class PlayRequest { Play, Pause };
  std::optional<PlayRequest> play_request_;
  std::uint64_t generation_ = 0;
  // A load was taken and has reported neither Loaded nor Error yet.
  bool load_unreported_ = false;
  std::optional<Track> track_;
  dsp::Equalizer equalizer_{2, 48000};
  std::vector<float> decoded_;
  std::vector<float> processed_;
  std::size_t processed_offset_ = 0;
  std::optional<decoder::Resampler> resampler_;
  std::optional<ActiveOutput> output_;
  std::uint64_t epoch_ = 0;
  std::optional<Clock::time_point> idle_since_;
  std::uint32_t retries_left_ = 0;
  std::optional<Clock::time_point> retry_at_;
};

} // namespace tembro_audio::engine
