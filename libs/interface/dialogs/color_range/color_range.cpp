/*
 * Holds the state logic of the Color Range dialog. Its settings live in a JSON field map: fields
 * fills one, open hands it to the dialog stack, pick and pick_top write samples into it, and
 * params turns it into the command's parameters. The preview takes those same parameters and
 * confirm sends them, so both follow one reading of the fields. Textures of a dropped preview slot
 * wait in a shared retired list, since empty_slot has no toolkit context and only free_retired can
 * free them. query_key tells the preview code when a cached mask is out of date.
 */
#include "interface/dialogs/color_range/color_range.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "base/fnv1a.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/registry.hpp"
#include "engine/model/color_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/core/ui_state.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"

namespace brevanto::interface::color_range_ui {

namespace {

constexpr std::string_view kCommand = "select.colorRange";
constexpr std::string_view kLogTarget = "brevanto_ui::color_range_ui";

std::string text_or(const json::Object& f, std::string_view key, std::string_view fallback) {
  const auto it = f.find(key);
  return it != f.end() && it->second.is_string() ? *it->second.if_string() : std::string(fallback);
}

// Only a JSON boolean counts: the number 1 or the string "true" gives no boolean pointer and reads
// as false.
bool is_true(const json::Object& f, std::string_view key) {
  const auto it = f.find(key);
  return it != f.end() && it->second.if_bool() != nullptr && *it->second.if_bool();
}

// A number field as a single-precision value; the default when absent or not a number.
float number_or(const json::Object& f, std::string_view key, float fallback) {
  const auto it = f.find(key);
  if (it == f.end()) return fallback;
  const json::Number* n = it->second.if_number();
  return n != nullptr ? static_cast<float>(n->as_f64()) : fallback;
}

// A single-precision value as sent: a JSON number, null when not finite.
json::Value sent(float v) { return std::isfinite(v) ? json::Value(static_cast<double>(v)) : json::Value(); }

json::Array point_array(const std::vector<std::array<double, 2>>& list) {
  json::Array out;
  out.reserve(list.size());
  for (const auto& p : list) out.emplace_back(json::Array{json::Value(p[0]), json::Value(p[1])});
  return out;
}

// The active document's state, or none (an index beyond the open documents counts as none).
const DocState* active(const BrevantoApp& app) { return app.session->active_state(); }

}  // namespace

// The first string of each pair is the value kept in "select" and sent to the command, and
// controls and params compare against it, so a changed value must change there too. Only the
// second string is a label. The table is built on the first call, and the returned reference stays
// valid.
const std::vector<std::pair<std::string, std::string>>& select_choices() {
  static const std::vector<std::pair<std::string, std::string>> table{
      {"sampledColors", "Sampled Colors"}, {"reds", "Reds"},         {"yellows", "Yellows"},
      {"greens", "Greens"},                {"cyans", "Cyans"},       {"blues", "Blues"},
      {"magentas", "Magentas"},            {"highlights", "Highlights"}, {"midtones", "Midtones"},
      {"shadows", "Shadows"},              {"outOfGamut", "Out Of Gamut"}};
  return table;
}

const std::vector<std::pair<std::string, std::string>>& selection_previews() {
  static const std::vector<std::pair<std::string, std::string>> table{{"none", "None"},
                                                                     {"grayscale", "Grayscale"},
                                                                     {"blackMatte", "Black Matte"},
                                                                     {"whiteMatte", "White Matte"},
                                                                     {"quickMask", "Quick Mask"}};
  return table;
}

// Creates the state on first use, so callers need no null check and no set-up order.
State& state(BrevantoApp& app) {
  if (!app.color_range) app.color_range = std::make_shared<State>();
  return *app.color_range;
}

// Moves the texture ids to the retired list before the slot goes, because resetting the slot first
// would lose the only record of them. A second call finds no slot and returns, so no id is queued
// twice.
void empty_slot(BrevantoApp& app) {
  State& st = state(app);
  if (!st.slot) return;
  for (const std::optional<std::uint64_t>& t : {st.slot->image, st.slot->mask, st.slot->canvas})
    if (t) st.retired.push_back(*t);
  st.slot.reset();
}

void free_retired(BrevantoApp& app, ui::Context& ctx) {
  State& st = state(app);
  for (const std::uint64_t id : st.retired) (void)ctx.textures().free(id);
  // Cleared at once, so that an id is not freed again on the next frame, when it may belong to a
  // new texture.
  st.retired.clear();
}

// ---- State and command ---------------------------------------------------------------

json::Object fields(BrevantoApp& app) {
  // The title is the registered command's own label; the translated text stands in only when the
  // registry has no such command.
  std::string label;
  if (const CommandSpec* spec = brevanto::find(kCommand))
    label = spec->label;
  else
    label = std::string(i18n::t("Color Range\u2026"));
  // The numbers here are repeated as fallbacks in params, so a changed default has to change in
  // both places. The kKey entry is what marks the map as a Color Range dialog.
  json::Object f{{std::string(kKey), true},
                 {"__label", label},
                 {"select", "sampledColors"},
                 {"fuzziness", 40.0},
                 {"localized", false},
                 {"range", 100.0},
                 {"toneFuzziness", 20.0},
                 {"shadowsLevel", 65.0},
                 {"highlightsLevel", 190.0},
                 {"midtonesLow", 105.0},
                 {"midtonesHigh", 150.0},
                 {"invert", false},
                 {"points", json::Array{}},
                 {"subtractPoints", json::Array{}},
                 {"__order", json::Array{}},
                 {"__tool", "sample"},
                 {"__view", "selection"},
                 {"__selectionPreview", "none"}};
  // The samples are pixels of this document: OK runs on it or not at all.
  if (const DocState* st = active(app); st != nullptr && st->doc)
    f.insert_or_assign(std::string(kDocumentKey), json::Value(st->doc->id.value));
  return f;
}

std::uint64_t open(BrevantoApp& app) {
  json::Object f = fields(app);
  // A preview of an earlier Color Range dialog is discarded.
  empty_slot(app);
  return app.ui.open_dialog(DialogKind::Command, std::move(f));
}

// Only the presence of the key counts, not its value.
bool owns(const json::Object& f) { return f.find(kKey) != f.end(); }

// Sorts the Select values into three groups: the tone ranges, Sampled Colors, and the rest. For
// "reds", "outOfGamut" or an unknown value every flag stays false, which makes params send nothing
// but "select" and "invert".
ColorRangeControls controls(const json::Object& f) {
  const std::string select = text_or(f, "select", "sampledColors");
  ColorRangeControls c;
  if (select == "highlights" || select == "shadows" || select == "midtones") {
    c.fuzziness_enabled = c.tones = true;
  } else if (select == "sampledColors") {
    c.fuzziness_enabled = c.sampling = true;
    c.localized_range = is_true(f, "localized");
  }
  return c;
}

std::vector<std::array<double, 2>> points(const json::Object& f, std::string_view key) {
  std::vector<std::array<double, 2>> out;
  const auto it = f.find(key);
  if (it == f.end()) return out;
  const json::Array* a = it->second.if_array();
  if (a == nullptr) return out;
  for (const json::Value& e : *a) {
    const json::Array* pair = e.if_array();
    // A malformed entry is skipped instead of ending the read: [[3,4],[5],["a",2]] yields the
    // single point (3, 4).
    if (pair == nullptr || pair->size() != 2) continue;
    const json::Number* x = (*pair)[0].if_number();
    const json::Number* y = (*pair)[1].if_number();
    if (x == nullptr || y == nullptr) continue;
    out.push_back({x->as_f64(), y->as_f64()});
  }
  return out;
}

void set_points(json::Object& f, std::string_view key, const std::vector<std::array<double, 2>>& list) {
  f.insert_or_assign(std::string(key), json::Value(point_array(list)));
}

// Sends only the settings that the chosen Select value uses. query_key hashes this result, so
// changing a field that plays no part, such as "range" while "reds" is chosen, does not invalidate
// the preview.
json::Object params(const json::Object& f) {
  const ColorRangeControls c = controls(f);
  const std::string select = text_or(f, "select", "sampledColors");
  json::Object p{{"select", select}, {"invert", is_true(f, "invert")}};
  if (!c.sampling && !c.tones) return p;
  if (c.tones) {
    // The tone ranges keep their fuzziness in a field of their own but send it under the shared
    // name, so switching between Sampled Colors and a tone range leaves both values intact.
    p.insert_or_assign("fuzziness", sent(number_or(f, "toneFuzziness", 20.0f)));
    if (select == "highlights") {
      p.insert_or_assign("tonalRange", sent(number_or(f, "highlightsLevel", 190.0f)));
    } else if (select == "shadows") {
      p.insert_or_assign("tonalRange", sent(number_or(f, "shadowsLevel", 65.0f)));
    } else {
      const float lo = number_or(f, "midtonesLow", 105.0f), hi = number_or(f, "midtonesHigh", 150.0f);
      // A low level above the high one goes in ascending order.
      const bool swap = lo > hi;
      // With a low level of 180 and a high level of 120, the command receives [120, 180]; the
      // dialog's fields stay as they are.
      p.insert_or_assign("tonalRange", json::Value(json::Array{sent(swap ? hi : lo), sent(swap ? lo : hi)}));
    }
    return p;
  }
  p.insert_or_assign("fuzziness", sent(number_or(f, "fuzziness", 40.0f)));
  const std::vector<std::array<double, 2>> plus = points(f, "points");
  const std::vector<std::array<double, 2>> minus = points(f, "subtractPoints");
  // An empty list is left out altogether. Reading the lists through points and writing them back
  // also drops malformed entries before they reach the command.
  if (!plus.empty()) p.insert_or_assign("points", json::Value(point_array(plus)));
  if (!minus.empty()) {
    p.insert_or_assign("subtractPoints", json::Value(point_array(minus)));
    // The click order goes only when it lists each sample once.
    if (const auto it = f.find("__order"); it != f.end())
      if (const json::Array* order = it->second.if_array()) {
        std::size_t pluses = 0, minuses = 0;
        for (const json::Value& e : *order)
          if (const std::string* s = e.if_string()) {
            pluses += *s == "+" ? 1 : 0;
            minuses += *s == "-" ? 1 : 0;
          }
        // The length test catches entries that are neither "+" nor "-". With two added samples and
        // one subtracted, ["+","-","+"] is sent, while ["+","-","+",5] has the right counts but
        // four entries instead of three, so no order goes.
        if (pluses == plus.size() && minuses == minus.size() && order->size() == plus.size() + minus.size())
          p.insert_or_assign("order", json::Value(*order));
      }
  }
  // "localized" and its range are tied to sample positions, so without any sample neither is sent,
  // even when the box is ticked.
  if ((!plus.empty() || !minus.empty()) && is_true(f, "localized")) {
    p.insert_or_assign("localized", true);
    p.insert_or_assign("range", sent(number_or(f, "range", 100.0f)));
  }
  return p;
}

CommandResult confirm(BrevantoApp& app, const json::Object& f) {
  // The samples are pixels of the document the dialog was opened on: another active
  // document (or none) is refused before anything changes, and the dialog stays.
  const DocState* st = active(app);
  const auto it = f.find(kDocumentKey);
  // The check is skipped only when the dialog recorded no document and none is active now. A
  // dialog opened without a document is refused once one becomes active, because n is then null.
  if (it != f.end() || st != nullptr) {
    const json::Number* n = it != f.end() ? it->second.if_number() : nullptr;
    if (st == nullptr || !st->doc || n == nullptr || n->kind() != json::Number::Kind::PosInt ||
        n->as_u64() != std::optional<std::uint64_t>(st->doc->id.value))
      return std::unexpected(std::string(kNotActive));
  }
  // Done after the refusal above, so a refused OK keeps its preview. If the command itself fails,
  // the slot is already empty and the next preview call builds a new one.
  empty_slot(app);
  return app.run(kCommand, json::Value(params(f)));
}

// Hashes what a mask depends on besides the document's pixels, which the slot tracks by document
// id and revision. A new input to the mask computation must be added here, or the preview keeps
// showing an old mask.
std::uint64_t query_key(const BrevantoApp& app, const json::Value& p) {
  fnv1a::Hasher64 h;
  h.update(json::write_compact(p));
  // The foreground colour is not among the parameters, yet the command samples it when there are
  // no samples. It is hashed by its bits for every Select value.
  for (const float c : app.session->tool.foreground) h.update_u32_le(std::bit_cast<std::uint32_t>(c));
  // The Out Of Gamut result depends on the active document's soft-proof view.
  const color_cmds::ColorState& color = *app.session->color;
  const DocState* st = active(app);
  const auto view = st != nullptr && st->doc ? color.proofs.find(st->doc->id) : color.proofs.end();
  if (view == color.proofs.end()) {
    // The length is given because a view made from "\0" alone would end at the terminator and be
    // empty. The leading byte, 0 or 1, separates "no proof view" from a view whose fields follow.
    h.update(std::string_view("\0", 1));
  } else {
    const color_cmds::ProofView& v = view->second;
    h.update(std::string_view("\1", 1));
    const std::uint64_t profile = v.profile ? v.profile->content_hash() : 0;
    // The 64-bit profile hash goes in as two 32-bit halves, low half first; a view without a
    // profile hashes as 0.
    h.update_u32_le(static_cast<std::uint32_t>(profile));
    h.update_u32_le(static_cast<std::uint32_t>(profile >> 32));
    h.update(v.profile_name);
    h.update_u32_le(static_cast<std::uint32_t>(v.kind.kind));
    h.update_u32_le(v.kind.index);
    // Packs four switches into one word, one bit each: black point compensation with the gamut
    // warning on gives 1 | 8 = 9.
    h.update_u32_le((v.bpc ? 1u : 0u) | (v.simulate_paper ? 2u : 0u) | (v.proof_colors_on ? 4u : 0u) |
                    (v.gamut_warning_on ? 8u : 0u));
    h.update_u32_le(static_cast<std::uint32_t>(v.intent));
    h.update_u32_le(std::bit_cast<std::uint32_t>(v.gamut_threshold));
  }
  const std::uint64_t k = h.value();
  // Both 0 and 1 become 1, so a computed key never equals the 0 that a new Preview starts with.
  return k <= 1 ? 1 : k;
}

void report(BrevantoApp& app, std::optional<std::string> error) {
  State& st = state(app);
  // The preview may report the same failure on each frame, so an unchanged message is dropped here
  // and logged once. A null error clears the stored one, after which the same message counts as
  // new.
  if (!st.slot || st.slot->error == error) return;
  if (error) logging::log(logging::Level::Warn, kLogTarget, "Color Range preview: " + *error);
  st.slot->error = std::move(error);
}

// ---- Sampling ------------------------------------------------------------------------

std::string mode_of(const json::Object& f, ui::Modifiers mods) {
  // Shift is tested first, so Shift and Alt together add. A held modifier overrides the tool
  // chosen in the dialog.
  if (mods.shift) return "add";
  if (mods.alt) return "subtract";
  const std::string tool = text_or(f, "__tool", "sample");
  return tool == "add" || tool == "subtract" ? tool : "sample";
}

// Answers a copy of the top dialog's fields, so a caller can change it without holding a reference
// into the stack; pick_top has to store it back.
std::optional<json::Object> sampling_top(const std::vector<Dialog>& stack) {
  if (stack.empty() || !owns(stack.back().fields) || !controls(stack.back().fields).sampling) return std::nullopt;
  return stack.back().fields;
}

void pick(BrevantoApp& app, json::Object& f, std::array<double, 2> point, ui::Modifiers mods) {
  const DocState* st = active(app);
  if (st == nullptr || !st->doc) return;
  // At least 1, so that the last cell, side - 1, is never negative.
  const double w = std::max<std::uint32_t>(st->doc->width, 1), h = std::max<std::uint32_t>(st->doc->height, 1);
  // floor, limited to the canvas (a NaN lands on 0).
  auto cell = [](double v, double side) {
    const double c = std::floor(v);
    return c >= 0.0 ? std::min(c, side - 1.0) : 0.0;
  };
  // On a canvas 800 wide, 799.6 gives 799, 800.2 is limited to 799, and -0.3 floors to -1 and
  // lands on 0.
  const std::array<double, 2> px{cell(point[0], w), cell(point[1], h)};
  json::Array order;
  if (const auto it = f.find("__order"); it != f.end())
    if (const json::Array* a = it->second.if_array()) order = *a;
  const std::string mode = mode_of(f, mods);
  if (mode == "subtract") {
    std::vector<std::array<double, 2>> minus = points(f, "subtractPoints");
    // Each branch changes the sample list and the click order together. params compares their
    // counts and drops the order when they disagree.
    minus.push_back(px);
    set_points(f, "subtractPoints", minus);
    order.emplace_back("-");
  } else if (mode == "add") {
    std::vector<std::array<double, 2>> plus = points(f, "points");
    plus.push_back(px);
    set_points(f, "points", plus);
    order.emplace_back("+");
  } else {
    // A plain click starts over: one added sample, no subtracted ones, and an order holding just
    // that click.
    set_points(f, "points", {px});
    set_points(f, "subtractPoints", {});
    order = json::Array{json::Value("+")};
  }
  f.insert_or_assign("__order", json::Value(std::move(order)));
  // What the end-to-end test reads, as the program exports no accessibility tree.
  logging::log(logging::Level::Debug, kLogTarget,
               "color range samples " + json::write_compact(json::Value(point_array(points(f, "points")))) +
                   " minus " + json::write_compact(json::Value(point_array(points(f, "subtractPoints")))) + " order " +
                   json::write_compact(f.at("__order")));
}

bool pick_top(BrevantoApp& app, std::array<double, 2> point, ui::Modifiers mods) {
  std::optional<json::Object> f = sampling_top(app.ui.dialogs);
  if (!f) return false;
  const DocState* st = active(app);
  if (st == nullptr || !st->doc) return false;
  const double x = point[0], y = point[1];
  // Unlike pick, which limits a point to the canvas, a canvas click outside the document is no
  // sample at all: at width 800, 799.9 is taken and 800 is refused. The negated form also refuses
  // NaN.
  if (!(std::isfinite(x) && std::isfinite(y) && x >= 0.0 && y >= 0.0 && x < double(st->doc->width) &&
        y < double(st->doc->height)))
    return false;
  pick(app, *f, point, mods);
  // pick worked on the copy, so the sample takes effect only with this write. The true result
  // tells the caller that the click was used.
  app.ui.dialogs.back().fields = std::move(*f);
  return true;
}

}  // namespace brevanto::interface::color_range_ui
