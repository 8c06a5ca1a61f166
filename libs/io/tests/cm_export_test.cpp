// Colour-managed flat export: CMYK, profiled, Lab and Duotone documents written to flat
// formats, read back by Pillow and compared with lcms2 (through Pillow's ImageCms) on the
// same profile bytes; linear light for Radiance HDR against the sRGB formula.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/cmyk_engine.hpp"
#include "color/convert.hpp"
#include "doc/model/layer.hpp"
#include "io/export.hpp"
#include "io/flat/flat_export.hpp"
#include "io/flat/flat_import.hpp"
#include "io/import.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace cm_export_test {

using codecs::Format;
using codecs::Image;
using L = codecs::ChannelLayout;
using CS = codecs::SampleType;
using B = builtin::Builtin;
namespace fs = std::filesystem;

// "dump FILE": the mode, the embedded profile and the pixels, in hex. "cms SRC DST INTENT
// BPC INMODE OUTMODE HEX": the pixels converted by lcms2 (8-bit, one row).
constexpr const char* kScript = R"(import sys
from PIL import Image, ImageCms
a = sys.argv[1:]
if a[0] == 'dump':
    im = Image.open(a[1]); im.load()
    print(im.mode, (im.info.get('icc_profile') or b'').hex() or '-', im.tobytes().hex() or '-')
else:
    src, dst, intent, bpc, im_, om, data = a[1:]
    raw = bytes.fromhex(data); n = len(raw) // len(im_)
    t = ImageCms.buildTransform(ImageCms.getOpenProfile(src), ImageCms.getOpenProfile(dst), im_, om,
                                renderingIntent=int(intent), flags=0x2000 if bpc == '1' else 0)
    print(ImageCms.applyTransform(Image.frombytes(im_, (n, 1), raw), t).tobytes().hex())
)";

bool have_pillow() {
  return testing::python_has("PIL.ImageCms");
}

std::string hex(std::span<const std::uint8_t> b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t v : b) s += {kDigits[v >> 4], kDigits[v & 15]};
  return s;
}

std::vector<std::uint8_t> unhex(std::string_view s) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
  return out;
}

fs::path write_temp(const std::string& name, std::span<const std::uint8_t> bytes) {
  const fs::path p = fs::path(::testing::TempDir()) / ("cm_export_" + std::to_string(::getpid()) + "_" + name);
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return p;
}

std::vector<std::uint8_t> icc_of(B b) { return *builtin::profile(b).to_bytes(); }

struct Decoded {
  std::string mode;
  std::vector<std::uint8_t> icc;
  std::vector<std::uint8_t> px;
};

Decoded pillow_read(const std::vector<std::uint8_t>& file, const std::string& ext) {
  const fs::path p = write_temp("out." + ext, file);
  const auto r = testing::python_code_oracle(kScript, {"dump", p.string()});
  fs::remove(p);
  std::istringstream in(r.out);
  Decoded d;
  std::string icc, px;
  in >> d.mode >> icc >> px;
  if (icc != "-") d.icc = unhex(icc);
  d.px = unhex(px);
  return d;
}

std::vector<std::uint8_t> lcms(const std::vector<std::uint8_t>& src, const std::vector<std::uint8_t>& dst, int intent,
                               bool bpc, const std::string& in_mode, const std::vector<std::uint8_t>& px) {
  const fs::path a = write_temp("src.icc", src), b = write_temp("dst.icc", dst);
  const auto r = testing::python_code_oracle(kScript, {"cms", a.string(), b.string(), std::to_string(intent),
                                                       bpc ? "1" : "0", in_mode, "RGB", hex(px)});
  fs::remove(a);
  fs::remove(b);
  return unhex(r.out);
}

// Six pixels of varied, partly saturated colour. CMYK stays below 170 per ink: in the
// darkest corner our black-point compensation (a luminance scaling) and lcms2's (which
// finds the CMYK black by its own search) part by up to 6 levels, away from it by at most 3.
std::vector<std::uint8_t> colours(unsigned channels) {
  const unsigned range = channels >= 4 ? 170 : 256;
  std::vector<std::uint8_t> v;
  for (unsigned p = 0; p < 6; ++p)
    for (unsigned c = 0; c < channels; ++c) v.push_back(static_cast<std::uint8_t>((p * 97 + c * 61 + 13) % range));
  return v;
}

Document doc_of(L layout, std::vector<std::uint8_t> data, std::optional<std::vector<std::uint8_t>> icc = {}) {
  Image img = *Image::from_raw(3, 2, layout, CS::U8, std::move(data));
  img.icc = std::move(icc);
  return io::image_to_document("d", std::move(img))->document;
}

// Drops every fourth sample (the alpha) of RGBA or CMYKA pixels with `n` colour channels.
std::vector<std::uint8_t> colour_only(const std::vector<std::uint8_t>& px, unsigned n) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < px.size(); ++i)
    if (i % (n + 1) != n) out.push_back(px[i]);
  return out;
}

struct EngineScope {
  const CmykEngine* previous = set_cmyk_engine(&cmyk_engine::engine());
  ~EngineScope() { set_cmyk_engine(previous); }
};

const std::string kNoDpi = "resolution (DPI) not supported; it will be dropped";
const std::string kFlattened = "layer(s) flattened; layers, masks and blend modes are not kept";

TEST(CmExport, ConversionsMatchLcms) {
  if (!have_pillow()) BREVANTO_TOOL_MISSING() << "python3 with Pillow is needed";
  const EngineScope engine;
  const auto coated = icc_of(B::CoatedCmyk), srgb = icc_of(B::Srgb), p3 = icc_of(B::DisplayP3);
  std::vector<std::uint8_t> cmyka = colours(5);
  cmyka[4] = 128;  // one half-transparent pixel keeps the alpha channel
  Document two = doc_of(L::Cmyk, colours(4));
  two.layers.push_back(doc_of(L::CmykA, std::vector<std::uint8_t>(30, 0)).layers[0]);  // clear on top

  struct Case {
    const char* name;
    Document doc;
    Format format;
    std::vector<std::string> warnings;
    std::string mode;                           // Pillow's mode of the file
    std::optional<std::vector<std::uint8_t>> from;  // profile converted from; none: values kept
    int intent;
    std::vector<std::uint8_t> source;           // colour samples before conversion
    std::vector<std::uint8_t> icc;              // the profile the file embeds
    int tolerance;
  };
  const std::string cmyk_png = "CMYK converted to sRGB for Png through the document's colour profile";
  const Case cases[] = {
      {"cmyka png", doc_of(L::CmykA, cmyka), Format::Png, {cmyk_png}, "RGBA", coated, 1, colour_only(cmyka, 4), srgb, 3},
      {"cmyk own profile png", doc_of(L::Cmyk, colours(4), coated), Format::Png, {cmyk_png}, "RGB", coated, 1, colours(4), srgb, 3},
      {"cmyk bmp", doc_of(L::Cmyk, colours(4)), Format::Bmp,
       {"CMYK converted to sRGB for Bmp through the document's colour profile", "ICC profile not supported; it will be dropped", kNoDpi},
       "RGB", coated, 1, colours(4), {}, 3},
      {"cmyk two layers png", two, Format::Png,
       {"2 " + kFlattened, cmyk_png}, "RGB", coated, 1, colours(4), srgb, 3},
      {"p3 bmp", doc_of(L::Rgb, colours(3), p3), Format::Bmp,
       {"colours converted to sRGB; Bmp can't embed the document's colour profile", kNoDpi}, "RGB", p3, 0, colours(3), {}, 2},
      {"p3 png", doc_of(L::Rgb, colours(3), p3), Format::Png, {}, "RGB", {}, 0, colours(3), p3, 0},
      {"srgb bmp", doc_of(L::Rgb, colours(3), srgb), Format::Bmp, {"ICC profile not supported; it will be dropped", kNoDpi}, "RGB", {},
       0, colours(3), {}, 0},
      {"plain bmp", doc_of(L::Rgb, colours(3)), Format::Bmp, {kNoDpi}, "RGB", {}, 0, colours(3), {}, 0},
      {"cmyk jpeg keeps ink", doc_of(L::Cmyk, colours(4)), Format::Jpeg, {"lossy compression"}, "CMYK", {}, 0, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = io::export_flat(c.doc, c.format, {});
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->warnings, c.warnings);
    const Decoded d = pillow_read(r->bytes, std::string(codecs::printed_name(c.format)));
    ASSERT_EQ(d.mode, c.mode);
    if (c.source.empty()) continue;
    EXPECT_EQ(d.icc, c.icc);
    const unsigned n = c.mode == "RGBA" ? 3 : 0;
    const std::vector<std::uint8_t> got = n ? colour_only(d.px, n) : d.px;
    const std::vector<std::uint8_t> want =
        c.from ? lcms(*c.from, srgb, c.intent, true, c.from->size() == coated.size() && *c.from == coated ? "CMYK" : "RGB", c.source)
               : c.source;
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], c.tolerance) << "sample " << i;
    if (n) {
      EXPECT_EQ(d.px[3], 128);  // the alpha passes unchanged
    }
  }
}

// A layered CMYK document saved flat as TIFF or JPEG stays CMYK with its own profile, as a
// one-layer one does: Pillow reads the same mode and the same embedded profile from both
// files, and lcms2 turns both files' inks into the same colours (a clear layer on top
// changes no colour; the composite's inks come back through the profile, so the black
// generation may differ).
TEST(CmExport, LayeredCmykKeepsItsInks) {
  if (!have_pillow()) BREVANTO_TOOL_MISSING() << "python3 with Pillow is needed";
  const EngineScope engine;
  const auto coated = icc_of(B::CoatedCmyk), srgb = icc_of(B::Srgb);
  for (const auto& profile : {std::optional<std::vector<std::uint8_t>>{}, std::optional(coated)}) {
    const Document one = doc_of(L::Cmyk, colours(4), profile);
    Document two = one;
    two.layers.push_back(doc_of(L::CmykA, std::vector<std::uint8_t>(30, 0)).layers[0]);
    for (const Format format : {Format::Tiff, Format::Jpeg}) {
      SCOPED_TRACE(std::string(codecs::printed_name(format)) + (profile ? " with a profile" : ""));
      io::ExportOptions options;
      options.encode.jpeg_quality = 100;  // the two files' JPEG losses differ with their inks
      options.encode.jpeg_subsample = false;
      const auto flat = io::export_flat(one, format, options);
      const auto layered = io::export_flat(two, format, options);
      ASSERT_TRUE(flat && layered);
      EXPECT_EQ(layered->warnings.front(), "2 " + kFlattened);
      const std::string ext(codecs::printed_name(format));
      const Decoded a = pillow_read(flat->bytes, ext), b = pillow_read(layered->bytes, ext);
      EXPECT_EQ(a.mode, "CMYK");
      EXPECT_EQ(b.mode, "CMYK");
      EXPECT_EQ(b.icc, a.icc);
      ASSERT_EQ(b.px.size(), a.px.size());
      const auto want = lcms(coated, srgb, 1, true, "CMYK", a.px), got = lcms(coated, srgb, 1, true, "CMYK", b.px);
      ASSERT_EQ(got.size(), want.size());
      const int tolerance = format == Format::Jpeg ? 4 : 3;
      for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "sample " << i;
    }
  }
}

TEST(CmExport, CmykToTargaConvertsBeforeTheAlphaRule) {
  // A single-layer CMYK image with alpha reaches the Targa step as RGBA, so a 24-bit Targa
  // gets its alpha composited over white and RGB pixels as lcms2 converts the inks.
  if (!have_pillow()) BREVANTO_TOOL_MISSING() << "python3 with Pillow is needed";
  const EngineScope engine;
  std::vector<std::uint8_t> cmyka = colours(5);
  for (std::size_t p = 0; p < cmyka.size() / 5; ++p) cmyka[p * 5 + 4] = 255;
  cmyka[4] = 128;  // one half-transparent pixel keeps the alpha channel
  io::ExportOptions options;
  options.tga_bits = io::TgaBits::Bits24;
  const auto r = io::export_flat(doc_of(L::CmykA, cmyka), Format::Tga, options);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_GE(r->warnings.size(), 2u) << ::testing::PrintToString(r->warnings);
  EXPECT_EQ(r->warnings[0], "CMYK converted to sRGB for Tga through the document's colour profile");
  EXPECT_EQ(r->warnings[1], "transparency composited over white; a 24-bit Targa has no alpha");
  const Decoded d = pillow_read(r->bytes, "Tga");
  ASSERT_EQ(d.mode, "RGB");
  std::vector<std::uint8_t> want = lcms(icc_of(B::CoatedCmyk), icc_of(B::Srgb), 1, true, "CMYK", colour_only(cmyka, 4));
  for (std::size_t c = 0; c < 3; ++c)  // the half-transparent pixel over white
    want[c] = static_cast<std::uint8_t>(std::lround(255.0 * (1.0 - 128.0 / 255) + want[c] * (128.0 / 255)));
  ASSERT_EQ(d.px.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(d.px[i], want[i], 3) << "sample " << i;
}

// CMYK saved as a Netpbm form that holds no inks (".ppm", ".pgm", ".pfm") is converted
// through the document's profile, as for PNG: the pixmap's colours are lcms2's, the float
// map holds them over 255, and the graymap is the graymap of those colours.
TEST(CmExport, CmykToNetpbmFormsWithoutInksIsColourManaged) {
  if (!have_pillow()) BREVANTO_TOOL_MISSING() << "python3 with Pillow is needed";
  const EngineScope engine;
  const Document cmyk = doc_of(L::Cmyk, colours(4));
  const std::vector<std::uint8_t> want = lcms(icc_of(B::CoatedCmyk), icc_of(B::Srgb), 1, true, "CMYK", colours(4));
  ASSERT_EQ(want.size(), 18u);
  const std::string warning = "CMYK converted to sRGB for Pnm through the document's colour profile";
  const auto samples = [](const std::vector<std::uint8_t>& file, std::string_view name) {
    const auto back = io::import(name, file, io::ImportOptions{100, io::interrupt::never()});
    EXPECT_TRUE(back.has_value()) << back.error().message();
    if (!back) return std::vector<float>{};
    return std::get<LayerContent::Raster>(back->document.layers.at(0).content.value).read_region(Rect{0, 0, 3, 2});
  };
  // The pixmap, through Pillow.
  const auto ppm = io::export_(cmyk, "a.ppm", {});
  ASSERT_TRUE(ppm.has_value()) << ppm.error().message();
  EXPECT_NE(std::find(ppm->warnings.begin(), ppm->warnings.end(), warning), ppm->warnings.end())
      << ::testing::PrintToString(ppm->warnings);
  const Decoded d = pillow_read(ppm->bytes, "ppm");
  ASSERT_EQ(d.mode, "RGB");
  ASSERT_EQ(d.px.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(d.px[i], want[i], 3) << "ppm sample " << i;
  // The float map.
  const auto pfm = io::export_(cmyk, "a.pfm", {});
  ASSERT_TRUE(pfm.has_value()) << pfm.error().message();
  const std::vector<float> f = samples(pfm->bytes, "a.pfm");
  ASSERT_EQ(f.size(), 24u);
  for (std::size_t p = 0; p < 6; ++p)
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(f[4 * p + c] * 255.0f, want[3 * p + c], 3.0f) << "pfm " << p;
  // The graymap equals the graymap of lcms2's colours.
  const auto pgm = io::export_(cmyk, "a.pgm", {});
  ASSERT_TRUE(pgm.has_value()) << pgm.error().message();
  const auto pgm_of_rgb = io::export_(doc_of(L::Rgb, want, icc_of(B::Srgb)), "b.pgm", {});
  ASSERT_TRUE(pgm_of_rgb.has_value()) << pgm_of_rgb.error().message();
  const std::vector<float> g = samples(pgm->bytes, "a.pgm"), h = samples(pgm_of_rgb->bytes, "b.pgm");
  ASSERT_EQ(g.size(), h.size());
  for (std::size_t i = 0; i < g.size(); ++i) EXPECT_NEAR(g[i] * 255.0f, h[i] * 255.0f, 3.0f) << "pgm sample " << i;
}

float srgb_to_linear(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

TEST(CmExport, LinearLightForHdr) {
  // RGB through the whole export: read back by our own Radiance decoder (RGBE keeps each
  // value to about 1% of the pixel's largest).
  const auto src = colours(3);
  const auto r = io::export_flat(doc_of(L::Rgb, src), Format::Hdr, {});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->warnings, (std::vector<std::string>{"lossy compression", kNoDpi}));
  const auto back = io::import_flat("x.hdr", r->bytes);
  ASSERT_TRUE(back.has_value());
  const Surface& s = *back->document.layers[0].surface();
  const auto px = s.to_interleaved(Rect{0, 0, 3, 2});
  ASSERT_EQ(s.format.sample, SampleType::F32);
  for (std::size_t p = 0; p < 6; ++p) {
    float largest = 0.0f;
    for (std::size_t c = 0; c < 3; ++c) largest = std::max(largest, srgb_to_linear(src[p * 3 + c] / 255.0f));
    for (std::size_t c = 0; c < 3; ++c) {
      float v;
      std::memcpy(&v, px.data() + (p * 4 + c) * 4, 4);
      EXPECT_NEAR(v, srgb_to_linear(src[p * 3 + c] / 255.0f), largest / 100.0f + 1e-4f) << p << " " << c;
    }
  }
  // Gray images take the linear gray profile, as 32-bit floats with alpha kept.
  const Image gray = *Image::from_raw(4, 1, L::GrayA, CS::U8, {0, 255, 64, 10, 188, 255, 255, 0});
  const auto lin = io::convert_gray(gray, builtin::linear_gray());
  ASSERT_TRUE(lin.has_value() && lin->has_value());
  EXPECT_EQ((*lin)->sample, CS::F32);
  EXPECT_FALSE((*lin)->icc.has_value());
  const auto f = (*lin)->to_normalized();
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(f[i * 2], srgb_to_linear(gray.data[i * 2] / 255.0f), 2e-4f) << i;
    EXPECT_EQ(f[i * 2 + 1], gray.data[i * 2 + 1] / 255.0f);
  }
  // Nothing for the other family, nor when the profiles render alike.
  EXPECT_FALSE(io::convert_rgb(gray, builtin::linear_gray(), Intent::RelativeColorimetric, false, CS::F32)->has_value());
  const Image rgb = *Image::from_raw(1, 1, L::Rgb, CS::U8, {1, 2, 3});
  EXPECT_FALSE(io::convert_rgb(rgb, builtin::profile(B::Srgb), Intent::Perceptual, true, CS::U8)->has_value());
}

TEST(CmExport, LabAndDuotoneDocuments) {
  if (!have_pillow()) BREVANTO_TOOL_MISSING() << "python3 with Pillow is needed";
  // Lab is always composited and handed over as sRGB: L* 50 neutral is sRGB 119.
  Document lab = Document::create("lab", 2, 1, ColorMode::Lab, SampleType::F32);
  const std::vector<float> lab_px = {0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 0.5f, 0.5f, 1.0f};
  lab.layers.push_back(Layer::create("L", LayerContent(Surface::from_interleaved(
      layer_pixel_format(lab), Rect{0, 0, 2, 1},
      std::span(reinterpret_cast<const std::uint8_t*>(lab_px.data()), lab_px.size() * 4)))));
  lab.depth = SampleType::U8;  // written as 8-bit samples; the layer stays float
  const auto r = io::export_flat(lab, Format::Png, {});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->warnings, (std::vector<std::string>{"1 " + kFlattened, "Lab composite written as sRGB RGB (colour-managed conversion)"}));
  const Decoded d = pillow_read(r->bytes, "png");
  EXPECT_EQ(d.icc, icc_of(B::Srgb));
  ASSERT_EQ(d.px.size(), 6u);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(d.px[c], 119, 2);
    EXPECT_NEAR(d.px[3 + c], 255, 1);
  }

  // Duotone: the grey composite printed through the inks, written as RGB.
  Document duo = Document::create("duo", 4, 1, ColorMode::Duotone, SampleType::U8);
  duo.duotone = mode::Duotone{{mode::DuotoneInk::create("Black", {0, 0, 0}), mode::DuotoneInk::create("Orange", {1, 0.5f, 0})}, {}};
  duo.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(icc_of(B::SGray));
  const std::vector<std::uint8_t> grey = {0, 255, 40, 255, 128, 255, 255, 255};
  duo.layers.push_back(Layer::create("Background", LayerContent(Surface::from_interleaved(layer_pixel_format(duo), Rect{0, 0, 4, 1}, grey))));
  for (const Format f : {Format::Png, Format::Bmp}) {
    const auto out = io::export_flat(duo, f, {});
    ASSERT_TRUE(out.has_value()) << out.error().message();
    const std::vector<std::string> want =
        f == Format::Png ? std::vector<std::string>{} : std::vector<std::string>{kNoDpi};
    EXPECT_EQ(out->warnings.back(), "Duotone (2 inks) written as RGB");
    EXPECT_EQ(std::vector<std::string>(out->warnings.begin(), out->warnings.end() - 1), want);
    const Decoded rgb = pillow_read(out->bytes, std::string(codecs::printed_name(f)));
    ASSERT_EQ(rgb.mode, "RGB");
    EXPECT_TRUE(rgb.icc.empty());
    for (std::size_t p = 0; p < 4; ++p) {
      const auto want = duo.duotone->render(grey[p * 2] / 255.0f);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb.px[p * 3 + c], want[c] * 255.0f, 2.0f) << p << " " << c;
    }
  }
}

Image rgb_of() { return *Image::from_raw(1, 1, L::Rgb, CS::U8, {200, 10, 30}); }

TEST(CmExport, BadImagesAreRefused) {
  // Data shorter than the dimensions, and a damaged profile taken as absent.
  Image short_cmyk = *Image::from_raw(2, 2, L::Cmyk, CS::U8, std::vector<std::uint8_t>(16, 9));
  short_cmyk.data.resize(10);
  EXPECT_EQ(io::cmyk_image_to_srgb(short_cmyk).error().message(), "unsupported: CMYK image data is shorter than its dimensions");
  Image damaged = *Image::from_raw(1, 1, L::Cmyk, CS::F16, std::vector<std::uint8_t>(8, 0));
  damaged.icc = std::vector<std::uint8_t>{1, 2, 3};
  const auto rgb = io::cmyk_image_to_srgb(damaged);
  ASSERT_TRUE(rgb.has_value()) << rgb.error().message();
  EXPECT_EQ(rgb->sample, CS::F32);
  EXPECT_EQ(rgb->icc, icc_of(B::Srgb));
  for (float v : rgb->to_normalized()) EXPECT_NEAR(v, 1.0f, 2e-3f);  // no ink is paper white
  EXPECT_EQ(io::cmyk_image_to_srgb(rgb_of()).error().message(), "unsupported: not a CMYK image");
  Image short_rgb = *Image::from_raw(2, 2, L::Rgb, CS::U8, std::vector<std::uint8_t>(12, 9));
  short_rgb.data.resize(5);
  EXPECT_EQ(io::convert_rgb(short_rgb, builtin::profile(B::LinearSrgb), Intent::Perceptual, true, CS::U8).error().kind,
            io::IoError::Kind::Codec);
  // A target of another colour family is refused, not run over the wrong channels.
  EXPECT_EQ(io::convert_rgb(rgb_of(), builtin::linear_gray(), Intent::Perceptual, true, CS::U8).error().message(),
            "unsupported: the profiles do not match the image's channels");
}

}  // namespace cm_export_test
}  // namespace brevanto
