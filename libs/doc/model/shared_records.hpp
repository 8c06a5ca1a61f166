// The record form of Shared<T>: the form of std::optional<T>, the value's own form or null
// when empty. Found by argument-dependent lookup from the record writer and reader.
#pragma once

#include <utility>

#include "base/record.hpp"
#include "doc/model/shared_record.hpp"

namespace brevanto {

template <class T>
void write(Sink& s, const Shared<T>& v) {
  if (v)
    record::write(s, *v);
  else
    s.null();
}

template <class T>
record::Status read(const json::Value& v, Shared<T>& out, const record::ReadOptions& o = {}) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T t{};
  if (auto st = record::read(v, t, o); !st) return st;
  out = std::move(t);
  return {};
}

}  // namespace brevanto
