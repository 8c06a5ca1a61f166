// The reading of the filter records (algo/filter/core/filter_records.hpp, ext_records.hpp)
// by the one parameter reader, and the tables of ids and setting readers generated from
// their lists.
#pragma once

#include <span>
#include <string_view>
#include <utility>

#include "algo/filter/core/filter_records.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::filters::records {

// A filter record read from the parameters by the one parameter reader. It never refuses:
// every field type of a filter record is taken or left at its default (a missing key, a
// value of another JSON type), and no record lists a field it cannot do without. Anything
// but an object reads as an object without members.
template <class P>
P read_record(const json::Value& params) {
  P p{};
  commands::ParamReader r(params, P::kId);
  P::fields(p, r);
  return p;
}

// One value under a key chosen by the caller, read as a field of a record by the same
// reader (the single-value readers filters::f, filters_ext::colour and the like).
template <class T>
struct OneField {
  static constexpr std::string_view kId = "filter";
  std::string_view key;
  T value;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(self.key, self.value);
  }
};

template <class T>
T read_one(const json::Value& params, std::string_view key, T fallback) {
  OneField<T> one{key, std::move(fallback)};
  commands::ParamReader r(params, OneField<T>::kId);
  OneField<T>::fields(one, r);
  return std::move(one.value);
}

// One row of a filter table generated from its records (filters.cpp, filters_ext.cpp):
// the command's id, the reading of its settings (read_record, then the record's settings),
// and the traits its record declares.
struct SettingsRow {
  std::string_view id;
  FilterParams (*read)(const json::Value& params) = nullptr;
  std::string_view preset_label{};  // a fixed-setting command's undo label, else empty
  bool tool_colours = false;        // paints with the session's colours (kToolColours)
};

template <class P>
constexpr SettingsRow settings_row(FilterParams (*read)(const json::Value& params)) {
  SettingsRow row{P::kId, read};
  if constexpr (is_preset<P>()) row.preset_label = P::kLabel;
  if constexpr (requires { P::kToolColours; }) row.tool_colours = P::kToolColours;
  return row;
}

// The row of `id` in a generated table, or null.
inline const SettingsRow* find_row(std::span<const SettingsRow> rows, std::string_view id) {
  for (const SettingsRow& row : rows)
    if (row.id == id) return &row;
  return nullptr;
}

}  // namespace brevanto::filters::records
