/*
 * Checks the ids given to documents and layers, the defaults of a new document, the pixels of a
 * background layer, what copies share, and which surfaces count. Expected pixels are computed by
 * expected_samples() and encode(), then compared with the raw bytes that pixel_bytes() reads from
 * a surface. The copy tests build rich_document() and compare tile identities before and after a
 * write. The id counter is shared by the whole process, so most id tests measure from a value just
 * read or taken, and they need no other thread to take ids meanwhile.
 */
#include "doc/model/document.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/fields.hpp"
#include "base/json.hpp"
#include "base/testing/scale.hpp"
#include "color/convert.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"

namespace brevanto {
namespace document_test {
// ---- Independent pixel encoding --------------------------------------------------------

// The encoding rules written out: 8-bit and 16-bit clamp to 0..1, scale, add 0.5 and
// truncate; 16-bit is little-endian; 32-bit floats are stored as they are.
std::vector<std::uint8_t> encode(SampleType t, const std::vector<float>& samples) {
  // Bytes follow the order of the samples. For 0.5, U8 gives 127.5 + 0.5 = 128, and U16 gives
  // 32767.5 + 0.5 = 32768 = 0x8000, stored as 0x00, 0x80.
  std::vector<std::uint8_t> out;
  for (float v : samples) {
    // Handled before the clamp, so floats outside 0..1 keep their value. The bytes are copied in
    // the machine's own order.
    if (t == SampleType::F32) {
      std::uint8_t b[4];
      std::memcpy(b, &v, 4);
      out.insert(out.end(), b, b + 4);
      continue;
    }
    const float c = std::clamp(v, 0.0f, 1.0f);
    if (t == SampleType::U8) {
      out.push_back(static_cast<std::uint8_t>(c * 255.0f + 0.5f));
    } else {
      const auto k = static_cast<std::uint16_t>(c * 65535.0f + 0.5f);
      // Low byte first, whatever the byte order of the machine running the test.
      out.push_back(static_cast<std::uint8_t>(k & 0xff));
      out.push_back(static_cast<std::uint8_t>(k >> 8));
    }
  }
  return out;
}

// The right and bottom edges are exclusive, so this rectangle covers exactly one pixel. The
// position may lie outside the canvas, where the tests expect the surface's default pixel.
std::vector<std::uint8_t> pixel_bytes(const Surface& s, std::int32_t x, std::int32_t y) {
  return s.to_interleaved(Rect{x, y, x + 1, y + 1});
}

// Throws std::bad_variant_access if the layer does not hold pixels. The reference points into the
// layer, so the layer must outlive it.
const Surface& raster_of(const Layer& l) {
  return std::get<LayerContent::Raster>(l.content.value);
}

// ---- Identifiers ---------------------------------------------------------------------

TEST(NextIdTest, FreshProcessHandsOutOneThenTwo) {
  // The "threadsafe" style re-runs this test in a new process, so the child starts from
  // the counter's initial value whatever the other tests have taken.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process reports through stderr, which is matched against the pattern, and must leave
  // through exit(0). The document takes its id before its background layer does, hence 1 and then
  // 2. The closing semicolon stops an id such as 20 from matching "layer=2".
  EXPECT_EXIT(
      {
        const Document d = Document::with_background("Untitled", 4, 4, ColorMode::Rgb,
                                                     SampleType::U8, Color{});
        std::fprintf(stderr, "doc=%llu layer=%llu;\n",
                     static_cast<unsigned long long>(d.id.value),
                     static_cast<unsigned long long>(d.layers.at(0).id.value));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "doc=1 layer=2;");
  // Two layers and then a document draw 1, 2 and 3, which shows that there is one counter and not
  // one for each type.
  EXPECT_EXIT(
      {
        const Layer a = Layer::raster("a", {});
        const Layer b = Layer::raster("b", {});
        const Document d = Document::create("d", 1, 1, ColorMode::Rgb, SampleType::U8);
        std::fprintf(stderr, "ids=%llu,%llu,%llu;\n", static_cast<unsigned long long>(a.id.value),
                     static_cast<unsigned long long>(b.id.value),
                     static_cast<unsigned long long>(d.id.value));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "ids=1,2,3;");
}

TEST(NextIdTest, ConsecutiveAndSharedBetweenDocumentsAndLayers) {
  const Document d1 = Document::create("a", 1, 1, ColorMode::Rgb, SampleType::U8);
  const Document d2 = Document::create("b", 1, 1, ColorMode::Rgb, SampleType::U8);
  // The exact difference of 1 holds because nothing else takes an id between the two calls; a
  // helper that created a layer in between would break the chain of checks.
  EXPECT_EQ(d2.id.value, d1.id.value + 1);
  const Document bg = Document::with_background("c", 1, 1, ColorMode::Rgb, SampleType::U8, {});
  EXPECT_EQ(bg.id.value, d2.id.value + 1);
  // The document is numbered first, and its background layer gets the next value.
  EXPECT_EQ(bg.layers[0].id.value, bg.id.value + 1);
  const Layer l = Layer::raster("l", {});
  EXPECT_EQ(l.id.value, bg.layers[0].id.value + 1);
  EXPECT_NE(l.id.value, 0u);
}

TEST(NextIdTest, UniqueAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  // Sized before the threads start, so each thread appends to a vector of its own and no lock is
  // needed.
  std::vector<std::vector<std::uint64_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&taken, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Alternates between the two id types, so a clash between a layer id and a document id
        // would show up as well as one within a type.
        taken[t].push_back(i % 2 ? LayerId::next().value : DocId::next().value);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::uint64_t> all;
  for (const auto& v : taken) {
    // Each thread sees its own values increase.
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    all.insert(v.begin(), v.end());
  }
  // A repeated value would be stored once, leaving fewer than 8 * 2000 = 16,000 entries.
  EXPECT_EQ(all.size(), std::size_t{kThreads} * kPerThread);
  // Zero is what a default-made id holds, so it must not be handed out.
  EXPECT_EQ(all.count(0), 0u);
}

TEST(NextIdTest, RaisePastRestoredIdsNeverLowers) {
  // With 7 taken here, raising past 107 makes the next id 108. Raising past 5 changes nothing, so
  // 109 follows, and raising past 109, already taken, still gives 110.
  const std::uint64_t before = LayerId::next().value;
  raise_next_id_past(before + 100);
  EXPECT_EQ(LayerId::next().value, before + 101);
  raise_next_id_past(5);  // below the counter: no change
  EXPECT_EQ(DocId::next().value, before + 102);
  raise_next_id_past(before + 102);  // equal to the last value taken: no change
  EXPECT_EQ(DocId::next().value, before + 103);
}

TEST(NextIdTest, TakeIdWindow) {
  struct Case {
    const char* name;
    std::int64_t last;  // relative to the value taken first
    // Whether the whole window up to `last` is expected to be granted.
    bool taken;
  };
  const Case cases[] = {
      {"below the counter", -1, false},   {"the value itself", 0, true},
      {"just ahead", 5, true},            {"at the most ahead", 1000, true},
      {"one too far ahead", 1001, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reads the next value without taking it. Any id taken between this line and the call below
    // would shift the window's base and fail the check.
    const std::uint64_t base = NEXT_ID.load();
    // Converting -1 wraps to the largest u64, and the addition wraps back, so a base of 50 gives
    // 49.
    const std::uint64_t last = base + static_cast<std::uint64_t>(c.last);
    // With a base of 50 and a limit of 1000, last = 1050 is still granted and 1051 is refused.
    const IdWindow w = take_id_window(last, 1000);
    EXPECT_EQ(w.base, base);
    EXPECT_EQ(w.taken, c.taken);
    // A granted window uses up everything to `last`: 50 to 55 leaves 56 as the next id. A refused
    // one still uses up its base, so after a refusal at 50 the next id is 51.
    EXPECT_EQ(LayerId::next().value, c.taken ? last + 1 : base + 1);
  }
  // The top of the range is never taken: the counter would wrap.
  const IdWindow top = take_id_window(UINT64_MAX, UINT64_MAX);
  // The limit passed here would allow any distance, so the refusal comes from the end of the range
  // itself.
  EXPECT_FALSE(top.taken);
  // As with other refusals, the base alone has been used up.
  EXPECT_EQ(LayerId::next().value, top.base + 1);
}

TEST(NextIdTest, WindowsAndSingleIdsNeverOverlap) {
  // Threads taking windows ahead of the counter and threads taking single values: no
  // value is held twice.
  constexpr int kThreads = 4;
  const int rounds = static_cast<int>(brevanto::testing::scaled(20000, 1000));
  // One list per thread, created up front, so threads never write to the same vector.
  std::vector<std::vector<std::uint64_t>> held(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        // Threads 0 and 2 take single ids, threads 1 and 3 take windows.
        if (t % 2 == 0) {
          held[t].push_back(take_next_id());
          continue;
        }
        // Other threads may move the counter between this read and the call below. The window then
        // starts at whatever base the call finds, or is refused if the counter has already passed
        // `last`.
        const std::uint64_t last = NEXT_ID.load() + 3;
        const IdWindow w = take_id_window(last, 8);
        if (!w.taken) {
          // A refused request still hands over one id, its base. Recording it matters: it belongs
          // to this thread, and another thread holding it would be an error.
          held[t].push_back(w.base);
          continue;
        }
        // Both ends belong to the window. The base is taken from the result and not from the
        // earlier read, which may be out of date.
        for (std::uint64_t v = w.base; v <= last; ++v) held[t].push_back(v);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::uint64_t> all;
  std::size_t count = 0;
  for (const auto& v : held) {
    all.insert(v.begin(), v.end());
    count += v.size();
  }
  // Any value held twice is counted twice in `count` but stored once in the set, so the two
  // numbers would differ.
  EXPECT_EQ(all.size(), count);
}

TEST(IdTest, DebugText) {
  EXPECT_EQ(to_string(LayerId{5}), "LayerId(5)");
  EXPECT_EQ(to_string(DocId{5}), "DocId(5)");
  EXPECT_EQ(to_string(DocId{18446744073709551615ull}), "DocId(18446744073709551615)");
  // The second argument asks for the spread-out form, with the number on an indented line of its
  // own and a comma after it.
  EXPECT_EQ(to_string(DocId{5}, true), "DocId(\n    5,\n)");
  EXPECT_EQ(to_string(LayerId{12}, true), "LayerId(\n    12,\n)");
  // Test failure messages go through the same printer, so they name the id type instead of dumping
  // bytes.
  EXPECT_EQ(::testing::PrintToString(DocId{7}), "DocId(7)");
}

TEST(IdTest, StoredAsPlainUnsignedInteger) {
  EXPECT_EQ(record::to_text(LayerId{42}), "42");
  EXPECT_EQ(record::to_text(DocId{18446744073709551615ull}), "18446744073709551615");
  // The largest u64 has no exact double, so getting it back unchanged shows that the number is not
  // read through floating point.
  auto back = record::read_text<DocId>("18446744073709551615");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->value, 18446744073709551615ull);
  for (const char* bad : {"-1", "1.5", "\"3\"", "null"}) {
    auto r = record::read_text<LayerId>(bad);
    EXPECT_FALSE(r.has_value()) << bad;
  }
  EXPECT_EQ(record::read_text<LayerId>("-1").error().message(),
            "invalid value: integer `-1`, expected u64");
}

// Both identifier types refuse the same inputs with the same messages, read and write
// the whole u64 range, and hash as their number does.
template <class Id>
void expect_id_stored_forms() {
  // An accepted input is written as "ok " and its number, a refused one as its full error message,
  // so one string comparison covers both.
  const struct {
    const char* text;
    const char* outcome;
  } cases[] = {
      {"0", "ok 0"},
      {"18446744073709551615", "ok 18446744073709551615"},
      {"18446744073709551616",
       "invalid type: floating point `18446744073709551616.0`, expected u64"},
      {"-1", "invalid value: integer `-1`, expected u64"},
      {"1.5", "invalid type: floating point `1.5`, expected u64"},
      {"1.0", "invalid type: floating point `1.0`, expected u64"},
      {"\"3\"", "invalid type: string \"3\", expected u64"},
      {"null", "invalid type: null, expected u64"},
      {"true", "invalid type: boolean `true`, expected u64"},
      {"{}", "invalid type: map, expected u64"},
      {"[3]", "invalid type: sequence, expected u64"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    // All the texts are valid JSON, even 2^64, which the parser turns into a floating point
    // number. The refusals therefore have to come from the id's own reading.
    ASSERT_TRUE(v.has_value()) << c.text;
    auto r = Id::deserialize(*v);
    EXPECT_EQ(r ? "ok " + std::to_string(r->value) : r.error().message(), c.outcome) << c.text;
    // An accepted id must write back the very text it was read from.
    if (r) {
      EXPECT_EQ(record::to_text(*r), c.text);
    }
  }
  // Checks the smallest, an ordinary and the largest value.
  for (std::uint64_t n : {0ull, 7ull, 18446744073709551615ull})
    EXPECT_EQ(std::hash<Id>{}(Id{n}), std::hash<std::uint64_t>{}(n));
}

TEST(IdTest, StoredFormsTable) {
  expect_id_stored_forms<DocId>();
  expect_id_stored_forms<LayerId>();
  EXPECT_EQ(to_string(LayerId{}), "LayerId(0)");
  EXPECT_EQ(to_string(DocId{0}, true), "DocId(\n    0,\n)");
  EXPECT_EQ(::testing::PrintToString(LayerId{9}), "LayerId(9)");
  EXPECT_EQ(::testing::PrintToString(std::vector<LayerId>{LayerId{1}, LayerId{2}}),
            "{ LayerId(1), LayerId(2) }");
  // Inside a derived debug text an identifier shows its own text.
  std::string out;
  // Goes through the generic debug printer, which must pick up the id's own text inside the
  // optional.
  record::append_debug_value(out, std::optional<LayerId>(LayerId{3}));
  EXPECT_EQ(out, "Some(LayerId(3))");
}

TEST(IdTest, HashMapKeys) {
  // The third entry repeats the first, so hash and equality must agree for the set to end up with
  // two.
  std::unordered_set<LayerId> ids{LayerId{1}, LayerId{2}, LayerId{1}};
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_TRUE(ids.contains(LayerId{2}));
}

// ---- Document::create -----------------------------------------------------------------

TEST(DocumentTest, CreateSetsEveryDefault) {
  // An empty name and a zero size are accepted as they are. The checks that follow name the fields
  // one by one, so a new field with a default needs its own line.
  const Document d = Document::create("", 0, 0, ColorMode::Lab, SampleType::U16);
  EXPECT_NE(d.id.value, 0u);
  EXPECT_EQ(d.name, "");
  EXPECT_EQ(d.width, 0u);
  EXPECT_EQ(d.height, 0u);
  EXPECT_EQ(d.resolution, 72.0f);
  EXPECT_EQ(d.mode, ColorMode::Lab);
  EXPECT_EQ(d.depth, SampleType::U16);
  EXPECT_EQ(d.icc_profile, nullptr);
  EXPECT_TRUE(d.layers.empty());
  EXPECT_TRUE(d.channels.empty());
  EXPECT_EQ(d.guides, Guides{});
  EXPECT_TRUE(d.guides.horizontal.empty() && d.guides.vertical.empty());
  EXPECT_FALSE(d.selection.has_value());
  EXPECT_FALSE(d.metadata.xmp.has_value());
  EXPECT_EQ(d.metadata.exif, nullptr);
  EXPECT_TRUE(d.metadata.text.empty());
  EXPECT_TRUE(d.metadata.psd_resources.empty());
  EXPECT_TRUE(d.metadata.psd_global_blocks.empty());
  EXPECT_EQ(d.global_light.angle, 120.0f);
  EXPECT_EQ(d.global_light.altitude, 30.0f);
  EXPECT_TRUE(d.paths.empty());
  EXPECT_FALSE(d.work_path.has_value());
  EXPECT_FALSE(d.clipping_path.has_value());
  EXPECT_FALSE(d.quick_mask.has_value());
  EXPECT_FALSE(d.quick_mask_unselected);
  EXPECT_TRUE(d.patterns.empty());
  EXPECT_FALSE(d.color_table.has_value());
  EXPECT_FALSE(d.duotone.has_value());
  EXPECT_TRUE(d.layer_comps.empty());
  EXPECT_FALSE(d.last_applied_comp.has_value());
  EXPECT_FALSE(d.last_document_state.has_value());
  // The default scale maps one pixel to one unit, so lengths come out in pixels until a scale is
  // set.
  EXPECT_EQ(d.measurement.scale.units, "pixels");
  EXPECT_EQ(d.measurement.scale.pixel_length, 1.0);
  EXPECT_EQ(d.measurement.scale.logical_length, 1.0);
  EXPECT_TRUE(d.notes.empty());
  EXPECT_TRUE(d.text_styles.character.empty());
  EXPECT_TRUE(d.text_styles.paragraph.empty());
  EXPECT_EQ(d.text_styles.basic.name, "Basic Paragraph");
  EXPECT_EQ(d.slices, Slices{});
  EXPECT_EQ(d.variables, Variables{});
  EXPECT_FALSE(d.timeline.has_value());
}

TEST(DocumentTest, CreateKeepsLargeSizesUnchecked) {
  const Document d =
      Document::create("big", 4294967295u, 1u << 31, ColorMode::Bitmap, SampleType::F32);
  // The largest 32-bit width is just stored: create() adds no layers, so no pixel memory depends
  // on the size.
  EXPECT_EQ(d.width, 4294967295u);
  EXPECT_EQ(d.height, 1u << 31);
}

// ---- Document::with_background --------------------------------------------------------

struct ModeCase {
  ColorMode mode;
  // The mode the pixels are stored in, which differs from the document's mode for Bitmap, Indexed,
  // Multichannel and Duotone.
  ColorMode surface_mode;
  // Channels including alpha, times the bytes per sample. CMYK has 4 + 1 = 5 channels, so 5, 10
  // and 20 bytes.
  std::array<std::size_t, 3> default_bytes;  // at U8, U16, F32
};

// The storage modes and default-pixel sizes of the background surface.
const ModeCase kModeCases[] = {
    {ColorMode::Bitmap, ColorMode::Grayscale, {2, 4, 8}},
    {ColorMode::Grayscale, ColorMode::Grayscale, {2, 4, 8}},
    {ColorMode::Indexed, ColorMode::Rgb, {4, 8, 16}},
    {ColorMode::Rgb, ColorMode::Rgb, {4, 8, 16}},
    {ColorMode::Cmyk, ColorMode::Cmyk, {5, 10, 20}},
    {ColorMode::Lab, ColorMode::Lab, {4, 8, 16}},
    {ColorMode::Multichannel, ColorMode::Rgb, {4, 8, 16}},
    {ColorMode::Duotone, ColorMode::Grayscale, {2, 4, 8}},
};
// The order must match default_bytes, as the loop uses one index for both.
constexpr SampleType kDepths[] = {SampleType::U8, SampleType::U16, SampleType::F32};

// The samples an sRGB colour with alpha takes in a surface mode: grey by the luma
// weights, RGB as given, CMYK through the CMYK conversion, Lab scaled into 0..1.
std::vector<float> expected_samples(ColorMode surface_mode, float r, float g, float b, float a) {
  // The result holds the colour channels in storage order with alpha last, not yet converted to a
  // sample type.
  std::vector<float> s;
  switch (surface_mode) {
    case ColorMode::Grayscale:
      // The brackets fix the order of the float additions, since another grouping could round
      // differently. For (1, 0.6, 0.2) the sum is 0.299 + 0.3522 + 0.0228 = 0.674.
      s = {(0.299f * r + 0.587f * g) + 0.114f * b};
      break;
    case ColorMode::Rgb:
      s = {r, g, b};
      break;
    case ColorMode::Cmyk: {
      // Uses the library's own conversion, so this case checks that the background goes through
      // it, not the conversion's numbers.
      const auto k = rgb_to_cmyk(r, g, b);
      s.assign(k.begin(), k.end());
      break;
    }
    case ColorMode::Lab: {
      const auto lab = srgb_to_lab(r, g, b);
      // Lightness runs from 0 to 100. The other two are shifted by 128 before scaling, so a
      // neutral 0 becomes 128 / 255, about 0.502.
      s = {lab[0] / 100.0f, (lab[1] + 128.0f) / 255.0f, (lab[2] + 128.0f) / 255.0f};
      break;
    }
    default:
      // Fails the test without ending it; the function still returns, with nothing but alpha in
      // the list.
      ADD_FAILURE() << "not a storage mode";
  }
  // Alpha is stored as given; the colour samples are not multiplied by it.
  s.push_back(a);
  return s;
}

TEST(WithBackgroundTest, EveryModeAndDepth) {
  // 300 x 10 spans two tile columns; the colour has a partial alpha.
  const Color colour{ColorMode::Rgb, {1.0f, 0.6f, 0.2f, 0.0f}, 0.8f};
  for (const ModeCase& mc : kModeCases) {
    for (std::size_t di = 0; di < 3; ++di) {
      const SampleType depth = kDepths[di];
      SCOPED_TRACE(to_string(mc.mode) + " " + to_string(depth));
      const Document d = Document::with_background("Doc", 300, 10, mc.mode, depth, colour);
      EXPECT_EQ(d.name, "Doc");
      EXPECT_EQ(d.mode, mc.mode);
      EXPECT_EQ(d.depth, depth);
      ASSERT_EQ(d.layers.size(), 1u);
      const Layer& bg = d.layers[0];
      EXPECT_EQ(bg.name, "Background");
      EXPECT_EQ(bg.id.value, d.id.value + 1);
      // The two flags set are transparency and position, which the transparent canvas test reads
      // by name.
      EXPECT_EQ(bg.locks, (Locks{true, false, true, false, false}));
      EXPECT_TRUE(bg.visible);
      EXPECT_EQ(bg.blend, BlendMode::Normal);

      const Surface& s = raster_of(bg);
      EXPECT_EQ(s.format, (PixelFormat{mc.surface_mode, depth, true}));
      // A zero pixel of the right length: the length shows that mode and sample size reached the
      // surface.
      EXPECT_EQ(s.default_, std::vector<std::uint8_t>(mc.default_bytes[di], 0));
      // Tiles are 256 pixels wide, so 300 columns need two, and 10 rows fit in one row of tiles.
      EXPECT_EQ(s.tiles.size(), 2u);

      const auto want = encode(depth, expected_samples(mc.surface_mode, 1.0f, 0.6f, 0.2f, 0.8f));
      EXPECT_EQ(pixel_bytes(s, 0, 0), want);
      // The last canvas pixel, in the second tile; the next check reads the first column of that
      // tile.
      EXPECT_EQ(pixel_bytes(s, 299, 9), want);
      EXPECT_EQ(pixel_bytes(s, 256, 0), want);
      // Inside a stored tile but outside the canvas: the zero default pixel.
      EXPECT_EQ(pixel_bytes(s, 300, 0), s.default_);
      // Row 10 is the first below the canvas, so the fill must stop at the bottom edge as well as
      // at the right one.
      EXPECT_EQ(pixel_bytes(s, 0, 10), s.default_);
    }
  }
}

TEST(WithBackgroundTest, CmykColourGoesThroughRgb) {
  const Color cmyk{ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 1.0f};
  const Document d =
      Document::with_background("C", 2, 2, ColorMode::Cmyk, SampleType::U16, cmyk);
  // The colour is turned into RGB first and then back to CMYK by expected_samples(), which is the
  // path the background has to follow.
  const auto rgb = cmyk_to_rgb(0.1f, 0.2f, 0.3f, 0.4f);
  const auto want =
      encode(SampleType::U16, expected_samples(ColorMode::Cmyk, rgb[0], rgb[1], rgb[2], 1.0f));
  const auto got = pixel_bytes(raster_of(d.layers[0]), 1, 1);
  EXPECT_EQ(got, want);
  // The round trip does not give back the original four inks, so a direct copy of them would be
  // noticed here.
  EXPECT_NE(got, encode(SampleType::U16, {0.1f, 0.2f, 0.3f, 0.4f, 1.0f}));
}

TEST(WithBackgroundTest, TransparentColourAndEmptyCanvas) {
  const Color clear{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 0.0f};
  const Document t = Document::with_background("T", 3, 3, ColorMode::Rgb, SampleType::U8, clear);
  ASSERT_EQ(t.layers.size(), 1u);
  EXPECT_EQ(t.layers[0].name, "Background");
  EXPECT_TRUE(t.layers[0].locks.transparency);
  EXPECT_TRUE(t.layers[0].locks.position);
  // Full transparency does not clear the colour: the white samples are written along with the zero
  // alpha.
  EXPECT_EQ(pixel_bytes(raster_of(t.layers[0]), 2, 2),
            (std::vector<std::uint8_t>{255, 255, 255, 0}));

  // Covers both sides zero, and each side zero alone. The layer must exist in each case, but with
  // nothing to fill it holds no tiles.
  for (auto [w, h] : {std::pair{0u, 0u}, {0u, 5u}, {5u, 0u}}) {
    const Document e = Document::with_background("E", w, h, ColorMode::Rgb, SampleType::U8,
                                                 Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
    ASSERT_EQ(e.layers.size(), 1u);
    EXPECT_TRUE(raster_of(e.layers[0]).tiles.empty());
    EXPECT_EQ(e.width, w);
    EXPECT_EQ(e.height, h);
  }
}

// ---- Copying --------------------------------------------------------------------------

// A document with a background, a masked pixel layer inside a group, a channel, a Quick
// Mask, a selection and retained bytes.
Document rich_document() {
  // 600 x 300 pixels take 3 x 2 tiles of 256, the six background tiles that the sharing test
  // counts.
  Document d = Document::with_background("Rich", 600, 300, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {0.5f, 0.5f, 0.5f, 0}, 1.0f});
  Layer inner = Layer::raster("Inner", {ColorMode::Rgb, SampleType::U8, true});
  // 300 columns cross the first tile edge, so this fill makes two tiles.
  std::get<LayerContent::Raster>(inner.content.value)
      .fill_rect(Rect{0, 0, 300, 20}, std::vector<float>{1, 0, 0, 1});
  inner.mask = LayerMask::reveal_all();
  // A small dark square in the otherwise revealing mask gives the mask one stored tile to count.
  inner.mask->surface.fill_rect(Rect{0, 0, 10, 10}, std::vector<float>{0.0f});
  inner.psd_blocks.push_back({{'l', 'u', 'n', 'i'}, make_shared_bytes({1, 2, 3})});
  LayerContent::Group g;
  g.children.push_back(std::move(inner));
  d.layers.push_back(Layer::create("Group 1", std::move(g)));

  AlphaChannel ch;
  ch.name = "Alpha 1";
  ch.surface.fill_rect(Rect{0, 0, 5, 5}, std::vector<float>{1.0f});
  d.channels.push_back(ch);
  // Copied from the channel after its fill, so both hold the same tile. The walk still visits it
  // once for each of them.
  d.quick_mask = ch;
  d.selection = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  d.selection->fill_rect(Rect{0, 0, 1, 1}, std::vector<float>{1.0f});
  d.icc_profile = make_shared_bytes({9, 9, 9});
  d.metadata.exif = make_shared_bytes({1});
  // Exif, profile, resource and layer block each get their own bytes, so the sharing test can
  // compare pointers for each kind of block.
  d.metadata.psd_resources.push_back({1036, "thumb", make_shared_bytes({7})});
  return d;
}

std::vector<std::uintptr_t> counted_tile_ids(const Document& d) {
  std::vector<std::uintptr_t> ids;
  // The identities are listed in walk order with repeats kept, so two lists can be compared
  // position by position.
  d.for_each_counted_tile([&ids](const TileRef& t) { ids.push_back(t.identity()); });
  return ids;
}

TEST(DocumentCopyTest, SharesEveryTileAndBlockAndKeepsIds) {
  const Document src = rich_document();
  const Document copy = src;  // NOLINT: the copy is the point
  EXPECT_EQ(copy.id, src.id);
  ASSERT_EQ(copy.layers.size(), src.layers.size());
  EXPECT_EQ(copy.layers, src.layers);  // layer equality includes every id
  const auto& sg = std::get<LayerContent::Group>(src.layers[1].content.value);
  const auto& cg = std::get<LayerContent::Group>(copy.layers[1].content.value);
  EXPECT_EQ(cg.children[0].id, sg.children[0].id);

  const auto ids = counted_tile_ids(src);
  // 11 in total; the tile shared by the channel and the quick mask appears twice.
  EXPECT_EQ(ids.size(), 6u /*background*/ + 2u /*inner*/ + 1u /*mask*/ + 1u /*channel*/ +
                            1u /*quick mask*/);
  // Equal lists mean the very same tiles in the same order, not just tiles with equal pixels.
  EXPECT_EQ(counted_tile_ids(copy), ids);
  // The selection is not counted, but it is shared too.
  EXPECT_EQ(copy.selection->tiles.begin()->second.identity(),
            src.selection->tiles.begin()->second.identity());
  // Raw pointers are compared because equal bytes in separate blocks would pass an ordinary
  // comparison.
  EXPECT_EQ(copy.icc_profile.get(), src.icc_profile.get());
  EXPECT_EQ(copy.metadata.exif.get(), src.metadata.exif.get());
  EXPECT_EQ(copy.metadata.psd_resources[0].data.get(), src.metadata.psd_resources[0].data.get());
  EXPECT_EQ(cg.children[0].psd_blocks[0].data.get(), sg.children[0].psd_blocks[0].data.get());
  EXPECT_EQ(copy.metadata, src.metadata);
}

TEST(DocumentCopyTest, WriteToCopyLeavesSourceUnchanged) {
  // Held as const, so this test cannot change the source by accident; a change seen in it must
  // come through the copy.
  auto src = std::make_shared<const Document>(rich_document());
  // Taken before the copy exists, as the reference for both the source and the copy after the
  // write.
  const auto before = counted_tile_ids(*src);
  const auto src_pixel = pixel_bytes(raster_of(src->layers[0]), 260, 5);

  Document copy = *src;
  Surface& bg = std::get<LayerContent::Raster>(copy.layers[0].content.value);
  // Column 260 lies in the second tile of the first row, so the write touches one of the six
  // background tiles and must detach that one.
  bg.write_pixel(260, 5, std::vector<float>{0.0f, 1.0f, 0.0f, 1.0f});

  // The source keeps its pixels and every tile identity.
  EXPECT_EQ(pixel_bytes(raster_of(src->layers[0]), 260, 5), src_pixel);
  EXPECT_EQ(counted_tile_ids(*src), before);
  EXPECT_EQ(src->id, copy.id);
  EXPECT_EQ(pixel_bytes(bg, 260, 5), (std::vector<std::uint8_t>{0, 255, 0, 255}));

  // Only the written tile was copied: one identity differs.
  const auto after = counted_tile_ids(copy);
  ASSERT_EQ(after.size(), before.size());
  std::size_t differing = 0;
  // Each comparison adds 0 or 1. This works because both lists follow the same walk order and have
  // the same length.
  for (std::size_t i = 0; i < after.size(); ++i) differing += after[i] != before[i];
  EXPECT_EQ(differing, 1u);
}

TEST(MetadataTest, BlocksCompareByIdentityThenBytes) {
  Metadata base;
  base.xmp = "<x/>";
  base.exif = make_shared_bytes({1, 2});
  base.text = {{"Author", "me"}};
  base.psd_resources.push_back({1036, "thumb", make_shared_bytes({7})});
  // A null block is distinct from an empty one, which a case below replaces it with.
  base.psd_global_blocks.push_back({{'8', 'B', 'I', 'M'}, {'P', 'a', 't', 't'}, nullptr});

  struct Case {
    const char* what;
    // Works on a copy of `base`, so a case has to touch one part alone for its result to mean
    // something.
    std::function<void(Metadata&)> apply;
    bool equal;
  };
  const std::vector<Case> cases{
      {"same exif bytes, other block", [](Metadata& m) { m.exif = make_shared_bytes({1, 2}); },
       true},
      {"exif bytes differ", [](Metadata& m) { m.exif = make_shared_bytes({1, 3}); }, false},
      {"exif absent", [](Metadata& m) { m.exif = nullptr; }, false},
      {"xmp absent vs empty", [](Metadata& m) { m.xmp = ""; }, false},
      {"text value", [](Metadata& m) { m.text[0].second = "you"; }, false},
      {"resource id", [](Metadata& m) { m.psd_resources[0].id = 1033; }, false},
      {"resource name", [](Metadata& m) { m.psd_resources[0].name = "Thumb"; }, false},
      {"resource bytes, other block",
       [](Metadata& m) { m.psd_resources[0].data = make_shared_bytes({7}); }, true},
      {"global block key", [](Metadata& m) { m.psd_global_blocks[0].key[3] = 'u'; }, false},
      {"global block absent vs empty",
       [](Metadata& m) { m.psd_global_blocks[0].data = make_shared_bytes({}); }, false},
      {"global block signature",
       [](Metadata& m) { m.psd_global_blocks[0].signature = {'8', 'B', '6', '4'}; }, false},
  };
  for (const Case& c : cases) {
    // The copy shares its blocks with `base`, so untouched blocks are the same objects and the
    // replaced one decides the outcome.
    Metadata m = base;
    c.apply(m);
    // Checked both ways round, because null may stand on either side.
    EXPECT_EQ(m == base, c.equal) << c.what;
    EXPECT_EQ(base == m, c.equal) << c.what;
  }
}

// ---- Counted surfaces -------------------------------------------------------------------

TEST(CountedSurfacesTest, WhichSurfacesCountInWalkOrder) {
  Document d = Document::create("D", 10, 10, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("A", {}));
  // A layer's mask counts as a surface of its own, right after the layer's pixels.
  d.layers[0].mask = LayerMask::reveal_all();

  TextLayer with_cache;
  // A text, shape or smart object layer counts through its rendered cache. "Unrendered" has none
  // and adds nothing.
  with_cache.cache = Surface{};
  LayerContent::Group g;
  g.children.push_back(Layer::create("Text", with_cache));
  g.children.push_back(Layer::create("Unrendered", TextLayer{}));
  Layer fill = Layer::create("Fill", Fill{});
  fill.fill_cache = FillCache{Fill{}, Surface{}};  // not the layer's own pixels
  g.children.push_back(std::move(fill));
  ShapeLayer shape;
  shape.cache = Surface{};
  g.children.push_back(Layer::create("Shape", shape));
  d.layers.push_back(Layer::create("G", std::move(g)));
  SmartObject smart;
  smart.cache = Surface{};
  d.layers.push_back(Layer::create("Smart", smart));
  d.layers.push_back(Layer::create("Adj", Adjustment{}));
  d.channels.resize(2);
  // Set so that the test would notice the selection being counted; it is left out of the expected
  // list.
  d.selection = Surface{};

  // Addresses are taken after the last layer and channel have been added, since growing a list
  // could move its elements and leave the pointers dangling.
  const auto& kids = std::get<LayerContent::Group>(d.layers[1].content.value).children;
  // The walk takes layers in list order, with a group's children at the group's place, and then
  // the channels. Of the four children, 0 and 3 appear: 1 has no cache and 2 has just a fill
  // cache.
  std::vector<const Surface*> want{
      d.layers[0].surface(), &d.layers[0].mask->surface, kids[0].surface(), kids[3].surface(),
      d.layers[2].surface(), &d.channels[0].surface,     &d.channels[1].surface};
  EXPECT_EQ(d.counted_surfaces(), want);

  // Setting the quick mask moves none of the earlier surfaces, so the pointers already in `want`
  // stay valid and the new one goes last, after the channels.
  d.quick_mask = AlphaChannel{};
  want.push_back(&d.quick_mask->surface);
  EXPECT_EQ(d.counted_surfaces(), want);
}

}  // namespace
}  // namespace brevanto
