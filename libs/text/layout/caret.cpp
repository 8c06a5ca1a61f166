// Caret placement, hit tests, line and word moves and text bounds over a laid-out layer:
// read from the layout's lines and clusters only (glyphs play no part), no locks needed.
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/utf8.hpp"
#include "text/layout/layout.hpp"
#include "text/layout/paragraphs.hpp"

namespace brevanto::text::layout {

namespace {

std::size_t caret_char_length(std::string_view text, std::size_t i) {
  if (static_cast<unsigned char>(text[i]) < 0x80) return 1;
  const int n = utf8::sequence_length(text.data() + i, text.data() + text.size());
  return n > 0 ? std::size_t(n) : 1;
}

// The code point at byte i and its length (an ill-formed byte is one U+FFFD).
std::pair<char32_t, std::size_t> caret_decode(std::string_view text, std::size_t i) {
  const std::size_t n = caret_char_length(text, i);
  if (n == 1) {
    const auto b = static_cast<unsigned char>(text[i]);
    return {b < 0x80 ? char32_t(b) : char32_t(0xFFFD), 1};
  }
  return {utf8::code_point_at(text, i).first, n};
}

float line_top(const LineInfo& l) { return l.baseline - l.ascent; }
float line_bottom(const LineInfo& l) { return l.baseline + l.descent; }

// The nearest line to y: distance 0 inside its box, else to the nearer edge; the first of
// equal distances wins.
std::size_t nearest_line(const TextLayout& t, float y) {
  std::size_t best = 0;
  float best_d = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < t.lines.size(); ++i) {
    const float top = line_top(t.lines[i]), bottom = line_bottom(t.lines[i]);
    const float d = y < top ? top - y : y > bottom ? y - bottom : 0.0f;
    if (i == 0 || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

// The edge of line `li` nearest to x, as a byte offset (the line's end when no cluster
// of it is nearer than the largest float).
std::size_t nearest_edge(const TextLayout& t, std::size_t li, float x) {
  const ClusterInfo* best = nullptr;
  bool best_left = false;
  float best_d = std::numeric_limits<float>::max();
  for (const ClusterInfo& c : t.clusters) {
    if (c.line != li) continue;
    const float mid = c.x + c.advance / 2;
    const bool left = x < mid;
    const float d = left ? std::fabs(x - c.x) : std::fabs(x - c.x - c.advance);
    if (d < best_d) {
      best = &c;
      best_left = left;
      best_d = d;
    }
  }
  if (best == nullptr) return t.lines[li].end;
  return best_left != best->rtl ? best->start : best->end;
}

// The line holding byte b, searched from the bottom (the last line when none holds it).
std::size_t line_from_bottom(const TextLayout& t, std::size_t b) {
  for (std::size_t i = t.lines.size(); i-- > 0;)
    if (t.lines[i].start <= b && b <= t.lines[i].end) return i;
  return t.lines.size() - 1;
}

bool word_char(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  const auto u = static_cast<UChar32>(c);
  return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace

TextLayout::Caret TextLayout::caret(std::size_t a) const {
  if (lines.empty()) return {};
  for (const ClusterInfo& c : clusters) {
    if (c.start == a && c.line < lines.size()) {
      const LineInfo& l = lines[c.line];
      return {c.rtl ? c.x + c.advance : c.x, line_top(l), line_bottom(l)};
    }
  }
  std::size_t li = lines.size() - 1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].start <= a && a <= lines[i].end) {
      li = i;
      break;
    }
  }
  const LineInfo& l = lines[li];
  float x = l.end_x;
  for (const ClusterInfo& c : clusters) {
    if (c.line == li && c.end == a) {
      x = c.rtl ? c.x : c.x + c.advance;
      break;
    }
  }
  return {x, line_top(l), line_bottom(l)};
}

std::array<float, 4> TextLayout::caret_segment(std::size_t offset) const {
  if (lines.empty()) return {0, 0, 0, 0};
  const Caret c = caret(offset);
  if (vertical) return {-c.top, c.x, -c.bottom, c.x};
  return {c.x, c.top, c.x, c.bottom};
}

std::size_t TextLayout::hit_test_line(float x, float y) const {
  if (lines.empty()) return 0;
  return nearest_edge(*this, nearest_line(*this, y), x);
}

std::optional<std::array<float, 4>> TextLayout::bounds() const {
  if (lines.empty()) return std::nullopt;
  constexpr float inf = std::numeric_limits<float>::infinity();
  float x0 = inf, y0 = inf, x1 = -inf, y1 = -inf;
  // fmin and fmax pass over a value that is not a number.
  for (const LineInfo& l : lines) {
    x0 = std::fmin(x0, l.x);
    y0 = std::fmin(y0, line_top(l));
    x1 = std::fmax(x1, l.end_x);
    y1 = std::fmax(y1, line_bottom(l));
  }
  if (vertical) return std::array<float, 4>{-y1, x0, -y0, x1};
  return std::array<float, 4>{x0, y0, x1, y1};
}

std::pair<std::size_t, std::size_t> hit_char(const TextLayout& layout, std::string_view text, float x, float y) {
  const float lx = layout.vertical ? y : x, ly = layout.vertical ? -x : y;
  const std::size_t b = layout.hit_test_line(lx, ly);
  const std::size_t line = layout.lines.empty() ? 0 : nearest_line(layout, ly);
  return {char_index(text, b), line};
}

std::size_t line_edge(const TextLayout& layout, std::string_view text, std::size_t c, bool end) {
  c = std::min(c, char_count(text));
  if (layout.lines.empty()) return c;
  const LineInfo& l = layout.lines[line_from_bottom(layout, byte_index(text, c))];
  return char_index(text, end ? l.end : l.start);
}

std::size_t line_step(const TextLayout& layout, std::string_view text, std::size_t c, int direction,
                      float caret_x) {
  const std::size_t count = char_count(text);
  c = std::min(c, count);
  if (layout.lines.empty()) return c;
  const std::size_t li = line_from_bottom(layout, byte_index(text, c));
  std::size_t target = 0;
  if (direction < 0) {
    if (li == 0) return 0;
    target = li - 1;
  } else {
    if (li + 1 >= layout.lines.size()) return count;
    target = li + 1;
  }
  return char_index(text, nearest_edge(layout, target, caret_x));
}

std::size_t word_boundary(std::string_view text, std::size_t c, bool forward) {
  std::vector<char32_t> cps;
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, len] = caret_decode(text, i);
    cps.push_back(cp);
    i += len;
  }
  std::size_t i = std::min(c, cps.size());
  if (forward) {
    while (i < cps.size() && !word_char(cps[i])) ++i;
    while (i < cps.size() && word_char(cps[i])) ++i;
    return i;
  }
  while (i > 0 && !word_char(cps[i - 1])) --i;
  while (i > 0 && word_char(cps[i - 1])) --i;
  return i;
}

}  // namespace brevanto::text::layout
