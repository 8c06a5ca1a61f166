// The program driven by request over its control server (see program_control.hpp): a
// client authenticates with the token file's token, opens a picture from the read root,
// runs a command that works as a background job and waits for it, saves into the write
// root and quits; the token never reaches the logs.
#include "interface/tests/program_control.hpp"

namespace brevanto {
namespace program_session_test {

TEST_F(ProgramSession, AutomationOpensRunsSavesAndQuitsByRequest) {
  testing::TempDir dir;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port);
  ASSERT_TRUE(c.listening()) << c.stderr_text();
  EXPECT_NE(c.stderr_text().find("brevanto: control token file: " + c.token_file().string()), std::string::npos);
  ASSERT_EQ(run_tool({"/usr/local/bin/convert", "-size", "7x5", "xc:#3080c0", "png:" + (c.in() / "photo.png").string()}).status, 0);
  const std::vector<json::Value> replies = c.ask({
      R"({"method":"engine.commands"})",
      R"({"method":"app.open","params":{"path":"photo.png"}})",
      R"({"method":"engine.execute","params":{"command":"image.imageSize","params":{"width":14,"height":10}}})",
      R"({"method":"app.save","params":{"path":"bigger.png"}})",
      R"({"method":"engine.execute","params":{"command":"file.open","params":{"path":"/etc/passwd"}}})",
      R"({"method":"app.open","params":{"path":"../token"}})",
      R"({"method":"ui.Set","params":{}})",
  });
  ASSERT_EQ(replies.size(), 7u) << json::write_compact(json::Value(json::Array(replies.begin(), replies.end())));
  // The registered commands, image.imageSize among them.
  EXPECT_EQ(*replies[0].find("id"), json::Value(1));
  EXPECT_NE(json::write_compact(replies[0]).find("\"image.imageSize\""), std::string::npos);
  EXPECT_EQ(json::write_compact(replies[1]),
            R"({"id":2,"ok":true,"result":{"name":"photo.png","path":"photo.png","warnings":[]}})");
  EXPECT_EQ(*replies[2].find("ok"), json::Value(true)) << json::write_compact(replies[2]);
  EXPECT_EQ(*replies[3].find("ok"), json::Value(true)) << json::write_compact(replies[3]);
  EXPECT_EQ(error_of(replies[4]),
            "automation command `file.open` uses ambient filesystem paths and is disabled; use capability-scoped "
            "document methods");
  EXPECT_EQ(error_of(replies[5]), "automation path rejected: parent traversal is not allowed: `../token`");
  EXPECT_EQ(error_of(replies[6]), "unknown method `ui.Set`");
  // The saved file has the new size, read by ImageMagick.
  const testing::ToolRun size = run_tool({"/usr/bin/identify", "-format", "%w %h", (c.out() / "bigger.png").string()});
  EXPECT_EQ(size.out, "14 10");
  // The command went through the interface's command road like a menu command, as one
  // undo step (the refused commands above changed nothing).
  EXPECT_TRUE(c.user().wait_log({"command image.imageSize ran"})) << c.user().log();
  const std::vector<json::Value> undo = c.ask({
      R"({"method":"engine.execute","params":{"command":"edit.undo"}})",
      R"({"method":"app.save","params":{"path":"undone.png"}})",
  });
  ASSERT_EQ(undo.size(), 2u);
  EXPECT_EQ(*undo[0].find("ok"), json::Value(true)) << json::write_compact(undo[0]);
  EXPECT_EQ(*undo[1].find("ok"), json::Value(true)) << json::write_compact(undo[1]);
  EXPECT_EQ(run_tool({"/usr/bin/identify", "-format", "%w %h", (c.out() / "undone.png").string()}).out, "7 5");
  // A wrong token is refused.
  const fs::path wrong = dir.path / "wrong";
  std::ofstream(wrong) << std::string(64, '0') << "\n";
  const testing::ToolRun refused = run_tool({"/usr/bin/python3", control_client_script().string(), std::to_string(port),
                                             wrong.string()},
                                            {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "{\"auth\": \"authentication required\"}\n");
  // Quitting closes the window without the unsaved-changes prompt (the enlarged picture is
  // unsaved: the save wrote a copy).
  const std::vector<json::Value> quit = c.ask({R"({"method":"app.quit"})"});
  ASSERT_EQ(quit.size(), 1u);
  EXPECT_EQ(json::write_compact(quit[0]), R"({"id":1,"ok":true,"result":null})");
  EXPECT_TRUE(c.user().wait_log({"exiting with status 0"})) << c.user().log();
  // The server's threads hold nothing that the sanitizer pass's leak check counts.
  EXPECT_EQ(c.user().wait_exit(), std::optional<int>(0)) << c.stderr_text();
  // The token is in its file, and nowhere in the logs or on standard error.
  std::string token = read_file(c.token_file());
  ASSERT_EQ(token.size(), 65u);
  token.pop_back();
  for (const auto& e : fs::recursive_directory_iterator(dir.path / "cfg"))
    if (e.is_regular_file()) EXPECT_EQ(read_file(e.path()).find(token), std::string::npos) << e.path();
  EXPECT_EQ(c.stderr_text().find(token), std::string::npos);
}

// A port already taken: the failure line on standard error, and the editor runs on.
TEST_F(ProgramSession, AutomationOnATakenPortReportsAndTheEditorRuns) {
  testing::TempDir dir;
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const std::uint16_t port = ntohs(a.sin_port);
  ControlledSession c(*x_, dir.path, port);
  EXPECT_TRUE(c.wait_stderr("brevanto: control server failed to bind 127.0.0.1:" + std::to_string(port) +
                            ": Address already in use"))
      << c.stderr_text();
  EXPECT_TRUE(c.user().wait_log({"brevanto_ui::gpu_canvas"})) << c.user().log();
  EXPECT_EQ(::kill(c.user().pid(), 0), 0);
  ::close(taken);
}

}  // namespace program_session_test
}  // namespace brevanto
