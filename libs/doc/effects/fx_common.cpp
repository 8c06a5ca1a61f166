#include "doc/effects/fx_common.hpp"

#include <array>
#include <cmath>

#include "color/blend_names.hpp"
#include "color/color_records.hpp"

namespace brevanto::effects {

// ---- FxCommon -------------------------------------------------------------------------

void FxCommon::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "enabled", enabled);
  record::field(s, "blend", blend);
  record::field(s, "opacity", opacity);
  s.end_object();
}

record::Result<FxCommon> FxCommon::deserialize(const json::Value& v, ReadFrom from) {
  FxCommon c;
  record::StructReader r(v, "FxCommon", 3);
  r.req("enabled", c.enabled);
  r.req_with("blend", c.blend,
             [from](const json::Value& f, BlendMode& out) { return fx::read_enum(f, out, from); });
  r.req("opacity", c.opacity);
  if (auto st = fx::finish(r, v, 3, from); !st) return std::unexpected(std::move(st.error()));
  return c;
}

void append_debug(std::string& out, const FxCommon& c) {
  out += "FxCommon { enabled: ";
  fx::append_debug_bool(out, c.enabled);
  out += ", blend: ";
  out += record::name_of(c.blend);
  out += ", opacity: ";
  fx::append_debug_f32(out, c.opacity);
  out += " }";
}

std::string to_string(const FxCommon& c) {
  std::string out;
  append_debug(out, c);
  return out;
}

// ---- Shared reading helpers ---------------------------------------------------------------

namespace fx {

std::string elements_in_sequence(std::size_t m) {
  return std::to_string(m) + (m == 1 ? " element in sequence" : " elements in sequence");
}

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

void append_debug_f32(std::string& out, float v) {
  if (std::isnan(v))
    out += "NaN";
  else if (std::isinf(v))
    out += v < 0 ? "-inf" : "inf";
  else
    json::append_f32(out, v);
}

void append_debug_bool(std::string& out, bool v) {
  out += v ? "true" : "false";
}

void append_debug_text(std::string& out, std::string_view text) {
  json::append_string(out, text);
}

}  // namespace fx

}  // namespace brevanto::effects
