// "edit.transform": the handler, its registry row, the lock rule and the per-kind layer
// transform.
#include "engine/commands/transform/transform_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <variant>

#include "algo/transform/warp.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/editing/canvas_geom.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/commands/image/image_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/editing/smart_place.hpp"
#include "engine/editing/transform_bounds.hpp"
#include "engine/commands/transform/transform_records.hpp"
#include "engine/commands/vector/path_more.hpp"
#include "engine/editing/shape_geometry.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "vector/shape_render.hpp"

namespace brevanto::transform_cmds {

namespace {

using channel_cmds::Target;
using Result = std::expected<json::Value, EngineError>;

// Named in every invalid-parameter refusal raised here, unless a caller of the gray checks passes
// its own command id.
constexpr std::string_view kId = "edit.transform";
constexpr double kReach = 1048576.0;  // the warp's own bound on a destination (2^20)

// `run` tries "quad" before "matrix", so a call that passes both follows the quad. The frame
// shapes the mapping only for a quad; with a matrix it is just echoed in the answer.
constexpr std::string_view kSummary =
    "{\"layer\":id?,\"rect\":[x0,y0,x1,y1]? (source frame; default = layer content ∩ selection),"
    "\"quad\":[[x,y]×4]? (where the frame's corners go, clockwise from top-left),"
    "\"matrix\":[a,b,c,d,e,f]? (affine alternative),"
    "\"interpolation\":\"bicubic|bilinear|nearest\"=\"bicubic\","
    "\"target\":\"pixels\"|\"mask\"|\"quickMask\"|{\"channel\":i}=Channels panel target (an unlinked mask, an alpha "
    "channel or the Quick Mask transforms alone; a linked mask moves with its layer)}";

EngineError bad(std::string_view message) { return EngineError::invalid_params(kId, message); }

// Refuses a warp whose destination would exceed the resampling budget of Image Size (the
// warp itself would try to fill it, tile by tile, before any allocation failed).
std::expected<void, EngineError> within_budget(const Surface& s, const Rect& r, const Homography& h,
                                               std::string_view id = kId) {
  // An empty source has nothing to resample, so it passes whatever the mapping is.
  if (r.is_empty()) return {};
  const EngineError beyond =
      EngineError::invalid_params(id, "the transform moves the content beyond 1048576 px from the canvas");
  // The box starts inside out, so the first mapped corner sets all four sides.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& [x, y] : std::array<std::array<double, 2>, 4>{
           {{double(r.x0), double(r.y0)}, {double(r.x1), double(r.y0)}, {double(r.x1), double(r.y1)}, {double(r.x0), double(r.y1)}}}) {
    // The destination is measured as the bounding box of the four mapped corners. A 100×50 rect at
    // the origin, scaled by 2 and moved by 10, gives x from 10 to 210 and y from 10 to 110.
    const auto p = h.map(x, y);
    // A corner at infinity (or not a number) leaves the warp no destination: it would drop
    // every pixel, so it is refused like a box beyond the reach.
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return std::unexpected(beyond);
    x0 = std::min(x0, p[0]), y0 = std::min(y0, p[1]), x1 = std::max(x1, p[0]), y1 = std::max(y1, p[1]);
  }
  // The box cut to the warp's reach; a box wholly beyond it would leave the layer empty
  // (every pixel dropped), so that is refused instead of reported as done.
  const auto side = [](double lo, double hi) -> std::uint64_t {
    // Both ends are cut to the reach before the cast, so the difference fits the integer: at most
    // 2097152, plus 2 for a pixel of margin at each end. From 10.2 to 20.5 gives 10 and 21, so 13.
    // From 2000000 to 2000100 gives a = 2000000 and b = 1048576, so 0, which means wholly outside.
    const double a = std::floor(std::max(lo, -kReach)), b = std::ceil(std::min(hi, kReach));
    return b > a ? static_cast<std::uint64_t>(b - a + 2) : 0;
  };
  const std::uint64_t w = side(x0, x1), hgt = side(y0, y1);
  if (w == 0 || hgt == 0) return std::unexpected(beyond);
  return image_cmds::check_resample_budget(id, s.format.sample, s.format.mode, w, hgt, "");
}

// The warp of a layer's pixels in bands of tile rows, the cancel read between them and the
// share of tiles done reported after each; with `kept`, only the pixels inside it, stored with
// its corner at (0, 0).
std::expected<Surface, EngineError> warp_checked(const Surface& s, const Rect& r, const Homography& h,
                                                 transform::Interp interp, const Interrupt& interrupt,
                                                 const std::optional<Rect>& kept = std::nullopt) {
  // The check runs first, so a refused destination costs no warp and leaves the source as it was.
  if (auto ok = within_budget(s, r, h); !ok) return std::unexpected(std::move(ok.error()));
  // The last argument asks for the result to be stored from the corner of `kept`; without `kept`
  // there is no clip for it to act on.
  return warp_surface(s, r, h, interp, &interrupt, kept, true);
}

// The one-channel warps by the same bands.
std::expected<Surface, EngineError> warp_gray_checked(const Surface& s, const Homography& h, transform::Interp i,
                                                      const Interrupt& interrupt) {
  if (auto ok = within_budget(s, s.content_bounds(), h); !ok) return std::unexpected(std::move(ok.error()));
  return warp_gray(s, h, i, interrupt);
}

// The selected variant measures content and selection together. The lifted part carries coverage
// as well as value, so a selected area holding just the plane's default value moves too and must
// count towards the destination.
std::expected<Surface, EngineError> warp_gray_selected_checked(const Surface& s, const Surface& sel,
                                                               const Homography& h, transform::Interp i,
                                                               const Interrupt& interrupt) {
  if (auto ok = within_budget(s, Rect::union_(s.content_bounds(), sel.content_bounds()), h); !ok)
    return std::unexpected(std::move(ok.error()));
  return warp_gray_selected(s, sel, h, i, interrupt);
}

// The one plane a target other than the pixels names (null for the pixels and for a linked
// mask, which moves with them).
std::expected<const Surface*, EngineError> lone_of(const Document& doc, std::optional<LayerId> layer, const Target& t) {
  // A linked mask answers null, which sends `run` down the layer route, where the mask is warped
  // along with the content. A missing layer, or one without a mask, falls through to the channel
  // lookup.
  if (t.kind == Target::Kind::Mask && layer)
    if (const Layer* l = doc.layer(*layer); l != nullptr && l->mask && l->mask->linked) return nullptr;
  return channel_cmds::channel_plane_of(doc, layer, t);
}

// The lock rule: whether a layer with these inherited locks refuses a transform. The
// Background layer's own position lock does not count (it is converted first).
bool locked(const Layer& l, const Locks& inherited) {
  // The Background is recognised by name and position lock together. A layer called "Sky" with its
  // position locked is refused, while "Background" with the same lock passes. An inherited
  // position lock, or the lock on everything, still stops the Background.
  const bool background = l.locks.position && l.name == "Background";
  const bool position = inherited.position || (!background && l.locks.position);
  // Transparency, pixel and artboard locks do not stop a transform.
  return l.locks.all || inherited.all || position;
}

// `position` and `all` are left out on purpose of the walk: both walks below call this just after
// `locked` has let the layer through, so neither can be set there, except the Background's own
// position lock, which does not count. A new caller has to test the parent first in the same way.
Locks passed_on(const Layer& l, const Locks& inherited) {
  Locks out;
  out.transparency = l.locks.transparency || inherited.transparency;
  out.pixels = l.locks.pixels || inherited.pixels;
  out.artboard = l.locks.artboard || inherited.artboard;
  return out;
}

Homography as_matrix(const Affine& a) {
  // An Affine holds [a, b, c, d, e, f] with x' = a·x + c·y + e and y' = b·x + d·y + f, while the
  // homography is stored row by row, hence the reordering. [2, 0, 0, 3, 10, 20] becomes the rows 2
  // 0 10, 0 3 20 and 0 0 1, and takes (1, 1) to (12, 23).
  return Homography{{a.m[0], a.m[2], a.m[4], a.m[1], a.m[3], a.m[5], 0.0, 0.0, 1.0}};
}

// Moves what one layer holds itself; masks and children are left to `transform_layer`. `h` and
// `affine` are the same mapping: pixels go through `h`, models use `affine` when there is one.
// Text and smart objects change their model before their cached pixels are warped, so an error can
// leave the layer partly moved and the caller should not keep it.
std::expected<void, EngineError> transform_content(const Surface* selection, Layer& layer, const Homography& h,
                                                   const std::optional<Affine>& affine, transform::Interp interp,
                                                   const Interrupt& interrupt, const std::optional<Rect>& kept) {
  switch (layer.content.kind()) {
    case LayerContent::Kind::Raster: {
      Surface& px = layer.content.get<Surface>();
      // Taken before any split, so with a selection the lifted part is warped from the bounds of
      // the whole content, which enclose it.
      const Rect src = px.content_bounds();
      if (selection == nullptr) {
        auto w = warp_checked(px, src, h, interp, interrupt, kept);
        if (!w) return std::unexpected(std::move(w.error()));
        px = std::move(*w);
        return {};
      }
      // With a selection the pixels are parted into a lifted piece and a remainder; the piece
      // alone is warped and then laid over the remainder. The layer's own surface is replaced only
      // at the end, so a failed split or warp leaves it alone.
      auto split = split_selected(px, *selection);
      if (!split) return std::unexpected(std::move(split.error()));
      auto w = warp_checked(split->first, src, h, interp, interrupt, kept);
      if (!w) return std::unexpected(std::move(w.error()));
      composite_over(split->second, *w);
      split->second.prune();
      px = std::move(split->second);
      return {};
    }
    case LayerContent::Kind::Text: {
      // A text layer stores its placement as an Affine, which has no room for projective terms.
      if (!affine)
        return std::unexpected(
            EngineError::failed("Distort and Perspective need rasterized type (Type › Rasterize Type Layer)"));
      TextLayer& t = layer.content.get<TextLayer>();
      // The new mapping comes after the one the type already has. With type scaled by 2 and a move
      // of 10, x = 5 lands on 20, not on 30 as the reverse order would give.
      t.transform = t.transform.then(*affine);
      // The type engine is not part of this build: its rendered pixels move with it.
      if (t.cache) {
        auto w = warp_checked(*t.cache, t.cache->content_bounds(), h, interp, interrupt);
        if (!w) return std::unexpected(std::move(w.error()));
        t.cache = std::move(*w);
      }
      return {};
    }
    case LayerContent::Kind::Shape: {
      ShapeLayer& shape = layer.content.get<ShapeLayer>();
      // The shape's rendered pixels are not warped here; `refresh_text` draws them again from the
      // changed model, so a caller has to run it afterwards.
      if (affine) {
        vector_cmds::transform_shape(shape, *affine);
        return {};
      }
      // The path is mapped into a separate value first, so a failure leaves the shape untouched.
      auto mapped = vector_cmds::more::map_path(shape.path, h);
      if (!mapped) return std::unexpected(std::move(mapped.error()));
      shape.path = std::move(*mapped);
      // `live` and `psd_raw` were stored for the outline before the distortion, so they are
      // dropped once the path has been replaced.
      shape.live.reset();
      shape.psd_raw = {};
      return {};
    }
    case LayerContent::Kind::Smart: {
      SmartObject& so = layer.content.get<SmartObject>();
      if (affine) {
        smart_cmds::transform_placement(so, *affine);
      } else {
        // `h` stands on the left so that the placement already there applies first and the new
        // mapping second. An object that has no perspective yet starts from its affine transform
        // written as a matrix.
        smart_cmds::set_placement(so, Homography::mul(h, so.perspective ? *so.perspective : as_matrix(so.transform)));
      }
      // The cached pixels have to be moved here, because `refresh_text` does not render smart
      // objects.
      if (so.cache) {
        auto w = warp_checked(*so.cache, so.cache->content_bounds(), h, interp, interrupt);
        if (!w) return std::unexpected(std::move(w.error()));
        so.cache = std::move(*w);
      }
      // The filter mask follows the object with no regard to its being a mask that could be
      // unlinked; it is warped as a one-channel plane over its own default value.
      if (so.filter_mask) {
        auto w = warp_gray_checked(so.filter_mask->surface, h, interp, interrupt);
        if (!w) return std::unexpected(std::move(w.error()));
        so.filter_mask->surface = std::move(*w);
      }
      return {};
    }
    // These hold no pixels of their own to move. A group's children are reached by the walk, and
    // adjustment and fill layers change through their linked masks.
    case LayerContent::Kind::Group:
    case LayerContent::Kind::Adjustment:
    case LayerContent::Kind::Fill:
      return {};
  }
  return {};
}

}  // namespace

std::expected<Surface, EngineError> warp_gray_within_budget(const Surface& surface, const Homography& h,
                                                            transform::Interp interp, std::string_view id) {
  // The command `id` travels into the check, so the refusal names the command that asked and not
  // this one.
  if (auto ok = gray_within_budget(surface, h, id); !ok) return std::unexpected(std::move(ok.error()));
  return warp_gray(surface, h, interp);
}

std::expected<void, EngineError> gray_within_budget(const Surface& surface, const Homography& h, std::string_view id) {
  return within_budget(surface, surface.content_bounds(), h, id);
}

std::expected<void, EngineError> transform_plane(Document& doc, std::optional<LayerId> layer, const Target& target,
                                                 const Surface* selection, const Homography& h,
                                                 transform::Interp interp, const Interrupt& interrupt) {
  // The result points at a surface inside `doc`, so the assignment at the end changes the document
  // itself.
  auto surf = channel_cmds::target_surface(doc, layer, target);
  if (!surf) return std::unexpected(std::move(surf.error()));
  // A target that resolves without error can still have no surface, which is reported here before
  // the pointer is used.
  if (*surf == nullptr) return std::unexpected(EngineError::failed("nothing to transform"));
  auto w = selection != nullptr ? warp_gray_selected_checked(**surf, *selection, h, interp, interrupt)
                                : warp_gray_checked(**surf, h, interp, interrupt);
  if (!w) return std::unexpected(std::move(w.error()));
  **surf = std::move(*w);
  return {};
}

std::optional<std::string> has_layer(const Session& s) {
  // A returned string is the reason the command is disabled; no value means it is enabled.
  if (!active_layer_of(s)) return std::string("no active layer");
  return std::nullopt;
}

std::expected<const Surface*, EngineError> lone_target(const Document& doc, std::optional<LayerId> layer,
                                                       const json::Value& params) {
  // Works from the document and the parameters alone. `run` goes further and may take the plane
  // targeted in the Channels panel when neither a target nor a layer is given.
  return lone_of(doc, layer, channel_cmds::target_of(params));
}

Locks group_locks(const Document& doc, LayerId layer) {
  const auto path = doc.path_of(layer);
  // An unknown layer and a top-level one both answer with clear locks. Otherwise the last index is
  // cut off to reach the enclosing group: the path 2, 0, 1 asks for the locks at 2, 0.
  if (!path || path->size() <= 1) return Locks{};
  return doc.locks_at(Document::IndexPath(path->begin(), path->end() - 1));
}

bool locked_for_transform(const Document& doc, LayerId layer) {
  const Layer* l = doc.layer(layer);
  // An unknown layer counts as not locked; the caller has to report the missing id itself.
  if (l == nullptr) return false;
  std::vector<std::pair<const Layer*, Locks>> work{{l, group_locks(doc, layer)}};
  while (!work.empty()) {
    // The entry is copied out, not bound by reference, since the next line destroys it. Taking
    // from the back visits siblings in reverse, which does not matter for a yes or no answer.
    const auto [cur, inherited] = work.back();
    work.pop_back();
    if (locked(*cur, inherited)) return true;
    if (const auto* g = cur->content.get_if<LayerContent::Group>())
      for (const Layer& child : g->children) work.emplace_back(&child, passed_on(*cur, inherited));
  }
  return false;
}

bool refuses_transform(const Layer& layer, const Locks& inherited) { return locked(layer, inherited); }

Locks locks_for_children(const Layer& layer, const Locks& inherited) { return passed_on(layer, inherited); }

std::expected<void, EngineError> walk_transformed(
    Layer& layer, const Locks& inherited, const std::function<std::expected<void, EngineError>(Layer&, bool top)>& each) {
  // Groups are walked from an explicit work list, children in stored order.
  std::vector<std::pair<Layer*, Locks>> work{{&layer, inherited}};
  // True for the first call of `each` only, which is how the callback tells the starting layer
  // from its descendants.
  bool top = true;
  while (!work.empty()) {
    auto [l, locks] = work.front();
    work.erase(work.begin());
    // The conversion comes before the lock test, so the cleared position lock cannot refuse the
    // layer. It also changes the layer even if the test then fails, which is why `run` tries the
    // walk on a copy first.
    if (l->locks.position && l->name == "Background") {
      l->locks.position = false;
      l->locks.transparency = false;
      l->name = "Layer 0";
    }
    if (locked(*l, locks)) return std::unexpected(EngineError::failed("layer \"" + l->name + "\" is locked"));
    // `each` runs before the children are queued, so it may change its own layer freely. It must
    // not add, remove or move layers still waiting, because the list holds plain pointers to them.
    if (auto r = each(*l, std::exchange(top, false)); !r) return r;
    if (auto* g = l->content.get_if<LayerContent::Group>()) {
      const Locks down = passed_on(*l, locks);
      std::size_t at = 0;
      // Children go to the front of the list, in order, ahead of what already waits. For a group G
      // holding A, a group B with C inside, and D, the visits are G, A, B, C, D.
      for (Layer& child : g->children) work.insert(work.begin() + static_cast<std::ptrdiff_t>(at++), {&child, down});
    }
  }
  return {};
}

std::optional<Affine> affine_form(const Homography& h) {
  const auto& m = h.m;
  // Written as a negated "both small" so that a term that is not a number also counts as
  // projective.
  if (!(std::fabs(m[6]) < 1e-12 && std::fabs(m[7]) < 1e-12)) return std::nullopt;
  // Scaling all nine terms of a homography leaves the mapping the same, so dividing by the last
  // one brings it to the affine form. The rows 2 0 10, 0 2 20 and 0 0 2 give [1, 0, 0, 1, 5, 10],
  // a plain move by (5, 10).
  return Affine{{m[0] / m[8], m[3] / m[8], m[1] / m[8], m[4] / m[8], m[2] / m[8], m[5] / m[8]}};
}

// This count divides the progress in `transform_layer`, so it must cover the same layers as
// `walk_transformed`. The starting layer is counted, so the result is at least 1.
std::size_t walked_layers(const Layer& layer) {
  std::size_t n = 0;
  std::vector<const Layer*> work{&layer};
  while (!work.empty()) {
    const Layer* l = work.back();
    work.pop_back();
    ++n;
    if (const auto* g = l->content.get_if<LayerContent::Group>())
      for (const Layer& child : g->children) work.push_back(&child);
  }
  return n;
}

std::expected<void, EngineError> transform_layer(const Surface* selection, const Locks& inherited, Layer& layer,
                                                 const Homography& h, const std::optional<Affine>& affine,
                                                 transform::Interp interp, const Interrupt& interrupt,
                                                 const std::optional<Rect>& kept) {
  const std::size_t total = walked_layers(layer);
  std::size_t done = 0;
  float reported = 0.0f;
  // The callback handles one layer completely, content first and then its linked masks, before the
  // walk goes on. Layers already moved are not rolled back when a later one fails or the walk is
  // cancelled.
  return walk_transformed(layer, inherited, [&](Layer& l, bool top) -> std::expected<void, EngineError> {
    if (interrupt.stop_requested()) return std::unexpected(EngineError::cancelled());
    const auto kind = l.content.kind();
    // Only the starting layer can be split by the selection. For adjustment and fill layers it
    // matters just to the linked mask, as their content does not move. Text, shapes, smart objects
    // and everything inside a group move whole.
    const bool uses_selection =
        top && (kind == LayerContent::Kind::Raster || kind == LayerContent::Kind::Adjustment ||
                kind == LayerContent::Kind::Fill);
    const Surface* sel = uses_selection ? selection : nullptr;
    // This layer's bands fill its share of the walk; a report is passed on only when it
    // raises the fraction (the last band's and the layer's own coincide).
    const double first = static_cast<double>(done);
    // With 4 layers in the walk and 1 finished, a half-done band report of 0.5 becomes (1 + 0.5) /
    // 4 = 0.375.
    const Interrupt share{interrupt.cancelled, [&interrupt, &reported, first, total](float f) {
                            const float at = static_cast<float>((first + static_cast<double>(f)) /
                                                                static_cast<double>(total));
                            if (at <= reported) return;
                            reported = at;
                            interrupt.report(at);
                          }};
    if (auto c = transform_content(sel, l, h, affine, interp, share, kept); !c) return c;
    // An unlinked mask stays where it is while the content moves beneath it.
    if (l.mask && l.mask->linked) {
      // The linked mask's bands read the cancel too; their reports fall within the share
      // the content already reported, so they pass nothing on.
      const Surface& m = l.mask->surface;
      // The mask follows the same selection as the content, so a partly moved layer takes along
      // just the matching part of its mask.
      auto w = sel != nullptr ? warp_gray_selected_checked(m, *sel, h, interp, share)
                              : warp_gray_checked(m, h, interp, share);
      if (!w) return std::unexpected(std::move(w.error()));
      l.mask->surface = std::move(*w);
    }
    // A vector mask is a path and has no selected part, so it is mapped whole even when the
    // selection limits the pixels.
    if (l.vector_mask && l.vector_mask->linked) {
      if (affine) {
        l.vector_mask->path = l.vector_mask->path.transform(*affine);
      } else {
        auto mapped = vector_cmds::more::map_path(l.vector_mask->path, h);
        if (!mapped) return std::unexpected(std::move(mapped.error()));
        l.vector_mask->path = std::move(*mapped);
      }
    }
    // The layer counts as done only after its masks. This is also where a group or another layer
    // without pixels of its own moves the progress on.
    const float at = static_cast<float>(static_cast<double>(++done) / static_cast<double>(total));
    if (at > reported) {
      reported = at;
      interrupt.report(at);
    }
    return {};
  });
}

// To be run after `transform_layer` has succeeded, as it draws from the models that call has
// changed. The order of the visits is free, since each layer is drawn on its own.
void refresh_text(const Document& doc, Layer& layer) {
  std::vector<Layer*> work{&layer};
  while (!work.empty()) {
    Layer* l = work.back();
    work.pop_back();
    if (l->content.kind() == LayerContent::Kind::Shape) {
      ShapeLayer& shape = l->content.get<ShapeLayer>();
      // The shape is rendered against the whole canvas rectangle, not against its old cached
      // bounds, which no longer match the moved path.
      shape.cache = render_shape(shape, canvas_geom::render_format(doc),
                                         Rect{0, 0, static_cast<std::int32_t>(doc.width), static_cast<std::int32_t>(doc.height)});
    } else if (l->content.kind() == LayerContent::Kind::Text) {
      // The service is optional; when none is registered, the text keeps the cached pixels that
      // were warped with it.
      if (const auto refresh = commands::family_services().refresh_text) refresh(doc, *l);
    } else if (auto* g = l->content.get_if<LayerContent::Group>()) {
      for (Layer& child : g->children) work.push_back(&child);
    }
    // Smart objects keep the pixels transform_layer moved with them: the smart-object
    // renderer is not part of this build; so does text without the text layout service.
  }
}

namespace {

// Other families get the transform without a selection, an interrupt or inherited locks. The
// layer's own locks and those inside it still refuse, but a caller that cares about enclosing
// groups has to check them itself.
std::expected<void, EngineError> transform_and_refresh(const Document& doc, Layer& layer, const Homography& h,
                                                       const std::optional<Affine>& affine,
                                                       transform::Interp interp) {
  if (auto done = transform_layer(nullptr, Locks{}, layer, h, affine, interp); !done) return done;
  refresh_text(doc, layer);
  return {};
}

}  // namespace

void provide(commands::FamilyServices& services) { services.transform_layer = &transform_and_refresh; }

namespace {

// "rect": exactly four elements, numbers as given and anything else as 0.
std::optional<std::array<double, 4>> rect_of(const std::optional<json::Value>& v) {
  const json::Array* a = v ? v->if_array() : nullptr;
  // A missing or malformed rect is not an error; `run` then works out the default frame as if none
  // had been passed.
  if (a == nullptr || a->size() != 4) return std::nullopt;
  std::array<double, 4> r{};
  for (std::size_t i = 0; i < 4; ++i)
    if (const auto* n = (*a)[i].if_number()) r[i] = n->as_f64();
  return r;
}

// "quad": exactly four points, each an array starting with two numbers.
std::optional<Quad> quad_of(const std::optional<json::Value>& v) {
  const json::Array* a = v ? v->if_array() : nullptr;
  // A malformed quad counts as absent, so `run` goes on to "matrix" and refuses only if that is
  // missing as well.
  if (a == nullptr || a->size() != 4) return std::nullopt;
  Quad q{};
  for (std::size_t i = 0; i < 4; ++i) {
    const json::Array* p = (*a)[i].if_array();
    if (p == nullptr || p->size() < 2 || (*p)[0].if_number() == nullptr || (*p)[1].if_number() == nullptr)
      return std::nullopt;
    q[i] = {(*p)[0].if_number()->as_f64(), (*p)[1].if_number()->as_f64()};
  }
  return q;
}

// Everything before the job only reads the document, so a refusal up to that point changes
// nothing. The mapping is fixed here, and the job applies that one mapping to the layer or plane
// and then to the selection.
Result run(Session& s, const TransformParams& p) {
  // 1. Without "target" and "layer", the Channels panel's alpha channel or Quick Mask.
  Target target = p.target.value;
  // Naming either a target or a layer switches the panel off, so explicit parameters are not
  // redirected to a channel.
  if (!p.target.given && !p.layer.given)
    if (const std::optional<Target> panel = channel_cmds::targeted_plane(s)) target = *panel;
  // 2-5. The document, the layer, the lone target.
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  std::optional<LayerId> layer = p.layer.value ? p.layer.value : st->active_layer;
  auto lone = lone_of(doc, layer, target);
  if (!lone) return std::unexpected(std::move(lone.error()));
  const bool lone_alone = target.kind == Target::Kind::Alpha || target.kind == Target::Kind::QuickMask;
  // Alpha channels and the Quick Mask belong to the document, so the layer id is dropped and no
  // active layer is required.
  if (lone_alone) layer.reset();
  else if (!layer) return std::unexpected(EngineError::failed("no active layer"));
  // 6. The frame.
  std::array<double, 4> frame{};
  if (const auto r = rect_of(p.rect)) {
    frame = *r;
  } else {
    Rect d;
    if (*lone != nullptr) {
      d = (*lone)->content_bounds();
      // A plane holding nothing but its default value has empty bounds, so the whole canvas stands
      // in for it and the selection then narrows that. On an 800×600 canvas with (100, 50) to
      // (300, 200) selected, the frame is exactly that selection.
      if (d.is_empty()) d = Rect{0, 0, static_cast<std::int32_t>(doc.width), static_cast<std::int32_t>(doc.height)};
      if (doc.selection) d = Rect::intersect(d, doc.selection->content_bounds());
      if (d.is_empty()) d = Rect{};
    } else {
      const Layer* l = doc.layer(*layer);
      if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*layer));
      d = transform_bounds(doc, *l);
    }
    if (d.is_empty()) return std::unexpected(EngineError::failed("nothing to transform"));
    frame = {double(d.x0), double(d.y0), double(d.x1), double(d.y1)};
  }
  // 7. The mapping: "quad" first, then "matrix".
  Homography h;
  if (const auto q = quad_of(p.quad)) {
    // The frame's corners are sent to the four given points. The frame [0, 0, 100, 100] with the
    // quad (10, 10), (210, 10), (210, 210), (10, 210) is a scale by 2 and a move by 10, so (50,
    // 50) lands on (110, 110).
    const auto built = Homography::rect_to_quad(frame[0], frame[1], frame[2], frame[3], *q);
    if (!built) return std::unexpected(bad("degenerate quad"));
    if (!built->inverse()) return std::unexpected(bad("the transform collapses the layer"));
    h = *built;
  } else if (const json::Array* m = p.matrix ? p.matrix->if_array() : nullptr) {
    std::vector<double> n;
    // Entries that are not numbers are skipped before the count, so six entries with one string
    // among them leave five and are refused.
    for (const json::Value& e : *m)
      if (const auto* num = e.if_number()) n.push_back(num->as_f64());
    if (n.size() != 6) return std::unexpected(bad("matrix must be [a, b, c, d, e, f]"));
    h = Homography{{n[0], n[2], n[4], n[1], n[3], n[5], 0.0, 0.0, 1.0}};
    // Without an inverse the mapping flattens the plane onto a line or a point. [1, 2, 2, 4, 0, 0]
    // has 1·4 − 2·2 = 0 and is refused.
    if (!h.inverse()) return std::unexpected(bad("the transform collapses the layer"));
  } else {
    return std::unexpected(bad("pass `quad` (where the rect's corners go) or `matrix`"));
  }
  // 8-9. The affine form and the interpolation.
  const std::optional<Affine> affine = affine_form(h);
  // A value that is missing or not a string means bicubic.
  const std::string* name = p.interpolation ? p.interpolation->if_string() : nullptr;
  const transform::Interp interp = transform::parse_interp(name != nullptr ? std::string_view(*name) : "bicubic");
  // 10. Refusals that need no pixels answer now, before a job starts: a locked layer
  //     (the walk itself, on a copy that shares the tiles) and a main surface whose
  //     destination would exceed the budget.
  const bool is_lone = *lone != nullptr;
  if (is_lone) {
    const Surface& plane = **lone;
    // The same area that the selected warp measures later in the job, so both checks judge the
    // same destination.
    const Rect from = doc.selection ? Rect::union_(plane.content_bounds(), doc.selection->content_bounds())
                                    : plane.content_bounds();
    if (auto ok = within_budget(plane, from, h); !ok) return std::unexpected(std::move(ok.error()));
  } else {
    const Layer* l = doc.layer(*layer);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*layer));
    // The walk renames a Background and clears its locks, so it runs on a copy to keep the
    // document unchanged until the job.
    Layer dry = *l;
    auto walked = walk_transformed(dry, group_locks(doc, *layer),
                                   [](Layer&, bool) -> std::expected<void, EngineError> { return {}; });
    if (!walked) return std::unexpected(std::move(walked.error()));
    // Only the starting layer's own pixels are checked ahead. Masks, cached pixels and layers
    // inside a group are checked one by one in the job, just before each is warped.
    if (const Surface* px = l->content.get_if<LayerContent::Raster>())
      if (auto ok = within_budget(*px, px->content_bounds(), h); !ok) return std::unexpected(std::move(ok.error()));
  }
  // Asked after the parameter and lock checks, so their more specific errors are the ones reported
  // first.
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // 11. One step, computed as an edit job: the layer surfaces (or the lone plane) are
  //     warped one after another in bands of tile rows, the cancel read between bands and
  //     the share done reported after each; the selection moves last, by the same bands.
  json::Array out;
  // The frame is returned as used, which tells a caller that passed no rect what the default came
  // to.
  for (double v : frame) out.push_back(json::Value(v));
  json::Value answer(json::Object{{"rect", json::Value(std::move(out))}});
  // The job captures ids and values, never the pointers found above, and looks the layer or plane
  // up again in the document it is handed.
  return jobs::edit_job(
      s, "Free Transform",
      [is_lone, layer, target, h, affine, interp](Document& d, JobCtx& ctx) -> std::expected<bool, EngineError> {
        static constexpr std::string_view kLabel = "Free Transform";
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        // A copy, because the layer work needs the selection as it was before the move and
        // `d.selection` is replaced at the end.
        const std::optional<Surface> selection = d.selection;
        // The layers carry the progress up to 0.9, the selection the rest.
        const Interrupt interrupt = ctx.interrupt(kLabel, 0.0f, 0.9f);
        if (is_lone) {
          if (auto t = transform_plane(d, layer, target, selection ? &*selection : nullptr, h, interp, interrupt); !t)
            return std::unexpected(std::move(t.error()));
        } else {
          const Layer* before = d.layer(*layer);
          const bool group = before != nullptr && before->content.kind() == LayerContent::Kind::Group;
          // The enclosing groups are not part of the walk, so their locks are gathered here and
          // handed in.
          const Locks inherited = group_locks(d, *layer);
          Layer* l = d.layer_mut(*layer);
          if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*layer));
          const Surface* sel = (selection && !group) ? &*selection : nullptr;
          if (auto t = transform_layer(sel, inherited, *l, h, affine, interp, interrupt); !t)
            return std::unexpected(std::move(t.error()));
          // Rendering reads the document while writing to one of its layers; the copy gives it a
          // source that does not change meanwhile.
          const Document snapshot = d;
          refresh_text(snapshot, *d.layer_mut(*layer));
        }
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 0.9f);
        if (selection) {
          // The selection's bands carry the rest of the progress.
          const Interrupt rest{[ctx] { return ctx.is_cancelled(); },
                               [ctx](float f) { ctx.progress(kLabel, 0.9f + 0.1f * f); }};
          // Always bilinear, whatever interpolation was chosen for the pixels. The selection is
          // mapped whole and after the layers, since they were split by its old position. A band
          // report of 0.5 shows as 0.95.
          auto w = warp_gray_checked(*selection, h, transform::Interp::Bilinear, rest);
          if (!w) return std::unexpected(std::move(w.error()));
          // A selection left with no content is removed, so the document ends with no selection
          // instead of an empty one.
          if (w->content_bounds().is_empty()) d.selection.reset();
          else d.selection = std::move(*w);
        }
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 1.0f);
        return true;
      },
      [answer = std::move(answer)](bool) { return CommandResult(answer); });
}

}  // namespace

// The direct call: it parses the parameters and enters the same `run` as the registry row, but
// without the row's `has_layer` test, so `run` has to check for a document and a layer itself.
std::expected<json::Value, EngineError> transform(Session& s, const json::Value& params) {
  auto p = commands::read_params<TransformParams>(params, kId);
  if (!p) return std::unexpected(std::move(p.error()));
  return run(s, *p);
}

std::vector<CommandSpec> specs() {
  return {commands::with_summary(
      commands::command<TransformParams, run>(kId, "Free Transform", {}, has_layer), kSummary)};
}

}  // namespace brevanto::transform_cmds
