// The play/pause glyph's curve, its transitions at chosen instants and its two quads.
#include <tembro/views/player_bar/play_morph.hpp>

#include <cmath>

#include <gtest/gtest.h>

namespace tembro::views::player_bar {
namespace {

using namespace std::chrono_literals;

const ui::Instant kAt{9'000'000'000};

TEST(PlayMorph, EasedProgressAtChosenTimes) {
  struct Case {
    float p;
    float eased;
  };
  for (Case c : {Case{-0.5f, 0.0f}, Case{0.0f, 0.0f}, Case{0.25f, 0.237f}, Case{0.5f, 0.776f},
                 Case{0.75f, 0.959f}, Case{1.0f, 1.0f}}) {
    SCOPED_TRACE(c.p);
    EXPECT_NEAR(play_morph::eased(c.p), c.eased, 2e-3);
  }
}

TEST(PlayMorph, SamplesAlongTheTransitionAndTurnsBackFromWhereItIs) {
  play_morph::MorphState state{std::nullopt, 1.0f, 1.0f, {}};
  EXPECT_EQ(play_morph::cubic_bezier_sample(state, kAt), 1.0f); // at rest
  play_morph::retarget_to(state, 0.0f, false, kAt);      // play pressed: towards the bars
  struct Case {
    ui::Duration at;
    float value;
  };
  for (Case c : {Case{0ms, 1.0f}, Case{62'500us, 1.0f - 0.237f}, Case{125ms, 1.0f - 0.776f},
                 Case{187'500us, 1.0f - 0.959f}, Case{250ms, 0.0f}, Case{2s, 0.0f}}) {
    SCOPED_TRACE(c.at.count());
    EXPECT_NEAR(play_morph::cubic_bezier_sample(state, kAt + c.at), c.value, 2e-3);
  }
  EXPECT_TRUE(play_morph::running(state, kAt + 249ms));
  EXPECT_FALSE(play_morph::running(state, kAt + 250ms));

  // Paused again 62.5 ms in: the glyph turns back from its intermediate shape.
  play_morph::MorphState reversed{std::nullopt, 1.0f, 1.0f, {}};
  play_morph::retarget_to(reversed, 0.0f, false, kAt);
  play_morph::retarget_to(reversed, 1.0f, false, kAt + 62'500us);
  EXPECT_NEAR(play_morph::cubic_bezier_sample(reversed, kAt + 62'500us), 0.763f, 2e-3);
  EXPECT_NEAR(play_morph::cubic_bezier_sample(reversed, kAt + 62'500us + 250ms), 1.0f, 1e-6);

  // Reduced motion: the glyph jumps.
  play_morph::MorphState jump{std::nullopt, 0.0f, 0.0f, {}};
  play_morph::retarget_to(jump, 1.0f, true, kAt);
  EXPECT_EQ(play_morph::cubic_bezier_sample(jump, kAt), 1.0f);
  EXPECT_FALSE(play_morph::running(jump, kAt));
}

TEST(PlayMorph, QuadsArePauseBarsAtZeroAndTheTriangleAtOne) {
  auto near = [](ui::Point p, float x, float y) {
    return std::abs(p.x - x) < 1e-5f && std::abs(p.y - y) < 1e-5f;
  };
  const auto pause = play_morph::quads(0.0f);
  EXPECT_TRUE(near(pause[0][0], 0.25f, 1.0f / 6));
  EXPECT_TRUE(near(pause[0][2], 5.0f / 12, 5.0f / 6));
  EXPECT_TRUE(near(pause[1][0], 7.0f / 12, 1.0f / 6));
  EXPECT_TRUE(near(pause[1][2], 0.75f, 5.0f / 6));
  const auto play = play_morph::quads(1.0f);
  // Cut at x = 1/2 where the triangle's edges are at y = 13/42 and 29/42; the tip meets.
  EXPECT_TRUE(near(play[0][1], 0.5f, 13.0f / 42));
  EXPECT_TRUE(near(play[0][2], 0.5f, 29.0f / 42));
  EXPECT_TRUE(near(play[1][1], 5.0f / 6, 0.5f));
  EXPECT_TRUE(near(play[1][2], 5.0f / 6, 0.5f));
  EXPECT_TRUE(near(play[1][0], 0.5f, 13.0f / 42));
}

} // namespace
} // namespace tembro::views::player_bar
