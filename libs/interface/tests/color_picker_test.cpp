// The Color Picker's record: colour text against the Unicode White_Space list, the HSB
// conversions against Python's colorsys, Lab against lcms2's transicc, the gamut warning's
// distance against a numpy formula over transicc's Lab, the web-colour snap, the colour
// model's rules, the openings and every confirmation target with the one command it sends.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/utf8.hpp"
#include "base/json.hpp"
#include "base/testing/python_oracle.hpp"
#include "cms/cmyk_engine.hpp"
#include "color/convert.hpp"
#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/colors/color_picker.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/program/host.hpp"
#include "interface/core/seams.hpp"

namespace brevanto::interface {
namespace color_picker_test {

namespace cp = color_picker_ui;
using cp::Rgb;

// Encodes one code point through the library's own append, so a test can put a single character of
// its choice around or inside a colour text.
std::string utf8(char32_t c) {
  std::string s;
  utf8::append(s, c);
  return s;
}

// The White_Space code points of the Unicode character database's PropList.txt.
std::set<char32_t> white_space_of_proplist() {
  // A list that cannot be opened leaves the stream failed: the loop below does not run and the
  // empty set tells the caller that the data is not installed.
  std::ifstream in("/usr/share/unicode/PropList.txt");
  std::set<char32_t> out;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and plain comment lines hold no semicolon and carry no property.
    const std::size_t semi = line.find(';');
    if (semi == std::string::npos) continue;
    // The name lies between ';' and '#'. Without a '#', find gives npos and the count becomes
    // huge, so substr takes the rest of the line. "0009..000D ; White_Space # Cc" leaves "
    // White_Space ", which the two erases reduce to "White_Space". A name made of spaces alone
    // ends up empty and is passed over.
    std::string property = line.substr(semi + 1, line.find('#', semi) - semi - 1);
    property.erase(0, property.find_first_not_of(' '));
    property.erase(property.find_last_not_of(' ') + 1);
    if (property != "White_Space") continue;
    const std::string range = line.substr(0, line.find_first_of(" ;"));
    const std::size_t dots = range.find("..");
    const char32_t lo = char32_t(std::stoul(range.substr(0, dots), nullptr, 16));
    // A line names either one code point or an inclusive range. "0009..000D" gives lo 9 and hi 13,
    // so five code points go in; a line with "0020" gives lo and hi the same value and adds one.
    const char32_t hi = dots == std::string::npos ? lo : char32_t(std::stoul(range.substr(dots + 2), nullptr, 16));
    for (char32_t c = lo; c <= hi; ++c) out.insert(c);
  }
  return out;
}

TEST(ColorPickerText, TrimsExactlyTheWhiteSpaceOfTheUnicodeDatabase) {
  const std::set<char32_t> ws = white_space_of_proplist();
  if (ws.empty()) BREVANTO_TOOL_MISSING() << "unicode-data (PropList.txt) not installed";
  // The count guards the reading of the list itself. A format that the loop half understands would
  // otherwise give a short set, and the comparison below would blame the picker for it.
  ASSERT_EQ(ws.size(), 25u);
  for (char32_t c = 0; c < 0x110000; ++c) {
    // Surrogates are not characters of their own and have no UTF-8 form, so the comparison leaves
    // them out.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    ASSERT_EQ(cp::is_white_space(c), ws.contains(c)) << std::hex << unsigned(c);
  }
  // 0x80 is 128, hence 128/255 for green. The comparisons below are exact, so parse_hex has to
  // divide the byte by 255 in float just as this line does.
  const Rgb want{1.0f, 128.0f / 255.0f, 0.0f};
  for (char32_t c : ws) {
    const std::string s = utf8(c);
    EXPECT_EQ(cp::parse_hex(s + "#ff8000" + s), want) << std::hex << unsigned(c);
    EXPECT_EQ(cp::parse_hex(s + s + "FF8000"), want) << std::hex << unsigned(c);
    // White space is trimmed at the ends alone; between the digits it makes the text invalid.
    EXPECT_EQ(cp::parse_hex("#ff" + s + "8000"), std::nullopt) << std::hex << unsigned(c);
  }
  // Neighbours that are not White_Space stay and make the text invalid.
  for (char32_t c : {char32_t(0x200B), char32_t(0x180E), char32_t(0xFEFF), char32_t(0x08), char32_t(0x1F)})
    EXPECT_EQ(cp::parse_hex(utf8(c) + "#ff8000"), std::nullopt) << std::hex << unsigned(c);
}

TEST(ColorPickerText, ParsesAndFormatsByTheTable) {
  // An empty `bytes` means that the text has to be refused; otherwise it holds the three channels
  // as 0 to 255.
  struct Case {
    const char* text;
    std::optional<std::array<int, 3>> bytes;
  };
  // Several leading '#' are dropped, but a space after one is not. "+f8000" would pass a number
  // parser that takes a sign. The last text is six bytes long without being six hex digits, so a
  // length check is not enough; its literal is split because "abcd" would otherwise be read as
  // part of the \x escape.
  const Case cases[] = {
      {"  #FF8000 ", std::array{255, 128, 0}}, {"##ff8000", std::array{255, 128, 0}}, {"ff8000", std::array{255, 128, 0}},
      {"# ff8000", std::nullopt},             {"ff800", std::nullopt},             {"ff80000", std::nullopt},
      {"fg8000", std::nullopt},               {"+f8000", std::nullopt},            {"", std::nullopt},
      {"#", std::nullopt},                    {"#0a0B0c", std::array{10, 11, 12}}, {"\xc3\xa9" "abcd", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Rgb> got = cp::parse_hex(c.text);
    // Once both sides agree on having a value, `got` alone decides whether the expected bytes may
    // be dereferenced.
    ASSERT_EQ(got.has_value(), c.bytes.has_value()) << c.text;
    if (got)
      for (int i = 0; i < 3; ++i) EXPECT_EQ((*got)[i], float((*c.bytes)[i]) / 255.0f) << c.text;
  }
  // 0.5 * 255 is 127.5 and rounds up to 128, which is 80 in hex; 1.2 and -0.1 are limited to ff
  // and 00.
  EXPECT_EQ(cp::hex({0.5f, 1.2f, -0.1f}), "#80ff00");
  // A channel that is not a number is written as 00 and leaves the other two as they are.
  EXPECT_EQ(cp::hex({NAN, 1.0f, 0.0f}), "#00ff00");
  // Formatting and parsing again gives back the exact float for each of the 256 byte values, shown
  // here on the red channel.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(cp::parse_hex(cp::hex({b / 255.0f, 0, 0})).value()[0], b / 255.0f);
}

// Python's colorsys on the 33 x 33 x 33 grid of i / 32: RGB to HSV and back.
TEST(ColorPickerModel, HsbEqualsColorsysOnTheGrid) {
  // The script nests r, g and b in the same order as the loops that read its output, so the lines
  // need no index. Each grid triple is used twice, once as RGB and once as HSV. Nine decimals keep
  // the printing error far below the 1e-6 allowed at the end.
  const std::string code = R"PY(
import colorsys
n = 33
for r in range(n):
    for g in range(n):
        for b in range(n):
            h, s, v = colorsys.rgb_to_hsv(r / 32, g / 32, b / 32)
            x, y, z = colorsys.hsv_to_rgb(r / 32, g / 32, b / 32)
            print("%.9f %.9f %.9f %.9f %.9f %.9f" % (h, s, v, x, y, z))
)PY";
  const testing::ToolRun run = testing::python_code_oracle(code, {});
  if (run.status != 0) BREVANTO_TOOL_MISSING() << "python3 not available";
  std::istringstream in(run.out);
  // The largest error over both directions is collected and judged once after the loops, so a
  // systematic fault gives one message instead of thousands.
  double worst = 0.0;
  for (int r = 0; r < 33; ++r)
    for (int g = 0; g < 33; ++g)
      for (int b = 0; b < 33; ++b) {
        double h, s, v, x, y, z;
        ASSERT_TRUE(in >> h >> s >> v >> x >> y >> z);
        const auto hsb = cp::rgb_to_hsb({r / 32.0f, g / 32.0f, b / 32.0f});
        // The picker counts hue in degrees and colorsys in turns, so one of them has to be scaled
        // first.
        double dh = std::fabs(hsb[0] / 360.0 - h);
        // Hues of 0.999 and 0.001 differ by 0.998 as numbers, but by 0.002 the short way round.
        dh = std::min(dh, 1.0 - dh);  // hue is a circle
        worst = std::max({worst, dh, std::fabs(hsb[1] - s), std::fabs(hsb[2] - v)});
        EXPECT_GE(hsb[0], 0.0f);
        // The upper end is excluded: a full turn has to come back as 0, so that one hue has one
        // number.
        EXPECT_LT(hsb[0], 360.0f);
        // At r = 32 the hue passed is 360. colorsys reduces its sector modulo 6 and treats that as
        // 0, so hsb_to_rgb has to wrap as well to agree.
        const Rgb back = cp::hsb_to_rgb(r / 32.0f * 360.0f, g / 32.0f, b / 32.0f);
        worst = std::max({worst, std::fabs(back[0] - x), std::fabs(back[1] - y), std::fabs(back[2] - z)});
      }
  EXPECT_LE(worst, 1e-6);
}

TEST(ColorPickerModel, OpeningStoresTheHsbOfTheColour) {
  struct Case {
    Rgb rgb;
    std::array<double, 3> hsv;
  };
  // Black and grey have no hue, and black has no saturation either; the expected value for both is
  // 0 instead of something left over from a division by zero.
  const Case cases[] = {{{1, 0, 0}, {0, 1, 1}}, {{0, 0, 0}, {0, 0, 0}}, {{0.5f, 0.5f, 0.5f}, {0, 0, 0.5}}, {{0, 0, 1}, {240, 1, 1}}};
  for (const Case& c : cases) {
    const json::Object f = cp::initial_fields("foreground", "T", c.rgb);
    const json::Array& a = *f.at("__hsv").if_array();
    ASSERT_EQ(a.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i].if_number()->as_f64(), c.hsv[i], 1e-7);
    EXPECT_EQ(f.at("__mode"), json::Value("h"));
    EXPECT_EQ(f.at("__webOnly"), json::Value(false));
    // A picker opens with its original colour equal to the current one.
    EXPECT_EQ(f.at("color"), f.at("__orig"));
    // The exact count makes a field added to or dropped from initial_fields show up here.
    EXPECT_EQ(f.size(), 7u);
  }
}

// Runs lcms2's command-line tool on lines of text and returns all numbers it prints, in order. A
// missing tool and a failed run both give nullopt, which the callers report as a missing tool, not
// as a wrong colour.
std::optional<std::vector<double>> transicc(const std::string& args, const std::string& input) {
  const testing::ToolRun which = testing::run_tool({"/bin/sh", "-c", "command -v transicc"}, {.errors = testing::ToolErrors::Discarded});
  if (which.status != 0) return std::nullopt;
  const std::string path = (brevanto::testing::process_temp_dir() / "color_picker_transicc.txt").string();
  // The stream is a temporary, so it is closed and flushed at the end of this statement, before
  // the shell below opens the file.
  std::ofstream(path) << input;
  const testing::ToolRun run = testing::run_tool({"/bin/sh", "-c", "transicc " + args + " -n < '" + path + "'"},
                                                 {.errors = testing::ToolErrors::Discarded});
  if (run.status != 0) return std::nullopt;
  std::vector<double> out;
  std::istringstream in(run.out);
  double d;
  while (in >> d) out.push_back(d);
  return out;
}

TEST(ColorPickerModel, LabOfTheRecordEqualsTransicc) {
  std::string input;
  std::vector<Rgb> grid;
  // Six values of red, six of green and sixteen of blue give 576 colours. The steps 51 and 17 both
  // divide 255, so each grid value is a whole byte and the hex text below loses nothing.
  for (int r = 0; r <= 255; r += 51)
    for (int g = 0; g <= 255; g += 51)
      for (int b = 0; b <= 255; b += 17) {
        grid.push_back({r / 255.0f, g / 255.0f, b / 255.0f});
        input += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + "\n";
      }
  // -t1 selects the relative colorimetric intent, which maps the white of sRGB to Lab white.
  const auto lab = transicc("-t1 -c0 -i'*sRGB' -o'*Lab'", input);
  if (!lab) BREVANTO_TOOL_MISSING() << "transicc (liblcms2-utils) not installed";
  // Three numbers are needed for each colour; a short or noisy output has to stop here, before it
  // is indexed.
  ASSERT_EQ(lab->size(), grid.size() * 3);
  for (std::size_t i = 0; i < grid.size(); ++i) {
    // The record carries the hex text alone, so `current` has to derive Lab from the colour and
    // cannot return stored values.
    json::Object f{{"color", cp::hex(grid[i])}};
    const cp::PickerColor c = cp::current(f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.lab[k], (*lab)[3 * i + k], 0.5) << cp::hex(grid[i]);
  }
}

// The gamut warning through the program's CMYK engine: its distance equals CIE76 computed
// by numpy from transicc's Lab of the colour and of its round trip; the warning shows only
// above 3.
TEST(ColorPickerModel, GamutDistanceEqualsCie76OfTransiccLab) {
  // The setter returns the engine that was in place before. It is put back at the end and also
  // when a tool turns out to be missing, because tests that follow in the same process would
  // otherwise run on this engine.
  const CmykEngine* previous = set_cmyk_engine(&cmyk_engine::engine());
  // `grid` holds a colour and `back`, at the same index, what is left of it after the trip through
  // CMYK.
  std::vector<Rgb> grid, back;
  std::string input;
  auto line = [&](Rgb c) {
    char buf[96];
    // The round trip does not land on whole bytes, so six decimals are kept on the 0 to 255 scale.
    // Three such numbers take at most 33 characters with their separators, well inside the buffer.
    std::snprintf(buf, sizeof buf, "%.6f %.6f %.6f\n", c[0] * 255.0, c[1] * 255.0, c[2] * 255.0);
    input += buf;
  };
  for (int r = 0; r <= 255; r += 51)
    for (int g = 0; g <= 255; g += 51)
      for (int b = 0; b <= 255; b += 51) {
        const Rgb c{r / 255.0f, g / 255.0f, b / 255.0f};
        const auto k = rgb_to_cmyk(c[0], c[1], c[2]);
        Rgb rt = cmyk_to_rgb(k[0], k[1], k[2], k[3]);
        // The trip back to RGB may leave the range by a little. The clamped value is also what
        // out_of_gamut has to offer as its nearest colour, compared exactly further down.
        for (float& v : rt) v = std::clamp(v, 0.0f, 1.0f);
        grid.push_back(c);
        back.push_back(rt);
        // The two lines of a pair have to stay next to each other: the numpy script reshapes the
        // Lab values into (pair, colour or round trip, channel).
        line(c);
        line(rt);
      }
  const auto lab = transicc("-t1 -c0 -i'*sRGB' -o'*Lab'", input);
  if (!lab) {
    set_cmyk_engine(previous);
    BREVANTO_TOOL_MISSING() << "transicc (liblcms2-utils) not installed";
  }
  std::string numbers;
  for (double v : *lab) numbers += std::to_string(v) + " ";
  // CIE76 is the straight distance in Lab: (50, 0, 0) and (50, 3, 4) are 5 apart. Computing it
  // outside the program keeps the picker's own formula out of the expected value.
  const testing::ToolRun de = testing::python_code_oracle(
      "import sys, numpy as np\n"
      "a = np.array([float(x) for x in sys.argv[1].split()]).reshape(-1, 2, 3)\n"
      "for d in np.sqrt(((a[:, 0] - a[:, 1]) ** 2).sum(axis=1)): print('%.6f' % d)\n",
      {numbers});
  if (de.status != 0) {
    set_cmyk_engine(previous);
    BREVANTO_TOOL_MISSING() << "numpy not available";
  }
  std::istringstream in(de.out);
  int out_count = 0;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    double d = 0;
    ASSERT_TRUE(in >> d);
    const float ours = cp::gamut_distance(grid[i]);
    EXPECT_NEAR(ours, d, 0.1) << cp::hex(grid[i]);
    // The warning is tied to the distance the picker itself reports. A value that differs slightly
    // from numpy's near 3 therefore cannot make this comparison fail.
    EXPECT_EQ(cp::out_of_gamut(grid[i]).has_value(), ours > 3.0f) << cp::hex(grid[i]);
    if (const auto near = cp::out_of_gamut(grid[i])) {
      ++out_count;
      EXPECT_EQ(*near, back[i]);
    }
  }
  // Without at least one colour outside the gamut, the check of the nearest colour above would
  // pass without having run.
  EXPECT_GT(out_count, 0) << "saturated RGB colours lie outside the coated CMYK gamut";
  // The limit itself still counts as inside; the very next float above it does not.
  EXPECT_FALSE(cp::beyond_gamut(3.0f));
  EXPECT_TRUE(cp::beyond_gamut(std::nextafter(3.0f, 4.0f)));
  set_cmyk_engine(previous);
}

TEST(ColorPickerModel, WebColoursAreFixedPointsOfTheSnap) {
  // The six web steps are multiples of 51, so the loops go through all 216 web colours.
  const int steps[] = {0x00, 0x33, 0x66, 0x99, 0xcc, 0xff};
  for (int r : steps)
    for (int g : steps)
      for (int b : steps) {
        const Rgb c{r / 255.0f, g / 255.0f, b / 255.0f};
        EXPECT_EQ(cp::not_web_safe(c), std::nullopt);
        // With Only Web Colors on, set_rgb snaps what it is given; a colour already on the grid
        // has to come out with the same hex text.
        json::Object f{{"__webOnly", true}};
        cp::set_rgb(f, c);
        EXPECT_EQ(f.at("color"), json::Value(cp::hex(c)));
      }
  // Blue 0x98 lies one below the step 0x99, so the colour is reported as off the grid and the snap
  // moves that channel alone.
  const auto near = cp::not_web_safe({0x33 / 255.0f, 0x66 / 255.0f, 0x98 / 255.0f});
  ASSERT_TRUE(near);
  EXPECT_EQ(cp::hex(*near), "#336699");
}

TEST(ColorPickerModel, StoredModelValuesCountWhileTheyGiveTheSameColour) {
  json::Object f;
  // A grey has no hue that could be read back from its RGB. The hue of 200 survives because the
  // HSB values are stored beside the colour and still give #808080.
  cp::ModelValues grey = cp::ModelValues::hsb(200, 0, 0.5f);
  cp::set_rgb(f, cp::hsb_to_rgb(200, 0, 0.5f), grey);
  EXPECT_EQ(f.at("color"), json::Value("#808080"));
  EXPECT_FLOAT_EQ(cp::current(f).hsb[0], 200.0f);
  // Setting a colour without model values removes the stored ones, which would describe the
  // previous colour.
  cp::set_rgb(f, {0.6f, 0.5f, 0.5f});
  EXPECT_FALSE(f.contains("__hsv"));
  // The stored HSB describes red while the colour is green. The colour wins, and hue 120 is
  // derived from it.
  json::Object g{{"color", "#00ff00"}, {"__hsv", json::Array{0, 1, 1}}};
  EXPECT_EQ(cp::current(g).hsb, (std::array<float, 3>{120, 1, 1}));
  // Lab typed exactly stays while the colour it gave stands.
  json::Object l;
  // Going through the hex text would round Lab away from the typed 50, 0, 0, so the values handed
  // in are kept as they are.
  cp::ModelValues lab = cp::ModelValues::lab(50, 0, 0);
  const Rgb grey50 = lab_to_srgb(50, 0, 0);
  cp::set_rgb(l, grey50, lab);
  EXPECT_EQ(cp::current(l).lab, (std::array<float, 3>{50, 0, 0}));
  cp::set_rgb(l, *cp::parse_hex("123456"));
  EXPECT_FALSE(l.contains("__lab"));
  // Only Web Colors snaps and drops the model values.
  json::Object w{{"__webOnly", true}};
  // 0.5 lies halfway between 0x66 and 0x99 and goes up to 0x99; 0.25 is nearest to 0x33 and 0.75
  // to 0xcc. The snapped colour is no longer the one the HSB values describe, so they must not be
  // stored beside it.
  cp::ModelValues h = cp::ModelValues::hsb(1, 2, 3);
  cp::set_rgb(w, {0.5f, 0.25f, 0.75f}, h);
  EXPECT_EQ(w.at("color"), json::Value("#9933cc"));
  EXPECT_FALSE(w.contains("__hsv") || w.contains("__lab") || w.contains("__cmyk"));
  // The caller's own object is cleared too, so it cannot be used again with a colour it does not
  // match.
  EXPECT_EQ(h.kind, cp::ModelValues::Kind::None);
  // No colour at all: black.
  const cp::PickerColor none = cp::current(json::Object{});
  EXPECT_EQ(none.rgb, (Rgb{0, 0, 0}));
  EXPECT_EQ(none.hsb, (std::array<float, 3>{0, 0, 0}));
}

TEST(ColorPickerModel, FieldAndSliderByChannel) {
  // Top-right of the "h" field is the slider's pure hue; the bottom edge is black.
  EXPECT_EQ(cp::hex(cp::field_color("h", 120.0f / 360.0f, 1, 0)), "#00ff00");
  for (float x : {0.0f, 0.3f, 1.0f}) EXPECT_EQ(cp::hex(cp::field_color("h", 0.7f, x, 1)), "#000000");
  // Hue is a circle: both ends of its slider show the same colour.
  EXPECT_EQ(cp::hex(cp::slider_color("h", {}, {}, {}, 1)), cp::hex(cp::slider_color("h", {}, {}, {}, 0)));
  // An unknown mode behaves as "h": saturation 0.25 runs across, brightness 0.5 runs down from the
  // top as 1 - 0.5, and the slider stands at 90 / 360 = 0.25.
  EXPECT_EQ(cp::locate("nonsense", {90, 0.25f, 0.5f}, {}, {}), (std::array<float, 3>{0.25f, 0.5f, 0.25f}));
  // In mode "r" blue runs across and green upwards, so the marker lies at 0.3 and 1 - 0.2 = 0.8,
  // while the slider holds red.
  EXPECT_EQ(cp::locate("r", {}, {0.1f, 0.2f, 0.3f}, {}), (std::array<float, 3>{0.3f, 0.8f, 0.1f}));
}

// ---- Openings and targets -------------------------------------------------------------

// The application with a recorder of every command sent on the road.
struct Rig {
  std::unique_ptr<BrevantoApp> app;
  std::vector<std::pair<std::string, json::Value>> sent;
  // The recording function keeps a pointer to this Rig, so the object has to stay where it was
  // built; copying or moving it would leave the seam writing to the old one.
  Rig() {
    Seams seams;
    seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), p);
      // nullopt means "not intercepted": the command is noted and then runs as usual, so the tests
      // see its effect as well.
      return std::nullopt;
    };
    app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
    app->background_jobs = false;
  }
  void new_document() {
    ASSERT_TRUE(app->run("file.new", json::Object{{"width", 8}, {"height", 8}, {"name", "a"}}));
    // "file.new" passes the recorder too, so the list is emptied to hold just what the test itself
    // sends.
    sent.clear();
  }
  // Needs at least one open dialog, and has to be asked again after a dialog is opened or closed.
  const Dialog& top() const { return app->ui.dialogs.back(); }
};

TEST(ColorPickerOpen, OpeningsByTheTable) {
  Rig rig;
  rig.app->session->tool.foreground = {1, 0, 0, 1};
  rig.app->session->tool.background = {0, 0, 1, 1};
  // Target names are case-sensitive. "Background" with a capital is stored as given but gets the
  // foreground's title and colour; the lower-case name below is the one that means the background.
  cp::open(*rig.app, "Background");
  EXPECT_EQ(rig.top().fields.at("__label"), json::Value("Color Picker (Foreground Color)"));
  EXPECT_EQ(rig.top().fields.at("__colorPicker"), json::Value("Background"));
  EXPECT_EQ(rig.top().fields.at("color"), json::Value("#ff0000"));
  cp::open(*rig.app, "background");
  EXPECT_EQ(rig.top().fields.at("__label"), json::Value("Color Picker (Background Color)"));
  EXPECT_EQ(rig.top().fields.at("color"), json::Value("#0000ff"));
  // A command picker keeps the parameters it was given, to be sent with the chosen colour on OK.
  // The returned id is that of the dialog now on top.
  const std::uint64_t cmd = cp::open_for_command(*rig.app, "Color Picker (Solid Color)", {0, 1, 0}, "x.y", json::Object{{"a", 1}});
  EXPECT_EQ(rig.top().id, cmd);
  EXPECT_EQ(rig.top().fields.at("__colorPicker"), json::Value("command"));
  EXPECT_EQ(rig.top().fields.at("__params"), json::Value(json::Object{{"a", 1}}));
}

TEST(ColorPickerOpen, RequestsBecomePickersOnTheirField) {
  // An empty `field` means that the request must open nothing.
  struct Case {
    json::Value request;
    json::Object fields;
    std::optional<std::string> field, title, color;
  };
  const json::Object stroke{{"stroke", json::Object{{"color", "#102030"}}}, {"color", "#abcdef"}};
  // A text request is a title for the field "color". An object needs a title as well, and a field
  // beginning with '/' is a path into the dialog's fields: "/stroke/color" finds #102030. A path
  // that ends on an object, or on nothing, starts the picker at black. An object without a title
  // and a number open no picker.
  const Case cases[] = {
      {json::Value("Stroke"), stroke, "color", "Stroke", "#abcdef"},
      {json::Object{{"title", "Pick"}, {"field", "/stroke/color"}}, stroke, "/stroke/color", "Pick", "#102030"},
      {json::Object{{"title", "Pick"}, {"field", "/stroke"}}, stroke, "/stroke", "Pick", "#000000"},
      {json::Object{{"title", "Pick"}, {"field", "/stroke/color"}}, json::Object{}, "/stroke/color", "Pick", "#000000"},
      {json::Object{{"field", "color"}}, stroke, std::nullopt, std::nullopt, std::nullopt},
      {json::Value(3), stroke, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Rig rig;
    json::Object f = c.fields;
    f.insert_or_assign("__pickColor", c.request);
    const std::uint64_t id = rig.app->ui.open_dialog(DialogKind::Command, f);
    cp::open_requested(*rig.app, id);
    // The request is taken off the dialog whether it was honoured or not, so the same one is not
    // handled again at the next call.
    EXPECT_FALSE(rig.app->ui.dialogs.front().fields.contains("__pickColor"));
    if (!c.field) {
      EXPECT_EQ(rig.app->ui.dialogs.size(), 1u);
      continue;
    }
    ASSERT_EQ(rig.app->ui.dialogs.size(), 2u);
    const json::Object& p = rig.top().fields;
    EXPECT_EQ(p.at("__field"), json::Value(*c.field));
    EXPECT_EQ(p.at("__label"), json::Value(*c.title));
    EXPECT_EQ(p.at("color"), json::Value(*c.color));
    EXPECT_EQ(p.at("__orig"), json::Value(*c.color));
    // The picker refers to its dialog by id, which still works out correctly after other dialogs
    // open or close.
    EXPECT_TRUE(dialogs::names_dialog(&p.at("__dialog"), id));
  }
}

// A canvas press samples into the picker on top, and only then.
TEST(ColorPickerOpen, CanvasSamplesGoToThePickerOnTop) {
  Rig rig;
  // Counts how often the canvas is really read: sampling costs work and must not happen when no
  // picker would take the result.
  int asked = 0;
  auto sample = [&]() -> std::optional<Rgb> {
    ++asked;
    return Rgb{1.0f, 0.5f, 0.0f};
  };
  EXPECT_FALSE(cp::sample_into_top(*rig.app, sample));
  cp::open(*rig.app, "foreground");
  EXPECT_TRUE(cp::sample_into_top(*rig.app, sample));
  EXPECT_EQ(rig.top().fields.at("color"), json::Value("#ff8000"));
  // The sampled colour has no model values of its own, so the HSB stored at opening goes.
  EXPECT_FALSE(rig.top().fields.contains("__hsv"));
  // A press that finds no colour is not taken and leaves the picker as it was.
  EXPECT_FALSE(cp::sample_into_top(*rig.app, [&]() -> std::optional<Rgb> { ++asked; return std::nullopt; }));
  EXPECT_EQ(rig.top().fields.at("color"), json::Value("#ff8000"));
  (void)rig.app->ui.open_dialog(DialogKind::Command, json::Object{{"__fill", true}});
  EXPECT_FALSE(cp::sample_into_top(*rig.app, sample));
  // Two calls reached the sampler, both with a picker on top. The first call, without a dialog,
  // and the last, with another dialog above, did not.
  EXPECT_EQ(asked, 2);
}

// Each target sends exactly its one command (or none), and a failed check changes nothing.
TEST(ColorPickerConfirm, EachTargetSendsExactlyItsCommand) {
  struct Case {
    const char* name;
    json::Object fields;
    std::vector<std::string> commands;
    std::optional<std::string> error;
  };
  // A missing target counts as the foreground, and a "field" picker that carries a "__command"
  // acts as a command picker. The rows with an empty command list are the refusals: a colour that
  // does not parse, a target that is absent or gone, no open document.
  const Case cases[] = {
      {"foreground", {{"__colorPicker", "foreground"}, {"color", "#ff8000"}}, {"tools.setColors"}, std::nullopt},
      {"missing target", {{"color", "#ff8000"}}, {"tools.setColors"}, std::nullopt},
      {"background", {{"__colorPicker", "background"}, {"color", "#0000ff"}}, {"tools.setColors"}, std::nullopt},
      {"command", {{"__colorPicker", "field"}, {"__command", "tools.setColors"}, {"__params", json::Object{}}, {"color", "#010203"}},
       {"tools.setColors"}, "unknown field `color`, expected one of `foreground`, `background`"},
      {"pasteboard", {{"__colorPicker", "pasteboard"}, {"color", "#102030"}}, {"prefs.set"}, std::nullopt},
      {"crop shield", {{"__colorPicker", "cropShield"}, {"color", "#12"}}, {}, "not a colour: #12"},
      {"field without dialog", {{"__colorPicker", "field"}, {"__field", "color"}, {"color", "#102030"}}, {},
       "the Color Picker has no field to set"},
      {"field of a closed dialog",
       {{"__colorPicker", "field"}, {"__field", "color"}, {"__dialog", 999}, {"color", "#102030"}}, {},
       "the dialog this colour was for is closed"},
      {"solid colour without target", {{"__colorPicker", "command"}, {"__command", "layer.fill.solidColor.set"}}, {},
       "missing Solid Color target"},
      {"solid colour without document",
       {{"__colorPicker", "command"}, {"__command", "layer.fill.solidColor.set"}, {"__params", json::Object{{"document", 1}}}}, {},
       "no document open"},
      {"layer style", {{"__layerStyleColor", json::Object{}}, {"color", "#102030"}}, {},
       "invalid Layer Style color target"},
  };
  for (const Case& c : cases) {
    // A new application for each row keeps colours and recorded commands of one target out of the
    // next.
    Rig rig;
    const Rgba fg = rig.app->session->tool.foreground;
    const CommandResult r = cp::confirm(*rig.app, c.fields);
    std::vector<std::string> ids;
    for (const auto& [id, p] : rig.sent) ids.push_back(id);
    EXPECT_EQ(ids, c.commands) << c.name;
    // With an empty command list the refusal came before anything was sent, so it is the picker's
    // own and its exact text counts.
    if (c.error && c.commands.empty()) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), *c.error) << c.name;
    }
    if (!c.error) EXPECT_TRUE(r) << c.name << ": " << (r ? "" : r.error());
    if (std::string(c.name) == "foreground") {
      EXPECT_EQ(rig.app->session->tool.foreground[0], 1.0f);
      EXPECT_NEAR(rig.app->session->tool.foreground[1], 128.0f / 255.0f, 1e-6);
      EXPECT_EQ(rig.sent[0].second, json::Value(json::Object{{"foreground", "#ff8000"}}));
    } else if (std::string(c.name) == "missing target") {
      EXPECT_EQ(rig.sent[0].second, json::Value(json::Object{{"foreground", "#ff8000"}}));
    } else if (c.commands.empty()) {
      // A row that sends nothing must also leave the foreground colour untouched.
      EXPECT_EQ(rig.app->session->tool.foreground, fg) << c.name;
    }
  }
}

TEST(ColorPickerConfirm, DialogFieldTargetSetsTheRequestingField) {
  Rig rig;
  // The host has a "stroke" object without a colour inside, which sets a path to a missing member
  // apart from a plain field name.
  const std::uint64_t host = rig.app->ui.open_dialog(
      DialogKind::Command, json::Object{{"stroke", json::Object{{"width", 3}}}, {"__fill", true}});
  json::Object picker = cp::initial_fields("field", "T", {0, 0, 0});
  picker.insert_or_assign("__dialog", json::Value(host));
  picker.insert_or_assign("__field", "/stroke/color");
  picker.insert_or_assign("color", "#123456");
  CommandResult r = cp::confirm(*rig.app, picker);
  ASSERT_FALSE(r);
  // A path must lead to something that exists and is not created on the way, as the unchanged
  // "stroke" below shows. The plain name "fillColor" is set although the dialog did not have it.
  EXPECT_EQ(r.error(), "the dialog has no such colour");
  EXPECT_EQ(rig.app->ui.dialogs[0].fields.at("stroke"), json::Value(json::Object{{"width", 3}}));
  picker.insert_or_assign("__field", "fillColor");
  r = cp::confirm(*rig.app, picker);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json::Value(json::Object{{"color", "#123456"}}));
  EXPECT_EQ(rig.app->ui.dialogs[0].fields.at("fillColor"), json::Value("#123456"));
  // Writing into a dialog field stays inside the interface; the dialog's own OK is what later
  // sends a command.
  EXPECT_TRUE(rig.sent.empty());
}

TEST(ColorPickerConfirm, SolidColorChecksTheDocumentAndLayer) {
  Rig rig;
  rig.new_document();
  ASSERT_TRUE(rig.app->run("layer.newFillLayer.solidColor", json::Object{{"color", "#ff0000"}}));
  const DocState& st = *rig.app->session->active_state();
  // The new fill layer is the active one, so its id can be read from the state here.
  const std::uint64_t doc = st.doc->id.value, layer = st.active_layer->value;
  rig.sent.clear();
  auto picker = [&](json::Value params, const char* color) {
    json::Object f = cp::initial_fields("command", "Color Picker (Solid Color)", {1, 0, 0});
    f.insert_or_assign("__command", "layer.fill.solidColor.set");
    f.insert_or_assign("__params", std::move(params));
    f.insert_or_assign("color", color);
    return f;
  };
  // The colour is the one the layer already has: the picker answers "unchanged" and sends nothing,
  // so OK without a change adds no undo step.
  CommandResult r = cp::confirm(*rig.app, picker(json::Object{{"document", doc}, {"layer", layer}}, "#ff0000"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json::Value(json::Object{{"layer", layer}, {"unchanged", true}}));
  // The four calls fail or pass one check after the other: the document has to be the active one,
  // a layer has to be named, and it has to exist. Adding 1000 gives ids that are not in use in
  // this session.
  r = cp::confirm(*rig.app, picker(json::Object{{"document", doc + 1000}, {"layer", layer}}, "#00ff00"));
  EXPECT_EQ(r.error(), "the target document is no longer active");
  r = cp::confirm(*rig.app, picker(json::Object{{"document", doc}}, "#00ff00"));
  EXPECT_EQ(r.error(), "missing Solid Color layer");
  r = cp::confirm(*rig.app, picker(json::Object{{"document", doc}, {"layer", layer + 1000}}, "#00ff00"));
  EXPECT_EQ(r.error(), "the target Solid Color Fill layer no longer exists");
  EXPECT_TRUE(rig.sent.empty());
  (void)cp::confirm(*rig.app, picker(json::Object{{"document", doc}, {"layer", layer}}, "#00ff00"));
  ASSERT_EQ(rig.sent.size(), 1u);
  EXPECT_EQ(rig.sent[0].first, "layer.fill.solidColor.set");
  // The colour is merged into the stored parameters, so the command names its document and layer
  // explicitly instead of relying on what is active.
  EXPECT_EQ(rig.sent[0].second, json::Value(json::Object{{"color", "#00ff00"}, {"document", doc}, {"layer", layer}}));
}

}  // namespace color_picker_test
}  // namespace brevanto::interface
