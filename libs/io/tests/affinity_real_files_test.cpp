// The .af* documents saved by the application that makes them open with their content drawn: the
// groups' shapes and curves and the raster layers, placed as the document's embedded
// preview (the application's own rendering) shows them. The files and their sources are
// listed in data/SOURCES.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "cms/icc/profile.hpp"
#include "codecs/decode.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/model/layer.hpp"
#include "io/affinity/affinity_import.hpp"
#include "io/export.hpp"
#include "io/import.hpp"

namespace brevanto {
namespace affinity_real_files_test {

using Bytes = std::vector<std::uint8_t>;

Bytes read(const char* name) {
  std::ifstream in(std::string(BREVANTO_IO_TEST_DATA) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Rgba {
  std::uint32_t width = 0, height = 0;
  std::vector<double> px;  // premultiplied, 0..1
};

Rgba premultiplied(const std::vector<std::uint8_t>& rgba8, std::uint32_t w, std::uint32_t h) {
  Rgba out{w, h, std::vector<double>(rgba8.size())};
  for (std::size_t i = 0; i < rgba8.size(); i += 4) {
    const double a = rgba8[i + 3] / 255.0;
    for (int c = 0; c < 3; ++c) out.px[i + c] = rgba8[i + c] / 255.0 * a;
    out.px[i + 3] = a;
  }
  return out;
}

// An area-average resampling of premultiplied pixels to w x h.
Rgba resampled(const Rgba& in, std::uint32_t w, std::uint32_t h) {
  Rgba out{w, h, std::vector<double>(std::size_t{w} * h * 4, 0.0)};
  const double sx = double(in.width) / w, sy = double(in.height) / h;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      double acc[4] = {0, 0, 0, 0}, total = 0;
      const double x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
      for (auto iy = static_cast<std::uint32_t>(y0); iy < std::min<double>(std::ceil(y1), in.height); ++iy)
        for (auto ix = static_cast<std::uint32_t>(x0); ix < std::min<double>(std::ceil(x1), in.width); ++ix) {
          const double wgt = (std::min<double>(ix + 1, x1) - std::max<double>(ix, x0)) *
                             (std::min<double>(iy + 1, y1) - std::max<double>(iy, y0));
          for (int c = 0; c < 4; ++c) acc[c] += wgt * in.px[(std::size_t{iy} * in.width + ix) * 4 + c];
          total += wgt;
        }
      for (int c = 0; c < 4; ++c) out.px[(std::size_t{y} * w + x) * 4 + c] = acc[c] / total;
    }
  return out;
}

// The document's rendering and its embedded preview at the document's size.
struct Compared {
  Rgba mine, theirs;
  std::vector<std::string> warnings;
};
Compared compare(const char* name) {
  const Bytes bytes = read(name);
  Compared out;
  const auto r = io::import(name, bytes, io::ImportOptions{100, io::interrupt::never()});
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  if (!r) return out;
  EXPECT_FALSE(r->preview_only);
  out.warnings = r->warnings;
  const io::affinity::Reader* reader = io::affinity::reader();
  EXPECT_NE(reader, nullptr);
  if (reader == nullptr) return out;
  const auto preview = reader->preview(bytes);
  EXPECT_TRUE(preview) << (preview ? "" : preview.error());
  if (!preview) return out;
  const auto image = codecs::decode(preview->png);
  EXPECT_TRUE(image);
  if (!image) return out;
  const auto doc = std::make_shared<const Document>(r->document);
  const auto mine = thumbnail(doc, std::max(doc->width, doc->height));
  EXPECT_TRUE(mine);
  if (!mine) return out;
  out.mine = premultiplied(mine->bytes, mine->width, mine->height);
  out.theirs = resampled(premultiplied(image->to_rgba8(), image->width, image->height), mine->width, mine->height);
  return out;
}

struct Difference {
  double mean = 0;       // in 1/255
  double far_share = 0;  // the share of samples more than 64/255 apart
};
// Colour over white (channels 0..2) or coverage (channel 3 alone).
Difference difference(const Compared& c, bool coverage_only) {
  Difference d;
  std::size_t n = 0, far = 0;
  for (std::size_t i = 0; i < c.mine.px.size(); i += 4) {
    for (int ch = coverage_only ? 3 : 0; ch < (coverage_only ? 4 : 3); ++ch) {
      const auto over_white = [&](const std::vector<double>& p) { return ch == 3 ? p[i + 3] : p[i + ch] + (1 - p[i + 3]); };
      const double diff = std::fabs(over_white(c.mine.px) - over_white(c.theirs.px)) * 255.0;
      d.mean += diff;
      far += diff > 64;
      ++n;
    }
  }
  d.mean /= std::max<std::size_t>(n, 1);
  d.far_share = double(far) / std::max<std::size_t>(n, 1);
  return d;
}

// Curves in nested groups: the mug drawn where the preview shows it, in its colours.
TEST(AfFileRealFiles, DesignDocumentDrawsItsCurvesAsThePreviewShows) {
  const Compared c = compare("beerpay_logo.afdesign");
  ASSERT_EQ(c.mine.px.size(), c.theirs.px.size());
  ASSERT_FALSE(c.mine.px.empty());
  const Difference d = difference(c, false);
  EXPECT_LT(d.mean, 1.5);
  EXPECT_LT(d.far_share, 0.005);
}

// Raster layers in groups, each group recoloured by an adjustment layer: drawn where the
// preview shows them and in its colours, the two recolouring adjustments imported as
// colourizing Hue/Saturation layers and no layer left unread.
TEST(AfFileRealFiles, PhotoDocumentDrawsItsRecolouredRasterLayersAsThePreviewShows) {
  const Compared c = compare("codeandcats_logo.afphoto");
  ASSERT_EQ(c.mine.px.size(), c.theirs.px.size());
  ASSERT_FALSE(c.mine.px.empty());
  for (const std::string& w : c.warnings) EXPECT_EQ(w.find("adjustment layers"), std::string::npos) << w;
  const Difference coverage = difference(c, true);
  EXPECT_LT(coverage.mean, 1.5);
  EXPECT_LT(coverage.far_share, 0.005);
  const Difference colour = difference(c, false);
  EXPECT_LT(colour.mean, 1.5);
  EXPECT_LT(colour.far_share, 0.005);

  const Bytes bytes = read("codeandcats_logo.afphoto");
  const auto r = io::import("codeandcats_logo.afphoto", bytes, io::ImportOptions{100, io::interrupt::never()});
  ASSERT_TRUE(r);
  std::vector<const adjust::HueSaturation*> found;
  const auto walk = [&](const auto& self, const LayerList& layers) -> void {
    for (const Layer& l : layers) {
      if (const auto* a = l.content.get_if<Adjustment>())
        if (const auto* hs = std::get_if<adjust::HueSaturation>(&a->value)) {
          found.push_back(hs);
          EXPECT_TRUE(l.mask);  // the adjustment's own bitmap
        }
      if (const auto* g = l.content.get_if<LayerContent::Group>()) self(self, g->children);
    }
  };
  walk(walk, r->document.layers);
  ASSERT_EQ(found.size(), 2u);
  for (const adjust::HueSaturation* hs : found) {
    EXPECT_TRUE(hs->colorize);
    EXPECT_NEAR(hs->hue, 204.0f, 0.01f);  // the file's 0.566667 of a turn
    EXPECT_FLOAT_EQ(hs->saturation, 100.0f);
    EXPECT_FLOAT_EQ(hs->lightness, 0.0f);
  }
}

// A document whose RGB values are in a wide-gamut profile of its own (DCI-P3 here) keeps
// it: shown in sRGB (a BMP export converts to it), its full-canvas fill is the preview's
// (0, 112, 123), not the (38, 125, 135) its values give when taken as sRGB, and the whole
// picture is the preview's.
TEST(AfFileRealFiles, PhotoDocumentColoursAreInItsOwnProfile) {
  const Bytes bytes = read("affinity_photo_icon.afphoto");
  const auto r = io::import("affinity_photo_icon.afphoto", bytes, io::ImportOptions{100, io::interrupt::never()});
  ASSERT_TRUE(r) << r.error().message();
  for (const std::string& w : r->warnings) EXPECT_EQ(w.find("colour profile"), std::string::npos) << w;
  ASSERT_TRUE(r->document.icc_profile);
  const auto profile = profile::Profile::parse(*r->document.icc_profile);
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->color_space.kind, profile::ColorSpace::Kind::Rgb);

  const auto bmp = io::export_(r->document, "a.bmp", {});
  ASSERT_TRUE(bmp) << bmp.error().message();
  const auto shown = codecs::decode(bmp->bytes);
  ASSERT_TRUE(shown) << shown.error().message();
  const io::affinity::Reader* reader = io::affinity::reader();
  ASSERT_NE(reader, nullptr);
  const auto preview = reader->preview(bytes);
  ASSERT_TRUE(preview) << preview.error();
  const auto image = codecs::decode(preview->png);
  ASSERT_TRUE(image);
  Compared c;
  c.mine = premultiplied(shown->to_rgba8(), shown->width, shown->height);
  c.theirs = resampled(premultiplied(image->to_rgba8(), image->width, image->height), shown->width, shown->height);
  const Difference d = difference(c, false);
  EXPECT_LT(d.mean, 1.5);
  EXPECT_LT(d.far_share, 0.005);

  // The fill: the preview's commonest colour, and ours at the same pixels.
  std::map<std::array<int, 3>, int> counts;
  const std::vector<std::uint8_t> theirs = image->to_rgba8();
  for (std::size_t i = 0; i < theirs.size(); i += 4)
    if (theirs[i + 3] == 255) ++counts[{theirs[i], theirs[i + 1], theirs[i + 2]}];
  ASSERT_FALSE(counts.empty());
  const auto fill = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  EXPECT_EQ(fill->first, (std::array<int, 3>{0, 112, 123}));
  // Where the preview shows the fill, ours does too (within 2/255), but at the few pixels
  // beside other shapes' edges, which the two renderings place a little apart.
  std::size_t checked = 0, apart = 0;
  double sum[3] = {0, 0, 0};
  for (std::size_t i = 0; i < c.mine.px.size(); i += 4) {
    const auto near = [&](int ch) { return std::fabs(c.theirs.px[i + ch] * 255 - fill->first[ch]) < 0.5; };
    if (!(c.theirs.px[i + 3] > 0.999 && near(0) && near(1) && near(2))) continue;
    bool off = false;
    for (int ch = 0; ch < 3; ++ch) {
      sum[ch] += c.mine.px[i + ch] * 255;
      off = off || std::fabs(c.mine.px[i + ch] * 255 - fill->first[ch]) > 2.0;
    }
    apart += off;
    ++checked;
  }
  ASSERT_GT(checked, c.mine.px.size() / 16);
  for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(sum[ch] / double(checked), fill->first[ch], 1.0) << "channel " << ch;
  EXPECT_LT(double(apart) / double(checked), 0.01);
}

}  // namespace affinity_real_files_test
}  // namespace brevanto
