// The icon set: its names, the stroke-width rule, painting (recorded geometry and real
// pixels on the headless GPU), the icon buttons' looks, badges, cursors and tool icons.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "interface/kit/icons/icon_svg.hpp"
#include "interface/kit/icons/icon_table.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/tokens.hpp"
#include "ui/docking/svg_icons.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/textures.hpp"
#include "ui/tests/driver.hpp"
#include "interface/tests/shared_gpu.hpp"

namespace brevanto::interface {
namespace icons_test {

using namespace ui::driver;

// The program's icon vocabulary, as the interface's callers name them.
const std::vector<std::string> kNames = {
    "adjustment-layer", "align-center", "align-justify", "align-left", "align-right", "app-window", "artboard",
    "arrow-left-right", "ban", "bandage", "bandage-sparkle", "blend", "brush", "brush-replace", "brush-cleaning",
    "check", "chevron-down", "chevron-left", "chevron-right", "chevron-up", "chevrons-left", "chevrons-right",
    "circle", "circle-dashed", "circle-dot", "clip-below", "clip-release", "clock", "cloud", "compass", "contrast",
    "convert-point", "copy", "crop", "diamond", "direct-select", "droplet", "ellipsis", "eraser",
    "eraser-background", "eraser-magic", "eye", "eye-off", "file", "file-plus", "flame", "folder", "folder-open",
    "folder-plus", "frame-placeholder", "gauge", "grid-2x2", "grid-3x3", "hand", "house", "image", "info", "lasso",
    "lasso-magnetic", "lasso-select", "layer-mask", "layers", "link", "link-2", "lock", "lock-open", "lollipop",
    "marquee-column", "marquee-row", "maximize-2", "message-square", "minus", "moon", "monitor", "mouse-pointer-2",
    "move", "navigation", "paint-bucket", "painting-symmetry", "palette", "panel-right", "panels-top-left",
    "pen-curvature", "pen-freeform", "pen-add-anchor", "pen-delete-anchor", "pen-tool", "pencil", "pentagon",
    "perspective-crop", "pipette", "play", "pause", "plus", "pointer", "rectangle-horizontal",
    "rectangle-vertical", "redo-2", "rotate-cw", "ruler", "sampler", "scaling", "scan", "scan-line", "scissors",
    "search", "settings", "slash", "slice-knife", "sliders-horizontal", "sparkles", "spline", "square",
    "square-dashed", "square-dashed-mouse-pointer", "square-plus", "squares-subtract", "stamp", "star",
    "star-filled", "sun", "symmetry-diagonal", "symmetry-dual", "symmetry-horizontal", "symmetry-vertical",
    "swatch-book", "text-cursor", "toggle-left", "toggle-right", "trash", "triangle", "triangle-alert",
    "triangle-right", "type", "type-mask", "type-mask-vertical", "undo-2", "unlink", "wand", "wand-sparkles", "x",
    "zoom-in"};

TEST(IconSet, HoldsExactlyTheProgramsNamesEachDrawingReadable) {
  ASSERT_EQ(kNames.size(), 142u);
  std::vector<std::string> table;
  for (const icons::IconSource& e : icons::icon_table()) {
    table.emplace_back(e.name);
    const auto d = icons::parse_drawing(e.drawing);
    EXPECT_TRUE(d.has_value()) << e.name << ": " << (d ? "" : d.error());
  }
  EXPECT_EQ(table, kNames);
  const ui::docking::SvgIconSet& set = icons::svg_icons();
  EXPECT_EQ(&set, &icons::svg_icons());
  EXPECT_EQ(set.size(), 142u);
  for (const std::string& n : kNames) EXPECT_TRUE(set.contains(n)) << n;
  // The names the program paints today.
  for (const char* n : {"search", "x", "image", "file"}) EXPECT_TRUE(set.contains(n)) << n;
  EXPECT_FALSE(set.contains("no-such-icon"));
}

// The table's drawing of a name, read.
icons::Drawing drawing_of(std::string_view name) {
  for (const icons::IconSource& e : icons::icon_table())
    if (e.name == name) {
      auto d = icons::parse_drawing(e.drawing);
      EXPECT_TRUE(d.has_value()) << name;
      return d ? *d : icons::Drawing{};
    }
  ADD_FAILURE() << "no drawing " << name;
  return {};
}

TEST(IconSet, StandardStrokesArePaintedThinnerAndOwnWidthsStay) {
  // The stroke widths a drawing's shapes are painted with.
  auto widths = [](std::string_view name) {
    std::set<float> out;
    for (const icons::Shape& s : drawing_of(name).shapes)
      if (s.kind != icons::Shape::Kind::Disc && s.kind != icons::Shape::Kind::Fill &&
          s.kind != icons::Shape::Kind::RectFill)
        out.insert(s.width);
    return out;
  };
  EXPECT_EQ(widths("search"), (std::set<float>{1.75f}));
  EXPECT_EQ(widths("lasso-magnetic"), (std::set<float>{1.5f}));
  EXPECT_EQ(widths("clip-release"), (std::set<float>{1.5f, 1.75f}));
  EXPECT_EQ(widths("pen-curvature"), (std::set<float>{2.6f, 1.75f}));
  EXPECT_EQ(widths("painting-symmetry"), (std::set<float>{2.48f, 2.41f}));
  for (const char* n : {"symmetry-diagonal", "symmetry-dual", "symmetry-horizontal", "symmetry-vertical"}) {
    EXPECT_EQ(widths(n), (std::set<float>{2.41f})) << n;
    EXPECT_EQ(drawing_of(n).view, (ui::Vec2{30.81f, 30.81f})) << n;
  }
}

TEST(IconSet, DrawingsThatCannotBeReadAreRefused) {
  for (const char* bad : {"", "l 1 2", "l 1 2 3", "c 1 2", "c 1 2 -3", "q 1 2", "l 1 2 3 x", "w 0; c 1 1 1",
                          "c 1 1 1; v 24 24", "r 1 1 0 4 0", "c 1 1 nan"})
    EXPECT_FALSE(icons::parse_drawing(bad).has_value()) << '"' << bad << '"';
  EXPECT_TRUE(icons::parse_drawing("v 10 20; w 1.5; l 0 0 10 20; d 5 5 1").has_value());
}

// The box around everything a list of recorded shapes covers, strokes included.
ui::Rect covered(const std::vector<ui::Shape>& shapes) {
  ui::Rect b{{1e9f, 1e9f}, {-1e9f, -1e9f}};
  auto add = [&](ui::Vec2 p, float pad) {
    b.min.x = std::min(b.min.x, p.x - pad);
    b.min.y = std::min(b.min.y, p.y - pad);
    b.max.x = std::max(b.max.x, p.x + pad);
    b.max.y = std::max(b.max.y, p.y + pad);
  };
  for (const ui::Shape& s : shapes) switch (s.kind) {
      case ui::Shape::Kind::Line:
        add(s.from, s.width / 2);
        add(s.to, s.width / 2);
        break;
      case ui::Shape::Kind::Triangle:
        add(s.from, 0);
        add(s.to, 0);
        add(s.center, 0);
        break;
      case ui::Shape::Kind::CircleStroke:
        add(s.center, s.radius + s.width / 2);
        break;
      case ui::Shape::Kind::CircleFill:
        add(s.center, s.radius);
        break;
      default:
        add(s.rect.min, 0);
        add(s.rect.max, 0);
    }
  return b;
}

// The shapes one paint call records.
std::vector<ui::Shape> recorded(ui::Context* ctx, std::string_view name, ui::Rect rect, ui::Color32 tint, float size) {
  ui::PaintRecorder rec;
  ui::Painter p(ImGui::GetForegroundDrawList(), &rec, ctx);
  icons::paint(p, rect, name, tint, size);
  return rec.shapes;
}

// Runs `body` once inside a pass of a fresh context.
void in_a_pass(const std::function<void(ui::Context&)>& body) {
  Driver d([&](ui::Ui& ui) { body(ui.ctx()); });
  d.frame();
}

// The box of the lit pixels of an icon's texture at `pixels`, in pixels.
ui::Rect lit_pixels(std::string_view name, std::uint32_t pixels) {
  const auto px = icons::rasterize(name, pixels);
  EXPECT_TRUE(px.has_value());
  ui::Rect b{{1e9f, 1e9f}, {-1e9f, -1e9f}};
  if (!px) return b;
  for (std::uint32_t y = 0; y < pixels; ++y)
    for (std::uint32_t x = 0; x < pixels; ++x)
      if (px->rgba[(std::size_t(y) * pixels + x) * 4 + 3] > 0) {
        b.min = {std::min(b.min.x, float(x)), std::min(b.min.y, float(y))};
        b.max = {std::max(b.max.x, float(x + 1)), std::max(b.max.y, float(y + 1))};
      }
  return b;
}

// An icon is its texture at the size asked for, drawn once as the square centred on the
// rectangle's centre in the tint, whatever the rectangle; the texture's drawing spans a fair
// part of the square.
TEST(IconPaint, EveryIconLiesInItsCentredSquareInTheTintWhateverTheRectangle) {
  in_a_pass([](ui::Context& ctx) {
  const ui::Color32 tint{90, 20, 40, 128};
  // A rectangle smaller than the icon only positions it: the icon spills out, centred.
  const ui::Rect small{{100, 100}, {104, 104}};
  for (const std::string& n : kNames)
    for (float size : {10.0f, 16.0f, 48.0f}) {
      const auto shapes = recorded(&ctx, n, small, tint, size);
      ASSERT_EQ(shapes.size(), 1u) << n;
      const ui::Shape& s = shapes[0];
      EXPECT_EQ(s.kind, ui::Shape::Kind::Image) << n;
      EXPECT_EQ(s.color, tint) << n;
      EXPECT_EQ(s.rect, (ui::Rect{{102 - size / 2, 102 - size / 2}, {102 + size / 2, 102 + size / 2}})) << n << " " << size;
      EXPECT_EQ(s.from, (ui::Vec2{0, 0}));
      EXPECT_EQ(s.to, (ui::Vec2{1, 1}));
      const auto tex = icons::texture(ctx, n, std::uint32_t(size));
      ASSERT_TRUE(tex.has_value()) << n;
      EXPECT_EQ(s.texture, *tex) << n << ": the icon's texture at the size";
      if (size == 48.0f) {
        // Every icon spans a fair part of its square.
        const ui::Rect b = lit_pixels(n, 48);
        EXPECT_GT(std::max(b.width(), b.height()), size * 0.45f) << n;
      }
    }
  });
}

TEST(IconPaint, AnUnknownNameShowsTheSquareAndBadSizesOrColoursPaintNothing) {
  in_a_pass([](ui::Context& ctx) {
  const ui::Rect r{{10, 10}, {30, 30}};
  const ui::Color32 white = ui::Color32::opaque(255, 255, 255);
  const auto square = recorded(&ctx, "square", r, white, 16);
  ASSERT_EQ(square.size(), 1u);
  for (const char* n : {"no-such-icon", "", "SEARCH", "x ", "\xff\xfe"}) {
    const auto shapes = recorded(&ctx, n, r, white, 16);
    ASSERT_EQ(shapes.size(), 1u) << n;
    EXPECT_EQ(shapes[0].kind, square[0].kind);
    EXPECT_EQ(shapes[0].rect, square[0].rect);
    EXPECT_EQ(shapes[0].texture, square[0].texture) << "the square's own texture";
  }
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (float size : {0.0f, -4.0f, inf, nan, 5000.0f}) EXPECT_TRUE(recorded(&ctx, "x", r, white, size).empty()) << size;
  EXPECT_TRUE(recorded(&ctx, "x", {{nan, 0}, {1, 1}}, white, 16).empty());
  EXPECT_TRUE(recorded(&ctx, "x", r, ui::Color32{0, 0, 0, 0}, 16).empty());
  EXPECT_TRUE(recorded(nullptr, "x", r, white, 16).empty()) << "a painter without a context";
  });
}

// The square of an icon at a size that is not a whole number of pixels: the nearest whole
// number of pixels, its corner on the pixel grid, at one and at two pixels per point.
TEST(IconPaint, TheSquareIsWholePixelsOnThePixelGrid) {
  struct Row {
    float ppp;
    ui::Vec2 centre;
    float size;
    ui::Rect want;
    std::uint32_t pixels;
  };
  const std::vector<Row> rows = {
      {1.0f, {50.0f, 50.0f}, 12.0f, {{44.0f, 44.0f}, {56.0f, 56.0f}}, 12},
      {1.0f, {50.0f, 50.0f}, 13.0f, {{44.0f, 44.0f}, {57.0f, 57.0f}}, 13},
      {1.0f, {50.3f, 49.6f}, 12.4f, {{44.0f, 44.0f}, {56.0f, 56.0f}}, 12},
      {2.0f, {50.0f, 50.0f}, 13.0f, {{43.5f, 43.5f}, {56.5f, 56.5f}}, 26},
      {2.0f, {50.0f, 50.0f}, 12.3f, {{44.0f, 44.0f}, {56.5f, 56.5f}}, 25},
      {1.5f, {40.0f, 40.0f}, 10.0f, {{35.333333f, 35.333333f}, {45.333333f, 45.333333f}}, 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.ppp << " " << row.size);
    ui::PaintRecorder rec;
    ui::Context ctx;
    (void)ctx.fonts().add_font(std::string(ui::default_font_path), 15.0f);
    ui::RawInput raw;
    raw.pixels_per_point = row.ppp;
    ctx.begin_pass(raw);
    ui::Ui& ui = ctx.begin_widgets();
    ctx.set_paint_recorder(&rec);
    ui::Painter p = ui.paint();
    icons::paint(p, {row.centre, row.centre}, "check", ui::Color32::opaque(255, 255, 255), row.size);
    ASSERT_EQ(rec.shapes.size(), 1u);
    EXPECT_NEAR(rec.shapes[0].rect.min.x, row.want.min.x, 1e-4);
    EXPECT_NEAR(rec.shapes[0].rect.min.y, row.want.min.y, 1e-4);
    EXPECT_NEAR(rec.shapes[0].rect.max.x, row.want.max.x, 1e-4);
    EXPECT_NEAR(rec.shapes[0].rect.max.y, row.want.max.y, 1e-4);
    const auto info = ctx.textures().info(rec.shapes[0].texture);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, row.pixels);
    EXPECT_EQ(info->height, row.pixels);
    ctx.set_paint_recorder(nullptr);
    (void)ctx.end_pass();
  }
}

// Real pixels: icons painted in a tint on black, read back from the headless GPU.
TEST(IconPaint, PixelsAreLitOnlyInsideTheSquareInTheTintAndScaleWithTheSize) {
  ui::FrameRunnerOptions options;
  options.width = 320;
  options.height = 160;
  auto made = shared_gpu::runner(options);
  if (!made) BREVANTO_TOOL_MISSING() << "no headless GPU: " << made.error().message();
  ui::FrameRunner& run = **made;
  // The pass's own window draws no background or border here: only icons light pixels.
  ImGui::SetCurrentContext(run.ctx().imgui());
  ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = ImVec4(0, 0, 0, 0);
  ImGui::GetStyle().Colors[ImGuiCol_Border] = ImVec4(0, 0, 0, 0);
  const ui::Color32 tint = ui::Color32::opaque(230, 120, 30);
  struct Case {
    std::string name;
    ui::Vec2 centre;
    float size;
  };
  const std::vector<Case> cases = {{"search", {40, 40}, 16}, {"search", {120, 60}, 32}, {"x", {40, 120}, 10},
                                   {"x", {200, 60}, 40},     {"image", {280, 40}, 15}, {"no-such-icon", {280, 120}, 24}};
  auto draw = [&](ui::Ui& ui) {
    ui::Painter p(ImGui::GetForegroundDrawList(), nullptr, &ui.ctx());
    for (const Case& c : cases) icons::paint(p, {c.centre, c.centre}, c.name, tint, c.size);
  };
  run.frames(2, draw);
  const auto px = run.read_pixels();
  ASSERT_TRUE(px) << px.error().message();
  const std::uint32_t w = run.target().width(), h = run.target().height();
  auto at = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t(y) * w + x) * 4;
    return ui::Color32{(*px)[i], (*px)[i + 1], (*px)[i + 2], (*px)[i + 3]};
  };
  std::vector<ui::Rect> lit_box(cases.size(), ui::Rect{{1e9f, 1e9f}, {-1e9f, -1e9f}});
  int brightest_red = 0;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const ui::Color32 c = at(x, y);
      if (c.r == 0 && c.g == 0 && c.b == 0) continue;
      // Lit means the tint scaled by coverage: the channels keep the tint's proportions.
      EXPECT_NEAR(c.g * 230.0, c.r * 120.0, 230.0 * 3) << x << "," << y;
      EXPECT_NEAR(c.b * 230.0, c.r * 30.0, 230.0 * 3) << x << "," << y;
      brightest_red = std::max<int>(brightest_red, c.r);
      bool owned = false;
      for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& cs = cases[k];
        const float half = cs.size / 2 + 1.5f;  // a pixel of smoothing beyond the edge
        if (std::fabs(x + 0.5f - cs.centre.x) <= half && std::fabs(y + 0.5f - cs.centre.y) <= half) {
          owned = true;
          ui::Rect& b = lit_box[k];
          b.min = {std::min(b.min.x, float(x)), std::min(b.min.y, float(y))};
          b.max = {std::max(b.max.x, float(x + 1)), std::max(b.max.y, float(y + 1))};
        }
      }
      EXPECT_TRUE(owned) << "a lit pixel outside every icon's square at " << x << "," << y;
    }
  EXPECT_GE(brightest_red, 225);  // somewhere the icon is fully covered: the tint itself
  for (std::size_t k = 0; k < cases.size(); ++k) EXPECT_GT(lit_box[k].width(), 0) << cases[k].name;
  // Twice the size, twice the lit extent (within the smoothing pixels), about the same centre.
  EXPECT_NEAR(lit_box[1].width(), 2 * lit_box[0].width(), 3.0f);
  EXPECT_NEAR(lit_box[1].height(), 2 * lit_box[0].height(), 3.0f);
  EXPECT_NEAR(lit_box[3].width(), 4 * lit_box[2].width(), 5.0f);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    EXPECT_NEAR(lit_box[k].center().x, cases[k].centre.x, 1.5f) << cases[k].name;
    EXPECT_NEAR(lit_box[k].center().y, cases[k].centre.y, 1.5f) << cases[k].name;
  }
}

// Real pixels of a cursor picture, rendered as the window shell renders it for the window
// system: at two pixels per point the 20-point pipette is a 44 × 44 picture; every lit
// pixel is white over the dark halo (grey levels; the halo black, alpha 200 and more where
// its copies overlap), the face reaches opaque white, nothing lies outside the icon's
// square grown by the halo and a pixel of smoothing, and the hot spot is where it was asked.
TEST(IconPaint, ACursorPictureIsTheWhiteIconInItsDarkHaloWithItsHotSpot) {
  ui::FrameRunnerOptions options;
  options.width = 200;
  options.height = 120;
  options.pixels_per_point = 2.0f;
  auto made = shared_gpu::runner(options);
  if (!made) BREVANTO_TOOL_MISSING() << "no headless GPU: " << made.error().message();
  ui::FrameRunner& run = **made;
  auto draw = [&](ui::Ui& ui) { icons::cursor(ui.ctx(), "pipette", {100, 60}, {0.125f, 0.875f}, 20); };
  run.frames(2, draw);
  ASSERT_TRUE(run.cursor_pixels().has_value());
  const ui::CursorPixels& c = *run.cursor_pixels();
  ASSERT_EQ(c.width, 44u);
  ASSERT_EQ(c.height, 44u);
  EXPECT_EQ(c.hot_x, 7);   // (1 + 0.125 × 20) × 2
  EXPECT_EQ(c.hot_y, 37);  // (1 + 0.875 × 20) × 2
  int opaque_white = 0, halo = 0, lit = 0, halo_alpha = 0;
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (std::uint32_t y = 0; y < c.height; ++y)
    for (std::uint32_t x = 0; x < c.width; ++x) {
      const std::size_t i = (std::size_t(y) * c.width + x) * 4;
      const int r = c.rgba[i], g = c.rgba[i + 1], b = c.rgba[i + 2], a = c.rgba[i + 3];
      if (a == 0) {
        EXPECT_EQ(r + g + b, 0) << x << "," << y;
        continue;
      }
      // White over black, premultiplied: grey, never more light than coverage.
      EXPECT_EQ(r, g) << x << "," << y;
      EXPECT_EQ(g, b) << x << "," << y;
      EXPECT_LE(r, a) << x << "," << y;
      if (r == 0) {
        ++halo;
        halo_alpha = std::max(halo_alpha, a);
      }
      if (r >= 250 && a >= 250) ++opaque_white;
      if (r > 0) {
        ++lit;
        x0 = std::min(x0, float(x)), y0 = std::min(y0, float(y));
        x1 = std::max(x1, float(x + 1)), y1 = std::max(y1, float(y + 1));
      }
    }
  EXPECT_GT(opaque_white, 10);
  EXPECT_GT(halo, 10);
  EXPECT_GE(halo_alpha, 199);  // the halo's black at alpha 200 (more where copies overlap)
  EXPECT_GT(lit, opaque_white);  // smoothed edges beside the fully covered face
  // The white face lies inside the icon's square (pixels 2..42), a pixel of smoothing aside.
  EXPECT_GE(x0, 1.0f);
  EXPECT_GE(y0, 1.0f);
  EXPECT_LE(x1, 43.0f);
  EXPECT_LE(y1, 43.0f);
  // The pipette's tip is at the lower left, where the hot spot is: a lit pixel near it.
  bool near_tip = false;
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx) {
      const int x = c.hot_x + dx, y = c.hot_y + dy;
      if (x >= 0 && y >= 0 && x < int(c.width) && y < int(c.height))
        near_tip |= c.rgba[(std::size_t(y) * c.width + std::size_t(x)) * 4] > 128;
    }
  EXPECT_TRUE(near_tip);
  // The frame itself shows nothing of it: the window system draws the cursor.
  const auto screen = run.read_pixels();
  ASSERT_TRUE(screen) << screen.error().message();
  int bright = 0;
  for (std::size_t i = 0; i < screen->size(); i += 4) bright += (*screen)[i] > 200 && (*screen)[i + 1] > 200;
  EXPECT_EQ(bright, 0);
}

TEST(IconButtons, ChromeLooksFollowTheTable) {
  const Tokens tk = Tokens::dark();
  struct Row {
    bool selected, hovered;
    std::vector<ui::Color32> fills;
    ui::Color32 icon;
  };
  const std::vector<Row> rows = {{true, false, {tk.accent_soft, tk.accent_border}, tk.on_accent},
                                 {true, true, {tk.accent_soft, tk.accent_border}, tk.on_accent},
                                 {false, true, {tk.control_hover}, tk.text},
                                 {false, false, {}, tk.icon}};
  for (const Row& row : rows) {
    ui::PaintRecorder rec;
    ui::Color32 got;
    Driver d([&](ui::Ui& ui) {
      rec.clear();
      got = icons::button_chrome(ui, {{10, 10}, {32, 32}}, row.selected, row.hovered);
    });
    d.ctx.set_paint_recorder(&rec);
    d.frame();
    EXPECT_EQ(got, row.icon);
    std::vector<ui::Color32> fills;
    for (const ui::Shape& s : rec.shapes) {
      fills.push_back(s.color);
      EXPECT_EQ(s.radius, std::round(tk.radius_control));
      if (s.kind == ui::Shape::Kind::RectStroke) EXPECT_EQ(s.width, 1.0f);
    }
    EXPECT_EQ(fills, row.fills) << row.selected << row.hovered;
  }
}

TEST(IconButtons, ButtonsTakeTheirSizeNameThemselvesAndClick) {
  struct Case {
    float size;
    std::string tooltip;
    float want_side;  // the button's rectangle
  };
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {{22, "Delete Layer", 22}, {22, "", 22}, {0, "x", 0}, {-3, "x", 0},
                                   {inf, "x", 0},            {5000, "x", 0}};
  for (const Case& c : cases) {
    ui::PaintRecorder rec;
    ui::Response r;
    Driver d([&](ui::Ui& ui) {
      rec.clear();
      r = icons::button_with_icon_size(ui, "trash", false, c.tooltip, c.size, 14);
    });
    d.ctx.set_paint_recorder(&rec);
    const ui::FullOutput out = d.frame();
    EXPECT_EQ(r.rect.width(), c.want_side) << c.size;
    EXPECT_EQ(r.rect.height(), c.want_side) << c.size;
    if (c.want_side == 0) {
      EXPECT_TRUE(rec.shapes.empty()) << c.size;
      continue;
    }
    bool found = false;
    for (const ui::AccessNode& n : out.accessibility)
      if (n.rect == r.rect) {
        found = true;
        EXPECT_EQ(n.role, ui::Role::Button);
        EXPECT_EQ(n.label, c.tooltip.empty() ? "trash" : c.tooltip);
      }
    EXPECT_TRUE(found);
    // Clicked in its middle: a click, the hovered look (no pressed look) while held.
    const ui::Vec2 mid = r.rect.center();
    d.frame({move_to(mid)});
    d.frame({press(mid)});
    bool hover_fill = false;
    for (const ui::Shape& s : rec.shapes) hover_fill |= s.kind == ui::Shape::Kind::RectFill && s.color == Tokens::dark().control_hover;
    EXPECT_TRUE(hover_fill);
    d.frame({release(mid)});
    EXPECT_TRUE(r.clicked);
  }
}

// The hover text of the icon buttons follows the interface's tooltip delay: at once for no
// delay, after the pointer has rested that long, never while tooltips are turned off (an
// infinite delay).
TEST(IconButtons, HoverTextWaitsForTheTooltipDelayAndIsHiddenWhileTooltipsAreOff) {
  struct Case {
    double delay;
    bool rail;
    bool soon;   // shown a frame after the pointer arrived
    bool later;  // shown after a rest of 0.4 seconds
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {{0.0, false, true, true},  {0.35, false, false, true}, {inf, false, false, false},
                                   {0.0, true, true, true},   {0.35, true, false, true},  {inf, true, false, false}};
  for (const Case& c : cases) {
    bool tip = false;
    ui::Rect rect;
    Driver d([&](ui::Ui& ui) {
      const ui::Response r = c.rail ? icons::rail_button(ui, "square", false, "Layers", 30)
                                    : icons::button_with_icon_size(ui, "trash", false, "Delete Layer", 22, 14);
      rect = r.rect;
      const ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
      tip = w != nullptr && w->Active;
    });
    d.ctx.set_tooltip_delay(c.delay);
    d.frame();
    EXPECT_FALSE(tip);
    d.frame({move_to(rect.center())});
    d.frame();
    EXPECT_EQ(tip, c.soon) << c.delay << " rail " << c.rail;
    d.pause(0.4);
    d.frame();
    EXPECT_EQ(tip, c.later) << c.delay << " rail " << c.rail;
  }
}

TEST(IconButtons, RailButtonIconsAreAboutHalfTheirSize) {
  for (const auto& [size, icon] : std::vector<std::pair<float, float>>{{25, 13}, {30, 16}, {32, 17}}) {
    ui::PaintRecorder rec;
    Driver d([&](ui::Ui& ui) {
      rec.clear();
      (void)icons::rail_button(ui, "square", false, "Layers", size);
    });
    d.ctx.set_paint_recorder(&rec);
    d.frame();
    ASSERT_EQ(rec.shapes.size(), 1u);
    EXPECT_EQ(rec.shapes[0].kind, ui::Shape::Kind::Image);
    EXPECT_NEAR(rec.shapes[0].rect.width(), icon, 1e-3f) << size;
    EXPECT_EQ(rec.shapes[0].color, Tokens::dark().text_faint);
    // The square's outline in the texture at that size: its stroke's outer edges, at 3 − 0.875
    // and 21 + 0.875 units, lie in the first and last lit pixels.
    const float unit = icon / 24.0f;
    EXPECT_EQ(lit_pixels("square", std::uint32_t(icon)).width(),
              std::ceil(21.875f * unit) - std::floor(2.125f * unit)) << size;
  }
}

TEST(IconButtons, CursorsPutTheirHotSpotOnThePointerAndBadgesSitBelowRight) {
  ui::PaintRecorder rec;
  std::function<void(ui::Context&)> what;
  Driver d([&](ui::Ui& ui) {
    rec.clear();
    what(ui.ctx());
  });
  d.ctx.set_paint_recorder(&rec);
  const ui::Vec2 pointer{200, 150};
  // The cursor is a picture the window system shows with its hot spot on the pointer: the
  // icon's square with a one-point halo, so 22 points for a 20-point icon. The white face
  // is painted last; the halo before it, at one-point offsets.
  auto face_centre = [&] { return rec.shapes.back().rect.center(); };
  struct Row {
    ui::Vec2 hot_spot;
    ui::Vec2 hot;          // in the picture, points from its top-left corner
    ui::Vec2 face_on_screen;  // where the face's centre lies, the picture placed at the pointer
  };
  for (const Row& r : std::vector<Row>{{{0, 0}, {1, 1}, {210, 160}},
                                       {{0.5f, 0.5f}, {11, 11}, pointer},
                                       {{0.1f, 0.9f}, {3, 19}, {208, 142}}}) {
    what = [&](ui::Context& c) { icons::cursor(c, "square", pointer, r.hot_spot, 20); };
    const ui::FullOutput out = d.frame();
    ASSERT_EQ(out.cursor, ui::CursorIcon::Image);
    ASSERT_TRUE(out.cursor_image.has_value());
    EXPECT_EQ(out.cursor_image->size, (ui::Vec2{22, 22}));
    EXPECT_NEAR(out.cursor_image->hot.x, r.hot.x, 1e-4f);
    EXPECT_NEAR(out.cursor_image->hot.y, r.hot.y, 1e-4f);
    ASSERT_EQ(rec.shapes.size(), 9u);
    const ui::Vec2 on_screen = face_centre() - out.cursor_image->hot + pointer;
    EXPECT_NEAR(on_screen.x, r.face_on_screen.x, 1e-4f);
    EXPECT_NEAR(on_screen.y, r.face_on_screen.y, 1e-4f);
    EXPECT_EQ(rec.shapes.back().color, ui::Color32::opaque(255, 255, 255));
    EXPECT_EQ(rec.shapes.front().color, (ui::Color32{0, 0, 0, 200}));
  }
  // The same look, the same key; another icon or size, another.
  what = [&](ui::Context& c) { icons::cursor(c, "pipette", pointer, {0.1f, 0.9f}, 20); };
  const auto k1 = d.frame().cursor_image->key;
  EXPECT_EQ(d.frame().cursor_image->key, k1);
  what = [&](ui::Context& c) { icons::cursor(c, "pipette", pointer, {0.1f, 0.9f}, 24); };
  EXPECT_NE(d.frame().cursor_image->key, k1);
  what = [&](ui::Context& c) { icons::cursor(c, "mouse-pointer-2", pointer, {0.1f, 0.9f}, 20); };
  EXPECT_NE(d.frame().cursor_image->key, k1);
  // Unusable sizes and hot spots draw no picture and leave the cursor alone.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const auto& [hs, size] : std::vector<std::pair<ui::Vec2, float>>{{{0, 0}, 0}, {{0, 0}, nan}, {{nan, 0}, 20}}) {
    what = [&](ui::Context& c) { icons::cursor(c, "pipette", pointer, hs, size); };
    const ui::FullOutput out = d.frame();
    EXPECT_NE(out.cursor, ui::CursorIcon::Image);
    EXPECT_FALSE(out.cursor_image.has_value());
  }
  what = [&](ui::Context& c) { icons::badge(c, "scissors", false, pointer); };
  d.frame();
  const std::size_t one = rec.shapes.size();
  ASSERT_EQ(one % 9, 0u);
  const ui::Rect b = covered(std::vector<ui::Shape>(rec.shapes.end() - std::ptrdiff_t(one / 9), rec.shapes.end()));
  EXPECT_NEAR(b.center().x, 220.0f, 1.0f);
  EXPECT_NEAR(b.center().y, 169.0f, 1.0f);
  what = [&](ui::Context& c) { icons::badge(c, "scissors", true, pointer); };
  d.frame();
  EXPECT_EQ(rec.shapes.size(), 2 * one);
}

TEST(IconButtons, EveryToolHasAnIconOfTheSetAndSharedOnesAgree) {
  for (Tool t : all_tools()) EXPECT_TRUE(icons::svg_icons().contains(icons::tool_icon(t))) << name_of(t);
  EXPECT_EQ(icons::tool_icon(Tool::Type), icons::tool_icon(Tool::VerticalType));
  EXPECT_EQ(icons::tool_icon(Tool::SpotHealing), icons::tool_icon(Tool::Healing));
  EXPECT_EQ(icons::tool_icon(Tool::Move), "move");
  EXPECT_EQ(icons::tool_icon(Tool::Zoom), "zoom-in");
  EXPECT_EQ(icons::tool_icon(Tool::Frame), "frame-placeholder");
  EXPECT_EQ(icons::tool_icon(Tool::ObjectSelection), icons::tool_icon(Tool::SliceSelect));
}

}  // namespace icons_test
}  // namespace brevanto::interface
