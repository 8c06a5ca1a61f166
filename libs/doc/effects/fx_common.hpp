// The settings every layer effect carries, and the reading helpers that all effect
// records share.
//
// Effect records are read from two kinds of input that differ in a few rules:
//   - a JSON value tree (style presets, command snapshots, the Layer Style dialog), and
//   - buffered content, the manifest reader's view of the original JSON text.
// Buffered content additionally accepts a unit variant written as {"Name": {}}, accepts
// the array form for the payload of a variant with named fields, and names a surplus of
// array elements "invalid length N, expected M elements in sequence" instead of
// "invalid length N, expected fewer elements in array". (Repeated keys are refused by the
// text parser itself: parse with json::DuplicateKeys::Refuse for buffered content.)
// Every reader of this module takes the source as a ReadFrom and hands it down.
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

enum class ReadFrom : std::uint8_t {
  Value,     // a JSON value tree
  Buffered,  // buffered content of a JSON text
};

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
                                              ReadFrom from = ReadFrom::Value);
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// Debug text: "FxCommon { enabled: true, blend: Normal, opacity: 1.0 }".
void append_debug(std::string& out, const FxCommon& c);
std::string to_string(const FxCommon& c);

// ---- Helpers shared by the readers and debug texts of the effect records ----------------

namespace fx {

// The record reader's options for a source.
inline record::ReadOptions options(ReadFrom from) { return {.buffered = from == ReadFrom::Buffered}; }

// "M elements in sequence" ("1 element in sequence").
std::string elements_in_sequence(std::size_t m);

// StructReader::finish, with the surplus message of the source: from buffered content an
// array form longer than `field_count` fails with "invalid length N, expected M elements
// in sequence" (after its fields have been read without error).
record::Status finish(record::StructReader& r, const json::Value& v, std::size_t field_count,
                      ReadFrom from);

// Reads an enumeration without data: its name, or {"Name": null}; from buffered content
// also {"Name": {}}.
template <record::Enumerated E>
record::Status read_enum(const json::Value& v, E& out, ReadFrom from) {
  auto i = record::read_enum_index(v, record::EnumInfo<E>::type_name, record::EnumInfo<E>::entries,
                                   {.buffered = from == ReadFrom::Buffered});
  if (!i) return std::unexpected(std::move(i.error()));
  out = static_cast<E>(*i);
  return {};
}

// "invalid type: unit variant, expected newtype variant": a variant that carries one
// value, given by its bare name.
record::Error bare_newtype_variant();
// "invalid type: unit variant, expected struct variant": a variant with named fields,
// given by its bare name.
record::Error bare_struct_variant();

// Checks the payload of a variant with named fields before its fields are read: an object,
// or from buffered content also an array; anything else fails with "invalid type: {found},
// expected struct variant".
record::Status struct_variant_payload(const json::Value& payload, ReadFrom from);

// Reads a colour. From a value tree this is Color's own reader; from buffered content the
// mode also accepts {"Name": {}}, and a surplus names the sequence: "invalid length 4,
// expected 3 elements in sequence" for the record, "invalid length 5, expected 4 elements
// in sequence" for "c".
record::Status read_color(const json::Value& v, Color& out, ReadFrom from);

// Reads a two-element array (a stop, an offset) with a reader per member: anything but an
// array fails with "invalid type: ..., expected a tuple of size 2", a shorter array with
// "invalid length N, expected a tuple of size 2", a longer one (after both members were
// read) with "invalid length N, expected fewer elements in array".
template <class A, class B, class FA, class FB>
record::Status read_tuple2(const json::Value& v, std::pair<A, B>& out, FA&& read_a, FB&& read_b) {
  const json::Array* a = v.if_array();
  constexpr std::string_view kTuple = "a tuple of size 2";
  if (!a) return std::unexpected(record::invalid_type(v, kTuple));
  std::pair<A, B> r{};
  if (a->size() < 1) return std::unexpected(record::invalid_length(a->size(), kTuple));
  if (auto st = read_a((*a)[0], r.first); !st) return st;
  if (a->size() < 2) return std::unexpected(record::invalid_length(a->size(), kTuple));
  if (auto st = read_b((*a)[1], r.second); !st) return st;
  if (a->size() > 2)
    return std::unexpected(record::invalid_length(a->size(), record::kFewerElements));
  out = std::move(r);
  return {};
}

// Reads a list (a JSON array, else "invalid type: ..., expected a sequence") whose
// elements are read by `read_elem(const json::Value&, T&) -> record::Status`.
template <class T, class F>
record::Status read_list(const json::Value& v, std::vector<T>& out, F&& read_elem) {
  const json::Array* a = v.if_array();
  if (!a) return std::unexpected(record::invalid_type(v, "a sequence"));
  std::vector<T> r;
  r.reserve(a->size());
  for (const auto& e : *a) {
    T t{};
    if (auto st = read_elem(e, t); !st) return st;
    r.push_back(std::move(t));
  }
  out = std::move(r);
  return {};
}

// Debug text helpers in the derived form: floats shortest with ".0" on whole values ("NaN",
// "inf", "-inf" otherwise), texts quoted and escaped, booleans as true/false.
void append_debug_f32(std::string& out, float v);
void append_debug_bool(std::string& out, bool v);
void append_debug_text(std::string& out, std::string_view text);

}  // namespace fx

}  // namespace brevanto::effects
