// The raw development dialog's automation requests through the command road: opening, each
// refusal with its reply text, a refused request leaving the state report byte for byte as
// it was (over random requests), the zoom bounds, settings, view, samplers, commit and
// cancel.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/camera_raw/automation.hpp"
#include "interface/dialogs/camera_raw/dialog.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/program/host.hpp"
#include "raster/surface.hpp"

namespace brevanto::interface::camera_raw_ui {
namespace {

// Drives the dialog as an automation client would, by sending JSON requests through menu() to an
// application holding one 48 x 32 gradient picture. Each test builds its own rig, so no dialog
// state crosses between tests, but within a test the dialog, its view and its samplers carry over
// from one request to the next. ask() sends a request and hands back the reply, while report()
// reads the dialog's state directly, without a request. Comparing report() before and after a
// refusal is how the tests show that nothing was applied, not even the valid part of a mixed
// request.
struct AutoRig {
  std::unique_ptr<BrevantoApp> app;
  AutoRig() {
    app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    Document d = Document::with_background("photo", 48, 32, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f});
    Surface* s = d.layers[0].content.get_if<LayerContent::Raster>();
    for (std::int32_t y = 0; y < 32; ++y)
      for (std::int32_t x = 0; x < 48; ++x) {
        // Red grows with x and green with y, so a pixel's value tells its place: x = 24 has red
        // 24/47, about 0.51.
        const std::vector<float> px{float(x) / 47.0f, float(y) / 31.0f, 0.4f, 1.0f};
        // Only the first channels() values are passed on; the buffer holds four, so a surface with
        // more channels would be read past its end.
        s->write_pixel(x, y, std::span<const float>(px.data(), s->channels()));
      }
    (void)app->session->add_document(std::move(d));
    document_area::sync_views(*app);
  }
  // The answer has two layers: menu() gives nothing when it declines a command, and otherwise a
  // result that is a reply or an error text. Declining fails the test here, so callers only look
  // at the inner result.
  CommandResult ask(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    auto r = menu(*app, nullptr, kCommandId, v ? *v : json::Value());
    EXPECT_TRUE(r) << text << " was declined";
    // A declined request becomes a successful null reply, which lets the test go on after the
    // failure recorded above.
    return r ? *r : CommandResult(json::Value());
  }
  // Gives "null" both when the application has no dialog state yet and when the state holds no
  // open dialog, so a closed dialog compares equal to one never opened.
  std::string report() {
    const CameraRawUi* st = find_state(*app);
    return st && st->dialog ? json::write_compact(describe(*st->dialog, *st)) : "null";
  }
};

TEST(CameraRawAutomation, OpensAndReportsEveryMemberSorted) {
  AutoRig rig;
  // Both requests are declined, not refused: the outer result is empty. One names another command,
  // the other carries a plain filter setting, which runs the filter without the dialog.
  EXPECT_FALSE(menu(*rig.app, nullptr, "filter.gaussianBlur", json::Value(json::Object{})));
  EXPECT_FALSE(menu(*rig.app, nullptr, kCommandId, *json::parse(R"({"exposure": 1})")));  // the engine's
  auto r = rig.ask("{}");
  ASSERT_TRUE(r) << r.error();
  const json::Object* o = r->if_object();
  ASSERT_NE(o, nullptr);
  // Byte order puts capitals before small letters, hence hoverSample before hoveredZone. A new
  // member of the report has to be inserted here at its sorted place.
  const std::vector<std::string> want{
      "before", "curveRect", "curveState", "detailError", "detailPending", "hasScopeSelection", "histogram",
      "histogramMs", "hoverSample", "hoveredZone", "layer", "openingRaw", "overlayRevision", "params",
      "pointerReadout", "previewApproximate", "previewRect", "previewRevision", "proxy", "renderMs",
      "samplerReadouts", "scope", "scopeMs", "scopeRect", "scopeRevision", "smartFilter", "sourceSize",
      "vectorscope", "vectorscopeRect", "view", "viewportRect", "zoom"};
  std::vector<std::string> keys;
  for (const auto& [k, v] : *o) keys.push_back(k);
  EXPECT_EQ(keys, want);
  EXPECT_EQ(json::write_compact(o->at("sourceSize")), "[48,32]");
  // Opening renders the preview once; each later render raises the number.
  EXPECT_EQ(json::write_compact(o->at("previewRevision")), "1");
  EXPECT_EQ(o->at("previewApproximate"), json::Value(false));
  EXPECT_EQ(o->at("zoom"), json::Value(nullptr));  // not drawn yet
  // The picture is small enough for the preview to keep its full size, so the histogram counts 48
  // x 32 = 1536 pixels.
  EXPECT_EQ(o->at("histogram").if_object()->at("samples"), json::Value(48u * 32u));
  EXPECT_EQ(o->at("histogram").if_object()->at("source"), json::Value("after"));
  EXPECT_EQ(o->at("params").if_object()->size(), 50u);
  // The written report lists its members in byte order.
  const std::string text = rig.report();
  EXPECT_LT(text.find("\"before\""), text.find("\"curveRect\""));
  // Searched from the end because the view object has a zoom member of its own, written before
  // viewportRect; a forward search would find that one and fail.
  EXPECT_LT(text.find("\"viewportRect\""), text.rfind("\"zoom\""));
}

TEST(CameraRawAutomation, EachRefusalAnswersItsText) {
  AutoRig rig;
  // The dialog is open before the cases run, so the reports compared below hold real state and not
  // just "null".
  ASSERT_TRUE(rig.ask("{}"));
  struct Case {
    const char* request;
    const char* reply;
  };
  const Case cases[] = {
      {R"({"smartFilter": {"layer": 1, "index": 0}, "ui": {}})", "smartFilter opens the dialog; send ui requests separately"},
      {R"({"smartFilter": {"layer": -1, "index": 0}})", "smartFilter.layer must be a layer id"},
      {R"({"smartFilter": {"layer": 1.5, "index": 0}})", "smartFilter.layer must be a layer id"},
      {R"({"smartFilter": {"layer": 1, "index": "0"}})", "smartFilter.index must be a filter index"},
      {R"({"ui": 3})", "Riveza Voz ui must be an object"},
      {R"({"ui": {"zap": 1}})", "unknown Riveza Voz ui property zap"},
      {R"({"ui": {"before": 1}})", "Riveza Voz before must be a boolean"},
      {R"({"ui": {"commit": "yes"}})", "Riveza Voz commit must be a boolean"},
      {R"({"ui": {"commit": true, "cancel": true}})", "Riveza Voz cannot commit and cancel together"},
      {R"({"ui": {"set": 1}})", "bad Riveza Voz settings: expected an object"},
      {R"({"ui": {"set": {"Exposure": 1}}})", "unknown Riveza Voz setting Exposure"},
      {R"({"ui": {"set": {"exposure": 1e39}}})", "bad Riveza Voz settings: `exposure` is not a finite number"},
      {R"({"ui": {"set": {"pointCurve": [[0, 0]]}}})", "bad Riveza Voz settings: pointCurve: a nonempty curve needs at least two points"},
      {R"({"ui": {"scope": []}})", "scope must be an object"},
      {R"({"ui": {"scope": {"samplers": [[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0]]}}})", "at most 9 samplers"},
      {R"({"ui": {"scope": {"samplers": [], "clearSamplers": true}}})",
       "samplers replaces the list; don't combine it with addSampler, removeSampler or clearSamplers"},
      {R"({"ui": {"scope": {"zap": true}}})", "unknown scope property zap"},
      {R"({"ui": {"scope": {"clearSamplers": false}}})", "clearSamplers must be true"},
      {R"({"ui": {"scope": {"removeSampler": -1}}})", "bad sampler index"},
      {R"({"ui": {"scope": {"removeSampler": 0}}})", "unknown sampler"},
      {R"({"ui": {"scope": {"addSampler": [0.5, 2]}}})", "sample coordinates must be normalized to 0..1"},
      {R"({"ui": {"scope": {"samplers": [[0.5, -0.1]]}}})", "sample coordinates must be normalized to 0..1"},
      {R"({"ui": {"scope": {"floatingRect": [0, 0, 100, 400]}}})", "invalid floating scope rectangle"},
      {R"({"ui": {"scope": {"selectedRegion": true}}})", "no selected region in this document"},
      {R"({"ui": {"view": 1}})", "Riveza Voz view must be an object"},
      {R"({"ui": {"view": {"center": [0.5]}}})", "Riveza Voz center must be [u,v]"},
      {R"({"ui": {"view": {"center": [0.5, 1.5]}}})", "Riveza Voz center must be finite coordinates in 0\u20131"},
      {R"({"ui": {"view": {"hand": 1}}})", "Riveza Voz hand must be a boolean"},
      {R"({"ui": {"view": {"zoom": 16.5}}})", "Riveza Voz zoom must be 'fit' or 0.0001\u201316 (1 = 100%)"},
      {R"({"ui": {"view": {"zoom": 0.00009}}})", "Riveza Voz zoom must be 'fit' or 0.0001\u201316 (1 = 100%)"},
      {R"({"ui": {"view": {"zoom": "100%"}}})", "Riveza Voz zoom must be 'fit' or 0.0001\u201316 (1 = 100%)"},
      {R"({"ui": {"view": {"pan": 1}}})", "unknown Riveza Voz view property pan"},
  };
  for (const Case& c : cases) {
    // The report includes the preview revision and the render time, so a refusal that rendered
    // again would show up here even with the settings unchanged.
    const std::string before = rig.report();
    auto r = rig.ask(c.request);
    ASSERT_FALSE(r) << c.request;
    EXPECT_EQ(r.error(), c.reply) << c.request;
    EXPECT_EQ(rig.report(), before) << c.request;
  }
  // A value that isn't an object is still taken by the dialog's road: the outer result is there
  // and holds an error, unlike the declined requests of the first test.
  auto not_object = menu(*rig.app, nullptr, kCommandId, json::Value(3));
  ASSERT_TRUE(not_object && !*not_object);
  EXPECT_EQ(not_object->error(), "Riveza Voz params must be an object");
}

TEST(CameraRawAutomation, ARefusedRequestLeavesTheReportUnchanged) {
  AutoRig rig;
  ASSERT_TRUE(rig.ask("{}"));
  // The fixed seed and the plain remainders below, with no library distribution, give the same
  // requests on every platform.
  std::mt19937 rng(66109);
  // Acceptable and unacceptable values share the same keys, so a request can join a good member to
  // a bad one. The result of removeSampler 5 depends on how many samplers earlier accepted
  // requests have added.
  const char* pieces[] = {R"("set": {"exposure": 0.5})", R"("set": {"nope": 1})",     R"("set": {"seed": -1})",
                          R"("view": {"zoom": 2})",       R"("view": {"zoom": 17})",   R"("view": {"center": [0.2, 0.3]})",
                          R"("view": {"hand": "x"})",     R"("before": true)",         R"("before": 0)",
                          R"("scope": {"lab": true})",    R"("scope": {"lab": 1})",    R"("scope": {"addSampler": [0.1, 0.2]})",
                          R"("scope": {"removeSampler": 5})"};
  int refused = 0;
  for (int i = 0; i < 300; ++i) {
    std::string request = R"({"ui": {)";
    std::set<std::string> used;
    const int n = 1 + int(rng() % 3);
    for (int k = 0; k < n; ++k) {
      const char* p = pieces[rng() % std::size(pieces)];
      // The key is the text before the first colon, quotes included. A repeated key is skipped, so
      // the object never names a member twice: drawing set, set and before gives two members. The
      // first draw always goes in, so the object is never empty.
      const std::string key = std::string(p).substr(0, std::string(p).find(':'));
      if (!used.insert(key).second) continue;
      // The key is already counted here, so the comma comes from the second member on.
      if (used.size() > 1) request += ", ";
      request += p;
    }
    request += "}}";
    // Taken anew in each round, because accepted requests do change the state.
    const std::string before = rig.report();
    auto r = rig.ask(request);
    if (!r) {
      ++refused;
      EXPECT_EQ(rig.report(), before) << request << ": " << r.error();
    }
  }
  // Without enough refusals the comparison above would hardly have run and the test would prove
  // little.
  EXPECT_GT(refused, 50);
}

TEST(CameraRawAutomation, SettingsViewScopesBeforeAndTheZoomBounds) {
  AutoRig rig;
  auto r = rig.ask(R"({"ui": {"set": {"exposure": 0.75, "contrast": 250}, "view": {"zoom": 0.0001, "hand": true}}})");
  ASSERT_TRUE(r) << r.error();  // the request opened the dialog; no range but the curves' is tested
  const json::Object& o = *r->if_object();
  EXPECT_EQ(o.at("params").if_object()->at("exposure"), json::Value(0.75));
  EXPECT_EQ(o.at("params").if_object()->at("contrast"), json::Value(250.0));
  // One render for the opening and one for the new settings.
  EXPECT_EQ(o.at("previewRevision"), json::Value(2u));
  // The lower zoom bound itself is accepted. It is kept as a float and written as a double, which
  // gives 9.999999747378752e-5 instead of 0.0001.
  EXPECT_EQ(json::write_compact(o.at("view")), R"({"center":[0.5,0.5],"hand":true,"zoom":9.999999747378752e-5})");
  // The upper bound is accepted too.
  ASSERT_TRUE(rig.ask(R"({"ui": {"view": {"zoom": 16}}})"));
  r = rig.ask(R"({"ui": {"view": {"zoom": "fit", "center": [0.1, 0.1]}, "before": true}})");
  ASSERT_TRUE(r);
  // Fitting sets the zoom to null and wins over the centre sent with it, which goes back to the
  // middle. The hand stays on from the first request, since members not named keep their value.
  EXPECT_EQ(json::write_compact(r->if_object()->at("view")), R"({"center":[0.5,0.5],"hand":true,"zoom":null})");
  EXPECT_EQ(r->if_object()->at("histogram").if_object()->at("source"), json::Value("before"));
  r = rig.ask(R"({"ui": {"scope": {"addSampler": [0.25, 0.5], "lab": true}}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(json::write_compact(r->if_object()->at("scope").if_object()->at("samplers")), "[[0.25,0.5]]");
  EXPECT_EQ(r->if_object()->at("samplerReadouts").if_array()->size(), 1u);
  r = rig.ask(R"({"ui": {"scope": {"removeSampler": 0}}})");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->if_object()->at("scope").if_object()->at("samplers").if_array()->empty());
  // A tone change moves its zone's setting, clamped, and develops again.
  r = rig.ask(R"({"ui": {"scope": {"tone": {"zone": "exposure", "delta": 9}}}})");
  ASSERT_TRUE(r) << r.error();
  // Exposure stood at 0.75, and a delta of 9 carries it past the end of its range at 5. Settings
  // sent through set aren't clamped, as the contrast of 250 above shows.
  EXPECT_EQ(r->if_object()->at("params").if_object()->at("exposure"), json::Value(5.0));
  // A tone change without its delta is refused.
  EXPECT_FALSE(rig.ask(R"({"ui": {"scope": {"tone": {"zone": "shadows"}}}})"));
  // A refused request that opened the dialog discards it again.
  r = rig.ask(R"({"ui": {"cancel": true}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(json::write_compact(*r), R"({"cancelled":true})");
  EXPECT_EQ(rig.report(), "null");
  // No dialog is open at this point, so the request has to open one before its zoom of 20 is
  // refused; the report must then be "null" again, as it was before.
  EXPECT_FALSE(rig.ask(R"({"ui": {"view": {"zoom": 20}}})"));
  EXPECT_EQ(rig.report(), "null");
}

TEST(CameraRawAutomation, CommitRunsTheFilterOnTheLayer) {
  AutoRig rig;
  const std::uint64_t revision = rig.app->session->active_state()->revision;
  // One request opens the dialog, applies the setting and commits; the commit has to use the
  // exposure sent beside it.
  auto r = rig.ask(R"({"ui": {"set": {"exposure": 1}, "commit": true}})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(rig.report(), "null");
  EXPECT_GT(rig.app->session->active_state()->revision, revision);
  // The layer's pixels are those of the engine's own command on the same picture.
  AutoRig other;
  // A second rig holds the same picture, and the engine filters it without the dialog, which gives
  // the expected pixels.
  auto ran = other.app->session->dispatch("filter.cameraRaw", *json::parse(R"({"exposure": 1})"), false);
  ASSERT_TRUE(ran) << ran.error().message();
  const Surface* mine = rig.app->session->docs[0].doc->layers[0].content.get_if<LayerContent::Raster>();
  const Surface* want = other.app->session->docs[0].doc->layers[0].content.get_if<LayerContent::Raster>();
  // get_if gives null for a layer that isn't raster, so both are checked before they are read.
  ASSERT_TRUE(mine && want);
  // Compared exactly, without a tolerance: the commit must run the full filter on the layer, not
  // store the preview.
  for (std::int32_t y = 0; y < 32; ++y)
    for (std::int32_t x = 0; x < 48; ++x) ASSERT_EQ(mine->rgba(x, y), want->rgba(x, y)) << x << "," << y;
  // Guards against both sides being left unfiltered, which the comparison above would not notice.
  // Red at x = 24 starts near 0.51 and must end above about 0.56.
  EXPECT_GT(mine->rgba(24, 16)[0], 24.0f / 47.0f + 0.05f);  // brighter by a stop
}

}  // namespace
}  // namespace brevanto::interface::camera_raw_ui
