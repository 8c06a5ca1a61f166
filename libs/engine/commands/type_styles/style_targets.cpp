/*
 * Finds the type layers and byte ranges a style sheet command addresses, reports the styles in use
 * there, and rewrites runs when sheets are applied or changed. Layer ids are filtered to type
 * layers first, so the later steps dereference them without a check. The write path goes from
 * commit through apply_styles to restyle, which rebuilds paragraphs before characters because a
 * character's style is computed from its paragraph's sheet. Runs are stored as lengths and are
 * turned into absolute byte spans wherever they are compared with a range.
 */
#include "engine/commands/type_styles/style_targets.hpp"

#include <algorithm>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/commands/type/type_text.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "text/layout/paragraphs.hpp"

namespace brevanto::type_styles_cmds {

namespace {

using commands::SettingKey;
using text_styles::kDefaultFamily;
using Range = std::pair<std::size_t, std::size_t>;

struct TargetKeys {
  SettingKey layer, layers, range;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer).opt("layers", self.layers).opt("range", self.range);
  }
};

// Accepts numbers of the PosInt kind only; strings, negative numbers and a missing value give no
// id instead of an error.
std::optional<LayerId> id_value(const json::Value* v) {
  const json::Number* n = v == nullptr ? nullptr : v->if_number();
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::nullopt;
  return LayerId{*n->as_u64()};
}

// Null both for an id that is not in the document and for a layer with other content, so one test
// covers the two cases.
const TextLayer* type_layer(const Document& d, LayerId id) {
  const Layer* l = d.layer(id);
  return l == nullptr ? nullptr : l->content.get_if<TextLayer>();
}

// None detaches the sheet, Sheet selects the given one, and Keep passes the current one through;
// an empty result thus means "no sheet", not "no change".
std::optional<std::uint32_t> chosen(const SheetChoice& c, std::optional<std::uint32_t> kept) {
  switch (c.kind) {
    case SheetChoice::Kind::None:
      return std::nullopt;
    case SheetChoice::Kind::Sheet:
      return c.id;
    case SheetChoice::Kind::Keep:
      break;
  }
  return kept;
}

template <class Run>
std::vector<Range> spans(const std::vector<Run>& runs) {
  // Running sums of the lengths as half-open ranges, in run order: lengths 3, 0 and 4 give [0, 3),
  // [3, 3) and [3, 7). The result has one entry per run, so both can share an index.
  std::vector<Range> out;
  std::size_t at = 0;
  for (const Run& r : runs) {
    out.push_back({at, at + static_cast<std::size_t>(r.len)});
    at += static_cast<std::size_t>(r.len);
  }
  return out;
}

}  // namespace

// The sources are tried in order: a usable "layer", then a "layers" array, then the selection. An
// unusable "layer" falls through to the next source, whereas an array without a usable id gives an
// empty result and does not fall back to the selection. Order and duplicates are kept.
std::vector<LayerId> targets(const Session& s, const json::Value& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return {};
  const TargetKeys keys = commands::read_keys<TargetKeys>(params);
  std::vector<LayerId> candidates;
  if (auto one = id_value(keys.layer.found)) {
    candidates = {*one};
  } else if (const json::Array* list = keys.layers.found ? keys.layers.found->if_array() : nullptr) {
    for (const json::Value& v : *list)
      if (auto id = id_value(&v)) candidates.push_back(*id);
  } else {
    candidates = st->selected_layers();
  }
  std::erase_if(candidates, [&](LayerId id) { return type_layer(*st->doc, id) == nullptr; });
  return candidates;
}

// A missing range is handed on as null, which range_param takes as the whole text.
std::pair<std::size_t, std::size_t> range_of(std::string_view text, const json::Value& params) {
  const TargetKeys keys = commands::read_keys<TargetKeys>(params);
  static const json::Value kNone;
  return type_cmds::range_param(text, keys.range.found ? *keys.range.found : kNone);
}

std::expected<std::vector<StyleTarget>, EngineError> target_ranges(const Session& s, const json::Value& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::vector<LayerId> ids = targets(s, params);
  if (ids.empty()) return std::unexpected(EngineError::failed("no type layer to apply the style to"));
  const TargetKeys keys = commands::read_keys<TargetKeys>(params);
  // Character indices make sense for one text, so a range given along with "layers" is ignored and
  // the layers are addressed whole.
  const bool ranged = keys.range.given && !keys.layers.given;
  std::vector<StyleTarget> out;
  for (LayerId id : ids) {
    // An empty range means the whole layer. It is not the same as a range of 0 to 0, which restyle
    // treats as a caret.
    StyleTarget t{id, std::nullopt};
    if (ranged) t.range = range_of(type_layer(*st->doc, id)->text, params);
    out.push_back(t);
  }
  return out;
}

std::optional<std::string> has_target(const Session& s) {
  if (s.active_state() == nullptr) return std::string("no document open");
  // Null parameters make targets() look at the selection alone. The returned string is the reason
  // why the command cannot run; an empty optional means it can.
  if (targets(s, json::Value()).empty()) return std::string("select a type layer");
  return std::nullopt;
}

// Reads the styles at the start of the range in the first target; the other targets and the end of
// the range have no influence.
std::optional<Sample> sample(const Session& s, const json::Value& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::nullopt;
  const std::vector<LayerId> ids = targets(s, params);
  if (ids.empty()) return std::nullopt;
  const TextLayer& t = *type_layer(*st->doc, ids.front());
  const std::size_t p = range_of(t.text, params).first;
  const std::size_t length = t.text.size();
  const std::vector<text::TextRun> chars = t.char_runs();
  const std::vector<Range> char_spans = spans(chars);
  // Picks the first run that ends after p, or the one that ends with the text. With runs [0, 3)
  // and [3, 7), p = 3 gives the second run, and so does p = 7, which no half-open run contains. In
  // an empty text the zero-length run matches by the second test.
  std::optional<std::size_t> ci;
  for (std::size_t i = 0; i < chars.size() && !ci; ++i)
    if (char_spans[i].second > p || char_spans[i].second == length) ci = i;
  const std::vector<text::ParagraphRun> paras = t.paragraph_runs();
  const std::vector<Range> para_spans = spans(paras);
  std::optional<std::size_t> pi;
  for (std::size_t i = 0; i < paras.size() && !pi; ++i)
    if (para_spans[i].second > p || para_spans[i].second == length) pi = i;
  if (!ci || !pi) return std::nullopt;
  return Sample{chars[*ci].style, paras[*pi].style, ids.front(), char_spans[*ci].first, char_spans[*ci].second};
}

// Summarises the sheets in use over the addressed text of the targets together: a sheet id if they
// agree, null if they differ, plus whether some touched run overrides its sheet.
std::optional<json::Value> current(const Session& s, const json::Value& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::nullopt;
  auto ranges = target_ranges(s, params);
  if (!ranges) return std::nullopt;
  const TextStyles& sheets = st->doc->text_styles;
  std::vector<std::uint32_t> char_ids, para_ids;
  bool char_override = false, para_override = false;
  for (const StyleTarget& target : *ranges) {
    const TextLayer& t = *type_layer(*st->doc, target.layer);
    const std::size_t length = t.text.size();
    const auto [s0, e0] = target.range.value_or(Range{0, length});
    const std::vector<text::ParagraphRun> paras = t.paragraph_runs();
    const std::vector<Range> para_spans = spans(paras);
    for (std::size_t i = 0; i < paras.size(); ++i) {
      const auto [h, m] = para_spans[i];
      // Three ways to be touched: overlapping a real range, holding the caret, or belonging to an
      // empty text. A caret on a boundary counts for the paragraph that starts there, and a caret
      // at the end of the text for the last one.
      if ((h < e0 && s0 < m) || (s0 == e0 && h <= s0 && (s0 < m || m == length)) || length == 0) {
        // A run without a sheet counts as id 0, so a mix of styled and unstyled runs is seen as
        // differing.
        para_ids.push_back(paras[i].style.style_sheet.value_or(0));
        para_override = para_override || !sheets.para_overrides(paras[i].style).empty();
      }
    }
    const std::vector<text::TextRun> chars = t.char_runs();
    const std::vector<Range> char_spans = spans(chars);
    for (std::size_t i = 0; i < chars.size(); ++i) {
      const auto [a, b] = char_spans[i];
      // Both ends are inclusive for a caret here, unlike for paragraphs: at 3 between runs [0, 3)
      // and [3, 7) both runs are counted, and the reported sheet is null if theirs differ.
      if (!((a < e0 && s0 < b) || (s0 == e0 && a <= s0 && s0 <= b) || length == 0)) continue;
      char_ids.push_back(chars[i].style.style_sheet.value_or(0));
      std::optional<std::uint32_t> para;
      // Starts ascend and there is no break, so the last match stays: the paragraph run in force
      // where the character run begins. Overrides are judged against that paragraph's sheet.
      for (std::size_t j = 0; j < paras.size(); ++j)
        if (para_spans[j].first <= a) para = paras[j].style.style_sheet;
      char_override = char_override || !sheets.char_overrides(chars[i].style, para, kDefaultFamily).empty();
    }
  }
  auto same = [](const std::vector<std::uint32_t>& ids) {
    // Null stands for "nothing touched" as well as for "mixed".
    if (ids.empty() || std::any_of(ids.begin(), ids.end(), [&](std::uint32_t id) { return id != ids.front(); }))
      return json::Value();
    return json::Value(ids.front());
  };
  return json::Value(json::Object{{"character", same(char_ids)},
                                  {"characterOverride", json::Value(char_override)},
                                  {"paragraph", same(para_ids)},
                                  {"paragraphOverride", json::Value(para_override)}});
}

// Rebuilds both run lists from copies of the old ones. The old sheets are needed along with the
// new to carry a run's style over, and the choice applies only to the addressed part; other text
// keeps its sheet but is still recomputed, as that sheet may have changed.
bool restyle(TextLayer& layer, const TextStyles& old, const TextStyles& now, const std::optional<Range>& range,
             const StyleChoice& choice) {
  const std::vector<text::TextRun> old_chars = layer.char_runs();
  const std::vector<text::ParagraphRun> old_paras = layer.paragraph_runs();
  const std::size_t length = layer.text.size();
  // Kept apart from a range of 0 to length, because in an empty text that range would look like a
  // caret.
  const bool whole = !range;
  const auto [s, e] = range.value_or(Range{0, length});

  // Carries the new style together with the sheet the paragraph had before, since restyle_char
  // compares the character's old surroundings with its new ones.
  struct Para {
    std::size_t ps, pe;
    text::ParagraphStyle style;
    std::optional<std::uint32_t> old_sheet;
  };
  std::vector<Para> paras;
  const std::vector<Range> para_spans = spans(old_paras);
  // The paragraphs, runs and pieces all go in text order, so each look-up below moves a
  // cursor forward instead of searching from the start (a long text stays linear).
  std::size_t run_at = 0;
  for (const auto& [ps, pe] : text::layout::split_paragraphs(layer.text)) {
    while (run_at + 1 < old_paras.size() && para_spans[run_at + 1].first <= ps) ++run_at;
    const text::ParagraphStyle* cur = &old_paras[run_at].style;
    // With paragraphs [0, 4) and [4, 9), a caret at 4 addresses the second one only, and a caret
    // at 9 reaches it through the test against the text's end.
    const bool addressed = whole || (ps < e && s < pe) || (s == e && ps <= s && (s < pe || pe == length));
    const std::optional<std::uint32_t> target = addressed ? chosen(choice.paragraph, cur->style_sheet) : cur->style_sheet;
    // Clearing builds the style from the target sheet alone; otherwise the current style is an
    // input too. Paragraphs outside the range take the second route even when clearing was asked
    // for.
    text::ParagraphStyle style = addressed && choice.clear_paragraph ? now.resolve_para(target)
                                                                      : now.restyle_para(old, *cur, target);
    paras.push_back({ps, pe, std::move(style), cur->style_sheet});
  }

  // Cutting at the range's ends and at paragraph starts makes each piece lie in one paragraph and
  // wholly inside or outside the range. For 10 bytes, range [2, 6) and paragraphs at 0 and 5, the
  // cuts are 0, 2, 5, 6 and 10. Sorting is required by the upper_bound below.
  std::vector<std::size_t> cuts{s, e, length};
  for (const Para& p : paras) cuts.push_back(p.ps);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  std::vector<text::TextRun> chars;
  // Joins equal neighbours while building, so cuts that made no difference to the style leave no
  // extra runs behind.
  auto append = [&](std::size_t len, text::CharStyle style) {
    if (!chars.empty() && chars.back().style == style)
      chars.back().len += len;
    else
      chars.push_back({len, std::move(style)});
  };
  const std::vector<Range> char_spans = spans(old_chars);
  std::size_t para_at = 0;
  for (std::size_t i = 0; i < old_chars.size(); ++i) {
    const auto [a, b] = char_spans[i];
    const text::CharStyle& style = old_chars[i].style;
    std::size_t x = a;
    // Handles the bytes from x to y and then moves x to y, so calls must come with rising ends.
    // Empty pieces are dropped, which also removes zero-length runs.
    auto piece = [&](std::size_t y) {
      if (y <= x) return;
      while (para_at + 1 < paras.size() && paras[para_at + 1].ps <= x) ++para_at;
      const Para* para = &paras[para_at];
      // A caret addresses no characters, so in a text that is not empty it can change the
      // paragraph's sheet but not pick a new character sheet.
      const bool addressed = whole || (s < e && s <= x && y <= e);
      const std::optional<std::uint32_t> target = addressed ? chosen(choice.character, style.style_sheet) : style.style_sheet;
      // The paragraph's sheet is passed as it was and as it is now, because a new paragraph sheet
      // can alter characters whose own sheet stays the same.
      append(y - x, addressed && choice.clear_character
                        ? now.resolve_char(para->style.style_sheet, target, kDefaultFamily)
                        : now.restyle_char(old, style, para->old_sheet, para->style.style_sheet, target, kDefaultFamily));
      x = y;
    };
    // Visits the cuts strictly inside the run; upper_bound skips one at its start. For a run [0,
    // 10) and cuts 0, 2, 5, 6, 10 the pieces end at 2, 5 and 6, and the call after the loop adds
    // the last one up to 10.
    for (auto c = std::upper_bound(cuts.begin(), cuts.end(), a); c != cuts.end() && *c < b; ++c) piece(*c);
    piece(b);
  }

  std::vector<text::ParagraphRun> new_paras;
  for (const Para& p : paras) {
    // The lengths are unsigned, so the comparison keeps an empty paragraph at 0 instead of
    // wrapping round.
    const std::uint64_t len = p.pe > p.ps ? p.pe - p.ps : 0;
    if (!new_paras.empty() && new_paras.back().style == p.style)
      new_paras.back().len += len;
    else
      new_paras.push_back({len, p.style});
  }

  // Reached when no piece had a length, as in an empty text. One zero-length run is stored so that
  // the layer still has a character style, and the character choice applies whatever the range
  // says.
  if (chars.empty()) {
    const text::CharStyle base = old_chars.empty() ? text::CharStyle{} : old_chars.front().style;
    const std::optional<std::uint32_t> target = chosen(choice.character, base.style_sheet);
    chars.push_back({0, now.restyle_char(old, base, std::nullopt, new_paras.empty() ? std::nullopt
                                                                                    : new_paras.front().style.style_sheet,
                                         target, kDefaultFamily)});
  }

  // Must be evaluated before the moves below empty the new lists. Merging two equal neighbouring
  // runs also counts as a change, though no character looks different.
  const bool changed = chars != old_chars || new_paras != old_paras;
  layer.runs = std::move(chars);
  layer.paragraphs = std::move(new_paras);
  layer.sync_summary();
  return changed;
}

// Installs the new sheets and brings all type layers of the document into line with them, not just
// the targets, since a changed sheet affects wherever it is used. Returns how many layers had
// their runs changed.
std::size_t apply_styles(Document& doc, const TextStyles& sheets, const std::vector<StyleTarget>& targets,
                         const StyleChoice& choice) {
  // Copied before the assignment below, because restyle needs the definitions the existing runs
  // were made with.
  const TextStyles old = doc.text_styles;
  doc.text_styles = sheets;
  // Taken after the new sheets are installed, so each refresh sees them. It still holds the layers
  // as they were before restyling, and stays unchanged while the loop edits doc.
  const Document snapshot = doc;
  // Ids are collected first so that the walk is over before layer_mut starts handing out layers
  // for editing.
  std::vector<LayerId> ids;
  for (const auto& entry : doc.walk())
    if (entry.layer->content.get_if<TextLayer>()) ids.push_back(entry.layer->id);
  std::size_t count = 0;
  for (LayerId id : ids) {
    TextLayer& t = *doc.layer_mut(id)->content.get_if<TextLayer>();
    // The first entry for a layer wins; a second target with the same id, even with another range,
    // has no effect.
    auto named = std::find_if(targets.begin(), targets.end(), [&](const StyleTarget& x) { return x.layer == id; });
    const bool changed = named != targets.end() ? restyle(t, old, sheets, named->range, choice)
                                                : restyle(t, old, sheets, std::nullopt, StyleChoice{});
    // Layers whose runs came out identical skip the refresh and are left out of the count.
    if (changed) {
      type_cmds::refresh(snapshot, t);
      ++count;
    }
  }
  return count;
}

// Sheets and layers change within one edit under the given label, and the edit's value is the
// count from apply_styles. An empty target list is allowed and still restyles the document for the
// new sheets.
std::expected<std::size_t, EngineError> commit(Session& s, std::string_view label, TextStyles sheets,
                                               const std::vector<StyleTarget>& targets, const StyleChoice& choice) {
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  return s.edit(label, [&](Document& d, std::optional<LayerId>&) -> std::expected<std::size_t, EngineError> {
    return apply_styles(d, sheets, targets, choice);
  });
}

}  // namespace brevanto::type_styles_cmds
