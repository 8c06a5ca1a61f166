/*
 * Carries a Create Shape dialog from the click to the finished shape through one JSON value
 * object. `open` builds it with `fields`, from defaults, tool options and remembered values;
 * `body` draws the rows and writes edits back into it. On OK, `confirm` stores part of it in the
 * preferences, has `geometry` turn it into a shape description and passes that to the shape tools.
 * Width and height stay in document pixels throughout, and the rulers' unit matters only while
 * drawing. Because the object is loosely typed, its readers check types and ranges again and fall
 * back to a default or an error.
 */
#include "interface/tools/vector/shape_dialog.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "doc/model/document.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/tools/vector/shape_tools.hpp"
#include "interface/core/ui_state.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::shape_dialog {

namespace {

// In pixels. `geometry` also uses it as the limit for the position's distance from zero on both
// axes.
constexpr double kMaxSide = 300000.0;
// `fields` and `confirm` both build the preferences key from this and the kind, so the two have to
// stay in step for remembered values to be found.
constexpr std::string_view kPrefix = "shape.create.";

// JSON has no way to write NaN or infinity, so these become null.
json::Value number_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

std::string_view title_of(std::string_view kind) {
  if (kind == "rectangle") return "Create Rectangle";
  if (kind == "ellipse") return "Create Ellipse";
  if (kind == "triangle") return "Create Triangle";
  return "Create Polygon";
}

// The names returned here are the ones the unit functions below compare against; a name they do
// not know is treated as pixels by the conversions and the suffix.
std::string_view unit_id(prefs::Unit u) {
  switch (u) {
    case prefs::Unit::Pixels: return "pixels";
    case prefs::Unit::Inches: return "inches";
    case prefs::Unit::Cm: return "cm";
    case prefs::Unit::Mm: return "mm";
    case prefs::Unit::Points: return "points";
    case prefs::Unit::Picas: return "picas";
    case prefs::Unit::Percent: return "percent";
  }
  return "pixels";
}

std::string_view unit_text(std::string_view unit) {
  if (unit == "inches") return "in";
  if (unit == "cm") return "cm";
  if (unit == "mm") return "mm";
  if (unit == "points") return "pt";
  if (unit == "picas") return "pica";
  if (unit == "percent") return "%";
  return "px";
}

// Inches need three places for a single pixel to show: at 300 pixels per inch it is 0.003.
std::uint32_t unit_places(std::string_view unit) {
  if (unit == "inches") return 3;
  if (unit == "points" || unit == "percent") return 1;
  if (unit == "pixels") return 0;
  return 2;
}

// A missing key and a value that is not a boolean both give the fallback.
bool flag(const json::Object& f, std::string_view key, bool fallback) {
  const auto it = f.find(key);
  return it != f.end() && it->second.is_bool() ? it->second == json::Value(true) : fallback;
}

// Clamping before rounding keeps the result in range as long as the limits are whole numbers: with
// 3 to 100, 2.6 gives 3 and 99.7 gives 100.
double clamp_round(double v, double lo, double hi) { return std::round(std::clamp(v, lo, hi)); }

// The label cell of a row: 96 x 22 points, the text right-aligned 6 points from its edge.
void label(ui::Ui& ui, std::string_view text) {
  // Dummy reserves the cell and the text is painted over it by hand, so an empty caption still
  // takes up the space and keeps unlabelled rows aligned. A text 40 points wide starts 50 points
  // into the cell.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(96.0f, 22.0f));
  if (!text.empty()) {
    const std::string shown(i18n::t(text));
    const ui::Vec2 size = ui::Painter::text_size(shown, 12.0f);
    ui.paint().text({at.x + 96.0f - 6.0f - size.x, at.y + (22.0f - size.y) * 0.5f}, shown, 12.0f,
                    Tokens::get(ui.ctx()).text_secondary);
  }
  ImGui::SameLine(0.0f, 8.0f);
}

}  // namespace

std::optional<std::string_view> kind_of(Tool tool) {
  switch (tool) {
    case Tool::Rectangle: return "rectangle";
    case Tool::EllipseShape: return "ellipse";
    case Tool::Triangle: return "triangle";
    case Tool::Polygon: return "polygon";
    default: return std::nullopt;
  }
}

// Missing, non-numeric and non-finite values all look the same to callers, which then choose a
// default or report an error.
std::optional<double> num(const json::Object& f, std::string_view key) {
  const auto it = f.find(key);
  if (it == f.end()) return std::nullopt;
  const json::Number* n = it->second.if_number();
  if (n == nullptr || !std::isfinite(n->as_f64())) return std::nullopt;
  return n->as_f64();
}

// With `res` 300 and `ppi` 72, 300 pixels are 1 inch, 2.54 cm, 72 points or 6 picas; with `dim`
// 1200 they are 25 percent. The lower limits prevent division by zero.
double to_unit(std::string_view unit, double v, double res, double ppi, double dim) {
  res = std::max(res, 1e-6);
  ppi = std::max(ppi, 1e-6);
  dim = std::max(dim, 1e-6);
  if (unit == "inches") return v / res;
  if (unit == "cm") return v / res * 2.54;
  if (unit == "mm") return v / res * 25.4;
  if (unit == "points") return v / res * ppi;
  if (unit == "picas") return v / res * ppi / 12.0;
  if (unit == "percent") return v / dim * 100.0;
  return v;
}

// The inverse of `to_unit`: 6 picas at 300 pixels per inch and 72 points per inch are 6 * 12 / 72
// * 300 = 300 pixels. Only `ppi` is a divisor here, so only it needs a lower limit.
double from_unit(std::string_view unit, double u, double res, double ppi, double dim) {
  ppi = std::max(ppi, 1e-6);
  if (unit == "inches") return u * res;
  if (unit == "cm") return u / 2.54 * res;
  if (unit == "mm") return u / 25.4 * res;
  if (unit == "points") return u / ppi * res;
  if (unit == "picas") return u * 12.0 / ppi * res;
  if (unit == "percent") return dim * u / 100.0;
  return u;
}

// Values are applied in layers: fixed defaults, then the tool options for radii and sides, then
// what the preferences remember for this kind.
std::optional<json::Object> fields(const BrevantoApp& app, Tool tool, std::array<double, 2> at) {
  const std::optional<std::string_view> kind = kind_of(tool);
  if (!kind || !std::isfinite(at[0]) || !std::isfinite(at[1])) return std::nullopt;
  json::Object f{{"__createShape", std::string(*kind)},
                 {"__command", "shape.create"},
                 {"__label", std::string(title_of(*kind))},
                 {"__at", json::Array{number_or_null(std::round(at[0])), number_or_null(std::round(at[1]))}},
                 {"width", 100.0},
                 {"height", 100.0},
                 {"fromCenter", false}};
  const ToolOptions& o = app.ui.tool_options;
  if (*kind == "rectangle") {
    // Tested for finiteness before fmax, which would turn NaN into 0. A null radius is later read
    // as 0 by `body` and `geometry`.
    const json::Value r = std::isfinite(o.corner_radius) ? json::Value(std::fmax(double(o.corner_radius), 0.0)) : json::Value();
    f.insert_or_assign("radii", json::Array{r, r, r, r});
    f.insert_or_assign("linkRadii", true);
  }
  if (*kind == "polygon") {
    f.insert_or_assign("sides", std::clamp<std::uint32_t>(o.polygon_sides, 3, 100));
    // A percentage: 100 becomes a ratio of 1.0 in `geometry`.
    f.insert_or_assign("starRatio", 100.0);
  }
  // Remembered values are checked one by one, as `confirm` stores them unchecked; one that is out
  // of range or of the wrong type leaves the default in place. Radii and sides are not among them
  // and come from the tool options.
  const auto& dialogs = app.session->prefs->dialogs;
  if (const auto it = dialogs.find(std::string(kPrefix) + std::string(*kind)); it != dialogs.end())
    if (const json::Object* kept = it->second.if_object()) {
      for (std::string_view key : {"width", "height"})
        if (const auto v = num(*kept, key); v && *v >= 1.0 && *v <= kMaxSide) f.insert_or_assign(std::string(key), *v);
      if (const auto v = num(*kept, "starRatio"); v && *v >= 1.0 && *v <= 100.0 && *kind == "polygon")
        f.insert_or_assign("starRatio", *v);
      if (const auto c = kept->find("fromCenter"); c != kept->end() && c->second.is_bool())
        f.insert_or_assign("fromCenter", c->second);
    }
  return f;
}

bool open(BrevantoApp& app, Tool tool, std::array<double, 2> at) {
  std::optional<json::Object> f = fields(app, tool, at);
  if (!f) return false;
  (void)app.ui.open_dialog(DialogKind::Command, std::move(*f));
  return true;
}

// The marker key's presence is enough; its value is checked later by `geometry`.
bool owns(const json::Object& f) { return f.contains("__createShape"); }

void body(BrevantoApp& app, ui::Ui& ui, json::Object& f) {
  const auto kind_it = f.find("__createShape");
  // Without a usable kind only the width, height and From Center rows appear.
  const std::string kind = kind_it != f.end() && kind_it->second.is_string() ? *kind_it->second.if_string() : "";
  const Session& s = *app.session;
  const DocState* st = s.active_state();
  // Falls back to 72 pixels per inch when no document is open, so the unit conversion still has a
  // resolution.
  const double res = st != nullptr ? std::max(double(st->doc->resolution), 1.0) : 72.0;
  // An inch holds 72.27 traditional points; the other setting uses 72.
  const double ppi = s.prefs->units_and_rulers.point_size == prefs::PointSize::Traditional ? 72.27 : 72.0;
  const std::string_view unit = unit_id(s.prefs->units_and_rulers.rulers);
  // Only the vertical spacing changes, to 6 points. The matching pop is at the end, so an early
  // return in between would leave the style stack unbalanced.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
  // Width and Height in the rulers' unit.
  for (const auto& [key, caption] : {std::pair<std::string_view, std::string_view>{"width", "Width:"},
                                     std::pair<std::string_view, std::string_view>{"height", "Height:"}}) {
    // The side that percentages are measured against; 1 stands in when there is no document.
    const double dim = st != nullptr ? double(key == "width" ? st->doc->width : st->doc->height) : 1.0;
    label(ui, caption);
    const double px = num(f, key).value_or(100.0);
    float shown = float(to_unit(unit, px, res, ppi, dim));
    // The limits are converted along with the value, so they stay 1 to 300000 pixels in whichever
    // unit is shown. At 300 pixels per inch the upper limit reads 1000 inches.
    const widgets::Range range{float(to_unit(unit, 1.0, res, ppi, dim)), float(to_unit(unit, kMaxSide, res, ppi, dim))};
    if (widgets::value_field_box(ui, std::string("shape-") + std::string(key), shown, range, unit_text(unit),
                                 unit_places(unit), 110.0f, 24.0f, 0.0f)
            .changed) {
      // Converted back only after an edit, so an untouched size is not altered by the trip through
      // float. Rounding to a thousandth of a pixel removes float noise: 2.54 cm at 300 pixels per
      // inch comes back as 299.9999955 and is stored as 300.
      const double back = std::clamp(from_unit(unit, shown, res, ppi, dim), 1.0, kMaxSide);
      f.insert_or_assign(std::string(key), std::round(back * 1000.0) / 1000.0);
    }
  }
  if (kind == "polygon") {
    label(ui, "Sides:");
    // The fallback of 5 matches the one in `geometry`, so the number shown is the number made.
    float sides = float(num(f, "sides").value_or(5.0));
    if (widgets::value_field_box(ui, "shape-sides", sides, {3.0f, 100.0f}, "", 0, 72.0f, 24.0f, 0.0f).changed)
      f.insert_or_assign("sides", json::Value(std::int64_t(clamp_round(sides, 3.0, 100.0))));
    label(ui, "Star Ratio:");
    float ratio = float(num(f, "starRatio").value_or(100.0));
    if (widgets::value_field_box(ui, "shape-star", ratio, {1.0f, 100.0f}, "%", 1, 72.0f, 24.0f, 0.0f).changed)
      f.insert_or_assign("starRatio", std::clamp(double(ratio), 1.0, 100.0));
  }
  if (kind == "rectangle") {
    // Starts at zero so that a short list, a missing one or an entry that is not a number leaves
    // radius 0 there.
    std::array<double, 4> radii{};
    if (const auto it = f.find("radii"); it != f.end())
      if (const json::Array* a = it->second.if_array())
        for (std::size_t i = 0; i < 4 && i < a->size(); ++i)
          if (const json::Number* n = (*a)[i].if_number()) radii[i] = n->as_f64();
    bool link = flag(f, "linkRadii", true);
    bool changed = false;
    for (std::size_t row = 0; row < 2; ++row) {
      label(ui, row == 0 ? "Radius:" : "");
      for (std::size_t col = 0; col < 2; ++col) {
        const std::size_t i = row * 2 + col;
        float r = float(radii[i]);
        if (col == 1) ImGui::SameLine(0.0f, 8.0f);
        if (widgets::value_field_box(ui, "shape-radius-" + std::to_string(i), r, {0.0f, 10000.0f}, "px", 0, 72.0f, 24.0f,
                                     0.0f)
                .changed) {
          changed = true;
          // With the link on, one edit overwrites all four radii. Fields drawn later in this pass
          // already show the new value; earlier ones follow on the next pass.
          if (link)
            radii.fill(r);
          else
            radii[i] = r;
        }
      }
    }
    // The list is written back only after an edit. fmax turns negative values and NaN into 0, and
    // an infinite one is stored as null.
    if (changed) {
      json::Array out;
      for (double r : radii) out.push_back(number_or_null(std::fmax(r, 0.0)));
      f.insert_or_assign("radii", std::move(out));
    }
    label(ui, "");
    // Drawn after the radius fields, so a click takes effect from the next pass. Turning the link
    // on does not level the radii by itself; the next radius edit does.
    if (widgets::checkbox(ui, link, i18n::t("Link radii")).clicked) f.insert_or_assign("linkRadii", link);
  }
  label(ui, "");
  bool centre = flag(f, "fromCenter", false);
  if (widgets::checkbox(ui, centre, i18n::t("From Center")).clicked) f.insert_or_assign("fromCenter", centre);
  ImGui::PopStyleVar();
}

// Depends on the value object alone, not on the app or the document. Wrong sizes and positions are
// reported as errors, while radii, sides and star ratio are brought into range.
std::expected<json::Value, std::string> geometry(const json::Object& f) {
  const auto kind_it = f.find("__createShape");
  if (kind_it == f.end() || !kind_it->second.is_string()) return std::unexpected(std::string("not a Create Shape dialog"));
  const std::string& kind = *kind_it->second.if_string();
  const auto at_it = f.find("__at");
  const json::Array* at = at_it != f.end() ? at_it->second.if_array() : nullptr;
  // This also refuses a position whose coordinates were stored as null.
  if (at == nullptr || at->size() < 2 || !(*at)[0].is_number() || !(*at)[1].is_number())
    return std::unexpected(std::string("the dialog has no position"));
  double x = (*at)[0].if_number()->as_f64(), y = (*at)[1].if_number()->as_f64();
  const std::optional<double> w = num(f, "width"), h = num(f, "height");
  if (!w || *w < 1.0 || *w > kMaxSide) return std::unexpected(std::string("Width must be between 1 and 300000 pixels"));
  if (!h || *h < 1.0 || *h > kMaxSide) return std::unexpected(std::string("Height must be between 1 and 300000 pixels"));
  // Written as a negated <= so that NaN is refused too.
  if (!(std::fabs(x) <= kMaxSide) || !(std::fabs(y) <= kMaxSide))
    return std::unexpected(std::string("the shape's position is out of range"));
  // The click becomes the centre instead of the top-left corner: at 200, 100 with a size of 100 x
  // 50 the rectangle starts at 150, 75.
  if (flag(f, "fromCenter", false)) {
    x -= *w / 2.0;
    y -= *h / 2.0;
  }
  json::Value rect = json::Array{number_or_null(x), number_or_null(y), number_or_null(*w), number_or_null(*h)};
  if (kind == "rectangle") {
    std::array<double, 4> r{};
    if (const auto it = f.find("radii"); it != f.end())
      if (const json::Array* a = it->second.if_array())
        for (std::size_t i = 0; i < 4 && i < a->size(); ++i)
          if (const json::Number* n = (*a)[i].if_number(); n != nullptr && std::isfinite(n->as_f64())) r[i] = n->as_f64();
    // Half the shorter side is the largest radius at which two corners still fit on it: a 100 x 40
    // rectangle limits every radius to 20.
    const double most = std::min(*w, *h) / 2.0;
    for (double& v : r) v = std::clamp(v, 0.0, most);
    // With all radii at zero the shape is described as a plain "rect", without a radii list.
    if (std::any_of(r.begin(), r.end(), [](double v) { return v > 0.0; }))
      return json::Value(json::Object{{"kind", "roundedRect"},
                                      {"rect", std::move(rect)},
                                      {"radii", json::Array{json::Value(r[0]), json::Value(r[1]), json::Value(r[2]), json::Value(r[3])}}});
    return json::Value(json::Object{{"kind", "rect"}, {"rect", std::move(rect)}});
  }
  if (kind == "ellipse") return json::Value(json::Object{{"kind", "ellipse"}, {"rect", std::move(rect)}});
  // A triangle has no kind of its own in the output; it is a polygon with three sides.
  if (kind == "triangle") return json::Value(json::Object{{"kind", "polygon"}, {"rect", std::move(rect)}, {"sides", 3}});
  if (kind == "polygon") {
    const std::optional<double> n = num(f, "sides");
    const std::int64_t sides = n ? std::int64_t(clamp_round(*n, 3.0, 100.0)) : 5;
    const std::optional<double> s = num(f, "starRatio");
    // Turns the percentage into a fraction: 50 gives 0.5 and 0 is raised to 0.01. A missing value
    // or one above 100 gives 1.0.
    const double raised = s ? std::fmax(*s, 1.0) : 0.0;
    const double ratio = s && raised <= 100.0 ? raised / 100.0 : 1.0;
    return json::Value(
        json::Object{{"kind", "polygon"}, {"rect", std::move(rect)}, {"sides", sides}, {"starRatio", ratio}});
  }
  return std::unexpected("unknown shape `" + kind + "`");
}

CommandResult confirm(BrevantoApp& app, const json::Object& f) {
  // The values are remembered before the shape is made: a refused shape keeps what the
  // user typed for the next Create Shape of its kind.
  if (const auto it = f.find("__createShape"); it != f.end() && it->second.is_string()) {
    json::Object kept;
    // Only these four keys are kept; the position, radii, link and sides are dropped.
    for (std::string_view key : {"fromCenter", "height", "starRatio", "width"})
      if (const auto v = f.find(key); v != f.end()) kept.insert_or_assign(std::string(key), v->second);
    const std::string id = std::string(kPrefix) + *it->second.if_string();
    // The callback moves `kept` out, so it can deliver the values only once.
    app.session->edit_prefs(
        [&](prefs::Preferences& p) { p.dialogs.insert_or_assign(id, json::Value(std::move(kept))); });
  }
  std::expected<json::Value, std::string> g = geometry(f);
  // The shape tools are called only when the geometry is valid; otherwise its error takes the
  // place of the result, so both kinds of failure reach the status line below.
  CommandResult r = g ? shape_tools::create_shape(app, std::move(*g)) : CommandResult(std::unexpected(g.error()));
  if (!r) {
    app.ui.status = r.error();
    app.ui.status_is_error = true;
  }
  return r;
}

}  // namespace brevanto::interface::shape_dialog
