// The channel and mask views against an independent computation: numpy applies the
// documented formulas to the compositor's render and the channel data, and the images
// must agree within 1/255.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/json.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "color/pixel.hpp"
#include "compose/core/renderer.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/channel_view/channel_view.hpp"
#include "interface/program/host.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"

namespace brevanto::interface {
namespace channel_view_test {

namespace fs = std::filesystem;
constexpr const char* kPython = "/usr/bin/python3";
constexpr std::int32_t kW = 37, kH = 23;

// A document of the mode with one pixel layer of varied colour and partial alpha, a layer
// mask, an alpha channel (red, 0.5, masked areas) and a spot channel; optionally a quick
// mask.
std::shared_ptr<const Document> make_doc(ColorMode mode, bool quick_mask, LayerId& layer_id,
                                         std::int32_t w = kW, std::int32_t h = kH) {
  Document d;
  d.width = w;
  d.height = h;
  d.mode = mode;
  const PixelFormat fmt{mode, SampleType::U8, true};
  Layer l = Layer::raster("paint", fmt);
  Surface& s = l.content.get<LayerContent::Raster>();
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const std::array<float, 4> rgba{x / float(w), y / float(h), float((x * 7 + y * 3) % 11) / 10.0f,
                                      x < 5 ? 0.0f : (x < 9 ? 0.5f : 1.0f)};
      s.write_pixel(x, y, from_rgba(fmt, rgba));
    }
  l.mask = LayerMask::reveal_all();
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const float v = float((x + 2 * y) % 9) / 8.0f;
      l.mask->surface.write_pixel(x, y, std::span<const float>(&v, 1));
    }
  layer_id = l.id;
  d.layers.push_back(std::move(l));
  auto channel = [w, h](float offset) {
    AlphaChannel a;
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x) {
        const float v = std::fmod(offset + float(x * y) / float(w * h) * 3.0f, 1.0f);
        a.surface.write_pixel(x, y, std::span<const float>(&v, 1));
      }
    return a;
  };
  AlphaChannel alpha = channel(0.1f);
  alpha.color = Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
  alpha.opacity = 0.5f;
  alpha.indicates = ColorIndicates::MaskedAreas;
  d.channels.push_back(alpha);
  AlphaChannel spot = channel(0.6f);
  spot.spot = std::pair{Color{ColorMode::Rgb, {0.0f, 0.6f, 0.2f, 0.0f}, 1.0f}, 0.4f};
  d.channels.push_back(spot);
  if (quick_mask) {
    AlphaChannel q = channel(0.3f);
    q.color = Color{ColorMode::Rgb, {0.0f, 0.0f, 1.0f, 0.0f}, 1.0f};
    q.opacity = 0.7f;
    q.indicates = ColorIndicates::SelectedAreas;
    d.quick_mask = q;
  }
  return std::make_shared<const Document>(std::move(d));
}

void write_floats(const fs::path& p, const std::vector<float>& v) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size() * sizeof(float)));
}
std::vector<float> first_channel(const Surface& s) {
  const std::vector<float> all = s.read_region(Rect{0, 0, kW, kH});
  const std::size_t n = s.format.channels();
  std::vector<float> out;
  for (std::size_t i = 0; i < all.size(); i += n) out.push_back(all[i]);
  return out;
}

// The documented algorithm, applied with numpy to the render and the channel data.
constexpr const char* kOracle = R"PY(
import json, sys
import numpy as np
d = sys.argv[1]
W, H = 37, 23  # the documents of the test
def load(name):
    return np.fromfile(d + '/' + name, dtype=np.float32).reshape(H, W)
COMP = np.fromfile(d + '/composite.bin', dtype=np.float32).reshape(H, W, 4)
# alpha channel display: (rgb, opacity, shows 1 - v)
LOOKS = [((1.0, 0.0, 0.0), 0.5, True), ((0.0, 0.6, 0.2), 0.4 * 0.5 + 0.5, False)]
QLOOK = ((0.0, 0.0, 1.0), 0.7, False)
def to_bytes(img):
    return np.minimum(255.0, np.clip(img, 0, 1) * 255.0 + 0.5).astype(np.uint8)
def over(img, v, look):
    rgb, op, inv = look
    k = np.clip(op * (1.0 - v if inv else v), 0, 1)[..., None]
    return np.array(list(rgb) + [1.0], np.float32) * k + img * (1 - k)
def view(p):
    step, mode = p['step'], p['mode']
    sub = lambda a: a[::step, ::step]
    comp = COMP[::step, ::step]
    mask = sub(load('mask.bin'))
    alphas = [sub(load('alpha%d.bin' % i)) for i in range(2)]
    quick = sub(load('quick.bin')) if p['quick'] else None
    n = {'rgb': 3, 'cmyk': 4, 'gray': 1}[mode]
    vis, lm, colour = p['visible'], p['layerMask'], p['inColour']
    rest = sorted(p['alphas'])  # document order
    hh, ww = comp.shape[:2]
    def gray(v):
        out = np.ones((hh, ww, 4), np.float32)
        out[..., 0] = out[..., 1] = out[..., 2] = v
        return out
    if lm == 'gray':
        return to_bytes(gray(np.clip(mask, 0, 1)))
    if lm == 'overlay' and sum(vis) == n and not rest and not p['quick']:
        a = (1 - np.clip(mask, 0, 1)) * 0.5
        img = np.zeros((hh, ww, 4), np.float32)
        img[..., 0] = a
        img[..., 3] = a
        return to_bytes(img)
    img = np.zeros((hh, ww, 4), np.float32)
    qbase = False
    if 0 < sum(vis) < n:
        a = np.clip(comp[..., 3], 0, 1)
        r, g, b = [comp[..., i] * a + 1 - a for i in range(3)]
        if mode == 'rgb':
            ch = [r, g, b]
        elif mode == 'gray':
            ch = [(0.299 * r + 0.587 * g) + 0.114 * b]
        else:  # the plain CMYK formula, without a colour engine
            k = 1 - np.maximum(np.maximum(r, g), b)
            den = np.where(k < 1, 1 - k, 1)
            ch = [np.where(k < 1, (1 - x - k) / den, 0) for x in (r, g, b)] + [k]
        if sum(vis) > 1 or colour:
            ch = [ch[i] if vis[i] else np.zeros_like(ch[i]) for i in range(n)]
            if mode == 'cmyk':
                c, m, y, k = ch
                ch = [(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)]
            elif mode == 'gray':
                ch = ch * 3
            img = np.stack(ch + [np.ones_like(ch[0])], -1)
        else:
            v = ch[vis.index(True)]
            img = gray(1 - v if mode == 'cmyk' else v)
    elif sum(vis) == 0 and rest:
        img = gray(alphas[rest.pop(0)])
    elif sum(vis) == 0:
        img = gray(quick)
        qbase = True
    for i in rest:
        img = over(img, alphas[i], LOOKS[i])
    if p['quick'] and not qbase:
        img = over(img, quick, QLOOK)
    if lm == 'overlay':
        img = over(img, np.clip(mask, 0, 1), ((1.0, 0.0, 0.0), 0.5, True))
    return to_bytes(img)
for i, p in enumerate(json.load(open(d + '/cases.json'))):
    view(p).tofile(d + '/expected%d.bin' % i)
)PY";

struct Case {
  std::vector<bool> visible;
  std::vector<int> alphas;
  std::string layer_mask;  // "", "gray", "overlay"
  bool in_colour = false;
  bool quick_hidden = false;  // the document's quick mask is not shown
};

TEST(ChannelView, DisplayImagesEqualTheComputationFromRenderAndChannels) {
  if (!fs::exists(kPython) ||
      testing::run_tool({kPython, "-c", "import numpy"}, {.collect = false}).status != 0)
    BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  struct ModeCase {
    ColorMode mode;
    std::string name;
  };
  for (const ModeCase& m : {ModeCase{ColorMode::Rgb, "rgb"}, ModeCase{ColorMode::Cmyk, "cmyk"},
                            ModeCase{ColorMode::Grayscale, "gray"}}) {
    const std::size_t n = channels(m.mode);
    std::vector<Case> cases;
    for (std::size_t i = 0; i < n && n > 1; ++i) {
      std::vector<bool> v(n, false);
      v[i] = true;
      cases.push_back({v, {}, "", false});
      cases.push_back({v, {}, "", true});
      std::vector<bool> two(n, true);
      two[i] = false;
      cases.push_back({two, {}, "", false});
    }
    const std::vector<bool> all(n, true), none(n, false);
    cases.push_back({all, {0}, "", false});        // alpha overlay
    cases.push_back({all, {0, 1}, "", false});     // alpha and spot overlays
    cases.push_back({none, {0}, "", false});       // alpha alone
    cases.push_back({none, {1, 0}, "", false});    // spot alone, alpha over it
    cases.push_back({all, {}, "gray", false});     // layer mask alone
    cases.push_back({all, {}, "overlay", false});  // layer mask overlay
    cases.push_back({all, {0}, "overlay", false});
    for (bool quick : {false, true}) {
      LayerId layer;
      const auto doc = make_doc(m.mode, quick, layer);
      auto composite = render_tiled(doc, Rect{0, 0, kW, kH}, 256);
      ASSERT_TRUE(composite.has_value());
      testing::TempDir dir;
      std::vector<float> comp;
      for (const auto& px : composite->pixels) comp.insert(comp.end(), px.begin(), px.end());
      write_floats(dir.path / "composite.bin", comp);
      write_floats(dir.path / "mask.bin", first_channel(doc->layers[0].mask->surface));
      for (int a = 0; a < 2; ++a)
        write_floats(dir.path / ("alpha" + std::to_string(a) + ".bin"),
                     first_channel(doc->channels[static_cast<std::size_t>(a)].surface));
      if (quick) write_floats(dir.path / "quick.bin", first_channel(doc->quick_mask->surface));
      std::vector<Case> run = cases;
      if (quick) {
        run.push_back({none, {}, "", false});  // the quick mask alone
        // A hidden quick mask shows as if there were none.
        run.push_back({all, {0}, "", false, true});
        run.push_back({all, {}, "overlay", false, true});
        if (n > 1) run.push_back({std::vector<bool>(n, false), {1}, "", false, true});
      }
      json::Array params;
      std::vector<std::vector<std::uint8_t>> got;
      std::vector<std::string> what;
      for (const Case& c : run) {
        for (std::uint32_t step : {1u, 2u}) {
          ChannelView view;
          view.color_visible = c.visible;
          view.quick_mask_hidden = c.quick_hidden;
          for (int a : c.alphas) {
            view.alpha_visible.resize(2, false);
            view.alpha_visible[static_cast<std::size_t>(a)] = true;
          }
          if (!c.layer_mask.empty()) {
            view.shown_mask = layer;
            view.mask_overlay = c.layer_mask == "overlay";
          }
          json::Array shown, vis;
          for (int a : c.alphas) shown.emplace_back(a);
          for (bool b : c.visible) vis.emplace_back(b);
          params.push_back(json::Object{{"step", step}, {"mode", m.name}, {"quick", quick && !c.quick_hidden},
                                        {"visible", vis}, {"alphas", shown},
                                        {"layerMask", c.layer_mask}, {"inColour", c.in_colour}});
          what.push_back(json::write_compact(params.back()));
          auto img = channel_view::render(doc, view, Rect{0, 0, kW, kH}, step, c.in_colour,
                                          std::nullopt);
          ASSERT_TRUE(img.has_value()) << what.back();
          got.push_back(std::move(*img));
        }
      }
      std::ofstream(dir.path / "cases.json") << json::write_compact(json::Value(params));
      const auto py = testing::run_tool({kPython, "-c", kOracle, dir.path.string()});
      ASSERT_EQ(py.status, 0);
      for (std::size_t i = 0; i < got.size(); ++i) {
        std::ifstream f(dir.path / ("expected" + std::to_string(i) + ".bin"), std::ios::binary);
        const std::vector<std::uint8_t> want((std::istreambuf_iterator<char>(f)),
                                             std::istreambuf_iterator<char>());
        ASSERT_EQ(got[i].size(), want.size()) << what[i];
        int worst = 0;
        for (std::size_t k = 0; k < want.size(); ++k)
          worst = std::max(worst, std::abs(int(got[i][k]) - int(want[k])));
        EXPECT_LE(worst, 1) << what[i];
      }
    }
  }
}

TEST(ChannelView, PlainViewsStepsAndHashes) {
  LayerId layer;
  const auto doc = make_doc(ColorMode::Rgb, false, layer);
  ChannelView view;
  EXPECT_TRUE(channel_view::is_plain(*doc, view));
  EXPECT_FALSE(channel_view::render(doc, view, Rect{0, 0, kW, kH}, 1, false, std::nullopt));
  view.color_visible = {true, true, true, true};  // entries beyond the mode change nothing
  EXPECT_TRUE(channel_view::is_plain(*doc, view));
  view.shown_mask = LayerId{};  // no such layer
  EXPECT_TRUE(channel_view::is_plain(*doc, view));
  EXPECT_EQ(channel_view::step_for(8192, 10000, 5000), 3u);
  EXPECT_EQ(channel_view::step_for(100, 300, 200), 2u);  // the limit is at least 256
  EXPECT_EQ(channel_view::step_for(16384, 4096, 10), 1u);
  EXPECT_NE(channel_view::key_hash(view, false), channel_view::key_hash(view, true));
  // Nothing but the active layer's mask, with no active layer: nothing to show.
  view = ChannelView{};
  view.color_visible = {false, false, false};
  EXPECT_FALSE(channel_view::render(doc, view, Rect{0, 0, kW, kH}, 1, false, std::nullopt));
  auto active = channel_view::render(doc, view, Rect{0, 0, kW, kH}, 1, false, layer);
  ASSERT_TRUE(active.has_value());
  EXPECT_EQ(active->size(), std::size_t{kW} * kH * 4);
  EXPECT_FALSE(channel_view::render(doc, view, Rect{3, 3, 3, 9}, 1, false, layer));
  // A quick mask is shown until it is hidden; hiding it returns to the plain composite and
  // changes the key.
  const auto quick = make_doc(ColorMode::Rgb, true, layer);
  ChannelView plain;
  EXPECT_FALSE(channel_view::is_plain(*quick, plain));
  ChannelView hidden;
  hidden.quick_mask_hidden = true;
  EXPECT_TRUE(channel_view::is_plain(*quick, hidden));
  EXPECT_FALSE(channel_view::render(quick, hidden, Rect{0, 0, kW, kH}, 1, false, std::nullopt));
  EXPECT_NE(channel_view::key_hash(plain, false), channel_view::key_hash(hidden, false));
}

// A document edited after its view was made: the known damage alone is rendered again, and
// the image equals a fresh full render.
TEST(ChannelView, AnEditRendersOnlyTheDamagedRectangle) {
  auto session = std::make_unique<Session>();
  LayerId layer;
  session->docs.push_back(DocState::create(Document(*make_doc(ColorMode::Rgb, false, layer)), {}));
  auto app = create_app(std::move(session), Services{}, Seams{});
  ui::Context ctx;
  DocState& state = app->session->docs[0];
  state.channel_view.color_visible = {true, false, true};
  state.channel_view.alpha_visible = {true};
  EXPECT_FALSE(channel_view::ensure(*app, ctx, 1, 16384).has_value());
  const auto tex = channel_view::ensure(*app, ctx, 0, 16384);
  ASSERT_TRUE(tex.has_value());
  EXPECT_EQ(channel_view::ensure(*app, ctx, 0, 16384), tex);  // unchanged: the cached one
  const auto info = ctx.textures().info(*tex);
  ASSERT_TRUE(info.has_value());

  // An edit that paints two regions but reports only the first as damaged: only the first
  // is rendered again, which shows that the rest is not.
  auto edit = [&](const Rect& painted, const Rect& reported) {
    Document d = *state.doc;
    Surface& s = d.layers[0].content.get<LayerContent::Raster>();
    s.fill_rect(painted, from_rgba(s.format, {0.2f, 0.9f, 0.4f, 1.0f}));
    state.doc = std::make_shared<const Document>(std::move(d));
    ++state.revision;
    state.damage = Damage::area(reported);
  };
  const Rect damaged{10, 4, 17, 9}, elsewhere{25, 15, 30, 20};
  edit(damaged, damaged);
  ASSERT_EQ(channel_view::ensure(*app, ctx, 0, 16384), tex);
  const auto fresh = channel_view::render(state.doc, state.channel_view, Rect{0, 0, kW, kH}, 1,
                                          false, state.active_layer);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(app->channel_views.at(state.doc->id.value).image, *fresh);
  edit(elsewhere, damaged);
  ASSERT_EQ(channel_view::ensure(*app, ctx, 0, 16384), tex);
  const auto truth = channel_view::render(state.doc, state.channel_view, Rect{0, 0, kW, kH}, 1,
                                          false, state.active_layer);
  EXPECT_NE(app->channel_views.at(state.doc->id.value).image, *truth);
  // Two edits since: the damage is not known, and the image is rendered in full.
  edit(damaged, damaged);
  ++state.revision;
  ASSERT_EQ(channel_view::ensure(*app, ctx, 0, 16384), tex);
  const auto full = channel_view::render(state.doc, state.channel_view, Rect{0, 0, kW, kH}, 1,
                                         false, state.active_layer);
  EXPECT_EQ(app->channel_views.at(state.doc->id.value).image, *full);
  // The plain composite again: no texture, the entry invalid; the preference changes the key.
  state.channel_view = ChannelView{};
  EXPECT_FALSE(channel_view::ensure(*app, ctx, 0, 16384).has_value());
  EXPECT_FALSE(app->channel_views.at(state.doc->id.value).valid);
}

// A document wider than the texture limit is sampled every third pixel; a damaged rectangle
// whose edges fall between samples, or that reaches the document's edge, is patched on the
// sampling grid and the image equals a fresh full render.
TEST(ChannelView, DamageOnASampledImageLandsOnTheSamplingGrid) {
  constexpr std::int32_t kWide = 601, kLow = 31;
  auto session = std::make_unique<Session>();
  LayerId layer;
  session->docs.push_back(
      DocState::create(Document(*make_doc(ColorMode::Rgb, true, layer, kWide, kLow)), {}));
  auto app = create_app(std::move(session), Services{}, Seams{});
  ui::Context ctx;
  DocState& state = app->session->docs[0];
  state.channel_view.color_visible = {false, true, true};
  state.channel_view.alpha_visible = {false, true};
  constexpr std::uint32_t kLimit = 200;  // below the least limit: 256 is used
  ASSERT_EQ(channel_view::step_for(kLimit, kWide, kLow), 3u);
  const auto tex = channel_view::ensure(*app, ctx, 0, kLimit);
  ASSERT_TRUE(tex.has_value());
  const auto info = ctx.textures().info(*tex);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->width, 201u);
  EXPECT_EQ(info->height, 11u);
  for (const Rect& damaged : {Rect{10, 4, 47, 19}, Rect{592, 20, 601, 31}, Rect{0, 0, 1, 1},
                              Rect{299, 29, 305, 40}}) {
    Document d = *state.doc;
    Surface& s = d.layers[0].content.get<LayerContent::Raster>();
    s.fill_rect(Rect::intersect(damaged, Rect{0, 0, kWide, kLow}),
                from_rgba(s.format, {0.9f, 0.1f, 0.6f, 0.8f}));
    state.doc = std::make_shared<const Document>(std::move(d));
    ++state.revision;
    state.damage = Damage::area(damaged);
    ASSERT_EQ(channel_view::ensure(*app, ctx, 0, kLimit), tex);
    const auto full = channel_view::render(state.doc, state.channel_view, Rect{0, 0, kWide, kLow},
                                           3, false, state.active_layer);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(app->channel_views.at(state.doc->id.value).image, *full)
        << damaged.x0 << "," << damaged.y0 << " " << damaged.x1 << "," << damaged.y1;
  }
  // One channel shown: in gray, then, with "interface.showChannelsInColor" turned on and the
  // view unchanged, rendered again in full in its colour.
  state.channel_view.color_visible = {false, true, false};
  state.channel_view.alpha_visible.clear();
  const Rect whole{0, 0, kWide, kLow};
  ASSERT_TRUE(channel_view::ensure(*app, ctx, 0, kLimit).has_value());
  const auto gray = channel_view::render(state.doc, state.channel_view, whole, 3, false, std::nullopt);
  const auto tinted = channel_view::render(state.doc, state.channel_view, whole, 3, true, std::nullopt);
  ASSERT_TRUE(gray && tinted);
  ASSERT_NE(*gray, *tinted);
  EXPECT_EQ(app->channel_views.at(state.doc->id.value).image, *gray);
  app->session->edit_prefs([](prefs::Preferences& p) { p.interface.show_channels_in_color = true; });
  ASSERT_TRUE(channel_view::ensure(*app, ctx, 0, kLimit).has_value());
  EXPECT_EQ(app->channel_views.at(state.doc->id.value).image, *tinted);
}

// The views the route tests go through: one colour channel in gray and in colour, two
// colour channels, alpha channels alone and over the composite, the quick mask alone and
// over it, and a layer mask alone, as an overlay alone and over an alpha channel.
std::vector<std::pair<std::string, ChannelView>> route_views(LayerId layer) {
  std::vector<std::pair<std::string, ChannelView>> out;
  auto add = [&](std::string name, std::vector<bool> visible, std::vector<bool> alphas, bool mask,
                 bool overlay, bool quick_hidden) {
    ChannelView v;
    v.color_visible = std::move(visible);
    v.alpha_visible = std::move(alphas);
    if (mask) v.shown_mask = layer;
    v.mask_overlay = overlay;
    v.quick_mask_hidden = quick_hidden;
    out.emplace_back(std::move(name), std::move(v));
  };
  add("green", {false, true, false}, {}, false, false, true);
  add("red and blue", {true, false, true}, {}, false, false, true);
  add("alpha alone", {false, false, false}, {true}, false, false, true);
  add("spot over alpha", {false, false, false}, {true, true}, false, false, true);
  add("alpha over the composite", {}, {true}, false, false, true);
  add("quick mask alone", {false, false, false}, {}, false, false, false);
  add("quick mask over the composite", {}, {}, false, false, false);
  add("green under the quick mask", {false, true, false}, {}, false, false, false);
  add("layer mask alone", {}, {}, true, false, true);
  add("layer mask overlay", {}, {}, true, true, true);
  add("layer mask over alpha", {}, {true}, true, true, true);
  return out;
}

// A sampled image, or one of a part of the document, against the full-resolution image of
// the whole document at the points it samples, bit for bit: every view, steps 2 and 3,
// the whole canvas and a rectangle inside it, channels in gray and in colour.
TEST(ChannelView, SampledAndPartialImagesEqualTheFullImageAtTheirPoints) {
  for (ColorMode mode : {ColorMode::Rgb, ColorMode::Cmyk}) {
    LayerId layer;
    const auto doc = make_doc(mode, true, layer);
    const Rect whole{0, 0, kW, kH};
    for (const auto& [name, view] : route_views(layer))
      for (bool in_colour : {false, true}) {
        const auto full = channel_view::render(doc, view, whole, 1, in_colour, std::nullopt);
        ASSERT_TRUE(full.has_value()) << name;
        for (std::int32_t step : {2, 3})
          for (const Rect& r : {whole, Rect{2 * step, step, kW - 2, kH - 1}}) {
            const auto got = channel_view::render(doc, view, r, static_cast<std::uint32_t>(step),
                                                  in_colour, std::nullopt);
            ASSERT_TRUE(got.has_value()) << name;
            std::vector<std::uint8_t> want;
            for (std::int32_t y = r.y0; y < r.y1; y += step)
              for (std::int32_t x = r.x0; x < r.x1; x += step)
                for (std::size_t c = 0; c < 4; ++c)
                  want.push_back((*full)[(std::size_t(y) * kW + std::size_t(x)) * 4 + c]);
            EXPECT_EQ(*got, want) << name << (in_colour ? " in colour" : "") << " step " << step
                                  << " from " << r.x0 << "," << r.y0;
          }
      }
  }
}

// A canvas of two million pixels, whose composite the colour views take in more than one
// band: one channel against the same formula applied to one render of the whole canvas, bit
// for bit, sampled and for a rectangle across a band's edge.
TEST(ChannelView, ColourChannelsOfALargeCanvasEqualOneRenderOfIt) {
  constexpr std::int32_t kBigW = 1000, kBigH = 2100;
  Document d;
  d.width = kBigW;
  d.height = kBigH;
  d.mode = ColorMode::Rgb;
  const PixelFormat fmt{ColorMode::Rgb, SampleType::U8, true};
  const Rect all{0, 0, kBigW, kBigH};
  for (int k = 0; k < 2; ++k) {
    Layer l = Layer::raster(k == 0 ? "under" : "over", fmt);
    std::vector<float> px(std::size_t{kBigW} * kBigH * 4);
    for (std::int32_t y = 0; y < kBigH; ++y)
      for (std::int32_t x = 0; x < kBigW; ++x) {
        float* p = &px[(std::size_t(y) * kBigW + std::size_t(x)) * 4];
        p[0] = float((x * (3 + k) + y) % 251) / 250.0f;
        p[1] = float((y * (5 - k) + x * 7) % 241) / 240.0f;
        p[2] = float((x * y + 13 * k) % 239) / 238.0f;
        p[3] = k == 0 ? 1.0f : float((x + 2 * y) % 5) / 4.0f;
      }
    l.content.get<LayerContent::Raster>().write_region(all, px);
    if (k == 1) {
      l.blend = BlendMode::Multiply;
      l.opacity = 0.7f;
    }
    d.layers.push_back(std::move(l));
  }
  const auto doc = std::make_shared<const Document>(std::move(d));
  const auto composite = render_tiled(doc, all, 256);
  ASSERT_TRUE(composite.has_value());
  // The green channel in gray, as the view documents it.
  auto green = [&](std::int32_t x, std::int32_t y) {
    const auto& c = composite->at(x, y);
    const float a = std::clamp(c[3], 0.0f, 1.0f);
    const std::vector<float> v =
        from_rgba({ColorMode::Rgb, SampleType::F32, false}, {c[0] * a + 1.0f - a, c[1] * a + 1.0f - a,
                                                              c[2] * a + 1.0f - a, 1.0f});
    const auto g = static_cast<std::uint8_t>(std::min(255.0f, std::clamp(v[1], 0.0f, 1.0f) * 255.0f + 0.5f));
    return std::array<std::uint8_t, 4>{g, g, g, 255};
  };
  ChannelView view;
  view.color_visible = {false, true, false};
  for (std::int32_t step : {1, 3}) {
    for (const Rect& r : {all, Rect{7, 201, 991, 2099}}) {
      const auto got = channel_view::render(doc, view, r, static_cast<std::uint32_t>(step), false, std::nullopt);
      ASSERT_TRUE(got.has_value());
      std::size_t k = 0, wrong = 0;
      for (std::int32_t y = r.y0; y < r.y1; y += step)
        for (std::int32_t x = r.x0; x < r.x1; x += step, k += 4) {
          const auto want = green(x, y);
          wrong += !std::equal(want.begin(), want.end(), got->begin() + std::ptrdiff_t(k));
        }
      EXPECT_EQ(k, got->size());
      EXPECT_EQ(wrong, 0u) << "step " << step << " from row " << r.y0;
    }
  }
}

// Without a recorded damage the image is patched where the tiles of what it shows changed,
// as long as the value it was made from lives (the undo history keeps it): the texture gets
// a partial update of those tiles, and the image equals a fresh full render. Once that value
// is gone the image is made again in full.
TEST(ChannelView, AnEditWithoutRecordedDamageIsFoundFromTheChangedTiles) {
  constexpr std::int32_t kTW = 600, kTH = 300;
  auto session = std::make_unique<Session>();
  LayerId layer;
  session->docs.push_back(DocState::create(Document(*make_doc(ColorMode::Rgb, true, layer, kTW, kTH)), {}));
  auto app = create_app(std::move(session), Services{}, Seams{});
  ui::Context ctx;
  DocState& state = app->session->docs[0];
  const Rect whole{0, 0, kTW, kTH};
  struct Step {
    std::string what;
    std::vector<bool> visible;
    std::vector<bool> alphas;
    bool quick_hidden;
    int plane;  // 0 the layer's pixels, 1 the first alpha channel, 2 the quick mask
    Rect painted;
    bool keep_old;  // the old value lives on
    std::optional<Rect> update;  // the texels updated; none: the whole image
  };
  const std::vector<Step> steps = {
      {"alpha alone", {false, false, false}, {true}, true, 1, {300, 40, 320, 60}, true, Rect{256, 0, 512, 256}},
      {"alpha, two tiles", {false, false, false}, {true}, true, 1, {10, 250, 20, 260}, true, Rect{0, 0, 256, 300}},
      {"quick mask over the composite", {}, {}, false, 2, {520, 280, 530, 290}, true, Rect{512, 256, 600, 300}},
      {"untouched plane", {}, {}, false, 1, {520, 280, 530, 290}, true, Rect{}},
      {"old value gone", {false, false, false}, {true}, true, 1, {300, 40, 320, 60}, false, std::nullopt},
      {"green, the layer's bounds", {false, true, false}, {}, true, 0, {300, 40, 320, 60}, true, whole},
  };
  for (const Step& st : steps) {
    state.channel_view.color_visible = st.visible;
    state.channel_view.alpha_visible = st.alphas;
    state.channel_view.quick_mask_hidden = st.quick_hidden;
    const auto tex = channel_view::ensure(*app, ctx, 0, 16384);
    ASSERT_TRUE(tex.has_value()) << st.what;
    (void)ctx.textures().take_delta();
    std::shared_ptr<const Document> before = state.doc;
    Document d = *state.doc;
    Surface& s = st.plane == 0   ? d.layers[0].content.get<LayerContent::Raster>()
                 : st.plane == 1 ? d.channels[0].surface
                                 : d.quick_mask->surface;
    const std::vector<float> v = st.plane == 0 ? from_rgba(s.format, {0.2f, 0.9f, 0.4f, 1.0f})
                                               : std::vector<float>{0.25f};
    s.fill_rect(st.painted, v);
    state.doc = std::make_shared<const Document>(std::move(d));
    if (!st.keep_old) before.reset();
    ++state.revision;
    state.damage = Damage::whole_document();
    ASSERT_EQ(channel_view::ensure(*app, ctx, 0, 16384), tex) << st.what;
    const auto fresh = channel_view::render(state.doc, state.channel_view, whole, 1, false, state.active_layer);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(app->channel_views.at(state.doc->id.value).image, *fresh) << st.what;
    const ui::TexturesDelta delta = ctx.textures().take_delta();
    if (st.update && st.update->is_empty()) {
      EXPECT_TRUE(delta.set.empty()) << st.what;
      continue;
    }
    ASSERT_EQ(delta.set.size(), 1u) << st.what;
    const ui::TextureUpload& u = delta.set[0];
    if (!st.update || *st.update == whole) {
      EXPECT_EQ(u.width, std::uint32_t(kTW)) << st.what;
      EXPECT_EQ(u.height, std::uint32_t(kTH)) << st.what;
      continue;
    }
    ASSERT_TRUE(u.pos.has_value()) << st.what;
    EXPECT_EQ((Rect{std::int32_t((*u.pos)[0]), std::int32_t((*u.pos)[1]), std::int32_t((*u.pos)[0] + u.width),
                    std::int32_t((*u.pos)[1] + u.height)}),
              *st.update)
        << st.what;
  }
}


// A canvas of several kinds of layers (a blend mode and opacity, a feathered layer mask, a
// group; with and without a drop shadow, whose reach widens what an edit changes) shown
// one colour channel at a time, sampled every second and third pixel: after each edit of a
// recorded damage the texture gets a partial update, and the image equals the documented
// formula applied to one render of the whole canvas, and a full render of the view, bit
// for bit.
TEST(ChannelView, ADamagedSampledColourViewEqualsTheFormulaOnOneRender) {
  constexpr std::int32_t kCW = 700, kCH = 430;
  const PixelFormat fmt{ColorMode::Rgb, SampleType::U8, true};
  const Rect all{0, 0, kCW, kCH};
  auto pattern = [&](int k, float alpha_of_x) {
    std::vector<float> px(std::size_t{kCW} * kCH * 4);
    for (std::int32_t y = 0; y < kCH; ++y)
      for (std::int32_t x = 0; x < kCW; ++x) {
        float* p = &px[(std::size_t(y) * kCW + std::size_t(x)) * 4];
        p[0] = float((x * (3 + k) + y) % 251) / 250.0f;
        p[1] = float((y * (5 - k) + x * 7) % 241) / 240.0f;
        p[2] = float((x * y + 13 * k) % 239) / 238.0f;
        p[3] = alpha_of_x > 0.0f ? 1.0f : float((x + 2 * y) % 5) / 4.0f;
      }
    return px;
  };
  for (bool shadow : {false, true}) {
    Document d;
    d.width = kCW;
    d.height = kCH;
    d.mode = ColorMode::Rgb;
    Layer base = Layer::raster("base", fmt);
    base.content.get<LayerContent::Raster>().write_region(all, pattern(0, 1.0f));
    d.layers.push_back(std::move(base));
    Layer over = Layer::raster("over", fmt);
    over.content.get<LayerContent::Raster>().write_region(Rect{40, 30, 660, 400}, [&] {
      std::vector<float> px;
      for (std::int32_t y = 30; y < 400; ++y)
        for (std::int32_t x = 40; x < 660; ++x)
          for (float v : {float(x % 13) / 12.0f, float(y % 7) / 6.0f, 0.4f, float((x + y) % 3) / 2.0f}) px.push_back(v);
      return px;
    }());
    over.blend = BlendMode::Multiply;
    over.opacity = 0.7f;
    over.mask = LayerMask::reveal_all();
    over.mask->surface.fill_rect(Rect{100, 100, 300, 250}, std::vector<float>{0.25f});
    over.mask->feather = 3.0f;
    if (shadow) {
      effects::DropShadow fx;
      fx.common.enabled = true;
      fx.distance = 6.0f;
      fx.size = 4.0f;
      Effects e;
      e.items.push_back(fx);
      over.effects = e;
    }
    const LayerId over_id = over.id;
    d.layers.push_back(std::move(over));
    LayerContent::Group g;
    Layer inner = Layer::raster("inner", fmt);
    inner.content.get<LayerContent::Raster>().write_region(all, pattern(1, 0.0f));
    inner.blend = BlendMode::Screen;
    g.children.push_back(std::move(inner));
    Layer group = Layer::create("group", LayerContent(std::move(g)));
    group.opacity = 0.8f;
    d.layers.push_back(std::move(group));

    for (std::uint32_t step : {2u, 3u}) {
      for (std::size_t channel : {std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE((shadow ? "with a shadow, step " : "step ") + std::to_string(step) + ", channel " +
                     std::to_string(channel));
        auto session = std::make_unique<Session>();
        session->docs.push_back(DocState::create(Document(d), {}));
        auto app = create_app(std::move(session), Services{}, Seams{});
        ui::Context ctx;
        DocState& state = app->session->docs[0];
        state.channel_view.color_visible = {false, false, false};
        state.channel_view.color_visible[channel] = true;
        const std::uint32_t limit = step == 2 ? 350 : 256;
        ASSERT_EQ(channel_view::step_for(limit, kCW, kCH), step);
        const auto tex = channel_view::ensure(*app, ctx, 0, limit);
        ASSERT_TRUE(tex.has_value());
        (void)ctx.textures().take_delta();
        // Edges between samples, a rectangle at the canvas's corner, one wider than the
        // layer, one across the masked middle.
        for (const Rect& damaged : {Rect{101, 51, 238, 170}, Rect{650, 390, 700, 430}, Rect{0, 0, 700, 9},
                                    Rect{150, 120, 260, 220}}) {
          SCOPED_TRACE(std::to_string(damaged.x0) + "," + std::to_string(damaged.y0));
          Document e = *state.doc;
          ASSERT_EQ(e.layers[1].id, over_id);
          e.layers[1].content.get<LayerContent::Raster>().fill_rect(damaged, from_rgba(fmt, {0.9f, 0.1f, 0.6f, 0.8f}));
          state.doc = std::make_shared<const Document>(std::move(e));
          ++state.revision;
          state.damage = Damage::area(damaged);
          ASSERT_EQ(channel_view::ensure(*app, ctx, 0, limit), tex);
          const ui::TexturesDelta delta = ctx.textures().take_delta();
          ASSERT_EQ(delta.set.size(), 1u);
          EXPECT_TRUE(delta.set[0].pos.has_value()) << "a partial update of the texture";
          const std::vector<std::uint8_t>& got = app->channel_views.at(state.doc->id.value).image;
          const auto full = channel_view::render(state.doc, state.channel_view, all, step, false, state.active_layer);
          ASSERT_TRUE(full.has_value());
          EXPECT_TRUE(got == *full) << "the image differs from a full render of the view";
          const auto composite = render_tiled(state.doc, all, 256);
          ASSERT_TRUE(composite.has_value());
          std::size_t k = 0, wrong = 0;
          for (std::int32_t y = 0; y < kCH; y += std::int32_t(step))
            for (std::int32_t x = 0; x < kCW; x += std::int32_t(step), k += 4) {
              const auto& c = composite->at(x, y);
              const float a = std::clamp(c[3], 0.0f, 1.0f);
              const std::vector<float> over_white = from_rgba(
                  {ColorMode::Rgb, SampleType::F32, false},
                  {c[0] * a + 1.0f - a, c[1] * a + 1.0f - a, c[2] * a + 1.0f - a, 1.0f});
              const float v = std::clamp(over_white[channel], 0.0f, 1.0f);
              const auto g = static_cast<std::uint8_t>(std::min(255.0f, v * 255.0f + 0.5f));
              wrong += got[k] != g || got[k + 1] != g || got[k + 2] != g || got[k + 3] != 255;
            }
          EXPECT_EQ(k, got.size());
          EXPECT_EQ(wrong, 0u) << "pixels that differ from the formula on one render";
        }
      }
    }
  }
}

}  // namespace channel_view_test
}  // namespace brevanto::interface
