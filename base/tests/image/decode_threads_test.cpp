// Damaged pictures decoded on several threads at once, as the cover readers and the
// interface do: each failure is reported on its own thread, with no shared state between
// the decodes (this file also runs under ThreadSanitizer).
#include <base/image/decode.hpp>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_pictures.hpp"

namespace {

using base::image::decode;
using base::image::DecodeLimits;
using base::image::ImageErrorKind;
using base::image::PixelFormat;
using test_pictures::Bytes;

TEST(DecodeThreads, DamagedPicturesFailAloneOnEachThread) {
  const base::image::Image gray = test_pictures::pattern(4, 2, PixelFormat::Gray8);
  Bytes rows;
  for (std::uint32_t y = 0; y < 2; ++y) {
    rows.push_back(0);
    rows.insert(rows.end(), gray.pixels.begin() + y * 4, gray.pixels.begin() + (y + 1) * 4);
  }
  const Bytes good = test_pictures::png_with_rows(4, 2, 0, rows);
  // A critical chunk no decoder knows, between the header and the data.
  Bytes unknown(good.begin(), good.begin() + 33);
  test_pictures::png_chunk(unknown, "ZZZZ", {1, 2, 3});
  unknown.insert(unknown.end(), good.begin() + 33, good.end());

  constexpr int kThreads = 4, kRounds = 50;
  std::vector<int> failed(kThreads, 0), decoded(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        auto bad = decode(unknown, DecodeLimits{});
        if (!bad && bad.error().kind() == ImageErrorKind::Corrupt) ++failed[t];
        if (auto fine = decode(good, DecodeLimits{}); fine && fine->pixels == gray.pixels)
          ++decoded[t];
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failed[t], kRounds) << t;
    EXPECT_EQ(decoded[t], kRounds) << t;
  }
}

} // namespace
