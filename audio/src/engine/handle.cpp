/*
 * Starts the engine thread and gives its owner a movable handle that sends commands, reads the
 * position and joins the thread. A command first takes its immediate effect on the shared record
 * in the caller's thread, then travels through the channel to the engine's next turn. The position
 * comes back through the same record: the engine stores a base, and the samples consumed since
 * then are added on each read.
 */
#include <tembro_audio/engine.hpp>

#include "engine/engine.hpp"

#include <base/thread.hpp>

#include <cmath>

namespace tembro_audio::engine {

double SharedPosition::seconds() const {
  double p = base_secs;
  if (counters) {
    const std::uint64_t consumed = counters->consumed.load(std::memory_order_acquire);
    // After a seek the base is the count of samples pushed, which consumption may not have reached
    // yet; the position then holds at base_secs, and the unsigned subtraction cannot wrap. With
    // base_samples 96000, base_secs 30, a rate of 96000 and 144000 consumed, the result is 30.5.
    if (consumed > base_samples && samples_per_sec > 0.0) {
      p = static_cast<double>(consumed - base_samples) / samples_per_sec + base_secs;
    }
  }
  return duration > 0.0 ? std::min(p, duration) : p;
}

void apply_before_send(EngineShared& shared, const EngineCommand& command) {
  if (const auto* load = std::get_if<EngineCommand::Load>(&command.value)) {
    std::uint64_t latest = shared.latest_generation.load();
    // A failed exchange reloads latest, so a newer generation stored by another thread ends the
    // loop and is not lowered.
    while (load->generation > latest &&
           !shared.latest_generation.compare_exchange_weak(latest, load->generation)) {
    }
  } else if (std::holds_alternative<EngineCommand::Pause>(command.value)) {
    // Play has no branch here: the engine clears silence itself, once it has a track.
    shared.control->silence.store(true, std::memory_order_relaxed);
  } else if (const auto* volume = std::get_if<EngineCommand::SetVolume>(&command.value)) {
    // std::clamp would let NaN through, hence the finite test first.
    const float v = std::isfinite(volume->volume) ? std::clamp(volume->volume, 0.0f, 1.0f) : 1.0f;
    shared.control->volume.store(v, std::memory_order_relaxed);
  } else if (const auto* muted = std::get_if<EngineCommand::SetMuted>(&command.value)) {
    shared.control->muted.store(muted->muted, std::memory_order_relaxed);
  }
}

tl::expected<AudioHandle::Spawned, std::error_code>
AudioHandle::spawn(std::unique_ptr<output::OutputBackend> backend, EngineConfig config) {
  auto shared = std::make_shared<EngineShared>();
  auto [command_sender, command_receiver] = base::channel<EngineCommand>();
  auto [event_sender, event_receiver] = base::channel<EngineEvent>();

  // The engine itself is built on its own thread.
  auto thread = base::spawn_thread(
      {"tembro-audio", "tembro-audio"},
      [backend = std::move(backend), config, commands = std::move(command_receiver), shared,
       events = std::move(event_sender)]() mutable {
        Engine engine(std::move(backend), config, std::move(commands), std::move(shared),
                      std::move(events));
        engine.run();
      });
  if (!thread) return tl::unexpected(thread.error());
  return Spawned{AudioHandle(std::move(command_sender), shared, std::move(*thread)), shared,
                 std::move(event_receiver)};
}

AudioHandle::AudioHandle(base::Sender<EngineCommand> commands, std::shared_ptr<EngineShared> shared,
                         std::thread thread)
    : commands_(std::move(commands)), shared_(std::move(shared)), thread_(std::move(thread)) {}

AudioHandle::AudioHandle(AudioHandle&&) noexcept = default;

AudioHandle& AudioHandle::operator=(AudioHandle&& other) noexcept {
  if (this != &other) {
    // Assigning over a joinable std::thread would terminate the process, so the old engine is
    // joined first.
    shutdown();
    commands_ = std::move(other.commands_);
    shared_ = std::move(other.shared_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

AudioHandle::~AudioHandle() {
  shutdown();
}

void AudioHandle::send(EngineCommand command) const {
  if (!shared_) return;
  apply_before_send(*shared_, command);
  commands_.send(std::move(command)); // dropped once the engine has ended
}

double AudioHandle::position() const {
  if (!shared_) return 0.0;
  return shared_->with_position([](const SharedPosition& p) { return p.seconds(); });
}

void AudioHandle::shutdown() {
  // Makes a second call, or one on a moved-from handle, do nothing.
  if (!thread_.joinable()) return;
  commands_.send(EngineCommand::Shutdown{});
  thread_.join();
  // The shared record stays: a Pause sent later still silences, as it would with the
  // engine busy.
  commands_.reset();
}

} // namespace tembro_audio::engine
