/*
 * Serves two commands on type layers: a spelling check with several actions, and the insertion of
 * text. `check_spelling` reads the keys once and passes them to one handler per action. Handlers
 * that edit text first validate against the current document, then change the layers inside a
 * single `s.edit` step, refresh them and repaint the joined bounds. The dictionary actions go
 * through `s.edit_prefs` instead and touch no document. Positions are counted in characters in
 * parameters and results but in bytes inside, so they are converted on the way in and out.
 */
#include "engine/commands/type/type_spell.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/unicode_case.hpp"
#include "base/utf8.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/commands/type/type_text.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "text/layout/paragraphs.hpp"
#include "text/spell/spell.hpp"

namespace brevanto::type_spell_cmds {

namespace {

using Result = std::expected<json::Value, EngineError>;
using commands::SettingKey;

constexpr std::string_view kCheckId = "edit.checkSpelling";
constexpr std::string_view kInsertId = "type.insertText";
constexpr std::string_view kLabel = "Check Spelling";
constexpr std::array<std::string_view, 1> kEditMenu{"Edit"};

constexpr std::string_view kCheckSummary =
    R"~({"action":"list|change|changeAll|addToDictionary|removeFromDictionary|suggest"="list","allLayers":bool=true,"layer":id? (check one layer),"ignore":[word]? (Ignore All for this check),"suggestions":n=5; change: "layer","start","end" (chars),"word"? (verified),"replace"; changeAll: "word","replace"; addToDictionary/removeFromDictionary/suggest: "word"} → list: {"misspellings":[{"layer","start","end","word","suggestions"}],"count"})~";
constexpr std::string_view kInsertSummary =
    R"~({"layer":id?,"text":str,"at":char? (default: end of text),"range":[startChar,endChar]? (replaced),"label":str?} → {"layer","caret"})~";

// One record serves all the actions, so no key is required here. Each handler checks for itself
// the keys that its action needs.
struct CheckKeys {
  SettingKey action, all_layers, layer, ignore, suggestions, start, end, word, replace;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "action", .takes = record::json_type::string}, self.action)
        .opt(commands::Param{.key = "allLayers", .takes = record::json_type::boolean},
             self.all_layers)
        .opt("layer", self.layer);
    v.opt(commands::Param{.key = "ignore", .takes = record::json_type::sequence}, self.ignore)
        .opt(commands::Param{.key = "suggestions", .takes = record::json_type::number},
             self.suggestions)
        .opt(commands::Param{.key = "start", .takes = record::json_type::number}, self.start);
    // `replace` carries its own type rule: `check_spelling` and the two change handlers test
    // whether it is a string and word the error to suit the action.
    v.opt(commands::Param{.key = "end", .takes = record::json_type::number}, self.end)
        .opt(commands::Param{.key = "word", .takes = record::json_type::string}, self.word)
        .opt(
            commands::Param{
                .key = "replace", .own_type_rule = true, .takes = record::json_type::string},
            self.replace);
  }
};

// `range` takes precedence over `at`, and with neither the text goes to the end; `insert_text`
// settles this.
struct InsertKeys {
  SettingKey layer, text, at, range, label;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer)
        .opt(
            commands::Param{
                .key = "text", .own_type_rule = true, .takes = record::json_type::string},
            self.text)
        .opt(commands::Param{.key = "at", .takes = record::json_type::number}, self.at)
        .opt(commands::Param{.key = "range", .takes = record::json_type::sequence}, self.range);
    v.opt(commands::Param{.key = "label", .takes = record::json_type::string}, self.label);
  }
};

EngineError bad(std::string_view id, std::string_view message) { return EngineError::invalid_params(id, message); }

// Only a number of kind PosInt counts. A missing key, a string or a number of another kind gives
// no value, so callers treat a malformed index like one that was not given.
std::optional<std::uint64_t> index_of(const SettingKey& k) {
  const json::Number* n = k.value != nullptr ? k.value->if_number() : nullptr;
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::nullopt;
  return n->as_u64();
}

// Null means either that the key is missing or that it holds no string. A caller that must tell
// the two apart also looks at `value`, as `check_spelling` does for `replace`.
const std::string* text_of(const SettingKey& k) { return k.value != nullptr ? k.value->if_string() : nullptr; }

// Written as a JSON string, so quotes and line breaks inside a word stay readable in an error
// message.
std::string json_quoted(std::string_view s) { return json::write_compact(json::Value(std::string(s))); }

// Null stands both for an unknown id and for a layer of another kind; callers report the two
// alike.
const TextLayer* text_layer(const Document& doc, LayerId id) {
  const Layer* l = doc.layer(id);
  return l == nullptr ? nullptr : l->content.get_if<TextLayer>();
}

// The layers "list" and "changeAll" cover.
std::vector<LayerId> layers_param(const Session& s, const CheckKeys& keys) {
  const DocState* st = s.active_state();
  // `change_all` relies on this empty result: without a document its loop never runs, and so never
  // reads through the null state.
  if (st == nullptr) return {};
  std::vector<LayerId> all = type_layers(*st->doc);
  const bool* every = keys.all_layers.value != nullptr ? keys.all_layers.value->if_bool() : nullptr;
  // With neither key given, every layer from `type_layers` is covered.
  if (keys.all_layers.value == nullptr && keys.layer.value == nullptr) return all;
  std::optional<LayerId> one;
  // An explicit false narrows the work to one layer even when `layer` is missing; the lookup then
  // gets no id to go by.
  if (every != nullptr && !*every) {
    auto id = commands::layer_or_active(s, index_of(keys.layer) ? std::optional(LayerId{*index_of(keys.layer)}) : std::nullopt);
    if (!id) return {};
    one = *id;
  } else if (keys.layer.value != nullptr) {
    auto id = commands::layer_or_active(s, index_of(keys.layer) ? std::optional(LayerId{*index_of(keys.layer)}) : std::nullopt);
    // A failed lookup yields no layers instead of an error, so "list" answers with a count of 0.
    if (!id) return {};
    one = *id;
  } else {
    return all;
  }
  // The single layer must also be in the list from `type_layers`, so a fully locked layer or one
  // that holds no type is passed over silently.
  if (std::find(all.begin(), all.end(), *one) == all.end()) return {};
  return {*one};
}

// Joins the user dictionary with the words to ignore in this one call. Both are lower-cased on the
// way in, so "Foo" is held as "foo". Entries of `ignore` that are not strings are skipped.
text::spell::WordSet accepted(const prefs::Preferences& prefs, const CheckKeys& keys) {
  text::spell::WordSet out;
  for (const std::string& w : prefs.user_dictionary) out.insert(unicode::to_lower(w));
  if (const json::Array* list = keys.ignore.value != nullptr ? keys.ignore.value->if_array() : nullptr)
    for (const json::Value& v : *list)
      if (const std::string* w = v.if_string()) out.insert(unicode::to_lower(*w));
  return out;
}

// The default is 5 and the ceiling 65536, so a huge number in the parameters is cut down before it
// reaches the dictionary. An explicit 0 is kept as 0.
std::size_t limit_of(const CheckKeys& keys) {
  const std::optional<std::uint64_t> n = index_of(keys.suggestions);
  return n ? static_cast<std::size_t>(std::min<std::uint64_t>(*n, 1u << 16)) : 5;
}

json::Value strings(const std::vector<std::string>& list) {
  json::Array out;
  for (const std::string& w : list) out.emplace_back(w);
  return json::Value(std::move(out));
}

Result list(Session& s, const CheckKeys& keys) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const text::spell::Dictionary& dict = text::spell::Dictionary::english();
  // Built once for the whole check, since the accepted words are the same for every layer.
  const text::spell::WordSet ok = accepted(*s.prefs, keys);
  const std::size_t limit = limit_of(keys);
  json::Array found;
  for (LayerId id : layers_param(s, keys)) {
    const TextLayer* t = text_layer(*st->doc, id);
    if (t == nullptr) continue;
    for (const text::spell::Misspelling& m : dict.misspellings(t->text, ok))
      found.emplace_back(json::Object{
          {"layer", json::Value(id.value)},
          {"start", json::Value(type_cmds::byte_to_char(t->text, m.start))},
          {"end", json::Value(type_cmds::byte_to_char(t->text, m.end))},
          {"word", json::Value(m.word)},
          {"suggestions", strings(dict.suggest(m.word, limit))},
      });
  }
  // Counted before the result is built, because the first entry there moves `found` away.
  const std::size_t count = found.size();
  return json::Value(json::Object{{"misspellings", json::Value(std::move(found))}, {"count", json::Value(count)}});
}

// Works without a document. A missing `word` is treated as an empty one. The user dictionary and
// `ignore` affect only `correct`; the suggestions are asked for without them.
Result suggest(Session& s, const CheckKeys& keys) {
  const std::string* given = text_of(keys.word);
  const std::string word = given != nullptr ? *given : std::string();
  const text::spell::Dictionary& dict = text::spell::Dictionary::english();
  return json::Value(json::Object{
      {"word", json::Value(word)},
      {"correct", json::Value(dict.check(word, accepted(*s.prefs, keys)))},
      {"suggestions", strings(dict.suggest(word, limit_of(keys)))},
  });
}

// Replaces byte ranges of one layer, last first, and refreshes it.
void replace_ranges(const Document& d, TextLayer& t, const std::vector<std::pair<std::size_t, std::size_t>>& ranges,
                    std::string_view replacement) {
  // Going backwards keeps the offsets still to be used valid when the length changes. With ranges
  // 0..3 and 8..11 and a replacement of 5 bytes, doing the first one first would push the second
  // to 10..13. The ranges must therefore be ascending and must not overlap.
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) type_cmds::replace_text(t, it->first, it->second, replacement);
  // One refresh after the last replacement is enough, so a layer with many hits is laid out and
  // rendered once.
  type_cmds::refresh(d, t);
}

// Replaces one occurrence, normally at a position that an earlier "list" returned. All checks come
// before `s.edit`, so a refused call starts no edit. The keys are checked before the document, so
// a missing key is reported even when nothing is open.
Result change(Session& s, const CheckKeys& keys) {
  const std::optional<std::uint64_t> layer = index_of(keys.layer), start = index_of(keys.start), end = index_of(keys.end);
  if (!layer) return std::unexpected(bad(kCheckId, "`change` needs `layer`"));
  if (!start) return std::unexpected(bad(kCheckId, "`change` needs `start`"));
  if (!end) return std::unexpected(bad(kCheckId, "`change` needs `end`"));
  const std::string* replacement = text_of(keys.replace);
  if (replacement == nullptr) return std::unexpected(bad(kCheckId, "`change` needs `replace`"));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const LayerId id{*layer};
  const TextLayer* t = text_layer(*st->doc, id);
  if (t == nullptr) return std::unexpected(bad(kCheckId, "layer " + std::to_string(*layer) + " is not a type layer"));
  const std::size_t a = type_cmds::char_to_byte(t->text, *start);
  // The larger of the two keeps b from falling below a, so b - a cannot wrap around. With start 9
  // and end 4 both offsets mean character 9, and the replacement is inserted there without
  // removing anything.
  const std::size_t b = type_cmds::char_to_byte(t->text, std::max(*start, *end));
  // Positions go stale once the text changes. A caller that also sends the word it expects gets an
  // error instead of an edit in the wrong place. The comparison is exact, including letter case.
  if (const std::string* word = text_of(keys.word)) {
    const std::string_view found = std::string_view(t->text).substr(a, b - a);
    if (found != *word)
      return std::unexpected(bad(kCheckId, "the text at " + std::to_string(*start) + ".." + std::to_string(*end) + " is " +
                                               json_quoted(found) + ", not " + json_quoted(*word)));
  }
  std::optional<Rect> region;
  bool every = true;
  auto done = s.edit(kLabel, [&](Document& d, std::optional<LayerId>&) -> std::expected<void, EngineError> {
    // The layer is looked up again in the editable document `d`, since `t` is a read-only view
    // taken before the edit. The offsets a and b still fit, as the text has not changed since they
    // were computed.
    TextLayer* w = d.layer_mut(id)->content.get_if<TextLayer>();
    // Must be read before the replacement, whose refresh swaps the cached pixels for new ones.
    const std::optional<Rect> before = type_cmds::stored_bounds(*w);
    replace_ranges(d, *w, {{a, b}}, *replacement);
    type_cmds::unite(region, every, before, type_cmds::stored_bounds(*w));
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  type_cmds::repaint(s, every, region);
  // `end` counts the text as it is stored, after `norm_text`: a replacement of "a\r\nb" adds 3
  // characters to `start`, not 4.
  return json::Value(json::Object{
      {"changed", json::Value(1)},
      {"layer", json::Value(id.value)},
      {"start", json::Value(*start)},
      {"end", json::Value(*start + text::layout::char_count(type_cmds::norm_text(*replacement)))},
  });
}

// Works in two passes: the first only collects matching ranges, the second edits. That way the
// number of hits is known before an edit is started.
Result change_all(Session& s, const CheckKeys& keys) {
  const std::string* word = text_of(keys.word);
  if (word == nullptr || word->empty()) return std::unexpected(bad(kCheckId, "`changeAll` needs `word`"));
  const std::string* replacement = text_of(keys.replace);
  if (replacement == nullptr) return std::unexpected(bad(kCheckId, "`changeAll` needs `replace`"));
  const DocState* st = s.active_state();
  std::vector<std::pair<LayerId, std::vector<std::pair<std::size_t, std::size_t>>>> hits;
  std::uint64_t changed = 0;
  for (LayerId id : layers_param(s, keys)) {
    const TextLayer* t = text_layer(*st->doc, id);
    if (t == nullptr) continue;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    // Compares whole words exactly, with letter case: for "teh", neither "Teh" nor the start of
    // "tehran" is a hit. The ranges are kept in the order the splitter gives them, which
    // `replace_ranges` relies on.
    for (const auto& [a, b] : text::spell::words(t->text))
      if (std::string_view(t->text).substr(a, b - a) == *word) ranges.emplace_back(a, b);
    if (ranges.empty()) continue;
    changed += ranges.size();
    hits.emplace_back(id, std::move(ranges));
  }
  // Leaves before `s.edit`, so a search without hits records no edit.
  if (hits.empty()) return json::Value(json::Object{{"changed", json::Value(0)}, {"layers", json::Value(0)}});
  std::optional<Rect> region;
  bool every = true;
  // All layers change within one edit, so the whole replacement is a single step under one label.
  auto done = s.edit(kLabel, [&](Document& d, std::optional<LayerId>&) -> std::expected<void, EngineError> {
    for (const auto& [id, ranges] : hits) {
      TextLayer* t = d.layer_mut(id)->content.get_if<TextLayer>();
      const std::optional<Rect> before = type_cmds::stored_bounds(*t);
      replace_ranges(d, *t, ranges, *replacement);
      // Joins this layer's old and new bounds to those of the layers before it, for one repaint
      // after the edit.
      type_cmds::unite(region, every, before, type_cmds::stored_bounds(*t));
    }
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  type_cmds::repaint(s, every, region);
  // `changed` counts replaced occurrences and `layers` the layers holding them: three hits in one
  // layer and one in another give 4 and 2.
  return json::Value(json::Object{{"changed", json::Value(changed)},
                                  {"layers", json::Value(static_cast<std::uint64_t>(hits.size()))}});
}

bool has_white_space(std::string_view w) {
  for (std::size_t i = 0; i < w.size();) {
    const auto [c, n] = utf8::code_point_at(w, i);
    if (utf8::is_white_space(c)) return true;
    // Moves on by the length of the code point just read, so a multi-byte character is judged as a
    // whole.
    i += n;
  }
  return false;
}

// Whether the word holds a C0 or C1 control character or DEL.
bool has_control(std::string_view w) {
  for (std::size_t i = 0; i < w.size();) {
    const auto [c, n] = utf8::code_point_at(w, i);
    // The test is made on code points, not bytes. "É" is stored as C3 89, and its second byte
    // alone would look like a C1 control.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    i += n;
  }
  return false;
}

// Validates a word and adds it to the user dictionary through the preferences. A word that is
// already there is no error: the answer then has `added` false.
Result add_word(Session& s, const CheckKeys& keys) {
  const std::string* given = text_of(keys.word);
  // Trimmed first, so blanks around a word are forgiven and only white space inside it is refused.
  const std::string word = given != nullptr ? std::string(utf8::trim_white_space(*given)) : std::string();
  if (word.empty() || has_white_space(word)) return std::unexpected(bad(kCheckId, "`add` needs a single `word`"));
  // The word is stored in the preferences and checked against every word of every text:
  // outside input, so it is bounded and printable.
  if (has_control(word)) return std::unexpected(bad(kCheckId, "`word` must not contain control characters"));
  // The limit counts characters, so a word in a script that takes several bytes per letter is not
  // cut short.
  if (text::layout::char_count(word) > kMaxWordChars)
    return std::unexpected(bad(kCheckId, "`word` must be at most " + std::to_string(kMaxWordChars) + " characters"));
  const bool added = s.edit_prefs([&](prefs::Preferences& p) {
    std::vector<std::string>& list = p.user_dictionary;
    // Only ASCII letters are matched without case: "Foo" blocks "foo", while "É" and "é" may both
    // be stored.
    if (std::any_of(list.begin(), list.end(), [&](const std::string& e) { return unicode::ascii_equal_ignoring_case(e, word); }))
      return false;
    list.push_back(word);
    // Sorted on each insertion, which keeps the stored list in its order at all times.
    sort_dictionary(list);
    return true;
  });
  // The dictionary is read again after the edit, so the answer already shows the new word.
  return json::Value(json::Object{
      {"added", json::Value(added)}, {"word", json::Value(word)}, {"userDictionary", strings(s.prefs->user_dictionary)}});
}

// A missing `word` becomes an empty string, which equals no entry that `add_word` stores, so
// nothing is removed. Matching ignores ASCII letter case just as adding does, so "foo" removes a
// stored "Foo".
Result remove_word(Session& s, const CheckKeys& keys) {
  const std::string* given = text_of(keys.word);
  const std::string word = given != nullptr ? *given : std::string();
  const bool removed = s.edit_prefs([&](prefs::Preferences& p) {
    return std::erase_if(p.user_dictionary, [&](const std::string& e) { return unicode::ascii_equal_ignoring_case(e, word); }) > 0;
  });
  return json::Value(json::Object{{"removed", json::Value(removed)}, {"userDictionary", strings(s.prefs->user_dictionary)}});
}

// Entry point of the spelling command. An `action` that is missing or no string means "list". An
// unknown name is refused with the name quoted.
Result check_spelling(Session& s, const json::Value& params) {
  const CheckKeys keys = commands::read_keys<CheckKeys>(params);
  const std::string* given = text_of(keys.action);
  const std::string action = given != nullptr ? *given : std::string("list");
  // `change` and `changeAll` refuse a `replace` that is no text as missing; every other
  // action, which reads no `replace`, refuses one of another type rather than passing it by.
  if (keys.replace.value != nullptr && text_of(keys.replace) == nullptr && action != "change" &&
      action != "changeAll")
    return std::unexpected(bad(kCheckId, "`replace` must be a string"));
  // "check" is accepted as another name for "list", as "add" is below for "addToDictionary".
  if (action == "list" || action == "check") return list(s, keys);
  if (action == "suggest") return suggest(s, keys);
  if (action == "change") return change(s, keys);
  if (action == "changeAll") return change_all(s, keys);
  if (action == "addToDictionary" || action == "add") return add_word(s, keys);
  if (action == "removeFromDictionary") return remove_word(s, keys);
  return std::unexpected(bad(kCheckId, "unknown action " + json_quoted(action)));
}

// Inserts text at a caret or over a range of one type layer, and returns the caret position after
// it. The lookups and checks are done before `s.edit`, so a refused call starts no edit.
Result insert_text(Session& s, const json::Value& params) {
  const InsertKeys keys = commands::read_keys<InsertKeys>(params);
  auto id = commands::layer_or_active(s, index_of(keys.layer) ? std::optional(LayerId{*index_of(keys.layer)}) : std::nullopt);
  if (!id) return std::unexpected(std::move(id.error()));
  const std::string* given = text_of(keys.text);
  if (given == nullptr || given->empty()) return std::unexpected(bad(kInsertId, "missing `text`"));
  // Normalised here already so that the caret counts what is really stored. `replace_text`
  // normalises again, which changes nothing the second time.
  const std::string inserted = type_cmds::norm_text(*given);
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const TextLayer* t = text_layer(*st->doc, *id);
  if (t == nullptr) return std::unexpected(bad(kInsertId, "layer " + std::to_string(id->value) + " is not a type layer"));
  const std::uint64_t n = text::layout::char_count(t->text);
  // Both start at the end of the text, which is where the insertion goes when neither `range` nor
  // `at` is usable.
  std::uint64_t start = n, end = n;
  const json::Array* range = keys.range.value != nullptr ? keys.range.value->if_array() : nullptr;
  auto element = [](const json::Value& v) -> std::optional<std::uint64_t> {
    const json::Number* num = v.if_number();
    if (num == nullptr || num->kind() != json::Number::Kind::PosInt) return std::nullopt;
    return num->as_u64();
  };
  // An array of any other length is passed over, and `at` is tried instead.
  if (range != nullptr && range->size() == 2) {
    const std::uint64_t first = element((*range)[0]).value_or(0);
    // An unusable second value repeats the first, giving an empty range. The two may come in
    // either order and are cut to the text: [7, 3] on 5 characters becomes 3..5.
    const std::uint64_t second = element((*range)[1]).value_or(first);
    start = std::min(std::min(first, second), n);
    end = std::min(std::max(first, second), n);
  } else if (const std::optional<std::uint64_t> at = index_of(keys.at)) {
    start = end = std::min(*at, n);
  }
  // The caller may name the edit step; without a label it is called "Insert Glyph".
  const std::string* label = text_of(keys.label);
  const std::string step = label != nullptr ? *label : std::string("Insert Glyph");
  std::optional<Rect> region;
  bool every = true;
  auto done = s.edit(step, [&](Document& d, std::optional<LayerId>&) -> std::expected<void, EngineError> {
    TextLayer* w = d.layer_mut(*id)->content.get_if<TextLayer>();
    const std::optional<Rect> before = type_cmds::stored_bounds(*w);
    // Both offsets are worked out from the old text, as arguments are evaluated before the call
    // changes it.
    type_cmds::replace_text(*w, type_cmds::char_to_byte(w->text, start), type_cmds::char_to_byte(w->text, end), inserted);
    type_cmds::refresh(d, *w);
    type_cmds::unite(region, every, before, type_cmds::stored_bounds(*w));
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  type_cmds::repaint(s, every, region);
  // Inserting 2 characters at position 3 gives caret 5. After a replaced range the caret counts
  // from the range's start, not its old end.
  return json::Value(json::Object{{"layer", json::Value(id->value)},
                                  {"caret", json::Value(start + text::layout::char_count(inserted))}});
}

}  // namespace

// Recognises the command by its handler's address, which `specs` sets. An empty result leaves the
// decision to the row's own enable test; that covers "list", "change" and a missing action. A new
// action that needs no document has to be added to the list below.
std::optional<commands::EnableVerdict> enable_override(Session&, const CommandSpec& spec, const json::Value& params) {
  if (spec.run != &check_spelling) return std::nullopt;
  const CheckKeys keys = commands::read_keys<CheckKeys>(params);
  const std::string* action = text_of(keys.action);
  if (action == nullptr) return std::nullopt;
  for (std::string_view free : {"suggest", "addToDictionary", "add", "removeFromDictionary", "changeAll"})
    if (*action == free) return commands::EnableVerdict{};
  return std::nullopt;
}

std::vector<LayerId> type_layers(const Document& doc) {
  std::vector<LayerId> out;
  for (const auto& e : doc.walk())
    if (e.layer->content.get_if<TextLayer>() && !doc.locks_at(e.path).all) out.push_back(e.layer->id);
  // The walk runs the other way round from the order promised to callers, so the list is turned
  // over at the end.
  std::reverse(out.begin(), out.end());
  return out;
}

void sort_dictionary(std::vector<std::string>& words) {
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(words.size());
  // The key is computed once per word, not in each comparison. `std::move` on its own moves
  // nothing, so `to_lower` still reads the full word before the pair takes it over.
  for (std::string& w : words) keyed.emplace_back(unicode::to_lower(w), std::move(w));
  // Compares the lower-case keys only, so words that differ just in case keep their order: "b",
  // "A", "a" becomes "A", "a", "b".
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = std::move(keyed[i].second);
}

// The returned text is the reason why the command is unavailable; no value means that it may run.
std::optional<std::string> has_text_layer(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  const Layer* l = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  if (l == nullptr || !l->content.get_if<TextLayer>()) return std::string("the active layer is not a type layer");
  return std::nullopt;
}

// Counts only what `type_layers` returns, so a document whose type layers are all fully locked is
// reported as having none.
std::optional<std::string> has_type(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (type_layers(*st->doc).empty()) return std::string("the document has no type layers");
  return std::nullopt;
}

std::vector<CommandSpec> specs() {
  CommandSpec check;
  check.id = kCheckId;
  check.label = "Check Spelling…";
  check.menu = kEditMenu;
  // Holds for the actions that work on layers; `enable_override` lets the others past it.
  check.enabled = has_type;
  check.run = &check_spelling;
  CommandSpec insert;
  insert.id = kInsertId;
  insert.label = "Insert Glyph";
  insert.enabled = has_text_layer;
  insert.run = &insert_text;
  return {
      commands::with_summary(commands::with_schema<CheckKeys>(std::move(check)), kCheckSummary),
      commands::with_summary(commands::with_schema<InsertKeys>(std::move(insert)), kInsertSummary),
  };
}

}  // namespace brevanto::type_spell_cmds
