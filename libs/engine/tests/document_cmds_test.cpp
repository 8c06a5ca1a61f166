// The registry's own document, edit and session commands through dispatch: their table
// entries with their enable tests, New and Close, Clear on layers, colour channels, alpha
// channels and Quick Mask, the canvas turns, Desaturate, the toolbox colours, and the
// inspection commands automation clients use.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/model/adjustment_table.hpp"
#include "engine/commands/registry.hpp"
#include "engine/inspect/inspect.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace document_cmds_test {

using edit_checks::arr;
using edit_checks::expect_one_step;
using edit_checks::expect_unchanged;
using edit_checks::obj;
using edit_checks::run;
using edit_checks::snapshot;

// The last flag adds alpha, so a pixel of this format has four components and can be written from
// a Px. The one-component selection surfaces further down pass false there.
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
// Float pixels keep a value such as 0.25 exactly. In 8 bits it would become 64/255, about 0.251,
// far outside the 1e-6 tolerance of the pixel-reading test.
constexpr PixelFormat kRgbaF{ColorMode::Rgb, SampleType::F32, true};
using Px = std::array<float, 4>;

Px rgba(const Surface& s, int x, int y) { return s.rgba(x, y); }
// Reads through a span of one float, so the surface has to be a single-component one: an alpha
// channel, the Quick Mask or a selection. Colour surfaces go through rgba() instead.
float grey(const Surface& s, int x, int y) {
  float v = 0.0f;
  s.read_pixel(x, y, std::span<float>(&v, 1));
  return v;
}
// Throws where the shared helper answers null, because a reference cannot express "not found".
// GoogleTest reports the exception as a failure of the running test, so callers need no check of
// their own.
const Layer& layer_named(const Document& d, std::string_view name) {
  if (const Layer* l = edit_checks::layer_named(d, name)) return *l;
  throw std::runtime_error("no layer " + std::string(name));
}
// The layer must have a surface, since the pointer is dereferenced unchecked. The reference points
// into the document, and an edit puts a new document in the session, so fetch it again after each
// command.
const Surface& pixels_of(const Document& d, std::string_view name) {
  return *layer_named(d, name).surface();
}
// The default tolerance is half an 8-bit step, about 0.00196, which accepts just the nearest
// stored value. Callers pass 1/255 where rounding of an intermediate result may land one step
// away.
void expect_px(const Px& got, const Px& want, float tol = 0.5f / 255.0f) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], tol) << "component " << k;
}

// ---- the table entries ------------------------------------------------------------------

// The enable tests of the entries, told apart by what they answer in the sessions below.
enum class Enable { Always, HasDoc, HasPixels, PixelOrChannel, Adjustable };

// One expected table entry. The position is the place in the core table, not an index into the
// registry, and the summary is compared with the spec's params text. The text members are views,
// so strings built at run time must be held in named variables until the check returns.
struct EntryRow {
  std::size_t position;
  std::string_view id;
  std::string_view label;
  std::vector<std::string_view> menu;
  std::string_view summary;
  std::optional<std::string_view> shortcut;
  bool recordable;
  Enable enable;
};

// The sessions the enable tests are asked about: no document; the active layer a pixel
// layer; a group; a group while an alpha channel is targeted; a smart object that has
// rendered pixels.
struct EnableSessions {
  Session none, pixel, group, channel, smart;
  // The four sessions with a document are built alike, each with one alpha channel and one layer.
  // They differ only in the kind of layer and in the target, so a differing answer can come only
  // from those two.
  EnableSessions() {
    // The layer and channel go into the document before it is handed over, because the session
    // holds its documents as const. The target belongs to the per-document state, not to the
    // document, and can therefore be set only after add_document has created that state.
    auto add = [](Session& s, Layer l, bool alpha_target) {
      Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
      d.channels.push_back(AlphaChannel{});
      d.layers.push_back(std::move(l));
      s.add_document(std::move(d));
      if (alpha_target) s.docs[0].channel_view.target = ChannelView::Target::Alpha;
    };
    // No pixel is written: the enable tests are expected to pass on an empty raster layer, since
    // they go by the kind of layer and not by its content.
    add(pixel, Layer::raster("P", kRgba8), false);
    add(group, Layer::create("G", LayerContent(LayerContent::Group{})), false);
    add(channel, Layer::create("G", LayerContent(LayerContent::Group{})), true);
    SmartObject so;
    so.cache = Surface(kRgba8);
    add(smart, Layer::create("S", LayerContent(std::move(so))), false);
  }
  // Expected answers in the order none, pixel, group, channel, smart.
  static std::array<std::optional<std::string>, 5> expected(Enable e) {
    // An empty optional means the command is enabled; a string is the reason it is not. Dispatch
    // puts that reason after "is not available right now:", so a change of wording here also
    // changes the refusals users see.
    const std::string none = "no document open";
    const std::string group = "active layer is a Group layer, not a pixel layer";
    const std::string smart = "active layer is a Smart Object layer, not a pixel layer";
    switch (e) {
      // Value-initialises the array, which gives five empty optionals: enabled in each session,
      // even with no document.
      case Enable::Always: return {};
      case Enable::HasDoc: return {none, {}, {}, {}, {}};
      case Enable::HasPixels: return {none, {}, group, group, smart};
      // Differs from HasPixels only in the fourth answer: a targeted alpha channel makes the
      // command usable although the active layer is a group.
      case Enable::PixelOrChannel: return {none, {}, group, {}, smart};
      // Differs from PixelOrChannel only in the last answer: a smart object with rendered pixels
      // is accepted here and refused there.
      case Enable::Adjustable: return {none, {}, group, {}, {}};
    }
    // Not reached for the enumerators above, each of which returns. It gives the function a value
    // on the path the compiler may still see after the switch.
    return {};
  }
};

// The entry as its provider gives it, with its place in the core table, and the same
// entry in the registry, where the core table leads in the order of those places.
void expect_entry(const EntryRow& row, EnableSessions& sessions) {
  SCOPED_TRACE(std::string(row.id));
  // Static, so the provider runs once and not again for each row checked.
  static const std::vector<commands::CoreEntry> provided = commands::document_core_entries();
  const auto entry = std::find_if(provided.begin(), provided.end(),
                                  [&](const commands::CoreEntry& e) { return e.spec.id == row.id; });
  // A failed ASSERT leaves only this helper, so the test goes on with its next row. It has to
  // stand before the first use of the iterator, which must not be dereferenced at the end.
  ASSERT_NE(entry, provided.end());
  EXPECT_EQ(entry->position, row.position);
  const CommandSpec* found = find(row.id);
  ASSERT_NE(found, nullptr);
  const CommandSpec& spec = *found;
  // Comparing the handlers ties the two halves together: the texts checked below then belong to
  // the command this provider supplied, not to another entry that took the same id.
  EXPECT_EQ(spec.run, entry->spec.run);
  EXPECT_EQ(spec.label, row.label);
  EXPECT_EQ(std::vector<std::string_view>(spec.menu.begin(), spec.menu.end()), row.menu);
  EXPECT_EQ(spec.params, row.summary);
  EXPECT_EQ(spec.shortcut, row.shortcut);
  EXPECT_EQ(spec.recordable, row.recordable);
  const auto want = EnableSessions::expected(row.enable);
  // The order must match the answers of EnableSessions::expected(), because both are walked with
  // one index below.
  Session* ss[] = {&sessions.none, &sessions.pixel, &sessions.group, &sessions.channel,
                   &sessions.smart};
  // The enable test is called directly, without dispatch, so its bare reason is compared and no
  // command runs. That is why one set of sessions can serve all the rows.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(spec.enabled(*ss[i]), want[i]) << "session " << i;
}

TEST(DocumentCmdsTest, CoreEntriesHaveTheirPlacesTextsAndEnableTests) {
  const std::vector<std::string_view> file{"File"}, edit{"Edit"}, none{};
  const std::vector<std::string_view> rotation{"Image", "Image Rotation"};
  // Places 2 to 4, 6 to 34 and 40 are missing because this provider supplies none of them, and the
  // adjustment entries from 50 on have a test of their own. Rows are looked up by id, so an
  // additional entry would go unnoticed here; the list of own places in the registry order test
  // catches it.
  const EntryRow rows[] = {
      {0, "file.new", "New…", file,
       R"({"width":1..300000=1920,"height":1..300000=1080 (pixel counts are rounded),"mode":"rgb|gray|grayscale|cmyk|lab"="rgb","depth":8|16|32=8,"background":"white|black|backgroundColor|transparent|#rrggbb"="white","backgroundColor":[r,g,b]? (0..1; defaults to toolbox colour),"resolution":1..30000=72 (ppi),"name":str})",
       "Cmd+N", true, Enable::Always},
      {1, "file.close", "Close", file, R"({"document":index?,"discardChanges":bool?})", "Cmd+W", true, Enable::HasDoc},
      {5, "edit.clear", "Clear", edit, "{} (a targeted channel or Quick Mask is cleared alone)",
       "Delete", true, Enable::PixelOrChannel},
      {35, "image.imageRotation.flipCanvasVertical", "Flip Canvas Vertical", rotation, "{}",
       std::nullopt, true, Enable::HasDoc},
      {36, "image.imageRotation.180", "180°", rotation, "{}", std::nullopt, true, Enable::HasDoc},
      {37, "image.imageRotation.90cw", "90° Clockwise", rotation, "{}", std::nullopt, true,
       Enable::HasDoc},
      {38, "image.imageRotation.90ccw", "90° Counter Clockwise", rotation, "{}", std::nullopt, true,
       Enable::HasDoc},
      {39, "image.adjustments.desaturate", "Desaturate", {"Image", "Adjustments"}, "{}",
       "Cmd+Shift+U", true, Enable::HasPixels},
      {41, "tools.setColors", "Set Colors", none,
       R"({"foreground":"#rrggbb"?,"background":"#rrggbb"?})", std::nullopt, true, Enable::Always},
      {42, "tools.swapColors", "Switch Foreground and Background Colors", none, "{}", "X", true,
       Enable::Always},
      {43, "tools.defaultColors", "Default Foreground and Background Colors", none, "{}", "D",
       true, Enable::Always},
      {44, "session.inspect", "Inspect Session", none, "{}", std::nullopt, false, Enable::Always},
      {45, "document.inspect", "Inspect Document", none, R"({"document":index?})", std::nullopt,
       false, Enable::HasDoc},
      {46, "document.activate", "Activate Document", none, R"({"document":index})", std::nullopt,
       false, Enable::HasDoc},
      {47, "document.move", "Move Document", none, R"({"document":index?,"to":index})",
       std::nullopt, false, Enable::HasDoc},
      {48, "command.list", "List Commands", none, "{}", std::nullopt, false, Enable::Always},
      {49, "document.pixel", "Read Composite Pixel", none, R"({"x":i32,"y":i32})", std::nullopt,
       false, Enable::HasDoc},
  };
  EnableSessions sessions;
  for (const EntryRow& row : rows) expect_entry(row, sessions);
}

// Each adjustment kind yields two neighbouring entries: the one that makes an adjustment layer,
// then the one that applies the adjustment to the active layer. Both share the label, but only the
// second has the kind's shortcut.
TEST(DocumentCmdsTest, AdjustmentEntriesComeInPairsPerKindInTableOrder) {
  struct Kind {
    std::string_view kind, label;
    std::optional<std::string_view> shortcut;
  };
  // The order is part of the expectation, since the row index decides the two places computed
  // below. Invert is the only label without an ellipsis, and its summary is "{}": it has no values
  // to ask for.
  const Kind kinds[] = {
      {"brightnessContrast", "Brightness/Contrast…", std::nullopt},
      {"levels", "Levels…", "Cmd+L"},
      {"curves", "Curves…", "Cmd+M"},
      {"exposure", "Exposure…", std::nullopt},
      {"vibrance", "Vibrance…", std::nullopt},
      {"hueSaturation", "Hue/Saturation…", "Cmd+U"},
      {"colorBalance", "Color Balance…", "Cmd+B"},
      {"blackWhite", "Black & White…", "Cmd+Alt+Shift+B"},
      {"photoFilter", "Photo Filter…", std::nullopt},
      {"channelMixer", "Channel Mixer…", std::nullopt},
      {"invert", "Invert", "Cmd+I"},
      {"posterize", "Posterize…", std::nullopt},
      {"threshold", "Threshold…", std::nullopt},
      {"gradientMap", "Gradient Map…", std::nullopt},
      {"selectiveColor", "Selective Color…", std::nullopt},
      {"colorLookup", "Color Lookup…", std::nullopt},
  };
  // The layer entry's summary is the apply entry's summary followed by this note, so the two texts
  // cannot drift apart unnoticed.
  const std::string path_note =
      R"( + {"path":"work"|saved path name|{…path}? (the active path: becomes the vector mask; else the selection is the layer mask, or white with no selection)})";
  EnableSessions sessions;
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    const Kind& k = kinds[i];
    EXPECT_EQ(commands::kAdjustmentKinds[i], k.kind);
    // Kind 0 takes places 50 and 51, levels (1) takes 52 and 53, and colorLookup (15) takes 80 and
    // 81, the last places of the table. Inserting a kind in the middle moves all the later ones.
    const std::size_t at = 50 + 2 * i;
    const CommandSpec& apply = *find("image.adjustments." + std::string(k.kind));
    // These strings are named locals because the row stores only views of them; a temporary inside
    // the braces of a longer-lived row would leave the view dangling.
    const std::string layer_id = "layer.newAdjustmentLayer." + std::string(k.kind);
    const std::string apply_id = "image.adjustments." + std::string(k.kind);
    const std::string layer_summary = std::string(apply.params) + path_note;
    // Making an adjustment layer needs only an open document, so it stays enabled on a group,
    // whereas applying one needs something to adjust.
    expect_entry({at, layer_id, k.label, {"Layer", "New Adjustment Layer"}, layer_summary,
                  std::nullopt, true, Enable::HasDoc},
                 sessions);
    // The expected summary is the entry's own text, so this call checks the other fields. The
    // wording itself is pinned by the fixed strings after the loop.
    expect_entry({at + 1, apply_id, k.label, {"Image", "Adjustments"}, apply.params, k.shortcut,
                  true, Enable::Adjustable},
                 sessions);
  }
  // The summaries as the registry's own examples give them.
  EXPECT_EQ(find("layer.newAdjustmentLayer.invert")->params, "{}" + path_note);
  // Without the path note: the choice of a mask concerns only the adjustment layer, not the direct
  // adjustment.
  EXPECT_EQ(find("image.adjustments.invert")->params, "{}");
  EXPECT_EQ(find("image.adjustments.brightnessContrast")->params,
            R"({"brightness":-150..150=0,"contrast":-50..100=0,"legacy":bool=false})");
}

// Rebuilds the expected start of the registry by itself: it gathers the rows of all providers
// listed, sorts them by place and compares ids one by one.
TEST(DocumentCmdsTest, TheRegistryKeepsTheCoreEntriesInTheOrderOfTheirPlaces) {
  std::vector<commands::CoreEntry> entries;
  // The order of this list does not matter, because the rows are sorted by place afterwards.
  for (auto* provider : {commands::history_core_entries, commands::document_core_entries,
                         commands::selection_core_entries, commands::layer_core_entries,
                         commands::merge_core_entries, commands::layer_multi_core_entries}) {
    auto part = provider();
    entries.insert(entries.end(), part.begin(), part.end());
  }
  // The families' rows that stand in the table (the fill, the brush stroke).
  for (const commands::FamilySlot& slot : commands::family_order())
    if (slot.core_rows != nullptr) {
      // Only families with a row function reach this call; for the others the pointer is null.
      auto part = slot.core_rows();
      entries.insert(entries.end(), part.begin(), part.end());
    }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.position < b.position; });
  const auto& specs = registry().specs;
  // Less-or-equal, because the registry may hold further commands behind the core ones. It is an
  // ASSERT since the loop indexes specs by the number of gathered entries.
  ASSERT_LE(entries.size(), specs.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(specs[i].id, entries[i].spec.id) << i;
    // Places are unique and within the table of 82.
    if (i > 0) {
      // After the sort only two equal places can break the strict order, so this is the check for
      // duplicates.
      EXPECT_LT(entries[i - 1].position, entries[i].position);
    }
    // 82 is 50 places ahead of the adjustments plus two for each of the 16 kinds.
    EXPECT_LT(entries[i].position, 82u);
  }
  // The documents' own places: 0, 1, 5, 35 to 39, 41 to 49, then the 32 adjustment entries.
  std::vector<std::uint32_t> own;
  // Taken in the order the provider returns them and not sorted, so the provider also has to list
  // its entries by ascending place.
  for (const auto& e : commands::document_core_entries()) own.push_back(e.position);
  std::vector<std::uint32_t> want{0, 1, 5, 35, 36, 37, 38, 39};
  for (std::uint32_t p = 41; p <= 81; ++p) want.push_back(p);
  EXPECT_EQ(own, want);
}

// ---- New and Close ------------------------------------------------------------------------

TEST(DocumentCmdsTest, NewReadsEachValueWithItsDefault) {
  struct Case {
    const char* params;
    std::uint32_t width, height;
    ColorMode mode;
    SampleType depth;
    std::string name;
    float resolution;
    std::string layer;  // the one layer's name
    std::optional<Px> pixel;  // at (0, 0); nothing: an empty layer
  };
  const Px white{1, 1, 1, 1};
  // Halves round away from zero: 1920.5 gives 1921 and 2.5 gives 3, where rounding to even would
  // give 1920 and 2. An empty name stays empty and does not become "Untitled", and the resolution
  // 299.5 is kept unrounded. In "#ff000080" the last two digits are the alpha, 0x80 = 128, so
  // 128/255.
  const Case cases[] = {
      {"null", 1920, 1080, ColorMode::Rgb, SampleType::U8, "Untitled", 72.0f, "Background", white},
      {R"({"width":1920.5,"height":3})", 1921, 3, ColorMode::Rgb, SampleType::U8, "Untitled", 72.0f,
       "Background", white},
      {R"({"width":2.4,"height":2.5})", 2, 3, ColorMode::Rgb, SampleType::U8, "Untitled", 72.0f,
       "Background", white},
      {R"({"width":4,"height":4,"background":"transparent","name":""})", 4, 4, ColorMode::Rgb,
       SampleType::U8, "", 72.0f, "Layer 1", std::nullopt},
      {R"({"width":4,"height":4,"resolution":299.5})", 4, 4, ColorMode::Rgb, SampleType::U8,
       "Untitled", 299.5f, "Background", white},
      {R"({"width":4,"height":4,"mode":"gray","depth":16,"background":"black","name":"g"})", 4, 4,
       ColorMode::Grayscale, SampleType::U16, "g", 72.0f, "Background", Px{0, 0, 0, 1}},
      {R"({"width":4,"height":4,"mode":"lab","depth":32})", 4, 4, ColorMode::Lab, SampleType::F32,
       "Untitled", 72.0f, "Background", white},
      {R"({"width":4,"height":4,"background":"#ff000080"})", 4, 4, ColorMode::Rgb, SampleType::U8,
       "Untitled", 72.0f, "Background", Px{1, 0, 0, 128.0f / 255.0f}},
      {R"({"width":4,"height":4,"background":"backgroundColor","backgroundColor":[0,0.5,1]})", 4, 4,
       ColorMode::Rgb, SampleType::U8, "Untitled", 72.0f, "Background", Px{0, 0.5f, 1, 1}},
      // Without "backgroundColor" the toolbox background, set below, is used.
      {R"({"width":4,"height":4,"background":"backgroundColor"})", 4, 4, ColorMode::Rgb,
       SampleType::U8, "Untitled", 72.0f, "Background", Px{0.2f, 0.4f, 0.6f, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session s;
    // The alpha of 0.3 is there to be ignored: the case that falls back on this colour expects the
    // same red, green and blue with alpha 1.
    s.tool.background = {0.2f, 0.4f, 0.6f, 0.3f};
    // With a document already open, the new one must be reported as index 1 and become the active
    // one. In an empty session an answer fixed at 0 would pass as well.
    ASSERT_TRUE(run(s, "file.new", *json::parse("null")));  // an earlier document
    auto r = run(s, "file.new", *json::parse(c.params));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, obj({{"document", json::Value(1)}}));
    ASSERT_EQ(s.active, 1u);
    const DocState& st = s.docs[1];
    const Document& d = *st.doc;
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.mode, c.mode);
    EXPECT_EQ(d.depth, c.depth);
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(d.resolution, c.resolution);
    ASSERT_EQ(d.layers.size(), 1u);
    const Layer& l = d.layers[0];
    EXPECT_EQ(l.name, c.layer);
    ASSERT_NE(l.surface(), nullptr);
    // The layer's pixel format has to follow the document's mode and depth; a 16-bit grey document
    // must not get an 8-bit RGB layer.
    EXPECT_EQ(l.surface()->format, layer_pixel_format(d));
    if (c.pixel) {
      // A filled layer is a Background, locked in transparency and position, even when the fill
      // colour itself is translucent as in the "#ff000080" case.
      EXPECT_TRUE(l.locks.transparency && l.locks.position);
      // One whole step of tolerance is needed for the 0.5 in one case: 0.5 * 255 is 127.5, so the
      // stored value is half a step off and would sit right on the edge of the default tolerance.
      expect_px(l.surface()->rgba(0, 0), *c.pixel, 1.0f / 255.0f);
      // The far corner shows that the fill covers the rounded size: for a width of 1920.5 it reads
      // x = 1920, the column that exists only because of rounding up.
      expect_px(l.surface()->rgba(int(c.width) - 1, int(c.height) - 1), *c.pixel, 1.0f / 255.0f);
    } else {
      // A transparent background allocates no tiles at all; a pixel without a tile reads as zero
      // in all four components.
      EXPECT_TRUE(l.surface()->tiles.empty());
      EXPECT_EQ(l.surface()->rgba(0, 0), (Px{0, 0, 0, 0}));
      EXPECT_FALSE(l.locks.transparency || l.locks.position);
    }
    EXPECT_TRUE(st.history.undo_.empty());  // no undo step
  }
}

TEST(DocumentCmdsTest, NewRefusesWhatTheValidationRefuses) {
  Session s;
  // Through dispatch the parameters are validated before the handler runs, and the helper hands
  // back the error as text.
  EXPECT_EQ(run(s, "file.new", obj({{"width", json::Value(0)}})).error(),
            "invalid parameters for `file.new`: `width` must be a number within 1..=300000");
  // Called directly the handler validates too.
  auto direct = find("file.new")->run(s, obj({{"depth", json::Value(24)}}));
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().message(), "invalid parameters for `file.new`: `depth` must be 8, 16 or 32");
  // Both refusals must come before a document is added; a half-made one would show up here.
  EXPECT_TRUE(s.docs.empty());
}

// The documents have no layers, which is enough for commands that only deal with tabs. Tests that
// depend on the active document choose it themselves afterwards.
void three_documents(Session& s) {
  for (const char* name : {"a", "b", "c"})
    s.add_document(Document::create(name, 4, 4, ColorMode::Rgb, SampleType::U8));
}
// The names in tab order, so one comparison shows both which documents are left and where they
// stand.
std::vector<std::string> names(const Session& s) {
  std::vector<std::string> out;
  for (const DocState& st : s.docs) out.push_back(st.doc->name);
  return out;
}

TEST(DocumentCmdsTest, CloseTakesTheIndexOrTheActiveDocument) {
  Session s;
  three_documents(s);
  // The middle document is active, so a wrong fallback to the active one would remove "b" and
  // leave "a" and "c", which the name checks notice.
  s.set_active(1);
  // 99 is a well-formed index with no document behind it, so the answer is "no active document".
  // Values that are no index at all get the parameter error checked below.
  EXPECT_EQ(run(s, "file.close", obj({{"document", json::Value(99)}})).error(), "no active document");
  EXPECT_EQ(names(s), (std::vector<std::string>{"a", "b", "c"}));
  // Not an index: refused, and no document closes (never the active one in its place).
  for (const json::Value& v : {json::Value("x"), json::Value(1.5), json::Value(-1), json::Value(true)}) {
    EXPECT_EQ(run(s, "file.close", obj({{"document", v}})).error(),
              "invalid parameters for `file.close`: `document` must be an index");
    EXPECT_EQ(names(s), (std::vector<std::string>{"a", "b", "c"}));
  }
  // Closing shifts the later tabs down: "c" moves from index 2 to 1, and then to 0 once "a" is
  // closed. Each index below counts in the list as the close before it left it.
  ASSERT_EQ(run(s, "file.close", obj({{"document", json::Value(1)}})), json::Value());
  EXPECT_EQ(names(s), (std::vector<std::string>{"a", "c"}));
  ASSERT_EQ(run(s, "file.close", obj({{"document", json::Value(0)}})), json::Value());
  EXPECT_EQ(names(s), (std::vector<std::string>{"c"}));
  // The active index has to follow the removals, otherwise it would point past the one document
  // that is left.
  EXPECT_EQ(s.active_state()->doc->name, "c");
  // Without parameters the active document closes, which empties the session.
  ASSERT_EQ(run(s, "file.close"), json::Value());
  EXPECT_TRUE(s.docs.empty());
  // With no document the enable test refuses in dispatch, before the handler runs. The direct call
  // below skips that test and reaches the handler's own guard.
  EXPECT_EQ(run(s, "file.close").error(),
            "command `file.close` is not available right now: no document open");
  // Called directly without a document.
  EXPECT_EQ(find("file.close")->run(s, json::Value()).error(), EngineError::no_active_document());
}

// ---- documents of the session -------------------------------------------------------------

TEST(DocumentCmdsTest, ActivateMoveAndInspectRefuseBadIndices) {
  struct Case {
    const char* id;
    const char* params;
    const char* error;
  };
  // The commands word similar mistakes differently, and clients may see each text. Activate calls
  // a wrong type or a negative index "missing", while move and inspect say what the value must be.
  // Past the end, activate and inspect name the index, but move answers "no active document". For
  // pixel coordinates, 3000000000 is above the 32-bit maximum 2147483647 and -2147483649 is one
  // below the minimum.
  const Case cases[] = {
      {"document.activate", R"({"document":"1"})",
       "invalid parameters for `document.activate`: missing `document`"},
      {"document.activate", R"({})", "invalid parameters for `document.activate`: missing `document`"},
      {"document.activate", R"({"document":-1})",
       "invalid parameters for `document.activate`: missing `document`"},
      {"document.activate", R"({"document":5})", "no document at index 5"},
      {"document.move", R"({"to":-1})", "invalid parameters for `document.move`: `to` must be a tab index"},
      {"document.move", R"({"document":"a","to":0})",
       "invalid parameters for `document.move`: `document` must be a tab index"},
      {"document.move", R"({"document":1})", "invalid parameters for `document.move`: missing `to`"},
      {"document.move", R"({"document":3,"to":0})", "no active document"},
      {"document.inspect", R"({"document":1.5})",
       "invalid parameters for `document.inspect`: `document` must be an index"},
      {"document.inspect", R"({"document":3})", "no document at index 3"},
      {"document.pixel", R"({"x":3000000000})",
       "invalid parameters for `document.pixel`: `x` must fit in 32 bits"},
      {"document.pixel", R"({"x":1,"y":-2147483649})",
       "invalid parameters for `document.pixel`: `y` must fit in 32 bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.params);
    // A new session for each case, so a command that wrongly went through cannot influence the
    // cases after it.
    Session s;
  three_documents(s);
    s.set_active(1);
    const auto before = snapshot(s);
    auto r = run(s, c.id, *json::parse(c.params));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(names(s), (std::vector<std::string>{"a", "b", "c"}));
    expect_unchanged(s, before);
  }
}

// The toolbox keeps one colour pair for ordinary work and another while a layer mask is targeted.
// Activating a document has to switch to the pair its own target calls for.
TEST(DocumentCmdsTest, ActivateSwapsTheColourPairsLikeSetActive) {
  Session s;
  Document masked = Document::create("m", 4, 4, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("L", kRgba8);
  l.mask = LayerMask::reveal_all();
  masked.layers.push_back(std::move(l));
  s.add_document(std::move(masked));
  s.docs[0].channel_view.target = ChannelView::Target::LayerMask;
  s.add_document(Document::create("plain", 4, 4, ColorMode::Rgb, SampleType::U8));
  // A colour that is neither black nor white, so its return at the end can only be the kept
  // ordinary pair and not a reset to defaults.
  s.tool.foreground = {0.1f, 0.1f, 0.1f, 1};
  ASSERT_EQ(run(s, "document.activate", obj({{"document", json::Value(0)}})), json::Value());
  EXPECT_EQ(s.active, 0u);
  EXPECT_TRUE(s.tool.mask_colors);
  EXPECT_EQ(s.tool.foreground, (Rgba{1, 1, 1, 1}));  // the mask pair's start
  // Going back to a document without a mask target brings the ordinary pair back unchanged.
  ASSERT_EQ(run(s, "document.activate", obj({{"document", json::Value(1)}})), json::Value());
  EXPECT_FALSE(s.tool.mask_colors);
  EXPECT_EQ(s.tool.foreground, (Rgba{0.1f, 0.1f, 0.1f, 1}));
}

TEST(DocumentCmdsTest, MoveKeepsTheActiveDocumentAndReportsWhereItWent) {
  Session s;
  three_documents(s);
  s.set_active(0);
  // Past the end: the last place.
  EXPECT_EQ(run(s, "document.move", obj({{"to", json::Value(99)}})),
            obj({{"document", json::Value(2)}}));
  EXPECT_EQ(names(s), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(s.active_state()->doc->name, "a");
  // Moves "b" from 0 to 1, giving c, b, a. The active "a" stays at index 2 and must stay active
  // although another tab was moved.
  EXPECT_EQ(run(s, "document.move", obj({{"document", json::Value(0)}, {"to", json::Value(1)}})),
            obj({{"document", json::Value(1)}}));
  EXPECT_EQ(names(s), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(s.active_state()->doc->name, "a");
  // The order of tabs belongs to the session, so moving a document leaves no undo step in it.
  EXPECT_TRUE(s.docs[2].history.undo_.empty());
}

TEST(DocumentCmdsTest, InspectionReportsAreTheInspectionModules) {
  Session s;
  three_documents(s);
  s.set_active(1);
  // The commands must return exactly what the inspection functions build, with nothing added or
  // reshaped. The layout of the reports is therefore not repeated here.
  EXPECT_EQ(run(s, "session.inspect"), inspect::session(s));
  EXPECT_EQ(run(s, "document.inspect"), inspect::document(s.docs[1]));
  EXPECT_EQ(run(s, "document.inspect", obj({{"document", json::Value(2)}})),
            inspect::document(s.docs[2]));
  // Inspecting the session works with no document open, whereas inspecting a document called
  // directly then reports that there is no active one.
  Session empty;
  EXPECT_EQ(run(empty, "session.inspect"), inspect::session(empty));
  EXPECT_EQ(find("document.inspect")->run(empty, json::Value()).error(),
            EngineError::no_active_document());
}

TEST(DocumentCmdsTest, CommandListWalksTheRegistryWithEnableStates) {
  Session s;
  auto r = run(s, "command.list");
  ASSERT_TRUE(r) << r.error();
  const json::Array* list = r->if_array();
  ASSERT_NE(list, nullptr);
  const auto& specs = registry().specs;
  // Each registry entry is listed, including those that are disabled or have no menu, so list
  // index and registry index are the same. The checks further down rely on that.
  ASSERT_EQ(list->size(), specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const json::Value& e = (*list)[i];
    // The six keys are those spelled out for file.new below. They are present for each command,
    // even when the value is empty.
    ASSERT_EQ(e.if_object()->size(), 6u);
    EXPECT_EQ(*e.find("id"), json::Value(specs[i].id));
    // Starts as false and is assigned only if the enable test returns, so a throw leaves the value
    // the list is expected to show. An empty answer means enabled, hence the negation.
    bool enabled = false;
    try {
      enabled = !specs[i].enabled(s);
    } catch (...) {
      // A throwing enable test (this binary registers one) is listed as disabled.
    }
    EXPECT_EQ(*e.find("enabled"), json::Value(enabled));
  }
  // file.new holds place 0 of the core table, so it leads the list.
  EXPECT_EQ((*list)[0], obj({{"enabled", json::Value(true)},
                             {"id", json::Value("file.new")},
                             {"label", json::Value("New…")},
                             {"menu", arr({json::Value("File")})},
                             {"params", json::Value(specs[0].params)},
                             {"shortcut", json::Value("Cmd+N")}}));
  // The index is looked up by id and not written as a number, because registry indices depend on
  // which other entries are registered.
  const std::size_t close = *registry().position("file.close");
  const std::size_t inspect = *registry().position("session.inspect");
  EXPECT_EQ(*(*list)[close].find("enabled"), json::Value(false));  // without a document
  // A command without a shortcut carries null and one without a menu an empty array; neither key
  // is left out.
  EXPECT_EQ(*(*list)[inspect].find("shortcut"), json::Value());
  EXPECT_EQ(*(*list)[inspect].find("menu"), json::Value(json::Array{}));
  // With a document Close is enabled.
  s.add_document(Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8));
  // The enable state is worked out anew for each call, so the same entry changes from false to
  // true once a document is open.
  EXPECT_EQ(*(*run(s, "command.list")->if_array())[close].find("enabled"), json::Value(true));
}

TEST(DocumentCmdsTest, PixelReadsOneCompositePixel) {
  Session s;
  Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  // A float layer inside an 8-bit document: the values must come back unrounded.
  Layer l = Layer::raster("L", kRgbaF);
  Surface& px = l.content.get<Surface>();
  px.write_pixel(0, 0, Px{0.25f, 0.5f, 0.75f, 1});
  // One row above the canvas. The command has to read there as asked and not pull the coordinate
  // back to row 0.
  px.write_pixel(3, -1, Px{0.125f, 0.375f, 0.625f, 1});
  // Stands where (2.5, -0.5) would land if -0.5 were rounded to 0, so that mistake would return
  // red.
  px.write_pixel(3, 0, Px{1, 0, 0, 1});
  // Half transparent: the answer must give full green with alpha 0.5, not a green already
  // multiplied down to 0.5.
  px.write_pixel(5, 6, Px{0, 1, 0, 0.5f});
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  struct Case {
    const char* params;
    Px want;
  };
  // Missing coordinates and null parameters both mean (0, 0). A point inside the canvas with
  // nothing painted reads as four zeros, and so does the largest 32-bit x: it is accepted and
  // merely finds no pixel.
  const Case cases[] = {
      {"{}", {0.25f, 0.5f, 0.75f, 1}},
      {"null", {0.25f, 0.5f, 0.75f, 1}},
      {R"({"x":2.5,"y":-0.5})", {0.125f, 0.375f, 0.625f, 1}},  // (3, -1)
      {R"({"x":3,"y":0})", {1, 0, 0, 1}},
      {R"({"x":5,"y":6})", {0, 1, 0, 0.5f}},
      {R"({"x":7,"y":7})", {0, 0, 0, 0}},
      {R"({"x":2147483647,"y":0})", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto r = run(s, "document.pixel", *json::parse(c.params));
    ASSERT_TRUE(r) << r.error();
    const json::Array* a = r->if_array();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->size(), 4u);
    for (std::size_t k = 0; k < 4; ++k)
      EXPECT_NEAR((*a)[k].if_number()->as_f64(), c.want[k], 1e-6) << k;
  }
  // A coordinate of another JSON type is refused.
  auto typed = run(s, "document.pixel", *json::parse(R"({"x":"3","y":true})"));
  ASSERT_FALSE(typed);
  EXPECT_EQ(
      typed.error(),
      "invalid parameters for `document.pixel`: `x`: invalid type: string \"3\", expected f64");
  // Neither the reads nor the refusal may record anything; "Open" is the entry a history starts
  // with.
  EXPECT_EQ(s.docs[0].history.entries(), (std::vector<std::string>{"Open"}));
}

// ---- toolbox colours ----------------------------------------------------------------------

TEST(DocumentCmdsTest, ToolboxColours) {
  // Neither colour is a default, so a case that should change nothing can be told from one that
  // reset the pair.
  const Rgba fg{0.1f, 0.2f, 0.3f, 1}, bg{0.7f, 0.8f, 0.9f, 1};
  struct Case {
    const char* id;
    const char* params;
    bool mask_target;  // the active document targets its layer mask
    Rgba want_fg, want_bg;
  };
  // An unreadable colour, "zz" or an array of two numbers, is no error: the command succeeds and
  // that colour stays. Hex works with or without "#", its optional fourth pair is the alpha (0x80
  // gives 128/255), and an array of three gets alpha 1. The defaults are black on white, but white
  // on black while a layer mask is targeted.
  const Case cases[] = {
      {"tools.setColors", R"({"foreground":"zz"})", false, fg, bg},
      {"tools.setColors", R"({"background":[0,0,1]})", false, fg, {0, 0, 1, 1}},
      {"tools.setColors", R"({"foreground":"#ff0000","background":"00ff0080"})", false,
       {1, 0, 0, 1}, {0, 1, 0, 128.0f / 255.0f}},
      {"tools.setColors", R"({"foreground":[1,2]})", false, fg, bg},
      {"tools.swapColors", "{}", false, bg, fg},
      {"tools.defaultColors", "{}", false, {0, 0, 0, 1}, {1, 1, 1, 1}},
      {"tools.defaultColors", "{}", true, {1, 1, 1, 1}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.params);
    Session s;
    Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("L", kRgba8);
    l.mask = LayerMask::reveal_all();
    d.layers.push_back(std::move(l));
    s.add_document(std::move(d));
    if (c.mask_target) {
      s.docs[0].channel_view.target = ChannelView::Target::LayerMask;
      // Setting the target alone does not touch the toolbox; set_active is what makes the session
      // take up the mask colours.
      s.set_active(0);
      ASSERT_TRUE(s.tool.mask_colors);
    }
    // Set only after the switch above, because taking up the mask pair replaces the current
    // foreground and background.
    s.tool.foreground = fg;
    s.tool.background = bg;
    ASSERT_EQ(run(s, c.id, *json::parse(c.params)), json::Value());
    EXPECT_EQ(s.tool.foreground, c.want_fg);
    EXPECT_EQ(s.tool.background, c.want_bg);
    // The colours belong to the toolbox and not to the document, so no undo step appears.
    EXPECT_EQ(s.docs[0].history.entries(), (std::vector<std::string>{"Open"}));
  }
}

// ---- Clear --------------------------------------------------------------------------------

// A 300 x 300 RGB document (two tiles across): the opaque grey Background, above it
// "Layer 1" with opaque pixels over its left 280 columns; one alpha channel holding 0.25.
// "Layer 1" is active.
void clear_fixture(Session& s) {
  // with_background makes the special bottom layer, which Clear fills and does not erase. Its mid
  // grey differs from the layer above and from the toolbox colour, so each result shows where it
  // came from.
  Document d = Document::with_background("d", 300, 300, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {0.5f, 0.5f, 0.5f, 0}, 1});
  Layer l = Layer::raster("Layer 1", kRgba8);
  // The columns from 280 to 299 stay unpainted, so the right-hand tile is only partly filled.
  l.content.get<Surface>().fill_rect(Rect{0, 0, 280, 300},
                                     std::array<float, 4>{0.2f, 0.4f, 0.6f, 1.0f});
  d.layers.push_back(std::move(l));
  AlphaChannel ch;
  ch.surface.fill_rect(Rect{0, 0, 300, 300}, std::array<float, 1>{0.25f});
  d.channels.push_back(std::move(ch));
  s.add_document(std::move(d));
  s.tool.background = {1.0f, 0.0f, 1.0f, 1.0f};
}

// Builds a one-component 8-bit selection from {x, y} and weight pairs. Pixels not listed read as
// 0, that is, unselected. A weight of 0.5 cannot be stored exactly in 8 bits, which is why results
// depending on it are compared with a tolerance of 1/255.
Surface selection_of(std::initializer_list<std::pair<std::array<int, 2>, float>> px) {
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  for (const auto& [at, v] : px) sel.write_pixel(at[0], at[1], std::array<float, 1>{v});
  return sel;
}

// The document is held as const and may be shared with a snapshot, so a changed copy is put in its
// place. This goes past the commands and records no undo step; take the snapshot afterwards, or
// the selection itself would count as a change.
void set_selection(Session& s, Surface sel) {
  Document d(*s.docs[0].doc);
  d.selection = std::move(sel);
  s.docs[0].doc = std::make_shared<const Document>(std::move(d));
}

TEST(ClearTest, ErasesAnOrdinaryLayerAndFillsTheBackground) {
  Session s;
  clear_fixture(s);
  auto before = snapshot(s);
  ASSERT_EQ(run(s, "edit.clear"), json::Value());
  const Document& d = *s.docs[0].doc;
  EXPECT_TRUE(pixels_of(d, "Layer 1").tiles.empty());  // cleared and pruned
  EXPECT_EQ(d.layers[0], before.doc->layers[0]);        // the Background is not touched
  EXPECT_EQ(d.channels, before.doc->channels);
  expect_one_step(s, before, "Clear");

  // The Background is filled with the background colour; its alpha stays.
  Session b;
  clear_fixture(b);
  // Layers are stored from the bottom up, so index 0 is the Background.
  b.docs[0].active_layer = b.docs[0].doc->layers[0].id;
  before = snapshot(b);
  ASSERT_EQ(run(b, "edit.clear"), json::Value());
  expect_px(rgba(pixels_of(*b.docs[0].doc, "Background"), 299, 299), {1, 0, 1, 1});
  EXPECT_EQ(b.docs[0].doc->layers[1], before.doc->layers[1]);
  expect_one_step(b, before, "Clear");

  // "layer" names the layer to clear.
  Session n;
  clear_fixture(n);
  const LayerId bg_id = n.docs[0].doc->layers[0].id;
  // "Layer 1" is still the active layer here; the id in the parameters has to win over it, and
  // "Layer 1" must keep its pixels.
  ASSERT_EQ(run(n, "edit.clear", obj({{"layer", json::Value(bg_id.value)}})), json::Value());
  expect_px(rgba(pixels_of(*n.docs[0].doc, "Background"), 0, 0), {1, 0, 1, 1});
  expect_px(rgba(pixels_of(*n.docs[0].doc, "Layer 1"), 0, 0), {0.2f, 0.4f, 0.6f, 1});
}

TEST(ClearTest, TheSelectionWeightsTheClear) {
  Session s;
  clear_fixture(s);
  set_selection(s, selection_of({{{10, 10}, 0.5f}, {{11, 10}, 1.0f}}));
  const auto before = snapshot(s);
  ASSERT_EQ(run(s, "edit.clear"), json::Value());
  // The alpha left is the old alpha times (1 - weight): 0.5 for the half-selected pixel and 0 for
  // the fully selected one. The neighbours to the right and below have weight 0 and stay opaque.
  const Surface& px = pixels_of(*s.docs[0].doc, "Layer 1");
  EXPECT_NEAR(rgba(px, 10, 10)[3], 0.5f, 1.0f / 255.0f);
  EXPECT_EQ(rgba(px, 11, 10)[3], 0.0f);
  EXPECT_EQ(rgba(px, 12, 10)[3], 1.0f);
  EXPECT_EQ(rgba(px, 10, 11)[3], 1.0f);
  expect_one_step(s, before, "Clear");
}

TEST(ClearTest, ATargetedChannelOrQuickMaskIsClearedAlone) {
  // The background colour's grey: (0.299 r + 0.587 g) + 0.114 b of (0.2, 0.4, 0.6).
  const float grey_value = std::round((0.299f * 0.2f + 0.587f * 0.4f + 0.114f * 0.6f) * 255.0f) / 255.0f;
  {
    Session s;
  clear_fixture(s);
    // Replaces the fixture's magenta with a colour whose three components all differ, so a grey
    // made with wrong weights would show.
    s.tool.background = {0.2f, 0.4f, 0.6f, 1.0f};
    s.docs[0].channel_view.target = ChannelView::Target::Alpha;
    const auto before = snapshot(s);
    ASSERT_EQ(run(s, "edit.clear"), json::Value());
    const Document& d = *s.docs[0].doc;
    // "Layer 1" is still the active layer, yet a targeted channel takes the clear in its place.
    EXPECT_EQ(d.layers, before.doc->layers);
    for (auto [x, y] : {std::pair{0, 0}, {299, 299}, {150, 7}})
      EXPECT_FLOAT_EQ(grey(d.channels[0].surface, x, y), grey_value);
    expect_one_step(s, before, "Clear");
  }
  {
    // Composite targeted in Quick Mask: only the Quick Mask changes, through the selection.
    Session s;
  clear_fixture(s);
    Document d(*s.docs[0].doc);
    // A new Quick Mask has no pixels and reads 0 everywhere, so the untouched neighbour at (6, 5)
    // must still be exactly 0 afterwards.
    d.quick_mask = AlphaChannel{};
    d.selection = selection_of({{{5, 5}, 1.0f}});
    s.docs[0].doc = std::make_shared<const Document>(std::move(d));
    s.tool.background = {0.2f, 0.4f, 0.6f, 1.0f};
    const auto before = snapshot(s);
    ASSERT_EQ(run(s, "edit.clear"), json::Value());
    const Document& after = *s.docs[0].doc;
    EXPECT_EQ(after.layers, before.doc->layers);
    EXPECT_EQ(after.channels, before.doc->channels);
    EXPECT_FLOAT_EQ(grey(after.quick_mask->surface, 5, 5), grey_value);
    EXPECT_EQ(grey(after.quick_mask->surface, 6, 5), 0.0f);
    expect_one_step(s, before, "Clear");
  }
  {
    // A selection wholly outside the canvas changes nothing, but the step is recorded.
    Session s;
  clear_fixture(s);
    s.docs[0].channel_view.target = ChannelView::Target::Alpha;
    // One pixel lies up and left of the canvas, the other at x = 400, beyond the width of 300. The
    // selection is therefore not empty, and must not be taken for "no selection", which would
    // clear the whole channel.
    set_selection(s, selection_of({{{-5, -5}, 1.0f}, {{400, 3}, 1.0f}}));
    const auto before = snapshot(s);
    ASSERT_EQ(run(s, "edit.clear"), json::Value());
    EXPECT_TRUE(edit_checks::same_document(*s.docs[0].doc, *before.doc));
    EXPECT_EQ(s.docs[0].history.entries(), (std::vector<std::string>{"Open", "Clear"}));
  }
}

// With a colour channel targeted, Clear sets that one component to the background colour's and
// leaves the pixel's alpha alone; the layer is not erased.
TEST(ClearTest, ATargetedColourChannelIsClearedAlone) {
  Session s;
  clear_fixture(s);  // background colour (1, 0, 1)
  s.docs[0].channel_view.target = ChannelView::Target::Color;
  s.docs[0].channel_view.index = 1;  // green
  set_selection(s, selection_of({{{3, 3}, 1.0f}, {{4, 3}, 0.5f}}));
  const auto before = snapshot(s);
  ASSERT_EQ(run(s, "edit.clear"), json::Value());
  const Surface& px = pixels_of(*s.docs[0].doc, "Layer 1");
  // Only green goes to the background's 0. Red and blue keep 0.2 and 0.6 although the background
  // colour has 1 in both.
  expect_px(rgba(px, 3, 3), {0.2f, 0.0f, 0.6f, 1});
  expect_px(rgba(px, 4, 3), {0.2f, 0.2f, 0.6f, 1}, 1.0f / 255.0f);  // halfway to 0
  expect_px(rgba(px, 5, 3), {0.2f, 0.4f, 0.6f, 1});
  EXPECT_EQ(s.docs[0].doc->layers[0], before.doc->layers[0]);
  expect_one_step(s, before, "Clear");
}

// Each block takes its snapshot after the setup and then checks that the refusal left neither a
// changed document nor a history step.
TEST(ClearTest, RefusalsLeaveEverythingAsItWas) {
  {
    Session s;
  clear_fixture(s);
    Document d(*s.docs[0].doc);
    // Index 1 is "Layer 1", the active layer. The enable test does not look at locks, so the
    // refusal is the command's own and names the layer.
    d.layers[1].locks.pixels = true;
    s.docs[0].doc = std::make_shared<const Document>(std::move(d));
    const auto before = snapshot(s);
    EXPECT_EQ(run(s, "edit.clear").error(),
              "Could not complete your request because the layer \"Layer 1\" is locked");
    expect_unchanged(s, before);
  }
  {
    Session s;
  clear_fixture(s);
    const auto before = snapshot(s);
    EXPECT_EQ(run(s, "edit.clear", obj({{"layer", json::Value(999999999)}})).error(),
              "no such layer 999999999");
    expect_unchanged(s, before);
  }
  {
    // No layer at all: the enable test refuses; called directly, the handler does.
    Session s;
    // A document without layers is a case apart from no document: the reason is "no active layer",
    // both from the enable test and from the handler.
    s.add_document(Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8));
    const auto before = snapshot(s);
    EXPECT_EQ(run(s, "edit.clear").error(),
              "command `edit.clear` is not available right now: no active layer");
    EXPECT_EQ(find("edit.clear")->run(s, json::Value()).error().message(), "no active layer");
    expect_unchanged(s, before);
  }
}

// ---- canvas turns and Desaturate ---------------------------------------------------------

TEST(DocumentCmdsTest, CanvasTurnsMoveThePixelsAsOneStep) {
  struct Case {
    const char* id;
    const char* label;
    std::uint32_t w, h;
    int x, y;  // where the top-left pixel of the 3 x 2 canvas lands
  };
  // On the 3 x 2 canvas the pixel starts at (0, 0). The flip takes y to 2 - 1 = 1; the half turn
  // also takes x to 3 - 1 = 2. The quarter turns swap width and height: clockwise the top-left
  // corner becomes the top right, (1, 0), and counter-clockwise the bottom left, (0, 2). The three
  // rotations share one history label, which is not their menu text.
  const Case cases[] = {
      {"image.imageRotation.flipCanvasVertical", "Flip Canvas Vertical", 3, 2, 0, 1},
      {"image.imageRotation.180", "Rotate Canvas", 3, 2, 2, 1},
      {"image.imageRotation.90cw", "Rotate Canvas", 2, 3, 1, 0},
      {"image.imageRotation.90ccw", "Rotate Canvas", 2, 3, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Session s;
    Document d = Document::create("d", 3, 2, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("L", kRgba8);
    l.content.get<Surface>().write_pixel(0, 0, Px{1, 0, 0, 1});
    d.layers.push_back(std::move(l));
    s.add_document(std::move(d));
    const auto before = snapshot(s);
    ASSERT_EQ(run(s, c.id), json::Value());
    const Document& after = *s.docs[0].doc;
    EXPECT_EQ(after.width, c.w);
    EXPECT_EQ(after.height, c.h);
    const Surface& px = *after.layers[0].surface();
    EXPECT_EQ(rgba(px, c.x, c.y), (Px{1, 0, 0, 1}));
    // The bounds end one past the pixel, so they cover exactly this one; a copy left behind at the
    // old place would widen them.
    EXPECT_EQ(px.content_bounds(), (Rect{c.x, c.y, c.x + 1, c.y + 1}));
    expect_one_step(s, before, c.label);
  }
}

TEST(DocumentCmdsTest, DesaturateGreysThePixelsAndIgnoresItsParameters) {
  Session s;
  Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("L", kRgba8);
  // Both colours tell lightness from a weighted grey: pure red gives (1 + 0) / 2 = 0.5 where the
  // weights used for channels give 0.299, and the second pixel gives (1 + 0.2) / 2 = 0.6 where
  // they give about 0.526.
  l.content.get<Surface>().write_pixel(0, 0, Px{1, 0, 0, 1});
  l.content.get<Surface>().write_pixel(1, 0, Px{0.2f, 0.6f, 1.0f, 1});
  // Gives the "target" parameter below a real mask to point at, so ignoring it is a choice and not
  // the lack of a mask.
  l.mask = LayerMask::reveal_all();
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  const auto before = snapshot(s);
  // "target": "mask" is not handed on: the pixels change, the mask does not.
  ASSERT_EQ(run(s, "image.adjustments.desaturate",
                obj({{"target", json::Value("mask")}, {"saturation", json::Value(50)}})),
            json::Value());
  const Layer& after = s.docs[0].doc->layers[0];
  // Saturation -100 leaves the HSL lightness, (max + min) / 2, in every channel.
  expect_px(rgba(*after.surface(), 0, 0), {0.5f, 0.5f, 0.5f, 1}, 1.0f / 255.0f);
  expect_px(rgba(*after.surface(), 1, 0), {0.6f, 0.6f, 0.6f, 1}, 1.0f / 255.0f);
  EXPECT_EQ(after.mask, before.doc->layers[0].mask);
  expect_one_step(s, before, "Desaturate");

  // A locked layer refuses.
  Document locked(*s.docs[0].doc);
  locked.layers[0].locks.all = true;
  s.docs[0].doc = std::make_shared<const Document>(std::move(locked));
  // Taken again after the lock was set; compared with the earlier snapshot, the desaturated pixels
  // and the lock itself would count as changes.
  const auto locked_before = snapshot(s);
  EXPECT_EQ(run(s, "image.adjustments.desaturate").error(),
            "Could not complete your request because the layer \"L\" is locked");
  expect_unchanged(s, locked_before);
}

TEST(DocumentCmdsTest, UndoAndRedoAnswerWhetherAStepMoved) {
  Session s;
  // 4 x 2: a quarter turn changes the canvas.
  s.add_document(Document::create("d", 4, 2, ColorMode::Rgb, SampleType::U8));
  // Called directly, so the handler itself has to cope with an empty history: it answers false and
  // gives no error.
  EXPECT_EQ(find("edit.undo")->run(s, json::Value()), json::Value(false));
  EXPECT_EQ(find("edit.redo")->run(s, json::Value()), json::Value(false));
  ASSERT_TRUE(run(s, "image.imageRotation.90cw"));
  // The order matters: the redo after it has a step to move only because this undo has just taken
  // one back.
  EXPECT_EQ(run(s, "edit.undo"), json::Value(true));
  EXPECT_EQ(run(s, "edit.redo"), json::Value(true));
}

}  // namespace document_cmds_test
}  // namespace brevanto
