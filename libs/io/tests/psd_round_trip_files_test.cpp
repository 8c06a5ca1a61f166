// PSDs that others wrote or a fuzzer damaged, saved and reopened: names keep every
// character, blocks that could not be read are not written back as if they were data, and
// two saves in a row give the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "base/testing/read_file.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "io/export.hpp"
#include "io/import.hpp"
#include "raster/surface.hpp"

namespace brevanto::psd_round_trip_files_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes fixture(const std::string& name) {
  return testing::read_file_bytes<Bytes>(std::string(BREVANTO_IO_TEST_DATA) + "/" + name);
}

std::expected<io::ImportResult, io::IoError> open(const Bytes& b, std::string_view name = "t.psd") {
  return io::import(name, b, io::ImportOptions{100, io::interrupt::never()});
}

void names(const LayerList& list, std::vector<std::string>& out) {
  for (const Layer& l : list) {
    out.push_back(l.name);
    if (const auto* g = l.content.get_if<LayerContent::Group>()) names(g->children, out);
  }
}

std::vector<std::string> names_of(const Document& d) {
  std::vector<std::string> out;
  names(d.layers, out);
  return out;
}

// Open, save, reopen, save again.
struct Trip {
  io::ImportResult first;
  Bytes save1;
  io::ImportResult second;
  Bytes save2;
};

std::optional<Trip> trip(const std::string& file) {
  const Bytes in = fixture(file);
  EXPECT_FALSE(in.empty());
  auto a = open(in, file);
  EXPECT_TRUE(a.has_value()) << a.error().message();
  if (!a) return std::nullopt;
  auto s1 = io::export_(a->document, "a.psd", {});
  EXPECT_TRUE(s1.has_value()) << s1.error().message();
  if (!s1) return std::nullopt;
  auto b = open(s1->bytes, "a.psd");
  EXPECT_TRUE(b.has_value()) << b.error().message();
  if (!b) return std::nullopt;
  auto s2 = io::export_(b->document, "b.psd", {});
  EXPECT_TRUE(s2.has_value()) << s2.error().message();
  if (!s2) return std::nullopt;
  return Trip{std::move(*a), std::move(s1->bytes), std::move(*b), std::move(s2->bytes)};
}

TEST(PsdRoundTripFiles, LayerNamesKeepEveryCharacter) {
  for (const char* file : {"psd_layer_name_trailing_nul.psd", "psd_control_char_name_fuzzed.psd"}) {
    SCOPED_TRACE(file);
    const auto t = trip(file);
    ASSERT_TRUE(t);
    EXPECT_EQ(names_of(t->second.document), names_of(t->first.document));
    EXPECT_TRUE(t->save1 == t->save2);
  }
  const auto t = trip("psd_layer_name_trailing_nul.psd");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->first.document.layers.size(), 1u);
  EXPECT_EQ(t->first.document.layers[0].name, std::string("a\0", 2));
}

// Layer data and merged images that could not be decoded open with their warnings; a save
// writes none of their bytes back as if they were data (the layer block is not kept, and
// the reopened save holds no block of that kind unless the document has layers), and the
// save of the reopened document is the first save again.
TEST(PsdRoundTripFiles, UnreadableBlocksAreNotWrittenBack) {
  struct Case {
    const char* file;
    std::size_t layers;  // in the opened document
  };
  for (const Case c : {Case{"psd_unreadable_layers_and_image.psd", 0}, Case{"psd_no_layers_image_undecodable.psd", 0},
                       Case{"psd_unreadable_layers_readable_image.psd", 1}, Case{"psd_unreadable_lr32_fuzzed.psd", 0}}) {
    SCOPED_TRACE(c.file);
    const auto t = trip(c.file);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->first.warnings.empty());
    EXPECT_EQ(t->first.document.layers.size(), c.layers);
    EXPECT_EQ(names_of(t->second.document), names_of(t->first.document));
    EXPECT_TRUE(t->save1 == t->save2);
    // The damaged block's own bytes are not in the save.
    const Bytes in = fixture(c.file);
    for (const char* key : {"Lr16", "Lr32"}) {
      const std::string k(key);
      const bool in_source = std::search(in.begin(), in.end(), k.begin(), k.end()) != in.end();
      const bool in_save = std::search(t->save1.begin(), t->save1.end(), k.begin(), k.end()) != t->save1.end();
      if (in_source && c.layers == 0) { EXPECT_FALSE(in_save) << key; }
    }
  }
}

// A text layer whose type-tool transform is NaN or infinite opens with the value replaced
// and a warning; the save holds the replacement, and reopens without a warning.
TEST(PsdRoundTripFiles, NonFiniteTextTransformsAreReplacedWithAWarning) {
  for (const char* file : {"psd_text_layer_transform_nan.psd", "psd_text_layer_transform_inf.psd"}) {
    SCOPED_TRACE(file);
    const auto t = trip(file);
    ASSERT_TRUE(t);
    const auto warned = [](const std::vector<std::string>& w) {
      return std::count_if(w.begin(), w.end(), [](const std::string& s) {
        return s.ends_with(": the text's transform holds a value that is not a finite number; the identity's value is used");
      });
    };
    EXPECT_EQ(warned(t->first.warnings), 1) << ::testing::PrintToString(t->first.warnings);
    EXPECT_EQ(warned(t->second.warnings), 0) << ::testing::PrintToString(t->second.warnings);
    std::size_t texts = 0;
    for (const Document* d : {&t->first.document, &t->second.document})
      for (const Layer& l : d->layers)
        if (const auto* text = l.content.get_if<LayerContent::Text>()) {
          ++texts;
          for (const double v : text->transform.m) EXPECT_TRUE(std::isfinite(v));
        }
    EXPECT_EQ(texts, 2u);
    EXPECT_TRUE(t->save1 == t->save2);
  }
}

// The same for a finite but absurd scale (the first entry of the type-tool transform set
// to 1e30 or 1e308, and the offset to 1e300): the value is replaced and said to be, and the
// save reopens without a warning.
TEST(PsdRoundTripFiles, AbsurdTextTransformsAreReplacedWithAWarning) {
  const Bytes source = fixture("psd_text_layer_transform_inf.psd");
  const Bytes inf = {0x7F, 0xF0, 0, 0, 0, 0, 0, 0};
  const auto at = std::search(source.begin(), source.end(), inf.begin(), inf.end());
  ASSERT_NE(at, source.end());
  struct Case {
    const char* what;
    std::size_t entry;  // 0: the horizontal scale, 4: the horizontal offset
    double value;
  };
  for (const Case& c : {Case{"scale 1e30", 0, 1e30}, Case{"scale 1e308", 0, 1e308}, Case{"scale -1e30", 0, -1e30},
                        Case{"offset 1e300", 4, 1e300}}) {
    SCOPED_TRACE(c.what);
    Bytes patched = source;
    const auto start = (at - source.begin()) + static_cast<std::ptrdiff_t>(8 * c.entry);
    // The horizontal scale, infinite in the fixture, is 1 when another entry is the absurd one.
    const Bytes one = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    if (c.entry != 0) std::copy(one.begin(), one.end(), patched.begin() + (at - source.begin()));
    const auto bits = std::bit_cast<std::uint64_t>(c.value);
    for (int i = 0; i < 8; ++i) patched[static_cast<std::size_t>(start + i)] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    const auto first = open(patched);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    const auto warned = [](const std::vector<std::string>& w) {
      return std::count_if(w.begin(), w.end(), [](const std::string& s) {
        return s.ends_with(": the text's transform holds a value too large to draw; the identity's value is used");
      });
    };
    EXPECT_EQ(warned(first->warnings), 1) << ::testing::PrintToString(first->warnings);
    const TextLayer* text = nullptr;
    for (const Layer& l : first->document.layers)
      if (const auto* t = l.content.get_if<LayerContent::Text>()) text = t;
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->transform.m[c.entry], Affine{}.m[c.entry]);
    for (const double v : text->transform.m) EXPECT_LE(std::fabs(v), 1e7);
    const auto saved = io::export_(first->document, "a.psd", {});
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
    const auto second = open(saved->bytes);
    ASSERT_TRUE(second.has_value()) << second.error().message();
    EXPECT_EQ(warned(second->warnings), 0) << ::testing::PrintToString(second->warnings);
  }
}

// A text run whose colour holds NaN (our own save of a text layer, one colour value of its
// EngineData patched to "nan") opens with the value read as 0 and a warning; the save holds
// the replacement and reopens without a warning.
TEST(PsdRoundTripFiles, NonFiniteTextColoursReadZeroWithAWarning) {
  const auto source = trip("psd_text_layer_transform_nan.psd");
  ASSERT_TRUE(source);
  Bytes patched = source->save1;
  // The first run colour: "/FillColor << /Type 1 /Values [ alpha c1 c2 c3 ]"; c1 becomes nan,
  // padded with spaces to the number's length so every length in the file still holds.
  const std::string fill = "/FillColor", values = "/Values [";
  auto at = std::search(patched.begin(), patched.end(), fill.begin(), fill.end());
  ASSERT_NE(at, patched.end());
  at = std::search(at, patched.end(), values.begin(), values.end());
  ASSERT_NE(at, patched.end());
  auto p = at + static_cast<std::ptrdiff_t>(values.size());
  const auto skip_space = [&] {
    while (p != patched.end() && (*p == ' ' || *p == '\n' || *p == '\t')) ++p;
  };
  const auto number_end = [&] {
    auto e = p;
    while (e != patched.end() && *e != ' ' && *e != '\n' && *e != '\t' && *e != ']') ++e;
    return e;
  };
  skip_space();
  p = number_end();  // the alpha
  skip_space();
  const auto end = number_end();
  ASSERT_GE(end - p, 3) << std::string(p, end);
  const float was = std::stof(std::string(p, end));
  std::fill(p, end, static_cast<std::uint8_t>(' '));
  std::copy_n("nan", 3, p);

  auto a = open(patched, "nan_colour.psd");
  ASSERT_TRUE(a.has_value()) << a.error().message();
  const auto warned = [](const std::vector<std::string>& w) {
    return std::count_if(w.begin(), w.end(), [](const std::string& s) {
      return s.ends_with(": a text run's colour holds a value that is not a finite number; 0 is used (1 for its alpha)");
    });
  };
  EXPECT_EQ(warned(a->warnings), 1) << ::testing::PrintToString(a->warnings);
  const auto first_text = [](const Document& d) -> const TextLayer* {
    for (const Layer& l : d.layers)
      if (const auto* t = l.content.get_if<LayerContent::Text>()) return t;
    return nullptr;
  };
  const TextLayer* t = first_text(a->document);
  ASSERT_NE(t, nullptr);
  ASSERT_FALSE(t->runs.empty());
  EXPECT_EQ(t->runs[0].style.color.c[0], 0.0f) << "was " << was;
  for (const text::TextRun& run : t->runs) {
    for (const float v : run.style.color.c) EXPECT_TRUE(std::isfinite(v));
    EXPECT_TRUE(std::isfinite(run.style.color.alpha));
  }
  auto s1 = io::export_(a->document, "a.psd", {});
  ASSERT_TRUE(s1.has_value()) << s1.error().message();
  auto b = open(s1->bytes, "a.psd");
  ASSERT_TRUE(b.has_value()) << b.error().message();
  EXPECT_EQ(warned(b->warnings), 0) << ::testing::PrintToString(b->warnings);
  const TextLayer* u = first_text(b->document);
  ASSERT_NE(u, nullptr);
  ASSERT_FALSE(u->runs.empty());
  EXPECT_EQ(u->runs[0].style.color, t->runs[0].style.color);
}

// A 16-bit Lab document: a save and reopen change no sample of any layer.
TEST(PsdRoundTripFiles, SixteenBitLabSamplesSurviveASave) {
  const auto t = trip("psd_lab16_unmatte_requantised.psd");
  ASSERT_TRUE(t);
  const Document& a = t->first.document;
  const Document& b = t->second.document;
  EXPECT_EQ(a.mode, ColorMode::Lab);
  ASSERT_EQ(a.layers.size(), b.layers.size());
  const Rect all{0, 0, static_cast<std::int32_t>(a.width), static_cast<std::int32_t>(a.height)};
  for (std::size_t i = 0; i < a.layers.size(); ++i) {
    const auto* sa = a.layers[i].content.get_if<LayerContent::Raster>();
    const auto* sb = b.layers[i].content.get_if<LayerContent::Raster>();
    ASSERT_TRUE(sa && sb);
    const std::vector<float> va = sa->read_region(all), vb = sb->read_region(all);
    ASSERT_EQ(va.size(), vb.size());
    std::size_t changed = 0;
    for (std::size_t k = 0; k < va.size(); ++k) changed += va[k] != vb[k];
    EXPECT_EQ(changed, 0u) << "layer " << i;
  }
  EXPECT_TRUE(t->save1 == t->save2);
}

}  // namespace
}  // namespace brevanto::psd_round_trip_files_test
