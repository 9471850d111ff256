// The FFmpeg functions the program calls, each forwarding to the same function of the
// library opened on first use (loader.hpp). A call to a function missing here fails at
// link time, as the program no longer links FFmpeg itself.
//
// Hidden: the forwarding functions serve this program's own calls only. A program that
// also links FFmpeg (a test making media) keeps FFmpeg's calls between its libraries
// inside them, and the forwarding functions find the same libraries already open.
#include <errno.h>
#include <inttypes.h>
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tembro_core/ffmpeg/loader.hpp>

// The C library's headers above stay out of the hidden block, which holds FFmpeg's
// declarations and the definitions below.
#pragma GCC visibility push(hidden)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswscale/swscale.h>
}

namespace {
using tembro_core::ffmpeg::Library;
}

// The definition has the header's signature, which the compiler holds it to; the library's
// function is looked up on the first call (a thread-safe local static) and kept.
#define TEMBRO_FFMPEG_FORWARD(library, result, name, params, args)                                \
  result name params {                                                                             \
    static const auto forward = reinterpret_cast<decltype(&::name)>(                               \
        ::tembro_core::ffmpeg::detail::function(Library::library, #name));                         \
    return forward args;                                                                           \
  }

extern "C" {

// libavutil
TEMBRO_FFMPEG_FORWARD(AvUtil, unsigned, avutil_version, (void), ())
TEMBRO_FFMPEG_FORWARD(AvUtil, int, av_channel_layout_copy,
                      (AVChannelLayout * dst, const AVChannelLayout* src), (dst, src))
TEMBRO_FFMPEG_FORWARD(AvUtil, void, av_channel_layout_default,
                      (AVChannelLayout * ch_layout, int nb_channels), (ch_layout, nb_channels))
TEMBRO_FFMPEG_FORWARD(AvUtil, void, av_dict_free, (AVDictionary * *m), (m))
TEMBRO_FFMPEG_FORWARD(AvUtil, int, av_dict_set,
                      (AVDictionary * *pm, const char* key, const char* value, int flags),
                      (pm, key, value, flags))
TEMBRO_FFMPEG_FORWARD(AvUtil, AVFrame*, av_frame_alloc, (void), ())
TEMBRO_FFMPEG_FORWARD(AvUtil, void, av_frame_free, (AVFrame * *frame), (frame))
TEMBRO_FFMPEG_FORWARD(AvUtil, int, av_frame_get_buffer, (AVFrame * frame, int align),
                      (frame, align))
TEMBRO_FFMPEG_FORWARD(AvUtil, void, av_frame_unref, (AVFrame * frame), (frame))
TEMBRO_FFMPEG_FORWARD(AvUtil, void, av_free, (void* ptr), (ptr))
TEMBRO_FFMPEG_FORWARD(AvUtil, void, av_freep, (void* ptr), (ptr))
TEMBRO_FFMPEG_FORWARD(AvUtil, void*, av_malloc, (size_t size), (size))
TEMBRO_FFMPEG_FORWARD(AvUtil, char*, av_strdup, (const char* s), (s))
TEMBRO_FFMPEG_FORWARD(AvUtil, enum AVSampleFormat, av_get_packed_sample_fmt,
                      (enum AVSampleFormat sample_fmt), (sample_fmt))
TEMBRO_FFMPEG_FORWARD(AvUtil, int, av_sample_fmt_is_planar, (enum AVSampleFormat sample_fmt),
                      (sample_fmt))
TEMBRO_FFMPEG_FORWARD(AvUtil, int, av_log_format_line2,
                      (void* ptr, int level, const char* fmt, va_list vl, char* line,
                       int line_size, int* print_prefix),
                      (ptr, level, fmt, vl, line, line_size, print_prefix))
TEMBRO_FFMPEG_FORWARD(AvUtil, void, av_log_set_callback,
                      (void (*callback)(void*, int, const char*, va_list)), (callback))
TEMBRO_FFMPEG_FORWARD(AvUtil, int64_t, av_rescale_rnd,
                      (int64_t a, int64_t b, int64_t c, enum AVRounding rnd), (a, b, c, rnd))
TEMBRO_FFMPEG_FORWARD(AvUtil, int, av_strerror, (int errnum, char* errbuf, size_t errbuf_size),
                      (errnum, errbuf, errbuf_size))

// libavcodec
TEMBRO_FFMPEG_FORWARD(AvCodec, AVPacket*, av_packet_alloc, (void), ())
TEMBRO_FFMPEG_FORWARD(AvCodec, void, av_packet_free, (AVPacket * *pkt), (pkt))
TEMBRO_FFMPEG_FORWARD(AvCodec, void, av_packet_unref, (AVPacket * pkt), (pkt))
TEMBRO_FFMPEG_FORWARD(AvCodec, void, av_packet_rescale_ts,
                      (AVPacket * pkt, AVRational tb_src, AVRational tb_dst),
                      (pkt, tb_src, tb_dst))
TEMBRO_FFMPEG_FORWARD(AvCodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec),
                      (codec))
TEMBRO_FFMPEG_FORWARD(AvCodec, void, avcodec_free_context, (AVCodecContext * *avctx), (avctx))
TEMBRO_FFMPEG_FORWARD(AvCodec, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id))
TEMBRO_FFMPEG_FORWARD(AvCodec, const AVCodec*, avcodec_find_encoder_by_name, (const char* name),
                      (name))
TEMBRO_FFMPEG_FORWARD(AvCodec, void, avcodec_flush_buffers, (AVCodecContext * avctx), (avctx))
TEMBRO_FFMPEG_FORWARD(AvCodec, int, avcodec_open2,
                      (AVCodecContext * avctx, const AVCodec* codec, AVDictionary** options),
                      (avctx, codec, options))
TEMBRO_FFMPEG_FORWARD(AvCodec, int, avcodec_parameters_copy,
                      (AVCodecParameters * dst, const AVCodecParameters* src), (dst, src))
TEMBRO_FFMPEG_FORWARD(AvCodec, int, avcodec_parameters_from_context,
                      (AVCodecParameters * par, const AVCodecContext* codec), (par, codec))
TEMBRO_FFMPEG_FORWARD(AvCodec, int, avcodec_parameters_to_context,
                      (AVCodecContext * codec, const AVCodecParameters* par), (codec, par))
TEMBRO_FFMPEG_FORWARD(AvCodec, int, avcodec_receive_frame, (AVCodecContext * avctx, AVFrame* frame),
                      (avctx, frame))
TEMBRO_FFMPEG_FORWARD(AvCodec, int, avcodec_receive_packet,
                      (AVCodecContext * avctx, AVPacket* avpkt), (avctx, avpkt))
TEMBRO_FFMPEG_FORWARD(AvCodec, int, avcodec_send_frame,
                      (AVCodecContext * avctx, const AVFrame* frame), (avctx, frame))
TEMBRO_FFMPEG_FORWARD(AvCodec, int, avcodec_send_packet,
                      (AVCodecContext * avctx, const AVPacket* avpkt), (avctx, avpkt))

// libavformat
TEMBRO_FFMPEG_FORWARD(AvFormat, unsigned, avformat_version, (void), ())
TEMBRO_FFMPEG_FORWARD(AvFormat, int, av_find_best_stream,
                      (AVFormatContext * ic, enum AVMediaType type, int wanted_stream_nb,
                       int related_stream, const AVCodec** decoder_ret, int flags),
                      (ic, type, wanted_stream_nb, related_stream, decoder_ret, flags))
TEMBRO_FFMPEG_FORWARD(AvFormat, int, av_interleaved_write_frame,
                      (AVFormatContext * s, AVPacket* pkt), (s, pkt))
TEMBRO_FFMPEG_FORWARD(AvFormat, int, av_read_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt))
TEMBRO_FFMPEG_FORWARD(AvFormat, int, av_seek_frame,
                      (AVFormatContext * s, int stream_index, int64_t timestamp, int flags),
                      (s, stream_index, timestamp, flags))
TEMBRO_FFMPEG_FORWARD(AvFormat, int, av_write_trailer, (AVFormatContext * s), (s))
TEMBRO_FFMPEG_FORWARD(AvFormat, AVFormatContext*, avformat_alloc_context, (void), ())
TEMBRO_FFMPEG_FORWARD(AvFormat, int, avformat_alloc_output_context2,
                      (AVFormatContext * *ctx, const AVOutputFormat* oformat,
                       const char* format_name, const char* filename),
                      (ctx, oformat, format_name, filename))
TEMBRO_FFMPEG_FORWARD(AvFormat, void, avformat_close_input, (AVFormatContext * *s), (s))
TEMBRO_FFMPEG_FORWARD(AvFormat, int, avformat_find_stream_info,
                      (AVFormatContext * ic, AVDictionary** options), (ic, options))
TEMBRO_FFMPEG_FORWARD(AvFormat, void, avformat_free_context, (AVFormatContext * s), (s))
TEMBRO_FFMPEG_FORWARD(AvFormat, AVStream*, avformat_new_stream,
                      (AVFormatContext * s, const AVCodec* c), (s, c))
TEMBRO_FFMPEG_FORWARD(AvFormat, int, avformat_open_input,
                      (AVFormatContext * *ps, const char* url, const AVInputFormat* fmt,
                       AVDictionary** options),
                      (ps, url, fmt, options))
TEMBRO_FFMPEG_FORWARD(AvFormat, int, avformat_seek_file,
                      (AVFormatContext * s, int stream_index, int64_t min_ts, int64_t ts,
                       int64_t max_ts, int flags),
                      (s, stream_index, min_ts, ts, max_ts, flags))
TEMBRO_FFMPEG_FORWARD(AvFormat, int, avformat_write_header,
                      (AVFormatContext * s, AVDictionary** options), (s, options))
TEMBRO_FFMPEG_FORWARD(AvFormat, AVIOContext*, avio_alloc_context,
                      (unsigned char* buffer, int buffer_size, int write_flag, void* opaque,
                       int (*read_packet)(void* opaque, uint8_t* buf, int buf_size),
                       int (*write_packet)(void* opaque, uint8_t* buf, int buf_size),
                       int64_t (*seek)(void* opaque, int64_t offset, int whence)),
                      (buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek))
TEMBRO_FFMPEG_FORWARD(AvFormat, int, avio_closep, (AVIOContext * *s), (s))
TEMBRO_FFMPEG_FORWARD(AvFormat, void, avio_context_free, (AVIOContext * *s), (s))
TEMBRO_FFMPEG_FORWARD(AvFormat, int, avio_feof, (AVIOContext * s), (s))
TEMBRO_FFMPEG_FORWARD(AvFormat, int, avio_open, (AVIOContext * *s, const char* url, int flags),
                      (s, url, flags))

// libswscale
TEMBRO_FFMPEG_FORWARD(SwScale, unsigned, swscale_version, (void), ())
TEMBRO_FFMPEG_FORWARD(SwScale, struct SwsContext*, sws_getCachedContext,
                      (struct SwsContext * context, int srcW, int srcH,
                       enum AVPixelFormat srcFormat, int dstW, int dstH,
                       enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter,
                       SwsFilter* dstFilter, const double* param),
                      (context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter,
                       dstFilter, param))
TEMBRO_FFMPEG_FORWARD(SwScale, void, sws_freeContext, (struct SwsContext * swsContext),
                      (swsContext))
TEMBRO_FFMPEG_FORWARD(SwScale, int, sws_scale,
                      (struct SwsContext * c, const uint8_t* const srcSlice[],
                       const int srcStride[], int srcSliceY, int srcSliceH, uint8_t* const dst[],
                       const int dstStride[]),
                      (c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride))

} // extern "C"

#pragma GCC visibility pop
