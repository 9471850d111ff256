// ui/path.hpp: vector paths made of straight segments, filled or stroked.
//
// A PathBuilder collects polylines (move_to starts one, line_to extends it, close joins
// it back to its start) and build() checks them into a Path, which painting rasterises
// on the CPU. Curves are the caller's business: arcs and circles arrive as polylines.
// Points are logical pixels in window coordinates.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <ui/error.hpp>
#include <ui/geometry.hpp>

namespace ui {

class Path {
 public:
  enum class Mode : std::uint8_t { Fill, Stroke }; // fill: non-zero winding
  enum class Verb : std::uint8_t { MoveTo, LineTo, Close };
  struct Command {
    Verb verb;
    Point point; // unused for Close
    friend bool operator==(const Command&, const Command&) = default;
  };

  Mode mode() const { return mode_; }
  float stroke_width() const { return stroke_width_; } // 0 for fills
  float miter_limit() const { return miter_limit_; }
  float tolerance() const { return tolerance_; }
  const std::vector<Command>& commands() const { return commands_; }

  // Equal for paths that paint the same pixels; caches key rasters by it.
  std::uint64_t hash() const;

 private:
  friend class PathBuilder; // the only way to make a Path is to build a checked one

  Mode mode_ = Mode::Fill;
  float stroke_width_ = 0;
  float miter_limit_ = 10;
  float tolerance_ = 0.1f;
  std::vector<Command> commands_;
};

class PathBuilder {
 public:
  static PathBuilder fill();
  static PathBuilder stroke(float width);

  // Each step has a form for a builder variable and one for chaining on a temporary.
  PathBuilder& move_to(Point point) &;
  PathBuilder& line_to(Point point) &;
  PathBuilder& close() &;
  PathBuilder& miter_limit(float limit) &; // miter length over stroke width; default 10
  PathBuilder& tolerance(float pixels) &;  // flattening and antialiasing; default 0.1 px
  PathBuilder&& move_to(Point point) && { return std::move(move_to(point)); }
  PathBuilder&& line_to(Point point) && { return std::move(line_to(point)); }
  PathBuilder&& close() && { return std::move(close()); }
  PathBuilder&& miter_limit(float limit) && { return std::move(miter_limit(limit)); }
  PathBuilder&& tolerance(float pixels) && { return std::move(tolerance(pixels)); }

  // Fails with PathBuild ("cannot build path: ...") for a path without points, a
  // segment before the first move_to, a point or parameter that is not a finite number,
  // a stroke width that is not positive, a miter limit below 1 or a tolerance that is
  // not positive.
  [[nodiscard]] Result<Path> build() &&;

 private:
  explicit PathBuilder(Path::Mode mode, float stroke_width);

  void reject(std::string problem);

  Path path_;
  bool started_ = false; // a move_to has given the path a current point
  std::string problem_;  // the first reason the path cannot be built
};

} // namespace ui
