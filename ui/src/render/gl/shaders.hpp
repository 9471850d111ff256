// The renderer's GLSL ES 3.00 programs, one per primitive kind, and the instance
// records they read. Every record is tightly packed floats, and attribute i of a
// program reads the i-th vec4 of its record. Each record is given once per corner of its
// primitive: four vertices in a row. All positions are device pixels with the
// origin at the top-left of the target.
//
// Software GL spends nearly all of a frame in fragment shaders, and it runs both sides
// of a branch for a group of pixels unless all of them agree. So the common simple cases
// get programs of their own (plain quads; sprites their mask cannot cut), and within a
// program the cheap paths are taken for whole regions: "clipped?" is 0 when the content
// mask cannot cut into the primitive, and fragments deeper inside than the "interior
// depth" (the largest corner radius plus the widest border, plus a pixel) skip the
// distance fields.
#pragma once

#include <cstddef>
#include <string>

namespace ui::gl {

struct QuadInstance {
  float bounds[4];       // x, y, width, height
  float radii[4];        // top-left, top-right, bottom-right, bottom-left (already fitted)
  float borders[4];      // top, right, bottom, left
  float color0[4];       // premultiplied: the solid fill, or the gradient's first stop
  float color1[4];       // premultiplied: the gradient's second stop
  float border_color[4]; // premultiplied
  float gradient[4];     // direction / line length (x, y), first and second stop position
  float flags[4];        // gradient?, dashed?, interior depth, clipped?
  float clip[4];         // x, y, width, height
  float clip_radii[4];
};

struct ShadowInstance {
  float bounds[4];
  float radii[4];
  float color[4];  // premultiplied
  float params[4]; // sigma, interior depth, clipped?, -
  float clip[4];
  float clip_radii[4];
};

struct SpriteInstance {
  float bounds[4];      // where the untransformed raster lands
  float matrix[4];      // a, b, c, d about the centre of bounds
  float translation[4]; // x, y, -, -
  float uv[4];          // u, v, width, height in the atlas page
  float color[4];       // premultiplied tint
  float clip[4];
  float clip_radii[4];
};

struct ImageInstance {
  float bounds[4];
  float radii[4];
  float params[4]; // grayscale?, opacity, clipped?, interior depth
  float clip[4];
  float clip_radii[4];
};

template <class Instance> constexpr std::size_t kVec4Count = sizeof(Instance) / (4 * sizeof(float));

std::string quad_vertex_shader();
std::string quad_fragment_shader();
std::string plain_quad_fragment_shader(); // reads the quad vertex shader's outputs
std::string shadow_vertex_shader();
std::string shadow_fragment_shader();
std::string sprite_vertex_shader();
std::string sprite_fragment_shader(bool clipped);
std::string image_vertex_shader();
std::string image_fragment_shader();

} // namespace ui::gl
