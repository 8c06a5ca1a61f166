// The program as a user meets it (see program_session.hpp). Saving to the scientific and
// web formats: File › Save As to OpenEXR, FITS and WebP paths, each file read by its own
// tools, and File › Open reading each back; Quick Export to lossy WebP.
#include <map>
#include <regex>
#include <sstream>

#include "interface/tests/program_session.hpp"
#include "io/import.hpp"

namespace brevanto {
namespace program_session_test {

// Save As through the desktop's dialog (a stand-in zenity answering the path the test puts
// in its answer file) of an opened PNG: to .exr, which exrheader reads as three float
// channels B, G, R with ZIP compression and ImageMagick as a 40 x 30 picture; to .fits,
// which fitsverify passes and whose planes astropy reads, bottom row first, as the PNG's
// pixels (Pillow); to .webp, which dwebp decodes to the PNG's pixels (lossless). File ›
// Open through the same dialog opens each file again as a new document.
TEST_F(ProgramSession, SavesAsOpenExrFitsAndWebPAndOpensThemAgain) {
  testing::TempDir dir;
  const fs::path programs = dir.path / "bin", answer = dir.path / "answer.txt";
  stand_in_file_dialog(programs, answer);
  const fs::path png = dir.path / "picture.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "40x30", "xc:", "-seed", "11", "+noise", "Random", "-alpha", "off",
                      "PNG24:" + png.string()}).status, 0);
  UserSession p(*x_, dir.path, {"picture.png"}, programs, {}, "info");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  const std::string opened = "brevanto_ui::file_open: opened ";
  ASSERT_TRUE(p.wait_log({opened + png.string() + " as document ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  p.focus({"--sync", id});
  p.move_to({"--window", id, "700", "500"});

  // Each save is of the PNG's document, which stays the active one: Save As of a one-layer
  // document to a flat format writes it and makes that file the document's own.
  auto save_as = [&](const fs::path& target) {
    std::ofstream(answer) << target.string() << "\n";
    p.key({"--window", id, "ctrl+shift+s"});
    // Slow machines (the sanitizer build beside other tests) take their time.
    return p.poll_until([&] { return fs::exists(target) && fs::file_size(target) > 0; }, 60);
  };

  const fs::path exr = dir.path / "picture.exr";
  ASSERT_TRUE(save_as(exr)) << p.log();
  const auto header = run_tool({"/usr/bin/exrheader", exr.string()}, {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(header.status, 0) << header.out;
  const std::size_t b = header.out.find("B, 32-bit floating-point");
  const std::size_t g = header.out.find("G, 32-bit floating-point");
  const std::size_t r = header.out.find("R, 32-bit floating-point");
  EXPECT_TRUE(b != std::string::npos && g != std::string::npos && r != std::string::npos && b < g && g < r) << header.out;
  EXPECT_NE(header.out.find("compression (type compression): zip, multi-scanline blocks"), std::string::npos) << header.out;
  EXPECT_EQ(run_tool({"/usr/bin/identify", "-format", "%m %w %h", exr.string()}, {.errors = testing::ToolErrors::Discarded}).out,
            "EXR 40 30");

  const fs::path fits = dir.path / "picture.fits";
  ASSERT_TRUE(save_as(fits)) << p.log();
  if (fs::exists("/usr/bin/fitsverify")) {
    const auto verify = run_tool({"/usr/bin/fitsverify", "-q", fits.string()}, {.errors = testing::ToolErrors::WithOutput});
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_TRUE(verify.out.starts_with("verification OK: ")) << verify.out;
  }
  static constexpr const char* kSame = R"PY(
import sys, numpy as np
from astropy.io import fits
from PIL import Image
want = np.asarray(Image.open(sys.argv[2]).convert('RGB'))
with fits.open(sys.argv[1]) as f:
    planes = f[0].data
got = np.flip(np.moveaxis(planes, 0, -1), axis=0)
print(planes.dtype, planes.shape, 'same' if np.array_equal(got, want) else 'different')
)PY";
  if (run_tool({"/usr/bin/python3", "-c", "import astropy, numpy, PIL"}, {.errors = testing::ToolErrors::Discarded}).status == 0) {
    const auto same = run_tool({"/usr/bin/python3", "-c", kSame, fits.string(), png.string()},
                               {.errors = testing::ToolErrors::WithOutput});
    EXPECT_EQ(same.out, "uint8 (3, 30, 40) same\n");
  }

  const fs::path webp = dir.path / "picture.webp";
  ASSERT_TRUE(save_as(webp)) << p.log();
  const fs::path decoded = dir.path / "decoded.png";
  ASSERT_EQ(run_tool({"/usr/bin/dwebp", webp.string(), "-o", decoded.string()}, {.errors = testing::ToolErrors::Discarded}).status, 0);
  const auto compare = run_tool({"/usr/bin/compare", "-metric", "AE", png.string(), decoded.string(), "null:"},
                                {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(compare.out, "0") << compare.out;

  // File › Open reads each file back as a document of its own (a copy under another name:
  // the last one saved is the first document's own file, which Open would only show).
  int n = 1;
  for (const fs::path& saved : {exr, fits, webp}) {
    const fs::path f = dir.path / ("again-" + saved.filename().string());
    fs::copy_file(saved, f);
    std::ofstream(answer) << f.string() << "\n";
    const std::size_t from = p.log().size();
    p.key({"--window", id, "ctrl+o"});
    ++n;
    EXPECT_TRUE(p.wait_log({opened + f.string() + " as document " + std::to_string(n) + " of " + std::to_string(n)}, 60, from))
        << p.log().substr(from);
  }
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}


// Quick Export with the export preferences set to lossy WebP writes the file beside the
// PNG document without a dialog; webpinfo finds in its frame the normal loop filter, at
// sharpness 0 and at the level min(index / 2, 59) + 4 of its quantiser index, and dwebp
// decodes it to a picture of the document's size.
TEST_F(ProgramSession, QuickExportWritesLossyWebPWithTheLoopFilterOfItsIndex) {
  testing::TempDir dir;
  fs::create_directories(dir.path / "cfg");
  fs::create_directories(dir.path / "bin");
  std::ofstream(dir.path / "cfg" / "preferences.json")
      << R"({"shortcuts": {"file.export.quickExportAsPng": "F9"}, "export": {"quickExportLocation": "sameFolder", )"
      << R"("quickExportFormat": "webp", "webpLossless": false, "webpQuality": 80}})";
  const fs::path png = dir.path / "picture.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "40x30", "gradient:red-blue", "-seed", "13", "-attenuate", "0.3", "+noise",
                      "Gaussian", "-alpha", "off", "PNG24:" + png.string()}).status, 0);
  UserSession p(*x_, dir.path, {"picture.png"}, dir.path / "bin", {}, "info,brevanto_ui::commands=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"brevanto_ui::file_open: opened " + png.string() + " as document ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  p.move_to({"--window", id, "700", "500"});
  p.focus({"--sync", id});
  p.key({"F9"});
  EXPECT_TRUE(p.wait_log({"shortcut runs file.export.quickExportAsPng"}, 10)) << p.log();
  const fs::path webp = dir.path / "picture.webp";
  ASSERT_TRUE(p.poll_until([&] { return fs::exists(webp) && fs::file_size(webp) > 0; }, 60)) << p.log();
  const auto info = run_tool({"/usr/bin/webpinfo", "-bitstream_info", webp.string()}, {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(info.status, 0) << info.out;
  std::map<std::string, std::string> field;
  std::istringstream lines(info.out);
  const std::regex row(R"(^\s+([A-Za-z0-9 .]+):\s+(\S+)\s*$)");
  for (std::string line; std::getline(lines, line);)
    if (std::smatch m; std::regex_match(line, m, row)) field[m[1]] = m[2];
  ASSERT_TRUE(field.contains("Base Q")) << info.out;
  const int qi = std::stoi(field["Base Q"]);
  EXPECT_GT(qi, 0) << info.out;
  EXPECT_EQ(field["Level"], std::to_string(qi == 0 ? 0 : std::min(qi / 2, 59) + 4)) << info.out;
  EXPECT_EQ(field["Simple filter"], "0") << info.out;
  EXPECT_EQ(field["Sharpness"], "0") << info.out;
  EXPECT_EQ(field["Profile"], "0") << info.out;
  EXPECT_EQ(field["Use lf delta"], "0") << info.out;
  const fs::path decoded = dir.path / "decoded.png";
  ASSERT_EQ(run_tool({"/usr/bin/dwebp", webp.string(), "-o", decoded.string()}, {.errors = testing::ToolErrors::Discarded}).status, 0);
  EXPECT_EQ(run_tool({"/usr/bin/identify", "-format", "%w %h", decoded.string()}, {.errors = testing::ToolErrors::Discarded}).out,
            "40 30");
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}


// A layered document saved as TIFF through the desktop's dialog and the TIFF Options prompt
// (Return: the layers kept): tiffinfo finds the PSD layer data in tag 37724, ImageMagick
// reads the flattened page as the PNG's pixels and lists both layers, our import finds
// them too, and File › Open reads the file back as a document of its own.
TEST_F(ProgramSession, SavesALayeredTiffThroughTheDialogAndOpensItAgain) {
  using program_session_dialogs::logged_stack;
  testing::TempDir dir;
  const fs::path programs = dir.path / "bin", answer = dir.path / "answer.txt";
  stand_in_file_dialog(programs, answer);
  const fs::path png = dir.path / "picture.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "40x30", "xc:", "-seed", "12", "+noise", "Random", "-alpha", "off",
                      "PNG24:" + png.string()}).status, 0);
  UserSession p(*x_, dir.path, {"picture.png"}, programs, {}, "info,brevanto_ui::dialogs=debug,brevanto_ui::prefs_ui=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  const std::string opened = "brevanto_ui::file_open: opened ";
  ASSERT_TRUE(p.wait_log({opened + png.string() + " as document ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  p.focus({"--sync", id});
  p.move_to({"--window", id, "700", "500"});
  p.key({"ctrl+j"});
  EXPECT_TRUE(p.wait_log({"shortcut runs layer.new.layerViaCopy"}, 15)) << p.log();

  const fs::path tif = dir.path / "layered.tif";
  std::ofstream(answer) << tif.string() << "\n";
  std::size_t from = p.log().size();
  p.key({"--window", id, "ctrl+shift+s"});
  ASSERT_TRUE(p.wait_until([&] {
    const auto st = logged_stack(p.log(), from);
    return st && st->size() == 1 && (*st)[0].title == "TIFF Options";
  }, 30)) << p.log().substr(from);
  EXPECT_TRUE(p.settled(from, "preference rows:")) << p.log().substr(from);
  p.key({"--window", id, "Return"});
  ASSERT_TRUE(p.poll_until([&] { return fs::exists(tif) && fs::file_size(tif) > 0; }, 60)) << p.log().substr(from);

  const auto info = run_tool({"/usr/bin/tiffinfo", tif.string()}, {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("Image Width: 40 Image Length: 30"), std::string::npos) << info.out.substr(0, 2000);
  EXPECT_NE(info.out.find("Adobe Photoshop Document Data Block:"), std::string::npos) << info.out.substr(0, 2000);
  const auto compare = run_tool({"/usr/bin/compare", "-metric", "AE", png.string(), tif.string() + "[0]", "null:"},
                                {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(compare.out, "0") << compare.out;
  // exiftool extracts the layer data in its little-endian form, the TIFF's own order, and
  // ImageMagick lists the layers after the flattened page.
  const auto isd = run_tool({"/usr/bin/exiftool", "-b", "-ImageSourceData", tif.string()},
                            {.errors = testing::ToolErrors::Discarded});
  EXPECT_EQ(isd.out.substr(0, 40), std::string("Adobe Photoshop Document Data Block\0MIB8", 40));
  const auto frames = run_tool({"/usr/bin/identify", "-format", "%w %h\n", tif.string()},
                               {.errors = testing::ToolErrors::Discarded});
  EXPECT_EQ(frames.out, "40 30\n40 30\n40 30\n") << frames.out;
  // Our import reads the two layers back.
  const std::string stored = read_file(tif);
  const auto back = io::import("layered.tif", std::vector<std::uint8_t>(stored.begin(), stored.end()), {});
  ASSERT_TRUE(back) << back.error().message();
  ASSERT_EQ(back->document.layers.size(), 2u);
  EXPECT_EQ(back->document.width, 40u);
  EXPECT_EQ(back->document.height, 30u);

  const fs::path again = dir.path / "again.tif";
  fs::copy_file(tif, again);
  std::ofstream(answer) << again.string() << "\n";
  from = p.log().size();
  p.key({"--window", id, "ctrl+o"});
  EXPECT_TRUE(p.wait_log({opened + again.string() + " as document 2 of 2"}, 60, from)) << p.log().substr(from);
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}

}  // namespace program_session_test
}  // namespace brevanto
