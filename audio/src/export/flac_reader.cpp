// The FLAC source read with libFLAC: its frames as floats or as the integers they hold.
#include "export/flac_reader.hpp"

#include <base/file.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tembro_audio::export_::pcm {

// The allocation may fail; open() checks for a null decoder.
FlacFileReader::FlacFileReader() : decoder_(FLAC__stream_decoder_new()) {}

namespace {

// A FLAC stream starts with its marker, or with an ID3v2 tag that libFLAC skips. Other
// files are not handed to libFLAC at all: it would take MP3 frame headers for FLAC ones.
bool starts_like_flac(const std::filesystem::path& source) {
  // Non-blocking, so opening a FIFO does not wait for a writer; pread then fails on it and the
  // answer is false.
  base::UniqueFd fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return false;
  char head[4] = {};
  if (::pread(fd.get(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return false;
  return std::memcmp(head, "fLaC", 4) == 0 || std::memcmp(head, "ID3", 3) == 0;
}

} // namespace

// A null result means that this reader does not take the source, and write_flac then turns to the
// general decoder. The stream's metadata must be read first, as the clip's bounds are checked and
// computed from it.
std::unique_ptr<FlacFileReader> FlacFileReader::open(const std::filesystem::path& source,
                                                     double start, double end) {
  if (!starts_like_flac(source)) return nullptr;
  std::unique_ptr<FlacFileReader> reader(new FlacFileReader);
  FLAC__StreamDecoder* d = reader->decoder_.get();
  if (d == nullptr) return nullptr;
  if (FLAC__stream_decoder_init_file(d, source.c_str(), &on_write, &on_metadata, &on_error,
                                     reader.get()) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    return nullptr;
  }
  if (!FLAC__stream_decoder_process_until_end_of_metadata(d) || reader->failed_) return nullptr;
  // A total of 0 in STREAMINFO means the length is unknown, and without it the clip cannot be
  // bounded.
  if ((reader->bits_ != 16 && reader->bits_ != 24) || reader->channels_ == 0 ||
      reader->rate_ == 0 || reader->stream_frames_ == 0) {
    return nullptr;
  }
  const double first = std::round(start * reader->rate_);
  // Written as a negation so that NaN is refused as well. A start of 1.5 s at 44100 Hz gives frame
  // 66150.
  if (!(first >= 0.0) || first >= static_cast<double>(reader->stream_frames_)) return nullptr;
  const auto first_frame = static_cast<std::uint64_t>(first);
  // A clip reaching past the end is cut to what the stream holds from its first frame on.
  reader->total_ =
      std::min(clip_frames(reader->rate_, end - start), reader->stream_frames_ - first_frame);
  reader->remaining_ = reader->total_;
  // Must come before the seek, which can already deliver samples to on_write, and that indexes
  // these planes by channel.
  reader->pending_planes_.resize(reader->channels_);
  // libFLAC hands out the frame that holds the target from the target sample on.
  if (first_frame > 0 && !FLAC__stream_decoder_seek_absolute(d, first_frame)) return nullptr;
  if (reader->failed_) return nullptr;
  return reader;
}

// Decodes until on_write has left samples pending. One step may yield none, for example when it
// reads metadata, hence the loop. False means that the stream has ended.
ExportResult<bool> FlacFileReader::fill() {
  while (pending_frames_ == 0) {
    if (FLAC__stream_decoder_get_state(decoder_.get()) == FLAC__STREAM_DECODER_END_OF_STREAM) {
      // Keeps the shortfall for extent() before clearing the count, so that later calls report the
      // end and fraction_done() gives 1.
      remaining_at_end_ = remaining_;
      remaining_ = 0;
      return false;
    }
    if (!FLAC__stream_decoder_process_single(decoder_.get()) || failed_) {
      return tl::unexpected(ExportError::cannot_read_source(AudioError::CorruptFile));
    }
  }
  return true;
}

// Cuts the pending frames to the clip's end and marks them all as used: with 1000 remaining and
// 4096 pending it returns 1000, and the other 3096 are discarded.
std::uint64_t FlacFileReader::take(std::uint64_t pending) {
  const std::uint64_t frames = std::min(remaining_, pending);
  remaining_ -= frames;
  pending_frames_ = 0;
  return frames;
}

ExportResult<ClipReader::Step>
FlacFileReader::next_planes(std::vector<std::vector<std::int32_t>>& planes) {
  if (remaining_ == 0) return ClipReader::Step::End;
  auto filled = fill();
  if (!filled) return tl::unexpected(filled.error());
  if (!*filled) return ClipReader::Step::End;
  planes.resize(channels_);
  const std::uint64_t frames = take(pending_frames_);
  for (std::size_t c = 0; c < channels_; ++c) {
    // Swapping passes the samples on without a copy and gives the caller's old vectors back for
    // reuse, so they must be cleared before the next frame is appended.
    planes[c].swap(pending_planes_[c]);
    pending_planes_[c].clear();
    planes[c].resize(static_cast<std::size_t>(frames));
  }
  return ClipReader::Step::Block;
}

float FlacFileReader::fraction_done() const {
  // Avoids dividing zero by zero for an empty clip.
  if (total_ == 0) return 1.0f;
  return std::clamp(
      static_cast<float>(1.0 - static_cast<double>(remaining_) / static_cast<double>(total_)), 0.0f,
      1.0f);
}

SourceDamage FlacFileReader::extent() const {
  const double rate = static_cast<double>(rate_);
  // If the stream ended early, the first value is shorter than the second: 96000 of 100000 frames
  // when 4000 were still due. open() has ruled out a rate of 0.
  return SourceDamage{static_cast<double>(total_ - remaining_at_end_) / rate,
                      static_cast<double>(total_) / rate, 0};
}

void FlacFileReader::on_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block,
                                 void* data) {
  auto* self = static_cast<FlacFileReader*>(data);
  // The stream_info fields below are valid for this block type alone.
  if (block->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  self->rate_ = block->data.stream_info.sample_rate;
  self->channels_ = block->data.stream_info.channels;
  self->bits_ = block->data.stream_info.bits_per_sample;
  self->stream_frames_ = block->data.stream_info.total_samples;
}

FLAC__StreamDecoderWriteStatus FlacFileReader::on_write(const FLAC__StreamDecoder*,
                                                        const FLAC__Frame* frame,
                                                        const FLAC__int32* const buffer[],
                                                        void* data) {
  auto* self = static_cast<FlacFileReader*>(data);
  // The planes and the encoder are set up for the STREAMINFO format, so a frame that differs
  // cannot be stored and ends the reading.
  if (frame->header.channels != self->channels_ || frame->header.bits_per_sample != self->bits_) {
    self->failed_ = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  const std::size_t frames = frame->header.blocksize;
  const std::size_t channels = self->channels_;
  // Grows together with the planes, so that it stays equal to their length.
  self->pending_frames_ += frames;
  for (std::size_t c = 0; c < channels; ++c) {
    std::vector<std::int32_t>& plane = self->pending_planes_[c];
    plane.insert(plane.end(), buffer[c], buffer[c] + frames);
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void FlacFileReader::on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus,
                              void* data) {
  // libFLAC can resynchronise and carry on after an error, so the flag is what makes open() and
  // fill() give up. Nothing resets it.
  static_cast<FlacFileReader*>(data)->failed_ = true;
}

} // namespace tembro_audio::export_::pcm
