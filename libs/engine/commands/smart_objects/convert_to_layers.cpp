// Convert to Layers (convert_to_layers.hpp).
#include "engine/commands/smart_objects/convert_to_layers.hpp"

#include <cmath>
#include <utility>

#include "algo/transform/warp.hpp"
#include "base/enum_table.hpp"
#include "color/color_records.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/color/convert_document.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/smart_objects/render.hpp"
#include "engine/commands/smart_objects/sources.hpp"
#include "engine/editing/for_each_surface.hpp"
#include "engine/editing/smart_place.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "io/psd/linked.hpp"

namespace brevanto::smart_cmds::unpack {

namespace {

// Replaces a smart object layer with its decoded contents, and does everything that can be refused
// early on a private copy. convert_to_layers decodes the source into its own document, matches
// mode, profile and depth to the parent, takes the root layers out and places them by shift or
// transform. unpacked then folds them into one replacement layer, and only the closing s.edit call
// touches the open document, so an earlier error leaves its layers as they were. walk gives the
// helpers one shared visiting order, on which the release and restore pair depends.
constexpr double kWhole = 1e-9;

// Compares the profile bytes, not the handles. Two absent profiles are equal, while an absent one
// differs from a present one and so leads to a conversion.
bool same_profile(const SharedBytes& a, const SharedBytes& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

// Rounds half away from zero.
std::int32_t whole(double v) { return static_cast<std::int32_t>(std::round(v)); }

bool near_whole(double v) { return std::abs(v - std::round(v)) < kWhole && std::abs(v) < 2.0e9; }

// The locks and mask link flags of a layer and its descendants (parents first), which the
// transform must not see: cleared and linked for it, put back afterwards.
struct Released {
  Locks locks;
  // Empty when the layer had no such mask, which tells restore to leave the flag alone.
  std::optional<bool> mask_linked;
  std::optional<bool> vector_linked;
};

// Visits without recursion: children are pushed last to first, so the first child is popped next.
// Pointers to waiting layers stay on the stack, so `f` must not add, remove or reorder layers in
// the lists being walked.
void walk(Layer& layer, const std::function<void(Layer&)>& f) {
  std::vector<Layer*> work{&layer};
  while (!work.empty()) {
    Layer* l = work.back();
    work.pop_back();
    f(*l);
    if (auto* g = l->content.get_if<LayerContent::Group>())
      for (auto it = g->children.rbegin(); it != g->children.rend(); ++it) work.push_back(&*it);
  }
}

std::vector<Released> release(Layer& layer) {
  std::vector<Released> out;
  walk(layer, [&](Layer& l) {
    Released r{l.locks, std::nullopt, std::nullopt};
    if (l.mask) r.mask_linked = l.mask->linked;
    if (l.vector_mask) r.vector_linked = l.vector_mask->linked;
    out.push_back(r);
    l.locks = Locks{};
    if (l.mask && !l.mask->linked) (*l.mask).linked = true;
    if (l.vector_mask && !l.vector_mask->linked) (*l.vector_mask).linked = true;
  });
  return out;
}

// Pairs entries with layers by position alone, so the tree must keep its layer count and order
// between release and restore. Layers past the end of `saved` are left alone, as is a mask missing
// now or at release time.
void restore(Layer& layer, const std::vector<Released>& saved) {
  std::size_t i = 0;
  walk(layer, [&](Layer& l) {
    if (i >= saved.size()) return;
    const Released& r = saved[i++];
    l.locks = r.locks;
    if (l.mask && r.mask_linked && l.mask->linked != *r.mask_linked) (*l.mask).linked = *r.mask_linked;
    if (l.vector_mask && r.vector_linked && l.vector_mask->linked != *r.vector_linked)
      (*l.vector_mask).linked = *r.vector_linked;
  });
}

bool no_blend_if(const Layer& l) { return l.blend_if.is_default() && l.excluded_channels == 0; }

}  // namespace

void embed_nested(const Metadata& psd, Layer& layer) {
  walk(layer, [&](Layer& l) {
    // The lookup goes through a const view; mutable access is asked for only once an entry has
    // been found for this layer.
    const SmartObject* smart = std::as_const(l).content.get_if<LayerContent::Smart>();
    if (smart == nullptr) return;
    const auto* linked = std::get_if<SmartLinked>(&smart->source.value);
    if (linked == nullptr) return;
    auto kept = io::linked::find_linked_file(psd, linked->path);
    // Without a matching entry the layer keeps its linked source.
    if (!kept) return;
    l.content.get_if<LayerContent::Smart>()->source =
        SmartSource(SmartEmbedded{std::move(kept->name), make_shared_bytes(std::move(kept->data))});
    detach_psd(l);
  });
}

Layer unpacked(const Layer& smart, LayerList placed) {
  // A pass-through group would let its children blend with the layers below one by one, whereas a
  // smart object blends as a single image, hence Normal.
  const BlendMode blend =
      smart.blend == BlendMode::PassThrough || smart.blend == BlendMode::Normal ? BlendMode::Normal : smart.blend;
  if (placed.size() == 1) {
    const Layer& x = placed.front();
    const bool effects_off = !smart.effects->enabled || smart.effects->items.empty();
    // Masks, effects, reduced fill and blend-if on the smart object act on its finished image, so
    // any of them calls for a group. The inner layer must be plain too, because its own blend mode
    // is overwritten by the smart object's.
    if (!smart.mask && !smart.vector_mask && effects_off && smart.fill_opacity >= 1.0f && no_blend_if(smart) &&
        no_blend_if(x) && !x.clipped && (x.blend == BlendMode::PassThrough || x.blend == BlendMode::Normal)) {
      Layer out = std::move(placed.front());
      out.name = smart.name;
      out.visible = out.visible && smart.visible;
      // The two opacities multiply: 0.5 inside a smart object at 0.8 gives 0.4.
      out.opacity = out.opacity * smart.opacity;
      out.blend = blend;
      out.locks = smart.locks;
      out.clipped = smart.clipped;
      out.label = smart.label;
      out.link_group = smart.link_group;
      return out;
    }
  }
  // Starting from a copy carries over masks, effects, opacity, fill and locks; only identity,
  // blend and content are replaced below. An empty `placed` also ends here, as a group without
  // children.
  Layer group = smart;
  group.id = LayerId::next();
  group.psd_id.reset();
  group.blend = blend;
  Layer made = layer_multi_cmds::new_group(smart.name);
  made.content.get<LayerContent::Group>().children = std::move(placed);
  group.content = std::move(made.content);
  detach_psd(group);
  return group;
}

std::expected<json::Value, EngineError> convert_to_layers(Session& s, std::optional<LayerId> layer) {
  auto target = commands::layer_or_active(s, layer);
  if (!target) return std::unexpected(std::move(target.error()));
  const color_cmds::Intent intent = color_cmds::session_intent(s);
  const bool black_point = color_cmds::session_black_point(s);
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& parent = *st->doc;
  const Layer* l = parent.layer(*target);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*target));
  const SmartObject* smart = l->content.get_if<LayerContent::Smart>();
  if (smart == nullptr) return std::unexpected(EngineError::failed("the layer is not a smart object"));

  auto read = authorized_source_bytes(parent, smart->source);
  if (!read) return std::unexpected(std::move(read.error()));
  const std::optional<SourceBytes>& bytes = *read;
  if (!bytes) return std::unexpected(EngineError::failed("the smart object's contents are unavailable (missing linked file?)"));
  auto decoded = decode_source(bytes->name, bytes->bytes);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  Document& d = *decoded;

  const ColorMode parent_mode = render_format(parent).mode;
  // Equal modes are not enough: a differing profile also forces the conversion.
  if (render_format(d).mode != parent_mode || !same_profile(d.icc_profile, parent.icc_profile)) {
    if (auto c = color_cmds::convert_document(d, color_cmds::conversion_target(parent), intent, black_point); !c)
      return std::unexpected(std::move(c.error()));
    // A conversion can succeed and still leave another mode, so the result is checked again.
    if (render_format(d).mode != parent_mode)
      return std::unexpected(EngineError::failed("can't convert the smart object's contents to the document's " +
                                                 std::string(record::name_of(parent.mode)) + " mode"));
  }
  if (d.depth != parent.depth) {
    const SampleType sample = parent.depth;
    image_cmds::for_each_surface(d.layers, true, [&](Surface& surface, bool) {
      surface = surface.convert(PixelFormat{surface.format.mode, sample, surface.format.alpha});
    });
  }

  // Only the layer list is taken; `d` must live on because embed_nested still reads its metadata.
  LayerList roots = std::move(d.layers);
  if (!roots.empty()) {
    Layer& bottom = roots.front();
    // Name, raster content and both locks together mark a background layer. It becomes an ordinary
    // unlocked one, since it will sit among the parent's layers.
    if (bottom.name == "Background" && bottom.content.kind() == LayerContent::Kind::Raster &&
        bottom.locks.transparency && bottom.locks.position) {
      bottom.name = "Layer 0";
      bottom.locks = Locks{};
    }
  }
  // Nested smart objects of a PSD contents name their files by ids of its linked-file blocks,
  // which go with the rest of the contents document.
  for (Layer& r : roots) embed_nested(d.metadata, r);

  if (smart->warp && !smart->warp->is_identity())
    return std::unexpected(EngineError::failed(
        "a warped smart object can't be converted to layers; rasterize it instead (Layer › Smart Objects › "
        "Rasterize)"));

  const auto& m = smart->transform.m;
  // The linear part must be the identity and both offsets whole. Offsets (12, -3) take the shift,
  // which needs no resampling; (12.5, -3) goes to the transform.
  const bool translation = !smart->perspective && std::abs(m[0] - 1) < kWhole && std::abs(m[1]) < kWhole &&
                           std::abs(m[2]) < kWhole && std::abs(m[3] - 1) < kWhole && near_whole(m[4]) &&
                           near_whole(m[5]);
  if (translation) {
    for (Layer& r : roots) shift_layer(r, whole(m[4]), whole(m[5]));
  } else {
    // All roots are put to the hook before the first transform runs. Nested linked objects whose
    // bytes are not embedded are submitted by path.
    if (s.pre_dispatch != nullptr)
      for (Layer& r : roots) {
        std::optional<EngineError> refused;
        walk(r, [&](Layer& x) {
          // walk cannot be stopped, so after the first refusal the remaining layers are skipped
          // here.
          if (refused) return;
          const SmartObject* o = x.content.get_if<LayerContent::Smart>();
          if (o == nullptr || embedded_source_bytes(parent, o->source)) return;
          if (const auto* linked = std::get_if<SmartLinked>(&o->source.value))
            refused = s.pre_dispatch("layer.smartObjects.convertToLayers",
                                     json::Value(json::Object{{"path", json::Value(linked->path)}}));
        });
        if (refused) return std::unexpected(std::move(*refused));
      }
    Homography h;
    std::optional<Affine> affine;
    if (smart->perspective) {
      h = *smart->perspective;
    } else {
      // Reorders the column-wise affine into rows: x' = m0·x + m2·y + m4 and y' = m1·x + m3·y +
      // m5. With m = {2, 0, 0, 2, 10, 5}, point (3, 4) lands on (16, 13).
      h.m = {m[0], m[2], m[4], m[1], m[3], m[5], 0.0, 0.0, 1.0};
      affine = smart->transform;
    }
    const auto transform_layer = commands::family_services().transform_layer;
    if (transform_layer == nullptr) return std::unexpected(EngineError::failed(std::string(commands::kNoLayerTransform)));
    for (Layer& r : roots) {
      const std::vector<Released> saved = release(r);
      auto done = transform_layer(parent, r, h, affine, transform::Interp::Bicubic);
      // Runs before the result is checked, so the flags return on failure as well.
      restore(r, saved);
      if (!done) return std::unexpected(std::move(done.error()));
    }
  }

  // Read now because `smart` and `l` point into the document state that the edit replaces.
  const std::size_t discarded = smart->smart_filters.size();
  Layer replacement = unpacked(*l, std::move(roots));
  const LayerId smart_id = *target;
  // Must be taken before `replacement` is moved into the edit.
  const bool group = replacement.content.kind() == LayerContent::Kind::Group;
  LayerId placed_id{};
  auto r = s.edit("Convert to Layers", [&](Document& doc, std::optional<LayerId>& active) -> std::expected<int, EngineError> {
    if (doc.layer(smart_id) == nullptr) return std::unexpected(EngineError::no_such_layer(smart_id));
    // The old layer marks the position, so the insertion has to come before its removal.
    placed_id = doc.insert_above(smart_id, std::move(replacement));
    if (!doc.remove(smart_id)) return std::unexpected(EngineError::no_such_layer(smart_id));
    active = placed_id;
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  layer_multi_cmds::reselect(s, {placed_id}, placed_id);
  return json::Value(json::Object{{"layer", json::Value(placed_id.value)},
                                  {"group", json::Value(group)},
                                  {"discardedSmartFilters", json::Value(discarded)}});
}

}  // namespace brevanto::smart_cmds::unpack
