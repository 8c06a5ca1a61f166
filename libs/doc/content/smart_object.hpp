// The content of a smart-object layer: where its contents come from, how they are placed
// in the document, the smart filters run over them, and the rendered pixels the layer
// draws.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "color/blend.hpp"
#include "doc/model/mask.hpp"
#include "doc/model/mode.hpp"
#include "doc/model/shared_bytes.hpp"
#include "geom/geom.hpp"
#include "geom/homography.hpp"
#include "geom/warp.hpp"
#include "raster/surface.hpp"

namespace brevanto {

// Identifies a smart object's contents: smart objects carrying the same id are instances
// of one contents. Compared and hashed as a whole.
struct SmartContentsId {
  std::uint64_t value = 0;

  auto operator<=>(const SmartContentsId&) const = default;
};

// The two sources of a smart object's contents, named SmartSource::Embedded and
// SmartSource::Linked. They are defined here rather than inside SmartSource so that their
// default member initialisers are usable where SmartSource is defined.

// The contents travel inside the document.
struct SmartEmbedded {
  std::string file_name;  // the name of the file the contents came from
  // That file's bytes; copies share them. Never null.
  SharedBytes blob = make_shared_bytes({});

  // The field list (doc/model/document_fields.hpp).
  template <class Self, class V>
  static void fields(Self& self, V& v);

  friend bool operator==(const SmartEmbedded& a, const SmartEmbedded& b) {
    return a.file_name == b.file_name && shared_bytes_equal(a.blob, b.blob);
  }
};

// The contents stay in an outside file.
struct SmartLinked {
  std::string path;

  // The field list (doc/model/document_fields.hpp).
  template <class Self, class V>
  static void fields(Self& self, V& v);

  bool operator==(const SmartLinked&) const = default;
};

// Where a smart object's contents come from.
struct SmartSource {
  using Embedded = SmartEmbedded;
  using Linked = SmartLinked;

  std::variant<Embedded, Linked> value;

  // An embedded source without name or bytes; it exists so that a smart object can be
  // default-constructed before its source is set.
  SmartSource() = default;
  SmartSource(Embedded e) : value(std::move(e)) {}
  SmartSource(Linked l) : value(std::move(l)) {}

  // Same variant, then its fields; embedded bytes as the same block or equal bytes.
  bool operator==(const SmartSource&) const = default;

  // The alternatives list (doc/model/document_fields.hpp).
  template <class V>
  static void alternatives(V& v);
};

// One smart filter: a filter command re-run with stored parameters, its result blended
// onto its input.
struct SmartFilter {
  std::string command;  // the dotted id of the filter command
  json::Value params;   // the command's parameters, kept unchanged (normally an object)
  BlendMode blend = BlendMode::Normal;
  float opacity = 1.0f;  // 0..1
  bool visible = true;   // false skips the filter while keeping it

  // Every field; `params` by JSON value equality, `opacity` by IEEE rules.
  bool operator==(const SmartFilter&) const = default;

  // {"command", "params", "blend", "opacity", "visible"}, in this order. Reading needs
  // all five keys (unknown keys are skipped) or an array of exactly five elements;
  // `opacity` takes any JSON number.
  void serialize(Sink& s) const;
  static record::Result<SmartFilter> deserialize(const json::Value& v,
                                                 const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// A smart object's filter list as the native manifest stores it under `smart_filters`:
// an array of filter objects, bottom first. Anything but an array is refused as an
// invalid type; the first bad filter refuses the whole list.
void write_smart_filters(Sink& s, const std::vector<SmartFilter>& filters);
record::Result<std::vector<SmartFilter>> read_smart_filters(const json::Value& v);

struct SmartObject {
  SmartContentsId contents_id;
  SmartSource source;
  Affine transform;  // places the contents in the document
  // Bottom first: index 0 is the bottom filter.
  std::vector<SmartFilter> smart_filters;
  // The rendered pixels in the document (contents placed, smart filters applied), which
  // the layer draws; absent until the smart object is first rendered.
  std::optional<Surface> cache;
  SharedBytes psd_raw;  // retained PSD data; null when absent
  bool filters_enabled = true;  // false switches every smart filter off, keeping them
  // The mask through which the smart filters' result is blended.
  std::optional<LayerMask> filter_mask;
  std::optional<Warp> warp;  // applied to the placed contents
  std::optional<mode::StackMode> stack_mode;  // combines the contents' layers
  // A projective placement of the contents' rectangle onto a four-corner quad, used when
  // the placement is not affine.
  std::optional<Homography> perspective;

  // A copy copies the texts, the filters (their parameters deeply), the warp and the
  // homography, shares `blob` and `psd_raw`, and shares the tiles of `cache` and of the
  // filter mask.

  // The field list (doc/model/document_fields.hpp).
  template <class Self, class V>
  static void fields(Self& self, V& v);

  // Every field in declaration order: surfaces by surface equality, shared bytes as the
  // same block or equal bytes (absent only equal to absent), floats by IEEE rules.
  friend bool operator==(const SmartObject& a, const SmartObject& b) {
    return a.contents_id == b.contents_id && a.source == b.source &&
           a.transform == b.transform && a.smart_filters == b.smart_filters &&
           a.cache == b.cache && shared_bytes_equal(a.psd_raw, b.psd_raw) &&
           a.filters_enabled == b.filters_enabled && a.filter_mask == b.filter_mask &&
           a.warp == b.warp && a.stack_mode == b.stack_mode && a.perspective == b.perspective;
  }
};

}  // namespace brevanto

template <>
struct std::hash<brevanto::SmartContentsId> {
  std::size_t operator()(const brevanto::SmartContentsId& id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};
