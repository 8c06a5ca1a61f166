/*
 * Collects the text layers of the whole tree, then handles them one by one: the named sheets in a
 * layer's raw type data are matched by name to the document's styles or added as new ones, and the
 * layer's runs and paragraphs are pointed at the resulting ids. The name tables live across
 * layers, so a style added for one layer is found again by the next. The sheet index tables are
 * rebuilt for each layer, because an index means something only within its own data.
 */
#include "io/psd/text_styles_map.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "doc/text/text_styles.hpp"
#include "text/psd/psd_styles.hpp"

namespace brevanto::io::text_styles_map {

namespace {

// The pointers go into the layer lists themselves, so no layer may be added, removed or moved
// while they are in use.
void collect(LayerList& layers, std::vector<TextLayer*>& out) {
  for (Layer& l : layers) {
    if (auto* g = l.content.get_if<LayerContent::Group>()) collect(g->children, out);
    else if (auto* t = l.content.get_if<TextLayer>()) out.push_back(t);
  }
}

std::string json_quoted(std::string_view name) {
  std::string out;
  json::append_string(out, name);
  return out;
}

// The next free id of a list: its largest plus 1 (1 for an empty list); none when the
// largest is the last 32-bit value.
template <class List>
std::optional<std::uint32_t> next_id(const List& list) {
  // Gaps are not reused: ids 3 and 7 give 8.
  std::uint32_t top = 0;
  for (const auto& s : list) top = std::max(top, s.id);
  if (list.empty()) return 1;
  if (top == std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return top + 1;
}

}  // namespace

std::vector<std::string> import(Document& doc) {
  std::vector<std::string> warnings;
  text_styles::TextStyles& styles = doc.text_styles;
  std::map<std::string, std::uint32_t, std::less<>> char_names, para_names;
  // emplace keeps the first entry, so of several styles with one name the earliest in the list is
  // the one reused.
  for (const auto& s : styles.character) char_names.emplace(s.name, s.id);
  for (const auto& s : styles.paragraph) para_names.emplace(s.name, s.id);
  std::vector<TextLayer*> layers;
  collect(doc.layers, layers);
  for (TextLayer* layer : layers) {
    if (!layer->psd_raw || !text::psd_styles::has_named_sheets(*layer->psd_raw)) continue;
    const auto sheets = text::psd_styles::read_style_sheets(*layer->psd_raw, doc.resolution);
    if (!sheets) continue;
    std::map<std::size_t, std::uint32_t> char_ids, para_ids;
    for (const auto& sheet : sheets->char_sheets) {
      // The match is by name alone; the sheet's attributes are not compared. It also catches a
      // second sheet of the same name within one layer.
      if (const auto found = char_names.find(sheet.name); found != char_names.end()) {
        char_ids[sheet.index] = found->second;
        continue;
      }
      const auto id = next_id(styles.character);
      // The sheet gets no entry in char_ids, so runs that refer to it end up without a style. The
      // name isn't recorded either, so a later layer with the same sheet warns again.
      if (!id) {
        warnings.push_back("character style " + json_quoted(sheet.name) + " was not imported: style id space exhausted");
        continue;
      }
      // The style stores the sheet's differences from the base character style, without the
      // PostScript name.
      text_styles::AttrObject attrs = text_styles::diff_attrs(sheet.style, sheets->base_char);
      attrs.erase("postscript_name");
      styles.character.push_back(text_styles::CharacterStyleDef{*id, sheet.name, std::move(attrs)});
      char_names.emplace(sheet.name, *id);
      char_ids[sheet.index] = *id;
    }
    for (const auto& sheet : sheets->para_sheets) {
      if (const auto found = para_names.find(sheet.name); found != para_names.end()) {
        para_ids[sheet.index] = found->second;
        continue;
      }
      const auto id = next_id(styles.paragraph);
      if (!id) {
        warnings.push_back("paragraph style " + json_quoted(sheet.name) + " was not imported: style id space exhausted");
        continue;
      }
      text_styles::AttrObject char_attrs;
      // A paragraph sheet without character settings gets an empty character part.
      if (sheet.char_style) {
        char_attrs = text_styles::diff_attrs(*sheet.char_style, sheets->base_char);
        char_attrs.erase("postscript_name");
      }
      styles.paragraph.push_back(text_styles::ParagraphStyleDef{
          *id, sheet.name, text_styles::diff_attrs(sheet.style, sheets->base_para), std::move(char_attrs)});
      para_names.emplace(sheet.name, *id);
      para_ids[sheet.index] = *id;
    }
    const auto id_of = [](const std::map<std::size_t, std::uint32_t>& ids,
                          const std::optional<std::size_t>& ref) -> std::optional<std::uint32_t> {
      // A run without a reference and one whose sheet has no id both give none, which clears the
      // run's style sheet.
      if (!ref) return std::nullopt;
      const auto at = ids.find(*ref);
      if (at == ids.end()) return std::nullopt;
      return at->second;
    };

    // Character runs: by position in the text when the file gave lengths, else by
    // position in the list when the counts agree.
    const auto& refs = sheets->style_run_sheets;
    const auto& lengths = sheets->style_run_lengths;
    if (!refs.empty() && lengths.size() == refs.size()) {
      std::vector<std::uint64_t> ends;
      std::uint64_t sum = 0;
      for (std::uint64_t l : lengths) {
        // Sums stop at the 64-bit maximum instead of wrapping, so the ends never decrease and the
        // search below stays valid.
        sum = l > std::numeric_limits<std::uint64_t>::max() - sum ? std::numeric_limits<std::uint64_t>::max() : sum + l;
        ends.push_back(sum);
      }
      std::uint64_t start = 0;
      for (text::TextRun& run : layer->runs) {
        // The last file run is the fallback for text that starts at or past the final end. refs is
        // not empty and the sizes agree, so the index is in range.
        std::size_t f = ends.size() - 1;
        // Takes the first file run that ends after the start of this one. Lengths 5, 0, 3 give
        // ends 5, 5, 8: a run starting at 0 takes entry 0, one starting at 5 takes entry 2, and
        // the zero-length entry is passed over. A run that spans several file runs takes the sheet
        // of the first.
        for (std::size_t i = 0; i < ends.size(); ++i)
          if (ends[i] > start) {
            f = i;
            break;
          }
        run.style.style_sheet = id_of(char_ids, refs[f]);
        start = run.len > std::numeric_limits<std::uint64_t>::max() - start ? std::numeric_limits<std::uint64_t>::max()
                                                                             : start + run.len;
      }
    } else if (!refs.empty() && layer->runs.size() == refs.size()) {
      for (std::size_t i = 0; i < refs.size(); ++i) layer->runs[i].style.style_sheet = id_of(char_ids, refs[i]);
    }
    const auto& para_refs = sheets->para_run_sheets;
    // Paragraphs are matched by position only; when the counts differ, their style sheets are left
    // as they were.
    if (!para_refs.empty() && layer->paragraphs.size() == para_refs.size())
      for (std::size_t i = 0; i < para_refs.size(); ++i)
        layer->paragraphs[i].style.style_sheet = id_of(para_ids, para_refs[i]);
  }
  return warnings;
}

}  // namespace brevanto::io::text_styles_map
