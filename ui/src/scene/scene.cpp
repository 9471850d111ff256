/*
 * Builds drawing primitives from paint input and stores them, with their text runs, in a Scene
 * that reuses its storage. Both vectors may be longer than their live counts: entries past the
 * count are leftovers, which the insert and append functions overwrite, keep() takes back and
 * trim() cuts off. Changing the contents sets the stamp to 0, and stamp() gives out a new
 * process-wide number when next asked. note_unchanged() records ranges shared with a previous
 * scene, and unchanged_from() returns them only while that scene still carries the stamp noted.
 */
#include <ui/scene.hpp>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace ui {

// A gradient counts as transparent only if both ends are: from alpha 0 to alpha 0.5 there is still
// something to draw.
bool Fill::is_transparent() const {
  if (const Hsla* color = std::get_if<Hsla>(&value)) return color->a <= 0;
  const LinearGradient& gradient = std::get<LinearGradient>(value);
  return gradient.from.color.a <= 0 && gradient.to.color.a <= 0;
}

// Works on a copy, and treats both ends of a gradient alike; the fill itself is not changed.
Fill Fill::opacity(float factor) const {
  if (const Hsla* color = std::get_if<Hsla>(&value)) return color->opacity(factor);
  LinearGradient gradient = std::get<LinearGradient>(value);
  gradient.from.color = gradient.from.color.opacity(factor);
  gradient.to.color = gradient.to.color.opacity(factor);
  return gradient;
}

// The opacity goes into the background and the border colour separately; the geometry and the mask
// are copied as they are.
Quad Quad::from(const PaintQuad& quad, const ContentMask& mask, float opacity) {
  return Quad{
      .bounds = quad.bounds,
      .background = quad.background.opacity(opacity),
      .border_widths = quad.border_widths,
      .border_color = quad.border_color.opacity(opacity),
      .border_style = quad.border_style,
      .corner_radii = quad.corner_radii,
      .content_mask = mask,
  };
}

Shadow Shadow::from(const Bounds& box, const Corners<float>& radii, const BoxShadow& shadow,
                    const ContentMask& mask, float opacity) {
  const float spread = shadow.spread;
  // The box moves by the offset and grows by the spread on each side. A 100 by 40 box at (10, 10)
  // with offset (0, 2) and spread 4 gives 108 by 48 at (6, 8). A spread of -30 would make the
  // height -20, so sizes stop at 0.
  Bounds bounds{
      {box.origin.x + shadow.offset.x - spread, box.origin.y + shadow.offset.y - spread},
      {std::max(0.0f, box.size.width + 2 * spread), std::max(0.0f, box.size.height + 2 * spread)}};
  // A square corner stays square however far the shadow spreads.
  auto grow = [&](float radius) { return radius > 0 ? std::max(0.0f, radius + spread) : 0.0f; };
  // Rounded corners grow with the box: radius 6 becomes 10 with spread 4, and 0 with spread -8. A
  // negative blur counts as none.
  return Shadow{
      .bounds = bounds,
      .corner_radii = {grow(radii.top_left), grow(radii.top_right), grow(radii.bottom_right),
                       grow(radii.bottom_left)},
      .blur_radius = std::max(0.0f, shadow.blur),
      .color = shadow.color.opacity(opacity),
      .content_mask = mask,
  };
}

// The values are stored by column, as apply() reads them: (1, 0) goes to (cos, sin), so a quarter
// turn takes it to (0, 1).
Transformation Transformation::rotate(float radians) {
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  return {c, s, -s, c, {}};
}

// Scales about the origin: factors 2 and 3 take (4, 5) to (8, 15).
Transformation Transformation::scale(Size factors) {
  return {factors.width, 0, 0, factors.height, {}};
}

Transformation Transformation::translate(Point offset) {
  return {1, 0, 0, 1, offset};
}

// Applies this one first and `next` second. Moving by (10, 0) and then scaling by 2 takes (1, 0)
// to (22, 0); the other way round it would be (12, 0).
Transformation Transformation::then(const Transformation& next) const {
  // next(this(p)) = N·(M·p + t) + u = (N·M)·p + (N·t + u)
  return {
      next.a * a + next.c * b, next.b * a + next.d * b, next.a * c + next.c * d,
      next.b * c + next.d * d, next.apply(translation),
  };
}

Point Transformation::apply(Point p) const {
  return {a * p.x + c * p.y + translation.x, b * p.x + d * p.y + translation.y};
}

std::shared_ptr<const AlphaRaster> AlphaRaster::make(std::uint32_t width, std::uint32_t height,
                                                     std::vector<std::uint8_t> coverage) {
  // Widened before multiplying, because 70000 by 70000 pixels would overflow 32 bits and could let
  // a wrong size pass.
  if (coverage.size() != std::size_t{width} * height) {
    std::fprintf(stderr, "ui: AlphaRaster::make given %zu bytes for %ux%u pixels\n",
                 coverage.size(), width, height);
    std::abort();
  }
  // Shared by all rasters in the process, so no two made here get the same id.
  static std::atomic<std::uint64_t> next_id{1};
  return std::shared_ptr<const AlphaRaster>(new AlphaRaster(
      next_id.fetch_add(1, std::memory_order_relaxed), width, height, std::move(coverage)));
}

AlphaRaster::AlphaRaster(std::uint64_t id, std::uint32_t width, std::uint32_t height,
                         std::vector<std::uint8_t> coverage)
    : id_(id), width_(width), height_(height), coverage_(std::move(coverage)) {}

// A copy or a moved scene holds what the original held, notes included (they stay true
// of it), and so takes its stamp: notes against the original hold against it until
// either changes. A moved-from scene is empty, and so another.
Scene::Scene(const Scene& other)
    : primitives_(other.primitives().begin(), other.primitives().end()),
      text_runs_(other.text_runs().begin(), other.text_runs().end()),
      primitive_count_(other.primitive_count_), run_count_(other.run_count_),
      unchanged_(other.unchanged_), unchanged_against_(other.unchanged_against_),
      stamp_(other.stamp()) {}

Scene::Scene(Scene&& other) noexcept
    : primitives_(std::move(other.primitives_)), text_runs_(std::move(other.text_runs_)),
      primitive_count_(std::exchange(other.primitive_count_, 0)),
      run_count_(std::exchange(other.run_count_, 0)), unchanged_(std::move(other.unchanged_)),
      unchanged_against_(std::exchange(other.unchanged_against_, 0)),
      stamp_(std::exchange(other.stamp_, 0)) {
  other.primitives_.clear();
  other.text_runs_.clear();
  other.unchanged_.clear();
}

Scene& Scene::operator=(const Scene& other) {
  // Needed, not just faster: assign() must not be given a range from the vector it fills.
  if (this == &other) return *this;
  primitives_.assign(other.primitives().begin(), other.primitives().end());
  text_runs_.assign(other.text_runs().begin(), other.text_runs().end());
  primitive_count_ = other.primitive_count_;
  run_count_ = other.run_count_;
  unchanged_ = other.unchanged_;
  unchanged_against_ = other.unchanged_against_;
  // Asking gives the other scene a stamp if it had none, so that both end up with the same one.
  stamp_ = other.stamp();
  return *this;
}

Scene& Scene::operator=(Scene&& other) noexcept {
  if (this == &other) return *this;
  primitives_ = std::move(other.primitives_);
  text_runs_ = std::move(other.text_runs_);
  primitive_count_ = std::exchange(other.primitive_count_, 0);
  run_count_ = std::exchange(other.run_count_, 0);
  unchanged_ = std::move(other.unchanged_);
  unchanged_against_ = std::exchange(other.unchanged_against_, 0);
  stamp_ = std::exchange(other.stamp_, 0);
  // After a move assignment a vector is valid but not sure to be empty, so it is emptied by hand
  // to match the zeroed counts.
  other.primitives_.clear();
  other.text_runs_.clear();
  other.unchanged_.clear();
  return *this;
}

// Drops the leftovers too, so nothing is left to reuse. `unchanged_against_` may stay, because
// unchanged_from() looks at the empty list first.
void Scene::clear() {
  primitives_.clear();
  text_runs_.clear();
  primitive_count_ = run_count_ = 0;
  unchanged_.clear();
  stamp_ = 0;
}

void Scene::trim() {
  primitives_.resize(primitive_count_);
  text_runs_.resize(run_count_);
  stamp_ = 0;
}

// Makes the next leftovers live again without copying. With 10 live primitives out of 50, keep(5,
// 0) adds entries 10 to 14 as they stand. The caller must know they are the wanted ones; the
// asserts check only that they exist, and only in builds that have asserts.
void Scene::keep(std::size_t primitives, std::size_t runs) {
  assert(primitive_count_ + primitives <= primitives_.size());
  assert(run_count_ + runs <= text_runs_.size());
  primitive_count_ += primitives;
  run_count_ += runs;
  stamp_ = 0;
}

std::uint64_t Scene::stamp() const {
  static std::atomic<std::uint64_t> next{1};
  // 0 means no stamp yet, so the counter starts at 1. A scene that is never compared or copied
  // uses up no number.
  if (stamp_ == 0) stamp_ = next.fetch_add(1, std::memory_order_relaxed);
  return stamp_;
}

// Says that the next `count` primitives equal those of `previous` starting at `from`. Call it
// before adding them, since the position is taken from the live count.
void Scene::note_unchanged(const Scene& previous, std::size_t from, std::size_t count) {
  if (count == 0) return;
  const std::uint64_t against = previous.stamp();
  if (against != unchanged_against_) {
    // Notes hold against one scene in one state; those made against another are worthless now.
    unchanged_.clear();
    unchanged_against_ = against;
  }
  const std::size_t at = primitive_count_;
  // Joins the last range when it continues in both scenes: {0, 0, 3} followed by 2 more, at 3 from
  // 3, becomes {0, 0, 5}. If either position jumps, a new range starts.
  if (!unchanged_.empty() && unchanged_.back().at + unchanged_.back().count == at &&
      unchanged_.back().from + unchanged_.back().count == from) {
    unchanged_.back().count += count;
  } else {
    unchanged_.push_back({at, from, count});
  }
}

std::span<const Scene::Unchanged> Scene::unchanged_from(const Scene& previous) const {
  // An empty result means that nothing is known to match, not that everything differs.
  if (unchanged_.empty() || previous.stamp() != unchanged_against_) return {};
  return unchanged_;
}

std::span<Primitive> Scene::append(std::span<const Primitive> primitives) {
  stamp_ = 0;
  const std::size_t at = primitive_count_;
  // Splits the input into a part that overwrites leftovers and a part that extends the vector.
  // With 10 live of 14 stored, 6 new ones overwrite 4 and add 2. The input must not point into
  // this scene, because growing may move the storage.
  const std::size_t over = std::min(primitives.size(), primitives_.size() - at);
  std::copy(primitives.begin(), primitives.begin() + over, primitives_.begin() + at);
  primitives_.insert(primitives_.end(), primitives.begin() + over, primitives.end());
  primitive_count_ += primitives.size();
  // Points into the scene's own storage, so it is good only until the vector next grows or is
  // cleared.
  return std::span(primitives_).subspan(at, primitives.size());
}

void Scene::append_text_runs(std::span<const SceneTextRun> runs) {
  stamp_ = 0;
  const std::size_t over = std::min(runs.size(), text_runs_.size() - run_count_);
  std::copy(runs.begin(), runs.begin() + over, text_runs_.begin() + run_count_);
  text_runs_.insert(text_runs_.end(), runs.begin() + over, runs.end());
  run_count_ += runs.size();
}

void Scene::insert_glyph(const Bounds& bounds, Hsla color, const ContentMask& mask,
                         const std::shared_ptr<const AlphaRaster>& raster,
                         std::uint32_t text_run) {
  if (primitive_count_ < primitives_.size()) {
    auto* old = std::get_if<MonochromeSprite>(&primitives_[primitive_count_]);
    // The same raster object in the same place means the shared pointer can stay as it is; only
    // the other fields are written.
    if (old && old->raster == raster) {
      // Binding every field by name: a field added to the sprite stops this compiling
      // until it is set here too.
      auto& [old_bounds, old_color, old_mask, old_transformation, old_raster, old_run, old_asset] =
          *old;
      stamp_ = 0;
      old_bounds = bounds;
      old_color = color;
      old_mask = mask;
      old_transformation = Transformation::identity();
      old_run = text_run;
      // The leftover sprite may have carried an asset name, which would be wrong for a glyph.
      if (!old_asset.empty()) old_asset = SharedString();
      ++primitive_count_;
      return;
    }
  }
  insert(MonochromeSprite{
      .bounds = bounds, .color = color, .content_mask = mask, .raster = raster, .text_run = text_run});
}

std::uint32_t Scene::insert_text_run(std::string_view text, std::string_view font_family,
                                     const SceneTextRun& rest) {
  if (run_count_ < text_runs_.size()) {
    // Every field by name, as above.
    auto& [old_text, old_family, old_weight, old_size, old_color, old_origin] = text_runs_[run_count_];
    // With equal text and family the strings already stored are kept, and no new ones are made.
    // Only the four remaining fields can differ.
    if (old_text.view() == text && old_family.view() == font_family) {
      stamp_ = 0;
      old_weight = rest.font_weight;
      old_size = rest.font_size;
      old_color = rest.color;
      old_origin = rest.origin;
      return static_cast<std::uint32_t>(run_count_++);
    }
  }
  SceneTextRun run = rest;
  run.text = SharedString(text);
  run.font_family = SharedString(font_family);
  return insert_text_run(std::move(run));
}

std::uint32_t Scene::insert_text_run(SceneTextRun run) {
  stamp_ = 0;
  // The live count never exceeds the vector's size, so push_back() happens only when they are
  // equal and the run still lands at index run_count_, which is returned.
  if (run_count_ < text_runs_.size())
    text_runs_[run_count_] = std::move(run);
  else
    text_runs_.push_back(std::move(run));
  return static_cast<std::uint32_t>(run_count_++);
}

} // namespace ui
