/*
 * Converts contours between the in-memory Contour, the JSON command parameter and the bytes of a
 * preset file. The built-in tables and the curves read from a parameter both become rows of input,
 * output and corner flag and end in preset_contour, so they share one convention for the corner
 * list and contour_param can recognise a built-in by plain equality. File import builds the object
 * form of a parameter first and sends it through contour_from_param, which gives it the same
 * limits, clamping and sorting as a curve typed by a caller. The tables are constant and no call
 * depends on an earlier one.
 */
#include "engine/commands/params/layer_style_contours.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/record.hpp"
#include "psd/shc_files.hpp"
#include "engine/commands/params/nested_forms.hpp"

namespace brevanto::layer_style {

namespace {

using Row = ContourRow;

// The built-in contours. Points are single-precision values; a row marked true is a
// corner, every other point is smooth.
constexpr Row kLinear[] = {{0, 0, false}, {1, 1, false}};
constexpr Row kCone[] = {{0, 0, false}, {0.5f, 1, true}, {1, 0, false}};
constexpr Row kConeInvertedDash[] = {{0, 1, false}, {0.5f, 0, true}, {1, 1, false}};
constexpr Row kCoveDeep[] = {
    {0, 0, false}, {0.3f, 0.02f, false}, {0.6f, 0.12f, false}, {0.85f, 0.4f, false}, {1, 1, false}};
constexpr Row kCoveShallow[] = {{0, 0, false}, {0.5f, 0.22f, false}, {1, 1, false}};
constexpr Row kGaussian[] = {{0, 0, false},
                             {0.25f, 0.08f, false},
                             {0.5f, 0.5f, false},
                             {0.75f, 0.92f, false},
                             {1, 1, false}};
constexpr Row kHalfRound[] = {{0, 0, false},        {0.04f, 0.28f, false}, {0.15f, 0.53f, false},
                              {0.35f, 0.8f, false}, {0.65f, 0.95f, false}, {1, 1, false}};
constexpr Row kRing[] = {
    {0, 0, false}, {0.25f, 0.7f, false}, {0.5f, 1, false}, {0.75f, 0.7f, false}, {1, 0, false}};
constexpr Row kRingDouble[] = {
    {0, 0, false}, {0.25f, 1, false}, {0.5f, 0, true}, {0.75f, 1, false}, {1, 0, false}};
constexpr Row kRollingSlope[] = {{0, 1, false},
                                 {0.25f, 0.62f, false},
                                 {0.5f, 0.58f, false},
                                 {0.75f, 0.28f, false},
                                 {1, 0, false}};
constexpr Row kRoundedSteps[] = {{0, 0, false},
                                 {0.08f, 0.01f, false},
                                 {0.165f, 0.167f, false},
                                 {0.25f, 0.323f, false},
                                 {0.333f, 0.333f, true},
                                 {0.413f, 0.343f, false},
                                 {0.5f, 0.5f, false},
                                 {0.587f, 0.657f, false},
                                 {0.667f, 0.667f, true},
                                 {0.747f, 0.677f, false},
                                 {0.833f, 0.833f, false},
                                 {0.92f, 0.99f, false},
                                 {1, 1, false}};
// The drops run over a short stretch of input (1 at 0.3, 0 at 0.34) instead of at a single input;
// as a parameter, two points sharing an input would be reduced to the first.
constexpr Row kSawtooth1[] = {{0, 0, false},    {0.3f, 1, true},  {0.34f, 0, true},
                              {0.64f, 1, true}, {0.68f, 0, true}, {1, 1, false}};
constexpr Row kConeInverted[] = {{0, 1, false}, {0.5f, 0, false}, {1, 0, false}};
constexpr Row kDomed[] = {{0, 0, false}, {0.25f, 1, false}, {0.75f, 1, false}, {1, 0, false}};
constexpr Row kDomedInverted[] = {
    {0, 1, false}, {0.25f, 0, false}, {0.75f, 0, false}, {1, 1, false}};
constexpr Row kDiagonalDescending[] = {{0, 1, false}, {1, 0, false}};

// Only views: the name and rows refer to the constant tables above, which live as long as the
// program, and preset_contour copies them into the contour it returns.
struct Builtin {
  std::string_view name;
  std::span<const Row> rows;
};

// The first twelve are the contours the effect commands list; the last four are accepted
// as well. The "Linear" row is the curve of a Linear contour where one must be written
// out as points; looking up "Linear" by name gives Linear itself and never reaches it.
constexpr std::array<Builtin, 16> kBuiltins{{
    {"Linear", kLinear},
    {"Cone", kCone},
    {"Cone - Inverted", kConeInvertedDash},
    {"Cove - Deep", kCoveDeep},
    {"Cove - Shallow", kCoveShallow},
    {"Gaussian", kGaussian},
    {"Half Round", kHalfRound},
    {"Ring", kRing},
    {"Ring - Double", kRingDouble},
    {"Rolling Slope - Descending", kRollingSlope},
    {"Rounded Steps", kRoundedSteps},
    {"Sawtooth 1", kSawtooth1},
    {"Cone (Inverted)", kConeInverted},
    {"Domed", kDomed},
    {"Domed (Inverted)", kDomedInverted},
    {"Diagonal (Descending)", kDiagonalDescending},
}};

bool is_linear_name(std::string_view name) {
  constexpr std::string_view kLower = "linear";
  if (name.size() != kLower.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char ch = name[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != kLower[i]) return false;
  }
  return true;
}

// A key that orders floats by their total order: -0 before +0, negatives reversed.
std::int32_t total_order_key(float f) {
  // The arithmetic shift gives 0 for a clear sign bit and all ones for a set one, so the mask is 0
  // or 0x7fffffff and flips everything but the sign of negatives. For example, -0 has bits
  // 0x80000000 and gets key -1, just below the key 0 of +0.
  const std::int32_t bits = std::bit_cast<std::int32_t>(f);
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

// A -0 passes through unchanged, since it is not less than 0; this is why the sort key still has
// to place -0 and +0. NaN would pass as well, so callers filter with point_number first.
float clamp01(float v) {
  if (v < 0.0f) v = 0.0f;
  if (v > 1.0f) v = 1.0f;
  return v;
}

// A number of a point entry, read as a double and narrowed to single precision; nothing
// when the value is not a number or does not fit a finite float.
std::optional<float> point_number(const json::Value& v) {
  double d = 0.0;
  if (!v.is_number() || !record::read(v, d)) return std::nullopt;
  // Doubles beyond the float range become infinities (IEEE conversion), refused below.
  const float f = static_cast<float>(d);
  if (!std::isfinite(f)) return std::nullopt;
  return f;
}

// The JSON number with the shortest decimal form that reads back as the same
// single-precision value; null for a value that is not finite.
json::Value short_number(float x) {
  // Going through text avoids the digits a direct widening would expose: 0.3f as a double is
  // 0.30000001192..., while its shortest text "0.3" parses to the double 0.3. The buffer holds the
  // shortest form of any finite float, so the conversion results are not checked.
  if (!std::isfinite(x)) return json::Value(nullptr);
  char buf[32];
  const auto written = std::to_chars(buf, buf + sizeof buf, x);
  double d = 0.0;
  std::from_chars(buf, written.ptr, d);
  return json::Value(d);
}

// A contour's object form: its points, which of them are corners, and its name.
struct ContourForm {
  // These point into the JSON value being read and are null for a missing member; their types are
  // unchecked until contour_from_param tests them.
  commands::forms::Member points = nullptr, corners = nullptr, name = nullptr;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt_with("points", self.points, commands::forms::member);
    v.opt_with("corners", self.corners, commands::forms::member);
    v.opt_with("name", self.name, commands::forms::member);
  }
};

}  // namespace

std::optional<effects::Contour> builtin_contour(std::string_view name) {
  // Built in place: moving a temporary contour in trips a false uninitialised-use
  // warning in g++ 12 under the sanitizers.
  if (is_linear_name(name))
    return std::optional<effects::Contour>(std::in_place, effects::Contour::Linear{});
  for (const Builtin& b : kBuiltins)
    if (b.name == name) return preset_contour(b.name, b.rows);
  return std::nullopt;
}

// Takes the rows as they come, without sorting, clamping or counting, so the caller must pass them
// already in input order and in range.
effects::Contour preset_contour(std::string_view name, std::span<const ContourRow> rows) {
  effects::Contour::Custom c;
  c.name = std::string(name);
  c.points.reserve(rows.size());
  bool any_corner = false;
  for (const ContourRow& r : rows) {
    c.points.push_back({r.input, r.output});
    any_corner |= r.corner;
  }
  // The flags need a second pass because one corner anywhere requires a flag for all rows. Cone
  // yields false, true, false; Gaussian yields an empty list, and a parameter curve without
  // corners does too, which keeps the two comparable.
  if (any_corner)
    for (const ContourRow& r : rows) c.corners.push_back(r.corner);
  return effects::Contour{std::move(c)};
}

std::optional<effects::Contour> contour_from_param(const json::Value& value) {
  if (const std::string* name = value.if_string()) return builtin_contour(*name);
  if (!value.is_object()) return std::nullopt;

  const ContourForm form = commands::forms::read<ContourForm>(value, "contour");
  const json::Value* points_value = form.points;
  const json::Array* points = points_value ? points_value->if_array() : nullptr;
  // The limits apply to the entries as given, before near-duplicates are dropped; the count is
  // checked again at the end.
  if (!points || points->size() < 2 || points->size() > 64) return std::nullopt;

  const json::Value* corners_value = form.corners;
  // Corners of another type are ignored rather than refused, and a flag that is missing or not a
  // bool means smooth.
  const json::Array* corners = corners_value ? corners_value->if_array() : nullptr;

  std::vector<ContourRow> rows;
  rows.reserve(points->size());
  for (std::size_t i = 0; i < points->size(); ++i) {
    const json::Array* entry = (*points)[i].if_array();
    // One bad entry refuses the whole curve, while elements after the second are ignored.
    if (!entry || entry->size() < 2) return std::nullopt;
    const std::optional<float> input = point_number((*entry)[0]);
    const std::optional<float> output = point_number((*entry)[1]);
    if (!input || !output) return std::nullopt;
    bool corner = false;
    if (corners && i < corners->size())
      if (const bool* flag = (*corners)[i].if_bool()) corner = *flag;
    // Clamping comes before sorting, so inputs outside the range can coincide: -0.5 and 0 both
    // become 0, and the one listed first survives. The flag is stored in the row here because the
    // index no longer matches once the rows are sorted.
    rows.push_back({clamp01(*input), clamp01(*output), corner});
  }

  std::stable_sort(rows.begin(), rows.end(), [](const ContourRow& a, const ContourRow& b) {
    return total_order_key(a.input) < total_order_key(b.input);
  });
  // Of inputs closer than 1e-6 to the last kept one, only the first stays.
  std::vector<ContourRow> kept;
  // The distance is measured to the last kept point, not to the previous row. With inputs 0,
  // 0.0000006 and 0.0000012 the second is dropped, but the third is far enough from 0 to stay.
  kept.reserve(rows.size());
  for (const ContourRow& r : rows)
    if (kept.empty() || std::fabs(r.input - kept.back().input) >= 0.000001f) kept.push_back(r);
  // Two points at the same input pass the first count but leave one row here, which is no curve.
  if (kept.size() < 2) return std::nullopt;

  const json::Value* name_value = form.name;
  const std::string* name = name_value ? name_value->if_string() : nullptr;
  return preset_contour(name ? std::string_view(*name) : std::string_view("Custom"), kept);
}

json::Value contour_param(const effects::Contour& contour) {
  const effects::Contour::Custom* c = contour.custom();
  if (!c) return json::Value("Linear");

  const std::optional<effects::Contour> builtin = builtin_contour(c->name);
  // The name alone is not enough: a curve called "Cone" with edited points is written out in full.
  // The custom() test guards the dereference, since a Custom contour named "Linear" finds the
  // Linear built-in, which has no points to compare.
  if (builtin && builtin->custom() && *builtin->custom() == *c) return json::Value(c->name);

  json::Array points;
  json::Array corners;
  points.reserve(c->points.size());
  corners.reserve(c->points.size());
  for (std::size_t i = 0; i < c->points.size(); ++i) {
    // Values are built in place: moving temporaries into the lists trips a false
    // uninitialised-use warning in g++ 12.
    json::Array pair;
    pair.reserve(2);
    pair.emplace_back(short_number(c->points[i].input));
    pair.emplace_back(short_number(c->points[i].output));
    points.emplace_back(std::move(pair));
    // The corner list may be empty or shorter than the points; missing flags are written as false,
    // so both arrays have equal length.
    corners.emplace_back(i < c->corners.size() && c->corners[i]);
  }
  json::Object o;
  o.emplace("name", json::Value(c->name));
  o.emplace("points", json::Value(std::move(points)));
  o.emplace("corners", json::Value(std::move(corners)));
  return json::Value(std::move(o));
}

std::expected<std::vector<std::uint8_t>, EngineError> contour_to_shc(const effects::Contour& contour) {
  psd::shc::ShcContour file;
  if (const effects::Contour::Custom* c = contour.custom()) {
    file.name = c->name;
    file.points.reserve(c->points.size());
    for (std::size_t i = 0; i < c->points.size(); ++i) {
      const bool corner = i < c->corners.size() && c->corners[i];
      // The file stores the opposite flag, smooth instead of corner. An output of 0.5 becomes
      // 127.5 and is not rounded here.
      file.points.push_back({c->points[i].input * 255.0f, c->points[i].output * 255.0f, !corner});
    }
  } else {
    file.name = "Linear";
    // Linear carries no points of its own, so its diagonal is spelled out.
    file.points = {{0.0f, 0.0f, true}, {255.0f, 255.0f, true}};
  }
  auto bytes = psd::shc::write(std::span<const psd::shc::ShcContour>(&file, 1));
  if (!bytes) return std::unexpected(EngineError::failed("can't write the contour: " + bytes.error().message()));
  return std::move(*bytes);
}

std::expected<std::vector<json::Value>, EngineError> contours_from_shc(std::span<const std::uint8_t> bytes) {
  auto read = psd::shc::parse(bytes);
  if (!read) return std::unexpected(EngineError::failed("not a contour file: " + read.error().message()));
  std::vector<json::Value> out;
  for (const psd::shc::ShcContour& c : *read) {
    json::Array points, corners;
    points.reserve(c.points.size());
    corners.reserve(c.points.size());
    for (const psd::shc::ShcPoint& p : c.points) {
      json::Array pair;
      pair.reserve(2);
      // A coordinate that is not finite would become null here, which point_number refuses,
      // leaving out that contour but not the others.
      pair.emplace_back(short_number(p.x / 255.0f));
      pair.emplace_back(short_number(p.y / 255.0f));
      points.emplace_back(std::move(pair));
      corners.emplace_back(!p.smooth);
    }
    json::Object o;
    o.emplace("name", json::Value(c.name));
    o.emplace("points", json::Value(std::move(points)));
    o.emplace("corners", json::Value(std::move(corners)));
    // The object is a temporary that is gone once the condition is evaluated; the contour stays
    // valid because it holds copies of the name and points.
    if (const std::optional<effects::Contour> usable = contour_from_param(json::Value(std::move(o))))
      out.push_back(contour_param(*usable));
  }
  return out;
}

}  // namespace brevanto::layer_style
