// The program's start-up sequence, from the logger to the window and back: the exit
// status of the process.
#pragma once

namespace brevanto::startup {

int run_program(int argc, char** argv);

}  // namespace brevanto::startup
