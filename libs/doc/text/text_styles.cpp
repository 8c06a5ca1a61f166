#include "doc/text/text_styles.hpp"

#include "base/fields.hpp"

#include <utility>

namespace brevanto::text_styles {

namespace {

// An attribute object is read as any JSON object; its members are judged only when the
// object is laid over a style.
record::Status read_attrs(const json::Value& v, AttrObject& out) {
  const json::Object* o = v.if_object();
  if (!o) return std::unexpected(record::invalid_type(v, "a map"));
  out = *o;
  return {};
}

void write_attrs(Sink& s, const AttrObject& attrs) {
  s.begin_object();
  for (const auto& [key, value] : attrs) record::field(s, key, value);
  s.end_object();
}

}  // namespace

void CharacterStyleDef::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "id", id);
  record::field(s, "name", name);
  s.key("attrs");
  write_attrs(s, attrs);
  s.end_object();
}

record::Result<CharacterStyleDef> CharacterStyleDef::deserialize(const json::Value& v) {
  CharacterStyleDef d;
  record::StructReader r(v, "CharacterStyleDef", 3);
  r.opt("id", d.id).opt("name", d.name).opt_with("attrs", d.attrs, read_attrs);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return d;
}

void ParagraphStyleDef::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "id", id);
  record::field(s, "name", name);
  s.key("para_attrs");
  write_attrs(s, para_attrs);
  s.key("char_attrs");
  write_attrs(s, char_attrs);
  s.end_object();
}

record::Result<ParagraphStyleDef> ParagraphStyleDef::deserialize(const json::Value& v) {
  ParagraphStyleDef d;
  record::StructReader r(v, "ParagraphStyleDef", 4);
  r.opt("id", d.id)
      .opt("name", d.name)
      .opt_with("para_attrs", d.para_attrs, read_attrs)
      .opt_with("char_attrs", d.char_attrs, read_attrs);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return d;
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

}  // namespace brevanto::text_styles
