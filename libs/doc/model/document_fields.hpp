// The field lists of the document records that hold pixels, byte blocks or identifiers:
// the document, its layers and their content records, masks, effects, caches, video
// frames, channels, patterns, saved paths, metadata and layer comps.
//
// These records have no JSON form of their own: a surface, a shared byte block or an
// identifier means nothing outside a store that keeps the tiles and blocks and decides
// which identifiers a load may keep. The native document store writes and reads them
// through these lists, mapping only those members, and its round-trip test walks every
// field named here; a field left out of a list is therefore neither saved nor checked.
//
// Each list names the keys the native manifest stores, in its order, which is the
// declaration order unless a comment says otherwise. The field options are those of
// base/fields.hpp: `opt` has a default when missing, `omit_empty` and `omit_if` are left
// out of the stored record as stated.
#pragma once

#include "base/record.hpp"
#include "doc/annex/comps.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/blending.hpp"
#include "doc/model/channel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "doc/model/pattern.hpp"
#include "doc/model/video.hpp"
#include "doc/text/text_layer.hpp"

namespace brevanto {

namespace document_fields {

inline bool is_default_advanced(const advanced::AdvancedBlending& a) {
  return a == advanced::AdvancedBlending{};
}
inline bool is_default_blend_if(const blend_if::BlendIf& b) { return b.is_default(); }
inline bool is_false(bool b) { return !b; }
inline bool is_zero(std::uint32_t v) { return v == 0; }
inline bool has_no_slices(const Slices& s) { return s.list.empty(); }

// The effects list by the effects' own list reader, whose messages name the entry.
inline record::Status read_effect_items(const json::Value& v, std::vector<effects::Effect>& out,
                                        const record::ReadOptions& o) {
  auto r = effects::read_effect_list(v, o);
  if (!r) return std::unexpected(std::move(r.error()));
  out = std::move(*r);
  return {};
}

// A point [x, y], null for none, read as an array of two numbers so that a wrong length
// keeps the array wording the manifest has always given (a pair's says "tuple").
template <class T>
record::Status read_xy(const json::Value& v, std::optional<std::pair<T, T>>& out,
                       const record::ReadOptions& o) {
  std::optional<std::array<T, 2>> xy;
  if (auto st = record::read(v, xy, o); !st) return st;
  if (xy)
    out = std::pair{(*xy)[0], (*xy)[1]};
  else
    out.reset();
  return {};
}

// An identifier stored as a plain unsigned integer that may be null for none: none is the
// unassigned identifier 0.
struct IdOrNull {
  template <class Id>
  record::Status read(const json::Value& v, Id& out, const record::ReadOptions& o) const {
    std::optional<std::uint64_t> id;
    if (auto st = record::read(v, id, o); !st) return st;
    out.value = id.value_or(0);
    return {};
  }
  template <class Id>
  void write(Sink& s, const Id& id) const {
    s.u64(id.value);
  }
};
inline constexpr IdOrNull kIdOrNull{};

}  // namespace document_fields

// ---- Layer attachments ---------------------------------------------------------------

template <class Self, class V>
void LayerMask::fields(Self& self, V& v) {
  v("surface", self.surface);
  v("enabled", self.enabled);
  v("linked", self.linked);
  v("density", self.density);
  v("feather", self.feather);
}

// The effects' reference point is stored as the array [x, y].
template <class Self, class V>
void Effects::fields(Self& self, V& v) {
  v("enabled", self.enabled);
  v.with("items", self.items, document_fields::read_effect_items);
  v.opt("psd_raw", self.psd_raw);
  v.opt_with("reference", self.reference, document_fields::read_xy<double>);
}

template <class Self, class V>
void FillCache::fields(Self& self, V& v) {
  v("fill", self.fill);
  v("surface", self.surface);
}

template <class Self, class V>
void video::VideoData::fields(Self& self, V& v) {
  v("frames", self.frames);
  v.omit_empty("original_frames", self.original_frames);
  v("source", self.source);
  v("fps", self.fps);
  v.opt("show_altered", self.show_altered);
}

// ---- Content records -----------------------------------------------------------------

template <class Self, class V>
void LayerContent::Group::fields(Self& self, V& v) {
  v("children", self.children);
  v("expanded", self.expanded);
  v.opt("artboard", self.artboard);
}

template <class Self, class V>
void TextLayer::fields(Self& self, V& v) {
  v("text", self.text);
  v("font_family", self.font_family);
  v("size_pt", self.size_pt);
  v("color", self.color);
  v("transform", self.transform);
  v.opt("cache", self.cache);
  v.opt("psd_raw", self.psd_raw);
  v.opt("runs", self.runs);
  v.opt("paragraphs", self.paragraphs);
  v.opt("shape", self.shape);
  v.opt("orientation", self.orientation);
  v.opt("antialias", self.antialias);
  v.opt("warp", self.warp);
}

// Stored in the manifest's order, which puts the fill, the cache and the retained bytes
// before the outline.
template <class Self, class V>
void vector::ShapeLayer::fields(Self& self, V& v) {
  v.opt("fill", self.fill);
  v.opt("cache", self.cache);
  v.opt("psd_raw", self.psd_raw);
  v.opt("path", self.path);
  v.opt("stroke", self.stroke);
  v.opt("live", self.live);
}

// The embedded file's bytes are stored under "blob".
template <class Self, class V>
void SmartEmbedded::fields(Self& self, V& v) {
  v("file_name", self.file_name);
  v("blob", self.blob);
}

template <class Self, class V>
void SmartLinked::fields(Self& self, V& v) {
  v("path", self.path);
}

// Stored tagged by "kind".
template <class V>
void SmartSource::alternatives(V& v) {
  v.template struct_<SmartEmbedded>("embedded");
  v.template struct_<SmartLinked>("linked");
}

// An unassigned contents identifier (0) may be stored as null.
template <class Self, class V>
void SmartObject::fields(Self& self, V& v) {
  v.opt_with("contents_id", self.contents_id, document_fields::kIdOrNull);
  v("source", self.source);
  v("transform", self.transform);
  v("smart_filters", self.smart_filters);
  v.opt("cache", self.cache);
  v.opt("psd_raw", self.psd_raw);
  v.opt("filters_enabled", self.filters_enabled);
  v.opt("filter_mask", self.filter_mask);
  v.opt("warp", self.warp);
  v.opt("stack_mode", self.stack_mode);
  v.omit_empty("perspective", self.perspective);
}

// ---- The layer -----------------------------------------------------------------------

// Stored as the pair [key, blob]: the key as eight hex digits, the bytes as a blob.
template <class Self, class V>
void PsdBlock::fields(Self& self, V& v) {
  v("key", self.key);
  v("data", self.data);
}

template <class Self, class V>
void Layer::fields(Self& self, V& v) {
  v("id", self.id);
  v("name", self.name);
  v("visible", self.visible);
  v("locks", self.locks);
  v("blend", self.blend);
  v("opacity", self.opacity);
  v("fill_opacity", self.fill_opacity);
  v("clipped", self.clipped);
  v.opt("mask", self.mask);
  v.opt("vector_mask", self.vector_mask);
  v("effects", self.effects);
  v("label", self.label);
  v("content", self.content);
  v("psd_blocks", self.psd_blocks);
  v.opt("psd_id", self.psd_id);
  v.opt("fill_cache", self.fill_cache);
  v.opt("link_group", self.link_group);
  v.omit_if("excluded_channels", self.excluded_channels, document_fields::is_zero);
  v.omit_if("blend_if", self.blend_if, document_fields::is_default_blend_if);
  v.omit_if("advanced", self.advanced, document_fields::is_default_advanced);
  v.opt("video", self.video);
}

// ---- Annexes -------------------------------------------------------------------------

template <class Self, class V>
void AlphaChannel::fields(Self& self, V& v) {
  v("name", self.name);
  v("surface", self.surface);
  v.opt("spot", self.spot);
  v.opt("color", self.color);
  v.opt("opacity", self.opacity);
  v.opt("indicates", self.indicates);
}

// Stored in the manifest's order: the size before the pixels.
template <class Self, class V>
void pattern::Pattern::fields(Self& self, V& v) {
  v("id", self.id);
  v("name", self.name);
  v("width", self.width);
  v("height", self.height);
  v("surface", self.surface);
}

template <class Self, class V>
void NamedPath::fields(Self& self, V& v) {
  v("name", self.name);
  v("path", self.path);
  v.opt("psd_raw", self.psd_raw);
}

// Stored as the array [id, name, blob].
template <class Self, class V>
void PsdResource::fields(Self& self, V& v) {
  v("id", self.id);
  v("name", self.name);
  v("data", self.data);
}

// Stored as the array [signature, key, blob], signature and key as eight hex digits.
template <class Self, class V>
void PsdGlobalBlock::fields(Self& self, V& v) {
  v("signature", self.signature);
  v("key", self.key);
  v("data", self.data);
}

template <class Self, class V>
void Metadata::fields(Self& self, V& v) {
  v.opt("xmp", self.xmp);
  v.opt("exif", self.exif);
  v.omit_empty("text", self.text);
  v("psd_resources", self.psd_resources);
  v("psd_global_blocks", self.psd_global_blocks);
}

template <class Self, class V>
void GlobalLight::fields(Self& self, V& v) {
  v("angle", self.angle);
  v("altitude", self.altitude);
}

template <class Self, class V>
void comps::CompAppearance::fields(Self& self, V& v) {
  v("blend", self.blend);
  v("opacity", self.opacity);
  v("fill_opacity", self.fill_opacity);
  v("effects", self.effects);
}

// The position is stored as the array [x, y].
template <class Self, class V>
void comps::CompLayerState::fields(Self& self, V& v) {
  v("layer", self.layer);
  v.opt("visible", self.visible);
  v.opt_with("position", self.position, document_fields::read_xy<std::int32_t>);
  v.opt("appearance", self.appearance);
}

template <class Self, class V>
void comps::LayerComp::fields(Self& self, V& v) {
  v("id", self.id);
  v("name", self.name);
  v.opt("comment", self.comment);
  v("apply_visibility", self.apply_visibility);
  v("apply_position", self.apply_position);
  v("apply_appearance", self.apply_appearance);
  v.opt("states", self.states);
}

// ---- The document --------------------------------------------------------------------

// Stored in the manifest's order, which differs from the declaration order after the
// layer comps (variables and timeline before measurement, notes, text styles and slices).
// The manifest keeps the canvas size as one object "size" {"width", "height"} and the
// resolution under "resolution_dpi".
template <class Self, class V>
void Document::fields(Self& self, V& v) {
  v("id", self.id);
  v("name", self.name);
  v("width", self.width);
  v("height", self.height);
  v(record::Renamed{"resolution_dpi", "resolution"}, self.resolution);
  v("mode", self.mode);
  v("depth", self.depth);
  v.opt("icc_profile", self.icc_profile);
  v("layers", self.layers);
  v("channels", self.channels);
  v("guides", self.guides);
  v.opt("selection", self.selection);
  v("metadata", self.metadata);
  v("global_light", self.global_light);
  v.opt("paths", self.paths);
  v.opt("work_path", self.work_path);
  v.opt("clipping_path", self.clipping_path);
  v.opt("quick_mask", self.quick_mask);
  v.omit_if("quick_mask_unselected", self.quick_mask_unselected, document_fields::is_false);
  v.opt("patterns", self.patterns);
  v.opt("color_table", self.color_table);
  v.opt("duotone", self.duotone);
  v.opt("layer_comps", self.layer_comps);
  v.opt("last_applied_comp", self.last_applied_comp);
  v.opt("last_document_state", self.last_document_state);
  v.opt("variables", self.variables);
  v.opt("timeline", self.timeline);
  v.opt("measurement", self.measurement);
  v.opt("notes", self.notes);
  v.opt("text_styles", self.text_styles);
  v.omit_if("slices", self.slices, document_fields::has_no_slices);
}

}  // namespace brevanto
