// Documents written at test time by the fixture writer (affinity_writer.py).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/testing/read_file.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto::affinity::testing {

// An existing file is reused, so the Python writer runs only when the path is missing. Its status
// is checked with EXPECT, not ASSERT, because ASSERT needs a void function; after a failed run the
// read still goes ahead.
inline std::vector<std::uint8_t> fixture(const std::string& name) {
  const auto path = brevanto::testing::process_temp_dir() / ("affinity-" + name + ".afdesign");
  if (!std::filesystem::exists(path)) {
    const auto run = brevanto::testing::run_tool({"/usr/bin/python3", BREVANTO_AFFINITY_WRITER, name, path.string()});
    EXPECT_EQ(run.status, 0) << name;
  }
  return brevanto::testing::read_file_bytes<std::vector<std::uint8_t>>(path);
}

}  // namespace brevanto::affinity::testing
