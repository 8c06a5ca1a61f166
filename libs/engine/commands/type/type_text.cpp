/*
 * Keeps a type layer's text and its character and paragraph runs in step. Runs store only byte
 * lengths, so positions are running sums, and an edit rebuilds the run lists through `push_merge`
 * instead of patching them. `replace_text` changes the text and both lists, while `style_range`
 * and `style_paragraphs` change styles alone. These three take byte offsets; character positions
 * from parameters go through `char_to_byte` or `range_param` first.
 */
#include "engine/commands/type/type_text.hpp"

#include <algorithm>
#include <optional>

#include "base/utf8.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "text/layout/paragraphs.hpp"

namespace brevanto::type_cmds {

namespace {

std::optional<std::uint64_t> index_value(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  const json::Number* n = v->if_number();
  if (n == nullptr || !n->is_integer()) return std::nullopt;
  return n->as_u64();
}

bool ends_with_break(std::string_view text) {
  return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

// The shared step of replace_text for either kind of run: each run keeps its bytes
// outside [s, e) and the receiving run gains `n` bytes.
template <class Run, class Style>
std::vector<Run> replaced_runs(const std::vector<Run>& runs, std::size_t s, std::size_t e,
                               std::size_t n, std::optional<std::size_t> receiving) {
  std::vector<Run> out;
  std::uint64_t p = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::uint64_t q = p + runs[i].len;
    // Compared before subtracting, because the lengths are unsigned and would wrap. For two runs
    // of 5 bytes, s = 3, e = 7, n = 2 and the first run receiving, the first keeps 3 and gains 2,
    // and the second keeps 3: 8 bytes, which is 10 - 4 + 2.
    const std::uint64_t before = std::min<std::uint64_t>(q, s) > p ? std::min<std::uint64_t>(q, s) - p : 0;
    const std::uint64_t after = q > std::max<std::uint64_t>(p, e) ? q - std::max<std::uint64_t>(p, e) : 0;
    const std::uint64_t gained = receiving && *receiving == i ? n : 0;
    push_merge(out, before + after + gained, static_cast<const Style&>(runs[i].style));
    p = q;
  }
  return out;
}

}  // namespace

// Text never has more characters than bytes, so cutting the index to the byte size loses nothing
// and makes the narrowing cast fit.
std::size_t char_to_byte(std::string_view text, std::uint64_t index) {
  return text::layout::byte_index(text, static_cast<std::size_t>(std::min<std::uint64_t>(index, text.size())));
}

std::uint64_t byte_to_char(std::string_view text, std::size_t byte) { return text::layout::char_index(text, byte); }

std::pair<std::size_t, std::size_t> range_param(std::string_view text, const json::Value& range) {
  const json::Array* pair = range.if_array();
  // Anything but an array of two stands for the whole text.
  if (pair == nullptr || pair->size() != 2) return {0, text.size()};
  const std::uint64_t a = index_value(&(*pair)[0]).value_or(0);
  // An unusable second value repeats the first, which gives an empty range; a reversed pair is put
  // in order below.
  const std::uint64_t b = index_value(&(*pair)[1]).value_or(a);
  return {char_to_byte(text, std::min(a, b)), char_to_byte(text, std::max(a, b))};
}

std::string norm_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "\r\n" and a lone "\r" each become one "\n", so "a\r\nb\rc" turns into "a\nb\nc".
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

void push_merge(std::vector<text::TextRun>& runs, std::uint64_t len, const text::CharStyle& style) {
  // Empty runs never enter a list here. Callers that need one, for empty text or an empty last
  // paragraph, add it themselves.
  if (len == 0) return;
  if (!runs.empty() && runs.back().style == style) {
    runs.back().len += len;
    return;
  }
  runs.push_back(text::TextRun{len, style});
}

void push_merge(std::vector<text::ParagraphRun>& runs, std::uint64_t len,
                const text::ParagraphStyle& style) {
  if (len == 0) return;
  // Neighbouring paragraphs of equal style share one run, so a run may span several paragraphs.
  if (!runs.empty() && runs.back().style == style) {
    runs.back().len += len;
    return;
  }
  runs.push_back(text::ParagraphRun{len, style});
}

std::string layer_name(std::string_view text) {
  std::size_t start = 0;
  // The bound includes the size itself, so empty text takes one harmless turn and the loop then
  // ends at the fallback name.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r' && end < text.size()) line.remove_suffix(1);
    line = utf8::trim_white_space(line);
    // Takes the first line that is not blank, cut to 40 characters and not bytes, so no character
    // is split.
    if (!line.empty()) return std::string(line.substr(0, char_to_byte(line, 40)));
    start = end + 1;
  }
  return "Type Layer";
}

// Compares with the text as it is now, so a caller that wants to renew an automatic name must ask
// before changing the text.
bool is_auto_named(const Layer& layer) {
  const TextLayer* t = layer.content.get_if<TextLayer>();
  return t != nullptr && layer.name == layer_name(t->text);
}

void replace_text(TextLayer& layer, std::size_t start, std::size_t end, std::string_view replacement) {
  const std::string inserted = norm_text(replacement);
  const std::size_t n = inserted.size();
  const std::size_t len = layer.text.size();
  const std::size_t s = std::min(start, len);
  // Together with the line above this ensures s <= e <= len, whatever order or size the offsets
  // had.
  const std::size_t e = std::max(std::min(end, len), s);

  // The run receiving the insertion holds the character just before s: the first run
  // whose span [p, q) has p < s <= q, the first run when s is 0.
  const auto receiving_of = [s](const auto& runs) -> std::optional<std::size_t> {
    if (runs.empty()) return std::nullopt;
    if (s == 0) return 0;
    std::uint64_t p = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const std::uint64_t q = p + runs[i].len;
      if (p < s && s <= q) return i;
      p = q;
    }
    return std::nullopt;
  };

  const std::vector<text::TextRun> chars = layer.char_runs();
  // Remembered in case the edit removes all text and with it every run.
  const text::CharStyle first_char = chars.empty() ? layer.fallback_char_style() : chars.front().style;
  std::vector<text::TextRun> new_chars =
      replaced_runs<text::TextRun, text::CharStyle>(chars, s, e, n, receiving_of(chars));

  const std::vector<text::ParagraphRun> paras = layer.paragraph_runs();
  std::optional<std::size_t> para_receiving = receiving_of(paras);
  std::uint64_t para_total = 0;
  for (const text::ParagraphRun& r : paras) para_total += r.len;
  // An insertion at the very end goes into the empty paragraph after a final break.
  if (start >= std::min(end, len) && !paras.empty() && paras.back().len == 0 && s == para_total)
    para_receiving = paras.size() - 1;
  std::vector<text::ParagraphRun> new_paras =
      replaced_runs<text::ParagraphRun, text::ParagraphStyle>(paras, s, e, n, para_receiving);

  // `push_merge` drops the zero-length run of an empty last paragraph, so its style is saved here,
  // while the old text is still in place.
  std::optional<text::ParagraphStyle> last_empty;
  if (ends_with_break(layer.text) && !paras.empty() && paras.back().len == 0)
    last_empty = paras.back().style;

  layer.text.replace(s, e - s, inserted);

  // Puts the empty paragraph back if the text still ends in a break. Inserting "b\n" after "a\n"
  // with differing styles turns the lengths 2, 0 into 2, 2, 0.
  if (last_empty && ends_with_break(layer.text))
    new_paras.push_back(text::ParagraphRun{0, *last_empty});
  // A layer keeps at least one run, so its style outlives the removal of all its text.
  if (new_chars.empty()) new_chars.push_back(text::TextRun{0, first_char});
  if (new_paras.empty())
    new_paras.push_back(text::ParagraphRun{layer.text.size(),
                                           paras.empty() ? text::ParagraphStyle{} : paras.front().style});
  layer.runs = std::move(new_chars);
  layer.paragraphs = std::move(new_paras);
  // Called last, when the text and both run lists already hold their new values.
  layer.sync_summary();
}

void style_range(TextLayer& layer, std::size_t start, std::size_t end,
                 const std::function<void(text::CharStyle&)>& change) {
  const std::vector<text::TextRun> runs = layer.char_runs();
  std::vector<text::TextRun> out;
  if (!layer.text.empty()) {
    std::uint64_t q = 0;
    for (const text::TextRun& run : runs) {
      const std::uint64_t e = q + run.len;
      // Clamping the range to each run splits it into up to three parts. A run 0..10 with the
      // range 4..6 gives 4 bytes unchanged, 2 edited and 4 unchanged; a run outside the range gets
      // an empty middle.
      const std::uint64_t f = std::clamp<std::uint64_t>(start, q, e);
      const std::uint64_t l = std::clamp<std::uint64_t>(std::max(start, end), q, e);
      push_merge(out, f - q, run.style);
      if (l > f) {
        // `change` works on a copy, once for each run it touches, so the parts on either side keep
        // the old style.
        text::CharStyle edited = run.style;
        change(edited);
        push_merge(out, l - f, edited);
      }
      push_merge(out, e - l, run.style);
      q = e;
    }
  } else {
    // Without text the range has no meaning; the style goes on a zero-length run that keeps it for
    // the layer.
    text::CharStyle style = runs.empty() ? text::CharStyle{} : runs.front().style;
    change(style);
    out.push_back(text::TextRun{0, std::move(style)});
  }
  layer.runs = std::move(out);
  layer.sync_summary();
}

void style_paragraphs(TextLayer& layer, std::size_t start, std::size_t end,
                      const std::function<void(text::ParagraphStyle&)>& change) {
  const std::vector<text::ParagraphRun> runs = layer.paragraph_runs();
  std::vector<std::uint64_t> begins;
  std::uint64_t at = 0;
  for (const text::ParagraphRun& r : runs) {
    begins.push_back(at);
    at += r.len;
  }
  const std::string_view text = layer.text;
  const bool breaks_last = ends_with_break(text);
  std::vector<text::ParagraphRun> out;
  for (const auto& [ps, pe] : text::layout::split_paragraphs(text)) {
    std::size_t which = 0;
    // The last run that begins at or before the paragraph wins. An empty last paragraph thus finds
    // its own zero-length run, even when another run begins at the same place.
    for (std::size_t i = 0; i < runs.size(); ++i)
      if (begins[i] <= ps) which = i;
    text::ParagraphStyle style = runs.empty() ? text::ParagraphStyle{} : runs[which].style;
    const bool overlaps = ps < end && start < pe;
    // A caret between two paragraphs belongs to the one that follows. At the end of text without a
    // final break there is none, so the last paragraph takes it.
    const bool caret_in = start == end && start >= ps &&
                          (start < pe || ps == pe || (!breaks_last && pe == text.size()));
    if (overlaps || caret_in) change(style);
    if (breaks_last && ps == pe) {
      out.push_back(text::ParagraphRun{0, std::move(style)});
    } else {
      push_merge(out, pe - ps, style);
      // `push_merge` drops a paragraph of length zero; for empty text this keeps the one run that
      // holds its style.
      if (out.empty()) out.push_back(text::ParagraphRun{0, std::move(style)});
    }
  }
  layer.paragraphs = std::move(out);
}

}  // namespace brevanto::type_cmds
