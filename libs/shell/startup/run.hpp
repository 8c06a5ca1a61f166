// The program's start-up sequence, from the logger to the window and back: the exit
// status of the process.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "shell/window/window_run.hpp"

namespace brevanto::startup {

// What the program's composition root hands the start-up sequence.
struct StartupServices {
  // Makes the application the main window runs (empty: the window shows an empty frame).
  shell::ApplicationFactory application;
  // One line per service this build lacks, written to the log once it is open.
  std::vector<std::string> absent_services;
  // Whether this build answers control requests; without, --help says so.
  bool control_server = false;
  // The program's icon as a PNG file (none when empty).
  std::span<const std::uint8_t> icon_png;
  // Starts the text engine's font scan without waiting for it; called once, as soon as the
  // window exists (empty: nothing to start). Not earlier: the window system's start-up may
  // fork a helper (libdbus launching a session bus) that must not inherit the scan's
  // allocator and fontconfig locks mid-use.
  std::function<void()> start_font_scan;
};

int run_program(int argc, char** argv, const StartupServices& services);

}  // namespace brevanto::startup
