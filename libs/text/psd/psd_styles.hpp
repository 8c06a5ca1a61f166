// The named character and paragraph style sheets of a PSD file, which every type-tool
// block carries in the resource dictionary of its EngineData (`StyleSheetSet`,
// `ParagraphSheetSet` and the indexes of their normal sheets), with each run naming its
// sheet by `Parent` index or by `Name`. Read into a PsdStyleSheets record for the import,
// and written from the document's TextStyles into a block the type-tool export built.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "doc/text/text_layer.hpp"
#include "doc/text/text_model.hpp"
#include "doc/text/text_styles.hpp"
#include "text/psd/engine_data.hpp"

namespace brevanto::text::psd_styles {

using engine_data::Value;

struct PsdCharSheet {
  std::string name;
  std::size_t index = 0;  // position in the file's StyleSheetSet
  CharStyle style;
};

struct PsdParagraphSheet {
  std::string name;
  std::size_t index = 0;  // position in the file's ParagraphSheetSet
  ParagraphStyle style;
  std::optional<CharStyle> char_style;  // of the sheet its DefaultStyleSheet names
};

struct PsdStyleSheets {
  CharStyle base_char;
  ParagraphStyle base_para;
  std::vector<PsdCharSheet> char_sheets;        // every sheet but the normal one, set order
  std::vector<PsdParagraphSheet> para_sheets;   // likewise
  std::vector<std::optional<std::size_t>> style_run_sheets;  // per style run: a set index
  std::vector<std::uint64_t> style_run_lengths;              // in bytes of the layer's text
  std::vector<std::optional<std::size_t>> para_run_sheets;   // per paragraph run
};

// Whether the block's ResourceDict holds a StyleSheetSet or a ParagraphSheetSet of two
// sheets or more (one is only the normal sheet).
bool has_named_sheets(std::span<const std::uint8_t> block);
// The sheets of the block at this resolution; nothing when its EngineData can't be read
// or holds no resources.
std::optional<PsdStyleSheets> read_style_sheets(std::span<const std::uint8_t> block, float resolution);
// The block with the document's sheets written into its resources (after the normal
// sheet) and its runs pointing at them; nothing when it can't be read.
std::optional<std::vector<std::uint8_t>> write_style_sheets(std::span<const std::uint8_t> block, float resolution,
                                                            const TextLayer& layer,
                                                            const text_styles::TextStyles& styles);

// The Name of each element of a sheet set (empty text when it has none).
std::vector<std::string> names(const Value* set);
// The set index a run's StyleSheet or ParagraphSheet names, other than the normal one.
std::optional<std::size_t> reference(const Value* sheet, const std::vector<std::string>& names, std::int64_t normal);
// Removes every entry with the key from a dictionary.
void remove_key(Value& dict, std::string_view key);

}  // namespace brevanto::text::psd_styles
