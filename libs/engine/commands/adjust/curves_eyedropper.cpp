/*
 * Applies a black, gray or white point pick to Curves settings. The entry from parameters reads
 * the picker's object, finds the colour, given or rendered from one pixel, and hands the remaining
 * parameters to curves_eyedropper, which reads the curves and edits them. Each edit is tried on a
 * copy and kept only if the curve survives being written by curve_arr and read by parse_curve;
 * otherwise the original points stay and two outputs change. The helpers count on curves sorted by
 * input and on finite colours, which curves_eyedropper checks before calling them.
 */
#include "engine/commands/adjust/curves_eyedropper.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <string>

#include "compose/adjust/adjust_tone.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/commands/adjust/curve_params.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/session.hpp"

namespace brevanto::adjust_params {

namespace {

constexpr std::string_view kPickerId = "curves eyedropper";
// Matches the upper limit in parse_curve: a curve with more points would be refused on reading and
// fail the round trip.
constexpr std::size_t kMostPoints = 19;

// The key that asks Curves for the picker; the other parameters are the curves it applies
// over.
struct PickerRequest {
  // Kept as raw JSON so that a missing key can be told from a present one; its fields are read in
  // a second step.
  std::optional<json::Value> eyedropper;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("eyedropper", self.eyedropper);
  }
};

// The picker's own object: which point, and the colour given or the pixel to sample
// ("color" wins). Each is checked by the picker with its own refusal.
struct PickerFields {
  std::optional<std::string> point;
  // Raw values, because their shape is checked later with a separate message for each.
  std::optional<json::Value> color, at;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("point", self.point).opt("color", self.color).opt("at", self.at);
  }
};

EngineError picker_refusal(std::string_view message) {
  return EngineError::invalid_params(kPickerId, message);
}

// A value as the stored form keeps it: two decimals of a level.
double stored_level(float v) { return std::round(double{v} * 255.0 * 100.0) / 100.0 / 255.0; }

// The same order parse_curve sorts by, -0 before +0, so a curve sorted here keeps its order when
// it is read back.
bool curve_input_before(const adjust::CurvePoint& a, const adjust::CurvePoint& b) {
  auto key = [](float v) {
    auto i = std::bit_cast<std::int32_t>(v);
    return i ^ ((i >> 31) & 0x7fffffff);
  };
  return key(a.input) < key(b.input);
}

// Compares exactly: a curve that comes close to the diagonal, or that has a third point on it, is
// not the identity.
bool identity_curve(const adjust::Curve& c) {
  return c.size() == 2 && c[0] == adjust::CurvePoint{0.0f, 0.0f} &&
         c[1] == adjust::CurvePoint{1.0f, 1.0f};
}

// The composite's colour at (x, y), or nothing when nothing opaque is there.
std::optional<std::array<float, 3>> sample_composite(const DocState& st, double x, double y) {
  // The pixel that contains the position: x = 2.9 samples column 2. Only that one pixel is asked
  // for.
  const auto px = static_cast<std::int32_t>(std::floor(x));
  const auto py = static_cast<std::int32_t>(std::floor(y));
  const RenderResult r = render_tiled(st.doc, Rect{px, py, px + 1, py + 1}, 256);
  // Any fourth component above 0 passes, even a partly transparent one. Written as a negated
  // comparison, the test also turns away a NaN.
  if (!r || r->pixels.empty() || !(r->pixels[0][3] > 0.0f)) return std::nullopt;
  return std::array<float, 3>{r->pixels[0][0], r->pixels[0][1], r->pixels[0][2]};
}

}  // namespace

// Points that merge on reading show up as a smaller count: inputs at levels 10 and 10.3 come back
// as one. A curve of fewer than two points fails as well, since curve_arr writes the two-point
// identity in its place.
bool curve_round_trip_keeps_anchor(const adjust::Curve& points, adjust::CurvePoint anchor) {
  const auto back = parse_curve(kPickerId, "curve", curve_arr(points));
  if (!back || back->size() != points.size()) return false;
  // The anchor is rounded like the written curve before comparing. The tolerance of 1e-6 absorbs
  // single-precision error, yet is well below one stored step of 0.01 level, about 3.9e-5.
  const double a = stored_level(anchor.input), b = stored_level(anchor.output);
  return std::any_of(back->begin(), back->end(), [&](const adjust::CurvePoint& p) {
    return std::fabs(double{p.input} - a) <= 1e-6 && std::fabs(double{p.output} - b) <= 1e-6;
  });
}

void anchor_curve_point(adjust::Curve& curve, float o, float m) {
  const adjust::CurvePoint anchor{o, m};
  // The work is done on a copy because the fallback below needs the curve as it was.
  adjust::Curve copy = curve;
  // Only the first near point is replaced. With points at levels 10 and 10.6 and o at 10.3, the
  // second one then lies 0.3 from the anchor, would merge on reading, and sends the call to the
  // fallback.
  auto near = std::find_if(copy.begin(), copy.end(), [&](const adjust::CurvePoint& p) {
    return std::fabs(p.input - o) < kHalfLevel;
  });
  if (near != copy.end()) {
    *near = anchor;
  } else if (copy.size() < kMostPoints) {
    copy.push_back(anchor);
  } else {
    // The inner point nearest in input; the earlier of equally near ones.
    std::size_t best = 1;
    // Starts at 1 and stops before the last index, so both end points of the full curve stay in
    // place.
    for (std::size_t i = 2; i + 1 < copy.size(); ++i)
      if (std::fabs(copy[i].input - o) < std::fabs(copy[best].input - o)) best = i;
    copy[best] = anchor;
  }
  if (copy.size() > 1) std::stable_sort(copy.begin(), copy.end(), curve_input_before);
  if (curve_round_trip_keeps_anchor(copy, anchor)) {
    curve = std::move(copy);
    return;
  }
  // Too crowded to take the point: the two points around o take its output instead.
  const std::size_t n = curve.size();
  if (n == 0) return;
  if (n == 1) {
    curve[0].output = m;
    return;
  }
  // With sorted points, k is the index of the first one at or above o. The clamp makes sure that
  // hi and hi - 1 both exist: for inputs 0, 0.5, 1 an o of 0.7 gives k = 2 and changes points 1
  // and 2, while an o of 0 gives k = 0, hi = 1 and changes the first two.
  const auto k = static_cast<std::size_t>(std::count_if(
      curve.begin(), curve.end(), [&](const adjust::CurvePoint& p) { return p.input < o; }));
  const std::size_t hi = std::clamp<std::size_t>(k, 1, n - 1);
  curve[hi - 1].output = m;
  curve[hi].output = m;
}

// An empty curve is left empty. The remapping of inputs keeps their order, so no sort is needed
// before the round-trip check.
void move_curve_endpoint(adjust::Curve& points, bool black, float x) {
  if (points.empty()) return;
  x = std::clamp(x, 0.0f, 1.0f);
  adjust::Curve copy = points;
  adjust::CurvePoint anchor;
  if (black) {
    // Maps 0 to x and leaves 1 where it is: with x = 0.2 an input of 0.5 moves to 0.6. The first
    // point is then set outright, since its input need not have been 0.
    for (auto& p : copy) p.input = x + (1.0f - x) * p.input;
    copy.front() = anchor = {x, 0.0f};
  } else {
    // Leaves 0 where it is and maps 1 to x: with x = 0.8 an input of 0.5 moves to 0.4.
    for (auto& p : copy) p.input = x * p.input;
    copy.back() = anchor = {x, 1.0f};
  }
  // An extreme pick fails here: black at x = 1 puts every input on 1, and the points would merge
  // on reading.
  if (curve_round_trip_keeps_anchor(copy, anchor)) {
    points = std::move(copy);
    return;
  }
  const std::size_t n = points.size();
  if (black) {
    // The start index is 0 for a one-point curve, whose only output is then changed.
    for (std::size_t i = n >= 2 ? n - 2 : 0; i < n; ++i) points[i].output = 0.0f;
  } else {
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 2); ++i) points[i].output = 1.0f;
  }
}

float inverse_master_target(const adjust::Curve& master, float luminance) {
  if (master.size() < 2 || identity_curve(master)) return luminance;
  const adjust::ToneTable lut = adjust::curve_lut(master);
  // Also keeps the division by the size less one, below, from dividing by zero.
  if (lut.size() < 2) return luminance;
  std::size_t best = 0;
  // Scans the whole table, so the master need not rise steadily. The strict comparison keeps the
  // lowest index among equally near entries.
  for (std::size_t i = 1; i < lut.size(); ++i)
    if (std::fabs(lut[i] - luminance) < std::fabs(lut[best] - luminance)) best = i;
  return static_cast<float>(best) / static_cast<float>(lut.size() - 1);
}

std::expected<adjust::Adjustment, EngineError> curves_eyedropper(const json::Value& params,
                                                                EyedropperPoint point,
                                                                const std::array<float, 3>& rgb,
                                                                ColorMode mode) {
  // Must come before the clamps below, because std::clamp passes a NaN through unchanged.
  if (!std::isfinite(rgb[0]) || !std::isfinite(rgb[1]) || !std::isfinite(rgb[2]))
    return std::unexpected(picker_refusal("sample components must be finite"));
  if (mode == ColorMode::Grayscale && point == EyedropperPoint::Gray)
    return std::unexpected(picker_refusal("Neutral Gray is unavailable for Grayscale documents"));
  if (mode != ColorMode::Grayscale && mode != ColorMode::Rgb)
    return std::unexpected(picker_refusal("only RGB and Grayscale documents are supported"));
  auto read = from_params("curves", params, std::nullopt, mode);
  if (!read) return std::unexpected(std::move(read.error()));
  adjust::Adjustment out = std::move(*read);
  auto* curves = std::get_if<adjust::Curves>(&out.value);
  if (curves == nullptr) return std::unexpected(picker_refusal("expected a Curves adjustment"));
  const float r = std::clamp(rgb[0], 0.0f, 1.0f), g = std::clamp(rgb[1], 0.0f, 1.0f),
              b = std::clamp(rgb[2], 0.0f, 1.0f);
  const bool black = point == EyedropperPoint::Black;
  if (mode == ColorMode::Grayscale) {
    // A grayscale document has one curve to move, so the three components are averaged into one
    // input.
    move_curve_endpoint(curves->master, black, (r + g + b) / 3.0f);
  } else if (point != EyedropperPoint::Gray) {
    move_curve_endpoint(curves->per_channel[0], black, r);
    move_curve_endpoint(curves->per_channel[1], black, g);
    move_curve_endpoint(curves->per_channel[2], black, b);
    // The channels now send the picked colour to 0 or 1, but a master starting at (0, 0.1) would
    // lift that black again. Its end output is set as well, while its input stays.
    if (!curves->master.empty()) {
      if (black)
        curves->master.front().output = 0.0f;
      else
        curves->master.back().output = 1.0f;
    }
  } else {
    // The weights add up to 1, so a neutral colour keeps its value. For (0.6, 0.5, 0.4) the
    // luminance is about 0.514; with an identity master all three channels are anchored at that
    // output, which makes the colour neutral.
    const float lum = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    const float m = std::clamp(inverse_master_target(curves->master, lum), 0.0f, 1.0f);
    anchor_curve_point(curves->per_channel[0], r, m);
    anchor_curve_point(curves->per_channel[1], g, m);
    anchor_curve_point(curves->per_channel[2], b, m);
  }
  return out;
}

std::expected<std::optional<adjust::Adjustment>, EngineError> curves_eyedropper_from_params(
    const Session& s, const json::Value& params) {
  auto request = commands::read_params<PickerRequest>(params, kPickerId);
  if (!request) return std::unexpected(std::move(request.error()));
  // An empty result is no error: it tells the caller that no pick was asked for.
  if (!request->eyedropper) return std::nullopt;
  auto picker = commands::read_params<PickerFields>(*request->eyedropper, kPickerId);
  if (!picker) return std::unexpected(std::move(picker.error()));
  // A missing `point` leaves this null and ends in the same refusal as an unknown word.
  const std::string* word = picker->point ? &*picker->point : nullptr;
  EyedropperPoint point;
  if (word != nullptr && *word == "black")
    point = EyedropperPoint::Black;
  else if (word != nullptr && *word == "gray")
    point = EyedropperPoint::Gray;
  else if (word != nullptr && *word == "white")
    point = EyedropperPoint::White;
  else
    return std::unexpected(picker_refusal("`eyedropper.point` must be \"black\", \"gray\" or \"white\""));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());

  std::array<float, 3> rgb{};
  if (picker->color) {
    const json::Array* a = picker->color->if_array();
    // Only the count and the type are checked here; curves_eyedropper refuses components that are
    // not finite and clamps the rest.
    if (a == nullptr || a->size() != 3 || !std::all_of(a->begin(), a->end(), [](const json::Value& v) {
          return v.is_number();
        }))
      return std::unexpected(picker_refusal("`eyedropper.color` must be [r, g, b] in 0..1"));
    for (std::size_t k = 0; k < 3; ++k) rgb[k] = static_cast<float>((*a)[k].if_number()->as_f64());
  } else if (picker->at) {
    const json::Array* a = picker->at->if_array();
    auto finite = [](const json::Value& v) {
      return v.is_number() && std::isfinite(v.if_number()->as_f64());
    };
    if (a == nullptr || a->size() != 2 || !finite((*a)[0]) || !finite((*a)[1]))
      return std::unexpected(picker_refusal("`eyedropper.at` must be [x, y] in document pixels"));
    const double x = (*a)[0].if_number()->as_f64(), y = (*a)[1].if_number()->as_f64();
    // The far edges are excluded: in an image 100 wide, 99.9 is inside and 100 is not. This also
    // keeps the floored position within the pixel grid.
    if (x < 0.0 || y < 0.0 || x >= static_cast<double>(st->doc->width) || y >= static_cast<double>(st->doc->height))
      return std::unexpected(picker_refusal("`eyedropper.at` is outside the image"));
    auto sampled = sample_composite(*st, x, y);
    if (!sampled) return std::unexpected(picker_refusal("the sampled pixel is transparent"));
    rgb = *sampled;
  } else {
    return std::unexpected(picker_refusal("`eyedropper` needs `at` [x, y] or `color` [r, g, b]"));
  }
  // Works on a copy, as `params` is constant, and removes the picker's key so that the Curves
  // reader gets only the curves. `params` must be an object at this point, since the key was found
  // in it.
  json::Value rest = params;
  rest.if_object()->erase("eyedropper");
  auto curves = curves_eyedropper(rest, point, rgb, st->doc->mode);
  if (!curves) return std::unexpected(std::move(curves.error()));
  return std::optional<adjust::Adjustment>(std::move(*curves));
}

}  // namespace brevanto::adjust_params
