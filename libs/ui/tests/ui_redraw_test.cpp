// The redraw gate over real passes of the toolkit: a frame is drawn when what it shows
// differs from the last drawn frame (hover, text, size, clear colour) or when its picture
// cannot be compared (textures, screenshots, paint callbacks), and not for input that
// changes nothing on screen.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ui/paint.hpp"
#include "ui/render/redraw.hpp"
#include "ui/textures.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::ui {
namespace ui_redraw_test {

using namespace driver;

struct NoPaint final : PaintCallback {
  void paint(gpu::RenderPassEncoder&, const PaintInfo&) override {}
};

// A window with a button near the top left, a caption and an empty rest; what it shows
// and the frame's size and clear colour are set by each step.
struct Scene {
  std::string caption = "ready";
  bool callback = false;
  Rect button;
  std::uint32_t width = 640, height = 480;
  Color32 clear = Color32::opaque(0, 0, 0);
  Driver d{[this](Ui& ui) {
    button = ui.button("Apply").rect;
    ui.label(caption);
    if (callback) ui.add_paint_callback({{300, 300}, {340, 340}}, std::make_shared<NoPaint>());
  }};
  RedrawGate gate;

  bool pass(std::vector<Event> events = {}) {
    const FullOutput out = d.frame(std::move(events));
    return gate.should_draw(*d.ctx.draw_data(), out, width, height, clear);
  }
};

TEST(UiRedraw, DrawsWhenThePictureChangesAndOnlyThen) {
  Scene s;
  ASSERT_TRUE(s.pass()) << "the first frame is always drawn";
  s.pass();  // the toolkit settles its layout in the second pass
  ASSERT_FALSE(s.pass()) << "an unchanged pass was drawn again";
  const Vec2 empty{500, 400}, empty2{520, 300};
  const Vec2 on_button = s.button.center();

  // Each step changes the scene (or nothing), then runs a pass with its events.
  struct Step {
    const char* what;
    std::function<void(Scene&)> change;
    std::vector<Event> events;
    bool drawn;
  };
  const auto nothing = [](Scene&) {};
  const std::vector<Step> steps = {
      {"pointer moved over nothing", nothing, {move_to(empty)}, false},
      {"pointer moved again over nothing", nothing, {move_to(empty2), move_to(empty)}, false},
      {"pointer onto the button (hover highlight)", nothing, {move_to(on_button)}, true},
      {"pointer moved within the button", nothing, {move_to(on_button + Vec2{1, 1})}, false},
      {"pointer off the button", nothing, {move_to(empty)}, true},
      {"no input at all", nothing, {}, false},
      {"the caption's text changed", [](Scene& sc) { sc.caption = "saved"; }, {}, true},
      {"the pointer left the window", nothing, {event::PointerGone{}}, false},
      {"the frame grew", [](Scene& sc) { sc.width = 800; }, {}, true},
      {"the clear colour changed", [](Scene& sc) { sc.clear = Color32::opaque(40, 40, 40); }, {},
       true},
      {"a texture was uploaded",
       [](Scene& sc) { EXPECT_TRUE(sc.d.ctx.textures().load("swatch", 1, 1, {9, 9, 9, 255})); },
       {}, true},
      {"settled after the upload", nothing, {}, false},
      {"a paint callback appeared", [](Scene& sc) { sc.callback = true; }, {}, true},
      {"the paint callback is drawn every time", nothing, {}, true},
      {"the callback gone: the frame differs", [](Scene& sc) { sc.callback = false; }, {}, true},
      {"settled again", nothing, {}, false},
  };
  for (const Step& step : steps) {
    step.change(s);
    EXPECT_EQ(s.pass(step.events), step.drawn) << step.what;
  }
}

TEST(UiRedraw, ScreenshotsAndAResetDrawAnUnchangedFrame) {
  Scene s;
  s.pass();
  s.pass();
  ASSERT_FALSE(s.pass());
  Driver& d = s.d;
  // The screenshot reads the frame it draws.
  d.logic = [&](InputState&) { d.ctx.send_viewport_cmd(viewport::Screenshot{9}); };
  EXPECT_TRUE(s.pass()) << "a screenshot is taken of a drawn frame";
  d.logic = nullptr;
  EXPECT_FALSE(s.pass());
  s.gate.reset();
  EXPECT_TRUE(s.pass()) << "after a reset the next frame is drawn";
  EXPECT_FALSE(s.pass());
}

struct Keyed final : PaintCallback {
  std::uint64_t key;
  explicit Keyed(std::uint64_t k) : key(k) {}
  void paint(gpu::RenderPassEncoder&, const PaintInfo&) override {}
  std::optional<std::uint64_t> content_key() const override { return key; }
};

// Where a frame differs from the last drawn one in a few places, the gate names those
// places; a callback with a content key is compared by its key and rectangle.
TEST(UiRedraw, NamesThePlacesThatChanged) {
  std::string caption = "ready";
  std::uint64_t key = 7;
  Rect button, text;
  Driver d{[&](Ui& ui) {
    button = ui.button("Apply").rect;
    ui.label(caption);
    text = {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y}, {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
    // A callback paints anywhere in its clip: it gets a clip of its own rectangle.
    ui.painter()->PushClipRect(ImVec2(300, 300), ImVec2(340, 340), true);
    ui.add_paint_callback({{300, 300}, {340, 340}}, std::make_shared<Keyed>(key));
    ui.painter()->PopClipRect();
  }};
  RedrawGate gate;
  auto pass = [&](std::vector<Event> events = {}) {
    const FullOutput out = d.frame(std::move(events));
    return gate.plan(*d.ctx.draw_data(), out, 640, 480, Color32::opaque(0, 0, 0));
  };
  ASSERT_TRUE(pass().full) << "the first frame is drawn whole";
  pass();
  ASSERT_FALSE(pass().draw) << "a keyed callback with the same key is not drawn again";
  // Whether the rectangles cover `r` (in points, here one pixel each) and stay within
  // `margin` pixels of it.
  auto covers = [](const Redraw& red, Rect r, float margin) {
    PixelRect all = red.rects.at(0);
    for (const PixelRect& p : red.rects) {
      const std::int32_t x1 = std::max(all.x + all.w, p.x + p.w), y1 = std::max(all.y + all.h, p.y + p.h);
      all.x = std::min(all.x, p.x), all.y = std::min(all.y, p.y);
      all.w = x1 - all.x, all.h = y1 - all.y;
    }
    return float(all.x) <= r.min.x && float(all.y) <= r.min.y && float(all.x + all.w) >= r.max.x &&
           float(all.y + all.h) >= r.max.y && float(all.x) >= r.min.x - margin && float(all.y) >= r.min.y - margin &&
           float(all.x + all.w) <= r.max.x + margin && float(all.y + all.h) <= r.max.y + margin;
  };
  {
    const Rect before = text;
    caption = "saved";
    const Redraw red = pass();
    ASSERT_TRUE(red.draw && !red.full && !red.rects.empty());
    EXPECT_TRUE(covers(red, before, 16.0f)) << "the caption's old and new text";
  }
  {
    key = 8;
    const Redraw red = pass();
    ASSERT_TRUE(red.draw && !red.full && !red.rects.empty());
    EXPECT_TRUE(covers(red, {{300, 300}, {340, 340}}, 1.0f)) << "the callback whose key changed";
  }
  {
    const Redraw red = pass({move_to(button.center())});
    ASSERT_TRUE(red.draw && !red.full && !red.rects.empty());
    EXPECT_TRUE(covers(red, button, 2.0f)) << "the button's hover";
  }
  EXPECT_FALSE(pass({move_to(button.center() + Vec2{1, 1})}).draw);
}

// With its rectangles the gate says how many of the frame's first draw commands (over every
// list in order) are the last drawn frame's unchanged: those before the first command whose
// triangles, clip or key changed, or before the first command of a list whose number of
// commands changed.
TEST(UiRedraw, CountsTheFirstCommandsAFrameLeftUnchanged) {
  // Three shapes in clips of their own, each a command; a list that gains a command.
  float a = 40.0f, b = 60.0f, c = 80.0f;
  bool extra = false;
  constexpr ImU32 kA = IM_COL32(1, 2, 3, 255), kB = IM_COL32(4, 5, 6, 255), kC = IM_COL32(7, 8, 9, 255),
                  kD = IM_COL32(10, 11, 12, 255);
  Driver d{[&](Ui& ui) {
    ImDrawList* dl = ui.painter();
    const std::pair<float, ImU32> shapes[] = {{a, kA}, {b, kB}, {c, kC}};
    for (int k = 0; k < 3; ++k) {
      dl->PushClipRect(ImVec2(20.0f + 10 * k, 20), ImVec2(300.0f - 10 * k, 300), true);
      dl->AddLine(ImVec2(shapes[k].first, 50.0f + 40 * k), ImVec2(shapes[k].first + 50, 50.0f + 40 * k),
                  shapes[k].second, 2.0f);
      dl->PopClipRect();
    }
    // The foreground list, of small clips only, gains and loses a command.
    ImDrawList* fore = ImGui::GetForegroundDrawList();
    fore->PushClipRect(ImVec2(400, 300), ImVec2(520, 400), true);
    fore->AddLine(ImVec2(410, 320), ImVec2(500, 320), kD, 2.0f);
    fore->PopClipRect();
    if (extra) {
      fore->PushClipRect(ImVec2(420, 330), ImVec2(480, 380), true);
      fore->AddLine(ImVec2(425, 350), ImVec2(475, 350), IM_COL32(200, 200, 200, 255), 2.0f);
      fore->PopClipRect();
    }
  }};
  RedrawGate gate;
  auto pass = [&] {
    const FullOutput out = d.frame({});
    return gate.plan(*d.ctx.draw_data(), out, 640, 480, Color32::opaque(0, 0, 0));
  };
  // The number, in the frame's order, of the first command drawing a vertex of `color`,
  // and the first command of the list holding it.
  auto command_of = [&](ImU32 color) {
    const ImDrawData& dd = *d.ctx.draw_data();
    std::size_t number = 0;
    for (int l = 0; l < dd.CmdListsCount; ++l) {
      const ImDrawList& list = *dd.CmdLists[l];
      const std::size_t list_first = number;
      for (const ImDrawCmd& cmd : list.CmdBuffer) {
        for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i)
          if (list.VtxBuffer[int(cmd.VtxOffset + list.IdxBuffer[int(i)])].col == color)
            return std::pair{number, list_first};
        ++number;
      }
    }
    ADD_FAILURE() << "no command draws the colour";
    return std::pair{number, number};
  };
  ASSERT_TRUE(pass().full);
  pass();
  ASSERT_FALSE(pass().draw);
  const std::size_t first_a = command_of(kA).first, first_b = command_of(kB).first, first_c = command_of(kC).first;
  const std::size_t list_first = command_of(kD).second;
  ASSERT_LT(first_a, first_b);
  ASSERT_LT(first_b, first_c);
  struct Step {
    const char* what;
    std::function<void()> change;
    std::size_t unchanged;
  };
  const std::vector<Step> steps = {
      {"the last shape moved", [&] { c += 3; }, first_c},
      {"the middle shape moved", [&] { b += 3; }, first_b},
      {"the first and the last moved", [&] { a += 3, c += 3; }, first_a},
      {"a command was added to the foreground list", [&] { extra = true; }, list_first},
      {"the middle shape moved", [&] { b += 3; }, first_b},
      {"the command went", [&] { extra = false; }, list_first},
      {"the middle shape moved and the command came", [&] { b += 3, extra = true; }, std::min(first_b, list_first)},
  };
  for (const Step& step : steps) {
    step.change();
    const Redraw red = pass();
    ASSERT_TRUE(red.draw && !red.full) << step.what << " draw " << red.draw << " px " << red.pixels(640, 480);
    EXPECT_EQ(red.unchanged, step.unchanged) << step.what;
  }
  EXPECT_FALSE(pass().draw);
}

// A large outline moved by a few pixels changes a band along it: the gate names disjoint
// rectangles that hold both outlines, far fewer pixels than the square around them, and as
// few rectangles as it promises; an outline moved across the frame still names both places.
TEST(UiRedraw, FollowsAMovedOutlineAlongItsLength) {
  Vec2 at{320, 240};
  float radius = 150.0f;
  Driver d{[&](Ui& ui) {
    ImDrawList* dl = ui.painter();
    dl->AddCircle(ImVec2(at.x, at.y), radius, IM_COL32(0, 0, 0, 160), 192, 3.0f);
    dl->AddCircle(ImVec2(at.x, at.y), radius, IM_COL32(255, 255, 255, 235), 192, 1.0f);
  }};
  constexpr std::uint32_t kW = 640, kH = 480;  // the driver's screen, a pixel a point
  RedrawGate gate;
  auto pass = [&] {
    const FullOutput out = d.frame({});
    return gate.plan(*d.ctx.draw_data(), out, kW, kH, Color32::opaque(0, 0, 0));
  };
  pass();
  pass();
  ASSERT_FALSE(pass().draw);
  struct Case {
    Vec2 to;
    float radius;
    double most_share;  // of the square around both outlines
  };
  const Case cases[] = {
      {{323, 242}, 150.0f, 0.45},  // a small move
      {{317, 245}, 150.0f, 0.45},
      {{317, 245}, 90.0f, 0.60},  // the outline shrank
      {{420, 260}, 90.0f, 0.70},  // a long move: two rings apart
  };
  for (const Case& c : cases) {
    const Vec2 from = at;
    const float from_r = radius;
    at = c.to, radius = c.radius;
    const Redraw red = pass();
    const std::string what = std::to_string(c.to.x) + "," + std::to_string(c.to.y) + " r " + std::to_string(c.radius);
    ASSERT_TRUE(red.draw && !red.full) << what;
    EXPECT_LE(red.rects.size(), 64u) << what;
    // Disjoint, within the frame.
    for (std::size_t i = 0; i < red.rects.size(); ++i) {
      const PixelRect& p = red.rects[i];
      EXPECT_TRUE(p.w > 0 && p.h > 0 && p.x >= 0 && p.y >= 0 && p.x + p.w <= int(kW) && p.y + p.h <= int(kH)) << what;
      for (std::size_t j = i + 1; j < red.rects.size(); ++j) {
        const PixelRect& q = red.rects[j];
        EXPECT_FALSE(p.x < q.x + q.w && q.x < p.x + p.w && p.y < q.y + q.h && q.y < p.y + p.h)
            << what << ": rectangles " << i << " and " << j << " overlap";
      }
    }
    // Every pixel of both outlines (their 3-point stroke) lies in a rectangle.
    auto inside = [&](double x, double y) {
      for (const PixelRect& p : red.rects)
        if (x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h) return true;
      return false;
    };
    std::size_t missed = 0;
    for (const auto& [centre, r] : {std::pair{from, from_r}, std::pair{at, radius}})
      for (int k = 0; k < 2000; ++k) {
        const double t = 2.0 * 3.14159265358979 * k / 2000.0;
        for (double dr : {-1.5, 0.0, 1.5})
          missed += !inside(centre.x + (r + dr) * std::cos(t), centre.y + (r + dr) * std::sin(t));
      }
    EXPECT_EQ(missed, 0u) << what;
    const double x0 = std::min(from.x - from_r, at.x - radius), x1 = std::max(from.x + from_r, at.x + radius);
    const double y0 = std::min(from.y - from_r, at.y - radius), y1 = std::max(from.y + from_r, at.y + radius);
    EXPECT_LT(double(red.pixels(kW, kH)), c.most_share * (x1 - x0) * (y1 - y0)) << what;
    ASSERT_FALSE(pass().draw) << what;
  }
}

// The cells the places are joined in are kept from frame to frame: through kept cells the
// answer is the one fresh cells give, whatever the frames before held (rings like a moved
// outline, scattered boxes, places partly outside the frame, frames whose size changes the
// cell side, none at all), and against a dense pixel map it covers every place, stays in
// the frame, never covers a pixel twice and is at most 64 rectangles.
TEST(UiRedraw, KeptMergingCellsJoinPlacesAsFreshOnesDo) {
  std::mt19937 rng(107);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  RegionCells kept;
  const std::pair<int, int> sizes[] = {{640, 480}, {1440, 900}, {4000, 2500}, {300, 200}, {1440, 900}};
  int step = 0;
  for (const auto& [w, h] : sizes)
    for (int round = 0; round < 12; ++round, ++step) {
      std::vector<PixelRect> places;
      switch (round % 4) {
        case 0:  // a ring of small boxes, as a moved outline gives
        case 1: {
          const double cx = uniform(0, w), cy = uniform(0, h), r = uniform(8, 300);
          for (int k = 0; k < 120; ++k) {
            const double a = 6.283185307179586 * k / 120;
            places.push_back({int(cx + r * std::cos(a)) - 3, int(cy + r * std::sin(a)) - 3, 7, 7});
          }
          break;
        }
        case 2:  // scattered boxes, some reaching past the frame's edges
          for (int k = uniform(1, 200); k > 0; --k)
            places.push_back({uniform(-50, w), uniform(-50, h), uniform(0, 120), uniform(0, 90)});
          break;
        default:
          break;  // none
      }
      RegionCells fresh;
      const std::vector<PixelRect> got = join_places(places, w, h, kept);
      ASSERT_EQ(got, join_places(places, w, h, fresh)) << "step " << step;
      EXPECT_LE(got.size(), 64u) << "step " << step;
      std::vector<std::uint8_t> covered(std::size_t(w) * std::size_t(h), 0);
      for (const PixelRect& r : got) {
        ASSERT_TRUE(r.w > 0 && r.h > 0 && r.x >= 0 && r.y >= 0 && r.x + r.w <= w && r.y + r.h <= h)
            << "step " << step;
        for (int y = r.y; y < r.y + r.h; ++y)
          for (int x = r.x; x < r.x + r.w; ++x) ++covered[std::size_t(y) * std::size_t(w) + std::size_t(x)];
      }
      EXPECT_EQ(std::count_if(covered.begin(), covered.end(), [](std::uint8_t c) { return c > 1; }), 0)
          << "step " << step;
      std::size_t missed = 0;
      for (const PixelRect& p : places)
        for (int y = std::max(p.y, 0); y < std::min(p.y + p.h, h); ++y)
          for (int x = std::max(p.x, 0); x < std::min(p.x + p.w, w); ++x)
            missed += covered[std::size_t(y) * std::size_t(w) + std::size_t(x)] == 0;
      EXPECT_EQ(missed, 0u) << "step " << step;
    }
}

}  // namespace ui_redraw_test
}  // namespace brevanto::ui
