// The members every preference section record declares: field-wise equality, its field
// list (defined with the stored forms in the section family's .cpp) and its stored forms.
// The section records are plain structs whose member initialisers are the defaults.
#pragma once

#include <array>
#include <string_view>

#include "base/enum_table.hpp"
#include "base/record_fwd.hpp"

#define BREVANTO_PREFS_RECORD(T)                                                \
  bool operator==(const T&) const = default;                                   \
  template <class Self, class V>                                               \
  static void fields(Self& self, V& v);                                        \
  void serialize(Sink& s) const;                                               \
  static record::Result<T> deserialize(const json::Value& v,                   \
                                       const record::ReadOptions& o = {});
