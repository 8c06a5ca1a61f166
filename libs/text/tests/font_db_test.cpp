// The font database: the built-in fonts, the system fonts against fontconfig's tools
// (fc-list, fc-query) and fonttools, the style, sorting, face selection and isolation
// rules over small fonts built by fonttools, PostScript name resolution, the generic
// fallback family list and the served-fonts registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "base/testing/outside_tool.hpp"
#include "doc/text/text_model.hpp"
#include "text/fallback.hpp"
#include "text/fonts/font_db.hpp"
#include "text/fonts/system_fonts.hpp"
#include "text/served/served.hpp"
#include "text/tests/text_test_tools.hpp"

namespace brevanto::text::fonts {
namespace font_db_test {

using test_tools::read_all;
using test_tools::run;

constexpr const char* kPython = "/usr/bin/python3";
// The folder of the Python scripts these tests run, passed in by the build as a macro.
const std::string kData = std::string(BREVANTO_TEXT_TEST_DATA);
const std::string kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// True when the shell command exits with 0. A program that does not exist makes the shell return a
// nonzero status, so it reads as absent; the output is thrown away to keep the test log short.
bool have(const std::string& check) { return std::system((check + " >/dev/null 2>&1").c_str()) == 0; }
// Importing the module checks the interpreter and the package in one step.
bool have_fonttools() { return have("/usr/bin/python3 -c 'import fontTools'"); }
bool have_fc_tools() { return have("fc-query --version") && have("fc-list --version"); }

// The small fonts of make_test_fonts.py, built once per process into a temporary folder.
const std::filesystem::path& test_fonts() {
  // The lambda runs on the first call only, and later calls return the same path. The process id
  // in the folder's name keeps test processes running side by side from writing over each other's
  // fonts.
  static const std::filesystem::path dir = [] {
    const std::filesystem::path d =
        std::filesystem::temp_directory_path() / ("brevanto_font_db_" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    const std::string cmd = std::string(kPython) + " " + kData + "/make_test_fonts.py '" + d.string() + "'";
    // Runs once with the initialisation, so a failing script is reported only in the test that
    // happened to call first.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return d;
  }();
  return dir;
}

BlobRef test_font(const std::string& name) { return Blob::from_bytes(read_all((test_fonts() / name).string())); }

// A database of the built-in fonts and the given test fonts.
FontDb db_with(std::initializer_list<const char*> names) {
  FontDb db;
  // register_blob returns the names of the families it found, so an empty result means the font
  // was refused. Fonts are registered in the order given, behind the built-in ones, and faces of
  // one family keep that order.
  for (const char* n : names) EXPECT_FALSE(db.register_blob(test_font(n)).empty()) << n;
  return db;
}

// Base of the tests that use the generated fonts. It asks for fonttools before each test, because
// test_fonts() cannot build its folder without it.
class FontDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_fonttools()) BREVANTO_TOOL_MISSING() << "python3-fonttools is not installed";
  }
  void TearDown() override {}
  // Runs once, after the last test of the suite. The static path in test_fonts() stays set while
  // its folder is gone, so no test outside this suite may rely on those files. The error_code
  // overload reports a failed removal there instead of throwing.
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(test_fonts(), ec);
  }
};

TEST(FontDbBuiltins, HoldsTheFourBuiltInFonts) {
  // The counter is shared by the whole process and other tests raise it too, so only the
  // difference can be checked here.
  const std::uint64_t before = GENERATION.load();
  FontDb db;
  EXPECT_EQ(GENERATION.load() - before, 4u);
  EXPECT_EQ(db.families(), (std::vector<std::string>{"Inter", "JetBrains Mono"}));
  // The constructor registers the built-in fonts alone; system fonts need load_system_fonts or
  // from_environment.
  EXPECT_FALSE(db.system_loaded());
  const std::vector<FaceInfo> inter = db.faces("Inter");
  ASSERT_EQ(inter.size(), 3u);
  const float weights[] = {400, 500, 600};
  const char* ps[] = {"Inter-Regular", "Inter-Medium", "Inter-SemiBold"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(inter[i].family, "Inter");
    EXPECT_EQ(inter[i].weight, weights[i]);
    EXPECT_FALSE(inter[i].italic);
    EXPECT_EQ(inter[i].postscript_name, ps[i]);
    EXPECT_TRUE(inter[i].axes.empty());
  }
  EXPECT_EQ(inter[0].style, "Regular");
  EXPECT_EQ(inter[1].style, "Medium");
  const std::vector<FaceInfo> mono = db.faces("JetBrains Mono");
  ASSERT_EQ(mono.size(), 1u);
  EXPECT_EQ(mono[0].postscript_name, "JetBrainsMono-Regular");
  EXPECT_EQ(mono[0].style, "Regular");
  EXPECT_EQ(db.context().generic(Generic::SansSerif), std::vector<std::string>{"Inter"});
  EXPECT_EQ(db.context().generic(Generic::UiSansSerif), std::vector<std::string>{"Inter"});
  EXPECT_EQ(db.context().generic(Generic::Monospace), std::vector<std::string>{"JetBrains Mono"});
  // A generic family that no built-in font serves is an empty list, not a substitute.
  EXPECT_TRUE(db.context().generic(Generic::Cursive).empty());
}

// The style of each built-in face is what its own name table says, as fonttools reads
// the installed file the build packed ("Semi Bold" in Debian's Inter SemiBold).
TEST(FontDbBuiltins, StylesComeFromTheNameTables) {
  if (!have_fonttools()) BREVANTO_TOOL_MISSING() << "python3-fonttools is not installed";
  const struct {
    Builtin font;
    const char* file;
  } cases[] = {{Builtin::INTER_REGULAR, "/usr/share/fonts/opentype/inter/Inter-Regular.otf"},
               {Builtin::INTER_MEDIUM, "/usr/share/fonts/opentype/inter/Inter-Medium.otf"},
               {Builtin::INTER_SEMIBOLD, "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf"},
               {Builtin::JETBRAINS_MONO_REGULAR, "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf"}};
  FontDb db;
  for (const auto& c : cases) {
    // Names the font file in every failure message of this round.
    SCOPED_TRACE(c.file);
    // The packed bytes are the installed file's.
    EXPECT_TRUE(std::ranges::equal(builtin_font(c.font), read_all(c.file)));
    // Name 17 (typographic subfamily) goes before name 2 (subfamily). The arguments 3, 1, 0x409
    // select the Windows platform, its Unicode encoding and US English. An empty end keeps a
    // newline out of the style.
    const std::string style =
        run(std::string(kPython) + " -c \"from fontTools.ttLib import TTFont; n=TTFont('" + c.file +
            "')['name']; print(n.getName(17,3,1,0x409) or n.getName(2,3,1,0x409), end='')\"");
    const std::string family = c.font == Builtin::JETBRAINS_MONO_REGULAR ? "JetBrains Mono" : "Inter";
    bool found = false;
    // Looks through the whole family, so this check does not depend on the order of the faces.
    for (const FaceInfo& f : db.faces(family)) found = found || f.style == style;
    EXPECT_TRUE(found) << style;
  }
  EXPECT_EQ(db.faces("Inter")[2].style, "Semi Bold");
}

// With BREVANTO_NO_SYSTEM_FONTS set (even empty) the program's database is the four
// built-in fonts and GENERATION is 4: run in a fresh process, where nothing else has
// registered font data.
[[noreturn]] void no_system_fonts_child() {
  // Set to an empty string on purpose: being present is what counts, not the value.
  setenv("BREVANTO_NO_SYSTEM_FONTS", "", 1);
  FontDb db = FontDb::from_environment();
  std::size_t faces = 0;
  for (const std::string& f : db.families()) faces += db.faces(f).size();
  // Compares GENERATION with 4 itself, not with a difference. That holds only because nothing ran
  // before in this process.
  const bool ok = GENERATION.load() == 4 && faces == 4 && !db.system_loaded() &&
                  db.families() == std::vector<std::string>{"Inter", "JetBrains Mono"};
  // EXPECT_EXIT matches its pattern against standard error, so the figures have to go there.
  std::fprintf(stderr, "generation %llu faces %zu\n", static_cast<unsigned long long>(GENERATION.load()), faces);
  // Leaves at once, without destructors of static objects or exit handlers, and hands the verdict
  // to the parent as the exit code.
  std::_Exit(ok ? 0 : 1);
}

TEST(FontDbBuiltins, NoSystemFontsGivesTheBuiltInsOnly) {
  // The threadsafe style starts the test program anew for the child, so GENERATION begins at zero.
  // A plain fork would inherit the count of the tests that ran before, and the comparison with 4
  // would fail.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(no_system_fonts_child(), ::testing::ExitedWithCode(0), "generation 4 faces 4");
}

TEST(FontDbBuiltins, InflateRefusesBadAndOversizedData) {
  EXPECT_TRUE(inflate_font({}).empty());
  // The low three bits of the first byte are all set: a last block of type 3, which deflate
  // reserves, so decoding stops at the start.
  const std::uint8_t junk[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_TRUE(inflate_font(junk).empty());
  // A stored (uncompressed) deflate stream of 16 MiB + 1 zero bytes is refused, one of
  // exactly 16 MiB inflates.
  auto stored = [](std::size_t n) {
    std::vector<std::uint8_t> out;
    while (n > 0) {
      // A stored block keeps its length in 16 bits, so larger data is split. 16 MiB takes 256
      // blocks of 65535 bytes and one of 256.
      const std::size_t k = std::min<std::size_t>(n, 65535);
      n -= k;
      // Bit 0 marks the last block and the two type bits are 0 for stored. n has already been
      // reduced, so it is 0 exactly on the last round.
      out.push_back(n == 0 ? 1 : 0);
      out.push_back(static_cast<std::uint8_t>(k & 0xFF));
      out.push_back(static_cast<std::uint8_t>(k >> 8));
      // The length is followed by its one's complement, low byte first, which a decoder checks.
      // For 1000 (0x03E8) the four bytes are E8 03 17 FC.
      out.push_back(static_cast<std::uint8_t>(~k & 0xFF));
      out.push_back(static_cast<std::uint8_t>((~k >> 8) & 0xFF));
      out.insert(out.end(), k, 0);
    }
    return out;
  };
  EXPECT_EQ(inflate_font(stored(kMaxInflatedFont)).size(), kMaxInflatedFont);
  EXPECT_TRUE(inflate_font(stored(kMaxInflatedFont + 1)).empty());
  std::vector<std::uint8_t> cut = stored(1000);
  // The stream is 1005 bytes: a 5-byte block header and 1000 zeros. Cut to 500 it holds 495 of the
  // promised 1000, and the result must be empty, not the part that was read.
  cut.resize(500);
  EXPECT_TRUE(inflate_font(cut).empty());
}

// (a) The database built the way the program builds it, on the system's fontconfig
// configuration, lists exactly the families fc-list reports, in its order; every face's
// style, PostScript name, weight and italic flag equal fc-query's for its file, or (for the
// names) the name records fonttools reads where fontconfig's value differs.
TEST(FontDbSystem, MatchesFontconfigAndFonttools) {
  if (!have_fonttools()) BREVANTO_TOOL_MISSING() << "python3-fonttools is not installed";
  if (!have_fc_tools()) BREVANTO_TOOL_MISSING() << "fontconfig's fc-list and fc-query are not installed";
  // The variable may be set in the environment the tests run in, and from_environment would then
  // stop at the built-in fonts.
  unsetenv("BREVANTO_NO_SYSTEM_FONTS");
  const nlohmann::json want = nlohmann::json::parse(run(std::string(kPython) + " " + kData + "/system_font_facts.py"));
  FontDb db = FontDb::from_environment();
  ASSERT_TRUE(db.system_loaded());
  EXPECT_EQ(db.families(), want["families"].get<std::vector<std::string>>());
  // Nothing is mapped until a face is used.
  EXPECT_EQ(db.context().files_mapped(), 0u);
  // Faces are grouped by family but keep the script's order inside each group, since the loop
  // below compares them position by position.
  std::map<std::string, std::vector<nlohmann::json>> by_family;
  for (const auto& f : want["faces"]) by_family[f["family"].get<std::string>()].push_back(f);
  std::size_t faces = 0, names_from_fonttools = 0;
  for (const auto& [family, expected] : by_family) {
    SCOPED_TRACE(family);
    std::vector<FaceInfo> ours = db.faces(family);
    // The built-in faces come first in their families.
    const std::size_t builtins = family == "Inter" ? 3 : family == "JetBrains Mono" ? 1 : 0;
    // Fatal, because the loop indexes ours by the expected count and would run past its end if
    // faces were missing.
    ASSERT_EQ(ours.size(), expected.size() + builtins);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const FaceInfo& f = ours[builtins + i];
      const auto& w = expected[i];
      SCOPED_TRACE(w["file"].get<std::string>() + " #" + std::to_string(w["index"].get<int>()));
      EXPECT_EQ(f.family, family);
      EXPECT_FLOAT_EQ(f.weight, w["weight"].get<float>());
      EXPECT_EQ(f.italic, w["italic"].get<bool>());
      const auto& names = w["names"];
      // Turns a JSON null, meaning the font has no such record, into nullopt, so a missing name
      // stays distinct from an empty one.
      auto name = [&](const char* id) {
        return names[id].is_null() ? std::optional<std::string>() : std::optional<std::string>(names[id].get<std::string>());
      };
      if (f.style != w["style"].get<std::string>()) {
        ++names_from_fonttools;
        // Applied only where fontconfig's style differs. An empty name 17 counts as missing and
        // gives way to name 2; with neither record the style has to be the one derived from weight
        // and slant.
        const std::optional<std::string> style = name("17") && !name("17")->empty() ? name("17") : name("2");
        EXPECT_EQ(f.style, style.value_or(derived_style_name(f.weight, f.italic)));
      }
      if (f.postscript_name != w["postscript"].get<std::string>()) {
        ++names_from_fonttools;
        // A font without name 6 must have no PostScript name at all, which is why two optionals
        // are compared.
        EXPECT_EQ(f.postscript_name, name("6"));
      }
      ++faces;
    }
  }
  EXPECT_EQ(faces, want["faces"].size());
  // Prints how many names took the second route, so a run where most of them differ from
  // fontconfig's can be noticed.
  std::printf("%zu system faces; %zu names differ from fontconfig's and equal fonttools'\n", faces, names_from_fonttools);
}

// The character map is fonttools' best cmap of the chosen face, without control
// characters, white space other than U+0020, variation selectors and glyph 0.
TEST(FontDbSystem, CharmapEqualsFonttools) {
  if (!have_fonttools()) BREVANTO_TOOL_MISSING() << "python3-fonttools is not installed";
  for (const std::string& f : {kDejaVu, kNotoCjk})
    if (!std::filesystem::exists(f)) BREVANTO_TOOL_MISSING() << f << " is not installed";
  FontDb db;
  db.load_system_fonts();
  const struct {
    const char* family;
    std::uint16_t weight;
    bool italic;
    std::string file;
    int index;
  } cases[] = {{"DejaVu Sans", 400, false, kDejaVu, 0},
               // No italic face: the upright face nearest in weight.
               {"Noto Sans CJK JP", 420, true, kNotoCjk, 0},
               {"Inter", 400, false, "", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    const std::vector<char32_t> ours = db.charmap(c.family, c.weight, c.italic);
    std::string file = c.file;
    if (file.empty()) {
      // The built-in Inter Regular comes first: the same bytes as the installed file.
      file = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
    }
    // Repeats the filter rules on fonttools' side: glyph 0, control characters, blanks, variation
    // selectors and surrogates are left out. U+0020 is absent from ws and therefore stays in.
    const std::string script =
        "import json,sys,unicodedata\n"
        "from fontTools.ttLib import TTFont\n"
        "f=TTFont(sys.argv[1],fontNumber=int(sys.argv[2]),lazy=True)\n"
        "gid={n:i for i,n in enumerate(f.getGlyphOrder())}\n"
        "ws={0x9,0xa,0xb,0xc,0xd,0x85,0xa0,0x1680,0x2028,0x2029,0x202f,0x205f,0x3000}|set(range(0x2000,0x200b))\n"
        "out=sorted(c for c,g in f.getBestCmap().items() if gid[g]!=0 and not (c<=0x1f or 0x7f<=c<=0x9f)"
        " and not (c in ws) and not (0xfe00<=c<=0xfe0f) and not (0xd800<=c<=0xdfff))\n"
        "print(json.dumps(out))\n";
    const std::filesystem::path py = std::filesystem::temp_directory_path() / ("brevanto_cmap_" + std::to_string(getpid()) + ".py");
    // The stream is a temporary, destroyed at the end of this statement, so the script is written
    // out and closed before Python opens it.
    std::ofstream(py) << script;
    const std::vector<char32_t> want = nlohmann::json::parse(
        run(std::string(kPython) + " " + py.string() + " '" + file + "' " + std::to_string(c.index))).get<std::vector<char32_t>>();
    std::filesystem::remove(py);
    EXPECT_EQ(ours, want);
    // Binary search needs ascending order, which the comparison with fonttools' sorted list has
    // just checked. U+0020 stays in the map, while the no-break space and a variation selector do
    // not.
    EXPECT_TRUE(std::ranges::binary_search(ours, U' '));
    EXPECT_FALSE(std::ranges::binary_search(ours, U'\u00A0'));
    EXPECT_FALSE(std::ranges::binary_search(ours, U'\uFE0F'));
  }
  // An unknown family gives an empty map, not that of some fallback font.
  EXPECT_TRUE(db.charmap("No Such Family", 400, false).empty());
}

// fontconfig's charset of a face (fc-query), the ranges "a-b" and single code points in hex.
std::set<char32_t> fontconfig_charset(const std::string& file, int index) {
  std::set<char32_t> out;
  const std::string text = run("fc-query --index=" + std::to_string(index) + " --format='%{charset}' '" + file + "'");
  std::size_t at = 0;
  while (at < text.size()) {
    // The last item has no blank behind it. find then returns npos, and the minimum makes the end
    // of the text its end.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string item = text.substr(at, end - at);
    at = end + 1;
    if (item.empty()) continue;
    const std::size_t dash = item.find('-');
    // "41-5a" gives 0x41 to 0x5A. A single "a0" has no dash: substr up to npos takes the whole
    // item, and last is set equal to first.
    const unsigned long first = std::stoul(item.substr(0, dash), nullptr, 16);
    const unsigned long last = dash == std::string::npos ? first : std::stoul(item.substr(dash + 1), nullptr, 16);
    EXPECT_LE(last, 0x10FFFFul) << item;
    // The bound is clamped to the last code point, so an absurd range fails the check above
    // without filling the set for ages.
    for (unsigned long c = first; c <= std::min(last, 0x10FFFFul); ++c) out.insert(static_cast<char32_t>(c));
  }
  return out;
}

// The character map is fontconfig's charset of the face less what a glyph grid cannot show:
// control characters, the White_Space characters other than U+0020 (the Unicode property's
// list) and the variation selectors U+FE00 to U+FE0F. For DejaVu Sans Book fontconfig counts
// 5918, 17 of them white space and 16 variation selectors.
TEST(FontDbSystem, CharmapIsFontconfigsCharsetLessControlsBlanksAndSelectors) {
  if (!have_fc_tools()) BREVANTO_TOOL_MISSING() << "fontconfig's tools are not installed";
  const struct {
    const char* family;
    std::string file;
    int index;
  } cases[] = {{"DejaVu Sans", kDejaVu, 0},
               {"Liberation Sans", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 0},
               {"Noto Sans CJK JP", kNotoCjk, 0}};
  // The property's full list, U+0020 included. The filter below makes the exception for the space,
  // so the table can be compared with Unicode as it is.
  const std::set<char32_t> white_space{0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,
                                       0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
                                       0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F,
                                       0x3000};
  FontDb db;
  db.load_system_fonts();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    if (!std::filesystem::exists(c.file)) BREVANTO_TOOL_MISSING() << c.file << " is not installed";
    const std::set<char32_t> charset = fontconfig_charset(c.file, c.index);
    // An empty or tiny charset would point to a failed query. Stopping here keeps the comparison
    // from being made against nothing.
    ASSERT_GT(charset.size(), 200u);
    std::vector<char32_t> want;
    // A std::set is walked in ascending order, so want comes out sorted, as the character map has
    // to be.
    for (const char32_t ch : charset) {
      const bool control = ch <= 0x1F || (ch >= 0x7F && ch <= 0x9F);
      const bool blank = ch != 0x20 && white_space.contains(ch);
      const bool selector = ch >= 0xFE00 && ch <= 0xFE0F;
      if (!control && !blank && !selector) want.push_back(ch);
    }
    const std::vector<char32_t> ours = db.charmap(c.family, 400, false);
    // Checked apart from the contents because two numbers are easier to read in a failure than two
    // lists of thousands.
    EXPECT_EQ(ours.size(), want.size());
    EXPECT_EQ(ours, want);
    // The counts add up as 5918 - 17 - 16 = 5885. They belong to the installed DejaVu Sans file,
    // so a font with different coverage needs new figures.
    if (std::string_view(c.family) == "DejaVu Sans") {
      EXPECT_EQ(charset.size(), 5918u);
      EXPECT_EQ(ours.size(), 5885u);
    }
  }
}

TEST_F(FontDbTest, FamiliesAreSortedAndHideDotNames) {
  // Registered out of order on purpose. The sort ignores case, or else "Arial" and "Inter" would
  // come before "apple"; names equal but for case fall back to byte order, which puts "Arial"
  // ahead of "arial".
  FontDb db = db_with({"zebra.ttf", "arial-upper.ttf", "hidden.ttf", "apple.ttf", "arial-lower.ttf"});
  EXPECT_EQ(db.families(), (std::vector<std::string>{"apple", "Arial", "arial", "Inter", "JetBrains Mono", "Zebra"}));
  // A leading dot only keeps the family out of the list. Asking for it by name still finds its
  // face.
  EXPECT_EQ(db.faces(".Hidden").size(), 1u);
  // register_blob's result is sorted the same way, dotted names last.
  FontDb other;
  EXPECT_EQ(other.register_blob(test_font("hidden.ttf")), std::vector<std::string>{".Hidden"});
}

TEST_F(FontDbTest, StyleNamesFromTablesOrWeight) {
  FontDb db = db_with({"nostyle-bold-italic.ttf", "nostyle-italic.ttf", "nostyle-thin.ttf", "pair-light.ttf",
                       "pair-bold.ttf"});
  // The faces come back in the order they were registered, not by weight: bold italic, italic,
  // thin.
  const std::vector<FaceInfo> nameless = db.faces("Nameless");
  ASSERT_EQ(nameless.size(), 3u);
  EXPECT_EQ(nameless[0].style, "Bold Italic");
  EXPECT_EQ(nameless[1].style, "Italic");
  EXPECT_EQ(nameless[2].style, "Thin");
  // Without a name record the style can be derived from the weight, but a PostScript name is not
  // made up.
  EXPECT_EQ(nameless[0].postscript_name, std::nullopt);
  // Name 17 before name 2; the typographic family groups both weights.
  const std::vector<FaceInfo> pair = db.faces("Pair Sans");
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_EQ(pair[0].style, "Light");
  EXPECT_EQ(pair[1].style, "Bold");
  EXPECT_EQ(pair[0].weight, 300);
  // The steps lie at 150, 250, 350 and so on, with the upper bound included, and the weight is
  // rounded first: 150.4 becomes 150 and is Thin, 150.5 becomes 151 and is ExtraLight. In italics
  // "Regular" is dropped, so 400 gives "Italic" and not "Regular Italic".
  const struct {
    float weight;
    bool italic;
    const char* name;
  } table[] = {{150.4f, false, "Thin"},     {150.5f, false, "ExtraLight"}, {250, false, "ExtraLight"},
               {250.5f, false, "Light"},    {350, false, "Light"},         {351, false, "Regular"},
               {450, true, "Italic"},       {451, false, "Medium"},        {550, false, "Medium"},
               {551, false, "SemiBold"},    {650, true, "SemiBold Italic"}, {700, true, "Bold Italic"},
               {751, false, "ExtraBold"},   {850, false, "ExtraBold"},     {851, false, "Black"},
               {1000, true, "Black Italic"}, {0, true, "Thin Italic"},     {400, true, "Italic"},
               {300, true, "Light Italic"}};
  for (const auto& c : table) EXPECT_EQ(derived_style_name(c.weight, c.italic), c.name) << c.weight;
}

TEST_F(FontDbTest, NamedFaceAndUnknownFamilies) {
  FontDb db = db_with({"pair-light.ttf", "pair-bold.ttf"});
  // Styles match without regard to case, unlike the family names below.
  EXPECT_EQ(db.named_face("Pair Sans", "bold")->postscript_name, "PairSans-Bold");
  // There is no nearest match: a style the family lacks gives nullopt.
  EXPECT_EQ(db.named_face("Pair Sans", "Medium"), std::nullopt);
  EXPECT_EQ(db.named_face("pair sans", "Bold"), std::nullopt);  // family names match exactly
  // An unknown family is not cached: a family registered later is found.
  EXPECT_TRUE(db.faces("Zebra").empty());
  EXPECT_TRUE(db.faces("Zebra").empty());
  db.register_blob(test_font("zebra.ttf"));
  EXPECT_EQ(db.faces("Zebra").size(), 1u);
}

TEST_F(FontDbTest, SelectNamedFacePinsOneFace) {
  FontDb db = db_with({"pair-light.ttf", "pair-bold.ttf"});
  // Hidden families are named after the family's id and the position of the face in it. Light was
  // registered first and is 0, bold is 1.
  const std::uint32_t pair_id = *db.context().family_id("Pair Sans");
  const std::string hidden_bold = ".Brevanto-face-" + std::to_string(pair_id) + "-1";
  const std::string hidden_light = ".Brevanto-face-" + std::to_string(pair_id) + "-0";
  // One request and its outcome. The want_ fields hold what select_named_face may change; style
  // and PostScript name have to come through untouched.
  struct Case {
    const char* what;
    std::string family;
    std::string style;
    std::optional<std::string> postscript;
    std::uint16_t weight;
    bool italic;
    std::string want_family;
    std::uint16_t want_weight;
  };
  // The first case asks for weight 400 in italics, yet the PostScript name decides, and the style
  // ends up as the bold face with weight 700. A style name is weaker: it pins a face only if
  // weight and italic agree too, so "Bold" with 400 leaves the request alone. An unknown
  // PostScript name falls through to that style rule.
  const Case cases[] = {
      {"by PostScript name", "Pair Sans", "", "PairSans-Bold", 400, true, hidden_bold, 700},
      {"unknown PostScript name falls back to the style", "Pair Sans", "light", "Nope-Regular", 300, false,
       hidden_light, 300},
      {"unknown PostScript name and no style", "Pair Sans", "", "Nope-Regular", 300, false, "Pair Sans", 300},
      {"style with the wrong weight", "Pair Sans", "Bold", std::nullopt, 400, false, "Pair Sans", 400},
      {"style with the wrong italic", "Pair Sans", "Bold", std::nullopt, 700, true, "Pair Sans", 700},
      {"unknown family", "Nope", "Bold", std::nullopt, 700, false, "Nope", 700},
  };
  for (const Case& c : cases) {
    CharStyle s;
    s.font_family = c.family;
    s.font_style = c.style;
    s.postscript_name = c.postscript;
    s.weight = c.weight;
    s.italic = c.italic;
    db.select_named_face(s);
    EXPECT_EQ(s.font_family, c.want_family) << c.what;
    EXPECT_EQ(s.weight, c.want_weight) << c.what;
    EXPECT_EQ(s.font_style, c.style) << c.what;
    EXPECT_EQ(s.postscript_name, c.postscript) << c.what;
    // The pinned bold face is upright, so the italic flag asked for in the first case has to be
    // cleared along with the weight being set.
    if (c.want_family == hidden_bold) {
      EXPECT_FALSE(s.italic);
    }
  }
  // Selecting the same face twice registers one hidden family; hidden families stay out
  // of the list and do not count as registrations.
  const std::size_t families = db.context().family_count();
  const std::uint64_t generation = GENERATION.load();
  CharStyle s;
  s.font_family = "Pair Sans";
  s.postscript_name = "PairSans-Bold";
  db.select_named_face(s);
  EXPECT_EQ(s.font_family, hidden_bold);
  EXPECT_EQ(db.context().family_count(), families);
  EXPECT_EQ(GENERATION.load(), generation);
  EXPECT_EQ(db.families(), (std::vector<std::string>{"Inter", "JetBrains Mono", "Pair Sans"}));
  // The hidden family holds just the one face, which keeps its own PostScript name, so a lookup by
  // family can no longer pick the light one.
  const std::vector<FaceInfo> pinned = db.faces(hidden_bold);
  ASSERT_EQ(pinned.size(), 1u);
  EXPECT_EQ(pinned[0].postscript_name, "PairSans-Bold");
}

TEST_F(FontDbTest, IsolatedFaces) {
  if (!std::filesystem::exists(kNotoCjk)) BREVANTO_TOOL_MISSING() << kNotoCjk << " is not installed";
  const BlobRef single = test_font("apple.ttf");
  // A single font is its own face 0 and comes back as it is; any other index is refused.
  EXPECT_EQ(isolated_face(single, 0), std::optional<BlobRef>(single));
  EXPECT_EQ(isolated_face(single, 1), std::nullopt);
  EXPECT_EQ(isolated_face(Blob::from_bytes({1, 2, 3}), 0), std::nullopt);
  // Sixty-four times the letter A is long enough for a header but has no font signature.
  EXPECT_EQ(isolated_face(Blob::from_bytes(std::vector<std::uint8_t>(64, 0x41)), 0), std::nullopt);
  // A single font's header whose table directory reaches past the data is no face either.
  const std::vector<std::uint8_t> cut(single->bytes().begin(), single->bytes().begin() + 64);
  EXPECT_EQ(isolated_face(Blob::from_bytes(cut), 0), std::nullopt);
  const BlobRef cjk = Blob::map_file(kNotoCjk);
  ASSERT_TRUE(cjk);
  EXPECT_EQ(isolated_face(cjk, 10), std::nullopt);
  const std::optional<BlobRef> third = isolated_face(cjk, 2);
  ASSERT_TRUE(third);
  // The result is as long as the whole collection and still counts one face: only the header's
  // view is narrowed, and the font data is not cut out.
  EXPECT_EQ((*third)->bytes().size(), cjk->bytes().size());
  EXPECT_EQ(parser::face_count((*third)->bytes()), 1u);
  // fonttools opens face 0 of the result, the only one, as the collection's face 2.
  const std::filesystem::path out = std::filesystem::temp_directory_path() / ("brevanto_isolated_" + std::to_string(getpid()) + ".ttc");
  {
    // The braces around the stream close the file before fonttools reads it.
    std::ofstream f(out, std::ios::binary);
    f.write(reinterpret_cast<const char*>((*third)->bytes().data()), static_cast<std::streamsize>((*third)->bytes().size()));
  }
  // Prints the number of faces and the family name (name 1) of the first. The command below prints
  // a literal 1 and the name of face 2 in the original collection, so the two strings can be
  // compared directly.
  const std::string got = run(std::string(kPython) +
                              " -c \"from fontTools.ttLib import TTCollection; c=TTCollection('" + out.string() +
                              "'); print(len(c.fonts), c.fonts[0]['name'].getDebugName(1), end='')\"");
  std::filesystem::remove(out);
  const std::string want = run(std::string(kPython) + " -c \"from fontTools.ttLib import TTFont; print(1, TTFont('" +
                               kNotoCjk + "', fontNumber=2)['name'].getDebugName(1), end='')\"");
  EXPECT_EQ(got, want);
  // The fixed text is needed as well: if both commands failed, two empty strings would be equal
  // and the check above would pass.
  EXPECT_EQ(got, "1 Noto Sans CJK SC");
}

TEST_F(FontDbTest, LocalizedNames) {
  using R = parser::NameRecord;
  // Builds a name record with the two fields these cases vary, text and language. The others keep
  // their defaults.
  auto rec = [](std::string text, std::optional<std::string> lang) {
    R r;
    r.text = std::move(text);
    r.language = std::move(lang);
    return r;
  };
  // The first record wins whose language is known and not English, and whose text is neither blank
  // nor the family's own name. The language is judged by its whole primary subtag, so "EN" and
  // "en-US" are English but "eng" is not. An ideographic space (U+3000) counts as blank, yet a
  // name that qualifies keeps the spaces around it.
  const struct {
    const char* what;
    std::vector<R> records;
    std::optional<std::string> want;
  } cases[] = {
      {"no records", {}, std::nullopt},
      {"English only", {rec("Other", "en-US"), rec("Other", "EN")}, std::nullopt},
      {"no language", {rec("Autre", std::nullopt), rec("Autre", "")}, std::nullopt},
      {"same as the name", {rec("Family", "fr")}, std::nullopt},
      {"blank", {rec("  \u3000", "ja")}, std::nullopt},
      {"first qualifying, untrimmed", {rec("Family", "de"), rec(" 家族 ", "ja-JP"), rec("가족", "ko")}, " 家族 "},
      {"underscore tag", {rec("Famille", "fr_CA")}, "Famille"},
      {"longer primary subtag is not English", {rec("Family2", "eng")}, "Family2"},
  };
  for (const auto& c : cases) EXPECT_EQ(localized_name("Family", c.records), c.want) << c.what;
  FontDb db = db_with({"pair-light.ttf", "pair-bold.ttf", "apple.ttf"});
  // Only families with a localized name appear. The built-in families and the one from apple.ttf
  // have none and are left out, not mapped to an empty string.
  const std::map<std::string, std::string> names = db.localized_family_names();
  EXPECT_EQ(names, (std::map<std::string, std::string>{{"Pair Sans", "ペア サンズ"}}));
}

TEST(PostScriptNames, GuessesFromTheWords) {
  // The part before the hyphen is the family, the rest gives weight and slant.
  // "TimesNewRomanPS-BoldItalicMT" loses PS and MT, splits at its capitals into "Times New Roman",
  // and reads 700 italic from the rest. A run of capitals splits before its last one, hence "ITC
  // Avant Garde". Without a hyphen nothing is read as a style, so "InterBold" stays the family
  // "Inter Bold" at 400.
  const struct {
    const char* name;
    const char* family;
    std::uint16_t weight;
    bool italic;
  } cases[] = {
      {"ArialMT", "Arial", 400, false},
      {"TimesNewRomanPSMT", "Times New Roman", 400, false},
      {"TimesNewRomanPS-BoldItalicMT", "Times New Roman", 700, true},
      {"MyriadPro-Regular", "Myriad Pro", 400, false},
      {"MinionPro-It", "Minion Pro", 400, true},
      {"ITCAvantGardeStd-Bk", "ITC Avant Garde Std", 400, false},
      {"Helvetica-LightOblique", "Helvetica", 300, true},
      {"Foo-SemiLight", "Foo", 300, false},
      {"Foo-ExtraBlack", "Foo", 900, false},
      {"Foo-DemiBold", "Foo", 600, false},
      {"InterBold", "Inter Bold", 400, false},
      {"HelveticaNeue-Bold", "Helvetica Neue", 700, false},
      {"", "", 400, false},
      {"Foo-Thin", "Foo", 100, false},
      {"Foo-UltraLight", "Foo", 200, false},
      {"Foo-Heavy", "Foo", 800, false},
      {"Foo-Medium", "Foo", 500, false},
      {"Pro", "Pro", 400, false},
      {"-Bold", "", 700, false},
      {"ÉtéSans-Bold", "Été Sans", 700, false},
      {"Foo-Hairline", "Foo", 100, false},
  };
  for (const auto& c : cases) {
    // The last field, exact, is false for every guess, since no database has been asked.
    const ResolvedFont r = guess_from_postscript(c.name);
    EXPECT_EQ(r, (ResolvedFont{c.family, c.weight, c.italic, false})) << c.name;
  }
}

TEST_F(FontDbTest, ResolvesPostScriptNames) {
  // decoy.ttf carries the PostScript name MyriadPro-Bold on a family called Decoy with weight 300,
  // so a result taken from the face cannot be mistaken for one taken from the words of the name.
  FontDb db = db_with({"decoy.ttf", "squeezed.ttf", "pair-light.ttf", "pair-bold.ttf"});
  // An exact face beats the guess (which would be Myriad Pro, 700).
  EXPECT_EQ(db.resolve_postscript("MyriadPro-Bold"), (ResolvedFont{"Decoy", 300, false, true}));
  EXPECT_EQ(db.resolve_postscript("PairSans-Bold"), (ResolvedFont{"Pair Sans", 700, false, true}));
  EXPECT_EQ(db.resolve_postscript("Inter-Medium"), (ResolvedFont{"Inter", 500, false, true}));
  // No face: the guess, its family matched ignoring spaces and ASCII case.
  EXPECT_EQ(db.resolve_postscript("HelveticaNeue-Bold"), (ResolvedFont{"HelveticaNeue", 700, false, false}));
  // The family ends at the first hyphen, so only "helvetica" is looked up. Nothing matches and the
  // guess stays as written; the weight 300 still comes from the part behind it.
  EXPECT_EQ(db.resolve_postscript("helvetica-neue-Light"), (ResolvedFont{"helvetica", 300, false, false}));
  EXPECT_EQ(db.resolve_postscript("Interx-Bold"), (ResolvedFont{"Interx", 700, false, false}));
  // The family exists but has no such face. The guessed 900 is kept and exact stays false, leaving
  // the choice of a real face to later steps.
  EXPECT_EQ(db.resolve_postscript("Inter-Black"), (ResolvedFont{"Inter", 900, false, false}));
  EXPECT_EQ(db.resolve_postscript(""), (ResolvedFont{"", 400, false, false}));
}

TEST_F(FontDbTest, ResolvingTwiceWalksOnce) {
  FontDb db = db_with({"decoy.ttf", "pair-light.ttf", "pair-bold.ttf"});
  // The starting count, from which all later figures are measured, because building the database
  // may have walked already.
  const std::uint64_t walks = db.family_walks();
  const ResolvedFont miss = db.resolve_postscript("Nothing-Bold");
  EXPECT_EQ(db.family_walks(), walks + 1);
  // A miss is remembered like a hit, so a document full of an unknown font does not search all
  // families each time.
  EXPECT_EQ(db.resolve_postscript("Nothing-Bold"), miss);
  EXPECT_EQ(db.family_walks(), walks + 1);
  // The walk cached every face it passed: those names need no walk of their own.
  EXPECT_TRUE(db.resolve_postscript("PairSans-Light").exact);
  EXPECT_TRUE(db.resolve_postscript("JetBrainsMono-Regular").exact);
  EXPECT_EQ(db.family_walks(), walks + 1);
  // Registering font data empties the cache.
  db.register_blob(test_font("apple.ttf"));
  // The name had been cached before, so this second walk can only come from the registration
  // having emptied the cache.
  EXPECT_TRUE(db.resolve_postscript("PairSans-Light").exact);
  EXPECT_EQ(db.family_walks(), walks + 2);
}

TEST(FallbackFamilies, CandidatesFollowTheCjkOrder) {
  using C = CjkScript;
  // Places 0 to 14 are the same for every order. From 15 on come the blocks of the four CJK
  // scripts in the order given: here Japanese at 15, simplified Chinese at 22, traditional at 30
  // and Korean at 36. The emoji font closes the list at 45.
  const std::vector<std::string> jp = fallback_candidates({C::Japanese, C::SimplifiedChinese, C::TraditionalChinese, C::Korean});
  ASSERT_EQ(jp.size(), 46u);
  EXPECT_EQ(jp[15], "Hiragino Sans");
  EXPECT_EQ(jp[0], "Noto Sans");
  EXPECT_EQ(jp[22], "PingFang SC");
  EXPECT_EQ(jp[30], "PingFang TC");
  EXPECT_EQ(jp[36], "Apple SD Gothic Neo");
  EXPECT_EQ(jp[45], "Noto Color Emoji");
  const std::vector<std::string> ko = fallback_candidates({C::Korean, C::TraditionalChinese, C::SimplifiedChinese, C::Japanese});
  ASSERT_EQ(ko.size(), 46u);
  EXPECT_EQ(ko[15], "Apple SD Gothic Neo");
  // As sets the two lists are equal: the order of scripts moves the names about but never adds or
  // drops one.
  EXPECT_EQ(std::set<std::string>(jp.begin(), jp.end()), std::set<std::string>(ko.begin(), ko.end()));
}

// The database keeps, in order, the candidates its collection knows: with the system
// fonts of the setup, the Noto CJK families and WenQuanYi Micro Hei.
TEST(FallbackFamilies, DatabaseKeepsTheKnownNames) {
  if (!have_fc_tools()) BREVANTO_TOOL_MISSING() << "fontconfig's fc-list and fc-query are not installed";
  // None of the candidates is a built-in family, so without system fonts the list is empty.
  FontDb builtins;
  EXPECT_TRUE(builtins.fallback_families().empty());
  FontDb db;
  db.load_system_fonts();
  // Built from the locale of the running process, so the expected order follows the machine's
  // settings and is not fixed to one language.
  const std::vector<std::string> candidates = fallback_candidates(cjk::script_order(cjk::ui_locale()));
  std::vector<std::string> want;
  const std::string listed = run("fc-list --format '%{family[0]}\\n'");
  // Keeps a candidate only if it fills a whole line of the fc-list output, either between two
  // newlines or as the first line. A plain search would let "Noto Sans" match inside "Noto Sans
  // CJK JP".
  for (const std::string& c : candidates)
    if (listed.find("\n" + c + "\n") != std::string::npos || listed.starts_with(c + "\n")) want.push_back(c);
  EXPECT_EQ(db.fallback_families(), want);
  for (const char* f : {"Noto Sans CJK JP", "Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans CJK KR",
                        "WenQuanYi Micro Hei"}) {
    if (listed.find(std::string(f) + "\n") == std::string::npos) BREVANTO_TOOL_MISSING() << f << " is not installed";
    EXPECT_NE(std::ranges::find(db.fallback_families(), f), db.fallback_families().end()) << f;
  }
}

}  // namespace font_db_test
}  // namespace brevanto::text::fonts
