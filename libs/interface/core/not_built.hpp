// The one wording of everything the interface offers but this build cannot do yet: a tool,
// a menu row, a panel or a window says "<its name> is not available in this build", the
// words the commands that are not built answer with, so that the user meets one sentence
// wherever it is.
#pragma once

#include <string>
#include <string_view>

namespace brevanto::interface {

inline constexpr std::string_view kNotBuiltSuffix = " is not available in this build";

// "<what> is not available in this build".
inline std::string not_built(std::string_view what) {
  std::string out(what);
  out += kNotBuiltSuffix;
  return out;
}

}  // namespace brevanto::interface
