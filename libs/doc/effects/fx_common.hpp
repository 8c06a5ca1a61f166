// The settings every layer effect carries, and the reading helpers that all effect
// records share.
//
// Effect records are read from two kinds of input that differ in a few rules:
//   - a JSON value tree (style presets, command snapshots, the Layer Style dialog), and
//   - buffered content, the manifest reader's view of the original JSON text
//     (record::ReadOptions::buffered).
// Buffered content additionally accepts a unit variant written as {"Name": {}}, accepts
// the array form for the payload of a variant with named fields, and names a surplus of
// array elements "invalid length N, expected M elements in sequence" instead of
// "invalid length N, expected fewer elements in array". (Repeated keys are refused by the
// text parser itself: parse with json::DuplicateKeys::Refuse for buffered content.)
// Every reader of this module takes the read's options and hands them down; the records
// report the first problem in the input's key order (StructReader::Order::InKeyOrder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/record.hpp"
#include "color/blend.hpp"
#include "color/color.hpp"

namespace brevanto::effects {

// The on/off switch, blend mode and opacity of an effect. There is no meaningful default
// (effects get theirs from the commands that make them); the member initialisers only let
// readers and containers hold a value before one is read.
struct FxCommon {
  bool enabled = false;
  BlendMode blend = BlendMode::Normal;
  // A fraction: 0 invisible, 1 full strength. Never range-checked.
  float opacity = 1.0f;

  // Field-wise; floats by value (NaN equals nothing, 0 equals -0).
  bool operator==(const FxCommon&) const = default;

  // {"enabled", "blend", "opacity"} in that order; all three required on reading.
  void serialize(Sink& s) const;
  static record::Result<FxCommon> deserialize(const json::Value& v,
                                              const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// Debug text: "FxCommon { enabled: true, blend: Normal, opacity: 1.0 }".
void append_debug(std::string& out, const FxCommon& c);
std::string to_string(const FxCommon& c);

// ---- Helpers shared by the readers and debug texts of the effect records ----------------

namespace fx {

// "M elements in sequence" ("1 element in sequence").
std::string elements_in_sequence(std::size_t m);

// Checks the payload of a variant with named fields before its fields are read: an object,
// or from buffered content also an array; anything else fails with "invalid type: {found},
// expected struct variant".
record::Status struct_variant_payload(const json::Value& payload, const record::ReadOptions& o);

// A pair of two numbers (x, y): an array of exactly two. From buffered content a longer
// array is read through its first two elements and then refused with "invalid length N,
// expected 2 elements in sequence"; from a value tree with "fewer elements in array".
record::Status read_xy(const json::Value& v, std::pair<float, float>& out,
                       const record::ReadOptions& o);

// Reads the colour of a shadow, satin, bevel or colour overlay: by the value-tree rules
// from either source, as these records have always read it (a paint's colour and the
// gradient stops follow the source's rules).
record::Status read_value_color(const json::Value& v, Color& out);

}  // namespace fx

}  // namespace brevanto::effects
