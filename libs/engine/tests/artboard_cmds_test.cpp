// The artboard commands through Session::dispatch: new boards and their defaults, the
// rectangle and background readers, boards from groups and layers, edits with and
// without their contents, guides inside a board, and the exports: board documents, files
// named once each, and the PDF checked by qpdf, pdfinfo and pdftoppm.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/annex/analysis.hpp"
#include "doc/model/document.hpp"
#include "compose/core/renderer.hpp"
#include "compose/flatten/flatten.hpp"
#include "engine/commands/artboard/artboard_cmds.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace artboard_cmds_test {

using edit_checks::edited;
using edit_checks::id_of;
using edit_checks::layer_named;
using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;
namespace lb = layer_builders;

std::string text(const json::Value& v) { return json::write_compact(v); }

// The stem of the default name matters: the export tests expect files such as "poster_Top.png", so
// renaming this document breaks them.
void open_doc(Session& s, std::uint32_t w = 800, std::uint32_t h = 600, std::string name = "poster.psd") {
  Document d = Document::create(name, w, h, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(lb::pixels("Background", {0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)},
                                {1, 1, 1, 1}));
  // The document is moved into the session here, so the next line reads the layer id back from the
  // active state and not from `d`.
  s.add_document(std::move(d));
  s.active_state()->active_layer = s.active_state()->doc->layers[0].id;
}

// The reference belongs to the document that is current now. by_hand puts another Document in its
// place, so call this again after an edit rather than keeping the result.
const Document& doc(const Session& s) { return *s.active_state()->doc; }

// Nothing is checked on the way: the name must belong to a group layer that carries an artboard,
// or the dereferences are undefined.
const comps::Artboard& board(const Session& s, std::string_view name) {
  return *layer_named(doc(s), name)->content.get_if<LayerContent::Group>()->artboard;
}

// Edits a copy and then swaps the pointer, so whoever still holds the earlier document sees no
// change. The edit goes round dispatch and this helper adds no history entry, which makes it fit
// for preparing a state but not for testing a command.
template <class F>
void by_hand(Session& s, F&& f) {
  auto d = std::make_shared<Document>(doc(s));
  f(*d);
  s.active_state()->doc = d;
}

TEST(ArtboardCmds, NewBoardsGoRightOfTheRightmost) {
  Session s;
  open_doc(s);
  // With no board yet and no parameters, the board takes the canvas: origin 0,0 and 800 x 600.
  const json::Value first = edited(s, "layer.new.artboard", json::Value(), "New Artboard");
  const LayerId a = id_of(doc(s), "Artboard 1");
  EXPECT_EQ(text(first), R"({"layer":)" + std::to_string(a.value) + R"(,"rect":[0,0,800,600]})");
  // A Rect holds left, top, right and bottom, while the commands read and report x, y, width and
  // height. The two only look alike here because the board starts at the origin.
  EXPECT_EQ(board(s, "Artboard 1"), (comps::Artboard{{0, 0, 800, 600}, {}, ""}));
  EXPECT_EQ(doc(s).layers.back().id, a);
  EXPECT_EQ(s.active_state()->active_layer, a);
  EXPECT_EQ(s.active_state()->selected_layers(), std::vector<LayerId>{a});
  // The preset's 595 x 842 wins over the given width of 5. The left edge is the rightmost board's
  // right edge plus a gap of 100, 800 + 100 = 900, and the right edge is 900 + 595 = 1495. The
  // preset is kept as it was typed, "a4".
  edited(s, "layer.new.artboard", parsed(R"({"preset":"a4","width":5})"), "New Artboard");
  EXPECT_EQ(board(s, "Artboard 2"), (comps::Artboard{{900, 0, 1495, 842}, {}, "a4"}));
  // The canvas grows to take in the new board: 1495 is past 800 and 842 is past 600.
  EXPECT_EQ(doc(s).width, 1495u);
  EXPECT_EQ(doc(s).height, 842u);
  // The smallest free name.
  edited(s, "layer.artboard.set", parsed(R"({"name":"Artboard 3"})"), "Edit Artboard");
  // The rename above left "Artboard 1" and "Artboard 3" in use, so the next name is 2 and not 4.
  // An empty name counts as no name for this command.
  edited(s, "layer.new.artboard", parsed(R"({"name":"","x":-500,"y":0,"width":500,"height":10})"), "New Artboard");
  EXPECT_EQ(board(s, "Artboard 2").rect, (Rect{-500, 0, 0, 10}));
  EXPECT_EQ(doc(s).width, 1495u);  // a board left of the origin never widens the canvas
}

TEST(ArtboardCmds, RectanglesAndBackgroundsAsRead) {
  struct Case {
    const char* params;
    const char* rect;  // or the error
  };
  // The accepted rows show the reader's rules. An entry of "rect" that is no number is dropped
  // before the four are counted, so 10,"x",20,300,400 is complete and 10,20,300 is not. Halves
  // round away from zero: 1.5 gives 2, 2.5 gives 3 and -1.5 gives -2. The far edge must fit as
  // well as the origin: 2147483548 + 300 = 2147483848 is past 2147483647.
  const std::vector<Case> cases{
      {R"({"rect":[10,"x",20,300,400]})", "[10,20,300,400]"},
      {R"({"rect":[1.5,2.5,10,10]})", "[2,3,10,10]"},
      {R"({"rect":[-1.5,0,10,10]})", "[-2,0,10,10]"},
      {R"({"x":5,"y":6,"width":7.5,"height":8})", "[5,6,8,8]"},
      // A "rect" that is not an array is refused, as every command parameter of another
      // type is.
      {R"({"rect":"no","x":5,"y":6,"width":7.5,"height":8})",
       "invalid parameters for `layer.new.artboard`: `rect`: invalid type: string \"no\", expected "
       "a sequence"},
      {R"({"rect":{"x":5}})",
       "invalid parameters for `layer.new.artboard`: `rect`: invalid type: map, expected a "
       "sequence"},
      {R"({"x":7,"y":"a","width":"b"})",
       "invalid parameters for `layer.new.artboard`: `y`: invalid type: string \"a\", expected "
       "i32"},
      {R"({"rect":[10,20,300]})",
       "invalid parameters for `layer.new.artboard`: \"rect\" must be [x, y, width, height] with a "
       "positive size"},
      {R"({"width":0})",
       "invalid parameters for `layer.new.artboard`: the artboard size must be positive (width = "
       "0, height = 600)"},
      {R"({"x":2147483548,"width":300})",
       "invalid parameters for `layer.new.artboard`: the artboard [x, y, width, height] = "
       "[2147483548, 0, 300, 600] "
       "reaches outside the 32-bit coordinate range (-2147483648..=2147483647)"},
      {R"({"rect":[2147483548,0,300,10]})",
       "invalid parameters for `layer.new.artboard`: the artboard [x, y, width, height] = "
       "[2147483548, 0, 300, 10] "
       "reaches outside the 32-bit coordinate range (-2147483648..=2147483647)"},
      {R"({"x":2147483648})",
       "invalid parameters for `layer.new.artboard`: `x` = 2147483648 is outside the 32-bit "
       "coordinate range"},
      {R"({"preset":"Tablet"})",
       "invalid parameters for `layer.new.artboard`: unknown preset `Tablet`"},
      {R"({"background":"Black"})",
       "invalid parameters for `layer.new.artboard`: unknown background `Black` "
       "(white|black|transparent|custom)"},
  };
  // Each case gets its own session, because a board left by an earlier case would move the default
  // position of the next one.
  for (const Case& c : cases) {
    Session s;
    open_doc(s);
    auto r = run(s, "layer.new.artboard", parsed(c.params));
    // One string serves both outcomes: the rectangle from the result if the command ran, otherwise
    // the whole error message.
    EXPECT_EQ(r ? text(*r->find("rect")) : r.error(), c.rect) << c.params;
  }
  struct Bg {
    const char* params;
    comps::ArtboardBackground want;
  };
  // A known name wins over a colour, so "transparent" ignores its #ff0000. "custom" without a
  // colour falls back to white. An unknown name is accepted when a colour comes with it, though
  // "Black" alone is refused above. The last two hex digits are the alpha: 80 is 128, hence 128 /
  // 255.
  const std::vector<Bg> backgrounds{
      {R"({"background":"custom"})", {comps::ArtboardBackground::White{}}},
      {R"({"background":"black"})", {comps::ArtboardBackground::Black{}}},
      {R"({"background":"transparent","color":"#ff0000"})", {comps::ArtboardBackground::Transparent{}}},
      {R"({"color":[0,0.5,1]})", {Color{ColorMode::Rgb, {0.0f, 0.5f, 1.0f, 0.0f}, 1.0f}}},
      {R"({"background":"other","color":"#00ff0080"})",
       {Color{ColorMode::Rgb, {0.0f, 1.0f, 0.0f, 0.0f}, 128.0f / 255.0f}}},
  };
  for (const Bg& b : backgrounds) {
    Session s;
    open_doc(s);
    ASSERT_TRUE(run(s, "layer.new.artboard", parsed(b.params))) << b.params;
    EXPECT_EQ(board(s, "Artboard 1").background, b.want) << b.params;
  }
}

TEST(ArtboardCmds, NoRoomRightOfTheRightmostBoard) {
  Session s;
  open_doc(s);
  // The right edge is 2147483000 + 600 = 2147483600, which still fits. The next board would start
  // 100 further on, at 2147483700, past the 32-bit maximum of 2147483647.
  edited(s, "layer.new.artboard", parsed(R"({"x":2147483000,"width":600})"), "New Artboard");
  EXPECT_EQ(refused(s, "layer.new.artboard", json::Value()),
            "invalid parameters for `layer.new.artboard`: no room for a new artboard right of the rightmost one (its "
            "right edge is x = 2147483600); pass \"x\" to place it");
  // An explicit x skips the search for a free place, so the same session can still take a board.
  edited(s, "layer.new.artboard", parsed(R"({"x":0})"), "New Artboard");
}

TEST(ArtboardCmds, EditMovesTheContentsUnlessAsked) {
  Session s;
  open_doc(s);
  edited(s, "layer.new.artboard", parsed(R"({"preset":"Web 1920"})"), "New Artboard");
  // The id is kept because it stays valid across the edits below, each of which may replace the
  // document.
  const LayerId b = id_of(doc(s), "Artboard 1");
  by_hand(s, [&](Document& d) {
    d.layer_mut(b)->content.get_if<LayerContent::Group>()->children.push_back(lb::pixels("P", {10, 10, 20, 20}));
  });
  // Only x is given, so the board moves by 50 - 0 = 50 and its child goes along, from 10..20 to
  // 60..70. The size is unchanged, so the preset name stays.
  edited(s, "layer.artboard.set", parsed(R"({"x":50})"), "Edit Artboard");
  EXPECT_EQ(comps::comp_bounds(*layer_named(doc(s), "P")), (Rect{60, 10, 70, 20}));
  EXPECT_EQ(board(s, "Artboard 1").rect, (Rect{50, 0, 1970, 1080}));
  EXPECT_EQ(board(s, "Artboard 1").preset, "Web 1920");
  // The board goes back to x = 0 and the child stays at 60. The black background set here is still
  // expected after the preset change below.
  edited(s, "layer.artboard.set", parsed(R"({"x":0,"moveContents":false,"background":"black"})"), "Edit Artboard");
  EXPECT_EQ(comps::comp_bounds(*layer_named(doc(s), "P")), (Rect{60, 10, 70, 20}));
  EXPECT_EQ(board(s, "Artboard 1").preset, "Web 1920");
  // A width of its own no longer matches the preset, so the preset name is cleared.
  edited(s, "layer.artboard.set", parsed(R"({"width":100})"), "Edit Artboard");
  EXPECT_EQ(board(s, "Artboard 1").preset, "");
  // A preset replaces the size only: the origin and the black background are kept.
  edited(s, "layer.artboard.set", parsed(R"({"preset":"A4"})"), "Edit Artboard");
  EXPECT_EQ(board(s, "Artboard 1"), (comps::Artboard{{0, 0, 595, 842}, {comps::ArtboardBackground::Black{}}, "A4"}));
  edited(s, "layer.artboard.set", parsed(R"({"preset":""})"), "Edit Artboard");
  EXPECT_EQ(board(s, "Artboard 1").preset, "");
  // A layer named in the parameters is used as given: if it is no board the command is refused and
  // does not fall back to the active one.
  EXPECT_EQ(refused(s, "layer.artboard.set", parsed(R"({"layer":1})")),
            "invalid parameters for `layer.artboard.set`: the layer is not an artboard");
  // The whole move must fit in 32 bits.
  by_hand(s, [&](Document& d) {
    d.layer_mut(b)->content.get_if<LayerContent::Group>()->artboard->rect = Rect{-2147483647, 0, -2147483600, 10};
  });
  // The distance is 2147483000 - (-2147483647) = 4294966647. Both ends fit in 32 bits but the step
  // between them does not, and the contents would have to be shifted by that step.
  EXPECT_EQ(refused(s, "layer.artboard.set", parsed(R"({"x":2147483000})")),
            "invalid parameters for `layer.artboard.set`: moving the artboard with its contents by (4294966647, 0) is "
            "outside the 32-bit range; move it in smaller steps or pass \"moveContents\": false");
  // Without the contents no distance is applied, so only the new rectangle must fit: it is 47 wide
  // and ends at 2147483047.
  edited(s, "layer.artboard.set", parsed(R"({"x":2147483000,"moveContents":false})"), "Edit Artboard");
  // The first layer is neither a board nor inside one, so the command has no target and is
  // unavailable, whatever its parameters.
  s.active_state()->active_layer = doc(s).layers[0].id;
  EXPECT_EQ(refused(s, "layer.artboard.set", json::Value()),
            "command `layer.artboard.set` is not available right now: select an artboard (or a layer inside one)");
}

TEST(ArtboardCmds, FromGroupAndFromLayers) {
  Session s;
  open_doc(s);
  by_hand(s, [](Document& d) {
    d.layers.push_back(lb::group("G", {lb::pixels("in", {5, 6, 50, 60})}));
    d.layers.push_back(lb::pixels("free1", {100, 100, 110, 120}));
    d.layers.push_back(lb::pixels("free2", {200, 50, 210, 60}));
  });
  s.active_state()->active_layer = id_of(doc(s), "G");
  // The board takes the bounds of the group's contents, here those of its single child, and the
  // group keeps its name.
  edited(s, "layer.new.artboardFromGroup", parsed(R"({"background":"transparent"})"), "Artboard from Group");
  EXPECT_EQ(board(s, "G"), (comps::Artboard{{5, 6, 50, 60}, {comps::ArtboardBackground::Transparent{}}, ""}));
  // "G" is an artboard by now and no longer counts as a plain group, so the same command cannot
  // run on it twice.
  EXPECT_EQ(refused(s, "layer.new.artboardFromGroup", json::Value()),
            "command `layer.new.artboardFromGroup` is not available right now: select a layer group");
  // The first call replaces the selection and the second, with mode "add", extends it to both free
  // layers.
  ASSERT_TRUE(run(s, "layer.select", parsed(R"({"layer":)" + std::to_string(id_of(doc(s), "free1").value) + "}")));
  ASSERT_TRUE(run(s, "layer.select", parsed(R"({"mode":"add","layer":)" +
                                             std::to_string(id_of(doc(s), "free2").value) + "}")));
  // The rectangle is the union of the two layers: left 100, top 50, right 210 and bottom 120, so
  // 110 x 70. An empty name is kept here, unlike in `layer.new.artboard`, which picks one.
  const json::Value r = edited(s, "layer.new.artboardFromLayers", parsed(R"({"name":""})"), "Artboard from Layers");
  EXPECT_EQ(text(*r.find("rect")), "[100,50,110,70]");
  // `made` and `kids` refer into the current document, so they are read before the next command is
  // sent.
  const Layer& made = doc(s).layers.back();
  EXPECT_EQ(made.name, "");
  const auto& kids = made.content.get_if<LayerContent::Group>()->children;
  ASSERT_EQ(kids.size(), 2u);
  // The children keep their stacking order from the document, bottom first.
  EXPECT_EQ(kids[0].name, "free1");
  EXPECT_EQ(kids[1].name, "free2");
  EXPECT_EQ(refused(s, "layer.new.artboardFromLayers", json::Value()),
            "command `layer.new.artboardFromLayers` is not available right now: the selection is already in an artboard");
}

TEST(ArtboardCmds, ClearGuidesInsideTheActiveBoard) {
  Session s;
  open_doc(s);
  edited(s, "layer.new.artboard", parsed(R"({"rect":[100,100,200,200]})"), "New Artboard");
  by_hand(s, [](Document& d) {
    // The board covers 100 to 300 both ways. Guides on its edges, 100 and 300, and those outside,
    // 99 and 300.5, stay. The ones strictly inside, 150, 101 and 299.9, go, which makes the count
    // of 3 over both directions.
    d.guides.vertical = {100, 150, 300.5};
    d.guides.horizontal = {99, 101, 299.9, 300};
  });
  EXPECT_EQ(text(edited(s, "view.clearSelectedArtboardGuides", json::Value(), "Clear Selected Artboard Guides")),
            R"({"cleared":3})");
  EXPECT_EQ(doc(s).guides.vertical, (std::vector<double>{100, 300.5}));
  EXPECT_EQ(doc(s).guides.horizontal, (std::vector<double>{99, 300}));
  // With nothing left to clear the command still succeeds, but it must not add an empty step to
  // the history.
  const std::size_t steps = s.active_state()->history.entries().size();
  EXPECT_EQ(text(*run(s, "view.clearSelectedArtboardGuides")), R"({"cleared":0})");
  EXPECT_EQ(s.active_state()->history.entries().size(), steps);
}

// ---- Exports --------------------------------------------------------------------------

bool have(const char* tool) { return access(tool, X_OK) == 0; }

// A file that cannot be opened gives an empty vector and no error, so callers have to check the
// size or the contents.
std::vector<std::uint8_t> read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Three boards: "Top" (transparent, 60 x 40 at 300 ppi), "Mid" and "Low" with a red child.
void three_boards(Session& s) {
  open_doc(s, 400, 300);
  by_hand(s, [](Document& d) {
    d.resolution = 300.0f;
    d.layers.clear();
  });
  // The active layer and the selection hold ids of the layers just removed, so both are reset
  // before the first command looks at them.
  s.active_state()->active_layer.reset();
  s.active_state()->selected.clear();
  // Boards are added bottom to top as Low, Mid, Top. The exports go from the top down, so page 1
  // is Top and page 3 is Low.
  edited(s, "layer.new.artboard", parsed(R"({"name":"Low","rect":[0,0,50,30]})"), "New Artboard");
  edited(s, "layer.new.artboard", parsed(R"({"name":"Mid","rect":[100,0,40,40]})"), "New Artboard");
  edited(s, "layer.new.artboard", parsed(R"({"name":"Top","rect":[200,10,60,40],"background":"transparent"})"),
         "New Artboard");
  by_hand(s, [](Document& d) {
    d.layer_mut(id_of(d, "Low"))->content.get_if<LayerContent::Group>()->children.push_back(
        lb::pixels("red", {0, 0, 50, 30}, {1, 0, 0, 1}));
    // Measured against Mid, which spans 100 to 140, these guides lie on its left edge, in its
    // middle and on its right edge.
    d.guides.vertical = {100, 120, 140};
    d.guides.horizontal = {5};
    Note n;
    n.position = Point{210, 20};
    // The popup reaches past Top's right and bottom edges at 260 and 50, so the test can tell a
    // shifted popup from a clipped one.
    n.popup = {220, 30, 300, 80};
    d.notes.push_back(n);
  });
}

TEST(ArtboardExport, BoardDocumentsKeepTheirMarksOnTheBoard) {
  Session s;
  three_boards(s);
  auto made = artboard_cmds::artboard_document(doc(s), id_of(doc(s), "Mid"));
  // There are two layers to the result: the outer one says whether the call succeeded, the inner
  // one whether the id named a board.
  ASSERT_TRUE(made && *made);
  const Document& mid = **made;
  EXPECT_EQ(mid.name, "Mid");
  EXPECT_EQ(mid.width, 40u);
  // 120 - 100 = 20 is the only guide left, so the one on the right edge at 140 is dropped too.
  EXPECT_EQ(mid.guides.vertical, (std::vector<double>{20}));  // the guide on the left edge is dropped
  EXPECT_EQ(mid.guides.horizontal, (std::vector<double>{5}));
  EXPECT_EQ(mid.layers.size(), 1u);
  auto top = artboard_cmds::artboard_document(doc(s), id_of(doc(s), "Top"));
  ASSERT_TRUE(top && *top);
  // Marks are shifted by the board's origin, (200, 10): the note moves from (210, 20) to (10, 10)
  // and its popup by the same amount.
  EXPECT_EQ((*top)->notes[0].position, (Point{10, 10}));
  EXPECT_EQ((*top)->notes[0].popup, (std::array<double, 4>{20, 20, 100, 70}));
  // An id that is no board: nothing.
  auto none = artboard_cmds::artboard_document(doc(s), LayerId{{999999}});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(ArtboardExport, FilesAreNamedOnceEach) {
  testing::TempDir dir("boards");
  Session s;
  three_boards(s);
  // Gives two boards the same name, so that their file names would clash.
  by_hand(s, [](Document& d) { d.layer_mut(id_of(d, "Mid"))->name = "Low"; });
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  // The format is accepted with a leading dot and in capitals. The files still end in ".png".
  auto r = run(s, "file.export.artboardsToFiles", parsed(R"({"dir":")" + dir.path.string() + R"(","format":".PNG"})"));
  ASSERT_TRUE(r) << r.error();
  edit_checks::expect_unchanged(s, before);
  const std::string f = dir.path.string() + "/";
  // Of the two boards called "Low" the upper one comes first and gets the plain name, and the
  // lower one gets "_0002". Without the suffix the second file would overwrite the first.
  EXPECT_EQ(text(*r->find("files")), text(json::Value(json::Array{json::Value(f + "poster_Top.png"),
                                                                  json::Value(f + "poster_Low.png"),
                                                                  json::Value(f + "poster_Low_0002.png")})));
  for (const char* name : {"poster_Top.png", "poster_Low.png", "poster_Low_0002.png"})
    EXPECT_TRUE(std::filesystem::is_regular_file(f + name)) << name;
  // Only the chosen boards, top first whatever the order given.
  const LayerId low = doc(s).layers[0].id, top = doc(s).layers[2].id;
  // An empty prefix also drops the underscore after it. "Low" needs no number this time, because
  // the other board of that name is not among the chosen ones.
  r = run(s, "file.export.artboardsToFiles",
          parsed(R"({"dir":")" + dir.path.string() + R"(","prefix":"","artboards":[)" + std::to_string(low.value) + "," +
                 std::to_string(top.value) + R"(]})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(text(*r->find("files")), text(json::Value(json::Array{json::Value(f + "Top.png"), json::Value(f + "Low.png")})));
  // An entry that is no id names no board: refused, not skipped.
  EXPECT_EQ(refused(s, "file.export.artboardsToFiles",
                    parsed(R"({"dir":")" + dir.path.string() + R"(","artboards":[)" + std::to_string(top.value) +
                           R"(,"x",-1]})")),
            "invalid parameters for `file.export.artboardsToFiles`: `artboards` must be a list of artboard ids");
  // An empty list means no boards. Only leaving "artboards" out exports all of them.
  EXPECT_EQ(refused(s, "file.export.artboardsToFiles", parsed(R"({"dir":"/x","artboards":[]})")),
            "invalid parameters for `file.export.artboardsToFiles`: no matching artboards");
  EXPECT_EQ(refused(s, "file.export.artboardsToFiles", parsed(R"({"format":"png"})")),
            "invalid parameters for `file.export.artboardsToFiles`: missing \"output\"");
  // An empty path is treated like a missing one.
  EXPECT_EQ(refused(s, "file.export.artboardsToPdf", parsed(R"({"path":""})")),
            "invalid parameters for `file.export.artboardsToPdf`: missing \"path\"");
}

TEST(ArtboardExport, ThePdfHasThreeObjectsAPage) {
  Session s;
  three_boards(s);
  std::vector<artboard_cmds::PdfPage> pages(3);
  // The four bytes are just the JPEG start and end markers. That is enough, because the test reads
  // the structure of the PDF and never decodes a page.
  for (auto& p : pages) p = artboard_cmds::PdfPage{595, 842, 72.0f, {0xFF, 0xD8, 0xFF, 0xD9}};
  pages[1].resolution = 300.0f;
  // A page side in points is pixels x 72 / resolution: 595 x 72 / 300 = 142.8 for the second page.
  // With NaN taken as 1 the third is 595 x 72 = 42840 points wide.
  pages[2].resolution = std::nanf("");
  const std::vector<std::uint8_t> pdf = artboard_cmds::raster_pdf(pages);
  const std::string t(pdf.begin(), pdf.end());
  // The comment with four bytes above 127 is the usual sign to other programs that the file is
  // binary.
  EXPECT_EQ(t.substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  // Two objects come before the pages and each page takes three, so the pages are 3, 6 and 9 and
  // the last object is 11. The table and /Size say 12 because entry 0, the free one, is counted.
  EXPECT_NE(t.find("/Kids [3 0 R 6 0 R 9 0 R] /Count 3"), std::string::npos);
  EXPECT_NE(t.find("/MediaBox [0 0 595.000 842.000]"), std::string::npos);
  EXPECT_NE(t.find("/MediaBox [0 0 142.800 202.080]"), std::string::npos);
  EXPECT_NE(t.find("/MediaBox [0 0 42840.000 60624.000]"), std::string::npos);  // NaN counts as 1
  EXPECT_NE(t.find("xref\n0 12\n0000000000 65535 f \n"), std::string::npos);
  EXPECT_NE(t.find("/Size 12 /Root 1 0 R"), std::string::npos);
  // "startxref" contains the same text but comes later, so the first match is the table itself.
  const std::size_t xref = t.find("xref\n");
  // Skips the 9 characters that end the free entry 0, which leaves `entries` at the entry of
  // object 1.
  const std::size_t entries = t.find("65535 f \n", xref) + 9;
  for (int n = 1; n <= 11; ++n) {
    // An entry is exactly 20 bytes and begins with a 10-digit offset, so object n is found at (n -
    // 1) x 20. If the writer used shorter line ends, each later entry would be read from the wrong
    // place.
    const std::size_t off = std::stoul(t.substr(entries + (n - 1) * 20, 10));
    // The 6 is the length of " 0 obj".
    EXPECT_EQ(t.substr(off, std::to_string(n).size() + 6), std::to_string(n) + " 0 obj") << n;
  }
  EXPECT_TRUE(t.ends_with("startxref\n" + std::to_string(xref) + "\n%%EOF\n"));
}

TEST(ArtboardExport, ThePdfAsOtherReadersSeeIt) {
  if (!have("/usr/bin/qpdf") || !have("/usr/bin/pdfinfo") || !have("/usr/bin/pdftoppm"))
    BREVANTO_TOOL_MISSING() << "qpdf and poppler-utils are not installed";
  testing::TempDir dir("boards");
  Session s;
  three_boards(s);
  const std::string path = (dir.path / "boards.pdf").string();
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  auto r = run(s, "file.export.artboardsToPdf", parsed(R"({"path":")" + path + R"(","quality":12})"));
  ASSERT_TRUE(r) << r.error();
  edit_checks::expect_unchanged(s, before);
  EXPECT_EQ(text(*r), R"({"pages":3,"path":")" + path + R"("})");
  // qpdf returns a status other than 0 for warnings as well as errors, so this also rules out
  // damage that it could repair.
  EXPECT_EQ(testing::run_tool({"/usr/bin/qpdf", "--check", path}).status, 0);
  // Each page is width x 72 / 300 points wide: Top, Mid, Low.
  const std::vector<std::pair<int, std::string>> sizes{{1, "14.4 x 9.6 pts"}, {2, "9.6 x 9.6 pts"}, {3, "12 x 7.2 pts"}};
  for (const auto& [page, size] : sizes) {
    const testing::ToolRun info =
        testing::run_tool({"/usr/bin/pdfinfo", "-f", std::to_string(page), "-l", std::to_string(page), path});
    EXPECT_NE(info.out.find(size), std::string::npos) << page << info.out;
  }
  // The transparent board is white on its page; the red board red. pdftoppm at 300 dpi gives
  // the boards' own pixel sizes back.
  const auto page_pixels = [&](int page) {
    const std::string stem = (dir.path / ("p" + std::to_string(page))).string();
    // With -singlefile pdftoppm adds no page number to the name, so the result is exactly the stem
    // plus ".ppm".
    EXPECT_EQ(testing::run_tool({"/usr/bin/pdftoppm", "-r", "300", "-f", std::to_string(page), "-l",
                                 std::to_string(page), "-singlefile", path, stem})
                  .status,
              0);
    return read_all(stem + ".ppm");
  };
  const std::vector<std::uint8_t> top = page_pixels(1), low = page_pixels(3);
  // The file must be larger than its pixels because of the header. The check also keeps `body`
  // from stepping back past the start of a short file.
  ASSERT_GT(top.size(), 60u * 40u * 3u);
  ASSERT_GT(low.size(), 50u * 30u * 3u);
  // Takes the samples from the end, which avoids parsing the PPM header and its varying length.
  const auto body = [](const std::vector<std::uint8_t>& ppm, std::size_t n) {
    return std::vector<std::uint8_t>(ppm.end() - static_cast<std::ptrdiff_t>(n), ppm.end());
  };
  // The pages are stored as JPEG, which is lossy, so the colours are compared with a margin and
  // not for equality.
  for (const std::uint8_t v : body(top, 60 * 40 * 3)) ASSERT_GE(v, 250);
  const std::vector<std::uint8_t> red = body(low, 50 * 30 * 3);
  for (std::size_t i = 0; i < red.size(); i += 3) {
    ASSERT_GE(red[i], 240) << i;
    ASSERT_LE(red[i + 1], 15) << i;
    ASSERT_LE(red[i + 2], 15) << i;
  }
}

// Two boards whose pages span several bands of 256 rows: noise, a half-opaque layer with
// a drop shadow across band edges, a transparent board background, odd sizes.
void banded_boards(Session& s) {
  open_doc(s, 1400, 900);
  by_hand(s, [](Document& d) { d.layers.clear(); });
  s.active_state()->active_layer.reset();
  s.active_state()->selected.clear();
  // 700 rows make bands of 256, 256 and 188.
  edited(s, "layer.new.artboard", parsed(R"({"name":"Tall","rect":[0,0,300,700]})"), "New Artboard");
  // 513 rows leave a last band of a single row, and the width of 257 is one more than 256.
  edited(s, "layer.new.artboard",
         parsed(R"({"name":"Odd","rect":[400,20,257,513],"background":"transparent"})"), "New Artboard");
  by_hand(s, [](Document& d) {
    // A fixed start makes the noise the same on each run. It must not be zero, since the shifts
    // and xors below would then give only zeros.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    const auto next = [&state] {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      // The top 24 bits divided by 2 to the 24th give a value from 0 up to but not including 1,
      // which a float holds exactly.
      return static_cast<float>(state >> 40) / 16777216.0f;
    };
    Layer noise = Layer::raster("noise", lb::kRgba8);
    const Rect area{0, 0, 1400, 900};
    std::vector<float> v(static_cast<std::size_t>(area.width() * area.height()) * 4);
    // Every fourth sample is the alpha and stays at 0.25 or more, so the noise shows everywhere
    // while the background still comes through.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = i % 4 == 3 ? 0.25f + 0.75f * next() : next();
    lb::pixels_of(noise).write_region(area, v);
    // Rows 200 to 560 cross the band edges of both boards: 256 and 512 in "Tall", and 276 and 532
    // in "Odd", which starts at row 20. Columns 40 to 650 reach into both.
    Layer veil = lb::pixels("veil", {40, 200, 650, 560}, {0.2f, 0.6f, 0.9f, 0.5f});
    veil.effects->items.push_back(lb::drop_shadow(12, 8));
    for (const char* name : {"Tall", "Odd"}) {
      auto& children = d.layer_mut(id_of(d, name))->content.get_if<LayerContent::Group>()->children;
      children.push_back(noise);
      children.push_back(veil);
    }
  });
}

// The page as the export wrote it before pages were banded: the whole board rendered in
// one region, flattened onto white into an 8-bit RGB surface, and that document encoded.
std::vector<std::uint8_t> whole_page(const Document& board, double quality) {
  const auto shared = std::make_shared<const Document>(board);
  const Rect canvas{0, 0, static_cast<std::int32_t>(board.width), static_cast<std::int32_t>(board.height)};
  RenderResult pixels = render_tiled(shared, canvas, 256);
  EXPECT_TRUE(pixels);
  // The empty result fails the caller's size check, so a failed render cannot pass as a matching
  // page.
  if (!pixels) return {};
  std::vector<float> samples(pixels->pixels.size() * 3);
  for (std::size_t i = 0; i < pixels->pixels.size(); ++i) {
    const Px& px = pixels->pixels[i];
    // Puts the pixel over white with its colour not yet multiplied by alpha: a colour of 0.2 at
    // alpha 0.5 gives 0.5 + 0.1 = 0.6.
    for (std::size_t c = 0; c < 3; ++c) samples[i * 3 + c] = 1.0f - px[3] + px[3] * px[c];
  }
  Surface flat = Surface::create(PixelFormat{ColorMode::Rgb, SampleType::U8, false});
  flat.write_region(canvas, samples);
  Document page = Document::create(board.name, board.width, board.height, ColorMode::Rgb, SampleType::U8);
  // Fixed at 72 whatever the board's own resolution. The comparison covers the whole file, so
  // every setting made here has to agree with page_jpeg.
  page.resolution = 72.0f;
  page.layers.push_back(Layer::create("Background", LayerContent(std::move(flat))));
  auto jpeg = file_cmds::encode(page, "page.jpg", quality);
  EXPECT_TRUE(jpeg) << jpeg.error().message();
  return jpeg ? jpeg->first : std::vector<std::uint8_t>{};
}

TEST(ArtboardExport, BandedPagesEqualTheWholePageByteForByte) {
  Session s;
  banded_boards(s);
  // No list of ids means all boards, as when the command is run without "artboards".
  auto boards = artboard_cmds::chosen_documents(doc(s), std::nullopt, "file.export.artboardsToFiles");
  ASSERT_TRUE(boards);
  ASSERT_EQ(boards->size(), 2u);
  for (const Document& board : *boards)
    for (const double quality : {10.0, 0.0, 12.0, 7.5}) {
      const std::vector<std::uint8_t> whole = whole_page(board, quality);
      // Two empty results would be equal too, so the reference must first prove to be a real
      // image.
      ASSERT_GT(whole.size(), 1000u);
      // Bands of 256 rows (asked for 1 or 256), bands of 512 (the last one short), the
      // export's own, and one band for the whole page (asked for more rows than it has).
      for (const std::int64_t rows : {std::int64_t{1}, std::int64_t{256}, std::int64_t{512},
                                      band_rows(board.width), std::int64_t{1} << 20,
                                      std::numeric_limits<std::int64_t>::max()}) {
        // The largest 64-bit value also checks that rounding the rows up to whole bands does not
        // overflow.
        auto banded = artboard_cmds::page_jpeg(board, quality, rows);
        ASSERT_TRUE(banded) << banded.error().message();
        // Compared inside EXPECT_TRUE so that a mismatch prints the board, quality and rows and
        // not two whole files.
        EXPECT_TRUE(*banded == whole) << board.name << " quality " << quality << " rows " << rows;
      }
    }
  // The command writes the same pages.
  testing::TempDir dir("boards");
  const std::string path = (dir.path / "boards.pdf").string();
  ASSERT_TRUE(run(s, "file.export.artboardsToPdf", parsed(R"({"path":")" + path + R"("})")));
  const std::vector<std::uint8_t> pdf = read_all(path);
  // This local hides the `text` helper for the rest of the test.
  const std::string text(pdf.begin(), pdf.end());
  for (const Document& board : *boards) {
    // The command above was given no quality, so a match also fixes its default at 10.
    const std::vector<std::uint8_t> page = whole_page(board, 10.0);
    // The JPEG bytes must appear in the PDF unchanged and in one piece.
    EXPECT_NE(text.find(std::string(page.begin(), page.end())), std::string::npos) << board.name;
  }
}

// A document at the canvas limit holding one small layer and a board over all of it.
void board_at_the_cap(Session& s) {
  Document d = Document::create("huge.psd", 300000, 300000, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(lb::pixels("dot", {10, 10, 74, 74}, {1, 0, 0, 1}));
  s.add_document(std::move(d));
  s.active_state()->active_layer = s.active_state()->doc->layers[0].id;
}

TEST(ArtboardExport, PagesLargerThanJpegHoldsAreRefusedBeforeTheyAreRendered) {
  struct Case {
    std::int64_t w, h;
  };
  // One case is over the limit on both sides, the others by a single pixel on one side. Those two
  // hold only about 4.2 million pixels, so it is the side length that refuses them and not the
  // amount of memory.
  for (const Case c : {Case{300000, 300000}, Case{65501, 64}, Case{64, 65501}}) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    testing::TempDir dir("boards");
    Session s;
    board_at_the_cap(s);
    edited(s, "layer.new.artboard",
           parsed(R"({"rect":[0,0,)" + std::to_string(c.w) + "," + std::to_string(c.h) + "]}"), "New Artboard");
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    const std::string path = (dir.path / "boards.pdf").string();
    EXPECT_EQ(refused(s, "file.export.artboardsToPdf", parsed(R"({"path":")" + path + R"("})")),
              "page.jpg: unsupported: image exceeds the format maximum of 65500x65500");
    edit_checks::expect_unchanged(s, before);
    // The refusal must come before the output file is created, not leave an empty or partial one
    // behind.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST(ArtboardExport, FilesOfABoardAtTheCanvasCapAskForMoreMemoryThanThereIs) {
  testing::TempDir dir("boards");
  Session s;
  board_at_the_cap(s);
  edited(s, "layer.new.artboard", parsed(R"({"rect":[0,0,300000,300000]})"), "New Artboard");
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  // 300000 x 300000 pixels of four 8-bit samples: the merged image alone is 343,322 MB.
  for (const char* format : {"png", "jpg", "tif", "psd", "psb"}) {
    // The board was given no name, so the file carries the default "Artboard 1" with its space.
    const std::string file = dir.path.string() + "/huge_Artboard 1." + format;
    // 300000 x 300000 x 4 = 360,000,000,000 bytes, divided by 1,048,576 and rounded down, is
    // 343322. "jpg" gives this message as well and not the one about its 65500 limit, so the
    // memory check comes first.
    EXPECT_EQ(refused(s, "file.export.artboardsToFiles",
                      parsed(R"({"dir":")" + dir.path.string() + R"(","format":")" + format + R"("})")),
              file + ": unsupported: not enough memory for a 343322 MB image")
        << format;
    edit_checks::expect_unchanged(s, before);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

TEST(ArtboardExport, LayerCompsOfACanvasAtTheCapAskForMoreMemoryThanThereIs) {
  testing::TempDir dir("comps");
  Session s;
  board_at_the_cap(s);
  edited(s, "layerComp.new", parsed(R"({"name":"One"})"), "New Layer Comp");
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  // Comps are numbered from 0000 in their file names, and the format is png when none is given.
  EXPECT_EQ(refused(s, "file.export.layerCompsToFiles", parsed(R"({"dir":")" + dir.path.string() + R"("})")),
            dir.path.string() + "/huge_0000_One.png: unsupported: not enough memory for a 343322 MB image");
  edit_checks::expect_unchanged(s, before);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

}  // namespace artboard_cmds_test
}  // namespace brevanto
