// Deterministic mutation test of the interface state's JSON readers and of the restoring of
// remembered tool options: mutated text in, a record or an error out, never a crash. A record
// that reads is written and read back unchanged (a tool option beyond the float range reads
// as an infinity, which is written as null and refused on the way back: the one allowed
// refusal); restored options always read back, since such an entry is refused with its
// warning.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/testing/json_mutator.hpp"
#include "base/testing/scale.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/dock/dock.hpp"
#include "interface/program/host.hpp"
#include "interface/tools/memory/tool_memory.hpp"
#include "interface/core/ui_state.hpp"

namespace brevanto::interface {
namespace state_readers_fuzz_test {

std::vector<std::string> seed_texts() {
  TransformSession t;
  t.session = 4;
  t.layer = 9;
  t.rect = {1, 2, 30, 40};
  t.quad = {{{1, 2}, {30, 2}, {30, 40}, {1, 40}}};
  t.interpolation = "bicubic";
  t.warp = json::Object{{"mesh", json::Array{1.5, 2}}};
  t.made = MadeLayer::Copy;
  t.mode = TransformMode::Skew;
  CameraRawScopeState c;
  c.samplers = {{0.5f, 2.0f}};
  c.floating_rect = std::array<float, 4>{1, 2, 3, 4};
  Panels p;
  p.hidden_by_tab = std::array<bool, 3>{true, false, true};
  View v;
  v.doc_size = {640, 480};
  dock::DockLayout l;
  l.order = {dock::Group::Layers, dock::Group::Color};
  l.collapsed = {dock::Group::History};
  l.heights[dock::Group::Navigator] = 150.5f;
  l.hidden_tabs[dock::Group::Navigator] = {"Info"};
  l.tab_order[dock::Group::Layers] = {"Paths", "Layers"};
  const std::string dock_text = record::to_text(l, false);
  return {R"({"workspace":"Motion","panels":)" + record::to_text(p, false) + R"(,"dockTabs":{"history":2},"dock":)" +
              dock_text + R"(,"timelineOpen":true,"docking":null})",
          dock_text,
          json::write_compact(ToolOptions{}.to_json()),
          R"({"tolerance":10,"feather":2.5,"crop_overlay":"grid","polygon_sides":7,)"
          R"("shape_stroke":{"dashes":[1,2],"align":"Inside"},"crop_shield":{"custom_color":[1,2,3]}})",
          "[10, false, false, true, 3.5]",
          record::to_text(p, false),
          record::to_text(DockTabs{}, false),
          record::to_text(v, false),
          record::to_text(t, false),
          record::to_text(c, false),
          R"({"background": true})"};
}

constexpr std::array<std::string_view, 20> kSnippets{
    "null", "true", "false", "[]", "{}", "1e39", "-1e39", "-1", "256", "300", "4294967296",
    "5.0", "\"thirds\"", "{\"goldenSpiral\":null}", "\"tolerance\":", "\"polygon_sides\":",
    "\"crop_overlay_orientation\":", "\"layers\":", "[[[[[[[[", "\"\\ud800\""};

// Reads `v` as T; when it reads, the written record reads back equal, or (tool options
// only) the written form holds a null that the record's infinity became.
template <class T>
void check_reader(const json::Value& v, std::size_t i, std::size_t& accepted) {
  auto r = T::deserialize(v);
  if (!r) {
    ASSERT_FALSE(r.error().message().empty()) << "case " << i;
    return;
  }
  ++accepted;
  const json::Value written = record::to_value(*r);
  ASSERT_TRUE(written.is_object()) << "case " << i;
  auto back = T::deserialize(written);
  if (!back) {
    ASSERT_TRUE((std::is_same_v<T, ToolOptions>) && tool_memory::nulls(written) > 0)
        << "case " << i << ": " << json::write_compact(written) << " -> " << back.error().message();
    return;
  }
  // The dock layout's non-finite heights are written as null and read back as NaN:
  // its written forms agree.
  if constexpr (std::is_same_v<T, dock::DockLayout>)
    ASSERT_EQ(record::to_value(*back), written) << "case " << i;
  else
    ASSERT_EQ(*back, *r) << "case " << i << ": " << json::write_compact(written);
}

TEST(StateReadersFuzz, MutatedFormsGiveARecordOrAnError) {
  const std::vector<std::string> seeds = seed_texts();
  for (const std::string& s : seeds) ASSERT_TRUE(json::parse(s).has_value()) << s;
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});

  testing::JsonMutator m(0x7001'0b7e'5eed'0060ull, kSnippets);
  const std::size_t rounds = testing::scaled(6000, 200);
  std::size_t parsed = 0, accepted = 0;
  for (std::size_t i = 0; i < rounds; ++i) {
    std::string text = seeds[i % seeds.size()];
    const std::size_t edits = 1 + m.below(3);
    for (std::size_t k = 0; k < edits; ++k) m.mutate(text);
    auto v = json::parse(text);
    if (!v) continue;
    ++parsed;
    check_reader<ToolOptions>(*v, i, accepted);
    check_reader<Panels>(*v, i, accepted);
    check_reader<DockTabs>(*v, i, accepted);
    check_reader<View>(*v, i, accepted);
    check_reader<TransformSession>(*v, i, accepted);
    check_reader<CameraRawScopeState>(*v, i, accepted);
    check_reader<ColorPanelState>(*v, i, accepted);
    check_reader<dock::DockLayout>(*v, i, accepted);
    if (HasFatalFailure()) return;
    // The same value as a stored dock arrangement: applied member by member, the dock
    // layout it leaves reads back.
    dock::apply(*app, *v);
    ASSERT_TRUE(dock::DockLayout::deserialize(record::to_value(app->ui.dock_layout)).has_value()) << "case " << i;

    // The same value as the remembered tool options of a start-up; every third case, to
    // keep the warnings in the test's log few.
    if (i % 3 != 0) continue;
    app->session->edit_prefs([&](prefs::Preferences& p) { p.tool_options = *v; });
    app->ui.tool_options = ToolOptions{};
    app->tool_options_snapshot.reset();
    tool_memory::restore(*app);
    const ToolOptions& restored = app->ui.tool_options;
    ASSERT_EQ(app->tool_options_snapshot, restored) << "case " << i;
    ASSERT_EQ(ToolOptions::deserialize(restored.to_json()), restored) << "case " << i << ": " << text;
    ASSERT_EQ(app->session->prefs->tool_options, *v) << "case " << i;  // left as stored
  }
  // The mutations reach the readers' decisions both ways.
  EXPECT_GT(parsed, rounds / 10);
  EXPECT_GT(accepted, parsed / 2);
}

}  // namespace state_readers_fuzz_test
}  // namespace brevanto::interface
