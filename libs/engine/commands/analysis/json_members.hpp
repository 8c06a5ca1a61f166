// The parameter record of a command that reads its JSON members by its own lenient rules
// (a value of another type counts as absent unless the command names an error for it):
// each listed key is kept as the JSON value given, so that the registry lists the keys,
// parameter forms offer them and the registry-wide fuzz test draws them, while the
// handler keeps reading the parameters itself. `Hidden` keys are read the same way but
// left out of the summary (a "dateTime" the summary never names).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "base/json.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::commands {

inline constexpr std::array<std::string_view, 0> kNoHiddenMembers{};

template <const auto& Keys, const auto& Hidden = kNoHiddenMembers>
struct JsonMembers {
  std::array<std::optional<json::Value>, std::size(Keys)> shown{};
  std::array<std::optional<json::Value>, std::size(Hidden)> unlisted{};
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    for (std::size_t i = 0; i < std::size(Keys); ++i) v.opt(commands::Param{.key = Keys[i]}, self.shown[i]);
    for (std::size_t i = 0; i < std::size(Hidden); ++i) v.hidden(Hidden[i], self.unlisted[i]);
  }
};

}  // namespace brevanto::commands
