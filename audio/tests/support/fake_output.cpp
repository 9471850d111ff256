/*
 * Stands in for an audio output whose callbacks happen only when a test calls fill(). The backend
 * opens streams and records them in a FakeDevice, which the test shares, and takes its
 * configuration and planned failures from there. Closing the output marks the stream released but
 * leaves it in the device's list, where it can still be inspected.
 */
#include "fake_output.hpp"

#include <stdexcept>

namespace tembro_audio::test {
namespace {

// The owner's handle to a stream. Destroying it is what releases the stream; the FakeStream itself
// lives on through the device's shared pointer.
class FakeOutputStream final : public output::OutputStream {
 public:
  explicit FakeOutputStream(std::shared_ptr<FakeStream> stream) : stream_(std::move(stream)) {}
  ~FakeOutputStream() override { stream_->mark_released(); }
  bool lost() const override { return stream_->lost(); }
  void wake() override { stream_->count_wake(); }

 private:
  std::shared_ptr<FakeStream> stream_;
};

} // namespace

class FakeBackend final : public output::OutputBackend {
 public:
  explicit FakeBackend(std::shared_ptr<FakeDevice> device) : device_(std::move(device)) {}

  tl::expected<output::OutputConfig, std::string> default_config() override {
    std::lock_guard lock(device_->mutex_);
    return device_->config_;
  }

  tl::expected<std::unique_ptr<output::OutputStream>, std::string>
  open(std::uint32_t sample_rate, std::uint16_t channels, output::OutputSource source,
       output::DeviceEventCallback on_device_event) override {
    std::lock_guard lock(device_->mutex_);
    // Counted before any planned fault, so failed opens are included.
    ++device_->open_calls_;
    if (device_->throw_next_) {
      // Cleared before throwing, so one request gives one exception. Planned failure texts stay
      // queued for later opens.
      device_->throw_next_ = false;
      throw std::runtime_error("fake output fault");
    }
    if (!device_->failures_.empty()) {
      std::string text = std::move(device_->failures_.front());
      device_->failures_.pop_front();
      return tl::unexpected(std::move(text));
    }
    auto stream = std::make_shared<FakeStream>(sample_rate, channels, std::move(source),
                                               std::move(on_device_event));
    device_->streams_.push_back(stream);
    // Wakes wait_for_open_stream(), which checks the list under this same mutex.
    device_->opened_.notify_all();
    return std::make_unique<FakeOutputStream>(stream);
  }

 private:
  std::shared_ptr<FakeDevice> device_;
};

FakeStream::FakeStream(std::uint32_t rate, std::uint16_t channel_count, output::OutputSource source,
                       output::DeviceEventCallback on_device_event)
    : sample_rate(rate), channels(channel_count), source_(std::move(source)),
      on_device_event_(std::move(on_device_event)) {}

std::vector<float> FakeStream::fill(std::size_t frames) {
  std::lock_guard lock(mutex_);
  std::vector<float> out(frames * source_.channels());
  // After release the source is no longer called and the block stays all zeros, at full length:
  // 512 stereo frames give 1024 samples.
  if (!released_) source_.fill(out);
  return out;
}

void FakeStream::raise(output::DeviceChange change) {
  // Runs on the caller's thread, without taking mutex_ here.
  on_device_event_(change);
}

void FakeDevice::set_config(tl::expected<output::OutputConfig, std::string> config) {
  std::lock_guard lock(mutex_);
  config_ = std::move(config);
}

void FakeDevice::fail_next_opens(std::size_t count, std::string text) {
  std::lock_guard lock(mutex_);
  // Adds to failures already queued; each open uses up one, so after a count of 2 the third
  // succeeds.
  for (std::size_t i = 0; i < count; ++i)
    failures_.push_back(text);
}

void FakeDevice::throw_on_next_open() {
  std::lock_guard lock(mutex_);
  throw_next_ = true;
}

std::size_t FakeDevice::stream_count() const {
  std::lock_guard lock(mutex_);
  return streams_.size();
}

std::shared_ptr<FakeStream> FakeDevice::stream(std::size_t index) const {
  std::lock_guard lock(mutex_);
  // Indexes follow the order of opening and count released streams too.
  return index < streams_.size() ? streams_[index] : nullptr;
}

std::shared_ptr<FakeStream> FakeDevice::last_stream() const {
  std::lock_guard lock(mutex_);
  return streams_.empty() ? nullptr : streams_.back();
}

std::shared_ptr<FakeStream> FakeDevice::open_stream() const {
  auto stream = last_stream();
  // Looks at the newest stream only; an older one still open is not found.
  return stream && !stream->released() ? stream : nullptr;
}

std::shared_ptr<FakeStream> FakeDevice::wait_for_open_stream(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Tests the list directly, because open_stream() would lock mutex_ again while it is held here.
  const auto open = [&] { return !streams_.empty() && !streams_.back()->released(); };
  if (!opened_.wait_for(lock, timeout, open)) return nullptr;
  return streams_.back();
}

std::size_t FakeDevice::open_calls() const {
  std::lock_guard lock(mutex_);
  return open_calls_;
}

std::unique_ptr<output::OutputBackend> make_fake_backend(std::shared_ptr<FakeDevice> device) {
  return std::make_unique<FakeBackend>(std::move(device));
}

} // namespace tembro_audio::test
