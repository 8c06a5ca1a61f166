// The pattern library commands: Define Pattern against the compositor's own render of the
// area (selection, whole canvas, clipping, the name rules, opacity), the refusals with their
// texts, rename and delete between the library and a document, the pattern fill layer
// rendered against a tiling computed here, the document's copy made once and kept through
// a save, the brush texture's grey tile, and .pat import and export through a stand-in for
// the PSD library (whose absence this build answers with a plain refusal).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/temp_dir.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "format/store/reader.hpp"
#include "format/store/writer.hpp"
#include "io/layered/psd_services.hpp"
#include "paint/brush/tile.hpp"

namespace brevanto {
namespace pattern_cmds_test {

using edit_checks::parsed;
using edit_checks::run;
using layer_builders::kRgba8;

constexpr std::int32_t kW = 20, kH = 12;

// Opaque colour blocks under a half-transparent layer over the left half, so that the
// composite differs from either layer alone.
Document picture(std::string_view name, bool transparent_corner = false) {
  Document d = Document::create(name, kW, kH, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("Base", kRgba8));
  Layer over = Layer::raster("Over", kRgba8);
  // Half opacity makes both layers contribute to the left half, so a pattern taken from one layer
  // alone would show wrong colours there.
  over.opacity = 0.5f;
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) {
      // Only Base loses its alpha in the 2 × 2 corner. Over still covers it at half opacity, so
      // the composite there is partly transparent, not empty.
      const float a = transparent_corner && x < 2 && y < 2 ? 0.0f : 1.0f;
      // Red follows x and green follows y, so a copy shifted by even one pixel fails the
      // comparison. Pixel (5, 3), for example, gets red 5/20 = 0.25 and green 3/12 = 0.25.
      layer_builders::pixels_of(d.layers[0]).write_pixel(
          x, y, from_rgba(kRgba8, {static_cast<float>(x) / kW, static_cast<float>(y) / kH, 0.25f, a}));
      if (x < kW / 2) layer_builders::pixels_of(over).write_pixel(x, y, from_rgba(kRgba8, {1, 1, 1, 1}));
    }
  // Added last, so Over lies above Base in the stack.
  d.layers.push_back(std::move(over));
  return d;
}

// Hands the document over to the session, where it becomes the active one that the commands and
// checks below work on.
Session& with_doc(Session& s, Document d) {
  s.add_document(std::move(d));
  return s;
}

// The reference points into the library's vector, so it may be used only until another pattern is
// added or removed. Callers finish their checks on one entry before they define the next.
const pattern::Pattern& library_entry(Session& s, const std::string& id) {
  for (const pattern::Pattern& p : pattern_library(s).patterns)
    if (p.id == id) return p;
  // A function that returns a reference cannot use a fatal assertion, so the miss is recorded and
  // the first entry stands in. That needs a library with at least one pattern.
  ADD_FAILURE() << "no library pattern " << id;
  return pattern_library(s).patterns.front();
}

// A missing key and a value that is no string both give an empty string, so a malformed reply
// shows up as a failed comparison, not as a null dereference.
std::string text(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m != nullptr && m->if_string() != nullptr ? *m->if_string() : std::string();
}

// The pattern's pixels equal the composite of `area`, each sample within 8-bit rounding.
void expect_composite(Session& s, const pattern::Pattern& pat, const Rect& area) {
  // The size is checked first because the loop below trusts it. Areas are half-open: Rect{3, 2, 9,
  // 7} must give a pattern of 6 × 5. A fatal failure leaves this helper only, and the calling test
  // goes on.
  ASSERT_EQ(pat.width, static_cast<std::uint32_t>(area.width()));
  ASSERT_EQ(pat.height, static_cast<std::uint32_t>(area.height()));
  auto want = render_tiled(s.active_state()->doc, area, 256);
  ASSERT_TRUE(want);
  for (std::int32_t y = area.y0; y < area.y1; ++y)
    for (std::int32_t x = area.x0; x < area.x1; ++x) {
      // The pattern starts at its own (0, 0) while the render is addressed in canvas coordinates.
      // For an area starting at (3, 2), canvas pixel (3, 2) is pattern pixel (0, 0).
      const std::array<float, 4> got = pat.surface.rgba(x - area.x0, y - area.y0);
      // Rounding to 8 bits moves a sample by at most 0.5/255; the remaining 0.1/255 is room for
      // float error.
      for (std::size_t c = 0; c < 4; ++c) ASSERT_NEAR(got[c], want->at(x, y)[c], 0.6f / 255.0f) << x << "," << y;
    }
}

// Runs the choices of area in one session, so the names and the selection left by earlier steps
// decide what the later ones give.
TEST(PatternCommands, DefineTakesTheCompositeOfTheSelectionOrTheCanvas) {
  Session s;
  with_doc(s, picture("photo.jpg"));
  // A new session already has built-in patterns, so additions are counted from this number.
  const std::size_t builtins = pattern_library(s).patterns.size();
  // The whole canvas: opaque, so without alpha; named after the document.
  auto whole = run(s, "edit.definePattern", parsed("{}"));
  ASSERT_TRUE(whole) << whole.error();
  const pattern::Pattern& all = library_entry(s, text(*whole, "pattern"));
  EXPECT_EQ(all.name, "photo");
  // The layers themselves have an alpha channel; it is dropped because the composite has no
  // transparent pixel.
  EXPECT_EQ(all.surface.format, (PixelFormat{ColorMode::Rgb, SampleType::U8, false}));
  expect_composite(s, all, Rect{0, 0, kW, kH});
  // Comparing the whole object as text also catches an extra or missing key. The entry is in the
  // library only, since defining a pattern puts no copy into the document.
  EXPECT_EQ(json::write_compact(*whole->find("info")),
            R"({"alpha":false,"depth":"U8","height":12,"id":")" + all.id +
                R"(","inDocument":false,"inLibrary":true,"mode":"Rgb","name":"photo","storedName":"photo","width":20})");
  // The selection's bounds, the next free default name; the document is not changed.
  const auto before = edit_checks::snapshot(s);
  ASSERT_TRUE(run(s, "select.rect", parsed(R"({"x":3,"y":2,"width":6,"height":5})")));
  auto sel = run(s, "edit.definePattern", parsed("{}"));
  ASSERT_TRUE(sel) << sel.error();
  const pattern::Pattern& part = library_entry(s, text(*sel, "pattern"));
  EXPECT_EQ(part.name, "photo 2");
  // The selection starts at (3, 2) and measures 6 × 5, so it ends at 3 + 6 = 9 and 2 + 5 = 7.
  expect_composite(s, part, Rect{3, 2, 9, 7});
  EXPECT_TRUE(s.active_state()->doc->patterns.empty());
  EXPECT_EQ(s.active_state()->history.entries().size(), before.history.size() + 1);  // the selection only
  // A "rect" wins over the selection and is clipped; three elements are ignored; the same
  // area under the same name is the same pattern, added once.
  auto clipped = run(s, "edit.definePattern", parsed(R"({"rect":[-10,-10,4.5,3],"name":" p "})"));
  ASSERT_TRUE(clipped) << clipped.error();
  const pattern::Pattern& corner = library_entry(s, text(*clipped, "pattern"));
  // A given name keeps its outer spaces. Only a name that is all blank, as further down, gives way
  // to the default.
  EXPECT_EQ(corner.name, " p ");
  // The negative corner is cut to 0, and the fractional edge 4.5 becomes 5 so that the partly
  // covered column is included.
  expect_composite(s, corner, Rect{0, 0, 5, 3});
  auto again = run(s, "edit.definePattern", parsed(R"({"rect":[0,0,5,3],"name":" p "})"));
  ASSERT_TRUE(again);
  EXPECT_EQ(text(*again, "pattern"), corner.id);
  // With the short list ignored, the selection made earlier applies again. The pixels are those of
  // "photo 2", but the name differs, so this counts as a new pattern.
  auto three = run(s, "edit.definePattern", parsed(R"({"rect":[0,0,5],"name":"   "})"));
  ASSERT_TRUE(three);
  EXPECT_EQ(library_entry(s, text(*three, "pattern")).name, "photo 3");
  expect_composite(s, library_entry(s, text(*three, "pattern")), Rect{3, 2, 9, 7});
  // Five calls succeeded after the count was taken, but only "photo", "photo 2", " p " and "photo
  // 3" are new; the repeated " p " added nothing.
  EXPECT_EQ(pattern_library(s).patterns.size(), builtins + 4);
}

TEST(PatternCommands, DefineKeepsAlphaWhereTheAreaIsTransparentAndMapsTheMode) {
  Session s;
  with_doc(s, picture("D", true));
  // The 4 × 4 area takes in the 2 × 2 transparent corner, which is enough for the whole pattern to
  // keep an alpha channel.
  auto r = run(s, "edit.definePattern", parsed(R"({"rect":[0,0,4,4]})"));
  ASSERT_TRUE(r) << r.error();
  const pattern::Pattern& p = library_entry(s, text(*r, "pattern"));
  EXPECT_EQ(p.surface.format, (PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
  expect_composite(s, p, Rect{0, 0, 4, 4});
  EXPECT_EQ(p.name, "D");

  Session g;
  // The empty document name also tests the fallback name, and the 16-bit grey mode tests that the
  // pattern takes over mode and depth.
  Document grey = Document::create("", 6, 4, ColorMode::Grayscale, SampleType::U16);
  grey.layers.push_back(Layer::raster("L", PixelFormat{ColorMode::Grayscale, SampleType::U16, false}));
  layer_builders::pixels_of(grey.layers[0]).fill_rect(Rect{0, 0, 6, 4}, std::vector<float>{0.3f});
  with_doc(g, std::move(grey));
  auto gr = run(g, "edit.definePattern", parsed("{}"));
  ASSERT_TRUE(gr) << gr.error();
  const pattern::Pattern& gp = library_entry(g, text(*gr, "pattern"));
  EXPECT_EQ(gp.surface.format, (PixelFormat{ColorMode::Grayscale, SampleType::U16, false}));
  EXPECT_EQ(gp.name, "Pattern");
  // The tolerance is tight enough to tell 16 bits from 8: in 8 bits, 0.3 would become 76/255 or
  // 77/255, about 0.002 away, twenty times more than allowed.
  EXPECT_NEAR(gp.surface.rgba(2, 2)[0], 0.3f, 1e-4f);
}

TEST(PatternCommands, DefaultNameIsTheStemOfTheDocumentsName) {
  // Only the last extension goes, so "archive.tar.gz" keeps ".tar", and a leading dot starts a
  // name, not an extension. A trailing slash is skipped over. Names that leave nothing usable,
  // such as ".." or "/", fall back to "Pattern".
  const std::pair<const char*, const char*> cases[] = {
      {"photo.jpg", "photo"}, {"a/b/archive.tar.gz", "archive.tar"}, {".hidden", ".hidden"},
      {"dir/", "dir"},        {"..", "Pattern"},                     {"", "Pattern"},
      {"/", "Pattern"},       {"plain", "plain"}};
  for (const auto& [name, want] : cases) {
    // A session per case keeps the library free of names from earlier cases, which could otherwise
    // add a number to the result.
    Session s;
    with_doc(s, Document::create(name, 2, 2, ColorMode::Rgb, SampleType::U8));
    EXPECT_EQ(pattern_cmds::default_name(s), want) << name;
  }
  Session none;
  EXPECT_EQ(pattern_cmds::default_name(none), "Pattern");
  // The numbering looks at the library even without a document: "Pattern" and "Pattern 2" are
  // taken, so 3 is the first free number. The patterns need no pixels, as only their names count.
  pattern_library(none).patterns.push_back(pattern::Pattern::create("Pattern", Surface(kRgba8), 1, 1));
  pattern_library(none).patterns.push_back(pattern::Pattern::create("Pattern 2", Surface(kRgba8), 1, 1));
  EXPECT_EQ(pattern_cmds::default_name(none), "Pattern 3");
}

// A 3 × 2 tile of six distinct opaque colours, added to the library.
const pattern::Pattern& add_tile(Session& s) {
  const PixelFormat rgb{ColorMode::Rgb, SampleType::U8, false};
  Surface px(rgb);
  // Red is 0, 0.5 or 1 by column, green is 0 or 1 by row, and blue alternates. Pixel (0, 0) is
  // pure blue and (1, 0) is half red, so a wrong shift in either direction is visible.
  for (std::int32_t y = 0; y < 2; ++y)
    for (std::int32_t x = 0; x < 3; ++x)
      px.write_pixel(x, y, from_rgba(rgb, {x / 2.0f, static_cast<float>(y), (x + y) % 2 == 0 ? 1.0f : 0.0f, 1.0f}));
  // The tile goes straight into the library, not through a command, so no document or history is
  // touched.
  pattern_library(s).patterns.push_back(pattern::Pattern::create("Tile", std::move(px), 3, 2));
  // Callers copy the result, because the reference would dangle once the library grows or the
  // entry is removed.
  return pattern_library(s).patterns.back();
}

TEST(PatternCommands, TheRefusalsAndTheirTexts) {
  Session s;
  with_doc(s, picture("D"));
  const std::string inv = "invalid parameters for `";
  // Each case holds a JSON array of command name and parameters, and the full text expected. The
  // area starting at x = 30 lies wholly off the 20-pixel canvas, so clipping leaves nothing. A
  // blank name and a pattern given as a number both count as missing. The last export case shows
  // that names are looked up before the file is written, since the error speaks of the pattern and
  // not of the path.
  const std::pair<const char*, std::string> cases[][1] = {
      {{R"(["edit.definePattern",{"rect":[30,0,40,5]}])", inv + "edit.definePattern`: the area is empty"}},
      {{R"(["pattern.rename",{"pattern":"Dots"}])", inv + "pattern.rename`: missing `name`"}},
      {{R"(["pattern.rename",{"pattern":"Dots","name":" \t"}])", inv + "pattern.rename`: missing `name`"}},
      {{R"(["pattern.rename",{"pattern":5,"name":"x"}])", inv + "pattern.rename`: missing `pattern` (id or name)"}},
      {{R"(["pattern.rename",{"pattern":"Nope","name":"x"}])", inv + "pattern.rename`: no library pattern \"Nope\""}},
      {{R"(["pattern.delete",{}])", inv + "pattern.delete`: missing `pattern` (id or name)"}},
      {{R"(["pattern.delete",{"pattern":"Nope"}])", inv + "pattern.delete`: no library pattern \"Nope\""}},
      {{R"(["layer.newFillLayer.pattern",{"pattern":"Nope"}])",
        inv + "layer.newFillLayer.pattern`: no pattern \"Nope\" (see pattern.list)"}},
      {{R"(["layer.newFillLayer.pattern",{"path":"work"}])", inv + "layer.newFillLayer.pattern`: no work path"}},
      {{R"(["brush.texturePattern",{"pattern":"Nope"}])", inv + "brush.texturePattern`: no pattern \"Nope\" (see pattern.list)"}},
      {{R"(["pattern.import",{"path":7}])", inv + "pattern.import`: missing `path` (.pat file)"}},
      {{R"(["pattern.export",{}])", inv + "pattern.export`: missing `path`"}},
      {{R"(["pattern.export",{"path":"/nonexistent/x.pat","patterns":["Dots","Nope"]}])",
        inv + "pattern.export`: no pattern \"Nope\""}},
  };
  // Copies taken before the loop, so that one comparison after it proves that none of the refused
  // calls changed the library or the brush.
  const std::vector<pattern::Pattern> library = pattern_library(s).patterns;
  const auto brush = brush_state(s).brush;
  for (const auto& [c] : cases) {
    const json::Value call = parsed(c.first);
    const json::Array& a = *call.if_array();
    EXPECT_EQ(edit_checks::refused(s, *a[0].if_string(), a[1]), c.second) << c.first;
  }
  EXPECT_EQ(pattern_library(s).patterns, library);
  EXPECT_EQ(brush_state(s).brush, brush);
  // The canvas past 4000 pixels, and no document at all.
  Session big;
  // One pixel over the limit in width alone is enough to be refused.
  with_doc(big, Document::create("B", 4001, 1, ColorMode::Rgb, SampleType::U8));
  EXPECT_EQ(edit_checks::refused(big, "edit.definePattern", parsed("{}")),
            inv + "edit.definePattern`: patterns are limited to 4000 × 4000 px");
  // The limit applies to the area taken, not to the canvas: from x = 1 to 4001 is exactly 4000
  // pixels, which is still allowed.
  EXPECT_TRUE(run(big, "edit.definePattern", parsed(R"({"rect":[1,0,4001,1]})")));
  Session empty;
  EXPECT_EQ(edit_checks::refused(empty, "edit.definePattern", parsed("{}")),
            "command `edit.definePattern` is not available right now: no document open");
  // The built-in patterns must go first, or the command would be available. With none left,
  // availability is checked before the parameters, so the missing "Dots" is never mentioned.
  pattern_library(empty).patterns.clear();
  EXPECT_EQ(pattern_cmds::has_pattern(empty), "no patterns");
  EXPECT_EQ(edit_checks::refused(empty, "pattern.delete", parsed(R"({"pattern":"Dots"})")),
            "command `pattern.delete` is not available right now: no patterns");
}

TEST(PatternCommands, RenameAndDeleteChangeTheLibraryAndTheDocumentKeepsItsCopy) {
  Session s;
  with_doc(s, picture("D"));
  // A copy, because the entry is renamed and then deleted while its id is still needed. Position 2
  // holds "Dots", followed by "Grid".
  const pattern::Pattern dots = pattern_library(s).patterns[2];
  // The lower-case name finds "Dots", as names are matched without regard to case. Making the
  // layer also puts a copy of the pattern into the document, which the rename below must reach.
  edit_checks::edited(s, "layer.newFillLayer.pattern", parsed(R"({"pattern":"dots"})"), "New Pattern Fill Layer");
  // The library's name and the document's copies change; the fill keeps the name it recorded.
  auto r = edit_checks::edited(s, "pattern.rename", parsed(R"({"pattern":")" + dots.id + R"(","name":"Spots"})"),
                               "Rename Pattern");
  EXPECT_EQ(json::write_compact(r), R"({"name":"Spots","pattern":")" + dots.id + "\"}");
  EXPECT_EQ(pattern_library(s).patterns[2].name, "Spots");
  ASSERT_EQ(s.active_state()->doc->patterns.size(), 1u);
  EXPECT_EQ(s.active_state()->doc->patterns[0].name, "Spots");
  EXPECT_EQ(std::get<Fill::Pattern>(s.active_state()->doc->layers.back().content.get<Fill>().value).name, "Dots");
  // Undo gives the document its old name back, not the library.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.active_state()->doc->patterns[0].name, "Dots");
  EXPECT_EQ(pattern_library(s).patterns[2].name, "Spots");
  // Delete leaves the document's copy; the list then reports it as the document's only.
  const std::size_t steps = s.active_state()->history.entries().size();
  auto d = run(s, "pattern.delete", parsed(R"({"pattern":"spots"})"));
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(json::write_compact(*d), R"({"deleted":")" + dots.id + "\"}");
  // The library is not part of the document, so deleting from it adds no undo step.
  EXPECT_EQ(s.active_state()->history.entries().size(), steps);
  // Seven built-in patterns less the deleted one; "Grid" moves up into the free place.
  EXPECT_EQ(pattern_library(s).patterns.size(), 6u);
  EXPECT_EQ(pattern_library(s).patterns[2].name, "Grid");
  auto l = run(s, "pattern.list", parsed("{}"));
  ASSERT_TRUE(l);
  const json::Array& rows = *l->if_array();
  // Six library rows come first, then one row for the pattern that only the document still has.
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(text(rows[6], "id"), dots.id);
  // The document's copy is called "Dots" because undo took back its rename, while the library
  // entry had stayed "Spots" until it was deleted.
  EXPECT_EQ(text(rows[6], "name"), "Dots");
  EXPECT_EQ(json::write_compact(*rows[6].find("inDocument")) + json::write_compact(*rows[6].find("inLibrary")), "truefalse");
  EXPECT_EQ(json::write_compact(*rows[0].find("inDocument")), "false");
  // The name is now only the document's: rename and delete look in the library alone.
  EXPECT_EQ(edit_checks::refused(s, "pattern.rename", parsed(R"({"pattern":"Dots","name":"x"})")),
            "invalid parameters for `pattern.rename`: no library pattern \"Dots\"");
  // A fill layer may still name it: resolve looks in the document first.
  EXPECT_TRUE(run(s, "layer.newFillLayer.pattern", parsed(R"({"pattern":"Dots"})")));
  // The name resolved to the copy already in the document, so no second one was added.
  EXPECT_EQ(s.active_state()->doc->patterns.size(), 1u);
}

TEST(PatternCommands, TheFillLayerTilesThePatternAtItsPlacement) {
  Session s;
  with_doc(s, picture("D"));
  const pattern::Pattern tile = add_tile(s);
  // Remembered to show that the new layer becomes the active one and has an id of its own.
  const LayerId below = s.active_state()->active_layer.value();
  auto r = edit_checks::edited(s, "layer.newFillLayer.pattern", parsed(R"({"pattern":"Tile","phase":[1,2],"link":false})"),
                               "New Pattern Fill Layer");
  const Document& d = *s.active_state()->doc;
  const Layer& layer = d.layers.back();
  EXPECT_EQ(json::write_compact(r), R"({"layer":)" + std::to_string(layer.id.value) + R"(,"pattern":")" + tile.id + "\"}");
  EXPECT_EQ(s.active_state()->active_layer, layer.id);
  EXPECT_NE(layer.id, below);
  EXPECT_EQ(layer.name, "Pattern Fill 1");
  // Fields not set here keep their defaults, so comparing the whole fill also checks that the
  // command left the scale and the rest alone.
  Fill::Pattern want;
  want.name = "Tile";
  want.id = tile.id;
  want.link = false;
  want.phase = {1.0f, 2.0f};
  EXPECT_EQ(layer.content.get<Fill>(), Fill(want));
  ASSERT_EQ(d.patterns.size(), 1u);
  EXPECT_EQ(d.patterns[0], tile);
  // The composite is the tile repeated from (1, 2).
  auto img = render_tiled(s.active_state()->doc, Rect{0, 0, kW, kH}, 256);
  ASSERT_TRUE(img);
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) {
      // The added 3 and 2 keep the remainder from going negative. At x = 0 this gives 2, the
      // tile's last column. A vertical phase of 2 is one full tile height, so the rows stay where
      // they were.
      const std::array<float, 4> t = tile.surface.rgba((x - 1 + 3) % 3, (y - 2 + 2) % 2);
      // The tile is opaque and covers the picture completely, so the result is the tile's own
      // values without blending, and the tolerance need only absorb float error.
      for (std::size_t c = 0; c < 4; ++c) ASSERT_NEAR(img->at(x, y)[c], t[c], 1e-5f) << x << "," << y;
    }
  // A second layer of the same pattern copies nothing more; a selection masks the next.
  ASSERT_TRUE(run(s, "select.rect", parsed(R"({"x":0,"y":0,"width":4,"height":4})")));
  // This time the pattern is named by its id. The scale is far out of range and is stored as 10.
  ASSERT_TRUE(run(s, "layer.newFillLayer.pattern", parsed(R"({"pattern":")" + tile.id + R"(","scale":5000})")));
  const Document& d2 = *s.active_state()->doc;
  EXPECT_EQ(d2.patterns.size(), 1u);
  EXPECT_EQ(d2.layers.back().name, "Pattern Fill 2");
  EXPECT_TRUE(d2.layers.back().mask.has_value());
  EXPECT_EQ(std::get<Fill::Pattern>(d2.layers.back().content.get<Fill>().value).scale, 10.0f);
  // Without "pattern": the current pattern, else the library's first.
  ASSERT_TRUE(run(s, "layer.newFillLayer.pattern", parsed("{}")));
  EXPECT_EQ(std::get<Fill::Pattern>(s.active_state()->doc->layers.back().content.get<Fill>().value).name, "Checkerboard");
  // Set directly by id; from here on a call without a pattern takes this one instead of the first
  // in the library.
  pattern_library(s).current = tile.id;
  ASSERT_TRUE(run(s, "layer.newFillLayer.pattern", parsed("{}")));
  EXPECT_EQ(std::get<Fill::Pattern>(s.active_state()->doc->layers.back().content.get<Fill>().value).name, "Tile");
  // "Tile" was there already and "Checkerboard" came with the default, so four fill layers share
  // two copies.
  EXPECT_EQ(s.active_state()->doc->patterns.size(), 2u);
  // ensure_in_doc on its own: once per id.
  Document plain = Document::create("P", 1, 1, ColorMode::Rgb, SampleType::U8);
  pattern_cmds::ensure_in_doc(plain, tile);
  pattern_cmds::ensure_in_doc(plain, tile);
  EXPECT_EQ(plain.patterns.size(), 1u);
}

TEST(PatternCommands, ASavedDocumentKeepsItsPattern) {
  Session s;
  with_doc(s, picture("D"));
  const pattern::Pattern tile = add_tile(s);
  ASSERT_TRUE(run(s, "layer.newFillLayer.pattern", parsed(R"({"pattern":"Tile"})")));
  // Saved to memory and loaded again without the library, so the pattern that comes back can only
  // stem from the document's own copy.
  auto bytes = save_to_bytes(*s.active_state()->doc, {});
  ASSERT_TRUE(bytes) << bytes.error().message();
  auto back = load_from_bytes_with(*bytes, {});
  ASSERT_TRUE(back) << back.error().message();
  ASSERT_EQ(back->patterns.size(), 1u);
  const pattern::Pattern& kept = back->patterns[0];
  EXPECT_EQ(kept.id, tile.id);
  EXPECT_EQ(kept.name, "Tile");
  EXPECT_EQ(kept.surface.format, tile.surface.format);
  // Compared exactly, since 8-bit samples must survive the save without any rounding.
  for (std::int32_t y = 0; y < 2; ++y)
    for (std::int32_t x = 0; x < 3; ++x) EXPECT_EQ(kept.surface.rgba(x, y), tile.surface.rgba(x, y));
  auto a = render_tiled(s.active_state()->doc, Rect{0, 0, kW, kH}, 256);
  // The loaded document is moved away here, so all checks through the reference to its pattern
  // have to come before this line.
  auto b = render_tiled(std::make_shared<const Document>(std::move(*back)), Rect{0, 0, kW, kH}, 256);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->pixels == std::vector<Px>(b->pixels.begin(), b->pixels.end()));
}

TEST(PatternCommands, TheBrushTextureIsThePatternsLuminanceOverWhite) {
  Session s;
  with_doc(s, picture("D"));
  const auto before = edit_checks::snapshot(s);
  auto r = run(s, "brush.texturePattern", parsed(R"({"pattern":"Tile","scale":5000,"enabled":"yes"})"));
  EXPECT_FALSE(r);  // not yet in the library
  const pattern::Pattern tile = add_tile(s);
  // The same call again, now that the pattern exists, so the refusal can only be about the value
  // that is no boolean.
  EXPECT_EQ(edit_checks::refused(s, "brush.texturePattern", parsed(R"({"pattern":"Tile","scale":5000,"enabled":"yes"})")),
            "invalid parameters for `brush.texturePattern`: `enabled`: invalid type: string \"yes\", expected a boolean");
  r = run(s, "brush.texturePattern", parsed(R"({"pattern":"Tile","scale":5000,"enabled":true})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::write_compact(*r), R"({"pattern":")" + tile.id + "\"}");
  // The brush belongs to the session, so setting its texture leaves the document and its history
  // alone.
  edit_checks::expect_unchanged(s, before);
  const brush::Texture& t = brush_state(s).brush.texture;
  EXPECT_TRUE(t.enabled);
  EXPECT_EQ(t.scale, 10.0f);
  // Asking by pointer gives null when the brush holds another kind of pattern, which the assertion
  // turns into a clear failure.
  const auto* held = std::get_if<brush::Pattern::Tile>(&t.pattern.value);
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(held->tile->width, 3u);
  ASSERT_EQ(held->tile->height, 2u);
  for (std::int32_t y = 0; y < 2; ++y)
    for (std::int32_t x = 0; x < 3; ++x) {
      const auto c = tile.surface.rgba(x, y);
      // The tile is opaque, so no white shows through and the weighted sum is the whole result.
      // The pure blue pixel (0, 0) gives 0.114.
      const float lum = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
      // The samples lie row by row, so pixel (2, 1) is at 1 × 3 + 2 = 5. Both sides use the same
      // conversion to integers and can be compared exactly.
      EXPECT_EQ(held->tile->data[static_cast<std::size_t>(y * 3 + x)], tile::sample_from_unit(lum));
    }
  // A text scale is refused; "enabled": false turns the texture off.
  EXPECT_EQ(edit_checks::refused(s, "brush.texturePattern", parsed(R"({"pattern":"Tile","scale":"50","enabled":false})")),
            "invalid parameters for `brush.texturePattern`: `scale`: invalid type: string \"50\", expected f64");
  ASSERT_TRUE(run(s, "brush.texturePattern", parsed(R"({"pattern":"Tile","enabled":false})")));
  // A call without a scale keeps the one set before, and the refused text scale has left no trace
  // either.
  EXPECT_EQ(brush_state(s).brush.texture.scale, 10.0f);
  EXPECT_FALSE(brush_state(s).brush.texture.enabled);
  // A fully transparent pattern gives white.
  pattern_library(s).patterns.push_back(pattern::Pattern::create("Clear", Surface(kRgba8), 2, 2));
  ASSERT_TRUE(run(s, "brush.texturePattern", parsed(R"({"pattern":"Clear"})")));
  const auto* clear = std::get_if<brush::Pattern::Tile>(&brush_state(s).brush.texture.pattern.value);
  ASSERT_NE(clear, nullptr);
  // One full-scale 16-bit sample for each of the 2 × 2 pixels: with no coverage, only the white
  // beneath remains.
  EXPECT_EQ(clear->tile->data, std::vector<std::uint16_t>(4, 65535));
}

// The PSD library's .pat reader and writer as a test stands in for them: the reader gives
// back the patterns of the last "file" written, whatever the bytes.
std::vector<pattern::Pattern> written;
std::expected<std::vector<pattern::Pattern>, std::string> fake_read(std::span<const std::uint8_t> bytes) {
  // Emptiness is the one thing this reader looks at, which lets a test provoke a refusal by
  // truncating the file.
  if (bytes.empty()) return std::unexpected(std::string("not a readable .pat file: empty"));
  return written;
}
std::expected<std::vector<std::uint8_t>, std::string> fake_write(std::span<const pattern::Pattern> patterns) {
  // Copied, because the span only views patterns owned by the caller and may not outlive the call.
  written.assign(patterns.begin(), patterns.end());
  // The length depends on the number of patterns, so the size of the file shows how many were
  // passed: two give 12 bytes.
  return std::vector<std::uint8_t>(10 + patterns.size(), 7);
}

TEST(PatternCommands, ImportAndExportGoThroughThePatFileServices) {
  testing::TempDir dir("pattern-files");
  const std::string path = (std::filesystem::path(dir.path) / "set.pat").string();
  io::psd_services::Services services;
  services.read_pat = fake_read;
  services.write_pat = fake_write;
  // The scope object needs a name so that it lives until the end of the test; an unnamed temporary
  // would be gone before the first command.
  io::psd_services::ServicesScope with_services(services);
  Session s;
  with_doc(s, picture("D"));
  const pattern::Pattern tile = add_tile(s);
  ASSERT_TRUE(run(s, "layer.newFillLayer.pattern", parsed(R"({"pattern":"Tile"})")));
  pattern_library(s).patterns.pop_back();  // Tile is now the document's alone
  // The chosen patterns, the document's first; an empty list exports none. An entry that
  // is no id or name names no pattern, and a "patterns" that is no list names none either:
  // both are refused.
  for (const char* bad : {R"(["Tile",3,"grid"])", R"("Tile")"}) {
    SCOPED_TRACE(bad);
    auto refused = run(s, "pattern.export", parsed(R"({"path":")" + path + R"(","patterns":)" + bad + "}"));
    ASSERT_FALSE(refused);
    // The list fails at its first entry that names nothing, the number 3, although "Tile" before
    // it is valid. The bare string fails for not being a list.
    EXPECT_EQ(refused.error(), std::string(bad).starts_with("[")
                                   ? "invalid parameters for `pattern.export`: no pattern 3"
                                   : "invalid parameters for `pattern.export`: `patterns` must be a list of pattern ids or names");
  }
  auto e = run(s, "pattern.export", parsed(R"({"path":")" + path + R"(","patterns":["Tile","grid"]})"));
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(json::write_compact(*e), R"({"bytes":12,"count":2,"path":")" + path + "\"}");
  EXPECT_EQ(std::filesystem::file_size(path), 12u);
  ASSERT_EQ(written.size(), 2u);
  // "Tile" is no longer in the library, so export must have found it in the document.
  EXPECT_EQ(written[0].id, tile.id);
  EXPECT_EQ(written[1].name, "Grid");
  auto none = run(s, "pattern.export", parsed(R"({"path":")" + path + R"(","patterns":[]})"));
  ASSERT_TRUE(none);
  EXPECT_EQ(text(*none, "path"), path);
  // An empty list means no patterns, unlike a missing one, which exports the library.
  EXPECT_EQ(json::write_compact(*none->find("count")), "0");
  // Import: a pattern whose id the library holds replaces it in place, others append.
  pattern::Pattern renamed = pattern_library(s).patterns[1];
  // Only the name changes and the id stays, so a match on import can come from the id alone.
  renamed.name = "Lines";
  written = {tile, renamed};
  auto i = run(s, "pattern.import", parsed(R"({"path":")" + path + "\"}"));
  ASSERT_TRUE(i) << i.error();
  EXPECT_EQ(json::write_compact(*i), R"({"imported":[")" + tile.id + R"(",")" + renamed.id + "\"]}");
  const std::vector<pattern::Pattern>& lib = pattern_library(s).patterns;
  // Seven library patterns remained after "Tile" was taken out. One is replaced where it stands
  // and "Tile" is appended, which makes eight.
  ASSERT_EQ(lib.size(), 8u);
  EXPECT_EQ(lib[1].name, "Lines");
  EXPECT_EQ(lib[7].id, tile.id);
  // A file that cannot be read, and one the reader refuses.
  EXPECT_EQ(edit_checks::refused(s, "pattern.import", parsed(R"({"path":")" + path + "x\"}")).rfind(path + "x: ", 0), 0u);
  // Empties the file, so it opens without trouble and the refusal comes from the reader, not from
  // file access.
  std::ofstream(path, std::ios::trunc).close();
  EXPECT_EQ(edit_checks::refused(s, "pattern.import", parsed(R"({"path":")" + path + "\"}")),
            "not a readable .pat file: empty");
  EXPECT_EQ(pattern_library(s).patterns.size(), 8u);
}

// The real .pat services: the library exported and read back gives the same patterns, and
// a file that is no .pat file changes nothing.
TEST(PatternCommands, PatFilesRoundTripThroughThePsdLibrary) {
  testing::TempDir dir("pattern-files-real");
  const std::string path = (std::filesystem::path(dir.path) / "library.pat").string();
  Session s;
  with_doc(s, picture("D"));
  const std::vector<pattern::Pattern> library = pattern_library(s).patterns;
  ASSERT_FALSE(library.empty());
  // Without a list of patterns the whole library is exported.
  auto e = run(s, "pattern.export", parsed(R"({"path":")" + path + "\"}"));
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(json::write_compact(*e->find("count")), std::to_string(library.size()));
  // Emptied so that every pattern found afterwards must have come from the file.
  pattern_library(s).patterns.clear();
  auto i = run(s, "pattern.import", parsed(R"({"path":")" + path + "\"}"));
  ASSERT_TRUE(i) << i.error();
  const std::vector<pattern::Pattern>& back = pattern_library(s).patterns;
  ASSERT_EQ(back.size(), library.size());
  // Comparing by position also checks that the order survives the round trip.
  for (std::size_t k = 0; k < back.size(); ++k) {
    EXPECT_EQ(back[k].id, library[k].id);
    EXPECT_EQ(back[k].name, library[k].name);
    EXPECT_EQ(back[k].width, library[k].width);
    EXPECT_EQ(back[k].height, library[k].height);
    EXPECT_EQ(back[k].surface, library[k].surface) << back[k].name;
  }
  // Not a pattern file, and a file that is not there.
  std::ofstream(path, std::ios::trunc) << "8BPS not a pattern file";
  // Searching backwards from position 0 finds the text only at the very start, so this tests the
  // prefix and leaves the reader's own wording open.
  EXPECT_EQ(edit_checks::refused(s, "pattern.import", parsed(R"({"path":")" + path + "\"}")).rfind("not a readable .pat file: ", 0),
            0u);
  const std::string missing = path + ".missing";
  // A file that cannot be opened is reported with its path in front, unlike one whose content is
  // refused.
  EXPECT_EQ(edit_checks::refused(s, "pattern.import", parsed(R"({"path":")" + missing + "\"}")).rfind(missing + ": ", 0), 0u);
  EXPECT_EQ(pattern_library(s).patterns.size(), library.size());
}

// A .pat file given as base64 "data" is read from those bytes, which win over a "path"; data
// that is no base64 or no pattern file is refused and changes nothing.
TEST(PatternCommands, PatFilesImportFromBase64Data) {
  testing::TempDir dir("pattern-files-data");
  const std::string path = (std::filesystem::path(dir.path) / "library.pat").string();
  Session s;
  with_doc(s, picture("D"));
  const std::vector<pattern::Pattern> library = pattern_library(s).patterns;
  ASSERT_FALSE(library.empty());
  ASSERT_TRUE(run(s, "pattern.export", parsed(R"({"path":")" + path + "\"}")));
  // The bytes of a real export, so the import from data gets exactly what the file would have
  // given.
  const std::string data = base64::encode(testing::read_file_bytes<std::vector<std::uint8_t>>(path));
  // The file at "path" is replaced by one that is no pattern file: the bytes given are read.
  std::ofstream(path, std::ios::trunc) << "8BPS not a pattern file";
  pattern_library(s).patterns.clear();
  // Both sources are given, and the file at the path would be refused, so success proves that the
  // data was used.
  auto i = run(s, "pattern.import", parsed(R"({"data":")" + data + R"(","path":")" + path + "\"}"));
  ASSERT_TRUE(i) << i.error();
  ASSERT_EQ(pattern_library(s).patterns.size(), library.size());
  EXPECT_EQ(pattern_library(s).patterns.front().id, library.front().id);
  EXPECT_EQ(pattern_library(s).patterns.front().surface, library.front().surface);
  const std::string inv = "invalid parameters for `pattern.import`: ";
  // The error is the expected start of the text, not all of it.
  struct Case {
    std::string params, error;
  };
  // The first two fail as parameters and carry the command's prefix. The third is valid base64,
  // but its four bytes are no pattern file, so the message comes from the reader and its ending is
  // left open.
  const Case cases[] = {
      {R"({"data":"!!!"})", inv + "`data` is not valid base64"},
      {R"({"data":7})", inv + "`data` must be a base64 string"},
      {R"({"data":")" + base64::encode(std::vector<std::uint8_t>{'8', 'B', 'P', 'S'}) + "\"}", "not a readable .pat file: "},
  };
  for (const Case& c : cases) {
    const std::string refused = edit_checks::refused(s, "pattern.import", parsed(c.params));
    EXPECT_EQ(refused.rfind(c.error, 0), 0u) << c.params << ": " << refused;
  }
  EXPECT_EQ(pattern_library(s).patterns.size(), library.size());
}

TEST(PatternCommands, APatternOverlayResolvesToItsPattern) {
  Session s;
  with_doc(s, picture("D"));
  // With no id set, the overlay is looked up by name, again without regard to case.
  effects::PatternOverlay overlay;
  overlay.name = "bricks";
  auto r = pattern_cmds::resolve_effect(s, effects::Effect(overlay));
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->second);
  EXPECT_EQ(r->second->name, "Bricks");
  // The effect comes back with the id and the exact name of the pattern found, so the looser
  // spelling given by the caller is not stored.
  EXPECT_EQ(std::get<effects::PatternOverlay>(r->first.value).id, r->second->id);
  EXPECT_EQ(std::get<effects::PatternOverlay>(r->first.value).name, "Bricks");
  // An id takes precedence over the name: although "bricks" would still be found, an unknown id is
  // refused and the error quotes the id.
  overlay.id = "no-such-id";
  auto bad = pattern_cmds::resolve_effect(s, effects::Effect(overlay));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "invalid parameters for `layer.layerStyle.patternOverlay`: no pattern \"no-such-id\" (see pattern.list)");
  // An effect that uses no pattern passes through without an error and brings no pattern with it.
  auto other = pattern_cmds::resolve_effect(s, effects::Effect(effects::DropShadow{}));
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->second);
}

}  // namespace pattern_cmds_test
}  // namespace brevanto
