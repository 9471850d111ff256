/*
 * Runs one engine on the calling thread. The harness keeps its own hold on the device, the shared
 * state, the command sender and the event receiver, so a test can act on them between turns.
 * play_to_end() goes through settle(), which takes turns until the engine has no work at once.
 */
#include "engine_harness.hpp"

namespace tembro_audio::test {

EngineHarness::EngineHarness(engine::EngineConfig config) {
  auto [command_sender, command_receiver] = base::channel<engine::EngineCommand>();
  auto [event_sender, event_receiver] = base::channel<engine::EngineEvent>();
  commands_ = command_sender;
  events_ = std::move(event_receiver);
  // The clock reads now_ through this, so the harness must stay at one address while the engine
  // lives.
  engine_ = std::make_unique<engine::Engine>(make_fake_backend(device_), config,
                                             std::move(command_receiver), shared_,
                                             std::move(event_sender), [this] { return now_; });
}

void EngineHarness::send(engine::EngineCommand command) {
  // Must come first: the next line moves the command away.
  engine::apply_before_send(*shared_, command);
  commands_.send(std::move(command));
}

std::optional<engine::Clock::duration> EngineHarness::turn() {
  return engine_->turn();
}

std::optional<engine::Clock::duration> EngineHarness::settle(int limit) {
  std::optional<engine::Clock::duration> timeout;
  for (int i = 0; i < limit; ++i) {
    timeout = engine_->turn();
    // A zero time-out means more work is ready; if that lasts for all `limit` turns, zero is
    // returned.
    if (!timeout || *timeout > engine::Clock::duration::zero()) return timeout;
  }
  return timeout;
}

std::vector<engine::EngineEvent> EngineHarness::take_events() {
  // Events kept by play_to_end() left the channel earlier, so they go before what is still queued.
  std::vector<engine::EngineEvent> events = std::move(kept_);
  kept_.clear();
  while (auto event = events_.try_recv())
    events.push_back(std::move(*event));
  return events;
}

double EngineHarness::position() {
  return shared_->with_position([](const engine::SharedPosition& p) { return p.seconds(); });
}

std::uint64_t EngineHarness::consumed() {
  auto counters =
      shared_->with_position([](const engine::SharedPosition& p) { return p.counters; });
  return counters ? counters->consumed.load() : 0;
}

std::vector<float> EngineHarness::play_to_end(std::size_t frames, int limit) {
  std::vector<float> played;
  for (int i = 0; i < limit; ++i) {
    // Settling before each fill lets the engine react to the samples the last callback took.
    settle();
    while (auto event = events_.try_recv()) {
      const bool finished = std::holds_alternative<engine::EngineEvent::Finished>(event->value);
      kept_.push_back(std::move(*event));
      if (finished) return played;
    }
    auto stream = device_->open_stream();
    if (!stream) return played;
    std::vector<float> block = stream->fill(frames);
    played.insert(played.end(), block.begin(), block.end());
  }
  return played;
}

} // namespace tembro_audio::test
