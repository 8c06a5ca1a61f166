// Web settings read from parameters and written back, the web optimiser's formats (GIF and
// PNG-8 read back by ImageMagick and by our own decoder), its colour reduction, the export
// copy of a document, the Save for Web command with its slice page, and the print layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "algo/quantize/quantize.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "engine/commands/print/print_layout.hpp"
#include "engine/commands/print/print_pdf.hpp"
#include "doc/annex/slices.hpp"
#include "engine/commands/print/print_cmds.hpp"
#include "engine/commands/image_assets/web_cmds.hpp"
#include "engine/commands/image_assets/web_document.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "engine/commands/image_assets/web_optimize.hpp"
#include "engine/commands/image_assets/web_settings.hpp"

namespace brevanto {
namespace {

using web_cmds::WebDither;
using web_cmds::WebFormat;
using web_cmds::WebSettings;

// Bad JSON is reported as a non-fatal failure with the text itself, and a null value comes back,
// so the calling test runs on with what the reader makes of null instead of reading an empty
// result.
json::Value web_test_params(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

// Checks the defaults first, because the table below leans on them: a value that is ignored is
// recognised by its default still being there. Null, an array and an empty object must each give
// exactly the defaults, so parameters that are not an object count as none given. The second
// argument of from_params is the command name that error messages quote.
TEST(WebSettingsTest, ParametersReadAsTheTableSays) {
  const WebSettings d;
  EXPECT_EQ(d.format, WebFormat::Png24);
  EXPECT_EQ(d.palette, quantize::PaletteKind::Selective);
  EXPECT_EQ(d.colors, 256u);
  EXPECT_EQ(d.quality, 60);
  EXPECT_FLOAT_EQ(d.dither_amount, 0.88f);
  EXPECT_EQ(*WebSettings::from_params(json::Value(), "x"), d);
  EXPECT_EQ(*WebSettings::from_params(web_test_params("[1,2]"), "x"), d);
  EXPECT_EQ(*WebSettings::from_params(web_test_params("{}"), "x"), d);

  struct Case {
    const char* params;
    const char* error;  // empty: succeeds; then `check` of the settings
    // Left null in the rows that expect an error; the loop moves on before it would be called.
    bool (*check)(const WebSettings&);
  };
  // Values of the wrong type are ignored (quality "80" stays 60, transparency 0 stays true), while
  // unknown names are refused. A preset is laid down first and single keys override it, so GIF 64
  // with colors 16 ends at 16. Colours at or below 0 mean 256, but 1 is raised to 2, 1000 is cut
  // to 256 and 2.5 rounds to 3. With both a bad format and a bad metadata, the format is the one
  // reported. A null matte keeps the white default; only "none" removes it.
  const Case cases[] = {
      {R"({"preset":"GIF 64 No Dither","colors":16})", "",
       [](const WebSettings& s) { return s.format == WebFormat::Gif && s.colors == 16 && s.dither == WebDither::None; }},
      {R"({"preset":"gif 64 no dither"})", "invalid parameters for `c`: unknown preset `gif 64 no dither`", nullptr},
      {R"({"preset":7})", "", [](const WebSettings& s) { return s == WebSettings{}; }},
      {R"({"format":"PNG-8"})", "", [](const WebSettings& s) { return s.format == WebFormat::Png8; }},
      {R"({"format":"Png8"})", "", [](const WebSettings& s) { return s.format == WebFormat::Png8; }},
      {R"({"format":"png32"})", "", [](const WebSettings& s) { return s.format == WebFormat::Png24; }},
      {R"({"format":"bmp"})", "invalid parameters for `c`: unknown format `bmp` (gif|png8|png24|jpeg|wbmp)", nullptr},
      {R"({"format":"bmp","metadata":"x"})", "invalid parameters for `c`: unknown format `bmp` (gif|png8|png24|jpeg|wbmp)", nullptr},
      {R"({"palette":"web"})", "", [](const WebSettings& s) { return s.palette == quantize::PaletteKind::Web; }},
      {R"({"palette":"Selective"})",
       "invalid parameters for `c`: unknown palette `Selective` "
       "(perceptual|selective|adaptive|restrictive|exact|systemMac|systemWindows|uniform)",
       nullptr},
      {R"({"colors":0})", "", [](const WebSettings& s) { return s.colors == 256; }},
      {R"({"colors":-5})", "", [](const WebSettings& s) { return s.colors == 256; }},
      {R"({"colors":1})", "", [](const WebSettings& s) { return s.colors == 2; }},
      {R"({"colors":1000})", "", [](const WebSettings& s) { return s.colors == 256; }},
      {R"({"colors":2.5})", "", [](const WebSettings& s) { return s.colors == 3; }},
      {R"({"dither":"noDither"})", "", [](const WebSettings& s) { return s.dither == WebDither::None; }},
      {R"({"dither":"ordered"})", "invalid parameters for `c`: unknown dither `ordered` (none|diffusion|pattern|noise)", nullptr},
      {R"({"ditherAmount":150})", "", [](const WebSettings& s) { return s.dither_amount == 1.0f; }},
      {R"({"ditherAmount":-3})", "", [](const WebSettings& s) { return s.dither_amount == 0.0f; }},
      {R"({"matte":"ff0000"})", "", [](const WebSettings& s) { return s.matte == std::array<float, 3>{1, 0, 0}; }},
      {R"({"matte":"##FF0000"})", "", [](const WebSettings& s) { return s.matte == std::array<float, 3>{1, 0, 0}; }},
      {R"({"matte":"#fff"})", "invalid parameters for `c`: matte is \"none\" or \"#rrggbb\"", nullptr},
      {R"({"matte":"red"})", "invalid parameters for `c`: matte is \"none\" or \"#rrggbb\"", nullptr},
      {R"({"matte":"none"})", "", [](const WebSettings& s) { return !s.matte.has_value(); }},
      {R"({"matte":null})", "", [](const WebSettings& s) { return s.matte == std::array<float, 3>{1, 1, 1}; }},
      {R"({"quality":100.4})", "", [](const WebSettings& s) { return s.quality == 100; }},
      {R"({"quality":"80"})", "", [](const WebSettings& s) { return s.quality == 60; }},
      {R"({"transparency":0,"interlaced":"yes"})", "", [](const WebSettings& s) { return s.transparency && !s.interlaced; }},
      {R"({"metadata":"contact"})", "", [](const WebSettings& s) { return s.metadata == web_cmds::WebMetadata::CopyrightAndContact; }},
      {R"({"metadata":"some"})", "invalid parameters for `c`: unknown metadata `some` (none|copyright|copyrightAndContact|all)", nullptr},
  };
  for (const Case& c : cases) {
    auto s = WebSettings::from_params(web_test_params(c.params), "c");
    // An empty error text marks a row that must succeed, so the first character decides which half
    // of the loop body runs.
    if (*c.error != '\0') {
      ASSERT_FALSE(s.has_value()) << c.params;
      EXPECT_EQ(s.error().message(), c.error) << c.params;
      continue;
    }
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a result that holds settings.
    ASSERT_TRUE(s.has_value()) << c.params << ": " << s.error().message();
    EXPECT_TRUE(c.check(*s)) << c.params;
  }
}

// Covers both directions: the exact text written for the defaults, then settings read, written and
// read again. Since from_params ignores what it does not understand, a key written in a form it
// cannot read would silently fall back to a default; comparing whole settings is what exposes
// that.
TEST(WebSettingsTest, WrittenParametersReadBackToTheSameSettings) {
  // The full text pins the key order and the units: the dither amount is held as a fraction, 0.88,
  // but written as a percentage, 88.0, the same scale from_params reads.
  EXPECT_EQ(json::write_compact(WebSettings{}.to_params()),
            R"({"colors":256,"convertToSrgb":true,"dither":"diffusion","ditherAmount":88.0,"embedIcc":false,)"
            R"("format":"png24","interlaced":false,"matte":"#ffffff","metadata":"copyright","optimized":true,)"
            R"("palette":"selective","progressive":false,"quality":60,"transparency":true,"webSnap":0.0})");
  // Nearly every value here differs from its default, so a field lost on the way out or back would
  // make the two settings unequal. The palette and metadata use short input names on purpose.
  auto s = WebSettings::from_params(
      web_test_params(R"({"format":"gif","palette":"web","colors":17,"dither":"noise","ditherAmount":40,"matte":"#336699",)"
                      R"("webSnap":12,"metadata":"contact","quality":31,"interlaced":true})"),
      "c");
  ASSERT_TRUE(s.has_value());
  const json::Value written = s->to_params();
  EXPECT_EQ(*written.find("palette"), json::Value("restrictive"));
  EXPECT_EQ(*written.find("metadata"), json::Value("copyrightAndContact"));
  EXPECT_EQ(*written.find("matte"), json::Value("#336699"));
  auto back = WebSettings::from_params(written, "c");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, *s);
  // Each built-in preset must survive the same round trip, so a new preset that uses a value
  // to_params cannot express fails here under its own name.
  for (std::string_view name : web_cmds::preset_names()) {
    auto p = web_cmds::preset_settings(name);
    ASSERT_TRUE(p.has_value()) << name;
    EXPECT_EQ(*WebSettings::from_params(p->to_params(), "c"), *p) << name;
  }
  EXPECT_EQ(web_cmds::preset_names().size(), 14u);
  // A preset is found by its full name; a bare format name gives nothing.
  EXPECT_FALSE(web_cmds::preset_settings("JPEG").has_value());
}

// A 24 × 20 image: a red-to-blue ramp, the left third half clear, a clear corner.
std::vector<float> web_test_image(std::uint32_t w = 24, std::uint32_t h = 20) {
  // Four floats a pixel, red, green, blue and alpha, row after row. Both sides must be at least 2,
  // since the ramps divide by w - 1 and h - 1.
  std::vector<float> px(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      float* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<float>(x) / static_cast<float>(w - 1);
      p[1] = static_cast<float>(y) / static_cast<float>(h - 1) * 0.5f;
      p[2] = 1.0f - p[0];
      // The left third gets alpha 0.6, above the one-half limit at which palette formats turn a
      // pixel clear, so these pixels must come out opaque. At width 24 that is columns 0 to 7.
      p[3] = x < w / 3 ? 0.6f : 1.0f;
      // Set after the line above because it overrides it: the 3 × 3 corner lies inside the left
      // third and would otherwise stay at 0.6. It gives nine fully clear pixels, with pixel 0
      // among them for easy checking.
      if (x < 3 && y < 3) p[3] = 0.0f;
    }
  return px;
}

// For parameters that are expected to be valid: a refusal is recorded as a failure and the
// defaults stand in, so the caller always has settings to go on with.
WebSettings web_test_settings(std::string_view params) {
  auto s = WebSettings::from_params(web_test_params(params), "t");
  EXPECT_TRUE(s.has_value()) << params;
  return s ? *s : WebSettings{};
}

// Returns what the command printed on standard output, or an empty string if it could not be
// started. The exit status is dropped, so callers add 2>&1 to have a tool's complaint show up in
// the compared text.
std::string web_test_shell(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
  }
  return out;
}

// Takes each file through two readers and holds both to the optimiser's own preview: our decoder
// pixel by pixel, then ImageMagick for the size, format and one pixel. If preview and file were
// ever built from different indices or palettes, the first comparison would show it.
TEST(WebOptimizeTest, PaletteFilesDecodeToTheirPreviewAndImageMagickReadsThem) {
  const std::vector<float> px = web_test_image();
  const Rect whole{0, 0, 24, 20};
  // Judged by exit status, so the ImageMagick half is skipped where it is not installed and our
  // own decoder still checks every case.
  const bool magick = std::system("identify -version >/dev/null 2>&1") == 0;
  // The process id keeps test processes running at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("brevanto_web_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    const char* params;
    std::uint32_t palette;  // most entries written, the transparent one included
    bool clear;             // the corner pixel comes back clear
  };
  // The transparent entry normally counts within the requested number: 16 colours stay within 16
  // entries. With 2 colours it is added on top, giving 3. The web palette has 6 × 6 × 6 = 216
  // colours, so asking for 256 yields at most 217 with the transparent one.
  const Case cases[] = {
      {R"({"format":"gif","colors":16})", 16, true},
      {R"({"format":"gif","colors":16,"transparency":false})", 16, false},
      {R"({"format":"png8","colors":8,"dither":"none"})", 8, true},
      {R"({"format":"png8","colors":2,"dither":"pattern"})", 3, true},
      {R"({"format":"gif","palette":"web","colors":256,"interlaced":true})", 217, true},
      {R"({"format":"gif","palette":"adaptive","colors":64,"dither":"noise"})", 64, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const WebSettings s = web_test_settings(c.params);
    auto o = web_cmds::optimize(px, 24, whole, s, std::nullopt, std::nullopt, 72.0f, true);
    ASSERT_TRUE(o.has_value()) << c.params << ": " << o.error().message();
    EXPECT_EQ(o->width, 24u);
    EXPECT_EQ(o->height, 20u);
    ASSERT_TRUE(o->palette_size.has_value());
    EXPECT_LE(*o->palette_size, c.palette) << c.params;  // equal colours after snapping merge
    // The lower limit is two colours, plus the transparent entry when the corner is clear. For the
    // row with 2 colours both limits meet at exactly 3.
    EXPECT_GE(*o->palette_size, c.clear ? 3u : 2u) << c.params;
    ASSERT_EQ(o->preview.size(), 24u * 20 * 4);
    // Byte 3 is the alpha of the top-left pixel, inside the clear corner. With transparency
    // switched off the same pixel must become fully opaque.
    EXPECT_EQ(o->preview[3], c.clear ? 0 : 255) << c.params;
    auto img = codecs::decode(o->bytes);
    ASSERT_TRUE(img.has_value()) << c.params;
    const std::vector<float> back = img->to_normalized();
    ASSERT_EQ(back.size() % (24 * 20), 0u);
    // The channel count is derived from the size, because the decoder may give three or four
    // channels depending on whether the file has transparency: 1920 values over 480 pixels is 4.
    const std::size_t ch = back.size() / (24 * 20);
    for (std::size_t i = 0; i < 24 * 20; ++i) {
      const std::uint8_t* p = &o->preview[i * 4];
      const bool clear = p[3] == 0;
      // Alpha can be compared only when the decoder returned a fourth channel.
      if (ch == 4) {
        EXPECT_EQ(std::lround(back[i * 4 + 3] * 255), p[3]) << c.params << " pixel " << i;
      }
      // A clear pixel's colour is never seen, so the file and the preview need to agree only on
      // its alpha.
      if (clear) continue;
      for (std::size_t k = 0; k < 3; ++k)
        ASSERT_EQ(std::lround(back[i * ch + k] * 255), p[k]) << c.params << " pixel " << i;
    }
    // Placed after our decoder's checks, so leaving out ImageMagick costs only the outside
    // opinion.
    if (!magick) continue;
    const auto file = dir / ("p" + std::to_string(n++) + "." + std::string(o->extension));
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the commands below open the file.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(o->bytes.data()),
                                                static_cast<std::streamsize>(o->bytes.size()));
    // ImageMagick's own reading: size, and the pixel at (12, 10) equals the preview's.
    const std::string info = web_test_shell("identify -format '%w %h %m' '" + file.string() + "' 2>&1");
    // The format name comes from ImageMagick's look at the data, so the extension given to the
    // file does not settle it.
    EXPECT_EQ(info, std::string("24 20 ") + (s.format == WebFormat::Gif ? "GIF" : "PNG")) << c.params;
    const std::string pixel =
        web_test_shell("convert '" + file.string() + "' -depth 8 -format '%[fx:int(255*u.p{12,10}.r+0.5)] "
                       "%[fx:int(255*u.p{12,10}.g+0.5)] %[fx:int(255*u.p{12,10}.b+0.5)]' info: 2>&1");
    // Pixel (12, 10) starts at (10 × 24 + 12) × 4 = 1008. It lies right of the translucent third,
    // so its colour has no matte mixed in. The shell command scales ImageMagick's 0 to 1 values by
    // 255 and rounds them to match these bytes.
    const std::uint8_t* p = &o->preview[(10 * 24 + 12) * 4];
    EXPECT_EQ(pixel, std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2])) << c.params;
  }
  std::filesystem::remove_all(dir);
}

// Works through the limits one at a time, mostly on images built so that the expected bytes can be
// worked out by hand.
TEST(WebOptimizeTest, ColourReductionEdgeCases) {
  const std::vector<float> px = web_test_image();
  // Optimises the whole of an image; the rectangle is given by its left, top, right and bottom
  // edges, so it ends at w and h.
  const auto run = [&](std::span<const float> p, std::uint32_t w, std::uint32_t h, std::string_view params) {
    return web_cmds::optimize(p, w, Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)},
                              web_test_settings(params), std::nullopt, std::nullopt, 72.0f, true);
  };
  // The first rectangle has equal left and right edges, the second equal top and bottom edges, so
  // each is empty in one direction only.
  for (const Rect r : {Rect{3, 0, 3, 5}, Rect{0, 4, 5, 4}}) {
    auto e = web_cmds::optimize(px, 24, r, WebSettings{}, std::nullopt, std::nullopt, 72.0f, false);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().message(), "empty slice");
  }
  // The right edge at 25 is one column past the image, which is 24 wide. It must be refused and
  // not cut down, as reading it would run into the next row.
  EXPECT_FALSE(web_cmds::optimize(px, 24, Rect{0, 0, 25, 20}, WebSettings{}, std::nullopt, std::nullopt, 72.0f, false));
  // Opaque image with transparency on: no transparent entry, PNG-24 without alpha.
  std::vector<float> opaque = px;
  // Starts at 3 and steps by 4 to touch only the alpha values.
  for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 1.0f;
  auto g = run(opaque, 24, 20, R"({"format":"gif","colors":8})");
  ASSERT_TRUE(g.has_value());
  EXPECT_LE(g->palette_size.value_or(0), 8u);
  for (std::size_t i = 3; i < g->preview.size(); i += 4) ASSERT_EQ(g->preview[i], 255);
  auto p24 = run(opaque, 24, 20, R"({"format":"png24"})");
  ASSERT_TRUE(p24.has_value());
  // Transparency is on in the settings, yet an image without a clear pixel is stored with three
  // channels: the content decides, not the setting alone.
  EXPECT_EQ(codecs::decode(p24->bytes)->layout, codecs::ChannelLayout::Rgb);
  // Fully transparent: every index the transparent one, the palette still gets its entry.
  std::vector<float> clear(24 * 20 * 4, 0.0f);
  auto t = run(clear, 24, 20, R"({"format":"gif"})");
  ASSERT_TRUE(t.has_value());
  // One colour entry plus the transparent one, although no pixel uses the former.
  EXPECT_EQ(t->palette_size, 2u);
  for (std::size_t i = 3; i < t->preview.size(); i += 4) ASSERT_EQ(t->preview[i], 0);
  // 256 exact colours with transparency in play: cut to 255 plus the transparent entry.
  std::vector<float> many(16 * 17 * 4, 0.0f);
  // Red differs in each of the 256 pixels, so all the colours are distinct. The image holds 272
  // pixels, and the last 16 stay at alpha 0 to bring transparency into play.
  for (std::size_t i = 0; i < 256; ++i) {
    many[i * 4] = static_cast<float>(i) / 255.0f;
    many[i * 4 + 1] = static_cast<float>(i % 7) / 255.0f;
    many[i * 4 + 3] = 1.0f;
  }
  auto ex = run(many, 16, 17, R"({"format":"gif","palette":"exact"})");
  ASSERT_TRUE(ex.has_value()) << ex.error().message();
  // The 256 colours and the transparent entry would need 257 places where an 8-bit index has 256.
  // One colour gives way, and the call still succeeds.
  EXPECT_EQ(ex->palette_size, 256u);
  // Pixel 256 was clear until now. Its blue of 0.25 occurs nowhere else, so it is sure to be a new
  // colour; 15 clear pixels remain.
  many[256 * 4] = 0.5f, many[256 * 4 + 2] = 0.25f, many[256 * 4 + 3] = 1.0f;  // a 257th colour
  auto refused = run(many, 16, 17, R"({"format":"png8","palette":"exact"})");
  // Exact refuses once the image itself has more than 256 colours. The count of 257 leaves out the
  // clear pixels.
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "the image has 257 colours; Exact needs 256 or fewer");
  // Half-transparent pixel: kept colour without a matte, matted with one, clear below half.
  const auto one = [&](float a, std::string_view params) {
    std::vector<float> p = {0.2f, 0.4f, 0.6f, a};
    auto o = run(p, 1, 1, params);
    EXPECT_TRUE(o.has_value());
    // Turned into ints so that a failed comparison prints numbers and not characters.
    return std::vector<int>(o->preview.begin(), o->preview.end());
  };
  // Alpha 0.6 is at least one half, so the pixel becomes opaque, and without a matte the colour is
  // kept: 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153.
  EXPECT_EQ(one(0.6f, R"({"format":"gif","matte":"none","palette":"exact"})"), (std::vector<int>{51, 102, 153, 255}));
  // Over black each channel is multiplied by the alpha: 0.2 × 0.6 × 255 = 30.6, which rounds to
  // 31; 61.2 gives 61 and 91.8 gives 92.
  EXPECT_EQ(one(0.6f, R"({"format":"gif","matte":"#000000","palette":"exact"})"), (std::vector<int>{31, 61, 92, 255}));
  // Alpha 0.4 is below one half, so the pixel turns clear and only its alpha is checked.
  EXPECT_EQ(one(0.4f, R"({"format":"gif","palette":"exact"})")[3], 0);
  // JPEG has no alpha, so a clear pixel needs some colour even when the matte is "none"; it
  // becomes white.
  EXPECT_EQ(one(0.0f, R"({"format":"jpeg","matte":"none"})"), (std::vector<int>{255, 255, 255, 255}));
  // Web snap 2 % (tolerance 5): (103,151,203) snaps, (110,153,204) does not.
  std::vector<float> two = {103 / 255.f, 151 / 255.f, 203 / 255.f, 1, 110 / 255.f, 153 / 255.f, 204 / 255.f, 1};
  // Two percent of 255 is 5.1, hence the tolerance of 5. The first pixel is off the web colour
  // (102, 153, 204) by 1, 2 and 1 and moves onto it. The second is off by 8 in red and stays.
  // Dithering is off so that nothing else can shift the values.
  auto snap = run(two, 2, 1, R"({"format":"gif","palette":"exact","webSnap":2,"dither":"none"})");
  ASSERT_TRUE(snap.has_value());
  EXPECT_EQ(std::vector<int>(snap->preview.begin(), snap->preview.begin() + 3), (std::vector<int>{102, 153, 204}));
  // The second pixel's colour is bytes 4 to 6; byte 3 between the two is the first one's alpha.
  EXPECT_EQ(std::vector<int>(snap->preview.begin() + 4, snap->preview.begin() + 7), (std::vector<int>{110, 153, 204}));
  // WBMP: black and white, two colours.
  auto wb = run(px, 24, 20, R"({"format":"wbmp"})");
  ASSERT_TRUE(wb.has_value());
  EXPECT_EQ(wb->palette_size, 2u);
  // Runs over the alpha bytes too, so no half-transparent value may appear either.
  for (std::size_t i = 0; i < wb->preview.size(); ++i)
    ASSERT_TRUE(wb->preview[i] == 0 || wb->preview[i] == 255);
}

// The optimiser's colour reduction is the one palette mapping: the same indices as
// quantize::quantize, the clear corner on the transparent entry, whose copy of the first
// colour is never matched; diffusion at amount 0 is plain mapping.
TEST(WebOptimizeTest, ColoursAreMappedByTheOneQuantizer) {
  const std::vector<float> px = web_test_image(40, 200);
  quantize::Palette pal;
  // Builds sixteen entries from (0, 0, 255) to (255, 75, 0), roughly along the image's own ramp.
  for (int i = 0; i < 16; ++i)
    pal.push_back({static_cast<std::uint8_t>(i * 17), static_cast<std::uint8_t>(i * 5), static_cast<std::uint8_t>(255 - i * 17)});
  // Entry 16 stands for transparency and has the same colour as entry 0. A mapper that searched
  // all 17 entries could choose it for an opaque blue pixel, which the count of 16s below would
  // reveal.
  pal.push_back(pal.front());
  const auto web = [&](WebDither d, float amount) {
    // The mapper takes a buffer it may change, so each call gets a fresh copy and no run sees what
    // another left behind.
    std::vector<float> copy = px;
    auto got = web_cmds::map_to_palette(copy, 40, pal, d, amount, std::uint8_t{16});
    EXPECT_TRUE(got.has_value());
    return got.value_or(std::vector<std::uint8_t>{});
  };
  // The web dither is turned into the quantiser's kind through its numeric value, so both enums
  // must stay in step. Going through the four kinds catches a reordering of either one.
  for (WebDither d : {WebDither::Pattern, WebDither::Noise, WebDither::None, WebDither::Diffusion}) {
    std::vector<float> copy = px;
    const auto direct = quantize::quantize(copy, 40, pal, quantize::dither_kind_from(static_cast<unsigned>(d)),
                                           std::uint8_t{16}, 0.9f);
    ASSERT_TRUE(direct.has_value());
    const auto one = web(d, 0.9f);
    EXPECT_EQ(one, *direct) << static_cast<int>(d);
    EXPECT_EQ(one[0], 16);  // the clear corner
    std::size_t clear = 0;
    // Counts alpha below one half: just the 3 × 3 corner, nine pixels, as the translucent columns
    // have 0.6. As many pixels must carry index 16, so no opaque pixel was sent to the transparent
    // entry.
    for (std::size_t i = 0; i < px.size() / 4; ++i) clear += px[i * 4 + 3] < 0.5f;
    EXPECT_EQ(static_cast<std::size_t>(std::count(one.begin(), one.end(), 16)), clear);
  }
  // The amounts differ on purpose: 0.9 has no influence when there is no dithering.
  EXPECT_EQ(web(WebDither::Diffusion, 0.0f), web(WebDither::None, 0.9f));
  // The counterpart to the line above: at full strength diffusion does change the result, so the
  // equality at 0 is not just an image on which dithering has no effect.
  EXPECT_NE(web(WebDither::Diffusion, 1.0f), web(WebDither::None, 0.9f));
  std::vector<float> copy = px;
  // A width of 0 cannot be divided into rows and is refused; the buffer must then still be as it
  // was.
  const auto refused = web_cmds::map_to_palette(copy, 0, pal, WebDither::None, 1.0f, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(copy, px);
}

TEST(WebDocumentTest, TheExportCopyIsResizedAsAskedAndTheSourceKept) {
  // Both sides are odd, so halving them lands on .5 and shows how sizes are rounded.
  const Document src = Document::with_background("w", 101, 51, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 1}, 1.0f});
  struct Case {
    const char* params;
    std::uint32_t w, h;
  };
  // At 50 percent 50.5 becomes 51 and 25.5 becomes 26. A percentage wins over width and height.
  // One side alone keeps the proportions: width 202 is twice 101, so the height is 102. Both sides
  // together may distort the image. Values of zero or less and strings are ignored, and a side
  // never falls below 1 pixel.
  const Case cases[] = {
      {"{}", 101, 51},
      {R"({"percent":50})", 51, 26},
      {R"({"percent":100.2})", 101, 51},
      {R"({"percent":50,"width":10,"height":10})", 51, 26},
      {R"({"width":0.4,"height":"3"})", 1, 1},
      {R"({"width":-20})", 101, 51},
      {R"({"width":202,"resample":3})", 202, 102},
      {R"({"height":102})", 202, 102},
      {R"({"width":30,"height":40,"resample":"bilinear"})", 30, 40},
  };
  for (const Case& c : cases) {
    auto copy = web_cmds::web_document(src, web_test_params(c.params), WebSettings{});
    ASSERT_TRUE(copy.has_value()) << c.params << ": " << copy.error().message();
    EXPECT_EQ(copy->doc.width, c.w) << c.params;
    EXPECT_EQ(copy->doc.height, c.h) << c.params;
    // The scale comes from the rounded size and not from the request: 51 / 101 is about 0.505
    // where 50 percent was asked for. Slice edges scaled by it therefore end at the edge of the
    // copy.
    EXPECT_DOUBLE_EQ(copy->scale_x, c.w / 101.0) << c.params;
    EXPECT_DOUBLE_EQ(copy->scale_y, c.h / 51.0) << c.params;
  }
  EXPECT_EQ(src.width, 101u);
  // A grayscale source must give an RGB copy, since the export works on RGB, while the source
  // keeps its own mode.
  const Document gray = Document::with_background("g", 8, 8, ColorMode::Grayscale, SampleType::U8, Color{ColorMode::Rgb, {0.5f, 0.5f, 0.5f, 1}, 1.0f});
  auto rgb = web_cmds::web_document(gray, json::Value(), WebSettings{});
  ASSERT_TRUE(rgb.has_value()) << rgb.error().message();
  EXPECT_EQ(rgb->doc.mode, ColorMode::Rgb);
  EXPECT_EQ(gray.mode, ColorMode::Grayscale);
}

TEST(PrintLayoutTest, SheetScaleAndPlacement) {
  // 600 × 300 pixels at 150 ppi: 288 × 144 points at 100 %.
  Document doc = Document::create("p", 600, 300, ColorMode::Rgb, SampleType::U8);
  doc.resolution = 150.0f;
  struct Case {
    const char* params;
    print_cmds::PrintLayout want;
  };
  // Letter is 612 × 792, so the centred image starts at (612 - 288) / 2 = 162 and (792 - 144) / 2
  // = 324. Fitting leaves 18 points on each side: 576 / 288 = 2; crop marks widen that to 36,
  // giving 540 / 288. Top and left are inches, and y counts from the bottom of the sheet: 792 - 72
  // - 144. A sheet given as numbers is not turned by the orientation. Flags that are not booleans
  // keep their default, and a negative scale counts as 100 percent.
  const Case cases[] = {
      {"{}", {162, 324, 288, 144, 612, 792, 1, false, false, false, false}},
      {"null", {162, 324, 288, 144, 612, 792, 1, false, false, false, false}},
      {R"({"paper":"A4","orientation":"landscape","scale":50})", {348.945, 261.64, 144, 72, 841.89, 595.28, 0.5, false, false, false, false}},
      {R"({"paper":[500,400],"orientation":"portrait"})", {106, 128, 288, 144, 500, 400, 1, false, false, false, false}},
      {R"({"scaleToFit":true})", {18, 252, 576, 288, 612, 792, 2, false, false, false, false}},
      {R"({"scaleToFit":true,"cornerCropMarks":true,"emulsionDown":true})", {36, 261, 540, 270, 612, 792, 540.0 / 288, true, false, false, true}},
      {R"({"center":false,"top":1,"left":0.5})", {36, 792 - 72 - 144, 288, 144, 612, 792, 1, false, false, false, false}},
      {R"({"center":"no","top":1,"scale":-4})", {162, 324, 288, 144, 612, 792, 1, false, false, false, false}},
      {R"({"center":false,"left":-2,"scale":400,"registrationMarks":1})", {-144, 792 - 576, 1152, 576, 612, 792, 4, false, false, false, false}},
      {R"({"paper":[36.01,36.01]})", {(36.01 - 288) / 2, (36.01 - 144) / 2, 288, 144, 36.01, 36.01, 1, false, false, false, false}},
  };
  for (const Case& c : cases) {
    auto l = print_cmds::layout(doc, web_test_params(c.params), "file.print");
    ASSERT_TRUE(l.has_value()) << c.params << ": " << l.error().message();
    // The numbers are gathered in two arrays in the same order, so that one loop can compare them
    // with a small tolerance and name the field by its index.
    const double got[] = {l->x, l->y, l->width, l->height, l->paper_width, l->paper_height, l->scale};
    const double want[] = {c.want.x, c.want.y, c.want.width, c.want.height, c.want.paper_width, c.want.paper_height, c.want.scale};
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << c.params << " field " << i;
    EXPECT_EQ(l->corner_crop_marks, c.want.corner_crop_marks) << c.params;
    EXPECT_EQ(l->emulsion_down, c.want.emulsion_down) << c.params;
    EXPECT_EQ(l->registration_marks, c.want.registration_marks) << c.params;
  }
  // A side must be greater than 36 points: 36 is refused here, while 36.01 is accepted above. A
  // side that is not a number also counts as too small. The messages quote the command name passed
  // to layout, which is a different one from the table above.
  const std::pair<const char*, const char*> refusals[] = {
      {R"({"paper":"b5"})", "invalid parameters for `file.printOneCopy`: unknown paper `b5` (letter|legal|tabloid|a3|a4|a5|4x6|5x7)"},
      {R"({"paper":7})", "invalid parameters for `file.printOneCopy`: paper is a name or [width, height] in points"},
      {R"({"paper":[1,2,3]})", "invalid parameters for `file.printOneCopy`: paper is a name or [width, height] in points"},
      {R"({"paper":[600,"x"]})", "invalid parameters for `file.printOneCopy`: paper is too small"},
      {R"({"paper":["x",600]})", "invalid parameters for `file.printOneCopy`: paper is too small"},
      {R"({"paper":[36,100]})", "invalid parameters for `file.printOneCopy`: paper is too small"},
  };
  for (const auto& [params, message] : refusals) {
    auto l = print_cmds::layout(doc, web_test_params(params), "file.printOneCopy");
    ASSERT_FALSE(l.has_value()) << params;
    EXPECT_EQ(l.error().message(), message) << params;
  }
  doc.resolution = 0.5f;  // below 1 counts as 1
  // At 1 pixel per inch each pixel is 72 points wide. Without the lower limit, 0.5 would double
  // the width.
  EXPECT_DOUBLE_EQ(print_cmds::layout(doc, json::Value(), "file.print")->width, 600 * 72.0);
}

TEST(WebPageTest, EscapesAndTheTableGrid) {
  // The four characters that matter in text and in double-quoted attributes are replaced; an
  // apostrophe stays.
  EXPECT_EQ(web_cmds::html_escape(R"(a<b & "c")"), "a&lt;b &amp; &quot;c&quot;");
  // Text that already looks escaped is escaped again, so the reader sees the very characters of
  // the name. Callers must therefore pass raw text and escape it once.
  EXPECT_EQ(web_cmds::html_escape("&amp;'"), "&amp;amp;'");
  // A space and an exclamation mark each become an underscore; hyphens and letters beyond ASCII
  // are kept, as the last of these lines shows.
  EXPECT_EQ(web_cmds::slice_file("my photo!"), "my_photo_");
  // An empty name still has to yield a usable file name.
  EXPECT_EQ(web_cmds::slice_file(""), "slice");
  EXPECT_EQ(web_cmds::slice_file("Été-2"), "Été-2");
  using web_cmds::HtmlCell;
  // Cuts out the rows of the table, so expectations need not repeat the page around them. The 17
  // is the length of the text searched for, line break included, and must change with it.
  const auto body = [](const std::string& page) {
    const auto a = page.find("cellspacing=\"0\">\n") + 17, b = page.find("</table>");
    return page.substr(a, b - a);
  };
  // Given right cell first, to show that the table is ordered by position and not by the order of
  // the list.
  const std::vector<HtmlCell> side = {{Rect{100, 0, 300, 50}, "", "B"}, {Rect{0, 0, 100, 50}, "", "A"}};
  EXPECT_EQ(body(web_cmds::html_table("t", 300, 50, side, std::nullopt)), "\t<tr>\n\t\t<td>A</td>\n\t\t<td>B</td>\n\t</tr>\n");
  // With a spacer image the table gains a last column holding the row's height (1 × 50) and a last
  // row holding the column widths (100 × 1 and 200 × 1), closed by an empty corner cell. These
  // images stop a browser from shrinking the grid.
  EXPECT_EQ(body(web_cmds::html_table("t", 300, 50, side, "images/spacer.gif")),
            "\t<tr>\n\t\t<td>A</td>\n\t\t<td>B</td>\n\t\t<td>\n\t\t\t<img src=\"images/spacer.gif\" width=\"1\" height=\"50\" alt=\"\"></td>\n\t</tr>\n"
            "\t<tr>\n\t\t<td>\n\t\t\t<img src=\"images/spacer.gif\" width=\"100\" height=\"1\" alt=\"\"></td>\n"
            "\t\t<td>\n\t\t\t<img src=\"images/spacer.gif\" width=\"200\" height=\"1\" alt=\"\"></td>\n\t\t<td></td>\n\t</tr>\n");
  // The grid lines come from the edges of every cell: 0, 50, 100, 150, 300 across and 0, 50, 100,
  // 150, 200 down, so four columns by four rows. The third cell overlaps others that are placed
  // before it and is left out.
  const std::vector<HtmlCell> spans = {{Rect{0, 0, 300, 100}, "", "top"},
                                       {Rect{0, 100, 100, 200}, " bgcolor=\"#FF0000\"", "l"},
                                       {Rect{50, 50, 150, 150}, "", "dropped"},
                                       {Rect{100, 100, 300, 200}, "", "r"}};
  const std::string page = web_cmds::html_table("A&B", 300, 200, spans, std::nullopt);
  EXPECT_NE(page.find("<title>A&amp;B</title>"), std::string::npos);
  EXPECT_NE(page.find("<!-- Save for Web Slices (A&amp;B) -->"), std::string::npos);
  EXPECT_NE(page.find("<td colspan=\"4\" rowspan=\"2\">top</td>"), std::string::npos) << page;  // the dropped cell's edges stay in the grid
  // The left cell reaches from 0 to 100 across and 100 to 200 down, each covering two grid steps.
  // Its extra attribute text is copied in as given, leading space included.
  EXPECT_NE(page.find("<td colspan=\"2\" rowspan=\"2\" bgcolor=\"#FF0000\">l</td>"), std::string::npos) << page;
  EXPECT_EQ(page.find("dropped"), std::string::npos);
  // No cells means no rows at all.
  EXPECT_EQ(body(web_cmds::html_table("t", 1, 1, {}, std::nullopt)), "");
}

// Stands in for the disk: it keeps every written file with its path in order, and can make one
// chosen write fail.
struct WebCollected {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  // Compared with the number of files held so far; -1 never matches, so by default no write fails.
  // Clearing the list starts the count again.
  int fail_at = -1;  // the write of this index fails
  // The returned function points back at this object, which must outlive it. Writers from several
  // calls all add to the same list.
  web_cmds::WebWriter writer() {
    return [this](std::string_view path, std::span<const std::uint8_t> bytes) -> std::expected<void, EngineError> {
      if (static_cast<int>(files.size()) == fail_at) return std::unexpected(EngineError::failed("disk full"));
      // The bytes arrive as a view of the caller's memory, so they are copied to be examined after
      // the call.
      files.emplace_back(std::string(path), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
      return {};
    };
  }
};

// The rectangle holds edges, not a size: (40, 0, 80, 30) is 40 wide and 30 high.
slices::Slice web_test_slice(std::uint32_t id, Rect r, std::string name) {
  slices::Slice sl;
  sl.id = id;
  sl.rect = r;
  sl.name = std::move(name);
  return sl;
}

// One session goes through the command's modes in turn: with neither a path nor a folder it only
// estimates, a path writes one file, and a folder or a "slices" key writes one image per slice,
// with a page if asked. The steps share the session and the collected files, so the list is
// cleared before each slice export and the order matters.
TEST(SaveForWebTest, EstimateSingleFileAndSlices) {
  Session s;
  Document doc = Document::with_background("site.psd", 120, 60, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {0.8f, 0.2f, 0.1f, 1}, 1.0f});
  s.add_document(doc);
  WebCollected out;
  const auto run = [&](std::string_view params) { return web_cmds::save_for_web_with_writer(s, web_test_params(params), out.writer()); };
  // No path and no folder, so the image is encoded for its size and nothing is handed to the
  // writer.
  auto est = run(R"({"format":"jpeg"})");
  ASSERT_TRUE(est.has_value()) << est.error().message();
  EXPECT_EQ(*est->find("format"), json::Value("jpg"));
  EXPECT_EQ(*est->find("width"), json::Value(120));
  // JPEG has no palette, so the colour count is null and not 0.
  EXPECT_TRUE(est->find("colors")->is_null());
  EXPECT_GT(est->find("bytes")->if_number()->as_f64(), 100.0);
  EXPECT_TRUE(out.files.empty());
  EXPECT_TRUE(web_cmds::last_save_for_web(s).is_null()) << "an estimate remembers nothing";
  // Through the registry: an estimate of a GIF with its colour count.
  auto reg = s.execute("file.export.saveForWebLegacy", web_test_params(R"({"format":"gif","percent":50})"));
  ASSERT_TRUE(reg.has_value()) << reg.error().message();
  EXPECT_EQ(*reg->find("width"), json::Value(60));
  // The document is one flat opaque colour, so the palette holds a single entry and no transparent
  // one.
  EXPECT_EQ(*reg->find("colors"), json::Value(1));
  auto single = run(R"({"format":"jpeg","path":"/out/a.png"})");
  ASSERT_TRUE(single.has_value()) << single.error().message();
  ASSERT_EQ(out.files.size(), 1u);
  // The given name is used unchanged, even though its extension does not fit the chosen format.
  EXPECT_EQ(out.files[0].first, "/out/a.png");
  EXPECT_EQ(out.files[0].second[0], 0xFF) << "JPEG data under the name as given";
  EXPECT_EQ(out.files[0].second[1], 0xD8);
  EXPECT_EQ(*web_cmds::last_save_for_web(s).find("path"), json::Value("/out/a.png"));
  // The document was added without a file of its own and no path is given, so there is no place to
  // export to.
  EXPECT_FALSE(s.execute("file.export.quickExport", web_test_params("{}")).has_value());

  // Slices: "Hero" and "hero" over the left, "my photo!" on the right; the rest automatic.
  doc.slices.list = {web_test_slice(1, Rect{0, 0, 40, 30}, "Hero"), web_test_slice(2, Rect{40, 0, 80, 30}, "hero"),
                     web_test_slice(3, Rect{80, 0, 120, 60}, "my photo!")};
  // The ampersand shows whether the address is escaped when it goes into the page.
  doc.slices.list[2].url = "https://example.org/?a=1&b=2";
  doc.slices.list[2].target = "_blank";
  // The session holds its document as a shared, constant object, so changes to the local copy take
  // effect only once a new one is put in its place.
  s.docs[0].doc = std::make_shared<const Document>(doc);
  out.files.clear();
  auto sl = run(R"({"format":"gif","dir":"/site","html":true,"slices":"all"})");
  ASSERT_TRUE(sl.has_value()) << sl.error().message();
  std::vector<std::string> names;
  for (const auto& [path, bytes] : out.files) names.push_back(path);
  // Must hold before the list is indexed from its end: three user slices, at least one automatic
  // one, the spacer and the page.
  ASSERT_GE(names.size(), 5u);
  EXPECT_EQ(names[0], "/site/images/Hero.gif");
  // "Hero" and "hero" would be the same file on a file system that ignores case, so the second
  // name gets a number although the spelling differs.
  EXPECT_EQ(names[1], "/site/images/hero_2.gif");
  EXPECT_EQ(names[2], "/site/images/my_photo_.gif");
  // The order of writing is part of the check: slice images, then the spacer, and the page last,
  // after everything it refers to.
  EXPECT_EQ(names[names.size() - 2], "/site/images/spacer.gif");
  // The page takes its name from the document, site.psd, without the extension, and lies beside
  // the images folder.
  EXPECT_EQ(names.back(), "/site/site.html");
  EXPECT_EQ(*sl->find("html"), json::Value("/site/site.html"));
  const std::string page(out.files.back().second.begin(), out.files.back().second.end());
  EXPECT_NE(page.find("<a href=\"https://example.org/?a=1&amp;b=2\" target=\"_blank\">"), std::string::npos) << page;
  EXPECT_NE(page.find("<img src=\"images/Hero.gif\" width=\"40\" height=\"30\" alt=\"\">"), std::string::npos) << page;
  // "numbers" selects by number; no images folder puts the files into the folder itself.
  out.files.clear();
  // Only 2 selects a slice: 99 and -1 match none, and the string "3" is not a number. The others
  // are skipped without an error.
  auto two = run(R"({"format":"png24","dir":"/d","numbers":[2,99,-1,"3"],"imagesFolder":""})");
  ASSERT_TRUE(two.has_value()) << two.error().message();
  ASSERT_EQ(out.files.size(), 1u);
  // There is no _2 this time: "Hero" is not exported along with it, so the name is free.
  EXPECT_EQ(out.files[0].first, "/d/hero.png");
  EXPECT_EQ(*two->find("slices"), json::Value(1));
  // The page and images follow the stem of "path" when a "slices" key asks for slices.
  out.files.clear();
  auto by_path = run(R"({"format":"gif","path":"/p/front.gif","slices":"user","html":true})");
  ASSERT_TRUE(by_path.has_value()) << by_path.error().message();
  EXPECT_EQ(out.files.back().first, "/p/front.html");
  // "user" leaves out the automatic slices that fill the gaps, so just the three drawn ones are
  // counted.
  EXPECT_EQ(*by_path->find("slices"), json::Value(3));
  // Half size: a slice (10, 10, 31, 31) becomes (5, 5, 16, 16).
  doc.slices.list = {web_test_slice(1, Rect{10, 10, 31, 31}, "small")};
  s.docs[0].doc = std::make_shared<const Document>(doc);
  out.files.clear();
  ASSERT_TRUE(run(R"({"format":"png24","dir":"/h","slices":"user","percent":50})").has_value());
  ASSERT_EQ(out.files.size(), 1u);
  auto img = codecs::decode(out.files[0].second);
  ASSERT_TRUE(img.has_value());
  // The edges are rounded and then subtracted: 31 × 0.5 = 15.5 becomes 16, and 16 - 5 = 11.
  EXPECT_EQ(img->width, 11u);
  EXPECT_EQ(img->height, 11u);
  // A failing second write stops the export and keeps the first file.
  out.files.clear();
  // Counted from 0, so this hits the second write. The document now has one small slice, and "all"
  // adds the automatic ones around it, so a second write is sure to come.
  out.fail_at = 1;
  auto failed = run(R"({"format":"gif","dir":"/f","slices":"all"})");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "disk full");
  EXPECT_EQ(out.files.size(), 1u);
  auto bad = run(R"({"format":"bmp"})");
  ASSERT_FALSE(bad.has_value());
  // The function was called directly, yet the message names the registered command, as a user
  // would expect to see it.
  EXPECT_EQ(bad.error().message(), "invalid parameters for `file.export.saveForWebLegacy`: unknown format `bmp` (gif|png8|png24|jpeg|wbmp)");
}

// Shows how the place is chosen: a given path comes first, then the preference. The session starts
// with the preferences as they are by default, so the refusal below must be checked before they
// are changed.
TEST(QuickExportTest, ThePreferencesChooseFormatAndPlace) {
  testing::TempDir dir;
  Session s;
  // No document is open yet, so there is nothing to export.
  EXPECT_FALSE(s.execute("file.export.quickExport", json::Value()).has_value());
  Document doc = Document::with_background("photo.final.qvelt", 12, 8, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {0.6f, 0.2f, 0.1f, 1}, 1.0f});
  s.add_document(doc, (dir.path / "photo.final.qvelt").string());
  // An empty path counts as none given, so the preferred location decides, and at this point it
  // supplies none.
  auto missing = s.execute("file.export.quickExport", web_test_params(R"({"path":""})"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(),
            "invalid parameters for `file.export.quickExport`: missing `path` (Export Preferences \u203a Location is "
            "\"ask\", or the document was never saved)");
  // Export Preferences: the section after the change; a rejected value changes nothing.
  auto set = s.execute("file.export.exportPreferences",
                       web_test_params(R"({"quickExportFormat":"jpg","quickExportLocation":"sameFolder","jpegQuality":75,"other":1})"));
  // The unknown key "other" in the request does not make it fail.
  ASSERT_TRUE(set.has_value()) << set.error().message();
  EXPECT_EQ(*set->find("section"), json::Value("export"));
  EXPECT_EQ(*set->find("values")->find("jpegQuality"), json::Value(75));
  auto rejected = s.execute("file.export.exportPreferences", web_test_params(R"({"jpegQuality":"high"})"));
  ASSERT_FALSE(rejected.has_value());
  EXPECT_TRUE(rejected.error().message().starts_with("invalid parameters for `file.export.exportPreferences`: "))
      << rejected.error().message();
  // Still the value set before the rejected request.
  EXPECT_EQ(s.prefs->export_.jpeg_quality, 75u);
  auto beside = s.execute("file.export.quickExport", json::Value());
  ASSERT_TRUE(beside.has_value()) << beside.error().message();
  // Only the last extension is replaced; the dot inside the name stays.
  const std::string want = (dir.path / "photo.final.jpg").string();
  EXPECT_EQ(*beside->find("path"), json::Value(want));
  EXPECT_EQ(*beside->find("format"), json::Value("jpg"));
  // Checks that the quality from the preferences reached the encoder. This needs ImageMagick's
  // identify, as there is no check for it here.
  EXPECT_EQ(web_test_shell("identify -format '%m %w %h %Q' '" + want + "' 2>&1"), "JPEG 12 8 75");
  // A given path is used as it is, whatever its extension.
  const std::string named = (dir.path / "x.png").string();
  auto given = s.execute("file.export.quickExport", json::Value(json::Object{{"path", json::Value(named)}}));
  ASSERT_TRUE(given.has_value()) << given.error().message();
  EXPECT_EQ(web_test_shell("identify -format '%m' '" + named + "' 2>&1"), "JPEG");
}

TEST(QuickExportTest, BesideItsOwnFileTheDocumentIsNeverWrittenOverWithoutAPath) {
  // A PNG document exported as PNG beside itself: the file it was opened from stays as it
  // was, whether it is named as it is or through a link to its folder; a given path is
  // written.
  testing::TempDir dir;
  Session s;
  ASSERT_TRUE(s.execute("file.export.exportPreferences",
                        web_test_params(R"({"quickExportFormat":"png","quickExportLocation":"sameFolder"})")));
  const std::string original = (dir.path / "photo.png").string();
  // Not a valid PNG, so any export to this path would change the content visibly.
  const std::string bytes = "original bytes";
  {
    // The inner block closes the stream, so the file is complete before the command looks at it.
    std::ofstream out(original, std::ios::binary);
    out << bytes;
  }
  // The link leads back to the same folder, so link/photo.png and photo.png are one file under two
  // spellings. Comparing the path texts would miss that.
  std::filesystem::create_directory_symlink(dir.path, dir.path / "link");
  for (const std::string& opened : {original, (dir.path / "link" / "photo.png").string()}) {
    SCOPED_TRACE(opened);
    Document doc = Document::with_background("photo", 4, 3, ColorMode::Rgb, SampleType::U8,
                                             Color{ColorMode::Rgb, {0.1f, 0.5f, 0.9f, 1}, 1.0f});
    s.add_document(doc, opened);
    auto r = s.execute("file.export.quickExport", json::Value());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(),
              "Quick Export would replace \u201cphoto.png\u201d, the file this document was opened from; give a "
              "\"path\" to export elsewhere");
    // Reading the file back proves more than the error does: nothing was written before the
    // refusal.
    std::ifstream in(original, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  }
  // Naming the path counts as consent, so the same file is now replaced.
  auto given = s.execute("file.export.quickExport", json::Value(json::Object{{"path", json::Value(original)}}));
  ASSERT_TRUE(given.has_value()) << given.error().message();
  EXPECT_EQ(web_test_shell("identify -format '%m %w %h' '" + original + "' 2>&1"), "PNG 4 3");
}

TEST(PrintPdfTest, TheOnePageFileByteForByte) {
  EXPECT_EQ(print_cmds::pdf_string("A(b)\\c"), "(A\\(b\\)\\\\c)");
  EXPECT_EQ(print_cmds::pdf_string("Caf\u00e9\t"), "(Caf?" "?)");
  print_cmds::PrintPage page;
  // Two pixels side by side, three channels each, make the six bytes; no colour profile is
  // attached.
  page.image = {{10, 20, 30, 40, 50, 60}, std::nullopt, 3, 2, 1};
  page.x = 100, page.y = 200, page.width = 72, page.height = 36;
  page.description = "";
  const std::vector<std::uint8_t> pdf = print_cmds::print_pdf(page);
  const std::string text(pdf.begin(), pdf.end());
  // The header is 9 bytes for the version line and 6 for the marker line, which is why object 1
  // begins at offset 15 in the table checked below.
  EXPECT_TRUE(text.starts_with("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"));
  EXPECT_NE(text.find("/MediaBox [0 0 612.00 792.00]"), std::string::npos);
  EXPECT_NE(text.find("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8"), std::string::npos);
  EXPECT_NE(text.find("xref\n0 7\n0000000000 65535 f \n0000000015 00000 n \n"), std::string::npos);
  EXPECT_NE(text.find("trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n%%EOF\n"));
  // The xref offsets point at their objects.
  const std::size_t xref = text.find("xref\n");
  for (int n = 1; n <= 6; ++n) {
    // From "xref" to the first object's entry there are 29 bytes: 5 for the word and its line
    // break, 4 for "0 7" and its line break, and 20 for the free entry 0. Entries are 20 bytes
    // each and begin with a ten-digit offset.
    const std::size_t off = std::stoul(text.substr(xref + 29 + (n - 1) * 20, 10));
    EXPECT_EQ(text.substr(off, std::to_string(n).size() + 6), std::to_string(n) + " 0 obj") << n;
  }
  // A profile adds a seventh object, so the size becomes 8, and the image's colour space refers to
  // it instead of naming a device space.
  page.image.icc = std::vector<std::uint8_t>{1, 2, 3};
  page.image.channels = 4;
  // The pixel bytes must match the new channel count: 2 × 1 × 4 = 8.
  page.image.pixels.resize(8);
  const std::vector<std::uint8_t> with = print_cmds::print_pdf(page);
  const std::string t2(with.begin(), with.end());
  EXPECT_NE(t2.find("/ColorSpace [/ICCBased 7 0 R]"), std::string::npos);
  EXPECT_NE(t2.find("<< /N 4 /Alternate /DeviceCMYK /Filter /FlateDecode"), std::string::npos);
  EXPECT_NE(t2.find("/Size 8 "), std::string::npos);
  // Another reader's view: pdfinfo (poppler) when installed.
  if (std::system("pdfinfo -v >/dev/null 2>&1") == 0) {
    testing::TempDir dir;
    const auto f = dir.path / "p.pdf";
    std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
    const std::string info = web_test_shell("pdfinfo '" + f.string() + "' 2>&1");
    // pdfinfo pads its labels to the longest one it prints, which differs between versions.
    EXPECT_TRUE(std::regex_search(info, std::regex("(^|\\n)Pages: +1\\n"))) << info;
    EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;
  }
}

TEST(PrintCommandTest, DryRunOutputAndOneCopy) {
  testing::TempDir dir;
  Session s;
  // 300 × 150 pixels at 150 per inch are 144 × 72 points, the size expected in the image rectangle
  // below.
  Document doc = Document::with_background("card.psd", 300, 150, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {1, 0.5f, 0, 1}, 1.0f});
  doc.resolution = 150.0f;
  s.add_document(doc);
  // A dry run still writes the PDF and builds the command, but does not send it. Copies of 2.5
  // round to 3, and an empty printer name adds no printer option to the command.
  auto dry = s.execute("file.print", web_test_params(R"({"dryRun":true,"copies":2.5,"printer":""})"));
  ASSERT_TRUE(dry.has_value()) << dry.error().message();
  const std::string pdf = *dry->find("pdf")->if_string();
  EXPECT_TRUE(std::filesystem::exists(pdf));
  EXPECT_EQ(*dry->find("command"), json::Value(json::Array{"lp", "-n", "3", "-t", "card.psd", json::Value(pdf)}));
  EXPECT_EQ(*dry->find("sent"), json::Value(false));
  EXPECT_TRUE(dry->find("spooler")->is_null());
  // Centred on Letter: (612 - 144) / 2 = 234 and (792 - 72) / 2 = 360.
  EXPECT_EQ(*dry->find("imageRect"), json::Value(json::Array{234.0, 360.0, 144.0, 72.0}));
  ASSERT_TRUE(print_cmds::last_print(s).has_value());
  EXPECT_EQ(print_cmds::last_print(s)->find("dryRun"), nullptr) << "stored without dryRun";
  // The dry run's sheet and the private folder it was written into.
  std::filesystem::remove(pdf);
  // This removes a folder only if it is empty, so the PDF has to go first, and nothing unexpected
  // in there would be deleted with it.
  std::filesystem::remove(std::filesystem::path(pdf).parent_path());
  const std::string out = (dir.path / "sheet.pdf").string();
  // The paper name is read without regard to case: "a4" here and "A4" in the layout table give the
  // same sheet.
  auto one = s.execute("file.printOneCopy", json::Value(json::Object{{"output", json::Value(out)}, {"paper", json::Value("a4")}}));
  ASSERT_TRUE(one.has_value()) << one.error().message();
  EXPECT_EQ(*one->find("copies"), json::Value(1));
  EXPECT_TRUE(one->find("command")->is_null()) << "output alone: not sent";
  EXPECT_EQ(*one->find("paper"), json::Value(json::Array{595.28, 841.89}));
  // The later print has replaced the remembered dry run with its three copies.
  EXPECT_EQ(*print_cmds::last_print(s)->find("copies"), json::Value(1));
  EXPECT_TRUE(std::filesystem::exists(out));
  // Each of these is refused for its parameters, with a message that says what would be accepted
  // or what is lacking.
  const std::pair<const char*, const char*> refusals[] = {
      {R"({"colorHandling":"separations"})",
       "invalid parameters for `file.print`: Separations printing is not supported; use brevantoManages with a CMYK printer profile"},
      {R"({"colorHandling":"brevantoManages"})", "invalid parameters for `file.print`: \"brevantoManages\" needs a \"printerProfile\""},
      {R"({"colorHandling":"ink"})", "invalid parameters for `file.print`: unknown colorHandling `ink` (printerManages|brevantoManages|noColorManagement)"},
      {R"({"paper":"b5"})", "invalid parameters for `file.print`: unknown paper `b5` (letter|legal|tabloid|a3|a4|a5|4x6|5x7)"},
  };
  for (const auto& [params, message] : refusals) {
    auto r = s.execute("file.print", web_test_params(params));
    ASSERT_FALSE(r.has_value()) << params;
    EXPECT_EQ(r.error().message(), message);
  }
  EXPECT_FALSE(s.execute("file.package", web_test_params("{}")).has_value());
}

// Print's values out of their ranges take the rules stated for them: a copy count that is
// not a number counts as 1 and a number is rounded and held to 1..999; a scale that is not
// a positive number prints at 100 %; the PDF's folder is made when missing. A page whose
// numbers a PDF cannot hold (beyond 3.4e38 points) is refused, and nothing is written.
TEST(PrintCommandTest, ValuesOutOfRangeFollowTheirRulesAndAPageBeyondAPdfIsRefused) {
  testing::TempDir dir;
  Session s;
  s.add_document(Document::with_background("card", 72, 36, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {1, 1, 1, 1}, 1.0f}));
  struct Row {
    const char* params;
    // These defaults are the fallback results themselves, so a row that gives only its parameters
    // expects one copy at 100 percent.
    double copies = 1, scale = 100;  // the result's, when printed
    bool refused = false;
  };
  // Copies: a string, an object and -5 give 1, while 1e308 is held to 999. Scale: -1 and the
  // string "50" give 100. A scale of 1e30 percent is a factor of 1e28 and still fits a PDF, so it
  // prints; 1e300 does not. The last two rows exceed the limit through the sheet and through the
  // position.
  const Row rows[] = {
      {R"({"copies":"three"})"},        {R"({"copies":-5})"},           {R"({"copies":{}})"},
      {R"({"copies":1e308})", 999},     {R"({"copies":2.5})", 3},       {R"({"scale":-1})"},
      {R"({"scale":"50"})"},            {R"({"scale":1e30})", 1, 1e30}, {R"({"scale":1e300})", 1, 100, true},
      {R"({"paper":[1e300,1e300]})", 1, 100, true},                     {R"({"center":false,"left":1e308})", 1, 100, true},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.params);
    json::Value params = web_test_params(r.params);
    // Each row gets a folder of its own that does not exist yet. With a shared one, the first row
    // would create it and hide whether the later ones can.
    const std::string out = (dir.path / ("missing" + std::to_string(n++)) / "page.pdf").string();
    (*params.if_object())["output"] = json::Value(out);
    // Cleared first, so that a refused row can be seen to leave nothing remembered.
    print_cmds::last_print(s).reset();
    auto printed = s.execute("file.print", params);
    if (r.refused) {
      ASSERT_FALSE(printed.has_value());
      EXPECT_EQ(printed.error().message(),
                "invalid parameters for `file.print`: the page does not fit a PDF: \"paper\", \"scale\", \"top\" and "
                "\"left\" must keep the sheet and the image within 3.4e38 points");
      EXPECT_FALSE(std::filesystem::exists(out));
      EXPECT_FALSE(print_cmds::last_print(s).has_value());
      continue;
    }
    ASSERT_TRUE(printed.has_value()) << printed.error().message();
    EXPECT_EQ(printed->find("copies")->if_number()->as_f64(), r.copies);
    EXPECT_DOUBLE_EQ(printed->find("scale")->if_number()->as_f64(), r.scale);
    EXPECT_TRUE(std::filesystem::exists(out));
  }
}

// A session that confines exports (a script's folder, the automation server's roots) lets
// Save for Web, Quick Export, Export Swatches and Print to a file write inside its roots
// and refuses every path outside them, naming the command, with nothing written there.
TEST(ExportRoots, EveryExportingCommandWritesOnlyInsideThem) {
  // Two separate folders: the first will be the only permitted root, the second exists and could
  // be written to, so a refusal there can come only from the rule.
  testing::TempDir root("export-root");
  testing::TempDir elsewhere("export-elsewhere");
  Session s;
  s.add_document(Document::with_background("site.psd", 40, 30, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {0.8f, 0.2f, 0.1f, 1}, 1.0f}));
  // Gives the swatch export a known entry to write, and is done before the roots are set.
  ASSERT_TRUE(s.execute("swatches.add", web_test_params(R"({"color":"#ff0000","name":"Spot Red"})")));
  s.export_roots = std::vector<std::string>{root.path.string()};
  struct Case {
    std::string_view id, label, file, params;  // params: JSON with @ for the path
  };
  // The label is how the refusal names each command, which differs from its id. Print is told not
  // to send, so it only writes its file.
  const Case cases[] = {
      {"file.export.saveForWebLegacy", "Save for Web", "web.png", R"({"format":"png24","path":"@"})"},
      {"file.export.quickExport", "Quick Export", "quick.png", R"({"path":"@"})"},
      {"swatches.export", "Export Swatches", "sw.aco", R"({"path":"@"})"},
      {"file.print", "Print", "page.pdf", R"({"output":"@","send":false})"},
  };
  const auto with_path = [](std::string_view text, const std::filesystem::path& p) {
    std::string out(text);
    // Replaces the first @ only, so each row has exactly one. The path goes into the JSON text as
    // it is and so must not contain quotes or backslashes.
    out.replace(out.find('@'), 1, p.string());
    return web_test_params(out);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id));
    const std::filesystem::path outside = elsewhere.path / c.file;
    auto refused = s.execute(c.id, with_path(c.params, outside));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), std::string(c.label) + " may not write " + outside.string() +
                                             ": it lies outside the folders exports may write to");
    EXPECT_FALSE(std::filesystem::exists(outside));
    const std::filesystem::path inside = root.path / c.file;
    // The same parameters with only the folder changed now succeed, which shows that the refusal
    // above was about the place and nothing else.
    auto written = s.execute(c.id, with_path(c.params, inside));
    ASSERT_TRUE(written.has_value()) << written.error().message();
    EXPECT_TRUE(std::filesystem::exists(inside));
  }
}

}  // namespace
}  // namespace brevanto
