// The composite kernels, ported operation for operation from the CPU compositor's
// per-pixel functions; every bounds test of a texel load is kept.
#include "gpu/compositor/kernels.hpp"

namespace brevanto::gpu::compositor {

// One GLSL source serves all kernels: a define selects the vertex or the fragment half, and
// `entry_point` names the function to run. The vertex stage needs no buffers: vertices 0, 1 and 2
// land at (-1, 1), (3, 1) and (-1, -3), one triangle that covers the target. Both uniform blocks
// are std140, so a field moved here must move in the words the processor writes as well. Textures
// are fetched by whole texel, without filtering, and most meanings of `p0` to `p4` depend on the
// kernel that reads them.
const char* const kCompositeProgram = R"(
layout(std140, binding = BINDING(0, 0)) uniform ChunkU { ivec2 origin; ivec2 size; } chunk;
layout(std140, binding = BINDING(0, 1)) uniform OpU {
  int mode; int kind; uint flags; uint pad0;
  float opacity; float mask_density; float mask_default; float fill;
  ivec2 tex_origin; ivec2 tex_size; ivec2 mask_origin; ivec2 mask_size;
  vec4 color; vec4 p0; vec4 p1; vec4 p2; vec4 p3;
  ivec2 map_origin; ivec2 map_size;
  vec4 p4;
} op;

#ifdef BREVANTO_VERTEX
void vs() {
  int v = gl_VertexID;
  vec2 u = vec2(float((v << 1) & 2), float(v & 2));
  gl_Position = vec4(2.0 * u.x - 1.0, 1.0 - 2.0 * u.y, 0.0, 1.0);
}
#endif

#ifdef BREVANTO_FRAGMENT
layout(binding = BINDING(1, 0)) uniform sampler2D tex_a;
layout(binding = BINDING(1, 1)) uniform sampler2D tex_b;
layout(binding = BINDING(1, 2)) uniform sampler2D layer_tex;
layout(binding = BINDING(1, 3)) uniform sampler2D mask_tex;
layout(binding = BINDING(1, 4)) uniform sampler2D lut_tex;
layout(binding = BINDING(1, 5)) uniform sampler2D tex_c;
layout(binding = BINDING(1, 6)) uniform sampler2D map_tex;
layout(binding = BINDING(1, 7)) uniform sampler2D pat_tex;
layout(location = 0) out vec4 o_color;

const uint F_MASK = 1u, F_MASK_TEX = 2u, F_TEX = 4u, F_GRADIENT = 8u, F_KNOCKOUT = 16u, F_NO_LAYER = 32u,
           F_VECTOR = 64u, F_ATOP = 128u, F_GATE = 256u, F_REL = 512u, F_STROKE_OUT = 1024u, F_FIRST = 2048u,
           F_CHANNELS = 4096u, F_TEXT_GAMMA = 8192u, F_ADD_DIFF = 16384u, F_QUANT = 32768u, F_LAB = 65536u,
           F_OUTLINE = 131072u, F_HDR = 262144u, F_WHOLE = 524288u;
const int M_NORMAL = 1;
const int M_DISSOLVE = 2;
const float EDGE = 0.0001;
const float INSIDE_EPS = 0.5 / 255.0;
const vec3 D50 = vec3(0.96422, 1.0, 0.82521);

bool has(uint f) { return (op.flags & f) != 0u; }
float f32_max() { return uintBitsToFloat(0x7f7fffffu); }
float hi_value() { return has(F_HDR) ? f32_max() : 1.0; }

bool inside(ivec2 q, ivec2 size) { return q.x >= 0 && q.y >= 0 && q.x < size.x && q.y < size.y; }
float round_half_up(float x) { return floor(x + 0.5); }
float rem_euclid(float x, float m) { return x - floor(x / m) * m; }

ivec2 chunk_pixel() { return ivec2(floor(gl_FragCoord.xy)); }
ivec2 doc_pixel() { return chunk.origin + chunk_pixel(); }

float mask_value(ivec2 d) {
  if (!has(F_MASK)) return 1.0;
  float v = op.mask_default;
  if (has(F_MASK_TEX)) {
    ivec2 q = d - op.mask_origin;
    if (inside(q, op.mask_size)) v = texelFetch(mask_tex, q, 0).r;
  }
  return 1.0 - op.mask_density * (1.0 - v);
}

float lut(int row, float v) {
  float x = clamp(v, 0.0, 1.0) * 4095.0;
  int i = int(floor(x));
  int j = min(i + 1, 4095);
  float f = x - float(i);
  return texelFetch(lut_tex, ivec2(i, row), 0).r * (1.0 - f) + texelFetch(lut_tex, ivec2(j, row), 0).r * f;
}
float lut_at(int i) { return texelFetch(lut_tex, ivec2(i % 4096, i / 4096), 0).r; }

float gray(vec3 c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }
float lum(vec3 c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }

float srgb_to_linear(float v) { return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4); }
float linear_to_srgb(float v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1.0 / 2.4) - 0.055; }
float t_decode(float v, float g) { return g <= 0.0 ? srgb_to_linear(max(v, 0.0)) : pow(max(v, 0.0), g); }
float t_encode(float v, float g) { return g <= 0.0 ? linear_to_srgb(max(v, 0.0)) : pow(max(v, 0.0), 1.0 / g); }
vec3 t_decode3(vec3 c, float g) { return vec3(t_decode(c.r, g), t_decode(c.g, g), t_decode(c.b, g)); }
vec3 t_encode3(vec3 c, float g) { return vec3(t_encode(c.r, g), t_encode(c.g, g), t_encode(c.b, g)); }

float lab_f(float t) { return t > 0.008856452 ? pow(t, 1.0 / 3.0) : t / 0.12841855 + 0.13793103; }
float lab_finv(float t) { return t > 0.20689656 ? t * t * t : 0.12841855 * (t - 0.13793103); }
vec3 srgb_to_lab(vec3 c) {
  vec3 l = vec3(srgb_to_linear(c.r), srgb_to_linear(c.g), srgb_to_linear(c.b));
  vec3 xyz = vec3(dot(vec3(0.436074, 0.385064, 0.143080), l), dot(vec3(0.222504, 0.716878, 0.060618), l),
                  dot(vec3(0.013932, 0.097104, 0.714173), l)) / D50;
  vec3 f = vec3(lab_f(xyz.x), lab_f(xyz.y), lab_f(xyz.z));
  return vec3(116.0 * f.y - 16.0, 500.0 * (f.x - f.y), 200.0 * (f.y - f.z));
}
vec3 lab_to_srgb(vec3 lab) {
  float fy = (lab.x + 16.0) / 116.0;
  float fx = fy + lab.y / 500.0;
  float fz = fy - lab.z / 200.0;
  vec3 xyz = vec3(lab_finv(fx) * 0.96422, lab_finv(fy), lab_finv(fz) * 0.82521);
  vec3 l = vec3(dot(vec3(3.133856, -1.616867, -0.490615), xyz), dot(vec3(-0.978768, 1.916142, 0.033454), xyz),
                dot(vec3(0.071945, -0.228991, 1.405243), xyz));
  l = clamp(l, 0.0, 1.0);
  return vec3(linear_to_srgb(l.r), linear_to_srgb(l.g), linear_to_srgb(l.b));
}

float dissolve_noise(ivec2 d) {
  uint h = (uint(d.x) * 0x8da6b343u) ^ (uint(d.y) * 0xd8163841u) ^ 0x9e3779b9u;
  h ^= h >> 15u;
  h *= 0x2c1b3c6du;
  h ^= h >> 12u;
  return float(h & 0xffffu) / 65536.0;
}
float dither_noise(ivec2 d) {
  uint h = (uint(d.x) * 0x9E3779B1u) ^ (uint(d.y) * 0x85EBCA77u);
  h ^= h >> 15u;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12u;
  return float(h & 0xFFFFu) / 65535.0;
}
float bayer4(ivec2 p) {
  const float m[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);
  return (m[(p.y & 3) * 4 + (p.x & 3)] + 0.5) / 16.0 - 0.5;
}

// ---- Blend modes -----------------------------------------------------------------------

float vivid(float cb, float cs) {
  if (cs <= 0.5) return cs <= 0.0 ? 0.0 : 1.0 - min((1.0 - cb) / (2.0 * cs), 1.0);
  return cs >= 1.0 ? 1.0 : min(cb / (2.0 * (1.0 - cs)), 1.0);
}

float blend_channel(int mode, float cb, float cs) {
  float hi = hi_value();
  switch (mode) {
    case 3: return min(cb, cs);
    case 4: return cb * cs;
    case 5: return cb >= 1.0 - EDGE ? 1.0 : (cs <= 0.0 ? 0.0 : 1.0 - min((1.0 - cb) / cs, 1.0));
    case 6: return max(cb + cs - 1.0, 0.0);
    case 8: return max(cb, cs);
    case 9: return cb + cs - cb * cs;
    case 10: return cb <= EDGE ? 0.0 : (cs >= 1.0 ? 1.0 : min(cb / (1.0 - cs), 1.0));
    case 11: return min(cb + cs, hi);
    case 13: {
      if (cb <= 0.5) return 2.0 * cb * cs;
      float s = 2.0 * cb - 1.0;
      return cs + s - cs * s;
    }
    case 14:
      return cs <= 0.5 ? 2.0 * cb * cs + cb * cb * (1.0 - 2.0 * cs)
                       : 2.0 * cb * (1.0 - cs) + sqrt(max(cb, 0.0)) * (2.0 * cs - 1.0);
    case 15: {
      if (cs <= 0.5) return 2.0 * cb * cs;
      float s = 2.0 * cs - 1.0;
      return cb + s - cb * s;
    }
    case 16: return vivid(cb, cs);
    case 17: return clamp(cb + 2.0 * cs - 1.0, 0.0, 1.0);
    case 18: return cs <= 0.5 ? min(cb, 2.0 * cs) : max(cb, 2.0 * cs - 1.0);
    case 19: {
      float v;
      if (cs <= 0.5) v = cb >= 1.0 - EDGE ? 1.0 : vivid(cb, cs);
      else v = cb <= EDGE ? 0.0 : vivid(cb, cs);
      return v >= 0.5 - 0.000001 ? 1.0 : 0.0;
    }
    case 20: return abs(cb - cs);
    case 21: return cb + cs - 2.0 * cb * cs;
    case 22: return max(cb - cs, 0.0);
    case 23: return cs <= 0.0 ? (cb <= 0.0 ? 0.0 : 1.0) : min(cb / cs, hi);
    case 28: return cs >= 1.0 ? 1.0 : min(cb * cb / (1.0 - cs), 1.0);
    case 29: return cb >= 1.0 ? 1.0 : min(cs * cs / (1.0 - cb), 1.0);
    case 30: return 1.0 - abs(1.0 - cb - cs);
    case 31: {
      uint b = uint(floor(clamp(cb, 0.0, 1.0) * 255.0 + 0.5));
      uint s = uint(floor(clamp(cs, 0.0, 1.0) * 255.0 + 0.5));
      return float(b ^ s) / 255.0;
    }
    case 32: return cs <= 0.0 ? 0.0 : max(1.0 - (1.0 - cb) / cs, 0.0);
    case 33: return cs >= 1.0 ? 1.0 : min(cb / (1.0 - cs), 1.0);
    default: return cs;
  }
}

float sat3(vec3 c) { return max(max(c.r, c.g), c.b) - min(min(c.r, c.g), c.b); }
vec3 set_sat(vec3 c, float s) {
  float mx = max(max(c.r, c.g), c.b), mn = min(min(c.r, c.g), c.b);
  if (mx > mn) return (c - mn) * s / (mx - mn);
  return vec3(0.0);
}
vec3 clip_color(vec3 c, float top) {
  float l = lum(c);
  float n = min(min(c.r, c.g), c.b);
  float x = max(max(c.r, c.g), c.b);
  if (n < 0.0) c = (l > 0.0 && l - n > 0.0) ? l + (c - l) * l / (l - n) : vec3(l);
  if (x > top) c = (l < top && x - l > 0.0) ? l + (c - l) * (top - l) / (x - l) : vec3(l);
  return c;
}
vec3 set_lum(vec3 c, float l, float top) { return clip_color(c + (l - lum(c)), top); }

vec3 blend_rgb(int mode, vec3 cb, vec3 cs) {
  float top = hi_value();
  switch (mode) {
    case 24: return set_lum(set_sat(cs, sat3(cb)), lum(cb), top);
    case 25: return set_lum(set_sat(cb, sat3(cs)), lum(cb), top);
    case 26: return set_lum(cs, lum(cb), top);
    case 27: return set_lum(cb, lum(cs), top);
    case 7: return lum(cs) < lum(cb) ? cs : cb;
    case 12: return lum(cs) > lum(cb) ? cs : cb;
    default:
      return vec3(blend_channel(mode, cb.r, cs.r), blend_channel(mode, cb.g, cs.g), blend_channel(mode, cb.b, cs.b));
  }
}

vec4 lab_mix(vec4 b, vec4 s, float wb, float ws, float ao) {
  return vec4(lab_to_srgb(srgb_to_lab(b.rgb) * wb + srgb_to_lab(s.rgb) * ws), ao);
}

vec4 composite(int mode, vec4 b, vec4 s, float opacity) {
  float as = s.a * opacity;
  if (as <= 0.0) return b;
  float ao = as + b.a * (1.0 - as);
  if (has(F_LAB) && mode == M_NORMAL && b.a > 0.0) return lab_mix(b, s, b.a * (1.0 - as) / ao, as / ao, ao);
  vec3 bl = blend_rgb(mode, b.rgb, s.rgb);
  if (ao <= 0.0) return vec4(0.0);
  vec3 rgb = ((1.0 - as) * b.a * b.rgb + (1.0 - b.a) * as * s.rgb + as * b.a * bl) / ao;
  return vec4(rgb, ao);
}

vec3 text_enc(vec3 c, float g) {
  return pow(vec3(srgb_to_linear(max(c.r, 0.0)), srgb_to_linear(max(c.g, 0.0)), srgb_to_linear(max(c.b, 0.0))), vec3(1.0 / g));
}
vec3 text_dec(vec3 v, float g) {
  vec3 p = pow(max(v, vec3(0.0)), vec3(g));
  return vec3(linear_to_srgb(p.r), linear_to_srgb(p.g), linear_to_srgb(p.b));
}

vec4 composite_g(int mode, vec4 b, vec4 s, float opacity, bool on) {
  if (!on) return composite(mode, b, s, opacity);
  float as = s.a * opacity;
  if (as <= 0.0) return b;
  float ao = as + b.a * (1.0 - as);
  vec3 bl = blend_rgb(mode, b.rgb, s.rgb);
  if (ao <= 0.0) return vec4(0.0);
  float g = op.p4.w;
  vec3 m = ((1.0 - as) * b.a * text_enc(b.rgb, g) + (1.0 - b.a) * as * text_enc(s.rgb, g) + as * b.a * text_enc(bl, g)) / ao;
  return vec4(text_dec(m, g), ao);
}

vec4 composite_fill(int mode, vec4 b, vec4 s, float opacity, float fill, bool gamma) {
  float f = clamp(fill, 0.0, 1.0);
  bool special = f < 1.0 && (mode == 5 || mode == 6 || mode == 10 || mode == 11 || mode == 16 || mode == 17 ||
                             mode == 19 || mode == 20);
  float over = s.a * opacity;
  float alone = over * f;
  if (!special) over = alone;
  if (over <= 0.0) return b;
  float ao = b.a + (1.0 - b.a) * alone;
  if (ao <= 0.0) return vec4(0.0);
  if (!special && !gamma && has(F_LAB) && mode == M_NORMAL && b.a > 0.0)
    return lab_mix(b, s, b.a * (1.0 - over) / ao, over / ao, ao);
  float neutral = (mode == 5 || mode == 6) ? 1.0 : ((mode == 16 || mode == 17) ? 0.5 : 0.0);
  vec3 cs = special ? neutral + (s.rgb - neutral) * f : s.rgb;
  vec3 bl;
  if (special && mode == 19) bl = clamp((b.rgb - f * (1.0 - s.rgb)) / (1.0 - f), 0.0, 1.0);
  else bl = blend_rgb(mode, b.rgb, cs);
  float wb = b.a * (1.0 - over) / ao, wbs = b.a * over / ao, ws = (1.0 - b.a) * alone / ao;
  if (!gamma) return vec4(wb * b.rgb + wbs * bl + ws * s.rgb, ao);
  float g = op.p4.w;
  return vec4(text_dec(wb * text_enc(b.rgb, g) + wbs * text_enc(bl, g) + ws * text_enc(s.rgb, g), g), ao);
}

// ---- Layer texels -----------------------------------------------------------------------

// The angle position of a point (dx, dy) from the centre, wrapped into 0..1. Within
// 1/1024 of its jump from 1 to 0 the side comes from the sign of the point against the
// seam's ray, taken exactly from the ray's direction and the centre the processor computed
// (p3): products of two floats are exact in double precision and their difference keeps
// its sign, so an arc tangent a last bit off puts no pixel on the other side of the jump
// than the processor's. Anticlockwise of the ray is near 1; on it or clockwise, near 0.
float angle_t(ivec2 d, float a, float dx, float dy) {
  // atan is undefined at the centre itself, where the processor's atan2 gives 0.
  float t = rem_euclid((a - (dx == 0.0 && dy == 0.0 ? 0.0 : atan(-dy, dx))) / 6.28318530718, 1.0);
  if (min(t, 1.0 - t) < 0.0009765625) {
    precise float ex = float(d.x) + 0.5 - op.p3.z;
    precise float ey = float(d.y) + 0.5 - op.p3.w;
    double cross = double(-ey) * double(op.p3.x) - double(ex) * double(op.p3.y);
    if (cross > 0.0) {
      if (t < 0.5) t = 1.0;
    } else if (t > 0.5) {
      t = 0.0;
    }
  }
  return t;
}

float gradient_t(ivec2 d) {
  float w = max(op.p1.z, 1.0), h = max(op.p1.w, 1.0);
  float cx = op.p1.x + w / 2.0 + op.p2.x * w, cy = op.p1.y + h / 2.0 + op.p2.y * h;
  float a = radians(op.p0.x);
  float s = sin(a), c = cos(a);
  float dx = float(d.x) + 0.5 - cx, dy = float(d.y) + 0.5 - cy;
  float along = dx * c - dy * s, across = dx * s + dy * c;
  float k = max(op.p0.y, 0.001);
  float len = max(sqrt((c * w) * (c * w) + (s * h) * (s * h)), 1.0) * k;
  float chord = max(min(w / max(abs(c), 0.000001), h / max(abs(s), 0.000001)), 1.0) * k;
  float corner = 0.5 * (c - s);
  float t;
  int style = int(op.p0.w);
  if (style == 1) t = sqrt(dx * dx + dy * dy) / (len / 2.0);
  else if (style == 2) t = angle_t(d, a, dx, dy);
  else if (style == 3) t = abs((along - corner) / (chord / 2.0));
  else if (style == 4) t = (abs(along) + abs(across)) / (len / 2.0);
  else t = (along - corner) / chord + 0.5;
  t = clamp(t, 0.0, 1.0);
  if (op.p0.z > 0.5) t = 1.0 - t;
  return t;
}

vec4 layer_texel(ivec2 d) {
  if (has(F_GRADIENT)) {
    float t = gradient_t(d);
    vec4 c = vec4(lut(0, t), lut(1, t), lut(2, t), lut(3, t));
    if (op.p2.w > 0.5) {
      c.rgb = clamp(c.rgb + (dither_noise(d) - 0.5) / 255.0, 0.0, 1.0);
      if (op.p2.z > 0.0) c.rgb = floor(c.rgb * op.p2.z + 0.5) / op.p2.z;
    }
    return c;
  }
  if (has(F_TEX)) {
    ivec2 q = d - op.tex_origin;
    if (inside(q, op.tex_size)) return texelFetch(layer_tex, q, 0);
  }
  return op.color;
}

// ---- Adjustments ------------------------------------------------------------------------

float mbright(float v, float b) {
  if (b == 0.0) return v;
  float s = pow(1.375, b / 50.0);
  float P = b >= 0.0 ? max(4.5 - 0.013 * b, 2.0) : 5.0 - 0.072 * b;
  float x = clamp(v, 0.0, 1.0);
  return clamp(s * x + (1.0 - s) * pow(x, P), 0.0, 1.0);
}
float mcontrast(float v, float ct) {
  if (ct == 0.0) return v;
  float k = ct / 128.0, e = 1.0 - k, m = 1.0 + k;
  float x = clamp(v, 0.0, 1.0);
  float t = x <= 0.5 ? x / 0.5 : (1.0 - x) / 0.5;
  float H = e * 0.5 * (t * t * t - 2.0 * t * t + t) + (-2.0 * t * t * t + 3.0 * t * t) * 0.5 + m * 0.5 * (t * t * t - t * t);
  return x <= 0.5 ? H : 1.0 - H;
}
float exposure1(float v, vec4 p) {
  if (has(F_HDR)) {
    float lin = v * p.x + p.y;
    if (p.z == 1.0) return lin;
    return sign(lin) * pow(abs(lin), 1.0 / p.z);
  }
  float lin = pow(max(t_decode(v, p.w) * p.x + p.y, 0.0), 1.0 / p.z);
  return clamp(t_encode(lin, p.w), 0.0, 1.0);
}
float levels_float(int r, float v) {
  float ib = lut_at(5 * r), iw = lut_at(5 * r + 1), g = lut_at(5 * r + 2), ob = lut_at(5 * r + 3), ow = lut_at(5 * r + 4);
  float t = (v - ib) / max(iw - ib, 0.000001);
  return ob + sign(t) * pow(abs(t), 1.0 / g) * (ow - ob);
}

vec3 rgb_to_hsl(vec3 c) {
  float M = max(max(c.r, c.g), c.b), m = min(min(c.r, c.g), c.b);
  float l = (M + m) / 2.0;
  if (abs(M - m) < 0.0000001) return vec3(0.0, 0.0, l);
  float d = M - m;
  float s = l > 0.5 ? d / (2.0 - M - m) : d / (M + m);
  float h;
  if (M == c.r) h = rem_euclid((c.g - c.b) / d, 6.0);
  else if (M == c.g) h = (c.b - c.r) / d + 2.0;
  else h = (c.r - c.g) / d + 4.0;
  return vec3(h / 6.0, s, l);
}
float hue_part(float p, float q, float t0) {
  float t = rem_euclid(t0, 1.0);
  if (t < 1.0 / 6.0) return p + (q - p) * 6.0 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
  return p;
}
vec3 hsl_to_rgb(float h, float s, float l) {
  if (s <= 0.0) return vec3(l);
  float q = l < 0.5 ? l * (1.0 + s) : l + s - l * s;
  float p = 2.0 * l - q;
  return vec3(hue_part(p, q, h + 1.0 / 3.0), hue_part(p, q, h), hue_part(p, q, h - 1.0 / 3.0));
}
vec3 hue_saturation(vec3 c) {
  vec3 hsl = rgb_to_hsl(c);
  float dh = 0.0, ds = 0.0, dl = 0.0;
  if (op.p1.x > 0.5) {
    float chroma = min((max(max(c.r, c.g), c.b) - min(min(c.r, c.g), c.b)) * 4.0, 1.0);
    dh = lut(0, hsl.x) * chroma;
    ds = lut(1, hsl.x) * chroma;
    dl = lut(2, hsl.x) * chroma;
  }
  float sat = clamp(op.p0.y + ds, -1.0, 1.0);
  float light = clamp(op.p0.z + dl, -1.0, 1.0);
  float hue, sat2;
  if (op.p0.w > 0.5) {
    hue = rem_euclid(op.p0.x, 360.0) / 360.0;
    sat2 = min(abs(sat), 1.0);
  } else {
    hue = rem_euclid(hsl.x + (op.p0.x + dh) / 360.0, 1.0);
    sat2 = clamp(hsl.y * (1.0 + sat), 0.0, 1.0);
  }
  vec3 rgb = hsl_to_rgb(hue, sat2, hsl.z);
  if (light > 0.0) rgb = rgb + (1.0 - rgb) * light;
  else if (light < 0.0) rgb = rgb * (1.0 + light);
  return rgb;
}

vec3 vibrance_lin(vec3 c, float v, vec4 b0, vec3 b1) {
  float M = max(max(c.r, c.g), c.b), m = min(min(c.r, c.g), c.b);
  if (M <= 0.0 || M - m <= 0.000000001) return c;
  float t = 1.0 - m / M;
  float shape = t * (1.0 - t) * (2.0 - t + t * t) * M * max(1.0 - M, 0.0);
  float t_new, v_new;
  if (v < 0.0) {
    float a = -v;
    t_new = t * (1.0 - a / 4.0) * (1.0 - a + a * t * (1.0 + t) / 2.0);
    v_new = M - a * shape;
  } else {
    float d = M - m;
    float hs;
    if (M == c.r) hs = rem_euclid((c.g - c.b) / d, 6.0);
    else if (M == c.g) hs = (c.b - c.r) / d + 2.0;
    else hs = (c.r - c.g) / d + 4.0;
    float H = hs * 60.0;
    float w = H <= 30.0 ? 1.0 : (H < 45.0 ? (45.0 - H) / 15.0 : (H >= 300.0 ? (H - 300.0) / 60.0 : 0.0));
    float a = v * (1.0 - w) + 0.64 * pow(v, 1.6) * w;
    float boost = (b0.x * a + b0.y * a * a) * pow(t, b0.z) * pow(1.0 - t, b0.w) *
                  exp((b1.x + b1.y * a + b1.z * (1.0 - t)) * max(1.0 - M, 0.0));
    t_new = min(t * (1.0 + boost), 1.0);
    v_new = M + v / 4.0 * shape;
  }
  float m_new = v_new * (1.0 - t_new);
  float k = (v_new - m_new) / (M - m);
  return m_new + (c - m) * k;
}
vec3 vibrance(vec3 c) {
  vec3 l = t_decode3(c, op.p0.z);
  if (op.p0.x != 0.0) l = vibrance_lin(l, op.p0.x, op.p1, op.p2.xyz);
  if (op.p0.y != 0.0) {
    float g = 0.288 * l.r + 0.712 * l.g;
    l = clamp(g + (1.0 + op.p0.y) * (l - g), 0.0, op.p0.w);
  }
  l = clamp(l, 0.0, op.p0.w);
  return t_encode3(l, op.p0.z);
}

vec3 black_white(vec3 c) {
  float w[6] = float[6](op.p0.x, op.p0.y, op.p0.z, op.p0.w, op.p1.x, op.p1.y);
  float M = max(max(c.r, c.g), c.b), m = min(min(c.r, c.g), c.b);
  float mid = c.r + c.g + c.b - M - m;
  int primary = (c.r >= c.g && c.r >= c.b) ? 0 : (c.g >= c.b ? 2 : 4);
  int secondary = (c.b <= c.r && c.b <= c.g) ? 1 : (c.r <= c.g ? 3 : 5);
  float g = clamp(m + (mid - m) * w[secondary] / 100.0 + (M - mid) * w[primary] / 100.0, 0.0, 1.0);
  if (op.p1.z > 0.5) return clamp(g * op.p2.rgb * 2.0, 0.0, 1.0) * 0.5 + g * 0.5;
  return vec3(g);
}

vec3 sel_delta(int r, vec3 c, bool relative) {
  float k = lut_at(4 * r + 3) / 100.0;
  vec3 delta = vec3(lut_at(4 * r), lut_at(4 * r + 1), lut_at(4 * r + 2)) / 100.0 + k;
  return relative ? delta * (1.0 - c) : delta;
}
vec3 selective_color(vec3 c, bool relative) {
  float M = max(max(c.r, c.g), c.b), m = min(min(c.r, c.g), c.b);
  float mid = c.r + c.g + c.b - M - m;
  float w0 = c.r >= M ? M - mid : 0.0;
  float w1 = c.b <= m ? mid - m : 0.0;
  float w2 = c.g >= M ? M - mid : 0.0;
  float w3 = c.r <= m ? mid - m : 0.0;
  float w4 = c.b >= M ? M - mid : 0.0;
  float w5 = c.g <= m ? mid - m : 0.0;
  float w6 = max((m - 0.5) * 2.0, 0.0);
  float w7 = clamp(1.0 - abs(M - 0.5) - abs(m - 0.5), 0.0, 1.0);
  float w8 = max((0.5 - M) * 2.0, 0.0);
  vec3 sum = vec3(0.0);
  if (w0 > 0.0) sum += sel_delta(0, c, relative) * w0;
  if (w1 > 0.0) sum += sel_delta(1, c, relative) * w1;
  if (w2 > 0.0) sum += sel_delta(2, c, relative) * w2;
  if (w3 > 0.0) sum += sel_delta(3, c, relative) * w3;
  if (w4 > 0.0) sum += sel_delta(4, c, relative) * w4;
  if (w5 > 0.0) sum += sel_delta(5, c, relative) * w5;
  if (w6 > 0.0) sum += sel_delta(6, c, relative) * w6;
  if (w7 > 0.0) sum += sel_delta(7, c, relative) * w7;
  if (w8 > 0.0) sum += sel_delta(8, c, relative) * w8;
  return clamp(c - sum, 0.0, 1.0);
}

vec3 corner3(ivec3 i0, int n, int x, int y, int z) {
  ivec3 g = i0 + ivec3(x, y, z);
  int at = ((g.b * n + g.g) * n + g.r) * 3;
  return vec3(lut_at(at), lut_at(at + 1), lut_at(at + 2));
}
vec3 color_lookup(vec3 c, int n, bool tetrahedral) {
  vec3 pos = clamp(c, 0.0, 1.0) * float(n - 1);
  ivec3 i0 = min(ivec3(floor(pos)), ivec3(n - 2));
  vec3 f = pos - vec3(i0);
  vec3 c000 = corner3(i0, n, 0, 0, 0), c111 = corner3(i0, n, 1, 1, 1);
  if (tetrahedral) {
    if (f.x > f.y) {
      if (f.y > f.z) return (1.0 - f.x) * c000 + (f.x - f.y) * corner3(i0, n, 1, 0, 0) + (f.y - f.z) * corner3(i0, n, 1, 1, 0) + f.z * c111;
      if (f.x > f.z) return (1.0 - f.x) * c000 + (f.x - f.z) * corner3(i0, n, 1, 0, 0) + (f.z - f.y) * corner3(i0, n, 1, 0, 1) + f.y * c111;
      return (1.0 - f.z) * c000 + (f.z - f.x) * corner3(i0, n, 0, 0, 1) + (f.x - f.y) * corner3(i0, n, 1, 0, 1) + f.y * c111;
    }
    if (f.z > f.y) return (1.0 - f.z) * c000 + (f.z - f.y) * corner3(i0, n, 0, 0, 1) + (f.y - f.x) * corner3(i0, n, 0, 1, 1) + f.x * c111;
    if (f.z > f.x) return (1.0 - f.y) * c000 + (f.y - f.z) * corner3(i0, n, 0, 1, 0) + (f.z - f.x) * corner3(i0, n, 0, 1, 1) + f.x * c111;
    return (1.0 - f.y) * c000 + (f.y - f.x) * corner3(i0, n, 0, 1, 0) + (f.x - f.z) * corner3(i0, n, 1, 1, 0) + f.z * c111;
  }
  vec3 c00 = mix(c000, corner3(i0, n, 1, 0, 0), f.x);
  vec3 c10 = mix(corner3(i0, n, 0, 1, 0), corner3(i0, n, 1, 1, 0), f.x);
  vec3 c01 = mix(corner3(i0, n, 0, 0, 1), corner3(i0, n, 1, 0, 1), f.x);
  vec3 c11 = mix(corner3(i0, n, 0, 1, 1), c111, f.x);
  return mix(mix(c00, c10, f.y), mix(c01, c11, f.y), f.z);
}

vec3 adjust(vec3 c, ivec2 d) {
  switch (op.kind) {
    case 1: return 1.0 - c;
    case 2: return vec3(round_half_up(gray(c) * 255.0) >= op.p0.x ? 1.0 : 0.0);
    case 3: {
      float n = op.p0.x;
      vec3 x = floor(clamp(c, 0.0, 1.0) * 255.0 + 0.5);
      vec3 bin = min(floor(x * n / 256.0), vec3(n - 1.0));
      return floor(bin * 255.0 / (n - 1.0)) / 255.0;
    }
    case 4: return clamp((c + op.p0.x - op.p0.z) * op.p0.y + op.p0.z + op.p0.w, 0.0, 1.0);
    case 5:
      return vec3(mcontrast(mbright(c.r, op.p0.x), op.p0.y), mcontrast(mbright(c.g, op.p0.x), op.p0.y),
                  mcontrast(mbright(c.b, op.p0.x), op.p0.y));
    case 6: return vec3(exposure1(c.r, op.p0), exposure1(c.g, op.p0), exposure1(c.b, op.p0));
    case 7:
      return vec3(op.p0.x > 0.5 ? c.r : lut(0, c.r), op.p0.y > 0.5 ? c.g : lut(1, c.g), op.p0.z > 0.5 ? c.b : lut(2, c.b));
    case 17:
      return vec3(levels_float(0, levels_float(1, c.r)), levels_float(0, levels_float(2, c.g)),
                  levels_float(0, levels_float(3, c.b)));
    case 8: return hue_saturation(c);
    case 9: return vibrance(c);
    case 10: {
      float r = clamp(dot(op.p0.xyz, c) + op.p0.w, 0.0, 1.0);
      if (op.p3.x > 0.5) return vec3(r);
      return vec3(r, clamp(dot(op.p1.xyz, c) + op.p1.w, 0.0, 1.0), clamp(dot(op.p2.xyz, c) + op.p2.w, 0.0, 1.0));
    }
    case 11: {
      float g = op.p3.y;
      vec3 lin = t_decode3(c, g);
      vec3 f = vec3(t_encode(dot(op.p0.xyz, lin), g), t_encode(dot(op.p1.xyz, lin), g), t_encode(dot(op.p2.xyz, lin), g));
      if (op.p3.x > 0.5) f = set_lum(f, lum(c), 1.0);
      return clamp(f, 0.0, 1.0);
    }
    case 12: return black_white(c);
    case 13: {
      float t = gray(c);
      if (op.p0.x > 0.5) t = 1.0 - t;
      vec3 o = vec3(lut(0, t), lut(1, t), lut(2, t));
      if (op.p0.y > 0.5) o = clamp(o + bayer4(d) / 255.0, 0.0, 1.0);
      return o;
    }
    case 14: {
      float l = gray(c);
      float ws = clamp(1.0 - 2.0 * l, 0.0, 1.0), wh = clamp(2.0 * l - 1.0, 0.0, 1.0), wm = 1.0 - ws - wh;
      vec3 o = clamp(c + (op.p0.rgb * ws + op.p1.rgb * wm + op.p2.rgb * wh) / 100.0 * 0.5, 0.0, 1.0);
      if (op.p3.x > 0.5) return clamp(o * l / max(gray(o), 0.000001), 0.0, 1.0);
      return o;
    }
    case 15: return selective_color(c, op.p0.x > 0.5);
    case 16: {
      vec3 o = color_lookup(c, int(op.p0.x), op.p0.y > 0.5);
      if (op.p0.z > 0.5) o = clamp(o + bayer4(d) / 255.0, 0.0, 1.0);
      return o;
    }
    default: return c;
  }
}

// ---- Effect functions -------------------------------------------------------------------

float map_value(ivec2 d, float outside_value) {
  ivec2 q = d - op.map_origin;
  if (inside(q, op.map_size)) return texelFetch(map_tex, q, 0).r;
  return outside_value;
}
// GLSL leaves % of a negative operand undefined, so the wrap is taken through floor; the
// last two tests mend a quotient that rounded across an integer.
int wrap(int i, int n) {
  int r = i - n * int(floor(float(i) / float(n)));
  if (r < 0) r += n;
  if (r >= n) r -= n;
  return r;
}
vec4 pattern_sample(ivec2 d) {
  float dx = float(d.x) + 0.5 - op.p3.x, dy = float(d.y) + 0.5 - op.p3.y;
  float c = op.p3.z, s = op.p3.w;
  float u = (dx * c - dy * s) * op.p4.x - 0.5, v = (dx * s + dy * c) * op.p4.x - 0.5;
  int nx = max(int(op.p4.y), 1), ny = max(int(op.p4.z), 1);
  float fu = floor(u), fv = floor(v);
  float au = u - fu, av = v - fv;
  vec4 sum = vec4(0.0);
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      float w = (i == 0 ? 1.0 - au : au) * (j == 0 ? 1.0 - av : av);
      if (w == 0.0) continue;
      sum += w * texelFetch(pat_tex, ivec2(wrap(int(fu) + i, nx), wrap(int(fv) + j, ny)), 0);
    }
  if (sum.a <= 0.0) return vec4(0.0);
  return vec4(sum.rgb / sum.a, min(sum.a, 1.0));
}
vec4 fx_color(ivec2 d) {
  int k = int(op.p2.z);
  if (k == 1) {
    float t = gradient_t(d);
    return vec4(lut(0, t), lut(1, t), lut(2, t), lut(3, t));
  }
  if (k == 2) return pattern_sample(d);
  return op.color;
}
float outline_share(float cov, float l) {
  float outside_part = max(1.0 - clamp(cov, 0.0, 1.0), 0.0);
  float rest = 1.0 - clamp(l, 0.0, 1.0);
  return rest <= 0.000001 ? 1.0 : min(outside_part / rest, 1.0);
}
vec4 mix_premul(vec4 a, vec4 b, float k) {
  float alpha = a.a + (b.a - a.a) * k;
  if (alpha <= 0.0) return vec4(0.0);
  return vec4((a.rgb * a.a + (b.rgb * b.a - a.rgb * a.a) * k) / alpha, alpha);
}

// ---- Entry points -----------------------------------------------------------------------

void fs_clear() { o_color = vec4(0.0); }

vec4 in_a() { return texelFetch(tex_a, chunk_pixel(), 0); }
vec4 in_b() { return texelFetch(tex_b, chunk_pixel(), 0); }
vec4 in_c() { return texelFetch(tex_c, chunk_pixel(), 0); }
vec4 in_d() { return texelFetch(layer_tex, chunk_pixel(), 0); }

void fs_content() {
  ivec2 d = doc_pixel();
  vec4 c = layer_texel(d);
  c.a *= mask_value(d);
  o_color = c;
}

void fs_mask() {
  vec4 a = in_a();
  a.a *= mask_value(doc_pixel());
  o_color = a;
}

void fs_blend() {
  vec4 a = in_a(), b = in_b();
  if (b.a <= 0.0) { o_color = a; return; }
  if (op.mode == M_DISSOLVE) {
    float alpha = dissolve_noise(doc_pixel()) < b.a * op.opacity * op.fill ? 1.0 : 0.0;
    o_color = composite(M_NORMAL, a, vec4(b.rgb, alpha), 1.0);
    return;
  }
  o_color = composite_fill(op.mode, a, b, op.opacity, op.fill, has(F_TEXT_GAMMA));
}

void fs_atop() {
  vec4 a = in_a();
  if (a.a <= 0.0) { o_color = a; return; }
  vec4 r = composite_g(op.mode, vec4(a.rgb, 1.0), in_b(), op.opacity, has(F_TEXT_GAMMA));
  o_color = vec4(r.rgb, a.a);
}

void fs_adjust() {
  vec4 a = in_a();
  if (a.a <= 0.0) { o_color = a; return; }
  o_color = vec4(adjust(a.rgb, doc_pixel()), a.a);
}

void fs_adjmix() {
  vec4 a = in_a();
  float k = op.opacity * mask_value(doc_pixel());
  if (k <= 0.0) { o_color = a; return; }
  vec3 bl = blend_rgb(op.mode, a.rgb, in_b().rgb);
  o_color = vec4(a.rgb + (bl - a.rgb) * k, a.a);
}

void fs_lerp() {
  vec4 a = in_a();
  if (has(F_QUANT)) { o_color = floor(a * op.p0.x + 0.5) / op.p0.x; return; }
  if (has(F_CHANNELS)) { o_color = a + (in_b() - a) * op.p0; return; }
  if (has(F_ADD_DIFF)) {
    vec4 b = in_b(), c = in_c();
    vec4 P = vec4(a.rgb * a.a, a.a) + vec4(b.rgb * b.a, b.a) - vec4(c.rgb * c.a, c.a);
    float al = clamp(P.a, 0.0, 1.0);
    if (al <= 0.0) { o_color = vec4(0.0); return; }
    o_color = vec4(clamp(P.rgb / al, 0.0, 1.0), al);
    return;
  }
  vec4 b = in_b();
  float k = op.opacity * mask_value(doc_pixel());
  float wa = a.a * (1.0 - k), wb = b.a * k;
  float alpha = wa + wb;
  if (alpha <= 0.0) { o_color = vec4(0.0); return; }
  o_color = vec4((a.rgb * wa + b.rgb * wb) / alpha, alpha);
}

void fs_fxinit() {
  vec4 c = in_a();
  switch (op.kind) {
    case 1: o_color = vec4(c.rgb, 1.0); return;
    case 2: o_color = vec4(c.rgb, c.a > INSIDE_EPS ? op.opacity : 0.0); return;
    case 3: o_color = vec4(c.rgb, c.a * min(in_b().a, 1.0)); return;
    case 4: {
      float a = in_b().a;
      vec4 S = in_c();
      if (S.a <= 0.0 || a <= INSIDE_EPS) { o_color = c; return; }
      o_color = composite(op.mode, c, vec4(S.rgb, op.opacity * min(S.a / a, 1.0)), 1.0);
      return;
    }
    case 5: {
      float a = in_b().a;
      o_color = a <= INSIDE_EPS ? vec4(c.rgb, 0.0) : vec4(c.rgb, op.opacity * min(c.a / a, 1.0));
      return;
    }
    case 6: o_color = vec4(0.0, c.a, 0.0, 0.0); return;
    case 7: o_color = vec4(c.rgb, max(c.a, map_value(doc_pixel(), 0.0))); return;
    default: o_color = vec4(c.rgb, c.a * op.opacity); return;
  }
}

void fs_fxpaint() {
  ivec2 d = doc_pixel();
  vec4 A = in_a();
  float a = in_b().a;
  bool is_inside = a > INSIDE_EPS;
  float m = 1.0;
  if (op.kind == 0) m = map_value(d, op.p2.w);
  if (has(F_KNOCKOUT)) m *= 1.0 - a * op.p4.w;
  if (has(F_GATE) && !is_inside) m = 0.0;
  if (has(F_REL)) m = is_inside ? min(m / a, 1.0) : 0.0;
  if (has(F_STROKE_OUT) && is_inside) m = has(F_VECTOR) ? 0.0 : 1.0;
  if (int(op.p2.z) == 4) {
    float k = min(m * op.p0.x, 1.0) * op.opacity;
    if (k <= 0.0) { o_color = A; return; }
    float t = 1.0 - clamp(m, 0.0, 1.0);
    o_color = composite(op.mode, A, vec4(lut(0, t), lut(1, t), lut(2, t), lut(3, t) * k), 1.0);
    return;
  }
  float k = m * op.opacity;
  if (k <= 0.0) { o_color = A; return; }
  vec4 col = fx_color(d);
  o_color = composite(op.mode, A, vec4(col.rgb, col.a * k), 1.0);
}

void fs_fxstroke() {
  ivec2 d = doc_pixel();
  float a = in_b().a;
  float cover = 0.0, lay = 0.0;
  if (!(has(F_FIRST) && !has(F_OUTLINE) && has(F_VECTOR))) {
    vec4 C = in_c();
    cover = C.r;
    lay = C.g;
  }
  float k = map_value(d, 0.0);
  if (has(F_OUTLINE)) k *= outline_share(a, lay);
  else if (a > INSIDE_EPS) {
    // Inside the layer a stroke shows only through the part the layer leaves: none along
    // a vector outline, and none where the layer is opaque.
    k = (!has(F_VECTOR) && lay < 1.0) ? clamp((1.0 - clamp(a, 0.0, 1.0)) / (1.0 - lay), 0.0, 1.0) : 0.0;
  }
  float share = k * op.opacity * (1.0 - cover);
  if (op.kind == 1) { o_color = vec4(cover + share, lay, 0.0, 0.0); return; }
  vec4 acc = has(F_FIRST) ? vec4(0.0) : in_d();
  if (share > 0.0) {
    vec4 base = in_a();
    vec4 bl = base;
    if (int(op.p2.z) != 3) bl = composite(op.mode, base, fx_color(d), 1.0);
    acc += share * vec4(bl.rgb * bl.a, bl.a);
  }
  o_color = acc;
}

void fs_fxstrokeend() {
  vec4 A = in_a(), B = in_b();
  float cover = in_c().r;
  if (cover <= 0.0) { o_color = A; return; }
  float k = 1.0 - min(cover, 1.0);
  float alpha = A.a * k + B.a;
  if (alpha <= 0.0) { o_color = A; return; }
  o_color = vec4((A.rgb * A.a * k + B.rgb) / alpha, min(alpha, 1.0));
}

void fs_fxmerge() {
  vec4 A = in_a(), B = in_b(), C = in_c();
  if (has(F_WHOLE)) {
    ivec2 p = doc_pixel();
    if (any(lessThan(p, ivec2(op.p1.xy))) || any(greaterThanEqual(p, ivec2(op.p1.zw)))) {
      o_color = mix_premul(C, C, op.opacity);
      return;
    }
  }
  vec4 w = A;
  if (B.a > 0.0 && !has(F_NO_LAYER)) w = composite_g(op.mode, w, B, 1.0, has(F_TEXT_GAMMA));
  if (has(F_ATOP)) {
    vec4 o = mix_premul(vec4(C.rgb, 1.0), w, op.opacity);
    o_color = C.a > 0.0 ? vec4(o.rgb, C.a) : C;
    return;
  }
  o_color = mix_premul(C, w, op.opacity);
}
// ---- Effect-map kernels: every input and the target cover the effect region ------------

ivec2 local_px() { return ivec2(floor(gl_FragCoord.xy)); }
float ra(ivec2 p) { return inside(p, chunk.size) ? texelFetch(tex_a, p, 0).r : 0.0; }
void mout(float v) { o_color = vec4(v, 0.0, 0.0, 1.0); }

void fs_mshift() {
  ivec2 p = local_px();
  ivec2 q = p - ivec2(int(op.p0.x), int(op.p0.y));
  if (!inside(q, chunk.size)) { mout(op.p0.z); return; }
  float v = texelFetch(tex_a, q, 0).r;
  mout(op.p0.w > 0.5 ? 1.0 - v : v);
}

void fs_mdilate() {
  ivec2 p = local_px();
  float a = texelFetch(tex_a, p, 0).r, b = texelFetch(tex_b, p, 0).r, r = op.p0.x;
  mout(b < 0.0 ? min(a + r, 1.0) : max(a, clamp(r + 0.5 - b, 0.0, 1.0)));
}

void fs_mblur() {
  ivec2 p = local_px();
  int r = int(op.p0.y);
  bool vertical = op.p0.x > 0.5;
  ivec2 step1 = vertical ? ivec2(0, 1) : ivec2(1, 0);
  int n = vertical ? chunk.size.y : chunk.size.x;
  int c = vertical ? p.y : p.x;
  float sum = 0.0;
  for (int k = 0; k <= 2 * r; ++k) {
    int at = c + k - r;
    if (at < 0 || at >= n) continue;
    sum += texelFetch(tex_a, p + step1 * (k - r), 0).r * texelFetch(lut_tex, ivec2(k, 0), 0).r;
  }
  mout(sum);
}

void fs_mglow() {
  float d = texelFetch(tex_a, local_px(), 0).r;
  float solid = op.p0.x, soft = op.p0.y;
  float m = d <= solid ? 1.0 : clamp(1.0 - (d - solid) / soft, 0.0, 1.0);
  mout(op.p0.z > 0.5 ? 1.0 - m : m);
}

void fs_mfinish() {
  ivec2 p = local_px();
  float v = texelFetch(tex_a, p, 0).r;
  if (op.p0.x > 0.5) v = abs(v - texelFetch(tex_b, p, 0).r);
  if (op.p0.y > 0.5) v = 1.0 - v;
  if (op.p0.z > 0.5) v = lut(0, v);
  if (op.p0.w > 0.5) v = v * texelFetch(layer_tex, p, 0).r;
  mout(v);
}

void fs_mbevelh() {
  ivec2 p = local_px();
  float din = texelFetch(tex_a, p, 0).r, dout = texelFetch(tex_b, p, 0).r, size = op.p0.y;
  int mode = int(op.p0.x);
  float h;
  if (mode == 0) h = 1.0 - clamp(dout / size, 0.0, 1.0);
  else if (mode == 1) h = din > 0.0 ? 0.5 + 0.5 * clamp(din / (size / 2.0), 0.0, 1.0) : 0.5 - 0.5 * clamp(dout / (size / 2.0), 0.0, 1.0);
  else h = clamp(din / size, 0.0, 1.0);
  mout(h);
}

float bevel_part(ivec2 p, float depth, float region) {
  float gx = (ra(p + ivec2(1, 0)) - ra(p - ivec2(1, 0))) * 0.5 * depth;
  float gy = (ra(p + ivec2(0, 1)) - ra(p - ivec2(0, 1))) * 0.5 * depth;
  vec3 n = vec3(-gx, -gy, 1.0);
  float shade = (n.x * op.p0.x + n.y * op.p0.y + n.z * op.p0.z) / sqrt(n.x * n.x + n.y * n.y + 1.0);
  float se = op.p0.w;
  float k = shade - se;
  float v;
  if (op.p1.z > 0.5) v = k <= 0.0 ? clamp(-k / max(se, 0.001), 0.0, 1.0) * region : 0.0;
  else v = k > 0.0 ? clamp(k / max(1.0 - se, 0.001), 0.0, 1.0) * region : 0.0;
  if (op.p1.w > 0.5) v = lut(0, v);
  return v;
}

void fs_mbevelshade() {
  ivec2 p = local_px();
  float s = texelFetch(layer_tex, p, 0).r;
  float hmax = ra(p);
  if (op.p1.y > 1.5)
    hmax = max(max(max(hmax, ra(p + ivec2(1, 0))), max(ra(p - ivec2(1, 0)), ra(p + ivec2(0, 1)))), ra(p - ivec2(0, 1)));
  float outside_region = (s < 1.0 - INSIDE_EPS && hmax > 1e-5) ? 1.0 : 0.0;
  if (op.p1.y < 0.5) { mout(bevel_part(p, op.p1.x, s)); return; }
  if (op.p1.y < 1.5) { mout(bevel_part(p, op.p1.x, outside_region)); return; }
  float inner = s > INSIDE_EPS ? bevel_part(p, op.p1.x, s) : 0.0;
  float od = op.p1.y > 2.5 ? -op.p1.x : op.p1.x;
  mout(inner + bevel_part(p, od, outside_region) * (1.0 - min(s, 1.0)));
}

void fs_mbeveltex() {
  ivec2 p = local_px();
  vec4 c = pattern_sample(chunk.origin + p);
  float l = (0.299 * c.r + 0.587 * c.g + 0.114 * c.b) * c.a;
  if (op.p0.y > 0.5) l = 1.0 - l;
  mout(texelFetch(tex_a, p, 0).r + op.p0.x * l);
}

void fs_mstroke() { mout(clamp(op.p0.x + 0.5 - texelFetch(tex_a, local_px(), 0).r, 0.0, 1.0)); }
#endif
)";

// Gives the name of the fragment function in the program above. The strings must match those
// function names exactly, since nothing ties them together before the shader is built. They are
// literals, so the returned view stays valid for the life of the process.
std::optional<std::string_view> entry_point(Kernel k) {
  switch (k) {
    // Writes zero to all four channels and reads neither textures nor uniforms, so its result does
    // not depend on what is bound.
    case Kernel::Clear: return "fs_clear";
    // Draws the layer's own colour: a gradient if flagged, else its texture, else `op.color`,
    // which also fills pixels outside the texture's rectangle. The mask scales alpha alone. The
    // half-pixel correction `corner` makes a plain linear gradient start exactly at the first
    // pixel: at angle 0, width 100 and scale 1, the leftmost pixel centre gives t = 0 and the
    // rightmost 0.99. Dithering adds less than one 8-bit step either way and uses document
    // coordinates, so neighbouring chunks join without a visible change of pattern.
    case Kernel::Content: return "fs_content";
    // Scales alpha by the mask and leaves the colour alone, because texels here carry straight,
    // not premultiplied, colour. Density weakens the mask: value 0.2 at density 0.5 gives 1 - 0.5
    // * 0.8 = 0.6. Pixels outside the mask's rectangle take the default value, and density applies
    // to that too. Without the mask flag the factor is 1.
    case Kernel::Mask: return "fs_mask";
    // Puts b over a. Dissolve compares noise with alpha * opacity * fill: 0.5 * 0.8 * 0.5 = 0.2
    // makes about a fifth of the pixels opaque and leaves the others alone; the noise comes from
    // document coordinates, so it does not shift between chunks. In eight modes a fill below 1
    // moves the source colour towards the mode's neutral value instead of only thinning it: in
    // mode 5, neutral 1, a source of 0.2 at fill 0.5 becomes 0.6. Mode 19 divides by 1 - fill,
    // which that same condition keeps above zero.
    case Kernel::Blend: return "fs_blend";
    // Blends b onto a as though a were opaque, then restores a's alpha, so b can recolour existing
    // pixels but never extend them. With a at 0.2 and alpha 0.5, and an opaque b at 0.8, normal
    // mode at opacity 0.5 gives colour 0.5 and alpha still 0.5. Using a's real alpha in the blend
    // would let b's colour weigh too much where a is faint. Fully transparent pixels pass through
    // unchanged.
    case Kernel::Atop: return "fs_atop";
    // Recolours a by `op.kind` and keeps its alpha; an unlisted kind returns the colour as it
    // came. Opacity, mask and blend mode are not applied here but in `fs_adjmix`. In kind 3 with
    // four levels, 8-bit value 200 falls in bin 3 and becomes 255, while 100 falls in bin 1 and
    // becomes 85; the level count must be at least 2, because n - 1 is a divisor. The cube lookup
    // stops its lower corner at n - 2, so that the corner one step up still lies inside the table.
    case Kernel::Adjust: return "fs_adjust";
    // Blends b's colour onto a with the chosen mode, then moves from a towards that result by
    // opacity times mask: from 0.2 towards 0.6 at 0.25 gives 0.3. The alpha is a's throughout and
    // b's alpha is not read. Where the factor is zero, a is returned exactly, without passing
    // through the arithmetic.
    case Kernel::AdjMix: return "fs_adjmix";
    // Holds four operations, tested in a fixed order, so the first flag that is set wins.
    // Quantising rounds to steps of 1 / `p0.x`: 0.5 at 255 becomes 128 / 255. The channel mix uses
    // `p0` as one weight per channel, so (1, 0, 0, 0) takes only red from b. The third computes a
    // + b - c in premultiplied form and divides the alpha back out. The last mixes with alpha as
    // weight: halfway between an opaque a and a transparent b it keeps a's colour at alpha 0.5, so
    // hidden colour cannot bleed in.
    case Kernel::Lerp: return "fs_lerp";
    // Prepares the working image for the effect draws, by `op.kind`. Kinds 4 and 5 divide by the
    // layer's alpha to get a share of it: 0.3 within 0.6 gives 0.5. They first test against
    // `INSIDE_EPS`, half an 8-bit step, so the divisor is never near zero, and cap the share at 1.
    // Kind 6 writes zero to red and the alpha to green, the layout that `fs_fxstroke` reads as
    // stroke cover and layer alpha. Kind 7 widens the alpha by the map, and the default only
    // scales it by opacity.
    case Kernel::FxInit: return "fs_fxinit";
    // Paints one effect over A with a strength m taken from its map, or 1 when `op.kind` is not 0.
    // The order of the flags counts: knockout thins m by the layer's alpha, the gate clears it
    // outside the layer, and only then does the relative step divide by that alpha, so 0.3 within
    // 0.6 becomes 0.5. Colour style 4 looks its colour up at 1 - m, so the start of the table
    // belongs to full strength; it returns before `fx_color`, which does not handle that style.
    case Kernel::FxPaint: return "fs_fxpaint";
    // Composites the layer B over the working image A, unless flagged off, then moves from C to
    // the result by opacity. The mix is done on premultiplied colour: from a transparent C to an
    // opaque result at 0.5, it gives the result's colour at alpha 0.5, with no tint from C. With
    // the atop flag C counts as opaque and its own alpha is put back. With the whole flag, pixels
    // outside the rectangle in `p1`, whose upper edges are exclusive, keep C, and the colour
    // becomes zero where alpha is zero.
    case Kernel::FxMerge: return "fs_fxmerge";
    // Draws one stroke of a stack in which earlier strokes lie on top: each takes only what is
    // still uncovered. After a first stroke at opacity 0.6, a second at full opacity gets a share
    // of 0.4 and the cover reaches 1. `op.kind` 1 writes the new cover; the other kinds add colour
    // to a premultiplied sum. Both compute the share from the cover before this stroke, so the
    // colour draw must not read a cover that already includes it. The first stroke starts the sum
    // from zero instead of reading the fourth input.
    case Kernel::FxStroke: return "fs_fxstroke";
    // Closes a stroke stack: B is the premultiplied sum left by `fs_fxstroke`, and A keeps the
    // part that the cover leaves free. With cover 0.25, an opaque A at 0.8 and B at colour 0.1 and
    // alpha 0.25, the result is 0.8 * 0.75 + 0.1 = 0.7 at alpha 1. B must not be multiplied by its
    // alpha again. Pixels without cover return A, as do those whose total alpha is zero, which
    // also guards the division.
    case Kernel::FxStrokeEnd: return "fs_fxstrokeend";
    // Moves the map by the whole-pixel offset in `p0.xy`: the target reads at its own position
    // minus the offset, so with an offset of 5, pixel 12 takes the value of pixel 7 and the
    // picture moves right. Where that source lies outside the region, `p0.z` is written as it
    // stands. It is not inverted even when `p0.w` asks for inversion, so the caller must give the
    // fill value in its final form.
    case Kernel::MShift: return "fs_mshift";
    // Widens the coverage a by the radius in `p0.x`, using the distance b. The edge is one pixel
    // soft: at radius 3, distance 2.5 gives 1, distance 3 gives 0.5 and distance 3.5 gives 0. The
    // maximum with a keeps partly covered pixels from getting weaker. A negative distance takes
    // another path, adding the radius to the coverage up to 1.
    case Kernel::MDilate: return "fs_mdilate";
    // Blurs along one axis, so a full blur takes two stages, one for each direction of `p0.x`. The
    // table holds 2r + 1 weights with the centre at index r. Samples beyond the region are skipped
    // and the rest is not rescaled, so the outside counts as zero coverage: at radius 2, the first
    // pixel uses only weights 2 to 4. The limit comes from the region's size, because a temporary
    // input texture may be larger and hold old values past that edge.
    case Kernel::MBlur: return "fs_mblur";
    // Turns a distance into a glow: full strength up to `p0.x`, then a straight fall to zero over
    // `p0.y` pixels. With 2 and 8, distance 6 gives 0.5, and everything from 10 on gives 0.
    // Inversion comes after the clamp, so the result stays between 0 and 1 in both forms.
    case Kernel::MGlow: return "fs_mglow";
    // Applies up to four steps in a fixed order: difference with b, inversion, curve, and product
    // with the third input. A value of 0.9 against 0.2 gives 0.7, inverted 0.3; with a straight
    // curve and coverage 0.5 it ends at 0.15. The product must stay last: a curve may lift zero to
    // something else, and multiplying earlier would let that show where the coverage is zero.
    // Inputs b and the third are read only when their step is switched on.
    case Kernel::MFinish: return "fs_mfinish";
    // Builds the bevel's height from the distance inside (a) and outside (b). With size 10, mode 0
    // falls from 1 at the edge outwards, so 4 pixels out gives 0.6. Mode 1 places the edge at 0.5
    // and spends half the size on each side: 2 pixels in gives 0.7 and 2 pixels out 0.3. Any other
    // mode rises from 0 at the edge inwards, 0.4 at 4 pixels. The size is a divisor and must be
    // above zero.
    case Kernel::MBevelH: return "fs_mbevelh";
    // Lights the height map: differences between left and right and upper and lower neighbours,
    // times the depth, give a normal that is compared with the light in `p0.xyz`. One draw keeps a
    // single side of the baseline `p0.w`: at 0.5, a shade of 0.8 gives a highlight of 0.6 and a
    // shade of 0.2 a shadow of 0.6. `p1.y` selects inside, outside or both, and above 2.5 the
    // outer part uses the opposite depth. Since it reads one pixel around itself, its stage needs
    // a reach of at least 1; beyond the region the height counts as 0.
    case Kernel::MBevelShade: return "fs_mbevelshade";
    // Turns a distance into a band of width `p0.x` with a one-pixel soft edge: at width 3,
    // distance 2.5 gives 1, distance 3 gives 0.5 and distance 3.5 gives 0. Negative distances are
    // fully covered as well. It is the same ramp as in `fs_mdilate`, but without merging in any
    // existing coverage.
    case Kernel::MStroke: return "fs_mstroke";
    // Adds a pattern's brightness to the height before shading: height 0.5 with amount 0.2 and
    // brightness 0.75 gives 0.65. The sum is not clamped, so heights may leave the range 0 to 1.
    // The pattern is sampled at document coordinates, not at the region's own, and repeats by
    // `wrap`, where index -1 in a pattern 64 wide becomes 63. Brightness is scaled by the
    // pattern's alpha before the inversion, so a transparent spot counts as 0, or as 1 when
    // inverted.
    case Kernel::MBevelTex: return "fs_mbeveltex";
    // A kernel without a case has no function in this program, and the empty result says so;
    // callers have to test it before using the name. A new kernel needs both its function above
    // and its case here, or it ends up in this branch.
    default: return std::nullopt;
  }
}

}  // namespace brevanto::gpu::compositor
