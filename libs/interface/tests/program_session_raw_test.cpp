// The program as a user meets it (see program_session.hpp): a camera raw file opened
// through File › Open.
#include "interface/tests/program_session.hpp"
#include "raw/tests/dng_writer.hpp"

namespace brevanto {
namespace program_session_test {

// A DNG written at test time, picked in File › Open (Ctrl+O; a stand-in zenity that keeps
// its arguments, whose filters list the camera raw extensions), opens as one 16-bit layer
// in ProPhoto RGB developed with default settings and is shown in the raw development
// dialog (the development note leaves the notice); Open with the settings untouched keeps
// that development, and the canvas shows it as the compositor renders the developed
// document, converted by lcms2 from its ProPhoto profile to sRGB, within 2/255.
TEST_F(ProgramSession, OpensADngAsTheCompositorRendersTheDevelopedDocument) {
  testing::TempDir home;
  raw_test::DngSpec spec;
  spec.width = 160, spec.height = 100, spec.bits = 14, spec.compression = 7, spec.tile = 64, spec.black = 512;
  const raw_test::Bytes dng = raw_test::make_dng(spec);
  const fs::path file = home.path / "shot.dng";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(dng.data()), std::streamsize(dng.size()));
  auto imported = import_file(file);
  ASSERT_TRUE(imported.has_value()) << imported.error().message();
  const int W = int(imported->document.width), H = int(imported->document.height);
  ASSERT_EQ(imported->document.depth, SampleType::U16);
  ASSERT_EQ(imported->document.layers.size(), 1u);
  ASSERT_TRUE(imported->document.icc_profile);
  ASSERT_EQ(imported->warnings.size(), 1u);
  EXPECT_NE(imported->warnings[0].find("developed with default settings (ahd demosaic"), std::string::npos);
  const std::vector<std::uint8_t> profile = *imported->document.icc_profile;
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  std::vector<float> rgb;
  for (const auto& px : render->pixels)
    for (int c = 0; c < 3; ++c) rgb.push_back(px[std::size_t(c)]);
  cmsHPROFILE src = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
  ASSERT_NE(src, nullptr);
  cmsHPROFILE dst = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_RGB_FLT, dst, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
  std::vector<float> out(rgb.size());
  cmsDoTransform(t, rgb.data(), out.data(), cmsUInt32Number(W * H));
  cmsDeleteTransform(t);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
  std::vector<int> want;
  for (float v : out) want.push_back(int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));
  // No profile prompt over the picture: the document's own profile is what it shows.
  fs::create_directories(home.path / "cfg");
  std::ofstream(home.path / "cfg" / "preferences.json") << R"({"colorSettings": {"askOnMismatch": false}})";
  const fs::path programs = home.path / "bin";
  fs::create_directories(programs);
  const fs::path asked = home.path / "asked.txt";
  std::ofstream(programs / "zenity") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << asked.string() << "'\necho '"
                                     << file.string() << "'\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
  UserSession p(*x_, home.path, {}, programs, {}, "info,brevanto_ui::camera_raw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  EXPECT_EQ(p.xdotool({"windowfocus", "--sync", std::to_string(*w)}).status, 0);
  EXPECT_EQ(p.xdotool({"key", "ctrl+o"}).status, 0);
  EXPECT_TRUE(p.wait_log({"opened " + file.string() + " as document 1 of 1\n"}, 60)) << p.log();
  const std::string args = read_file(asked);
  EXPECT_NE(args.find("*.dng"), std::string::npos) << args;
  EXPECT_NE(args.find("*.cr3"), std::string::npos) << args;
  // The raw development dialog opens on the new document; its Open keeps the development.
  ASSERT_TRUE(p.wait_log({"brevanto_ui::camera_raw: opened on "}, 30)) << p.log();
  std::map<std::string, program_camera_raw_e2e::CrWidget> layout;
  ASSERT_TRUE(wait_for([&] { return (layout = program_camera_raw_e2e::camera_raw_layout(p.log(), 0)).contains("buttons"); }, 20))
      << p.log();
  const program_camera_raw_e2e::CrWidget open = layout.at("buttons");
  const std::string id = std::to_string(*w);
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(open.x + 45), std::to_string(open.y + open.h / 2)}).status, 0);
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  EXPECT_TRUE(p.wait_log({"brevanto_ui::camera_raw: committed"}, 20)) << p.log();
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  const auto found = wait_until_shown(*x_, home.path, W, H, want, 12, 2);
  ASSERT_TRUE(found.has_value()) << "the developed document is not on the screen";
  EXPECT_LE(worst_difference(*x_, *found, W, H, want), 2);
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

}  // namespace program_session_test
}  // namespace brevanto
