// The font parser against independent readers: fonttools (units per em, glyph count,
// best character map, advances, name records, variation axes and named instances) and
// FreeType (unhinted outlines), over a TrueType font (DejaVu Sans), a CFF font (Inter), a
// collection (Noto Sans CJK) and a small variable font built by fonttools; and damaged
// font data that must give no face.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/testing/outside_tool.hpp"
#include "text/parser/face.hpp"
#include "text/tests/text_test_tools.hpp"

namespace brevanto::text::parser {
namespace parser_test {

using test_tools::read_all;
using test_tools::run;

constexpr const char* kPython = "/usr/bin/python3";
const std::string kData = std::string(BREVANTO_TEXT_TEST_DATA);
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kInter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
const std::string kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// The fixture fonts are installed by the setup (fonts-dejavu-core, fonts-inter,
// fonts-noto-cjk); a test skips with the missing file named when one is absent.
#define REQUIRE_FONTS()                                                            \
  for (const std::string& f : {kDejaVu, kInter, kNotoCjk})                         \
    if (!std::filesystem::exists(f)) BREVANTO_TOOL_MISSING() << f << " is not installed";

// The shell's exit status is the answer: it is zero only when the interpreter starts and the
// import succeeds, so a machine without Python counts as one without fonttools. The error text is
// discarded to keep the test log readable.
bool have_fonttools() { return std::system((std::string(kPython) + " -c 'import fontTools' 2>/dev/null").c_str()) == 0; }

// Runs the helper script on one face and parses its standard output as JSON. The path is in single
// quotes so that the shell takes it as one argument even with spaces in it. Output that is not
// JSON makes the parse throw, which fails the calling test.
nlohmann::json facts(const std::string& file, std::uint32_t index) {
  return nlohmann::json::parse(run(std::string(kPython) + " " + kData + "/font_facts.py '" + file + "' " +
                                   std::to_string(index)));
}

// An outline as text, one call per line, coordinates rounded to 1/1000; and the calls
// with their coordinates.
class Recorder : public OutlineSink {
 public:
  // Both lists grow together in add(), so calls[i] and ops[i] describe the same call. The text
  // form is for exact comparison, the numeric form for comparison within a tolerance.
  std::vector<std::string> calls;
  std::vector<std::pair<char, std::vector<float>>> ops;
  void move_to(float x, float y) override { add("M", {x, y}); }
  void line_to(float x, float y) override { add("L", {x, y}); }
  void quad_to(float cx, float cy, float x, float y) override { add("Q", {cx, cy, x, y}); }
  void cubic_to(float a, float b, float c, float d, float x, float y) override { add("C", {a, b, c, d, x, y}); }
  void close() override { add("Z", {}); }

 private:
  // Coordinates are scaled by 1000 and rounded before printing, so line_to(500, 700) is recorded
  // as "L 500000 700000", and a negative zero prints as plain 0.
  void add(const char* op, std::initializer_list<float> v) {
    std::string s = op;
    for (float f : v) s += " " + std::to_string(std::lround(f * 1000.0));
    calls.push_back(s);
    ops.push_back({op[0], std::vector<float>(v)});
  }
};

// Drops a line_to that only returns to its contour's start before the close.
std::vector<std::pair<char, std::vector<float>>> without_closing_lines(
    const std::vector<std::pair<char, std::vector<float>>>& ops) {
  std::vector<std::pair<char, std::vector<float>>> out;
  std::vector<float> start;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].first == 'M') start = ops[i].second;
    // The comparison is exact and applies only directly before a close: M 0 0, L 10 0, L 10 10, L
    // 0 0, Z loses its last L, while an earlier pass through the start point stays. Both forms
    // draw the same contour, because the close itself returns to the start.
    if (ops[i].first == 'L' && i + 1 < ops.size() && ops[i + 1].first == 'Z' && ops[i].second == start) continue;
    out.push_back(ops[i]);
  }
  return out;
}

// The same calls with every coordinate within `tolerance`.
void expect_same_outline(const Recorder& a, const Recorder& b, float tolerance) {
  // Both sides are reduced first, since FreeType's decomposition may end a contour with an
  // explicit line to its start where the other source relies on the close alone. Without this the
  // call counts could differ for equal shapes.
  const auto x = without_closing_lines(a.ops), y = without_closing_lines(b.ops);
  // The size checks are ASSERTs because the loops index y by x's sizes. A failure leaves only this
  // helper, and the caller goes on with its next glyph.
  ASSERT_EQ(x.size(), y.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    ASSERT_EQ(x[i].first, y[i].first) << i;
    ASSERT_EQ(x[i].second.size(), y[i].second.size());
    for (std::size_t k = 0; k < x[i].second.size(); ++k) EXPECT_NEAR(x[i].second[k], y[i].second[k], tolerance) << i;
  }
}

// FreeType's outline of a glyph in font units.
Recorder freetype_outline(const std::vector<std::uint8_t>& bytes, std::uint32_t index,
                                          std::uint32_t glyph) {
  FT_Library lib = nullptr;
  // EXPECT is used here because ASSERT needs a function returning void. FreeType does not copy the
  // memory of a face opened this way, so `bytes` must stay alive until FT_Done_Face below.
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  EXPECT_EQ(FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), index, &face), 0);
  // FT_LOAD_NO_SCALE leaves the outline in font units, so no size has to be set and the
  // coordinates compare directly with the unscaled outline of our own face.
  EXPECT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
  Recorder r;
  // Zero initialisation also sets shift and delta to 0, so the coordinates reach the callbacks
  // unchanged. The lambdas capture nothing, as they must convert to C function pointers; the
  // recorder travels through the user pointer. Returning 0 lets the decomposition continue.
  FT_Outline_Funcs funcs{};
  funcs.move_to = [](const FT_Vector* to, void* u) {
    auto* rec = static_cast<Recorder*>(u);
    // FreeType has no callback for the end of a contour, so each new contour closes the one before
    // it. The first move_to finds an empty recorder and closes nothing.
    if (!rec->calls.empty()) rec->close();
    rec->move_to(to->x, to->y);
    return 0;
  };
  funcs.line_to = [](const FT_Vector* to, void* u) {
    static_cast<Recorder*>(u)->line_to(to->x, to->y);
    return 0;
  };
  funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* u) {
    static_cast<Recorder*>(u)->quad_to(c->x, c->y, to->x, to->y);
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* u) {
    static_cast<Recorder*>(u)->cubic_to(a->x, a->y, b->x, b->y, to->x, to->y);
    return 0;
  };
  FT_Outline_Decompose(&face->glyph->outline, &funcs, &r);
  // Closes the last contour, which no further move_to follows. A glyph without contours stays
  // without calls instead of gaining a lone Z.
  if (!r.calls.empty()) r.close();
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return r;
}

TEST(FontParser, MatchesFonttoolsOnRealFonts) {
  REQUIRE_FONTS();
  if (!have_fonttools()) BREVANTO_TOOL_MISSING() << "python3-fonttools is not installed";
  struct Case {
    std::string file;
    std::uint32_t index;
  };
  // Index 2 in the collection makes sure that a face other than the first is really selected, both
  // by Face::open and by the script.
  for (const Case& c : {Case{kDejaVu, 0}, Case{kInter, 0}, Case{kNotoCjk, 2}}) {
    SCOPED_TRACE(c.file + " #" + std::to_string(c.index));
    const std::vector<std::uint8_t> bytes = read_all(c.file);
    ASSERT_FALSE(bytes.empty());
    const nlohmann::json want = facts(c.file, c.index);
    const std::optional<Face> face = Face::open(bytes, c.index);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->units_per_em(), want["upem"].get<std::uint32_t>());
    EXPECT_EQ(face->glyph_count(), want["glyphs"].get<std::uint32_t>());
    // Whole vectors are compared, so the order of the entries must agree with the script's as well
    // as their content.
    std::vector<CmapEntry> cmap;
    for (const auto& e : want["cmap"]) cmap.push_back({e[0].get<char32_t>(), e[1].get<std::uint32_t>()});
    EXPECT_EQ(face->cmap(), cmap);
    // Looks up a sample of about 200 entries: with 5000 entries the step is 25. The lower bound of
    // 1 matters for maps of fewer than 200 entries, where the division gives 0 and the loop would
    // not advance.
    for (std::size_t i = 0; i < cmap.size(); i += std::max<std::size_t>(1, cmap.size() / 200))
      EXPECT_EQ(face->glyph(cmap[i].code_point), cmap[i].glyph);
    const auto& advances = want["advances"];
    // A prime stride samples glyphs across the whole font. Exact equality is meant: unscaled
    // advances are 16-bit integers in the font, which a float holds without rounding.
    for (std::uint32_t g = 0; g < advances.size(); g += 97) EXPECT_EQ(face->advance(g), advances[g].get<float>()) << g;
    std::vector<NameRecord> names = face->names();
    ASSERT_EQ(names.size(), want["names"].size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Records are compared position by position, so the order must match too. Element 1 of the
      // script's record is not compared.
      const auto& w = want["names"][i];
      EXPECT_EQ(names[i].platform_id, w[0].get<int>());
      EXPECT_EQ(names[i].language_id, w[2].get<int>());
      EXPECT_EQ(names[i].name_id, w[3].get<int>());
      EXPECT_EQ(names[i].text, w[4].get<std::string>());
    }
  }
}

TEST(FontParser, EnglishNamesAndLanguages) {
  REQUIRE_FONTS();
  const std::vector<std::uint8_t> bytes = read_all(kNotoCjk);
  ASSERT_FALSE(bytes.empty());
  // Ten faces make 0 to 9 the valid indices; the damaged-data test relies on the same count when
  // it opens 9 and expects 10 to fail.
  EXPECT_EQ(face_count(bytes), 10u);
  const std::optional<Face> face = Face::open(bytes, 0);
  ASSERT_TRUE(face);
  // The face also holds a Japanese record under this same id, as the loop below checks, so the
  // result shows that name() picks the English one.
  EXPECT_EQ(face->name(1), "Noto Sans CJK JP");
  EXPECT_EQ(face->name(16), std::nullopt);  // the Regular faces carry no typographic family
  EXPECT_EQ(face->name(6), "NotoSansCJKjp-Regular");
  EXPECT_EQ(face->name(4242), std::nullopt);
  // Without this flag the test would pass silently if the loop met no Windows record (platform 3)
  // with language 0x0411.
  bool japanese = false;
  for (const NameRecord& r : face->names(1))
    if (r.platform_id == 3 && r.language_id == 0x0411) {
      EXPECT_EQ(r.language, "ja-JP");
      japanese = true;
    }
  EXPECT_TRUE(japanese);
}

TEST(FontParser, OutlinesEqualFreeType) {
  REQUIRE_FONTS();
  for (const std::string& file : {kDejaVu, kInter}) {
    const std::vector<std::uint8_t> bytes = read_all(file);
    const std::optional<Face> face = Face::open(bytes, 0);
    ASSERT_TRUE(face);
    for (char32_t c : {U'a', U'g', U'@', U'O', U'&', U'ß'}) {
      SCOPED_TRACE(file + " U+" + std::to_string(std::uint32_t(c)));
      const std::optional<std::uint32_t> g = face->glyph(c);
      ASSERT_TRUE(g);
      Recorder ours;
      EXPECT_TRUE(face->outline(*g, ours));
      // FreeType reports integer font units: the on-curve points implied between two
      // off-curve points of a TrueType contour lie on half units and come out truncated.
      expect_same_outline(ours, freetype_outline(bytes, 0, *g), 0.5f);
    }
    // The space has no outline.
    Recorder none;
    // A glyph without contours is reported by the return value, and the sink must not have been
    // called at all, not even for a close.
    EXPECT_FALSE(face->outline(*face->glyph(U' '), none));
    EXPECT_TRUE(none.calls.empty());
    // An instance at a size scales the outline and the advance.
    const std::uint32_t o = *face->glyph(U'O');
    // The scale is size over units per em, here one half: with 1000 units per em the size is 500,
    // and an advance of 780 becomes 390.
    const Instance half = face->instance({}, static_cast<float>(face->units_per_em()) / 2);
    EXPECT_FLOAT_EQ(half.advance(o), face->advance(o) / 2);
  }
}

TEST(FontParser, VariationsFollowTheAxes) {
  if (!have_fonttools()) BREVANTO_TOOL_MISSING() << "python3-fonttools is not installed";
  // The process id keeps test processes running at the same time out of each other's directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("brevanto_parser_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "var.ttf").string();
  ASSERT_EQ(std::system((std::string(kPython) + " " + kData + "/make_variable_font.py '" + file + "'").c_str()), 0);
  const std::vector<std::uint8_t> bytes = read_all(file);
  const nlohmann::json want = facts(file, 0);
  // The font bytes and the expected facts are already in memory, so the directory can go before
  // the checks below, which may leave the test early.
  std::filesystem::remove_all(dir);
  const std::optional<Face> face = Face::open(bytes, 0);
  ASSERT_TRUE(face);
  const std::vector<VariationAxis> axes = face->axes();
  ASSERT_EQ(axes.size(), want["axes"].size());
  EXPECT_EQ(tag_text(axes[0].tag), want["axes"][0][0].get<std::string>());
  EXPECT_EQ(axes[0].min, want["axes"][0][1].get<float>());
  EXPECT_EQ(axes[0].default_, want["axes"][0][2].get<float>());
  EXPECT_EQ(axes[0].max, want["axes"][0][3].get<float>());
  const std::vector<NamedInstance> instances = face->named_instances();
  ASSERT_EQ(instances.size(), want["instances"].size());
  for (std::size_t i = 0; i < instances.size(); ++i) {
    EXPECT_EQ(instances[i].subfamily_name_id, want["instances"][i][0].get<int>());
    const int ps = want["instances"][i][1].get<int>();
    // The script gives 0xFFFF where an instance has no PostScript name, and the parser must turn
    // that into an empty optional instead of passing the number on.
    EXPECT_EQ(instances[i].postscript_name_id,
              ps == 0xFFFF ? std::nullopt : std::optional<std::uint16_t>(static_cast<std::uint16_t>(ps)));
    EXPECT_EQ(instances[i].coords, want["instances"][i][2].get<std::vector<float>>());
  }
  // The builder moves the glyph's third point right by 200 at wght 900 and left by 100
  // at wght 100.
  const struct {
    float user, normalized, x;
  } cases[] = {{400, 0, 500}, {900, 1, 700}, {650, 0.5f, 600}, {100, -1, 400}, {250, -0.5f, 450}};
  // Each side of the default has its own scale. With the default at 400, 650 gives (650 - 400) /
  // (900 - 400) = 0.5 and x = 500 + 0.5 * 200 = 600; 250 gives (250 - 400) / (400 - 100) = -0.5
  // and x = 500 - 0.5 * 100 = 450.
  const std::uint32_t a = *face->glyph(U'A');
  for (const auto& c : cases) {
    const float user = c.user;
    EXPECT_EQ(face->normalize(std::span<const float>(&user, 1)), std::vector<float>{c.normalized});
    Recorder r;
    // instance() takes normalized coordinates, not user ones: passing 650 here instead of 0.5
    // would be far outside the range of -1 to 1.
    face->instance(std::span<const float>(&c.normalized, 1)).outline(a, r);
    const std::string x = std::to_string(std::lround(c.x * 1000.0));
    ASSERT_GE(r.calls.size(), 3u);
    // Call 0 is the move_to, so call 2 is the third point. Its y stays at 700 for every weight;
    // only x moves.
    EXPECT_EQ(r.calls[2], "L " + x + " 700000") << c.user;
  }
}

// Damaged font data gives no face (and the checks of the table directory run before
// HarfBuzz reads anything).
TEST(FontParser, DamagedDataGivesNoFace) {
  REQUIRE_FONTS();
  const std::vector<std::uint8_t> font = read_all(kDejaVu);
  const std::vector<std::uint8_t> ttc = read_all(kNotoCjk);
  ASSERT_FALSE(font.empty());
  ASSERT_FALSE(ttc.empty());
  auto be32 = [](const std::vector<std::uint8_t>& d, std::size_t at) {
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
  };
  auto put32 = [](std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  // The table record of a tag in a single font.
  auto record_of = [&](const std::vector<std::uint8_t>& d, const char (&tag)[5]) -> std::size_t {
    // A font starts with a 12-byte header whose bytes 4 and 5 hold the table count, followed by
    // records of 16 bytes each.
    const std::size_t n = (d[4] << 8) | d[5];
    for (std::size_t i = 0; i < n; ++i)
      if (be32(d, 12 + 16 * i) == make_tag(tag)) return 12 + 16 * i;
    // Zero can stand for "not found" because the first record lies at byte 12.
    return 0;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    std::uint32_t index;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, 0});
  cases.push_back({"header only", {font.begin(), font.begin() + 12}, 0});
  // Forty bytes hold the header, one whole record (12 + 16 = 28) and 12 bytes of the second, so
  // the directory breaks off inside a record.
  cases.push_back({"truncated directory", {font.begin(), font.begin() + 40}, 0});
  cases.push_back({"truncated file", {font.begin(), font.begin() + static_cast<std::ptrdiff_t>(font.size() / 2)}, 0});
  cases.push_back({"index past a single font", font, 1});
  cases.push_back({"index past the collection", ttc, 10});
  // With this index, 32-bit arithmetic such as index + 1 or index * 4 would wrap round to a small
  // or misleading value.
  cases.push_back({"huge index", ttc, 0xFFFFFFFFu});
  std::vector<std::uint8_t> count = ttc;
  // The face count of a collection is at byte 8. At four bytes per offset, 0x40000000 faces need
  // 2^32 bytes, which is 0 in 32 bits, so a size check done in that width would let it through.
  put32(count, 8, 0x40000000u);
  cases.push_back({"collection count larger than the file", count, 0});
  std::vector<std::uint8_t> face_offset = ttc;
  // The first face offset follows the count at byte 12. It now points inside the file, but only
  // four bytes remain there, fewer than a font header needs.
  put32(face_offset, 12, static_cast<std::uint32_t>(ttc.size() - 4));
  cases.push_back({"face offset at the end", face_offset, 0});
  for (const char* tag : {"name", "cmap"}) {
    std::vector<std::uint8_t> bad = font;
    // record_of takes a reference to an array of five characters, which a pointer cannot bind to,
    // so the tag is copied together with its terminator.
    const char t[5] = {tag[0], tag[1], tag[2], tag[3], 0};
    const std::size_t rec = record_of(bad, t);
    ASSERT_NE(rec, 0u);
    // A record holds tag, checksum, offset (+8) and length (+12). This offset lies near the top of
    // the 32-bit range, where adding a length of 256 or more would wrap to a small end position.
    put32(bad, rec + 8, 0xFFFFFF00u);
    cases.push_back({tag, bad, 0});
    std::vector<std::uint8_t> longer = font;
    // The offset stays valid, but a table as long as the whole file that starts after the
    // directory must end past the file.
    put32(longer, rec + 12, static_cast<std::uint32_t>(font.size()));
    cases.push_back({tag, longer, 0});
  }
  std::vector<std::uint8_t> no_tables = font;
  no_tables[4] = no_tables[5] = 0;
  cases.push_back({"no tables", no_tables, 0});
  std::vector<std::uint8_t> garbage(4096, 0xA5);
  cases.push_back({"garbage", garbage, 0});
  for (const Case& c : cases) {
    EXPECT_FALSE(Face::open(c.data, c.index)) << c.what;
  }
  EXPECT_EQ(face_count(count), 0u);
  // The undamaged fonts open, so the refusals above come from the damage or the index. Index 9 is
  // the last of the collection, next to the refused 10.
  EXPECT_TRUE(Face::open(font, 0));
  EXPECT_TRUE(Face::open(ttc, 9));
}

// A face keeps the bytes' owner alive.
TEST(FontParser, FaceHoldsItsOwner) {
  REQUIRE_FONTS();
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(read_all(kDejaVu));
  std::optional<Face> face = Face::open(*bytes, 0, bytes);
  ASSERT_TRUE(face);
  // A weak pointer observes the bytes without keeping them alive, so after the reset below only
  // the face can be holding them.
  std::weak_ptr<const std::vector<std::uint8_t>> weak = bytes;
  bytes.reset();
  EXPECT_FALSE(weak.expired());
  // The copy must share ownership: once the original face is gone, the copy alone keeps the bytes
  // and can still answer from them.
  const Face copy = *face;
  face.reset();
  EXPECT_FALSE(weak.expired());
  EXPECT_EQ(copy.name(1), "DejaVu Sans");
}

}  // namespace parser_test
}  // namespace brevanto::text::parser
