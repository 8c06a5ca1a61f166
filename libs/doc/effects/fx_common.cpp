/*
 * Reads, writes and prints the settings shared by the effects, and supplies the checks and small
 * readers that the effect records call. The helpers return a status and fill an out parameter
 * where they read a value. What they accept, and how they word a refusal, can depend on whether
 * the input is buffered content.
 */
#include "doc/effects/fx_common.hpp"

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

record::Result<FxCommon> FxCommon::deserialize(const json::Value& v,
                                               const record::ReadOptions& o) {
  return record::read_fields<FxCommon>(v, "FxCommon", o);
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

record::Status struct_variant_payload(const json::Value& payload, const record::ReadOptions& o) {
  if (payload.is_object() || (o.buffered && payload.is_array())) return {};
  return std::unexpected(record::invalid_type(payload, "struct variant"));
}

record::Status read_xy(const json::Value& v, std::pair<float, float>& out,
                       const record::ReadOptions& o) {
  const json::Array* a = v.if_array();
  if (o.buffered && a && a->size() > 2) {
    // Locals take the two numbers, so out is left untouched on this path, which ends in an error
    // either way.
    float x = 0.0f;
    float y = 0.0f;
    // The elements are read before the length is refused, so a bad first element is reported ahead
    // of the surplus; three good numbers give "invalid length 3".
    if (auto st = record::read((*a)[0], x); !st) return st;
    if (auto st = record::read((*a)[1], y); !st) return st;
    return std::unexpected(record::invalid_length(a->size(), elements_in_sequence(2)));
  }
  // Value trees, non-arrays and arrays of up to two elements are left to the plain pair reader.
  return record::read(v, out);
}

record::Status read_value_color(const json::Value& v, Color& out) { return record::read(v, out); }

}  // namespace fx

}  // namespace brevanto::effects
