// The engine loop.
//
// Sections: construction and run, command handling, the steps of one turn in their
// order (load, seek, play request, watch, retry, fill, end of track, idle close, next
// time-out), and the operations the steps share (output lost, close, fail, reopen,
// reset position, recovery from a fault).
#include "engine/engine.hpp"

#include <tembro_audio/remix.hpp>

#include <base/thread.hpp>
#include <tembro_core/logging/log.hpp>

#include <algorithm>
#include <cmath>

namespace tembro_audio::engine {
namespace {

constexpr const char* kTarget = "tembro_audio::engine";

constexpr Clock::duration kRetryWaitCap = std::chrono::milliseconds(50);
// Silent before its Pause command came: the handle silences at once, and the command is
// already on its way.
constexpr Clock::duration kSilentWait = std::chrono::milliseconds(100);
constexpr Clock::duration kPlayingWait = std::chrono::milliseconds(5);
// While the ring holds at least half of its capacity there is no hurry: the engine sleeps
// until the device has played it down to that half, instead of every kPlayingWait.
constexpr std::size_t kLowWaterDivisor = 2;
constexpr Clock::duration kNoOutputWait = std::chrono::seconds(3600);

// A fault (an exception) inside the decoder, the remix or the resampler fails the track
// as a corrupt file instead of ending the engine; what it was goes to the log.
template <class F> auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (...) {
    TEMBRO_LOG_ERROR(kTarget, "audio engine: fault while decoding: {}",
                     base::current_exception_text());
    return tl::unexpected(AudioError::CorruptFile);
  }
}

double start_position(double seconds) {
  return std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
}

double clamp_to_duration(double seconds, double duration) {
  return duration > 0.0 ? std::min(seconds, duration) : seconds;
}

} // namespace

Engine::Engine(std::unique_ptr<output::OutputBackend> backend, EngineConfig config,
               base::Receiver<EngineCommand> commands, std::shared_ptr<EngineShared> shared,
               base::Sender<EngineEvent> events, Now now)
    : backend_(std::move(backend)), config_(config), commands_(std::move(commands)),
      shared_(std::move(shared)), control_(shared_->control), events_(std::move(events)),
      now_(std::move(now)) {
  auto [sender, receiver] = base::channel<EngineCommand>();
  device_sender_ = std::move(sender);
  device_events_ = std::move(receiver);
}

void Engine::run() {
  Clock::duration timeout{0};
  for (;;) {
    std::optional<Clock::duration> next;
    try {
      // Wakes for a command, a device event or the end of the command channel; turn()
      // takes what came.
      if (timeout > Clock::duration::zero())
        (void)base::select_timeout(timeout, commands_, device_events_);
      next = turn();
    } catch (...) {
      recover(base::current_exception_text());
      next = Clock::duration::zero();
    }
    if (!next) return;
    timeout = *next;
  }
}

std::optional<Clock::duration> Engine::turn() {
  while (auto event = device_events_.try_recv())
    handle(std::move(*event));
  for (;;) {
    auto command = commands_.try_recv();
    if (!command) {
      // Every handle is gone: nobody can ask for anything any more.
      if (command.error() == base::RecvError::Closed) return std::nullopt;
      break;
    }
    if (!handle(std::move(*command))) return std::nullopt;
  }
  load_step();
  seek_step();
  play_step();
  watch_step();
  retry_step();
  const bool worked = fill_step();
  end_step();
  idle_step();
  return next_timeout(worked);
}

// --- Commands ---

bool Engine::handle(EngineCommand command) {
  return std::visit(
      [this](auto& c) -> bool {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, EngineCommand::Load>) {
          const std::uint64_t floor = pending_load_ ? pending_load_->generation : generation_;
          if (c.generation > floor) {
            pending_load_ = std::move(c);
            pending_seek_.reset();
            play_request_.reset();
          }
        } else if constexpr (std::is_same_v<T, EngineCommand::Play>) {
          play_request_ = PlayRequest::Play;
        } else if constexpr (std::is_same_v<T, EngineCommand::Pause>) {
          play_request_ = PlayRequest::Pause;
        } else if constexpr (std::is_same_v<T, EngineCommand::Seek>) {
          // A seek belongs to one load: while a load waits, only its own seek moves its
          // start, and a seek meant for the current track is stale.
          if (pending_load_) {
            if (c.generation == pending_load_->generation) pending_load_->start = c.position;
          } else if (c.generation == generation_) {
            pending_seek_ = c.position;
          }
        } else if constexpr (std::is_same_v<T, EngineCommand::SetEq>) {
          equalizer_.set(c.gains);
        } else if constexpr (std::is_same_v<T, EngineCommand::DeviceEvent>) {
          on_device_event(c);
        } else if constexpr (std::is_same_v<T, EngineCommand::Shutdown>) {
          return false;
        }
        // SetVolume and SetMuted took effect in the handle; the callback reads them.
        return true;
      },
      command.value);
}

void Engine::on_device_event(const EngineCommand::DeviceEvent& event) {
  if (!output_ || output_->epoch != event.epoch) return; // about an older stream
  if (event.rerouted) {
    auto config = backend_->default_config();
    if (config && config->sample_rate == output_->sample_rate &&
        config->channels == output_->channels) {
      events_.send(EngineEvent::OutputRestored{});
      return;
    }
  }
  output_lost();
}

// --- The steps of one turn ---

void Engine::load_step() {
  if (!pending_load_) return;
  EngineCommand::Load load = std::move(*pending_load_);
  pending_load_.reset();
  generation_ = load.generation;
  load_unreported_ = true;
  track_.reset();
  retry_at_.reset();
  resampler_.reset();
  const double start = start_position(load.start);
  reset_position(start);
  shared_->with_position([](SharedPosition& p) { p.duration = 0.0; });

  auto decoder = guarded([&] { return decoder::Decoder::open(load.path); });
  if (!decoder) {
    fail(load.generation, decoder.error());
    return;
  }
  const double duration = decoder->duration();
  const double position = clamp_to_duration(start, duration);
  if (position > 0.0) {
    auto sought = guarded([&] { return decoder->seek(position); });
    if (!sought) {
      decoder = tl::unexpected(sought.error()); // releases the file
      fail(load.generation, sought.error());
      return;
    }
  }
  shared_->with_position([&](SharedPosition& p) {
    p.base_secs = position;
    p.duration = duration;
  });
  track_.emplace(Track{std::move(*decoder), load.generation});
  load_unreported_ = false;
  events_.send(EngineEvent::Loaded{load.generation, duration});
  if (load.play) {
    reopen_output();
  } else {
    control_->silence.store(true, std::memory_order_relaxed);
    idle_since_ = now_();
  }
}

void Engine::seek_step() {
  if (!pending_seek_) return;
  const double requested = *pending_seek_;
  pending_seek_.reset();
  if (!track_) return;
  const double position = clamp_to_duration(start_position(requested), track_->decoder.duration());
  track_->at_end = false;
  track_->finished_sent = false;
  track_->reseek = false;
  auto sought = guarded([&] { return track_->decoder.seek(position); });
  reset_position(position);
  if (!sought) fail(track_->generation, sought.error());
}

void Engine::play_step() {
  if (!play_request_) return;
  const PlayRequest request = *play_request_;
  play_request_.reset();
  if (request == PlayRequest::Pause) {
    control_->silence.store(true, std::memory_order_relaxed);
    idle_since_ = now_();
  } else {
    reopen_output();
  }
}

void Engine::watch_step() {
  if (!output_) return;
  // The sound system may keep calling back after its device is gone; the stream says so.
  if (output_->stream->lost()) {
    output_lost();
    return;
  }
  const Clock::time_point now = now_();
  const std::uint64_t consumed = output_->counters->consumed.load(std::memory_order_acquire);
  if (control_->silence.load(std::memory_order_relaxed) || consumed != output_->seen_consumed ||
      output_->ring.queued() == 0) {
    output_->seen_consumed = consumed;
    output_->progress_at = now;
  } else if (now - output_->progress_at >= config_.stall_timeout) {
    TEMBRO_LOG_WARN(kTarget, "audio callback stalled");
    output_lost();
  }
}

void Engine::retry_step() {
  if (!retry_at_ || now_() < *retry_at_) return;
  if (control_->silence.load(std::memory_order_relaxed) || !track_) {
    // Nothing is to play now; the next Play opens a new output.
    retry_at_.reset();
    events_.send(EngineEvent::OutputRestored{});
    return;
  }
  auto opened = open_output();
  if (opened) {
    retry_at_.reset();
    events_.send(EngineEvent::OutputRestored{});
  } else if (retries_left_ >= 2) {
    --retries_left_;
    retry_at_ = now_() + config_.retry_interval;
  } else {
    TEMBRO_LOG_WARN(kTarget, "cannot reopen audio output: {}", opened.error());
    retry_at_.reset();
    control_->silence.store(true, std::memory_order_relaxed);
    idle_since_ = now_();
    events_.send(EngineEvent::Error{AudioError::OutputUnavailable, generation_});
  }
}

bool Engine::fill_step() {
  if (!output_ || !track_) return false;
  if (processed_offset_ < processed_.size()) {
    const std::size_t channels = std::max<std::size_t>(output_->channels, 1);
    std::size_t n = std::min(processed_.size() - processed_offset_, output_->ring.free_space());
    n -= n % channels;
    if (n == 0) return false; // the ring is full
    output_->ring.write(std::span<const float>(processed_).subspan(processed_offset_, n));
    output_->pushed += n;
    processed_offset_ += n;
    return true;
  }
  processed_.clear();
  processed_offset_ = 0;
  if (track_->reseek) {
    track_->reseek = false;
    const double position = shared_->with_position([](SharedPosition& p) { return p.base_secs; });
    auto sought = guarded([&] { return track_->decoder.seek(position); });
    if (!sought) {
      fail(track_->generation, sought.error());
      return false;
    }
  }
  if (!track_ || !output_ || track_->at_end) return false;
  decode_step();
  return true;
}

void Engine::decode_step() {
  auto block = guarded([&] { return track_->decoder.next_block(decoded_); });
  if (!block) {
    fail(track_->generation, block.error());
    return;
  }
  if (!*block) {
    if (resampler_ && resampler_->has_converter()) {
      auto drained = guarded([&] { return resampler_->drain(processed_, decoder::Flush::Yes); });
      if (!drained) {
        fail(track_->generation, drained.error());
        return;
      }
    }
    track_->at_end = true;
    equalizer_.process(processed_);
    return;
  }
  const decoder::Block format = **block;
  if (!resampler_ || resampler_->source_channels() != format.channels ||
      resampler_->source_rate() != format.sample_rate) {
    // The source changed its format: finish the old stage before starting a new one.
    if (resampler_ && resampler_->has_converter()) {
      auto drained = guarded([&] { return resampler_->drain(processed_, decoder::Flush::Yes); });
      if (!drained) {
        fail(track_->generation, drained.error());
        return;
      }
    }
    resampler_.reset();
    auto created = guarded([&] {
      return decoder::Resampler::create(format.channels, format.sample_rate, output_->sample_rate,
                                        output_->channels);
    });
    if (!created) {
      fail(track_->generation, created.error());
      return;
    }
    resampler_.emplace(std::move(*created));
  }
  auto pushed = guarded([&] { return resampler_->push(decoded_, processed_); });
  if (!pushed) {
    fail(track_->generation, pushed.error());
    return;
  }
  track_->at_end = false;
  equalizer_.process(processed_);
}

void Engine::end_step() {
  if (!track_ || !output_ || track_->finished_sent || !track_->at_end) return;
  if (processed_offset_ < processed_.size()) return;
  if (control_->silence.load(std::memory_order_relaxed)) return;
  if (output_->counters->consumed.load(std::memory_order_acquire) < output_->pushed) return;
  track_->finished_sent = true;
  control_->silence.store(true, std::memory_order_relaxed);
  idle_since_ = now_();
  events_.send(EngineEvent::Finished{track_->generation});
}

void Engine::idle_step() {
  if (!output_ || !idle_since_) return;
  if (now_() - *idle_since_ < config_.idle_close_after) return;
  close_output();
  idle_since_.reset();
}

Clock::duration Engine::next_timeout(bool worked) const {
  if (worked) return Clock::duration::zero();
  if (retry_at_) {
    const Clock::duration left = *retry_at_ - now_();
    return std::clamp(left, Clock::duration::zero(), kRetryWaitCap);
  }
  if (output_) {
    if (control_->silence.load(std::memory_order_relaxed)) return silent_wait();
    return playing_wait();
  }
  return kNoOutputWait;
}

Clock::duration Engine::playing_wait() const {
  const std::size_t low_water = output_->ring.capacity() / kLowWaterDivisor;
  const std::size_t queued = output_->ring.queued();
  const std::uint64_t samples_per_second =
      std::uint64_t{output_->sample_rate} * std::max<std::uint64_t>(output_->channels, 1);
  if (queued < low_water || samples_per_second == 0) return kPlayingWait;
  const std::chrono::nanoseconds above((queued - low_water) * std::uint64_t{1'000'000'000} /
                                       samples_per_second);
  return std::max(kPlayingWait, std::chrono::duration_cast<Clock::duration>(above));
}

Clock::duration Engine::silent_wait() const {
  // Paused or ended, nothing is due before the idle close: every command wakes the
  // engine, a lost device raises its event, and one that only its status tells of is
  // seen in the next command's turn, where a Play reopens on the default device at once.
  if (!idle_since_) return kSilentWait;
  const Clock::duration left = *idle_since_ + config_.idle_close_after - now_();
  return std::max(left, Clock::duration::zero());
}

// --- Shared operations ---

void Engine::output_lost() {
  TEMBRO_LOG_INFO(kTarget, "audio stream lost, reopening on the default device");
  close_output();
  retries_left_ = config_.retry_attempts;
  retry_at_ = now_();
}

void Engine::close_output() {
  shared_->with_position([](SharedPosition& p) {
    p.base_secs = p.seconds();
    p.counters.reset();
    p.base_samples = 0;
  });
  output_.reset(); // stops the stream and releases its ring
  resampler_.reset();
  std::vector<float>().swap(decoded_);
  std::vector<float>().swap(processed_);
  processed_offset_ = 0;
  if (track_) track_->reseek = true;
}

void Engine::fail(std::uint64_t generation, AudioError kind) {
  TEMBRO_LOG_WARN(kTarget, "audio error: {}", kind);
  track_.reset();
  load_unreported_ = false;
  control_->silence.store(true, std::memory_order_relaxed);
  idle_since_ = now_();
  events_.send(EngineEvent::Error{kind, generation});
}

void Engine::reopen_output() {
  if (!track_) return;
  track_->finished_sent = false;
  control_->silence.store(false, std::memory_order_relaxed);
  idle_since_.reset();
  const bool retry_was_pending = retry_at_.has_value();
  retry_at_.reset();
  if (output_) {
    output_->stream->wake(); // a callback resting through the pause plays on at once
    return;
  }
  auto opened = open_output();
  if (!opened) {
    TEMBRO_LOG_WARN(kTarget, "cannot open audio output: {}", opened.error());
    control_->silence.store(true, std::memory_order_relaxed);
    idle_since_ = now_();
    events_.send(EngineEvent::Error{AudioError::OutputUnavailable, generation_});
  } else if (retry_was_pending) {
    events_.send(EngineEvent::OutputRestored{});
  }
}

void Engine::reset_position(double seconds) {
  processed_.clear();
  processed_offset_ = 0;
  equalizer_.reset();
  if (resampler_) resampler_->reset();
  std::uint64_t mark = 0;
  if (output_) {
    mark = output_->pushed;
    // The callback drops everything queued before the mark, after a short fade.
    output_->counters->flush_until.store(mark, std::memory_order_release);
    output_->stream->wake();
  }
  shared_->with_position([&](SharedPosition& p) {
    p.base_samples = mark;
    p.base_secs = seconds;
  });
}

void Engine::recover(const std::string& fault) {
  TEMBRO_LOG_ERROR(kTarget, "audio engine: unexpected fault: {}", fault);
  // Start over from a known state: no output, and the track that was playing (or the
  // load being opened) reported as failed, so the player does not wait forever.
  try {
    if (output_) close_output();
  } catch (...) {
    output_.reset();
  }
  try {
    if (track_) {
      fail(track_->generation, AudioError::CorruptFile);
    } else if (load_unreported_) {
      fail(generation_, AudioError::CorruptFile);
    }
  } catch (...) {
    track_.reset();
    load_unreported_ = false;
    control_->silence.store(true, std::memory_order_relaxed);
  }
}

} // namespace tembro_audio::engine
