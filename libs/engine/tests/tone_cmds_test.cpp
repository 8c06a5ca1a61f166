// The tone commands of Image › Adjustments through dispatch: their failure table, clamped
// and defaulted parameters, one undo step each with its label, the routine's pixels over
// the content area blended through the selection, the layer mask as a target, the smart
// filter of Shadows/Highlights, Match Color with another open document as its source, HDR
// Toning's flattening into one "Background" layer, and the memory rule of process_surface
// (sizes that overflow or pass the limit are refused before anything is allocated).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "algo/selection/mask.hpp"
#include "algo/tone/tone.hpp"
#include "color/pixel.hpp"
#include "compose/core/renderer.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/adjust/tone_edit.hpp"
#include "engine/session/engine_error.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/prefs/preferences.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace tone_cmds_test {

using namespace edit_checks;

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr std::int32_t kW = 32, kH = 24;

// Smooth colours with a few transparent pixels, over (x0, y0, x0 + w, y0 + h).
Surface picture(const Rect& r, unsigned seed) {
  std::vector<float> px;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      const float t = static_cast<float>((x * 7 + y * 13 + static_cast<std::int32_t>(seed)) % 97) / 96.0f;
      px.insert(px.end(), {t, 0.3f + 0.6f * t * t, 1.0f - t * 0.8f, (x + y) % 11 == 0 ? 0.0f : 1.0f});
    }
  Surface s(kRgba8);
  s.write_region(r, px);
  return s;
}

// A document with one pixel layer "L" over the whole canvas, active.
Document picture_doc(std::string name = "d", unsigned seed = 1) {
  Document d = Document::create(name, kW, kH, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::create("L", LayerContent(picture(Rect{0, 0, kW, kH}, seed)));
  d.layers.push_back(std::move(l));
  return d;
}

void open(Session& s, Document d) {
  const LayerId top = d.layers.back().id;
  s.add_document(std::move(d));
  s.active_state()->active_layer = top;
}

const Surface& layer_pixels(const Session& s) { return *s.active_state()->doc->layers.back().surface(); }

// The routine applied to the surface's content area as process_surface is specified: RGBA
// floats in, the result written back without a mask.
Surface expected_by(const Surface& before, const std::function<void(std::span<float>, const Rect&)>& routine) {
  const Rect r = before.content_bounds();
  const std::vector<float> samples = before.read_region(r);
  const std::size_t ch = before.format.channels();
  std::vector<float> rgba;
  for (std::size_t i = 0; i < samples.size(); i += ch) {
    const auto p = to_rgba(before.format, std::span<const float>(samples).subspan(i, ch));
    rgba.insert(rgba.end(), p.begin(), p.end());
  }
  routine(rgba, r);
  std::vector<float> out(samples.size());
  for (std::size_t i = 0; 4 * i < rgba.size(); ++i)
    from_rgba_into(before.format, {rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]},
                   std::span<float>(out).subspan(i * ch, ch));
  Surface s = before;
  s.write_region(r, out);
  return s;
}

::testing::AssertionResult same_pixels(const Surface& a, const Surface& b) {
  const Rect r = Rect::union_(a.content_bounds(), b.content_bounds());
  if (a.read_region(r) != b.read_region(r)) return ::testing::AssertionFailure() << "pixels differ";
  return ::testing::AssertionSuccess();
}

std::string engine_text(const EngineError& e) { return e.message(); }
// The refusal of dispatch when the enable test gives `reason`.
std::string na(std::string_view id, std::string_view reason) { return EngineError::not_available(id, reason).message(); }

// ---- the failure table ----

TEST(ToneCmds, TheFailureTable) {
  const auto with_group = [] {
    Document d = picture_doc();
    Layer g = Layer::create("G", LayerContent(LayerContent::Group{}));
    d.layers.push_back(std::move(g));
    return d;
  };
  const struct Case {
    const char* name;
    int setup;  // 0 no document, 1 no active layer, 2 a group active, 3 a picture, 4 two pictures, 5 clear source
    const char* id;
    const char* params;
    std::string error;
  } cases[] = {
      {"no document", 0, "image.adjustments.shadowsHighlights", "{}", na("image.adjustments.shadowsHighlights", "no document open")},
      {"no document", 0, "image.adjustments.replaceColor", "{}", na("image.adjustments.replaceColor", "no document open")},
      {"no document", 0, "image.adjustments.matchColor", "{}", na("image.adjustments.matchColor", "no document open")},
      {"no document", 0, "image.adjustments.hdrToning", "{}", na("image.adjustments.hdrToning", "no document open")},
      {"no active layer", 1, "image.adjustments.shadowsHighlights", "{}", na("image.adjustments.shadowsHighlights", "no active layer")},
      {"no active layer", 1, "image.adjustments.matchColor", "{}", na("image.adjustments.matchColor", "no active layer")},
      {"a group", 2, "image.adjustments.shadowsHighlights", "{}", na("image.adjustments.shadowsHighlights", "active layer is a Group layer, not a pixel layer")},
      {"a group", 2, "image.adjustments.replaceColor", "{}", na("image.adjustments.replaceColor", "active layer is a Group layer, not a pixel layer")},
      {"a group", 2, "image.adjustments.matchColor", "{}", na("image.adjustments.matchColor", "active layer is a Group layer, not a pixel layer")},
      {"no document 5", 4, "image.adjustments.matchColor", R"({"source": 5})",
       engine_text(EngineError::invalid_params("image.adjustments.matchColor", "no document 5"))},
      {"no document 2", 4, "image.adjustments.matchColor", R"({"source": 2})",
       engine_text(EngineError::invalid_params("image.adjustments.matchColor", "no document 2"))},
      {"unknown source layer", 4, "image.adjustments.matchColor", R"({"source": 0, "sourceLayer": 999999})",
       engine_text(EngineError::no_such_layer(LayerId{999999}))},
      {"a clear source", 5, "image.adjustments.matchColor", R"({"source": 1})",
       engine_text(EngineError::invalid_params("image.adjustments.matchColor", "the source has no opaque pixels"))},
      {"a clear source beats a refused target", 5, "image.adjustments.matchColor",
       R"({"source": 1, "target": "quickMask"})",
       engine_text(EngineError::invalid_params("image.adjustments.matchColor", "the source has no opaque pixels"))},
      {"no Quick Mask", 3, "image.adjustments.shadowsHighlights", R"({"target": "quickMask"})", "not in Quick Mask mode"},
      {"no layer mask", 3, "image.adjustments.replaceColor", R"({"target": "mask"})", "layer has no mask"},
      {"no alpha channel", 3, "image.adjustments.matchColor", R"({"target": {"channel": 3}})",
       "no alpha channel 3 (document has 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.id);
    Session s;
    if (c.setup == 1) s.add_document(picture_doc());
    if (c.setup == 2) open(s, with_group());
    if (c.setup >= 3) open(s, picture_doc());
    if (c.setup == 4) open(s, picture_doc("e", 5));
    if (c.setup == 5) {
      Document clear = Document::create("clear", kW, kH, ColorMode::Rgb, SampleType::U8);
      clear.layers.push_back(Layer::raster("C", kRgba8));
      s.add_document(std::move(clear));
      s.set_active(0);
    }
    if (c.setup == 1) s.active_state()->active_layer.reset();
    EXPECT_EQ(refused(s, c.id, parsed(c.params)), c.error);
  }
}

// None of the tone commands answers that it is missing from the build. Replace Color and
// Match Color at their defaults leave a layer with pixels as it was (and so record no step,
// core_cmds_fuzz_test), so they are given a change to make.
TEST(ToneCmds, EveryToneCommandRunsAsOneUndoStep) {
  const struct {
    const char* id;
    const char* params;
    const char* label;
  } rows[] = {{"image.adjustments.shadowsHighlights", "{}", "Shadows/Highlights"},
              {"image.adjustments.replaceColor", R"({"hue": 60, "fuzziness": 200})", "Replace Color"},
              {"image.adjustments.matchColor", R"({"luminance": 160})", "Match Color"},
              {"image.adjustments.hdrToning", "{}", "HDR Toning"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    Session s;
    open(s, picture_doc());
    EXPECT_EQ(edited(s, row.id, parsed(row.params), row.label), json::Value());
  }
}

// ---- parameters ----

TEST(ToneCmds, OutOfRangeValuesClampAndWrongTypesTakeDefaults) {
  const struct {
    const char* id;
    const char* given;
    const char* same_as;
  } cases[] = {
      {"image.adjustments.shadowsHighlights", R"({"shadowRadius": 5000, "shadowAmount": -4})",
       R"({"shadowRadius": 2500, "shadowAmount": 0})"},
      {"image.adjustments.shadowsHighlights", R"({"blackClip": null})", "{}"},
      {"image.adjustments.shadowsHighlights", "null", "{}"},
      {"image.adjustments.replaceColor", R"({"fuzziness": null, "color": "red", "hue": 90})", R"({"fuzziness": 40, "hue": 90})"},
      {"image.adjustments.replaceColor", R"({"hue": 1e300, "lightness": -1e300, "fuzziness": 900, "color": [0.4, "x", 0.6, 7]})",
       R"({"hue": 180, "lightness": -100, "fuzziness": 200, "color": "#660099"})"},
      {"image.adjustments.matchColor", R"({"luminance": 0, "fade": -5})", R"({"luminance": 1, "fade": 0})"},
      {"image.adjustments.matchColor", R"({"neutralize": null, "intensity": 900})", R"({"intensity": 200})"},
      {"image.adjustments.hdrToning", R"({"radius": 0, "gamma": 50, "curve": [[0,0],[128,"x"],[255,255],7]})",
       R"({"radius": 1, "gamma": 2, "curve": [[0,0],[255,255]]})"},
  };
  {
    // A number of another type is refused.
    Session a;
    open(a, picture_doc());
    const auto r = run(a, "image.adjustments.replaceColor", parsed(R"({"fuzziness": "high", "color": "red", "hue": 90})"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid parameters for `image.adjustments.replaceColor`: `fuzziness`: invalid type: string "
                         "\"high\", expected f64");
  }
  for (const auto& [given, message] : {std::pair{R"({"source": 1.5, "luminance": 0})", "no document 1.5"},
                                       std::pair{R"({"source": -1, "intensity": 900})", "no document -1"}}) {
    // A source that is no document index names no document, and is refused.
    Session a;
    open(a, picture_doc());
    const auto r = run(a, "image.adjustments.matchColor", parsed(given));
    ASSERT_FALSE(r) << given;
    EXPECT_EQ(r.error(), std::string("invalid parameters for `image.adjustments.matchColor`: ") + message) << given;
  }
  {
    // So is a value of another type given to Shadows/Highlights (a member of an element
    // list, as the other cases give, is the record's to read).
    Session a;
    open(a, picture_doc());
    const auto r = run(a, "image.adjustments.shadowsHighlights", parsed(R"({"color": "x", "midtone": [1], "blackClip": null})"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid parameters for `image.adjustments.shadowsHighlights`: `color`: invalid type: string "
                         "\"x\", expected f64");
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.given);
    Session a, b;
    a.tool.foreground = b.tool.foreground = {0.5f, 0.45f, 0.6f, 1.0f};  // a colour of the picture
    open(a, picture_doc());
    open(b, picture_doc());
    ASSERT_TRUE(run(a, c.id, parsed(c.given)));
    ASSERT_TRUE(run(b, c.id, parsed(c.same_as)));
    EXPECT_TRUE(same_pixels(layer_pixels(a), layer_pixels(b)));
    EXPECT_FALSE(same_pixels(layer_pixels(a), *picture_doc().layers.back().surface()));
  }
}

// ---- pixels ----

TEST(ToneCmds, ThePixelsAreTheRoutinesOverTheContentArea) {
  // A layer smaller than the canvas, away from the origin: only its content area is read.
  Session s;
  Document d = Document::create("d", 64, 48, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::create("L", LayerContent(picture(Rect{5, 7, 45, 33}, 3))));
  open(s, std::move(d));
  const Surface before = layer_pixels(s);
  ASSERT_EQ(before.content_bounds(), (Rect{5, 7, 45, 33}));
  edited(s, "image.adjustments.shadowsHighlights", parsed(R"({"shadowAmount": 70, "highlightAmount": 40, "midtone": 20})"),
         "Shadows/Highlights");
  const tone::ShadowsHighlights settings{70, 50, 30, 40, 50, 30, 20, 20, 0.01f, 0.01f};
  EXPECT_TRUE(same_pixels(layer_pixels(s), expected_by(before, [&](std::span<float> px, const Rect& r) {
                            tone::shadows_highlights(px, static_cast<std::uint32_t>(r.width()),
                                                     static_cast<std::uint32_t>(r.height()), settings);
                          })));
  EXPECT_FALSE(same_pixels(layer_pixels(s), before));

  const Surface mid = layer_pixels(s);
  edited(s, "image.adjustments.replaceColor",
         parsed(R"({"color": "#808080", "fuzziness": 120, "hue": 90, "saturation": 30, "lightness": -10})"),
         "Replace Color");
  EXPECT_TRUE(same_pixels(layer_pixels(s), expected_by(mid, [](std::span<float> px, const Rect&) {
                            tone::replace_color(px, {128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f}, 120, 90, 30, -10);
                          })));
  // Without a "color" the foreground is matched.
  const Surface last = layer_pixels(s);
  s.tool.foreground = {0.2f, 0.4f, 0.6f, 1.0f};
  edited(s, "image.adjustments.replaceColor", parsed(R"({"hue": -60, "fuzziness": 200})"), "Replace Color");
  EXPECT_TRUE(same_pixels(layer_pixels(s), expected_by(last, [](std::span<float> px, const Rect&) {
                            tone::replace_color(px, {0.2f, 0.4f, 0.6f}, 200, -60, 0, 0);
                          })));
}

TEST(ToneCmds, TheSelectionBlendsTheResult) {
  for (const float coverage : {1.0f, 128.0f / 255.0f}) {
    SCOPED_TRACE(coverage);
    Session s;
    Document d = picture_doc();
    Surface sel = selection::empty_selection();
    std::vector<float> left(static_cast<std::size_t>(kW / 2) * kH, coverage);
    sel.write_region(Rect{0, 0, kW / 2, kH}, left);
    d.selection = sel;
    open(s, std::move(d));
    const Surface before = layer_pixels(s);
    // Strong enough that half coverage still moves samples (a run that changes nothing
    // records no step).
    edited(s, "image.adjustments.shadowsHighlights",
           parsed(R"({"shadowAmount": 100, "highlightAmount": 80, "midtone": 40, "blackClip": 0, "whiteClip": 0})"),
           "Shadows/Highlights");
    const Surface full = expected_by(before, [](std::span<float> px, const Rect& r) {
      tone::shadows_highlights(px, static_cast<std::uint32_t>(r.width()), static_cast<std::uint32_t>(r.height()),
                               {100, 50, 30, 80, 50, 30, 20, 40, 0, 0});
    });
    const Surface& after = layer_pixels(s);
    for (std::int32_t y = 0; y < kH; ++y)
      for (std::int32_t x = 0; x < kW; ++x) {
        const auto b = before.rgba(x, y), f = full.rgba(x, y), a = after.rgba(x, y);
        for (int k = 0; k < 4; ++k) {
          const float want = x < kW / 2 ? b[k] + (f[k] - b[k]) * coverage : b[k];
          EXPECT_NEAR(a[k], want, 1.0f / 255.0f) << x << "," << y << " " << k;
        }
      }
  }
}

TEST(ToneCmds, ALayerMaskTargetIsEditedInPlace) {
  Session s;
  Document d = picture_doc();
  LayerMask m = LayerMask::reveal_all();
  std::vector<float> grey;
  for (std::int32_t i = 0; i < kW * kH; ++i) grey.push_back(static_cast<float>(i % 50) / 100.0f);
  m.surface.write_region(Rect{0, 0, kW, kH}, grey);
  d.layers.back().mask = m;
  open(s, std::move(d));
  const Surface pixels = layer_pixels(s);
  const Surface mask_before = s.active_state()->doc->layers.back().mask->surface;
  edited(s, "image.adjustments.shadowsHighlights", parsed(R"({"target": "mask", "shadowAmount": 90})"), "Shadows/Highlights");
  EXPECT_TRUE(same_pixels(layer_pixels(s), pixels));
  const Surface& mask_after = s.active_state()->doc->layers.back().mask->surface;
  EXPECT_FALSE(same_pixels(mask_after, mask_before));
  // The mask's grey went through the routine as RGBA.
  Surface want = expected_by(mask_before, [](std::span<float> px, const Rect& r) {
    tone::shadows_highlights(px, static_cast<std::uint32_t>(r.width()), static_cast<std::uint32_t>(r.height()),
                             {90, 50, 30, 0, 50, 30, 20, 0, 0.01f, 0.01f});
  });
  want.prune();
  EXPECT_TRUE(same_pixels(mask_after, want));
}

TEST(ToneCmds, ShadowsHighlightsOnASmartObjectBecomesASmartFilter) {
  Session s;
  Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  SmartObject so;
  // Contents that can't be read (a missing linked file): the step goes to the pixels shown.
  so.source = SmartSource(SmartLinked{"/nonexistent/brevanto-missing-contents.png"});
  so.cache = picture(Rect{0, 0, 8, 8}, 4);
  Layer l = Layer::create("S", LayerContent(std::move(so)));
  l.mask = LayerMask::reveal_all();
  d.layers.push_back(std::move(l));
  open(s, std::move(d));
  const Surface cache = *s.active_state()->doc->layers[0].content.get_if<LayerContent::Smart>()->cache;
  edited(s, "image.adjustments.shadowsHighlights", parsed(R"({"shadowAmount": 80})"), "Shadows/Highlights");
  const SmartObject& after = *s.active_state()->doc->layers[0].content.get_if<LayerContent::Smart>();
  ASSERT_EQ(after.smart_filters.size(), 1u);
  EXPECT_EQ(after.smart_filters[0].command, "image.adjustments.shadowsHighlights");
  EXPECT_EQ(after.smart_filters[0].params, parsed(R"({"shadowAmount": 80})"));
  EXPECT_TRUE(same_pixels(*after.cache, expected_by(cache, [](std::span<float> px, const Rect& r) {
                            tone::shadows_highlights(px, static_cast<std::uint32_t>(r.width()),
                                                     static_cast<std::uint32_t>(r.height()),
                                                     {80, 50, 30, 0, 50, 30, 20, 0, 0.01f, 0.01f});
                          })));
  // "target": "mask" edits the object's layer mask and stores nothing: its mask reveals
  // all and stays so, and that records no step.
  const std::vector<std::string> steps = s.active_state()->history.entries();
  EXPECT_EQ(run(s, "image.adjustments.shadowsHighlights", parsed(R"({"target": "mask"})")), json::Value());
  EXPECT_EQ(s.active_state()->history.entries(), steps);
  EXPECT_EQ(s.active_state()->doc->layers[0].content.get_if<LayerContent::Smart>()->smart_filters.size(), 1u);
}

// Match Color with a second open document as its source: the target takes the source
// composite's statistics; a source layer alone, and the source's selection, change them.
TEST(ToneCmds, MatchColorTakesAnotherOpenDocumentAsItsSource) {
  Session s;
  open(s, picture_doc("target", 1));
  Document source = picture_doc("source", 40);
  Layer warm = Layer::create("W", LayerContent(picture(Rect{0, 0, kW / 2, kH}, 77)));
  const LayerId warm_id = warm.id;
  source.layers.push_back(std::move(warm));
  s.add_document(std::move(source));
  s.set_active(0);
  const std::shared_ptr<const Document> src = s.docs[1].doc;
  const Rect canvas{0, 0, kW, kH};
  const auto stats_of = [](Buffer b) {
    return *tone::lab_stats(std::span<const float>(reinterpret_cast<const float*>(b.pixels.data()), 4 * b.pixels.size()));
  };
  const tone::LabStats composite = stats_of(*render_tiled(src, canvas, 256));
  const tone::LabStats layer_alone = stats_of(*render_layer(*src->layer(warm_id), canvas));
  ASSERT_NE(composite, layer_alone);
  for (const bool by_layer : {false, true}) {
    SCOPED_TRACE(by_layer);
    Session t;
    open(t, picture_doc("target", 1));
    t.add_document(Document(*src));
    t.set_active(0);
    const Surface before = layer_pixels(t);
    const std::string params = by_layer ? R"({"source": 1, "sourceLayer": )" + std::to_string(warm_id.value) + ", \"fade\": 20}"
                                        : R"({"source": 1, "fade": 20})";
    edited(t, "image.adjustments.matchColor", parsed(params), "Match Color");
    const tone::LabStats& source_stats = by_layer ? layer_alone : composite;
    EXPECT_TRUE(same_pixels(layer_pixels(t), expected_by(before, [&](std::span<float> px, const Rect&) {
                              const auto target = tone::lab_stats(px);
                              tone::match_color(px, *target, &source_stats, {100, 100, 20, false});
                            })));
  }
}

// ---- HDR Toning ----

TEST(ToneCmds, HdrToningFlattensOverWhiteIntoOneBackgroundLayer) {
  const struct {
    ColorMode mode;
    ColorMode result;
  } modes[] = {{ColorMode::Rgb, ColorMode::Rgb}, {ColorMode::Indexed, ColorMode::Rgb}, {ColorMode::Grayscale, ColorMode::Grayscale}};
  for (const auto& m : modes) {
    SCOPED_TRACE(static_cast<int>(m.mode));
    Session s;
    Document d = Document::create("d", kW, kH, m.mode, SampleType::U8);
    const PixelFormat f{m.mode, SampleType::U8, true};
    std::vector<float> px;
    for (std::int32_t i = 0; i < kW * kH; ++i) {
      const auto v = from_rgba(f, {static_cast<float>(i % 17) / 16.0f, 0.5f, 0.25f, i % 3 == 0 ? 0.5f : 1.0f});
      px.insert(px.end(), v.begin(), v.end());
    }
    Surface a(f);
    a.write_region(Rect{0, 0, kW, kH}, px);
    d.layers.push_back(Layer::create("A", LayerContent(std::move(a))));
    Layer hidden = Layer::create("H", LayerContent(picture(Rect{0, 0, kW, kH}, 9)));
    hidden.visible = false;
    d.layers.push_back(std::move(hidden));
    Surface sel = selection::empty_selection();
    sel.write_pixel(1, 1, std::array<float, 1>{1.0f});
    d.selection = sel;
    open(s, std::move(d));
    const std::shared_ptr<const Document> before = s.active_state()->doc;
    edited(s, "image.adjustments.hdrToning", parsed(R"({"strength": 1.5, "detail": 60})"), "HDR Toning");
    const Document& after = *s.active_state()->doc;
    ASSERT_EQ(after.layers.size(), 1u);
    const Layer& bg = after.layers[0];
    EXPECT_EQ(bg.name, "Background");
    EXPECT_TRUE(bg.visible);
    EXPECT_EQ(bg.opacity, 1.0f);
    EXPECT_EQ(s.active_state()->active_layer, bg.id);
    EXPECT_FALSE(after.selection);
    ASSERT_NE(bg.surface(), nullptr);
    EXPECT_EQ(bg.surface()->format, (PixelFormat{m.result, SampleType::U8, true}));
    // The composite over white, toned, in the result's format.
    Buffer flat = *render_tiled(before, Rect{0, 0, kW, kH}, 256);
    std::span<float> fp(reinterpret_cast<float*>(flat.pixels.data()), 4 * flat.pixels.size());
    for (std::size_t i = 0; i < fp.size(); i += 4) {
      for (int k = 0; k < 3; ++k) fp[i + k] = 1.0f - fp[i + 3] + fp[i + 3] * fp[i + k];
      fp[i + 3] = 1.0f;
    }
    tone::HdrToning settings;
    settings.strength = 1.5f;
    settings.detail = 60;
    tone::hdr_toning(fp, kW, kH, settings);
    for (std::int32_t y = 0; y < kH; y += 5)
      for (std::int32_t x = 0; x < kW; x += 3) {
        const auto want = from_rgba(bg.surface()->format, flat.pixels[static_cast<std::size_t>(y * kW + x)]);
        std::vector<float> got(bg.surface()->format.channels());
        bg.surface()->read_pixel(x, y, got);
        for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 0.5f / 255.0f) << x << "," << y;
      }
  }
}

// ---- the memory rule ----

// A surface whose content bounds are as given while holding one shared tile only.
Surface sparse(const std::vector<TileCoord>& at) {
  Surface s(kRgba8);
  const std::array<float, 4> px{0.5f, 0.5f, 0.5f, 1.0f};
  const TileRef tile = s.solid_tile(px);
  for (const TileCoord c : at) s.put_tile(c, tile);
  return s;
}

// Sizes that overflow, or pass the preferences' limit, are refused with the document as it
// was: the big surfaces hold one shared tile, so nothing of their size is ever allocated.
TEST(ToneCmds, ProcessSurfaceRefusesOverflowsAndTheMemoryLimitBeforeAllocating) {
  // 6144 x 6144 pixels (36 MiB per byte of a pixel): 1.7 GiB for Shadows/Highlights, over a
  // limit of 256 MiB.
  std::vector<TileCoord> square;
  for (std::int32_t y = 0; y < 24; ++y)
    for (std::int32_t x = 0; x < 24; ++x) square.push_back(TileCoord{x, y});
  // 1024 x 1024 pixels (1 MiB per byte of a pixel): 40 MiB of buffers for
  // Shadows/Highlights, 4 MiB of tiles written anew and the shared tile the document holds,
  // which a limit of 44 MiB holds only without the tiles.
  std::vector<TileCoord> small_square;
  for (std::int32_t y = 0; y < 4; ++y)
    for (std::int32_t x = 0; x < 4; ++x) small_square.push_back(TileCoord{x, y});
  // Two tiles 4 * 10^9 pixels apart on both axes: the pixel count times the bytes per
  // pixel does not fit 64 bits.
  const std::vector<TileCoord> far{TileCoord{-8000000, -8000000}, TileCoord{8000000, 8000000}};
  const struct {
    const char* name;
    const std::vector<TileCoord>* tiles;
    const char* id;
    std::uint32_t limit_mib;
    std::string error;
  } cases[] = {
      // Per pixel of RGBA 8: 16 bytes of samples, 16 of the RGBA list, the routine's planes
      // (8 for Shadows/Highlights, none for Replace Color), and the 4 bytes of the tile
      // written anew; the old tiles the history keeps are the one shared tile the document
      // holds (a quarter of a MiB).
      {"over the limit", &square, "image.adjustments.shadowsHighlights", 256,
       "Shadows/Highlights needs about 1585 MiB, more than the memory limit of 256 MiB (Preferences \u203a "
       "Performance \u203a Memory usage (MB))"},
      {"over the limit", &square, "image.adjustments.replaceColor", 256,
       "Replace Color needs about 1297 MiB, more than the memory limit of 256 MiB (Preferences \u203a "
       "Performance \u203a Memory usage (MB))"},
      {"the rewritten tiles pass the limit", &small_square, "image.adjustments.shadowsHighlights", 44,
       "Shadows/Highlights needs about 45 MiB, more than the memory limit of 44 MiB (Preferences \u203a "
       "Performance \u203a Memory usage (MB))"},
      {"overflowed", &far, "image.adjustments.matchColor", 256,
       "not enough memory for Match Color (requested size overflowed); the document was not changed"},
      {"overflowed", &far, "image.adjustments.shadowsHighlights", 256,
       "not enough memory for Shadows/Highlights (requested size overflowed); the document was not changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.id);
    Session s;
    s.prefs->performance.memory_usage_mb = c.limit_mib;
    Document d = Document::create("d", 64, 64, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(Layer::create("L", LayerContent(sparse(*c.tiles))));
    open(s, std::move(d));
    EXPECT_EQ(refused(s, c.id, parsed("{}")), c.error);
  }
  // The 45 MiB the small square needs fit a limit of 45 MiB: the edit runs.
  {
    Session s;
    s.prefs->performance.memory_usage_mb = 45;
    Document d = Document::create("d", 64, 64, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(Layer::create("L", LayerContent(sparse(small_square))));
    open(s, std::move(d));
    EXPECT_TRUE(run(s, "image.adjustments.shadowsHighlights", parsed("{}")));
  }
  // HDR Toning checks the canvas before it renders the composite.
  Session s;
  s.prefs->performance.memory_usage_mb = 256;
  Document big = Document::create("big", 6000, 6000, ColorMode::Rgb, SampleType::U8);
  big.layers.push_back(Layer::raster("L", kRgba8));
  open(s, std::move(big));
  EXPECT_EQ(refused(s, "image.adjustments.hdrToning", parsed("{}")),
            "HDR Toning needs about 1374 MiB, more than the memory limit of 256 MiB (Preferences \u203a Performance \u203a "
            "Memory usage (MB))");
  // The same call under the limit runs.
  Session small;
  small.prefs->performance.memory_usage_mb = 256;
  open(small, picture_doc());
  EXPECT_TRUE(run(small, "image.adjustments.hdrToning", parsed("{}")));
}

}  // namespace tone_cmds_test
}  // namespace brevanto
