// For tests: every shader stage a device compiled, checked by glslangValidator (from
// glslang-tools) with OpenGL semantics, each written to a file of its stage's extension.
// A library that compiles GLSL through the device builds its programs in a test and
// expects no failures here.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "gpu/device/device.hpp"

namespace brevanto::testing {

inline constexpr const char* kGlslangValidator = "/usr/bin/glslangValidator";

// One line per stage the validator refused ("label (stage): its output"); nothing when
// the validator is missing (the caller skips with that reason).
inline std::optional<std::vector<std::string>> glslang_failures(const std::vector<gpu::CompiledStage>& stages) {
  if (!std::filesystem::exists(kGlslangValidator)) return std::nullopt;
  TempDir dir("brevanto-glsl");
  std::vector<std::string> failures;
  int n = 0;
  for (const gpu::CompiledStage& s : stages) {
    const char* ext = s.stage == gpu::ShaderStageVertex     ? ".vert"
                      : s.stage == gpu::ShaderStageFragment ? ".frag"
                                                            : ".comp";
    const std::filesystem::path file = dir.path / ("stage" + std::to_string(n++) + ext);
    std::ofstream(file) << s.source;
    const ToolRun run = run_tool({kGlslangValidator, file.string()}, {.errors = ToolErrors::WithOutput});
    if (run.status != 0) failures.push_back(s.label + " (" + ext + "): " + run.out);
  }
  return failures;
}

}  // namespace brevanto::testing
