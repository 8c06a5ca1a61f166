#include "doc/effects/fx_common.hpp"

#include <array>

#include "base/fields.hpp"
#include "color/blend_names.hpp"
#include "color/color_records.hpp"

namespace brevanto::effects {

// ---- FxCommon -------------------------------------------------------------------------

template <class Self, class V>
void FxCommon::fields(Self& self, V& v) {
  v("enabled", self.enabled);
  v("blend", self.blend);
  v("opacity", self.opacity);
}

void FxCommon::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<FxCommon> FxCommon::deserialize(const json::Value& v, ReadFrom from) {
  return record::read_fields<FxCommon>(v, "FxCommon", fx::options(from));
}

void append_debug(std::string& out, const FxCommon& c) {
  record::append_debug_fields(out, "FxCommon", c);
}

std::string to_string(const FxCommon& c) {
  std::string out;
  append_debug(out, c);
  return out;
}

// ---- Shared reading helpers ---------------------------------------------------------------

namespace fx {

std::string elements_in_sequence(std::size_t m) { return record::elements_in_sequence(m); }

record::Status finish(record::StructReader& r, const json::Value& v, std::size_t field_count,
                      ReadFrom from) {
  if (r.ok() && from == ReadFrom::Buffered) {
    if (const json::Array* a = v.if_array(); a && a->size() > field_count)
      return std::unexpected(record::invalid_length(a->size(), elements_in_sequence(field_count)));
  }
  return r.finish();
}

record::Error bare_newtype_variant() {
  return record::custom("invalid type: unit variant, expected newtype variant");
}

record::Error bare_struct_variant() {
  return record::custom("invalid type: unit variant, expected struct variant");
}

record::Status struct_variant_payload(const json::Value& payload, ReadFrom from) {
  if (payload.is_object() || (from == ReadFrom::Buffered && payload.is_array())) return {};
  return std::unexpected(record::invalid_type(payload, "struct variant"));
}

record::Status read_color(const json::Value& v, Color& out, ReadFrom from) {
  if (from == ReadFrom::Value) return record::read(v, out);
  Color c;
  record::StructReader r(v, "Color", 3);
  r.req_with("mode", c.mode, [](const json::Value& f, ColorMode& m) {
    return read_enum(f, m, ReadFrom::Buffered);
  });
  r.req_with("c", c.c, [](const json::Value& f, std::array<float, 4>& comps) {
    const json::Array* a = f.if_array();
    if (a && a->size() > 4) {
      // The four components are read first; the surplus is refused after them.
      std::array<float, 4> head{};
      for (std::size_t i = 0; i < 4; ++i)
        if (auto st = record::read((*a)[i], head[i]); !st) return st;
      return record::Status(
          std::unexpected(record::invalid_length(a->size(), elements_in_sequence(4))));
    }
    return record::read(f, comps);
  });
  r.req("alpha", c.alpha);
  if (auto st = finish(r, v, 3, from); !st) return st;
  out = c;
  return {};
}

void append_debug_f32(std::string& out, float v) { record::append_debug_f32(out, v); }

void append_debug_bool(std::string& out, bool v) { record::append_debug_bool(out, v); }

void append_debug_text(std::string& out, std::string_view text) {
  record::append_debug_text(out, text);
}

}  // namespace fx

}  // namespace brevanto::effects
