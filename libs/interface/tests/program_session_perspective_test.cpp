// The program as a user meets it (see program_session.hpp): Perspective Warp. Edit ›
// Perspective Warp opens the workspace on the canvas; a drag draws a plane, the options
// bar's Warp tab switches to Warp, a corner dragged warps the preview, and Enter runs
// "edit.perspectiveWarp" with the planes as one History step, after which the canvas shows
// the compositor's render of the engine's own run of those parameters. Esc before Enter
// changes nothing.
#include <set>

#include "interface/tests/program_control.hpp"

namespace brevanto {
namespace program_session_test {

namespace {

// The Warp tab's place (window coordinates) as the options bar last logged it.
std::optional<std::array<int, 4>> warp_tab(const std::string& log, std::size_t from) {
  const std::string head = "brevanto_ui::perspective: bar warp ";
  const std::size_t at = log.rfind(head);
  if (at == std::string::npos || at < from) return std::nullopt;
  std::array<int, 4> r{};
  if (std::sscanf(log.c_str() + at + head.size(), "%d,%d %dx%d", &r[0], &r[1], &r[2], &r[3]) != 4) return std::nullopt;
  return r;
}

}  // namespace

TEST_F(ProgramSession, PerspectiveWarpDrawsAPlaneWarpsACornerAndEnterMakesOneStep) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  OpenedPicture o;
  ASSERT_NO_FATAL_FAILURE(open_picture(o, *x_, dir.path, 160, 100, noise("13"), "noise.png",
                                       "info,brevanto_ui::menus=debug,brevanto_ui::perspective=debug,brevanto::redraw=debug"));
  auto [engine, p, frames, id, before, at, x0, y0, SW, SH, w, move_any, W, H] = moving_parts_of(o);
  // Every input of the workspace's gestures reaches a pass of its own, whatever the machine's
  // speed: each pointer move waits for the pass that saw the pointer there, each button and
  // key for the pass that took it (a press, its moves and its release taken by one slow pass
  // would be a click, not a drag).
  PointerMoves move = move_any;
  move.taken = true;
  auto key = [&](const std::string& k) {
    const std::size_t from = p.log().size();
    p.key({"--window", id, k});
    EXPECT_TRUE(p.took(from, "key " + std::string(k == "Return" ? "Enter" : k))) << p.log().substr(from);
    frames.settle(0.25);
  };
  // A document point in window coordinates: the document is shown at 100 %.
  auto screen = [&](int dx, int dy) { return std::pair<int, int>{at->first - x0 + dx, at->second - y0 + dy}; };
  auto drag = [&](std::pair<int, int> from, std::pair<int, int> to) {
    move(from.first, from.second);
    std::size_t sent = p.log().size();
    p.press({"1"});
    EXPECT_TRUE(p.took(sent, "press 1")) << p.log().substr(sent);
    frames.settle(0.1);
    for (int i = 1; i <= 6; ++i)
      move(from.first + (to.first - from.first) * i / 6, from.second + (to.second - from.second) * i / 6);
    sent = p.log().size();
    p.release({"1"});
    EXPECT_TRUE(p.took(sent, "release 1")) << p.log().substr(sent);
    frames.settle(0.25);
  };
  // Edit › Perspective Warp, chosen from the menu.
  auto open_workspace = [&]() -> bool {
    const std::size_t from = p.log().size();
    return choose_menu_row(o, *x_, dir.path, move, 1, "Edit", "Perspective Warp") &&
           p.wait_log({"brevanto_ui::perspective: opened on layer "}, 15, from);
  };

  // Esc before Enter changes nothing.
  std::size_t from = p.log().size();
  ASSERT_TRUE(open_workspace()) << p.log().substr(from);
  drag(screen(20, 15), screen(140, 85));
  key("Escape");
  ASSERT_TRUE(p.wait_log({"brevanto_ui::perspective: cancelled"}, 15, from)) << p.log().substr(from);
  move(0, 0);  // the brush cursor off the canvas
  {
    int worst = canvas_worst(p, frames, *x_, *at, before, W, H, 1, 8);
    EXPECT_LE(worst, 1) << "Esc changed the canvas";
  }

  // A plane drawn, Warp, a corner dragged, Enter.
  from = p.log().size();
  ASSERT_TRUE(open_workspace()) << p.log().substr(from);
  drag(screen(20, 15), screen(140, 85));
  std::optional<std::array<int, 4>> tab;
  ASSERT_TRUE(p.wait_until([&] { return (tab = warp_tab(p.log(), from)).has_value(); }, 10)) << p.log().substr(from);
  move((*tab)[0] + (*tab)[2] / 2, (*tab)[1] + (*tab)[3] / 2);
  const std::size_t clicked = p.log().size();
  p.click({"--window", id, "1"});
  EXPECT_TRUE(p.click_taken(clicked)) << p.log().substr(clicked);
  frames.settle(0.25);
  drag(screen(140, 15), screen(128, 27));
  const std::size_t enter_from = p.log().size();
  key("Return");
  ASSERT_TRUE(p.wait_log({"brevanto_ui::perspective: running edit.perspectiveWarp ", "brevanto_ui::perspective: committed"},
                         15, enter_from))
      << p.log().substr(from);
  const std::string head = "brevanto_ui::perspective: running edit.perspectiveWarp ";
  const std::size_t ran_at = p.log().find(head, enter_from);
  const std::string text = p.log().substr(ran_at + head.size(), p.log().find('\n', ran_at) - ran_at - head.size());
  auto params = json::parse(text);
  ASSERT_TRUE(params) << text;
  const json::Value* planes = params->find("planes");
  ASSERT_TRUE(planes != nullptr && planes->if_array() != nullptr && planes->if_array()->size() == 1u) << text;
  params->if_object()->erase("layer");
  auto ran = engine.dispatch("edit.perspectiveWarp", *params, false);
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  EXPECT_EQ(engine.active_state()->history.current_label, "Perspective Warp");
  auto after_render = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(after_render.has_value());
  const std::vector<std::uint8_t> after = after_render->to_rgba8().bytes;
  EXPECT_NE(after, before);
  move(0, 0);
  // Compared where the render is opaque: the canvas shows its transparency checkerboard where
  // the warp uncovered pixels.
  auto opaque_difference = [&](const std::vector<std::uint8_t>& shot) {
    int worst = 0, compared = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const std::uint8_t* r = after.data() + (std::size_t(y) * W + std::size_t(x)) * 4;
        if (r[3] != 255) continue;
        ++compared;
        const std::uint8_t* s = shot.data() + (std::size_t(at->second + y) * std::size_t(SW) + std::size_t(at->first + x)) * 3;
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(s[c]) - int(r[c])));
      }
    return compared > W * H / 2 ? worst : 255;
  };
  int worst = 255;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto s = x_->capture_root(dir.path)) worst = opaque_difference(*s);
    return worst <= 1;
  }, 12);
  EXPECT_LE(worst, 1) << "the canvas does not show the committed warp\n" << p.log().substr(enter_from);
}

namespace {

// The history a picture opened by automation started with.
struct AutomationOpened {
  json::Value opened;
};

json::Value history_of(const json::Value& snapshot) {
  const json::Value* d = snapshot.find("document");
  const json::Value* h = d != nullptr && d->is_object() ? d->find("history") : nullptr;
  return h != nullptr ? *h : json::Value();
}

std::vector<json::Value> inspected(ControlledSession& c, std::size_t times) {
  std::vector<std::string> requests(times, R"({"method":"ui.inspect"})");
  std::vector<json::Value> out;
  for (json::Value& r : c.ask(requests))
    if (const json::Value* v = r.find("result")) out.push_back(*v);
  return out;
}

// The large noise picture's file, made by ImageMagick once per test process (its seed fixes
// the bytes, and making them takes a second of processor time); empty when it could not be
// made. Each session opens its own copy.
const fs::path& large_picture() {
  static const fs::path made = [] {
    const fs::path png = testing::process_temp_dir() / "large-noise-4000x3000.png";
    const bool ok = run_tool({"/usr/bin/convert", "-size", "4000x3000", "xc:", "-seed", "5", "+noise", "Random",
                              "-alpha", "off", "PNG24:" + png.string()})
                        .status == 0;
    return ok ? png : fs::path();
  }();
  return made;
}

// Opens a copy of the picture file `picture` by automation, from the read root under the
// name `name`, and waits for its history.
void open_copy(ControlledSession& c, const fs::path& picture, const std::string& name, AutomationOpened& o) {
  std::error_code copied;
  fs::copy_file(picture, c.in() / name, copied);
  ASSERT_FALSE(copied) << copied.message();
  ASSERT_EQ(*c.ask({R"({"method":"app.open","params":{"path":")" + name + R"("}})"})[0].find("ok"), json::Value(true));
  ASSERT_TRUE(c.user().poll_until([&] {
    const std::vector<json::Value> r = inspected(c, 1);
    o.opened = r.empty() ? json::Value() : history_of(r[0]);
    return o.opened.if_array() != nullptr && !o.opened.if_array()->empty();
  }, 60)) << c.user().log();
}

// A program under automation with a large noise picture open (4000 x 3000, big enough that
// a whole-picture edit has real work to do).
void open_large(ControlledSession& c, AutomationOpened& o) {
  ASSERT_TRUE(c.listening()) << c.start_report();
  ASSERT_FALSE(large_picture().empty()) << "convert did not make the 4000 x 3000 noise picture";
  ASSERT_NO_FATAL_FAILURE(open_copy(c, large_picture(), "big.png", o));
}

// Whether the ui.inspect snapshot lists the job `job` as running.
bool listed_running(const json::Value& snapshot, const json::Value& job) {
  const json::Value* jobs = snapshot.find("jobs");
  const json::Value* list = jobs != nullptr ? jobs->find("running") : nullptr;
  if (list == nullptr || list->if_array() == nullptr) return false;
  for (const json::Value& r : *list->if_array())
    if (const json::Value* id = r.find("id"); id != nullptr && *id == job && *r.find("state") == json::Value("running"))
      return true;
  return false;
}

// Asks automation for `command` with `params` without waiting; the answer must be a pending
// job, whose id is `job`.
void start_job(ControlledSession& c, std::string_view command, std::string_view params, json::Value& job) {
  const std::vector<json::Value> started =
      c.ask({R"({"method":"engine.execute","params":{"command":")" + std::string(command) + R"(","wait":false,"params":)" +
             std::string(params) + "}}"});
  ASSERT_EQ(started.size(), 1u);
  const json::Value* result = started[0].find("result");
  const json::Value* id = result != nullptr && result->is_object() ? result->find("job") : nullptr;
  ASSERT_NE(id, nullptr) << command << " did not start a job: " << json::write_compact(started[0]);
  EXPECT_EQ(*result->find("pending"), json::Value(true));
  job = *id;
}

// Waits until the job `job` no longer runs and, unless `label` is empty (a command that
// makes no step), `label` is the history's last step; `last`: the history then.
bool wait_job_end(ControlledSession& c, const json::Value& job, std::string_view label, json::Value& last) {
  return c.user().poll_until([&] {
    for (const json::Value& snapshot : inspected(c, 8)) {
      const bool running = listed_running(snapshot, job);
      last = history_of(snapshot);
      if (!running && label.empty()) return true;
      if (!running && last.if_array() != nullptr && !last.if_array()->empty() &&
          last.if_array()->back() == json::Value(std::string(label)))
        return true;
    }
    return false;
  }, 120);
}

// The program's hold on its jobs' starts (a program the harness starts has it: the
// requests "test.jobHold.arm", "test.jobHold.state" and "test.jobHold.release"), its state.
json::Value hold_state(ControlledSession& c) {
  const std::vector<json::Value> r = c.ask({R"({"method":"test.jobHold.state"})"});
  const json::Value* state = r.size() == 1u ? r[0].find("result") : nullptr;
  return state != nullptr ? *state : json::Value();
}

// How a job is held while the window is watched: on its own thread (where the program
// holds its jobs) or planted on the thread that starts it, the window's (the fault the
// check exists for); released once the window has drawn `frames` frames while it waited.
struct HoldPlan {
  std::string_view thread = "job";
  std::size_t frames = 3;
};

// What the window did while a job waited at the hold's gate: the job the hold took, the
// frames ("frame" of ui.inspect) of the answers that listed it as running while it waited,
// the verdict, and, once it was let go, whether it ended with its step (`last`: the history
// then). Nothing here depends on how long the job takes: the job does no work until the
// window has drawn.
struct HeldJob {
  enum class Window { Drew, DidNotDraw, NoJobHeld };
  Window window = Window::NoJobHeld;
  std::optional<json::Value> job;
  std::set<std::uint64_t> frames;
  bool ended = false;
  json::Value last;
  std::string report;  // why the window's verdict is not Drew
};

// Arms the hold, runs `start` (which starts one job, by request or by the pointer), and
// watches the job the hold took: each look asks the hold's state, eight ui.inspect
// requests, and the state again, and counts the inspect answers' frames while the state
// says the job waited at the gate both before and after them (a job waits there from its
// start until it is released). The window drew once `plan.frames` frames are counted; it
// did not if the job passed the gate unreleased (a gate planted on the window's thread
// opens by itself, after the window stood still). Then the job is released and waited for
// until it ends with `label` as the last step (empty: until it no longer runs).
void hold_and_watch(ControlledSession& c, const std::function<void()>& start, std::string_view label,
                    HeldJob& out, const HoldPlan& plan = {}) {
  out = HeldJob{};
  const std::vector<json::Value> armed = c.ask(
      {R"({"method":"test.jobHold.arm","params":{"thread":")" + std::string(plan.thread) + R"("}})"});
  ASSERT_EQ(armed.size(), 1u);
  ASSERT_EQ(*armed[0].find("ok"), json::Value(true)) << json::write_compact(armed[0]);
  // The hold is released on every way out, so that no failed look leaves a job waiting.
  struct Release {
    ControlledSession& c;
    ~Release() { (void)c.ask({R"({"method":"test.jobHold.release"})"}); }
  } release{c};
  start();
  if (::testing::Test::HasFatalFailure()) return;
  const bool decided = c.user().poll_until([&] {
    const json::Value before = hold_state(c);
    const json::Value* job = before.find("job");
    if (job == nullptr || job->is_null()) return false;  // not started yet
    out.job = *job;
    const auto waits = [&](const json::Value& state) {
      return state.find("waiting") != nullptr && *state.find("waiting") == json::Value(true) &&
             *state.find("job") == *out.job;
    };
    if (!waits(before)) {
      out.window = HeldJob::Window::DidNotDraw;
      out.report = "the job passed the gate unreleased, and the window drew no frame while it waited there";
      return true;
    }
    const std::vector<json::Value> seen = inspected(c, 8);
    if (!waits(hold_state(c))) {
      out.window = HeldJob::Window::DidNotDraw;
      out.report = "the job passed the gate unreleased after " + std::to_string(out.frames.size()) +
                   " frames drawn while it waited there";
      return true;
    }
    for (const json::Value& snapshot : seen)
      if (const json::Value* frame = snapshot.find("frame");
          frame != nullptr && frame->if_number() != nullptr && listed_running(snapshot, *out.job))
        out.frames.insert(frame->if_number()->as_u64().value_or(0));
    if (out.frames.size() < plan.frames) return false;
    out.window = HeldJob::Window::Drew;
    return true;
  }, 60);
  if (!decided) {
    out.report = out.job ? "the window answered no inspect request while the job waited at the gate"
                         : "no job came to the gate: " + json::write_compact(hold_state(c));
    if (!out.job) return;
  }
  (void)c.ask({R"({"method":"test.jobHold.release"})"});
  out.ended = wait_job_end(c, *out.job, label, out.last);
}

// Starts `command` by automation and checks, through the hold, that the window went on
// drawing while its job ran, that the job ended and, unless `steps` is none, that its end
// left `steps` more steps than `opened`.
void expect_drawing_while(ControlledSession& c, const json::Value& opened, std::string_view command,
                          std::string_view params, std::string_view label, std::optional<std::size_t> steps) {
  json::Value job;
  HeldJob w;
  hold_and_watch(c, [&] { start_job(c, command, params, job); }, label, w);
  EXPECT_EQ(w.window, HeldJob::Window::Drew) << "the window did not go on drawing while " << command << " ran: "
                                             << w.report;
  EXPECT_TRUE(w.ended) << json::write_compact(w.last) << "\n" << c.user().log();
  if (w.ended && steps) EXPECT_EQ(w.last.if_array()->size(), opened.if_array()->size() + *steps);
}

// Undoes the active document's steps until its history is `history` again.
void undo_back_to(ControlledSession& c, const json::Value& history) {
  ASSERT_TRUE(c.user().poll_until([&] {
    const std::vector<json::Value> now = inspected(c, 1);
    if (now.size() == 1u && history_of(now[0]) == history) return true;
    (void)c.ask({R"({"method":"engine.execute","params":{"command":"edit.undo","params":{}}})"});
    return false;
  }, 60)) << c.user().log();
}

}  // namespace

// A long Perspective Warp runs as a job: asked for by automation without waiting, it answers
// with its job at once, and while the job is listed as running the program's frame counter
// (ui.inspect's "frame") goes on rising, so the window kept drawing; its end leaves one
// "Perspective Warp" step.
TEST_F(ProgramSession, TheWindowGoesOnDrawingWhileAPerspectiveWarpIsApplied) {
  testing::TempDir dir;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port);
  AutomationOpened o;
  ASSERT_NO_FATAL_FAILURE(open_large(c, o));
  const std::string planes =
      R"({"planes":[{"src":[[0,0],[4000,0],[4000,3000],[0,3000]],"dst":[[40,10],[3950,0],[4000,2980],[0,3000]]}]})";
  json::Value job;
  HeldJob w;
  ASSERT_NO_FATAL_FAILURE(
      hold_and_watch(c, [&] { start_job(c, "edit.perspectiveWarp", planes, job); }, "Perspective Warp", w));
  ASSERT_TRUE(w.ended) << json::write_compact(w.last) << "\n" << c.user().log();
  EXPECT_EQ(w.window, HeldJob::Window::Drew) << "the window did not go on drawing while the warp ran: " << w.report;
  EXPECT_EQ(w.last.if_array()->size(), o.opened.if_array()->size() + 1);
}

// Image Size of a large document runs as a job the same way: the window goes on drawing
// while it resamples, its end leaves one "Image Size" step and the canvas the size asked.
TEST_F(ProgramSession, TheWindowGoesOnDrawingWhileALargeImageSizeRuns) {
  testing::TempDir dir;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port);
  AutomationOpened o;
  ASSERT_NO_FATAL_FAILURE(open_large(c, o));
  json::Value job;
  HeldJob w;
  ASSERT_NO_FATAL_FAILURE(hold_and_watch(
      c, [&] { start_job(c, "image.imageSize", R"({"width":6000,"height":4500,"resample":"bicubic"})", job); },
      "Image Size", w));
  ASSERT_TRUE(w.ended) << json::write_compact(w.last) << "\n" << c.user().log();
  EXPECT_EQ(w.window, HeldJob::Window::Drew) << "the window did not go on drawing while Image Size ran: " << w.report;
  EXPECT_EQ(w.last.if_array()->size(), o.opened.if_array()->size() + 1);
  const std::vector<json::Value> now = inspected(c, 1);
  ASSERT_EQ(now.size(), 1u);
  const json::Value* doc = now[0].find("document");
  ASSERT_NE(doc, nullptr) << json::write_compact(now[0]);
  EXPECT_EQ(*doc->find("width"), json::Value(6000)) << json::write_compact(*doc);
  EXPECT_EQ(*doc->find("height"), json::Value(4500)) << json::write_compact(*doc);
}

// Free Transform of a large layer runs as a job the same way: the window goes on drawing
// while the layer is resampled, and its end leaves one "Free Transform" step.
TEST_F(ProgramSession, TheWindowGoesOnDrawingWhileALargeFreeTransformIsApplied) {
  testing::TempDir dir;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port);
  AutomationOpened o;
  ASSERT_NO_FATAL_FAILURE(open_large(c, o));
  json::Value job;
  HeldJob w;
  ASSERT_NO_FATAL_FAILURE(hold_and_watch(c, [&] {
    start_job(c, "edit.transform", R"({"rect":[0,0,4000,3000],"quad":[[120,40],[3900,0],[4000,2900],[0,3000]]})", job);
  }, "Free Transform", w));
  ASSERT_TRUE(w.ended) << json::write_compact(w.last) << "\n" << c.user().log();
  EXPECT_EQ(w.window, HeldJob::Window::Drew) << "the window did not go on drawing while Free Transform ran: "
                                             << w.report;
  EXPECT_EQ(w.last.if_array()->size(), o.opened.if_array()->size() + 1);
}

// The other long edits of the whole canvas run as jobs the same way, one row each: asked
// for by automation without waiting, each answers with its job at once, the window goes on
// drawing while it runs, and its end leaves one step under its label, which is undone
// before the next row. A row that `opens` a document instead ends with that document
// active, its history the one step "Open", and the picture's document is made active again.
TEST_F(ProgramSession, TheWindowGoesOnDrawingWhileLongCanvasEditsRun) {
  struct Row {
    std::string_view command, params, label;
    std::string_view opens = {};
  };
  const Row rows[] = {
      {"image.imageRotation.90cw", "{}", "Rotate Canvas"},
      {"image.imageRotation.flipCanvasHorizontal", "{}", "Flip Canvas Horizontal"},
      {"edit.stroke", R"({"width":12,"location":"inside","color":"#2050c0"})", "Stroke"},
      {"image.applyImage", R"({"blending":"screen","opacity":60})", "Apply Image"},
      {"image.calculations", R"({"source1Channel":"red","source2Channel":"blue","blending":"multiply"})",
       "Calculations"},
      {"image.trim", R"({"basedOn":"topLeft","top":false,"left":false})", "Trim"},
      {"edit.convertToProfile", R"({"profile":"lab-d50","intent":"perceptual"})", "Convert to Profile"},
      {"image.calculations",
       R"({"source1Channel":"red","source2Channel":"blue","blending":"screen","result":"newDocument","name":"Calculated"})",
       "Open", "Calculated"},
      // The canvas cut and resampled, the layer made a smart object. (Canvas Size moves
      // the layers' tiles and ends within a frame or two here: the engine's table shows
      // it runs as a job.)
      {"image.crop", R"({"x":120,"y":80,"width":3700,"height":2800,"targetWidth":6000,"targetHeight":4540})", "Crop"},
      {"layer.smartObjects.convertToSmartObject", "{}", "Convert to Smart Object"},
  };
  testing::TempDir dir;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port);
  AutomationOpened o;
  ASSERT_NO_FATAL_FAILURE(open_large(c, o));
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.command));
    // A row that fails goes on to the next: each is its own check.
    expect_drawing_while(c, o.opened, row.command, row.params, row.label,
                         row.opens.empty() ? std::optional<std::size_t>(1) : std::nullopt);
    if (!row.opens.empty()) {
      const std::vector<json::Value> now = inspected(c, 1);
      ASSERT_EQ(now.size(), 1u);
      const json::Value* doc = now[0].find("document");
      ASSERT_NE(doc, nullptr) << json::write_compact(now[0]);
      EXPECT_EQ(*doc->find("name"), json::Value(std::string(row.opens))) << json::write_compact(*doc);
      EXPECT_EQ(history_of(now[0]), json::Value(json::Array{json::Value("Open")}));
      ASSERT_EQ(*c.ask({R"({"method":"engine.execute","params":{"command":"document.activate","params":{"document":0}}})"})[0]
                     .find("ok"),
                json::Value(true));
    }
    // Back to the history the picture opened with.
    undo_back_to(c, o.opened);
  }
}

// Edit › Fade of a Levels step and Edit › Define Pattern of a 3000 x 3000 area run as jobs
// the same way: the window goes on drawing while each runs; Fade's end leaves the step
// "Fade Levels" after "Levels", Define Pattern's leaves no step and its pattern in the
// library.
TEST_F(ProgramSession, TheWindowGoesOnDrawingWhileFadeAndDefinePatternRun) {
  testing::TempDir dir;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port);
  AutomationOpened o;
  ASSERT_NO_FATAL_FAILURE(open_large(c, o));
  json::Value levels_job, levels_last;
  ASSERT_NO_FATAL_FAILURE(start_job(c, "image.adjustments.levels", R"({"inBlack":40.0,"gamma":1.4})", levels_job));
  ASSERT_TRUE(wait_job_end(c, levels_job, "Levels", levels_last)) << json::write_compact(levels_last) << "\n"
                                                                  << c.user().log();
  json::Value job;
  HeldJob fade;
  ASSERT_NO_FATAL_FAILURE(hold_and_watch(
      c, [&] { start_job(c, "edit.fade", R"({"opacity":50,"mode":"multiply"})", job); }, "Fade Levels", fade));
  ASSERT_TRUE(fade.ended) << json::write_compact(fade.last) << "\n" << c.user().log();
  EXPECT_EQ(fade.window, HeldJob::Window::Drew) << "the window did not go on drawing while Fade ran: " << fade.report;
  EXPECT_EQ(fade.last.if_array()->size(), o.opened.if_array()->size() + 2);

  // Define Pattern makes no step: it is watched until its job no longer runs.
  HeldJob pattern;
  ASSERT_NO_FATAL_FAILURE(hold_and_watch(
      c, [&] { start_job(c, "edit.definePattern", R"({"name":"big tile","rect":[0,0,3000,3000]})", job); }, "",
      pattern));
  ASSERT_TRUE(pattern.ended) << c.user().log();
  EXPECT_EQ(pattern.window, HeldJob::Window::Drew) << "the window did not go on drawing while Define Pattern ran: "
                                                   << pattern.report;
  EXPECT_EQ(pattern.last, fade.last) << "Define Pattern made a step";
  const std::vector<json::Value> listed =
      c.ask({R"({"method":"engine.execute","params":{"command":"pattern.list","params":{}}})"});
  ASSERT_EQ(listed.size(), 1u);
  const json::Value* patterns = listed[0].find("result");
  ASSERT_TRUE(patterns != nullptr && patterns->if_array() != nullptr) << json::write_compact(listed[0]);
  bool found = false;
  for (const json::Value& p : *patterns->if_array())
    if (const json::Value* name = p.find("name"); name != nullptr && *name == json::Value("big tile")) {
      found = true;
      EXPECT_EQ(*p.find("width"), json::Value(3000));
    }
  EXPECT_TRUE(found) << json::write_compact(*patterns);
}

// The selection, mask and matting edits run as jobs the same way, one row each, on a copy of
// the picture's layer with a selection of most of the canvas: Select › Modify, Grow,
// Similar, Layer › Matting › Defringe, Layer › Layer Mask › From Transparency, Edit › Clear,
// Layer › New › Layer via Copy and Layer via Cut, Load Selection, Color Range, Edit › Cut,
// Copy and Copy Merged, Save Selection, Focus Area and Transform Selection's commit of a
// scale and turn and of a warp. Each answers with its job at once, the window goes on
// drawing while it runs, and its end leaves one step under its label (none for the copies),
// which is undone before the next row.
TEST_F(ProgramSession, TheWindowGoesOnDrawingWhileSelectionMaskAndMattingEditsRun) {
  struct Row {
    std::string_view command, params, label;
  };
  const Row rows[] = {
      {"select.modify.border", R"({"radius":40})", "Border Selection"},
      {"select.modify.smooth", R"({"radius":30})", "Smooth Selection"},
      {"select.modify.expand", R"({"radius":60})", "Expand Selection"},
      {"select.modify.contract", R"({"radius":60})", "Contract Selection"},
      {"select.modify.feather", R"({"radius":40})", "Feather Selection"},
      {"select.grow", R"({"tolerance":20})", "Grow"},
      {"select.similar", R"({"tolerance":20})", "Similar"},
      {"layer.matting.defringe", R"({"width":2})", "Defringe"},
      {"layer.layerMask.fromTransparency", "{}", "From Transparency"},
      // Clear and Layer via Copy / Cut of the selection.
      {"edit.clear", "{}", "Clear"},
      {"layer.new.layerViaCopy", "{}", "Layer Via Copy"},
      {"layer.new.layerViaCut", "{}", "Layer Via Cut"},
      // Load Selection and Color Range.
      {"select.loadSelection", R"({"channel":"transparency","operation":"add"})", "Load Transparency"},
      {"select.colorRange", R"({"select":"reds"})", "Color Range"},
      {"select.colorRange", R"({"points":[[500,400]],"fuzziness":50})", "Color Range"},
      // Cut, and Copy and Copy Merged, which make no step.
      {"edit.cut", "{}", "Cut Pixels"},
      {"edit.copy", "{}", ""},
      {"edit.copyMerged", "{}", ""},
      // Save Selection, Focus Area and a transform of the selection. (Select Subject finds
      // no subject in this noise and leaves no step to wait for: the engine's job table
      // shows it runs as a job.)
      {"select.saveSelection", "{}", "Save Selection"},
      {"select.focusArea", "{}", "Focus Area"},
      {"select.transformSelection", R"({"scaleX":90,"rotate":5})", "Transform Selection"},
      // A warp of the selection.
      {"select.transformSelection", R"({"style":"arc","bend":30})", "Transform Selection"},
  };
  testing::TempDir dir;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port);
  AutomationOpened o;
  ASSERT_NO_FATAL_FAILURE(open_large(c, o));
  ASSERT_EQ(*c.ask({R"({"method":"engine.execute","params":{"command":"layer.duplicate","params":{}}})"})[0].find("ok"),
            json::Value(true));
  ASSERT_EQ(*c.ask({R"({"method":"engine.execute","params":{"command":"select.rect","params":)"
                    R"({"x":100,"y":80,"width":3800,"height":2840}}})"})[0]
                 .find("ok"),
            json::Value(true));
  o.opened = history_of(inspected(c, 1).at(0));
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.command));
    // A row that fails goes on to the next: each is its own check.
    expect_drawing_while(c, o.opened, row.command, row.params, row.label, row.label.empty() ? 0u : 1u);
    // Back to the history with the copy and the selection made.
    undo_back_to(c, o.opened);
  }
}

// Paste and Paste in Place read the system clipboard (here the copy of most of the
// picture the program put there itself) and decode its image on a job's thread: asked for
// by automation without waiting, each answers with its job at once, the window goes on
// drawing while the clipboard is read, and its end leaves one "Paste" step, undone before
// the next row.
TEST_F(ProgramSession, TheWindowGoesOnDrawingWhilePasteReadsTheSystemClipboard) {
  struct Row {
    std::string_view command, params, label;
  };
  const Row rows[] = {
      {"edit.paste", "{}", "Paste"},
      {"edit.pasteSpecial.pasteInPlace", "{}", "Paste"},
  };
  testing::TempDir dir;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port);
  AutomationOpened o;
  ASSERT_NO_FATAL_FAILURE(open_large(c, o));
  ASSERT_EQ(*c.ask({R"({"method":"engine.execute","params":{"command":"select.rect","params":)"
                    R"({"x":100,"y":80,"width":3800,"height":2840}}})"})[0]
                 .find("ok"),
            json::Value(true));
  ASSERT_EQ(*c.ask({R"({"method":"engine.execute","params":{"command":"edit.copy","params":{}}})"})[0].find("ok"),
            json::Value(true));
  o.opened = history_of(inspected(c, 1).at(0));
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.command));
    expect_drawing_while(c, o.opened, row.command, row.params, row.label, 1u);
    undo_back_to(c, o.opened);
  }
}

// Paste Into and Paste Outside into a plane (the red channel targeted, an alpha channel),
// which read no system clipboard, and Copy and Cut with the red channel or
// an alpha channel targeted: each answers with its job at once, the window goes on drawing
// while it runs, and its end leaves one step under its label (none for the copies), undone
// before the next row. The Channels panel's target is set before each row.
TEST_F(ProgramSession, TheWindowGoesOnDrawingWhileChannelCopiesAndPlanePastesRun) {
  struct Row {
    std::string_view channel, command, params, label;
  };
  const Row rows[] = {
      {R"("red")", "edit.pasteSpecial.pasteInto", "{}", "Paste Into"},
      {R"("red")", "edit.pasteSpecial.pasteOutside", "{}", "Paste Outside"},
      {R"("composite")", "edit.pasteSpecial.pasteInto", R"({"target":{"channel":0}})", "Paste Into"},
      {R"("red")", "edit.copy", "{}", ""},
      {R"("red")", "edit.cut", "{}", "Cut Pixels"},
      {R"("Alpha 1")", "edit.copy", "{}", ""},
      {R"("Alpha 1")", "edit.cut", "{}", "Cut Pixels"},
  };
  testing::TempDir dir;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port);
  AutomationOpened o;
  ASSERT_NO_FATAL_FAILURE(open_large(c, o));
  const auto execute = [&](std::string_view command, std::string_view params) {
    ASSERT_EQ(*c.ask({R"({"method":"engine.execute","params":{"command":")" + std::string(command) +
                      R"(","params":)" + std::string(params) + "}}"})[0]
                   .find("ok"),
              json::Value(true))
        << command;
  };
  // A second layer, an alpha channel filled with grey (so that a cut changes it), the
  // selection, and a copy of the layer's pixels under it.
  ASSERT_NO_FATAL_FAILURE(execute("layer.duplicate", "{}"));
  ASSERT_NO_FATAL_FAILURE(execute("channel.new", "{}"));
  ASSERT_NO_FATAL_FAILURE(execute("channel.target", R"({"channel":"Alpha 1"})"));
  ASSERT_NO_FATAL_FAILURE(execute("edit.fill", R"({"contents":"color","color":[0.5,0.5,0.5,1]})"));
  ASSERT_NO_FATAL_FAILURE(execute("select.rect", R"({"x":100,"y":80,"width":3800,"height":2840})"));
  ASSERT_NO_FATAL_FAILURE(execute("channel.target", R"({"channel":"composite"})"));
  ASSERT_NO_FATAL_FAILURE(execute("edit.copy", "{}"));
  o.opened = history_of(inspected(c, 1).at(0));
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.command) + " " + std::string(row.channel) + " " + std::string(row.params));
    ASSERT_NO_FATAL_FAILURE(execute("channel.target", R"({"channel":)" + std::string(row.channel) + "}"));
    expect_drawing_while(c, o.opened, row.command, row.params, row.label, row.label.empty() ? 0u : 1u);
    undo_back_to(c, o.opened);
  }
}

// The colour mode and bit depth conversions, which automation does not run, chosen from
// Image › Mode, Layer › Smart Objects › Convert to Smart Object, and the merges and Flatten
// Image chosen from the Layer menu: each runs as a
// job the same way, the window going on drawing while it works, and its end leaves one
// step under its label, undone before the next row unless the row `keeps` it for the next
// (Multichannel, converted back to RGB by the row after it). The Layer menu's rows are
// invoked by their `command` through automation's menu route (ui.menu.invoke), the route a
// click on them takes: Merge Down and Flatten Image sit below the bottom of the screen.
// A row may `prepare` its picture with an automation command first (the top layer set to
// Multiply at 60 %, so that merging it blends every pixel; all layers selected, so that
// Merge Layers merges the three instead of doing Merge Down), which the rows after keep.
TEST_F(ProgramSession, TheWindowGoesOnDrawingWhileImageModeConverts) {
  struct Row {
    std::string label, step;
    std::string menu = "Image", parent = "Mode";
    std::size_t title = 2;
    bool keeps = false;
    std::string command = {};
    std::string prepare = {};
  };
  // The rows as the menu labels them, with the place of the check mark the current mode has.
  const Row rows[] = {{"   Lab Color", "Mode Change"},
                      {"   Grayscale", "Mode Change"},
                      {"   32 Bits/Channel", "Bit Depth"},
                      {"Convert to Smart Object", "Convert to Smart Object", "Layer", "", 3, false,
                       "layer.smartObjects.convertToSmartObject"},
                      {"Merge Down", "Merge Down", "Layer", "", 3, false, "layer.mergeDown",
                       R"({"command":"layer.setProps","params":{"blend":"Multiply","opacity":0.6}})"},
                      {"Merge Layers", "Merge Down", "Layer", "", 3, false, "layer.mergeLayers"},
                      {"Merge Layers", "Merge Layers", "Layer", "", 3, false, "layer.mergeLayers",
                       R"({"command":"select.allLayers","params":{}})"},
                      {"Merge Visible", "Merge Visible", "Layer", "", 3, false, "layer.mergeVisible"},
                      {"Flatten Image", "Flatten Image", "Layer", "", 3, false, "layer.flattenImage"},
                      {"   Multichannel", "Multichannel", "Image", "Mode", 2, true},
                      {"   RGB Color", "Mode Change"}};
  testing::TempDir dir;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port, "info,brevanto_ui::commands=debug,brevanto_ui::menus=debug");
  AutomationOpened o;
  ASSERT_NO_FATAL_FAILURE(open_large(c, o));
  // Two more layers, so that each conversion has three to convert.
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(*c.ask({R"({"method":"engine.execute","params":{"command":"layer.duplicate","params":{}}})"})[0].find("ok"),
              json::Value(true));
  o.opened = history_of(inspected(c, 1).at(0));
  UserSession& p = c.user();
  const std::optional<::Window> window = p.window();
  ASSERT_TRUE(window.has_value());
  program_channel_e2e::ImageMenuRun run(*x_, dir.path, p, 0, 0);
  run.id = std::to_string(*window);
  run.frames = std::make_unique<FrameWatch>(p.display(), *window);
  run.SW = int(x_->width()), run.SH = int(x_->height());
  const WindowGeometry geometry = p.geometry(run.id);
  run.x0 = geometry.x, run.y0 = geometry.y;
  ASSERT_TRUE(p.poll_screen_until(*run.frames, [&] {
    run.frames->settle(0.1);
    if (x_->capture_root(run.shot)) run.titles = menu_title_runs(run.shot, run.SW, run.x0, run.y0);
    return run.titles.size() == 10;
  }, 10)) << "the title band holds File to Help";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A row that fails goes on to the next: each is its own check.
    if (!row.prepare.empty()) {
      ASSERT_EQ(*c.ask({R"({"method":"engine.execute","params":)" + row.prepare + "}"})[0].find("ok"), json::Value(true));
      o.opened = history_of(inspected(c, 1).at(0));
    }
    const std::size_t from = p.log().size();
    // The row chosen with its job held until the window has drawn, then let go until its
    // step is there.
    HeldJob held;
    ASSERT_NO_FATAL_FAILURE(hold_and_watch(c, [&] {
      if (!row.command.empty())
        ASSERT_EQ(*c.ask({R"({"method":"ui.menu.invoke","params":{"command":")" + row.command +
                          R"(","wait":false,"params":{}}})"})[0]
                       .find("ok"),
                  json::Value(true));
      else if (row.parent.empty())
        ASSERT_TRUE(run.choose(row.label, std::nullopt, row.menu, row.title));
      else
        ASSERT_TRUE(run.choose_entry(row.menu, row.title, row.parent, row.label));
    }, row.step, held));
    EXPECT_TRUE(held.ended) << json::write_compact(held.last) << "\n" << p.log().substr(from);
    EXPECT_EQ(held.window, HeldJob::Window::Drew) << "the window did not go on drawing while " << row.label
                                                  << " converted: " << held.report;
    if (row.keeps) continue;
    // Back to the history the picture opened with.
    ASSERT_TRUE(p.poll_until([&] {
      const std::vector<json::Value> now = inspected(c, 1);
      if (now.size() == 1u && history_of(now[0]) == o.opened) return true;
      (void)c.ask({R"({"method":"engine.execute","params":{"command":"edit.undo","params":{}}})"});
      return false;
    }, 60)) << p.log();
  }
}

// The check the sessions above make, tried on the faults it exists for, in a program with a
// small picture open, whose Image Size ends within a frame or two unheld. A job released
// late, once the window has drawn sixty frames while it waited, still passes: the check
// does not depend on how long the job takes. A hold planted on the window's thread (the
// start waits at the gate there, as a window that waited for its job would) fails it: the
// window drew no frame while the job waited. Either way the job then ends with its step.
TEST_F(ProgramSession, TheDrawingCheckPassesALateReleaseAndFailsAWindowThatWaitsForItsJob) {
  testing::TempDir dir;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port);
  ASSERT_TRUE(c.listening()) << c.start_report();
  const fs::path small = dir.path / "small.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "320x200", "xc:", "-seed", "7", "+noise", "Random", "-alpha", "off",
                      "PNG24:" + small.string()})
                .status,
            0);
  AutomationOpened o;
  ASSERT_NO_FATAL_FAILURE(open_copy(c, small, "small.png", o));
  struct Plant {
    std::string_view name;
    HoldPlan plan;
    HeldJob::Window window;
  };
  const Plant plants[] = {
      {"a late release", HoldPlan{"job", 60}, HeldJob::Window::Drew},
      {"a hold on the window's thread", HoldPlan{"starting", 3}, HeldJob::Window::DidNotDraw},
  };
  for (const Plant& plant : plants) {
    SCOPED_TRACE(std::string(plant.name));
    json::Value job;
    HeldJob w;
    ASSERT_NO_FATAL_FAILURE(hold_and_watch(
        c, [&] { start_job(c, "image.imageSize", R"({"width":640,"height":400,"resample":"bicubic"})", job); },
        "Image Size", w, plant.plan));
    EXPECT_EQ(w.window, plant.window) << w.report;
    EXPECT_EQ(w.job, std::optional<json::Value>(job)) << "the hold took another job";
    if (plant.window == HeldJob::Window::Drew)
      EXPECT_GE(w.frames.size(), plant.plan.frames);
    else
      EXPECT_TRUE(w.frames.empty()) << w.frames.size() << " frames seen while the window waited";
    ASSERT_TRUE(w.ended) << json::write_compact(w.last) << "\n" << c.user().log();
    EXPECT_EQ(w.last.if_array()->size(), o.opened.if_array()->size() + 1);
    undo_back_to(c, o.opened);
  }
}

}  // namespace program_session_test
}  // namespace brevanto
