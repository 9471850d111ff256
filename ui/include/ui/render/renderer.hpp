// ui/render/renderer.hpp: draws a Scene with OpenGL ES 3.
//
// The renderer knows nothing of elements or windows: it takes a scene and a target size
// and draws. It owns GL objects (programs, atlases of coverage rasters, image
// textures) on the context that was current when it was created; use it and destroy it
// only while that context is current. It draws into whichever framebuffer is bound: a
// window's back buffer or an offscreen one. Colours are premultiplied and blended in
// sRGB space.
//
// Primitives keep their paint order where they overlap. Elsewhere the renderer regroups
// them, so that runs of one kind become one instanced draw call each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <ui/color.hpp>
#include <ui/error.hpp>
#include <ui/scene.hpp>

namespace ui {
namespace gl {
struct Box;
}

struct RendererOptions {
  // Each coverage atlas (glyphs and icons; paths) holds up to this many square pages of
  // this many texels a side. A frame that needs more drops the sprites that do not fit.
  std::uint32_t atlas_page_size = 2048;
  std::uint32_t atlas_max_pages = 4;
};

// What the last draw did, for tests and benchmarks.
struct FrameStats {
  std::size_t primitives = 0; // drawn: not clipped away, not transparent
  std::size_t draw_calls = 0;
  std::size_t atlas_uploads = 0;   // coverage rasters uploaded into an atlas
  std::size_t image_uploads = 0;   // image frames uploaded as textures
  std::size_t sprites_dropped = 0; // sprites that fitted in no atlas page
};

// A rectangle of device pixels; y counts from the top.
struct DeviceRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;

  friend bool operator==(const DeviceRect&, const DeviceRect&) = default;
};

class Renderer {
 public:
  // Compiles the program of plain quads on the current context; the others are compiled
  // by the first frame that draws with them, and what is left by the second frame. Fails
  // (here, or then from the draw) with a Platform error naming the stage when the driver
  // rejects one.
  [[nodiscard]] static Result<std::unique_ptr<Renderer>> create(RendererOptions options = {});
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Clears the bound framebuffer of width × height device pixels to `background` and
  // draws the scene at `scale` device pixels per logical pixel. A GL failure is a
  // Platform error; the next draw starts afresh.
  [[nodiscard]] Result<void> draw(const Scene& scene, std::uint32_t width, std::uint32_t height,
                                  float scale, Hsla background);
  // Draws `scene` over a bound framebuffer that still holds `previous` as this renderer
  // drew it, at the same size, scale and background: only boxes around what changed are
  // cleared and drawn, and their pixels come out as a full draw would make them; the
  // rest is left as it is. Returns the boxes drawn, none (and no drawing) when the two
  // scenes look the same.
  [[nodiscard]] Result<std::vector<DeviceRect>>
  draw_changes(const Scene& previous, const Scene& scene, std::uint32_t width, std::uint32_t height,
               float scale, Hsla background);

  // Where `scene` may draw differently from `previous`: a box around each change, joined
  // only with the boxes it overlaps while at most `most_apart` come out, else joined as
  // draw_changes joins them. No drawing; a target it cannot draw gives the whole target,
  // whose draw then fails.
  struct Changes {
    std::vector<DeviceRect> boxes;
    bool apart = true;     // the boxes are each change's own
    bool textured = false; // a primitive that changed samples a texture
  };
  Changes changes(const Scene& previous, const Scene& scene, std::uint32_t width,
                  std::uint32_t height, float scale, std::size_t most_apart);
  // As draw_changes, over a framebuffer that holds the frame outside `areas`: draws
  // inside the areas (nearby ones joined) and returns the boxes drawn, which hold them.
  [[nodiscard]] Result<std::vector<DeviceRect>>
  draw_areas(const Scene& scene, std::span<const DeviceRect> areas, std::uint32_t width,
             std::uint32_t height, float scale, Hsla background);
  // What draws inside each of `areas`: the primitives that may touch it, in paint order.
  // Equal content in an equal area gives equal pixels, at one target size and scale.
  // Nothing for an area where one of them samples a texture, whose pixels depend on more
  // than the primitive.
  std::vector<std::optional<std::vector<Primitive>>>
  plain_contents(const Scene& scene, std::span<const DeviceRect> areas, float scale) const;

  // A box whose every sprite lies under one square content mask whose sides lie between
  // device pixels, over primitives that paint each row of that mask alike (a scrolling
  // title over its bar).
  // Sprites placed on whole device pixels draw the same pixels wherever they stand, so
  // the box's pixels are those of the same sprites drawn once, in a strip, where they
  // stood then: they only slide.
  struct Sliding {
    struct Sprite {
      const MonochromeSprite* sprite = nullptr; // the scene's
      std::int32_t x = 0, y = 0;                // device pixels
      std::uint32_t width = 0, height = 0;
    };
    DeviceRect region;            // the mask's whole columns
    DeviceRect reach;             // and those it reaches too little to show in
    std::vector<Primitive> under; // painted under the sprites, in paint order
    std::vector<Sprite> sprites;  // the sprites that touch the region, in paint order
  };
  // What draws in `box` as such, or nothing when it is not. It points into the scene.
  std::optional<Sliding> sliding_content(const Scene& scene, const DeviceRect& box,
                                         float scale) const;
  // Draws `sprites` moved left by `left` and up by `top` device pixels into a strip of
  // width × height over `under` (R, G, B, A bytes, rows down), and gives its pixels the
  // same way. The bound framebuffer is left as it was.
  [[nodiscard]] Result<std::vector<std::uint8_t>>
  draw_strip(std::span<const Sliding::Sprite> sprites, std::int32_t left, std::int32_t top,
             std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> under,
             float scale);

  // Frees the textures of this image at the end of the next draw, which may still use
  // them. Textures of images that no longer exist are freed after each draw anyway.
  void drop_image(std::uint64_t image_id);

  const FrameStats& last_frame() const;
  std::size_t image_texture_count() const;
  std::size_t atlas_page_count() const; // both atlases

 private:
  struct State;
  explicit Renderer(std::unique_ptr<State> state);
  Result<std::vector<DeviceRect>> draw_boxes(const Scene& scene, const std::vector<gl::Box>& boxes,
                                             std::uint32_t width, std::uint32_t height,
                                             float scale, Hsla background);
  std::unique_ptr<State> state_;
};

} // namespace ui
