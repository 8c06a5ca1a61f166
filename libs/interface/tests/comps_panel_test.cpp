// The Layer Comps panel's decisions: the current comp, and the command each control sends
// (the toggles invert their flag, the check column applies, the warning clears, the footer
// sends nothing without comps or a current comp), each then run through the engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/session.hpp"
#include "interface/panels/comps/comps_model.hpp"

namespace brevanto::interface {
namespace comps_panel_test {

using comps_ui::Command;

// Both overloads flatten a value to one string, so a single comparison checks a command's id and
// its parameters together.
std::string text(const json::Value& v) { return json::write_compact(v); }
// An empty optional, meaning the control sends nothing, reads "none"; a command reads as its id, a
// space and its compact JSON.
std::string text(const std::optional<Command>& c) { return c ? c->id + " " + text(c->params) : "none"; }

comps::LayerComp comp(std::uint32_t id, bool vis, bool pos, bool look) {
  comps::LayerComp c;
  c.id = id;
  c.name = "C" + std::to_string(id);
  c.apply_visibility = vis;
  c.apply_position = pos;
  c.apply_appearance = look;
  return c;
}

TEST(CompsPanel, CurrentCompFallsBackToTheLastApplied) {
  Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  // The id handed in counts only if the document holds a comp with it, so 3 gives nothing while
  // the list is empty.
  EXPECT_EQ(comps_ui::current_comp(d, 3u), std::nullopt);
  d.layer_comps = {comp(1, true, true, true), comp(3, true, true, true)};
  EXPECT_EQ(comps_ui::current_comp(d, 3u), 3u);
  EXPECT_EQ(comps_ui::current_comp(d, 2u), std::nullopt);
  // Comp 1 now stands in both for an id the list lacks (2) and for no id at all.
  d.last_applied_comp = 1;
  EXPECT_EQ(comps_ui::current_comp(d, 2u), 1u);
  EXPECT_EQ(comps_ui::current_comp(d, std::nullopt), 1u);
  // The fallback is looked up in the list too: 9 matches no comp, so a stale id yields nothing.
  d.last_applied_comp = 9;
  EXPECT_EQ(comps_ui::current_comp(d, std::nullopt), std::nullopt);
}

TEST(CompsPanel, EachControlsCommand) {
  Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  EXPECT_EQ(text(comps_ui::previous_click(d)), "none");
  EXPECT_EQ(text(comps_ui::next_click(d)), "none");
  EXPECT_EQ(text(comps_ui::delete_click(std::nullopt)), "none");
  EXPECT_EQ(text(comps_ui::update_click(std::nullopt)), "none");
  EXPECT_EQ(text(comps_ui::last_state_click(d)), "none");
  EXPECT_EQ(text(comps_ui::new_click()), "layerComp.new {}");
  // The flags are mixed on purpose: visibility and appearance test switching off, position tests
  // switching on.
  d.layer_comps = {comp(7, true, false, true)};
  struct Row {
    std::string_view key;
    bool flag;
    const char* sent;
  };
  // Each row pairs the stored flag with the exact text sent, which carries its inverse: visibility
  // is true, so false goes out. Keys are compared in alphabetical order, which puts "appearance"
  // before "comp".
  const std::vector<Row> toggles{
      {"visibility", true, R"(layerComp.setOptions {"comp":7,"visibility":false})"},
      {"position", false, R"(layerComp.setOptions {"comp":7,"position":true})"},
      {"appearance", true, R"(layerComp.setOptions {"appearance":false,"comp":7})"},
  };
  for (const Row& r : toggles) {
    // The toggle takes the flag as it stands and does the inverting itself, so callers must not
    // pass the wanted value.
    EXPECT_EQ(comps_ui::flag_of(d, 7, r.key), r.flag) << r.key;
    EXPECT_EQ(text(comps_ui::toggle_command(7, r.key, comps_ui::flag_of(d, 7, r.key))), r.sent);
  }
  // From left to right a row shows visibility, position and appearance.
  EXPECT_GT(comps_ui::kToggles[2].from_right, comps_ui::kToggles[1].from_right);
  // A larger from_right lies further left, so the table runs from the rightmost toggle to the
  // leftmost.
  EXPECT_GT(comps_ui::kToggles[1].from_right, comps_ui::kToggles[0].from_right);
  // The first 24 points of a row apply the comp; a press further right only selects it.
  EXPECT_EQ(text(comps_ui::row_click(7, 100.0f + 23.9f, 100.0f)), R"(layerComp.apply {"comp":7})");
  // The bound is exclusive: with the row starting at 100, a press at offset 23.9 applies and one
  // at exactly 24 does not.
  EXPECT_EQ(text(comps_ui::row_click(7, 100.0f + 24.0f, 100.0f)), "none");
  EXPECT_EQ(text(comps_ui::row_double_click(7)), R"(layerComp.apply {"comp":7})");
  EXPECT_EQ(text(comps_ui::warning_command()), R"(layerComp.updateWarnings {"clear":true})");
  EXPECT_EQ(text(comps_ui::previous_click(d)), "layerComp.previous {}");
  EXPECT_EQ(text(comps_ui::next_click(d)), "layerComp.next {}");
  EXPECT_EQ(text(comps_ui::delete_click(7u)), R"(layerComp.delete {"comp":7})");
  EXPECT_EQ(text(comps_ui::update_click(7u)), R"(layerComp.update {"comp":7})");
  d.last_applied_comp = 7;
  // A last applied comp is not enough; the command appears only once a document state has been
  // kept as well.
  EXPECT_EQ(text(comps_ui::last_state_click(d)), "none");
  d.last_document_state = comp(0, true, true, true);
  EXPECT_EQ(text(comps_ui::last_state_click(d)), "layerComp.restoreLastDocumentState {}");
  EXPECT_EQ(comps_ui::toggle_tooltip("Position", false), "Apply Position: off");
  EXPECT_EQ(comps_ui::warning_tooltip(2),
            "2 layer(s) recorded by this comp were deleted. Update the comp, or clear the warning.");
}

// Every command the panel sends is one the engine takes as it is sent.
TEST(CompsPanel, TheEngineTakesWhatThePanelSends) {
  Session s;
  s.add_document(Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8));
  const std::optional<Command> made = comps_ui::new_click();
  ASSERT_TRUE(s.dispatch(made->id, made->params, false));
  const Document& d = *s.active_state()->doc;
  const std::uint32_t id = d.layer_comps.at(0).id;
  // The whole list is built before anything is dispatched, while the comp still exists. Delete
  // stays last because the toggle, apply and update commands name the same id.
  const std::vector<std::optional<Command>> sent{
      comps_ui::toggle_command(id, "position", comps_ui::flag_of(d, id, "position")),
      comps_ui::row_click(id, 0.0f, 0.0f),
      comps_ui::warning_command(),
      comps_ui::previous_click(*s.active_state()->doc),
      comps_ui::next_click(*s.active_state()->doc),
      comps_ui::update_click(id),
      comps_ui::delete_click(id),
  };
  for (const auto& c : sent) {
    // Stops the test before an empty entry is dereferenced below.
    ASSERT_TRUE(c);
    auto r = s.dispatch(c->id, c->params, false);
    EXPECT_TRUE(r) << c->id << ": " << (r ? "" : r.error().message());
  }
  // The document is fetched afresh, and its empty list shows that the delete took effect rather
  // than merely being accepted.
  EXPECT_TRUE(s.active_state()->doc->layer_comps.empty());
}

}  // namespace comps_panel_test
}  // namespace brevanto::interface
