// webpinfo's bitstream fields ("Base Q", "Filter level" and the like) of one WebP file, read
// for the writer's tests, with the tool's exit status under "status" and "verdict" "clean"
// when it detected no error (its whole output otherwise).
#pragma once

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "base/testing/run_tool.hpp"

namespace brevanto::webpinfo_fields {

inline constexpr const char* kWebpInfo = "/usr/bin/webpinfo";

inline std::map<std::string, std::string> bitstream(const std::filesystem::path& path) {
  const auto run = testing::run_tool({kWebpInfo, "-bitstream_info", path.string()}, {.errors = testing::ToolErrors::WithOutput});
  std::map<std::string, std::string> out;
  std::istringstream lines(run.out);
  const std::regex field(R"(^\s+([A-Za-z0-9 .]+):\s+(\S.*?)\s*$)");
  for (std::string line; std::getline(lines, line);)
    if (std::smatch m; std::regex_match(line, m, field)) out[m[1]] = m[2];
  out["status"] = std::to_string(run.status);
  out["verdict"] = run.out.find("No error detected.") != std::string::npos ? "clean" : run.out;
  return out;
}

}  // namespace brevanto::webpinfo_fields
