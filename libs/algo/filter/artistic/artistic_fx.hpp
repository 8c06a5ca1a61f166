// The Filter Gallery's runner and the primitives its effects share.
//
// run() turns the tile's source image into a working window of RGB floats (Win), passes it
// through every effect of the stack in order (each effect's catalogue arm), then writes the
// window's colours, clamped to [0, 1] only now, back into the layer's sample format over
// the destination rectangle, keeping every pixel's alpha bit for bit.
//
// Every noise and texture function takes document coordinates (the window's origin plus
// column and row), never window-relative ones, so the same document pixel gets the same
// value in every tile and in every preview region. Neighbourhood operations clamp their
// reads into the window; how far they may see beyond the tile is the effect's apron.
//
// All arithmetic is single precision unless a function says otherwise. sobel and kuwahara
// hand their rows to the data-parallel driver (each row writes only its own output); every
// other step runs on the calling thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "algo/filter/core/context.hpp"
#include "algo/filter/core/gallery_effect.hpp"
#include "algo/filter/core/image.hpp"

namespace brevanto::artistic_fx {

using Rgb = std::array<float, 3>;

// The working window: width x height RGB triples, row by row from the top, covering the
// document rectangle [x0, x1) x [y0, y1).
struct Win {
  std::vector<float> px;  // 3 floats per pixel
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::size_t width = 0, height = 0;

  std::size_t size() const { return width * height; }
  float* at_index(std::size_t i) { return px.data() + 3 * i; }
  const float* at_index(std::size_t i) const { return px.data() + 3 * i; }
  // The pixel at document position (x, y), each coordinate clamped into the window.
  Rgb at(std::int32_t x, std::int32_t y) const;
  // 0.299 R + 0.587 G + 0.114 B per pixel, in storage order.
  std::vector<float> lum() const;
  // The bilinear sample at a document position, pixel centres at +0.5, clamped.
  Rgb sample(float x, float y) const;
};

// lum(c) of one colour.
inline float lum(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }
inline float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
// Rounds to the nearest integer, halves away from zero.
inline float round_half_away(float v) { return std::round(v); }
// A float setting as an unsigned count: toward zero, negative and NaN give 0.
std::uint32_t trunc_u(float v);

float smoothstep(float e0, float e1, float v);

struct Gradient {
  std::vector<float> gx, gy;
};
// The Sobel gradient with repeated edges, normalised by 1/8.
Gradient sobel(std::span<const float> plane, std::size_t width, std::size_t height);
// sqrt(gx^2 + gy^2) of sobel.
std::vector<float> grad_mag(std::span<const float> plane, std::size_t width, std::size_t height);
// Edge-preserving smoothing through a box-blurred (R, G, B, L, L^2) plane.
void kuwahara(Win& w, std::uint32_t size);
// c + (c - gauss(c, sigma)) x amount per channel; nothing for amount <= 0.
void unsharp(Win& w, float sigma, float amount);
// A moving average of radius `radius` along every line of step (dx, dy), sums in doubles,
// channels 0 .. min(stride, 3) - 1.
void line_blur(std::span<float> values, std::size_t stride, std::size_t width, std::size_t height,
               std::int32_t dx, std::int32_t dy, std::uint32_t radius);
// Value noise stretched along the direction (1, slope).
float strokes(std::int32_t x, std::int32_t y, std::int32_t slope, std::uint32_t seed, float ls, float ws);

// ---- Textures, relief lighting and noise --------------------------------------------------

// Three octaves of value noise, in [0, 1).
float fbm(std::uint32_t seed, float x, float y);
// The thread height of a plain weave of period p with grain amount a.
float weave(float x, float y, float p, float a);
struct Voronoi {
  float best, second;
  float site_x, site_y;
};
// The nearest and second-nearest jittered cell sites of (x, y) over the 3 x 3 cells around it.
Voronoi voronoi(std::uint32_t seed, float x, float y, float cell);
// The named height field at document position (x, y), scale s (0.5 for an unknown name).
float texture(std::string_view name, float x, float y, float scale);
// The light direction of a name ("top" for any unknown one).
std::array<float, 2> light_dir(std::string_view name);
// The lighting of a surface of normal (nx, ny, 1) under (lx, ly), relative to a flat one,
// clamped to [0, 2] (NaN stays NaN).
float relief_shade(float nx, float ny, float lx, float ly);
// Shades the window as if the texture were pressed into it.
void texturize(Win& w, std::string_view texture_name, std::string_view light, bool invert, float scaling,
               float relief);

// ---- The runner ---------------------------------------------------------------------------

// The window of an image: its rectangle, each pixel's to_rgba colour (alpha dropped).
Win window_of(const image::Image& in, const KernelContext& cx);
// Runs one effect on the window (nothing for an effect whose arm is not built; the driver
// refuses such a stack before it reads a pixel).
void apply(const GalleryEffect& e, Win& w, const KernelContext& cx);
// The samples of `rect` after the stack.
std::vector<float> run(std::span<const GalleryEffect> effects, const image::Image& in, const Rect& rect,
                       const KernelContext& cx);

}  // namespace brevanto::artistic_fx
