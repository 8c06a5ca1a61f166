/*
 * Searches the text of type layers for a string and replaces it, either everywhere in one edit or
 * one match at a time. find_replace reads the parameters, picks the layers through find_layers and
 * hands over to change_all or step. Both get their matches from find_matches as byte ranges and
 * recompute them from the current text on each call. Between calls, just the cursor in
 * edit_state(s).find survives: step sets it to the match it found, tests it before replacing, and
 * moves on from it. Replacing a single match therefore needs an earlier find that left the cursor
 * on one.
 */
#include "engine/commands/type/type_find.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "base/unicode_case.hpp"
#include "base/unicode_class.hpp"
#include "base/utf8.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/fade/edit_state.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/commands/type/type_text.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::type_find {

namespace {

using Result = std::expected<json::Value, EngineError>;
using edit_menu_cmds::edit_state;
using edit_menu_cmds::FindCursor;
using Match = std::pair<std::size_t, std::size_t>;

constexpr std::string_view kId = "edit.findAndReplaceText";
constexpr std::array<std::string_view, 1> kFindMenu{"Edit"};
constexpr std::string_view kSummary =
    R"~({"find":text,"replace":text,"action":"changeAll|find|change|changeFind","caseSensitive":bool=false,"wholeWord":bool=false,"forward":bool=true,"allLayers":bool=true})~";

// The parameters of the command. "layer" is registered as hidden and is absent from kSummary;
// find_replace reads it when "allLayers" is false.
struct FindKeys {
  commands::SettingKey find, replace, case_sensitive, whole_word, forward, all_layers, action, layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "find", .own_type_rule = true, .takes = record::json_type::string},
          self.find)
        .opt(commands::Param{.key = "replace", .takes = record::json_type::string}, self.replace)
        .opt(commands::Param{.key = "action", .takes = record::json_type::string}, self.action);
    v.opt(commands::Param{.key = "caseSensitive", .takes = record::json_type::boolean},
          self.case_sensitive)
        .opt(commands::Param{.key = "wholeWord", .takes = record::json_type::boolean},
             self.whole_word)
        .opt(commands::Param{.key = "forward", .takes = record::json_type::boolean}, self.forward);
    v.opt(commands::Param{.key = "allLayers", .takes = record::json_type::boolean}, self.all_layers)
        .hidden("layer", self.layer);
  }
};

// Gives the fallback both for an absent key and for a value that is not a boolean.
bool flag(const commands::SettingKey& k, bool fallback) {
  const bool* b = k.value != nullptr ? k.value->if_bool() : nullptr;
  return b != nullptr ? *b : fallback;
}

const std::string* text_of(const commands::SettingKey& k) { return k.value != nullptr ? k.value->if_string() : nullptr; }

// One character folded onto `out`.
void fold_into(std::string& out, char32_t c, std::string_view bytes) {
  if (c >= U'A' && c <= U'Z') {
    out.push_back(static_cast<char>(c + 0x20));
  } else if (c >= 0xC0) {
    // The lowercase form can differ in byte length from `bytes`, so offsets into folded text must
    // not be used as offsets into the layer's text.
    out += unicode::to_lower(bytes);
  } else {
    // Also takes U+0080 to U+00BF, a range without uppercase letters.
    out.append(bytes);
  }
}

bool is_word(char32_t c) { return c == U'_' || unicode::is_alphanumeric(c); }

// Null both when the id is not in the document and when the layer holds something other than text.
const TextLayer* text_layer(const Document& doc, LayerId id) {
  const Layer* l = doc.layer(id);
  return l == nullptr ? nullptr : l->content.get_if<TextLayer>();
}

json::Value range_json(LayerId layer, std::uint64_t start, std::uint64_t end) {
  return json::Value(json::Object{
      {"layer", json::Value(layer.value)}, {"start", json::Value(start)}, {"end", json::Value(end)}});
}

struct Search {
  std::string needle, replacement;
  bool case_sensitive = false, whole_word = false, forward = true;
};

// Collects the matches of all layers first and opens an edit after that, so a search without hits
// returns zero counts with the document and the cursor untouched.
Result change_all(Session& s, const Search& q, const std::vector<LayerId>& layers) {
  const Document& doc = *s.active_state()->doc;
  std::vector<std::pair<LayerId, std::vector<Match>>> hits;
  std::uint64_t count = 0;
  for (LayerId id : layers) {
    const TextLayer* t = text_layer(doc, id);
    if (t == nullptr) continue;
    std::vector<Match> m = find_matches(t->text, q.needle, q.case_sensitive, q.whole_word);
    if (m.empty()) continue;
    count += m.size();
    hits.emplace_back(id, std::move(m));
  }
  if (count == 0) return json::Value(json::Object{{"count", json::Value(0)}, {"layers", json::Value(0)}});
  std::optional<Rect> region;
  bool every = true;
  auto done = s.edit("Replace All Text", [&](Document& d, std::optional<LayerId>&) -> std::expected<void, EngineError> {
    for (const auto& [id, matches] : hits) {
      TextLayer* t = d.layer_mut(id)->content.get_if<TextLayer>();
      // Taken ahead of the replacement, because the area the old text covered has to be repainted
      // too, even if the new text is shorter.
      const std::optional<Rect> before = type_cmds::stored_bounds(*t);
      // Goes from the last match to the first so that the offsets still to be used stay valid.
      // With matches 0-3 and 8-11 and a five-byte replacement, changing 0-3 first would shift the
      // second match to 10-13.
      for (auto it = matches.rbegin(); it != matches.rend(); ++it)
        type_cmds::replace_text(*t, it->first, it->second, q.replacement);
      type_cmds::refresh(d, *t);
      type_cmds::unite(region, every, before, type_cmds::stored_bounds(*t));
    }
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  type_cmds::repaint(s, every, region);
  // The cursor's offsets belong to the text before the edit. A failed edit returns earlier and
  // keeps the cursor.
  edit_state(s).find.reset();
  return json::Value(json::Object{{"count", json::Value(count)},
                                  {"layers", json::Value(static_cast<std::uint64_t>(hits.size()))}});
}

// Replaces the match under the cursor if `replace` is set, then looks for the next one.
// `answer_change` returns right after a successful replacement; if nothing could be replaced, the
// call goes on as a plain find and "changed" stays null.
Result step(Session& s, const Search& q, const std::vector<LayerId>& layers, bool replace, bool answer_change) {
  std::optional<FindCursor>& cursor = edit_state(s).find;
  json::Value changed;
  if (replace && cursor) {
    const Document& doc = *s.active_state()->doc;
    // A copy, since the cursor itself is overwritten below while the old layer and start are still
    // needed.
    const FindCursor c = *cursor;
    const TextLayer* t = text_layer(doc, c.layer);
    const Match at{static_cast<std::size_t>(c.start), static_cast<std::size_t>(c.end)};
    if (t != nullptr) {
      const std::vector<Match> now = find_matches(t->text, q.needle, q.case_sensitive, q.whole_word);
      // The cursor's range must still be an exact match under the present text and options. A
      // range found ignoring case can fail here once caseSensitive is on, and the empty range left
      // by a replacement never passes, so repeating "change" does not replace twice at one spot.
      if (std::find(now.begin(), now.end(), at) != now.end()) {
        std::optional<Rect> region;
        bool every = true;
        std::size_t inserted = 0;
        auto done = s.edit("Replace Text", [&](Document& d, std::optional<LayerId>&) -> std::expected<void, EngineError> {
          TextLayer* w = d.layer_mut(c.layer)->content.get_if<TextLayer>();
          const std::optional<Rect> before = type_cmds::stored_bounds(*w);
          const std::size_t length = w->text.size();
          type_cmds::replace_text(*w, at.first, at.second, q.replacement);
          // Measures what was really inserted: new size plus removed bytes minus old size.
          // Replacing 3 bytes by 5 in a 20-byte text gives 22 + 3 - 20 = 5.
          inserted = w->text.size() + (at.second - at.first) - length;
          type_cmds::refresh(d, *w);
          type_cmds::unite(region, every, before, type_cmds::stored_bounds(*w));
          return {};
        });
        if (!done) return std::unexpected(std::move(done.error()));
        type_cmds::repaint(s, every, region);
        const std::uint64_t after = c.start + inserted;
        // Leaves an empty range behind the inserted text, where a forward search resumes. Changing
        // "a" at 4-5 to "aa" puts the cursor at 6-6, so the new letters are not matched next.
        edit_state(s).find = FindCursor{c.layer, after, after};
        changed = range_json(c.layer, c.start, after);
        if (answer_change) return json::Value(json::Object{{"changed", changed}});
      }
    }
  }
  // Document and cursor are read again because the replacement above may have changed both.
  const Document& doc = *s.active_state()->doc;
  const std::optional<FindCursor> from = edit_state(s).find;
  // Stays 0 without a cursor or when its layer is not among those searched; the search then starts
  // with the first layer.
  std::size_t first = 0;
  if (from)
    if (auto it = std::find(layers.begin(), layers.end(), from->layer); it != layers.end())
      first = static_cast<std::size_t>(it - layers.begin());
  bool cursor_visited = false;
  // Runs one round more than there are layers, so the cursor's layer comes up twice: first for the
  // part beyond the cursor, last for the whole text. With three layers and first = 1 the order is
  // 1, 2, 0, 1. A sole match is thus found again by wrapping round. The test for empty layers also
  // guards the modulo.
  for (std::size_t k = 0; k <= layers.size() && !layers.empty(); ++k) {
    const LayerId id = layers[(first + k) % layers.size()];
    const TextLayer* t = text_layer(doc, id);
    if (t == nullptr) continue;
    const std::vector<Match> m = find_matches(t->text, q.needle, q.case_sensitive, q.whole_word);
    std::optional<Match> hit;
    if (from && id == from->layer && !cursor_visited) {
      cursor_visited = true;
      // With matches 0-3, 8-11 and 20-23 and the cursor on 8-11, forward takes 20-23 and backward,
      // scanning from the end, takes 0-3.
      if (q.forward) {
        for (const Match& x : m)
          if (x.first >= from->end) {
            hit = x;
            break;
          }
      } else {
        for (auto it = m.rbegin(); it != m.rend(); ++it)
          if (it->second <= from->start) {
            hit = *it;
            break;
          }
      }
    } else if (!m.empty()) {
      hit = q.forward ? m.front() : m.back();
    }
    if (!hit) continue;
    edit_state(s).find = FindCursor{id, hit->first, hit->second};
    (void)s.select_layer(id);
    return json::Value(json::Object{
        {"found", json::Value(json::Object{{"layer", json::Value(id.value)},
                                           {"start", json::Value(static_cast<std::uint64_t>(hit->first))},
                                           {"end", json::Value(static_cast<std::uint64_t>(hit->second))},
                                           {"text", json::Value(t->text.substr(hit->first, hit->second - hit->first))}})},
        {"changed", changed},
    });
  }
  // Nothing found: the next search starts afresh at the first layer.
  edit_state(s).find.reset();
  return json::Value(json::Object{{"found", json::Value()}, {"changed", changed}});
}

Result find_replace(Session& s, const json::Value& params) {
  const FindKeys keys = commands::read_keys<FindKeys>(params);
  const std::string* needle = text_of(keys.find);
  if (needle == nullptr || needle->empty()) return std::unexpected(EngineError::invalid_params(kId, "missing `find`"));
  Search q;
  q.needle = *needle;
  // Without "replace" the replacement stays empty, so the matches are deleted.
  if (const std::string* r = text_of(keys.replace)) q.replacement = *r;
  q.case_sensitive = flag(keys.case_sensitive, false);
  q.whole_word = flag(keys.whole_word, false);
  q.forward = flag(keys.forward, true);
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  std::vector<LayerId> layers = find_layers(*st->doc, q.forward);
  if (!flag(keys.all_layers, true)) {
    std::optional<LayerId> given;
    if (const json::Number* n = keys.layer.value ? keys.layer.value->if_number() : nullptr;
        n != nullptr && n->kind() == json::Number::Kind::PosInt)
      given = LayerId{*n->as_u64()};
    auto target = commands::layer_or_active(s, given);
    const bool eligible = target && std::find(layers.begin(), layers.end(), *target) != layers.end();
    // A target that is missing, locked or not text gives an empty list, which ends in zero counts
    // or a null "found" instead of an error.
    layers = eligible ? std::vector<LayerId>{*target} : std::vector<LayerId>{};
  }
  const std::string* given = text_of(keys.action);
  const std::string action = given != nullptr ? *given : std::string("changeAll");
  if (action == "changeAll") return change_all(s, q, layers);
  if (action == "find") return step(s, q, layers, false, false);
  if (action == "change") return step(s, q, layers, true, true);
  if (action == "changeFind") return step(s, q, layers, true, false);
  return std::unexpected(
      EngineError::invalid_params(kId, "unknown action `" + action + "` (find|change|changeFind|changeAll)"));
}

}  // namespace

std::string fold_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, n] = utf8::code_point_at(text, i);
    fold_into(out, c, text.substr(i, n));
    i += n;
  }
  return out;
}

// Returns non-overlapping byte ranges of the original text in ascending order; "aa" in "aaaa"
// gives 0-2 and 2-4. From each start p it folds character by character until the needle's length
// is reached or the bytes differ, so p and q stay on character boundaries even where folding
// changes lengths.
std::vector<Match> find_matches(std::string_view text, std::string_view needle, bool case_sensitive, bool whole_word) {
  std::vector<Match> out;
  if (needle.empty()) return out;
  const std::string folded_needle = case_sensitive ? std::string(needle) : fold_case(needle);
  std::string folded;
  char32_t before = 0;  // the character before p; 0 at the start
  for (std::size_t p = 0; p < text.size();) {
    folded.clear();
    std::size_t q = p;
    while (q < text.size() && folded.size() < folded_needle.size()) {
      const auto [c, n] = utf8::code_point_at(text, q);
      const std::string_view bytes = text.substr(q, n);
      if (case_sensitive)
        folded.append(bytes);
      else
        fold_into(folded, c, bytes);
      q += n;
      if (folded.compare(0, std::min(folded.size(), folded_needle.size()), folded_needle, 0,
                         std::min(folded.size(), folded_needle.size())) != 0)
        break;
    }
    // Unequal as well when the text ended early or the last character folded to more bytes than
    // the needle had left.
    bool hit = folded == folded_needle;
    if (hit && whole_word) {
      const char32_t after = q < text.size() ? utf8::code_point_at(text, q).first : 0;
      // "cat" is accepted in "cat's" but rejected in "concat" and "cat_2".
      hit = !(before != 0 && is_word(before)) && !(after != 0 && is_word(after));
    }
    if (hit) {
      out.emplace_back(p, q);
      // The character before q: step back over continuation bytes.
      std::size_t b = q - 1;
      while (b > p && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) --b;
      // The next start is q, so its preceding character is the last one of this match.
      before = utf8::code_point_at(text, b).first;
      p = q;
    } else {
      const auto [c, n] = utf8::code_point_at(text, p);
      before = c;
      // Moves one character on, also after a whole-word rejection, so a match starting inside the
      // rejected range is still tried.
      p += n;
    }
  }
  return out;
}

// Lists the text layers that are not fully locked, in walk order or reversed. find_replace passes
// its direction here, so forward and backward searches visit the layers in opposite orders.
std::vector<LayerId> find_layers(const Document& doc, bool top_first) {
  std::vector<LayerId> out;
  for (const auto& e : doc.walk())
    if (e.layer->content.get_if<TextLayer>() && !doc.locks_at(e.path).all) out.push_back(e.layer->id);
  if (top_first) std::reverse(out.begin(), out.end());
  return out;
}

// Gives the reason the row is disabled, or nullopt when it is enabled. It counts through
// find_layers, so fully locked type layers do not enable it.
std::optional<std::string> has_type_layer(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (find_layers(*st->doc, true).empty()) return std::string("the document has no type layers");
  return std::nullopt;
}

std::vector<CommandSpec> find_rows() {
  CommandSpec spec;
  spec.id = kId;
  spec.label = "Find and Replace Text…";
  spec.menu = kFindMenu;
  spec.enabled = has_type_layer;
  spec.run = &find_replace;
  return {commands::with_summary(commands::with_schema<FindKeys>(std::move(spec)), kSummary)};
}

}  // namespace brevanto::type_find
