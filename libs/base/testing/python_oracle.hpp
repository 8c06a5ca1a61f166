// Runs a Python oracle script from a test without starting Python for every call: one
// server process per script for the life of the test process, started on the first call.
// The server (the small program below, run with `python3 -c`) compiles the script once and,
// for each request, runs it whole as __main__ with sys.argv set to the request's arguments,
// so the script needs no change and numpy and scipy are imported once. A request is the
// argument list, NUL-separated, ended by a newline; the answer is a line "STATUS BYTES"
// followed by BYTES of what the script printed. A `python3 -c` program is served the same
// way. The status is the one its own process would have exited with (sys.exit's code, 1
// after an uncaught exception); a script that cannot start, or a server that dies in the
// work, gives -1, as a killed process does. The work's standard input is /dev/null and what
// programs it starts write to standard output goes to standard error, so nothing but
// answers reaches the channel. Data still passes through files. The server keeps the
// environment and working folder of the first call. Closing the channel (at exit, or when
// the test process dies) ends the server.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <charconv>
#include <map>
#include <mutex>

#include "base/testing/run_tool.hpp"

namespace brevanto::testing {

namespace python_oracle_detail {

inline constexpr const char* kPython = "/usr/bin/python3";

inline constexpr const char* kServe = R"PY(
import io, os, socket, sys, traceback
if sys.argv[1] == "-c":
    script, code = "-c", compile(sys.argv[2], "<string>", "exec")
else:
    script = sys.argv[1]
    with open(script, "rb") as f:
        code = compile(f.read(), script, "exec")
    sys.path.insert(0, os.path.dirname(os.path.abspath(script)))
channel = socket.socket(fileno=os.dup(0))
null = os.open(os.devnull, os.O_RDONLY)
os.dup2(null, 0)
os.close(null)
os.dup2(2, 1)
for line in channel.makefile("rb"):
    line = line.rstrip(b"\n")
    sys.argv = [script] + ([os.fsdecode(a) for a in line.split(b"\0")] if line else [])
    sys.stdout = io.TextIOWrapper(io.BytesIO(), encoding="utf-8", errors="surrogateescape", write_through=True)
    work = {"__name__": "__main__", "__builtins__": __builtins__}
    if script != "-c":
        work["__file__"] = script
    try:
        exec(code, work)
        status = 0
    except SystemExit as e:
        if e.code is None:
            status = 0
        elif isinstance(e.code, int):
            status = e.code & 0xFF
        else:
            print(e.code, file=sys.stderr)
            status = 1
    except BaseException:
        traceback.print_exc()
        status = 1
    sys.stdout.flush()
    out, sys.stdout = sys.stdout.buffer.getvalue(), sys.__stdout__
    sys.stderr.flush()
    channel.sendall(b"%d %d\n" % (status, len(out)) + out)
)PY";

struct Server {
  pid_t pid = -1, owner = -1;
  int fd = -1;
  std::string buffered;  // what was read past the last answer (never anything, in practice)

  Server() = default;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server() { stop(); }

  bool running() const { return fd >= 0 && owner == ::getpid(); }

  bool start(const std::vector<std::string>& what, bool discard_errors) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (discard_errors) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(kPython), const_cast<char*>("-c"), const_cast<char*>(kServe)};
    for (const std::string& w : what) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid, kPython, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
      ::close(fds[0]);
      pid = -1;
      return false;
    }
    fd = fds[0];
    owner = ::getpid();
    buffered.clear();
    return true;
  }

  // Closes the channel and waits for the server to end. A child of a fork (a death test)
  // leaves its parent's server alone.
  void stop() {
    if (fd < 0) return;
    if (owner == ::getpid()) {
      ::close(fd);
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    fd = -1;
    pid = -1;
  }

  bool send_all(const std::string& s) {
    for (std::size_t done = 0; done < s.size();) {
      const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Reads until `buffered` holds `count` bytes, or (`line`) a newline.
  bool fill(std::size_t count, bool line = false) {
    char buf[4096];
    while (line ? buffered.find('\n') == std::string::npos : buffered.size() < count) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffered.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  // One request; none when the channel broke (the server died or never started).
  std::optional<ToolRun> ask(const std::vector<std::string>& args) {
    std::string request;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i > 0) request += '\0';
      request += args[i];
    }
    request += '\n';
    if (!send_all(request) || !fill(0, true)) return std::nullopt;
    const std::size_t eol = buffered.find('\n');
    ToolRun run;
    std::size_t bytes = 0;
    const char* p = buffered.data();
    const auto [mid, e1] = std::from_chars(p, p + eol, run.status);
    if (e1 != std::errc() || mid == p + eol) return std::nullopt;
    const auto [end, e2] = std::from_chars(mid + 1, p + eol, bytes);
    if (e2 != std::errc() || end != p + eol) return std::nullopt;
    buffered.erase(0, eol + 1);
    if (!fill(bytes)) return std::nullopt;
    run.out = buffered.substr(0, bytes);
    buffered.erase(0, bytes);
    return run;
  }
};

struct Servers {
  std::mutex mutex;
  std::map<std::string, Server> by_script;
  std::map<std::string, bool> modules;
};

inline Servers& servers() {
  static Servers s;
  return s;
}

}  // namespace python_oracle_detail

// Whether /usr/bin/python3 exists and imports `modules` (Python's import list, e.g.
// "numpy" or "scipy.ndimage"), asked once per test process.
inline bool python_has(const std::string& modules) {
  auto& s = python_oracle_detail::servers();
  const std::lock_guard lock(s.mutex);
  const auto known = s.modules.find(modules);
  if (known != s.modules.end()) return known->second;
  const bool has = std::filesystem::exists(python_oracle_detail::kPython) &&
                   run_tool({python_oracle_detail::kPython, "-c", "import " + modules},
                            {.errors = ToolErrors::Discarded})
                           .status == 0;
  return s.modules.emplace(modules, has).first->second;
}

namespace python_oracle_detail {

// One request to the server that runs `what` (a script's path, or "-c" and a program's
// text); `what` after the interpreter is also the command line of a process of its own.
inline ToolRun ask_server(const std::vector<std::string>& what, const std::vector<std::string>& args,
                          ToolErrors errors) {
  bool travels = errors != ToolErrors::WithOutput && args != std::vector<std::string>{""};
  for (const std::string& a : args) travels = travels && a.find_first_of(std::string_view("\n\0", 2)) == std::string::npos;
  if (!travels) {
    std::vector<std::string> argv{kPython};
    argv.insert(argv.end(), what.begin(), what.end());
    argv.insert(argv.end(), args.begin(), args.end());
    return run_tool(argv, {.errors = errors});
  }
  auto& s = servers();
  const std::lock_guard lock(s.mutex);
  std::string key = errors == ToolErrors::Discarded ? "quiet" : "loud";
  for (const std::string& w : what) (key += '\0') += w;
  Server& server = s.by_script[key];
  if (!server.running()) {
    server.fd = -1;  // a forked child's copy of its parent's channel is not its own
    if (!server.start(what, errors == ToolErrors::Discarded)) return {};
  }
  if (auto run = server.ask(args)) return *run;
  server.stop();  // the server died with the request: it reports as a killed process would
  return {};
}

}  // namespace python_oracle_detail

// What `python3 script args...` would give (status and standard output), from the script's
// server. Standard error is the test's own or discarded (WithOutput runs a process of its
// own). A server that died is started again for the next call; arguments that cannot
// travel on a line (a newline or NUL in one, or one empty argument, which the line cannot
// tell from none) run in a process of their own.
inline ToolRun python_oracle(const std::filesystem::path& script, const std::vector<std::string>& args,
                             ToolErrors errors = ToolErrors::Inherited) {
  return python_oracle_detail::ask_server({script.string()}, args, errors);
}

// The same for `python3 -c code args...`.
inline ToolRun python_code_oracle(const std::string& code, const std::vector<std::string>& args,
                                  ToolErrors errors = ToolErrors::Inherited) {
  return python_oracle_detail::ask_server({"-c", code}, args, errors);
}

}  // namespace brevanto::testing
