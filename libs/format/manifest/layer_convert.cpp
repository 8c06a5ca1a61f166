#include "format/manifest/layer_convert.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/assert.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/ids.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/video.hpp"
#include "doc/text/text_layer.hpp"
#include "format/manifest/stored_convert.hpp"

namespace brevanto::convert {

namespace {

using manifest::ContentM;
using manifest::LayerM;

FormatError nested_too_deep_error() {
  return FormatError::LimitExceeded("layer groups nested deeper than 100");
}

manifest::LayerM layer_record_at(const Layer& layer, Sink& sink, std::uint64_t depth);

ContentM content_record(const LayerContent& content, Sink& sink, std::uint64_t depth) {
  return content.visit([&](const auto& c) -> ContentM {
    using C = std::remove_cvref_t<decltype(c)>;
    if constexpr (std::is_same_v<C, LayerContent::Raster>) {
      return {ContentM::Raster{surface_m(c, sink)}};
    } else if constexpr (std::is_same_v<C, LayerContent::Group>) {
      std::vector<LayerM> children;
      children.reserve(c.children.size());
      for (const Layer& child : c.children)
        children.push_back(layer_record_at(child, sink, depth + 1));
      manifest::StoredNames given;
      given.emplace("children", manifest::NestedName(std::move(children)));
      return {stored_m(c, sink, std::move(given))};
    } else if constexpr (std::is_same_v<C, LayerContent::Adjustment>) {
      return {ContentM::Adjustment{c}};
    } else if constexpr (std::is_same_v<C, LayerContent::Fill>) {
      return {ContentM::Fill{c}};
    } else {
      static_assert(std::is_same_v<C, LayerContent::Text> ||
                    std::is_same_v<C, LayerContent::Shape> ||
                    std::is_same_v<C, LayerContent::Smart>);
      return {stored_m(c, sink)};
    }
  });
}

// The content's names come first, so the sink sees the content (a group's whole subtree)
// before the layer's other records, and the depth is guarded on the way down.
manifest::LayerM layer_record_at(const Layer& layer, Sink& sink, std::uint64_t depth) {
  BREVANTO_ASSERT(depth <= kMaxGroupDepth,
                  "layer_m called on layers nested deeper than check_nesting allows");
  manifest::StoredNames given;
  given.emplace("content", manifest::NestedName(content_record(layer.content, sink, depth)));
  return stored_m(layer, sink, std::move(given));
}

}  // namespace

// ---- Smart objects ------------------------------------------------------------------------

void load_ids(Loader& loader, SmartObject& so) {
  // A stored contents identifier (0: none) is shared by every smart object of the load that
  // stored it; a linked object without one shares a fresh one with the others of its path.
  if (const std::uint64_t stored = so.contents_id.value; stored != 0) {
    if (auto it = loader.contents_ids.find(stored); it != loader.contents_ids.end()) {
      so.contents_id = it->second;
    } else {
      so.contents_id = SmartContentsId{loader.assign_id(stored)};
      loader.contents_ids.emplace(stored, so.contents_id);
    }
  } else if (const auto* l = std::get_if<SmartLinked>(&so.source.value); l && !l->path.empty()) {
    if (auto it = loader.linked_contents.find(l->path); it != loader.linked_contents.end()) {
      so.contents_id = it->second;
    } else {
      so.contents_id = SmartContentsId{take_next_id()};
      loader.linked_contents.emplace(l->path, so.contents_id);
    }
  } else {
    so.contents_id = SmartContentsId{take_next_id()};
  }
  // Nine finite values survive; anything else leaves no perspective.
  if (so.perspective && !std::all_of(so.perspective->m.begin(), so.perspective->m.end(),
                                     [](double v) { return std::isfinite(v); }))
    so.perspective.reset();
  // A warp whose mesh is not a valid Bezier mesh (split lists from exactly 0 to exactly 1,
  // strictly rising, at least two entries each; (3 us - 2) x (3 vs - 2) finite points) is
  // dropped whole; a warp without a mesh is kept.
  if (so.warp && so.warp->mesh && !so.warp->mesh->is_valid()) so.warp.reset();
}

// ---- Nesting guard ----------------------------------------------------------------------

bool too_deep_at(const LayerList& layers, std::uint64_t depth) {
  if (depth > kMaxGroupDepth) return !layers.empty();
  for (const Layer& l : layers)
    if (const auto* g = l.content.get_if<LayerContent::Group>();
        g != nullptr && too_deep_at(g->children, depth + 1))
      return true;
  return false;
}

std::expected<void, FormatError> check_nesting(const LayerList& layers) {
  if (too_deep_at(layers, 0)) return std::unexpected(nested_too_deep_error());
  return {};
}

// ---- Saving -------------------------------------------------------------------------------

manifest::LayerM layer_m(const Layer& layer, Sink& sink) { return layer_record_at(layer, sink, 0); }

// ---- Loading ------------------------------------------------------------------------------

std::expected<video::VideoData, FormatError> Loader::video(const manifest::VideoDataM& m) {
  // The counts are matched before any frame is fetched.
  const auto frames = m.names.find("frames");
  const auto originals = m.names.find("original_frames");
  if (originals != m.names.end()) {
    const auto& kept = std::get<std::optional<std::vector<manifest::SurfaceM>>>(originals->second);
    const std::size_t edited =
        frames == m.names.end() ? 0 : std::get<std::vector<manifest::SurfaceM>>(frames->second).size();
    if (kept && kept->size() != edited)
      return std::unexpected(
          FormatError::Corrupt("video original frame count differs from edited frame count"));
  }
  return stored(m);
}

// A layer's records load in the order the store has always loaded them, which decides the
// failure reported when several are missing: the content (a group's whole subtree), the
// mask, the fill cache and the PSD blocks; then the layer takes its identifier (so fresh
// identifiers rise in post-order); then the rest of the list (the effects, the video).
std::expected<Layer, FormatError> Loader::layer(const manifest::LayerM& m, std::uint64_t depth) {
  if (depth > kMaxGroupDepth) return std::unexpected(nested_too_deep_error());
  static constexpr std::string_view kBeforeId[] = {"content", "mask", "fill_cache", "psd_blocks"};
  const std::uint64_t outer = depth_;
  depth_ = depth;
  Layer l = m.record;
  std::optional<FormatError> failed;
  const auto fill = [&](std::span<const std::string_view> keys, bool listed) {
    if (failed) return;
    stored_detail::Resolve resolve(*this, m.names, keys, listed);
    Layer::fields(l, resolve);
    failed = std::move(resolve.failed);
  };
  for (const std::string_view& key : kBeforeId) fill({&key, 1}, true);
  if (!failed) {
    l.id = LayerId{assign_id(m.record.id.value)};
    layer_ids.insert_or_assign(m.record.id.value, l.id);
  }
  fill(kBeforeId, false);
  depth_ = outer;
  if (failed) return std::unexpected(std::move(*failed));
  return l;
}

std::expected<LayerContent, FormatError> Loader::content(const manifest::ContentM& m) {
  return std::visit(
      [&](const auto& c) -> std::expected<LayerContent, FormatError> {
        using C = std::remove_cvref_t<decltype(c)>;
        if constexpr (std::is_same_v<C, ContentM::Raster>) {
          auto s = surface(c.surface);
          if (!s) return std::unexpected(std::move(s.error()));
          return LayerContent(std::move(*s));
        } else if constexpr (std::is_same_v<C, ContentM::Adjustment>) {
          return LayerContent(c.adjustment);
        } else if constexpr (std::is_same_v<C, ContentM::Fill>) {
          return LayerContent(c.fill);
        } else {
          auto r = stored(c);
          if (!r) return std::unexpected(std::move(r.error()));
          return LayerContent(std::move(*r));
        }
      },
      m.value);
}

// ---- Highest stored identifier ------------------------------------------------------------

std::expected<void, FormatError> max_ids(const std::vector<manifest::LayerM>& layers,
                                         std::uint64_t depth, std::uint64_t& max,
                                         std::uint64_t limit) {
  if (depth > kMaxGroupDepth && !layers.empty())
    return std::unexpected(nested_too_deep_error());
  const auto raise = [&](std::uint64_t id) {
    if (id <= limit) max = std::max(max, id);
  };
  for (const LayerM& l : layers) {
    raise(l.record.id.value);
    const ContentM& content = manifest::content_of(l);
    if (const auto* g = std::get_if<ContentM::Group>(&content.value)) {
      if (auto r = max_ids(manifest::children_of(*g), depth + 1, max, limit); !r) return r;
    } else if (const auto* s = std::get_if<ContentM::Smart>(&content.value)) {
      raise(s->record.contents_id.value);
    }
  }
  return {};
}

}  // namespace brevanto::convert
