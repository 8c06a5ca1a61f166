// The proof simulations: the colour-blindness and legacy-RGB mappings against numpy
// evaluating the same formulas, the display table over an sRGB document on an sRGB
// monitor, the plate kinds' need of a CMYK proof profile, the 32-bit preview's exposure
// and gamma, the Proof Setup presets and WIA Support.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "edit_checks.hpp"
#include "engine/commands/proof/proof_sim.hpp"
#include "engine/model/color_state.hpp"
#include "engine/model/profile_names.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace proof_sim_test {


// Checks the proof simulations at two levels. The mapping functions are compared with rows printed
// by a Python child process and with literal figures, while the other tests run view commands on a
// Session and then rebuild the display table from the colour state those commands changed. That
// state is shared through s.color and kept per document, so the order of commands inside a test
// matters: later checks build on the proof kind, profile and preview options left by earlier ones.
// The script reads one colour per line and prints nine numbers: protanopia, deuteranopia, then the
// legacy mapping.
constexpr const char* kNumpy = R"PY(
import sys
import numpy as np
f = np.float32
def dec(v): return np.where(v <= f(0.04045), v / f(12.92), ((v + f(0.055)) / f(1.055)) ** f(2.4)).astype(f)
def enc(y): return np.where(y <= f(0.0031308), f(12.92) * y, f(1.055) * y ** f(0.41666666) - f(0.055)).astype(f)
rgb = np.array([[float(x) for x in line.split()] for line in sys.stdin if line.strip()], dtype=f)
c = dec(rgb) * f(0.992052) + f(0.003974)
R, G, B = c[:, 0], c[:, 1], c[:, 2]
L = f(17.8824) * R + f(43.5161) * G + f(4.11935) * B
M = f(3.45565) * R + f(27.1554) * G + f(3.86714) * B
S = f(0.0299566) * R + f(0.184309) * G + f(1.46709) * B
def back(l, m):
    r = f(0.08094445) * l - f(0.13050441) * m + f(0.11672107) * S
    g = f(-0.010248533) * l + f(0.05401933) * m - f(0.11361471) * S
    b = f(-0.0003652970) * l - f(0.0041216146) * m + f(0.6935114) * S
    return enc(np.clip(np.stack([r, g, b], 1), f(0), f(1)))
prot = back(f(2.02344) * M - f(2.52581) * S, M)
deut = back(L, f(0.494207) * L + f(1.24827) * S)
mac = enc(np.clip(np.maximum(rgb, f(0)) ** f(1.8), f(0), f(1)))
for row in np.concatenate([prot, deut, mac], 1):
    print(" ".join("%.7f" % v for v in row))
)PY";

TEST(ProofSim, MappingsMatchNumpy) {
  if (!std::filesystem::exists("/usr/bin/python3")) BREVANTO_TOOL_MISSING() << "python3 is not installed";
  std::vector<std::array<float, 3>> colours{{1, 1, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5f, 0.5f, 0.5f}};
  // The factors are not multiples of the prime 101, so each channel runs through 40 different
  // hundredths in its own order. For i = 3 the remainders are 10, 58 and 11, giving the colour
  // (0.10, 0.58, 0.11).
  for (int i = 0; i < 40; ++i)
    colours.push_back({static_cast<float>((i * 37) % 101) / 100.0f, static_cast<float>((i * 53) % 101) / 100.0f,
                       static_cast<float>((i * 71) % 101) / 100.0f});
  testing::TempDir tmp("brevanto-proof");
  const std::filesystem::path script = tmp.path / "sim.py", input = tmp.path / "in.txt";
  // The stream is a temporary, so the script is flushed and closed at the end of this statement,
  // before Python opens it.
  std::ofstream(script) << kNumpy;
  {
    // The enclosing braces close this stream before the tool starts; otherwise the last rows could
    // still sit in the buffer and the script would read too few.
    std::ofstream in(input);
    for (const auto& c : colours) in << c[0] << " " << c[1] << " " << c[2] << "\n";
  }
  testing::ToolSetup setup;
  setup.input = input;
  const testing::ToolRun r = testing::run_tool({"/usr/bin/python3", script.string()}, setup);
  ASSERT_EQ(r.status, 0) << r.out;
  std::istringstream rows(r.out);
  for (const auto& c : colours) {
    // The output carries no labels, so rows must be read in the order the colours were written.
    // Indexes 0 to 2 are protanopia, 3 to 5 deuteranopia and 6 to 8 the legacy mapping.
    float want[9];
    for (float& v : want) rows >> v;
    const auto p = proof_sim::dichromat(c, true), d = proof_sim::dichromat(c, false), m = proof_sim::legacy_mac(c);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(p[k], want[k], 1e-3) << c[0] << " " << c[1] << " " << c[2];
      EXPECT_NEAR(d[k], want[3 + k], 1e-3);
      EXPECT_NEAR(m[k], want[6 + k], 1e-3);
    }
  }
  // The simulation's fixed figures for white and pure red, to three decimals.
  const auto white = proof_sim::dichromat({1, 1, 1}, true), red = proof_sim::dichromat({1, 0, 0}, true);
  // White does not come back as 1 because the linear value is first squeezed to 0.992052 +
  // 0.003974 = 0.996026, which encodes to about 0.998.
  for (float v : white) EXPECT_NEAR(v, 0.998f, 1e-3);
  EXPECT_NEAR(red[0], 0.374f, 1e-3);
  EXPECT_NEAR(red[1], 0.374f, 1e-3);
  EXPECT_NEAR(red[2], 0.086f, 1e-3);
  const auto red_d = proof_sim::dichromat({1, 0, 0}, false), green = proof_sim::dichromat({0, 1, 0}, true);
  EXPECT_NEAR(red_d[0], 0.579f, 1e-3);
  // The blue sum comes out slightly negative here, about -0.018, and is clipped to 0 before
  // encoding.
  EXPECT_NEAR(red_d[2], 0.0f, 1e-3);
  EXPECT_NEAR(green[0], 0.947f, 1e-3);
  // The same squeeze lifts black to 0.003974 in linear light, which encodes to about 0.050.
  EXPECT_NEAR(proof_sim::dichromat({0, 0, 0}, true)[0], 0.050f, 1e-3);
  // 0.5 to the power 1.8 is about 0.287, and the sRGB encoding of that is 0.572.
  EXPECT_NEAR(proof_sim::legacy_mac({0.5f, 0.5f, 0.5f})[0], 0.572f, 1e-3);
}

TEST(ProofSim, TheDisplayTableShowsTheSimulation) {
  Session s;
  s.add_document(Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8));
  const Document& doc = *s.docs[0].doc;
  // Two things are told apart here: the call succeeds, but with no proof set up the table inside
  // the result is absent.
  auto none = proof_sim::display_lut_with(*s.color, doc, 5, true, std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto set = s.execute("view.proofSetup.colorBlindnessProtanopia", json::Value());
  ASSERT_TRUE(set) << set.error().message();
  EXPECT_EQ(*set->find("proof")->if_string(), "colorBlindnessProtanopia");
  EXPECT_TRUE(*set->find("proofColors")->if_bool());
  for (std::size_t grid : {0u, 1u, 3u}) {
    auto lut = proof_sim::display_lut_with(*s.color, doc, grid, true, std::nullopt);
    ASSERT_TRUE(lut) << lut.error().message();
    ASSERT_TRUE(*lut);
    // Grid sizes below 2 are raised to 2, so 0 and 1 both give 8 entries, while 3 gives 27.
    const std::size_t n = std::max<std::size_t>(grid, 2);
    ASSERT_EQ((*lut)->size(), n * n * n);
    // Entry (n-1, 0, 0) is pure red: red fastest; sRGB to the sRGB monitor keeps values.
    const auto& e = (**lut)[n - 1];
    EXPECT_NEAR(e[0], 0.374f, 2e-3);
    EXPECT_NEAR(e[2], 0.086f, 2e-3);
    EXPECT_EQ(e[3], 1.0f);
  }
  // A plate over a proof profile that is not four-colour.
  color_cmds::ProofView& view = s.color->proof_mut(doc.id);
  // Plates count from 0 in the order C, M, Y, K, so 3 is black. The view is edited directly
  // because the plate command would bring in the working CMYK profile and the mismatch could not
  // arise.
  view.kind = {color_cmds::ProofKind::Kind::Plate, 3};
  view.profile = color_cmds::builtin_profile("srgb");
  auto plate = proof_sim::display_lut_with(*s.color, doc, 2, true, std::nullopt);
  ASSERT_FALSE(plate);
  EXPECT_EQ(plate.error().message(), "plate previews need a CMYK proof profile");
  // The black plate with the working CMYK: black shows dark ink, white paper white.
  auto black = s.execute("view.proofSetup.workingBlackPlate", json::Value());
  ASSERT_TRUE(black) << black.error().message();
  EXPECT_EQ(*black->find("proof")->if_string(), "workingBlackPlate");
  // The command has replaced the sRGB profile set above, and its answer names the profile now held
  // in the view.
  EXPECT_EQ(*black->find("profile")->if_string(), s.color->proof(doc.id).profile->description);
  auto lut = proof_sim::display_lut_with(*s.color, doc, 2, true, std::nullopt);
  ASSERT_TRUE(lut && *lut) << (lut ? "" : lut.error().message());
  // With a grid of 2, entry 0 is (0, 0, 0) and entry 7 is (1, 1, 1). Only bounds are checked,
  // since the exact values depend on the profile.
  EXPECT_LT((**lut)[0][0], 0.4f);
  EXPECT_GT((**lut)[7][0], 0.9f);
  // Legacy Macintosh RGB keeps the proof profile as it was.
  const std::string before = s.color->proof(doc.id).profile->description;
  ASSERT_TRUE(s.execute("view.proofSetup.legacyMacintoshRgb", json::Value()));
  EXPECT_EQ(s.color->proof(doc.id).profile->description, before);
  EXPECT_EQ(proof_sim::kind_from_id("workingYellowPlate"), (color_cmds::ProofKind{color_cmds::ProofKind::Kind::Plate, 2}));
  // An id has to match in full; the beginning of legacyMacintoshRgb is not enough.
  EXPECT_EQ(proof_sim::kind_from_id("legacy"), std::nullopt);
}

TEST(ProofSim, ThirtyTwoBitPreview) {
  Session s;
  s.add_document(Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8));
  EXPECT_EQ(s.execute("view.thirtyTwoBitPreviewOptions", json::Value()).error().message(),
            "command `view.thirtyTwoBitPreviewOptions` is not available right now: 32-bit Preview Options apply to 32-bit documents");
  // The added document becomes the active one, and its F32 samples make the command available.
  s.add_document(Document::create("hdr", 4, 4, ColorMode::Rgb, SampleType::F32));
  auto r = s.execute("view.thirtyTwoBitPreviewOptions", edit_checks::obj({{"exposure", json::Value(25)}, {"gamma", json::Value(0)}}));
  ASSERT_TRUE(r) << r.error().message();
  // Out-of-range numbers are limited, not refused: exposure 25 becomes 20 and gamma 0 becomes 0.1.
  // The long decimal is the float nearest to 0.1 written out as a double.
  EXPECT_EQ(json::write_compact(*r), R"({"exposure":20.0,"gamma":0.10000000149011612,"method":"exposureGamma"})");
  const auto before = s.color->hdr_previews;
  // Method names are matched with their case, so a wrong capital is refused.
  EXPECT_EQ(s.execute("view.thirtyTwoBitPreviewOptions", edit_checks::obj({{"method", json::Value("Exposuregamma")}})).error().message(),
            "invalid parameters for `view.thirtyTwoBitPreviewOptions`: method `Exposuregamma` (exposureGamma|highlightCompression)");
  EXPECT_EQ(s.color->hdr_previews, before);
  // A value of another type is refused and sets nothing, the others with it.
  EXPECT_EQ(s.execute("view.thirtyTwoBitPreviewOptions",
                      edit_checks::obj({{"exposure", json::Value(1.5)}, {"gamma", json::Value(2.2)}, {"method", json::Value(7)}}))
                .error()
                .message(),
            "invalid parameters for `view.thirtyTwoBitPreviewOptions`: `method`: invalid type: integer `7`, expected a string");
  EXPECT_EQ(s.color->hdr_previews, before);
  ASSERT_TRUE(s.execute("view.thirtyTwoBitPreviewOptions",
                        edit_checks::obj({{"exposure", json::Value(1.5)}, {"gamma", json::Value(2.2)}})));
  const Document& doc = *s.active_state()->doc;
  auto lut = proof_sim::display_lut_with(*s.color, doc, 3, true, std::nullopt);
  ASSERT_TRUE(lut && *lut);
  // The formula: decode, times 2^exposure, at least 0, to the power 1/gamma, limited, encoded.
  const auto formula = [](float v) {
    // For 0.5 the decoded value is about 0.214, times 2^1.5 gives 0.605, the power 1/2.2 gives
    // 0.796, and the encoding ends near 0.904. The lower limit of 0 keeps a negative base out of
    // the fractional power, which would give NaN.
    const double lin = (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4)) * std::pow(2.0, 1.5);
    const double y = std::clamp(std::pow(std::max(lin, 0.0), 1.0 / 2.2), 0.0, 1.0);
    return y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1.0 / 2.4) - 0.055;
  };
  // The document composite is linear sRGB shown through its encoding; the middle entry's
  // input is 0.5 in each channel.
  const float mid = (**lut)[13][0];
  EXPECT_NEAR(proof_sim::exposure_gamma(0.5f, 1.5f, 2.2f), formula(0.5f), 1e-5);
  EXPECT_TRUE(std::isfinite(mid));
  ASSERT_TRUE(s.execute("view.thirtyTwoBitPreviewOptions", edit_checks::obj({{"method", json::Value("highlightCompression")}})));
  // Highlight compression adds no display table, so the call succeeds with an empty result.
  auto off = proof_sim::display_lut_with(*s.color, doc, 3, true, std::nullopt);
  ASSERT_TRUE(off);
  EXPECT_FALSE(*off);
}

TEST(WiaSupport, AnswersItsFixedObject) {
  Session s;
  const char* want = R"({"available":false,"devices":[],"note":"WIA scanner/camera import is available on Windows only"})";
  auto r = s.execute("file.import.wiaSupport", json::Value());
  ASSERT_TRUE(r);
  EXPECT_EQ(json::write_compact(*r), want);
  s.add_document(Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8));
  // The answer is the same with a document open and with an unknown parameter, which is ignored.
  EXPECT_EQ(json::write_compact(*s.execute("file.import.wiaSupport", edit_checks::obj({{"x", json::Value(1)}}))), want);
}

}  // namespace proof_sim_test
}  // namespace brevanto
