// Opening the output: a fresh ring sized for the device's format, the callback's
// source, the stream, and the engine's equalizer and position moved over to it.
#include "engine/engine.hpp"

#include <algorithm>

namespace tembro_audio::engine {
namespace {

// 200 ms of audio, never less than 4096 frames.
std::size_t ring_capacity(std::uint32_t sample_rate, std::size_t channels) {
  return channels * std::max<std::size_t>(sample_rate / 5, 4096);
}

} // namespace

tl::expected<void, std::string> Engine::open_output() {
  auto config = backend_->default_config();
  if (!config) return tl::unexpected(std::move(config.error()));
  const std::uint32_t rate = config->sample_rate;
  const std::size_t channels = std::max<std::size_t>(config->channels, 1);

  auto [producer, consumer] = output::make_ring(ring_capacity(rate, channels));
  auto counters = std::make_shared<output::OutputCounters>();
  output::OutputSource source(std::move(consumer), counters, control_, rate, channels);

  const std::uint64_t epoch = ++epoch_;
  output::DeviceEventCallback on_device_event = [sender = device_sender_,
                                                 epoch](output::DeviceChange change) {
    // The engine may be gone already; a failed send is normal here.
    sender.send(EngineCommand::DeviceEvent{epoch, change == output::DeviceChange::Rerouted});
  };
  auto stream =
      backend_->open(rate, config->channels, std::move(source), std::move(on_device_event));
  if (!stream) return tl::unexpected(std::move(stream.error()));

  // The previous output, if any, is released here, after the new stream already runs.
  output_.emplace(ActiveOutput{std::move(*stream), epoch, rate, config->channels,
                               std::move(producer), 0, 0, counters, now_()});

  if (rate != equalizer_.sample_rate() || channels != equalizer_.channels()) {
    equalizer_.configure(channels, rate);
    equalizer_.reset();
  }
  resampler_.reset(); // made again for the new rate when the next block needs it
  shared_->with_position([&](SharedPosition& p) {
    p.counters = counters;
    p.base_samples = 0;
    p.samples_per_sec = static_cast<double>(rate) * static_cast<double>(channels);
  });
  return {};
}

} // namespace tembro_audio::engine
