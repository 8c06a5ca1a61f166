// The channel-target rules: which commands follow the target, the target added to their
// parameters, edits restricted to one colour channel, and the view repair.
#include <gtest/gtest.h>

#include <array>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/channel/channel_planes.hpp"
#include "engine/commands/channel/channel_target.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace channel_target_test {

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

TEST(ChannelTargetTest, RoutedCommandsAreThePrefixesAndTheListedIds) {
  struct Case {
    std::string_view id;
    bool routed;
  };
  const Case cases[] = {
      {"filter.blur.gaussianBlur", true}, {"filter.", true},
      {"image.adjustments.levels", true}, {"plugin.run", true},
      {"edit.fill", true},                {"edit.fillBackgroundPreserve", true},
      {"edit.paste", true},               {"edit.pasteSpecial.pasteOutside", true},
      {"edit.transform.rotate90Ccw", true}, {"image.applyImage", true},
      {"paint.stroke", true},             {"paint.historyBrush", true},
      {"paint.patternStamp", true},       {"paint.remove", true},
      {"edit.cut", false},                {"edit.transform", false},
      {"paint.magicEraser", false},       {"paint.backgroundEraser", false},
      {"layer.translate", false},         {"Filter.blur.gaussianBlur", false},
      {"image.adjustment.levels", false}, {"paint.stroke ", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(channel_cmds::routed(c.id), c.routed) << c.id;
}

TEST(ChannelTargetTest, AShownMaskRoutesOnlyWhenItIsTheActiveLayersMask) {
  Session s;
  Document d = Document::create("d", 32, 32, ColorMode::Rgb, SampleType::U8);
  Layer masked = Layer::raster("masked", kRgba8);
  masked.mask = LayerMask::reveal_all();
  const LayerId masked_id = masked.id;
  d.layers.push_back(std::move(masked));
  Layer plain = Layer::raster("plain", kRgba8);
  const LayerId plain_id = plain.id;
  d.layers.push_back(std::move(plain));
  s.add_document(std::move(d));
  DocState& st = s.docs[0];
  st.channel_view.shown_mask = masked_id;
  st.active_layer = plain_id;
  const json::Value none;
  EXPECT_EQ(channel_cmds::inject_target(s, "edit.fill", none), none);
  st.active_layer = masked_id;
  EXPECT_EQ(channel_cmds::inject_target(s, "edit.fill", none),
            json::Value(json::Object{{"target", json::Value("mask")}}));
  // Not routed: untouched; an explicit target wins.
  EXPECT_EQ(channel_cmds::inject_target(s, "edit.cut", none), none);
  const json::Value pixels(json::Object{{"target", json::Value("pixels")}});
  EXPECT_EQ(channel_cmds::inject_target(s, "edit.fill", pixels), pixels);
}

// The edited copy paints every channel; the restriction keeps only the green one, puts
// alpha back too, and prunes a tile that went back to the default pixel.
TEST(ChannelTargetTest, ARestrictedEditChangesOneChannelAndNeverTransparency) {
  Document before = Document::create("d", 2048, 2048, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("L", kRgba8);
  const LayerId id = l.id;
  const std::array<float, 4> was{0.2f, 0.4f, 0.6f, 1.0f};
  l.content.get<LayerContent::Raster>().write_pixel(1, 1, was);
  before.layers.push_back(std::move(l));
  Document after(before);
  Surface& px = after.layer_mut(id)->content.get<LayerContent::Raster>();
  const std::array<float, 4> paint{1.0f, 0.0f, 1.0f, 0.0f};
  px.write_pixel(1, 1, paint);
  const std::array<float, 4> green{0.0f, 1.0f, 0.0f, 1.0f};
  px.write_pixel(600, 600, green);  // a new tile: only its green survives
  const std::array<float, 4> red{1.0f, 0.0f, 0.0f, 1.0f};
  px.write_pixel(1000, 1000, red);  // a new tile that goes back to the default
  channel_cmds::restrict_to_color(before, after, id, 1);
  const Surface& out = after.layer(id)->content.get<LayerContent::Raster>();
  std::array<float, 4> got{};
  out.read_pixel(1, 1, got);
  EXPECT_EQ(got, (std::array<float, 4>{0.2f, 0.0f, 0.6f, 1.0f}));
  out.read_pixel(600, 600, got);
  EXPECT_EQ(got, (std::array<float, 4>{0.0f, 1.0f, 0.0f, 0.0f}));
  EXPECT_EQ(out.tiles.size(), 2u);
}

TEST(ChannelTargetTest, TheViewRepairKeepsSomethingShown) {
  Document d = Document::create("d", 32, 32, ColorMode::Rgb, SampleType::U8);
  d.channels.push_back(AlphaChannel{});
  Layer masked = Layer::raster("masked", kRgba8);
  masked.mask = LayerMask::reveal_all();
  const LayerId masked_id = masked.id;
  d.layers.push_back(std::move(masked));
  Layer plain = Layer::raster("plain", kRgba8);
  const LayerId plain_id = plain.id;
  d.layers.push_back(std::move(plain));
  DocState st = DocState::create(std::move(d), std::nullopt);
  const std::vector<bool> hidden{false, false, false};
  struct Case {
    std::vector<bool> alpha_visible;
    LayerId active;
    bool reset;
  };
  const Case cases[] = {
      {{true}, plain_id, false},   // a visible alpha channel is shown
      {{false}, plain_id, true},   // nothing shown: colours come back
      {{}, masked_id, false},      // the layer mask is what is shown
  };
  for (const Case& c : cases) {
    st.active_layer = c.active;
    st.channel_view.color_visible = hidden;
    st.channel_view.alpha_visible = c.alpha_visible;
    channel_cmds::fix_view(st);
    EXPECT_EQ(st.channel_view.color_visible.empty(), c.reset);
  }
  // Without an active layer nothing holds the colours back.
  st.active_layer.reset();
  st.channel_view.color_visible = hidden;
  st.channel_view.alpha_visible.clear();
  channel_cmds::fix_view(st);
  EXPECT_TRUE(st.channel_view.color_visible.empty());
}

TEST(ChannelTargetTest, AChannelNumberTooLargeForAnyDocumentNamesTheMissingChannel) {
  Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  struct Case {
    const char* params;
    const char* error;
  };
  const Case cases[] = {
      {R"({"target":{"channel":9223372036854775808}})",
       "no alpha channel 9223372036854775808 (document has 0)"},
      {R"({"target":{"channel":18446744073709551615}})",
       "no alpha channel 18446744073709551615 (document has 0)"},
      {R"({"target":{"channel":4294967296}})", "no alpha channel 4294967296 (document has 0)"},
      {R"({"target":{"channel":2.0}})", "no alpha channel 2 (document has 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const auto params = json::parse(c.params);
    ASSERT_TRUE(params.has_value());
    EXPECT_EQ(channel_cmds::target_of(*params).kind, channel_cmds::Target::Kind::Alpha);
    const auto r = channel_cmds::channel_surface_for_filter(d, std::nullopt, *params);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), EngineError::failed(c.error));
  }
}

}  // namespace channel_target_test
}  // namespace brevanto
