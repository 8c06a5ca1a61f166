// The Filter Gallery's window body drawn headless frame by frame: the view arithmetic
// (Fit, the visible region, the reduction step, the zoom buttons and the title's zoom
// text), the layout of the header, columns, pane and footer in the theme's roles, the
// browser's folder icons and thumbnails kept in the interface's texture cache (a reopened
// gallery on the same pixels renders none again), the layer list's eye and name clicks,
// the layer buttons, the zoom buttons and the pan.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "engine/session/session.hpp"
#include "interface/kit/thumbnails/texture_cache.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/workspaces/gallery/gallery_model.hpp"
#include "interface/workspaces/gallery/gallery_preview.hpp"
#include "interface/workspaces/gallery/gallery_window.hpp"
#include "raster/surface.hpp"
#include "ui/painter.hpp"
#include "ui/tests/driver.hpp"
#include "interface/tests/logged_rect.hpp"

namespace brevanto::interface::gallery_ui {
namespace {
namespace gallery_window_test {

using G = GalleryFilter;
using namespace ui::driver;

Surface picture(std::int32_t w, std::int32_t h) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x)
      s.write_pixel(x, y, std::array<float, 4>{(x % 9) / 8.0f, (y % 5) / 4.0f, 0.4f, 1.0f});
  return s;
}

GalleryDialog opened(std::int32_t w = 200, std::int32_t h = 150) {
  OpenInputs in;
  in.source = picture(w, h);
  in.width = w;
  in.height = h;
  in.layer_name = "Layer 1";
  return open_dialog(std::move(in), {});
}

// The gallery drawn over the driver's 640 x 480 screen, the preview rendered in the frame.
struct Rig {
  std::optional<GalleryDialog> d;
  std::optional<std::string_view> answer;
  ui::PaintRecorder recorder;
  // The host's clock and jobs: by default no background jobs, so the preview renders in the
  // frame; a test may hand the job bodies to itself instead.
  double now = 0.0;
  std::function<bool(std::function<void()>)> start_job;
  int repaints_now = 0;  // repaints asked for without a delay
  Driver drv{[this](ui::Ui& ui) {
    recorder.clear();
    if (!d) return;
    PreviewHost host;
    host.background_jobs = static_cast<bool>(start_job);
    host.now_ms = now;
    host.start_thread = start_job;
    host.repaint = [this](double after) { repaints_now += after <= 0.0 ? 1 : 0; };
    if (const auto a = window_body(ui, *d, ui::Rect{{0, 0}, {640, 480}}, host)) answer = a;
  }};
  Rig() { drv.ctx.set_paint_recorder(&recorder); }
  void frame(std::vector<ui::Event> ev = {}) { (void)drv.frame(std::move(ev)); }
  // The logged widget rectangles by name.
  std::map<std::string, ui::Rect> layout() const {
    std::map<std::string, ui::Rect> out;
    const std::string& t = d->logged_layout;
    for (std::size_t at = 0; at < t.size();) {
      const std::size_t end = t.find('\n', at);
      const std::string row = t.substr(at, end - at);
      at = end == std::string::npos ? t.size() : end + 1;
      const std::size_t q = row.find("\" at ");
      if (q == std::string::npos) continue;
      if (const auto r = interface_test::read_logged_rect(std::string_view(row).substr(q + 5)))
        out[row.substr(8, q - 8)] = ui::Rect{{(*r)[0], (*r)[1]}, {(*r)[0] + (*r)[2], (*r)[1] + (*r)[3]}};
    }
    return out;
  }
  void click(const std::string& name) {
    const auto l = layout();
    ASSERT_TRUE(l.contains(name)) << d->logged_layout;
    const ui::Vec2 p = l.at(name).center();
    frame(click_at(p));
    frame();
  }
  bool filled(ui::Rect r, ui::Color32 c) const {
    for (const ui::Shape& s : recorder.shapes)
      if (s.kind == ui::Shape::Kind::RectFill && s.rect == r && s.color == c) return true;
    return false;
  }
};

TEST(GalleryView, ZoomStepsFitRegionStepAndTitle) {
  // The zoom buttons, including their edge cases.
  struct Step {
    float from, out, in;
  };
  for (const Step& s : {Step{0.0f, 0.0f, 0.125f}, Step{0.125f, 0.0f, 0.25f}, Step{0.25f, 0.125f, 0.5f}, Step{1.0f, 0.5f, 2.0f},
                        Step{4.0f, 2.0f, 4.0f}, Step{0.3f, 0.25f, 0.5f}, Step{8.0f, 4.0f, 4.0f}}) {
    EXPECT_EQ(zoom_out(s.from), s.out) << s.from;
    EXPECT_EQ(zoom_in(s.from), s.in) << s.from;
  }
  // 12.5 prints as 12 (a tie to the even neighbour); 0 is Fit.
  EXPECT_EQ(zoom_text(0.125f), "12%");
  EXPECT_EQ(zoom_text(0.375f), "38%");
  EXPECT_EQ(zoom_text(2.0f), "200%");
  EXPECT_EQ(zoom_text(0.0f), "Fit");
  // A preview area with 12 points to spare on every side is shown at 100 %, never enlarged.
  EXPECT_EQ(fit_zoom(Rect{0, 0, 100, 50}, ui::Vec2{124, 74}), 1.0f);
  EXPECT_EQ(fit_zoom(Rect{0, 0, 100, 50}, ui::Vec2{1000, 1000}), 1.0f);
  EXPECT_FLOAT_EQ(fit_zoom(Rect{0, 0, 1000, 100}, ui::Vec2{524, 1000}), 0.5f);
  EXPECT_EQ(fit_zoom(Rect{0, 0, 100000, 10}, ui::Vec2{30, 30}), 0.005f);
  // The step: 0.5 → 2, 0.25 → 4, 0.125 → 8, a Fit zoom of 0.3 → 3, never below 1.
  for (const auto& [z, step] : std::initializer_list<std::pair<float, std::uint32_t>>{
           {0.5f, 2}, {0.25f, 4}, {0.125f, 8}, {0.3f, 3}, {1.0f, 1}, {4.0f, 1}, {0.0001f, 4096}})
    EXPECT_EQ(reduction_step(z), step) << z;
  // The region: whole pixels inside the area; empty when panned away.
  EXPECT_EQ(visible_region(Rect{0, 0, 200, 150}, {100, 75}, 1.0f, ui::Vec2{50, 40}), (Rect{75, 55, 125, 95}));
  EXPECT_EQ(visible_region(Rect{0, 0, 200, 150}, {100.5f, 75}, 2.0f, ui::Vec2{51, 40}), (Rect{87, 65, 114, 85}));
  EXPECT_EQ(visible_region(Rect{0, 0, 200, 150}, {100, 75}, 0.5f, ui::Vec2{1000, 1000}), (Rect{0, 0, 200, 150}));
  EXPECT_EQ(visible_region(Rect{0, 0, 200, 150}, {900, 75}, 1.0f, ui::Vec2{50, 40}), (Rect{0, 0, 0, 0}));
  // The title: effect, layer name and zoom text; no effect name out of range.
  GalleryDialog d = opened();
  EXPECT_EQ(title_of(d), "Colored Pencil (Layer 1, Fit)");
  d.zoom = 0.125f;
  d.selected = 5;
  EXPECT_EQ(title_of(d), " (Layer 1, 12%)");
}

// Backgrounds, header, columns, pane and footer at their places in the theme's roles;
// the title centred in the header; the folder icons before the category names.
TEST(GalleryWindow, TheLayoutAndItsColours) {
  Rig r;
  r.d = opened();
  r.frame();
  r.frame();
  const Tokens t = Tokens::get(r.drv.ctx);
  EXPECT_TRUE(r.filled(ui::Rect{{0, 0}, {640, 480}}, t.panel));         // workspace background
  EXPECT_TRUE(r.filled(ui::Rect{{0, 0}, {640, 30}}, t.inset));           // header bar
  EXPECT_TRUE(r.filled(ui::Rect{{0, 30}, {50, 450}}, t.backdrop));       // the pane, sunken
  EXPECT_TRUE(r.filled(ui::Rect{{0, 450}, {50, 480}}, t.inset));         // footer
  EXPECT_TRUE(r.filled(ui::Rect{{50, 30}, {350, 480}}, t.inset));        // middle column
  EXPECT_TRUE(r.filled(ui::Rect{{350, 30}, {640, 480}}, t.inset));       // right column
  bool title = false;
  for (const ui::Shape& s : r.recorder.shapes)
    if (s.kind == ui::Shape::Kind::Text && s.text == "Colored Pencil (Layer 1, Fit)") {
      title = true;
      EXPECT_NEAR(s.rect.center().x, 320.0f, 1.0f);
      EXPECT_NEAR(s.rect.center().y, 15.0f, 1.5f);
      EXPECT_EQ(s.size, 13.0f);
      EXPECT_EQ(s.color, t.text);
    }
  EXPECT_TRUE(title);
  const auto l = r.layout();
  // The browser's folders in its scroll area, Artistic open with its grid below it.
  ASSERT_TRUE(l.contains("Artistic") && l.contains("Brush Strokes") && l.contains("Colored Pencil")) << r.d->logged_layout;
  EXPECT_GE(l.at("Artistic").min.x, 58.0f + 20.0f - 0.5f);
  EXPECT_EQ(l.at("Colored Pencil").width(), 80.0f);
  EXPECT_EQ(l.at("Colored Pencil").height(), 56.0f);
  EXPECT_EQ(l.at("Cutout").min.x - l.at("Colored Pencil").max.x, 6.0f);
  EXPECT_FALSE(l.contains("Accented Edges"));
  // A click on a folder's name toggles it; its grid goes with it.
  r.click("Artistic");
  EXPECT_FALSE(r.d->open_groups[0]);
  EXPECT_FALSE(r.layout().contains("Colored Pencil"));
  r.click("Brush Strokes");
  EXPECT_TRUE(r.d->open_groups[1]);
  EXPECT_TRUE(r.layout().contains("Accented Edges"));
  r.click("Artistic");
  EXPECT_TRUE(r.d->open_groups[0]);
  // OK and Cancel at the top of the right column; the layer buttons at its bottom.
  EXPECT_EQ(l.at("OK").min, (ui::Vec2{362, 40}));
  EXPECT_GE(l.at("OK").width(), 120.0f);
  EXPECT_NEAR(l.at("Delete effect layer").max.x, 628.0f, 0.5f);
  EXPECT_NEAR(l.at("Delete effect layer").max.y, 470.0f, 0.5f);
  // The preview fits the 50-point pane, centred, at 0.13 (26 / 200) and step 7.
  ASSERT_TRUE(r.d->shown);
  EXPECT_EQ(r.d->shown->region, (Rect{0, 0, 200, 150}));
  ASSERT_TRUE(r.d->preview);
  EXPECT_EQ(r.d->preview->width, 29u);  // ceil(200 / 7)
}

// The Artistic thumbnails fill six per frame into the interface's texture cache and are
// drawn from it; the CPU copies go. A gallery opened again on the same pixels finds all of
// them in the cache at once and renders none.
TEST(GalleryWindow, ThumbnailsLiveInTheTextureCache) {
  Rig r;
  r.d = opened();
  const texture_cache::Stats before = texture_cache::stats(r.drv.ctx);
  for (int i = 0; i < 4; ++i) r.frame();
  std::size_t held = 0;
  for (std::size_t i = 0; i < artistic::kEffectCount; ++i) {
    EXPECT_FALSE(r.d->thumbnails[i]) << i;
    held += r.d->thumb_textures[i] != nullptr;
  }
  EXPECT_EQ(held, 15u);
  const texture_cache::Stats after = texture_cache::stats(r.drv.ctx);
  EXPECT_EQ(after.entries - before.entries, 15u);
  EXPECT_EQ(after.bytes - before.bytes, 15u * 80u * 56u * 4u);
  // Each cell draws its slot's texture.
  std::size_t drawn = 0;
  for (const ui::Shape& s : r.recorder.shapes)
    if (s.kind == ui::Shape::Kind::Image)
      for (std::size_t i = 0; i < artistic::kEffectCount; ++i)
        if (const auto* t = static_cast<const texture_cache::Texture*>(r.d->thumb_textures[i].get()); t && t->id == s.texture) {
          ++drawn;
          EXPECT_EQ(s.rect.width(), 80.0f);
        }
  EXPECT_EQ(drawn, 15u);
  // Reopened on the same pixels: the first frame holds every Artistic thumbnail, none rendered.
  r.d = opened();
  const ThumbPass pass = update_thumbnails(*r.d, [&](std::size_t i) {
    r.d->thumb_textures[i] = texture_cache::find(r.drv.ctx, thumb_cache_key(r.d->thumb_source, static_cast<G>(i), r.d->foreground,
                                                                             r.d->background));
    return r.d->thumb_textures[i] != nullptr;
  });
  EXPECT_TRUE(pass.rendered.empty());
  EXPECT_FALSE(pass.more);
  r.frame();
  held = 0;
  for (std::size_t i = 0; i < artistic::kEffectCount; ++i) held += r.d->thumb_textures[i] != nullptr;
  EXPECT_EQ(held, 15u);
  // Other pixels or colours are other keys.
  const std::string k = thumb_cache_key(r.d->thumb_source, G::Cutout, r.d->foreground, r.d->background);
  EXPECT_TRUE(k.starts_with("gallery-thumb-cutout-")) << k;
  EXPECT_NE(thumb_cache_key(r.d->thumb_source, G::Cutout, {1, 1, 1, 1}, r.d->background), k);
  EXPECT_NE(thumb_cache_key(picture(80, 50), G::Cutout, r.d->foreground, r.d->background), k);
}

// The cache stays within its budget, least recently used out first, and its textures are
// freed two passes after their last holder went.
TEST(TextureCache, KeepsItsBudgetAndFreesTexturesLater) {
  Driver drv{[](ui::Ui&) {}};
  (void)drv.frame();
  const std::uint64_t budget = texture_cache::budget();
  texture_cache::set_budget(3 * 16 * 16 * 4);
  int renders = 0;
  const auto image = [&]() -> std::optional<texture_cache::Image> {
    ++renders;
    return texture_cache::Image{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0)};
  };
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(texture_cache::get(drv.ctx, "t" + std::to_string(i), image)->id);
  EXPECT_EQ(renders, 5);
  EXPECT_LE(texture_cache::stats(drv.ctx).bytes, 3u * 16 * 16 * 4);
  EXPECT_FALSE(texture_cache::find(drv.ctx, "t0"));
  EXPECT_TRUE(texture_cache::find(drv.ctx, "t4"));
  // Nothing rendered for a miss without an image; nothing kept for a refused one.
  EXPECT_FALSE(texture_cache::get(drv.ctx, "bad", [] { return std::optional(texture_cache::Image{0, 0, {}}); }));
  EXPECT_FALSE(texture_cache::find(drv.ctx, "bad"));
  // t0's texture is still there in this pass, gone after two more.
  EXPECT_TRUE(drv.ctx.textures().info(ids[0]));
  (void)drv.frame();
  (void)texture_cache::stats(drv.ctx);
  (void)drv.frame();
  (void)texture_cache::stats(drv.ctx);
  EXPECT_FALSE(drv.ctx.textures().info(ids[0]));
  EXPECT_TRUE(drv.ctx.textures().info(ids[4]));
  texture_cache::set_budget(budget);
}

// A preview its owner draws into: replace puts a texture under a key in place of the old
// one (accounted, the old one freed once its holders let go), update writes a region of the
// held texture, drop removes the key; a refused image leaves nothing under the key.
TEST(TextureCache, ReplacedPreviewsAreAccountedUpdatedAndDropped) {
  Driver drv{[](ui::Ui&) {}};
  (void)drv.frame();
  const texture_cache::Stats before = texture_cache::stats(drv.ctx);
  texture_cache::Handle a = texture_cache::replace(drv.ctx, "preview", {8, 4, std::vector<std::uint8_t>(8 * 4 * 4, 0)});
  ASSERT_TRUE(a);
  EXPECT_EQ(texture_cache::find(drv.ctx, "preview"), a);
  EXPECT_EQ(texture_cache::stats(drv.ctx).bytes, before.bytes + 8 * 4 * 4);
  EXPECT_TRUE(texture_cache::update(drv.ctx, a, 2, 1, 3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 255)));
  EXPECT_FALSE(texture_cache::update(drv.ctx, a, 6, 3, 3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 255)))
      << "a region past the texture is refused";
  const std::uint64_t old_id = a->id;
  texture_cache::Handle b = texture_cache::replace(drv.ctx, "preview", {16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0)});
  ASSERT_TRUE(b);
  EXPECT_NE(b->id, old_id);
  EXPECT_EQ(texture_cache::stats(drv.ctx).bytes, before.bytes + 16 * 16 * 4) << "the replaced texture is no longer counted";
  a.reset();
  for (int pass = 0; pass < 3; ++pass) {
    (void)drv.frame();
    (void)texture_cache::stats(drv.ctx);
  }
  EXPECT_FALSE(drv.ctx.textures().info(old_id)) << "freed once its last holder let go";
  EXPECT_FALSE(texture_cache::replace(drv.ctx, "preview", {0, 0, {}}));
  EXPECT_FALSE(texture_cache::find(drv.ctx, "preview")) << "a refused image leaves nothing under the key";
  (void)texture_cache::replace(drv.ctx, "other", {4, 4, std::vector<std::uint8_t>(4 * 4 * 4, 0)});
  texture_cache::drop(drv.ctx, "other");
  EXPECT_FALSE(texture_cache::find(drv.ctx, "other"));
  EXPECT_EQ(texture_cache::stats(drv.ctx).bytes, before.bytes);
  EXPECT_EQ(texture_cache::stats(drv.ctx).entries, before.entries);
  EXPECT_TRUE(drv.ctx.textures().info(b->id)) << "a held texture outlives its entry";
}

// Eye clicks toggle without selecting, name clicks select; the layer buttons move, add and
// delete the layer they act on; the zoom buttons step and the title follows; the pane pans.
TEST(GalleryWindow, LayerRowsButtonsZoomAndPan) {
  Rig r;
  r.d = opened();
  r.d->effects = {EffectLayer::create(G::Cutout), EffectLayer::create(G::FilmGrain)};
  r.d->selected = 1;
  r.frame();
  r.frame();
  r.click("eye 0");
  EXPECT_FALSE(r.d->effects[0].visible);
  EXPECT_EQ(r.d->selected, 1u);
  r.click("layer 0 Cutout");
  EXPECT_EQ(r.d->selected, 0u);
  EXPECT_FALSE(r.d->effects[0].visible);
  r.click("Move effect layer up");
  ASSERT_EQ(r.d->effects[1].kind, G::Cutout);
  EXPECT_EQ(r.d->selected, 1u);
  r.click("Move effect layer up");  // the top layer: nothing
  EXPECT_EQ(r.d->effects[1].kind, G::Cutout);
  r.click("New effect layer");
  ASSERT_EQ(r.d->effects.size(), 3u);
  EXPECT_EQ(r.d->selected, 2u);
  r.click("Delete effect layer");
  r.click("Delete effect layer");
  r.click("Delete effect layer");  // the last one stays
  EXPECT_EQ(r.d->effects.size(), 1u);
  // Zoom in from Fit goes to 12.5 %; the title shows 12%.
  r.click("Zoom in");
  EXPECT_EQ(r.d->zoom, 0.125f);
  r.frame();
  bool title = false;
  for (const ui::Shape& s : r.recorder.shapes) title = title || (s.kind == ui::Shape::Kind::Text && s.text.ends_with("(, 12%)"));
  EXPECT_FALSE(title);  // the layer name is there
  for (const ui::Shape& s : r.recorder.shapes) title = title || (s.kind == ui::Shape::Kind::Text && s.text.ends_with("(Layer 1, 12%)"));
  EXPECT_TRUE(title);
  r.click("Zoom out");
  EXPECT_EQ(r.d->zoom, 0.0f);
  // Dragging in Fit does not move the view; at 100 % it moves the centre by minus the drag.
  const std::array<float, 2> fit_centre = r.d->centre;
  const auto drag = [&](ui::Vec2 from, ui::Vec2 to) {
    r.frame({move_to(from), press(from)});
    r.frame({move_to(ui::Vec2{(from.x + to.x) / 2, (from.y + to.y) / 2})});
    r.frame({move_to(to)});
    r.frame({release(to)});
  };
  drag(ui::Vec2{25, 200}, ui::Vec2{35, 220});
  EXPECT_EQ(r.d->centre, fit_centre);
  r.d->zoom = 1.0f;
  r.frame();
  EXPECT_EQ(r.d->centre, fit_centre);  // centred on the preview area after Fit
  drag(ui::Vec2{25, 200}, ui::Vec2{35, 220});
  EXPECT_NEAR(r.d->centre[0], fit_centre[0] - 10.0f, 0.01f);
  EXPECT_NEAR(r.d->centre[1], fit_centre[1] - 20.0f, 0.01f);
  // OK reports "ok".
  EXPECT_FALSE(r.answer);
  r.click("OK");
  EXPECT_EQ(r.answer, std::optional<std::string_view>("ok"));
}

// The status line times the wait the user saw: from the pass that took the click (the
// zoom button's, whose new view the preview sees a pass later) until the pass after the one
// that drew the new preview, when that frame is on the screen; not the job's own run.
TEST(GalleryWindow, ThePreviewTimeRunsFromTheClickToTheFrameThatShowsIt) {
  Rig r;
  std::vector<std::function<void()>> bodies;
  r.start_job = [&](std::function<void()> body) {
    bodies.push_back(std::move(body));
    return true;
  };
  r.d = opened();
  r.frame();
  ASSERT_EQ(bodies.size(), 1u);
  bodies[0]();
  r.now = 50;
  r.frame();
  r.now = 60;
  r.frame();
  ASSERT_TRUE(r.d->shown);
  const auto l = r.layout();
  ASSERT_TRUE(l.contains("Zoom in")) << r.d->logged_layout;
  const ui::Vec2 at = l.at("Zoom in").center();
  r.now = 990;
  r.frame(click_at(at));
  r.now = 1000;
  r.frame();
  ASSERT_EQ(r.d->zoom, 0.125f);
  // The next pass starts the job for the new view; its message comes in at 1500.
  r.now = 1300;
  r.frame();
  ASSERT_EQ(bodies.size(), 2u);
  bodies[1]();
  const int asked = r.repaints_now;
  r.now = 1500;
  r.frame();
  ASSERT_FALSE(r.d->job);
  EXPECT_GT(r.repaints_now, asked) << "the pass that draws the preview asks for the next one at once";
  // That next pass finds the drawn frame on the screen: 800 ms after the click's pass.
  r.now = 1800;
  r.frame();
  EXPECT_EQ(r.d->preview_ms, 800.0);
  const bool said = std::ranges::any_of(r.recorder.shapes, [](const ui::Shape& s) {
    return s.kind == ui::Shape::Kind::Text && s.text == "Preview 800 ms";
  });
  EXPECT_TRUE(said);
  // Later passes keep the time.
  r.now = 2500;
  r.frame();
  EXPECT_EQ(r.d->preview_ms, 800.0);
}

// The parameter panel stores every shown field in every frame: Colored Pencil's three
// sliders at their defaults, a fractional range rounded (halves away from zero), a choice
// that is no alternative kept, Neon Glow's glow colour from its default when the stored
// array is short.
TEST(GalleryWindow, TheParameterPanelStoresItsFields) {
  Rig r;
  r.d = opened();
  r.d->effects = {EffectLayer::create(G::ColoredPencil)};
  r.d->effects[0].params.clear();
  r.d->selected = 0;
  r.frame();
  const auto num = [&](std::string_view k) { return r.d->effects[0].params.at(std::string(k)).if_number()->as_f64(); };
  EXPECT_EQ(num("pencilWidth"), 4.0);
  EXPECT_EQ(num("strokePressure"), 8.0);
  EXPECT_EQ(num("paperBrightness"), 25.0);
  r.d->effects = {EffectLayer::create(G::DryBrush)};
  r.d->effects[0].params["brushSize"] = json::Value(4.5);
  r.frame();
  EXPECT_EQ(num("brushSize"), 5.0);
  r.d->effects = {EffectLayer::create(G::NeonGlow)};
  r.d->effects[0].params["glowSize"] = json::Value(-2.5);
  r.d->effects[0].params["glowColor"] = json::Value(json::Array{json::Value(0.5), json::Value(0.5)});
  r.frame();
  EXPECT_EQ(num("glowSize"), -3.0);
  EXPECT_EQ(json::write_compact(r.d->effects[0].params.at("glowColor")), "[0.0,0.62,1.0,1.0]");
  r.d->effects = {EffectLayer::create(G::PaintDaubs)};
  r.d->effects[0].params["brushType"] = json::Value("nothing");
  r.d->effects[0].params["sharpness"] = json::Value("seven");
  r.frame();
  EXPECT_EQ(r.d->effects[0].params.at("brushType"), json::Value("nothing"));
  EXPECT_EQ(num("sharpness"), 7.0);
  // The colour note for an effect that takes the gallery's colours, none otherwise.
  const auto noted = [&] {
    for (const ui::Shape& s : r.recorder.shapes)
      if (s.kind == ui::Shape::Kind::Text && s.text == "Uses the foreground and background colours.") return true;
    return false;
  };
  EXPECT_FALSE(noted());
  r.d->effects = {EffectLayer::create(G::Charcoal)};
  r.frame();
  EXPECT_TRUE(noted());
}

}  // namespace gallery_window_test
}  // namespace
}  // namespace brevanto::interface::gallery_ui
