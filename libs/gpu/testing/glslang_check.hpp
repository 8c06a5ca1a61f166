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
// the validator is missing (the caller skips with that reason). The validator checks each
// file it is given on its own (no link between them), so one run over every stage passes
// exactly when each stage passes alone; only when that run fails (or for a single stage)
// is each stage run alone, to tell which ones the validator refused and with what.
inline std::optional<std::vector<std::string>> glslang_failures(const std::vector<gpu::CompiledStage>& stages) {
  if (!std::filesystem::exists(kGlslangValidator)) return std::nullopt;
  TempDir dir("brevanto-glsl");
  std::vector<std::string> failures;
  std::vector<std::string> files;
  std::vector<const char*> exts;
  for (const gpu::CompiledStage& s : stages) {
    const char* ext = s.stage == gpu::ShaderStageVertex     ? ".vert"
                      : s.stage == gpu::ShaderStageFragment ? ".frag"
                                                            : ".comp";
    const std::filesystem::path file = dir.path / ("stage" + std::to_string(files.size()) + ext);
    std::ofstream(file) << s.source;
    files.push_back(file.string());
    exts.push_back(ext);
  }
  if (files.size() > 1) {
    std::vector<std::string> all{kGlslangValidator};
    all.insert(all.end(), files.begin(), files.end());
    if (run_tool(all, {.errors = ToolErrors::Discarded, .collect = false}).status == 0) return failures;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const ToolRun run = run_tool({kGlslangValidator, files[i]}, {.errors = ToolErrors::WithOutput});
    if (run.status != 0) failures.push_back(stages[i].label + " (" + exts[i] + "): " + run.out);
  }
  return failures;
}

}  // namespace brevanto::testing
