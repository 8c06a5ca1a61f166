// Package: the linked files copied byte for byte (cmp), one copy per file, clashing names
// prefixed, missing files listed, the user's document unchanged; Paths to Vector File: the
// bounding boxes, operators and title checked by a small Python tokenizer and file(1).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "edit_checks.hpp"
#include "engine/commands/print/package.hpp"
#include "engine/session/session.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "eps_tokens.hpp"

namespace brevanto {
namespace package_paths_test {


// Missing parent folders are created first, since opening the stream would fail without them. The
// temporary stream closes at the end of the statement, so the bytes are on file for the next step.
void write_bytes(const std::filesystem::path& p, std::string_view bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The layer only names a path, which is why one may point at a file that does not exist.
Layer linked_layer(std::string_view name, const std::string& path) {
  SmartObject so;
  so.source = SmartSource(SmartLinked{path});
  return Layer::create(name, LayerContent(std::move(so)));
}

// The value must be an array holding only strings, because neither is checked before it is
// dereferenced. The order is kept, and the tests rely on it.
std::vector<std::string> strings_of(const json::Value& v) {
  std::vector<std::string> out;
  for (const json::Value& e : *v.if_array()) out.push_back(*e.if_string());
  return out;
}

TEST(Package, CopiesEachLinkedFileOnceAndRelinksTheCopy) {
  testing::TempDir tmp("brevanto-package");
  const std::filesystem::path root = tmp.path;
  // The two logo.png files differ in content and length, so a copy taken from the wrong one is
  // caught by cmp.
  write_bytes(root / "a/logo.png", "first logo bytes");
  write_bytes(root / "b/logo.png", "second logo bytes, longer");
  // This name is the one a prefix counted from 1 would produce for a second logo.png, so a
  // careless rename would collide with it.
  write_bytes(root / "c/1-logo.png", "a file already named like the prefix");
  Session s;
  Document d = Document::create("Plan", 16, 16, ColorMode::Rgb, SampleType::U8);
  // The order of the layers decides the names. The first logo.png keeps its name, its second use
  // adds no copy, the missing file adds none, and 1-logo.png keeps its own name. The last logo.png
  // clashes when two copies exist and therefore becomes 2-logo.png.
  d.layers.push_back(linked_layer("one", (root / "a/logo.png").string()));
  d.layers.push_back(linked_layer("same", (root / "a/logo.png").string()));
  d.layers.push_back(linked_layer("gone", (root / "nowhere/x.png").string()));
  d.layers.push_back(linked_layer("prefix", (root / "c/1-logo.png").string()));
  d.layers.push_back(linked_layer("other", (root / "b/logo.png").string()));
  s.add_document(std::move(d));
  // Taken after the document is added, so that packaging is the only thing that could make a
  // difference.
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  // A format of another type than a text is refused as the record reader words it, and
  // nothing is written; left out, the package holds a .qvelt.
  auto refused = s.execute("file.package", edit_checks::obj({{"dir", json::Value((root / "out").string())}, {"format", json::Value(5)}}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "invalid parameters for `file.package`: `format`: invalid type: integer `5`, expected a string");
  // The format is checked before any folder is created.
  EXPECT_FALSE(std::filesystem::exists(root / "out"));
  auto r = s.execute("file.package", edit_checks::obj({{"dir", json::Value((root / "out").string())}}));
  ASSERT_TRUE(r) << r.error().message();
  // The package gets a folder of its own inside "dir", named after the document.
  const std::filesystem::path folder = root / "out/Plan";
  EXPECT_EQ(*r->find("folder")->if_string(), folder.string());
  EXPECT_EQ(*r->find("document")->if_string(), (folder / "Plan.qvelt").string());
  const std::vector<std::string> links = strings_of(*r->find("links"));
  // Five layers give three copies: two share one file and one file is missing.
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0], (folder / "Links/logo.png").string());
  // This is the file's original name, not a prefix added by the packaging.
  EXPECT_EQ(links[1], (folder / "Links/1-logo.png").string());
  // The second logo.png finds "2-logo.png" taken by nothing, "2-" being the copies so far.
  EXPECT_EQ(links[2], (folder / "Links/2-logo.png").string());
  // A missing file does not fail the command; it is listed under its original path.
  EXPECT_EQ(strings_of(*r->find("missing")), std::vector<std::string>{(root / "nowhere/x.png").string()});
  const std::pair<std::filesystem::path, std::filesystem::path> same[] = {
      {root / "a/logo.png", links[0]}, {root / "c/1-logo.png", links[1]}, {root / "b/logo.png", links[2]}};
  // cmp exits with 0 only when both files are identical.
  for (const auto& [a, b] : same)
    EXPECT_EQ(testing::run_tool({"/usr/bin/cmp", a.string(), b.string()}).status, 0) << a << " " << b;
  // The saved copy links to the copies; the missing file keeps its old link.
  auto bytes = file_cmds::read_file((folder / "Plan.qvelt").string());
  ASSERT_TRUE(bytes);
  // The saved package is read back as a document, so the links checked are those really written to
  // it.
  auto reopened = file_cmds::import("Plan.qvelt", *bytes);
  ASSERT_TRUE(reopened) << reopened.error().message();
  std::vector<std::string> linked;
  // The walk visits the layers in the order they were added, so each link can be matched with its
  // layer; links[0] appears twice for the two layers that share a file.
  for (const auto& e : reopened->walk())
    if (const auto* so = e.layer->content.get_if<LayerContent::Smart>())
      linked.push_back(std::get<SmartLinked>(so->source.value).path);
  EXPECT_EQ(linked, (std::vector<std::string>{links[0], links[0], (root / "nowhere/x.png").string(), links[1], links[2]}));
  // The user's document, its history and its path are untouched.
  edit_checks::expect_unchanged(s, before);
  // Relinking was done on another document, and the session still holds the one from the snapshot.
  EXPECT_EQ(s.docs[0].doc, before.doc);
}

TEST(Package, Refusals) {
  Session s;
  // "dir" is judged before the document (the handler; dispatch asks for a document first).
  EXPECT_EQ(print_cmds::package(s, json::Value(json::Object{})).error().message(),
            "invalid parameters for `file.package`: missing \"dir\" (where to create the package folder)");
  s.add_document(Document::create("Untitled 1", 4, 4, ColorMode::Rgb, SampleType::U8));
  // Format names are case-sensitive: "PSD" is refused, while "psd" is accepted below.
  EXPECT_EQ(s.execute("file.package", edit_checks::obj({{"dir", json::Value("/tmp/x")}, {"format", json::Value("PSD")}})).error().message(),
            "invalid parameters for `file.package`: unknown package format `PSD` (qvelt|psd|psb)");
  testing::TempDir tmp("brevanto-package");
  // The format decides the extension of the saved document, and the space in its name is kept for
  // both folder and file.
  auto r = s.execute("file.package", edit_checks::obj({{"dir", json::Value(tmp.path.string())}, {"format", json::Value("psd")}}));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r->find("document")->if_string(), (tmp.path / "Untitled 1/Untitled 1.psd").string());
  EXPECT_TRUE(std::filesystem::exists(tmp.path / "Untitled 1/Untitled 1.psd"));
  // Without linked files no empty "Links" folder is left behind.
  EXPECT_FALSE(std::filesystem::exists(tmp.path / "Untitled 1/Links"));
  EXPECT_TRUE(strings_of(*r->find("links")).empty());
}

// Both handles of each knot sit on its anchor, so the sides are straight and are written as L
// operators rather than curves.
Path triangle() {
  Subpath sp;
  sp.closed = true;
  for (const Point p : {Point{10, 10}, Point{90, 10}, Point{50, 80}}) sp.knots.push_back(Knot{p, p, p, false});
  return Path{{sp}};
}

TEST(PathsToVectorFile, BoundingBoxesOperatorsAndTitle) {
  testing::TempDir tmp("brevanto-ai");
  // A document's size, resolution and name, with the summary expected from the tokenizer as one
  // line of text.
  struct Case {
    std::uint32_t w, h;
    float ppi;
    const char* name;
    const char* want;
  };
  // Pixels become points as px / ppi * 72: 3000 at 300 gives 720 and 2000 gives 480. 101 at 100
  // gives 72.72, which the integer box rounds up to 73 so that nothing is cut off. Parentheses,
  // line breaks and backslashes in the name turn into underscores, as they would break the title.
  // The triangle needs a third L to return to its start.
  const Case cases[] = {
      {3000, 2000, 300, "Plan (final)",
       "title Plan _final_ %%BoundingBox: 0 0 720 480 %%HiResBoundingBox: 0 0 720.0000 480.0000 "
       "%AI3_Cropmarks: 0 0 720.0000 480.0000 m L L L n\n"},
      {101, 101, 100, "line\nfeed\\", "title line_feed_ %%BoundingBox: 0 0 73 73 %%HiResBoundingBox: 0 0 72.7200 72.7200 "
                                      "%AI3_Cropmarks: 0 0 72.7200 72.7200 m L L L n\n"},
  };
  for (const Case& c : cases) {
    Session s;
    Document d = Document::create(c.name, c.w, c.h, ColorMode::Rgb, SampleType::U8);
    d.resolution = c.ppi;
    d.paths.push_back(NamedPath{"Tri", triangle(), nullptr});
    s.add_document(std::move(d));
    const std::filesystem::path out = tmp.path / "a.ai";
    auto r = s.execute("file.export.pathsToVectorFile", edit_checks::obj({{"path", json::Value(out.string())}}));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(json::write_compact(*r), "{\"path\":\"" + out.string() + "\",\"paths\":1}");
    EXPECT_EQ(eps_tokens::tokens_of(out), c.want);
    // With -b the output leaves out the file name, so "EPS" can only come from the detected type.
    const testing::ToolRun f = testing::run_tool({"/usr/bin/file", "-b", out.string()});
    EXPECT_NE(f.out.find("EPS"), std::string::npos) << f.out;
  }
}

TEST(PathsToVectorFile, SelectionCurvesAndRefusals) {
  Session s;
  Document d = Document::create("d", 72, 72, ColorMode::Rgb, SampleType::U8);
  // At 72 ppi one pixel is one point, so x stays as it is and y only flips to 72 - y.
  d.resolution = 72;
  Subpath open;
  // A subpath with a single knot is still written, as a lone m followed by N.
  open.knots.push_back(Knot{{1, 2}, {1, 2}, {1, 2}, false});
  Subpath curve;
  // A knot lists its anchor, then the incoming and the outgoing handle. The curve uses the
  // outgoing handle (10, 0) of this knot, the incoming handle (20, 10) of the next and its anchor
  // (20, 20), which gives "10 72 20 62 20 52 C" after the flip.
  curve.knots.push_back(Knot{{0, 0}, {0, 0}, {10, 0}, true});
  curve.knots.push_back(Knot{{20, 20}, {20, 10}, {20, 20}, true});
  d.paths.push_back(NamedPath{"Tri", triangle(), nullptr});
  // The one subpath has no knots, so this path has a name but nothing to draw.
  d.paths.push_back(NamedPath{"Empty", Path{{Subpath{}}}, nullptr});
  d.work_path = Path{{open, curve}};
  s.add_document(std::move(d));
  const auto ops = [](const std::string& text) {
    // The marker "%%EndSetup" and its newline are 11 characters, so the cut starts right behind
    // them. Newlines become bars to keep the expected text on one line.
    const std::size_t from = text.find("%%EndSetup\n") + 11, to = text.find("%%PageTrailer");
    std::string out = text.substr(from, to - from);
    std::replace(out.begin(), out.end(), '\n', '|');
    return out;
  };
  auto all = print_cmds::paths_to_ai(*s.docs[0].doc, "all");
  // The triangle and the work path count; the empty path is left out.
  EXPECT_EQ(all.second, 2u);
  // The triangle's lowest point, y 80, lies below the 72-pixel canvas and comes out as -8, not
  // clipped. Closed outlines end with n and open ones with N, and the two subpaths of the work
  // path are grouped between *u and *U.
  EXPECT_EQ(ops(all.first),
            "%%Note: Tri|10.0000 62.0000 m|90.0000 62.0000 L|50.0000 -8.0000 L|10.0000 62.0000 L|n|"
            "%%Note: Work Path|*u|1.0000 70.0000 m|N|0.0000 72.0000 m|10.0000 72.0000 20.0000 62.0000 20.0000 52.0000 C|N|*U|");
  EXPECT_EQ(print_cmds::paths_to_ai(*s.docs[0].doc, "Tri").second, 1u);
  // The name matches, but a path without knots counts as no match.
  EXPECT_EQ(s.execute("file.export.pathsToVectorFile", edit_checks::obj({{"paths", json::Value("Empty")}})).error().message(),
            "invalid parameters for `file.export.pathsToVectorFile`: no paths match `Empty`");
  // Names are compared with their case, so "tri" does not find "Tri".
  EXPECT_EQ(s.execute("file.export.pathsToVectorFile", edit_checks::obj({{"paths", json::Value("tri")}})).error().message(),
            "invalid parameters for `file.export.pathsToVectorFile`: no paths match `tri`");
  // "work" selects the work path. As no output path is given, the file's text comes back in the
  // answer under "ai".
  auto text = s.execute("file.export.pathsToVectorFile", edit_checks::obj({{"paths", json::Value("work")}}));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text->find("paths")->if_number()->as_u64(), 1u);
  EXPECT_TRUE(text->find("ai")->if_string()->starts_with("%!PS-Adobe-2.0 EPSF-1.2\n%%Creator: Brevanto\n%%Title: (d)\n"));
  Session none;
  none.add_document(Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8));
  // A document without paths makes the command unavailable, which differs from the error for a
  // name that matches nothing.
  EXPECT_EQ(none.execute("file.export.pathsToVectorFile", json::Value()).error().message(),
            "command `file.export.pathsToVectorFile` is not available right now: the document has no paths");
}

}  // namespace package_paths_test
}  // namespace brevanto
