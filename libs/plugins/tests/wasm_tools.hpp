// The WebAssembly tools the interpreter's tests use as oracles and converters (wabt's
// wat2wasm, wast2json, spectest-interp and wasm-interp; clang with lld for C fixtures),
// found in the usual places, and a helper that assembles a text module.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/read_file.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto::testing {

// The tool's path in /usr/bin or /usr/local/bin, or none (scripts/setup installs them).
inline std::optional<std::filesystem::path> wasm_tool(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
    std::filesystem::path p = std::filesystem::path(dir) / name;
    std::error_code ec;
    if (std::filesystem::exists(p, ec)) return p;
  }
  return std::nullopt;
}

// The feature switches that keep wabt's tools to the WebAssembly 1.0 language.
inline const std::vector<std::string>& mvp_only_flags() {
  static const std::vector<std::string> flags = {
      "--disable-mutable-globals", "--disable-saturating-float-to-int",
      "--disable-sign-extension",  "--disable-simd",
      "--disable-multi-value",     "--disable-bulk-memory",
      "--disable-reference-types"};
  return flags;
}

// The feature switches that keep wabt's tools to what the interpreter accepts: WebAssembly
// 1.0 with sign extension, the saturating conversions, mutable globals and bulk memory.
inline const std::vector<std::string>& accepted_feature_flags() {
  static const std::vector<std::string> flags = {"--disable-simd", "--disable-multi-value",
                                                 "--disable-reference-types"};
  return flags;
}

// The binary of a text module, assembled by wat2wasm with the feature switches `flags`;
// empty when it fails (the error goes to `error`).
inline std::vector<std::uint8_t> assemble_with(const std::string& wat, const std::vector<std::string>& flags,
                                               std::string* error = nullptr);

// The same, keeping to WebAssembly 1.0.
inline std::vector<std::uint8_t> assemble(const std::string& wat, std::string* error = nullptr) {
  return assemble_with(wat, mvp_only_flags(), error);
}

inline std::vector<std::uint8_t> assemble_with(const std::string& wat, const std::vector<std::string>& flags,
                                               std::string* error) {
  auto tool = wasm_tool("wat2wasm");
  if (!tool) {
    if (error) *error = "wat2wasm not found (scripts/setup installs wabt)";
    return {};
  }
  TempDir dir("brevanto-wat");
  std::filesystem::path in = dir.path / "m.wat", out = dir.path / "m.wasm";
  {
    std::FILE* f = std::fopen(in.c_str(), "wb");
    if (f == nullptr) return {};
    std::fwrite(wat.data(), 1, wat.size(), f);
    std::fclose(f);
  }
  std::vector<std::string> argv = {tool->string()};
  for (const std::string& flag : flags) argv.push_back(flag);
  argv.insert(argv.end(), {in.string(), "-o", out.string()});
  ToolSetup setup;
  setup.errors = ToolErrors::WithOutput;
  ToolRun run = run_tool(argv, setup);
  if (run.status != 0) {
    if (error) *error = run.out;
    return {};
  }
  return read_file_bytes<std::vector<std::uint8_t>>(out);
}

}  // namespace brevanto::testing

namespace brevanto::testing {

// A plug-in compiled from the C source `source` by clang-19 for wasm32 with its default
// target features and the extra compiler `flags`, as the sample plug-ins' build.sh does;
// empty when the compiler fails (the error goes to `error`). Compiled once per test process.
inline std::vector<std::uint8_t> compiled_plugin(const std::filesystem::path& source, std::string* error = nullptr,
                                                 const std::vector<std::string>& flags = {}) {
  static std::map<std::string, std::vector<std::uint8_t>> cache;
  std::string key = source.string();
  for (const std::string& f : flags) key += " " + f;
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  auto clang = wasm_tool("clang-19");
  if (!clang) {
    if (error) *error = "clang-19 not found (scripts/setup installs it)";
    return {};
  }
  TempDir dir("brevanto-fixture");
  const std::filesystem::path out = dir.path / (source.stem().string() + ".wasm");
  ToolSetup setup;
  setup.errors = ToolErrors::WithOutput;
  std::vector<std::string> argv = {clang->string(), "--target=wasm32", "-nostdlib", "-O2", "-Wl,--no-entry"};
  argv.insert(argv.end(), flags.begin(), flags.end());
  argv.insert(argv.end(), {"-o", out.string(), source.string()});
  ToolRun run = run_tool(argv, setup);
  if (run.status != 0) {
    if (error) *error = run.out;
    return {};
  }
  auto bytes = read_file_bytes<std::vector<std::uint8_t>>(out);
  cache[key] = bytes;
  return bytes;
}

// A fixture plug-in (tests/fixtures/<name>.c) compiled so.
inline std::vector<std::uint8_t> fixture_plugin(const std::string& name, std::string* error = nullptr,
                                                const std::vector<std::string>& flags = {}) {
  return compiled_plugin(std::filesystem::path(BREVANTO_PLUGIN_FIXTURES) / (name + ".c"), error, flags);
}
}  // namespace brevanto::testing
