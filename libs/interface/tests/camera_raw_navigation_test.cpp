// The raw dialog's preview navigation driven by pointer events: the Zoom tool's drag (right
// zooms in, left out, about the drag's start) and its Ctrl-drag zoom rectangle, the wheel's
// pan and Alt zoom with the scroll kept from the areas around the preview, and the pointer's
// look for each tool.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>

#include "interface/dialogs/camera_raw/dialog.hpp"
#include "interface/dialogs/camera_raw/window/window.hpp"
#include "ui/tests/driver.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::camera_raw_ui {
namespace {

using namespace ui::driver;

// A 400 x 300 preview of a 120 x 90 source: fitted at 10/3, the image fills the area.
const ui::Rect kArea{{20, 20}, {420, 320}};
const ui::Vec2 kSource{120, 90};
constexpr float kFit = 400.0f / 120.0f;

struct Preview {
  CameraRawUi st;
  PreviewFrame last;
  ui::FullOutput out;
  Driver drv{[this](ui::Ui& ui) {
    ui::Response r;
    bool temporary = false;
    last = preview_interact(ui, st, kArea, kSource, r, temporary);
  }};
  const PreviewFrame& frame(std::vector<ui::Event> events = {}) {
    out = drv.frame(std::move(events));
    return last;
  }
  float zoom() { return st.preview.effective_zoom(kArea, kSource); }
  // The image fraction under screen point p.
  ui::Vec2 under(ui::Vec2 p) {
    const ui::Rect i = st.preview.image_rect(kArea, kSource);
    return {(p.x - i.min.x) / i.width(), (p.y - i.min.y) / i.height()};
  }
  // A primary drag through `points`, one pointer move a frame, released at the last.
  void drag(std::initializer_list<ui::Vec2> points) {
    const ui::Vec2 first = *points.begin();
    frame({move_to(first)});
    frame({press(first)});
    for (ui::Vec2 p : points) frame({move_to(p)});
    ui::Vec2 end = *(points.end() - 1);
    frame({release(end)});
    frame();
  }
};

TEST(CameraRawNavigation, TheZoomToolsDragZoomsAboutItsStart) {
  Preview p;
  p.frame();
  ASSERT_FLOAT_EQ(p.zoom(), kFit);
  const ui::Vec2 start{220, 170};
  const ui::Vec2 u0 = p.under(start);
  p.frame({move_to(start)});
  p.frame({press(start)});
  for (float x : {230.0f, 240.0f, 250.0f, 260.0f}) p.frame({move_to({x, 170})});
  // Right zooms in by exp(0.01) a point of the movement the drag counted (all of it but
  // what lay within the toolkit's drag threshold).
  const float right = p.zoom() / kFit;
  EXPECT_GT(right, std::exp(0.01f * 20.0f)) << right;
  EXPECT_LE(right, std::exp(0.01f * 40.0f) * 1.0001f) << right;
  // The image point under the drag's start stays there.
  EXPECT_NEAR(p.under(start).x, u0.x, 1e-4f);
  EXPECT_NEAR(p.under(start).y, u0.y, 1e-4f);
  // Left zooms out; one frame changes the zoom by at most a factor e.
  p.frame({move_to({200, 170})});
  EXPECT_NEAR(p.zoom() / kFit, right * std::exp(-0.6f), 1e-3f);
  const float before = p.zoom();
  p.frame({move_to({700, 170})});
  EXPECT_NEAR(p.zoom() / before, std::exp(1.0f), 1e-3f);
  p.frame({release({700, 170})});
  const float released = p.zoom();
  p.frame({move_to({720, 170})});
  EXPECT_EQ(p.zoom(), released) << "the drag ended with the release";
  // A drag starting beside the image does nothing: zoomed out so that the image is smaller
  // than the area, from a point outside it.
  p.st.preview.zoom = 1.0f;
  const float one = p.zoom();
  p.drag({{25, 25}, {60, 25}, {90, 25}});
  EXPECT_EQ(p.zoom(), one);
}

TEST(CameraRawNavigation, ACtrlDragWithTheZoomToolZoomsToTheRectangle) {
  Preview p;
  p.frame();
  p.drv.modifiers.ctrl = true;
  // From (120, 95) to (220, 170): a 100 x 75 rectangle, outlined while dragged.
  const ui::Vec2 a{120, 95}, b{220, 170};
  p.frame({move_to(a)});
  p.frame({press(a)});
  p.frame({move_to({160, 130})});
  const PreviewFrame& dragging = p.frame({move_to(b)});
  ASSERT_TRUE(dragging.marquee.has_value());
  EXPECT_EQ(*dragging.marquee, (ui::Rect{a, b}));
  EXPECT_FLOAT_EQ(p.zoom(), kFit) << "the rectangle zooms when it is let go";
  p.frame({release(b)});
  p.frame();
  EXPECT_FALSE(p.last.marquee.has_value());
  // The rectangle fills the area: 10/3 x min(400 / 100, 300 / 75), centred on its centre.
  EXPECT_NEAR(p.zoom(), kFit * 4.0f, 1e-4f);
  EXPECT_NEAR(p.st.preview.center[0], (170.0f - 20.0f) / 400.0f, 1e-5f);
  EXPECT_NEAR(p.st.preview.center[1], (132.5f - 20.0f) / 300.0f, 1e-5f);
  // The rectangle's zoom is limited to 16; one under 4 points in a direction changes nothing.
  const float zoomed = p.zoom();
  p.drag({{200, 200}, {210, 210}, {210, 203}});
  EXPECT_EQ(p.zoom(), zoomed);
  p.drag({{100, 100}, {110, 110}, {130, 125}});
  EXPECT_FLOAT_EQ(p.zoom(), 16.0f);
}

TEST(CameraRawNavigation, TheWheelPansOrWithAltZoomsAndNoAreaAroundScrolls) {
  Preview p;
  p.st.preview.zoom = 10.0f;  // 1200 x 900 points: larger than the area both ways
  const ui::Vec2 at{220, 170};
  p.frame({move_to(at)});
  p.frame();
  const ui::Rect before = p.st.preview.image_rect(kArea, kSource);
  // One line down (40 points): the image moves up by exactly that, and the toolkit's own
  // scrolling saw no wheel over the preview.
  p.frame({ui::event::MouseWheel{{0, 1}, {}, ui::event::WheelUnit::Line}});
  EXPECT_EQ(ImGui::GetIO().MouseWheel, 0.0f);
  const ui::Rect moved = p.st.preview.image_rect(kArea, kSource);
  EXPECT_NEAR(moved.min.y - before.min.y, -40.0f, 1e-3f);
  EXPECT_NEAR(moved.min.x, before.min.x, 1e-3f);
  // Points from a trackpad, sideways.
  p.frame({ui::event::MouseWheel{{-25, 0}, {}, ui::event::WheelUnit::Point}});
  const ui::Rect sideways = p.st.preview.image_rect(kArea, kSource);
  EXPECT_NEAR(sideways.min.x - moved.min.x, 25.0f, 1e-3f);
  // Alt: 1.1 a line at the pointer.
  const ui::Vec2 u = p.under(at);
  ui::Modifiers alt;
  alt.alt = true;
  p.drv.modifiers = alt;
  p.frame({ui::event::MouseWheel{{0, 1}, alt, ui::event::WheelUnit::Line}});
  EXPECT_NEAR(p.zoom(), 11.0f, 1e-4f);
  EXPECT_NEAR(p.under(at).x, u.x, 1e-4f);
  EXPECT_NEAR(p.under(at).y, u.y, 1e-4f);
  // Outside the preview the wheel moves nothing.
  p.drv.modifiers = {};
  p.frame({move_to({500, 400})});
  const ui::Rect outside = p.st.preview.image_rect(kArea, kSource);
  p.frame({ui::event::MouseWheel{{0, 3}, {}, ui::event::WheelUnit::Line}});
  EXPECT_EQ(p.st.preview.image_rect(kArea, kSource), outside);
}

// A pinch the window system reports zooms at the pointer over the preview, and not
// elsewhere.
TEST(CameraRawNavigation, APinchZoomsAtThePointer) {
  Preview p;
  float pinch = 1.0f;
  p.drv.logic = [&](ui::InputState& in) { in.pinch = pinch; };
  const ui::Vec2 at{300, 120};
  p.frame({move_to(at)});
  p.frame();
  const ui::Vec2 u = p.under(at);
  pinch = 1.5f;
  p.frame();
  EXPECT_NEAR(p.zoom(), kFit * 1.5f, 1e-4f);
  EXPECT_NEAR(p.under(at).x, u.x, 1e-4f);
  EXPECT_NEAR(p.under(at).y, u.y, 1e-4f);
  pinch = 1.0f;
  p.frame({move_to({500, 400})});
  const float outside = p.zoom();
  pinch = 2.0f;
  p.frame();
  EXPECT_EQ(p.zoom(), outside);
}

TEST(CameraRawNavigation, ThePointerShowsTheToolInEffect) {
  struct Case {
    const char* what;
    bool hand, sampler, alt;
    PreviewCursor want;
    ui::CursorIcon icon;
  };
  const Case cases[] = {
      {"the Zoom tool", false, false, false, PreviewCursor::ZoomIn, ui::CursorIcon::None},
      {"the Zoom tool with Alt", false, false, true, PreviewCursor::ZoomOut, ui::CursorIcon::None},
      {"the Hand tool", true, false, false, PreviewCursor::OpenHand, ui::CursorIcon::Grab},
      {"the colour sampler", false, true, false, PreviewCursor::Crosshair, ui::CursorIcon::Crosshair},
  };
  for (const Case& c : cases) {
    Preview p;
    p.st.preview.hand = c.hand;
    p.st.scope.sampler_tool = c.sampler;
    p.drv.modifiers.alt = c.alt;
    p.frame({move_to({220, 170})});
    p.frame();
    EXPECT_EQ(p.last.cursor, c.want) << c.what;
    EXPECT_EQ(p.out.cursor, c.icon) << c.what;
    // Away from the preview the preview sets nothing.
    p.frame({move_to({500, 400})});
    EXPECT_EQ(p.last.cursor, PreviewCursor::None) << c.what;
  }
  // Panning with the Hand tool: a closed hand.
  Preview p;
  p.st.preview.hand = true;
  p.st.preview.zoom = 10.0f;
  p.frame({move_to({220, 170})});
  p.frame({press({220, 170})});
  p.frame({move_to({240, 170})});
  p.frame({move_to({260, 170})});
  EXPECT_EQ(p.last.cursor, PreviewCursor::ClosedHand);
  EXPECT_EQ(p.out.cursor, ui::CursorIcon::Grabbing);
  p.frame({release({260, 170})});
}

}  // namespace
}  // namespace brevanto::interface::camera_raw_ui
