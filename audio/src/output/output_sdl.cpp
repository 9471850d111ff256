#include <tembro_audio/output_sdl.hpp>

#include <SDL2/SDL.h>

#include <fmt/format.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace tembro_audio::output::platform {
namespace {

constexpr const char* kNoDevice = "no default output device";

// Device buffer in frames. SDL wants a power of two; about 43 ms at 48 kHz: a pause or
// a seek is heard within that, and SDL's thread turns some 23 times a second.
constexpr Uint16 kBufferFrames = 2048;
// When the driver cannot say what the default device runs at.
constexpr int kFallbackRate = 48000;
constexpr int kFallbackChannels = 2;

// The device-event callbacks of the open streams by SDL device id, for the removal
// events the UI forwards. Never destroyed: the UI may forward while statics go away.
struct Registry {
  std::mutex mutex;
  std::map<SDL_AudioDeviceID, DeviceEventCallback> callbacks;
};

Registry& registry() {
  static auto* instance = new Registry;
  return *instance;
}

tl::expected<SampleFormat, std::string> sample_format(SDL_AudioFormat format) {
  switch (format) {
  case AUDIO_F32SYS:
    return SampleFormat::F32;
  case AUDIO_S16SYS:
    return SampleFormat::I16;
  case AUDIO_U16SYS:
    return SampleFormat::U16;
  case AUDIO_S32SYS:
    return SampleFormat::I32;
  case AUDIO_U8:
    return SampleFormat::U8;
  default:
    break;
  }
  const char* sign = SDL_AUDIO_ISFLOAT(format) ? "f" : SDL_AUDIO_ISSIGNED(format) ? "i" : "u";
  const int bits = SDL_AUDIO_BITSIZE(format);
  const bool swapped =
      bits > 8 && SDL_AUDIO_ISBIGENDIAN(format) != (SDL_BYTEORDER == SDL_BIG_ENDIAN);
  const char* order = !swapped ? "" : SDL_AUDIO_ISBIGENDIAN(format) ? "be" : "le";
  return tl::unexpected(fmt::format("unsupported sample format {}{}{}", sign, bits, order));
}

// SDL's audio thread keeps calling back while a device is open, paused or not, one
// buffer at a time. While the source rests (paused, ended, failed) the callback hands
// SDL its silent buffer and then waits on the stream until the engine wakes it, or at
// most `rest` at a time, so a paused player costs a few wake-ups a second instead of
// one per buffer. SDL holds the device's lock around the callback; the bound keeps
// SDL's own users of that lock (device removal) waiting no longer than one rest.
class SdlStream final : public OutputStream {
 public:
  SdlStream(std::unique_ptr<CallbackState> state, SampleFormat format,
            std::chrono::milliseconds rest)
      : state_(std::move(state)), format_(format), rest_(rest) {}

  ~SdlStream() override {
    if (device_ == 0) return;
    {
      std::lock_guard lock(registry().mutex);
      registry().callbacks.erase(device_);
    }
    {
      std::lock_guard lock(rest_mutex_);
      closing_ = true;
    }
    rest_end_.notify_all();
    // Joins SDL's audio thread, so the callback is done with the state below.
    SDL_CloseAudioDevice(device_);
  }

  bool lost() const override { return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }

  void wake() override {
    // The engine changed the flags before this; taking the lock orders that change
    // before the callback's next look at them, so a wake-up cannot be missed.
    { std::lock_guard lock(rest_mutex_); }
    rest_end_.notify_all();
  }

  static void callback(void* userdata, Uint8* buffer, int length) {
    auto* self = static_cast<SdlStream*>(userdata);
    const std::size_t bytes = sample_bytes(self->format_);
    write_output(*self->state_, self->format_, buffer, static_cast<std::size_t>(length) / bytes);
    if (self->rest_ > std::chrono::milliseconds::zero() && self->state_->source().resting())
      self->rest();
  }

  SDL_AudioDeviceID device_ = 0;
  std::unique_ptr<CallbackState> state_;
  SampleFormat format_;

 private:
  void rest() {
    std::unique_lock lock(rest_mutex_);
    rest_end_.wait_for(lock, rest_, [this] { return closing_ || !state_->source().resting(); });
  }

  const std::chrono::milliseconds rest_;
  std::mutex rest_mutex_;
  std::condition_variable rest_end_;
  bool closing_ = false;
};

} // namespace

PlatformOutput::PlatformOutput(std::chrono::milliseconds rest) : rest_(rest) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    initialised_ = true;
  } else {
    init_error_ = SDL_GetError();
  }
}

PlatformOutput::~PlatformOutput() {
  if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  // SDL keeps error texts per thread, and frees them only for threads it started itself.
  // The engine thread that owns the backend ends right after this.
  SDL_TLSCleanup();
}

tl::expected<OutputConfig, std::string> PlatformOutput::default_config() {
  if (!initialised_) return tl::unexpected(init_error_);
  SDL_AudioSpec spec{};
  char* name = nullptr;
  if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
    SDL_free(name);
    if (spec.freq > 0 && spec.channels > 0) {
      return OutputConfig{static_cast<std::uint32_t>(spec.freq), spec.channels};
    }
  }
  // Several drivers cannot name a default device; fall back to the first one, then to a
  // common format that SDL converts from when the device differs.
  const int devices = SDL_GetNumAudioDevices(0);
  if (devices == 0) return tl::unexpected(std::string(kNoDevice));
  if (devices > 0 && SDL_GetAudioDeviceSpec(0, 0, &spec) == 0 && spec.freq > 0 &&
      spec.channels > 0) {
    return OutputConfig{static_cast<std::uint32_t>(spec.freq), spec.channels};
  }
  return OutputConfig{kFallbackRate, kFallbackChannels};
}

tl::expected<std::unique_ptr<OutputStream>, std::string>
PlatformOutput::open(std::uint32_t sample_rate, std::uint16_t channels, OutputSource source,
                     DeviceEventCallback on_device_event) {
  if (!initialised_) return tl::unexpected(init_error_);
  if (SDL_GetNumAudioDevices(0) == 0) return tl::unexpected(std::string(kNoDevice));
  if (channels > 255) return tl::unexpected(fmt::format("unsupported channel count {}", channels));

  auto stream = std::make_unique<SdlStream>(std::make_unique<CallbackState>(std::move(source)),
                                            SampleFormat::F32, rest_);
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(sample_rate);
  want.channels = static_cast<Uint8>(channels);
  want.format = AUDIO_F32SYS;
  want.samples = kBufferFrames;
  want.callback = &SdlStream::callback;
  want.userdata = stream.get();
  SDL_AudioSpec got{};
  // Rate and channel count stay as asked (SDL converts when the device differs); the
  // sample type is the device's own.
  const SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(nullptr, 0, &want, &got, SDL_AUDIO_ALLOW_FORMAT_CHANGE);
  if (device == 0) return tl::unexpected(std::string(SDL_GetError()));
  stream->device_ = device; // from here the stream's release closes it
  // The device opens paused, so the callback has not run yet.
  auto format = sample_format(got.format);
  if (!format) return tl::unexpected(std::move(format.error()));
  stream->format_ = *format;
  {
    std::lock_guard lock(registry().mutex);
    registry().callbacks[device] = std::move(on_device_event);
  }
  SDL_PauseAudioDevice(device, 0);
  return std::unique_ptr<OutputStream>(std::move(stream));
}

void forward_device_removed(std::uint32_t device) {
  DeviceEventCallback callback;
  {
    std::lock_guard lock(registry().mutex);
    auto it = registry().callbacks.find(device);
    if (it == registry().callbacks.end()) return;
    callback = it->second;
  }
  callback(DeviceChange::Lost);
}

} // namespace tembro_audio::output::platform
