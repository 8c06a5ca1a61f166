// The font parser: one face of a font file (a single sfnt font or a collection) opened
// from bytes, over HarfBuzz. It answers what the text engine asks of a font file: the face
// count of a collection, units per em, tables by tag, naming-table records, the character
// map, variation axes and named instances, advance widths and unhinted outlines drawn into
// a five-call sink at given normalised variation coordinates.
//
// Font files are outside input. `Face::open` checks the file's header and table directory
// before HarfBuzz sees them: zero-length or truncated data, a face index past the
// collection's directory, a collection count larger than the file, a table directory or a
// table record that reaches past the end of the data give no face. The tables' contents
// are read by HarfBuzz's sanitising readers and by the bounds-checked name reader here, so
// a malformed table gives fewer records, no mapping or an empty outline, never a fault.
//
// A face never copies the file's bytes: they must stay alive and unchanged while the face
// (or a copy of it, or an instance made from it) lives; the optional `owner` passed to
// `open` is held for that. Faces and instances are immutable and may be used from several
// threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct hb_face_t;
struct hb_font_t;

namespace brevanto::text::parser {

// An OpenType tag: four ASCII characters, the first in the high byte.
using Tag = std::uint32_t;
constexpr Tag make_tag(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}
// The tag as its four characters.
std::string tag_text(Tag t);

// Big-endian fields of font data at byte `at`, which the caller has checked to fit.
inline std::uint16_t read_be16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}
inline std::uint32_t read_be32(std::span<const std::uint8_t> d, std::size_t at) {
  return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) |
         d[at + 3];
}

// The faces in font data: a collection's count when its directory of face offsets fits in
// the data, 1 for a single font (sfnt versions 00 01 00 00, "true", "OTTO"), else 0.
std::uint32_t face_count(std::span<const std::uint8_t> data);

// One naming-table record whose text could be decoded (UTF-16BE for the Unicode and
// Windows platforms, Mac Roman for Macintosh Roman; other encodings are passed over).
struct NameRecord {
  std::uint16_t platform_id = 0;
  std::uint16_t encoding_id = 0;
  std::uint16_t language_id = 0;
  std::uint16_t name_id = 0;
  std::string text;  // UTF-8
  // A BCP 47 language tag: the record's language-tag record (naming table format 1), or
  // the tag of its Windows or Macintosh language id; absent when neither names one.
  std::optional<std::string> language;
  bool operator==(const NameRecord&) const = default;
};

struct CmapEntry {
  char32_t code_point = 0;
  std::uint32_t glyph = 0;
  bool operator==(const CmapEntry&) const = default;
};

// A variation axis in user units.
struct VariationAxis {
  Tag tag = 0;
  float min = 0, default_ = 0, max = 0;
  std::uint16_t name_id = 0;
  bool hidden = false;
  bool operator==(const VariationAxis&) const = default;
};

// A named instance: its subfamily name id, its PostScript name id when it has one, and its
// coordinates in user units, one per axis in axis order.
struct NamedInstance {
  std::uint16_t subfamily_name_id = 0;
  std::optional<std::uint16_t> postscript_name_id;
  std::vector<float> coords;
  bool operator==(const NamedInstance&) const = default;
};

// The receiver of a glyph outline. Coordinates are in the instance's scale (font units
// for the face's own calls), y up. Every contour begins with move_to and ends with close.
class OutlineSink {
 public:
  virtual ~OutlineSink() = default;
  virtual void move_to(float x, float y) = 0;
  virtual void line_to(float x, float y) = 0;
  virtual void quad_to(float cx, float cy, float x, float y) = 0;
  virtual void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) = 0;
  virtual void close() = 0;
};

class Instance;

class Face {
 public:
  // Face `index` of the data, or none when the data is not a font the checks above accept.
  static std::optional<Face> open(std::span<const std::uint8_t> data, std::uint32_t index,
                                  std::shared_ptr<const void> owner = {});

  Face(const Face&);
  Face& operator=(const Face&);
  Face(Face&&) noexcept;
  Face& operator=(Face&&) noexcept;
  ~Face();

  std::uint32_t index() const { return index_; }
  // The whole file's bytes (all faces of a collection).
  std::span<const std::uint8_t> data() const { return data_; }
  std::uint32_t units_per_em() const;
  std::uint32_t glyph_count() const;

  // The table's bytes (a view into the file), empty when the face has no such table.
  std::span<const std::uint8_t> table(Tag tag) const;
  bool has_table(Tag tag) const;

  // Every decodable naming-table record, in table order.
  std::vector<NameRecord> names() const;
  // The records of one name id, in table order.
  std::vector<NameRecord> names(std::uint16_t name_id) const;
  // The English record of a name id (Windows US English, else Macintosh English, else any
  // record whose language is English), else the first record; none when there is no record.
  std::optional<std::string> name(std::uint16_t name_id) const;

  // The glyph the preferred character map gives a code point (glyph 0 counts as none).
  std::optional<std::uint32_t> glyph(char32_t c) const;
  // Every mapping of the preferred character map with a glyph other than 0, by code point.
  std::vector<CmapEntry> cmap() const;

  std::vector<VariationAxis> axes() const;
  std::vector<NamedInstance> named_instances() const;
  // User-unit coordinates (one per axis; missing ones take the default) normalised to
  // -1..1 through the axis ranges and the 'avar' table.
  std::vector<float> normalize(std::span<const float> user_coords) const;

  // Font units at the default instance.
  float advance(std::uint32_t glyph) const;
  // The unhinted outline in font units at the default instance; false when the glyph has
  // no outline (the sink then saw nothing).
  bool outline(std::uint32_t glyph, OutlineSink& sink) const;

  // An instance at normalised coordinates (one per axis, -1..1; missing ones are 0) and a
  // scale: `units_per_em` maps to `size` (0: font units).
  Instance instance(std::span<const float> normalized, float size = 0) const;

  hb_face_t* hb() const { return face_; }
  // The default instance in font units (immutable, shared by every copy of the face):
  // shaping through it keeps HarfBuzz's per-font caches warm from one call to the next.
  hb_font_t* hb_font() const { return font_; }

 private:
  Face(hb_face_t* face, std::span<const std::uint8_t> data, std::uint32_t index, std::shared_ptr<const void> owner);
  hb_face_t* face_ = nullptr;
  hb_font_t* font_ = nullptr;  // the default instance in font units
  std::span<const std::uint8_t> data_;
  std::uint32_t index_ = 0;
  std::shared_ptr<const void> owner_;
};

// A face at variation coordinates and a scale.
class Instance {
 public:
  Instance(const Instance&);
  Instance& operator=(const Instance&);
  Instance(Instance&&) noexcept;
  Instance& operator=(Instance&&) noexcept;
  ~Instance();

  const Face& face() const { return face_; }
  float advance(std::uint32_t glyph) const;
  bool outline(std::uint32_t glyph, OutlineSink& sink) const;

 private:
  friend class Face;
  Instance(const Face& face, hb_font_t* font, float scale);
  Face face_;
  hb_font_t* font_ = nullptr;
  float scale_ = 1;
};

}  // namespace brevanto::text::parser
