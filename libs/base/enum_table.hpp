// The table of stored names and labels of an enumeration without data, and the lookups
// over it. Kept apart from the record reader and writer so that code which only names
// enumeration values (debug text, labels shown to users) does not pull in the JSON module.
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace brevanto::record {

struct EnumEntry {
  std::string_view name;   // stored name, case-sensitive
  std::string_view label;  // text shown to users; may be empty
};

// Specialise for each enumeration:
//   template <> struct EnumInfo<ColorMode> {
//     static constexpr std::string_view type_name = "ColorMode";
//     static constexpr std::array<EnumEntry, 8> entries{{{"Bitmap", ""}, ...}};
//   };
// Entries are in variant order; the enum's underlying values are 0, 1, 2, ...
// The specialisation must be visible wherever the enumeration is written, read or named
// through these lookups.
template <class E>
struct EnumInfo;

template <class E>
concept Enumerated = std::is_enum_v<E> && requires {
  EnumInfo<E>::type_name;
  EnumInfo<E>::entries;
};

template <Enumerated E>
constexpr std::string_view name_of(E e) {
  return EnumInfo<E>::entries[static_cast<std::size_t>(e)].name;
}
template <Enumerated E>
constexpr std::string_view label_of(E e) {
  return EnumInfo<E>::entries[static_cast<std::size_t>(e)].label;
}
template <Enumerated E>
constexpr std::optional<E> from_name(std::string_view name) {
  const auto& es = EnumInfo<E>::entries;
  for (std::size_t i = 0; i < es.size(); ++i)
    if (es[i].name == name) return static_cast<E>(i);
  return std::nullopt;
}

}  // namespace brevanto::record
