// Copy Layers to Document through dispatch: fresh link groups and ids, the Background's
// copy, conversion to the destination's mode and depth, placement, patterns, the one undo
// step in the destination, and refusals that leave every document as it was.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <string>
#include <vector>

#include "cms/builtin/builtin.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace layer_copy_test {

using edit_checks::arr;
using edit_checks::obj;
using edit_checks::run;
using layer_builders::pixels;

// Runs `layer.copyToDocument` through the same named dispatch for all its cases and checks both
// open documents afterwards. `open_pair` builds the shared starting point, with the source at
// index 0 and active and the destination at index 1, and `ids_of` turns layer names into the ids
// that the command takes and returns. Colour results are compared with a separate lcms2 conversion
// in `lcms_red`, so the expected values don't come from the engine's own conversion code. The
// refusal cases compare document handles from before and after, which catches a replaced document
// as well as a changed one.
pattern::Pattern pattern_with(std::string id) {
  pattern::Pattern p;
  p.id = std::move(id);
  p.name = p.id;
  return p;
}

// Document 0, the source (active): "Background", "A" and "B" linked (group 7), "C" linked
// alone (group 9), "A" over {10, 10, 30, 50}. Document 1, the destination: "Layer 1" and
// "D" in link groups 1 and 2. Both hold pattern "p1"; the source also "p2".
void open_pair(Session& s, SampleType source_depth = SampleType::U8,
               ColorMode dest_mode = ColorMode::Rgb) {
  // The destination stays 8-bit while its mode varies; the source stays RGB while its depth
  // varies. A test can so ask for a mode change, a depth change or both.
  Document dst = Document::create("dst", 100, 100, dest_mode, SampleType::U8);
  const PixelFormat dst_format = layer_pixel_format(dst);
  dst.layers.push_back(pixels("Layer 1", {0, 0, 5, 5}, {0, 0, 1, 1}, dst_format));
  dst.layers.back().link_group = 1;
  dst.layers.push_back(pixels("D", {0, 0, 5, 5}, {0, 0, 1, 1}, dst_format));
  dst.layers.back().link_group = 2;
  dst.patterns.push_back(pattern_with("p1"));
  Document src = Document::create("src", 60, 60, ColorMode::Rgb, source_depth);
  const PixelFormat f = layer_pixel_format(src);
  src.layers.push_back(pixels("Background", {0, 0, 60, 60}, {1, 1, 1, 1}, f));
  // These two locks give the Background something to lose, so the test of its copy can tell
  // cleared locks from ones that were never set.
  src.layers.back().locks.transparency = src.layers.back().locks.position = true;
  src.layers.push_back(pixels("A", {10, 10, 30, 50}, {1, 0, 0, 1}, f));
  src.layers.back().link_group = 7;
  src.layers.push_back(pixels("B", {10, 10, 30, 50}, {0, 1, 0, 1}, f));
  src.layers.back().link_group = 7;
  src.layers.push_back(pixels("C", {10, 10, 30, 50}, {0, 0, 1, 1}, f));
  src.layers.back().link_group = 9;
  src.patterns.push_back(pattern_with("p1"));
  src.patterns.push_back(pattern_with("p2"));
  // The order of these two calls fixes the indices the tests use: source 0, destination 1.
  // Document 0 is then made active because the successful calls pass no `source` and rely on the
  // active document being the one copied from.
  s.add_document(std::move(src));
  s.add_document(std::move(dst));
  s.set_active(0);
}

// Opaque red of a document without a profile (built-in sRGB) as lcms2 gives it, unoptimised
// in floats, relative colorimetric with black-point compensation (the session's defaults),
// in a destination without a profile (the built-in default of its mode's family), encoded
// as the surfaces hold it, alpha last.
std::vector<float> lcms_red(ColorMode mode) {
  using Kind = profile::ColorSpace::Kind;
  // Modes other than CMYK, Lab and grayscale fall through to RGB.
  const Kind kind = mode == ColorMode::Cmyk        ? Kind::Cmyk
                    : mode == ColorMode::Lab       ? Kind::Lab
                    : mode == ColorMode::Grayscale ? Kind::Gray
                                                   : Kind::Rgb;
  const auto a = builtin::profile(builtin::Builtin::Srgb).to_bytes();
  const auto b = builtin::default_for(profile::ColorSpace::of(kind))->to_bytes();
  cmsHPROFILE pa = cmsOpenProfileFromMem(a->data(), static_cast<cmsUInt32Number>(a->size()));
  cmsHPROFILE pb = cmsOpenProfileFromMem(b->data(), static_cast<cmsUInt32Number>(b->size()));
  const cmsUInt32Number out_format = kind == Kind::Cmyk  ? TYPE_CMYK_FLT
                                     : kind == Kind::Lab ? TYPE_Lab_FLT
                                     : kind == Kind::Gray ? TYPE_GRAY_FLT
                                                          : TYPE_RGB_FLT;
  cmsHTRANSFORM t = cmsCreateTransform(pa, TYPE_RGB_FLT, pb, out_format, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION);
  const float red[3] = {1, 0, 0};
  // Four slots hold the widest result, CMYK. If no transform could be made the values stay zero,
  // and the comparison in the test fails instead of reading unset memory.
  float out[4] = {0, 0, 0, 0};
  if (t) cmsDoTransform(t, red, out, 1);
  if (t) cmsDeleteTransform(t);
  cmsCloseProfile(pa);
  cmsCloseProfile(pb);
  std::vector<float> v;
  // lcms2 floats use other ranges than the surfaces: CMYK ink runs 0 to 100, L runs 0 to 100, and
  // a and b are signed around 0. Each is scaled to 0..1 here, so a neutral a of 0 becomes 128 /
  // 255, about 0.502. Gray and RGB are already in 0..1.
  switch (kind) {
    case Kind::Cmyk: v = {out[0] / 100, out[1] / 100, out[2] / 100, out[3] / 100}; break;
    case Kind::Lab: v = {out[0] / 100, (out[1] + 128) / 255, (out[2] + 128) / 255}; break;
    case Kind::Gray: v = {out[0]}; break;
    default: v = {out[0], out[1], out[2]}; break;
  }
  v.push_back(1.0f);
  return v;
}

// Ids come back in the order of the names given, which matters when the result is compared with
// the command's reply. For copies, call it after the command has run, as the ids are looked up in
// the document's present state.
json::Value ids_of(const Session& s, std::size_t doc, std::initializer_list<std::string_view> names) {
  json::Array a;
  for (auto n : names) a.push_back(json::Value(edit_checks::id_of(*s.docs[doc].doc, n).value));
  return json::Value(std::move(a));
}

TEST(LayerCopy, LinkGroupsIdsPatternsAndOneStep) {
  Session s;
  open_pair(s);
  const auto source = s.docs[0].doc;
  // The snapshot helper is given only the session, so the destination is made active while it
  // runs. Document 0 must be active again before the command, or the destination would become the
  // source.
  const edit_checks::Snapshot dest_before = [&] {
    s.set_active(1);
    auto snap = edit_checks::snapshot(s);
    s.set_active(0);
    return snap;
  }();
  // The ids are passed as C, A, B on purpose: the result must follow the layer order of the
  // source, not the order of the request.
  auto got = run(s, "layer.copyToDocument",
                 obj({{"document", json::Value(1)}, {"layers", ids_of(s, 0, {"C", "A", "B"})}}));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(s.active, 1u);
  EXPECT_EQ(s.docs[0].doc, source);  // the source is untouched
  const Document& d = *s.docs[1].doc;
  ASSERT_EQ(d.layers.size(), 5u);
  // Inserted above the destination's active layer (its top), in walk order.
  std::vector<std::string> names;
  for (const Layer& l : d.layers) names.push_back(l.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Layer 1", "D", "A", "B", "C"}));
  EXPECT_EQ(*got, obj({{"document", json::Value(1)}, {"layers", ids_of(s, 1, {"A", "B", "C"})},
                       {"offset", arr({json::Value(0), json::Value(0)})}}));
  // Groups 1 and 2 are taken in the destination, so the source's 7 becomes 3 and its 9 becomes 4.
  // A and B stay linked to each other, and neither joins a group that was already there.
  EXPECT_EQ(d.layers[2].link_group, 3u);
  EXPECT_EQ(d.layers[3].link_group, 3u);
  EXPECT_EQ(d.layers[4].link_group, 4u);
  // The copies sit at 2 to 4 and their originals at 1 to 3, after the Background, hence `i - 1`.
  // Equal content handles show that no pixels were duplicated when mode and depth already match.
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(source->layer(d.layers[i].id), nullptr) << "fresh ids";
    EXPECT_EQ(d.layers[i].content, source->layers[i - 1].content) << "pixels shared";
  }
  // "p1" is present in both documents and must not be added twice, so one pattern grows to two.
  ASSERT_EQ(d.patterns.size(), 2u);
  EXPECT_EQ(d.patterns[1].id, "p2");
  const DocState& st = s.docs[1];
  EXPECT_EQ(st.active_layer, d.layers[4].id);
  EXPECT_EQ(st.selected_layers().size(), 3u);
  edit_checks::expect_one_step(s, dest_before, "Duplicate Layers");
}

TEST(LayerCopy, TheBackgroundBecomesANormalLayer) {
  Session s;
  open_pair(s);
  auto got = run(s, "layer.copyToDocument",
                 obj({{"document", json::Value(1)}, {"layers", ids_of(s, 0, {"Background"})}}));
  ASSERT_TRUE(got) << got.error();
  const Layer& copy = s.docs[1].doc->layers.back();
  // The copy takes the next free default name, as "Layer 1" exists in the destination. The history
  // label is singular for one layer.
  EXPECT_EQ(copy.name, "Layer 2");
  EXPECT_EQ(copy.locks, Locks{});
  EXPECT_EQ(s.docs[1].history.current_label, "Duplicate Layer");
}

TEST(LayerCopy, ModeAndDepthOfTheDestination) {
  struct Row {
    SampleType source_depth;
    ColorMode dest_mode;
  };
  // The first row changes depth alone; the next two change mode and depth together, and the last
  // changes mode alone.
  for (const Row& r : {Row{SampleType::U16, ColorMode::Rgb}, Row{SampleType::U16, ColorMode::Cmyk},
                       Row{SampleType::F32, ColorMode::Grayscale}, Row{SampleType::U8, ColorMode::Lab}}) {
    Session s;
    open_pair(s, r.source_depth, r.dest_mode);
    auto got = run(s, "layer.copyToDocument",
                   obj({{"document", json::Value(1)}, {"layers", ids_of(s, 0, {"A"})}}));
    ASSERT_TRUE(got) << got.error();
    const Document& d = *s.docs[1].doc;
    const Surface* px = d.layers.back().surface();
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px->format, layer_pixel_format(d));
    // The red of the source, as lcms2 converts it between the two documents' profiles.
    const std::vector<float> want = lcms_red(r.dest_mode);
    // One pixel inside A, which keeps its place because no placement is given. The sizes must
    // match first, as the channel count differs by mode: with alpha, 2 for grayscale and 5 for
    // CMYK.
    const std::vector<float> have = px->read_region(Rect{15, 15, 16, 16});
    ASSERT_EQ(have.size(), want.size());
    // The tolerance is one and a half 8-bit steps, about 0.006, which leaves room for rounding to
    // the destination's depth.
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(have[i], want[i], 1.5 / 255) << i;
  }
}

TEST(LayerCopy, Placement) {
  struct Row {
    json::Value extra;
    std::int32_t dx, dy;
  };
  // A is 20 by 40 with its centre at (20, 30). Centring in 100 by 100 moves it to (50, 50), so by
  // 30 and 20; `at` [0, 0] puts its centre on the origin, so by -20 and -30. The second row shows
  // that `center` wins and a malformed `at` beside it is not refused. Half pixels round away from
  // zero: 0.5 gives 1 and -0.5 gives -1.
  const std::vector<Row> rows{
      {obj({{"center", json::Value(true)}}), 30, 20},
      {obj({{"center", json::Value(true)}, {"at", json::Value("ignored")}}), 30, 20},
      {obj({{"at", arr({json::Value(0), json::Value(0)})}}), -20, -30},
      {obj({{"offset", arr({json::Value(0.5), json::Value(-0.5)})}}), 1, -1},
      {obj({}), 0, 0},
  };
  for (const Row& r : rows) {
    Session s;
    open_pair(s);
    json::Object p{{"document", json::Value(1)}, {"layers", ids_of(s, 0, {"A"})}};
    for (const auto& [k, v] : *r.extra.if_object()) p[k] = v;
    auto got = run(s, "layer.copyToDocument", json::Value(std::move(p)));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got->find("offset"), arr({json::Value(r.dx), json::Value(r.dy)}));
    const Surface* px = s.docs[1].doc->layers.back().surface();
    EXPECT_EQ(px->content_bounds(), (Rect{10 + r.dx, 10 + r.dy, 30 + r.dx, 50 + r.dy}));
  }
}

TEST(LayerCopy, RefusalsLeaveEverythingAsItWas) {
  Session s;
  open_pair(s);
  const std::string e = "invalid parameters for `layer.copyToDocument`: ";
  const json::Value a = ids_of(s, 0, {"A"});
  // Starts from parameters that would succeed and overrides single keys, so the refusal can only
  // come from the key under test.
  auto with = [&](std::initializer_list<std::pair<const std::string, json::Value>> m) {
    json::Object o{{"document", json::Value(1)}, {"layers", a}};
    for (const auto& [k, v] : m) o[k] = v;
    return json::Value(std::move(o));
  };
  struct Row {
    json::Value params;
    std::string error;
  };
  const std::vector<Row> rows{
      {obj({}), e + "missing `document` (the destination's index)"},
      {obj({{"document", json::Value(-1)}}), e + "`document` must be a document index"},
      {obj({{"document", json::Value(2)}}), e + "no document 2 (there are 2)"},
      {with({{"source", json::Value("0")}}), e + "`source` must be a document index"},
      {obj({{"document", json::Value(0)}}), e + "the destination is the source document (use layer.duplicate)"},
      {with({{"layers", arr({json::Value(5), json::Value("x")})}}), e + "`layers` must be an array of layer ids"},
      {with({{"layers", arr({})}}), e + "no layers to copy"},
      {with({{"layers", arr({json::Value(99999999)})}}), "no such layer 99999999"},
      {with({{"at", arr({json::Value(1e8), json::Value(0)})}}), e + "`at` must be [x, y] (pixels)"},
      {with({{"offset", arr({json::Value(1)})}}), e + "`offset` must be [x, y] (pixels)"},
  };
  const auto d0 = s.docs[0].doc, d1 = s.docs[1].doc;
  // All rows share one session, since a refusal must leave nothing behind for the next. The active
  // index is checked too because a successful copy switches to the destination.
  for (const Row& r : rows) {
    auto got = run(s, "layer.copyToDocument", r.params);
    ASSERT_FALSE(got) << json::write_compact(r.params);
    EXPECT_EQ(got.error(), r.error);
    EXPECT_EQ(s.active, 0u);
    EXPECT_EQ(s.docs[0].doc, d0);
    EXPECT_EQ(s.docs[1].doc, d1);
  }
  Session one;
  one.add_document(Document::create("x", 4, 4, ColorMode::Rgb, SampleType::U8));
  // With an active layer set, the lack of a second document is the reason reported. Once it is
  // reset both conditions fail, and the message shows that the active layer is checked first.
  one.docs[0].active_layer = LayerId{1};
  EXPECT_EQ(run(one, "layer.copyToDocument", obj({{"document", json::Value(0)}})).error(),
            "command `layer.copyToDocument` is not available right now: no other document is open");
  one.docs[0].active_layer.reset();
  EXPECT_EQ(run(one, "layer.copyToDocument", obj({{"document", json::Value(0)}})).error(),
            "command `layer.copyToDocument` is not available right now: no active layer");
  Session indexed;
  open_pair(indexed, SampleType::U8, ColorMode::Indexed);
  EXPECT_EQ(run(indexed, "layer.copyToDocument", obj({{"document", json::Value(1)}})).error(),
            "layers can't be copied with a Indexed destination document");
}

}  // namespace layer_copy_test
}  // namespace brevanto
