/*
 * Collects drawing commands through chained calls and turns them into an immutable-looking value
 * with a hash of its contents. A bad argument does not stop the chain: the command is still
 * recorded, the first problem is kept, and build() reports it instead of handing out the path.
 * Since build() moves the path out, a builder is used up by it.
 */
#include <ui/path.hpp>

#include <cmath>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include <base/hash.hpp>

namespace ui {
namespace {

bool finite(Point p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

} // namespace

// Hashes field by field, so padding inside a Command cannot make equal paths differ. It works on
// raw bytes: 0.0 and -0.0 give different hashes.
std::uint64_t Path::hash() const {
  base::Fnv1a64 hash;
  hash.bytes(&mode_, sizeof mode_);
  hash.bytes(&stroke_width_, sizeof stroke_width_);
  hash.bytes(&miter_limit_, sizeof miter_limit_);
  hash.bytes(&tolerance_, sizeof tolerance_);
  for (const Command& command : commands_) {
    hash.bytes(&command.verb, sizeof command.verb);
    hash.bytes(&command.point.x, sizeof command.point.x);
    hash.bytes(&command.point.y, sizeof command.point.y);
  }
  return hash.value();
}

PathBuilder::PathBuilder(Path::Mode mode, float stroke_width) {
  path_.mode_ = mode;
  path_.stroke_width_ = stroke_width;
  // The negated form also catches NaN, which fails every comparison. Fills pass a width of 0 and
  // skip the check.
  if (mode == Path::Mode::Stroke && !(stroke_width > 0 && std::isfinite(stroke_width))) {
    reject(fmt::format("stroke width {} is not positive", stroke_width));
  }
}

PathBuilder PathBuilder::fill() {
  return PathBuilder(Path::Mode::Fill, 0);
}

PathBuilder PathBuilder::stroke(float width) {
  return PathBuilder(Path::Mode::Stroke, width);
}

void PathBuilder::reject(std::string problem) {
  if (problem_.empty()) problem_ = std::move(problem);
}

PathBuilder& PathBuilder::move_to(Point point) & {
  if (!finite(point)) reject(fmt::format("point ({}, {}) is not finite", point.x, point.y));
  path_.commands_.push_back({Path::Verb::MoveTo, point});
  started_ = true;
  return *this;
}

PathBuilder& PathBuilder::line_to(Point point) & {
  if (!started_) reject("line_to before move_to");
  if (!finite(point)) reject(fmt::format("point ({}, {}) is not finite", point.x, point.y));
  path_.commands_.push_back({Path::Verb::LineTo, point});
  return *this;
}

PathBuilder& PathBuilder::close() & {
  if (!started_) reject("close before move_to");
  path_.commands_.push_back({Path::Verb::Close, {}});
  return *this;
}

PathBuilder& PathBuilder::miter_limit(float limit) & {
  if (!(limit >= 1 && std::isfinite(limit)))
    reject(fmt::format("miter limit {} is not at least 1", limit));
  path_.miter_limit_ = limit;
  return *this;
}

PathBuilder& PathBuilder::tolerance(float pixels) & {
  if (!(pixels > 0 && std::isfinite(pixels))) {
    reject(fmt::format("tolerance {} is not positive", pixels));
  }
  path_.tolerance_ = pixels;
  return *this;
}

Result<Path> PathBuilder::build() && {
  // Comes last, so an earlier problem such as a bad stroke width is reported in preference to this
  // one.
  if (path_.commands_.empty()) reject("the path has no points");
  if (!problem_.empty()) return tl::unexpected(Error::path_build(problem_));
  return std::move(path_);
}

} // namespace ui
