// The program as a user meets it (see program_session.hpp): every tool's basic gesture of
// the gesture table (tool_gestures.hpp) made with real X events on a picture, each in a
// document of its own, and its effect checked against what the program reports of its
// engine ("ui.inspect"): the selections of the marquees and the Lasso are the ones the
// engine's commands make over the same points, the other rows change what their effect
// names. The rows run in three sessions, one program each.
#include <set>

#include "engine/inspect/inspect.hpp"
#include "interface/tests/program_control.hpp"
#include "interface/tests/tool_gestures.hpp"

namespace brevanto {
namespace program_session_test {
// A namespace of its own: the program sessions compile in unity batches.
namespace every_tool_session {

using interface::Tool;
using interface_test::Effect;

// The picture every row opens: ground() of the gesture table, drawn by ImageMagick.
const std::vector<std::string> kGround{"xc:#6080c0", "-fill", "#202020", "-draw", "rectangle 30,25 49,34",
                                       "-fill", "#e01010", "-draw", "rectangle 37,28 41,32"};

// What a row's effect is read from: the program's report of its active document, view and
// colours.
struct Seen {
  json::Value document, view, foreground;
  std::string status;
};

std::optional<Seen> seen_now(ControlledSession& c) {
  const std::vector<json::Value> r = c.ask({R"({"method":"ui.inspect"})"});
  const json::Value* result = r.empty() ? nullptr : r[0].find("result");
  if (result == nullptr || result->find("document") == nullptr) return std::nullopt;
  Seen s;
  s.document = *result->find("document");
  const json::Value* views = result->find("views");
  if (views != nullptr && views->if_array() != nullptr) s.view = *views;
  if (const json::Value* session = result->find("session"); session != nullptr && session->find("foreground"))
    s.foreground = *session->find("foreground");
  if (const json::Value* st = result->find("status"); st != nullptr && st->if_string()) s.status = *st->if_string();
  return s;
}

std::size_t count_of(const json::Value& doc, const char* key) {
  const json::Value* v = doc.find(key);
  return v != nullptr && v->if_array() != nullptr ? v->if_array()->size() : 0;
}
json::Value member_of(const json::Value& v, const char* key) {
  const json::Value* m = v.find(key);
  return m != nullptr ? *m : json::Value();
}

// Whether `after` shows the effect `e` against `before`; the effects the report does not
// list member by member (pixels, paths, samplers, the ruler and counts, slices) show as a
// new revision of the document.
bool shows(Effect e, const Seen& before, const Seen& after) {
  const json::Value& a = before.document;
  const json::Value& b = after.document;
  const bool revised = !(member_of(a, "revision") == member_of(b, "revision"));
  switch (e) {
    case Effect::Selection: return !(member_of(a, "selectionBounds") == member_of(b, "selectionBounds"));
    case Effect::NewLayer: return count_of(b, "layers") > count_of(a, "layers");
    case Effect::Pixels: return revised && count_of(b, "layers") == count_of(a, "layers");
    case Effect::Frame: return revised && !(member_of(a, "layers") == member_of(b, "layers"));
    case Effect::View: return !(before.view == after.view);
    case Effect::Colour: return !(before.foreground == after.foreground);
    case Effect::Note: return count_of(b, "notes") > count_of(a, "notes");
    case Effect::Crop:
      return !(member_of(a, "width") == member_of(b, "width")) || !(member_of(a, "height") == member_of(b, "height"));
    case Effect::Path: case Effect::Sampler: case Effect::Measurement: case Effect::Slice: return revised;
  }
  return false;
}

// The selection the engine's own command makes on the picture, where a row's selection has
// one: the marquees' rectangle and ellipse and the Lasso's polygon over the row's points.
std::optional<json::Value> engine_selection(const fs::path& picture, const interface_test::ToolGesture& row) {
  std::string id, params;
  const auto& pts = row.steps.front().points;
  if (row.tool == Tool::RectMarquee || row.tool == Tool::EllipseMarquee) {
    const auto& a = pts.front();
    const auto& b = pts.back();
    id = "select.rect";
    params = json::write_compact(json::Object{{"x", a[0]}, {"y", a[1]}, {"width", b[0] - a[0]}, {"height", b[1] - a[1]},
                                              {"ellipse", row.tool == Tool::EllipseMarquee}});
  } else if (row.tool == Tool::Lasso) {
    json::Array points;
    for (const auto& p : pts) points.emplace_back(json::Array{p[0], p[1]});
    id = "select.lasso";
    params = json::write_compact(json::Object{{"points", std::move(points)}});
  } else {
    return std::nullopt;
  }
  auto imported = import_file(picture);
  if (!imported) return json::Value("the picture did not open");
  Session engine;
  engine.add_document(std::move(imported->document));
  if (!engine.execute(id, *json::parse(params))) return json::Value(id + " failed");
  return member_of(inspect::document(*engine.active_state()), "selectionBounds");
}

// The rows of `tools`, each in a document of its own, in one program.
void every_row(const testing::VirtualX& x, const std::set<Tool>& tools) {
  testing::TempDir home;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(x, home.path, port,
                      "info,brevanto_ui::status=debug,brevanto_ui::commands=debug,brevanto::redraw=debug");
  ASSERT_TRUE(c.listening()) << c.start_report();
  UserSession& p = c.user();
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << c.start_report();
  const std::string id = std::to_string(*w);
  FrameWatch frames(p.display(), *w);
  // The picture, and the engine's render of it as the program opens it (to find it on the
  // screen).
  constexpr int W = 200, H = 100;
  std::vector<std::string> make{"/usr/bin/convert", "-size", "200x100"};
  make.insert(make.end(), kGround.begin(), kGround.end());
  const fs::path picture = c.in() / "ground.png";
  make.push_back("PNG24:" + picture.string());
  ASSERT_EQ(run_tool(make).status, 0);
  auto imported = import_file(picture);
  ASSERT_TRUE(imported.has_value());
  Session shown;
  shown.add_document(std::move(imported->document));
  auto render = render_tiled(shown.active_state()->doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<std::uint8_t> look = render->to_rgba8().bytes;
  // The keys of a row go to the window, as a user's would after a click on it.
  p.focus({"--sync", id});
  std::optional<std::pair<int, int>> origin;  // the picture's top-left pixel in window points
  std::size_t n = 0;
  for (const interface_test::ToolGesture& row : interface_test::tool_gestures()) {
    if (!tools.contains(row.tool)) continue;
    SCOPED_TRACE(std::string(interface::name_of(row.tool)));
    const std::string name = "row" + std::to_string(n++) + ".png";
    fs::copy_file(picture, c.in() / name);
    std::vector<std::string> asks{R"({"method":"app.open","params":{"path":")" + name + R"("}})"};
    for (const interface_test::SetUp& s : row.set_up)
      asks.push_back(R"({"method":"engine.execute","params":{"command":")" + std::string(s.id) + R"(","params":)" +
                     std::string(s.params) + "}}");
    asks.push_back(R"({"method":"ui.set","params":{"tool":")" + std::string(interface::name_of(row.tool)) + R"("}})");
    const std::vector<json::Value> replies = c.ask(asks);
    ASSERT_EQ(replies.size(), asks.size());
    for (std::size_t i = 0; i < replies.size(); ++i) ASSERT_EQ(error_of(replies[i]), "") << asks[i];
    p.move_to({"0", "0"});
    if (!origin) {
      // Found once: every row's document opens in a tab of the same size at the same place.
      ASSERT_TRUE(p.poll_until([&] {
        frames.settle(0.25);
        const auto shot = x.capture_root(home.path);
        if (!shot) return false;
        const auto at = program_filter_e2e::find_on_screen(*shot, int(x.width()), int(x.height()), look, W, H);
        if (!at) return false;
        const WindowGeometry g = p.geometry(id);
        origin = std::pair{at->first - g.x, at->second - g.y};
        return true;
      }, 30)) << "the picture is not on the screen";
    }
    std::optional<Seen> before;
    ASSERT_TRUE(p.poll_until([&] { return (before = seen_now(c)).has_value(); }));
    const PointerMoves move{.p = p, .window = id, .taken = true};
    for (const interface_test::GestureStep& step : row.steps) {
      std::size_t from = p.log().size();
      if (!step.key.empty()) {
        if (const auto k = interface_test::key_press(step)) {
          p.key({(k->ctrl ? "ctrl+" : "") + std::string(k->name == "Enter" ? "Return" : "Escape")});
          EXPECT_TRUE(p.took(from, "key " + std::string(k->name))) << p.log().substr(from);
        } else {
          p.type_text({std::string(step.key)});
          EXPECT_TRUE(p.took(from, "key typed")) << p.log().substr(from);
        }
        continue;
      }
      const auto at = [&](const std::array<double, 2>& q) {
        return std::pair{origin->first + int(q[0]), origin->second + int(q[1])};
      };
      ASSERT_TRUE(move(at(step.points.front())));
      if (step.alt) p.hold({"alt"});
      from = p.log().size();
      p.press({"1"});
      EXPECT_TRUE(p.took(from, "press 1")) << p.log().substr(from);
      for (std::size_t i = 1; i < step.points.size(); ++i) ASSERT_TRUE(move(at(step.points[i])));
      from = p.log().size();
      p.release({"1"});
      EXPECT_TRUE(p.took(from, "release 1")) << p.log().substr(from);
      if (step.alt) p.let_go({"alt"});
    }
    // The effect may come from a job that ends after the release: the reports are asked
    // for again at each line the program logs.
    std::optional<Seen> after;
    const bool acted = p.poll_until([&] { return (after = seen_now(c)) && shows(row.effect, *before, *after); });
    EXPECT_TRUE(acted) << "wanted " << interface_test::effect_name(row.effect)
                       << "; status: " << (after ? after->status : std::string("no report"));
    if (after) EXPECT_EQ(after->status.find("is not available in this build"), std::string::npos) << after->status;
    if (const auto want = engine_selection(picture, row); want && after)
      EXPECT_EQ(member_of(after->document, "selectionBounds"), *want)
          << json::write_compact(member_of(after->document, "selectionBounds")) << " vs " << json::write_compact(*want);
    // A gesture left waiting for more (a type edit, a path) ends before the next row.
    const std::size_t from = p.log().size();
    p.key({"Escape"});
    EXPECT_TRUE(p.took(from, "key Escape")) << p.log().substr(from);
  }
  EXPECT_GT(n, 0u);
}

// The three sessions' tools: the selection, crop and measuring tools with the Move and
// Artboard tools, the slices and the frame; the painting and retouching tools; the type,
// view, path and shape tools.
const std::set<Tool> kSelecting{Tool::Move, Tool::Artboard, Tool::RectMarquee, Tool::EllipseMarquee,
                                Tool::SingleRowMarquee, Tool::SingleColumnMarquee, Tool::Lasso, Tool::PolygonLasso,
                                Tool::MagneticLasso, Tool::MagicWand, Tool::Crop, Tool::PerspectiveCrop,
                                Tool::Eyedropper, Tool::ColorSampler, Tool::Ruler, Tool::Note, Tool::Count,
                                Tool::QuickSelection, Tool::ObjectSelection, Tool::Slice, Tool::SliceSelect,
                                Tool::Frame};
const std::set<Tool> kPainting{Tool::Brush, Tool::Pencil, Tool::MixerBrush, Tool::ColorReplacement, Tool::Eraser,
                               Tool::BackgroundEraser, Tool::MagicEraser, Tool::Gradient, Tool::PaintBucket,
                               Tool::Remove, Tool::SpotHealing, Tool::Healing, Tool::Patch, Tool::ContentAwareMove,
                               Tool::RedEye, Tool::CloneStamp, Tool::PatternStamp, Tool::HistoryBrush, Tool::Blur,
                               Tool::Sharpen, Tool::Smudge, Tool::Dodge, Tool::Burn, Tool::Sponge};
const std::set<Tool> kDrawing{Tool::Type, Tool::VerticalType, Tool::HorizontalTypeMask, Tool::VerticalTypeMask,
                              Tool::Hand, Tool::RotateView, Tool::Zoom, Tool::Pen, Tool::FreeformPen,
                              Tool::CurvaturePen, Tool::AddAnchorPoint, Tool::DeleteAnchorPoint, Tool::ConvertPoint,
                              Tool::PathSelection, Tool::DirectSelection, Tool::Rectangle, Tool::EllipseShape,
                              Tool::Triangle, Tool::Polygon, Tool::Line, Tool::CustomShape};

}  // namespace every_tool_session

using every_tool_session::every_row;
using every_tool_session::kDrawing;
using every_tool_session::kPainting;
using every_tool_session::kSelecting;

TEST_F(ProgramSession, EverySelectingCroppingAndMeasuringToolsGestureActs) {
  ASSERT_NO_FATAL_FAILURE(every_row(*x_, kSelecting));
}
TEST_F(ProgramSession, EveryPaintingAndRetouchingToolsGestureActs) {
  ASSERT_NO_FATAL_FAILURE(every_row(*x_, kPainting));
}
TEST_F(ProgramSession, EveryTypeViewPathAndShapeToolsGestureActs) {
  ASSERT_NO_FATAL_FAILURE(every_row(*x_, kDrawing));
}

// Each tool has its row, and its row runs in one of the three sessions.
TEST(EveryToolSessions, CoverEveryTool) {
  using interface::Tool;
  EXPECT_EQ(interface_test::tool_gestures().size(), interface::kToolCount);
  std::set<Tool> all(kSelecting);
  all.insert(kPainting.begin(), kPainting.end());
  all.insert(kDrawing.begin(), kDrawing.end());
  EXPECT_EQ(all.size(), interface::kToolCount);
  EXPECT_EQ(kSelecting.size() + kPainting.size() + kDrawing.size(), interface::kToolCount) << "no tool runs twice";
}

}  // namespace program_session_test
}  // namespace brevanto
