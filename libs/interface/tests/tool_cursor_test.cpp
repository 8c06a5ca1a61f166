// The tool cursor's image against a numpy transcription of its outline and compositing,
// its sizes and hot spots, the shapes that have none, and the cached buffer reused.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "interface/display/canvas/tool_cursor.hpp"
#include "ui/context.hpp"
#include "ui/output.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace {
namespace tool_cursor_test {

namespace tc = tool_cursor;

constexpr const char* kOracle = R"PY(
import sys, math, numpy as np
kind, cross, a, b, s, out = sys.argv[1], sys.argv[2] == "1", float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), sys.argv[6]
e = max(a, 3.0) if (kind == "circle" and cross) else a
h = math.ceil((e + 1.5) * s + 1)
n = 2 * h + 1
dy, dx = np.mgrid[0:n, 0:n].astype(np.float64) - h
ax, ay = np.abs(dx), np.abs(dy)
if kind == "circle":
    d = np.abs(np.hypot(dx, dy) - a * s)
    if cross:
        d = np.minimum(d, np.minimum(np.hypot(ax - np.minimum(ax, 3 * s), dy), np.hypot(dx, ay - np.minimum(ay, 3 * s))))
else:
    d = np.minimum(np.hypot(ax - np.clip(ax, b * s, a * s), dy), np.hypot(dx, ay - np.clip(ay, b * s, a * s)))
light = np.clip(0.5 * s + 0.5 - d, 0, 1); dark = np.clip(1.5 * s + 0.5 - d, 0, 1)
L = light * 235 / 255; A = L + (1 - L) * dark * 160 / 255
def rnd(v): return np.minimum(np.floor(v + 0.5), 255)  # halves away from zero for v >= 0
g = np.where(A > 0, rnd(L * 255 / np.where(A > 0, A, 1)), 0)
img = np.stack([g, g, g, rnd(A * 255)], axis=-1).astype(np.uint8)
img.tofile(out)
print(n, h)
)PY";

TEST(ToolCursor, TheImageEqualsANumpyTranscription) {
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  struct Case {
    tc::CursorShape shape;
    float scale;
    int side, hot;
  } cases[] = {
      {{tc::Kind::Circle, false, 50.0f, 0.0f}, 2.0f, 209, 104},
      {{tc::Kind::Circle, true, 1.0f, 0.0f}, 1.0f, 0, 0},
      {{tc::Kind::Circle, true, 12.5f, 0.0f}, 1.5f, 0, 0},
      {{tc::Kind::Crosshair, false, 6.0f, 2.0f}, 2.0f, 33, 16},
      {{tc::Kind::Crosshair, false, 8.0f, 0.0f}, 1.0f, 0, 0},
      {{tc::Kind::Circle, false, 124.5f, 0.0f}, 1.0f, 255, 127},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.shape.a) + " at " + std::to_string(c.scale));
    const std::optional<tc::Image> img = tc::render(c.shape, c.scale);
    ASSERT_TRUE(img.has_value());
    if (c.side != 0) {
      EXPECT_EQ(img->width, c.side);
      EXPECT_EQ(img->hot_x, c.hot);
      EXPECT_EQ(img->hot_y, c.hot);
    }
    const std::filesystem::path out = testing::process_temp_dir() / "tool-cursor.bin";
    char a[32], b[32], s[32];
    std::snprintf(a, sizeof a, "%.9g", double(c.shape.a));
    std::snprintf(b, sizeof b, "%.9g", double(c.shape.b));
    std::snprintf(s, sizeof s, "%.9g", double(c.scale));
    const auto run = testing::python_code_oracle(
        kOracle, {c.shape.kind == tc::Kind::Circle ? "circle" : "crosshair", c.shape.centre_cross ? "1" : "0", a, b, s,
                  out.string()});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::to_string(img->width) + " " + std::to_string(img->hot_x) + "\n");
    std::vector<std::uint8_t> want(std::filesystem::file_size(out));
    std::ifstream(out, std::ios::binary).read(reinterpret_cast<char*>(want.data()), std::streamsize(want.size()));
    EXPECT_TRUE(*img->pixels == want);
  }
}

TEST(ToolCursor, ShapesWithoutAnImage) {
  // Radius 70 at 2 pixels per point: h = 144 is too large.
  EXPECT_FALSE(tc::render({tc::Kind::Circle, false, 70.0f, 0.0f}, 2.0f).has_value());
  EXPECT_FALSE(tc::render({tc::Kind::Circle, false, 124.6f, 0.0f}, 1.0f).has_value());
  EXPECT_FALSE(tc::render({tc::Kind::Circle, false, 0.0f, 0.0f}, 1.0f).has_value());
  EXPECT_FALSE(tc::render({tc::Kind::Crosshair, false, 2.0f, 6.0f}, 1.0f).has_value()) << "inner beyond outer";
  EXPECT_FALSE(tc::render({tc::Kind::Circle, false, 5.0f, 0.0f}, NAN).has_value());
  EXPECT_FALSE(tc::render({tc::Kind::Circle, false, 5.0f, 0.0f}, 0.0f).has_value());
  // A radius of 1 with the centre cross is sized as radius 3.
  EXPECT_EQ(tc::render({tc::Kind::Circle, true, 1.0f, 0.0f}, 1.0f)->width,
            tc::render({tc::Kind::Circle, false, 3.0f, 0.0f}, 1.0f)->width);
}

TEST(ToolCursor, ASecondFrameWithTheSameShapeReusesTheBuffer) {
  ui::Context ctx;
  const tc::CursorShape circle{tc::Kind::Circle, false, 20.0f, 0.0f};
  const auto first = tc::cached_image(ctx, circle, 2.0f);
  const auto again = tc::cached_image(ctx, circle, 2.0f);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(first->pixels.get(), again->pixels.get());
  tc::CursorShape crossed = circle;
  crossed.centre_cross = true;
  EXPECT_NE(tc::cached_image(ctx, crossed, 2.0f)->pixels.get(), first->pixels.get());
  const tc::CursorShape hair{tc::Kind::Crosshair, false, 8.0f, 2.0f};
  const auto h1 = tc::cached_image(ctx, hair, 1.0f);
  tc::CursorShape other = hair;
  other.b = 3.0f;
  EXPECT_NE(tc::cached_image(ctx, other, 1.0f)->pixels.get(), h1->pixels.get()) << "b of a crosshair counts";
  EXPECT_NE(tc::cached_image(ctx, other, 2.0f)->pixels.get(), h1->pixels.get()) << "so does the scale";
}

// The lifecycle plug-in: a pass that shows a shape hands its cached image to the window as
// the native cursor; the next pass without it has none; a widget's own cursor wins; a
// shape too large is painted on the canvas with the small crosshair as the cursor.
TEST(ToolCursor, ThePassThatShowsAShapeHasItsImageAndOnlyThatPass) {
  ui::Context ctx;
  ctx.add_plugin(std::make_shared<tc::CursorLifecycle>());
  const tc::CursorShape circle{tc::Kind::Circle, false, 50.0f, 0.0f};
  const auto pass = [&](std::function<void(ui::Ui&)> body) {
    ui::RawInput raw;
    raw.screen_size = {400.0f, 300.0f};
    raw.pixels_per_point = 2.0f;
    return ctx.run(std::move(raw), std::move(body));
  };
  int painted = 0;
  ui::FullOutput out = pass([&](ui::Ui& u) {
    u.ctx().set_cursor_icon(ui::CursorIcon::None);
    const int before = u.painter()->VtxBuffer.Size;
    tc::show(u.ctx(), *u.painter(), circle, {100.0f, 100.0f});
    painted = u.painter()->VtxBuffer.Size - before;
  });
  ASSERT_EQ(out.cursor, ui::CursorIcon::Image);
  ASSERT_TRUE(out.cursor_image && out.cursor_image->pixels);
  // Radius 50 at 2 pixels per point: 209 x 209 with the hot spot at (104, 104).
  EXPECT_EQ(out.cursor_image->width, 209u);
  EXPECT_EQ(out.cursor_image->height, 209u);
  EXPECT_EQ(out.cursor_image->hot_x, 104);
  EXPECT_EQ(out.cursor_image->hot_y, 104);
  EXPECT_EQ(out.cursor_image->pixels.get(), tc::cached_image(ctx, circle, 2.0f)->pixels.get()) << "the cached buffer";
  EXPECT_EQ(painted, 0) << "nothing painted on the canvas";
  const std::uint64_t key = out.cursor_image->key;
  // The same shape again: the same picture for the window system.
  out = pass([&](ui::Ui& u) {
    u.ctx().set_cursor_icon(ui::CursorIcon::None);
    tc::show(u.ctx(), *u.painter(), circle, {100.0f, 100.0f});
  });
  ASSERT_TRUE(out.cursor_image);
  EXPECT_EQ(out.cursor_image->key, key);
  // A pass that does not show it has no tool-cursor image.
  out = pass([&](ui::Ui& u) { u.ctx().set_cursor_icon(ui::CursorIcon::None); });
  EXPECT_EQ(out.cursor, ui::CursorIcon::None);
  EXPECT_FALSE(out.cursor_image.has_value());
  // A text field under the pointer asks for the text cursor: it wins.
  out = pass([&](ui::Ui& u) {
    u.ctx().set_cursor_icon(ui::CursorIcon::None);
    tc::show(u.ctx(), *u.painter(), circle, {100.0f, 100.0f});
    u.ctx().set_cursor_icon(ui::CursorIcon::Text);
  });
  EXPECT_EQ(out.cursor, ui::CursorIcon::Text);
  EXPECT_FALSE(out.cursor_image.has_value());
  // Radius 70 at 2 pixels per point has no image: the circle is painted on the canvas and
  // the cursor is the 2-to-6-point crosshair, 33 x 33 with the hot spot at (16, 16).
  out = pass([&](ui::Ui& u) {
    u.ctx().set_cursor_icon(ui::CursorIcon::None);
    const int before = u.painter()->VtxBuffer.Size;
    tc::show(u.ctx(), *u.painter(), {tc::Kind::Circle, false, 70.0f, 0.0f}, {100.0f, 100.0f});
    painted = u.painter()->VtxBuffer.Size - before;
  });
  ASSERT_TRUE(out.cursor_image && out.cursor_image->pixels);
  EXPECT_EQ(out.cursor_image->width, 33u);
  EXPECT_EQ(out.cursor_image->hot_x, 16);
  EXPECT_EQ(*out.cursor_image->pixels, *tc::render({tc::Kind::Crosshair, false, 6.0f, 2.0f}, 2.0f)->pixels);
  EXPECT_GT(painted, 0) << "the outline painted on the canvas";
  // An invalid shape paints nothing, and the cursor is still the small crosshair.
  out = pass([&](ui::Ui& u) {
    u.ctx().set_cursor_icon(ui::CursorIcon::None);
    const int before = u.painter()->VtxBuffer.Size;
    tc::show(u.ctx(), *u.painter(), {tc::Kind::Crosshair, false, 2.0f, 6.0f}, {100.0f, 100.0f});
    painted = u.painter()->VtxBuffer.Size - before;
  });
  EXPECT_EQ(painted, 0);
  ASSERT_TRUE(out.cursor_image);
  EXPECT_EQ(out.cursor_image->width, 33u);
}

// While an outline is painted, the small crosshair that stands for the pointer is rendered
// once and its buffer handed over again by every later pass of the motion; the image of
// the last shape the window system showed stays cached beside it.
TEST(ToolCursor, APaintedOutlinesCrosshairIsRenderedOnceForAllItsPasses) {
  ui::Context ctx;
  ctx.add_plugin(std::make_shared<tc::CursorLifecycle>());
  const auto pass = [&](const tc::CursorShape& shape, ui::Vec2 at) {
    ui::RawInput raw;
    raw.screen_size = {400.0f, 300.0f};
    raw.pixels_per_point = 2.0f;
    return ctx.run(std::move(raw), [&](ui::Ui& u) {
      u.ctx().set_cursor_icon(ui::CursorIcon::None);
      tc::show(u.ctx(), *u.painter(), shape, at);
    });
  };
  const tc::CursorShape small_circle{tc::Kind::Circle, false, 50.0f, 0.0f}, large{tc::Kind::Circle, false, 70.0f, 0.0f};
  ui::FullOutput out = pass(small_circle, {100.0f, 100.0f});
  ASSERT_TRUE(out.cursor_image && out.cursor_image->pixels);
  const void* shape_buffer = out.cursor_image->pixels.get();
  const auto crosshair = tc::render({tc::Kind::Crosshair, false, 6.0f, 2.0f}, 2.0f);
  ASSERT_TRUE(crosshair);
  const void* first = nullptr;
  for (const ui::Vec2 at : {ui::Vec2{100.0f, 100.0f}, {103.0f, 101.0f}, {107.0f, 104.0f}}) {
    out = pass(large, at);
    ASSERT_TRUE(out.cursor_image && out.cursor_image->pixels);
    EXPECT_EQ(*out.cursor_image->pixels, *crosshair->pixels);
    if (first == nullptr) first = out.cursor_image->pixels.get();
    EXPECT_EQ(out.cursor_image->pixels.get(), first) << "rendered again at " << at.x << "," << at.y;
  }
  // The crosshair at another scale (beside an outline too large at that scale) is rendered for it.
  ui::RawInput raw;
  raw.screen_size = {400.0f, 300.0f};
  raw.pixels_per_point = 1.0f;
  out = ctx.run(std::move(raw), [&](ui::Ui& u) {
    u.ctx().set_cursor_icon(ui::CursorIcon::None);
    tc::show(u.ctx(), *u.painter(), {tc::Kind::Circle, false, 130.0f, 0.0f}, {100.0f, 100.0f});
  });
  ASSERT_TRUE(out.cursor_image && out.cursor_image->pixels);
  EXPECT_EQ(*out.cursor_image->pixels, *tc::render({tc::Kind::Crosshair, false, 6.0f, 2.0f}, 1.0f)->pixels);
  EXPECT_EQ(tc::cached_image(ctx, small_circle, 2.0f)->pixels.get(), shape_buffer) << "the shape's cache was replaced";
}

// Pixels handed to the context are checked before they become the pass's cursor.
TEST(ToolCursor, ContextCursorPixelsAreChecked) {
  ui::Context ctx;
  const auto px = std::make_shared<const std::vector<std::uint8_t>>(std::size_t(3 * 3 * 4), std::uint8_t(255));
  struct Case {
    std::uint32_t w, h;
    std::int32_t hx, hy;
    bool ok;
  };
  const Case cases[] = {{3, 3, 1, 1, true}, {3, 3, 3, 1, false}, {3, 3, -1, 0, false},
                        {2, 3, 0, 0, false}, {0, 0, 0, 0, false}, {300, 300, 0, 0, false}};
  for (const Case& c : cases) {
    bool taken = false;
    ui::RawInput raw;
    raw.screen_size = {100.0f, 100.0f};
    const ui::FullOutput out = ctx.run(std::move(raw), [&](ui::Ui& u) { taken = u.ctx().cursor_pixels(7, px, c.w, c.h, c.hx, c.hy); });
    EXPECT_EQ(taken, c.ok) << c.w << "x" << c.h << " hot " << c.hx << "," << c.hy;
    EXPECT_EQ(out.cursor == ui::CursorIcon::Image, c.ok);
  }
  EXPECT_FALSE(ctx.cursor_pixels(7, px, 3, 3, 1, 1)) << "outside a pass";
}

}  // namespace tool_cursor_test
}  // namespace
}  // namespace brevanto::interface
