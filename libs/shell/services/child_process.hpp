// Child processes of the desktop services: a program started from an argument vector
// (never through a shell), with an environment that never carries the control token.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace brevanto::shell::child {

struct Outcome {
  bool started = false;
  std::string start_error;  // when not started
  int status = -1;          // the exit status; -1 when killed by a signal
  std::string out;          // standard output when captured
  bool timed_out = false;   // killed for running past RunOptions::timeout
};

// The inherited environment without BREVANTO_CONTROL_TOKEN.
std::vector<std::string> child_environment();

// The most standard output kept from a child; a child that writes more is killed.
inline constexpr std::size_t kMaxCapturedOutput = std::size_t{1} << 20;

// Runs argv[0] (looked up in PATH when it holds no slash) and waits for it. Standard input
// and error go to /dev/null; standard output is captured or discarded.
Outcome run(const std::vector<std::string>& argv, bool capture);

// The same with standard input read from a file and another limit on the captured output
// (a child that writes more is killed), and how long the child may run before it is
// killed (none: as long as it takes).
struct RunOptions {
  std::optional<std::string> stdin_file;
  std::size_t max_output = kMaxCapturedOutput;
  std::optional<std::chrono::milliseconds> timeout;
};
Outcome run(const std::vector<std::string>& argv, bool capture, const RunOptions& options);

// The program's full path when `name` is found in PATH.
std::optional<std::string> find_in_path(const std::string& name);

}  // namespace brevanto::shell::child
