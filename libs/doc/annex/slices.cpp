#include "doc/annex/slices.hpp"

#include "base/fields.hpp"
#include "doc/annex/slices_records.hpp"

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

}  // namespace brevanto::slices
