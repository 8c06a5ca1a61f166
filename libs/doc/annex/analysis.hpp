// A document's measurement settings and notes: the scale that turns pixel distances into
// real-world units, the count groups of the Count tool, the ruler with its optional
// protractor arm, and the document notes.
//
// Stored form: every key written in declaration order; points as [x, y], the popup as
// [left, top, right, bottom], colours in their own form, an absent ruler or protractor as
// null. Each record is read from an object (a missing key takes its default; a ruler
// needs "start" and "end") or from an array of its field values in order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record_fwd.hpp"
#include "color/color.hpp"
#include "geom/geom.hpp"

namespace brevanto::analysis {

// `pixel_length` pixels correspond to `logical_length` `units`. A distance d in pixels is
// d * logical_length / pixel_length units when pixel_length > 0, else it stays in pixels.
struct MeasurementScale {
  double pixel_length = 1.0;
  double logical_length = 1.0;
  std::string units = "pixels";

  // True exactly for the default: units "pixels" (byte for byte), both lengths 1.0.
  bool is_default() const;
  // "{pixel_length} pixels = {logical_length with four decimals} {units}": a whole pixel
  // length as an integer (saturated to 64 bits), otherwise its shortest round-trip
  // decimal without exponent. The default reads "1 pixels = 1.0000 pixels".
  std::string describe() const;

  bool operator==(const MeasurementScale&) const = default;

  void serialize(Sink& s) const;
  static record::Result<MeasurementScale> deserialize(const json::Value& v,
                                                      const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// One group of counted items.
struct CountGroup {
  std::string name = "Count Group 1";
  Color color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f};  // markers and labels
  std::uint32_t marker_size = 1;
  std::uint32_t label_size = 8;
  bool visible = true;
  std::vector<Point> points;  // document pixels, in counting order

  bool operator==(const CountGroup&) const = default;

  void serialize(Sink& s) const;
  static record::Result<CountGroup> deserialize(const json::Value& v,
                                                const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// The measuring line. `start` is also the vertex of the protractor: the angle lies
// between the arm to `end` and the arm to `protractor`.
struct Ruler {
  Point start;
  Point end;
  std::optional<Point> protractor;

  bool operator==(const Ruler&) const = default;

  void serialize(Sink& s) const;
  static record::Result<Ruler> deserialize(const json::Value& v, const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// The measurement annex of a document. A new document has the default scale, no count
// groups, active group 0 and no ruler.
struct Measurement {
  MeasurementScale scale;
  std::vector<CountGroup> count_groups;  // display order
  std::uint64_t active_count_group = 0;  // index of the group receiving new points
  std::optional<Ruler> ruler;

  bool operator==(const Measurement&) const = default;

  void serialize(Sink& s) const;
  static record::Result<Measurement> deserialize(const json::Value& v,
                                                 const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// One document note.
struct Note {
  std::string author;
  Color color{ColorMode::Rgb, {1.0f, 1.0f, 0.51f, 0.0f}, 1.0f};  // pale yellow
  std::string text;
  Point position;                     // the anchor, in document pixels
  std::array<double, 4> popup{};      // left, top, right, bottom in document pixels
  bool open = false;                  // the popup is open
  std::string modified;               // "D:YYYYMMDDHHMMSSZ" of the last change, or empty

  bool operator==(const Note&) const = default;

  void serialize(Sink& s) const;
  static record::Result<Note> deserialize(const json::Value& v, const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

}  // namespace brevanto::analysis

namespace brevanto {
using analysis::CountGroup;
using analysis::Measurement;
using analysis::MeasurementScale;
using analysis::Note;
using analysis::Ruler;
}  // namespace brevanto
