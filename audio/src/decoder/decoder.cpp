// The decoder over FFmpeg.
//
// Sections: opening (file, probe, the retry past ID3v2 tags, track and codec), reading
// blocks (packet loop with its error budget, trimming after a seek, draining at the
// end), seeking.
#include <tembro_audio/decoder.hpp>

#include "decoder/ffmpeg.hpp"
#include "decoder/media_source.hpp"
#include "decoder/probe.hpp"
#include "decoder/sample_convert.hpp"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace tembro_audio::decoder {

namespace {

// Undecodable packets in a row that a stream may have before it counts as corrupt.
constexpr int kErrorBudget = 31;
// How close to its stated length a stream's decoded frames must come for it to count as
// read to its end: more than the few frames of encoder padding a stated length counts.
constexpr double kTrailingSlack = 0.25; // seconds

AudioError io_error(int error) {
  return error == ENOENT ? AudioError::FileNotFound : AudioError::CannotReadFile;
}

bool unsupported(int code) {
  return code == AVERROR_PATCHWELCOME || code == AVERROR(ENOSYS);
}

AudioResult<base::UniqueFd> open_file(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO with a song's name cannot hang the open.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return tl::unexpected(io_error(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return tl::unexpected(AudioError::CannotReadFile);
  // Only regular files: a folder opens on Linux, but cannot be read.
  if (!S_ISREG(st.st_mode)) return tl::unexpected(AudioError::CannotReadFile);
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

AudioResult<std::unique_ptr<Container>> open_container(const std::filesystem::path& path) {
  auto fd = open_file(path);
  if (!fd) return tl::unexpected(fd.error());
  const std::optional<std::string> hint = extension_hint(path);
  struct stat st {};
  ::fstat(fd->get(), &st);
  auto first = probe(std::make_unique<MediaSource>(std::move(*fd), 0, st.st_size), hint);
  if (first) return first;

  // The prober may not see past large leading ID3v2 tags; try again behind them.
  auto second = open_file(path);
  if (!second) return tl::unexpected(AudioError::CannotReadFile);
  const std::uint64_t prefix = id3v2_prefix_length(second->get());
  if (prefix == 0) return first;
  const off_t end = ::lseek(second->get(), 0, SEEK_END);
  if (end < 0) return tl::unexpected(AudioError::CannotReadFile);
  if (::lseek(second->get(), static_cast<off_t>(prefix), SEEK_SET) < 0) {
    return tl::unexpected(AudioError::CannotReadFile);
  }
  const std::int64_t length = std::max<std::int64_t>(0, end - static_cast<std::int64_t>(prefix));
  return probe(
      std::make_unique<MediaSource>(std::move(*second), static_cast<std::int64_t>(prefix), length),
      hint);
}

std::optional<std::uint32_t> sample_width(const AVCodecParameters& par) {
  if (par.bits_per_raw_sample > 0) return static_cast<std::uint32_t>(par.bits_per_raw_sample);
  const bool pcm = par.codec_id >= AV_CODEC_ID_PCM_S16LE && par.codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
  if (pcm && par.bits_per_coded_sample > 0) {
    return static_cast<std::uint32_t>(par.bits_per_coded_sample);
  }
  return std::nullopt;
}

// 16 for 16-bit samples, 24 for 24-bit ones carried in 32 (as FFmpeg hands them over);
// none for every other format.
std::optional<std::uint32_t> integer_width_of(const AVCodecContext& codec,
                                              std::optional<std::uint32_t> bits) {
  const AVSampleFormat packed = av_get_packed_sample_fmt(codec.sample_fmt);
  if (packed == AV_SAMPLE_FMT_S16 && bits.value_or(16) == 16) return 16;
  if (packed == AV_SAMPLE_FMT_S32 && bits == 24u) return 24;
  return std::nullopt;
}

} // namespace

struct Decoder::State {
  std::filesystem::path path;
  std::unique_ptr<Container> container;
  ffmpeg::CodecContext codec;
  ffmpeg::Packet packet;
  ffmpeg::Frame frame;
  int stream_index = -1;
  AVRational time_base{0, 1};
  std::int64_t start_ts = 0; // the stream's first timestamp: position 0
  double duration = 0.0;
  bool duration_stated = false;
  std::uint64_t damage_count = 0;
  bool at_stated_end = false; // frames up to the stated length have been decoded
  std::optional<std::uint32_t> bits_per_sample;
  std::optional<std::int64_t> seek_target;
  bool ended = false;    // decoding reached the end at least once
  bool done = false;     // the stream is at its end now
  bool draining = false; // the reader is done; the codec gives up what it holds
  int budget = 0;
  bool packet_clean = false; // the last packet went in without an error so far

  AVFormatContext* format() const { return container->format(); }
  template <class Sample> AudioResult<std::optional<Block>> next_block(std::vector<Sample>& buffer);
  AudioError read_failure(int code) const;
  // Bytes refused once the stated length is decoded are what follows the audio (a tag
  // stored without its header, say): nothing of the song is lost to them.
  void count_damage() {
    if (!at_stated_end) ++damage_count;
  }
  template <class Sample>
  AudioResult<std::optional<Block>> take_frame(std::vector<Sample>& buffer, bool& dropped);
  bool convert(const AVFrame& f, std::size_t channels, std::size_t skip, std::vector<float>& out) {
    return convert_frame(f, channels, skip, out);
  }
  bool convert(const AVFrame& f, std::size_t channels, std::size_t skip,
               std::vector<std::int32_t>& out) {
    return integer_width && convert_frame_integers(f, channels, skip, *integer_width, out);
  }
  std::optional<std::uint32_t> integer_width;
};

Decoder::Decoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
Decoder::Decoder(Decoder&&) noexcept = default;
Decoder& Decoder::operator=(Decoder&&) noexcept = default;
Decoder::~Decoder() = default;

double Decoder::duration() const {
  return state_->duration;
}
bool Decoder::duration_is_stated() const {
  return state_->duration_stated;
}
std::uint64_t Decoder::damage_count() const {
  return state_->damage_count;
}
std::optional<std::uint32_t> Decoder::bits_per_sample() const {
  return state_->bits_per_sample;
}
const std::filesystem::path& Decoder::path() const {
  return state_->path;
}

AudioResult<Decoder> Decoder::open(const std::filesystem::path& path) {
  ffmpeg::install_log_bridge();
  auto container = open_container(path);
  if (!container) return tl::unexpected(container.error());
  auto state = std::make_unique<State>();
  state->path = path;
  state->container = std::move(*container);
  AVFormatContext* format = state->format();

  const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return tl::unexpected(AudioError::UnsupportedFormat);
  AVStream* stream = format->streams[index];
  const AVCodecParameters* par = stream->codecpar;
  if (par->codec_id == AV_CODEC_ID_NONE || par->sample_rate <= 0 ||
      par->ch_layout.nb_channels <= 0) {
    return tl::unexpected(AudioError::UnsupportedFormat);
  }
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (static_cast<int>(i) != index) format->streams[i]->discard = AVDISCARD_ALL;
  }

  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (codec == nullptr) return tl::unexpected(AudioError::UnsupportedFormat);
  state->codec.reset(avcodec_alloc_context3(codec));
  if (!state->codec || avcodec_parameters_to_context(state->codec.get(), par) < 0) {
    return tl::unexpected(AudioError::UnsupportedFormat);
  }
  state->codec->pkt_timebase = stream->time_base;
  state->codec->thread_count = 1;
  if (avcodec_open2(state->codec.get(), codec, nullptr) < 0) {
    return tl::unexpected(AudioError::UnsupportedFormat);
  }
  state->packet.reset(av_packet_alloc());
  state->frame.reset(av_frame_alloc());
  if (!state->packet || !state->frame) return tl::unexpected(AudioError::CorruptFile);

  state->stream_index = index;
  state->time_base = stream->time_base;
  state->start_ts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  state->bits_per_sample = sample_width(*par);
  state->integer_width = integer_width_of(*state->codec, state->bits_per_sample);
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && stream->time_base.num != 0) {
    state->duration =
        static_cast<double>(stream->duration) * stream->time_base.num / stream->time_base.den;
  } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
    state->duration = static_cast<double>(format->duration) / AV_TIME_BASE;
  }
  // FFmpeg reads FLAC frames without their STREAMINFO header (junk over the head of the
  // file), but a FLAC file without one is damaged.
  if (par->codec_id == AV_CODEC_ID_FLAC && par->extradata_size < 34) state->damage_count = 1;
  state->duration_stated =
      state->duration > 0.0 && format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
  return Decoder(std::move(state));
}

AudioResult<std::optional<Block>> Decoder::next_block(std::vector<float>& buffer) {
  return state_->next_block(buffer);
}

std::optional<std::uint32_t> Decoder::integer_width() const {
  return state_->integer_width;
}

AudioResult<std::optional<Block>> Decoder::next_integer_block(std::vector<std::int32_t>& buffer) {
  return state_->next_block(buffer);
}

AudioError Decoder::State::read_failure(int code) const {
  if (const int error = container->source().error(); error != 0) return io_error(error);
  if (unsupported(code)) return AudioError::UnsupportedFormat;
  return AudioError::CorruptFile;
}

template <class Sample>
AudioResult<std::optional<Block>> Decoder::State::take_frame(std::vector<Sample>& buffer,
                                                             bool& dropped) {
  AVFrame& f = *frame;
  const int channels = f.ch_layout.nb_channels;
  if (channels <= 0 || f.sample_rate <= 0) {
    av_frame_unref(&f);
    return tl::unexpected(AudioError::CorruptFile);
  }
  const auto frames = static_cast<std::uint64_t>(std::max(f.nb_samples, 0));
  if (duration_stated && f.best_effort_timestamp != AV_NOPTS_VALUE && time_base.num != 0) {
    const double frame_end =
        static_cast<double>(f.best_effort_timestamp - start_ts) * av_q2d(time_base) +
        static_cast<double>(frames) / f.sample_rate;
    if (frame_end >= duration - kTrailingSlack) at_stated_end = true;
  }
  std::uint64_t skip = 0;
  if (seek_target && time_base.num != 0 && f.best_effort_timestamp != AV_NOPTS_VALUE &&
      *seek_target > f.best_effort_timestamp) {
    const std::int64_t ahead = *seek_target - f.best_effort_timestamp;
    const std::int64_t scaled =
        av_rescale_rnd(ahead, static_cast<std::int64_t>(time_base.num) * f.sample_rate,
                       time_base.den, AV_ROUND_NEAR_INF);
    skip = scaled > 0 ? static_cast<std::uint64_t>(scaled) : 0;
  }
  if (frames == 0 || skip >= frames) {
    av_frame_unref(&f);
    dropped = true;
    return std::nullopt;
  }
  seek_target.reset();
  const bool converted =
      convert(f, static_cast<std::size_t>(channels), static_cast<std::size_t>(skip), buffer);
  const Block block{static_cast<std::uint64_t>(channels),
                    static_cast<std::uint32_t>(f.sample_rate)};
  av_frame_unref(&f);
  if (!converted) return tl::unexpected(AudioError::CorruptFile);
  return block;
}

template <class Sample>
AudioResult<std::optional<Block>> Decoder::State::next_block(std::vector<Sample>& buffer) {
  if (done) return std::nullopt;
  budget = 0;
  for (;;) {
    // Whatever the codec has ready comes first; it asks for a packet when it has none.
    int result = avcodec_receive_frame(codec.get(), frame.get());
    if (result == 0) {
      budget = 0;
      bool dropped = false;
      auto block = take_frame(buffer, dropped);
      if (!block || !dropped) return block;
      continue;
    }
    if (result == AVERROR_EOF) {
      ended = true;
      done = true;
      return std::nullopt;
    }
    if (result != AVERROR(EAGAIN)) {
      if (unsupported(result)) return tl::unexpected(AudioError::UnsupportedFormat);
      if (result == AVERROR(ENOMEM)) return tl::unexpected(AudioError::CorruptFile);
      packet_clean = false;
      count_damage();
      if (++budget > kErrorBudget) return tl::unexpected(AudioError::CorruptFile);
      continue;
    }
    if (packet_clean) budget = 0; // the last packet decoded to nothing, but cleanly
    if (draining) {
      ended = true;
      done = true;
      return std::nullopt;
    }

    container->source().clear_error();
    result = av_read_frame(format(), packet.get());
    if (result < 0) {
      const bool io_failed = container->source().error() != 0;
      if (!io_failed && (result == AVERROR_EOF || avio_feof(format()->pb))) {
        // End of the data (a truncated file included): drain what the codec holds.
        draining = true;
        packet_clean = false;
        if (avcodec_send_packet(codec.get(), nullptr) < 0) {
          ended = true;
          done = true;
          return std::nullopt;
        }
        continue;
      }
      return tl::unexpected(read_failure(result));
    }
    if (packet->stream_index != stream_index) {
      av_packet_unref(packet.get());
      continue;
    }
    result = avcodec_send_packet(codec.get(), packet.get());
    av_packet_unref(packet.get());
    if (result == 0 || result == AVERROR(EAGAIN)) {
      packet_clean = result == 0;
      continue;
    }
    packet_clean = false;
    if (unsupported(result)) return tl::unexpected(AudioError::UnsupportedFormat);
    if (result == AVERROR(ENOMEM)) return tl::unexpected(AudioError::CorruptFile);
    count_damage();
    if (++budget > kErrorBudget) return tl::unexpected(AudioError::CorruptFile);
  }
}

namespace {
// Frames decoded before a seek target; with MP3's 1152 samples about 0.26 s at 44.1 kHz.
// FFmpeg's MP3 decoder gives silence for up to six frames after a seek into a VBR file
// (measured), until its reservoir has filled; the rest is margin.
constexpr std::int64_t kPreRollFrames = 10;
} // namespace

AudioResult<void> Decoder::seek(double seconds) {
  if (state_->ended) {
    auto reopened = Decoder::open(state_->path);
    if (!reopened) return tl::unexpected(reopened.error());
    state_ = std::move(reopened->state_);
  }
  State& s = *state_;
  s.done = false;

  double t = std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0);
  if (std::isinf(t) || t > 9223372036854775808.0) t = 0.0;
  // Whole seconds and nanoseconds, as the position is carried to the reader.
  double whole = std::floor(t);
  double nanos = std::round((t - whole) * 1e9);
  if (nanos >= 1e9) {
    whole += 1.0;
    nanos = 0.0;
  }
  if (s.duration > 0.0 && whole + nanos / 1e9 >= s.duration) {
    // Beyond the end: nothing is left to play.
    s.done = true;
    return {};
  }
  if (s.time_base.num == 0) return tl::unexpected(AudioError::CorruptFile);
  const long double units =
      (static_cast<long double>(whole) + static_cast<long double>(nanos) / 1e9L) * s.time_base.den /
      s.time_base.num;
  const long double limit = static_cast<long double>(std::numeric_limits<std::int64_t>::max() / 2);
  const std::int64_t target =
      s.start_ts + static_cast<std::int64_t>(std::llround(std::min(units, limit)));

  // The reader lands a few frames before the target and the samples up to it are
  // dropped: a lossy frame's samples depend on the frames before it (the overlap of the
  // transform, MP3's bit reservoir, a codec's own pre-roll), so decoding from the target
  // itself would start weak or garbled.
  const AVCodecParameters* par = s.format()->streams[s.stream_index]->codecpar;
  const std::int64_t frame_size = par->frame_size > 0 ? par->frame_size : 1152;
  const std::int64_t preroll_samples =
      std::max<std::int64_t>(par->seek_preroll, kPreRollFrames * frame_size);
  const std::int64_t preroll =
      par->sample_rate > 0
          ? av_rescale_rnd(preroll_samples, s.time_base.den,
                           static_cast<std::int64_t>(s.time_base.num) * par->sample_rate,
                           AV_ROUND_UP)
          : 0;
  const std::int64_t land = std::max(s.start_ts, target - preroll);

  s.container->source().clear_error();
  int result = avformat_seek_file(s.format(), s.stream_index,
                                  std::numeric_limits<std::int64_t>::min(), land, land, 0);
  if (result < 0) result = av_seek_frame(s.format(), s.stream_index, land, AVSEEK_FLAG_BACKWARD);
  if (result < 0) return tl::unexpected(s.read_failure(result));
  avcodec_flush_buffers(s.codec.get());
  s.seek_target = target;
  s.at_stated_end = false;
  s.draining = false;
  s.packet_clean = false;
  return {};
}

} // namespace tembro_audio::decoder
