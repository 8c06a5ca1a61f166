/*
 * Draws a filter's form from its command's parameter schema and writes the values back into the
 * same JSON record, which carries them from frame to frame. For a field of the schema, control_of
 * picks the kind of control and draw_field runs the matching row, which reads the record's value,
 * shows it and stores the result under the field's name. Rows report text they could not read, and
 * body leaves that as a flag in the record. Around this stand helpers that seed a form from the
 * document, build and parse integer grids, and remove document choices left at None.
 */
#include "interface/dialogs/filter/fields.hpp"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "doc/model/document.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/workspaces/select_mask/select_mask_view.hpp"
#include "interface/dialogs/view_cmds/form_body.hpp"
#include "interface/kit/widgets/angle_dial.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/row_log.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::filter_dialog {

namespace {

using Kind = commands::ParamField::Kind;

// Commands whose "angle" is drawn as a dial. control_of looks here only for fields that have both
// limits, so an angle without a range gets no dial.
constexpr std::string_view kDialCommands[] = {"filter.stylize.emboss",  "filter.render.relight",
                                              "filter.blur.motionBlur", "filter.stylize.oilPaint",
                                              "layer.layerStyle.globalLight", "filter.render.lightingEffects"};

// Matched by name alone, whatever the command. A command that uses one of these names in another
// unit needs an entry in kNotPixel, which is looked at first.
constexpr std::string_view kPixelKeys[] = {"blur",         "speed",        "radius",        "height",
                                           "distance",     "cellSize",     "maxRadius",     "amplitudeMin",
                                           "amplitudeMax", "shadowRadius", "wavelengthMin", "wavelengthMax",
                                           "highlightRadius", "size",         "vertical",      "horizontal"};
// The pixel keys that are something else for one command (a frame's or a tree's size in
// its own units, Lens Correction's perspective).
constexpr std::pair<std::string_view, std::string_view> kNotPixel[] = {
    {"size", "filter.render.pictureFrame"},
    {"size", "filter.render.tree"},
    {"vertical", "filter.lensCorrection"},
    {"horizontal", "filter.lensCorrection"}};

// The forms that start from the document: (command, what it takes from the document).
void seed_ruler_rotation(const Document& doc, json::Object& record) {
  // Without a ruler the record keeps the angle and direction it already has.
  const auto& ruler = doc.measurement.ruler;
  if (!ruler) return;
  if (const auto seed = ruler_rotation(ruler->start.x, ruler->start.y, ruler->end.x, ruler->end.y)) {
    record.insert_or_assign("angle", json::Value(seed->angle));
    record.insert_or_assign("direction", json::Value(seed->direction));
  }
}
// A seed overwrites what the record holds, so it has to run after the defaults are in place.
constexpr std::pair<std::string_view, void (*)(const Document&, json::Object&)> kDocumentSeeds[] = {
    {"image.rotation.arbitrary", seed_ruler_rotation}};

// The kinds whose values are stored as whole JSON numbers; Kind::Number keeps its fraction.
bool integral(Kind k) { return k == Kind::I32 || k == Kind::U32 || k == Kind::U64; }
// draw_range reads both limits without a check, so control_of may send it only fields that pass
// this test.
bool ranged(const commands::ParamField& f) { return f.min && f.max; }

// A value with no fraction, halves away from zero, limited to what a 64-bit integer holds.
std::int64_t whole(double v, double lo, double hi) {
  // Infinity and NaN have no integer value, so they become 0 instead of reaching the cast.
  if (!std::isfinite(v)) return 0;
  // Clamping comes before the cast, which is undefined for a value beyond the integer's range. 2.5
  // gives 3 and -2.5 gives -3.
  return static_cast<std::int64_t>(std::round(std::clamp(v, lo, hi)));
}

// The number the field shows: the record's when it is a number, else the schema's default,
// else the range's low end.
double shown_number(const commands::ParamField& f, const json::Value* member) {
  if (member != nullptr)
    if (const json::Number* n = member->if_number()) return n->as_f64();
  // The default is kept as JSON text. One that does not parse, or is not a number, falls through
  // to the low end, or to 0 without one.
  if (const auto d = json::parse(f.default_text); d && d->if_number() != nullptr) return d->if_number()->as_f64();
  return f.min.value_or(0.0);
}

// A result that is not null promises two things the callers use unchecked: "__command" is a
// string, and the spec has a schema.
const CommandSpec* spec_of(const json::Object& record) {
  const auto it = record.find("__command");
  if (it == record.end() || !it->second.is_string()) return nullptr;
  const CommandSpec* spec = find(*it->second.if_string());
  return spec != nullptr && spec->schema != nullptr ? spec : nullptr;
}

// The label of a row, in the theme's text colour, and the field beside it.
void row_label(ui::Ui& ui, const std::string& label) {
  ui.label(label);
  // The same column that draw_range reaches with its 170-wide Dummy, so rows of both sorts line
  // up.
  ImGui::SameLine(170.0f + ImGui::GetStyle().ItemSpacing.x);
}

// A ranged number: the form's number field (typed values are the command's to refuse, as
// in every form) with its unit, then the slider or the dial. Whether the field holds a text
// it cannot read.
bool draw_range(ui::Ui& ui, std::string_view command, const commands::ParamField& f, const std::string& label,
                json::Object& record, Control control) {
  const std::string key(f.name);
  const auto at = record.find(key);
  const double cur = shown_number(f, at == record.end() ? nullptr : &at->second);
  const widgets::Range range{static_cast<float>(*f.min), static_cast<float>(*f.max)};
  const std::string_view unit = unit_of(command, f.name, *f.max);
  double value = cur;
  bool unread = false;
  // The key sets this row's widgets apart from like-named ones in other rows; the matching PopID
  // is below.
  ImGui::PushID(key.c_str());
  if (control == Control::Dial) {
    float v = static_cast<float>(cur);
    // The float copy is read back only after a change, so an untouched value does not lose digits
    // on its way through float.
    if (widgets::angle_dial::angle_dial_row(ui, label, v, range).changed) value = static_cast<double>(v);
  } else {
    // Integer kinds go to the form row as whole numbers. The bounds of 9.2e18 lie just inside what
    // a signed 64-bit integer holds.
    json::Value field = integral(f.kind) ? json::Value(static_cast<long long>(whole(cur, -9.2e18, 9.2e18)))
                                         : json::Value(cur);
    unread = view_cmds::form_row(ui, key, label, field, json::Object{});
    // When the row leaves something other than a number, the value from before stays.
    if (const json::Number* n = field.if_number()) value = n->as_f64();
    if (!unit.empty()) {
      ImGui::SameLine();
      ui.label(unit);
    }
    const bool log = control == Control::Logarithmic;
    // The logarithmic slider moves in natural logarithms: for 1 to 1000 it runs from 0 to 6.908,
    // and its middle stands for about 31.6. control_of allows it only for a minimum above 0, where
    // the logarithm exists.
    const float lo = log ? static_cast<float>(std::log(*f.min)) : range.min;
    const float hi = log ? static_cast<float>(std::log(*f.max)) : range.max;
    // Only the slider's position is clamped. A typed value outside the range stays in value, so
    // that the command can refuse it.
    const double inside = std::isfinite(value) ? std::clamp(value, *f.min, *f.max) : *f.min;
    float position = static_cast<float>(log ? std::log(inside) : inside);
    ImGui::Dummy(ImVec2(170.0f, 0.0f));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200.0f);
    // Taking the position back without a change would replace an out-of-range typed value with the
    // limit on the next frame.
    if (widgets::slider_with(ui, position, {}, {}, lo, hi).changed)
      value = log ? std::exp(static_cast<double>(position)) : static_cast<double>(position);
  }
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  ImGui::PopID();
  // The value is stored on every draw, changed or not, so a fractional one is brought to its
  // display step even when untouched.
  if (integral(f.kind)) {
    record.insert_or_assign(key, json::Value(static_cast<long long>(whole(value, -9.2e18, 9.2e18))));
  } else {
    const std::optional<double> r = rounded(value, *f.min, *f.max);
    // A value that is not finite is stored as null, as rounded gives nothing for it.
    record.insert_or_assign(key, r ? json::Value(*r) : json::Value());
  }
  return unread;
}

void draw_grid(ui::Ui& ui, std::string_view command, const commands::ParamField& f, const std::string& label,
               json::Object& record) {
  const std::string key(f.name);
  ui.label(label);
  const auto at = record.find(key);
  const std::vector<std::int64_t> values = grid_values(at == record.end() ? nullptr : &at->second, f.count);
  // At least 1 even for an empty grid, so the remainder below does not divide by zero.
  const std::uint64_t columns = grid_columns(f.count);
  json::Array out;
  out.reserve(values.size());
  // Cells are named just "cell-0", "cell-1" and so on; the command and key in this id keep two
  // grids apart.
  ImGui::PushID(("flt-grid-" + std::string(command) + "-" + key).c_str());
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 4.0f));
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i % columns != 0) ImGui::SameLine();
    float v = static_cast<float>(values[i]);
    (void)widgets::value_field_box(ui, "cell-" + std::to_string(i), v, widgets::Range{-999.0f, 999.0f}, "", 0u, 44.0f,
                                   24.0f, 0.0f);
    // Each cell is stored as an integer from -999 to 999, a range that float holds exactly.
    out.emplace_back(static_cast<long long>(whole(v, -999.0, 999.0)));
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
  // The array is rebuilt on each draw, so a short or missing one in the record has its full number
  // of cells after the first.
  record.insert_or_assign(key, json::Value(std::move(out)));
}

// A grid too long to draw cell by cell: its integers in one text field. What the record
// holds is shown; a typed text that reads replaces it, one that does not is left alone.
void draw_grid_text(ui::Ui& ui, std::string_view command, const commands::ParamField& f, const std::string& label,
                    json::Object& record) {
  const std::string key(f.name);
  row_label(ui, label);
  std::string text;
  if (const auto at = record.find(key); at != record.end())
    if (const json::Array* a = at->second.if_array())
      for (const json::Value& v : *a) {
        if (!text.empty()) text += ' ';
        // An entry that is not a number is shown as 0 rather than skipped, which keeps the later
        // ones in position.
        const json::Number* n = v.if_number();
        text += std::to_string(n != nullptr ? whole(n->as_f64(), -999.0, 999.0) : 0);
      }
  const std::string before = text;
  ImGui::SetNextItemWidth(260.0f);
  (void)ui.text_edit("##flt-grid-" + std::string(command) + "-" + key, text);
  // Without an edit the record is left as it is, even where its entries were shown rounded or
  // clamped.
  if (text == before) return;
  if (std::optional<json::Array> read = grid_text_values(text, f.count)) {
    // A cleared field removes the parameter. The row stays visible all the same, because body also
    // draws this control for keys the record lacks.
    if (read->empty())
      record.erase(key);
    else
      record.insert_or_assign(key, json::Value(std::move(*read)));
  }
}

void draw_document(ui::Ui& ui, std::string_view command, const commands::ParamField& f, const std::string& label,
                   json::Object& record) {
  const std::string key(f.name);
  row_label(ui, label);
  // An option's value is the document's index in "__docs", written as text, with "-1" for None. An
  // entry that is not a string is left out but still counts, so the other indexes keep matching.
  std::vector<std::pair<std::string, std::string>> options{{"-1", "None"}};
  if (const auto docs = record.find("__docs"); docs != record.end())
    if (const json::Array* names = docs->second.if_array())
      for (std::size_t i = 0; i < names->size(); ++i)
        if (const std::string* name = (*names)[i].if_string()) options.emplace_back(std::to_string(i), *name);
  const auto at = record.find(key);
  std::string current = "-1";
  if (at != record.end())
    if (const json::Number* n = at->second.if_number(); n != nullptr && n->is_integer())
      if (const std::optional<std::int64_t> i = n->as_i64()) current = std::to_string(*i);
  const std::string before = current;
  (void)widgets::dropdown_with(ui, "flt-" + std::string(command) + "-" + key, current, options, true, 170.0f);
  // Where the button stands, for the end-to-end tests that choose a document by it.
  view_cmds::log_field_place(ui, key);
  // A value that names no entry stays as it is until an entry is picked.
  if (current == before && at != record.end()) return;
  // Reached after a pick, or when the record had no value yet, in which case -1 is stored.
  long long index = -1;
  const auto [end, ec] = std::from_chars(current.data(), current.data() + current.size(), index);
  // The whole text has to be a number and not negative; anything else becomes -1, the value of
  // None.
  if (ec != std::errc() || end != current.data() + current.size() || index < 0) index = -1;
  record.insert_or_assign(key, json::Value(index));
}

// The result says whether the row holds a text it cannot read. Only the number rows can report
// that; the others return false.
bool draw_field(ui::Ui& ui, std::string_view command, const commands::ParamField& f, json::Object& record) {
  const Control control = control_of(command, f);
  const std::string key(f.name);
  const std::string label = view_cmds::label_of(f.name);
  const auto at = record.find(key);
  switch (control) {
    case Control::None:
      return false;
    case Control::Slider:
    case Control::Logarithmic:
    case Control::Dial:
      return draw_range(ui, command, f, label, record, control);
    case Control::Check: {
      // Without a boolean in the record the box follows the default, which is on only for the
      // exact text "true".
      json::Value v(at != record.end() && at->second.if_bool() != nullptr ? *at->second.if_bool()
                                                                           : f.default_text == "true");
      (void)view_cmds::form_row(ui, key, label, v, json::Object{});
      record.insert_or_assign(key, std::move(v));
      return false;
    }
    case Control::Whole: {
      // An integer without a range is held within 30000 either way: 40000 shows as 30000. The same
      // limit applies again when the value is stored.
      json::Value v(static_cast<long long>(whole(shown_number(f, at == record.end() ? nullptr : &at->second), -30000.0, 30000.0)));
      const bool unread = view_cmds::form_row(ui, key, label, v, json::Object{});
      const json::Number* n = v.if_number();
      // If the row gives back something other than a number, 0 is stored, and the returned flag
      // tells that the text was not read.
      record.insert_or_assign(key, json::Value(static_cast<long long>(whole(n != nullptr ? n->as_f64() : 0.0, -30000.0, 30000.0))));
      return unread;
    }
    case Control::Text: {
      json::Value v(at != record.end() && at->second.is_string() ? *at->second.if_string() : std::string());
      (void)view_cmds::form_row(ui, key, label, v, json::Object{});
      // A cleared text sends no such parameter.
      if (v.if_string() == nullptr || v.if_string()->empty())
        record.erase(key);
      else
        record.insert_or_assign(key, std::move(v));
      return false;
    }
    case Control::Choice: {
      std::string word = at != record.end() && at->second.is_string() ? *at->second.if_string() : std::string();
      // The allowed words go to the form row as its options, under the field's own key.
      json::Array words;
      for (std::string_view w : f.words) words.emplace_back(std::string(w));
      // A word the schema does not list, or a missing one, is replaced before drawing, and the
      // replacement is stored in the record.
      if (std::none_of(f.words.begin(), f.words.end(), [&](std::string_view w) { return w == word; })) {
        // The default, else the first word.
        const auto d = json::parse(f.default_text);
        word = d && d->is_string() ? *d->if_string() : (f.words.empty() ? std::string() : std::string(f.words.front()));
      }
      json::Value v(std::move(word));
      (void)view_cmds::form_row(ui, key, label, v, json::Object{{key, json::Value(std::move(words))}});
      record.insert_or_assign(key, std::move(v));
      return false;
    }
    case Control::Document:
      draw_document(ui, command, f, label, record);
      return false;
    case Control::Grid:
      draw_grid(ui, command, f, label, record);
      return false;
    case Control::GridText:
      draw_grid_text(ui, command, f, label, record);
      return false;
  }
  return false;
}

}  // namespace

Control control_of(std::string_view command, const commands::ParamField& f) {
  // The name is tested before the kind, so a field called "layer" gets no row whatever its type
  // is.
  if (f.name == "layer") return Control::None;
  switch (f.kind) {
    case Kind::Bool:
      return Control::Check;
    case Kind::Number:
    case Kind::I32:
    case Kind::U32:
    case Kind::U64:
      // An integer without both limits still gets a plain number row; a fractional number without
      // them gets no control.
      if (!ranged(f)) return integral(f.kind) ? Control::Whole : Control::None;
      if (f.name == "angle" && std::find(std::begin(kDialCommands), std::end(kDialCommands), command) != std::end(kDialCommands))
        return Control::Dial;
      // Wide ranges get the logarithmic slider: 1 to 1000 has a ratio of 1000 and qualifies, 1 to
      // 500 does not. Testing for a positive minimum first keeps the division from meeting a zero.
      if (*f.min > 0 && *f.max / *f.min > 500) return Control::Logarithmic;
      return Control::Slider;
    case Kind::Text:
      return Control::Text;
    case Kind::Words:
      // Without words there is nothing to choose from, so the field becomes free text.
      return f.words.empty() ? Control::Text : Control::Choice;
    case Kind::IntGrid:
      // Grids above the limit are edited as one text, which bounds the number of cells drawn per
      // frame.
      return f.count > kGridCellLimit ? Control::GridText : Control::Grid;
    case Kind::Json:
      // A JSON field is drawn only when its shown text names a form known here; others stay
      // hidden.
      if (f.shown == "doc") return Control::Document;
      if (f.shown == "text") return Control::Text;
      return Control::None;
    case Kind::Layer:
      return Control::None;
  }
  return Control::None;
}

// The exceptions win: "size" is a pixel key in general but not for "filter.render.tree".
bool is_pixel_param_of(std::string_view command, std::string_view key) {
  for (const auto& [k, c] : kNotPixel)
    if (k == key && c == command) return false;
  return std::find(std::begin(kPixelKeys), std::end(kPixelKeys), key) != std::end(kPixelKeys);
}

std::string_view unit_of(std::string_view command, std::string_view key, double max) {
  if (is_pixel_param_of(command, key)) return "px";
  // An amount up to 500 reads as a percentage; with a larger maximum it is a bare number.
  if (key == "amount" && max <= 500) return "%";
  if (key == "angle") return "\u00b0";
  return "";
}

std::optional<double> rounded(double v, double min, double max) {
  // A span of at most 10 keeps two decimals, a wider one keeps one: 0.126 in 0 to 1 becomes 0.13,
  // and 12.34 in 0 to 100 becomes 12.3. The limits only choose the step; the value is not clamped
  // to them.
  const double step = max - min <= 10 ? 100.0 : 10.0;
  const double r = std::round(v * step) / step;
  if (!std::isfinite(r)) return std::nullopt;
  return r;
}

std::uint64_t grid_columns(std::uint64_t count) {
  // As near to a square as the count allows: 25 cells give 5 columns, and 12 give 3 columns in 4
  // rows.
  const double c = std::round(std::sqrt(static_cast<double>(count)));
  return c < 1.0 ? 1 : static_cast<std::uint64_t>(c);
}

std::vector<std::int64_t> grid_values(const json::Value* member, std::uint64_t count) {
  // The caller draws `count` cells, so it is bounded before this is asked.
  std::vector<std::int64_t> out(static_cast<std::size_t>(std::min(count, kGridCellLimit)), 0);
  if (member == nullptr) return out;
  // A short array leaves zeros at the end, a long one is cut, and an entry that is not a number
  // stays 0.
  if (const json::Array* a = member->if_array())
    for (std::size_t i = 0; i < out.size() && i < a->size(); ++i)
      if (const json::Number* n = (*a)[i].if_number()) out[i] = whole(n->as_f64(), -999.0, 999.0);
  return out;
}

json::Value identity_kernel(std::uint64_t count) {
  json::Array out;
  const std::size_t n = static_cast<std::size_t>(std::min(count, kGridCellLimit));
  out.reserve(n);
  // The single 1 sits in the middle: for 9 cells at index 4, the centre of a 3 x 3 kernel, and for
  // 25 cells at index 12.
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(i == count / 2 ? 1 : 0);
  return json::Value(std::move(out));
}

std::optional<json::Array> grid_text_values(std::string_view text, std::uint64_t count) {
  json::Array out;
  std::size_t at = 0;
  while (at < text.size()) {
    // Runs of separators count as one, so "1, -2;3" reads as 1, -2 and 3.
    const std::size_t start = text.find_first_not_of(" ,;\t", at);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" ,;\t", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    long long v = 0;
    const auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    // One bad piece rejects the whole text. "1.5" fails because parsing stops at the dot, "+5"
    // because from_chars takes no plus sign, and 1000 because it is out of range.
    if (ec != std::errc() || p != piece.data() + piece.size() || v < -999 || v > 999) return std::nullopt;
    // More numbers than the grid has cells are refused, while fewer are accepted and returned
    // without padding.
    if (out.size() >= count) return std::nullopt;
    out.emplace_back(v);
    at = end;
  }
  // Blank text gives an empty array rather than nothing, which draw_grid_text takes as a request
  // to remove the parameter.
  return out;
}

// A "__spec" in the record rules this form out, and so does a command without a schema.
bool draws(const json::Object& record) {
  return record.contains("__filter") && record.contains("__form") && !record.contains("__spec") &&
         spec_of(record) != nullptr;
}

void body(ui::Ui& ui, json::Object& record) {
  const CommandSpec* spec = spec_of(record);
  if (spec == nullptr) return;
  // A copy, because the rows below change the record while this text is still in use. spec_of has
  // already made sure that the key is there and is a string.
  const std::string command = *record.at("__command").if_string();
  // Select and Mask draws its workspace's controls above the command's fields.
  if (select_mask_view::owns(record)) select_mask_view::controls(ui, record);
  // The schema is read again every frame, so the fields follow the record and the row.
  bool unread = false;
  for (const commands::ParamField& f : spec->schema->fields) {
    // A field the form did not seed has no row, but for those whose value may be left out
    // by being empty (texts, documents, grids).
    const Control c = control_of(command, f);
    const bool seeded = record.contains(std::string(f.name));
    if (!seeded && c != Control::Text && c != Control::Document && c != Control::Grid && c != Control::GridText) continue;
    // The call stands left of the operator on purpose: the other way round, the first unread row
    // would keep all later rows from being drawn.
    unread = draw_field(ui, command, f, record) || unread;
  }
  // Set or removed on every frame, so the flag tells the state of the rows just drawn and does not
  // outlast a corrected text.
  if (unread)
    record.insert_or_assign(std::string(view_cmds::kUnreadKey), true);
  else
    record.erase(std::string(view_cmds::kUnreadKey));
  if (const auto it = record.find("__note"); it != record.end() && it->second.is_string()) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    // The note is passed as an argument, not as the format, so a percent sign in it is printed as
    // it stands.
    ImGui::TextWrapped("%s", it->second.if_string()->c_str());
  }
  if (const auto it = record.find("__preview"); it != record.end()) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    // The key's presence brings up the box; a value that is not a boolean counts as on.
    bool on = it->second.if_bool() == nullptr || *it->second.if_bool();
    const bool was = on;
    const ui::Response box = widgets::checkbox(ui, on, "Preview");
    if (on != was) record.insert_or_assign("__preview", json::Value(on));
    // Where the box stands, for the end-to-end tests that click it.
    prefs_ui::log_drawn_rows(ui.ctx(), prefs_ui::drawn_row("filterDialog.preview", box.rect));
  }
}

bool is_document_param(std::string_view command, std::string_view key) {
  const CommandSpec* spec = find(command);
  if (spec == nullptr || spec->schema == nullptr) return false;
  // Asks control_of rather than the field's kind, so the answer agrees with what the form draws.
  return std::any_of(spec->schema->fields.begin(), spec->schema->fields.end(), [&](const commands::ParamField& f) {
    return f.name == key && control_of(command, f) == Control::Document;
  });
}

// Draws a single document row of the record's command. False means that nothing was drawn: the
// command is unknown, has no schema, or has no such document field.
bool document_row(ui::Ui& ui, json::Object& record, std::string_view key) {
  const auto it = record.find("__command");
  const std::string* command = it != record.end() ? it->second.if_string() : nullptr;
  const CommandSpec* spec = command != nullptr ? find(*command) : nullptr;
  if (spec == nullptr || spec->schema == nullptr) return false;
  for (const commands::ParamField& f : spec->schema->fields)
    if (f.name == key && control_of(*command, f) == Control::Document) {
      // The command's text is copied: drawing writes into the record.
      const std::string id = *command;
      draw_document(ui, id, f, view_cmds::label_of(f.name), record);
      return true;
    }
  return false;
}

void drop_unset_documents(std::string_view command, json::Object& params) {
  // erase returns the next position, so the iterator moves on only when the entry stays. A -1 in
  // any other kind of field is a real value and is kept.
  for (auto it = params.begin(); it != params.end();)
    if (it->second == json::Value(-1) && is_document_param(command, it->first))
      it = params.erase(it);
    else
      ++it;
}

std::optional<RulerSeed> ruler_rotation(double x0, double y0, double x1, double y1) {
  // Screen y grows downward, so the difference is negated to count angles counter-clockwise; the
  // factor turns radians into degrees.
  const double a = std::atan2(-(y1 - y0), x1 - x0) * 57.29577951308232;
  // Taking away the nearest quarter turn leaves at most 45 degrees to the closest axis. A ruler
  // from (0,0) to (100,10) gives -5.71, so 5.71 "ccw"; one to (10,100) gives -84.29 + 90, so 5.71
  // "cw".
  const double d = a - 90.0 * std::round(a / 90.0);
  // Coordinates that are not finite give no seed. A ruler of no length does give one, of 0
  // degrees.
  if (!std::isfinite(d)) return std::nullopt;
  return RulerSeed{std::abs(d), d < 0 ? "ccw" : "cw"};
}

void seed_from_document(const Document& doc, std::string_view command, json::Object& record) {
  // A command without an entry in the table leaves the record unchanged.
  for (const auto& [id, seed] : kDocumentSeeds)
    if (id == command) seed(doc, record);
}

}  // namespace brevanto::interface::filter_dialog
