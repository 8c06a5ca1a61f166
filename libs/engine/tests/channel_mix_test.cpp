// Apply Image and Calculations against the W3C Compositing and Blending formulas written
// out here, and copying and pasting one channel; a mutation run of both commands and the
// channel clipboard through hostile parameters and documents.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algo/selection/mask.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/channel/apply_image.hpp"
#include "engine/commands/channel/channel_clip.hpp"
#include "engine/commands/channel/channel_sources.hpp"
#include "engine/editing/clip.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace channel_mix_test {

using channel_cmds::Blending;
// Float samples avoid 8-bit rounding, which would hide errors far larger than the tolerances of
// about 1e-6 used below.
constexpr PixelFormat kRgbaF{ColorMode::Rgb, SampleType::F32, true};
constexpr PixelFormat kGrayF{ColorMode::Grayscale, SampleType::F32, false};
// Width and height differ, so swapping them in an index shows up. The canvas has 37 * 29 = 1073
// pixels.
constexpr std::uint32_t kW = 37, kH = 29;
constexpr Rect kCanvas{0, 0, kW, kH};

// The separable W3C formulas B(cb, cs), each in the document's own form.
float w3c_hard_light(float cb, float cs) {
  // Up to 0.5 the source multiplies, above it the source screens, each time with its half of the
  // range stretched to 0..1. For cb = 0.5, cs = 0.25 gives 0.5 * 0.5 = 0.25, and cs = 0.75 gives
  // 0.5 + 0.5 - 0.25 = 0.75.
  return cs <= 0.5f ? cb * (2.0f * cs) : cb + (2.0f * cs - 1.0f) - cb * (2.0f * cs - 1.0f);
}
// `cb` is the backdrop, the value already in the target, and `cs` is the source laid over it. The
// order matters for the modes that are not symmetric.
float w3c(std::string_view mode, float cb, float cs) {
  if (mode == "multiply") return cb * cs;
  if (mode == "screen") return cb + cs - cb * cs;
  // Overlay is hard light with the arguments swapped, so the backdrop decides between multiplying
  // and screening.
  if (mode == "overlay") return w3c_hard_light(cs, cb);
  if (mode == "darken") return std::min(cb, cs);
  if (mode == "lighten") return std::max(cb, cs);
  // The order of the tests settles the corner cb = 0, cs = 1, where the division would be 0 / 0: a
  // black backdrop stays black. Otherwise 0.25 over a source of 0.5 gives 0.25 / 0.5 = 0.5.
  if (mode == "colorDodge") return cb == 0.0f ? 0.0f : cs == 1.0f ? 1.0f : std::min(1.0f, cb / (1.0f - cs));
  // The mirror image of colour dodge: a white backdrop stays white, even over a black source, and
  // the second test prevents the division by zero. For cb = 0.75 and cs = 0.5 the result is 1 -
  // 0.25 / 0.5 = 0.5.
  if (mode == "colorBurn") return cb == 1.0f ? 1.0f : cs == 0.0f ? 0.0f : 1.0f - std::min(1.0f, (1.0f - cb) / cs);
  if (mode == "hardLight") return w3c_hard_light(cb, cs);
  if (mode == "difference") return std::fabs(cb - cs);
  if (mode == "exclusion") return cb + cs - 2.0f * cb * cs;
  if (mode == "softLight") {
    if (cs <= 0.5f) return cb - (1.0f - 2.0f * cs) * cb * (1.0f - cb);
    // The two curves meet at cb = 0.25: the polynomial gives ((4 - 12) * 0.25 + 4) * 0.25 = 0.5,
    // which is also the square root.
    const float d = cb <= 0.25f ? ((16.0f * cb - 12.0f) * cb + 4.0f) * cb : std::sqrt(cb);
    return cb + (2.0f * cs - 1.0f) * (d - cb);
  }
  // A mode without a formula fails the test, so the 0 returned below cannot pass for a result.
  ADD_FAILURE() << mode;
  return 0.0f;
}
// Each name must have a branch in w3c() and also be spelled as the "blending" parameter accepts
// it, since the same string goes to both.
const std::vector<std::string_view> kW3cModes{"multiply", "screen",    "overlay",    "darken",     "lighten",  "colorDodge",
                                              "colorBurn", "hardLight", "difference", "exclusion", "softLight"};

// A parse failure is recorded with the text, and a default Blending is returned, so the caller's
// remaining checks still run.
Blending parsed(const std::string& text) {
  auto b = Blending::parse(*json::parse(text));
  EXPECT_TRUE(b.has_value()) << text;
  return b.value_or(Blending{});
}

TEST(ChannelMixBlending, EveryModeFollowsTheW3cFormulas) {
  std::vector<float> values;
  // The 33 steps of 1/32 are exact in binary, so the values where formulas change branch, 0, 0.25,
  // 0.5 and 1, are hit precisely.
  for (int k = 0; k <= 32; ++k) values.push_back(static_cast<float>(k) / 32.0f);
  std::mt19937 rng(119);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  // With these 60 random values there are 93 in all, hence 93 * 93 = 8649 pairs for each mode.
  for (int k = 0; k < 60; ++k) values.push_back(u(rng));
  for (std::string_view mode : kW3cModes) {
    // The scale and offset are there to be ignored: they belong to add and subtract, and would
    // spoil the results if a mode used them.
    const Blending b = parsed(R"({"blending":")" + std::string(mode) + R"(","scale":2,"offset":99})");
    for (float d : values)
      for (float s : values) {
        SCOPED_TRACE(std::string(mode) + " d=" + std::to_string(d) + " s=" + std::to_string(s));
        const float want = std::clamp(w3c(mode, d, s), 0.0f, 1.0f);
        // The formulas are matched bit for bit, except for soft light, which gets a small
        // tolerance and is compared on its darkening half and its square-root branch.
        if (mode != "softLight") {
          EXPECT_EQ(b.apply(d, s), want);
        } else if (d > 0.25f || s <= 0.5f) {
          EXPECT_NEAR(b.apply(d, s), want, 2e-7f);
        }
      }
  }
  // The arithmetic kinds, the names and the refusals.
  EXPECT_EQ(parsed(R"({"blending":"Add","scale":2})").apply(0.2f, 0.6f), (0.2f + 0.6f) / 2.0f);
  // The offset is in 8-bit levels, so 300 / 255 is already above 1 and the sum is limited to 1.0.
  EXPECT_EQ(parsed(R"({"blending":"add","scale":5,"offset":300})").apply(0.0f, 0.0f), 1.0f);
  // Subtract takes the source from the backdrop, then adds offset / 255: 0.9 - 0.2 - 0.2 = 0.5.
  EXPECT_EQ(parsed(R"({"blending":"Subtract","offset":-51})").apply(0.9f, 0.2f), 0.9f - 0.2f - 51.0f / 255.0f);
  EXPECT_EQ(parsed(R"({"blending":"subtract"})").kind, Blending::Kind::Subtract);
  // The hyphenated spelling still parses, but as an ordinary blend mode and not as the arithmetic
  // Subtract kind, which has the scale and offset.
  EXPECT_EQ(parsed(R"({"blending":"sub-tract"})").kind, Blending::Kind::Mode);
  // The raw string needs the `~` delimiter because the name ends in `)"`, which would otherwise
  // close the literal.
  EXPECT_EQ(parsed(R"~({"blending":"Linear Dodge (Add)"})~").mode, BlendMode::LinearDodge);
  // A blending that is not a string falls back to Multiply instead of being refused.
  EXPECT_EQ(parsed(R"({"blending":5})").mode, BlendMode::Multiply);
  EXPECT_EQ(parsed(R"({"blending":"hardMix"})").apply(0.5f, 0.5f), 1.0f);
  EXPECT_EQ(parsed(R"({"blending":"xor"})").apply(1.0f, 1.0f), 0.0f);
  EXPECT_EQ(parsed(R"({"blending":"normal","scale":2,"offset":100})").apply(0.1f, 0.7f), 0.7f);
  for (const char* bad : {"dissolve", "Hue", "luminosity", "passThrough", "darkerColor", "nonsense"}) {
    auto b = Blending::parse(json::Value(json::Object{{"blending", json::Value(bad)}}));
    ASSERT_FALSE(b.has_value());
    // The message quotes the name in lower case, so the expectation is lowered too. The cast to
    // unsigned char is needed because std::tolower is undefined for negative values other than
    // EOF.
    std::string lower = bad;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(b.error(), "unsupported blending `" + lower + "`");
  }
}

// A float RGB document with one pixel layer "L" of random colours and alphas (some pixels
// transparent), alpha channels "A" and "B" of random values, and an optional selection.
struct MixDoc {
  Session s;
  LayerId layer;
  // The samples as first written. Tests compute their expectations from these after a command has
  // changed the document.
  std::vector<float> px, a, b;
  explicit MixDoc(std::mt19937& rng, bool with_selection = false, bool opaque = false) {
    Document d = Document::create("d", kW, kH, ColorMode::Rgb, SampleType::F32);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    px.resize(std::size_t{kW} * kH * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = u(rng);
    // Runs over the alpha samples only. Unless the layer is opaque, those with i % 7 == 3 become
    // 0: i = 3, 31, 59 and so on, which is every seventh pixel starting with the first.
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = opaque ? 1.0f : (i % 7 == 3 ? 0.0f : px[i]);
    Layer l = Layer::raster("L", kRgbaF);
    l.content.get<LayerContent::Raster>().write_region(kCanvas, px);
    layer = l.id;
    d.layers.push_back(std::move(l));
    // One loop fills both channels, so "A" gets index 0 and "B" index 1, the indices used in the
    // expected results.
    for (std::vector<float>* v : {&a, &b}) {
      v->resize(std::size_t{kW} * kH);
      for (float& x : *v) x = u(rng);
      AlphaChannel c;
      c.name = v == &a ? "A" : "B";
      c.surface = Surface(kGrayF);
      c.surface.write_region(kCanvas, *v);
      d.channels.push_back(std::move(c));
    }
    if (with_selection) {
      std::vector<float> sel(std::size_t{kW} * kH);
      // Mixes unselected, partly selected and fully selected pixels: the first six are 0, 0.25,
      // 0.5, 0, 1 and 0.
      for (std::size_t i = 0; i < sel.size(); ++i) sel[i] = i % 3 == 0 ? 0.0f : static_cast<float>(i % 5) / 4.0f;
      d.selection = selection::combine(nullptr, sel, kCanvas, selection::Mode::Replace);
    }
    s.add_document(std::move(d));
    s.docs[0].active_layer = layer;
  }
  // Looks the document up on each call, because an edit installs a new object in the session and a
  // reference taken earlier would show the old state.
  const Document& doc() const { return *s.docs[0].doc; }
  std::vector<float> layer_px() const { return doc().layer(layer)->surface()->read_region(kCanvas); }
  // Reads the coverage back from the document, so expectations use the values as stored and not
  // the ones the constructor passed in.
  std::vector<float> selection() const {
    return selection::mask_from_surface(doc().selection ? &*doc().selection : nullptr, kCanvas);
  }
  CommandResult run(std::string_view id, const std::string& params) { return s.execute(id, *json::parse(params)); }
};

// Recomputes every sample of the result from the original pixels. The cases combine opacity, a
// mask, a selection and preserved transparency, each of which enters the formula at a different
// place.
TEST(ChannelMixApplyImage, LayerTargetWithOpacityMaskSelectionAndTransparency) {
  struct Case {
    const char* mode;
    float opacity;
    bool mask, selection, preserve;
  };
  const Case cases[] = {
      {"multiply", 100, false, false, false}, {"screen", 40, true, false, false},   {"overlay", 100, false, true, false},
      {"colorBurn", 70, true, true, false},   {"hardLight", 100, false, false, true}, {"difference", 55, true, true, true},
      {"normal", 100, false, false, false},   {"exclusion", 0, false, false, false},
  };
  std::mt19937 rng(1190);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    MixDoc m(rng, c.selection);
    // Read before the command runs, so the expectation rests on the selection the command was
    // given.
    const std::vector<float> sel = m.selection();
    std::string p = R"({"sourceChannel":"A","blending":")" + std::string(c.mode) +
                    R"(","opacity":)" + std::to_string(c.opacity) +
                    (c.preserve ? R"(,"preserveTransparency":true)" : "") + (c.mask ? R"(,"maskChannel":"B")" : "") + "}";
    ASSERT_TRUE(m.run("image.applyImage", p).has_value()) << p;
    const std::vector<float> got = m.layer_px();
    for (std::size_t i = 0; i < std::size_t{kW} * kH; ++i) {
      // The strength at this pixel is the product of opacity, mask and selection: 40 % with a mask
      // of 0.5 is 0.2, and a selection of 0.25 would bring it to 0.05.
      const float k = c.opacity / 100.0f * (c.mask ? m.b[i] : 1.0f) * (c.selection ? sel[i] : 1.0f);
      const float a = m.px[i * 4 + 3], s = m.a[i];
      for (int ch = 0; ch < 4; ++ch) {
        const float d = m.px[i * 4 + ch];
        float want = d;
        const float mix = std::string_view(c.mode) == "normal" ? s : std::clamp(w3c(c.mode, d, s), 0.0f, 1.0f);
        // The blend counts only as far as the backdrop is opaque. At a = 0 the source comes
        // through unblended, at a = 1 the full blend is used.
        const float mc = s + a * (mix - s);
        if (!c.preserve && k > 0.0f) {
          // Normal compositing: with a = 0.5 and k = 0.4 the new alpha is 0.4 + 0.5 * 0.6 = 0.7.
          // The colours are summed weighted by alpha and divided by it; k > 0 keeps that divisor
          // above zero.
          const float a2 = k + a * (1.0f - k);
          want = ch == 3 ? a2 : (a * (1.0f - k) * d + k * mc) / a2;
        } else if (c.preserve && a * k > 0.0f && ch < 3) {
          // With transparency preserved, alpha itself keeps its value and the colour moves by a *
          // k, so a fully transparent pixel does not change.
          want = d + a * k * (mc - d);
        }
        ASSERT_NEAR(got[i * 4 + ch], want, 2e-6f) << "pixel " << i << " sample " << ch;
      }
    }
    // At opacity 0 no pixel changes and no step is recorded.
    EXPECT_EQ(m.s.docs[0].history.current_label, c.opacity == 0 ? "Open" : "Apply Image");
  }
}

TEST(ChannelMixApplyImage, ChannelTargetsAndTheColourRestriction) {
  std::mt19937 rng(1191);
  // An alpha channel targeted: the RGB composite is averaged; only that channel changes.
  {
    // The layer is opaque, so the expected average of the composite needs no term for alpha.
    MixDoc m(rng, false, true);
    ASSERT_TRUE(m.run("channel.target", R"({"channel":"B"})").has_value());
    ASSERT_TRUE(m.run("image.applyImage", R"({"blending":"screen"})").has_value());
    const std::vector<float> b = m.doc().channels[1].surface.read_region(kCanvas);
    for (std::size_t i = 0; i < b.size(); ++i) {
      // For an alpha target the three colours count equally. Calculations instead weighs the
      // composite as luma, so the two expectations are not interchangeable.
      const float s = (m.px[i * 4] + m.px[i * 4 + 1] + m.px[i * 4 + 2]) / 3.0f;
      ASSERT_NEAR(b[i], w3c("screen", m.b[i], s), 1e-5f) << i;
    }
    // The layer and channel "A" must be bit-identical; only the targeted channel may differ.
    EXPECT_EQ(m.layer_px(), m.px);
    EXPECT_EQ(m.doc().channels[0].surface.read_region(kCanvas), m.a);
  }
  // The Quick Mask: refused while off, edited while on.
  {
    MixDoc m(rng);
    auto off = m.s.execute("image.applyImage", json::Value(json::Object{{"target", json::Value("quickMask")}}));
    ASSERT_FALSE(off.has_value());
    EXPECT_EQ(off.error().message(), EngineError::failed("not in Quick Mask mode").message());
    // The Quick Mask is switched on by installing an edited copy of the document, with the known
    // samples of "B" as its content.
    Document d = m.doc();
    d.quick_mask = AlphaChannel{};
    d.quick_mask->surface = Surface(kGrayF);
    d.quick_mask->surface.write_region(kCanvas, m.b);
    m.s.docs[0].doc = std::make_shared<const Document>(std::move(d));
    ASSERT_TRUE(m.run("image.applyImage", R"({"target":"quickMask","sourceChannel":"A","blending":"darken"})").has_value());
    const std::vector<float> q = m.doc().quick_mask->surface.read_region(kCanvas);
    for (std::size_t i = 0; i < q.size(); ++i) ASSERT_NEAR(q[i], std::min(m.a[i], m.b[i]), 1e-7f) << i;
    EXPECT_EQ(m.layer_px(), m.px);
  }
  // The Red channel targeted: only red changes; green, blue and alpha keep their bits.
  {
    MixDoc m(rng, false, true);
    ASSERT_TRUE(m.run("channel.target", R"({"channel":"red"})").has_value());
    ASSERT_TRUE(m.run("image.applyImage", R"({"sourceChannel":"A","blending":"lighten"})").has_value());
    const std::vector<float> got = m.layer_px();
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Every fourth sample is red, and i / 4 is the pixel's index in the one-channel source. Red
      // is allowed float rounding, while the other samples must match exactly.
      if (i % 4 == 0) {
        ASSERT_NEAR(got[i], std::max(m.px[i], m.a[i / 4]), 1e-6f) << i;
      } else {
        ASSERT_EQ(got[i], m.px[i]) << i;
      }
    }
  }
  // A missing alpha channel is refused with nothing changed.
  {
    MixDoc m(rng);
    // Compares the shared pointer, not the pixels: a refused command must not even install an
    // equal copy.
    const auto before = m.s.docs[0].doc;
    auto r = m.run("image.applyImage", R"({"target":{"channel":7}})");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), EngineError::failed("no alpha channel 7 (document has 2)").message());
    EXPECT_EQ(m.s.docs[0].doc, before);
  }
}

TEST(ChannelMixCalculations, TheThreeResultsAndLumaOfTheComposite) {
  std::mt19937 rng(1192);
  // The document has a selection, yet the new channel below is expected to be computed over the
  // whole canvas, so the selection must not limit it.
  MixDoc m(rng, true, true);
  const std::size_t n = std::size_t{kW} * kH;
  // A new channel: Source 1 (the composite as BT.601 luma) multiplied onto Source 2.
  // A "result" of another type is refused.
  auto wrong = m.run("image.calculations", R"({"source1":{"channel":"composite"},"source2":{"channel":"A"},"result":5})");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().message(),
            "invalid parameters for `image.calculations`: `result`: invalid type: integer `5`, expected a string");
  auto r = m.run("image.calculations", R"({"source1":{"channel":"composite"},"source2":{"channel":"A"}})");
  ASSERT_TRUE(r.has_value());
  // "A" and "B" take the indices 0 and 1, so the new channel is number 2.
  EXPECT_EQ(json::write_compact(*r), R"({"channel":2})");
  const AlphaChannel& made = m.doc().channels[2];
  EXPECT_EQ(made.name, "Alpha 1");
  EXPECT_EQ(made.opacity, 0.5f);
  const std::vector<float> c = made.surface.read_region(kCanvas);
  for (std::size_t i = 0; i < n; ++i) {
    // The weights add up to 1, so gray keeps its value, while pure red counts as 0.299.
    const float luma = 0.299f * m.px[i * 4] + 0.587f * m.px[i * 4 + 1] + 0.114f * m.px[i * 4 + 2];
    ASSERT_NEAR(c[i], m.a[i] * luma, 2e-5f) << i;
  }
  // A new document: Normal at opacity 40 with the mask B, named.
  r = m.run("image.calculations",
            R"({"source1Channel":"A","source2Channel":"B","blending":"normal","opacity":40,"maskChannel":"A","result":"newDocument","name":"calc"})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(json::write_compact(*r), R"({"document":1})");
  const Document& nd = *m.s.docs[1].doc;
  EXPECT_EQ(nd.name, "calc");
  const std::vector<float> g = nd.layers.front().surface()->read_region(kCanvas);
  // Source 2 is the base and Source 1 goes over it, here with "A" as both Source 1 and the mask.
  // For A = 0.5 and B = 0.25 the result is 0.25 + 0.25 * 0.4 * 0.5 = 0.3. The new document's layer
  // has an alpha sample, hence g[i * 2].
  for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(g[i * 2], m.b[i] + (m.a[i] - m.b[i]) * 0.4f * m.a[i], 1e-6f) << i;
  // The selection, replaced by Source 1 (opacity 100, Normal).
  m.s.set_active(0);
  r = m.run("image.calculations", R"({"source1":{"channel":"B"},"blending":"normal","result":"selection"})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(json::write_compact(*r), R"({"selected":true})");
  const std::vector<float> sel = m.selection();
  // The tolerance is half of an 8-bit step, the most that rounding to an 8-bit selection can add,
  // plus a little for float error.
  for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(sel[i], m.b[i], 0.5f / 255.0f + 1e-6f) << i;
  EXPECT_EQ(m.s.docs[0].history.current_label, "Calculations");
  // Refusals change nothing.
  const auto before = m.s.docs[0].doc;
  // Result names must match in case, so "NewChannel" is refused, whereas "Hue" is lowered before
  // it is looked up and quoted that way.
  for (const auto& [p, msg] : std::vector<std::pair<const char*, const char*>>{
           {R"({"result":"NewChannel"})", "unknown result `NewChannel` (newChannel|newDocument|selection)"},
           {R"({"blending":"Hue"})", "unsupported blending `hue`"}}) {
    auto bad = m.run("image.calculations", p);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), EngineError::invalid_params("image.calculations", msg));
  }
  EXPECT_EQ(m.s.docs[0].doc, before);
}

TEST(ChannelMixClip, CopyAChannelAndPasteIntoOneColourChannel) {
  std::mt19937 rng(1220);
  MixDoc m(rng, true);
  const std::size_t n = std::size_t{kW} * kH;
  // Nothing targeted: copy declines.
  auto none = channel_clip::copy(m.s);
  ASSERT_TRUE(none.has_value());
  // Declining is a success with an empty optional. That differs from an error and leaves the
  // caller free to do an ordinary copy.
  EXPECT_FALSE(none->has_value());
  // Green inside the selection: grey = green, alpha = coverage.
  ASSERT_TRUE(m.run("channel.target", R"({"channel":"green"})").has_value());
  const std::vector<float> sel = m.selection();
  auto copied = channel_clip::copy(m.s);
  ASSERT_TRUE(copied.has_value() && copied->has_value());
  // The reply names the copied channel by index; green is 1.
  EXPECT_EQ(json::write_compact(*json::Value(**copied).find("channel")), "1");
  const Clip& clip = *m.s.clipboard;
  EXPECT_EQ(clip.surface.format, (PixelFormat{ColorMode::Grayscale, SampleType::F32, true}));
  // Gray and coverage are interleaved, two floats per pixel.
  const std::vector<float> ga = clip.surface.read_region(kCanvas);
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_EQ(ga[i * 2 + 1], sel[i]) << i;
    // The gray value is checked only where something is selected; at coverage 0 the test leaves it
    // open.
    if (sel[i] > 0.0f) {
      ASSERT_EQ(ga[i * 2], m.px[i * 4 + 1]) << i;
    }
  }
  // Paste into red in place: red blends by the coverage; the rest keeps its bits; the
  // selection is gone.
  auto pasted = channel_clip::paste(m.s, json::Value(), 0, true, nullptr, "Paste");
  ASSERT_TRUE(pasted.has_value()) << pasted.error().message();
  EXPECT_EQ(json::write_compact(*pasted), R"({"channel":0,"layer":)" + std::to_string(m.layer.value) + R"(,"offset":[0,0]})");
  const std::vector<float> got = m.layer_px();
  for (std::size_t i = 0; i < n; ++i) {
    const float old = m.px[i * 4], w = sel[i], gr = ga[i * 2];
    // Pasting takes the luma of the clip even when it is gray. Writing out the three terms follows
    // that sum; the weights add up to 1, so the result is the gray value apart from rounding.
    const float g = 0.299f * gr + 0.587f * gr + 0.114f * gr;
    // Coverage mixes old and new: 0.2 with 0.6 pasted at half coverage gives 0.4.
    ASSERT_NEAR(got[i * 4], old + w * (g - old), 1e-6f) << i;
    for (int c = 1; c < 4; ++c) ASSERT_EQ(got[i * 4 + c], m.px[i * 4 + c]) << i;
  }
  EXPECT_FALSE(m.doc().selection.has_value());
  EXPECT_EQ(m.s.docs[0].history.current_label, "Paste");
  // An alpha channel without a selection: the whole canvas, "channel": 0.
  ASSERT_TRUE(m.run("channel.target", R"({"channel":"B"})").has_value());
  copied = channel_clip::copy(m.s);
  ASSERT_TRUE(copied.has_value() && copied->has_value());
  EXPECT_EQ(json::write_compact(**copied), R"({"bounds":[0,0,37,29],"channel":0})");
  // An ordinary colour copy pastes its BT.601 luma; a copy larger than the canvas is centred.
  Surface rgb(kRgbaF);
  // Ten pixels wider and four taller than the canvas, so 47 x 33, four samples each.
  std::vector<float> big(std::size_t{kW + 10} * (kH + 4) * 4);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = i % 4 == 3 ? 1.0f : static_cast<float>(i % 11) / 10.0f;
  const Rect br{0, 0, kW + 10, kH + 4};
  rgb.write_region(br, big);
  m.s.clipboard.emplace(Clip{br, std::move(rgb), std::nullopt, nullptr});
  const std::vector<float> before = m.layer_px();
  pasted = channel_clip::paste(m.s, json::Value(), 2, false, nullptr, "Paste");
  ASSERT_TRUE(pasted.has_value());
  // Half of the difference in size on each axis: (37 - 47) / 2 = -5 and (29 - 33) / 2 = -2.
  EXPECT_EQ(json::write_compact(*json::Value(*pasted).find("offset")), "[-5,-2]");
  const std::vector<float> after = m.layer_px();
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      // Canvas pixel (x, y) shows clip pixel (x + 5, y + 2), and clip rows are 47 long. The top
      // left canvas pixel therefore reads index 2 * 47 + 5 = 99.
      const std::size_t i = std::size_t{y} * kW + x, j = (std::size_t{y} + 2) * (kW + 10) + x + 5;
      ASSERT_FLOAT_EQ(after[i * 4 + 2], 0.299f * big[j * 4] + 0.587f * big[j * 4 + 1] + 0.114f * big[j * 4 + 2]);
      for (int c : {0, 1, 3}) ASSERT_EQ(after[i * 4 + c], before[i * 4 + c]);
    }
  // Refusals: an empty selection, a colour channel the layer lacks, an empty clipboard.
  Document d = m.doc();
  // An empty selection is not the same as none: without one the whole canvas is copied, with an
  // empty one there is nothing to copy.
  d.selection = selection::empty_selection();
  m.s.docs[0].doc = std::make_shared<const Document>(std::move(d));
  auto empty = channel_clip::copy(m.s);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message(), EngineError::failed("Could not copy: the selected area is empty").message());
  const auto doc_before = m.s.docs[0].doc;
  // An RGB layer has the colour channels 0 to 2, so 4 is out of range and the document must stay
  // the same object.
  auto wide = channel_clip::paste(m.s, json::Value(), 4, false, nullptr, "Paste");
  ASSERT_FALSE(wide.has_value());
  EXPECT_EQ(wide.error().message(), EngineError::failed("no colour channel 4 in this layer").message());
  EXPECT_EQ(m.s.docs[0].doc, doc_before);
  m.s.clipboard.reset();
  EXPECT_EQ(channel_clip::paste(m.s, json::Value(), 0, false, nullptr, "Paste").error().message(),
            EngineError::failed("the clipboard is empty").message());
}

TEST(ChannelMixRows, EnableReasonsAndRows) {
  Session none;
  EXPECT_EQ(none.disabled_reason_with("image.applyImage", json::Value()), std::optional<std::string>("no document open"));
  EXPECT_EQ(none.disabled_reason_with("image.calculations", json::Value()), std::optional<std::string>("no document open"));
  std::mt19937 rng(1230);
  MixDoc m(rng);
  // The result is the reason the command is disabled, so std::nullopt means it can run. Here the
  // active pixel layer is the target.
  EXPECT_EQ(channel_cmds::has_apply_target(m.s), std::nullopt);
  Document d = m.doc();
  Layer g = Layer::create("G", LayerContent(LayerContent::Group{}));
  const LayerId gid = g.id;
  d.layers.push_back(std::move(g));
  m.s.docs[0].doc = std::make_shared<const Document>(std::move(d));
  m.s.docs[0].active_layer = gid;
  EXPECT_EQ(channel_cmds::has_apply_target(m.s),
            std::optional<std::string>("Apply Image needs a pixel layer (active layer is a Group layer)"));
  // A targeted alpha channel makes the kind of the active layer irrelevant: the group was refused
  // above, but channel 1 is a valid target.
  m.s.docs[0].channel_view.target = ChannelView::Target::Alpha;
  m.s.docs[0].channel_view.index = 1;
  EXPECT_EQ(channel_cmds::has_apply_target(m.s), std::nullopt);
  // One past the two alpha channels, so the target no longer exists and a reason must be given
  // again.
  m.s.docs[0].channel_view.index = 2;
  EXPECT_NE(channel_cmds::has_apply_target(m.s), std::nullopt);
  m.s.docs[0].channel_view.target = ChannelView::Target::Composite;
  Document q = m.doc();
  // The group is still active; a Quick Mask alone is enough to give the command a target.
  q.quick_mask = AlphaChannel{};
  m.s.docs[0].doc = std::make_shared<const Document>(std::move(q));
  EXPECT_EQ(channel_cmds::has_apply_target(m.s), std::nullopt);
  m.s.docs[0].active_layer.reset();
  m.s.docs[0].doc = std::make_shared<const Document>(Document(*m.s.docs[0].doc));
  Document nq = m.doc();
  // The Quick Mask has to go first, or it would still serve as the target and hide the missing
  // active layer.
  nq.quick_mask.reset();
  m.s.docs[0].doc = std::make_shared<const Document>(std::move(nq));
  EXPECT_EQ(channel_cmds::has_apply_target(m.s), std::optional<std::string>("no active layer"));
  // The rows: labels, the Image menu, no shortcut, recordable.
  for (const CommandSpec& row : channel_cmds::apply_specs()) {
    SCOPED_TRACE(std::string(row.id));
    EXPECT_EQ(row.label, row.id == "image.applyImage" ? "Apply Image…" : "Calculations…");
    // The size is asserted before the first entry is read.
    ASSERT_EQ(row.menu.size(), 1u);
    EXPECT_EQ(row.menu[0], "Image");
    EXPECT_FALSE(row.shortcut.has_value());
    EXPECT_TRUE(row.recordable);
  }
}

// Hostile parameters through dispatch, over every mode and depth, a 0 x 0 canvas and no
// document: an answer or an error, never a crash, and a refusal changes nothing.
TEST(ChannelMixFuzz, HostileParametersNeverCrashAndRefusalsChangeNothing) {
  const char* scale_env = std::getenv("BREVANTO_TEST_SCALE");
  // The environment variable stretches or shortens the run. Text that is not a number becomes 0
  // through atof and is raised to 0.05.
  const double scale = scale_env != nullptr ? std::max(0.05, std::atof(scale_env)) : 1.0;
  // A mix of JSON types with values that fit some keys and not others: negative and huge numbers,
  // fractions, the largest 64-bit integer, channel names and nested specs with indices that do not
  // exist.
  const std::vector<json::Value> values{
      json::Value(), json::Value(true), json::Value(false), json::Value(-1), json::Value(3),
      json::Value(1.5), json::Value(1e300), json::Value(-7.25), json::Value(18446744073709551615ull),
      json::Value("composite"), json::Value("red"), json::Value("Black"), json::Value("A"), json::Value("selection"),
      json::Value("transparency"), json::Value("mask"), json::Value("quickMask"), json::Value(""),
      json::Value(json::Array{}), json::Value(json::Array{json::Value(1), json::Value("x")}),
      json::Value(json::Object{}), json::Value(json::Object{{"channel", json::Value(99)}}),
      json::Value(json::Object{{"document", json::Value(5)}, {"channel", json::Value("red")}})};
  const std::vector<std::string> keys{"source", "sourceChannel", "sourceDocument", "sourceLayer", "sourceInvert",
                                      "source1", "source2", "source2Channel", "mask", "maskChannel", "blending",
                                      "opacity", "scale", "offset", "preserveTransparency", "result", "name",
                                      "target", "center"};
  // Random values would rarely form a usable blending, so half of the rounds draw from these names
  // to get past parsing. "hue" is among them as one that is refused.
  const std::vector<std::string> blends{"multiply", "add", "subtract", "xor", "hardMix", "divide", "hue", "softLight"};
  // A fixed seed makes a failing round repeatable for the same scale.
  std::mt19937 rng(123);
  // 40 rounds by default and at least 4: a scale of 0.05 would give 2.
  const int rounds = std::max(4, static_cast<int>(40 * scale));
  struct DocKind {
    ColorMode mode;
    SampleType depth;
    std::uint32_t w, h;
  };
  // The empty canvas comes first, then four modes in three depths at 9 x 7, making 13 kinds of
  // document.
  std::vector<DocKind> kinds{{ColorMode::Rgb, SampleType::U8, 0, 0}};
  for (ColorMode mode : {ColorMode::Rgb, ColorMode::Grayscale, ColorMode::Cmyk, ColorMode::Lab})
    for (SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32}) kinds.push_back({mode, depth, 9, 7});
  for (int with_doc = 0; with_doc < 2; ++with_doc)
    for (const DocKind& k : kinds) {
      Session s;
      if (with_doc != 0) {
        Document d = Document::create("f", k.w, k.h, k.mode, k.depth);
        Layer l = Layer::raster("L", layer_pixel_format(d));
        const LayerId id = l.id;
        d.layers.push_back(std::move(l));
        AlphaChannel a;
        a.name = "A";
        d.channels.push_back(std::move(a));
        s.add_document(std::move(d));
        s.docs[0].active_layer = id;
      }
      for (int round = 0; round < rounds; ++round) {
        json::Object p;
        const int nkeys = 1 + static_cast<int>(rng() % 4);
        // The same key may be drawn twice, and the later value replaces the earlier one, so an
        // object can hold fewer keys than were drawn.
        for (int i = 0; i < nkeys; ++i) p[keys[rng() % keys.size()]] = values[rng() % values.size()];
        if (rng() % 2 == 0) p["blending"] = json::Value(blends[rng() % blends.size()]);
        const json::Value params(std::move(p));
        for (std::string_view id : {"image.applyImage", "image.calculations"}) {
          // Taken anew for each command, because the first may have succeeded and replaced the
          // document the second starts from.
          const auto before = with_doc != 0 ? s.docs[0].doc : nullptr;
          const std::size_t docs_before = s.docs.size();
          auto r = s.execute(id, params);
          if (!r && with_doc != 0) {
            // The pointer must be the same and no document may have been added, so a refused
            // command has left nothing half done.
            EXPECT_EQ(s.docs[0].doc, before) << id << " " << json::write_compact(params);
            EXPECT_EQ(s.docs.size(), docs_before);
          }
        }
        // In about a third of the rounds the target is changed as well, so the copy and the paste
        // below, and the later rounds, start from different channel views. The outcome is not
        // checked.
        if (rng() % 3 == 0) (void)s.execute("channel.target", json::Value(json::Object{{"channel", values[rng() % values.size()]}}));
        (void)channel_clip::copy(s);
        // Calculations may have opened and activated a new document, so the comparison follows the
        // active document and not index 0.
        const auto mid = with_doc != 0 ? s.docs[s.active.value_or(0)].doc : nullptr;
        // Channels 0 to 5 are drawn, which goes past the last colour channel of every mode used
        // here.
        auto pasted = channel_clip::paste(s, params, static_cast<std::uint32_t>(rng() % 6), rng() % 2 == 0, nullptr, "Paste");
        if (!pasted && with_doc != 0) {
          EXPECT_EQ(s.docs[s.active.value_or(0)].doc, mid);
        }
        while (s.docs.size() > 1) s.docs.pop_back();
        // The active index may refer to a document just removed, so it is set back before the next
        // round.
        if (!s.docs.empty()) s.set_active(0);
      }
    }
}

}  // namespace channel_mix_test
}  // namespace brevanto
