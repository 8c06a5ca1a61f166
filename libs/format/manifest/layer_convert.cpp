#include "format/manifest/layer_convert.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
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

// The name the sink gives a block. A missing block where one is always expected (a PSD
// block's data, embedded contents) is stored as empty bytes rather than dereferenced.
std::string blob_name_of(const SharedBytes& bytes, Sink& sink) {
  return sink.blob(bytes ? bytes : make_shared_bytes({}));
}

manifest::LayerM layer_record_at(const Layer& layer, Sink& sink, std::uint64_t depth);

ContentM content_record(const LayerContent& content, Sink& sink, std::uint64_t depth) {
  return content.visit([&](const auto& c) -> ContentM {
    using C = std::remove_cvref_t<decltype(c)>;
    if constexpr (std::is_same_v<C, LayerContent::Raster>) {
      return {ContentM::Raster{surface_m(c, sink)}};
    } else if constexpr (std::is_same_v<C, LayerContent::Group>) {
      ContentM::Group g;
      g.children.reserve(c.children.size());
      for (const Layer& child : c.children)
        g.children.push_back(layer_record_at(child, sink, depth + 1));
      g.expanded = c.expanded;
      if (c.artboard) g.artboard = *c.artboard;
      return {std::move(g)};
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

manifest::LayerM layer_record_at(const Layer& layer, Sink& sink, std::uint64_t depth) {
  BREVANTO_ASSERT(depth <= kMaxGroupDepth,
                  "layer_m called on layers nested deeper than check_nesting allows");
  LayerM m;
  m.content = content_record(layer.content, sink, depth);
  if (layer.mask) m.mask = stored_m(*layer.mask, sink);
  m.effects = stored_m(*layer.effects, sink);
  m.psd_blocks.reserve(layer.psd_blocks.size());
  for (const PsdBlock& b : layer.psd_blocks) {
    std::string key = hex(b.key);
    m.psd_blocks.emplace_back(std::move(key), blob_name_of(b.data, sink));
  }
  if (layer.fill_cache) m.fill_cache = stored_m(*layer.fill_cache, sink);
  if (layer.video) m.video = video_m(*layer.video, sink);
  m.id = layer.id.value;
  m.name = layer.name;
  m.visible = layer.visible;
  m.locks = layer.locks;
  m.blend = layer.blend;
  m.opacity = layer.opacity;
  m.fill_opacity = layer.fill_opacity;
  m.clipped = layer.clipped;
  m.vector_mask = layer.vector_mask ? std::optional<VectorMask>(*layer.vector_mask)
                                    : std::nullopt;
  m.label = layer.label;
  m.psd_id = layer.psd_id;
  m.link_group = layer.link_group;
  m.excluded_channels = layer.excluded_channels;
  m.blend_if = layer.blend_if;
  m.advanced = layer.advanced;
  return m;
}

// ---- Loading helpers ------------------------------------------------------------------

std::expected<SharedBytes, FormatError> fetch_blob_of(Loader& loader, const std::string& name) {
  return loader.fetch().blob(name);
}

std::expected<LayerContent, FormatError> content_from_record(Loader& loader, const ContentM& m,
                                                             std::vector<Layer>& children) {
  return std::visit(
      [&](const auto& c) -> std::expected<LayerContent, FormatError> {
        using C = std::remove_cvref_t<decltype(c)>;
        if constexpr (std::is_same_v<C, ContentM::Raster>) {
          auto s = loader.surface(c.surface);
          if (!s) return std::unexpected(std::move(s.error()));
          return LayerContent(std::move(*s));
        } else if constexpr (std::is_same_v<C, ContentM::Group>) {
          LayerContent::Group g;
          g.children = std::move(children);
          g.expanded = c.expanded;
          g.artboard = c.artboard;
          return LayerContent(std::move(g));
        } else if constexpr (std::is_same_v<C, ContentM::Adjustment>) {
          return LayerContent(c.adjustment);
        } else if constexpr (std::is_same_v<C, ContentM::Fill>) {
          return LayerContent(c.fill);
        } else {
          static_assert(std::is_same_v<C, ContentM::Text> || std::is_same_v<C, ContentM::Shape> ||
                        std::is_same_v<C, ContentM::Smart>);
          auto r = loader.stored(c);
          if (!r) return std::unexpected(std::move(r.error()));
          return LayerContent(std::move(*r));
        }
      },
      m.value);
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

bool too_deep_at(const std::vector<Layer>& layers, std::uint64_t depth) {
  if (depth > kMaxGroupDepth) return !layers.empty();
  for (const Layer& l : layers)
    if (const auto* g = l.content.get_if<LayerContent::Group>();
        g != nullptr && too_deep_at(g->children, depth + 1))
      return true;
  return false;
}

std::expected<void, FormatError> check_nesting(const std::vector<Layer>& layers) {
  if (too_deep_at(layers, 0)) return std::unexpected(nested_too_deep_error());
  return {};
}

// ---- Saving -------------------------------------------------------------------------------

manifest::VideoDataM video_m(const video::VideoData& video, Sink& sink) {
  return stored_m(video, sink);
}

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

std::expected<Layer, FormatError> Loader::layer(const manifest::LayerM& m, std::uint64_t depth) {
  if (depth > kMaxGroupDepth) return std::unexpected(nested_too_deep_error());
  std::vector<Layer> children;
  if (const auto* g = std::get_if<ContentM::Group>(&m.content.value)) {
    children.reserve(g->children.size());
    for (const LayerM& child : g->children) {
      auto c = layer(child, depth + 1);
      if (!c) return std::unexpected(std::move(c.error()));
      children.push_back(std::move(*c));
    }
  }
  return layer_with(m, std::move(children));
}

std::expected<Layer, FormatError> Loader::layer_with(const manifest::LayerM& m,
                                                     std::vector<Layer> children) {
  Layer l;
  auto content = content_from_record(*this, m.content, children);
  if (!content) return std::unexpected(std::move(content.error()));
  l.content = std::move(*content);

  if (m.mask) {
    auto mask_value = stored(*m.mask);
    if (!mask_value) return std::unexpected(std::move(mask_value.error()));
    l.mask = std::move(*mask_value);
  }
  if (m.fill_cache) {
    auto cache = stored(*m.fill_cache);
    if (!cache) return std::unexpected(std::move(cache.error()));
    l.fill_cache = std::move(*cache);
  }
  l.psd_blocks.reserve(m.psd_blocks.size());
  for (const auto& [key_text, blob_name] : m.psd_blocks) {
    auto key = key4(key_text);
    if (!key) return std::unexpected(std::move(key.error()));
    auto data = fetch_blob_of(*this, blob_name);
    if (!data) return std::unexpected(std::move(data.error()));
    l.psd_blocks.push_back(PsdBlock{*key, std::move(*data)});
  }

  l.id = LayerId{assign_id(m.id)};
  layer_ids.insert_or_assign(m.id, l.id);

  l.name = m.name;
  l.vector_mask = m.vector_mask;
  auto fx = stored(m.effects);
  if (!fx) return std::unexpected(std::move(fx.error()));
  // A layer without effects keeps the shared default rather than a block of its own.
  if (!(*fx == Effects{})) l.effects = std::move(*fx);
  l.blend_if = m.blend_if;

  if (m.video) {
    auto v = video(*m.video);
    if (!v) return std::unexpected(std::move(v.error()));
    l.video = std::move(*v);
  }

  l.visible = m.visible;
  l.locks = m.locks;
  l.blend = m.blend;
  l.opacity = m.opacity;
  l.fill_opacity = m.fill_opacity;
  l.clipped = m.clipped;
  l.label = m.label;
  l.psd_id = m.psd_id;
  l.link_group = m.link_group;
  l.excluded_channels = m.excluded_channels;
  l.advanced = m.advanced;
  return l;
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
    raise(l.id);
    if (const auto* g = std::get_if<ContentM::Group>(&l.content.value)) {
      if (auto r = max_ids(g->children, depth + 1, max, limit); !r) return r;
    } else if (const auto* s = std::get_if<ContentM::Smart>(&l.content.value)) {
      raise(s->record.contents_id.value);
    }
  }
  return {};
}

}  // namespace brevanto::convert
