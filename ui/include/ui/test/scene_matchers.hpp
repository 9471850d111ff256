// ui/test/scene_matchers.hpp: finding things in a recorded scene, and GoogleTest
// matchers over them, so tests assert the values that matter (a radius, a fill width,
// a colour) and not the whole scene.
//
//   EXPECT_THAT(window.scene(), HasText("Play"));
//   const Quad* quad = quad_at(window.scene(), {10, 10});   // the topmost quad there
//   EXPECT_THAT(window.scene(), QuadAt({10, 10}, Field(&Quad::corner_radii, ...)));
//   EXPECT_THAT(window.window(), HitboxCount(3));  // the window lists a frame's hitboxes
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gmock/gmock.h>

#include <ui/scene.hpp>

namespace ui::test {

// The quad painted last whose bounds contain the point, or null.
inline const Quad* quad_at(const Scene& scene, Point point) {
  const Quad* found = nullptr;
  for (const Primitive& p : scene.primitives()) {
    if (const Quad* quad = std::get_if<Quad>(&p); quad && quad->bounds.contains(point))
      found = quad;
  }
  return found;
}

// The text run painted last whose glyphs cover the point, or null. A run covers the
// box around all its glyph sprites, so a point between two letters or in a space finds
// the run too.
inline const SceneTextRun* text_run_at(const Scene& scene, Point point) {
  std::vector<std::optional<Bounds>> ink(scene.text_runs().size());
  std::vector<std::uint32_t> order; // runs by their last glyph, in paint order
  for (const Primitive& p : scene.primitives()) {
    const auto* sprite = std::get_if<MonochromeSprite>(&p);
    if (!sprite || !sprite->text_run || *sprite->text_run >= ink.size()) continue;
    std::optional<Bounds>& box = ink[*sprite->text_run];
    if (box) {
      const float left = std::min(box->left(), sprite->bounds.left());
      const float top = std::min(box->top(), sprite->bounds.top());
      const float right = std::max(box->right(), sprite->bounds.right());
      const float bottom = std::max(box->bottom(), sprite->bounds.bottom());
      box = Bounds{{left, top}, {right - left, bottom - top}};
    } else {
      box = sprite->bounds;
    }
    std::erase(order, *sprite->text_run);
    order.push_back(*sprite->text_run);
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (ink[*it]->contains(point)) return &scene.text_runs()[*it];
  }
  return nullptr;
}

// The shadows cast by a box of these bounds (before offset and spread: the shadow's
// bounds, moved back by its offset, share the box's centre).
inline std::vector<const Shadow*> shadows_for(const Scene& scene, const Bounds& box,
                                              Point offset = {}) {
  std::vector<const Shadow*> out;
  for (const Primitive& p : scene.primitives()) {
    const Shadow* shadow = std::get_if<Shadow>(&p);
    if (!shadow) continue;
    Point c = shadow->bounds.center() - offset;
    if (std::abs(c.x - box.center().x) < 0.5f && std::abs(c.y - box.center().y) < 0.5f)
      out.push_back(shadow);
  }
  return out;
}

// Every text run, its texts joined by "|" in paint order.
inline std::string scene_texts(const Scene& scene) {
  std::string out;
  for (const SceneTextRun& run : scene.text_runs()) {
    if (!out.empty()) out += '|';
    out += run.text.view();
  }
  return out;
}

MATCHER_P(HasText, text, "has a text run \"" + std::string(text) + "\"") {
  for (const SceneTextRun& run : arg.text_runs()) {
    if (run.text.view() == std::string_view(text)) return true;
  }
  *result_listener << "whose texts are " << scene_texts(arg);
  return false;
}

MATCHER_P2(QuadAt, point, matcher,
           "has a quad at the point that " + ::testing::DescribeMatcher<Quad>(matcher)) {
  const Quad* quad = quad_at(arg, point);
  if (!quad) {
    *result_listener << "has no quad there";
    return false;
  }
  return ::testing::ExplainMatchResult(matcher, *quad, result_listener);
}

MATCHER_P2(TextRunAt, point, text, "has the text \"" + std::string(text) + "\" at the point") {
  const SceneTextRun* run = text_run_at(arg, point);
  if (!run) {
    *result_listener << "has no text there";
    return false;
  }
  *result_listener << "shows \"" << run->text.view() << "\" there";
  return run->text.view() == std::string_view(text);
}

// The last frame's hitboxes of a Window (hit testing works on the window's frame data,
// not on the painted scene).
MATCHER_P(HitboxCount, count, "has " + ::testing::PrintToString(count) + " hitboxes") {
  *result_listener << "has " << arg.hitboxes().size();
  return arg.hitboxes().size() == static_cast<std::size_t>(count);
}

} // namespace ui::test
