// Automation paths: a client's path checked by the relative-path rules and under a root.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "automation/workspace/paths.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view p(reinterpret_cast<const char*>(data), size);
  (void)brevanto::automation::workspace::relative_path(p);
  (void)brevanto::automation::workspace::request_path(p, std::filesystem::path("/root/a"));
  return 0;
}
