/*
 * Checks how remix_channels turns interleaved frames of one channel count into another. A table
 * pairs each input with its expected samples, and one loop runs every row into a fresh buffer; a
 * second test starts from a buffer that already holds a sample. The downmix rows spell out
 * weighted sums over a divisor, so the table also records the mixing rule.
 */
#include <tembro_audio/remix.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace tembro_audio::decoder {
namespace {

constexpr float g = 0.70710677f;
constexpr float kBase = 1.7071068f;

struct RemixCase {
  const char* name;
  std::size_t from;
  std::size_t to;
  std::vector<float> input;
  std::vector<float> expected;
};

std::vector<RemixCase> remix_cases() {
  // The divisor is the sum of the weights feeding one side: 1 for the front, g for the centre and
  // g for one surround, about 2.414. The left output of the 5.1 row is (0.2 + 0.424 + 0.566) /
  // 2.414, about 0.493.
  const float d51 = kBase + g;
  const float d71 = kBase + 2 * g;
  return {
      {"5.1 to stereo drops the LFE",
       6,
       2,
       {0.2f, 0.4f, 0.6f, 1.0f, 0.8f, -0.3f},
       {((0.2f + g * 0.6f) + g * 0.8f) / d51, ((g * 0.6f + 0.4f) + g * -0.3f) / d51}},
      {"three channels to stereo",
       3,
       2,
       {1.0f, 0.0f, 0.5f},
       {(1.0f + g * 0.5f) / kBase, (g * 0.5f + 0.0f) / kBase}},
      {"four channels to stereo ignore the fourth",
       4,
       2,
       {1.0f, 0.5f, 0.5f, 1.0f},
       {(1.0f + g * 0.5f) / kBase, (g * 0.5f + 0.5f) / kBase}},
      {"7.1 to stereo uses 4 and 6 left, 5 and 7 right",
       8,
       2,
       {0.1f, 0.2f, 0.0f, 0.9f, 0.3f, 0.4f, 0.5f, 0.6f},
       {(0.1f + (g * 0.3f + g * 0.5f)) / d71, (0.2f + (g * 0.4f + g * 0.6f)) / d71}},
      {"five channels to stereo: no surround on the right, same divisor",
       5,
       2,
       {0.0f, 1.0f, 0.0f, 0.0f, 1.0f},
       {(g * 1.0f) / d51, 1.0f / d51}},
      {"full scale into every left feed stays full scale",
       6,
       2,
       {1, 0, 1, 0, 1, 0},
       {1.0f, (g * 1.0f + 0.0f + 0.0f) / d51}},
      {"mono to four channels",
       1,
       4,
       {0.5f, -0.25f},
       {0.5f, 0.5f, 0.0f, 0.0f, -0.25f, -0.25f, 0.0f, 0.0f}},
      {"mono to stereo", 1, 2, {0.5f}, {0.5f, 0.5f}},
      {"stereo to mono is the mean", 2, 1, {0.5f, 0.25f, -1.0f, 1.0f}, {0.375f, 0.0f}},
      {"six channels to four copy the first four", 6, 4, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4}},
      {"stereo to six pads with zeros", 2, 6, {1, 2}, {1, 2, 0, 0, 0, 0}},
      {"a trailing partial frame is ignored", 2, 1, {1, 1, 2, 2, 3, 3, 9}, {1, 2, 3}},
      {"equal counts copy everything, a partial frame too",
       2,
       2,
       {1, 2, 3, 4, 5, 6, 7},
       {1, 2, 3, 4, 5, 6, 7}},
      {"a count of zero is taken as one", 0, 2, {0.5f}, {0.5f, 0.5f}},
  };
}

TEST(RemixChannels, Cases) {
  for (const RemixCase& c : remix_cases()) {
    SCOPED_TRACE(c.name);
    std::vector<float> out;
    remix_channels(c.input, c.from, c.to, out);
    // Fatal, because the loop below indexes expected by out's positions and would read past its
    // end if out were longer.
    ASSERT_EQ(out.size(), c.expected.size());
    for (std::size_t i = 0; i < out.size(); ++i)
      EXPECT_FLOAT_EQ(out[i], c.expected[i]) << i;
  }
}

TEST(RemixChannels, AppendsToWhatTheBufferHolds) {
  std::vector<float> out = {9.0f};
  // The mean 0.5 must land after the 9 already there.
  remix_channels(std::vector<float>{0.5f, 0.5f}, 2, 1, out);
  EXPECT_EQ(out, (std::vector<float>{9.0f, 0.5f}));
}

} // namespace
} // namespace tembro_audio::decoder
