// Layer export (Quick Export as PNG, Export As) with its write rules, Layer Content
// Options, revealing a linked smart object's file, and the smart-object stack modes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/file/layer_export.hpp"
#include "engine/commands/layer_effects/layer_effects.hpp"
#include "engine/commands/layer_masks/layer_masks.hpp"
#include "engine/commands/layer_menu_table.hpp"
#include "engine/commands/matting/matting.hpp"
#include "engine/commands/smart_objects/stack_mode.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace layer_export_test {

namespace fs = std::filesystem;
using edit_checks::obj;
using edit_checks::parsed;
using layer_builders::pixels;

// ImageMagick decodes the written PNG independently of the engine. Where this binary is absent the
// pixel comparison is skipped and the checks before it still run.
constexpr const char* kConvert = "/usr/bin/convert";

// Binary mode keeps the bytes as they are on disk. A file that can't be opened reads as an empty
// string, so comparing with "original" also fails when the file has gone.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// 12 x 10: "A" red over (3, 2, 8, 6), hidden and clipped; "gone" wholly off the canvas;
// "top" active. Opened from `source`.
void exporting(Session& s, const fs::path& source) {
  Document d = Document::create("e", 12, 10, ColorMode::Rgb, SampleType::U8);
  // A is clipped to this single corner pixel, which it doesn't overlap. An export that honoured
  // clipping or visibility would find nothing of A to write, so the sizes checked later prove that
  // both are ignored.
  d.layers.push_back(pixels("base", {0, 0, 1, 1}, {0, 0, 1, 1}));
  d.layers.push_back(pixels("A", {3, 2, 8, 6}, {1, 0, 0, 1}));
  d.layers.back().visible = false;
  d.layers.back().clipped = true;
  d.layers.push_back(pixels("gone", {20, 20, 30, 30}));
  // Covers the whole canvas and is the active layer, while the tests name A by id. An export that
  // fell back to the active layer would come out 12 x 10 instead of 5 x 4.
  d.layers.push_back(pixels("top", {0, 0, 12, 10}, {0, 1, 0, 1}));
  // Read before the move below, which hands the layers over to the session.
  const LayerId top = d.layers.back().id;
  s.add_document(std::move(d), source.string());
  EXPECT_TRUE(s.select_layer(top));
}

// Runs a table of exports in one session with one root folder. Each row must leave the session
// unchanged, and then either fails with the exact text given or writes a file whose answer, size
// and pixels are checked. The rows share the disk, so files and folders made by one row are there
// for the next.
TEST(LayerExport, WritesOnlyInsideTheRootsAndNeverOverTheSource) {
  testing::TempDir root("layer-export");
  testing::TempDir elsewhere("layer-export-out");
  ASSERT_FALSE(root.path.empty());
  ASSERT_FALSE(elsewhere.path.empty());
  // The document is built in memory and never read from this file. The plain text is a marker: any
  // write over the file would change it, and the check after the table would see that.
  const fs::path source = root.path / "doc.png";
  { std::ofstream(source) << "original"; }
  // A path through this link is spelled inside the root but lands in the other folder. The
  // link/d.png row therefore fails only if the root check follows links and doesn't just compare
  // path prefixes.
  fs::create_symlink(elsewhere.path, root.path / "link");
  Session s;
  exporting(s, source);
  s.export_roots = std::vector<std::string>{root.path.string()};
  const std::string a = std::to_string(edit_checks::id_of(*s.active_state()->doc, "A").value);
  const std::string gone = std::to_string(edit_checks::id_of(*s.active_state()->doc, "gone").value);
  // The JSON writer supplies the quotes and escapes, so a path can be pasted straight into the raw
  // parameter text.
  auto path_of = [](const fs::path& p) { return json::write_compact(json::Value(p.string())); };
  struct Row {
    std::string id, params;
    std::string error;     // empty: succeeds
    std::string written;   // the file it writes
  };
  const std::string q = "layer.quickExportAsPng", e = "layer.exportAs";
  // The first row shows that the extension test ignores case; a.png.bak shows that it looks at the
  // last extension. A scale of 100.0005 would make 5 pixels 5.000025, which must still come out as
  // 5 x 4. The row for "gone" has an acceptable path, so it's the layer's lack of pixels on the
  // canvas that stops it.
  const std::vector<Row> rows{
      {q, R"({"layer":)" + a + R"(,"path":)" + path_of(root.path / "a.PNG") + "}", "", "a.PNG"},
      {e, R"({"layer":)" + a + R"(,"path":)" + path_of(root.path / "sub" / "b.png") +
              R"(,"scale":100.0005})", "", "sub/b.png"},
      {q, R"({"layer":)" + a + R"(,"path":)" + path_of(root.path / "a.png.bak") + "}",
       "invalid parameters for `layer.quickExportAsPng`: Quick Export as PNG writes .png files", ""},
      {e, R"({"layer":)" + a + R"(,"path":7})",
       "invalid parameters for `layer.exportAs`: missing `path` (UIs ask for one)", ""},
      {e, R"({"layer":)" + a + R"(,"path":)" + path_of(elsewhere.path / "c.png") + "}",
       "layer export may not write " + (elsewhere.path / "c.png").string() +
           ": it lies outside the folders exports may write to", ""},
      {e, R"({"layer":)" + a + R"(,"path":)" + path_of(root.path / "link" / "d.png") + "}",
       "layer export may not write " + (root.path / "link" / "d.png").string() +
           ": it lies outside the folders exports may write to", ""},
      {e, R"({"layer":)" + a + R"(,"path":)" + path_of(root.path / "sub" / ".." / "doc.png") + "}",
       "layer export never writes over the document's own file " +
           (root.path / "sub" / ".." / "doc.png").string(), ""},
      {e, R"({"layer":)" + gone + R"(,"path":)" + path_of(root.path / "g.png") + "}",
       "the layer is empty", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params);
    const auto before = edit_checks::snapshot(s);
    const auto r = edit_checks::run(s, row.id, parsed(row.params));
    // Placed before the branch on the expected error, so successful exports are held to the same
    // rule: writing a file must not touch the document or add a step.
    edit_checks::expect_unchanged(s, before);
    if (!row.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), row.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    const fs::path out = root.path / row.written;
    // No folder "sub" is made by the test, so for sub/b.png this also shows that the export
    // creates the missing parent folder.
    ASSERT_TRUE(fs::exists(out));
    const json::Value* bytes = r->find("bytes");
    ASSERT_NE(bytes, nullptr);
    // The reported size must match the finished file on disk. A number that isn't a whole unsigned
    // value also fails here.
    EXPECT_EQ(bytes->if_number()->as_u64(), fs::file_size(out));
    // The rectangle (3, 2, 8, 6) gives 8 - 3 = 5 across and 6 - 2 = 4 down: the file is cut to the
    // layer's pixels and isn't the size of the canvas.
    EXPECT_EQ(json::write_compact(*r->find("width")), "5");
    EXPECT_EQ(json::write_compact(*r->find("height")), "4");
    EXPECT_EQ(*r->find("path")->if_string(), out.string());
    if (!fs::exists(kConvert)) continue;
    // The hidden, clipped layer alone: 5 x 4 opaque red pixels.
    const auto decoded = testing::run_tool({kConvert, out.string(), "-depth", "8", "rgba:-"});
    ASSERT_EQ(decoded.status, 0);
    std::string want;
    // The explicit length of 4 is needed because the literal holds zero bytes; without it the
    // string would end after the first byte. Twenty pixels of four bytes make the 80 bytes
    // expected.
    for (int i = 0; i < 20; ++i) want += std::string("\xff\x00\x00\xff", 4);
    EXPECT_EQ(decoded.out, want);
  }
  // Resizing runs the image-size command in a session of its own: the layer comes out at
  // half its size.
  {
    // Half of 5 is 2.5, so the check accepts either rounding and asks only for less than 5. A
    // missing or non-integer width becomes 5 through value_or and fails. With nothing to report,
    // the warnings are an empty array and not an absent key.
    const auto r = edit_checks::run(
        s, e, parsed(R"({"layer":)" + a + R"(,"path":)" + path_of(root.path / "h.png") + R"(,"scale":50})"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(fs::exists(root.path / "h.png"));
    EXPECT_LT(r->find("width")->if_number()->as_u64().value_or(5), 5u);
    EXPECT_EQ(*r->find("warnings"), json::Value(json::Array{}));
  }
  // A scale outside 1..1000 is clamped, and the answer's warnings say so.
  {
    // After the clamp to 1 percent, 5 pixels would become 0.05. The expected width of 1 shows that
    // the result never drops to zero pixels.
    const auto r = edit_checks::run(
        s, e, parsed(R"({"layer":)" + a + R"(,"path":)" + path_of(root.path / "tiny.png") + R"(,"scale":-5})"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r->find("width"), json::Value(1));
    EXPECT_EQ(json::write_compact(*r->find("warnings")), R"(["`scale` = -5.0 is outside 1..1000: clamped to 1.0"])");
  }
  // Checked after the whole table, so one stray write by any row shows up. The other folder must
  // be empty, which also rules out leftover temporary files from the two refused rows that aim
  // there.
  EXPECT_EQ(read_all(source), "original");
  EXPECT_TRUE(fs::is_empty(elsewhere.path));
  EXPECT_FALSE(fs::exists(root.path / "a.png.bak"));

  // With a set but empty list of export roots nothing is written anywhere.
  s.export_roots.emplace();
  // The optional now holds an empty vector, which isn't the same as being unset: unset allows any
  // folder, empty allows none. The same folder took h.png a moment ago, so the list alone causes
  // the refusal.
  const auto r = edit_checks::run(s, e, parsed(R"({"layer":)" + a + R"(,"path":)" + path_of(root.path / "z.png") + "}"));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("outside the folders exports may write to"), std::string::npos);
  EXPECT_FALSE(fs::exists(root.path / "z.png"));
}

// Without export roots (the interactive default) the user writes wherever the system lets
// them, but never over the document's own file, however the path spells it.
TEST(LayerExport, InteractiveDefaultWritesAnywhereButTheSource) {
  testing::TempDir root("layer-export");
  testing::TempDir elsewhere("layer-export-out");
  ASSERT_FALSE(root.path.empty());
  ASSERT_FALSE(elsewhere.path.empty());
  const fs::path source = root.path / "doc.png";
  { std::ofstream(source) << "original"; }
  // Three links give other spellings of a place. "link" leads out of the root, which is allowed
  // here; "alias.png" is the source file under another name; "back" reaches the source's folder
  // from outside.
  fs::create_symlink(elsewhere.path, root.path / "link");
  fs::create_symlink(source, elsewhere.path / "alias.png");
  fs::create_symlink(root.path, elsewhere.path / "back");
  Session s;
  exporting(s, source);
  // The rows below mean something only if a new session starts without roots, so this is checked
  // first.
  ASSERT_FALSE(s.export_roots.has_value());
  const std::string a = std::to_string(edit_checks::id_of(*s.active_state()->doc, "A").value);
  auto params = [&](const std::string& p) {
    return parsed(R"({"layer":)" + a + R"(,"path":)" + json::write_compact(json::Value(p)) + "}");
  };
  // The refusal repeats the path as the caller spelled it, with its "." or link names, and not the
  // resolved one. Each expected text is therefore built from the row's own path.
  const std::string own = "layer export never writes over the document's own file ";
  struct Row {
    std::string path;
    std::string error;    // empty: succeeds; "*": any error
    fs::path written;     // where the file lands
  };
  // The folder x doesn't exist when its row runs, and opening x/../e.png as spelled would fail on
  // Linux, so the export has to cope with the missing part. The last two rows, an empty path and
  // an existing folder, name no file to write; their wording is left open.
  const std::vector<Row> rows{
      {(elsewhere.path / "c.png").string(), "", elsewhere.path / "c.png"},
      {(root.path / "link" / "d.png").string(), "", elsewhere.path / "d.png"},
      {(root.path / "x" / ".." / "e.png").string(), "", root.path / "e.png"},
      {(elsewhere.path / "new" / "f.png").string(), "", elsewhere.path / "new" / "f.png"},
      {source.string(), own + source.string(), {}},
      {(root.path / "." / "doc.png").string(), own + (root.path / "." / "doc.png").string(), {}},
      {(elsewhere.path / "alias.png").string(), own + (elsewhere.path / "alias.png").string(), {}},
      {(elsewhere.path / "back" / "doc.png").string(),
       own + (elsewhere.path / "back" / "doc.png").string(), {}},
      {"", "*", {}},
      {elsewhere.path.string(), "*", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const auto before = edit_checks::snapshot(s);
    const auto r = edit_checks::run(s, "layer.exportAs", params(row.path));
    edit_checks::expect_unchanged(s, before);
    if (!row.error.empty()) {
      ASSERT_FALSE(r);
      if (row.error != "*") {
        EXPECT_EQ(r.error(), row.error);
      }
      EXPECT_FALSE(r.error().empty());
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    // This looks at the place where the bytes should land, which can differ from the path passed
    // in: link/d.png must appear as d.png in the other folder.
    EXPECT_TRUE(fs::is_regular_file(row.written));
    EXPECT_EQ(r->find("bytes")->if_number()->as_u64(), fs::file_size(row.written));
  }
  EXPECT_EQ(read_all(source), "original");
  // The source's text alone wouldn't prove enough. A writer that renames a finished file into
  // place would replace the link and leave the source intact, so the link itself is checked too.
  EXPECT_TRUE(fs::is_symlink(elsewhere.path / "alias.png"));
}

// Calls layer_document directly, without a session or a file. Indexed becomes RGB, Bitmap and
// Duotone become Grayscale, and Lab and CMYK stay as they are.
TEST(LayerExport, OneLayerDocumentModes) {
  struct Row {
    ColorMode source, mode;
  };
  for (const Row& row : {Row{ColorMode::Indexed, ColorMode::Rgb}, Row{ColorMode::Bitmap, ColorMode::Grayscale},
                         Row{ColorMode::Duotone, ColorMode::Grayscale}, Row{ColorMode::Lab, ColorMode::Lab},
                         Row{ColorMode::Cmyk, ColorMode::Cmyk}}) {
    SCOPED_TRACE(static_cast<int>(row.source));
    Document d = Document::create("m", 9, 9, row.source, SampleType::U8);
    d.resolution = 300;
    Layer l = Layer::raster("L", layer_pixel_format(d));
    // The fill is 7 wide and 3 high, and starts 4 pixels left of the canvas. Columns 0 to 2 and
    // rows 2 to 4 remain after the cut, so both the offset and the size of the new document depend
    // on the clipping.
    layer_builders::pixels_of(l).fill_rect({-4, 2, 3, 5}, from_rgba(layer_pixel_format(d), {1, 1, 1, 1}));
    const LayerId id = l.id;
    d.layers.push_back(std::move(l));
    const auto one = layer_menu_cmds::layer_document(d, id);
    ASSERT_TRUE(one) << one.error().message();
    EXPECT_EQ(one->mode, row.mode);
    EXPECT_EQ(one->name, "L");
    EXPECT_EQ(one->resolution, 300.0f);
    // Cut to the canvas: 3 x 3.
    EXPECT_EQ(one->width, 3u);
    EXPECT_EQ(one->height, 3u);
    ASSERT_EQ(one->layers.size(), 1u);
    // The layer's surface must have been converted along with the document. Changing the mode on
    // the document alone would leave pixels in a format that doesn't match it.
    EXPECT_EQ(one->layers[0].surface()->format, (PixelFormat{row.mode, SampleType::U8, true}));
  }
}

Layer content_layer(std::string_view name, LayerContent c) { return Layer::create(name, std::move(c)); }

// The command opens nothing itself: its answer names the editor to show for the active layer. For
// adjustments the kind follows a colon, as in "adjustment:levels", while pixel and group layers
// are refused.
TEST(LayerContentOptions, EditorByContentKind) {
  SmartObject smart;
  struct Row {
    Layer layer;
    std::string answer;  // the "edit" value, or the refusal
    bool refused;
  };
  std::vector<Row> rows;
  rows.push_back({content_layer("adj", LayerContent(Adjustment(adjust::Levels{}))), "adjustment:levels", false});
  rows.push_back({content_layer("inv", LayerContent(Adjustment(adjust::Invert{}))), "adjustment:invert", false});
  rows.push_back({content_layer("fill", LayerContent(Fill(Fill::Solid{}))), "fill", false});
  rows.push_back({content_layer("text", LayerContent(TextLayer{})), "text", false});
  rows.push_back({content_layer("smart", LayerContent(smart)), "smartObject", false});
  rows.push_back({pixels("px", {0, 0, 1, 1}), "Pixel layers have no content options", true});
  rows.push_back({layer_builders::group("g", {}), "Group layers have no content options", true});
  // The reference isn't const because the layer is moved out of the row below. Its id is read
  // before that, and only the answer and the flag are used afterwards.
  for (Row& row : rows) {
    SCOPED_TRACE(row.answer);
    Document d = Document::create("c", 4, 4, ColorMode::Rgb, SampleType::U8);
    const LayerId id = row.layer.id;
    d.layers.push_back(std::move(row.layer));
    Session s;
    s.add_document(std::move(d));
    ASSERT_TRUE(s.select_layer(id));
    const auto before = edit_checks::snapshot(s);
    const auto r = edit_checks::run(s, "layer.layerContentOptions");
    edit_checks::expect_unchanged(s, before);
    if (row.refused) {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().find(row.answer), std::string::npos) << r.error();
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    // The whole text is compared, so an extra key or a different key order in the answer fails as
    // well.
    EXPECT_EQ(json::write_compact(*r),
              R"({"edit":")" + row.answer + R"(","layer":)" + std::to_string(id.value) + "}");
  }
}

namespace finder {
// The recorder below receives nothing but the folder, so what it saw and what it should answer
// live at namespace scope. They outlast a test, which is why Fill resets them.
std::vector<std::string> shown;
std::optional<std::string> failure;
// Records the folder first and then answers, so a call that is told to fail is still recorded. No
// value means success; a string is the error text.
std::optional<std::string> show(const std::string& folder) {
  shown.push_back(folder);
  return failure;
}
struct Fill {
  Fill() {
    shown.clear();
    failure.reset();
  }
};
// The host's services with the recording file manager.
HostServices host() { return HostServices{.show_folder = &show}; }
}  // namespace finder

// Builds a 4 x 4 document with one smart object layer and makes that layer active, since the
// commands under test work on the active layer unless told otherwise. No source path is given for
// the document.
void smart_layer(Session& s, SmartSource source) {
  SmartObject smart;
  smart.source = std::move(source);
  Document d = Document::create("r", 4, 4, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::create("S", LayerContent(smart)));
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  EXPECT_TRUE(s.select_layer(id));
}

TEST(RevealInFinder, ShowsTheFolderAsOneArgument) {
  finder::Fill fill;
  // The opener must receive an absolute folder, so the expected value for rel/y.png is this folder
  // plus "/rel".
  const std::string cwd = fs::current_path().string();
  struct Row {
    std::string path, params;
    std::string result;  // JSON, or the error text
    bool ok;
    std::vector<std::string> shown;
  };
  // With dryRun the answer lists the program and its arguments, and nothing is opened. The folder
  // with a space stays one element of "args", and the file name with its semicolon is dropped.
  // Paths starting with a dash are refused, with dryRun or without it.
  const std::vector<Row> rows{
      {"/tmp/a dir/x;rm -rf ~.png", R"({"dryRun":true})",
       R"({"args":["/tmp/a dir"],"program":"xdg-open"})", true, {}},
      {"/tmp/a dir/x;rm -rf ~.png", R"({"dryRun":"yes"})",
       "invalid parameters for `layer.smartObjects.revealInFinder`: `dryRun`: invalid type: string \"yes\", expected a boolean",
       false, {}},
      {"rel/y.png", "{}", R"({"path":"rel/y.png"})", true, {cwd + "/rel"}},
      {"-n/evil.png", "{}", "the linked file's path \"-n/evil.png\" can't be revealed", false, {}},
      {"--help", R"({"dryRun":true})", "the linked file's path \"--help\" can't be revealed", false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path + " " + row.params);
    // The recorder is shared by the rows, so it's emptied here; otherwise the folder shown for
    // rel/y.png would still be there when the later rows expect none.
    finder::shown.clear();
    Session s(finder::host());
    smart_layer(s, SmartSource(SmartLinked{row.path}));
    const auto before = edit_checks::snapshot(s);
    const auto r = edit_checks::run(s, "layer.smartObjects.revealInFinder", parsed(row.params));
    edit_checks::expect_unchanged(s, before);
    ASSERT_EQ(r.has_value(), row.ok) << (r ? json::write_compact(*r) : r.error());
    EXPECT_EQ(r ? json::write_compact(*r) : r.error(), row.result);
    EXPECT_EQ(finder::shown, row.shown);
  }
  // The opener's failure is reported with its name.
  finder::failure = "no file manager";
  // The failure text set above stays in force until the next finder::Fill is built, so this case
  // has to come after the table, whose rel/y.png row needs the opener to succeed.
  Session s(finder::host());
  smart_layer(s, SmartSource(SmartLinked{"/tmp/x.png"}));
  auto r = edit_checks::run(s, "layer.smartObjects.revealInFinder");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "xdg-open: no file manager");
  // An embedded smart object has no file.
  Session e;
  smart_layer(e, SmartSource(SmartEmbedded{}));
  r = edit_checks::run(e, "layer.smartObjects.revealInFinder");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("the active layer is not a linked smart object"), std::string::npos);
  // Calling the function directly skips the command's test of the active layer and reaches the
  // function's own refusal, which has a different text.
  EXPECT_EQ(layer_menu_cmds::reveal_in_finder(e, {}).error().message(),
            "embedded smart objects have no file to reveal");
}

namespace render {
// The counter shows whether a command asked for a render, even where the document ends up the
// same; the flag makes the next render fail.
int calls = 0;
bool fail = false;
// Takes the place of the smart object renderer. It counts the call before looking at the flag, so
// failed renders count too, and on failure it returns before touching the document.
std::expected<void, EngineError> refresh(Document& d, LayerId id) {
  ++calls;
  if (fail) return std::unexpected(EngineError::failed("contents missing"));
  // Mark the rendering so that the change is visible.
  auto& smart = d.layer_mut(id)->content.get<SmartObject>();
  smart.cache = Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  return {};
}
struct Fill {
  Fill() {
    calls = 0;
    fail = false;
  }
  // Kept as a member so that it lasts as long as the fixture. It starts from a copy of the current
  // services and swaps one entry, which leaves the other services as they were.
  const commands::FamilyServicesScope scope{[] {
    commands::FamilyServices f = commands::family_services();
    f.refresh_smart = &refresh;
    return f;
  }()};
};
}  // namespace render

TEST(StackMode, StoresTheModeAndRendersAgain) {
  render::Fill fill;
  Session s;
  smart_layer(s, SmartSource(SmartLinked{"/tmp/s.psd"}));
  // The session holds its document as shared and const, so the pixel layer is added to a copy that
  // then replaces it. This happens before the first snapshot, so it can't be taken for a step of
  // the command. S remains the active layer.
  Document d = *s.active_state()->doc;
  d.layers.push_back(pixels("P", {0, 0, 1, 1}));
  const LayerId px = d.layers.back().id;
  const LayerId smart = d.layers[0].id;
  s.active_state()->doc = std::make_shared<const Document>(std::move(d));
  struct Row {
    std::string suffix, label, result;
    std::optional<mode::StackMode> stored;
  };
  // The rows run in order on one session, and each starts from the mode the previous one stored.
  // Moving a row changes which of them expect a history step. "none" is stored as no value and
  // answered as null.
  const std::vector<Row> rows{
      {"median", "Median", R"("median")", mode::StackMode::Median},
      {"median", "Median", R"("median")", mode::StackMode::Median},  // again: no change, no step
      {"standardDeviation", "Standard Deviation", R"("standardDeviation")",
       mode::StackMode::StandardDeviation},
      {"entropy", "Entropy", R"("entropy")", mode::StackMode::Entropy},
      {"variance", "Variance", R"("variance")", mode::StackMode::Variance},
      {"none", "None", "null", std::nullopt},
      {"none", "None", "null", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.suffix);
    const int calls = render::calls;
    const auto before = edit_checks::snapshot(s);
    const auto r = edit_checks::run(s, "layer.smartObjects.stackMode." + row.suffix);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(json::write_compact(*r), R"({"stackMode":)" + row.result + "}");
    EXPECT_EQ(s.active_state()->doc->layer(smart)->content.get<SmartObject>().stack_mode, row.stored);
    // A render is expected even when the mode was already set. The repeated median row adds a call
    // but no step, so the seven rows make seven calls.
    EXPECT_EQ(render::calls, calls + 1);
    // The mode it had already leaves the document as it was: no step.
    if (before.doc->layer(smart)->content.get<SmartObject>().stack_mode == row.stored)
      edit_checks::expect_no_step(s, before);
    else
      edit_checks::expect_one_step(s, before, "Stack Mode: " + row.label);
  }
  // A "layer" naming a pixel layer.
  auto before = edit_checks::snapshot(s);
  // S is still active, so the test of the active layer passes. The refusal comes from looking at
  // the layer named in the parameters, although its text still speaks of the active layer.
  auto r = edit_checks::run(s, "layer.smartObjects.stackMode.mean", obj({{"layer", json::Value(px.value)}}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the active layer is not a smart object");
  edit_checks::expect_unchanged(s, before);
  // A failed render leaves the stored mode as it was.
  render::fail = true;
  // The table ended with no mode stored, so "maximum" would be a real change; the snapshot must
  // still match after the failure. It can be reused because the refused command before it changed
  // nothing.
  r = edit_checks::run(s, "layer.smartObjects.stackMode.maximum");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "contents missing");
  edit_checks::expect_unchanged(s, before);
  // The enable test: the active layer must be a smart object.
  ASSERT_TRUE(s.select_layer(px));
  r = edit_checks::run(s, "layer.smartObjects.stackMode.mean");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("the active layer is not a smart object"), std::string::npos);
}

TEST(StackMode, WithoutTheRenderNothingChanges) {
  // A build without the smart-object renderer.
  const commands::FamilyServicesScope scope{[] {
    commands::FamilyServices f = commands::family_services();
    // A null entry means that there is no renderer, so the command has to test the pointer before
    // calling it and before storing a mode.
    f.refresh_smart = nullptr;
    return f;
  }()};
  Session s;
  smart_layer(s, SmartSource(SmartLinked{"/tmp/s.psd"}));
  const auto before = edit_checks::snapshot(s);
  const auto r = edit_checks::run(s, "layer.smartObjects.stackMode.range");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), commands::kNoSmartRender);
  edit_checks::expect_unchanged(s, before);
}

// No replacement renderer is installed here: the services already in place have to notice that the
// linked file can't be read. The mode isn't stored either, because the document would then claim a
// mode its pixels don't show.
TEST(StackMode, AMissingLinkedFileKeepsTheLastPixelsAndSaysSo) {
  Session s;
  smart_layer(s, SmartSource(SmartLinked{"/nonexistent/brevanto-stack-contents.psd"}));
  const auto before = edit_checks::snapshot(s);
  const auto r = edit_checks::run(s, "layer.smartObjects.stackMode.range");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the smart object's contents are unavailable (missing linked file?), so it can't be re-rendered");
  edit_checks::expect_unchanged(s, before);
}

}  // namespace layer_export_test
}  // namespace brevanto

namespace brevanto {
namespace layer_export_test {

// A path holding a NUL is refused as every writer refuses it, and nothing is written under
// the part before the NUL; an export removes what killed exports of its path left.
TEST(LayerExport, ANulInThePathIsRefusedAndKilledExportsAreCleared) {
  testing::TempDir root("layer-export-nul");
  Session s;
  // The source path is only a name here and no doc.png is created, so the folder starts out empty.
  // The check for an empty folder below relies on that.
  exporting(s, root.path / "doc.png");
  const std::string a = std::to_string(edit_checks::id_of(*s.active_state()->doc, "A").value);
  // The NUL is built by length because a literal would end at it. Code that passed this path on as
  // a C string would see only the part up to "nul" and write a file of that name.
  const std::string nul = (root.path / "nul").string() + std::string(1, '\0') + "x.png";
  const auto before = edit_checks::snapshot(s);
  const auto r = edit_checks::run(
      s, "layer.exportAs", parsed(R"({"layer":)" + a + R"(,"path":)" + json::write_compact(json::Value(nul)) + "}"));
  edit_checks::expect_unchanged(s, before);
  ASSERT_FALSE(r);
  // The refusal shows the NUL escaped.
  EXPECT_EQ(r.error(), (root.path / "nul").string() + "\\0x.png: not a file path");
  EXPECT_TRUE(fs::is_empty(root.path)) << "something was written";

  // A hidden temporary file of a process that has ended, as a killed export leaves it.
  const std::string stale = ".out.png.999999999-0.qvsave.tmp";
  { std::ofstream(root.path / stale) << "part"; }
  const std::string out = (root.path / "out.png").string();
  const auto ok = edit_checks::run(
      s, "layer.exportAs", parsed(R"({"layer":)" + a + R"(,"path":)" + json::write_compact(json::Value(out)) + "}"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(fs::is_regular_file(out));
  // The export has to succeed and also clear the old file; the earlier check on out.png makes sure
  // that the cleanup didn't take the new file with it.
  EXPECT_FALSE(fs::exists(root.path / stale));
}

}  // namespace layer_export_test
}  // namespace brevanto
