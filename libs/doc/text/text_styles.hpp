// The document's named character and paragraph style sheets. A sheet stores its
// formatting as attribute objects: JSON objects keyed by the field names of CharStyle or
// ParagraphStyle, holding those fields in their JSON form, laid over the default style to
// give the sheet's effective style. Paragraph sheet id 0 is the Basic Paragraph, held
// outside the list and applied to every paragraph of the document.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "doc/text/text_model.hpp"

namespace brevanto::text_styles {

// An attribute object: keys in ascending byte order (a json::Object keeps them so).
using AttrObject = json::Object;

// ---- Attribute objects ------------------------------------------------------------------
// The key table of a style is the keys of `object` of its default: every field of its JSON
// form but `style_sheet`, which is a reference, not formatting, and is never an attribute.
// Values compare with JSON value equality: kinds apart (1 and 1.0 differ), floats by IEEE
// equality.

// The full attribute object of a style (floats as their exact double widening, NaN and
// infinities as null). Never fails.
AttrObject object(const text::CharStyle& style);
AttrObject object(const text::ParagraphStyle& style);

// `base` with `attrs` laid over it: each member replaces the field whole (colour and lists
// included), "style_sheet" passed over and the base's kept. Fails, with nothing changed,
// with "unknown style attribute \"{key}\"" for the first key outside the key table (before
// any value is judged), else with the style reader's message.
std::expected<text::CharStyle, std::string> apply_attrs(const text::CharStyle& base, const AttrObject& attrs);
std::expected<text::ParagraphStyle, std::string> apply_attrs(const text::ParagraphStyle& base,
                                                             const AttrObject& attrs);

// apply_attrs over the default style of `Style`, the result dropped.
template <class Style>
std::expected<void, std::string> validate(const AttrObject& attrs);

// The members of object(style) that object(reference) lacks or holds unequal.
AttrObject diff_attrs(const text::CharStyle& style, const text::CharStyle& reference);
AttrObject diff_attrs(const text::ParagraphStyle& style, const text::ParagraphStyle& reference);

enum class StyleKind : std::uint8_t { Character, Paragraph };

// The default font family every caller resolves character styles with.
inline constexpr std::string_view kDefaultFamily = "Inter";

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

  // Sheet look-ups: the first entry with the id; paragraph id 0 is `basic`.
  const CharacterStyleDef* find_character(std::uint32_t id) const;
  const ParagraphStyleDef* find_paragraph(std::uint32_t id) const;  // 0: basic

  // "{base} {n}" for the smallest n from 1 that no sheet of the kind is named.
  std::string unique_name(StyleKind kind, std::string_view base) const;

  // The effective styles of sheets, each sheet's attribute object laid over the layers
  // before it (a sheet whose object does not apply contributes nothing): the defaults,
  // the Basic Paragraph, the paragraph's sheet, then (characters) the run's sheet.
  // `style_sheet` names the sheet when it exists in its list (paragraphs: other than 0;
  // characters: the id given, once it names a sheet).
  text::ParagraphStyle resolve_para(std::optional<std::uint32_t> para) const;
  text::CharStyle resolve_char(std::optional<std::uint32_t> para, std::optional<std::uint32_t> chr,
                               std::string_view family) const;

  // What a style departs from its sheets' effective style by.
  AttrObject para_overrides(const text::ParagraphStyle& style) const;
  AttrObject char_overrides(const text::CharStyle& style, std::optional<std::uint32_t> para,
                            std::string_view family) const;

  // Called on the sheets after a change: the style's overrides against `old` laid over the
  // new sheets' effective style (the bare effective style when they do not apply).
  text::ParagraphStyle restyle_para(const TextStyles& old, const text::ParagraphStyle& style,
                                    std::optional<std::uint32_t> para) const;
  text::CharStyle restyle_char(const TextStyles& old, const text::CharStyle& style,
                               std::optional<std::uint32_t> old_para, std::optional<std::uint32_t> new_para,
                               std::optional<std::uint32_t> chr, std::string_view family) const;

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
