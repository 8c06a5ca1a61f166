#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "automation/budgets/reply.hpp"
#include "automation/server/transport.hpp"
#include "base/testing/json_mutator.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto::automation::server {
namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kAuth = R"({"id":0,"method":"auth","params":{"token":")" + kToken + "\"}}\n";

// The main thread of these tests: answers each request by its method on a thread of its
// own, and counts how many requests were handed over and not yet answered.
struct FakeMain {
  Receiver<Request> rx;
  Sender<Request> tx;
  std::thread thread;
  std::atomic<int> in_flight{0};
  std::atomic<int> most_in_flight{0};
  std::mutex held_mu;
  std::vector<Request> held;  // "hold": never answered while the test runs
  std::atomic<bool> stop{false};

  FakeMain() {
    auto [s, r] = channel<Request>();
    tx = std::move(s);
    rx = std::move(r);
    thread = std::thread([this] {
      for (;;) {
        auto got = rx.recv_for(std::chrono::milliseconds(50));
        if (stop) return;
        auto* req = std::get_if<Request>(&got);
        if (req == nullptr) continue;
        // Counted as answered before the answer goes, since the client's next request
        // may arrive as soon as it has gone.
        in_flight.fetch_sub(1);
        answer(std::move(*req));
      }
    });
  }
  ~FakeMain() {
    stop = true;
    thread.join();
  }
  Hooks hooks() {
    return Hooks{[this](Request r) {
                   const int now = in_flight.fetch_add(1) + 1;
                   int seen = most_in_flight.load();
                   while (now > seen && !most_in_flight.compare_exchange_weak(seen, now)) {
                   }
                   return tx.send(std::move(r));
                 },
                 {}};
  }
  void answer(Request r) {
    if (r.method == "hold") {
      std::lock_guard l(held_mu);
      held.push_back(std::move(r));
      return;
    }
    if (r.method == "drop") return;  // the reply channel goes unanswered
    if (r.method == "big") {
      const std::uint64_t size = r.params.find("size")->if_number()->as_u64().value();
      // {"id":…,"ok":true,"result":"x…"} with the request's id put in by the transport.
      const std::string id_text = json::write_compact(*r.params.find("id"));
      const std::size_t frame = std::string(R"({"id":,"ok":true,"result":""})").size() + id_text.size();
      (void)r.reply.send(json::Object{{"ok", true}, {"result", std::string(size - frame, 'x')}});
      return;
    }
    json::Object o{{"ok", true}, {"result", json::Object{{"method", r.method}, {"params", r.params}}}};
    if (r.method == "withid") o["id"] = "handler";
    (void)r.reply.send(std::move(o));
  }
};

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void send_text(int fd, std::string_view s) { ASSERT_EQ(budgets::send_all(fd, s), 0); }

// One line from the server (without its newline), or "<closed>" at the end of the stream;
// waits for the server, never for a fixed time.
std::string read_line(int fd) {
  std::string out;
  char c;
  for (;;) {
    const ssize_t n = ::recv(fd, &c, 1, 0);
    if (n <= 0) return out.empty() ? "<closed>" : out + "<closed>";
    if (c == '\n') return out;
    out += c;
  }
}

std::string read_big_line(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return out + "<closed>";
    out.append(buf, static_cast<std::size_t>(n));
    if (out.back() == '\n') {
      out.pop_back();
      return out;
    }
  }
}

struct Server {
  FakeMain main;
  std::uint16_t port = 0;
  explicit Server(Limits limits = {}) {
    auto started = start(0, kToken, main.hooks(), limits);
    EXPECT_TRUE(started.has_value());
    port = started.value_or(0);
  }
  int authed() {
    const int fd = connect_to(port);
    send_text(fd, kAuth);
    EXPECT_EQ(read_line(fd), R"({"id":0,"ok":true,"result":{"authenticated":true}})");
    return fd;
  }
};

TEST(ControlTransport, BindsTheLoopbackAddressOnly) {
  Server s;
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", s.port);
  // /proc reports no size, so the table is read as a stream.
  std::ifstream in("/proc/net/tcp");
  const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(table.find("0100007F:" + std::string(hex) + " 00000000:0000 0A"), std::string::npos);
  EXPECT_EQ(table.find("00000000:" + std::string(hex) + " 00000000:0000 0A"), std::string::npos);
  // A port that is taken gives the system's text.
  auto again = start(s.port, kToken, s.main.hooks());
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "Address already in use");
}

// Requests and their replies, line by line, on one authenticated connection.
TEST(ControlTransport, FramesRequestsAndReplies) {
  Server s;
  const int fd = connect_to(s.port);
  // Blank lines before the authentication do not count.
  send_text(fd, "\n  \r\n\t\n" + kAuth);
  EXPECT_EQ(read_line(fd), R"({"id":0,"ok":true,"result":{"authenticated":true}})");
  struct Case {
    std::string line, reply;
  };
  const Case cases[] = {
      {R"({"id":1,"method":"echo","params":{"a":1}})", R"({"id":1,"ok":true,"result":{"method":"echo","params":{"a":1}}})"},
      {R"({"id":2,"method":"echo"})", R"({"id":2,"ok":true,"result":{"method":"echo","params":{}}})"},
      {R"({"id":3,"method":"echo","params":null})", R"({"id":3,"ok":true,"result":{"method":"echo","params":null}})"},
      {R"([1,2,3])", R"({"error":"request must be an object","id":null,"ok":false})"},
      {R"([])", R"({"error":"request must be an object","id":null,"ok":false})"},
      {R"("echo")", R"({"error":"request must be an object","id":null,"ok":false})"},
      {R"(null)", R"({"error":"request must be an object","id":null,"ok":false})"},
      {R"({"id":"s","method":7})", R"({"id":"s","ok":true,"result":{"method":"","params":{}}})"},
      {R"({"id":[1],"method":"withid"})", R"({"id":[1],"ok":true,"result":{"method":"withid","params":{}}})"},
      {R"({"method":"echo"})", R"({"id":null,"ok":true,"result":{"method":"echo","params":{}}})"},
      {R"({"id":4,"method":)",
       R"({"error":"bad JSON: EOF while parsing a value at line 1 column 18","id":null,"ok":false})"},
      {R"({"id":5,"method":"echo"} x)",
       R"({"error":"bad JSON: trailing characters at line 1 column 26","id":null,"ok":false})"},
      {R"({"id":6,"method":"echo"})", R"({"id":6,"ok":true,"result":{"method":"echo","params":{}}})"},
  };
  for (const Case& c : cases) {
    send_text(fd, c.line + "\n");
    const std::string got = read_line(fd);
    if (c.reply.starts_with(R"({"error":"bad JSON: )"))
      EXPECT_TRUE(got.starts_with(R"({"error":"bad JSON: )")) << got;
    else
      EXPECT_EQ(got, c.reply) << c.line;
  }
  // Invalid UTF-8 is answered like any other bad line, and the connection stays usable.
  send_text(fd, "{\"id\":1,\"method\":\"\xff\"}\n");
  EXPECT_EQ(read_line(fd), R"({"error":"request is not valid UTF-8","id":null,"ok":false})");
  send_text(fd, "\xc3\n");
  EXPECT_EQ(read_line(fd), R"({"error":"request is not valid UTF-8","id":null,"ok":false})");
  send_text(fd, R"({"id":7,"method":"echo"})" "\n");
  EXPECT_EQ(read_line(fd), R"({"id":7,"ok":true,"result":{"method":"echo","params":{}}})");
  ::close(fd);
  // Before the authentication it closes the connection without a word.
  const int early = connect_to(s.port);
  send_text(early, "\xff\n");
  EXPECT_EQ(read_line(early), "<closed>");
  ::close(early);
}

TEST(ControlTransport, RefusesAWrongOrMissingToken) {
  Server s;
  const std::string wrong = R"({"id":9,"method":"auth","params":{"token":")" + std::string(64, 'f') + "\"}}\n";
  struct Case {
    std::string first, reply;
  };
  const std::string refused9 = R"({"error":"authentication required","id":9,"ok":false})";
  const Case cases[] = {
      {wrong, refused9},
      {std::string(R"({"id":9,"method":"echo"})") + "\n", refused9},
      {std::string("{bad\n"), R"({"error":"authentication required","id":null,"ok":false})"},
      {R"({"id":9,"method":"auth","params":{"token":")" + std::string(kToken.size(), 'A') + "\"}}\n", refused9},
  };
  for (const Case& c : cases) {
    const int fd = connect_to(s.port);
    send_text(fd, c.first);
    EXPECT_EQ(read_line(fd), c.reply) << c.first;
    EXPECT_EQ(read_line(fd), "<closed>");
    ::close(fd);
  }
  EXPECT_EQ(s.main.most_in_flight.load(), 0);  // nothing reached the main thread
}

TEST(ControlTransport, BoundsTheRequestLine) {
  Server s;
  const int fd = s.authed();
  // {"id":1,"method":"echo","params":"xx…"} of exactly 1,048,575 bytes, then its newline.
  const std::string head = R"({"id":1,"method":"echo","params":")", tail = "\"}";
  const std::string fits = head + std::string(1'048'575 - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(fits.size(), 1'048'575u);
  send_text(fd, fits + "\n");
  const std::string reply = read_big_line(fd);
  EXPECT_TRUE(reply.starts_with(R"({"id":1,"ok":true,"result":{"method":"echo","params":"xxx)")) << reply.substr(0, 80);
  const std::string over = head + std::string(1'048'576 - head.size() - tail.size(), 'x') + tail;
  send_text(fd, over + "\n");
  EXPECT_EQ(read_line(fd), R"({"error":"request exceeds 1048576 bytes","id":null,"ok":false})");
  EXPECT_EQ(read_line(fd), "<closed>");
  ::close(fd);
  // A line without an end past the limit is refused as soon as the limit is passed.
  const int endless = s.authed();
  send_text(endless, std::string(1'048'577, 'x'));
  EXPECT_EQ(read_line(endless), R"({"error":"request exceeds 1048576 bytes","id":null,"ok":false})");
  ::close(endless);
}

TEST(ControlTransport, BoundsTheReply) {
  Server s;
  const int fd = s.authed();
  send_text(fd, R"({"id":42,"method":"big","params":{"size":8388607,"id":42}})" "\n");
  const std::string fits = read_big_line(fd);
  EXPECT_EQ(fits.size(), 8'388'607u);
  EXPECT_TRUE(fits.starts_with(R"({"id":42,"ok":true,"result":"xxx)"));
  send_text(fd, R"({"id":43,"method":"big","params":{"size":8388608,"id":43}})" "\n");
  EXPECT_EQ(read_line(fd),
            R"({"error":"response exceeds 8388608 bytes; operation may have completed","id":43,"ok":false})");
  // The connection stays open.
  send_text(fd, R"({"id":44,"method":"echo"})" "\n");
  EXPECT_EQ(read_line(fd), R"({"id":44,"ok":true,"result":{"method":"echo","params":{}}})");
  ::close(fd);
}

// Sixteen connections are served; the seventeenth gets the limit text and is closed; a
// connection that ends frees its slot.
TEST(ControlTransport, LimitsConnections) {
  Server s;
  std::vector<int> open;
  for (int i = 0; i < 16; ++i) open.push_back(s.authed());
  const int extra = connect_to(s.port);
  EXPECT_EQ(read_line(extra), R"({"error":"connection limit reached","id":null,"ok":false})");
  EXPECT_EQ(read_line(extra), "<closed>");
  ::close(extra);
  // The server closes one (a line past the limit); its slot is free once the client sees
  // the close.
  send_text(open.back(), std::string(1'048'577, 'x'));
  EXPECT_EQ(read_line(open.back()), R"({"error":"request exceeds 1048576 bytes","id":null,"ok":false})");
  EXPECT_EQ(read_line(open.back()), "<closed>");
  ::close(open.back());
  open.pop_back();
  const int again = s.authed();
  send_text(again, R"({"id":1,"method":"echo"})" "\n");
  EXPECT_EQ(read_line(again), R"({"id":1,"ok":true,"result":{"method":"echo","params":{}}})");
  open.push_back(again);
  for (int fd : open) ::close(fd);
}

// Connections that never authenticate, idle or sending a byte now and then, hold none of
// the served slots: a client with the token still gets in and is answered.
TEST(ControlTransport, UnauthenticatedConnectionsDoNotKeepTheClientOut) {
  // An authentication deadline far past the test's length: the waiting connections hold
  // on however slowly the machine runs, so only the separate slots let the client in.
  Server s(Limits{std::chrono::milliseconds(30'000), std::chrono::milliseconds(60'000), std::chrono::milliseconds(600'000)});
  std::vector<int> idle, trickling;
  for (unsigned i = 0; i < kMaxConnections; ++i) idle.push_back(connect_to(s.port));
  for (unsigned i = 0; i < kMaxConnections; ++i) {
    trickling.push_back(connect_to(s.port));
    send_text(trickling.back(), "{");
  }
  const int client = s.authed();
  send_text(client, R"({"id":1,"method":"echo"})" "\n");
  EXPECT_EQ(read_line(client), R"({"id":1,"ok":true,"result":{"method":"echo","params":{}}})");
  // The trickling ones are still waiting (none was answered or closed in their place).
  for (int fd : trickling) send_text(fd, " ");
  ::close(client);
  for (int fd : idle) ::close(fd);
  for (int fd : trickling) ::close(fd);
}

// What a client reads until the server closes, or "<timeout>" when the client's own
// receive timeout passes first.
std::string read_until_close(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string out;
  char buf[256];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) return out + "<closed>";
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return out + "<timeout>";
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// The authentication has a deadline of its own from the accept: an idle connection, one
// that sends a byte every few milliseconds (each read well inside the socket timeout) and
// one whose token comes too late are all closed without a reply.
TEST(ControlTransport, AuthenticationHasADeadlineFromTheAccept) {
  const auto deadline = std::chrono::milliseconds(300);
  Server s(Limits{std::chrono::milliseconds(20'000), std::chrono::milliseconds(60'000), deadline});
  const auto started = std::chrono::steady_clock::now();
  const int idle = connect_to(s.port);
  const int trickle = connect_to(s.port);
  std::atomic<bool> stop{false};
  std::thread trickler([&] {
    const std::string line = kAuth;
    for (std::size_t i = 0; i + 1 < line.size() && !stop; ++i) {
      if (budgets::send_all(trickle, std::string_view(line).substr(i, 1)) != 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  EXPECT_EQ(read_until_close(idle, std::chrono::milliseconds(10'000)), "<closed>");
  EXPECT_EQ(read_until_close(trickle, std::chrono::milliseconds(10'000)), "<closed>");
  stop = true;
  trickler.join();
  EXPECT_GE(std::chrono::steady_clock::now() - started, deadline);
  // Closed by the deadline, not by the socket timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(10'000));
  ::close(idle);
  ::close(trickle);
  // Once authenticated, the deadline no longer applies: the connection stays open past it.
  const int fd = s.authed();
  const auto authed_at = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(deadline * 2);
  send_text(fd, R"({"id":2,"method":"echo"})" "\n");
  EXPECT_EQ(read_line(fd), R"({"id":2,"ok":true,"result":{"method":"echo","params":{}}})");
  EXPECT_GE(std::chrono::steady_clock::now() - authed_at, deadline * 2);
  ::close(fd);
}

// At most kMaxPendingConnections wait to authenticate; one more ends the oldest, and a
// client with the token still gets in behind them.
TEST(ControlTransport, TooManyPendingConnectionsEndTheOldest) {
  // No deadline ends a waiting connection while the test runs: only the newer ones do.
  Server s(Limits{std::chrono::milliseconds(30'000), std::chrono::milliseconds(60'000), std::chrono::milliseconds(600'000)});
  std::vector<int> pending;
  for (unsigned i = 0; i < kMaxPendingConnections + 4; ++i) pending.push_back(connect_to(s.port));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(read_until_close(pending[static_cast<std::size_t>(i)], std::chrono::milliseconds(10'000)), "<closed>") << i;
  const int client = s.authed();
  send_text(client, R"({"id":3,"method":"echo"})" "\n");
  EXPECT_EQ(read_line(client), R"({"id":3,"ok":true,"result":{"method":"echo","params":{}}})");
  ::close(client);
  for (int fd : pending) ::close(fd);
}

// A connection that authenticates after the served slots filled up is refused then.
TEST(ControlTransport, AuthenticatingPastTheLimitIsRefused) {
  Server s;
  const int late = connect_to(s.port);
  std::vector<int> open;
  for (unsigned i = 0; i < kMaxConnections; ++i) open.push_back(s.authed());
  send_text(late, kAuth);
  EXPECT_EQ(read_line(late), R"({"error":"connection limit reached","id":null,"ok":false})");
  EXPECT_EQ(read_line(late), "<closed>");
  ::close(late);
  for (int fd : open) ::close(fd);
}

// Clients pipelining a thousand lines each are answered in order, one request in flight
// per connection: the main thread never holds more than one request per connection.
TEST(ControlTransport, PipelinedLinesAreAnsweredInOrder) {
  Server s;
  constexpr int kClients = 16, kLines = 1000;
  std::vector<std::thread> clients;
  std::atomic<int> wrong{0};
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      const int fd = s.authed();
      std::string batch;
      for (int i = 0; i < kLines; ++i)
        batch += R"({"id":)" + std::to_string(i) + R"(,"method":"echo","params":)" + std::to_string(c) + "}\n";
      std::thread writer([&] { (void)budgets::send_all(fd, batch); });
      for (int i = 0; i < kLines; ++i) {
        const std::string want = R"({"id":)" + std::to_string(i) + R"(,"ok":true,"result":{"method":"echo","params":)" +
                                 std::to_string(c) + "}}";
        if (read_line(fd) != want) ++wrong;
      }
      writer.join();
      ::close(fd);
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(s.main.most_in_flight.load(), kClients);
  EXPECT_GE(s.main.most_in_flight.load(), 1);
}

// A client that stops in the middle of a line is disconnected after the socket timeout; a
// main thread that does not answer gets the timeout reply after the request timeout, and
// the connection stays usable.
TEST(ControlTransport, TimeoutsEndSlowClientsAndUnansweredRequests) {
  {
    Server s(Limits{std::chrono::milliseconds(300), std::chrono::milliseconds(60'000)});
    const int slow = s.authed();
    send_text(slow, R"({"id":1,"meth)");
    EXPECT_EQ(read_line(slow), "<closed>");
    ::close(slow);
  }
  // The request timeout on a server whose socket timeout is far past the test's length:
  // between a reply and this client's next line the connection waits for the client, which
  // a busy machine may keep from sending for longer than a short socket timeout.
  Server s(Limits{std::chrono::milliseconds(60'000), std::chrono::milliseconds(400)});
  const int fd = s.authed();
  send_text(fd, R"({"id":7,"method":"hold"})" "\n");
  EXPECT_EQ(read_line(fd), R"({"error":")" + timeout_text(std::chrono::milliseconds(400)) + R"(","id":7,"ok":false})");
  send_text(fd, R"({"id":8,"method":"drop"})" "\n");
  EXPECT_EQ(read_line(fd), R"({"error":")" + timeout_text(std::chrono::milliseconds(400)) + R"(","id":8,"ok":false})");
  send_text(fd, R"({"id":9,"method":"echo"})" "\n");
  EXPECT_EQ(read_line(fd), R"({"id":9,"ok":true,"result":{"method":"echo","params":{}}})");
  ::close(fd);
  EXPECT_EQ(timeout_text(),
            "timeout: no reply in 60s \u2014 the command may still be running, or the app was not drawing frames "
            "(display asleep, window fully occluded, or a long operation blocked the frame loop)");
}

// A client written with Python's socket module (the standard library only) speaks the same
// protocol.
TEST(ControlTransport, APythonSocketClient) {
  Server s;
  testing::TempDir dir;
  const std::filesystem::path script = dir.path / "client.py";
  std::ofstream(script) << R"PY(
import json, socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
f = s.makefile("rwb")
def ask(obj):
    f.write((json.dumps(obj) + "\n").encode()); f.flush()
    return json.loads(f.readline())
print(json.dumps(ask({"id": 0, "method": "auth", "params": {"token": sys.argv[2]}}), sort_keys=True))
print(json.dumps(ask({"id": "p", "method": "echo", "params": {"x": [1, 2]}}), sort_keys=True))
)PY";
  const testing::ToolRun run =
      testing::run_tool({"/usr/bin/python3", script.string(), std::to_string(s.port), kToken});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "{\"id\": 0, \"ok\": true, \"result\": {\"authenticated\": true}}\n"
            "{\"id\": \"p\", \"ok\": true, \"result\": {\"method\": \"echo\", \"params\": {\"x\": [1, 2]}}}\n");
}

}  // namespace
}  // namespace brevanto::automation::server

namespace brevanto::automation::server {
namespace {

// Mutated request lines through the reader: every line is either answered "bad JSON" (or
// "request must be an object" for JSON of another kind) or read with its id, a method and
// parameters, and the authentication never passes without
// the token.
TEST(ControlRequestReader, MutatedLinesNeverCrashOrAuthenticate) {
  static constexpr std::string_view kSnippets[] = {"\"method\"", "\"params\"", "\"id\"", "\"auth\"", "null",
                                                   "{\"token\":\"aa\"}", "[]", "\"\\u0000\"", "1e999"};
  testing::JsonMutator m(140, kSnippets);
  const std::string seed = R"({"id":1,"method":"engine.execute","params":{"command":"image.imageSize","wait":true}})";
  for (std::size_t i = 0; i < testing::scaled(20000); ++i) {
    std::string line = seed;
    for (std::size_t k = 0, n = 1 + m.below(4); k < n; ++k) m.mutate(line);
    fuzz_read(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
    auto read = read_request(line);
    if (!read) {
      const json::Value* error = read.error().find("error");
      ASSERT_NE(error, nullptr);
      // Not JSON, or JSON of another kind than an object.
      auto parsed = json::parse(line);
      if (parsed)
        EXPECT_EQ(*error->if_string(), "request must be an object") << line;
      else
        EXPECT_TRUE(error->if_string()->starts_with("bad JSON: "));
    } else {
      EXPECT_FALSE(read->params.is_null() && line.find("null") == std::string::npos) << line;
    }
    EXPECT_FALSE(security::authentication_reply(line, kToken).authenticated) << line;
  }
}

}  // namespace
}  // namespace brevanto::automation::server
