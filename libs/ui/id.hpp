// Identifiers of widgets, areas and memory entries: the toolkit's 32-bit hashes, derived
// from a parent id and a salt the same way on every run, so that persisted memory keyed by
// them finds its entries again after a restart.
#pragma once

#include <cstdint>
#include <string_view>

namespace brevanto::ui {

struct Id {
  std::uint32_t value = 0;

  // An id from a salt alone (a top-level name such as "dock" or "text-field-menu").
  static Id from_salt(std::string_view salt);
  // A child id: this id with a text or numeric salt.
  Id with(std::string_view salt) const;
  Id with(std::uint64_t salt) const;
  bool operator==(const Id&) const = default;
  auto operator<=>(const Id&) const = default;
};

}  // namespace brevanto::ui

template <>
struct std::hash<brevanto::ui::Id> {
  std::size_t operator()(const brevanto::ui::Id& id) const noexcept { return id.value; }
};
