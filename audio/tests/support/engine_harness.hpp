// The engine driven turn by turn on the test's thread, with a clock the test moves and
// the fake output behind it.
#pragma once

#include "engine/engine.hpp"
#include "fake_output.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tembro_audio::test {

class EngineHarness {
 public:
  explicit EngineHarness(engine::EngineConfig config = {});

  // As the handle sends: the immediate effects on the shared state, then the queue.
  void send(engine::EngineCommand command);
  // One turn; nullopt once Shutdown was taken.
  std::optional<engine::Clock::duration> turn();
  // Turns until one reports a time-out (no more work at once), at most `limit` turns.
  std::optional<engine::Clock::duration> settle(int limit = 100000);
  void advance(engine::Clock::duration by) { now_ += by; }

  std::vector<engine::EngineEvent> take_events();
  double position();
  // Samples the open output has taken from its ring; 0 with no output open.
  std::uint64_t consumed();
  engine::SharedControl& control() { return *shared_->control; }
  engine::EngineShared& shared() { return *shared_; }
  FakeDevice& device() { return *device_; }

  // Plays the open stream in `frames`-frame callbacks, turning the engine in between,
  // until Finished arrives or `limit` callbacks ran; returns what was played. The events
  // seen on the way are kept for take_events().
  std::vector<float> play_to_end(std::size_t frames = 1024, int limit = 100000);

 private:
  engine::Clock::time_point now_ = engine::Clock::time_point{} + std::chrono::hours(1);
  std::shared_ptr<FakeDevice> device_ = std::make_shared<FakeDevice>();
  std::shared_ptr<engine::EngineShared> shared_ = std::make_shared<engine::EngineShared>();
  base::Sender<engine::EngineCommand> commands_;
  base::Receiver<engine::EngineEvent> events_;
  std::vector<engine::EngineEvent> kept_;
  std::unique_ptr<engine::Engine> engine_;
};

} // namespace tembro_audio::test
