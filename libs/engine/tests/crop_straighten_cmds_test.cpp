// Crop and Straighten Photos ("file.automate.cropAndStraightenPhotos") through dispatch: a
// scan drawn by ImageMagick opens "Scan copy 1" to "3" in row order, upright, opaque, with
// the source's profile and resolution, and the source's history untouched; a blank scan is
// refused and opens nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace crop_straighten_cmds_test {

using edit_checks::parsed;
using edit_checks::run;

// Passed to the dispatcher by both tests. It is also quoted inside the refusal text expected when
// no document is open, so the two must change together.
constexpr std::string_view kId = "file.automate.cropAndStraightenPhotos";
// The photo test checks that this file exists before `add_scan` runs it. The blank-scan test fills
// its document directly and needs no outside tool.
constexpr const char* kConvert = "/usr/bin/convert";

// A "Scan" document of the RGB pixels ImageMagick draws from `args`.
void add_scan(Session& s, const std::vector<std::string>& args, std::uint32_t w, std::uint32_t h) {
  testing::TempDir dir;
  const auto raw = dir.path / "scan.rgb";
  std::vector<std::string> argv{kConvert};
  argv.insert(argv.end(), args.begin(), args.end());
  // The "rgb:" format is headerless: three interleaved bytes per pixel at depth 8. The file does
  // not say how large the image is, so `w` and `h` must match the canvas that `args` asks for.
  argv.insert(argv.end(), {"-depth", "8", "rgb:" + raw.string()});
  // ASSERT macros return without a value, which is why this helper is void and hands its document
  // to the session instead of returning it.
  ASSERT_EQ(testing::run_tool(argv).status, 0);
  std::ifstream f(raw, std::ios::binary);
  // Widening `w` first makes the whole product std::size_t. An 800 by 640 scan takes 800 * 640 * 3
  // = 1,536,000 bytes.
  std::vector<unsigned char> bytes(std::size_t{w} * h * 3);
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Reading fewer bytes than asked for sets the stream's fail state, so a canvas smaller than `w`
  // by `h` stops here.
  ASSERT_TRUE(f);
  Document d = Document::with_background("Scan", w, h, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  // The resolution and profile are set so that the test can compare them with those of the opened
  // documents.
  d.resolution = 300;
  d.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  Surface& bg = *d.layers.front().content.get_if<LayerContent::Raster>();
  std::vector<float> px;
  const std::size_t n = bg.channels();
  // Bytes become floats from 0 to 1, so 0xc0 (192) becomes about 0.753. Alpha is added only for a
  // four-channel surface, which keeps `n` floats per pixel.
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
    for (int c = 0; c < 3; ++c) px.push_back(bytes[i * 3 + c] / 255.0f);
    if (n == 4) px.push_back(1.0f);
  }
  bg.write_region(Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, px);
  s.add_document(std::move(d));
}

// The parentheses keep the size, fill and rotation to this photo alone. Rotating enlarges the
// bounding box, and the white background makes its new corners blend into the scan: 240x160 turned
// by 10 degrees needs about 264x199. `at` places the top left of that larger box, not of the
// photo.
std::vector<std::string> photo(const char* size, const char* fill, const char* angle, const char* at) {
  return {"(", "-size", size, fill, "-background", "white", "-rotate", angle, ")", "-geometry", at, "-composite"};
}

TEST(CropStraightenCmds, AScanOpensOneUprightDocumentPerPhotoInRowOrder) {
  if (!std::filesystem::exists(kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  Session s;
  std::vector<std::string> args{"-size", "800x640", "xc:white"};
  // The first two photos start at y 50 and 70 and overlap vertically, so they form one row read
  // from left to right. The third starts at y 380, below both.
  for (const auto& p : {photo("240x160", "xc:#c02020", "10", "+50+50"), photo("200x150", "xc:#208040", "-4", "+460+70"),
                        photo("260x170", "xc:#2040c0", "0", "+100+380")})
    args.insert(args.end(), p.begin(), p.end());
  add_scan(s, args, 800, 640);
  // Taken before the command runs, because by the end the active document is another one.
  const auto source = s.active_state()->doc;
  const std::vector<std::string> history_before = s.active_state()->history.entries();
  const auto r = run(s, kId, parsed("{}"));
  ASSERT_TRUE(r) << r.error();
  const json::Array& photos = *r->find("photos")->if_array();
  ASSERT_EQ(photos.size(), 3u);
  ASSERT_EQ(s.docs.size(), 4u);
  struct Want {
    const char* name;
    std::uint32_t w, h;
    double angle;
    std::array<float, 3> colour;
  };
  const Want want[] = {{"Scan copy 1", 240, 160, 10, {0xc0 / 255.f, 0x20 / 255.f, 0x20 / 255.f}},
                       {"Scan copy 2", 200, 150, -4, {0x20 / 255.f, 0x80 / 255.f, 0x40 / 255.f}},
                       {"Scan copy 3", 260, 170, 0, {0x20 / 255.f, 0x40 / 255.f, 0xc0 / 255.f}}};
  for (std::size_t i = 0; i < 3; ++i) {
    const Document& d = *s.docs[i + 1].doc;
    EXPECT_EQ(d.name, want[i].name);
    // Size and angle are recovered from the pixels of a turned photo, so they are compared within
    // 2 pixels and half a degree.
    EXPECT_NEAR(double(d.width), want[i].w, 2.0) << i;
    EXPECT_NEAR(double(d.height), want[i].h, 2.0) << i;
    EXPECT_EQ(d.resolution, 300.0f);
    EXPECT_EQ(d.icc_profile, source->icc_profile);
    EXPECT_NEAR(photos[i].find("angle")->if_number()->as_f64(), want[i].angle, 0.5) << i;
    // The reported number is the index in `s.docs`. The source holds 0, so photo 0 reports 1.
    EXPECT_EQ(*photos[i].find("document"), json::Value(std::uint64_t{i + 1}));
    ASSERT_EQ(d.layers.size(), 1u);
    EXPECT_EQ(d.layers.front().name, "Background");
    // Upright and opaque: the centre and a point near each corner carry the photo's colour.
    const Surface& px = *d.layers.front().content.get_if<LayerContent::Raster>();
    // `width - 5` lies four pixels in from the last column, mirroring the 4 at the other end.
    // White left over from the scan at these points would fail the colour check.
    for (auto [x, y] : {std::pair{d.width / 2, d.height / 2}, std::pair{4u, 4u}, std::pair{d.width - 5, d.height - 5}}) {
      const auto c = px.rgba(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], want[i].colour[k], 0.02) << i << " " << x << "," << y;
      EXPECT_EQ(c[3], 1.0f);
    }
  }
  // The source and its history are as they were; the last new document is active.
  EXPECT_EQ(s.docs[0].doc, source);
  EXPECT_EQ(s.docs[0].history.entries(), history_before);
  EXPECT_EQ(s.active_state()->doc->name, "Scan copy 3");
}

TEST(CropStraightenCmds, ABlankScanIsRefusedAndOpensNothing) {
  Session s;
  s.add_document(Document::with_background("Blank", 300, 200, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {1, 1, 1, 0}, 1}));
  EXPECT_EQ(edit_checks::refused(s, kId, parsed("{}")), "no photos found on a uniform background");
  EXPECT_EQ(s.docs.size(), 1u);
  // A session without documents is refused by the command's availability check, so the message
  // differs from the handler's own refusal above.
  Session none;
  EXPECT_EQ(edit_checks::refused(none, kId, parsed("{}")),
            "command `file.automate.cropAndStraightenPhotos` is not available right now: no document open");
}

}  // namespace crop_straighten_cmds_test
}  // namespace brevanto
