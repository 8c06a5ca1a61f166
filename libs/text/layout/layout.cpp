#include "text/layout/layout.hpp"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "base/unicode_case.hpp"
#include "base/utf8.hpp"
#include "doc/text/text_layer.hpp"
#include "text/fonts/font_db.hpp"
#include "text/layout/paragraphs.hpp"
#include "text/layout/shape.hpp"
#include "text/layout/tables.hpp"
#include "text/optical/optical.hpp"
#include "text/parser/face.hpp"
#include "text/served/served.hpp"

namespace brevanto::text::layout {
namespace {

// The code point at s[i] and its length; an ill-formed or cut sequence is U+FFFD of 1 byte.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  const int n = utf8::sequence_length(s.data() + i, s.data() + s.size());
  if (n <= 0) return {0xFFFD, 1};
  char32_t c = b & (0xFF >> (n + 1));
  for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + std::size_t(k)]) & 0x3F);
  return {c, std::size_t(n)};
}

bool is_space(char32_t c) { return c == 0x20 || c == 0xA0 || c == 0x3000 || c == '\n'; }

float finite_or(float v, float d) { return std::isfinite(v) ? v : d; }

}  // namespace

// A face of the collection opened once per layouter.
struct OpenFace {
  fonts::BlobRef blob;
  std::optional<parser::Face> face;
  float weight = 400;
  bool italic = false;
};

// One cluster of a paragraph in logical order.
struct Cluster {
  std::size_t start = 0, end = 0;  // paragraph-text offsets
  float advance = 0;               // engine advance: glyphs times horizontal scale, plus letter spacing
  float glyphs_advance = 0;        // glyphs alone, unscaled
  std::size_t first_glyph = 0, glyph_count = 0;
  std::uint32_t run = 0;
  const OpenFace* face = nullptr;
  float size = 0;
  bool rtl = false, tab = false, ignorable = false, space = false;
  char32_t first_char = 0, last_char = 0;
  std::uint8_t orientation = 0;  // vertical class of the cluster's stretch
  std::uint32_t coords = 0;  // index of the face's variation coordinates in the paragraph's list
};

struct Glyph {
  std::uint32_t id = 0;
  float advance = 0, x_offset = 0, y_offset = 0;
};

namespace {

// The normalised coordinates (2.14) of a style on a face: the style's variations (axis
// tags of four ASCII bytes, finite values; a later setting of an axis wins), then, when
// the size is finite and no setting names the axis "opsz", opsz = max(size_pt, 0.01) in
// points. Axes not set keep their defaults. Empty at the default instance (and for a
// face without axes), so that shaping takes the face's own font.
std::vector<std::int16_t> variation_coords(const parser::Face& face, const CharStyle& s) {
  const std::vector<parser::VariationAxis> axes = face.axes();
  if (axes.empty()) return {};
  std::vector<float> user(axes.size());
  for (std::size_t i = 0; i < axes.size(); ++i) user[i] = axes[i].default_;
  bool opsz_named = false;
  for (const FontVariation& v : s.variations) {
    opsz_named = opsz_named || v.axis == "opsz";
    bool ascii = v.axis.size() == 4;
    for (char c : v.axis) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii || !std::isfinite(v.value)) continue;
    for (std::size_t i = 0; i < axes.size(); ++i)
      if (parser::tag_text(axes[i].tag) == v.axis) user[i] = v.value;
  }
  if (!opsz_named && std::isfinite(s.size_pt))
    for (std::size_t i = 0; i < axes.size(); ++i)
      if (axes[i].tag == parser::make_tag("opsz")) user[i] = std::max(s.size_pt, 0.01f);
  const std::vector<float> normalized = face.normalize(user);
  std::vector<std::int16_t> coords(normalized.size());
  bool any = false;
  for (std::size_t i = 0; i < coords.size(); ++i) {
    const float v = std::isfinite(normalized[i]) ? std::clamp(normalized[i], -1.0f, 1.0f) : 0.0f;
    coords[i] = static_cast<std::int16_t>(std::lround(v * 16384.0f));
    any = any || coords[i] != 0;
  }
  if (!any) coords.clear();
  return coords;
}

}  // namespace

struct ScratchBufferDeleter {
  void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};

// The per-paragraph working arrays and the shaping buffer, kept from one layout to the next
// so that laying out the same text again reuses their memory instead of faulting in fresh
// pages. Each paragraph overwrites them whole before reading them. After a layout, an array
// larger than `kKeptBytes` (a paragraph of some tens of thousands of characters) is released,
// and so is the buffer after shaping a run of more than `kKeptRunBytes` bytes of text (it
// holds some eighty bytes a character), so that one huge layer does not pin its memory for
// the Layouter's lifetime.
struct Scratch {
  static constexpr std::size_t kKeptBytes = std::size_t(4) << 20;
  static constexpr std::size_t kKeptRunBytes = std::size_t(64) << 10;
  std::vector<float> size_of;
  std::vector<std::uint8_t> tab_at, rtl_at;  // per byte, 0 or 1
  std::vector<std::uint32_t> run_by_byte;
  std::vector<const OpenFace*> face_at;
  std::vector<std::uint8_t> class_at;
  std::vector<Cluster> clusters;
  std::vector<Glyph> glyphs;
  std::vector<ShapedGlyph> shaped;
  std::vector<float> sums;
  std::vector<BreakOpportunity> breaks;
  LineBreaker breaker;
  std::unique_ptr<hb_buffer_t, ScratchBufferDeleter> buffer_;
  std::size_t buffer_bytes = 0;  // the longest run shaped through the buffer since it was made

  hb_buffer_t* buffer(std::size_t text_bytes) {
    if (!buffer_) buffer_.reset(hb_buffer_create());
    buffer_bytes = std::max(buffer_bytes, text_bytes);
    return buffer_.get();
  }

  template <class T>
  static void bound(std::vector<T>& v) {
    if (v.capacity() > kKeptBytes / sizeof(T)) std::vector<T>().swap(v);
  }
  void trim() {
    bound(size_of);
    bound(tab_at);
    bound(rtl_at);
    bound(run_by_byte);
    bound(face_at);
    bound(class_at);
    bound(clusters);
    bound(glyphs);
    bound(shaped);
    bound(sums);
    bound(breaks);
    if (buffer_bytes > kKeptRunBytes) {
      buffer_.reset();
      buffer_bytes = 0;
    }
  }
};

// Room for `extra` more elements; growing at least geometrically, so that many small
// paragraphs do not each reallocate the result.
template <class T>
void reserve_more(std::vector<T>& v, std::size_t extra) {
  const std::size_t need = v.size() + extra;
  if (need > v.capacity()) v.reserve(std::max(need, 2 * v.capacity()));
}

// Trims the kept arrays however the layout ends.
struct TrimOnExit {
  Scratch& scratch;
  ~TrimOnExit() { scratch.trim(); }
};

struct Layouter::Cache {
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::unique_ptr<OpenFace>> faces;
  optical::Cache optical;
  Scratch scratch;
};

Layouter::Layouter() : cache_(std::make_unique<Cache>()) {}
Layouter::~Layouter() = default;
Layouter::Layouter(Layouter&&) noexcept = default;
Layouter& Layouter::operator=(Layouter&&) noexcept = default;

namespace {

struct Context {
  fonts::FontDb& db;
  Layouter::Cache& cache;
  std::vector<std::string> fallbacks;  // "Inter", then the database's fallback families

  // The face of a family closest to a weight and slant (slant first, then weight).
  const OpenFace* face_of(std::string_view family_name, std::uint16_t weight, bool italic) {
    const fonts::Family* family = db.context().family(family_name);
    if (!family || family->faces.empty()) return nullptr;
    const fonts::CollectionFace* best = nullptr;
    float best_score = std::numeric_limits<float>::infinity();
    const float w = float(std::clamp<int>(weight == 0 ? 1 : weight, 1, 1000));
    for (const fonts::CollectionFace& f : family->faces) {
      const bool f_italic = f.slant != fonts::Slant::Normal;
      const float score = (f_italic == italic ? 0.0f : 10000.0f) + std::fabs(f.weight - w);
      if (score < best_score) {
        best_score = score;
        best = &f;
      }
    }
    const fonts::BlobRef blob = db.context().blob_of(*best);
    if (!blob) return nullptr;
    auto key = std::make_pair(blob->id(), best->index);
    auto it = cache.faces.find(key);
    if (it == cache.faces.end()) {
      auto open = std::make_unique<OpenFace>();
      open->blob = blob;
      open->face = parser::Face::open(blob->bytes(), best->index, blob);
      open->weight = best->weight;
      open->italic = best->slant != fonts::Slant::Normal;
      it = cache.faces.emplace(key, std::move(open)).first;
    }
    return it->second->face ? it->second.get() : nullptr;
  }

  // The family list of a style: its own family, the fallbacks, the generic sans-serif.
  std::vector<std::string> family_list(const CharStyle& s) const {
    std::vector<std::string> out;
    if (!s.font_family.empty()) out.push_back(s.font_family);
    out.insert(out.end(), fallbacks.begin(), fallbacks.end());
    for (const std::string& g : db.context().generic(fonts::Generic::SansSerif)) out.push_back(g);
    return out;
  }
};

struct HbFont {
  hb_font_t* font = nullptr;
  explicit HbFont(const parser::Face& f) : font(hb_font_create(f.hb())) {
    hb_font_set_scale(font, int(f.units_per_em()), int(f.units_per_em()));
  }
  ~HbFont() { hb_font_destroy(font); }
  HbFont(const HbFont&) = delete;
  HbFont& operator=(const HbFont&) = delete;
};

struct FaceMetrics {
  float ascent = 0, descent = 0;  // pixels, both positive
  float top = 0;                  // the first baseline's distance below the box top
  float underline_offset = 0, underline_size = 0, strike_offset = 0, strike_size = 0;
};

FaceMetrics metrics_of(const parser::Face& face, float size) {
  FaceMetrics m;
  HbFont f(face);
  const float k = face.units_per_em() > 0 ? size / float(face.units_per_em()) : 0.0f;
  hb_font_extents_t e{};
  hb_font_get_h_extents(f.font, &e);
  m.ascent = float(e.ascender) * k;
  m.descent = -float(e.descender) * k;
  hb_position_t v = 0;
  if (hb_ot_metrics_get_position(f.font, HB_OT_METRICS_TAG_UNDERLINE_OFFSET, &v)) m.underline_offset = float(v) * k;
  if (hb_ot_metrics_get_position(f.font, HB_OT_METRICS_TAG_UNDERLINE_SIZE, &v)) m.underline_size = float(v) * k;
  if (hb_ot_metrics_get_position(f.font, HB_OT_METRICS_TAG_STRIKEOUT_OFFSET, &v)) m.strike_offset = float(v) * k;
  if (hb_ot_metrics_get_position(f.font, HB_OT_METRICS_TAG_STRIKEOUT_SIZE, &v)) m.strike_size = float(v) * k;
  // The top: the ink top of the letter d, else the OS/2 cap height, else 0.75 × ascent.
  hb_glyph_extents_t ge{};
  const auto d = face.glyph(U'd');
  if (d && hb_font_get_glyph_extents(f.font, *d, &ge) && ge.height != 0) {
    m.top = float(ge.y_bearing) * k;
  } else if (const auto cap = os2_cap_height(face.table(parser::make_tag("OS/2")))) {
    m.top = float(*cap) * k;
  } else {
    m.top = 0.75f * m.ascent;
  }
  return m;
}

// The largest y of every outline point given (control points too); the first point sets it.
struct YMax final : parser::OutlineSink {
  bool seen = false;
  float max = 0;
  void add(float y) {
    max = seen ? std::max(max, y) : y;
    seen = true;
  }
  void move_to(float, float y) override { add(y); }
  void line_to(float, float y) override { add(y); }
  void quad_to(float, float cy, float, float y) override {
    add(cy);
    add(y);
  }
  void cubic_to(float, float c1y, float, float c2y, float, float y) override {
    add(c1y);
    add(c2y);
    add(y);
  }
  void close() override {}
};

// The vertical origin of an upright glyph in pixels below the top: VORG, else the outline's
// YMax plus vmtx's top side bearing, else ascent / (ascent − descent) of the size.
float vertical_origin(const parser::Face& face, std::uint32_t glyph, float size, const FaceMetrics& m) {
  const float k = face.units_per_em() > 0 ? size / float(face.units_per_em()) : 0.0f;
  std::optional<float> units;
  if (const auto o = vorg_origin(face.table(parser::make_tag("VORG")), glyph)) {
    units = float(*o);
  } else if (const auto tsb = vmtx_top_bearing(face.table(parser::make_tag("vhea")), face.table(parser::make_tag("vmtx")), glyph)) {
    YMax y;
    face.outline(glyph, y);
    if (y.seen) units = y.max + float(*tsb);
  }
  if (units && std::isfinite(*units * k)) return *units * k;
  const float span = m.ascent + m.descent;
  const float ratio = span > 0 ? std::clamp(m.ascent / span, 0.0f, 1.0f) : 0.88f;
  return ratio * size;
}

bool closing(char32_t c) {
  switch (c) {
    case 0x3001: case 0x3002: case 0x3009: case 0x300B: case 0x300D: case 0x300F: case 0x3011: case 0x3015:
    case 0x3017: case 0x3019: case 0xFF09: case 0xFF0C: case 0xFF0E: case 0xFF3D: case 0xFF5D:
      return true;
    default:
      return false;
  }
}
bool opening(char32_t c) {
  switch (c) {
    case 0x3008: case 0x300A: case 0x300C: case 0x300E: case 0x3010: case 0x3014: case 0x3016: case 0x3018:
    case 0xFF08: case 0xFF3B: case 0xFF5B:
      return true;
    default:
      return false;
  }
}

// Caps mode of a resolved style: 0 none, 1 small capitals by the font's smcp, 2 synthesised.
std::uint8_t caps_mode(Context& ctx, const CharStyle& s) {
  if (s.caps != Caps::SmallCaps) return 0;
  const std::string family = s.font_family.empty() || !ctx.db.context().family(s.font_family) ? "Inter" : s.font_family;
  const OpenFace* f = ctx.face_of(family, s.weight, s.italic);
  if (!f) return 2;
  return gsub_has_smcp(f->face->table(parser::make_tag("GSUB"))) ? 1 : 2;
}

std::size_t run_at(const std::vector<std::size_t>& starts, std::size_t pos) {
  const auto it = std::upper_bound(starts.begin(), starts.end(), pos);
  return it == starts.begin() ? 0 : std::size_t(it - starts.begin()) - 1;
}

// run_at over positions asked in ascending order, stepping from the run of the last one
// instead of searching every time (a position behind the last one starts over).
class RunCursor {
 public:
  explicit RunCursor(const std::vector<std::size_t>& starts) : starts_(starts) {}
  std::size_t at(std::size_t pos) {
    if (pos < last_) run_ = 0;
    last_ = pos;
    while (run_ + 1 < starts_.size() && starts_[run_ + 1] <= pos) ++run_;
    return run_;
  }

 private:
  const std::vector<std::size_t>& starts_;
  std::size_t run_ = 0, last_ = 0;
};

float next_stop(float pen, float interval) {
  if (!(interval > 0) || !std::isfinite(pen)) return pen;
  return interval + interval * std::floor((pen + 0.001f) / interval);
}

}  // namespace

TextLayout Layouter::layout(fonts::FontDb& db, const TextLayer& layer, float resolution) {
  TextLayout out;
  const float scale = resolution > 0 && std::isfinite(resolution) ? resolution / 72.0f : 1.0f;
  out.scale = scale;
  out.vertical = layer.orientation == Orientation::Vertical;
  const std::string& text = layer.text;

  Context ctx{db, *cache_, {"Inter"}};
  Scratch& scratch = cache_->scratch;
  const TrimOnExit trim_on_exit{scratch};
  for (const std::string& f : db.fallback_families()) ctx.fallbacks.push_back(f);

  // Step 1: runs and resolved styles.
  const std::vector<TextRun> runs = layer.char_runs();
  const std::vector<ParagraphRun> para_runs = layer.paragraph_runs();
  std::vector<std::size_t> run_starts, para_starts;
  std::size_t pos = 0;
  for (const TextRun& r : runs) {
    run_starts.push_back(pos);
    pos += std::size_t(r.len);
    CharStyle s = r.style;
    // A PostScript name that no face of the family carries picks the family, weight and
    // slant it resolves to, when that resolution is exact or the family is unknown.
    if (s.postscript_name) {
      bool carried = false;
      for (const fonts::FaceInfo& f : db.faces(s.font_family))
        carried = carried || (f.postscript_name && *f.postscript_name == *s.postscript_name);
      if (!carried) {
        const fonts::ResolvedFont rf = db.resolve_postscript(*s.postscript_name);
        if (rf.exact || (!db.context().family(s.font_family) && db.context().family(rf.family))) {
          s.font_family = rf.family;
          s.weight = rf.weight;
          s.italic = rf.italic;
        }
      }
    }
    if (!db.context().family(s.font_family)) served::request(s.font_family);
    db.select_named_face(s);
    out.styles.push_back(std::move(s));
  }
  if (out.styles.empty()) {
    out.styles.push_back(layer.fallback_char_style());
    run_starts.push_back(0);
  }
  pos = 0;
  for (const ParagraphRun& r : para_runs) {
    para_starts.push_back(pos);
    pos += std::size_t(r.len);
  }
  std::vector<std::uint8_t> caps;
  std::vector<std::vector<std::string>> families;
  for (const CharStyle& s : out.styles) {
    caps.push_back(caps_mode(ctx, s));
    families.push_back(ctx.family_list(s));
  }
  // The face of each family of a run's list, looked up once a layout (the lookup hashes
  // the family name and picks the face by weight and slant, the same answer every time).
  std::vector<std::vector<std::pair<bool, const OpenFace*>>> family_faces(families.size());
  for (std::size_t r = 0; r < families.size(); ++r) family_faces[r].resize(families[r].size());
  auto family_face = [&](std::uint32_t run, std::size_t k) {
    auto& slot = family_faces[run][k];
    if (!slot.first) slot = {true, ctx.face_of(families[run][k], out.styles[run].weight, out.styles[run].italic)};
    return slot.second;
  };

  // Whether every kerning extra is zero: no style kerns optically or by a manual amount.
  bool extras_zero = true;
  for (const CharStyle& s : out.styles)
    extras_zero = extras_zero && s.kerning != Kerning::Optical && (s.kern == 0.0f || !std::isfinite(s.kern));
  const TextShape::Box* box = layer.shape.box();
  const float interval = box ? 36.0f * scale : 0.0f;
  float baseline = 0;
  bool first_line_of_layer = true;
  float prev_space_after = 0;
  std::map<const OpenFace*, std::map<float, FaceMetrics>> metrics_cache;
  // The last answer, asked again for most clusters of a line (map nodes do not move).
  const OpenFace* last_face = nullptr;
  float last_size = 0;
  const FaceMetrics* last_metrics = nullptr;
  auto metrics = [&](const OpenFace* f, float size) -> const FaceMetrics& {
    if (last_metrics && f == last_face && size == last_size) return *last_metrics;
    auto& per = metrics_cache[f];
    auto it = per.find(size);
    if (it == per.end()) it = per.emplace(size, metrics_of(*f->face, size)).first;
    last_face = f;
    last_size = size;
    last_metrics = &it->second;
    return it->second;
  };

  const auto paragraphs = split_paragraphs(text);
  for (std::size_t pi = 0; pi < paragraphs.size(); ++pi) {
    auto [pstart, pend] = paragraphs[pi];
    const ParagraphStyle pstyle =
        para_runs.empty() ? ParagraphStyle{} : para_runs[run_at(para_starts, pstart)].style;
    while (pend > pstart && (text[pend - 1] == '\n' || text[pend - 1] == '\r')) --pend;

    // Steps 4 and 5: the paragraph text with its direction mark, tabs, line breaks and caps.
    std::string ptext;
    std::size_t mark = 0;
    if (pstyle.direction == TextDirection::Ltr) ptext = "\xE2\x80\x8E";
    if (pstyle.direction == TextDirection::Rtl) ptext = "\xE2\x80\x8F";
    mark = ptext.size();
    std::vector<float>& size_of = scratch.size_of;  // per byte: a small-capitals size, or 0
    size_of.assign(mark, 0.0f);
    std::vector<std::uint8_t>& tab_at = scratch.tab_at;
    tab_at.assign(mark, 0);
    ptext.reserve(mark + (pend - pstart));
    size_of.reserve(mark + (pend - pstart));
    tab_at.reserve(mark + (pend - pstart));
    RunCursor char_run(run_starts);
    for (std::size_t i = pstart; i < pend;) {
      const std::uint32_t run = std::uint32_t(char_run.at(i));
      const CharStyle& s = out.styles[std::min<std::size_t>(run, out.styles.size() - 1)];
      const std::uint8_t mode = caps[std::min<std::size_t>(run, caps.size() - 1)];
      if (s.caps != Caps::AllCaps && mode != 2) {
        // Without capitals the text is copied as it is, at its own size, up to the run's
        // end (a character boundary) or the next tab or U+0003 (single bytes, never inside
        // a character).
        const std::size_t run_end = run + 1 < run_starts.size() ? run_starts[run + 1] : pend;
        std::size_t k = i;
        while (k < pend && k < run_end && text[k] != '\t' && text[k] != 0x03) ++k;
        if (k > i) {
          ptext.append(text, i, k - i);
          size_of.resize(size_of.size() + (k - i), 0.0f);
          tab_at.resize(tab_at.size() + (k - i), 0);
          i = k;
          continue;
        }
      }
      const auto [c, len] = decode_at(text, i);
      std::string piece(text.substr(i, len));
      float small = 0;
      bool tab = false;
      if (c == 0x03) {
        piece = "\n";
      } else if (c == '\t') {
        piece = " ";
        tab = true;
      } else if (s.caps == Caps::AllCaps || mode == 2) {
        std::string upper = c >= 'a' && c <= 'z' ? std::string(1, char(c - 32))
                            : c >= 0xB5 ? unicode::to_upper(piece) : piece;
        // Only a single character of the same UTF-8 length replaces it, so byte offsets
        // stay those of the layer text (U+00DF, whose upper case is "SS", stays).
        if (upper.size() == piece.size() && upper != piece && decode_at(upper, 0).second == upper.size()) {
          if (mode == 2) small = std::max(s.size_pt * scale, 0.01f) * 0.7f;
          piece = upper;
        }
      }
      ptext += piece;
      for (std::size_t k = 0; k < len; ++k) {
        size_of.push_back(small);
        tab_at.push_back(tab && k == 0 ? 1 : 0);
      }
      i += len;
    }
    served::request_for_text(std::string_view(ptext).substr(mark));
    auto to_layer = [&](std::size_t off) {
      const std::size_t o = off < mark ? 0 : off - mark;
      return std::min(pstart + o, pend);
    };
    // The run of every byte of the paragraph text, found once (the loops below ask per byte).
    std::vector<std::uint32_t>& run_by_byte = scratch.run_by_byte;
    run_by_byte.assign(ptext.size(), 0);
    RunCursor byte_run(run_starts);
    for (std::size_t b = 0; b < ptext.size(); ++b) run_by_byte[b] = std::uint32_t(byte_run.at(to_layer(b)));
    auto run_of = [&](std::size_t off) {
      return off < run_by_byte.size() ? run_by_byte[off] : std::uint32_t(run_at(run_starts, to_layer(off)));
    };

    // Font of each character: the first family of the list whose face maps it; spaces and
    // controls keep the face before them.
    // The choice for a run and a character is the same wherever they meet, so the last
    // choices are kept in a small table by character (a text repeats its characters).
    std::vector<const OpenFace*>& face_at = scratch.face_at;
    face_at.assign(ptext.size(), nullptr);
    const OpenFace* current = nullptr;
    struct Chosen {
      std::uint32_t run = UINT32_MAX;
      char32_t c = 0;
      const OpenFace* face = nullptr;
    };
    std::array<Chosen, 256> chosen_for{};
    for (std::size_t i = 0; i < ptext.size();) {
      const auto [c, len] = decode_at(ptext, i);
      const std::uint32_t run = run_of(i);
      const OpenFace* chosen = nullptr;
      const bool neutral = c < 0x21 || c == 0xA0 || (c >= 0x200B && c <= 0x200F);
      if (neutral && current) chosen = current;
      Chosen& memo = chosen_for[c & 0xFF];
      if (!chosen && memo.run == run && memo.c == c) chosen = memo.face;
      if (!chosen) {
        for (std::size_t k = 0; !chosen && k < families[run].size(); ++k) {
          const OpenFace* f = family_face(run, k);
          if (f && f->face->glyph(c)) chosen = f;
        }
        for (std::size_t k = 0; !chosen && k < families[run].size(); ++k) chosen = family_face(run, k);
        if (!chosen) chosen = ctx.face_of("Inter", 400, false);
        memo = {run, c, chosen};
      }
      current = chosen;
      for (std::size_t k = 0; k < len; ++k) face_at[i + k] = chosen;
      i += len;
    }

    // Shaping segments: equal run, face, direction, size and tab-ness.
    std::vector<std::vector<std::int16_t>> coord_lists(1);  // 0: the default instance
    std::vector<Cluster>& clusters = scratch.clusters;
    clusters.clear();
    clusters.reserve(ptext.size());
    std::vector<Glyph>& glyphs = scratch.glyphs;
    glyphs.clear();
    const auto vruns = visual_runs(ptext, pstyle.direction == TextDirection::Auto ? -1 : pstyle.direction == TextDirection::Rtl ? 1 : 0);
    std::vector<std::uint8_t>& class_at = scratch.class_at;
    class_at.assign(ptext.size(), 0);
    if (out.vertical) {
      for (std::size_t i = 0; i < ptext.size();) {
        const auto [c, len] = decode_at(ptext, i);
        for (std::size_t k = 0; k < len; ++k) class_at[i + k] = vertical_class(c);
        i += len;
      }
    }
    std::vector<std::uint8_t>& rtl_at = scratch.rtl_at;
    rtl_at.assign(ptext.size(), 0);
    for (const VisualRun& r : vruns) std::fill(rtl_at.begin() + std::ptrdiff_t(r.start), rtl_at.begin() + std::ptrdiff_t(r.end), r.rtl ? 1 : 0);
    for (std::size_t i = 0; i < ptext.size();) {
      std::size_t j = i + 1;
      const std::uint32_t run = run_of(i);
      while (j < ptext.size() && run_of(j) == run && face_at[j] == face_at[i] && rtl_at[j] == rtl_at[i] &&
             size_of[j] == size_of[i] && class_at[j] == class_at[i] && !tab_at[j] && !tab_at[i] && ptext[j] != '\n' && ptext[i] != '\n')
        ++j;
      // Keep whole characters together.
      while (j < ptext.size() && (static_cast<unsigned char>(ptext[j]) & 0xC0) == 0x80) ++j;
      const CharStyle& s = out.styles[run];
      const OpenFace* f = face_at[i];
      const float size = size_of[i] > 0 ? size_of[i] : std::max(finite_or(s.size_pt, 12.0f) * scale, 0.01f);
      const float g = s.horizontal_scale > 0 && std::isfinite(s.horizontal_scale) ? s.horizontal_scale : 1.0f;
      const float spacing = tab_at[i] ? interval : size * finite_or(s.tracking, 0.0f) / 1000.0f;
      auto features = feature_list(s, caps[run]);
      if (class_at[i] != 0) features.push_back({"vert", 1});
      ShapeRequest req;
      const std::string_view piece = std::string_view(ptext).substr(i, j - i);
      req.text = piece;
      req.size = size;
      req.features = features;
      req.direction = rtl_at[i] ? RunDirection::Rtl : RunDirection::Ltr;
      if (s.language) req.language = *s.language;
      const std::vector<std::int16_t> coords = f ? variation_coords(*f->face, s) : std::vector<std::int16_t>{};
      const std::vector<std::int32_t> coords32(coords.begin(), coords.end());
      req.coords = coords32;
      std::uint32_t coords_id = 0;
      if (!coords.empty()) {
        coords_id = std::uint32_t(coord_lists.size());
        coord_lists.push_back(coords);
      }
      std::vector<ShapedGlyph>& shaped = scratch.shaped;
      if (f)
        shape(*f->face, req, scratch.buffer(piece.size()), shaped);
      else
        shaped.clear();
      // Cluster starts in logical order, and the glyphs grouped by cluster (in their shaped
      // order within a cluster) with one sort.
      // HarfBuzz gives clusters ascending for left-to-right runs and descending for
      // right-to-left ones; those two orders are grouped in one pass, any other with a sort.
      const auto cluster_less = [&](std::size_t a, std::size_t b) { return shaped[a].cluster < shaped[b].cluster; };
      std::vector<std::size_t> by_cluster(shaped.size());
      for (std::size_t k = 0; k < shaped.size(); ++k) by_cluster[k] = k;
      bool ascending = true, descending = true;
      for (std::size_t k = 1; k < shaped.size(); ++k) {
        ascending = ascending && shaped[k - 1].cluster <= shaped[k].cluster;
        descending = descending && shaped[k - 1].cluster >= shaped[k].cluster;
      }
      if (!ascending && descending) {
        // The groups of equal clusters in reverse order, each in its shaped order.
        std::size_t out_k = 0;
        for (std::size_t end = shaped.size(); end > 0;) {
          std::size_t begin = end - 1;
          while (begin > 0 && shaped[begin - 1].cluster == shaped[end - 1].cluster) --begin;
          for (std::size_t k = begin; k < end; ++k) by_cluster[out_k++] = k;
          end = begin;
        }
      } else if (!ascending) {
        std::stable_sort(by_cluster.begin(), by_cluster.end(), cluster_less);
      }
      std::vector<std::uint32_t> starts;
      starts.reserve(shaped.size() + 1);
      starts.push_back(0);
      for (std::size_t k : by_cluster)
        if (shaped[k].cluster != starts.back()) starts.push_back(shaped[k].cluster);
      std::size_t next_glyph = 0;
      for (std::size_t k = 0; k < starts.size(); ++k) {
        // Made in place (the array holds room for a cluster a byte).
        Cluster& c = clusters.emplace_back();
        c.start = i + starts[k];
        c.end = k + 1 < starts.size() ? i + starts[k + 1] : j;
        c.run = run;
        c.face = f;
        c.size = size;
        c.rtl = rtl_at[i] != 0;
        c.tab = tab_at[i] != 0;
        c.first_char = decode_at(ptext, c.start).first;
        for (std::size_t b = c.start; b < c.end;) {
          const auto [ch, n] = decode_at(ptext, b);
          c.last_char = ch;
          b += n;
        }
        c.orientation = class_at[i];
        c.coords = coords_id;
        c.space = is_space(c.first_char) || c.tab;
        c.first_glyph = glyphs.size();
        for (; next_glyph < by_cluster.size() && shaped[by_cluster[next_glyph]].cluster == starts[k]; ++next_glyph) {
          const ShapedGlyph& sg = shaped[by_cluster[next_glyph]];
          glyphs.push_back({sg.id, sg.advance * g, sg.x_offset * g, sg.y_offset});
          c.glyphs_advance += sg.advance;
          ++c.glyph_count;
        }
        c.ignorable = c.first_char == 0x20 || c.first_char == 0xA0 || c.end <= mark || c.glyph_count == 0;
        c.advance = c.first_char == '\n' ? 0.0f : c.glyphs_advance * g + spacing;
      }
      i = j;
    }

    // Step 8: lines, greedy over the break opportunities.
    const float start_indent = scale * finite_or(pstyle.start_indent_pt, 0.0f);
    const float first_indent = scale * finite_or(pstyle.first_line_indent_pt, 0.0f);
    const float avail = box ? std::max((out.vertical ? box->height : box->width) - start_indent -
                                           scale * finite_or(pstyle.end_indent_pt, 0.0f), 1.0f)
                            : std::numeric_limits<float>::max();
    // The clusters ca..cb of a line in visual order: the line's text resolved alone. In a
    // paragraph where every line comes out as one run (uniformity), that run's direction
    // is all there is to ask.
    const int level = pstyle.direction == TextDirection::Rtl ? 1 : pstyle.direction == TextDirection::Ltr ? 0 : -1;
    const Uniformity uniform = uniformity(ptext, level);
    auto visual_order = [&](std::size_t ca, std::size_t cb) {
      std::vector<std::size_t> order;
      const std::size_t ba = ca < cb ? clusters[ca].start : 0, bb = ca < cb ? clusters[cb - 1].end : 0;
      const std::string_view line_text = std::string_view(ptext).substr(ba, bb - ba);
      if (uniform != Uniformity::Mixed) {
        if (line_text.empty()) return order;
        order.resize(cb - ca);
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = ca + k;
        if (piece_is_rtl(line_text, level, uniform)) std::reverse(order.begin(), order.end());
        return order;
      }
      for (const VisualRun& r : visual_runs(line_text, level)) {
        std::vector<std::size_t> ids;
        for (std::size_t k = ca; k < cb; ++k)
          if (clusters[k].start >= ba + r.start && clusters[k].start < ba + r.end) ids.push_back(k);
        if (r.rtl) std::reverse(ids.begin(), ids.end());
        order.insert(order.end(), ids.begin(), ids.end());
      }
      return order;
    };
    // The break opportunities, found once for every rebreak of the tab fitting.
    std::vector<BreakOpportunity>& breaks = scratch.breaks;
    scratch.breaker.breaks(ptext, breaks);
    using LineRanges = std::vector<std::pair<std::size_t, std::size_t>>;  // cluster index ranges
    auto break_lines = [&] {
      LineRanges line_ranges;
      // Cluster index ending at each byte offset.
      // The visible width from cluster a to b: their advances summed in order from a, the
      // trailing spaces left out. The running sums from the line's start are kept, so each
      // break extends them instead of summing the line again (the same additions in the
      // same order).
      std::vector<float>& sums = scratch.sums;
      sums.assign(clusters.size() + 1, 0.0f);
      std::size_t sums_from = 0, sums_to = 0;
      auto visible = [&](std::size_t a, std::size_t b) {
        while (b > a && clusters[b - 1].space) --b;
        if (a != sums_from || sums_to < a) {
          sums_from = sums_to = a;
          sums[a] = 0.0f;
        }
        for (; sums_to < b; ++sums_to) sums[sums_to + 1] = sums[sums_to] + clusters[sums_to].advance;
        return sums[b];
      };
      std::size_t line_start = 0, k = 0;
      std::optional<std::size_t> fitting;  // the last cluster end that fits
      for (const BreakOpportunity& b : breaks) {
        while (k < clusters.size() && clusters[k].end <= b.offset) ++k;
        const float width = (line_ranges.empty() ? avail - first_indent : avail);
        if (box && fitting && visible(line_start, k) > width) {
          line_ranges.emplace_back(line_start, *fitting);
          line_start = *fitting;
          fitting.reset();
        }
        fitting = k;
        if (b.mandatory && k < clusters.size()) {
          line_ranges.emplace_back(line_start, k);
          line_start = k;
          fitting.reset();
        }
      }
      if (line_start < clusters.size() || line_ranges.empty()) line_ranges.emplace_back(line_start, clusters.size());
      return line_ranges;
    };
    LineRanges line_ranges = break_lines();

    // Step 9: tabs of box text refitted. The lines were broken with every tab as wide as
    // the interval; each tab's width to its stop is measured on those lines, the tabs take
    // those widths and the lines are broken and measured again, until the widths change by
    // less than 0.01 (then those lines stand) or four rebreaks have not settled (then the
    // first lines stand, every tab as wide as the interval).
    std::vector<std::size_t> tabs;
    for (std::size_t k = 0; k < clusters.size(); ++k)
      if (clusters[k].tab) tabs.push_back(k);
    if (box && interval > 0 && !tabs.empty()) {
      auto measure = [&](const LineRanges& lines) {
        std::vector<float> width(clusters.size(), 0.0f);
        for (std::size_t li = 0; li < lines.size(); ++li) {
          float pen = start_indent + (li == 0 ? first_indent : 0.0f);
          for (std::size_t k : visual_order(lines[li].first, lines[li].second)) {
            if (clusters[k].tab) {
              const float target = next_stop(pen, interval);
              width[k] = target - pen;
              pen = target;
            } else {
              pen += clusters[k].advance;
            }
          }
        }
        return width;
      };
      std::vector<float> first_advance;
      for (std::size_t k : tabs) first_advance.push_back(clusters[k].advance);
      std::vector<float> widths = measure(line_ranges);
      bool settled = false;
      for (int rebuild = 0; rebuild < 4 && !settled; ++rebuild) {
        for (std::size_t k : tabs) clusters[k].advance = widths[k];
        LineRanges again = break_lines();
        const std::vector<float> next = measure(again);
        settled = true;
        for (std::size_t k : tabs) settled = settled && std::fabs(next[k] - widths[k]) < 0.01f;
        if (settled) line_ranges = std::move(again);
        widths = next;
      }
      if (!settled)
        for (std::size_t t = 0; t < tabs.size(); ++t) clusters[tabs[t]].advance = first_advance[t];
    }

    // Room for the paragraph's clusters and glyphs in the result at once, instead of
    // regrowing (copying and faulting in) the result's arrays step by step.
    reserve_more(out.clusters, clusters.size());
    reserve_more(out.glyphs, glyphs.size());

    // Steps 11 to 14 per line.
    const std::uint32_t para_run = run_of(mark);
    const CharStyle& pchar = out.styles[para_run];
    const float base_size = scale * finite_or(pchar.size_pt, 12.0f);
    bool first_of_paragraph = true;
    for (std::size_t li = 0; li < line_ranges.size(); ++li) {
      const auto [ca, cb] = line_ranges[li];
      const bool last_of_paragraph = li + 1 == line_ranges.size();
      // Visual order of the line's clusters.
      const std::vector<std::size_t> order = visual_order(ca, cb);
      // Metrics and leading.
      float ascent = 0, descent = 0, leading = 0, top = 0;
      bool any_run = false;
      for (std::size_t k : order) {
        const Cluster& c = clusters[k];
        if (!c.face || c.glyph_count == 0) continue;
        const FaceMetrics& m = metrics(c.face, c.size);
        ascent = std::max(ascent, m.ascent);
        descent = std::max(descent, m.descent);
        top = any_run ? std::max(top, m.top) : m.top;
        any_run = true;
        const CharStyle& s = out.styles[c.run];
        leading = std::max(leading, s.leading_pt ? *s.leading_pt * scale : finite_or(pstyle.auto_leading, 1.2f) * c.size);
      }
      if (out.vertical) {
        float half = 0;
        for (std::size_t k : order)
          if (clusters[k].glyph_count > 0) half = std::max(half, clusters[k].size / 2);
        ascent = descent = half > 0 ? half : base_size / 2;
      } else if (!(ascent > 0) && !(descent > 0)) {
        ascent = 0.8f * base_size;
        descent = 0.2f * base_size;
      }
      if (leading == 0)
        leading = scale * (pchar.leading_pt ? *pchar.leading_pt : finite_or(pstyle.auto_leading, 1.2f) * finite_or(pchar.size_pt, 12.0f));
      if (first_line_of_layer) {
        baseline = !box ? 0.0f : out.vertical ? ascent - (box->x + box->width) : box->y + (any_run ? top : ascent);
      } else {
        baseline += leading;
        if (first_of_paragraph) baseline += scale * (prev_space_after + finite_or(pstyle.space_before_pt, 0.0f));
      }
      if (box && !out.vertical && baseline + descent > box->y + box->height + 0.5f) return out;
      if (box && out.vertical && baseline + ascent > 0.5f - box->x) return out;

      // Step 12: kerning and tab extras. Without tabs on the line and without kerning in
      // any style every extra is zero and so is the growth (the loops would add zeros).
      const float indent = start_indent + (first_of_paragraph ? first_indent : 0.0f);
      std::vector<float> extra(order.size(), 0.0f);
      float growth = 0;
      bool tabbed = false;
      for (std::size_t k : order) tabbed = tabbed || clusters[k].tab;
      if (tabbed || !extras_zero) {
        for (std::size_t v = 0; v + 1 < order.size(); ++v) {
          const Cluster& c = clusters[order[v]];
          const Cluster& n = clusters[order[v + 1]];
          const CharStyle& s = out.styles[c.run];
          const CharStyle& ns = out.styles[n.run];
          float k = std::isfinite(s.kern) ? s.kern : 0.0f;
          if (s.kerning == Kerning::Optical && ns.kerning == Kerning::Optical && s.kern == 0 && ns.kern == 0 && !c.rtl &&
              !n.rtl && !c.ignorable && !n.ignorable && c.face && c.face == n.face && coord_lists[c.coords] == coord_lists[n.coords] &&
              std::fabs(c.size - n.size) < 0.001f && c.glyph_count > 0 && n.glyph_count > 0) {
            const auto value = cache_->optical.pair(c.face->blob->id(), c.face->blob->bytes(), c.face->face->index(), coord_lists[c.coords],
                                                    glyphs[c.first_glyph + c.glyph_count - 1].id, glyphs[n.first_glyph].id);
            if (value) {
              const float sp = s.size_pt;
              const float term = std::isfinite(sp) && sp > 0 ? 11.0f * std::log(95.0f / std::clamp(sp, 15.0f, 95.0f)) : 0.0f;
              k += *value + term;
            }
          }
          extra[v] = c.size * k / 1000.0f;
        }
        float pen = indent;
        for (std::size_t v = 0; v < order.size(); ++v) {
          const Cluster& c = clusters[order[v]];
          if (c.tab) extra[v] = next_stop(pen, interval) - pen - c.advance;
          pen += c.advance + extra[v];
        }
        // A tab followed by nothing but ignorable clusters, so one at or past the last
        // cluster that is not ignorable, adds no growth (found once, so that a line of many
        // tabs, all ignorable in point text, stays linear).
        std::size_t last_kept = 0;
        for (std::size_t v = 0; v < order.size(); ++v)
          if (!clusters[order[v]].ignorable) last_kept = v;
        for (std::size_t v = 0; v < order.size(); ++v)
          if (!(clusters[order[v]].tab && v >= last_kept)) growth += extra[v];
      }
      // Visible width: the engine advance without trailing white space (logical end).
      std::size_t vis_end = cb;
      while (vis_end > ca && clusters[vis_end - 1].space) --vis_end;
      float w = 0;
      std::size_t spaces = 0;
      for (std::size_t k = ca; k < vis_end; ++k) {
        w += clusters[k].advance;
        if (clusters[k].first_char == 0x20) ++spaces;
      }

      // Step 13: the line origin; the engine justifies every line but the last.
      const TextAlign align = pstyle.align;
      const bool justify = align == TextAlign::JustifyLeft || align == TextAlign::JustifyCenter ||
                           align == TextAlign::JustifyRight || align == TextAlign::JustifyAll;
      float x = 0;
      float space_extra = 0;
      const float line_avail = avail - (first_of_paragraph ? first_indent : 0.0f);
      if (box) {
        float offset = first_of_paragraph ? first_indent : 0.0f;
        if (align == TextAlign::Center) offset += (line_avail - w) / 2;
        if (align == TextAlign::Right) offset += line_avail - w;
        if (justify && !last_of_paragraph && spaces > 0 && line_avail > w) space_extra = (line_avail - w) / float(spaces);
        x = (out.vertical ? box->y : box->x) + start_indent + offset;
        if (align == TextAlign::Right) x -= growth;
        if (align == TextAlign::Center) x -= growth / 2;
        if (last_of_paragraph) {
          const float rest = line_avail - w - growth;
          if (align == TextAlign::JustifyRight) x += rest;
          if (align == TextAlign::JustifyCenter) x += rest / 2;
        }
      } else {
        if (align == TextAlign::Center || align == TextAlign::JustifyCenter) x = -(w + growth) / 2;
        else if (align == TextAlign::Right || align == TextAlign::JustifyRight) x = -(w + growth);
        else x = start_indent;
      }
      float spread = 0;
      std::size_t shown = 0;
      for (std::size_t k : order) shown += clusters[k].end > mark ? 1 : 0;
      if (box && align == TextAlign::JustifyAll && last_of_paragraph && shown >= 2) {
        const float leftover = line_avail - (w + growth);
        if (leftover > 0) spread = leftover / float(shown - 1);
      }

      // Step 14: output.
      const std::size_t line_index = out.lines.size();
      const OpenFace* run_face = nullptr;
      float run_size = -1;
      std::uint32_t run_style = UINT32_MAX;
      std::uint32_t face_index = 0;
      float cx = x;
      std::size_t shown_k = 0;
      float deco_start = 0;
      auto close_decorations = [&](float end_x) {
        if (!run_face || run_style == UINT32_MAX) return;
        const CharStyle& s = out.styles[run_style];
        const FaceMetrics& m = metrics(run_face, run_size);
        const float shift = finite_or(s.baseline_shift_pt, 0.0f) * scale;
        if (out.vertical) {
          // Along the column: underline on its right, strikethrough through its centre.
          if (s.underline) {
            const float t = std::max(m.underline_size, 1.0f);
            out.decorations.push_back({-(baseline - run_size / 2), deco_start, -(baseline - run_size / 2 - t), end_x, run_style});
          }
          if (s.strikethrough) {
            const float t = std::max(m.strike_size, 1.0f);
            out.decorations.push_back({-(baseline + t / 2), deco_start, -(baseline - t / 2), end_x, run_style});
          }
          return;
        }
        if (s.underline) {
          const float t = std::max(m.underline_size, 1.0f);
          const float y0 = baseline - m.underline_offset - shift;
          out.decorations.push_back({deco_start, y0, end_x, y0 + t, run_style});
        }
        if (s.strikethrough) {
          const float t = std::max(m.strike_size, 1.0f);
          const float y0 = baseline - m.strike_offset - shift;
          out.decorations.push_back({deco_start, y0, end_x, y0 + t, run_style});
        }
      };
      // Vertical lines: per glyph its advance, origin, centre offset and whether it stands
      // upright; per cluster its first and last character.
      struct VGlyph {
        float advance = 0, origin_y = 0, center_offset = 0;
        bool upright = false;
      };
      std::vector<VGlyph> vglyphs;
      std::vector<std::pair<char32_t, char32_t>> vchars;
      const std::size_t glyph_begin = out.glyphs.size(), cluster_begin = out.clusters.size();
      for (std::size_t v = 0; v < order.size(); ++v) {
        const Cluster& c = clusters[order[v]];
        if (c.end <= mark) continue;
        const float just = spread * float(shown_k) ;
        const float sx = cx + just;
        if (c.glyph_count > 0 && (c.face != run_face || c.size != run_size || c.run != run_style)) {
          close_decorations(sx);
          run_face = c.face;
          run_size = c.size;
          run_style = c.run;
          deco_start = sx;
          GlyphFace gf;
          gf.font = c.face->blob;
          gf.index = c.face->face->index();
          gf.size = c.size;
          gf.coords = coord_lists[c.coords];
          const CharStyle& s = out.styles[c.run];
          gf.embolden = s.weight >= 600 && c.face->weight <= 500;
          gf.skew = s.italic && !c.face->italic ? 14.0f : 0.0f;
          face_index = std::uint32_t(out.faces.size());
          out.faces.push_back(std::move(gf));
        }
        float gx = sx;
        for (std::size_t gi = 0; gi < c.glyph_count; ++gi) {
          const Glyph& g = glyphs[c.first_glyph + gi];
          out.glyphs.push_back({face_index, g.id, gx + g.x_offset, baseline - g.y_offset, c.run, 0});
          if (out.vertical) {
            const FaceMetrics& m = metrics(c.face, c.size);
            bool upright = c.orientation == 1;
            if (c.orientation == 2) {
              // Turned when vert found no vertical form: the glyph is a nominal one.
              bool nominal = false;
              for (std::size_t b = c.start; b < c.end; b += decode_at(ptext, b).second)
                nominal = nominal || c.face->face->glyph(decode_at(ptext, b).first) == g.id;
              upright = !nominal;
            }
            vglyphs.push_back({g.advance, upright ? vertical_origin(*c.face->face, g.id, c.size, m) : 0.0f,
                               (m.ascent - m.descent) / 2, upright});
          }
          gx += g.advance;
        }
        const float adv = c.advance + extra[v] + (c.first_char == 0x20 && order[v] < vis_end ? space_extra : 0.0f);
        out.clusters.push_back({to_layer(std::max(c.start, mark)), to_layer(c.end), line_index, sx, adv, c.rtl});
        if (out.vertical) vchars.emplace_back(c.first_char, c.last_char);
        cx += adv;
        ++shown_k;
      }
      close_decorations(cx + spread * float(shown_k > 0 ? shown_k - 1 : 0));
      LineInfo info;
      info.start = ca < cb ? to_layer(std::max(clusters[ca].start, mark)) : pstart;
      info.end = ca < cb ? to_layer(clusters[cb - 1].end) : pstart;
      // A line broken by U+0003 ends before it.
      if (info.end > info.start && text[info.end - 1] == 0x03) --info.end;
      info.paragraph = pi;
      info.baseline = baseline;
      info.x = x;
      info.end_x = x + w + growth + space_extra * float(spaces) + (shown >= 2 ? spread * float(shown - 1) : 0.0f);
      info.ascent = ascent;
      info.descent = descent;
      if (out.vertical) {
        // Punctuation squeeze: each cluster moves back by the amounts of the pairs up to
        // and including the one that ends at it; each glyph with the last cluster at or
        // before it.
        std::vector<float> back(out.clusters.size() - cluster_begin, 0.0f);
        float total = 0;
        for (std::size_t k = 1; k < back.size(); ++k) {
          const ClusterInfo& a = out.clusters[cluster_begin + k - 1];
          const ClusterInfo& b = out.clusters[cluster_begin + k];
          const char32_t pc = vchars[k - 1].second, nc = vchars[k].first;
          float amount = 0;
          if (!a.rtl && !b.rtl) {
            if (closing(pc) && (opening(nc) || closing(nc))) amount = a.advance / 2;
            else if (opening(pc) && opening(nc)) amount = b.advance / 2;
          }
          total += amount;
          back[k] = total;
        }
        for (std::size_t gi = glyph_begin; gi < out.glyphs.size(); ++gi) {
          float shift = 0;
          for (std::size_t k = 0; k < back.size(); ++k)
            if (out.clusters[cluster_begin + k].x <= out.glyphs[gi].x + 0.001f) shift = back[k];
          out.glyphs[gi].x -= shift;
        }
        for (std::size_t k = 0; k < back.size(); ++k) out.clusters[cluster_begin + k].x -= back[k];
        info.end_x -= total;
        // Turning: layout point (x, y) is shown at (−y, x).
        for (std::size_t gi = glyph_begin; gi < out.glyphs.size(); ++gi) {
          PlacedGlyph& g = out.glyphs[gi];
          const VGlyph& vg = vglyphs[gi - glyph_begin];
          const float old_x = g.x, old_y = g.y;
          if (vg.upright) {
            g.x = -baseline - vg.advance / 2;
            g.y = old_x + vg.origin_y;
            g.orientation = 1;
          } else {
            g.x = -(old_y + vg.center_offset);
            g.y = old_x;
            g.orientation = 2;
          }
        }
      }
      out.lines.push_back(info);
      first_line_of_layer = false;
      first_of_paragraph = false;
    }
    prev_space_after = finite_or(pstyle.space_after_pt, 0.0f);
  }
  return out;
}

}  // namespace brevanto::text::layout
