// The core selection commands through dispatch: their registry entries and enable tests,
// Select All, Deselect and Inverse, and the marquee command's modes, anti-aliasing,
// feathering, labels and parameter errors. Every edit is checked to be one undo step
// whose undo and redo give back the documents before and after it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "algo/selection/marquee.hpp"
#include "algo/selection/mask.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace select_cmds_test {

using edit_checks::obj;

// Runs selection commands on small in-memory documents and compares the selection left behind,
// byte by byte, with values worked out separately: per-pixel rules, a direct call to the marquee
// service, or a brute-force blur. run_step takes one command through dispatch, undo and redo and
// leaves the session in the redone state, so calls on the same session can be chained. Refusals
// are checked through the text error_of returns, or by calling a handler directly to get past its
// enable test. Throughout, a document without a selection and a document whose selection holds no
// pixels count as two different results.
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// A w x h document with one painted pixel layer and, when given, a selection.
Document make_doc(std::uint32_t w, std::uint32_t h, std::optional<Surface> selection = {}) {
  Document d = Document::create("d", w, h, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("Layer 1", kRgba8);
  // A 7 x 4 block of colour, so the layer pixels that snapshots compare are not blank. The
  // smallest canvas used here is 20 x 10, so the block fits inside it.
  l.content.get<Surface>().fill_rect(Rect{2, 3, 9, 7}, std::array<float, 4>{0.3f, 0.6f, 0.9f, 1.0f});
  d.layers.push_back(std::move(l));
  d.selection = std::move(selection);
  return d;
}

// A selection of random bytes (a third of them 0) over `r`.
Surface random_selection(const Rect& r, unsigned seed) {
  // The standard fixes the output of mt19937 for a given seed, so a failing test sees the same
  // bytes on each run.
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(r.width() * r.height()));
  // The first draw decides whether the byte is 0 and a second one supplies its value. That second
  // draw can also end in a zero byte, so slightly more than a third of the pixels are unselected.
  // The rest spread over partial coverage, which catches a merge that only handles 0 and 255.
  for (auto& b : bytes) b = rng() % 3 == 0 ? 0 : static_cast<std::uint8_t>(rng());
  Surface s = selection::empty_selection();
  s.write_interleaved(r, bytes);
  s.prune();
  return s;
}

// What an edit may change, compared by value: the selection's bytes (read around the
// canvas) and the layer tree's ids, names and pixels.
struct Snapshot {
  // Empty when the document has no selection, and a vector of zeros when it has one that selects
  // nothing, so an undo that mixes up the two fails the comparison.
  std::optional<std::vector<std::uint8_t>> selection;
  std::vector<LayerId> ids;
  std::vector<std::string> names;
  std::vector<Surface> pixels;
  std::uint32_t width = 0, height = 0;

  // Compares member by member, so a field added above joins the undo and redo checks by itself,
  // provided its type has an equality operator.
  bool operator==(const Snapshot&) const = default;
};

// The canvas with a margin of 8 pixels on each side, for example -8 to 72 for a 64-pixel canvas.
// Coverage that spills just past the canvas edge shows up in the comparison; anything further out
// is not seen.
Rect around(const Document& d) {
  return Rect{-8, -8, static_cast<std::int32_t>(d.width) + 8, static_cast<std::int32_t>(d.height) + 8};
}

// Copies the values out instead of keeping the document pointer, so undo and redo are judged by
// content and may bring back a different object. Each layer has to hold a Surface, because its
// content is read as one.
Snapshot snapshot(const Session& s) {
  const Document& d = *s.active_state()->doc;
  Snapshot out;
  if (d.selection) out.selection = d.selection->to_interleaved(around(d));
  for (const Layer& l : d.layers) {
    out.ids.push_back(l.id);
    out.names.push_back(l.name);
    out.pixels.push_back(l.content.get<Surface>());
  }
  out.width = d.width;
  out.height = d.height;
  return out;
}

// The reference does not keep the document alive, so use it before the next edit. Hold the shared
// pointer, as run_step does, when the document must outlast one.
const Document& doc_of(const Session& s) { return *s.active_state()->doc; }

// Runs the command as one edit: null answer, exactly one new undo step with `label`, and
// undo and redo giving back the documents before and after. Returns the document after.
std::shared_ptr<const Document> run_step(Session& s, std::string_view id, json::Value params,
                                         std::string_view label) {
  // Bound once and read again after dispatch, undo and redo, so the command must leave the same
  // document active.
  DocState& st = *s.active_state();
  const std::size_t steps = st.history.undo_.size();
  const Snapshot before = snapshot(s);
  auto r = s.dispatch(id, std::move(params), false);
  EXPECT_TRUE(r) << id << ": " << (r ? "" : r.error().message());
  // An ASSERT cannot be used in a function that returns a value, so a failed command leaves here
  // by hand, before its missing answer would be read.
  if (!r) return st.doc;
  EXPECT_TRUE(r->value.is_null());
  EXPECT_EQ(st.history.undo_.size(), steps + 1) << id;
  EXPECT_EQ(st.history.current_label, label) << id;
  const Snapshot after = snapshot(s);
  // Taken before the undo, so the caller gets the document the command itself produced, whatever
  // object the redo puts in place.
  const std::shared_ptr<const Document> result = st.doc;
  EXPECT_TRUE(s.undo());
  EXPECT_TRUE(snapshot(s) == before) << id << ": undo";
  // Besides being checked, the redo puts the session back after the command, which is the state
  // the next run_step on it starts from.
  EXPECT_TRUE(s.redo());
  EXPECT_TRUE(snapshot(s) == after) << id << ": redo";
  return result;
}

// Coverage of the canvas alone, one byte per pixel in row order, so pixel (x, y) is at y * width +
// x.
std::vector<std::uint8_t> canvas_bytes(const Surface& sel, const Document& d) {
  return sel.to_interleaved(Rect{0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)});
}

// Returns "ok" on success, so a command that unexpectedly works fails a message comparison with
// readable text. Such an edit is not undone.
std::string error_of(Session& s, std::string_view id, json::Value p) {
  auto r = s.dispatch(id, std::move(p), false);
  return r ? std::string("ok") : r.error().message();
}

// ---- Registry entries ------------------------------------------------------------------

TEST(SelectCmdsTest, RegistryEntries) {
  using Enable = std::optional<std::string> (*)(const Session&);
  struct Row {
    std::uint32_t position;
    std::string_view id, label;
    std::vector<std::string_view> menu;
    std::string_view summary;
    std::optional<std::string_view> shortcut;
    // The reasons without a document, with one but no selection, and with a selection.
    std::optional<std::string> no_doc, no_selection, selection;
  };
  // An empty optional means the command is enabled; otherwise it holds the reason that is shown.
  const std::optional<std::string> on;
  // Rows are matched to the entries by index, so their order must be that of
  // selection_core_entries. Deselect and Inverse give "no selection" even without a document,
  // while Select All and the marquee need only a document.
  const Row rows[] = {
      {6, "select.all", "All", {"Select"}, "{}", "Cmd+A", "no document open", on, on},
      {7, "select.deselect", "Deselect", {"Select"}, "{}", "Cmd+D", "no selection", "no selection", on},
      {8, "select.inverse", "Inverse", {"Select"}, "{}", "Cmd+Shift+I", "no selection", "no selection", on},
      {9, "select.rect", "Rectangular Selection", {},
       R"({"x":i32,"y":i32,"width":u32,"height":u32,"mode":"replace|add|subtract|intersect"="replace","ellipse":bool=false,"line":"row|column"?,"antiAlias":bool=true,"feather":px=0})",
       std::nullopt, "no document open", on, on},
  };
  const std::vector<commands::CoreEntry> entries = commands::selection_core_entries();
  // Stops the test on a mismatch, because the loop below indexes both lists with the same counter.
  ASSERT_EQ(entries.size(), std::size(rows));

  Session none;
  Session bare;
  bare.add_document(make_doc(20, 10));
  Session with;
  with.add_document(make_doc(20, 10, random_selection(Rect{0, 0, 4, 4}, 1)));
  Session empty_sel;  // a selection that selects no pixel still counts
  empty_sel.add_document(make_doc(20, 10, selection::empty_selection()));

  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    const CommandSpec& e = entries[i].spec;
    EXPECT_EQ(entries[i].position, row.position);
    EXPECT_EQ(e.id, row.id);
    EXPECT_EQ(e.label, row.label);
    // Copied into a vector so that the two menu paths can be compared as values, an empty one
    // included.
    EXPECT_EQ(std::vector<std::string_view>(e.menu.begin(), e.menu.end()), row.menu) << row.id;
    EXPECT_EQ(e.params, row.summary);
    EXPECT_EQ(e.shortcut, row.shortcut);
    EXPECT_TRUE(e.recordable);
    ASSERT_NE(e.run, nullptr);
    const Enable enabled = e.enabled;
    ASSERT_NE(enabled, nullptr);
    EXPECT_EQ(enabled(none), row.no_doc) << row.id;
    EXPECT_EQ(enabled(bare), row.no_selection) << row.id;
    EXPECT_EQ(enabled(with), row.selection) << row.id;
    // Expects the same answer as for a selection with pixels: the enable tests look at whether a
    // selection exists, not at what it covers.
    EXPECT_EQ(enabled(empty_sel), row.selection) << row.id;
    // The registry holds the same entry.
    const CommandSpec* found = find(row.id);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->label, row.label);
    EXPECT_EQ(found->run, e.run);
  }
  // Dispatch asks the enable test before running the command and wraps the reason in its own
  // sentence, so both the wrapper and the reason are compared here.
  EXPECT_EQ(error_of(bare, "select.deselect", json::Value()),
            "command `select.deselect` is not available right now: no selection");
  EXPECT_EQ(error_of(none, "select.all", json::Value()),
            "command `select.all` is not available right now: no document open");
}

// ---- Select All, Deselect, Inverse ------------------------------------------------------

TEST(SelectCmdsTest, AllDeselectAndInverseAreUndoableSteps) {
  // Larger than one 256-pixel tile in both directions, so the commands have to deal with whole
  // tiles and with partly covered ones at the right and bottom.
  const std::uint32_t w = 300, h = 270;
  const Rect canvas{0, 0, 300, 270};
  const Surface start = random_selection(Rect{40, 30, 290, 265}, 7);
  Session s;
  s.add_document(make_doc(w, h, start));
  // The random area, 40 to 290 by 30 to 265, lies inside the canvas, so these bytes describe the
  // whole starting selection.
  const std::vector<std::uint8_t> start_bytes = canvas_bytes(start, doc_of(s));

  // Inverse twice gives back every byte.
  auto once = run_step(s, "select.inverse", {}, "Inverse");
  ASSERT_TRUE(once->selection);
  const std::vector<std::uint8_t> inv = canvas_bytes(*once->selection, *once);
  // Inversion keeps partial coverage: 0 becomes 255 and 200 becomes 55, and a second pass turns 55
  // back into 200.
  for (std::size_t i = 0; i < inv.size(); ++i) ASSERT_EQ(inv[i], 255 - start_bytes[i]);
  // The area beyond the canvas is unselected too, but inverting must not select it, so no tile may
  // appear to the left of the canvas.
  EXPECT_FALSE(once->selection->has_tiles_in(Rect{-300, -300, 0, 600}));
  auto twice = run_step(s, "select.inverse", {}, "Inverse");
  EXPECT_EQ(canvas_bytes(*twice->selection, *twice), start_bytes);

  // Select All covers the canvas and nothing beyond it; the whole tile inside is solid.
  auto all = run_step(s, "select.all", {}, "Select All");
  ASSERT_TRUE(all->selection);
  EXPECT_EQ(all->selection->content_bounds(), canvas);
  const auto bytes = canvas_bytes(*all->selection, *all);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 255; }));
  // 300 x 270 pixels need two 256-pixel tiles across and two down. A fifth tile would mean storage
  // outside the canvas.
  EXPECT_EQ(all->selection->tiles.size(), 4u);

  // Inverse of everything: a selection that selects no pixel, which still counts.
  auto nothing = run_step(s, "select.inverse", {}, "Inverse");
  ASSERT_TRUE(nothing->selection);
  // Inverting 255 leaves 0 everywhere, and the result must hold no tiles at all instead of tiles
  // full of zeros.
  EXPECT_TRUE(nothing->selection->tiles.empty());
  EXPECT_TRUE(s.is_enabled("select.deselect"));

  auto gone = run_step(s, "select.deselect", {}, "Deselect");
  EXPECT_FALSE(gone->selection);
  // The parameters of these three are ignored.
  run_step(s, "select.all", obj({{"x", "junk"}}), "Select All");
}

// Dispatch would refuse Inverse here because its enable test reports "no selection", so the
// handler is called directly. It has to treat a missing selection as nothing selected, whose
// inverse is the full canvas.
TEST(SelectCmdsTest, InverseWithoutASelectionSelectsTheCanvas) {
  Session s;
  s.add_document(make_doc(30, 20));
  const CommandSpec* inverse = find("select.inverse");
  ASSERT_TRUE(inverse->run(s, json::Value()));
  const Document& d = doc_of(s);
  ASSERT_TRUE(d.selection);
  EXPECT_EQ(d.selection->content_bounds(), (Rect{0, 0, 30, 20}));
  EXPECT_EQ(s.active_state()->history.current_label, "Inverse");
}

// Calling run directly goes around the enable tests, so each handler has to notice the missing
// document itself. The rectangle is complete and valid, which keeps select.rect from failing over
// its parameters instead.
TEST(SelectCmdsTest, HandlersWithoutADocumentFail) {
  Session s;
  const json::Value rect = obj({{"x", 0}, {"y", 0}, {"width", 4}, {"height", 4}});
  for (std::string_view id : {"select.all", "select.deselect", "select.inverse", "select.rect"}) {
    auto r = find(id)->run(s, rect);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().kind, EngineError::Kind::NoActiveDocument) << id;
  }
}

// ---- The marquee --------------------------------------------------------------------------

enum class Left { None, Empty, Pixels };

TEST(SelectCmdsTest, MarqueeModesLabelsAndEdges) {
  const std::uint32_t w = 64, h = 64;
  // Well inside the canvas, so that a feather of 2 does not reach it from the edges.
  const Rect old_rect{20, 12, 50, 40};
  // A feather of 2 reaches ceil(3 x 2) = 6 pixels, and the closest this selection comes to a
  // canvas edge is 12 pixels, at the top. The feathered subtraction below therefore still removes
  // it completely.
  const Surface old = random_selection(old_rect, 3);
  auto old_byte = [&](int x, int y) -> int { return old.to_interleaved(Rect{x, y, x + 1, y + 1})[0]; };
  auto in = [](int x, int y, Rect r) { return r.contains(x, y); };

  struct Case {
    const char* what;
    bool with_old;
    json::Value params;
    std::string_view label;
    Left left;
    // The expected byte of pixel (x, y) given the old selection's byte o there.
    std::function<int(int x, int y, int o)> expect;
  };
  // Overlaps the old selection in 20 to 30 by 12 to 30, so there are pixels in both, in just one
  // of them and in neither, and the modes give different results.
  const Rect m{10, 10, 30, 30};
  // A one-pixel-high ellipse is softer than a plain row, so its expected bytes come from the
  // marquee service and not from a formula.
  const Surface row_ellipse = selection::marquee::ellipse_surface(Rect{0, 7, 64, 8}, Rect{0, 0, 64, 64}, true);
  // Turns half-open edges into the command's keys: 10, 10, 30, 30 becomes x 10, y 10, width 20,
  // height 20. The coordinates are written after the extra keys and replace any of the same name.
  auto rect_params = [](Rect r, std::initializer_list<std::pair<const std::string, json::Value>> more = {}) {
    json::Object o(more);
    o["x"] = r.x0;
    o["y"] = r.y0;
    o["width"] = r.x1 - r.x0;
    o["height"] = r.y1 - r.y0;
    return json::Value(std::move(o));
  };
  // An unfeathered marquee that ends up with no pixels removes the selection, while a feathered
  // one leaves an empty selection that still counts. Clipping turns -50 to 50 into 0 to 50. A
  // width of -20 from x 30 ends at 10, before its start, so the marquee is empty and in replace
  // mode also drops the old selection. For x 2147483600 plus 1000 the sum passes the largest
  // 32-bit value, 2147483647; wrapping to a negative edge must not happen, and the marquee lies
  // far off the canvas.
  const Case cases[] = {
      {"empty marquee", false, obj({{"x", 10}, {"y", 10}, {"width", 0}, {"height", 5}}),
       "Rectangular Marquee", Left::None, nullptr},
      {"clipped to the canvas", false, obj({{"x", -50}, {"y", -50}, {"width", 100}, {"height", 100}}),
       "Rectangular Marquee", Left::Pixels,
       [&](int x, int y, int) { return in(x, y, Rect{0, 0, 50, 50}) ? 255 : 0; }},
      {"negative width", true, obj({{"x", 30}, {"y", 10}, {"width", -20}, {"height", 5}}),
       "Rectangular Marquee", Left::None, nullptr},
      {"saturating sum", false, obj({{"x", 2147483600}, {"y", 0}, {"width", 1000}, {"height", 5}}),
       "Rectangular Marquee", Left::None, nullptr},
      {"replace", true, rect_params(m), "Rectangular Marquee", Left::Pixels,
       [&](int x, int y, int) { return in(x, y, m) ? 255 : 0; }},
      {"other case replaces", true, rect_params(m, {{"mode", "Add"}}), "Rectangular Marquee",
       Left::Pixels, [&](int x, int y, int) { return in(x, y, m) ? 255 : 0; }},
      {"add", true, rect_params(m, {{"mode", "add"}}), "Rectangular Marquee", Left::Pixels,
       [&](int x, int y, int o) { return in(x, y, m) ? 255 : o; }},
      {"add to nothing", false, rect_params(m, {{"mode", "add"}}), "Rectangular Marquee",
       Left::Pixels, [&](int x, int y, int) { return in(x, y, m) ? 255 : 0; }},
      {"subtract", true, rect_params(m, {{"mode", "subtract"}}), "Rectangular Marquee",
       Left::Pixels, [&](int x, int y, int o) { return in(x, y, m) ? 0 : o; }},
      {"intersect", true, rect_params(m, {{"mode", "intersect"}}), "Rectangular Marquee",
       Left::Pixels, [&](int x, int y, int o) { return in(x, y, m) ? o : 0; }},
      {"subtract from nothing", false, rect_params(m, {{"mode", "subtract"}}),
       "Rectangular Marquee", Left::None, nullptr},
      {"intersect with nothing", false, rect_params(m, {{"mode", "intersect"}}),
       "Rectangular Marquee", Left::None, nullptr},
      {"subtract everything", true, rect_params(Rect{0, 0, 64, 64}, {{"mode", "subtract"}}),
       "Rectangular Marquee", Left::None, nullptr},
      {"intersect outside", true, rect_params(Rect{0, 50, 10, 60}, {{"mode", "intersect"}}),
       "Rectangular Marquee", Left::None, nullptr},
      {"feathered subtract of everything", true,
       rect_params(Rect{-20, -20, 84, 84}, {{"mode", "subtract"}, {"feather", 2}}),
       "Rectangular Marquee", Left::Empty, nullptr},
      {"feathered subtract from nothing", false, rect_params(m, {{"mode", "subtract"}, {"feather", 2}}),
       "Rectangular Marquee", Left::Empty, nullptr},
      {"feathered intersect with nothing", false,
       rect_params(m, {{"mode", "intersect"}, {"feather", 2.5}}), "Rectangular Marquee", Left::Empty,
       nullptr},
      {"feathered empty marquee", true, obj({{"x", 3}, {"y", 3}, {"width", 0}, {"height", 0}, {"feather", 4}}),
       "Rectangular Marquee", Left::Empty, nullptr},
      {"single row", false, obj({{"x", 0}, {"y", 7}, {"width", 64}, {"height", 1}, {"line", "row"}}),
       "Single Row Marquee", Left::Pixels, [](int, int y, int) { return y == 7 ? 255 : 0; }},
      {"single column", false,
       obj({{"x", 9}, {"y", 0}, {"width", 1}, {"height", 64}, {"line", "column"}}),
       "Single Column Marquee", Left::Pixels, [](int x, int, int) { return x == 9 ? 255 : 0; }},
      {"the line names an ellipse too", false,
       obj({{"x", 0}, {"y", 7}, {"width", 64}, {"height", 1}, {"line", "row"}, {"ellipse", true}}),
       "Single Row Marquee", Left::Pixels, [&](int x, int y, int) -> int {
         return row_ellipse.to_interleaved(Rect{x, y, x + 1, y + 1})[0];
       }},
      {"rectangles ignore antiAlias", false, rect_params(m, {{"antiAlias", false}}),
       "Rectangular Marquee", Left::Pixels, [&](int x, int y, int) { return in(x, y, m) ? 255 : 0; }},
  };
  // Values of the wrong type are refused, never read as the defaults.
  for (const auto& [key, value] : std::vector<std::pair<std::string, json::Value>>{
           {"mode", json::Value(3)}, {"ellipse", json::Value("yes")}, {"antiAlias", json::Value(0)},
           {"feather", json::Value("5")}, {"line", json::Value(7)}}) {
    // The old selection is there so that quietly falling back to the default would replace it and
    // be noticed as a change.
    SCOPED_TRACE(key);
    Session s;
    s.add_document(make_doc(w, h, std::optional<Surface>(old)));
    // Qualified because this namespace has its own snapshot function, and expect_unchanged takes
    // the shared one.
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    auto r = s.dispatch("select.rect", rect_params(m, {{key, value}}), false);
    ASSERT_FALSE(r);
    // rfind from position 0 finds the text only at the very start, so this is a prefix test. The
    // rest of the message, which depends on the type given, is left open.
    EXPECT_EQ(r.error().message().rfind("invalid parameters for `select.rect`: `" + key + "`: invalid type: ", 0), 0u)
        << r.error().message();
    edit_checks::expect_unchanged(s, before);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    s.add_document(make_doc(w, h, c.with_old ? std::optional<Surface>(old) : std::nullopt));
    auto d = run_step(s, "select.rect", c.params, c.label);
    switch (c.left) {
      case Left::None:
        EXPECT_FALSE(d->selection);
        break;
      case Left::Empty:
        ASSERT_TRUE(d->selection);
        EXPECT_TRUE(d->selection->content_bounds().is_empty());
        break;
      // Walks the canvas and its margin in the row order of to_interleaved, with i following x and
      // y, so both must use the same rectangle.
      case Left::Pixels: {
        ASSERT_TRUE(d->selection);
        const auto got = d->selection->to_interleaved(around(*d));
        const Rect r = around(*d);
        std::size_t i = 0;
        for (int y = r.y0; y < r.y1; ++y)
          for (int x = r.x0; x < r.x1; ++x, ++i) {
            // Outside the canvas the expected byte is 0 whatever the case says, so the rules below
            // only describe canvas pixels. Without an old selection they are given 0 as the old
            // byte.
            const int want = Rect{0, 0, 64, 64}.contains(x, y) ? c.expect(x, y, c.with_old ? old_byte(x, y) : 0) : 0;
            ASSERT_EQ(got[i], want) << x << "," << y;
          }
        break;
      }
    }
  }
}

// Tile identities show whether storage is shared, which a comparison of bytes could not tell.
TEST(SelectCmdsTest, AddingSharesUntouchedTilesAndSolidTiles) {
  Session s;
  // Lies wholly in tile (2, 2), which starts at pixel 512 in both directions. The added rectangle
  // ends at x 512 and y 300 and never touches that tile.
  Surface old = random_selection(Rect{520, 520, 600, 600}, 4);
  s.add_document(make_doc(800, 800, old));
  const std::uintptr_t old_tile = old.tiles.find(TileCoord{2, 2})->identity();
  auto d = run_step(s, "select.rect", obj({{"x", 0}, {"y", 0}, {"width", 512}, {"height", 300}, {"mode", "add"}}),
                    "Rectangular Marquee");
  ASSERT_TRUE(d->selection);
  const Surface& sel = *d->selection;
  EXPECT_EQ(sel.tiles.find(TileCoord{2, 2})->identity(), old_tile);
  // Both tiles are fully covered by the 512-pixel-wide rectangle, so one solid tile must serve for
  // the two.
  EXPECT_EQ(sel.tiles.find(TileCoord{0, 0})->identity(), sel.tiles.find(TileCoord{1, 0})->identity());
  // The rectangle covers just rows 256 to 299 of this tile, so it cannot be the solid one.
  EXPECT_NE(sel.tiles.find(TileCoord{0, 1})->identity(), sel.tiles.find(TileCoord{0, 0})->identity());
  // Four tiles under the new rectangle plus the old one at (2, 2).
  EXPECT_EQ(sel.tiles.size(), 5u);
}

TEST(SelectCmdsTest, EllipsesAreTheMarqueeServiceClippedToTheCanvas) {
  const Rect canvas{0, 0, 90, 70};
  // One ellipse inside the canvas, one hanging over its left and bottom edges, and one a single
  // pixel in size.
  for (const Rect e : {Rect{10, 5, 71, 46}, Rect{-30, 20, 60, 110}, Rect{40, 40, 41, 41}}) {
    for (bool aa : {true, false}) {
      Session s;
      s.add_document(make_doc(90, 70));
      json::Object p{{"x", e.x0}, {"y", e.y0}, {"width", e.x1 - e.x0}, {"height", e.y1 - e.y0}, {"ellipse", true}};
      // The key is left out when anti-aliasing is wanted, so that half of the loop also proves
      // that the default is on.
      if (!aa) p["antiAlias"] = false;
      auto d = run_step(s, "select.rect", json::Value(p), "Elliptical Marquee");
      ASSERT_TRUE(d->selection);
      // The full ellipse and the canvas are passed separately: the canvas cuts the shape off but
      // must not squeeze it into the visible part.
      const Surface want = selection::marquee::ellipse_surface(e, canvas, aa);
      EXPECT_EQ(d->selection->to_interleaved(around(*d)), want.to_interleaved(around(*d)));
      const auto bytes = d->selection->to_interleaved(canvas);
      const bool soft = std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0 && b != 255; });
      // Holds for the single-pixel ellipse too, since a circle inside a pixel covers about 0.79 of
      // it, which is neither 0 nor 255.
      EXPECT_EQ(soft, aa) << e;
    }
  }
}

// The feathered marquee against a brute-force Gaussian of sigma = feather (reach
// ceil(3 sigma), normalised, zero outside the canvas), merged with the old bytes by mode.
TEST(SelectCmdsTest, FeatheredMarqueesBlurAndMergeByMode) {
  const int w = 80, h = 60;
  const Rect m{20, 15, 50, 41};
  const double sigma = 3.0;
  // ceil(3 x 3) = 9, which gives 19 weights, from -9 to 9.
  const int r = 9;
  std::vector<double> g(2 * r + 1);
  double norm = 0;
  for (int k = -r; k <= r; ++k) norm += g[k + r] = std::exp(-k * k / (2 * sigma * sigma));
  // Cutting the bell off at 9 loses a little of its weight. Dividing by the sum makes the interior
  // of the marquee come out at exactly full coverage, apart from rounding in the arithmetic.
  for (double& v : g) v /= norm;
  // Blurred coverage along one axis: the sum of the weights whose sample falls inside both the
  // marquee and the canvas. At x 35 the samples run from 26 to 44, all within 20 to 50, so the
  // result is 1.
  auto axis = [&](int p, int lo, int hi, int size) {
    double s = 0;
    for (int k = -r; k <= r; ++k)
      if (p + k >= lo && p + k < hi && p + k >= 0 && p + k < size) s += g[k + r];
    return s;
  };
  // A Gaussian over a rectangle separates, so the two axis sums multiply into the coverage, which
  // is then rounded to the nearest byte.
  auto soft = [&](int x, int y) {
    const double v = axis(x, m.x0, m.x1, w) * axis(y, m.y0, m.y1, h);
    return static_cast<int>(std::floor(v * 255 + 0.5));
  };
  // Ends at x 45, inside the marquee, so the modes are tried on pixels with old coverage and on
  // pixels without any.
  const Surface old = random_selection(Rect{0, 0, 45, 60}, 8);
  // The merge for old byte o and new byte n. With o = 200 and n = 90, replace gives 90, add 200,
  // subtract 110 and intersect 90.
  struct Case {
    const char* mode;
    int (*rule)(int o, int n);
  } cases[] = {
      {"replace", [](int, int n) { return n; }},
      {"add", [](int o, int n) { return std::max(o, n); }},
      {"subtract", [](int o, int n) { return std::max(o - n, 0); }},
      {"intersect", [](int o, int n) { return std::min(o, n); }},
  };
  for (const Case& c : cases) {
    Session s;
    s.add_document(make_doc(w, h, old));
    auto d = run_step(s, "select.rect",
                      obj({{"x", m.x0}, {"y", m.y0}, {"width", m.x1 - m.x0}, {"height", m.y1 - m.y0},
                           {"mode", c.mode}, {"feather", sigma}}),
                      "Rectangular Marquee");
    ASSERT_TRUE(d->selection) << c.mode;
    const auto got = d->selection->to_interleaved(Rect{0, 0, w, h});
    const auto had = old.to_interleaved(Rect{0, 0, w, h});
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int want = c.rule(had[y * w + x], soft(x, y));
        // One level of slack allows for rounding differences between the command's blur and this
        // double-precision reference.
        ASSERT_NEAR(got[y * w + x], want, 1) << c.mode << " at " << x << "," << y;
      }
  }

  // The feather is clamped to 0..1000. On a 300-pixel canvas a radius of 1000 still
  // leaves a few levels of coverage in the middle, where 5000 would leave none.
  auto selection_after = [&](json::Value feather) {
    // A new session for each value, so no result depends on the one before it.
    Session s;
    s.add_document(make_doc(300, 300));
    EXPECT_TRUE(s.dispatch("select.rect", obj({{"x", 0}, {"y", 0}, {"width", 300}, {"height", 300}, {"feather", feather}}), false));
    return doc_of(s).selection->to_interleaved(Rect{0, 0, 300, 300});
  };
  const auto widest = selection_after(1000);
  // At 1000 the canvas catches about 0.12 of the bell on each axis, and 0.12 x 0.12 x 255 is
  // between 3 and 4. At 5000 it would be about 0.024 on each axis, which rounds to 0.
  EXPECT_GE(widest[150 * 300 + 150], 2);
  EXPECT_EQ(selection_after(5000), selection_after(1000));
  EXPECT_EQ(selection_after(-3), selection_after(0));
  // Without this, a command that ignored the feather altogether would pass the two equalities
  // above.
  EXPECT_NE(selection_after(1000), selection_after(0));
}

TEST(SelectCmdsTest, ParameterErrorsChangeNothing) {
  // Several cases have more than one mistake and so pin down which is reported first: a missing x
  // before a missing height, and a range error before an unknown line. A string such as "5" for x
  // counts as missing. A height of 2147483647.5 rounds up to 2147483648 and falls just out of
  // range. Line names must match in case, and quotes, backslashes and newlines in them come back
  // escaped.
  const struct {
    json::Value params;
    std::string message;
  } cases[] = {
      {json::Value(), "missing `x`"},
      {obj({{"x", 0}, {"y", 0}, {"width", 5}}), "missing `height`"},
      {obj({{"y", 0}, {"width", 5}}), "missing `x`"},
      {obj({{"x", 0}, {"width", 5}, {"height", 5}}), "missing `y`"},
      {obj({{"x", 0}, {"y", 0}, {"height", 5}}), "missing `width`"},
      {obj({{"x", "5"}, {"y", 0}, {"width", 1}, {"height", 1}}), "missing `x`"},
      {obj({{"x", 2147483648ull}, {"y", 0}, {"width", 1}, {"height", 1}}),
       "`x` = 2147483648 is outside the 32-bit coordinate range"},
      {obj({{"x", 0}, {"y", 0}, {"width", 1}, {"height", 2147483647.5}, {"line", "diagonal"}}),
       "`height` = 2147483648 is outside the 32-bit coordinate range"},
      {obj({{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}, {"line", "diagonal"}}),
       "unknown `line` \"diagonal\" (row|column)"},
      {obj({{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}, {"line", "Row"}}),
       "unknown `line` \"Row\" (row|column)"},
      {obj({{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}, {"line", "a\"b\\\n"}}),
       "unknown `line` \"a\\\"b\\\\\\n\" (row|column)"},
  };
  Session s;
  s.add_document(make_doc(32, 32, random_selection(Rect{0, 0, 16, 16}, 2)));
  // Puts a step in the history with a known label, which the loop expects to find untouched after
  // each refusal.
  s.dispatch("select.all", {}, false);
  const DocState& st = *s.active_state();
  for (const auto& c : cases) {
    // The pointer itself is compared later, so even swapping in an equal copy of the document
    // counts as a change.
    const std::shared_ptr<const Document> doc = st.doc;
    const std::size_t steps = st.history.undo_.size();
    // Catches a command that edits and then puts things back, which could leave the history
    // looking the same.
    const std::uint64_t revision = st.revision;
    const auto active = st.active_layer;
    EXPECT_EQ(error_of(s, "select.rect", c.params), "invalid parameters for `select.rect`: " + c.message);
    EXPECT_EQ(st.doc, doc);
    EXPECT_EQ(st.history.undo_.size(), steps);
    EXPECT_EQ(st.history.current_label, "Select All");
    EXPECT_EQ(st.revision, revision);
    EXPECT_EQ(st.active_layer, active);
  }
}

}  // namespace select_cmds_test
}  // namespace brevanto
