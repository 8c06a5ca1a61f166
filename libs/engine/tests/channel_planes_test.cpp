// The planes edits go to: the surface a target names under the lock rules, the channel the
// view sends Clear to, and clearing one colour channel of a layer.
#include "engine/editing/channel_planes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace channel_planes_test {

using Px = std::array<float, 4>;
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};

// "P" a pixel layer with a mask, "Q" a pixel layer whose pixels are locked but which has a
// mask, "R" locked entirely, "G" a group; one alpha channel; Quick Mask as asked.
struct Planes {
  Document doc = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  LayerId p, q, r, g;
  explicit Planes(bool quick_mask) {
    Layer lp = Layer::raster("P", kRgba8);
    lp.mask = LayerMask::reveal_all();
    Layer lq = Layer::raster("Q", kRgba8);
    lq.mask = LayerMask::reveal_all();
    lq.locks.pixels = true;
    Layer lr = Layer::raster("R", kRgba8);
    lr.mask = LayerMask::reveal_all();
    lr.locks.all = true;
    Layer lg = Layer::create("G", LayerContent(LayerContent::Group{}));
    p = lp.id, q = lq.id, r = lr.id, g = lg.id;
    doc.layers = {std::move(lp), std::move(lq), std::move(lr), std::move(lg)};
    doc.channels.push_back(AlphaChannel{});
    if (quick_mask) doc.quick_mask = AlphaChannel{};
  }
};

TEST(ChannelPlanesTest, TargetSurfaceFollowsTheTargetAndTheLockRules) {
  enum class Want { Pixels, Mask, Channel, QuickMask };
  struct Case {
    const char* params;
    char layer;  // 'p', 'q', 'r', 'g' or '-' for none
    bool quick_mask;
    std::optional<Want> want;
    const char* error;
  };
  const std::string locked_q = "Could not complete your request because the layer \"Q\" is locked";
  const std::string locked_r = "Could not complete your request because the layer \"R\" is locked";
  const Case cases[] = {
      {"{}", 'p', false, Want::Pixels, ""},
      {"null", 'p', false, Want::Pixels, ""},
      {R"({"target":"pixels"})", 'p', false, Want::Pixels, ""},
      {"{}", '-', false, std::nullopt, "no active layer"},
      {R"({"target":"mask"})", '-', false, std::nullopt, "no active layer"},
      {R"({"target":"mask"})", 'p', false, Want::Mask, ""},
      {"{}", 'q', false, std::nullopt, locked_q.c_str()},
      {R"({"target":"mask"})", 'q', false, Want::Mask, ""},  // a pixels lock leaves the mask
      {R"({"target":"mask"})", 'r', false, std::nullopt, locked_r.c_str()},
      {"{}", 'g', false, std::nullopt, "not a pixel layer"},
      {R"({"target":"mask"})", 'g', false, std::nullopt, "layer has no mask"},
      // Channels whatever the layer, even a locked one or none.
      {R"({"target":{"channel":0}})", 'r', false, Want::Channel, ""},
      {R"({"target":{"channel":0}})", '-', false, Want::Channel, ""},
      {R"({"target":{"channel":1}})", 'p', false, std::nullopt, "no alpha channel 1 (document has 1)"},
      {R"({"target":"quickMask"})", 'p', false, std::nullopt, "not in Quick Mask mode"},
      {R"({"target":"quickMask"})", 'r', true, Want::QuickMask, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.params) + " layer " + c.layer);
    Planes pl(c.quick_mask);
    std::optional<LayerId> layer;
    if (c.layer == 'p') layer = pl.p;
    if (c.layer == 'q') layer = pl.q;
    if (c.layer == 'r') layer = pl.r;
    if (c.layer == 'g') layer = pl.g;
    auto got = channel_cmds::target_surface(pl.doc, layer, *json::parse(c.params));
    if (!c.want) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    Surface* want = nullptr;
    switch (*c.want) {
      case Want::Pixels: want = pl.doc.layer_mut(*layer)->content.get_if<Surface>(); break;
      case Want::Mask: want = &pl.doc.layer_mut(*layer)->mask->surface; break;
      case Want::Channel: want = &pl.doc.channels[0].surface; break;
      case Want::QuickMask: want = &pl.doc.quick_mask->surface; break;
    }
    EXPECT_EQ(*got, want);
  }
}

TEST(ChannelPlanesTest, TargetedChannelNamesAnAlphaChannelOrTheQuickMask) {
  struct Case {
    ChannelView::Target target;
    std::uint32_t index;
    bool quick_mask;
    const char* want;  // JSON, or "" for nothing
  };
  const Case cases[] = {
      {ChannelView::Target::Alpha, 0, false, R"({"target":{"channel":0}})"},
      {ChannelView::Target::Alpha, 1, false, ""},  // only one channel
      {ChannelView::Target::Composite, 0, true, R"({"target":"quickMask"})"},
      {ChannelView::Target::Composite, 0, false, ""},
      {ChannelView::Target::Color, 1, true, ""},
      {ChannelView::Target::LayerMask, 0, true, ""},
      {ChannelView::Target::VectorMask, 0, true, ""},
  };
  Session none;
  EXPECT_FALSE(channel_cmds::targeted_channel(none));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    Session s;
    s.add_document(Planes(c.quick_mask).doc);
    s.docs[0].channel_view.target = c.target;
    s.docs[0].channel_view.index = c.index;
    const auto got = channel_cmds::targeted_channel(s);
    if (*c.want == '\0') {
      EXPECT_FALSE(got);
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, *json::parse(c.want));
    }
  }
}

TEST(ChannelPlanesTest, ClearingOneColourChannel) {
  Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("L", kRgba8);
  l.content.get<Surface>().fill_rect(Rect{0, 0, 8, 8}, Px{0.2f, 0.4f, 0.6f, 0.8f});
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  Document whole = d;
  // Blue to the colour's blue everywhere; the other channels, alpha included, stay.
  ASSERT_TRUE(channel_cmds::clear_color_channel(whole, id, 2, {1.0f, 1.0f, 0.0f}));
  const Surface& w = *whole.layer(id)->surface();
  for (auto [x, y] : {std::pair{0, 0}, {7, 7}}) {
    const Px p = w.rgba(x, y);
    EXPECT_NEAR(p[0], 0.2f, 0.5f / 255);
    EXPECT_NEAR(p[1], 0.4f, 0.5f / 255);
    EXPECT_EQ(p[2], 0.0f);
    EXPECT_NEAR(p[3], 0.8f, 0.5f / 255);
  }
  // The canvas bounds it: nothing outside is written.
  EXPECT_EQ(w.content_bounds(), (Rect{0, 0, 8, 8}));

  // Through the selection, weighted by its coverage.
  Surface sel(kGray8);
  sel.write_pixel(1, 1, std::array<float, 1>{0.5f});
  sel.write_pixel(2, 1, std::array<float, 1>{1.0f});
  d.selection = sel;
  ASSERT_TRUE(channel_cmds::clear_color_channel(d, id, 0, {1.0f, 0.0f, 0.0f}));
  const Surface& s = *d.layer(id)->surface();
  EXPECT_NEAR(s.rgba(1, 1)[0], 0.6f, 1.0f / 255);
  EXPECT_EQ(s.rgba(2, 1)[0], 1.0f);
  EXPECT_NEAR(s.rgba(3, 1)[0], 0.2f, 0.5f / 255);

  // A channel the pixels don't have; a locked layer; an empty area refuses nothing.
  EXPECT_EQ(channel_cmds::clear_color_channel(d, id, 4, {1, 1, 1}).error().message(),
            "no colour channel 4 in this layer");
  d.layer_mut(id)->locks.pixels = true;
  EXPECT_EQ(channel_cmds::clear_color_channel(d, id, 0, {1, 1, 1}).error().message(),
            "Could not complete your request because the layer \"L\" is locked");
  Surface outside(kGray8);
  outside.write_pixel(-3, 2, std::array<float, 1>{1.0f});
  d.selection = outside;
  const Surface kept = *d.layer(id)->surface();
  EXPECT_TRUE(channel_cmds::clear_color_channel(d, id, 0, {1, 1, 1}));
  EXPECT_EQ(*d.layer(id)->surface(), kept);
}

}  // namespace channel_planes_test
}  // namespace brevanto
