/*
 * Gives the text of a layer a consistent set of runs on demand, leaving the stored lists
 * untouched. One template walks the stored runs with a running byte offset for both kinds, and the
 * paragraph version may then add an empty last run. The summary fields supply the fallback style
 * for characters, and sync_summary refreshes them from the first stored run.
 */
#include "doc/text/text_layer.hpp"

#include <cstddef>
#include <limits>
#include <utility>

namespace brevanto {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The normalised view of a stored run list over `text`; Run is TextRun or ParagraphRun.
template <class Run, class Style>
std::vector<Run> effective_runs(const std::string& text, const std::vector<Run>& stored,
                                const Style& fallback) {
  const std::uint64_t n = text.size();
  if (n == 0) return {Run{0, stored.empty() ? fallback : stored.front().style}};

  std::vector<Run> out;
  std::uint64_t start = 0;
  for (const Run& run : stored) {
    if (start >= n) break;
    std::uint64_t end = 0;
    // An overflowing sum becomes the maximum, which the next step clips to n. A wrapped sum could
    // fall before start, and the run would be dropped.
    if (__builtin_add_overflow(start, run.len, &end))
      end = std::numeric_limits<std::uint64_t>::max();
    // With the 3-byte text "aé" and stored lengths 2 and 1, end 2 falls inside é and moves to 3.
    // The first run then holds the whole text and the second is never reached.
    if (end > n) end = n;
    while (end < n && is_continuation(static_cast<unsigned char>(text[end]))) ++end;
    if (end <= start) continue;
    out.push_back(Run{end - start, run.style});
    // The next stored length counts from this moved end, not from the sum of the stored lengths.
    start = end;
  }
  if (start < n) {
    if (out.empty())
      out.push_back(Run{n, fallback});
    else
      out.back().len += n - start;
  }
  return out;
}

}  // namespace

bool TextLayer::operator==(const TextLayer& o) const {
  return text == o.text && font_family == o.font_family && size_pt == o.size_pt &&
         color == o.color && transform == o.transform && cache == o.cache &&
         shared_bytes_equal(psd_raw, o.psd_raw) && runs == o.runs && paragraphs == o.paragraphs &&
         shape == o.shape && orientation == o.orientation && antialias == o.antialias &&
         warp == o.warp;
}

text::CharStyle TextLayer::fallback_char_style() const {
  text::CharStyle s;
  s.font_family = font_family;
  s.size_pt = size_pt;
  s.color = color;
  return s;
}

std::vector<text::TextRun> TextLayer::char_runs() const {
  return effective_runs(text, runs, fallback_char_style());
}

std::vector<text::ParagraphRun> TextLayer::paragraph_runs() const {
  std::vector<text::ParagraphRun> out = effective_runs(text, paragraphs, text::ParagraphStyle{});
  // The empty last paragraph after a final line break keeps its own style when the stored
  // list ends with a short run just past the runs that cover the text.
  const bool ends_with_break = !text.empty() && (text.back() == '\n' || text.back() == '\r');
  if (ends_with_break && paragraphs.size() >= 2 && paragraphs.back().len <= 1) {
    std::uint64_t covered = 0;
    bool overflow = false;
    for (std::size_t i = 0; i + 1 < paragraphs.size() && !overflow; ++i)
      overflow = __builtin_add_overflow(covered, paragraphs[i].len, &covered);
    // The raw stored lengths are compared, not the effective ones. For "a\n" with lengths 2 and 1,
    // covered is 2, so the result is a run of 2 and then one of 0.
    if (!overflow && covered == text.size())
      out.push_back(text::ParagraphRun{0, paragraphs.back().style});
  }
  return out;
}

void TextLayer::sync_summary() {
  if (runs.empty()) return;
  const text::CharStyle& first = runs.front().style;
  font_family = first.font_family;
  size_pt = first.size_pt;
  color = first.color;
}

}  // namespace brevanto
