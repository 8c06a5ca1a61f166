// The program driven by request over its control server (see program_control.hpp): a
// client authenticates with the token file's token, opens a picture from the read root,
// runs a command that works as a background job and waits for it, saves into the write
// root and quits; the token never reaches the logs.
#include "base/base64.hpp"
#include "engine/prefs/pressure_curve.hpp"
#include "interface/tests/program_control.hpp"

namespace brevanto {
namespace program_session_test {

TEST_F(ProgramSession, AutomationOpensRunsSavesAndQuitsByRequest) {
  testing::TempDir dir;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port);
  ASSERT_TRUE(c.listening()) << c.start_report();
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

// The interface driven by requests alone: the Brush by ui.set, a stroke by ui.pointer, undo
// and redo by ui.key, a dialog by ui.dialog.open, a screenshot that is the window the X
// server shows, and the inspection snapshot of what they left.
TEST_F(ProgramSession, AutomationDrivesTheInterfaceByRequest) {
  testing::TempDir dir;
  // The start's notices stay until dismissed: a notice whose time ran out between the
  // screenshot and X's capture would change the window between them.
  fs::create_directories(dir.path / "cfg");
  std::ofstream(dir.path / "cfg" / "preferences.json") << R"({"interface": {"notificationAutoHide": false}})";
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port);
  ASSERT_TRUE(c.listening()) << c.start_report();
  ASSERT_EQ(run_tool({"/usr/local/bin/convert", "-size", "80x60", "xc:white", "png:" + (c.in() / "white.png").string()}).status, 0);
  const std::vector<json::Value> replies = c.ask({
      R"({"method":"app.open","params":{"path":"white.png"}})",
      R"({"method":"ui.set","params":{"tool":"Brush","zoom":2,"zooom":1}})",
      R"({"method":"ui.set","params":{"tool":"Brush"}})",
      R"({"method":"ui.pointer","params":{"events":[{"kind":"down","x":10,"y":10},{"x":40,"y":30},{"x":70,"y":50},{"kind":"up","x":70,"y":50}]}})",
      R"({"method":"app.save","params":{"path":"stroked.png"}})",
      R"({"method":"ui.key","params":{"key":"z","command":true}})",
      R"({"method":"app.save","params":{"path":"undone.png"}})",
      R"({"method":"ui.key","params":{"key":"Z","command":true,"shift":true}})",
      R"({"method":"app.save","params":{"path":"redone.png"}})",
      R"({"method":"ui.dialog.open","params":{"kind":"newDocument"}})",
      R"({"method":"ui.screenshot","params":{}})",
      R"({"method":"ui.screenshot","params":{"path":"shot.png","focus":false}})",
      R"({"method":"ui.inspect"})",
  });
  ASSERT_EQ(replies.size(), 13u) << json::write_compact(json::Value(json::Array(replies.begin(), replies.end())));
  for (std::size_t i : {0u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u})
    EXPECT_EQ(*replies[i].find("ok"), json::Value(true)) << i << " " << json::write_compact(replies[i]);
  EXPECT_TRUE(error_of(replies[1]).starts_with("unknown field `zooom` (fields: tool, panels,")) << error_of(replies[1]);
  // The results read below are there (a reply that failed above has none: the session stops
  // here rather than read through a missing member).
  for (std::size_t i : {3u, 10u, 12u})
    ASSERT_NE(replies[i].find("result"), nullptr) << i << " " << json::write_compact(replies[i]);
  EXPECT_TRUE(replies[3].find("result")->find("status")->is_string());
  // What the requests left: the Brush, the opened document and the New Document dialog on top.
  const json::Value& seen = *replies[12].find("result");
  EXPECT_EQ(*seen.find("tool"), json::Value("Brush"));
  EXPECT_TRUE(seen.find("document")->is_object());
  ASSERT_FALSE(seen.find("dialogs")->if_array()->empty());
  EXPECT_EQ(*seen.find("dialogs")->if_array()->back().find("kind"), json::Value("NewDocument"));
  // The stroke painted; undo took it away and redo put it back (ImageMagick compares).
  const auto mean = [&](const char* name) {
    return run_tool({"/usr/bin/identify", "-format", "%[fx:mean]", (c.out() / name).string()}).out;
  };
  EXPECT_EQ(mean("undone.png"), "1");
  EXPECT_NE(mean("stroked.png"), "1");
  const testing::ToolRun same = run_tool({"/usr/bin/compare", "-metric", "AE", (c.out() / "stroked.png").string(),
                                          (c.out() / "redone.png").string(), "null:"},
                                         {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(same.out, "0") << same.out;
  // The screenshot: Base64 of a PNG of the window's size, the same picture as the file
  // written beneath the write root, and the window as the X server shows it.
  const json::Value& shot = *replies[10].find("result");
  const auto png = base64::decode(*shot.find("base64")->if_string());
  ASSERT_TRUE(png.has_value());
  const fs::path from_reply = dir.path / "reply.png";
  {
    std::ofstream f(from_reply, std::ios::binary);
    f.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  }
  const std::string size = std::to_string(*shot.find("width")->if_number()->as_u64()) + " " +
                           std::to_string(*shot.find("height")->if_number()->as_u64());
  EXPECT_EQ(run_tool({"/usr/bin/identify", "-format", "%w %h", from_reply.string()}).out, size);
  EXPECT_EQ(run_tool({"/usr/bin/identify", "-format", "%w %h", (c.out() / "shot.png").string()}).out, size);
  const std::optional<::Window> w = c.user().window();
  ASSERT_TRUE(w);
  const WindowGeometry geometry = c.user().geometry(std::to_string(*w));
  EXPECT_EQ(geometry.width, int(*shot.find("width")->if_number()->as_u64())) << geometry.out;
  const fs::path from_x = dir.path / "x.png";
  const auto rgb = [&](const fs::path& p) {
    return run_tool({"/usr/bin/convert", p.string(), "-alpha", "off", "-depth", "8", "rgb:-"}).out;
  };
  const std::string ours = rgb(from_reply);
  // The dialog's name field has the keyboard, and its caret blinks: the window changes on
  // the toolkit's clock, so X's capture is taken again after each frame the window draws
  // until one is the frame of the reply (the caret in the same phase).
  FrameWatch frames(x_->display(), *w);
  int worst = 255;
  int captured = 0;  // import's status, the last time it ran
  std::size_t theirs_size = ours.size();
  bool first = true;
  (void)c.user().poll_until([&] {
    if (!first) frames.settle(0.25);
    first = false;
    captured = run_tool({"/usr/bin/import", "-window", std::to_string(*w), from_x.string()},
                        {.env = std::vector<std::string>{"DISPLAY=" + x_->display()}})
                   .status;
    if (captured != 0) return true;
    const std::string theirs = rgb(from_x);
    theirs_size = theirs.size();
    if (theirs_size != ours.size()) return true;
    worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
      worst = std::max(worst, std::abs(int(std::uint8_t(ours[i])) - int(std::uint8_t(theirs[i]))));
    return worst <= 1;
  }, 8);
  ASSERT_EQ(captured, 0);
  ASSERT_EQ(ours.size(), theirs_size);
  EXPECT_LE(worst, 1);
  const std::vector<json::Value> quit = c.ask({R"({"method":"app.quit"})"});
  EXPECT_TRUE(c.user().wait_log({"exiting with status 0"})) << c.user().log();
}

// An orderly end by request is not a crash: a document autosaved while it had unsaved
// changes loses its recovery copy when "app.quit" ends the run, and the next start offers
// nothing back (a killed run, in the start tests, leaves its copy for the next start).
TEST_F(ProgramSession, QuittingByRequestLeavesNoRecoveryCopyForTheNextStart) {
  testing::TempDir dir;
  fs::create_directories(dir.path / "cfg");
  std::ofstream(dir.path / "cfg" / "preferences.json") << R"({"fileHandling": {"autosaveMinutes": 1}})";
  const fs::path recovery = dir.path / "cfg" / "Recovery";
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first start" : "second start");
    const std::uint16_t port = free_loopback_port();
    ASSERT_NE(port, 0);
    ControlledSession c(*x_, dir.path, port);
    ASSERT_TRUE(c.listening()) << c.start_report();
    ASSERT_TRUE(c.user().wait_log({"first frame drawn "})) << c.user().log();
    if (run == 0) {
      ASSERT_EQ(run_tool({"/usr/local/bin/convert", "-size", "9x7", "xc:#3080c0", "png:" + (c.in() / "photo.png").string()}).status, 0);
      const std::vector<json::Value> edit = c.ask({
          R"({"method":"app.open","params":{"path":"photo.png"}})",
          R"({"method":"engine.execute","params":{"command":"image.adjustments.invert"}})",
      });
      ASSERT_EQ(edit.size(), 2u);
      EXPECT_EQ(*edit[1].find("ok"), json::Value(true)) << json::write_compact(edit[1]);
      // The unsaved change is autosaved within the minute the preferences ask for.
      ASSERT_TRUE(c.user().poll_until([&] { return !recovery_sidecars(recovery).empty(); }, 120)) << c.user().log();
    }
    const std::vector<json::Value> quit = c.ask({R"({"method":"app.quit"})"});
    ASSERT_EQ(quit.size(), 1u);
    EXPECT_EQ(c.user().wait_exit(), std::optional<int>(0)) << c.stderr_text();
    const std::string log = c.user().log();
    EXPECT_NE(log.find("exiting with status 0"), std::string::npos) << log;
    EXPECT_TRUE(recovery_sidecars(recovery).empty()) << log;
    // The whole run is in the log now: the second start listed nothing to reopen.
    if (run == 1) EXPECT_EQ(log.find("crash recovery:"), std::string::npos) << log;
    EXPECT_EQ(log.find("could not discard"), std::string::npos) << log;
  }
}

// A stored actions file that cannot be read is said in the window, not only in the log:
// the start's notice names it, and when the first recording writes the list, the notice
// says where the unreadable file was kept; that file still holds what it held.
TEST_F(ProgramSession, AnUnreadableActionsFileIsShownInTheWindowAndKeptAside) {
  testing::TempDir dir;
  const fs::path store = dir.path / "cfg" / "Presets";
  fs::create_directories(store);
  const std::string broken = "{\"version\": 1, \"actions\": [";
  std::ofstream(store / "actions.json") << broken;
  // The notices stay until read, however long the requests take.
  std::ofstream(dir.path / "cfg" / "preferences.json") << R"({"interface": {"notificationAutoHide": false}})";
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port);
  ASSERT_TRUE(c.listening()) << c.start_report();
  ASSERT_TRUE(c.user().wait_log({"brush preset store attached"})) << c.user().log();
  // The notices as the window holds them: (title, lines joined by newlines).
  const auto notices = [&] {
    std::vector<std::pair<std::string, std::string>> out;
    const std::vector<json::Value> r = c.ask({R"({"method":"ui.inspect"})"});
    const json::Value* result = r.empty() ? nullptr : r[0].find("result");
    const json::Value* list = result != nullptr ? result->find("notices") : nullptr;
    if (list == nullptr || !list->is_array()) return out;
    for (const json::Value& n : *list->if_array()) {
      std::string lines;
      for (const json::Value& l : *n.find("lines")->if_array()) lines += *l.if_string() + "\n";
      out.emplace_back(*n.find("title")->if_string(), lines);
    }
    return out;
  };
  const auto shown = [&](const std::string& title, const std::string& line) {
    for (const auto& [t, lines] : notices())
      if (t == title && lines.find(line) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(shown("Some stored presets or actions could not be read", "actions: actions.json skipped: "))
      << c.user().log();
  // Recording writes the action list: the unreadable file goes aside first, with a notice.
  const std::vector<json::Value> rec = c.ask({
      R"({"method":"engine.execute","params":{"command":"actions.record","params":{}}})",
      R"({"method":"engine.execute","params":{"command":"actions.stop","params":{}}})",
  });
  ASSERT_EQ(rec.size(), 2u);
  EXPECT_EQ(*rec[0].find("ok"), json::Value(true)) << json::write_compact(rec[0]);
  ASSERT_TRUE(c.user().wait_log({"kept as actions.json.unreadable"})) << c.user().log();
  EXPECT_TRUE(shown("Stored presets and actions",
                    "actions: actions.json could not be used and was kept as actions.json.unreadable"))
      << c.user().log();
  EXPECT_EQ(read_file(store / "actions.json.unreadable"), broken);
  EXPECT_NE(read_file(store / "actions.json").find("\"Action 1\""), std::string::npos) << read_file(store / "actions.json");
  c.ask({R"({"method":"app.quit"})"});
  EXPECT_EQ(c.user().wait_exit(), std::optional<int>(0)) << c.stderr_text();
}

// A pen stroke by request, as a tablet would give it: the pressures go through the
// preferences' pressure curve, and the stroke paints exactly what "paint.stroke" paints
// with the curve's pressures and the pen's tilt; without the curve the same stroke differs
// (the brush's size follows the pressure).
TEST_F(ProgramSession, APenStrokeByRequestTakesThePressureCurve) {
  testing::TempDir dir;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port);
  ASSERT_TRUE(c.listening()) << c.start_report();
  ASSERT_EQ(run_tool({"/usr/local/bin/convert", "-size", "80x60", "xc:white", "png:" + (c.in() / "white.png").string()}).status, 0);
  const prefs::PressurePoint hard[] = {{0.0f, 0.0f}, {0.6f, 0.3f}, {1.0f, 1.0f}};
  const prefs::PressureCurve curve = prefs::PressureCurve::create(hard);
  const auto stroke = [](float p0, float p1) {
    json::Array points;
    points.push_back(json::Array{json::Value(10.0), json::Value(10.0), json::Value(double(p0)), json::Value(30.0),
                                 json::Value(-20.0), json::Value(90.0)});
    points.push_back(json::Array{json::Value(40.0), json::Value(30.0), json::Value(double(p1)), json::Value(30.0),
                                 json::Value(-20.0), json::Value(90.0)});
    const json::Value params = json::Object{
        {"points", std::move(points)}, {"erase", false}, {"zoom", 1.0}, {"target", "pixels"}};
    return R"({"method":"engine.execute","params":{"command":"paint.stroke","params":)" +
           json::write_compact(params) + "}}";
  };
  const std::vector<json::Value> replies = c.ask({
      R"({"method":"app.open","params":{"path":"white.png"}})",
      R"({"method":"engine.execute","params":{"command":"prefs.set","params":{"values":{"tools.pressureCurve":[[0,0],[0.6,0.3],[1,1]]}}}})",
      R"({"method":"engine.execute","params":{"command":"tools.setBrush","params":{"preset":"Hard Round Pressure Size"}}})",
      R"({"method":"ui.set","params":{"tool":"Brush","zoom":1}})",
      R"({"method":"ui.pointer","params":{"events":[{"kind":"down","x":10,"y":10,"pressure":0.4,"tiltX":30,"tiltY":-20,"rotation":90},)"
      R"({"x":40,"y":30,"pressure":0.8,"tiltX":30,"tiltY":-20,"rotation":90},{"kind":"up","x":40,"y":30}]}})",
      R"({"method":"app.save","params":{"path":"pen.png"}})",
      R"({"method":"ui.key","params":{"key":"z","command":true}})",
      stroke(curve.eval(0.4f), curve.eval(0.8f)),
      R"({"method":"app.save","params":{"path":"curved.png"}})",
      R"({"method":"ui.key","params":{"key":"z","command":true}})",
      stroke(0.4f, 0.8f),
      R"({"method":"app.save","params":{"path":"straight.png"}})",
  });
  ASSERT_EQ(replies.size(), 12u) << json::write_compact(json::Value(json::Array(replies.begin(), replies.end())));
  for (std::size_t i = 0; i < replies.size(); ++i)
    EXPECT_EQ(*replies[i].find("ok"), json::Value(true)) << i << " " << json::write_compact(replies[i]);
  const auto differing = [&](const char* a, const char* b) {
    return run_tool({"/usr/bin/compare", "-metric", "AE", (c.out() / a).string(), (c.out() / b).string(), "null:"},
                    {.errors = testing::ToolErrors::WithOutput})
        .out;
  };
  EXPECT_EQ(differing("pen.png", "curved.png"), "0");
  EXPECT_NE(differing("pen.png", "straight.png"), "0") << "the curve changed the pressures";
  EXPECT_NE(run_tool({"/usr/bin/identify", "-format", "%[fx:mean]", (c.out() / "pen.png").string()}).out, "1");
}

}  // namespace program_session_test
}  // namespace brevanto
