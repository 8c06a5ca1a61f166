/*
 * Checks the header and table directory of font bytes held in memory, hands them to HarfBuzz
 * without copying, and then answers queries from either HarfBuzz or direct reads of a table's
 * bytes. A Face holds one HarfBuzz font at its default coordinates, and an Instance holds another
 * at chosen coordinates, with a scale multiplied in afterwards. Both kinds measure and draw
 * through the same two helpers, and outline points pass through one shared callback set that
 * scales them on the way to the caller's sink. HarfBuzz handles are reference counted: copies take
 * a reference, moves leave null behind, and destructors skip null.
 */
#include "text/parser/face.hpp"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/utf8.hpp"

namespace brevanto::text::parser {

namespace {

// Used on a single font's first bytes and on the directory a collection entry points at. "ttcf" is
// left out, so an entry that leads to another collection header is refused.
bool parser_sfnt_version(std::uint32_t v) {
  return v == 0x00010000u || v == make_tag("true") || v == make_tag("OTTO");
}

// Whether the table directory at `at` and every table it lists lie inside the data.
bool parser_directory_fits(std::span<const std::uint8_t> d, std::uint64_t at) {
  // The size test must come first because read_be32 checks no bounds. `at` is 64-bit, so a file
  // offset near 2^32 plus 12 does not wrap.
  if (at + 12 > d.size() || !parser_sfnt_version(read_be32(d, at))) return false;
  const std::uint64_t tables = read_be16(d, at + 4);
  // The directory is a 12-byte header plus 16 bytes per table: ten tables at offset 0 need 172
  // bytes.
  if (tables == 0 || at + 12 + 16 * tables > d.size()) return false;
  for (std::uint64_t i = 0; i < tables; ++i) {
    const std::uint64_t rec = at + 12 + 16 * i;
    // Table offsets count from the start of the file, even inside a collection, so `at` is not
    // added. The 64-bit sum matters: offset 0xFFFFFFF0 with length 0x20 gives 0x100000010 and is
    // refused, where 32 bits would wrap to 0x10.
    const std::uint64_t offset = read_be32(d, rec + 8), length = read_be32(d, rec + 12);
    if (offset + length > d.size()) return false;
  }
  return true;
}

// The Macintosh Roman characters 0x80 to 0xFF.
constexpr char16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

// Decodes big-endian UTF-16 to UTF-8. An odd last byte is dropped, and a surrogate without its
// partner becomes U+FFFD, so bad text still yields a string.
std::string parser_utf16be(std::span<const std::uint8_t> s) {
  std::string out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    char32_t u = (char32_t{s[i]} << 8) | s[i + 1];
    // The i + 3 test makes sure a whole second unit exists. A high surrogate in the last unit
    // falls through to the branch below.
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < s.size()) {
      const char32_t lo = (char32_t{s[i + 2]} << 8) | s[i + 3];
      if (lo >= 0xDC00 && lo < 0xE000) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2 keeps the
        // low half from being decoded again.
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      } else {
        // `i` is not moved on here, so the unit after a lone high surrogate is decoded in its own
        // right.
        u = 0xFFFD;
      }
    } else if (u >= 0xD800 && u < 0xE000) {
      u = 0xFFFD;
    }
    utf8::append(out, u);
  }
  return out;
}

std::string parser_mac_roman(std::span<const std::uint8_t> s) {
  std::string out;
  // The table starts at byte 0x80, so 0x8A reads entry 10, U+00E4. Lower bytes are ASCII and map
  // to themselves.
  for (const std::uint8_t b : s) utf8::append(out, b < 0x80 ? char32_t{b} : char32_t{kMacRoman[b - 0x80]});
  return out;
}

// Windows primary language ids (the low ten bits of a language id) and their tags.
struct LangCode {
  std::uint16_t id;
  const char* tag;
};
// Consulted after kWindowsRegions has no entry for the full id, so these tags carry no region.
constexpr LangCode kWindowsLanguages[] = {
    {0x01, "ar"}, {0x02, "bg"}, {0x03, "ca"}, {0x04, "zh"}, {0x05, "cs"}, {0x06, "da"}, {0x07, "de"},
    {0x08, "el"}, {0x09, "en"}, {0x0A, "es"}, {0x0B, "fi"}, {0x0C, "fr"}, {0x0D, "he"}, {0x0E, "hu"},
    {0x0F, "is"}, {0x10, "it"}, {0x11, "ja"}, {0x12, "ko"}, {0x13, "nl"}, {0x14, "no"}, {0x15, "pl"},
    {0x16, "pt"}, {0x18, "ro"}, {0x19, "ru"}, {0x1A, "hr"}, {0x1B, "sk"}, {0x1C, "sq"}, {0x1D, "sv"},
    {0x1E, "th"}, {0x1F, "tr"}, {0x20, "ur"}, {0x21, "id"}, {0x22, "uk"}, {0x23, "be"}, {0x24, "sl"},
    {0x25, "et"}, {0x26, "lv"}, {0x27, "lt"}, {0x29, "fa"}, {0x2A, "vi"}, {0x2B, "hy"}, {0x2D, "eu"},
    {0x2F, "mk"}, {0x36, "af"}, {0x37, "ka"}, {0x39, "hi"}, {0x3E, "ms"}, {0x41, "sw"}, {0x45, "bn"},
    {0x46, "pa"}, {0x47, "gu"}, {0x48, "or"}, {0x49, "ta"}, {0x4A, "te"}, {0x4B, "kn"}, {0x4C, "ml"},
    {0x4E, "mr"}, {0x50, "mn"}, {0x51, "bo"}, {0x53, "km"}, {0x54, "lo"}, {0x55, "my"}, {0x5B, "si"},
    {0x5E, "am"}, {0x61, "ne"}};
// Full Windows language ids whose tag names a region the primary tag does not tell.
constexpr LangCode kWindowsRegions[] = {
    {0x0409, "en-US"}, {0x0809, "en-GB"}, {0x0404, "zh-TW"}, {0x0804, "zh-CN"}, {0x0C04, "zh-HK"},
    {0x1004, "zh-SG"}, {0x1404, "zh-MO"}, {0x0411, "ja-JP"}, {0x0412, "ko-KR"}, {0x0416, "pt-BR"},
    {0x0816, "pt-PT"}};
// Macintosh language ids.
constexpr LangCode kMacLanguages[] = {
    {0, "en"},  {1, "fr"},  {2, "de"},  {3, "it"},  {4, "nl"},  {5, "sv"},       {6, "es"},  {7, "da"},
    {8, "pt"},  {9, "no"},  {10, "he"}, {11, "ja"}, {12, "ar"}, {13, "fi"},      {14, "el"}, {15, "is"},
    {16, "mt"}, {17, "tr"}, {18, "hr"}, {19, "zh-Hant"}, {20, "ur"}, {21, "hi"}, {22, "th"}, {23, "ko"},
    {24, "lt"}, {25, "pl"}, {26, "hu"}, {27, "et"}, {28, "lv"}, {32, "ru"},      {33, "zh-Hans"}};

std::optional<std::string> parser_lang_of(std::span<const LangCode> table, std::uint16_t id) {
  for (const LangCode& c : table)
    if (c.id == id) return std::string(c.tag);
  return std::nullopt;
}

// A draw-funcs set forwarding to an OutlineSink scaled by a factor, built once.
struct SinkScale {
  // Borrowed for the length of one draw call; the struct itself sits on parser_outline's stack.
  OutlineSink* sink;
  float scale;
  // Set by the first move_to, and so tells whether the glyph had any contour.
  bool drew;
};

// The static's initialiser runs once even when several threads arrive together. The set is made
// immutable before it is returned and is kept for the life of the process, so callers must not
// destroy it.
hb_draw_funcs_t* parser_draw_funcs() {
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(
        f,
        [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
          auto* s = static_cast<SinkScale*>(d);
          s->drew = true;
          s->sink->move_to(x * s->scale, y * s->scale);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(
        f,
        [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
          auto* s = static_cast<SinkScale*>(d);
          s->sink->line_to(x * s->scale, y * s->scale);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(
        f,
        [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
          auto* s = static_cast<SinkScale*>(d);
          s->sink->quad_to(cx * s->scale, cy * s->scale, x * s->scale, y * s->scale);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(
        f,
        [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x, float y,
           void*) {
          auto* s = static_cast<SinkScale*>(d);
          s->sink->cubic_to(c1x * s->scale, c1y * s->scale, c2x * s->scale, c2y * s->scale, x * s->scale,
                            y * s->scale);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(
        f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, void*) { static_cast<SinkScale*>(d)->sink->close(); },
        nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

// A font at the face's units per em (HarfBuzz then reports font units), the instance's own
// scale applied on top.
hb_font_t* parser_make_font(hb_face_t* face, std::span<const float> normalized) {
  // The font takes its own reference to the face. The caller owns the returned font and must
  // release it with hb_font_destroy.
  hb_font_t* font = hb_font_create(face);
  const int upem = static_cast<int>(hb_face_get_upem(face));
  // HarfBuzz positions are integers. Scaling to units per em keeps them exact in font units, and a
  // small text size is multiplied in later as a float instead of being rounded here.
  hb_font_set_scale(font, upem, upem);
  if (!normalized.empty()) {
    const unsigned axes = hb_ot_var_get_axis_count(face);
    // One entry per axis of the face: axes the caller left out stay at 0, the default, and surplus
    // coordinates are ignored.
    std::vector<int> coords(axes, 0);
    for (std::size_t i = 0; i < axes && i < normalized.size(); ++i) {
      // Non-finite values are replaced before the clamp, since clamp would pass a NaN on to
      // lround, whose result is then unspecified.
      const float v = std::isfinite(normalized[i]) ? std::clamp(normalized[i], -1.0f, 1.0f) : 0.0f;
      // Converts to F2Dot14, where 0.5 becomes 8192 and 1.0 becomes 16384.
      coords[i] = static_cast<int>(std::lround(v * 16384.0f));
    }
    hb_font_set_var_coords_normalized(font, coords.data(), axes);
  }
  // Must follow the scale and coordinate calls, because HarfBuzz ignores setters on an immutable
  // font.
  hb_font_make_immutable(font);
  return font;
}

float parser_advance(hb_font_t* font, std::uint32_t glyph) {
  return static_cast<float>(hb_font_get_glyph_h_advance(font, glyph));
}

bool parser_outline(hb_font_t* font, std::uint32_t glyph, OutlineSink& sink, float scale) {
  SinkScale s{&sink, scale, false};
  // The callbacks run synchronously inside this call, so the pointer to the local `s` stays valid
  // throughout. A glyph with no contours, such as a space, leaves `drew` false.
  hb_font_get_glyph_shape(font, glyph, parser_draw_funcs(), &s);
  return s.drew;
}

}  // namespace

std::string tag_text(Tag t) {
  // The braces build a string from four chars, so a zero byte in the tag is kept and the length is
  // 4. 0x6E616D65 gives "name".
  return {static_cast<char>(t >> 24), static_cast<char>((t >> 16) & 0xFF), static_cast<char>((t >> 8) & 0xFF),
          static_cast<char>(t & 0xFF)};
}

std::uint32_t face_count(std::span<const std::uint8_t> d) {
  // Twelve bytes cover the version at 0 and a collection's count at 8, the two fields read below.
  if (d.size() < 12) return 0;
  if (read_be32(d, 0) == make_tag("ttcf")) {
    const std::uint64_t n = read_be32(d, 8);
    // A count of 2 needs 12 + 8 = 20 bytes. Accepting the count proves that each offset entry can
    // be read, which Face::open relies on; where the offsets lead is checked there.
    return 12 + 4 * n <= d.size() ? static_cast<std::uint32_t>(n) : 0;
  }
  // Looks at the version alone, so a count of 1 does not promise that Face::open succeeds.
  return parser_sfnt_version(read_be32(d, 0)) ? 1 : 0;
}

std::optional<Face> Face::open(std::span<const std::uint8_t> data, std::uint32_t index,
                               std::shared_ptr<const void> owner) {
  // HarfBuzz takes lengths as unsigned int.
  if (data.size() > std::numeric_limits<unsigned>::max() || index >= face_count(data)) return std::nullopt;
  // The index test above has proved that this entry lies inside the data: index 1 reads bytes 16
  // to 19. A single font has its directory at 0.
  const std::uint64_t directory = read_be32(data, 0) == make_tag("ttcf") ? read_be32(data, 12 + 4 * std::size_t{index}) : 0;
  if (!parser_directory_fits(data, directory)) return std::nullopt;
  // Read-only mode makes the blob point at the caller's bytes, and no destroy callback is given.
  // Their lifetime therefore rests on `owner` or on the caller.
  hb_blob_t* blob = hb_blob_create_or_fail(reinterpret_cast<const char*>(data.data()), static_cast<unsigned>(data.size()),
                                           HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  if (blob == nullptr) return std::nullopt;
  hb_face_t* face = hb_face_create(blob, index);
  // The face holds its own reference to the blob, so this one is dropped at once on both the
  // success and the failure path.
  hb_blob_destroy(blob);
  // HarfBuzz reports failure by returning its shared empty face, not null. A face that lists no
  // tables is refused as well.
  if (face == hb_face_get_empty() || hb_face_get_table_tags(face, 0, nullptr, nullptr) == 0) {
    hb_face_destroy(face);
    return std::nullopt;
  }
  hb_face_make_immutable(face);
  // The constructor takes over this function's reference to the face, so it is not destroyed here.
  return Face(face, data, index, std::move(owner));
}

Face::Face(hb_face_t* face, std::span<const std::uint8_t> data, std::uint32_t index, std::shared_ptr<const void> owner)
    : face_(face), font_(parser_make_font(face, {})), data_(data), index_(index), owner_(std::move(owner)) {}

// Copies share the same face, font and owner by reference count; no font data is parsed again.
Face::Face(const Face& o)
    : face_(hb_face_reference(o.face_)),
      font_(hb_font_reference(o.font_)),
      data_(o.data_),
      index_(o.index_),
      owner_(o.owner_) {}
Face& Face::operator=(const Face& o) {
  // The copy takes its references before the move assignment releases the old ones.
  if (this != &o) {
    Face copy(o);
    *this = std::move(copy);
  }
  return *this;
}
// The source keeps its span and index but has null handles, so it should then be assigned to or
// destroyed, not queried.
Face::Face(Face&& o) noexcept
    : face_(std::exchange(o.face_, nullptr)),
      font_(std::exchange(o.font_, nullptr)),
      data_(o.data_),
      index_(o.index_),
      owner_(std::move(o.owner_)) {}
Face& Face::operator=(Face&& o) noexcept {
  if (this != &o) {
    // The old handles go before owner_ is replaced below, because they point into the bytes that
    // the old owner may be keeping alive.
    if (font_) hb_font_destroy(font_);
    if (face_) hb_face_destroy(face_);
    face_ = std::exchange(o.face_, nullptr);
    font_ = std::exchange(o.font_, nullptr);
    data_ = o.data_;
    index_ = o.index_;
    owner_ = std::move(o.owner_);
  }
  return *this;
}
Face::~Face() {
  // owner_ is destroyed after this body runs, so the font bytes outlast the handles that refer to
  // them.
  if (font_) hb_font_destroy(font_);
  if (face_) hb_face_destroy(face_);
}

std::uint32_t Face::units_per_em() const { return hb_face_get_upem(face_); }
std::uint32_t Face::glyph_count() const { return hb_face_get_glyph_count(face_); }

std::span<const std::uint8_t> Face::table(Tag tag) const {
  // Returns a new reference, released below. A missing table comes back as an empty blob, so the
  // length stays 0 and the result is an empty span.
  hb_blob_t* t = hb_face_reference_table(face_, tag);
  unsigned length = 0;
  const char* bytes = hb_blob_get_data(t, &length);
  std::span<const std::uint8_t> out;
  // The table blob is a view into the file's bytes, which outlive it.
  if (bytes != nullptr && length > 0) out = {reinterpret_cast<const std::uint8_t*>(bytes), length};
  hb_blob_destroy(t);
  return out;
}

// A table that is listed with zero length counts as absent.
bool Face::has_table(Tag tag) const { return !table(tag).empty(); }

std::vector<NameRecord> Face::names() const {
  std::vector<NameRecord> out;
  const std::span<const std::uint8_t> t = table(make_tag("name"));
  // Six bytes hold the format, the record count and the storage offset. String offsets in the
  // records are relative to that storage offset.
  if (t.size() < 6) return out;
  const std::uint16_t format = read_be16(t, 0);
  const std::size_t count = read_be16(t, 2);
  const std::size_t storage = read_be16(t, 4);
  const std::size_t records_end = 6 + 12 * count;
  // A record array cut short by the end of the table gives no names at all, not the ones that
  // would fit.
  if (records_end > t.size()) return out;
  // Format 1 lists language-tag records after the name records.
  std::vector<std::string> lang_tags;
  if (format == 1 && records_end + 2 <= t.size()) {
    const std::size_t n = read_be16(t, records_end);
    for (std::size_t i = 0; i < n && records_end + 2 + 4 * (i + 1) <= t.size(); ++i) {
      const std::size_t at = records_end + 2 + 4 * i;
      const std::size_t len = read_be16(t, at), off = storage + read_be16(t, at + 2);
      // A tag whose bytes do not fit still takes a slot, as an empty string, so that later tags
      // keep the index that language ids refer to.
      lang_tags.push_back(off + len <= t.size() ? parser_utf16be(t.subspan(off, len)) : std::string());
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + 12 * i;
    NameRecord r;
    r.platform_id = read_be16(t, at);
    r.encoding_id = read_be16(t, at + 2);
    r.language_id = read_be16(t, at + 4);
    r.name_id = read_be16(t, at + 6);
    const std::size_t len = read_be16(t, at + 8), off = storage + read_be16(t, at + 10);
    // A string that runs past the table drops this record alone; the others are still read.
    if (off + len > t.size()) continue;
    const std::span<const std::uint8_t> s = t.subspan(off, len);
    if (r.platform_id == 0 || (r.platform_id == 3 && (r.encoding_id == 0 || r.encoding_id == 1 || r.encoding_id == 10)))
      r.text = parser_utf16be(s);
    else if (r.platform_id == 1 && r.encoding_id == 0)
      r.text = parser_mac_roman(s);
    else
      continue;
    // Ids from 0x8000 index the format 1 tags on any platform: 0x8001 picks lang_tags[1]. With no
    // usable tag there, the language stays absent and the id tables are not tried.
    if (r.language_id >= 0x8000) {
      const std::size_t k = r.language_id - 0x8000u;
      if (k < lang_tags.size() && !lang_tags[k].empty()) r.language = lang_tags[k];
    } else if (r.platform_id == 3) {
      // The full id goes first so that a region is kept: 0x0409 gives "en-US". 0x0C07 has no
      // region entry, and its low ten bits, 0x07, give "de".
      r.language = parser_lang_of(kWindowsRegions, r.language_id);
      if (!r.language) r.language = parser_lang_of(kWindowsLanguages, r.language_id & 0x3FF);
    } else if (r.platform_id == 1) {
      r.language = parser_lang_of(kMacLanguages, r.language_id);
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<NameRecord> Face::names(std::uint16_t name_id) const {
  // Decodes the whole naming table on each call, so a caller that needs many ids does better to
  // call names() once.
  std::vector<NameRecord> all = names();
  std::erase_if(all, [&](const NameRecord& r) { return r.name_id != name_id; });
  return all;
}

std::optional<std::string> Face::name(std::uint16_t name_id) const {
  const std::vector<NameRecord> all = names(name_id);
  if (all.empty()) return std::nullopt;
  // Separate passes make preference outrank table order: a Windows US English record at the end
  // beats a Macintosh one at the start.
  for (const NameRecord& r : all)
    if (r.platform_id == 3 && r.language_id == 0x0409) return r.text;
  for (const NameRecord& r : all)
    if (r.platform_id == 1 && r.language_id == 0) return r.text;
  for (const NameRecord& r : all)
    if (r.language && (*r.language == "en" || r.language->starts_with("en-"))) return r.text;
  return all.front().text;
}

std::optional<std::uint32_t> Face::glyph(char32_t c) const {
  hb_codepoint_t g = 0;
  // Glyph 0 is the missing-glyph shape, so a code point mapped to it is reported as unmapped.
  const bool found = hb_font_get_nominal_glyph(font_, c, &g) && g != 0;
  return found ? std::optional<std::uint32_t>(g) : std::nullopt;
}

std::vector<CmapEntry> Face::cmap() const {
  std::vector<CmapEntry> out;
  hb_set_t* set = hb_set_create();
  hb_face_collect_unicodes(face_, set);
  out.reserve(hb_set_get_population(set));
  // Starting from the invalid value makes hb_set_next return the smallest member first, then
  // ascend, which gives the code point order of the result.
  for (hb_codepoint_t c = HB_SET_VALUE_INVALID; hb_set_next(set, &c);) {
    hb_codepoint_t g = 0;
    if (hb_font_get_nominal_glyph(font_, c, &g) && g != 0) out.push_back({static_cast<char32_t>(c), g});
  }
  hb_set_destroy(set);
  return out;
}

std::vector<VariationAxis> Face::axes() const {
  unsigned n = hb_ot_var_get_axis_count(face_);
  // `n` is passed in as the capacity and comes back as the number of axes written, which is what
  // the loop below uses.
  std::vector<hb_ot_var_axis_info_t> infos(n);
  hb_ot_var_get_axis_infos(face_, 0, &n, infos.data());
  std::vector<VariationAxis> out;
  for (unsigned i = 0; i < n; ++i)
    out.push_back({infos[i].tag, infos[i].min_value, infos[i].default_value, infos[i].max_value,
                   static_cast<std::uint16_t>(infos[i].name_id), (infos[i].flags & HB_OT_VAR_AXIS_FLAG_HIDDEN) != 0});
  return out;
}

std::vector<NamedInstance> Face::named_instances() const {
  std::vector<NamedInstance> out;
  const unsigned count = hb_ot_var_get_named_instance_count(face_);
  const unsigned axes = hb_ot_var_get_axis_count(face_);
  for (unsigned i = 0; i < count; ++i) {
    NamedInstance inst;
    inst.subfamily_name_id = static_cast<std::uint16_t>(hb_ot_var_named_instance_get_subfamily_name_id(face_, i));
    const hb_ot_name_id_t ps = hb_ot_var_named_instance_get_postscript_name_id(face_, i);
    // HarfBuzz marks an instance without a PostScript name by this id; the optional then stays
    // empty.
    if (ps != HB_OT_NAME_ID_INVALID) inst.postscript_name_id = static_cast<std::uint16_t>(ps);
    inst.coords.assign(axes, 0.0f);
    unsigned n = axes;
    hb_ot_var_named_instance_get_design_coords(face_, i, &n, inst.coords.data());
    // `n` now holds how many coordinates were written, so unfilled entries are cut off.
    inst.coords.resize(n);
    out.push_back(std::move(inst));
  }
  return out;
}

std::vector<float> Face::normalize(std::span<const float> user_coords) const {
  const std::vector<VariationAxis> all = axes();
  std::vector<float> design(all.size());
  // A missing or non-finite coordinate takes the axis default, and coordinates beyond the last
  // axis are ignored.
  for (std::size_t i = 0; i < all.size(); ++i)
    design[i] = i < user_coords.size() && std::isfinite(user_coords[i]) ? user_coords[i] : all[i].default_;
  std::vector<int> normalized(all.size(), 0);
  if (!all.empty()) hb_ot_var_normalize_coords(face_, static_cast<unsigned>(all.size()), design.data(), normalized.data());
  std::vector<float> out(all.size());
  // HarfBuzz gives F2Dot14 integers, so 8192 becomes 0.5. parser_make_font multiplies by 16384
  // again, and the round trip is exact.
  for (std::size_t i = 0; i < all.size(); ++i) out[i] = static_cast<float>(normalized[i]) / 16384.0f;
  return out;
}

float Face::advance(std::uint32_t glyph) const { return parser_advance(font_, glyph); }

bool Face::outline(std::uint32_t glyph, OutlineSink& sink) const { return parser_outline(font_, glyph, sink, 1.0f); }

Instance Face::instance(std::span<const float> normalized, float size) const {
  const float upem = static_cast<float>(units_per_em());
  // Size 12 at 2048 units per em gives 0.005859375. A zero, negative, infinite or NaN size gives
  // 1, which leaves results in font units.
  const float scale = size > 0 && std::isfinite(size) && upem > 0 ? size / upem : 1.0f;
  return Instance(*this, parser_make_font(face_, normalized), scale);
}

// Takes over the reference to `font` and copies the Face, so an Instance can outlive the Face it
// was made from.
Instance::Instance(const Face& face, hb_font_t* font, float scale) : face_(face), font_(font), scale_(scale) {}
Instance::Instance(const Instance& o) : face_(o.face_), font_(hb_font_reference(o.font_)), scale_(o.scale_) {}
Instance& Instance::operator=(const Instance& o) {
  if (this != &o) {
    Instance copy(o);
    *this = std::move(copy);
  }
  return *this;
}
// The face is copied, not moved, so the source's face() still works afterwards; its font is null,
// so it can no longer measure or draw.
Instance::Instance(Instance&& o) noexcept : face_(o.face_), font_(std::exchange(o.font_, nullptr)), scale_(o.scale_) {}
Instance& Instance::operator=(Instance&& o) noexcept {
  if (this != &o) {
    if (font_) hb_font_destroy(font_);
    face_ = o.face_;
    font_ = std::exchange(o.font_, nullptr);
    scale_ = o.scale_;
  }
  return *this;
}
Instance::~Instance() {
  // face_ is destroyed after this body, so the face and the owner of its bytes outlast the font.
  if (font_) hb_font_destroy(font_);
}

float Instance::advance(std::uint32_t glyph) const {
  // The multiplication is done in floats: 1229 units at size 10 and 2048 units per em give about
  // 6.001, with the fraction kept.
  return parser_advance(font_, glyph) * scale_;
}

bool Instance::outline(std::uint32_t glyph, OutlineSink& sink) const { return parser_outline(font_, glyph, sink, scale_); }

}  // namespace brevanto::text::parser
