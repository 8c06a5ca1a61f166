/*
 * Makes the still pictures a drag needs: the moving layer by itself, and the layers over it
 * flattened into one texture. The first either reads a surface directly with its travelling mask
 * or renders a copy of the document with the other top-level layers hidden. The second starts by
 * choosing ids, hides everything else in another copy, renders that, and keeps ids, rectangle and
 * textures together until the next rebuild. Hiding in the shown document and drawing the overlay
 * both rely on that kept state. The caller's document is never changed by rendering, and a picture
 * that cannot be made becomes one transparent pixel.
 */
#include "interface/tools/transform/layer_images.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "color/blend.hpp"
#include "compose/core/bounds.hpp"
#include "compose/core/buffer.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "compose/flatten/flatten.hpp"
#include "compose/masks/mask.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "raster/surface.hpp"
#include "ui/context.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::transform_tool {

namespace {

// A layer that is no group gives an empty span, so the recursive walks below end at leaves without
// testing the kind.
LayerSpan children(const Layer& l) {
  const auto* g = l.content.get_if<LayerContent::Group>();
  return g != nullptr ? LayerSpan(g->children) : LayerSpan();
}

LayerList* children_mut(Layer& l) {
  auto* g = l.content.get_if<LayerContent::Group>();
  return g != nullptr ? &g->children : nullptr;
}

bool pass_or_normal(const Layer& l) { return l.blend == BlendMode::PassThrough || l.blend == BlendMode::Normal; }

bool listed(std::span<const LayerId> ids, LayerId id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Whether a listed layer lies anywhere below `l` in its group.
bool holds_listed(const Layer& l, std::span<const LayerId> ids) {
  // `l` itself is not tested, so `show_only` has to check it against the list first.
  for (const Layer& c : children(l))
    if (listed(ids, c.id) || holds_listed(c, ids)) return true;
  return false;
}

transform_tex::PreviewImage transparent_pixel() {
  transform_tex::PreviewImage out;
  out.pixels.assign(4, 0);
  return out;
}

transform_tex::PreviewImage from_rgba8(Buffer::Rgba8 rgba, std::uint32_t width, std::uint32_t height) {
  // The byte count is computed in `size_t`, since 40000 × 40000 × 4 would not fit 32 bits. A
  // buffer that disagrees with its stated size is dropped whole.
  if (width == 0 || height == 0 || rgba.width != width || rgba.height != height ||
      rgba.bytes.size() != std::size_t(width) * height * 4)
    return transparent_pixel();
  composite_image(rgba.bytes);
  transform_tex::PreviewImage out;
  out.width = width;
  out.height = height;
  out.pixels = std::move(rgba.bytes);
  return out;
}

}  // namespace

bool contains(LayerId id, const Layer& layer) {
  if (layer.id == id) return true;
  for (const Layer& c : children(layer))
    if (contains(id, c)) return true;
  return false;
}

bool plain(const Layer& layer) {
  // Comes before the kind test: a hidden adjustment or Multiply layer adds nothing to the picture,
  // so it does not stop the overlay.
  if (!layer.visible) return true;
  switch (layer.content.kind()) {
    case LayerContent::Kind::Group: {
      if (!pass_or_normal(layer)) return false;
      const auto c = children(layer);
      return std::all_of(c.begin(), c.end(), [](const Layer& l) { return plain(l); });
    }
    // An adjustment changes what lies beneath it, which here is the moving content, so no fixed
    // image can stand for it.
    case LayerContent::Kind::Adjustment: return false;
    default: return layer.blend == BlendMode::Normal;
  }
}

// With A, B, C (clipped to B), D from bottom to top and A transformed, D is appended first, then B
// and C as one clip group, and the walk ends at A. An id found nowhere lets the walk run on to the
// bottom layer.
void covering(LayerSpan layers, LayerId id, std::vector<LayerId>& out) {
  std::size_t top = layers.size();
  while (top > 0) {
    // The clip group ending at `top`: its base is the highest layer at or below top - 1
    // that is not clipped (the bottom layer always starts one).
    std::size_t base = top - 1;
    while (base > 0 && layers[base].clipped) --base;
    const auto group = layers.subspan(base, top - base);
    if (std::any_of(group.begin(), group.end(), [&](const Layer& l) { return contains(id, l); })) {
      const Layer& only = group.front();
      // The walk goes inside only when the group stands alone. A group with layers clipped to it
      // adds nothing further, and neither does a group that is itself the transformed layer, since
      // its children move with it.
      if (group.size() == 1 && only.id != id && only.content.kind() == LayerContent::Kind::Group && pass_or_normal(only))
        covering(children(only), id, out);
      return;
    }
    // Stops instead of skipping: the overlay lies on top as one image, so it can only hold an
    // unbroken run from the top down. Ids already appended stay in `out`.
    if (!std::all_of(group.begin(), group.end(), [](const Layer& l) { return plain(l); })) return;
    for (const Layer& l : group) out.push_back(l.id);
    top = base;
  }
}

void show_only(LayerList& layers, std::span<const LayerId> ids) {
  for (Layer& l : layers) {
    if (listed(ids, l.id)) continue;
    // A group on the way to a listed layer must stay as it is, because hiding it would hide the
    // listed layer too; only its other children are hidden.
    if (holds_listed(l, ids)) {
      if (LayerList* kids = children_mut(l)) show_only(*kids, ids);
      continue;
    }
    l.visible = false;
  }
}

void composite_image(std::span<std::uint8_t> rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const std::uint32_t a = rgba[i + 3];
    if (a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      // Divides by 255 with rounding, without a division: 200 at alpha 128 gives t = 25728, then
      // (25728 + 100) >> 8 = 100. Running it twice on the same pixels would darken them again.
      const std::uint32_t t = std::uint32_t(rgba[i + c]) * a + 128;
      rgba[i + c] = a == 0 ? 0 : std::uint8_t((t + (t >> 8)) >> 8);
    }
  }
}

Reduction reduction(std::int64_t w, std::int64_t h, std::uint32_t max_side) {
  const std::int64_t longer = std::max<std::int64_t>({w, h, 0}), m = std::max<std::int64_t>(max_side, 1);
  if (longer <= m) return {1, std::uint32_t(std::max<std::int64_t>(w, 1)), std::uint32_t(std::max<std::int64_t>(h, 1))};
  // For 10000 × 3000 and a max side of 4096 the factor is 14095 / 4096 = 3, and the image is 3334
  // × 1000.
  const std::int64_t f = (longer + m - 1) / m;
  return {std::uint64_t(f), std::uint32_t(std::max<std::int64_t>((w + f - 1) / f, 1)),
          std::uint32_t(std::max<std::int64_t>((h + f - 1) / f, 1))};
}

transform_tex::PreviewImage render_image(std::shared_ptr<const Document> doc, const Rect& rect, std::uint32_t max_side) {
  const std::int64_t w = std::max<std::int64_t>(std::int64_t(rect.x1) - rect.x0, 0);
  const std::int64_t h = std::max<std::int64_t>(std::int64_t(rect.y1) - rect.y0, 0);
  if (doc == nullptr || w == 0 || h == 0) return transparent_pixel();
  const Reduction plan = reduction(w, h, max_side);
  if (plan.factor > 1) {
    const RenderResult r = render_reduced_in_bands(doc, rect, plan.width, plan.height, std::nullopt);
    if (!r) return transparent_pixel();
    return from_rgba8(r->to_rgba8(), plan.width, plan.height);
  }
  // Full size: bands of about 8 Mi pixels, one context for all of them.
  const std::int64_t rows = band_rows(w);
  const std::unique_ptr<Ctx> ctx = render_context_for(doc);
  std::vector<std::uint8_t> pixels;
  pixels.reserve(std::size_t(w) * std::size_t(h) * 4);
  // `y` is 64-bit so that `y + rows` cannot overflow near the end of the 32-bit range. Bands span
  // the full width, so appending them in order gives the finished image.
  for (std::int64_t y = rect.y0; y < rect.y1; y += rows) {
    const Rect band{rect.x0, std::int32_t(y), rect.x1, std::int32_t(std::min<std::int64_t>(rect.y1, y + rows))};
    const RenderResult r = render_tiled_with(*doc, band, 256, *ctx);
    if (!r) break;
    const Buffer::Rgba8 b = r->to_rgba8();
    pixels.insert(pixels.end(), b.bytes.begin(), b.bytes.end());
  }
  // `from_rgba8` accepts only the exact size; without the padding, one failed band would lose the
  // rows already rendered.
  pixels.resize(std::size_t(w) * std::size_t(h) * 4, 0);  // a short render padded transparent
  Buffer::Rgba8 all{std::move(pixels), std::uint32_t(w), std::uint32_t(h)};
  return from_rgba8(std::move(all), std::uint32_t(w), std::uint32_t(h));
}

transform_tex::PreviewImage preview_image(const Document& doc, LayerId id, const Surface* override, const Rect& rect,
                                          std::uint32_t max_side) {
  const Layer* l = doc.layer(id);
  if (l == nullptr) return transparent_pixel();
  const Surface* own = override != nullptr ? override
                       : l->content.kind() == LayerContent::Kind::Raster ? l->surface()
                                                                          : nullptr;
  if (own == nullptr) {
    // Rendered alone: the top-level layers hidden except the one holding the layer.
    Document alone = doc;
    for (Layer& top : alone.layers)
      if (!contains(id, top)) top.visible = false;
    return render_image(std::make_shared<const Document>(std::move(alone)), rect, max_side);
  }
  // The mask that travels with the pixels.
  std::optional<transform_tex::MaskRef> mask;
  // `mask` may point at this surface, so it has to live until `read_surface` returns.
  std::optional<Surface> combined;
  const LayerMask* pm = l->mask ? &*l->mask : nullptr;
  const VectorMask* vm = l->vector_mask ? &*l->vector_mask : nullptr;
  // An enabled, unlinked pixel mask also keeps a linked vector mask from being applied.
  if (pm != nullptr && pm->enabled && !pm->linked) {
    // A mask that stays behind travels with nothing.
  } else {
    if (vm != nullptr && vm->enabled && vm->linked) combined = masks::combined_mask(*l, rect);
    if (combined) mask = transform_tex::MaskRef{&*combined, 1.0f};
    else if (pm != nullptr && pm->enabled && pm->linked) mask = transform_tex::MaskRef{&pm->surface, pm->density};
  }
  return transform_tex::read_surface(*own, mask, rect, max_side);
}

// Keeps a pointer to `ctx`, which must outlive this object.
Above_::Above_(ui::Context& ctx, std::string name, const Document& doc, LayerId layer, std::uint32_t max_side)
    : ctx_(&ctx), name_(std::move(name)), max_side_(max_side) {
  rebuild(doc, layer);
}

void Above_::rebuild(const Document& doc, LayerId layer) {
  // `covering` only appends, so ids of an earlier rebuild would otherwise remain.
  ids_.clear();
  covering(doc.layers, layer, ids_);
  Document shown = doc;
  show_only(shown.layers, ids_);
  const Rect canvas{0, 0, std::int32_t(doc.width), std::int32_t(doc.height)};
  std::optional<Rect> u;
  for (const Layer& l : shown.layers) {
    if (!l.visible) continue;
    const Rect b = composite_bounds(l, canvas).value_or(canvas);
    if (b.is_empty()) continue;
    u = u ? Rect::union_(*u, b) : b;
  }
  if (u) u = Rect::intersect(*u, canvas);
  // Dropped before the early return, so that an overlay that has become empty does not go on
  // drawing its old picture.
  textures_.reset();
  rect_.reset();
  if (!u || u->is_empty()) return;
  rect_ = *u;
  textures_ = transform_tex::PreviewTextures::create(*ctx_, name_, render_image(std::make_shared<const Document>(std::move(shown)), *u, max_side_));
}

void hide_listed(LayerList& layers, std::span<const LayerId> ids) {
  for (Layer& l : layers) {
    // A listed group is not searched further, as hiding it hides its children.
    if (listed(ids, l.id)) l.visible = false;
    else if (LayerList* kids = children_mut(l)) hide_listed(*kids, ids);
  }
}

void Above_::hide_in(LayerList& layers) const { hide_listed(layers, ids_); }

void Above_::draw(ui::Ui& ui, const canvas::ViewXform& x) const {
  if (!textures_ || !rect_) return;
  const double scale = std::isfinite(x.scale) && x.scale > 0.0f ? double(x.scale) : 1.0;
  const auto [texture, uv] = textures_->pick(false, scale, 1.0);
  if (texture == 0) return;
  const Rect& r = *rect_;
  const std::array<std::array<float, 2>, 4> corners{{{float(r.x0), float(r.y0)},
                                                     {float(r.x1), float(r.y0)},
                                                     {float(r.x1), float(r.y1)},
                                                     {float(r.x0), float(r.y1)}}};
  // In the same order as `corners`, clockwise from the top left; the two arrays are paired by
  // index.
  const std::array<std::array<float, 2>, 4> uvs{{{0.0f, 0.0f}, {uv[0], 0.0f}, {uv[0], uv[1]}, {0.0f, uv[1]}}};
  const ui::Color32 white{255, 255, 255, 255};
  std::vector<ui::MeshVertex> vertices;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto s = x.to_screen(corners[i]);
    vertices.push_back({{s[0], s[1]}, {uvs[i][0], uvs[i][1]}, white});
  }
  const std::vector<std::uint32_t> idx{0, 1, 2, 0, 2, 3};
  ImDrawList& d = *ui.painter();
  // Every return lies before this push, so it is always matched by the pop.
  d.PushTextureID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)));
  (void)ui::add_mesh(&d, vertices, idx);
  d.PopTextureID();
}

}  // namespace brevanto::interface::transform_tool
