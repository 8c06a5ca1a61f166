/*
 * Takes the interface state's records through JSON and back: text becomes a JSON value,
 * T::deserialize turns that into a record or an error, and record::to_value writes the record out
 * again. Most checks compare a record with its copy after such a round trip, so they rest on the
 * records' own equality. Refusals are recognised by a field or struct name inside the error
 * message. The last two tests hand the written text to a Python interpreter as a second reader and
 * try the dialogs, remembered group tools and command lookup around UiState. No test leaves state
 * for another.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/testing/outside_tool.hpp"
#include "base/json.hpp"
#include "base/record.hpp"
#include "base/testing/run_tool.hpp"
#include "interface/core/ui_state.hpp"

namespace brevanto::interface {
namespace state_records_test {

// Text that does not parse marks the test as failed but does not stop it: the caller gets a
// default json::Value and carries on.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

// T has to be named at the call, since no argument carries it. ASSERT_FALSE leaves only this
// helper, so the calling test goes on with its next check, and error() is never asked of a
// successful result. The given name may stand anywhere in the message, so the wording around it is
// free to change.
template <class T>
void expect_refused(std::string_view text, std::string_view names) {
  auto r = T::deserialize(parse(text));
  ASSERT_FALSE(r.has_value()) << text;
  EXPECT_NE(r.error().message().find(names), std::string::npos)
      << text << " -> " << r.error().message();
}

// Seven fields without braces or status_bar. Each use adds both, which lets the same text serve as
// a complete object, one with an unknown key and one with a field missing.
constexpr std::string_view kEight =
    R"("layers": true, "history": false, "properties": true, "color": true,)"
    R"( "navigator": false, "toolbar": true, "options_bar": true)";

TEST(StateRecords, PanelsReadingDefaultsAndRefusals) {
  const std::string required = "{" + std::string(kEight) + R"(, "status_bar": true})";
  auto p = Panels::deserialize(parse(required));
  ASSERT_TRUE(p.has_value()) << p.error().message();
  EXPECT_TRUE(p->dock && p->rail && p->menu_bar);
  EXPECT_FALSE(p->brush_settings || p->character || p->toolbar_double || p->gradient_editor);
  EXPECT_FALSE(p->hidden_by_tab.has_value());
  // The values in the required text are also the defaults, so a record read from it cannot be told
  // from a fresh one.
  EXPECT_EQ(*p, Panels{});
  const json::Value written = record::to_value(*p);
  // An unset hidden_by_tab is left out of the object altogether, not written as null, which leaves
  // 15 keys.
  EXPECT_EQ(written.find("hidden_by_tab"), nullptr);
  EXPECT_EQ(written.if_object()->size(), 15u);
  // An unknown key is passed over, and the result equals the one read without it.
  const std::string extra = "{" + std::string(kEight) + R"(, "status_bar": true, "foo": 1})";
  EXPECT_EQ(Panels::deserialize(parse(extra)), *p);
  expect_refused<Panels>("{" + std::string(kEight) + "}", "missing field `status_bar`");
  // A number does not stand in for a boolean: 1 is refused, not read as true.
  expect_refused<Panels>("{" + std::string(kEight) + R"(, "status_bar": 1})", "status_bar");
  expect_refused<Panels>("null", "struct Panels");
  // Two elements do not reach the required fields further down the list, and here the message
  // names the struct.
  expect_refused<Panels>("[true, false]", "struct Panels");
  // The list form, in declaration order.
  auto listed = Panels::deserialize(parse("[false, true, true, true, false, true, true, true]"));
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  // The first two elements are the reverse of the defaults, so a list read in the wrong order
  // would show here.
  EXPECT_FALSE(listed->layers);
  EXPECT_TRUE(listed->history);
  // "Show/Hide All Panels" saved state round-trips.
  Panels hidden;
  hidden.hidden_by_tab = std::array<bool, 3>{true, false, true};
  hidden.toolbar = hidden.options_bar = hidden.dock = false;
  EXPECT_EQ(Panels::deserialize(record::to_value(hidden)), hidden);
}

TEST(StateRecords, DockTabsReadingDefaultsAndRefusals) {
  // Unlike Panels, this record has no required field: an empty object gives the defaults.
  EXPECT_EQ(DockTabs::deserialize(parse("{}")), DockTabs{});
  DockTabs t;
  t.layers = 2;
  t.character = 7;
  EXPECT_EQ(DockTabs::deserialize(record::to_value(t)), t);
  // The tab numbers are unsigned 32-bit integers: a negative, a fraction and 4294967296, one more
  // than the largest such number, are each refused with the field's name.
  expect_refused<DockTabs>(R"({"layers": -1})", "layers");
  expect_refused<DockTabs>(R"({"history": 1.5})", "history");
  expect_refused<DockTabs>(R"({"color": 4294967296})", "color");
  expect_refused<DockTabs>("3", "struct DockTabs");
  // Seven elements are more than the record has fields. A list that is too long is refused, not
  // cut short.
  expect_refused<DockTabs>("[0, 0, 0, 0, 0, 0, 0]", "fewer elements in array");
}

TEST(StateRecords, ViewTransformAndScopesRoundTrip) {
  View v;
  // The fractions used here (12.5, 0.25) are exact in binary, so the text compared below has no
  // rounding in it.
  v.center = {12.5f, -3.0f};
  v.doc_size = {4000, 3000};
  v.zoom = 0.25f;
  v.rotation = 15.0f;
  v.fit_pending = false;
  v.fill_pending = true;
  const json::Value vw = record::to_value(v);
  // Keys come out in byte order whatever the order of assignment. A float that is whole keeps its
  // ".0", as in 15.0, while the integers of doc_size have none.
  EXPECT_EQ(json::write_compact(vw),
            R"({"center":[12.5,-3.0],"doc_size":[4000,3000],"fill_pending":true,)"
            R"("fit_pending":false,"rotation":15.0,"zoom":0.25})");
  EXPECT_EQ(View::deserialize(vw), v);
  // 1e39 is beyond the largest float, about 3.4e38. View refuses it instead of storing an
  // infinity.
  expect_refused<View>(R"({"zoom": 1e39})", "zoom");
  expect_refused<View>(R"({"doc_size": [1, -1]})", "doc_size");

  TransformSession bare;
  const json::Value tw = record::to_value(bare);
  // Here unset fields are written as null, where Panels leaves its own out, so a bare session
  // already has all 12 keys.
  EXPECT_EQ(tw.if_object()->size(), 12u);
  for (std::string_view k : {"warp", "target", "path", "made"}) EXPECT_TRUE(tw.find(k)->is_null()) << k;
  EXPECT_EQ(TransformSession::deserialize(tw), bare);
  TransformSession full;
  // All twelve fields get a value, so one lost in writing or reading would make the comparison
  // below fail.
  full.session = 3;
  full.layer = 99;
  full.rect = {0, 0, 640, 480};
  full.quad = {{{0, 0}, {640, 0}, {640, 480}, {0, 480}}};
  full.pivot = {320, 240};
  full.interpolation = "bicubic";
  full.warp = json::Object{{"style", "custom"}};
  full.selection = true;
  full.target = json::Value("mask");
  full.path = json::Object{{"name", "Path 1"}};
  full.made = MadeLayer::Place;
  full.mode = TransformMode::Perspective;
  const json::Value fw = record::to_value(full);
  // Enumerators are stored as lower-case words, not as numbers, so reordering the enumeration does
  // not change saved data.
  EXPECT_EQ(*fw.find("made"), json::Value("place"));
  EXPECT_EQ(*fw.find("mode"), json::Value("perspective"));
  EXPECT_EQ(TransformSession::deserialize(fw), full);
  TransformSession copy = full;
  EXPECT_EQ(copy, full);
  // The session number is present, so the message has to name the next field that is required.
  expect_refused<TransformSession>(R"({"session": 1})", "missing field `layer`");

  CameraRawScopeState scope;
  EXPECT_EQ(CameraRawScopeState::deserialize(parse("{}")), scope);
  scope.sampler_tool = true;
  scope.samplers = {{1.5f, 2.5f}, {3.0f, 4.0f}};
  scope.floating_rect = std::array<float, 4>{1, 2, 3, 4};
  scope.red_right = true;
  const json::Value sw = record::to_value(scope);
  // The stored keys of this record are in camel case although its members are not: sampler_tool is
  // written as samplerTool.
  EXPECT_NE(sw.find("samplerTool"), nullptr);
  EXPECT_NE(sw.find("floatingRect"), nullptr);
  EXPECT_EQ(CameraRawScopeState::deserialize(sw), scope);
  // A sampler is a pair, so a list with a single number is refused.
  expect_refused<CameraRawScopeState>(R"({"samplers": [[1]]})", "samplers");
  expect_refused<CameraRawScopeState>("\"x\"", "struct CameraRawScopeState");

  expect_refused<ColorPanelState>("{}", "missing field `background`");
  EXPECT_EQ(ColorPanelState::deserialize(parse(R"({"background": true})"))->background, true);
}

TEST(StateRecords, PythonParsesEveryWrittenForm) {
  constexpr const char* kPython = "/usr/bin/python3";
  if (!std::filesystem::exists(kPython)) BREVANTO_TOOL_MISSING() << "no python3";
  TransformSession t;
  t.warp = json::Object{{"mesh", json::Array{1.5, 2}}};
  CameraRawScopeState c;
  c.samplers = {{0.5f, 1e30f}};
  Panels p;
  p.hidden_by_tab = std::array<bool, 3>{true, true, false};
  // The optional parts appear both unset and filled, because the two take different paths through
  // the writer.
  const json::Value forms[] = {record::to_value(Panels{}), record::to_value(p),
                               record::to_value(DockTabs{}), record::to_value(View{}),
                               record::to_value(t), record::to_value(c),
                               record::to_value(ColorPanelState{}),
                               json::Value(UiState::new_document_fields())};
  for (const json::Value& v : forms) {
    // Both layouts of each form go through the interpreter, which makes 16 runs for the eight
    // forms.
    for (const std::string& text : {json::write_compact(v), json::write_pretty(v)}) {
      // Python reads the same object back: its keys in byte order and every value as this
      // system reads the text.
      const auto run = testing::run_tool(
          {kPython, "-c",
           "import json, sys; v = json.loads(sys.argv[1]); assert isinstance(v, dict); "
           "assert list(v) == sorted(v); print(json.dumps(v, sort_keys=True))",
           text});
      EXPECT_EQ(run.status, 0) << text;
      auto back = json::parse(run.out);
      auto ours = json::parse(text);
      // This stops the whole test, since the comparison below dereferences both results.
      ASSERT_TRUE(back.has_value() && ours.has_value()) << run.out;
      // Parsed values are compared, not texts, because Python puts its own spaces after commas and
      // colons.
      EXPECT_EQ(*back, *ours) << text << " -> " << run.out;
    }
  }
}

TEST(StateRecords, DialogsGroupToolsAndModes) {
  UiState s;
  // Dialog ids start at 1 and rise by one. The id returned is the one stored in the new entry,
  // which goes to the back of the list.
  EXPECT_EQ(s.open_dialog(DialogKind::About, {}), 1u);
  EXPECT_EQ(s.open_dialog(DialogKind::Command, json::Object{{"__label", "X"}}), 2u);
  ASSERT_EQ(s.dialogs.size(), 2u);
  EXPECT_EQ(s.dialogs.back().id, 2u);
  EXPECT_EQ(s.dialogs.back().kind, DialogKind::Command);

  // Both marquees belong to one group, which keeps a single entry. The list goes from
  // [RectMarquee] to [RectMarquee, Lasso], and then the old marquee is dropped and the new one
  // appended: [Lasso, EllipseMarquee].
  for (Tool t : {Tool::RectMarquee, Tool::Lasso, Tool::EllipseMarquee}) {
    s.tool = t;
    s.remember_group_tool();
  }
  EXPECT_EQ(s.group_tools, (std::vector<Tool>{Tool::Lasso, Tool::EllipseMarquee}));
  // Remembering a tool that already stands for its group changes nothing, not even the order:
  // Lasso stays in front.
  s.tool = Tool::Lasso;
  s.remember_group_tool();
  EXPECT_EQ(s.group_tools, (std::vector<Tool>{Tool::Lasso, Tool::EllipseMarquee}));
  // The tools without a letter are one group.
  s.tool = Tool::Blur;
  s.remember_group_tool();
  // Blur was appended a moment ago, and this tool takes its place because neither has a letter.
  s.tool = Tool::SingleRowMarquee;
  s.remember_group_tool();
  EXPECT_EQ(s.group_tools,
            (std::vector<Tool>{Tool::Lasso, Tool::EllipseMarquee, Tool::SingleRowMarquee}));

  EXPECT_EQ(transform_mode_for_command("edit.transform.skew"), TransformMode::Skew);
  EXPECT_EQ(transform_mode_for_command("edit.transform.distort"), TransformMode::Distort);
  EXPECT_EQ(transform_mode_for_command("edit.transform.perspective"), TransformMode::Perspective);
  // Warp has no mode of its own and gives Free, as does an id in the wrong case, since the lookup
  // compares letters exactly.
  EXPECT_EQ(transform_mode_for_command("edit.transform.warp"), TransformMode::Free);
  EXPECT_EQ(transform_mode_for_command("Edit.Transform.Skew"), TransformMode::Free);

  const UiState fresh;
  EXPECT_EQ(fresh.tool, Tool::Brush);
  EXPECT_EQ(fresh.brush_tool, Tool::Brush);
  EXPECT_EQ(fresh.theme, 1);  // ProMedium
  // This agrees with the first dialog above getting the id 1.
  EXPECT_EQ(fresh.next_dialog_id, 1u);
  EXPECT_EQ(json::write_compact(json::Value(UiState::new_document_fields())),
            R"({"background":"white","depth":8,"height":1080,"mode":"rgb","name":"Untitled-1",)"
            R"("width":1920})");
}

}  // namespace state_records_test
}  // namespace brevanto::interface
