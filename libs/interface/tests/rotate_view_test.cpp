// The view's rotation: the wrap rule, "view.rotateView" and "view.resetView" through the
// menus' road with their refusals, and the compass that a click turns back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/rotate_view/rotate_view.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/router.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::rotate_view {
namespace {

// Angles fold into the range above -180 up to and including 180, so both half turns come out as
// 180. For example 190 becomes 190 - 360 = -170, and 359.5 becomes -0.5. Infinite and NaN inputs
// give 0 rather than passing through to the view.
TEST(RotateView, WrapKeepsTheAngleInItsHalfOpenRange) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double in;
    float out;
  };
  for (const Case c : {Case{0, 0}, Case{180, 180}, Case{-180, 180}, Case{190, -170}, Case{540, 180}, Case{720, 0},
                       Case{-190, 170}, Case{359.5, -0.5f}, Case{-540, 180}, Case{1e300, float(std::fmod(1e300, 360.0))},
                       Case{inf, 0}, Case{-inf, 0}, Case{std::nan(""), 0}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(wrap(c.in), c.out);
  }
}

// The table fixes how the fields combine. A delta alone adds to the current angle: 170 + 30 = 200,
// which wraps to -160. With an angle present the delta starts from that angle and the current one
// is ignored: 10 - 25 = -15.
TEST(RotateView, ParametersGiveTheAngleOrTheRefusal) {
  struct Case {
    std::string params;
    float current;
    std::string want;  // the angle, or the message
  };
  // Puts an angle and a refusal into one string so that a single column can hold either. The
  // explicit std::string in the last return matches the type of the error return, which the
  // lambda's deduced type needs.
  auto text = [](const std::expected<float, std::string>& r) {
    if (!r) return r.error();
    char b[32];
    std::snprintf(b, sizeof b, "%g", double(*r));
    return std::string(b);
  };
  // A true reset wins over a valid angle, yet a malformed angle beside it is still refused. A
  // false reset counts as no request at all.
  for (const Case& c : std::vector<Case>{
           {R"({"angle": 190})", 0, "-170"},
           {R"({"angle": -180})", 0, "180"},
           {R"({"angle": 540})", 0, "180"},
           {R"({"angle": 720})", 0, "0"},
           {R"({"delta": 30})", 170, "-160"},
           {R"({"angle": 10, "delta": -25})", 90, "-15"},
           {R"({"reset": true, "angle": "x"})", 40, "angle must be a finite number"},
           {R"({"reset": true, "angle": 45})", 40, "0"},
           {R"({"reset": false})", 40, "expected angle, delta, or reset"},
           {R"({})", 40, "expected angle, delta, or reset"},
           {R"({"angle": 10, "zoom": 2})", 0, "unknown field `zoom`"},
           {R"(null)", 0, "params must be an object"},
           {R"([1])", 0, "params must be an object"},
           {R"({"reset": 1})", 0, "reset must be a boolean"},
           {R"({"delta": null})", 0, "delta must be a finite number"},
           {R"({"angle": 1e300})", 0, "0"},
           {R"({"angle": 1e300, "delta": 1})", 0, "delta overflowed the angle"},
       }) {
    SCOPED_TRACE(c.params);
    const auto v = json::parse(c.params);
    // The null and array rows are valid JSON and get past this check, so their refusal has to come
    // from apply_params. It must be an ASSERT because the value is dereferenced next.
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(text(apply_params(*v, c.current)), c.want);
  }
}

// The trackpad's turn: radians to degrees, wrapped; nothing while the preference is off or
// for no turn or a non-finite one.
TEST(RotateView, TheTrackpadTurnIsInDegreesAndOnlyWhileThePreferenceIsOn) {
  EXPECT_FLOAT_EQ(*rotate_view::trackpad_delta(0.5f, true), 0.5f * 57.29578f);
  // -4 radians is about -229.18 degrees, which wraps to about 130.82.
  EXPECT_FLOAT_EQ(*rotate_view::trackpad_delta(-4.0f, true), rotate_view::wrap(-4.0f * 57.29578f));
  EXPECT_EQ(rotate_view::trackpad_delta(0.5f, false), std::nullopt);
  EXPECT_EQ(rotate_view::trackpad_delta(0.0f, true), std::nullopt);
  EXPECT_EQ(rotate_view::trackpad_delta(std::numeric_limits<float>::infinity(), true), std::nullopt);
  EXPECT_EQ(rotate_view::trackpad_delta(std::numeric_limits<float>::quiet_NaN(), true), std::nullopt);
}

// An app with one 200 x 100 document, or with none when with_doc is false.
struct Bench {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  ui::Context ctx;
  explicit Bench(bool with_doc = true) {
    if (!with_doc) return;
    Session& s = *app->session;
    s.docs.push_back(DocState::create(Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8), std::nullopt));
    s.active = 0;
    // Runs after the document is added and made active, since the tests then use its entry in
    // ui.views.
    document_area::sync_views(*app);
  }
};

// The commands through the menus' road: the angle stored and answered, a refusal leaving
// the view as it was, Reset View answering with the zoom and centre; no document refuses.
TEST(RotateView, TheCommandsTurnTheActiveViewAndResetIt) {
  Bench t;
  ASSERT_EQ(t.app->ui.views.size(), 1u);
  View& v = t.app->ui.views[0];
  // Zoom and centre get distinctive values so that the reset's answer can show that it keeps them
  // and clears only the rotation.
  v.zoom = 2.0f;
  v.center = {50.0f, 25.0f};
  auto rotate = [&](const json::Value& p) { return menus::invoke(*t.app, t.ctx, "view.rotateView", p); };
  const CommandResult a = rotate(json::Object{{"angle", 190}});
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(json::write_compact(*a), R"({"rotation":-170.0})");
  EXPECT_EQ(v.rotation, -170.0f);
  // The angle here is valid by itself, so the unchanged rotation shows that the unknown field
  // stops the whole request.
  const CommandResult bad = rotate(json::Object{{"angle", 10}, {"zoom", 2}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "unknown field `zoom`");
  EXPECT_EQ(v.rotation, -170.0f) << "a refusal changes nothing";
  // The delta works from the stored angle: -170 - 20 = -190, which wraps to 170.
  ASSERT_TRUE(rotate(json::Object{{"delta", -20}}));
  EXPECT_EQ(v.rotation, 170.0f);
  const CommandResult r = menus::invoke(*t.app, t.ctx, "view.resetView", json::Object{});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::write_compact(*r), R"({"center":[50.0,25.0],"rotation":0.0,"zoom":2.0})");
  EXPECT_EQ(v.rotation, 0.0f);
  Bench none(false);
  const CommandResult no = menus::invoke(*none.app, none.ctx, "view.rotateView", json::Object{{"angle", 5}});
  EXPECT_FALSE(no);
}

TEST(RotateView, TheCompassSitsInTheTopRightCorner) {
  // The area's right edge is 500 and its top is 50. The box is 36 units square and inset by 10
  // from both, giving 454 to 490 across and 60 to 96 down.
  const ui::Rect box = compass_rect({{100, 50}, {500, 350}});
  EXPECT_EQ(box.min.x, 454.0f);
  EXPECT_EQ(box.max.x, 490.0f);
  EXPECT_EQ(box.min.y, 60.0f);
  EXPECT_EQ(box.max.y, 96.0f);
}

}  // namespace
}  // namespace brevanto::interface::rotate_view
