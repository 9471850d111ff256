// The GLES 3 scene renderer.
//
// Index of this file:
//   [conversion]  scene values to device-pixel instance fields
//   [state]       programs, buffers, atlases and image textures
//   [frame]       one draw: collect, resolve textures, layer, sort, batch, draw
#include <ui/render/renderer.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <numbers>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include <ui/image.hpp>

#include "render/gl/atlas.hpp"
#include "render/gl/draw_order.hpp"
#include "render/gl/gl.hpp"
#include "render/gl/shaders.hpp"

namespace ui {
namespace {

// ---------------------------------------------------------------------------------------
// [conversion]

void set4(float (&out)[4], float a, float b, float c, float d) {
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = d;
}

void set_premultiplied(float (&out)[4], Hsla color) {
  const Rgba rgba = color.to_rgba();
  const float a = std::clamp(rgba.a, 0.0f, 1.0f);
  set4(out, rgba.r * a, rgba.g * a, rgba.b * a, a);
}

Bounds scaled(const Bounds& bounds, float scale) {
  return {{bounds.origin.x * scale, bounds.origin.y * scale},
          {bounds.size.width * scale, bounds.size.height * scale}};
}

void set_bounds(float (&out)[4], const Bounds& device) {
  set4(out, device.origin.x, device.origin.y, device.size.width, device.size.height);
}

// Radii in device pixels, scaled down together when adjacent ones add up to more than
// their side, as CSS does.
void set_fitted_radii(float (&out)[4], const Corners<float>& radii, const Bounds& device,
                      float scale) {
  float tl = std::max(0.0f, radii.top_left * scale);
  float tr = std::max(0.0f, radii.top_right * scale);
  float br = std::max(0.0f, radii.bottom_right * scale);
  float bl = std::max(0.0f, radii.bottom_left * scale);
  float factor = 1;
  auto limit = [&](float side, float a, float b) {
    if (a + b > side && a + b > 0) factor = std::min(factor, std::max(0.0f, side) / (a + b));
  };
  limit(device.size.width, tl, tr);
  limit(device.size.width, bl, br);
  limit(device.size.height, tl, bl);
  limit(device.size.height, tr, br);
  set4(out, tl * factor, tr * factor, br * factor, bl * factor);
}

template <class Instance> void set_mask(Instance& instance, const ContentMask& mask, float scale) {
  const Bounds device = scaled(mask.bounds, scale);
  set_bounds(instance.clip, device);
  if (mask.rounded) {
    set_fitted_radii(instance.clip_radii, *mask.rounded, device, scale);
  } else {
    set4(instance.clip_radii, 0, 0, 0, 0);
  }
}

bool has_rounded_corners(const ContentMask& mask) {
  return mask.rounded && (mask.rounded->top_left > 0 || mask.rounded->top_right > 0 ||
                          mask.rounded->bottom_right > 0 || mask.rounded->bottom_left > 0);
}

// The device pixels a primitive may touch, or nothing. `clipped` tells whether the mask
// cuts into the area [x0, x1) × [y0, y1) at all.
std::optional<gl::Box> pixel_box(float x0, float y0, float x1, float y1, const ContentMask& mask,
                                 float scale, const gl::Box& target, bool& clipped) {
  const Bounds clip = scaled(mask.bounds, scale);
  clipped = has_rounded_corners(mask) || clip.left() > x0 || clip.top() > y0 || clip.right() < x1 ||
            clip.bottom() < y1;
  x0 = std::max({std::floor(x0), std::floor(clip.left()), target.x0});
  y0 = std::max({std::floor(y0), std::floor(clip.top()), target.y0});
  x1 = std::min({std::ceil(x1), std::ceil(clip.right()), target.x1});
  y1 = std::min({std::ceil(y1), std::ceil(clip.bottom()), target.y1});
  if (!(x0 < x1 && y0 < y1)) return std::nullopt;
  return gl::Box{x0, y0, x1, y1};
}

std::optional<gl::Box> pixel_box(const Bounds& device, float margin, const ContentMask& mask,
                                 float scale, const gl::Box& target, bool& clipped) {
  if (device.size.width <= 0 || device.size.height <= 0) return std::nullopt;
  return pixel_box(device.left() - margin, device.top() - margin, device.right() + margin,
                   device.bottom() + margin, mask, scale, target, clipped);
}

float largest(const float (&values)[4]) {
  return std::max({values[0], values[1], values[2], values[3]});
}

// Whether two primitives draw the same pixels: equal in everything but what drawing
// ignores (a glyph's text run and an icon's asset path; the raster is what shows).
// Places go first, since they are what sets apart the primitives of a scrolled view.
bool looks_same(const Primitive& a, const Primitive& b) {
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<MonochromeSprite>(&a)) {
    const auto& y = *std::get_if<MonochromeSprite>(&b);
    return x->bounds == y.bounds && x->raster == y.raster && x->color == y.color &&
           x->content_mask == y.content_mask && x->transformation == y.transformation;
  }
  if (const auto* x = std::get_if<Quad>(&a)) return *x == *std::get_if<Quad>(&b);
  return a == b;
}

// Whether two sprites are one raster that moved and nothing else.
bool moved_only(const Primitive& a, const Primitive& b) {
  const auto* x = std::get_if<MonochromeSprite>(&a);
  const auto* y = std::get_if<MonochromeSprite>(&b);
  return x && y && x->raster == y->raster && x->bounds.size == y->bounds.size &&
         x->color == y->color && x->content_mask == y->content_mask &&
         x->transformation == y->transformation;
}

// A cheap digest of a primitive's kind and place: primitives that look the same have
// the same digest, so two digests that differ settle a comparison without reading the
// primitives. Not a hash; equal digests say nothing.
std::uint64_t place_digest(const Primitive& primitive) {
  const Bounds bounds = std::visit(
      [](const auto& p) -> Bounds {
        if constexpr (std::is_same_v<std::decay_t<decltype(p)>, Underline>) {
          return {p.origin, {p.width, p.thickness}};
        } else {
          return p.bounds;
        }
      },
      primitive);
  std::uint64_t digest = primitive.index();
  for (float value : {bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height}) {
    // Adding zero makes -0 into +0, which compare equal.
    digest = digest * 0x9e3779b97f4a7c15ull + std::bit_cast<std::uint32_t>(value + 0.0f);
  }
  return digest;
}

// Whether a sprite has ink to draw: a raster with pixels, in a colour that shows.
template <class Sprite> bool inked(const Sprite& sprite) {
  return sprite.raster && sprite.raster->width() != 0 && sprite.raster->height() != 0 &&
         !(sprite.color.a <= 0);
}

// Where a primitive may draw: its box in device pixels, with a shadow's blur; a sprite
// turned by its transformation may draw anywhere, as far as this tells.
struct Reach {
  float x0, y0, x1, y1;
};

Reach reach_of(const Primitive& primitive, float scale) {
  float margin = 0;
  const std::optional<Bounds> bounds = std::visit(
      [&](const auto& p) -> std::optional<Bounds> {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Underline>) {
          return Bounds{p.origin, {p.width, p.thickness}};
        } else {
          if constexpr (std::is_same_v<P, Shadow>) margin = 3 * (p.blur_radius * scale / 2) + 1;
          if constexpr (std::is_same_v<P, MonochromeSprite>) {
            if (!p.transformation.is_identity()) return std::nullopt;
          }
          return p.bounds;
        }
      },
      primitive);
  if (!bounds) return {-INFINITY, -INFINITY, INFINITY, INFINITY};
  const Bounds device = scaled(*bounds, scale);
  return {device.left() - margin, device.top() - margin, device.right() + margin,
          device.bottom() + margin};
}

// Whether a primitive of that reach surely draws nothing inside `box` (whole device
// pixels). Placing floors the left and top and ceils the right and bottom; against whole
// pixels, these tests reject only what it would.
bool misses(const Reach& reach, const gl::Box& box) {
  return reach.x1 <= box.x0 || reach.x0 >= box.x1 || reach.y1 <= box.y0 || reach.y0 >= box.y1;
}

// ---------------------------------------------------------------------------------------
// [state]

// One program each. Plain quads (square, borderless, one colour, not cut by their mask)
// and sprites their mask does not cut have cheap programs of their own.
enum class Kind : std::uint8_t { Shadow, PlainQuad, Quad, Sprite, ClippedSprite, Image };
constexpr std::size_t kKindCount = 6;

struct Pipeline {
  gl::Program program; // none until a frame draws with it
  GLint viewport = -1;
  float viewport_width = 0, viewport_height = 0; // what u_viewport holds
  gl::VertexArray vertex_array;
  gl::Buffer buffer;
  std::size_t capacity = 0; // bytes of the buffer's store
};

struct ImageTexture {
  gl::Texture texture;
  std::weak_ptr<const RenderImage> image;
  std::uint32_t width = 0, height = 0;
  std::size_t bytes() const { return std::size_t{width} * height * 4; }
};

// Textures of released images kept for new images of their size: a list scrolling
// through covers swaps one for another every few frames, and a texture made anew costs
// its storage's allocation and clearing each time.
constexpr std::size_t kMostSpareTextures = 16;
constexpr std::size_t kMostSpareBytes = std::size_t{8} << 20;

bool samples_texture(Kind kind) {
  return kind == Kind::Sprite || kind == Kind::ClippedSprite || kind == Kind::Image;
}

// One primitive on its way to the GPU.
struct Item {
  std::uint32_t layer = 0;
  Kind kind = Kind::Quad;
  GLuint texture = 0;
  std::uint32_t index = 0; // into the scene's primitives
  gl::Box box{};
  gl::AlphaAtlas* atlas = nullptr; // sprites: where their raster lives
  gl::AlphaAtlas::Tile tile{};
  bool clipped = true; // the content mask cuts into it
  bool dropped = false;
  std::uint32_t area = 0; // which of the frame's areas it is drawn in
};

struct Batch {
  Kind kind;
  GLuint texture;
  std::size_t first;
  std::size_t count;
  std::uint32_t area;
};

} // namespace

// A frame that changed in more places than this draws the boxes around several at once.
constexpr std::size_t kMaxChangedBoxes = 6;

namespace {

// Boxes whose union wastes no more than this many device pixels become one.
constexpr float kMergeSlack = 4096;

float box_area(const gl::Box& box) {
  return (box.x1 - box.x0) * (box.y1 - box.y0);
}

gl::Box unite(const gl::Box& p, const gl::Box& q) {
  return gl::Box{std::min(p.x0, q.x0), std::min(p.y0, q.y0), std::max(p.x1, q.x1),
                 std::max(p.y1, q.y1)};
}

bool overlap(const gl::Box& p, const gl::Box& q) {
  return p.x0 < q.x1 && q.x0 < p.x1 && p.y0 < q.y1 && q.y0 < p.y1;
}

// Adds a box to a frame's boxes, into the first it joins with.
void add_box(std::vector<gl::Box>& boxes, const gl::Box& box, bool apart) {
  for (gl::Box& kept : boxes) {
    const bool joins = apart ? overlap(kept, box)
                             : box_area(unite(kept, box)) <= box_area(kept) + box_area(box) +
                                                                 kMergeSlack;
    if (joins) {
      kept = unite(kept, box);
      return;
    }
  }
  boxes.push_back(box);
}

// Boxes that overlap become one, until none does.
void join_overlapping(std::vector<gl::Box>& boxes) {
  for (bool joined = true; joined;) {
    joined = false;
    for (std::size_t p = 0; p < boxes.size() && !joined; ++p) {
      for (std::size_t q = p + 1; q < boxes.size(); ++q) {
        if (!overlap(boxes[p], boxes[q])) continue;
        boxes[p] = unite(boxes[p], boxes[q]);
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(q));
        joined = true;
        break;
      }
    }
  }
}

// Merging may make boxes overlap others; fold until none does, then until few are left,
// each time the pair whose union adds the least.
void join_for_drawing(std::vector<gl::Box>& boxes) {
  while (boxes.size() > 1) {
    std::size_t best_p = 0, best_q = 1;
    float best_cost = INFINITY;
    for (std::size_t p = 0; p < boxes.size(); ++p) {
      for (std::size_t q = p + 1; q < boxes.size(); ++q) {
        const float cost =
            box_area(unite(boxes[p], boxes[q])) - box_area(boxes[p]) - box_area(boxes[q]);
        if (cost < best_cost) best_cost = cost, best_p = p, best_q = q;
      }
    }
    const bool overlapping = best_cost < 0;
    if (!overlapping && best_cost > kMergeSlack && boxes.size() <= kMaxChangedBoxes) break;
    boxes[best_p] = unite(boxes[best_p], boxes[best_q]);
    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(best_q));
  }
}

} // namespace

struct Renderer::State {
  RendererOptions options;
  std::array<Pipeline, kKindCount> pipelines;
  // Two triangles for each primitive's four corner records, shared by every pipeline.
  gl::Buffer corner_indices;
  std::size_t corner_index_quads = 0; // how many primitives the indices reach
  gl::AlphaAtlas sprites;
  gl::AlphaAtlas paths;
  std::map<std::pair<std::uint64_t, std::size_t>, ImageTexture> images;
  std::vector<std::uint64_t> dropped_images;
  std::vector<ImageTexture> spare_textures; // oldest first
  FrameStats stats;

  // Reused from frame to frame.
  gl::LayerAssigner layers;
  std::vector<Item> items;
  std::vector<Batch> batches;
  std::vector<gl::QuadInstance> plain_quads;
  std::vector<gl::QuadInstance> quads;
  std::vector<gl::ShadowInstance> shadows;
  std::vector<gl::SpriteInstance> sprite_instances;
  std::vector<gl::SpriteInstance> clipped_sprite_instances;
  std::vector<gl::ImageInstance> image_instances;
  std::vector<std::uint8_t> cleared;  // whether each area of the frame is cleared first
  std::vector<std::uint32_t> covered; // the last primitive that covers each area, opaque
  std::vector<std::uint64_t> digests_before, digests_after; // of the two scenes diffed
  // The reach of each primitive of the scene last asked about: a frame's scans for what
  // lies in its boxes read these, not the primitives.
  std::uint64_t reaches_stamp = 0;
  float reaches_scale = 0;
  std::vector<Reach> reaches;
  std::vector<Reach> reaches_before; // spare, the last table while the next is made
  std::span<const Reach> reaches_of(const Scene& scene, float scale) {
    const std::uint64_t stamp = scene.stamp();
    if (stamp != reaches_stamp || scale != reaches_scale) {
      reaches.clear();
      for (const Primitive& primitive : scene.primitives())
        reaches.push_back(reach_of(primitive, scale));
      reaches_stamp = stamp;
      reaches_scale = scale;
    }
    return reaches;
  }
  // The table of a scene that follows the one the table is of: the runs it notes as
  // unchanged from that one reach where they did, the rest are looked at.
  void carry_reaches(const Scene& previous, const Scene& scene, float scale) {
    if (reaches_stamp != previous.stamp() || reaches_scale != scale) return;
    const std::span<const Scene::Unchanged> notes = scene.unchanged_from(previous);
    if (notes.empty()) return;
    std::swap(reaches, reaches_before);
    const auto primitives = scene.primitives();
    reaches.resize(primitives.size());
    std::size_t at = 0;
    auto look = [&](std::size_t end) {
      for (; at < end; ++at)
        reaches[at] = reach_of(primitives[at], scale);
    };
    for (const Scene::Unchanged& note : notes) {
      if (note.at < at || note.at + note.count > primitives.size() ||
          note.from + note.count > reaches_before.size())
        continue;
      look(note.at);
      std::copy_n(reaches_before.begin() + static_cast<std::ptrdiff_t>(note.from), note.count,
                  reaches.begin() + static_cast<std::ptrdiff_t>(note.at));
      at += note.count;
    }
    look(primitives.size());
    reaches_stamp = scene.stamp();
  }
  std::optional<Kind> bound_kind; // whose program and vertex array are bound, from frame to frame
  std::size_t frames_drawn = 0;
  bool compiler_released = false;
  bool keep_pixels = false; // a draw over pixels put in the target first: nothing is cleared
  // Where strips are drawn, grown as they must.
  gl::Framebuffer strip_framebuffer;
  gl::Texture strip_texture;
  std::uint32_t strip_width = 0, strip_height = 0;

  explicit State(RendererOptions o)
      : options(o), sprites(o.atlas_page_size, o.atlas_max_pages),
        paths(o.atlas_page_size, o.atlas_max_pages) {}

  Pipeline& pipeline(Kind kind) { return pipelines[static_cast<std::size_t>(kind)]; }
  // Compiles a kind's program and sets up its vertex array, unless that is done.
  Result<void> make(Kind kind);
  // Every program: once all are linked, the compiler's own tables can go.
  Result<void> make_all();
  GLuint image_texture(const std::shared_ptr<const RenderImage>& image, std::size_t frame);
  // Draws the scene inside each of `areas` (device pixels, apart) of a width × height
  // target, leaving the pixels outside them as they are.
  Result<void> draw(const Scene& scene, std::uint32_t width, std::uint32_t height, float scale,
                    Hsla background, std::span<const gl::Box> areas);
  std::optional<gl::Box> place(const Primitive& primitive, float scale, const gl::Box& target,
                               Item& item);
  void collect(const Scene& scene, float scale, const gl::Box& target,
               std::span<const gl::Box> areas);
  // Boxes around what differs between the scenes, each primitive's joined with nearby
  // ones and folded to a few for drawing. Given `apart`, they are joined only where they
  // overlap, as long as at most `apart->most` come out; past that they are the boxes for
  // drawing after all, and `apart->kept` is cleared. `apart->textured` tells whether a
  // changed primitive samples a texture.
  struct Apart {
    std::size_t most = 0;
    bool kept = true;
    bool textured = false;
  };
  std::vector<gl::Box> changed_boxes(const Scene& before, const Scene& after, float scale,
                                     const gl::Box& target, Apart* apart = nullptr);
  void resolve_tiles(const Scene& scene);
  void build_instances(const Scene& scene, float scale);
  void submit(std::uint32_t width, std::uint32_t height, Hsla background,
              std::span<const gl::Box> areas);
  bool covers(const Scene& scene, const Item& item, float scale, const gl::Box& area) const;
  void release_images();
};

namespace {

template <class Instance>
Result<void> make_pipeline(Pipeline& pipeline, GLuint corner_indices, std::string_view label,
                           const std::string& vertex, const std::string& fragment,
                           const char* sampler) {
  auto program = gl::link_program(label, vertex, fragment);
  if (!program) return tl::unexpected(std::move(program.error()));
  pipeline.program = std::move(*program);
  pipeline.viewport = glGetUniformLocation(pipeline.program.get(), "u_viewport");
  if (sampler) {
    glUseProgram(pipeline.program.get());
    glUniform1i(glGetUniformLocation(pipeline.program.get(), sampler), 0);
  }
  pipeline.vertex_array = gl::make_vertex_array();
  pipeline.buffer = gl::make_buffer();
  // Plain indexed triangles over records repeated per corner, rather than one instance
  // per primitive: Mesa's software renderer runs its whole vertex pipeline once for each
  // instance, four vertices at a time, which made the draw calls of a grid scroll cost
  // about half as much again. The attributes point at the buffer's start once and for
  // all; a batch picks its records through the indices, so Mesa sees one layout for good
  // and compiles no new vertex shader variants for moved pointers.
  glBindVertexArray(pipeline.vertex_array.get());
  glBindBuffer(GL_ARRAY_BUFFER, pipeline.buffer.get());
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, corner_indices);
  for (GLuint i = 0; i < gl::kVec4Count<Instance>; ++i) {
    glEnableVertexAttribArray(i);
    glVertexAttribPointer(i, 4, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(sizeof(Instance)),
                          reinterpret_cast<const void*>(i * 4 * sizeof(float)));
  }
  glBindVertexArray(0);
  return {};
}

} // namespace

Result<void> Renderer::State::make(Kind kind) {
  Pipeline& p = pipeline(kind);
  if (p.program.get() != 0) return {};
  const GLuint indices = corner_indices.get();
  Result<void> made;
  switch (kind) {
  case Kind::Quad:
    made = make_pipeline<gl::QuadInstance>(p, indices, "quad", gl::quad_vertex_shader(),
                                           gl::quad_fragment_shader(), nullptr);
    break;
  case Kind::PlainQuad:
    made = make_pipeline<gl::QuadInstance>(p, indices, "plain quad", gl::quad_vertex_shader(),
                                           gl::plain_quad_fragment_shader(), nullptr);
    break;
  case Kind::Shadow:
    made = make_pipeline<gl::ShadowInstance>(p, indices, "shadow", gl::shadow_vertex_shader(),
                                             gl::shadow_fragment_shader(), nullptr);
    break;
  case Kind::Sprite:
    made = make_pipeline<gl::SpriteInstance>(p, indices, "sprite", gl::sprite_vertex_shader(),
                                             gl::sprite_fragment_shader(false), "u_atlas");
    break;
  case Kind::ClippedSprite:
    made = make_pipeline<gl::SpriteInstance>(p, indices, "clipped sprite",
                                             gl::sprite_vertex_shader(),
                                             gl::sprite_fragment_shader(true), "u_atlas");
    break;
  case Kind::Image:
    made = make_pipeline<gl::ImageInstance>(p, indices, "image", gl::image_vertex_shader(),
                                            gl::image_fragment_shader(), "u_image");
    break;
  }
  // Setting a sampler uses the new program and the set-up unbinds the vertex array: the
  // next batch binds its own again.
  bound_kind.reset();
  if (!made) p.program = gl::Program();
  return made;
}

Result<void> Renderer::State::make_all() {
  if (compiler_released) return {};
  for (std::size_t k = 0; k < kKindCount; ++k) {
    if (auto made = make(static_cast<Kind>(k)); !made) return made;
  }
  // Every program is linked: the compiler's own tables (some 5 MiB in the software
  // renderer) can go until a program is compiled again.
  glReleaseShaderCompiler();
  compiler_released = true;
  return {};
}

Result<std::unique_ptr<Renderer>> Renderer::create(RendererOptions options) {
  auto state = std::make_unique<State>(options);
  gl::take_error(); // earlier failures on this context are not ours
  state->corner_indices = gl::make_buffer();
  // The quad program draws in every frame (a window's background at least) and shows at
  // once whether the driver compiles these programs. The others are compiled when a frame
  // first draws with them, and all that are left before the second frame: a window's
  // first frame waits only for the programs it draws.
  if (auto made = state->make(Kind::Quad); !made) return tl::unexpected(std::move(made.error()));
  if (std::string error = gl::take_error(); !error.empty()) {
    return tl::unexpected(Error::platform(fmt::format("cannot set up the renderer: {}", error)));
  }
  return std::unique_ptr<Renderer>(new Renderer(std::move(state)));
}

Renderer::Renderer(std::unique_ptr<State> state) : state_(std::move(state)) {}
Renderer::~Renderer() = default;

namespace {

Result<void> check_target(std::uint32_t width, std::uint32_t height, float scale) {
  if (width == 0 || height == 0 || !(scale > 0)) {
    return tl::unexpected(Error::platform(
        fmt::format("cannot draw into {}x{} pixels at scale {}", width, height, scale)));
  }
  return {};
}

} // namespace

Result<void> Renderer::draw(const Scene& scene, std::uint32_t width, std::uint32_t height,
                            float scale, Hsla background) {
  if (auto checked = check_target(width, height, scale); !checked) return checked;
  const gl::Box target{0, 0, static_cast<float>(width), static_cast<float>(height)};
  return state_->draw(scene, width, height, scale, background, std::span(&target, 1));
}

namespace {

DeviceRect device_rect(const gl::Box& box) {
  // Boxes are whole pixels inside the target.
  return DeviceRect{static_cast<std::uint32_t>(box.x0), static_cast<std::uint32_t>(box.y0),
                    static_cast<std::uint32_t>(box.x1 - box.x0),
                    static_cast<std::uint32_t>(box.y1 - box.y0)};
}

gl::Box box_of(const DeviceRect& rect) {
  return gl::Box{static_cast<float>(rect.x), static_cast<float>(rect.y),
                 static_cast<float>(rect.x + rect.width), static_cast<float>(rect.y + rect.height)};
}

gl::Box target_of(std::uint32_t width, std::uint32_t height) {
  return gl::Box{0, 0, static_cast<float>(width), static_cast<float>(height)};
}

} // namespace

Result<std::vector<DeviceRect>> Renderer::draw_boxes(const Scene& scene,
                                                     const std::vector<gl::Box>& boxes,
                                                     std::uint32_t width, std::uint32_t height,
                                                     float scale, Hsla background) {
  std::vector<DeviceRect> drawn;
  if (boxes.empty()) {
    state_->stats = FrameStats{};
    return drawn;
  }
  if (auto done = state_->draw(scene, width, height, scale, background, boxes); !done) {
    return tl::unexpected(std::move(done.error()));
  }
  for (const gl::Box& box : boxes)
    drawn.push_back(device_rect(box));
  return drawn;
}

Result<std::vector<DeviceRect>> Renderer::draw_changes(const Scene& previous, const Scene& scene,
                                                       std::uint32_t width, std::uint32_t height,
                                                       float scale, Hsla background) {
  if (auto checked = check_target(width, height, scale); !checked) {
    return tl::unexpected(std::move(checked.error()));
  }
  return draw_boxes(scene, state_->changed_boxes(previous, scene, scale, target_of(width, height)),
                    width, height, scale, background);
}

Renderer::Changes Renderer::changes(const Scene& previous, const Scene& scene, std::uint32_t width,
                                    std::uint32_t height, float scale, std::size_t most_apart) {
  Changes changes;
  if (!check_target(width, height, scale)) {
    // Drawn, the whole target then fails as draw_changes fails.
    changes.boxes.push_back(DeviceRect{0, 0, width, height});
    changes.apart = false;
    return changes;
  }
  State::Apart apart{most_apart};
  for (const gl::Box& box :
       state_->changed_boxes(previous, scene, scale, target_of(width, height), &apart))
    changes.boxes.push_back(device_rect(box));
  changes.apart = apart.kept;
  changes.textured = apart.textured;
  return changes;
}

Result<std::vector<DeviceRect>> Renderer::draw_areas(const Scene& scene,
                                                     std::span<const DeviceRect> areas,
                                                     std::uint32_t width, std::uint32_t height,
                                                     float scale, Hsla background) {
  if (auto checked = check_target(width, height, scale); !checked) {
    return tl::unexpected(std::move(checked.error()));
  }
  const gl::Box target = target_of(width, height);
  std::vector<gl::Box> boxes;
  for (const DeviceRect& rect : areas) {
    const gl::Box box = box_of(rect);
    const gl::Box in{std::max(box.x0, target.x0), std::max(box.y0, target.y0),
                     std::min(box.x1, target.x1), std::min(box.y1, target.y1)};
    if (in.x0 < in.x1 && in.y0 < in.y1) add_box(boxes, in, /*apart=*/false);
  }
  join_for_drawing(boxes);
  return draw_boxes(scene, boxes, width, height, scale, background);
}

std::vector<std::optional<std::vector<Primitive>>>
Renderer::plain_contents(const Scene& scene, std::span<const DeviceRect> areas, float scale) const {
  std::vector<std::optional<std::vector<Primitive>>> contents(areas.size(),
                                                              std::vector<Primitive>());
  if (areas.empty()) return contents;
  std::vector<gl::Box> reaches;
  gl::Box all = box_of(areas.front());
  for (const DeviceRect& area : areas) {
    reaches.push_back(box_of(area));
    all = unite(all, reaches.back());
  }
  std::size_t open = areas.size(); // areas not yet known to sample a texture
  const auto primitives = scene.primitives();
  const std::span<const Reach> reach = state_->reaches_of(scene, scale);
  for (std::size_t index = 0; index < primitives.size(); ++index) {
    const Primitive& primitive = primitives[index];
    if (misses(reach[index], all)) continue;
    for (std::size_t a = 0; a < reaches.size(); ++a) {
      if (!contents[a] || misses(reach[index], reaches[a])) continue;
      Item scratch;
      if (!state_->place(primitive, scale, reaches[a], scratch)) continue;
      // A sampled texel's place in an atlas or an image goes into its colour: the same
      // primitive need not give the same pixels twice.
      if (samples_texture(scratch.kind)) {
        contents[a].reset();
        if (--open == 0) return contents;
        continue;
      }
      contents[a]->push_back(primitive);
    }
  }
  return contents;
}

namespace {

bool on_whole_pixel(float value) {
  return std::abs(value - std::round(value)) < 1e-3f;
}

bool contains(const Bounds& outer, const gl::Box& box) {
  return outer.left() <= box.x0 && outer.top() <= box.y0 && outer.right() >= box.x1 &&
         outer.bottom() >= box.y1;
}

Bounds inset(const Bounds& bounds, float by) {
  return {{bounds.origin.x + by, bounds.origin.y + by},
          {bounds.size.width - 2 * by, bounds.size.height - 2 * by}};
}

// Whether a primitive painted under sliding sprites paints each row of `region` alike: a
// plain quad across all its columns, or a quad whose every pixel there lies so deep
// inside its edges, corners and mask that its shader gives its colour as it stands.
bool even_along_rows(const Primitive& primitive, Kind kind, float scale, const gl::Box& region) {
  const auto* quad = std::get_if<Quad>(&primitive);
  if (!quad || !std::holds_alternative<Hsla>(quad->background.value)) return false;
  const Bounds device = scaled(quad->bounds, scale);
  if (kind == Kind::PlainQuad) return device.left() <= region.x0 && device.right() >= region.x1;
  if (kind != Kind::Quad) return false;
  const Edges<float>& border = quad->border_widths;
  const Corners<float>& radii = quad->corner_radii;
  const float edge = std::max({border.top, border.right, border.bottom, border.left, radii.top_left,
                               radii.top_right, radii.bottom_right, radii.bottom_left, 0.0f});
  if (!contains(inset(device, edge * scale + 1.5f), region)) return false;
  float mask_edge = 0;
  if (const auto& rounded = quad->content_mask.rounded) {
    mask_edge = std::max({rounded->top_left, rounded->top_right, rounded->bottom_right,
                          rounded->bottom_left, 0.0f}) * scale + 1.5f;
  }
  return contains(inset(scaled(quad->content_mask.bounds, scale), mask_edge), region);
}

} // namespace

std::optional<Renderer::Sliding> Renderer::sliding_content(const Scene& scene, const DeviceRect& box,
                                                           float scale) const {
  const gl::Box in_box = box_of(box);
  const auto primitives = scene.primitives();
  const std::span<const Reach> reached = state_->reaches_of(scene, scale);
  const ContentMask* mask = nullptr;
  for (std::size_t index = 0; index < primitives.size(); ++index) {
    const Primitive& primitive = primitives[index];
    if (misses(reached[index], in_box)) continue;
    if (const auto* sprite = std::get_if<MonochromeSprite>(&primitive)) {
      mask = &sprite->content_mask;
      break;
    }
  }
  if (!mask || mask->rounded) return std::nullopt;
  // The sprites slide across the mask's sides, which must lie between pixels; its top
  // and bottom cut every column alike.
  const Bounds clip = scaled(mask->bounds, scale);
  if (!on_whole_pixel(clip.left()) || !on_whole_pixel(clip.right()) || clip.left() < -0.5f ||
      clip.top() < 0 || clip.size.width < 0.5f || !(clip.size.height > 0)) {
    return std::nullopt;
  }
  Sliding content;
  // Its columns are those the sides leave whole; the box of what changed may reach a
  // column further on either side, where the mask leaves too little to show.
  const auto left = static_cast<std::uint32_t>(std::lround(clip.left()));
  const auto top = static_cast<std::uint32_t>(std::floor(clip.top()));
  content.region = DeviceRect{left, top, static_cast<std::uint32_t>(std::lround(clip.right())) - left,
                              static_cast<std::uint32_t>(std::ceil(clip.bottom())) - top};
  const auto reach_left = static_cast<std::uint32_t>(std::max(0.0f, std::floor(clip.left())));
  content.reach = DeviceRect{reach_left, top,
                             static_cast<std::uint32_t>(std::ceil(clip.right())) - reach_left,
                             content.region.height};
  const gl::Box region = box_of(content.region);
  const gl::Box reach = box_of(content.reach);
  if (!(reach.x0 <= in_box.x0 && reach.y0 <= in_box.y0 && reach.x1 >= in_box.x1 &&
        reach.y1 >= in_box.y1)) {
    return std::nullopt;
  }
  // Once, not a growth per glyph of a line in every frame.
  content.sprites.reserve(primitives.size());
  for (std::size_t index = 0; index < primitives.size(); ++index) {
    const Primitive& primitive = primitives[index];
    // The mask's sprites, in sight or about to slide into it.
    const auto* sprite = std::get_if<MonochromeSprite>(&primitive);
    if (sprite && sprite->content_mask == *mask) {
      if (!sprite->transformation.is_identity()) return std::nullopt;
      if (!inked(*sprite)) continue;
      const Bounds device = scaled(sprite->bounds, scale);
      if (!on_whole_pixel(device.left()) || !on_whole_pixel(device.top()) ||
          !on_whole_pixel(device.size.width) || !on_whole_pixel(device.size.height)) {
        return std::nullopt;
      }
      content.sprites.push_back(Sliding::Sprite{
          sprite, static_cast<std::int32_t>(std::lround(device.left())),
          static_cast<std::int32_t>(std::lround(device.top())),
          static_cast<std::uint32_t>(std::lround(device.size.width)),
          static_cast<std::uint32_t>(std::lround(device.size.height))});
      continue;
    }
    if (misses(reached[index], region)) continue;
    Item scratch;
    if (!state_->place(primitive, scale, region, scratch)) continue;
    // Anything painted over the sprites, or under them unevenly, would not slide with them.
    if (!content.sprites.empty() || !even_along_rows(primitive, scratch.kind, scale, region)) {
      return std::nullopt;
    }
    content.under.push_back(primitive);
  }
  if (content.sprites.empty()) return std::nullopt;
  return content;
}

Result<std::vector<std::uint8_t>> Renderer::draw_strip(std::span<const Sliding::Sprite> sprites,
                                                       std::int32_t left, std::int32_t top,
                                                       std::uint32_t width, std::uint32_t height,
                                                       std::span<const std::uint8_t> under,
                                                       float scale) {
  if (auto checked = check_target(width, height, scale); !checked) {
    return tl::unexpected(std::move(checked.error()));
  }
  if (under.size() != std::size_t{width} * height * 4) {
    return tl::unexpected(Error::platform("a strip's background is not its size"));
  }
  State& s = *state_;
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  gl::take_error();
  if (!s.strip_framebuffer) {
    s.strip_framebuffer = gl::make_framebuffer();
    s.strip_texture = gl::make_texture();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, s.strip_framebuffer.get());
  glBindTexture(GL_TEXTURE_2D, s.strip_texture.get());
  if (width != s.strip_width || height != s.strip_height) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           s.strip_texture.get(), 0);
    s.strip_width = width;
    s.strip_height = height;
  }
  auto fail = [&](std::string what) -> Result<std::vector<std::uint8_t>> {
    s.strip_width = s.strip_height = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
    return tl::unexpected(Error::platform(fmt::format("cannot draw a strip: {}", what)));
  };
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    return fail(fmt::format("no {}x{} framebuffer ({})", width, height, gl::take_error()));
  }
  // The background goes in as it stands; GL counts rows from the bottom.
  const std::size_t row_bytes = std::size_t{width} * 4;
  std::vector<std::uint8_t> rows(under.size());
  for (std::uint32_t y = 0; y < height; ++y)
    std::memcpy(rows.data() + (height - 1 - y) * row_bytes, under.data() + y * row_bytes, row_bytes);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height),
                  GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  Scene strip;
  for (const Sliding::Sprite& placed : sprites) {
    MonochromeSprite sprite = *placed.sprite;
    sprite.bounds.origin = {static_cast<float>(placed.x - left) / scale,
                            static_cast<float>(placed.y - top) / scale};
    // Cut at the top and bottom as the frame cuts it; its sides are the strip's.
    const Bounds& mask = placed.sprite->content_mask.bounds;
    sprite.content_mask =
        ContentMask{Bounds{{0, mask.origin.y - static_cast<float>(top) / scale},
                           {static_cast<float>(width) / scale, mask.size.height}},
                    std::nullopt};
    sprite.text_run.reset(); // the strip has no text of its own
    strip.insert(sprite);
  }
  const gl::Box target = target_of(width, height);
  // What the window's frame drew stays its last frame's figures.
  const FrameStats frame_stats = s.stats;
  s.keep_pixels = true;
  Result<void> drawn = s.draw(strip, width, height, scale, black(), std::span(&target, 1));
  s.keep_pixels = false;
  s.stats = frame_stats;
  if (!drawn) return fail(drawn.error().full_text());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
               GL_UNSIGNED_BYTE, rows.data());
  if (std::string error = gl::take_error(); !error.empty()) return fail(error);
  std::vector<std::uint8_t> pixels(rows.size());
  for (std::uint32_t y = 0; y < height; ++y)
    std::memcpy(pixels.data() + y * row_bytes, rows.data() + (height - 1 - y) * row_bytes, row_bytes);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
  return pixels;
}

void Renderer::drop_image(std::uint64_t image_id) {
  state_->dropped_images.push_back(image_id);
}

const FrameStats& Renderer::last_frame() const {
  return state_->stats;
}

std::size_t Renderer::image_texture_count() const {
  return state_->images.size();
}

std::size_t Renderer::atlas_page_count() const {
  return state_->sprites.page_count() + state_->paths.page_count();
}

// ---------------------------------------------------------------------------------------
// [frame]

GLuint Renderer::State::image_texture(const std::shared_ptr<const RenderImage>& image,
                                      std::size_t frame) {
  const auto key = std::make_pair(image->id(), frame);
  if (auto found = images.find(key); found != images.end()) return found->second.texture.get();
  const RenderImage::Frame& pixels = image->frame(frame);
  const auto width = static_cast<std::uint32_t>(pixels.width);
  const auto height = static_cast<std::uint32_t>(pixels.height);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // BGRA bytes go in unchanged as RGBA; the image program swizzles them back.
  ImageTexture entry;
  auto spare = std::find_if(spare_textures.rbegin(), spare_textures.rend(), [&](const ImageTexture& t) {
    return t.width == width && t.height == height;
  });
  if (spare != spare_textures.rend()) {
    entry = std::move(*spare);
    spare_textures.erase(std::next(spare).base());
    glBindTexture(GL_TEXTURE_2D, entry.texture.get());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width),
                    static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE, pixels.bgra.data());
  } else {
    entry.texture = gl::make_texture();
    entry.width = width;
    entry.height = height;
    glBindTexture(GL_TEXTURE_2D, entry.texture.get());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.bgra.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  entry.image = image;
  ++stats.image_uploads;
  const GLuint name = entry.texture.get();
  images.emplace(key, std::move(entry));
  return name;
}

// Sorts a primitive into its kind and finds the device pixels it may touch inside
// `target`; nothing when it draws nothing there.
std::optional<gl::Box> Renderer::State::place(const Primitive& primitive, float scale,
                                              const gl::Box& target, Item& item) {
  bool plain = false; // quads: square, borderless and one colour
  std::optional<gl::Box> box = std::visit(
      [&](const auto& p) -> std::optional<gl::Box> {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Quad>) {
          item.kind = Kind::Quad;
          const bool has_border = p.border_widths.top > 0 || p.border_widths.right > 0 ||
                                  p.border_widths.bottom > 0 || p.border_widths.left > 0;
          if (p.background.is_transparent() && (!has_border || p.border_color.a <= 0)) {
            return std::nullopt;
          }
          plain = !has_border && std::holds_alternative<Hsla>(p.background.value) &&
                  p.corner_radii.top_left <= 0 && p.corner_radii.top_right <= 0 &&
                  p.corner_radii.bottom_right <= 0 && p.corner_radii.bottom_left <= 0;
          return pixel_box(scaled(p.bounds, scale), 0, p.content_mask, scale, target, item.clipped);
        } else if constexpr (std::is_same_v<P, Underline>) {
          item.kind = Kind::Quad;
          plain = true;
          if (p.color.a <= 0) return std::nullopt;
          return pixel_box(scaled(Bounds{p.origin, {p.width, p.thickness}}, scale), 0,
                           p.content_mask, scale, target, item.clipped);
        } else if constexpr (std::is_same_v<P, Shadow>) {
          item.kind = Kind::Shadow;
          if (p.color.a <= 0) return std::nullopt;
          const float sigma = p.blur_radius * scale / 2;
          return pixel_box(scaled(p.bounds, scale), 3 * sigma + 1, p.content_mask, scale, target,
                           item.clipped);
        } else if constexpr (std::is_same_v<P, MonochromeSprite> || std::is_same_v<P, PathSprite>) {
          item.kind = Kind::Sprite;
          if (!inked(p)) return std::nullopt;
          item.atlas = std::is_same_v<P, PathSprite> ? &paths : &sprites;
          const Bounds device = scaled(p.bounds, scale);
          if constexpr (std::is_same_v<P, MonochromeSprite>) {
            if (!p.transformation.is_identity()) {
              // The box around the transformed corners.
              const Point centre = device.center();
              const Transformation& t = p.transformation;
              float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
              for (Point corner : {device.top_left(), device.top_right(), device.bottom_left(),
                                   device.bottom_right()}) {
                const Point r = corner - centre;
                const Point q{centre.x + t.a * r.x + t.c * r.y + t.translation.x * scale,
                              centre.y + t.b * r.x + t.d * r.y + t.translation.y * scale};
                x0 = std::min(x0, q.x), y0 = std::min(y0, q.y);
                x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
              }
              return pixel_box(x0, y0, x1, y1, p.content_mask, scale, target, item.clipped);
            }
          }
          return pixel_box(device, 0, p.content_mask, scale, target, item.clipped);
        } else {
          static_assert(std::is_same_v<P, PolychromeSprite>);
          item.kind = Kind::Image;
          if (!p.image || p.frame >= p.image->frame_count() || p.opacity <= 0) {
            return std::nullopt;
          }
          const RenderImage::Frame& frame = p.image->frame(p.frame);
          if (frame.width == 0 || frame.height == 0) return std::nullopt;
          return pixel_box(scaled(p.bounds, scale), 0, p.content_mask, scale, target, item.clipped);
        }
      },
      primitive);
  if (box) {
    if (item.kind == Kind::Quad && plain && !item.clipped) item.kind = Kind::PlainQuad;
    if (item.kind == Kind::Sprite && item.clipped) item.kind = Kind::ClippedSprite;
  }
  return box;
}

// Each primitive is placed once in the whole target; an area takes the part of its box
// inside it, which is where placing it in the area alone would put it.
void Renderer::State::collect(const Scene& scene, float scale, const gl::Box& target,
                              std::span<const gl::Box> areas) {
  items.clear();
  const auto primitives = scene.primitives();
  gl::Box reach = areas.front();
  for (const gl::Box& area : areas)
    reach = {std::min(reach.x0, area.x0), std::min(reach.y0, area.y0),
             std::max(reach.x1, area.x1), std::max(reach.y1, area.y1)};
  const bool whole = reach.x0 <= target.x0 && reach.y0 <= target.y0 && reach.x1 >= target.x1 &&
                     reach.y1 >= target.y1;
  const std::span<const Reach> reached = whole ? std::span<const Reach>() : reaches_of(scene, scale);
  for (std::uint32_t index = 0; index < primitives.size(); ++index) {
    // A small change leaves most of the scene outside every area: those are passed
    // over before the dearer placing.
    if (!whole && misses(reached[index], reach)) continue;
    Item item;
    item.index = index;
    std::optional<gl::Box> box = place(primitives[index], scale, target, item);
    if (!box) continue;
    item.box = *box;
    items.push_back(item);
  }
  if (areas.size() == 1 && whole) return;
  const std::size_t placed = items.size();
  for (std::uint32_t a = 0; a < areas.size(); ++a) {
    const gl::Box& area = areas[a];
    for (std::size_t i = 0; i < placed; ++i) {
      const gl::Box& box = items[i].box;
      const gl::Box in{std::max(box.x0, area.x0), std::max(box.y0, area.y0),
                       std::min(box.x1, area.x1), std::min(box.y1, area.y1)};
      if (!(in.x0 < in.x1 && in.y0 < in.y1)) continue;
      Item item = items[i];
      item.box = in;
      item.area = a;
      items.push_back(item);
    }
  }
  items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(placed));
}

// Where the two scenes may draw differently: the old and the new place of each
// primitive that one scene has and the other lacks. The scenes are matched in paint
// order, resyncing after a run that was inserted, removed or replaced (a scrolled title
// that gained a glyph shifts every later primitive by one). Outside the boxes each pixel
// is covered by the same primitives in the same order in both, so it keeps its colour.
// Nearby boxes merge, and at most kMaxChangedBoxes are kept.

std::vector<gl::Box> Renderer::State::changed_boxes(const Scene& before, const Scene& after,
                                                    float scale, const gl::Box& target,
                                                    Apart* apart) {
  // The scans for what lies in the boxes follow.
  carry_reaches(before, after, scale);
  // How far ahead a resync looks; a longer run counts as changed primitive by primitive.
  constexpr std::size_t kLookAhead = 32;
  const auto a = before.primitives();
  const auto b = after.primitives();
  // Digests are taken when first asked for: runs the window noted unchanged are skipped
  // unread. A digest that comes out 0 is merely taken again.
  digests_before.assign(a.size(), 0);
  digests_after.assign(b.size(), 0);
  auto digest = [](std::vector<std::uint64_t>& digests, std::span<const Primitive> list,
                   std::size_t k) {
    if (digests[k] == 0) digests[k] = place_digest(list[k]);
    return digests[k];
  };
  auto same = [&](std::size_t p, std::size_t q) {
    return digest(digests_before, a, p) == digest(digests_after, b, q) && looks_same(a[p], b[q]);
  };
  // Where the new scene is noted to draw what the old one drew at the same step of the
  // walk below, the walk moves past the whole run at once: comparing each pair would
  // find them the same.
  const std::span<const Scene::Unchanged> unchanged = after.unchanged_from(before);
  std::size_t note = 0;
  auto unchanged_run = [&](std::size_t i, std::size_t j) -> std::size_t {
    while (note < unchanged.size() && unchanged[note].at + unchanged[note].count <= j)
      ++note;
    if (note == unchanged.size() || unchanged[note].at > j) return 0;
    const Scene::Unchanged& run = unchanged[note];
    if (run.from + (j - run.at) != i) return 0;
    return std::min({run.at + run.count - j, a.size() - i, b.size() - j});
  };
  std::vector<gl::Box> boxes;
  // Kept apart, the same boxes are also joined as a draw joins them, for a frame that
  // turns out to change too much to keep them apart.
  std::vector<gl::Box> separate;
  // Kept apart, the glyphs of one mask side by side on a row (a line of text that moved)
  // make one box; sprites further apart stay apart.
  constexpr float kGlyphGap = 32;
  std::vector<std::pair<const ContentMask*, std::size_t>> mask_boxes;
  // A placed box; `glyph_mask` for a sprite's, whose neighbours of one mask join it.
  auto add_placed = [&](const gl::Box& box, bool textured, const ContentMask* glyph_mask) {
    add_box(boxes, box, false);
    if (!apart || !apart->kept) return;
    if (textured) apart->textured = true;
    if (glyph_mask) {
      auto same_mask = std::find_if(mask_boxes.begin(), mask_boxes.end(), [&](const auto& known) {
        const gl::Box& kept = separate[known.second];
        return kept.x0 - kGlyphGap <= box.x1 && box.x0 - kGlyphGap <= kept.x1 &&
               kept.y0 < box.y1 && box.y0 < kept.y1 && *known.first == *glyph_mask;
      });
      if (same_mask != mask_boxes.end()) {
        separate[same_mask->second] = unite(separate[same_mask->second], box);
        return;
      }
      add_box(separate, box, true);
      const auto at = std::find_if(separate.begin(), separate.end(),
                                   [&](const gl::Box& kept) { return overlap(kept, box); });
      mask_boxes.emplace_back(glyph_mask, static_cast<std::size_t>(at - separate.begin()));
    } else {
      add_box(separate, box, true);
    }
    // Many boxes apart make each new one dear to place: a frame that changed that much
    // is drawn, its boxes joined as usual.
    if (separate.size() > apart->most) apart->kept = false;
  };
  auto add = [&](const Primitive& primitive) {
    Item scratch;
    std::optional<gl::Box> box = place(primitive, scale, target, scratch);
    if (!box) return;
    const auto* sprite = std::get_if<MonochromeSprite>(&primitive);
    add_placed(*box, samples_texture(scratch.kind), sprite ? &sprite->content_mask : nullptr);
  };
  // The glyphs of one mask in `list` from `first`, `count` of them: the box around
  // their places, as placing each and joining their boxes would cover.
  auto add_glyphs = [&](std::span<const Primitive> list, std::size_t first, std::size_t count) {
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (std::size_t k = first; k < first + count; ++k) {
      const auto& glyph = std::get<MonochromeSprite>(list[k]);
      if (!inked(glyph)) continue; // places nothing
      const Bounds device = scaled(glyph.bounds, scale);
      if (device.size.width <= 0 || device.size.height <= 0) continue;
      x0 = std::min(x0, device.left()), y0 = std::min(y0, device.top());
      x1 = std::max(x1, device.right()), y1 = std::max(y1, device.bottom());
    }
    if (!(x0 < x1)) return;
    const ContentMask& mask = std::get<MonochromeSprite>(list[first]).content_mask;
    bool clipped = false;
    if (std::optional<gl::Box> box = pixel_box(x0, y0, x1, y1, mask, scale, target, clipped))
      add_placed(*box, true, &mask);
  };
  // How many pairs from (i, j) on are glyphs that only moved, each by what the first
  // did, in the first one's mask and unturned: a line of text that scrolled.
  auto moved_run = [&](std::size_t i, std::size_t j) {
    const auto& first_a = std::get<MonochromeSprite>(a[i]);
    const auto& first_b = std::get<MonochromeSprite>(b[j]);
    if (!first_a.transformation.is_identity()) return std::size_t{1};
    const Point by = first_b.bounds.origin - first_a.bounds.origin;
    std::size_t n = 1;
    while (i + n < a.size() && j + n < b.size() && moved_only(a[i + n], b[j + n])) {
      const auto& next_a = std::get<MonochromeSprite>(a[i + n]);
      const auto& next_b = std::get<MonochromeSprite>(b[j + n]);
      if (next_b.bounds.origin - next_a.bounds.origin != by ||
          !(next_a.content_mask == first_a.content_mask) || !next_a.transformation.is_identity())
        break;
      ++n;
    }
    return n;
  };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (const std::size_t run = unchanged_run(i, j); run > 0) {
      i += run, j += run;
      continue;
    }
    if (same(i, j)) {
      ++i, ++j;
      continue;
    }
    if (moved_only(a[i], b[j])) {
      // Glyphs of a scrolled line that only moved: nothing was inserted or removed here,
      // and looking ahead for where the scenes meet again would find nothing. The line's
      // old and new places are each one box, not one a glyph.
      const std::size_t run = moved_run(i, j);
      if (run == 1) {
        add(a[i]);
        add(b[j]);
      } else {
        add_glyphs(a, i, run);
        add_glyphs(b, j, run);
      }
      i += run, j += run;
      continue;
    }
    // A glyph that left a scrolled line or came into it: the rest of the line only moved,
    // and looking ahead for where the scenes meet again would find nothing either.
    if (i + 1 < a.size() && moved_only(a[i + 1], b[j])) {
      add(a[i++]);
      continue;
    }
    if (j + 1 < b.size() && moved_only(a[i], b[j + 1])) {
      add(b[j++]);
      continue;
    }
    std::size_t skip_a = 1, skip_b = 1;
    for (std::size_t d = 1; d <= kLookAhead; ++d) {
      if (i + d < a.size() && j + d < b.size() && same(i + d, j + d)) {
        skip_a = skip_b = d;
        break;
      }
      if (i + d < a.size() && same(i + d, j)) {
        skip_a = d, skip_b = 0;
        break;
      }
      if (j + d < b.size() && same(i, j + d)) {
        skip_a = 0, skip_b = d;
        break;
      }
    }
    for (std::size_t k = 0; k < skip_a; ++k)
      add(a[i + k]);
    for (std::size_t k = 0; k < skip_b; ++k)
      add(b[j + k]);
    i += skip_a, j += skip_b;
  }
  for (; i < a.size(); ++i)
    add(a[i]);
  for (; j < b.size(); ++j)
    add(b[j]);

  if (apart && apart->kept) {
    boxes.swap(separate);
    join_overlapping(boxes);
  } else {
    join_for_drawing(boxes);
  }
  return boxes;
}

void Renderer::State::resolve_tiles(const Scene& scene) {
  const auto primitives = scene.primitives();
  auto raster_of = [&](const Item& item) -> const AlphaRaster& {
    if (const auto* sprite = std::get_if<MonochromeSprite>(&primitives[item.index])) {
      return *sprite->raster;
    }
    return *std::get<PathSprite>(primitives[item.index]).raster;
  };
  // A full atlas is cleared once and filled again with only what this frame draws;
  // sprites that still do not fit are dropped.
  std::array<gl::AlphaAtlas*, 2> atlases{&sprites, &paths};
  for (gl::AlphaAtlas* atlas : atlases) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      bool full = false;
      for (Item& item : items) {
        if (item.atlas != atlas) continue;
        std::optional<gl::AlphaAtlas::Tile> tile = atlas->ensure(raster_of(item));
        if (!tile) {
          if (attempt == 0) {
            full = true;
            break;
          }
          item.dropped = true;
          ++stats.sprites_dropped;
          continue;
        }
        item.tile = *tile;
        item.texture = atlas->texture(tile->page);
      }
      if (!full) break;
      atlas->clear();
    }
  }
}

void Renderer::State::build_instances(const Scene& scene, float scale) {
  plain_quads.clear();
  quads.clear();
  shadows.clear();
  sprite_instances.clear();
  clipped_sprite_instances.clear();
  image_instances.clear();
  batches.clear();
  const auto primitives = scene.primitives();
  // The record just filled goes in once for each corner; gives the primitive's place.
  auto corners = [](auto& list) {
    const auto record = list.back();
    list.insert(list.end(), 3, record);
    return list.size() / 4 - 1;
  };
  for (const Item& item : items) {
    std::size_t slot = 0;
    const float clipped = item.clipped ? 1.0f : 0.0f;
    std::visit(
        [&](const auto& p) {
          using P = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<P, Quad> || std::is_same_v<P, Underline>) {
            auto& list = item.kind == Kind::PlainQuad ? plain_quads : quads;
            gl::QuadInstance& q = list.emplace_back();
            if constexpr (std::is_same_v<P, Underline>) {
              const Bounds device = scaled(Bounds{p.origin, {p.width, p.thickness}}, scale);
              set_bounds(q.bounds, device);
              set4(q.radii, 0, 0, 0, 0);
              set4(q.borders, 0, 0, 0, 0);
              set_premultiplied(q.color0, p.color);
              set4(q.color1, 0, 0, 0, 0);
              set4(q.border_color, 0, 0, 0, 0);
              set4(q.gradient, 0, 0, 0, 1);
              set4(q.flags, 0, 0, 1, clipped);
            } else {
              const Bounds device = scaled(p.bounds, scale);
              set_bounds(q.bounds, device);
              set_fitted_radii(q.radii, p.corner_radii, device, scale);
              set4(q.borders, std::max(0.0f, p.border_widths.top * scale),
                   std::max(0.0f, p.border_widths.right * scale),
                   std::max(0.0f, p.border_widths.bottom * scale),
                   std::max(0.0f, p.border_widths.left * scale));
              set_premultiplied(q.border_color, p.border_color);
              const float dashed = p.border_style == BorderStyle::Dashed ? 1.0f : 0.0f;
              const float interior = largest(q.radii) + largest(q.borders) + 1;
              if (const Hsla* color = std::get_if<Hsla>(&p.background.value)) {
                set_premultiplied(q.color0, *color);
                set4(q.color1, 0, 0, 0, 0);
                set4(q.gradient, 0, 0, 0, 1);
                set4(q.flags, 0, dashed, interior, clipped);
              } else {
                const LinearGradient& g = std::get<LinearGradient>(p.background.value);
                const float angle = g.angle * std::numbers::pi_v<float> / 180;
                const float dx = std::sin(angle), dy = -std::cos(angle);
                // The gradient line through the centre, long enough that lines
                // perpendicular to it through the corners mark its ends (CSS).
                const float length = std::max(1e-6f, std::abs(device.size.width * dx) +
                                                         std::abs(device.size.height * dy));
                set_premultiplied(q.color0, g.from.color);
                set_premultiplied(q.color1, g.to.color);
                set4(q.gradient, dx / length, dy / length, g.from.position, g.to.position);
                set4(q.flags, 1, dashed, interior, clipped);
              }
            }
            set_mask(q, p.content_mask, scale);
            slot = corners(list);
          } else if constexpr (std::is_same_v<P, Shadow>) {
            gl::ShadowInstance& s = shadows.emplace_back();
            const Bounds device = scaled(p.bounds, scale);
            set_bounds(s.bounds, device);
            set_fitted_radii(s.radii, p.corner_radii, device, scale);
            set_premultiplied(s.color, p.color);
            const float sigma = p.blur_radius * scale / 2;
            set4(s.params, sigma, 3 * sigma + largest(s.radii) + 1, clipped, 0);
            set_mask(s, p.content_mask, scale);
            slot = corners(shadows);
          } else if constexpr (std::is_same_v<P, MonochromeSprite> ||
                               std::is_same_v<P, PathSprite>) {
            auto& list =
                item.kind == Kind::ClippedSprite ? clipped_sprite_instances : sprite_instances;
            gl::SpriteInstance& s = list.emplace_back();
            set_bounds(s.bounds, scaled(p.bounds, scale));
            if constexpr (std::is_same_v<P, MonochromeSprite>) {
              const Transformation& t = p.transformation;
              set4(s.matrix, t.a, t.b, t.c, t.d);
              set4(s.translation, t.translation.x * scale, t.translation.y * scale, clipped, 0);
            } else {
              set4(s.matrix, 1, 0, 0, 1);
              set4(s.translation, 0, 0, clipped, 0);
            }
            set4(s.uv, item.tile.uv[0], item.tile.uv[1], item.tile.uv[2], item.tile.uv[3]);
            set_premultiplied(s.color, p.color);
            set_mask(s, p.content_mask, scale);
            slot = corners(list);
          } else {
            gl::ImageInstance& i = image_instances.emplace_back();
            const Bounds device = scaled(p.bounds, scale);
            set_bounds(i.bounds, device);
            set_fitted_radii(i.radii, p.corner_radii, device, scale);
            set4(i.params, p.grayscale ? 1.0f : 0.0f, std::clamp(p.opacity, 0.0f, 1.0f), clipped,
                 largest(i.radii) + 1);
            set_mask(i, p.content_mask, scale);
            slot = corners(image_instances);
          }
        },
        primitives[item.index]);
    if (!batches.empty() && batches.back().kind == item.kind &&
        batches.back().texture == item.texture && batches.back().area == item.area &&
        batches.back().first + batches.back().count == slot) {
      ++batches.back().count;
    } else {
      batches.push_back(Batch{item.kind, item.texture, slot, 1, item.area});
    }
  }
}

// Uploads the instances of every area at once, then clears and draws each area inside
// its scissor: one upload, and one setting of the state, for all the areas of a frame.
void Renderer::State::submit(std::uint32_t width, std::uint32_t height, Hsla background,
                             std::span<const gl::Box> areas) {
  // The buffers keep their storage from frame to frame and grow when they must: a new
  // store every frame costs the driver an allocation and page faults each time.
  auto upload = [&](Kind kind, const void* data, std::size_t bytes) {
    if (bytes == 0) return;
    Pipeline& p = pipeline(kind);
    glBindBuffer(GL_ARRAY_BUFFER, p.buffer.get());
    if (bytes > p.capacity) {
      p.capacity = bytes + bytes / 2;
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(p.capacity), nullptr, GL_DYNAMIC_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), data);
  };
  upload(Kind::PlainQuad, plain_quads.data(), plain_quads.size() * sizeof(gl::QuadInstance));
  upload(Kind::Quad, quads.data(), quads.size() * sizeof(gl::QuadInstance));
  upload(Kind::Shadow, shadows.data(), shadows.size() * sizeof(gl::ShadowInstance));
  upload(Kind::Sprite, sprite_instances.data(),
         sprite_instances.size() * sizeof(gl::SpriteInstance));
  upload(Kind::ClippedSprite, clipped_sprite_instances.data(),
         clipped_sprite_instances.size() * sizeof(gl::SpriteInstance));
  upload(Kind::Image, image_instances.data(), image_instances.size() * sizeof(gl::ImageInstance));
  const std::size_t most =
      std::max({plain_quads.size(), quads.size(), shadows.size(), sprite_instances.size(),
                clipped_sprite_instances.size(), image_instances.size()}) /
      4;
  if (most > corner_index_quads) {
    // Indices grow with the largest kind and are kept; the triangles are the ones a
    // four-vertex strip makes, in its order.
    corner_index_quads = most + most / 2;
    std::vector<GLuint> indices;
    indices.reserve(corner_index_quads * 6);
    for (GLuint k = 0; k < corner_index_quads; ++k) {
      for (GLuint corner : {0u, 1u, 2u, 2u, 1u, 3u})
        indices.push_back(4 * k + corner);
    }
    // The element binding belongs to the vertex array that is bound: none, here.
    glBindVertexArray(0);
    bound_kind.reset();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, corner_indices.get());
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)),
                 indices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }

  glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  float clear[4];
  set_premultiplied(clear, background);
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  auto begin_area = [&](const gl::Box& area) {
    const bool whole = area.x0 <= 0 && area.y0 <= 0 && area.x1 >= static_cast<float>(width) &&
                       area.y1 >= static_cast<float>(height);
    if (whole) {
      glDisable(GL_SCISSOR_TEST);
    } else {
      // GL counts rows from the bottom.
      glEnable(GL_SCISSOR_TEST);
      glScissor(static_cast<GLint>(area.x0),
                static_cast<GLint>(static_cast<float>(height) - area.y1),
                static_cast<GLsizei>(area.x1 - area.x0), static_cast<GLsizei>(area.y1 - area.y0));
    }
    if (!keep_pixels && (whole || cleared[static_cast<std::size_t>(&area - areas.data())] != 0))
      glClear(GL_COLOR_BUFFER_BIT);
  };

  GLuint bound_texture = 0;
  glActiveTexture(GL_TEXTURE0);
  std::size_t area = 0;
  begin_area(areas[0]);
  for (const Batch& batch : batches) {
    while (area < batch.area)
      begin_area(areas[++area]);
    Pipeline& p = pipeline(batch.kind);
    if (bound_kind != batch.kind) {
      glUseProgram(p.program.get());
      glBindVertexArray(p.vertex_array.get());
      bound_kind = batch.kind;
    }
    // A program keeps its uniforms; a new value makes the driver upload them again.
    if (p.viewport_width != static_cast<float>(width) ||
        p.viewport_height != static_cast<float>(height)) {
      p.viewport_width = static_cast<float>(width);
      p.viewport_height = static_cast<float>(height);
      glUniform2f(p.viewport, p.viewport_width, p.viewport_height);
    }
    if (batch.texture != 0 && batch.texture != bound_texture) {
      glBindTexture(GL_TEXTURE_2D, batch.texture);
      bound_texture = batch.texture;
    }
    const auto first = static_cast<GLuint>(batch.first);
    const auto count = static_cast<GLuint>(batch.count);
    glDrawRangeElements(GL_TRIANGLES, 4 * first, 4 * (first + count) - 1,
                        static_cast<GLsizei>(6 * count), GL_UNSIGNED_INT,
                        reinterpret_cast<const void*>(std::size_t{6} * first * sizeof(GLuint)));
    ++stats.draw_calls;
  }
  // Areas where nothing is drawn are cleared all the same.
  while (area + 1 < areas.size())
    begin_area(areas[++area]);
  // The program and its vertex array stay bound for the next frame, which most often
  // draws with them again: binding them anew makes the driver check its whole vertex
  // state again at the next draw.
  glDisable(GL_SCISSOR_TEST);
}

// Whether a plain quad covers every pixel of `area` with its colour at full coverage,
// opaque: the pixel centres lie a pixel and a half inside its edges, where its shader's
// coverage is 1 beyond any rounding of the interpolated position.
bool Renderer::State::covers(const Scene& scene, const Item& item, float scale,
                             const gl::Box& area) const {
  if (item.kind != Kind::PlainQuad) return false;
  const auto* quad = std::get_if<Quad>(&scene.primitives()[item.index]);
  if (!quad) return false;
  const Hsla* color = std::get_if<Hsla>(&quad->background.value);
  if (!color || !(color->to_rgba().a >= 1.0f)) return false;
  const Bounds device = scaled(quad->bounds, scale);
  return device.left() + 1 <= area.x0 && device.top() + 1 <= area.y0 &&
         device.right() - 1 >= area.x1 && device.bottom() - 1 >= area.y1;
}

void Renderer::State::release_images() {
  auto spare = [&](ImageTexture texture) {
    if (texture.bytes() == 0 || texture.bytes() > kMostSpareBytes) return;
    spare_textures.push_back(std::move(texture));
    std::size_t kept = 0;
    for (const ImageTexture& t : spare_textures)
      kept += t.bytes();
    while (spare_textures.size() > kMostSpareTextures || kept > kMostSpareBytes) {
      kept -= spare_textures.front().bytes();
      spare_textures.erase(spare_textures.begin());
    }
  };
  for (std::uint64_t id : dropped_images) {
    for (auto it = images.lower_bound({id, 0}); it != images.end() && it->first.first == id;) {
      spare(std::move(it->second));
      it = images.erase(it);
    }
  }
  dropped_images.clear();
  for (auto it = images.begin(); it != images.end();) {
    if (!it->second.image.expired()) {
      ++it;
      continue;
    }
    spare(std::move(it->second));
    it = images.erase(it);
  }
}

Result<void> Renderer::State::draw(const Scene& scene, std::uint32_t width, std::uint32_t height,
                                   float scale, Hsla background, std::span<const gl::Box> areas) {
  stats = FrameStats{};
  gl::take_error();
  // Primitives outside an area are left out of it; those that cross its edge are cut by
  // the scissor, so the pixels inside come out as a full draw makes them.
  const gl::Box target{0, 0, static_cast<float>(width), static_cast<float>(height)};
  collect(scene, scale, target, areas);
  resolve_tiles(scene);
  const auto primitives = scene.primitives();
  for (Item& item : items) {
    if (item.kind != Kind::Image) continue;
    const auto& sprite = std::get<PolychromeSprite>(primitives[item.index]);
    item.texture = image_texture(sprite.image, sprite.frame);
  }
  std::erase_if(items, [](const Item& item) { return item.dropped; });

  // In an area that a quad covers whole with an opaque colour (the window's background,
  // a panel's) every pixel takes that colour whatever it held: what is painted before the
  // last such quad is left out, and the area is not cleared.
  cleared.assign(areas.size(), 1);
  covered.assign(areas.size(), 0);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (covers(scene, items[i], scale, areas[items[i].area])) {
      cleared[items[i].area] = 0;
      covered[items[i].area] = items[i].index;
    }
  }
  std::erase_if(items, [&](const Item& item) {
    return cleared[item.area] == 0 && item.index < covered[item.area];
  });
  // Inside its area every pixel of such a quad lies deep enough inside it that the quad
  // program takes its colour as it stands, as the plain program does: where other quads
  // are drawn in the area too (the playing bars on their row), it is drawn as one of
  // them, and their draw calls become one.
  for (std::size_t first = 0; first < items.size();) {
    std::size_t end = first;
    bool quads = false;
    while (end < items.size() && items[end].area == items[first].area) {
      quads = quads || items[end].kind == Kind::Quad;
      ++end;
    }
    const std::uint32_t area = items[first].area;
    if (quads && cleared[area] == 0) {
      for (std::size_t i = first; i < end; ++i) {
        if (items[i].index == covered[area]) items[i].kind = Kind::Quad;
      }
    }
    first = end;
  }

  // Each area is layered on its own, as if it were drawn alone.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i == 0 || items[i].area != items[i - 1].area)
      layers.reset(static_cast<float>(width), static_cast<float>(height));
    items[i].layer =
        layers.assign(items[i].box, std::uint64_t{static_cast<std::uint8_t>(items[i].kind)} << 32 |
                                        items[i].texture);
  }
  // Within a layer only primitives of one batch overlap, and they keep paint order within
  // it, so kinds may come in any order. Every other layer runs them backwards, so that a
  // layer's last kind is often the next layer's first and the two batches merge into one
  // draw call.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.area != b.area) return a.area < b.area;
    if (a.layer != b.layer) return a.layer < b.layer;
    if (a.kind != b.kind) return (a.layer % 2 == 0) == (a.kind < b.kind);
    if (a.texture != b.texture) return a.texture < b.texture;
    return a.index < b.index;
  });
  build_instances(scene, scale);
  if (frames_drawn > 0) {
    if (auto made = make_all(); !made) return made;
  } else {
    for (const Batch& batch : batches) {
      if (auto made = make(batch.kind); !made) return made;
    }
  }
  ++frames_drawn;
  stats.primitives = items.size();
  stats.atlas_uploads = sprites.take_uploads() + paths.take_uploads();
  submit(width, height, background, areas);

  release_images();
  if (std::string error = gl::take_error(); !error.empty()) {
    return tl::unexpected(Error::platform(fmt::format("cannot draw the scene: {}", error)));
  }
  return {};
}

} // namespace ui
