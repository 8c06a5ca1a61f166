// Per-file processing through dispatch: the output claims (full Unicode lower-casing), the
// output extension, list_images' choice and order, the inputs of a command, Batch's step
// forms and refusals, Image Processor's fit, quality and conversions checked against
// ImageMagick, and the refusal of an output that is its own input. Fit Image's table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/actions/actions_cmds.hpp"
#include "engine/commands/automate/file_automate.hpp"
#include "engine/commands/file/per_file.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "base/testing/read_file.hpp"

namespace brevanto {
namespace per_file_test {

namespace fs = std::filesystem;
using edit_checks::parsed;
using edit_checks::run;

// Each tool is named by its full path and started from there, so a copy elsewhere on the search
// path is neither used nor counted by have_magick().
constexpr const char* kConvert = "/usr/bin/convert";
constexpr const char* kCompare = "/usr/bin/compare";
constexpr const char* kIdentify = "/usr/bin/identify";

// The tests ask for all three at once because they share the work: convert draws the fixtures,
// compare judges two pictures, and identify reads sizes and quality back.
bool have_magick() { return fs::exists(kConvert) && fs::exists(kCompare) && fs::exists(kIdentify); }

// Turns a path into a complete JSON string, quotes and escapes included, ready to splice into raw
// parameter text or into an expected compact result. Callers must not add quotes of their own
// around it.
std::string q(const fs::path& p) { return json::write_compact(json::Value(p.string())); }

// Opening the stream truncates, so an existing file loses its old content.
// ClaimsListTheSecondInputOfOneName relies on this to spoil a picture that decoded a moment
// before. Binary mode keeps the bytes as given.
void touch(const fs::path& p, std::string_view bytes = "x") {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A small picture written by ImageMagick: a gradient with a square, `w` x `h`.
bool magick_fixture(const fs::path& p, int w, int h, std::string_view from = "red", std::string_view to = "blue") {
  // The gradient runs from top to bottom and the yellow box sits near the top left corner, so a
  // result that was flipped or mirrored no longer compares equal. ImageMagick picks the file
  // format from the extension of `p`, which lets one helper make every kind of input.
  const auto r = testing::run_tool({kConvert, "-size", std::to_string(w) + "x" + std::to_string(h),
                                    "gradient:" + std::string(from) + "-" + std::string(to), "-fill", "yellow", "-draw",
                                    "rectangle 2,2 9,7", p.string()},
                                   {.errors = testing::ToolErrors::Discarded});
  return r.status == 0;
}

// Whether ImageMagick sees the two files as the same picture (every channel within 1%).
::testing::AssertionResult same_picture(const fs::path& a, const fs::path& b) {
  // compare prints its metric on the error stream, so that stream has to be captured with the
  // output. AE counts the pixels that differ by more than the fuzz, and "null:" throws the
  // difference image away. Success needs both exit status 0 and a count that starts with 0.
  const auto r = testing::run_tool({kCompare, "-metric", "AE", "-fuzz", "1%", a.string(), b.string(), "null:"},
                                   {.errors = testing::ToolErrors::WithOutput});
  if (r.status == 0 && r.out.starts_with("0")) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " and " << b << " differ: " << r.out;
}

// Takes the arguments by value because the program path is inserted in front of them. The exit
// status is not looked at: a failed identify shows up as text that does not match what the caller
// expects.
std::string magick(std::vector<std::string> args) {
  args.insert(args.begin(), kIdentify);
  return testing::run_tool(args, {.errors = testing::ToolErrors::Discarded}).out;
}

TEST(PerFile, OutputClaimsNamesAndExtensions) {
  file_cmds::OutputClaims claims;
  // check() gives nothing while a name is free and a full refusal text once it is taken. It does
  // not claim the name itself; record() does that, taking the output first and then the input it
  // came from.
  EXPECT_FALSE(claims.check("out/photo.png"));
  claims.record("out/photo.png", "a/photo.JPG");
  // The text shows the output as it was asked for now, in capitals, but the input as it was
  // recorded earlier, so both sides of the clash can be found.
  EXPECT_EQ(claims.check("out/PHOTO.png"),
            "not written: out/PHOTO.png already holds the result of a/photo.JPG from this run (same output name)");
  // Full Unicode lower-casing, not only ASCII; nothing else is normalised.
  claims.record("out/ÄRGER.png", "x");
  EXPECT_TRUE(claims.check("out/ärger.png"));
  EXPECT_FALSE(claims.check("out/./ärger.png"));

  struct Row {
    std::string_view input, format, ext;
  };
  // A given format wins over the input's extension, loses its leading dots and is lower-cased:
  // "..PNG" gives "png". With "same" the input's last extension is used, so "x.tar.GZ" gives "gz",
  // and a name without one falls back to "png".
  for (const Row& r : {Row{"IMG_1.JPG", "tiff", "tiff"}, Row{"a.png", ".TIF", "tif"}, Row{"Scan.TIFF", "same", "tiff"},
                       Row{"notes/README", "same", "png"}, Row{"x.tar.GZ", "same", "gz"}, Row{"y", "..PNG", "png"}})
    EXPECT_EQ(file_cmds::output_extension(r.input, r.format), r.ext) << r.input << " " << r.format;

  // A separator is added when the folder does not already end in a slash or backslash. An empty
  // folder gives the bare name; adding a slash there would turn a relative output into one at the
  // file system root.
  EXPECT_EQ(file_cmds::join("out/", "x.png"), "out/x.png");
  EXPECT_EQ(file_cmds::join("out", "x.png"), "out/x.png");
  EXPECT_EQ(file_cmds::join(R"(C:\out\)", "x.png"), R"(C:\out\x.png)");
  EXPECT_EQ(file_cmds::join("", "x.png"), "x.png");

  struct San {
    std::string_view in, out;
  };
  // Characters that are not kept become one underscore each, while letters outside ASCII survive.
  // Spaces and dots are trimmed from the ends, so "  name. " becomes "name". When nothing is left,
  // as with "..." or " . ", the name is "layer", so a caller does not get an empty file name.
  for (const San& s : {San{"Sky / Clouds?", "Sky _ Clouds_"}, San{"...", "layer"}, San{"", "layer"},
                       San{" . ", "layer"}, San{"Café №5", "Café _5"}, San{"  name. ", "name"},
                       San{"a/b:c", "a_b_c"}, San{"Ωμέγα-2_x", "Ωμέγα-2_x"}, San{"tab\there", "tab_here"}})
    EXPECT_EQ(file_cmds::sanitize(s.in), s.out) << s.in;
}

TEST(PerFile, TemplateNames) {
  Session s;
  // Numbers 1 and 3 are taken, which leaves a gap: the new name must be Untitled-2, not one past
  // the highest number. The upper-case extension below shows that the template check ignores case,
  // and a plain .psd gets no template name.
  s.add_document(Document::create("Untitled-1", 2, 2, ColorMode::Rgb, SampleType::U8));
  s.add_document(Document::create("Untitled-3", 2, 2, ColorMode::Rgb, SampleType::U8));
  EXPECT_EQ(file_cmds::template_name(s, "x.PSDT"), "Untitled-2");
  EXPECT_FALSE(file_cmds::template_name(s, "x.psd"));
}

TEST(PerFile, ListImagesKeepsImageFilesInByteOrder) {
  testing::TempDir dir("brevanto-list");
  const fs::path f = dir.path;
  // The names mix cases and dots to pin byte order: "." sorts before "A", and "A" before "b", so
  // ".hidden.png" comes first and "A.jpg" precedes "b.png". A name that is nothing but ".png" has
  // no extension in std::filesystem terms and is left out, like "c.txt" and "noext".
  for (const char* name : {"b.png", "A.jpg", "c.txt", ".hidden.png", ".png", "raw.NEF", "noext"}) touch(f / name);
  // From here on the extension alone would mislead. A folder, a broken link and a pipe all end in
  // .png and must be left out, while a link to a real picture stays in under its own name.
  fs::create_directory(f / "sub.png");
  fs::create_symlink(f / "b.png", f / "link.tif");
  fs::create_symlink(f / "missing", f / "dangling.png");
  // Opening a pipe for reading waits for a writer, so listing one as a picture could hang whatever
  // opens it next.
  ASSERT_EQ(::mkfifo((f / "pipe.png").c_str(), 0600), 0);
  auto list = file_cmds::list_images(f.string());
  ASSERT_TRUE(list);
  const std::string d = f.string();
  EXPECT_EQ(*list, (std::vector<std::string>{d + "/.hidden.png", d + "/A.jpg", d + "/b.png", d + "/link.tif",
                                             d + "/raw.NEF"}));
  auto missing = file_cmds::list_images((f / "nope").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), (f / "nope").string() + ": No such file or directory");
}

TEST(PerFile, CommandInputs) {
  constexpr std::string_view kId = "file.scripts.imageProcessor";
  // Entries that are not strings are skipped rather than refused, so 5 and null vanish and the
  // order of the rest is kept. The older key "files" is accepted in place of "input" further down.
  auto listed = file_cmds::batch_inputs(parsed(R"({"input":["a.png",5,null,"b.png"]})"), kId);
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (std::vector<std::string>{"a.png", "b.png"}));
  auto older = file_cmds::batch_inputs(parsed(R"({"files":["c.png"]})"), kId);
  ASSERT_TRUE(older);
  EXPECT_EQ(*older, std::vector<std::string>{"c.png"});
  // An "input" of the wrong type, an absent one and parameters that are no object at all end in
  // the same refusal, which names the command it was asked for.
  for (const char* bad : {R"({"input":5})", "{}", "[]", "null"}) {
    auto r = file_cmds::batch_inputs(parsed(bad), kId);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(),
              "invalid parameters for `file.scripts.imageProcessor`: missing \"input\" (folder or array of files)");
  }
}

// Image Processor over 20 files of mixed formats writes PNGs that ImageMagick reads equal to
// its own direct conversion; a file that fails is listed with its error, the others written.
TEST(PerFile, ImageProcessorMatchesDirectConversion) {
  if (!have_magick()) BREVANTO_TOOL_MISSING() << "ImageMagick is needed";
  testing::TempDir dir("brevanto-ip");
  const fs::path in = dir.path / "in";
  const fs::path out = dir.path / "out";
  fs::create_directories(in);
  // The index modulo 10 picks the kind, so twenty files give two of each and four PNGs, as "png"
  // is listed twice. The numbers 10 to 29 keep every stem different; since all outputs end in
  // .png, equal stems would collide as output names.
  const char* kinds[] = {"png", "jpg", "jpeg", "bmp", "ppm", "pgm", "gif", "webp", "tga", "png"};
  std::vector<std::string> inputs;
  for (int i = 0; i < 20; ++i) {
    const fs::path p = in / ("f" + std::to_string(10 + i) + "." + kinds[i % 10]);
    // Sizes run from 21 x 13 to 40 x 51 and no two files share one, so a result written under the
    // wrong name fails the comparison. The remainders by 2 and by 3 mix the end colours, for
    // example white to black for file 0 and red to blue for file 1.
    ASSERT_TRUE(magick_fixture(p, 21 + i, 13 + 2 * i, i % 2 ? "red" : "white", i % 3 ? "blue" : "black")) << p;
    inputs.push_back(p.string());
  }
  // The PNG signature followed by plain text: the extension gets the file into the folder listing,
  // and the failure comes when it is decoded.
  touch(in / "broken.png", "\x89PNG\r\n\x1a\n not really");
  Session s;
  // The input is the folder itself, so the listing step is part of the test. The output folder
  // does not exist yet, and the run has to create it.
  auto r = run(s, "file.scripts.imageProcessor",
               parsed(R"({"input":)" + q(in) + R"(,"output":)" + q(out) + R"(,"format":"png"})"));
  ASSERT_TRUE(r) << r.error();
  const json::Array& files = *r->find("files")->if_array();
  const json::Array& errors = *r->find("errors")->if_array();
  ASSERT_EQ(files.size(), 20u) << json::write_compact(*r);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(*errors[0].find("file")->if_string(), (in / "broken.png").string());
  // The message starts with the bare file name, while the "file" entry beside it holds the full
  // path.
  EXPECT_TRUE(errors[0].find("error")->if_string()->starts_with("broken.png: ")) << json::write_compact(errors[0]);
  for (const std::string& input : inputs) {
    const fs::path written = out / (fs::path(input).stem().string() + ".png");
    ASSERT_TRUE(fs::exists(written)) << written;
    const fs::path direct = dir.path / ("direct-" + fs::path(input).stem().string() + ".png");
    // -auto-orient: ImageMagick 6 reads a bottom-left Targa's rows as stored and only notes
    // the origin (netpbm's tgatoppm turns it upright, as the import does).
    ASSERT_EQ(testing::run_tool({kConvert, input, "-auto-orient", direct.string()}).status, 0);
    EXPECT_TRUE(same_picture(written, direct)) << input;
  }
  // The pictures opened during the run must not stay behind as documents in the caller's session.
  EXPECT_TRUE(s.docs.empty());
}

TEST(PerFile, ImageProcessorFitsWithoutEnlargingAndUsesQualityEight) {
  if (!have_magick()) BREVANTO_TOOL_MISSING() << "ImageMagick is needed";
  testing::TempDir dir("brevanto-fit");
  const fs::path big = dir.path / "big.png";
  const fs::path small = dir.path / "small.png";
  ASSERT_TRUE(magick_fixture(big, 400, 300));
  ASSERT_TRUE(magick_fixture(small, 50, 40));
  const fs::path out = dir.path / "out";
  Session s;
  const std::string inputs = "[" + q(big) + "," + q(small) + "]";
  // No format is given, so the results are JPEG files. Width 80 against 400 is a scale of 0.2,
  // which takes the height from 300 to 60. The 50 x 40 picture is already narrower than 80 and
  // keeps its size.
  auto r = run(s, "file.scripts.imageProcessor",
               parsed(R"({"input":)" + inputs + R"(,"output":)" + q(out) + R"(,"width":80})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->find("errors")->if_array()->empty());
  // %Q is ImageMagick's own estimate of JPEG quality from the stored tables, not the value of the
  // "quality" parameter: the default reads back as 67 here, and an explicit 12 as 100 below.
  EXPECT_EQ(magick({"-format", "%w %h %Q", (out / "big.jpg").string()}), "80 60 67");
  EXPECT_EQ(magick({"-format", "%w %h", (out / "small.jpg").string()}), "50 40");
  // A width that is no positive number counts as not given; an explicit quality is used.
  const auto typed =
      run(s, "file.scripts.imageProcessor",
          parsed(R"({"input":[)" + q(big) + R"(],"output":)" + q(out) + R"(,"width":"80"})"));
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error(),
            "invalid parameters for `file.scripts.imageProcessor`: `width`: invalid type: string "
            "\"80\", expected f64");
  for (const char* width : {"0", "-5"}) {
    auto again = run(s, "file.scripts.imageProcessor",
                     parsed(R"({"input":[)" + q(big) + R"(],"output":)" + q(out) + R"(,"quality":12,"width":)" + width +
                            "}"));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(magick({"-format", "%w %h %Q", (out / "big.jpg").string()}), "400 300 100") << width;
  }
}

// An output whose resolved path is its input is refused for that input; the original stays.
TEST(PerFile, OutputThatIsItsInputIsRefused) {
  if (!have_magick()) BREVANTO_TOOL_MISSING() << "ImageMagick is needed";
  testing::TempDir dir("brevanto-same");
  const fs::path in = dir.path / "in";
  fs::create_directories(in / "deeper");
  fs::create_symlink(in, dir.path / "alias");
  const fs::path photo = in / "photo.jpg";
  const fs::path other = in / "other.png";
  ASSERT_TRUE(magick_fixture(photo, 30, 20));
  ASSERT_TRUE(magick_fixture(other, 30, 20));
  const std::string before = testing::read_file_bytes(photo);
  struct Row {
    std::string command, output, format;
  };
  // Four ways to name the folder the photo is in: plainly, through a subfolder and back, through a
  // link, and with a trailing slash. Comparing path text would miss some of them. The formats
  // "same", "jpg" and "JPG" all lead to photo.jpg, so each row points the output at its own input.
  const std::vector<Row> rows{
      {"file.scripts.imageProcessor", in.string(), "same"},
      {"file.scripts.imageProcessor", (in / "deeper" / "..").string(), "jpg"},
      {"file.scripts.imageProcessor", (dir.path / "alias").string(), "JPG"},
      {"file.automate.batch", in.string() + "/", "same"},
  };
  for (const Row& row : rows) {
    Session s;
    // Batch refuses to run without "steps", so the list is always sent; Image Processor accepts
    // the extra key.
    std::string params = R"({"input":[)" + q(photo) + R"(],"output":)" + q(row.output) + R"(,"format":)" +
                         q(row.format) + R"(,"steps":[]})";
    auto r = run(s, row.command, parsed(params));
    // The refusal belongs to one input, so the command itself succeeds and reports it under
    // "errors".
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->find("files")->if_array()->empty()) << row.output;
    const json::Array& errors = *r->find("errors")->if_array();
    ASSERT_EQ(errors.size(), 1u) << row.output;
    EXPECT_NE(errors[0].find("error")->if_string()->find("is the input file itself"), std::string::npos)
        << json::write_compact(errors[0]);
    EXPECT_EQ(testing::read_file_bytes(photo), before) << row.output;
  }
  // The other input of the same run, into its own folder in another format, is written.
  Session s;
  auto r = run(s, "file.scripts.imageProcessor",
               parsed(R"({"input":[)" + q(photo) + "," + q(other) + R"(],"output":)" + q(in) + R"(,"format":"png"})"));
  ASSERT_TRUE(r) << r.error();
  // photo.jpg becomes photo.png, a different file in the same folder, and is written. other.png
  // would become other.png, which is itself, and is the one error.
  EXPECT_EQ(json::write_compact(*r->find("files")), "[" + q(in / "photo.png") + "]");
  EXPECT_EQ(r->find("errors")->if_array()->size(), 1u);
}

TEST(PerFile, ClaimsListTheSecondInputOfOneName) {
  if (!have_magick()) BREVANTO_TOOL_MISSING() << "ImageMagick is needed";
  testing::TempDir dir("brevanto-claims");
  fs::create_directories(dir.path / "a");
  fs::create_directories(dir.path / "b");
  // The stems differ in case alone, so the outputs photo.png and PHOTO.png count as one name. On a
  // file system that ignores case, the second would replace the first.
  const fs::path first = dir.path / "a" / "photo.JPG";
  const fs::path second = dir.path / "b" / "PHOTO.jpg";
  ASSERT_TRUE(magick_fixture(first, 20, 20));
  ASSERT_TRUE(magick_fixture(second, 20, 20));
  const fs::path out = dir.path / "out";
  Session s;
  auto r = run(s, "file.automate.batch",
               parsed(R"({"steps":[],"input":[)" + q(first) + "," + q(second) + R"(],"output":)" + q(out) +
                      R"(,"format":"png"})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::write_compact(*r->find("files")), "[" + q(out / "photo.png") + "]");
  // The ~ in the raw string's delimiter is needed because the text contains a parenthesis followed
  // by a quote, which would end a plain raw string early.
  EXPECT_EQ(json::write_compact(*r->find("errors")),
            R"([{"error":"not written: )" + (out / "PHOTO.png").string() + " already holds the result of " +
                first.string() + R"~( from this run (same output name)","file":)~" + q(second) + "}]");
  // When the first cannot be decoded, the second is written.
  touch(first, "not a picture");
  // photo.png from the first run is still on disk, yet it does not block PHOTO.png: claims cover
  // the results of one run, not files that were there before. A failed input claims nothing.
  auto again = run(s, "file.automate.batch",
                   parsed(R"({"steps":[],"input":[)" + q(first) + "," + q(second) + R"(],"output":)" + q(out) +
                          R"(,"format":"png"})"));
  ASSERT_TRUE(again);
  EXPECT_EQ(json::write_compact(*again->find("files")), "[" + q(out / "PHOTO.png") + "]");
  EXPECT_EQ(again->find("errors")->if_array()->size(), 1u);
}

TEST(Batch, ParameterRefusalsComeBeforeAnyFile) {
  Session s;
  struct Row {
    std::string params, error;
  };
  // The folder does not exist, so checking the input before the steps would give "No such file or
  // directory" instead. Each row that uses this tail leaves its object open, as the tail brings
  // the comma and the closing brace.
  const std::string tail = R"(,"input":"/nonexistent/folder","output":"/nonexistent/out"})";
  const std::string pre = "invalid parameters for `file.automate.batch`: ";
  // The rows also pin the order of the checks: where several things are wrong, the expected text
  // names the first one looked at. A wrong "input" is reported although "output" is missing too.
  // An empty "output" counts as missing. The last row has no prefix, since its parameters are well
  // formed and the folder is what fails.
  const std::vector<Row> rows{
      {R"({"input":[]})", pre + R"(missing "steps")"},
      {R"({"steps":{})" + tail, pre + R"("steps" must be an array)"},
      {R"({"steps":[[5]])" + tail, pre + "step id must be a string"},
      {R"({"steps":[{"params":{}}])" + tail, pre + R"(step needs "command")"},
      {R"({"steps":[[]])" + tail, pre + R"(each step is [id, params] or {"command", "params"})"},
      {R"({"steps":[7])" + tail, pre + R"(each step is [id, params] or {"command", "params"})"},
      {R"({"steps":["file.save",["no.such.command",{}]])" + tail, pre + "unknown command `no.such.command` in the action"},
      {R"({"steps":[],"input":5})", pre + R"~(missing "input" (folder or array of files))~"},
      {R"({"steps":[],"input":[],"output":""})", pre + R"(missing "output")"},
      {R"({"steps":[],"input":[],"output":"o","tgaBits":16})", pre + "`tgaBits` must be 24 or 32, got 16"},
      {R"({"steps":[],"input":[],"output":"o","calledActions":{}})", pre + R"("calledActions": expected an array of actions)"},
      {R"({"steps":[],"input":[],"output":"o","calledActions":[{"steps":[]}]})", pre + R"("calledActions": action 0: missing `name`)"},
      {R"({"steps":[],"input":"/nonexistent/folder","output":"o"})", "/nonexistent/folder: No such file or directory"},
  };
  for (const Row& row : rows) {
    auto r = run(s, "file.automate.batch", parsed(row.params));
    ASSERT_FALSE(r) << row.params;
    EXPECT_EQ(r.error(), row.error) << row.params;
  }
  json::Array many;
  // One more than the limit of 4096. Each action is valid by itself, so the number of them is the
  // sole reason for the refusal.
  for (int i = 0; i < 4097; ++i)
    many.push_back(parsed(R"({"name":"a","steps":[]})"));
  auto r = run(s, "file.automate.batch",
               json::Value(json::Object{{"calledActions", json::Value(many)},
                                        {"input", json::Value(json::Array{})},
                                        {"output", json::Value("o")},
                                        {"steps", json::Value(json::Array{})}}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), pre + R"("calledActions" holds more than 4096 actions)");
  // A null "calledActions" is the same as none, and "action" may stand in for "steps". An empty
  // input list is no error: the run succeeds with both lists empty.
  for (const char* ok : {R"({"steps":[],"input":[],"output":"o","calledActions":null})",
                         R"({"action":[["view.zoomIn",{}]],"input":[],"output":"o"})"}) {
    auto fine = run(s, "file.automate.batch", parsed(ok));
    ASSERT_TRUE(fine) << ok << ": " << fine.error();
    EXPECT_EQ(json::write_compact(*fine), R"({"errors":[],"files":[]})");
  }
}

TEST(Batch, StepsRunPerInputAndFailOnlyTheirInput) {
  if (!have_magick()) BREVANTO_TOOL_MISSING() << "ImageMagick is needed";
  testing::TempDir dir("brevanto-batch");
  const fs::path a = dir.path / "a.png";
  const fs::path b = dir.path / "b.png";
  ASSERT_TRUE(magick_fixture(a, 40, 30));
  ASSERT_TRUE(magick_fixture(b, 20, 10));
  const fs::path out = dir.path / "out";
  // Starts with a comma and leaves the object open, so each call below puts its own keys in front
  // and adds the closing brace.
  const std::string io = R"(,"input":[)" + q(a) + "," + q(b) + R"(],"output":)" + q(out);
  Session s;
  // An open document in the caller's session, there to show that steps such as resizing act on the
  // inputs and leave it alone.
  s.add_document(Document::create("caller", 5, 5, ColorMode::Rgb, SampleType::U8));
  // Saving and zooming are never played; the object form with "id" is a step too.
  auto r = run(s, "file.automate.batch",
               parsed(R"({"steps":["file.save",["view.zoomIn",{}],{"id":"image.imageSize","params":{"width":10,"height":5}}],"format":"png")" +
                      io + "}"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->find("errors")->if_array()->empty()) << json::write_compact(*r);
  EXPECT_EQ(magick({"-format", "%w %h", (out / "a.png").string()}), "10 5");
  EXPECT_EQ(s.docs.size(), 1u);
  EXPECT_EQ(s.docs[0].doc->name, "caller");
  // A step whose precondition fails for one input fails that input only; a step that closes
  // the document leaves nothing to save.
  auto closing = run(s, "file.automate.batch", parsed(R"({"steps":[{"command":"file.close"}])" + io + "}"));
  ASSERT_TRUE(closing);
  EXPECT_TRUE(closing->find("files")->if_array()->empty());
  ASSERT_EQ(closing->find("errors")->if_array()->size(), 2u);
  // Errors follow the order of the inputs, so the second entry belongs to b.png.
  EXPECT_EQ(json::write_compact(closing->find("errors")->if_array()->at(1)),
            R"({"error":"no active document","file":)" + q(b) + "}");
  // Play Action steps play the batch's called actions in each input's session.
  auto play = run(s, "file.automate.batch",
                  parsed(R"({"steps":[["actions.play",{"action":"x"}]],"calledActions":[{"name":"x","steps":[["image.imageSize",{"width":6,"height":4}]]}])" +
                         io + "}"));
  ASSERT_TRUE(play) << play.error();
  EXPECT_TRUE(play->find("errors")->if_array()->empty()) << json::write_compact(*play);
  EXPECT_EQ(magick({"-format", "%w %h", (out / "b.png").string()}), "6 4");
  // A call the list cannot resolve fails every input with the lookup's refusal.
  auto unresolved = run(s, "file.automate.batch",
                        parsed(R"({"steps":[["actions.play",{"name":"x"}]],"calledActions":[{"name":"x","steps":[]}])" + io + "}"));
  ASSERT_TRUE(unresolved) << unresolved.error();
  ASSERT_EQ(unresolved->find("errors")->if_array()->size(), 2u);
  EXPECT_EQ(*unresolved->find("errors")->if_array()->at(0).find("error")->if_string(),
            "invalid parameters for `actions.play`: needs \"action\" (a name or an index)");
}

// TIFF output, flat and layered: every file is written and ImageMagick reads it at its
// input's size; the layered files (a duplicated layer, so two layers) carry the layers
// as PSD image source data, tag 37724, which tiffinfo shows.
TEST(PerFile, TiffOutputOfImageProcessorAndBatch) {
  if (!have_magick()) BREVANTO_TOOL_MISSING() << "ImageMagick is needed";
  testing::TempDir dir("brevanto-tiff");
  const fs::path a = dir.path / "a.png";
  const fs::path b = dir.path / "b.jpg";
  ASSERT_TRUE(magick_fixture(a, 33, 21));
  ASSERT_TRUE(magick_fixture(b, 18, 40, "white", "black"));
  const std::string inputs = "[" + q(a) + "," + q(b) + "]";
  Session s;
  struct Case {
    std::string command, extra, folder, ext;
  };
  // The extension follows the format as typed, "tif" or "tiff". Each case has its own folder, so a
  // file left by one cannot pass for the result of another.
  const Case cases[] = {{"file.scripts.imageProcessor", R"("format":"tiff")", "ip", ".tiff"},
                        {"file.automate.batch", R"("format":"tif","steps":[])", "flat", ".tif"},
                        {"file.automate.batch", R"("format":"tiff","tiffLayers":true,"steps":["layer.duplicate"])", "layered", ".tiff"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const fs::path out = dir.path / c.folder;
    auto r = run(s, c.command, parsed(R"({"input":)" + inputs + R"(,"output":)" + q(out) + "," + c.extra + "}"));
    ASSERT_TRUE(r) << r.error();
    const json::Array& errors = *r->find("errors")->if_array();
    EXPECT_TRUE(errors.empty()) << json::write_compact(*r);
    EXPECT_EQ(r->find("files")->if_array()->size(), 2u) << json::write_compact(*r);
    for (const auto& [input, size] : {std::pair{a, "33 21"}, std::pair{b, "18 40"}}) {
      fs::path written = out / (input.stem().string() + c.ext);
      // The result may lie directly in the output folder or in a TIFF folder below it; either
      // place is accepted.
      if (!fs::exists(written)) written = out / "TIFF" / (input.stem().string() + c.ext);
      ASSERT_TRUE(fs::exists(written)) << written;
      // The first page: ImageMagick lists a layered file's layers after it.
      const auto id = testing::run_tool({kIdentify, "-format", "%w %h", written.string() + "[0]"});
      EXPECT_EQ(id.status, 0);
      EXPECT_EQ(id.out, size) << written;
      const auto info = testing::run_tool({"/usr/bin/tiffinfo", written.string()}, {.errors = testing::ToolErrors::Discarded});
      // tiffinfo names tag 37724 by its payload's header.
      const bool layered = info.out.find("Adobe Photoshop Document Data Block:") != std::string::npos;
      // Tested in both directions: the layered run must carry the block, and the two flat runs
      // must not.
      EXPECT_EQ(layered, c.folder == "layered") << written;
    }
  }
}

TEST(Batch, NestedActionFailureText) {
  using actions_cmds::nested_failure;
  // Playing an action can succeed as a command and still report a failed step inside its result;
  // this turns such a result into an error text. The stored step counts from 0 and the text from
  // 1, so step 2 reads as "step 3".
  EXPECT_EQ(nested_failure("actions.play", parsed(R"({"action":"Resize","failed":{"step":2,"error":"boom"}})")),
            "action `Resize` step 3 failed: boom");
  // The action's name is the result's own; a name inside "failed" is not looked at.
  EXPECT_EQ(nested_failure("actions.play", parsed(R"({"action":7,"failed":{"action":"X","step":0,"error":"e"}})")),
            "action `` step 1 failed: e");
  // A "failed" of any shape still counts as a failure. What cannot be read from it falls back to
  // the first step and "unknown error".
  EXPECT_EQ(nested_failure("actions.play", parsed(R"({"action":"A","failed":5})")),
            "action `A` step 1 failed: unknown error");
  // A step of 1.0 is not taken as an integer; if it were, the text would say step 2. In the same
  // way -1 below gives step 1 and not step 0.
  EXPECT_EQ(nested_failure("actions.play", parsed(R"({"action":"A","failed":{"step":1.0,"error":2}})")),
            "action `A` step 1 failed: unknown error");
  EXPECT_EQ(nested_failure("actions.play", parsed(R"({"failed":{"step":-1}})")), "action `` step 1 failed: unknown error");
  // Without "failed" there is nothing to report, and the key means nothing in the result of a
  // command that does not play actions.
  EXPECT_FALSE(nested_failure("actions.play", parsed(R"({"played":3})")));
  EXPECT_FALSE(nested_failure("image.imageSize", parsed(R"({"failed":{}})")));
}

TEST(FitImage, Table) {
  struct Row {
    std::uint32_t w, h;
    std::string params;
    std::string result;
    std::uint32_t after_w, after_h;
  };
  // The smaller of the two scales wins: 400 x 300 into 100 x 200 compares 0.25 with 0.67 and gives
  // 100 x 75. A single side decides alone, so height 30 gives 40 x 30. Without "dontEnlarge" a
  // small picture grows, 50 x 40 to 100 x 80. Width 0 ends at 1 x 1, unlike Image Processor, where
  // it means no limit. Width 400.4 rounds to 400 and changes nothing.
  const std::vector<Row> rows{
      {400, 300, R"({"width":100,"height":100})", R"({"changed":true,"height":75,"width":100})",
       100, 75},
      {400, 300, R"({"width":100,"height":200})", R"({"changed":true,"height":75,"width":100})",
       100, 75},
      {50, 40, R"({"width":100,"height":100})", R"({"changed":true,"height":80,"width":100})", 100,
       80},
      {50, 40, R"({"width":100,"height":100,"dontEnlarge":true})",
       R"({"changed":false,"height":40,"width":50})", 50, 40},
      {400, 300, R"({"height":30})", R"({"changed":true,"height":30,"width":40})", 40, 30},
      {400, 300, R"({"width":0})", R"({"changed":true,"height":1,"width":1})", 1, 1},
      {400, 300, R"({"width":400.4})", R"({"changed":false,"height":300,"width":400})", 400, 300},
  };
  {
    // A side of another JSON type is refused.
    Session s;
    Document d = Document::create("d", 400, 300, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(layer_builders::pixels("p", {0, 0, 400, 300}));
    s.add_document(std::move(d));
    // The width is usable, yet the bad height refuses the whole command; the fit is not made from
    // the good side alone.
    auto r = run(s, "file.automate.fitImage", parsed(R"({"width":400.4,"height":"big"})"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "invalid parameters for `file.automate.fitImage`: `height`: invalid type: string "
              "\"big\", expected f64");
  }
  for (const Row& row : rows) {
    Session s;
    Document d = Document::create("d", row.w, row.h, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(layer_builders::pixels("p", {0, 0, static_cast<std::int32_t>(row.w), static_cast<std::int32_t>(row.h)}));
    s.add_document(std::move(d));
    const std::size_t steps_before = s.active_state()->history.undo_.size();
    auto r = run(s, "file.automate.fitImage", parsed(row.params));
    ASSERT_TRUE(r) << row.params << ": " << r.error();
    EXPECT_EQ(json::write_compact(*r), row.result) << row.params;
    EXPECT_EQ(s.active_state()->doc->width, row.after_w) << row.params;
    EXPECT_EQ(s.active_state()->doc->height, row.after_h) << row.params;
    // A fit that leaves the size as it was must not add an undo step, or the user would undo
    // something with no visible effect.
    if (row.w == row.after_w && row.h == row.after_h) {
      EXPECT_EQ(s.active_state()->history.undo_.size(), steps_before);
    }
  }
  // The parameters are fine here, so the refusal comes from the missing document.
  Session none;
  auto r = run(none, "file.automate.fitImage", parsed(R"({"width":5})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "command `file.automate.fitImage` is not available right now: no document open");
}

// A copy of a canvas at the size limit (300000 x 300000, one small layer) saved as PSD,
// PSB or layered TIFF over an existing file asks for more memory than there is: the save
// answers that before allocating the merged image, and the file keeps its bytes.
TEST(PerFile, SavingACanvasAtTheSizeLimitLeavesTheFileOnDisk) {
  testing::TempDir dir("huge");
  Session s;
  Document d = Document::create("huge", 300000, 300000, ColorMode::Rgb, SampleType::U8);
  // The layer is tiny, so the memory needed comes from the canvas alone.
  d.layers.push_back(layer_builders::pixels("dot", {10, 10, 74, 74}, {1, 0, 0, 1}));
  s.add_document(std::move(d));
  for (const char* name : {"huge.psd", "huge.psb", "huge.tif"}) {
    const fs::path path = dir.path / name;
    touch(path, "kept as it was");
    const std::string params = R"({"path":")" + path.string() + R"(","tiffLayers":true})";
    auto r = run(s, "file.saveACopy", parsed(params));
    ASSERT_FALSE(r) << name;
    // 300000 x 300000 pixels at 4 bytes each are 360,000,000,000 bytes; divided by 1048576 and cut
    // to a whole number that is 343322 MB.
    EXPECT_EQ(r.error(), path.string() + ": unsupported: not enough memory for a 343322 MB image") << name;
    EXPECT_EQ(testing::read_file_bytes(path), "kept as it was") << name;
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path)) left.push_back(e.path().filename().string());
  // A directory is read in no fixed order, so the names are sorted before the comparison.
  // Comparing the full list catches a stray file under whatever name it has.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"huge.psb", "huge.psd", "huge.tif"}));  // no temporary left
}

}  // namespace per_file_test
}  // namespace brevanto

namespace brevanto {
namespace per_file_test {

std::optional<EngineError> refuse_image_size(std::string_view id, const json::Value&) {
  if (id == "image.imageSize") return EngineError::failed("refused for this caller");
  return std::nullopt;
}

// A caller's restrictions hold inside the run: its read roots for the inputs, its export
// roots for the outputs, its pre-dispatch check for the steps.
TEST(Batch, TheCallersRestrictionsHoldForEveryInput) {
  if (!have_magick()) BREVANTO_TOOL_MISSING() << "ImageMagick is needed";
  testing::TempDir dir("brevanto-roots");
  fs::create_directories(dir.path / "inside");
  fs::create_directories(dir.path / "outside");
  const fs::path in = dir.path / "inside" / "a.png";
  const fs::path away = dir.path / "outside" / "b.png";
  ASSERT_TRUE(magick_fixture(in, 20, 10));
  ASSERT_TRUE(magick_fixture(away, 20, 10));
  Session s;
  // Reading and writing are both limited to "inside", while the second input and the first run's
  // output folder lie outside it. Both folders exist and both pictures are valid, so the
  // restrictions are the reason for the refusals.
  s.read_roots = std::vector<std::string>{(dir.path / "inside").string()};
  s.export_roots = std::vector<std::string>{(dir.path / "inside").string()};
  s.pre_dispatch = refuse_image_size;
  const std::string inputs = "[" + q(in) + "," + q(away) + "]";
  auto outside = run(s, "file.automate.batch",
                     parsed(R"({"steps":[],"input":)" + inputs + R"(,"output":)" + q(dir.path / "outside") + "}"));
  ASSERT_TRUE(outside) << outside.error();
  EXPECT_TRUE(outside->find("files")->if_array()->empty());
  const json::Array& errors = *outside->find("errors")->if_array();
  ASSERT_EQ(errors.size(), 2u);
  // The first input may be read, so its error can come from nothing but the output folder.
  EXPECT_NE(errors[0].find("error")->if_string()->find("lies outside the folders exports may write to"), std::string::npos);
  // The output folder does not exist yet but lies below an allowed one, and that is enough. a.png
  // is written, and b.png fails on reading, with its full path in the message.
  auto inside = run(s, "file.automate.batch",
                    parsed(R"({"steps":[],"input":)" + inputs + R"(,"output":)" + q(dir.path / "inside" / "out") + "}"));
  ASSERT_TRUE(inside) << inside.error();
  EXPECT_EQ(json::write_compact(*inside->find("files")), "[" + q(dir.path / "inside" / "out" / "a.png") + "]");
  EXPECT_EQ(*inside->find("errors")->if_array()->at(0).find("error")->if_string(),
            away.string() + ": it lies outside the folders commands may read from");
  // Input and output are both allowed now, so the pre-dispatch check is what remains. It is set on
  // the caller's session and must also hold where the steps run; otherwise a batch could run a
  // command that the caller may not run directly.
  auto step = run(s, "file.automate.batch",
                  parsed(R"({"steps":[["image.imageSize",{"width":5}]],"input":[)" + q(in) + R"(],"output":)" +
                         q(dir.path / "inside" / "o2") + "}"));
  ASSERT_TRUE(step) << step.error();
  EXPECT_EQ(*step->find("errors")->if_array()->at(0).find("error")->if_string(), "refused for this caller");
}

}  // namespace per_file_test
}  // namespace brevanto
