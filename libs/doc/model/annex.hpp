// The records a document keeps beside its layer tree (layer comps, measurement settings,
// notes, web slices, variables; each in its own header under doc/annex/) and the
// artboard settings of a group layer. Each is a plain value: copies are complete, and
// equality is field-wise.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "base/record_fwd.hpp"
#include "color/color.hpp"
#include "doc/annex/analysis.hpp"
#include "doc/annex/comps.hpp"
#include "doc/annex/slices.hpp"
#include "doc/annex/variables.hpp"
#include "geom/geom.hpp"

namespace brevanto {

namespace comps {

// What fills an artboard behind its layers.
struct ArtboardBackground {
  struct White {
    bool operator==(const White&) const = default;
  };
  struct Black {
    bool operator==(const Black&) const = default;
  };
  struct Transparent {
    bool operator==(const Transparent&) const = default;
  };

  std::variant<White, Black, Transparent, Color> value;

  // The kind, and for a colour background the colour (alpha included).
  bool operator==(const ArtboardBackground&) const = default;

  // "white", "black", "transparent", or {"custom": colour}. A plain background is also
  // read from {"white": null}; any other value that is neither a name nor an object with
  // one key is refused as "invalid type: ..., expected enum ArtboardBackground".
  void serialize(Sink& s) const;
  static record::Result<ArtboardBackground> deserialize(const json::Value& v,
                                                        const record::ReadOptions& o = {});
  template <class V>
  static void alternatives(V& v);
};

// The artboard settings of a group layer.
struct Artboard {
  Rect rect;  // in document pixels
  ArtboardBackground background;
  std::string preset;  // the name of the size preset it was made from; may be empty

  // The rectangle, the background and the preset text.
  bool operator==(const Artboard&) const = default;

  // {"rect", "background", "preset"}, always all three; on reading (also from the array of
  // the values in that order) a missing preset is empty, the other two are required. A
  // failing value is reported in the input's key order, before a missing key.
  void serialize(Sink& s) const;
  static record::Result<Artboard> deserialize(const json::Value& v,
                                              const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

}  // namespace comps

}  // namespace brevanto
