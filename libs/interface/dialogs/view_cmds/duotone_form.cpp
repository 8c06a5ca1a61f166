/*
 * Keeps the Duotone form's record complete and turns its typed rows into ink objects. Each frame
 * body() seeds the record, draws the Type row, seeds again for the type now chosen, then draws
 * three rows per ink. A curve is held twice: as the text being edited, under its own record key,
 * and as the point array inside the ink. The array fills the text only while that key is missing;
 * after that the text drives the array. The drawing code looks fields up without checking, so it
 * relies on seed() having run first.
 */
#include "interface/dialogs/view_cmds/duotone_form.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/commands/image_mode/mode_cmds.hpp"
#include "interface/dialogs/view_cmds/form_body.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::duotone_form {

namespace {

using V = json::Value;

// The clamp keeps each channel to two hex digits, so '#', six digits and the terminator exactly
// fill the 8 bytes. A channel of 0.5 gives 127.5, rounded to 128, written "80".
std::string hex(const std::array<float, 3>& c) {
  char text[8];
  const auto byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(c[0]), byte(c[1]), byte(c[2]));
  return text;
}

// The form's object of the default ink at `index` (0..3).
json::Object default_ink(std::size_t index) {
  // Asks for a set of index + 1 inks and takes its last, so index 2 gives the final ink of the
  // three-ink set.
  const mode::DuotoneInk ink = mode_cmds::default_inks(index + 1).back();
  json::Array curve;
  // Points are scaled by 100 and rounded to whole numbers: an input of 0.625 becomes 63.
  for (const adjust::CurvePoint& p : ink.curve)
    curve.emplace_back(json::Array{V(static_cast<double>(std::lround(p.input * 100.0f))),
                                   V(static_cast<double>(std::lround(p.output * 100.0f)))});
  return json::Object{{"name", V(ink.name)}, {"color", V(hex(ink.color))}, {"curve", V(std::move(curve))}};
}

// Names a row, not a record entry: ("color", 0) gives "ink1.color", which keeps the widget ids of
// different inks apart.
std::string key_of(std::string_view what, std::size_t index) {
  return "ink" + std::to_string(index + 1) + "." + std::string(what);
}

std::string curve_key(std::size_t index) { return "__curve" + std::to_string(index + 1); }

// The whole text must be one finite number once outer spaces are gone: "12abc", "1e999" and "inf"
// all give nothing.
std::optional<double> number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

bool draws(const json::Object& record) {
  const auto it = record.find("__command");
  return it != record.end() && it->second.if_string() != nullptr && *it->second.if_string() == kCommand;
}

std::size_t ink_count(const json::Value* type) {
  const std::string* t = type != nullptr ? type->if_string() : nullptr;
  if (t == nullptr) return 2;
  if (*t == "monotone") return 1;
  if (*t == "tritone") return 3;
  if (*t == "quadtone") return 4;
  return 2;
}

std::optional<json::Array> parse_curve(std::string_view text) {
  json::Array points;
  // At most a few hundred points: the text is what one field holds.
  while (!text.empty() && points.size() < 256) {
    const std::size_t comma = text.find(',');
    std::string_view piece = text.substr(0, comma);
    // After the last piece the text becomes empty, which ends the loop; "50 62, 100 100" leaves "
    // 100 100" for the next pass.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    // The first space splits the pair, and number() trims any further ones. A third number stays
    // in the second half, so "50 62 7" is refused.
    const std::size_t space = piece.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::optional<double> in = number(piece.substr(0, space)), out = number(piece.substr(space + 1));
    if (!in || !out) return std::nullopt;
    points.emplace_back(json::Array{V(*in), V(*out)});
  }
  // Text left over here means the 256-point limit stopped the loop; the curve is refused whole
  // rather than cut short.
  if (!text.empty() || points.size() < 2) return std::nullopt;
  return points;
}

std::string curve_text(const json::Value& curve) {
  std::string text;
  const json::Array* points = curve.if_array();
  if (points == nullptr) return text;
  for (const json::Value& p : *points) {
    const json::Array* pair = p.if_array();
    // A malformed point is skipped, and the rest still make a text.
    if (pair == nullptr || pair->size() < 2 || (*pair)[0].if_number() == nullptr || (*pair)[1].if_number() == nullptr)
      continue;
    if (!text.empty()) text += ", ";
    for (std::size_t k = 0; k < 2; ++k) {
      // Each number in its shortest form, as the form's number fields show it.
      const double v = (*pair)[k].if_number()->as_f64();
      char shown[400];
      // number_format() returns a printf format, not the number's text: 62 gives "%.0f" and 37.5
      // gives "%.1f".
      std::snprintf(shown, sizeof shown, view_cmds::number_format(v).c_str(), v);
      if (k == 1) text += " ";
      text += shown;
    }
  }
  return text;
}

void seed(json::Object& record) {
  const auto type = record.find("type");
  if (type == record.end() || type->second.if_string() == nullptr) record.insert_or_assign("type", V("duotone"));
  const std::size_t n = ink_count(&record.find("type")->second);
  auto inks = record.find("inks");
  if (inks == record.end() || !inks->second.is_array()) inks = record.insert_or_assign("inks", V(json::Array{})).first;
  json::Array& list = *inks->second.if_array();
  // Inks beyond the type's count stay (a type chosen back shows them again); the command
  // takes the first ones.
  for (std::size_t i = 0; i < list.size() && i < 4; ++i) {
    // An element that isn't an object is replaced whole; an object keeps its valid fields and gets
    // defaults only for the others.
    json::Object* ink = list[i].if_object();
    if (ink == nullptr) {
      list[i] = V(default_ink(i));
      continue;
    }
    const json::Object fallback = default_ink(i);
    for (const char* key : {"name", "color", "curve"}) {
      const auto it = ink->find(key);
      // Only the JSON type is checked, so a colour string of any content passes.
      const bool ok = it != ink->end() && (std::string_view(key) == "curve" ? it->second.is_array() : it->second.is_string());
      if (!ok) ink->insert_or_assign(key, fallback.find(key)->second);
    }
  }
  while (list.size() < n) list.emplace_back(default_ink(list.size()));
  // An existing text is never rebuilt, or a half-typed "0 0, 50" would be overwritten on the next
  // frame. Code that changes an ink's "curve" elsewhere must also erase this key, else the old
  // text replaces the new points.
  for (std::size_t i = 0; i < n; ++i)
    if (!record.contains(curve_key(i)))
      record.insert_or_assign(curve_key(i), V(curve_text(list[i].if_object()->find("curve")->second)));
}

void body(ui::Ui& ui, json::Object& record) {
  seed(record);
  json::Object choices;
  // Copied because the record changes while its rows are drawn.
  if (const auto it = record.find("__choices"); it != record.end() && it->second.is_object())
    choices = *it->second.if_object();
  (void)view_cmds::form_row(ui, "type", view_cmds::label_of("type"), record.find("type")->second, choices);
  seed(record);  // a type chosen just now may ask for more inks
  const std::size_t n = ink_count(&record.find("type")->second);
  const json::Object none;
  for (std::size_t i = 0; i < n; ++i) {
    widgets::section_label(ui, i18n::fmt(i18n::t("Ink {n}"), {{"n", std::to_string(i + 1)}}));
    json::Object& ink = *(*record.find("inks")->second.if_array())[i].if_object();
    (void)view_cmds::form_row(ui, key_of("name", i), std::string(i18n::t("Name")), ink.find("name")->second, none);
    (void)view_cmds::form_row(ui, key_of("color", i), std::string(i18n::t("Color (#rrggbb)")), ink.find("color")->second,
                              none);
    json::Value& text = record.find(curve_key(i))->second;
    (void)view_cmds::form_row(ui, key_of("curve", i), std::string(i18n::t("Curve (in out, … from 0 to 100)")), text,
                              none);
    // Runs every frame. Only a text that parses replaces the array; otherwise the ink keeps its
    // last good points while the row shows what was typed.
    json::Array& inks = *record.find("inks")->second.if_array();
    if (const std::string* t = text.if_string())
      if (std::optional<json::Array> points = parse_curve(*t))
        inks[i].if_object()->insert_or_assign("curve", V(std::move(*points)));
  }
}

}  // namespace brevanto::interface::duotone_form
