// Volume, mute and the silence flag, shared by the engine handle, the engine thread and
// the output's real-time callback without a lock. Every field is one atomic value with
// no ordering between them; the callback reads each once per call.
#pragma once

#include <atomic>

namespace tembro_audio::engine {

struct SharedControl {
  std::atomic<float> volume{1.0f}; // linear gain, 0.0 to 1.0
  std::atomic<bool> muted{false};
  // While set the output fades out over 5 ms and then plays silence, leaving the queued
  // samples in the ring: pause, the end of a track, and after a failure.
  std::atomic<bool> silence{true};
};

} // namespace tembro_audio::engine
