/*
 * Draws vector shapes by rendering them on the processor and painting the result as a texture.
 * Both paint functions look up a cache entry in the interface's temporary memory, compare it with
 * the current inputs and, on a match, repaint the stored texture. Otherwise they free the old
 * texture, build a scaled copy of the shape, compile and render it, convert the floats to
 * premultiplied bytes, upload them and store a new entry. The drag preview has a single slot,
 * while stroke samples have one per id.
 */
#include "interface/tools/vector/samples.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "geom/geom.hpp"
#include "ui/context.hpp"
#include "ui/id.hpp"
#include "ui/memory.hpp"
#include "ui/painter.hpp"
#include "ui/textures.hpp"
#include "vector/shape_render.hpp"

namespace brevanto::interface::shape_stroke_ui {

namespace {

constexpr double kTolerance = 0.01;
constexpr double kLongestPreview = 2048.0;
constexpr double kLongestSample = 1024.0;

// The drag preview's one cache entry.
struct DragCache {
  // 0 when there is nothing to paint: the shape lay outside the clip or the upload was refused.
  std::uint64_t texture = 0;
  // The caller's shape in screen points, not the scaled copy, so that it can be compared with the
  // next call's argument.
  vector::ShapeLayer shape;
  ui::Rect clip;
  // Where the texture goes, in screen points; it covers only the rendered bounds, not the whole
  // clip.
  ui::Rect image;
};

// One stroke sample's cache entry: everything the image depends on.
struct SampleCache {
  std::uint64_t texture = 0;
  std::vector<float> dashes;
  float miter_limit = 0.0f, dash_offset = 0.0f, opacity = 0.0f;
  StrokeAlign align = StrokeAlign::Center;
  StrokeCap cap = StrokeCap::Butt;
  StrokeJoin join = StrokeJoin::Miter;
  float width = 0.0f, height = 0.0f, scale = 0.0f;
  bool closed = false;
  ui::Color32 color;

  // The texture is left out of the comparison because it is the result of the other fields, not an
  // input.
  bool same_key(const SampleCache& o) const {
    return dashes == o.dashes && miter_limit == o.miter_limit && dash_offset == o.dash_offset &&
           opacity == o.opacity && align == o.align && cap == o.cap && join == o.join && width == o.width &&
           height == o.height && scale == o.scale && closed == o.closed && color == o.color;
  }
};

const ui::Id& drag_cache_id() {
  static const ui::Id id = ui::Id::from_salt("shape-stroke-ui.drag-cache");
  return id;
}

// Two samples shown together need different ids: sharing one slot, they would replace each other's
// entry on every pass.
ui::Id sample_cache_id(std::uint64_t id) { return ui::Id::from_salt("shape-stroke-ui.sample").with(id); }

bool finite(ui::Rect r) {
  return std::isfinite(r.min.x) && std::isfinite(r.min.y) && std::isfinite(r.max.x) && std::isfinite(r.max.y);
}

// Uploads a rendered rectangle; 0 when the texture manager refuses it.
std::uint64_t upload(ui::Context& ctx, const std::string& name, std::uint32_t w, std::uint32_t h,
                     const std::vector<std::array<float, 4>>& rgba) {
  const auto id = ctx.textures().load(name, w, h, texture_bytes(rgba), ui::TextureFilter::Linear);
  return id ? *id : 0;
}

constexpr ui::Color32 kWhite{255, 255, 255, 255};

}  // namespace

std::optional<PreviewPlan> preview_plan(ui::Rect clip) {
  if (!finite(clip) || clip.min.x > clip.max.x || clip.min.y > clip.max.y) return std::nullopt;
  // Widened to double before subtracting, so that corners near the limits of float cannot overflow
  // to infinity.
  const double w = double(clip.max.x) - clip.min.x, h = double(clip.max.y) - clip.min.y;
  // The 1.0 inside max keeps an empty clip from dividing by zero, and the outer min prevents
  // enlarging. A 4096 x 1000 clip gives a scale of 0.5 and a raster of 2048 x 500.
  const double s = std::min(kLongestPreview / std::max({w, h, 1.0}), 1.0);
  return PreviewPlan{s, std::uint32_t(std::ceil(s * w)), std::uint32_t(std::ceil(s * h))};
}

// Adding 127 before the division rounds to nearest: 200 at alpha 128 is 25727 / 255, giving 100.
// Alpha 255 returns the channel unchanged.
std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) { return std::uint8_t((unsigned(c) * a + 127u) / 255u); }

std::vector<std::uint8_t> texture_bytes(const std::vector<std::array<float, 4>>& rgba) {
  std::vector<std::uint8_t> out;
  out.reserve(rgba.size() * 4);
  // The finite test comes first because clamp lets NaN through and lround has no defined result
  // for it. Infinity therefore becomes 0 as well, not 255.
  const auto byte = [](float v) {
    return std::uint8_t(std::lround(double(std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f) * 255.0));
  };
  for (const auto& px : rgba) {
    // Alpha is turned into a byte first and the colours are multiplied by that byte, so no colour
    // can exceed its alpha. The pixel {1, 0.5, 0, 0.5} becomes 128, 64, 0, 128.
    const std::uint8_t a = byte(px[3]);
    out.insert(out.end(), {premultiply(byte(px[0]), a), premultiply(byte(px[1]), a), premultiply(byte(px[2]), a), a});
  }
  return out;
}

Painted paint_shape_preview(ui::Context& ctx, ui::Painter& p, const vector::ShapeLayer& shape) {
  const ui::Rect clip = p.clip();
  const std::optional<PreviewPlan> plan = preview_plan(clip);
  if (!plan) return Painted::Nothing;
  ui::Memory& memory = ctx.memory();
  if (const DragCache* c = memory.get_temp<DragCache>(drag_cache_id());
      c != nullptr && c->clip == clip && c->shape == shape) {
    // A remembered empty result also counts as a hit, so a refused upload is not tried again until
    // the shape or the clip changes.
    if (c->texture == 0) return Painted::Cached;
    p.image_rounded(c->texture, c->image, {0.0f, 0.0f}, {1.0f, 1.0f}, kWhite, 0.0f);
    return Painted::Cached;
  }
  const double s = plan->scale;
  vector::ShapeLayer copy = shape;
  // The path is about to change, so anything cached for the original shape must not travel with
  // the copy.
  copy.cache.reset();
  // Maps x to s * (x - clip.min.x), which puts the clip's corner at the raster's origin. With a
  // corner at 100 and a scale of 0.5, point 300 lands on pixel 100.
  copy.path = shape.path.transform(Affine{{s, 0.0, 0.0, s, -s * clip.min.x, -s * clip.min.y}});
  // The transform touches the path only, so the stroke's width has to be scaled separately.
  if (copy.stroke) copy.stroke->width *= float(s);
  const Rect raster{0, 0, std::int32_t(plan->width), std::int32_t(plan->height)};
  const CompiledShape compiled = CompiledShape::create(copy, raster, kTolerance);
  DragCache next{0, shape, clip, {}};
  if (DragCache* old = memory.get_temp<DragCache>(drag_cache_id()); old != nullptr && old->texture != 0) {
    (void)ctx.textures().free(old->texture);
    old->texture = 0;
  }
  // Cut to the raster, so the part of the shape outside the clip is neither rendered nor uploaded.
  const Rect bounds = compiled.bounds ? Rect::intersect(*compiled.bounds, raster) : Rect{};
  if (bounds.is_empty()) {
    // Remembered too, so that an unchanged shape outside the clip costs a comparison only.
    memory.insert_temp(drag_cache_id(), std::move(next));
    // Only the first pass reports Nothing; the same input afterwards matches the stored entry and
    // reports Cached.
    return Painted::Nothing;
  }
  next.texture = upload(ctx, "shape-drag", std::uint32_t(bounds.width()), std::uint32_t(bounds.height()),
                        compiled.render_rgba(bounds));
  // Undoes the transform above to place the image in points: pixel 100 at a scale of 0.5 and a
  // corner of 100 returns to 300.
  next.image = {{float(clip.min.x + bounds.x0 / s), float(clip.min.y + bounds.y0 / s)},
                {float(clip.min.x + bounds.x1 / s), float(clip.min.y + bounds.y1 / s)}};
  if (next.texture != 0) p.image_rounded(next.texture, next.image, {0.0f, 0.0f}, {1.0f, 1.0f}, kWhite, 0.0f);
  memory.insert_temp(drag_cache_id(), std::move(next));
  return Painted::Rendered;
}

namespace editor {

Painted paint_sample(ui::Context& ctx, ui::Painter& p, ui::Rect rect, std::uint64_t id, const StrokeOptions& o,
                     bool closed, ui::Color32 color) {
  // An inverted rectangle has a negative width or height and is turned away by the same size test.
  if (!finite(rect) || !(rect.width() >= 2.0f) || !(rect.height() >= 2.0f)) return Painted::Nothing;
  const float ppp = ctx.pixels_per_point();
  const float display = std::isfinite(ppp) ? std::clamp(ppp, 0.5f, 4.0f) : 1.0f;
  const float w = rect.width(), h = rect.height();
  // Pixels per point. At density 2 a 200 x 40 sample keeps 2 and renders 400 x 80; one 800 points
  // wide drops to 1.28 to stay at 1024 pixels.
  const float s = std::min(display, float(kLongestSample / std::max(w, h)));
  SampleCache key;
  key.dashes = o.dashes;
  key.miter_limit = o.miter_limit;
  key.dash_offset = o.dash_offset;
  key.opacity = o.opacity;
  // Fixed to Center for a line, so changing the alignment does not render line samples again.
  key.align = closed ? o.align : StrokeAlign::Center;
  key.cap = o.cap;
  key.join = o.join;
  key.width = w;
  key.height = h;
  key.scale = s;
  key.closed = closed;
  key.color = color;
  ui::Memory& memory = ctx.memory();
  const ui::Id slot = sample_cache_id(id);
  if (SampleCache* c = memory.get_temp<SampleCache>(slot)) {
    if (c->same_key(key)) {
      if (c->texture != 0) p.image_rounded(c->texture, rect, {0.0f, 0.0f}, {1.0f, 1.0f}, kWhite, 0.0f);
      return Painted::Cached;
    }
    if (c->texture != 0) (void)ctx.textures().free(c->texture);
    c->texture = 0;
  }
  // The sample's path in points from the rectangle's corner, scaled to raster pixels.
  vector::Subpath sub;
  // All three points of the knot coincide, which makes the segments between corners straight.
  const auto corner = [&](double x, double y) {
    const brevanto::Point q{x * s, y * s};
    return vector::Knot{q, q, q, false};
  };
  if (closed) {
    const double x0 = 12.0, y0 = 12.0, x1 = w - 12.0, y1 = h - 12.0;
    sub.closed = true;
    sub.knots = {corner(x0, y0), corner(x1, y0), corner(x1, y1), corner(x0, y1)};
  } else {
    sub.knots = {corner(4.0, h / 2.0), corner(w - 4.0, h / 2.0)};
  }
  vector::ShapeLayer shape;
  shape.path.subpaths.push_back(std::move(sub));
  vector::ShapeStroke stroke;
  // Scaled like the path, so the stroke stays 2.5 points wide on screen: 5 pixels at a scale of 2.
  stroke.width = 2.5f * s;
  stroke.paint = Fill{Fill::Solid{Color{ColorMode::Rgb, {color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, 0.0f}, 1.0f}}};
  stroke.opacity = o.opacity;
  stroke.miter_limit = o.miter_limit;
  stroke.dash_offset = o.dash_offset;
  stroke.dashes = o.dashes;
  // The casts carry over the raw values, so the interface's cap, join and alignment enums must
  // keep the same numbering as the vector ones.
  stroke.cap = vector::LineCap(std::uint8_t(o.cap));
  stroke.join = vector::LineJoin(std::uint8_t(o.join));
  stroke.align = vector::StrokeAlign(std::uint8_t(key.align));
  // A draft the engine would refuse (a dash pattern with no length, numbers that are not
  // finite) is not rendered: the popup says what is wrong instead.
  if (!stroke.validate()) return Painted::Nothing;
  shape.stroke = std::move(stroke);
  const std::uint32_t rw = std::max(std::uint32_t(std::ceil(s * w)), 1u), rh = std::max(std::uint32_t(std::ceil(s * h)), 1u);
  const Rect raster{0, 0, std::int32_t(rw), std::int32_t(rh)};
  const CompiledShape compiled = CompiledShape::create(shape, raster, kTolerance);
  // The whole raster is rendered, unlike the drag preview, so the texture can be stretched over
  // exactly `rect`.
  key.texture = upload(ctx, "stroke-sample-" + std::to_string(id), rw, rh, compiled.render_rgba(raster));
  if (key.texture != 0) p.image_rounded(key.texture, rect, {0.0f, 0.0f}, {1.0f, 1.0f}, kWhite, 0.0f);
  memory.insert_temp(slot, std::move(key));
  return Painted::Rendered;
}

}  // namespace editor

}  // namespace brevanto::interface::shape_stroke_ui
