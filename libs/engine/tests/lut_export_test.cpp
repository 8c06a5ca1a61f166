// Color Lookup Tables export through dispatch: the .cube text (header, order, number form),
// the parameter checks, and a Curves and an Invert layer baked at size 33 whose table, applied
// to an image by an independent trilinear evaluation in Python, matches the document's own
// composite within 2 levels.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "compose/core/renderer.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace lut_export_test {

namespace fs = std::filesystem;
using edit_checks::parsed;
using edit_checks::run;

constexpr const char* kPython = "/usr/bin/python3";
constexpr std::int32_t kW = 24, kH = 16;

// The middle point lifts 0.25 to 0.55, a strong bend, so a table that missed this layer would be
// far outside the tolerance of the comparison.
Layer curves_layer() {
  adjust::Curves c;
  c.master = {{0.0f, 0.0f}, {0.25f, 0.55f}, {1.0f, 1.0f}};
  return Layer::create("Curves", LayerContent(Adjustment(c)));
}

// A picture of varied colours, 8-bit values as stored.
Document picture(std::vector<std::uint8_t>& rgb) {
  // The name has double quotes and an extension because the default title is made from it: the
  // tests expect `look 'one'`, with ".psd" dropped and the quotes turned into single ones that can
  // stand inside the quoted TITLE.
  Document d = Document::create("look \"one\".psd", kW, kH, ColorMode::Rgb, SampleType::U8);
  const PixelFormat f = layer_builders::kRgba8;
  Layer base = Layer::raster("base", f);
  std::vector<float> px;
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) {
      const std::uint8_t r = static_cast<std::uint8_t>((x * 37 + y * 11) % 256);
      const std::uint8_t g = static_cast<std::uint8_t>((y * 53 + x * 5) % 256);
      const std::uint8_t b = static_cast<std::uint8_t>((x * y * 7 + 90) % 256);
      // The same values go to `rgb` as bytes for the script and to `px` as fractions of 255 for
      // the layer, so both sides start from identical colours. Values are appended, so the caller
      // must pass an empty vector.
      for (std::uint8_t v : {r, g, b}) {
        rgb.push_back(v);
        px.push_back(v / 255.0f);
      }
      px.push_back(1.0f);
    }
  layer_builders::pixels_of(base).write_region({0, 0, kW, kH}, px);
  d.layers.push_back(std::move(base));
  return d;
}

// A line break at the end of the text adds no empty last line, so the count for a table is its
// header lines plus its entries.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Compares two routes to the same picture: the exported table applied to the raw pixels in Python,
// and the document's own render with both adjustment layers in place.
TEST(ColorLookupTables, CurvesAndInvertMatchTheCompositeThroughTrilinear) {
  if (!fs::exists(kPython)) BREVANTO_TOOL_MISSING() << "python3 is needed";
  std::vector<std::uint8_t> rgb;
  Document d = picture(rgb);
  d.layers.push_back(curves_layer());
  Layer invert = layer_builders::invert_layer();
  // A partial opacity has to be baked into the entries too; a table built at full strength would
  // miss the composite.
  invert.opacity = 0.7f;
  d.layers.push_back(invert);
  // Copied before `d` is moved into the session, because the composite is rendered from this copy
  // later.
  const Document original = d;
  Session s;
  s.add_document(std::move(d));
  auto r = run(s, "file.export.colorLookupTables", parsed(R"({"size":33})"));
  ASSERT_TRUE(r) << r.error();
  // The pixel layer is not counted, so the two are Curves and Invert.
  EXPECT_EQ(*r->find("layerCount")->if_number(), json::Number::from_u64(2));
  const std::string cube = *r->find("cube")->if_string();
  // Five header lines and 33 * 33 * 33 = 35937 entries.
  EXPECT_EQ(lines(cube).size(), 5u + 33u * 33u * 33u);
  EXPECT_TRUE(cube.starts_with("TITLE \"look 'one'\"\n# Created by Brevanto\nLUT_3D_SIZE 33\nDOMAIN_MIN 0.0 0.0 0.0\nDOMAIN_MAX 1.0 1.0 1.0\n"));

  testing::TempDir dir("brevanto-lut");
  std::ofstream(dir.path / "t.cube", std::ios::binary) << cube;
  std::ofstream(dir.path / "img.rgb", std::ios::binary).write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  // The standard .cube evaluation: red fastest, trilinear between the eight nodes.
  const std::string script = R"(
import sys
lines = [l.split() for l in open(sys.argv[1]) if l.strip() and l[0] in '0123456789.-']
n = round(len(lines) ** (1/3))
t = [tuple(map(float, l)) for l in lines]
img = open(sys.argv[2], 'rb').read()
out = []
for i in range(0, len(img), 3):
    c = [v / 255.0 * (n - 1) for v in img[i:i+3]]
    lo = [min(int(v), n - 2) for v in c]
    f = [c[k] - lo[k] for k in range(3)]
    acc = [0.0, 0.0, 0.0]
    for db in (0, 1):
        for dg in (0, 1):
            for dr in (0, 1):
                w = (f[0] if dr else 1 - f[0]) * (f[1] if dg else 1 - f[1]) * (f[2] if db else 1 - f[2])
                e = t[(lo[0] + dr) + (lo[1] + dg) * n + (lo[2] + db) * n * n]
                for k in range(3):
                    acc[k] += w * e[k]
    out.append(' '.join('%.6f' % v for v in acc))
print('\n'.join(out))
)";
  std::ofstream(dir.path / "apply.py") << script;
  const auto applied = testing::run_tool({kPython, (dir.path / "apply.py").string(), (dir.path / "t.cube").string(),
                                          (dir.path / "img.rgb").string()});
  ASSERT_EQ(applied.status, 0);
  const std::vector<std::string> got = lines(applied.out);
  // One output line per pixel, 384 in all. This is asserted because the loop below indexes the
  // composite by line number.
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kW * kH));
  auto composite = render_tiled(std::make_shared<const Document>(original), {0, 0, kW, kH}, 256);
  ASSERT_TRUE(composite);
  float worst = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    std::istringstream in(got[i]);
    for (int k = 0; k < 3; ++k) {
      float v = 0;
      in >> v;
      // The difference is scaled to 8-bit levels before the maximum is taken.
      worst = std::max(worst, std::abs(v - composite->pixels[i][k]) * 255.0f);
    }
  }
  // Table nodes are 255 / 32, about 8 levels, apart, and colours between them are interpolated, so
  // a bent curve is met closely but not exactly.
  EXPECT_LE(worst, 2.0f);
}

// At size 2 the table holds just the eight corners of the colour cube, few enough to compare the
// whole text byte for byte.
TEST(ColorLookupTables, IdentityAtSizeTwoAndMasksOmitted) {
  Session s;
  std::vector<std::uint8_t> rgb;
  Document d = picture(rgb);
  Layer neutral = Layer::create("Neutral", LayerContent(Adjustment(adjust::Curves{})));
  d.layers.push_back(neutral);
  Layer masked = layer_builders::invert_layer();
  LayerMask half;
  // The mask and the clipping flag depend on position or on another layer, which a colour table
  // cannot express, so the export is expected to leave them out.
  half.surface.fill_rect({0, 0, kW / 2, kH}, std::vector<float>{1.0f});
  masked.mask = half;
  masked.clipped = true;
  d.layers.push_back(masked);
  s.add_document(std::move(d));
  // The ids come from the document held by the session, with the picture at index 0, the neutral
  // Curves at 1 and the Invert at 2.
  const LayerId neutral_id = s.active_state()->doc->layers[1].id;
  const LayerId invert_id = s.active_state()->doc->layers[2].id;
  auto r = run(s, "file.export.colorLookupTables",
               parsed(R"({"size":2,"title":"id","layers":[)" + std::to_string(neutral_id.value) + "]}"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r->find("cube")->if_string(),
            "TITLE \"id\"\n# Created by Brevanto\nLUT_3D_SIZE 2\nDOMAIN_MIN 0.0 0.0 0.0\nDOMAIN_MAX 1.0 1.0 1.0\n"
            "0.000000 0.000000 0.000000\n1.000000 0.000000 0.000000\n0.000000 1.000000 0.000000\n"
            "1.000000 1.000000 0.000000\n0.000000 0.000000 1.000000\n1.000000 0.000000 1.000000\n"
            "0.000000 1.000000 1.000000\n1.000000 1.000000 1.000000\n");
  // The masked, clipped Invert still inverts every entry; listed top first, exported bottom first.
  auto both = run(s, "file.export.colorLookupTables",
                  parsed(R"({"size":2,"layers":[)" + std::to_string(invert_id.value) + "," +
                         std::to_string(neutral_id.value) + "]}"));
  ASSERT_TRUE(both) << both.error();
  // Entries start at index 5, after the header. The first is black and must come out white; index
  // 12 is the eighth and last, white turned to black.
  const std::vector<std::string> l = lines(*both->find("cube")->if_string());
  EXPECT_EQ(l[0], "TITLE \"look 'one'\"");
  EXPECT_EQ(l[5], "1.000000 1.000000 1.000000");
  EXPECT_EQ(l[12], "0.000000 0.000000 0.000000");
  // Written to a file: the same bytes.
  testing::TempDir dir("brevanto-lut-file");
  // The folder "sub" is not created here, so the export has to create it before it can write the
  // file.
  const fs::path out = dir.path / "sub" / "look.cube";
  // Without "layers" the export takes both visible adjustment layers, the same two as above, which
  // is why the file can be compared with the earlier text. With "path" the reply gives the path in
  // place of the table.
  auto written = run(s, "file.export.colorLookupTables",
                     parsed(R"({"size":2,"path":)" + json::write_compact(json::Value(out.string())) + "}"));
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(json::write_compact(*written), R"({"layerCount":2,"path":)" + json::write_compact(json::Value(out.string())) + R"(,"size":2})");
  std::ifstream in(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), *both->find("cube")->if_string());
}

// The rows are checked against complete messages, and each has to fail on its own parameters,
// since the session's document does have a layer that can be exported.
TEST(ColorLookupTables, Refusals) {
  std::vector<std::uint8_t> rgb;
  Document d = picture(rgb);
  Layer hidden = curves_layer();
  hidden.visible = false;
  d.layers.push_back(hidden);
  {
    // At this point the only adjustment layer is hidden, so the command is refused as unavailable,
    // with a different message from the parameter errors below.
    Session only_hidden;
    only_hidden.add_document(d);
    auto off = run(only_hidden, "file.export.colorLookupTables");
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error(),
              "command `file.export.colorLookupTables` is not available right now: the document has no visible adjustment layers to export");
  }
  d.layers.push_back(layer_builders::invert_layer());
  d.layers.push_back(layer_builders::group("g", {layer_builders::invert_layer()}));
  const Document& doc = d;
  const std::string base = std::to_string(doc.layers[0].id.value);
  const std::string hid = std::to_string(doc.layers[1].id.value);
  const std::string inv = std::to_string(doc.layers[2].id.value);
  // The child of the group is addressed by its own id: it exists and is an Invert, so being nested
  // is the reason it is refused.
  const std::string nested = std::to_string(doc.layers[3].content.get<LayerContent::Group>().children[0].id.value);
  Session s;
  s.add_document(d);
  const std::string bad = "invalid parameters for `file.export.colorLookupTables`: ";
  // The full error is stored because not every row has the common prefix: an unknown layer id is
  // reported without it.
  struct Row {
    std::string params, error;
  };
  // The form of a number counts: 33.0 and -3 fail as not being integers, while 1 and 130 are
  // integers just outside 2..129. For "layers" the key's presence counts, so even a null value
  // clashes with scope=selected and is refused as not an array.
  const std::vector<Row> rows{
      {R"({"size":33.0})", bad + "size must be an integer"},
      {R"({"size":"33"})", bad + "size must be an integer"},
      {R"({"size":-3})", bad + "size must be an integer"},
      {R"({"size":1})", bad + "size must be 2..=129"},
      {R"({"size":130})", bad + "size must be 2..=129"},
      {R"({"scope":"some"})", bad + "scope must be all or selected"},
      {R"({"scope":"selected","layers":null})", bad + "use either layers or scope=selected, not both"},
      {R"({"layers":5})", bad + "layers must be an array of layer IDs"},
      {R"({"layers":null})", bad + "layers must be an array of layer IDs"},
      {R"({"layers":[-1]})", bad + "layer IDs must be unsigned integers"},
      {R"({"layers":[]})", bad + "select at least one adjustment layer"},
      {R"({"layers":[)" + inv + "," + inv + "]}", bad + "duplicate layer id " + inv},
      {R"({"layers":[999999999]})", "no such layer 999999999"},
      {R"({"layers":[)" + base + "]}", bad + "layer " + base + " is not an adjustment layer"},
      {R"({"layers":[)" + hid + "]}", bad + "layer " + hid + " is hidden"},
      {R"({"layers":[)" + nested + "]}", bad + "layer " + nested + " is nested in a group; export top-level adjustment layers"},
  };
  for (const Row& row : rows) {
    auto r = run(s, "file.export.colorLookupTables", parsed(row.params));
    ASSERT_FALSE(r) << row.params;
    EXPECT_EQ(r.error(), row.error) << row.params;
  }
  // Unlike "layers", a null "size" or "scope" is taken as left out. The count is 1 because the
  // hidden Curves and the Invert inside the group are passed over, leaving the top-level Invert.
  auto fine = run(s, "file.export.colorLookupTables", parsed(R"({"size":null,"scope":null})"));
  ASSERT_TRUE(fine) << fine.error();
  EXPECT_EQ(json::write_compact(*fine->find("layerCount")), "1");
}

}  // namespace lut_export_test
}  // namespace brevanto
