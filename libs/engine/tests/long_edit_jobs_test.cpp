// The long edits run as edit jobs: Image Size ("image.imageSize"), the arbitrary canvas
// rotation ("image.rotation.arbitrary"), Lens Correction ("filter.lensCorrection"), the
// drawn render filters (Flame, Tree, Picture Frame), Stamp Visible, Free Transform
// ("edit.transform"), Warp ("edit.transform.warp"), Fill ("edit.fill" and its keys), the
// tone commands ("image.adjustments.<kind>", Desaturate), Perspective Crop
// ("image.perspectiveCrop"), Stamp Down / Stamp Layers ("layer.stampDown"), Auto-Blend
// Layers ("edit.autoBlendLayers"), the quarter turns and flips of the canvas
// ("image.imageRotation.*"), Stroke ("edit.stroke"), Apply Image ("image.applyImage") and
// Calculations ("image.calculations") into a channel or the selection, Trim ("image.trim"),
// the colour mode conversions ("image.mode.grayscale|rgb|cmyk|lab"), Indexed Color
// ("image.mode.indexedColor"), the bit depths ("image.mode.bits8|16|32"), Merge Down,
// Merge Visible, Merge Layers (Merge Down's work with one layer selected), Flatten Image,
// Convert to Profile, Bitmap, the conversions into and out of Multichannel, Calculations
// into a new document, Select › Modify ("select.modify.border|smooth|expand|contract|feather"),
// Grow and Similar ("select.grow", "select.similar"), Load Selection ("select.loadSelection"),
// Color Range ("select.colorRange"), Save Selection ("select.saveSelection"), Focus Area
// ("select.focusArea"), Select Subject ("select.subject") and the transforms and warps of
// Transform Selection ("select.transformSelection") other than a move, Crop ("image.crop" without a turn), Canvas Size
// ("image.canvasSize"), Content-Aware Scale ("edit.contentAwareScale"), Convert to Smart
// Object, Image › Duplicate, Rasterize › Layer Style of pixel layers
// ("layer.rasterize.layerStyle"), Rasterize › Smart Object ("layer.rasterize.smartObject"),
// Clear ("edit.clear"), Layer via Copy / Cut and Paste / Paste in Place of pixels, Cut, Copy
// and Copy Merged of a million pixels or more (the copies fill the clipboard and make no
// step), Auto Tone, Auto Contrast and Auto Color, Content-Aware Fill's fill and write, Fade,
// Clear of a targeted alpha channel, the Quick Mask or one colour channel, Define Pattern,
// Copy and Cut of a targeted channel of a million pixels or more, and a paste into a colour
// channel, a layer mask, an alpha channel or the Quick Mask (Paste, and Paste Into and
// Paste Outside into such a plane), and Paste Into and Paste Outside onto pixels. In the
// background each answers at once with a pending job whose end gives the answer, pixels,
// colour samplers and one step the inline run gives; a cancelled job, before it starts or while it runs, leaves the
// document as it was; a refusal answers before any job starts.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/content_select/smartselect_cmds.hpp"
#include "engine/commands/image/image_cmds.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/commands/params/warp_params.hpp"
#include "engine/commands/transform/transform_cmds.hpp"
#include "engine/commands/warp/warp_cmds.hpp"
#include "engine/editing/clip.hpp"
#include "algo/lens/lens.hpp"
#include "algo/render_generators/composite.hpp"
#include "algo/transform/warp.hpp"
#include "compose/flatten/flatten.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace long_edit_jobs_test {

using edit_checks::parsed;
using edit_checks::refused;

constexpr std::int32_t kW = 90, kH = 60;

Surface picture(const Rect& r, const PixelFormat& format, float phase) {
  Surface s(format);
  const std::size_t c = format.channels();
  std::vector<float> px;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      px.insert(px.end(), {0.5f + 0.4f * std::sin(x * 0.21f + phase), 0.5f + 0.4f * std::cos(y * 0.17f),
                           (x + y) % 7 / 7.0f});
      if (c == 4) px.push_back(0.25f + 0.75f * ((x * 3 + y) % 5) / 4.0f);
    }
  s.write_region(r, px);
  return s;
}

// A Background, a half-transparent layer over part of the canvas, an alpha channel, a
// selection and two colour samplers; `tweak` may change the layers first.
void add_doc(Session& s, const std::function<void(Layer& background, Layer& top)>& tweak = {}) {
  Document d = Document::create("long", kW, kH, ColorMode::Rgb, SampleType::U8);
  Layer bg = Layer::raster("Background", PixelFormat{ColorMode::Rgb, SampleType::U8, false});
  bg.locks.position = true;
  bg.content.get<Surface>() = picture(Rect{0, 0, kW, kH}, bg.content.get<Surface>().format, 0.0f);
  Layer top = Layer::raster("Top", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  top.content.get<Surface>() = picture(Rect{10, 5, 70, 50}, top.content.get<Surface>().format, 1.0f);
  const LayerId top_id = top.id;
  if (tweak) tweak(bg, top);
  d.layers.push_back(std::move(bg));
  d.layers.push_back(std::move(top));
  AlphaChannel ch;
  ch.name = "Alpha 1";
  ch.surface.fill_rect(Rect{20, 10, 60, 40}, std::vector<float>{1.0f});
  d.channels.push_back(std::move(ch));
  Surface selection(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  selection.fill_rect(Rect{5, 5, 40, 30}, std::vector<float>{1.0f});
  d.selection = std::move(selection);
  s.add_document(std::move(d));
  DocState& st = *s.active_state();
  st.active_layer = top_id;
  st.selected = {top_id};
  st.samplers = {{12.5, 7.5}, {80.0, 55.0}};
}

struct Case {
  std::string_view id, params, label;
};

const Case kCases[] = {
    {"image.imageSize", R"({"width":135,"resample":"bicubic"})", "Image Size"},
    {"image.imageSize", R"({"width":40,"height":50,"resample":"bilinear","resolution":150})", "Image Size"},
    {"image.imageSize", R"({"resolution":200,"resample":"none"})", "Image Size"},
    {"image.rotation.arbitrary", R"({"angle":30,"direction":"cw"})", "Rotate Canvas"},
    {"image.rotation.arbitrary", R"({"angle":12.5,"direction":"ccw","interpolation":"bilinear"})", "Rotate Canvas"},
    {"filter.lensCorrection", R"({"distortion":25,"vignetteAmount":-40,"edge":"transparency"})", "Lens Correction"},
    {"filter.lensCorrection", R"({"profile":"generic","focalLength":24,"angle":3,"edge":"black"})", "Lens Correction"},
    {"filter.render.flame", R"({"flameType": "multipleFlamesAlongPath", "interval": 25})", "Flame\u2026"},
    {"filter.render.tree", R"({"baseTreeType": "oak", "leavesColor": "orange"})", "Tree\u2026"},
    {"filter.render.pictureFrame", R"({"frame": "VineWithFlowers", "leafColor": "#00FF00"})", "Picture Frame\u2026"},
    {"edit.transform", R"({"rect":[10,5,70,50],"quad":[[14,6],[76,9],[70,57],[6,49]]})", "Free Transform"},
    {"edit.transform", R"({"matrix":[0.8,0.3,-0.3,0.8,12,-4],"interpolation":"bilinear"})", "Free Transform"},
    {"edit.transform", R"({"target":{"channel":0},"matrix":[1.2,0,0,0.9,-3,2]})", "Free Transform"},
    {"edit.transform.warp", R"({"style":"arc","bend":40})", "Warp"},
    {"edit.transform.warp", R"({"rect":[0,0,90,60],"style":"twist","bend":-30,"interpolation":"nearest"})", "Warp"},
    {"edit.fill", R"({"contents":"color","color":[0.2,0.6,0.9,1],"mode":"multiply","opacity":70})", "Fill"},
    {"edit.fill", R"({"contents":"contentAware","seed":3})", "Fill"},
    {"edit.fill", R"({"contents":"history","target":{"channel":0}})", "Fill"},
    {"edit.fillBackgroundPreserve", "{}", "Fill"},
    {"image.adjustments.levels", R"({"inBlack":60.0,"gamma":1.6,"outWhite":220.0})", "Levels"},
    {"image.adjustments.curves", R"({"points":[[0,20],[128,160],[255,240]]})", "Curves"},
    {"image.adjustments.hueSaturation", R"({"hue":120.0,"lightness":-20.0})", "Hue/Saturation"},
    {"image.adjustments.levels", R"({"target":{"channel":0},"inBlack":40.0,"outWhite":200.0})", "Levels"},
    {"image.adjustments.desaturate", "{}", "Desaturate"},
    {"image.perspectiveCrop", R"({"corners":[[8,4],[80,9],[84,55],[3,50]]})", "Perspective Crop"},
    {"image.perspectiveCrop", R"({"corners":[[0,0],[90,0],[70,60],[20,60]],"width":50,"resolution":144})",
     "Perspective Crop"},
    {"layer.stampDown", "{}", "Stamp Down"},
    {"image.imageRotation.90cw", "{}", "Rotate Canvas"},
    {"image.imageRotation.90ccw", "{}", "Rotate Canvas"},
    {"image.imageRotation.180", "{}", "Rotate Canvas"},
    {"image.imageRotation.flipCanvasHorizontal", "{}", "Flip Canvas Horizontal"},
    {"image.imageRotation.flipCanvasVertical", "{}", "Flip Canvas Vertical"},
    {"edit.stroke", R"({"width":4,"location":"outside","color":"#336699"})", "Stroke"},
    {"edit.stroke", R"({"width":7,"location":"inside","mode":"multiply","opacity":60,"preserveTransparency":true})",
     "Stroke"},
    {"image.applyImage", R"({"blending":"screen","opacity":70})", "Apply Image"},
    {"image.applyImage", R"({"sourceChannel":"Alpha 1","sourceInvert":true,"blending":"multiply","maskChannel":"red"})",
     "Apply Image"},
    {"image.applyImage", R"({"target":{"channel":0},"blending":"screen","opacity":50})", "Apply Image"},
    {"image.calculations", R"({"source1Channel":"red","source2Channel":"Alpha 1","blending":"difference"})",
     "Calculations"},
    {"image.calculations", R"({"blending":"add","scale":2,"offset":10,"result":"selection"})", "Calculations"},
    {"image.trim", R"({"basedOn":"topLeft"})", "Trim"},
    {"image.trim", R"({"basedOn":"bottomRight","top":false,"left":false})", "Trim"},
    {"image.mode.grayscale", "{}", "Mode Change"},
    {"image.mode.lab", R"({"intent":"perceptual"})", "Mode Change"},
    {"image.mode.cmyk", "{}", "Mode Change"},
    {"image.mode.bits16", "{}", "Bit Depth"},
    {"image.mode.bits32", "{}", "Bit Depth"},
    {"layer.mergeDown", "{}", "Merge Down"},
    {"layer.mergeLayers", "{}", "Merge Down"},
    {"edit.convertToProfile", R"({"profile":"display-p3"})", "Convert to Profile"},
    {"edit.convertToProfile", R"({"profile":"lab-d50","intent":"perceptual","bpc":false})", "Convert to Profile"},
    {"image.mode.multichannel", "{}", "Multichannel"},
    // Select › Modify, Grow and Similar.
    {"select.modify.border", R"({"radius":4})", "Border Selection"},
    {"select.modify.smooth", R"({"radius":3})", "Smooth Selection"},
    {"select.modify.expand", R"({"radius":6})", "Expand Selection"},
    {"select.modify.contract", R"({"radius":5,"applyAtCanvasBounds":true})", "Contract Selection"},
    {"select.modify.feather", R"({"radius":2.5})", "Feather Selection"},
    {"select.grow", R"({"tolerance":40})", "Grow"},
    {"select.similar", R"({"tolerance":24,"sampleAllLayers":true})", "Similar"},
    // The canvas cuts and moves, and Content-Aware Scale with its write-back.
    {"image.crop", R"({"x":10,"y":8,"width":50,"height":30})", "Crop"},
    {"image.crop", "{}", "Crop"},
    {"image.crop", R"({"x":-6,"y":4,"width":80,"height":60,"targetWidth":40,"targetHeight":25,"resolution":150})",
     "Crop"},
    {"image.canvasSize", R"({"width":120,"height":80,"anchor":"bottomRight","extensionColor":"#336699"})", "Canvas Size"},
    {"image.canvasSize", R"({"width":-20,"height":10,"relative":true,"extensionColor":"transparent"})", "Canvas Size"},
    {"edit.contentAwareScale", R"({"width":24})", "Content-Aware Scale"},
    {"edit.contentAwareScale", R"({"scaleY":80,"amount":50,"protect":"Alpha 1"})", "Content-Aware Scale"},
    // Clear of the layer's pixels under the selection.
    {"edit.clear", "{}", "Clear"},
    // Load Selection (its source read from any open document's snapshot) and Color Range.
    {"select.loadSelection", R"({"channel":"Alpha 1","operation":"add"})", "Load Selection"},
    {"select.loadSelection", R"({"channel":"transparency","invert":true,"operation":"intersect"})",
     "Load Transparency"},
    {"select.colorRange", R"({"select":"reds","mode":"add"})", "Color Range"},
    {"select.colorRange", R"({"select":"midtones","fuzziness":40,"invert":true})", "Color Range"},
    {"select.colorRange", R"({"points":[[30,20]],"subtractPoints":[[12,40]],"fuzziness":60})", "Color Range"},
    {"select.colorRange", R"({"select":"outOfGamut","sampleAllLayers":true,"mode":"subtract"})", "Color Range"},
    // Auto Tone, Auto Contrast and Auto Color, and Content-Aware Fill with its write into
    // the layer.
    {"image.autoTone", "{}", "Auto Tone"},
    {"image.autoContrast", "{}", "Auto Contrast"},
    {"image.autoColor", "{}", "Auto Color"},
    {"edit.contentAwareFill", R"({"seed":3})", "Content-Aware Fill"},
    {"edit.contentAwareFill", R"({"sampling":"rectangular","margin":8,"colorAdaptation":"high"})",
     "Content-Aware Fill"},
    {"edit.deleteAndFillSelection", "{}", "Delete and Fill Selection"},
    // Save Selection into a new or an existing channel, Focus Area, and Transform Selection's
    // transforms other than a move or a warp (the transform tool's commit).
    {"select.saveSelection", "{}", "Save Selection"},
    {"select.saveSelection", R"({"channel":"Alpha 1","operation":"subtract","name":"Kept"})", "Save Selection"},
    {"select.saveSelection", R"({"channel":0,"operation":"intersect"})", "Save Selection"},
    {"select.focusArea", R"({"range":0.7,"noise":0.1})", "Focus Area"},
    {"select.focusArea", R"({"sampleAllLayers":false,"mode":"add"})", "Focus Area"},
    {"select.transformSelection", R"({"rect":[5,5,40,30],"quad":[[7,4],[44,9],[38,36],[3,28]]})",
     "Transform Selection"},
    {"select.transformSelection", R"({"scaleX":80,"rotate":15,"interpolation":"bicubic"})", "Transform Selection"},
    // Transform Selection's warps: a named style, and the transform tool's custom mesh over
    // a frame of its own.
    {"select.transformSelection", R"({"style":"arc","bend":30})", "Transform Selection"},
    {"select.transformSelection",
     R"({"rect":[5,5,40,30],"interpolation":"bicubic","warp":{"style":"custom","bounds":[5,5,40,30],)"
     R"("mesh":{"points":[[5,5],[18,2],[28,4],[40,5],[4,12],[20,14],[31,11],[43,13],[6,21],[17,19],[29,23],)"
     R"([41,20],[5,30],[16,33],[27,31],[40,30]],"us":[0,1],"vs":[0,1]}}})",
     "Transform Selection"},
};

// The answer without the time the run took, which differs from run to run.
json::Value timeless(json::Value v) {
  if (json::Object* o = v.if_object()) o->erase("ms");
  return v;
}

TEST(LongEditJobs, TheBackgroundRunGivesTheInlineAnswerPixelsSamplersAndStep) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::string(c.params));
    const json::Value params = parsed(c.params);
    Session s;
    add_doc(s);
    const auto samplers = s.active_state()->samplers;
    const json::Value inline_answer = edit_checks::edited(s, c.id, params, c.label);
    const std::shared_ptr<const Document> inline_doc = s.active_state()->doc;
    const auto inline_samplers = s.active_state()->samplers;
    const std::vector<std::string> inline_history = s.active_state()->history.entries();
    if (inline_doc->width != std::uint32_t{kW} || inline_doc->height != std::uint32_t{kH})
      EXPECT_NE(inline_samplers, samplers) << "the samplers follow the canvas";
    ASSERT_TRUE(s.undo());
    s.active_state()->samplers = samplers;
    auto started = s.dispatch(c.id, params, true);
    ASSERT_TRUE(started) << started.error().message();
    ASSERT_TRUE(started->pending) << "no job was started";
    ASSERT_EQ(s.jobs->running.size(), 1u);
    // Nothing is applied before the job ends.
    EXPECT_EQ(s.active_state()->samplers, samplers);
    auto done = s.wait_job(*started->pending);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(timeless(*done), timeless(inline_answer));
    EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *inline_doc));
    EXPECT_EQ(s.active_state()->samplers, inline_samplers);
    EXPECT_EQ(s.active_state()->history.entries(), inline_history);
    EXPECT_EQ(s.active_state()->history.current_label, c.label);
  }
}

TEST(LongEditJobs, ACancelledJobChangesNothing) {
  std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  cases.push_back({"layer.stampVisible", "{}", "Stamp Visible"});
  cases.push_back({"image.mode.indexedColor", R"({"palette":"adaptive","colors":16,"dither":"diffusion"})", "Indexed Color"});
  cases.push_back({"layer.smartObjects.convertToSmartObject", "{}", "Convert to Smart Object"});
  cases.push_back({"filter.convertForSmartFilters", "{}", "Convert to Smart Object"});
  cases.push_back({"image.duplicate", "{}", ""});
  cases.push_back({"image.duplicate", R"({"mergedOnly":true,"name":"flat"})", ""});
  cases.push_back({"select.subject", "{}", "Select Subject"});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::string(c.params));
    const json::Value params = parsed(c.params);
    Session s;
    add_doc(s);
    const auto samplers = s.active_state()->samplers;
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    // Cancelled before the work starts, run inline.
    const JobCtx cancelled;
    cancelled.cancel();
    s.jobs->ctx = cancelled;
    EXPECT_EQ(refused(s, c.id, params), "cancelled");
    s.jobs->ctx.reset();
    EXPECT_EQ(s.active_state()->samplers, samplers);
    // Cancelled while its job runs: its result is dropped when it comes.
    edit_checks::expect_cancelled_while_running(s, c.id, params, before);
    EXPECT_EQ(s.active_state()->samplers, samplers);
    // No sampler transform is left behind for the next edit.
    EXPECT_FALSE(s.sampler_transform);
  }
}

// The Layer › Layer Mask and Layer › Matting edits of the active layer's pixels, on a
// document whose top layer has a feathered mask: in the background each gives the inline
// run's answer, document and step; cancelled before it starts or while it runs it leaves
// the document as it was; a locked layer is refused before any job starts.
TEST(LongEditJobs, TheMaskAndMattingEditsInTheBackgroundGiveTheInlineResult) {
  const auto masked = [](Layer&, Layer& top) {
    LayerMask mask = LayerMask::reveal_all();
    mask.surface.fill_rect(Rect{20, 10, 50, 40}, std::vector<float>{0.3f});
    mask.feather = 2.0f;
    top.mask = std::move(mask);
  };
  const Case cases[] = {
      {"layer.layerMask.apply", "{}", "Apply Layer Mask"},
      {"layer.layerMask.fromTransparency", "{}", "From Transparency"},
      {"layer.matting.defringe", R"({"width":3})", "Defringe"},
      {"layer.matting.removeBlackMatte", "{}", "Remove Black Matte"},
      {"layer.matting.removeWhiteMatte", "{}", "Remove White Matte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::string(c.params));
    const json::Value params = parsed(c.params);
    Session s;
    add_doc(s, masked);
    const json::Value inline_answer = edit_checks::edited(s, c.id, params, c.label);
    const std::shared_ptr<const Document> inline_doc = s.active_state()->doc;
    const std::vector<std::string> inline_history = s.active_state()->history.entries();
    ASSERT_TRUE(s.undo());
    auto started = s.dispatch(c.id, params, true);
    ASSERT_TRUE(started) << started.error().message();
    ASSERT_TRUE(started->pending) << "no job was started";
    auto done = s.wait_job(*started->pending);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(timeless(*done), timeless(inline_answer));
    EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *inline_doc));
    EXPECT_EQ(s.active_state()->history.entries(), inline_history);
    EXPECT_EQ(s.active_state()->history.current_label, c.label);
    // Cancelled before the work starts, run inline, and while its job runs.
    Session fresh;
    add_doc(fresh, masked);
    const edit_checks::Snapshot before = edit_checks::snapshot(fresh);
    const JobCtx cancelled;
    cancelled.cancel();
    fresh.jobs->ctx = cancelled;
    EXPECT_EQ(refused(fresh, c.id, params), "cancelled");
    fresh.jobs->ctx.reset();
    edit_checks::expect_unchanged(fresh, before);
    edit_checks::expect_cancelled_while_running(fresh, c.id, params, before);
    // A layer locked against painting is refused at once, with the inline run's text.
    Session locked;
    add_doc(locked, [&](Layer& bg, Layer& top) {
      masked(bg, top);
      top.locks.pixels = true;
    });
    const std::string inline_text = refused(locked, c.id, params);
    EXPECT_NE(inline_text.find("locked"), std::string::npos) << inline_text;
    auto refused_now = locked.dispatch(c.id, params, true);
    ASSERT_FALSE(refused_now);
    EXPECT_EQ(refused_now.error().message(), inline_text);
    EXPECT_TRUE(locked.jobs->running.empty());
  }
}

// Stamp Visible makes a new layer (a new id each run): the background run's stamp has the
// inline stamp's pixels, name and place, is the active and only selected layer, and the
// step is the same.
TEST(LongEditJobs, StampVisibleInTheBackgroundMakesTheInlineStamp) {
  Session s;
  add_doc(s);
  const json::Value inline_answer = edit_checks::edited(s, "layer.stampVisible", parsed("{}"), "Stamp Visible");
  const std::shared_ptr<const Document> inline_doc = s.active_state()->doc;
  const std::vector<std::string> inline_history = s.active_state()->history.entries();
  ASSERT_TRUE(s.undo());
  auto started = s.dispatch("layer.stampVisible", parsed("{}"), true);
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_TRUE(started->pending);
  auto done = s.wait_job(*started->pending);
  ASSERT_TRUE(done) << done.error().message();
  const DocState& st = *s.active_state();
  const Document& got = *st.doc;
  ASSERT_EQ(got.layers.size(), inline_doc->layers.size());
  ASSERT_EQ(got.layers.size(), 3u);
  const Layer& stamp = got.layers.back();
  const Layer& want = inline_doc->layers.back();
  EXPECT_EQ(stamp.name, want.name);
  ASSERT_NE(stamp.surface(), nullptr);
  EXPECT_TRUE(*stamp.surface() == *want.surface());
  EXPECT_EQ(*done, json::Value(json::Object{{"layer", json::Value(stamp.id.value)}}));
  EXPECT_NE(inline_answer, json::Value());
  EXPECT_EQ(st.active_layer, std::optional<LayerId>(stamp.id));
  EXPECT_EQ(st.selected, std::vector<LayerId>{stamp.id});
  EXPECT_EQ(st.history.entries(), inline_history);
  // A document with nothing shown is refused before a job starts.
  Session hidden;
  add_doc(hidden, [](Layer& bg, Layer& top) { bg.visible = top.visible = false; });
  auto refused_now = hidden.dispatch("layer.stampVisible", parsed("{}"), true);
  ASSERT_FALSE(refused_now);
  EXPECT_EQ(refused_now.error().message(), "there are no visible layers to stamp");
  EXPECT_TRUE(hidden.jobs->running.empty());
}

// Stamp Layers of two selected layers makes the stamp (a new layer above the upper one) in
// the background as inline, the only selected layer after; a cancel while it runs changes
// nothing; all selected layers hidden is refused before a job starts.
TEST(LongEditJobs, StampLayersInTheBackgroundMakesTheInlineStamp) {
  const auto both = [](Session& s) {
    DocState& st = *s.active_state();
    st.selected = {st.doc->layers[0].id, st.doc->layers[1].id};
  };
  Session s;
  add_doc(s);
  both(s);
  const json::Value inline_answer = edit_checks::edited(s, "layer.stampDown", parsed("{}"), "Stamp Layers");
  const std::shared_ptr<const Document> inline_doc = s.active_state()->doc;
  const std::vector<std::string> inline_history = s.active_state()->history.entries();
  ASSERT_TRUE(s.undo());
  both(s);
  auto started = s.dispatch("layer.stampDown", parsed("{}"), true);
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_TRUE(started->pending);
  auto done = s.wait_job(*started->pending);
  ASSERT_TRUE(done) << done.error().message();
  const DocState& st = *s.active_state();
  ASSERT_EQ(st.doc->layers.size(), 3u);
  ASSERT_EQ(inline_doc->layers.size(), 3u);
  const Layer& stamp = st.doc->layers.back();
  EXPECT_EQ(stamp.name, inline_doc->layers.back().name);
  ASSERT_NE(stamp.surface(), nullptr);
  EXPECT_TRUE(*stamp.surface() == *inline_doc->layers.back().surface());
  EXPECT_EQ(*done, json::Value(json::Object{{"layer", json::Value(stamp.id.value)}}));
  EXPECT_NE(inline_answer, json::Value());
  EXPECT_EQ(st.selected, std::vector<LayerId>{stamp.id});
  EXPECT_EQ(st.history.entries(), inline_history);
  // Cancelled while it runs: nothing changes.
  ASSERT_TRUE(s.undo());
  both(s);
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  auto cancelled = s.dispatch("layer.stampDown", parsed("{}"), true);
  ASSERT_TRUE(cancelled && cancelled->pending);
  EXPECT_TRUE(s.cancel_job(*cancelled->pending));
  EXPECT_FALSE(s.wait_job(*cancelled->pending));
  (void)s.poll_jobs();
  edit_checks::expect_unchanged(s, before);
  // Hidden layers are refused at once, as inline.
  Session hidden;
  add_doc(hidden, [](Layer& bg, Layer& top) { bg.visible = top.visible = false; });
  both(hidden);
  auto refused_now = hidden.dispatch("layer.stampDown", parsed("{}"), true);
  ASSERT_FALSE(refused_now);
  EXPECT_EQ(refused_now.error().message(), "the selected layers are all hidden");
  EXPECT_TRUE(hidden.jobs->running.empty());
}

// Auto-Blend Layers of the two selected pixel layers, by either method, gives in the
// background the inline run's document, answer and step, the blended layer then the only
// selected one; a cancel while it runs changes nothing.
TEST(LongEditJobs, AutoBlendInTheBackgroundGivesTheInlineResult) {
  const auto both = [](Session& s) {
    DocState& st = *s.active_state();
    st.selected = {st.doc->layers[0].id, st.doc->layers[1].id};
  };
  // Both layers with transparency: the blend takes layers of one pixel format.
  const auto with_alpha = [](Layer& bg, Layer&) {
    bg.content.get<Surface>() = picture(Rect{0, 0, 60, 45}, PixelFormat{ColorMode::Rgb, SampleType::U8, true}, 0.0f);
  };
  for (const char* params : {R"({"method":"stack"})", R"({"method":"panorama","seamlessTones":false})"}) {
    SCOPED_TRACE(params);
    Session s;
    add_doc(s, with_alpha);
    both(s);
    const json::Value inline_answer = edit_checks::edited(s, "edit.autoBlendLayers", parsed(params), "Auto-Blend Layers");
    const std::shared_ptr<const Document> inline_doc = s.active_state()->doc;
    const std::vector<LayerId> inline_selected = s.active_state()->selected;
    ASSERT_TRUE(s.undo());
    both(s);
    auto started = s.dispatch("edit.autoBlendLayers", parsed(params), true);
    ASSERT_TRUE(started) << started.error().message();
    ASSERT_TRUE(started->pending);
    auto done = s.wait_job(*started->pending);
    ASSERT_TRUE(done) << done.error().message();
    const DocState& st = *s.active_state();
    ASSERT_EQ(st.doc->layers.size(), inline_doc->layers.size());
    for (std::size_t i = 0; i < st.doc->layers.size(); ++i) {
      EXPECT_EQ(st.doc->layers[i].mask, inline_doc->layers[i].mask) << i;
      ASSERT_NE(st.doc->layers[i].surface(), nullptr);
      EXPECT_TRUE(*st.doc->layers[i].surface() == *inline_doc->layers[i].surface()) << i;
    }
    EXPECT_EQ(st.history.current_label, "Auto-Blend Layers");
    EXPECT_EQ(st.selected.size(), inline_selected.size());
    if (done->find("blended") != nullptr && !done->find("blended")->is_null())
      EXPECT_EQ(st.selected, std::vector<LayerId>{st.doc->layers.back().id});
    EXPECT_EQ(*done->find("method"), *inline_answer.find("method"));
    EXPECT_EQ(*done->find("layers"), *inline_answer.find("layers"));
    ASSERT_TRUE(s.undo());
    both(s);
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    auto cancelled = s.dispatch("edit.autoBlendLayers", parsed(params), true);
    ASSERT_TRUE(cancelled && cancelled->pending);
    EXPECT_TRUE(s.cancel_job(*cancelled->pending));
    EXPECT_FALSE(s.wait_job(*cancelled->pending));
    (void)s.poll_jobs();
    edit_checks::expect_unchanged(s, before);
  }
}

// A crop with a turned frame turns the document first and cuts it at once: with background
// jobs allowed it gives the inline run's document and its one "Crop" step.
TEST(LongEditJobs, ATurnedCropTurnsAndCutsAtOnceWithBackgroundJobsAllowed) {
  const json::Value params = parsed(R"({"x":10,"y":8,"width":50,"height":30,"angle":12})");
  Session s;
  add_doc(s);
  const json::Value inline_answer = edit_checks::edited(s, "image.crop", params, "Crop");
  const std::shared_ptr<const Document> inline_doc = s.active_state()->doc;
  ASSERT_TRUE(s.undo());
  auto ran = s.dispatch("image.crop", params, true);
  ASSERT_TRUE(ran) << ran.error().message();
  json::Value answer = ran->value;
  if (ran->pending) {
    auto done = s.wait_job(*ran->pending);
    ASSERT_TRUE(done) << done.error().message();
    answer = *done;
  }
  EXPECT_EQ(answer, inline_answer);
  EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *inline_doc));
  EXPECT_EQ(s.active_state()->history.current_label, "Crop");
  EXPECT_TRUE(s.jobs->background == false) << "the session's own setting is left as it was";
}

// Refusals answer at once, in the background too, with the inline run's text and no job.
TEST(LongEditJobs, RefusalsAnswerBeforeAJobStarts) {
  const Case refusals[] = {
      {"image.imageSize", R"({"width":400000,"height":300000})", ""},
      {"image.imageSize", R"({"width":"wide"})", ""},
      {"image.rotation.arbitrary", R"({"angle":1e9})", ""},
      {"image.rotation.arbitrary", R"({"angle":10,"direction":"up"})", ""},
      {"filter.lensCorrection", R"({"layer":999999})", ""},
      {"filter.lensCorrection", R"({"edge":"bogus"})", ""},
      {"edit.transform", R"({"matrix":[4000,0,0,4000,0,0]})", ""},
      {"edit.transform", R"({"target":{"channel":0},"matrix":[4000,0,0,4000,0,0]})", ""},
      {"edit.transform", R"({"quad":[[1,1],[1,1],[1,1],[1,1]]})", ""},
      {"edit.transform.warp", R"({"rect":[5,5,5,9],"style":"arc"})", ""},
      {"edit.transform.warp", R"({"style":"sideways"})", ""},
      {"edit.fill", R"({"contents":"bogus"})", ""},
      {"edit.fill", R"({"contents":"contentAware","target":{"channel":0}})", ""},
      {"edit.fill", R"({"contents":"history","state":7})", ""},
      {"image.adjustments.levels", R"({"target":"mask"})", ""},
      {"image.adjustments.curves", R"({"target":{"channel":4}})", ""},
      {"image.perspectiveCrop", R"({"corners":[[0,0],[1,0],[1,1]]})", ""},
      {"image.perspectiveCrop", R"({"corners":[[0,0],[90,0],[90,60],[0,60]],"width":400000})", ""},
      {"select.modify.border", R"({"radius":300})", ""},
      {"select.modify.feather", R"({"radius":0})", ""},
      {"select.grow", R"({"tolerance":"all"})", ""},
      {"select.saveSelection", R"({"operation":"merge"})", ""},
      {"select.saveSelection", R"({"channel":"Nope","operation":"add"})", ""},
      {"select.saveSelection", R"({"document":4})", ""},
      {"select.transformSelection", R"({"quad":[[1,1],[1,1],[1,1],[1,1]]})", ""},
      {"select.transformSelection", R"({"matrix":[40000,0,0,40000,0,0]})", ""},
      {"select.transformSelection", R"({"style":"sideways"})", ""},
      {"select.transformSelection", R"({"warp":{"style":"custom","bounds":[5,5,40,30],"mesh":{"points":[[5,5]]}}})",
       ""},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(std::string(c.id) + " " + std::string(c.params));
    Session s;
    add_doc(s);
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    const std::string inline_text = refused(s, c.id, parsed(c.params));
    EXPECT_NE(inline_text, "ok");
    auto started = s.dispatch(c.id, parsed(c.params), true);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message(), inline_text);
    EXPECT_TRUE(s.jobs->running.empty());
    edit_checks::expect_unchanged(s, before);
  }
  // A generator drawing into a locked layer is refused at once, as inline.
  {
    Session locked;
    add_doc(locked, [](Layer&, Layer& top) { top.locks.pixels = true; });
    auto refused_now = locked.dispatch("filter.render.flame", parsed("{}"), true);
    ASSERT_FALSE(refused_now);
    EXPECT_EQ(refused_now.error().message(), refused(locked, "filter.render.flame", parsed("{}")));
    EXPECT_NE(refused_now.error().message().find("locked"), std::string::npos) << refused_now.error().message();
    EXPECT_TRUE(locked.jobs->running.empty());
  }
  // A transform or a warp of a locked layer, or of a group holding one, is refused at once,
  // as inline.
  const Case locked_cases[] = {
      {"edit.transform", R"({"matrix":[0.5,0,0,0.5,3,3]})", ""},
      {"edit.transform.warp", R"({"style":"flag","bend":20})", ""},
  };
  for (const Case& c : locked_cases) {
    SCOPED_TRACE(c.id);
    Session locked;
    add_doc(locked, [](Layer&, Layer& top) { top.locks.position = true; });
    auto refused_now = locked.dispatch(c.id, parsed(c.params), true);
    ASSERT_FALSE(refused_now);
    EXPECT_EQ(refused_now.error().message(), refused(locked, c.id, parsed(c.params)));
    EXPECT_EQ(refused_now.error().message(), "layer \"Top\" is locked");
    EXPECT_TRUE(locked.jobs->running.empty());
  }
  // Clear and Layer via Cut of a locked layer, and Layer via Copy or Cut of a selection
  // lying wholly off the canvas, are refused at once, as inline; so are Cut of a locked
  // layer, Copy, Copy Merged and Cut of a selection off the canvas, and Copy and Cut of a
  // selection over none of the layer's pixels ("clear").
  const Case clip_refusals[] = {
      {"edit.clear", "{}", "locked"},
      {"layer.new.layerViaCut", "{}", "locked"},
      {"layer.new.layerViaCopy", "{}", "off"},
      {"layer.new.layerViaCut", "{}", "off"},
      {"edit.cut", "{}", "locked"},
      {"edit.copy", "{}", "off"},
      {"edit.copyMerged", "{}", "off"},
      {"edit.cut", "{}", "off"},
      {"edit.copy", "{}", "clear"},
      {"edit.cut", "{}", "clear"},
  };
  for (const Case& c : clip_refusals) {
    SCOPED_TRACE(std::string(c.id) + " " + std::string(c.label));
    Session refusing;
    const bool locked = c.label == "locked";
    add_doc(refusing, [locked](Layer&, Layer& top) { top.locks.pixels = locked; });
    if (!locked) {
      // Off the canvas, or on it below the top layer's pixels (10, 5, 70, 50).
      const Rect where = c.label == "off" ? Rect{kW + 10, 0, kW + 30, 20} : Rect{72, 52, 88, 58};
      Document moved = *refusing.active_state()->doc;
      Surface off(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
      off.fill_rect(where, std::vector<float>{1.0f});
      moved.selection = std::move(off);
      refusing.active_state()->doc = std::make_shared<const Document>(std::move(moved));
    }
    const edit_checks::Snapshot before = edit_checks::snapshot(refusing);
    auto refused_now = refusing.dispatch(c.id, parsed("{}"), true);
    ASSERT_FALSE(refused_now);
    EXPECT_EQ(refused_now.error().message(), refused(refusing, c.id, parsed("{}")));
    EXPECT_TRUE(refusing.jobs->running.empty());
    edit_checks::expect_unchanged(refusing, before);
  }
  // Stamp Down of a hidden layer is refused at once, as inline.
  {
    Session hidden;
    add_doc(hidden, [](Layer&, Layer& top) { top.visible = false; });
    auto refused_now = hidden.dispatch("layer.stampDown", parsed("{}"), true);
    ASSERT_FALSE(refused_now);
    EXPECT_EQ(refused_now.error().message(), refused(hidden, "layer.stampDown", parsed("{}")));
    EXPECT_EQ(refused_now.error().message(), "the layer is hidden");
    EXPECT_TRUE(hidden.jobs->running.empty());
  }
  // Merge Layers: of the bottom layer alone (Merge Down's refusal) and of two hidden
  // layers, refused at once, as inline.
  const std::pair<bool, std::string_view> merges[] = {{false, "no layer below to merge into"},
                                                      {true, "the selected layers are all hidden"}};
  for (const auto& [both, text] : merges) {
    SCOPED_TRACE(text);
    Session m;
    add_doc(m, [&](Layer& bg, Layer& top) { bg.visible = top.visible = !both; });
    DocState& st = *m.active_state();
    if (both) st.selected = {st.doc->layers[0].id, st.doc->layers[1].id};
    else st.active_layer = st.doc->layers[0].id, st.selected = {st.doc->layers[0].id};
    const edit_checks::Snapshot before = edit_checks::snapshot(m);
    EXPECT_EQ(refused(m, "layer.mergeLayers", parsed("{}")), text);
    auto refused_now = m.dispatch("layer.mergeLayers", parsed("{}"), true);
    ASSERT_FALSE(refused_now);
    EXPECT_EQ(refused_now.error().message(), text);
    EXPECT_TRUE(m.jobs->running.empty());
    edit_checks::expect_unchanged(m, before);
  }
  // A second long edit of a document a job is working on is refused at once.
  Session s;
  add_doc(s);
  auto first = s.dispatch("image.imageSize", parsed(R"({"width":180})"), true);
  ASSERT_TRUE(first && first->pending);
  for (const Case& c : kCases) {
    auto second = s.dispatch(c.id, parsed(c.params), true);
    EXPECT_FALSE(second) << c.id;
  }
  ASSERT_TRUE(s.wait_job(*first->pending));
  EXPECT_EQ(s.active_state()->doc->width, 180u);
}

// The resample looks at its interrupt before each layer surface and reports the share of
// them done; once interrupted it answers false.
TEST(LongEditJobs, TheResampleReportsProgressAndStopsWhenInterrupted) {
  Session s;
  add_doc(s);
  Document doc = *s.active_state()->doc;
  std::vector<float> seen;
  ASSERT_TRUE(image_cmds::resample_doc(doc, 45, 30, 2, nullptr, [] { return false; },
                                       [&](float f) { seen.push_back(f); }));
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 1.0f);
  EXPECT_EQ(doc.width, 45u);
  int asked = 0;
  Document other = *s.active_state()->doc;
  EXPECT_FALSE(image_cmds::resample_doc(other, 45, 30, 2, nullptr, [&] { return ++asked > 1; }, {}));
}

// A group of three pixel layers, the second holding the picture.
Layer group_of_three() {
  Layer g = Layer::create("G", LayerContent(LayerContent::Group{}));
  auto& children = g.content.get<LayerContent::Group>().children;
  for (int i = 0; i < 3; ++i) {
    Layer l = Layer::raster("L" + std::to_string(i), PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    l.content.get<Surface>() = picture(Rect{4 * i, 3, 60 + 4 * i, 50}, l.content.get<Surface>().format, float(i));
    children.push_back(std::move(l));
  }
  return g;
}

// An interrupt that asks to stop once `after` reports have come, and keeps them.
struct StopAfter {
  std::size_t after = 0;
  std::vector<float> seen;
  Interrupt interrupt() {
    return Interrupt{[this] { return seen.size() >= after; }, [this](float f) { seen.push_back(f); }};
  }
};

// Free Transform reads its interrupt before each layer surface of a group and reports the
// share of them done; the same walk with a cancel after the first layer stops there.
TEST(LongEditJobs, TheTransformWalkReportsEachLayerAndStopsWhenInterrupted) {
  const Homography h{{0.9, 0.1, 4.0, -0.1, 0.9, 6.0, 0.0, 0.0, 1.0}};
  const std::optional<Affine> affine = transform_cmds::affine_form(h);
  Layer whole = group_of_three();
  Layer plain = whole;
  StopAfter never_stop{1000, {}};
  ASSERT_TRUE(transform_cmds::transform_layer(nullptr, Locks{}, whole, h, affine, transform::Interp::Bicubic,
                                              never_stop.interrupt()));
  EXPECT_EQ(never_stop.seen, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
  // The interrupt changes no pixel.
  ASSERT_TRUE(transform_cmds::transform_layer(nullptr, Locks{}, plain, h, affine, transform::Interp::Bicubic));
  EXPECT_TRUE(whole == plain);
  Layer stopped = group_of_three();
  StopAfter stop{2, {}};
  auto r = transform_cmds::transform_layer(nullptr, Locks{}, stopped, h, affine, transform::Interp::Bicubic,
                                           stop.interrupt());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cancelled");
  EXPECT_EQ(stop.seen.size(), 2u);
}

// Warp reads its interrupt between the bands of a pixel surface: its reports rise to 1 over
// the walk, and a cancel at the first report ends the warp before the surface is done.
TEST(LongEditJobs, TheWarpReportsBandsAndStopsWhenInterrupted) {
  const std::array<double, 4> box{0, 0, 90, 60};
  auto w = warp_cmds::warp_from_params("edit.transform.warp", parsed(R"({"style":"wave","bend":35})"), box);
  ASSERT_TRUE(w) << w.error().message();
  const Rect rect{0, 0, 90, 60};
  Layer whole = group_of_three();
  Layer plain = whole;
  StopAfter never_stop{100000, {}};
  ASSERT_TRUE(warp_cmds::warp_layer(nullptr, Locks{}, whole, *w, rect, transform::Interp::Bicubic,
                                    never_stop.interrupt()));
  ASSERT_TRUE(warp_cmds::warp_layer(nullptr, Locks{}, plain, *w, rect, transform::Interp::Bicubic));
  EXPECT_TRUE(whole == plain) << "the banded warp gives the same pixels";
  ASSERT_FALSE(never_stop.seen.empty());
  EXPECT_TRUE(std::is_sorted(never_stop.seen.begin(), never_stop.seen.end()));
  EXPECT_EQ(never_stop.seen.back(), 1.0f);
  // More reports than layers: the bands of the surfaces report too.
  EXPECT_GT(never_stop.seen.size(), 4u);
  Layer stopped = group_of_three();
  StopAfter stop{1, {}};
  auto r = warp_cmds::warp_layer(nullptr, Locks{}, stopped, *w, rect, transform::Interp::Bicubic, stop.interrupt());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cancelled");
  EXPECT_LT(stop.seen.size(), never_stop.seen.size());
}

// Lens Correction reads its interrupt between runs of bands (one thread here, so a run is
// four bands and this picture takes several): the reports rise to 1, the pixels are the
// uninterrupted call's, and a cancel at the first report leaves the rest unrendered.
TEST(LongEditJobs, TheLensCorrectionReportsItsBandsAndStopsWhenInterrupted) {
  const Rect rect{0, 0, 300, 200};
  const Surface source = picture(rect, PixelFormat{ColorMode::Rgb, SampleType::U8, false}, 0.5f);
  lens::LensSettings settings;
  settings.distortion = 30;
  settings.vignette_amount = -20;
  settings.edge = lens::LensEdge::transparency();
  const Surface plain = lens::correct(source, rect, settings);
  tbb::task_arena(1).execute([&] {
    StopAfter never_stop{1000, {}};
    const Surface whole = lens::correct(source, rect, settings, never_stop.interrupt());
    EXPECT_TRUE(whole == plain) << "the interruptible run gives the same pixels";
    ASSERT_GE(never_stop.seen.size(), 2u);
    EXPECT_TRUE(std::is_sorted(never_stop.seen.begin(), never_stop.seen.end()));
    EXPECT_EQ(never_stop.seen.back(), 1.0f);
    StopAfter stop{1, {}};
    const Surface stopped = lens::correct(source, rect, settings, stop.interrupt());
    EXPECT_EQ(stop.seen.size(), 1u);
    EXPECT_FALSE(stopped == plain);
  });
}

// The generators' composite reads its interrupt before each batch of cells (one thread
// here, so a batch is 16 cells of 128 px and this ellipse reaches 24): the same pixels,
// one report a batch, and a cancel after the first batch leaves the second undone.
TEST(LongEditJobs, TheGeneratorsCompositeReportsItsBatchesAndStopsWhenInterrupted) {
  const Rect area{0, 0, 700, 500};
  const std::vector<render2::Prim> prims{render2::Prim::ellipse(
      {350, 250}, 340, 240, 0.3f, {1, 0.5f, 0, 1}, {0, 0.2f, 1, 0.8f}, 2, render2::PrimBlend::Over)};
  const Surface base = picture(area, PixelFormat{ColorMode::Rgb, SampleType::U8, true}, 2.0f);
  Surface plain = base;
  const Rect covered = render2::composite(plain, prims, area, nullptr);
  tbb::task_arena(1).execute([&] {
    Surface whole = base;
    StopAfter never_stop{1000, {}};
    EXPECT_EQ(render2::composite(whole, prims, area, nullptr, never_stop.interrupt()), covered);
    EXPECT_TRUE(whole == plain);
    EXPECT_EQ(never_stop.seen, (std::vector<float>{16.0f / 24.0f, 1.0f}));
    Surface stopped = base;
    StopAfter stop{1, {}};
    (void)render2::composite(stopped, prims, area, nullptr, stop.interrupt());
    EXPECT_EQ(stop.seen.size(), 1u);
    EXPECT_FALSE(stopped == plain);
  });
}

// Stamp Visible's flattening reads its interrupt before each band and each block of rows
// written: a check that asks to stop at its second reading (inside the first band) leaves
// the rows unwritten, and an uninterrupted run gives the plain call's pixels.
TEST(LongEditJobs, TheFlatteningStopsInsideABandWhenInterrupted) {
  Session s;
  add_doc(s);
  const std::shared_ptr<const Document> doc = s.active_state()->doc;
  const PixelFormat format{ColorMode::Rgb, SampleType::U8, true};
  auto plain = flatten_to_surface(doc, format, std::nullopt);
  ASSERT_TRUE(plain);
  std::vector<float> seen;
  const Interrupt never_stop{[] { return false; }, [&](float f) { seen.push_back(f); }};
  auto whole = flatten_to_surface(doc, format, std::nullopt, never_stop);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(*whole == *plain);
  EXPECT_EQ(seen, std::vector<float>{1.0f});
  int readings = 0;
  const Interrupt second{[&] { return ++readings >= 2; }, {}};
  auto stopped = flatten_to_surface(doc, format, std::nullopt, second);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(readings, 2);
  EXPECT_TRUE(stopped->content_bounds().is_empty()) << "no row was written";
  EXPECT_FALSE(plain->content_bounds().is_empty());
}

// Convert to Smart Object makes a new layer (a new id each run) of the active layer, or of
// the two selected ones: in the background the new layer has the inline run's name, place
// and picture, it is the active and only selected layer, and the step is the same.
TEST(LongEditJobs, ConvertToSmartObjectInTheBackgroundMakesTheInlineLayer) {
  const auto both = [](Session& s) {
    DocState& st = *s.active_state();
    st.selected = {st.doc->layers[0].id, st.doc->layers[1].id};
  };
  for (const bool two : {false, true}) {
    SCOPED_TRACE(two ? "two layers" : "the active layer");
    Session s;
    add_doc(s);
    if (two) both(s);
    const json::Value inline_answer =
        edit_checks::edited(s, "layer.smartObjects.convertToSmartObject", parsed("{}"), "Convert to Smart Object");
    const std::shared_ptr<const Document> inline_doc = s.active_state()->doc;
    const std::vector<std::string> inline_history = s.active_state()->history.entries();
    ASSERT_TRUE(s.undo());
    if (two) both(s);
    auto started = s.dispatch("layer.smartObjects.convertToSmartObject", parsed("{}"), true);
    ASSERT_TRUE(started) << started.error().message();
    ASSERT_TRUE(started->pending) << "no job was started";
    auto done = s.wait_job(*started->pending);
    ASSERT_TRUE(done) << done.error().message();
    const DocState& st = *s.active_state();
    const Document& got = *st.doc;
    ASSERT_EQ(got.layers.size(), inline_doc->layers.size());
    ASSERT_EQ(got.layers.size(), two ? 1u : 2u);
    const Layer& made = got.layers.back();
    const Layer& want = inline_doc->layers.back();
    EXPECT_EQ(made.name, want.name);
    const SmartObject* smart = made.content.get_if<LayerContent::Smart>();
    const SmartObject* want_smart = want.content.get_if<LayerContent::Smart>();
    ASSERT_NE(smart, nullptr);
    ASSERT_NE(want_smart, nullptr);
    EXPECT_TRUE(smart->cache == want_smart->cache);
    EXPECT_EQ(smart->transform.m, want_smart->transform.m);
    if (!two) EXPECT_TRUE(got.layers.front() == inline_doc->layers.front()) << "the Background is left as it was";
    EXPECT_EQ(*done, json::Value(json::Object{{"layer", json::Value(made.id.value)}}));
    EXPECT_NE(inline_answer, json::Value());
    EXPECT_EQ(st.active_layer, std::optional<LayerId>(made.id));
    EXPECT_EQ(st.selected, std::vector<LayerId>{made.id});
    EXPECT_EQ(st.history.entries(), inline_history);
  }
}

// Image › Duplicate makes a new document (new ids): in the background its end adds the
// inline run's copy, all layers or merged into one, with the same name and pixels, as the
// active document, and answers as inline; the source document keeps its history.
TEST(LongEditJobs, DuplicateInTheBackgroundOpensTheInlineCopy) {
  for (const std::string_view params : {"{}", R"({"mergedOnly":true,"name":"flat"})"}) {
    SCOPED_TRACE(std::string(params));
    Session s;
    add_doc(s);
    const std::vector<std::string> history = s.active_state()->history.entries();
    auto ran = s.dispatch("image.duplicate", parsed(params), false);
    ASSERT_TRUE(ran) << ran.error().message();
    ASSERT_FALSE(ran->pending);
    const json::Value inline_answer = ran->value;
    ASSERT_EQ(s.docs.size(), 2u);
    const std::shared_ptr<const Document> inline_copy = s.active_state()->doc;
    ASSERT_TRUE(s.close(1, true));
    s.set_active(0);
    auto started = s.dispatch("image.duplicate", parsed(params), true);
    ASSERT_TRUE(started) << started.error().message();
    ASSERT_TRUE(started->pending) << "no job was started";
    EXPECT_EQ(s.docs.size(), 1u) << "nothing is opened before the job ends";
    auto done = s.wait_job(*started->pending);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(*done, inline_answer);
    ASSERT_EQ(s.docs.size(), 2u);
    ASSERT_EQ(s.active, std::optional<std::size_t>(1));
    const Document& got = *s.active_state()->doc;
    EXPECT_EQ(got.name, inline_copy->name);
    EXPECT_NE(got.id, s.docs[0].doc->id);
    EXPECT_EQ(got.width, inline_copy->width);
    EXPECT_EQ(got.height, inline_copy->height);
    ASSERT_EQ(got.layers.size(), inline_copy->layers.size());
    for (std::size_t i = 0; i < got.layers.size(); ++i) {
      EXPECT_EQ(got.layers[i].name, inline_copy->layers[i].name) << i;
      ASSERT_NE(got.layers[i].surface(), nullptr);
      EXPECT_TRUE(*got.layers[i].surface() == *inline_copy->layers[i].surface()) << i;
    }
    EXPECT_EQ(s.docs[0].history.entries(), history);
  }
}

// Indexed Color makes the document's one layer anew (a new id each run): in the background
// its layer has the inline run's pixels, name and locks, the colour table is the same, it
// is the active layer and the step is the same.
TEST(LongEditJobs, IndexedColorInTheBackgroundMakesTheInlineLayer) {
  for (const std::string_view params : {R"({"palette":"adaptive","colors":16,"dither":"diffusion"})",
                                        R"({"palette":"web","forced":"primaries","dither":"pattern"})"}) {
    SCOPED_TRACE(std::string(params));
    Session s;
    add_doc(s);
    const json::Value inline_answer = edit_checks::edited(s, "image.mode.indexedColor", parsed(params), "Indexed Color");
    const std::shared_ptr<const Document> inline_doc = s.active_state()->doc;
    const std::vector<std::string> inline_history = s.active_state()->history.entries();
    ASSERT_TRUE(s.undo());
    auto started = s.dispatch("image.mode.indexedColor", parsed(params), true);
    ASSERT_TRUE(started) << started.error().message();
    ASSERT_TRUE(started->pending) << "no job was started";
    auto done = s.wait_job(*started->pending);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(*done, inline_answer);
    const DocState& st = *s.active_state();
    const Document& got = *st.doc;
    ASSERT_EQ(got.layers.size(), 1u);
    ASSERT_EQ(inline_doc->layers.size(), 1u);
    const Layer& layer = got.layers.front();
    const Layer& want = inline_doc->layers.front();
    EXPECT_EQ(layer.name, want.name);
    EXPECT_EQ(layer.locks, want.locks);
    ASSERT_NE(layer.surface(), nullptr);
    EXPECT_TRUE(*layer.surface() == *want.surface());
    EXPECT_EQ(got.mode, ColorMode::Indexed);
    EXPECT_EQ(got.color_table, inline_doc->color_table);
    EXPECT_EQ(st.active_layer, std::optional<LayerId>(layer.id));
    EXPECT_EQ(st.history.entries(), inline_history);
  }
}

// The edits that make the document's layers anew (a new id each run): Flatten Image, Merge
// Visible, Bitmap from Grayscale and a Multichannel document back to RGB (its inks read as
// the channels) or to Grayscale (its appearance rendered), each after `setup` run inline.
// In the background each gives the inline run's answer, layers but for their ids, active
// layer's place and step; cancelled before its work or while it runs, it changes nothing.
TEST(LongEditJobs, EditsThatMakeTheirLayersAnewGiveTheInlineLayersInTheBackground) {
  struct AnewCase {
    std::string_view setup, id, params, label;
  };
  const AnewCase cases[] = {
      {"", "layer.flattenImage", "{}", "Flatten Image"},
      {"", "layer.mergeVisible", "{}", "Merge Visible"},
      {"select.allLayers", "layer.mergeLayers", "{}", "Merge Layers"},
      {"image.mode.grayscale", "image.mode.bitmap", R"({"method":"diffusion"})", "Bitmap"},
      {"image.mode.grayscale", "image.mode.bitmap", R"({"method":"halftone","frequency":20,"shape":"line"})", "Bitmap"},
      {"image.mode.multichannel", "image.mode.rgb", "{}", "Mode Change"},
      {"image.mode.multichannel", "image.mode.grayscale", "{}", "Mode Change"},
  };
  // The place of the active layer among the top-level layers.
  const auto active_place = [](const DocState& st) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < st.doc->layers.size(); ++i)
      if (st.active_layer == st.doc->layers[i].id) return i;
    return std::nullopt;
  };
  for (const AnewCase& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::string(c.params));
    const json::Value params = parsed(c.params);
    Session s;
    add_doc(s);
    if (!c.setup.empty()) ASSERT_TRUE(s.execute(c.setup, parsed("{}")));
    const json::Value inline_answer = edit_checks::edited(s, c.id, params, c.label);
    const std::shared_ptr<const Document> inline_doc = s.active_state()->doc;
    const std::optional<std::size_t> inline_active = active_place(*s.active_state());
    const std::optional<LayerId> inline_active_id = s.active_state()->active_layer;
    const std::vector<std::string> inline_history = s.active_state()->history.entries();
    ASSERT_TRUE(s.undo());
    auto started = s.dispatch(c.id, params, true);
    ASSERT_TRUE(started) << started.error().message();
    ASSERT_TRUE(started->pending) << "no job was started";
    auto done = s.wait_job(*started->pending);
    ASSERT_TRUE(done) << done.error().message();
    const DocState& st = *s.active_state();
    // An answer that names the layer made names the one each run made (the active layer).
    if (const json::Value* layer = inline_answer.find("layer")) {
      ASSERT_TRUE(inline_active_id && st.active_layer);
      EXPECT_EQ(*layer, json::Value(inline_active_id->value));
      EXPECT_EQ(*done, json::Value(json::Object{{"layer", json::Value(st.active_layer->value)}}));
    } else {
      EXPECT_EQ(*done, inline_answer);
    }
    ASSERT_EQ(st.doc->layers.size(), inline_doc->layers.size());
    Document got = *st.doc;
    for (std::size_t i = 0; i < got.layers.size(); ++i) {
      EXPECT_NE(got.layers[i].id, inline_doc->layers[i].id) << "the layer was made anew";
      got.layers[i].id = inline_doc->layers[i].id;
    }
    EXPECT_TRUE(edit_checks::same_document(got, *inline_doc));
    EXPECT_EQ(active_place(st), inline_active);
    EXPECT_EQ(st.history.entries(), inline_history);
    // Cancelled before its work, inline, and while its job runs: nothing changes.
    (void)s.poll_jobs();  // the finished job's event
    ASSERT_TRUE(s.undo());
    edit_checks::expect_cancels_change_nothing(s, c.id, params);
  }
}

// Merge Layers journals what it did inline before it ran as a job: with one layer
// selected, Merge Down (marked as run inside another command) then Merge Layers; with two,
// Merge Layers alone. Its job, when it ends, leaves the same entries, marks and selection.
TEST(LongEditJobs, MergeLayersJournalsAsItsInlineRun) {
  struct JournalCase {
    bool both;
    std::vector<std::pair<std::string, bool>> entries;  // id, nested
  };
  const JournalCase cases[] = {
      {false, {{"layer.mergeDown", true}, {"layer.mergeLayers", false}}},
      {true, {{"layer.mergeLayers", false}}},
  };
  const auto journal_of = [](const Session& s) {
    std::vector<std::tuple<std::string, json::Value, std::optional<json::Value>, bool>> out;
    for (std::size_t i = 0; i < s.journal.size(); ++i)
      out.emplace_back(s.journal[i].id, s.journal[i].params, s.journal[i].recorded,
                       s.journal_nested(s.journal_dropped + i));
    return out;
  };
  for (const JournalCase& c : cases) {
    SCOPED_TRACE(c.both ? "two layers" : "one layer");
    const auto prepare = [&](Session& s) {
      add_doc(s);
      if (c.both) {
        DocState& st = *s.active_state();
        st.selected = {st.doc->layers[0].id, st.doc->layers[1].id};
      }
      s.journal.clear();
      s.nested_journal.clear();
    };
    Session inline_run;
    prepare(inline_run);
    auto done_inline = inline_run.execute("layer.mergeLayers", parsed("{}"));
    ASSERT_TRUE(done_inline) << done_inline.error().message();
    const auto inline_journal = journal_of(inline_run);
    ASSERT_EQ(inline_journal.size(), c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(std::get<0>(inline_journal[i]), c.entries[i].first);
      EXPECT_EQ(std::get<1>(inline_journal[i]), parsed("{}"));
      EXPECT_EQ(std::get<3>(inline_journal[i]), c.entries[i].second) << c.entries[i].first;
    }
    Session s;
    prepare(s);
    auto started = s.dispatch("layer.mergeLayers", parsed("{}"), true);
    ASSERT_TRUE(started) << started.error().message();
    ASSERT_TRUE(started->pending) << "no job was started";
    EXPECT_TRUE(s.journal.empty()) << "journalled before the job ended";
    auto done = s.wait_job(*started->pending);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(journal_of(s), inline_journal);
    EXPECT_EQ(s.active_state()->selected.size(), inline_run.active_state()->selected.size());
    EXPECT_EQ(s.active_state()->history.entries(), inline_run.active_state()->history.entries());
  }
}

// Calculations into a new document runs as a job tied to no document, which opens the
// document at its end as an opened file joins the session: the inline run's answer, pixels
// and name, the new document active, no step in the source document; a cancel before its
// work or while it runs opens nothing; the source can be edited while it runs.
TEST(LongEditJobs, CalculationsIntoANewDocumentOpensItAtTheJobsEnd) {
  const json::Value params =
      parsed(R"({"source1Channel":"red","source2Channel":"Alpha 1","blending":"screen","result":"newDocument","name":"Calc"})");
  Session inline_run;
  add_doc(inline_run);
  const std::vector<std::string> source_history = inline_run.active_state()->history.entries();
  auto ran = inline_run.dispatch("image.calculations", params, false);
  ASSERT_TRUE(ran) << ran.error().message();
  ASSERT_FALSE(ran->pending);
  ASSERT_EQ(inline_run.docs.size(), 2u);
  const Document& want = *inline_run.docs[1].doc;

  Session s;
  add_doc(s);
  auto started = s.dispatch("image.calculations", params, true);
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_TRUE(started->pending) << "no job was started";
  EXPECT_EQ(s.docs.size(), 1u) << "nothing is opened before the job ends";
  // The source document is free while the job runs: the job holds what it read.
  EXPECT_FALSE(edit_detail::job_refusal(s).has_value());
  auto done = s.wait_job(*started->pending);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(*done, ran->value);
  ASSERT_EQ(s.docs.size(), 2u);
  EXPECT_EQ(s.active, std::optional<std::size_t>(1));
  Document got = *s.docs[1].doc;
  ASSERT_EQ(got.layers.size(), want.layers.size());
  for (std::size_t i = 0; i < got.layers.size(); ++i) got.layers[i].id = want.layers[i].id;
  EXPECT_TRUE(edit_checks::same_document(got, want));
  EXPECT_EQ(s.docs[0].history.entries(), source_history);

  // Cancelled before its work, inline, and while its job runs: nothing is opened.
  Session c;
  add_doc(c);
  const JobCtx cancelled;
  cancelled.cancel();
  c.jobs->ctx = cancelled;
  auto refused_now = c.dispatch("image.calculations", params, false);
  ASSERT_FALSE(refused_now);
  EXPECT_EQ(refused_now.error().message(), "cancelled");
  c.jobs->ctx.reset();
  auto running = c.dispatch("image.calculations", params, true);
  ASSERT_TRUE(running && running->pending);
  EXPECT_TRUE(c.cancel_job(*running->pending));
  EXPECT_FALSE(c.wait_job(*running->pending));
  for (const JobEvent& e : c.poll_jobs()) EXPECT_EQ(e.outcome.kind, JobOutcome::Kind::Cancelled);
  EXPECT_EQ(c.docs.size(), 1u);
  EXPECT_EQ(c.active_state()->history.entries(), source_history);
}

// A command on a document `open` makes (which may set the command's parameters): it changes
// the document, and in the background gives the inline run's answer, pixels and one step
// under `label`; cancelled before its work or while it runs it leaves the document as it was.
void expect_job_as_inline(const std::function<void(Session&, json::Value& params)>& open, std::string_view id,
                          std::string_view label) {
  json::Value params = parsed("{}");
  Session s;
  open(s, params);
  const json::Value inline_answer = edit_checks::edited(s, id, params, label);
  const std::shared_ptr<const Document> inline_doc = s.active_state()->doc;
  const std::vector<std::string> inline_history = s.active_state()->history.entries();
  ASSERT_TRUE(s.undo());
  const std::shared_ptr<const Document> undone = s.active_state()->doc;
  EXPECT_FALSE(edit_checks::same_document(*undone, *inline_doc)) << id << " changed nothing";
  auto started = s.dispatch(id, params, true);
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_TRUE(started->pending) << "no job was started";
  EXPECT_EQ(s.active_state()->doc, undone) << "nothing is applied before the job ends";
  auto done = s.wait_job(*started->pending);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(*done, inline_answer);
  EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *inline_doc));
  EXPECT_EQ(s.active_state()->history.entries(), inline_history);
  EXPECT_EQ(s.active_state()->history.current_label, label);

  Session c;
  open(c, params);
  edit_checks::expect_cancels_change_nothing(c, id, params);
}

// Rasterize › Layer Style of pixel layers with effects (the active one, every selected one,
// one named) and Rasterize › Smart Object (the active one, every selected one) run as jobs.
TEST(LongEditJobs, RasterizeLayerStyleAndSmartObjectInTheBackgroundGiveTheInlineLayers) {
  struct RasterizeCase {
    const char* what;
    std::string_view id, label;
    bool both;             // both layers selected (with effects, or made smart objects)
    bool name_background;  // "layer" names the Background
  };
  const RasterizeCase cases[] = {
      {"style of the active layer", "layer.rasterize.layerStyle", "Rasterize Layer Style", false, false},
      {"style of both selected layers", "layer.rasterize.layerStyle", "Rasterize Layer Style", true, false},
      {"style of the Background named", "layer.rasterize.layerStyle", "Rasterize Layer Style", true, true},
      {"the active smart object", "layer.rasterize.smartObject", "Rasterize Smart Object", false, false},
      {"both selected smart objects", "layer.rasterize.smartObject", "Rasterize Smart Object", true, false},
  };
  for (const RasterizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const bool smart = c.id == "layer.rasterize.smartObject";
    const auto open = [&](Session& s, json::Value& params) {
      add_doc(s, [&](Layer& bg, Layer& top) {
        if (smart) return;
        top.effects->items.push_back(layer_builders::drop_shadow(4, 3));
        top.effects->items.push_back(layer_builders::outer_glow(2));
        top.fill_opacity = 0.5f;
        if (c.both) bg.effects->items.push_back(layer_builders::outer_glow(5));
      });
      const Document& d = *s.active_state()->doc;
      const LayerId bg = d.layers[0].id, top = d.layers[1].id;
      if (smart) {
        // Each layer made a smart object, inline, before the document's history is read.
        for (LayerId id : c.both ? std::vector<LayerId>{bg, top} : std::vector<LayerId>{top}) {
          ASSERT_TRUE(s.select_layer(id));
          ASSERT_TRUE(s.dispatch("layer.smartObjects.convertToSmartObject", parsed("{}"), false));
        }
        ASSERT_EQ(s.active_state()->doc->layers[1].content.kind(), LayerContent::Kind::Smart);
      }
      if (c.both) {
        const Document& now = *s.active_state()->doc;
        ASSERT_TRUE(layer_multi_cmds::set_selection(s, {now.layers[0].id, now.layers[1].id}, now.layers[1].id));
        if (c.name_background) params = json::Value(json::Object{{"layer", json::Value(now.layers[0].id.value)}});
      }
    };
    expect_job_as_inline(open, c.id, c.label);
  }
}

// An edit that makes one new layer, run inline and then in the background on `s` set up by
// the caller: the background run gives the inline run's layers (the new one's id aside), an
// answer naming the new layer (and the same other keys), the new layer active and the same
// step; cancelled before its work or while it runs, it changes nothing. `answer`: the
// background run's answer.
void expect_new_layer_job_as_inline(Session& s, std::string_view id, const json::Value& params,
                                    std::string_view label, json::Value& answer) {
  const json::Value inline_answer = edit_checks::edited(s, id, params, label);
  const std::shared_ptr<const Document> inline_doc = s.active_state()->doc;
  const std::vector<std::string> inline_history = s.active_state()->history.entries();
  ASSERT_EQ(inline_doc->layers.size(), 3u);
  ASSERT_TRUE(s.undo());
  auto started = s.dispatch(id, params, true);
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_TRUE(started->pending) << "no job was started";
  EXPECT_EQ(s.active_state()->doc->layers.size(), 2u) << "nothing is applied before the job ends";
  auto done = s.wait_job(*started->pending);
  ASSERT_TRUE(done) << done.error().message();
  answer = *done;
  const DocState& st = *s.active_state();
  ASSERT_EQ(st.doc->layers.size(), 3u);
  const LayerId made = st.doc->layers[2].id;
  EXPECT_EQ(st.active_layer, std::optional<LayerId>(made));
  ASSERT_NE(done->find("layer"), nullptr);
  EXPECT_EQ(*done->find("layer"), json::Value(made.value));
  ASSERT_NE(inline_answer.find("layer"), nullptr);
  EXPECT_EQ(*inline_answer.find("layer"), json::Value(inline_doc->layers[2].id.value));
  // Apart from the new layer's id, the answers are the same.
  json::Value got_answer = *done;
  json::Value want_answer = inline_answer;
  ASSERT_NE(got_answer.if_object(), nullptr);
  ASSERT_NE(want_answer.if_object(), nullptr);
  got_answer.if_object()->erase("layer");
  want_answer.if_object()->erase("layer");
  EXPECT_EQ(got_answer, want_answer);
  Document got = *st.doc;
  got.layers[2].id = inline_doc->layers[2].id;
  EXPECT_TRUE(edit_checks::same_document(got, *inline_doc));
  EXPECT_EQ(st.history.entries(), inline_history);
  (void)s.poll_jobs();
  ASSERT_TRUE(s.undo());
  edit_checks::expect_cancels_change_nothing(s, id, params);
}

// Layer via Copy and Layer via Cut of the selection make one new layer as the inline run does.
TEST(LongEditJobs, LayerViaCopyAndCutInTheBackgroundMakeTheInlineLayer) {
  const Case cases[] = {
      {"layer.new.layerViaCopy", "{}", "Layer Via Copy"},
      {"layer.new.layerViaCut", "{}", "Layer Via Cut"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Session s;
    add_doc(s);
    json::Value answer;
    expect_new_layer_job_as_inline(s, c.id, parsed(c.params), c.label, answer);
    ASSERT_NE(answer.if_object(), nullptr);
    EXPECT_EQ(answer.if_object()->size(), 1u) << "the answer names the new layer only";
  }
}

// Paste and Paste in Place of pixels copied from the picture make one new layer as the
// inline run does (its answer also giving the offset), also when the pixels change depth on
// the way (`setup`). A paste that would leave the image plane is refused before any job
// starts.
TEST(LongEditJobs, PasteAndPasteInPlaceInTheBackgroundMakeTheInlineLayer) {
  struct PasteCase {
    std::string_view setup, id, params;
  };
  const PasteCase cases[] = {
      {"", "edit.paste", "{}"},
      {"", "edit.paste", R"({"center":[70,45]})"},
      {"", "edit.pasteSpecial.pasteInPlace", "{}"},
      {"image.mode.bits16", "edit.paste", R"({"center":[20.5,12]})"},
  };
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::string(c.params) + " " + std::string(c.setup));
    Session s;
    add_doc(s);
    ASSERT_TRUE(s.execute("edit.copy", parsed("{}")));
    if (!c.setup.empty()) ASSERT_TRUE(s.execute(c.setup, parsed("{}")));
    json::Value answer;
    expect_new_layer_job_as_inline(s, c.id, parsed(c.params), "Paste", answer);
    EXPECT_NE(answer.find("offset"), nullptr);
  }
  Session s;
  add_doc(s);
  ASSERT_TRUE(s.execute("edit.copy", parsed("{}")));
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  const json::Value far = parsed(R"({"center":[1e12,0]})");
  auto refused_now = s.dispatch("edit.paste", far, true);
  ASSERT_FALSE(refused_now);
  EXPECT_EQ(refused_now.error().message(), "the pasted pixels would leave the image plane");
  EXPECT_TRUE(s.jobs->running.empty());
  edit_checks::expect_unchanged(s, before);
}

// Paste Into and Paste Outside onto pixels make one new layer whose unlinked mask is the
// selection or its inverse, as the inline run does (also when the pixels change depth on the
// way, `setup`). The layer is what a plain paste placed at the selection's centre makes, its
// mask read pixel by pixel against the selection's coverage; the step is recorded as
// "edit.paste" and "layer.layerMask.revealAll" run from the command, as running them
// through execute records it. A placement off the image plane is refused before any job
// starts.
TEST(LongEditJobs, PasteIntoAndOutsideOntoPixelsInTheBackgroundMakeTheInlineMaskedLayer) {
  struct MaskedPasteCase {
    std::string_view setup, id, params, label;
  };
  const MaskedPasteCase cases[] = {
      {"", "edit.pasteSpecial.pasteInto", "{}", "Paste Into"},
      {"", "edit.pasteSpecial.pasteOutside", "{}", "Paste Outside"},
      {"", "edit.pasteSpecial.pasteInto", R"({"center":[70,45]})", "Paste Into"},
      {"image.mode.bits16", "edit.pasteSpecial.pasteOutside", R"({"center":[20.5,12]})", "Paste Outside"},
  };
  const auto with_clip = [](Session& s, std::string_view setup) {
    add_doc(s);
    ASSERT_TRUE(s.execute("edit.copy", parsed("{}")));
    if (!setup.empty()) ASSERT_TRUE(s.execute(setup, parsed("{}")));
  };
  for (const MaskedPasteCase& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::string(c.params) + " " + std::string(c.setup));
    const bool outside = c.id.ends_with("Outside");
    Session s;
    with_clip(s, c.setup);
    const Surface selection = *s.active_state()->doc->selection;
    json::Value answer;
    expect_new_layer_job_as_inline(s, c.id, parsed(c.params), c.label, answer);
    ASSERT_NE(answer.find("offset"), nullptr);
    // The last three journal entries: the paste and the mask run from the command.
    s.journal.clear();
    s.nested_journal.clear();
    s.journal_dropped = 0;
    auto started = s.dispatch(c.id, parsed(c.params), true);
    ASSERT_TRUE(started && started->pending) << "no job was started";
    ASSERT_TRUE(s.wait_job(*started->pending));
    ASSERT_EQ(s.journal.size(), 3u);
    EXPECT_EQ(s.journal[0].id, "edit.paste");
    EXPECT_EQ(s.journal[1].id, "layer.layerMask.revealAll");
    EXPECT_EQ(s.journal[2].id, c.id);
    EXPECT_TRUE(s.journal_nested(0));
    EXPECT_TRUE(s.journal_nested(1));
    EXPECT_FALSE(s.journal_nested(2));
    ASSERT_NE(s.journal[1].params.find("layer"), nullptr);
    const Document& got = *s.active_state()->doc;
    ASSERT_EQ(got.layers.size(), 3u);
    EXPECT_EQ(*s.journal[1].params.find("layer"), json::Value(got.layers[2].id.value));
    EXPECT_FALSE(got.selection);

    // The oracle: a plain paste of the same clip placed where the command placed it, in a
    // session of its own.
    Session plain;
    with_clip(plain, c.setup);
    json::Value center = parsed(c.params).find("center") != nullptr ? *parsed(c.params).find("center")
                                                                     : parsed("[22.5,17.5]");  // the selection's centre
    auto pasted = plain.execute("edit.paste", json::Value(json::Object{{"center", center}, {"target", json::Value("pixels")}}));
    ASSERT_TRUE(pasted) << pasted.error().message();
    EXPECT_EQ(*pasted->find("offset"), *answer.find("offset"));
    const Layer& want = plain.active_state()->doc->layers[2];
    const Layer& made = got.layers[2];
    EXPECT_EQ(made.name, want.name);
    ASSERT_NE(made.surface(), nullptr);
    EXPECT_TRUE(*made.surface() == *want.surface()) << "the pasted pixels";
    EXPECT_FALSE(want.mask);
    ASSERT_TRUE(made.mask);
    EXPECT_FALSE(made.mask->linked);
    EXPECT_TRUE(made.mask->enabled);
    EXPECT_EQ(made.mask->density, 1.0f);
    EXPECT_EQ(made.mask->feather, 0.0f);
    ASSERT_EQ(selection.format.channels(), 1u);
    ASSERT_EQ(made.mask->surface.format.channels(), 1u);
    const Rect around{-3, -3, kW + 3, kH + 3};
    std::vector<float> sel(static_cast<std::size_t>(around.width()) * around.height());
    std::vector<float> mask(sel.size());
    selection.read_region_into(around, std::span<float>(sel));
    made.mask->surface.read_region_into(around, std::span<float>(mask));
    for (std::size_t i = 0; i < sel.size(); ++i) {
      const std::int32_t x = around.x0 + static_cast<std::int32_t>(i % around.width());
      const std::int32_t y = around.y0 + static_cast<std::int32_t>(i / around.width());
      // Paste Outside reveals everything off the canvas and outside the selection.
      const bool on_canvas = x >= 0 && y >= 0 && x < kW && y < kH;
      const long selected = std::lround(sel[i] * 255.0f);
      const long want_mask = !outside ? selected : on_canvas ? 255 - selected : 255;
      ASSERT_EQ(std::lround(mask[i] * 255.0f), want_mask) << x << "," << y;
    }
  }
  Session s;
  with_clip(s, "");
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  for (std::string_view id : {"edit.pasteSpecial.pasteInto", "edit.pasteSpecial.pasteOutside"}) {
    auto refused_now = s.dispatch(id, parsed(R"({"center":[1e12,0]})"), true);
    ASSERT_FALSE(refused_now);
    EXPECT_EQ(refused_now.error().message(), "the pasted pixels would leave the image plane");
    EXPECT_TRUE(s.jobs->running.empty());
    edit_checks::expect_unchanged(s, before);
  }
}

// Paste Into of a whole-layer copy (a smart object copied without a selection) pastes the
// layers it carries and masks the top one with the selection, in one step.
TEST(LongEditJobs, PasteIntoOfAWholeLayerCopyMasksThePastedLayer) {
  Session s;
  add_doc(s);
  ASSERT_TRUE(s.execute("layer.smartObjects.convertToSmartObject", parsed("{}")));
  ASSERT_TRUE(s.execute("select.deselect", parsed("{}")));
  ASSERT_TRUE(s.execute("edit.copy", parsed("{}")));
  ASSERT_TRUE(s.clipboard && s.clipboard->document) << "a whole-layer copy";
  ASSERT_TRUE(s.execute("select.rect", parsed(R"({"x":8,"y":6,"width":30,"height":20})")));
  const Surface selection = *s.active_state()->doc->selection;
  const json::Value answer = edit_checks::edited(s, "edit.pasteSpecial.pasteInto", parsed("{}"), "Paste Into");
  ASSERT_NE(answer.find("layer"), nullptr);
  const Document& d = *s.active_state()->doc;
  ASSERT_EQ(d.layers.size(), 3u);
  EXPECT_EQ(d.layers[2].content.kind(), LayerContent::Kind::Smart);
  EXPECT_EQ(*answer.find("layer"), json::Value(d.layers[2].id.value));
  ASSERT_TRUE(d.layers[2].mask);
  EXPECT_FALSE(d.layers[2].mask->linked);
  EXPECT_TRUE(d.layers[2].mask->surface == selection);
  EXPECT_FALSE(d.selection);
}

// Edit › Fade of a Levels step and of a Gaussian Blur, each made inline first: in the
// background the inline run's answer, pixels and step "Fade …" (the layer ids of the two
// sessions matched first); cancelled before its work or while it runs, it changes nothing;
// a locked layer is refused before a job starts.
TEST(LongEditJobs, FadeInTheBackgroundGivesTheInlineBlend) {
  struct FadeCase {
    std::string_view step, step_params, params;
  };
  const FadeCase cases[] = {
      {"image.adjustments.levels", R"({"inBlack":60.0,"gamma":1.6,"outWhite":220.0})", R"({"opacity":50})"},
      {"image.adjustments.levels", R"({"inBlack":60.0,"gamma":1.6})", R"({"opacity":35,"mode":"multiply"})"},
      {"filter.blur.gaussianBlur", R"({"radius":3})", R"({"opacity":70,"mode":"screen"})"},
  };
  const auto faded_step = [](Session& s, const FadeCase& c) {
    add_doc(s);
    auto r = s.dispatch(c.step, parsed(c.step_params), false);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_FALSE(r->pending);
  };
  for (const FadeCase& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " " + std::string(c.params));
    const json::Value params = parsed(c.params);
    Session inline_run;
    ASSERT_NO_FATAL_FAILURE(faded_step(inline_run, c));
    const std::string label = "Fade " + inline_run.active_state()->history.current_label;
    const json::Value inline_answer = edit_checks::edited(inline_run, "edit.fade", params, label);
    const Document& want = *inline_run.active_state()->doc;
    Session s;
    ASSERT_NO_FATAL_FAILURE(faded_step(s, c));
    auto started = s.dispatch("edit.fade", params, true);
    ASSERT_TRUE(started) << started.error().message();
    ASSERT_TRUE(started->pending) << "no job was started";
    auto done = s.wait_job(*started->pending);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(*done, inline_answer);
    Document got = *s.active_state()->doc;
    ASSERT_EQ(got.layers.size(), want.layers.size());
    for (std::size_t i = 0; i < got.layers.size(); ++i) got.layers[i].id = want.layers[i].id;
    EXPECT_TRUE(edit_checks::same_document(got, want));
    EXPECT_EQ(s.active_state()->history.entries(), inline_run.active_state()->history.entries());
    // Cancelled before its work, inline, and while its job runs: nothing changes, and the
    // step can still be faded.
    Session c2;
    ASSERT_NO_FATAL_FAILURE(faded_step(c2, c));
    edit_checks::expect_cancels_change_nothing(c2, "edit.fade", params);
    EXPECT_EQ(c2.disabled_reason_with("edit.fade", json::Value()), std::nullopt);
  }
  // A blend mode that is none, and the faded layer made a group since its step (no pixels
  // to write): refused at once, as inline.
  const std::pair<std::string_view, bool> refusals[] = {{R"({"opacity":50,"mode":"sideways"})", false},
                                                        {R"({"opacity":50})", true}};
  for (const auto& [bad, grouped] : refusals) {
    SCOPED_TRACE(std::string(bad));
    Session r;
    ASSERT_NO_FATAL_FAILURE(faded_step(r, cases[0]));
    if (grouped) {
      Document d = *r.active_state()->doc;
      const LayerId id = d.layers[1].id;
      d.layers[1] = Layer::create("G", LayerContent(LayerContent::Group{}));
      d.layers[1].id = id;
      r.active_state()->doc = std::make_shared<const Document>(std::move(d));
    }
    const edit_checks::Snapshot before = edit_checks::snapshot(r);
    const std::string inline_text = refused(r, "edit.fade", parsed(bad));
    EXPECT_NE(inline_text, "ok");
    auto refused_now = r.dispatch("edit.fade", parsed(bad), true);
    ASSERT_FALSE(refused_now);
    EXPECT_EQ(refused_now.error().message(), inline_text);
    EXPECT_TRUE(r.jobs->running.empty());
    edit_checks::expect_unchanged(r, before);
  }
}

// Clear with a plane targeted: an alpha channel (inside the selection, and with no
// selection over the whole canvas), the Quick Mask while the composite is targeted, and one
// colour channel of the layer's pixels. In the background each gives the inline run's
// document and one "Clear" step; cancelled before its work or while it runs it changes
// nothing; a colour channel of a locked layer is refused before a job starts.
TEST(LongEditJobs, ClearOfATargetedPlaneInTheBackgroundGivesTheInlineClear) {
  struct PlaneCase {
    const char* what;
    std::function<void(Session&)> target;
  };
  const auto deselect = [](Session& s) {
    Document d = *s.active_state()->doc;
    d.selection.reset();
    s.active_state()->doc = std::make_shared<const Document>(std::move(d));
  };
  const PlaneCase cases[] = {
      {"an alpha channel", [](Session& s) { s.active_state()->channel_view.target = ChannelView::Target::Alpha; }},
      {"an alpha channel, no selection",
       [&](Session& s) {
         deselect(s);
         s.active_state()->channel_view.target = ChannelView::Target::Alpha;
       }},
      {"the Quick Mask",
       [](Session& s) {
         Document d = *s.active_state()->doc;
         d.quick_mask = AlphaChannel{};
         d.quick_mask->surface.fill_rect(Rect{0, 0, 30, 20}, std::vector<float>{0.5f});
         s.active_state()->doc = std::make_shared<const Document>(std::move(d));
       }},
      {"the green channel",
       [](Session& s) {
         s.active_state()->channel_view.target = ChannelView::Target::Color;
         s.active_state()->channel_view.index = 1;
       }},
  };
  for (const PlaneCase& c : cases) {
    SCOPED_TRACE(c.what);
    expect_job_as_inline(
        [&](Session& s, json::Value&) {
          add_doc(s);
          s.tool.background = {0.2f, 0.4f, 0.6f, 1.0f};
          c.target(s);
        },
        "edit.clear", "Clear");
  }
  // One colour channel of a locked layer: refused at once, as inline.
  Session locked;
  add_doc(locked, [](Layer&, Layer& top) { top.locks.pixels = true; });
  locked.active_state()->channel_view.target = ChannelView::Target::Color;
  const edit_checks::Snapshot before = edit_checks::snapshot(locked);
  const std::string inline_text = refused(locked, "edit.clear", parsed("{}"));
  EXPECT_NE(inline_text.find("locked"), std::string::npos) << inline_text;
  auto refused_now = locked.dispatch("edit.clear", parsed("{}"), true);
  ASSERT_FALSE(refused_now);
  EXPECT_EQ(refused_now.error().message(), inline_text);
  EXPECT_TRUE(locked.jobs->running.empty());
  edit_checks::expect_unchanged(locked, before);
}

// Define Pattern runs as a job tied to no document, adding the pattern to the library at its
// end: the inline run's answer and library, with the name given or the default one, no step
// in the document, which stays free while the job runs; two started before either ends
// take the names one after the other would; a cancel before its work or while it runs adds
// nothing; an empty or too large area is refused before a job starts.
TEST(LongEditJobs, DefinePatternInTheBackgroundAddsTheInlinePattern) {
  for (const std::string_view params : {"{}", R"({"name":"tile","rect":[4,3,50,40]})"}) {
    SCOPED_TRACE(std::string(params));
    Session inline_run;
    add_doc(inline_run);
    auto ran = inline_run.dispatch("edit.definePattern", parsed(params), false);
    ASSERT_TRUE(ran) << ran.error().message();
    ASSERT_FALSE(ran->pending);
    const std::vector<pattern::Pattern> want = pattern_library(inline_run).patterns;

    Session s;
    add_doc(s);
    const std::vector<std::string> history = s.active_state()->history.entries();
    const std::size_t had = pattern_library(s).patterns.size();
    auto started = s.dispatch("edit.definePattern", parsed(params), true);
    ASSERT_TRUE(started) << started.error().message();
    ASSERT_TRUE(started->pending) << "no job was started";
    EXPECT_EQ(pattern_library(s).patterns.size(), had) << "nothing is added before the job ends";
    EXPECT_FALSE(edit_detail::job_refusal(s).has_value()) << "the document is free while the job runs";
    auto done = s.wait_job(*started->pending);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(*done, ran->value);
    EXPECT_EQ(pattern_library(s).patterns, want);
    EXPECT_EQ(s.active_state()->history.entries(), history);

    Session c;
    add_doc(c);
    const JobCtx cancelled;
    cancelled.cancel();
    c.jobs->ctx = cancelled;
    auto refused_now = c.dispatch("edit.definePattern", parsed(params), false);
    ASSERT_FALSE(refused_now);
    EXPECT_EQ(refused_now.error().message(), "cancelled");
    c.jobs->ctx.reset();
    auto running = c.dispatch("edit.definePattern", parsed(params), true);
    ASSERT_TRUE(running && running->pending);
    EXPECT_TRUE(c.cancel_job(*running->pending));
    EXPECT_FALSE(c.wait_job(*running->pending));
    for (const JobEvent& e : c.poll_jobs()) EXPECT_EQ(e.outcome.kind, JobOutcome::Kind::Cancelled);
    EXPECT_EQ(pattern_library(c).patterns.size(), had);
  }
  // Two patterns of the default name, the second started before the first ends: the names
  // and ids two inline runs give.
  Session inline_run;
  add_doc(inline_run);
  auto first_inline = inline_run.dispatch("edit.definePattern", parsed("{}"), false);
  auto second_inline = inline_run.dispatch("edit.definePattern", parsed(R"({"rect":[0,0,20,20]})"), false);
  ASSERT_TRUE(first_inline && second_inline);
  Session s;
  add_doc(s);
  auto first = s.dispatch("edit.definePattern", parsed("{}"), true);
  auto second = s.dispatch("edit.definePattern", parsed(R"({"rect":[0,0,20,20]})"), true);
  ASSERT_TRUE(first && first->pending && second && second->pending);
  auto first_done = s.wait_job(*first->pending);
  auto second_done = s.wait_job(*second->pending);
  ASSERT_TRUE(first_done && second_done);
  EXPECT_EQ(*first_done, first_inline->value);
  EXPECT_EQ(*second_done, second_inline->value);
  EXPECT_EQ(pattern_library(s).patterns, pattern_library(inline_run).patterns);
  // The refusals of the area answer before a job starts.
  for (const std::string_view bad : {R"({"rect":[10,10,10,40]})", R"({"rect":[200,0,300,40]})"}) {
    SCOPED_TRACE(std::string(bad));
    Session r;
    add_doc(r);
    const std::string inline_text = refused(r, "edit.definePattern", parsed(bad));
    EXPECT_EQ(inline_text, "invalid parameters for `edit.definePattern`: the area is empty");
    auto refused_now = r.dispatch("edit.definePattern", parsed(bad), true);
    ASSERT_FALSE(refused_now);
    EXPECT_EQ(refused_now.error().message(), inline_text);
    EXPECT_TRUE(r.jobs->running.empty());
  }
}

// Auto Tone, Auto Contrast and Auto Color of a locked layer are refused before a job starts,
// with the inline run's text.
TEST(LongEditJobs, AutoCorrectionsOfALockedLayerAreRefusedBeforeAJobStarts) {
  for (const std::string_view id : {"image.autoTone", "image.autoContrast", "image.autoColor"}) {
    SCOPED_TRACE(std::string(id));
    Session locked;
    add_doc(locked, [](Layer&, Layer& top) { top.locks.pixels = true; });
    const edit_checks::Snapshot before = edit_checks::snapshot(locked);
    const std::string inline_text = refused(locked, id, parsed("{}"));
    EXPECT_NE(inline_text.find("locked"), std::string::npos) << inline_text;
    auto refused_now = locked.dispatch(id, parsed("{}"), true);
    ASSERT_FALSE(refused_now);
    EXPECT_EQ(refused_now.error().message(), inline_text);
    EXPECT_TRUE(locked.jobs->running.empty());
    edit_checks::expect_unchanged(locked, before);
  }
}

// The clipboard holds the same clip: rectangle, pixels, source and whole-layer document.
::testing::AssertionResult same_clip(const Clip& a, const Clip& b) {
  if (a.bounds != b.bounds) return ::testing::AssertionFailure() << "the rectangles differ";
  if (!(a.surface == b.surface)) return ::testing::AssertionFailure() << "the pixels differ";
  if (a.source != b.source) return ::testing::AssertionFailure() << "the sources differ";
  if ((a.document == nullptr) != (b.document == nullptr))
    return ::testing::AssertionFailure() << "one clip carries a whole layer, the other none";
  if (a.document != nullptr) return edit_checks::same_document(*a.document, *b.document);
  return ::testing::AssertionSuccess();
}

// Copy, Copy Merged and Cut of a million pixels or more run as jobs: in the background each
// gives the inline run's answer, clip (rectangle, pixels, source, whole-layer document),
// document and history (Cut one step "Cut Pixels", the copies none), and the clipboard keeps
// the clip it held until the job ends; cancelled before its work or while it runs, the
// clipboard and the document stay as they were. A smaller copy or cut runs at once.
TEST(LongEditJobs, CopyAndCutFillTheInlineClipboard) {
  struct ClipCase {
    const char* what;
    std::string_view id;
    bool selection;   // the document's selection kept (else removed)
    bool group;       // the top layer put in a group, which is the active layer
    std::string_view step;  // the undo step, none for a copy
    bool small = false;     // the selection made smaller than a job's million pixels
    std::string_view channel = "";  // the plane targeted: "green" or "alpha" (else the layer)
  };
  const ClipCase cases[] = {
      {"copy of the selection", "edit.copy", true, false, ""},
      {"copy of the whole layer", "edit.copy", false, false, ""},
      {"copy of a group, taken whole", "edit.copy", false, true, ""},
      {"copy merged of the selection", "edit.copyMerged", true, false, ""},
      {"copy merged of the canvas", "edit.copyMerged", false, false, ""},
      {"cut of the selection", "edit.cut", true, false, "Cut Pixels"},
      {"cut of the whole layer", "edit.cut", false, false, "Cut Pixels"},
      {"copy of a small selection", "edit.copy", true, false, "", true},
      {"cut of a small selection", "edit.cut", true, false, "Cut Pixels", true},
      // With one plane targeted in the channel view: the channel copied alone, and cut.
      {"copy of the green channel in the selection", "edit.copy", true, false, "", false, "green"},
      {"copy of the green channel over the canvas", "edit.copy", false, false, "", false, "green"},
      {"copy of an alpha channel", "edit.copy", true, false, "", false, "alpha"},
      {"cut of the green channel", "edit.cut", true, false, "Cut Pixels", false, "green"},
      {"cut of an alpha channel over the canvas", "edit.cut", false, false, "Cut Pixels", false, "alpha"},
      {"copy of the green channel in a small selection", "edit.copy", true, false, "", true, "green"},
      {"cut of an alpha channel in a small selection", "edit.cut", true, false, "Cut Pixels", true, "alpha"},
  };
  const json::Value params = parsed("{}");
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    // A canvas of 1.2 million pixels: the layer with transparency over 1130 x 960 of it, the
    // selection over 1160 x 970 (or 500 x 400).
    add_doc(s, [](Layer& bg, Layer& top) {
      bg.content.get<Surface>() = picture(Rect{0, 0, 1200, 1000}, bg.content.get<Surface>().format, 0.0f);
      top.content.get<Surface>() = picture(Rect{40, 30, 1170, 990}, top.content.get<Surface>().format, 1.0f);
    });
    {
      DocState& st = *s.active_state();
      Document d = *st.doc;
      d.width = 1200;
      d.height = 1000;
      Surface selection(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
      selection.fill_rect(c.small ? Rect{20, 20, 520, 420} : Rect{20, 20, 1180, 990}, std::vector<float>{1.0f});
      d.selection = std::move(selection);
      if (!c.selection) d.selection.reset();
      if (c.group) {
        Layer top = std::move(d.layers[1]);
        d.layers.pop_back();
        d.layers.push_back(layer_builders::group("Group", {std::move(top)}));
        st.active_layer = d.layers[1].id;
        st.selected = {d.layers[1].id};
      }
      if (c.channel == "alpha") {
        // The alpha channel over most of the canvas, so that the cut clears many pixels.
        d.channels[0].surface.fill_rect(Rect{10, 10, 1150, 980}, std::vector<float>{0.75f});
        st.channel_view.target = ChannelView::Target::Alpha;
        st.channel_view.index = 0;
      } else if (c.channel == "green") {
        st.channel_view.target = ChannelView::Target::Color;
        st.channel_view.index = 1;
      }
      st.doc = std::make_shared<const Document>(std::move(d));
    }
    // The clip held before: a pixel of another document.
    Surface earlier(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    earlier.fill_rect(Rect{0, 0, 1, 1}, std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f});
    const Clip held{Rect{0, 0, 1, 1}, earlier, std::nullopt, nullptr};
    s.clipboard.emplace(held);
    const json::Value inline_answer = c.step.empty() ? edit_checks::unchanged_success(s, c.id, params)
                                                     : edit_checks::edited(s, c.id, params, c.step);
    ASSERT_NE(s.clipboard.get(), nullptr);
    const Clip inline_clip = *s.clipboard;
    EXPECT_FALSE(same_clip(inline_clip, held)) << "the inline run copied nothing";
    EXPECT_EQ(inline_clip.document != nullptr, c.group);
    const std::shared_ptr<const Document> inline_doc = s.active_state()->doc;
    const std::vector<std::string> inline_history = s.active_state()->history.entries();
    if (!c.step.empty()) ASSERT_TRUE(s.undo());
    s.clipboard.emplace(held);
    const std::shared_ptr<const Document> before = s.active_state()->doc;
    auto started = s.dispatch(c.id, params, true);
    ASSERT_TRUE(started) << started.error().message();
    if (c.small) {
      EXPECT_FALSE(started->pending) << "a small copy started a job";
      EXPECT_EQ(started->value, inline_answer);
      ASSERT_NE(s.clipboard.get(), nullptr);
      EXPECT_TRUE(same_clip(*s.clipboard, inline_clip));
      EXPECT_EQ(s.active_state()->history.entries(), inline_history);
      continue;
    }
    ASSERT_TRUE(started->pending) << "no job was started";
    // Nothing is applied before the job ends.
    EXPECT_TRUE(same_clip(*s.clipboard, held));
    EXPECT_EQ(s.active_state()->doc, before);
    auto done = s.wait_job(*started->pending);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(*done, inline_answer);
    ASSERT_NE(s.clipboard.get(), nullptr);
    EXPECT_TRUE(same_clip(*s.clipboard, inline_clip));
    EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *inline_doc));
    EXPECT_EQ(s.active_state()->history.entries(), inline_history);
    if (c.step.empty()) EXPECT_EQ(s.active_state()->doc, before) << "a copy installed another document value";
    (void)s.poll_jobs();
    // Cancelled before its work and while it runs: the clip held stays.
    if (!c.step.empty()) ASSERT_TRUE(s.undo());
    s.clipboard.emplace(held);
    edit_checks::expect_cancels_change_nothing(s, c.id, params);
    ASSERT_NE(s.clipboard.get(), nullptr);
    EXPECT_TRUE(same_clip(*s.clipboard, held));
  }
}

// A paste into one plane: a colour channel of the layer (Paste, Paste Into and Paste
// Outside, which weight it by the selection or its inverse), the layer mask, an alpha
// channel or the Quick Mask (by "target"). In the background each gives the inline run's
// answer, pixels and one step under the command's label; cancelled before its work or
// while it runs it changes nothing. A paste into a colour channel of a locked layer, or
// into a mask the layer lacks, is refused before a job starts.
TEST(LongEditJobs, PastesIntoAPlaneInTheBackgroundGiveTheInlinePaste) {
  struct PlanePasteCase {
    const char* what;
    std::string_view id, params, label;
    bool green = false;  // the green channel targeted in the channel view
  };
  const PlanePasteCase cases[] = {
      {"the green channel", "edit.paste", "{}", "Paste", true},
      {"the green channel, placed", "edit.paste", R"({"center":[60,40]})", "Paste", true},
      {"the green channel inside the selection", "edit.pasteSpecial.pasteInto", "{}", "Paste Into", true},
      {"the green channel outside the selection", "edit.pasteSpecial.pasteOutside", R"({"center":[30,20]})",
       "Paste Outside", true},
      {"the layer mask", "edit.paste", R"({"target":"mask"})", "Paste"},
      {"an alpha channel", "edit.paste", R"({"target":{"channel":0},"center":[50,30]})", "Paste"},
      {"the Quick Mask", "edit.paste", R"({"target":"quickMask"})", "Paste"},
      {"the layer mask inside the selection", "edit.pasteSpecial.pasteInto", R"({"target":"mask"})", "Paste Into"},
      {"an alpha channel outside the selection", "edit.pasteSpecial.pasteOutside", R"({"target":{"channel":0}})",
       "Paste Outside"},
  };
  const auto with_clip = [](Session& s, const std::function<void(Layer&, Layer&)>& tweak) {
    add_doc(s, tweak);
    ASSERT_TRUE(s.execute("edit.copy", parsed("{}")));
    Document d = *s.active_state()->doc;
    d.quick_mask = AlphaChannel{};
    d.quick_mask->surface.fill_rect(Rect{0, 0, 50, 35}, std::vector<float>{0.5f});
    s.active_state()->doc = std::make_shared<const Document>(std::move(d));
  };
  for (const PlanePasteCase& c : cases) {
    SCOPED_TRACE(c.what);
    expect_job_as_inline(
        [&](Session& s, json::Value& params) {
          with_clip(s, [](Layer&, Layer& top) { top.mask = LayerMask::reveal_all(); });
          if (c.green) {
            s.active_state()->channel_view.target = ChannelView::Target::Color;
            s.active_state()->channel_view.index = 1;
          }
          params = parsed(c.params);
        },
        c.id, c.label);
  }
  struct Refusal {
    const char* what;
    std::string_view params;
    bool green;
  };
  const Refusal refusals[] = {{"a colour channel of a locked layer", "{}", true},
                              {"the mask of a layer without one", R"({"target":"mask"})", false}};
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    Session s;
    with_clip(s, [&](Layer&, Layer& top) { top.locks.pixels = r.green; });
    if (r.green) {
      s.active_state()->channel_view.target = ChannelView::Target::Color;
      s.active_state()->channel_view.index = 1;
    }
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    const std::string inline_text = refused(s, "edit.paste", parsed(r.params));
    EXPECT_NE(inline_text, "ok");
    auto refused_now = s.dispatch("edit.paste", parsed(r.params), true);
    ASSERT_FALSE(refused_now);
    EXPECT_EQ(refused_now.error().message(), inline_text);
    EXPECT_TRUE(s.jobs->running.empty());
    edit_checks::expect_unchanged(s, before);
  }
}

// Paste Outside into a plane pastes only outside the selection: with the clip placed across
// the selection's right edge, a pixel of the plane inside the selection keeps its value and
// one outside it, under the clip, takes the paste (and Paste Into the other way round).
TEST(LongEditJobs, PasteOutsideIntoAPlaneLeavesTheSelectionAsItWas) {
  struct SideCase {
    std::string_view id;
    bool green;  // the green channel of the layer (else the alpha channel)
  };
  const SideCase cases[] = {{"edit.pasteSpecial.pasteOutside", true},
                            {"edit.pasteSpecial.pasteOutside", false},
                            {"edit.pasteSpecial.pasteInto", true},
                            {"edit.pasteSpecial.pasteInto", false}};
  for (const SideCase& c : cases) {
    SCOPED_TRACE(std::string(c.id) + (c.green ? " green" : " alpha"));
    Session s;
    add_doc(s);
    ASSERT_TRUE(s.execute("edit.copy", parsed("{}")));  // the top layer's pixels in 10..40 x 5..30
    json::Value params = parsed(R"({"center":[40,20]})");
    if (c.green) {
      s.active_state()->channel_view.target = ChannelView::Target::Color;
      s.active_state()->channel_view.index = 1;
    } else {
      params = parsed(R"({"center":[40,20],"target":{"channel":0}})");
    }
    const auto sample = [&](const Document& d, std::int32_t x, std::int32_t y) {
      std::array<float, 4> px{};
      if (c.green) {
        d.layers[1].content.get<Surface>().read_pixel(x, y, px);
        return px[1];
      }
      d.channels[0].surface.read_pixel(x, y, px);
      return px[0];
    };
    const std::shared_ptr<const Document> before = s.active_state()->doc;
    auto done = s.execute(c.id, params);
    ASSERT_TRUE(done) << done.error().message();
    const Document& after = *s.active_state()->doc;
    const bool outside = c.id.ends_with("Outside");
    // (30, 15) lies in the selection (5..40 x 5..30), (43, 15) right of it; both under the clip.
    EXPECT_EQ(sample(after, 30, 15) == sample(*before, 30, 15), outside);
    EXPECT_EQ(sample(after, 43, 15) == sample(*before, 43, 15), !outside);
  }
}

// Select Subject's search runs as a job and the session's cache of its answer is filled
// when the job ends, on the session thread: in the background the inline run's answer,
// selection and step; no cache while the job runs; then a second Select Subject answers at
// once from the cache, with no job, as inline.
TEST(LongEditJobs, SelectSubjectFillsItsCacheWhenItsJobEnds) {
  const json::Value params = parsed("{}");
  Session s;
  // A flat dark ground with a bright orange block in its middle: a subject to find.
  add_doc(s, [](Layer& bg, Layer& top) {
    const PixelFormat flat{ColorMode::Rgb, SampleType::U8, false};
    bg.content.get<Surface>() = Surface(flat);
    bg.content.get<Surface>().fill_rect(Rect{0, 0, kW, kH}, std::vector<float>{0.15f, 0.2f, 0.25f});
    top.content.get<Surface>() = Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    top.content.get<Surface>().fill_rect(Rect{30, 18, 62, 44}, std::vector<float>{1.0f, 0.6f, 0.1f, 1.0f});
  });
  const json::Value inline_answer = edit_checks::edited(s, "select.subject", params, "Select Subject");
  ASSERT_NE(s.subject_cache.get(), nullptr);
  const bool inline_found = s.subject_cache->region != nullptr;
  const std::shared_ptr<const Document> inline_doc = s.active_state()->doc;
  const std::vector<std::string> inline_history = s.active_state()->history.entries();
  ASSERT_TRUE(s.undo());
  s.subject_cache.reset();
  s.subject_cache_doc.reset();
  auto started = s.dispatch("select.subject", params, true);
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_TRUE(started->pending) << "no job was started";
  EXPECT_EQ(s.subject_cache.get(), nullptr) << "the cache is filled only when the job ends";
  auto done = s.wait_job(*started->pending);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(*done, inline_answer);
  EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *inline_doc));
  EXPECT_EQ(s.active_state()->history.entries(), inline_history);
  const SubjectCache* cache = s.subject_cache.get();
  ASSERT_NE(cache, nullptr);
  EXPECT_TRUE(cache->valid);
  EXPECT_EQ(cache->document_id, s.active_state()->doc->id);
  EXPECT_EQ(cache->document.lock(), s.active_state()->doc) << "the cache follows the step's state";
  EXPECT_EQ(cache->region != nullptr, inline_found);
  (void)s.poll_jobs();
  // The second call finds its answer in the cache: no job, a second step at once (the
  // subject taken out of the selection that is the subject).
  auto again = s.dispatch("select.subject", parsed(R"({"mode":"subtract"})"), true);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_FALSE(again->pending) << "the cached answer started a job";
  EXPECT_EQ(again->value.find("changed") != nullptr, true);
  EXPECT_EQ(s.active_state()->history.entries().size(), inline_history.size() + 1);
}

// Save Selection into another open document of the same size runs as a job tied to the
// active document: at its end the destination has the inline run's channel and step, the
// active document stays active and has no step; an edit of the destination while the job
// runs makes its end discard the channel, leaving the destination as that edit left it.
TEST(LongEditJobs, SaveSelectionIntoAnotherDocumentInstallsItsChannelAtTheJobsEnd) {
  const json::Value params = parsed(R"({"document":0,"name":"Saved"})");
  const auto two = [](Session& s) {
    add_doc(s);
    add_doc(s);
    ASSERT_EQ(s.active, std::optional<std::size_t>(1));
  };
  Session s;
  two(s);
  const std::vector<std::string> active_history = s.active_state()->history.entries();
  const std::shared_ptr<const Document> destination = s.docs[0].doc;
  auto ran = s.dispatch("select.saveSelection", params, false);
  ASSERT_TRUE(ran) << ran.error().message();
  ASSERT_FALSE(ran->pending);
  const std::shared_ptr<const Document> inline_doc = s.docs[0].doc;
  const std::vector<std::string> inline_history = s.docs[0].history.entries();
  ASSERT_TRUE(s.set_active(0));
  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(s.set_active(1));
  ASSERT_EQ(s.docs[0].doc, destination);

  auto started = s.dispatch("select.saveSelection", params, true);
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_TRUE(started->pending) << "no job was started";
  EXPECT_EQ(s.docs[0].doc, destination) << "nothing is installed before the job ends";
  auto done = s.wait_job(*started->pending);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(*done, ran->value);
  EXPECT_EQ(s.active, std::optional<std::size_t>(1));
  EXPECT_TRUE(edit_checks::same_document(*s.docs[0].doc, *inline_doc));
  EXPECT_EQ(s.docs[0].history.entries(), inline_history);
  EXPECT_EQ(s.docs[0].history.current_label, "Save Selection");
  EXPECT_EQ(s.active_state()->history.entries(), active_history);

  // The destination edited while the job runs: the channel is discarded.
  Session edited;
  two(edited);
  auto running = edited.dispatch("select.saveSelection", params, true);
  ASSERT_TRUE(running && running->pending);
  ASSERT_TRUE(edited.set_active(0));
  ASSERT_TRUE(edited.execute("select.deselect", parsed("{}")));
  const std::shared_ptr<const Document> after_edit = edited.docs[0].doc;
  ASSERT_TRUE(edited.set_active(1));
  EXPECT_FALSE(edited.wait_job(*running->pending));
  EXPECT_EQ(edited.docs[0].doc, after_edit);
  EXPECT_EQ(edited.docs[0].doc->channels.size(), 1u);
}

// A move of the selection (an arrow key's nudge, the outline dragged) is made at once, also
// with background jobs allowed: the inline run's answer and step, and no job.
TEST(LongEditJobs, AMoveOfTheSelectionAnswersAtOnce) {
  for (const char* text : {R"({"dx":3,"dy":-2})"}) {
    SCOPED_TRACE(text);
    const json::Value params = parsed(text);
    Session s;
    add_doc(s);
    const json::Value inline_answer = edit_checks::edited(s, "select.transformSelection", params, "Transform Selection");
    const std::shared_ptr<const Document> inline_doc = s.active_state()->doc;
    ASSERT_TRUE(s.undo());
    auto moved = s.dispatch("select.transformSelection", params, true);
    ASSERT_TRUE(moved) << moved.error().message();
    EXPECT_FALSE(moved->pending) << "it started a job";
    EXPECT_EQ(moved->value, inline_answer);
    EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *inline_doc));
    EXPECT_TRUE(s.jobs->running.empty());
  }
}

}  // namespace long_edit_jobs_test
}  // namespace brevanto
