// The layer attachment records of a manifest: mask, effects, fill cache and video frames.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/record.hpp"
#include "base/testing/scale.hpp"
#include "format/finite.hpp"
#include "format/manifest/attachments.hpp"
#include "format/manifest/convert.hpp"
#include "manifest_test_util.hpp"

namespace brevanto {
namespace manifest_attachments_test {

using manifest::EffectsM;
using manifest::FillCacheM;
using manifest::MaskM;
using manifest::SurfaceM;
using manifest::VideoDataM;
using manifest_testing::MemorySink;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A grey surface record with one stored tile.
SurfaceM grey_record(float value) {
  // The format has one channel, so a pixel is written with a single value. Writing one pixel is
  // enough to make the surface store a tile.
  Surface s(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  s.write_pixel(3, 4, std::vector<float>{value});
  // The sink and the tile bytes in it are gone when the function returns. That is enough here, as
  // these tests compare and read records but never load the blobs they name.
  MemorySink sink;
  return convert::surface_m(s, sink);
}

// Kept as text because several tests paste it into JSON that they put together by hand.
const std::string kSurface = record::to_text(grey_record(0.5f));

// Every effect kind once, in the stored order of the kinds.
std::vector<effects::Effect> all_effect_kinds() {
  // The index sequence runs over the alternatives of the variant, and the fold over the comma
  // operator adds a default-made effect for each from left to right. A kind added to the variant
  // joins the list by itself, but the fixed counts in the test of all kinds would then have to
  // change.
  std::vector<effects::Effect> out;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (out.push_back(effects::Effect(std::variant_alternative_t<I, effects::Effect::Kind>{})), ...);
  }(std::make_index_sequence<std::variant_size_v<effects::Effect::Kind>>{});
  return out;
}

TEST(ManifestMask, RoundTripAndRequiredKeys) {
  const SurfaceM surface = grey_record(1.0f);
  const MaskM m = manifest_testing::mask_record(surface, false, true, 0.25f, 3.5f);
  // The exact text pins down the order of the keys and how the numbers are written.
  const std::string text = record::to_text(m);
  EXPECT_EQ(text, R"({"surface":)" + record::to_text(surface) +
                      R"(,"enabled":false,"linked":true,"density":0.25,"feather":3.5})");
  EXPECT_EQ(record::read_text<MaskM>(text), m);
  // An unknown key is ignored.
  EXPECT_EQ(record::read_text<MaskM>(text.substr(0, text.size() - 1) + R"(,"extra":[1]})"), m);
  // Each of the five keys is required.
  for (const char* key : {"surface", "enabled", "linked", "density", "feather"}) {
    // The tree is built anew for each key, so exactly one key is missing at a time and the error
    // can name it.
    json::Value v = record::to_value(m);
    v.if_object()->erase(key);
    auto r = record::read_value<MaskM>(v);
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error().msg, std::string("missing field `") + key + "`");
  }
}

TEST(ManifestEffects, EmptyDefaultsAndAllKinds) {
  EffectsM none;
  // An effects record is enabled by default, and its two optional values are written as null.
  EXPECT_EQ(record::to_text(none),
            R"({"enabled":true,"items":[],"psd_raw":null,"reference":null})");
  auto bare = record::read_text<EffectsM>(R"({"enabled":false,"items":[]})");
  ASSERT_TRUE(bare) << bare.error().msg;
  // "psd_raw" and "reference" may be left out when reading, and count as absent. The loop after
  // this shows that "enabled" and "items" may not.
  EXPECT_EQ(*bare, (manifest_testing::effects_record(false, {}, std::nullopt, std::nullopt)));
  for (const char* text : {R"({"items":[]})", R"({"enabled":true})"}) {
    auto r = record::read_text<EffectsM>(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().msg.rfind("missing field", 0), 0u) << r.error().msg;
  }

  // The 64 letters take the place of a hash. The record treats the value as text, and no object is
  // looked up.
  EffectsM all = manifest_testing::effects_record(true, all_effect_kinds(), std::string(64, 'a'),
                                                std::array<double, 2>{1.5, -2});
  all.record.items.push_back(all.record.items[0]);  // a kind may come twice
  const std::string text = record::to_text(all);
  EXPECT_NE(text.find(R"("psd_raw":"aaaa)"), std::string::npos);
  EXPECT_NE(text.find(R"("reference":[1.5,-2.0])"), std::string::npos) << text;
  auto back = record::read_text<EffectsM>(text);
  ASSERT_TRUE(back) << back.error().msg;
  EXPECT_EQ(*back, all);
  // Ten kinds and the repeated first one make eleven. The loop then compares the first ten with
  // the table of names, so the order of the variant and the order of the table must agree.
  ASSERT_EQ(back->record.items.size(), 11u);
  for (std::size_t i = 0; i < 10; ++i)
    EXPECT_EQ(back->record.items[i].name(), effects::kEffectNames[i]);

  // An effect of an unknown kind makes the whole record fail to read; it is not skipped.
  auto unknown = record::read_text<EffectsM>(R"({"enabled":true,"items":[{"Glow":{}}]})");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().msg.rfind("unknown variant `Glow`", 0), 0u) << unknown.error().msg;
}

TEST(ManifestFillCache, RoundTrip) {
  // A solid and a gradient fill are both tried, as they are stored in different forms.
  const FillCacheM solid = manifest_testing::fill_cache_record(
      Fill(Fill::Solid{Color{ColorMode::Rgb, {0.25f, 0.5f, 1, 0}, 1}}), grey_record(0.2f));
  Fill::Gradient g;
  g.angle = 45.0f;
  const FillCacheM gradient = manifest_testing::fill_cache_record(Fill(g), grey_record(0.8f));
  for (const FillCacheM& c : {solid, gradient}) {
    const std::string text = record::to_text(c);
    EXPECT_EQ(text.rfind(R"({"fill":)", 0), 0u);
    EXPECT_EQ(record::read_text<FillCacheM>(text), c) << text;
  }
  auto missing = record::read_text<FillCacheM>(R"({"surface":)" + kSurface + "}");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().msg, "missing field `fill`");
}

TEST(ManifestVideo, OriginalFramesAndSource) {
  // The source is left at its default, which the text shows as "Blank".
  VideoDataM blank = manifest_testing::video_record({grey_record(0.1f), grey_record(0.2f)},
                                                    std::nullopt, {}, 24.0f, false);
  const std::string text = record::to_text(blank);
  // Absent original frames are left out of the text and not written as null, though the reader
  // accepts both, as shown further down.
  EXPECT_EQ(text.find("original_frames"), std::string::npos);
  EXPECT_NE(text.find(R"("source":"Blank","fps":24.0,"show_altered":false})"), std::string::npos)
      << text;
  EXPECT_EQ(record::read_text<VideoDataM>(text), blank);

  VideoDataM file = blank;
  // The frames are surface records and so are set by name, while the source and the flag are plain
  // values of the inner record.
  file.names["original_frames"] =
      std::optional(std::vector<SurfaceM>{grey_record(0.3f), grey_record(0.4f)});
  file.record.source.source = video::VideoSource::File{"/clips/a.mov"};
  file.record.show_altered = true;
  const std::string ftext = record::to_text(file);
  // A source without data is written as a bare string, but one with data becomes an object whose
  // single key is the kind.
  EXPECT_NE(ftext.find(R"("source":{"File":{"path":"/clips/a.mov"}})"), std::string::npos);
  EXPECT_EQ(record::read_text<VideoDataM>(ftext), file);

  // "original_frames" null or missing and "show_altered" missing read as none and false.
  const std::string frames = "[" + kSurface + "]";
  for (const std::string& extra : {std::string(), std::string(R"(,"original_frames":null)")}) {
    // The frame rate is given as the integer 30, which is accepted for a floating point field.
    auto r = record::read_text<VideoDataM>(R"({"frames":)" + frames +
                                           R"(,"source":"Blank","fps":30)" + extra + "}");
    ASSERT_TRUE(r) << r.error().msg;
    EXPECT_FALSE((manifest_testing::stored_name<std::optional<std::vector<SurfaceM>>>(
                      *r, "original_frames")
                      .has_value()));
    EXPECT_FALSE(r->record.show_altered);
  }
  // The missing "path" is a fault inside the source, yet its message has the same form as that of
  // a missing top-level key. An unknown source is refused by its name.
  const struct {
    std::string text;
    std::string error;
  } bad[] = {
      {R"({"frames":)" + frames + R"(,"fps":30})", "missing field `source`"},
      {R"({"frames":)" + frames + R"(,"source":"Blank"})", "missing field `fps`"},
      {R"({"source":"Blank","fps":30})", "missing field `frames`"},
      {R"({"frames":)" + frames + R"(,"source":{"File":{}},"fps":30})", "missing field `path`"},
      {R"({"frames":)" + frames + R"(,"source":"Tape","fps":30})", "unknown variant `Tape`"},
  };
  for (const auto& c : bad) {
    auto r = record::read_text<VideoDataM>(c.text);
    ASSERT_FALSE(r) << c.text;
    // Comparing only the start allows a message to go on after the expected words.
    EXPECT_EQ(r.error().msg.rfind(c.error, 0), 0u) << r.error().msg;
  }
}

// Numbers beyond the 32-bit float range are refused on reading, naming where they sit.
TEST(ManifestAttachments, OutOfRangeFloatsAreRefusedWithTheirPath) {
  const std::string s = kSurface;
  const struct {
    // The readers are plain function pointers that pass the message out through the second
    // argument, so records of different types fit in one table.
    bool (*read)(const std::string&, std::string&);
    std::string text;
    std::string path;
  } cases[] = {
      {[](const std::string& t, std::string& e) {
         auto r = record::read_text<MaskM>(t);
         if (!r) e = r.error().msg;
         return r.has_value();
       },
       R"({"surface":)" + s + R"(,"enabled":true,"linked":true,"density":1e39,"feather":0})",
       "density"},
      {[](const std::string& t, std::string& e) {
         auto r = record::read_text<MaskM>(t);
         if (!r) e = r.error().msg;
         return r.has_value();
       },
       R"({"surface":)" + s + R"(,"enabled":true,"linked":true,"density":0,"feather":-1e39})",
       "feather"},
      {[](const std::string& t, std::string& e) {
         auto r = record::read_text<VideoDataM>(t);
         if (!r) e = r.error().msg;
         return r.has_value();
       },
       R"({"frames":[],"source":"Blank","fps":1e39})", "fps"},
      {[](const std::string& t, std::string& e) {
         auto r = record::read_text<FillCacheM>(t);
         if (!r) e = r.error().msg;
         return r.has_value();
       },
       R"({"fill":{"Solid":{"mode":"Rgb","c":[0,1e39,0,0],"alpha":1}},"surface":)" + s + "}",
       "fill.Solid.c[1]"},
      {[](const std::string& t, std::string& e) {
         auto r = record::read_text<EffectsM>(t);
         if (!r) e = r.error().msg;
         return r.has_value();
       },
       R"({"enabled":true,"items":[],"reference":[0,1e309]})", ""},  // a double: no overflow
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const bool ok = c.read(c.text, error);
    // An empty path marks the case where either outcome is accepted; if the text is refused, there
    // must at least be a message.
    if (c.path.empty()) {
      // 1e309 is beyond even a double; the JSON reader itself refuses or the check does.
      if (!ok) {
        EXPECT_FALSE(error.empty());
      }
    } else {
      ASSERT_FALSE(ok);
      // Here the message is compared whole. 1e39 is above the largest float, about 3.4e38, and the
      // location leads down to the element, as in "fill.Solid.c[1]".
      EXPECT_EQ(error, "number out of range at `" + c.path + "`");
    }
  }

  // An effect setting read as infinity is refused under its index and kind.
  EffectsM one = manifest_testing::effects_record(true, {effects::Effect(effects::DropShadow{})},
                                                std::nullopt, std::nullopt);
  std::string text = record::to_text(one);
  const std::string opacity = R"("opacity":1.0)";
  const auto at = text.find(opacity);
  // Without this stop a failed search would pass npos to replace, which throws.
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, opacity.size(), R"("opacity":1e39)");
  auto r = record::read_text<EffectsM>(text);
  ASSERT_FALSE(r);
  // The comparison ends after the kind of the effect, because the test does not fix the path of
  // the setting within it.
  EXPECT_EQ(r.error().msg.rfind("number out of range at `items[0].DropShadow.", 0), 0u)
      << r.error().msg;
}

TEST(ManifestAttachments, FiniteCheckRefusesNonFiniteNumbers) {
  // The unchanged records are checked first, which shows that the defaults of every effect kind
  // are finite and that later refusals come from the edits.
  const MaskM mask = manifest_testing::mask_record(grey_record(1.0f), true, true, 1.0f, 0.0f);
  EXPECT_TRUE(finite::check(mask));
  const VideoDataM video =
      manifest_testing::video_record({grey_record(0.0f)}, std::nullopt, {}, 0.0f, false);
  EXPECT_TRUE(finite::check(video));
  const EffectsM fx = manifest_testing::effects_record(true, all_effect_kinds(), std::nullopt,
                                                     std::array<double, 2>{0, 0});
  EXPECT_TRUE(finite::check(fx));

  // The text of the error is the location of the bad number, so it can be compared directly with
  // the expected path.
  auto path = [](const auto& rec) {
    auto r = finite::check(rec);
    return r ? std::string("(passed)") : r.error().text();
  };
  MaskM m1 = mask;
  // The value is put straight into the record, since text holding such a number would already be
  // refused on reading.
  m1.record.density = kNaN;
  EXPECT_EQ(path(m1), "density");
  MaskM m2 = mask;
  m2.record.feather = -kInf;
  EXPECT_EQ(path(m2), "feather");
  VideoDataM v = video;
  v.record.fps = kInf;
  EXPECT_EQ(path(v), "fps");
  EffectsM e = fx;
  // The reference is a pair of doubles, and the second one is reported as index 1.
  e.record.reference = std::pair{0.0, std::numeric_limits<double>::quiet_NaN()};
  EXPECT_EQ(path(e), "reference[1]");
  EffectsM e2 = fx;
  // The drop shadow is the first kind in the list; if the order of the variant changed, std::get
  // would throw here.
  std::get<effects::DropShadow>(e2.record.items[0].value).common.opacity = kNaN;
  EXPECT_EQ(path(e2), "items[0].DropShadow.common.opacity");
}

// Mutated records give a record or an error, never a crash.
TEST(ManifestFuzz, MutatedAttachmentRecordsGiveErrors) {
  // The position of each text here decides which reader the switch uses, so the two must be kept
  // in the same order. The short "ab" is enough for a hash because nothing is loaded.
  const std::vector<std::string> valid = {
      record::to_text(manifest_testing::mask_record(grey_record(1.0f), true, false, 0.5f, 2.0f)),
      record::to_text(manifest_testing::effects_record(true, all_effect_kinds(), "ab",
                                                       std::array<double, 2>{1, 2})),
      record::to_text(manifest_testing::fill_cache_record(Fill(Fill::Gradient{}), grey_record(0.5f))),
      record::to_text(manifest_testing::video_record(
          {grey_record(0.1f)}, std::vector<SurfaceM>{grey_record(0.2f)}, {}, 12.0f, true)),
  };
  const std::string alphabet = "0123456789-.eE{}[]\",: nulltrue";
  // A fixed seed gives the same mutations in each run, so a failure can be reproduced.
  std::mt19937_64 rng(0xfee1);
  const std::size_t rounds = testing::scaled(8000, 200);
  std::size_t read = 0;
  for (std::size_t i = 0; i < rounds; ++i) {
    const std::size_t which = i % valid.size();
    const std::string t = manifest_testing::mutate_text(valid[which], rng, alphabet);
    bool ok = false;
    switch (which) {
      case 0: ok = record::read_text<MaskM>(t).has_value(); break;
      case 1: ok = record::read_text<EffectsM>(t).has_value(); break;
      case 2: ok = record::read_text<FillCacheM>(t).has_value(); break;
      default: ok = record::read_text<VideoDataM>(t).has_value(); break;
    }
    read += ok;
  }
  // If no mutated text could be read, the rounds would have tested refusals alone.
  EXPECT_GT(read, 0u);
}

}  // namespace manifest_attachments_test
}  // namespace brevanto
