// The three answers of the Embedded Profile Mismatch prompt after a file tagged with the built-in
// wide-gamut profile opened into an sRGB working space, judged by the document they leave: "Use the
// embedded profile" keeps the file's values and profile, "Convert" gives lcms2's sRGB
// values of them (its own transform, relative colorimetric with black-point
// compensation) tagged with the working space, "Discard" keeps the values untagged.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/json.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/icc/write.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "engine/model/color_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/files/file_open.hpp"
#include "interface/program/host.hpp"
#include "interface/dialogs/prefs/family.hpp"
#include "base/testing/read_file.hpp"

namespace brevanto::interface {
namespace mismatch_answers_test {

namespace fs = std::filesystem;

// The description lcms2 reads from a profile's bytes ("" when it reads none).
std::string description(const std::vector<std::uint8_t>& icc) {
  cmsHPROFILE p = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
  if (p == nullptr) return "";
  char text[256] = {};
  cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", text, sizeof text);
  cmsCloseProfile(p);
  return text;
}

TEST(MismatchAnswers, EachAnswerLeavesTheDocumentLcms2Expects) {
  if (!fs::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  testing::TempDir dir;
  const std::vector<std::uint8_t> icc = write::encode(builtin::profile(builtin::Builtin::AdobeRgbCompat));
  std::ofstream(dir.path / "wide_gamut.icc", std::ios::binary)
      .write(reinterpret_cast<const char*>(icc.data()), std::streamsize(icc.size()));
  constexpr int W = 16, H = 12;
  const fs::path png = dir.path / "wide_gamut.png";
  // Noise pulled towards grey: inside sRGB, so no colour is clipped by the conversion.
  ASSERT_EQ(testing::run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed",
                               "4", "+noise", "Random", "-fill", "gray50", "-colorize", "80%", "-alpha", "off",
                               "-profile", (dir.path / "wide_gamut.icc").string(), "PNG24:" + png.string()})
                .status,
            0);
  const std::vector<std::uint8_t> bytes = testing::read_file_bytes<std::vector<std::uint8_t>>(png);
  // The file's own 8-bit values, as ImageMagick decodes them (no colour management).
  const testing::ToolRun raw = testing::run_tool({"/usr/bin/convert", png.string(), "-depth", "8", "rgb:-"},
                                                 {.errors = testing::ToolErrors::Discarded});
  ASSERT_EQ(raw.out.size(), std::size_t(W * H * 3));
  std::vector<int> file_values;
  std::vector<float> file_floats;
  for (unsigned char c : raw.out) {
    file_values.push_back(c);
    file_floats.push_back(float(c) / 255.0f);
  }
  // lcms2's conversion to sRGB.
  cmsHPROFILE src = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
  ASSERT_NE(src, nullptr);
  cmsHPROFILE dst = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_RGB_FLT, dst, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
  std::vector<float> converted(file_floats.size());
  cmsDoTransform(t, file_floats.data(), converted.data(), cmsUInt32Number(W * H));
  cmsDeleteTransform(t);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
  std::vector<int> lcms_values;
  for (float v : converted) {
    ASSERT_GE(v, -0.5f / 255.0f);
    ASSERT_LE(v, 1.0f + 0.5f / 255.0f);
    lcms_values.push_back(int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)));
  }
  ASSERT_NE(lcms_values, file_values) << "the fixture must change in the conversion";

  struct Case {
    const char* action;
    const std::vector<int>* want;
    const char* profile;  // lcms2's description of the profile left, "" for none
  };
  const std::string embedded = description(icc);
  ASSERT_FALSE(embedded.empty());
  const std::string srgb = description(*builtin::profile(builtin::Builtin::Srgb).to_bytes());
  const Case cases[] = {{"preserve", &file_values, embedded.c_str()},
                        {"convert", &lcms_values, srgb.c_str()},
                        {"discard", &file_values, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    app->background_jobs = false;
    color_cmds::ColorSettings& settings = app->session->color->settings;
    ASSERT_EQ(settings.policy_rgb, color_cmds::Policy::Preserve) << "the default policy keeps the profile";
    ASSERT_TRUE(settings.bpc);
    ASSERT_FALSE(file_open::open_bytes(*app, "wide_gamut.png", bytes).has_value());
    ASSERT_EQ(app->ui.dialogs.size(), 1u) << "the default colour settings ask";
    json::Object fields = app->ui.dialogs.back().fields;
    fields.insert_or_assign("action", json::Value(c.action));
    const CommandResult r = prefs_ui::confirm(*app, fields);
    ASSERT_TRUE(r) << r.error();
    const std::shared_ptr<const Document> doc = app->session->docs.at(0).doc;
    const std::string left = doc->icc_profile ? description(*doc->icc_profile) : std::string();
    EXPECT_EQ(left, c.profile);
    const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
    ASSERT_TRUE(render.has_value());
    int worst = 0;
    for (std::size_t i = 0; i < render->pixels.size(); ++i)
      for (std::size_t k = 0; k < 3; ++k) {
        const int got = int(std::lround(std::clamp(render->pixels[i][k], 0.0f, 1.0f) * 255.0f));
        worst = std::max(worst, std::abs(got - (*c.want)[i * 3 + k]));
      }
    EXPECT_LE(worst, 1);
  }
}

}  // namespace mismatch_answers_test
}  // namespace brevanto::interface
