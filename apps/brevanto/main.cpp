// The Brevanto program: the start-up sequence of the application shell opens the main
// window and returns the process's exit status.
#include "shell/startup/run.hpp"

int main(int argc, char** argv) { return brevanto::startup::run_program(argc, argv); }
