// Reading manifest records whose 32-bit float fields must stay finite. A manifest record
// reads a number beyond the 32-bit float range (1e39) as an infinity and then refuses it,
// naming the field where it sits, rather than with the plain reader's message.
#pragma once

#include <string>
#include <string_view>

#include "base/fields.hpp"
#include "format/finite.hpp"

namespace brevanto::manifest {

// Reads `T` by its field list and refuses it when the finite-number check finds a value
// that is not finite: "number out of range at `path`", the path relative to the record
// ("opacity", "spot[1]", "color.c[0]").
template <class T>
record::Result<T> read_finite_fields(const json::Value& v, std::string_view name,
                                     const record::ReadOptions& o) {
  record::ReadOptions keep_overflow = o;
  keep_overflow.f32_overflow_to_infinity = true;
  auto r = record::read_fields<T>(v, name, keep_overflow);
  if (!r) return r;
  if (auto c = finite::check(*r); !c)
    return std::unexpected(record::custom("number out of range at `" + c.error().text() + "`"));
  return r;
}

}  // namespace brevanto::manifest
