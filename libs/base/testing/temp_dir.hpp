// A fresh folder under the system's temporary folder for one test, removed with everything
// in it when the test ends; and one for the whole test process.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace brevanto::testing {

struct TempDir {
  std::filesystem::path path;  // empty when the folder could not be made

  explicit TempDir(const std::string& prefix = "brevanto-test") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) != nullptr) path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// A folder of this test process's own, made on first use and removed at exit: the tests
// that name fixed files and folders put them here, so that two test processes at once (the
// shards of a test run, or two checkouts' runs) never write, read or remove each other's.
inline const std::filesystem::path& process_temp_dir() {
  static const TempDir dir("brevanto-tests");
  return dir.path;
}

}  // namespace brevanto::testing
