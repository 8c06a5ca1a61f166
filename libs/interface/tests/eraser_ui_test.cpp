// The eraser tools' module: the Block eraser's square, the parameters of the Background
// Eraser's and the Magic Eraser's commands, and how their failures reach the status line.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/program/host.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/tools/eraser/eraser_ui.hpp"

namespace brevanto::interface {
namespace eraser_ui_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

std::string written(const json::Value& v) { return json::write_compact(v); }
// The compact form of a JSON text, keys in the writer's order.
std::string canonical(std::string_view text) { return json::write_compact(*json::parse(text)); }

TEST(EraserBlockSize, IsSixteenPointsInDocumentPixelsBetweenOneAndFiveThousand) {
  struct Case {
    double zoom, scale;
    float side;
  };
  const Case cases[] = {
      {0.5, 2.0, 64.0f},      // round(16 / 0.25)
      {32.0, 1.0, 1.0f},      // round(0.5), halves away from zero
      {0.001, 1.0, 5000.0f},  // 16000 lowered
      {1.0, 2.0, 32.0f},      // no document: zoom 1
      {1.0, 1.0, 16.0f},
      {3.0, 1.0, 5.0f},        // round(5.33)
      {6.4, 1.0, 3.0f},        // round(2.5) away from zero
      {100.0, 1.0, 1.0f},      // round(0.16) raised
      {1.0, 0.0, 16.0f},       // a scale that is not positive counts as 1
      {2.0, -3.0, 8.0f},
      {2.0, kNan, 8.0f},
      {2.0, kInf, 8.0f},
      {0.0, 1.0, 16.0f},       // a ratio that is not a positive normal number
      {-2.0, 1.0, 16.0f},
      {kInf, 1.0, 16.0f},
      {kNan, 1.0, 16.0f},
      {1e-310, 1.0, 16.0f},    // subnormal
  };
  for (const Case& c : cases) EXPECT_EQ(eraser_ui::block_size(c.zoom, c.scale), c.side) << c.zoom << " " << c.scale;
}

struct Bench {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, Seams{});

  void open_document() {
    Document doc = Document::create("d", 20, 10, ColorMode::Rgb, SampleType::U8);
    doc.layers.push_back(Layer::raster("L", PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
    const LayerId id = doc.layers.back().id;
    Session& s = *app->session;
    s.docs.push_back(DocState::create(std::move(doc), std::nullopt));
    s.active = 0;
    s.docs[0].active_layer = id;
  }
};

TEST(EraserBlockSize, FollowsTheActiveViewAndTheDisplayScale) {
  Bench b;
  b.app->canvas.ppp = 2.0f;
  EXPECT_EQ(eraser_ui::block_size(*b.app), 32.0f);  // no document
  b.open_document();
  b.app->ui.views.resize(1);
  b.app->ui.views[0].zoom = 0.5f;
  EXPECT_EQ(eraser_ui::block_size(*b.app), 64.0f);
}

TEST(EraserCommands, TheParametersComeFromTheToolOptions) {
  ToolOptions o;
  EXPECT_EQ(written(eraser_ui::magic_eraser_params(o, 10.7, -0.2)),
            canonical(R"({"x":10.0,"y":-1.0,"tolerance":32.0,"antiAlias":true,"contiguous":true,"sampleAllLayers":false,"opacity":100.0})"));
  o.tolerance = 7.5f;
  o.anti_alias = false;
  o.contiguous = false;
  o.sample_all_layers = true;
  o.magic_eraser_opacity = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(written(eraser_ui::magic_eraser_params(o, kNan, -kInf)),
            canonical(R"({"x":null,"y":null,"tolerance":7.5,"antiAlias":false,"contiguous":false,"sampleAllLayers":true,"opacity":null})"));

  ToolOptions g;
  const std::vector<std::array<double, 3>> points{{1.5, 2.0, 0.25}, {kInf, 3.0, 1.0}};
  EXPECT_EQ(written(eraser_ui::background_eraser_params(g, points)),
            canonical(R"({"points":[[1.5,2.0,0.25],[null,3.0,1.0]],"sampling":"continuous","limits":"contiguous","tolerance":50.0,"protectForegroundColor":false})"));
  g.bg_sampling = "backgroundSwatch";
  g.bg_limits = "findEdges";
  g.bg_tolerance = std::numeric_limits<float>::infinity();
  g.bg_protect_fg = true;
  EXPECT_EQ(written(eraser_ui::background_eraser_params(g, {})),
            canonical(R"({"points":[],"sampling":"backgroundSwatch","limits":"findEdges","tolerance":null,"protectForegroundColor":true})"));
}

TEST(EraserCommands, OtherToolsAreLeftToTheNextHandler) {
  Bench b;
  b.open_document();
  const std::vector<std::array<double, 3>> points{{1.0, 1.0, 1.0}};
  for (Tool t : {Tool::Eraser, Tool::Brush, Tool::MagicWand}) {
    EXPECT_FALSE(eraser_ui::click(*b.app, t, 1.0, 1.0));
    EXPECT_FALSE(eraser_ui::finish_stroke(*b.app, t, points));
  }
  EXPECT_FALSE(eraser_ui::click(*b.app, Tool::BackgroundEraser, 1.0, 1.0));
  EXPECT_FALSE(eraser_ui::finish_stroke(*b.app, Tool::MagicEraser, points));
  EXPECT_TRUE(b.app->ui.status.empty());
  EXPECT_FALSE(b.app->ui.status_is_error);
}

// A refused command's own message becomes the status, marked as a failure.
TEST(EraserCommands, ARefusedCommandsMessageIsTheStatusMarkedAsAFailure) {
  Bench b;
  b.open_document();
  // A point outside the canvas coordinates the engine accepts.
  const std::vector<std::array<double, 3>> points{{1.0, 1.0, 1.0}, {2.0e6, 2.0, 1.0}};
  EXPECT_TRUE(eraser_ui::finish_stroke(*b.app, Tool::BackgroundEraser, points));
  EXPECT_NE(b.app->ui.status.find("point coordinates must be finite"), std::string::npos) << b.app->ui.status;
  EXPECT_TRUE(b.app->ui.status_is_error);
  // A stroke of non-finite points only: nothing the engine can read.
  b.app->ui.status.clear();
  b.app->ui.status_is_error = false;
  const std::vector<std::array<double, 3>> unreadable{{kNan, 1.0, 1.0}, {1.0, kInf, 1.0}};
  EXPECT_TRUE(eraser_ui::finish_stroke(*b.app, Tool::BackgroundEraser, unreadable));
  EXPECT_NE(b.app->ui.status.find("`points` is empty"), std::string::npos) << b.app->ui.status;
  EXPECT_TRUE(b.app->ui.status_is_error);

  Bench n;  // no document
  EXPECT_TRUE(eraser_ui::click(*n.app, Tool::MagicEraser, 3.0, 4.0));
  EXPECT_FALSE(n.app->ui.status.empty());
  EXPECT_TRUE(n.app->ui.status_is_error);
}

}  // namespace eraser_ui_test
}  // namespace brevanto::interface
