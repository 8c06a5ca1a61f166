// The Variables dialog in headless frames: opened from its menu rows, variables added and
// removed on the Define page, data sets made and deleted on the Data Sets page, a value
// edited and Apply marking the set OK applies; OK writes through the engine commands.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/core/seams.hpp"
#include "interface/dialogs/variables/variables_ui.hpp"
#include "ui/context.hpp"
#include "ui/output.hpp"
#include "ui/tests/driver.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace variables_ui_test {

// Draws the Variables dialog in headless frames over a field object the rig holds itself. open()
// copies the fields of the newest dialog in app->ui.dialogs into f; after that the driver redraws
// variables_ui::body over f, so a click in one frame changes the state that the next one shows.
// The tests find widgets by their accessibility label, read the lists back through defs() and
// sets(), and hand f to variables_ui::confirm, which runs the engine commands. Both accessors need
// "__variables" in f, so open() or a hand-made state has to come first.
struct VarsRig {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  json::Object f;
  std::vector<ui::AccessNode> nodes;
  ui::driver::Driver d{[this](ui::Ui& ui) { variables_ui::body(*app, ui, f); }};
  // Settling can take several frames; each overwrites nodes, so the labels and rectangles of the
  // last frame are what remains.
  void run(std::vector<ui::Event> events) {
    for (ui::FullOutput& out : d.settle(std::move(events))) nodes = std::move(out.accessibility);
  }
  // The first node with the label wins. It is returned as a copy, so it outlives the next run(),
  // which replaces nodes.
  std::optional<ui::AccessNode> node(std::string_view label) const {
    for (const ui::AccessNode& n : nodes)
      if (n.label == label) return n;
    return std::nullopt;
  }
  // The empty run before the search gives rectangles of the current layout, and the one after the
  // click lets its effect reach nodes. A missing label fails the test and clicks nothing.
  bool click(std::string_view label) {
    run({});
    const std::optional<ui::AccessNode> n = node(label);
    EXPECT_TRUE(n) << "no " << label;
    if (!n) return false;
    run(ui::driver::click_at(n->rect.center()));
    run({});
    return true;
  }
  // Read from f at each call, without checks: the key must be there and hold an array. A reference
  // taken here does not survive a change of f.
  const json::Array& defs() const { return *f.at("__variables").find("defs")->if_array(); }
  const json::Array& sets() const { return *f.at("__variables").find("dataSets")->if_array(); }
  // Opens the dialog from a menu row and takes its fields.
  void open(std::string_view page) {
    // An empty optional means the command is not the dialog's, and a result inside it can still be
    // an error, so both levels are tested.
    const std::optional<CommandResult> r = variables_ui::menu(*app, page, json::Value(json::Object{}));
    ASSERT_TRUE(r && *r);
    f = app->ui.dialogs.back().fields;
  }
};

// The state is well formed even without a document: two empty arrays, not missing keys, so the
// accessors and the page can read it.
TEST(VariablesDialog, WithoutADocumentBothListsAreEmpty) {
  VarsRig rig;
  rig.open("define");
  EXPECT_EQ(json::write_compact(rig.f.at("__variables")), R"({"dataSets":[],"defs":[]})");
  EXPECT_EQ(rig.f.at("__label"), json::Value("Variables"));
  rig.run({});
  EXPECT_FALSE(rig.node("+ Add variable"));
  // With parameters the command is not the dialog's.
  EXPECT_FALSE(variables_ui::menu(*rig.app, "define", json::Value(json::Object{{"defs", json::Value(json::Array{})}})));
}

TEST(VariablesDialog, DefinePageAddsAndRemovesAndDataSetsPageApplies) {
  VarsRig rig;
  ASSERT_TRUE(rig.app->run("file.new", json::Object{{"width", 8}, {"height", 8}, {"name", "v"}}));
  ASSERT_TRUE(rig.app->run("layer.new.layer", json::Object{}));
  const LayerId top = *rig.app->session->active_state()->active_layer;
  rig.open("define");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(rig.click("+ Add variable"));
  ASSERT_EQ(rig.defs().size(), 3u);
  EXPECT_EQ(*rig.defs()[2].find("name")->if_string(), "var3");
  // Removing the second and adding again names the new one after the count.
  const auto minus = [&](std::size_t k) {
    // Every row's remove button has the same label, so the k-th is found by counting. With k = 1
    // the first match compares 0 and raises seen to 1, and the second one is returned.
    std::size_t seen = 0;
    for (const ui::AccessNode& n : rig.nodes)
      if (n.label == "\u2212" && seen++ == k) return std::optional(n);
    return std::optional<ui::AccessNode>();
  };
  rig.run({});
  const auto second = minus(1);
  ASSERT_TRUE(second);
  rig.run(ui::driver::click_at(second->rect.center()));
  rig.run({});
  ASSERT_EQ(rig.defs().size(), 2u);
  ASSERT_TRUE(rig.click("+ Add variable"));
  // The number is the count after the removal plus one, 2 + 1 = 3; a running number would have
  // given var4.
  EXPECT_EQ(*rig.defs()[2].find("name")->if_string(), "var3");
  // Keep one visibility variable bound to the top layer.
  json::Object state = *rig.f.at("__variables").if_object();
  // The binding is written straight into the state instead of through the page's widgets. The next
  // frame reads it from f.
  state["defs"] = json::Value(json::Array{json::Value(json::Object{{"name", json::Value("show")},
                                                                   {"layer", json::Value(top.value)},
                                                                   {"type", json::Value("visibility")},
                                                                   {"method", json::Value("fit")},
                                                                   {"align", json::Value("center")},
                                                                   {"clip", json::Value(false)}})});
  rig.f["__variables"] = json::Value(std::move(state));
  // The Data Sets page: none yet, then New and its default value.
  ASSERT_TRUE(rig.click("Data Sets"));
  // With no data set there is nothing to delete, so the button is absent.
  EXPECT_FALSE(rig.node("Delete"));
  ASSERT_TRUE(rig.click("New"));
  ASSERT_EQ(rig.sets().size(), 1u);
  EXPECT_EQ(*rig.sets()[0].find("name")->if_string(), "Data Set 1");
  rig.run({});
  // The set gets a value for the one defined variable. Object keys are written in sorted order,
  // hence kind, value, variable.
  EXPECT_EQ(json::write_compact(*rig.sets()[0].find("values")),
            R"([{"kind":"visibility","value":true,"variable":"show"}])");
  // Unticked and applied on OK: the layer is hidden in one History step.
  ASSERT_TRUE(rig.click("Visible show"));
  EXPECT_EQ(json::write_compact(*rig.sets()[0].find("values")),
            R"([{"kind":"visibility","value":false,"variable":"show"}])");
  ASSERT_TRUE(rig.click("Apply"));
  EXPECT_EQ(rig.f.at("__apply"), json::Value("Data Set 1"));
  // Counted after Apply and before OK, so the difference below is what confirm alone records:
  // definitions, data sets and the applied set share one step.
  const std::size_t steps = rig.app->session->active_state()->history.entries().size();
  const CommandResult ok = variables_ui::confirm(*rig.app, rig.f);
  ASSERT_TRUE(ok) << ok.error();
  const Document& doc = *rig.app->session->active_state()->doc;
  EXPECT_FALSE(doc.layer(top)->visible);
  // The applied set is held as an index into the list, here 0 for "Data Set 1".
  EXPECT_EQ(doc.variables.active, 0u);
  EXPECT_EQ(rig.app->session->active_state()->history.entries().size(), steps + 1);
  // Deleting the only data set leaves none.
  ASSERT_TRUE(rig.click("Delete"));
  EXPECT_TRUE(rig.sets().empty());
}

TEST(VariablesDialog, TheMenuRowsOpenTheDialogOnTheirPages) {
  VarsRig rig;
  ASSERT_TRUE(rig.app->run("file.new", json::Object{{"width", 8}, {"height", 8}, {"name", "v"}}));
  ui::Context ctx;
  // Three rows lead to two pages: applying a data set starts on the same page as editing them.
  const std::pair<const char*, const char*> rows[] = {
      {"image.variables.define", "define"}, {"image.variables.dataSets", "dataSets"}, {"image.applyDataSet", "dataSets"}};
  for (const auto& [id, page] : rows) {
    const CommandResult r = menus::invoke(*rig.app, ctx, id, json::Value());
    ASSERT_TRUE(r) << r.error();
    ASSERT_NE(r->find("dialog"), nullptr) << id;
    // Each row opens another dialog, so the newest is at the back.
    const json::Object& f = rig.app->ui.dialogs.back().fields;
    EXPECT_TRUE(variables_ui::owns(f));
    EXPECT_EQ(f.at("__page"), json::Value(page));
  }
}

TEST(VariablesDialog, ConfirmStopsAtTheFirstEngineError) {
  VarsRig rig;
  ASSERT_TRUE(rig.app->run("file.new", json::Object{{"width", 8}, {"height", 8}, {"name", "v"}}));
  // The definition has a name but no layer, and "__apply" names a set that is not in the list, so
  // there are two things to refuse.
  const json::Object fields{
      {"__variables", json::Value(json::Object{{"defs", json::Value(json::Array{json::Value(json::Object{{"name", json::Value("a")}})})},
                                               {"dataSets", json::Value(json::Array{})}})},
      {"__apply", json::Value("x")}};
  const CommandResult r = variables_ui::confirm(*rig.app, fields);
  // The error is that of the define command, which shows that it runs before the set "x" is looked
  // up.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid parameters for `image.variables.define`: a def needs `layer`");
  EXPECT_TRUE(variables_ui::normalize(nullptr).empty());
  const json::Value mixed = *json::parse(R"([1, {"a": 2}, "x", {}])");
  // Entries that are not objects are dropped: 1 and "x" go, {"a": 2} and the empty object stay,
  // which makes 2.
  EXPECT_EQ(variables_ui::normalize(&mixed).size(), 2u);
}

}  // namespace variables_ui_test
}  // namespace brevanto::interface
