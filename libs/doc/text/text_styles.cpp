#include "doc/text/text_styles.hpp"

#include "base/fields.hpp"

#include <utility>

namespace brevanto::text_styles {

namespace {

// An attribute object is read as any JSON object; its members are judged only when the
// object is laid over a style. Written as the object it is.
struct AttrsCodec {
  record::Status read(const json::Value& v, AttrObject& out, const record::ReadOptions&) const {
    const json::Object* o = v.if_object();
    if (!o) return std::unexpected(record::invalid_type(v, "a map"));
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

}  // namespace brevanto::text_styles
