// The application's small previews and memories: the New Document dialog's remembered
// values, layer, mask and channel thumbnails with their fingerprints and the content-bounds
// cache, font previews over a fake text engine, and the CJK and script font fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/cache_registry.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/editing/clip.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/kit/cjk_fonts/cjk_fonts.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/kit/font_preview/font_preview.hpp"
#include "interface/kit/font_preview/shared_engine.hpp"
#include "interface/program/host.hpp"
#include "interface/dialogs/new_document/new_document.hpp"
#include "interface/kit/thumbnails/thumbnails.hpp"
#include "raster/surface.hpp"
#include "text/engine.hpp"
#include "text/render/render.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace app_previews_test {

json::Value obj(json::Object o) { return json::Value(std::move(o)); }

std::unique_ptr<BrevantoApp> previews_app() {
  Seams seams;
  install_basic_chrome(seams);
  auto app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
  app->background_jobs = false;
  return app;
}

// ---- New-document memory ------------------------------------------------------------

TEST(NewDocumentMemory, AcceptsOnlyTheRemembrableValues) {
  struct Case {
    const char* key;
    json::Value value;
    bool accepted;
  };
  const std::string long_text(65, 'x');
  const Case cases[] = {
      {"width", json::Value(1), true},          {"width", json::Value(300000), true},
      {"width", json::Value(0), false},         {"width", json::Value(300001), false},
      {"width", json::Value(-5), false},        {"width", json::Value(10.0), false},
      {"height", json::Value(500), true},       {"height", json::Value("500"), false},
      {"resolution", json::Value(30000), true}, {"resolution", json::Value(30000.5), false},
      {"resolution", json::Value(-72), false},  {"resolution", json::Value(0.5), true},
      {"resolution", json::Value(0), false},    {"depth", json::Value(1), true},
      {"depth", json::Value(4), false},         {"depth", json::Value(32), true},
      {"depth", json::Value(16.0), false},      {"mode", json::Value(long_text), false},
      {"mode", json::Value(""), false},         {"mode", json::Value(std::string(64, 'm')), true},
      {"__unit", json::Value("cm"), true},      {"background", json::Value(3), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(remembered_new_document_value(c.key, c.value), c.accepted) << c.key << " " << json::write_compact(c.value);
}

TEST(NewDocumentMemory, RemembersTheConfirmedFieldsAndOpensWithThem) {
  auto app = previews_app();
  Session& s = *app->session;
  // Only "height" of {"width": 0, "height": 500}; "name" never; the revision moves.
  const std::uint64_t rev = s.prefs_revision;
  remember_new_document(s, json::Object{{"width", json::Value(0)}, {"height", json::Value(500)}, {"name", json::Value("N")}});
  EXPECT_EQ(s.prefs_revision, rev + 1);
  EXPECT_EQ(json::write_compact(s.prefs->dialogs.at("file.new")), R"({"height":500})");
  remember_new_document(s, json::Object{{"name", json::Value("N")}});
  EXPECT_EQ(json::write_compact(s.prefs->dialogs.at("file.new")), "{}");

  remember_new_document(s, json::Object{{"width", json::Value(800)}, {"height", json::Value(600)},
                                        {"resolution", json::Value(300)}, {"depth", json::Value(16)},
                                        {"mode", json::Value("cmyk")}, {"__unit", json::Value("mm")},
                                        {"__resUnit", json::Value("ppc")}, {"background", json::Value("black")}});
  EXPECT_EQ(json::write_compact(s.prefs->dialogs.at("file.new")),
            R"({"__resUnit":"ppc","__unit":"mm","background":"black","depth":16,"height":600,"mode":"cmyk","resolution":300,"width":800})");
  json::Object f = new_document_fields(*app);
  EXPECT_EQ(json::write_compact(json::Value(f)),
            R"({"__resUnit":"ppc","__unit":"mm","background":"black","depth":16,"height":600,"mode":"cmyk","name":"Untitled-1","resolution":300,"width":800})");

  // A bad remembered value keeps the starting value; a non-object is ignored.
  s.prefs->dialogs["file.new"] = obj({{"width", json::Value(0)}, {"depth", json::Value(4)}, {"height", json::Value(90)}});
  f = new_document_fields(*app);
  EXPECT_EQ(json::write_compact(f.at("width")), "1920");
  EXPECT_EQ(json::write_compact(f.at("depth")), "8");
  EXPECT_EQ(json::write_compact(f.at("height")), "90");
  s.prefs->dialogs["file.new"] = json::Value("nonsense");
  EXPECT_EQ(json::Value(new_document_fields(*app)), json::Value(UiState::new_document_fields()));

  // A 640 x 480 clipboard image wins over the remembered size.
  s.prefs->dialogs["file.new"] = obj({{"width", json::Value(100)}, {"height", json::Value(90)}});
  s.clipboard.emplace(Clip{Rect{10, 20, 650, 500}, Surface(), std::nullopt, nullptr});
  f = new_document_fields(*app);
  EXPECT_EQ(json::write_compact(f.at("width")), "640");
  EXPECT_EQ(json::write_compact(f.at("height")), "480");
  EXPECT_EQ(json::write_compact(f.at("__clipboard")), "[640,480]");
  s.clipboard.reset();
  f = new_document_fields(*app);
  EXPECT_EQ(json::write_compact(f.at("width")), "100");
  EXPECT_FALSE(f.contains("__clipboard"));

  // The name is the first Untitled-N no open document has.
  for (const char* open : {"Untitled-1", "Untitled-3", "Untitled-2"}) {
    ASSERT_TRUE(s.execute("file.new", obj({{"width", json::Value(4)}, {"height", json::Value(4)}, {"name", json::Value(open)}})));
  }
  EXPECT_EQ(json::write_compact(new_document_fields(*app).at("name")), R"("Untitled-4")");
  ASSERT_TRUE(s.execute("file.close", obj({})));  // the active one, Untitled-2
  EXPECT_EQ(json::write_compact(new_document_fields(*app).at("name")), R"("Untitled-2")");
}

TEST(NewDocumentMemory, TheDialogRemembersOnlyASuccessfulNewDocument) {
  auto app = previews_app();
  ASSERT_TRUE(app->run("file.new", obj({{"width", 40}, {"height", 30}})));
  // The road alone remembers nothing; the dialog's confirmation does.
  EXPECT_FALSE(app->session->prefs->dialogs.contains("file.new"));
  json::Object fields = new_document_fields(*app);
  fields["width"] = json::Value(0);  // refused by "file.new": nothing remembered
  std::uint64_t dlg = app->ui.open_dialog(DialogKind::NewDocument, fields);
  EXPECT_FALSE(dialogs::confirm(*app, dlg));
  EXPECT_FALSE(app->session->prefs->dialogs.contains("file.new"));
  fields["width"] = json::Value(320);
  fields["__unit"] = json::Value("in");
  dlg = app->ui.open_dialog(DialogKind::NewDocument, fields);
  ASSERT_TRUE(dialogs::confirm(*app, dlg));
  EXPECT_EQ(json::write_compact(app->session->prefs->dialogs.at("file.new")),
            R"({"__unit":"in","background":"white","depth":8,"height":1080,"mode":"rgb","width":320})");
  EXPECT_EQ(json::write_compact(new_document_fields(*app).at("width")), "320");
}

// ---- Thumbnails -----------------------------------------------------------------------

const PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

Surface solid(std::array<float, 4> rgba, Rect r) {
  Surface s(kRgba8);
  s.fill_rect(r, rgba);
  return s;
}

std::array<std::uint8_t, 4> cell(const thumbs::Image& img, std::uint32_t row, std::uint32_t col) {
  const std::uint8_t* p = img.data() + (std::size_t{row} * thumbs::kSide + col) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(Thumbnails, PremultipliesAsRoundedProductForEveryPair) {
  for (std::uint32_t c = 0; c < 256; ++c)
    for (std::uint32_t a = 0; a < 256; ++a) {
      // round(c·a/255) in integers (no ties: 255 is odd).
      const std::uint32_t want = (2 * c * a + 255) / 510;
      ASSERT_EQ(thumbs::premultiply(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(a)), want) << c << " " << a;
    }
}

TEST(Thumbnails, SamplesTheCanvasFittedAndCentred) {
  // A 200 x 100 canvas: rows 0..15 and 48..63 stay transparent, rows 16..47 are sampled.
  const Surface red = solid({1.0f, 0.0f, 0.0f, 0.5f}, Rect{0, 0, 200, 100});
  const thumbs::Image img = thumbs::render_layer(&red, 200, 100);
  for (std::uint32_t row = 0; row < 64; ++row) {
    const bool inside = row >= 16 && row < 48;
    for (std::uint32_t col = 0; col < 64; ++col) {
      const auto want = inside ? std::array<std::uint8_t, 4>{128, 0, 0, 128} : std::array<std::uint8_t, 4>{0, 0, 0, 0};
      ASSERT_EQ(cell(img, row, col), want) << row << "," << col;
    }
  }
  // A 1 x 1 canvas fills every cell with its one pixel; 0 x 0 counts as 1 x 1.
  const Surface one = solid({0.0f, 1.0f, 0.0f, 1.0f}, Rect{0, 0, 1, 1});
  for (std::uint32_t side : {0u, 1u}) {
    const thumbs::Image all = thumbs::render_layer(&one, side, side);
    for (std::uint32_t i = 0; i < 64 * 64; ++i) ASSERT_EQ(cell(all, i / 64, i % 64), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
  }
  // No source: transparent. A mask: opaque grey inside the canvas only.
  EXPECT_EQ(thumbs::render_layer(nullptr, 10, 10), thumbs::Image(64 * 64 * 4, 0));
  Surface mask(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  mask.fill_rect(Rect{0, 0, 100, 200}, std::array<float, 1>{0.4f});
  const thumbs::Image m = thumbs::render_mask(mask, 100, 200);
  EXPECT_EQ(cell(m, 10, 40), (std::array<std::uint8_t, 4>{102, 102, 102, 255}));
  EXPECT_EQ(cell(m, 10, 10), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

TEST(Thumbnails, FingerprintFollowsTheTilesAndUndoRestoresIt) {
  auto app = previews_app();
  ASSERT_TRUE(app->run("file.new", obj({{"width", 600}, {"height", 300}, {"background", "white"}})));
  auto layer_fp = [&] {
    const Document& d = *app->session->docs.at(0).doc;
    return surface_fingerprint(*d.layers.at(0).surface());
  };
  const std::uint64_t before = layer_fp();
  // A clone shares every tile: same fingerprint.
  const Surface copy = *app->session->docs.at(0).doc->layers.at(0).surface();
  EXPECT_EQ(surface_fingerprint(copy), before);
  ASSERT_TRUE(app->run("select.rect", obj({{"x", 10}, {"y", 10}, {"width", 20}, {"height", 20}})));
  ASSERT_TRUE(app->run("image.adjustments.invert", obj({})));
  const std::uint64_t edited = layer_fp();
  EXPECT_NE(edited, before);
  ASSERT_TRUE(app->run("edit.undo", obj({})));
  EXPECT_EQ(layer_fp(), before);

  // Content key: the height alone leaves it, the width moves it.
  EXPECT_EQ(thumbs::content_key(&copy, 600), surface_fingerprint(copy) ^ (std::uint64_t{600} << 40));
  EXPECT_EQ(thumbs::content_key(nullptr, 7), std::uint64_t{7} << 40);
}

TEST(Thumbnails, StoreRendersOnlyWhenTheKeyMovesAndEnrollsInTheRegistry) {
  auto app = previews_app();
  ui::Context ctx;
  ASSERT_TRUE(app->run("file.new", obj({{"width", 64}, {"height", 64}, {"background", "white"}})));
  const Document& d = *app->session->docs.at(0).doc;
  const Layer& bg = d.layers.at(0);
  const std::uint64_t id = layer_thumb(*app, ctx, d, bg);
  ASSERT_NE(id, 0u);
  const auto info = ctx.textures().find(thumbs::texture_name(bg.id, thumbs::Kind::Layer));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "thumb-" + std::to_string(bg.id.value) + "-0");
  EXPECT_EQ(layer_thumb(*app, ctx, d, bg), id);
  EXPECT_EQ(ctx.textures().info(id)->version, info->version);  // not rendered again

  bool listed = false;
  for (const caches::Usage& u : caches::report())
    if (u.name == "ui.thumbnails" && u.entries == 1 && u.bytes == 64 * 64 * 4) listed = true;
  EXPECT_TRUE(listed);
  // Purged, it renders again into the same texture.
  (void)caches::purge_all();
  EXPECT_EQ(layer_thumb(*app, ctx, d, bg), id);
  EXPECT_GT(ctx.textures().info(id)->version, info->version);

  // A closed document's thumbnails go, their textures with the next call.
  ASSERT_TRUE(app->run("file.close", obj({})));
  prune_thumbs(*app);
  EXPECT_TRUE(app->thumbnails->store.empty());
  (void)channel_thumbs(*app, ctx);
  EXPECT_FALSE(ctx.textures().info(id));
}

TEST(Thumbnails, ChannelThumbnailsByMode) {
  auto app = previews_app();
  ui::Context ctx;
  EXPECT_TRUE(channel_thumbs(*app, ctx).empty());
  ASSERT_TRUE(app->run("file.new", obj({{"width", 112}, {"height", 56}, {"background", "white"}})));
  std::vector<std::uint64_t> rgb = channel_thumbs(*app, ctx);
  ASSERT_EQ(rgb.size(), 4u);  // composite, R, G, B
  EXPECT_EQ(ctx.textures().info(rgb[0])->name, "chan-composite");
  EXPECT_EQ(ctx.textures().info(rgb[3])->name, "chan-c2");
  EXPECT_EQ(ctx.textures().info(rgb[0])->width, 56u);
  EXPECT_EQ(channel_thumbs(*app, ctx), rgb);  // the same document value: cached
  ASSERT_TRUE(app->run("file.new", obj({{"width", 20}, {"height", 40}, {"mode", "gray"}})));
  const std::vector<std::uint64_t> grey = channel_thumbs(*app, ctx);
  ASSERT_EQ(grey.size(), 1u);  // a Grayscale document: the composite only
  EXPECT_EQ(ctx.textures().info(grey[0])->name, "chan-composite");
}

TEST(Thumbnails, BoundsCacheEmptiesOnTheMissAfter256) {
  auto app = previews_app();
  const Surface s = solid({1, 1, 1, 1}, Rect{3, 4, 10, 12});
  EXPECT_EQ(cached_bounds(*app, 1, s), (Rect{3, 4, 10, 12}));
  for (std::uint64_t k = 2; k <= 256; ++k) (void)cached_bounds(*app, k, s);
  ASSERT_EQ(app->thumbnails->bounds_cache.size(), 256u);
  (void)cached_bounds(*app, 1000, s);  // a miss at 256 entries adds the 257th
  EXPECT_EQ(app->thumbnails->bounds_cache.size(), 257u);
  (void)cached_bounds(*app, 5, s);  // a hit changes nothing
  EXPECT_EQ(app->thumbnails->bounds_cache.size(), 257u);
  (void)cached_bounds(*app, 1001, s);  // a miss at 257 empties it first
  EXPECT_EQ(app->thumbnails->bounds_cache.size(), 1u);
  EXPECT_TRUE(app->thumbnails->bounds_cache.contains(1001));
}

TEST(Thumbnails, AFreedBlockAddressIsNeverReusedWhileAnEntryNamesIt) {
  // Without the observers, a surface rebuilt in a freed block of the same address would
  // have the old fingerprint and be served the old bounds.
  auto app = previews_app();
  std::uintptr_t old_id = 0;
  {
    const Surface first = solid({1, 1, 1, 1}, Rect{0, 0, 5, 5});
    old_id = first.tiles.find({0, 0})->identity();
    EXPECT_EQ(cached_bounds(*app, 9, first), (Rect{0, 0, 5, 5}));
  }
  for (int i = 0; i < 64; ++i) {
    const Surface next = solid({1, 1, 1, 1}, Rect{0, 0, 7, 7});
    ASSERT_NE(next.tiles.find({0, 0})->identity(), old_id);
  }
  const Surface next = solid({1, 1, 1, 1}, Rect{0, 0, 7, 7});
  EXPECT_EQ(cached_bounds(*app, 9, next), (Rect{0, 0, 7, 7}));
}

}  // namespace app_previews_test
}  // namespace brevanto::interface

// ---- Font previews ----------------------------------------------------------------------

namespace brevanto::interface {
namespace app_previews_test {

// A text engine whose families cover what the test says; every character is `size_px / 2`
// wide, ascent 0.8 and descent 0.2 of the size; rasterising fills the ink rectangle.
class FakeTextEngine : public font_preview::TextEngine {
 public:
  std::map<std::string, std::vector<char32_t>, std::less<>> families;
  std::array<std::uint64_t, 2> gens{1, 1};
  bool vertical = false;
  float ink_scale = 1.0f;  // widens the ink beyond the layout
  mutable int layouts = 0;
  std::array<std::uint64_t, 2> generations() const override { return gens; }
  std::optional<std::vector<char32_t>> coverage(std::string_view family) const override {
    const auto it = families.find(family);
    if (it == families.end()) return std::nullopt;
    return it->second;
  }
  font_preview::Layout layout(std::u32string_view text, std::string_view, float size_px) const override {
    ++layouts;
    font_preview::Layout l;
    l.vertical = vertical;
    l.lines.push_back({size_px * 0.8f, 0.0f, static_cast<float>(text.size()) * size_px / 2, size_px * 0.8f, size_px * 0.2f});
    return l;
  }
  Rect ink_rect(const font_preview::Layout& l, float dx, float dy) const override {
    const font_preview::Line& ln = l.lines[0];
    return Rect{static_cast<std::int32_t>(ln.start + dx), static_cast<std::int32_t>(ln.baseline - ln.ascent + dy),
                static_cast<std::int32_t>((ln.end * ink_scale) + dx), static_cast<std::int32_t>(ln.baseline + ln.descent + dy)};
  }
  Surface rasterize(const font_preview::Layout& l, float dx, float dy) const override {
    Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    s.fill_rect(ink_rect(l, dx, dy), std::array<float, 4>{0.3f, 0.3f, 0.3f, 1.0f});
    return s;
  }
};

std::vector<char32_t> latin() {
  std::vector<char32_t> c;
  for (char32_t x = 0x20; x < 0x7F; ++x) c.push_back(x);
  return c;
}

TEST(FontPreview, DisplayScaleSamplesAndBoxes) {
  const std::pair<float, std::uint32_t> scales[] = {{1.25f, 2}, {0.5f, 1}, {6.0f, 4}, {1.0f, 1},
                                                     {2.0f, 2}, {NAN, 1},  {-3.0f, 1}, {4.01f, 4}};
  for (auto [ppp, k] : scales) EXPECT_EQ(font_preview::display_scale(ppp), k) << ppp;

  std::vector<char32_t> symbols{0x2600, 0x2601, 0x2602, 0x2603, 0x2604, 0x2605, 0x2606, 0x2607};
  std::vector<char32_t> spaced{0x20, 0xA0, 0x3000, 0x41, 0x42};
  std::vector<char32_t> both = latin();
  for (char32_t c : std::u32string_view(U"أبجدهوزلمعا")) both.push_back(c);  // with U+0627, U+0644, U+0645, U+0639
  std::sort(both.begin(), both.end());
  std::vector<char32_t> most_arabic = latin();
  for (char32_t c : std::u32string_view(U"أبجدهوز")) most_arabic.push_back(c);  // lacks U+0644 ل …
  std::sort(most_arabic.begin(), most_arabic.end());
  struct Case {
    std::optional<std::vector<char32_t>> coverage;
    std::vector<std::u32string> samples;
  };
  const Case cases[] = {
      {std::nullopt, {}},
      {std::vector<char32_t>{}, {U""}},
      {symbols, {U"\u2600\u2601\u2602\u2603\u2604\u2605"}},
      {spaced, {U"AB"}},
      {latin(), {U"AaBbCc"}},
      {most_arabic, {U"AaBbCc"}},
      {both, {U"AaBbCc", U"أبجد هوز"}},
  };
  for (const Case& c : cases) EXPECT_EQ(font_preview::sample_texts(c.coverage), c.samples);

  EXPECT_EQ(font_preview::box_height(18.0f), 24.0f);
  EXPECT_EQ(font_preview::box_width(18.0f, false), 100.0f);
  EXPECT_EQ(font_preview::box_width(18.0f, true), 72.0f);
  EXPECT_EQ(font_preview::box_height(1.875f), 3.0f);  // 2.5 rounds away from zero
  EXPECT_EQ(font_preview::box_height(13.0f), 17.0f);
}

TEST(FontPreview, RendersWhiteCoverageCentredInTheBox) {
  FakeTextEngine e;
  // Size 18 at scale 2: the box is 200 x 48 pixels; the line is 36 high (ascent 28.8 +
  // descent 7.2) and 6 × 18 = 108 wide, moved to the left edge and centred vertically.
  const auto img = font_preview::render(e, "Any", U"AaBbCc", 2, 100.0f, 18.0f);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 200u);
  EXPECT_EQ(img->height, 48u);
  auto alpha = [&](std::uint32_t x, std::uint32_t y) { return img->rgba[(std::size_t{y} * img->width + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 24), 255);
  EXPECT_EQ(alpha(107, 24), 255);
  EXPECT_EQ(alpha(108, 24), 0);
  EXPECT_EQ(alpha(5, 5), 0);    // above the centred line (rows 6..41)
  EXPECT_EQ(alpha(5, 6), 255);
  EXPECT_EQ(alpha(5, 41), 255);
  EXPECT_EQ(alpha(5, 42), 0);
  for (std::size_t p = 0; p < img->rgba.size(); p += 4)
    ASSERT_EQ((std::array<std::uint8_t, 3>{img->rgba[p], img->rgba[p + 1], img->rgba[p + 2]}),
              (std::array<std::uint8_t, 3>{255, 255, 255}));
  // Nothing for an empty text or ink above four times the box.
  EXPECT_FALSE(font_preview::render(e, "Any", U"", 1, 100.0f, 18.0f));
  e.ink_scale = 8.0f;
  EXPECT_FALSE(font_preview::render(e, "Any", U"AaBbCc", 1, 100.0f, 18.0f));
}

TEST(FontPreview, CacheRendersOncePerKeyAndForgetsTheOldest) {
  FakeTextEngine e;
  for (int i = 0; i <= 128; ++i) e.families["F" + std::to_string(i)] = latin();
  ui::Context ctx;
  font_preview::Cache& cache = font_preview::Cache::of(ctx);
  EXPECT_EQ(&font_preview::Cache::of(ctx), &cache);
  const font_preview::Entry& f0 = cache.get(ctx, e, "F0", 18.0f);
  ASSERT_EQ(f0.textures.size(), 1u);
  EXPECT_EQ(ctx.textures().info(f0.textures[0])->name.rfind("font-sample-F0", 0), 0u);
  const int after_first = e.layouts;
  (void)cache.get(ctx, e, "F0", 18.0f);
  EXPECT_EQ(e.layouts, after_first);  // same key: not rendered again
  // An unknown family is cached as an entry without samples, and not asked again.
  EXPECT_TRUE(cache.get(ctx, e, "Missing", 18.0f).textures.empty());
  EXPECT_EQ(cache.entries().size(), 2u);
  (void)cache.get(ctx, e, "Missing", 18.0f);
  EXPECT_EQ(cache.entries().size(), 2u);
  // Served fonts changed: new keys, rendered again.
  e.gens[1] = 2;
  (void)cache.get(ctx, e, "F0", 18.0f);
  EXPECT_EQ(e.layouts, after_first + 1);
  // 129 distinct entries: the first one cached goes.
  cache = font_preview::Cache();
  for (int i = 0; i <= 128; ++i) (void)cache.get(ctx, e, "F" + std::to_string(i), 18.0f);
  ASSERT_EQ(cache.entries().size(), 128u);
  EXPECT_EQ(cache.entries().front().key.family, "F1");
  EXPECT_EQ(cache.entries().back().key.family, "F128");
}

// The previews over the real text engine (here holding the built-in fonts): a family's
// sample equals, pixel by pixel, the renderer's own rasterisation of the same layout made
// directly and placed as the preview places it (left edge, centred across the box).
TEST(FontPreview, RealEngineSampleEqualsTheRenderedLayout) {
  text::SharedEngine shared;
  const font_preview::SharedTextEngine engine([&]() -> text::SharedEngine& { return shared; });
  const auto coverage = engine.coverage("Inter");
  ASSERT_TRUE(coverage);
  EXPECT_TRUE(std::is_sorted(coverage->begin(), coverage->end()));
  EXPECT_FALSE(engine.coverage("No Such Family"));
  const std::vector<std::u32string> samples = font_preview::sample_texts(coverage);
  ASSERT_FALSE(samples.empty());
  ASSERT_EQ(samples[0], U"AaBbCc");
  const float size = 18;
  const std::uint32_t k = 2;
  const auto img = font_preview::render(engine, "Inter", samples[0], k, font_preview::box_width(size, false), size);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->width, 200u);
  ASSERT_EQ(img->height, 48u);

  TextLayer layer;
  layer.text = "AaBbCc";
  text::CharStyle style;
  style.font_family = "Inter";
  style.size_pt = size * k;
  layer.runs = {{layer.text.size(), style}};
  const text::layout::TextLayout direct = shared.engine.layouter.layout(shared.engine.fonts, layer, 72);
  ASSERT_EQ(direct.lines.size(), 1u);
  const font_preview::Layout through = engine.layout(samples[0], "Inter", size * k);
  const auto* t = static_cast<const text::layout::TextLayout*>(through.engine_data.get());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->glyphs, direct.glyphs);
  EXPECT_EQ(t->lines, direct.lines);
  const text::layout::LineInfo& line = direct.lines[0];
  const float top = line.baseline - line.ascent, bottom = line.baseline + line.descent;
  const float dx = -line.x, dy = (48.0f - (bottom - top)) / 2.0f - top;
  auto want = text::render::rasterize_warped(direct, Affine::translate(dx, dy),
                                             PixelFormat{ColorMode::Rgb, SampleType::U8, true}, text::AntiAlias::Smooth,
                                             std::nullopt);
  ASSERT_TRUE(want.has_value());
  std::vector<std::array<std::uint8_t, 4>> px(200 * 48);
  want->surface.read_rgba8_into(Rect{0, 0, 200, 48}, px);
  std::size_t inked = 0;
  for (std::size_t i = 0; i < px.size(); ++i) {
    ASSERT_EQ(img->rgba[i * 4 + 3], px[i][3]) << i;
    ASSERT_EQ(img->rgba[i * 4], 255);
    inked += px[i][3] > 0;
  }
  EXPECT_GT(inked, 500u);
}

}  // namespace app_previews_test
}  // namespace brevanto::interface

// ---- CJK and script font fallback -------------------------------------------------------

namespace brevanto::interface {
namespace app_previews_test {

using cjk_fonts::CjkFallback;
using cjk_fonts::Sources;
using text::CjkScript;

// A minimal sfnt: a table directory of "head" (units per em) and "hhea" (ascender,
// descender, line gap), 16-bit big-endian, at `base` within the returned bytes.
std::vector<std::uint8_t> sfnt(std::uint16_t upem, std::int16_t asc, std::int16_t desc, std::int16_t gap) {
  std::vector<std::uint8_t> d(12 + 32 + 20 + 10, 0);
  auto p16 = [&](std::size_t at, std::uint16_t v) { d[at] = v >> 8, d[at + 1] = v & 0xFF; };
  auto p32 = [&](std::size_t at, std::uint32_t v) { p16(at, v >> 16), p16(at + 2, v & 0xFFFF); };
  p32(0, 0x00010000);
  p16(4, 2);
  std::copy_n("head", 4, d.begin() + 12);
  p32(12 + 8, 44);
  p32(12 + 12, 20);
  std::copy_n("hhea", 4, d.begin() + 28);
  p32(28 + 8, 64);
  p32(28 + 12, 10);
  p16(44 + 18, upem);
  p16(64 + 4, static_cast<std::uint16_t>(asc));
  p16(64 + 6, static_cast<std::uint16_t>(desc));
  p16(64 + 8, static_cast<std::uint16_t>(gap));
  return d;
}

TEST(CjkFontFallback, VerticalMetricsCheckEveryOffset) {
  using cjk_fonts::VerticalMetrics;
  const std::vector<std::uint8_t> good = sfnt(1000, 800, -200, 90);
  auto with = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
    std::vector<std::uint8_t> d = good;
    std::copy(bytes.begin(), bytes.end(), d.begin() + at);
    return d;
  };
  std::vector<std::uint8_t> ttc{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};
  ttc.insert(ttc.end(), good.begin(), good.end());
  for (std::size_t rec : {12u + 16u + 8u, 28u + 16u + 8u}) {  // table offsets moved with the face
    const std::uint32_t v = (std::uint32_t{ttc[rec]} << 24 | ttc[rec + 1] << 16 | ttc[rec + 2] << 8 | ttc[rec + 3]) + 16;
    for (int i = 0; i < 4; ++i) ttc[rec + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    std::uint32_t face;
    std::optional<VerticalMetrics> want;
  };
  const Case cases[] = {
      {"a face", good, 0, VerticalMetrics{0.8, -0.2, 0.09}},
      {"a collection's face", ttc, 0, VerticalMetrics{0.8, -0.2, 0.09}},
      {"a face index past the directory", ttc, 1, std::nullopt},
      {"a face index whose offset wraps 32 bits", ttc, 0x3FFFFFFFu, std::nullopt},
      {"units per em 0", sfnt(0, 800, -200, 0), 0, std::nullopt},
      {"three bytes", {0, 1, 0}, 0, std::nullopt},
      {"zero bytes", {}, 0, std::nullopt},
      {"no tables", with(4, {0, 0}), 0, std::nullopt},
      {"a directory past the end", with(4, {0xFF, 0xFF}), 0, std::nullopt},
      {"head offset past the end", with(20, {0xFF, 0xFF, 0xFF, 0xF0}), 0, std::nullopt},
      {"hhea offset at the end", with(36, {0, 0, 0, 84}), 0, std::nullopt},
      {"no hhea", with(28, {'x', 'x', 'x', 'x'}), 0, std::nullopt},
      {"truncated hhea", std::vector<std::uint8_t>(good.begin(), good.end() - 1), 0, std::nullopt},
      {"a face directory past the end", std::vector<std::uint8_t>{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xF0}, 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cjk_fonts::vertical_metrics(c.data, c.face), c.want) << c.what;

  // The offset factor centres the line boxes, clamped to ±0.5, 0 when not finite.
  EXPECT_FLOAT_EQ(cjk_fonts::offset_factor({0.9, -0.2, 0.0}, {0.8, -0.2, 0.0}), 0.05f);
  EXPECT_FLOAT_EQ(cjk_fonts::offset_factor({3.0, 0.0, 0.0}, {0.0, 0.0, 0.0}), 0.5f);
  EXPECT_FLOAT_EQ(cjk_fonts::offset_factor({NAN, 0.0, 0.0}, {0.0, 0.0, 0.0}), 0.0f);
}

TEST(CjkFontFallback, MutatedFontTablesNeverReadOutside) {
  // The table reader over mutations of a real font's head and a synthetic face (run under
  // AddressSanitizer in the sanitizer pass): a result, when there is one, is finite.
  std::vector<std::uint8_t> real = cjk_fonts::read_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").value_or(std::vector<std::uint8_t>{});
  ASSERT_FALSE(real.empty());
  real.resize(4096);
  std::mt19937 rng(69);
  const std::size_t rounds = testing::scaled(4000);
  for (const std::vector<std::uint8_t>& seed : {sfnt(2048, 1900, -500, 0), real}) {
    for (std::size_t r = 0; r < rounds; ++r) {
      std::vector<std::uint8_t> d = seed;
      const int edits = 1 + static_cast<int>(rng() % 6);
      for (int e = 0; e < edits; ++e) d[rng() % d.size()] = static_cast<std::uint8_t>(rng());
      if (rng() % 4 == 0) d.resize(rng() % d.size());
      const auto m = cjk_fonts::vertical_metrics(d, rng() % 3);
      if (m) {
        ASSERT_TRUE(std::isfinite(m->ascender) && std::isfinite(m->descender) && std::isfinite(m->line_gap));
      }
    }
  }
}

// Sources over files in a folder: the scripts' files and the last-resort list by name.
struct FakeFonts {
  testing::TempDir dir;
  std::map<CjkScript, std::vector<std::string>> cjk;
  std::vector<std::string> last_resort;
  std::vector<std::string> thai;
  std::optional<std::string> locale;
  std::vector<std::string> read_order;  // covering_face calls, by file content

  std::string file(const std::string& name, std::string content) {
    const std::string p = (dir.path / name).string();
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  Sources sources() {
    Sources s;
    s.locale = [this] { return locale; };
    s.font_files = [this](CjkScript sc) {
      std::vector<text::FontFile> out;
      for (const std::string& p : cjk[sc]) out.push_back({p, ""});
      return out;
    };
    s.last_resort_files = [this] {
      std::vector<text::FontFile> out;
      for (const std::string& p : last_resort) out.push_back({p, ""});
      return out;
    };
    s.script_candidates = [this](text::Script sc) { return sc == text::Script::Thai ? thai : std::vector<std::string>{}; };
    s.covering_face = [this](std::span<const std::uint8_t> b, char32_t) -> std::optional<std::uint32_t> {
      const std::string content(b.begin(), b.end());
      read_order.push_back(content);
      if (content.starts_with("covers")) return 0;
      return std::nullopt;
    };
    s.embedded = cjk_fonts::orvan_embedded;
    return s;
  }
};

TEST(CjkFontFallback, ScriptsAreTriedInTheLanguagesOrderOnce) {
  FakeFonts f;
  const std::string ja = f.file("ja.ttc", "ja"), sc = f.file("sc.ttc", "sc"), tc = f.file("tc.ttc", "tc");
  const std::string empty = f.file("empty.ttf", ""), missing = (f.dir.path / "none.ttf").string();
  const std::string last = f.file("last.ttf", "last");
  f.cjk[CjkScript::Japanese] = {empty, missing, ja};
  f.cjk[CjkScript::SimplifiedChinese] = {sc};
  f.cjk[CjkScript::TraditionalChinese] = {tc};
  f.last_resort = {last};

  // Japanese interface: Kana goes to Japanese first; the zero-byte and missing files are
  // skipped; the font is named with the count 0.
  f.locale = "ja";
  CjkFallback a(f.sources());
  auto font = a.next_font(text::CjkClass::Kana);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->path, ja);
  EXPECT_EQ(font->name, "system-cjk-0");
  EXPECT_EQ(a.tried_cjk, (std::vector<CjkScript>{CjkScript::Japanese}));

  // A Korean name in an English interface: Korean (no file), then the order for the
  // locale, in that one call, stopping at the first readable file.
  f.locale = "en_US";
  CjkFallback b(f.sources());
  font = b.next_font(text::CjkClass::Hangul);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->path, sc);
  EXPECT_EQ(b.tried_cjk, (std::vector<CjkScript>{CjkScript::Korean, CjkScript::SimplifiedChinese}));
  // Then Traditional, Japanese; then the last-resort list; then nothing, for good.
  EXPECT_EQ(b.next_font(text::CjkClass::Han)->path, tc);
  EXPECT_EQ(b.next_font(text::CjkClass::Han)->path, ja);
  EXPECT_EQ(b.next_font(text::CjkClass::Han)->path, last);
  EXPECT_TRUE(b.last_resort_tried);
  EXPECT_FALSE(b.next_font(text::CjkClass::Han));
  EXPECT_FALSE(b.cjk_sources_remain());
  EXPECT_EQ(b.registered_fonts.size(), 4u);
  EXPECT_EQ(b.registered_fonts.back(), (cjk_fonts::RegisteredFont{"system-cjk-3", last, 0}));

  // Han in a Traditional Chinese interface loads the Traditional files first.
  f.locale = "zh-hant";
  CjkFallback c(f.sources());
  EXPECT_EQ(c.next_font(text::CjkClass::Han)->path, tc);
}

TEST(CjkFontFallback, AScriptStopsAfterSixFilesWithoutCoverage) {
  FakeFonts f;
  for (int i = 0; i < 8; ++i) f.thai.push_back(f.file("t" + std::to_string(i) + ".ttf", "miss" + std::to_string(i)));
  CjkFallback s(f.sources());
  EXPECT_FALSE(s.next_script_font(U'ก'));
  EXPECT_EQ(f.read_order.size(), 6u);  // the rest are not read
  EXPECT_FALSE(s.next_script_font(U'ข'));  // Thai is not tried again
  EXPECT_EQ(f.read_order.size(), 6u);
  // A covering file is registered with its face.
  FakeFonts g;
  g.thai = {g.file("a.ttf", "miss"), g.file("b.ttf", "covers")};
  CjkFallback t(g.sources());
  const auto font = t.next_script_font(U'ก');
  ASSERT_TRUE(font);
  EXPECT_EQ(font->path, g.thai[1]);
  EXPECT_FALSE(t.next_script_font(U'a'));  // no script
}

TEST(CjkFontFallback, CollectsCandidatesFromDrawnTexts) {
  FakeFonts f;
  CjkFallback s(f.sources());
  std::vector<char32_t> out;
  cjk_fonts::missing_char::collect("plain ASCII", out, s, true);
  EXPECT_TRUE(out.empty());
  cjk_fonts::missing_char::collect("日本 é ไทย 日", out, s, true);
  EXPECT_EQ(out, (std::vector<char32_t>{U'日', U'本', U'ไ', U'ท', U'ย'}));
  out.clear();
  s.tried_scripts.push_back(text::Script::Thai);
  cjk_fonts::missing_char::collect("日ไ", out, s, false);  // no CJK sources, Thai tried
  EXPECT_TRUE(out.empty());
  std::string many;
  for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c) {
    many += static_cast<char>(0xE0 | (c >> 12));
    many += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    many += static_cast<char>(0x80 | (c & 0x3F));
  }
  cjk_fonts::missing_char::collect(many, out, s, true);
  EXPECT_EQ(out.size(), 256u);
}

TEST(CjkFontFallback, ThePluginLoadsAFontOnlyForAMissingGlyph) {
  ui::Context ctx;
  ASSERT_TRUE(ctx.fonts().add_named_font("DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 14.0f));
  FakeFonts f;
  const std::string wqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
  f.cjk[CjkScript::Japanese] = {wqy};
  f.locale = "ja";
  cjk_fonts::install_with(ctx, f.sources());
  auto plugin = cjk_fonts::installed(ctx);
  ASSERT_TRUE(plugin);
  auto pass = [&](std::string_view label) {
    return ctx.run({}, [&](ui::Ui& ui) { ui.label(label); });
  };
  // The first frame only schedules the next; Latin text reads no file.
  (void)pass("Plain");
  (void)pass("Plain é");
  EXPECT_TRUE(plugin->registered_fonts().empty());
  EXPECT_FALSE(ctx.fonts().file_has_glyph(U'日'));
  // A Japanese label without glyph loads the first Japanese file.
  (void)pass("日本語");
  ASSERT_EQ(plugin->registered_fonts().size(), 1u);
  EXPECT_EQ(plugin->registered_fonts()[0], (cjk_fonts::RegisteredFont{"system-cjk-0", wqy, 0}));
  EXPECT_TRUE(ctx.fonts().file_has_glyph(U'日'));
  (void)pass("日本語");
  (void)pass("日本語");
  EXPECT_TRUE(ctx.fonts().has_glyph(U'日'));  // in the atlas after the rebuild
  EXPECT_EQ(plugin->registered_fonts().size(), 1u);
  // A language change starts over.
  cjk_fonts::install_with(ctx, f.sources());
  EXPECT_EQ(cjk_fonts::installed(ctx), plugin);
  EXPECT_TRUE(plugin->registered_fonts().empty());
}

}  // namespace app_previews_test
}  // namespace brevanto::interface
