// The icon set as SVG documents: one for every drawing of the table, recoloured white with
// the standard stroke at 1.75, rendered through librsvg, and the rendered pixels against
// rsvg-convert's rendering of the same document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "interface/kit/icons/icon_svg.hpp"
#include "interface/kit/icons/icon_table.hpp"
#include "interface/kit/icons/icons.hpp"
#include "ui/context.hpp"
#include "ui/docking/svg_icons.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"
#include "interface/tests/shared_gpu.hpp"

#include <imgui.h>

namespace brevanto::interface {
namespace icon_svg_test {

std::string source_of(std::string_view name) {
  const ui::docking::ImageSource s = icons::svg_icons().source(name);
  return s.bytes ? *s.bytes : std::string();
}

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(IconSvg, EveryDrawingHasAWhiteSourceThatLibrsvgDrawsInsideItsSquare) {
  std::size_t names = 0;
  for (const icons::IconSource& e : icons::icon_table()) {
    SCOPED_TRACE(std::string(e.name));
    ++names;
    ASSERT_TRUE(icons::svg_icons().contains(e.name));
    const ui::docking::ImageSource s = icons::svg_icons().source(e.name);
    EXPECT_EQ(s.uri, "bytes://icons/" + std::string(e.name) + ".svg");
    EXPECT_EQ(count(*s.bytes, "currentColor"), 0u);
    EXPECT_GT(count(*s.bytes, "#ffffff"), 0u);
    const auto px = icons::rasterize(e.name, 24);
    ASSERT_TRUE(px.has_value()) << px.error();
    ASSERT_EQ(px->rgba.size(), 24u * 24u * 4u);
    std::size_t lit = 0;
    for (std::size_t i = 0; i < px->rgba.size(); i += 4) {
      const std::uint8_t a = px->rgba[i + 3];
      lit += a > 0;
      // White, premultiplied: every colour channel equals the coverage.
      EXPECT_EQ(px->rgba[i], a);
      EXPECT_EQ(px->rgba[i + 1], a);
      EXPECT_EQ(px->rgba[i + 2], a);
    }
    EXPECT_GT(lit, 0u) << "the icon paints something";
  }
  EXPECT_EQ(names, 142u);
  EXPECT_EQ(icons::svg_icons().size(), 142u);
}

TEST(IconSvg, StrokesTakeTheSetsStandardWidthAndKeepTheirOwn) {
  struct Row {
    const char* name;
    std::size_t standard;  // strokes of the standard width, drawn at 1.75
    std::vector<std::string> own;
  };
  // "check": one line. "clip-release": two lines of 1.5, then two of the standard width.
  // "painting-symmetry": its own 2.48 and 2.41 on a 29.33 x 30.81 view box.
  const std::vector<Row> rows = {
      {"check", 1, {}},
      {"clip-release", 2, {"stroke-width=\"1.5\""}},
      {"painting-symmetry", 0, {"stroke-width=\"2.48\"", "stroke-width=\"2.41\"", "viewBox=\"0 0 29.33 30.81\""}},
      {"circle-dot", 1, {"<circle cx=\"12\" cy=\"12\" r=\"1.6\" fill=\"#ffffff\" stroke=\"none\"/>"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string text = source_of(r.name);
    EXPECT_EQ(count(text, "stroke-width=\"1.75\""), r.standard);
    EXPECT_EQ(count(text, "stroke-width=\"2\""), 0u);
    for (const std::string& o : r.own) EXPECT_GT(count(text, o), 0u) << text;
  }
}

TEST(IconSvg, SizesOutOfRangeAreRefusedAndAnUnknownNameDrawsTheSquare) {
  for (std::uint32_t bad : {0u, icons::kMaxIconPixels + 1}) {
    const auto px = icons::rasterize("check", bad);
    ASSERT_FALSE(px.has_value());
    EXPECT_EQ(px.error(), "icon size must be 1 to 1024 pixels");
  }
  EXPECT_TRUE(icons::rasterize("check", icons::kMaxIconPixels).has_value());
  const auto unknown = icons::rasterize("no-such-icon", 32), square = icons::rasterize("square", 32);
  ASSERT_TRUE(unknown && square);
  EXPECT_EQ(unknown->rgba, square->rgba);
  EXPECT_EQ(icons::svg_icons().source("no-such-icon").uri, "bytes://icons/no-such-icon.svg");
}

// rsvg-convert's PNG of the icon's document at `pixels` square, as straight RGBA.
std::optional<std::vector<std::uint8_t>> oracle(const std::string& text, std::uint32_t pixels,
                                                const std::filesystem::path& dir) {
  const std::filesystem::path in = dir / "icon.svg", out = dir / "icon.png";
  std::ofstream(in, std::ios::binary) << text;
  const std::string side = std::to_string(pixels);
  const auto run = testing::run_tool({"/usr/bin/rsvg-convert", "-w", side, "-h", side, "-f", "png", "-o", out.string(),
                                      in.string()});
  if (run.status != 0) return std::nullopt;
  std::ifstream f(out, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  auto img = codecs::decode(bytes);
  if (!img || img->layout != codecs::ChannelLayout::Rgba || img->sample != codecs::SampleType::U8 ||
      img->width != pixels || img->height != pixels)
    return std::nullopt;
  return img->data;
}

TEST(IconSvg, RenderedIconsMatchRsvgConvert) {
  if (!std::filesystem::exists("/usr/bin/rsvg-convert")) BREVANTO_TOOL_MISSING() << "rsvg-convert is not installed";
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  struct Row {
    const char* name;
    std::uint32_t pixels;
  };
  for (const Row& r : {Row{"check", 48}, Row{"circle-dot", 20}, Row{"brush", 64}, Row{"artboard", 33}}) {
    SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(r.pixels));
    const auto want = oracle(source_of(r.name), r.pixels, dir.path);
    ASSERT_TRUE(want.has_value());
    const auto got = icons::rasterize(r.name, r.pixels);
    ASSERT_TRUE(got.has_value()) << got.error();
    ASSERT_EQ(got->rgba.size(), want->size());
    std::size_t lit = 0, differ = 0;
    for (std::size_t i = 0; i < want->size(); i += 4) {
      const std::uint8_t a = (*want)[i + 3];
      lit += a > 0;
      // The same coverage; white where it covers (straight in the PNG, premultiplied here).
      differ += got->rgba[i + 3] != a;
      if (a > 0) EXPECT_EQ((*want)[i], 255);
    }
    EXPECT_GT(lit, 0u);
    EXPECT_EQ(differ, 0u) << "pixels whose coverage differs";
  }
}

// The icon's texture drawn by a frame on the headless GPU, one texel a pixel over a clear
// background, lights the framebuffer as rsvg-convert's rendering of the same document
// covers its pixels: the white set premultiplied, every colour channel the coverage.
TEST(IconSvg, AnIconsTextureDrawnInAFrameShowsRsvgConvertsPixels) {
  if (!std::filesystem::exists("/usr/bin/rsvg-convert")) BREVANTO_TOOL_MISSING() << "rsvg-convert is not installed";
  ui::FrameRunnerOptions options;
  options.width = 96;
  options.height = 96;
  auto made = shared_gpu::runner(options);
  if (!made) BREVANTO_TOOL_MISSING() << "no headless GPU: " << made.error().message();
  ui::FrameRunner& run = **made;
  ImGui::SetCurrentContext(run.ctx().imgui());
  ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = ImVec4(0, 0, 0, 0);
  ImGui::GetStyle().Colors[ImGuiCol_Border] = ImVec4(0, 0, 0, 0);
  constexpr std::uint32_t kSide = 48;
  const auto id = icons::texture(run.ctx(), "brush", kSide);
  ASSERT_TRUE(id.has_value()) << id.error();
  EXPECT_EQ(icons::texture(run.ctx(), "brush", kSide), id) << "found again by its name";
  EXPECT_EQ(run.ctx().textures().find("bytes://icons/brush.svg@48")->id, *id);
  EXPECT_EQ(icons::texture(run.ctx(), "no-such-icon", kSide), icons::texture(run.ctx(), "square", kSide));
  const ui::Rect at{{16.0f, 24.0f}, {16.0f + kSide, 24.0f + kSide}};
  run.frames(2, [&](ui::Ui&) {
    ui::Painter p(ImGui::GetForegroundDrawList(), nullptr, &run.ctx());
    p.image_rounded(*id, at, {0.0f, 0.0f}, {1.0f, 1.0f}, ui::Color32::opaque(255, 255, 255), 0.0f);
  });
  const auto px = run.read_pixels();
  ASSERT_TRUE(px) << px.error().message();
  testing::TempDir dir;
  const auto want = oracle(source_of("brush"), kSide, dir.path);
  ASSERT_TRUE(want.has_value());
  const std::uint32_t w = run.target().width(), h = run.target().height();
  int worst = 0;
  std::size_t lit = 0, outside = 0;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = (std::size_t(y) * w + x) * 4;
      const int r = (*px)[i], g = (*px)[i + 1], b = (*px)[i + 2];
      const bool inside = x >= 16 && x < 16 + kSide && y >= 24 && y < 24 + kSide;
      if (!inside) {
        outside += (r | g | b) != 0;
        continue;
      }
      const int a = (*want)[(std::size_t(y - 24) * kSide + (x - 16)) * 4 + 3];
      lit += a > 0;
      worst = std::max({worst, std::abs(r - a), std::abs(g - a), std::abs(b - a)});
    }
  EXPECT_GT(lit, 0u);
  EXPECT_EQ(outside, 0u) << "pixels lit outside the icon's square";
  EXPECT_EQ(worst, 0) << "the largest difference from rsvg-convert's coverage, in levels";
}

// The icon textures of a context stay within their budget: drawing ever more large icons,
// one a pass, frees those drawn longest ago, while every texture drawn in the current pass
// stays, even past the budget.
TEST(IconSvg, IconTexturesStayWithinTheirBudget) {
  constexpr std::uint32_t kSide = icons::kMaxIconPixels;
  constexpr std::size_t kFit = icons::kIconTextureBudget / (std::size_t{kSide} * kSide * 4);
  std::vector<std::string> names;
  for (const icons::IconSource& e : icons::icon_table())
    if (names.size() < kFit + 3) names.emplace_back(e.name);
  ASSERT_EQ(names.size(), kFit + 3);
  ui::Context ctx;
  (void)ctx.fonts().add_font(std::string(ui::default_font_path), 15.0f);
  std::vector<std::uint64_t> ids;
  auto pass = [&](const std::function<void()>& body) {
    ctx.begin_pass({});
    (void)ctx.begin_widgets();
    body();
    (void)ctx.end_pass();
  };
  for (const std::string& n : names)
    pass([&] {
      const auto id = icons::texture(ctx, n, kSide);
      ASSERT_TRUE(id.has_value()) << n;
      ids.push_back(*id);
    });
  for (std::size_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(ctx.textures().info(ids[i]).has_value(), i + kFit >= ids.size()) << names[i];
  // One pass drawing them all: none is freed while the pass draws it.
  std::vector<std::uint64_t> again;
  pass([&] {
    for (const std::string& n : names) again.push_back(icons::texture(ctx, n, kSide).value_or(0));
    for (std::uint64_t id : again) EXPECT_TRUE(ctx.textures().info(id).has_value());
  });
}

// What the program shows: `icons::paint` in a tint, in a frame on the headless GPU at one
// and at two pixels per point, lights the framebuffer as rsvg-convert's rendering of the
// icon's document at the icon's size in pixels covers its pixels, times the tint, and
// nothing outside the icon's square.
TEST(IconSvg, PaintedIconsShowRsvgConvertsPixelsInTheTint) {
  if (!std::filesystem::exists("/usr/bin/rsvg-convert")) BREVANTO_TOOL_MISSING() << "rsvg-convert is not installed";
  struct Row {
    const char* name;
    float ppp;
    float size;  // points
    ui::Vec2 centre;
  };
  for (const Row& r : {Row{"search", 1.0f, 16.0f, {40.0f, 40.0f}}, Row{"folder-open", 2.0f, 14.0f, {30.0f, 20.0f}},
                       Row{"chevron-down", 1.0f, 9.0f, {21.5f, 30.5f}}, Row{"layers", 2.0f, 12.0f, {25.25f, 25.0f}}}) {
    SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(r.ppp));
    ui::FrameRunnerOptions options;
    options.width = 64;
    options.height = 64;
    options.pixels_per_point = r.ppp;
    auto made = shared_gpu::runner(options);
    if (!made) BREVANTO_TOOL_MISSING() << "no headless GPU: " << made.error().message();
    ui::FrameRunner& run = **made;
    ImGui::SetCurrentContext(run.ctx().imgui());
    ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = ImVec4(0, 0, 0, 0);
    ImGui::GetStyle().Colors[ImGuiCol_Border] = ImVec4(0, 0, 0, 0);
    const ui::Color32 tint = ui::Color32::opaque(255, 128, 0);
    run.frames(2, [&](ui::Ui& ui) {
      ui::Painter p = ui.paint();
      icons::paint(p, {r.centre, r.centre}, r.name, tint, r.size);
    });
    const auto px = run.read_pixels();
    ASSERT_TRUE(px) << px.error().message();
    const auto side = static_cast<std::uint32_t>(std::lround(r.size * r.ppp));
    // The square's corner in pixels: the centre less half the side, on the pixel grid.
    const auto x0 = static_cast<std::int64_t>(std::lround(r.centre.x * r.ppp - side * 0.5));
    const auto y0 = static_cast<std::int64_t>(std::lround(r.centre.y * r.ppp - side * 0.5));
    testing::TempDir dir;
    const auto want = oracle(source_of(r.name), side, dir.path);
    ASSERT_TRUE(want.has_value());
    const std::uint32_t w = run.target().width(), h = run.target().height();
    int worst = 0;
    std::size_t lit = 0, outside = 0;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::size_t i = (std::size_t(y) * w + x) * 4;
        const int red = (*px)[i], green = (*px)[i + 1], blue = (*px)[i + 2];
        const std::int64_t u = std::int64_t(x) - x0, v = std::int64_t(y) - y0;
        if (u < 0 || v < 0 || u >= side || v >= side) {
          outside += (red | green | blue) != 0;
          continue;
        }
        const int a = (*want)[(std::size_t(v) * side + std::size_t(u)) * 4 + 3];
        lit += a > 0;
        // White coverage times the tint: red the coverage, green about half of it, no blue.
        worst = std::max({worst, std::abs(red - a), std::abs(green - (a * 128 + 127) / 255), blue});
      }
    EXPECT_GT(lit, 0u);
    EXPECT_EQ(outside, 0u) << "pixels lit outside the icon's square";
    EXPECT_LE(worst, 1) << "the largest difference from rsvg-convert's coverage in the tint, in levels";
  }
}

}  // namespace icon_svg_test
}  // namespace brevanto::interface
