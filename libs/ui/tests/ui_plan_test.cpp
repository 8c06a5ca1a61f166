// The renderer's frame plan.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <set>
#include <vector>

#include "ui/paint.hpp"
#include "ui/render/draw_plan.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::ui {
namespace ui_plan_test {

using namespace driver;

using Tri = std::array<float, 6>;

struct NoPaint final : PaintCallback {
  void paint(gpu::RenderPassEncoder&, const PaintInfo&) override {}
};

// The intersection of two pixel boxes against the pixels both hold, counted one by one:
// every pair of boxes on a small grid (empty and negative sides included) gives the box
// around the shared pixels, or the empty box {} when there are none.
TEST(UiDrawPlan, PixelBoxesIntersectAsTheirSharedPixels) {
  std::vector<PixelRect> boxes;
  for (std::int32_t x = -2; x <= 3; x += 1)
    for (std::int32_t w : {-1, 0, 1, 3})
      for (std::int32_t y : {-1, 0, 2})
        for (std::int32_t h : {0, 1, 4}) boxes.push_back({x, y, w, h});
  const auto holds = [](const PixelRect& r, std::int32_t x, std::int32_t y) {
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
  };
  for (const PixelRect& a : boxes)
    for (const PixelRect& b : boxes) {
      std::int32_t x0 = 100, y0 = 100, x1 = -100, y1 = -100;
      for (std::int32_t y = -4; y < 8; ++y)
        for (std::int32_t x = -4; x < 8; ++x)
          if (holds(a, x, y) && holds(b, x, y))
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
      const PixelRect want = x1 > x0 ? PixelRect{x0, y0, x1 - x0, y1 - y0} : PixelRect{};
      ASSERT_EQ(intersect(a, b), want) << a.x << "," << a.y << " " << a.w << "x" << a.h << " and " << b.x
                                       << "," << b.y << " " << b.w << "x" << b.h;
    }
}

TEST(UiDrawPlan, FlattensListsWithVertexOffsetsScissorsAndCallbacksInOrder) {
  // More than 65,536 vertices in one list, a clipped label, a paint callback between them.
  std::vector<MeshVertex> verts;
  std::vector<std::uint32_t> idx;
  for (std::uint32_t q = 0; q < 20000; ++q) {
    const float x = float(q % 200) * 3.0f, y = float(q / 200) * 3.0f;
    const std::uint32_t b = static_cast<std::uint32_t>(verts.size());
    for (Vec2 p : {Vec2{x, y}, Vec2{x + 2, y}, Vec2{x + 2, y + 2}, Vec2{x, y + 2}})
      verts.push_back({p, {0, 0}, Color32::opaque(1, 2, 3)});
    idx.insert(idx.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
  }
  auto cb = std::make_shared<NoPaint>();
  Driver d([&](Ui& ui) {
    add_mesh(ui.painter(), verts, idx);
    ui.painter()->PushClipRect(ImVec2(10.25f, 20.5f), ImVec2(100.0f, 50.0f), true);
    ui.add_paint_callback({{10, 20}, {30, 40}}, cb);
    ui.painter()->AddRectFilled(ImVec2(0, 0), ImVec2(640, 480), IM_COL32(255, 0, 0, 255));
    ui.painter()->PopClipRect();
    ui.painter()->PushClipRect(ImVec2(700, 0), ImVec2(800, 100), false);  // off the target
    ui.painter()->AddRectFilled(ImVec2(700, 0), ImVec2(800, 100), IM_COL32(0, 255, 0, 255));
    ui.painter()->PopClipRect();
  });
  d.frame();
  const ImDrawData& dd = *d.ctx.draw_data();
  // At two pixels per point.
  const DrawPlan plan = plan_draw_data(dd, 1280, 960);
  EXPECT_EQ(plan.pixels_per_point, 2.0f);
  ASSERT_EQ(plan.vertices.size(), static_cast<std::size_t>(dd.TotalVtxCount));

  // The triangles the plan draws equal those of the draw lists read through the toolkit's
  // own offsets, minus the off-target rectangle.
  std::multiset<Tri> from_lists, from_plan;
  for (int l = 0; l < dd.CmdListsCount; ++l) {
    const ImDrawList* dl = dd.CmdLists[l];
    for (const ImDrawCmd& c : dl->CmdBuffer) {
      if (c.UserCallback || c.ClipRect.x >= 640) continue;
      for (unsigned i = 0; i < c.ElemCount; i += 3) {
        Tri t;
        for (int k = 0; k < 3; ++k) {
          const ImDrawVert& v =
              dl->VtxBuffer[int(c.VtxOffset + dl->IdxBuffer[int(c.IdxOffset + i + k)])];
          t[2 * k] = v.pos.x;
          t[2 * k + 1] = v.pos.y;
        }
        from_lists.insert(t);
      }
    }
  }
  int callbacks = 0, draws_after_callback = 0;
  std::uint32_t max_vertex = 0;
  for (const auto& step : plan.steps) {
    if (const auto* c = std::get_if<CallbackStep>(&step)) {
      ++callbacks;
      EXPECT_EQ(c->entry->callback, cb);
      EXPECT_EQ(c->info.rect, (Rect{{10, 20}, {30, 40}}));
      EXPECT_EQ(c->scissor, (PixelRect{20, 41, 180, 59}));  // floor/ceil of the clip × 2
      EXPECT_EQ(c->info.pixels_per_point, 2.0f);
      continue;
    }
    const auto& s = std::get<DrawStep>(step);
    if (callbacks) ++draws_after_callback;
    EXPECT_GT(s.scissor.w, 0);
    EXPECT_LE(s.scissor.x + s.scissor.w, 1280);
    for (std::uint32_t i = 0; i < s.count; i += 3) {
      Tri t;
      for (std::uint32_t k = 0; k < 3; ++k) {
        const std::uint32_t v = s.base_vertex + plan.indices[s.first_index + i + k];
        ASSERT_LT(v, plan.vertices.size());
        max_vertex = std::max(max_vertex, v);
        t[2 * k] = plan.vertices[v].x;
        t[2 * k + 1] = plan.vertices[v].y;
      }
      from_plan.insert(t);
    }
  }
  EXPECT_EQ(callbacks, 1);
  EXPECT_GE(draws_after_callback, 1);  // the red rectangle comes after the callback
  EXPECT_GT(max_vertex, 65535u);       // reached only through base vertices
  EXPECT_EQ(from_plan, from_lists);
}

}  // namespace ui_plan_test
}  // namespace brevanto::ui
