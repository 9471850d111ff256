// A fake output backend: streams whose data callback the test drives by hand, with
// device loss, reroutes, failed opens and faults raised on demand.
//
// The backend moves into the engine; the test keeps the FakeDevice it reports to. Safe
// to use from the test thread while the engine runs on its own.
#pragma once

#include <tembro_audio/output.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tembro_audio::test {

// One stream the engine opened.
class FakeStream {
 public:
  FakeStream(std::uint32_t sample_rate, std::uint16_t channels, output::OutputSource source,
             output::DeviceEventCallback on_device_event);

  // Runs the data callback for `frames` frames and returns what it played.
  std::vector<float> fill(std::size_t frames);
  // The sound system reports a change of the device.
  void raise(output::DeviceChange change);
  // The device stops under the stream (the way SDL reports it).
  void set_lost(bool lost) { lost_ = lost; }
  bool lost() const { return lost_; }
  bool released() const { return released_; }
  void mark_released() { released_ = true; }
  // How often the engine woke the stream (OutputStream::wake).
  int wakes() const { return wakes_; }
  void count_wake() { ++wakes_; }

  const std::uint32_t sample_rate;
  const std::uint16_t channels;

 private:
  std::mutex mutex_;
  output::OutputSource source_;
  output::DeviceEventCallback on_device_event_;
  std::atomic<bool> lost_{false};
  std::atomic<bool> released_{false};
  std::atomic<int> wakes_{0};
};

class FakeDevice {
 public:
  // What default_config() answers; 48 kHz stereo at first.
  void set_config(tl::expected<output::OutputConfig, std::string> config);
  // The next `count` opens fail with `text`.
  void fail_next_opens(std::size_t count, std::string text);
  // The next open throws.
  void throw_on_next_open();

  std::size_t stream_count() const;
  std::shared_ptr<FakeStream> stream(std::size_t index) const;
  // The newest stream; null when none was opened.
  std::shared_ptr<FakeStream> last_stream() const;
  // The newest stream if the engine still holds it.
  std::shared_ptr<FakeStream> open_stream() const;
  std::size_t open_calls() const;
  // Waits until the engine holds an open stream; null when none is open after `timeout`.
  std::shared_ptr<FakeStream> wait_for_open_stream(std::chrono::milliseconds timeout) const;

 private:
  friend class FakeBackend;
  mutable std::mutex mutex_;
  mutable std::condition_variable opened_;
  tl::expected<output::OutputConfig, std::string> config_ = output::OutputConfig{48000, 2};
  std::deque<std::string> failures_;
  bool throw_next_ = false;
  std::size_t open_calls_ = 0;
  std::vector<std::shared_ptr<FakeStream>> streams_;
};

std::unique_ptr<output::OutputBackend> make_fake_backend(std::shared_ptr<FakeDevice> device);

} // namespace tembro_audio::test
