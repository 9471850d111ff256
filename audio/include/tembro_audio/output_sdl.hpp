// The output backend of this platform: SDL2 audio on the default output device.
//
// SDL runs each stream's data callback on a thread of its own, in the device's own
// sample type. SDL2 has no error callback and keeps calling back after a device is lost,
// so a lost device is seen two ways: the stream reports SDL's stopped status to the
// engine's watch step, and the UI's event pump forwards SDL_AUDIODEVICEREMOVED to
// forward_device_removed(), which raises the stream's device event.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <tembro_audio/output.hpp>

namespace tembro_audio::output::platform {

class PlatformOutput final : public OutputBackend {
 public:
  // How long a stream's callback waits at most, while its source rests, before it lets
  // SDL's thread turn again; zero never waits.
  static constexpr std::chrono::milliseconds kDefaultRest{1000};

  // Starts SDL's audio subsystem; make it on the main thread, where SDL wants its
  // initialisation. When that fails, both operations report SDL's error.
  explicit PlatformOutput(std::chrono::milliseconds rest = kDefaultRest);
  ~PlatformOutput() override;
  PlatformOutput(const PlatformOutput&) = delete;
  PlatformOutput& operator=(const PlatformOutput&) = delete;

  tl::expected<OutputConfig, std::string> default_config() override;
  tl::expected<std::unique_ptr<OutputStream>, std::string>
  open(std::uint32_t sample_rate, std::uint16_t channels, OutputSource source,
       DeviceEventCallback on_device_event) override;

 private:
  std::chrono::milliseconds rest_;
  bool initialised_ = false;
  std::string init_error_;
};

// Raises the device event (lost, not rerouted) of the open stream on SDL device `device`,
// if there is one. Safe from any thread; for the `which` of an output device's
// SDL_AUDIODEVICEREMOVED event.
void forward_device_removed(std::uint32_t device);

} // namespace tembro_audio::output::platform
