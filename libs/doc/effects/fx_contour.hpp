// The contour of a layer effect: the transfer curve its fall-off passes through.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "doc/adjust/adjust_curve.hpp"
#include "doc/effects/fx_common.hpp"

namespace brevanto::effects {

struct Contour {
  // The identity: the fall-off passes unchanged.
  struct Linear {
    bool operator==(const Linear&) const = default;
  };
  // A curve through the given points. Nothing is checked or sorted: points may come in
  // any order and number; a point without a corner flag is not a corner, and flags beyond
  // the last point are kept, compared and written but mean nothing to the renderers.
  // Built-in curves ("Gaussian", "Cove - Deep", ...) are Custom contours named after them.
  struct Custom {
    std::string name;
    std::vector<adjust::CurvePoint> points;
    std::vector<bool> corners;

    // Names byte for byte, points by value, corner lists in length and content (an empty
    // corner list differs from a list of false flags).
    bool operator==(const Custom&) const = default;

    template <class Self, class V>
    static void fields(Self& self, V& v);
    // The payload: an object, or from buffered content also the array of the field values.
    static record::Result<Custom> deserialize(const json::Value& v,
                                              const record::ReadOptions& o = {});
  };

  using Kind = std::variant<Linear, Custom>;
  Kind value;

  Contour() = default;
  Contour(Linear l) : value(l) {}
  Contour(Custom c) : value(std::move(c)) {}

  bool is_linear() const { return std::holds_alternative<Linear>(value); }
  // The custom curve, or nullptr for Linear.
  const Custom* custom() const { return std::get_if<Custom>(&value); }

  // Linear equals Linear; Linear never equals Custom, even an identity curve.
  bool operator==(const Contour&) const = default;

  // "Linear", or {"Custom": {"name", "points", "corners"}} with "corners" left out when
  // the corner list is empty.
  void serialize(Sink& s) const;
  template <class V>
  static void alternatives(V& v);
  static record::Result<Contour> deserialize(const json::Value& v,
                                             const record::ReadOptions& o = {});
};

// Debug text in the derived form: "Linear", "Custom { name: \"Ring\", points:
// [CurvePoint { input: 0.0, output: 0.0 }], corners: [] }".
void append_debug(std::string& out, const Contour& c);
std::string to_string(const Contour& c);

}  // namespace brevanto::effects
