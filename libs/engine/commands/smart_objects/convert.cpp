// The smart-object enable tests, and packing layers into smart objects (smart_cmds.hpp).
#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "base/parallel.hpp"
#include "compose/core/buffer.hpp"
#include "compose/core/renderer.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "algo/resample/resample.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/smart_objects/render.hpp"
#include "engine/commands/smart_objects/smart_cmds.hpp"
#include "engine/commands/smart_objects/smart_link.hpp"
#include "engine/commands/smart_objects/smart_records.hpp"
#include "engine/commands/smart_objects/sources.hpp"
#include "engine/editing/smart_place.hpp"
#include "engine/editing/targets.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "format/hash/blake3.hpp"

namespace brevanto::smart_cmds {

namespace {

// Pixels added on each side of the render area when effects are on, so that shadows and glows
// outside the layer bounds are rendered too. tight_bounds trims what stays empty.
constexpr std::int32_t kEffectsMargin = 256;
constexpr std::string_view kConvertLabel = "Convert to Smart Object";

// Walks the tree with its own stack instead of recursion, so deep nesting can't exhaust the call
// stack. The visiting order is not the document order, which doesn't matter for a yes or no
// answer. Hidden layers are tested as well.
bool any_layer(const LayerList& layers, const auto& pred) {
  std::vector<const Layer*> work;
  for (const Layer& l : layers) work.push_back(&l);
  while (!work.empty()) {
    const Layer* l = work.back();
    work.pop_back();
    if (pred(*l)) return true;
    if (const auto* g = l->content.get_if<LayerContent::Group>())
      for (const Layer& c : g->children) work.push_back(&c);
  }
  return false;
}

std::int32_t sat_add(std::int32_t v, std::int64_t d) {
  // The sum is formed in 64 bits and then clamped, so a bound near the limit stays there instead
  // of wrapping: 2147483640 + 256 gives 2147483647.
  const std::int64_t r = static_cast<std::int64_t>(v) + d;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(r, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// The smallest rectangle holding every pixel whose alpha is above 0: each row is searched
// from its left end and, when it shows anything, from its right end (rows in parallel, the
// row bounds merged afterwards).
Rect tight_bounds(const Buffer& b) {
  const std::size_t w = b.width(), h = b.height();
  struct RowSpan {
    std::int32_t x0 = 0, x1 = 0;  // x1 == x0: nothing shown
  };
  std::vector<RowSpan> rows(h);
  // Each range writes only the entries of its own rows, so the workers need no lock.
  parallel::for_ranges(h, 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t y = begin; y < end; ++y) {
      const Px* row = b.pixels.data() + y * w;
      // Written as a negated comparison so that a NaN alpha counts as not showing, just like 0.
      std::size_t l = 0;
      while (l < w && !(row[l][3] > 0.0f)) ++l;
      if (l == w) continue;
      // The scan from the right stops at l at the latest, because that pixel is known to show, so
      // x1 is greater than x0 for a row with content. Alphas 0, 0, 0.5, 0, 0.2, 0 give l = 2 and r
      // = 5.
      std::size_t r = w;
      while (r > l && !(row[r - 1][3] > 0.0f)) --r;
      rows[y] = RowSpan{static_cast<std::int32_t>(l), static_cast<std::int32_t>(r)};
    }
  });
  Rect out{0, 0, 0, 0};
  bool any = false;
  for (std::size_t y = 0; y < h; ++y) {
    const RowSpan s = rows[y];
    if (s.x1 == s.x0) continue;
    const std::int32_t yy = b.rect.y0 + static_cast<std::int32_t>(y);
    // Row spans count from the buffer's left edge and are moved into document coordinates here:
    // with rect.x0 = -10, the span 2 to 5 becomes -8 to -5.
    const Rect r{b.rect.x0 + s.x0, yy, b.rect.x0 + s.x1, yy + 1};
    // The first row replaces the initial zero rectangle instead of being joined with it, so the
    // origin isn't drawn into the bounds. If no row shows anything, the empty rectangle is
    // returned, which layers_to_smart turns into a refusal.
    out = any ? Rect::union_(out, r) : r;
    any = true;
  }
  return out;
}

// The ids that lie inside no other candidate group, in walk order; ids not in the tree are
// left out.
std::vector<LayerId> top_level(const Document& doc, const std::vector<LayerId>& ids) {
  const auto wanted = [&](LayerId id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  std::vector<LayerId> out;
  std::vector<std::pair<const Layer*, bool>> work;  // the layer, whether a candidate holds it
  // Layers are pushed in reverse, so the stack hands them out in document order.
  for (auto it = doc.layers.rbegin(); it != doc.layers.rend(); ++it) work.push_back({&*it, false});
  while (!work.empty()) {
    const auto [l, inside] = work.back();
    work.pop_back();
    const bool mine = wanted(l->id);
    // A layer is reported when it is wanted and no group above it is. For a group G holding A, the
    // ids {A, G} give only G. An id given twice is reported once, since the tree is walked and not
    // the list.
    if (mine && !inside) out.push_back(l->id);
    if (const auto* g = l->content.get_if<LayerContent::Group>())
      for (auto it = g->children.rbegin(); it != g->children.rend(); ++it) work.push_back({&*it, inside || mine});
  }
  return out;
}

}  // namespace

// ---- Enable tests ----------------------------------------------------------------------

std::optional<std::string> has_document(const Session& s) {
  // In this and the following tests a returned text is the reason the command is disabled, and an
  // empty optional means enabled.
  if (s.active_state() == nullptr) return std::string("no document open");
  return std::nullopt;
}

std::optional<std::string> convertible(const Session& s) {
  auto active = active_layer_of(s);
  if (!active) return std::string(active.error());
  return std::nullopt;
}

std::optional<std::string> not_smart(const Session& s) {
  auto active = active_layer_of(s);
  if (!active) return std::string(active.error());
  if ((*active)->content.kind() == LayerContent::Kind::Smart) return std::string("the layer is already a smart object");
  return std::nullopt;
}

// The pointer leads into the active document's own record, so use it before anything changes that
// document. The tests below build on this function and pass its reason on unchanged.
std::expected<const SmartObject*, std::string> active_smart(const Session& s) {
  auto active = active_layer_of(s);
  if (!active) return std::unexpected(std::string(active.error()));
  const SmartObject* smart = (*active)->content.get_if<LayerContent::Smart>();
  if (smart == nullptr)
    return std::unexpected("the active layer is " + commands::kind_with_article(**active) +
                           " layer, not a smart object");
  return smart;
}

std::optional<std::string> has_smart(const Session& s) {
  auto smart = active_smart(s);
  if (!smart) return std::move(smart.error());
  return std::nullopt;
}

std::optional<std::string> has_linked(const Session& s) {
  auto smart = active_smart(s);
  if (!smart) return std::move(smart.error());
  // Anything not embedded counts as linked here.
  if (std::holds_alternative<SmartEmbedded>((*smart)->source.value)) return std::string("the smart object is embedded");
  return std::nullopt;
}

std::optional<std::string> has_smart_filters(const Session& s) {
  auto smart = active_smart(s);
  if (!smart) return std::move(smart.error());
  if ((*smart)->smart_filters.empty()) return std::string("the smart object has no smart filters");
  return std::nullopt;
}

std::optional<std::string> has_filter_mask(const Session& s) {
  auto smart = active_smart(s);
  if (!smart) return std::move(smart.error());
  if (!(*smart)->filter_mask) return std::string("the smart object has no filter mask");
  return std::nullopt;
}

std::optional<std::string> is_smart_child(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  const DocId id = st->doc->id;
  // A session that has no links state yet is treated like one with an empty list.
  if (const auto* state = static_cast<const SmartLinks*>(s.family_states.find(kSmartLinksType)))
    if (std::any_of(state->links.begin(), state->links.end(), [&](const SmartLink& l) { return l.child == id; }))
      return std::nullopt;
  return std::string("this document isn't smart object contents");
}

// ---- Conversion ------------------------------------------------------------------------

std::expected<Layer, EngineError> layers_to_smart(const Document& parent, std::string_view name,
                                                  LayerList layers) {
  // The sizes are unsigned, while Rect has signed 32-bit edges, so they are capped before the
  // cast.
  const Rect canvas{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(parent.width, INT32_MAX)),
                    static_cast<std::int32_t>(std::min<std::uint32_t>(parent.height, INT32_MAX))};
  // The contents start at the parent's size because the layers still carry the parent's
  // coordinates while they are rendered; the size shrinks to the visible pixels further down. The
  // colour settings, patterns and light are taken over so the layers look the same inside as they
  // did in the parent.
  auto contents = std::make_shared<Document>(
      Document::create(std::string(name) + ".qvelt", parent.width, parent.height, parent.mode, parent.depth));
  contents->resolution = parent.resolution;
  contents->icc_profile = parent.icc_profile;
  contents->global_light = parent.global_light;
  contents->patterns = parent.patterns;
  contents->color_table = parent.color_table;
  contents->duotone = parent.duotone;

  const bool effects = any_layer(layers, [](const Layer& l) { return l.effects->enabled && !l.effects->items.empty(); });
  const std::int64_t margin = effects ? kEffectsMargin : 0;
  Rect area = canvas;
  // The area grows from the canvas, so parts of a layer beyond its edge are kept. On a canvas 800
  // wide, a layer from x = -50 to 100 gives -50 to 800, and with effects -306 to 1056. Layers
  // without bounds are skipped.
  for (const Layer& l : layers) {
    const Rect b = subtree_bounds(l, canvas);
    if (area.is_empty())
      area = b;
    else if (!b.is_empty())
      area = Rect::union_(area, b);
  }
  area = Rect{sat_add(area.x0, -margin), sat_add(area.y0, -margin), sat_add(area.x1, margin), sat_add(area.y1, margin)};

  // The bounds and the effects test must come before this move, which takes the layers out of the
  // parameter.
  contents->layers = std::move(layers);
  auto rendered = render_tiled(contents, area, 256);
  if (!rendered) return std::unexpected(EngineError::failed(rendered.error().message()));
  // The visible pixels, not the layers' nominal bounds, decide the size of the smart object.
  // Nothing visible means there is no valid size, hence the refusal.
  const Rect tight = tight_bounds(*rendered);
  if (tight.is_empty()) return std::unexpected(EngineError::failed("the layer is empty, so there is nothing to convert"));

  const PixelFormat format = render_format(parent);
  // buffer_to_surface leaves out the tiles that hold only the default pixel; a crop can make
  // more of them.
  Surface pixels = buffer_to_surface(*rendered, format);
  if (tight != rendered->rect) {
    pixels = resample::crop_surface(pixels, tight);
    pixels.prune();
  }

  // From here the contents have their own origin. If the visible pixels span (120, 80) to (320,
  // 180), the layers move by (-120, -80) and the document becomes 200 by 100. This has to follow
  // the rendering, which used the parent's coordinates, and precede the encoding, so that the
  // stored bytes hold the moved layers.
  for (Layer& l : contents->layers) shift_layer(l, -tight.x0, -tight.y0);
  contents->width = static_cast<std::uint32_t>(tight.width());
  contents->height = static_cast<std::uint32_t>(tight.height());
  auto bytes = encode_source(*contents);
  if (!bytes) return std::unexpected(std::move(bytes.error()));

  const Rect local{0, 0, static_cast<std::int32_t>(tight.width()), static_cast<std::int32_t>(tight.height())};
  // The picture just rendered is stored under the hash of the encoded bytes, so a later lookup
  // with the same bytes and format can find it. It is moved to the contents' origin to match them.
  // This must precede the moves of bytes and pixels below.
  cache_put(SourceKey{contents_hash(*bytes), format},
            SourceImage{std::make_shared<const Surface>(pixels.translated(-tight.x0, -tight.y0, local)), local});

  SmartObject smart;
  // A new contents id ties the object to no existing instance, so editing its contents won't reach
  // other layers.
  smart.contents_id = SmartContentsId{take_next_id()};
  smart.source = SmartSource(SmartEmbedded{contents->name, std::move(*bytes)});
  // Undoes the shift above: contents pixel (0, 0) lands on the corner of the visible area again,
  // so the picture keeps its place in the parent.
  smart.transform = Affine::translate(tight.x0, tight.y0);
  smart.cache = std::move(pixels);
  return Layer::create(name, LayerContent(std::move(smart)));
}

std::expected<Layer, EngineError> layer_to_smart(const Document& parent, const Layer& layer) {
  // A background layer is recognised by its name together with its position lock; a layer merely
  // named "Background" is treated like the others.
  const bool background = layer.name == "Background" && layer.locks.position;
  // The layer's settings are split between the two levels. The inner copy is made neutral and the
  // outer layer takes the originals, otherwise they would count twice: opacity 0.5 on both would
  // show as 0.25. The inner copy must also be visible, since a hidden layer would render empty and
  // be refused.
  Layer inner = layer;
  inner.visible = true;
  inner.opacity = 1.0f;
  inner.locks = Locks{};
  inner.clipped = false;
  // A pass-through group keeps that mode inside, where it is still a group. The smart object
  // outside is a single picture, so there the mode becomes Normal.
  const bool pass_group = layer.content.kind() == LayerContent::Kind::Group && layer.blend == BlendMode::PassThrough;
  inner.blend = pass_group ? BlendMode::PassThrough : BlendMode::Normal;
  if (background) inner.name = "Layer 0";
  // The contents file is named after the original layer, so a converted background is stored as
  // "Background.qvelt" although both layers are called "Layer 0".
  auto made = layers_to_smart(parent, layer.name, {std::move(inner)});
  if (!made) return made;
  Layer& out = *made;
  out.visible = layer.visible;
  out.opacity = layer.opacity;
  out.clipped = layer.clipped;
  out.label = layer.label;
  out.blend = layer.blend == BlendMode::PassThrough ? BlendMode::Normal : layer.blend;
  out.locks = background ? Locks{} : layer.locks;
  if (background) out.name = "Layer 0";
  return made;
}

Result convert(Session& s, const ConvertParams& p) {
  const DocState* st = s.active_state();
  std::vector<LayerId> candidates;
  // A layer named by the parameters takes precedence over the selection, which is then ignored.
  if (p.layer)
    candidates.push_back(*p.layer);
  else if (st != nullptr)
    candidates = st->selected_layers();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (p.layer && st->doc->layer(*p.layer) == nullptr) return std::unexpected(EngineError::no_such_layer(*p.layer));
  // Layers inside a selected group are dropped, because they travel with the group. Listed
  // separately they would be rendered twice, and removing them after their group would fail.
  const std::vector<LayerId> tops = top_level(*st->doc, candidates);
  if (tops.empty()) return std::unexpected(EngineError::failed("no layer selected"));
  // The last of the chosen layers in document order: the result goes directly above it and, when
  // several are packed, takes its name.
  const LayerId anchor = tops.back();
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // One step, computed as an edit job on the document's copy: the layers rendered into
  // the smart object's picture and their contents encoded, which are single calls and not
  // stopped midway (the cancel is read before and after them); the new layer is then the
  // active and only selected one.
  return jobs::edit_job(
      s, kConvertLabel,
      [tops, anchor](Document& d, std::optional<LayerId>& active, JobCtx& ctx) -> std::expected<LayerId, EngineError> {
        ctx.progress(kConvertLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        // The job works on its own copy of the document, so layers are looked up there by id
        // instead of keeping pointers from the session's document.
        const Layer* anchor_layer = d.layer(anchor);
        if (anchor_layer == nullptr) return std::unexpected(EngineError::no_such_layer(anchor));
        std::expected<Layer, EngineError> made = [&]() -> std::expected<Layer, EngineError> {
          // A single layer passes its opacity, blend mode and locks to the new layer. Several
          // layers keep theirs inside the contents, and the new layer starts with the defaults.
          if (tops.size() == 1) return layer_to_smart(d, *anchor_layer);
          LayerList copies;
          for (LayerId id : tops) {
            const Layer* l = d.layer(id);
            if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
            copies.push_back(*l);
          }
          return layers_to_smart(d, anchor_layer->name, std::move(copies));
        }();
        if (!made) return std::unexpected(std::move(made.error()));
        // The last point at which a cancel is honoured; up to here the document copy has not been
        // changed.
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        // Inserted before the originals are removed, since the anchor is one of them and has to be
        // in place to mark the position.
        const LayerId made_id = d.insert_above(anchor, std::move(*made));
        for (LayerId id : tops)
          if (!d.remove(id)) return std::unexpected(EngineError::no_such_layer(id));
        active = made_id;
        ctx.progress(kConvertLabel, 1.0f);
        return made_id;
      },
      [](Session& s2, LayerId made_id) -> CommandResult {
        // The selection belongs to the session and not to the document, so it is set in this
        // closing step, once the edit has given the new layer's id.
        if (auto selected = s2.select_layer(made_id); !selected) return std::unexpected(std::move(selected.error()));
        return json::Value(json::Object{{"layer", json::Value(made_id.value)}});
      });
}

Result via_copy(Session& s, std::optional<LayerId> layer) {
  auto target = commands::layer_or_active(s, layer);
  if (!target) return std::unexpected(std::move(target.error()));
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  const LayerId id = *target;
  // Filled in by the edit below, because the id is needed after it for the selection and the
  // reply.
  LayerId copy_id{};
  auto r = s.edit("New Smart Object via Copy",
                  [&](Document& d, std::optional<LayerId>& active) -> std::expected<int, EngineError> {
                    const Layer* l = d.layer(id);
                    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
                    Layer copy = *l;
                    // The copy needs ids of its own before it is inserted, or the document would
                    // hold two layers with the same id.
                    copy.reassign_ids();
                    copy.name = d.copy_name(l->name);
                    SmartObject* smart = copy.content.get_if<LayerContent::Smart>();
                    if (smart == nullptr) return std::unexpected(EngineError::failed("the layer is not a smart object"));
                    // This separates the copy from the original: instances are matched by contents
                    // id, so later edits to the contents of one leave the other alone.
                    smart->contents_id = SmartContentsId{take_next_id()};
                    // When the bytes can be read the copy embeds them, even if the original was
                    // linked. When they can't, the copy keeps the original's source and the
                    // command still succeeds.
                    if (auto bytes = source_bytes(d, smart->source))
                      smart->source = SmartSource(SmartEmbedded{bytes->name, bytes->bytes});
                    detach_psd(copy);
                    copy_id = d.insert_above(id, std::move(copy));
                    active = copy_id;
                    return 0;
                  });
  if (!r) return std::unexpected(std::move(r.error()));
  if (auto selected = s.select_layer(copy_id); !selected) return std::unexpected(std::move(selected.error()));
  return json::Value(json::Object{{"layer", json::Value(copy_id.value)}});
}

}  // namespace brevanto::smart_cmds
