// The pasteboard pieces against a brute-force classifier of every pixel, on random boards
// over canvases up to 64 x 64; the fit zoom of a phone-sized board; the boards' frames and
// pasteboard on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "base/json.hpp"
#include "engine/session/session.hpp"
#include "interface/tools/artboard/artboard_geom.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/tools/artboard/artboard_frames.hpp"
#include "interface/tools/artboard/artboard_props.hpp"

namespace brevanto::interface {
namespace artboard_geom_test {

TEST(ArtboardGeom, PasteboardPiecesAreDisjointAndCoverTheCanvasLessTheBoards) {
  std::mt19937 rng(147);
  for (int round = 0; round < 400; ++round) {
    const std::uint32_t w = rng() % 65, h = rng() % 65;
    std::vector<Rect> boards(rng() % 6);
    for (Rect& b : boards) {
      const int x = static_cast<int>(rng() % 90) - 20, y = static_cast<int>(rng() % 90) - 20;
      b = Rect{x, y, x + static_cast<int>(rng() % 40), y + static_cast<int>(rng() % 40)};
    }
    const std::vector<Rect> pieces = artboard_ui::pasteboard_pieces(w, h, boards);
    std::vector<int> covered(static_cast<std::size_t>(w) * h, 0);
    for (const Rect& p : pieces) {
      ASSERT_LT(p.x0, p.x1);
      ASSERT_LT(p.y0, p.y1);
      for (int y = p.y0; y < p.y1; ++y)
        for (int x = p.x0; x < p.x1; ++x) {
          ASSERT_TRUE(x >= 0 && y >= 0 && x < static_cast<int>(w) && y < static_cast<int>(h));
          ++covered[static_cast<std::size_t>(y) * w + x];
        }
    }
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        bool in_board = false;
        for (const Rect& b : boards)
          in_board = in_board || (static_cast<int>(x) >= b.x0 && static_cast<int>(x) < b.x1 &&
                                  static_cast<int>(y) >= b.y0 && static_cast<int>(y) < b.y1);
        ASSERT_EQ(covered[static_cast<std::size_t>(y) * w + x], in_board ? 0 : 1)
            << "round " << round << " pixel " << x << "," << y;
      }
  }
}

TEST(ArtboardGeom, FitZoom) {
  EXPECT_NEAR(artboard_ui::fit_zoom(390, 844, 1000, 800, 2.0), 2.0 * std::min(940.0 / 390, 720.0 / 844), 1e-12);
  EXPECT_NEAR(artboard_ui::fit_zoom(390, 844, 1000, 800, 2.0), 1.706, 0.001);
  EXPECT_DOUBLE_EQ(artboard_ui::fit_zoom(0, 0, 10, 10, std::nan("")), 720.0);
  EXPECT_DOUBLE_EQ(artboard_ui::fit_zoom(1140, 10, 0, 0, -1.0), 1.0);
}

// Two boards made by the engine, drawn at half size: the frames follow the view, the one
// holding the active layer is the current one, the names stand 4 points above the frames,
// and the pasteboard is the canvas less the boards, on the screen.
TEST(ArtboardFrames, FramesAndPasteboardFollowTheView) {
  Session s;
  ASSERT_TRUE(s.execute("file.new", *json::parse(R"({"width":800,"height":600})")));
  ASSERT_TRUE(s.execute("layer.new.artboard", *json::parse(R"({"rect":[100,50,300,200],"name":"Phone"})")));
  ASSERT_TRUE(s.execute("layer.new.artboard", *json::parse(R"({"rect":[500,50,200,200],"name":"Tablet"})")));
  const DocState& st = *s.active_state();
  canvas::ViewXform x;
  x.screen = ui::Rect{{0, 0}, {400, 300}};
  x.scale = 0.5f;
  x.center = {400.0f, 300.0f};
  const std::vector<artboard_ui::Frame> frames = artboard_ui::frames(*st.doc, st.active_layer, x);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].name, "Phone");
  EXPECT_EQ(frames[1].name, "Tablet");
  EXPECT_FLOAT_EQ(frames[0].box.min.x, 50.0f);
  EXPECT_FLOAT_EQ(frames[0].box.min.y, 25.0f);
  EXPECT_FLOAT_EQ(frames[0].box.max.x, 200.0f);
  EXPECT_FLOAT_EQ(frames[0].box.max.y, 125.0f);
  EXPECT_FLOAT_EQ(frames[1].box.min.x, 250.0f);
  EXPECT_FLOAT_EQ(frames[0].name_at.x, 50.0f);
  EXPECT_FLOAT_EQ(frames[0].name_at.y, 21.0f);
  // The newest board holds the active layer; without an active layer none is current.
  EXPECT_FALSE(frames[0].current);
  EXPECT_TRUE(frames[1].current);
  for (const artboard_ui::Frame& f : artboard_ui::frames(*st.doc, std::nullopt, x)) EXPECT_FALSE(f.current);
  // The pasteboard on the screen covers the canvas less the two boards.
  double area = 0.0;
  for (const ui::Rect& r : artboard_ui::pasteboard_rects(x, *st.doc)) area += double(r.width()) * r.height();
  EXPECT_DOUBLE_EQ(area, 400.0 * 300.0 - 150.0 * 100.0 - 100.0 * 100.0);
  // A document without boards has no pasteboard.
  Session plain;
  ASSERT_TRUE(plain.execute("file.new", *json::parse(R"({"width":80,"height":60})")));
  EXPECT_TRUE(artboard_ui::pasteboard_rects(x, *plain.active_state()->doc).empty());
  EXPECT_TRUE(artboard_ui::frames(*plain.active_state()->doc, std::nullopt, x).empty());
}

// The default pasteboard's dots against a classifier of every whole pixel of random pieces:
// a pixel is a dot pixel exactly when its offset from the anchor, modulo 22, is one of the
// four pixels about the tile's centre, and it carries that pixel's alpha.
TEST(ArtboardFrames, PasteboardDotsAreAnchoredToTheCanvasArea) {
  std::mt19937 rng(22);
  for (int round = 0; round < 200; ++round) {
    const float ax = float(int(rng() % 60) - 30), ay = float(int(rng() % 60) - 30);
    const float x0 = float(rng() % 100), y0 = float(rng() % 100);
    const ui::Rect piece{{x0, y0}, {x0 + float(rng() % 90), y0 + float(rng() % 90)}};
    const std::vector<artboard_ui::DotPixel> dots = artboard_ui::dot_pixels(piece, {ax, ay});
    std::vector<int> expected;
    for (int y = int(piece.min.y); y < int(piece.max.y); ++y)
      for (int x = int(piece.min.x); x < int(piece.max.x); ++x) {
        const int u = ((x - int(ax)) % 22 + 22) % 22, v = ((y - int(ay)) % 22 + 22) % 22;
        const int alpha = u == 11 && v == 11 ? 255 : (u == 12 && v == 11) || (u == 11 && v == 12) ? 110 : u == 12 && v == 12 ? 60 : 0;
        if (alpha != 0) expected.push_back(((y * 1000) + x) * 1000 + alpha);
      }
    std::vector<int> got;
    for (const artboard_ui::DotPixel& d : dots) got.push_back(((int(d.at.y) * 1000) + int(d.at.x)) * 1000 + d.alpha);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << "round " << round;
  }
  // Nothing for an empty, a non-finite or an absurdly large piece.
  EXPECT_TRUE(artboard_ui::dot_pixels({{0, 0}, {0, 50}}, {0, 0}).empty());
  EXPECT_TRUE(artboard_ui::dot_pixels({{0, 0}, {std::nanf(""), 50}}, {0, 0}).empty());
  EXPECT_TRUE(artboard_ui::dot_pixels({{0, 0}, {1e9f, 1e9f}}, {0, 0}).empty());
  // One tile: the four pixels of its dot.
  EXPECT_EQ(artboard_ui::dot_pixels({{0, 0}, {22, 22}}, {0, 0}).size(), 4u);
}

// The Properties section's requests: the field pairs rounded with their coalesce keys, the
// background picks (Other… on a white board asks for white), colours as sRGB hex, and the
// entries in their order.
TEST(ArtboardProperties, RequestsOfTheSection) {
  EXPECT_EQ(json::write_compact(artboard_ui::pair_request(7, "x", 10.4, "y", -3.6, "xy")),
            R"({"coalesce":"artboard-7-xy","layer":7,"x":10.0,"y":-4.0})");
  EXPECT_EQ(json::write_compact(artboard_ui::pair_request(7, "width", 390.5, "height", std::nan(""), "wh")),
            R"({"coalesce":"artboard-7-wh","height":null,"layer":7,"width":391.0})");
  comps::ArtboardBackground white;
  EXPECT_EQ(artboard_ui::background_value(white), "white");
  EXPECT_EQ(json::write_compact(artboard_ui::background_request(7, "custom", white)),
            R"({"background":"custom","color":"#ffffff","layer":7})");
  EXPECT_EQ(json::write_compact(artboard_ui::background_request(7, "black", white)), R"({"background":"black","layer":7})");
  comps::ArtboardBackground custom;
  custom.value = Color{ColorMode::Rgb, {1.0f, 0.5f, 0.0f, 1.0f}, 1.0f};
  EXPECT_EQ(artboard_ui::background_value(custom), "custom");
  EXPECT_EQ(json::write_compact(artboard_ui::background_request(7, "custom", custom)),
            R"({"background":"custom","color":"#ff8000","layer":7})");
  EXPECT_EQ(artboard_ui::hex_of(Color{ColorMode::Rgb, {2.0f, -1.0f, 0.2f, 1.0f}, 1.0f}), "#ff0033");
  ASSERT_EQ(artboard_ui::background_entries().size(), 4u);
  EXPECT_EQ(artboard_ui::background_entries()[3].second, "Other\u2026");
  ASSERT_GE(artboard_ui::preset_entries().size(), 2u);
  EXPECT_EQ(artboard_ui::preset_entries()[0], (std::pair<std::string, std::string>{"", "Custom"}));
  EXPECT_EQ(artboard_ui::preset_entries()[1].first, "iPhone 14");
  // A request the engine takes: the board moves and keeps its size.
  Session s;
  ASSERT_TRUE(s.execute("file.new", *json::parse(R"({"width":800,"height":600})")));
  ASSERT_TRUE(s.execute("layer.new.artboard", *json::parse(R"({"rect":[100,50,300,200]})")));
  const std::uint64_t board = s.active_state()->active_layer->value;
  ASSERT_TRUE(s.execute("layer.artboard.set", artboard_ui::pair_request(board, "x", 20.2, "y", 30.0, "xy")));
  const auto boards = s.active_state()->doc->artboards();
  ASSERT_EQ(boards.size(), 1u);
  EXPECT_EQ(boards[0].artboard->rect, (Rect{20, 30, 320, 230}));
}

}  // namespace artboard_geom_test
}  // namespace brevanto::interface
