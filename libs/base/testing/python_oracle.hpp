// Runs a Python oracle script from a test without starting Python for every call: one
// server process for all the scripts of a folder (and one for all `python3 -c` programs)
// for the life of the test process, started on the first call, so numpy, scipy and OpenCV
// are imported once however many scripts use them. The server (the small program below, run
// with `python3 -c`) compiles each script once and, for each request, runs it whole as
// __main__ in fresh globals with sys.argv set to the request's arguments and sys.path
// starting with the script's folder, so the script needs no change. The scripts of a folder
// share the modules they import (their own helper modules among them, found in that
// folder), as two runs of one script do. A request is its length on a line, then the kind
// ('f' a script's path, 'c' a program's text), the script and the arguments, NUL-separated;
// the answer is a line "STATUS BYTES" followed by BYTES of what the script printed. The
// status is the one its own process would have exited with (sys.exit's code, 1 after an
// uncaught exception); a script that cannot be read or compiled, or a server that dies in
// the work, gives -1, as a killed process does. The work's standard input is /dev/null and
// what programs it starts write to standard output goes to standard error, so nothing but
// answers reaches the channel. Data still passes through files. A server runs in the
// environment and working folder it was started in; a call made in another environment or
// working folder (a test that set a variable first) gets a server of its own, so the work
// sees them as a process of its own would. Closing the channel (at exit, or when the test
// process dies) ends the server.
#pragma once

#include <spawn.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

#include "base/testing/run_tool.hpp"

namespace brevanto::testing {

namespace python_oracle_detail {

inline constexpr const char* kPython = "/usr/bin/python3";

inline constexpr const char* kServe = R"PY(
import io, os, socket, sys, traceback
channel = socket.socket(fileno=os.dup(0))
null = os.open(os.devnull, os.O_RDONLY)
os.dup2(null, 0)
os.close(null)
os.dup2(2, 1)
base_path = list(sys.path)
compiled = {}
requests = channel.makefile("rb")
while True:
    head = requests.readline()
    if not head:
        break
    fields = requests.read(int(head)).split(b"\0")
    kind, script, args = fields[0], os.fsdecode(fields[1]), [os.fsdecode(a) for a in fields[2:]]
    work = {"__name__": "__main__", "__builtins__": __builtins__}
    if kind == b"c":
        sys.argv, sys.path[:] = ["-c"] + args, base_path
    else:
        sys.argv, sys.path[:] = [script] + args, [os.path.dirname(os.path.abspath(script))] + base_path
        work["__file__"] = script
    code = compiled.get((kind, script))
    if code is None:
        try:
            if kind == b"c":
                code = compile(script, "<string>", "exec")
            else:
                with open(script, "rb") as f:
                    code = compile(f.read(), script, "exec")
        except BaseException:
            traceback.print_exc()
            sys.stderr.flush()
            channel.sendall(b"-1 0\n")
            continue
        compiled[(kind, script)] = code
    sys.stdout = io.TextIOWrapper(io.BytesIO(), encoding="utf-8", errors="surrogateescape", write_through=True)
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

  bool start(bool discard_errors) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (discard_errors) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(kPython), const_cast<char*>("-c"), const_cast<char*>(kServe)};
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

  // One request (`kind` 'f' with a script's path, 'c' with a program's text); none when the
  // channel broke (the server died or never started).
  std::optional<ToolRun> ask(char kind, const std::string& script, const std::vector<std::string>& args) {
    std::string fields(1, kind);
    (fields += '\0') += script;
    for (const std::string& a : args) (fields += '\0') += a;
    if (!send_all(std::to_string(fields.size()) + '\n' + fields) || !fill(0, true)) return std::nullopt;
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
  std::map<std::string, Server> by_folder;
  std::map<std::string, bool> modules;
};

inline Servers& servers() {
  static Servers s;
  return s;
}

// One request to the server of `script`'s folder (`kind` 'f'), or of every program's text
// (`kind` 'c', `script` the text); `python3 script args...` (or `python3 -c text args...`)
// is the command line of a process of its own.
inline ToolRun ask_server(char kind, const std::string& script, const std::vector<std::string>& args,
                          ToolErrors errors) {
  bool travels = errors != ToolErrors::WithOutput;
  for (const std::string& a : args) travels = travels && a.find('\0') == std::string::npos;
  if (!travels) {
    std::vector<std::string> argv{kPython};
    if (kind == 'c') argv.push_back("-c");
    argv.push_back(script);
    argv.insert(argv.end(), args.begin(), args.end());
    return run_tool(argv, {.errors = errors});
  }
  auto& s = servers();
  const std::lock_guard lock(s.mutex);
  std::string key = errors == ToolErrors::Discarded ? "quiet" : "loud";
  (key += '\0') += kind;
  if (kind == 'f') (key += '\0') += std::filesystem::absolute(script).parent_path().string();
  std::error_code cwd_error;
  (key += '\0') += std::filesystem::current_path(cwd_error).string();
  std::vector<std::string_view> variables;
  for (char** e = environ; *e != nullptr; ++e) variables.emplace_back(*e);
  std::sort(variables.begin(), variables.end());  // the same variables in another order are the same environment
  for (const std::string_view v : variables) (key += '\0') += v;
  Server& server = s.by_folder[key];
  if (!server.running()) {
    server.fd = -1;  // a forked child's copy of its parent's channel is not its own
    if (!server.start(errors == ToolErrors::Discarded)) return {};
  }
  if (auto run = server.ask(kind, script, args)) return *run;
  server.stop();  // the server died with the request: it reports as a killed process would
  return {};
}

}  // namespace python_oracle_detail

// Whether /usr/bin/python3 exists and imports `modules` (Python's import list, e.g.
// "numpy" or "scipy.ndimage"), asked once per test process of the server of programs' texts,
// so a module that several lists name is imported once.
inline bool python_has(const std::string& modules) {
  auto& s = python_oracle_detail::servers();
  {
    const std::lock_guard lock(s.mutex);
    const auto known = s.modules.find(modules);
    if (known != s.modules.end()) return known->second;
  }
  const bool has = std::filesystem::exists(python_oracle_detail::kPython) &&
                   python_oracle_detail::ask_server('c', "import " + modules, {}, ToolErrors::Discarded).status == 0;
  const std::lock_guard lock(s.mutex);
  return s.modules.emplace(modules, has).first->second;
}

// What `python3 script args...` would give (status and standard output), from the server of
// the script's folder. Standard error is the test's own or discarded (WithOutput runs a
// process of its own). A server that died is started again for the next call; an argument
// holding a NUL, which no command line can carry, goes to a process of its own as it is.
inline ToolRun python_oracle(const std::filesystem::path& script, const std::vector<std::string>& args,
                             ToolErrors errors = ToolErrors::Inherited) {
  return python_oracle_detail::ask_server('f', script.string(), args, errors);
}

// The same for `python3 -c code args...`.
inline ToolRun python_code_oracle(const std::string& code, const std::vector<std::string>& args,
                                  ToolErrors errors = ToolErrors::Inherited) {
  return python_oracle_detail::ask_server('c', code, args, errors);
}

}  // namespace brevanto::testing
