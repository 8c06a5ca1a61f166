// The records a document keeps beside its layer tree: its saved alpha channels (spot
// channels among them) with their display settings, and its guides.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.hpp"
#include "color/color.hpp"
#include "raster/surface.hpp"

namespace brevanto {

// Whether an alpha channel's display colour marks the masked or the selected areas.
enum class ColorIndicates : std::uint8_t { MaskedAreas, SelectedAreas };

// A saved channel of the document: a named grey surface that channel commands create
// from selections, load as selections and show over the image. Copying shares the
// surface's tiles.
struct AlphaChannel {
  std::string name;
  // Grey values 0..1; a saved selection keeps its coverage here.
  Surface surface{PixelFormat{ColorMode::Grayscale, SampleType::U8, false}};
  // For a spot channel: the ink colour and its solidity 0..1; absent for an ordinary
  // alpha channel.
  ColorAndAmount spot;
  Color color;           // the colour the channel is shown in over the image
  float opacity = 0.5f;  // opacity of that display colour, 0..1
  ColorIndicates indicates = ColorIndicates::MaskedAreas;

  // The field list (doc/model/document_fields.hpp).
  template <class Self, class V>
  static void fields(Self& self, V& v);

  // opacity, name, surface (tiles by identity first), spot, color, indicates; floats by
  // IEEE comparison.
  friend bool operator==(const AlphaChannel& a, const AlphaChannel& b) {
    return a.opacity == b.opacity && a.name == b.name && a.surface == b.surface &&
           a.spot == b.spot && a.color == b.color && a.indicates == b.indicates;
  }
};

// The document's guide positions in document pixels, each list in its own order (a guide
// is addressed by orientation and index). Positions may be fractional and off canvas.
struct Guides {
  std::vector<double> horizontal;  // down from the top edge
  std::vector<double> vertical;    // right from the left edge

  // Element by element, in stored order, by IEEE comparison.
  bool operator==(const Guides&) const = default;

  // {"horizontal": [...], "vertical": [...]}, both required; array form
  // [horizontal, vertical].
  void serialize(Sink& s) const;
  static record::Result<Guides> deserialize(const json::Value& v,
                                            const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

}  // namespace brevanto

template <>
struct brevanto::record::EnumInfo<brevanto::ColorIndicates> {
  static constexpr std::string_view type_name = "ColorIndicates";
  static constexpr std::array<EnumEntry, 2> entries{{
      {"maskedAreas", ""},
      {"selectedAreas", ""},
  }};
};
