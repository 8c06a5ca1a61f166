// The size of the shell tests' one virtual X server (testing::VirtualX::shared), which every
// test that opens an SDL window uses: SDL's video connects to the first server it meets and
// keeps that connection for the process's life, so those tests share one server whatever
// order they run in, alone, filtered or all in one process.
#pragma once

#include <cstdint>

namespace brevanto {

inline constexpr std::uint32_t kScreenWidth = 640, kScreenHeight = 480;

}  // namespace brevanto
