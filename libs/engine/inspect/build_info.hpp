// The one-line version text: "--version", the first start-up log line, the About box.
#pragma once

#include <string>
#include <string_view>

namespace brevanto::build_info {

inline constexpr std::string_view kVersion = "0.7.0";

// The version with the short source revision and the build date fixed when the program
// was built: "0.7.0 (1a2b3c4d5, 2026-10-11)", "0.7.0 (dev build)" without either.
std::string long_version();

// The same from given values: date and revision are trimmed of surrounding white space,
// the revision shortened to its first 9 characters.
std::string long_version_of(std::string_view version, std::string_view date,
                            std::string_view revision);

}  // namespace brevanto::build_info
