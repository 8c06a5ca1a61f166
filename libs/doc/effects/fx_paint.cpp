/*
 * Converts the paint of a glow or stroke to and from JSON and debug text. Writer, reader and debug
 * printer all work from the same list of alternatives.
 */
#include "doc/effects/fx_paint.hpp"

#include <utility>

#include "base/fields.hpp"
#include "doc/effects/fx_alternative.hpp"
#include "color/color_records.hpp"

namespace brevanto::effects {

template <class Self, class V>
void FxPaint::Pattern::fields(Self& self, V& v) {
  v("name", self.name);
  v("id", self.id);
  v("scale", self.scale);
}

record::Result<FxPaint::Pattern> FxPaint::Pattern::deserialize(const json::Value& v,
                                                               const record::ReadOptions& o) {
  // The payload's form is checked before any field is read, so a form refused here is reported
  // ahead of a bad name, id or scale.
  if (auto st = fx::struct_variant_payload(v, o); !st)
    return std::unexpected(std::move(st.error()));
  return record::read_fields<Pattern>(v, "variant FxPaint::Pattern", o);
}

// The entries stand in the order of Kind. A type added to that variant needs its tag here too.
template <class V>
void FxPaint::alternatives(V& v) {
  // The colour follows the rules of the source.
  v.template newtype<Color>("Color");
  v.template newtype<Gradient>("Gradient");
  v.template struct_<Pattern>("Pattern");
}

void FxPaint::serialize(Sink& s) const { record::write_alternative<FxPaint>(s, value); }

record::Result<FxPaint> FxPaint::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return fx::read_wrapped_alternative<FxPaint>(v, "FxPaint", o);
}

void append_debug(std::string& out, const FxPaint& p) {
  record::append_debug_alternative<FxPaint>(out, p.value);
}

std::string to_string(const FxPaint& p) {
  std::string out;
  append_debug(out, p);
  return out;
}

}  // namespace brevanto::effects
