// The Layers panel's mask thumbnails: the modified clicks' commands (load as selection with
// its four operations, show gray or overlay, switch on and off) for each kind, the
// thumbnail hit test's 2-point margin, the vector mask's image (letterboxed, grey outside
// the shape and white inside) and its key, which follows the path, the feather and the
// canvas size.
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "interface/kit/mask_thumbs/mask_thumbs.hpp"
#include "interface/kit/thumbnails/thumbnails.hpp"
#include "ui/keys.hpp"

namespace brevanto::interface {
namespace mask_thumbs_test {

namespace mt = mask_thumbs_ui;
using K = mt::MaskKind;

vector::VectorMask box_mask(double x0, double y0, double x1, double y1) {
  vector::Subpath sp;
  sp.closed = true;
  for (const Point p : {Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}}) sp.knots.push_back({p, p, p, false});
  vector::VectorMask m;
  m.path.subpaths.push_back(sp);
  return m;
}

Layer masked(bool pixel, bool vec) {
  Layer l = Layer::raster("L", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  if (pixel) l.mask = LayerMask{};
  if (vec) l.vector_mask = box_mask(0, 0, 10, 10);
  return l;
}

std::string text(const std::optional<std::pair<std::string, json::Value>>& c) {
  return c ? c->first + " " + json::write_compact(c->second) : "none";
}

TEST(MaskThumbs, ModifiedClicksOnEachKind) {
  Layer l = masked(true, true);
  l.mask->enabled = false;
  const std::string id = std::to_string(l.id.value);
  const ui::Modifiers alt{.alt = true}, alt_shift{.alt = true, .shift = true}, shift{.shift = true};
  EXPECT_EQ(text(mt::click_command(l, K::Layer, alt)), R"(view.layerMask {"layer":)" + id + R"(,"mode":"toggleGray"})");
  EXPECT_EQ(text(mt::click_command(l, K::Layer, alt_shift)), R"(view.layerMask {"layer":)" + id + R"(,"mode":"toggleOverlay"})");
  EXPECT_EQ(text(mt::click_command(l, K::Layer, shift)), R"(layer.layerMask.enabled {"enabled":true,"layer":)" + id + "}")
      << "a disabled mask is switched on";
  EXPECT_EQ(text(mt::click_command(l, K::Vector, shift)), R"(layer.vectorMask.enabled {"enabled":false,"layer":)" + id + "}");
  EXPECT_EQ(text(mt::click_command(l, K::Vector, alt)), "none") << "Alt on a vector mask sends nothing";
  EXPECT_EQ(text(mt::click_command(l, K::Layer, ui::Modifiers{})), "none") << "a plain click is the row's";
  EXPECT_EQ(text(mt::click_command(l, K::Layer, ui::Modifiers{.alt = true, .ctrl = true})), "none");
  EXPECT_EQ(text(mt::click_command(masked(false, true), K::Layer, shift)), "none") << "a mask the layer lacks";
  struct Case {
    ui::Modifiers m;
    const char* op;
  };
  for (const Case& c : {Case{{.ctrl = true}, "new"}, Case{{.ctrl = true, .shift = true}, "add"},
                        Case{{.alt = true, .ctrl = true}, "subtract"}, Case{{.alt = true, .ctrl = true, .shift = true}, "intersect"}}) {
    EXPECT_EQ(json::write_compact(mt::load_params(l, K::Layer, c.m)),
              R"({"channel":"mask","layer":)" + id + R"(,"operation":")" + c.op + R"("})");
    EXPECT_EQ(json::write_compact(mt::load_params(l, K::Vector, c.m)),
              R"({"channel":"vectorMask","layer":)" + id + R"(,"operation":")" + c.op + R"("})");
  }
}

TEST(MaskThumbs, TheHitTestReachesTwoPointsOut) {
  const mt::Placed thumbs{{K::Layer, ui::Rect{{100, 10}, {124, 34}}}, {K::Vector, ui::Rect{{142, 10}, {166, 34}}}};
  EXPECT_EQ(mt::hit(thumbs, {98.0f, 20.0f}), K::Layer);
  EXPECT_EQ(mt::hit(thumbs, {97.5f, 20.0f}), K::None);
  EXPECT_EQ(mt::hit(thumbs, {168.0f, 36.0f}), K::Vector);
  EXPECT_EQ(mt::hit(thumbs, {130.0f, 20.0f}), K::None);
}

TEST(MaskThumbs, TheVectorMaskImageIsLetterboxedGreyAndWhite) {
  // The whole right half of a 2000 x 1000 canvas inside the shape.
  const vector::VectorMask m = box_mask(1000, 0, 2000, 1000);
  const thumbs::Image img = thumbs::render_vector_mask(m, 2000, 1000, 64);
  ASSERT_EQ(img.size(), 64u * 64u * 4u);
  auto at = [&](int x, int y) { return std::array<int, 4>{img[(y * 64 + x) * 4], img[(y * 64 + x) * 4 + 1],
                                                           img[(y * 64 + x) * 4 + 2], img[(y * 64 + x) * 4 + 3]}; };
  for (int y = 0; y < 64; ++y) {
    const bool canvas = y >= 16 && y < 48;
    EXPECT_EQ(at(5, y)[3], canvas ? 255 : 0) << y;
    EXPECT_EQ(at(60, y)[3], canvas ? 255 : 0) << y;
  }
  EXPECT_EQ(at(5, 30), (std::array<int, 4>{128, 128, 128, 255})) << "outside the shape: mid grey";
  EXPECT_EQ(at(60, 30), (std::array<int, 4>{255, 255, 255, 255})) << "inside: white";
  // A disabled mask draws as enabled.
  vector::VectorMask off = m;
  off.enabled = false;
  EXPECT_EQ(thumbs::render_vector_mask(off, 2000, 1000, 64), img);
}

TEST(MaskThumbs, TheVectorKeyFollowsPathFeatherAndCanvas) {
  const vector::VectorMask m = box_mask(0, 0, 10, 10);
  const std::uint64_t k = thumbs::vector_key(m, 100, 100);
  EXPECT_EQ(thumbs::vector_key(m, 100, 100), k);
  EXPECT_NE(thumbs::vector_key(m, 200, 100), k) << "the canvas size";
  EXPECT_NE(thumbs::vector_key(box_mask(0, 0, 10, 11), 100, 100), k);
  vector::VectorMask f = m;
  f.feather = 3.0f;
  EXPECT_NE(thumbs::vector_key(f, 100, 100), k) << "the feather changes the image";
  vector::VectorMask e = m;
  e.enabled = false;
  e.linked = false;
  EXPECT_EQ(thumbs::vector_key(e, 100, 100), k) << "the flags do not";
}

}  // namespace mask_thumbs_test
}  // namespace brevanto::interface
