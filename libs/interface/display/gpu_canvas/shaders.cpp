// The canvas's three programs. Positions come from the vertex index; y points down in
// device pixels and up in clip space, as everywhere in the device layer.
#include "interface/display/gpu_canvas/gpu_canvas.hpp"

namespace brevanto::gpu_canvas {

// Holds the GLSL for drawing the canvas, building mip levels and encoding composited chunks; a
// macro selects the vertex or fragment half. The vectors a to h are view_uniform's floats in
// order, so v.a.z is element 2 and v.d.z element 14. doc_to_screen is repeated on the CPU in
// paint, and the two must agree or visible tiles get culled. In fs_tile the order counts: sample,
// preview, display table, checkerboard, grid, and linearising last. Preview and table divide by
// alpha first, because their curves apply to colour that is not premultiplied, and skip pixels
// with alpha 0.
const char* const kCanvasProgram = R"(
layout(std140, binding = BINDING(0, 0)) uniform View {
  vec4 a; vec4 b; vec4 c; vec4 d; vec4 e; vec4 f; vec4 g; vec4 h;
} v;
layout(std140, binding = BINDING(1, 1)) uniform TileRect { vec4 r; } tile;

vec2 doc_to_screen(vec2 d) {
  vec2 centre = v.b.xy + v.h.zw * v.a.z;
  vec2 q = d - v.h.zw;
  return centre + vec2(q.x * v.h.x - q.y * v.h.y, q.x * v.h.y + q.y * v.h.x) * v.a.z;
}
vec2 screen_to_doc(vec2 p) {
  vec2 centre = v.b.xy + v.h.zw * v.a.z;
  vec2 q = (p - centre) / v.a.z;
  return vec2(q.x * v.h.x + q.y * v.h.y, -q.x * v.h.y + q.y * v.h.x) + v.h.zw;
}
vec4 to_clip(vec2 p) {
  vec2 n = p / v.a.xy * 2.0 - 1.0;
  return vec4(n.x, -n.y, 0.0, 1.0);
}
vec2 corner(int i) {
  const vec2 c[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(0, 1), vec2(1, 0), vec2(1, 1));
  return c[i];
}

#ifdef BREVANTO_VERTEX
void vs_shadow() {
  float pad = 64.0 * v.a.w;
  vec2 s0 = doc_to_screen(vec2(0.0, 0.0));
  vec2 s1 = doc_to_screen(vec2(v.b.z, 0.0));
  vec2 s2 = doc_to_screen(v.b.zw);
  vec2 s3 = doc_to_screen(vec2(0.0, v.b.w));
  vec2 lo = min(min(s0, s1), min(s2, s3)) - pad;
  vec2 hi = max(max(s0, s1), max(s2, s3)) + pad;
  gl_Position = to_clip(mix(lo, hi, corner(gl_VertexID)));
}
void vs_tile() {
  vec2 dp = v.d.xy + tile.r.xy + tile.r.zw * corner(gl_VertexID);
  gl_Position = to_clip(doc_to_screen(dp));
}
#endif

#ifdef BREVANTO_FRAGMENT
layout(binding = BINDING(1, 0)) uniform sampler2D tile_tex;
layout(binding = BINDING(2, 0)) uniform sampler3D lut_tex;
layout(location = 0) out vec4 o_color;

vec4 erf4(vec4 x) {
  vec4 ax = abs(x);
  vec4 t = 1.0 + 0.278393 * ax + 0.230389 * ax * ax + 0.078108 * ax * ax * ax * ax;
  return sign(x) * (1.0 - 1.0 / (t * t * t * t));
}
float coverage(vec2 p, vec2 lo, vec2 hi, float sigma) {
  float k = 0.70710678 / sigma;
  vec4 e = erf4(vec4((p - lo) * k, (p - hi) * k));
  vec2 q = (e.xy - e.zw) * 0.5;
  return q.x * q.y;
}
void fs_shadow() {
  vec2 p = gl_FragCoord.xy;
  vec2 d = screen_to_doc(p);
  if (d.x >= 0.0 && d.x < v.b.z && d.y >= 0.0 && d.y < v.b.w) discard;
  vec2 pu = v.b.xy + d * v.a.z;
  vec2 lo = v.b.xy;
  vec2 hi = lo + v.b.zw * v.a.z;
  float u = v.a.w;
  float ambient = coverage(pu - vec2(0.0, 7.0 * u), lo, hi, 16.0 * u) * 0.40;
  float contact = coverage(pu - vec2(0.0, 0.75 * u), lo, hi, 1.25 * u) * 0.30;
  float alpha = 1.0 - (1.0 - ambient) * (1.0 - contact);
  o_color = vec4(0.0, 0.0, 0.0, alpha);
}

vec3 to_linear(vec3 c) {
  return mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThanEqual(c, vec3(0.04045)));
}
vec3 to_srgb(vec3 c) {
  return mix(1.055 * pow(max(c, vec3(1e-12)), vec3(1.0 / 2.4)) - 0.055, 12.92 * c,
             lessThanEqual(c, vec3(0.0031308)));
}
vec3 checker(vec2 d) {
  if (v.c.w <= 0.0) return vec3(1.0);
  vec2 cell = floor(d * v.a.z / v.c.w);
  return fract((cell.x + cell.y) * 0.5) > 0.25 ? v.f.rgb : v.e.rgb;
}
void fs_tile() {
  vec2 d = screen_to_doc(gl_FragCoord.xy) - v.d.xy;
  vec2 t = d - tile.r.xy;
  vec2 size = tile.r.zw;
  float s = v.a.z;
  vec4 col;
  if (v.c.x < 0.5) {
    col = textureLod(tile_tex, t / size, v.c.y);
  } else if (v.c.x < 1.5) {
    col = textureLod(tile_tex, t / size, 0.0);
  } else {
    vec2 tt = t - 0.5;
    vec2 i = floor(tt);
    vec2 f = clamp((tt - i - 0.5) * s + 0.5, 0.0, 1.0);
    col = textureLod(tile_tex, (i + 0.5 + f) / size, 0.0);
  }
  if (v.f.w > 0.0 && col.a > 0.0) {
    vec3 lin = to_linear(max(col.rgb / col.a, vec3(0.0))) * v.f.w;
    vec3 shown = to_srgb(min(pow(max(lin, vec3(1e-12)), vec3(v.g.w)), vec3(1.0)));
    col = vec4(shown * col.a, col.a);
  }
  float lut_mode = v.d.z > 3.5 ? v.d.z - 4.0 : v.d.z;
  if (lut_mode > 0.5 && col.a > 0.0) {
    float n = float(textureSize(lut_tex, 0).x);
    vec3 c = clamp(col.rgb / col.a, 0.0, 1.0);
    vec4 l = textureLod(lut_tex, (c * (n - 1.0) + 0.5) / n, 0.0);
    // A half-float table holds the sRGB decoding of the monitor values, unclamped:
    // clamped after the interpolation, then encoded.
    if (v.d.z > 3.5) l.rgb = to_srgb(clamp(l.rgb, 0.0, 1.0));
    vec3 shown = (lut_mode > 1.5 && l.a > 0.5) ? mix(l.rgb, v.g.rgb, v.e.w) : l.rgb;
    col = vec4(shown * col.a, col.a);
  }
  vec3 rgb = col.rgb + checker(d) * (1.0 - col.a);
  float grid = v.c.z * col.a;
  if (grid > 0.0) {
    vec2 fd = fract(d) * s;
    if (fd.x < 1.0 || fd.y < 1.0) {
      float tl = smoothstep(0.35, 0.75, 0.299 * rgb.r + 0.587 * rgb.g + 0.114 * rgb.b);
      float white = grid * (1.0 - tl);
      float black = grid * 0.64 * tl;
      rgb = rgb * (1.0 - white - black) + white;
    }
  }
  if (v.d.w > 0.5) rgb = to_linear(rgb);
  o_color = vec4(rgb, 1.0);
}
#endif
)";

// Vertices 0, 1 and 2 get uv (0,0), (2,0) and (0,2), one triangle reaching past the target, so
// three vertices fill it without a diagonal seam. The shader reads level 0 of whatever view is
// bound, so the caller picks the source level through the view. With a target half as large, each
// pixel centre falls on the corner shared by four texels, and the linear filter returns their
// mean. Colour is averaged as stored; being premultiplied, transparent texels add no colour of
// their own to the result.
const char* const kMipProgram = R"(
#ifdef BREVANTO_VERTEX
layout(location = 0) out vec2 v_uv;
void vs() {
  vec2 uv = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
  v_uv = uv;
  gl_Position = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
}
#endif
#ifdef BREVANTO_FRAGMENT
layout(binding = BINDING(0, 0)) uniform sampler2D source;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;
void fs() { o_color = textureLod(source, v_uv, 0.0); }
#endif
)";

// Turns a chunk with straight alpha into premultiplied tile pixels. e.xy is the chunk's position
// in the target: at offset 256, pixel 300 reads texel 44. A zero e.w caps colour at 1, otherwise
// brighter values survive; a non-zero e.z applies the sRGB curve. Negative colour is cut to 0
// first, because pow is undefined below 0. The curve has to come before the multiplication by
// alpha: linear 0.5 at alpha 0.5 encodes to about 0.735 and is stored as about 0.368.
const char* const kEncodeProgram = R"(
#ifdef BREVANTO_VERTEX
void vs() {
  vec2 uv = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
}
#endif
#ifdef BREVANTO_FRAGMENT
layout(binding = BINDING(0, 0)) uniform sampler2D chunk;
layout(std140, binding = BINDING(0, 1)) uniform Encode { ivec4 e; } enc;
layout(location = 0) out vec4 o_color;
void fs() {
  vec4 c = texelFetch(chunk, ivec2(floor(gl_FragCoord.xy)) - enc.e.xy, 0);
  float a = clamp(c.a, 0.0, 1.0);
  vec3 rgb = max(c.rgb, vec3(0.0));
  if (enc.e.w == 0) rgb = min(rgb, vec3(1.0));
  if (enc.e.z != 0)
    rgb = mix(1.055 * pow(rgb, vec3(1.0 / 2.4)) - 0.055, 12.92 * rgb, lessThanEqual(rgb, vec3(0.0031308)));
  o_color = vec4(rgb * a, a);
}
#endif
)";

}  // namespace brevanto::gpu_canvas
