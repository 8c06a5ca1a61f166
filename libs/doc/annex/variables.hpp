// Variables and data sets: definitions that bind a layer's visibility, text or pixels to
// a named slot, and data sets that give values to those slots. The records enforce no
// invariant: names need not be unique, a definition may name a missing layer, a value
// may name no definition or carry another kind, and `active` may point past the end.
//
// Stored form: snake_case keys, camelCase variant strings, every key written in
// declaration order:
//   Variables: {"defs": [...], "data_sets": [...], "active": index or null}
//   definition: {"name", "layer", "kind"}, all three required
//   kind: {"type": "visibility" | "textReplacement"} or
//         {"type": "pixelReplacement", "method": "fit", "align": "center", "clip": false}
//         (method, align and clip optional when read)
//   data set: {"name" (required), "values" (optional)}
//   data value: {"variable", "kind": "visibility" | "text" | "pixels", "value"}, all three
//               required, an object only (no array form)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/record_fwd.hpp"
#include "doc/model/ids.hpp"

namespace brevanto::variables {

// How a replacing image is scaled into the bounds. Stored "fit", "fill", "asIs", "conform".
enum class PixelMethod : std::uint8_t { Fit, FillBounds, AsIs, Conform };

// Where the placed image sits in the bounds. Stored "topLeft", "topCenter", ...
enum class PixelAlign : std::uint8_t {
  TopLeft,
  TopCenter,
  TopRight,
  CenterLeft,
  Center,
  CenterRight,
  BottomLeft,
  BottomCenter,
  BottomRight,
};

// What of the layer a variable replaces.
struct VarKind {
  struct Visibility {
    bool operator==(const Visibility&) const = default;
    template <class Self, class V>
    static void fields(Self& self, V& v);
  };
  struct TextReplacement {
    bool operator==(const TextReplacement&) const = default;
    template <class Self, class V>
    static void fields(Self& self, V& v);
  };
  struct PixelReplacement {
    PixelMethod method = PixelMethod::Fit;
    PixelAlign align = PixelAlign::Center;
    bool clip = false;  // the placed image is cut to the bounds

    bool operator==(const PixelReplacement&) const = default;
    template <class Self, class V>
    static void fields(Self& self, V& v);
  };

  std::variant<Visibility, TextReplacement, PixelReplacement> value;

  bool operator==(const VarKind&) const = default;

  void serialize(Sink& s) const;
  static record::Result<VarKind> deserialize(const json::Value& v,
                                             const record::ReadOptions& o = {});
  template <class V>
  static void alternatives(V& v);
};

struct VariableDef {
  std::string name;
  LayerId layer;
  VarKind kind;

  bool operator==(const VariableDef&) const = default;

  void serialize(Sink& s) const;
  static record::Result<VariableDef> deserialize(const json::Value& v,
                                                 const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// A value for one variable: a visibility, a replacement text, or the path of an image.
struct Value {
  struct Visibility {
    // No member initializer: with one, the enclosing variant could not be
    // default-constructed here. A value-initialized Visibility holds false.
    bool visible;
    bool operator==(const Visibility&) const = default;
  };
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct Pixels {
    std::string path;
    bool operator==(const Pixels&) const = default;
  };

  std::variant<Visibility, Text, Pixels> value;

  bool operator==(const Value&) const = default;
  template <class V>
  static void alternatives(V& v);
};

struct DataValue {
  std::string variable;  // the name of the definition the value is for
  Value value;

  bool operator==(const DataValue&) const = default;

  void serialize(Sink& s) const;
  static record::Result<DataValue> deserialize(const json::Value& v,
                                               const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct DataSet {
  std::string name;
  std::vector<DataValue> values;  // variables without an entry are left as they are

  bool operator==(const DataSet&) const = default;

  void serialize(Sink& s) const;
  static record::Result<DataSet> deserialize(const json::Value& v,
                                             const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct Variables {
  std::vector<VariableDef> defs;
  std::vector<DataSet> data_sets;
  std::optional<std::size_t> active;  // index into data_sets; none: no active data set

  bool operator==(const Variables&) const = default;

  void serialize(Sink& s) const;
  static record::Result<Variables> deserialize(const json::Value& v,
                                               const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

}  // namespace brevanto::variables

namespace brevanto {
using variables::Variables;
}  // namespace brevanto
