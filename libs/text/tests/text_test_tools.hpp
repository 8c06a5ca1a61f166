// What the text tests share: a font file's bytes, and the standard output of an oracle
// command (python3 with fonttools, hb-shape, fc-query) run through the shell.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/read_file.hpp"

namespace brevanto::text::test_tools {

// The file's bytes; empty when it cannot be read.
inline std::vector<std::uint8_t> read_all(const std::string& path) {
  return testing::read_file_bytes<std::vector<std::uint8_t>>(path);
}

// What the shell command writes on its standard output; empty when it cannot start.
inline std::string run(const std::string& cmd) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p.get())) out.append(buf, n);
  return out;
}

}  // namespace brevanto::text::test_tools
