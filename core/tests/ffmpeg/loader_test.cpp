// FFmpeg's functions through the loader: this program does not link FFmpeg, so every call
// below goes through a library opened on first use.
#include <tembro_core/ffmpeg/loader.hpp>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

namespace {

using tembro_core::ffmpeg::Library;
namespace ffmpeg = tembro_core::ffmpeg;

// Several threads make the first call of libswscale at once: each gets the library's
// answer, and the library is opened once. (The other cases leave libswscale alone, so
// that under ThreadSanitizer this is the first use.)
TEST(FfmpegLoader, ConcurrentFirstCallsAllReachTheLibrary) {
  constexpr int kThreads = 4;
  std::latch start(kThreads);
  std::vector<unsigned> versions(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      versions[static_cast<std::size_t>(i)] = swscale_version();
    });
  }
  for (std::thread& t : threads)
    t.join();
  for (unsigned version : versions)
    EXPECT_EQ(version, static_cast<unsigned>(LIBSWSCALE_VERSION_INT));
  EXPECT_TRUE(ffmpeg::loaded(Library::SwScale));
}

// Each library answers with the version this build was compiled against, and calls with
// arguments and results come back whole.
TEST(FfmpegLoader, ForwardsToTheLibraryOfTheBuildsVersion) {
  EXPECT_EQ(avutil_version(), static_cast<unsigned>(LIBAVUTIL_VERSION_INT));
  EXPECT_EQ(avformat_version(), static_cast<unsigned>(LIBAVFORMAT_VERSION_INT));
  EXPECT_TRUE(ffmpeg::loaded(Library::AvUtil));
  EXPECT_TRUE(ffmpeg::loaded(Library::AvFormat));

  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  ASSERT_EQ(av_strerror(AVERROR_EOF, text, sizeof text), 0);
  EXPECT_STREQ(text, "End of file");

  AVDictionary* options = nullptr;
  ASSERT_GE(av_dict_set(&options, "probesize", "32", 0), 0);
  av_dict_free(&options);
  EXPECT_EQ(options, nullptr);

  AVPacket* packet = av_packet_alloc();
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(packet->size, 0);
  av_packet_free(&packet);
  EXPECT_EQ(packet, nullptr);
  EXPECT_TRUE(ffmpeg::loaded(Library::AvCodec));
  // The codec list is the library's, not an empty stand-in.
  EXPECT_NE(avcodec_find_decoder(AV_CODEC_ID_FLAC), nullptr);
}

TEST(FfmpegLoader, SonamesCarryTheMajorVersion) {
  EXPECT_EQ(std::string(ffmpeg::soname(Library::AvUtil)),
            "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR));
  EXPECT_EQ(std::string(ffmpeg::soname(Library::AvCodec)),
            "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR));
  EXPECT_EQ(std::string(ffmpeg::soname(Library::AvFormat)),
            "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR));
  EXPECT_EQ(std::string(ffmpeg::soname(Library::SwScale)),
            "libswscale.so." + std::to_string(LIBSWSCALE_VERSION_MAJOR));
}

TEST(FfmpegLoader, AMissingLibraryGivesTheLoadersReason) {
  auto opened = ffmpeg::open_library("libtembro-no-such-library.so.1");
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find("libtembro-no-such-library.so.1"), std::string::npos)
      << opened.error();
  EXPECT_NE(opened.error().find("No such file"), std::string::npos) << opened.error();
  EXPECT_TRUE(ffmpeg::open_library(ffmpeg::soname(Library::AvUtil)));
}

// A function the library does not have ends the program and says which and where, as a
// library that cannot be opened does.
TEST(FfmpegLoader, AMissingFunctionEndsTheProgramWithItsName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)ffmpeg::detail::function(Library::AvUtil, "tembro_no_such_function"),
               "cannot find tembro_no_such_function in libavutil\\.so\\.[0-9]+");
}

} // namespace
