// Layered TIFF export: the PSD conversion through stand-in PSD services, the merged
// planes turned into the TIFF image, and the refusals.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <optional>

#include "codecs/image.hpp"
#include "doc/model/layer.hpp"
#include "io/export.hpp"
#include "io/layered/psd_services.hpp"
#include "io/tiff/layered_tiff.hpp"
#include "io/psd/tiff_layers.hpp"
#include "psd/file.hpp"

namespace brevanto {
namespace layered_tiff_test {

using Bytes = std::vector<std::uint8_t>;
using io::psd_services::LayeredTiffParts;
using L = codecs::ChannelLayout;

// The layers are RGB at the document's depth whatever its mode. That does not disturb the CMYK or
// gray cases, because their merged pixels come from the parts handed in and not from these layers.
Document doc_of(ColorMode mode, SampleType depth, std::uint32_t w = 2, std::uint32_t h = 1) {
  Document d = Document::create("d", w, h, mode, depth);
  d.layers.push_back(Layer::raster("a", PixelFormat{ColorMode::Rgb, depth, true}));
  d.layers.push_back(Layer::raster("b", PixelFormat{ColorMode::Rgb, depth, true}));
  return d;
}

// Shifting the bit pattern puts the high byte first on every machine: 0.5f is 0x3F000000 and
// becomes 3F 00 00 00.
Bytes be_floats(std::initializer_list<float> v) {
  Bytes out;
  for (float f : v) {
    const auto b = std::bit_cast<std::uint32_t>(f);
    out.insert(out.end(), {static_cast<std::uint8_t>(b >> 24), static_cast<std::uint8_t>(b >> 16),
                           static_cast<std::uint8_t>(b >> 8), static_cast<std::uint8_t>(b)});
  }
  return out;
}

// Copying the memory keeps the machine's own byte order, the order expected of the image's
// samples, so the comparisons hold on either kind of host.
Bytes native_u16(std::initializer_list<std::uint16_t> v) {
  Bytes out(v.size() * 2);
  std::memcpy(out.data(), std::data(v), out.size());
  return out;
}

Bytes native_f32(std::initializer_list<float> v) {
  Bytes out(v.size() * 4);
  std::memcpy(out.data(), std::data(v), out.size());
  return out;
}

TEST(LayeredTiff, MergedPlanesBecomeTheImage) {
  struct Case {
    const char* what;
    ColorMode mode;
    SampleType depth;
    // When set, the plane right after the colour planes is the transparency.
    bool transparency;
    // Counts each plane in the merged data: colour, transparency and extra alpha channels alike.
    // The gray float case has 1 + 1 + 2 = 4.
    std::uint32_t header_channels;
    Bytes merged;  // planes, big-endian
    L layout;
    Bytes samples;  // interleaved, native order
    std::vector<std::string> warnings;
  };
  // With two pixels, each plane holds two samples. RGB planes 1 2, 3 4, 5 6 interleave to 1 3 5, 2
  // 4 6. CMYK is stored inverted, so 0, 64, 255, 255 become 255, 191, 0, 0 while the alpha 40
  // stays; in 16 bits 0xFC17 (64535) becomes 1000, and in float 0.25 becomes 0.75.
  const Case cases[] = {
      {"RGB", ColorMode::Rgb, SampleType::U8, false, 3, {1, 2, 3, 4, 5, 6}, L::Rgb, {1, 3, 5, 2, 4, 6}, {}},
      {"RGB with transparency", ColorMode::Rgb, SampleType::U8, true, 4, {1, 2, 3, 4, 5, 6, 7, 8}, L::Rgba,
       {1, 3, 5, 7, 2, 4, 6, 8}, {}},
      {"CMYK inverted, alpha kept", ColorMode::Cmyk, SampleType::U8, true, 5,
       {0, 9, 64, 9, 255, 9, 255, 9, 40, 41}, L::CmykA, {255, 191, 0, 0, 40, 246, 246, 246, 246, 41}, {}},
      {"CMYK 16-bit", ColorMode::Cmyk, SampleType::U16, false, 4,
       {0, 0, 0, 1, 0xFC, 0x17, 0, 2, 0xFF, 0xFF, 0, 3, 0x12, 0x34, 0, 4}, L::Cmyk,
       native_u16({65535, 1000, 0, 0xEDCB, 65534, 65533, 65532, 65531}), {}},
      {"gray float with two extra channels", ColorMode::Grayscale, SampleType::F32, true, 4,
       be_floats({0.25f, 0.5f, 1.0f, 0.0f, 9, 9, 9, 9}), L::GrayA, native_f32({0.25f, 1.0f, 0.5f, 0.0f}),
       {"2 alpha channel(s) are not written to TIFF (one transparency channel only)"}},
      {"CMYK float", ColorMode::Cmyk, SampleType::F32, false, 4,
       be_floats({0.25f, 0, 1, 0.5f, 0, 0, 0.75f, 1}), L::Cmyk,
       native_f32({0.75f, 0.0f, 1.0f, 0.25f, 1.0f, 0.5f, 1.0f, 0.0f}), {}},
      {"Duotone and Bitmap are gray", ColorMode::Duotone, SampleType::U8, false, 1, {7, 8}, L::Gray, {7, 8}, {}},
      {"Indexed is RGB", ColorMode::Indexed, SampleType::U8, false, 3, {1, 2, 3, 4, 5, 6}, L::Rgb,
       {1, 3, 5, 2, 4, 6}, {}},
  };
  for (const Case& c : cases) {
    // The document supplies the mode, the depth and the 2 x 1 size against which the planes are
    // read.
    const Document doc = doc_of(c.mode, c.depth);
    LayeredTiffParts parts{c.merged, c.header_channels, c.transparency, {1, 2}, {3, 4}, {}};
    std::vector<std::string> warnings;
    auto img = io::layered_tiff_image(doc, parts, {}, warnings);
    // Fatal, since the lines below dereference the image; a row that fails here ends the whole
    // test.
    ASSERT_TRUE(img) << c.what << ": " << img.error().message();
    EXPECT_EQ(img->layout, c.layout) << c.what;
    EXPECT_EQ(img->data, c.samples) << c.what;
    // Comparing the whole list also proves that the rows expecting no warnings produce none.
    EXPECT_EQ(warnings, c.warnings) << c.what;
  }
}

TEST(LayeredTiff, MetadataAndRefusals) {
  Document doc = doc_of(ColorMode::Rgb, SampleType::U8);
  doc.icc_profile = std::make_shared<const Bytes>(Bytes{9, 8, 7});
  doc.metadata.xmp = "<x/>";
  doc.metadata.text = {{"Author", "me"}};
  doc.metadata.exif = std::make_shared<const Bytes>(Bytes{'M', 'M', 0, 42});
  doc.resolution = 150;
  // Six bytes are exactly 2 pixels x 3 channels. The pairs {1, 2} and {3, 4} are told apart below
  // as the layer data and the image resources.
  const LayeredTiffParts parts{Bytes(6, 1), 3, false, {1, 2}, {3, 4}, {}};
  // The switch may change only the XMP and the text; the profile, layer data, resources and
  // resolution must come out the same on both passes.
  for (bool drop : {false, true}) {
    io::ExportOptions options;
    options.drop_xmp_and_text = drop;
    std::vector<std::string> warnings;
    auto img = io::layered_tiff_image(doc, parts, options, warnings);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->icc, (Bytes{9, 8, 7}));
    EXPECT_EQ(img->metadata.image_source_data, (Bytes{1, 2}));
    EXPECT_EQ(img->metadata.image_resources, (Bytes{3, 4}));
    // The document's single resolution is written for both axes.
    EXPECT_EQ(img->metadata.resolution, (std::pair{150.0f, 150.0f}));
    // The document does carry EXIF, yet it is left out of the image on both passes, whatever the
    // switch says.
    EXPECT_FALSE(img->metadata.exif);
    EXPECT_EQ(img->metadata.xmp.has_value(), !drop);
    EXPECT_EQ(img->metadata.text.size(), drop ? 0u : 1u);
  }
  std::vector<std::string> warnings;
  // One byte short of the 2 x 1 x 3 = 6 that the channel count calls for.
  const LayeredTiffParts short_parts{Bytes(5, 1), 3, false, {}, {}, {}};
  auto bad = io::layered_tiff_image(doc, short_parts, {}, warnings);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "unsupported: the merged image is shorter than its header says");
  // The transparency channel must be there too.
  const LayeredTiffParts no_alpha{Bytes(6, 1), 4, true, {}, {}, {}};
  // Four channels of two pixels need 8 bytes. The six present would cover the colours, so this row
  // fails only if the transparency plane is counted as well.
  bad = io::layered_tiff_image(doc, no_alpha, {}, warnings);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "unsupported: the merged image is shorter than its header says");
}

// Written by fake_parts and read by the export test, which sets it anew before each conversion.
bool g_seen_psb = false;
// Stands in for the PSD conversion. A document named "fail" gets a Psd error; others get RGB
// planes filled with 1, sized to the document, and the warning "mapped", by which a test can tell
// that these parts were used.
std::expected<LayeredTiffParts, io::IoError> fake_parts(const Document& doc, bool psb) {
  g_seen_psb = psb;
  if (doc.name == "fail") return std::unexpected(io::IoError::text(io::IoError::Kind::Psd, "cannot serialise"));
  // Widening the width first makes the product a std::size_t, so it is not computed in 32 bits.
  return LayeredTiffParts{Bytes(std::size_t{doc.width} * doc.height * 3, 1), 3, false, {}, {}, {"mapped"}};
}

TEST(LayeredTiff, ThroughTheExportFrontDoor) {
  io::ExportOptions options;
  options.layered_tiff = true;
  const Document doc = doc_of(ColorMode::Rgb, SampleType::U8);
  {
    // Without the PSD mapping's conversion the export says so.
    std::optional<io::psd_services::ServicesScope> without(std::in_place, io::psd_services::Services{});
    // The empty services are in force only inside this block; the export after it must succeed
    // again.
    auto none = io::export_(doc, "a.tif", options);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "unsupported: layered TIFF files cannot be written in this build");
  }
  // The built services convert it.
  ASSERT_TRUE(io::export_(doc, "a.tif", options)) << io::export_(doc, "a.tif", options).error().message();

  io::psd_services::Services services;
  services.layered_tiff_parts = &fake_parts;
  // Held in an optional so that reset() can end the replacement at a chosen point and not only at
  // the end of the test.
  std::optional<io::psd_services::ServicesScope> with_services(std::in_place, services);
  struct Case {
    std::uint32_t w, h;
    bool force;
    bool psb;
  };
  // The limit is 30000 on either side: 30000 x 1 stays PSD, while 30001 x 1 and 1 x 30001 both
  // turn to PSB. The force switch makes even a 2 x 1 document PSB.
  for (const Case& c : {Case{2, 1, false, false}, Case{2, 1, true, true}, Case{30001, 1, false, true},
                        Case{1, 30001, false, true}, Case{30000, 1, false, false}}) {
    io::ExportOptions o = options;
    o.force_psb = c.force;
    // Starts as the opposite of the expected answer, so a conversion that is never called fails
    // the check and a value left from the previous row cannot pass it.
    g_seen_psb = !c.psb;
    // The TIFF encoding itself is the TIFF codec's; whatever it answers, the conversion
    // was asked for PSB as the size and the switch say.
    (void)io::export_layered_tiff(doc_of(ColorMode::Rgb, SampleType::U8, c.w, c.h), o);
    EXPECT_EQ(g_seen_psb, c.psb) << c.w << "x" << c.h;
  }
  // A renamed copy, which makes the fake conversion fail; its error kind must come through the
  // front door unchanged.
  Document failing = doc;
  failing.name = "fail";
  auto err = io::export_(failing, "a.tiff", options);
  // The result is already held in err, so the replacement can end before it is examined.
  with_services.reset();
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().kind, io::IoError::Kind::Psd);
}

// With the conversion in place, what comes back is the TIFF writer's answer: TIFF bytes, or
// its codec error when the writer is missing; never an empty success.
TEST(LayeredTiff, ResultIsTiffBytesOrTheWritersError) {
  io::psd_services::Services services;
  services.layered_tiff_parts = &fake_parts;
  std::optional<io::psd_services::ServicesScope> with_services(std::in_place, services);
  io::ExportOptions options;
  options.layered_tiff = true;
  // A 3 x 2 document, for which the fake delivers 3 x 2 x 3 = 18 bytes.
  auto r = io::export_(doc_of(ColorMode::Rgb, SampleType::U8, 3, 2), "a.tif", options);
  with_services.reset();
  // Without a value only a codec error is accepted. A Psd error would mean that the conversion
  // failed, not the writer.
  if (!r) {
    EXPECT_EQ(r.error().kind, io::IoError::Kind::Codec) << r.error().message();
    return;
  }
  // A TIFF header is 8 bytes long; this check also guards the indexing below.
  ASSERT_GE(r->bytes.size(), 8u);
  // The number 42 takes two bytes in the file's own order, so it shows at index 2 after "II" and
  // at index 3 after "MM".
  const bool header = (r->bytes[0] == 'I' && r->bytes[1] == 'I' && r->bytes[2] == 42) ||
                      (r->bytes[0] == 'M' && r->bytes[1] == 'M' && r->bytes[3] == 42);
  EXPECT_TRUE(header);
  // The conversion's own warning is passed on, ahead of others.
  EXPECT_EQ(r->warnings.front(), "mapped");
}

// Saving as PSD drops the blocks kept in little-endian layout, each with its note: a
// layer's first, then the document's; blocks signed "8BIM" and "8B64" stay.
TEST(LayeredTiff, ForeignOrderBlocksAreStrippedWithNotes) {
  using psd::code;
  psd::PsdFile file;
  file.layer_info.emplace();
  psd::LayerRecord shape;
  const std::string name = "Shape 1";
  shape.pascal_name.assign(name.begin(), name.end());
  // "MIB8" is "8BIM" read backwards, the mark of a little-endian block. The block to be dropped
  // stands between two that stay, so the filter must close the gap and keep the order.
  shape.blocks = {psd::TaggedBlock{code("8BIM"), code("lyid"), Bytes(4, 0), std::nullopt},
                  psd::TaggedBlock{code("MIB8"), code("inul"), Bytes(24, 1), std::nullopt},
                  psd::TaggedBlock{code("8B64"), code("lnk2"), Bytes(8, 2), std::nullopt}};
  file.layer_info->records.push_back(shape);
  // "46B8" is the reversed "8B64" and is dropped too. The last block has a key byte that is not
  // valid UTF-8, which the note shows as U+FFFD, and no data, which still earns a note.
  file.global_blocks = {psd::TaggedBlock{code("46B8"), code("ttaP"), Bytes(3, 0), std::nullopt},
                        psd::TaggedBlock{code("8BIM"), code("Patt"), Bytes(3, 0), std::nullopt},
                        psd::TaggedBlock{code("MIB8"), {0xFF, 'a', 'b', 'c'}, Bytes(0), std::nullopt}};
  const std::vector<std::string> notes = io::tiff_layers::strip_foreign_order_blocks(file);
  // The notes print keys as stored, so "ttaP" is not turned round, and sizes count the block's
  // data only.
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "layer \"Shape 1\": inul block (24 bytes) kept from a little-endian TIFF cannot be written to PSD and was dropped",
                       "document: ttaP block (3 bytes) kept from a little-endian TIFF cannot be written to PSD and was dropped",
                       "document: \uFFFDabc block (0 bytes) kept from a little-endian TIFF cannot be written to PSD and was dropped",
                   }));
  // The layer keeps lyid and lnk2, so lnk2 has moved from index 2 to 1. The size check is fatal
  // because the next line indexes the list.
  ASSERT_EQ(file.layer_info->records[0].blocks.size(), 2u);
  EXPECT_EQ(file.layer_info->records[0].blocks[1].key, code("lnk2"));
  ASSERT_EQ(file.global_blocks.size(), 1u);
  EXPECT_EQ(file.global_blocks[0].key, code("Patt"));
  // A file without layer information is filtered in its global blocks only.
  psd::PsdFile flat;
  // Here layer_info is left unset, so the filter must not reach for its records.
  flat.global_blocks = {psd::TaggedBlock{code("MIB8"), code("xxxx"), Bytes(2, 0), std::nullopt}};
  // This call also does the stripping that the next line checks.
  EXPECT_EQ(io::tiff_layers::strip_foreign_order_blocks(flat).size(), 1u);
  EXPECT_TRUE(flat.global_blocks.empty());
}

}  // namespace layered_tiff_test
}  // namespace brevanto
