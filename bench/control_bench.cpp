// Round trips of a trivial control request over one authenticated connection, the main
// loop answering at once, against a raw loopback echo of the same bytes (the goal: at most
// twice the echo's time). Prints the ratio.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "automation/budgets/reply.hpp"
#include "automation/server/transport.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace brevanto;

const std::string kToken(64, 'b');
// The newline ends the request: the echo's read_line waits for it, so without it that round trip
// would never complete.
const std::string kRequest = R"({"id":1,"method":"ping","params":{}})" "\n";

// Takes the port in host byte order and returns -1 when the connection is refused.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  return fd;
}

// Reads one line through a small buffer kept by the caller.
bool read_line(int fd, std::string& pending, std::string& line) {
  for (;;) {
    // Looks in pending before receiving, since one recv may bring part of a line or more than one.
    // With "a\nb" pending, line becomes "a" and "b" stays for the next call.
    const std::size_t nl = pending.find('\n');
    if (nl != std::string::npos) {
      line.assign(pending, 0, nl);
      pending.erase(0, nl + 1);
      return true;
    }
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Zero means the peer closed, a negative value an error; either way an unfinished line stays
    // in pending.
    if (n <= 0) return false;
    pending.append(buf, static_cast<std::size_t>(n));
  }
}

void BM_ControlRoundTrip(benchmark::State& state) {
  auto [tx, rx] = channel<automation::server::Request>();
  // The server keeps its hooks (and so a sender) for the life of the process: the main
  // loop ends by a flag, looked at between requests.
  std::atomic<bool> stop{false};
  std::thread main_loop([rx = std::move(rx), &stop]() mutable {
    while (!stop) {
      // The time limit bounds how long a set stop flag goes unnoticed while no request arrives.
      auto got = rx.recv_for(std::chrono::milliseconds(20));
      auto* r = std::get_if<automation::server::Request>(&got);
      if (r != nullptr) (void)r->reply.send(json::Object{{"ok", true}, {"result", nullptr}});
    }
  });
  automation::server::Hooks hooks{[tx = tx](automation::server::Request r) mutable { return tx.send(std::move(r)); }, {}};
  const std::uint16_t port = automation::server::start(0, kToken, std::move(hooks)).value();
  const int fd = connect_to(port);
  // Authentication ends before the loop, so only pings are timed. Its reply must be read here, or
  // each timed read would get the reply before its own.
  std::string pending, line;
  (void)automation::budgets::send_all(fd, R"({"method":"auth","params":{"token":")" + kToken + "\"}}\n");
  (void)read_line(fd, pending, line);
  for (auto _ : state) {
    (void)automation::budgets::send_all(fd, kRequest);
    if (!read_line(fd, pending, line)) state.SkipWithError("the connection closed");
  }
  ::close(fd);
  // Set before the join, which would otherwise wait forever; the thread reads stop by reference,
  // so it must end before this function returns.
  stop = true;
  main_loop.join();
}
// Wall time, because the answer is made on other threads while this one blocks in recv.
BENCHMARK(BM_ControlRoundTrip)->UseRealTime();

void BM_RawLoopbackEcho(benchmark::State& state) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so bind picks a free one and getsockname reads it back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  (void)::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  (void)::listen(listener, 1);
  (void)::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  std::thread echo([listener] {
    const int fd = ::accept(listener, nullptr, nullptr);
    std::string pending, line;
    while (read_line(fd, pending, line)) (void)automation::budgets::send_all(fd, line + "\n");
    ::close(fd);
  });
  // The listening socket queues this connection even if the echo thread has not reached accept
  // yet.
  const int fd = connect_to(ntohs(a.sin_port));
  std::string pending, line;
  for (auto _ : state) {
    (void)automation::budgets::send_all(fd, kRequest);
    if (!read_line(fd, pending, line)) state.SkipWithError("the connection closed");
  }
  ::close(fd);
  // The close above makes the echo's read_line return false, which lets this join finish.
  echo.join();
  ::close(listener);
}
BENCHMARK(BM_RawLoopbackEcho)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double control = reporter.time("BM_ControlRoundTrip/");
  const double echo = reporter.time("BM_RawLoopbackEcho/");
  // Both times share the default unit, so it cancels: 30 against 20 prints 1.50. A case without a
  // positive time prints nothing.
  if (control > 0 && echo > 0) std::printf("control round trip / raw loopback echo: %.2f (goal <= 2)\n", control / echo);
  benchmark::Shutdown();
  return 0;
}
