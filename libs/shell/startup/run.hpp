// The program's start-up sequence, from the logger to the window and back: the exit
// status of the process.
#pragma once

#include <cstdint>
#include <span>

namespace brevanto::startup {

// `icon_png` is the program's icon as a PNG file (none when empty).
int run_program(int argc, char** argv, std::span<const std::uint8_t> icon_png = {});

}  // namespace brevanto::startup
