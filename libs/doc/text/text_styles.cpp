/*
 * Keeps the character and paragraph style sheets and works out the styles that follow from them. A
 * sheet holds a partial style as a JSON object, and laying it over a full style goes through JSON:
 * the style is written out, members are replaced and the whole is read back, so attributes obey
 * the same rules as stored styles. The resolve methods stack such layers, the override methods
 * take the difference between a style and its resolved sheets, and the restyle methods carry that
 * difference over to other sheets. The sheet id is kept apart from the attributes throughout.
 */
#include "doc/text/text_styles.hpp"

#include "base/fields.hpp"

#include <algorithm>
#include <utility>

namespace brevanto::text_styles {

namespace {

// An attribute object is read as any JSON object; its members are judged only when the
// object is laid over a style. Written as the object it is.
struct AttrsCodec {
  record::Status read(const json::Value& v, AttrObject& out, const record::ReadOptions&) const {
    const json::Object* o = v.if_object();
    if (!o) return std::unexpected(record::invalid_type(v, "a map"));
    // The object is copied whole, with unknown names and unsuitable values included.
    out = *o;
    return {};
  }
  void write(Sink& s, const AttrObject& attrs) const {
    s.begin_object();
    for (const auto& [key, value] : attrs) record::field(s, key, value);
    s.end_object();
  }
};

constexpr AttrsCodec kAttrs{};

}  // namespace

template <class Self, class V>
void CharacterStyleDef::fields(Self& self, V& v) {
  v.opt("id", self.id);
  v.opt("name", self.name);
  // One unknown name in a stored sheet does not stop it from loading, but the sheet then has no
  // effect at all, because lay passes over an object that apply_to refuses.
  v.opt_with("attrs", self.attrs, kAttrs);
}

void CharacterStyleDef::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<CharacterStyleDef> CharacterStyleDef::deserialize(const json::Value& v,
                                                                 const record::ReadOptions& o) {
  return record::read_fields<CharacterStyleDef>(v, "CharacterStyleDef", o);
}

template <class Self, class V>
void ParagraphStyleDef::fields(Self& self, V& v) {
  v.opt("id", self.id);
  v.opt("name", self.name);
  v.opt_with("para_attrs", self.para_attrs, kAttrs);
  v.opt_with("char_attrs", self.char_attrs, kAttrs);
}

void ParagraphStyleDef::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<ParagraphStyleDef> ParagraphStyleDef::deserialize(const json::Value& v,
                                                                 const record::ReadOptions& o) {
  return record::read_fields<ParagraphStyleDef>(v, "ParagraphStyleDef", o);
}

template <class Self, class V>
void TextStyles::fields(Self& self, V& v) {
  v.opt("character", self.character);
  v.opt("paragraph", self.paragraph);
  v.opt("basic", self.basic);
  v.opt("psd_raw", self.psd_raw);
}

void TextStyles::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<TextStyles> TextStyles::deserialize(const json::Value& v,
                                                   const record::ReadOptions& o) {
  return record::read_fields<TextStyles>(v, "TextStyles", o);
}

// ---- Attribute objects ------------------------------------------------------------------

namespace {

template <class Style>
AttrObject object_of(const Style& style) {
  json::Value v = record::to_value(style);
  AttrObject out = std::move(*v.if_object());
  // The sheet id says where a style comes from and is not an attribute. Left in, it would turn up
  // as an override in every comparison of styles with different sheets.
  out.erase("style_sheet");
  return out;
}

template <class Style>
const AttrObject& key_table() {
  // Built once for each style type, on first use. Only the keys matter; the default values are not
  // consulted.
  static const AttrObject table = object_of(Style{});
  return table;
}

// Gives a changed copy or an error message, never a partly changed style. base itself is not
// touched.
template <class Style>
std::expected<Style, std::string> apply_to(const Style& base, const AttrObject& attrs) {
  json::Value merged = record::to_value(base);
  json::Object& members = *merged.if_object();
  const AttrObject& table = key_table<Style>();
  // Every key is judged before any value.
  for (const auto& member : attrs) {
    // A sheet id among the attributes is neither an error nor applied; the result keeps the id of
    // base.
    if (member.first == "style_sheet") continue;
    if (!table.contains(member.first)) {
      std::string message = "unknown style attribute ";
      json::append_string(message, member.first);
      return std::unexpected(std::move(message));
    }
  }
  // Members are replaced whole, not merged: a "features" list in attrs takes the place of the list
  // in base. Fields that attrs does not name keep the value of base.
  for (const auto& [key, value] : attrs)
    if (key != "style_sheet") members[key] = value;
  auto read = Style::deserialize(merged);
  if (!read) return std::unexpected(read.error().message());
  return std::move(*read);
}

// Keeps the members of style whose written value differs from the reference. If only the size
// differs, 18 against 12, the result is {"size_pt": 18}. If style has automatic leading and the
// reference a fixed one, it is {"leading_pt": null}, which restores automatic leading when laid
// over again.
template <class Style>
AttrObject diff_of(const Style& style, const Style& reference) {
  const AttrObject a = object_of(style), b = object_of(reference);
  AttrObject out;
  for (const auto& [key, value] : a) {
    auto it = b.find(key);
    if (it == b.end() || !(it->second == value)) out.emplace(key, value);
  }
  return out;
}

// The style laid over with `attrs`, or left as it was when they do not apply. Only styles
// that are defaults or were read back by apply_to come here, so their floats are finite
// and an empty object, which would give them back unchanged, is passed over.
template <class Style>
void lay(Style& style, const AttrObject& attrs) {
  if (attrs.empty()) return;
  if (auto laid = apply_to(style, attrs)) style = std::move(*laid);
}

}  // namespace

AttrObject object(const text::CharStyle& style) { return object_of(style); }
AttrObject object(const text::ParagraphStyle& style) { return object_of(style); }

std::expected<text::CharStyle, std::string> apply_attrs(const text::CharStyle& base, const AttrObject& attrs) {
  return apply_to(base, attrs);
}
std::expected<text::ParagraphStyle, std::string> apply_attrs(const text::ParagraphStyle& base,
                                                             const AttrObject& attrs) {
  return apply_to(base, attrs);
}

template <class Style>
std::expected<void, std::string> validate(const AttrObject& attrs) {
  // Laying the attributes over a default style checks names and values in one go; the resulting
  // style is thrown away.
  auto r = apply_to(Style{}, attrs);
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}
// The template body is visible only in this source file, so callers elsewhere link against these
// two instantiations. Another style type would need its own line.
template std::expected<void, std::string> validate<text::CharStyle>(const AttrObject&);
template std::expected<void, std::string> validate<text::ParagraphStyle>(const AttrObject&);

AttrObject diff_attrs(const text::CharStyle& style, const text::CharStyle& reference) {
  return diff_of(style, reference);
}
AttrObject diff_attrs(const text::ParagraphStyle& style, const text::ParagraphStyle& reference) {
  return diff_of(style, reference);
}

// ---- Sheets -----------------------------------------------------------------------------

const CharacterStyleDef* TextStyles::find_character(std::uint32_t id) const {
  // The first match wins if an id occurs twice. The pointer refers into the list and is valid only
  // until the list changes.
  for (const CharacterStyleDef& d : character)
    if (d.id == id) return &d;
  return nullptr;
}

const ParagraphStyleDef* TextStyles::find_paragraph(std::uint32_t id) const {
  // Id 0 stands for the basic sheet before the list is searched, so an entry stored there with id
  // 0 is never found.
  if (id == 0) return &basic;
  for (const ParagraphStyleDef& d : paragraph)
    if (d.id == id) return &d;
  return nullptr;
}

std::string TextStyles::unique_name(StyleKind kind, std::string_view base) const {
  auto taken = [&](const std::string& name) {
    if (kind == StyleKind::Character)
      return std::any_of(character.begin(), character.end(), [&](const auto& d) { return d.name == name; });
    return std::any_of(paragraph.begin(), paragraph.end(), [&](const auto& d) { return d.name == name; });
  };
  // The lists are finite, so a free number is found within their length plus one.
  for (std::uint64_t n = 1;; ++n) {
    // Numbering starts at 1 and fills gaps: with "Heading 1" and "Heading 3" taken, the base
    // "Heading" gives "Heading 2". Only names of the same kind count.
    std::string candidate = std::string(base) + " " + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

text::ParagraphStyle TextStyles::resolve_para(std::optional<std::uint32_t> para) const {
  text::ParagraphStyle style;
  lay(style, basic.para_attrs);
  // The basic attributes are already laid, so id 0 needs no second layer. Like an absent or
  // unknown id, it leaves the result without a sheet id.
  const ParagraphStyleDef* sheet = para && *para != 0 ? find_paragraph(*para) : nullptr;
  if (sheet != nullptr) lay(style, sheet->para_attrs);
  style.style_sheet = sheet != nullptr ? para : std::nullopt;
  return style;
}

text::CharStyle TextStyles::resolve_char(std::optional<std::uint32_t> para, std::optional<std::uint32_t> chr,
                                         std::string_view family) const {
  text::CharStyle style;
  // The family goes in before any sheet, so that each later layer can replace it. The order is
  // basic, paragraph sheet, character sheet, and the last one to name an attribute wins.
  style.font_family = std::string(family);
  lay(style, basic.char_attrs);
  if (para && *para != 0)
    if (const ParagraphStyleDef* sheet = find_paragraph(*para)) lay(style, sheet->char_attrs);
  const CharacterStyleDef* sheet = chr ? find_character(*chr) : nullptr;
  if (sheet != nullptr) lay(style, sheet->attrs);
  style.style_sheet = sheet != nullptr ? chr : std::nullopt;
  return style;
}

// If the sheet of the style no longer exists, the comparison is with the basic style alone, and
// whatever the sheet had set counts as an override.
AttrObject TextStyles::para_overrides(const text::ParagraphStyle& style) const {
  return diff_attrs(style, resolve_para(style.style_sheet));
}

// Pass the family that the style was resolved with; a different one can make font_family appear as
// an override.
AttrObject TextStyles::char_overrides(const text::CharStyle& style, std::optional<std::uint32_t> para,
                                      std::string_view family) const {
  return diff_attrs(style, resolve_char(para, style.style_sheet, family));
}

text::ParagraphStyle TextStyles::restyle_para(const TextStyles& old, const text::ParagraphStyle& style,
                                              std::optional<std::uint32_t> para) const {
  // The difference must be taken against the old sheets. If the old sheet indents by 10 and the
  // style has indent 10 and space after 6, only the 6 is an override; with a new sheet indenting
  // by 20 the result has 20 and 6.
  const AttrObject overrides = old.para_overrides(style);
  text::ParagraphStyle out = resolve_para(para);
  const std::optional<std::uint32_t> sheet = out.style_sheet;
  lay(out, overrides);
  out.style_sheet = sheet;
  return out;
}

text::CharStyle TextStyles::restyle_char(const TextStyles& old, const text::CharStyle& style,
                                         std::optional<std::uint32_t> old_para, std::optional<std::uint32_t> new_para,
                                         std::optional<std::uint32_t> chr, std::string_view family) const {
  // A character style also depends on the sheet of its paragraph, hence the separate old and new
  // paragraph ids. The same family is used on both sides, so it does not count as a change by
  // itself.
  const AttrObject overrides = old.char_overrides(style, old_para, family);
  text::CharStyle out = resolve_char(new_para, chr, family);
  const std::optional<std::uint32_t> sheet = out.style_sheet;
  lay(out, overrides);
  out.style_sheet = sheet;
  return out;
}

}  // namespace brevanto::text_styles
