// The records a document keeps beside its layer tree for the document annexes (layer
// comps, measurement settings, notes, web slices, variables) and the artboard settings
// of a group layer. The document model only holds, defaults and copies them; the
// annexes component fills in the fields it works with. Each is a plain value: copies are
// complete, and equality is field-wise.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "color/color.hpp"
#include "geom/geom.hpp"

namespace brevanto {

namespace comps {

// One layer comp. A document holds a list of them and, apart from it, the captured
// "Last Document State".
struct LayerComp {
  std::uint32_t id = 0;
  std::string name;
  std::string comment;

  bool operator==(const LayerComp&) const = default;
};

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
};

// The artboard settings of a group layer.
struct Artboard {
  Rect rect;  // in document pixels
  ArtboardBackground background;
  std::string preset;  // the name of the size preset it was made from; may be empty

  // The rectangle, the background and the preset text.
  bool operator==(const Artboard&) const = default;
};

}  // namespace comps

// Units text and how many logical units a length in pixels stands for.
struct MeasurementScale {
  std::string units = "pixels";
  double pixel_length = 1.0;
  double logical_length = 1.0;

  bool operator==(const MeasurementScale&) const = default;
};

// The document's measurement settings. A new document has the default scale (1.0 pixel
// to 1.0 unit, "pixels"), no ruler and no count groups.
struct Measurement {
  MeasurementScale scale;

  bool operator==(const Measurement&) const = default;
};

// One note attached to the document: who wrote it, what it says, and the canvas point
// it is pinned to.
struct Note {
  std::string author;
  std::string text;
  Point position;

  bool operator==(const Note&) const = default;
};

// The document's web slices; the default has none.
struct Slices {
  bool operator==(const Slices&) const = default;
};

// The document's variables and data sets; the default has none.
struct Variables {
  bool operator==(const Variables&) const = default;
};

}  // namespace brevanto
