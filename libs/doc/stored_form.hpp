// Reading helpers of the document records' stored forms, now thin forwards to the shared
// record reader, which produces the same messages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"

namespace brevanto::stored_form {

// len is the number of elements found, not the number allowed.
inline record::Error too_many_elements(std::size_t len) {
  return record::invalid_length(len, record::kFewerElements);
}

template <class T, std::size_t N>
record::Status read_exact(const json::Value& v, std::array<T, N>& out) {
  return record::read(v, out);
}

// Reads each element into its own value-initialised T and stops at the first error. out is
// replaced only after the last element has been read, so a refused list leaves it as it was.
template <class T, class ReadElem>
record::Status read_list(const json::Value& v, std::vector<T>& out, ReadElem read_elem) {
  const json::Array* a = v.if_array();
  if (!a) return std::unexpected(record::invalid_type(v, "a sequence"));
  std::vector<T> r;
  r.reserve(a->size());
  for (const json::Value& e : *a) {
    T t{};
    if (auto st = read_elem(e, t); !st) return st;
    r.push_back(std::move(t));
  }
  out = std::move(r);
  return {};
}

inline record::Status read_count(const json::Value& v, std::uint64_t& out) {
  return record::read_count(v, out);
}

template <record::Enumerated E>
record::Status read_unit_enum(const json::Value& v, E& out) {
  return record::read(v, out);
}

// Nothing is returned here. The caller gets a Status from finish, so that call has to follow the
// last field.
template <class T, class ReadField>
void field_with(record::StructReader& r, std::string_view key, bool required, T& out,
                ReadField read_field) {
  if (required)
    r.req_with(key, out, read_field);
  else
    r.opt_with(key, out, read_field);
}

// The value and the count are accepted but not used; the result depends on the reader alone.
inline record::Status finish(record::StructReader& r, const json::Value&, std::size_t) {
  return r.finish();
}

}  // namespace brevanto::stored_form
