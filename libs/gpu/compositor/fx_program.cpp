/*
 * Turns one layer effect into a short list of map stages plus the distance fields those stages
 * read. program_with picks a builder by effect type. The builder appends stages to a B, where a
 * stage names its inputs by index, so inputs are pushed before the stages that use them, and the
 * finished program is then hashed into its key. stage_reach walks the same list to find how far
 * each stage reads. The coverage and distance fields are computed in horizontal bands run in
 * parallel and joined top to bottom, and group_key hashes a group's contents into a 64-bit key.
 */
#include "gpu/compositor/fx_program.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>

#include "base/parallel.hpp"
#include "base/siphash.hpp"
#include "compose/adjust/adjust_tone.hpp"
#include "compose/effects/effect_contour.hpp"
#include "compose/core/buffer.hpp"
#include "compose/effects/effect_queries.hpp"
#include "compose/effects/inout_distance.hpp"
#include "compose/effects/tent_blur.hpp"
#include "color/blend_names.hpp"
#include "color/color.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effect.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "raster/surface.hpp"

namespace brevanto::gpu::compositor {

namespace {

constexpr float kDeg = 0.0174532924f;

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
float round_away(float v) { return std::round(v); }

// A pixel offset whose value is finite and held within the i32 range.
std::int32_t offset_of(float v) {
  const float r = round_away(v);
  // Only NaN differs from itself. It must leave here, because clamp would pass it on and
  // converting it to an integer is undefined.
  if (!(r == r)) return 0;
  // Infinities end at plus or minus 1e9, which also leaves room for satin to negate an offset and
  // for shift to take its absolute value.
  return static_cast<std::int32_t>(std::clamp(r, -1.0e9f, 1.0e9f));
}

// Rounds up and adds two pixels of slack: 3.2 gives 6. Widths above 512 count as 512, so the
// largest result is 514, and NaN gives 2.
std::int32_t ceil_width(float w) {
  const float c = std::ceil(std::min(w, 512.0f));
  return (c == c) ? static_cast<std::int32_t>(std::max(c, -1.0e9f)) + 2 : 2;
}

// Returns null for a contour that is not custom. finish_lut then clears its table flag, while
// bevel's own contour step puts an identity ramp in its place.
std::shared_ptr<const std::vector<float>> contour_table(const effects::Contour& c) {
  const auto* k = std::get_if<effects::Contour::Custom>(&c.value);
  if (k == nullptr) return nullptr;
  // The corner flags live in a vector<bool>, which has no contiguous storage to view.
  const std::size_t n = k->corners.size();
  auto flags = std::make_unique<bool[]>(n);
  for (std::size_t i = 0; i < n; ++i) flags[i] = k->corners[i];
  return std::make_shared<const std::vector<float>>(
      adjust::contour_curve_lut(k->points, std::span<const bool>(flags.get(), n)));
}

// Collects a program while an effect is translated. The helpers return a MapInput naming the stage
// they pushed, so a builder chains them by feeding each result into the next call.
struct B {
  MapProgram p;

  // The returned index stays valid because stages are only appended, never removed or reordered.
  std::size_t push(Stage s) {
    p.stages.push_back(std::move(s));
    return p.stages.size() - 1;
  }
  // Only records that the field is needed and how wide; the stage that reads it names it
  // separately through MapInput::field with the same kind.
  void field(FieldKind k, float width) { p.fields.push_back({k, ceil_width(width)}); }
  MapInput shift(MapInput in, std::int32_t dx, std::int32_t dy, float outside, float invert) {
    Stage s;
    s.kernel = Kernel::MShift;
    s.a = in;
    s.p0 = {static_cast<float>(dx), static_cast<float>(dy), outside, invert};
    // Reach is the larger axis offset, not the diagonal: (3, -7) gives 7.
    s.reach = std::max(std::abs(dx), std::abs(dy));
    return MapInput::stage(push(std::move(s)));
  }
  MapInput dilate(MapInput coverage, MapInput field, float by) {
    Stage s;
    s.kernel = Kernel::MDilate;
    s.a = coverage;
    s.b = field;
    s.p0 = {by, 0, 0, 0};
    return MapInput::stage(push(std::move(s)));
  }
  // Blurs in two passes that share one weight table and differ in their input and in the first
  // parameter, 0 and then 1. Each pass has the full radius as its reach, so stage_reach counts
  // both: radius 5 over the plain shape gives 5, then 10. With a radius of zero nothing is pushed
  // and the source itself comes back.
  MapInput conv(MapInput src, float size) {
    const effects::TentKernel k = effects::tent_kernel(size);
    if (k.radius <= 0) return src;
    auto w = std::make_shared<const std::vector<float>>(k.weights);
    Stage h;
    h.kernel = Kernel::MBlur;
    h.a = src;
    h.lut = w;
    h.p0 = {0, static_cast<float>(k.radius), 0, 0};
    h.reach = k.radius;
    // Pushed as a copy, since h is the template for the second pass below.
    const MapInput first = MapInput::stage(push(h));
    Stage v = h;
    v.a = first;
    v.p0 = {1, static_cast<float>(k.radius), 0, 0};
    return MapInput::stage(push(std::move(v)));
  }
  // Shadows and glows blur only a finite size with a positive radius.
  MapInput maybe_blur(MapInput src, float size) {
    if (!std::isfinite(size)) return src;
    return conv(src, size);
  }
  // Pushes the stage that writes output 0. The four flags in p0 say, in order, whether there is a
  // second input, an inversion, a table and a multiplication by the shape.
  void finish_lut(MapInput a, std::optional<MapInput> b, bool invert, std::shared_ptr<const std::vector<float>> lut,
                  bool times_shape) {
    Stage s;
    s.kernel = Kernel::MFinish;
    s.out = 0;
    s.a = a;
    s.b = b;
    if (times_shape) s.c = MapInput::shape();
    // The flags must be set before the table is moved into the stage on the next statement, as a
    // moved-from pointer would read as no table.
    s.p0 = {b ? 1.0f : 0.0f, invert ? 1.0f : 0.0f, lut ? 1.0f : 0.0f, times_shape ? 1.0f : 0.0f};
    s.lut = std::move(lut);
    push(std::move(s));
  }
};

// Builds drop and inner shadows with the same chain of shift, dilate, blur and finish, leaving out
// the steps that would change nothing. The inner one starts from inverted coverage and is
// multiplied by the shape at the end.
void shadow(B& b, const effects::Shadow& s, bool inner, float global_angle) {
  const float a = (s.use_global_light ? global_angle : s.angle) * kDeg;
  // The offset points away from the light, with y growing downwards: angle 120 and distance 10
  // give dx 5 and dy 9.
  const std::int32_t dx = offset_of(-std::cos(a) * s.distance), dy = offset_of(std::sin(a) * s.distance);
  const bool moved = dx != 0 || dy != 0;
  MapInput cur = MapInput::shape();
  // An inner shadow needs this stage even at zero offset, because the shift is also what inverts
  // the coverage.
  if (inner || moved) cur = b.shift(cur, dx, dy, inner ? 1.0f : 0.0f, inner ? 1.0f : 0.0f);
  // Spread divides the size between a hard dilation and a blur: size 10 with spread 0.3 dilates by
  // 3 and blurs by 7. Only the dilation is rounded, so size 5 with spread 0.5 gives 3 and 2.5.
  const float sp = round_away(s.size * s.spread);
  if (sp > 0) {
    const FieldKind k = inner ? 5 : 4;
    b.field(k, sp);
    MapInput f = MapInput::field(k);
    // The field is computed for the unmoved shape, so it takes the same offset as the coverage;
    // otherwise the dilation would not line up with it.
    if (moved) f = b.shift(f, dx, dy, inner ? -0.5f : 10000000000.0f, 0);
    cur = b.dilate(cur, f, sp);
  }
  cur = b.maybe_blur(cur, s.size * (1.0f - s.spread));
  b.finish_lut(cur, std::nullopt, false, contour_table(s.contour), inner);
  b.p.outputs = 1;
}

// The precise technique maps a distance field straight to a glow, while the other one dilates and
// blurs coverage as shadow does. Either way a centre-sourced inner glow is inverted once, by the
// MGlow stage in the first case and by the finish stage in the second.
void glow(B& b, const effects::Glow& g, bool inner) {
  const bool invert_c = inner && g.source == effects::GlowSource::Center;
  std::shared_ptr<const std::vector<float>> table;
  if (auto t = effects::ranged_lut(g.contour, g.range)) table = std::make_shared<const std::vector<float>>(std::move(*t));
  if (g.technique == effects::GlowTechnique::Precise) {
    const FieldKind k = inner ? 1 : 0;
    b.field(k, std::max(g.size, 0.0f));
    Stage s;
    s.kernel = Kernel::MGlow;
    s.a = MapInput::field(k);
    const float solid = g.size * g.spread;
    // Size 20 with spread 0.25 gives a solid part of 5 and a falloff of 15. The floor keeps the
    // falloff above zero when spread is 1.
    s.p0 = {solid, std::max(g.size - solid, 0.001f), invert_c ? 1.0f : 0.0f, 0};
    const MapInput m = MapInput::stage(b.push(std::move(s)));
    b.finish_lut(m, std::nullopt, false, table, inner);
  } else {
    MapInput cur = MapInput::shape();
    // The zero offset moves nothing; the stage is there for its inversion.
    if (inner) cur = b.shift(cur, 0, 0, 0, 1);
    const float sp = round_away(g.size * g.spread);
    if (sp > 0) {
      const FieldKind k = inner ? 5 : 4;
      b.field(k, sp);
      cur = b.dilate(cur, MapInput::field(k), sp);
    }
    cur = b.maybe_blur(cur, g.size * (1.0f - g.spread));
    b.finish_lut(cur, std::nullopt, invert_c, table, inner);
  }
  b.p.outputs = 1;
}

// Writes the outside part to output 0 and the inside part to output 1. A centred stroke of size 7
// puts 3.5 on each side, and a side with no width gets neither a field nor a stage.
void stroke(B& b, const effects::StrokeFx& s, bool local_outline) {
  float out = 0, in = 0;
  switch (s.position) {
    case effects::StrokePosition::Outside: out = s.size; break;
    case effects::StrokePosition::Inside: in = s.size; break;
    default: out = in = s.size / 2; break;
  }
  if (out > 0) {
    const FieldKind k = local_outline ? 7 : 4;
    b.field(k, out);
    Stage st;
    st.kernel = Kernel::MStroke;
    st.a = MapInput::field(k);
    st.p0 = {out, 0, 0, 0};
    st.out = 0;
    b.push(std::move(st));
  }
  if (in > 0) {
    b.field(6, in);
    Stage st;
    st.kernel = Kernel::MStroke;
    st.a = MapInput::field(6);
    st.p0 = {in, 0, 0, 0};
    st.out = 1;
    b.push(std::move(st));
  }
  // Two outputs are declared even when one side is absent, so the inside part keeps index 1 in a
  // stroke that has no outside part.
  b.p.outputs = 2;
}

// Makes two copies of the shape, moved by opposite offsets and blurred alike, and hands both to
// one finish stage that is multiplied by the shape.
void satin(B& b, const effects::Satin& s) {
  const float a = s.angle * kDeg;
  const std::int32_t dx = offset_of(-std::cos(a) * s.distance), dy = offset_of(std::sin(a) * s.distance);
  const bool moved = dx != 0 || dy != 0;
  MapInput first = moved ? b.shift(MapInput::shape(), dx, dy, 0, 0) : MapInput::shape();
  first = b.conv(first, s.size);
  MapInput second = moved ? b.shift(MapInput::shape(), -dx, -dy, 0, 0) : MapInput::shape();
  second = b.conv(second, s.size);
  b.finish_lut(first, second, s.invert, contour_table(s.contour), true);
  b.p.outputs = 1;
}

// Builds a height map, passes it through the optional contour, texture and soften steps in that
// order, then shades it twice. Each step replaces height with its own output, so changing the
// order changes the relief.
void bevel(B& b, const effects::Bevel& v, std::span<const pattern::Pattern> patterns, float global_angle,
           float global_altitude, double origin_x, double origin_y) {
  using effects::BevelStyle;
  using effects::BevelTechnique;
  // NaN is tested first because std::max with NaN as its first argument returns NaN.
  const float size1 = std::isnan(v.size) ? 1.0f : std::max(v.size, 1.0f);
  const bool both = v.style == BevelStyle::Emboss || v.style == BevelStyle::PillowEmboss;
  const int paint = v.style == BevelStyle::OuterBevel ? 0 : both ? 1 : 2;
  // Emboss styles take half the size, rounded up: size 7 gives 4.
  const float extent = both ? std::ceil(size1 / 2) : size1;
  // Only the smooth technique uses the halved extent. For an emboss of size 10, e is 5 when smooth
  // and 10 when chiselled.
  const float e = v.technique == BevelTechnique::Smooth ? extent : size1;
  const float scale = v.up ? v.depth * e : -(v.depth * e);
  MapInput height;
  if (v.technique == BevelTechnique::Smooth) {
    height = b.conv(MapInput::shape(), extent);
  } else {
    b.field(3, size1);
    b.field(2, size1);
    Stage h;
    h.kernel = Kernel::MBevelH;
    h.a = MapInput::field(3);
    h.b = MapInput::field(2);
    h.p0 = {static_cast<float>(paint), size1, 0, 0};
    height = MapInput::stage(b.push(std::move(h)));
    // Blurs by a quarter of the size but at least 1: size 10 gives 2.5 and size 3 gives 1.
    if (v.technique == BevelTechnique::ChiselSoft) height = b.conv(height, std::max(size1 * 0.25f, 1.0f));
  }
  if (v.contour) {
    std::shared_ptr<const std::vector<float>> t = contour_table(v.contour->contour);
    // The stage below always sets its table flag, so it must carry a table even when the contour
    // is not custom.
    if (!t) t = std::make_shared<const std::vector<float>>(adjust::identity_ramp());
    Stage f;
    f.kernel = Kernel::MFinish;
    f.a = height;
    f.lut = t;
    f.p0 = {0, 0, 1, 0};
    height = MapInput::stage(b.push(std::move(f)));
  }
  if (v.texture) {
    const pattern::Pattern* p = pattern::find(patterns, v.texture->id, v.texture->name);
    // A pattern that is not found or has no area leaves the height as it was.
    if (p != nullptr && p->width > 0 && p->height > 0) {
      const float depth = v.texture->depth;
      // Dividing by e offsets the factor e inside scale: with e 5 and texture depth 0.5, k is 0.1,
      // and k times scale is 0.5 times the bevel depth, whatever the size.
      const float k = std::fabs(depth) > 0.000001f ? depth / std::max(e, 0.001f) : depth / std::max(extent, 1.0f);
      const double ox = v.texture->link ? origin_x : 0.0, oy = v.texture->link ? origin_y : 0.0;
      const float sc = v.texture->scale;
      Stage t;
      t.kernel = Kernel::MBevelTex;
      t.a = height;
      t.pattern = *p;
      t.p0 = {k, v.texture->invert ? 1.0f : 0.0f, 0, 0};
      t.p3 = {static_cast<float>(ox + v.texture->phase.first), static_cast<float>(oy + v.texture->phase.second), 1, 0};
      // Stores the reciprocal of the scale, so 2 becomes 0.5. A scale that is not finite or is at
      // most 0.001 falls back to 1.
      t.p4 = {std::isfinite(sc) && sc > 0.001f ? 1.0f / sc : 1.0f, static_cast<float>(p->width),
              static_cast<float>(p->height), 0};
      height = MapInput::stage(b.push(std::move(t)));
    }
  }
  if (v.soften >= 1) height = b.conv(height, v.soften);
  const float a = (v.use_global_light ? global_angle : v.angle) * kDeg;
  const float alt = (v.use_global_light ? global_altitude : v.altitude) * kDeg;
  // The horizontal part points opposite to the offset that shadow derives from the same angle.
  // Angle 90 with altitude 30 gives about (0, -0.87, 0.5, 0.5).
  const Vec4 light{std::cos(alt) * std::cos(a), -std::cos(alt) * std::sin(a), std::sin(alt), std::sin(alt)};
  const std::shared_ptr<const std::vector<float>> gloss = contour_table(v.gloss_contour);
  const float region = v.style == BevelStyle::InnerBevel || v.style == BevelStyle::StrokeEmboss ? 0.0f
                       : v.style == BevelStyle::OuterBevel                                       ? 1.0f
                       : v.style == BevelStyle::Emboss                                           ? 2.0f
                                                                                                 : 3.0f;
  // Both stages read the same height and differ only in the index z, which also selects the
  // output. Their reach of 1 adds one neighbouring pixel to the margin.
  for (std::uint32_t z = 0; z < 2; ++z) {
    Stage s;
    s.kernel = Kernel::MBevelShade;
    s.a = height;
    s.c = MapInput::shape();
    s.lut = gloss;
    s.p0 = light;
    s.p1 = {scale, region, static_cast<float>(z), gloss ? 1.0f : 0.0f};
    s.reach = 1;
    s.out = z;
    b.push(std::move(s));
  }
  b.p.outputs = 2;
}

// Writes integers lowest byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02
// 01.
struct ByteSink {
  std::vector<std::uint8_t> bytes;
  void u8(std::uint8_t v) { bytes.push_back(v); }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // Uses the bit pattern, so 0.0 and -0.0 count as different values.
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  void text(std::string_view t) {
    bytes.insert(bytes.end(), t.begin(), t.end());
    // The closing byte 255 never occurs in UTF-8 text, so "ab" then "c" cannot give the same bytes
    // as "a" then "bc".
    bytes.push_back(255);
  }
};

}  // namespace

std::vector<std::uint8_t> key_bytes(const MapProgram& p) {
  ByteSink s;
  for (const Stage& st : p.stages) {
    s.text(kernel_name(st.kernel));
    for (const auto* in : {&st.a, &st.b, &st.c}) {
      // The presence flag keeps the three input slots apart, so a stage with only b set differs
      // from one with only c set.
      s.u64(in->has_value() ? 1 : 0);
      if (!*in) continue;
      s.u64(static_cast<std::uint64_t>((*in)->kind));
      if ((*in)->kind != MapInput::Kind::Shape) s.u64((*in)->index);
    }
    s.u32(std::bit_cast<std::uint32_t>(st.reach));
    s.u64(st.out ? 1 : 0);
    if (st.out) s.u64(*st.out);
    for (const Vec4* v : {&st.p0, &st.p1, &st.p3, &st.p4})
      for (float x : *v) s.f32(x);
    if (st.pattern) {
      s.text(st.pattern->id);
      s.text(st.pattern->name);
      s.u32(st.pattern->width);
      s.u32(st.pattern->height);
      for (const auto& [coord, tile] : st.pattern->surface.tiles) {
        s.u32(std::bit_cast<std::uint32_t>(coord.x));
        s.u32(std::bit_cast<std::uint32_t>(coord.y));
        // Tiles enter by identity rather than by their pixels, which keeps the key cheap for large
        // patterns.
        s.u64(static_cast<std::uint64_t>(tile.identity()));
      }
    }
    if (st.lut)
      for (float x : *st.lut) s.f32(x);
  }
  s.u64(p.outputs);
  s.u64(p.fields.size());
  for (const auto& [kind, width] : p.fields) {
    s.u64(kind);
    s.u32(std::bit_cast<std::uint32_t>(width));
  }
  return s.bytes;
}

MapProgram program_with(const effects::Effect& effect, bool local_outline, std::span<const pattern::Pattern> patterns,
                        float global_angle, float global_altitude, double origin_x, double origin_y) {
  B b;
  std::visit(
      [&](const auto& e) {
        using T = std::remove_cvref_t<decltype(e)>;
        if constexpr (std::is_same_v<T, effects::DropShadow>) shadow(b, e.settings(), false, global_angle);
        else if constexpr (std::is_same_v<T, effects::InnerShadow>) shadow(b, e.settings(), true, global_angle);
        else if constexpr (std::is_same_v<T, effects::OuterGlow>) glow(b, e.settings(), false);
        else if constexpr (std::is_same_v<T, effects::InnerGlow>) glow(b, e.settings(), true);
        else if constexpr (std::is_same_v<T, effects::Stroke>) stroke(b, e.settings(), local_outline);
        else if constexpr (std::is_same_v<T, effects::Satin>) satin(b, e);
        else if constexpr (std::is_same_v<T, effects::BevelEmboss>)
          bevel(b, e.settings(), patterns, global_angle, global_altitude, origin_x, origin_y);
      },
      effect.value);
  // An effect type without a branch above ends here, with an empty program and no computed key.
  if (b.p.stages.empty() && b.p.fields.empty() && b.p.outputs == 0) return b.p;
  // The low bit is forced on so that a computed key is never zero. The hash covers the whole
  // program, so it must come after the builder has finished.
  b.p.key = siphash::hash13(key_bytes(b.p)) | 1u;
  return b.p;
}

// A stage's total is its own reach plus the largest total among its inputs, with the plain shape
// and absent inputs counting as 0. An outside stroke of size 10 asks for a field of width 12,
// which becomes 15 here, and fx_apron then adds 2 to reach 17.
std::vector<std::int32_t> MapProgram::stage_reach(const std::vector<Stage>& stages,
                                                  const std::function<std::int32_t(FieldKind)>& field_reach) {
  std::vector<std::int32_t> out;
  out.reserve(stages.size());
  // Sums are made in 64 bits and clamped, so long chains of large offsets stop at the 32-bit limit
  // instead of wrapping.
  auto sat = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const Stage& s = stages[i];
    std::int64_t best = 0;
    bool any = false;
    for (const auto* in : {&s.a, &s.b, &s.c}) {
      std::int64_t r = 0;
      if (*in) {
        if ((*in)->kind == MapInput::Kind::Field) {
          const auto k = static_cast<FieldKind>((*in)->index);
          // Kinds 2 and 3, the pair read by the chiselled bevel, get a wider allowance than the
          // others.
          r = std::int64_t{field_reach(k)} + (k == 2 || k == 3 ? 9 : 3);
        } else if ((*in)->kind == MapInput::Kind::StageOut) {
          // Totals exist only for stages already visited, so a reference to this stage or a later
          // one counts as 0.
          r = (*in)->index < i ? out[(*in)->index] : 0;
        }
      }
      best = any ? std::max(best, r) : r;
      any = true;
    }
    out.push_back(sat(best + s.reach));
  }
  return out;
}

// Copies the rectangle to out of row-major data covering from, one float per pixel. With from 10
// wide at the origin and to spanning x 2 to 5 on row 3, it copies the three values from index 32.
// The bounds test looks at the whole array, not at single rows, so to must lie inside from;
// field_banded ensures this by intersecting first.
std::vector<float> crop(std::span<const float> data, const Rect& from, const Rect& to) {
  std::vector<float> out;
  if (to.x1 <= to.x0 || to.y1 <= to.y0) return out;
  const std::int64_t row = std::max<std::int64_t>(std::int64_t{from.x1} - from.x0, 0);
  const std::int64_t w = std::int64_t{to.x1} - to.x0;
  out.reserve(static_cast<std::size_t>(w * (std::int64_t{to.y1} - to.y0)));
  for (std::int32_t y = to.y0; y < to.y1; ++y) {
    const std::int64_t at = (std::int64_t{y} - from.y0) * row + (std::int64_t{to.x0} - from.x0);
    // One row outside the data makes the whole result empty rather than partly filled.
    if (at < 0 || at + w > static_cast<std::int64_t>(data.size())) return {};
    out.insert(out.end(), data.begin() + at, data.begin() + at + w);
  }
  return out;
}

// Splits the region into bands of 128 rows, so 300 rows become 128, 128 and 44. Each task writes
// only its own slot in parts and needs no lock. The callback runs afterwards on the calling
// thread, in order from the top.
std::vector<float> shape(const Document& doc, const Layer& layer, const Rect& region,
                         const std::function<void(const Rect&)>& band) {
  if (region.x0 >= region.x1 || region.y0 >= region.y1) return {};
  std::vector<Rect> bands;
  for (std::int64_t y = region.y0; y < region.y1; y += 128)
    bands.push_back(Rect{region.x0, static_cast<std::int32_t>(y), region.x1,
                         static_cast<std::int32_t>(std::min<std::int64_t>(y + 128, region.y1))});
  std::vector<std::vector<float>> parts(bands.size());
  parallel::for_each_index(bands.size(), 1, [&](std::size_t i) { parts[i] = layer_shape(doc, layer, bands[i]); });
  std::vector<float> out;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    if (band) band(bands[i]);
    out.insert(out.end(), parts[i].begin(), parts[i].end());
  }
  return out;
}

// Computes each band from coverage widened by the margin on all sides, then cuts the margin off,
// so pixels near a seam still see their neighbours. The result covers the region only where avail
// does.
std::vector<float> field_banded(FieldKind kind, std::int32_t margin, std::int32_t reach, std::span<const float> shape,
                                const Rect& avail, const Rect& region, const std::function<void(const Rect&)>& band) {
  if (region.x0 >= region.x1 || region.y0 >= region.y1) return {};
  const std::int64_t m = std::max(margin, 0);
  // Bands are at least as tall as the margin, so a band reads at most three times its own height
  // when full: margin 200 gives bands of 200 rows reading 600, and margin 20 gives 128 reading
  // 168.
  const std::int64_t h = std::max<std::int64_t>(m, 128);
  std::vector<Rect> bands;
  for (std::int64_t y = region.y0; y < region.y1; y += h)
    bands.push_back(Rect{region.x0, static_cast<std::int32_t>(y), region.x1,
                         static_cast<std::int32_t>(std::min<std::int64_t>(y + h, region.y1))});
  const auto sat = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  std::vector<std::vector<float>> parts(bands.size());
  parallel::for_each_index(bands.size(), 1, [&](std::size_t i) {
    const Rect& b = bands[i];
    Rect g = Rect::intersect(Rect{sat(b.x0 - m), sat(b.y0 - m), sat(b.x1 + m), sat(b.y1 + m)}, avail);
    // A band wholly outside avail adds no values, though its callback is still called below.
    if (g.is_empty()) return;
    const std::vector<float> cut = crop(shape, avail, g);
    std::vector<float> d = effects::distance_field(kind, FloatVector(cut.begin(), cut.end()),
                                                   static_cast<std::size_t>(g.width()),
                                                   static_cast<std::size_t>(g.height()), static_cast<float>(reach));
    parts[i] = crop(d, g, Rect::intersect(b, g));
  });
  std::vector<float> out;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    if (band) band(bands[i]);
    out.insert(out.end(), parts[i].begin(), parts[i].end());
  }
  return out;
}

namespace group_key {

namespace {

void write_text(siphash::Hasher13& h, const std::string& text) { h.write_text(text); }

void write_mask(siphash::Hasher13& h, const LayerMask& m) {
  h.write_u8(m.enabled ? 1 : 0);
  h.write_f32_bits(m.density);
  h.write_f32_bits(m.feather);
  surface_fp(m.surface, h);
}

// A group's artboard clips and underlays its children, so it is part of what they draw.
void write_artboard(siphash::Hasher13& h, const Shared<comps::Artboard>& a) {
  if (!a) {
    h.write_u8(0);
    return;
  }
  h.write_u8(1);
  for (const std::int32_t v : {a->rect.x0, a->rect.y0, a->rect.x1, a->rect.y1}) h.write_u32(std::bit_cast<std::uint32_t>(v));
  const auto& b = a->background.value;
  // The index separates the kinds of background; only a plain colour adds its value as well.
  h.write_u64(b.index());
  if (const auto* c = std::get_if<brevanto::Color>(&b)) write_text(h, brevanto::to_string(*c));
}

}  // namespace

// Hashes the format, the default pixel's exact bits and each tile's position and identity. No tile
// pixels are read, so a change is noticed only if it gives the tile another identity.
void surface_fp(const Surface& surface, siphash::Hasher13& h) {
  std::string text = to_string(surface.format);
  for (const float v : surface.default_pixel()) {
    text += ' ';
    text += std::to_string(std::bit_cast<std::uint32_t>(v));
  }
  h.write_text(text);
  for (const auto& [coord, tile] : surface.tiles) {
    h.write_u32(std::bit_cast<std::uint32_t>(coord.x));
    h.write_u32(std::bit_cast<std::uint32_t>(coord.y));
    h.write_u64(static_cast<std::uint64_t>(tile.identity()));
  }
}

// Visits a layer and, for a group, its children depth first in their stored order, so reordering
// layers changes the key. Hidden layers are hashed too. The layer's effects pointer must not be
// null.
void walk(const Layer& layer, siphash::Hasher13& h) {
  h.write_u64(layer.id.value);
  h.write_u8(layer.visible ? 1 : 0);
  h.write_u8(layer.clipped ? 1 : 0);
  h.write_f32_bits(layer.opacity);
  h.write_f32_bits(layer.fill_opacity);
  const auto blend = static_cast<std::size_t>(layer.blend);
  const auto& names = record::EnumInfo<BlendMode>::entries;
  // A blend value beyond the name table is hashed as "?" instead of reading past the end.
  h.write_text(blend < names.size() ? names[blend].name : std::string_view("?"));
  const LayerContent& c = layer.content;
  switch (c.kind()) {
    case LayerContent::Kind::Raster:
      surface_fp(c.get<LayerContent::Raster>(), h);
      break;
    case LayerContent::Kind::Group: {
      const auto& g = c.get<LayerContent::Group>();
      write_artboard(h, g.artboard);
      for (const Layer& child : g.children) walk(child, h);
      break;
    }
    case LayerContent::Kind::Adjustment:
      write_text(h, adjust::text_form(c.get<LayerContent::Adjustment>()));
      break;
    case LayerContent::Kind::Fill: {
      const Fill& f = c.get<LayerContent::Fill>();
      write_text(h, to_string(f));
      // A cached surface counts only while it was made from the current fill; a stale one is left
      // out.
      if (layer.fill_cache && layer.fill_cache->fill == f) surface_fp(layer.fill_cache->surface, h);
      break;
    }
    default:
      if (const Surface* s = layer.surface()) surface_fp(*s, h);
      break;
  }
  if (layer.mask) write_mask(h, *layer.mask);
  write_text(h, (layer.vector_mask ? to_string(*layer.vector_mask) : std::string("None")) + " " + to_string(*layer.effects));
  // Marks the end of a layer, so a group holding B followed by a sibling C hashes differently from
  // a group holding both B and C.
  h.write_u8(254);
}

// Covers the children, mask, artboard and vector mask, but not the group's own opacity, blend mode
// or effects, so changing those keeps the key. The global light is included because the children's
// effects may follow it.
std::uint64_t of(const Document& doc, const Layer& group) {
  siphash::Hasher13 h(0, 0);
  h.write_f32_bits(doc.global_light.angle);
  h.write_f32_bits(doc.global_light.altitude);
  if (const auto* g = group.content.get_if<LayerContent::Group>())
    for (const Layer& child : g->children) walk(child, h);
  if (group.mask) write_mask(h, *group.mask);
  // The group's own artboard and vector mask shape its coverage as well.
  if (const auto* g = group.content.get_if<LayerContent::Group>()) write_artboard(h, g->artboard);
  write_text(h, group.vector_mask ? to_string(*group.vector_mask) : std::string("None"));
  return h.finish();
}

}  // namespace group_key

}  // namespace brevanto::gpu::compositor
