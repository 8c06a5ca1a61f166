// A fresh headless device for a test, or a skip with the reason when the machine has no
// EGL surfaceless platform or no OpenGL 4.5 core context.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "gpu/context/headless.hpp"

#define BREVANTO_HEADLESS_GPU_OR_SKIP(name)                                         \
  auto name##_made = ::brevanto::gpu::create_headless();                            \
  if (!name##_made) BREVANTO_TOOL_MISSING() << "no headless GPU (Mesa, which scripts/setup installs): " << name##_made.error().message(); \
  ::brevanto::gpu::Gpu& name = *name##_made

namespace brevanto::gpu_testing {

inline std::span<const std::byte> bytes_of(const std::vector<std::uint8_t>& v) {
  return std::as_bytes(std::span<const std::uint8_t>(v));
}

inline std::vector<std::uint8_t> to_u8(const std::vector<std::byte>& v) {
  std::vector<std::uint8_t> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = static_cast<std::uint8_t>(v[i]);
  return out;
}

}  // namespace brevanto::gpu_testing
