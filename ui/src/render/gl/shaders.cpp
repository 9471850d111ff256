/*
 * Builds GLSL sources by joining a shared prelude to the body of each shader. The vertex shaders
 * place a primitive's corners from gl_VertexID and hand its record on as flat values, the same at
 * all four vertices. The fragment shaders turn signed distances, or an atlas texel, into coverage
 * and multiply a premultiplied colour by it. Attribute locations follow the field order of the
 * instance structs, and each `out` name and type must match the `in` of the fragment shader it is
 * linked with.
 */
#include "render/gl/shaders.hpp"

namespace ui::gl {
namespace {

// Shared by every vertex shader: the unit square's corner for this vertex (a primitive's
// four vertices are numbered 4k to 4k + 3), and the map from device pixels to clip space
// (y down).
constexpr const char* kVertexCommon = R"(#version 300 es
precision highp float;
uniform vec2 u_viewport;

vec2 unit_corner() {
  return vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
}

vec4 to_clip_space(vec2 position) {
  return vec4(position.x / u_viewport.x * 2.0 - 1.0, 1.0 - position.y / u_viewport.y * 2.0,
              0.0, 1.0);
}

// One pixel of room for antialiasing, or none when every edge of `area` lies on a pixel
// boundary and no pixel outside it can be touched.
float edge_margin(vec4 area) {
  vec4 edges = vec4(area.xy, area.xy + area.zw);
  return any(notEqual(fract(edges), vec4(0.0))) ? 1.0 : 0.0;
}

// The part of `area` (x, y, width, height) grown by `margin` that the clip rectangle,
// grown by one pixel for antialiasing, lets through.
vec2 clipped_corner(vec4 area, float margin, vec4 clip) {
  vec2 low = max(area.xy - margin, clip.xy - 1.0);
  vec2 high = min(area.xy + area.zw + margin, clip.xy + clip.zw + 1.0);
  high = max(high, low);
  return mix(low, high, unit_corner());
}
)";

// Shared by every fragment shader.
constexpr const char* kFragmentCommon = R"(#version 300 es
precision highp float;

// Signed distance from p (relative to the box's centre) to a box with the given half
// size and corner radii (top-left, top-right, bottom-right, bottom-left); negative
// inside. Each quadrant is a box with one rounded corner.
float rounded_box(vec2 p, vec2 half_size, vec4 radii) {
  float r = p.x < 0.0 ? (p.y < 0.0 ? radii.x : radii.w) : (p.y < 0.0 ? radii.y : radii.z);
  vec2 q = abs(p) - half_size + r;
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

// How much of the pixel at `position` lies inside a rectangle with rounded corners.
float box_coverage(vec2 position, vec4 box, vec4 radii) {
  vec2 half_size = box.zw * 0.5;
  return clamp(0.5 - rounded_box(position - (box.xy + half_size), half_size, radii), 0.0, 1.0);
}
)";

} // namespace

// Trims the quad to its clip before rasterising, so hidden pixels cost no fragments. A box at x =
// 10, 20 wide, has whole edges and gets no margin; at x = 10.5 it grows to 9.5 to 31.5. With a
// clip from 15 to 25, the first box is drawn from 14 to 26. A box wholly outside its clip
// collapses to zero area, because clipped_corner never lets `high` fall below `low`.
std::string quad_vertex_shader() {
  // The prelude has to come first: GLSL ES accepts nothing but the #version directive on the first
  // line.
  return std::string(kVertexCommon) + R"(
layout(location = 0) in vec4 a_bounds;
layout(location = 1) in vec4 a_radii;
layout(location = 2) in vec4 a_borders;
layout(location = 3) in vec4 a_color0;
layout(location = 4) in vec4 a_color1;
layout(location = 5) in vec4 a_border_color;
layout(location = 6) in vec4 a_gradient;
layout(location = 7) in vec4 a_flags;
layout(location = 8) in vec4 a_clip;
layout(location = 9) in vec4 a_clip_radii;

out vec2 v_position;
flat out vec4 v_bounds;
flat out vec4 v_radii;
flat out vec4 v_borders;
flat out vec4 v_color0;
flat out vec4 v_color1;
flat out vec4 v_border_color;
flat out vec4 v_gradient;
flat out vec4 v_flags;
flat out vec4 v_clip;
flat out vec4 v_clip_radii;

void main() {
  v_position = clipped_corner(a_bounds, edge_margin(a_bounds), a_clip);
  gl_Position = to_clip_space(v_position);
  v_bounds = a_bounds;
  v_radii = a_radii;
  v_borders = a_borders;
  v_color0 = a_color0;
  v_color1 = a_color1;
  v_border_color = a_border_color;
  v_gradient = a_gradient;
  v_flags = a_flags;
  v_clip = a_clip;
  v_clip_radii = a_clip_radii;
}
)";
}

// Fills, then lays the border over the fill, then scales by coverage. The gradient position t is
// 0.5 at the box's centre: for a horizontal gradient 200 pixels long the direction is (1/200, 0),
// so t runs from 0 to 1 across it. With stops at 0.25 and 0.75, t = 0.5 mixes both colours
// equally; stops at the same position give a hard step instead of a division by zero. Unclipped
// fragments deeper than v_flags.z return early, so that depth must reach past every corner arc and
// border.
std::string quad_fragment_shader() {
  // The border is whatever lies outside an inner box, whose corner radii shrink by the wider of
  // the two adjoining sides and stop at zero. A dashed side 100 pixels long and 2 wide fits
  // floor(100 / 6 + 0.5) = 17 periods of about 5.88 pixels, with dashes of about 3.92. The max
  // with 1.0 leaves a very short side one whole period. Dividing by at least 1e-4 puts a side
  // without a border far away, so that its neighbours claim the pixels.
  return std::string(kFragmentCommon) + R"(
in vec2 v_position;
flat in vec4 v_bounds;
flat in vec4 v_radii;
flat in vec4 v_borders;
flat in vec4 v_color0;
flat in vec4 v_color1;
flat in vec4 v_border_color;
flat in vec4 v_gradient;
flat in vec4 v_flags;
flat in vec4 v_clip;
flat in vec4 v_clip_radii;
out vec4 frag_color;

// Coverage of a dash pattern at distance s along a side: dashes of `dash` pixels every
// `period` pixels, centred on s = 0, so that both corners of a side get half a dash.
float dash_coverage(float s, float period, float dash) {
  float u = mod(s + dash * 0.5, period);
  float distance = u < dash ? min(u, dash - u) : -min(u - dash, period - u);
  return clamp(distance + 0.5, 0.0, 1.0);
}

// The dash coverage of a border pixel. The pixel belongs to the side whose edge is
// nearest relative to that side's width, which splits the corners along their
// diagonals. Sides are walked clockwise from the top-left corner, and each side fits a
// whole number of periods (nominally 3 × its width) into its length.
float border_dashes(vec2 relative, vec4 borders) {
  vec4 distance = vec4(relative.y, v_bounds.z - relative.x, v_bounds.w - relative.y, relative.x);
  vec4 scaled = distance / max(borders, vec4(1e-4));
  float s;
  float side_length;
  float width;
  if (scaled.x <= scaled.y && scaled.x <= scaled.z && scaled.x <= scaled.w) {
    s = relative.x; side_length = v_bounds.z; width = borders.x;
  } else if (scaled.y <= scaled.z && scaled.y <= scaled.w) {
    s = relative.y; side_length = v_bounds.w; width = borders.y;
  } else if (scaled.z <= scaled.w) {
    s = v_bounds.z - relative.x; side_length = v_bounds.z; width = borders.z;
  } else {
    s = v_bounds.w - relative.y; side_length = v_bounds.w; width = borders.w;
  }
  float period = side_length / max(1.0, floor(side_length / (3.0 * width) + 0.5));
  return dash_coverage(s, period, period * (2.0 / 3.0));
}

void main() {
  vec2 half_size = v_bounds.zw * 0.5;
  vec2 p = v_position - (v_bounds.xy + half_size);

  vec4 color = v_color0;
  if (v_flags.x > 0.5) {
    float t = dot(p, v_gradient.xy) + 0.5;
    float span = v_gradient.w - v_gradient.z;
    float f = span > 0.0 ? clamp((t - v_gradient.z) / span, 0.0, 1.0) : step(v_gradient.z, t);
    color = mix(v_color0, v_color1, f);
  }
  vec2 edge = abs(p) - half_size;
  if (v_flags.w < 0.5 && max(edge.x, edge.y) < -v_flags.z) {
    frag_color = color;
    return;
  }

  float coverage = clamp(0.5 - rounded_box(p, half_size, v_radii), 0.0, 1.0);
  if (v_flags.w > 0.5) coverage *= box_coverage(v_position, v_clip, v_clip_radii);
  if (coverage <= 0.0) discard;

  vec4 b = v_borders;
  if (b.x + b.y + b.z + b.w > 0.0) {
    vec2 inner_low = v_bounds.xy + vec2(b.w, b.x);
    vec2 inner_high = v_bounds.xy + v_bounds.zw - vec2(b.y, b.z);
    vec2 inner_half = max((inner_high - inner_low) * 0.5, vec2(0.0));
    vec4 inner_radii = max(v_radii - vec4(max(b.x, b.w), max(b.x, b.y), max(b.z, b.y),
                                          max(b.z, b.w)), vec4(0.0));
    float inner = rounded_box(v_position - (inner_low + inner_high) * 0.5, inner_half,
                              inner_radii);
    float border = clamp(0.5 + inner, 0.0, 1.0);
    if (border > 0.0 && v_flags.y > 0.5) border *= border_dashes(v_position - v_bounds.xy, b);
    // The background runs under the border, as in CSS's default border-box clip.
    vec4 over = v_border_color * border;
    color = over + color * (1.0 - over.a);
  }
  frag_color = color * coverage;
}
)";
}

// Pairs with quad_vertex_shader but ignores radii, borders, gradient and clip, so it fits only
// quads that need none of them. A left edge at x = 10.25 is 0.25 from the pixel centre at 10.5,
// which gives coverage 0.75, the share of the pixel that is covered.
std::string plain_quad_fragment_shader() {
  return std::string(kFragmentCommon) + R"(
in vec2 v_position;
flat in vec4 v_bounds;
flat in vec4 v_color0;
out vec4 frag_color;

// A square-cornered box without borders in one colour, not cut by its mask: only its
// edges need antialiasing (and only when they fall between pixels).
void main() {
  vec2 half_size = v_bounds.zw * 0.5;
  vec2 edge = abs(v_position - (v_bounds.xy + half_size)) - half_size;
  float coverage = clamp(0.5 - max(edge.x, edge.y), 0.0, 1.0);
  if (coverage <= 0.0) discard;
  frag_color = v_color0 * coverage;
}
)";
}

// The margin follows sigma, in a_params.x, because the blur spreads beyond the box: with sigma 4
// the quad grows by 13 pixels on each side before the clip trims it.
std::string shadow_vertex_shader() {
  return std::string(kVertexCommon) + R"(
layout(location = 0) in vec4 a_bounds;
layout(location = 1) in vec4 a_radii;
layout(location = 2) in vec4 a_color;
layout(location = 3) in vec4 a_params;
layout(location = 4) in vec4 a_clip;
layout(location = 5) in vec4 a_clip_radii;

out vec2 v_position;
flat out vec4 v_bounds;
flat out vec4 v_radii;
flat out vec4 v_color;
flat out vec4 v_params;
flat out vec4 v_clip;
flat out vec4 v_clip_radii;

void main() {
  // Three standard deviations hold all but 0.3 % of the blur.
  v_position = clipped_corner(a_bounds, 3.0 * a_params.x + 1.0, a_clip);
  gl_Position = to_clip_space(v_position);
  v_bounds = a_bounds;
  v_radii = a_radii;
  v_color = a_color;
  v_params = a_params;
  v_clip = a_clip;
  v_clip_radii = a_clip_radii;
}
)";
}

// Chooses the cheapest way to get alpha: 1 deep inside, a plain antialiased box when sigma is
// below 0.25 (which also keeps tiny sigmas out of the divisions), and the blur integral otherwise.
// With sigma 4 at the centre of a tall box the rows sampled run from -10.5 to 10.5 in steps of 3.
// Where no row of the shape is in reach, alpha stays 0 and the fragment is discarded.
std::string shadow_fragment_shader() {
  // row_blur finds where a row starts and ends. With half size 50 by 50 and a corner radius of 10,
  // the row at y = -46 is 6 pixels into the arc, so its left edge is -50 + 10 - sqrt(100 - 36) =
  // -48. The constants 0.7071 and 2.5066 are 1/sqrt(2) and sqrt(2 pi), which normalise the
  // Gaussian.
  return std::string(kFragmentCommon) + R"(
in vec2 v_position;
flat in vec4 v_bounds;
flat in vec4 v_radii;
flat in vec4 v_color;
flat in vec4 v_params;
flat in vec4 v_clip;
flat in vec4 v_clip_radii;
out vec4 frag_color;

// erf by Winitzki's approximation (absolute error below 2e-4).
float erf_approx(float x) {
  float x2 = x * x;
  float e = exp(-x2 * (1.2732395 + 0.147 * x2) / (1.0 + 0.147 * x2));
  return sign(x) * sqrt(1.0 - e);
}

// The blur of one row y of the shape, integrated exactly along x: the row spans from
// its left to its right edge, drawn in by the corner arcs near the top and bottom.
float row_blur(float x, float y, vec2 half_size, vec4 radii, float sigma) {
  float left_radius = y < 0.0 ? radii.x : radii.w;
  float right_radius = y < 0.0 ? radii.y : radii.z;
  float left_dy = max(0.0, abs(y) - (half_size.y - left_radius));
  float right_dy = max(0.0, abs(y) - (half_size.y - right_radius));
  float left = -half_size.x + left_radius -
               sqrt(max(0.0, left_radius * left_radius - left_dy * left_dy));
  float right = half_size.x - right_radius +
                sqrt(max(0.0, right_radius * right_radius - right_dy * right_dy));
  float k = 0.70710678 / sigma;
  return 0.5 * (erf_approx((right - x) * k) - erf_approx((left - x) * k));
}

void main() {
  vec2 half_size = v_bounds.zw * 0.5;
  vec2 p = v_position - (v_bounds.xy + half_size);
  float sigma = v_params.x;
  float alpha = 0.0;
  vec2 edge = abs(p) - half_size;
  if (max(edge.x, edge.y) < -v_params.y) {
    alpha = 1.0;
  } else if (sigma < 0.25) {
    alpha = clamp(0.5 - rounded_box(p, half_size, v_radii), 0.0, 1.0);
  } else {
    // Along y, integrate numerically over the rows of the shape within three standard
    // deviations (the midpoint rule with eight rows is within 0.5 % of the exact value).
    float low = max(p.y - 3.0 * sigma, -half_size.y);
    float high = min(p.y + 3.0 * sigma, half_size.y);
    if (high > low) {
      float row_step = (high - low) / 8.0;
      for (int i = 0; i < 8; ++i) {
        float y = low + (float(i) + 0.5) * row_step;
        float d = y - p.y;
        alpha += exp(-d * d / (2.0 * sigma * sigma)) * row_blur(p.x, y, half_size, v_radii, sigma);
      }
      alpha *= row_step / (2.5066283 * sigma);
    }
  }
  if (v_params.z > 0.5) alpha *= box_coverage(v_position, v_clip, v_clip_radii);
  if (alpha <= 0.0) discard;
  frag_color = v_color * alpha;
}
)";
}

// Transforms the corners about the centre of the bounds, then translates them. The matrix is
// filled by columns: x' = a x + c y and y' = b x + d y, so (0, 1, -1, 0) takes (10, 0) to (0, 10),
// a clockwise quarter turn with y down. The texture coordinates come from the untransformed corner
// and so stay fixed to the raster. Nothing is trimmed to the clip here.
std::string sprite_vertex_shader() {
  return std::string(kVertexCommon) + R"(
layout(location = 0) in vec4 a_bounds;
layout(location = 1) in vec4 a_matrix;
layout(location = 2) in vec4 a_translation;
layout(location = 3) in vec4 a_uv;
layout(location = 4) in vec4 a_color;
layout(location = 5) in vec4 a_clip;
layout(location = 6) in vec4 a_clip_radii;

out vec2 v_position;
out vec2 v_uv;
flat out vec4 v_color;
flat out vec4 v_clip;
flat out vec4 v_clip_radii;

void main() {
  vec2 corner = unit_corner();
  vec2 centre = a_bounds.xy + a_bounds.zw * 0.5;
  vec2 local = a_bounds.xy + corner * a_bounds.zw - centre;
  v_position = centre + mat2(a_matrix.xy, a_matrix.zw) * local + a_translation.xy;
  gl_Position = to_clip_space(v_position);
  v_uv = a_uv.xy + corner * a_uv.zw;
  v_color = a_color;
  v_clip = a_clip;
  v_clip_radii = a_clip_radii;
}
)";
}

// Makes two programs from one body: with kClipped constant the mask test can be compiled out. The
// vertex shader does not trim sprites, so the unclipped program fits only sprites that lie wholly
// within their mask. The constant follows the prelude to keep #version on the first line.
std::string sprite_fragment_shader(bool clipped) {
  return std::string(kFragmentCommon) +
         (clipped ? "const bool kClipped = true;\n" : "const bool kClipped = false;\n") + R"(
uniform sampler2D u_atlas;
in vec2 v_position;
in vec2 v_uv;
flat in vec4 v_color;
flat in vec4 v_clip;
flat in vec4 v_clip_radii;
out vec4 frag_color;

void main() {
  float coverage = texture(u_atlas, v_uv).r;
  if (kClipped) coverage *= box_coverage(v_position, v_clip, v_clip_radii);
  if (coverage <= 0.0) discard;
  frag_color = v_color * coverage;
}
)";
}

// Derives the texture coordinate from the final position, because trimming moves the corners. An
// image at x = 100, 200 wide, with a clip starting at 150 begins at 149, where u is 0.245. The
// bounds need a width and height above zero, since both are divisors.
std::string image_vertex_shader() {
  return std::string(kVertexCommon) + R"(
layout(location = 0) in vec4 a_bounds;
layout(location = 1) in vec4 a_radii;
layout(location = 2) in vec4 a_params;
layout(location = 3) in vec4 a_clip;
layout(location = 4) in vec4 a_clip_radii;

out vec2 v_position;
out vec2 v_uv;
flat out vec4 v_bounds;
flat out vec4 v_radii;
flat out vec4 v_params;
flat out vec4 v_clip;
flat out vec4 v_clip_radii;

void main() {
  v_position = clipped_corner(a_bounds, edge_margin(a_bounds), a_clip);
  gl_Position = to_clip_space(v_position);
  v_uv = (v_position - a_bounds.xy) / a_bounds.zw;
  v_bounds = a_bounds;
  v_radii = a_radii;
  v_params = a_params;
  v_clip = a_clip;
  v_clip_radii = a_clip_radii;
}
)";
}

// Coverage starts as the opacity and is cut by the rounded box only near the edges, and by the
// mask only when flagged. Clamping v_uv keeps the antialiasing margin on the image's border
// texels. Grayscale weights the straight colour before the multiplication by alpha: a white texel
// with alpha 0.5 at opacity 0.5 comes out as 0.25 in all four channels.
std::string image_fragment_shader() {
  return std::string(kFragmentCommon) + R"(
uniform sampler2D u_image;
in vec2 v_position;
in vec2 v_uv;
flat in vec4 v_bounds;
flat in vec4 v_radii;
flat in vec4 v_params;
flat in vec4 v_clip;
flat in vec4 v_clip_radii;
out vec4 frag_color;

void main() {
  vec2 half_size = v_bounds.zw * 0.5;
  vec2 edge = abs(v_position - (v_bounds.xy + half_size)) - half_size;
  float coverage = v_params.y;
  if (max(edge.x, edge.y) >= -v_params.w) coverage *= box_coverage(v_position, v_bounds, v_radii);
  if (v_params.z > 0.5) coverage *= box_coverage(v_position, v_clip, v_clip_radii);
  if (coverage <= 0.0) discard;
  // The texture holds the image's BGRA bytes as they are, with straight alpha.
  vec4 texel = texture(u_image, clamp(v_uv, 0.0, 1.0)).bgra;
  vec3 rgb = texel.rgb;
  if (v_params.x > 0.5) rgb = vec3(dot(rgb, vec3(0.2126, 0.7152, 0.0722)));
  frag_color = vec4(rgb * texel.a, texel.a) * coverage;
}
)";
}

} // namespace ui::gl
