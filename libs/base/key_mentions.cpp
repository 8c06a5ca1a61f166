/*
 * Searches the text for each key and sorts the position and key pairs, so "b":1,"a":2 gives b,
 * then a.
 */
#include "base/key_mentions.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

namespace brevanto::json {

std::vector<std::string> keys_by_first_mention(const Object& o, std::string_view text) {
  std::vector<std::pair<std::size_t, std::string>> at;
  at.reserve(o.size());
  for (const auto& [key, value] : o) {
    // With both quotes and the colon, key id does not match inside "idx": or "grid":.
    const std::string quoted = "\"" + key + "\":";
    const std::size_t pos = text.find(quoted);
    at.emplace_back(pos == std::string_view::npos ? std::numeric_limits<std::size_t>::max() : pos, key);
  }
  std::sort(at.begin(), at.end());
  std::vector<std::string> out;
  out.reserve(at.size());
  for (auto& [pos, key] : at) out.push_back(std::move(key));
  return out;
}

}  // namespace brevanto::json
