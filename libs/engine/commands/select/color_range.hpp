// Color Range: selects by colour. "select" picks the family: sampled colours (eyedropper
// points, minus points and colours by value build a Lab box; every pixel's coverage falls
// off with its Lab distance to it, optionally only near the points), six hue bands, three
// tonal bands, or the pixels the soft-proof destination cannot reproduce. The result,
// optionally inverted, is merged by "mode" under "Color Range".
#pragma once

#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "algo/selection/range.hpp"
#include "base/json.hpp"
#include "compose/core/buffer.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
namespace transform {
struct Transform;
}

namespace selection_cmds {

// One eyedropper sample: its position relative to the sampled rectangle and its colour.
struct RangeSample {
  std::optional<std::array<float, 2>> position;
  std::array<float, 3> rgb{};
};

// Every key, read leniently; which the family uses is its own.
struct ColorRangeParams {
  commands::Given<json::Value> select;
  bool invert = false;
  std::string mode = "replace";
  bool sample_all = true;
  commands::Given<json::Value> points, subtract_points, order, colors, color, tonal_range;
  std::optional<double> fuzziness;
  bool localized = false;
  double range = 100.0;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
        commands::Param{
            .key = "select",
            .shown =
                R"~("sampledColors|reds|yellows|greens|cyans|blues|magentas|highlights|midtones|shadows|outOfGamut"="sampledColors")~",
            .bare = true,
            .own_type_rule = true,
            .takes = record::json_type::string},
        self.select);
    v.opt(commands::Param{.key = "color",
                          .shown = R"~("#rrggbb"=foreground)~",
                          .bare = true,
                          .takes = record::json_type::string | record::json_type::sequence},
          self.color);
    v.opt(commands::Param{.key = "colors",
                          .shown = R"~(["#rrggbb",…]?)~",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::sequence},
          self.colors);
    v.opt(commands::Param{.key = "points",
                          .shown = "[[x,y],…]? (eyedropper samples)",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::sequence},
          self.points);
    v.opt(commands::Param{.key = "subtractPoints",
                          .shown = "[[x,y],…]? (minus eyedropper)",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::sequence},
          self.subtract_points);
    v.opt(
        commands::Param{
            .key = "order",
            .shown =
                R"~(["+"|"-",…]? (click order of points and subtractPoints; default all points first))~",
            .bare = true,
            .own_type_rule = true,
            .takes = record::json_type::sequence},
        self.order);
    v.opt(commands::Param{.key = "fuzziness",
                          .shown = "0..200=40 (tones: 0..100 %=20)",
                          .bare = true},
          self.fuzziness);
    v.opt("localized", self.localized);
    v.opt(commands::Param{.key = "range",
                          .shown = "0..100",
                          .bare = true,
                          .note = "% of the longer side"},
          self.range);
    v.opt(commands::Param{.key = "tonalRange",
                          .shown = "level|[lo,hi] (shadows 65, highlights 190, midtones [105,150])",
                          .bare = true,
                          .takes = record::json_type::number | record::json_type::sequence},
          self.tonal_range);
    v.opt("invert", self.invert);
    v.opt("sampleAllLayers", self.sample_all);
    v.opt(commands::Param{.key = "mode", .words = "replace|add|subtract|intersect"}, self.mode);
  }
};

// What the sampled-colours family builds before it computes coverage.
struct ColorRangeSamples {
  std::vector<std::array<float, 2>> positions;
  bool localized = false;
  float radius = 0.0f;
  std::shared_ptr<const transform::Transform> transform;  // composite profile to Lab D50
  selection::LabRange range;
  float fuzziness = 40.0f;
  bool eight_bit = false;

  static std::expected<ColorRangeSamples, EngineError> with_samples(const Session& s, const ColorRangeParams& p,
                                                                    const Rect& rect,
                                                                    std::span<const RangeSample> points,
                                                                    std::span<const RangeSample> subtract);
  // The sample set of the parameters on the session's active document: the colours at the
  // "points" and "subtractPoints" positions read at full resolution, pixel by pixel (the
  // active layer's own pixels unless every layer is sampled or it has none, else the
  // composite), the foreground colour when there are none; refused as the command refuses
  // the same points, and without an active document.
  static std::expected<ColorRangeSamples, EngineError> from_session(const Session& s, const ColorRangeParams& p);
  // The coverage of float RGBA pixels `width` wide, positions moved by -origin and divided
  // by a positive finite scale (else 1).
  std::vector<float> coverage(std::span<const std::array<float, 4>> pixels, std::size_t width,
                              std::array<float, 2> origin, float scale) const;
};

// The samples of one point list ("points" or "subtractPoints") from pixels of `rect`.
std::expected<std::vector<RangeSample>, EngineError> eyedropper_samples(const commands::Given<json::Value>& list,
                                                                        std::string_view key, const Rect& rect,
                                                                        std::span<const std::array<float, 4>> pixels);

// A colour value: "#rrggbb" (leading "#"s dropped, each missing or bad pair 0), or an
// array's first three numbers unscaled (0 where not a number), else black.
std::array<float, 3> parse_color(const json::Value& value);

std::expected<json::Value, EngineError> color_range(Session& s, const ColorRangeParams& p);

}  // namespace selection_cmds
}  // namespace brevanto
