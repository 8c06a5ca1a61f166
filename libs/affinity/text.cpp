/*
 * Turns a text object of the parsed stream into a kind::Text with its styled runs, alignment,
 * frame and anchor. frame collects the characters of each block as code points, because run ends
 * are counted in characters, cuts them at those ends and encodes each piece as UTF-8 again.
 * style_of supplies the style of a piece, and paragraph_align the alignment, taken from the first
 * block that offers one. Missing or malformed structure makes frame return nullopt, while features
 * that cannot be carried over add a warning to the shared Reader and the import goes on.
 */
#include "affinity/text.hpp"

#include <cmath>

#include "affinity/model.hpp"

namespace brevanto::affinity::text {

namespace {

// The code points of UTF-8 text (already valid: the stream replaced invalid sequences).
void code_points(const std::string& s, std::vector<char32_t>& out) {
  // Characters are appended without clearing out, because frame gathers several items into one
  // vector.
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The mask strips the length bits of the lead byte. For E2 82 AC the length is 3 and the mask
    // 0x0F, which leaves 2; adding six bits from each following byte gives 0x82 and then 0x20AC.
    char32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
}

// The inverse of code_points. U+00E9 lies below 0x800 and takes two bytes: 0xC0 | 3 = C3 and 0x80
// | 0x29 = A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Returns null when the field is missing, is not an array or has no element i. The count is the
// array's full size even when i is out of range, and 0 when there is no array.
const Value* element(const Stream& s, std::size_t index, std::string_view t, std::size_t i, std::size_t* count = nullptr) {
  const Value* v = s.get(index, t);
  const auto* a = v ? v->get<value::Array>() : nullptr;
  if (count) *count = a ? a->v.size() : 0;
  return a && i < a->v.size() ? &a->v[i] : nullptr;
}

// Accepts null, so it can wrap element directly. Integers, NaN and infinities count as absent.
std::optional<double> finite_float(const Value* v) {
  const auto* f = v ? v->get<value::Float>() : nullptr;
  if (!f || !std::isfinite(f->v)) return std::nullopt;
  return f->v;
}

TextRun style_of(Reader& r, std::size_t item, const Affine& world) {
  const Stream& s = r.stream;
  TextRun run;
  // The default is twelve 72nds of the resolution, for example 24 at 144. It stays when the stored
  // size is missing, not positive or 1000000 and above.
  run.size = r.resolution * 12 / 72;
  std::size_t doubles = 0, ints = 0;
  element(s, item, "Doub", 0, &doubles);
  element(s, item, "Ints", 0, &ints);
  if (const auto v = finite_float(element(s, item, "Doub", 0)); v && *v > 0 && *v < 1000000) run.size = *v;
  if (const auto v = finite_float(element(s, item, "Doub", 4))) run.tracking = *v;
  // Leading sits in slot 13 and counts just when integer slot 4 is 1, which may be stored signed
  // or unsigned.
  if (ints >= 5 && doubles >= 14) {
    const Value* i4 = element(s, item, "Ints", 4);
    bool one = false;
    if (const auto* x = i4 ? i4->get<value::Int>() : nullptr) one = x->v == 1;
    if (const auto* u = i4 ? i4->get<value::UInt>() : nullptr) one = u->v == 1;
    if (const auto v = finite_float(element(s, item, "Doub", 13)); one && v && *v > 0) run.leading = *v;
  }
  run.fill = paint_kind::Empty{};
  if (const Value* o0 = element(s, item, "Objs", 0))
    if (const auto* ref = o0->get<value::Ref>(); ref && ref->v)
      if (auto p = paint::descriptor(r, *ref->v, world)) run.fill = std::move(*p);
  // The second paint is resolved just to see whether it is more than Empty; it is not stored in
  // the run.
  if (const Value* o1 = element(s, item, "Objs", 1))
    if (const auto* ref = o1->get<value::Ref>(); ref && ref->v)
      if (auto p = paint::descriptor(r, *ref->v, world); p && !std::holds_alternative<paint_kind::Empty>(*p))
        r.warn("outlined (stroked) text");
  if (const auto v = finite_float(element(s, item, "Doub", 10)); doubles >= 11 && v && std::fabs(*v - 1) > 0.001)
    r.warn("horizontally scaled text");
  if (const auto font = s.obj(item, "DFnt"); font && s.has(*font)) {
    if (const Value* v = s.get(*font, "Post"))
      if (const auto* t = v->get<value::Text>()) run.postscript_name = t->v;
    if (const Value* v = s.get(*font, "Famy"))
      if (const auto* t = v->get<value::Text>()) run.family = t->v;
    if (const Value* v = s.get(*font, "Wegt")) {
      if (const auto* i = v->get<value::Int>()) run.weight = i->v;
      else if (const auto* u = v->get<value::UInt>(); u && u->v < (std::uint64_t{1} << 63)) run.weight = static_cast<std::int64_t>(u->v);
    }
    run.italic = s.bool_(*font, "Ital").value_or(false);
  }
  return run;
}

}  // namespace

std::optional<std::size_t> read(const Reader& r, std::size_t index) {
  const auto runs = r.stream.objs(index, "Runs");
  if (runs.empty()) return std::nullopt;
  return runs.front();
}

// Values 0 to 3 pass through. Other signed values warn and give 0, and so do unsigned ones below
// 2^63; from there on the result is 0 without a warning.
std::uint8_t paragraph_align(Reader& r, std::size_t style) {
  const Value* v = element(r.stream, style, "Ints", 0);
  if (!v) return 0;
  if (const auto* i = v->get<value::Int>()) {
    if (i->v >= 0 && i->v <= 3) return static_cast<std::uint8_t>(i->v);
    r.warn("an unknown paragraph alignment (imported as left)");
    return 0;
  }
  if (const auto* u = v->get<value::UInt>()) {
    if (u->v <= 3) return static_cast<std::uint8_t>(u->v);
    if (u->v < (std::uint64_t{1} << 63)) r.warn("an unknown paragraph alignment (imported as left)");
  }
  return 0;
}

std::optional<kind::Text> frame(Reader& r, std::size_t index, Tag class_, const Affine& world) {
  const Stream& s = r.stream;
  const auto story = s.obj(index, "StSt");
  const auto holder = s.obj(index, "TxtH");
  if (!story || !holder || !s.has(*story) || !s.has(*holder)) return std::nullopt;
  const Value* fb = s.get(*holder, "FrmB");
  const auto* box = fb ? fb->get<value::Floats>() : nullptr;
  // The frame must be exactly four finite numbers, since the anchor below is computed from them.
  if (!box || box->v.size() != 4) return std::nullopt;
  for (double x : box->v)
    if (!std::isfinite(x)) return std::nullopt;
  kind::Text out;
  out.frame = {box->v[0], box->v[1], box->v[2], box->v[3]};
  bool fields = false, aligned = false;
  std::uint64_t total = 0;
  for (const std::size_t block : s.objs(*story, "Blok")) {
    if (!s.has(block)) return std::nullopt;
    const auto glyphs = s.obj(block, "Glyp");
    if (!glyphs || !s.has(*glyphs)) return std::nullopt;
    std::vector<char32_t> chars;
    if (const Value* u = s.get(*glyphs, "Utf8"); u && u->get<value::Text>()) {
      code_points(u->get<value::Text>()->v, chars);
    } else {
      for (const std::size_t item : s.objs(*glyphs, "Mixd")) {
        const Value* g = s.get(item, "Glys");
        const auto* ga = g ? g->get<value::Array>() : nullptr;
        if (ga && !ga->v.empty()) {
          fields = true;
          // Each glyph of a field takes one placeholder, so that the run ends, which count it,
          // still point at the right characters. The placeholders are dropped when a piece is
          // encoded.
          chars.insert(chars.end(), ga->v.size(), U'\uFFFC');
        }
        if (const Value* t = s.get(item, "Utf8"); t && t->get<value::Text>()) code_points(t->get<value::Text>()->v, chars);
        // Stops a single huge block from growing further; the check on the total below then ends
        // the import of text.
        if (chars.size() > kMaxCharacters) break;
      }
    }
    total += chars.size();
    // The block that crosses the limit is dropped whole, and the blocks before it are kept.
    if (total > kMaxCharacters) {
      r.warn("text longer than a million characters (truncated)");
      break;
    }
    // Indx is the end of a run, exclusive, and p is where the next one starts. With five
    // characters and ends 2 and 5, the pieces are characters 0 to 1 and 2 to 4. Characters after
    // the last end belong to no run and are left out.
    std::size_t p = 0;
    if (const auto att = s.obj(block, "GAtt"))
      for (const std::size_t run : s.objs(*att, "Runs")) {
        if (!s.has(run)) return std::nullopt;
        const Value* iv = s.get(run, "Indx");
        std::uint64_t indx = 0;
        if (const auto* i = iv ? iv->get<value::Int>() : nullptr; i && i->v >= 0) indx = static_cast<std::uint64_t>(i->v);
        else if (const auto* u = iv ? iv->get<value::UInt>() : nullptr; u && u->v < (std::uint64_t{1} << 63)) indx = u->v;
        else return std::nullopt;
        // An end beyond the text is cut to its length, and one that does not pass p adds nothing.
        const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(indx, chars.size()));
        if (end <= p) continue;
        std::string piece;
        for (std::size_t k = p; k < end; ++k)
          if (chars[k] != 0 && chars[k] != U'\uFFFC') append_utf8(piece, chars[k]);
        // This must come before the checks below, so that a run without text or style still uses
        // up its characters and the next one starts in the right place.
        p = end;
        const auto item = s.obj(run, "Item");
        if (piece.empty() || !item) continue;
        TextRun tr = style_of(r, *item, world);
        tr.text = std::move(piece);
        out.runs.push_back(std::move(tr));
      }
    if (!aligned)
      if (const auto patt = s.obj(block, "PAtt"))
        if (const auto first = read(r, *patt); first && s.has(*first))
          if (const auto item = s.obj(*first, "Item")) {
            out.align = paragraph_align(r, *item);
            aligned = true;
          }
  }
  if (fields) r.warn("text fields such as page numbers (left out of the text)");
  const auto& f = out.frame;
  // Alignment 1 anchors at the middle, 2 at the right edge, and 0 and 3 at the left. A frame from
  // 10 to 50 gives 30, 50 and 10.
  const double ax = out.align == 1 ? (f[0] + f[2]) / 2 : out.align == 2 ? f[2] : f[0];
  out.anchor = {ax, f[1] + s.f64(*holder, "ArtV").value_or(0)};
  const bool artistic = s.class_of(*holder) == tag("ArFr");
  if (!artistic)
    if (const Value* cw = s.get(*holder, "ColW"))
      if (const auto* a = cw->get<value::Array>(); a && a->v.size() >= 2)
        r.warn("text frames with several columns (imported as one column)");
  if (class_ == tag("TxtC")) r.warn("text frames with a curved outline (imported as rectangular frames)");
  out.frame_text = !artistic;
  out.transform = world;
  return out;
}

}  // namespace brevanto::affinity::text
