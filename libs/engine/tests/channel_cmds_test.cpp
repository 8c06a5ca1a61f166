// Channel sources read as planes and written back, the channel view commands with their
// slots, and the channel report.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <string>

#include "algo/selection/mask.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/commands/channel/channel_report.hpp"
#include "engine/commands/channel/channel_sources.hpp"
#include "engine/commands/channel/channel_view_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace channel_cmds_test {

using channel_cmds::ChannelRef;
using K = ChannelRef::Kind;
// The last field of the format adds an alpha sample, so a region read from such a surface holds
// four floats per pixel and transparency is sample 3.
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
// Without alpha there is one float per pixel, so a region read from such a surface can be compared
// directly with a plane.
constexpr PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};

// A surface of random 8-bit samples over the canvas, with some tiles left empty.
Surface random_surface(PixelFormat f, std::uint32_t w, std::uint32_t h, std::mt19937& rng) {
  Surface s(f);
  std::vector<float> v(std::size_t{w} * h * f.channels());
  // Each value is one of the 256 levels k / 255, which an 8-bit sample can represent; 51 / 255,
  // for instance, is 0.2.
  for (float& x : v) x = static_cast<float>(rng() % 256) / 255.0f;
  // The right part stays at the default pixel: planes must read it too.
  const Rect r{0, 0, static_cast<std::int32_t>(w * 2 / 3), static_cast<std::int32_t>(h)};
  // Repacks the samples for the narrower rectangle. At w = 300 the source rows are 300 pixels
  // apart, but `part` holds rows of 200, the layout that matches `r`.
  std::vector<float> part;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      for (std::size_t c = 0; c < f.channels(); ++c) part.push_back(v[(std::size_t(y) * w + x) * f.channels() + c]);
  // Only `r` is written. At w = 300, columns 200 to 299 are never touched.
  s.write_region(r, part);
  return s;
}

// An RGB 8-bit document of 300 x 260 with one random pixel layer "L" holding a random
// mask and an empty vector mask, an alpha channel "Alpha 1", a spot channel "Spot",
// a Quick Mask and a selection; "L" active.
struct Sources {
  // The tests repeat this size as the literals 300 and 260, so a change here must be made there as
  // well.
  std::uint32_t w = 300, h = 260;
  std::shared_ptr<const Document> doc;
  LayerId layer;
  // The surfaces are drawn one after another from the same generator, so they hold different
  // samples and a plane read from the wrong source fails the comparison. Reordering the draws
  // changes the contents for a given seed.
  explicit Sources(std::mt19937& rng) {
    Document d = Document::create("d", w, h, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("L", kRgba8);
    l.content.get<LayerContent::Raster>() = random_surface(kRgba8, w, h, rng);
    // reveal_all() supplies a complete mask; its surface is then replaced, because a uniform mask
    // could not show whether pixels land in the right place.
    l.mask = LayerMask::reveal_all();
    l.mask->surface = random_surface(kGray8, w, h, rng);
    l.vector_mask = VectorMask{};
    // The id is taken before the layer is moved into the document.
    layer = l.id;
    d.layers.push_back(std::move(l));
    AlphaChannel a;
    a.name = "Alpha 1";
    a.surface = random_surface(kGray8, w, h, rng);
    AlphaChannel spot;
    spot.name = "Spot";
    spot.surface = random_surface(kGray8, w, h, rng);
    // The pair holds the spot colour and its solidity, the name the channel report gives the
    // second value. The samples are still read like those of an alpha channel, as {K::Alpha, 1}.
    spot.spot = std::pair{Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}, 0.25f};
    // The order fixes the indices used by the references: "Alpha 1" is alpha channel 0 and "Spot"
    // is 1.
    d.channels = {std::move(a), std::move(spot)};
    d.quick_mask = AlphaChannel{};
    d.quick_mask->surface = random_surface(kGray8, w, h, rng);
    // The selection has its own pixel format, which is why the write-back check asks each surface
    // for its format instead of assuming kGray8.
    d.selection = random_surface(selection::kSelectionFormat, w, h, rng);
    doc = std::make_shared<const Document>(std::move(d));
  }
};

// Each single-channel source is read with ref_planes and written back with plane_surface, and both
// directions are compared without tolerance. Sources with a surface of their own are checked
// against it, the others against one sample of the layer's pixels.
TEST(ChannelSources, EverySourceReadsAsACanvasPlaneAndWritesBackExactly) {
  std::mt19937 rng(81);
  const Sources src(rng);
  const Document& d = *src.doc;
  const Rect canvas{0, 0, 300, 260};
  // Points into the shared document, as do the `back` pointers below; `src` keeps it alive for the
  // whole test.
  const Surface& px = *d.layer(src.layer)->surface();
  struct Case {
    const char* name;
    ChannelRef ref;
    // Decides whether ref_planes gets the layer as its source or std::nullopt. The layer mask case
    // passes no source layer and is found through the active layer, the separate third argument.
    bool with_layer;
    const Surface* back;  // the one-channel surface the plane must reproduce, if any
    int sample;           // else: the sample of the layer's pixels it must equal
  };
  const Case cases[] = {
      {"red of L", {K::Color, 0}, true, nullptr, 0},
      {"blue of L", {K::Color, 2}, true, nullptr, 2},
      {"transparency", {K::Transparency, 0}, true, nullptr, 3},
      {"alpha", {K::Alpha, 0}, false, &d.channels[0].surface, 0},
      {"spot", {K::Alpha, 1}, false, &d.channels[1].surface, 0},
      {"quick mask", {K::QuickMask, 0}, false, &d.quick_mask->surface, 0},
      {"selection", {K::Selection, 0}, false, &*d.selection, 0},
      {"layer mask (the active layer)", {K::LayerMask, 0}, false, &d.layer(src.layer)->mask->surface, 0},
  };
  // Four interleaved samples per pixel, so sample s of pixel i is at i * 4 + s; blue of pixel 10
  // is at 42.
  const std::vector<float> samples = px.read_region(canvas);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto planes = channel_cmds::ref_planes(src.doc, c.with_layer ? std::optional(src.layer) : std::nullopt,
                                           src.layer, c.ref);
    ASSERT_TRUE(planes.has_value()) << planes.error().message();
    // Each of these references yields a single plane, and that plane covers the whole canvas: 300
    // * 260 = 78000 floats, including the columns that were never written.
    ASSERT_EQ(planes->size(), 1u);
    const auto& plane = planes->front();
    ASSERT_EQ(plane.size(), std::size_t{300} * 260);
    if (c.back != nullptr) {
      // Writing back in the source's own format means both sides of the comparison are decoded
      // from the same sample type, so exact equality can be asked for.
      auto back = channel_cmds::plane_surface(plane, canvas, c.back->format);
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(back->read_region(canvas), c.back->read_region(canvas));
    } else {
      // ASSERT stops at the first wrong pixel, so one misplaced row does not print thousands of
      // failures.
      for (std::size_t i = 0; i < plane.size(); ++i)
        ASSERT_EQ(plane[i], samples[i * 4 + c.sample]) << i;
      // A colour or transparency plane has no one-channel surface to compare with. It goes through
      // an 8-bit gray surface instead and must come back unchanged, since its values are already
      // 8-bit levels.
      auto back = channel_cmds::plane_surface(plane, canvas, kGray8);
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(back->read_region(canvas), plane);
    }
  }
  // The composite of the merged document: one plane per colour channel, the layer's
  // colours wherever it is opaque.
  auto merged = channel_cmds::ref_planes(src.doc, std::nullopt, src.layer, {K::Composite, 0});
  ASSERT_TRUE(merged.has_value());
  // Three planes and not four: the composite reference leaves the alpha out.
  ASSERT_EQ(merged->size(), 3u);
  for (const auto& p : *merged) EXPECT_EQ(p.size(), std::size_t{300} * 260);
  // The vector mask: a coverage plane of the canvas; a gray document takes any plane back.
  auto vm = channel_cmds::ref_planes(src.doc, std::nullopt, src.layer, {K::VectorMask, 0});
  ASSERT_TRUE(vm.has_value());
  EXPECT_EQ(vm->front().size(), std::size_t{300} * 260);
  // This plane is the input for gray_document and also the expected content of its layer.
  const auto alpha = channel_cmds::ref_planes(src.doc, std::nullopt, src.layer, {K::Alpha, 0});
  auto gd = channel_cmds::gray_document("Alpha 1", d, alpha->front());
  ASSERT_TRUE(gd.has_value());
  ASSERT_EQ(gd->layers.size(), 1u);
  // The plane becomes a layer called "Background" whose transparency and position are locked.
  EXPECT_EQ(gd->layers[0].name, "Background");
  EXPECT_TRUE(gd->layers[0].locks.transparency && gd->layers[0].locks.position);
  // The gray layer has an alpha sample, so pixel i occupies floats 2i and 2i + 1: the gray value,
  // then an alpha that must be fully opaque.
  const std::vector<float> gray = gd->layers[0].surface()->read_region(canvas);
  for (std::size_t i = 0; i < alpha->front().size(); ++i) {
    ASSERT_EQ(gray[i * 2], alpha->front()[i]);
    ASSERT_EQ(gray[i * 2 + 1], 1.0f);
  }
  // A plane of zeros stores no tiles.
  auto empty = channel_cmds::plane_surface(std::vector<float>(300 * 260, -1.0f), canvas, kGray8);
  // The input is -1.0, below the sample range, so this also requires negative values to end up as
  // zero.
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->tiles.empty());
}

// Three documents are open: 0 is RGB 16 x 8 with a layer, a group and two alpha channels, 1 is
// gray of the same size, and 2 is CMYK 4 x 4. Parsing a reference is tested first, then reading
// through source() and mask_plane(), which can also fail on an index, a missing mask or a size.
TEST(ChannelSources, NamesAndRefusals) {
  Session s;
  Document d = Document::create("d", 16, 8, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("L", kRgba8);
  const LayerId lid = l.id;
  d.layers.push_back(std::move(l));
  Layer g = Layer::create("G", LayerContent(LayerContent::Group{}));
  // Like the raster layer's id, this is taken before the move; the group is addressed by number in
  // a JSON parameter further down.
  const LayerId gid = g.id;
  d.layers.push_back(std::move(g));
  AlphaChannel red;
  red.name = "red";
  // An alpha channel is deliberately named "red". The name must still resolve to the colour
  // channel, so this channel is reached by its index instead.
  d.channels = {AlphaChannel{}, std::move(red)};
  d.channels[0].name = "Alpha 1";
  s.add_document(Document(d));
  s.add_document(Document::create("gray", 16, 8, ColorMode::Grayscale, SampleType::U8));
  s.add_document(Document::create("small", 4, 4, ColorMode::Cmyk, SampleType::U8));
  // A source without a "document" key reads the active document, so document 0 has to be made
  // active after all three have been added.
  s.set_active(0);
  // The mask errors expected below name the active layer, "L".
  s.docs[0].active_layer = lid;
  // parse_ref against each document.
  struct RefCase {
    std::size_t doc;
    const char* value;
    // std::nullopt means that parse_ref refuses the value.
    std::optional<ChannelRef> want;
  };
  // Colour names and keywords ignore case, and "vector mask" may contain a space, but an alpha
  // channel's name must match exactly: "Alpha 1" is found and "alpha 1" is not. A number has to be
  // a non-negative integer, so 1.0 and -1 are both refused. The same name can differ between
  // documents: "red" means nothing in the gray one.
  const RefCase refs[] = {
      {0, R"({"channel":0})", ChannelRef{K::Alpha, 0}},
      {0, R"({"channel":{"color":0}})", ChannelRef{K::Color, 0}},
      {0, R"({"channel":{"alpha":1}})", ChannelRef{K::Alpha, 1}},
      {0, R"({"channel":"RED"})", ChannelRef{K::Color, 0}},
      {0, R"({"channel":"red"})", ChannelRef{K::Color, 0}},
      {0, R"({"channel":"rgb"})", ChannelRef{K::Composite, 0}},
      {0, R"({"channel":"Alpha 1"})", ChannelRef{K::Alpha, 0}},
      {0, R"({"channel":"alpha 1"})", std::nullopt},
      {0, R"({"channel":"Quick Mask"})", ChannelRef{K::QuickMask, 0}},
      {0, R"({"channel":"LayerMask"})", ChannelRef{K::LayerMask, 0}},
      {0, R"({"channel":"vector mask"})", ChannelRef{K::VectorMask, 0}},
      {0, R"({"channel":"merged"})", ChannelRef{K::Composite, 0}},
      {0, R"({"channel":1.0})", std::nullopt},
      {0, R"({"channel":-1})", std::nullopt},
      {0, R"({"channel":{"color":-1}})", std::nullopt},
      {1, R"({"channel":"gray"})", ChannelRef{K::Composite, 0}},
      {1, R"({"channel":"red"})", std::nullopt},
      {2, R"({"channel":"black"})", ChannelRef{K::Color, 3}},
  };
  for (const RefCase& c : refs) {
    SCOPED_TRACE(c.value);
    const auto v = json::parse(c.value);
    // parse_ref takes the value under "channel", not the object around it.
    EXPECT_EQ(channel_cmds::parse_ref(*v->find("channel"), *s.docs[c.doc].doc), c.want);
  }
  // Sources: the sizes, errors and the flat form.
  struct SrcCase {
    const char* spec;
    // Zero can mark a failure because the successful reads here yield at least one plane.
    std::size_t planes;  // 0: fails with `error`
    const char* error;
  };
  // With no channel given, or a spec that is not an object, the composite of the active document
  // is read, hence 3 planes. Document 1.5 resolves to index 2, the 4 x 4 "small", and fails on its
  // size, not as an unknown index. Channel 5 parses well but fails on lookup, so its message
  // differs from that of the unknown name "nope".
  const SrcCase srcs[] = {
      {R"({})", 3, ""},
      {R"("not an object")", 3, ""},
      {R"({"channel":"transparency"})", 1, ""},
      {R"({"channel":"selection"})", 1, ""},
      {R"({"document":1.5,"channel":"gray"})", 0,
       R"(invalid parameters for `t`: source document "small" is 4×4; it must match the target size)"},
      {R"({"document":7})", 0, "no open document 7"},
      {R"({"document":-1,"channel":"blue"})", 0, "no open document -1"},
      {R"({"document":1,"channel":"gray"})", 1, ""},
      {R"({"channel":"nope"})", 0, "invalid parameters for `t`: unknown `channel`"},
      {R"({"channel":5})", 0, "no alpha channel 5"},
      {R"({"channel":{"color":3}})", 0, "no colour channel 3"},
      {R"({"channel":"quickMask"})", 0, "not in Quick Mask mode"},
      {R"({"channel":"mask"})", 0, R"(layer "L" has no mask)"},
      {R"({"channel":"vectorMask"})", 0, R"(layer "L" has no vector mask)"},
      {R"({"layer":999999,"channel":"red"})", 0, "no such layer 999999"},
  };
  for (const SrcCase& c : srcs) {
    SCOPED_TRACE(c.spec);
    const auto v = json::parse(c.spec);
    // "t" stands in for the command name, which the parameter errors quote.
    auto got = channel_cmds::source(s, *v, "t", false);
    if (c.planes == 0) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), c.error);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(got->size(), c.planes);
      // 16 * 8 = 128 samples, the size of the target canvas, also when the plane comes from
      // document 1.
      for (const auto& p : *got) EXPECT_EQ(p.size(), 128u);
    }
  }
  // A group's transparency is opaque; an empty selection reads zeros; invert flips them.
  const auto transparency = json::parse(R"({"layer":)" + std::to_string(gid.value) +
                                        R"(,"channel":"transparency"})");
  auto t = channel_cmds::source(s, *transparency, "t", true);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->front(), std::vector<float>(128, 1.0f));
  auto inv = channel_cmds::source(s, *json::parse(R"({"channel":"selection","invert":true})"), "t", true);
  EXPECT_EQ(inv->front(), std::vector<float>(128, 1.0f));
  // The flat form, and the masks that are no mask.
  const auto flat = json::parse(R"({"sourceChannel":"red","sourceLayer":"merged","sourceInvert":true,"sourceDocument":""})");
  // The flat keys are folded into one spec object. "merged" as the layer adds no "layer" key, so
  // just the channel and the invert flag remain.
  EXPECT_EQ(channel_cmds::source_spec(*flat, "source", "source"),
            json::parse(R"({"channel":"red","invert":true})").value());
  // The same parameters hold no key that starts with "mask", so there is no mask spec.
  EXPECT_FALSE(channel_cmds::source_spec(*flat, "mask", "mask"));
  // No mask is a success with an empty optional, not an error. That covers no parameters, a mask
  // object without a channel, the channel "none" and a value that is not an object.
  for (const char* params : {R"({})", R"({"mask":{"layer":1}})", R"({"maskChannel":"none"})", R"({"mask":3})"}) {
    auto m = channel_cmds::mask_plane(s, *json::parse(params), "t");
    ASSERT_TRUE(m.has_value()) << params;
    EXPECT_FALSE(m->has_value()) << params;
  }
  auto m = channel_cmds::mask_plane(s, *json::parse(R"({"maskChannel":"selection","maskInvert":true})"), "t");
  // Two levels have to be checked before `**m`: the outer one says whether the call succeeded, the
  // inner one whether there is a mask.
  ASSERT_TRUE(m.has_value() && m->has_value());
  // The document has no selection, which reads as zeros, so inverting gives 1 - 0 = 1 for all 128
  // samples.
  EXPECT_EQ(**m, std::vector<float>(128, 1.0f));
}

TEST(ChannelSources, AnOversizedCanvasIsAnErrorNotAnAbort) {
  // 2^31 - 1 squared samples cannot be allocated: the refusal comes before any pixel.
  auto doc = std::make_shared<const Document>(
      Document::create("huge", 0x7fffffff, 0x7fffffff, ColorMode::Rgb, SampleType::U8));
  // A one-channel source and the composite are both tried, so each kind of read has to refuse the
  // size by itself.
  for (const ChannelRef& ref : {ChannelRef{K::Selection, 0}, ChannelRef{K::Composite, 0}}) {
    auto got = channel_cmds::ref_planes(doc, std::nullopt, std::nullopt, ref);
    ASSERT_FALSE(got.has_value());
    // Only the start of the message is fixed; what follows it may vary.
    EXPECT_TRUE(got.error().message().starts_with("not enough memory for reading a channel"))
        << got.error().message();
  }
}

// read_target_surface returns a pointer into the document and not a copy, so the cases compare
// addresses. Equal pixels in another surface would not pass.
TEST(ChannelSources, TheSurfaceAnEditReads) {
  Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  Layer masked = Layer::raster("M", kRgba8);
  masked.mask = LayerMask::reveal_all();
  Layer plain = Layer::raster("P", kRgba8);
  Layer group = Layer::create("G", LayerContent(LayerContent::Group{}));
  const LayerId m = masked.id, p = plain.id, g = group.id;
  // The layers and the channel have to be in place before the table below takes addresses;
  // changing either vector later could leave those pointers dangling.
  d.layers = {std::move(masked), std::move(plain), std::move(group)};
  d.channels.push_back(AlphaChannel{});
  // A layer without a mask gives the same error as a layer that does not exist. Building the text
  // with the error's own factory keeps the test in step with its wording.
  const std::string gone = EngineError::no_such_layer(p).message();
  struct Case {
    const char* params;
    std::optional<LayerId> layer;
    // Null means the call must fail with `error`.
    const Surface* want;
    std::string error;
  };
  // A group has no pixels of its own and is refused like a missing layer. An alpha channel target
  // needs no active layer, while pixels and masks do.
  const Case cases[] = {
      {R"({"target":"mask"})", m, &d.layer(m)->mask->surface, ""},
      {R"({"target":"mask"})", p, nullptr, gone},
      {R"({})", p, d.layer(p)->surface(), ""},
      {R"({"target":"pixels"})", m, d.layer(m)->surface(), ""},
      {R"({})", g, nullptr, EngineError::no_such_layer(g).message()},
      {R"({})", std::nullopt, nullptr, "no active layer"},
      {R"({"target":"mask"})", std::nullopt, nullptr, "no active layer"},
      {R"({"target":{"channel":0}})", std::nullopt, &d.channels[0].surface, ""},
      {R"({"target":{"channel":5}})", p, nullptr, "no alpha channel 5 (document has 1)"},
      {R"({"target":"quickMask"})", p, nullptr, "not in Quick Mask mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto got = channel_cmds::read_target_surface(d, c.layer, *json::parse(c.params));
    if (c.want == nullptr) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), c.error);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, c.want);
    }
  }
}

// --- The view commands --------------------------------------------------------------

// "M" (with a layer mask) under "L" (plain, active); channels "Alpha 1" and "Spot".
struct ViewDoc {
  Session s;
  LayerId l, m;
  ViewDoc(ColorMode mode, std::size_t channels) {
    Document d = Document::create("v", 8, 8, mode, SampleType::U8);
    // The layer's colour mode comes from storage_mode(mode), not straight from the document's
    // mode.
    const PixelFormat f{storage_mode(mode), SampleType::U8, true};
    Layer lm = Layer::raster("M", f);
    // Only "M" gets a mask. With "L" active the "mask" target is therefore refused, and a test
    // that needs it must make "M" active first.
    lm.mask = LayerMask::reveal_all();
    Layer ll = Layer::raster("L", f);
    m = lm.id, l = ll.id;
    d.layers = {std::move(lm), std::move(ll)};
    for (std::size_t i = 0; i < channels; ++i) {
      AlphaChannel a;
      // Every channel after the first is called "Spot", so with three channels the name occurs
      // twice and the index is the unambiguous way to reach one.
      a.name = i == 0 ? "Alpha 1" : "Spot";
      d.channels.push_back(std::move(a));
    }
    s.add_document(std::move(d));
    s.docs[0].active_layer = l;
  }
  // Runs a command and flattens the reply into one line: the target as JSON, then a digit for each
  // colour channel and each alpha channel. `{"kind":"composite"} colors 011 alpha 01` means that
  // the first colour and the first alpha channel are hidden. A refusal becomes "error: " and its
  // message, so both outcomes fit in one table.
  std::string run(std::string_view id, const char* params) {
    auto r = s.execute(id, *json::parse(params));
    if (!r) return "error: " + r.error().message();
    return json::write_compact(*r->find("target")) + " colors " + flags(*r->find("colors")) + " alpha " +
           flags(*r->find("alpha"));
  }
  // An empty list gives an empty string, so the expected line for a document without alpha
  // channels ends in "alpha " with the trailing space.
  static std::string flags(const json::Value& list) {
    std::string out;
    for (const json::Value& e : *list.if_array()) out += *e.find("visible")->if_bool() ? '1' : '0';
    return out;
  }
};

// The steps of a case run in order on one document, and each starts from the view the previous one
// left. Inserting, removing or moving a step can change the expected text of those after it.
TEST(ChannelViewCmds, TargetVisibilityAndSlots) {
  struct Step {
    const char* id;
    const char* params;
    const char* want;
  };
  struct Case {
    ColorMode mode;
    std::size_t channels;
    std::vector<Step> steps;
  };
  // The steps keep this string's c_str(), so it has to outlive the table.
  const std::string general =
      R"(error: invalid parameters for `channel.target`: `channel` must be "composite", "mask", "vectorMask", a colour channel name or an alpha channel)";
  // Slot n first counts the colour channels from 3, then the alpha channels. In RGB slot 3 is
  // colour 0 and slot 6 is alpha 6 - 3 - 3 = 0. CMYK has a fourth colour, so slot 6 is colour 3
  // and slot 7 is alpha 0. Grayscale has no colour slots, and slot 3 is already alpha 0. Targeting
  // one channel hides the others; returning to the composite shows the colours and leaves the
  // alpha flags as they were.
  const Case cases[] = {
      {ColorMode::Rgb, 2,
       {{"channel.target", R"({"channel":"GREEN"})", R"({"index":1,"kind":"color"} colors 010 alpha 00)"},
        {"channel.target", R"({"channel":{"color":2}})", R"({"index":2,"kind":"color"} colors 001 alpha 00)"},
        {"channel.target", R"({"channel":0})", R"({"index":0,"kind":"alpha"} colors 000 alpha 10)"},
        {"channel.target", R"({"channel":"Spot"})", R"({"index":1,"kind":"alpha"} colors 000 alpha 01)"},
        {"channel.target", R"({"channel":2})", general.c_str()},
        {"channel.target", R"({"channel":"selection"})", general.c_str()},
        {"channel.target", R"({"channel":null})", general.c_str()},
        {"channel.target", R"({"channel":"mask"})",
         "error: invalid parameters for `channel.target`: the active layer has no layer mask"},
        {"channel.target", R"({"channel":"vectorMask"})",
         "error: invalid parameters for `channel.target`: the active layer has no vector mask"},
        {"channel.target", R"({})", R"({"kind":"composite"} colors 111 alpha 01)"},
        {"channel.setVisible", R"({"channel":"red","visible":false})", R"({"kind":"composite"} colors 011 alpha 01)"},
        // A "visible" of another type is refused, not read as a toggle.
        {"channel.setVisible", R"({"channel":"red","visible":"yes"})",
         "error: invalid parameters for `channel.setVisible`: `visible`: invalid type: string \"yes\", expected a boolean"},
        {"channel.setVisible", R"({"channel":"red"})", R"({"kind":"composite"} colors 111 alpha 01)"},
        {"channel.setVisible", R"({"channel":"Spot"})", R"({"kind":"composite"} colors 111 alpha 00)"},
        // Hiding every colour channel with nothing else shown: shown again.
        {"channel.setVisible", R"({"channel":"composite"})", R"({"kind":"composite"} colors 111 alpha 00)"},
        {"channel.setVisible", R"({"channel":"quickMask","visible":false})", R"({"kind":"composite"} colors 111 alpha 00)"},
        {"channel.setVisible", R"({"channel":"mask"})",
         "error: invalid parameters for `channel.setVisible`: that channel has no visibility"},
        {"channel.setVisible", R"({"channel":2})",
         "error: invalid parameters for `channel.setVisible`: that channel has no visibility"},
        {"channel.setVisible", R"({"visible":true})",
         "error: invalid parameters for `channel.setVisible`: missing or unknown `channel`"},
        {"channel.target.slot3", "{}", R"({"index":0,"kind":"color"} colors 100 alpha 00)"},
        {"channel.target.slot6", "{}", R"({"index":0,"kind":"alpha"} colors 000 alpha 10)"},
        {"channel.target.slot7", "{}", R"({"index":1,"kind":"alpha"} colors 000 alpha 01)"},
        {"channel.target.slot8", "{}", "error: command `channel.target.slot8` is not available right now: no channel for ⌘8"},
        {"channel.target.composite", "{}", R"({"kind":"composite"} colors 111 alpha 01)"}}},
      {ColorMode::Grayscale, 1,
       {{"channel.target", R"({"channel":"red"})", general.c_str()},
        {"channel.target", R"({"channel":{"color":0}})", general.c_str()},
        {"channel.target", R"({"channel":"Gray"})", R"({"kind":"composite"} colors 1 alpha 0)"},
        {"channel.target.slot3", "{}", R"({"index":0,"kind":"alpha"} colors 0 alpha 1)"},
        {"channel.target.slot4", "{}", "error: command `channel.target.slot4` is not available right now: no channel for ⌘4"}}},
      {ColorMode::Grayscale, 0,
       {{"channel.target.slot3", "{}", "error: command `channel.target.slot3` is not available right now: no channel for ⌘3"},
        {"channel.target.composite", "{}", R"({"kind":"composite"} colors 1 alpha )"}}},
      {ColorMode::Cmyk, 1,
       {{"channel.target.slot6", "{}", R"({"index":3,"kind":"color"} colors 0001 alpha 0)"},
        {"channel.target.slot7", "{}", R"({"index":0,"kind":"alpha"} colors 0000 alpha 1)"},
        {"channel.target.slot9", "{}", "error: command `channel.target.slot9` is not available right now: no channel for ⌘9"}}},
  };
  for (const Case& c : cases) {
    // A new document for each case, so no view state passes from one colour mode to the next.
    ViewDoc v(c.mode, c.channels);
    for (const Step& st : c.steps) {
      SCOPED_TRACE(std::string(st.id) + " " + st.params);
      EXPECT_EQ(v.run(st.id, st.params), st.want);
      // Checked after refused steps too: changing the view neither marks the document as modified
      // nor adds an undo step.
      EXPECT_FALSE(v.s.docs[0].modified());
      EXPECT_EQ(v.s.docs[0].history.undo_.size(), 0u);
    }
  }
  // The slot handler itself, past the last channel.
  ViewDoc v(ColorMode::Rgb, 3);
  // With three colours and three alpha channels, slots 3 to 5 and 6 to 8 are taken, so 9 is the
  // first without a channel.
  EXPECT_EQ(channel_cmds::target_slot(v.s, 9).error(), EngineError::failed("no channel for ⌘9"));
  // slot_ok returns the reason a slot is unavailable, so an empty result means that slot 8 can be
  // used.
  EXPECT_FALSE(channel_cmds::slot_ok(v.s, 8).has_value());
  // No document: every view command is refused before its handler.
  Session none;
  for (const char* id : {"channel.target", "channel.setVisible", "channel.list", "channel.target.composite",
                         "channel.target.slot3"}) {
    auto r = none.execute(id, json::Value());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), std::string("command `") + id + "` is not available right now: no document open");
  }
}

TEST(ChannelViewCmds, TheMaskTargetSwapsTheColourPairAndAViewChangeLeavesTheDocumentClean) {
  ViewDoc v(ColorMode::Rgb, 0);
  // "M" is the layer with a mask; with the default "L" the mask target below would be refused.
  v.s.docs[0].active_layer = v.m;
  // Saved before the mask is targeted, to check at the end that the user's own foreground comes
  // back.
  const auto fg = v.s.tool.foreground;
  const std::uint64_t revision = v.s.docs[0].revision;
  // Targeting the mask leaves the colour channels visible, unlike targeting a colour or alpha
  // channel.
  EXPECT_EQ(v.run("channel.target", R"({"channel":"mask"})"), R"({"kind":"layerMask"} colors 111 alpha )");
  EXPECT_EQ(v.s.tool.foreground, (Rgba{1, 1, 1, 1}));
  EXPECT_EQ(v.s.tool.background, (Rgba{0, 0, 0, 1}));
  // The revision counts the view change although the document stays unmodified, so the two must
  // not be derived from each other.
  EXPECT_EQ(v.s.docs[0].revision, revision + 1);
  EXPECT_FALSE(v.s.docs[0].modified());
  // Hiding every colour channel stays: the active layer's mask is what is shown.
  EXPECT_EQ(v.run("channel.setVisible", R"({"channel":"composite","visible":false})"),
            R"({"kind":"layerMask"} colors 000 alpha )");
  EXPECT_EQ(v.run("channel.target.composite", "{}"), R"({"kind":"composite"} colors 111 alpha )");
  EXPECT_EQ(v.s.tool.foreground, fg);
}

TEST(ChannelReport, TheReportOfEveryKey) {
  ViewDoc v(ColorMode::Rgb, 2);
  // The session holds the document as const, so the test edits a copy and installs it under a new
  // shared pointer.
  Document d(*v.s.docs[0].doc);
  d.channels[1].spot = std::pair{Color{ColorMode::Cmyk, {0, 1, 1, 0}, 1}, 0.5f};
  // Channel 0 gets its own colour and meaning while channel 1 keeps the defaults, so the report
  // shows both: blue with "selectedAreas", and black with "maskedAreas".
  d.channels[0].color = Color{ColorMode::Rgb, {0, 0, 1, 0}, 1};
  d.channels[0].indicates = ColorIndicates::SelectedAreas;
  d.quick_mask = AlphaChannel{};
  d.quick_mask->color = Color{ColorMode::Rgb, {1, 0, 0, 0}, 1};
  v.s.docs[0].doc = std::make_shared<const Document>(std::move(d));
  // The Quick Mask exists but is hidden, so it is still reported, with "visible" false.
  v.s.docs[0].channel_view.quick_mask_hidden = true;
  ASSERT_TRUE(v.s.execute("channel.target", *json::parse(R"({"channel":"Alpha 1"})")));
  auto r = v.s.execute("channel.list", json::Value());
  ASSERT_TRUE(r.has_value());
  // The report gives the CMYK spot colour as RGB. The expectation uses the same conversion, so it
  // checks that the colour is converted and passed on, not the conversion itself.
  const std::array<float, 3> spot = Color{ColorMode::Cmyk, {0, 1, 1, 0}, 1}.to_rgb();
  // Widening to double first reproduces the digits of the report: 0.1f as a double is not 0.1 and
  // prints differently.
  auto num = [](float f) { return json::write_compact(json::Value(static_cast<double>(f))); };
  const std::string spot_rgb = "[" + num(spot[0]) + "," + num(spot[1]) + "," + num(spot[2]) + "]";
  // The whole report is compared as one string, so the alphabetical key order, the null entries
  // and the form of the numbers all count. The targeted "Alpha 1" is the one visible channel.
  EXPECT_EQ(json::write_compact(*r),
            R"({"alpha":[{"color":[0.0,0.0,1.0],"index":0,"indicates":"selectedAreas","name":"Alpha 1","opacity":0.5,"spot":null,"visible":true},)"
            R"({"color":[0.0,0.0,0.0],"index":1,"indicates":"maskedAreas","name":"Spot","opacity":0.5,"spot":{"color":)" +
                spot_rgb +
                R"(,"solidity":0.5},"visible":false}],)"
                R"("colors":[{"name":"Red","visible":false},{"name":"Green","visible":false},{"name":"Blue","visible":false}],)"
                R"("composite":"RGB","compositeVisible":false,"layerMaskView":null,)"
                R"("quickMask":{"color":[1.0,0.0,0.0],"indicates":"maskedAreas","opacity":0.5,"visible":false},)"
                R"("target":{"index":0,"kind":"alpha"}})");
  // The rows: shortcuts Cmd+2 to Cmd+9, channel.list alone not recordable.
  for (int n = 2; n <= 9; ++n) {
    const std::string id = n == 2 ? "channel.target.composite" : "channel.target.slot" + std::to_string(n);
    const CommandSpec* spec = find(id);
    // Stops here if the id is not registered, because the next lines dereference the pointer.
    ASSERT_NE(spec, nullptr) << id;
    EXPECT_EQ(spec->shortcut, "Cmd+" + std::to_string(n));
    EXPECT_EQ(spec->label, n == 2 ? std::string("Target Composite Channel") : "Target Channel " + std::to_string(n));
    EXPECT_TRUE(spec->recordable);
  }
  EXPECT_FALSE(find("channel.list")->recordable);
  EXPECT_EQ(find("channel.setVisible")->label, "Channel Visibility");
}

}  // namespace channel_cmds_test
}  // namespace brevanto
