#include <ui/path.hpp>

#include <cmath>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace ui {
namespace {

bool finite(Point p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

void mix(std::uint64_t& hash, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ull;
  }
}

} // namespace

std::uint64_t Path::hash() const {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  mix(hash, &mode_, sizeof mode_);
  mix(hash, &stroke_width_, sizeof stroke_width_);
  mix(hash, &miter_limit_, sizeof miter_limit_);
  mix(hash, &tolerance_, sizeof tolerance_);
  for (const Command& command : commands_) {
    mix(hash, &command.verb, sizeof command.verb);
    mix(hash, &command.point.x, sizeof command.point.x);
    mix(hash, &command.point.y, sizeof command.point.y);
  }
  return hash;
}

PathBuilder::PathBuilder(Path::Mode mode, float stroke_width) {
  path_.mode_ = mode;
  path_.stroke_width_ = stroke_width;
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
  if (path_.commands_.empty()) reject("the path has no points");
  if (!problem_.empty()) return tl::unexpected(Error::path_build(problem_));
  return std::move(path_);
}

} // namespace ui
