#pragma once
// Reading an effect record that wraps a std::variant on its alternatives list (effects,
// effect paints, contours): the record itself names a null "null" whatever the wording of
// the read; its alternatives' settings follow the read's options.
#include <string_view>
#include <utility>

#include "base/fields.hpp"

namespace brevanto::effects::fx {

template <class W>
record::Result<W> read_wrapped_alternative(const json::Value& v, std::string_view type_name,
                                           const record::ReadOptions& o) {
  if (v.is_null()) return std::unexpected(record::invalid_type(v, "string or map"));
  auto r = record::read_alternative<W>(v, type_name, o);
  if (!r) return std::unexpected(std::move(r.error()));
  W w;
  w.value = std::move(*r);
  return w;
}

}  // namespace brevanto::effects::fx
