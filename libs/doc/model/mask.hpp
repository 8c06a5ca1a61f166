// What every layer carries besides its content: its pixel mask, its five lock flags and
// its label colour. The stored forms of locks and label colours are written and read with
// doc/model/mask_records.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/record_fwd.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto {

// A layer's raster mask (also a smart object's filter mask). The surface holds one grey
// sample per pixel: 1 reveals the layer, 0 hides it. Copying shares the surface's tiles.
struct LayerMask {
  // Masks made here are Grayscale, 8-bit, without alpha; pixels without a stored tile
  // read the default pixel.
  Surface surface{PixelFormat{ColorMode::Grayscale, SampleType::U8, false}};
  bool enabled = true;   // false: every pixel reads 1
  bool linked = true;    // moves with the layer's content; kept for the layer commands
  float density = 1.0f;  // 0..1: a stored s reads as 1 - density * (1 - s)
  float feather = 0.0f;  // blur radius in pixels, applied by the consumers, not here

  // Everything revealed: no tiles, default pixel 255; enabled, linked, density 1,
  // feather 0.
  static LayerMask reveal_all();
  // The same with default pixel 0: everything hidden until tiles are written.
  static LayerMask hide_all();

  // The mask value at document pixel (x, y): 1 when disabled, else the first channel of
  // the pixel (the default pixel where no tile is stored) through the density formula.
  // Allocates nothing.
  float value(std::int32_t x, std::int32_t y) const;

  // Replaces `out` by the mask values of `r`, one float per pixel, rows top to bottom:
  // area copies of 1 when disabled; else the first channel as read, with the density
  // formula applied only when density < 1. An empty rectangle gives an empty vector.
  // Reuses the capacity of `out`.
  void values_into(const Rect& r, std::vector<float>& out) const;

  // The field list (doc/model/document_fields.hpp).
  template <class Self, class V>
  static void fields(Self& self, V& v);

  // enabled, linked, density, feather, then the surface (tiles by identity first); floats
  // by IEEE comparison.
  friend bool operator==(const LayerMask& a, const LayerMask& b) {
    return a.enabled == b.enabled && a.linked == b.linked && a.density == b.density &&
           a.feather == b.feather && a.surface == b.surface;
  }
};

// The lock flags of one layer; a set flag makes the editing commands refuse that kind of
// edit, and `all` stands for every kind.
struct Locks {
  bool transparency = false;  // "Lock transparent pixels"
  bool pixels = false;        // "Lock image pixels"
  bool position = false;      // "Lock position"
  bool artboard = false;      // "Prevent auto-nesting in and out of Artboards and Frames"
  bool all = false;           // "Lock all"

  bool operator==(const Locks&) const = default;

  // {"transparency", "pixels", "position", "artboard", "all"}, every key a required
  // boolean; array form of exactly five booleans.
  void serialize(Sink& s) const;
  static record::Result<Locks> deserialize(const json::Value& v, const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// A layer's label colour; `None` is "no label".
enum class LabelColor : std::uint8_t {
  None,
  Red,
  Orange,
  Yellow,
  Green,
  Blue,
  Violet,
  Gray,
  Seafoam,
  Indigo,
  Magenta,
  Fuchsia,
};

// The lower-case ids by which commands name the label colours, in variant order.
inline constexpr std::array<std::string_view, 12> kLabelColorIds{
    "none",   "red",  "orange",  "yellow", "green",   "blue",
    "violet", "gray", "seafoam", "indigo", "magenta", "fuchsia"};

// The id of a label colour ("red").
constexpr std::string_view label_color_id(LabelColor c) {
  return kLabelColorIds[static_cast<std::size_t>(c)];
}

// The label colour whose id equals `id` byte for byte ("gray" gives Gray; "Gray", "grey"
// and "" give nothing).
std::optional<LabelColor> label_color_from_id(std::string_view id);

}  // namespace brevanto
