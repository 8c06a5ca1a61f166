// Reading manifest records whose 32-bit float fields must stay finite. The JSON reader
// turns a number beyond the 32-bit float range (1e39) into an infinity; a manifest record
// refuses it instead, naming the field where it sits.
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
  auto r = record::read_fields<T>(v, name, o);
  if (!r) return r;
  if (auto c = finite::check(*r); !c)
    return std::unexpected(record::custom("number out of range at `" + c.error().text() + "`"));
  return r;
}

}  // namespace brevanto::manifest
