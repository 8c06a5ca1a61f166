// Merge Down, Flatten Image, the solid-colour and gradient fill layers and Adjustment
// Properties through Session::dispatch: their registry entries, results, refusals, one
// undo step each with undo and redo giving back equal documents, and Merge Down and
// Flatten Image checked against ImageMagick's compositing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "compose/core/renderer.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/effects/effects.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/fill.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/params/gradient_style_text.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace merge_cmds_test {

using testing::TempDir;
using edit_checks::id_of;
using edit_checks::obj;

// The layer format of an 8-bit RGB document: four bytes a pixel, alpha last. The byte helpers
// below rely on this layout, and so do the raw files exchanged with ImageMagick.
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
using Px = std::array<std::uint8_t, 4>;

json::Value id_json(LayerId id) {
  return json::Value(id.value);
}

// A pixel layer of the canvas w x h whose pixel (x, y) is `at(x, y)`.
template <class F>
Layer layer_of(const char* name, std::int32_t w, std::int32_t h, F at) {
  // Bytes are gathered row by row with y in the outer loop, four to a pixel. Swapping the loops
  // would transpose the picture without changing the byte count, so nothing but wrong pixels would
  // tell.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(w) * h * 4);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const Px p = at(x, y);
      bytes.insert(bytes.end(), p.begin(), p.end());
    }
  return Layer::create(name,
                       LayerContent(Surface::from_interleaved(kRgba8, Rect{0, 0, w, h}, bytes)));
}

// A layer with one pixel set and the rest transparent.
Layer dot(const char* name, std::int32_t x0, std::int32_t y0, Px p) {
  // The size is fixed at 4 x 4, so x0 and y0 must lie within 0..3, or the layer comes out wholly
  // transparent. In the 4 x 3 flatten test these layers reach one row below the canvas.
  return layer_of(name, 4, 4, [&](std::int32_t x, std::int32_t y) {
    return x == x0 && y == y0 ? p : Px{0, 0, 0, 0};
  });
}

Px pixel(const Layer& l, std::int32_t x, std::int32_t y) {
  // The rectangle's right and bottom edges are exclusive, so x + 1 and y + 1 cover a single pixel.
  // The layer must be a raster with four 8-bit channels, since exactly four bytes are read from
  // the result.
  const auto bytes = l.content.get<LayerContent::Raster>().to_interleaved(Rect{x, y, x + 1, y + 1});
  return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

// Straight-alpha "over" of 8-bit pixels, the textbook formula, rounded.
Px over(Px top, Px bottom) {
  // Example: {255, 0, 0, 64} over {0, 255, 0, 128} has ta = 0.251 and ba = 0.502, so a = 0.251 +
  // 0.502 * 0.749 = 0.627, stored as 160. Red is 64 / 0.627 = 102 and green 95.9 / 0.627 = 153,
  // which gives {102, 153, 0, 160}.
  const double ta = top[3] / 255.0, ba = bottom[3] / 255.0;
  const double a = ta + ba * (1 - ta);
  Px out{0, 0, 0, static_cast<std::uint8_t>(std::lround(a * 255))};
  // Two fully transparent pixels give a = 0, and the colour formula below would divide by it. The
  // result is then transparent black.
  if (a == 0) return out;
  for (int c = 0; c < 3; ++c)
    out[c] = static_cast<std::uint8_t>(std::lround((top[c] * ta + bottom[c] * ba * (1 - ta)) / a));
  return out;
}

// One level of difference is allowed per channel to take up rounding. Alpha is checked like the
// colours, and colours are compared even where alpha is 0, so use it only where the colour is
// defined.
void expect_near(Px got, Px want, const std::string& what) {
  for (int c = 0; c < 4; ++c)
    EXPECT_LE(std::abs(int(got[c]) - int(want[c])), 1)
        << what << " channel " << c << ": got " << int(got[c]) << ", want " << int(want[c]);
}

// Lists one level only, from the bottom layer up; the children of a group need a call of their
// own.
std::vector<std::string> names(const LayerList& list) {
  std::vector<std::string> out;
  for (const Layer& l : list) out.push_back(l.name);
  return out;
}

// Opens the document in the session, with the named layer active and alone selected
// (else the top layer, as a newly opened document has it).
void open(Session& s, Document d, std::optional<std::string> active = {}) {
  // Without a name the session's own choice of active layer stands, and the tests that pass none
  // count on the top layer being active.
  s.add_document(std::move(d));
  if (active) {
    // The active layer is written straight into the state and not through a command, so the
    // history is still empty when the test runs its first command. The selection is set along with
    // it to keep the two in agreement.
    DocState& st = *s.active_state();
    st.active_layer = id_of(*st.doc, *active);
    st.selected = {*st.active_layer};
  }
}

// An edit puts another document value in place of this one, so a reference taken before a command
// must not be used after it succeeded. After a refusal it still holds, because the value stays the
// same.
const Document& doc(const Session& s) {
  return *s.active_state()->doc;
}

// What undo and redo must give back: the document's value and the active layer.
struct Snapshot {
  // The selected layers and the revision are not part of the comparison; expect_refused checks
  // those two separately. The history is part of it, so after an undo the entries must again be
  // those from before the command.
  LayerList layers;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ColorMode mode = ColorMode::Rgb;
  SampleType depth = SampleType::U8;
  std::optional<LayerId> active;
  std::vector<std::string> history;

  // The defaulted comparison covers every member, so a field added to this struct is compared at
  // once, provided snap fills it.
  bool operator==(const Snapshot&) const = default;
};

// Takes copies, so later commands can't change a snapshot. The order of the values must follow the
// order in which Snapshot declares its members.
Snapshot snap(const Session& s) {
  const DocState& st = *s.active_state();
  return {st.doc->layers, st.doc->width,   st.doc->height,      st.doc->mode,
          st.doc->depth,  st.active_layer, st.history.entries()};
}

// Runs the command, which must succeed with one undo step labelled `label`; undo must
// give back the document before it and redo the one after it. Returns the result.
json::Value run_one_step(Session& s, std::string_view id, json::Value params,
                         std::string_view label) {
  const Snapshot before = snap(s);
  // Holding the pointer keeps the old document alive. A new document can therefore not be given
  // the same address, and the pointer comparison below stays reliable.
  const std::shared_ptr<const Document> before_value = s.active_state()->doc;
  auto r = s.dispatch(id, std::move(params), false);
  EXPECT_TRUE(r) << id << ": " << r.error().message();
  // A function that returns a value can't use the ASSERT macros, so the failure is recorded above
  // and the function leaves here, before r->value is read.
  if (!r) return json::Value();
  const Snapshot after = snap(s);
  // A run that leaves the document as it was keeps the very value and records no step.
  if (s.active_state()->doc == before_value) {
    // A command that changes nothing passes as well, which suits tests that set values already in
    // place. A caller that needs a change must check the result itself.
    EXPECT_EQ(after.history, before.history) << id;
    EXPECT_TRUE(after == before) << id;
    return r->value;
  }
  // The expected history is the old one plus the label, so an edit that records two steps, or one
  // under another name, fails here.
  std::vector<std::string> history = before.history;
  history.push_back(std::string(label));
  EXPECT_EQ(after.history, history) << id;
  // Undo comes first and redo second, which leaves the session with the command applied. Callers
  // rely on that when they look at the document afterwards.
  EXPECT_TRUE(s.undo()) << id;
  EXPECT_TRUE(snap(s) == before) << id << ": undo did not give back the document before";
  EXPECT_TRUE(s.redo()) << id;
  EXPECT_TRUE(snap(s) == after) << id << ": redo did not give back the document after";
  return r->value;
}

// Runs the command, which must fail with `want` and leave the document, its history, its
// selected layers and its active layer as they were.
void expect_refused(Session& s, std::string_view id, json::Value params, const EngineError& want,
                    const std::string& what = "") {
  const DocState& st = *s.active_state();
  // Keeps the pointer and not a copy: a refused command must leave the very same document value,
  // which is stricter than an equal one.
  const auto doc_before = st.doc;
  const Snapshot before = snap(s);
  const auto selected = st.selected;
  // The revision also counts changes outside the document, such as a change of view, so comparing
  // it catches a command that touches the state before refusing.
  const auto revision = st.revision;
  auto r = s.dispatch(id, std::move(params), false);
  // ASSERT leaves only this helper, not the test that called it, so the next refusal in that test
  // is still tried.
  ASSERT_FALSE(r) << id << " " << what;
  // Compares the error value and not just its text. Where the wording matters, tests check
  // message() in addition.
  EXPECT_EQ(r.error(), want) << id << " " << what << ": " << r.error().message();
  EXPECT_EQ(st.doc, doc_before) << id << " " << what;
  EXPECT_TRUE(snap(s) == before) << id << " " << what;
  EXPECT_EQ(st.selected, selected) << id << " " << what;
  EXPECT_EQ(st.revision, revision) << id << " " << what;
}

// ---- Registry entries ---------------------------------------------------------------

TEST(MergeCmdsTest, EntriesTable) {
  // An empty optional in the last three fields means the command is available. Merge Down and
  // Adjustment Properties need an active layer that exists, while Flatten Image and the fill
  // layers need only a document.
  struct Row {
    std::string_view id;
    std::size_t position;
    std::string_view label;
    std::vector<std::string_view> menu;
    std::string_view summary;
    // The enable test's answer without a document, with a document whose active layer is
    // missing, and with an active layer.
    std::optional<std::string> no_doc, no_layer, with_layer;
  };
  const std::string no_doc = "no document open", no_layer = "no active layer";
  const Row rows[] = {
      {"layer.mergeDown",
       27,
       "Merge Down",
       {"Layer"},
       R"({"layer":id?})",
       no_doc,
       no_layer,
       std::nullopt},
      {"layer.flattenImage",
       28,
       "Flatten Image",
       {"Layer"},
       "{}",
       no_doc,
       std::nullopt,
       std::nullopt},
      {"layer.newFillLayer.solidColor",
       29,
       "Solid Color…",
       {"Layer", "New Fill Layer"},
       R"({"color":"#rrggbb"=foreground,"path":"work"|saved path name|{…path}? (the active path: becomes the vector mask, making a shape; else the selection is the layer mask)})",
       no_doc,
       std::nullopt,
       std::nullopt},
      {"layer.newFillLayer.gradient",
       30,
       "Gradient…",
       {"Layer", "New Fill Layer"},
       R"({"from":"#rrggbb","to":"#rrggbb","angle":deg=90,"style":"linear|radial|angle|reflected|diamond","reverse":bool,"path":"work"|saved path name|{…path}? (the active path: becomes the vector mask; else the selection is the layer mask)})",
       no_doc,
       std::nullopt,
       std::nullopt},
      {"layer.setAdjustment",
       31,
       "Adjustment Properties",
       {},
       R"({"layer":id?, …params of that adjustment kind})",
       no_doc,
       no_layer,
       std::nullopt},
  };
  Session empty;
  Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("a", kRgba8));
  Session missing_layer;
  open(missing_layer, d);
  // An id is set that the document doesn't contain, which is another case than having no active
  // layer: the enable test has to look the layer up, not just see whether an id is there.
  missing_layer.active_state()->active_layer = LayerId{0xfffffffffull};
  Session with_layer;
  open(with_layer, d);
  const std::vector<commands::CoreEntry> entries = commands::merge_core_entries();
  // The sizes must agree before the loop, since it indexes both lists with the same i.
  ASSERT_EQ(entries.size(), std::size(rows));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].position, rows[i].position) << rows[i].id;
    EXPECT_EQ(entries[i].spec.id, rows[i].id);
  }
  for (const Row& row : rows) {
    const CommandSpec* spec = find(row.id);
    ASSERT_NE(spec, nullptr) << row.id;
    // The position in the core table; the entries sit there together, in this order.
    EXPECT_EQ(registry().position(row.id),
              registry().position(rows[0].id).value() + (row.position - rows[0].position))
        << row.id;
    // The label is what the user reads, and the undo step may be named differently: "Solid Color…"
    // here records "New Color Fill Layer".
    EXPECT_EQ(spec->label, row.label) << row.id;
    EXPECT_EQ(std::vector<std::string_view>(spec->menu.begin(), spec->menu.end()), row.menu)
        << row.id;
    EXPECT_EQ(spec->params, row.summary) << row.id;
    EXPECT_EQ(spec->shortcut, std::nullopt) << row.id;
    EXPECT_TRUE(spec->recordable) << row.id;
    // Both function pointers are checked before use; a null one ends the test here instead of
    // crashing it at the calls below.
    ASSERT_NE(spec->enabled, nullptr) << row.id;
    ASSERT_NE(spec->run, nullptr) << row.id;
    // The enable test returns the reason why the command can't run, or an empty optional if it
    // can, and is compared as such for the three sessions.
    EXPECT_EQ(spec->enabled(empty), row.no_doc) << row.id;
    EXPECT_EQ(spec->enabled(missing_layer), row.no_layer) << row.id;
    EXPECT_EQ(spec->enabled(with_layer), row.with_layer) << row.id;
    // Through dispatch, a disabled entry answers NotAvailable with the reason.
    auto r = empty.dispatch(row.id, json::Value(), false);
    ASSERT_FALSE(r) << row.id;
    EXPECT_EQ(r.error(), EngineError::not_available(row.id, no_doc)) << row.id;
  }
}

// ---- Merge Down -----------------------------------------------------------------------

TEST(MergeCmdsTest, MergeDownComposesTheUpperLayerOverTheLowerOne) {
  // Lower: opaque blue at (0,0), half-transparent green at (1,0). Upper: opaque red at
  // (0,0), semi-transparent red at (1,0) and (2,0). (3,3) stays uncovered.
  const Px blue{0, 0, 255, 255}, green{0, 255, 0, 128}, red{255, 0, 0, 255}, pale{255, 0, 0, 64};
  Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_of("lower", 4, 4, [&](std::int32_t x, std::int32_t y) {
    return y == 0 && x == 0 ? blue : y == 0 && x == 1 ? green : Px{0, 0, 0, 0};
  }));
  d.layers.push_back(layer_of("upper", 4, 4, [&](std::int32_t x, std::int32_t y) {
    return y == 0 && x == 0 ? red : y == 0 && (x == 1 || x == 2) ? pale : Px{0, 0, 0, 0};
  }));
  d.layers[0].blend = BlendMode::Normal;
  // The id is saved now, since the document is moved into the session below and must not be read
  // from d afterwards.
  const LayerId lower = d.layers[0].id;
  Session s;
  open(s, std::move(d));  // the upper layer is active
  EXPECT_EQ(run_one_step(s, "layer.mergeDown", json::Value(), "Merge Down"), json::Value());

  const Document& now = doc(s);
  ASSERT_EQ(now.layers.size(), 1u);
  const Layer& m = now.layers[0];
  // The merged layer has to keep the lower layer's id as well as its name, so anything that refers
  // to the lower layer still finds it.
  EXPECT_EQ(m.id, lower);
  EXPECT_EQ(m.name, "lower");
  ASSERT_NE(m.content.get_if<LayerContent::Raster>(), nullptr);
  EXPECT_EQ(m.content.get<LayerContent::Raster>().format, kRgba8);
  expect_near(pixel(m, 0, 0), red, "opaque over opaque");
  // Both pixels are translucent, so this is the case where the alpha weighting counts: the
  // expected value is {102, 153, 0, 160}, give or take one level.
  expect_near(pixel(m, 1, 0), over(pale, green), "translucent over translucent");
  expect_near(pixel(m, 2, 0), pale, "over nothing");
  // Only alpha is checked, as the colour of a fully transparent pixel has no meaning.
  EXPECT_EQ(pixel(m, 3, 3)[3], 0) << "uncovered areas stay transparent";
  EXPECT_EQ(s.active_state()->active_layer, lower);
  EXPECT_EQ(s.active_state()->selected, std::vector<LayerId>{lower});
}

TEST(MergeCmdsTest, MergeDownRendersWithTheDocumentsGlobalLight) {
  // A drop shadow that follows the global light: with the document's light from the right
  // (0 degrees) the shadow falls to the left of the square. Rendered with the default
  // light (120 degrees) it would fall down and to the right, and the merge would move it.
  Document d = Document::create("d", 24, 24, ColorMode::Rgb, SampleType::U8);
  // The light must be set on the document before the merge, and differ from the default, or a
  // merge that ignored it would give the same picture.
  d.global_light.angle = 0.0f;
  d.layers.push_back(layer_of("lower", 24, 24, [](std::int32_t, std::int32_t) {
    return Px{0, 0, 0, 0};
  }));
  d.layers.push_back(layer_of("upper", 24, 24, [](std::int32_t x, std::int32_t y) {
    return x >= 10 && x < 14 && y >= 10 && y < 14 ? Px{255, 255, 255, 255} : Px{0, 0, 0, 0};
  }));
  effects::Shadow sh;
  sh.common.enabled = true;
  sh.use_global_light = true;
  // The shadow's own angle differs from the document's 0 degrees as well, so a renderer that used
  // it in spite of use_global_light would put the shadow elsewhere.
  sh.angle = 120.0f;
  // Five pixels to the left move the square from x 10..13 to x 5..8. Pixel (6, 11), checked below,
  // is thus covered by the shadow but lies outside the square itself.
  sh.distance = 5.0f;
  d.layers[1].effects->items.push_back(effects::DropShadow(sh));
  Session s;
  open(s, std::move(d));
  const Rect canvas{0, 0, 24, 24};
  // The whole document is rendered before and after, because the effect is still live on the upper
  // layer before the merge and part of the pixels afterwards.
  const auto before = render_tiled(s.active_state()->doc, canvas, 256);
  ASSERT_TRUE(before.has_value());
  run_one_step(s, "layer.mergeDown", json::Value(), "Merge Down");
  const auto after = render_tiled(s.active_state()->doc, canvas, 256);
  ASSERT_TRUE(after.has_value());
  // The shadow is there to the left of the square, and the merge kept every pixel.
  EXPECT_GT(before->at(6, 11)[3], 0.5f);
  // The merged layer is stored in 8 bits, so each channel may be off by one level, 1/255. The
  // further 1e-4 leaves room for float error on top of that.
  for (std::int32_t y = 0; y < 24; ++y)
    for (std::int32_t x = 0; x < 24; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_NEAR(before->at(x, y)[c], after->at(x, y)[c], 1.0f / 255 + 1e-4f)
            << "pixel " << x << "," << y << " channel " << c;
}

TEST(MergeCmdsTest, MergedLayerTakesTheLowerLayersIdentityAndDefaultsOtherwise) {
  // The setups are plain function pointers, so the lambdas in the rows can't capture anything.
  struct Row {
    const char* name;
    void (*setup_lower)(Layer&);
    void (*setup_upper)(Layer&);
    Px want;  // pixel (1, 1) of the merged layer
    bool upper_contributes;
  };
  const Px blue{0, 0, 255, 255}, red{255, 0, 0, 128};
  // Example: red at alpha 128 over opaque blue gives {128, 0, 127, 255}. A lower layer at opacity
  // 0.5 has alpha 127.5, written here as 128, which the tolerance of expect_near covers.
  const Row rows[] = {
      {"plain", [](Layer&) {}, [](Layer&) {}, over(red, blue), true},
      {"hidden lower: only the upper layer is drawn", [](Layer& l) { l.visible = false; },
       [](Layer&) {}, red, true},
      {"half-opaque lower", [](Layer& l) { l.opacity = 0.5f; }, [](Layer&) {},
       over(red, Px{0, 0, 255, 128}), true},
      {"lower with fill opacity 0.5", [](Layer& l) { l.fill_opacity = 0.5f; }, [](Layer&) {},
       over(red, Px{0, 0, 255, 128}), true},
      {"lower masked out", [](Layer& l) { l.mask = LayerMask::hide_all(); }, [](Layer&) {}, red,
       true},
      {"hidden upper: contributes nothing", [](Layer&) {}, [](Layer& l) { l.visible = false; },
       blue, false},
      {"upper at 0 % opacity", [](Layer&) {}, [](Layer& l) { l.opacity = 0.0f; }, blue, false},
      {"clipped upper draws inside the lower layer", [](Layer&) {},
       [](Layer& l) { l.clipped = true; }, over(red, blue), true},
  };
  for (const Row& row : rows) {
    Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
    Layer lower = dot("lower", 1, 1, blue);
    // The lower layer starts with locks, a label and a link group, so that the checks below can
    // tell what the merge keeps from what it resets.
    lower.locks.pixels = true;
    lower.locks.position = true;
    lower.label = LabelColor::Red;
    lower.link_group = 7;
    row.setup_lower(lower);
    Layer upper = dot("upper", 1, 1, red);
    row.setup_upper(upper);
    const LayerId lower_id = lower.id;
    const LayerId upper_id = upper.id;
    // A third layer lies under the pair. It must come through the merge untouched, which shows
    // that only the two neighbours are joined.
    d.layers.push_back(Layer::raster("bottom", kRgba8));
    d.layers.push_back(std::move(lower));
    d.layers.push_back(std::move(upper));
    Session s;
    open(s, std::move(d));
    // The layer is named by id here, while other tests leave the parameters out and merge the
    // active layer.
    run_one_step(s, "layer.mergeDown", obj({{"layer", id_json(upper_id)}}), "Merge Down");
    const Document& now = doc(s);
    ASSERT_EQ(names(now.layers), (std::vector<std::string>{"bottom", "lower"})) << row.name;
    EXPECT_EQ(now.layer(upper_id), nullptr) << row.name;
    const Layer& m = now.layers[1];
    EXPECT_EQ(m.id, lower_id) << row.name;
    // Visibility, opacity and mask have already gone into the pixels. If the merged layer kept
    // them too, they would take effect a second time, so they must be back at their defaults.
    EXPECT_TRUE(m.visible) << row.name;
    EXPECT_EQ(m.opacity, 1.0f) << row.name;
    EXPECT_EQ(m.fill_opacity, 1.0f) << row.name;
    EXPECT_FALSE(m.mask) << row.name;
    EXPECT_FALSE(m.vector_mask) << row.name;
    EXPECT_FALSE(m.clipped) << row.name;
    EXPECT_EQ(m.label, LabelColor::None) << row.name;
    EXPECT_EQ(m.link_group, std::nullopt) << row.name;
    // The two locks set on the lower layer survive, and the locked pixels did not stop the merge.
    // Label and link group, in contrast, are dropped.
    EXPECT_EQ(m.locks, (Locks{false, true, true, false, false})) << row.name;
    EXPECT_EQ(m.blend, BlendMode::Normal) << row.name;
    expect_near(pixel(m, 1, 1), row.want, row.name);
    EXPECT_EQ(pixel(m, 0, 0)[3], 0) << row.name;
  }
}

TEST(MergeCmdsTest, MergedLayerKeepsTheLowerBlendModeAndLosesItsClipping) {
  Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(dot("base", 1, 1, Px{0, 0, 255, 255}));
  Layer lower = dot("lower", 1, 1, Px{0, 255, 0, 255});
  // Multiply and clipping need something underneath to act on, hence the "base" layer at index 0.
  lower.blend = BlendMode::Multiply;
  lower.clipped = true;
  d.layers.push_back(std::move(lower));
  d.layers.push_back(dot("upper", 2, 2, Px{255, 0, 0, 255}));
  Session s;
  open(s, std::move(d));
  run_one_step(s, "layer.mergeDown", json::Value(), "Merge Down");
  const Layer& m = doc(s).layers[1];
  EXPECT_EQ(m.name, "lower");
  // The blend mode stays on the layer as a setting and goes on acting against "base", whereas the
  // clipping is given up.
  EXPECT_EQ(m.blend, BlendMode::Multiply);
  EXPECT_FALSE(m.clipped);
}

TEST(MergeCmdsTest, MergeDownIntoAGroupReplacesTheGroup) {
  Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  Layer g = Layer::create("G", LayerContent(LayerContent::Group{}));
  // Pass-through is a mode one expects on a group. The check below pins that it is kept even
  // though the merged layer is a raster.
  g.blend = BlendMode::PassThrough;
  // This reference points into g, so both children are added before g is moved into the document.
  auto& children = g.content.get<LayerContent::Group>().children;
  children.push_back(dot("inner", 0, 0, Px{0, 0, 255, 255}));
  Layer hidden = dot("hidden inner", 1, 0, Px{0, 255, 0, 255});
  hidden.visible = false;
  children.push_back(std::move(hidden));
  const LayerId group = g.id;
  d.layers.push_back(std::move(g));
  d.layers.push_back(dot("upper", 2, 0, Px{255, 0, 0, 255}));
  Session s;
  open(s, std::move(d));
  run_one_step(s, "layer.mergeDown", json::Value(), "Merge Down");
  const Document& now = doc(s);
  ASSERT_EQ(now.layers.size(), 1u);
  const Layer& m = now.layers[0];
  EXPECT_EQ(m.id, group);
  EXPECT_EQ(m.name, "G");
  EXPECT_EQ(m.blend, BlendMode::PassThrough);
  ASSERT_NE(m.content.get_if<LayerContent::Raster>(), nullptr) << "a raster layer, no group";
  // Opaque pixels over nothing need no blending and no rounding, so exact equality is asked for
  // here.
  EXPECT_EQ(pixel(m, 0, 0), (Px{0, 0, 255, 255}));
  EXPECT_EQ(pixel(m, 1, 0)[3], 0) << "the hidden child is not drawn";
  EXPECT_EQ(pixel(m, 2, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(now.layer_count(), 1u);
}

TEST(MergeCmdsTest, MergeDownWithinAGroupStaysInTheGroup) {
  Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(dot("below the group", 0, 0, Px{9, 9, 9, 255}));
  Layer g = Layer::create("G", LayerContent(LayerContent::Group{}));
  auto& children = g.content.get<LayerContent::Group>().children;
  children.push_back(dot("x", 0, 0, Px{0, 0, 255, 255}));
  children.push_back(dot("y", 1, 0, Px{0, 255, 0, 255}));
  children.push_back(dot("z", 2, 0, Px{255, 0, 0, 255}));
  d.layers.push_back(std::move(g));
  Session s;
  // "z" must be named as active. By default it would be the top layer "G", and the command would
  // merge the whole group into the layer below it.
  open(s, std::move(d), "z");
  run_one_step(s, "layer.mergeDown", json::Value(), "Merge Down");
  const Document& now = doc(s);
  ASSERT_EQ(names(now.layers), (std::vector<std::string>{"below the group", "G"}));
  const auto& kids = now.layers[1].content.get<LayerContent::Group>().children;
  ASSERT_EQ(names(kids), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(pixel(kids[1], 1, 0), (Px{0, 255, 0, 255}));
  EXPECT_EQ(pixel(kids[1], 2, 0), (Px{255, 0, 0, 255}));
  // "x" has its dot at (0, 0), and so has the layer below the group. A merge that drew anything
  // besides "y" and "z" would leave colour at this pixel.
  EXPECT_EQ(pixel(kids[1], 0, 0)[3], 0) << "nothing of the layers outside the pair";
  EXPECT_EQ(s.active_state()->active_layer, kids[1].id);
}

TEST(MergeCmdsTest, MergeDownRefusals) {
  Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(dot("a", 0, 0, Px{1, 2, 3, 255}));
  Layer g = Layer::create("G", LayerContent(LayerContent::Group{}));
  g.content.get<LayerContent::Group>().children.push_back(dot("x", 0, 0, Px{4, 5, 6, 255}));
  g.content.get<LayerContent::Group>().children.push_back(dot("y", 1, 0, Px{4, 5, 6, 255}));
  d.layers.push_back(std::move(g));
  Session s;
  open(s, std::move(d), "y");
  // This reference stays usable through the whole test, because every command below is refused and
  // leaves the same document value in place.
  const Document& now = doc(s);
  const EngineError nothing_below = EngineError::failed("no layer below to merge into");
  expect_refused(s, "layer.mergeDown", obj({{"layer", id_json(id_of(now, "a"))}}), nothing_below,
                 "the lowest layer of the root list");
  // "a" lies lower in the document than "x", but outside the group. A merge looks only among the
  // layers of the same list, so the lowest child has nothing to merge into.
  expect_refused(s, "layer.mergeDown", obj({{"layer", id_json(id_of(now, "x"))}}), nothing_below,
                 "the lowest child of a group");
  expect_refused(s, "layer.mergeDown", obj({{"layer", 999999999}}),
                 EngineError::no_such_layer(LayerId{999999999}), "a missing layer");
  // The refusals above compare error values, so the wording shown to the user is pinned here with
  // an id of its own.
  EXPECT_EQ(EngineError::no_such_layer(LayerId{5}).message(), "no such layer 5");
}

// ---- Flatten Image --------------------------------------------------------------------

TEST(MergeCmdsTest, FlattenImageMakesOneOpaqueBackground) {
  Document d = Document::create("d", 4, 3, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(dot("red", 1, 1, Px{255, 0, 0, 255}));
  d.layers.push_back(dot("half blue", 2, 1, Px{0, 0, 255, 128}));
  // This layer covers the canvas in opaque green, so drawing it by mistake would spoil all the
  // pixels that are expected to be white.
  Layer hidden = layer_of("hidden", 4, 3, [](std::int32_t, std::int32_t) {
    return Px{0, 255, 0, 255};
  });
  hidden.visible = false;
  d.layers.push_back(std::move(hidden));
  Layer g = Layer::create("G", LayerContent(LayerContent::Group{}));
  g.content.get<LayerContent::Group>().children.push_back(dot("in group", 3, 2, Px{0, 0, 0, 255}));
  // A reveal-all mask must change nothing: the black dot in the group is still expected at full
  // strength.
  g.mask = LayerMask::reveal_all();
  d.layers.push_back(std::move(g));
  Session s;
  open(s, std::move(d));
  EXPECT_EQ(run_one_step(s, "layer.flattenImage", json::Value(), "Flatten Image"), json::Value());
  const Document& now = doc(s);
  ASSERT_EQ(now.layers.size(), 1u);
  EXPECT_EQ(now.layer_count(), 1u);
  const Layer& bg = now.layers[0];
  EXPECT_EQ(bg.name, "Background");
  EXPECT_TRUE(bg.visible);
  EXPECT_EQ(bg.blend, BlendMode::Normal);
  EXPECT_EQ(bg.opacity, 1.0f);
  EXPECT_EQ(bg.fill_opacity, 1.0f);
  EXPECT_EQ(bg.locks, (Locks{true, false, true, false, false}));
  EXPECT_FALSE(bg.mask);
  EXPECT_FALSE(bg.clipped);
  ASSERT_NE(bg.content.get_if<LayerContent::Raster>(), nullptr);
  EXPECT_EQ(bg.content.get<LayerContent::Raster>().format, kRgba8);
  for (std::int32_t y = 0; y < 3; ++y)
    for (std::int32_t x = 0; x < 4; ++x) {
      // White is the paper under everything, and the conditions below pick out the three pixels
      // that were painted. The half-transparent blue over white comes to {127, 127, 255, 255}.
      Px want{255, 255, 255, 255};
      if (x == 1 && y == 1) want = {255, 0, 0, 255};
      if (x == 2 && y == 1) want = over(Px{0, 0, 255, 128}, want);
      if (x == 3 && y == 2) want = {0, 0, 0, 255};
      expect_near(pixel(bg, x, y), want, "pixel " + std::to_string(x) + "," + std::to_string(y));
    }
  // The old layers are gone, so both the active layer and the selection have to move to the new
  // background.
  EXPECT_EQ(s.active_state()->active_layer, bg.id);
  EXPECT_EQ(s.active_state()->selected, std::vector<LayerId>{bg.id});
}

TEST(MergeCmdsTest, FlattenImageOfAnEmptyDocumentIsWhite) {
  Session s;
  open(s, Document::create("d", 3, 2, ColorMode::Rgb, SampleType::U8));
  run_one_step(s, "layer.flattenImage", json::Value(), "Flatten Image");
  ASSERT_EQ(doc(s).layers.size(), 1u);
  const auto bytes =
      doc(s).layers[0].content.get<LayerContent::Raster>().to_interleaved(Rect{0, 0, 3, 2});
  // Without any layers the result is still 3 * 2 * 4 = 24 bytes of 255, alpha included: opaque
  // white, not a transparent layer.
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(3 * 2 * 4, 255));
}

// The merged and flattened layers take the layer pixel format of their document.
TEST(MergeCmdsTest, NewLayersTakeTheLayerPixelFormat) {
  // Layers don't always use the document's own mode: Duotone documents hold Grayscale layers and
  // Indexed ones hold RGB layers. The depth is taken over, and alpha is always there.
  struct Row {
    ColorMode mode;
    SampleType depth;
    PixelFormat want;
  };
  const Row rows[] = {
      {ColorMode::Rgb, SampleType::U16, {ColorMode::Rgb, SampleType::U16, true}},
      {ColorMode::Grayscale, SampleType::U8, {ColorMode::Grayscale, SampleType::U8, true}},
      {ColorMode::Duotone, SampleType::U8, {ColorMode::Grayscale, SampleType::U8, true}},
      {ColorMode::Indexed, SampleType::U8, {ColorMode::Rgb, SampleType::U8, true}},
      {ColorMode::Cmyk, SampleType::F32, {ColorMode::Cmyk, SampleType::F32, true}},
  };
  for (const Row& row : rows) {
    // Two layers are enough for both commands, as merging the pair and flattening the document
    // each leave a single layer.
    for (const char* id : {"layer.mergeDown", "layer.flattenImage"}) {
      Document d = Document::create("d", 3, 3, row.mode, row.depth);
      for (const char* n : {"a", "b"}) {
        Layer l = Layer::raster(n, row.want);
        // The pixel has as many values as the format has channels, so the same code serves gray,
        // RGB and CMYK rows.
        std::vector<float> px(row.want.channels(), 1.0f);
        l.content.get<LayerContent::Raster>().write_pixel(1, 1, px);
        d.layers.push_back(std::move(l));
      }
      Session s;
      open(s, std::move(d));
      ASSERT_TRUE(s.dispatch(id, json::Value(), false)) << id;
      ASSERT_EQ(doc(s).layers.size(), 1u) << id;
      EXPECT_EQ(doc(s).layers[0].content.get<LayerContent::Raster>().format, row.want)
          << id << " in mode " << int(row.mode);
    }
  }
}

// ---- Fill layers ----------------------------------------------------------------------

Color rgb(float r, float g, float b, float a = 1.0f) {
  // The fourth component is unused in RGB but takes part in comparisons, so it is set to 0 to
  // match the colours the commands store.
  return Color{ColorMode::Rgb, {r, g, b, 0.0f}, a};
}

// Only for a fill layer. Tests check with get_if first, so that a wrong kind of layer is reported
// as a failed check.
const Fill& fill_of(const Layer& l) {
  return l.content.get<LayerContent::Fill>();
}

TEST(MergeCmdsTest, SolidColorFillLayerColours) {
  struct Row {
    const char* name;
    json::Value params;
    Color want;
  };
  const Rgba fg{0.2f, 0.4f, 0.6f, 1.0f};
  // Text or an array that can't be read as a colour falls back to the foreground without an error.
  // A value of another JSON type is refused instead, as the check after the loop shows. In
  // "#ff000080" the last pair is the alpha, 0x80 = 128, so 128/255.
  const Row rows[] = {
      {"no params: the foreground", json::Value(), rgb(0.2f, 0.4f, 0.6f)},
      {"no colour: the foreground", obj({}), rgb(0.2f, 0.4f, 0.6f)},
      {"a text that is no colour", obj({{"color", "not a colour"}}), rgb(0.2f, 0.4f, 0.6f)},
      {"too short an array", obj({{"color", json::Array{1, 0}}}), rgb(0.2f, 0.4f, 0.6f)},
      {"three numbers: alpha 1", obj({{"color", json::Array{1, 0, 0}}}), rgb(1, 0, 0)},
      {"four numbers", obj({{"color", json::Array{0, 0, 1, 0.5}}}), rgb(0, 0, 1, 0.5f)},
      {"hex", obj({{"color", "#00ff00"}}), rgb(0, 1, 0)},
      {"hex with alpha", obj({{"color", "#ff000080"}}), rgb(1, 0, 0, 128 / 255.0f)},
  };
  for (const Row& row : rows) {
    Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(Layer::raster("a", kRgba8));
    Session s;
    open(s, std::move(d));
    // The foreground belongs to the session's tool settings and not to the document, and must be
    // set before the command reads it.
    s.tool.foreground = fg;
    const json::Value r =
        run_one_step(s, "layer.newFillLayer.solidColor", row.params, "New Color Fill Layer");
    const Document& now = doc(s);
    ASSERT_EQ(now.layers.size(), 2u) << row.name;
    const Layer& l = now.layers[1];
    // The result carries the id of the new layer, so a caller can go on working with it without
    // searching for it.
    EXPECT_EQ(r, obj({{"layer", id_json(l.id)}})) << row.name;
    EXPECT_EQ(l.name, "Color Fill 1") << row.name;
    ASSERT_NE(l.content.get_if<LayerContent::Fill>(), nullptr) << row.name;
    EXPECT_EQ(fill_of(l), Fill(Fill::Solid{row.want})) << row.name;
  }
  // A colour of another JSON type is refused, and adds no layer.
  Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("a", kRgba8));
  Session s;
  open(s, std::move(d));
  // The number 3 is neither text nor an array. The message names the key, the value found and the
  // types accepted.
  EXPECT_EQ(edit_checks::refused(s, "layer.newFillLayer.solidColor", obj({{"color", 3}})),
            "invalid parameters for `layer.newFillLayer.solidColor`: `color`: invalid type: "
            "integer `3`, expected a "
            "string or a sequence");
}

TEST(MergeCmdsTest, FillColoursAreStoredInTheDocumentMode) {
  // The same colour has to end up in the mode of the document, so black and white in Grayscale use
  // one component only, and the unused ones stay 0.
  struct Row {
    ColorMode mode;
    const char* hex;
    std::array<float, 4> want;  // the components in the document's mode
  };
  const Row rows[] = {
      {ColorMode::Grayscale, "#ffffff", {1, 0, 0, 0}},
      {ColorMode::Grayscale, "#000000", {0, 0, 0, 0}},
      // Lab is stored as L/100, (a+128)/255, (b+128)/255: white is L 100, a = b = 0.
      {ColorMode::Lab, "#ffffff", {1, 128 / 255.0f, 128 / 255.0f, 0}},
      {ColorMode::Rgb, "#ff0000", {1, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    for (const char* id : {"layer.newFillLayer.solidColor", "layer.newFillLayer.gradient"}) {
      Session s;
      open(s, Document::create("d", 2, 2, row.mode, SampleType::U8));
      // One set of parameters serves both commands: the solid fill takes `color`, the gradient
      // takes `from` and `to`, and neither objects to the keys of the other.
      auto r = s.dispatch(id, obj({{"color", row.hex}, {"from", row.hex}, {"to", row.hex}}), false);
      ASSERT_TRUE(r) << id;
      const Fill& f = fill_of(doc(s).layers.at(0));
      // Gathers the one colour of a solid fill or all the stops of a gradient, so that the checks
      // below are the same for both.
      std::vector<Color> colors;
      if (const auto* solid = std::get_if<Fill::Solid>(&f.value)) colors.push_back(solid->color);
      if (const auto* g = std::get_if<Fill::Gradient>(&f.value))
        for (const auto& [at, c] : g->stops) colors.push_back(c);
      // If the fill were of another kind the list would be empty, and the loop below would pass
      // without having checked anything.
      ASSERT_FALSE(colors.empty()) << id;
      for (const Color& c : colors) {
        EXPECT_EQ(c.mode, row.mode) << id << " " << row.hex;
        // Conversion between colour modes isn't exact, so a hundredth of the range is allowed. The
        // alpha isn't converted and must be exactly 1.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(c.c[i], row.want[i], 0.01) << id << " " << row.hex;
        EXPECT_EQ(c.alpha, 1.0f) << id;
      }
    }
  }
}

TEST(MergeCmdsTest, GradientFillLayerSettings) {
  struct Row {
    const char* name;
    json::Value params;
    Color from, to;
    float angle;
    effects::GradientStyle style;
    bool reverse;
  };
  using effects::GradientStyle;
  // The background has alpha 0.5, so a command that dropped the alpha on the way would be noticed
  // in every row that uses the tool colours.
  const Color fg = rgb(0.1f, 0.2f, 0.3f), bg = rgb(0.9f, 0.8f, 0.7f, 0.5f);
  // Values of the right JSON type that can't be used fall back to the default: a colour name, an
  // empty array, an unknown style, or 1e300, which is beyond the range of a float. Values of the
  // wrong type are refused further down.
  const Row rows[] = {
      {"no params", json::Value(), fg, bg, 90, GradientStyle::Linear, false},
      {"empty object", obj({}), fg, bg, 90, GradientStyle::Linear, false},
      {"colours", obj({{"from", "#ff0000"}, {"to", json::Array{0, 0, 1}}}), rgb(1, 0, 0),
       rgb(0, 0, 1), 90, GradientStyle::Linear, false},
      {"unusable colours", obj({{"from", "red"}, {"to", json::Array{}}}), fg, bg, 90,
       GradientStyle::Linear, false},
      {"angle", obj({{"angle", 45}}), fg, bg, 45, GradientStyle::Linear, false},
      {"fractional negative angle", obj({{"angle", -30.5}}), fg, bg, -30.5f, GradientStyle::Linear,
       false},
      {"angle beyond the float range", obj({{"angle", 1e300}}), fg, bg, 90, GradientStyle::Linear,
       false},
      {"style in capitals", obj({{"style", "RADIAL"}}), fg, bg, 90, GradientStyle::Radial, false},
      {"angle style", obj({{"style", "angle"}}), fg, bg, 90, GradientStyle::Angle, false},
      {"reflected style", obj({{"style", "Reflected"}}), fg, bg, 90, GradientStyle::Reflected,
       false},
      {"diamond style", obj({{"style", "diamond"}}), fg, bg, 90, GradientStyle::Diamond, false},
      {"unknown style", obj({{"style", "spiral"}}), fg, bg, 90, GradientStyle::Linear, false},
      {"reverse", obj({{"reverse", true}}), fg, bg, 90, GradientStyle::Linear, true},
  };
  for (const Row& row : rows) {
    Session s;
    open(s, Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8));
    // The same numbers as fg and bg above, which the rows without colours of their own expect to
    // find in the gradient.
    s.tool.foreground = {0.1f, 0.2f, 0.3f, 1.0f};
    s.tool.background = {0.9f, 0.8f, 0.7f, 0.5f};
    const json::Value r =
        run_one_step(s, "layer.newFillLayer.gradient", row.params, "New Gradient Fill Layer");
    ASSERT_EQ(doc(s).layers.size(), 1u) << row.name;
    const Layer& l = doc(s).layers[0];
    EXPECT_EQ(r, obj({{"layer", id_json(l.id)}})) << row.name;
    EXPECT_EQ(l.name, "Gradient Fill 1") << row.name;
    ASSERT_NE(l.content.get_if<LayerContent::Fill>(), nullptr) << row.name;
    Fill::Gradient want;
    // `from` sits at position 0 and `to` at 1. With reverse on, the stops keep this order and only
    // the flag changes, so swapping them as well would fail the comparison.
    want.stops = {{0.0f, row.from}, {1.0f, row.to}};
    want.angle = row.angle;
    want.scale = 1.0f;
    want.style = row.style;
    want.reverse = row.reverse;
    want.offset = {0.0f, 0.0f};
    want.dither = false;
    want.align = true;
    // The whole fill is compared, so scale, offset, dither and align are pinned too, although no
    // row sets them.
    EXPECT_EQ(fill_of(l), Fill(want)) << row.name << ": " << to_string(fill_of(l));
  }
  // A style or reverse of another type is refused.
  for (const auto& [params, error] : std::vector<std::pair<json::Value, std::string>>{
           {obj({{"style", 2}}), "`style`: invalid type: integer `2`, expected a string"},
           {obj({{"angle", "45"}}), "`angle`: invalid type: string \"45\", expected f64"},
           {obj({{"reverse", 1}}), "`reverse`: invalid type: integer `1`, expected a boolean"}}) {
    Session s;
    open(s, Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8));
    auto r = s.dispatch("layer.newFillLayer.gradient", params, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "invalid parameters for `layer.newFillLayer.gradient`: " + error);
    // The refusal must come before the layer is made, otherwise an empty document would be left
    // with one.
    EXPECT_TRUE(doc(s).layers.empty());
  }
}

TEST(MergeCmdsTest, GradientStyleNames) {
  using effects::GradientStyle;
  // Upper and lower case are treated alike, but the name must match as a whole: a trailing space,
  // a missing letter or an extra one gives linear. The accented text is split in two because the
  // "d" that follows is itself a hex digit and would be read as part of the escape.
  const std::pair<std::string_view, GradientStyle> rows[] = {
      {"radial", GradientStyle::Radial},
      {"RaDiAl", GradientStyle::Radial},
      {"angle", GradientStyle::Angle},
      {"ANGLE", GradientStyle::Angle},
      {"reflected", GradientStyle::Reflected},
      {"Diamond", GradientStyle::Diamond},
      {"linear", GradientStyle::Linear},
      {"", GradientStyle::Linear},
      {"radial ", GradientStyle::Linear},
      {"radia", GradientStyle::Linear},
      {"diamonds", GradientStyle::Linear},
      {"r\xc3\xa1"
       "dial",
       GradientStyle::Linear},
  };
  for (const auto& [text, want] : rows)
    EXPECT_EQ(layer_style::gradient_style(text), want) << "\"" << text << "\"";
}

TEST(MergeCmdsTest, FillLayersAreNamedAndPlacedAboveTheActiveLayer) {
  Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("a", kRgba8));
  // A pixel layer holds the name, not a fill layer: the numbering goes by the names in use,
  // whatever kind of layer has them.
  d.layers.push_back(Layer::raster("Color Fill 1", kRgba8));  // taken: the next is 2
  Layer g = Layer::create("G", LayerContent(LayerContent::Group{}));
  g.content.get<LayerContent::Group>().children.push_back(Layer::raster("x", kRgba8));
  g.content.get<LayerContent::Group>().children.push_back(Layer::raster("y", kRgba8));
  d.layers.push_back(std::move(g));
  Session s;
  // "a" is the lowest layer, so the new layer must go in between and not on top of the list.
  open(s, std::move(d), "a");

  run_one_step(s, "layer.newFillLayer.solidColor", json::Value(), "New Color Fill Layer");
  EXPECT_EQ(names(doc(s).layers),
            (std::vector<std::string>{"a", "Color Fill 2", "Color Fill 1", "G"}));
  EXPECT_EQ(s.active_state()->active_layer, id_of(doc(s), "Color Fill 2"));
  EXPECT_EQ(s.active_state()->selected, std::vector<LayerId>{id_of(doc(s), "Color Fill 2")});

  // Inside a group, above the active child.
  s.active_state()->active_layer = id_of(doc(s), "x");
  run_one_step(s, "layer.newFillLayer.gradient", json::Value(), "New Gradient Fill Layer");
  // The fill added before pushed the group up by one: the list is now "a", "Color Fill 2", "Color
  // Fill 1", "G", so the group is at index 3.
  const auto& kids = doc(s).layers[3].content.get<LayerContent::Group>().children;
  EXPECT_EQ(names(kids), (std::vector<std::string>{"x", "Gradient Fill 1", "y"}));
  EXPECT_EQ(s.active_state()->active_layer, kids[1].id);

  // The same name prefix counts layers anywhere in the tree.
  run_one_step(s, "layer.newFillLayer.gradient", json::Value(), "New Gradient Fill Layer");
  // "Gradient Fill 1" sits inside the group, and it still makes the next name number 2.
  EXPECT_EQ(s.active_state()->active_layer, id_of(doc(s), "Gradient Fill 2"));

  // Without an active layer: on top of the root list.
  s.active_state()->active_layer.reset();
  // The selection is emptied together with the active layer, so nothing is left that could tell
  // the command where to insert.
  s.active_state()->selected.clear();
  run_one_step(s, "layer.newFillLayer.solidColor", json::Value(), "New Color Fill Layer");
  // The last layer of the list is the topmost one. Numbers 1 and 2 are taken by now, which makes
  // this one 3.
  EXPECT_EQ(doc(s).layers.back().name, "Color Fill 3");
}

TEST(MergeCmdsTest, FillLayerMasks) {
  Path work;
  // Both paths are otherwise empty, so without this flag the test couldn't tell which of the two a
  // layer had been given.
  work.inverted = true;  // tells it apart from the saved path
  Path saved;
  Surface selection(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  // The edges at 3 are exclusive, so pixels 1 and 2 are selected in each direction. Of the two
  // pixels read below, (0, 0) is outside and (1, 1) inside.
  selection.fill_rect(Rect{1, 1, 3, 3}, std::vector<float>{1.0f});
  for (const char* id : {"layer.newFillLayer.solidColor", "layer.newFillLayer.gradient"}) {
    {  // No selection, no path: a reveal-all mask.
      Session s;
      open(s, Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8));
      ASSERT_TRUE(s.dispatch(id, json::Value(), false)) << id;
      const Layer& l = doc(s).layers.at(0);
      ASSERT_TRUE(l.mask) << id;
      // Without a selection the layer still gets a mask, one that shows everything, so there is
      // something to paint on at once.
      EXPECT_EQ(*l.mask, LayerMask::reveal_all()) << id;
      EXPECT_FALSE(l.vector_mask) << id;
    }
    {  // The selection becomes the layer mask.
      Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
      d.selection = selection;
      Session s;
      open(s, std::move(d));
      // A null path counts as no path at all, so the selection is used.
      ASSERT_TRUE(s.dispatch(id, obj({{"path", nullptr}}), false)) << id;
      const Layer& l = doc(s).layers.at(0);
      ASSERT_TRUE(l.mask) << id;
      EXPECT_EQ(l.mask->surface, selection) << id;
      EXPECT_EQ(l.mask->value(0, 0), 0.0f) << id;
      EXPECT_EQ(l.mask->value(1, 1), 1.0f) << id;
    }
    {  // A path becomes the vector mask.
      Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
      d.work_path = work;
      d.paths.push_back(NamedPath{"Outline", saved, nullptr});
      // The selection is set here as well, to show that a path takes precedence: the layer gets a
      // vector mask and no layer mask.
      d.selection = selection;
      Session s;
      open(s, std::move(d));
      // The word for the work path is accepted in capitals too, whereas "Outline" below is looked
      // up among the saved paths.
      ASSERT_TRUE(s.dispatch(id, obj({{"path", "WORK"}}), false)) << id;
      ASSERT_TRUE(doc(s).layers.at(0).vector_mask) << id;
      EXPECT_EQ(doc(s).layers.at(0).vector_mask->path, work) << id;
      EXPECT_FALSE(doc(s).layers.at(0).mask) << id;
      ASSERT_TRUE(s.dispatch(id, obj({{"path", "Outline"}}), false)) << id;
      ASSERT_TRUE(doc(s).layers.at(1).vector_mask) << id;
      // The second fill layer was placed above the first, which is active after its creation, so
      // it is found at index 1.
      EXPECT_EQ(doc(s).layers.at(1).vector_mask->path, saved) << id;
    }
    {  // Paths that are not there.
      Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
      d.layers.push_back(Layer::raster("a", kRgba8));
      Session s;
      open(s, std::move(d));
      // Asking for a path that isn't there must be refused. Falling back to the selection or to an
      // empty mask would give a layer the user didn't ask for.
      expect_refused(s, id, obj({{"path", "work"}}),
                     EngineError::invalid_params(id, "no work path"));
      expect_refused(s, id, obj({{"path", "Outline"}}),
                     EngineError::invalid_params(id, "no path named \"Outline\""));
      EXPECT_EQ(EngineError::invalid_params(id, "no work path").message(),
                "invalid parameters for `" + std::string(id) + "`: no work path");
    }
  }
}

// ---- Adjustment Properties ------------------------------------------------------------

adjust::Adjustment brightened() {
  // Both values differ from the defaults, so a reset and a kept setting can be told apart.
  adjust::BrightnessContrast bc;
  bc.brightness = 40.0f;
  bc.contrast = -10.0f;
  return adjust::Adjustment(bc);
}

Layer adjustment_layer(const char* name, adjust::Adjustment a) {
  return Layer::create(name, LayerContent(std::move(a)));
}

const adjust::Adjustment& adjustment_of(const Layer& l) {
  return l.content.get<adjust::Adjustment>();
}

TEST(MergeCmdsTest, SetAdjustmentResetsOrKeepsTheSettings) {
  struct Row {
    const char* name;
    bool with_layer_key;
    json::Object extra;
    bool resets;
  };
  // What decides is whether a key of the adjustment's own is present. Without one, the settings go
  // back to the defaults of the kind; with one, they start from the current settings. Keys used
  // for routing don't count as own keys.
  const Row rows[] = {
      {"only the layer: the kind's defaults", true, {}, true},
      {"routing keys only",
       true,
       {{"coalesce", "k"}, {"channel", 1}, {"targetChannel", 0}, {"__kind", "levels"}},
       true},
      {"no params at all: the active layer, reset", false, {}, true},
      // A key of the kind's own starts from the current settings: the brightness given
      // is the current one, and the contrast the key leaves alone stays -10.
      {"a value key keeps the current settings as the base", true, {{"brightness", 40}}, false},
  };
  for (const Row& row : rows) {
    Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(Layer::raster("pixels", kRgba8));
    d.layers.push_back(adjustment_layer("adj", brightened()));
    Session s;
    open(s, std::move(d), "adj");
    const LayerId adj = id_of(doc(s), "adj");
    json::Object params = row.extra;
    // The id is known only after the document was opened, so the key is added here and not in the
    // table.
    if (row.with_layer_key) params.emplace("layer", id_json(adj));
    // The row without any parameters sends null, not an empty object, to cover a command called
    // with nothing at all. In the last row the brightness given equals the current one, and
    // run_one_step accepts it if no step is recorded.
    const json::Value r =
        run_one_step(s, "layer.setAdjustment",
                     row.extra.empty() && !row.with_layer_key ? json::Value() : json::Value(params),
                     "Modify Adjustment");
    EXPECT_EQ(r, json::Value()) << row.name;
    const adjust::Adjustment want =
        row.resets ? adjust::Adjustment(adjust::BrightnessContrast{}) : brightened();
    EXPECT_EQ(adjustment_of(*doc(s).layer(adj)), want) << row.name;
    EXPECT_EQ(s.active_state()->active_layer, adj) << row.name;
  }
}

TEST(MergeCmdsTest, SetAdjustmentKeepsTheKindOfEveryKind) {
  // A wrong kind name would give settings of another kind.
  for (std::string_view kind : adjust_params::kKindIds) {
    // A kind without defaults would mean that the list of names and the settings behind them don't
    // agree, so the test stops there.
    const auto defaults = adjust_params::defaults_of(kind);
    ASSERT_TRUE(defaults) << kind;
    Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(adjustment_layer("adj", *defaults));
    Session s;
    open(s, std::move(d));
    // The layer already has the default settings, so resetting it must give the same adjustment
    // again. Any difference comes from picking the wrong kind.
    run_one_step(s, "layer.setAdjustment", json::Value(), "Modify Adjustment");
    // Checked apart from the full comparison below, so that a failure says whether the kind or
    // just a value is wrong.
    EXPECT_EQ(adjustment_of(doc(s).layers[0]).kind(), defaults->kind()) << kind;
    EXPECT_EQ(adjustment_of(doc(s).layers[0]), *defaults) << kind;
  }
}

TEST(MergeCmdsTest, SetAdjustmentLeavesTheActiveLayer) {
  Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(adjustment_layer("adj", brightened()));
  d.layers.push_back(Layer::raster("top", kRgba8));
  Session s;
  open(s, std::move(d), "top");
  const LayerId adj = id_of(doc(s), "adj");
  // The adjustment layer is named by id while "top" is active. The edit must reach the named layer
  // and leave active layer and selection where they were.
  run_one_step(s, "layer.setAdjustment", obj({{"layer", id_json(adj)}}), "Modify Adjustment");
  EXPECT_EQ(adjustment_of(*doc(s).layer(adj)), adjust::Adjustment(adjust::BrightnessContrast{}));
  EXPECT_EQ(s.active_state()->active_layer, id_of(doc(s), "top"));
  EXPECT_EQ(s.active_state()->selected, std::vector<LayerId>{id_of(doc(s), "top")});
}

TEST(MergeCmdsTest, SetAdjustmentRefusals) {
  Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("pixels", kRgba8));
  d.layers.push_back(Layer::create("fill", LayerContent(Fill(Fill::Solid{rgb(1, 0, 0)}))));
  // Stands for an adjustment the program can't interpret and only carries along. It is an
  // adjustment layer, so it needs a refusal with its own message.
  d.layers.push_back(
      adjustment_layer("imported", adjust::Adjustment(adjust::Unsupported{"xyzw", {1, 2}})));
  d.layers.push_back(Layer::create("G", LayerContent(LayerContent::Group{})));
  Session s;
  open(s, std::move(d), "pixels");
  const Document& now = doc(s);
  const EngineError not_adjustment = EngineError::failed("not an adjustment layer");
  // Without a layer key the active layer is the target, and here that is a pixel layer.
  expect_refused(s, "layer.setAdjustment", json::Value(), not_adjustment, "the active pixel layer");
  expect_refused(s, "layer.setAdjustment", obj({{"layer", id_json(id_of(now, "fill"))}}),
                 not_adjustment, "a fill layer");
  expect_refused(s, "layer.setAdjustment", obj({{"layer", id_json(id_of(now, "G"))}}),
                 not_adjustment, "a group");
  expect_refused(s, "layer.setAdjustment", obj({{"layer", id_json(id_of(now, "imported"))}}),
                 EngineError::failed("this adjustment can't be edited (kept as imported)"),
                 "an adjustment kept as imported");
  // A value key would normally start from the current settings, but there are none to edit here,
  // so the answer must be the same as without the key.
  expect_refused(s, "layer.setAdjustment",
                 obj({{"layer", id_json(id_of(now, "imported"))}, {"brightness", 3}}),
                 EngineError::failed("this adjustment can't be edited (kept as imported)"),
                 "kept as imported, with a value key");
  expect_refused(s, "layer.setAdjustment", obj({{"layer", 999999999}}),
                 EngineError::no_such_layer(LayerId{999999999}), "a missing layer");
}

TEST(MergeCmdsTest, UserKeys) {
  struct Row {
    const char* name;
    json::Value params;
    json::Value want;
  };
  // The names are compared exactly: "Layer" and "layers" are kept while "layer" is dropped. Keys
  // starting with two underscores are dropped, even the bare "__", but "_x" and "x__" stay.
  // Parameters that aren't an object give an empty object.
  const Row rows[] = {
      {"null", json::Value(), obj({})},
      {"not an object", json::Value(json::Array{1, 2}), obj({})},
      {"routing keys dropped",
       obj({{"layer", 3},
            {"channel", 0},
            {"coalesce", "k"},
            {"targetChannel", 1},
            {"__kind", "levels"},
            {"__", 1},
            {"gamma", 1.5}}),
       obj({{"gamma", 1.5}})},
      {"similar names kept", obj({{"Layer", 1}, {"_x", 2}, {"layers", 3}, {"x__", 4}}),
       obj({{"Layer", 1}, {"_x", 2}, {"layers", 3}, {"x__", 4}})},
      {"values copied as they are", obj({{"curve", json::Array{obj({{"a", nullptr}})}}}),
       obj({{"curve", json::Array{obj({{"a", nullptr}})}}})},
  };
  for (const Row& row : rows) EXPECT_EQ(adjust_params::user_keys(row.params), row.want) << row.name;
}

// ---- ImageMagick as the oracle of Normal compositing at 100 % --------------------------

constexpr const char* kConvert = "/usr/local/bin/convert";

// The path of the program comes first in the argument list, and only exit status 0 counts as
// success.
bool run_convert(const std::vector<std::string>& args) {
  std::vector<std::string> argv{kConvert};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::run_tool(argv).status == 0;
}

void write_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  // Binary mode matters because the bytes are raw pixels: a value that happens to be a line end
  // must not be translated.
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // The empty braces stand for the end-of-stream iterator. If the file can't be opened the result
  // is empty, which the size check in expect_rgba_near then reports.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Random RGBA with every kind of alpha: transparent, opaque and in between.
std::vector<std::uint8_t> random_rgba(std::mt19937& rng, std::size_t pixels) {
  // A plain random alpha would rarely be exactly 0 or 255. Drawing a kind first makes about a
  // quarter of the pixels transparent, a quarter opaque and the rest arbitrary.
  std::uniform_int_distribution<int> byte(0, 255), kind(0, 3);
  std::vector<std::uint8_t> out(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < 3; ++c) out[i * 4 + c] = static_cast<std::uint8_t>(byte(rng));
    const int k = kind(rng);
    out[i * 4 + 3] = static_cast<std::uint8_t>(k == 0 ? 0 : k == 1 ? 255 : byte(rng));
  }
  return out;
}

// Compares two RGBA buffers within one level per channel; colours of pixels that are
// transparent in both are not compared. Reports the first few differences.
void expect_rgba_near(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want,
                      std::int32_t w, const char* what) {
  // The sizes must match before the loop, which reads both buffers with the same index.
  ASSERT_EQ(got.size(), want.size()) << what;
  int reported = 0, bad = 0;
  // Byte i belongs to pixel i / 4: with a width of 300, i = 1204 is pixel 301, reported as (1, 1).
  for (std::size_t i = 0; i < got.size(); i += 4) {
    const bool clear = got[i + 3] == 0 && want[i + 3] == 0;
    // Where both pixels are transparent the loop starts at the alpha channel and so skips the
    // colours. If only one of them is transparent all four channels are compared.
    for (std::size_t c = clear ? 3 : 0; c < 4; ++c) {
      if (std::abs(int(got[i + c]) - int(want[i + c])) <= 1) continue;
      ++bad;
      // At most five differences are printed, since a wrong formula could spoil tens of thousands
      // of pixels. All of them are still counted for the check at the end.
      if (reported++ < 5)
        ADD_FAILURE() << what << ": pixel (" << (i / 4) % w << ", " << (i / 4) / w << ") channel "
                      << c << ": got " << int(got[i + c]) << ", ImageMagick " << int(want[i + c]);
    }
  }
  EXPECT_EQ(bad, 0) << what;
}

bool have_convert() {
  // Asks not only whether the program is there but also whether it may be executed.
  return access(kConvert, X_OK) == 0;
}

// Sizes that cross tile boundaries in both directions.
constexpr std::int32_t kOracleW = 300, kOracleH = 270;

TEST(MergeCmdsOracle, MergeDownAgreesWithImageMagickOver) {
  if (!have_convert()) BREVANTO_TOOL_MISSING() << kConvert << " (ImageMagick) is not installed";
  TempDir dir;
  // With an empty path the file names below would be relative, and the raw files would be written
  // to the current directory.
  ASSERT_FALSE(dir.path.empty());
  // A fixed seed gives the same picture on each run, so a failure can be repeated.
  std::mt19937 rng(20240601);
  // Widened before multiplying; 300 x 270 makes 81000 pixels, or 324000 bytes in each file.
  const std::size_t n = std::size_t{kOracleW} * kOracleH;
  const auto lower = random_rgba(rng, n), upper = random_rgba(rng, n);
  write_file(dir.path / "lower.raw", lower);
  write_file(dir.path / "upper.raw", upper);
  // Raw RGBA files have no header, so ImageMagick has to be told the width and height.
  const std::string size = std::to_string(kOracleW) + "x" + std::to_string(kOracleH);
  // The first image is the one underneath and the second is drawn over it. Swapping them would
  // compare the merge with the layers in the wrong order.
  ASSERT_TRUE(
      run_convert({"-size", size, "-depth", "8", "rgba:" + (dir.path / "lower.raw").string(),
                   "rgba:" + (dir.path / "upper.raw").string(), "-compose", "over", "-composite",
                   "-depth", "8", "rgba:" + (dir.path / "out.raw").string()}));
  const auto want = read_file(dir.path / "out.raw");

  const Rect all{0, 0, kOracleW, kOracleH};
  Document d = Document::create("d", kOracleW, kOracleH, ColorMode::Rgb, SampleType::U8);
  // The layers are built from the same buffers that were written to the files, so both sides start
  // from identical bytes.
  d.layers.push_back(
      Layer::create("lower", LayerContent(Surface::from_interleaved(kRgba8, all, lower))));
  d.layers.push_back(
      Layer::create("upper", LayerContent(Surface::from_interleaved(kRgba8, all, upper))));
  Session s;
  open(s, std::move(d));
  ASSERT_TRUE(s.dispatch("layer.mergeDown", json::Value(), false));
  ASSERT_EQ(doc(s).layers.size(), 1u);
  expect_rgba_near(doc(s).layers[0].content.get<LayerContent::Raster>().to_interleaved(all), want,
                   kOracleW, "Merge Down");
}

TEST(MergeCmdsOracle, FlattenAgreesWithImageMagickFlattenOnWhite) {
  if (!have_convert()) BREVANTO_TOOL_MISSING() << kConvert << " (ImageMagick) is not installed";
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  std::mt19937 rng(77);
  const std::size_t n = std::size_t{kOracleW} * kOracleH;
  const Rect all{0, 0, kOracleW, kOracleH};
  const std::string size = std::to_string(kOracleW) + "x" + std::to_string(kOracleH);
  // Size and depth are settings for the images read after them, so they have to stand before the
  // file names.
  std::vector<std::string> args{"-size", size, "-depth", "8"};
  Document d = Document::create("d", kOracleW, kOracleH, ColorMode::Rgb, SampleType::U8);
  // Each picture goes to the command line and to the document in the same turn. ImageMagick stacks
  // its images in the order given and the document from the bottom up, so the first is the lowest
  // in both.
  for (int i = 0; i < 3; ++i) {
    const auto px = random_rgba(rng, n);
    const auto file = dir.path / ("layer" + std::to_string(i) + ".raw");
    write_file(file, px);
    args.push_back("rgba:" + file.string());
    d.layers.push_back(Layer::create("l" + std::to_string(i),
                                     LayerContent(Surface::from_interleaved(kRgba8, all, px))));
  }
  // The background colour is a setting that -flatten reads, so it must come before it; the depth
  // after it applies to the file written.
  for (const char* a : {"-background", "white", "-flatten", "-depth", "8"}) args.push_back(a);
  args.push_back("rgba:" + (dir.path / "out.raw").string());
  ASSERT_TRUE(run_convert(args));
  const auto want = read_file(dir.path / "out.raw");

  Session s;
  open(s, std::move(d));
  ASSERT_TRUE(s.dispatch("layer.flattenImage", json::Value(), false));
  ASSERT_EQ(doc(s).layers.size(), 1u);
  // Over white each pixel ends up opaque in the expected picture, so no colours are left out of
  // this comparison.
  expect_rgba_near(doc(s).layers[0].content.get<LayerContent::Raster>().to_interleaved(all), want,
                   kOracleW, "Flatten Image");
}

}  // namespace merge_cmds_test
}  // namespace brevanto
