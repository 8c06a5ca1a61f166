// OpenRaster through the import and export front doors: archives built here (and by
// Python's zipfile with Pillow, as a peer writer) open with their layer tree, blend
// modes, opacities, visibility, locks and offsets; hostile stack.xml, layer paths and
// sizes give errors; our files read back in Pillow with equal pixels and in our reader
// with the same tree; mutated files never crash the reader.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "codecs/encode.hpp"
#include "codecs/image.hpp"
#include "codecs/png/png.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/fill.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/layer.hpp"
#include "format/zip/zip.hpp"
#include "io/export.hpp"
#include "io/import.hpp"
#include "io/openraster/openraster.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace openraster_test {

using Bytes = std::vector<std::uint8_t>;

// Encodes through our own PNG writer, so the tests need no picture files on disk. `data` must hold
// exactly the bytes that the size, layout and sample type call for, 2 x 1 x 4 x 2 = 16 for the
// 16-bit RGBA picture. The expectation records a failure but does not return, and both results are
// dereferenced after it, so arguments that do not fit together are a mistake in the test itself.
Bytes png_of(std::uint32_t w, std::uint32_t h, codecs::ChannelLayout layout, codecs::SampleType sample, Bytes data) {
  const auto img = codecs::Image::from_raw(w, h, layout, sample, std::move(data));
  EXPECT_TRUE(img.has_value());
  return *codecs::png::encode(*img, sample, layout, codecs::EncodeOptions{});
}

// A 2 x 1 RGBA picture: opaque red, half-transparent blue.
const Bytes kRedBlue = {255, 0, 0, 255, 0, 0, 255, 128};
Bytes red_blue_png() { return png_of(2, 1, codecs::ChannelLayout::Rgba, codecs::SampleType::U8, kRedBlue); }

// One archive entry besides the mimetype and stack.xml. The name is the path inside the archive,
// which a layer's src attribute must match for its picture to be found.
struct Item {
  std::string name;
  Bytes data;
};

// Puts the mimetype entry first, as the format asks, since the importer can recognise an
// OpenRaster file by that entry alone. The items follow in the order given and stack.xml comes
// last. Nothing here checks the XML or whether the items are used, so a test can pass broken
// markup, a wrong mimetype or pictures that no layer names.
Bytes archive(std::string_view stack_xml, const std::vector<Item>& items = {},
              std::string_view mimetype = "image/openraster") {
  zip::ZipWriter w;
  const auto add = [&](std::string_view name, std::string_view text) {
    EXPECT_TRUE(w.add(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  };
  add("mimetype", mimetype);
  for (const Item& i : items) EXPECT_TRUE(w.add(i.name, i.data));
  add("stack.xml", stack_xml);
  // finish() is called on an rvalue, so the writer is used up here and nothing can be added after
  // it.
  return *std::move(w).finish();
}

// Wraps `inner` in the root stack without escaping it, so a caller can put in an undeclared entity
// or unknown elements. The attributes replace the default text as a whole: passing only w="5"
// leaves h out altogether, which is how the missing height is tested.
std::string stack_xml(std::string_view inner, std::string_view image_attrs = "w=\"4\" h=\"4\"") {
  return "<?xml version=\"1.0\"?><image " + std::string(image_attrs) + "><stack>" + std::string(inner) +
         "</stack></image>";
}

// Imports with an interrupt that does not stop the work. The default name ends in .ora so that
// files with a wrong mimetype, or which are no ZIP at all, still go to the OpenRaster reader and
// fail with its message rather than as an unknown format.
std::expected<io::ImportResult, io::IoError> open(const Bytes& b, std::string_view name = "t.ora") {
  return io::import(name, b, io::ImportOptions{100, io::interrupt::never()});
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The RGBA8 pixels of a surface over r.
Bytes rgba8(const Surface& s, const Rect& r) {
  // One four-byte array per pixel, as the surface's reader fills them, then flattened so that the
  // result compares directly with byte lists such as kRedBlue. Right and bottom edges are
  // exclusive: {-3, 1200000, -1, 1200001} is 2 x 1 pixels and gives 8 bytes.
  std::vector<std::array<std::uint8_t, 4>> px(static_cast<std::size_t>(r.width() * r.height()));
  s.read_rgba8_into(r, px);
  Bytes out;
  for (const auto& p : px) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The layer must hold pixels, and the group accessor below needs a group in the same way. Both
// return references into the layer, so they are good only as long as the document that owns it.
const Surface& surface_of(const Layer& l) { return l.content.get<LayerContent::Raster>(); }
const LayerList& children_of(const Layer& l) { return l.content.get<LayerContent::Group>().children; }

// Each file breaks one rule, and its message is compared in full where the wording is ours alone.
// Full comparison also shows which check spoke first: a bad path is reported as pointing outside
// the archive, not as a missing picture.
TEST(OpenRasterRead, RefusesHostileAndMalformedFiles) {
  const std::vector<Item> a = {{"data/a.png", red_blue_png()}};
  struct Case {
    const char* what;
    Bytes file;
    std::string want;  // the whole message, or its start when it ends with "..."
  };
  // Several values sit just past a bound. 11586 x 11586 pixels at 8 bytes each are 1,073,883,168
  // bytes, over 1 GiB (1,073,741,824), while a side of 11585 would give 1,073,697,800. The y
  // offset -1200000.6 is rounded to -1200001 before the range check and so fails, where 1200000.4
  // in a later test rounds to 1200000 and passes. A missing h is treated as 0 and gets the same
  // message as a zero side.
  const Case cases[] = {
      {"wrong mimetype", archive(stack_xml(""), {}, "image/png"),
       "OpenRaster: the archive's mimetype is not image/openraster"},
      {"no stack.xml",
       [] {
         // archive() adds a stack.xml in every case, so this file is built by hand with the
         // mimetype as its only entry.
         zip::ZipWriter w;
         const std::string_view m = "image/openraster";
         (void)w.add("mimetype", std::span(reinterpret_cast<const std::uint8_t*>(m.data()), m.size()));
         return *std::move(w).finish();
       }(),
       "OpenRaster: missing `stack.xml`"},
      {"not UTF-8", archive("<image w=\"1\" h=\"1\" name=\"\xC3\x28\"><stack/></image>"),
       "OpenRaster: stack.xml is not UTF-8"},
      {"external entity",
       archive("<!DOCTYPE image [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><image w=\"1\" h=\"1\"><stack>"
               "<layer name=\"&x;\"/></stack></image>"),
       "OpenRaster: stack.xml: document type declarations are not allowed..."},
      {"undeclared entity", archive(stack_xml("<layer name=\"&x;\"/>")), "OpenRaster: stack.xml: undefined entity..."},
      {"not well-formed", archive("<image w=\"1\" h=\"1\"><stack>"), "OpenRaster: stack.xml: ..."},
      {"wrong root", archive("<img w=\"1\" h=\"1\"><stack/></img>"), "OpenRaster: stack.xml has no <image> root"},
      {"w text", archive(stack_xml("", "w=\"abc\" h=\"1\"")), "OpenRaster: invalid w attribute `abc`"},
      {"w infinite", archive(stack_xml("", "w=\"inf\" h=\"1\"")), "OpenRaster: invalid w attribute `inf`"},
      {"w fraction", archive(stack_xml("", "w=\"1024.5\" h=\"1\"")),
       "OpenRaster: image w 1024.5 must be a whole number of pixels from 1 to 300000"},
      {"w zero", archive(stack_xml("", "w=\"0\" h=\"1\"")),
       "OpenRaster: image w 0 must be a whole number of pixels from 1 to 300000"},
      {"w too wide", archive(stack_xml("", "w=\"300001\" h=\"1\"")),
       "OpenRaster: image w 300001 must be a whole number of pixels from 1 to 300000"},
      {"h missing", archive(stack_xml("", "w=\"5\"")),
       "OpenRaster: image h 0 must be a whole number of pixels from 1 to 300000"},
      {"canvas area", archive(stack_xml("", "w=\"11586\" h=\"11586\"")),
       "OpenRaster: the canvas exceeds the 1 GiB pixel limit"},
      {"no stack", archive("<image w=\"1\" h=\"1\"><layer/></image>"), "OpenRaster: stack.xml has no root <stack>"},
      {"offset range", archive(stack_xml("<layer x=\"1200001\"/>")), "OpenRaster: x offset 1200001 is out of range"},
      {"offset range negative", archive(stack_xml("<layer y=\"-1200000.6\"/>")),
       "OpenRaster: y offset -1200001 is out of range"},
      {"offset text", archive(stack_xml("<layer x=\"1e\"/>")), "OpenRaster: invalid x attribute `1e`"},
      {"opacity", archive(stack_xml("<stack opacity=\"half\"/>")), "OpenRaster: invalid opacity attribute `half`"},
      {"opacity NaN", archive(stack_xml("<layer opacity=\"nan\"/>")), "OpenRaster: invalid opacity attribute `nan`"},
      {"xres", archive(stack_xml("", "w=\"1\" h=\"1\" xres=\"many\"")), "OpenRaster: invalid xres attribute `many`"},
      {"parent path", archive(stack_xml("<layer src=\"../a.png\"/>"), a),
       "OpenRaster: layer image `../a.png` points outside the archive"},
      {"inner parent path", archive(stack_xml("<layer src=\"data/../../a.png\"/>"), a),
       "OpenRaster: layer image `data/../../a.png` points outside the archive"},
      {"absolute path", archive(stack_xml("<layer src=\"/etc/passwd\"/>"), a),
       "OpenRaster: layer image `/etc/passwd` points outside the archive"},
      {"backslash path", archive(stack_xml("<layer src=\"\\\\server\\a.png\"/>"), a),
       "OpenRaster: layer image `\\\\server\\a.png` points outside the archive"},
      {"URL", archive(stack_xml("<layer src=\"file:///etc/passwd\"/>"), a),
       "OpenRaster: layer image `file:///etc/passwd` points outside the archive"},
      {"drive letter", archive(stack_xml("<layer src=\"C:a.png\"/>"), a),
       "OpenRaster: layer image `C:a.png` points outside the archive"},
      {"image not decodable", archive(stack_xml("<layer src=\"data/a.png\"/>"), {{"data/a.png", Bytes(40, 7)}}),
       "OpenRaster: data/a.png: ..."},
      {"nesting", archive(stack_xml(repeat("<stack>", 100) + repeat("</stack>", 100))),
       "unsupported: layer groups nested deeper than 100"},
      {"elements", archive(stack_xml(repeat("<layer/>", 8193))), "OpenRaster: more than 8192 layers"},
      {"elements unknown", archive(stack_xml(repeat("<filter/>", 8193))), "OpenRaster: more than 8192 layers"},
      {"not a zip", Bytes(100, 'x'), "OpenRaster: zip end-of-central-directory not found"},
  };
  for (const Case& c : cases) {
    const auto r = open(c.file);
    // This has to stop the test: error() may not be called on a result that holds a document.
    ASSERT_FALSE(r.has_value()) << c.what;
    const std::string m = r.error().message();
    // The three dots are a mark of the table and not part of the message. They are cut off and the
    // rest must match as a prefix, for messages that end in the XML parser's or the image
    // decoder's own words.
    if (c.want.ends_with("..."))
      EXPECT_TRUE(m.starts_with(c.want.substr(0, c.want.size() - 3))) << c.what << ": " << m;
    else
      EXPECT_EQ(m, c.want) << c.what;
  }
  // 100 levels are allowed; the bound is one past it.
  EXPECT_TRUE(open(archive(stack_xml(repeat("<stack>", 99) + repeat("</stack>", 99)))).has_value());
  // The limit is inclusive: 8192 layers open and the 8193 above do not. The root stack takes none
  // of that count, or this file would be one over.
  EXPECT_TRUE(open(archive(stack_xml(repeat("<layer/>", 8192)))).has_value());
}

// The counterpart of the refusals: odd but valid headers that must open. The stacks are empty, so
// the warning about missing layers is expected in each case and a further warning stands out.
TEST(OpenRasterRead, AcceptsWhatTheFormatAllows) {
  struct Case {
    const char* what;
    Bytes file;
    std::uint32_t w, h;
    float resolution;
    std::vector<std::string> warnings;
  };
  const std::string none = "the OpenRaster file has no layers";
  // A resolution of 0 or 1000000 is replaced by 72 without a warning. 300 and 300.004 count as
  // equal, and a missing yres takes the value of xres, so neither is reported. 16384 x 8192 pixels
  // at 8 bytes each make exactly 1 GiB, the largest canvas area. Sides may have blanks around
  // them, a plus sign or a zero fraction, as long as the value is whole.
  const Case cases[] = {
      {"mimetype with line feed", archive(stack_xml(""), {}, "image/openraster\n"), 4, 4, 72, {none}},
      {"whole float side", archive(stack_xml("", "w=\" 1024.0 \" h=\"+2\"")), 1024, 2, 72, {none}},
      {"largest area", archive(stack_xml("", "w=\"16384\" h=\"8192\"")), 16384, 8192, 72, {none}},
      {"xres 0", archive(stack_xml("", "w=\"1\" h=\"1\" xres=\"0\"")), 1, 1, 72, {none}},
      {"xres too high", archive(stack_xml("", "w=\"1\" h=\"1\" xres=\"1000000\"")), 1, 1, 72, {none}},
      {"nearly equal", archive(stack_xml("", "w=\"1\" h=\"1\" xres=\"300\" yres=\"300.004\"")), 1, 1, 300, {none}},
      {"yres follows xres", archive(stack_xml("", "w=\"1\" h=\"1\" xres=\"150\"")), 1, 1, 150, {none}},
      {"unequal", archive(stack_xml("", "w=\"1\" h=\"1\" xres=\"300\" yres=\"150\"")), 1, 1, 300,
       {"the vertical resolution (150.00 ppi) differs from the horizontal (300.00 ppi); the document keeps 300.00 "
        "ppi for both",
        none}},
  };
  for (const Case& c : cases) {
    const auto r = open(c.file);
    ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message();
    EXPECT_EQ(r->document.width, c.w) << c.what;
    EXPECT_EQ(r->document.height, c.h) << c.what;
    EXPECT_EQ(r->document.resolution, c.resolution) << c.what;
    EXPECT_EQ(r->document.mode, ColorMode::Rgb) << c.what;
    // The whole list is compared, order included: the note on unequal resolutions comes before the
    // one about missing layers.
    EXPECT_EQ(r->warnings, c.warnings) << c.what;
    EXPECT_FALSE(r->import_only || r->preview_only) << c.what;
  }
}

TEST(OpenRasterRead, LayerTreeAttributesAndOffsets) {
  // The XML lists the topmost layer first, while the document keeps the bottom one first, so each
  // list is expected in reverse. Blanks around names and composite operations are trimmed, "true"
  // and "1" both switch a lock on, and the comment and loose text between elements are ignored
  // without a warning.
  const std::string xml = stack_xml(
      "<stack name=\"Outer\" composite-op=\"svg:multiply\" opacity=\"0.5\" visibility=\"visible\">"
      "<layer name=\"A\" src=\"data/a.png\" x=\"-2.5\" y=\"1200000.4\" composite-op=\"svg:screen\" "
      "visibility=\"hidden\" edit-locked=\"true\"/>"
      "<stack name=\"Pass\" composite-op=\" svg:src-over \"><layer name=\" B \" src=\"data/a.png\" x=\"1\" y=\"2\" "
      "alpha-preserve=\"1\" opacity=\"7\"/></stack>"
      "<stack name=\"Iso\" isolation=\"isolate\" opacity=\"-1\"/>"
      "<stack name=\"MulIso\" composite-op=\"svg:multiply\" isolation=\"auto\"/>"
      "<!-- a comment -->text"
      "</stack>"
      "<layer src=\"data/a.png\" composite-op=\"krita:linear light\" name=\"\"/>");
  const auto r = open(archive(xml, {{"data/a.png", red_blue_png()}}));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // The message after << is built only when the expectation fails, and then the list has an entry,
  // so front() is not called on an empty list.
  EXPECT_TRUE(r->warnings.empty()) << r->warnings.front();
  const auto& top = r->document.layers;  // bottom first
  ASSERT_EQ(top.size(), 2u);
  // An empty name gets a number counted over the elements in file order, groups included: Outer,
  // A, Pass, B, Iso and MulIso are the first six.
  EXPECT_EQ(top[0].name, "Layer 7");  // the seventh element read
  EXPECT_EQ(top[0].blend, BlendMode::LinearLight);
  EXPECT_EQ(rgba8(surface_of(top[0]), {0, 0, 2, 1}), kRedBlue);

  const Layer& outer = top[1];
  EXPECT_EQ(outer.name, "Outer");
  EXPECT_EQ(outer.blend, BlendMode::Multiply);
  EXPECT_EQ(outer.opacity, 0.5f);
  const auto& kids = children_of(outer);
  // How a group blends depends on two attributes. With src-over and no isolation it is PassThrough
  // (Pass), with isolation="isolate" it is Normal (Iso), and with another operation that operation
  // decides, whatever isolation says (MulIso). An opacity outside 0 to 1 is clamped: -1 gives 0
  // here, and 7 gives 1 for layer B.
  ASSERT_EQ(kids.size(), 4u);
  EXPECT_EQ(kids[0].name, "MulIso");
  EXPECT_EQ(kids[0].blend, BlendMode::Multiply);
  EXPECT_EQ(kids[1].name, "Iso");
  EXPECT_EQ(kids[1].blend, BlendMode::Normal);
  EXPECT_EQ(kids[1].opacity, 0.0f);
  EXPECT_EQ(kids[2].name, "Pass");
  EXPECT_EQ(kids[2].blend, BlendMode::PassThrough);
  const Layer& a = kids[3];
  EXPECT_EQ(a.name, "A");
  EXPECT_EQ(a.blend, BlendMode::Screen);
  EXPECT_FALSE(a.visible);
  EXPECT_TRUE(a.locks.all);
  EXPECT_FALSE(a.locks.transparency);
  // The 2 x 1 picture was placed at x -2.5 and y 1200000.4. Offsets round to the nearest pixel
  // with halves away from zero, giving -3 and 1200000.
  EXPECT_EQ(surface_of(a).content_bounds(), (Rect{-3, 1200000, -1, 1200001}));
  EXPECT_EQ(rgba8(surface_of(a), {-3, 1200000, -1, 1200001}), kRedBlue);

  const auto& pass = children_of(kids[2]);
  ASSERT_EQ(pass.size(), 1u);
  EXPECT_EQ(pass[0].name, "B");
  EXPECT_EQ(pass[0].opacity, 1.0f);
  EXPECT_TRUE(pass[0].locks.transparency);
  EXPECT_FALSE(pass[0].locks.all);
  EXPECT_TRUE(pass[0].visible);
  EXPECT_EQ(rgba8(surface_of(pass[0]), {1, 2, 3, 3}), kRedBlue);
  EXPECT_EQ(r->document.depth, SampleType::U8);
}

// Checks both the mode an operation maps to and what the user is told. Names must match exactly:
// "krita:darker color" with a blank is known, while the same name with an underscore falls back to
// Normal. A fallback names the layers it touched; an approximation is reported once without names.
TEST(OpenRasterRead, BlendModesAndTheirNotes) {
  struct Case {
    const char* op;
    BlendMode mode;
    const char* note;  // empty: none
  };
  const Case cases[] = {
      {"svg:src-over", BlendMode::Normal, ""},
      {"svg:plus", BlendMode::LinearDodge, ""},
      {"svg:exclusion", BlendMode::Exclusion, ""},
      {"svg:soft-light", BlendMode::SoftLight,
       "svg:soft-light (the W3C curve) opens as this editor's Soft Light, which differs slightly"},
      {"krita:darker color", BlendMode::DarkerColor, ""},
      {"krita:add", BlendMode::LinearDodge, ""},
      {"krita:luminize", BlendMode::Luminosity, ""},
      {"krita:hard mix", BlendMode::HardMix, "Krita's krita:hard mix blend mode is approximated by Hard Mix"},
      {"krita:soft_light_svg", BlendMode::SoftLight,
       "Krita's krita:soft_light_svg blend mode is approximated by Soft Light"},
      {"krita:xor", BlendMode::Xor, "Krita's krita:xor blend mode is approximated by XOR"},
      {"svg:bogus", BlendMode::Normal,
       "composite operation svg:bogus is not supported; it opens as Normal (\"L1\", \"L2\")"},
      {"krita:darker_color", BlendMode::Normal,
       "composite operation krita:darker_color is not supported; it opens as Normal (\"L1\", \"L2\")"},
  };
  for (const Case& c : cases) {
    // The tail of a layer element, without its start and name, so that the same attributes can
    // follow three different names.
    const std::string layer = std::string("composite-op=\"") + c.op + "\" src=\"data/a.png\"/>";
    // Two layers with the op, and a second under the same name: each note and name once.
    const auto r = open(archive(stack_xml("<layer name=\"L1\" " + layer + "<layer name=\"L2\" " + layer +
                                          "<layer name=\"L1\" " + layer),
                                {{"data/a.png", red_blue_png()}}));
    ASSERT_TRUE(r.has_value()) << c.op;
    ASSERT_EQ(r->document.layers.size(), 3u);
    for (const Layer& l : r->document.layers) EXPECT_EQ(l.blend, c.mode) << c.op;
    // The cast makes this a test for empty text; comparing the note as a char pointer would
    // compare addresses. An operation that maps exactly must leave the warning list empty.
    EXPECT_EQ(r->warnings, std::string_view(c.note).empty() ? std::vector<std::string>{}
                                                            : std::vector<std::string>{c.note})
        << c.op;
  }
}

TEST(OpenRasterRead, WarningsForWhatOpensIncomplete) {
  // Seven layers without a picture, two more than a warning lists by name, so that the "and 2
  // more" ending is reached.
  std::string seven;
  for (int i = 1; i <= 7; ++i) seven += "<layer name=\"N" + std::to_string(i) + "\"/>";
  const auto r = open(archive(stack_xml(seven + "<layer name=\"Gone\" src=\"data/none.png\"/>" +
                                        "<filter name=\"Blur\"/><stack><clone/></stack>" +
                                        "<layer src=\"data/a.png\" composite-op=\"krita:xor\"/>"),
                              {{"data/a.png", red_blue_png()}}));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // Like problems are gathered into one warning with the layer names in file order. An element
  // without a name, such as the clone here, is listed under its tag. The blend mode note leads the
  // list although its layer is the last in the file.
  const std::vector<std::string> want = {
      "Krita's krita:xor blend mode is approximated by XOR",
      "the layer has no image; it opens empty (\"N1\", \"N2\", \"N3\", \"N4\", \"N5\" and 2 more)",
      "the layer's image is missing from the archive; the layer opens empty (\"Gone\")",
      "OpenRaster <filter> elements are not supported and were skipped (\"Blur\")",
      "OpenRaster <clone> elements are not supported and were skipped (\"clone\")",
  };
  EXPECT_EQ(r->warnings, want);
  // The layers without images are empty pixel layers; the filter counts as an element
  // (the last layer is the twelfth) but makes no layer.
  ASSERT_EQ(r->document.layers.size(), 10u);
  // The elements counted are N1 to N7, Gone, filter, stack, clone and this layer, twelve in all.
  // Only ten top-level layers result, because the filter makes none and the clone was inside the
  // group. Index 0 is the bottom one, and index 9 is N1.
  EXPECT_EQ(r->document.layers[0].name, "Layer 12");
  EXPECT_EQ(surface_of(r->document.layers[9]).content_bounds(), (Rect{0, 0, 0, 0}));
}

// A Radiance HDR picture of one grey pixel: not PNG, float samples.
Bytes float_hdr_pixel(float v) {
  // Radiance stores an 8-bit mantissa per channel with a shared exponent. With equal channels a
  // value such as 2.5 = 160/256 x 4 is held exactly, so the test can compare the samples without a
  // tolerance.
  const float rgb[3] = {v, v, v};
  const auto img = codecs::Image::from_f32(1, 1, codecs::ChannelLayout::Rgb, rgb);
  EXPECT_TRUE(img.has_value());
  const auto hdr = codecs::encode(*img, codecs::Format::Hdr, codecs::EncodeOptions{});
  EXPECT_TRUE(hdr.has_value()) << hdr.error().message();
  // A failed encode yields no bytes, so the test goes on to a failed import instead of reading an
  // empty result.
  return hdr ? *hdr : Bytes{};
}

// The document takes the deepest sample type among its layer pictures: 16-bit for the first file,
// and 32-bit float once an HDR picture joins the same PNG.
TEST(OpenRasterRead, DepthFollowsTheLayerImages) {
  Bytes sixteen(2 * 1 * 4 * 2);
  // Two RGBA pixels in the machine's own byte order: opaque red, and a half-transparent dark blue
  // of 1000. That blue has no equal in 8 bits (1000 / 257 is about 3.9), so reading it back as
  // 1000 / 65535 shows that the samples were neither cut to 8 bits nor multiplied by their alpha.
  const std::uint16_t samples[] = {65535, 0, 0, 65535, 0, 0, 1000, 32768};
  std::memcpy(sixteen.data(), samples, sizeof samples);
  const Bytes png16 = png_of(2, 1, codecs::ChannelLayout::Rgba, codecs::SampleType::U16, sixteen);
  const auto a = open(archive(stack_xml("<layer src=\"a.png\"/>"), {{"a.png", png16}}));
  ASSERT_TRUE(a.has_value()) << a.error().message();
  EXPECT_EQ(a->document.depth, SampleType::U16);
  EXPECT_EQ(surface_of(a->document.layers[0]).format, (PixelFormat{ColorMode::Rgb, SampleType::U16, true}));
  std::vector<std::array<float, 4>> px(2);
  surface_of(a->document.layers[0]).read_rgba_into({0, 0, 2, 1}, px);
  EXPECT_FLOAT_EQ(px[1][2], 1000.0f / 65535.0f);

  const auto b = open(archive(stack_xml("<layer src=\"a.png\"/><layer src=\"b.hdr\" x=\"3\"/>"),
                              {{"a.png", png16}, {"b.hdr", float_hdr_pixel(2.5f)}}));
  ASSERT_TRUE(b.has_value()) << b.error().message();
  EXPECT_EQ(b->document.depth, SampleType::F32);
  const std::vector<std::string> notes = {"some layer images are not PNG, as OpenRaster expects; they were read anyway",
                                          "float layer images open as a 32-bit float document"};
  EXPECT_EQ(b->warnings, notes);
  // The HDR layer was written second, so it is the bottom one at index 0. The buffer from above is
  // reused, but the region is a single pixel, so only its first element is handed over. The alpha
  // of 1 is filled in, as the picture has just three channels.
  surface_of(b->document.layers[0]).read_rgba_into({3, 0, 4, 1}, std::span(px).first(1));
  EXPECT_EQ(px[0], (std::array<float, 4>{2.5f, 2.5f, 2.5f, 1.0f}));
}

// A gray PNG whose header claims w x h pixels over the data of one: the decoder's size
// checks see the claim before anything is allocated.
Bytes png_claiming(std::uint32_t w, std::uint32_t h) {
  // A real, decodable one-pixel PNG is the base, so that the claimed size and the checksum are the
  // only bytes that change.
  Bytes b = png_of(1, 1, codecs::ChannelLayout::Gray, codecs::SampleType::U8, Bytes{9});
  for (int i = 0; i < 4; ++i) {
    // A PNG starts with 8 signature bytes, then the length and type of the IHDR chunk, 4 bytes
    // each, so the width is at byte 16 and the height at byte 20. Both are big-endian: 16384
    // becomes 00 00 40 00.
    b[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
    b[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
  }
  // A chunk's CRC covers its type and data, 4 + 13 = 17 bytes from byte 12, and is stored right
  // after them at byte 29. PNG and ZIP use the same CRC-32, so the archive code's function fits.
  // With a stale checksum the decoder could refuse the header for that reason and the size checks
  // would go untested.
  const std::uint32_t crc = zip::crc32(std::span(b).subspan(12, 17));
  for (int i = 0; i < 4; ++i) b[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return b;
}

// One import decodes at most 1 GiB of layer pixels at 8 bytes a pixel: each image is
// bounded by what the images before it left, and refused from its header alone.
TEST(OpenRasterRead, PixelBudgetOverAllLayers) {
  const Bytes one = png_of(1, 1, codecs::ChannelLayout::Gray, codecs::SampleType::U8, Bytes{9});
  struct Case {
    const char* layers;
    std::string want;
  };
  // 16384 x 8192 x 8 bytes are the full 1,073,741,824. The one-pixel picture is charged 8 bytes
  // although it is 8-bit gray, which leaves 1,073,741,816 for the next one and makes the same
  // large picture fail. One more row costs 16384 x 8 = 131,072 bytes and is over even with the
  // whole budget left. The 300001-pixel row needs about 2.4 MB, so its refusal must come from
  // another limit.
  const Case cases[] = {
      // The whole budget for one image passes the bound (and then fails on its data).
      {"<layer src=\"16384x8192.png\"/>", "OpenRaster: 16384x8192.png: ..."},
      {"<layer src=\"one.png\"/><layer src=\"16384x8192.png\"/>",
       "OpenRaster: 16384x8192.png: limit exceeded: 1073741824 bytes exceed max_alloc 1073741816"},
      {"<layer src=\"16384x8193.png\"/>",
       "OpenRaster: 16384x8193.png: limit exceeded: 1073872896 bytes exceed max_alloc 1073741824"},
      {"<layer src=\"300001x1.png\"/>", "OpenRaster: 300001x1.png: ..."},
  };
  const std::vector<Item> items = {{"one.png", one},
                                   {"16384x8192.png", png_claiming(16384, 8192)},
                                   {"16384x8193.png", png_claiming(16384, 8193)},
                                   {"300001x1.png", png_claiming(300001, 1)}};
  for (const Case& c : cases) {
    // A 1 x 1 canvas keeps the canvas area check out of the way, so that the layer pictures alone
    // decide the outcome.
    const auto r = open(archive(stack_xml(c.layers, "w=\"1\" h=\"1\""), items));
    ASSERT_FALSE(r.has_value()) << c.layers;
    const std::string m = r.error().message();
    // For a prefix the rest of the message matters too: without the word max_alloc the failure did
    // not come from the budget.
    if (c.want.ends_with("..."))
      EXPECT_TRUE(m.starts_with(c.want.substr(0, c.want.size() - 3)) && m.find("max_alloc") == std::string::npos)
          << c.layers << ": " << m;
    else
      EXPECT_EQ(m, c.want) << c.layers;
  }
}

// A ZIP archive written byte by byte: "mimetype" and "stack.xml" stored, then one local
// header whose two bytes of deflate data (an empty final block) are shared by one
// directory record per name in `shared`, each claiming `claimed` bytes once inflated.
Bytes shared_stream_archive(std::string_view stack, const std::vector<std::string>& shared, std::uint32_t claimed) {
  // `out` collects the local headers with their data, and `dir` the central directory, which needs
  // the offsets of those headers and is appended once they are all written.
  Bytes out, dir;
  const auto u16 = [](Bytes& b, std::uint32_t v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
  // ZIP numbers are little-endian, so the low half goes first: 0x04034b50 is written as 50 4b 03
  // 04.
  const auto u32 = [&](Bytes& b, std::uint32_t v) { u16(b, v & 0xFFFF), u16(b, v >> 16); };
  const auto text = [](Bytes& b, std::string_view t) { b.insert(b.end(), t.begin(), t.end()); };
  // Signature, versions, flags, method, time, date, CRC, sizes, name and extra lengths.
  const auto header = [&](Bytes& b, bool central, std::uint16_t method, std::uint32_t crc, std::uint32_t csize,
                          std::uint32_t usize, std::string_view name, std::uint32_t offset) {
    // Local and directory headers share their middle part and differ at both ends. The directory
    // form starts with one more version field, and before the name it has the comment length, disk
    // number, two attribute fields and the offset of the local header.
    u32(b, central ? 0x02014b50 : 0x04034b50);
    if (central) u16(b, 20);
    u16(b, 20), u16(b, 0), u16(b, method), u16(b, 0), u16(b, 0x21);
    u32(b, crc), u32(b, csize), u32(b, usize), u16(b, static_cast<std::uint32_t>(name.size())), u16(b, 0);
    if (central) u16(b, 0), u16(b, 0), u16(b, 0), u32(b, 0), u32(b, offset);
    text(b, name);
  };
  std::uint16_t count = 0;
  // The pair type spelled out on the first element fixes the type of the whole list, which lets
  // the second be written as plain braces.
  for (const auto& [name, content] : {std::pair<std::string_view, std::string_view>{"mimetype", "image/openraster"},
                                      {"stack.xml", stack}}) {
    const Bytes data(content.begin(), content.end());
    // Taken before the header is appended, because the directory record has to point at the
    // header's first byte and not at the data.
    const auto at = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = zip::crc32(data), n = static_cast<std::uint32_t>(data.size());
    header(out, false, 0, crc, n, n, name, 0);
    out.insert(out.end(), data.begin(), data.end());
    header(dir, true, 0, crc, n, n, name, at);
    ++count;
  }
  const auto at = static_cast<std::uint32_t>(out.size());
  // Method 8 is deflate. The CRC of 0 is right for the empty output of the stream, so only the
  // claimed size is untrue. The local name differs from every name the tests put in the directory,
  // and the reader still reports an entry such as data/0.png: it goes by the directory.
  header(out, false, 8, 0, 2, claimed, "data/shared", 0);
  // Read from the lowest bit, 0x03 is the final-block flag followed by the code for fixed Huffman
  // tables. The seven zero bits after it are the end-of-block symbol, so the stream ends without
  // output.
  out.insert(out.end(), {0x03, 0x00});
  for (const std::string& name : shared) header(dir, true, 8, 0, 2, claimed, name, at), ++count;
  const auto dir_at = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), dir.begin(), dir.end());
  // The end record gives the entry count twice, for this disk and for the whole archive. The count
  // is 16 bits wide, which holds the 8192 shared records plus the two stored entries.
  u32(out, 0x06054b50), u16(out, 0), u16(out, 0), u16(out, count), u16(out, count);
  u32(out, static_cast<std::uint32_t>(dir.size())), u32(out, dir_at), u16(out, 0);
  return out;
}

// Directory records that share one compressed stream would inflate it once per record:
// the distinct layer entries are bounded together (2 GiB) by their stated sizes before
// any of them is read, so such a file is refused without inflating anything.
TEST(OpenRasterRead, LayerEntriesAreBoundedTogether) {
  constexpr std::uint32_t kMax = 1u << 29;  // the one-entry limit, 512 MiB
  const auto names = [](int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back("data/" + std::to_string(i) + ".png");
    return v;
  };
  // Takes the sources as its own list, apart from the directory records, so that a case can leave
  // a record unnamed or name one record many times.
  const auto layers = [](const std::vector<std::string>& srcs) {
    std::string inner;
    for (const std::string& s : srcs) inner += "<layer src=\"" + s + "\"/>";
    return stack_xml(inner, "w=\"1\" h=\"1\"");
  };
  struct Case {
    const char* what;
    std::vector<std::string> records;  // directory records sharing the stream
    std::vector<std::string> srcs;     // the layers' src attributes, topmost first
    std::uint32_t claimed;
    std::string want;  // the whole message, or its start when it ends with "..."
  };
  const std::vector<std::string> one(8, "data/0.png");
  // Four entries of 512 MiB are exactly 2 GiB and pass the joint bound; a fifth exceeds it, but
  // only if a layer names it. Eight layers on one entry count it once. With 512 MiB + 1 each, the
  // single-entry message appears although five would also be too much together, so such entries do
  // not add to the sum. 8192 x 256 KiB is 2 GiB again, and one byte more on each entry adds 8192
  // bytes.
  const Case cases[] = {
      // At the bound the walk reads the first entry, whose two bytes do not inflate to its size.
      {"4 x 512 MiB", names(4), names(4), kMax, "OpenRaster: data/0.png: zip entry `data/0.png` has wrong size"},
      {"5 x 512 MiB", names(5), names(5), kMax, "OpenRaster: the layer image entries exceed 2 GiB together"},
      {"5 x 512 MiB, one not named", names(5), names(4), kMax, "OpenRaster: data/0.png: ..."},
      {"one entry named by 8 layers", names(1), one, kMax, "OpenRaster: data/0.png: ..."},
      {"5 x (512 MiB + 1): each refused alone", names(5), names(5), kMax + 1,
       "OpenRaster: data/0.png: zip entry `data/0.png` is 536870913 bytes (max 536870912)"},
      {"8192 x 256 KiB", names(8192), names(8192), 1u << 18, "OpenRaster: data/0.png: ..."},
      {"8192 x (256 KiB + 1)", names(8192), names(8192), (1u << 18) + 1,
       "OpenRaster: the layer image entries exceed 2 GiB together"},
  };
  for (const Case& c : cases) {
    const auto r = open(shared_stream_archive(layers(c.srcs), c.records, c.claimed));
    ASSERT_FALSE(r.has_value()) << c.what;
    const std::string m = r.error().message();
    // Passing the joint bound still ends in an error here, because the stream inflates to nothing.
    // The second condition makes sure the message is not the joint bound's own.
    if (c.want.ends_with("..."))
      EXPECT_TRUE(m.starts_with(c.want.substr(0, c.want.size() - 3)) && m.find("2 GiB") == std::string::npos)
          << c.what << ": " << m;
    else
      EXPECT_EQ(m, c.want) << c.what;
  }
}

// "mimetype" is read up to 256 bytes and stack.xml up to 16 MiB, bounds included (the
// padding is white space, which both readers allow).
TEST(OpenRasterRead, MimetypeAndStackXmlSizeLimits) {
  const std::string xml = stack_xml("", "w=\"1\" h=\"1\"");
  struct Case {
    const char* what;
    std::size_t mimetype, stack;  // entry sizes, padded with spaces
    std::string want;             // "ok" or the message
  };
  const Case cases[] = {
      {"mimetype 256", 256, 0, "ok"},
      {"mimetype 257", 257, 0, "OpenRaster: zip entry `mimetype` is 257 bytes (max 256)"},
      {"stack.xml 16 MiB", 0, 16777216, "ok"},
      {"stack.xml 16 MiB + 1", 0, 16777217, "OpenRaster: zip entry `stack.xml` is 16777217 bytes (max 16777216)"},
  };
  // Pads only upwards. A size of 0 in the table therefore leaves that entry at its natural length,
  // and each case stretches just one of the two.
  const auto padded = [](std::string text, std::size_t size) {
    if (size > text.size()) text.append(size - text.size(), ' ');
    return text;
  };
  for (const Case& c : cases) {
    const auto r = open(archive(padded(xml, c.stack), {}, padded("image/openraster", c.mimetype)));
    EXPECT_EQ(r ? std::string("ok") : r.error().message(), c.want) << c.what;
  }
}

// Each layer's surface holds every 256 x 256 tile its image touches, so the tiles of all
// layers are bounded (4 GiB at the document's depth: 16,384 tiles of 8-bit RGBA, 8,192 of
// 16-bit) before any surface is made. Rows of 65,536 pixels touch 256 tiles, 257 when
// moved off the tile grid. A file within the bound is cancelled once its stack is read,
// at the first build step, so that nothing is built.
TEST(OpenRasterRead, LayerTilesAreBounded) {
  // One row of gray pixels is enough: it compresses to a small file but still spreads over 256
  // tiles when it becomes a layer. The 16-bit row needs two bytes a pixel.
  const Bytes row8 = png_of(65536, 1, codecs::ChannelLayout::Gray, codecs::SampleType::U8, Bytes(65536, 200));
  const Bytes row16 = png_of(65536, 1, codecs::ChannelLayout::Gray, codecs::SampleType::U16, Bytes(2 * 65536, 200));
  struct Case {
    const char* what;
    std::string layer;
    std::size_t layers;
    std::string want;
  };
  const std::string too_many = "OpenRaster: layer tiles would exceed 4 GiB of memory";
  // A tile of 8-bit RGBA takes 256 x 256 x 4 = 256 KiB. 64 rows of 256 tiles make 16,384 and fit,
  // and 65 make 16,640. Moved left by one pixel, a row touches 257 tiles, so 64 rows need 16,448
  // and 63 need 16,191. Tiles of 16-bit layers are twice as large, and 32 rows reach the 8,192
  // limit. The group case shows that nested layers are counted as well.
  const Case cases[] = {
      {"8-bit, 64 x 256 tiles", "<layer src=\"r8.png\"/>", 64, "cancelled"},
      {"8-bit, 65 x 256 tiles", "<layer src=\"r8.png\"/>", 65, too_many},
      {"8-bit, 64 x 257 tiles", "<layer src=\"r8.png\" x=\"-1\"/>", 64, too_many},
      {"8-bit, 63 x 257 tiles", "<layer src=\"r8.png\" x=\"-1\"/>", 63, "cancelled"},
      {"8-bit, 64 x 256 tiles in a group", "<stack>" + repeat("<layer src=\"r8.png\"/>", 64) + "</stack>", 1,
       "cancelled"},
      {"16-bit, 32 x 256 tiles", "<layer src=\"r16.png\"/>", 32, "cancelled"},
      {"16-bit, 33 x 256 tiles", "<layer src=\"r16.png\"/>", 33, too_many},
  };
  for (const Case& c : cases) {
    // Both rows are in every archive. The one that no layer names must not affect the depth, or
    // the 8-bit cases would be held to the lower 16-bit limit.
    const Bytes file =
        archive(stack_xml(repeat(c.layer, c.layers), "w=\"1\" h=\"1\""), {{"r8.png", row8}, {"r16.png", row16}});
    // Cancelled once the stack is read (progress 0.8), at the first build step.
    bool read = false;
    // The first function is asked whether to stop, the second receives progress. Any progress
    // report arms the stop, so the import runs freely until its first report and is cancelled the
    // next time it asks. The tile check happens before that, which is why an excess is seen as its
    // own error and not as "cancelled".
    const io::Interrupt stop{[&] { return read; }, [&](float) { read = true; }};
    const auto r = io::import("t.ora", file, io::ImportOptions{100, stop});
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().message(), c.want) << c.what;
  }
}

// Cancelled while the stack is read and while layers are built; progress reaches 0.8
// after the stack and 1 at the end.
TEST(OpenRasterRead, CancelAndProgress) {
  const Bytes file = archive(stack_xml("<layer src=\"a.png\"/><layer/>"), {{"a.png", red_blue_png()}});
  // The import is told to stop the n-th time it asks. Each n must be reached before the work is
  // done, or the import would succeed and fail the assertion. This small file is thus expected to
  // ask at least five times, and a change that polls less often has to adjust these numbers.
  for (const int cancel_at : {2, 3, 4, 5}) {
    int calls = 0;
    const io::Interrupt stop{[&] { return ++calls >= cancel_at; }, [](float) {}};
    const auto r = io::import("t.ora", file, io::ImportOptions{100, stop});
    ASSERT_FALSE(r.has_value()) << cancel_at;
    EXPECT_EQ(r.error().message(), "cancelled") << cancel_at;
  }
  std::vector<float> seen;
  const io::Interrupt watch{[] { return false; }, [&](float p) { seen.push_back(p); }};
  ASSERT_TRUE(io::import("t.ora", file, io::ImportOptions{100, watch}).has_value());
  // An exact list: one report after the stack and one at the end, with none in between or
  // repeated.
  EXPECT_EQ(seen, (std::vector<float>{0.8f, 1.0f}));
}

// Elements the stack walk never visits (inside layers and unknown elements, beside the
// stack) cost neither the element limit nor a table entry.
TEST(OpenRasterRead, ElementsOutsideTheWalkAreNotCounted) {
  // Each of the groups of 9000 elements is over the 8192 limit by itself, so counting just one of
  // them would refuse the file. The children of the layer are far more numerous, to show that they
  // do not count either; the smaller number is for shortened runs.
  const std::size_t n = testing::scaled(400000, 20000);
  const auto r = open(archive("<image w=\"1\" h=\"1\"><meta>" + repeat("<m/>", 9000) + "</meta><stack>" +
                              "<layer name=\"L\">" + repeat("<x/>", n) + "</layer><filter>" + repeat("<y/>", 9000) +
                              "</filter></stack><stack><layer/></stack></image>"));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // Only L remains. The filter makes no layer, and the second stack beside the first is ignored
  // along with its layer.
  ASSERT_EQ(r->document.layers.size(), 1u);
  EXPECT_EQ(r->document.layers[0].name, "L");
}

// ---- writing ---------------------------------------------------------------------------

Surface rgba_surface(const Rect& r, const Bytes& rgba) {
  // 8-bit RGBA with alpha kept apart from the colours. `rgba` needs four bytes for each pixel of
  // `r`, row by row, and `r` may start at negative coordinates or reach past the canvas.
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  s.write_interleaved(r, rgba);
  return s;
}

Layer pixel_layer(std::string name, const Rect& r, const Bytes& rgba) {
  return Layer::create(name, LayerContent(rgba_surface(r, rgba)));
}

// The children are given bottom first, as a document keeps its layers. They are moved in, so the
// caller's list should not be used afterwards.
Layer group_layer(std::string name, BlendMode blend, LayerList children) {
  LayerContent::Group g;
  g.children = std::move(children);
  Layer l = Layer::create(name, LayerContent(std::move(g)));
  l.blend = blend;
  return l;
}

// Two pixel layers at offsets, a pass-through group holding a hidden Multiply layer and
// an isolated Normal group with an XOR layer; names that need escaping.
Document sample_doc() {
  Document d = Document::create("sample", 6, 5, ColorMode::Rgb, SampleType::U8);
  // Not a whole number, so that the export has something to round: stack.xml must say 300, and a
  // reopened file has 300 rather than 299.6.
  d.resolution = 299.6f;
  Layer bottom = pixel_layer("Back & \"front\"", {0, 0, 2, 1}, kRedBlue);
  // The name has a tab, a line feed and a DEL character. The first two survive the export and the
  // last is dropped. The layer also starts left of the canvas, at x = -1, and must be saved whole
  // with that offset.
  Layer hidden = pixel_layer("Hidden\tone\ntwo\x7F", {-1, 3, 1, 4}, {10, 20, 30, 255, 40, 50, 60, 70});
  hidden.visible = false;
  hidden.blend = BlendMode::Multiply;
  hidden.opacity = 0.3f;
  hidden.locks.pixels = true;
  hidden.locks.transparency = true;
  Layer x = pixel_layer("X<or>", {4, 4, 5, 5}, {1, 2, 3, 255});
  x.blend = BlendMode::Xor;
  d.layers.push_back(std::move(bottom));
  // The list is filled in a function called on the spot, so that the layer is moved into it; a
  // braced list of layers would copy it. `hidden` is not to be used after this, nor is `x` after
  // the next group.
  d.layers.push_back(group_layer("Pass", BlendMode::PassThrough, [&] {
    LayerList v;
    v.push_back(std::move(hidden));
    return v;
  }()));
  d.layers.push_back(group_layer("Iso's", BlendMode::Normal, [&] {
    LayerList v;
    v.push_back(std::move(x));
    return v;
  }()));
  d.layers.back().opacity = 0.5f;
  return d;
}

// Checks on the way that the archive opens and has the entry. A missing entry gives no bytes, so
// the caller's comparison fails with a clear difference. The 1 GiB limit is far above what these
// tests write.
Bytes entry(const Bytes& file, std::string_view name) {
  const auto z = zip::ZipReader::create(file);
  EXPECT_TRUE(z.has_value());
  auto b = z->read_by_name(name, 1u << 30);
  EXPECT_TRUE(b.has_value()) << name;
  return b ? *b : Bytes{};
}

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(OpenRasterWrite, ArchiveLayoutAndStackXml) {
  // The capital extension shows that the format is chosen without regard to case.
  const auto out = io::export_(sample_doc(), "out.ORA", {});
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_TRUE(io::has_openraster_signature(out->bytes));
  const auto z = zip::ZipReader::create(out->bytes);
  ASSERT_TRUE(z.has_value());
  std::vector<std::string> names;
  for (const auto& e : z->entries()) {
    names.push_back(e.name);
    // Method 0 means stored. That holds for all entries and not just the mimetype, which the
    // format requires to be uncompressed.
    EXPECT_EQ(e.method, 0) << e.name;
  }
  // Pictures are numbered from the topmost layer down in the order stack.xml names them, so layer0
  // is the XOR layer, layer1 the hidden one and layer2 the bottom one.
  const std::vector<std::string> want_names = {"mimetype",  "data/layer0.png", "data/layer1.png", "data/layer2.png",
                                               "stack.xml", "mergedimage.png", "Thumbnails/thumbnail.png"};
  EXPECT_EQ(names, want_names);
  EXPECT_EQ(text_of(entry(out->bytes, "mimetype")), "image/openraster");
  // The tab and the line feed must be character references, because an XML parser turns the bare
  // characters inside an attribute into spaces. A Normal group is marked isolation="isolate" and a
  // pass-through one "auto", the only difference between them here, and the reader relies on it.
  // XOR is written as src-over and reported in the warnings.
  const std::string want_xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<image version=\"0.0.6\" w=\"6\" h=\"5\" xres=\"300\" yres=\"300\"><stack>"
      "<stack name=\"Iso&apos;s\" visibility=\"visible\" opacity=\"0.5\" composite-op=\"svg:src-over\" "
      "isolation=\"isolate\">"
      "<layer name=\"X&lt;or&gt;\" visibility=\"visible\" opacity=\"1\" composite-op=\"svg:src-over\" "
      "src=\"data/layer0.png\" x=\"4\" y=\"4\"/></stack>"
      "<stack name=\"Pass\" visibility=\"visible\" opacity=\"1\" composite-op=\"svg:src-over\" isolation=\"auto\">"
      "<layer name=\"Hidden&#9;one&#10;two\" visibility=\"hidden\" opacity=\"0.3\" composite-op=\"svg:multiply\" "
      "edit-locked=\"true\" alpha-preserve=\"true\" src=\"data/layer1.png\" x=\"-1\" y=\"3\"/></stack>"
      "<layer name=\"Back &amp; &quot;front&quot;\" visibility=\"visible\" opacity=\"1\" "
      "composite-op=\"svg:src-over\" src=\"data/layer2.png\" x=\"0\" y=\"0\"/>"
      "</stack></image>\n";
  EXPECT_EQ(text_of(entry(out->bytes, "stack.xml")), want_xml);
  const std::vector<std::string> warnings = {
      "the XOR blend mode has no OpenRaster equivalent; it was saved as Normal (\"X<or>\")"};
  EXPECT_EQ(out->warnings, warnings);
  const auto thumb = codecs::decode(entry(out->bytes, "Thumbnails/thumbnail.png"));
  ASSERT_TRUE(thumb.has_value());
  EXPECT_EQ(thumb->sample, codecs::SampleType::U8);
  EXPECT_EQ(thumb->layout, codecs::ChannelLayout::Rgba);
}

// Ours back into ours: the same tree, settings and pixels (XOR comes back as Normal).
TEST(OpenRasterWrite, RoundTripKeepsTheTree) {
  const Document d = sample_doc();
  const auto out = io::export_(d, "x.ora", {});
  ASSERT_TRUE(out.has_value());
  const auto back = open(out->bytes, "x.ora");
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_TRUE(back->warnings.empty());
  const Document& b = back->document;
  EXPECT_EQ(b.width, 6u);
  EXPECT_EQ(b.height, 5u);
  EXPECT_EQ(b.resolution, 300.0f);
  ASSERT_EQ(b.layers.size(), 3u);
  // Control characters other than tab and line feed are left out of names.
  const auto same = [](const Layer& want, const Layer& got, BlendMode blend, std::string_view name = {}) {
    // An empty `name` means that the original name is expected; another is given only where the
    // export changes it.
    EXPECT_EQ(got.name, name.empty() ? want.name : name);
    EXPECT_EQ(got.visible, want.visible) << want.name;
    EXPECT_EQ(got.opacity, want.opacity) << want.name;
    EXPECT_EQ(got.blend, blend) << want.name;
    EXPECT_EQ(got.content.kind(), want.content.kind()) << want.name;
    // Null for a group, so groups are compared by their settings alone and their children need
    // calls of their own. For pixel layers the bounds are compared first, and then just the pixels
    // inside them.
    if (const auto* s = want.content.get_if<LayerContent::Raster>()) {
      const Rect r = s->content_bounds();
      EXPECT_EQ(surface_of(got).content_bounds(), r) << want.name;
      EXPECT_EQ(rgba8(surface_of(got), r), rgba8(*s, r)) << want.name;
    }
  };
  same(d.layers[0], b.layers[0], BlendMode::Normal);
  same(d.layers[1], b.layers[1], BlendMode::PassThrough);
  same(d.layers[2], b.layers[2], BlendMode::Normal);
  const Layer& hidden = children_of(b.layers[1]).at(0);
  same(children_of(d.layers[1])[0], hidden, BlendMode::Multiply, "Hidden\tone\ntwo");
  // The original has its pixels locked, not everything. OpenRaster has a single edit-locked
  // attribute for both, so it returns as the full lock, while alpha-preserve brings back the
  // transparency lock unchanged.
  EXPECT_TRUE(hidden.locks.all);
  EXPECT_TRUE(hidden.locks.transparency);
  same(children_of(d.layers[2])[0], children_of(b.layers[2]).at(0), BlendMode::Normal);
}

TEST(OpenRasterWrite, DepthsModesAndEmptyLayers) {
  struct Case {
    const char* what;
    ColorMode mode;
    SampleType depth;
    float resolution;
    std::string res_attr;
    codecs::SampleType png_sample;
    std::vector<std::string> warnings;
  };
  // Resolutions are written as whole numbers of at least 1: 0.2 becomes 1 and 72.4 becomes 72. PNG
  // has no float samples, so float layers become 16-bit, and gray ones gain colour channels, each
  // with a warning. No case warns about the empty layer.
  const Case cases[] = {
      {"8-bit", ColorMode::Rgb, SampleType::U8, 72.0f, "72", codecs::SampleType::U8, {}},
      {"16-bit", ColorMode::Rgb, SampleType::U16, 0.2f, "1", codecs::SampleType::U16, {}},
      {"float", ColorMode::Rgb, SampleType::F32, 72.4f, "72", codecs::SampleType::U16,
       {"32-bit float layers are saved as 16-bit PNGs"}},
      {"gray", ColorMode::Grayscale, SampleType::U8, 72.0f, "72", codecs::SampleType::U8,
       {"grayscale layers are saved as RGB"}},
  };
  for (const Case& c : cases) {
    Document d = Document::create("d", 3, 2, c.mode, c.depth);
    d.resolution = c.resolution;
    // A layer with one grey pixel at (2, 1), and an empty one.
    Surface s(layer_pixel_format(d));
    s.write_region({2, 1, 3, 2}, [&] {
      // A gray pixel has two values and an RGB one four. The last is the alpha and is set to 1, so
      // 0.6 is left in the colour channels.
      std::vector<float> v(c.mode == ColorMode::Grayscale ? 2 : 4, 0.6f);
      v.back() = 1.0f;
      return v;
    }());
    d.layers.push_back(Layer::create("pixel", LayerContent(std::move(s))));
    // Added last and therefore on top, so the empty layer becomes layer0 and the one with the
    // pixel layer1.
    d.layers.push_back(Layer::create("empty", LayerContent(Surface(layer_pixel_format(d)))));
    const auto out = io::ora::export_(d);
    ASSERT_TRUE(out.has_value()) << c.what << ": " << out.error().message();
    EXPECT_EQ(out->warnings, c.warnings) << c.what;
    const std::string xml = text_of(entry(out->bytes, "stack.xml"));
    EXPECT_NE(xml.find("xres=\"" + c.res_attr + "\" yres=\"" + c.res_attr + "\""), std::string::npos) << c.what;
    EXPECT_NE(xml.find("src=\"data/layer0.png\" x=\"0\" y=\"0\""), std::string::npos) << c.what;  // the empty one
    EXPECT_NE(xml.find("src=\"data/layer1.png\" x=\"2\" y=\"1\""), std::string::npos) << c.what;
    for (const char* name : {"data/layer0.png", "data/layer1.png", "mergedimage.png"}) {
      const auto img = codecs::decode(entry(out->bytes, name));
      ASSERT_TRUE(img.has_value()) << c.what << name;
      EXPECT_EQ(img->layout, codecs::ChannelLayout::Rgba) << c.what << name;
      EXPECT_EQ(img->sample, c.png_sample) << c.what << name;
    }
    const auto empty = codecs::decode(entry(out->bytes, "data/layer0.png"));
    // A PNG cannot have a side of zero, so an empty layer is saved as one transparent pixel at the
    // origin.
    EXPECT_EQ(empty->width * empty->height, 1u);
    EXPECT_EQ(empty->to_normalized(), std::vector<float>(4, 0.0f)) << c.what;
    const auto one = codecs::decode(entry(out->bytes, "data/layer1.png"));
    ASSERT_EQ(one->width * one->height, 1u);
    // The tolerance is less than one 8-bit step (1/255 is about 0.0039), and it serves the 16-bit
    // files as well.
    EXPECT_NEAR(one->to_normalized()[0], 0.6f, 0.003f) << c.what;
  }
  Document cmyk = Document::create("c", 1, 1, ColorMode::Cmyk, SampleType::U8);
  EXPECT_EQ(io::ora::export_(cmyk).error().message(),
            "unsupported: OpenRaster holds RGB layers; convert the document to RGB or Grayscale first");
  Document deep = Document::create("deep", 1, 1, ColorMode::Rgb, SampleType::U8);
  Layer inner = Layer::create("l", LayerContent(Surface(layer_pixel_format(deep))));
  // Each round wraps what there is so far in one more group, 101 in all and one past the limit.
  // `inner` is moved from and then assigned a new group, so it is valid again at the start of the
  // next round.
  for (int i = 0; i < 101; ++i) {
    LayerList v;
    v.push_back(std::move(inner));
    inner = group_layer("g", BlendMode::Normal, std::move(v));
  }
  deep.layers.push_back(std::move(inner));
  EXPECT_EQ(io::ora::export_(deep).error().message(), "unsupported: layer groups nested deeper than 100");
}

// What OpenRaster cannot hold is baked into the pixels or left out, each with its
// warning: masks, fill opacity, fill layers, adjustment layers, clipping, styles, group
// masks, alpha channels, metadata, the profile.
TEST(OpenRasterWrite, LossesAndTheirWarnings) {
  Document d = Document::create("d", 4, 3, ColorMode::Rgb, SampleType::U8);
  Layer fill = Layer::create("F", LayerContent(Fill{}));
  // A mask that hides everything, with two pixels opened again at the top left. Only those two may
  // remain of the fill, which otherwise covers the canvas. The feather of 2 would soften and widen
  // that area, so the 2 x 1 result with full alpha checked at the end shows that it was not
  // applied.
  LayerMask mask = LayerMask::hide_all();
  mask.surface.write_interleaved({0, 0, 2, 1}, Bytes{255, 255});
  mask.feather = 2.0f;
  fill.mask = mask;
  Layer p = pixel_layer("P", {1, 1, 2, 2}, {200, 100, 50, 255});
  p.fill_opacity = 0.5f;
  p.clipped = true;
  p.effects->items.push_back(effects::Effect{});
  LayerList kids;
  // The group's only child. Leaving it out must still keep the group, as a stack element without
  // content.
  kids.push_back(Layer::create("Adj", LayerContent(Adjustment{adjust::Invert{}})));
  Layer g = group_layer("G", BlendMode::Normal, std::move(kids));
  // A group has no pixels to carry its fill opacity, so the two are multiplied: 0.8 x 0.5 = 0.4 in
  // stack.xml.
  g.opacity = 0.8f;
  g.fill_opacity = 0.5f;
  g.mask = LayerMask::reveal_all();
  d.layers.push_back(std::move(fill));
  d.layers.push_back(std::move(p));
  d.layers.push_back(std::move(g));
  AlphaChannel channel;
  channel.name = "Alpha 1";
  d.channels.push_back(channel);
  d.metadata.text.emplace_back("Title", "t");
  d.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(Bytes{1, 2, 3});

  const auto out = io::ora::export_(d);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // Losses of the whole document come first, then those of the layers from the top down: G with
  // its child Adj, then P, then F.
  const std::vector<std::string> want = {
      "alpha channels are not saved to OpenRaster",
      "metadata (XMP, EXIF, text) is not saved to OpenRaster",
      "the colour profile is not saved to OpenRaster; readers assume sRGB",
      "fill opacity was combined into the layer opacity (\"G\")",
      "group masks are not saved to OpenRaster (\"G\")",
      "adjustment layers cannot be saved to OpenRaster and were left out (the merged image keeps their look) "
      "(\"Adj\")",
      "OpenRaster has no clipping masks; these layers were saved unclipped (\"P\")",
      "layer styles are not saved to OpenRaster (\"P\")",
      "fill opacity was applied to the saved layer pixels (\"P\")",
      "fill layers are saved to OpenRaster as pixels (\"F\")",
      "layer mask feathering is not applied in OpenRaster (\"F\")",
      "layer masks were applied to the layer pixels (\"F\")",
  };
  EXPECT_EQ(out->warnings, want);
  const std::string xml = text_of(entry(out->bytes, "stack.xml"));
  EXPECT_NE(xml.find("<stack name=\"G\" visibility=\"visible\" opacity=\"0.4\" composite-op=\"svg:src-over\" "
                     "isolation=\"isolate\"></stack>"),
            std::string::npos)
      << xml;
  // P is numbered 0 although an adjustment layer stands above it, because a layer that is left out
  // uses no number.
  EXPECT_NE(xml.find("src=\"data/layer0.png\" x=\"1\" y=\"1\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<layer name=\"F\" visibility=\"visible\" opacity=\"1\" composite-op=\"svg:src-over\" "
                     "src=\"data/layer1.png\" x=\"0\" y=\"0\"/>"),
            std::string::npos)
      << xml;
  const auto p_png = codecs::decode(entry(out->bytes, "data/layer0.png"));
  ASSERT_TRUE(p_png.has_value());
  // The colour is unchanged and the fill opacity went into the alpha alone: 255 x 0.5 = 127.5,
  // rounded to 128.
  EXPECT_EQ(p_png->data, (Bytes{200, 100, 50, 128}));
  // The fill covers the canvas; the mask leaves its top-left 2 x 1 pixels.
  const auto f_png = codecs::decode(entry(out->bytes, "data/layer1.png"));
  ASSERT_TRUE(f_png.has_value());
  EXPECT_EQ(f_png->width, 2u);
  EXPECT_EQ(f_png->height, 1u);
  EXPECT_EQ(f_png->data[3], 255);
}

bool have_krita() { return std::filesystem::exists("/usr/bin/krita") && std::filesystem::exists("/usr/bin/xvfb-run"); }

// Krita's batch export of our OpenRaster bytes to `out_name` (its extension picks the
// format) into `bytes`, in a process of its own under a virtual X server, with a home of
// its own.
void krita_export(const Bytes& ora, const std::string& out_name, Bytes& bytes) {
  // The result is passed out by reference because gtest's ASSERT macros need a function that
  // returns void. A failed one leaves only this function, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  testing::TempDir dir("ora-krita");
  const auto in = dir.path / "in.ora";
  const auto out = dir.path / out_name;
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before Krita starts. A named stream would have to be closed by hand first.
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(ora.data()), static_cast<std::streamsize>(ora.size()));
  // `timeout` ends a hanging Krita after 300 seconds with a non-zero status, which the next
  // assertion reports with the tool's output. The -a option lets xvfb-run pick a free display
  // number, so that runs side by side do not collide.
  const auto run = testing::run_tool(
      {"/usr/bin/timeout", "300", "/usr/bin/xvfb-run", "-a", "/usr/bin/krita", in.string(), "--export", "--export-filename",
       out.string()},
      {.cwd = dir.path,
       .errors = testing::ToolErrors::WithOutput,
       .env = std::vector<std::string>{"HOME=" + dir.path.string(), "PATH=/usr/bin:/bin",
                                       "XDG_RUNTIME_DIR=" + dir.path.string()}});
  ASSERT_EQ(run.status, 0) << run.out;
  std::ifstream file(out, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A rectangle of corner knots, as a vector mask's path.
VectorMask box_mask(double x0, double y0, double x1, double y1, bool inverted = false) {
  // All three points of a knot are the same, so its handles have no length and the edges between
  // the corners are straight. That makes the coverage of a cut pixel simple to work out by hand.
  Subpath s;
  s.closed = true;
  for (const Point p : {Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}})
    s.knots.push_back(Knot{p, p, p, false});
  VectorMask m;
  m.path.subpaths.push_back(s);
  m.path.inverted = inverted;
  return m;
}

// An opaque ground under a pixel layer with a vector mask of fractional edges (and a pixel
// mask beside it) and a fill layer with an inverted, half-dense one.
Document vector_masked_doc() {
  constexpr std::int32_t W = 24, H = 16;
  Document d = Document::create("v", W, H, ColorMode::Rgb, SampleType::U8);
  Bytes ground, top;
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x) {
      // Smooth ramps, so that a layer shifted by a pixel changes the picture. The factors keep
      // each value within a byte: 23 x 10 = 230, 15 x 15 = 225, 23 x 8 = 184 and, for the alpha,
      // 150 + 15 x 6 = 240.
      ground.insert(ground.end(), {static_cast<std::uint8_t>(x * 10), static_cast<std::uint8_t>(y * 15), 90, 255});
      top.insert(top.end(), {230, 40, static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(150 + y * 6)});
    }
  d.layers.push_back(pixel_layer("Ground", {0, 0, W, H}, ground));
  Layer masked = pixel_layer("Masked", {0, 0, W, H}, top);
  masked.vector_mask = box_mask(4.5, 3.25, 17.75, 12.5);
  LayerMask half = LayerMask::reveal_all();
  // These two pixels are in row 0, above the vector mask's top edge at 3.25, so the vector mask
  // already hides them. The pixel mask still has to be reported as applied.
  half.surface.write_interleaved({10, 0, 12, 1}, Bytes{0, 128});
  masked.mask = half;
  d.layers.push_back(std::move(masked));
  Layer fill = Layer::create("Fill", LayerContent(Fill{Fill::Solid{Color{ColorMode::Rgb, {0.1f, 0.6f, 0.9f, 0.0f}, 1.0f}}}));
  VectorMask hole = box_mask(8.25, 6.5, 20.5, 14.75, true);
  hole.density = 0.5f;
  fill.vector_mask = hole;
  fill.opacity = 0.7f;
  d.layers.push_back(std::move(fill));
  return d;
}

// The largest difference of two RGBA8 pictures, in steps of 1/255.
int worst_of(const Bytes& a, const Bytes& b) {
  EXPECT_EQ(a.size(), b.size());
  int worst = 0;
  // The shorter length bounds the loop, so pictures of unequal size fail the check above without
  // reading past an end. The bytes are widened to int so that the difference can be negative.
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// OpenRaster keeps no vectors: a vector-masked layer is saved with the mask's coverage in
// its pixels' alpha (as a pixel mask is), so the file reopens as the composite it was.
TEST(OpenRasterWrite, VectorMasksAreAppliedToTheLayerPixels) {
  const Document d = vector_masked_doc();
  const auto out = io::ora::export_(d);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // Only these two are looked for, as others, such as the one for the fill layer, may be there
  // too. The names run from the top layer down.
  for (const char* w : {"vector masks are not saved to OpenRaster (\"Fill\", \"Masked\")",
                        "layer masks were applied to the layer pixels (\"Masked\")"})
    EXPECT_NE(std::find(out->warnings.begin(), out->warnings.end(), w), out->warnings.end())
        << w << " in " << ::testing::PrintToString(out->warnings);
  const auto back = open(out->bytes);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  ASSERT_EQ(back->document.layers.size(), 3u);
  EXPECT_FALSE(back->document.layers[1].vector_mask);
  const auto want = flatten(std::make_shared<const Document>(d));
  const auto got = flatten(std::make_shared<const Document>(back->document));
  ASSERT_TRUE(want.has_value());
  ASSERT_TRUE(got.has_value());
  // One step is allowed because the mask's coverage and the layer's alpha are now multiplied and
  // rounded into an 8-bit alpha before compositing, not after.
  EXPECT_LE(worst_of(got->to_rgba8().bytes, want->to_rgba8().bytes), 1);
  // The masked layer is cut to what its mask leaves of it: the edge at y = 3.25 leaves
  // three quarters of row 3, and nothing above.
  const Surface& masked = surface_of(back->document.layers[1]);
  // Fractional edges widen to whole pixels: 4.5 and 3.25 go down to 4 and 3, while 17.75 and 12.5
  // go up to 18 and 13. In row 3 the alpha was 150 + 18 = 168, and three quarters of it are 126.
  EXPECT_EQ(masked.content_bounds(), (Rect{4, 3, 18, 13}));
  EXPECT_NEAR(rgba8(masked, {6, 3, 7, 4})[3], (150 + 3 * 6) * 0.75, 1.0);
}

// Krita, reading the layers and compositing them itself, draws what we draw.
TEST(OpenRasterPeer, KritaDrawsAVectorMaskedLayerAsWeDo) {
  if (!have_krita()) BREVANTO_TOOL_MISSING() << "krita and xvfb-run are not installed";
  const Document d = vector_masked_doc();
  const auto ours = io::ora::export_(d);
  ASSERT_TRUE(ours.has_value()) << ours.error().message();
  Bytes bytes;
  ASSERT_NO_FATAL_FAILURE(krita_export(ours->bytes, "out.png", bytes));
  auto drawn = codecs::decode(bytes);
  ASSERT_TRUE(drawn.has_value()) << drawn.error().message();
  // Equal sizes first, since the comparison below walks both pictures as plain bytes and would
  // pair the wrong pixels if the rows had different lengths.
  ASSERT_EQ(drawn->width, d.width);
  ASSERT_EQ(drawn->height, d.height);
  const auto want = flatten(std::make_shared<const Document>(d));
  ASSERT_TRUE(want.has_value());
  // One step more than for our own reader, as Krita composites with its own arithmetic and
  // rounding.
  EXPECT_LE(worst_of(drawn->to_rgba8(), want->to_rgba8().bytes), 2);
}

// ---- Python's zipfile and Pillow as the peer ------------------------------------------

const char* kPython = "/usr/bin/python3";

bool have_pillow() {
  // Asked once per process and remembered, since starting Python takes time. The interpreter's
  // path is checked first, so the tool is not run where it does not exist, and a failed import of
  // Pillow shows only as a non-zero status.
  static const bool ok = [] {
    if (!std::filesystem::exists(kPython)) return false;
    return testing::run_tool({kPython, "-c", "import PIL.Image"}, {.errors = testing::ToolErrors::Discarded})
               .status == 0;
  }();
  return ok;
}

// Ours read by zipfile and Pillow: mimetype first and stored, every PNG's pixels equal to
// the layer's pixels (cropped to its visible pixels), the merged image the composite.
TEST(OpenRasterPeer, PillowReadsOurFiles) {
  if (!have_pillow()) BREVANTO_TOOL_MISSING() << "python3 with Pillow (python3-pil) is not installed";
  testing::TempDir dir("ora-peer");
  const auto out = io::export_(sample_doc(), "x.ora", {});
  ASSERT_TRUE(out.has_value());
  const auto file = dir.path / "x.ora";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(out->bytes.data()),
                                              static_cast<std::streamsize>(out->bytes.size()));
  // Prints one line per check, so that a single text comparison covers the entry order, the
  // compression type (0 is stored), the picture mode, the size and each byte. With -c the
  // archive's path is sys.argv[1].
  const char* script = R"(
import sys, zipfile, io
from PIL import Image
z = zipfile.ZipFile(sys.argv[1])
infos = z.infolist()
print(infos[0].filename, infos[0].compress_type, z.read('mimetype').decode())
for name in ['data/layer0.png', 'data/layer1.png', 'data/layer2.png', 'mergedimage.png']:
    im = Image.open(io.BytesIO(z.read(name)))
    print(name, im.mode, im.size[0], im.size[1], im.tobytes().hex())
)";
  const auto run = testing::run_tool({kPython, "-c", script, file.string()});
  ASSERT_EQ(run.status, 0) << run.out;
  // The merged image is the composite as our renderer gives it in 8 bits.
  const auto merged = flatten(std::make_shared<const Document>(sample_doc()));
  ASSERT_TRUE(merged.has_value());
  // Spelled as Python's hex() does it: lower case, high digit first, no separators.
  std::string merged_hex;
  for (const std::uint8_t v : merged->to_rgba8().bytes) {
    const char* digits = "0123456789abcdef";
    merged_hex += digits[v >> 4];
    merged_hex += digits[v & 15];
  }
  // 010203ff is the pixel of the XOR layer, and 0a141eff 28323c46 the two of the hidden layer (10,
  // 20, 30, 255 and 40, 50, 60, 70). That one is saved in full although it is invisible and half
  // off the canvas. The merged picture is 6 x 5, the canvas and not the layers' extent.
  const std::string want =
      "mimetype 0 image/openraster\n"
      "data/layer0.png RGBA 1 1 010203ff\n"
      "data/layer1.png RGBA 2 1 0a141eff28323c46\n"
      "data/layer2.png RGBA 2 1 ff0000ff0000ff80\n"
      "mergedimage.png RGBA 6 5 " + merged_hex + "\n";
  EXPECT_EQ(run.out, want);
}

// A file made by zipfile and Pillow the way other painting programs write OpenRaster:
// deflated entries after the stored mimetype, nested stacks, svg composite ops, offsets,
// a merged image and a thumbnail.
TEST(OpenRasterPeer, OpensPillowMadeFiles) {
  if (!have_pillow()) BREVANTO_TOOL_MISSING() << "python3 with Pillow (python3-pil) is not installed";
  testing::TempDir dir("ora-peer");
  const auto file = dir.path / "peer.ora";
  const char* script = R"(
import sys, zipfile, io
from PIL import Image
def png(mode, size, data):
    b = io.BytesIO(); Image.frombytes(mode, size, data).save(b, 'PNG'); return b.getvalue()
z = zipfile.ZipFile(sys.argv[1], 'w')
z.writestr(zipfile.ZipInfo('mimetype'), 'image/openraster', compress_type=zipfile.ZIP_STORED)
stack = ('<?xml version="1.0" encoding="UTF-8"?>\n'
  '<image version="0.0.3" w="8" h="6" xres="96" yres="96"><stack>'
  '<stack name="Folder" opacity="0.75" visibility="visible" composite-op="svg:overlay" isolation="isolate">'
  '<layer name="Ink" src="data/ink.png" x="3" y="2" opacity="0.40" composite-op="svg:color-burn"/>'
  '<stack name="Inner" visibility="hidden"><layer name="Deep" src="data/deep.png" composite-op="svg:hue"/></stack>'
  '</stack>'
  '<layer name="Paper" src="data/paper.png" x="0" y="0" composite-op="svg:src-over"/>'
  '</stack></image>')
z.writestr('stack.xml', stack, compress_type=zipfile.ZIP_DEFLATED)
z.writestr('data/ink.png', png('RGBA', (2, 2), bytes(range(16))), compress_type=zipfile.ZIP_DEFLATED)
z.writestr('data/deep.png', png('L', (1, 1), b'\x80'), compress_type=zipfile.ZIP_DEFLATED)
z.writestr('data/paper.png', png('RGB', (8, 6), b'\xf0' * 144), compress_type=zipfile.ZIP_DEFLATED)
z.writestr('mergedimage.png', png('RGB', (8, 6), b'\xf0' * 144))
z.writestr('Thumbnails/thumbnail.png', png('RGB', (8, 6), b'\xf0' * 144))
z.close()
)";
  const auto run = testing::run_tool({kPython, "-c", script, file.string()});
  ASSERT_EQ(run.status, 0) << run.out;
  std::ifstream in(file, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being read as the declaration
  // of a function.
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto r = open(bytes, "peer.zip");  // recognised by its first entry, not its name
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_TRUE(r->warnings.empty());
  const Document& d = r->document;
  EXPECT_EQ(d.width, 8u);
  EXPECT_EQ(d.height, 6u);
  EXPECT_EQ(d.resolution, 96.0f);
  ASSERT_EQ(d.layers.size(), 2u);
  EXPECT_EQ(d.layers[0].name, "Paper");
  // The last pixel of the canvas, to show that the whole picture arrived. It was saved as RGB, so
  // an alpha of 255 is filled in.
  EXPECT_EQ(rgba8(surface_of(d.layers[0]), {7, 5, 8, 6}), (Bytes{0xf0, 0xf0, 0xf0, 0xff}));
  const Layer& folder = d.layers[1];
  EXPECT_EQ(folder.name, "Folder");
  EXPECT_EQ(folder.blend, BlendMode::Overlay);
  EXPECT_EQ(folder.opacity, 0.75f);
  const auto& kids = children_of(folder);
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0].name, "Inner");
  EXPECT_FALSE(kids[0].visible);
  // This stack states neither an operation nor an isolation, so the defaults must give
  // PassThrough.
  EXPECT_EQ(kids[0].blend, BlendMode::PassThrough);
  EXPECT_EQ(children_of(kids[0]).at(0).blend, BlendMode::Hue);
  EXPECT_EQ(rgba8(surface_of(children_of(kids[0])[0]), {0, 0, 1, 1}), (Bytes{0x80, 0x80, 0x80, 0xff}));
  EXPECT_EQ(kids[1].name, "Ink");
  EXPECT_EQ(kids[1].blend, BlendMode::ColorBurn);
  EXPECT_EQ(kids[1].opacity, 0.4f);
  EXPECT_EQ(surface_of(kids[1]).content_bounds(), (Rect{3, 2, 5, 4}));
  Bytes ink(16);
  // The same bytes 0 to 15 as in the script. The alphas are only 3, 7, 11 and 15, so a reader that
  // multiplied the colours by them in 8 bits would lose the values; equality shows that they stay
  // untouched.
  for (std::uint8_t i = 0; i < 16; ++i) ink[i] = i;
  EXPECT_EQ(rgba8(surface_of(kids[1]), {3, 2, 5, 4}), ink);
}

// Ours opened by Krita and written again by its batch export, then read back: the tree,
// names, blend modes, opacities (Krita keeps them in 8 bits), visibility, offsets and
// pixels survive both writers.
TEST(OpenRasterPeer, KritaRoundTrip) {
  if (!have_krita()) BREVANTO_TOOL_MISSING() << "krita and xvfb-run are not installed";
  Document d = Document::create("k", 8, 6, ColorMode::Rgb, SampleType::U8);
  // Opaque pixels with sixteen known bytes, used for both small layers. With full alpha there is
  // no colour hidden under transparency that Krita might change.
  const Bytes ink = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255};
  Layer paper = pixel_layer("Paper", {0, 0, 8, 6}, [] {
    Bytes b;
    for (int i = 0; i < 48; ++i) b.insert(b.end(), {240, 240, 240, 255});
    return b;
  }());
  Layer ink_layer = pixel_layer("Ink", {3, 2, 5, 4}, ink);
  ink_layer.blend = BlendMode::Multiply;
  ink_layer.opacity = 0.4f;
  Layer hidden = pixel_layer("Hid", {1, 1, 3, 3}, ink);
  hidden.blend = BlendMode::Screen;
  hidden.visible = false;
  LayerList kids;
  kids.push_back(std::move(hidden));
  kids.push_back(std::move(ink_layer));
  Layer folder = group_layer("Folder", BlendMode::Overlay, std::move(kids));
  folder.opacity = 0.75f;
  d.layers.push_back(std::move(paper));
  d.layers.push_back(std::move(folder));
  const auto ours = io::ora::export_(d);
  ASSERT_TRUE(ours.has_value());

  Bytes bytes;
  ASSERT_NO_FATAL_FAILURE(krita_export(ours->bytes, "out.ora", bytes));
  const auto r = open(bytes, "out.ora");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // Krita wraps the layers in one top group of its own.
  const LayerList* top = &r->document.layers;
  // Our document has two layers at the top, so a lone group there can only be the wrapper. A file
  // without it is compared as it is.
  if (top->size() == 1 && top->front().content.kind() == LayerContent::Kind::Group) top = &children_of(top->front());
  ASSERT_EQ(top->size(), 2u);
  EXPECT_EQ((*top)[0].name, "Paper");
  EXPECT_EQ(rgba8(surface_of((*top)[0]), {0, 0, 8, 6}), rgba8(surface_of(d.layers[0]), {0, 0, 8, 6}));
  const Layer& f = (*top)[1];
  EXPECT_EQ(f.name, "Folder");
  EXPECT_EQ(f.blend, BlendMode::Overlay);
  // Half an 8-bit step is the largest rounding error: 0.75 x 255 = 191.25 is kept as 191, which is
  // 0.7490. The 0.4 of the ink layer is 102 exactly.
  EXPECT_NEAR(f.opacity, 0.75f, 0.5f / 255);
  const auto& k = children_of(f);
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(k[0].name, "Hid");
  EXPECT_FALSE(k[0].visible);
  EXPECT_EQ(k[0].blend, BlendMode::Screen);
  EXPECT_EQ(surface_of(k[0]).content_bounds(), (Rect{1, 1, 3, 3}));
  EXPECT_EQ(k[1].name, "Ink");
  EXPECT_TRUE(k[1].visible);
  EXPECT_EQ(k[1].blend, BlendMode::Multiply);
  EXPECT_NEAR(k[1].opacity, 0.4f, 0.5f / 255);
  EXPECT_EQ(rgba8(surface_of(k[1]), {3, 2, 5, 4}), ink);
}

// ---- mutated files -------------------------------------------------------------------

// One to four edits: a byte overwritten, a bit flipped, the rest cut off, a run repeated.
void mutate(Bytes& b, std::mt19937& rng) {
  const std::size_t edits = 1 + rng() % 4;
  // A cut at position 0 empties the file, and the remainder by a size of zero below is undefined,
  // so the edits end there.
  for (std::size_t k = 0; k < edits && !b.empty(); ++k) {
    const std::size_t at = rng() % b.size();
    switch (rng() % 4) {
      case 0: b[at] = static_cast<std::uint8_t>(rng()); break;
      case 1: b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
      case 2: b.resize(at); break;
      default: {
        const std::size_t n = std::min<std::size_t>(b.size() - at, 1 + rng() % 16);
        // A copy is needed because a vector must not be given its own elements as the range to
        // insert. The length is 1 to 16 bytes, less near the end, and the copy goes in front of
        // the original so that the run stands twice.
        const Bytes run(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
      }
    }
  }
}

// Through the fuzz entry point, every input gives a document or an error, never a crash:
// whole archives mutated (our own file and a hand-made one with nesting and offsets), and
// stack.xml and a layer PNG mutated inside a well-formed archive, so that the damage
// passes the archive's checks and reaches the XML reader, the stack walk and the decoder.
TEST(OpenRasterRead, MutatedFilesNeverCrash) {
  const std::string xml = stack_xml(
      "<stack name=\"g\" composite-op=\"krita:xor\" isolation=\"isolate\"><layer src=\"a.png\" x=\"-1\" "
      "y=\"2\" opacity=\"0.5\" edit-locked=\"1\"/><stack><layer src=\"b.png\"/></stack></stack>"
      "<layer name=\"n\" src=\"a.png\" visibility=\"hidden\" composite-op=\"svg:hue\"/><filter/>",
      "w=\"3\" h=\"3\" xres=\"10\"");
  const Bytes png = red_blue_png();
  std::vector<Bytes> seeds;
  seeds.push_back(io::ora::export_(sample_doc())->bytes);
  seeds.push_back(archive(xml, {{"a.png", png}, {"b.png", png}}));
  // The unchanged seeds have to open. If they did not, each mutated file would be refused for the
  // same reason and the loops would test nothing.
  for (const Bytes& s : seeds) ASSERT_TRUE(io::ora::fuzz_import(s));
  // A fixed seed with a generator whose output the C++ standard defines, so a crash found once can
  // be repeated by running the test again.
  std::mt19937 rng(20261217);
  const std::size_t rounds = testing::scaled(1500, 100);
  std::size_t opened = 0;
  for (std::size_t i = 0; i < rounds; ++i) {
    Bytes b = seeds[i % seeds.size()];
    mutate(b, rng);
    // The entry point returns whether a document came out, and each true adds one.
    opened += io::ora::fuzz_import(b);
  }
  // Most changes land in stored data and the CRC catches them; some inputs still open,
  // so both paths ran.
  EXPECT_GT(opened, 0u);
  EXPECT_LT(opened, rounds);

  std::size_t inner_opened = 0;
  for (std::size_t i = 0; i < rounds; ++i) {
    // Fresh copies each round, so that damage does not build up. Odd rounds change the XML and
    // even ones the picture; both names are lvalues of the same type, so the choice passes the
    // vector itself and not a copy. archive() computes new checksums over the damaged bytes, and
    // b.png stays whole.
    Bytes text(xml.begin(), xml.end());
    Bytes image = png;
    mutate(i % 2 ? text : image, rng);
    inner_opened +=
        io::ora::fuzz_import(archive(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                                     {{"a.png", image}, {"b.png", png}}));
  }
  // Both outcomes must occur here too, since a run in which every input failed, or none did, would
  // leave one path untried.
  EXPECT_GT(inner_opened, 0u);
  EXPECT_LT(inner_opened, rounds);
}

}  // namespace openraster_test
}  // namespace brevanto
