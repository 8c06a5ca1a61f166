/*
 * Follows the control token from its source to its use: taken from start-up values or the
 * environment, generated or shared through a file, then compared with what a client sends on its
 * first line. The replies are compared as whole compact JSON text, so key order and the echoed id
 * are part of the contract. The race test uses real processes and pipes, and the last test covers
 * the counter that caps connections.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "automation/security/token.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto::automation::security {
namespace {

const std::string kToken(64, 'a');

// The comparison tells equal from different wherever the difference lies, and refuses
// tokens of another length.
TEST(ControlTokenCompare, FirstAndLastByteDifferences) {
  std::string first = kToken, last = kToken;
  first[0] = 'b';
  last[63] = 'b';
  EXPECT_TRUE(tokens_equal(kToken, std::string(64, 'a')));
  EXPECT_FALSE(tokens_equal(kToken, first));
  EXPECT_FALSE(tokens_equal(kToken, last));
  EXPECT_FALSE(tokens_equal(kToken, kToken + "a"));
  // Equal content is not enough: two identical 63-byte strings still compare as different.
  EXPECT_FALSE(tokens_equal(kToken.substr(1), kToken.substr(1)));
  EXPECT_FALSE(tokens_equal(std::string(64, 'A'), kToken));  // compared as sent
}

TEST(ControlAuthentication, RepliesToTheFirstLine) {
  struct Case {
    std::string line;
    std::string reply;
    bool ok;
  };
  const std::string t = "\"" + kToken + "\"";
  // The reply when no id can be taken from the line. Text after the closing brace makes the whole
  // line unreadable, so the last case gets null although it carries id 1 and the right token.
  const std::string refused_null = R"({"error":"authentication required","id":null,"ok":false})";
  const Case cases[] = {
      {R"({"id":1,"method":"auth","params":{"token":)" + t + "}}", R"({"id":1,"ok":true,"result":{"authenticated":true}})", true},
      {R"({"method":"auth","params":{"token":)" + t + "}} \r\n", R"({"id":null,"ok":true,"result":{"authenticated":true}})", true},
      {R"({"id":"x","method":"Auth","params":{"token":)" + t + "}}", R"({"error":"authentication required","id":"x","ok":false})", false},
      {R"({"id":2,"method":"auth","params":{"token":5}})", R"({"error":"authentication required","id":2,"ok":false})", false},
      {R"({"id":3,"method":"auth","params":{"token":")" + std::string(64, 'A') + "\"}}",
       R"({"error":"authentication required","id":3,"ok":false})", false},
      {R"({"id":7,"method":"auth","params":{"token":")" + std::string(64, 'f') + "\"}}",
       R"({"error":"authentication required","id":7,"ok":false})", false},
      {R"({"id":4,"method":"auth","params":{"token":")" + std::string(63, 'a') + "\"}}",
       R"({"error":"authentication required","id":4,"ok":false})", false},
      {R"({"id":5,"method":"auth","params":[]})", R"({"error":"authentication required","id":5,"ok":false})", false},
      {R"({"id":6,"method":"auth"})", R"({"error":"authentication required","id":6,"ok":false})", false},
      {"[1,2]", refused_null, false},
      {"not json", refused_null, false},
      {R"({"id":1,"method":"auth","params":{"token":)" + t + "}} x", refused_null, false},
  };
  for (const Case& c : cases) {
    AuthReply r = authentication_reply(c.line, kToken);
    EXPECT_EQ(json::write_compact(r.reply), c.reply) << c.line;
    EXPECT_EQ(r.authenticated, c.ok) << c.line;
    // The token never appears in a reply.
    EXPECT_EQ(json::write_compact(r.reply).find(kToken), std::string::npos);
  }
}

// Two processes started together on one token file settle on one token: one creates the
// file, the other reads what it wrote.
TEST(ControlToken, TwoProcessesRacingOnOneFileAgree) {
  testing::TempDir dir;
  for (int round = 0; round < 8; ++round) {
    // Each round names a directory that does not exist yet, so both processes start with neither
    // the file nor its parent in place.
    const std::string file = (dir.path / ("t" + std::to_string(round)) / "token").string();
    int pipes[2][2];
    pid_t kids[2];
    // The parent closes its copy of a write end before the next fork. Otherwise the second child
    // would inherit the first pipe's write end, and the first read loop would not see the end of
    // the stream until that child had exited too.
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(::pipe(pipes[k]), 0);
      kids[k] = ::fork();
      ASSERT_GE(kids[k], 0);
      if (kids[k] == 0) {
        ::close(pipes[k][0]);
        auto got = server_token(std::nullopt, file);
        // A failure travels through the same pipe as "!" and its message, so the size check in the
        // parent prints the reason.
        const std::string out = got ? got->token : "!" + got.error().message();
        (void)!::write(pipes[k][1], out.data(), out.size());
        ::_exit(0);
      }
      ::close(pipes[k][1]);
    }
    std::string seen[2];
    for (int k = 0; k < 2; ++k) {
      char buf[256];
      ssize_t n;
      while ((n = ::read(pipes[k][0], buf, sizeof buf)) > 0) seen[k].append(buf, static_cast<std::size_t>(n));
      ::close(pipes[k][0]);
      int status = 0;
      ::waitpid(kids[k], &status, 0);
    }
    ASSERT_EQ(seen[0].size(), 64u) << seen[0];
    EXPECT_EQ(seen[0], seen[1]);
    // The file holds the token and a newline, 65 bytes, while both processes report the 64 without
    // it.
    EXPECT_EQ(testing::read_file_bytes(file), seen[0] + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST(ControlToken, InputsFromTheEnvironmentAndStartUpLines) {
  // Static storage lets the lambda below read the map without a capture, and lets it see the later
  // change to the token. The separate assignment resets the map if the test is repeated in one
  // process.
  static std::map<std::string, std::string> env;
  env = {{"BREVANTO_CONTROL_TOKEN", kToken}, {"BREVANTO_CONTROL_TOKEN_FILE", "/x"}};
  EnvLookup lookup = [](const char* n) -> std::optional<std::string> {
    auto it = env.find(n);
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  TokenInputs a = token_inputs(std::nullopt, std::nullopt, lookup);
  EXPECT_EQ(a.token, kToken);
  EXPECT_EQ(a.file, "/x");
  // Values given at start-up win over the environment, which still holds both names here.
  TokenInputs b = token_inputs(std::string("c"), std::string("/y"), lookup);
  EXPECT_EQ(b.token, "c");
  EXPECT_EQ(b.file, "/y");
  // The byte 0xff cannot occur in UTF-8; this value comes back as no token at all.
  env["BREVANTO_CONTROL_TOKEN"] = kToken + "\xff";
  EXPECT_FALSE(token_inputs(std::nullopt, std::nullopt, lookup).token.has_value());
  // Only a generated token is printed, as its user has no other way to learn it from these lines.
  // A supplied one is not echoed, and a file token is announced by its path.
  EXPECT_EQ(token_line({kToken, TokenSource::Generated, {}}), "brevanto: control token: " + kToken);
  EXPECT_EQ(token_line({kToken, TokenSource::Supplied, {}}), "brevanto: using supplied control token");
  EXPECT_EQ(token_line({kToken, TokenSource::File, "/t"}), "brevanto: control token file: /t");
  auto generated = generate_token();
  ASSERT_TRUE(generated.has_value());
  EXPECT_EQ(generated->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(generated->size(), 64u);
}

TEST(ConnectionLimiter, TakesSlotsUpToItsMaximum) {
  // try_acquire answers at once instead of waiting for a slot. The refused seventeenth call must
  // not be counted, or active() would give 16 rather than 15 after one release.
  ConnectionLimiter l(16);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(l.try_acquire());
  EXPECT_FALSE(l.try_acquire());
  l.release();
  EXPECT_EQ(l.active(), 15u);
  EXPECT_TRUE(l.try_acquire());
}

}  // namespace
}  // namespace brevanto::automation::security
