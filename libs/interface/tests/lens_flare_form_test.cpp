// The Lens Flare form's centre preview: the preview keeps the document's shape, a click gives
// the document point under it as fractions of the area the filter works on (the selection's
// bounds, else the canvas), limited to 0..1 and rounded as the form's fields are, and the
// cross is drawn where the centre lies.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "interface/dialogs/filter/flare_centre.hpp"
#include "raster/surface.hpp"

namespace brevanto::interface {
namespace {

using flare_centre::centre_at;
using flare_centre::mark_at;
using flare_centre::pad_rect;

TEST(FlareCentre, ThePreviewKeepsTheDocumentsShape) {
  struct Case {
    std::uint32_t w, h;
    float pw, ph;
  };
  const Case cases[] = {
      {3000, 2000, 240.0f, 160.0f},  // the pad's own shape
      {900, 300, 240.0f, 80.0f},     // wide: the width decides
      {100, 400, 40.0f, 160.0f},     // tall: the height decides
      {10, 10, 160.0f, 160.0f},      // small documents are enlarged
      {100000, 1, 240.0f, 1.0f},     // at least one point each way
      {0, 0, 160.0f, 160.0f},        // no size: counted as 1 x 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const ui::Rect r = pad_rect({10.0f, 20.0f}, c.w, c.h);
    EXPECT_FLOAT_EQ(r.min.x, 10.0f);
    EXPECT_FLOAT_EQ(r.min.y, 20.0f);
    EXPECT_FLOAT_EQ(r.width(), c.pw);
    EXPECT_FLOAT_EQ(r.height(), c.ph);
  }
}

TEST(FlareCentre, AClickGivesTheFractionOfTheFilteredArea) {
  // A 300 x 200 document shown 240 x 160 (0.8 points a pixel) at (100, 50).
  const ui::Rect pad = pad_rect({100.0f, 50.0f}, 300, 200);
  ASSERT_FLOAT_EQ(pad.width(), 240.0f);
  const Rect canvas{0, 0, 300, 200}, selection{150, 100, 250, 200};
  struct Case {
    const char* what;
    Rect area;
    ui::Vec2 at;
    std::array<double, 2> want;
  };
  const Case cases[] = {
      {"the middle", canvas, {220.0f, 130.0f}, {0.5, 0.5}},
      {"the top-left corner", canvas, {100.0f, 50.0f}, {0.0, 0.0}},
      {"a quarter across, three quarters down", canvas, {160.0f, 170.0f}, {0.25, 0.75}},
      {"rounded to two decimals", canvas, {101.0f, 51.0f}, {0.0, 0.01}},  // 1.25 / 300, 1.25 / 200
      {"left of the preview: on the edge", canvas, {40.0f, 130.0f}, {0.0, 0.5}},
      {"below and right of it: on the far edges", canvas, {400.0f, 400.0f}, {1.0, 1.0}},
      // Within the selection's bounds the fractions are the selection's.
      {"the selection's middle", selection, {260.0f, 170.0f}, {0.5, 0.5}},
      {"the canvas middle lies at the selection's corner", selection, {220.0f, 130.0f}, {0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::array<double, 2> got = centre_at(pad, 300, 200, c.area, c.at);
    EXPECT_DOUBLE_EQ(got[0], c.want[0]);
    EXPECT_DOUBLE_EQ(got[1], c.want[1]);
    // The cross of a centre inside the preview lies under the click that set it, within the
    // rounding of one hundredth of the area.
    const ui::Vec2 mark = mark_at(pad, 300, 200, c.area, got[0], got[1]);
    if (pad.contains(c.at) && c.area == canvas) {
      EXPECT_NEAR(mark.x, c.at.x, 0.01 * 240.0);
      EXPECT_NEAR(mark.y, c.at.y, 0.01 * 160.0);
    }
  }
  // A not-finite pointer gives the area's corner rather than a not-finite centre.
  const std::array<double, 2> nan = centre_at(pad, 300, 200, canvas, {std::nanf(""), std::nanf("")});
  EXPECT_TRUE(std::isfinite(nan[0]) && std::isfinite(nan[1]));
}

TEST(FlareCentre, TheAreaIsTheSelectionsBoundsElseTheCanvas) {
  Document doc = Document::create("flare", 64, 48, ColorMode::Rgb, SampleType::U8);
  EXPECT_EQ(flare_centre::flare_area(doc), (Rect{0, 0, 64, 48}));
  Surface sel{PixelFormat{ColorMode::Grayscale, SampleType::U8, false}};
  doc.selection = sel;
  EXPECT_EQ(flare_centre::flare_area(doc), (Rect{0, 0, 64, 48})) << "an empty selection counts as none";
  const std::vector<float> on{1.0f};
  sel.write_pixel(8, 4, std::span<const float>(on));
  sel.write_pixel(19, 29, std::span<const float>(on));
  doc.selection = sel;
  EXPECT_EQ(flare_centre::flare_area(doc), (Rect{8, 4, 20, 30}));
}

}  // namespace
}  // namespace brevanto::interface
