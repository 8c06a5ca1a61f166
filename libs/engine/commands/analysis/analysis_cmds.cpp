/*
 * Carries out the measurement scale, scale marker, ruler and Straighten Layer commands, and builds
 * the command table for the whole analysis family. A handler reads its parameters, checks them
 * against the active document and answers with JSON or an EngineError. Scale and marker changes go
 * through Session::edit or a compound, while the ruler is swapped in by an_apply_ruler without an
 * undo step. The scale feeds both the ruler readout and the marker's pixel length, and the ruler
 * feeds straightening, which removes it afterwards. An edit can put another Document in the state,
 * so code running after one fetches the document again.
 */
#include "engine/commands/analysis/analysis_cmds.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/analysis/compound.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::analysis_cmds {

namespace {

// Degrees per radian: angles are multiplied by it for output and divided by it before sin and cos.
constexpr double an_kDegrees = 57.29577951308232;
// These three ids are constants because the table row and the handler's error messages must name
// the same command.
constexpr std::string_view an_kScaleId = "image.analysis.setMeasurementScale";
constexpr std::string_view an_kMarkerId = "image.analysis.placeScaleMarker";
constexpr std::string_view an_kRulerId = "image.analysis.rulerTool";

// A missing value and one of another JSON type both come back empty, so callers keep their default
// or current value instead of failing.
std::optional<double> analysis_number(const std::optional<json::Value>& v) {
  const json::Number* n = v ? v->if_number() : nullptr;
  return n != nullptr ? std::optional<double>(n->as_f64()) : std::nullopt;
}

// The size test runs before the elements are indexed. Further elements are ignored, so [3, 4, 9]
// reads as (3, 4).
std::optional<Point> analysis_point(const json::Value* v) {
  const json::Array* a = v != nullptr ? v->if_array() : nullptr;
  if (a == nullptr || a->size() < 2 || !(*a)[0].is_number() || !(*a)[1].is_number()) return std::nullopt;
  return Point{(*a)[0].if_number()->as_f64(), (*a)[1].if_number()->as_f64()};
}

// JSON has no notation for infinity or NaN, so those become null.
json::Value analysis_num(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

json::Value analysis_point_json(const Point& p) { return json::Value(json::Array{analysis_num(p.x), analysis_num(p.y)}); }

// Four decimals, halves away from zero: 35.35534 becomes 35.3553. Used on values written to a
// result, not on ones still being calculated with.
double an_round4(double v) { return std::round(v * 10000.0) / 10000.0; }

// The an_shortest decimal of a double without exponent and without a trailing ".0".
std::string an_shortest(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // The error code of to_chars is not looked at, so the buffer has to hold the longest fixed text.
  // That is about 330 characters, for tiny values such as 5e-324 with their long run of zeros.
  std::array<char, 400> buf{};
  const auto end = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed).ptr;
  return std::string(buf.data(), end);
}

// Used for the pixel count in the marker's refusal message, where 1203.456 reads as 1203.5 rather
// than with all its digits.
std::string an_one_decimal(double v) {
  std::array<char, 400> buf{};
  const auto end = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, 1).ptr;
  return std::string(buf.data(), end);
}

// A ruler change: the active document replaced by a copy with `ruler`, no undo step, the
// revision counted, a saved document left saved, no pixels to repaint.
void an_apply_ruler(DocState& st, std::optional<Ruler> ruler) {
  // The change is made on a copy that is then put in place, so the Document that st.doc pointed at
  // is not modified.
  auto copy = std::make_shared<Document>(*st.doc);
  copy->measurement.ruler = std::move(ruler);
  st.put_in_place(std::move(copy));
  // The comparison must come before the increment. With both revisions at 7, both move to 8 and
  // the document still counts as saved; with 5 saved and 7 current, only the current one moves and
  // it stays unsaved.
  if (st.saved_revision == st.revision) ++st.saved_revision;
  ++st.revision;
  st.damage = Damage::nothing();
}

// Both the exact name and the position lock are required, so a renamed or unlocked background
// counts as an ordinary layer. Straighten takes its default for cropping from this.
bool an_is_background(const Layer& l) { return l.name == "Background" && l.locks.position; }

// The member of a "type.create" result the scale marker keeps: the text layer made.
struct CreatedText {
  // Optional, so a result without this key leaves the marker's "text" null instead of failing the
  // command.
  std::optional<json::Value> layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
  }
};

}  // namespace

std::string trim_num(double x) {
  // The finite test comes first because infinity minus infinity is NaN. A difference of exactly
  // zero means there is no fractional part.
  if (std::isfinite(x) && x - std::trunc(x) == 0.0) {
    std::int64_t i = 0;
    // Converting a double outside the 64-bit range to an integer is undefined, so both ends are
    // settled before the cast. The upper literal rounds to 2^63 as a double, which is itself out
    // of range, hence >= rather than >.
    if (x >= 9223372036854775807.0)
      i = std::numeric_limits<std::int64_t>::max();
    else if (x <= -9223372036854775808.0)
      i = std::numeric_limits<std::int64_t>::min();
    else
      i = static_cast<std::int64_t>(x);
    return std::to_string(i);
  }
  return an_shortest(x);
}

// Serves as the enabled test of the Straighten Layer row: a returned text is the reason it is
// disabled, and nothing returned means enabled.
std::optional<std::string> has_ruler(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (!st->doc->measurement.ruler) return std::string("no ruler line");
  return std::nullopt;
}

Result analysis_info(Session& s, const json::Value&) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& d = *st->doc;
  json::Object out;
  out["scale"] = scale_json(d.measurement.scale);
  out["ruler"] = d.measurement.ruler ? ruler_json(*d.measurement.ruler, d.measurement.scale) : json::Value();
  out["count"] = count_json(d.measurement);
  out["notes"] = json::Value(static_cast<std::uint64_t>(d.notes.size()));
  // The lookup does not create the state, so asking for info leaves the session as it was; a state
  // not made yet counts as 0 log rows.
  const AnalysisState* state = find_analysis_state(s);
  out["logRows"] = json::Value(static_cast<std::uint64_t>(state != nullptr ? state->measurement_log.size() : 0));
  return json::Value(std::move(out));
}

// ---- Measurement scale ---------------------------------------------------------------------

double scale_factor(const MeasurementScale& scale) {
  // 200 px standing for 50 mm gives 0.25 mm per pixel. The comparison is also false for a NaN
  // pixel length, which then yields 1 as well.
  return scale.pixel_length > 0.0 ? scale.logical_length / scale.pixel_length : 1.0;
}

json::Value scale_json(const MeasurementScale& scale) {
  return json::Value(json::Object{{"pixelLength", analysis_num(scale.pixel_length)},
                                  {"logicalLength", analysis_num(scale.logical_length)},
                                  {"units", json::Value(scale.units)},
                                  {"factor", analysis_num(scale_factor(scale))},
                                  {"text", json::Value(scale.describe())},
                                  {"default", json::Value(scale.is_default())}});
}

// Reads, resets or changes the scale depending on the preset. The new scale is fully built and
// checked before the edit starts, so a refused value leaves the document untouched.
Result set_scale(Session& s, const ScaleParams& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const MeasurementScale current = st->doc->measurement.scale;
  std::string preset;
  // A given "preset" that is no text names no preset: refused, never read as "custom".
  if (p.preset && !p.preset->is_null() && !p.preset->is_string())
    return std::unexpected(bad(an_kScaleId, "unknown preset " + json::write_compact(*p.preset) + " (default|custom)"));
  // Without a preset text the recorded key names decide: none at all means a read, while a lone
  // "units" already means "custom".
  if (p.preset && p.preset->is_string())
    preset = *p.preset->if_string();
  else
    preset = p.keys.names.empty() ? "query" : "custom";
  // Starting from the current scale lets a custom call change one part only: with 100 px = 10 mm,
  // a logicalLength of 20 gives 100 px = 20 mm.
  MeasurementScale next = current;
  if (preset == "query") return scale_json(current);
  if (preset == "default") {
    next = MeasurementScale{};
  } else if (preset == "custom") {
    if (auto v = analysis_number(p.pixel_length)) next.pixel_length = *v;
    if (auto v = analysis_number(p.logical_length)) next.logical_length = *v;
    // `units` takes precedence over `logical_units`. If the one found is not text, the current
    // units stay; there is no second fallback.
    const json::Value* units = given(p.units);
    if (units == nullptr) units = given(p.logical_units);
    if (units != nullptr && units->is_string()) next.units = *units->if_string();
    // The negated comparisons also refuse NaN, which a plain <= 0 test would let through. They run
    // on the merged scale, so scale_factor can divide by whatever is stored here.
    if (!(next.pixel_length > 0.0) || std::isinf(next.pixel_length) || !(next.logical_length > 0.0) ||
        !std::isfinite(next.logical_length))
      return std::unexpected(bad(an_kScaleId, "pixelLength and logicalLength must be positive"));
    // Refuses units made only of white space; otherwise the text is stored as given, without
    // trimming.
    if (next.units.find_first_not_of(" \t\n\r\f\v") == std::string::npos)
      return std::unexpected(bad(an_kScaleId, "units must not be empty"));
  } else {
    return std::unexpected(bad(an_kScaleId, "unknown preset `" + preset + "` (default|custom)"));
  }
  // Setting the scale already in force returns before the edit, so it makes no change to the
  // document.
  if (next == current) return scale_json(current);
  auto done = s.edit("Set Measurement Scale", [&](Document& d, std::optional<LayerId>&) -> Result {
    d.measurement.scale = next;
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return scale_json(next);
}

// Works out the bar length, position, ink and label first, then adds a group holding the bar, and
// optionally a text layer, inside one compound. The refusals of parameters all come before the
// compound, so they change nothing.
Result place_scale_marker(Session& s, const MarkerParams& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  const double W = doc.width, H = doc.height;
  const double factor = scale_factor(doc.measurement.scale);
  // A reference into the current document, like `doc`. Both are used only before the compound
  // begins, and the label copies the units out for use inside it.
  const std::string& units = doc.measurement.scale.units;
  double length = 0.0;
  if (auto v = analysis_number(params.length)) {
    length = *v;
  } else {
    // The default length is the largest of 1, 2 or 5 times a power of ten within a fifth of the
    // width. With 1000 px at 0.25 mm per pixel, v5 is 50 and p is 10, so the length is 50 mm; a v5
    // of 300 gives 200. Under 5 px of width the bar comes out below 1 px and is refused further
    // down.
    const double v5 = W / 5.0 * factor;
    const double p = std::pow(10.0, std::floor(std::log10(v5)));
    length = v5 >= 5.0 * p ? 5.0 * p : v5 >= 2.0 * p ? 2.0 * p : p;
  }
  if (!(length > 0.0) || !std::isfinite(length)) return std::unexpected(bad(an_kMarkerId, "length must be positive"));
  // Back from logical units to pixels: 50 mm at 0.25 mm per pixel is a 200 px bar.
  const double px = length / factor;
  if (!(px >= 1.0 && px <= W))
    return std::unexpected(bad(an_kMarkerId, "a " + an_shortest(length) + " " + units + " bar is " + an_one_decimal(px) +
                                              " px; it must fit the " + an_shortest(W) + " px wide image"));
  // The bar thickness is clamped between 2 and a quarter of the height, and std::clamp needs its
  // lower bound not to exceed the upper one. At 8 px both are 2, so this limit must change
  // together with that clamp.
  if (H < 8.0)
    return std::unexpected(
        bad(an_kMarkerId, "the image is " + an_shortest(H) + " px tall; a scale marker needs at least 8 px"));
  double font_size = 12.0;
  // NaN is handled separately because std::clamp would pass it through. Sizes outside 1 to 1000
  // are pulled to the nearest bound, not refused.
  if (auto v = analysis_number(params.font_size)) font_size = std::isnan(*v) ? 12.0 : std::clamp(*v, 1.0, 1000.0);
  std::optional<std::string> font;
  if (const json::Value* f = given(params.font); f != nullptr && f->is_string()) font = *f->if_string();
  bool display = true;
  if (const json::Value* b = given(params.display_text); b != nullptr && b->is_bool()) display = *b->if_bool();
  bool top = false;
  // A text other than the two names is refused, whereas a value that is not text is ignored and
  // the label stays below. The colour follows the same rule and defaults to black.
  if (const json::Value* t = given(params.text_position); t != nullptr && t->is_string()) {
    const std::string& text = *t->if_string();
    if (text != "top" && text != "bottom")
      return std::unexpected(bad(an_kMarkerId, "textPosition `" + text + "` (top|bottom)"));
    top = text == "top";
  }
  float ink = 0.0f;
  if (const json::Value* c = given(params.color); c != nullptr && c->is_string()) {
    const std::string& text = *c->if_string();
    if (text != "black" && text != "white") return std::unexpected(bad(an_kMarkerId, "color `" + text + "` (black|white)"));
    ink = text == "white" ? 1.0f : 0.0f;
  }
  // The thickness is a quarter of the font size, so 12 gives 3 px. The margin is 3 percent of the
  // shorter side, at least 2 px: 24 px for a 1000 x 800 image.
  const double t = std::clamp(std::round(font_size / 4.0), 2.0, H / 4.0);
  const double m = std::max(std::round(0.03 * std::min(W, H)), 2.0);
  // A bar too long for the margin moves left until it fits: 990 px in a 1000 px image starts at
  // 10, and a full-width bar at 0.
  const double x = std::min(m, W - px);
  // A label below the bar needs 1.25 font sizes of room. For a height of 800, margin 24, thickness
  // 3 and font size 12 the bar starts at 758, or at 773 with the label above or absent.
  double y = top || !display ? H - m - t : H - m - t - 1.25 * font_size;
  // A large font on a low image would push the bar above the top edge, so it stops at row 0.
  y = std::max(y, 0.0);
  // Both edges are rounded on their own, so the drawn width can differ slightly from px: from 24
  // with 33.5 px it covers 24 to 58. The result's "pixels" keeps the exact length.
  const Rect bar{static_cast<std::int32_t>(std::round(x)), static_cast<std::int32_t>(std::round(y)),
                 static_cast<std::int32_t>(std::round(x + px)), static_cast<std::int32_t>(std::round(y + t))};
  const std::string label = trim_num(length) + " " + units;

  json::Value result;
  // The answer leaves through the captured `result`, since the value returned by the lambda only
  // signals success. An error from either step is passed on to the caller.
  auto done = compound(s, "Place Scale Marker", [&](Session& in) -> Result {
    LayerId bar_id{};
    auto made = in.edit("Place Scale Marker", [&](Document& d, std::optional<LayerId>& active) -> Result {
      const PixelFormat format = layer_pixel_format(d);
      Layer bar_layer = Layer::raster("Scale Bar", format);
      std::array<float, 8> samples{};
      // The returned count limits the span to the samples the document's format uses; the rest of
      // the array is not passed to the fill.
      const std::size_t nch = from_rgba_into(format, {ink, ink, ink, 1.0f}, samples);
      bar_layer.content.get<LayerContent::Raster>().fill_rect(bar, std::span<const float>(samples.data(), nch));
      // The id must be taken before the bar layer is moved into the group.
      bar_id = bar_layer.id;
      Layer group = Layer::create("Measurement Scale Marker", LayerContent(LayerContent::Group{}));
      group.content.get<LayerContent::Group>().children.push_back(std::move(bar_layer));
      d.layers.push_back(std::move(group));
      // The bar becomes the active layer, which is the state type.create then starts from.
      active = bar_id;
      return json::Value();
    });
    if (!made) return std::unexpected(std::move(made.error()));
    json::Value text_id;
    if (display) {
      // The y position is set from the bar edge nearest the label. With font size 12, a bar ending
      // at 761 puts it at 773, and for a label on top a bar starting at 773 puts it at 769.4.
      json::Object create{{"x", json::Value(static_cast<std::int64_t>(bar.x0))},
                          {"y", json::Value(top ? bar.y0 - 0.3 * font_size : bar.y1 + font_size)},
                          {"text", json::Value(label)},
                          {"size", json::Value(font_size)},
                          {"color", json::Value(json::Array{json::Value(static_cast<double>(ink)),
                                                            json::Value(static_cast<double>(ink)),
                                                            json::Value(static_cast<double>(ink)), json::Value(1.0)})},
                          {"name", json::Value(label)}};
      if (font) create["font"] = json::Value(*font);
      auto typed = in.execute("type.create", json::Value(std::move(create)));
      if (!typed) return std::unexpected(std::move(typed.error()));
      // The text layer exists by now, so a result that cannot be read is no error; "text" is then
      // null.
      if (auto made_text = commands::read_params<CreatedText>(*typed, "type.create"); made_text && made_text->layer)
        text_id = *made_text->layer;
    }
    // Fetched again because the steps above changed the document. The group is found as the last
    // top-level layer, which relies on type.create not appending another one after it.
    const Document& d = *in.active_state()->doc;
    result = json::Value(json::Object{
        {"group", d.layers.empty() ? json::Value() : json::Value(d.layers.back().id.value)},
        {"bar", json::Value(bar_id.value)},
        {"text", text_id},
        {"barRect", json::Value(json::Array{json::Value(bar.x0), json::Value(bar.y0), json::Value(bar.x1),
                                            json::Value(bar.y1)})},
        {"pixels", analysis_num(px)},
        {"label", json::Value(label)}});
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return result;
}

// ---- Ruler ---------------------------------------------------------------------------------------

json::Value ruler_info(const Ruler& ruler, const MeasurementScale& scale) {
  // Image y grows downwards, so the height is negated for the angle and a line rising to the right
  // is positive. From (0, 0) to (100, -100), h is -100, the angle 45 and l1 141.4214.
  const double w = ruler.end.x - ruler.start.x, h = ruler.end.y - ruler.start.y;
  const double a1 = std::atan2(-h, w);
  const double l1 = std::sqrt(w * w + h * h);
  json::Object out;
  out["x"] = analysis_num(ruler.start.x);
  out["y"] = analysis_num(ruler.start.y);
  out["w"] = analysis_num(w);
  out["h"] = analysis_num(h);
  out["l1"] = analysis_num(an_round4(l1));
  // Scaled from the unrounded length, so the rounding error of "l1" is not multiplied by the scale
  // factor.
  out["length"] = analysis_num(an_round4(l1 * scale_factor(scale)));
  out["units"] = json::Value(scale.units);
  if (ruler.protractor) {
    // The second arm also begins at the start point, and the angle becomes the unsigned one
    // between the arms. The raw difference can reach 360, so arms at 170 and -170 degrees differ
    // by 340 and are folded to 20. "l2" stays in pixels.
    const double qx = ruler.protractor->x - ruler.start.x, qy = ruler.protractor->y - ruler.start.y;
    double a = std::fabs(a1 - std::atan2(-qy, qx)) * an_kDegrees;
    if (a > 180.0) a = 360.0 - a;
    out["angle"] = analysis_num(an_round4(a));
    out["l2"] = analysis_num(an_round4(std::sqrt(qx * qx + qy * qy)));
    out["protractor"] = json::Value(true);
  } else {
    // Without a second arm the angle is that of the line itself, signed, between -180 and 180.
    out["angle"] = analysis_num(an_round4(a1 * an_kDegrees));
    out["l2"] = json::Value();
    out["protractor"] = json::Value(false);
  }
  return json::Value(std::move(out));
}

json::Value ruler_json(const Ruler& ruler, const MeasurementScale& scale) {
  return json::Value(json::Object{
      {"start", analysis_point_json(ruler.start)},
      {"end", analysis_point_json(ruler.end)},
      {"protractor", ruler.protractor ? analysis_point_json(*ruler.protractor) : json::Value()},
      {"info", ruler_info(ruler, scale)}});
}

// Clears, replaces, adjusts or reads the ruler, in that order of precedence. Two points make a new
// line, a protractor value alone changes the current one, and no usable key just reads it.
Result ruler_tool(Session& s, const RulerParams& params) {
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Copied by value, because it is still compared after the parameters are read and must not
  // depend on the document that gets replaced.
  const std::optional<Ruler> current = st->doc->measurement.ruler;
  const MeasurementScale& scale = st->doc->measurement.scale;
  // Reads the scale through st->doc at the time of the call, since an_apply_ruler may have put
  // another Document there by then.
  const auto answer = [&](const std::optional<Ruler>& r) {
    return json::Value(json::Object{{"ruler", r ? ruler_json(*r, st->doc->measurement.scale) : json::Value()}});
  };
  (void)scale;
  if (const json::Value* c = given(params.clear); c != nullptr && c->is_bool() && *c->if_bool()) {
    // Clearing when there is no ruler leaves the revision alone.
    if (current) an_apply_ruler(*st, std::nullopt);
    return answer(std::nullopt);
  }
  // A malformed point counts as not given, so one good and one malformed point end in the error
  // asking for both.
  const std::optional<Point> start = analysis_point(given(params.start));
  const std::optional<Point> end = analysis_point(given(params.end));
  const json::Value* prot = given(params.protractor);
  // The protractor arm a "protractor" value asks for: none for null, a point, or an error.
  const auto arm = [&](std::optional<Point>& out) -> std::optional<EngineError> {
    if (prot == nullptr || prot->is_null()) {
      out.reset();
      return std::nullopt;
    }
    const std::optional<Point> p = analysis_point(prot);
    if (!p) return bad(an_kRulerId, "`protractor` must be [x, y] or null");
    out = p;
    return std::nullopt;
  };
  std::optional<Ruler> next;
  if (start && end) {
    // A new line starts without a protractor arm; the former one is not carried over.
    next = Ruler{*start, *end, std::nullopt};
    if (auto e = arm(next->protractor)) return std::unexpected(std::move(*e));
  } else if (start || end) {
    return std::unexpected(bad(an_kRulerId, "pass both `start` and `end`"));
  } else if (current) {
    next = current;
    // arm treats an absent value as a request for no arm, so it is called only when the key is
    // there. Otherwise a plain read would drop the existing arm.
    if (prot != nullptr)
      if (auto e = arm(next->protractor)) return std::unexpected(std::move(*e));
  } else {
    return answer(std::nullopt);
  }
  const auto finite = [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); };
  // Checked before anything is stored, as angles and lengths are later computed from these points.
  if (!finite(next->start) || !finite(next->end) || (next->protractor && !finite(*next->protractor)))
    return std::unexpected(bad(an_kRulerId, "coordinates must be finite"));
  // Repeating the current ruler does not count a revision.
  if (next != current) an_apply_ruler(*st, next);
  return answer(next);
}

double straighten_angle(const Ruler& r) {
  // The line is brought to the nearest axis, not always to the horizontal: at 87 degrees the
  // result is -3, which makes it upright. At exactly 45 the quotient 0.5 rounds to 1, giving -45.
  const double g = std::atan2(-(r.end.y - r.start.y), r.end.x - r.start.x) * an_kDegrees;
  return g - 90.0 * std::round(g / 90.0);
}

CropBox straighten_crop(double W, double H, double G, double w2, double h2) {
  const double a = G / an_kDegrees;
  // Absolute values make the box size the same for either direction of rotation.
  const double s = std::fabs(std::sin(a)), c = std::fabs(std::cos(a));
  const double cos2 = std::cos(a) * std::cos(a) - std::sin(a) * std::sin(a);
  double width = 0.0, height = 0.0;
  if (W >= H) {
    // When the short side is small against the long one, only the two long sides limit the box,
    // and its size follows from half the short side. The second test catches angles at 45 degrees,
    // where cos2 is near zero and the other branch would divide by it.
    if (H <= 2.0 * s * c * W || std::fabs(s - c) < 1e-10) {
      width = (H / 2.0) / s;
      height = (H / 2.0) / c;
    } else {
      // Here the box touches all four sides, which means width * c + height * s = W and width * s
      // + height * c = H. For 400 x 300 at 10 degrees this gives about 363.8 x 240.5.
      width = (c * W - s * H) / cos2;
      height = (c * H - s * W) / cos2;
    }
  } else {
    if (W <= 2.0 * s * c * H || std::fabs(s - c) < 1e-10) {
      width = (W / 2.0) / c;
      height = (W / 2.0) / s;
    } else {
      width = (c * W - s * H) / cos2;
      height = (c * H - s * W) / cos2;
    }
  }
  const auto fit = [](double v, double hi) {
    // Rounding down keeps the box from growing past the rotated edges, so the example becomes 363
    // x 240. NaN is replaced before the clamp, which would pass it on to an undefined integer
    // cast, and the upper bound is raised to at least 1 to keep the bounds in order.
    v = std::floor(v);
    if (std::isnan(v)) v = 1.0;
    return static_cast<std::int64_t>(std::clamp(v, 1.0, std::max(hi, 1.0)));
  };
  CropBox box;
  box.width = fit(width, w2);
  box.height = fit(height, h2);
  // Centres the box in the rotated canvas: 363 x 240 in 446 x 365 starts at (42, 63), halves
  // rounding up.
  box.x = static_cast<std::int64_t>(std::round((w2 - static_cast<double>(box.width)) / 2.0));
  box.y = static_cast<std::int64_t>(std::round((h2 - static_cast<double>(box.height)) / 2.0));
  return box;
}

// Levels the ruler line either by rotating the canvas and cropping it, or by transforming without
// touching the canvas rotation. Either way the ruler is removed as the last step.
Result straighten(Session& s, const StraightenParams& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (!st->doc->measurement.ruler) return std::unexpected(EngineError::failed("no ruler line"));
  const double G = straighten_angle(*st->doc->measurement.ruler);
  // A line already on an axis ends here with only "angle" in the answer, and its ruler is kept.
  if (std::fabs(G) < 1e-9) return json::Value(json::Object{{"angle", json::Value(0)}});
  // An explicit boolean wins. Otherwise the active layer decides, and without an active layer the
  // default is to crop.
  bool crop = true;
  if (const json::Value* c = given(params.crop); c != nullptr && c->is_bool()) {
    crop = *c->if_bool();
  } else if (st->active_layer) {
    const Layer* l = st->doc->layer(*st->active_layer);
    crop = l != nullptr && an_is_background(*l);
  }
  // The size before rotation is kept by value because straighten_crop needs it along with the size
  // of the rotated canvas.
  const double W = st->doc->width, H = st->doc->height;
  auto done = compound(s, "Straighten", [&](Session& in) -> Result {
    if (crop) {
      // A positive angle means the line rises to the right, so a clockwise turn by the same amount
      // levels it; a negative angle turns the other way.
      auto turned =
          in.execute("image.rotation.arbitrary", json::Value(json::Object{{"angle", json::Value(G)},
                                                                          {"direction", json::Value("cw")}}));
      if (!turned) return std::unexpected(std::move(turned.error()));
      const Document& d = *in.active_state()->doc;
      const CropBox box = straighten_crop(W, H, G, d.width, d.height);
      auto cut = in.execute("image.crop", json::Value(json::Object{{"x", json::Value(box.x)},
                                                                    {"y", json::Value(box.y)},
                                                                    {"width", json::Value(box.width)},
                                                                    {"height", json::Value(box.height)}}));
      if (!cut) return std::unexpected(std::move(cut.error()));
    } else {
      // Rotates about the document centre in the same sense as the clockwise canvas turn. The
      // order is x' = ca * x - sa * y + tx and y' = sa * x + ca * y + ty; putting (cx, cy) in
      // gives (cx, cy) back, so the centre stays fixed.
      const double a = G / an_kDegrees, ca = std::cos(a), sa = std::sin(a);
      const double cx = W / 2.0, cy = H / 2.0;
      json::Array matrix{json::Value(ca), json::Value(sa), json::Value(-sa), json::Value(ca),
                         json::Value(cx + (sa * cy - ca * cx)), json::Value(cy - (sa * cx + ca * cy))};
      auto moved = in.execute("edit.transform", json::Value(json::Object{{"matrix", json::Value(std::move(matrix))}}));
      if (!moved) return std::unexpected(std::move(moved.error()));
    }
    DocState* now = in.active_state();
    if (now == nullptr) return std::unexpected(EngineError::no_active_document());
    // The picture has turned under the line, so the old points no longer mark what was measured.
    // This must follow the steps above, which replace the document.
    an_apply_ruler(*now, std::nullopt);
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // Taken after the compound, so a cropped document reports its new size.
  const Document& d = *s.active_state()->doc;
  return json::Value(json::Object{{"angle", analysis_num(an_round4(G))},
                                  {"cropped", json::Value(crop)},
                                  {"width", json::Value(static_cast<std::uint64_t>(d.width))},
                                  {"height", json::Value(static_cast<std::uint64_t>(d.height))}});
}

// ---- The table ---------------------------------------------------------------------------

namespace {

// At namespace scope because the rows are handed spans over it.
constexpr std::array<std::string_view, 2> kMenu{"Image", "Analysis"};

// A row whose summary is the module's own text (it describes results and alternatives the
// schema's notation cannot), with the record of the keys its handler reads.
template <class P, Result (*Fn)(Session&, const P&)>
CommandSpec an_row(std::string_view id, std::string_view label, std::span<const std::string_view> menu,
                   EnableFn enabled, bool recordable, std::string_view summary) {
  // The handler is a template argument typed on P, so pairing a row with the wrong parameter
  // struct does not compile.
  return commands::with_summary(commands::command<P, Fn>(id, label, menu, enabled, std::nullopt, recordable),
                                summary);
}

// A row whose handler takes no parameters.
CommandSpec an_plain_row(std::string_view id, std::string_view label, std::span<const std::string_view> menu,
                         EnableFn enabled, RunFn run, std::string_view summary) {
  CommandSpec spec;
  spec.id = id;
  spec.label = label;
  spec.menu = menu;
  spec.params = summary;
  spec.enabled = enabled;
  spec.run = run;
  // Fixed for these rows, unlike an_row, where the caller chooses.
  spec.recordable = false;
  return commands::with_summary(commands::with_schema<commands::NoParams>(spec), summary);
}

}  // namespace

// Defaults named in the summaries are written by hand and must be kept in step with the handlers,
// such as font size 12, "bottom" and "black" in place_scale_marker.
std::vector<CommandSpec> specs() {
  constexpr std::span<const std::string_view> none{};
  // Rows that work on a document need one open. Those using only the session's log or data point
  // choice are available without one, except deletion, which needs a logged row.
  const EnableFn doc = color_cmds::has_doc;
  const EnableFn always = brush_cmds::always;
  return {
      an_row<ScaleParams, set_scale>(an_kScaleId, "Set Measurement Scale…", kMenu, doc, true,
          R"({"preset":"default|custom"="custom","pixelLength":px,"logicalLength":number,"units":str (e.g. "mm")} (no params: read the scale))"),
      an_row<DataPointParams, select_data_points>("image.analysis.selectDataPoints", "Select Data Points…", kMenu, always, true,
          R"({"selection":[keys]|{key:bool}?,"ruler":[keys]|{key:bool}?,"count":[keys]|{key:bool}?,"reset":bool=false} (keys: label,dateTime,document,source,scale,scaleUnits,scaleFactor,count,area,perimeter,circularity,height,width,grayMin,grayMax,grayMean,grayMedian,integratedDensity,histogram,length,angle))"),
      an_row<RecordParams, record_measurements>("image.analysis.recordMeasurements", "Record Measurements", kMenu, doc, true,
          R"({"source":"auto|selection|ruler|count"="auto"} → appended Measurement Log rows (selection: summary + one row per feature))"),
      an_row<RulerParams, ruler_tool>(an_kRulerId, "Ruler Tool", kMenu, doc, true,
          R"({"start":[x,y],"end":[x,y],"protractor":[x,y]|null?,"clear":bool=false} (no params: read) → X/Y/W/H/angle/L1/L2)"),
      an_plain_row("image.analysis.countTool", "Count Tool", kMenu, doc, count_tool,
          "{} → count groups and markers (edit with count.*)"),
      an_row<MarkerParams, place_scale_marker>(an_kMarkerId, "Place Scale Marker…", kMenu, doc, true,
          R"({"length":logical units=nice ≈ width/5,"font":str?,"fontSize":pt=12,"displayText":bool=true,"textPosition":"top|bottom"="bottom","color":"black|white"="black"})"),
      an_row<StraightenParams, straighten>("image.analysis.straightenLayer", "Straighten Layer", none, has_ruler, true,
          R"({"crop":bool=(active layer is the Background)} (rotates so the ruler line is level; crop = rotate the canvas and crop to the image))"),
      an_plain_row("image.analysis.info", "Analysis Info", none, doc, analysis_info,
          "{} → scale, ruler readout, count groups, note and log counts"),
      an_row<CountAddParams, count_add>("count.add", "Add Count", none, doc, true, R"({"x":px,"y":px,"group":index?})"),
      an_row<CountRemoveParams, count_remove>("count.remove", "Remove Count", none, doc, true,
          R"({"index":n,"group":index?} | {"x":px,"y":px,"radius":px=6})"),
      an_row<CountMoveParams, count_move>("count.move", "Move Count", none, doc, true,
          R"({"index":n,"group":index?,"to":[x,y]} | {"x":px,"y":px,"to":[x,y]})"),
      an_row<GroupParams, count_clear>("count.clear", "Clear Count", none, doc, true, R"({"group":index|"all"=active})"),
      an_row<NewGroupParams, count_new_group>("count.newGroup", "New Count Group", none, doc, true,
          R"({"name":str?,"color":"#rrggbb"|[r,g,b]?})"),
      an_row<GroupParams, count_delete_group>("count.deleteGroup", "Delete Count Group", none, doc, true,
          R"({"group":index=active})"),
      an_row<SetGroupParams, count_set_group>("count.setGroup", "Count Group Options", none, doc, true,
          R"({"group":index=active,"name":str?,"color":"#rrggbb"|[r,g,b]?,"markerSize":1..10?,"labelSize":8..72?,"visible":bool?,"active":bool?})"),
      an_plain_row("measurementLog.list", "Measurement Log", none, always, log_list, "{} → rows and columns"),
      an_row<LogDeleteParams, log_delete>("measurementLog.delete", "Delete Measurements", none, has_log, true,
          R"({"rows":[ids]}|{"all":true})"),
      an_row<LogExportParams, log_export>("measurementLog.export", "Export Measurements…", none, always, true,
          R"({"path":str? (CSV file; omitted → returns the CSV text),"rows":[ids]?})"),
  };
}

}  // namespace brevanto::analysis_cmds
