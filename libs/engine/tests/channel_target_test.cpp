// The channel-target rules: which commands follow the target, the target added to their
// parameters, edits restricted to one colour channel, and the view repair.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/model/channel_target.hpp"
#include "base/testing/scale.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace channel_target_test {

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// Routing is the kFollowsChannelTarget trait of the command's row: the registered filters,
// adjustments, fills, pastes, Apply Image and the brush stroke follow the target; other
// rows, near misses and ids without a row do not.
TEST(ChannelTargetTest, RoutedCommandsAreTheRowsWithTheTrait) {
  struct Case {
    std::string_view id;
    bool routed;
  };
  const Case cases[] = {
      {"filter.blur.gaussianBlur", true},   {"filter.noise.addNoise", true},
      {"image.adjustments.levels", true},   {"image.adjustments.invert", true},
      {"edit.fill", true},                  {"edit.paste", true},
      {"edit.pasteSpecial.pasteInPlace", true}, {"image.applyImage", true},
      {"paint.stroke", true},               {"layer.newAdjustmentLayer.levels", false},
      {"edit.cut", false},                  {"edit.copy", false},
      {"image.calculations", false},        {"layer.translate", false},
      {"select.all", false},                {"Filter.blur.gaussianBlur", false},
      {"image.adjustment.levels", false},   {"paint.stroke ", false},
      {"filter.", false},                   {"paint.magicEraser", false},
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

// --- Targeting through dispatch, as properties ------------------------------------------

// A 700 x 600 RGB document (3 x 3 tiles) whose pixel layer holds random, partly
// transparent pixels on its left two thirds.
Document random_rgb(std::mt19937& rng, LayerId& id) {
  Document d = Document::create("p", 700, 600, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("L", kRgba8);
  id = l.id;
  const Rect r{0, 0, 460, 600};
  std::vector<float> v(std::size_t{460} * 600 * 4);
  for (float& x : v) x = static_cast<float>(rng() % 256) / 255.0f;
  l.content.get<LayerContent::Raster>().write_region(r, v);
  d.layers.push_back(std::move(l));
  d.channels.push_back(AlphaChannel{});
  return d;
}

// Random adjustments and filters under random selections while colour channel c is
// targeted: each edit equals, in channel c, the same edit made without the target, leaves
// the other channels and alpha bit-identical, and every tile the untargeted edit leaves
// shared stays shared.
TEST(ChannelTargetTest, RandomRoutedEditsWhileAColourChannelIsTargetedChangeOnlyThatChannel) {
  std::mt19937 rng(8181);
  LayerId id;
  Session s;
  s.add_document(random_rgb(rng, id));
  s.docs[0].active_layer = id;
  const std::uint32_t c = rng() % 3;
  ASSERT_TRUE(s.execute("channel.target", json::Value(json::Object{{"channel", json::Value(json::Object{{"color", json::Value(c)}})}})));
  const char* edits[] = {R"({})", R"({"levels":3})", R"({"brightness":40,"contrast":20})", R"({"radius":2})", R"({})"};
  const char* ids[] = {"image.adjustments.invert", "image.adjustments.posterize", "image.adjustments.brightnessContrast",
                       "filter.blur.gaussianBlur", "filter.sharpen.sharpen"};
  const std::size_t steps = testing::scaled(12, 3);
  for (std::size_t step = 0; step < steps; ++step) {
    const std::size_t k = rng() % std::size(ids);
    SCOPED_TRACE(std::string(ids[k]) + " step " + std::to_string(step));
    // A random selection, or none.
    if (rng() % 3 == 0) {
      (void)s.execute("select.deselect", json::Value());  // refused when nothing is selected
    } else {
      const std::int64_t x = rng() % 600, y = rng() % 500;
      ASSERT_TRUE(s.execute("select.rect", json::Value(json::Object{{"x", json::Value(x)}, {"y", json::Value(y)},
                                                                    {"width", json::Value(std::int64_t(1 + rng() % 300))},
                                                                    {"height", json::Value(std::int64_t(1 + rng() % 300))}})));
    }
    const std::shared_ptr<const Document> before = s.docs[0].doc;
    // The same edit on the same document without a target.
    Session plain;
    plain.add_document(Document(*before));
    plain.docs[0].active_layer = id;
    const json::Value params = *json::parse(edits[k]);
    ASSERT_TRUE(plain.execute(ids[k], params));
    ASSERT_TRUE(s.execute(ids[k], params));
    const Surface& was = *before->layer(id)->surface();
    const Surface& now = *s.docs[0].doc->layer(id)->surface();
    const Surface& free_edit = *plain.docs[0].doc->layer(id)->surface();
    const Rect all{0, 0, 700, 600};
    const std::vector<float> a = was.read_region(all), b = now.read_region(all), e = free_edit.read_region(all);
    for (std::size_t i = 0; i < a.size(); ++i) {
      const float want = i % 4 == c ? e[i] : a[i];
      ASSERT_EQ(b[i], want) << "sample " << i;
    }
    for (const auto& [coord, tile] : was.tiles) {
      const TileRef* edited = free_edit.tiles.find(coord);
      const TileRef* kept = now.tiles.find(coord);
      if (edited != nullptr && edited->identity() == tile.identity()) {
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->identity(), tile.identity());
      }
    }
    // The alpha channel and the caller's parameters are untouched.
    EXPECT_EQ(s.docs[0].doc->channels, before->channels);
    EXPECT_EQ(s.journal.back().params, params);
  }
}

// A routed command gets the view's alpha channel through the call context: the channel
// changes, the layer does not, and the journal keeps the caller's parameters.
TEST(ChannelTargetTest, ARoutedCommandEditsTheTargetedAlphaChannel) {
  std::mt19937 rng(54);
  LayerId id;
  Session s;
  s.add_document(random_rgb(rng, id));
  s.docs[0].active_layer = id;
  {
    Document d(*s.docs[0].doc);
    d.channels[0].surface.write_pixel(5, 5, std::array<float, 1>{0.25f});
    s.docs[0].doc = std::make_shared<const Document>(std::move(d));
  }
  ASSERT_TRUE(s.execute("channel.target", *json::parse(R"({"channel":0})")));
  const std::shared_ptr<const Document> before = s.docs[0].doc;
  ASSERT_TRUE(s.execute("image.adjustments.invert", json::Value()));
  const Document& now = *s.docs[0].doc;
  EXPECT_TRUE(now.layer(id)->surface()->tiles == before->layer(id)->surface()->tiles);
  std::array<float, 1> v{};
  now.channels[0].surface.read_pixel(5, 5, v);
  EXPECT_NEAR(v[0], 0.75f, 0.5f / 255);
  ASSERT_FALSE(s.journal.empty());
  EXPECT_EQ(s.journal.back().id, "image.adjustments.invert");
  EXPECT_EQ(json::write_compact(s.journal.back().params), "null");
  EXPECT_FALSE(s.call.channel_target);
}

// fix_view's invariants after random channel additions and deletions, layer masks added
// and removed, mode changes, view commands, undos and redos.
TEST(ChannelTargetTest, TheViewStaysValidThroughRandomChangesUndosAndRedos) {
  std::mt19937 rng(115);
  LayerId id;
  Session s;
  s.add_document(random_rgb(rng, id));
  s.docs[0].active_layer = id;
  const char* modes[] = {"image.mode.rgb", "image.mode.grayscale", "image.mode.cmyk", "image.mode.lab"};
  const std::size_t steps = testing::scaled(300, 40);
  for (std::size_t step = 0; step < steps; ++step) {
    const int op = static_cast<int>(rng() % 10);
    SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
    switch (op) {
      case 0:  // a channel more
        (void)s.edit("New Channel", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
          d.channels.push_back(AlphaChannel{});
          return 0;
        });
        break;
      case 1:  // a channel fewer
        (void)s.edit("Delete Channel", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
          if (!d.channels.empty()) d.channels.erase(d.channels.begin() + rng() % d.channels.size());
          return 0;
        });
        break;
      case 2:
        (void)s.execute(modes[rng() % 4], json::Value());
        break;
      case 3:
        (void)s.execute(rng() % 2 ? "layer.layerMask.revealAll" : "layer.layerMask.delete", json::Value());
        break;
      case 4:
        s.undo();
        break;
      case 5:
        s.redo();
        break;
      case 6: {
        const char* channels[] = {R"("mask")", R"("red")", R"({"color":3})", "0", "1", "2", R"("composite")"};
        (void)s.execute("channel.target", *json::parse(std::string(R"({"channel":)") + channels[rng() % 7] + "}"));
        break;
      }
      case 7: {
        const char* channels[] = {R"("composite")", R"({"color":0})", R"({"color":3})", "0", "1", R"("quickMask")"};
        (void)s.execute("channel.setVisible", *json::parse(std::string(R"({"channel":)") + channels[rng() % 6] +
                                                           (rng() % 2 ? R"(,"visible":false})" : "}")));
        break;
      }
      case 8:
        (void)s.execute("channel.target.slot" + std::to_string(3 + rng() % 7), json::Value());
        break;
      default:
        (void)s.execute("view.layerMask", *json::parse(rng() % 2 ? R"({"mode":"gray"})" : R"({"mode":"off"})"));
        break;
    }
    const DocState& st = s.docs[0];
    const ChannelView& v = st.channel_view;
    const Document& d = *st.doc;
    const std::uint32_t colors = channel_cmds::color_channel_count(d);
    const Layer* active = st.active_layer ? d.layer(*st.active_layer) : nullptr;
    ASSERT_LE(v.alpha_visible.size(), d.channels.size());
    ASSERT_LE(v.color_visible.size(), colors);
    switch (v.target) {
      case ChannelView::Target::Color:
        ASSERT_LT(v.index, colors);
        ASSERT_GT(colors, 1u);
        break;
      case ChannelView::Target::Alpha:
        ASSERT_LT(v.index, d.channels.size());
        break;
      case ChannelView::Target::LayerMask:
        ASSERT_TRUE(active != nullptr && active->mask);
        break;
      case ChannelView::Target::VectorMask:
        ASSERT_TRUE(active != nullptr && active->vector_mask);
        break;
      case ChannelView::Target::Composite:
        break;
    }
    bool shown = d.quick_mask && !v.quick_mask_hidden;
    for (std::size_t k = 0; k < v.alpha_visible.size(); ++k) shown = shown || v.alpha_visible[k];
    for (std::uint32_t k = 0; k < colors; ++k) shown = shown || k >= v.color_visible.size() || v.color_visible[k];
    const Layer* concerned = v.shown_mask && active ? d.layer(*v.shown_mask) : active;
    shown = shown || (concerned != nullptr && concerned->mask);
    ASSERT_TRUE(shown);
  }
}

}  // namespace channel_target_test
}  // namespace brevanto
