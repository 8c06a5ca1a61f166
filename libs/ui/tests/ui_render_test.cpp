// Interface frames drawn on the headless GPU and read back: widget pixels where the
// layout put them, premultiplied blending against the CPU formula, textures from the
// texture manager, meshes beyond 16-bit indices, paint callbacks, and the GLSL the
// renderer compiled checked by glslangValidator.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "gpu/context/surface.hpp"
#include "gpu/device/device.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/render/redraw.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::ui {
namespace ui_render_test {

#define RUNNER_OR_SKIP(name, options)                                                     \
  auto name##_made = FrameRunner::create(options);                                        \
  if (!name##_made) BREVANTO_TOOL_MISSING() << "no headless GPU (Mesa, which scripts/setup installs): " << name##_made.error().message(); \
  FrameRunner& name = **name##_made

struct Pixel {
  int r, g, b, a;
};
Pixel pixel_at(const std::vector<std::uint8_t>& px, std::uint32_t width, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
  return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

// Premultiplied over of a straight 8-bit colour onto an opaque premultiplied one, per the
// formula out = src·a + dst·(1 − a).
Pixel over(std::array<int, 4> straight, Pixel dst) {
  const double a = straight[3] / 255.0;
  auto ch = [&](int s, int d) { return static_cast<int>(std::lround(s * a + d * (1.0 - a))); };
  return {ch(straight[0], dst.r), ch(straight[1], dst.g), ch(straight[2], dst.b),
          static_cast<int>(std::lround(255.0 * a + dst.a * (1.0 - a)))};
}

void expect_near(Pixel got, Pixel want, const std::string& where) {
  EXPECT_LE(std::abs(got.r - want.r), 1) << where << " r " << got.r << " vs " << want.r;
  EXPECT_LE(std::abs(got.g - want.g), 1) << where << " g " << got.g << " vs " << want.g;
  EXPECT_LE(std::abs(got.b - want.b), 1) << where << " b " << got.b << " vs " << want.b;
  EXPECT_LE(std::abs(got.a - want.a), 1) << where << " a " << got.a << " vs " << want.a;
}

ImVec4 straight(int r, int g, int b, int a) {
  return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

TEST(UiRender, ButtonPixelsWhereTheLayoutPutThem) {
  for (float ppp : {1.0f, 2.0f}) {
    FrameRunnerOptions o;
    o.width = 320;
    o.height = 200;
    o.pixels_per_point = ppp;
    o.clear = Color32::opaque(0, 0, 0);
    RUNNER_OR_SKIP(r, o);
    (void)r.ctx().fonts().add_font(std::string(default_font_path), 15.0f);
    ImGuiStyle& style = r.ctx().imgui()->Style;
    style.Colors[ImGuiCol_WindowBg] = straight(30, 60, 90, 128);
    style.Colors[ImGuiCol_Button] = straight(200, 40, 60, 255);
    style.Colors[ImGuiCol_ButtonHovered] = straight(20, 180, 70, 255);
    Response button;
    auto draw = [&](Ui& ui) { button = ui.button("Apply"); };
    r.frames(2, draw);
    auto px = r.read_pixels();
    ASSERT_TRUE(px) << px.error().message();
    const std::uint32_t w = r.target().width();
    const Rect b = button.rect;
    ASSERT_GT(b.width(), 20.0f);
    auto at = [&](Vec2 p) {
      return pixel_at(*px, w, static_cast<int>(p.x * ppp), static_cast<int>(p.y * ppp));
    };
    const Pixel background = over({30, 60, 90, 128}, {0, 0, 0, 255});
    const std::string where = "at " + std::to_string(ppp) + " px/pt";
    expect_near(at({b.min.x + 1.5f, b.min.y + 1.5f}), {200, 40, 60, 255}, where + " button corner");
    expect_near(at({b.max.x - 1.5f, b.max.y - 1.5f}), {200, 40, 60, 255}, where + " button corner");
    expect_near(at({b.max.x + 3.5f, b.center().y}), background, where + " right of the button");
    expect_near(at({300.5f, 180.5f}), background, where + " far corner");
    // The label's glyphs are there: some pixel of the button's middle row differs.
    int text_pixels = 0;
    for (float x = b.min.x + 4; x < b.max.x - 4; x += 0.5f) {
      const Pixel p = at({x, b.center().y});
      text_pixels += (p.r != 200 || p.g != 40);
    }
    EXPECT_GT(text_pixels, 3) << where;
    // Hovering repaints the button in its hover colour.
    r.frame({event::PointerMoved{b.center()}}, draw);
    r.frame({}, draw);
    px = r.read_pixels();
    ASSERT_TRUE(px);
    expect_near(at({b.min.x + 1.5f, b.min.y + 1.5f}), {20, 180, 70, 255}, where + " hovered");
  }
}

TEST(UiRender, TranslucentPaintAndTexturesBlendPremultipliedOver) {
  FrameRunnerOptions o;
  o.width = 64;
  o.height = 64;
  o.clear = Color32::opaque(10, 200, 30);
  RUNNER_OR_SKIP(r, o);
  r.ctx().imgui()->Style.Colors[ImGuiCol_WindowBg] = straight(0, 0, 0, 0);
  // A 2 × 2 premultiplied texture drawn 16 × 16 points per texel with nearest sampling.
  const std::vector<std::uint8_t> tex = {100, 0,  0,  100, 0, 0,  0,  0,
                                         40,  40, 40, 255, 0, 50, 60, 60};
  auto id = r.ctx().textures().load("swatch", 2, 2, tex, TextureFilter::Nearest);
  ASSERT_TRUE(id) << id.error();
  const Color32 paint = Color32::from_straight(250, 250, 0, 64);
  auto draw = [&](Ui& ui) {
    ImDrawList* dl = ui.painter();
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*id)), ImVec2(0, 0),
                 ImVec2(32, 32));
    dl->AddRectFilled(ImVec2(40, 40), ImVec2(60, 60), to_toolkit_color(paint));
  };
  r.frames(1, draw);
  auto px = r.read_pixels();
  ASSERT_TRUE(px) << px.error().message();
  const Pixel bg{10, 200, 30, 255};
  auto tex_over = [&](int t) {
    // Premultiplied source over the background: s + d·(1 − sa).
    const double sa = tex[t * 4 + 3] / 255.0;
    auto ch = [&](int c, int d) {
      return static_cast<int>(std::lround(tex[t * 4 + c] + d * (1 - sa)));
    };
    return Pixel{ch(0, bg.r), ch(1, bg.g), ch(2, bg.b), ch(3, bg.a)};
  };
  expect_near(pixel_at(*px, 64, 8, 8), tex_over(0), "texel 0");
  expect_near(pixel_at(*px, 64, 24, 8), tex_over(1), "texel 1");
  expect_near(pixel_at(*px, 64, 8, 24), tex_over(2), "texel 2");
  expect_near(pixel_at(*px, 64, 24, 24), tex_over(3), "texel 3");
  expect_near(pixel_at(*px, 64, 50, 50), over({250, 250, 0, 64}, bg), "translucent paint");
  expect_near(pixel_at(*px, 64, 36, 50), bg, "untouched");
  // A freed texture is dropped by the renderer and no longer drawn.
  r.ctx().textures().free(*id);
  const std::size_t before = r.renderer().texture_count();
  r.frames(1, draw);
  EXPECT_EQ(r.renderer().texture_count(), before - 1);
  px = r.read_pixels();
  ASSERT_TRUE(px);
  expect_near(pixel_at(*px, 64, 8, 8), bg, "freed texture");
}

TEST(UiRender, MeshesBeyondSixteenBitIndicesDrawCompletely) {
  FrameRunnerOptions o;
  o.width = 320;
  o.height = 240;
  RUNNER_OR_SKIP(r, o);
  r.ctx().imgui()->Style.Colors[ImGuiCol_WindowBg] = straight(0, 0, 0, 0);
  // 2 × 2 point quads over the whole target, each coloured by its position: 76,800 vertices.
  std::vector<MeshVertex> verts;
  std::vector<std::uint32_t> idx;
  for (std::uint32_t qy = 0; qy < 120; ++qy)
    for (std::uint32_t qx = 0; qx < 160; ++qx) {
      const float x = qx * 2.0f, y = qy * 2.0f;
      const Color32 c =
          Color32::opaque(static_cast<std::uint8_t>(qx), static_cast<std::uint8_t>(qy), 77);
      const auto b = static_cast<std::uint32_t>(verts.size());
      for (Vec2 p : {Vec2{x, y}, Vec2{x + 2, y}, Vec2{x + 2, y + 2}, Vec2{x, y + 2}})
        verts.push_back({p, {0, 0}, c});
      idx.insert(idx.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
  // The mesh samples the font atlas's white texel, as the toolkit's own shapes do.
  auto draw = [&](Ui& ui) {
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    for (MeshVertex& v : verts) v.uv = {white.x, white.y};
    ui.painter()->PushClipRectFullScreen();  // not the root area's inner clip
    add_mesh(ui.painter(), verts, idx);
    ui.painter()->PopClipRect();
  };
  r.frames(1, draw);
  auto px = r.read_pixels();
  ASSERT_TRUE(px) << px.error().message();
  int wrong = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const Pixel p = pixel_at(*px, 320, x, y);
      wrong += p.r != x / 2 || p.g != y / 2 || p.b != 77 || p.a != 255;
    }
  EXPECT_EQ(wrong, 0);
}

// A callback that paints its clip rectangle in one colour with a pipeline of its own.
struct SolidCallback final : PaintCallback {
  gpu::RenderPipeline pipeline;
  int prepared = 0, painted = 0;
  PaintInfo last;
  explicit SolidCallback(gpu::Gpu& g) {
    gpu::ShaderModule m = g.device.create_shader_module({"solid", R"(
#ifdef BREVANTO_VERTEX
void vs_full() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
#endif
#ifdef BREVANTO_FRAGMENT
layout(location = 0) out vec4 color;
void fs_solid() { color = vec4(1.0, 0.0, 1.0, 1.0); }
#endif
)"});
    gpu::PipelineLayout layout = g.device.create_pipeline_layout({"solid", {}});
    pipeline = g.device.create_render_pipeline(
        {"solid",
         layout,
         {m, "vs_full", {}},
         gpu::PrimitiveTopology::TriangleList,
         gpu::FragmentState{m, "fs_solid", {{gpu::TextureFormat::Rgba8Unorm, std::nullopt}}}});
  }
  void prepare(gpu::Gpu&, gpu::CommandEncoder&, const PaintInfo&) override {
    EXPECT_EQ(prepared, painted);  // prepare comes before this frame's paint
    ++prepared;
  }
  void paint(gpu::RenderPassEncoder& pass, const PaintInfo& info) override {
    ++painted;
    last = info;
    pass.set_pipeline(pipeline);
    pass.draw(3);
  }
};

TEST(UiRender, PaintCallbacksDrawInTheirClipAndInDrawOrder) {
  FrameRunnerOptions o;
  o.width = 100;
  o.height = 100;
  RUNNER_OR_SKIP(r, o);
  r.ctx().imgui()->Style.Colors[ImGuiCol_WindowBg] = straight(0, 0, 0, 0);
  auto cb = std::make_shared<SolidCallback>(r.gpu());
  auto draw = [&](Ui& ui) {
    ImDrawList* dl = ui.painter();
    dl->PushClipRect(ImVec2(10, 10), ImVec2(50, 40), true);
    ui.add_paint_callback({{10, 10}, {50, 40}}, cb);
    dl->PopClipRect();
    // Drawn after the callback: covers part of it.
    dl->AddRectFilled(ImVec2(30, 20), ImVec2(70, 30), IM_COL32(0, 0, 255, 255));
  };
  r.ctx().fonts();  // the atlas holds the white texel the rectangle samples
  r.frames(2, draw);
  EXPECT_EQ(cb->prepared, 2);
  EXPECT_EQ(cb->painted, 2);
  EXPECT_EQ(cb->last.rect, (Rect{{10, 10}, {50, 40}}));
  auto px = r.read_pixels();
  ASSERT_TRUE(px) << px.error().message();
  auto is = [&](int x, int y, Pixel want) {
    const Pixel p = pixel_at(*px, 100, x, y);
    return p.r == want.r && p.g == want.g && p.b == want.b && p.a == want.a;
  };
  EXPECT_TRUE(is(12, 12, {255, 0, 255, 255}));  // the callback, inside its clip
  EXPECT_TRUE(is(48, 38, {255, 0, 255, 255}));
  EXPECT_TRUE(is(8, 12, {0, 0, 0, 255}));  // outside the clip
  EXPECT_TRUE(is(12, 42, {0, 0, 0, 255}));
  EXPECT_TRUE(is(40, 25, {0, 0, 255, 255}));  // the later rectangle over it
  EXPECT_TRUE(is(65, 25, {0, 0, 255, 255}));  // and beyond the callback's clip
}

TEST(UiRender, ScreenshotsArriveAsEventsOfTheNextFrame) {
  FrameRunnerOptions o;
  o.width = 40;
  o.height = 30;
  o.pixels_per_point = 2.0f;
  RUNNER_OR_SKIP(r, o);
  std::vector<event::Screenshot> got;
  int frame = 0;
  auto draw = [&](Ui& ui) {
    for (const Event& e : ui.ctx().input().events)
      if (const auto* s = std::get_if<event::Screenshot>(&e)) got.push_back(*s);
    if (frame++ == 1) ui.ctx().send_viewport_cmd(viewport::Screenshot{42});
    ui.button(frame == 2 ? "shot" : "later");
  };
  r.frames(2, draw);
  auto shown = r.read_pixels();
  ASSERT_TRUE(shown);
  EXPECT_TRUE(got.empty());
  r.frames(2, draw);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].user, 42u);
  EXPECT_EQ(got[0].width, 80u);
  EXPECT_EQ(got[0].height, 60u);
  EXPECT_EQ(*got[0].rgba, *shown);  // the frame that asked, not a later one
  EXPECT_NE(*r.read_pixels(), *shown);
}

// A runner that draws frames only on demand reads the pictures of one that draws every
// frame: after hovering and pressing a button (its colours change), after a new font
// reached the atlas between looks, and of a screenshot. Frames nobody looked at are not
// drawn; a frame with a paint callback is, in its own frame, so the callback is prepared
// and painted as often as with every frame drawn.
TEST(UiRender, FramesDrawnOnDemandGiveThePicturesOfFramesDrawnEveryTime) {
  FrameRunnerOptions o;
  o.width = 200;
  o.height = 120;
  RUNNER_OR_SKIP(every, o);
  o.draw_every_frame = false;
  RUNNER_OR_SKIP(lazy, o);
  struct Side {
    FrameRunner& r;
    std::shared_ptr<SolidCallback> cb;
    std::vector<event::Screenshot> shots;
    int frame = 0;
  };
  Side sides[] = {{every, std::make_shared<SolidCallback>(every.gpu()), {}, 0},
                  {lazy, std::make_shared<SolidCallback>(lazy.gpu()), {}, 0}};
  for (Side& s : sides) {
    (void)s.r.ctx().fonts().add_font(std::string(default_font_path), 15.0f);
    ImGuiStyle& style = s.r.ctx().imgui()->Style;
    style.Colors[ImGuiCol_Button] = straight(200, 40, 60, 255);
    style.Colors[ImGuiCol_ButtonHovered] = straight(20, 180, 70, 255);
    style.Colors[ImGuiCol_ButtonActive] = straight(30, 40, 220, 255);
  }
  // Frames 0-3 plain, 4 with a callback, 5 asks for a screenshot, 6 with a longer label.
  const auto draw_of = [](Side& s) {
    return [&s](Ui& ui) {
      for (const Event& e : ui.ctx().input().events)
        if (const auto* shot = std::get_if<event::Screenshot>(&e)) s.shots.push_back(*shot);
      const int f = s.frame++;
      ui.button(f < 6 ? "Apply" : "Apply all");
      if (f == 4) ui.add_paint_callback({{150, 10}, {190, 40}}, s.cb);
      if (f == 5) ui.ctx().send_viewport_cmd(viewport::Screenshot{7});
    };
  };
  const auto look = [&](const char* when) {
    const auto a = every.read_pixels(), b = lazy.read_pixels();
    ASSERT_TRUE(a && b) << when;
    EXPECT_EQ(*a, *b) << when;
  };
  const auto both = [&](std::vector<Event> events) {
    for (Side& s : sides) s.r.frame(events, draw_of(s));
  };
  both({});
  both({event::PointerMoved{{20, 15}}});
  look("hovered");
  both({event::PointerButtonEv{{20, 15}, PointerButton::Primary, true, {}}});
  look("pressed");
  for (Side& s : sides) (void)s.r.ctx().fonts().add_font(std::string(default_font_path), 22.0f);
  both({event::PointerButtonEv{{20, 15}, PointerButton::Primary, false, {}}});
  both({});  // the callback's frame
  both({});  // the screenshot's
  both({event::PointerGone{}});
  look("the label changed, the pointer gone, a font added");
  EXPECT_EQ(every.drawn_frames(), 7u);
  EXPECT_EQ(lazy.drawn_frames(), 5u) << "the three looked at, the callback's and the screenshot's";
  for (Side& s : sides) {
    EXPECT_EQ(s.cb->prepared, 1);
    EXPECT_EQ(s.cb->painted, 1);
  }
  ASSERT_EQ(sides[0].shots.size(), 1u);
  ASSERT_EQ(sides[1].shots.size(), 1u);
  EXPECT_EQ(*sides[0].shots[0].rgba, *sides[1].shots[0].rgba);
  // Reading a picture twice draws its frame once.
  (void)lazy.read_pixels();
  (void)lazy.target();
  EXPECT_EQ(lazy.drawn_frames(), 5u);
}

TEST(UiRender, CompiledProgramsAreValidGlsl) {
  const std::filesystem::path tool = "/usr/bin/glslangValidator";
  if (!std::filesystem::exists(tool))
    BREVANTO_TOOL_MISSING() << "glslangValidator is not installed (glslang-tools)";
  RUNNER_OR_SKIP(r, FrameRunnerOptions{});
  r.frames(1, [](Ui& ui) { ui.button("x"); });
  testing::TempDir dir;
  int checked = 0;
  for (const gpu::CompiledStage& s : r.gpu().device.compiled_stages()) {
    if (s.label.rfind("ui:", 0) != 0) continue;
    const char* ext = s.stage == gpu::ShaderStageVertex ? "vert" : "frag";
    const auto file = dir.path / (std::to_string(checked) + "." + ext);
    std::ofstream(file) << s.source;
    auto run = testing::run_tool({tool.string(), file.string()},
                                 {.errors = testing::ToolErrors::WithOutput});
    EXPECT_EQ(run.status, 0) << s.label << "\n" << run.out;
    ++checked;
  }
  EXPECT_EQ(checked, 2);
}

// Steps under a later opaque rectangle are drawn without its pixels: the frame equals the
// one whose rectangle is the same mesh with its texel coordinate a hair off the white
// texel (which hides nothing), at whole and fractional rectangles and pixel ratios. A
// translucent rectangle and a rounded one hide nothing.
TEST(UiRender, AnOpaqueRectangleHidesWhatLiesBelowWithoutChangingThePicture) {
  for (const float ratio : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(::testing::Message() << "ratio " << ratio);
    FrameRunnerOptions options;
    options.width = 320;
    options.height = 240;
    options.pixels_per_point = ratio;
    RUNNER_OR_SKIP(runner, options);
    std::size_t draws[2] = {};
    std::vector<std::uint8_t> px[2];
    for (int shifted = 0; shifted < 2; ++shifted) {
      (void)runner.frame({}, [&](Ui& ui) {
        ImDrawList* dl = ui.painter();
        // Below, in steps of their own: rectangles and text crossing the covers' edges.
        dl->PushClipRect(ImVec2(0, 0), ImVec2(319.5f, 240), true);
        dl->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(320, 240), IM_COL32(200, 30, 30, 255),
                                    IM_COL32(30, 200, 30, 255), IM_COL32(30, 30, 200, 160), IM_COL32(9, 9, 9, 255));
        dl->AddText(ImVec2(30.3f, 40.6f), IM_COL32(250, 250, 0, 255), "Hidden text under the cover");
        dl->PopClipRect();
        dl->PushClipRect(ImVec2(0.5f, 0), ImVec2(320, 240), true);
        dl->AddCircleFilled(ImVec2(160, 120), 90.0f, IM_COL32(255, 255, 255, 90));
        dl->PopClipRect();
        const ImVec2 w = ImGui::GetFontTexUvWhitePixel();
        const Vec2 uv{shifted ? std::nextafter(w.x, 1.0f) : w.x, w.y};
        const Color32 grey = Color32::opaque(40, 40, 40);
        const float a0 = 40.3f, b0 = 30.6f, a1 = 230.7f, b1 = 190.2f;
        const MeshVertex cover[4] = {{{a0, b0}, uv, grey}, {{a1, b0}, uv, grey}, {{a1, b1}, uv, grey}, {{a0, b1}, uv, grey}};
        const std::uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
        add_mesh(dl, cover, idx);
        dl->AddRectFilled(ImVec2(150, 20), ImVec2(300, 220), IM_COL32(90, 0, 0, 254));
        dl->AddRectFilled(ImVec2(10, 150), ImVec2(200, 235), IM_COL32(0, 90, 0, 255), 6.0f);
      });
      draws[shifted] = runner.renderer().last_draw_calls();
      auto p = runner.read_pixels();
      ASSERT_TRUE(p.has_value());
      px[shifted] = std::move(*p);
    }
    EXPECT_GT(draws[0], draws[1]) << "the first frame's cover split the steps below it";
    EXPECT_TRUE(px[0] == px[1]);
  }
}

// Triangles on the atlas's white texel that cover many pixels are drawn by the vertex
// colour alone (without blending where every vertex is opaque), in steps of their own
// between the glyphs of the same command: the frames, whole and within rectangles of a
// partial redraw, equal those of the same meshes with their texel coordinate a hair off
// the white texel, which the texture read draws. Opaque and translucent gradients, a fan
// with an opaque middle and a translucent rim, a small quad and text, each in turn.
TEST(UiRender, SolidTrianglesDrawnWithoutTheTextureKeepThePicture) {
  for (const float ratio : {1.0f, 1.5f}) {
    SCOPED_TRACE(::testing::Message() << "ratio " << ratio);
    FrameRunnerOptions options;
    options.width = 320;
    options.height = 240;
    options.pixels_per_point = ratio;
    RUNNER_OR_SKIP(runner, options);
    int shifted = 0;
    auto draw = [&](Ui& ui) {
      ImDrawList* dl = ui.painter();
      const ImVec2 w = ImGui::GetFontTexUvWhitePixel();
      const Vec2 uv{shifted ? std::nextafter(w.x, 1.0f) : w.x, w.y};
      const auto quad = [&](float x0, float y0, float x1, float y1, std::array<Color32, 4> c) {
        const MeshVertex v[4] = {{{x0, y0}, uv, c[0]}, {{x1, y0}, uv, c[1]}, {{x1, y1}, uv, c[2]}, {{x0, y1}, uv, c[3]}};
        const std::uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
        add_mesh(dl, v, idx);
      };
      dl->PushClipRectFullScreen();
      quad(0.3f, 0.6f, 319.6f, 239.2f,
           {Color32::opaque(200, 30, 30), Color32::opaque(30, 200, 30), Color32::opaque(30, 30, 200),
            Color32::opaque(9, 9, 9)});
      dl->AddText(ImVec2(30.3f, 40.6f), IM_COL32(250, 250, 0, 255), "Text between the meshes");
      quad(20.5f, 60.25f, 180.75f, 200.5f,
           {Color32{80, 0, 0, 128}, Color32{0, 60, 0, 90}, Color32{10, 10, 10, 255}, Color32{0, 0, 0, 0}});
      // A fan: an opaque middle, then a rim fading out, as the toolkit's anti-aliased fills.
      std::vector<MeshVertex> fan{{{240, 120}, uv, Color32::opaque(250, 250, 250)}};
      std::vector<std::uint32_t> idx;
      constexpr int kSides = 24;
      for (int i = 0; i < kSides; ++i) {
        const float a = 6.2831853f * float(i) / kSides;
        fan.push_back({{240 + 60.3f * std::cos(a), 120 + 60.3f * std::sin(a)}, uv, Color32::opaque(40, 90, 200)});
      }
      for (int i = 0; i < kSides; ++i) {
        const float a = 6.2831853f * float(i) / kSides;
        fan.push_back({{240 + 61.3f * std::cos(a), 120 + 61.3f * std::sin(a)}, uv, Color32{0, 0, 0, 0}});
      }
      for (std::uint32_t i = 0; i < kSides; ++i) idx.insert(idx.end(), {0, 1 + i, 1 + (i + 1) % kSides});
      for (std::uint32_t i = 0; i < kSides; ++i) {
        const std::uint32_t a = 1 + i, b = 1 + (i + 1) % kSides, c = a + kSides, d = b + kSides;
        idx.insert(idx.end(), {a, c, d, a, d, b});
      }
      add_mesh(dl, fan, idx);
      dl->AddText(ImVec2(200.3f, 200.6f), IM_COL32(0, 250, 250, 200), "over the fan");
      quad(150.5f, 10.5f, 156.5f, 16.5f, {Color32::opaque(255, 255, 255), Color32::opaque(255, 255, 255),
                                          Color32::opaque(255, 255, 255), Color32::opaque(255, 255, 255)});
      dl->PopClipRect();
    };
    const Color32 clear = Color32::opaque(20, 30, 40);
    const auto dev = [&](float p) { return std::int32_t(std::ceil(p * ratio)); };
    const std::vector<PixelRect> rects = {{dev(25), dev(35), 60, 30}, {dev(170), dev(100), 80, 50}, {dev(150), dev(8), 12, 12}};
    std::size_t draws[2][2] = {};
    std::vector<std::uint8_t> px[2][2];
    for (shifted = 0; shifted < 2; ++shifted) {
      (void)runner.frame({}, draw);
      draws[shifted][0] = runner.renderer().last_draw_calls();
      auto whole = runner.read_pixels();
      ASSERT_TRUE(whole) << whole.error().message();
      px[shifted][0] = std::move(*whole);
      // Over a picture that is not the frame's: the clear colour alone.
      ImDrawData empty;
      runner.renderer().render(empty, runner.target(), clear);
      runner.renderer().render(*runner.ctx().draw_data(), runner.target(), clear, rects);
      draws[shifted][1] = runner.renderer().last_draw_calls();
      auto partial = runner.read_pixels();
      ASSERT_TRUE(partial) << partial.error().message();
      px[shifted][1] = std::move(*partial);
    }
    EXPECT_GT(draws[0][0], draws[1][0]) << "the solid triangles were not drawn in steps of their own";
    EXPECT_GT(draws[0][1], draws[1][1]) << "nor within the rectangles";
    EXPECT_TRUE(px[0][0] == px[1][0]);
    EXPECT_TRUE(px[0][1] == px[1][1]);
  }
}

// Steps under an image whose texture is wholly opaque are drawn without its pixels, in a
// whole frame and in the rectangles of a partial one: the frames equal those drawn with a
// texture that differs only in a corner texel the image never shows (nearest sampling of
// its middle), translucent there, which hides nothing. Within rectangles that lie inside
// the image the steps below it are not drawn at all.
TEST(UiRender, AnOpaqueImageHidesWhatLiesBelowWithoutChangingThePicture) {
  for (const float ratio : {1.0f, 1.5f}) {
    SCOPED_TRACE(::testing::Message() << "ratio " << ratio);
    FrameRunnerOptions options;
    options.width = 320;
    options.height = 240;
    options.pixels_per_point = ratio;
    RUNNER_OR_SKIP(runner, options);
    std::vector<std::uint8_t> texels(8 * 8 * 4);
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = i % 4 == 3 ? 255 : std::uint8_t(i * 37 % 256);
    std::vector<std::uint8_t> corner = texels;
    corner[0] = corner[1] = corner[2] = 0, corner[3] = 100;
    const auto opaque = runner.ctx().textures().load("opaque", 8, 8, texels, TextureFilter::Nearest);
    const auto translucent = runner.ctx().textures().load("corner", 8, 8, corner, TextureFilter::Nearest);
    ASSERT_TRUE(opaque && translucent);
    std::uint64_t shown = *opaque;
    auto draw = [&](Ui& ui) {
      ImDrawList* dl = ui.painter();
      dl->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(320, 240), IM_COL32(200, 30, 30, 255),
                                  IM_COL32(30, 200, 30, 255), IM_COL32(30, 30, 200, 160), IM_COL32(9, 9, 9, 255));
      dl->AddText(ImVec2(30.3f, 40.6f), IM_COL32(250, 250, 0, 255), "Hidden text under the image");
      dl->AddCircleFilled(ImVec2(120, 100), 70.0f, IM_COL32(255, 255, 255, 90));
      dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(shown)), ImVec2(20.4f, 30.7f),
                   ImVec2(180.2f, 150.5f), ImVec2(0.25f, 0.25f), ImVec2(0.75f, 0.75f));
      dl->AddCircle(ImVec2(100, 90), 40.0f, IM_COL32(0, 0, 0, 160), 64, 3.0f);
    };
    const Color32 clear = Color32::opaque(20, 30, 40);
    // Device pixels wholly inside the image, one across its edge.
    const auto dev = [&](float p) { return std::int32_t(std::ceil(p * ratio)); };
    const std::vector<PixelRect> inside = {{dev(30), dev(40), 20, 12}, {dev(120), dev(100), 16, 16}};
    const std::vector<PixelRect> across = {{dev(170), dev(60), 30, 20}};
    std::size_t draws[2][3] = {};
    std::vector<std::uint8_t> px[2][3];
    for (int k = 0; k < 2; ++k) {
      shown = k == 0 ? *opaque : *translucent;
      (void)runner.frame({}, draw);
      draws[k][0] = runner.renderer().last_draw_calls();
      auto whole = runner.read_pixels();
      ASSERT_TRUE(whole) << whole.error().message();
      px[k][0] = std::move(*whole);
      for (int part = 1; part < 3; ++part) {
        // Over a picture that is not the frame's: the clear colour alone.
        ImDrawData empty;
        runner.renderer().render(empty, runner.target(), clear);
        runner.renderer().render(*runner.ctx().draw_data(), runner.target(), clear, part == 1 ? inside : across);
        draws[k][part] = runner.renderer().last_draw_calls();
        auto p = runner.read_pixels();
        ASSERT_TRUE(p) << p.error().message();
        px[k][part] = std::move(*p);
      }
    }
    EXPECT_GT(draws[0][0], draws[1][0]) << "the opaque image split the steps below it";
    EXPECT_LT(draws[0][1], draws[1][1]) << "within the image the steps below it were drawn";
    for (int part = 0; part < 3; ++part) EXPECT_TRUE(px[0][part] == px[1][part]) << "part " << part;
  }
}

// A solid callback whose picture the redraw gate may compare: its key is set by the test.
struct KeyedSolid final : PaintCallback {
  std::shared_ptr<SolidCallback> solid;
  std::uint64_t key = 0;
  KeyedSolid(std::shared_ptr<SolidCallback> s, std::uint64_t k) : solid(std::move(s)), key(k) {}
  void paint(gpu::RenderPassEncoder& pass, const PaintInfo& info) override { solid->paint(pass, info); }
  std::optional<std::uint64_t> content_key() const override { return key; }
};

// The redraw gate's rectangles drawn over the last picture give the very pixels of the
// whole frame drawn afresh, for each kind of change a pass makes: new text, a hover, a
// moved shape, a callback that moved or whose key changed; and they are a part of it.
TEST(UiRender, APartialRedrawGivesThePixelsOfAWholeOne) {
  FrameRunnerOptions o;
  o.width = 320;
  o.height = 200;
  RUNNER_OR_SKIP(r, o);
  auto solid = std::make_shared<SolidCallback>(r.gpu());
  std::string caption = "ready";
  Vec2 dot{200, 120};
  Rect cb{{20, 120}, {60, 160}};
  std::uint64_t key = 1;
  Rect button;
  // A large outline with a dark edge and a light core, as a brush outline is drawn.
  Vec2 ring{170, 100};
  auto draw = [&](Ui& ui) {
    button = ui.button("Apply").rect;
    ui.label(caption);
    ImDrawList* dl = ui.painter();
    dl->AddCircle(ImVec2(dot.x, dot.y), 6.0f, IM_COL32(255, 255, 0, 255), 0, 1.5f);
    dl->AddCircle(ImVec2(ring.x, ring.y), 80.0f, IM_COL32(0, 0, 0, 160), 96, 3.0f);
    dl->AddCircle(ImVec2(ring.x, ring.y), 80.0f, IM_COL32(255, 255, 255, 235), 96, 1.0f);
    dl->PushClipRect(ImVec2(cb.min.x, cb.min.y), ImVec2(cb.max.x, cb.max.y), true);
    ui.add_paint_callback(cb, std::make_shared<KeyedSolid>(solid, key));
    dl->PopClipRect();
  };
  RedrawGate gate;
  double time = 1.0;
  const Color32 clear = Color32::opaque(20, 30, 40);
  // One pass drawn as the window shell draws it: whole or in the gate's rectangles.
  auto pass = [&](std::vector<Event> events) {
    RawInput raw;
    raw.events = std::move(events);
    raw.screen_size = {320, 200};
    raw.pixels_per_point = 1.0f;
    time += 1.0 / 60.0;
    raw.time = time;
    const FullOutput out = r.ctx().run(std::move(raw), draw);
    r.renderer().update_textures(out.textures);
    const Redraw red = gate.plan(*r.ctx().draw_data(), out, 320, 200, clear);
    if (red.draw && red.full) r.renderer().render(*r.ctx().draw_data(), r.target(), clear);
    if (red.draw && !red.full) r.renderer().render(*r.ctx().draw_data(), r.target(), clear, red.rects);
    return red;
  };
  for (int i = 0; i < 3; ++i) pass({});
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<Event> events;
  };
  const std::vector<Step> steps = {
      {"the caption's text changed", [&] { caption = "saved"; }, {}},
      {"the pointer onto the button", [] {}, {event::PointerMoved{{button.center()}}}},
      {"the pointer off the button", [] {}, {event::PointerMoved{{300, 190}}}},
      {"the circle moved", [&] { dot = {230, 100}; }, {}},
      {"the callback moved", [&] { cb = {{30, 110}, {70, 150}}; }, {}},
      {"the callback's key changed", [&] { key = 2; }, {}},
      {"the circle and the caption changed", [&] { dot = {150, 60}, caption = "done"; }, {}},
      // The square around the ring would be over a third of the frame.
      {"the large outline moved a few pixels", [&] { ring = {173, 102}; }, {}},
  };
  for (const Step& step : steps) {
    step.change();
    const Redraw red = pass(step.events);
    EXPECT_TRUE(red.draw) << step.what;
    EXPECT_FALSE(red.full) << step.what;
    EXPECT_LT(red.pixels(320, 200), 320u * 200u / 3) << step.what;
    auto partial = r.read_pixels();
    ASSERT_TRUE(partial) << partial.error().message();
    r.renderer().render(*r.ctx().draw_data(), r.target(), clear);
    auto whole = r.read_pixels();
    ASSERT_TRUE(whole) << whole.error().message();
    std::size_t differ = 0;
    for (std::size_t i = 0; i < whole->size(); ++i) differ += (*whole)[i] != (*partial)[i];
    EXPECT_EQ(differ, 0u) << step.what;
  }
  // A pass that changes nothing draws nothing.
  EXPECT_FALSE(pass({}).draw);
}

// A brush outline moving over a canvas, each pass drawn as the window shell draws it (the
// gate's rectangles and unchanged commands) into a target of its own, against the same
// frame drawn whole by a second renderer: the backdrop of the commands before the outline
// is drawn once the outline has moved twice, the next moves copy their rectangles from it,
// and every change to what lies under the outline (the document's texels, the view, an
// overlay, marching ants, the clear colour, the window's size) is drawn afresh, and another
// target gets its own. The whole target equals the whole frame pixel for pixel after every
// pass.
TEST(UiRender, ARedrawOverTheKeptBackdropGivesTheWholeFramesPixels) {
  FrameRunnerOptions o;
  o.width = 320;
  o.height = 240;
  RUNNER_OR_SKIP(r, o);
  std::vector<std::uint8_t> texels(16 * 12 * 4);
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = i % 4 == 3 ? 255 : std::uint8_t(i * 53 % 256);
  const auto document = r.ctx().textures().load("document", 16, 12, texels, TextureFilter::Linear);
  ASSERT_TRUE(document);
  Vec2 ring{120, 110}, view{30.5f, 20.25f};
  float guide = 150.0f, ants = 0.0f;
  auto draw = [&](Ui& ui) {
    ImDrawList* dl = ui.painter();
    dl->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(320, 240), IM_COL32(200, 30, 30, 255),
                                IM_COL32(30, 200, 30, 255), IM_COL32(30, 30, 200, 255), IM_COL32(9, 9, 9, 255));
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*document)), ImVec2(view.x, view.y),
                 ImVec2(view.x + 150.3f, view.y + 110.7f));
    // The overlays in a clip of their own: a command before the outline's.
    dl->PushClipRect(ImVec2(0, 0), ImVec2(300, 220), true);
    dl->AddLine(ImVec2(guide, 0), ImVec2(guide, 240), IM_COL32(0, 255, 255, 200), 1.0f);
    for (float x = 40.0f + ants; x < 260.0f; x += 8.0f)
      dl->AddLine(ImVec2(x, 60), ImVec2(x + 4.0f, 60), IM_COL32(0, 0, 0, 255), 1.0f);
    dl->PopClipRect();
    dl->AddCircle(ImVec2(ring.x, ring.y), 70.0f, IM_COL32(0, 0, 0, 160), 96, 3.0f);
    dl->AddCircle(ImVec2(ring.x, ring.y), 70.0f, IM_COL32(255, 255, 255, 235), 96, 1.0f);
  };
  Renderer mine(r.gpu(), r.target().format());
  std::uint32_t sw = 320, sh = 240;  // the window's size, a pixel a point
  gpu::Texture targets[2], reference;
  for (gpu::Texture& t : targets) gpu::frame_texture(r.gpu().device, t, {sw, sh, 1});
  int shown = 0;  // the target the passes draw into
  RedrawGate gate;
  double time = 1.0;
  Color32 clear = Color32::opaque(20, 30, 40);
  auto pixels_of = [&](const gpu::Texture& t) {
    auto bytes = r.gpu().queue.read_texture({t, 0, {}}, {sw, sh, 1});
    EXPECT_TRUE(bytes) << bytes.error().message();
    return bytes ? *bytes : std::vector<std::byte>{};
  };
  // One pass: drawn into the shown target as the window shell draws it, and whole into the
  // reference target by the runner's renderer.
  auto pass = [&] {
    RawInput raw;
    raw.screen_size = {float(sw), float(sh)};
    raw.pixels_per_point = 1.0f;
    time += 1.0 / 60.0;
    raw.time = time;
    const FullOutput out = r.ctx().run(std::move(raw), draw);
    r.renderer().update_textures(out.textures);
    mine.update_textures(out.textures);
    const Redraw red = gate.plan(*r.ctx().draw_data(), out, sw, sh, clear);
    if (red.draw && red.full) mine.render(*r.ctx().draw_data(), targets[shown], clear);
    if (red.draw && !red.full) mine.render(*r.ctx().draw_data(), targets[shown], clear, red.rects, red.unchanged);
    r.renderer().render(*r.ctx().draw_data(), gpu::frame_texture(r.gpu().device, reference, {sw, sh, 1}), clear);
    return red;
  };
  for (int i = 0; i < 2; ++i) pass();
  struct Step {
    const char* what;
    std::function<void()> change;
    bool partial;        // drawn in rectangles
    bool over_backdrop;  // copied from the backdrop
  };
  auto move = [&] { ring = {ring.x + 3.0f, ring.y + 1.0f}; };
  const std::vector<Step> steps = {
      {"the outline moved", move, true, false},
      {"the outline moved again: the backdrop is drawn", move, true, true},
      {"the outline moved over the backdrop", move, true, true},
      {"the document's texels changed",
       [&] {
         std::vector<std::uint8_t> t(4 * 4 * 4, 255);
         t[0] = t[1] = 0;
         ASSERT_TRUE(r.ctx().textures().update(*document, 6, 5, 4, 4, std::move(t)));
         move();
       },
       true, false},
      {"the outline moved after the texels changed", move, true, false},
      {"the outline moved: a new backdrop", move, true, true},
      {"the view moved with the outline",
       [&] {
         view = {view.x + 1.0f, view.y};
         move();
       },
       true, false},
      {"the outline moved after the view", move, true, false},
      {"the outline moved: a new backdrop", move, true, true},
      {"a guide moved with the outline",
       [&] {
         guide += 5.0f;
         move();
       },
       true, false},
      {"the outline moved after the guide", move, true, false},
      {"the outline moved: a new backdrop", move, true, true},
      {"the ants stepped with the outline",
       [&] {
         ants += 2.0f;
         move();
       },
       true, false},
      {"the ants stepped again: a backdrop without them",
       [&] {
         ants += 2.0f;
         move();
       },
       true, true},
      {"the ants stepped over the backdrop",
       [&] {
         ants = ants >= 6.0f ? 0.0f : ants + 2.0f;
         move();
       },
       true, true},
      {"the outline alone moved over it", move, true, true},
      {"the clear colour changed",
       [&] {
         clear = Color32::opaque(60, 30, 40);
         move();
       },
       false, false},
      {"the outline moved after the colour", move, true, false},
      {"the outline moved: a new backdrop", move, true, true},
      {"another target holding the same picture: a backdrop for it",
       [&] {
         gpu::CommandEncoder enc = r.gpu().device.create_command_encoder("copy");
         enc.copy_texture_to_texture({targets[0], 0, {}}, {targets[1], 0, {}}, {320, 240, 1});
         r.gpu().queue.submit(enc.finish());
         shown = 1;
         move();
       },
       true, true},
      {"the outline moved on the other target", move, true, true},
      {"the window grew: a new frame texture",
       [&] {
         sw = 400, sh = 300;
         gpu::frame_texture(r.gpu().device, targets[shown], {sw, sh, 1});
         move();
       },
       false, false},
      {"the outline moved in the grown window", move, true, false},
      {"the outline moved: a new backdrop", move, true, true},
      {"the outline moved over it", move, true, true},
  };
  for (const Step& step : steps) {
    step.change();
    const Redraw red = pass();
    EXPECT_TRUE(red.draw) << step.what;
    EXPECT_EQ(!red.full, step.partial) << step.what;
    EXPECT_EQ(mine.last_over_backdrop(), step.over_backdrop) << step.what;
    const std::vector<std::byte> got = pixels_of(targets[shown]), want = pixels_of(reference);
    ASSERT_EQ(got.size(), want.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < want.size(); ++i) differ += got[i] != want[i];
    EXPECT_EQ(differ, 0u) << step.what;
  }
  // A backdrop drawn at the second move, at each "new backdrop", under the stepping ants
  // and for the other target; the moves over one draw none.
  EXPECT_EQ(mine.backdrop_draws(), 8u);
}

// Passes drawn as the window shell draws them (the gate's rectangles and unchanged
// commands, over the renderer's backdrop) into a 320 x 240 target by a renderer of their
// own, and whole into a reference by the runner's renderer; the textures reach both
// renderers whether the pass is drawn or not.
struct PartialAndWhole {
  explicit PartialAndWhole(FrameRunner& runner) : r(runner), mine(runner.gpu(), runner.target().format()) {
    gpu::frame_texture(r.gpu().device, target, {320, 240, 1});
  }
  Redraw pass(const std::function<void(Ui&)>& draw) {
    RawInput raw;
    raw.screen_size = {320, 240};
    raw.pixels_per_point = 1.0f;
    time += 1.0 / 60.0;
    raw.time = time;
    const FullOutput out = r.ctx().run(std::move(raw), draw);
    r.renderer().update_textures(out.textures);
    mine.update_textures(out.textures);
    const Redraw red = gate.plan(*r.ctx().draw_data(), out, 320, 240, clear);
    if (red.draw && red.full) mine.render(*r.ctx().draw_data(), target, clear);
    if (red.draw && !red.full) mine.render(*r.ctx().draw_data(), target, clear, red.rects, red.unchanged);
    r.renderer().render(*r.ctx().draw_data(), gpu::frame_texture(r.gpu().device, reference, {320, 240, 1}), clear);
    return red;
  }
  // Passes 0 to `passes` - 1 of `draw` (`step` set to each), the outline at `ring` moved by
  // (3, 1) from the third on; after every pass the target equals the whole frame. How many
  // of the passes went over the kept backdrop.
  int moving_ring(const std::function<void(Ui&)>& draw, Vec2& ring, int& step, int passes) {
    int over = 0;
    for (step = 0; step < passes; ++step) {
      if (step > 1) ring = {ring.x + 3.0f, ring.y + 1.0f};
      const Redraw red = pass(draw);
      over += red.draw && !red.full && mine.last_over_backdrop();
      EXPECT_EQ(differing(), 0u) << "pass " << step;
    }
    return over;
  }
  // Bytes in which the target differs from the reference.
  std::size_t differing() {
    auto got = r.gpu().queue.read_texture({target, 0, {}}, {320, 240, 1});
    auto want = r.gpu().queue.read_texture({reference, 0, {}}, {320, 240, 1});
    EXPECT_TRUE(got && want);
    if (!got || !want || got->size() != want->size()) return std::size_t(-1);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < want->size(); ++i) differ += (*got)[i] != (*want)[i];
    return differ;
  }

  FrameRunner& r;
  Renderer mine;
  gpu::Texture target, reference;
  RedrawGate gate;
  double time = 1.0;
  const Color32 clear = Color32::opaque(20, 30, 40);
};

// Over the kept backdrop only the steps after its commands are drawn, and only their
// vertices and indices go to the buffers. A moving outline under a later draw list whose
// size changes from pass to pass (a readout's text growing and shrinking across the
// outline's square, shifting every later vertex and index), beside steps outside the
// redrawn box: after every pass the target equals the whole frame drawn by a second
// renderer, pixel for pixel, and the passes went over the backdrop.
TEST(UiRender, ARedrawOverTheBackdropDrawsTheLaterStepsOfThisFrame) {
  FrameRunnerOptions o;
  o.width = 320;
  o.height = 240;
  RUNNER_OR_SKIP(r, o);
  Vec2 ring{110, 110};
  int step = 0;
  auto draw = [&](Ui& ui) {
    ImDrawList* dl = ui.painter();
    dl->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(320, 240), IM_COL32(200, 30, 30, 255),
                                IM_COL32(30, 200, 30, 255), IM_COL32(30, 30, 200, 255), IM_COL32(9, 9, 9, 255));
    dl->AddCircle(ImVec2(ring.x, ring.y), 60.0f, IM_COL32(0, 0, 0, 160), 96, 3.0f);
    dl->AddCircle(ImVec2(ring.x, ring.y), 60.0f, IM_COL32(255, 255, 255, 235), 96, 1.0f);
    ImDrawList* fore = ImGui::GetForegroundDrawList();
    // Far from the outline, before the readout in the list: not in the redrawn box.
    fore->AddRectFilled(ImVec2(280, 200), ImVec2(300 + float(step % 3), 230), IM_COL32(250, 250, 0, 200));
    const std::string text(std::size_t(4 + (step * 7) % 11), step % 2 ? 'W' : 'i');
    fore->AddText(ImVec2(ring.x - 50, ring.y - 4), IM_COL32(255, 255, 255, 255), text.c_str());
    fore->AddCircleFilled(ImVec2(ring.x + 20, ring.y + 30), 6.0f + float(step % 4), IM_COL32(0, 250, 250, 180));
  };
  PartialAndWhole two(r);
  EXPECT_GE(two.moving_ring(draw, ring, step, 16), 10) << "the passes did not go over the backdrop";
}

// The toolkit draws a modal window's backdrop as the first command of the window's list
// while its vertices and indices stay at the end of the list's buffers (it moves the
// command to the front). Such a list over a moving outline, its first command changing
// from pass to pass, so that the backdrop the renderer keeps ends before it: over that
// backdrop the list's later commands are drawn with this pass's vertices and indices, and
// after every pass the target equals the whole frame drawn by a second renderer, pixel for
// pixel.
TEST(UiRender, ARedrawOverTheBackdropDrawsAListWhoseFirstCommandHoldsItsLastVertices) {
  FrameRunnerOptions o;
  o.width = 320;
  o.height = 240;
  RUNNER_OR_SKIP(r, o);
  Vec2 ring{110, 110};
  int step = 0;
  auto draw = [&](Ui& ui) {
    ImDrawList* dl = ui.painter();
    dl->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(320, 240), IM_COL32(200, 30, 30, 255),
                                IM_COL32(30, 200, 30, 255), IM_COL32(30, 30, 200, 255), IM_COL32(9, 9, 9, 255));
    ImDrawList* fore = ImGui::GetForegroundDrawList();
    fore->AddCircle(ImVec2(ring.x, ring.y), 60.0f, IM_COL32(0, 0, 0, 160), 96, 3.0f);
    fore->AddCircle(ImVec2(ring.x, ring.y), 60.0f, IM_COL32(255, 255, 255, 235), 96, 1.0f);
    // A dimming rectangle moved to the front of the list as the toolkit moves a modal's.
    fore->PushClipRect(ImVec2(-1, -1), ImVec2(321, 241), false);
    fore->AddRectFilled(ImVec2(250, 10), ImVec2(300, 40), IM_COL32(0, 0, 0, step % 2 ? 90 : 110));
    const ImDrawCmd front = fore->CmdBuffer.back();
    fore->CmdBuffer.pop_back();
    fore->CmdBuffer.push_front(front);
    fore->PopClipRect();
    fore->AddDrawCmd();
  };
  PartialAndWhole two(r);
  EXPECT_GE(two.moving_ring(draw, ring, step, 12), 8) << "the passes did not go over the backdrop";
}

// Draw lists that come, go or change their order (a tooltip, a window, a popup, a window
// brought to the front) and textures that change under them (replaced, rectangles of
// texels shown straight, turned or repeated, freed), each pass drawn as the window shell draws it (the gate's rectangles and
// unchanged commands, over the renderer's backdrop of the commands before a moving outline)
// against the same frame drawn whole by a second renderer: none of them draws the whole
// frame, and the target equals the whole frame pixel for pixel after every pass.
TEST(UiRender, ListsThatComeGoOrReorderAndChangedTexturesRedrawAsAWholeFrameDoes) {
  FrameRunnerOptions o;
  o.width = 320;
  o.height = 240;
  RUNNER_OR_SKIP(r, o);
  auto noise = [](std::uint32_t w, std::uint32_t h, unsigned seed) {
    std::vector<std::uint8_t> t(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = i % 4 == 3 ? 255 : std::uint8_t((i * 53 + seed * 97) % 256);
    return t;
  };
  TextureManager& textures = r.ctx().textures();
  const auto photo = textures.load("photo", 16, 12, noise(16, 12, 1), TextureFilter::Linear);
  const auto icon = textures.load("icon", 8, 8, noise(8, 8, 2), TextureFilter::Nearest);
  const auto pattern = textures.load("pattern", 4, 4, noise(4, 4, 5), TextureFilter::NearestRepeat);
  ASSERT_TRUE(photo && icon && pattern);
  bool icon_drawn = true, show_b = false, popup = false;
  std::optional<std::string> tooltip;
  const char* front = nullptr;
  Vec2 ring{150, 120};
  auto draw = [&](Ui& ui) {
    ImDrawList* dl = ui.painter();
    dl->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(320, 240), IM_COL32(200, 30, 30, 255),
                                IM_COL32(30, 200, 30, 255), IM_COL32(30, 30, 200, 255), IM_COL32(9, 9, 9, 255));
    for (int row = 0; row < 12; ++row)
      dl->AddText(ImVec2(2, 4.0f + 19 * row), IM_COL32(250, 250, 250, 255), "Text of the frame under everything");
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*photo)), ImVec2(20.3f, 30.6f),
                 ImVec2(150.5f, 130.2f));
    if (icon_drawn)
      dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*icon)), ImVec2(200, 20),
                   ImVec2(232, 52));
    // The photo again, turned and mirrored, its corners at fractions of a pixel; a pattern
    // repeated beyond its texture's edges.
    dl->AddImageQuad(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*photo)), ImVec2(230.2f, 120.7f),
                     ImVec2(300.6f, 150.1f), ImVec2(280.3f, 215.9f), ImVec2(205.4f, 180.2f), ImVec2(1, 0), ImVec2(0, 0),
                     ImVec2(0, 1), ImVec2(1, 1));
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*pattern)), ImVec2(10, 160),
                 ImVec2(70, 210), ImVec2(0, 0), ImVec2(3.0f, 2.5f));
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoFocusOnAppearing;
    ImGui::SetNextWindowPos(ImVec2(60, 60));
    ImGui::SetNextWindowSize(ImVec2(150, 90));
    ImGui::Begin("A", nullptr, kFlags);
    ImGui::TextUnformatted("Window A, under B");
    ImGui::Button("In A");
    ImGui::End();
    if (show_b) {
      ImGui::SetNextWindowPos(ImVec2(120, 100));
      ImGui::SetNextWindowSize(ImVec2(150, 90));
      ImGui::Begin("B", nullptr, kFlags);
      ImGui::TextUnformatted("Window B, over A");
      ImGui::End();
    }
    if (front != nullptr) ImGui::SetWindowFocus(front);
    front = nullptr;
    if (tooltip) {
      ImGui::SetNextWindowPos(ImVec2(170, 40));
      ImGui::BeginTooltip();
      ImGui::TextUnformatted(tooltip->c_str());
      ImGui::EndTooltip();
    }
    if (popup && !ImGui::IsPopupOpen("menu")) ImGui::OpenPopup("menu");
    if (!popup && ImGui::IsPopupOpen("menu")) {
      ImGui::SetNextWindowPos(ImVec2(90, 70));
      if (ImGui::BeginPopup("menu")) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
      }
    }
    ImGui::SetNextWindowPos(ImVec2(90, 70));
    if (popup && ImGui::BeginPopup("menu")) {
      ImGui::TextUnformatted("A menu's row");
      ImGui::Selectable("Another row");
      ImGui::EndPopup();
    }
    ImDrawList* fore = ImGui::GetForegroundDrawList();
    fore->AddCircle(ImVec2(ring.x, ring.y), 50.0f, IM_COL32(0, 0, 0, 160), 64, 3.0f);
    fore->AddCircle(ImVec2(ring.x, ring.y), 50.0f, IM_COL32(255, 255, 255, 235), 64, 1.0f);
  };
  PartialAndWhole two(r);
  auto pass = [&] { return two.pass(draw); };
  for (int i = 0; i < 4; ++i) pass();
  auto move = [&] { ring = {ring.x + 3.0f, ring.y - 1.0f}; };
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const std::vector<Step> steps = {
      {"the outline moved", move},
      {"the outline moved again: the backdrop is drawn", move},
      {"a tooltip came", [&] { tooltip = "A tooltip over the icon"; }},
      {"the tooltip's text changed with the outline", [&] { tooltip = "Another tooltip", move(); }},
      {"the tooltip went", [&] { tooltip.reset(); }},
      {"window B came over A with the outline", [&] { show_b = true, move(); }},
      {"the outline moved over the backdrop", move},
      {"A brought to the front", [&] { front = "A"; }},
      {"B brought to the front with the outline", [&] { front = "B", move(); }},
      {"the photo's texels replaced with the outline",
       [&] { ASSERT_TRUE(textures.load("photo", 16, 12, noise(16, 12, 3), TextureFilter::Linear)), move(); }},
      {"the outline moved after the photo", move},
      {"the outline moved: a new backdrop", move},
      {"a rectangle of the icon's texels", [&] { ASSERT_TRUE(textures.update(*icon, 2, 3, 3, 2, noise(3, 2, 4))); }},
      {"a rectangle of the photo's texels, shown straight and turned, with the outline",
       [&] { ASSERT_TRUE(textures.update(*photo, 5, 4, 4, 3, noise(4, 3, 6))), move(); }},
      {"the photo's corner texels", [&] {
         ASSERT_TRUE(textures.update(*photo, 0, 0, 1, 1, noise(1, 1, 7)));
         ASSERT_TRUE(textures.update(*photo, 15, 11, 1, 1, noise(1, 1, 8)));
       }},
      {"a texel of the repeated pattern", [&] { ASSERT_TRUE(textures.update(*pattern, 1, 2, 1, 1, noise(1, 1, 9))); }},
      {"B went and a tooltip came at once", [&] { show_b = false, tooltip = "A tooltip again"; }},
      {"a popup came with the outline", [&] { popup = true, move(); }},
      {"the popup went and the tooltip with it", [&] { popup = false, tooltip.reset(); }},
      {"the icon freed", [&] { ASSERT_TRUE(textures.free(*icon)); }},
      {"the icon's image gone with the outline", [&] { icon_drawn = false, move(); }},
      {"the outline moved at the end", move},
  };
  for (const Step& step : steps) {
    step.change();
    // The toolkit hides a window that fits its contents in the pass that measures it: the
    // step's passes until one draws, and one more.
    bool drawn = false;
    for (int i = 0; i < 3; ++i) {
      const Redraw red = pass();
      drawn |= red.draw;
      EXPECT_TRUE(!red.draw || !red.full) << step.what << ": drawn whole, pass " << i;
      EXPECT_EQ(two.differing(), 0u) << step.what << ", pass " << i;
    }
    EXPECT_TRUE(drawn) << step.what;
  }
  EXPECT_GT(two.mine.backdrop_draws(), 0u);
}

// Within the rectangles of a partial redraw only the runs of a step's triangles that reach
// them are drawn: a ring of 512 segments (the longest brush outline, thousands of triangles
// in one step) drawn in a few small rectangles, among them one across the ring's first and
// last triangles and one beside it that no triangle reaches, over a picture that is not the
// frame's. Inside the rectangles the pixels are the whole frame's; outside them the old
// picture stays; the rectangles together draw a small part of the frame's triangles.
TEST(UiRender, APartialRedrawDrawsOnlyTheTrianglesThatReachItsRectangles) {
  for (const float ratio : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(::testing::Message() << "ratio " << ratio);
    // 320 x 240 device pixels.
    const float w = 320.0f / ratio, h = 240.0f / ratio;
    FrameRunnerOptions o;
    o.width = std::uint32_t(w);
    o.height = std::uint32_t(h);
    o.pixels_per_point = ratio;
    RUNNER_OR_SKIP(r, o);
    bool ring = false;
    auto draw = [&](Ui& ui) {
      ImDrawList* dl = ui.painter();
      dl->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(w, h), IM_COL32(200, 30, 30, 255), IM_COL32(30, 200, 30, 255),
                                  IM_COL32(30, 30, 200, 255), IM_COL32(9, 9, 9, 255));
      if (!ring) return;
      const ImVec2 c(w / 2, h / 2);
      dl->AddCircle(c, h / 2 - 10, IM_COL32(0, 0, 0, 160), 512, 3.0f);
      dl->AddCircle(c, h / 2 - 10, IM_COL32(255, 255, 255, 235), 512, 1.0f);
    };
    double time = 1.0;
    auto run = [&] {
      RawInput raw;
      raw.screen_size = {w, h};
      raw.pixels_per_point = ratio;
      time += 1.0 / 60.0;
      raw.time = time;
      const FullOutput out = r.ctx().run(std::move(raw), draw);
      r.renderer().update_textures(out.textures);
    };
    const Color32 clear = Color32::opaque(20, 30, 40);
    ring = true;
    run();
    r.renderer().render(*r.ctx().draw_data(), r.target(), clear);
    const std::size_t whole_indices = r.renderer().last_indices();
    auto whole = r.read_pixels();
    ASSERT_TRUE(whole) << whole.error().message();
    // The old picture: the backdrop without the ring.
    ring = false;
    run();
    r.renderer().render(*r.ctx().draw_data(), r.target(), clear);
    auto old = r.read_pixels();
    ASSERT_TRUE(old) << old.error().message();
    ring = true;
    run();
    // Device pixels: across the ring's start (its rightmost point), on its top, on its lower
    // left, and one inside the ring that no triangle of it reaches.
    const std::int32_t cx = 160, cy = 120, rad = std::int32_t((h / 2 - 10) * ratio);
    const std::vector<PixelRect> rects = {{cx + rad - 6, cy - 6, 12, 12},
                                          {cx - 8, cy - rad - 4, 16, 8},
                                          {cx - rad * 7 / 10 - 5, cy + rad * 7 / 10 - 5, 10, 10},
                                          {cx - 10, cy - 10, 20, 20}};
    r.renderer().render(*r.ctx().draw_data(), r.target(), clear, rects);
    const std::size_t partial_indices = r.renderer().last_indices();
    auto partial = r.read_pixels();
    ASSERT_TRUE(partial) << partial.error().message();
    ASSERT_EQ(partial->size(), std::size_t{320} * 240 * 4);
    ASSERT_EQ(whole->size(), partial->size());
    std::size_t wrong_inside = 0, wrong_outside = 0, ring_inside = 0;
    for (std::int32_t y = 0; y < 240; ++y)
      for (std::int32_t x = 0; x < 320; ++x) {
        bool inside = false;
        for (const PixelRect& q : rects) inside |= x >= q.x && x < q.x + q.w && y >= q.y && y < q.y + q.h;
        for (std::size_t k = 0; k < 4; ++k) {
          const std::size_t i = (std::size_t(y) * 320 + std::size_t(x)) * 4 + k;
          if (inside) {
            wrong_inside += (*partial)[i] != (*whole)[i];
            ring_inside += (*whole)[i] != (*old)[i];
          } else {
            wrong_outside += (*partial)[i] != (*old)[i];
          }
        }
      }
    EXPECT_EQ(wrong_inside, 0u);
    EXPECT_EQ(wrong_outside, 0u);
    EXPECT_GT(ring_inside, 0u) << "the rectangles hold none of the ring";
    // Four rectangles, each drawing a few runs of 32 triangles of each ring (and the
    // backdrop, in the first run), where a draw of every step in each would hand on four
    // times the frame's triangles.
    EXPECT_GT(whole_indices, 2u * 512u * 6u);
    EXPECT_LT(partial_indices, whole_indices / 2) << "whole frame: " << whole_indices << " indices";
  }
}

}  // namespace ui_render_test
}  // namespace brevanto::ui
