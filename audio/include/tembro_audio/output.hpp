// The engine's interface to the sound system, and what runs on its real-time thread.
//
// The engine owns one OutputBackend. It asks it for the default device's format and
// opens playing streams on that device. Each stream's data callback drains the engine's
// sample ring through an OutputSource, which fades, applies the smoothed volume and
// counts what it took; write_output() then converts to the device's sample type.
//
// default_config() and open() run on the engine thread. OutputSource::fill() and
// write_output() run on the device's thread: they take no lock, allocate nothing and
// log nothing. A stream may hold its callback back while the source rests (silent,
// faded out, nothing to drop); the engine wakes it when that ends.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include <tembro_audio/sample_ring.hpp>
#include <tembro_audio/shared_control.hpp>

namespace tembro_audio::output {

struct OutputConfig {
  std::uint32_t sample_rate = 0; // Hz
  std::uint16_t channels = 0;
  bool operator==(const OutputConfig&) const = default;
};

// Per-stream counters shared by the engine and the stream's data callback.
struct OutputCounters {
  // Samples (not frames) the callback took from the ring since the stream opened, played
  // or dropped. Written by the callback once per fill().
  std::atomic<std::uint64_t> consumed{0};
  // Written by the engine: while `consumed` is below it, the callback drops queued
  // samples instead of playing them.
  std::atomic<std::uint64_t> flush_until{0};
  // Samples of silence the callback wrote because the ring ran dry while it should have
  // played: the gaps a starved engine leaves. Written by the callback once per fill().
  std::atomic<std::uint64_t> underrun{0};
  // Counts the callback's fills and wakes whoever waits on it (std::atomic::wait): a
  // waiter sees the device's progress without polling. Costs one atomic load per fill
  // when nobody waits.
  std::atomic<std::uint32_t> fills{0};
};

// What the sound system reports about a stream's device.
enum class DeviceChange {
  Lost,     // unplugged, invalidated, or its configuration must be rebuilt
  Rerouted, // the system moved the stream to another device
};

// Called on the sound system's thread; must only post (the engine's sends a command).
using DeviceEventCallback = std::function<void(DeviceChange)>;

// The state a stream's data callback owns: the consumer half of the ring, the counters,
// the shared control, the fade ramp and the volume smoother.
class OutputSource {
 public:
  // Fades in over 5 ms from the first frame; the volume smoother (10 ms) starts at the
  // effective volume of this moment, so a new stream does not glide.
  OutputSource(RingConsumer ring, std::shared_ptr<OutputCounters> counters,
               std::shared_ptr<engine::SharedControl> control, std::uint32_t sample_rate,
               std::size_t channels);

  // Fills dest with whole frames from the ring, shaped by fade and volume and clamped to
  // -1..1; frames the ring cannot give are silence, and a trailing partial frame is 0.
  void fill(std::span<float> dest);

  // Whether a fill would only write silence and change nothing: the silence flag is set,
  // the fade-out is over and nothing waits to be dropped. Call on the callback's thread.
  bool resting() const;

  std::size_t channels() const { return channels_; }

 private:
  RingConsumer ring_;
  std::shared_ptr<OutputCounters> counters_;
  std::shared_ptr<engine::SharedControl> control_;
  std::size_t channels_;
  std::uint64_t consumed_ = 0;
  std::uint64_t underrun_ = 0;
  float ramp_step_;
  float ramp_ = 0.0f;
  float smoothing_;
  float gain_;
};

// A running stream. Releasing it stops the stream and releases the device.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Whether the device has stopped under the stream. Sound systems that keep calling
  // back after a device is gone report the loss here; the engine polls it.
  virtual bool lost() const { return false; }
  // The engine cleared the silence flag or set a flush mark: a stream whose callback
  // rests while the source does calls back again at once. Engine thread only.
  virtual void wake() {}
};

class OutputBackend {
 public:
  virtual ~OutputBackend() = default;
  // The default output device's format, or the reason there is none.
  virtual tl::expected<OutputConfig, std::string> default_config() = 0;
  // Opens and starts a stream on the default device at the given format. On failure
  // the source and the callback are released with it.
  virtual tl::expected<std::unique_ptr<OutputStream>, std::string>
  open(std::uint32_t sample_rate, std::uint16_t channels, OutputSource source,
       DeviceEventCallback on_device_event) = 0;
};

namespace platform {

// The device sample types served, with how one sample in -1..1 is written.
enum class SampleFormat {
  F32, // unchanged
  F64, // widened exactly
  I16, // x * 32768, clamped to -32768..32767, truncated toward zero
  U16, // as I16, then + 32768
  I32, // x * 2^31 in f32, saturated
  U8,  // x * 128, clamped to -128..127, truncated toward zero, then + 128
};

std::size_t sample_bytes(SampleFormat format);

// The data callback's state, made once per stream: the source and a scratch buffer of
// the largest whole number of frames that fits in 8192 samples.
class CallbackState {
 public:
  explicit CallbackState(OutputSource source);
  OutputSource& source() { return source_; }
  std::size_t scratch_size() const { return scratch_.size(); }

 private:
  friend void write_output(CallbackState& state, SampleFormat format, void* buffer,
                           std::size_t samples);
  OutputSource source_;
  std::vector<float> scratch_;
};

// The data callback: fills a device buffer of `samples` samples of `format`, in chunks
// of at most the scratch size.
void write_output(CallbackState& state, SampleFormat format, void* buffer, std::size_t samples);

} // namespace platform

} // namespace tembro_audio::output
