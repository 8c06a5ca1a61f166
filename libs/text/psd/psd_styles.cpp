/*
 * Moves named character and paragraph sheets between the EngineData tree of a type-tool block and
 * the model's styles. Reading resolves each sheet over the normal sheet of its set and records
 * which sheet each run refers to. Writing rebuilds the sheet sets and the font list, then points
 * the runs at the new positions and serialises the tree back into the block. Both directions rest
 * on sheets and fonts being addressed by their position in an array, so the sets have to be in
 * their final order before a run's `Parent` is written.
 */
#include "text/psd/psd_styles.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "psd/descriptor.hpp"
#include "text/psd/psd.hpp"

namespace brevanto::text::psd_styles {

namespace P = brevanto::psd;

namespace {

// A resolution of 144 gives 0.5, so a stored size of 24 reads as 12 points. Zero, negative and NaN
// resolutions fail the comparison and leave sizes unscaled.
float scale_of(float resolution) { return resolution > 0.0f ? 72.0f / resolution : 1.0f; }

// Accepts an index stored as a real too, cut toward zero: 2.7 gives 2. The finite check and the
// bound, just under 2^63, keep the cast defined.
std::optional<std::int64_t> int_of(const Value* v) {
  if (v == nullptr) return std::nullopt;
  if (const std::int64_t* i = v->as_integer()) return *i;
  if (const double* d = v->as_real(); d != nullptr && std::isfinite(*d) && std::fabs(*d) < 9.2e18)
    return static_cast<std::int64_t>(std::trunc(*d));
  return std::nullopt;
}

const Value::Array* array_of(const Value* v) { return v != nullptr ? v->as_array() : nullptr; }

// The block and its EngineData tree.
struct Opened {
  psd::TySh block;
  Value root;
};

// The result owns the parsed tree, and pointers obtained from `root` point into it, so callers
// keep the returned object alive while they use them. A missing `EngineData` item, or one that
// isn't raw data, gives nothing.
std::optional<Opened> open(std::span<const std::uint8_t> bytes) {
  auto block = psd::parse_tysh(bytes);
  if (!block) return std::nullopt;
  const P::Value* v = block->text.get("EngineData");
  const auto* raw = v != nullptr ? v->as<P::Value::RawData>() : nullptr;
  if (raw == nullptr) return std::nullopt;
  engine_data::Parser parser(std::span<const std::uint8_t>(raw->bytes));
  auto root = parser.value(0);
  if (!root) return std::nullopt;
  return Opened{std::move(*block), std::move(*root)};
}

// Bounds-checked because the index comes from the file. Null covers a missing set as well as an
// index outside it.
const Value* element(const Value::Array* set, std::int64_t i) {
  if (set == nullptr || i < 0 || i >= static_cast<std::int64_t>(set->size())) return nullptr;
  return &(*set)[static_cast<std::size_t>(i)];
}

// Stands in for a sheet without data, so that it resolves to whatever it inherits.
const Value kEmpty = Value::dict();

}  // namespace

// An unreadable entry still takes a slot. Positions in the result must equal positions in the set,
// since font indexes and `Parent` values count on them.
std::vector<std::string> names(const Value* set) {
  std::vector<std::string> out;
  if (const Value::Array* a = array_of(set))
    for (const Value& e : *a) {
      const Value* n = e.as_dict() != nullptr ? e.get("Name") : nullptr;
      const std::string* s = n != nullptr ? n->text() : nullptr;
      out.push_back(s != nullptr ? *s : std::string());
    }
  return out;
}

// Finds the set position a run's sheet refers to. `Parent` wins; `Name` is searched only when
// there is no numeric `Parent`, and the first match counts. With names {"Normal", "Head"} and
// normal 0, the name "Head" gives 1.
std::optional<std::size_t> reference(const Value* sheet, const std::vector<std::string>& names, std::int64_t normal) {
  if (sheet == nullptr || sheet->as_dict() == nullptr) return std::nullopt;
  std::optional<std::int64_t> candidate = int_of(sheet->get("Parent"));
  if (!candidate) {
    const Value* n = sheet->get("Name");
    const std::string* s = n != nullptr ? n->text() : nullptr;
    if (s == nullptr) return std::nullopt;
    const auto at = std::ranges::find(names, *s);
    if (at == names.end()) return std::nullopt;
    candidate = at - names.begin();
  }
  // A reference to the normal sheet reads as no reference, because every sheet is already resolved
  // over it. A `Parent` out of range ends here too, without trying `Name`.
  if (*candidate == normal || *candidate < 0 || *candidate >= static_cast<std::int64_t>(names.size())) return std::nullopt;
  return static_cast<std::size_t>(*candidate);
}

void remove_key(Value& dict, std::string_view key) {
  if (Value::Dict* d = dict.as_dict()) std::erase_if(*d, [&](const engine_data::Entry& e) { return e.key == key; });
}

// Decides by set size alone: a single entry can be just the normal sheet, so two or more in either
// set are needed. The names themselves aren't looked at.
bool has_named_sheets(std::span<const std::uint8_t> block) {
  const auto opened = open(block);
  if (!opened || opened->root.as_dict() == nullptr) return false;
  const Value* res = opened->root.get("ResourceDict");
  if (res == nullptr || res->as_dict() == nullptr) return false;
  const Value::Array* chars = array_of(res->get("StyleSheetSet"));
  if (chars != nullptr && chars->size() >= 2) return true;
  const Value::Array* paras = array_of(res->get("ParagraphSheetSet"));
  return paras != nullptr && paras->size() >= 2;
}

// Gives nothing when the tree is empty or has no resource dictionary. A resource entry that isn't
// a dictionary still gives a result, with default base styles, no sheets and no run references.
std::optional<PsdStyleSheets> read_style_sheets(std::span<const std::uint8_t> block, float resolution) {
  const float scale = scale_of(resolution);
  const auto opened = open(block);
  if (!opened) return std::nullopt;
  const Value& root = opened->root;
  if (root.as_dict() == nullptr || root.as_dict()->empty()) return std::nullopt;
  const Value* res = root.get("ResourceDict");
  // The second key is tried only when the first is absent, not when it holds something unusable.
  if (res == nullptr) res = root.get("DocumentResources");
  if (res == nullptr) return std::nullopt;
  const bool usable = res->as_dict() != nullptr;
  const std::vector<std::string> fonts = usable ? names(res->get("FontSet")) : std::vector<std::string>{};
  const Value::Array* chars = usable ? array_of(res->get("StyleSheetSet")) : nullptr;
  const Value::Array* paras = usable ? array_of(res->get("ParagraphSheetSet")) : nullptr;
  const std::int64_t normal_char = usable ? int_of(res->get("TheNormalStyleSheet")).value_or(0) : 0;
  const std::int64_t normal_para = usable ? int_of(res->get("TheNormalParagraphSheet")).value_or(0) : 0;

  PsdStyleSheets out;
  const Value* base_data = nullptr;
  // `base_data` stays null when the normal index lies outside the set; the base style and the
  // sheets below then start from the defaults.
  if (const Value* e = element(chars, normal_char); e != nullptr && e->as_dict() != nullptr) base_data = e->get("StyleSheetData");
  out.base_char = psd::char_style(nullptr, base_data != nullptr ? *base_data : kEmpty, fonts, scale);
  const Value* base_props = nullptr;
  if (const Value* e = element(paras, normal_para); e != nullptr && e->as_dict() != nullptr) base_props = e->get("Properties");
  out.base_para = psd::para_style(nullptr, base_props != nullptr ? *base_props : kEmpty, scale);

  const auto text_name = [](const Value& e) {
    const Value* n = e.as_dict() != nullptr ? e.get("Name") : nullptr;
    const std::string* s = n != nullptr ? n->text() : nullptr;
    return s != nullptr ? *s : std::string();
  };
  if (chars != nullptr)
    for (std::size_t i = 0; i < chars->size(); ++i) {
      // The normal sheet is already in `base_char`, so it is left out here. Each sheet keeps its
      // set index `i` because its place in the list differs: with normal 0, the first listed sheet
      // has index 1, and that is the number the run references use.
      if (static_cast<std::int64_t>(i) == normal_char) continue;
      const Value& e = (*chars)[i];
      const Value* data = e.as_dict() != nullptr ? e.get("StyleSheetData") : nullptr;
      // Each sheet is resolved straight over the normal sheet; its own `Parent` isn't followed.
      out.char_sheets.push_back(
          PsdCharSheet{text_name(e), i, psd::char_style(base_data, data != nullptr ? *data : kEmpty, fonts, scale)});
    }
  if (paras != nullptr)
    for (std::size_t i = 0; i < paras->size(); ++i) {
      if (static_cast<std::int64_t>(i) == normal_para) continue;
      const Value& e = (*paras)[i];
      const Value* props = e.as_dict() != nullptr ? e.get("Properties") : nullptr;
      PsdParagraphSheet sheet{text_name(e), i, psd::para_style(base_props, props != nullptr ? *props : kEmpty, scale),
                              std::nullopt};
      const auto def = e.as_dict() != nullptr ? int_of(e.get("DefaultStyleSheet")) : std::nullopt;
      // A default equal to the normal sheet adds nothing beyond the base, so `char_style` stays
      // empty, as it does for an index outside the set.
      if (def && *def != normal_char && element(chars, *def) != nullptr) {
        const Value* c = element(chars, *def);
        const Value* data = c->as_dict() != nullptr ? c->get("StyleSheetData") : nullptr;
        sheet.char_style = psd::char_style(base_data, data != nullptr ? *data : kEmpty, fonts, scale);
      }
      out.para_sheets.push_back(std::move(sheet));
    }

  const std::vector<std::string> char_names = names(usable ? res->get("StyleSheetSet") : nullptr);
  const std::vector<std::string> para_names = names(usable ? res->get("ParagraphSheetSet") : nullptr);
  if (const Value::Array* runs = array_of(root.path({"EngineDict", "StyleRun", "RunArray"}))) {
    // One entry is pushed per run, empty when it has no reference, so entry k belongs to run k.
    for (const Value& r : *runs) out.style_run_sheets.push_back(reference(r.get("StyleSheet"), char_names, normal_char));
    const Value* t = root.path({"EngineDict", "Editor", "Text"});
    const std::string text = t != nullptr && t->text() != nullptr ? *t->text() : std::string();
    // The file counts UTF-16 units and the model UTF-8 bytes, so the text is needed to convert:
    // "aé" with lengths 1, 1 gives 1, 2.
    const std::vector<double> lengths = psd::arr_f(root.path({"EngineDict", "StyleRun", "RunLengthArray"}));
    out.style_run_lengths = psd::utf16_to_byte_lengths(text, lengths);
  }
  if (const Value::Array* runs = array_of(root.path({"EngineDict", "ParagraphRun", "RunArray"})))
    for (const Value& r : *runs) out.para_run_sheets.push_back(reference(r.get("ParagraphSheet"), para_names, normal_para));
  return out;
}

// Edits the tree in place, so entries not touched here are written back as parsed. Gives nothing
// when the block can't be opened.
std::optional<std::vector<std::uint8_t>> write_style_sheets(std::span<const std::uint8_t> block, float resolution,
                                                            const TextLayer& layer,
                                                            const text_styles::TextStyles& styles) {
  const float scale = scale_of(resolution);
  auto opened = open(block);
  if (!opened) return std::nullopt;
  Value& root = opened->root;
  bool char_template = false, para_template = false;
  for (std::string_view key : {"ResourceDict", "DocumentResources"}) {
    Value* res = root.get_mut(key);
    if (res == nullptr) continue;
    // The list starts from this dictionary's own fonts and only grows at the end, so font indexes
    // already used by the template sheets and the runs keep their meaning.
    std::vector<std::string> fonts = names(res->get("FontSet"));
    const std::int64_t normal_char = int_of(res->get("TheNormalStyleSheet")).value_or(0);
    const std::int64_t normal_para = int_of(res->get("TheNormalParagraphSheet")).value_or(0);
    // Copies the normal sheet, or the first one when the index is out of range. A copy is needed
    // because the set it comes from is replaced below.
    const auto template_of = [&](std::string_view set_key, std::int64_t normal) -> std::optional<Value> {
      const Value::Array* set = array_of(res->get(set_key));
      if (set == nullptr || set->empty()) return std::nullopt;
      if (const Value* e = element(set, normal)) return *e;
      return set->front();
    };
    Value::Array char_set, para_set;
    if (auto t = template_of("StyleSheetSet", normal_char)) char_set.push_back(std::move(*t));
    if (auto t = template_of("ParagraphSheetSet", normal_para)) para_set.push_back(std::move(*t));
    char_template = !char_set.empty();
    para_template = !para_set.empty();
    for (const text_styles::CharacterStyleDef& def : styles.character) {
      const CharStyle style = styles.resolve_char(std::nullopt, def.id, "Inter");
      const std::string ps = psd::postscript_for(style);
      auto f = std::ranges::find(fonts, ps);
      // Inserting may move the storage, so `f` is taken again from the call before its index is
      // computed. With three fonts listed, a new one gets index 3, and later styles with the same
      // font reuse it.
      if (f == fonts.end()) f = fonts.insert(fonts.end(), ps);
      char_set.push_back(Value::dict({{"Name", Value::str(def.name)},
                                      {"Parent", Value::integer(0)},
                                      {"StyleSheetData", psd::style_sheet_data(style, f - fonts.begin(), scale)}}));
    }
    for (const text_styles::ParagraphStyleDef& def : styles.paragraph)
      para_set.push_back(Value::dict({{"Name", Value::str(def.name)},
                                      {"DefaultStyleSheet", Value::integer(0)},
                                      {"Parent", Value::integer(0)},
                                      {"Properties", psd::paragraph_properties(styles.resolve_para(def.id), scale)}}));
    res->set("StyleSheetSet", Value::array(std::move(char_set)));
    res->set("ParagraphSheetSet", Value::array(std::move(para_set)));
    // The kept normal sheet now sits in slot 0. An old index such as 2 would make one of the
    // styles added above the normal sheet.
    res->set("TheNormalStyleSheet", Value::integer(0));
    res->set("TheNormalParagraphSheet", Value::integer(0));
    Value::Array font_array;
    for (const std::string& f : fonts) font_array.push_back(psd::font_entry(f));
    res->set("FontSet", Value::array(std::move(font_array)));
  }

  // Style runs: each EngineData run takes the sheet of the layer run covering its start.
  const std::vector<TextRun> runs = layer.char_runs();
  const Value* t = root.path({"EngineDict", "Editor", "Text"});
  const std::string text = t != nullptr && t->text() != nullptr ? *t->text() : std::string();
  // Lengths come from the tree, not the layer, since the two may split the text into runs
  // differently.
  const std::vector<std::uint64_t> lengths =
      psd::utf16_to_byte_lengths(text, psd::arr_f(root.path({"EngineDict", "StyleRun", "RunLengthArray"})));
  const auto sheet_position = [](const auto& list, std::optional<std::uint32_t> id) -> std::optional<std::size_t> {
    if (!id) return std::nullopt;
    for (std::size_t p = 0; p < list.size(); ++p)
      if (list[p].id == *id) return p;
    return std::nullopt;
  };
  Value* engine = root.get_mut("EngineDict");
  Value* style_run = engine != nullptr ? engine->get_mut("StyleRun") : nullptr;
  if (Value* ra = style_run != nullptr ? style_run->get_mut("RunArray") : nullptr; ra != nullptr && ra->as_array()) {
    std::uint64_t start = 0;
    for (std::size_t k = 0; k < ra->as_array()->size(); ++k) {
      Value& e = (*ra->as_array())[k];
      Value* sheet = e.get_mut("StyleSheet");
      // The start advances before the check for a missing sheet, so a run without one doesn't
      // shift those after it. The sum stops at the maximum instead of wrapping back to the first
      // runs.
      if (k > 0 && k - 1 < lengths.size()) {
        const std::uint64_t l = lengths[k - 1];
        start = l > std::numeric_limits<std::uint64_t>::max() - start ? std::numeric_limits<std::uint64_t>::max() : start + l;
      }
      if (sheet == nullptr) continue;
      // The old references count positions in the replaced set, so they go even when no new one
      // follows.
      remove_key(*sheet, "Parent");
      remove_key(*sheet, "Name");
      if (runs.empty()) continue;
      // Picks the first layer run ending after `start`, which passes over empty runs. With layer
      // runs of 5 and 3 bytes, a start of 5 falls in the second; a start at or past the end takes
      // the last.
      std::size_t ri = runs.size() - 1;
      std::uint64_t end = 0;
      for (std::size_t i = 0; i < runs.size(); ++i) {
        end += runs[i].len;
        if (end > start) {
          ri = i;
          break;
        }
      }
      if (auto p = sheet_position(styles.character, runs[ri].style.style_sheet))
        sheet->set("Parent", Value::integer(static_cast<std::int64_t>(*p + (char_template ? 1 : 0))));
    }
  }
  const std::vector<ParagraphRun> paras = layer.paragraph_runs();
  Value* para_run = engine != nullptr ? engine->get_mut("ParagraphRun") : nullptr;
  if (Value* ra = para_run != nullptr ? para_run->get_mut("RunArray") : nullptr; ra != nullptr && ra->as_array()) {
    for (std::size_t k = 0; k < ra->as_array()->size(); ++k) {
      Value* sheet = (*ra->as_array())[k].get_mut("ParagraphSheet");
      if (sheet == nullptr) continue;
      remove_key(*sheet, "Parent");
      remove_key(*sheet, "Name");
      // Paragraphs are paired by order rather than by text position; sheets beyond the layer's
      // last paragraph keep no reference.
      if (k >= paras.size()) continue;
      if (auto p = sheet_position(styles.paragraph, paras[k].style.style_sheet))
        sheet->set("Parent", Value::integer(static_cast<std::int64_t>(*p + (para_template ? 1 : 0))));
    }
  }

  const std::string engine_bytes = engine_data::write(root);
  P::Value raw{P::Value::RawData{P::Bytes(engine_bytes.begin(), engine_bytes.end())}};
  bool replaced = false;
  // The new bytes replace the value of the first matching item in place, so the descriptor's other
  // items and their order stay as they were.
  for (P::Item& it : opened->block.text.items)
    if (it.key.is("EngineData")) {
      it.value = std::move(raw);
      replaced = true;
      break;
    }
  if (!replaced) return std::nullopt;
  return psd::write_tysh(opened->block);
}

}  // namespace brevanto::text::psd_styles
