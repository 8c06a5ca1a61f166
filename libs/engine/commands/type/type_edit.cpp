/*
 * Creates text layers and changes their text, placement, styles and size. Handlers check what they
 * can before the edit, change the layer inside one s.edit step, refresh it, and answer with its
 * info. with_text_layer is the common path for commands on a single layer: it finds the target,
 * refuses a locked one, runs the handler's change, refreshes, renames and hands over the repaint
 * region. Character indexes from the parameters are turned into byte offsets before any text or
 * style function sees them. The default styles kept in the session are the starting point for new
 * layers, and edit_specs ties each handler to its command row.
 */
#include "engine/commands/type/type_edit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/type/type_cmds.hpp"
#include "engine/commands/type/type_props.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/commands/type/type_style_keys.hpp"
#include "engine/commands/type/type_text.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/family_states.hpp"
#include "engine/session/session.hpp"
#include "text/engine.hpp"
#include "text/layout/paragraphs.hpp"

namespace brevanto::type_cmds {

namespace {

using Result = std::expected<json::Value, EngineError>;
using commands::SettingKey;

constexpr std::string_view kCreateSummary =
    R"~({"x":px,"y":px (baseline anchor of point text),"text":str,"box":[x,y,w,h]? (paragraph text),"name":str?,"align":"left|center|right|justify…"?,"orientation":"horizontal|vertical"="horizontal", …character keys: "font","size":pt=12,"color",…})~";
constexpr std::string_view kEditSummary =
    R"~({"layer":id?,"text":str? (replace all, styles kept),"replace":{"start":char,"end":char,"text":str}?,"runs":[{"start":char,"end":char,…character keys}]?,"box":[x,y,w,h]? (to paragraph text),"point":[x,y]? (to point text),"move":[dx,dy]?,"transform":[a,b,c,d,e,f]?,"antialias":"none|sharp|crisp|strong|smooth"?,"name":str?,"kerning":1/1000em|"metrics"|"optical"|"off"? (with "range":[startChar,endChar]?, default all),"kernPair":{"at":caretChar,"by":1/1000em}? (Alt+←/→: the pair before the caret becomes manual, its current kerning + by)})~";
constexpr std::string_view kSetStyleSummary =
    R"~({"layer":id? or "layers":[id,…]? (default selected Type layers),"range":[startChar,endChar]? (single layer; default all),"metricsAsShown":bool=false (size/leading include each layer's transform scale), "font":str,"fontStyle":str,"weight":100..900,"italic":bool,"size":0.1..=1296 pt,"color":"#rrggbb"|[r,g,b,a],"tracking":-1000..=10000 (1/1000 em),"leading":pt|"auto","baselineShift":pt,"horizontalScale":%,"verticalScale":%,"underline":bool,"strikethrough":bool,"fauxBold":bool,"fauxItalic":bool,"kerning":1/1000em (manual, after each character)|"metrics"|"optical"|"off","caps":"normal|small|all","ligatures":bool,"discretionaryLigatures":bool,"features":{"ss01":1},"variations":{"wght":650},"language":str, paragraph keys: "align":"left|center|right|justify|justifyCenter|justifyRight|justifyAll","firstLineIndent":pt,"startIndent":pt,"endIndent":pt,"spaceBefore":pt,"spaceAfter":pt,"autoLeading":%,"direction":"auto|ltr|rtl","hyphenate":bool})~";
constexpr std::string_view kStepSummary = R"~({"layer":id?,"range":[startChar,endChar]? (default all),"by":pt? (as the layer appears)})~";

constexpr std::array<std::string_view, 2> kNewMenu{"Layer", "New"};

// The keys each summary names, for the rows' schemas (the registry-wide sweep and the
// summary checks read them); the handlers read the parameters by the type commands' own
// rules, which ignore a value of a type a key does not take.
struct CreateKeys {
  SettingKey x, y, text, box, name, align, orientation, font, size, color;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "x", .takes = record::json_type::number}, self.x)
        .opt(commands::Param{.key = "y", .takes = record::json_type::number}, self.y)
        .opt(commands::Param{.key = "text", .takes = record::json_type::string}, self.text)
        .opt(commands::Param{.key = "box", .takes = record::json_type::sequence}, self.box)
        .opt(commands::Param{.key = "name", .takes = record::json_type::string}, self.name);
    // "orientation" keeps its own type rule because new_text_layer refuses a value of another type
    // itself, with the same message as for an unknown word.
    v.opt(commands::Param{.key = "align", .takes = record::json_type::string}, self.align)
        .opt(
            commands::Param{
                .key = "orientation", .own_type_rule = true, .takes = record::json_type::string},
            self.orientation)
        .opt(commands::Param{.key = "font", .takes = record::json_type::string}, self.font);
    v.opt(commands::Param{.key = "size", .own_type_rule = true, .takes = record::json_type::number},
          self.size)
        .opt(commands::Param{.key = "color",
                             .takes = record::json_type::string | record::json_type::sequence},
             self.color);
  }
};

struct EditKeys {
  SettingKey layer, text, replace, runs, box, point, move, transform, antialias, name, kerning, range, kern_pair;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer)
        .opt(commands::Param{.key = "text", .takes = record::json_type::string}, self.text)
        .opt(commands::Param{.key = "replace", .takes = record::json_type::map}, self.replace)
        .opt(commands::Param{.key = "runs", .takes = record::json_type::sequence}, self.runs);
    v.opt(commands::Param{.key = "box", .takes = record::json_type::sequence}, self.box)
        .opt(commands::Param{.key = "point", .takes = record::json_type::sequence}, self.point)
        .opt(commands::Param{.key = "move", .takes = record::json_type::sequence}, self.move)
        .opt(commands::Param{.key = "transform", .takes = record::json_type::sequence},
             self.transform);
    // "kerning" takes a number or a word, and check_kerning refuses anything else in its own
    // words, hence own_type_rule.
    v.opt(commands::Param{.key = "antialias", .takes = record::json_type::string}, self.antialias)
        .opt(commands::Param{.key = "name", .takes = record::json_type::string}, self.name)
        .opt(commands::Param{.key = "kerning",
                             .own_type_rule = true,
                             .takes = record::json_type::number | record::json_type::string},
             self.kerning);
    // "kernPair" keeps its own rule because run_edit answers a value that is not an object with
    // its message about the caret position.
    v.opt(commands::Param{.key = "range", .takes = record::json_type::sequence}, self.range)
        .opt(
            commands::Param{
                .key = "kernPair", .own_type_rule = true, .takes = record::json_type::map},
            self.kern_pair);
  }
};

struct SetStyleKeys {
  // run_set_style picks keys by position (0, 1, 2, 3, 8, 11 and kBaselineShift), so the order of
  // kNames is part of the contract. A name inserted in the middle moves these positions and must
  // be matched in kTakes and kOwnRule.
  std::array<SettingKey, 37> keys;
  static constexpr std::array<std::string_view, 37> kNames{
      "layer",         "layers",       "range",     "metricsAsShown",  "font",
      "fontStyle",     "weight",       "italic",    "size",            "color",
      "tracking",      "leading",      "baselineShift", "horizontalScale", "verticalScale",
      "underline",     "strikethrough", "fauxBold", "fauxItalic",      "kerning",
      "caps",          "ligatures",    "discretionaryLigatures", "features", "variations",
      "language",      "align",        "firstLineIndent", "startIndent", "endIndent",
      "spaceBefore",   "spaceAfter",   "autoLeading", "direction",     "hyphenate",
      "family",        "postscriptName"};
  static constexpr std::size_t kBaselineShift = 12;
  // Stops the build if a change to the list moves this name; the other positions used by
  // run_set_style have no such check.
  static_assert(kNames[kBaselineShift] == "baselineShift");
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // "family" and "postscriptName" are panel keys the summary does not show.
    // "baselineShift" keeps the Character panel's range, which the handler enforces.
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      // kTakes and kOwnRule have 35 entries, two fewer than kNames, so the last two names must
      // leave the loop here before those tables are indexed.
      if (i >= 35) {
        v.hidden(kNames[i], self.keys[i]);
        continue;
      }
      commands::Param key{.key = kNames[i], .own_type_rule = kOwnRule[i], .takes = kTakes[i]};
      if (i == kBaselineShift) key.min = -1296, key.max = 1296;
      v.opt(key, self.keys[i]);
    }
  }
  // The JSON types of the keys the summary shows, in kNames order: the target layer or
  // layers, the character range, then the character and paragraph keys as type.setStyle
  // names them. The keys whose readers refuse another type with their own text (the
  // target, the size, tracking and kerning rules) keep it (kOwnRule).
  static constexpr std::uint8_t kBool = record::json_type::boolean,
                                kNumber = record::json_type::number,
                                kText = record::json_type::string,
                                kList = record::json_type::sequence, kMap = record::json_type::map;
  // Entry i belongs to kNames[i]. For example entry 9, "color", takes text or a list, and entry
  // 11, "leading", takes a number or text.
  static constexpr std::array<std::uint8_t, 35> kTakes{
      kNumber, kList,   kList,         kBool,   kText,           kText,           kNumber,
      kBool,   kNumber, kText | kList, kNumber, kNumber | kText, kNumber,         kNumber,
      kNumber, kBool,   kBool,         kBool,   kBool,           kNumber | kText, kText,
      kBool,   kBool,   kMap,          kMap,    kText,           kText,           kNumber,
      kNumber, kNumber, kNumber,       kNumber, kNumber,         kText,           kBool};
  // True at 0, 1, 8, 10 and 19: "layer", "layers", "size", "tracking" and "kerning".
  static constexpr std::array<bool, 35> kOwnRule{
      true,  true,  false, false, false, false, false, false, true,  false, true,  false,
      false, false, false, false, false, false, false, true,  false, false, false, false,
      false, false, false, false, false, false, false, false, false, false, false};
};

struct StepKeys {
  SettingKey layer, range, by;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer)
        .opt(commands::Param{.key = "range", .takes = record::json_type::sequence}, self.range)
        .opt(commands::Param{.key = "by", .takes = record::json_type::number}, self.by);
  }
};

// ---- shared ----------------------------------------------------------------------------

// The keys of a "replace" object and of a "runs" entry.
struct EntryKeys {
  SettingKey start, end, text;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("start", self.start)
        .opt("end", self.end)
        .opt(commands::Param{.key = "text", .takes = record::json_type::string}, self.text);
  }
};

struct KernPairKeys {
  SettingKey at, by;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("at", self.at)
        .opt(commands::Param{.key = "by", .takes = record::json_type::number}, self.by);
  }
};

// Accepts non-negative integers only. For -1, 2.5 or "3" it gives nothing, and the caller's
// default or refusal takes over.
std::optional<std::uint64_t> char_index_of(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  const json::Number* n = v->if_number();
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::nullopt;
  return n->as_u64();
}

// The elements of an array of exactly `count` elements as floats, a non-number counting
// as 0; nothing for another shape; the refusal when a number is not finite as a float.
std::expected<std::optional<std::vector<float>>, std::string> floats_of(const json::Value* v, std::size_t count,
                                                                        std::string_view key) {
  const json::Array* a = v == nullptr ? nullptr : v->if_array();
  // A wrong shape is a success that holds nothing, so callers must test both the expected and the
  // optional inside it before they read the numbers.
  if (a == nullptr || a->size() != count) return std::optional<std::vector<float>>();
  std::vector<float> out;
  for (const json::Value& e : *a) {
    if (!e.if_number()) {
      out.push_back(0.0f);
      continue;
    }
    // A number such as 1e300 is finite as a double but beyond the largest float, about 3.4e38, so
    // it is refused and not stored as infinity.
    auto f = finite_f32(e);
    if (!f) return std::unexpected("`" + std::string(key) + "` must be a finite number");
    out.push_back(*f);
  }
  return std::optional<std::vector<float>>(std::move(out));
}

// The same as doubles (placements and transforms keep double precision).
std::optional<std::vector<double>> doubles_of(const json::Value* v, std::size_t count) {
  // Unlike floats_of this never refuses. A caller that does arithmetic with the values has to
  // check the result itself, as "move" does.
  const json::Array* a = v == nullptr ? nullptr : v->if_array();
  if (a == nullptr || a->size() != count) return std::nullopt;
  std::vector<double> out;
  for (const json::Value& e : *a) out.push_back(e.if_number() ? e.if_number()->as_f64() : 0.0);
  return out;
}

// The target named by a "layer" key: its value when a non-negative integer.
std::optional<LayerId> layer_of(const SettingKey& key) {
  if (auto i = char_index_of(key.found)) return LayerId{*i};
  return std::nullopt;
}

// The pointer leads into the parameters and must not outlive them; run_edit copies the layer name
// for that reason.
const std::string* text_of(const SettingKey& key) { return key.found ? key.found->if_string() : nullptr; }

// The value of "range", null when missing.
const json::Value& range_of(const SettingKey& key) {
  // Static because the function returns a reference, which would dangle if it named a local value.
  static const json::Value kNone;
  return key.found ? *key.found : kNone;
}

std::optional<Rect> tile_bounds_of(const TextLayer& t) {
  // Without a cache the layer has no pixels to measure, and repaint then gives no region.
  if (!t.cache) return std::nullopt;
  return t.cache->tile_bounds();
}

// The repaint region of a re-rendered layer: both tile bounds when it had pixels before
// and after, else nothing (the transaction repaints the document).
std::optional<Rect> repaint(const std::optional<Rect>& before, const std::optional<Rect>& after) {
  if (!before || !after) return std::nullopt;
  // Takes in the old area too, so that pixels the layer no longer covers are cleared.
  return Rect::union_(*before, *after);
}

// Must follow a successful edit, because it replaces the damage of the active document. With no
// region it leaves that damage alone.
void hand_repaint(Session& s, const std::optional<Rect>& region) {
  if (!region) return;
  if (DocState* st = s.active_state()) st->damage = Damage::area(*region);
}

// The "type.info" result of the layer, as the editing commands answer: from the lines
// their refresh laid out when there are some (the layer's text and settings are what that
// refresh saw, so laying the text out again would give the same lines).
Result info_of(Session& s, LayerId id, const std::optional<LaidLines>& laid = std::nullopt) {
  return info(s, id, laid ? &*laid : nullptr);
}

// ---- type.create -----------------------------------------------------------------------

Result run_create(Session& s, const json::Value& params) {
  // The layer is built and its parameters are checked before the edit starts, so a refusal records
  // no step and comes ahead of the test for an open document.
  auto content = new_text_layer(s, params, "type.create");
  if (!content) return std::unexpected(std::move(content.error()));
  const std::string* given = text_of(commands::read_keys<CreateKeys>(params).name);
  // An empty "name" string is still a given name; only a missing or non-string one falls back to a
  // name made from the text.
  const std::string name = given ? *given : layer_name(content->text);
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  std::optional<Rect> bounds;
  auto made = s.edit("New Type Layer", [&](Document& d, std::optional<LayerId>& active) -> std::expected<LayerId, EngineError> {
    // Laying out needs the document, so it happens inside the edit, but before the insertion,
    // while `content` is still at hand. The bounds are copied out for the same reason: two lines
    // on, the layer is moved away.
    refresh(d, *content);
    if (content->cache) bounds = content->cache->content_bounds();
    const LayerId id = d.insert_above(active, Layer::create(name, LayerContent(std::move(*content))));
    // Makes the new layer the active one, so a following command without "layer" works on it.
    active = id;
    return id;
  });
  if (!made) return std::unexpected(std::move(made.error()));
  // Stays null when the refresh left no rendered cache.
  json::Value b;
  if (bounds) b = json::Value(json::Array{json::Value(bounds->x0), json::Value(bounds->y0), json::Value(bounds->x1), json::Value(bounds->y1)});
  return json::Value(json::Object{{"layer", json::Value(made->value)}, {"bounds", std::move(b)}});
}

// ---- type.edit -------------------------------------------------------------------------

// The start and end of a "replace" or "runs" entry as byte offsets of the text.
std::pair<std::size_t, std::size_t> entry_range(std::string_view text, const json::Value& entry) {
  const EntryKeys keys = commands::read_keys<EntryKeys>(entry);
  // A missing start means the beginning of the text, and a missing end, just below, means its end,
  // so an entry without either covers everything.
  const std::size_t start = char_to_byte(text, char_index_of(keys.start.found).value_or(0));
  const auto end_index = char_index_of(keys.end.found);
  const std::size_t end = end_index ? char_to_byte(text, *end_index) : text.size();
  // Keeps the range from running backwards: start 5 with end 2 becomes the empty range at 5, where
  // a "replace" simply inserts. For "runs", run_edit has already refused such an entry.
  return {start, std::max(start, end)};
}

Result run_edit(Session& s, const json::Value& params) {
  constexpr std::string_view kId = "type.edit";
  // Checks that need no layer come first, so a bad parameter is refused before a step begins. The
  // change then applies the keys in a fixed order: kernPair, kerning, text, replace, runs, box,
  // point, move, transform, antialias. Indexes in later keys mean the text as earlier keys left
  // it: with "text":"Hello" and a run 0..2, the run styles "He" of the new text.
  const EditKeys keys = commands::read_keys<EditKeys>(params);
  auto target = commands::layer_or_active(s, layer_of(keys.layer));
  if (!target) return std::unexpected(std::move(target.error()));
  std::optional<std::string> name;
  if (const std::string* n = text_of(keys.name)) name = *n;
  if (auto m = check_kerning(params)) return std::unexpected(bad(kId, *m));
  if (auto m = check_size_tracking(params)) return std::unexpected(bad(kId, *m));
  if (auto m = check_font_named(params)) return std::unexpected(bad(kId, *m));
  const json::Array* runs = keys.runs.found ? keys.runs.found->if_array() : nullptr;
  if (runs != nullptr) {
    // The entries are checked in full before the edit, so a bad last entry cannot be found after
    // the first ones were applied.
    for (std::size_t i = 0; i < runs->size(); ++i) {
      const json::Value& entry = (*runs)[i];
      if (auto m = check_kerning(entry)) return std::unexpected(bad(kId, *m));
      if (entry.is_object()) {
        const EntryKeys range = commands::read_keys<EntryKeys>(entry);
        const std::uint64_t start = char_index_of(range.start.found).value_or(0);
        // Only a given end can be wrong here, since a missing one means the end of the text. The
        // message gives the place of the entry: start 5 and end 2 in the first one is reported as
        // runs[0].
        if (auto end = char_index_of(range.end.found); end && *end < start)
          return std::unexpected(bad(kId, "runs[" + std::to_string(i) + "]: `end` (" + std::to_string(*end) +
                                              ") is before `start` (" + std::to_string(start) + ")"));
      }
      if (auto m = check_size_tracking(entry)) return std::unexpected(bad(kId, *m));
      if (auto m = check_finite(entry, false)) return std::unexpected(bad(kId, *m));
      if (auto m = check_font_named(entry)) return std::unexpected(bad(kId, *m));
    }
  }
  auto box = floats_of(keys.box.found, 4, "box");
  if (!box) return std::unexpected(bad(kId, box.error()));
  const json::Value* kern_pair = keys.kern_pair.found;
  std::uint64_t pair_at = 0;
  double pair_by = 0.0;
  if (kern_pair != nullptr) {
    const KernPairKeys pair = commands::read_keys<KernPairKeys>(*kern_pair);
    auto at = char_index_of(pair.at.found);
    // One message covers a value that is not an object and a missing, negative or fractional "at".
    if (!kern_pair->is_object() || !at)
      return std::unexpected(bad(kId, "kernPair.at must be a caret position (character index)"));
    const json::Value* by = pair.by.found;
    const json::Number* n = by ? by->if_number() : nullptr;
    // The limit holds for the change alone; the resulting kerning has a clamp of its own further
    // down.
    if (n == nullptr || !std::isfinite(n->as_f64()) || std::fabs(n->as_f64()) > 10000.0)
      return std::unexpected(bad(kId, "kernPair.by must be a number of 1/1000 em"));
    pair_at = *at;
    pair_by = n->as_f64();
  }
  // Names the recorded step. A "kernPair" makes it "Kerning" even when other keys come along.
  const std::string_view label = kern_pair != nullptr ? "Kerning" : "Edit Type";
  std::optional<LaidLines> laid;
  auto edited = with_text_layer(s, *target, label, name, [&](const Document& doc, TextLayer& t) -> std::expected<void, EngineError> {
    if (kern_pair != nullptr) {
      // A pair needs a character on both sides of the caret: in "AVA" only 1 and 2 are accepted,
      // while 0 and 3 are refused.
      if (pair_at == 0 || pair_at >= text::layout::char_count(t.text))
        return std::unexpected(bad(kId, "kernPair needs a caret between two characters"));
      // Byte offset of the character before the caret, the one that will carry the kerning.
      const std::size_t first = char_to_byte(t.text, pair_at - 1);
      std::optional<float> current;
      {
        text::SharedEngine& shared = text::shared();
        // The inner block gives the shared engine back before the layer is styled; only the
        // measuring needs it.
        const std::lock_guard lock(shared.mutex);
        current = shared.engine.pair_kerning(t, first, doc.resolution);
      }
      if (!current) return std::unexpected(bad(kId, "no kerning pair at the caret (line break or line end)"));
      // Starts from the rounded kerning in force now: a pair at -74.6 with "by" 20 becomes -75 +
      // 20 = -55. The clamp keeps repeated steps inside -1000..10000.
      const double next = std::clamp(pair_by + std::round(static_cast<double>(*current)), -1000.0, 10000.0);
      const float kern = static_cast<float>(next);
      style_range(t, first, char_to_byte(t.text, pair_at), [&](text::CharStyle& c) {
        // `kern` already contains the value the automatic kerning gave, so that is switched off
        // for this character and not counted twice.
        c.kerning = text::Kerning::Off;
        c.kern = kern;
      });
    }
    if (const json::Value* k = keys.kerning.found) {
      const auto [a, b] = range_param(t.text, range_of(keys.range));
      // Wraps "kerning" by itself, so that other character keys in the same parameters are not
      // applied to this range.
      const json::Value props(json::Object{{"kerning", *k}});
      style_range(t, a, b, [&](text::CharStyle& c) { apply_char_props(c, props); });
    }
    // Runs before "replace" and "runs", whose indexes are therefore read against the new text.
    if (const std::string* text = text_of(keys.text)) replace_text(t, 0, t.text.size(), *text);
    if (const json::Value* r = keys.replace.found) {
      const json::Value entry = r->is_object() ? *r : json::Value(json::Object{});
      const auto [a, b] = entry_range(t.text, entry);
      const std::string* text = text_of(commands::read_keys<EntryKeys>(entry).text);
      // Without a "text" string the replacement is empty, which deletes the range.
      replace_text(t, a, b, text ? std::string_view(*text) : std::string_view());
    }
    if (runs != nullptr)
      for (const json::Value& entry : *runs) {
        // Entries that are not objects are passed over, which is why the earlier loop checks their
        // range only for objects.
        if (!entry.is_object()) continue;
        const auto [a, b] = entry_range(t.text, entry);
        style_range(t, a, b, [&](text::CharStyle& c) { apply_char_props(c, entry); });
      }
    if (*box) {
      const std::vector<float>& v = **box;
      // The box starts at 0, 0 in the layer's own space and its position goes into the transform.
      // A width or height below 1 is raised to 1: [40, 60, 200, 0] makes a box of 200 by 1 at 40,
      // 60.
      t.shape.shape = text::TextShape::Box{0.0f, 0.0f, std::max(v[2], 1.0f), std::max(v[3], 1.0f)};
      t.transform.m[4] = v[0];
      t.transform.m[5] = v[1];
    }
    // Comes after "box", so with both keys the layer ends up as point text at this position.
    if (auto p = doubles_of(keys.point.found, 2)) {
      t.shape.shape = text::TextShape::Point{};
      t.transform.m[4] = (*p)[0];
      t.transform.m[5] = (*p)[1];
    }
    if (auto m = doubles_of(keys.move.found, 2)) {
      // Adds to a position that "box" or "point" may just have set: point [10, 20] with move [5,
      // 0] ends at 15, 20. The sums are tested before they are stored, as two finite numbers can
      // still overflow.
      const double e = t.transform.m[4] + (*m)[0], f = t.transform.m[5] + (*m)[1];
      if (!std::isfinite(e) || !std::isfinite(f)) return std::unexpected(bad(kId, "`move` must be a finite number"));
      t.transform.m[4] = e;
      t.transform.m[5] = f;
    }
    // Applied last of the placement keys, so its numbers win over "box", "point" and "move". An
    // element that is not a number leaves the present entry as it is, where doubles_of would make
    // it 0.
    if (const json::Value* tr = keys.transform.found; tr && tr->if_array() && tr->if_array()->size() == 6)
      for (std::size_t i = 0; i < 6; ++i)
        if (const json::Number* n = (*tr->if_array())[i].if_number()) t.transform.m[i] = n->as_f64();
    if (const std::string* aa = text_of(keys.antialias)) {
      const std::string& w = *aa;
      // Words outside this list, a misspelt one for instance, mean smooth and are not refused.
      t.antialias = w == "none"     ? text::AntiAlias::None
                    : w == "sharp"  ? text::AntiAlias::Sharp
                    : w == "crisp"  ? text::AntiAlias::Crisp
                    : w == "strong" ? text::AntiAlias::Strong
                                    : text::AntiAlias::Smooth;
    }
    return {};
  }, &laid);
  if (!edited) return std::unexpected(std::move(edited.error()));
  // Hands on the lines that with_text_layer collected from its refresh.
  return info_of(s, *edited, laid);
}

// ---- type.setStyle ---------------------------------------------------------------------

// The parameters with "size" and "leading" given as the layer appears turned into points.
std::expected<json::Value, EngineError> as_points(const json::Value& params, const SettingKey& size,
                                                  const SettingKey& leading, float scale) {
  // The parameters must be an object. That holds for the one caller, which comes here only after
  // it has found "metricsAsShown" in them.
  json::Object out = *params.if_object();
  for (const SettingKey* key : {&size, &leading}) {
    // Leaves "leading":"auto" and missing keys untouched; only numbers are scaled.
    if (key->found == nullptr || !key->found->if_number()) continue;
    // A size shown as 24 pt on a layer scaled by 2 is stored as 12 pt.
    const double v = key->found->if_number()->as_f64() / static_cast<double>(scale);
    // Tested against the float range because a tiny scale can blow up a modest number: 100 divided
    // by 1e-40 no longer fits.
    if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max()))
      return std::unexpected(bad("type.setStyle", "shown size and leading must convert to finite point values"));
    out[std::string(key->name)] = json::Value(v);
  }
  return json::Value(std::move(out));
}

Result run_set_style(Session& s, const json::Value& params) {
  constexpr std::string_view kId = "type.setStyle";
  if (auto m = check_kerning(params)) return std::unexpected(bad(kId, *m));
  auto targets = format_targets(s, params);
  if (!targets) return std::unexpected(std::move(targets.error()));
  // A family the font database does not have would draw nothing while the panels show
  // the fallback's name.
  if (auto m = check_font(params)) return std::unexpected(bad(kId, *m));
  const SetStyleKeys keys = commands::read_keys<SetStyleKeys>(params);
  const SettingKey &layer = keys.keys[0], &layers = keys.keys[1], &range = keys.keys[2], &size = keys.keys[8],
                   &leading = keys.keys[11];
  // With "layers" alone, each layer is styled over its whole text and "range" is not read. Once
  // "layer" is given too, the range counts.
  const bool whole = layers.given && !layer.given;
  const json::Value* shown = keys.keys[3].found;
  const bool as_shown = shown != nullptr && shown->if_bool() && *shown->if_bool();
  text::CharStyle char_probe;
  // Applied to a throwaway style just for the return value, which tells whether the parameters
  // hold a character key. The paragraph probe below works alike, and a kind without keys is
  // skipped in the loop.
  const bool chars = apply_char_props(char_probe, params);
  text::ParagraphStyle para_probe;
  const bool paras = apply_para_props(para_probe, params);
  std::optional<Rect> region;
  bool every_rendered = true;
  auto done = s.edit("Set Type Style", [&](Document& d, std::optional<LayerId>&) -> std::expected<void, EngineError> {
    for (LayerId id : *targets) {
      Layer* l = d.layer_mut(id);
      TextLayer* t = l == nullptr ? nullptr : l->content.get_if<TextLayer>();
      // One target that is not a type layer ends the edit with an error; the remaining targets are
      // not visited.
      if (t == nullptr) return std::unexpected(EngineError::no_such_layer(id));
      const std::optional<Rect> before = tile_bounds_of(*t);
      const auto [a, b] = whole ? std::pair<std::size_t, std::size_t>{0, t->text.size()}
                                : range_param(t->text, range_of(range));
      json::Value props = params;
      if (as_shown) {
        // The scale belongs to each layer, so the conversion is made anew from the original
        // parameters each time. A shown 24 pt becomes 12 pt on a layer scaled by 2 and 8 pt on one
        // scaled by 3.
        auto converted = as_points(params, size, leading, shown_scale(t->transform));
        if (!converted) return std::unexpected(std::move(converted.error()));
        props = std::move(*converted);
      }
      // These checks wait until here because they judge the converted values, which differ from
      // layer to layer.
      if (auto m = check_size_tracking(props)) return std::unexpected(bad(kId, *m));
      if (auto m = check_finite(props, true)) return std::unexpected(bad(kId, *m));
      if (auto m = check_baseline_shift(keys.keys[SetStyleKeys::kBaselineShift])) return std::unexpected(bad(kId, *m));
      if (chars) style_range(*t, a, b, [&](text::CharStyle& c) { apply_char_props(c, props); });
      if (paras) style_paragraphs(*t, a, b, [&](text::ParagraphStyle& p) { apply_para_props(p, params); });
      refresh(d, *t);
      const std::optional<Rect> r = repaint(before, tile_bounds_of(*t));
      // A single layer without bounds on either side switches off the narrowed repaint for all
      // targets, since the union would not cover it.
      if (!r) every_rendered = false;
      else region = region ? Rect::union_(*region, *r) : *r;
    }
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  if (every_rendered) hand_repaint(s, region);
  // Describes the first target only, however many layers were styled.
  return info_of(s, targets->front());
}

// ---- size steps ------------------------------------------------------------------------

std::optional<std::string> has_text_layer(const Session& s) {
  // The enable test of the four size rows: a returned text is the reason the command is
  // unavailable, and nullopt means it can run. It looks at the active layer, not at a "layer"
  // parameter.
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  const Layer* l = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  if (l == nullptr || !l->content.get_if<TextLayer>()) return std::string("the active layer is not a type layer");
  return std::nullopt;
}

Result step_size(Session& s, const json::Value& params, bool larger, float default_step) {
  const StepKeys keys = commands::read_keys<StepKeys>(params);
  float step = default_step;
  // The sign is dropped, because the command itself decides the direction: "by" -3 on an increase
  // still enlarges by 3. A missing or unusable value keeps the row's own step.
  if (keys.by.found)
    if (auto f = finite_f32(*keys.by.found)) step = std::fabs(*f);
  std::optional<LaidLines> laid;
  auto id = with_text_layer(s, layer_of(keys.layer), "Change Type Size", std::nullopt, [&](const Document&, TextLayer& t) -> std::expected<void, EngineError> {
    // The step is meant as the layer appears, so it is divided by the layer's scale: 2 pt on a
    // layer scaled by 4 changes the stored size by 0.5 pt.
    float delta = std::min(step, 1296.0f) / shown_scale(t.transform);
    if (!larger) delta = -delta;
    const auto [a, b] = range_param(t.text, range_of(keys.range));
    // Each run is shifted from its own size, so mixed sizes keep their differences until a limit
    // is reached: 12 and 20 become 14 and 22, while 1 pt less 2 stops at 0.1.
    style_range(t, a, b, [&](text::CharStyle& c) { c.size_pt = std::clamp(c.size_pt + delta, 0.1f, 1296.0f); });
    return {};
  }, &laid);
  if (!id) return std::unexpected(std::move(id.error()));
  return info_of(s, *id, laid);
}

// Direction and step are template arguments because a row's handler receives only the session and
// the parameters. Each combination thus becomes a function of its own.
template <bool Larger, int Step>
Result run_step(Session& s, const json::Value& params) {
  return step_size(s, params, Larger, static_cast<float>(Step));
}

// ---- the saved default styles -----------------------------------------------------------

json::Value default_styles_json(const DefaultTypeStyles& d) {
  // Null stands for "nothing saved yet"; otherwise both styles are written, as they are stored in
  // one pair.
  if (!d.styles) return json::Value();
  return json::Value(json::Object{{"character", record::to_value(d.styles->first)},
                                  {"paragraph", record::to_value(d.styles->second)}});
}

}  // namespace

// Identifies the default styles among the session's family states. constinit has it initialised at
// compile time, so it does not depend on the order in which other globals are set up.
constinit const commands::FamilyStateType kDefaultTypeStylesType =
    commands::FamilyStateOf<DefaultTypeStyles, &default_styles_json>::named("defaultTypeStyles");

// The cast relies on DefaultTypeStyles being the type kept under this key. Callers test the
// pointer for null and then still test `styles`.
const DefaultTypeStyles* default_type_styles(const Session& s) {
  return static_cast<const DefaultTypeStyles*>(s.family_states.find(kDefaultTypeStylesType));
}

// The writing counterpart: it gives a reference, so save_defaults can assign without testing a
// pointer first.
DefaultTypeStyles& default_type_styles_mut(Session& s) {
  return s.family_states.of<DefaultTypeStyles>(kDefaultTypeStylesType);
}

std::expected<LayerId, EngineError> with_text_layer(Session& s, std::optional<LayerId> layer, std::string_view label,
                                                    std::optional<std::string> name, const TextChange& change,
                                                    std::optional<LaidLines>* laid) {
  // Target, document and lock are settled before s.edit is called, so these refusals record no
  // step. `change` then runs inside the edit and may still refuse. The caller gets back the id
  // that was really used, which matters when it named no layer.
  auto id = commands::layer_or_active(s, layer);
  if (!id) return std::unexpected(std::move(id.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Layer* found = st->doc->layer(*id);
  if (found == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
  // The lock test sits in this shared path, so it covers "type.edit" and the size steps, while
  // run_set_style makes its own edit and does not pass through here.
  if (st->doc->effective_locks(*id).all)
    return std::unexpected(EngineError::failed("Could not complete your request because the layer \"" + found->name +
                                               "\" is locked"));
  std::optional<Rect> region;
  auto done = s.edit(label, [&](Document& d, std::optional<LayerId>&) -> std::expected<LayerId, EngineError> {
    Layer* l = d.layer_mut(*id);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
    TextLayer* t = l->content.get_if<TextLayer>();
    if (t == nullptr) return std::unexpected(not_a_type_layer(*l));
    // Has to be read before `change` runs, as the text the name was made from may be gone
    // afterwards.
    const bool auto_named = is_auto_named(*l);
    const std::optional<Rect> before = tile_bounds_of(*t);
    // A refused change leaves at once, before the layout, the renaming and `laid` are touched.
    if (auto changed = change(d, *t); !changed) return std::unexpected(std::move(changed.error()));
    std::optional<LaidLines> lines = refresh(d, *t);
    // Hands the laid out lines to callers that asked for them, so their answer need not lay the
    // text out again.
    if (laid != nullptr) *laid = std::move(lines);
    // An explicit name wins. Otherwise the name follows the text only if it did so before, and a
    // name the user typed stays.
    if (name)
      l->name = *name;
    else if (auto_named)
      l->name = layer_name(t->text);
    // Only valid after refresh, which renews the cache that the second bounds are read from.
    region = repaint(before, tile_bounds_of(*t));
    return *id;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  hand_repaint(s, region);
  return *done;
}

// Builds the layer from the parameters without touching the document, so the caller still has to
// refresh and insert it. Styles are layered from weak to strong: built-in values, the saved
// defaults, the foreground colour, then the keys given.
std::expected<TextLayer, EngineError> new_text_layer(const Session& s, const json::Value& params, std::string_view id) {
  const CreateKeys keys = commands::read_keys<CreateKeys>(params);
  text::Orientation orientation = text::Orientation::Horizontal;
  // A missing key means horizontal, but a given one must be one of the two words; there is no
  // silent fallback as with "antialias".
  if (const json::Value* o = keys.orientation.found) {
    const std::string* w = o->if_string();
    if (w != nullptr && *w == "horizontal")
      orientation = text::Orientation::Horizontal;
    else if (w != nullptr && *w == "vertical")
      orientation = text::Orientation::Vertical;
    else
      return std::unexpected(bad(id, "orientation must be horizontal or vertical"));
  }
  if (auto m = check_kerning(params)) return std::unexpected(bad(id, *m));
  if (auto m = check_size_tracking(params)) return std::unexpected(bad(id, *m));
  if (auto m = check_finite(params, true)) return std::unexpected(bad(id, *m));
  if (auto m = check_font_named(params)) return std::unexpected(bad(id, *m));
  TextLayer t;
  // Must come before the runs are made, since their lengths are taken from the normalised text.
  if (const std::string* text = text_of(keys.text)) t.text = norm_text(*text);
  text::CharStyle chars;
  chars.font_family = "Inter";
  text::ParagraphStyle paras;
  if (const DefaultTypeStyles* saved = default_type_styles(s); saved && saved->styles) {
    chars = saved->styles->first;
    paras = saved->styles->second;
  }
  const Rgba& fg = s.tool.foreground;
  // Overrides the colour in the saved defaults with the current foreground. It stands before
  // apply_char_props so that a given "color" still wins. Rgb uses the first three components, and
  // the fourth is set to 0.
  chars.color.mode = ColorMode::Rgb;
  chars.color.c = {fg[0], fg[1], fg[2], 0.0f};
  chars.color.alpha = fg[3];
  apply_char_props(chars, params);
  apply_para_props(paras, params);
  auto box = floats_of(keys.box.found, 4, "box");
  if (!box) return std::unexpected(bad(id, box.error()));
  double e = 0.0, f = 0.0;
  if (*box) {
    const std::vector<float>& v = **box;
    // Stricter than run_edit, which raises small boxes to 1: zero and negative sizes are refused,
    // and so is a width that is not a number, because floats_of turned it into 0.
    if (!(v[2] > 0.0f) || !(v[3] > 0.0f)) return std::unexpected(bad(id, "box width and height must be positive"));
    t.shape.shape = text::TextShape::Box{0.0f, 0.0f, v[2], v[3]};
    e = v[0];
    f = v[1];
  } else {
    // Pairs each key with the variable it fills, so both go through the same checks. A missing or
    // non-numeric value leaves 0, and with a "box" neither key is read.
    for (auto [key, out] : {std::pair{&keys.x, &e}, {&keys.y, &f}}) {
      const json::Value* v = key->found;
      if (v == nullptr || !v->if_number()) continue;
      auto narrowed = finite_f32(*v);
      if (!narrowed) return std::unexpected(bad(id, "`" + std::string(key->name) + "` must be a finite number"));
      *out = *narrowed;
    }
  }
  // One run and one paragraph span the whole text, so their lengths add up to its size. Empty text
  // still gets entries of length 0, which keep the chosen styles.
  t.runs = {{t.text.size(), chars}};
  t.paragraphs = {{t.text.size(), paras}};
  t.antialias = text::AntiAlias::Smooth;
  // No scaling or rotation, only a shift to the anchor or the corner of the box.
  t.transform = Affine{{1.0, 0.0, 0.0, 1.0, e, f}};
  t.orientation = orientation;
  // Called once the text, styles and placement are all set, so that it works from the finished
  // layer.
  t.sync_summary();
  return t;
}

// Lists the rows for the registry. The four size commands differ only in the template arguments of
// run_step and in their shortcuts, and share one schema and summary.
std::vector<CommandSpec> edit_specs() {
  using commands::with_schema;
  using commands::with_summary;
  auto row = [](std::string_view id, std::string_view label, std::span<const std::string_view> menu, EnableFn enabled,
                RunFn run, std::optional<std::string_view> shortcut = std::nullopt) {
    CommandSpec spec;
    spec.id = id;
    spec.label = label;
    // A span does not own its elements, so the menu path must outlive the spec; kNewMenu does so
    // as a constant at namespace level.
    spec.menu = menu;
    spec.enabled = enabled;
    spec.run = run;
    spec.shortcut = shortcut;
    return spec;
  };
  // The summaries are the commands' own texts: the schemas only name their keys.
  return {
      with_summary(with_schema<CreateKeys, CharKeys, ParaKeys>(row("type.create", "New Type Layer", kNewMenu, color_cmds::has_doc, &run_create)),
                   kCreateSummary),
      with_summary(with_schema<EditKeys, CharKeys>(row("type.edit", "Edit Type", {}, color_cmds::has_doc, &run_edit)), kEditSummary),
      with_summary(with_schema<SetStyleKeys>(row("type.setStyle", "Set Type Style", {}, color_cmds::has_doc, &run_set_style)),
                   kSetStyleSummary),
      with_summary(with_schema<StepKeys>(row("type.increaseSize", "Increase Type Size", {}, has_text_layer,
                                             &run_step<true, 2>, "Cmd+Shift+.")),
                   kStepSummary),
      with_summary(with_schema<StepKeys>(row("type.decreaseSize", "Decrease Type Size", {}, has_text_layer,
                                             &run_step<false, 2>, "Cmd+Shift+,")),
                   kStepSummary),
      with_summary(with_schema<StepKeys>(row("type.increaseSizeMore", "Increase Type Size by 10", {}, has_text_layer,
                                             &run_step<true, 10>, "Cmd+Alt+Shift+.")),
                   kStepSummary),
      with_summary(with_schema<StepKeys>(row("type.decreaseSizeMore", "Decrease Type Size by 10", {}, has_text_layer,
                                             &run_step<false, 10>, "Cmd+Alt+Shift+,")),
                   kStepSummary),
  };
}

}  // namespace brevanto::type_cmds
