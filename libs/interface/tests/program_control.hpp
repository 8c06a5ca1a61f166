// Driving the real program by request, beside program_session.hpp: the program started
// under the virtual X server with a control port, a token file and a read and a write root
// in a scratch folder, and the shared Python client (data/control_client.py, the standard
// library only) sending requests and printing replies. Waits are on the program's own
// lines (its standard error, its log) and on the replies, never on a clock.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include "interface/tests/program_session.hpp"
#include "ui/docking/stored.hpp"

namespace brevanto {
namespace program_session_test {

// A loopback port that was free a moment ago (bound and released by the kernel's choice).
inline std::uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  ::close(fd);
  return ok ? ntohs(a.sin_port) : 0;
}

inline fs::path control_client_script() { return fs::path(BREVANTO_INTERFACE_TEST_DATA) / "control_client.py"; }

// The shared Python client kept running for one program (control_client.py --batches): each
// ask() is a batch that the client sends over a connection of its own, as a run of the
// one-shot client would, without a Python start and a fork of the test process per
// question (a menu walk asks some 1,500 times). Its standard streams are one end of a
// socket pair, so that a client that has ended makes a write fail rather than raise
// SIGPIPE. A client that has ended is started again at the next batch.
class ControlClient {
 public:
  ControlClient(std::uint16_t port, fs::path token_file) : port_(port), token_file_(std::move(token_file)) {}
  ~ControlClient() { stop(); }
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;

  // What the client printed for the batch `text` (request lines, each ending in a newline):
  // its replies, and the error text of what ended the batch, as the one-shot client's
  // standard output and standard error would hold them.
  std::string batch(const std::string& text) {
    if (fd_ < 0 && !start()) return "the control client did not start\n";
    const std::string head = std::to_string(std::count(text.begin(), text.end(), '\n')) + "\n";
    if (!send_all(head + text)) {
      stop();
      return {};
    }
    // Up to the separator line that ends the batch's output; what the client printed
    // before it ended, if it ended.
    for (;;) {
      if (const std::size_t end = pending_.find("\x1e\n"); end != std::string::npos &&
                                                             (end == 0 || pending_[end - 1] == '\n')) {
        std::string out = pending_.substr(0, end);
        pending_.erase(0, end + 2);
        return out;
      }
      char buf[1 << 16];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        std::string out = std::move(pending_);
        stop();
        return out;
      }
      pending_.append(buf, std::size_t(n));
    }
  }

 private:
  bool start() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    testing::ChildSetup child;
    child.in = child.out = child.err = testing::ChildStream::descriptor(pair[1]);
    const std::vector<std::string> argv{"/usr/bin/python3", control_client_script().string(), "--batches",
                                        std::to_string(port_), token_file_.string()};
    int error = 0;
    const pid_t pid = testing::spawn_bound_child(argv, child, error);
    ::close(pair[1]);
    if (pid <= 0) {
      ::close(pair[0]);
      return false;
    }
    pid_ = pid, fd_ = pair[0], owner_ = ::getpid();
    pending_.clear();
    return true;
  }
  bool send_all(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      at += std::size_t(n);
    }
    return true;
  }
  // Ends the client (its input closed, then killed, as it holds no state worth a goodbye)
  // and reaps it; a child of a fork (a death test's) leaves its parent's client alone.
  void stop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_.clear();
    if (pid_ <= 0 || ::getpid() != owner_) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
  }

  std::uint16_t port_;
  fs::path token_file_;
  pid_t pid_ = 0, owner_ = 0;
  int fd_ = -1;
  std::string pending_;  // read from the client beyond the batch returned
};

// The program with its control server: `home` holds "in" (the read root), "out" (the write
// root) and "token" (the token file the program creates).
class ControlledSession {
 public:
  // `files`: what the program opens at its start; `programs`: a folder of stand-in outside
  // programs put first on its PATH (none: the machine's own).
  ControlledSession(const testing::VirtualX& x, const fs::path& home, std::uint16_t port,
                    const std::string& log = "info,brevanto_ui::commands=debug",
                    const std::vector<std::string>& files = {}, const fs::path& programs = {})
      : home_(home), port_(port) {
    fs::create_directories(in());
    fs::create_directories(out());
    std::vector<std::string> args{"--control", std::to_string(port), "--control-token-file", token_file().string(),
                                  "--automation-read-root", in().string(), "--automation-write-root", out().string()};
    args.insert(args.end(), files.begin(), files.end());
    // The program's hold on its jobs' starts (the requests "test.jobHold.*"), by which a
    // session holds a job until it has seen the window draw.
    session_ = std::make_unique<UserSession>(x, home, args, programs, std::vector<std::string>{"BREVANTO_TEST_JOB_HOLD=1"},
                                             log);
  }

  fs::path in() const { return home_ / "in"; }
  fs::path out() const { return home_ / "out"; }
  fs::path token_file() const { return home_ / "token"; }
  std::uint16_t port() const { return port_; }
  UserSession& user() { return *session_; }
  std::string stderr_text() const { return read_file(session_->stderr_path()); }

  // Waits until the program's standard error holds `line` (it writes there before and
  // while the window starts), under the rule of the sessions' waits: a program that a
  // loaded machine starves on its way to the line is waited for, one that has stopped is
  // not.
  bool wait_stderr(const std::string& line, double seconds = 60) const {
    return session_->poll_until([&] { return stderr_text().find(line) != std::string::npos; }, seconds);
  }
  bool listening(double seconds = 60) const {
    return wait_stderr("brevanto: control server listening on 127.0.0.1:" + std::to_string(port_), seconds);
  }
  // Why the program is not listening, for a failed start: whether it still runs, its
  // standard error and its log.
  std::string start_report() const {
    return std::string(session_->running() ? "the program is running" : "the program has ended") +
           "; its standard error:\n" + stderr_text() + "\nits log:\n" + session_->log();
  }

  // The replies to `requests` (JSON lines) sent in order over one authenticated
  // connection, each a parsed object; a transport failure or a refused authentication is
  // the client's own one-member object ({"transport": …} or {"auth": …}).
  std::vector<json::Value> ask(const std::vector<std::string>& requests) const {
    std::string input;
    for (const std::string& r : requests) input += r + "\n";
    if (!client_) client_ = std::make_unique<ControlClient>(port_, token_file());
    const std::string replies = client_->batch(input);
    std::vector<json::Value> out;
    std::size_t at = 0;
    while (at < replies.size()) {
      const std::size_t end = std::min(replies.find('\n', at), replies.size());
      auto parsed = json::parse(std::string_view(replies).substr(at, end - at));
      out.push_back(parsed ? std::move(*parsed) : json::Value(json::Object{{"unparsed", replies.substr(at, end - at)}}));
      at = end + 1;
    }
    return out;
  }

 private:
  fs::path home_;
  std::uint16_t port_;
  std::unique_ptr<UserSession> session_;
  mutable std::unique_ptr<ControlClient> client_;  // started at the first question
};

// The text of a reply's error, or "" for a success.
inline std::string error_of(const json::Value& reply) {
  const json::Value* e = reply.find("error");
  return e != nullptr && e->if_string() != nullptr ? *e->if_string() : std::string();
}

// A picture opened by request ("app.open" with `name`, in the session's read root) and found
// on the screen: the program's window, its decimal id (given the keyboard focus), and the
// picture's place in a root-window shot where it shows `want` (a W x H picture of RGB
// values, row by row). Fill it with open_by_request inside ASSERT_NO_FATAL_FAILURE.
struct OpenedByRequest {
  std::optional<::Window> w;
  std::string id;
  std::optional<FoundPicture> found;
};
inline void open_by_request(ControlledSession& c, const testing::VirtualX& x, const std::string& name, int W, int H,
                            const std::vector<int>& want, OpenedByRequest& out) {
  UserSession& p = c.user();
  const std::vector<json::Value> opened =
      c.ask({json::write_compact(json::Object{{"method", "app.open"}, {"params", json::Object{{"path", name}}}})});
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_EQ(error_of(opened[0]), "") << json::write_compact(opened[0]);
  out.w = p.window();
  ASSERT_TRUE(out.w.has_value()) << c.start_report();
  out.id = std::to_string(*out.w);
  p.focus({"--sync", out.id});
  out.found = wait_until_shown(p, x, c.in(), W, H, want, 16, 1);
  ASSERT_TRUE(out.found.has_value()) << "the picture is not on the screen\n" << p.log();
}

// The docking layout the program `c` reports over its control server ("ui.inspect"), or
// none while the fixed dock is in use.
inline std::optional<ui::docking::Layout> reported_docking(ControlledSession& c) {
  const std::vector<json::Value> r = c.ask({R"({"method":"ui.inspect"})"});
  const json::Value* seen = r.empty() ? nullptr : r[0].find("result");
  const json::Value* d = seen != nullptr ? seen->find("docking") : nullptr;
  if (d == nullptr || d->is_null()) return std::nullopt;
  auto l = ui::docking::layout_from_json(*d);
  if (!l) return std::nullopt;
  return std::move(*l);
}

// The first drag of a tab out of the fixed dock, in one press, in a program started in
// `dir` (with or without a window manager framing its window): pulled out sideways, the dock
// becomes the docking layout under the pointer, and carried on to the left edge of the
// Properties group and let go there, Layers docks beside Properties (not floating). A press
// and release on the tab that stays within the drag threshold changes nothing. Use inside
// ASSERT_NO_FATAL_FAILURE.
inline void first_tab_drag_lands_where_dropped(const testing::VirtualX& x, const fs::path& dir) {
  using Box = std::array<int, 4>;
  const auto middle = [](const Box& b) { return std::pair{b[0] + b[2] / 2, b[1] + b[3] / 2}; };
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(x, dir, port, "info,brevanto_ui::commands=debug,brevanto_ui::dialogs=debug");
  ASSERT_TRUE(c.listening()) << c.start_report();
  UserSession& p = c.user();
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  std::size_t from = 0;
  std::optional<Box> layers;
  ASSERT_TRUE(p.wait_until([&] { return (layers = logged_place(p.log(), "dock tab: Layers", from)).has_value(); }, 15))
      << p.log();
  FrameWatch frames(p.display(), *w);
  const PointerMoves move{.p = p, .window = std::to_string(*w), .frames = &frames};
  for (int look = 0; look < 8; ++look) {
    const auto [mx, my] = middle(*layers);
    move(mx, my);
    const std::optional<Box> now = logged_place(p.log(), "dock tab: Layers", from);
    ASSERT_TRUE(now.has_value());
    if (*now == *layers) break;
    layers = now;
  }
  const auto [lx, ly] = middle(*layers);
  // A press and release 3 points aside: below the drag threshold, nothing moves.
  p.press({"1"});
  frames.settle();
  move(lx - 3, ly);
  EXPECT_FALSE(reported_docking(c).has_value()) << "the press alone changed the dock's layout";
  p.release({"1"});
  frames.settle();
  EXPECT_FALSE(reported_docking(c).has_value()) << "the click changed the dock's layout";
  // One drag: out to the left over the canvas, then onto the History group's left edge.
  move(lx, ly);
  from = p.log().size();
  p.press({"1"});
  // A quick hand: the pointer is well on its way before the program draws the press.
  p.move_to({"--window", std::to_string(*w), std::to_string(lx - 40), std::to_string(ly)});
  frames.settle();
  for (int i = 1; i <= 10; ++i) move(lx - 40 - (lx - 40 - 220) * i / 10, ly);
  std::optional<Box> history;  // the Properties group
  ASSERT_TRUE(p.wait_until([&] { return (history = logged_place(p.log(), "docking group: properties", from)).has_value(); }, 15))
      << p.log().substr(from);
  const std::pair<int, int> to{(*history)[0] + 6, (*history)[1] + (*history)[3] / 2};
  for (int i = 1; i <= 10; ++i) move(220 + (to.first - 220) * i / 10, ly + (to.second - ly) * i / 10);
  p.release({"1"});
  frames.settle();
  std::optional<ui::docking::Layout> l;
  ASSERT_TRUE(p.poll_until([&] {
    l = reported_docking(c);
    return l && l->location("layers") && l->location("layers")->anchor == std::optional<std::string>("properties");
  }, 15)) << (l ? ui::docking::to_text(*l) : std::string("no layout")) << "\n" << p.log().substr(from);
  EXPECT_TRUE(l->floating.empty()) << ui::docking::to_text(*l);
  EXPECT_EQ(l->location("layers")->placement, ui::docking::Placement(ui::docking::Zone::Left));
  c.ask({R"({"method":"app.quit"})"});
  EXPECT_EQ(c.user().wait_exit(), std::optional<int>(0)) << c.stderr_text();
}

}  // namespace program_session_test
}  // namespace brevanto
