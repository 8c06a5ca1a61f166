// Layered TIFFs written by another program and cut ones: a document laid out by Krita's
// batch export (which ends each channel's zlib stream with a sync flush) opens with the
// layers Krita's own OpenRaster export of the same document holds, and a file whose layer
// data is cut opens flat with a warning that says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

#include "base/testing/outside_tool.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "codecs/image.hpp"
#include "doc/model/layer.hpp"
#include "io/import.hpp"
#include "io/openraster/openraster.hpp"
#include "io/tiff/tiff_page.hpp"
#include "psd/tiff.hpp"
#include "raster/surface.hpp"

namespace brevanto::layered_tiff_peers_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::expected<io::ImportResult, io::IoError> open(const Bytes& b, std::string_view name) {
  return io::import(name, b, io::ImportOptions{100, io::interrupt::never()});
}

Bytes rgba8(const Layer& l, const Rect& r) {
  std::vector<std::array<std::uint8_t, 4>> px(static_cast<std::size_t>(r.width() * r.height()));
  l.content.get<LayerContent::Raster>().read_rgba8_into(r, px);
  Bytes out;
  for (const auto& p : px) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The pixel layers of a tree, bottom to top, groups walked into.
void leaves(const LayerList& list, std::vector<const Layer*>& out) {
  for (const Layer& l : list) {
    if (const auto* g = l.content.get_if<LayerContent::Group>()) leaves(g->children, out);
    else if (l.content.get_if<LayerContent::Raster>()) out.push_back(&l);
  }
}

// Krita's batch exports of `in` to each of `outs`, one after the other under one virtual X
// server in a process of their own (one server started, not one per export), each Krita
// with a home and a runtime folder of its own, so that no other Krita on the machine shares
// its settings or its instance lock; the settings make a TIFF export store the layers
// (zlib-compressed) beside the composite.
void krita_exports(const std::filesystem::path& home, const std::filesystem::path& in,
                   const std::vector<std::filesystem::path>& outs) {
  // The status is 0 only when every export ended well.
  std::string script;
  std::vector<std::string> args = {"/usr/bin/timeout", "300", "/usr/bin/xvfb-run", "-a", "/bin/sh", "-c", "", "sh",
                                   in.string()};
  for (std::size_t i = 0; i < outs.size(); ++i) {
    const std::filesystem::path each = home / ("export" + std::to_string(i));
    std::filesystem::create_directories(each / ".config");
    std::filesystem::create_directories(each / "run");
    std::filesystem::permissions(each / "run", std::filesystem::perms::owner_all);
    std::ofstream(each / ".config" / "kritarc")
        << "ExportConfiguration-image/tiff=<!DOCTYPE params><params version=\"1\">"
           "<param name=\"alpha\" type=\"bool\"><![CDATA[true]]></param>"
           "<param name=\"flatten\" type=\"bool\"><![CDATA[false]]></param>"
           "<param name=\"saveAsPhotoshop\" type=\"bool\"><![CDATA[true]]></param>"
           "<param name=\"compressiontype\" type=\"int\"><![CDATA[0]]></param>"
           "<param name=\"psdCompressionType\" type=\"int\"><![CDATA[1]]></param></params>\n";
    const std::string home_arg = "\"$" + std::to_string(2 + 2 * i) + "\"";
    const std::string out_arg = "\"$" + std::to_string(3 + 2 * i) + "\"";
    if (i > 0) script += " && ";
    script += "HOME=" + home_arg + " XDG_RUNTIME_DIR=" + home_arg + "/run /usr/bin/krita \"$1\" --export --export-filename " +
              out_arg;
    args.push_back(each.string());
    args.push_back(outs[i].string());
  }
  args[6] = script;
  const auto run = testing::run_tool(args, {.cwd = home,
                                            .errors = testing::ToolErrors::WithOutput,
                                            .env = std::vector<std::string>{"HOME=" + home.string(), "PATH=/usr/bin:/bin"}});
  ASSERT_EQ(run.status, 0) << run.out;
  for (const auto& out : outs) ASSERT_TRUE(std::filesystem::exists(out)) << run.out;
}

Bytes fixture(const char* name) {
  return testing::read_file_bytes<Bytes>(std::string(BREVANTO_IO_TEST_DATA) + "/" + name);
}

// Our own three-layer TIFF opens with its layers. Cut (by one byte, at 60 % inside the
// layer data, before the layer data starts) it says so, and where its layers cannot be
// read it opens flat with the warning that says that, never flat in silence (a save of the
// flat page over the file would lose the layers unannounced). Krita writes the image
// resources after the layer data: cut there, its file keeps the layers and says that the
// resources were not read.
TEST(LayeredTiffPeers, CutLayerDataIsNamedInAWarning) {
  const std::string cut =
      "TIFF layer data is cut off by the end of the file (the file is truncated or damaged); the layers may be "
      "incomplete";
  const std::string missing =
      "TIFF layer data lies past the end of the file (the file is truncated or damaged); the layers could not be "
      "read and the image was opened flattened";
  const std::string unreadable = "the PSD layer data could not be read (";
  const std::string resources =
      "TIFF image resources are cut off by the end of the file (the file is truncated or damaged); they were not read";
  Bytes before = fixture("small_layered.tif");
  before.resize(400);  // the layer data starts at 466
  struct Case {
    const char* file;
    Bytes bytes;
    std::size_t layers;
    std::vector<std::string> warnings;  // in order; an entry ending in "(" is a prefix
  };
  const Case cases[] = {
      {"small_layered.tif", fixture("small_layered.tif"), 3, {}},
      {"small_layered_cut1.tif", fixture("small_layered_cut1.tif"), 3, {cut}},
      {"small_layered_cut60.tif", fixture("small_layered_cut60.tif"), 1, {cut, unreadable}},
      {"cut before the layer data", before, 1, {missing}},
      {"layered_resources_after_layers.tif", fixture("layered_resources_after_layers.tif"), 3, {}},
      {"layered_resources_after_layers_cut1.tif", fixture("layered_resources_after_layers_cut1.tif"), 3, {resources}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_FALSE(c.bytes.empty());
    const auto r = open(c.bytes, "t.tif");
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->document.layers.size(), c.layers);
    // A cut file opens as a copy: Save asks for a name rather than writing over it.
    EXPECT_EQ(r->import_only, !c.warnings.empty());
    ASSERT_EQ(r->warnings.size(), c.warnings.size()) << ::testing::PrintToString(r->warnings);
    for (std::size_t i = 0; i < c.warnings.size(); ++i) {
      if (c.warnings[i].ends_with("(")) EXPECT_TRUE(r->warnings[i].starts_with(c.warnings[i])) << r->warnings[i];
      else EXPECT_EQ(r->warnings[i], c.warnings[i]);
    }
  }
}

// The layers of Krita's file cut in its image resources are those of the whole file, and
// those Krita itself reads from the whole file (exported by it to OpenRaster).
TEST(LayeredTiffPeers, KritasFileCutInItsResourcesKeepsItsLayers) {
  const auto whole = open(fixture("layered_resources_after_layers.tif"), "layered_resources_after_layers.tif");
  const auto cut = open(fixture("layered_resources_after_layers_cut1.tif"), "cut.tif");
  ASSERT_TRUE(whole.has_value()) << whole.error().message();
  ASSERT_TRUE(cut.has_value()) << cut.error().message();
  std::vector<const Layer*> a, b;
  leaves(whole->document.layers, a);
  leaves(cut->document.layers, b);
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 3u);
  const Rect all{0, 0, static_cast<std::int32_t>(whole->document.width), static_cast<std::int32_t>(whole->document.height)};
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i]->name, b[i]->name);
    EXPECT_EQ(rgba8(*a[i], all), rgba8(*b[i], all)) << a[i]->name;
  }
  if (!std::filesystem::exists("/usr/bin/krita") || !std::filesystem::exists("/usr/bin/xvfb-run"))
    BREVANTO_TOOL_MISSING() << "krita and xvfb-run are not installed";
  testing::TempDir dir("tiff-krita-cut");
  const auto in = dir.path / "in.tif";
  const Bytes bytes = fixture("layered_resources_after_layers.tif");
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_NO_FATAL_FAILURE(krita_exports(dir.path, in, {dir.path / "krita.ora"}));
  const auto ora = open(testing::read_file_bytes<Bytes>(dir.path / "krita.ora"), "krita.ora");
  ASSERT_TRUE(ora.has_value()) << ora.error().message();
  std::vector<const Layer*> k;
  leaves(ora->document.layers, k);
  ASSERT_EQ(k.size(), b.size());
  for (std::size_t i = 0; i < k.size(); ++i) {
    SCOPED_TRACE(k[i]->name);
    EXPECT_EQ(b[i]->name, k[i]->name);
    const Bytes pb = rgba8(*b[i], all), pk = rgba8(*k[i], all);
    int worst = 0;
    for (std::size_t n = 0; n < pb.size(); ++n) {
      if (pb[n | 3] == 0 && pk[n | 3] == 0) continue;  // colour under zero alpha
      worst = std::max(worst, std::abs(int(pb[n]) - int(pk[n])));
    }
    EXPECT_LE(worst, 1);
  }
}

// A layer whose channel data is short (the plane does not decode) would open empty: the
// page opens flat with the reason instead.
TEST(LayeredTiffPeers, AShortLayerPlaneOpensThePageFlatWithTheReason) {
  auto page = codecs::decode(fixture("small_layered.tif"));
  ASSERT_TRUE(page.has_value()) << page.error().message();
  ASSERT_TRUE(page->metadata.image_source_data.has_value());
  auto read = psd::ImageSourceData::from_bytes(*page->metadata.image_source_data);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  ASSERT_TRUE(read->data.layer_info.has_value());
  ASSERT_FALSE(read->data.layer_info->records.empty());
  psd::ChannelData& channel = read->data.layer_info->records.back().channels.front();
  ASSERT_GT(channel.data.size(), 2u);
  channel.data.resize(channel.data.size() / 2);
  auto written = read->data.to_bytes(true);
  ASSERT_TRUE(written.has_value()) << written.error().message();
  page->metadata.image_source_data = written->bytes;
  const auto r = io::tiff_page_to_document("short.tif", std::move(*page), 1);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->document.layers.size(), 1u);
  EXPECT_TRUE(r->import_only);
  ASSERT_EQ(r->warnings.size(), 1u);
  EXPECT_TRUE(r->warnings[0].starts_with("the PSD layer data could not be read (layer \"")) << r->warnings[0];
}

TEST(LayeredTiffPeers, KritasLayeredTiffOpensAsItsOpenRasterExport) {
  if (!std::filesystem::exists("/usr/bin/krita") || !std::filesystem::exists("/usr/bin/xvfb-run"))
    BREVANTO_TOOL_MISSING() << "krita and xvfb-run are not installed";
  // The two exports under one X server: about 20 s.
  constexpr std::uint32_t W = 24, H = 16;
  Document d = Document::create("k", W, H, ColorMode::Rgb, SampleType::U8);
  // Five layers: an opaque ground, gradients with partial alpha, a layer with an offset
  // and one mostly transparent.
  for (int n = 0; n < 5; ++n) {
    const Rect r = n == 3 ? Rect{5, 3, 19, 12} : Rect{0, 0, static_cast<std::int32_t>(W), static_cast<std::int32_t>(H)};
    Bytes px;
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        const std::uint8_t a = n == 0 ? 255 : n == 4 ? ((x + y) % 5 == 0 ? 200 : 0) : static_cast<std::uint8_t>(40 + 9 * x);
        px.insert(px.end(), {static_cast<std::uint8_t>(x * 10 + n * 40), static_cast<std::uint8_t>(y * 15 + n),
                             static_cast<std::uint8_t>(255 - 30 * n), a});
      }
    Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    s.write_interleaved(r, px);
    d.layers.push_back(Layer::create("L" + std::to_string(n), LayerContent(std::move(s))));
  }
  const auto ours = io::ora::export_(d);
  ASSERT_TRUE(ours.has_value());
  testing::TempDir dir("tiff-krita");
  const auto in = dir.path / "in.ora";
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(ours->bytes.data()), static_cast<std::streamsize>(ours->bytes.size()));
  ASSERT_NO_FATAL_FAILURE(krita_exports(dir.path, in, {dir.path / "krita.tif", dir.path / "krita.ora"}));

  const auto tiff = open(testing::read_file_bytes<Bytes>(dir.path / "krita.tif"), "krita.tif");
  ASSERT_TRUE(tiff.has_value()) << tiff.error().message();
  for (const std::string& w : tiff->warnings) ADD_FAILURE() << "warning: " << w;
  const auto ora = open(testing::read_file_bytes<Bytes>(dir.path / "krita.ora"), "krita.ora");
  ASSERT_TRUE(ora.has_value()) << ora.error().message();
  std::vector<const Layer*> a, b;
  leaves(tiff->document.layers, a);
  leaves(ora->document.layers, b);
  ASSERT_EQ(a.size(), 5u);
  ASSERT_EQ(b.size(), 5u);
  const Rect all{0, 0, static_cast<std::int32_t>(W), static_cast<std::int32_t>(H)};
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(b[i]->name);
    EXPECT_EQ(a[i]->name, b[i]->name);
    const Bytes pa = rgba8(*a[i], all), pb = rgba8(*b[i], all);
    ASSERT_EQ(pa.size(), pb.size());
    int worst = 0, set = 0;
    for (std::size_t k = 0; k < pa.size(); ++k) {
      // Colour under zero alpha is not kept by every writer.
      if (pb[k | 3] == 0 && pa[k | 3] == 0) continue;
      worst = std::max(worst, std::abs(int(pa[k]) - int(pb[k])));
      set += pb[k | 3] != 0;
    }
    EXPECT_LE(worst, 1);
    EXPECT_GT(set, 0) << "the OpenRaster export holds no pixel";
  }
}

}  // namespace
}  // namespace brevanto::layered_tiff_peers_test
