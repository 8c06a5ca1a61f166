// The type tool's font controls: the family list against "type.fonts" and its generation
// cache, the case-insensitive sort, the served families, the style lists of static and
// variable faces, the search rows with localized names, the arrow keys' rows and the
// preview sizes of every setting.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/testing/temp_dir.hpp"
#include "engine/session/session.hpp"
#include "interface/kit/font_preview/font_preview.hpp"
#include "interface/kit/font_preview/shared_engine.hpp"
#include "interface/tools/type/font_picker.hpp"
#include "ui/context.hpp"
#include "text/engine.hpp"
#include "text/fonts/blob.hpp"
#include "text/fonts/font_db.hpp"
#include "text/served/served.hpp"

namespace brevanto::interface::type_tool {
namespace {
namespace font_picker_test {

using text::fonts::FaceAxis;
using text::fonts::FaceInfo;

TEST(FontPicker, FamiliesEqualTheFontsCommandAndAreCachedPerGeneration) {
  text::SharedEngine& engine = text::shared();
  Session s;
  auto r = s.dispatch("type.fonts", json::Value(), false);
  ASSERT_TRUE(r);
  std::vector<std::string> expected;
  for (const json::Value& v : *r->value.find("families")->if_array()) expected.push_back(*v.if_string());
  ASSERT_FALSE(expected.empty());
  const FamilyList list = families();
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, expected);
  // Same generations: the same shared list, nothing rebuilt.
  const std::uint64_t rebuilds = family_rebuilds();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(families().get(), list.get());
  EXPECT_EQ(family_rebuilds(), rebuilds);
  // A new generation of the served fonts rebuilds it, with the served family in its place.
  text::served::with_state([](text::served::State& st) {
    st.registered_families.push_back("Aaa Served Test Family");
    st.registered_families.push_back("Inter");  // already in the database: listed once
    ++st.generation;
  });
  const FamilyList after = families();
  EXPECT_EQ(family_rebuilds(), rebuilds + 1);
  EXPECT_EQ(std::count(after->begin(), after->end(), "Inter"), 1);
  EXPECT_EQ(*after, merge_families(expected, {"Aaa Served Test Family"}));
  EXPECT_NE(std::find(after->begin(), after->end(), "Aaa Served Test Family"), after->end());
  text::served::with_state([](text::served::State& st) {
    st.registered_families.clear();
    ++st.generation;
  });
  EXPECT_EQ(*families(), expected);
  (void)engine;
}

TEST(FontPicker, SortsWithoutRegardToCaseAndKeepsEqualKeysInOrder) {
  struct Case {
    std::vector<std::string> database, served, sorted;
  };
  const Case cases[] = {
      {{"Mono", "able", "Able Sans"}, {}, {"able", "Able Sans", "Mono"}},
      {{"Mono"}, {"Able Sans", "able"}, {"able", "Able Sans", "Mono"}},
      {{"b", "B", "a"}, {}, {"a", "b", "B"}},        // equal keys keep their order
      {{"Zeta"}, {"Zeta", "alpha"}, {"alpha", "Zeta"}},  // a served duplicate is listed once
      {{"Ébène", "Eau", "Zed"}, {}, {"Eau", "Zed", "Ébène"}},  // bytes of the lower-cased UTF-8
      {{}, {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(merge_families(c.database, c.served), c.sorted);
}

TEST(FontPicker, StyleListsOfStaticAndVariableFaces) {
  auto face = [](std::string style, float weight, bool italic, std::vector<FaceAxis> axes = {}) {
    FaceInfo f;
    f.family = "F";
    f.style = std::move(style);
    f.weight = weight;
    f.italic = italic;
    f.axes = std::move(axes);
    return f;
  };
  const FaceAxis wght{"wght", 300.0f, 400.0f, 700.0f};
  struct Case {
    std::vector<FaceInfo> faces;
    std::vector<std::string> styles;
  };
  const Case cases[] = {
      {{face("Regular", 400, false, {wght})}, {"Light", "Regular", "Medium", "SemiBold", "Bold"}},
      {{face("Italic", 400, true, {wght})},
       {"Light Italic", "Italic", "Medium Italic", "SemiBold Italic", "Bold Italic"}},
      {{face("Bold", 700, false), face("Bold", 800, false), face("Regular", 400, false)}, {"Regular", "Bold"}},
      {{face("Italic", 400, true), face("Regular", 400, false)}, {"Regular", "Italic"}},
      {{face("Regular", 400, false, {{"wdth", 50, 100, 200}})}, {"Regular"}},
      {{face("Regular", 400, false, {{"wght", 100, 400, 900}})},
       {"Thin", "ExtraLight", "Light", "Regular", "Medium", "SemiBold", "Bold", "ExtraBold", "Black"}},
      {{}, {"Regular"}},
  };
  for (const Case& c : cases) EXPECT_EQ(style_names(c.faces), c.styles);
  const std::pair<int, const char*> names[] = {{100, "Thin"},    {150, "Thin"},     {151, "ExtraLight"},
                                               {350, "Light"},   {351, "Regular"},  {450, "Regular"},
                                               {451, "Medium"},  {551, "SemiBold"}, {651, "Bold"},
                                               {751, "ExtraBold"}, {850, "ExtraBold"}, {851, "Black"}};
  for (auto [w, n] : names) EXPECT_EQ(weight_style_name(w, false), n) << w;
  EXPECT_EQ(weight_style_name(400, true), "Italic");
  EXPECT_EQ(weight_style_name(700, true), "Bold Italic");
  // The real engine: every family has at least one style, the built-in Inter its Regular.
  const std::vector<std::string> inter = styles("Inter");
  EXPECT_NE(std::find(inter.begin(), inter.end(), "Regular"), inter.end());
  EXPECT_EQ(styles("No Such Family At All"), std::vector<std::string>{"Regular"});
  EXPECT_EQ(style_label("Bold Italic"), "Bold Italic");
}

// A variable face made by fontTools: the font database reads the axes fontTools' own fvar
// reading gives, and the style list holds the named weights of its "wght" range.
TEST(FontPicker, VariableAxesEqualFontToolsFvarAndGiveTheNamedWeights) {
  testing::TempDir dir;
  const std::string path = (dir.path / "var.ttf").string();
  const std::string cmd = "/usr/bin/python3 '" BREVANTO_INTERFACE_TEST_DATA "/variable_font.py' '" + path + "'";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<FaceAxis> fvar;
  char tag[8] = {};
  float lo = 0, def = 0, hi = 0;
  while (std::fscanf(pipe, "%4s %f %f %f", tag, &lo, &def, &hi) == 4) fvar.push_back({tag, lo, def, hi});
  ASSERT_EQ(pclose(pipe), 0) << "python3-fonttools";
  ASSERT_EQ(fvar.size(), 2u);
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  text::fonts::FontDb db;
  ASSERT_EQ(db.register_blob(text::fonts::Blob::from_bytes(std::move(bytes))),
            std::vector<std::string>{"Brevanto Var Test"});
  const std::vector<FaceInfo> faces = db.faces("Brevanto Var Test");
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].axes, fvar);
  EXPECT_EQ(faces[0].style, "Regular");
  EXPECT_EQ(style_names(faces), (std::vector<std::string>{"Light", "Regular", "Medium", "SemiBold", "Bold"}));
}

TEST(FontPicker, SearchRowsOrderAndArrowKeys) {
  const std::vector<std::string> list{"Arial", "Inter", "Noto Sans", "Zapf"};
  auto fams = [](const std::vector<MenuRow>& rows) {
    std::vector<std::string> out;
    for (const MenuRow& r : rows) out.push_back(r.family);
    return out;
  };
  EXPECT_EQ(fams(font_menu_rows(list, nullptr, "nte")), std::vector<std::string>{"Inter"});
  EXPECT_EQ(fams(font_menu_rows(list, nullptr, "")), list);
  EXPECT_TRUE(font_menu_rows(list, nullptr, "xyz").empty());
  // A search that matches only the localized name finds the family; rows then sort by it.
  const LocalizedNames loc =
      std::make_shared<const std::map<std::string, std::string>>(std::map<std::string, std::string>{{"Zapf", "Äpfel"}, {"Arial", "Zulu"}});
  EXPECT_EQ(fams(font_menu_rows(list, loc, "äpf")), std::vector<std::string>{"Zapf"});
  std::vector<MenuRow> rows = font_menu_rows(list, loc, "");
  EXPECT_EQ(rows[0], (MenuRow{"Arial", "Zulu"}));
  order_rows(rows, loc);
  EXPECT_EQ(fams(rows), (std::vector<std::string>{"Inter", "Noto Sans", "Arial", "Zapf"}));  // i, n, zulu, äpfel
  std::vector<MenuRow> plain = font_menu_rows(list, nullptr, "");
  order_rows(plain, nullptr);
  EXPECT_EQ(fams(plain), list);
  // Arrow keys: Down wins, the ends hold, a family not listed starts at an end.
  struct Key {
    std::string current;
    bool down, up;
    std::optional<std::size_t> row;
  };
  const Key keys[] = {{"Inter", true, false, 2}, {"Inter", false, true, 0}, {"Zapf", true, false, 3},
                      {"Arial", false, true, 0}, {"Gone", false, true, 3},  {"Gone", true, false, 0},
                      {"Inter", true, true, 2},  {"Inter", false, false, std::nullopt}};
  for (const Key& k : keys) EXPECT_EQ(arrow_row(plain, k.current, k.down, k.up), k.row) << k.current;
  EXPECT_EQ(arrow_row({}, "Inter", true, false), std::nullopt);
}

TEST(FontPicker, LocalizedNamesFollowTheEnglishFlag) {
  ui::Context ctx;
  sync_font_names(ctx, false);
  const LocalizedNames first = localized_names(ctx);
  ASSERT_TRUE(first);
  sync_font_names(ctx, false);
  EXPECT_EQ(localized_names(ctx).get(), first.get());  // same generation: the same map
  for (const auto& [family, name] : *first) EXPECT_NE(family, name);
  sync_font_names(ctx, true);
  EXPECT_FALSE(localized_names(ctx));
}

TEST(FontPicker, PreviewSizesOfEverySetting) {
  using prefs::FontPreview;
  struct Case {
    FontPreview preview;
    PreviewSizes sizes;
  };
  const Case cases[] = {
      {FontPreview::Off, {0, 0, 28, 0, 0}},          {FontPreview::Small, {14, 19, 28, 78, 56}},
      {FontPreview::Medium, {18, 24, 28, 100, 72}},  {FontPreview::Large, {24, 32, 36, 133, 96}},
      {FontPreview::ExtraLarge, {32, 43, 47, 178, 128}}, {FontPreview::Huge, {40, 53, 57, 222, 160}},
  };
  for (const Case& c : cases) EXPECT_EQ(preview_sizes(c.preview), c.sizes) << int(c.preview);
}

// The samples over the real text engine and system fonts: a family covering Latin and
// Arabic gets "AaBbCc" with the Arabic sample beside it and reserves room for both; an
// Arabic-only family of fonts-noto-core shows its first six non-blank characters, as the
// font's own character map (read by fontTools) lists them; an unknown family reserves W1.
TEST(FontPicker, SamplesOfLatinAndArabicFamiliesFromTheSystemFonts) {
  const font_preview::SharedTextEngine engine([]() -> text::SharedEngine& { return text::shared(); });
  ui::Context ctx;
  font_preview::Cache& cache = font_preview::Cache::of(ctx);
  const PreviewSizes huge = preview_sizes(prefs::FontPreview::Huge);
  const auto both = engine.coverage("DejaVu Sans");
  ASSERT_TRUE(both) << "fonts-dejavu-core";
  EXPECT_EQ(font_preview::sample_texts(both), (std::vector<std::u32string>{U"AaBbCc", U"أبجد هوز"}));
  const font_preview::Entry& dejavu = cache.get(ctx, engine, "DejaVu Sans", huge.size);
  EXPECT_EQ(dejavu.textures.size(), 2u);
  EXPECT_EQ(sample_reserve(dejavu, huge), 222.0f + 6.0f + 160.0f);
  const auto arabic = engine.coverage("Noto Sans Arabic");
  ASSERT_TRUE(arabic) << "fonts-noto-core";
  // fontTools' cmap of the regular face: its first six code points without White_Space.
  const char* script =
      "/usr/bin/python3 -c \"from fontTools.ttLib import TTFont\n"
      "ws={9,10,11,12,13,0x20,0x85,0xA0,0x1680,0x2028,0x2029,0x202F,0x205F,0x3000}|set(range(0x2000,0x200B))\n"
      "c=sorted(TTFont('/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf').getBestCmap())\n"
      "print(' '.join(str(x) for x in c if x not in ws))\"";
  FILE* pipe = popen(script, "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<char32_t> cmap;
  unsigned long v = 0;
  while (std::fscanf(pipe, "%lu", &v) == 1) cmap.push_back(static_cast<char32_t>(v));
  ASSERT_EQ(pclose(pipe), 0);
  ASSERT_GE(cmap.size(), 6u);
  std::vector<char32_t> ours;
  for (char32_t c : *arabic)
    if (c != 0x20 && !(c >= 0x09 && c <= 0x0D) && c != 0xA0 && c != 0x85) ours.push_back(c);
  // The engine's character map leaves out the control characters fontTools lists.
  std::erase_if(cmap, [](char32_t c) { return c < 0x20; });
  ASSERT_GE(ours.size(), 6u);
  EXPECT_EQ(std::vector<char32_t>(ours.begin(), ours.begin() + 6), std::vector<char32_t>(cmap.begin(), cmap.begin() + 6));
  const std::vector<std::u32string> first_six = font_preview::sample_texts(arabic);
  ASSERT_EQ(first_six.size(), 1u);
  EXPECT_EQ(first_six[0], std::u32string(cmap.begin(), cmap.begin() + 6));
  EXPECT_EQ(cache.get(ctx, engine, "Noto Sans Arabic", huge.size).textures.size(), 1u);
  const font_preview::Entry& unknown = cache.get(ctx, engine, "No Such Family Anywhere", huge.size);
  EXPECT_TRUE(unknown.textures.empty());
  EXPECT_EQ(sample_reserve(unknown, huge), 222.0f);
  // A hit moves its entry to the end of the queue.
  (void)cache.get(ctx, engine, "DejaVu Sans", huge.size);
  EXPECT_EQ(cache.entries().back().key.family, "DejaVu Sans");
  EXPECT_EQ(cache.entries().size(), 3u);
}

}  // namespace font_picker_test
}  // namespace
}  // namespace brevanto::interface::type_tool
