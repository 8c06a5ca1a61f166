/*
 * Stores slices as JSON and turns a document's slice list into the named rectangles that together
 * cover its canvas. resolve cuts the stored slices to the canvas, lets auto_slices fill the gaps
 * between them, then sorts and numbers the result. Names come last, because a default name is
 * built from base_name and the number that the sort decided.
 */
#include "doc/annex/slices.hpp"

#include <algorithm>
#include <cstdio>

#include "base/fields.hpp"
#include "base/unicode_class.hpp"
#include "base/utf8.hpp"
#include "doc/annex/slices_records.hpp"
#include "doc/model/document.hpp"

namespace brevanto::slices {

template <class Self, class V>
void Slice::fields(Self& self, V& v) {
  v.opt("id", self.id);
  v.opt("groupId", self.group_id);
  v.opt("origin", self.origin);
  v.opt("layer", self.layer);
  v.opt("name", self.name);
  v.opt("rect", self.rect);
  v.opt("kind", self.kind);
  v.opt("url", self.url);
  v.opt("target", self.target);
  v.opt("message", self.message);
  v.opt("alt", self.alt);
  v.opt("cellTextIsHtml", self.cell_text_is_html);
  v.opt("cellText", self.cell_text);
  v.opt("horizontalAlign", self.horizontal_align);
  v.opt("verticalAlign", self.vertical_align);
  v.opt("background", self.background);
  v.opt("outsets", self.outsets);
}

void Slice::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<Slice> Slice::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Slice>(v, "Slice", o);
}

template <class Self, class V>
void Slices::fields(Self& self, V& v) {
  v.opt("groupName", self.group_name);
  v.opt("list", self.list);
}

void Slices::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<Slices> Slices::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Slices>(v, "Slices", o);
}

// ---- Automatic slices and the resolved list --------------------------------------------

namespace {

// `r` cut to `c` (corners moved inwards only).
Rect clip_to(const Rect& r, const Rect& c) {
  // Rectangles that don't meet come out inverted: x 0..10 cut to 20..30 gives 20..10. Callers must
  // therefore test the result with is_empty_rect.
  return Rect{std::max(r.x0, c.x0), std::max(r.y0, c.y0), std::min(r.x1, c.x1),
              std::min(r.y1, c.y1)};
}

bool is_empty_rect(const Rect& r) { return r.x0 >= r.x1 || r.y0 >= r.y1; }

void sort_unique(std::vector<std::int32_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// The code point of a well-formed sequence of n bytes at p.
char32_t decode_sequence(const unsigned char* p, int n) {
  // The mask strips the length marker from the lead byte, and each further byte adds six bits: C3
  // A9 gives 3, then 3 << 6 | 0x29 = 0xE9. Only lengths 2 to 4 are valid.
  char32_t c = n == 2 ? p[0] & 0x1F : n == 3 ? p[0] & 0x0F : p[0] & 0x07;
  for (int i = 1; i < n; ++i) c = (c << 6) | (p[i] & 0x3F);
  return c;
}

}  // namespace

// Splits the canvas into a grid along all slice edges and joins the free cells of each row into
// runs. A 100 x 100 canvas with 20..60 taken in both directions gives four rectangles: full-width
// strips above and below, and 0..20 and 60..100 beside the slice.
std::vector<Rect> auto_slices(const Rect& canvas, std::span<const Rect> taken) {
  std::vector<Rect> out;
  if (is_empty_rect(canvas)) return out;
  std::vector<std::int32_t> xs{canvas.x0, canvas.x1};
  std::vector<std::int32_t> ys{canvas.y0, canvas.y1};
  for (const Rect& r : taken) {
    const Rect c = clip_to(r, canvas);
    if (is_empty_rect(c)) continue;
    xs.push_back(c.x0);
    xs.push_back(c.x1);
    ys.push_back(c.y0);
    ys.push_back(c.y1);
  }
  sort_unique(xs);
  sort_unique(ys);

  // Every clipped edge is a grid line, so a cell lies wholly inside or wholly outside
  // each taken rectangle: testing its top-left corner decides.
  auto covered = [&](std::int32_t x, std::int32_t y) {
    for (const Rect& r : taken)
      if (r.x0 <= x && x < r.x1 && r.y0 <= y && y < r.y1) return true;
    return false;
  };
  auto add_run = [&](const Rect& run) {
    // A run directly below a rectangle of the same width and left edge extends it instead of
    // starting a new one. With x 20..60 taken by two slices stacked at y 0..50 and 50..100, the
    // free strip on the left stays one rectangle 100 high.
    for (Rect& r : out)
      if (r.x0 == run.x0 && r.x1 == run.x1 && r.y1 == run.y0) {
        r.y1 = run.y1;
        return;
      }
    out.push_back(run);
  };
  for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
    bool open = false;  // a run of uncovered cells is open, starting at run_x0
    std::int32_t run_x0 = 0;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
      if (covered(xs[i], ys[j])) {
        if (open) add_run(Rect{run_x0, ys[j], xs[i], ys[j + 1]});
        open = false;
      } else if (!open) {
        open = true;
        run_x0 = xs[i];
      }
    }
    if (open) add_run(Rect{run_x0, ys[j], xs.back(), ys[j + 1]});
  }
  return out;
}

std::string base_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // Only the last extension goes: "a.b.psd" gives "a.b". Both an empty name and ".psd" leave an
  // empty stem and so become "Untitled".
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  if (stem.empty()) return "Untitled";
  std::string out;
  out.reserve(stem.size());
  const char* p = stem.data();
  const char* end = p + stem.size();
  while (p < end) {
    const auto b = static_cast<unsigned char>(*p);
    if (b < 0x80) {
      const bool keep = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') ||
                        (b >= 'A' && b <= 'Z') || b == '-';
      out += keep ? static_cast<char>(b) : '_';
      ++p;
      continue;
    }
    // A positive step is the length of a well-formed character, a negative one the length of a bad
    // sequence. Either way p moves on by its size, so a bad sequence of several bytes yields a
    // single underscore.
    const int step = utf8::lossy_step(p, end);
    if (step > 0 && unicode::is_alphanumeric(
                        decode_sequence(reinterpret_cast<const unsigned char*>(p), step)))
      out.append(p, static_cast<std::size_t>(step));
    else
      out += '_';  // one for the character, or for an ill-formed sequence
    p += step > 0 ? step : -step;
  }
  return out;
}

std::string base_name(const Document& doc) { return base_name(doc.name); }

std::vector<ResolvedSlice> resolve(const Document& doc) {
  const std::string base = base_name(doc);
  const auto clamp_size = [](std::uint32_t v) {
    // Capped at the largest int32, since a bigger size would turn negative in the cast and make
    // the canvas empty.
    return static_cast<std::int32_t>(std::min<std::uint32_t>(v, 2147483647u));
  };
  const Rect canvas{0, 0, clamp_size(doc.width), clamp_size(doc.height)};
  std::vector<ResolvedSlice> out;
  std::vector<Rect> kept;
  for (const Slice& s : doc.slices.list) {
    const Rect c = clip_to(s.rect, canvas);
    if (is_empty_rect(c)) continue;
    kept.push_back(c);
    out.push_back(ResolvedSlice{"", s.id, 0, c, s.origin, s.kind});
  }
  for (const Rect& r : auto_slices(canvas, kept))
    out.push_back(ResolvedSlice{"", std::nullopt, 0, r, SliceOrigin::Auto, SliceKind::ImageSlice});
  // Reading order, top to bottom and then left to right. Being stable, the sort keeps slices with
  // the same corner in list order.
  std::stable_sort(out.begin(), out.end(), [](const ResolvedSlice& a, const ResolvedSlice& b) {
    return a.rect.y0 != b.rect.y0 ? a.rect.y0 < b.rect.y0 : a.rect.x0 < b.rect.x0;
  });
  for (std::size_t i = 0; i < out.size(); ++i) {
    ResolvedSlice& r = out[i];
    r.number = i + 1;
    const Slice* stored = nullptr;
    // Ids are expected to be unique: the first slice in the list with this id supplies the name,
    // origin and kind.
    if (r.id)
      for (const Slice& s : doc.slices.list)
        if (s.id == *r.id) {
          stored = &s;
          break;
        }
    if (stored && !stored->name.empty()) {
      r.name = stored->name;
    } else if (out.size() == 1) {
      r.name = base;
    } else {
      // Two digits are a minimum, so the names run "_01", "_02" and later "_100". The buffer holds
      // the underscore, the 20 digits of the largest 64-bit number and the terminator.
      char digits[24];
      std::snprintf(digits, sizeof digits, "_%02zu", r.number);
      r.name = base + digits;
    }
    r.origin = stored ? stored->origin : SliceOrigin::Auto;
    r.kind = stored ? stored->kind : SliceKind::ImageSlice;
  }
  return out;
}

}  // namespace brevanto::slices
