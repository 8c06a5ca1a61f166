// The retouching tools' strokes: the command and parameters each tool sends (the builders
// the live strokes share), the session's active clone source as the one source the clone
// tools paint from, the pattern phase carried from one stroke to the next, and how failures
// reach the status line.

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/program/host.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/tools/retouch/retouch_ui.hpp"

namespace brevanto::interface {
namespace retouch_ui_test {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

std::string written(const json::Value& v) { return json::write_compact(v); }
std::string canonical(std::string_view text) { return json::write_compact(*json::parse(text)); }

// A 40 x 30 document with an opaque grey pixel layer, active; every command on its way to
// the engine is recorded, and an answer may stand in for the engine's.
struct Bench {
  std::unique_ptr<BrevantoApp> app;
  std::vector<std::pair<std::string, json::Value>> sent;
  std::optional<CommandResult> answer;  // for the stroke commands
  bool keep_slots_empty = true;          // "cloneSource.set" answered here

  Bench() {
    Seams seams;
    app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), p);
      if (answer && id.starts_with("paint.")) return *answer;
      if (keep_slots_empty && id == "cloneSource.set") return CommandResult(json::Value(json::Object{}));
      return std::nullopt;
    };
    Document doc = Document::create("d", 40, 30, ColorMode::Rgb, SampleType::U8);
    doc.layers.push_back(Layer::raster("L", PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
    Surface& px = doc.layers.back().content.get<LayerContent::Raster>();
    for (std::int32_t y = 0; y < 30; ++y)
      for (std::int32_t x = 0; x < 40; ++x) {
        const float v[4] = {float(x) / 40.0f, 0.5f, float(y) / 30.0f, 1.0f};
        px.write_pixel(x, y, v);
      }
    const LayerId id = doc.layers.back().id;
    Session& s = *app->session;
    s.docs.push_back(DocState::create(std::move(doc), std::nullopt));
    s.active = 0;
    s.docs[0].active_layer = id;
  }
  // The parameters of the last command with this id, without "points" and "target".
  std::string last(std::string_view id) const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->first == id) {
        json::Value v = it->second;
        if (json::Object* o = v.if_object()) {
          o->erase("points");
          o->erase("target");
        }
        return written(v);
      }
    return "(not sent)";
  }
};

const std::vector<std::array<double, 3>> kStroke{{10.0, 10.0, 1.0}, {14.0, 12.0, 0.5}};

TEST(RetouchStrokes, EachToolSendsItsCommandWithTheParametersOfItsOptions) {
  struct Case {
    Tool tool;
    std::string_view id, params;
  };
  const Case cases[] = {
      {Tool::Blur, "paint.blur", R"({"strength":50.0,"sampleAllLayers":false})"},
      {Tool::Sharpen, "paint.sharpen", R"({"strength":50.0,"protectDetail":true,"sampleAllLayers":false})"},
      {Tool::Smudge, "paint.smudge", R"({"strength":50.0,"fingerPainting":false,"sampleAllLayers":false})"},
      {Tool::Dodge, "paint.dodge", R"({"range":"midtones","exposure":50.0,"protectTones":true})"},
      {Tool::Burn, "paint.burn", R"({"range":"midtones","exposure":50.0,"protectTones":true})"},
      {Tool::Sponge, "paint.sponge", R"({"mode":"desaturate","vibrance":true})"},
      {Tool::HistoryBrush, "paint.historyBrush", R"({})"},
      {Tool::SpotHealing, "paint.spotHealing", R"({"type":"contentAware","sampleAllLayers":false})"},
  };
  for (const Case& c : cases) {
    Bench b;
    b.app->ui.tool = c.tool;
    EXPECT_TRUE(retouch_ui::finish_stroke(*b.app, c.tool, kStroke)) << c.id;
    EXPECT_EQ(b.last(c.id), canonical(c.params)) << c.id;
    ASSERT_FALSE(b.sent.empty());
    EXPECT_EQ(written(*b.sent.back().second.find("points")), canonical("[[10.0,10.0,1.0],[14.0,12.0,0.5]]"));
    EXPECT_EQ(written(*b.sent.back().second.find("target")), "\"pixels\"");
  }
  // Changed options, a non-finite one as null.
  Bench b;
  ToolOptions& o = b.app->ui.tool_options;
  o.strength = kNan;
  o.sample_all_layers = true;
  o.protect_detail = false;
  o.tone_range = "shadows";
  o.exposure = 12.5f;
  o.protect_tones = false;
  o.sponge_mode = "saturate";
  o.vibrance = false;
  const auto sharpen = retouch_ui::dab_params(*b.app, Tool::Sharpen);
  ASSERT_TRUE(sharpen);
  EXPECT_EQ(written(sharpen->second), canonical(R"({"strength":null,"protectDetail":false,"sampleAllLayers":true})"));
  const auto burn = retouch_ui::dab_params(*b.app, Tool::Burn);
  ASSERT_TRUE(burn);
  EXPECT_EQ(burn->first, "paint.burn");
  EXPECT_EQ(written(burn->second), canonical(R"({"range":"shadows","exposure":12.5,"protectTones":false})"));
  EXPECT_EQ(written(retouch_ui::dab_params(*b.app, Tool::Sponge)->second),
            canonical(R"({"mode":"saturate","vibrance":false})"));
  EXPECT_FALSE(retouch_ui::dab_params(*b.app, Tool::CloneStamp));
  EXPECT_FALSE(retouch_ui::dab_params(*b.app, Tool::Brush));
}

TEST(RetouchStrokes, OtherToolsAreLeftToTheNextFinisher) {
  Bench b;
  for (Tool t : {Tool::Brush, Tool::Eraser, Tool::BackgroundEraser, Tool::Lasso})
    EXPECT_FALSE(retouch_ui::finish_stroke(*b.app, t, kStroke)) << label(t);
  EXPECT_TRUE(b.sent.empty());
  const auto remove = retouch_ui::stroke_command(*b.app, Tool::Remove, kStroke);
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->first, "paint.remove");
  EXPECT_EQ(*remove->second.find("sampleAllLayers"), json::Value(false));
  EXPECT_TRUE(b.app->ui.status.empty());
}

TEST(RetouchStrokes, TheRemoveToolSendsItsStroke) {
  Bench b;
  b.app->ui.tool = Tool::Remove;
  b.app->ui.tool_options.sample_all_layers = true;
  b.answer = json::Value(json::Object{{"job", 1}, {"pending", true}});
  EXPECT_TRUE(retouch_ui::finish_stroke(*b.app, Tool::Remove, kStroke));
  EXPECT_EQ(b.last("paint.remove"), canonical(R"({"sampleAllLayers":true})"));
  EXPECT_FALSE(b.app->ui.status_is_error) << b.app->ui.status;
}

TEST(RetouchStrokes, TheSourceIsRoundedHalvesAwayFromZeroAndTheMessageShowsThePress) {
  Bench b;
  b.keep_slots_empty = false;
  retouch_ui::set_source(*b.app, 10.5, -10.5);
  const auto& slot = presets::state_of(*b.app->session).clone_sources[0];
  ASSERT_TRUE(slot.source);
  EXPECT_EQ(*slot.source, (std::array<double, 2>{11.0, -11.0}));
  EXPECT_EQ(b.last("cloneSource.set"), canonical(R"({"source":[11.0,-11.0]})"));
  EXPECT_EQ(b.app->ui.status, "Clone source set at 10, -10");  // printed with no decimals
  EXPECT_FALSE(b.app->ui.status_is_error);
  b.keep_slots_empty = true;
  retouch_ui::set_source(*b.app, std::numeric_limits<double>::quiet_NaN(), 2.4);
  EXPECT_EQ(b.last("cloneSource.set"), canonical(R"({"source":[null,2.0]})"));
}

// The session's active clone source is the one store: the first aligned stroke pairs it
// with its first point (source - first point as the offset), later aligned strokes keep
// that offset, and no source nor offset is ever sent from the interface.
TEST(RetouchStrokes, AnAlignedCloneSamplesTheActiveSlotAndKeepsTheFirstStrokesOffset) {
  Bench b;
  b.keep_slots_empty = false;
  b.app->ui.tool = Tool::CloneStamp;
  // No source anywhere: no command, the hint as a failure.
  EXPECT_TRUE(retouch_ui::finish_stroke(*b.app, Tool::CloneStamp, kStroke));
  EXPECT_EQ(b.last("paint.cloneStamp"), "(not sent)");
  EXPECT_EQ(b.app->ui.status, "Alt-click or Ctrl-click to define a source point to clone from");
  EXPECT_TRUE(b.app->ui.status_is_error);

  brush_state(*b.app->session).brush.opacity = 0.5f;
  brush_state(*b.app->session).brush.flow = 0.25f;
  retouch_ui::set_source(*b.app, 2.0, 3.0);
  const auto& slot = presets::state_of(*b.app->session).clone_sources[0];
  const std::string params = canonical(R"({"aligned":true,"sampleLayer":"current","opacity":50.0,"flow":25.0})");
  // The engine answers itself: the first stroke's offset is source - first point.
  EXPECT_TRUE(retouch_ui::finish_stroke(*b.app, Tool::CloneStamp, kStroke));
  EXPECT_EQ(b.last("paint.cloneStamp"), params);
  EXPECT_FALSE(b.app->ui.status_is_error) << b.app->ui.status;
  ASSERT_TRUE(slot.anchor);
  const std::vector<std::array<double, 3>> later{{30.0, 20.0, 1.0}, {31.0, 21.0, 1.0}};
  EXPECT_TRUE(retouch_ui::finish_stroke(*b.app, Tool::CloneStamp, later));
  EXPECT_EQ(b.last("paint.cloneStamp"), params);
  ASSERT_TRUE(slot.anchor);
  const std::array<double, 2> o{(*slot.source)[0] - (*slot.anchor)[0], (*slot.source)[1] - (*slot.anchor)[1]};
  EXPECT_EQ(o, (std::array<double, 2>{-8.0, -7.0}));

  // A failed stroke keeps the pairing and shows its text as a failure.
  b.answer = CommandResult(std::unexpected(std::string("the stroke failed")));
  EXPECT_TRUE(retouch_ui::finish_stroke(*b.app, Tool::CloneStamp, kStroke));
  EXPECT_EQ(b.app->ui.status, "the stroke failed");
  EXPECT_TRUE(b.app->ui.status_is_error);
  EXPECT_TRUE(slot.anchor);
  // A new source re-pairs with the next stroke.
  b.answer.reset();
  retouch_ui::set_source(*b.app, 2.0, 3.0);
  EXPECT_FALSE(slot.anchor);
  // With Aligned off every stroke sends the same parameters and pairs nothing.
  b.app->ui.tool_options.clone_aligned = false;
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(retouch_ui::finish_stroke(*b.app, Tool::CloneStamp, i == 0 ? kStroke : later));
    EXPECT_EQ(b.last("paint.cloneStamp"),
              canonical(R"({"aligned":false,"sampleLayer":"current","opacity":50.0,"flow":25.0})"));
    EXPECT_FALSE(b.app->ui.status_is_error) << b.app->ui.status;
    EXPECT_FALSE(slot.anchor);
  }
  // Choosing an empty slot: the stroke is refused with the hint, nothing is sent.
  ASSERT_TRUE(b.app->run("cloneSource.select", json::Object{{"index", 3}}));
  const std::size_t sent = b.sent.size();
  EXPECT_TRUE(retouch_ui::finish_stroke(*b.app, Tool::CloneStamp, kStroke));
  EXPECT_EQ(b.sent.size(), sent);
  EXPECT_EQ(b.app->ui.status, "Alt-click or Ctrl-click to define a source point to clone from");
  EXPECT_FALSE(retouch_ui::clone_params(*b.app));
}

TEST(RetouchStrokes, HealingSendsNoOpacityOrFlowAndAStoredSlotSourceSendsNoSource) {
  Bench b;
  b.app->ui.tool = Tool::Healing;
  b.keep_slots_empty = false;
  retouch_ui::set_source(*b.app, 5.0, 6.0);
  b.answer = json::Value(json::Object{});
  EXPECT_TRUE(retouch_ui::finish_stroke(*b.app, Tool::Healing, kStroke));
  EXPECT_EQ(b.last("paint.healingBrush"), canonical(R"({"aligned":true,"sampleLayer":"current"})"));
  // A command the engine does not carry yet: the tool says it is not available.
  b.answer = CommandResult(std::unexpected(std::string("Healing Brush is not available in this build (it needs more)")));
  EXPECT_TRUE(retouch_ui::finish_stroke(*b.app, Tool::Healing, kStroke));
  EXPECT_EQ(b.app->ui.status, "Healing Brush Tool is not available in this build");
  EXPECT_TRUE(b.app->ui.status_is_error);
  // The active slot holds a source of its own (set through the engine): neither key.
  b.app->ui.tool = Tool::CloneStamp;
  b.answer.reset();
  b.keep_slots_empty = false;
  ASSERT_TRUE(b.app->run("cloneSource.set", json::Object{{"source", json::Array{json::Value(1), json::Value(1)}}}));
  EXPECT_TRUE(retouch_ui::finish_stroke(*b.app, Tool::CloneStamp, kStroke)) << b.app->ui.status;
  EXPECT_EQ(b.last("paint.cloneStamp"), canonical(R"({"aligned":true,"sampleLayer":"current","opacity":100.0,"flow":100.0})"));
  const auto p = retouch_ui::clone_params(*b.app);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->find("source"), nullptr);
  EXPECT_EQ(p->find("offset"), nullptr);
  EXPECT_NE(p->find("opacity"), nullptr);
}

TEST(RetouchStrokes, PatternStampSendsThePatternAndThePhaseWhileAligned) {
  Bench b;
  b.app->ui.tool = Tool::PatternStamp;
  PatternLibrary& lib = pattern_library(*b.app->session);
  ASSERT_GE(lib.patterns.size(), 2u);
  const std::string first = lib.patterns[0].id, second = lib.patterns[1].id;
  b.answer = json::Value(json::Object{{"phase", json::Array{json::Value(3.0), json::Value(4.5)}}});
  EXPECT_TRUE(retouch_ui::finish_stroke(*b.app, Tool::PatternStamp, kStroke));
  EXPECT_EQ(b.last("paint.patternStamp"),
            written(json::Value(json::Object{
                {"aligned", true}, {"impressionist", false}, {"scale", 100.0}, {"angle", 0.0}, {"pattern", first}})));
  ASSERT_TRUE(b.app->ui.pattern_phase);
  lib.current = second;
  EXPECT_TRUE(retouch_ui::finish_stroke(*b.app, Tool::PatternStamp, kStroke));
  EXPECT_NE(b.last("paint.patternStamp").find(R"("phase":[3.0,4.5])"), std::string::npos);
  EXPECT_NE(b.last("paint.patternStamp").find("\"pattern\":\"" + second + "\""), std::string::npos);
  // A current id that names no pattern: the first; no patterns: no key.
  lib.current = "no such pattern";
  EXPECT_EQ(*retouch_ui::pattern_params(*b.app).find("pattern"), json::Value(first));
  lib.patterns.clear();
  EXPECT_EQ(retouch_ui::pattern_params(*b.app).find("pattern"), nullptr);
  // Aligned off: no phase sent, none remembered.
  b.app->ui.tool_options.pattern_stamp_aligned = false;
  EXPECT_EQ(retouch_ui::pattern_params(*b.app).find("phase"), nullptr);
  EXPECT_TRUE(retouch_ui::finish_stroke(*b.app, Tool::PatternStamp, kStroke));
  EXPECT_FALSE(b.app->ui.pattern_phase);
}

}  // namespace retouch_ui_test
}  // namespace brevanto::interface
