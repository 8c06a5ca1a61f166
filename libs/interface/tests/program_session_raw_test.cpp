// The program as a user meets it (see program_session.hpp): camera raw files (DNG, CR2,
// X-Trans RAF) opened through File › Open or from the command line.
#include "interface/tests/program_session.hpp"
#include "base/testing/run_tool.hpp"
#include "raw/tests/dng_writer.hpp"

namespace brevanto {
namespace program_session_test {

// The canvas colours of a developed raw document: the compositor's render converted by
// lcms2 from the document's ProPhoto profile to sRGB.
std::vector<int> srgb_render(const std::shared_ptr<const Document>& doc) {
  const int W = int(doc->width), H = int(doc->height);
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  EXPECT_TRUE(render.has_value());
  if (!render) return {};
  std::vector<float> rgb;
  for (const auto& px : render->pixels)
    for (int c = 0; c < 3; ++c) rgb.push_back(px[std::size_t(c)]);
  const std::vector<std::uint8_t>& profile = *doc->icc_profile;
  const std::vector<float> out = srgb_from_profile(profile, rgb);
  EXPECT_EQ(out.size(), rgb.size()) << "lcms2 does not open the profile";
  std::vector<int> want;
  for (float v : out) want.push_back(int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));
  return want;
}

void write_bytes(const fs::path& file, const std::vector<std::uint8_t>& b) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A camera file written by the decoder tests' raw writer.
void write_camera_file(const fs::path& file, const std::string& json) {
  const auto run = testing::run_tool({"/usr/bin/python3", BREVANTO_RAW_WRITER, file.string(), json});
  ASSERT_EQ(run.status, 0) << json;
}

// Opens `file` in the program, through File › Open (Ctrl+O; a stand-in zenity that keeps
// its arguments, whose filters list the camera raw extensions) or from the command line,
// and checks that it opens as one 16-bit ProPhoto RGB layer with the development note
// first, shown in the raw development dialog, whose Open with the settings untouched keeps
// that development; the canvas then shows it as the compositor renders the developed
// document, converted by lcms2 to sRGB, within 2/255.
void expect_opens_developed(const testing::VirtualX& x, const fs::path& home, const fs::path& file, const std::string& note, bool dialog) {
  auto imported = import_file(file);
  ASSERT_TRUE(imported.has_value()) << imported.error().message();
  const int W = int(imported->document.width), H = int(imported->document.height);
  ASSERT_EQ(imported->document.depth, SampleType::U16);
  ASSERT_EQ(imported->document.layers.size(), 1u);
  ASSERT_TRUE(imported->document.icc_profile);
  ASSERT_FALSE(imported->warnings.empty());
  EXPECT_NE(imported->warnings[0].find(note), std::string::npos) << imported->warnings[0];
  const std::size_t notes = imported->warnings.size();
  const std::vector<int> want = srgb_render(std::make_shared<const Document>(std::move(imported->document)));
  // No profile prompt over the picture: the document's own profile is what it shows.
  fs::create_directories(home / "cfg");
  std::ofstream(home / "cfg" / "preferences.json") << R"({"colorSettings": {"askOnMismatch": false}})";
  const fs::path programs = home / "bin";
  fs::create_directories(programs);
  const fs::path asked = home / "asked.txt";
  std::ofstream(programs / "zenity") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << asked.string() << "'\necho '"
                                     << file.string() << "'\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
  std::vector<std::string> args;
  if (!dialog) args.push_back(file.string());
  UserSession p(x, home, args, programs, {}, "info,brevanto_ui::camera_raw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  if (dialog) {
    p.focus({"--sync", std::to_string(*w)});
    p.key({"ctrl+o"});
  }
  // The development note leaves the notice: the raw development dialog opens instead.
  const std::size_t others = notes - 1;
  EXPECT_TRUE(p.wait_log({"opened " + file.string() + " as document 1 of 1" +
                          (others == 0 ? std::string("\n")
                                       : ", with " + std::to_string(others) + (others == 1 ? " warning" : " warnings"))},
                         60))
      << p.log();
  if (dialog) {
    const std::string asked_args = read_file(asked);
    EXPECT_NE(asked_args.find("*.dng"), std::string::npos) << asked_args;
    EXPECT_NE(asked_args.find("*.cr2"), std::string::npos) << asked_args;
    EXPECT_NE(asked_args.find("*.raf"), std::string::npos) << asked_args;
    EXPECT_NE(asked_args.find("*.cr3"), std::string::npos) << asked_args;
  }
  // The raw development dialog opens on the new document; its Open keeps the development.
  ASSERT_TRUE(p.wait_log({"brevanto_ui::camera_raw: opened on "}, 30)) << p.log();
  std::map<std::string, program_camera_raw_e2e::CrWidget> layout;
  ASSERT_TRUE(p.wait_until([&] { return (layout = program_camera_raw_e2e::camera_raw_layout(p.log(), 0)).contains("buttons"); }, 20))
      << p.log();
  const program_camera_raw_e2e::CrWidget open = layout.at("buttons");
  const std::string id = std::to_string(*w);
  p.move_to({"--window", id, std::to_string(open.x + 45), std::to_string(open.y + open.h / 2)});
  p.click({"--window", id, "1"});
  EXPECT_TRUE(p.wait_log({"brevanto_ui::camera_raw: committed"}, 20)) << p.log();
  p.move_to({"0", "0"});
  const auto found = wait_until_shown(p, x, home, W, H, want, 12, 2);
  ASSERT_TRUE(found.has_value()) << "the developed document is not on the screen";
  EXPECT_LE(worst_difference(x, *found, W, H, want), 2);
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

TEST_F(ProgramSession, OpensADngAsTheCompositorRendersTheDevelopedDocument) {
  testing::TempDir home;
  raw_test::DngSpec spec;
  spec.width = 160, spec.height = 100, spec.bits = 14, spec.compression = 7, spec.tile = 64, spec.black = 512;
  const fs::path file = home.path / "shot.dng";
  write_bytes(file, raw_test::make_dng(spec));
  expect_opens_developed(*x_, home.path, file, "developed with default settings (ahd demosaic", true);
}

// A Canon CR2 (lossless JPEG in two slices, a masked border, no colour matrices) picked in
// File › Open is developed, not opened as its preview.
TEST_F(ProgramSession, OpensACr2AsTheCompositorRendersTheDevelopedDocument) {
  testing::TempDir home;
  const fs::path file = home.path / "IMG_0001.CR2";
  write_camera_file(file, R"({"family":"cr2","width":200,"height":120,"slices":[1,96,104]})");
  expect_opens_developed(*x_, home.path, file, "CR2 from Canon EOS 5D Mark II developed with default settings", true);
}

// A Fujifilm RAF with an X-Trans colour filter, given on the command line.
TEST_F(ProgramSession, OpensAnXTransRafAsTheCompositorRendersTheDevelopedDocument) {
  testing::TempDir home;
  const fs::path file = home.path / "DSCF0001.RAF";
  write_camera_file(file, R"({"family":"raf","width":150,"height":96,"mode":"p14","crop":[6,6,84,138],)"
                          R"("xtrans":[1,1,0,1,1,2,1,1,2,1,1,0,2,0,1,0,2,1,1,1,2,1,1,0,1,1,0,1,1,2,0,2,1,2,0,1]})");
  expect_opens_developed(*x_, home.path, file, "RAF from FUJIFILM X-T3 developed with default settings", false);
}

// The program's own development is no profile mismatch: a DNG opened with the colour
// settings' defaults (ask on mismatch on, sRGB the working space) opens into the raw
// development dialog with no "Embedded Profile Mismatch" prompt about the ProPhoto RGB
// profile its development gave it, while a PNG that itself embeds a ProPhoto RGB profile
// still asks, as the open policy says.
TEST_F(ProgramSession, OurOwnRawDevelopmentAsksNoProfileQuestionWhileAFilesEmbeddedProfileDoes) {
  const std::string prompt = "\"Embedded Profile Mismatch\"";
  {
    SCOPED_TRACE("a DNG");
    testing::TempDir home;
    raw_test::DngSpec spec;
    spec.width = 160, spec.height = 100, spec.bits = 14, spec.compression = 7, spec.tile = 64, spec.black = 512;
    const fs::path file = home.path / "shot.dng";
    write_bytes(file, raw_test::make_dng(spec));
    UserSession p(*x_, home.path, {file.string()}, {}, {},
                  "info,brevanto_ui::camera_raw=debug,brevanto_ui::dialogs=debug,brevanto::redraw=debug");
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
    ASSERT_TRUE(p.wait_log({"opened " + file.string() + " as document 1 of 1"}, 60)) << p.log();
    // The prompt would open with the document, before the development dialog does.
    ASSERT_TRUE(p.wait_log({"brevanto_ui::camera_raw: opened on "}, 30)) << p.log();
    // A whole pass after the development dialog opened.
    ASSERT_TRUE(p.settled(0, "brevanto_ui::camera_raw: opened on ")) << p.log();
    EXPECT_EQ(p.log().find(prompt), std::string::npos) << "the development asked about its own profile\n" << p.log();
    EXPECT_TRUE(p.close_request(*w));
  }
  {
    SCOPED_TRACE("a PNG embedding ProPhoto RGB");
    testing::TempDir home;
    const std::vector<std::uint8_t> icc = write::encode(builtin::profile(builtin::Builtin::ProPhotoCompat));
    write_bytes(home.path / "prophoto.icc", icc);
    ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "120x80", "xc:", "-seed", "5", "+noise", "Random", "-alpha", "off",
                        "-profile", (home.path / "prophoto.icc").string(), "PNG24:" + (home.path / "wide.png").string()})
                  .status,
              0);
    UserSession p(*x_, home.path, {"wide.png"}, {}, {}, "info,brevanto_ui::dialogs=debug,brevanto::redraw=debug");
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
    EXPECT_TRUE(p.wait_log({"dialog stack:", prompt}, 30)) << "the file's own profile is asked about\n" << p.log();
    EXPECT_TRUE(p.close_request(*w));
  }
}

}  // namespace program_session_test
}  // namespace brevanto
