// The program as a user meets it (see program_session.hpp). The retouching tools: the Clone
// Stamp and the Healing Brush with their Option-click sources, the Dodge and Sponge tools,
// live on the canvas while dragged, and the Spot Healing Brush; one undo step each; the Red
// Eye tool's click on a pupil; the Patch and Content-Aware Move tools, a lasso and then a
// drag of the selection, one undo step each.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interface/core/state/tool.hpp"
#include "interface/tests/program_session.hpp"
#include "interface/tests/program_session_runs.hpp"

namespace brevanto {
namespace program_session_test {

// The Clone Stamp (S) Option-clicked on the red half and dragged over the blue half shows
// the stroke live while the button is held, and at the release runs "paint.cloneStamp",
// after which the screen equals, within 1/255, the compositor's render of the engine's result
// of the logged source and stroke; Dodge (O) and Sponge (Shift+O twice) drags the same; Ctrl+Z
// takes back each stroke in turn. The Sponge's mode changed in the tool options then
// applies to the next stroke.
TEST_F(ProgramSession, CloneStampDodgeAndSpongeDragsPaintLiveTheEnginesStrokesAndCtrlZUndoesEach) {
  constexpr int W = 240, H = 160;
  testing::TempDir home;
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(open_in_home(opening, *x_, home.path, "halves.png", W, H,
      {"xc:#3366cc", "-fill", "#cc3333", "-draw", "rectangle 0,80 239,159", "-alpha", "on"},
      "info,brevanto::redraw=debug"));
  auto [p, w, frames, before, opened, full, engine, window_id] = home_parts(opening);
  auto keys = [&](std::initializer_list<const char*> ks) {
    for (const char* k : ks) {
      p.key({k});
      frames.settle(0.25);
    }
  };
  auto at = [](int x, int y) { return std::vector<std::string>{"mousemove", std::to_string(x), std::to_string(y)}; };
  // A drag whose button is held while the screen is read: true when the canvas showed a
  // change from `shown` before the release.
  auto live_drag = [&](int x0, int y0, const std::vector<int>& shown) {
    EXPECT_EQ(p.xdotool(at(x0, y0)).status, 0);
    frames.settle();
    p.press({"1"});
    frames.settle();
    for (int i = 1; i <= 6; ++i) {
      EXPECT_EQ(p.xdotool(at(x0 + 20 * i, y0 + (i % 2 == 0 ? 0 : 20))).status, 0);
      frames.settle();
    }
    // Judged away from the pointer, whose brush outline the canvas draws, and from the Clone
    // Stamp's source crosshair (the source point's offset from the press, at the last point).
    const int px = x0 + 120 - before->x, py = y0 - before->y;
    const int mx = px + 60 - (x0 - before->x), my = py + 120 - (y0 - before->y);
    const auto away = [&](int x, int y) {
      return (x - px) * (x - px) + (y - py) * (y - py) > 70 * 70 && (x - mx) * (x - mx) + (y - my) * (y - my) > 20 * 20;
    };
    const auto shot = x_->capture_root(home.path);
    const bool live = shot && worst_difference(*x_, FoundPicture{before->x, before->y, *shot}, W, H, shown, away) > 1;
    p.release({"1"});
    frames.settle();
    EXPECT_EQ(p.xdotool(at(x0 + 400, y0 + 300)).status, 0);
    frames.settle();
    return live;
  };
  // The logged parameters of the command's strokes, the last run by the test's engine.
  std::size_t strokes_seen = 0;
  auto replay = [&](std::string_view id, std::size_t count) -> std::vector<int> {
    EXPECT_TRUE(p.wait_until([&] { return logged_strokes(p.log(), id).size() == count; }, 15)) << p.log();
    const std::vector<json::Value> params = logged_strokes(p.log(), id);
    if (params.size() != count) return {};
    ++strokes_seen;
    const auto r = engine.execute(std::string(id), params.back());
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return rendered(engine, W, H);
  };
  // Clone Stamp: the source on the red half, the stroke over the blue half.
  const int x0 = before->x + 40, y0 = before->y + 20;
  keys({"s"});
  EXPECT_EQ(p.xdotool(at(before->x + 60, before->y + 120)).status, 0);
  frames.settle();
  p.hold({"alt", "mousedown", "1"});
  frames.settle();
  p.release({"1", "keyup", "alt"});
  frames.settle();
  EXPECT_EQ(p.xdotool(at(x0 + 400, y0 + 300)).status, 0);
  frames.settle();
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, full), 1) << "an Option-click painted";
  const std::string set = "tool runs cloneSource.set ";
  ASSERT_TRUE(p.wait_log({set})) << p.log();
  {
    const std::string log = p.log();
    const std::size_t a = log.find(set) + set.size();
    const auto source = json::parse(log.substr(a, log.find('\n', a) - a));
    ASSERT_TRUE(source.has_value());
    ASSERT_TRUE(engine.execute("cloneSource.set", *source).has_value());
  }
  EXPECT_TRUE(live_drag(x0, y0, full)) << "the Clone Stamp stroke was not shown live";
  const std::vector<int> cloned = replay("paint.cloneStamp", 1);
  ASSERT_EQ(cloned.size(), full.size());
  ASSERT_NE(cloned, full) << "the Clone Stamp changed nothing";
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, cloned), 1) << "the screen is not the engine's clone";
  // Dodge over the red half.
  keys({"o"});
  EXPECT_TRUE(live_drag(x0, y0 + 90, cloned)) << "the Dodge stroke was not shown live";
  const std::vector<int> dodged = replay("paint.dodge", 1);
  ASSERT_NE(dodged, cloned) << "the Dodge Tool changed nothing";
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, dodged), 1) << "the screen is not the engine's dodge";
  // Sponge (desaturating) over both halves.
  keys({"shift+o", "shift+o"});
  EXPECT_TRUE(live_drag(x0, y0 + 50, dodged)) << "the Sponge stroke was not shown live";
  const std::vector<int> sponged = replay("paint.sponge", 1);
  ASSERT_NE(sponged, dodged) << "the Sponge Tool changed nothing";
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, sponged), 1) << "the screen is not the engine's sponge";
  EXPECT_EQ(*logged_strokes(p.log(), "paint.sponge").back().find("mode"), json::Value("desaturate"));
  keys({"ctrl+z"});
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, dodged), 1) << "Ctrl+Z did not take the Sponge back";
  keys({"ctrl+z"});
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, cloned), 1) << "Ctrl+Z did not take the Dodge back";
  keys({"ctrl+z"});
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, full), 1) << "Ctrl+Z did not take the clone back";
  EXPECT_EQ(strokes_seen, 3u);
  EXPECT_TRUE(p.close_request(*w));
}

// The Spot Healing Brush (J, then Shift+J) dragged over a black spot shows the trail of the
// healing stroke while the button is held and at the release runs "paint.spotHealing"
// with the options bar's type; a click on the bar's "Proximity Match" box makes the next
// stroke, over a second spot, send that type. The Healing Brush (Shift+J once more)
// Option-clicked on the checkerboard and dragged over the blue half shows its source live
// while the button is held and at the release runs "paint.healingBrush". After each stroke
// the screen equals, within 1/255, the compositor's render of the engine's result of the
// logged strokes, and Ctrl+Z takes back each stroke in turn (one step each).
TEST_F(ProgramSession, SpotHealingAndHealingBrushDragsPaintTheEnginesStrokesAndCtrlZUndoesEach) {
  constexpr int W = 240, H = 160;
  testing::TempDir home;
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(open_in_home(opening, *x_, home.path, "spots.png", W, H,
      {"xc:#3366cc", "-tile", "pattern:checkerboard", "-draw", "rectangle 0,80 239,159", "+tile", "-fill", "black",
       "-draw", "circle 200,50 204,50", "-draw", "circle 130,62 134,62", "-alpha", "on"},
      "info,brevanto::redraw=debug,brevanto_ui::options_bar=debug"));
  auto [p, w, frames, before, opened, full, engine, id] = home_parts(opening);
  auto keys = [&](std::initializer_list<const char*> ks) {
    for (const char* k : ks) {
      p.key({k});
      frames.settle(0.25);
    }
  };
  // Document point (x, y) on the screen.
  auto at = [&](int x, int y) {
    return std::vector<std::string>{"mousemove", std::to_string(before->x + x), std::to_string(before->y + y)};
  };
  // A drag through the document points; with `shown`, true when the canvas showed a change
  // from it before the release, away from the pointer (whose brush outline the canvas draws)
  // and from the source crosshair at `mark`. `held` runs while the button is still down.
  auto drag = [&](const std::vector<std::pair<int, int>>& path, const std::vector<int>* shown,
                  std::pair<int, int> mark = {-1000, -1000}, const std::function<void()>& held = {}) {
    EXPECT_EQ(p.xdotool(at(path.front().first, path.front().second)).status, 0);
    frames.settle();
    p.press({"1"});
    frames.settle();
    for (std::size_t i = 1; i < path.size(); ++i) {
      EXPECT_EQ(p.xdotool(at(path[i].first, path[i].second)).status, 0);
      frames.settle();
    }
    bool live = false;
    if (shown != nullptr) {
      const int px = path.back().first, py = path.back().second, mx = mark.first, my = mark.second;
      const auto away = [&](int x, int y) {
        return (x - px) * (x - px) + (y - py) * (y - py) > 70 * 70 && (x - mx) * (x - mx) + (y - my) * (y - my) > 20 * 20;
      };
      const auto shot = x_->capture_root(home.path);
      live = shot && worst_difference(*x_, FoundPicture{before->x, before->y, *shot}, W, H, *shown, away) > 1;
    }
    if (held) held();
    p.release({"1"});
    frames.settle();
    EXPECT_EQ(p.xdotool(at(W + 300, H + 200)).status, 0);
    frames.settle();
    return live;
  };
  // The logged parameters of the command's strokes, the last run by the test's engine.
  auto replay = [&](std::string_view command, std::size_t count) -> std::vector<int> {
    EXPECT_TRUE(p.wait_until([&] { return logged_strokes(p.log(), command).size() == count; }, 30)) << p.log();
    const std::vector<json::Value> params = logged_strokes(p.log(), command);
    if (params.size() != count) return {};
    const auto r = engine.execute(std::string(command), params.back());
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return rendered(engine, W, H);
  };
  auto type_sent = [&](std::size_t i) {
    const std::vector<json::Value> params = logged_strokes(p.log(), "paint.spotHealing");
    const json::Value* type = i < params.size() ? params[i].find("type") : nullptr;
    return type != nullptr && type->if_string() != nullptr ? *type->if_string() : std::string();
  };
  // While a Spot Healing drag's button is held, the canvas shows the trail of its stroke over
  // the picture `under`, unhealed yet: the texture holds white at the stroke's coverage and is
  // drawn tinted with the trail's premultiplied (60, 60, 60, 60), white at alpha 60 of 255,
  // so that where the stroke covers a pixel whole it shows 60 + under · (1 − 60/255). The
  // default brush is round, hard and 20 pixels wide: the pixels within 8 of the path show
  // that (within 1), those farther than 12 the picture itself, and those between lie between
  // the two. Left out is the brush outline about the pointer where the canvas paints it (a
  // ring of the brush's radius, 3 points wide with its dark edge, and the crosshair arms 3
  // points long at its middle); at this size the window system's cursor shows it, which no
  // shot of the root window holds. Looked at again at each frame for a while.
  auto expect_trail = [&](const std::vector<std::pair<int, int>>& path, const std::vector<int>& under) {
    const double radius = 10.0;
    const auto from_path = [&](double x, double y) {
      double d = std::hypot(x - path.front().first, y - path.front().second);
      for (std::size_t i = 1; i < path.size(); ++i) {
        const double ax = path[i - 1].first, ay = path[i - 1].second, bx = path[i].first, by = path[i].second;
        const double L2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
        const double t = L2 > 0.0 ? std::clamp(((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / L2, 0.0, 1.0) : 0.0;
        d = std::min(d, std::hypot(x - (ax + t * (bx - ax)), y - (ay + t * (by - ay))));
      }
      return d;
    };
    std::size_t covered = 0, wrong = 0;
    std::string first_wrong;
    FrameWatch screen(x_->display(), FrameWatch::WholeScreen{});  // a new shot after each frame drawn
    (void)p.poll_until([&] {
      const auto shot = x_->capture_root(home.path);
      if (!shot) return false;
      covered = wrong = 0;
      first_wrong.clear();
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const double cx = x + 0.5, cy = y + 0.5;
          const double ring = std::hypot(cx - path.back().first, cy - path.back().second);
          if (std::abs(ring - radius) <= 3.0 || ring <= 4.5) continue;
          const double d = from_path(cx, cy);
          if (d <= radius - 2.0) ++covered;
          for (int c = 0; c < 3; ++c) {
            const int base = under[(std::size_t(y) * W + std::size_t(x)) * 3 + std::size_t(c)];
            const int trail = int(std::lround(60.0 + base * (1.0 - 60.0 / 255.0)));
            const int got = shot_px(*x_, *shot, before->x + x, before->y + y, c);
            const bool ok = d <= radius - 2.0   ? std::abs(got - trail) <= 1
                            : d >= radius + 2.0 ? std::abs(got - base) <= 1
                                                : got >= std::min(base, trail) - 1 && got <= std::max(base, trail) + 1;
            if (ok) continue;
            if (wrong++ == 0)
              first_wrong = "at " + std::to_string(x) + "," + std::to_string(y) + " (" + std::to_string(d) +
                            " from the path) channel " + std::to_string(c) + ": " + std::to_string(got) + " for the picture's " +
                            std::to_string(base) + ", the whole trail's " + std::to_string(trail);
          }
        }
      if (wrong > 0) screen.settle(0.25);
      return wrong == 0;
    }, 8);
    EXPECT_GT(covered, 200u) << "the check saw little of the stroke";
    EXPECT_EQ(wrong, 0u) << "the canvas does not show the healing stroke's trail: first " << first_wrong;
  };
  // Spot Healing over the first spot, with the bar's default type, its trail shown while the
  // button is held.
  keys({"j", "shift+j"});
  const std::vector<std::pair<int, int>> first_spot{{192, 50}, {200, 51}, {208, 50}};
  (void)drag(first_spot, nullptr, {-1000, -1000}, [&] { expect_trail(first_spot, full); });
  const std::vector<int> spotted = replay("paint.spotHealing", 1);
  ASSERT_EQ(spotted.size(), full.size());
  ASSERT_NE(spotted, full) << "the Spot Healing Brush changed nothing";
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, spotted), 1) << "the screen is not the engine's spot healing";
  EXPECT_EQ(type_sent(0), "contentAware");
  // "Proximity Match" in the options bar, then the second spot.
  std::optional<std::array<int, 4>> box;
  ASSERT_TRUE(p.wait_until([&] { return (box = options_bar_field(p.log(), "Proximity Match")).has_value(); }, 15))
      << "the options bar shows no Proximity Match box\n" << p.log();
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string((*box)[0] + 8), std::to_string((*box)[1] + (*box)[3] / 2)})
                .status, 0);
  frames.settle();
  p.click({"1"});
  frames.settle();
  (void)drag({{122, 62}, {130, 63}, {138, 62}}, nullptr);
  const std::vector<int> matched = replay("paint.spotHealing", 2);
  ASSERT_EQ(matched.size(), full.size());
  ASSERT_NE(matched, spotted) << "the second Spot Healing stroke changed nothing";
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, matched), 1) << "the screen is not the engine's proximity match";
  EXPECT_EQ(type_sent(1), "proximityMatch") << "the options bar's type did not reach the stroke";
  // The Healing Brush: the source on the checkerboard, the stroke over the blue half.
  keys({"shift+j"});
  EXPECT_EQ(p.xdotool(at(60, 120)).status, 0);
  frames.settle();
  p.hold({"alt", "mousedown", "1"});
  frames.settle();
  p.release({"1", "keyup", "alt"});
  frames.settle();
  EXPECT_EQ(p.xdotool(at(W + 300, H + 200)).status, 0);
  frames.settle();
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, matched), 1) << "an Option-click painted";
  const std::string set = "tool runs cloneSource.set ";
  ASSERT_TRUE(p.wait_log({set})) << p.log();
  {
    const std::string log = p.log();
    const std::size_t a = log.find(set) + set.size();
    const auto source = json::parse(log.substr(a, log.find('\n', a) - a));
    ASSERT_TRUE(source.has_value());
    ASSERT_TRUE(engine.execute("cloneSource.set", *source).has_value());
  }
  std::vector<std::pair<int, int>> path;
  for (int i = 0; i <= 6; ++i) path.emplace_back(30 + 15 * i, i % 2 == 0 ? 20 : 30);
  // The crosshair marks the source of the last point: the Option-click's offset from the first.
  const std::pair<int, int> mark{path.back().first + 60 - path.front().first, path.back().second + 120 - path.front().second};
  EXPECT_TRUE(drag(path, &matched, mark)) << "the Healing Brush stroke was not shown live";
  const std::vector<int> healed = replay("paint.healingBrush", 1);
  ASSERT_EQ(healed.size(), full.size());
  ASSERT_NE(healed, matched) << "the Healing Brush changed nothing";
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, healed), 1) << "the screen is not the engine's healing";
  keys({"ctrl+z"});
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, matched), 1) << "Ctrl+Z did not take the healing back";
  keys({"ctrl+z"});
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, spotted), 1) << "Ctrl+Z did not take the second spot back";
  keys({"ctrl+z"});
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, full), 1) << "Ctrl+Z did not take the first spot back";
  EXPECT_TRUE(p.close_request(*w));
}

// The Red Eye tool (the last of the J group) clicked on the red pupil of a face-toned
// picture runs "paint.redEye" at the click: the screen then equals, within 1/255, the
// compositor's render of the engine's result of the logged click, in which the pupil is
// darker, and one Ctrl+Z brings the picture back.
TEST_F(ProgramSession, ARedEyeClickDarkensThePupilAndCtrlZRestoresIt) {
  using interface::Tool;
  testing::TempDir dir;
  constexpr int W = 240, H = 160;
  testing::TempDir home;
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(open_in_home(opening, *x_, home.path, "eye.png", W, H,
      {"xc:#c89a82", "-fill", "#d41e1e", "-draw", "circle 120,80 134,80", "-alpha", "on"},
      "info,brevanto::redraw=debug,brevanto_ui::commands=debug"));
  auto [p, w, frames, before, opened, full, opened_engine, window_id] = home_parts(opening);
  const fs::path png = home.path / "eye.png";
  Session engine;
  open_in(engine, opened);
  auto key = [&](const std::string& k) {
    p.key({k});
    frames.settle(0.25);
  };
  // J chooses the group's first tool, each Shift+J the next.
  std::vector<Tool> group;
  for (const Tool t : interface::all_tools())
    if (interface::key(t) == interface::key(Tool::RedEye)) group.push_back(t);
  const auto red_eye = std::find(group.begin(), group.end(), Tool::RedEye);
  ASSERT_NE(red_eye, group.end());
  const std::string letter(1, char(std::tolower(static_cast<unsigned char>(interface::key(Tool::RedEye)))));
  key(letter);
  for (auto t = group.begin(); t != red_eye; ++t) key("shift+" + letter);
  p.move_to({std::to_string(before->x + 120), std::to_string(before->y + 80)});
  frames.settle();
  const std::size_t from = p.log().size();
  p.click({"1"});
  frames.settle();
  // Away from the canvas, whose cursor the tool draws.
  p.move_to({std::to_string(before->x + 500), std::to_string(before->y + 400)});
  frames.settle();
  ASSERT_TRUE(p.wait_log({"command paint.redEye ran"}, 15, from)) << p.log().substr(from);
  const std::string runs = "tool runs paint.redEye ";
  const std::string log = p.log();
  const std::size_t at = log.find(runs, from);
  ASSERT_NE(at, std::string::npos) << log.substr(from);
  const auto params = json::parse(log.substr(at + runs.size(), log.find('\n', at) - at - runs.size()));
  ASSERT_TRUE(params.has_value());
  const auto r = engine.execute("paint.redEye", *params);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(engine.docs[0].history.entries().back(), "Red Eye");
  const std::vector<int> corrected = rendered(engine, W, H);
  ASSERT_EQ(corrected.size(), full.size());
  // The middle of the pupil is darker than it was.
  const std::size_t middle = (std::size_t(80) * W + 120) * 3;
  EXPECT_LT(corrected[middle], full[middle] - 40) << json::write_compact(*params);
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, corrected), 1) << "the screen is not the engine's correction";
  key("ctrl+z");
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, full), 1) << "Ctrl+Z did not take the correction back";
  EXPECT_TRUE(p.close_request(*w));
}


namespace {

using program_channel_e2e::shown_by;

constexpr int kPW = 200, kPH = 120;

// The parameters of the last `id` a tool logged running it ("tool runs <id> {...}") after
// log offset `from`.
std::optional<json::Value> last_tool_run(const std::string& log, std::string_view id, std::size_t from) {
  return last_logged_run(log, "tool runs ", id, from);
}

// What the canvas shows of the engine's session in Quick Mask (its tint shows the
// selection); the session leaves Quick Mask again.
std::vector<std::uint8_t> in_quick_mask(Session& s) {
  EXPECT_TRUE(s.execute("select.editInQuickMaskMode", json::Value(json::Object{})));
  std::vector<std::uint8_t> out = shown_by(s, kPW, kPH);
  EXPECT_TRUE(s.execute("select.editInQuickMaskMode", json::Value(json::Object{})));
  return out;
}

int most_different(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int most = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
  return most;
}

// The program on `png` with the Image menu run's helpers: keys that wait for their pass,
// pointer moves in picture pixels, the commands' ends, and the comparison through Quick
// Mask (Q, then Q again to leave it with the selection kept).
struct DragRig {
  testing::VirtualX& x;
  const fs::path& dir;
  std::unique_ptr<UserSession> p;
  std::unique_ptr<program_channel_e2e::ImageMenuRun> run;
  std::optional<::Window> w;

  DragRig(testing::VirtualX& x_, const fs::path& dir_) : x(x_), dir(dir_) {}
  bool start(const std::string& file, const std::vector<std::uint8_t>& first) {
    p = std::make_unique<UserSession>(x, dir, std::vector<std::string>{file}, fs::path{}, std::vector<std::string>{},
                                      "info,brevanto_ui::commands=debug,brevanto_ui::status=debug,"
                                      "brevanto_ui::jobs=debug,brevanto::redraw=debug");
    if (!p->started()) return false;
    w = p->window();
    if (!w || !p->wait_log({"opened ", "first frame drawn "})) return false;
    run = std::make_unique<program_channel_e2e::ImageMenuRun>(x, dir, *p, kPW, kPH);
    return run->start(*w, first);
  }
  void key(const char* k) {
    const std::size_t from = p->log().size();
    p->key({"--window", run->id, k});
    EXPECT_TRUE(p->took(from, "key typed")) << k << "\n" << p->log().substr(from);
    run->frames->settle();
  }
  void to(int ix, int iy) { run->move(run->at.first - run->x0 + ix, run->at.second - run->y0 + iy, 200); }
  void button(bool down) {
    const std::size_t from = p->log().size();
    EXPECT_EQ(p->xdotool({down ? "mousedown" : "mouseup", "1"}).status, 0);
    EXPECT_TRUE(p->took(from, down ? "press 1" : "release 1")) << p->log().substr(from);
    run->frames->settle();
  }
  // A drag through the picture points, the button held from the first to the last.
  void drag(const std::vector<std::pair<int, int>>& points) {
    to(points.front().first, points.front().second);
    button(true);
    for (std::size_t i = 1; i < points.size(); ++i) to(points[i].first, points[i].second);
    button(false);
  }
  bool ran(const std::string& id, std::size_t from) {
    if (p->drawn_after(from, "command " + id + " ran", 60)) return true;
    ADD_FAILURE() << id << " did not run\n" << p->log().substr(from);
    return false;
  }
  // The canvas in Quick Mask against `want`.
  int shows_in_quick_mask(const std::vector<std::uint8_t>& want) {
    run->move(0, 0, 0);  // the pointer off the canvas
    std::size_t from = p->log().size();
    key("q");
    if (!ran("select.editInQuickMaskMode", from)) return 255;
    const int worst = run->shows(want, 1);
    from = p->log().size();
    key("q");
    if (!ran("select.editInQuickMaskMode", from)) return 255;
    return worst;
  }
  // The canvas against `want` (RGBA, as shown_by gives it) once it settles, leaving out the
  // pixels within 3 of the edge of `selection`, where its outline is drawn.
  int shows_off_outline(const std::vector<std::uint8_t>& want, const Surface& selection) {
    run->move(0, 0, 0);
    std::vector<std::uint8_t> near(std::size_t(kPW) * kPH, 0);
    for (int y = 0; y < kPH; ++y)
      for (int xx = 0; xx < kPW; ++xx) {
        const bool in = selection.rgba(xx, y)[0] > 0.0f;
        for (int dy = -3; dy <= 3; ++dy)
          for (int dx = -3; dx <= 3; ++dx) {
            const int nx = xx + dx, ny = y + dy;
            if (nx >= 0 && ny >= 0 && nx < kPW && ny < kPH && (selection.rgba(nx, ny)[0] > 0.0f) != in)
              near[std::size_t(y) * kPW + std::size_t(xx)] = 1;
          }
      }
    int worst = 255;
    (void)run->p.poll_until([&] {
      run->frames->settle(0.25);
      const auto shot = x.capture_root(dir);
      if (!shot) return worst <= 1;
      worst = 0;
      for (int y = 0; y < kPH; ++y)
        for (int xx = 0; xx < kPW; ++xx) {
          if (near[std::size_t(y) * kPW + std::size_t(xx)] != 0) continue;
          for (int c = 0; c < 3; ++c) {
            const int v = int((*shot)[(std::size_t(run->at.second + y) * std::size_t(run->SW) +
                                       std::size_t(run->at.first + xx)) * 3 + std::size_t(c)]);
            worst = std::max(worst, std::abs(v - int(want[(std::size_t(y) * kPW + std::size_t(xx)) * 4 + std::size_t(c)])));
          }
        }
      return worst <= 1;
    }, 8);
    return worst;
  }
  // Chooses the J group's tool `steps` Shift+J presses after its first (the Remove Tool).
  void choose_j(int steps) {
    key("j");
    for (int i = 0; i < steps; ++i) key("shift+j");
  }
};

}  // namespace

// The Patch Tool (J, then Shift+J three times): a lasso around a white blemish on a noisy
// sky makes the selection and shows the second step's hint; a drag from inside it onto a
// clean place runs one "paint.patch", after which the canvas shows what the engine shows
// after the same lasso and patch (the blemish healed away). One Ctrl+Z takes the patch
// back and leaves the selection; redone, the canvas shows through Quick Mask the engine's
// patch and the selection kept.
TEST_F(ProgramSession, APatchLassoThenADragHealsTheAreaAsOneStepAndCtrlZTakesItBack) {
  testing::TempDir dir;
  const fs::path png = dir.path / "blemish.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "200x120", "xc:rgb(100,150,230)", "-seed", "5", "-attenuate", "0.4",
                      "+noise", "Uniform", "-fill", "white", "-draw", "rectangle 40,40 47,47", "-alpha", "off",
                      "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(imported->document);
  const std::vector<std::uint8_t> first = shown_by(engine, kPW, kPH);
  DragRig r(*x_, dir.path);
  ASSERT_TRUE(r.start("blemish.png", first)) << (r.p ? r.p->log() : "");
  r.choose_j(3);
  // The lasso around the blemish.
  std::size_t from = r.p->log().size();
  r.drag({{30, 30}, {62, 30}, {62, 60}, {30, 60}, {30, 32}});
  ASSERT_TRUE(r.ran("select.lasso", from));
  ASSERT_TRUE(r.p->wait_log({"brevanto_ui::status: Now drag the selection onto another area"}, 15, from))
      << r.p->log().substr(from);
  const std::optional<json::Value> lasso = last_tool_run(r.p->log(), "select.lasso", from);
  ASSERT_TRUE(lasso);
  ASSERT_TRUE(engine.execute("select.lasso", *lasso));
  const Surface selection = *engine.active_state()->doc->selection;
  const std::vector<std::uint8_t> selected = shown_by(engine, kPW, kPH);
  // The drag from inside the selection onto clean sky.
  from = r.p->log().size();
  r.drag({{46, 46}, {96, 50}, {146, 56}});
  ASSERT_TRUE(r.ran("paint.patch", from));
  const std::optional<json::Value> patch = last_tool_run(r.p->log(), "paint.patch", from);
  ASSERT_TRUE(patch);
  EXPECT_EQ(json::write_compact(*patch->find("offset")), "[100,10]");
  const auto patched_run = engine.execute("paint.patch", *patch);
  ASSERT_TRUE(patched_run) << patched_run.error().message();
  EXPECT_EQ(engine.active_state()->history.entries().back(), "Patch");
  const std::vector<std::uint8_t> patched = shown_by(engine, kPW, kPH);
  ASSERT_GT(most_different(patched, selected), 64) << "the blemish was not healed";
  EXPECT_LE(r.shows_off_outline(patched, selection), 1) << "the canvas is not the engine's patch\n"
                                                         << r.p->log().substr(from);
  // One step: one Ctrl+Z takes the whole patch back, the selection stays; redone, the
  // canvas shows through Quick Mask the engine's patch and its selection.
  from = r.p->log().size();
  r.p->key({"--window", r.run->id, "ctrl+z"});
  ASSERT_TRUE(r.ran("edit.undo", from));
  EXPECT_LE(r.shows_off_outline(selected, selection), 1) << "Ctrl+Z did not take the patch back";
  from = r.p->log().size();
  r.p->key({"--window", r.run->id, "ctrl+shift+z"});
  ASSERT_TRUE(r.ran("edit.redo", from));
  EXPECT_LE(r.shows_in_quick_mask(in_quick_mask(engine)), 1) << "the canvas is not the engine's patch in Quick Mask";
  EXPECT_TRUE(r.p->close_request(*r.w));
}

// The Content-Aware Move Tool (J, then Shift+J four times): a lasso around an orange disc,
// then a drag of the selection to the right runs "paint.contentAwareMove" as a job whose
// progress the status bar shows; once it is done the canvas shows the engine's move (the
// disc at its new place, the old place filled). One Ctrl+Z takes the move back; redone, the
// canvas shows through Quick Mask the engine's move with the selection on the moved disc.
TEST_F(ProgramSession, AContentAwareMoveDragShowsTheJobsProgressAndMovesTheObjectAsOneStep) {
  testing::TempDir dir;
  const fs::path png = dir.path / "disc.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "200x120", "xc:rgb(90,120,60)", "-seed", "3", "-attenuate", "0.5",
                      "+noise", "Uniform", "-fill", "rgb(235,120,30)", "-draw", "circle 50,60 50,82", "-alpha", "off",
                      "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(imported->document);
  const std::vector<std::uint8_t> first = shown_by(engine, kPW, kPH);
  DragRig r(*x_, dir.path);
  ASSERT_TRUE(r.start("disc.png", first)) << (r.p ? r.p->log() : "");
  r.choose_j(4);
  std::size_t from = r.p->log().size();
  r.drag({{22, 32}, {78, 32}, {80, 88}, {22, 88}, {22, 34}});
  ASSERT_TRUE(r.ran("select.lasso", from));
  const std::optional<json::Value> lasso = last_tool_run(r.p->log(), "select.lasso", from);
  ASSERT_TRUE(lasso);
  ASSERT_TRUE(engine.execute("select.lasso", *lasso));
  const Surface selection = *engine.active_state()->doc->selection;
  const std::vector<std::uint8_t> selected = shown_by(engine, kPW, kPH);
  from = r.p->log().size();
  r.drag({{50, 60}, {90, 62}, {140, 64}});
  ASSERT_TRUE(r.p->wait_log({"status progress: Content-Aware Move "}, 60, from)) << r.p->log().substr(from);
  ASSERT_TRUE(r.p->wait_log({"status progress: none"}, 120, r.p->log().rfind("status progress: Content-Aware Move ")))
      << r.p->log().substr(from);
  const std::optional<json::Value> move = last_tool_run(r.p->log(), "paint.contentAwareMove", from);
  ASSERT_TRUE(move);
  EXPECT_EQ(json::write_compact(*move->find("offset")), "[90,4]");
  const auto moved_run = engine.execute("paint.contentAwareMove", *move);
  ASSERT_TRUE(moved_run) << moved_run.error().message();
  EXPECT_EQ(engine.active_state()->history.entries().back(), "Content-Aware Move");
  const Surface moved_selection = *engine.active_state()->doc->selection;
  const std::vector<std::uint8_t> moved = shown_by(engine, kPW, kPH);
  ASSERT_GT(most_different(moved, selected), 64) << "nothing moved";
  EXPECT_LE(r.shows_off_outline(moved, moved_selection), 1) << "the canvas is not the engine's move\n"
                                                             << r.p->log().substr(from);
  // One step: one Ctrl+Z takes the move back; redone, the canvas shows through Quick Mask
  // the engine's move with the selection on the moved disc.
  from = r.p->log().size();
  r.p->key({"--window", r.run->id, "ctrl+z"});
  ASSERT_TRUE(r.ran("edit.undo", from));
  EXPECT_LE(r.shows_off_outline(selected, selection), 1) << "Ctrl+Z did not take the move back";
  from = r.p->log().size();
  r.p->key({"--window", r.run->id, "ctrl+shift+z"});
  ASSERT_TRUE(r.ran("edit.redo", from));
  EXPECT_LE(r.shows_in_quick_mask(in_quick_mask(engine)), 1) << "the canvas is not the engine's move in Quick Mask";
  EXPECT_TRUE(r.p->close_request(*r.w));
}

}  // namespace program_session_test
}  // namespace brevanto
