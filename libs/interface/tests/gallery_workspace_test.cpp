// The Filter Gallery workspace without a window: its stack operations, the automation verbs
// and their report, opening from the journal, the commit rules, the preview key against
// Python's SipHash-1-3 hash(), the preview's reduction and image, the thumbnail source, and
// the per-frame update's job rules on a test clock (150 ms debounce, one job at a time, a
// dropped job cancelled, a failed key not retried), and the effect browser's thumbnail pass
// (six per frame, open folders only, a filled slot never rendered again, each thumbnail the
// effect run on the thumbnail source), and the workspaces' small surface image and
// backdrop without the edited layer.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <thread>

#include "base/testing/outside_tool.hpp"
#include "algo/filter/core/driver.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "engine/session/session.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "interface/workspaces/gallery/distort_ui.hpp"
#include "interface/workspaces/gallery/gallery_model.hpp"
#include "interface/workspaces/gallery/gallery_preview.hpp"
#include "raster/surface.hpp"

namespace brevanto::interface::gallery_ui {
namespace {

using G = GalleryFilter;

json::Value parsed(std::string_view t) {
  auto v = json::parse(t);
  EXPECT_TRUE(v) << t;
  return v ? *v : json::Value();
}

Surface fixture(std::int32_t w, std::int32_t h) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x)
      s.write_pixel(x, y, std::array<float, 4>{(x % 7) / 6.0f, (y % 5) / 4.0f, 0.5f, 1.0f});
  return s;
}

GalleryDialog dialog_of(std::initializer_list<G> kinds) {
  OpenInputs in;
  in.source = fixture(32, 24);
  in.layer = LayerId{7};
  in.width = 32;
  in.height = 24;
  GalleryDialog d = open_dialog(std::move(in), {});
  d.effects.clear();
  for (G k : kinds) d.effects.push_back(EffectLayer::create(k));
  d.selected = 0;
  return d;
}

std::vector<G> kinds_of(const GalleryDialog& d) {
  std::vector<G> out;
  for (const EffectLayer& l : d.effects) out.push_back(l.kind);
  return out;
}

const RunCommand kNoRun = [](std::string_view, json::Value) -> std::expected<json::Value, std::string> {
  ADD_FAILURE() << "no command should run";
  return json::Value();
};

TEST(GalleryWorkspace, EffectLayersAndTheStackOperations) {
  const EffectLayer daubs = EffectLayer::create(G::PaintDaubs);
  EXPECT_EQ(json::write_compact(daubs.to_json()),
            R"({"filter":"paintDaubs","params":{"brushSize":8.0,"brushType":"simple","sharpness":7.0},"visible":true})");
  EXPECT_EQ(json::write_compact(EffectLayer::create(G::Texturizer).params.at("invert")), "false");
  // add: [A, B] with A selected gives [A, A', B], A' selected.
  GalleryDialog d = dialog_of({G::Cutout, G::Sponge});
  d.add();
  EXPECT_EQ(kinds_of(d), (std::vector<G>{G::Cutout, G::Cutout, G::Sponge}));
  EXPECT_EQ(d.selected, 1u);
  // move_to
  GalleryDialog m = dialog_of({G::Cutout, G::Sponge, G::Fresco});
  m.move_to(0, 2);
  EXPECT_EQ(kinds_of(m), (std::vector<G>{G::Sponge, G::Fresco, G::Cutout}));
  EXPECT_EQ(m.selected, 2u);
  m.move_to(1, 1);
  m.move_to(0, 3);
  EXPECT_EQ(kinds_of(m), (std::vector<G>{G::Sponge, G::Fresco, G::Cutout}));
  EXPECT_EQ(m.selected, 2u);
  // Delete never removes the last layer.
  GalleryDialog one = dialog_of({G::Cutout});
  one.remove_selected();
  EXPECT_EQ(one.effects.size(), 1u);
  GalleryDialog three = dialog_of({G::Cutout, G::Sponge, G::Fresco});
  three.selected = 1;
  three.remove_selected();
  EXPECT_EQ(kinds_of(three), (std::vector<G>{G::Cutout, G::Fresco}));
  EXPECT_EQ(three.selected, 0u);
}

TEST(GalleryWorkspace, TheControlVerbs) {
  std::optional<GalleryDialog> slot = dialog_of({G::Cutout, G::Sponge, G::Fresco});
  const auto verb = [&](std::string_view req) { return control(slot, parsed(req), kNoRun); };
  ASSERT_TRUE(verb(R"({"select": 99})"));
  EXPECT_EQ(slot->selected, 2u);
  ASSERT_TRUE(verb(R"({"select": -1})"));
  ASSERT_TRUE(verb(R"({"select": 1.5})"));
  EXPECT_EQ(slot->selected, 2u);
  ASSERT_TRUE(verb(R"({"toggle": 0})"));
  EXPECT_FALSE(slot->effects[0].visible);
  ASSERT_TRUE(verb(R"({"toggle": 5})"));
  ASSERT_TRUE(verb(R"({"move": {"from": 0, "to": 2}})"));
  EXPECT_EQ(kinds_of(*slot), (std::vector<G>{G::Sponge, G::Fresco, G::Cutout}));
  // "filter" by display name and by command id; the same kind keeps its parameters.
  ASSERT_TRUE(verb(R"({"params": {"brushSize": 3}, "filter": "Glass"})"));
  EXPECT_EQ(slot->effects[2].kind, G::Glass);
  EXPECT_EQ(json::write_compact(slot->effects[2].params.at("distortion")), "5.0");
  EXPECT_EQ(slot->effects[2].params.count("brushSize"), 1u);  // params come after filter
  ASSERT_TRUE(verb(R"({"params": {"distortion": 12}})"));
  ASSERT_TRUE(verb(R"({"filter": "filter.gallery.glass"})"));
  EXPECT_EQ(json::write_compact(slot->effects[2].params.at("distortion")), "12");
  // An unknown filter fails after the members before it took effect.
  const auto bad = verb(R"({"select": 0, "filter": "Marble"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "unknown gallery filter `Marble`");
  EXPECT_EQ(slot->selected, 0u);
  // Zoom: clamped, "fit", reported widened from 32 bits.
  const struct {
    const char* req;
    const char* zoom;
  } zooms[] = {{R"({"zoom": 100})", "32.0"}, {R"({"zoom": 0})", "0.009999999776482582"},
               {R"({"zoom": "fit"})", "\"fit\""}, {R"({"zoom": 0.1})", "0.10000000149011612"}};
  for (const auto& z : zooms) {
    const auto r = verb(z.req);
    ASSERT_TRUE(r);
    EXPECT_EQ(json::write_compact(*r->find("zoom")), z.zoom) << z.req;
  }
  const auto desc = verb("{}");
  ASSERT_TRUE(desc);
  EXPECT_EQ(json::write_compact(*desc->find("layer")), "7");
  EXPECT_EQ(json::write_compact(*desc->find("rendering")), "false");
  // Cancel, then the gallery is not open; cancel again still answers.
  EXPECT_EQ(json::write_compact(*verb(R"({"cancel": true})")), R"({"cancelled":true})");
  EXPECT_FALSE(slot);
  EXPECT_EQ(verb(R"({"select": 0})").error(), "the Filter Gallery is not open");
  EXPECT_EQ(verb("{}").error(), "the Filter Gallery is not open");
  EXPECT_EQ(json::write_compact(*verb(R"({"cancel": true})")), R"({"cancelled":true})");
}

TEST(GalleryWorkspace, CommitRunsOneCommandUnlessEveryLayerIsHidden) {
  std::optional<GalleryDialog> slot = dialog_of({G::Cutout, G::Sponge});
  for (EffectLayer& l : slot->effects) l.visible = false;
  const auto hidden = commit(slot, kNoRun);
  ASSERT_TRUE(hidden);
  EXPECT_EQ(json::write_compact(*hidden), R"({"committed":true})");
  EXPECT_FALSE(slot);
  EXPECT_EQ(commit(slot, kNoRun).error(), "the Filter Gallery is not open");
  slot = dialog_of({G::Cutout});
  int runs = 0;
  const auto got = control(slot, parsed(R"({"commit": true})"),
                           [&](std::string_view id, json::Value p) -> std::expected<json::Value, std::string> {
                             ++runs;
                             EXPECT_EQ(id, "filter.filterGallery");
                             EXPECT_EQ(json::write_compact(*p.find("layer")), "7");
                             EXPECT_EQ(p.find("effects")->if_array()->size(), 1u);
                             return json::Value("ran");
                           });
  ASSERT_TRUE(got);
  EXPECT_EQ(json::write_compact(*got), R"({"committed":true,"result":"ran"})");
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(slot);
}

TEST(GalleryWorkspace, OpensFromTheNewestJournalStack) {
  std::deque<JournalEntry> journal;
  journal.push_back({"filter.filterGallery", parsed(R"({"effects": [{"filter": "glass"}]})")});
  journal.push_back({"filter.filterGallery",
                     parsed(R"({"effects": [{"filter": "Paint Daubs", "params": {"sharpness": 3, "extra": 1}},
                                            {"filter": "nope"}, 4, {"filter": "sumiE", "visible": false},
                                            {"filter": "filter.gallery.texturizer", "visible": "no"}]})")});
  journal.push_back({"layer.new", json::Value()});
  OpenInputs in;
  in.source = fixture(32, 24);
  in.width = 32;
  in.height = 24;
  const GalleryDialog d = open_dialog(std::move(in), journal);
  ASSERT_EQ(kinds_of(d), (std::vector<G>{G::PaintDaubs, G::SumiE, G::Texturizer}));
  EXPECT_EQ(json::write_compact(d.effects[0].params.at("sharpness")), "3");
  EXPECT_EQ(json::write_compact(d.effects[0].params.at("brushSize")), "8.0");
  EXPECT_EQ(d.effects[0].params.count("extra"), 1u);
  EXPECT_FALSE(d.effects[1].visible);
  EXPECT_TRUE(d.effects[2].visible);
  EXPECT_EQ(d.selected, 2u);
  EXPECT_EQ(d.open_groups, (std::array<bool, kGroups>{false, false, false, false, false, true}));
  // Without a stack in the journal: one Colored Pencil layer.
  OpenInputs bare;
  bare.source = fixture(8, 8);
  bare.width = 8;
  bare.height = 8;
  const GalleryDialog e = open_dialog(std::move(bare), {});
  EXPECT_EQ(kinds_of(e), std::vector<G>{G::ColoredPencil});
  EXPECT_TRUE(e.open_groups[0]);
}

// The key of 50.161's bytes: Python 3's hash() of the same bytes under PYTHONHASHSEED=0 is
// SipHash-1-3 with zero keys (the values below come from it).
TEST(GalleryWorkspace, ThePreviewKeyIsPythonsSipHash13) {
  const std::string text =
      R"({"background":[1,1,1,1],"effects":[{"filter":"paintDaubs","params":{"brushType":"simple"},"visible":true}],"foreground":[0,0,0,1]})";
  const json::Value params = parsed(text);
  ASSERT_EQ(json::write_compact(params), text);
  EXPECT_EQ(preview_key(params, Rect{10, -20, 300, 200}, 3), 4140239090911257297ull);
  EXPECT_EQ(preview_key(params, Rect{5, 5, 5, 9}, 1), 891875981080910565ull);  // empty: zeros
}

TEST(GalleryWorkspace, ReductionAndImage) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
  // 10 x 10, step 3: 4 x 4, the last row and column from 1-wide blocks.
  for (std::int32_t y = 0; y < 10; ++y)
    for (std::int32_t x = 0; x < 10; ++x) s.write_pixel(x, y, std::array<float, 4>{x / 9.0f, y / 9.0f, 0.0f, 1.0f});
  const Surface r = reduce(s, Rect{0, 0, 10, 10}, 3);
  EXPECT_EQ(r.read_region(Rect{3, 3, 4, 4}), (std::vector<float>{1.0f, 1.0f, 0.0f, 1.0f}));
  const std::vector<float> first = r.read_region(Rect{0, 0, 1, 1});
  EXPECT_FLOAT_EQ(first[0], 1.0f / 9.0f);
  // Half-transparent red over opaque blue: (1/3 red, 2/3 blue), alpha 0.75.
  Surface two(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
  two.write_pixel(0, 0, std::array<float, 4>{1, 0, 0, 0.5f});
  two.write_pixel(1, 0, std::array<float, 4>{0, 0, 1, 1});
  const std::vector<float> mix = reduce(two, Rect{0, 0, 2, 1}, 2).read_region(Rect{0, 0, 1, 1});
  EXPECT_FLOAT_EQ(mix[0], 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(mix[2], 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(mix[3], 0.75f);
  // A fully transparent block is transparent black.
  Surface clear(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
  clear.write_pixel(0, 0, std::array<float, 4>{1, 1, 1, 0});
  EXPECT_EQ(reduce(clear, Rect{0, 0, 2, 2}, 2).read_region(Rect{0, 0, 1, 1}), (std::vector<float>{0, 0, 0, 0}));
  // The image is premultiplied: (x + (x >> 8)) >> 8 of c x a + 128.
  Surface half(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  half.write_pixel(0, 0, std::array<float, 4>{1, 0.5f, 0, 128 / 255.0f});
  const PreviewImage img = image_of(half, 1, 1);
  ASSERT_EQ(img.rgba.size(), 4u);
  EXPECT_EQ(img.rgba[0], 128);
  EXPECT_EQ(img.rgba[3], 128);
  // The thumbnail source is an 80 x 56 point-sampled crop.
  const Surface big = fixture(700, 500);
  const Surface t = thumb_source(big, Rect{0, 0, 700, 500});
  EXPECT_EQ(t.read_region(Rect{0, 0, 1, 1}), big.read_region(Rect{350 - 80, 250 - 56, 351 - 80, 251 - 56}));
  EXPECT_EQ(t.read_region(Rect{79, 55, 80, 56}), big.read_region(Rect{350 - 80 + 158, 250 - 56 + 110, 351 - 80 + 158, 251 - 56 + 110}));
}

// The effects of the Brush Strokes, Distort, Stylize and Texture folders preview: the
// dialog's stack of one such effect gives the filter driver's pixels for it, not the
// unfiltered source.
TEST(GalleryWorkspace, TheStrokeDistortStylizeAndTextureEffectsPreview) {
  const Rect region{0, 0, 32, 24};
  std::size_t checked = 0;
  for (std::size_t i = 0; i < artistic::kEffectCount; ++i) {
    const auto f = static_cast<G>(i);
    if (artistic::row(f).category == artistic::Category::Artistic || artistic::row(f).category == artistic::Category::Sketch ||
        !artistic::available(f))
      continue;
    SCOPED_TRACE(std::string(artistic::key(f)));
    ++checked;
    const GalleryDialog d = dialog_of({f});
    const Surface source = fixture(32, 24);
    const auto shown = preview_pixels(source, region, d.params(), region, 1, Interrupt{});
    ASSERT_TRUE(shown);
    filter_kinds::FilterGallery g;
    g.effects = {GalleryEffect::create(f)};
    const auto want = apply_in(source, FilterParams(g), region, region, nullptr, region);
    ASSERT_TRUE(want) << want.error().message();
    EXPECT_EQ(shown->read_region(region), want->read_region(region));
    EXPECT_NE(shown->read_region(region), source.read_region(region));
  }
  EXPECT_GE(checked, 8u);
}

// Every built Sketch effect previews filtered: the frame's image differs from the
// unfiltered region and the key is shown, not failed.
TEST(GalleryWorkspace, TheSketchEffectsPreview) {
  const Rect region{0, 0, 32, 24};
  PreviewHost host;
  host.background_jobs = false;
  std::size_t previewed = 0;
  for (std::size_t i = 0; i < artistic::kEffectCount; ++i) {
    const auto kind = static_cast<G>(i);
    if (artistic::category_name(kind) != "Sketch" || !artistic::available(kind)) continue;
    SCOPED_TRACE(artistic::key(kind));
    GalleryDialog d = dialog_of({kind});
    const PreviewImage plain = image_of(reduce(d.source, region, 1), 32, 24);
    update_preview(d, d.params(), region, 1, host);
    ASSERT_TRUE(d.shown);
    EXPECT_EQ(d.shown->key, preview_key(d.params(), region, 1));
    EXPECT_FALSE(d.failed);
    ASSERT_TRUE(d.preview);
    EXPECT_EQ(d.preview->width, 32u);
    EXPECT_NE(d.preview->rgba, plain.rgba);
    ++previewed;
  }
  EXPECT_EQ(previewed, 14u);
}

// The per-frame update on a test clock, with a job body the test runs itself.
TEST(GalleryWorkspace, TheUpdateDebouncesAndRunsOneJobAtATime) {
  GalleryDialog d = dialog_of({G::FilmGrain});
  std::vector<std::function<void()>> bodies;
  PreviewHost host;
  host.repaint = [](double) {};
  host.start_thread = [&](std::function<void()> body) {
    bodies.push_back(std::move(body));
    return true;
  };
  const Rect region{0, 0, 32, 24};
  json::Value a = d.params(), b = a;
  (*b.if_object())["foreground"] = parsed("[1, 0, 0, 1]");
  host.now_ms = 0;
  update_preview(d, a, region, 1, host);
  ASSERT_EQ(bodies.size(), 1u);
  ASSERT_TRUE(d.job);
  const std::uint64_t key_a = d.job->key;
  // A new key while the job runs: no second job; after 149 ms no cancel, at 150 ms cancel.
  host.now_ms = 10;
  update_preview(d, b, region, 1, host);
  EXPECT_EQ(bodies.size(), 1u);
  EXPECT_FALSE(d.job->ctx.is_cancelled());
  host.now_ms = 159;
  update_preview(d, b, region, 1, host);
  EXPECT_FALSE(d.job->ctx.is_cancelled());
  host.now_ms = 160;
  update_preview(d, b, region, 1, host);
  EXPECT_TRUE(d.job->ctx.is_cancelled());
  // The cancelled job ends; the next frame takes its message and starts the current key.
  bodies[0]();
  host.now_ms = 170;
  update_preview(d, b, region, 1, host);
  EXPECT_FALSE(d.shown);
  update_preview(d, b, region, 1, host);
  ASSERT_EQ(bodies.size(), 2u);
  ASSERT_TRUE(d.job);
  EXPECT_NE(d.job->key, key_a);
  bodies[1]();
  host.now_ms = 1160;
  update_preview(d, b, region, 1, host);
  // The time shown is the wait from the change (at 10 ms) until the preview is shown.
  EXPECT_EQ(d.preview_ms, 1150.0);
  ASSERT_TRUE(d.shown);
  EXPECT_EQ(d.shown->key, preview_key(b, region, 1));
  ASSERT_TRUE(d.preview);
  EXPECT_EQ(d.preview->width, 32u);
  EXPECT_FALSE(d.job);
  // Dropping a job cancels it.
  update_preview(d, a, region, 2, host);
  ASSERT_TRUE(d.job);
  JobCtx ctx = d.job->ctx;
  d.job.reset();
  EXPECT_TRUE(ctx.is_cancelled());
  // A thread that cannot start marks the key failed; it is not tried again.
  GalleryDialog f = dialog_of({G::Sponge});
  int starts = 0;
  host.start_thread = [&](std::function<void()>) {
    ++starts;
    return false;
  };
  update_preview(f, f.params(), region, 1, host);
  update_preview(f, f.params(), region, 1, host);
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(f.failed);
  // Without background jobs the frame computes the preview itself.
  GalleryDialog s = dialog_of({G::Sponge});
  host.background_jobs = false;
  update_preview(s, s.params(), region, 1, host);
  ASSERT_TRUE(s.shown);
  EXPECT_FALSE(s.job);
}

// A real "gallery-preview" thread computes the image the synchronous path computes.
TEST(GalleryWorkspace, TheThreadMatchesTheFrame) {
  GalleryDialog a = dialog_of({G::PaintDaubs}), b = dialog_of({G::PaintDaubs});
  std::latch done(1);
  PreviewHost host;
  host.repaint = [&](double after) {
    if (after == 0.0) done.count_down();
  };
  const Rect region{2, 2, 30, 20};
  update_preview(a, a.params(), region, 2, host);
  ASSERT_TRUE(a.job);
  done.wait();
  update_preview(a, a.params(), region, 2, host);
  ASSERT_TRUE(a.shown);
  host.background_jobs = false;
  update_preview(b, b.params(), region, 2, host);
  ASSERT_TRUE(b.preview && a.preview);
  EXPECT_EQ(*a.preview, *b.preview);
  EXPECT_EQ(a.preview->width, 14u);
  EXPECT_EQ(a.preview->height, 9u);
}

}  // namespace
}  // namespace brevanto::interface::gallery_ui

namespace brevanto::interface::gallery_ui {
namespace {

// A dialog opened on a 200 x 150 fixture with one Colored Pencil layer: only the Artistic
// folder is open and every thumbnail slot is empty.
GalleryDialog thumb_dialog() {
  OpenInputs in;
  in.source = fixture(200, 150);
  in.width = 200;
  in.height = 150;
  in.foreground = {0.8f, 0.1f, 0.2f, 1.0f};
  in.background = {0.1f, 0.3f, 0.9f, 1.0f};
  return open_dialog(std::move(in), {});
}

std::vector<std::size_t> indices_of(std::initializer_list<G> kinds) {
  std::vector<std::size_t> out;
  for (G k : kinds) out.push_back(static_cast<std::size_t>(k));
  return out;
}

// Artistic fills six, six and three over three frames, asking for another frame while any
// is missing; a later frame renders nothing; closed folders stay empty.
TEST(GalleryThumbnails, AtMostSixPerFrameForOpenFoldersOnly) {
  GalleryDialog d = thumb_dialog();
  ASSERT_EQ(d.open_groups, (std::array<bool, kGroups>{true, false, false, false, false, false}));
  const ThumbPass one = update_thumbnails(d);
  EXPECT_EQ(one.rendered, indices_of({G::ColoredPencil, G::Cutout, G::DryBrush, G::FilmGrain, G::Fresco, G::NeonGlow}));
  EXPECT_TRUE(one.more);
  const ThumbPass two = update_thumbnails(d);
  EXPECT_EQ(two.rendered, indices_of({G::PaintDaubs, G::PaletteKnife, G::PlasticWrap, G::PosterEdges, G::RoughPastels,
                                      G::SmudgeStick}));
  EXPECT_TRUE(two.more);
  const ThumbPass three = update_thumbnails(d);
  EXPECT_EQ(three.rendered, indices_of({G::Sponge, G::Underpainting, G::Watercolor}));
  EXPECT_FALSE(three.more);
  const ThumbPass four = update_thumbnails(d);
  EXPECT_TRUE(four.rendered.empty());
  EXPECT_FALSE(four.more);
  for (std::size_t i = 0; i < artistic::kEffectCount; ++i)
    EXPECT_EQ(d.thumbnails[i].has_value(), group_of(static_cast<G>(i)) == 0) << artistic::key(static_cast<G>(i));
}

// Closing a folder while thumbnails are missing stops them; reopening resumes with the
// missing ones. Stylize's single effect fills in one frame.
TEST(GalleryThumbnails, ClosingAFolderStopsAndReopeningResumes) {
  GalleryDialog d = thumb_dialog();
  d.open_groups = {false, false, false, true, false, false};  // Sketch: 14 effects
  const ThumbPass first = update_thumbnails(d);
  ASSERT_EQ(first.rendered.size(), kThumbsPerFrame);
  d.open_groups[3] = false;
  EXPECT_TRUE(update_thumbnails(d).rendered.empty());
  d.open_groups[3] = true;
  d.open_groups[4] = true;
  const ThumbPass again = update_thumbnails(d);
  ASSERT_EQ(again.rendered.size(), kThumbsPerFrame);
  EXPECT_EQ(again.rendered.front(), first.rendered.back() + 1);
  EXPECT_TRUE(again.more);
  std::size_t frames = 2, filled = 12;
  for (ThumbPass p = update_thumbnails(d); !p.rendered.empty(); p = update_thumbnails(d)) {
    EXPECT_LE(p.rendered.size(), kThumbsPerFrame);
    filled += p.rendered.size();
    ++frames;
  }
  EXPECT_EQ(filled, 15u);  // 14 Sketch effects and Glowing Edges
  EXPECT_EQ(frames, 3u);
  EXPECT_TRUE(d.thumbnails[static_cast<std::size_t>(G::GlowingEdges)]);
}

// A filled slot is a cache hit: the pass renders nothing for it, even when the source it
// was rendered from has changed since.
TEST(GalleryThumbnails, AFilledSlotIsNeverRenderedAgain) {
  GalleryDialog d = thumb_dialog();
  while (!update_thumbnails(d).rendered.empty()) {
  }
  const auto before = d.thumbnails;
  d.thumb_source = fixture(80, 56);
  d.thumb_source.write_pixel(3, 3, std::array<float, 4>{1, 1, 1, 1});
  const ThumbPass p = update_thumbnails(d);
  EXPECT_TRUE(p.rendered.empty());
  EXPECT_FALSE(p.more);
  EXPECT_EQ(d.thumbnails, before);
}

// Each thumbnail equals the filter driver's run of that one effect (defaults, the gallery's
// colours where the effect takes them) over the thumbnail source, as a GUI image.
TEST(GalleryThumbnails, EachThumbnailIsTheEffectRunOnTheThumbnailSource) {
  const GalleryDialog d = thumb_dialog();
  const Rect region{0, 0, 80, 56};
  ASSERT_EQ(d.thumb_source.content_bounds(), region);
  const PreviewImage plain = image_of(d.thumb_source, 80, 56);
  std::size_t differs = 0;
  for (std::size_t i = 0; i < artistic::kEffectCount; ++i) {
    const auto f = static_cast<G>(i);
    SCOPED_TRACE(std::string(artistic::key(f)));
    filter_kinds::FilterGallery g;
    GalleryEffect e = GalleryEffect::create(f);
    if (artistic::uses_colours(f)) {
      e.foreground = d.foreground;
      e.background = d.background;
    }
    g.effects = {e};
    if (!artistic::available(f)) g.effects.clear();
    const auto want = apply_in(d.thumb_source, FilterParams(g), region, region, nullptr, region);
    ASSERT_TRUE(want) << want.error().message();
    const PreviewImage got = thumbnail_of(d.thumb_source, f, d.foreground, d.background);
    EXPECT_EQ(got, image_of(*want, 80, 56));
    if (got.rgba != plain.rgba) ++differs;
  }
  EXPECT_EQ(differs, artistic::kEffectCount);
}

// The region runs from the origin to the content's far edges; a source without content
// gives one pixel.
TEST(GalleryThumbnails, TheRegionEndsAtTheContentAndIsNeverEmpty) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  for (std::int32_t y = 10; y < 30; ++y)
    for (std::int32_t x = 20; x < 50; ++x) s.write_pixel(x, y, std::array<float, 4>{0.5f, 0.2f, 0.9f, 1.0f});
  const PreviewImage part = thumbnail_of(s, G::Cutout, {0, 0, 0, 1}, {1, 1, 1, 1});
  EXPECT_EQ(part.width, 50u);
  EXPECT_EQ(part.height, 30u);
  EXPECT_EQ(part.rgba.size(), 50u * 30u * 4u);
  const Surface empty(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  const PreviewImage none = thumbnail_of(empty, G::Cutout, {0, 0, 0, 1}, {1, 1, 1, 1});
  EXPECT_EQ(none.width, 1u);
  EXPECT_EQ(none.height, 1u);
  EXPECT_EQ(none.rgba.size(), 4u);
}

// The thumbnail source equals vips extract_area of the thumbnail's crop followed by subsample by
// the step, on an 8-bit RGBA fixture (steps 1 and 2).
TEST(GalleryThumbnails, TheThumbnailSourceEqualsVipsExtractAreaAndSubsample) {
  const std::filesystem::path vips = "/usr/bin/vips";
  if (!std::filesystem::exists(vips)) BREVANTO_TOOL_MISSING() << "vips missing";
  struct Case {
    std::int32_t w, h, left, top, step;
  };
  for (const Case c : {Case{200, 150, 60, 47, 1}, Case{700, 500, 270, 194, 2}, Case{1000, 460, 420, 174, 2}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Surface src(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    for (std::int32_t y = 0; y < c.h; ++y)
      for (std::int32_t x = 0; x < c.w; ++x)
        src.write_pixel(x, y, std::array<float, 4>{(x % 251) / 255.0f, (y % 241) / 255.0f, ((x * 7 + y * 3) % 256) / 255.0f, 1.0f});
    const Rect all{0, 0, c.w, c.h};
    testing::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    {
      const std::vector<std::uint8_t> bytes = src.to_interleaved(all);
      std::ofstream f(dir.path / "in.raw", std::ios::binary);
      f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string p = dir.path.string() + "/";
    const auto run = [&](std::vector<std::string> argv) {
      argv.insert(argv.begin(), vips.string());
      return testing::run_tool(argv, {.errors = testing::ToolErrors::WithOutput}).status;
    };
    ASSERT_EQ(run({"rawload", p + "in.raw", p + "in.v", std::to_string(c.w), std::to_string(c.h), "4"}), 0);
    ASSERT_EQ(run({"extract_area", p + "in.v", p + "crop.v", std::to_string(c.left), std::to_string(c.top),
                   std::to_string(80 * c.step), std::to_string(56 * c.step)}),
              0);
    ASSERT_EQ(run({"subsample", p + "crop.v", p + "sub.v", std::to_string(c.step), std::to_string(c.step)}), 0);
    ASSERT_EQ(run({"rawsave", p + "sub.v", p + "out.raw"}), 0);
    std::ifstream f(dir.path / "out.raw", std::ios::binary);
    const std::vector<std::uint8_t> want((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(thumb_source(src, all).to_interleaved(Rect{0, 0, 80, 56}), want);
  }
}

// The preview's reduction equals vips premultiply | shrink | unpremultiply at whole steps
// within 1/255, on an 8-bit RGBA fixture with varied alpha (fully transparent blocks too)
// and a region that does not start at the origin.
TEST(GalleryWorkspace, TheReductionEqualsVipsPremultiplyShrinkUnpremultiply) {
  const std::filesystem::path vips = "/usr/bin/vips";
  if (!std::filesystem::exists(vips)) BREVANTO_TOOL_MISSING() << "vips missing";
  constexpr std::int32_t W = 132, H = 96;
  Surface src(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x) {
      const float a = x < 12 && y < 12 ? 0.0f : ((x * 5 + y * 11) % 256) / 255.0f;
      src.write_pixel(x, y, std::array<float, 4>{(x % 251) / 255.0f, ((y * 3) % 241) / 255.0f, ((x * 7 + y * 3) % 256) / 255.0f, a});
    }
  const Rect region{12, 0, W, 84};  // 120 x 84: whole at steps 2, 3, 4, 6 and 12
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  {
    const std::vector<std::uint8_t> bytes = src.to_interleaved(region);
    std::ofstream f(dir.path / "in.raw", std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string p = dir.path.string() + "/";
  const auto run = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), vips.string());
    return testing::run_tool(argv, {.errors = testing::ToolErrors::WithOutput}).status;
  };
  ASSERT_EQ(run({"rawload", p + "in.raw", p + "in.v", std::to_string(region.width()), std::to_string(region.height()), "4"}), 0);
  ASSERT_EQ(run({"premultiply", p + "in.v", p + "pre.v"}), 0);
  for (const std::uint32_t step : {2u, 3u, 4u, 6u, 12u}) {
    SCOPED_TRACE(step);
    const std::string s = std::to_string(step);
    ASSERT_EQ(run({"shrink", p + "pre.v", p + "small.v", s, s}), 0);
    ASSERT_EQ(run({"unpremultiply", p + "small.v", p + "un.v"}), 0);
    ASSERT_EQ(run({"cast", p + "un.v", p + "f.v", "float"}), 0);
    ASSERT_EQ(run({"rawsave", p + "f.v", p + "out.raw"}), 0);
    std::ifstream f(dir.path / "out.raw", std::ios::binary);
    const std::vector<char> raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::uint32_t ow = static_cast<std::uint32_t>(region.width()) / step, oh = static_cast<std::uint32_t>(region.height()) / step;
    ASSERT_EQ(raw.size(), std::size_t{ow} * oh * 4 * sizeof(float));
    std::vector<float> want(raw.size() / sizeof(float));
    std::memcpy(want.data(), raw.data(), raw.size());
    const Surface got = reduce(src, region, step);
    const std::vector<float> have = got.read_region(Rect{0, 0, static_cast<std::int32_t>(ow), static_cast<std::int32_t>(oh)});
    ASSERT_EQ(have.size(), want.size());
    float worst = 0.0f;
    for (std::size_t i = 0; i < want.size(); ++i) {
      // A transparent block's colour is undefined; vips leaves its premultiplied zeros.
      if (want[i - i % 4 + 3] == 0.0f && i % 4 != 3) continue;
      worst = std::max(worst, std::fabs(have[i] - want[i] / 255.0f));
    }
    EXPECT_LE(worst, 1.0f / 255.0f + 1e-6f);
  }
}

}  // namespace
}  // namespace brevanto::interface::gallery_ui

namespace brevanto::interface::distort_ui {
namespace {

std::array<std::uint8_t, 4> pixel_at(const gallery_ui::PreviewImage& img, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (static_cast<std::size_t>(y) * img.width + x) * 4;
  return {img.rgba[at], img.rgba[at + 1], img.rgba[at + 2], img.rgba[at + 3]};
}

// 4000 x 1000 with longest side 1000: step 4, 1000 x 250, each pixel the source's at four
// times its position (its neighbours are never read); longest side 0 keeps the full size.
TEST(DistortWorkspaces, TheSurfaceImageSamplesByTheStep) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  s.write_pixel(8, 4, std::array<float, 4>{1, 0, 0, 1});
  s.write_pixel(9, 4, std::array<float, 4>{0, 1, 0, 1});
  s.write_pixel(8, 5, std::array<float, 4>{0, 1, 0, 1});
  s.write_pixel(3996, 996, std::array<float, 4>{1, 1, 1, 128 / 255.0f});
  const Rect r{0, 0, 4000, 1000};
  const gallery_ui::PreviewImage small = surface_image(s, r, 1000);
  EXPECT_EQ(small.width, 1000u);
  EXPECT_EQ(small.height, 250u);
  ASSERT_EQ(small.rgba.size(), 1000u * 250u * 4u);
  EXPECT_EQ(pixel_at(small, 2, 1), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel_at(small, 3, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(pixel_at(small, 999, 249), (std::array<std::uint8_t, 4>{128, 128, 128, 128}));  // premultiplied
  std::size_t lit = 0;
  for (std::size_t k = 3; k < small.rgba.size(); k += 4) lit += small.rgba[k] != 0;
  EXPECT_EQ(lit, 2u);
  const gallery_ui::PreviewImage full = surface_image(s, r, 0);
  EXPECT_EQ(full.width, 4000u);
  EXPECT_EQ(full.height, 1000u);
  EXPECT_EQ(pixel_at(full, 9, 4), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
  // An offset rectangle samples from its own corner; an uneven side rounds the size up.
  const gallery_ui::PreviewImage part = surface_image(s, Rect{8, 4, 19, 10}, 4);
  EXPECT_EQ(part.width, 4u);
  EXPECT_EQ(part.height, 2u);
  EXPECT_EQ(pixel_at(part, 0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
}

// An empty rectangle counts as one pixel; a surface without alpha gives opaque pixels.
TEST(DistortWorkspaces, TheSurfaceImageOfAnEmptyRectangleIsOnePixel) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, false});
  s.write_pixel(5, 5, std::array<float, 3>{0, 0, 1});
  for (const Rect r : {Rect{5, 5, 5, 5}, Rect{5, 5, 6, 6}, Rect{5, 5, 4, 3}}) {
    const gallery_ui::PreviewImage img = surface_image(s, r, 100);
    EXPECT_EQ(img.width, 1u);
    EXPECT_EQ(img.height, 1u);
    ASSERT_EQ(img.rgba.size(), 4u);
    EXPECT_EQ(pixel_at(img, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  }
}

// The backdrop hides only the edited layer, in a copy; an unknown id gives an unchanged copy.
TEST(DistortWorkspaces, WithoutLayerHidesTheEditedLayerInACopy) {
  Document doc = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  const LayerId a = doc.insert_above(std::nullopt, Layer::raster("a", f));
  const LayerId b = doc.insert_above(a, Layer::raster("b", f));
  const std::shared_ptr<const Document> hidden = without_layer(doc, a);
  ASSERT_TRUE(hidden);
  ASSERT_NE(hidden->layer(a), nullptr);
  EXPECT_FALSE(hidden->layer(a)->visible);
  EXPECT_TRUE(hidden->layer(b)->visible);
  EXPECT_EQ(hidden->layer_count(), 2u);
  EXPECT_TRUE(doc.layer(a)->visible);
  const std::shared_ptr<const Document> same = without_layer(doc, LayerId{b.value + 1000});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->layer_count(), 2u);
  EXPECT_TRUE(same->layer(a)->visible);
  EXPECT_TRUE(same->layer(b)->visible);
  EXPECT_EQ(same->path_of(b), doc.path_of(b));
}

}  // namespace
}  // namespace brevanto::interface::distort_ui
