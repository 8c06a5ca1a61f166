// Session and document inspection reports: exact JSON for a session and for a document
// holding every layer kind, the conditional layer keys, and the long version text.
#include "engine/inspect/inspect.hpp"

#include <gtest/gtest.h>

#include "deep_chain.hpp"

#include "base/testing/scale.hpp"

#include <string>

#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/video.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/inspect/build_info.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "engine/commands/symmetry/symmetry_cmds.hpp"

namespace brevanto {

namespace inspect_test {

// Builds sessions, documents and layers in memory, turns them into JSON through the inspect
// functions and compares the result with literal strings, so a changed key, key order or number
// format fails a test. The `at` helper takes one key out of a report and `text` prints it, which
// lets the tests check large reports piece by piece. Tests about revisions, history or the active
// layer add a document to a Session and inspect its entry in `docs`, while tests about one layer
// call `layer_sel` with the layer and a set of selected ids.
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// The compact form has no spaces and keeps integers and floating values apart: a width prints as
// 30, a colour part as 1.0. Expected strings must follow the same rule.
std::string text(const json::Value& v) { return json::write_compact(v); }

// A missing key records a failure but does not stop the test. The caller then gets a null value,
// so a check for "null" would match its text as well, and only the failure recorded here tells an
// absent key from a null one. The result refers into `v`, which must outlive it.
const json::Value& at(const json::Value& v, std::string_view key) {
  const json::Value* f = v.find(key);
  EXPECT_NE(f, nullptr) << key;
  // Static, because the function returns a reference to it.
  static const json::Value kNull;
  return f ? *f : kNull;
}

TEST(InspectTest, EmptySessionReportsDefaultsAndNoDocuments) {
  Session s;
  EXPECT_EQ(text(inspect::session(s)),
            R"({"active":null,"background":[1.0,1.0,1.0,1.0],"documents":[],"foreground":[0.0,0.0,0.0,1.0]})");
}

TEST(InspectTest, SessionDocumentEntriesTrackRevisionDirtyAndPath) {
  Session s;
  Document d = Document::create("One", 30, 20, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("a", kRgba8));
  s.add_document(d);
  s.add_document(Document::create("Two", 5, 6, ColorMode::Grayscale, SampleType::U16),
                 std::string("/tmp/two.qvelt"));
  // The edit below lands on the active document, so the choice comes first. Only "One" moves on to
  // revision 2, and "Two" stays at 1.
  s.set_active(0);
  ASSERT_TRUE(s.edit("Rename", [](Document& c, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    c.layers[0].name = "b";
    return 0;
  }));
  // "One" was added without a path, so its path is null, and the single edit made it dirty. "Two"
  // is unedited and stays clean.
  EXPECT_EQ(text(inspect::session(s)),
            R"({"active":0,"background":[1.0,1.0,1.0,1.0],"documents":[)"
            R"({"dirty":true,"height":20,"index":0,"name":"One","path":null,"revision":2,"width":30},)"
            R"({"dirty":false,"height":6,"index":1,"name":"Two","path":"/tmp/two.qvelt","revision":1,"width":5}],)"
            R"("foreground":[0.0,0.0,0.0,1.0]})");
  s.docs[0].saved_revision = s.docs[0].revision;  // what a save records
  // The dirty state follows from the two revisions: once both are 2 the report says false, with no
  // other step.
  EXPECT_EQ(at(at(inspect::session(s), "documents").if_array()->at(0), "dirty"), json::Value(false));
}

TEST(InspectTest, DocumentReportHoldsItsTwentySixKeysInOrder) {
  Session s;
  Document d = Document::create("Doc", 40, 30, ColorMode::Rgb, SampleType::U8);
  Layer px = Layer::raster("Pixels", kRgba8);
  // Rect takes left, top, right and bottom, while the report gives x, y, width and height. Here 5
  // - (-3) = 8 and 4 - 2 = 2, so the layer's bounds read [-3,2,8,2]. The negative left edge is
  // kept, not cut at the canvas.
  px.content.get<Surface>().fill_rect(Rect{-3, 2, 5, 4}, std::array<float, 4>{1, 0, 0, 1});
  // The float nearest to 0.3 is widened to double for the report, which is why the expected text
  // reads 0.30000001192092896.
  px.opacity = 0.3f;
  d.layers.push_back(px);
  d.selection = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  // Edges again: 11 - 1 = 10 wide and 22 - 2 = 20 high, reported as [1,2,10,20].
  d.selection->fill_rect(Rect{1, 2, 11, 22}, std::array<float, 1>{1});
  d.layer_comps.push_back(comps::LayerComp{7, "Comp", "", false, false, false, {}});
  d.last_applied_comp = 7;
  // The report shows the rate 24.0, the duration 100 and the current frame 3. The closing 0 and
  // 100 have no key in it.
  d.timeline = video::Timeline{24.0f, 100, 3, 0, 100};
  d.measurement.scale = MeasurementScale{10.0, 2.5, "cm"};
  s.add_document(d);
  const json::Value r = inspect::document(s.docs[0]);
  const json::Object& o = *r.if_object();
  std::string keys;
  // Joins the keys in the object's own order and puts a comma after each one, so the expected text
  // ends in a comma too.
  for (const auto& [k, v] : o) keys += k + ",";
  EXPECT_EQ(keys,
            "activeLayer,canRedo,canUndo,channels,depth,hasSelection,height,history,"
            "isolatedLayers,lastAppliedComp,layerComps,layerMaskView,layers,measurement,mode,"
            "name,notes,quickMask,resolution,revision,selectedLayers,selectionBounds,symmetry,"
            "timeline,variables,width,");
  EXPECT_EQ(text(at(r, "selectionBounds")), "[1,2,10,20]");
  EXPECT_EQ(text(at(r, "mode")), R"("Rgb")");
  EXPECT_EQ(text(at(r, "depth")), "8");
  EXPECT_EQ(text(at(r, "resolution")), "72.0");
  EXPECT_EQ(text(at(r, "history")), R"(["Open"])");
  EXPECT_EQ(text(at(r, "layerComps")), R"([{"id":7,"name":"Comp"}])");
  EXPECT_EQ(text(at(r, "lastAppliedComp")), "7");
  EXPECT_EQ(text(at(r, "timeline")), R"({"current":3,"duration":100,"fps":24.0})");
  EXPECT_EQ(text(at(r, "measurement")),
            R"({"count":0,"countGroups":0,"ruler":null,"scale":"10 pixels = 2.5000 cm"})");
  // Document keys without a value are still present as null, unlike the conditional layer keys,
  // which are left out.
  EXPECT_EQ(text(at(r, "variables")), "null");
  EXPECT_EQ(text(at(r, "symmetry")), "null");
  EXPECT_EQ(text(at(r, "channels")),
            R"({"alpha":[],"colors":[{"name":"Red","visible":true},{"name":"Green","visible":true},)"
            R"({"name":"Blue","visible":true}],"composite":"RGB","compositeVisible":true,)"
            R"("layerMaskView":null,"quickMask":null,"target":{"kind":"composite"}})");
  // The id is not known in advance, so it is spliced into the expected text. This works because
  // copying the layer into the document, and the document into the session, keeps the id.
  const std::string id = std::to_string(px.id.value);
  // Nothing above selects the layer, yet it reports as selected: adding the document leaves its
  // only layer active.
  EXPECT_EQ(text(at(r, "layers")),
            R"([{"blend":"Normal","bounds":[-3,2,8,2],"clipped":false,"fill":1.0,"hasMask":false,)"
            R"("hasVectorMask":false,"id":)" + id +
                R"(,"kind":"Pixel","labelColor":"none","linkGroup":null,"name":"Pixels",)"
                R"("opacity":0.30000001192092896,"selected":true,"vectorMaskEnabled":null,"visible":true}])");
}

TEST(InspectTest, EveryLayerKindReportsItsKindAndItsOwnKeys) {
  Document d = Document::create("Kinds", 16, 16, ColorMode::Rgb, SampleType::U8);
  Layer group = Layer::create("Group", LayerContent::Group{});
  // A reference into the group's content. All changes through it must come before the group is
  // pushed into the document, since the push stores a copy.
  auto& g = group.content.get<LayerContent::Group>();
  g.expanded = true;
  g.children.push_back(Layer::raster("Bottom", kRgba8));
  // The layer is named "Levels" but holds an Invert, so the check on "adjustment" shows that the
  // value comes from the content and not from the name.
  g.children.push_back(Layer::create("Levels", adjust::Adjustment(adjust::Invert{})));
  Layer inner = Layer::create("Inner", LayerContent::Group{});
  inner.content.get<LayerContent::Group>().children.push_back(Layer::raster("Deep", kRgba8));
  g.children.push_back(inner);
  g.artboard = comps::Artboard{Rect{0, 0, 8, 4}, comps::ArtboardBackground{comps::ArtboardBackground::Black{}}, ""};
  d.layers.push_back(group);
  d.layers.push_back(Layer::create("Fill", Fill{}));
  TextLayer t;
  t.text = "Hi";
  t.font_family = "Sans";
  t.size_pt = 0.3f;
  d.layers.push_back(Layer::create("Text", t));
  d.layers.push_back(Layer::create("Shape", ShapeLayer{}));
  SmartObject so;
  so.source = SmartSource(SmartLinked{"/x.png"});
  SmartFilter f;
  f.command = "filter.blur.gaussian";
  f.params = json::Object{{"radius", 2}};
  f.blend = BlendMode::LinearDodge;
  so.smart_filters.push_back(f);
  // The switch for the whole filter list is separate from each filter's own flag: the report says
  // smartFiltersEnabled false while the filter still has visible true.
  so.filters_enabled = false;
  d.layers.push_back(Layer::create("Smart", so));

  const json::Value grp = inspect::layer_sel(d.layers[0], {});
  EXPECT_EQ(text(at(grp, "kind")), R"("Group")");
  // A group reports no bounds even though it has children, while an empty pixel layer reports four
  // zeros.
  EXPECT_EQ(text(at(grp, "bounds")), "null");
  EXPECT_EQ(text(at(grp, "expanded")), "true");
  EXPECT_EQ(text(at(grp, "artboard")), R"({"background":"black","preset":"","rect":[0,0,8,4]})");
  const json::Array& kids = *at(grp, "children").if_array();
  ASSERT_EQ(kids.size(), 3u);  // topmost first
  // Children are stored from the bottom up and reported in reverse: Bottom, Levels, Inner come out
  // as Inner, Levels, Bottom.
  EXPECT_EQ(text(at(kids[0], "name")), R"("Inner")");
  EXPECT_EQ(text(at(at(kids[0], "children").if_array()->at(0), "name")), R"("Deep")");
  EXPECT_EQ(text(at(kids[1], "kind")), R"("Adjustment")");
  EXPECT_EQ(text(at(kids[1], "adjustment")), R"("Invert")");
  EXPECT_EQ(text(at(kids[2], "bounds")), "[0,0,0,0]");  // an empty pixel layer

  const json::Value fill = inspect::layer_sel(d.layers[1], {});
  EXPECT_EQ(text(at(fill, "kind")), R"("Fill")");
  EXPECT_EQ(text(at(fill, "bounds")), "null");
  // These are the same fifteen keys as in the pixel layer's full text in the test above. A new
  // common key changes both places.
  EXPECT_EQ(fill.if_object()->size(), 15u);  // the common keys only

  const json::Value txt = inspect::layer_sel(d.layers[2], {});
  EXPECT_EQ(text(at(txt, "kind")), R"("Type")");
  EXPECT_EQ(text(at(txt, "text")), R"({"font":"Sans","sizePt":0.30000001192092896,"text":"Hi"})");
  EXPECT_EQ(text(at(inspect::layer_sel(d.layers[3], {}), "kind")), R"("Shape")");

  // Whether a layer is selected depends on the id set passed in, not on the layer. The earlier
  // calls pass an empty set.
  const json::Value smart = inspect::layer_sel(d.layers[4], {d.layers[4].id});
  EXPECT_EQ(text(at(smart, "kind")), R"("Smart Object")");
  EXPECT_EQ(text(at(smart, "selected")), "true");
  EXPECT_EQ(text(at(smart, "smartFiltersEnabled")), "false");
  EXPECT_EQ(text(at(smart, "smartSource")), R"({"kind":"linked","path":"/x.png"})");
  // The delimiter j is needed because the blend name "Linear Dodge (Add)" ends in a parenthesis
  // and a quote, which would close a plain raw string early.
  EXPECT_EQ(text(at(smart, "smartFilters")),
            R"j([{"blend":"Linear Dodge (Add)","command":"filter.blur.gaussian","opacity":1.0,)j"
            R"j("params":{"radius":2},"visible":true}])j");
}

TEST(InspectTest, ConditionalKeysAppearOnlyWhenSettingsDifferFromDefaults) {
  Layer l = Layer::raster("L", kRgba8);
  const json::Value plain = inspect::layer_sel(l, {});
  for (const char* k : {"channels", "advancedBlending", "blendIf", "effects", "video"})
    EXPECT_EQ(plain.find(k), nullptr) << k;

  l.advanced.transparencyShapes = false;
  // Bit n switches off channel n, so 0b010 turns only the second of the four entries false.
  l.excluded_channels = 0b010;
  l.blend_if.ranges.resize(3);
  // The first index is the channel and the second picks the side, where 1 is the underlying layer.
  // Its report lists the black pair, then the white pair: [0,0,200,255]. Channels 0 and 2 keep
  // their defaults and are left out.
  l.blend_if.ranges[1][1].white = {200, 255};
  effects::Stroke stroke;
  stroke.common.enabled = true;
  l.effects->items.push_back(effects::Effect(stroke));
  l.effects->items.push_back(effects::Effect(effects::BevelEmboss{}));
  // Turning the list off does not hide its items or change their flags: the stroke still reports
  // true, and the bevel keeps its default of false.
  l.effects->enabled = false;
  const json::Value r = inspect::layer_sel(l, {});
  EXPECT_EQ(text(at(r, "channels")), "[true,false,true,true]");
  // One changed setting is enough to bring out the whole block, with the five untouched values
  // beside it.
  EXPECT_EQ(text(at(r, "advancedBlending")),
            R"({"blendClipped":true,"blendInterior":false,"knockout":"none",)"
            R"("layerMaskHidesEffects":false,"transparencyShapes":false,"vectorMaskHidesEffects":false})");
  EXPECT_EQ(text(at(r, "blendIf")),
            R"([{"channel":1,"thisLayer":[0,0,255,255],"underlying":[0,0,200,255]}])");
  EXPECT_EQ(text(at(r, "effects")),
            R"({"enabled":false,"items":[{"enabled":true,"kind":"Stroke"},{"enabled":false,"kind":"Bevel & Emboss"}]})");
}

TEST(InspectTest, SelectedIsTheActiveLayerAloneWhenItIsNotAmongTheSelection) {
  Session s;
  Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("a", kRgba8));
  d.layers.push_back(Layer::raster("b", kRgba8));
  s.add_document(d);
  // Set on the session's entry after the document was added. The ids from `d` still fit because
  // the copy keeps them.
  s.docs[0].selected = {d.layers[1].id};
  s.docs[0].active_layer = d.layers[0].id;
  const json::Value r = inspect::document(s.docs[0]);
  // The active layer "a" is not in the selection {b}, so the report drops that selection and names
  // "a" alone.
  EXPECT_EQ(text(at(r, "selectedLayers")), "[" + std::to_string(d.layers[0].id.value) + "]");
  const json::Array& layers = *at(r, "layers").if_array();
  EXPECT_EQ(text(at(layers[0], "selected")), "false");  // "b", topmost
  EXPECT_EQ(text(at(layers[1], "selected")), "true");
}

// The revision is cut to nine characters, and a shorter one such as "abc" stays whole. White space
// is trimmed from both parts, and a part that is then empty is left out together with its comma.
// With neither left, the text says "dev build". The date is not checked for form, so "d" passes
// through.
TEST(InspectTest, LongVersionCombinesRevisionAndDate) {
  struct Case {
    const char* date;
    const char* revision;
    const char* want;
  };
  const Case cases[] = {
      {"2026-10-11", "0123456789abcdef0123456789abcdef01234567", "0.7.0 (012345678, 2026-10-11)"},
      {"", "0123456789abcdef", "0.7.0 (012345678)"},
      {" 2026-10-11\n", "", "0.7.0 (2026-10-11)"},
      {"", "", "0.7.0 (dev build)"},
      {"  ", " \n", "0.7.0 (dev build)"},
      {"d", "abc", "0.7.0 (abc, d)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(build_info::long_version_of("0.7.0", c.date, c.revision), c.want);
  // The real date and revision differ from build to build, so only the start of the text is fixed.
  EXPECT_TRUE(build_info::long_version().starts_with("0.7.0 ("));
}

using deep_chain_util::deep_chain;
using deep_chain_util::innermost;

TEST(InspectTest, DeeplyNestedGroupsAreReportedWithoutRecursion) {
  const std::size_t depth = testing::scaled(8000, 2000);
  Session s;
  Document d = Document::create("d", 10, 10, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(deep_chain(depth));
  s.add_document(d);
  const json::Value r = inspect::document(s.docs[0]);
  const json::Value* at_layer = &at(r, "layers").if_array()->front();
  std::size_t groups = 0;
  // Walks down with a loop, so the test needs no recursion either. The pixel layer at the bottom
  // has no "children" key, which ends the walk.
  while (const json::Value* children = at_layer->find("children")) {
    ++groups;
    // Must stop the test here, because front() on an empty array is undefined.
    ASSERT_EQ(children->if_array()->size(), 1u);
    at_layer = &children->if_array()->front();
  }
  EXPECT_EQ(groups, depth);
  EXPECT_EQ(text(at(*at_layer, "kind")), R"("Pixel")");
  EXPECT_EQ(text(at(*at_layer, "bounds")), "[1,2,1,1]");
}

TEST(InspectTest, NotesAndSymmetryAreReported) {
  Session s;
  Document d = Document::create("d", 10, 10, ColorMode::Rgb, SampleType::U8);
  Note note;
  note.author = "Ann";
  note.text = "fix the sky";
  note.position = Point{3.5, 4.0};
  d.notes.push_back(note);
  // A note with nothing set is still listed, with empty strings and a position of zero. Notes keep
  // the order in which they were added, unlike layers.
  d.notes.push_back(Note{});
  s.add_document(d);
  EXPECT_EQ(text(at(inspect::document(s.docs[0]), "notes")),
            R"([{"author":"Ann","position":[3.5,4.0],"text":"fix the sky"},)"
            R"({"author":"","position":[0.0,0.0],"text":""}])");
  // With symmetry on, the report holds the symmetry's own description.
  paint::symmetry::PresetSymmetry preset;
  // The mode is left at its default, which the report names "vertical".
  preset.center = {5.0, 2.5};
  preset.rotation = 30.0;
  // Symmetry belongs to the session's entry and not to the document, so it is set after the
  // document has been added.
  s.docs[0].symmetry.emplace(PaintingSymmetry{preset});
  EXPECT_EQ(text(at(inspect::document(s.docs[0]), "symmetry")),
            R"({"center":[5.0,2.5],"mode":"vertical","rotation":30.0})");
  s.docs[0].symmetry.reset();
  EXPECT_EQ(text(at(inspect::document(s.docs[0]), "symmetry")), "null");
}

}  // namespace inspect_test
}  // namespace brevanto
