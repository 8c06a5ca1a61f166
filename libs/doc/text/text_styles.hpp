// The document's named character and paragraph style sheets. A sheet stores its
// formatting as attribute objects: JSON objects keyed by the field names of CharStyle or
// ParagraphStyle, holding those fields in their JSON form, laid over the default style to
// give the sheet's effective style. Paragraph sheet id 0 is the Basic Paragraph, held
// outside the list and applied to every paragraph of the document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"

namespace brevanto::text_styles {

// An attribute object: keys in ascending byte order (a json::Object keeps them so).
using AttrObject = json::Object;

// A character sheet.
struct CharacterStyleDef {
  std::uint32_t id = 0;  // among the character sheets; no reserved value
  std::string name;      // not a key: names need not be unique
  AttrObject attrs;

  // id, name bytes, attrs by JSON value equality.
  bool operator==(const CharacterStyleDef&) const = default;

  // {"id", "name", "attrs"}, every member written; on reading each may be missing (0, "",
  // {}). Array form of up to three values.
  void serialize(Sink& s) const;
  static record::Result<CharacterStyleDef> deserialize(const json::Value& v,
                                       const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// A paragraph sheet, with the character formatting of the paragraphs that use it.
struct ParagraphStyleDef {
  std::uint32_t id = 0;  // 0 is the Basic Paragraph
  std::string name;
  AttrObject para_attrs;
  AttrObject char_attrs;

  bool operator==(const ParagraphStyleDef&) const = default;

  // {"id", "name", "para_attrs", "char_attrs"}, every member written; on reading each may
  // be missing (0, "", {}, {}). Array form of up to four values.
  void serialize(Sink& s) const;
  static record::Result<ParagraphStyleDef> deserialize(const json::Value& v,
                                       const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

inline constexpr std::string_view kBasicParagraphName = "Basic Paragraph";

struct TextStyles {
  std::vector<CharacterStyleDef> character;  // in list order; the first of an id wins
  std::vector<ParagraphStyleDef> paragraph;  // the sheets other than the Basic Paragraph
  ParagraphStyleDef basic{0, std::string(kBasicParagraphName), {}, {}};
  std::optional<json::Value> psd_raw;        // retained PSD data, carried unchanged

  // Both lists in order, the Basic Paragraph, and psd_raw by JSON value equality.
  bool operator==(const TextStyles&) const = default;

  // {"character", "paragraph", "basic", "psd_raw"}, every member written (psd_raw null
  // when absent). On reading a missing member keeps its default (a missing "basic" is the
  // default Basic Paragraph; "basic": {} is a sheet with id 0 and an empty name); a null
  // psd_raw is absent. Array form of up to four values.
  void serialize(Sink& s) const;
  static record::Result<TextStyles> deserialize(const json::Value& v,
                                                const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

}  // namespace brevanto::text_styles
