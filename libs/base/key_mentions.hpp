// The order in which a text mentions the keys of an object: for texts that name fields
// without being JSON themselves (a parameter notation, one section of a larger text).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace brevanto::json {

// The keys of `o` by the first position of each quoted key followed by a colon in `text`
// (ties and keys not mentioned, which come last, by key).
std::vector<std::string> keys_by_first_mention(const Object& o, std::string_view text);

}  // namespace brevanto::json
