// Layer comps: named snapshots of how the layers of a document look (visibility,
// position, appearance), the capture of the current state into per-layer entries, and
// the test for recorded layers that the document no longer holds.
//
// The records have no stored form of their own: the native manifest mirrors them in its
// own comp records. Applying, updating and exporting comps is the comp commands' work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "color/blend.hpp"
#include "doc/model/ids.hpp"
#include "doc/model/shared_record.hpp"
#include "geom/geom.hpp"

namespace brevanto {

struct Document;
struct Effects;
struct Layer;

namespace comps {

// How one layer blends. `effects` is a complete copy of the layer's effects record; it
// shares its block with the layer until either side writes (doc/model/shared_record.hpp),
// and the retained PSD bytes inside it are shared by reference count.
struct CompAppearance {
  BlendMode blend = BlendMode::Normal;
  float opacity = 1.0f;       // on the Layer record's scale, 0..1
  float fill_opacity = 1.0f;  // the same scale
  SharedOrDefault<Effects> effects;

  // The field list (doc/model/document_fields.hpp).
  template <class Self, class V>
  static void fields(Self& self, V& v);

  // Blend, opacities (as numbers, NaN equals nothing) and the effects by value.
  bool operator==(const CompAppearance& o) const;
};

// One recorded layer. Each property is optional: a partial update may record a single
// property of a layer the comp did not record before.
struct CompLayerState {
  LayerId layer;
  std::optional<bool> visible;
  // The top-left corner of the layer's comp_bounds; absent when those bounds were empty.
  std::optional<std::pair<std::int32_t, std::int32_t>> position;
  std::optional<CompAppearance> appearance;

  // The field list (doc/model/document_fields.hpp).
  template <class Self, class V>
  static void fields(Self& self, V& v);

  bool operator==(const CompLayerState&) const = default;
};

// One comp. The flags choose what applying restores; a capture always records all three
// properties of every layer.
struct LayerComp {
  std::uint32_t id = 0;  // unique among a document's comps; 0 for the last document state
  std::string name;
  std::string comment;
  bool apply_visibility = false;
  bool apply_position = false;
  bool apply_appearance = false;
  std::vector<CompLayerState> states;  // in the walk order of the capture that made them

  // The `layer` of each entry, in entry order, whose id names no layer of `doc` (an id
  // recorded twice and missing comes back twice).
  std::vector<LayerId> missing_layers(const Document& doc) const;

  // The field list (doc/model/document_fields.hpp).
  template <class Self, class V>
  static void fields(Self& self, V& v);

  bool operator==(const LayerComp&) const = default;
};

// The rectangle whose top-left corner is a layer's position for comps: a group's artboard
// rectangle (empty for a plain group); the content bounds of a pixel layer's surface, or
// of a text, shape or smart-object layer's rendered surface (empty without one); empty
// for adjustment and fill layers. Masks and effects never widen it.
Rect comp_bounds(const Layer& layer);

// One entry per layer of the tree in walk order (a group before its children), each with
// visibility, appearance and, when comp_bounds is not empty, its position.
std::vector<CompLayerState> capture_states(const Document& doc);

}  // namespace comps
}  // namespace brevanto
