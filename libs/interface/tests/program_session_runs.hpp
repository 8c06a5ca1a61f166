// The commands the program logged running, as the end-to-end sessions read them back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace brevanto {
namespace program_session_test {

// The parameters of the last "<road><id> {...}" line of `log` ("tool runs ", "dialog runs ",
// "sizing runs ") written after log offset `from`; none when there is none, or its
// parameters do not read as JSON.
inline std::optional<json::Value> last_logged_run(const std::string& log, std::string_view road, std::string_view id,
                                                  std::size_t from) {
  const std::string key = std::string(road) + std::string(id) + " ";
  const std::size_t at = log.rfind(key);
  if (at == std::string::npos || at < from) return std::nullopt;
  const std::size_t start = at + key.size();
  auto v = json::parse(log.substr(start, log.find('\n', start) - start));
  if (!v) return std::nullopt;
  return *v;
}

}  // namespace program_session_test
}  // namespace brevanto
