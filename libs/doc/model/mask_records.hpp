// Writing and reading the stored forms of locks and label colours: the stored names of the
// label colours and the manifest's reader of them. Locks' serialize/deserialize
// members are declared in doc/model/mask.hpp without the JSON module and defined in
// mask.cpp.
#pragma once

#include <array>
#include <string_view>

#include "base/record.hpp"
#include "doc/model/mask.hpp"

namespace brevanto {

// Reads a label colour as a layer record of the native manifest holds it: besides the
// stored name and {"Red": null}, the one-key form with an empty object, {"Red": {}}, which
// that reader produces when it buffers the layer before decoding it. Everywhere else the
// generic reader applies (the name or {"Red": null} only).
record::Status read_buffered(const json::Value& v, LabelColor& out);

}  // namespace brevanto

template <>
struct brevanto::record::EnumInfo<brevanto::LabelColor> {
  static constexpr std::string_view type_name = "LabelColor";
  static constexpr std::array<EnumEntry, 12> entries{{
      {"None", ""},
      {"Red", ""},
      {"Orange", ""},
      {"Yellow", ""},
      {"Green", ""},
      {"Blue", ""},
      {"Violet", ""},
      {"Gray", ""},
      {"Seafoam", ""},
      {"Indigo", ""},
      {"Magenta", ""},
      {"Fuchsia", ""},
  }};
};
